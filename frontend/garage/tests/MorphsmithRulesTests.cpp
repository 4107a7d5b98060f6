// The shaping sliders' steps, the zone rows of a slot, the speed read-out and
// the arrows' auto-repeat.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarSlotID.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/MorphsmithRules.h"
#include "tools/mkdata/GarageSample.h"
#include "tools/mkdata/GarageScreensSample.h"

#include <gtest/gtest.h>

namespace {

using namespace Garage;

// Checks the shaping rules as plain values and functions, without a screen or an engine. The first
// two tests feed a slider and an auto-repeat timer explicit times, so the results don't depend on
// a real clock. The last one loads sample records into a vault and reads the slider steps back
// from them.
TEST(MorphsmithRules, FineStepsForQuickRepeatsCoarseOtherwise) {
    const MorphSliderSteps steps{0.01f, 0.1f};
    MorphSlider s(2, 0, 0.5f);
    EXPECT_TRUE(s.Step(1, 1000, steps)); // first: coarse
    EXPECT_NEAR(s.GetValue(), 0.6f, 1e-6);
    // Times are in ticks of 1/4000 s: 0.12 s is 480 ticks, so a gap of 479 is still quick and a
    // gap of exactly 480 is not.
    s.Step(1, 1000 + 479, steps); // within 0.12 s: fine
    EXPECT_NEAR(s.GetValue(), 0.61f, 1e-6);
    s.Step(-1, 1479 + 480, steps); // 0.12 s later: coarse
    EXPECT_NEAR(s.GetValue(), 0.51f, 1e-6);
    // For this slider the fill is the complement of the value: 1 - 0.51 = 0.49.
    EXPECT_NEAR(s.GetFill(), 0.49f, 1e-6);
    MorphSlider top(0, 1, 1.0f);
    EXPECT_FALSE(top.Step(1, 0, steps)); // held within 0..1
    // A start value out of range is clamped by the constructor, so -3 becomes 0.
    MorphSlider bad(0, 0, -3.0f);
    EXPECT_FLOAT_EQ(bad.GetValue(), 0.0f);
}

TEST(MorphsmithRules, ZoneRowsSpeedAndAutoRepeat) {
    struct Case {
        int slot, kit, count;
        uint32_t firstLabel;
    } cases[] = {{kCarSlotBody, 1, 3, 0xF7DDE573},
                 {kCarSlotBody, 3, 0, 0},
                 {kCarSlotWheelRear, 0, 2, 0xD2AA033D},
                 {GetCarSlotIDFromName("TIRE_FRONT"), 0, 2, 0xB10B499C},
                 {kCarSlotHood, 0, 0, 0}};
    for (const Case& c : cases) {
        const MorphZoneRows r = GetMorphZoneRows(c.slot, c.kit);
        EXPECT_EQ(r.mCount, c.count) << c.slot;
        EXPECT_EQ(r.mLabels[0], c.firstLabel) << c.slot;
        // The last row's zone equals its index, for example 2 for three rows. With no rows the
        // index falls back to 0, which avoids reading at -1, and that entry must be 0.
        EXPECT_EQ(r.mZones[c.count > 0 ? c.count - 1 : 0], c.count > 0 ? c.count - 1 : 0);
    }
    uint32_t format = 0;
    EXPECT_FLOAT_EQ(TopSpeedReadout(100.0f, 1, &format), 160.931f);
    EXPECT_EQ(format, 0x30A6B176u);
    EXPECT_FLOAT_EQ(TopSpeedReadout(100.0f, 0, &format), 100.0f);
    EXPECT_EQ(format, 0x199F9378u);

    MorphAutoRepeat r;
    EXPECT_EQ(r.Tick(0.0, true), 0u);
    // Started at 1.0, the repeat is silent at 1.05, gives its message at 1.1 and is silent again
    // at 1.15, so a tick returns the message only when one is due.
    r.Start(0x9120409E, 1.0);
    EXPECT_EQ(r.Tick(1.05, true), 0u);
    EXPECT_EQ(r.Tick(1.1, true), 0x9120409Eu);
    EXPECT_EQ(r.Tick(1.15, true), 0u);
    EXPECT_EQ(r.Tick(1.3, false), 0u); // the object went away: stops
    EXPECT_FALSE(r.IsOn());
}

TEST(MorphsmithRules, StepsFromTheSample) {
    Attrib::VaultWriter w("morphsample");
    SampleData::AddGarageRecords(w);
    // The vault has to stay in scope while the steps are read, since they come from its records.
    Attrib::Test::LoadedVault vault("morphsample", w.Build());
    ASSERT_NE(vault.Get(), nullptr);
    const MorphSliderSteps s = ReadMorphSliderSteps();
    EXPECT_FLOAT_EQ(s.mFine, SampleData::kMorphFineStepHundredths / 100.0f);
    EXPECT_FLOAT_EQ(s.mCoarse, SampleData::kMorphCoarseStepHundredths / 100.0f);
}

} // namespace
