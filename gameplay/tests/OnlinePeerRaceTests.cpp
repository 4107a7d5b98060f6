// The race runtime's side of the online race over scripted headless cars:
// opponents by key and kind, the car states that one machine's racer writes
// and another machine's copy of it reads, and a leaving player's racer.
#include "gameplay/GOnlinePeerRace.h"

#include "game/flow/GameMode.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/carstate/BitStream.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/tests/StillCarStateWorld.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using RaceRig::Heard;

class OnlinePeerRaceTest : public RaceRig::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        CreateOpponentManager();
        SetGameModeFlags(kGameMode_Online);
        UseRace(1);
    }
    void TearDown() override {
        race.ClearCarStates();
        SetGameModeFlags(0);
        DestroyOpponentManager();
        RaceFixture::TearDown();
    }
    // The opponent joins the race on car n.
    GRacerInfo& Join(GOpponent* opponent, uintptr_t n) {
        mVehicles.Add(n);
        GRacerInfo* racer = mRace->AddRacer(RaceRig::ScriptedVehicles::Handle(n));
        racer->opponent = opponent;
        opponent->SetRacerSlot(racer->index);
        return *racer;
    }
    GOpponentManager& Manager() { return *GOpponentManager::Get(); }

    GOnlinePeerRace race;
    StillCarStateWorld world;
    CarStateWorldService::Scoped worldInstalled{world};
};

TEST_F(OnlinePeerRaceTest, OpponentsAreFoundByKeyWithTheirKinds) {
    race.RegisterLocalPlayer(7);
    Manager().CreateRemoteHumanOpponent("Other", 9);
    Manager().CreateRemoteAIOpponent(0x1234, 11);
    struct Case {
        uint32_t key;
        int kind;
        bool local;
    } cases[] = {{7, 3, true}, {9, 3, false}, {11, 2, false}, {12, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, race.OpponentKind(c.key)) << c.key;
        EXPECT_EQ(c.local, race.IsLocalRacer(c.key)) << c.key;
    }
    SetGameModeFlags(kGameMode_Offline);
    EXPECT_EQ(1, race.OpponentKind(7)) << "a human outside an online game";
    EXPECT_TRUE(race.IsLocalRacerName(race.OpponentName(7)));
    EXPECT_FALSE(race.IsLocalRacerName("Other"));
    // A second registration under another key keeps the first opponent's
    // name; the grid positions stay with known opponents.
    race.SetGridPosition(9, 1);
    race.SetGridPosition(40, 0);
    race.SetGridPosition(7, 9);
    EXPECT_EQ(1, race.GridPosition(9));
    EXPECT_EQ(-1, race.GridPosition(40));
    EXPECT_EQ(-1, race.GridPosition(7)) << "a place beyond the grid";
    // The place is the opponent's racer slot, which the race's preparation
    // orders its grid by.
    EXPECT_EQ(1, Manager().FindOpponent(9)->GetRacerSlot());
    EXPECT_EQ(-1, Manager().FindOpponent(7)->GetRacerSlot());
}

// The local player registered before it has an opponent of its own takes
// the name the online session knows it by; one the session does not know
// stays unnamed.
TEST_F(OnlinePeerRaceTest, TheLocalPlayerRegisteredFirstIsNamedAsTheSessionKnowsIt) {
    struct Session final : OnlineGame {
        const char* name = nullptr;
        bool FindLocalSessionPlayer(char* out, int capacity) override {
            if (name == nullptr) return false;
            std::snprintf(out, size_t(capacity), "%s", name);
            return true;
        }
    } session;
    OnlineGameService::Scoped installed{session};
    session.name = "Al";
    race.RegisterLocalPlayer(7);
    EXPECT_STREQ("Al", race.OpponentName(7));
    DestroyOpponentManager();
    CreateOpponentManager();
    session.name = nullptr;
    race.RegisterLocalPlayer(8);
    EXPECT_STREQ("", race.OpponentName(8));
}

// One machine's local racer writes its car state; the other machine, where
// that racer is a remote opponent, reads it into the racer's car-state
// player. Its own racer's state is never read back.
TEST_F(OnlinePeerRaceTest, ALocalRacersCarStateIsReadByTheRemoteCopy) {
    race.RegisterLocalPlayer(7);
    GOpponent* remote = Manager().CreateRemoteHumanOpponent("Other", 9);
    Join(Manager().FindOpponent(7), 1);
    Join(remote, 2);
    ASSERT_EQ(1, race.CarStateRacerCount()) << "only the local online racer sends";
    EXPECT_EQ(7u, race.CarStateRacerKey(0));
    EXPECT_EQ(0u, race.CarStateRacerKey(1));

    BitStream out;
    ASSERT_TRUE(race.WriteCarState(7, out));
    EXPECT_FALSE(race.WriteCarState(40, out)) << "no racer, no state";

    BitStream in;
    in.Assign(out.GetBuffer(), out.GetByteCount());
    race.ReadCarState(9, in);
    EXPECT_EQ(1, race.ReceivedCarStates(9));
    EXPECT_EQ(GOnlinePeerRace::kCarStateFlags, race.CarStatePlayer(9)->GetLast().flags)
        << "the state was read";
    BitStream again;
    again.Assign(out.GetBuffer(), out.GetByteCount());
    race.ReadCarState(7, again);
    EXPECT_EQ(0, race.ReceivedCarStates(7));
    race.ReadCarState(40, again);
    EXPECT_EQ(0, race.ReceivedCarStates(40));
}

TEST_F(OnlinePeerRaceTest, ALeavingPlayersRacerIsFinishedShownAndRemoved) {
    race.RegisterLocalPlayer(7);
    GRacerInfo& mine = Join(Manager().FindOpponent(7), 1);
    mine.state = kRacerStateRacing;
    GRacerInfo& theirs = Join(Manager().CreateRemoteHumanOpponent("Other", 9), 2);
    theirs.flags |= kRacerStarted;
    mWorld.values.clear();

    race.ShowPlayerLeft("Other");
    race.FinishLeavingRacer(9, 522);
    race.FinishLeavingRacer(40, 522); // no racer: nothing
    const std::vector<Heard> heard = Drain();
    const auto finished = OfKind(heard, Hermes::MNotifyRacerFinished::kKind.GetValue());
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(522u, finished[0].words[1]);
    EXPECT_EQ(1u, OfKind(heard, RaceRig::kFlasherKind).size()) << "shown to the local racer only";
    EXPECT_FALSE(theirs.TestFlags(kRacerStarted));

    uint8_t record[112] = {};
    record[0] = 0x0A;
    race.SetOfficialResult(9, record);
    EXPECT_EQ(0x0Au, theirs.results.finishReason);

    race.RemoveOpponent(9);
    EXPECT_EQ(nullptr, Manager().FindOpponent(9));
    EXPECT_EQ(0, race.OpponentKind(9));
    EXPECT_STREQ("", race.OpponentName(9));
}

} // namespace
