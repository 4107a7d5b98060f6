#include "physics/damage/AttachSystemSD.h"

#include "physics/damage/DamageModels.h"

AttachSystemInPhysicsSD::AttachSystemInPhysicsSD(UCOM::Object* owner)
    : AttachmentSystemBase(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)),
      IDamageReset(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)),
      mOwnerList(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)) {}

const PartDamageInfo* AttachSystemInPhysicsSD::GetPartDamageInfo(int32_t) {
    static PartDamageInfo shared{};
    shared = PartDamageInfo{};
    shared.carSlot = 7;
    shared.previousLevel = shared.level = mDamageLevel;
    return &shared;
}

void AttachSystemInPhysicsSD::OnCollision(const Sim::Collision::Info&) {}

void AttachSystemInPhysicsSD::ResetDamage() {
    mDamageLevel = 0.0f;
    DamageModels::ResetDamage(mOwnerList);
}
