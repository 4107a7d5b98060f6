#pragma once
// A small career for the career and hub data: races of three disciplines;
// hubs under the hub root in tiers under the tier root (the first challenge
// hub, career hubs, a level hub, a hub outside the progression, the two
// showdown hubs, a king hub of eight races and many hubs of the new-career
// tier); the custom hubs' template; loaded with its race database, the
// career game and the career progress for the life of a test.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "frontend/dal/tests/DALGameplayData.h"
#include "game/events/EventSys.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DALTest {

constexpr uint32_t kCareerGrip = 0x52000001u;
constexpr uint32_t kCareerDrift = 0x52000002u;
constexpr uint32_t kCareerDrag = 0x52000003u;
constexpr uint32_t kHubRoot = 0xD8DF001Au;
constexpr uint32_t kTierRoot = 0x3379CF7Fu;
constexpr uint32_t kStartTier = 0x446F3129u;    // starts unlocked
constexpr uint32_t kSecondTier = 0xDE21C019u;   // locked
constexpr uint32_t kShowdownTier = 0xF76227D9u; // the two showdown hubs
constexpr uint32_t kNewCareerTier = 0x7ACAB1AFu;
constexpr uint32_t kFirstChallenge = 0x055DB9CAu; // kind 6, org 0, lead of the start tier
constexpr uint32_t kCareerHubA = 0x72000011u;     // kind 6, org 1, difficulty 3
constexpr uint32_t kCareerHubB = 0x72000012u;     // kind 6, org 2, flag 0x69DB2C6D
constexpr uint32_t kLevelHub = 0x72000013u;       // kind 2, difficulty 7
constexpr uint32_t kHiddenHub = 0x72000014u;      // kind 6, outside the progression
constexpr uint32_t kShowdown1 = 0xD8243C7Cu;
constexpr uint32_t kShowdown2 = 0xB417E552u;
constexpr uint32_t kKingHub = 0x258D62FCu; // eight races
constexpr uint32_t kFirstNewCareerHub = 0x72000100u;
constexpr int kNewCareerHubs = 80; // kind 6, one organisation each of 0-6
constexpr uint32_t kOrganisationBase = 0x76000000u;

inline GameplayData::PackParts CareerDataCore() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"),
                   text = Attrib::StringToKey("QZ::Reflection::Text"),
                   b8 = Attrib::StringToKey("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {R::kRaceKind, R::kNumLaps, 0xCC46590Bu, 0xD335030Bu, 0x8A2D102Cu, 0x5187BF01u,
                       0x88A7E3BEu, 0x6C6B7DB8u, 0x439456C3u, 0x2DF84207u, 0x964EAFBEu, 0x810D614Bu,
                       0xEEDBA1DBu, 0xE9467937u, 0xB6D66D6Au, 0x0F539E91u, 0xA0F0A5BCu, 0xDB89AB5Cu})
        w.Define(C, k, i32, 4);
    for (uint32_t k : {R::kEventID, 0xEBDFE511u, 0xBEAB64C5u, 0x6762B873u})
        w.Define(C, k, text, 4);
    for (uint32_t k :
         {0x97D64B08u, 0x9AEAAF86u, 0x69DB2C6Du, 0x73A5392Au, 0xCFBB1A59u, 0xA38CE91Eu, 0xEA855EAFu})
        w.Define(C, k, b8, 1);
    for (uint32_t k : {0x68E54E10u, 0xB4BA7399u, 0x0260968Fu})
        w.Define(C, k, key, 4, true);
    for (uint32_t k : {0xD5F6FDCCu, 0xB9CB167Eu, 0xA71FBA02u, 0xDA8CDAFBu})
        w.Define(C, k, key, 4);

    w.AddCollection(C, 0xD1E66B67u);
    const struct {
        uint32_t key;
        const char* eventID;
        int32_t kind;
    } races[] = {{kCareerGrip, "c.grip", 3}, {kCareerDrift, "c.drift", 8}, {kCareerDrag, "c.drag", 6}};
    for (const auto& r : races) {
        w.AddCollection(C, r.key, 0xD1E66B67u);
        w.SetText(C, r.key, R::kEventID, r.eventID);
        w.Set(C, r.key, R::kRaceKind, r.kind);
        w.Set(C, r.key, R::kNumLaps, int32_t(2));
    }
    for (int org = 0; org < 7; ++org) {
        w.AddCollection(C, kOrganisationBase + uint32_t(org));
        w.Set(C, kOrganisationBase + uint32_t(org), 0x439456C3u, int32_t(org));
    }
    w.AddCollection(C, kHubRoot);
    w.AddCollection(C, kTierRoot);
    auto hub = [&](uint32_t k, int32_t kind, int org, std::vector<uint32_t> list) {
        w.AddCollection(C, k, kHubRoot);
        w.Set(C, k, 0xD335030Bu, kind);
        w.Set(C, k, 0xB9CB167Eu, kOrganisationBase + uint32_t(org));
        w.Set(C, k, 0x8A2D102Cu, int32_t(100));
        w.Set(C, k, 0x5187BF01u, int32_t(200));
        w.Set(C, k, 0x2DF84207u, int32_t(5000));
        w.Set(C, k, 0x964EAFBEu, int32_t(2500));
        if (!list.empty()) w.SetArray(C, k, 0x68E54E10u, 4, uint32_t(list.size()), list.data());
    };
    hub(kFirstChallenge, 6, 0, {kCareerGrip});
    hub(kCareerHubA, 6, 1, {kCareerGrip, kCareerDrift});
    w.Set(C, kCareerHubA, 0x88A7E3BEu, int32_t(3));
    w.Set(C, kCareerHubA, 0x810D614Bu, int32_t(2));
    w.Set(C, kCareerHubA, 0xEEDBA1DBu, int32_t(30));
    hub(kCareerHubB, 6, 2, {kCareerDrag});
    w.Set(C, kCareerHubB, 0x69DB2C6Du, uint8_t(1));
    hub(kLevelHub, 2, 3, {kCareerGrip, kCareerDrift, kCareerDrag});
    w.Set(C, kLevelHub, 0x88A7E3BEu, int32_t(7));
    w.Set(C, kLevelHub, 0xDB89AB5Cu, int32_t(12)); // hub number
    hub(kHiddenHub, 6, 4, {kCareerGrip});
    w.Set(C, kHiddenHub, 0xCFBB1A59u, uint8_t(1));
    hub(kShowdown1, 6, 5, {kCareerGrip});
    hub(kShowdown2, 6, 6, {kCareerDrift});
    std::vector<uint32_t> eight(8, kCareerGrip);
    hub(kKingHub, 6, 6, eight);
    std::vector<uint32_t> newCareer;
    for (int i = 0; i < kNewCareerHubs; ++i) {
        hub(kFirstNewCareerHub + uint32_t(i), 6, i % 7, {kCareerGrip});
        newCareer.push_back(kFirstNewCareerHub + uint32_t(i));
    }
    auto tier = [&](uint32_t k, std::vector<uint32_t> hubs, bool unlocked) {
        w.AddCollection(C, k, kTierRoot);
        w.SetArray(C, k, 0x0260968Fu, 4, uint32_t(hubs.size()), hubs.data());
        w.Set(C, k, 0xB6D66D6Au, int32_t(2));
        w.Set(C, k, 0x0F539E91u, int32_t(1));
        w.Set(C, k, 0xA0F0A5BCu, int32_t(3));
        if (unlocked) w.Set(C, k, 0xEA855EAFu, uint8_t(1));
    };
    tier(kStartTier, {kFirstChallenge, kCareerHubA, kLevelHub, kHiddenHub}, true);
    tier(kSecondTier, {kCareerHubB}, false);
    tier(kShowdownTier, {kShowdown1, kShowdown2, kKingHub}, false);
    tier(kNewCareerTier, newCareer, false);
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// The career loaded for the life of a test: the gameplay data, the race
// database, the career game and its progress.
class CareerData {
public:
    CareerData() {
        EventSys::InitQueues();
        mGameplay = std::make_unique<LoadedGameplay>(CareerDataCore());
        EXPECT_TRUE(mGameplay->loaded);
        game = std::make_unique<GKelmorathGame>();
        career = std::make_unique<GCareer>(game->HubList(), game->TierList());
    }
    ~CareerData() {
        career.reset();
        game.reset();
        mGameplay.reset();
        EventSys::InitQueues();
    }
    GHub& Hub(uint32_t key) { return *game->FindHub(key); }
    // Sets flags of a hub's career entry (0x2 unlocked, 0x4 won, 0x8
    // dominated).
    void MarkHub(uint32_t key, uint32_t flags) { career->FindHubEntry(key)->flags |= flags; }
    void Enter(uint32_t key) { game->SetCurrentHub(game->FindHub(key)); }
    // The hub's runtime flags (0x40 a challenge completed).
    void SetRuntimeFlags(uint32_t key, uint32_t flags) {
        CareerHubState state{};
        state.hubKey = key;
        state.runtimeFlags = flags;
        Hub(key).LoadFromCareerEntry(state);
    }

    std::unique_ptr<GKelmorathGame> game;
    std::unique_ptr<GCareer> career;

private:
    std::unique_ptr<LoadedGameplay> mGameplay;
};

} // namespace DALTest
