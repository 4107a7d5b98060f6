// Rig stepping: sub-steps, the root frame, the head wind and joint limits.
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace DamageTest;
using namespace Rig;

using Stepping = RigTest;

TEST_F(Stepping, ElapsedTimeIsDividedIntoEvenSubSteps) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float dt;
        int steps; // 0: none runs
        float h;
    } rows[] = {
        {1.0f / 60.0f, 1, 1.0f / 60.0f},
        {0.05f, 3, 1.0f / 60.0f},
        {0.04f, 3, 0.04f / 3.0f},
        {0.2f, 12, 1.0f / 60.0f},
        {0.21f, 7, 0.03f},
        {0.01f, 1, 0.01f},
        {0.0f, 0, 0.0f},
        {-0.5f, 0, 0.0f},
        {nan, 0, 0.0f},
        {inf, 0, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.dt);
        RigCar car;
        AttachSystemInPhysics& rig = car.Rig(SmallCar());
        rig.Definition().rigClock = 2.5f;
        car.Update(Translation(0, 0, 0), r.dt);
        const AttachDefinition& def = rig.Definition();
        if (r.steps == 0) {
            EXPECT_EQ(rig.Core().rigTime, 0.0f);
            EXPECT_EQ(def.rigClock, 2.5f);
            continue;
        }
        EXPECT_NEAR(def.stepLength, r.h, 1e-6f);
        EXPECT_NEAR(rig.Core().rigTime / r.h, float(r.steps), 1e-3f);
        EXPECT_EQ(def.rigClock, 2.5f + r.dt); // exactly the elapsed time
    }
}

TEST_F(Stepping, AMatrixWithoutAxesIsIgnored) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    Matrix4 zero{};
    rig.Update(&zero, 1.0f / 60.0f, 0);
    EXPECT_EQ(rig.Definition().firstUpdateDone, 0);
    EXPECT_EQ(rig.Core().rigTime, 0.0f);
    Matrix4 broken = Matrix4Identity();
    broken.m[3][0] = std::numeric_limits<float>::quiet_NaN();
    rig.Update(&broken, 1.0f / 60.0f, 0);
    EXPECT_EQ(rig.Definition().firstUpdateDone, 0);
    // The first usable one seeds the root frame (the owner's, lowered).
    car.Update(Translation(10, 0, 0));
    EXPECT_EQ(rig.Definition().firstUpdateDone, 1);
    EXPECT_FLOAT_EQ(rig.Definition().rootFrame.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(rig.Definition().rootFrame.m[3][1], AttachSystemInPhysics::kRootOffsetY);
}

TEST_F(Stepping, TheRootFrameIsInterpolatedAcrossTheSubSteps) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    // Over four sub-steps the root passes a quarter of the way at each.
    AttachPart& root = *rig.GetRootPart();
    car.Update(Translation(0, 0, 4.0f), 4.0f / 60.0f);
    EXPECT_FLOAT_EQ(root.world.m[3][2], 4.0f);
    EXPECT_FLOAT_EQ(root.previousWorld.m[3][2], 3.0f);
}

// The hood: its latch released and the hood swung 60 degrees open.
void OpenHood(AttachSystemInPhysics& rig) {
    AttachPart& hood = *rig.GetPart(kHood);
    for (int i = 0; i < hood.jointCount; ++i)
        if (hood.joints[i]->flags & AttachJoint::kLatch) rig.Break(*hood.joints[i], true);
    rig.SetPartLoose(&hood, true);
    const float a = 60.0f * Rig::kPi / 180.0f;
    const Vector3 hinge{0, kCarHalf.y + AttachSystemInPhysics::kRootOffsetY, 0.7f};
    for (int i = 0; i < hood.mesh->pointCount; ++i) {
        DeformPoint& p = hood.mesh->points[i];
        const Vector3 d = Sub(p.position, hinge);
        p.position = p.previous = Add(hinge, Vector3{d.x, d.y * std::cos(a) + d.z * std::sin(a),
                                                     -d.y * std::sin(a) + d.z * std::cos(a)});
    }
}

TEST_F(Stepping, AnOpenHoodTearsOffAtSpeedAndFliesUp) {
    for (float speed : {23.0f, 20.0f}) {
        SCOPED_TRACE(speed);
        RigCar car;
        AttachSystemInPhysics& rig = car.Rig(SmallCar());
        car.Update(Translation(0, 0, 0));
        OpenHood(rig);
        car.GetRigidBody()->SetLinearVelocity(Vector3{0, 0, speed});
        car.Update(Translation(0, 0, speed / 60.0f));
        AttachPart& hood = *rig.GetPart(kHood);
        const bool torn = speed > AttachSystemInPhysics::kTearOffSpeed;
        EXPECT_EQ((hood.flags & AttachPart::kDetached) != 0, torn);
        for (int i = 0; i < hood.jointCount; ++i) {
            if (hood.joints[i]->flags & AttachJoint::kLatch) continue;
            EXPECT_EQ((hood.joints[i]->flags & AttachJoint::kBroken) != 0, torn);
        }
        if (!torn) continue;
        ASSERT_NE(hood.model, nullptr);
        EXPECT_FLOAT_EQ(hood.model->GetRigidBody()->GetLinearVelocity().y, 8.0f);
        EXPECT_TRUE(hood.model->GetRigidBody()->IsDynamic());
        EXPECT_EQ(rig.Core().tornOff, 0); // taken by the detach
        EXPECT_EQ(rig.Core().detachCooldown, AttachSystemInPhysics::kDetachCooldownSteps);
        ASSERT_FALSE(car.hidden.empty());
        EXPECT_EQ(car.hidden.back(), AttachSystemInPhysics::NameKey("HOOD"));
        EXPECT_EQ(hood.damage.level, 3.0f);
    }
}

TEST_F(Stepping, AngularLimitsWrapAtPi) {
    AttachJoint joint{};
    const JointLimit limit = FreeLimit(-0.1f, 0.1f, -0.2f, 0.2f);
    const float centre = Rig::kPi - 0.05f, value = -Rig::kPi + 0.05f; // 0.1 apart across the wrap
    const float limited = AttachSystemInPhysics::LimitValue(joint, limit, value, centre, true, 1000.0f);
    EXPECT_NEAR(limited, value + Rig::kTwoPi, 1e-4f); // the same angle: no jump
    EXPECT_FALSE(joint.flags & AttachJoint::kLimitHit);
    // The same coordinates as a translation are far apart and held at the hard bound.
    // (Clamped to -0.2, then pulled half way back towards the soft bound.)
    EXPECT_NEAR(AttachSystemInPhysics::LimitValue(joint, limit, value, centre, false, 0.5f), centre - 0.15f,
                1e-4f);
    EXPECT_TRUE(joint.flags & AttachJoint::kLimitHit);
    EXPECT_NEAR(AngleDelta(3.0f * Rig::kPi, -Rig::kPi + 0.1f), 0.1f, 1e-4f);
    // Inside the soft range nothing changes; between soft and hard it is
    // pulled back by its stiffness.
    EXPECT_FLOAT_EQ(AttachSystemInPhysics::LimitValue(joint, limit, 0.05f, 0.0f, false, 1000.0f), 0.05f);
    const float t = (0.15f - 0.1f) / (0.2f - 0.1f);
    EXPECT_NEAR(AttachSystemInPhysics::LimitValue(joint, limit, 0.15f, 0.0f, false, 1000.0f),
                0.15f - t * 0.5f * (0.15f - 0.1f), 1e-6f);
    // Inverted limits never divide by zero.
    const JointLimit inverted = FreeLimit(0.3f, -0.3f, 0.3f, -0.3f);
    EXPECT_TRUE(std::isfinite(AttachSystemInPhysics::LimitValue(joint, inverted, 0.0f, 0.0f, false, 1.0f)));
}

TEST_F(Stepping, ALoosePartSwingsWithinItsLimitsAndSnapsWithTheCar) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    AttachPart& bumper = *rig.GetPart(kBumperFront);
    for (int i = 0; i < bumper.jointCount; ++i)
        bumper.joints[i]->state = 2;
    rig.FollowJointStates(); // no source: the states stay
    rig.SetPartLoose(&bumper, true);
    for (int s = 0; s < 120; ++s)
        car.Update(Translation(0, 0, float(s) * 0.2f));
    // The bumper came along, hanging within its joints' reach of the car.
    const Matrix4 world = AttachSystemInPhysics::GetWorldMatrix(bumper);
    EXPECT_TRUE(IsFinite(world));
    const float z = world.m[3][2] - rig.GetRootPart()->world.m[3][2];
    EXPECT_NEAR(z, kCarHalf.z + 0.05f, 0.6f);
    // A snap moves it rigidly with the car and leaves its mesh at rest.
    car.Update(Translation(0, 0, 23.8f));
    car.GetRigidBody()->SetPosition(Vector3{100, 0, 0});
    const Matrix4 before = AttachSystemInPhysics::GetWorldMatrix(bumper);
    rig.SnapToOwner();
    const Matrix4 after = AttachSystemInPhysics::GetWorldMatrix(bumper);
    EXPECT_NEAR(after.m[3][0] - before.m[3][0], 100.0f, 1e-2f);
    EXPECT_NEAR(after.m[3][2] - before.m[3][2], -23.8f, 1e-2f);
    for (int i = 0; i < bumper.mesh->pointCount; ++i) {
        const DeformPoint& p = bumper.mesh->points[i];
        EXPECT_NEAR(Length(Sub(p.position, p.previous)), 0.0f, 1e-4f);
    }
}

} // namespace
