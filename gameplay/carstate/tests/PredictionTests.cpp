/*
 * Checks how a car state is carried forward in time by Extrapolate and how a displayed state is
 * eased toward it by BlendInto. The expected numbers follow from the fixed 1/60 s step and the
 * blend curve, so changing either changes them. The cases also cover times that must not hang or
 * damage a state.
 */
#include "gameplay/carstate/QuantizedCarState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The fields not set here keep their reset values, so the car starts at the origin and does not
// accelerate.
QuantizedCarState Moving(float time) {
    QuantizedCarState s;
    s.time = time;
    s.velocity = {0.0f, 0.0f, 20.0f};
    return s;
}

TEST(QuantizedCarStatePrediction, StraightRunAndConstantAcceleration) {
    QuantizedCarState s = Moving(1.0f);
    s.Extrapolate(1.5f);
    EXPECT_FLOAT_EQ(s.time, 1.5f);
    EXPECT_NEAR(s.position.z, 10.0f, 1e-3f);

    // Velocity first, then position, in 1/60 s steps (semi-implicit Euler).
    QuantizedCarState a;
    a.time = 2.0f;
    a.acceleration = {0.0f, 0.0f, 6.0f};
    a.Extrapolate(3.0f);
    // After 60 steps the position is 6 / 3600 times the sum of 1 to 60, which is 3.05; the exact
    // integral would give 3.
    EXPECT_NEAR(a.velocity.z, 6.0f, 1e-3f);
    EXPECT_NEAR(a.position.z, 6.0f * 61.0f / 120.0f, 1e-3f);

    // Backwards works too.
    QuantizedCarState b = Moving(2.0f);
    b.Extrapolate(1.75f);
    EXPECT_NEAR(b.position.z, -5.0f, 1e-3f);
}

TEST(QuantizedCarStatePrediction, YawTurnsOrientationAndAcceleration) {
    QuantizedCarState s;
    s.time = 1.0f;
    s.angularVelocity = {0.0f, 1.0f, 0.0f, 0.0f};
    s.acceleration = {0.0f, 0.0f, 1.0f};
    s.Extrapolate(1.0f + 0.5f);
    // Half a radian of yaw: unit quaternion about Y, acceleration turned by it.
    EXPECT_NEAR(std::hypot(s.orientation.y, s.orientation.w), 1.0f, 1e-5f);
    // A quaternion holds half the angle, hence sin(0.25) for half a radian. The absolute value is
    // taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(s.orientation.y), std::sin(0.25f), 2e-3f);
    EXPECT_NEAR(s.acceleration.x, std::sin(0.5f), 1e-3f);
    EXPECT_NEAR(s.acceleration.z, std::cos(0.5f), 1e-3f);

    // Airborne cars keep their angular velocity.
    QuantizedCarState air;
    air.time = 1.0f;
    air.airborne = 1;
    air.angularAcceleration = {0.0f, 3.0f, 0.0f, 0.0f};
    air.angularVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    air.Extrapolate(2.0f);
    // On the ground the same acceleration would bring the yaw rate to 3 after this second.
    EXPECT_EQ(air.angularVelocity.y, 0.0f);
}

TEST(QuantizedCarStatePrediction, TimeAndBlendRateChoice) {
    struct Case {
        float time, target, rate;
    };
    // The rate is one over the blend time: a gap of 0.02 s gives 0.03 s, raised to 0.075, and a
    // gap of 2 s gives 3 s, cut to 0.2.
    const Case cases[] = {
        {0.0f, 5.0f, 1.0f / 0.075f}, // no time yet: takes the target, shortest blend
        {1.0f, 1.1f, 1.0f / 0.15f},  // 1.5 x the gap
        {1.0f, 1.02f, 1.0f / 0.075f},
        {1.0f, 3.0f, 1.0f / 0.2f},
    };
    for (const Case& c : cases) {
        QuantizedCarState s;
        s.time = c.time;
        s.Extrapolate(c.target);
        EXPECT_FLOAT_EQ(s.time, c.target);
        EXPECT_NEAR(s.blendRate, c.rate, 1e-3f) << c.time << " -> " << c.target;
    }
    // A rate that is already set wins over the gap, which would have given 5 here.
    QuantizedCarState kept;
    kept.time = 1.0f;
    kept.blendRate = 2.0f;
    kept.Extrapolate(2.0f);
    EXPECT_EQ(kept.blendRate, 2.0f);
}

TEST(QuantizedCarStatePrediction, HostileTimesReturn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float t : {nan, inf, -inf}) {
        QuantizedCarState s = Moving(1.0f);
        s.Extrapolate(t);
        EXPECT_EQ(s.time, 1.0f);
        EXPECT_EQ(s.position.z, 0.0f);
    }
    // A huge time: stepping stops after at most 6 minutes of steps.
    QuantizedCarState far = Moving(1.0f);
    far.Extrapolate(1e30f);
    // 360 s of steps from 1 end at 361, and 20 per second over that time gives 7200. The
    // tolerances allow for rounding summed over 21600 steps.
    EXPECT_NEAR(far.time, 361.0f, 0.5f);
    EXPECT_NEAR(far.position.z, 7200.0f, 5.0f);
    // Near the float limit a 1/60 s step no longer moves the time.
    QuantizedCarState stuck = Moving(1e9f);
    stuck.Extrapolate(2e9f);
    EXPECT_EQ(stuck.time, 1e9f);
}

TEST(QuantizedCarStateBlend, EasesAlongTheCurveThenCopies) {
    struct Case {
        float progress, dt, rate;
        bool done;
        float expectedZ; // display starts at 0, target at 10
    };
    // Progress grows by dt times the rate before the curve is applied: 0.025 at rate 10 gives p =
    // 0.25, and 2.5 * 0.0625 moves the display 1.5625 of the 10.
    const Case cases[] = {
        {0.0f, 0.05f, 10.0f, false, 10.0f * (3.0f - 2.0f * 0.5f) * 0.25f},
        {0.0f, 0.025f, 10.0f, false, 10.0f * (3.0f - 0.5f) * 0.0625f},
        {0.5f, 0.05f, 10.0f, true, 10.0f},
        {0.0f, 0.075f, -1.0f, true, 10.0f}, // default 13.333333/s
        {0.0f, 0.0375f, -1.0f, false, 10.0f * (3.0f - 2.0f * 0.5f) * 0.25f},
    };
    for (const Case& c : cases) {
        QuantizedCarState target, display;
        target.position = {0.0f, 0.0f, 10.0f};
        target.gear = 4;
        target.blendProgress = c.progress;
        target.blendRate = c.rate;
        display.gear = 2;
        EXPECT_EQ(target.BlendInto(display, c.dt), c.done) << c.progress << " " << c.dt;
        EXPECT_NEAR(display.position.z, c.expectedZ, 1e-3f) << c.progress << " " << c.dt;
        // The gear cannot be eased and is taken over at once, even while the blend is still
        // running.
        EXPECT_EQ(display.gear, 4);
    }
}

TEST(QuantizedCarStateBlend, OrientationTakesTheShorterArc) {
    // The same rotation with opposite signs: a naive mix would pass through zero.
    QuantizedCarState target, display;
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    target.orientation = {0.0f, s, 0.0f, c};
    display.orientation = {0.0f, -s, 0.0f, -c};
    target.blendProgress = 0.0f;
    target.blendRate = 10.0f;
    EXPECT_FALSE(target.BlendInto(display, 0.05f));
    const Quaternion& q = display.orientation;
    EXPECT_NEAR(std::fabs(q.y), s, 1e-4f);
    EXPECT_NEAR(std::fabs(q.w), c, 1e-4f);
    // Equal signs of y and w tell this rotation from its inverse, which the absolute values above
    // would let through.
    EXPECT_GT(q.y * q.w, 0.0f);
}

} // namespace
