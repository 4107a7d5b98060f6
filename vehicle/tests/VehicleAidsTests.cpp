/*
 * Pins down the driving-aid rules: level counts per type, preset keys, the reading of a nine-byte
 * preset row into settings, and the answers given without an engine or chassis. The tests call
 * VehicleAids directly. The one that reads a row passes it a Driver, whose three switches decide
 * whether the first three settings take their row bytes or 0.
 */
#include "vehicle/VehicleAids.h"

#include "vehicle/tests/ChassisRig.h"

#include <gtest/gtest.h>

namespace {

// A driver whose aid switches a test sets.
class Driver : public ChassisRig::Controls {
public:
    using ChassisRig::Controls::Controls;
    int GetTractionControl() const override { return traction; }
    int GetStabilityControl() const override { return stability; }
    int GetAntiLockBrakes() const override { return antiLock; }
    int traction = 0, stability = 0, antiLock = 0;
};

TEST(VehicleAids, LevelCountsAndPresetKeysCoverTheirRangesOnly) {
    const int kLevels[] = {4, 3, 3, 10, 20, 20, 3, 20, 20};
    for (int t = 0; t < VehicleAids::kNumTypes; ++t)
        EXPECT_EQ(VehicleAids::LevelCount(t), kLevels[t]) << t;
    EXPECT_EQ(VehicleAids::LevelCount(9), -1);
    EXPECT_EQ(VehicleAids::LevelCount(-1), -1);

    EXPECT_EQ(VehicleAids::PresetKey(0, 0), 0xE4422FEAu);
    EXPECT_EQ(VehicleAids::PresetKey(1, 2), 0x7FEFC9CFu);
    EXPECT_EQ(VehicleAids::PresetKey(2, 3), 0xC9F3E440u);
    EXPECT_EQ(VehicleAids::PresetKey(2, 1), 0x4BE3D6D8u);
    EXPECT_EQ(VehicleAids::PresetKey(3, 0), 0u);
    EXPECT_EQ(VehicleAids::PresetKey(0, 4), 0u);
    EXPECT_EQ(VehicleAids::PresetKey(-1, 0), 0u);
}

// The row holds 10 to 18, so an expected value names its byte: {8, 17} says that type 8 is filled
// from byte 7. With the three switches at 0 the first three values are 0 although the row has
// bytes for them.
TEST(VehicleAids, APresetRowSetsTheTypesInItsByteOrderAndHonoursTheDriversSwitches) {
    UCOM::Object car;
    Driver driver(&car);
    const uint8_t row[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    VehicleAids::PresetSettings s;

    ASSERT_TRUE(VehicleAids::ReadPreset(row, sizeof row, driver, s));
    const VehicleAids::Setting kOff[] = {{0, 0},  {1, 0},  {2, 0},  {8, 17}, {7, 11},
                                         {3, 13}, {4, 15}, {5, 16}, {6, 14}};
    for (int i = 0; i < VehicleAids::kNumTypes; ++i) {
        EXPECT_EQ(s.settings[i].type, kOff[i].type) << i;
        EXPECT_EQ(s.settings[i].value, kOff[i].value) << i;
    }

    // With the switches on, types 0, 1 and 2 read bytes 0, 8 and 2, hence 10, 18 and 12.
    driver.traction = 1;
    driver.antiLock = 2;
    driver.stability = 1;
    ASSERT_TRUE(VehicleAids::ReadPreset(row, sizeof row, driver, s));
    EXPECT_EQ(s.settings[0].value, 10);
    EXPECT_EQ(s.settings[1].value, 18);
    EXPECT_EQ(s.settings[2].value, 12);

    EXPECT_FALSE(VehicleAids::ReadPreset(row, 8, driver, s)) << "a row under nine bytes";
    EXPECT_FALSE(VehicleAids::ReadPreset(nullptr, 9, driver, s));
}

// Null pointers must be survivable for types in and out of range. GetDefault alone tells the two
// apart here, with -1 for type 9.
TEST(VehicleAids, WithoutEngineOrChassisNothingIsSetAndTheGettersAnswerQuietly) {
    VehicleAids::Set(nullptr, nullptr, 0, 3);
    VehicleAids::Set(nullptr, nullptr, 5, 3);
    VehicleAids::Set(nullptr, nullptr, 12, 3);
    EXPECT_EQ(VehicleAids::Get(nullptr, nullptr, 0), 0);
    EXPECT_EQ(VehicleAids::Get(nullptr, nullptr, 4), 0);
    EXPECT_EQ(VehicleAids::Get(nullptr, nullptr, 9), 0);
    EXPECT_EQ(VehicleAids::GetDefault(nullptr, nullptr, 2), 0);
    EXPECT_EQ(VehicleAids::GetDefault(nullptr, nullptr, 9), -1);
}

} // namespace
