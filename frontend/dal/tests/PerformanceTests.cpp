// The garage's performance figures: the slider, detuning and wind-tunnel
// arithmetic, and the commands' answers for cars without what they read.
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DALTest;

// The value is split into a quarter and the remainder within it: 0.3 lies in segment 1 with 0.3 -
// 0.25 = 0.05 left. A remainder of 0, as for 0.5, shows as 0.005. Values above 0.99 are held
// there, giving 0.99 - 0.75 = 0.24, while negative values and NaN count as 0.
TEST(Performance, SlidersKeepJustShortOfFull) {
    const struct {
        float value;
        int segment;
        float fraction;
    } cases[] = {{0.5f, 2, 0.005f}, {0.995f, 3, 0.24f}, {0.99f, 3, 0.24f},          {-0.1f, 0, 0.005f},
                 {0.0f, 0, 0.005f}, {0.3f, 1, 0.05f},   {std::nanf(""), 0, 0.005f}, {1e30f, 3, 0.24f}};
    for (const auto& c : cases) {
        const DALSliderPosition p = DALSliderFromValue(c.value);
        EXPECT_EQ(p.segment, c.segment) << c.value;
        // Subtracting the quarter leaves float rounding error, so an exact comparison with 0.24f
        // could fail.
        EXPECT_NEAR(p.fraction, c.fraction, 1e-6f) << c.value;
    }
}

TEST(Performance, DetuningAndWindTunnelBars) {
    const struct {
        float detuning;
        // The sign is flipped and the percentage rounded up: -0.123 gives 12.3, then 13. NaN reads
        // 0, and a result too large for an int stops at 2147483647.
        int percent;
    } detuning[] = {{-0.123f, 13}, {0.0f, 0},          {-0.5f, 50},
                    {0.05f, -5},   {std::nanf(""), 0}, {-1e30f, 2147483647}};
    for (const auto& d : detuning)
        EXPECT_EQ(DALDetuningPercent(d.detuning), d.percent) << d.detuning;

    const struct {
        float downforce;
        // Downforce is held to 0-1, then the first bar is 0.2 + 0.7 * d and the second 0.8 - 0.5 *
        // d. At 0.5 both come to 0.55; 1.2 counts as 1 and gives 0.9 and 0.3.
        float bars[2];
    } tunnel[] = {{0.0f, {0.2f, 0.8f}}, {0.5f, {0.55f, 0.55f}}, {1.2f, {0.9f, 0.3f}}, {-1.0f, {0.2f, 0.8f}}};
    for (const auto& t : tunnel) {
        float bars[3];
        DALWindTunnelBars(t.downforce, 1.0f, bars);
        EXPECT_FLOAT_EQ(bars[0], t.bars[0]) << t.downforce;
        EXPECT_FLOAT_EQ(bars[1], t.bars[1]) << t.downforce;
        // The third bar does not follow downforce: it stays the same in every case, as the second
        // argument is 1.0 throughout.
        EXPECT_FLOAT_EQ(bars[2], 1.055f);
    }
}

class PerformanceCommands : public World {
protected:
    // A customisable car (handle 5) with a customisation record.
    FECustomizationRecord& CustomisableCar() {
        FEPlayerCarDB& db = *GetPlayerCarDB();
        FEPlayerCarEntry& car = db.mEntries[0];
        car.mHandle = 5;
        car.mFlags = kCarFlagCustomizable;
        FECustomizationRecord* record = db.AllocateCustomizationRecord();
        // The car refers to its record by index, so this link is what lets the commands get from
        // handle 5 to the record.
        car.mCustomization = record->mIndex;
        return *record;
    }
};

TEST_F(PerformanceCommands, DetuningOfACarsSlotAndItsReset) {
    FECustomizationRecord& record = CustomisableCar();
    record.mDetuning[1] = -0.123f;
    DALVehicleCommands::GetPerformanceDetuning detuning(5, 1);
    ASSERT_TRUE(detuning.Execute());
    EXPECT_EQ(detuning.mPercent, 13);
    ASSERT_TRUE(DALVehicleCommands::ResetPerformanceDetuning(5, 1).Execute());
    // Read from the record itself, which shows that the reset reaches the stored data and not just
    // the command.
    EXPECT_EQ(record.mDetuning[1], 0.0f);
    // Slots 3 and -1 are out of range on a known car; handle 6 matches no car.
    for (auto [handle, slot] : {std::pair{5, 3}, std::pair{5, -1}, std::pair{6, 0}}) {
        EXPECT_FALSE(DALVehicleCommands::GetPerformanceDetuning(handle, slot).Execute())
            << handle << "/" << slot;
        EXPECT_FALSE(DALVehicleCommands::ResetPerformanceDetuning(handle, slot).Execute());
    }
}

TEST_F(PerformanceCommands, FiguresOfCarsThatCannotBeMeasured) {
    // No car, no customisation record, no pvehicle record: nothing measured.
    DALVehicleCommands::GetSliderStats none(99, 2);
    // The constructor has already replaced the requested mode 2 with 4, before Execute runs.
    EXPECT_EQ(none.mMode, 4);
    EXPECT_FALSE(none.Execute());
    // Labels and positions are filled in even though Execute failed, so a caller still has sliders
    // to show, at the 0.005 minimum.
    EXPECT_EQ(none.mSliders[1].label, 0xBDD79F54u) << "the default mode's handling slider";
    EXPECT_EQ(none.mSliders[0].position.fraction, 0.005f);
    DALVehicleCommands::GetSliderStats unrecorded(&GetPlayerCarDB()->mEntries[3], 0);
    EXPECT_EQ(unrecorded.mMode, 4);
    EXPECT_EQ(unrecorded.Ride(), nullptr);
    EXPECT_FALSE(DALVehicleCommands::GetCarStats(99).Execute());
    EXPECT_FALSE(DALVehicleCommands::GetWindTunnelCarStats(nullptr, 0).Execute());
    EXPECT_FALSE(DALVehicleCommands::GetVehiclePerformance(nullptr, 0, 1).Execute());
}

TEST_F(PerformanceCommands, NitrousOfACarInTheRace) {
    TestCar car;
    DALVehicleCommands::GetIngameNos none(car.vehicle.get());
    EXPECT_FALSE(none.Execute()) << "an engine without nitrous";
    car.engine->nitrous = true;
    DALVehicleCommands::GetIngameNos nos(car.vehicle.get());
    ASSERT_TRUE(nos.Execute());
    // Success means the engine has nitrous fitted, not that any is left: here the count is 0 and
    // Execute still returns true.
    EXPECT_EQ(nos.mCount, 0);
    EXPECT_TRUE(nos.mEmpty) << "no bottles and not in use";
    EXPECT_FALSE(DALVehicleCommands::GetIngameNos(nullptr).Execute());
}

} // namespace
