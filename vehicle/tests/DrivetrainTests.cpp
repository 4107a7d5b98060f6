/*
 * Checks the drivetrain's calculations: engine braking, traction control, shifting, launch,
 * displayed rpm, nitrous and the speed limiter. The free functions get their inputs as arguments,
 * while DragHeat and Nitrous keep state between Update calls, so their tests depend on the order
 * of steps. Gears count reverse as 0, neutral as 1 and first as 2.
 */
#include "vehicle/engine/Drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(EngineBraking, TableLookup) {
    // Entries spread evenly from idle at 1000 to the maximum of 9000, so 4000 apart. At 3000 the
    // position is 0.5, giving 0.3; the 7000 red line stops 9000 rpm at position 1.5, giving 0.6. A
    // maximum equal to idle leaves no span and reads the first entry.
    const float table[] = {0.2f, 0.4f, 0.8f};
    const struct {
        const char* name;
        int count;
        float rpm, redLine, maxRpm;
        // Neutral skips the table and returns the last argument, 0.5 here.
        bool neutral;
        float expected;
    } cases[] = {
        {"at idle", 3, 1000, 7000, 9000, false, 0.2f},
        {"between entries", 3, 3000, 7000, 9000, false, 0.3f},
        {"clamped to the red line", 3, 9000, 7000, 9000, false, 0.6f},
        {"red line above maximum", 3, 9000, 9500, 9000, false, 0.8f},
        {"maximum at idle", 3, 5000, 7000, 1000, false, 0.2f},
        {"one entry", 1, 6000, 7000, 9000, false, 0.2f},
        {"empty", 0, 6000, 7000, 9000, false, 0.0f},
        {"neutral", 3, 6000, 7000, 9000, true, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(EngineBrakingFraction(table, c.count, c.rpm, 1000, c.redLine, c.maxRpm, c.neutral, 0.5f),
                    c.expected, 1e-6f)
            << c.name;
    }
    const float odd[] = {-0.5f, 3.0f};
    EXPECT_EQ(EngineBrakingFraction(odd, 2, 1000, 1000, 7000, 7000, false, 0),
              0.0f); // negative brakes nothing
    EXPECT_EQ(EngineBrakingFraction(odd, 2, 7000, 1000, 7000, 7000, false, 0), 1.0f); // capped at 1
    // (1 - throttle)^3: none at full throttle, the full fraction with none.
    EXPECT_EQ(EngineBrakingTorque(0.4f, 300.0f, 1.0f), -0.0f);
    EXPECT_FLOAT_EQ(EngineBrakingTorque(0.4f, 300.0f, 0.0f), -120.0f);
    // 0.5 cubed is 0.125, and 0.4 x 300 x 0.125 = 15.
    EXPECT_FLOAT_EQ(EngineBrakingTorque(0.4f, 300.0f, 0.5f), -15.0f);
}

TEST(TractionControl, FactorByLevel) {
    // Indexed by level. The factor falls from level 1 to 4, but 5 goes back to 2.0 and 6 gives 0,
    // as level 0 does.
    const float expected[] = {0.0f, 2.0f, 1.5f, 1.0f, 0.8f, 2.0f, 0.0f};
    for (int level = 0; level <= 6; ++level) {
        EXPECT_FLOAT_EQ(TractionControlFactor(level, false), expected[level]) << level;
    }
    EXPECT_FLOAT_EQ(TractionControlFactor(0, true), 1000.0f);
}

TEST(Shifting, DecisionPenaltyAndWindow) {
    ShiftDecisionInput in;
    in.gear = 3;
    in.topGear = 6;
    in.up = 6500;
    in.down = 3000;
    // Besides the engine reaching up, the wheel-side rpm must reach 0.9 x 6500 = 5850; at 5800 the
    // gear is held.
    in.upshiftFactor = 0.9f;
    const struct {
        float rpm, speedRpm, brake;
        // decision is 2 for a shift up, 1 for a shift down and 0 to keep the gear.
        int gear, decision;
    } cases[] = {
        {6500, 5850, 0.0f, 3, 2}, {6500, 5800, 0.0f, 3, 0}, // wheels must follow the engine
        {6500, 6500, 0.1f, 3, 0}, {6500, 6500, 0.0f, 6, 0}, // braking; top gear
        {3000, 3000, 0.0f, 3, 1}, {3000, 3000, 0.0f, 2, 0}, // never below first
        {3300, 3300, 1.0f, 3, 1},                           // braking raises the down point
        {6500, 6500, 0.0f, 1, 0}, {6500, 6500, 0.0f, 0, 0},
    };
    for (const auto& c : cases) {
        in.rpm = c.rpm;
        in.speedRpm = c.speedRpm;
        in.brake = c.brake;
        in.gear = c.gear;
        EXPECT_EQ(DecideShift(in), c.decision) << c.rpm << " " << c.speedRpm << " " << c.gear;
    }
    // 1000 rpm below the window x 0.001 = 1.0, capped at 0.5. Above the window the second rate
    // applies: 100 x 0.002 = 0.2 at 6100.
    EXPECT_FLOAT_EQ(ShiftPenalty(4000, 5000, 6000, 0.001f, 0.002f, 0.5f, false), 0.5f);
    EXPECT_FLOAT_EQ(ShiftPenalty(4800, 5000, 6000, 0.001f, 0.002f, 0.5f, false), 0.2f);
    EXPECT_FLOAT_EQ(ShiftPenalty(6100, 5000, 6000, 0.001f, 0.002f, 0.5f, false), 0.2f);
    EXPECT_EQ(ShiftPenalty(5500, 5000, 6000, 0.001f, 0.002f, 0.5f, false), 0.0f);
    EXPECT_EQ(ShiftPenalty(4000, 5000, 6000, 0.001f, 0.002f, 0.5f, true), 0.0f);
    EXPECT_FLOAT_EQ(PerfectShiftHigh(6000, 400, 7000), 6200.0f);
    EXPECT_FLOAT_EQ(PerfectShiftHigh(6900, 400, 7000), 7000.0f);
    // The low edge is the capped high edge minus the width, 7000 - 400, so the window keeps its
    // size. The next case would give 3000 - 4000 and stops at the floor of 900.
    EXPECT_FLOAT_EQ(PerfectShiftLow(6900, 400, 7000, 1000), 6600.0f);
    EXPECT_FLOAT_EQ(PerfectShiftLow(1000, 4000, 7000, 900), 900.0f);
    const float points[kShiftPointGears] = {0, 0, 6000, 6100, 6200, 6300, 6400, 6500, 6600, 6700};
    EXPECT_EQ(ShiftPointOf(points, 9), 6700.0f);
    // Gears outside the table read 0 instead of memory past the array.
    EXPECT_EQ(ShiftPointOf(points, 10), 0.0f);
    EXPECT_EQ(ShiftPointOf(points, -1), 0.0f);
}

TEST(Shifting, RpmAndGearForSpeed) {
    const float ratios[] = {-3.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.0f};
    const float up[kShiftPointGears] = {0, 0, 6000, 6000, 6000, 7000};
    const float idle = 1000, red = 7000, fd = 3.5f, r = 0.3f;
    // rpm = idle + ratio x final x (v / r) x (red - idle) / red, in rad/s.
    const float rpm10 =
        (1000 * kRpmToRadPerSecond + 3.0f * 3.5f * (10.0f / 0.3f) * 6.0f / 7.0f) * kRadPerSecondToRpm;
    EXPECT_NEAR(RpmForSpeed(10, 3.0f, fd, r, idle, red), rpm10, 0.05f);
    EXPECT_NEAR(RpmForSpeed(-10, 3.0f, fd, r, idle, red), rpm10, 0.05f);
    EXPECT_EQ(RpmForSpeed(100, 3.0f, fd, r, idle, red), red);
    EXPECT_EQ(RpmForSpeed(0, 3.0f, fd, r, idle, red), idle);
    // A zero wheel radius returns idle instead of dividing by it.
    EXPECT_EQ(RpmForSpeed(10, 3.0f, fd, 0.0f, idle, red), idle);
    // At speed 20 first gear would turn about 6730 rpm, above its 6000 shift point, while second
    // turns about 4820, so the answer is 3. At 80 even top gear reaches the red line, and the
    // search ends there.
    const struct {
        float speed;
        bool drag;
        int gear;
    } cases[] = {{0, true, 1}, {0, false, 2}, {-1, false, 0}, {20, false, 3}, {30, false, 4}, {80, false, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseGear(c.speed, c.drag, ratios, 6, fd, r, idle, red, up), c.gear)
            << c.speed << " " << c.drag;
    }
    // A count of 2 covers just reverse and neutral, so neutral is the fallback.
    EXPECT_EQ(ChooseGear(20, false, ratios, 2, fd, r, idle, red, up), 1); // no forward gear
}

TEST(Launch, WindowAndQuality) {
    float width = 0.0f;
    // 8000 - 1000 = 7000 x (0.15 + 0.25 x 0.2) = 1400 wide.
    const float low = PerfectLaunchRange(2, 1000, 8000, 4000, 0.2f, width);
    EXPECT_FLOAT_EQ(width, 1400.0f);
    EXPECT_FLOAT_EQ(low, 4000.0f);
    // 7000 + 1400 would pass 7500, so the window slides down to end there and keeps its width.
    EXPECT_FLOAT_EQ(PerfectLaunchRange(2, 1000, 8000, 7000, 0.2f, width), 7500.0f - 1400.0f);
    EXPECT_EQ(PerfectLaunchRange(3, 1000, 8000, 4000, 0.2f, width), 0.0f);
    EXPECT_EQ(width, 0.0f);
    // The window runs from 4000 to 5000 and reads 0 inside. 400 above it gives 0.2 and 2000 above
    // gives 1; 1000 below gives -0.5, and the value stops at -1.
    const struct {
        float rpm, quality;
    } cases[] = {{3000, -0.5f}, {7000, 1.0f}, {4500, 0.0f}, {5000, 0.0f}, {5400, 0.2f}, {0, -1.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(LaunchQuality(c.rpm, 4000, 1000), c.quality) << c.rpm;
    }
}

TEST(DisplayedRpm, FallIsLimitedAndHeatBlowsADragEngine) {
    // In gear: at most 2500 / I rpm per second; free-revving 15000 / I.
    const float inertia = 0.5f, dt = 1.0f / 60.0f;
    // 5000 rpm per second over 1/60 s allows a fall to 5916.7, and the blend with the old 6000
    // shows about 5954. A rise is only blended, not limited, as the 7000 case shows.
    EXPECT_FLOAT_EQ(DisplayedRpm(6000, 1000, inertia, false, dt), 0.55f * (6000 - 5000 * dt) + 0.45f * 6000);
    EXPECT_FLOAT_EQ(DisplayedRpm(6000, 1000, inertia, true, dt), 0.55f * (6000 - 30000 * dt) + 0.45f * 6000);
    EXPECT_FLOAT_EQ(DisplayedRpm(6000, 7000, inertia, false, dt), 0.55f * 7000 + 0.45f * 6000);

    DragHeat heat;
    int steps = 0;
    // The cap of 600 ends the loop if the engine never blows. The step that returns true is not
    // counted, hence steps + 1 below.
    while (!heat.Update(dt, true) && steps < 600) {
        ++steps;
    }
    EXPECT_NEAR((steps + 1) * dt, 1.29f, 0.03f);
    DragHeat cooling;
    cooling.Update(0.2f, true);
    cooling.Update(10.0f, false);
    // Ten seconds of cooling stop at 200, not at 0.
    EXPECT_FLOAT_EQ(cooling.heat, 200.0f);
}

TEST(Nitrous, BurnsABottleThenCools) {
    // Boost 0.5, cooldown 2 s, burn 1 s, two bottles. A step of 0.1 s uses a tenth of the charge,
    // or a fifth at burn rate 2.
    const NitrousParams p{0.5f, 2.0f, 1.0f, 2};
    Nitrous n;
    n.bottles = p.bottles;
    EXPECT_EQ(n.Update(p, 0.1f, true, 1.0f), 1.0f); // starts: the boost comes next step
    EXPECT_EQ(n.bottles, 1);
    EXPECT_FLOAT_EQ(n.Update(p, 0.1f, true, 1.0f), 1.5f);
    EXPECT_NEAR(n.charge, 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(n.Update(p, 0.1f, true, 2.0f), 1.5f); // a faster burn
    EXPECT_NEAR(n.charge, 0.7f, 1e-6f);
    // Ends on the step that empties the charge, since one more would already lower the cooldown
    // from 1.
    for (int i = 0; i < 20 && n.charge > 0.0f; ++i) {
        n.Update(p, 0.1f, true, 1.0f);
    }
    EXPECT_EQ(n.charge, 0.0f);
    EXPECT_FLOAT_EQ(n.cooldown, 1.0f);
    EXPECT_EQ(n.Update(p, 0.5f, true, 1.0f), 1.0f); // cooling: no new bottle yet
    // 0.5 s of a 2 s cooldown takes off a quarter.
    EXPECT_FLOAT_EQ(n.cooldown, 0.75f);
    EXPECT_EQ(n.bottles, 1);
    // Without a burn time there is no nitrous at all.
    Nitrous none;
    none.bottles = 3;
    EXPECT_EQ(none.Update(NitrousParams{0.5f, 2.0f, 0.0f, 3}, 0.1f, true, 1.0f), 1.0f);
    EXPECT_EQ(none.bottles, 3);
    EXPECT_FALSE(HasNitrous(NitrousParams{0.5f, 2.0f, 0.0f, 3}));
}

TEST(SpeedLimiter, RampsTheThrottle) {
    float start = 0.0f, end = 0.0f;
    // Equal limits still give a span of 0.2, so the ramp has a width to divide by.
    SpeedLimiterRange(100.0f, 100.0f, start, end);
    EXPECT_NEAR(start, 44.603f, 1e-4f);
    EXPECT_NEAR(end, 44.803f, 1e-4f);
    SpeedLimiterRange(100.0f, 110.0f, start, end);
    EXPECT_FLOAT_EQ(LimitThrottle(1.0f, 40.0f, start, end, true), 1.0f);
    EXPECT_NEAR(LimitThrottle(1.0f, (start + end) * 0.5f, start, end, true), 0.5f, 1e-5f);
    EXPECT_EQ(LimitThrottle(1.0f, 60.0f, start, end, true), 0.0f);
    EXPECT_EQ(LimitThrottle(1.0f, 60.0f, start, end, false), 1.0f); // reverse and neutral
    EXPECT_EQ(LimitThrottle(1.0f, 60.0f, 0.0f, 0.0f, true), 1.0f);  // no limiter
}

TEST(Shifting, CurvesStretchOverADragPenalty) {
    const ShiftCurvePoint plain = ShiftCurveTimes(0.4f, 0.3f, 0.1f, 0.5f, false);
    EXPECT_FLOAT_EQ(plain.throttleX, 0.3f);
    EXPECT_FLOAT_EQ(plain.slipX, 0.2f);
    // With 0.5 s of penalty the whole 0.9 s shift maps onto the curves.
    const ShiftCurvePoint drag = ShiftCurveTimes(0.4f, 0.3f, 0.9f, 0.5f, true);
    EXPECT_NEAR(drag.throttleX, 0.0f, 1e-6f);
    // 0.8 is 0.3 plus the 0.5 penalty, and 0.4 x 0.9 / 0.8 = 0.45, so slipX is -0.15: it is not
    // clamped at zero.
    EXPECT_NEAR(drag.slipX, 0.3f - 0.4f * 0.9f / 0.8f, 1e-6f);
    // With no penalty the stretched times must match the plain ones.
    const ShiftCurvePoint none = ShiftCurveTimes(0.4f, 0.3f, 0.1f, 0.0f, true);
    EXPECT_FLOAT_EQ(none.throttleX, 0.3f);
}
