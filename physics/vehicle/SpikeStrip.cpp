#include "physics/vehicle/SpikeStrip.h"

#include "core/Matrix.h"
#include "game/sim/Model.h"
#include "game/sim/Simable.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "physics/damage/ISpikeable.h"
#include "physics/shapes/CollisionShape.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/ModelBounds.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "world/props/ITriggerableModel.h"

#include <cmath>

namespace {

BehaviorFactory::Prototype gSpikeStripClass(UCrc32("SpikeStrip"), &SpikeStrip::Create);

// An overlap bit names complex body b below 128 and simple body b - 128 above.
const IRigidBody* BodyOfBit(unsigned bit) {
    if (bit < 128) return RigidBody::GetByIndex(bit);
    return SimpleRigidBody::GetByIndex(bit - 128);
}

} // namespace

Behavior* SpikeStrip::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new SpikeStrip(params) : nullptr;
}

SpikeStrip::SpikeStrip(const BehaviorParams& params) : Behavior(params, 0) {
    FindBody();
}

void SpikeStrip::FindBody() {
    const PhysicsObject* owner = GetOwnerObject();
    mBody =
        owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<ISimpleBody>() : nullptr;
    if (mBody != nullptr) mBody->ModifyFlags(kClearFlags, kSetFlags);
}

void SpikeStrip::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) FindBody();
}

IModel* SpikeStrip::FindModel() const {
    const PhysicsObject* owner = GetOwnerObject();
    const IRenderable* renderable =
        owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<IRenderable>() : nullptr;
    return renderable != nullptr ? renderable->GetModel() : nullptr;
}

void SpikeStrip::OnTaskSimulate(float dt) {
    IModel* model = FindModel();
    const CollisionGeometry::Bounds* bounds = ModelBoundsOf(model);
    if (mBody == nullptr || model == nullptr || bounds == nullptr) return;
    const ISimpleBody::OverlapRow* row = mBody->GetOverlapRow();
    if (row != nullptr && row->Any()) {
        Matrix4 transform;
        model->GetTransform(transform);
        const Vector3 centre{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
        transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
        const CollisionShape strip(transform, centre, bounds->GetHalfExtents(), CollisionShape::kBox,
                                   Vector3{});
        for (unsigned bit = 0; bit < 256; ++bit)
            if (row->Test(bit))
                if (const IRigidBody* body = BodyOfBit(bit)) TestWheels(strip, *body, dt);
        return;
    }
    // Nothing on the strip any more: back to a prop where it lies.
    ISimable* simable = GetOwnerSimable();
    if (auto* triggerable = dynamic_cast<ITriggerableModel*>(model);
        triggerable != nullptr && simable != nullptr) {
        Matrix4 at;
        simable->GetTransform(at);
        triggerable->PlaceTrigger(at, true);
    }
    if (simable != nullptr) simable->Kill();
}

void SpikeStrip::TestWheels(const CollisionShape& strip, const IRigidBody& body, float dt) {
    const ISimable* owner = body.GetOwner();
    const UCOM::Object* object =
        owner != nullptr ? static_cast<const UCOM::IUnknown*>(owner)->GetOwner() : nullptr;
    ISpikeable* tyres = object != nullptr ? object->QueryInterface<ISpikeable>() : nullptr;
    const IChassis* chassis = object != nullptr ? object->QueryInterface<IChassis>() : nullptr;
    if (tyres == nullptr || chassis == nullptr) return;
    const Matrix4 matrix = body.GetMatrix4();
    const Vector3& v = body.GetLinearVelocity();
    const Vector3 motion{v.x * dt, v.y * dt, v.z * dt};
    for (int i = 0; i < chassis->GetNumWheels(); ++i) {
        if (!chassis->IsWheelOnGround(i) || tyres->GetTireState(i) != ISpikeable::TIRE_INTACT) continue;
        const float r = chassis->GetWheelRadius(i);
        if (!std::isfinite(r) || !(r > 0.0f)) continue;
        Vector3 centre;
        chassis->GetWheelCentrePosition(centre, i);
        CollisionShape wheel(matrix, centre, Vector3{kWheelHalfWidth, r, r}, CollisionShape::kBox, motion);
        CollisionShape result = wheel;
        if (CollisionShape::Collide(wheel, strip, result)) tyres->Puncture(i);
    }
}
