/*
 * Turns one contact or one joint anchor into velocity changes on SolverBody copies. A body is
 * filled by FromEntity or FromShape; a solve then measures the relative velocity at the shared
 * point, scales it by the reduced mass into an impulse and applies it in growing fractions to
 * working velocities. The changes gather in separate totals that are added to the body once, after
 * the loop. The first pass of each loop only measures and reports, and a solve that finds nothing
 * to cancel leaves the bodies as they were. World contacts run through the pair solver with a
 * still partner.
 */
#include "physics/dynamics/Solver.h"

#include "physics/dynamics/DynamicsMath.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/shapes/CollisionShape.h"

#include <cmath>

namespace Dynamics {

using namespace DynamicsMath;

namespace {

constexpr int kWorldIterations = 16;
constexpr int kJointIterations = 32;

// The lever arm of a point: from the body's world centre of mass.
Vector3 LeverArm(const SolverBody& body, const Vector3& point) {
    return Sub(point, Add(body.position, Rotate(body.centerOfMass, body.orientation)));
}

// An immovable body counts as infinitely heavy, so the other body's mass is the whole answer.
// Otherwise masses of 10 and 10 give 5. Both solvers clear the flags when both are set, so the two
// early returns never compete.
float ReducedMass(bool aImmovable, bool bImmovable, float ma, float mb) {
    if (aImmovable) return mb;
    if (bImmovable) return ma;
    return ma * mb / (ma + mb);
}

// The inverse inertia about a joint's anchor: the moments moved to the
// anchor by the parallel-axis rule, in world axes.
void AnchorInverseInertia(const SolverBody& body, const Vector3& leverArm, Matrix4& out) {
    // The lever goes into body axes first, since the moments are given there. For mass 2 and a
    // lever of (0, 3, 0) the x and z moments each grow by 2 * 9 = 18 and y stays as it was.
    const Vector3 r = Rotate(leverArm, body.transposed);
    const float m = body.mass;
    const Vector3 moved{body.inertia.x + m * (r.y * r.y + r.z * r.z),
                        body.inertia.y + m * (r.z * r.z + r.x * r.x),
                        body.inertia.z + m * (r.y * r.y + r.x * r.x)};
    // The scale multiplies the moved moments, so it weighs the mass term as well as the body's own
    // inertia.
    WorldInverseInertia(Mul(moved, body.inertiaScale), body.orientation, out);
}

// The joint iterations, for two bodies or (b null) one body against a fixed
// point.
bool SolveJoint(SolverBody& a, SolverBody* b, const Vector3& anchor) {
    bool aImmovable = a.immovable != 0;
    bool bImmovable = b != nullptr && b->immovable != 0;
    // Two immovable bodies are solved as two movable ones; with both flags kept no impulse would
    // reach either.
    if (aImmovable && bImmovable) aImmovable = bImmovable = false;
    const Vector3 rA = LeverArm(a, anchor);
    const Vector3 rB = b != nullptr ? LeverArm(*b, anchor) : Vector3{};
    Matrix4 IA, IB;
    AnchorInverseInertia(a, rA, IA);
    if (b != nullptr) AnchorInverseInertia(*b, rB, IB);
    const float Q = b != nullptr ? ReducedMass(aImmovable, bImmovable, a.mass, b->mass) : a.mass;

    Vector3 vA = a.linearVelocity, wA = a.angularVelocity;
    Vector3 vB{}, wB{};
    if (b != nullptr) {
        vB = b->linearVelocity;
        wB = b->angularVelocity;
    }
    Vector3 dVA{}, dWA{}, dVB{}, dWB{};
    bool applied = false;
    for (int i = 0; i < kJointIterations; ++i) {
        Vector3 u = Add(vA, Cross(wA, rA));
        if (b != nullptr) u = Sub(u, Add(vB, Cross(wB, rB)));
        const Vector3 P = Scale(u, Q);
        // On the first pass this leaves applied false, so the velocities and the reports stay
        // untouched.
        if (LenSq(P) == 0.0f) break;
        const Vector3 J = Scale(P, -1.0f);
        // The first pass has a weight of 0 / 32 and could move nothing, so it serves to report the
        // full impulse and the starting velocity, mirrored for b.
        if (i == 0) {
            a.normalImpulse = J;
            a.normalRelativeVelocity = u;
            if (b != nullptr) {
                b->normalImpulse = Scale(J, -1.0f);
                b->normalRelativeVelocity = Scale(u, -1.0f);
            }
            continue;
        }
        // The impulse is measured afresh on each pass and i / 32 of it applied. Without turning,
        // what remains shrinks by 31/32, then 30/32, down to 1/32, so practically nothing is left.
        const Vector3 Jf = Scale(J, float(i) / float(kJointIterations));
        if (!aImmovable) {
            const Vector3 dv = Scale(Jf, a.inverseMass);
            const Vector3 dw = Rotate(Cross(rA, Jf), IA);
            vA = Add(vA, dv);
            wA = Add(wA, dw);
            dVA = Add(dVA, dv);
            dWA = Add(dWA, dw);
        }
        if (b != nullptr && !bImmovable) {
            const Vector3 Jb = Scale(Jf, -1.0f);
            const Vector3 dv = Scale(Jb, b->inverseMass);
            const Vector3 dw = Rotate(Cross(rB, Jb), IB);
            vB = Add(vB, dv);
            wB = Add(wB, dw);
            dVB = Add(dVB, dv);
            dWB = Add(dWB, dw);
        }
        applied = true;
    }
    if (!applied) return false;
    a.linearVelocity = Add(a.linearVelocity, dVA);
    a.angularVelocity = Add(a.angularVelocity, dWA);
    if (b != nullptr) {
        b->linearVelocity = Add(b->linearVelocity, dVB);
        b->angularVelocity = Add(b->angularVelocity, dWB);
    }
    return true;
}

// One iteration's impulse (normal part Jn) on a body: into its working
// velocities, and into its totals with the restitution adding the normal
// part once more. A linear-locked body only turns.
void ApplyImpulse(const SolverBody& body, const Vector3& total, const Vector3& Jn, const Vector3& r,
                  const Matrix4& I, Vector3& v, Vector3& w, Vector3& dV, Vector3& dW) {
    // The working velocities leave the bounce out; with it the loop would see the bodies part and
    // stop early. With mass 2, restitution 1 and a summed normal impulse of 10, v changes by 5
    // while dV gains 10.
    const Vector3 dv = Scale(total, body.inverseMass);
    const Vector3 dw = Rotate(Cross(r, total), I);
    if (body.linearLock == 0) {
        v = Add(v, dv);
        dV = Add(dV, Add(dv, Scale(Jn, body.restitution * body.inverseMass)));
    }
    w = Add(w, dw);
    dW = Add(dW, Add(dw, Scale(Rotate(Cross(r, Jn), I), body.restitution)));
}

} // namespace

void SolverBody::FromEntity(const IEntity& entity, SolverBody& out) {
    // The reset starts the reports, restitution, breakaway and linear lock at zero; a caller that
    // needs them sets them afterwards.
    out = SolverBody{};
    out.orientation = entity.GetMatrix();
    Matrix4TransposeTo(out.orientation, out.transposed);
    out.inertia = entity.GetInertia();
    out.centerOfMass = entity.GetCenterOfMass();
    out.linearVelocity = entity.GetLinearVelocity();
    out.angularVelocity = entity.GetAngularVelocity();
    out.position = entity.GetPosition();
    out.inertiaScale = Vector3{1.0f, 1.0f, 1.0f};
    out.immovable = entity.IsImmobile() ? 1 : 0;
    out.SetMass(entity.GetMass());
}

void SolverBody::FromShape(const CollisionShape& shape, const Vector3& angularVelocity, float mass,
                           SolverBody& out, const Matrix4& orientation, const Vector3& inertia,
                           const Vector3& centerOfMass, const Vector3& linearVelocity) {
    // The arguments must not refer to fields of out, because this reset runs before they are
    // copied. It also leaves immovable at 0.
    out = SolverBody{};
    out.orientation = orientation;
    Matrix4TransposeTo(out.orientation, out.transposed);
    out.inertia = inertia;
    out.centerOfMass = centerOfMass;
    out.linearVelocity = linearVelocity;
    out.angularVelocity = angularVelocity;
    out.position = Vector3{shape.centre.x, shape.centre.y, shape.centre.z};
    out.inertiaScale = Vector3{1.0f, 1.0f, 1.0f};
    // SetMass divides to get the inverse, so the mass must not be zero.
    out.SetMass(mass);
}

void WorldInverseInertia(const Vector3& inertia, const Matrix4& R, Matrix4& out) {
    const float moments[3] = {inertia.x, inertia.y, inertia.z};
    float d[3];
    // Moments of (4, 0, 2) become (0.25, 0, 0.5); the zero is never divided by.
    for (int i = 0; i < 3; ++i)
        d[i] = moments[i] > 1e-6f ? 1.0f / moments[i] : moments[i];
    // R is read after this, so out must be a different matrix.
    out = Matrix4{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] =
                R.m[0][i] * d[0] * R.m[0][j] + R.m[1][i] * d[1] * R.m[1][j] + R.m[2][i] * d[2] * R.m[2][j];
    out.m[3][3] = 1.0f;
}

uint32_t ComputeFriction(const Vector3& n, const Vector3& P, Vector3& out, const FrictionPair& pair,
                         float s) {
    out = Vector3{};
    // s is negative while the bodies approach, so -s is the normal impulse that limits the
    // friction.
    if (-s <= 0.0f) return kSeparating;
    const Vector3 t = Sub(P, Scale(n, s));
    const float tl = Length(t);
    if (tl <= 0.0f) return kSticking;
    // With P (3, -2, 0), n (0, 1, 0), static 1 and kinetic 0.5, t has length 3 against a limit of
    // 2, so it slides and gets (-1, 0, 0). With 1.5 in place of 3 it sticks and t is cancelled
    // whole.
    if (tl > -s * pair.statik) {
        out = Scale(t, -(-s * pair.kinetic / tl));
        return kSliding;
    }
    out = Scale(t, -1.0f);
    return kSticking;
}

bool SolvePairContact(SolverBody& A, SolverBody& B, const Contact& contact, int iterations) {
    Vector3 n;
    Vector3NormalizeCopy(contact.normal, n);
    bool aImmovable = A.immovable != 0, bImmovable = B.immovable != 0;
    if (aImmovable && bImmovable) aImmovable = bImmovable = false;
    const FrictionPair none{0.0f, 0.0f};
    // Without a friction pair both coefficients are zero: tangential motion then counts as
    // sliding, but with a zero impulse.
    const FrictionPair& pair = contact.friction != nullptr ? *contact.friction : none;

    const Vector3 rA = LeverArm(A, contact.point), rB = LeverArm(B, contact.point);
    Matrix4 IA, IB;
    WorldInverseInertia(Mul(A.inertia, A.inertiaScale), A.orientation, IA);
    WorldInverseInertia(Mul(B.inertia, B.inertiaScale), B.orientation, IB);
    Vector3 vA = A.linearVelocity, wA = A.angularVelocity, vB = B.linearVelocity, wB = B.angularVelocity;
    float Q = ReducedMass(aImmovable, bImmovable, A.mass, B.mass);

    float J = 0.0f;
    Vector3 dVA{}, dWA{}, dVB{}, dWB{};
    bool applied = false;
    for (int k = 0; k < iterations; ++k) {
        const Vector3 u = Sub(Add(vA, Cross(wA, rA)), Add(vB, Cross(wB, rB)));
        const Vector3 P = Scale(u, Q);
        const float s = Dot(P, n);
        // Written so that a NaN ends the loop too.
        if (!(s < 0.0f)) break;
        const float jn = -s;
        Vector3 Jn = Scale(n, jn);
        Vector3 F;
        const uint32_t state = ComputeFriction(n, P, F, pair, s);
        // The friction reported here is the full first value, while normalImpulse is the sum of
        // the weighted passes.
        if (k == 0) {
            const Vector3 un = Scale(n, Dot(u, n));
            A.normalRelativeVelocity = un;
            A.tangentialRelativeVelocity = Sub(u, un);
            A.frictionImpulse = F;
            A.frictionState = state;
            B.normalRelativeVelocity = Scale(un, -1.0f);
            B.tangentialRelativeVelocity = Scale(A.tangentialRelativeVelocity, -1.0f);
            B.frictionImpulse = Scale(F, -1.0f);
            B.frictionState = state;
            // An immovable body gives way to an impulse above its breakaway.
            bool gaveWay = false;
            if (aImmovable && A.breakaway > 0.0f && jn > A.breakaway) {
                aImmovable = false;
                A.immovable = 0;
                gaveWay = true;
            }
            if (bImmovable && B.breakaway > 0.0f && jn > B.breakaway) {
                bImmovable = false;
                B.immovable = 0;
                gaveWay = true;
            }
            // Breakaway is tested only when exactly one body is held, so now both move: masses of
            // 10 and 10 take Q from 10 to 5 before the first weighted pass.
            if (gaveWay) Q = A.mass * B.mass / (A.mass + B.mass);
            continue;
        }
        const float f = float(k) / float(iterations);
        Jn = Scale(Jn, f);
        F = Scale(F, f);
        J += f * jn;
        const Vector3 total = Add(Jn, F);
        if (!aImmovable) ApplyImpulse(A, total, Jn, rA, IA, vA, wA, dVA, dWA);
        if (!bImmovable) ApplyImpulse(B, Scale(total, -1.0f), Scale(Jn, -1.0f), rB, IB, vB, wB, dVB, dWB);
        applied = true;
    }
    if (!applied) return false;
    A.normalImpulse = Scale(n, J);
    B.normalImpulse = Scale(n, -J);
    A.linearVelocity = Add(A.linearVelocity, dVA);
    A.angularVelocity = Add(A.angularVelocity, dWA);
    B.linearVelocity = Add(B.linearVelocity, dVB);
    B.angularVelocity = Add(B.angularVelocity, dWB);
    return true;
}

bool SolveWorldContact(SolverBody& A, const Contact& contact) {
    // The partner is immovable and motionless; the body's own immovable and
    // linear-lock flags play no part against it, and nothing breaks away.
    SolverBody still = A;
    still.linearVelocity = still.angularVelocity = Vector3{};
    still.immovable = 1;
    still.breakaway = 0.0f;
    const uint8_t immovable = A.immovable, linearLock = A.linearLock;
    // With this flag left set the pair solver would see two immovable bodies, treat both as
    // movable and use half the mass.
    A.immovable = 0;
    A.linearLock = 0;
    const bool solved = SolvePairContact(A, still, contact, kWorldIterations);
    A.immovable = immovable;
    A.linearLock = linearLock;
    return solved;
}

bool SolveJointPair(SolverBody& a, SolverBody& b, const Vector3& anchor) {
    return SolveJoint(a, &b, anchor);
}

bool SolveJointSingle(const Vector3& anchor, SolverBody& body) {
    // A null partner stands for the fixed point: it adds no velocity, and the body's whole mass is
    // used.
    return SolveJoint(body, nullptr, anchor);
}

} // namespace Dynamics
