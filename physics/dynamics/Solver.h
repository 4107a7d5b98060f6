#pragma once
// The contact solver: one contact point between two bodies, or between a
// body and something immovable, resolved by an iterative impulse solver on
// copies of the bodies' dynamic state. It changes velocities only (callers
// separate positions), applies Coulomb friction with a static and a kinetic
// coefficient and a restitution per body, and reports what it did. The
// reduced mass is the plain mass of the bodies (no inertia term): the
// impulse of each iteration cancels the approach of the bodies' centres, and
// the inertia scales of the contact decide how much turning that impulse
// adds on top.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

struct CollisionShape;

namespace Dynamics {

class IEntity;

// Friction state of a contact.
enum FrictionState : uint32_t { kSeparating = 0, kSticking = 1, kSliding = 2 };

struct FrictionPair {
    float kinetic;
    float statik; // the static coefficient
};

// A contact: point and normal in world axes, the normal pointing from the
// second body towards the first (the solver normalises it).
struct Contact {
    Vector3 point;
    Vector3 normal;
    const FrictionPair* friction;
};

struct SolverBody {
    Matrix4 orientation; // R
    Matrix4 transposed;  // R^T
    Vector3 inertia;     // principal moments, body axes
    Vector3 centerOfMass;
    Vector3 linearVelocity;
    Vector3 angularVelocity;
    Vector3 position;
    Vector3 inertiaScale; // multiplies the inertia for this contact
    uint8_t immovable;
    float breakaway; // a normal impulse above which an immovable body gives way
    float mass;
    float inverseMass;
    // Outputs of the last solve.
    Vector3 normalRelativeVelocity;
    Vector3 tangentialRelativeVelocity;
    Vector3 normalImpulse;
    Vector3 frictionImpulse;
    uint32_t frictionState;
    float restitution;  // 0..1
    uint8_t linearLock; // the contact changes only the angular velocity

    // From a body's solver view.
    static void FromEntity(const IEntity& entity, SolverBody& out);
    // For something that is not a rigid body (a world object): placed at the
    // shape's centre, the rest from the arguments.
    static void FromShape(const CollisionShape& shape, const Vector3& angularVelocity, float mass,
                          SolverBody& out, const Matrix4& orientation, const Vector3& inertia,
                          const Vector3& centerOfMass, const Vector3& linearVelocity);
    void SetMass(float m) {
        mass = m;
        inverseMass = 1.0f / m;
    }
};

// out = R^T diag(1/I) R (a 3 x 3 in the upper left); a moment not above
// 1e-6 enters the diagonal unchanged, so it gives no turning.
void WorldInverseInertia(const Vector3& inertia, const Matrix4& orientation, Matrix4& out);

// Friction for the reduced-mass-weighted relative velocity P with s = P.n:
// the friction impulse in `out` and the state.
uint32_t ComputeFriction(const Vector3& normal, const Vector3& P, Vector3& out, const FrictionPair& pair,
                         float s);

// Solves a contact between two bodies in `iterations` steps. True when they
// were approaching at the contact (and the velocities changed).
bool SolvePairContact(SolverBody& a, SolverBody& b, const Contact& contact, int iterations);
// The same against an immovable, motionless partner, in 16 steps.
bool SolveWorldContact(SolverBody& a, const Contact& contact);

// Removes the relative velocity of two bodies at a joint's anchor T, using
// each body's inertia about the anchor. True when it changed something.
bool SolveJointPair(SolverBody& a, SolverBody& b, const Vector3& anchor);
// The same for one body held at a fixed point.
bool SolveJointSingle(const Vector3& anchor, SolverBody& body);

} // namespace Dynamics
