// The race world the program installs: the race status reads the front
// end's data values through it.
#include "core/Hash.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/garage/CustomizeSession.h"
#include "game/program/RaceHooks.h"
#include "game/program/RaceStatistics.h"
#include "game/sim/Player.h"
#include "gameplay/GKelmorathRaceStats.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GStats.h"
#include "render/world/WorldModel.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

    // The first local player's transmission comes from its settings record.
    EXPECT_EQ(world.GetPlayerTransmission(), 0) << "no player";
    {
        PlayerSettings settings{};
        settings.mAids[PlayerSettings::kTransmission] = 2;
        UCOM::Object owner;
        struct Local final : IPlayer {
            Local(UCOM::Object* o, PlayerSettings* s) : IPlayer(o, true), settings(s) {}
            PlayerSettings* GetSettings() const override { return settings; }
            bool IsLocal() const override { return true; }
            PlayerSettings* settings;
        } player(&owner, &settings);
        EXPECT_EQ(world.GetPlayerTransmission(), 2);
    }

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
    RacerVehicles* vehiclesBefore = &RacerVehiclesService::Get();
    InstallRaceHooks();
    EXPECT_NE(dynamic_cast<ProgramRaceWorld*>(&RaceWorldService::Get()), nullptr);
    ASSERT_NE(dynamic_cast<ProgramRacerVehicles*>(&RacerVehiclesService::Get()), nullptr);
    RacerVehicles::DriftReadings readings;
    EXPECT_FALSE(RacerVehiclesService::Get().GetDriftReadings(nullptr, readings)) << "no vehicle";
    RacerVehiclesService::Install(vehiclesBefore);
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
    EXPECT_FALSE(timing.GetDriftScore(1, drift)); // no racer in the slot
    GRaceStatus::DestroyInstance();
    DALRaceTimingService::Install(timingBefore);
    RaceWorldService::Install(worldBefore);
}

// The front end's drift readings come from the racer's score keeper: laps
// are its passes, parts its sections, the record its best combo.
TEST(RaceHooks, TheFrontEndReadsTheRacersDriftScores) {
    DALRaceTiming* timingBefore = &DALRaceTimingService::Get();
    RaceWorld* worldBefore = &RaceWorldService::Get();
    RacerVehicles* vehiclesBefore = &RacerVehiclesService::Get();
    InstallRaceHooks();
    RacerVehiclesService::Install(vehiclesBefore);
    DALRaceTiming& timing = DALRaceTimingService::Get();
    PlayerDriftProgress::ResetTables();
    PlayerDriftProgress::SetMaxScore(0, 3000);
    GRaceStatus::DestroyInstance();
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    ASSERT_NE(race->AddRacer(nullptr), nullptr);
    PlayerDriftProgress& keeper = race->Slot(0).drift;

    DALDriftScore drift;
    ASSERT_TRUE(timing.GetDriftScore(0, drift));
    EXPECT_FALSE(drift.hasCurrentRecord);
    EXPECT_TRUE(drift.idle);
    EXPECT_EQ(drift.runningScore, 1);
    EXPECT_EQ(drift.recordsCount, 0);
    int score = -1;
    EXPECT_FALSE(timing.GetDriftLapScore(0, 0, -1, score)); // nothing filed yet

    // Lap 0: 40 points in section 0 and 25 in section 2; lap 1: 7 in section 0.
    const auto bank = [&](int pass, int section, uint32_t points, float distance) {
        keeper.EnterSection(section, 1.0f);
        keeper.Current().passNumber = pass;
        keeper.Current().sectionId = section;
        keeper.Current().entries.back() = 5 * points;
        keeper.Current().distance = distance;
        keeper.BankCombo();
    };
    bank(0, 0, 40, 31.0f);
    bank(0, 2, 25, 12.0f);
    bank(1, 0, 7, 3.0f);
    keeper.Current().entries.back() = 5 * 3; // open
    keeper.Current().distance = 4.5f;

    ASSERT_TRUE(timing.GetDriftScore(0, drift));
    EXPECT_TRUE(drift.hasCurrentRecord);
    EXPECT_EQ(drift.recordCount, 40);
    EXPECT_FLOAT_EQ(drift.recordDistance, 31.0f);
    EXPECT_FLOAT_EQ(drift.currentLength, 4.5f);
    EXPECT_FLOAT_EQ(drift.total, 75.0f); // 72 banked + 3 open, at M = 3000
    EXPECT_TRUE(drift.hasCurrentSection);
    EXPECT_FLOAT_EQ(drift.sectionValue, 1.0f) << "the HUD's chain score: the section's value";
    EXPECT_EQ(drift.bestLapScore, 65);
    EXPECT_EQ(drift.recordsCount, 3);
    EXPECT_EQ(drift.partCount, PlayerDriftProgress::kSections);
    struct Case {
        int lap, part;
        bool answered;
        int score;
    };
    for (const Case& c : {Case{0, -1, true, 65}, Case{0, 0, true, 40}, Case{0, 2, true, 25},
                          Case{0, 1, false, 0}, Case{1, -1, true, 7}, Case{2, -1, false, 0}}) {
        score = -1;
        EXPECT_EQ(timing.GetDriftLapScore(0, c.lap, c.part, score), c.answered) << c.lap << "/" << c.part;
        if (c.answered) {
            EXPECT_EQ(score, c.score) << c.lap << "/" << c.part;
        }
    }
    EXPECT_FALSE(timing.GetDriftScore(1, drift));
    EXPECT_FALSE(timing.GetDriftScore(-1, drift));
    GRaceStatus::DestroyInstance();
    PlayerDriftProgress::ResetTables();
    DALRaceTimingService::Install(timingBefore);
    RaceWorldService::Install(worldBefore);
}

} // namespace

namespace {

// The next checkpoint's marker is one world model, made on first use, moved
// with every placing and destroyed on release.
TEST(RaceHooks, TheCheckpointMarkerIsOneWorldModel) {
    render::CreateWorldModelPools();
    TableLayer layer;
    ProgramRaceWorld world(layer);
    const int before = render::WorldModelCount();
    world.PlaceCheckpointMarker(Vector3{10.0f, 2.0f, 30.0f}, Vector3{1.0f, 0.0f, 0.0f});
    const render::WorldModel* marker = world.CheckpointMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(render::WorldModelCount(), before + 1);
    // Render axes: the simulation's (x, y, z) is (z, -x, y).
    EXPECT_FLOAT_EQ(marker->matrix.m[3][0], 30.0f);
    EXPECT_FLOAT_EQ(marker->matrix.m[3][1], -10.0f);
    EXPECT_FLOAT_EQ(marker->matrix.m[3][2], 2.0f);
    world.PlaceCheckpointMarker(Vector3{0.0f, 0.0f, 50.0f}, Vector3{0.0f, 0.0f, -1.0f});
    EXPECT_EQ(world.CheckpointMarker(), marker) << "moved, not made again";
    EXPECT_EQ(render::WorldModelCount(), before + 1);
    EXPECT_FLOAT_EQ(marker->matrix.m[3][0], 50.0f);
    // A position that is not a number leaves it where it was.
    world.PlaceCheckpointMarker(Vector3{NAN, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(marker->matrix.m[3][0], 50.0f);
    world.ReleaseCheckpointMarker();
    EXPECT_EQ(world.CheckpointMarker(), nullptr);
    EXPECT_EQ(render::WorldModelCount(), before);
    world.ReleaseCheckpointMarker(); // nothing to release
}

} // namespace

namespace {

// The local statistics go into the profile as one record and come back; a
// record of another version leaves the values alone.
TEST(RaceHooks, TheLocalStatisticsAreAProfileRecord) {
    using namespace QZ::Memcard;
    std::vector<IMemcardSavable*> saved = RegisteredSavables(kFileKindProfile);
    RegisteredSavables(kFileKindProfile).clear();
    InstallRaceStatistics();
    InstallRaceStatistics(); // once only
    ASSERT_EQ(RegisteredSavables(kFileKindProfile).size(), 1u);
    EXPECT_EQ(RegisteredSavables(kFileKindProfile)[0]->ChunkId(), StringHash("GStatsImpl::SavableStats"));

    GStats::SavableStats& store = GStats::LocalStore();
    store.Reset();
    store.values[0] = 3.0f;                       // statistic 179
    store.values[GStats::kLocalCount - 1] = 7.5f; // statistic 222
    MemcardSavableImpl impl(kFileKindProfile);
    std::vector<uint8_t> raw(impl.DataSize() + 15, 0);
    uint8_t* block =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw.data()) + 15) & ~uintptr_t(15));
    const int32_t length = impl.Write(block);
    ASSERT_GT(length, 0);
    store.Reset();
    gMemcardLoadAborted = 0;
    impl.Read(block, uint32_t(length));
    EXPECT_EQ(gMemcardLoadAborted, 0);
    EXPECT_FLOAT_EQ(GStats::GetLocal(179), 3.0f);
    EXPECT_FLOAT_EQ(GStats::GetLocal(222), 7.5f);

    // The version word sits at the start of the record's block value: another
    // version is refused and the values stay.
    uint8_t* version =
        std::search(block, block + impl.DataSize(), reinterpret_cast<const uint8_t*>("\x2C\0\0\0"),
                    reinterpret_cast<const uint8_t*>("\x2C\0\0\0") + 4);
    ASSERT_NE(version, block + impl.DataSize());
    version[0] = 43;
    store.values[0] = 1.0f;
    impl.Read(block, uint32_t(length));
    EXPECT_EQ(gMemcardLoadAborted, 0) << "refused, not damaged";
    EXPECT_FLOAT_EQ(GStats::GetLocal(179), 1.0f);
    store.Reset();
    RegisteredSavables(kFileKindProfile) = saved;
}

} // namespace

namespace {

struct HeardTelemetry final : Garage::GarageServices {
    std::vector<std::string> logged;
    bool UnlockAll() override { return false; }
    void RequestAchievementStats() override {}
    void LogTelemetry(const char* category, const char* event, const char* text) override {
        logged.push_back(std::string(category) + "/" + event + "/" + text);
    }
};

// The race-statistics keeper's totals land in the profile's statistics
// record, its telemetry on the garage's telemetry path; a car the front end
// does not hold has no blueprint.
TEST(RaceHooks, TheStatisticsKeeperReachesTheProfileAndTheTelemetry) {
    CareerStatTotals* totalsBefore = &CareerStatTotalsService::Get();
    RaceStatsServices* servicesBefore = &RaceStatsServicesService::Get();
    InstallRaceStatistics();
    CreateFECareer();
    FEStats* stats = GetFEStats();
    ASSERT_NE(stats, nullptr);
    stats->SetStat(GKelmorathRaceStats::kWins, 4.0f);
    CareerStatTotalsService::Get().AddStat(GKelmorathRaceStats::kWins, 1.0f);
    EXPECT_FLOAT_EQ(stats->GetStat(GKelmorathRaceStats::kWins), 5.0f);
    EXPECT_FLOAT_EQ(CareerStatTotalsService::Get().GetStat(GKelmorathRaceStats::kWins), 5.0f);

    HeardTelemetry heard;
    Garage::GarageServicesService::Scoped garage(heard);
    RaceStatsServicesService::Get().LogTelemetry("CARS", "USE ", "car");
    EXPECT_EQ(heard.logged, std::vector<std::string>{"CARS/USE /car"});
    int slot = -1;
    EXPECT_FALSE(RaceStatsServicesService::Get().GetActiveBlueprint(-5, slot));
    const float values[4] = {1, 2, 3, 4};
    RaceStatsServicesService::Get().SetBlueprintStats(1, -5, 0, true, false, values); // no such car
    stats->SetStat(GKelmorathRaceStats::kWins, 0.0f);
    CareerStatTotalsService::Install(totalsBefore);
    RaceStatsServicesService::Install(servicesBefore);
}

// A custom hub's leaderboard is named by the share id of the user's saved
// race day; a hub the user holds no saved race day for has none.
TEST(RaceHooks, TheUsersCustomHubIsNamedByItsRaceDaysShareId) {
    ProgramRaceStats services;
    char owner[32] = "untouched";
    EXPECT_FALSE(services.GetCustomHubOwner(0x1234u, owner, sizeof owner)) << "no career game";
    DALTest::RaceDayData data;
    ASSERT_TRUE(data.loaded);
    Gameplay::GHubRecord saved;
    saved.SetTrack(DALTest::kTrackA);
    saved.SetDifficulty(2);
    saved.SetRaceName("mine");
    saved.SetGUID("ABCDEF0123");
    saved.SetLoaded(true);
    data.Slot(1).SetHubRecord(saved);
    ASSERT_TRUE(services.GetCustomHubOwner(data.game->GetCustomHubKey(1), owner, sizeof owner));
    EXPECT_STREQ(owner, "ABCDEF0123");
    char small[5];
    ASSERT_TRUE(services.GetCustomHubOwner(data.game->GetCustomHubKey(1), small, sizeof small));
    EXPECT_STREQ(small, "ABCD") << "cut to the room given";
    std::snprintf(owner, sizeof owner, "untouched");
    EXPECT_FALSE(services.GetCustomHubOwner(data.game->GetCustomHubKey(2), owner, sizeof owner))
        << "its race day is not saved";
    EXPECT_FALSE(services.GetCustomHubOwner(DALTest::kRaceDayHub, owner, sizeof owner)) << "not a custom hub";
    EXPECT_FALSE(services.GetCustomHubOwner(0, owner, sizeof owner));
    EXPECT_STREQ(owner, "untouched");
}

} // namespace
