/*
 * Checks the engine step's arithmetic by calling its free functions with plain numbers, without a
 * car, a vault or a simulation. Most tests run a table of rows, whose name is printed when a row
 * fails, or change one input at a time and compare with a value worked out by hand. Where a struct
 * is reused between checks, earlier settings stay in force for the later ones. Gear indices are 0
 * for reverse, 1 for neutral and 2 for first.
 */
#include "vehicle/engine/EngineStep.h"

#include <gtest/gtest.h>

TEST(EngineStep, DrivenWheelSpeeds) {
    // Front wheels first. The axle means are (10 + 12) / 2 = 11 and (30 + 34) / 2 = 32.
    const float spin[4] = {10.0f, 12.0f, 30.0f, 34.0f};
    const float back[4] = {-10.0f, -12.0f, -30.0f, -34.0f};
    // `split` is the front axle's share: 0 is rear drive, 1 front drive. `w0` is the axle's signed
    // speed, and `w` is the same speed cut to 0 when the wheels turn against the gear, so -32 in a
    // forward gear gives w = 0.
    const struct {
        const char* name;
        const float* speeds;
        float split;
        int gear;
        float w, w0;
    } cases[] = {
        {"rear drive reads only the rear", spin, 0.0f, 2, 32.0f, 32.0f},
        {"front drive reads only the front", spin, 1.0f, 2, 11.0f, 11.0f},
        {"all-wheel: larger axle", spin, 0.4f, 3, 32.0f, 32.0f},
        {"rolling back in a forward gear", back, 0.0f, 2, 0.0f, -32.0f},
        {"reverse takes the smallest", back, 0.4f, 0, -32.0f, -32.0f},
        {"reverse rolling forward", spin, 0.0f, 0, 0.0f, 32.0f},
    };
    for (const auto& c : cases) {
        float ws[4];
        for (int i = 0; i < 4; ++i)
            ws[i] = c.speeds[i];
        const DrivenWheels d = DrivenWheelSpeeds(ws, c.split, c.gear);
        EXPECT_FLOAT_EQ(d.w, c.w) << c.name;
        EXPECT_FLOAT_EQ(d.w0, c.w0) << c.name;
    }
    // Both axles turn at 5 but in opposite directions, so the sign of the result shows which one
    // was taken.
    const float tie[4] = {5.0f, 5.0f, -5.0f, -5.0f};
    EXPECT_FLOAT_EQ(DrivenWheelSpeeds(tie, 0.5f, 2).w0, 5.0f); // front on a tie
}

TEST(EngineStep, RatiosAndTransmissionSpeed) {
    EXPECT_FLOAT_EQ(TotalRatio(3.5f, 3.0f, 2), 10.5f);
    // Gear 0 turns the sign of the ratio, although the gear ratio itself is passed as positive.
    EXPECT_FLOAT_EQ(TotalRatio(3.5f, 3.0f, 0), -10.5f);
    // Idle 100, limit 700, ratio 10, wheels at 20 rad/s: 100 + 600 x 200 / 700.
    EXPECT_FLOAT_EQ(TransmissionSpeed(100.0f, 700.0f, 10.0f, 20.0f), 100.0f + 600.0f * 200.0f / 700.0f);
    // The formula would give 100 + 600 x 0.05 / 700 = 100.04, so the exact 100 shows that such a
    // slow wheel counts as stopped.
    EXPECT_FLOAT_EQ(TransmissionSpeed(100.0f, 700.0f, 10.0f, 0.005f), 100.0f); // standing
    EXPECT_FLOAT_EQ(TransmissionSpeed(100.0f, 0.0f, 10.0f, 20.0f), 100.0f);    // no limit: inert
}

// The limit works back from the tyres to the engine: (7672 - 200) / 9 = about 830 N m. The ratio
// is negative here and the result positive, so the sign of the gear does not matter.
TEST(EngineStep, TractionTorqueLimit) {
    // 2 x 4000 N m of traction at factor 1, 200 N m braking, 0.9 x 10.
    EXPECT_FLOAT_EQ(TractionTorqueLimit(8000.0f, 1.0f, 200.0f, 0.9f, -10.0f),
                    (8000.0f * 0.959f - 200.0f) / 9.0f);
    // Without efficiency or without a ratio the divisor would be 0; the limit is then 0 rather
    // than infinite.
    EXPECT_EQ(TractionTorqueLimit(8000.0f, 1.0f, 0.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(TractionTorqueLimit(8000.0f, 1.0f, 0.0f, 0.9f, 0.0f), 0.0f);
}

TEST(EngineStep, DragBog) {
    BogInput in;
    in.drag = true;
    in.clutchEngaged = true;
    in.idleRpm = 1000.0f;
    // An upper gear below idle speed bogs by the gap.
    in.gear = 4;
    in.speedRpm = 700.0f;
    EXPECT_FLOAT_EQ(Bog(in), 300.0f);
    // A poor launch in first: -(1 - ramp) x quality x 150.
    in.gear = 2;
    in.launchLow = 4000.0f;
    in.launchWidth = 1000.0f;
    in.launchQuality = -0.5f;
    in.displayedRpm = 3000.0f;
    EXPECT_FLOAT_EQ(Bog(in), 75.0f);
    in.displayedRpm = 4500.0f;
    EXPECT_FLOAT_EQ(Bog(in), 37.5f);
    // A launch of positive quality does not bog, and outside a drag race even a poor one does not.
    in.launchQuality = 0.5f;
    EXPECT_EQ(Bog(in), 0.0f);
    in.drag = false;
    in.launchQuality = -0.5f;
    EXPECT_EQ(Bog(in), 0.0f);

    // A bog as large as idle speed takes half of the torque, and half of that takes a quarter: 400
    // x (1 - 0.5 x 500 / 1000) = 300. The last flag switches the loss off.
    EXPECT_FLOAT_EQ(BoggedTorque(400.0f, 1000.0f, 1000.0f, false), 200.0f);
    EXPECT_FLOAT_EQ(BoggedTorque(400.0f, 500.0f, 1000.0f, false), 300.0f);
    EXPECT_FLOAT_EQ(BoggedTorque(400.0f, 500.0f, 1000.0f, true), 400.0f);
    EXPECT_FLOAT_EQ(BoggedTorque(400.0f, 500.0f, 0.0f, false), 400.0f); // no idle: no bog
}

TEST(EngineStep, ShiftGrind) {
    GrindInput manual;
    manual.manualClutch = true;
    manual.penalty = 0.2f;
    // The grind is 1 - pedal, and the shift time is the grind plus the penalty: a pedal of 0.3
    // gives 0.7 and 0.7 + 0.2 = 0.9. A grind is held for 4 steps.
    const struct {
        const char* name;
        float pedal;
        bool reverse, kind3;
        bool refused;
        float grind, time;
    } cases[] = {
        {"clutch pressed enough", 0.6f, false, false, false, 0.0f, 0.0f},
        {"half clutch grinds", 0.3f, false, false, false, 0.7f, 0.9f},
        {"under 0.2 refused", 0.1f, false, false, true, 0.9f, 1.1f},
        {"under 0.2 on device kind 3", 0.1f, false, true, false, 0.9f, 1.1f},
        {"reverse never grinds", 0.1f, true, false, false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        GrindInput in = manual;
        in.pedal = c.pedal;
        in.reverseInvolved = c.reverse;
        in.deviceKind3 = c.kind3;
        const GrindResult r = ShiftGrind(in);
        EXPECT_EQ(r.refused, c.refused) << c.name;
        EXPECT_FLOAT_EQ(r.grind, c.grind) << c.name;
        EXPECT_FLOAT_EQ(r.manualShiftTime, c.time) << c.name;
        EXPECT_EQ(r.holdSteps, c.grind > 0.0f ? 4 : 0) << c.name;
    }
    // Automatic clutch: the largest penalty grinds 3 times in 10.
    GrindInput autoClutch;
    // Both conditions have to hold: the penalty equals the largest one and the draw is at most 3
    // out of 10.
    autoClutch.penalty = autoClutch.largestPenalty = 0.5f;
    autoClutch.random10 = 3.0f;
    EXPECT_EQ(ShiftGrind(autoClutch).grind, 1.0f);
    autoClutch.random10 = 3.1f;
    EXPECT_EQ(ShiftGrind(autoClutch).grind, 0.0f);
    // A draw of 0 would grind at the largest penalty, so only the smaller penalty can be what
    // prevents it here.
    autoClutch.random10 = 0.0f;
    autoClutch.penalty = 0.4f;
    EXPECT_EQ(ShiftGrind(autoClutch).grind, 0.0f);
}

TEST(EngineStep, AutoShiftSpacing) {
    AutoShiftTimers t;
    EXPECT_TRUE(t.MayUpshift());
    EXPECT_TRUE(t.MayDownshift()); // the first shift is not delayed
    // From here the wait has to last half a second, 30 steps. One more is allowed because adding
    // 1/60 thirty times may fall just short in floating point.
    t.sinceUp = 0.0f;              // an upshift now
    int steps = 0;
    while (!t.MayDownshift()) {
        t.Advance(1.0f / 60);
        ++steps;
    }
    EXPECT_GE(steps / 60.0f, 0.5f - 1e-4f);
    EXPECT_LE(steps, 31);
    EXPECT_TRUE(t.MayUpshift());
}

TEST(EngineStep, TorqueScaling) {
    TorqueScaling s;
    // Torque goes in as lb ft and comes out as N m: 100 x 1.3558.
    EXPECT_FLOAT_EQ(EngineTorque(100.0f, s), 135.58f);
    s.inductionGain = 0.5f;
    s.nosMultiplier = 1.4f;
    EXPECT_FLOAT_EQ(EngineTorque(100.0f, s), 135.58f * 1.5f * 1.4f);
    // Stays set for the checks below, which is why the factor 1.4 is missing from them.
    s.nosExempt = true;
    EXPECT_FLOAT_EQ(EngineTorque(100.0f, s), 135.58f * 1.5f);
    s.cinematicNeutral = true;
    s.peakLbFt = 300.0f;
    EXPECT_FLOAT_EQ(EngineTorque(100.0f, s), 135.58f * 1.5f * 2.0f);
    s.peakLbFt = 0.0f; // no peak: unscaled, never a division by zero
    EXPECT_FLOAT_EQ(EngineTorque(100.0f, s), 135.58f * 1.5f);
}

TEST(EngineStep, ShiftRequests) {
    const struct {
        const char* name;
        int gear, top;
        bool staging;
        bool allowed;
    } requests[] = {
        {"forward gear", 4, 6, false, true},       {"reverse", 0, 6, false, true},
        {"above top", 7, 6, false, false},         {"negative", -1, 6, false, false},
        {"first while staging", 2, 6, true, true}, {"neutral while staging", 1, 6, true, false},
    };
    for (const auto& r : requests)
        EXPECT_EQ(ShiftRequestAllowed(r.gear, r.top, r.staging), r.allowed) << r.name;

    // A decision of 1 is a pending downshift, 2 a pending upshift and 0 none. A request against
    // the pending direction is refused.
    const struct {
        const char* name;
        int current, gear;
        bool shifting;
        int decision;
        bool allowed;
    } tiptronic[] = {
        {"up", 3, 4, false, 0, true},
        {"same gear", 3, 3, false, 0, false},
        {"to neutral", 3, 1, false, 0, false},
        {"to reverse", 3, 0, false, 0, false},
        {"while shifting", 3, 4, true, 0, false},
        {"up against a down decision", 3, 4, false, 1, false},
        {"down against an up decision", 3, 2, false, 2, false},
        {"down with a down decision", 3, 2, false, 1, true},
    };
    for (const auto& t : tiptronic)
        EXPECT_EQ(TiptronicAllowed(t.current, t.gear, t.shifting, t.decision), t.allowed) << t.name;

    // No shift takes no time. An upshift adds the penalty to its curve, 0.4 + 0.5, while a
    // downshift takes its own 0.3 alone.
    EXPECT_EQ(ShiftDuration(false, true, 0.4f, 0.5f, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(ShiftDuration(true, true, 0.4f, 0.5f, 0.3f), 0.9f);
    EXPECT_FLOAT_EQ(ShiftDuration(true, false, 0.4f, 0.5f, 0.3f), 0.3f);

    // Every entry is different, so the result shows which one was read: 3 to 4 takes up[3] and 3
    // to 2 takes down[3], both indexed by the gear being left.
    float up[10] = {}, down[10] = {};
    for (int g = 0; g < 10; ++g) {
        up[g] = 6000.0f + g;
        down[g] = 3000.0f + g;
    }
    EXPECT_EQ(TransmissionShiftPoint(3, 3, up, down), 0.0f);
    EXPECT_EQ(TransmissionShiftPoint(3, 1, up, down), 0.0f);
    EXPECT_EQ(TransmissionShiftPoint(0, 2, up, down), 0.0f);
    EXPECT_EQ(TransmissionShiftPoint(3, 4, up, down), 6003.0f);
    EXPECT_EQ(TransmissionShiftPoint(3, 2, up, down), 3003.0f);
    EXPECT_EQ(TransmissionShiftPoint(12, 13, up, down), 0.0f); // beyond the ten kept
}
