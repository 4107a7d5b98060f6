/*
 * Checks the drift score display, the drag statistics and the drag staging meter against a test
 * car and a racer added for it. Inputs go in through data values, the race status slot and the
 * engine; results are read back from texts, current scripts, sounds and flashers. The fixture
 * replaces the flasher action with one that records styles, and Flashers counts those of a given
 * name.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "core/Hash.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "gameplay/GRacerInfo.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace hudtest;

// The flasher hook captures nothing and writes to the running fixture's list through this pointer.
std::vector<std::string>* gStyles = nullptr;

constexpr int kDrag = 16;

class HudDrift : public HudCarWidgetTest {
protected:
    void SetUp() override {
        HudCarWidgetTest::SetUp();
        gStyles = &styles;
        previous = EFlasherGeneric::GetAction();
        // The style is a hash and is kept as decimal text; Flashers turns the name it is given
        // into the same form.
        EFlasherGeneric::SetAction([](EFlasherGeneric& e) { gStyles->push_back(std::to_string(e.mStyle)); });
        // The racer carries the car's handle, which lets race results be tied to this car.
        status->AddRacer(car.Handle());
        UpdateSimTimeCounters();
    }
    // The former action goes back first, so no flasher can reach the recording hook once the
    // pointer is null.
    void TearDown() override {
        EFlasherGeneric::SetAction(previous);
        gStyles = nullptr;
        HudCarWidgetTest::TearDown();
    }
    int Flashers(const char* style) {
        int n = 0;
        for (const std::string& s : styles)
            n += s == std::to_string(FEHashUpper(style)) ? 1 : 0;
        return n;
    }

    std::vector<std::string> styles;
    EFlasherGeneric::Hook previous = nullptr;
};

// An upper bound belongs to its own zone: 0.4 is still orange and 0.41 yellow, 0.8 still green and
// 0.81 blue.
TEST(DriftMeterZones, ByTheMeterValue) {
    for (const auto& [value, zone] :
         {std::tuple{0.0f, "RED_ZONE"}, std::tuple{0.2f, "RED_ZONE"}, std::tuple{0.4f, "ORANGE_ZONE"},
          std::tuple{0.41f, "YELLOW_ZONE"}, std::tuple{0.8f, "GREEN_ZONE"}, std::tuple{0.81f, "BLUE_ZONE"}})
        EXPECT_STREQ(DriftScores::ZoneOf(value), zone) << value;
}

TEST_F(HudDrift, TheMultiplierFlashesAsItGrowsAndTheMeterTakesItsZone) {
    auto& drift = Widget<DriftScores>(HudSlots::kDriftScores, 0);
    EXPECT_NE(Object("DRIFT_METER")->flags & FEObjFlag_Hidden, 0u) << "hidden at creation";
    drift.Command().mRunningScore = 3;
    // 0.4 is the top of the orange zone, as the zone check above has it.
    values.floats[{2010, -1}] = 0.4f;
    values.floats[{2009, -1}] = 1.0f;
    drift.Update(car.player.get());
    EXPECT_EQ(Text("MULTIPLIER1"), "3");
    EXPECT_TRUE(Current("X_MULTIPLIER_FLASHER", "APPEAR"));
    EXPECT_TRUE(Current("HEADERSECONDARY_DRIFT", "APPEAR"));
    EXPECT_EQ(sounds.played, std::vector<int>{403});
    EXPECT_TRUE(Current("DRIFT_METER_COLOR", "ORANGE_ZONE"));
    // The command's own refresh finds no drift for the racer, so the
    // multiplier it read stays as set.
    drift.NotifyNewBest();
    drift.Update(car.player.get());
    EXPECT_TRUE(Current(Object("HEADERSECONDARY_DRIFT2"), 0x9847B3E3u));
    EXPECT_EQ(sounds.played, (std::vector<int>{403, 405})) << "no second multiplier sound at the same value";
}

TEST_F(HudDrift, DragStatisticsShowOnce) {
    auto& stats = Widget<DragStats>(HudSlots::kDragStats, kDrag);
    EXPECT_TRUE(Current("DRAG_STAT_1", "HIDE"));
    // Only the launch time is known, so bit 0 alone appears in the mask.
    status->Slot(0).launchTime = 0.5f;
    Run(stats, 0.1f);
    EXPECT_EQ(stats.GetShownMask(), 1u);
    EXPECT_TRUE(Current("DRAG_STAT_1", "HIGHLIGHT"));
    const std::string first = Text("DRAG_STAT_VALUE_1");
    EXPECT_FALSE(first.empty());
    // A shown statistic is fixed; the new time must not replace the text kept in first.
    status->Slot(0).launchTime = 0.9f;
    Run(stats, 0.1f);
    EXPECT_EQ(Text("DRAG_STAT_VALUE_1"), first) << "a later change is not written";
    EXPECT_EQ(Text("DRAG_STAT_VALUE_2"), "") << "not known yet";
}

TEST_F(HudDrift, StagingPiecesAndTheOverRevFlasher) {
    car.engine->maxRpm = 8000.0f;
    car.engine->redline = 7000.0f;
    // 41 x 2000 / 8000 = 10.25, rounded up to 11 lit pieces. Piece 12 is then the first unlit one
    // and already lies in the green window.
    car.engine->rpm = 2000.0f;
    auto& staging = Widget<DragStagingMeter>(HudSlots::kDragStagingMeter, kDrag);
    EXPECT_EQ(staging.GetScale(), 8000);
    EXPECT_EQ(staging.GetRedlinePiece(), 36) << "ceil(41 x 7000 / 8000) = ceil(35.875)";
    EXPECT_EQ(staging.GetLimitPiece(), 41);
    Run(staging, 0.1f);
    EXPECT_TRUE(Current("STAGING_REVPIECE_11", "ACTIVE")) << "ceil(10.25) = 11 pieces lit";
    // The grip window of 2500-3500 rpm: floor(12.8) to ceil(17.9).
    EXPECT_TRUE(Current("STAGING_REVPIECE_12", "INACTIVE GREEN"));
    EXPECT_TRUE(Current("STAGING_REVPIECE_18", "INACTIVE GREEN"));
    EXPECT_TRUE(Current("STAGING_REVPIECE_19", "INACTIVE"));
    EXPECT_TRUE(Current("STAGING_REVPIECE_36", "INACTIVE RED"));

    // 7100 is over the redline of 7000. At most 1.6 s pass there, short of the two seconds the
    // flasher needs.
    car.engine->rpm = 7100.0f;
    Run(staging, 0.1f);
    Run(staging, 1.5f);
    EXPECT_EQ(Flashers("OVERHEATING"), 0);
    // Without this drop the next two runs would bring the time on the redline past two seconds,
    // and the second check for zero would fail.
    car.engine->rpm = 6000.0f;
    Run(staging, 0.1f); // below the redline: the count starts again
    car.engine->rpm = 7100.0f;
    Run(staging, 0.1f);
    Run(staging, 1.5f);
    EXPECT_EQ(Flashers("OVERHEATING"), 0);
    // 0.1 + 1.5 + 0.6 = 2.2 s without a break, enough for one flasher.
    Run(staging, 0.6f);
    EXPECT_EQ(Flashers("OVERHEATING"), 1) << "two seconds on the redline";
    // 41 x 7100 / 8000 = 36.4, so piece 36 is among the lit ones and takes the red active script.
    EXPECT_TRUE(Current("STAGING_REVPIECE_36", "ACTIVE RED"));
}

} // namespace
