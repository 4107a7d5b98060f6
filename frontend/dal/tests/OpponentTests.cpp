// The opponent layer over the event's results and the pre-race matchup over
// the race's racers.
#include "frontend/dal/DALOpponent.h"
#include "frontend/dal/tests/DALGameplayData.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace DALTest;

constexpr uint32_t kPurseRace = 0x56000001u; // purse 999
constexpr uint32_t kScheme1Hub = 0x73000001u;
constexpr uint32_t kScheme2Hub = 0x73000002u;
constexpr uint32_t kScheme3Hub = 0x73000003u;
constexpr uint32_t kChallengeHub = 0x73000004u;

// Builds the gameplay data for these tests in memory: the class and its attributes first, then the
// collections under their parents, then the values. The result is one purse race and four hubs.
GameplayData::PackParts OpponentCore() {
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"),
                   f32 = Attrib::StringToKey("QZ::Reflection::Float"),
                   text = Attrib::StringToKey("QZ::Reflection::Text"),
                   b8 = Attrib::StringToKey("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {GRaceParameters::kRaceKind, 0xD335030Bu, DALOpponent::kPrizeScheme})
        w.Define(C, k, i32, 4);
    w.Define(C, 0xD8BAA07Bu, f32, 4);
    w.Define(C, GRaceParameters::kEventID, text, 4);
    w.Define(C, 0x9AEAAF86u, b8, 1);
    w.Define(C, GEvent::kRaceList, key, 4, true);
    w.AddCollection(C, 0xD1E66B67u);
    w.AddCollection(C, kPurseRace, 0xD1E66B67u);
    w.SetText(C, kPurseRace, GRaceParameters::kEventID, "op.purse");
    w.Set(C, kPurseRace, GRaceParameters::kRaceKind, int32_t(1));
    // 999 does not divide evenly into the shares, so the prize test can tell dropped fractions
    // from rounded ones.
    w.Set(C, kPurseRace, 0xD8BAA07Bu, 999.0f);
    w.AddCollection(C, GEvent::kEventCollection);
    w.AddCollection(C, 0xD8DF001Au);
    for (auto [hub, scheme] :
         {std::pair{kScheme1Hub, 1}, {kScheme2Hub, 2}, {kScheme3Hub, 3}, {kChallengeHub, 1}}) {
        w.AddCollection(C, hub, 0xD8DF001Au);
        w.Set(C, hub, 0xD335030Bu, int32_t(6));
        w.Set(C, hub, DALOpponent::kPrizeScheme, int32_t(scheme));
    }
    // The challenge hub has the same prize scheme as the first hub; this flag is what sets it
    // apart.
    w.Set(C, kChallengeHub, 0x9AEAAF86u, uint8_t(1));
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// Loads the gameplay data and sets up an event on the purse race. Tests add entrants, write their
// results straight into the event and read them back through the layer by opponent key.
class Opponents : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // The data comes before the game and the event, because SetupEvent below is given a
        // collection of this pack.
        mGameplay = std::make_unique<LoadedGameplay>(OpponentCore());
        ASSERT_TRUE(mGameplay->loaded);
        game = std::make_unique<GKelmorathGame>();
        CreateOpponentManager();
        event = GEvent::Create();
        event->SetupEvent(kPurseRace, true);
    }
    // Takes things down in the reverse direction: the event, opponents, race status and game go
    // before the gameplay data they were set up on.
    void TearDown() override {
        GEvent::Destroy();
        DestroyOpponentManager();
        GRaceStatus::DestroyInstance();
        game.reset();
        mGameplay.reset();
        World::TearDown();
    }
    // Creates an opponent under the given key and enters it into the event. The tests then pass
    // that key as the first argument of their reads.
    GOpponent* Entrant(uint32_t key, bool ai = false) {
        GOpponentManager* m = GOpponentManager::Get();
        GOpponent* o = ai ? m->CreateLocalAIOpponent(0, key, 0) : m->CreateOpponent("Player", key);
        event->AddEntrant(o);
        return o;
    }
    // The opponent must already be an entrant of the event, since the pointer is used without a
    // check.
    GHeatResult& Result(GOpponent* o, int heat) { return *event->GetRacerHeatResult(o, heat); }
    void EnterHub(uint32_t key) { game->SetCurrentHub(game->FindHub(key)); }

    std::unique_ptr<GKelmorathGame> game;
    GEvent* event = nullptr;
    KeyTexts texts;
    DALTextsService::Scoped textsInstalled{texts};

private:
    std::unique_ptr<LoadedGameplay> mGameplay;
};

// The first scheme's prizes match 60, 30 and 10 percent of 999, which are 599.4, 299.7 and 99.9,
// with the fraction dropped: 599, 299 and 99. The second pays 499 for first place, half of 999 cut
// down from 499.5. A fourth place is answered with 0, while scheme 3 and the missing hub are not
// answered at all.
TEST_F(Opponents, PrizeSharesInWholeNumbers) {
    GOpponent* o = Entrant(11);
    struct Case {
        uint32_t hub;
        int place, prize;
        bool answered;
    } cases[] = {{kScheme1Hub, 1, 599, true}, {kScheme1Hub, 2, 299, true},
                 {kScheme1Hub, 3, 99, true},  {kScheme1Hub, 4, 0, true},
                 {kScheme2Hub, 1, 499, true}, {kScheme2Hub, 3, 199, true},
                 {kScheme3Hub, 1, 0, false},  {0, 1, 0, false}};
    for (const Case& c : cases) {
        EnterHub(c.hub);
        Result(o, GEvent::kOverall).place = c.place;
        // Starting at -1 shows that 0 is written even in the rows where the read answers false.
        int prize = -1;
        EXPECT_EQ(Dal().GetInt(18007, &prize, 11, -1, -1), c.answered) << c.hub << " place " << c.place;
        EXPECT_EQ(prize, c.prize) << std::hex << c.hub << std::dec << " place " << c.place;
    }
}

TEST_F(Opponents, ResultsStandingsAndStatusByHeat) {
    GOpponent* o = Entrant(11);
    Result(o, 1).score = 42.5f;
    Result(o, 1).finishReason = kFinished;
    Result(o, 2).finishReason = kTotalled;
    Result(o, GEvent::kOverall).place = 3;
    *event->GetReward(o) = GEventReward{100, 20, 3};

    float score = 0.0f;
    ASSERT_TRUE(Dal().GetFloat(18000, &score, 11, 1, -1));
    EXPECT_EQ(score, 42.5f);
    EXPECT_FALSE(Dal().GetFloat(18000, &score, 11, 4, -1)) << "no heat above 3";
    EXPECT_EQ(Int(18001, 11), 3);
    // 18002 is the sum of the three reward parts, 100 + 20 + 3; 18004 is the middle part alone.
    EXPECT_EQ(Int(18002, 11), 123);
    EXPECT_EQ(Int(18004, 11), 20);
    EXPECT_EQ(Int(18006, 11, 2), int(kTotalled));

    char text[32];
    // The read answers false but still fills the buffer, so a caller that ignores the answer shows
    // "ERROR".
    EXPECT_FALSE(Dal().GetString(18010, text, sizeof(text), 11, 1, -1));
    EXPECT_STREQ(text, "ERROR") << "a heat finished normally has no status";
    ASSERT_TRUE(Dal().GetString(18010, text, sizeof(text), 11, 2, -1));
    EXPECT_STREQ(text, "KDBD14921");
    ASSERT_TRUE(Dal().GetString(18009, text, sizeof(text), 11, -1, -1));
    EXPECT_STREQ(text, "Player");

    // The AI test: 0 and true while AI opponents are off.
    EXPECT_EQ(Int(18008, 11), 0);
    // Turns AI opponents on. From here the answer depends on the opponent: false for the player
    // under key 11, 1 for the AI under key 12.
    GOpponentManager::Get()->OfflinePicker().rivalListed = 1;
    int ai = -1;
    EXPECT_FALSE(Dal().GetInt(18008, &ai, 11, -1, -1)) << "a player is no computer driver";
    Entrant(12, true);
    EXPECT_EQ(Int(18008, 12), 1);

    // An unknown key, and no event.
    int v = -3;
    EXPECT_FALSE(Dal().GetInt(18001, &v, 99, -1, -1));
    GEvent::Destroy();
    // The event is gone, so the fixture's pointer must not be used until a new one is created
    // below.
    event = nullptr;
    EXPECT_FALSE(Dal().GetInt(18001, &v, 11, -1, -1));
    v = -3;
    EXPECT_FALSE(Dal().GetInt(18006, &v, 11, 0, -1));
    EXPECT_EQ(v, 0) << "writes 0 without an event";
    // Puts an event back, so that TearDown has one to destroy.
    event = GEvent::Create();
}

// Adds a live race with four cars to the event, for the pre-race matchup command. Race can be
// called again within a test to start over with other ratings and groups.
class Matchup : public Opponents {
protected:
    void TearDown() override {
        live.reset();
        // The cars are members and outlive TearDown, so their references into the gameplay data
        // are dropped before the base class unloads it.
        for (TestCar& car : cars)
            car.vehicle->attributes = Attrib::Instance();
        Opponents::TearDown();
    }
    // Four racers; ratings by slot, the first two the local players.
    void Race(std::array<float, 4> ratings, std::array<int, 4> groups, int type = 0) {
        // Ends the old race first. The assignment alone would build the new LiveRace while the old
        // one still existed.
        live.reset();
        live = std::make_unique<LiveRace>(type);
        for (int i = 0; i < 4; ++i) {
            cars[i].vehicle->rating = ratings[size_t(i)];
            // Any collection stands for the car's attribute record.
            cars[i].vehicle->attributes = Attrib::Instance(kGameplayClassKey, kPurseRace);
            GRacerInfo* r = live->status->AddRacer(cars[i].Handle());
            r->group = groups[size_t(i)];
        }
    }
    // The slots of the entries in order.
    std::string Order(const DALRacerCommands::PreRaceMatchupInfo& m) {
        // Writes one digit per entry, which is enough for four slots: "1203" means that slot 1
        // comes first and slot 3 last.
        std::string s;
        for (int i = 0; i < m.mCount; ++i)
            s += char('0' + m.mEntries[i].racer->index);
        return s;
    }
    TestCar cars[4];
    std::unique_ptr<LiveRace> live;
};

TEST_F(Matchup, SortModesKeepSlotOrderForEqualRatings) {
    using DALRacerCommands::PreRaceMatchupInfo;
    // Slots 1 and 2 tie at 9 and stay in slot order, then come slot 0 with 5 and slot 3 with 1.
    // Mode 0 pays no heed to the groups.
    Race({5.0f, 9.0f, 9.0f, 1.0f}, {1, 0, 1, 1});
    PreRaceMatchupInfo byRating(0);
    ASSERT_TRUE(byRating.Execute());
    EXPECT_EQ(Order(byRating), "1203");
    EXPECT_EQ(byRating.GetRating(0), 9.0f);
    EXPECT_EQ(byRating.mLayout, 3) << "race kind 1";

    // Slot 1 is the one racer in group 0 and leads; slots 2, 0 and 3 follow with 9, 5 and 1. The
    // next race puts all four in group 0, and there the ratings no longer count.
    PreRaceMatchupInfo grouped(2);
    grouped.Execute();
    EXPECT_EQ(Order(grouped), "1203") << "group 0 first, then the others by rating";
    Race({5.0f, 9.0f, 9.0f, 1.0f}, {0, 0, 0, 0});
    grouped.Execute();
    EXPECT_EQ(Order(grouped), "0123") << "all in group 0 keep slot order";

    // By the opponents' order index, the last match winning.
    Race({1.0f, 2.0f, 3.0f, 4.0f}, {0, 0, 0, 0}, 16);
    // order[i] is the place of slot i: slot 1 has 0, slot 3 has 1, slot 0 has 2 and slot 2 has 3,
    // which gives "1302". The ratings rise with the slot and would give "3210".
    const int order[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        GOpponent* o = GOpponentManager::Get()->CreateOpponent("r", uint32_t(20 + i));
        o->SetRacerSlot(order[i]);
        live->status->Slot(i).opponent = o;
    }
    PreRaceMatchupInfo ordered(1);
    ordered.Execute();
    EXPECT_EQ(Order(ordered), "1302");
    EXPECT_EQ(ordered.mLayout, 2) << "race kind 6";
}

TEST_F(Matchup, NamesSidesAndTheChallengeHubsRatings) {
    using DALRacerCommands::PreRaceMatchupInfo;
    texts.present[StringHash("CARNAME_testcar_SHORT")] = true;
    // By rating the entries become slots 1, 2, 0, 3, so entry 2 below is slot 0 and entry 3 is
    // slot 3.
    Race({5.0f, 9.0f, 7.0f, 1.0f}, {0, 0, 0, 0});
    PreRaceMatchupInfo m(0);
    m.Execute();
    char expected[16];
    std::snprintf(expected, sizeof(expected), "K%08X", unsigned(StringHash("CARNAME_testcar_SHORT")));
    EXPECT_STREQ(m.GetCarName(0), expected) << "the short name of the car's name";
    EXPECT_TRUE(m.IsValid(3));
    EXPECT_TRUE(m.IsPlayer(0));
    EXPECT_EQ(m.GetSide(2), 1) << "the first local player's racer, now third";
    EXPECT_EQ(m.GetSide(3), 2) << "the last local player's";
    EXPECT_EQ(m.GetSide(0), 0);
    // One index below the list and one past its four entries; both get empty answers instead of a
    // read outside the list.
    for (int outside : {-1, 8}) {
        EXPECT_EQ(m.GetName(outside), nullptr);
        EXPECT_EQ(m.GetRating(outside), 0.0f);
        EXPECT_FALSE(m.IsValid(outside));
        EXPECT_EQ(m.GetSide(outside), 0);
    }
    // In a challenge hub every rating is the player's: the last player
    // racer seen.
    EnterHub(kChallengeHub);
    // Slot 3 is the last one seen, so its rating of 1 replaces the others. With all ratings equal
    // the sort falls back to slot order.
    m.Execute();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.GetRating(i), 1.0f) << i;
    EXPECT_EQ(Order(m), "0123");

    GRaceStatus::DestroyInstance();
    live.reset();
    EXPECT_FALSE(m.Execute()) << "no race";
}

} // namespace
