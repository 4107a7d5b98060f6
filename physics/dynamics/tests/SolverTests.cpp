// The contact solver on hand-made solver bodies: approach and separation,
// restitution, linear lock, breakaway of an immovable body, and friction.
#include "physics/dynamics/Solver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Dynamics;

// A unit-inertia body at a position, moving along x.
SolverBody Body(float x, float speed, float mass) {
    SolverBody b{};
    b.orientation = b.transposed = Matrix4Identity();
    b.inertia = Vector3{mass, mass, mass};
    b.inertiaScale = Vector3{1, 1, 1};
    b.position = Vector3{x, 0, 0};
    b.linearVelocity = Vector3{speed, 0, 0};
    b.SetMass(mass);
    return b;
}

const FrictionPair kNoFriction{0.0f, 0.0f};

// A on the left of B at x = 0.5; the normal points from B to A.
Contact HeadOn(const FrictionPair& friction = kNoFriction, float y = 0.0f) {
    return Contact{Vector3{0.5f, y, 0}, Vector3{-2, 0, 0}, &friction}; // normalised by the solver
}

TEST(Solver, HeadOnPairsAndSeparatingContacts) {
    struct Row {
        float speedA, speedB, eA, eB;
        bool approaching;
        float afterA, afterB;
    };
    const Row rows[] = {
        {5, -5, 0, 0, true, 0, 0},   // stop together
        {5, -5, 1, 1, true, -5, 5},  // bounce apart
        {-1, 1, 0, 0, false, -1, 1}, // already separating: nothing changes
        {3, 3, 1, 1, false, 3, 3},   // moving together
    };
    for (const Row& r : rows) {
        SolverBody a = Body(0, r.speedA, 2), b = Body(1, r.speedB, 2);
        a.restitution = r.eA;
        b.restitution = r.eB;
        EXPECT_EQ(SolvePairContact(a, b, HeadOn(), 32), r.approaching) << r.speedA;
        EXPECT_NEAR(a.linearVelocity.x, r.afterA, 1e-4f) << r.speedA;
        EXPECT_NEAR(b.linearVelocity.x, r.afterB, 1e-4f) << r.speedA;
        if (r.approaching) {
            // The report: A's approach along the normal and the total normal
            // impulse (restitution is added on top of it, not into it).
            EXPECT_NEAR(a.normalRelativeVelocity.x, r.speedA - r.speedB, 1e-5f);
            EXPECT_NEAR(a.normalImpulse.x, -(r.speedA - r.speedB), 1e-3f);
            EXPECT_NEAR(b.normalImpulse.x, -a.normalImpulse.x, 1e-6f);
        }
    }
}

// A linear-locked body hit off its centre keeps its linear velocity and
// only turns.
TEST(Solver, ALinearLockedBodyOnlyTurns) {
    SolverBody a = Body(0, 4, 1), wall = Body(1, 0, 1);
    a.linearLock = 1;
    wall.immovable = 1;
    ASSERT_TRUE(SolvePairContact(a, wall, HeadOn(kNoFriction, 0.3f), 32));
    EXPECT_EQ(a.linearVelocity.x, 4.0f);
    EXPECT_NE(a.angularVelocity.z, 0.0f);
    EXPECT_EQ(wall.linearVelocity.x, 0.0f);
}

// An immovable body with a breakaway impulse of 100 gives way to a normal
// impulse of 150 and holds against 50.
TEST(Solver, AnImmovableBodyBreaksAwayAboveItsImpulse) {
    for (const float speed : {15.0f, 5.0f}) {
        SolverBody a = Body(0, speed, 10), prop = Body(1, 0, 10);
        prop.immovable = 1;
        prop.breakaway = 100.0f;
        ASSERT_TRUE(SolvePairContact(a, prop, HeadOn(), 32));
        if (speed * 10.0f > 100.0f) {
            EXPECT_EQ(prop.immovable, 0); // tells the caller it was knocked loose
            EXPECT_NEAR(prop.linearVelocity.x, speed / 2, 1e-3f);
            EXPECT_NEAR(a.linearVelocity.x, speed / 2, 1e-3f);
        } else {
            EXPECT_EQ(prop.immovable, 1);
            EXPECT_EQ(prop.linearVelocity.x, 0.0f);
            EXPECT_NEAR(a.linearVelocity.x, 0.0f, 1e-4f);
        }
    }
}

// Kinetic 0.5, static 1.0 against a normal impulse of 2: tangential
// momentum above it slides with half the normal impulse against the motion,
// below it sticks and is cancelled.
TEST(Solver, FrictionSlidesOrSticks) {
    const FrictionPair pair{0.5f, 1.0f};
    const Vector3 n{0, 1, 0};
    struct Row {
        Vector3 P;
        uint32_t state;
        Vector3 out;
    };
    const Row rows[] = {
        {Vector3{3, -2, 0}, kSliding, Vector3{-1, 0, 0}},
        {Vector3{0, -2, -4}, kSliding, Vector3{0, 0, 1}},
        {Vector3{1.5f, -2, 0}, kSticking, Vector3{-1.5f, 0, 0}},
        {Vector3{0, -2, 0}, kSticking, Vector3{0, 0, 0}},
        {Vector3{3, 2, 0}, kSeparating, Vector3{0, 0, 0}},
    };
    for (const Row& r : rows) {
        Vector3 out{9, 9, 9};
        EXPECT_EQ(ComputeFriction(n, r.P, out, pair, r.P.y), r.state) << r.P.x << " " << r.P.z;
        EXPECT_NEAR(out.x, r.out.x, 1e-6f);
        EXPECT_NEAR(out.y, r.out.y, 1e-6f);
        EXPECT_NEAR(out.z, r.out.z, 1e-6f);
    }

    // In a solve the first iteration's state and friction are reported.
    SolverBody a = Body(0, 0, 1), ground = Body(0, 0, 1);
    ground.immovable = 1;
    a.linearVelocity = Vector3{5, -1, 0};
    const Contact contact{Vector3{0, -0.5f, 0}, n, &pair};
    ASSERT_TRUE(SolvePairContact(a, ground, contact, 32));
    EXPECT_EQ(a.frictionState, uint32_t(kSliding));
    EXPECT_NEAR(a.frictionImpulse.x, -0.5f, 1e-5f);
    EXPECT_NEAR(a.tangentialRelativeVelocity.x, 5.0f, 1e-5f);
    EXPECT_NEAR(ground.frictionImpulse.x, 0.5f, 1e-5f);
    EXPECT_NEAR(a.linearVelocity.y, 0.0f, 1e-4f);
    EXPECT_LT(a.linearVelocity.x, 5.0f);
}

} // namespace
