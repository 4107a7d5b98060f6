/*
 * Makes an explosion from its parameter record and steps it until it dies. Create turns bad
 * records away before anything is allocated, the constructor loads the simple rigid body, and
 * OnBehaviorChange picks up that body's ISimpleBody and sets its collision mode. A task step first
 * pushes the bodies marked in the overlap row and then grows the radius, so a push uses the radius
 * the step began with. That radius is kept in the rigid body and not in a field here.
 */
#include "vehicle/assembly/Explosion.h"

#include "game/sim/Model.h"
#include "physics/BodyBudgets.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "physics/shapes/CollisionShape.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <cmath>

namespace {

SimableFactory::Prototype gExplosionFactory(UCrc32("Explosion"), &Explosion::Create);

// The first simulated model drawn with that key, or null.
const IModel* ModelOfKey(uint32_t key) {
    using Models = UTL::Listable<IModel, Sim::kMaxModels>;
    for (unsigned i = 0; i < Models::Count(); ++i)
        if (const IModel* m = Models::Get(i); m != nullptr && m->GetModelKey() == key) return m;
    return nullptr;
}

} // namespace

ISimable* Explosion::Create(const Sim::Param& param) {
    const ExplosionParams* params = param.Fetch<ExplosionParams>(ExplosionParams::kType);
    if (params == nullptr) return nullptr;
    // A record that cannot grow to its end would hold a simple body forever.
    if (!std::isfinite(params->expansionSpeed) || !(params->expansionSpeed > 0.0f) ||
        !std::isfinite(params->maxRadius) || !std::isfinite(params->initialRadius))
        return nullptr;
    // A null position means the origin, which passes the finite test that follows.
    const Vector3 at = params->position != nullptr ? *params->position : Vector3{};
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return nullptr;
    if (!RequestSimpleBodySlot(at, true) || !SimpleRigidBody::HasFreeState()) return nullptr;
    auto* explosion = new Explosion(*params);
    // A constructor has no return value, so the absent body is how a failed load shows here.
    if (explosion->GetRigidBody() == nullptr) {
        // Every simple body's state record was taken.
        explosion->Kill();
        return nullptr;
    }
    return explosion;
}

Explosion::Explosion(const ExplosionParams& params)
    : PhysicsObject("explosion", "default", kSimableType, nullptr, 0), mFace(*this) {
    mExpansionSpeed = params.expansionSpeed;
    mMaxRadius = params.maxRadius;
    mSource = params.source;
    mHitsSource = params.hitsSource;
    mSecondaryStimulus = params.secondaryStimulus;
    mFlags = params.flags;

    const Vector3 position = params.position != nullptr ? *params.position : Vector3{};
    const Vector3 zero{};
    const Matrix4 identity = Matrix4Identity();
    // The record holds pointers to the locals above, so they have to outlive the LoadBehavior
    // call.
    RBSimpleParams body;
    body.position = &position;
    body.linearVelocity = &zero;
    body.angularVelocity = &zero;
    body.orientation = &identity;
    // An initial radius of 0 or below becomes 0.01, while 0.5 stays 0.5.
    body.radius = params.initialRadius > kMinRadius ? params.initialRadius : kMinRadius;
    body.mass = 1.0f;
    LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("SimpleRigidBody"), body);

    // The cause comes from the first model found with the source key; without one it stays null,
    // with time 0.
    if (mSource != 0)
        if (const IModel* model = ModelOfKey(mSource)) {
            mCause = model->GetCauseHandle();
            mCauseTime = model->GetCauseTime();
        }
}

Explosion::~Explosion() {
    // Unloading here, before the base destructor runs, lets virtual calls made meanwhile still
    // reach this class's overrides.
    UnloadAllBehaviors();
}

void Explosion::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mSimpleBody = Sim::Object::QueryInterface<ISimpleBody>();
        if (mSimpleBody != nullptr) mSimpleBody->ModifyFlags(0, kBodyMode);
    }
    PhysicsObject::OnBehaviorChange(mechanic);
}

float Explosion::GetRadius() const {
    const IRigidBody* body = GetRigidBody();
    return body != nullptr ? body->GetRadius() : 0.0f;
}

bool Explosion::Push(IRigidBody& body, float dt) {
    ISimable* owner = body.GetOwner();
    if (owner == nullptr || owner == static_cast<ISimable*>(this)) return false;
    // The match is by model key, so another object drawn with the same model is spared as well.
    if (mHitsSource == 0 && mSource != 0) {
        IRenderable* renderable = nullptr;
        if (owner->QueryInterface(&renderable) && renderable->GetModelKey() == mSource) return false;
    }
    IExplodeable* target = nullptr;
    if (!owner->QueryInterface(&target)) return false;
    const IRigidBody* own = GetRigidBody();
    const Vector3 centre = own->GetPosition();
    const float radius = own->GetRadius();
    // A cheap sphere test before the box test. Radii 2 and 3 give a reach of 5: at exactly 5 apart
    // 25 is not above 25, so there is no push.
    const float reach = body.GetRadius() + radius;
    if (!(reach * reach > Vector3DistanceSquared(body.GetPosition(), centre))) return false;
    const Vector3 still{};
    const CollisionShape box(body.GetMatrix4(), body.GetPosition(), body.GetDimension(), CollisionShape::kBox,
                             still);
    const CollisionShape sphere(Matrix4Identity(), centre, Vector3{radius, radius, radius},
                                CollisionShape::kSphere, still);
    CollisionShape result = box;
    if (!CollisionShape::Collide(box, sphere, result)) return false;
    const Vector3 normal{result.normal.x, result.normal.y, result.normal.z};
    const Vector3 point{result.contactPoint.x, result.contactPoint.y, result.contactPoint.z};
    return target->OnExplosion(normal, point, dt, &mFace);
}

void Explosion::OnTaskUpdate(float dt) {
    IRigidBody* own = GetRigidBody();
    if (own == nullptr) return;
    // Push: the overlap row's bits in order (complex bodies below 128,
    // simple ones from 128 on).
    if (mSimpleBody != nullptr)
        if (const ISimpleBody::OverlapRow* row = mSimpleBody->GetOverlapRow()) {
            // With the simple bodies starting at 128, bit 130 asks for simple body 2.
            for (unsigned bit = 0; bit < 256; ++bit) {
                if (!row->Test(bit)) continue;
                IRigidBody* body = nullptr;
                if (bit < SimpleRigidBody::kSimpleBitBase)
                    body = RigidBody::GetByIndex(bit);
                else
                    body = SimpleRigidBody::GetByIndex(bit - SimpleRigidBody::kSimpleBitBase);
                if (body != nullptr && body != own) Push(*body, dt);
            }
        }
    // Grow, or end past the largest radius.
    const float radius = own->GetRadius() + mExpansionSpeed * dt;
    // Written as a negated test so that a NaN radius ends the explosion too. With a largest radius
    // of 5, 4.9 growing at 10 m/s for 0.02 s would reach 5.1, so it dies with its radius still
    // 4.9.
    if (!(radius <= mMaxRadius)) {
        Kill();
        return;
    }
    own->SetRadius(radius);
}
