// The race status: racer slots, the ranking, the state and finish messages,
// car damage, the time limit and the per-frame update.
#include "game/sim/Player.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/ShadowCarRecords.h"
#include "gameplay/tests/RaceRig.h"
#include "vehicle/tests/ChassisRig.h"

#include <cstring>

using namespace RaceRig;

namespace {

// The tests work on the fixture's mRace, mVehicles, mWorld and mOpponents. mRace is a plain
// pointer to the one race status, so a test that destroys the instance must assign mRace again, or
// set it to null, before it or the fixture uses it.
class RaceStatus : public RaceFixture {};

// What a ranking case sets on one racer; the defaults describe a computer driver that has driven
// nothing and has no best lap (-1). Some cases fill it by position, so {false, kCrossedLine,
// 95.0f, 100.0f} depends on the order of these fields.
struct Entry {
    bool human = false;
    uint32_t reason = 0;
    float raceTime = 0.0f;
    float completion = 0.0f;
    float bestLap = -1.0f;
    int group = 0;
    float distanceToStart = 0.0f;
};

// Both place lists are indexed by slot, not by rank: places {3, 2, 1, 4} says that slot 2 leads
// and slot 0 is third. In aiPlaces a human holds 0 and the computer drivers are counted from 1
// without it.
struct RankingCase {
    const char* what;
    int type;
    std::vector<Entry> racers;
    std::vector<int> places;
    std::vector<int> aiPlaces; // empty: not checked
};

// In the first case slot 2 crossed at 93.5 s and slot 1 at 95 s, so they take places 1 and 2. The
// human in slot 0, still driving at 50 %, is third, and slot 3 is last although it had reached 90
// %, because a knock-out outweighs progress. With the groups, slots 2 and 0 get places 1 and 2 of
// group 0 while slots 1 and 3 get the same places in group 1.
TEST_F(RaceStatus, RanksByTheKindsComparator) {
    const RankingCase cases[] = {
        {"kind 1: crossed by time, then progress, knocked out last",
         1,
         {{true, 0, 0, 50.0f},
          {false, kCrossedLine, 95.0f, 100.0f},
          {false, kCrossedLine, 93.5f, 100.0f},
          {false, kKnockedOut, 0, 90.0f}},
         {3, 2, 1, 4},
         {0, 2, 1, 3}},
        {"kind 5: smaller best lap first, none last",
         12,
         {{.bestLap = -1.0f}, {.bestLap = 62.0f}, {.bestLap = 60.5f}},
         {3, 2, 1},
         {}},
        {"kind 5: equal laps fall back to finish time",
         12,
         {{false, kCrossedLine, 120.0f, 100.0f, 60.0f}, {false, kCrossedLine, 118.0f, 100.0f, 60.0f}},
         {2, 1},
         {}},
        {"identical racers: the higher slot first", 0, {{}, {}, {}}, {3, 2, 1}, {}},
        {"nothing driven: nearer the start first",
         0,
         {{.distanceToStart = 5.0f}, {.distanceToStart = 2.0f}},
         {2, 1},
         {}},
        {"two knocked out: by completion, behind one at 10 %",
         0,
         {{false, kKnockedOut, 0, 90.0f}, {false, 0, 0, 10.0f}, {false, kKnockedOut, 0, 95.0f}},
         {3, 1, 2},
         {}},
        {"two groups placed from 1 each",
         6,
         {{.completion = 10.0f, .group = 0},
          {.completion = 20.0f, .group = 1},
          {.completion = 30.0f, .group = 0},
          {.completion = 5.0f, .group = 1}},
         {2, 1, 1, 2},
         {}},
        {"a type without a kind ranks by progress",
         15,
         {{.completion = 10.0f}, {.completion = 20.0f}},
         {2, 1},
         {}},
    };
    for (const RankingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance per case gives empty slots and places of 0; racers and places left from
        // the previous case would otherwise mix into the next ranking.
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        UseRace(c.type);
        for (size_t i = 0; i < c.racers.size(); ++i) {
            const Entry& e = c.racers[i];
            GRacerInfo& r = AddRacer(i + 1, e.human);
            r.results.finishReason = e.reason;
            // The finish time is compared through the racer's own timer, so resetting it to a
            // reading is enough to place a racer that has crossed the line.
            r.raceTimer.Reset(e.raceTime);
            r.completion = e.completion;
            r.results.bestLapTime = e.bestLap;
            r.group = e.group;
            r.distanceToStart = e.distanceToStart;
        }
        mRace->CalculateRankings();
        for (size_t i = 0; i < c.racers.size(); ++i) {
            EXPECT_EQ(mRace->Slot(static_cast<int>(i)).place, c.places[i]) << "slot " << i;
            // The change is the old place minus the new one. A new racer starts at place 0, so
            // reaching place 3 gives 0 - 3 = -3.
            EXPECT_EQ(mRace->Slot(static_cast<int>(i)).placeChange, -c.places[i]) << "slot " << i;
            if (!c.aiPlaces.empty()) {
                EXPECT_EQ(mRace->Slot(static_cast<int>(i)).aiPlace, c.aiPlaces[i]) << "slot " << i;
            }
        }
    }
}

// The world asks gameplay whether a race is set up (scenery views get their
// racing flag, a restart marks the world as racing) and for its play mode (a
// quick race's restart keeps its own props).
TEST_F(RaceStatus, TheWorldHearsTheRaceSetUpWordAndThePlayMode) {
    // The state is 1 while a race is active and 0 otherwise, and the play mode is passed on
    // unchanged. Without a race status both answers are 0, so a mode of 0 does not prove that a
    // race status exists.
    GameplayWorldNotifications notifications;
    ScopedWorldServices<WorldGameplayServices> install(&notifications);
    struct Case {
        const char* what;
        bool exists;
        bool active;
        int mode;
        int state;
        int modeSeen;
    } cases[] = {
        {"no race status", false, false, 0, 0, 0},
        {"a quick race set up", true, true, 1, 1, 1},
        {"career roaming", true, false, 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GRaceStatus::DestroyInstance();
        if (c.exists) {
            mRace = GRaceStatus::CreateInstance();
            mRace->SetRaceActive(c.active);
            mRace->SetPlayMode(c.mode);
        }
        EXPECT_EQ(WorldGameplay().GetRaceStatusState(), c.state);
        EXPECT_EQ(WorldGameplay().GetRaceStatusMode(), c.modeSeen);
    }
    mRace = GRaceStatus::CreateInstance();
}

// Ranking needs the active flag and the race parameters together. With either one taken away
// CalculateRankings leaves the places at 0, even though the two racers differ in completion.
TEST_F(RaceStatus, RankingNeedsAnActiveRace) {
    UseRace(0);
    AddRacer(1).completion = 10.0f;
    AddRacer(2).completion = 20.0f;
    mRace->SetRaceActive(false);
    mRace->CalculateRankings();
    EXPECT_EQ(mRace->Slot(0).place, 0);
    mRace->SetRaceActive(true);
    mRace->SetRaceParameters(nullptr);
    mRace->CalculateRankings();
    EXPECT_EQ(mRace->Slot(0).place, 0);
}

// There are eight slots, and a ninth racer is refused with null without changing the count.
// Handles here start at 1 and slots at 0, so handle 5 sits at index 4. Lookups out of range give
// null, and an unknown racer's index is -1.
TEST_F(RaceStatus, SlotsAreBounded) {
    for (uintptr_t i = 1; i <= 8; ++i)
        ASSERT_NE(mRace->AddRacer(ScriptedVehicles::Handle(i)), nullptr);
    EXPECT_EQ(mRace->AddRacer(ScriptedVehicles::Handle(9)), nullptr);
    EXPECT_EQ(mRace->GetRacerCount(), 8);
    EXPECT_EQ(mRace->GetRacerInfoByIndex(8), nullptr);
    EXPECT_EQ(mRace->GetRacerInfoByIndex(-1), nullptr);
    EXPECT_EQ(mRace->FindRacerIndex(ScriptedVehicles::Handle(5)), 4);
    EXPECT_EQ(mRace->FindRacerIndex(nullptr), -1);
    EXPECT_EQ(mRace->GetRacerInfo(ScriptedVehicles::Handle(3))->index, 2);
}

// Enter is posted when the first racer arrives in a state and exit when the last one leaves it,
// with the state number as the message's first word. Both are counted over the racers together,
// not per racer.
TEST_F(RaceStatus, RaceStateExitOnlyWhenTheLastRacerLeaves) {
    UseRace(0);
    GRacerInfo& a = AddRacer(1);
    GRacerInfo& b = AddRacer(2);
    // Discards what the setup posted, so that the lists below hold only the messages caused by
    // SetState.
    Drain();
    a.SetState(6);
    auto heard = Drain();
    // Both were in state 1: b still is, so no exit; a is the first in 6.
    EXPECT_TRUE(OfKind(heard, Hermes::MRaceStateExit::kKind.GetValue()).empty());
    auto entered = OfKind(heard, Hermes::MRaceStateEnter::kKind.GetValue());
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].words[0], 6u);
    // Racer b empties state 1, which posts the exit with 1. State 6 already holds racer a, so no
    // second enter follows.
    b.SetState(6);
    heard = Drain();
    auto exited = OfKind(heard, Hermes::MRaceStateExit::kKind.GetValue());
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(exited[0].words[0], 1u);
    EXPECT_TRUE(OfKind(heard, Hermes::MRaceStateEnter::kKind.GetValue()).empty());
}

// Mode 0 finishes both racers with reason 0; modes 1 and 2 give 0xA. The exception is type 25 in
// mode 2, where the computer driver gets 0 and the human still gets 0xA. The message carries the
// racer's handle number first and the reason second.
TEST_F(RaceStatus, FinishGivesReasonsByMode) {
    struct Case {
        int type;
        int mode;
        uint32_t ai, human;
    } cases[] = {{25, 2, 0, 0xA}, {6, 2, 0xA, 0xA}, {25, 1, 0xA, 0xA}, {6, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.mode);
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        // mOpponents owns the opponents and the racers only point at them, so the old ones go
        // after the race status that used them has been destroyed and before new ones are added.
        mOpponents.clear();
        UseRace(c.type);
        AddRacer(1, true);
        GRacerInfo& ai = AddRacer(2);
        // Being flagged local is what earns racer 2 a message from Finish; racer 4 below has no
        // opponent and gets none. With racer 3 already finished, two messages remain from four
        // racers.
        mOpponents.push_back(std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kArtificial, 7));
        ai.opponent = mOpponents.back().get();
        GRacerInfo& done = AddRacer(3, true);
        done.results.finishReason = kCrossedLine; // finished: nothing for it
        AddRacer(4);                              // no opponent: not local, nothing
        Drain();
        mRace->Finish(c.mode);
        const auto finished = OfKind(Drain(), Hermes::MNotifyRacerFinished::kKind.GetValue());
        ASSERT_EQ(finished.size(), 2u);
        EXPECT_EQ(finished[0].words[0], 1u);
        EXPECT_EQ(finished[0].words[1], c.human);
        EXPECT_EQ(finished[1].words[0], 2u);
        EXPECT_EQ(finished[1].words[1], c.ai);
    }
}

// Going from 0.5 to 2.5 passes the levels of both flashers, yet one message is posted, for the
// second. A rise that stays between two levels, such as 1.5 to 1.9, stores the new damage and
// posts nothing.
TEST_F(RaceStatus, DamageShowsTheHighestFlasherCrossed) {
    struct Case {
        float from, to;
        uint32_t flasher; // 0: none
    } cases[] = {{0.5f, 2.5f, GRaceStatus::kDamageFlasher2},
                 {0.5f, 1.5f, GRaceStatus::kDamageFlasher1},
                 {1.5f, 1.9f, 0},
                 {2.5f, 2.9f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        mOpponents.clear();
        UseRace(0);
        GRacerInfo& r = AddRacer(1, true);
        // The car is marked as a player's before the damage is reported. Racer 1 is the one racer
        // added, so the first entry of the map is taken as its car.
        mVehicles.cars.begin()->second.player = true;
        r.opponent->SetDamage(c.from);
        mRace->OnCarDamage(r.simable, c.to, 0);
        EXPECT_EQ(r.opponent->GetDamage(), c.to);
        const auto flashers = OfKind(Drain(), kFlasherKind);
        ASSERT_EQ(flashers.size(), c.flasher ? 1u : 0u);
        if (c.flasher) {
            EXPECT_EQ(flashers[0].words[0], c.flasher);
            EXPECT_EQ(flashers[0].words[1], 2u);
        }
    }
}

TEST_F(RaceStatus, DamageStatesStepAtTheirLevels) {
    GOpponent o(GOpponent::kLocal | GOpponent::kArtificial, 1);
    const std::pair<float, int> cases[] = {{0.0099f, 0}, {0.01f, 1}, {0.99f, 1},
                                           {1.0f, 2},    {2.99f, 3}, {3.0f, 4}};
    for (auto [damage, state] : cases) {
        o.SetDamage(damage);
        EXPECT_EQ(o.GetDamageState(), state) << damage;
    }
}

// The remaining time reads 0 when there is no limit, so 0 alone must not be taken as expired.
// After 100 s on the master timer the update still posts no expiry.
TEST_F(RaceStatus, TimeLimitIgnoredWithoutALimit) {
    UseRace(0);
    AddRacer(1, true);
    mRace->MasterTimer().Start();
    Step(100.0f);
    EXPECT_EQ(mRace->GetTimeRemaining(), 0.0f);
    mRace->Update(0.1f);
    EXPECT_TRUE(OfKind(Drain(), Hermes::MNotifyRaceTimeExpired::kKind.GetValue()).empty());
}

// One update records one split, taking the highest mark passed that has no time yet. At 45 % both
// the 20 % and the 40 % marks are passed, so two updates are needed; a time of 0 means not
// recorded. Both splits read 12 s because the racer's timer is set but not running.
TEST_F(RaceStatus, UpdateRecordsQuarterSplitsHighestFirst) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    r.raceTimer.Reset(12.0f);
    r.completion = 45.0f;
    mRace->Update(0.1f);
    EXPECT_EQ(r.splitTimes[1], 12.0f); // 40 % first
    EXPECT_EQ(r.splitTimes[0], 0.0f);
    mRace->Update(0.1f);
    EXPECT_EQ(r.splitTimes[0], 12.0f); // then 20 % on the next update
    EXPECT_EQ(r.splitPlaces[0], 1);
}

// The second argument of StateCheck picks the kind of racer: 1 for humans, 2 for computer drivers.
// A kind without racers passes, as there is nobody to fail the check, so a true result does not
// prove that such a racer exists.
TEST_F(RaceStatus, StateChecks) {
    UseRace(0);
    AddRacer(1, true).state = 8;
    AddRacer(2).state = 6;
    EXPECT_FALSE(mRace->StateCheckAll(8));
    EXPECT_TRUE(mRace->StateCheck(8, 1));
    EXPECT_FALSE(mRace->StateCheck(8, 2));
    EXPECT_TRUE(mRace->StateCheck(8, 3)); // no racer of kind 3
    EXPECT_TRUE(mRace->StateCheckAny(6));
    EXPECT_TRUE(mRace->StateCheckFirst(6));
    // Moves the racer in state 6 on to 8. Both racers then share state 8, and StateCheckFirst(8)
    // turns false, whereas it was true for state 6 while a single racer held it.
    mRace->StateCatchupAll(6, 8);
    EXPECT_TRUE(mRace->StateCheckAll(8));
    EXPECT_FALSE(mRace->StateCheckFirst(8));
}

// Opponents of the race that are leaving it finish as disconnected, in the
// race's opponent order; the others, and keys without a racer, post nothing.
TEST_F(RaceStatus, DisconnectedOpponentsFinishInOpponentOrder) {
    // The rig gives racer n the opponent key 100 + n. From the keys 103, 999, 102 and 101, racer 3
    // finishes first, 999 has no racer, racer 2 is not leaving, and racer 1 finishes second.
    for (uintptr_t n : {1, 2, 3}) {
        GRacerInfo& r = AddRacer(n, true);
        r.opponent->SetSimable(r.simable);
        if (n != 2) r.opponent->SetState(GOpponent::kStateLeaving);
    }
    mRace->opponentKeys = {103, 999, 102, 101};
    Drain();
    mRace->FinishDisconnected();
    const auto finished = OfKind(Drain(), Hermes::MNotifyRacerFinished::kKind.GetValue());
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].words, std::vector<uint32_t>({3u, kDisconnected}));
    EXPECT_EQ(finished[1].words, std::vector<uint32_t>({1u, kDisconnected}));
}

// The master timer starts once from the race's initial clock and tells the
// players of the racers whose vehicles exist; stopping keeps its time.
TEST_F(RaceStatus, MasterTimerStartsOnceAndStopsKeepingItsTime) {
    // The 5 s that pass before the start do not count: after 2 more seconds the timer reads 2, not
    // 7. A second start while it runs neither resets the reading nor tells the players again.
    UseRace(1);
    AddRacer(1);
    GRacerInfo& gone = AddRacer(2);
    AddRacer(3);
    // The racer keeps its slot but its handle no longer leads to a vehicle, so the start must skip
    // it and go on to racer 3.
    mVehicles.cars.erase(gone.simable);
    Step(5.0f);
    mRace->StartMasterTimer();
    EXPECT_TRUE(mRace->MasterTimer().IsRunning());
    EXPECT_EQ(mVehicles.clockStarted,
              (std::vector<HSIMABLE>{ScriptedVehicles::Handle(1), ScriptedVehicles::Handle(3)}));
    Step(2.0f);
    mRace->StartMasterTimer(); // running: ignored
    EXPECT_FLOAT_EQ(mRace->GetMasterTimerTime(), 2.0f);
    EXPECT_EQ(mVehicles.clockStarted.size(), 2u);
    mRace->StopMasterTimer();
    Step(1.0f);
    EXPECT_FALSE(mRace->MasterTimer().IsRunning());
    EXPECT_FLOAT_EQ(mRace->GetMasterTimerTime(), 2.0f);
}

// Answers that recording is allowed and that this is no practice race, so these conditions do not
// stop a recording and the bonus and the boot flag decide the outcome.
struct RecordingAllowed final : ShadowRaceConditions {
    bool IsRecordingAllowed() override { return true; }
    bool IsPracticeRace() override { return false; }
};

// The local human racer's race bonus is offered as the value of the ghost
// recording to keep: 0 (keep nothing) below the kept value, and nothing at
// all in a game started straight into a race.
TEST_F(RaceStatus, TheLocalHumansBonusPicksTheShadowCarRecording) {
    RecordingAllowed allowed;
    ShadowRaceConditionsService::Scoped conditions(allowed);
    ShadowCarRecords& records = ShadowCarRecords::Create();
    // Prepare comes before GetCurrent, which then has a recording to hand out. It is started at
    // once, so that picking the best one has a running recording to work on.
    records.Prepare();
    ASSERT_NE(records.GetCurrent(), nullptr);
    records.GetCurrent()->StartRecording();
    GRacerInfo& ai = AddRacer(1);
    ai.raceBonus = 900; // not human: never offered
    GRacerInfo& human = AddRacer(2, true);
    // The steps build on each other, so their order matters: 500 is kept, 300 falls below it, 700
    // is ignored because of the boot flag, and the same 700 is kept once the flag is off. Had the
    // computer driver's 900 been offered, it would have beaten them all.
    struct Step {
        int bonus;
        bool boot;
        int kept;
    } steps[] = {{500, false, 500}, {300, false, 500}, {700, true, 500}, {700, false, 700}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bonus);
        human.raceBonus = s.bonus;
        mWorld.boot = s.boot;
        mRace->PickBestShadowCarRecording();
        EXPECT_EQ(records.GetBestValue(), s.kept);
    }
    ShadowCarRecords::Destroy();
}

// Keeps the index that was set apart from the one applied, so applied changes only when
// RefreshView follows SetViewIndex. UCOM::Object comes first among the bases because the IPlayer
// constructor is handed this and bases are built in the order they are listed.
struct ViewPlayer : UCOM::Object, IPlayer {
    explicit ViewPlayer(bool local) : IPlayer(this, local) {}
    void SetViewIndex(int v) override { view = v; }
    void RefreshView() override { applied = view; }
    int view = 0;
    int applied = 0;
};

// The commands for every racer reach every racer's vehicle, and the view
// commands every player, local or remote, in list order.
TEST_F(RaceStatus, AllRacerAndPlayerViewCommands) {
    GRaceStatus::DestroyInstance();
    mRace = GRaceStatus::CreateInstance();
    AddRacer(1);
    AddRacer(2, true);
    // The stop is set by hand first; otherwise the 0 expected after EndStopAll could simply be the
    // starting value.
    for (auto& [handle, car] : mVehicles.cars)
        car.forceStopMode = 1;
    mRace->EndStopAll();
    mRace->EnableDamage(false);
    for (auto& [handle, car] : mVehicles.cars) {
        EXPECT_EQ(car.forceStopMode, 0) << "forced stop ended";
        EXPECT_TRUE(car.damageLocked) << "damage off";
    }
    mRace->EnableDamage(true);
    for (auto& [handle, car] : mVehicles.cars)
        EXPECT_FALSE(car.damageLocked);

    // The race status is not given these players, so it finds them through the player list, which
    // they join when constructed; their order of declaration is therefore the order expected. The
    // player view numbers them 1, 2, 3, counting the remote one, while the cinematic view leaves 1
    // to the first and gives the others -1.
    ViewPlayer first(true), remote(false), second(true);
    mRace->ChangeToPlayerView();
    EXPECT_EQ(std::vector<int>({first.applied, remote.applied, second.applied}), std::vector<int>({1, 2, 3}));
    mRace->ChangeToCinematicView();
    EXPECT_EQ(std::vector<int>({first.applied, remote.applied, second.applied}),
              std::vector<int>({1, -1, -1}));
}

// Several types share a pair of codes: 0 and 4 give 40 and 3, 17 and 20 give 38 and 2. Type 15
// gets the same 36 and 0 as type 6. Without race parameters the mode code is also 0, so 0 does not
// show that a race is set.
TEST_F(RaceStatus, RaceCodesFollowTheType) {
    const struct {
        int type, kindCode, modeCode;
    } cases[] = {{0, 40, 3}, {4, 40, 3}, {6, 36, 0}, {17, 38, 2}, {20, 38, 2}, {24, 37, 1}, {15, 36, 0}};
    for (auto c : cases) {
        UseRace(c.type);
        EXPECT_EQ(mRace->RaceKindCode(), c.kindCode) << c.type;
        EXPECT_EQ(mRace->RaceModeCode(), c.modeCode) << c.type;
    }
    mRace->SetRaceParameters(nullptr);
    EXPECT_EQ(mRace->RaceModeCode(), 0);
    EXPECT_EQ(mRace->GetCurrentRaceMode(), 0);
}

} // namespace

namespace {

// A preparation partner that records what it is asked.
class ScriptedPreparation : public RacePreparation {
public:
    int present = 0;
    bool chooserFlag = false;
    bool practice = false;
    // More than these tests ask for, so candidates run out only where a test lowers the number.
    int candidates = 99;
    std::vector<GridEntry> opponents;
    std::vector<std::string> calls;
    std::vector<std::pair<uint32_t, bool>> rivals;

    void RunLoadingFrame() override { calls.push_back("frame"); }
    void ChooseOpponents() override { calls.push_back("choose"); }
    bool ChooserFlag() override { return chooserFlag; }
    int PresentOpponentCount() override { return present; }
    bool IsPracticeRace() override { return practice; }
    // Candidate i has the key 0x100 + i, which leaves 0 free to mean that there is no such
    // candidate.
    uint32_t GetOpponentCandidate(int i) override { return i < candidates ? 0x100u + i : 0; }
    // Takes the 0x100 off again, so the log shows the candidate's index and its slot: key 0x101 in
    // slot 6 is written as "spawn 1@6".
    void CreateLocalAIOpponent(uint32_t candidate, int, int slot) override {
        calls.push_back("spawn " + std::to_string(candidate - 0x100u) + "@" + std::to_string(slot));
    }
    void AssignGridPositions() override { calls.push_back("grid"); }
    void GetOpponents(std::vector<GridEntry>& out) override { out = opponents; }
    void SetRival(uint32_t key, bool rival) override { rivals.push_back({key, rival}); }
    void JoinRace(uint32_t key, bool, bool) override { calls.push_back("join " + std::to_string(key)); }
    // The entry also tells whether the setup flag was raised at the moment of the call, which a
    // check after Prepare could not show. It reads the current race status, so an instance must
    // exist.
    void SetupRacers() override {
        calls.push_back(GRaceStatus::Get()->opponentSetupActive ? "setup(active)" : "setup");
    }
    void SetOpponentsActive(bool on) override { calls.push_back(on ? "resume" : "suspend"); }
};

class Preparation : public RaceFixture {
protected:
    ScriptedPreparation mPrep;
    // Declared after mPrep so that it is destroyed first: the service lets go of the partner
    // before the partner itself is gone.
    RacePreparationService::Scoped mPrepInstalled{mPrep};
};

// The count is the size of the grid minus the opponents already present. A full grid gives 8 - 1 =
// 7, the grip lap race 4 - 1 = 3 and the chooser's flag 2 - 1 = 1. It stops at 0 when more are
// present than wanted, and split screen and practice give 0 in any case.
TEST_F(Preparation, SpawnCountFollowsTheRace) {
    struct Case {
        const char* what;
        int type;
        int present;
        bool chooser;
        int splitScreen;
        bool practice;
        int expected;
    } cases[] = {
        {"full grid", 0, 1, false, 0, false, 7},
        {"grip lap races take four", 12, 1, false, 0, false, 3},
        {"the chooser's flag takes two", 0, 1, true, 0, false, 1},
        {"more present than wanted", 9, 6, false, 0, false, 0},
        {"split screen spawns none", 0, 0, false, 1, false, 0},
        {"a practice race spawns none", 0, 0, false, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseRace(c.type);
        mPrep.present = c.present;
        mPrep.chooserFlag = c.chooser;
        mPrep.practice = c.practice;
        mWorld.values[3035] = c.splitScreen;
        EXPECT_EQ(mRace->CountOpponentsToSpawn(), c.expected);
    }
}

// With 5 of 8 present, three opponents are wanted, for slots 5, 6 and 7. Two candidates exist, so
// slots 5 and 6 are filled. The joins then follow the grid position, 10, 20, 30, not the order of
// the list, and key 99 at position -1 is left out. A loading frame runs after each join.
TEST_F(Preparation, JoinsByGridOrderAfterSpawning) {
    UseRace(0);
    mWorld.values[17017] = 1;
    mPrep.present = 5;
    mPrep.candidates = 2; // the third candidate is missing: the loop stops
    mPrep.opponents = {
        {30, 2, true, false}, {10, 0, false, true}, {99, -1, true, false}, {20, 1, true, false}};
    // The counter is static and survives the race status, so it is set to 0 here to make the 2
    // expected after two spawns independent of earlier tests.
    GRaceStatus::nextOpponentId = 0;
    mRace->Prepare();
    const std::vector<std::string> expected = {"frame",     "frame",   "frame",   "choose",       "spawn 0@5",
                                               "spawn 1@6", "grid",    "join 10", "frame",        "join 20",
                                               "frame",     "join 30", "frame",   "setup(active)"};
    EXPECT_EQ(mPrep.calls, expected);
    EXPECT_EQ(GRaceStatus::nextOpponentId, 2);
    EXPECT_EQ(mRace->opponentKeys, (std::vector<uint32_t>{10, 20, 30}));
    // The flag is raised only for the time of the setup; the "setup(active)" entry above shows it
    // raised, and it must be down again afterwards because it blocks the release of vehicles.
    EXPECT_EQ(mRace->opponentSetupActive, 0);
    // Without a team size everyone shares the player's team: no rivals.
    for (auto [key, rival] : mPrep.rivals)
        EXPECT_FALSE(rival) << key;
}

TEST_F(Preparation, OnlinePreparationNeitherChoosesNorSpawns) {
    UseRace(25);
    mWorld.values[3036] = 1;
    mWorld.values[3037] = 1;
    mWorld.values[17017] = 1;
    struct OnlineWorld : ScriptedWorld {
        uint32_t GameModeFlags() override { return 2; }
    } online;
    // The values are copied, so they must be set on mWorld before this line; from the installation
    // on, the race status asks the online world instead.
    online.values = mWorld.values;
    RaceWorldService::Scoped installed(online);
    mPrep.opponents = {{1, 0, false, true}, {2, 1, true, false}};
    mRace->Prepare();
    for (const std::string& call : mPrep.calls) {
        EXPECT_NE(call, "choose");
        EXPECT_NE(call, "grid");
        // rfind from position 0 can match at the very beginning only, so this rejects an entry
        // that starts with "spawn", whatever candidate and slot follow.
        EXPECT_EQ(call.rfind("spawn", 0), std::string::npos);
    }
    // A multiplayer drift race makes every computer driver a rival.
    ASSERT_EQ(mPrep.rivals.size(), 2u);
    EXPECT_FALSE(mPrep.rivals[0].second);
    EXPECT_TRUE(mPrep.rivals[1].second);
}

// While the streamer is busy, Update neither services the car loader nor posts the message. Once
// it is idle, one update does both and clears notifyWhenLoaded, which keeps the message from being
// posted again.
TEST_F(Preparation, LoadingCompletesWhenEverythingIsReady) {
    struct Waiting : ScriptedPreparation {
        bool streamerIdle = false;
        int serviced = 0;
        bool IsStreamerIdle() override { return streamerIdle; }
        void ServiceCarLoader() override { ++serviced; }
    } waiting;
    RacePreparationService::Scoped installed(waiting);
    const UCrc32 loaded("MLoadingComplete");
    Hermes::SubscribeFunction(Record, loaded, Hermes::Ports::kGameplay);
    mRace->notifyWhenLoaded = 1;
    mRace->Update(0.1f);
    EXPECT_TRUE(OfKind(Drain(), loaded.GetValue()).empty());
    waiting.streamerIdle = true;
    mRace->Update(0.1f);
    EXPECT_EQ(OfKind(Drain(), loaded.GetValue()).size(), 1u);
    EXPECT_EQ(mRace->notifyWhenLoaded, 0);
    EXPECT_EQ(waiting.serviced, 1);
}

} // namespace

namespace {

// The view is built without a race status and asks for the current one at each call, so one object
// serves before, during and after a race. Missing things have fixed answers: -1 for the type
// without parameters and for the state of a null racer.
TEST_F(RaceStatus, DriversReadTheRaceThroughTheirService) {
    GRaceStatusForAI view;
    AI::RaceStatusService::Scoped installed(view);
    AI::IRaceStatus& ai = AI::RaceStatusService::Get();
    EXPECT_FALSE(ai.HasRaceParameters());
    EXPECT_EQ(ai.GetRaceType(), -1);
    UseRace(17);
    GRacerInfo& r = AddRacer(1);
    r.state = kRacerStateRacing;
    r.raceTimer.Reset(42.5f);
    r.results.finishReason = kKnockedOut;
    r.distanceDriven = 300.0f;
    EXPECT_TRUE(ai.Exists());
    EXPECT_EQ(ai.GetState(), 1);
    EXPECT_EQ(ai.GetPlayMode(), 3);
    EXPECT_EQ(ai.GetRaceType(), 17);
    EXPECT_EQ(ai.GetRacerState(&r), 8);
    EXPECT_EQ(ai.GetRacerState(nullptr), -1);
    float t = 0.0f;
    ASSERT_TRUE(ai.GetRaceTimer(&r, t));
    EXPECT_EQ(t, 42.5f);
    EXPECT_EQ(ai.GetRacerFinishReasons(&r), static_cast<uint32_t>(kKnockedOut));
    EXPECT_EQ(ai.GetRacerDistance(&r), 300.0f);
    // A parameter that the race does not have gives back the caller's fallback, here 7.
    EXPECT_EQ(ai.GetParameterInt(0x12345678u, 7), 7);
    mRace->SetRoaming();
    EXPECT_EQ(ai.GetState(), 0);
    EXPECT_FALSE(ai.HasRaceParameters());
    GRaceStatus::DestroyInstance();
    mRace = nullptr;
    EXPECT_FALSE(ai.Exists());
}

} // namespace

namespace {

// The peers look up the race status at each call. When there is none, the play mode is -1, the
// race is null and the setters and the update do nothing, so callers need no check of their own.
TEST_F(RaceStatus, TheGameplayManagerAsksTheRaceStatusThroughItsPeers) {
    GRaceStatusPeers peers;
    UseRace(17);
    EXPECT_TRUE(peers.HasRaceStatus());
    EXPECT_TRUE(peers.IsRaceActive());
    EXPECT_EQ(peers.GetPlayMode(), 3);
    EXPECT_EQ(peers.GetRace(), mRace->GetRaceParameters());
    EXPECT_NE(peers.GetRace(), nullptr);
    peers.SetPlayMode(1);
    EXPECT_EQ(mRace->GetPlayMode(), 1);
    peers.SetRoaming();
    EXPECT_FALSE(peers.IsRaceActive());
    EXPECT_EQ(peers.GetRace(), nullptr);
    peers.UpdateRaceStatus(0.5f); // a roaming race status updates without a race

    GRaceStatus::DestroyInstance();
    mRace = nullptr;
    EXPECT_FALSE(peers.HasRaceStatus());
    EXPECT_FALSE(peers.IsRaceActive());
    EXPECT_EQ(peers.GetPlayMode(), -1);
    EXPECT_EQ(peers.GetRace(), nullptr);
    peers.SetPlayMode(2); // nothing to set
    peers.SetRoaming();
    peers.UpdateRaceStatus(0.5f);

    // The program's installation answers the gameplay manager.
    GameplayPeers* peersBefore = &GameplayPeersService::Get();
    AI::IRaceStatus* aiBefore = &AI::RaceStatusService::Get();
    RaceMasterClock* clockBefore = &RaceMasterClockService::Get();
    IRoadRaceStatus* roadBefore = &RoadRaceService::Get();
    // Replaces four process-wide services at once. The previous ones were saved above and are put
    // back at the end, since later tests would otherwise reach the program's own versions.
    InstallRaceStatusServices();
    EXPECT_NE(dynamic_cast<GRaceStatusForRoad*>(&RoadRaceService::Get()), nullptr);
    EXPECT_EQ(RoadRaceService::Get().GetNumShortcuts(), 0); // no race
    EXPECT_NE(dynamic_cast<GRaceStatusPeers*>(&GameplayPeersService::Get()), nullptr);
    EXPECT_NE(dynamic_cast<GRaceStatusForAI*>(&AI::RaceStatusService::Get()), nullptr);
    EXPECT_NE(dynamic_cast<GRaceStatusClock*>(&RaceMasterClockService::Get()), nullptr);
    GameplayPeersService::Install(peersBefore);
    AI::RaceStatusService::Install(aiBefore);
    RaceMasterClockService::Install(clockBefore);
    RoadRaceService::Install(roadBefore);
}

TEST_F(RaceStatus, CarStatesReadTheMasterTimer) {
    GRaceStatusClock clock;
    RaceMasterClockService::Scoped installed(clock);
    EXPECT_EQ(RaceMasterClockService::Get().GetMasterTimerTime(), 0.0f); // no race
    UseRace(0);
    mRace->MasterTimer().Reset(0.0f);
    mRace->MasterTimer().Start();
    Step(2.5f);
    EXPECT_FLOAT_EQ(RaceMasterClockService::Get().GetMasterTimerTime(), 2.5f);
    // The clock object outlives the race status and must not keep a pointer to it: after this the
    // time falls from 2.5 back to 0.
    GRaceStatus::DestroyInstance();
    mRace = nullptr;
    EXPECT_EQ(RaceMasterClockService::Get().GetMasterTimerTime(), 0.0f);
}

// sectorOwners holds slot indexes, so 0 names the first racer and cannot stand for nobody. Slot 0
// owns one sector here and slot 1 owns two.
TEST_F(RaceStatus, SectorsOwnedCountTheRacersSlot) {
    UseRace(9);
    GRacerInfo& a = AddRacer(1);
    GRacerInfo& b = AddRacer(2);
    mRace->sectorOwners[0] = 1;
    mRace->sectorOwners[1] = 0;
    mRace->sectorOwners[2] = 1;
    EXPECT_EQ(a.GetNumSectorsOwned(), 1);
    EXPECT_EQ(b.GetNumSectorsOwned(), 2);
    // Winning goes by the highest value in a sector: 5 beats 4 in sector 3. In sector 4 racer a is
    // alone with 0.05, which is too little to count, so it wins none.
    b.results.sectorValues[3] = 5.0f;
    a.results.sectorValues[3] = 4.0f;
    a.results.sectorValues[4] = 0.05f; // below 0.1: not won
    EXPECT_EQ(b.GetNumSectorsWon(), 1);
    EXPECT_EQ(a.GetNumSectorsWon(), 0);
}

} // namespace

namespace {

// An active race holds back its racers' vehicles and lets others go. Null asks about the race as a
// whole and is refused once a racer's vehicle can no longer be found. Without an active race the
// racer's vehicle may go too, unless opponents are being set up, which blocks the release by
// itself.
TEST_F(RaceStatus, VehiclesOfRacersAreKeptWhileRacing) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    const HSIMABLE other = ScriptedVehicles::Handle(50);
    EXPECT_FALSE(mRace->CanReleaseVehicle(r.simable));
    EXPECT_TRUE(mRace->CanReleaseVehicle(other));
    EXPECT_TRUE(mRace->CanReleaseVehicle(nullptr)); // every racer's vehicle lives
    mVehicles.cars.clear();
    EXPECT_FALSE(mRace->CanReleaseVehicle(nullptr)); // a racer's vehicle is gone
    mRace->SetRaceActive(false);
    EXPECT_TRUE(mRace->CanReleaseVehicle(r.simable));
    mRace->opponentSetupActive = 1;
    EXPECT_FALSE(mRace->CanReleaseVehicle(r.simable));
}

// Racer 2 is found under 102, its opponent's key, and not under its handle or slot. An unknown key
// gives null.
TEST_F(RaceStatus, RacersAreFoundByOpponentKey) {
    UseRace(0);
    AddRacer(1);
    GRacerInfo& human = AddRacer(2, true);
    EXPECT_EQ(mRace->GetRacerInfoByOpponentId(102), &human);
    EXPECT_EQ(mRace->GetRacerInfoByOpponentId(7), nullptr);
    EXPECT_TRUE(human.GetIsLocalPlayer());
    EXPECT_FALSE(mRace->Slot(0).GetIsLocalPlayer());
    // A destroyed opponent leaves its racer without one.
    mOpponents.clear();
    EXPECT_EQ(human.opponent, nullptr);
}

// Sector 1 reads entry 0 and sector 4 reads entry 3. Numbers outside 1 to 4, including 0 and
// negative ones, give 0 instead of reading past the array.
TEST_F(RaceStatus, SectorTargetsCountFromOne) {
    UseRace(9);
    GRacerInfo& r = AddRacer(1);
    for (int i = 0; i < 4; ++i)
        r.sectorTargetTimes[i] = 10.0f * (i + 1);
    const std::pair<int, float> cases[] = {{0, 0.0f}, {1, 10.0f}, {4, 40.0f}, {5, 0.0f}, {-3, 0.0f}};
    for (auto [i, t] : cases)
        EXPECT_EQ(r.GetSectorDynamicTargetTimeBaseOne(i), t) << i;
    // The larger value stays: 2 offered after 3 changes nothing.
    r.SetForBestSector(3.0f);
    r.SetForBestSector(2.0f);
    EXPECT_EQ(r.results.bestSector, 3.0f);
    r.SetCountdownDisabled(true);
    r.ResetRaceData();
    EXPECT_TRUE(r.IsCountdownDisabled()); // kept by the per-race reset
    r.SetCountdownDisabled(false);
    EXPECT_FALSE(r.IsCountdownDisabled());
}

} // namespace

namespace {

// Without racers there is no leader. Otherwise it is the racer in place 1, and racer 0 stands in
// when nobody holds that place or its holder has been knocked out. The knocked-out racer still
// counts as competing, so the last count is 2.
TEST_F(RaceStatus, LeaderIsTheFirstPlaceStillInTheRace) {
    EXPECT_EQ(mRace->GetLeader(), nullptr);
    UseRace(0);
    GRacerInfo& a = AddRacer(1);
    GRacerInfo& b = AddRacer(2, true);
    EXPECT_EQ(mRace->GetLeader(), &a); // nobody placed: racer 0
    b.place = 1;
    EXPECT_EQ(mRace->GetLeader(), &b);
    b.results.finishReason = kKnockedOut;
    EXPECT_EQ(mRace->GetLeader(), &a);
    EXPECT_EQ(mRace->CountHumanRacers(), 1);
    EXPECT_EQ(mRace->CountCompetingRacers(), 2);
}

} // namespace

namespace {

// The hurry-up timer runs on the seconds handed to Update, while the master timer that triggers it
// moves with Step. Here 29.5 + 1 passes 30 s, and the start message, once delivered, sets the
// countdown to 30.
TEST_F(RaceStatus, HurryUpStartsAtThirtySecondsOfAMultiplayerDrag) {
    for (UCrc32 kind : {Hermes::MStartHurryUpTimer::kKind, Hermes::MNotifyRaceFinished::kKind})
        Hermes::SubscribeFunction(Record, kind, Hermes::Ports::kGameplay);
    mWorld.values[3037] = 1;
    UseRace(17);
    AddRacer(1, true);
    mRace->MasterTimer().Reset(29.5f);
    mRace->MasterTimer().Start();
    Step(1.0f);
    mRace->Update(1.0f);
    auto heard = Drain(); // delivers the start to the race status too
    ASSERT_EQ(OfKind(heard, Hermes::MStartHurryUpTimer::kKind.GetValue()).size(), 1u);
    ASSERT_TRUE(mRace->IsHurryUpActive());
    EXPECT_EQ(mRace->GetHurryUpRemaining(), 30.0f);
    // A second start while running is ignored.
    Hermes::MStartHurryUpTimer again(5.0f);
    again.Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(mRace->GetHurryUpRemaining(), 30.0f);
    Log().clear();

    mRace->Update(10.0f); // 20 s left: the player sees the countdown
    heard = Drain();
    EXPECT_EQ(OfKind(heard, kFlasherKind).size(), 1u);
    EXPECT_TRUE(OfKind(heard, Hermes::MNotifyRaceFinished::kKind.GetValue()).empty());
    for (int i = 0; i < 2; ++i) {
        // Takes the 20 s that are left below zero. The timer stays active after running out, so
        // the finish message comes again with the next update until the stop message arrives.
        mRace->Update(25.0f); // ran out: finished, every update until stopped
        const auto finished = OfKind(Drain(), Hermes::MNotifyRaceFinished::kKind.GetValue());
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].words[0], 2u);
    }
    Hermes::MStopHurryUpTimer stop;
    stop.Send(Hermes::Ports::kGameplay);
    EXPECT_FALSE(mRace->IsHurryUpActive());
    mRace->Update(1.0f);
    EXPECT_TRUE(OfKind(Drain(), Hermes::MNotifyRaceFinished::kKind.GetValue()).empty());
}

// Each pair misses one of the two conditions: a drag race that is not multiplayer, then a
// multiplayer race of another type. The clock passes 30 s in both, so the time alone must not
// start the countdown.
TEST_F(RaceStatus, NoHurryUpOfflineOrOutsideDrag) {
    Hermes::SubscribeFunction(Record, Hermes::MStartHurryUpTimer::kKind, Hermes::Ports::kGameplay);
    for (auto [multiplayer, type] : {std::pair{0, 17}, std::pair{1, 6}}) {
        mWorld.values[3037] = multiplayer;
        UseRace(type);
        mRace->MasterTimer().Reset(29.5f);
        mRace->MasterTimer().Start();
        Step(1.0f);
        mRace->Update(1.0f);
        EXPECT_TRUE(OfKind(Drain(), Hermes::MStartHurryUpTimer::kKind.GetValue()).empty()) << type;
    }
}

} // namespace

namespace {

TEST_F(RaceStatus, RoamingWaitsForStreamingAndDropsTheRace) {
    struct Streaming : RacePreparation {
        int loadingFrames = 3;
        int frames = 0;
        bool IsStreamerIdle() override { return loadingFrames == 0; }
        void RunLoadingFrame() override {
            ++frames;
            --loadingFrames;
        }
    } streaming;
    RacePreparationService::Scoped installed(streaming);
    Hermes::SubscribeFunction(Record, Hermes::Kinds::kMNotifyRoamStarted, Hermes::Ports::kGameplay);
    UseRace(0);
    mRace->nodeDistances[1] = 5.0f;
    mRace->SetPlayMode(1);
    mRace->SetRoaming();
    EXPECT_EQ(streaming.frames, 3);
    EXPECT_FALSE(mRace->IsRaceActive());
    EXPECT_EQ(mRace->GetRaceParameters(), nullptr);
    // Roaming has play mode 3, so the mode 1 set above is overwritten along with the race's own
    // data.
    EXPECT_EQ(mRace->GetPlayMode(), 3);
    EXPECT_TRUE(mRace->nodeDistances.empty());
    EXPECT_EQ(OfKind(Drain(), Hermes::Kinds::kMNotifyRoamStarted.GetValue()).size(), 1u);
    // A new race start makes it active again with a fresh clock.
    mRace->MasterTimer().Start();
    Step(3.0f);
    mRace->StartRace();
    EXPECT_TRUE(mRace->IsRaceActive());
    EXPECT_EQ(mRace->MasterTimer().GetTime(), 0.0f);
}

// As a vehicle cache the race status keeps its racers' vehicles while a
// race is set up, and leaves the list of caches with its end.
TEST_F(RaceStatus, KeepsItsRacersVehiclesFromRelease) {
    // Counts the entries in the global cache list that carry this name, which shows both that the
    // race status is listed once and that destroying it takes it off again.
    auto named = [] {
        int n = 0;
        for (IVehicleCache* cache : IVehicleCache::List)
            if (std::strcmp(cache->GetCacheName(), "GRaceStatus") == 0) ++n;
        return n;
    };
    ChassisRig::Car racing(Attrib::Instance(), 3), parked(Attrib::Instance(), 4);
    UseRace(0);
    // Real cars are used here because MayRelease is given the vehicle itself, and the cache has to
    // match it with the handle stored in the racer's slot.
    mRace->AddRacer(racing.GetSimable()->GetInstanceHandle());
    EXPECT_EQ(named(), 1);
    EXPECT_FALSE(IVehicleCache::MayRelease(racing, nullptr));
    EXPECT_TRUE(IVehicleCache::MayRelease(parked, nullptr));
    EXPECT_TRUE(IVehicleCache::MayRelease(racing, mRace)); // its own request
    mRace->SetRaceActive(false);
    EXPECT_TRUE(IVehicleCache::MayRelease(racing, nullptr));
    mParams.reset();
    GRaceStatus::DestroyInstance();
    mRace = nullptr;
    EXPECT_EQ(named(), 0);
}

// The per-race reset suspends the opponents first; a race chosen by an
// activity the database does not know leaves no race.
TEST_F(Preparation, ResetSuspendsOpponentsAndAnUnknownActivityLeavesNoRace) {
    UseRace(0);
    AddRacer(1).state = 9;
    mRace->ResetRaceData();
    EXPECT_EQ(mPrep.calls, (std::vector<std::string>{"suspend"}));
    EXPECT_EQ(mRace->Slot(0).state, kRacerStateReset);
    mRace->SetAllOpponentsActive(true);
    EXPECT_EQ(mPrep.calls.back(), "resume");

    mRace->SetRaceActivity(nullptr);
    EXPECT_EQ(mRace->GetRaceParameters(), nullptr);
    EXPECT_EQ(mRace->raceTypeCode, -1);
}

} // namespace
