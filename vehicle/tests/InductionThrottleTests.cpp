#include "vehicle/engine/ForcedInduction.h"
#include "vehicle/engine/Throttle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kDt = 1.0f / 60.0f;

ForcedInductionParams Unit(int type) {
    ForcedInductionParams p;
    p.type = type;
    p.maxBoost = 20.0f;
    p.spoolTime = 2.0f;
    p.blowOffValve = 1;
    p.lowRpmFraction = 0.5f;
    p.throttleLow = 0.1f;
    p.throttleHigh = 0.9f;
    return p;
}

const InductionEngine kEngine{8000.0f, 1000.0f, 0.1f, 0.3f};

} // namespace

TEST(ForcedInduction, TurboSpoolsToFullBoostThenSlowly) {
    ForcedInduction fi;
    const ForcedInductionParams p = Unit(1);
    int steps = 0;
    while (fi.GetSpool() < 0.91f && steps < 1000) {
        fi.Update(p, kEngine, 6000.0f, 1.0f, kDt);
        ++steps;
    }
    EXPECT_NEAR(steps * kDt, 1.83f, 0.01f);
    const float before = fi.GetSpool();
    fi.Update(p, kEngine, 6000.0f, 1.0f, kDt);
    EXPECT_TRUE(fi.IsAtFullBoost());
    EXPECT_NEAR(fi.GetSpool() - before, 0.15f * kDt / 2.0f, 1e-6f);
    // Gain: throttle factor x rpm-weighted gain x spool.
    const float t = (8000.0f - 6000.0f) / (8000.0f - 4000.0f);
    EXPECT_NEAR(fi.GetInductionGain(), ((1 - t) * 0.3f + t * 0.1f) * fi.GetSpool(), 1e-6f);
}

TEST(ForcedInduction, BlowOffLastsAndRests) {
    ForcedInduction fi;
    const ForcedInductionParams p = Unit(3); // centrifugal: no spool condition
    for (int i = 0; i < 60; ++i) {
        fi.Update(p, kEngine, 7000.0f, 1.0f, kDt);
    }
    EXPECT_GT(fi.GetInductionGain(), 0.0f);
    // Lifted below 0.4: blows off for 0.6 s, rests 0.6 s, then again.
    std::string trace;
    for (int i = 0; i < 150; ++i) {
        fi.Update(p, kEngine, 7000.0f, 0.3f, kDt);
        trace += fi.IsBlowingOff() ? 'B' : '.';
        if (fi.IsBlowingOff()) {
            EXPECT_EQ(fi.GetInductionGain(), 0.0f);
        }
    }
    const size_t first = trace.find('B');
    const size_t end = trace.find('.', first);
    const size_t second = trace.find('B', end);
    EXPECT_EQ(first, 0u);
    EXPECT_NEAR((end - first) * kDt, 0.6f, 2 * kDt);
    EXPECT_NEAR((second - end) * kDt, 0.6f, 2 * kDt);
}

// A spooled turbo whose throttle is lifted the way the engine lifts it (the
// throttle halving each step) still blows off: a part-lifted throttle runs
// the spool down at its own rate instead of emptying it at once.
TEST(ForcedInduction, ATurboBlowsOffWhenTheThrottleFallsAway) {
    ForcedInduction fi;
    const ForcedInductionParams p = Unit(1);
    for (int i = 0; i < 120; ++i)
        fi.Update(p, kEngine, 6000.0f, 1.0f, kDt);
    ASSERT_GT(fi.GetSpool(), 0.91f);

    const float spooled = fi.GetSpool();
    fi.Update(p, kEngine, 6000.0f, 0.5f, kDt); // above 0.4: no blow-off yet
    EXPECT_FALSE(fi.IsBlowingOff());
    EXPECT_NEAR(fi.GetSpool(), spooled - kDt / 2.0f, 1e-6f);

    float throttle = 0.5f;
    int blowing = 0;
    for (int i = 0; i < 60; ++i) {
        throttle *= 0.5f;
        fi.Update(p, kEngine, 6000.0f, throttle, kDt);
        if (fi.IsBlowingOff()) {
            ++blowing;
            EXPECT_EQ(fi.GetInductionGain(), 0.0f);
        }
    }
    EXPECT_NEAR(blowing * kDt, 0.6f, 2 * kDt);
    // The spool has run down below 0.6 meanwhile: no second blow-off.
    EXPECT_LT(fi.GetSpool(), 0.6f);
    EXPECT_FALSE(fi.IsBlowingOff());
}

TEST(ForcedInduction, BlowersAndNone) {
    const struct {
        int type;
        float rpm, gain;
    } cases[] = {
        {2, 0.93f * 8000.0f, 0.3f * (1 - (8000 - 7440) / 4000.0f) + 0.1f * (560 / 4000.0f)},
        {2, 8000.0f, 0.3f * 0.75f}, // a roots blower keeps 75 % at the red line
        {4, 8000.0f, 0.3f},
        {0, 8000.0f, 0.0f},
    };
    for (const auto& c : cases) {
        ForcedInduction fi;
        fi.Update(Unit(c.type), kEngine, c.rpm, 1.0f, kDt);
        EXPECT_NEAR(fi.GetInductionGain(), c.gain, 1e-5f) << c.type << " " << c.rpm;
        EXPECT_NEAR(fi.GetBoostGauge(), c.type == 0 ? 0.0f : 0.5f, 1e-5f); // 30 units per second at most
    }
    ForcedInductionParams zero; // zero tuning stays inert
    zero.type = 1;
    ForcedInduction fi;
    fi.Update(zero, InductionEngine{}, 0.0f, 1.0f, kDt);
    EXPECT_TRUE(std::isfinite(fi.GetInductionGain()));
    EXPECT_EQ(InductionTypeName(2), std::string("Roots Blower"));
    EXPECT_EQ(InductionTypeName(9), std::string("Unknown"));
}

namespace {

using namespace Physics::Core;

const float kValues[] = {0.0f, 0.2f, 0.6f, 1.0f};
const ThrottleTable kTable{4, 0.0f, 1.0f, kValues};

ThrottleInput Cruise(float gas, float speed) {
    ThrottleInput in;
    in.gas = gas;
    in.speed = speed;
    in.gear = 4;
    in.traction = 1.0f;
    in.sinceDownshift = 5.0f;
    return in;
}

} // namespace

TEST(Throttle, TablesBlipAndModels) {
    const struct { float x, y; } cases[] = {{0.5f, 0.6f}, {0.3f, 0.28f}, {1.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(kTable.Lookup(c.x), c.y, 1e-6f) << c.x;
    }
    EXPECT_EQ(ThrottleTable{}.Lookup(0.5f), 0.0f);

    ThrottleInput in = Cruise(0.2f, 5.0f);
    in.sinceDownshift = 0.1f;
    EXPECT_FLOAT_EQ(DownshiftBlip(in, 0.2f), 0.6f);
    in.gear = 2;
    EXPECT_FLOAT_EQ(DownshiftBlip(in, 0.2f), 0.2f); // not into first

    const ThrottleTables tables{kTable, kTable, ThrottleTable{}};
    EXPECT_NE(dynamic_cast<ThrottleDrag*>(CreateThrottle(1, tables).get()), nullptr);
    EXPECT_NE(dynamic_cast<ThrottleDrift*>(CreateThrottle(2, tables).get()), nullptr);
    EXPECT_NE(dynamic_cast<ThrottleRacing*>(CreateThrottle(3, tables).get()), nullptr);
    EXPECT_EQ(CreateThrottle(-1, tables), nullptr);
    auto racing = CreateThrottle(0, tables);
    ThrottleInput first = Cruise(0.3f, 5.0f);
    first.gear = 2;
    EXPECT_NEAR(racing->Shape(first, kDt, true), 0.28f, 1e-6f);
}

TEST(Throttle, RacingHoldsTheSpeedAtPartThrottle) {
    auto racing = CreateThrottle(0, ThrottleTables{});
    EXPECT_FLOAT_EQ(racing->Shape(Cruise(0.35f, 20.0f), kDt, true), 0.0f); // latched at 20 m/s
    EXPECT_FLOAT_EQ(racing->Shape(Cruise(0.35f, 19.0f), kDt, true), 1.0f); // fallen behind: full
    EXPECT_FLOAT_EQ(racing->Shape(Cruise(0.35f, 21.0f), kDt, true), 0.0f); // ahead: none
    EXPECT_FLOAT_EQ(racing->Shape(Cruise(0.6f, 21.0f), kDt, true), 0.6f);  // outside the band: the gas
    // Slow cars get the gas itself.
    auto slow = CreateThrottle(0, ThrottleTables{});
    EXPECT_FLOAT_EQ(slow->Shape(Cruise(0.35f, 10.0f), kDt, true), 0.35f);
}
