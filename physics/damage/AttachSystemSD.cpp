/*
 * Turns the car's collisions into one overall damage level from 0 to 3 and announces it by
 * message. A collision passes through the on/off flags, an ownership test, a roof test and a speed
 * threshold before the impact direction picks the zone weights that make the new level. Collisions
 * can raise the level or leave it as it is, and only the resets lower it. The message, the part
 * query and the level getter all read the same stored level.
 */
#include "physics/damage/AttachSystemSD.h"

#include "attrib/Key.h"
#include "game/sim/Simable.h"
#include "physics/damage/DamageMessages.h"
#include "physics/damage/DamageModels.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kImpactThresholdKey = 0xAB58BFB4u;
constexpr float kSpeedScale = 0.053687673f;
constexpr uint8_t kReportedZone = 7;
// The overall level runs from 0 (intact) to 3 (wrecked), as the full rig's.
constexpr float kWreckedLevel = 3.0f;

// The negated test sends NaN to 0 as well, so a bad dot product adds no weight.
float Clamp01(float x) {
    return !(x > 0.0f) ? 0.0f : x > 1.0f ? 1.0f : x;
}

float DotV(const Vector3& a, const float b[3]) {
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

// The float at byte 12 of a zone stage record.
float StageValue(const uint8_t* stages, int element) {
    float x;
    std::memcpy(&x, stages + 32 * element + 12, sizeof x);
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

// Without an owner the rig serves as its own interface list, so mOwnerList is never null and the
// queries below need no check for it.
AttachSystemInPhysicsSD::AttachSystemInPhysicsSD(UCOM::Object* owner)
    : AttachmentSystemBase(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)),
      IDamageReset(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)),
      mOwnerList(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)) {}

// The record is one static rewritten on every call, so a caller must copy what it wants to keep
// before anyone asks again, even through another rig.
const PartDamageInfo* AttachSystemInPhysicsSD::GetPartDamageInfo(int32_t) {
    static PartDamageInfo shared{};
    shared = PartDamageInfo{};
    shared.carSlot = 7;
    shared.previousLevel = shared.level = mDamageLevel;
    return &shared;
}

void AttachSystemInPhysicsSD::PostLevel(const ISimable& owner, int32_t flags) {
    MNotifyCarDamage message;
    message.body.vehicle = ISimable::HandleValue(owner.GetInstanceHandle());
    std::memcpy(message.body.parts, mZones, sizeof mZones);
    message.body.count = mZoneCount;
    message.body.sideFlags = flags;
    message.Post(Hermes::Ports::kOverallDamage);
}

void AttachSystemInPhysicsSD::OnCollision(const Sim::Collision::Info& info) {
    if (mDamageDisabled || mCollisionsIgnored) return;
    const ISimable* owner = mOwnerList->QueryInterface<ISimable>();
    if (owner == nullptr) return;
    const uint32_t self = ISimable::HandleValue(owner->GetInstanceHandle());
    if (info.firstOwner != self && info.secondOwner != self) return;
    const uint32_t otherHandle = info.firstOwner == self ? info.secondOwner : info.firstOwner;
    const ISimable* other = ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(otherHandle)));
    const IRigidBody* body = owner->GetRigidBody();
    // On its roof the car is wrecked at once, whatever the impact.
    if (body != nullptr && body->GetUpVector().y < 0.0f) {
        mDamageLevel = kWreckedLevel;
        if (IDamageable* damage = mOwnerList->QueryInterface<IDamageable>()) damage->Destroy();
        PostLevel(*owner, 0);
        return;
    }
    // This comes after the roof test on purpose: a car lying on its roof is wrecked by contact
    // with the ground, while an upright one takes no damage from it.
    if (info.GetKind() == Sim::Collision::Info::kWorldTriangle) return;
    const Attrib::Instance zones(kZoneTuningClass, Attrib::StringToKey("default"));
    // Asking for element 9, the highest one read below, shows that the table is long enough. The
    // pointer is then taken again at element 0, because StageValue steps from the table's start in
    // strides of 32 bytes.
    const auto* stages = static_cast<const uint8_t*>(zones.GetAttributePointer(kZoneStagesKey, 9));
    if (!zones.IsValid() || stages == nullptr) return;
    stages = static_cast<const uint8_t*>(zones.GetAttributePointer(kZoneStagesKey, 0));
    const float A = StageValue(stages, 3), B = StageValue(stages, 7), C = StageValue(stages, 9);
    const float* v = info.normalRelativeVelocity;
    float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (other != nullptr && body != nullptr)
        if (const IRigidBody* otherBody = other->GetRigidBody()) {
            const float mass = body->GetMass();
            const float ratio = mass > 0.0f ? otherBody->GetMass() / mass : 1.0f;
            // A lighter partner weakens the hit in proportion: 500 kg against this car's 1500 kg
            // turns a speed of 30 into 10. A heavier one leaves the speed unchanged.
            if (ratio < 1.0f) speed *= ratio;
        }
    mZoneCount = 0;
    float threshold = 0.0f;
    const Attrib::Instance tuning(kDamageTuningClass, Attrib::StringToKey("default"));
    if (const void* p = tuning.GetAttributePointer(kImpactThresholdKey, 0)) std::memcpy(&threshold, p, 4);
    if (!(speed > threshold)) return;
    const float s = speed * kSpeedScale;
    float side = C, front = A, rear = B, dR = 0.0f, dF = 0.0f;
    if (mOwnerList->QueryInterface<IVehicle>() != nullptr && body != nullptr) {
        dR = DotV(body->GetRightVector(), info.normal);
        dF = DotV(body->GetForwardVector(), info.normal);
        side = Clamp01(std::fabs(dR)) * C;
        // The sign of dF picks the end that was hit. A normal straight against the forward vector
        // gives dF -1 and dR 0, so front is A, rear and side are 0, and the level becomes A * s /
        // 3.
        if (dF < 0.0f) {
            front = Clamp01(std::fabs(dF)) * A;
            rear = 0.0f;
        } else {
            rear = Clamp01(std::fabs(dF)) * B;
            front = 0.0f;
        }
    }
    // A hard hit's level stops at wrecked: the renderer, the audio and the
    // handling factors read the level on the 0 to 3 scale.
    const float candidate = std::fmin((front + rear + side) * s / 3.0f, kWreckedLevel);
    // A weaker hit changes nothing and posts nothing, while one that equals the present level is
    // announced again.
    if (!std::isfinite(candidate) || candidate < mDamageLevel) return;
    mDamageLevel = candidate;
    if (mZoneCount < kMaxChangedParts) mZones[mZoneCount++] = kReportedZone;
    // One bit tells the side and one the end: dR -0.3 with dF -0.9 gives 2 | 4 = 6.
    PostLevel(*owner, (dR < 0.0f ? 2 : 1) | (dF < 0.0f ? 4 : 8));
}

void AttachSystemInPhysicsSD::ResetDamage() {
    mDamageLevel = 0.0f;
    DamageModels::ResetDamage(mOwnerList);
}
