/*
 * Checks the steering formulas as plain functions, with no vault or model: input, speed or hold
 * goes in and an angle, rate or scale comes out. The SteeringHuman tests cover the same numbers
 * through whole models.
 */
#include "vehicle/engine/SteeringRules.h"

#include <gtest/gtest.h>

TEST(SteeringRules, WheelLikeAngles) {
    // Speed narrows the racing angle: full input gives 32.9 degrees at a standstill and half of
    // that at 60 m/s. The drag input of -20 shows the clamp to 45.
    const struct {
        SteeringKind kind;
        float input, speed, response, angle;
    } cases[] = {
        {SteeringKind::Racing, 0.05f, 10.0f, 0.0f, 0.0f},
        {SteeringKind::Racing, 1.0f, 60.0f, 0.0f, 16.4516f}, // 0.5 x 45 x Ramp(0.75, 0.07, 1)
        {SteeringKind::Racing, -1.0f, 0.0f, 0.0f, -45.0f * 0.68f / 0.93f},
        {SteeringKind::Drag, 1.0f, 60.0f, 0.0f, 3.6f},
        {SteeringKind::Drag, -20.0f, 0.0f, 0.0f, -45.0f},
        {SteeringKind::SpeedChallenge, -1.0f, 60.0f, 0.8f, -0.65f * 45.0f * 0.8f},
        {SteeringKind::SpeedChallenge, 1.0f, 200.0f, 1.0f, 0.35f * 45.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(WheelLikeSteerAngle(c.kind, c.input, c.speed, c.response), c.angle, 1e-4f)
            << int(c.kind) << " " << c.input << " " << c.speed;
    }
    EXPECT_EQ(ClampSteeringRate(1000.0f), 250.0f);
    EXPECT_EQ(ClampSteeringRate(1.0f), 15.0f);
    EXPECT_EQ(ClampSteeringRate(100.0f), 100.0f);
}

TEST(SteeringRules, ImpactHoldReducesTheLockWhileItDecays) {
    // The hold starts above a change of 9 and is capped at 1. A weaker later hit does not lower
    // it: 0.8 stays 0.8.
    EXPECT_EQ(RaiseImpactHold(0.0f, 9.0f), 0.0f);
    EXPECT_FLOAT_EQ(RaiseImpactHold(0.0f, 25.0f), 0.5f);
    EXPECT_FLOAT_EQ(RaiseImpactHold(0.0f, 60.0f), 1.0f);
    EXPECT_FLOAT_EQ(RaiseImpactHold(0.8f, 25.0f), 0.8f);
    // The scale is read at 1 less the hold: 0.9 lies halfway between 0.2 and 0.5, giving 0.35.
    const struct {
        float hold, speed, scale;
    } cases[] = {
        {1.0f, 53.19657f, 1.0f}, // just hit: not yet
        {0.9f, 53.19657f, 0.2f + 0.1f / 0.2f * 0.3f},
        {0.5f, 53.19657f, 0.7f},
        {0.4f, 53.19657f, 0.7f + 0.1f / 0.2f * 0.3f},
        {0.2f, 53.19657f, 1.0f}, // decayed past the table's end
        {0.9f, 0.0f, 1.0f},      // standing: no reduction
        {0.0f, 53.19657f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ImpactLockScale(c.hold, c.speed), c.scale, 1e-5f) << c.hold << " " << c.speed;
    }
    EXPECT_FLOAT_EQ(BaseMaxAngle(5.0f, 30.0f), 45.0f);
    // Halfway down the narrowing from 45 to 30 degrees.
    EXPECT_FLOAT_EQ(BaseMaxAngle(9.5f, 30.0f), 37.5f);
    EXPECT_FLOAT_EQ(BaseMaxAngle(20.0f, 30.0f), 30.0f);
}
