#pragma once
// A small race database for the event and racer data: three races (grip,
// drag, drift) on one named track layout, a hub of each kind the car lists
// ask about, loaded as the gameplay data with its race database; and a live
// race status over a race record the test fills in.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "frontend/dal/tests/DALGameplayData.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DALTest {

constexpr uint32_t kRaceRoot = 0xD1E66B67u;
constexpr uint32_t kGripRace = 0x51000001u;
constexpr uint32_t kDragRace = 0x51000002u;
constexpr uint32_t kDriftRace = 0x51000003u;
constexpr uint32_t kNamedLayout = 0x61000010u;
constexpr uint32_t kHubCareer = 0x71000001u;    // kind 6, not a challenge
constexpr uint32_t kHubChallenge = 0x71000002u; // kind 6, a challenge with a grip preset
constexpr uint32_t kHubLevels = 0x71000003u;    // kind 2, races of every kind
constexpr uint32_t kHubRaceDay = 0x71000004u;   // kind 8: a race day
constexpr const char* kHubPresetName = "DAL.PRESET";

inline GameplayData::PackParts RaceDataCore() {
    const uint32_t C = kGameplayClassKey;
    using R = GRaceParameters;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"),
                   f32 = Attrib::StringToKey("QZ::Reflection::Float"),
                   text = Attrib::StringToKey("QZ::Reflection::Text"),
                   b8 = Attrib::StringToKey("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k :
         {R::kRaceKind, R::kRaceSubType, R::kNumLaps, 0xDB89AB5Cu, 0xCC46590Bu, 0xD335030Bu, 0xE9467937u})
        w.Define(C, k, i32, 4);
    for (uint32_t k : {0x80E84D31u, 0x8AF21A27u, 0x7585F041u})
        w.Define(C, k, f32, 4);
    for (uint32_t k : {R::kEventID, 0xBEAB64C5u, 0xADC9658Fu, 0x6762B873u})
        w.Define(C, k, text, 4);
    w.Define(C, 0x9AEAAF86u, b8, 1); // challenge
    w.Define(C, Attrib::StringToKey("NitrousAllowed"), b8, 1);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, 0x68E54E10u, key, 4, true); // a hub's race list

    w.AddCollection(C, kRaceRoot);
    struct Race {
        uint32_t key;
        const char* id;
        int32_t kind, laps, number;
    } races[] = {{kGripRace, "dal.grip", 3, 3, 7},
                 {kDragRace, "dal.drag", 6, 1, 8},
                 {kDriftRace, "dal.drift", 10, 2, 9}};
    for (const Race& r : races) {
        w.AddCollection(C, r.key, kRaceRoot);
        w.SetText(C, r.key, R::kEventID, r.id);
        w.Set(C, r.key, R::kRaceKind, r.kind);
        w.Set(C, r.key, R::kNumLaps, r.laps);
        w.Set(C, r.key, 0xDB89AB5Cu, r.number);
        w.Set(C, r.key, R::kTrackLayout, kNamedLayout);
        w.Set(C, r.key, 0x8AF21A27u, 500.0f);
    }
    w.Set(C, kGripRace, Attrib::StringToKey("NitrousAllowed"), uint8_t(1));
    w.AddCollection(C, kNamedLayout);
    w.SetLayoutText(C, kNamedLayout, 0, "tracks/sf/b_loop");
    w.Set(C, kNamedLayout, 0x80E84D31u, 1000.0f);
    w.SetText(C, kNamedLayout, 0xBEAB64C5u, "HOLDER");

    const uint32_t everyRace[3] = {kGripRace, kDragRace, kDriftRace};
    w.AddCollection(C, kHubCareer);
    w.Set(C, kHubCareer, 0xD335030Bu, int32_t(6));
    w.AddCollection(C, kHubChallenge);
    w.Set(C, kHubChallenge, 0xD335030Bu, int32_t(6));
    w.Set(C, kHubChallenge, 0x9AEAAF86u, uint8_t(1));
    w.SetText(C, kHubChallenge, 0xADC9658Fu, kHubPresetName);
    w.SetText(C, kHubChallenge, 0x6762B873u, kHubPresetName);
    w.Set(C, kHubChallenge, 0xE9467937u, int32_t(1));
    w.SetArray(C, kHubChallenge, 0x68E54E10u, 4, 1, &kGripRace);
    w.AddCollection(C, kHubLevels);
    w.Set(C, kHubLevels, 0xD335030Bu, int32_t(2));
    w.SetArray(C, kHubLevels, 0x68E54E10u, 4, 3, everyRace);
    w.AddCollection(C, kHubRaceDay);
    w.Set(C, kHubRaceDay, 0xD335030Bu, int32_t(8));
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// The gameplay data loaded with its race database for the life of a test.
class RaceData {
public:
    RaceData() { EXPECT_TRUE(mGameplay.loaded); }
    ~RaceData() { GRaceStatus::DestroyInstance(); }
    GRaceDatabase& Database() { return mGameplay.Database(); }
    GRaceParameters& Race(uint32_t key) { return *Database().FindRace(key); }

private:
    LoadedGameplay mGameplay{RaceDataCore()};
};

// A live race over a record the test fills in.
class LiveRace {
public:
    explicit LiveRace(int raceType) {
        mRace = std::make_unique<GRaceParameters>(0x5AAA0001u, &record);
        record = RaceRecord{};
        record.raceType = int8_t(raceType);
        record.numLaps = 3;
        status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(mRace.get());
    }
    ~LiveRace() { GRaceStatus::DestroyInstance(); }
    // The player's car in slot 0 and `others` racers after it, placed in
    // slot order.
    void AddRacers(HSIMABLE player, int others) {
        status->AddRacer(player);
        for (int i = 0; i < others; ++i)
            status->AddRacer(nullptr);
        for (int i = 0; i <= others; ++i)
            status->Slot(i).place = i + 1;
    }
    GRaceParameters& Race() { return *mRace; }
    RaceRecord record{};
    GRaceStatus* status = nullptr;

private:
    std::unique_ptr<GRaceParameters> mRace;
};

} // namespace DALTest
