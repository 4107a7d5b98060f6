// The race world the program installs: the race status reads the front
// end's data values through it.
#include "frontend/dal/DALInterface.h"
#include "game/program/RaceHooks.h"
#include "gameplay/GRaceStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// A data layer holding a few values; anything else cannot be read.
struct TableLayer final : DALInterface {
    std::map<int, int> ints;
    std::map<int, float> floats;
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        auto it = ints.find(id);
        if (it == ints.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetFloat(DALDataId id, float* out, int, int, int) override {
        auto it = floats.find(id);
        if (it == floats.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetFloat(DALDataId id, float value, int, int, int) override {
        floats[id] = value;
        return true;
    }
};

TEST(RaceHooks, RaceStatusReadsTheFrontEndsValues) {
    TableLayer layer;
    layer.ints[3036] = 1;
    layer.floats[6000] = -0.25f;
    ProgramRaceWorld world(layer);
    RaceWorldService::Scoped installed(world);
    GRaceStatus::DestroyInstance();
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    EXPECT_TRUE(race->IsOnline());
    race->difficultyBias = 0.5f;
    race->ReadDifficultyBias();
    EXPECT_FLOAT_EQ(race->difficultyBias, -0.25f);

    // A value the layer cannot read is 0, and a float one keeps the bias.
    layer.ints.clear();
    layer.floats.clear();
    EXPECT_FALSE(race->IsOnline());
    race->ReadDifficultyBias();
    EXPECT_FLOAT_EQ(race->difficultyBias, -0.25f);
    // Nor does a stored value that is not a number reach the race.
    layer.floats[6000] = std::nanf("");
    race->ReadDifficultyBias();
    EXPECT_FLOAT_EQ(race->difficultyBias, -0.25f);
    GRaceStatus::DestroyInstance();

    // The race's adjusted bias is written back; one that is not a number is not.
    RaceWorldService::Get().SetDataFloat(6000, 0.125f);
    EXPECT_FLOAT_EQ(layer.floats[6000], 0.125f);
    RaceWorldService::Get().SetDataFloat(6000, INFINITY);
    EXPECT_FLOAT_EQ(layer.floats[6000], 0.125f);
    EXPECT_NE(RaceWorldService::Get().GetLanguageText(0x12345678u), nullptr);
}

TEST(RaceHooks, TheFrontEndReadsTheRaceStatussLapTimes) {
    DALRaceTiming* timingBefore = &DALRaceTimingService::Get();
    RaceWorld* worldBefore = &RaceWorldService::Get();
    InstallRaceHooks();
    EXPECT_NE(dynamic_cast<ProgramRaceWorld*>(&RaceWorldService::Get()), nullptr);
    DALRaceTiming& timing = DALRaceTimingService::Get();
    GRaceStatus::DestroyInstance();
    EXPECT_FLOAT_EQ(timing.GetLapTime(1, 0), 0.0f); // no race status
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    race->lapTimes[0][1] = 61.5f;
    race->lapTimes[2][1] = 59.25f;
    EXPECT_FLOAT_EQ(timing.GetLapTime(1, 0), 61.5f);
    EXPECT_FLOAT_EQ(timing.GetLapTime(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(timing.GetLapTime(1, 2), 59.25f);
    EXPECT_FLOAT_EQ(timing.GetLapTime(-1, 0), 0.0f);
    EXPECT_FLOAT_EQ(timing.GetLapTime(1, 99), 0.0f);
    DALDriftScore drift;
    EXPECT_FALSE(timing.GetDriftScore(1, drift));
    GRaceStatus::DestroyInstance();
    DALRaceTimingService::Install(timingBefore);
    RaceWorldService::Install(worldBefore);
}

} // namespace
