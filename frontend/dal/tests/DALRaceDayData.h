#pragma once
// A career game for the race days: races of several types on two tracks
// (track A with two layouts, track B with one), one hub holding them, the
// template the five custom hubs are made from, and the tracks' location
// codes; loaded with its race database and the career game for the life of
// a test, with the race-day record's check reading the layer's race lists.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/tests/DALGameplayData.h"
#include "game/events/EventSys.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <memory>
#include <vector>

namespace DALTest {

constexpr uint32_t kTrackA = 0x53000001u; // location code 6000
constexpr uint32_t kTrackB = 0x53000002u; // location code 6022
constexpr uint32_t kLayoutA1 = 0x54000001u;
constexpr uint32_t kLayoutA2 = 0x54000002u;
constexpr uint32_t kLayoutB1 = 0x54000003u;
constexpr uint32_t kCircuitA1 = 0x55000001u;    // type 0 on A1, laps chosen
constexpr uint32_t kCircuitA2 = 0x55000002u;    // type 0 on A2
constexpr uint32_t kCircuitA1b = 0x55000003u;   // type 0 on A1 again
constexpr uint32_t kOneOnOne = 0x55000004u;     // type 8 on A1
constexpr uint32_t kWheelie = 0x55000005u;      // type 19 on A1
constexpr uint32_t kDragA1 = 0x55000006u;       // type 16 on A1, lap rule 3
constexpr uint32_t kSpeedB1 = 0x55000007u;      // type 3 on B1
constexpr uint32_t kExcludedRace = 0x90A4D09Au; // type 0 on A1, never in a race day
constexpr uint32_t kRaceDayHub = 0x72000501u;

inline GameplayData::PackParts RaceDayDataCore() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"),
                   text = Attrib::StringToKey("QZ::Reflection::Text"),
                   b8 = Attrib::StringToKey("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    constexpr uint32_t kRaceRoot = 0xD1E66B67u, kHubRoot = 0xD8DF001Au, kTracksRoot = 0x41B22371u,
                       kTemplateHub = 0xF73E31D7u;
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k :
         {R::kRaceKind, R::kRaceSubType, R::kNumLaps, 0xCC46590Bu, 0xD335030Bu, 0xDB89AB5Cu, 0xF77B36C2u})
        w.Define(C, k, i32, 4);
    w.Define(C, R::kEventID, text, 4);
    w.Define(C, 0x6A9A6F5Bu, b8, 1);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, 0x68E54E10u, key, 4, true);

    w.AddCollection(C, kRaceRoot);
    const struct {
        uint32_t key;
        const char* id;
        int32_t kind, subType;
        uint32_t layout;
        int32_t laps, lapRule;
        bool chooseLaps;
    } races[] = {{kCircuitA1, "rd.a1", 1, 0, kLayoutA1, 3, 0, true},
                 {kCircuitA2, "rd.a2", 1, 0, kLayoutA2, 2, 0, false},
                 {kCircuitA1b, "rd.a1b", 1, 0, kLayoutA1, 2, 0, false},
                 {kOneOnOne, "rd.one", 3, 2, kLayoutA1, 1, 0, false},
                 {kWheelie, "rd.wheelie", 7, 0, kLayoutA1, 1, 0, false},
                 {kDragA1, "rd.drag", 6, 0, kLayoutA1, 1, 3, false},
                 {kSpeedB1, "rd.speed", 2, 0, kLayoutB1, 1, 0, true},
                 {kExcludedRace, "rd.none", 1, 0, kLayoutA1, 1, 0, false}};
    std::vector<uint32_t> hubRaces;
    for (const auto& r : races) {
        w.AddCollection(C, r.key, kRaceRoot);
        w.SetText(C, r.key, R::kEventID, r.id);
        w.Set(C, r.key, R::kRaceKind, r.kind);
        w.Set(C, r.key, R::kRaceSubType, r.subType);
        w.Set(C, r.key, R::kNumLaps, r.laps);
        w.Set(C, r.key, 0xCC46590Bu, r.lapRule);
        w.Set(C, r.key, R::kTrackLayout, r.layout);
        if (r.chooseLaps) w.Set(C, r.key, 0x6A9A6F5Bu, uint8_t(1));
        hubRaces.push_back(r.key);
    }
    w.AddCollection(C, kTracksRoot);
    const uint32_t tracks[2] = {kTrackA, kTrackB};
    w.SetArray(C, kTracksRoot, kChildrenAttribute, 4, 2, tracks);
    const uint32_t layoutsA[2] = {kLayoutA1, kLayoutA2};
    w.AddCollection(C, kTrackA);
    w.SetArray(C, kTrackA, kChildrenAttribute, 4, 2, layoutsA);
    w.Set(C, kTrackA, 0xF77B36C2u, int32_t(6000));
    w.AddCollection(C, kTrackB);
    w.SetArray(C, kTrackB, kChildrenAttribute, 4, 1, &kLayoutB1);
    w.Set(C, kTrackB, 0xF77B36C2u, int32_t(6022));
    int number = 1;
    for (uint32_t layout : {kLayoutA1, kLayoutA2, kLayoutB1}) {
        w.AddCollection(C, layout);
        w.Set(C, layout, 0xDB89AB5Cu, int32_t(number++));
    }
    w.AddCollection(C, kHubRoot);
    w.AddCollection(C, kRaceDayHub, kHubRoot);
    w.Set(C, kRaceDayHub, 0xD335030Bu, int32_t(2));
    w.SetArray(C, kRaceDayHub, 0x68E54E10u, 4, uint32_t(hubRaces.size()), hubRaces.data());
    // The custom hubs' template: a hub of the custom kind.
    w.AddCollection(C, kTemplateHub, kHubRoot);
    w.Set(C, kTemplateHub, 0xD335030Bu, int32_t(8));
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// The race days' career loaded for the life of a test.
class RaceDayData {
public:
    RaceDayData() {
        EventSys::InitQueues();
        mGameplay = std::make_unique<LoadedGameplay>(RaceDayDataCore());
        loaded = mGameplay->loaded;
        game = std::make_unique<GKelmorathGame>();
        InstallRaceDayDataAccess();
    }
    ~RaceDayData() {
        RaceDayDataLayerService::Install(nullptr);
        game.reset();
        mGameplay.reset();
        EventSys::InitQueues();
    }
    GHub& Slot(int slot) { return *game->GetCustomHub(slot); }

    std::unique_ptr<GKelmorathGame> game;
    bool loaded = false; // the data and its race database took

private:
    std::unique_ptr<LoadedGameplay> mGameplay;
};

} // namespace DALTest
