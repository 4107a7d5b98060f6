// The Game functions that end a race, called from compiled script source on
// the race rig: finishes, knock-outs, the post-race flow and its results,
// points, and the career questions on a career game with hubs.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/tests/CareerFixture.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "script/tests/ScriptFunctionRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ScriptFunctionTest;
using Lines = std::vector<std::string>;

// Gives the simable's address cut to an int, the form in which handles appear in the heard lines.
// On a 64-bit build only the low 32 bits remain.
std::string HandleText(const Racer& r) {
    return Format("%d", static_cast<int>(reinterpret_cast<uintptr_t>(r.info->simable)));
}

class RaceEnd : public ScriptFunctions {};

TEST_F(RaceEnd, ALocalRacerFinishesOnceAndARemoteOneNotHere) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kPlayer, "a");
    const Racer r = AddCar(kRemote, "r");
    Global("car", a.simable);
    Global("remote", r.simable);
    // Throws away what setting up the race and the cars has produced, so the next check sees the
    // script's output alone.
    Heard();
    Run("Game.NotifyRacerFinished(car) Game.NotifyRacerFinished(remote)");
    EXPECT_EQ(Heard("Gameplay"), (Lines{"Gameplay MNotifyRacerFinished " + HandleText(a) + " 1034"}));
    // The race flow marks the racer finished: a second report sends nothing.
    a.info->results.finishReason |= kFinished;
    Run("Game.NotifyRacerFinished(car)");
    EXPECT_TRUE(Heard("Gameplay").empty());
    // Racing (state 8): reason 6.
    a.info->results.finishReason = 0;
    a.info->state = kRacerStateRacing;
    Run("Game.NotifyRacerFinished(car)");
    EXPECT_EQ(Heard("Gameplay"), (Lines{"Gameplay MNotifyRacerFinished " + HandleText(a) + " 6"}));
}

TEST_F(RaceEnd, AKnockoutHappensOnceAndNamesTheRacerUnlessItIsThePlayer) {
    UseDataRace(kRace, 12);
    const Racer a = AddCar(kPlayer, "a");
    const Racer b = AddCar(kLocalAI, "Blade");
    AddPlayer(a.simable);
    Global("car", a.simable);
    Global("other", b.simable);
    Heard();
    // Another racer's knock-out shows that racer's name, here [Blade]. The player's own, further
    // down, uses a different text and [-] for the name.
    Run("Game.KnockoutRacer(other)");
    EXPECT_EQ(Heard(), (Lines{"list state Blade 0", "Gameplay MNotifyRacerFinished " + HandleText(b) + " 26",
                              "Gameplay MNotifyKnockedOut " + HandleText(b),
                              "flasher 0 [HUD_PURSUIT_KNOCKOUT_OUT] [Blade] 9847B3E3"}));
    // The rig records the finish message but does not mark the racer, so the bit is set by hand.
    // Once it is there, neither totalling nor knocking out reports anything again.
    b.info->results.finishReason |= kKnockedOut;
    Run("Game.TotalRacer(other) Game.KnockoutRacer(nil)");
    EXPECT_TRUE(Heard().empty());
    Run("Game.KnockoutRacer(car)");
    const Lines heard = Heard("flasher");
    EXPECT_EQ(heard, (Lines{"flasher 0 [HUD_PURSUIT_KNOCKOUT_KNOCKED_OUT] [-] 9847B3E3"}));
}

TEST_F(RaceEnd, TheRaceFinishForAPlayerIsCompleteAndAComputerDriverStops) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kPlayer, "a");
    const Racer b = AddCar(kRemote, "b");
    b.info->opponent = nullptr; // a computer car without opponent
    AddPlayer(a.simable);
    Global("other", b.simable);
    // The script global keeps the handle of an object that is then destroyed. The function has to
    // notice this and must not take the car for the player's.
    auto gone = std::make_unique<TestSimable>();
    Global("stale", gone.get());
    gone.reset();
    Heard();
    Run("Game.NotifyRaceFinished(stale)");
    EXPECT_FLOAT_EQ(a.info->completion, 0.0f) << "a car that is gone is not the player's";
    // A nil car counts as the player's: completion goes from 0 to 100 and input is blocked. The
    // computer car is told to stop instead.
    Run("Game.NotifyRaceFinished(nil) Game.NotifyRaceFinished(other)");
    EXPECT_FLOAT_EQ(a.info->completion, 100.0f);
    EXPECT_EQ(a.car->inputBlock, 1);
    EXPECT_EQ(Heard("stop"), (Lines{Format("stop b %08X", HashString32("AIGoalStopShort"))}));
}

TEST_F(RaceEnd, ThePostRaceFlowChoosesWhatFollowsByPlayModeAndRace) {
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    struct Case {
        int playMode;
        uint32_t flags; // record flags: 0x10 stands for 8CB01ABF
        bool won;
        // Only what follows MEnterPostRaceFlow, which the loop puts in front for every case.
        Lines after;
    } cases[] = {
        // A lost pink-slip race in career play: the outcome, then the results.
        {3, 0, false, {"Gameplay MNotifyPinkSlipOutcome 0", "results 3"}},
        {3, 0x10, false, {"Gameplay MNotifyPinkSlipOutcome 0", "results 5"}},
        {3, 0, true, {"Gameplay MNotifyPinkSlipOutcome 1", "results 3"}},
        // Won with 8CB01ABF: straight to the outro.
        {3, 0x10, true, {"Gameplay MFlowReadyForOutro"}},
        // A quick race restarts and shows no results.
        {1, 0, false, {"Gameplay MRestartRace"}},
        {2, 0, false, {"results 3"}},
    };
    for (const Case& c : cases) {
        // Makes a distinct number for each row: play mode 3 with flag 0x10 and a win traces as 300
        // + 16 + 1 = 317.
        SCOPED_TRACE(c.playMode * 100 + c.flags + c.won);
        UseDataRace(kRace, 7, c.flags);
        mRace->SetPlayMode(c.playMode);
        // The place is 1 in the lost rows too, so the finish reason alone decides whether the race
        // counts as won.
        a.info->results.finishReason = c.won ? static_cast<uint32_t>(kFinished) : 0u;
        a.info->place = 1;
        Heard();
        Run("Game.EnterPostRaceFlow()");
        Lines heard;
        // Keeps results and Gameplay messages and drops other rig output; rfind with position 0 is
        // a starts-with test.
        for (const std::string& line : Heard())
            if (line.rfind("results", 0) == 0 || line.rfind("Gameplay M", 0) == 0) heard.push_back(line);
        Lines expected{"Gameplay MEnterPostRaceFlow"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(heard, expected);
    }
    // The race was abandoned: no checkpoints, every car back on its racing goal.
    EXPECT_TRUE(mRace->checkpoints.empty());
    Run("Game.AbandonRace()");
    EXPECT_EQ(Heard("racing goal"), (Lines{"racing goal a"}));
}

TEST_F(RaceEnd, PointsNeverGoBelowZeroAndALossIsSpelledOut) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    Global("car", a.simable);
    Heard();
    // Zero points still flash and play the sound, but bring up no message.
    Run("Game.AwardPoints(car, 0)");
    EXPECT_EQ(Heard(), (Lines{"flash 0.2", "ui sound 2"}));
    // Taking 20 away would go below zero, so the total is held at 0. Both awards flash and sound,
    // and only the loss adds a flasher line.
    Run("Game.AwardCash(car, 5) Game.AwardPoints(car, -20)");
    EXPECT_FLOAT_EQ(a.info->results.points, 0.0f);
    EXPECT_EQ(Heard(), (Lines{"flash 0.2", "ui sound 2", "flash 0.2", "ui sound 2",
                              "flasher 0 [862A0519\n89A159A3] 00000000 A6797F23 2 1 1"}));
    // Without a car nothing is awarded and nothing is shown.
    Run("Game.AwardPoints(nil, -20)");
    EXPECT_TRUE(Heard().empty());
}

class OnlineRace final : public OnlineGame {
public:
    bool IsOnlineRaceActive() override { return true; }
};

TEST_F(RaceEnd, HumanPlayersAreDoneOfflineWhileComputersStillRaceButNotOnline) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kPlayer, "a");
    const Racer b = AddCar(kLocalAI, "b");
    // Class 0 is counted as a human driver and class 3 is not, which is what separates the two
    // questions below.
    vehicles.driverClass[a.info->simable] = 0;
    vehicles.driverClass[b.info->simable] = 3;
    EXPECT_EQ(Run("return Game.AllHumanPlayersDone(), Game.AllRacersDone()"), "false false");
    a.info->results.finishReason = kFinished;
    EXPECT_EQ(Run("return Game.AllHumanPlayersDone(), Game.AllRacersDone()"), "true false");
    OnlineRace online;
    // The racers are unchanged from the check before, so the answer turns to false only because an
    // online race is active. The service is declared after the object it points to and so is
    // removed first.
    OnlineGameService::Scoped installed(online);
    EXPECT_EQ(Run("return Game.AllHumanPlayersDone()"), "false");
}

TEST_F(RaceEnd, ATutorialOrCinematicThatCannotPlayIsReportedDone) {
    Heard();
    Run("Game.PlayTutorial() Game.PlayFinishCamera('', 'b')");
    const Lines heard = Heard("Gameplay");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "Gameplay MNotifyMovieFinished");
    EXPECT_EQ(heard[1].rfind("Gameplay MNISComplete", 0), 0u) << "the option cannot be read: the first name";
}

// The career questions on a career game with hubs.
class RaceEndInCareer : public CareerTest::CareerData {
protected:
    // The career data has to be there first. GCareer is built from the hub and tier lists of the
    // game, so the game comes before it, and TearDown releases the career before the game.
    void SetUp() override {
        CareerData::SetUp();
        EventSys::InitQueues();
        Hermes::ResetPorts();
        HeardLines().clear();
        // Replaces what the event does when it runs with a line in the heard list. The action
        // outlasts the fixture, so TearDown has to clear it.
        EShowResults::SetAction([](EShowResults& e) { Say(Format("results %d", e.mKind)); });
        game = std::make_unique<GKelmorathGame>();
        career = std::make_unique<GCareer>(game->HubList(), game->TierList());
        GRaceStatus::CreateInstance();
        runtime = std::make_unique<LuaRuntime>();
        // This runtime is created directly, so the script library has to be registered before a
        // probe can call Game functions.
        LuaRegisterLibrary(runtime->State());
    }
    void TearDown() override {
        runtime.reset();
        GRaceStatus::DestroyInstance();
        career.reset();
        game.reset();
        EShowResults::SetAction(nullptr);
        EventSys::InitQueues();
        Hermes::ResetPorts();
        CareerData::TearDown();
    }
    std::string Run(const std::string& body) { return RunProbe(runtime->State(), body); }

    // Counts the career commands run.
    class FrontEnd final : public NullLuaFrontEnd {
    public:
        void RunCareerHubQuitToFE() override { ++quits; }
        int quits = 0;
    } frontEnd;
    // Members are built in order and destroyed in reverse, so the service lets go of frontEnd
    // before frontEnd itself is destroyed. Keep it declared after frontEnd.
    LuaFrontEndService::Scoped frontEndInstalled{frontEnd};
    std::unique_ptr<GKelmorathGame> game;
    std::unique_ptr<GCareer> career;
    std::unique_ptr<LuaRuntime> runtime;
};

TEST_F(RaceEndInCareer, AHubWithoutAKingIsNeverDominatedAndAPracticeHubShowsResults) {
    // No current hub has been set yet: the questions must answer false and 0 without one.
    EXPECT_EQ(Run("return Game.CheckKingHubDominated(), Game.GetCurrentHubDifficultyLevel()"), "false 0");
    GHub* hub = game->FindHub(CareerTest::kHubPoints);
    ASSERT_NE(hub, nullptr);
    game->SetCurrentHub(hub);
    EXPECT_EQ(Run("return Game.CheckKingHubDominated()"), "false");
    EXPECT_EQ(frontEnd.quits, 0) << "nothing changed";
    hub->SetPracticeMode(true);
    Run("Game.EnterPostRaceFlow()");
    // The results screen is requested through a queued event, so its line appears only once the
    // queue has been pumped.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(HeardLines(), (Lines{"results 3"}));
}

} // namespace
