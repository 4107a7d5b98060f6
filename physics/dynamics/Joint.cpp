/*
 * Pins pairs of bodies together at a shared point and holds their relative heading within limits,
 * through one global doubly linked list of joints. Create links a joint at the tail, AddConstraint
 * hangs limit records on it, and Destroy unlinks and frees it. Solve picks a common point T from
 * the two anchors, places the bodies on it, then lets the solver correct copies of their
 * velocities and writes these back. Enforce runs last because it measures headings about T and
 * relies on the anchors already lying there.
 */
#include "physics/dynamics/Joint.h"

#include "core/FastMem.h"
#include "physics/dynamics/DynamicsMath.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/Solver.h"

#include <cmath>
#include <new>

namespace Dynamics {
namespace Articulation {

namespace {

constinit Joint* gFirst = nullptr;
constinit Joint* gLast = nullptr;
constinit unsigned gCount = 0;
constinit uint32_t gIdCounter = 0; // advances by 4 per joint

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kTwoPi = 6.2831855f;

using namespace DynamicsMath;

// The rotation of `turns` about a unit axis.
Quaternion AxisTurns(const Vector3& axis, float turns) {
    // A quaternion holds the half angle: a quarter turn gives 0.5 * 0.25 * 6.283 = 0.785, so s and
    // w are both about 0.707. The axis must have unit length or the result is not a unit
    // quaternion.
    const float half = 0.5f * turns * kTwoPi;
    const float s = std::sin(half);
    return Quaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

// The shortest rotation that turns unit vector a onto unit vector b. When
// they are opposite it is a half turn about their cross product, or, when
// that vanishes (exactly opposite), about an axis perpendicular to a.
Quaternion ShortestArc(const Vector3& a, const Vector3& b) {
    const float d = Dot(a, b);
    if (d > 0.99999f) return Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 c = Cross(a, b);
    if (d < -0.99999f) {
        if (LenSq(c) <= 0.0f) {
            // The helper vector must not be parallel to a: for a = (1, 0, 0) the X axis would give
            // a zero cross product again, so Y is taken.
            const Vector3 other =
                std::fabs(a.x) < 0.9f ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
            c = Cross(a, other);
        }
        c = Normalise(c);
        return Quaternion{c.x, c.y, c.z, 0.0f};
    }
    // The cross product has the length of the angle's sine and w is one plus its cosine. Their
    // ratio is the tangent of the half angle, so normalising gives the rotation without
    // trigonometry.
    Quaternion q{c.x, c.y, c.z, 1.0f + d};
    UMath::NormalizeQuaternion(q);
    return q;
}

// Moves a lever's entity so that its anchor lies on T, first turning it
// (when asked) so that the anchor points from its position towards T.
void PlaceLever(const Lever& lever, const Vector3& T, bool turn) {
    IEntity& e = *lever.entity;
    if (turn) {
        const Vector3 a = Rotate(lever.anchor, e.GetMatrix());
        const Vector3 t = Sub(T, e.GetPosition());
        // An anchor at the body's origin, or a body already sitting on T, has no direction to
        // normalise, so the turn is skipped.
        if (LenSq(a) > 0.0f && LenSq(t) > 0.0f) {
            const Quaternion turnBy = ShortestArc(Normalise(a), Normalise(t));
            e.SetQuaternion(Hamilton(turnBy, e.GetQuaternion()));
        }
    }
    // The position comes last because the turn above changes where the anchor lies in the world.
    e.SetPosition(Sub(T, Rotate(lever.anchor, e.GetMatrix())));
}

// Turns a lever's entity by `turns` about the Y axis of the frame q_rel
// (whose inverse is D), keeping its anchor on T.
void RotateLever(const Lever& lever, const Quaternion& qRel, const Quaternion& D, const Vector3& T,
                 float turns) {
    IEntity& e = *lever.entity;
    // Read from right to left: the current orientation, then into the frame by D, the turn about
    // its Y axis, and back to world by qRel. Normalising keeps rounding from building up over
    // repeated steps.
    Quaternion q =
        Hamilton(Hamilton(Hamilton(qRel, AxisTurns(Vector3{0.0f, 1.0f, 0.0f}, turns)), D), e.GetQuaternion());
    UMath::NormalizeQuaternion(q);
    e.SetQuaternion(q);
    e.SetPosition(Sub(T, Rotate(lever.anchor, e.GetMatrix())));
}

// Removes the frame-Y part of an entity's spin when its product with
// `sign` is negative.
void StopSpinPastLimit(IEntity& e, const Quaternion& qRel, const Quaternion& D, float sign) {
    Vector3 w = Rotate(e.GetAngularVelocity(), D);
    if (w.y * sign < 0.0f) {
        w.y = 0.0f;
        e.SetAngularVelocity(Rotate(w, qRel));
    }
}

// The excess is the signed correction in turns, negative past the upper limit and positive past
// the lower. With one side fixed, the other body takes all of it and merely loses its offending
// spin; with both free, they share the turn and a contact impulse changes their velocities.
void ResolveLimit(const Quaternion& D, const Constraint& c, const Vector3& normal, const Vector3& point,
                  const Vector3& T, float excess, const Quaternion& qRel) {
    IEntity& base = *c.base->entity;
    IEntity& other = *c.other->entity;
    if (c.base->fixed != 0) {
        RotateLever(*c.other, qRel, D, T, excess);
        StopSpinPastLimit(other, qRel, D, excess);
        return;
    }
    if (c.other->fixed != 0) {
        RotateLever(*c.base, qRel, D, T, -excess);
        StopSpinPastLimit(base, qRel, D, -excess);
        return;
    }
    // The lighter body turns further. With a base of 3000 and another body of 1000, g is 0.75: the
    // other takes three quarters of the excess and the base one quarter the opposite way, which
    // together close the whole gap.
    const float g = base.GetMass() / (base.GetMass() + other.GetMass());
    RotateLever(*c.base, qRel, D, T, -(1.0f - g) * excess);
    RotateLever(*c.other, qRel, D, T, g * excess);
    static const FrictionPair kNoFriction{0.0f, 0.0f};
    // The limit plane is stored in the reference frame; qRel and T carry it into the world, with
    // its normal pointing back into the allowed range.
    const Contact contact{Add(Rotate(point, qRel), T), Rotate(normal, qRel), &kNoFriction};
    SolverBody so, sb;
    SolverBody::FromEntity(other, so);
    SolverBody::FromEntity(base, sb);
    so.immovable = c.other->fixed;
    sb.immovable = c.base->fixed;
    // The solver works on copies, so returning here leaves both velocities unchanged although the
    // bodies have already been turned.
    if (!SolvePairContact(so, sb, contact, 32)) return;
    other.SetLinearVelocity(so.linearVelocity);
    other.SetAngularVelocity(so.angularVelocity);
    base.SetLinearVelocity(sb.linearVelocity);
    base.SetAngularVelocity(sb.angularVelocity);
}

// Keeps the heading of the other lever's body, seen from the base's frame,
// within the limits.
void Enforce(const Constraint& c, const Vector3& T) {
    if (c.enabled == 0) return;
    const IEntity& base = *c.base->entity;
    const IEntity& other = *c.other->entity;
    // This is the tip of the limited axis. As the anchor already lies on T, p is just that axis in
    // world directions.
    const Vector3 end = Add(other.GetPosition(), Rotate(Add(c.other->anchor, c.axis), other.GetMatrix()));
    const Vector3 p = Sub(end, T);
    Quaternion qRel = Hamilton(base.GetQuaternion(), c.reference);
    Quaternion D = Conjugate(qRel);
    if (c.type == Constraint::kTiltedHeading || c.type == Constraint::kLevelHeading) {
        const Vector3 pf = Rotate(p, D);
        // Tilting the frame about X puts p in its XZ plane with z not negative, so a tilted
        // heading stays within a quarter turn either way. For pf = (1, 1, 0) it becomes (1, 0, 1),
        // an eighth of a turn instead of a quarter.
        const Quaternion tilt = AxisTurns(Vector3{1.0f, 0.0f, 0.0f}, -std::atan2(pf.y, pf.z) / kTwoPi);
        if (c.type == Constraint::kTiltedHeading) {
            qRel = Hamilton(qRel, tilt);
        } else {
            const Quaternion roll = AxisTurns(Vector3{0.0f, 0.0f, 1.0f}, std::atan2(pf.y, pf.x) / kTwoPi);
            qRel = Hamilton(Hamilton(qRel, roll), tilt);
        }
        D = Conjugate(qRel);
    }
    const Vector3 pl = Rotate(p, D);
    const float heading = std::atan2(pl.x, pl.z) / kTwoPi;
    if (heading > c.upper) {
        // With an upper limit of 30 degrees (0.083 turns) and a heading of 45 (0.125), the excess
        // is -0.042 turns, or 15 degrees back.
        ResolveLimit(D, c, c.upperNormal, c.upperPoint, T, c.upper - heading, qRel);
    } else if (heading < -c.lower) {
        ResolveLimit(D, c, c.lowerNormal, c.lowerPoint, T, -c.lower - heading, qRel);
    }
}

} // namespace

void* Joint::operator new(size_t size) {
    return FastMemAlloc(size, "Dynamics::Articulation::Joint");
}

void Joint::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "Dynamics::Articulation::Joint");
}

Joint::Joint(uint32_t id, IEntity* a, const Vector3& anchorA, IEntity* b, const Vector3& anchorB,
             uint32_t flags)
    : mA{anchorA, a, uint8_t((flags & kFixedA) != 0 ? 1 : 0)}, mB{anchorB, b,
                                                                  uint8_t((flags & kFixedB) != 0 ? 1 : 0)},
      mId(id) {}

Joint::~Joint() {
    while (mConstraints != nullptr) {
        ConstraintNode* n = mConstraints;
        mConstraints = n->next;
        FastMemFree(n, sizeof(ConstraintNode), "Dynamics::Articulation::Constraint");
    }
    mNumConstraints = 0;
}

const Constraint* Joint::GetConstraint(unsigned i) const {
    const ConstraintNode* n = mConstraints;
    for (; n != nullptr && i > 0; --i)
        n = n->next;
    return n != nullptr ? &n->constraint : nullptr;
}

// Both neighbours or list ends are relinked before the delete, so removing the sole joint leaves
// gFirst and gLast null.
void Joint::Destroy(Joint* joint) {
    if (joint->mPrevious != nullptr)
        joint->mPrevious->mNext = joint->mNext;
    else
        gFirst = joint->mNext;
    if (joint->mNext != nullptr)
        joint->mNext->mPrevious = joint->mPrevious;
    else
        gLast = joint->mPrevious;
    --gCount;
    delete joint;
}

uint32_t Joint::Create(IEntity* entityA, const Vector3& anchorA, IEntity* entityB, const Vector3& anchorB,
                       uint32_t flags) {
    if (entityA == nullptr || entityB == nullptr) return 0;
    DetachAll(entityA);
    DetachAll(entityB);
    // Ids run 4, 8, 12 and so on, which keeps the first ones clear of the 0 that reports failure.
    // DestroyAll does not reset the counter.
    gIdCounter += 4;
    Joint* joint = new Joint(gIdCounter, entityA, anchorA, entityB, anchorB, flags);
    joint->mPrevious = gLast;
    if (gLast != nullptr)
        gLast->mNext = joint;
    else
        gFirst = joint;
    gLast = joint;
    ++gCount;
    return joint->mId;
}

void Joint::AddConstraint(uint32_t jointId, IEntity* entity, const Matrix4& reference, float upperDegrees,
                          float lowerDegrees, const Vector3& axis, int type) {
    Joint* joint = Find(jointId);
    if (joint == nullptr) return;
    // No constructor runs on this block, so each field is assigned below; a field added to
    // Constraint needs its own assignment here.
    auto* node = static_cast<ConstraintNode*>(
        FastMemAlloc(sizeof(ConstraintNode), "Dynamics::Articulation::Constraint"));
    Constraint& c = node->constraint;
    MatrixToQuaternion(reference, c.reference);
    const bool baseIsA = entity == joint->mA.entity;
    // These point into the joint itself, so they stay valid only while it lives at the same
    // address.
    c.base = baseIsA ? &joint->mA : &joint->mB;
    c.other = baseIsA ? &joint->mB : &joint->mA;
    c.axis = axis;
    const float length = Vector3Length(axis);
    const float u = upperDegrees * kDegreesToRadians;
    const float l = lowerDegrees * kDegreesToRadians;
    // For an upper limit of 90 degrees and an axis of length 2, the normal is (0, 0, 1) and the
    // point (2, 0, 0).
    c.upperNormal = Vector3{-std::cos(u), 0.0f, std::sin(u)};
    c.upperPoint = Vector3{length * std::sin(u), 0.0f, length * std::cos(u)};
    c.lowerNormal = Vector3{std::cos(l), 0.0f, std::sin(l)};
    c.lowerPoint = Vector3{-length * std::sin(l), 0.0f, length * std::cos(l)};
    c.upper = upperDegrees / 360.0f;
    c.lower = lowerDegrees / 360.0f;
    c.enabled = 1;
    c.type = type;
    // Appended: limits are enforced in the order they were added.
    node->next = nullptr;
    ConstraintNode** tail = &joint->mConstraints;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    ++joint->mNumConstraints;
}

Joint* Joint::Find(uint32_t id) {
    for (Joint* j = gFirst; j != nullptr; j = j->mNext)
        if (j->mId == id) return j;
    return nullptr;
}

bool Joint::IsBodyJointed(const IEntity* entity) {
    for (const Joint* j = gFirst; j != nullptr; j = j->mNext)
        if (j->Uses(entity)) return true;
    return false;
}

bool Joint::AreJointed(const IEntity* a, const IEntity* b) {
    if (a == nullptr || b == nullptr) return false;
    for (const Joint* j = gFirst; j != nullptr; j = j->mNext) {
        if ((j->mA.entity == a && j->mB.entity == b) || (j->mA.entity == b && j->mB.entity == a)) return true;
    }
    return false;
}

// Joints hold plain pointers to their entities, so this must run before an entity is freed, or
// Solve would read a dead body.
void Joint::DetachAll(const IEntity* entity) {
    for (Joint* j = gFirst; j != nullptr;) {
        // The successor is saved first because Destroy frees j.
        Joint* next = j->mNext;
        if (j->Uses(entity)) Destroy(j);
        j = next;
    }
}

void Joint::Solve() {
    if (mA.entity == nullptr || mB.entity == nullptr || (mA.fixed != 0 && mB.fixed != 0)) return;
    IEntity& a = *mA.entity;
    IEntity& b = *mB.entity;
    const Vector3 pA = Add(a.GetPosition(), Rotate(mA.anchor, a.GetMatrix()));
    const Vector3 pB = Add(b.GetPosition(), Rotate(mB.anchor, b.GetMatrix()));
    // The weight draws T towards the heavier body: masses 3000 and 1000 give 0.75, so A's anchor
    // moves a quarter of the gap. A fixed side gets full weight, which puts T on its anchor and
    // leaves it in place.
    const float w = mB.fixed != 0 ? 0.0f : mA.fixed != 0 ? 1.0f : a.GetMass() / (a.GetMass() + b.GetMass());
    const Vector3 T = Add(Scale(pA, w), Scale(pB, 1.0f - w));
    PlaceLever(mA, T, mA.fixed == 0);
    PlaceLever(mB, T, mB.fixed == 0);

    if (mB.fixed != 0 || mA.fixed != 0) {
        IEntity& moving = mB.fixed != 0 ? a : b;
        // The solver body is filled after placement, so it starts from the corrected pose.
        SolverBody s;
        SolverBody::FromEntity(moving, s);
        if (SolveJointSingle(T, s)) {
            moving.SetLinearVelocity(s.linearVelocity);
            moving.SetAngularVelocity(s.angularVelocity);
        }
    } else {
        SolverBody sa, sb;
        SolverBody::FromEntity(a, sa);
        SolverBody::FromEntity(b, sb);
        if (SolveJointPair(sa, sb, T)) {
            a.SetLinearVelocity(sa.linearVelocity);
            a.SetAngularVelocity(sa.angularVelocity);
            b.SetLinearVelocity(sb.linearVelocity);
            b.SetAngularVelocity(sb.angularVelocity);
        }
    }
    // Each limit measures the poses left by the one before it, so a later limit has the last word.
    for (ConstraintNode* n = mConstraints; n != nullptr; n = n->next)
        Enforce(n->constraint, T);
}

void Joint::SolveAll() {
    // The next link is read after Solve returns, so a joint must not be destroyed while it is
    // being solved.
    for (Joint* j = gFirst; j != nullptr; j = j->mNext)
        j->Solve();
}

void Joint::DestroyAll() {
    while (gFirst != nullptr)
        Destroy(gFirst);
}

unsigned Joint::Count() {
    return gCount;
}

} // namespace Articulation
} // namespace Dynamics
