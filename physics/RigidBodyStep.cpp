// The collision pass: integration, body contacts, world contacts, drag,
// sleep and joints, once per simulation step for every complex body.
#include "game/sim/Simable.h"
#include "physics/BroadPhase.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/DynamicsMath.h"
#include "physics/dynamics/Joint.h"
#include "world/collision/WCollider.h"

#include <cmath>

using namespace DynamicsMath;

namespace {

// Air at sea level in kilograms per cubic metre, used in the drag terms of ApplyDrag.
constexpr float kAirDensity = 1.225f;
// Both speed limits apply to each axis on its own, so a diagonal velocity may be longer than the
// limit.
constexpr float kMaxLinearSpeed = 300.0f;
constexpr float kMaxAngularSpeed = 30.0f;

// The limit must not be negative. A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float limit) {
    return v > limit ? limit : v < -limit ? -limit : v;
}

} // namespace

// The pass's access to the bodies' broad-phase entries.
class RigidBodyPass {
public:
    struct Counters {
        unsigned x = 0;
        unsigned z = 0;
    };

    // Must follow UpdateStep: the flags cleared here are those of the previous pass, and
    // UpdateStep has just saved them in previousFlags. It then keeps the broad-phase entry in line
    // with whether the body wants collisions at all.
    static void UpdateBroadPhase(RigidBody& body, Counters& counters) {
        body.State().flags &= ~uint32_t(RigidBodyState::kWorldResponse | RigidBodyState::kBodyTouch |
                                        RigidBodyState::kTrianglesResolved);
        if (body.WantsBodyCollisions()) {
            // A body without an entry gets one here and adds nothing to the counters in that pass.
            // Bodies whose index is kMaxBodies or more get no entry.
            if (body.mBroadPhase != nullptr) {
                body.mBroadPhase->SetIntervals(body.State().position, body.mBoundingRadius);
                if (body.mBroadPhase->Overlaps(0)) ++counters.x;
                if (body.mBroadPhase->Overlaps(1)) ++counters.z;
            } else if (body.State().index < RigidBody::kMaxBodies) {
                body.mBroadPhase =
                    Physics::BroadPhaseEntry::Create(&body, body.State().position, body.mBoundingRadius);
            }
        } else {
            Physics::BroadPhaseEntry::Destroy(body.mBroadPhase);
            // The pointer is cleared so that a body which wants collisions again later gets a new
            // entry.
            body.mBroadPhase = nullptr;
        }
    }
};

// The order matters. Every body is integrated before any pair is tested, so all pairs meet at the
// same moment in time. World contacts follow the pair contacts and so also act on bodies that were
// pushed by others, and the joints are solved last, on the positions and velocities all contacts
// have left.
void RigidBody::DoCollisionPass(float dt) {
    RigidBodyPass::Counters counters;
    for (RigidBody* b = GetFirst(); b != nullptr; b = b->mNext) {
        b->UpdateStep(dt);
        RigidBodyPass::UpdateBroadPhase(*b, counters);
    }
    Physics::BroadPhaseEntry::SortAxes();
    // The sweep runs along the axis on which fewer overlaps were counted, which leaves fewer
    // candidate pairs. Counts of 12 on x and 30 on z choose x; equal counts choose z.
    SweepPairs(counters.x < counters.z);
    for (RigidBody* b = GetFirst(); b != nullptr; b = b->mNext)
        b->CollideWithWorld(dt);
    Dynamics::Articulation::Joint::SolveAll();
}

// CollidePair moves bodies while the sweep is still running, but the intervals were set before it.
// A pair that only comes close through such a push may therefore wait for the next pass.
void RigidBody::SweepPairs(bool useX) {
    Physics::BroadPhaseEntry::Sweep(useX, [](RigidBody* a, RigidBody* b) { CollidePair(a, b); });
}

// Forces gathered since the last step are used up by Integrate, then cleared, and gravity is laid
// down for the next step. Primitive positions must be stored before integration, or the motion
// GetPrimitiveShape computes would miss this step.
void RigidBody::UpdateStep(float dt) {
    RigidBodyState& s = *mState;
    if (s.mode != RigidBodyState::kModelingOff) {
        // The shapes built after integration know how far each primitive moved.
        for (Primitive* p = mPrimitives; p != nullptr; p = const_cast<Primitive*>(NextPrimitive(p)))
            p->worldPosition = Plus(s.position, Rotate(p->localPosition, s.matrix));
        if (!HasFlag(RigidBodyState::kKinematic)) Integrate(dt);
    }
    // Cleared in every mode, so a force put on a sleeping body does not pile up until it wakes.
    s.force = s.torque = Vector3{};
    if (s.mode != RigidBodyState::kActive) return;
    // Keeps this step's starting flags before UpdateBroadPhase wipes the contact bits.
    s.previousFlags = s.flags;
    // Gravity enters the next step, after the accumulators were cleared.
    if (!HasFlag(RigidBodyState::kAnchored | RigidBodyState::kKinematic))
        s.force = Vector3{0.0f, mSpecsLayout->gravity * s.mass, 0.0f};
}

// Advances velocity first and then moves with the new velocity (semi-implicit Euler), which is
// steadier than moving with the old one. A body that is not active is only brought to a stop.
void RigidBody::Integrate(float dt) {
    RigidBodyState& s = *mState;
    if (s.mode != RigidBodyState::kActive) {
        s.linearVelocity = s.angularVelocity = Vector3{};
        return;
    }
    // The centre of mass offset under the old orientation, needed at the end to undo the shift
    // that turning about the origin causes.
    const Vector3 c0 = Rotate(mCenterOfMass, s.matrix);
    s.linearVelocity = Plus(s.linearVelocity, Scale(s.force, s.inverseMass * dt));
    const Vector3 angularImpulse = Scale(s.torque, dt);
    s.position = Plus(s.position, Scale(s.linearVelocity, dt));
    // The torque meets the inverse inertia of the orientation before this step's turn; the tensor
    // is rebuilt only after the turn.
    s.angularVelocity = Plus(s.angularVelocity, Rotate(angularImpulse, mWorldInverseInertia));
    s.linearVelocity =
        Vector3{Clamp(s.linearVelocity.x, kMaxLinearSpeed), Clamp(s.linearVelocity.y, kMaxLinearSpeed),
                Clamp(s.linearVelocity.z, kMaxLinearSpeed)};
    s.angularVelocity =
        Vector3{Clamp(s.angularVelocity.x, kMaxAngularSpeed), Clamp(s.angularVelocity.y, kMaxAngularSpeed),
                Clamp(s.angularVelocity.z, kMaxAngularSpeed)};
    // Without spin the orientation and its matrix are still valid, so the update and the
    // normalising are skipped.
    if (LenSq(s.angularVelocity) != 0.0f) {
        const Vector3 h = Scale(s.angularVelocity, dt);
        // Adds half of spin times orientation. At 2 rad/s about y and a dt of 0.02, h.y is 0.04,
        // so an identity orientation gains 0.02 in y, which is a turn of about 0.04 rad.
        const Quaternion spin = Hamilton(Quaternion{h.x, h.y, h.z, 0.0f}, s.orientation);
        Quaternion& q = s.orientation;
        q.x += 0.5f * spin.x;
        q.y += 0.5f * spin.y;
        q.z += 0.5f * spin.z;
        q.w += 0.5f * spin.w;
        // The addition makes the quaternion slightly longer than 1; left alone, the error would
        // grow step by step and distort the matrix.
        UMath::NormalizeQuaternion(q);
        QuaternionToMatrix(q, s.matrix);
    }
    RebuildWorldInverseInertia();
    // If the offset turns from (0, 0, 1) to (1, 0, 0), the position shifts by (-1, 0, 1), and the
    // centre of mass stays where the linear motion put it.
    const Vector3 c1 = Rotate(mCenterOfMass, s.matrix);
    // The body turns about its centre of mass, not about its origin.
    s.position = Plus(s.position, Sub(c0, c1));
}

// The result has two meanings: for a body that is not active, whether a ground plane was found;
// for an active one, whether it has just fallen asleep. DoCollisionPass ignores it.
bool RigidBody::CollideWithWorld(float dt) {
    RigidBodyState& s = *mState;
    if (s.mode != RigidBodyState::kActive) {
        ISimable* owner = GetOwnerSimable();
        if (owner == nullptr) return false;
        // The search starts from the stored plane, and the plane is stored back whether or not the
        // search succeeded.
        WCollisionPlane plane{mGround.normal, mGround.distance};
        const bool found = owner->GetGroundTriangle().FindGroundPlane(s.position, plane, true, nullptr, true);
        mGround.normal = plane.normal;
        mGround.distance = plane.d;
        return found;
    }
    // The collider has to be gathered around the present position first, because all world tests
    // below read from it.
    UpdateCollider();
    s.flags &= ~uint32_t(RigidBodyState::kWorldResponse);
    if (mGround.collider != nullptr && !mGround.collider->IsEmpty()) CollideWorld(dt);
    // Kinematic bodies go through the world contacts but get neither drag nor sleep.
    if (HasFlag(RigidBodyState::kKinematic)) return false;
    ApplyDrag();
    const bool sleep = ShouldSleep();
    if (sleep) s.mode = RigidBodyState::kAsleep;
    return sleep;
}

// Spin is turned into a rim speed through the radius, so both terms compare with one limit. Speed
// 0.1, spin 0.2 and radius 1.5 give 0.4, which is under a sleepSpeed of 0.5. At least three ground
// contacts are needed as well, so a body balancing on a corner or an edge stays awake.
bool RigidBody::ShouldSleep() const {
    const RigidBodyState& s = *mState;
    return mSpecsLayout->sleepSpeed > Length(s.linearVelocity) + Length(s.angularVelocity) * s.radius &&
           s.groundContactCount > 2;
}

// Drag is worked out in body axes, where the coefficients and dimensions are given, and turned
// back to world axes before it is applied.
void RigidBody::ApplyDrag() {
    if (HasFlag(RigidBodyState::kAnchored)) return;
    const Vector3& d = mGround.dimension;
    const Matrix4& R = mState->matrix;
    if (HasFlag(RigidBodyState::kAngularDrag)) {
        const Vector3 w = Unrotate(mState->angularVelocity, R);
        // Each axis pairs its own dimension with the diagonal of the other two: for (1, 3, 4) the
        // x value is 4 * 1 * 5 = 20.
        const Vector3 area{4.0f * d.x * std::sqrt(d.y * d.y + d.z * d.z),
                           4.0f * d.y * std::sqrt(d.z * d.z + d.x * d.x),
                           4.0f * d.z * std::sqrt(d.x * d.x + d.y * d.y)};
        const Vector3 torque =
            Scale(Mul(Mul(XYZ(mSpecsLayout->angularDrag), area), w), -0.5f * kAirDensity * Length(w));
        ResolveTorque(Rotate(torque, R));
    }
    if (HasFlag(RigidBodyState::kLinearDrag)) {
        const Vector3 v = Unrotate(mState->linearVelocity, R);
        const Vector3 area{4.0f * d.x * d.x, 4.0f * d.y * d.y, 4.0f * d.z * d.z};
        // The velocity times its own length makes the force grow with the square of the speed, so
        // twice the speed gives four times the drag. The minus sign turns it against the motion.
        const Vector3 force =
            Scale(Mul(Mul(XYZ(mSpecsLayout->linearDrag), area), v), -0.5f * kAirDensity * Length(v));
        ResolveForce(Rotate(force, R));
    }
}

void RigidBody::UpdateCollider() {
    if (mGround.collider == nullptr) return;
    // The gathering radius is at least 3, so a small body of radius 0.5 still gathers what lies
    // around it.
    mGround.collider->Update(mState->position, std::fmax(mBoundingRadius, 3.0f), true);
    // Without an owner the stored ground plane stays as it was.
    if (ISimable* owner = GetOwnerSimable()) {
        WCollisionPlane plane{mGround.normal, mGround.distance};
        owner->GetGroundTriangle().FindGroundPlane(mState->position, plane, true, mGround.collider, true);
        mGround.normal = plane.normal;
        mGround.distance = plane.d;
    }
}
