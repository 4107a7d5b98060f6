// Contacts between complex bodies: every primitive pair of a candidate pair
// is tested, and each contact is resolved at once: the bodies are pushed
// apart along the normal, the solver changes their velocities, anchored
// bodies may break loose, and the contact is reported.
#include "game/sim/Simable.h"
#include "physics/CollisionReport.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/DynamicsMath.h"

#include <cmath>

using namespace DynamicsMath;

void RigidBody::CollidePair(RigidBody* a, RigidBody* b) {
    const RigidBodyState& sa = *a->mState;
    const RigidBodyState& sb = *b->mState;
    const float reach = a->mBoundingRadius + b->mBoundingRadius;
    const float limit = std::fmax(reach * reach, 1.0f);
    if (LenSq(Sub(sa.position, sb.position)) > limit) return;
    if (!a->ShouldTestPair(*b) || !b->ShouldTestPair(*a)) return;
    constexpr uint32_t kTested = Primitive::kBodies;
    for (const Primitive* pa = a->mPrimitives; pa != nullptr; pa = a->NextPrimitive(pa)) {
        // The mask takes in the exclusion bit as well, so one comparison demands that kTested is
        // set and kExcluded is clear.
        if ((pa->flags & (kTested | Primitive::kExcluded)) != kTested) continue;
        CollisionShape shapeA(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
        a->GetPrimitiveShape(*pa, shapeA);
        for (const Primitive* pb = b->mPrimitives; pb != nullptr; pb = b->NextPrimitive(pb)) {
            if ((pb->flags & (kTested | Primitive::kExcluded)) != kTested) continue;
            CollisionShape shapeB(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
            // Shape B is built anew for each pair, so it picks up the push that an earlier contact
            // gave to body b.
            b->GetPrimitiveShape(*pb, shapeB);
            if (!CollisionShape::Collide(shapeA, shapeB, shapeA)) continue;
            // Collide has written its result into shapeA. An overlap comes as a negative depth, so
            // the sign is turned here: -0.05 is handed on as 0.05, the positive depth SeparatePair
            // asks for.
            ResolvePairContact(a, b, shapeA, shapeB, *pa, *pb, V3(shapeA.normal), V3(shapeA.contactPoint),
                               -shapeA.depth, shapeA.pointOnFirst != 0);
        }
    }
}

// Places a primitive in the world from the body's present pose. The motion is measured from
// worldPosition, which UpdateStep stores before integrating: a centre that was at x = 2 and is now
// at 2.5 gives a motion of 0.5 along x. Pushes received since then count as motion too.
void RigidBody::GetPrimitiveShape(const Primitive& p, CollisionShape& out) const {
    const RigidBodyState& s = *mState;
    const Vector3 centre = Plus(s.position, Rotate(p.localPosition, s.matrix));
    const Vector3 motion = Sub(centre, p.worldPosition);
    Matrix4 orientation = Matrix4Identity();
    // A sphere looks the same however it is turned, so it keeps the identity matrix and the
    // quaternion product is saved.
    if (p.type != Primitive::kSphereType)
        QuaternionToMatrix(Hamilton(s.orientation, p.localOrientation), orientation);
    out.Init(orientation, centre, p.halfExtents, int(p.type), motion);
}

// UpdateBroadPhase asks this in each pass and drops the body's entry when the answer is no. A
// sleeping body still qualifies, so moving bodies can hit it and wake it.
bool RigidBody::WantsBodyCollisions() const {
    return mPrimitiveCount != 0 && mSpecsLayout->noBodyCollisions == 0 &&
           mState->mode != RigidBodyState::kModelingOff;
}

// A pair is refused only if both bodies carry kExclusive; one exclusive body still meets ordinary
// ones.
bool RigidBody::ShouldTestPair(const RigidBody& other) const {
    return !(HasFlag(RigidBodyState::kExclusive) && other.HasFlag(RigidBodyState::kExclusive));
}

// Accepts every body. ResolvePairContact asks both sides before it touches any state, so a false
// from either would drop the contact without a trace.
bool RigidBody::CanCollideWith(const RigidBody&) {
    return true;
}

// Adjusts only the solver's copy of the body for this one contact. It runs after the restitution
// is set and before the bodies are separated, because the immovable flag decides who gets pushed.
void RigidBody::PrepareBodyContact(const RigidBody& other, const Dynamics::Contact&,
                                   Dynamics::SolverBody& solver) {
    // Against an immobile body neither branch applies, so this call does not mark the body
    // immovable and the pair can still be separated.
    if (!other.IsImmobile()) {
        if (mSpecsLayout->immobile != 0) {
            solver.immovable = 1;
            solver.breakaway = 0.0f;
        } else if (HasFlag(RigidBodyState::kAnchored)) {
            solver.immovable = 1;
            // A positive breakaway marks a hold that can give way; the specs' immobile flag above
            // uses 0 instead. ResolvePairContact relies on this difference when both sides are
            // immovable.
            solver.breakaway = mAnchorStrength;
        }
    }
    solver.inertiaScale = mSpecsLayout->bodyInertiaScale;
    // A scale of zero or less leaves the mass alone. With a scale of 2, a body of mass 1000 meets
    // the solver as 2000, while the mass in its state stays 1000.
    if (mSpecsLayout->bodyMassScale > 0.0f) solver.SetMass(solver.mass * mSpecsLayout->bodyMassScale);
    if (HasFlag(RigidBodyState::kLinearLock)) solver.linearLock = 1;
}

// Note the parameter order: b and its flag come before a. The normal must point from b towards a,
// since a moves along it and b against it. A false return means nothing moved, and the caller then
// drops the contact before the solver runs.
bool RigidBody::SeparatePair(bool bImmovable, RigidBody* b, RigidBody* a, bool aImmovable, const Vector3& n,
                             Vector3& point, float depth, bool pointOnFirst) {
    // Written as a negated comparison so that a NaN depth is refused too.
    if (!(depth > 1e-6f) || (aImmovable && bImmovable)) return false;
    RigidBodyState& sa = *a->mState;
    RigidBodyState& sb = *b->mState;
    Vector3 moveA{}, moveB{};
    if (bImmovable) {
        moveA = Scale(n, depth);
    } else if (aImmovable) {
        moveB = Scale(n, -depth);
    } else {
        const float va = Dot(sa.linearVelocity, n), vb = Dot(sb.linearVelocity, n);
        const float m = vb - va;
        float fa, fb;
        // Nearly equal speeds along the normal would make the division by m blow up, so such pairs
        // fall through to the split by mass.
        if (std::fabs(m) > 1e-6f && a->mOwnerType == 2 && b->mOwnerType == 2) {
            // Smackables share the depth by how fast each came in.
            fa = (m > 0.0f ? -va : vb) / m;
            // The two shares add up to 1. With va = -3 and vb = 1, m is 4, so a takes 0.75 of the
            // depth and b 0.25.
            fb = (m > 0.0f ? vb : -va) / m;
            // When both move the same way one share passes 1 and the other turns negative. With va
            // = -3 and vb = -1, m is 2 and the shares are 1.5 and -0.5; the clamp gives a the
            // whole push, so b is not pulled after it.
            if (fa > 1.0f) {
                fa = 1.0f;
                fb = 0.0f;
            } else if (fb > 1.0f) {
                fb = 1.0f;
                fa = 0.0f;
            }
        } else {
            // Each body is weighted by the other's mass, so the lighter one yields more: masses
            // 1000 and 3000 give a 0.75 and b 0.25.
            fa = sb.mass / (sa.mass + sb.mass);
            fb = sa.mass / (sa.mass + sb.mass);
        }
        moveA = Scale(n, depth * fa);
        moveB = Scale(n, -depth * fb);
    }
    sa.position = Plus(sa.position, moveA);
    sb.position = Plus(sb.position, moveB);
    // The contact point travels with the body it lies on, so the solver and the report see it
    // where the surface is after the push.
    point = Plus(point, pointOnFirst ? moveA : moveB);
    return true;
}

void RigidBody::ResolvePairContact(RigidBody* a, RigidBody* b, const CollisionShape& shapeA,
                                   const CollisionShape& shapeB, const Primitive& pa, const Primitive& pb,
                                   const Vector3& normal, const Vector3& contactPoint, float depth,
                                   bool pointOnFirst) {
    // Both hooks come before the touch flags and the push, so a refusal leaves both bodies
    // unchanged.
    if (!a->CanCollideWith(*b) || !b->CanCollideWith(*a)) return;
    RigidBodyState& sa = *a->mState;
    RigidBodyState& sb = *b->mState;
    Dynamics::SolverBody SA, SB;
    a->MakeSolverBody(SA);
    b->MakeSolverBody(SB);
    // The touch flags stay set even if the separation or the solver gives up below;
    // UpdateBroadPhase clears them in the next pass.
    sa.flags |= RigidBodyState::kBodyTouch;
    sb.flags |= RigidBodyState::kBodyTouch;

    const Dynamics::FrictionPair& fa = a->mBodyFriction;
    const Dynamics::FrictionPair& fb = b->mBodyFriction;
    const float statik = std::sqrt(fa.statik * fb.statik);
    // Each coefficient is the geometric mean of the two bodies' values, and the kinetic one may
    // not exceed the static one. Kinetic 0.9 and 0.4 give 0.6, but with static 0.5 on both sides
    // the result is cut to 0.5.
    const Dynamics::FrictionPair pair{std::fmin(std::sqrt(fa.kinetic * fb.kinetic), statik), statik};
    // The contact keeps a pointer to the friction pair, so the pair has to live until the solver
    // is done.
    Dynamics::Contact contact{contactPoint, normal, &pair};
    // The normal is turned into body axes and weighted by the restitution of each axis, so a hit
    // straight along the body's x axis uses the x value alone.
    SA.restitution = Length(Mul(XYZ(a->mSpecsLayout->bodyRestitution), Unrotate(normal, sa.matrix)));
    SB.restitution = Length(Mul(XYZ(b->mSpecsLayout->bodyRestitution), Unrotate(normal, sb.matrix)));
    a->PrepareBodyContact(*b, contact, SA);
    b->PrepareBodyContact(*a, contact, SB);
    // Two immovable bodies could not be separated, so those with a breakaway strength are set free
    // first. If neither has one, SeparatePair returns false and the contact ends there.
    if (SA.immovable != 0 && SB.immovable != 0) {
        for (Dynamics::SolverBody* s : {&SA, &SB}) {
            if (s->breakaway > 0.0f) {
                s->immovable = 0;
                s->breakaway = 0.0f;
            }
        }
    }
    if (!SeparatePair(SB.immovable != 0, b, a, SA.immovable != 0, normal, contact.point, depth, pointOnFirst))
        return;

    // The report needs the speeds before the impact, and writeBack is about to overwrite them.
    const Vector3 velocityA = sa.linearVelocity, velocityB = sb.linearVelocity;
    if (!Dynamics::SolvePairContact(SA, SB, contact, 32)) return;

    Sim::Collision::Info report = Physics::NewReport();
    uint32_t flags = Sim::Collision::Info::kBodyAgainstBody;
    // Being hit wakes a body: it becomes active along with its new velocities. An immovable side
    // is skipped and keeps both its velocities and its mode.
    auto writeBack = [](RigidBody* body, const Dynamics::SolverBody& s) {
        body->mState->linearVelocity = s.linearVelocity;
        body->mState->angularVelocity = s.angularVelocity;
        body->mState->flags |= RigidBodyState::kAwake;
        body->mState->mode = RigidBodyState::kActive;
    };
    if (SA.immovable == 0)
        writeBack(a, SA);
    else
        flags |= Sim::Collision::Info::kFirstImmovable;
    if (SB.immovable == 0)
        writeBack(b, SB);
    else
        flags |= Sim::Collision::Info::kSecondImmovable;
    // An anchored body that comes out of the solver movable has lost its hold. The result is kept
    // here because the report needs it now and the release happens only at the end.
    const bool looseA = SA.immovable == 0 && a->HasFlag(RigidBodyState::kAnchored);
    const bool looseB = SB.immovable == 0 && b->HasFlag(RigidBodyState::kAnchored);
    if (looseA) flags |= Sim::Collision::Info::kFirstKnockedLoose;
    if (looseB) flags |= Sim::Collision::Info::kSecondKnockedLoose;
    if (SA.frictionState == Dynamics::kSliding || SB.frictionState == Dynamics::kSliding)
        flags |= Sim::Collision::Info::kSliding;

    Physics::Put(report.point, contact.point);
    report.firstSurface = Physics::SurfaceWord(pa.surface);
    Physics::Put(report.normal, normal);
    report.flags = flags;
    Physics::PutSolverOutputs(report, SA);
    Physics::Put(report.firstLocalPoint, Unrotate(Sub(contact.point, sa.position), sa.matrix));
    report.firstOwner = Physics::HandleWord(a->GetOwnerSimable());
    Physics::Put(report.secondLocalPoint, Unrotate(Sub(contact.point, sb.position), sb.matrix));
    report.secondOwner = Physics::HandleWord(b->GetOwnerSimable());
    Physics::Put(report.firstVelocity, velocityA);
    // An immovable side borrows the other's inverse mass. With an impulse of 500, a immovable and
    // b's inverse mass 0.002, both speed changes read 1. This must stay after PutSolverOutputs,
    // since it reads report.impulse.
    report.firstSpeedChange = report.impulse * (SA.immovable != 0 ? SB.inverseMass : SA.inverseMass);
    Physics::Put(report.secondVelocity, velocityB);
    report.secondSpeedChange = report.impulse * (SB.immovable != 0 ? SA.inverseMass : SB.inverseMass);
    report.secondSurface = Physics::SurfaceWord(pb.surface);
    Physics::PutFirstShape(report, shapeA, pa.id);
    Physics::PutSecondShape(report, shapeB, pb.id);
    Physics::PostReport(report);

    // Anchors are released after the report is posted, so the flags above are worked out while the
    // bodies are still marked as anchored.
    if (looseA) a->ReleaseAnchor();
    if (looseB) b->ReleaseAnchor();
}
