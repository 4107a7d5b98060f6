/*
 * Checks one suspension step by hand calculation. Level() describes a car at rest on flat ground
 * with two slightly different front wheels; a test changes one thing in it, runs SuspensionStep
 * and compares forces, loads and compressions with the formula written out. Static compression,
 * speed bands and probe length are separate functions tested by tables.
 */
#include "vehicle/chassis/Suspension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Compression is ride height plus probe: 0.1 - 0.04 = 0.06 m for wheel 0, 0.05 for wheel 1 and
// 0.07 at the rear. Wheels 0 and 1 use the first axle, 2 and 3 the second.
SuspensionInput Level() {
    SuspensionInput in;
    for (SuspensionAxle& a : in.axle) {
        a.rideHeight = 0.1f;
        a.travel = 0.2f;
        a.spring = 50000.0f;
        a.progression = 2.0f;
        a.antiRoll = 10000.0f;
        a.compressionDamping = 3000.0f;
        a.reboundDamping = 4000.0f;
        a.knee = 0.5f;
        a.exponent = 0.5f;
    }
    in.axle[1].rideHeight = 0.12f;
    in.damperCap = 10.0f;
    in.up = {0, 1, 0};
    in.forward = {0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        in.groundNormal[i] = {0, 1, 0};
        in.heading[i] = {0, 0, 1};
        in.previous[i] = 0.05f;
        in.probe[i] = -0.05f;
    }
    // Both front wheels thus gain 0.01 m in 1/60 s, or 0.6 m/s, and differ by 0.01 m for the
    // anti-roll bar.
    in.previous[1] = 0.04f;
    in.probe[0] = -0.04f;
    in.dt = 1.0f / 60.0f;
    in.mass = 1000.0f;
    return in;
}

} // namespace

TEST(Suspension, WorkedWheels) {
    SuspensionOutput out;
    SuspensionStep(Level(), out);
    // Wheel 0: u = 0.06 moving at 0.6 m/s, above the 0.5 m/s knee.
    const float soft = std::sqrt(0.6f / 0.5f) * 0.5f;
    EXPECT_NEAR(out.overspeed[0], soft, 1e-4f);
    EXPECT_NEAR(out.antiRoll[0], 100.0f, 1e-2f); // previous compressions 0.05 and 0.04
    EXPECT_NEAR(out.antiRoll[1], -100.0f, 1e-2f);
    // Damper 1643 N, spring 50000 x 0.06 x (1 + 2 x 0.06) = 3360 N and bar 100 N add up to about
    // 5103 N. The wheel is compressing, so 3000 is the damping used, not 4000.
    EXPECT_NEAR(out.force[0], 3000.0f * soft + 50000.0f * 0.06f * 1.12f + 100.0f, 0.05f);
    EXPECT_NEAR(out.force[1], 3000.0f * soft + 50000.0f * 0.05f * 1.1f - 100.0f, 0.05f);
    EXPECT_FLOAT_EQ(out.load[0], out.force[0]);
    // Rear: 0.12 m ride height less 0.05 m from the probe.
    EXPECT_NEAR(out.compression[2], 0.07f, 1e-6f);
    EXPECT_EQ(out.onGround, 4);
    // The front axle has 0.1 less its mean compression of 0.055 left, the rear 0.12 - 0.07 = 0.05.
    EXPECT_NEAR(out.minRideGap, 0.045f, 1e-6f);
    EXPECT_NEAR(out.rideGapRatio, 0.045f / 0.05f, 1e-5f);
    EXPECT_EQ(out.overshoot, 0.0f);
}

TEST(Suspension, SlopeReducesCompressionAndTyreLoad) {
    SuspensionInput in = Level();
    const float t = 20.0f * 0.017453293f;
    in.groundNormal[2] = {0, std::cos(t), -std::sin(t)}; // body level, ground climbing
    SuspensionOutput out;
    SuspensionStep(in, out);
    const float u = 0.12f * std::cos(t) - 0.05f;
    EXPECT_NEAR(out.compression[2], u, 1e-6f);
    // At 20 degrees the factor is 4 x 0.883 - 3 = 0.532; it would reach 0 at 30 degrees.
    const float c2 = std::cos(t) * std::cos(t);
    EXPECT_NEAR(out.load[2], out.force[2] * (4.0f * c2 - 3.0f), 1e-2f);
}

TEST(Suspension, CapBumpStopAndSteepGround) {
    {
        SuspensionInput in = Level();
        in.damperCap = 0.1f; // 981 N: the damper force is dropped, not clamped
        SuspensionOutput out;
        SuspensionStep(in, out);
        // The damper would give 1643 N, above the cap, so spring and bar alone remain: 3460 N.
        EXPECT_NEAR(out.force[0], 50000.0f * 0.06f * 1.12f + 100.0f, 0.05f);
    }
    {
        SuspensionInput in = Level();
        in.probe[3] = 0.15f; // 0.27 m against 0.2 m of travel
        SuspensionOutput out;
        SuspensionStep(in, out);
        EXPECT_FLOAT_EQ(out.compression[3], 0.2f);
        EXPECT_NEAR(out.overshoot, 0.07f, 1e-6f);
    }
    {
        SuspensionInput in = Level();
        in.groundNormal[0] = {0.9817f, 0.19f, 0.0f}; // steeper than 78 degrees
        SuspensionOutput out;
        SuspensionStep(in, out);
        EXPECT_EQ(out.force[0], 0.0f);
        EXPECT_EQ(out.load[0], 0.0f);
        EXPECT_EQ(out.onGround, 3);
    }
}

TEST(Suspension, StaticCompression) {
    // A negative load presses down and is shared by four springs. With progression 2 the result
    // solves u (1 + 2u) = 0.03997, the linear answer, hence the smaller 0.0372.
    const struct {
        float rate, progression, load, expected;
    } cases[] = {
        {500.0f, 2.0f, -14000.0f, 0.03720f},
        {500.0f, 0.0f, -14000.0f, 14000.0f / (4.0f * 500.0f * 175.1268f)}, // linear spring
        {0.0f, 2.0f, -14000.0f, 0.0f},                                     // no spring
        {500.0f, 2.0f, 14000.0f, 0.0f},                                    // lifting load
        {500.0f, 2.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(StaticCompression(c.rate, c.progression, c.load), c.expected, 1e-5f)
            << c.rate << " " << c.progression << " " << c.load;
    }
}

TEST(Suspension, SpeedBandsAndProbeLength) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        // The band goes by the size of the speed, so -20 counts as 20. Infinity and NaN end in the
        // last band, and a count of 0 gives band 0, so the result can be used as an index whenever
        // there is a band.
        float speed;
        int count, band;
    } cases[] = {{0.0f, 5, 0},   {8.9f, 5, 0}, {9.0f, 5, 1}, {-20.0f, 5, 2},
                 {100.0f, 3, 2}, {inf, 3, 2},  {NAN, 3, 2},  {20.0f, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedBand(c.speed, c.count), c.band) << c.speed << " " << c.count;
    }
    // The horizontal speed counts, 5 m/s from 3 and 4, and the fall of 6 is left out. At 60 m/s
    // the sum would be 1.43, so half of the 1.2 limits it.
    EXPECT_NEAR(WheelProbeLength(1.2f, 1.0f / 60.0f, {3, -6, 4}, 0.33f), 5.0f / 60 + 0.33f + 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(WheelProbeLength(1.2f, 1.0f / 60.0f, {60, 0, 0}, 0.33f), 0.6f);
}
