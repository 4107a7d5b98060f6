/*
 * Checks the free functions that turn chassis readings into counter-steer, slides, engine shake,
 * front wheel angles, rest and centre of mass. Each test fills an input and compares the result
 * with a value worked by hand. The shake and centre of mass tests go on changing the same input
 * struct, so a later expectation depends on the lines before it and the order must be kept.
 */
#include "vehicle/chassis/ChassisShared.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ChassisShared, CounterSteerAndRearSlide) {
    const struct {
        // The expected values fit sideways speed over speed, held to 1: 4 / 20 = 0.2, while 40 /
        // 20 = 2 gives 1.
        float forward, speed, lateral, steer, expected;
    } cases[] = {
        {20, 20, 4, -0.1f, 0.2f},  {20, 20, 4, 0.1f, 0.0f}, // same sign: no counter-steer
        {0.9f, 0.9f, 4, -0.1f, 0}, {-5, 20, 4, -0.1f, 0},   // too slow; reversing
        {20, 20, -40, 0.1f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(CounterSteer(c.forward, c.speed, c.lateral, c.steer), c.expected)
            << c.forward << " " << c.lateral << " " << c.steer;
    }
    // 5 / 20 = 0.25; at a speed of 0.5 the slide reads zero.
    EXPECT_FLOAT_EQ(RearSlide(20, 20, -5), 0.25f);
    EXPECT_FLOAT_EQ(RearSlide(20, 0.5f, -5), 0.0f);
}

TEST(ChassisShared, EngineShake) {
    EngineShakeInput in;
    in.throttle = 1.0f;
    in.gear = 3;
    in.forwardSpeed = 20.0f;
    in.slip[2] = 0.1f;
    for (float& f : in.skidFactor) {
        f = 0.2f;
    }
    in.limit = 1.0f;
    // Slip half way to the skid factor: shape 0.5, amplitude 0.15 by default.
    EXPECT_FLOAT_EQ(EngineShake(in), 0.5f * 0.15f);
    in.limit = 0.0f; // default limit 0.013
    EXPECT_FLOAT_EQ(EngineShake(in), 0.013f);
    in.limit = 1.0f;
    // 0.3 / 0.2 = 1.5, as far above the factor as 0.5 was below it, so the shape is 0.5 again.
    in.slip[2] = 0.3f; // past the factor the shape falls again
    EXPECT_FLOAT_EQ(EngineShake(in), 0.5f * 0.15f);
    in.gear = 0;
    EXPECT_FLOAT_EQ(EngineShake(in), -0.25f * 0.15f);
    // A standing launch in first shakes by the throttle.
    in.gear = 2;
    in.forwardSpeed = 0.0f;
    in.slip[2] = 0.0f;
    EXPECT_FLOAT_EQ(EngineShake(in), 0.15f * 0.15f);
    // Each case below starts from a fresh copy of the launch input, so only one condition is
    // spoilt at a time.
    EngineShakeInput off = in;
    off.driveSplit = 0.3f;
    EXPECT_EQ(EngineShake(off), 0.0f);
    off = in;
    off.throttle = 0.69f;
    EXPECT_EQ(EngineShake(off), 0.0f);
    off = in;
    off.driverClass = 2;
    EXPECT_EQ(EngineShake(off), 0.0f);
    // Builds on the copy above: driver class 2 gets no shake until the driving mode is 1.
    off.drivingMode = 1;
    EXPECT_NE(EngineShake(off), 0.0f);
}

TEST(ChassisShared, AckermannSteer) {
    const Matrix4 body = Matrix4Identity();
    const float L = 2.5f, T = 1.6f, d = 0.01f;
    AckermannResult r = AckermannSteer(0.3f, L, T, d, body);
    EXPECT_FLOAT_EQ(r.left, 0.3f - d);
    // 0.3 x 2.5 / 2.98 is about 0.252, so the right wheel turns less than the left. The opposite
    // steer below mirrors this.
    EXPECT_FLOAT_EQ(r.right, d + 0.3f * L / (L + 0.3f * T));
    EXPECT_NEAR(r.leftHeading.x, std::sin(0.29f), 1e-6f);
    EXPECT_NEAR(r.leftHeading.z, std::cos(0.29f), 1e-6f);
    r = AckermannSteer(-0.3f, L, T, d, body);
    EXPECT_FLOAT_EQ(r.left, -(0.3f * L / (L + 0.3f * T)) - d);
    EXPECT_FLOAT_EQ(r.right, -0.3f + d);
    // Above half a turn the angle wraps to the other side.
    r = AckermannSteer(6.2831853f - 0.3f, L, T, 0.0f, body);
    EXPECT_NEAR(r.right, -0.3f, 1e-5f);
    AckermannResult s;
    EXPECT_NEAR(AckermannSteerSimple(0.05f, L, T, 1.0f, body, s), 0.05f * 6.2831853f, 1e-6f);
    const float a = 0.05f * 6.2831853f;
    // 0.017453 is one degree in radians, from the 1.0 passed above.
    EXPECT_NEAR(s.left, a - 0.017453f, 1e-6f);
    EXPECT_NEAR(s.right, a * L / (L + a * T) + 0.017453f, 1e-6f);
}

TEST(ChassisShared, RestTest) {
    RestInput in;
    in.speed = 0.2f;
    in.allWheelsDown = true;
    in.brake = 1.0f;
    EXPECT_EQ(RestTest(in), 1);
    // Each copy breaks one condition of the resting input, which shows that every one of them is
    // needed.
    RestInput staging = in;
    staging.staging = true;
    RestInput gas = in;
    gas.gas = 0.1f;
    RestInput touching = in;
    touching.bodyContact = true;
    RestInput spinning = in;
    spinning.angularSpeed = 0.3f;
    RestInput noBrake = in;
    noBrake.brake = 0.0f;
    for (const RestInput& r : {staging, gas, touching, spinning, noBrake}) {
        EXPECT_EQ(RestTest(r), 0);
    }
}

TEST(ChassisShared, CentreOfMass) {
    CentreOfMassInput in;
    in.frontWeight = 52.0f;
    in.groundClearance = 4.0f;
    in.frontRide = 5.0f;
    in.rearRide = 5.5f;
    in.dimensionY = 0.7f;
    in.frontAxle = 1.4f;
    in.wheelbase = 2.6f;
    Vector3 c = CentreOfMass(in);
    EXPECT_NEAR(c.y, -(5.5f * 0.0254f + 0.7f) + 4.0f * 0.0254f, 1e-6f);
    // The rear axle lies at 1.4 - 2.6 = -1.2, and 52 % of the wheelbase ahead of it gives 0.152.
    EXPECT_NEAR(c.z, -1.2f + 0.52f * 2.6f, 1e-6f);
    // A drag start moves 4 % more to the front plus the launch transfer.
    in.a = 4.0f;
    in.launchTerm = 6.0f;
    c = CentreOfMass(in);
    // 52 + 4 + 6 = 62 % on the front.
    EXPECT_NEAR(c.z, -1.2f + 0.62f * 2.6f, 1e-6f);
    // No wheel down: halfway; counter-steering lowers the clearance by 1 cm.
    in.anyWheelDown = false;
    in.counterSteer = true;
    c = CentreOfMass(in);
    EXPECT_NEAR(c.z, -1.2f + 0.5f * 2.6f, 1e-6f);
    EXPECT_NEAR(c.y, -(5.5f * 0.0254f + 0.7f) + 4.0f * 0.0254f - 0.01f, 1e-6f);
}
