/*
 * Each simulation step reads the simple body's overlap row, turns its set bits back into rigid
 * bodies, and tests the wheels of those that are cars against a box built from the model's
 * transform and bounds. The body pointer is cached: it is looked up at construction and again when
 * the rigid-body mechanic changes, and the step does nothing without it. An empty row is the
 * signal to end the object.
 */
#include "physics/vehicle/SpikeStrip.h"

#include "game/sim/Model.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "physics/damage/ISpikeable.h"
#include "physics/shapes/CollisionShape.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "world/props/ITriggerableModel.h"

namespace {

BehaviorFactory::Prototype gSpikeStripClass(UCrc32("SpikeStrip"), &SpikeStrip::Create);

IModel* ModelOf(ISimable* owner) {
    IRenderable* renderable = nullptr;
    return owner != nullptr && owner->QueryInterface(&renderable) ? renderable->GetModel() : nullptr;
}

// The smackable model's own bounds record comes first; a model without that interface falls back
// to the bounds of its Sim::Model, and one that is neither gives null.
const CollisionGeometry::Bounds* BoundsOf(IModel* model) {
    UCOM::Object* object = static_cast<UCOM::IUnknown*>(model)->GetOwner();
    if (const ISmackableModel* side = object != nullptr ? object->QueryInterface<ISmackableModel>() : nullptr)
        return side->GetBoundsRecord();
    const auto* simulated = dynamic_cast<const Sim::Model*>(model);
    return simulated != nullptr ? static_cast<const CollisionGeometry::Bounds*>(simulated->GetBounds())
                                : nullptr;
}

} // namespace

Behavior* SpikeStrip::Create(const BehaviorParams& params) {
    return new SpikeStrip(params);
}

SpikeStrip::SpikeStrip(const BehaviorParams& params) : Behavior(params, 0) {
    FindSimpleBody();
}

void SpikeStrip::FindSimpleBody() {
    PhysicsObject* owner = GetOwnerObject();
    mSimpleBody = owner != nullptr ? owner->Sim::Object::QueryInterface<ISimpleBody>() : nullptr;
    // Applied at every lookup, because a newly attached body has not been given the strip's flags.
    if (mSimpleBody != nullptr) mSimpleBody->ModifyFlags(kClearFlags, kSetFlags);
}

void SpikeStrip::OnBehaviorChange(const UCrc32& mechanic) {
    // A mechanic change can swap the body, and the cached pointer would then still refer to the
    // former one.
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) FindSimpleBody();
}

void SpikeStrip::OnTaskSimulate(float dt) {
    ISimable* owner = GetOwnerSimable();
    IModel* model = ModelOf(owner);
    const CollisionGeometry::Bounds* bounds = model != nullptr ? BoundsOf(model) : nullptr;
    // This leaves before the Kill at the end, so a strip lacking a body or bounds stays alive
    // instead of counting as free of cars. Past this point owner is not null, since ModelOf gives
    // no model without one.
    if (mSimpleBody == nullptr || bounds == nullptr) return;
    const ISimpleBody::OverlapRow* row = mSimpleBody->GetOverlapRow();
    if (row != nullptr && row->Any()) {
        Matrix4 transform;
        model->GetTransform(transform);
        // The shape takes its centre separately, so the translation is moved out of row 3 and the
        // matrix keeps only the orientation.
        const Vector3 centre{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
        transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
        const CollisionShape strip(transform, centre, bounds->GetHalfExtents(), CollisionShape::kBox,
                                   Vector3{});
        // Complex bodies below 128, simple ones from 128 on.
        for (unsigned bit = 0; bit < 256; ++bit) {
            if (!row->Test(bit)) continue;
            // For example, bit 5 is complex body 5, while bit 130 is simple body 130 - 128 = 2.
            IRigidBody* body = bit < SimpleRigidBody::kSimpleBitBase
                                   ? static_cast<IRigidBody*>(RigidBody::GetByIndex(bit))
                                   : SimpleRigidBody::GetByIndex(bit - SimpleRigidBody::kSimpleBitBase);
            if (body != nullptr) TestWheels(strip, *body, dt);
        }
        // Any overlap keeps the strip for another step, even when no tyre was touched.
        return;
    }
    // Nothing on the strip: it lies as a prop again.
    if (auto* triggerable = dynamic_cast<ITriggerableModel*>(model)) {
        Matrix4 at;
        GetOwnerObject()->GetTransform(at);
        triggerable->PlaceTrigger(at, true);
    }
    owner->Kill();
}

void SpikeStrip::TestWheels(const CollisionShape& strip, IRigidBody& body, float dt) {
    ISimable* car = body.GetOwner();
    ISpikeable* tyres = nullptr;
    IChassis* chassis = nullptr;
    // Overlapping bodies that are not cars with tyres and a chassis drop out here.
    if (car == nullptr || !car->QueryInterface(&tyres) || !car->QueryInterface(&chassis)) return;
    const Matrix4 matrix = body.GetMatrix4();
    const Vector3& v = body.GetLinearVelocity();
    // The distance covered in this step, handed to each tyre's shape: a speed of 60 with dt 0.02
    // gives 1.2.
    const Vector3 motion{v.x * dt, v.y * dt, v.z * dt};
    for (int i = 0; i < chassis->GetNumWheels(); ++i) {
        // A tyre in the air or no longer intact is passed over, so one already punctured is not
        // punctured again.
        if (!chassis->IsWheelOnGround(i) || tyres->GetTireState(i) != ISpikeable::TIRE_INTACT) continue;
        Vector3 centre;
        chassis->GetWheelCentrePosition(centre, i);
        const float r = chassis->GetWheelRadius(i);
        // These are half extents: a radius of 0.33 gives a box 0.3 wide and 0.66 high and long. It
        // is turned with the car's body, not with the wheel's steering.
        const CollisionShape tyre(matrix, centre, Vector3{kTyreHalfWidth, r, r}, CollisionShape::kBox,
                                  motion);
        CollisionShape result = tyre;
        if (CollisionShape::Collide(tyre, strip, result)) tyres->Puncture(i);
    }
}
