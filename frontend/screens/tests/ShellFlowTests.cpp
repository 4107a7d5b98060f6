// The shell's and race's flows driven through their handlers without the
// engine's packages: the boot list and its timing on a manual clock, the
// splash's START and idle rules, the demonstration map's choices, the dialog
// functions, the bundle loader's hand-over and the pause and post-race
// exits.
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/ScreenFlows.h"
#include "frontend/screens/career/FEDemoHub.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEHubRoot.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FEBundleStateManager.h"
#include "frontend/screens/race/FEPause.h"
#include "frontend/screens/race/FEPostRace.h"
#include "frontend/screens/race/FeOnlineDisconnect.h"
#include "frontend/screens/shell/FEBootFlow.h"
#include "frontend/screens/shell/FEDemoMain.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/shell/FEMovies.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"
#include "frontend/screens/online/FELeaderboard.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/dal/tests/DALCareerData.h"

#include "core/BuildRegion.h"
#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/MainLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace FEBootStates;

uint32_t gNow = 0;
uint32_t ManualClock() {
    return gNow;
}

// The data values the flows read and write.
using DataValues = screentest::Values;

// A parent that hears its children's results.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
    void OnChildFinished(int result) override { results.push_back(result); }
    std::vector<int> results;
};

// A child that returns its result when asked.
class Child final : public FEStateManager {
public:
    explicit Child(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override { started = true; }
    bool started = false;
};

// The events the flows queued, by kind, once the queue is pumped.
struct QueuedEvents {
    QueuedEvents() {
        EQuitToFE::SetAction([](EQuitToFE& e) { Seen().push_back("EQuitToFE " + std::to_string(e.mCause)); });
        EUnPause::SetAction([](EUnPause&) { Seen().push_back("EUnPause"); });
        ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) {
            Seen().push_back("ELoadingScreenOn " + std::to_string(e.mKind) + " " + std::to_string(e.mValue));
        });
        EventSys::PumpGeneralQueue();
        Seen().clear();
    }
    ~QueuedEvents() {
        EQuitToFE::SetAction(nullptr);
        EUnPause::SetAction(nullptr);
        ELoadingScreenOn::SetAction(nullptr);
        EventSys::PumpGeneralQueue();
    }
    static std::vector<std::string>& Seen() {
        static std::vector<std::string> seen;
        return seen;
    }
    std::vector<std::string> Pump() {
        Seen().clear();
        EventSys::PumpGeneralQueue();
        return Seen();
    }
};

class ShellFlows : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1000;
        FEBootFlowStateManager::SetClock(&ManualClock);
        SetBuildRegion(0);
    }
    void TearDown() override {
        FEBootFlowStateManager::SetClock(nullptr);
        SetBuildRegion(0);
        FEDialogConfig::SetPending(nullptr);
        EventSys::PumpGeneralQueue();
    }
    static void Pass(float seconds) { gNow += uint32_t(seconds * 4000.0f); }

    DataValues data;
    ScopedScreenDataAccess access{data};
    Parent parent;
};

std::vector<int> NodeIds(const FEBootFlowStateManager& flow) {
    std::vector<int> ids;
    for (const auto& node : flow.GetNodes())
        ids.push_back(node->id);
    return ids;
}

TEST_F(ShellFlows, BootListFollowsTheBuildRegion) {
    struct Case {
        int region;
        std::vector<int> ids;
    } cases[] = {{0, {kNotice, kRating, kCarLegal, kMusicLegal, kBumper, kAttract, kSplash, kExit}},
                 {1, {kNotice, kCarLegal, kMusicLegal, kBumper, kAttract, kSplash, kExit}}};
    for (const Case& c : cases) {
        SetBuildRegion(c.region);
        FEDemoBootFlowStateManager flow(&parent, 0);
        flow.Start();
        EXPECT_EQ(NodeIds(flow), c.ids) << "region " << c.region;
        // The notice screen comes first, shown under its display state.
        EXPECT_EQ(flow.GetCurrentNode()->id, kNotice);
        EXPECT_EQ(flow.GetSubState(), kNoticeShown);
    }
}

// A boot list with every optional state, as a build could make it.
class OptionalBootFlow final : public FEBootFlowStateManager {
public:
    using FEBootFlowStateManager::FEBootFlowStateManager;
    void BuildStateList() override {
        for (int id : {kProfileLoad, kBlackScreen, kProfileCheck, kPressStart, kNothing})
            AddTimedState(id, FEBootFlowState::kNoTimeOut, false);
        AddPackageState(kLanguage, LanguageSelectScreen::kPackage, 15, false, kLanguageShown, 0.0f);
        AddTimedState(kSplash, FEBootFlowState::kNoTimeOut, false);
    }
};

std::vector<int> gCardModes;
FEStateManager* MakeCard(const FEFlowRequest& r) {
    gCardModes.push_back(r.entryValue);
    return new Child(r.parent);
}

// The optional states in order: the profile load and the profile check as
// memory-card children (or done at once without a memory-card flow), the
// black screen leaving once it is up, the controller question without a
// controller, the state that only advances and the language list's time-out.
TEST_F(ShellFlows, OptionalBootStatesRunInTheirOrder) {
    for (bool cards : {true, false}) {
        gCardModes.clear();
        FEFlows::ScopedRow row(FEFlows::kMemcard, cards ? &MakeCard : nullptr);
        OptionalBootFlow flow(&parent, 0);
        flow.Start();
        if (cards) {
            EXPECT_EQ(flow.GetSubState(), kProfileLoadShown);
            flow.OnChildFinished(0);
        }
        EXPECT_EQ(flow.GetSubState(), kBlackScreenShownState);
        flow.OnActivate();
        if (cards) {
            EXPECT_EQ(flow.GetSubState(), kProfileCheckShown);
            // Result 2 of the profile check skips a later profile load.
            flow.OnChildFinished(2);
        }
        EXPECT_EQ(gCardModes, (cards ? std::vector<int>{0, 4} : std::vector<int>{})) << cards;
        // No controller: the question, whose button goes on.
        EXPECT_EQ(flow.GetCurrentNode()->id, kPressStart);
        EXPECT_EQ(flow.GetSubState(), kNoController);
        flow.OnButtonSelected(0);
        EXPECT_EQ(flow.GetNextSubState(), kNothing);
        flow.ProcessTransitions();
        // The state that only advances goes on to the language list at once.
        EXPECT_EQ(flow.GetCurrentNode()->id, kLanguage);
        EXPECT_EQ(flow.GetSubState(), kLanguageShown);
        // Accept does not leave the list; its 15 s do.
        flow.OnAccept();
        EXPECT_EQ(flow.GetSubState(), kLanguageShown);
        Pass(15.1f);
        flow.Update();
        EXPECT_EQ(flow.GetNextSubState(), kSplash);
    }
}

// The language list offers the current language first, then the other
// selectable one, each labelled by its "no translation" text.
TEST_F(ShellFlows, LanguageListPutsTheCurrentLanguageFirst) {
    std::vector<uint32_t> ids, texts;
    LanguageSelectScreen::LanguageItems(ids, texts);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 10}));
    EXPECT_EQ(texts, (std::vector<uint32_t>{FEHashUpper("LANG_ENGLISH_NO_TRANSLATION"),
                                            FEHashUpper("LANG_MEXICAN_NO_TRANSLATION")}));
}

TEST_F(ShellFlows, TimedScreensLeaveAfterTheirSecondsAndAcceptDoesNotSkipThem) {
    FEDemoBootFlowStateManager flow(&parent, 0);
    flow.Start();
    flow.OnAccept();
    EXPECT_FALSE(flow.IsSubStateChangePending());
    Pass(2.9f);
    flow.Update();
    EXPECT_FALSE(flow.IsSubStateChangePending());
    Pass(0.2f);
    flow.Update();
    EXPECT_TRUE(flow.IsSubStateChangePending());
    EXPECT_EQ(flow.GetNextSubState(), kRating);
    EXPECT_EQ(flow.GetCurrentNode()->id, kRating);
}

TEST_F(ShellFlows, MoviesSkipByTheirRules) {
    FEDemoBootFlowStateManager flow(&parent, 0);
    flow.Start();
    // On to the bumper movie.
    while (flow.GetCurrentNode()->id != kBumper)
        flow.AdvanceNow();
    EXPECT_EQ(flow.GetSubState(), kMovieShown);
    Pass(6.9f);
    flow.OnAccept();
    EXPECT_FALSE(flow.IsSubStateChangePending()) << "the bumper can be skipped only after 7 s";
    Pass(0.2f);
    flow.OnAccept();
    EXPECT_EQ(flow.GetNextSubState(), kAttract);
    // The attract movie is skippable at once.
    flow.SetSubState(flow.GetNextSubState());
    ASSERT_EQ(flow.GetCurrentNode()->id, kAttract);
    flow.OnAccept();
    EXPECT_EQ(flow.GetNextSubState(), kSplash);
}

TEST(MovieAudioLanguage, OnlyTheLocalisedMoviesTakeThePlayersLanguage) {
    const struct {
        const char* movie;
        int32_t language;
        const char* code;
    } cases[] = {
        {"Tutorial_Drifting", 1, "FR"},
        {"tutorial_x", 15, "RU"},
        {"FMV01_CAREER_INTRO", 1, "FR"},
        {"IntroKing05", 14, "JA"},
        {"FMV02_Career_extro_b", 1, "FR"},
        {"FMV17_Showdown_King_Def", 1, "FR"},
        {"QZ_Bumper", 1, "EN"},
        {"Tutoria", 1, "EN"},
        {"FMV17_Showdown_King", 1, "EN"},
        {"Tutorial_Drifting", 5, "EN"},  // a language recorded in English
        {"Tutorial_Drifting", 99, "EN"}, // an id the table lacks
        {nullptr, 1, "EN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(MovieAudioLanguageCode(c.movie, c.language), c.code) << (c.movie ? c.movie : "(none)");
}

TEST_F(ShellFlows, AMovieThatEndsAdvancesTheList) {
    FEDemoBootFlowStateManager flow(&parent, 1);
    flow.Start();
    // Entry 1 starts at the attract movie.
    EXPECT_EQ(flow.GetCurrentNode()->id, kAttract);
    EXPECT_EQ(flow.GetSubState(), kMovieShown);
    // A missing movie is reported as ended.
    flow.OnMovieSkipped();
    EXPECT_EQ(flow.GetNextSubState(), kSplash);
}

TEST_F(ShellFlows, SplashTakesStartAfterFourSecondsAndReturnsToAttractWhenIdle) {
    FEDemoBootFlowStateManager flow(&parent, 1);
    flow.Start();
    flow.AdvanceNow();
    ASSERT_EQ(flow.GetSubState(), kSplashShown);
    Pass(3.9f);
    flow.OnStart();
    EXPECT_TRUE(flow.IsBlackScreenShown()) << "START before 4 s is ignored";
    Pass(0.2f);
    flow.OnStart();
    EXPECT_FALSE(flow.IsBlackScreenShown());
    EXPECT_EQ(flow.GetSubState(), kExit);
    EXPECT_EQ(flow.GetResult(), 0);

    FEDemoBootFlowStateManager idle(&parent, 1);
    idle.Start();
    idle.AdvanceNow();
    Pass(30.1f);
    idle.Update();
    EXPECT_EQ(idle.GetCurrentNode()->id, kAttract);
    EXPECT_EQ(idle.GetNextSubState(), kAttract);
    EXPECT_EQ(idle.GetSplashTime(), FEBootFlowState::kNotRunning);
}

TEST_F(ShellFlows, MapChoicesWriteTheirHubAndCar) {
    struct Case {
        const char* button;
        int hub, car;
    } cases[] = {{"BUTTON_1", int(0x5262B260u), int(0x597B85C3u)},
                 {"BUTTON_2", int(0x4C90B329u), int(0xBB75E3A2u)}};
    for (const Case& c : cases) {
        parent.results.clear();
        auto* menu = new FEDemoMainStateManager(&parent, 0);
        parent.PushChild(menu, 3);
        EXPECT_EQ(menu->GetSubState(), 0);
        EXPECT_STREQ(menu->GetPackageName(), FEDemoMainStateManager::kMapPackage);
        menu->OnButtonSelected(FEHashUpper(c.button));
        EXPECT_EQ(data.values[14001], c.hub) << c.button;
        EXPECT_EQ(data.values[6002], c.car) << c.button;
        EXPECT_EQ(parent.results, std::vector<int>{0});
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(ShellFlows, ADialogCallReplacesTheOneBefore) {
    FEShowDialogChoice("Quit?");
    const FEDialogConfig* first = FEDialogConfig::Pending();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->buttonCount, 2);
    FEShowDialogOK("Done");
    const FEDialogConfig* second = FEDialogConfig::Pending();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->buttonCount, 1);
    EXPECT_EQ(second->body.front(), uint16_t('D'));
    FEShowDialogButtons(0x1234u, 0, 0, 0, 0, true);
    EXPECT_EQ(FEDialogConfig::Pending()->buttonCount, 0);
    char text[16] = "name";
    FEOpenTextEntry(0, 3, text, 15, false, 0);
    const FEDialogConfig* entry = FEDialogConfig::Pending();
    EXPECT_TRUE(entry->textEntry);
    EXPECT_EQ(entry->entryText, text);
    EXPECT_EQ(entry->maxLength, 15);
    EXPECT_EQ(entry->buttonCount, 1);
}

TEST_F(ShellFlows, BundleLoaderRunsItsChildAndPassesItsResult) {
    auto* loader = new FEBundleStateManager(&parent, "GLOBAL\\NOSUCH.BUN");
    auto* child = new Child(loader);
    loader->SetChildFlow(child);
    parent.PushChild(loader, 6);
    EXPECT_EQ(loader->GetSubState(), 0);
    EXPECT_FALSE(child->started);
    // The load's completion (a file that cannot be read completes too).
    FEBundleStateManager::OnLoaded(nullptr);
    EXPECT_TRUE(loader->IsLoaded());
    EXPECT_TRUE(child->started);
    EXPECT_EQ(loader->GetSubState(), 1);
    child->ExitWithResult(3, false);
    EXPECT_EQ(parent.results, std::vector<int>{3});
    EventSys::PumpGeneralQueue();
}

TEST_F(ShellFlows, PauseExitsByItsAnswers) {
    QueuedEvents events;
    const uint32_t yes = FEDialogScreen::kNormalSet[1], no = FEDialogScreen::kNormalSet[0];
    {
        // Back on the menu resumes.
        auto& pause = *new FEDemoPauseStateManager(&parent);
        parent.PushChild(&pause, 6);
        pause.OnBack();
        EXPECT_EQ(pause.GetResult(), FEPauseStateManager::kResume);
    }
    {
        // The quit question: the first button returns to the menu, the
        // second quits; a flagged race goes straight to the front end.
        data.values[3027] = 1;
        auto& pause = *new FEDemoPauseStateManager(&parent);
        parent.PushChild(&pause, 6);
        pause.OnItemChosen(3, 12);
        EXPECT_EQ(pause.GetSubState(), FEPauseStates::kQuitQuestion);
        pause.OnButtonSelected(no);
        EXPECT_EQ(pause.GetNextSubState(), FEPauseStates::kMenu);
        pause.SetSubState(FEPauseStates::kQuitQuestion);
        pause.OnButtonSelected(yes);
        EXPECT_EQ(pause.GetResult(), FEPauseStateManager::kQuit);
        EXPECT_EQ(data.values[6006], -1);
        EXPECT_EQ(events.Pump(), (std::vector<std::string>{"EUnPause", "EQuitToFE 3"}));
    }
    {
        // Any other race is quit through the race scripts, behind the
        // loading screen.
        data.values[3027] = 0;
        auto& pause = *new FEDemoPauseStateManager(&parent);
        parent.PushChild(&pause, 6);
        pause.OnItemChosen(3, 12);
        pause.OnButtonSelected(yes);
        EXPECT_EQ(events.Pump(), (std::vector<std::string>{"ELoadingScreenOn 4 5", "EUnPause"}));
    }
    {
        // Restart without repairs goes at once.
        data.values[3034] = 0;
        auto& pause = *new FEDemoPauseStateManager(&parent);
        parent.PushChild(&pause, 6);
        pause.OnItemChosen(0, 12);
        EXPECT_EQ(pause.GetSubState(), FEPauseStates::kRestartQuestion);
        pause.OnButtonSelected(yes);
        EXPECT_EQ(pause.GetResult(), FEPauseStateManager::kRestart);
    }
    {
        // A damaged car outside a challenge hub restarts without a repair
        // while the repair flow is absent.
        data.values[3034] = 1;
        auto& pause = *new FEDemoPauseStateManager(&parent);
        parent.PushChild(&pause, 6);
        pause.OnItemChosen(0, 12);
        pause.OnButtonSelected(yes);
        EXPECT_EQ(pause.GetResult(), FEPauseStateManager::kRestart);
    }
}

TEST_F(ShellFlows, PostRaceLeavesOnceAndKeepsAnEarlyLeave) {
    QueuedEvents events;
    {
        auto& flow = *new FEDemoPostRaceStateManager(&parent);
        parent.PushChild(&flow, 9);
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kResults);
        // Before the screen is up the leave waits, as exit 9 whatever asked.
        flow.OnButtonPressed4();
        EXPECT_TRUE(flow.IsLeavePending());
        EXPECT_FALSE(flow.HasLeft());
        flow.OnActivate();
        flow.OnScreenReady();
        EXPECT_TRUE(flow.HasLeft());
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kExitContinue);
        flow.OnButtonPressed4();
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kExitContinue) << "a second leave does nothing";
    }
    events.Pump();
    struct Case {
        int flagged;
        bool restart;
        int exitState;
        std::vector<std::string> events;
    } cases[] = {{1, false, FEPostRaceStates::kExitContinue, {"EUnPause", "EQuitToFE 3"}},
                 {0, false, FEPostRaceStates::kExitContinue, {"EUnPause"}},
                 {0, true, FEPostRaceStates::kExitRestart, {"ELoadingScreenOn 3 7"}}};
    for (const Case& c : cases) {
        data.values[3027] = c.flagged;
        auto& flow = *new FEDemoPostRaceStateManager(&parent);
        parent.PushChild(&flow, 9);
        flow.OnActivate();
        if (c.restart)
            flow.OnButtonPressed4();
        else
            flow.OnAccept();
        EXPECT_EQ(flow.GetSubState(), c.exitState);
        std::vector<std::string> seen = events.Pump();
        // The restart event shows its loading screen as it is processed.
        EXPECT_EQ(seen, c.events) << "flagged " << c.flagged << " restart " << c.restart;
    }
}

// The values with the winnings statistics the flow sends.
class WinningsValues final : public screentest::Values {
public:
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* w = dynamic_cast<DALOnlineCommands::SendRVarCareerWinnings*>(command)) {
            sent.push_back(w->mAmount);
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    std::vector<int> sent;
};

TEST_F(ShellFlows, RewardsCreditTheCareerPrizeOnceAndOnlyInCareerHubRaces) {
    struct Case {
        int careerRace, customHub, prize;
        bool readyFirst;
        int cash;
        std::vector<int> sent;
    } cases[] = {{1, 0, 500, true, 1500, {500}}, {1, 0, 500, false, 1500, {500}}, {0, 0, 500, true, 1000, {}},
                 {1, 1, 500, true, 1000, {}},    {1, 0, -1, true, 1000, {}},      {1, 0, 0, true, 1000, {0}}};
    for (const Case& c : cases) {
        WinningsValues values;
        ScopedScreenDataAccess installed{values};
        values.values = {{3015, c.careerRace}, {14021, c.customHub}, {18007, c.prize}, {6005, 1000}};
        auto& flow = *new SinglePlayerPostRaceStateManager(&parent);
        parent.PushChild(&flow, 9);
        // Accepted twice: before the screen is up the second accept waits
        // with the first.
        if (c.readyFirst) flow.OnActivate();
        flow.AcceptRewards();
        flow.AcceptRewards();
        if (!c.readyFirst) {
            flow.OnActivate();
            flow.OnScreenReady();
        }
        EXPECT_TRUE(flow.HasLeft());
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kExitContinue);
        EXPECT_EQ(values.values[6005], c.cash) << c.careerRace << c.customHub << c.prize << c.readyFirst;
        EXPECT_EQ(values.sent, c.sent) << c.careerRace << c.customHub << c.prize << c.readyFirst;
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(ShellFlows, LeavingTheHeatShowsTheLoadingScreenButInTheThirdHeat) {
    QueuedEvents events;
    for (int heat : {0, 2}) {
        data.values[3012] = heat;
        auto& flow = *new FEDemoPostRaceStateManager(&parent);
        parent.PushChild(&flow, 9);
        flow.OnActivate();
        flow.LeaveWithState(FEPostRaceStates::kExitLeaveHeat);
        EXPECT_EQ(events.Pump(),
                  heat == 2 ? std::vector<std::string>{} : std::vector<std::string>{"ELoadingScreenOn 4 7"});
    }
}

} // namespace

namespace {

TEST_F(ShellFlows, AMovieFlowReturnsWhenItsMovieEnds) {
    auto* movies = new FEMoviesStateManager(&parent, "fmv01_career_intro");
    parent.PushChild(movies, 4);
    EXPECT_EQ(movies->GetSubState(), 0);
    EXPECT_STREQ(FEStateManager::GetFrontEndMovie(), "fmv01_career_intro");
    // Accept does nothing while the movie may not be skipped yet.
    movies->OnAccept();
    EXPECT_FALSE(movies->IsSubStateChangePending());
    movies->OnMovieSkipped();
    EXPECT_EQ(movies->GetNextSubState(), 1);
    movies->SetSubState(1);
    EXPECT_EQ(parent.results, std::vector<int>{-1});
    EventSys::PumpGeneralQueue();
}

// The race movie's bundle loader over the movie flow, as the front end
// makes it.
FEStateManager* MakeMovieBundle(const FEFlowRequest& r) {
    auto* loader = new FEBundleStateManager(r.parent, r.bundle);
    loader->SetChildFlow(new FEMoviesStateManager(loader, r.movie));
    return loader;
}

int gRaceMoviesFinished = 0;

// A race movie asked for by the game: the bundle loads, the movie flow
// plays the stored name (it is given none of its own), and when the movie
// ends or its file is missing (both reach the flow as skipped) the game
// hears that it finished and the flow is gone.
TEST_F(ShellFlows, ARaceMoviePlaysTheStoredNameAndTellsTheGameItFinished) {
    FEFlows::ScopedRow bundleRow{FEFlows::kBundle, &MakeMovieBundle};
    gRaceMoviesFinished = 0;
    const uint32_t listen = Hermes::SubscribeFunction([](const Hermes::Message&) { ++gRaceMoviesFinished; },
                                                      Hermes::Kinds::kMNotifyMovieFinished, Hermes::Ports::kGameplay);
    FEStateManager::ClearFrontEndMovie();
    {
        FEDemoManager root;
        root.PlayRaceMovie("race_intro");
        EXPECT_EQ(root.GetSubState(), FEMode_RaceMovie);
        FEBundleStateManager::OnLoaded(nullptr);
        auto* movies = dynamic_cast<FEMoviesStateManager*>(root.GetDeepestActive());
        ASSERT_NE(movies, nullptr);
        EXPECT_STREQ(FEStateManager::GetFrontEndMovie(), "race_intro");
        root.PlayRaceMovie("another");
        EXPECT_EQ(root.GetDeepestActive(), movies) << "the playing movie is not cut off";
        movies->OnMovieSkipped();
        movies->SetSubState(movies->GetNextSubState());
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(gRaceMoviesFinished, 1);
        EXPECT_EQ(root.GetChild(), nullptr);
    }
    EventSys::PumpGeneralQueue();
    Hermes::Unsubscribe(listen);
    FEStateManager::ClearFrontEndMovie();
}

} // namespace

namespace {

TEST(FeOnlineDisconnectKinds, MessagesAndQuitReasonsByKind) {
    struct Case {
        int kind;
        bool state7, pending;
        uint32_t message;
        int reason;
    } cases[] = {{0, true, false, 0xA47A6CAFu, 2},  {0, false, false, 0xC29CA9A4u, 2},
                 {1, false, true, 0x132E2DEAu, 2},  {1, false, false, 0xF828FAE7u, 2},
                 {2, false, false, 0xBCD439ABu, 8}, {3, false, false, 0xDFF71F5Eu, 8},
                 {4, false, false, 0xCA571225u, 0}, {5, false, false, 0x92F224FBu, 0},
                 {6, false, false, 0x46E2BE0Fu, 0}, {7, false, false, 0x9FEA94F9u, 2},
                 {9, false, false, 0u, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(FeOnlineDisconnect::MessageOf(c.kind, c.state7, c.pending), c.message) << "kind " << c.kind;
        EXPECT_EQ(FeOnlineDisconnect::QuitReason(c.kind), c.reason) << "kind " << c.kind;
    }
}

} // namespace

namespace {

// The career as the hub root sees it, recorded.
class CareerRecord final : public FEShellServices {
public:
    void SetCareerResume(bool on) override { log.push_back(on ? "resume on" : "resume off"); }
    void ClearCareerStats() override { log.push_back("stats cleared"); }
    bool ResetCurrentHub() override { return haveHub; }
    void SetHubRestartFlag(bool) override { log.push_back("restart flag"); }
    std::vector<std::string> log;
    bool haveHub = false;
};

FEStateManager* gHubFlow = nullptr;
FEStateManager* MakeHubFlow(const FEFlowRequest& r) {
    gHubFlow = new Child(r.parent);
    return gHubFlow;
}

TEST_F(ShellFlows, HubRootTurnsTheHubFlowsResultIntoItsNextStep) {
    QueuedEvents events;
    CareerRecord career;
    FEShellServicesService::Install(&career);
    {
        // A normal hub without pending rewards saves first; the hub flow
        // follows the save (taken as done without a memory-card flow).
        data.values[14022] = 1;
        FEFlows::ScopedRow hub(FEHubRootStateManager::kHubFlow, &MakeHubFlow);
        auto* root = new FEHubRootStateManager(&parent);
        parent.PushChild(root, 4);
        EXPECT_EQ(career.log, (std::vector<std::string>{"resume on", "resume on"}));
        EXPECT_EQ(root->GetSubState(), 0);
        ASSERT_NE(gHubFlow, nullptr);
        // Quit the career hub: resume on, save, then the quit event.
        career.log.clear();
        gHubFlow->ExitWithResult(2, false);
        EXPECT_EQ(career.log, std::vector<std::string>{"resume on"});
        EXPECT_EQ(events.Pump(), std::vector<std::string>{"EQuitToFE 3"});
    }
    {
        // An online game never saves; an event started returns 3.
        data.values[12023] = 1;
        career.log.clear();
        FEFlows::ScopedRow hub(FEHubRootStateManager::kHubFlow, &MakeHubFlow);
        parent.results.clear();
        auto* root = new FEHubRootStateManager(&parent);
        parent.PushChild(root, 4);
        EXPECT_TRUE(career.log.empty());
        gHubFlow->ExitWithResult(3, false);
        EXPECT_EQ(parent.results, std::vector<int>{3});
        EventSys::PumpGeneralQueue();
    }
    {
        // A restart without a current hub returns to the parent.
        FEFlows::ScopedRow hub(FEHubRootStateManager::kHubFlow, &MakeHubFlow);
        parent.results.clear();
        auto* root = new FEHubRootStateManager(&parent);
        parent.PushChild(root, 4);
        gHubFlow->ExitWithResult(5, false);
        EXPECT_EQ(parent.results, std::vector<int>{-1});
        EventSys::PumpGeneralQueue();
    }
    {
        // Leaving a two-player hub of flags 2 undoes split screen before
        // the quit: player 0 alone on port 0, the two-player switch off.
        data.values.erase(12023);
        data.values.erase(14022);
        data.values[14023] = 1;
        data.values[14024] = 1;
        data.values[14026] = 2;
        cFEng::CreateFEng();
        auto* frontEnd = new FEManager;
        frontEnd->SetPlayerPort(0, 3);
        frontEnd->SetPlayerPort(1, 2);
        frontEnd->SetCurrentPlayer(1);
        FEFlows::ScopedRow hub(FEHubRootStateManager::kHubFlow, &MakeHubFlow);
        events.Pump();
        auto* root = new FEHubRootStateManager(&parent);
        parent.PushChild(root, 4);
        ASSERT_NE(gHubFlow, nullptr);
        gHubFlow->ExitWithResult(1, false);
        EXPECT_EQ(frontEnd->GetCurrentPlayer(), 0);
        EXPECT_EQ(frontEnd->GetPlayerPort(0), 0);
        EXPECT_EQ(frontEnd->GetPlayerPort(1), int(FEManager::kNoPort));
        EXPECT_EQ(data.values[14024], 0);
        EXPECT_EQ(events.Pump(), std::vector<std::string>{"EQuitToFE 26"});
        delete frontEnd;
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    FEShellServicesService::Install(nullptr);
}

} // namespace

namespace {

// The hub's career car slots: two cars per mode slot index, the backup car
// serving the grip slot.
class HubCars final : public FEShellServices {
public:
    int32_t HubModeCar(int player, int, int slot) override {
        if (player != 0) return -1;
        return slot == 0 && gripCar != -1 ? gripCar : 100 + slot;
    }
    uint32_t HubModeCarName(int, int, int slot) override { return 0x1000u + uint32_t(slot); }
    int HubBackupMode(int, int) override { return 0; }
    bool IsOnlineLoggedIn() override { return online; }
    void ClearShadows() override { ++shadowsCleared; }
    bool HubRestartFlag() override { return restart; }
    bool CurrentRaceDay(Gameplay::GHubRecord& out) override {
        if (!hasRaceDay) return false;
        out = raceDay;
        return true;
    }
    void BeginRaceDayReport(const char* guid, const char* name, int events) override {
        report.push_back(std::string("begin ") + guid + " " + name + " " + std::to_string(events));
    }
    void AddRaceDayReportEvent(uint32_t key) override { report.push_back("event " + std::to_string(key)); }
    void SendRaceDayReport() override { report.push_back("send"); }
    void SetRaceDetuning(int percent) override { detunings.push_back(percent); }
    bool online = false, restart = false, hasRaceDay = false;
    int shadowsCleared = 0;
    int32_t gripCar = -1;
    Gameplay::GHubRecord raceDay;
    std::vector<std::string> report;
    std::vector<int> detunings;
};

// The hub's car commands answered by the test: whether the car is
// customisable, its blueprints' active flags, its active blueprint and its
// detuning; resets are logged.
class HubCarCommands final : public screentest::Values {
public:
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* c = dynamic_cast<DALVehicleCommands::IsCustomizableCar*>(command)) {
            c->mResult = customisable ? 1 : 0;
            return true;
        }
        if (auto* b = dynamic_cast<DALVehicleCommands::GetBlueprintInfo*>(command)) {
            b->mRows.assign(3, {});
            if (activeRow >= 0) b->mRows[size_t(activeRow)].mActive = 1;
            return true;
        }
        if (auto* a = dynamic_cast<DALVehicleCommands::GetActiveBlueprintNumber*>(command)) {
            a->mSlot = a->mHandle == 101 ? 3 : 1; // the drift car has none
            return true;
        }
        if (auto* d = dynamic_cast<DALVehicleCommands::GetPerformanceDetuning*>(command)) {
            d->mPercent = 15;
            return true;
        }
        if (auto* r = dynamic_cast<DALVehicleCommands::ResetPerformanceDetuning*>(command)) {
            resets.push_back(r->mHandle);
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    bool customisable = true;
    int activeRow = 1;
    std::vector<int32_t> resets;
};

// The port messages the hub sends and hears, in order: kind, port, size.
struct PortLog {
    struct Entry {
        uint32_t kind;
        const char* port;
        uint32_t size;
        bool operator==(const Entry&) const = default;
    };
    PortLog() {
        gLog = this;
        using namespace Hermes;
        for (UCrc32 kind : {Kinds::kMHubEntered, Kinds::kMHubEventChanged, Kinds::kMHubCarChanged,
                            UCrc32("MHubEventStart")}) {
            ids.push_back(SubscribeFunction(&HearFrontend, kind, Ports::kFrontend));
            ids.push_back(SubscribeFunction(&HearGameplay, kind, Ports::kGameplay));
        }
    }
    ~PortLog() {
        for (uint32_t id : ids)
            Hermes::Unsubscribe(id);
        gLog = nullptr;
    }
    static void HearFrontend(const Hermes::Message& m) {
        gLog->entries.push_back({m.GetKind(), "Frontend", m.GetSize()});
    }
    static void HearGameplay(const Hermes::Message& m) {
        gLog->entries.push_back({m.GetKind(), "Gameplay", m.GetSize()});
    }
    std::vector<Entry> Take() {
        EventSys::PumpGeneralQueue();
        std::vector<Entry> out;
        out.swap(entries);
        return out;
    }
    static PortLog* gLog;
    std::vector<Entry> entries;
    std::vector<uint32_t> ids;
};
PortLog* PortLog::gLog = nullptr;

uint32_t gHubNow = 0;
uint32_t HubClock() {
    return gHubNow;
}

class HubFlow : public ShellFlows {
protected:
    void SetUp() override {
        ShellFlows::SetUp();
        FEShellServicesService::Install(&cars);
        FEHubStateManager::SetClock(&HubClock);
        gHubNow = 0;
        data.values[14003] = 3; // three events
        data.values[14007] = 7; // each the event id 7
        data.values[3057] = 1;  // a grip race: mode slot 0
        data.values[6002] = -1; // no hub car yet
        data.values[14026] = 1;
        EventSys::PumpGeneralQueue();
    }
    void TearDown() override {
        FEHubStateManager::SetClock(nullptr);
        FEShellServicesService::Install(nullptr);
        ShellFlows::TearDown();
    }
    // A hub flow started and entered (its screen came up): the menu root.
    FEHubStateManager* Enter() {
        auto* hub = new FEHubStateManager(&parent, 0);
        parent.PushChild(hub, 4);
        // Online, the rank wait comes first; without a login its requests
        // fail at once and the dialog's close moves on to the menu.
        if (hub->GetSubState() == FEHubStates::kRankWait) hub->PopScreen();
        hub->OnActivate();
        return hub;
    }
    HubCars cars;
};

TEST_F(HubFlow, TheMenuFollowsTheHubsKind) {
    struct Case {
        const char* name;
        bool normal, challenge, oneAtATime, online;
        std::vector<uint32_t> items;
    } cases[] = {
        {"career hub", true, false, false, false, {2, 1, 3, 4, 30, 118, 8, 9}},
        {"one at a time", true, false, true, false, {1, 3, 4, 30, 118, 8, 9}},
        {"race day", false, false, false, false, {1, 3, 4, 30, 9}},
        {"challenge race day", false, true, false, false, {1, 3, 30, 9}},
        {"online race day", false, false, false, true, {1, 3, 4, 22, 30, 9}},
    };
    for (const Case& c : cases) {
        data.values[14022] = c.normal;
        data.values[14018] = c.challenge;
        data.values[14017] = c.oneAtATime;
        cars.online = c.online;
        PortLog log;
        FEHubStateManager* hub = Enter();
        EXPECT_EQ(FEHubStateManager::Current(), hub);
        EXPECT_EQ(hub->GetRootLevel(), c.items) << c.name;
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kMenu) << c.name;
        EXPECT_TRUE(hub->IsMenuEnabled());
        // Entering the menu tells the hub activity, header alone.
        const std::vector<PortLog::Entry> entered = {
            {Hermes::Kinds::kMHubEntered.GetValue(), "Frontend", 16}};
        EXPECT_EQ(log.Take(), entered) << c.name;
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
    EXPECT_EQ(FEHubStateManager::Current(), nullptr);
}

TEST_F(HubFlow, ScrollingTheCarsAppliesOnlyTheLastCarAfterAPause) {
    PortLog log;
    FEHubStateManager* hub = Enter();
    // Start asked for the grip car of the first event, not yet applied.
    EXPECT_EQ(hub->GetPendingCar(0), 100);
    hub->OnItemChosen(3, 12);
    ASSERT_EQ(hub->GetSubState(), FEHubStates::kCarLevel);
    log.Take();
    for (uint32_t car : {101u, 102u, 103u}) {
        hub->OnSelectionChanged(car);
        gHubNow += 400; // 0.1 s apart
        hub->Update();
    }
    EXPECT_TRUE(log.Take().empty());
    gHubNow += 800; // 0.3 s after the last is not yet more than 0.3 s
    hub->Update();
    EXPECT_EQ(hub->GetCurrentCar(0), -1);
    gHubNow += 1;
    hub->Update();
    EXPECT_EQ(hub->GetCurrentCar(0), 103);
    EXPECT_EQ(data.values[6002], 103);
    const std::vector<PortLog::Entry> selected = {
        {Hermes::Kinds::kMHubCarChanged.GetValue(), "Gameplay", 24}};
    EXPECT_EQ(log.Take(), selected);
    // Focused and accepted at once: the selection goes through before the
    // start, and an unchanged car is not applied again.
    hub->OnSelectionChanged(104);
    hub->FlushCarSelections(true);
    EXPECT_EQ(hub->GetCurrentCar(0), 104);
    hub->RequestCarSelection(104, 0, false);
    gHubNow += 5000;
    hub->Update();
    EXPECT_EQ(log.Take(), selected);
    parent.PushChild(nullptr, 0);
}

TEST_F(HubFlow, StartingAnEventWaitsForTheHubActivityThenLeavesWithResultThree) {
    QueuedEvents events;
    PortLog log;
    FEHubStateManager* hub = Enter();
    hub->OnItemChosen(1, 12);
    hub->OnSelectionChanged(2);
    hub->OnItemChosen(2, 12); // the third event
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kRaceOrPractice);
    hub->OnItemChosen(14, 12); // race
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kRaceCar);
    log.Take();
    hub->OnItemChosen(100, 12);
    EXPECT_EQ(events.Pump(), std::vector<std::string>{"ELoadingScreenOn 3 4"});
    EXPECT_EQ(FERequestedMode::Argument(), 2);
    // The forced selection first, then the event change.
    std::vector<PortLog::Entry> sent = log.entries;
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().kind, Hermes::Kinds::kMHubEventChanged.GetValue());
    EXPECT_STREQ(sent.back().port, "Frontend");
    EXPECT_TRUE(parent.results.empty());
    log.entries.clear();
    // The activity answers; the flow hands 3 to its parent and starts the
    // event.
    Hermes::PostMessage(Hermes::Kinds::kMHubEventLoad, Hermes::Ports::kGameplay, nullptr, 0);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(parent.results, std::vector<int>{3});
    const std::vector<PortLog::Entry> started = {{UCrc32("MHubEventStart").GetValue(), "Frontend", 20}};
    EXPECT_EQ(log.Take(), started);
    EventSys::PumpGeneralQueue();
}

// The demonstration's root runs the demonstration hub under the hub root;
// its event starts only on the hub activity's answer to the event change,
// once, and the start names the chosen event.
TEST_F(HubFlow, TheDemonstrationHubStartsItsEventOnTheActivitysAnswer) {
    FEDemoHubMemory::Reset();
    FEDemoHubMemory::SetChoice(1);
    FEDemoHubMemory::SetMoviePlayed(FEDemoHubMovie(0, 1));
    FEDemoManager demo;
    auto* hubRoot = new FEHubRootStateManager(&parent);
    parent.PushChild(hubRoot, 4);
    auto* hub = dynamic_cast<FEDemoHubStateManager*>(hubRoot->GetChild());
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hubRoot->IsInStateOfType(FEStateType_Hub));
    PortLog log;
    // An answer before the event was asked for is not this flow's.
    Hermes::PostMessage(Hermes::Kinds::kMHubEventLoad, Hermes::Ports::kGameplay, nullptr, 0);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(hub->GetExitResult(), 0);
    hub->OnAccept();
    hub->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(hub->GetSubState(), FEDemoHubStateManager::kMovie);
    EXPECT_EQ(FERequestedMode::Argument(), 1);
    EXPECT_EQ(log.Take(),
              (std::vector<PortLog::Entry>{{Hermes::Kinds::kMHubEventChanged.GetValue(), "Frontend", 32}}));
    for (int i = 0; i < 2; ++i)
        Hermes::PostMessage(Hermes::Kinds::kMHubEventLoad, Hermes::Ports::kGameplay, nullptr, 0);
    EventSys::PumpGeneralQueue();
    // The hub flow has gone; the hub root hands the started event on to its
    // parent.
    EXPECT_EQ(parent.results, std::vector<int>{3});
    EXPECT_EQ(log.Take(),
              (std::vector<PortLog::Entry>{{UCrc32("MHubEventStart").GetValue(), "Frontend", 20}}));
    EventSys::PumpGeneralQueue();
    FEDemoHubMemory::Reset();
}

TEST_F(HubFlow, DamagedAndTotalledCarsAskFirstAndLeavingFollowsTheHubsState) {
    QueuedEvents events;
    const uint32_t second = FEDialogScreen::kNormalSet[1], first = FEDialogScreen::kNormalSet[0];
    {
        FEHubStateManager* hub = Enter();
        hub->OnItemChosen(1, 12);
        hub->OnItemChosen(0, 12);
        hub->OnItemChosen(14, 12);
        data.values[6020] = 3;
        hub->OnItemChosen(100, 12);
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kTotalled);
        EXPECT_FALSE(hub->IsMenuEnabled());
        hub->OnButtonSelected(first);
        hub->ProcessTransitions();
        EXPECT_TRUE(hub->IsMenuEnabled());
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kRaceCar);
        data.values[6020] = 1;
        hub->OnItemChosen(100, 12);
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kDamaged);
        hub->OnButtonSelected(second);
        EXPECT_EQ(events.Pump(), std::vector<std::string>{"ELoadingScreenOn 3 4"});
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
    struct Case {
        bool dominated, damagedCar;
        int state, result;
    } cases[] = {{false, false, FEHubStates::kMustDominate, 1},
                 {true, false, FEHubStates::kLeaveHub, 1},
                 {true, true, FEHubStates::kLeaveHub, 6}};
    data.values[14022] = 1;
    data.values[6020] = 0;
    for (const Case& c : cases) {
        data.values[14012] = c.dominated;
        data.values[6021] = c.damagedCar;
        parent.results.clear();
        FEHubStateManager* hub = Enter();
        hub->OnItemChosen(9, 12);
        EXPECT_EQ(hub->GetSubState(), c.state);
        hub->OnButtonSelected(second);
        EXPECT_EQ(parent.results, std::vector<int>{c.result});
        EventSys::PumpGeneralQueue();
    }
    // Quitting the career hub after its question: result 2.
    parent.results.clear();
    FEHubStateManager* hub = Enter();
    hub->OnItemChosen(8, 12);
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kQuitCareerHub);
    hub->OnBack();
    hub->ProcessTransitions();
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kMenu);
    hub->OnItemChosen(8, 12);
    hub->OnButtonSelected(second);
    EXPECT_EQ(parent.results, std::vector<int>{2});
    EventSys::PumpGeneralQueue();
}

TEST_F(HubFlow, ARaceDayIsReportedUnlessPlayedInSplitScreenAndARestartHandsOutItsRepairMarkers) {
    data.values[14021] = 1; // a custom hub
    cars.hasRaceDay = cars.restart = true;
    cars.raceDay.SetGUID("A1B2");
    cars.raceDay.SetRaceName("MY DAY");
    cars.raceDay.AddEvent(0x11, 2);
    cars.raceDay.AddEvent(0x22, 3);
    cars.raceDay.SetRepairMarkers(4);
    for (uint32_t mode : {0u, 1u}) {
        cars.raceDay.SetPlayMode(mode);
        cars.report.clear();
        data.values.erase(6017);
        data.values.erase(6018);
        FEHubStateManager* hub = Enter();
        const std::vector<std::string> reported = {"begin A1B2 MY DAY 2", "event 17", "event 34", "send"};
        EXPECT_EQ(cars.report, mode == 1 ? std::vector<std::string>() : reported);
        EXPECT_EQ(data.values[6017], 4);
        EXPECT_EQ(data.values[6018], 4);
        hub->OnItemChosen(9, 12);
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(HubFlow, CustomisingOpensTheActiveBlueprintOfACustomisableCarElseItsDialog) {
    const uint32_t handle = cartest::MakeCustomizableCar(0xC0FFEEu);
    ASSERT_NE(handle, 0u);
    cars.gripCar = int32_t(handle);
    HubCarCommands commands;
    commands.values = data.values;
    ScopedScreenDataAccess installed{commands};
    struct Case {
        bool customisable;
        int activeRow;
        int32_t car;
        bool opens;
    } cases[] = {{true, 1, int32_t(handle), true},
                 {false, 1, int32_t(handle), false},
                 {true, -1, int32_t(handle), false},
                 {true, 1, 999, false}}; // not in the player car database
    for (const Case& c : cases) {
        commands.customisable = c.customisable;
        commands.activeRow = c.activeRow;
        commands.values[6002] = c.car;
        FEHubStateManager* hub = Enter();
        hub->OnItemChosen(3, 12);
        hub->OnSelectionChanged(uintptr_t(uint32_t(handle)));
        hub->OnItemChosen(uintptr_t(uint32_t(handle)), 12);
        ASSERT_EQ(hub->GetSubState(), FEHubStates::kCarAction);
        hub->OnItemChosen(13, 12);
        const FEBlueprintSummaryStateManager* summary = FEBlueprintSummaryStateManager::Live();
        EXPECT_EQ(summary != nullptr, c.opens) << c.customisable << c.activeRow << c.car;
        EXPECT_EQ(hub->GetSubState(), c.opens ? FEHubStates::kBlueprint : FEHubStates::kNotCustomisable);
        EXPECT_FALSE(hub->IsMenuEnabled());
        // The summary is titled with the name of the car's slot and reads
        // that car's active blueprint.
        if (summary != nullptr) {
            EXPECT_EQ(summary->GetTitleHash(), 0x1000u);
            EXPECT_EQ(summary->GetSubject().carHandle, c.car);
            EXPECT_EQ(summary->GetSubject().slot, c.activeRow);
            char key[FEBlueprint::kGuidTextSize] = {};
            summary->GetSubject().blueprint.GetGuidText(key, int(sizeof key));
            EXPECT_STREQ(summary->GetSubject().sharedKey, key);
        }
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

// An online race day's leaderboards item opens the board (as a race-day
// board) rather than the no-leaderboard dialog; its back returns to the
// hub's menu.
TEST_F(HubFlow, TheLeaderboardsItemOpensTheBoardAndItsBackReturnsToTheMenu) {
    DALTest::CareerData career;
    career.Enter(DALTest::kCareerHubA);
    data.values[14022] = 0;
    cars.online = true;
    // An online race day's player is logged in.
    struct LoggedIn final : PCAccountConnection {
        bool IsLoggedIn() override { return true; }
    } account;
    PCAccountConnectionService::Scoped accountInstalled{account};
    const FEFlowCreate before = FEFlows::Find(FELeaderboardStateManager::kFlowName);
    RegisterLeaderboard();
    FEHubStateManager* hub = Enter();
    ASSERT_EQ(hub->GetSubState(), FEHubStates::kMenu);
    hub->OnItemChosen(22, 12); // the leaderboards
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kLeaderboard);
    auto* board = dynamic_cast<FELeaderboardStateManager*>(hub->GetChild());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetEntryValue(), 3);
    EXPECT_FALSE(board->IsDisciplineBoard());
    EXPECT_EQ(board->GetSubState(), 2) << "waiting for its rows";
    board->OnBack();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(hub->GetSubState(), FEHubStates::kMenu);
    FEFlows::Register(FELeaderboardStateManager::kFlowName, before);
    parent.PushChild(nullptr, 0);
    EventSys::PumpGeneralQueue();
}

TEST_F(HubFlow, StartingDetunesTheRaceByTheHubCarsBlueprintAndLeavingResetsTheModeCars) {
    data.values[14022] = 1; // a normal career hub
    data.values[14012] = 1; // dominated: it may be left
    data.values[6021] = 0;
    struct Case {
        bool oneAtATime, start;
        std::vector<int> detunings;
        std::vector<int32_t> resets;
    } cases[] = {{false, true, {15}, {}},
                 {true, true, {}, {}},
                 {false, false, {}, {100, 102, 103, 104}}, // the drift car has no blueprint
                 {true, false, {}, {}}};
    for (const Case& c : cases) {
        HubCarCommands commands;
        commands.values = data.values;
        commands.values[14017] = c.oneAtATime;
        commands.values[6002] = 100;
        ScopedScreenDataAccess installed{commands};
        cars.detunings.clear();
        FEHubStateManager* hub = Enter();
        if (c.start) {
            hub->StartSelectedEvent();
            Hermes::PostMessage(Hermes::Kinds::kMHubEventLoad, Hermes::Ports::kGameplay, nullptr, 0);
            EventSys::PumpGeneralQueue();
        } else {
            hub->OnItemChosen(9, 12);
            hub->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
        }
        EXPECT_EQ(cars.detunings, c.detunings) << c.oneAtATime << c.start;
        EXPECT_EQ(commands.resets, c.resets) << c.oneAtATime << c.start;
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(HubFlow, PracticeOffersOnlyWhatTheEventAndTheLoginAllow) {
    struct Case {
        bool online;
        int kind;
        std::vector<uint32_t> items;
    } cases[] = {{false, 0, {16, 17}}, {true, 0, {16, 17, 18, 19, 21}}, {true, 10, {16}}};
    for (const Case& c : cases) {
        cars.online = c.online;
        data.values[3014] = c.kind;
        FEHubStateManager* hub = Enter();
        hub->OnItemChosen(1, 12);
        hub->OnItemChosen(0, 12);
        hub->OnSelectionChanged(15);
        EXPECT_EQ(hub->GetOpenLevel(), c.items);
        hub->OnItemChosen(15, 12);
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kPractice);
        // Practice alone clears the shadows and opens the event's cars:
        // the grip car and, for the backup car's mode, the backup car.
        hub->OnSelectionChanged(16);
        EXPECT_EQ(hub->GetOpenLevel(), (std::vector<uint32_t>{100, 104}));
        hub->OnItemChosen(16, 12);
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kPracticeCar);
        hub->OnBack();
        EXPECT_EQ(hub->GetSubState(), FEHubStates::kPractice);
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
    EXPECT_EQ(cars.shadowsCleared, 6);
}

} // namespace

namespace {

TEST_F(ShellFlows, MainMenuCareerAndMemoryCardLevelsFollowTheCards) {
    FEMainStateManager menu(&parent, 3);
    menu.Start();
    EXPECT_EQ(menu.GetSubState(), FEMainStates::kMenu);
    menu.OnActivate();
    EXPECT_EQ(menu.GetOpenLevel(), (std::vector<uint32_t>{24, 26, 27, 28, 29, 30, 31, 33}));
    struct Case {
        int career, a, b, c;
        std::vector<uint32_t> careerLevel, cardLevel;
    } cases[] = {{0, 0, 0, 0, {116, 117, 119}, {120, 122}},
                 {0, 1, 0, 0, {117, 119}, {120, 122}},
                 {0, 1, 1, 1, {116, 117, 119}, {120, 122, 121}},
                 {1, 1, 1, 1, {116, 117, 119}, {120, 122, 121}}};
    for (const Case& c : cases) {
        data.values[6041] = c.career;
        data.values[19013] = c.a;
        data.values[19003] = c.b;
        data.values[19001] = c.c;
        menu.OnSelectionChanged(24);
        EXPECT_EQ(menu.GetOpenLevel(), c.careerLevel);
        menu.OnSelectionChanged(31);
        EXPECT_EQ(menu.GetOpenLevel(), c.cardLevel);
    }
}

TEST_F(ShellFlows, MainMenuDialogsAndANewCareer) {
    QueuedEvents events;
    const uint32_t first = FEDialogScreen::kNormalSet[0], second = FEDialogScreen::kNormalSet[1];
    auto* menu = new FEMainStateManager(&parent, 3);
    parent.PushChild(menu, 3);
    // Loading without a memory card: the one-button dialog, then the menu.
    data.values[19001] = 0;
    menu->OnItemChosen(117, 12);
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kNoMemoryCard);
    menu->OnButtonSelected(first);
    menu->ProcessTransitions();
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu);
    // The quit question: the first button returns, the second ends the run.
    menu->OnItemChosen(33, 12);
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kQuitQuestion);
    menu->OnButtonSelected(first);
    menu->ProcessTransitions();
    EXPECT_FALSE(IsQuitRequested());
    menu->OnItemChosen(33, 12);
    menu->OnButtonSelected(second);
    EXPECT_TRUE(IsQuitRequested());
    ClearQuitFlag();
    menu->ProcessTransitions();
    // No career: a new one starts, its intro movie plays (none here: with
    // no movie flow, even where another case installed the program's flows,
    // it counts as ended) and the menu returns 1 with the loading screen.
    const FEFlowCreate movies = FEFlows::Register(FEFlows::kMovies, nullptr);
    data.values[6041] = 0;
    menu->OnItemChosen(116, 12);
    EXPECT_EQ(parent.results, std::vector<int>{1});
    EXPECT_EQ(events.Pump(), std::vector<std::string>{"ELoadingScreenOn 3 8"});
    EventSys::PumpGeneralQueue();
    FEFlows::Register(FEFlows::kMovies, movies);
}

TEST_F(ShellFlows, TheFullRootsMainFlowIsTheOnlineMainMenu) {
    // The program's flows for this case only: the table is the process's.
    FEFlows::ScopedTable flows;
    InstallScreenFlows();
    FEStateManager* flow = FEFlows::Create(FEFlows::kOnlineMain, {&parent, 3});
    auto* menu = dynamic_cast<FEOnlineMainStateManager*>(flow);
    ASSERT_NE(menu, nullptr) << "the flow table's row makes the online main menu";
    parent.PushChild(menu, 3);
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu);
    // Its dialogs by sub-state: the button count each shows.
    const struct {
        int subState;
        int buttons;
    } dialogs[] = {{19, 1}, {21, 3}, {23, 0}, {25, 1}, {27, 0}, {29, 1}, {31, 1}};
    for (const auto& d : dialogs) {
        FEDialogConfig::SetPending(nullptr);
        menu->SetSubState(d.subState);
        ASSERT_NE(FEDialogConfig::Pending(), nullptr) << d.subState;
        EXPECT_EQ(FEDialogConfig::Pending()->buttonCount, d.buttons) << d.subState;
    }
    // The notices close back to the menu; a child of the menu's own returns
    // to it.
    menu->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    menu->ProcessTransitions();
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu);
    menu->SetSubState(36);
    menu->OnChildFinished(0);
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu);
}

} // namespace

namespace {

// The race as the full pause menu sees it.
class PauseRace final : public FEShellServices {
public:
    bool IsBeforeFinalStretch() override { return beforeFinalStretch; }
    int RaceType() override { return raceType; }
    bool RaceClockFlag() override { return raceClock; }
    std::vector<std::string> OnlinePlayerNames() override { return names; }
    bool beforeFinalStretch = true, raceClock = false;
    int raceType = 1;
    std::vector<std::string> names;
};

TEST_F(ShellFlows, FullPauseMenuHidesItemsByTheRace) {
    PauseRace race;
    FEShellServicesService::Install(&race);
    FEPauseStateManager pause(&parent);
    pause.Start();
    EXPECT_EQ(pause.GetSubState(), FEPauseStates::kMenu);
    EXPECT_EQ(pause.RootGroup(), 51u);
    struct Case {
        uint32_t item;
        int dal, value;
        int raceType;
        bool hidden;
    } cases[] = {{205, 0, 0, 1, true},    {178, 0, 0, 1, true},    {57, 1059, 1, 1, true},
                 {57, 1059, 0, 1, false}, {250, 0, 0, 3, true},    {250, 0, 0, 26, true},
                 {250, 0, 0, 4, false},   {58, 14024, 1, 1, true}, {169, 14024, 0, 1, false},
                 {61, 0, 0, 1, true},     {166, 0, 0, 1, true},    {56, 0, 0, 1, false}};
    for (const Case& c : cases) {
        if (c.dal != 0) data.values[c.dal] = c.value;
        race.raceType = c.raceType;
        EXPECT_EQ(pause.IsItemHidden(c.item), c.hidden) << "item " << c.item;
    }
    // Root groups: flagged race, hub, then the plain race.
    data.values[3027] = 1;
    EXPECT_EQ(pause.RootGroup(), 55u);
    data.values[3027] = 0;
    data.values[3050] = 1;
    EXPECT_EQ(pause.RootGroup(), 53u);
    FEShellServicesService::Install(nullptr);
}

// The full pause menu's tuning item opens the garage's tuning flow on the
// car being raced (entry 1) and comes back to the menu when it ends; without
// the flow the menu stays.
std::vector<int> gTuningEntries;
FEStateManager* MakeTuningFlow(const FEFlowRequest& r) {
    gTuningEntries.push_back(r.entryValue);
    return new Child(r.parent);
}
TEST_F(ShellFlows, PauseMenuTuningItemOpensTheTuningFlowOnTheRacedCar) {
    gTuningEntries.clear();
    FEPauseStateManager pause(&parent);
    pause.Start();
    {
        FEFlows::ScopedRow none(FEPauseStateManager::kTuningFlow, nullptr);
        pause.OnItemChosen(FEPauseStateManager::kItemTuning, 0);
        EXPECT_EQ(pause.GetSubState(), FEPauseStates::kMenu);
    }
    FEFlows::ScopedRow row(FEPauseStateManager::kTuningFlow, &MakeTuningFlow);
    pause.OnItemChosen(FEPauseStateManager::kItemTuning, 0);
    EXPECT_EQ(gTuningEntries, std::vector<int>{1});
    EXPECT_EQ(pause.GetSubState(), FEPauseStates::kTuning);
    const std::unique_ptr<FEStateManager> tuning(pause.GetReturnTarget());
    ASSERT_NE(tuning, nullptr);
    pause.OnChildFinished(0);
    EXPECT_EQ(pause.GetSubState(), FEPauseStates::kMenu);
}

// Option values with defaults (integers only; floats are not served).
class OptionValues final : public DataValues {
public:
    bool GetDefaultInt(DALDataId id, int* out, int, int, int) override {
        *out = 100 + id % 100;
        return id != 5047;
    }
};

// Restoring defaults: where it may be asked for, the siblings of the focused
// item (not the hidden ones) back to their defaults, and the memory-card
// option switched on that way bringing the memory-card flow up.
TEST_F(ShellFlows, PauseMenuRestoresTheDefaultsOfTheFocusedLevel) {
    PauseRace race;
    FEShellServicesService::Install(&race);
    OptionValues options;
    ScopedScreenDataAccess optionsAccess{options};
    gCardModes.clear();
    FEFlows::ScopedRow row(FEFlows::kMemcard, &MakeCard);
    auto* pause = new FEPauseStateManager(&parent);
    parent.PushChild(pause, 6);
    struct Case {
        int subState;
        uint32_t item;
        bool allowed;
    } cases[] = {{2, 181, true},  {6, 181, true},  {1, 181, false}, {7, 181, false},
                 {2, 166, false}, {2, 203, false}, {2, 1, false},   {2, 9999, false}};
    for (const Case& c : cases) {
        pause->SetSubState(c.subState);
        EXPECT_EQ(pause->CanRestoreDefaults(c.item), c.allowed) << c.subState << " " << c.item;
    }
    pause->SetSubState(2);
    pause->RestoreDefaults(181);
    const std::map<DALDataId, int> written = {{5008, 108}, {5011, 111}, {5013, 113},
                                              {5015, 115}, {5019, 119}, {5068, 168}};
    EXPECT_EQ(options.values, written) << "185 and 189 are hidden";
    EXPECT_TRUE(gCardModes.empty());
    // The memory-card option is written on; the flow comes with the next
    // change of sub-state and the menu waits for it.
    pause->RestoreDefaults(195);
    EXPECT_EQ(options.values[5047], 1);
    EXPECT_TRUE(gCardModes.empty());
    pause->SetSubState(3);
    EXPECT_EQ(gCardModes, std::vector<int>{6});
    EXPECT_EQ(pause->GetSubState(), FEPauseStates::kMemcard);
    EXPECT_FALSE(pause->IsMenuReady());
    pause->OnChildFinished(0);
    EXPECT_TRUE(pause->IsMenuReady());
    EXPECT_EQ(pause->GetSubState(), 3);
    // A changed option goes in as an integer where floats are not served;
    // switching the memory-card option on brings its flow at once.
    EXPECT_TRUE(pause->WriteOption(182, 5019, 3.0f));
    EXPECT_EQ(options.values[5019], 3);
    EXPECT_FALSE(pause->WriteOption(0, 0, 1.0f)) << "a plain item has no value";
    EXPECT_TRUE(pause->WriteOption(195, 5047, 1.0f));
    EXPECT_EQ(gCardModes, (std::vector<int>{6, 6}));
    EXPECT_EQ(pause->GetSubState(), FEPauseStates::kMemcard);
    FEShellServicesService::Install(nullptr);
}

TEST_F(ShellFlows, OnlinePauseMenuResumesItselfOnceTheFinalStretchIsReached) {
    PauseRace race;
    race.names = {"Remote"};
    FEShellServicesService::Install(&race);
    data.values[3036] = 1;
    auto* pause = new FEPauseStateManager(&parent);
    parent.PushChild(pause, 6);
    EXPECT_EQ(pause->GetOnlinePlayerCount(), 1);
    EXPECT_FALSE(pause->IsItemHidden(61));
    pause->Update();
    EXPECT_TRUE(parent.results.empty());
    race.beforeFinalStretch = false;
    pause->Update();
    EXPECT_EQ(parent.results, std::vector<int>{0});
    // A menu asked for after the final stretch resumes at once.
    parent.results.clear();
    auto* late = new FEPauseStateManager(&parent);
    parent.PushChild(late, 6);
    EXPECT_EQ(parent.results, std::vector<int>{0});
    EventSys::PumpGeneralQueue();
    FEShellServicesService::Install(nullptr);
}

} // namespace
