// The root screen manager: start-up of the flow, the modes' hand-backs, the
// per-frame update's steps in order, the front-end action table, the
// unplugged-controller prompt, the in-race flows and the movie service,
// against the real engine wrapper with recording doubles of the game hooks.
#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/text/FESoundSets.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "game/recorder/Joylog.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"
#include "render/device/RenderServices.h"
#include "render/resources/StreamingPacks.h"

#include "core/Hash.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"
#include "tools/mkdata/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace fetest;
using Log = std::vector<std::string>;

// The flow makers are plain functions and the flows are created by the root, so neither can be
// handed the fixture. They reach its log through this pointer, which is set only while a Root test
// runs.
Log* gLog = nullptr;

// With no log set the note is dropped, so the doubles can be called outside a Root test as well.
void Note(const std::string& what) {
    if (gLog != nullptr) gLog->push_back(what);
}

// The data-access values of the sub-layers the root reads and writes.
class DataValues final : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        // An id that was never written gives false and leaves the caller's value untouched. The
        // three further arguments are ignored, so an id has one value whatever they are.
        auto it = values.find(id);
        if (it == values.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int, int, int) override {
        values[id] = value;
        return true;
    }
    // Static, because the layers are created by the data-access manager and the tests hold no
    // pointer to them. Both registered layers share this one map, so a test can read or clear a
    // value without asking which layer wrote it.
    static inline std::map<int, int> values;
};
// Registered during static initialisation, before a fixture calls Init on the manager. The factory
// returns a fresh object each time, and the values survive that because the map is static.
const DALSubLayerRegistration gGameLayer(3, []() -> DALInterface* { return new DataValues; });
const DALSubLayerRegistration gFrameLayer(19, []() -> DALInterface* { return new DataValues; });

// A flow made from the table; post-race flows answer the post-race type,
// the pause flow the pause type.
class TestFlow : public FEStateManager {
public:
    TestFlow(const FEFlowRequest& r, std::string name)
        : FEStateManager(r.parent, r.entryValue), mName(std::move(name)), flag(r.flag) {}
    void Start() override { Note("start " + mName); }
    // The type is read from the name, which for a bundle includes the bundle file and its child.
    // "FEBundleStateManager GLOBAL\DemoInGamePause.bun FEDemoPauseStateManager" contains "Pause"
    // and so counts as the pause flow. Types other than these two are answered with false.
    bool IsStateType(int id) override {
        if (id == FEStateType_PostRace)
            return mName.find("PostRace") != std::string::npos ||
                   mName.find("RaceResult") != std::string::npos;
        return id == FEStateType_Pause && mName.find("Pause") != std::string::npos;
    }
    void OnMovieSkipped() override { Note("movie skipped " + mName); }
    // A fixed answer that differs from the root's own -1, so a test can tell whether the flow was
    // asked or the root replied itself.
    int OnFEngMsg(uint32_t, int) override { return 7; }
    std::string mName;
    bool flag;
};

// The name is a template argument, so each instance is a plain function with no captured state and
// fits a row of the flow table. A bundle's entry also carries its file and child. The "made" note
// comes from here and the "start" note from the flow, so the log shows both steps and their order.
template <const char* const* Name> FEStateManager* MakeFlow(const FEFlowRequest& r) {
    std::string name = *Name;
    if (r.bundle != nullptr) name += std::string(" ") + r.bundle + " " + r.child;
    auto* flow = new TestFlow(r, name);
    Note("made " + name + (r.flag ? " (again)" : ""));
    return flow;
}

// A template argument needs the address of an object with static storage, so the names are given
// objects here for MakeFlow to point to.
constexpr const char* kBoot = FEFlows::kBootFlow;
constexpr const char* kDemoMain = FEFlows::kDemoMain;
constexpr const char* kBundle = FEFlows::kBundle;
constexpr const char* kCrash = FEFlows::kCrashFlow;
constexpr const char* kQuit = FEFlows::kDemoQuit;
constexpr const char* kExit = FEFlows::kDemoExit;

class Hooks final : public FERootHooks {
public:
    void GarageRefresh() override { Note("garage refresh"); }
    void GarageUpdate() override { Note("garage update"); }
    void CentreWheels(int a, int b, int c) override {
        Note("centre wheels " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    void StopDeviceForces() override { Note("stop forces"); }
    bool KeyboardActive() override {
        Note("keyboard?");
        return false;
    }
    // State 0 stands for no movie. This query leaves a note and MovieState does not, so "movie?"
    // appears in the log just where the root asks whether a movie exists.
    bool MovieExists() override {
        Note("movie?");
        return movieState != 0;
    }
    int MovieState() override { return movieState; }
    void SetMovieState(int s) override { movieState = s; }
    // Kept apart from movieState, as the end of a movie is seen through it: the root still has its
    // movie in state 5 while the player already reports 0.
    int MovieReportedState() override { return reported; }
    void StopFEMovie(bool) override {
        Note("stop movie");
        movieState = 0;
    }
    void StartNextPlaylistMovie() override { Note("next movie"); }
    // A slow player reports its end after this many passes (0: never).
    void MovieWaitPass() override {
        Note("wait pass");
        // With 2 the first pass counts down to 1 and the second to 0, which makes the player
        // report its end. With 0 the first test fails at once, so the count never goes below zero
        // and the movie never ends by itself.
        if (passesToEnd > 0 && --passesToEnd == 0) reported = 0;
    }
    int passesToEnd = 0;
    void UnloadChyronPackage() override { Note("unload chyron"); }
    void ClearAudioPauseReason(int r) override { Note("clear audio pause " + std::to_string(r)); }
    int GetPostRaceInfo() override { return postRaceKind; }
    bool RequestCrashMode() override { return crash; }
    int movieState = 0;
    int reported = 5;
    int postRaceKind = 1;
    bool crash = false;
};

// The package records, with the broadcasts.
class Records final : public ImageRecords {
public:
    void BroadcastToScreens(uint32_t message) override {
        // The text takes 10 characters, 8 hex digits and the closing zero, 19 in all, so the
        // buffer is large enough for any message.
        char text[32];
        std::snprintf(text, sizeof(text), "broadcast %08X", message);
        Note(text);
    }
};

// The engine's pad query marks the engine update in the frame's order.
class PadLink final : public FEGameLink {
public:
    int CurrentPlayer() override { return 0; }
    int PlayerPort(int p) override { return p; }
    uint32_t FrontEndPadBits(uint32_t port) override {
        // Noted for port 0 alone, so that one engine update leaves one entry however many ports it
        // asks about.
        if (port == 0) Note("engine pads");
        return 0;
    }
    void ClearFrontEndActions() override {}
    void RootHandleEvent(int) override {}
    bool DiscErrorShown() override { return false; }
    uint32_t SoloPackageHash() override { return 0; }
    bool AlternativeControls() override { return false; }
    void HideHuds() override {}
    void PauseCinematic(bool) override {}
    bool RaceStatusExists() override { return false; }
};

class AllowProbe final : public FEUnplugErrorAllowable {
public:
    bool IsUnplugErrorAllowable() override {
        Note("unplug allowed?");
        return allowed;
    }
    bool allowed = true;
};

class Root : public ::testing::Test {
protected:
    // The log is set first, so that nothing the later steps cause is lost. The values are cleared
    // after Init, which leaves each test with an empty data layer, and the package images are in
    // place before a test can push one.
    void SetUp() override {
        gLog = &log;
        DALManager::Get().Init();
        DataValues::values.clear();
        TheGameFlowManager().Reset();
        for (const char* name : {FEManager::kGaragePackage, FEManager::kUnplugPackage, "A.FNG"})
            records.images[name] = PlainScreen(name);
        cFEng::CreateFEng();
        feng = cFEng::Get();
        root = new FEDemoManager;
        previousPause = EPause::GetAction();
        // The pause event is replaced by a note, so a request shows up in the log without pausing
        // the game flow. The action is global, which is why the previous one is kept and put back
        // in TearDown.
        EPause::SetAction([](EPause& e) {
            Note("pause event " + std::to_string(e.mPlayer) + (e.mForce ? " forced" : ""));
        });
    }
    void TearDown() override {
        // The order matters: the root goes first, then the events still queued are run while the
        // recording pause action is in place, and only then is the real action restored. Swapped,
        // a leftover pause event would reach the real one. The log pointer is cleared last, as the
        // steps before it may still write notes.
        delete root;
        EventSys::PumpGeneralQueue();
        EPause::SetAction(previousPause);
        cFEng::DestroyFEng();
        TheGameFlowManager().Reset();
        TheStartupWords.skipBootFlow = false;
        ResetPauseRequests();
        gLog = nullptr;
    }
    void EnterFrontEnd() {
        GameFlowManager& flow = TheGameFlowManager();
        flow.LoadFrontEnd();
        // The game flow changes state over several service calls, so it is driven until it
        // settles. A single call could leave the test in a state between two.
        while (!flow.IsSettled())
            flow.Service();
    }
    void EnterRace() {
        EnterFrontEnd();
        GameFlowManager& flow = TheGameFlowManager();
        flow.SetPendingTrack("L2RA", 1);
        flow.UnloadFrontEnd();
        while (!flow.IsSettled())
            flow.Service();
    }
    Log Take() {
        Log out;
        // The swap hands over the entries and empties the log in one step, so a check sees what
        // happened since the previous call. Calls whose result is ignored throw away the notes of
        // the preparation.
        out.swap(log);
        return out;
    }
    void Enqueue(int action, float value) {
        // The middle field is fixed at 0, and the tests see these actions arrive at port 0. The
        // last argument is the same for all the actions sent here.
        cFEng::JoyInput()->queue->Enqueue(QueuedAction{action, 0, value}, false);
    }

    Log log;
    Records records;
    Hooks hooks;
    // The scopes are declared after the objects they install and are therefore undone before those
    // objects are destroyed. The flow rows work alike: each puts a recording maker into the table
    // for the length of one test.
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FERootHooksService::Scoped hooksInstalled{hooks};
    FEFlows::ScopedRow bootRow{FEFlows::kBootFlow, &MakeFlow<&kBoot>};
    FEFlows::ScopedRow mainRow{FEFlows::kDemoMain, &MakeFlow<&kDemoMain>};
    FEFlows::ScopedRow bundleRow{FEFlows::kBundle, &MakeFlow<&kBundle>};
    FEFlows::ScopedRow crashRow{FEFlows::kCrashFlow, &MakeFlow<&kCrash>};
    FEFlows::ScopedRow quitRow{FEFlows::kDemoQuit, &MakeFlow<&kQuit>};
    FEFlows::ScopedRow exitRow{FEFlows::kDemoExit, &MakeFlow<&kExit>};
    cFEng* feng = nullptr;
    FEDemoManager* root = nullptr;
    EPause::Hook previousPause = nullptr;
};

TEST_F(Root, StartPushesTheGarageAndTheBootFlowThenTheMainFlows) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        // A fresh root for each pass, because it remembers that Start has run and that a main flow
        // was made. The entry value shows the first, going from 1 to 0, and the flag checked below
        // shows the second.
        delete root;
        root = new FEDemoManager;
        TheStartupWords.skipBootFlow = skip;
        EXPECT_EQ(root->GetEntryValue(), 1);
        root->Start();
        FEPackage* garage = feng->GetEngine()->FindPackage(FEManager::kGaragePackage);
        ASSERT_NE(garage, nullptr);
        EXPECT_EQ(garage->priority, 100);
        EXPECT_EQ(garage->controllerMask, 0u);
        EXPECT_EQ(records.callerValues[FEManager::kGaragePackage], 0u);
        EXPECT_EQ(root->GetEntryValue(), 0);
        EXPECT_EQ(root->GetPlayerPort(0), 0);
        EXPECT_EQ(root->GetPlayerPort(1), FEManager::kNoPort);
        // With the boot flow skipped, Start makes the main flow at once. Otherwise the main flow
        // comes up only when the boot flow returns to its parent. Both passes then meet the same
        // expectations.
        if (!skip) {
            EXPECT_EQ(Take(), (Log{"made FEDemoBootFlowStateManager", "start FEDemoBootFlowStateManager"}));
            EXPECT_EQ(root->GetSubState(), FEMode_BootFlow);
            // The boot flow returns: the main flow, made the first time.
            root->GetChild()->ReturnToParent(false);
        }
        EXPECT_EQ(Take(), (Log{"made FEDemoMainStateManager", "start FEDemoMainStateManager"}));
        EXPECT_EQ(root->GetSubState(), FEMode_MainFlow);
        EXPECT_FALSE(static_cast<TestFlow*>(root->GetChild())->flag);
        // Every later main flow is made with the flag set.
        root->PushChildById(3);
        EXPECT_TRUE(static_cast<TestFlow*>(root->GetChild())->flag);
        EXPECT_TRUE(root->IsMainFlowCreated());
        // The garage package stays in the engine when the root is replaced, so it is unloaded
        // here. The second pass then has to find one that its own Start pushed.
        feng->UnloadPackage(FEManager::kGaragePackage);
        Take();
        EventSys::PumpGeneralQueue();
    }
    // A flow without a row creates nothing and keeps the mode.
    FEFlows::ScopedRow noMain{FEFlows::kDemoMain, nullptr};
    // The mode is set by hand to something other than the main flow's, so that a change made in
    // spite of the empty row would show. The empty row covers the fixture's row until the test
    // ends.
    root->SetSubState(FEMode_BootFlow);
    root->PushChildById(3);
    EXPECT_EQ(root->GetSubState(), FEMode_BootFlow);
}

TEST_F(Root, UpdateRunsItsStepsInOrder) {
    PadLink pads;
    FEGameLinkService::Scoped padsInstalled{pads};
    AllowProbe allow;
    FEUnplugAllowList::Add(&allow);
    // A movie in state 1 exists but is not at the stage of state 5 used in the movie tests. The
    // frame therefore asks about it and goes on without stopping it.
    hooks.movieState = 1;
    feng->PushPackage("A.FNG", 0);
    Enqueue(ACTION_PLUGGED, 1);
    Enqueue(FRONTENDACTION_BUTTON0, 1);
    root->SetPlayerPort(0, 0);
    // In this mode the update brings up the hub bundle as its last step, which gives the expected
    // log a visible end.
    root->SetSubState(FEMode_WaitForHub);
    Take();

    root->Update(0.0333f);
    // The frame time is stored in whole milliseconds: 0.0333 seconds becomes 33.
    EXPECT_EQ(DataValues::values[19015], 33);
    // The whole log is compared, as the order is the point of the test. "engine pads" marks the
    // engine's own update, which runs after the keyboard question and before the unplug check; the
    // garage update and the broadcast follow, then the movie and the mode's own step.
    EXPECT_EQ(Take(), (Log{"centre wheels 0 200 200", "keyboard?", "engine pads", "unplug allowed?",
                           "garage update", "broadcast C98356BA", "movie?",
                           "made FEBundleStateManager "
                           "GLOBAL\\InGameHub.bun FEHubRootStateManager",
                           "start FEBundleStateManager GLOBAL\\InGameHub.bun FEHubRootStateManager"}));
    EXPECT_EQ(root->GetSubState(), FEMode_InGameHub);

    // A modal package: the broadcast says so and the frame's update stops.
    feng->PushModalPackage("A.FNG", 0, 0);
    root->Update(0.0333f);
    const Log modal = Take();
    // Guards the two reads below, since size() - 2 would wrap round on a shorter log.
    ASSERT_GE(modal.size(), 2u);
    // With a modal package up, a different broadcast is sent and it is the last entry. "movie?"
    // does not follow it, which shows that the frame stops there. Just the last two entries are
    // compared, so the earlier steps may differ from a normal frame.
    EXPECT_EQ(modal.back(), "broadcast D0678849");
    EXPECT_EQ(modal[modal.size() - 2], "garage update");
    feng->PopModalPackageAndResume();
    // The list was given the address of a local object, so it must be taken out again before the
    // test returns.
    FEUnplugAllowList::Remove(&allow);
    EXPECT_EQ(FEUnplugAllowList::Count(), 0);
}

TEST_F(Root, FrontEndActionsFillTheActionTable) {
    root->SetPlayerPort(0, 0);
    Enqueue(ACTION_PLUGGED, 1);
    // The bits build up over the steps, since an action stays set until its value goes back to
    // zero: 0x1, then 0x21 with 0x20 added, 0x20 once up is released, 0x4020 with 0x4000 added and
    // 0x4120 with 0x100 added.
    const struct {
        int action;
        float value;
        uint32_t bits;
    } steps[] = {
        {FRONTENDACTION_UP, 1.0f, 0x1},         {FRONTENDACTION_CANCEL_ALT, 0.6f, 0x21}, // rounded to 1
        {FRONTENDACTION_UP, 0.4f, 0x20},                                                 // rounded to 0
        {FRONTENDACTION_BUTTON5, 1.0f, 0x4020}, {FRONTENDACTION_RTRIGGER, 1.0f, 0x4120},
    };
    for (const auto& s : steps) {
        Enqueue(s.action, s.value);
        // One update for each action, so every step is checked on its own. The second port has no
        // actions and must stay empty throughout.
        root->Update(0);
        EXPECT_EQ(root->GetPadBits(0), s.bits) << s.action;
        EXPECT_EQ(root->GetPadBits(1), 0u);
    }
    EXPECT_EQ(root->GetCurrentActiveController(), 0);
    Enqueue(FRONTENDACTION_BUTTON3, 1.0f);
    root->Update(0);
    EXPECT_TRUE(root->IsButton3Held());
    // Clears the table without waiting for release values, although several of the actions above
    // were never released.
    root->ClearActions();
    EXPECT_EQ(root->GetPadBits(0), 0u);

    // An unplugged device leaves the port without values.
    Enqueue(FRONTENDACTION_UP, 1.0f);
    root->Update(0);
    EXPECT_EQ(root->GetPadBits(0), 0x1u);
    // Up is still held when the device goes. No release can arrive from it any more, so the update
    // has to drop the held value itself.
    Enqueue(ACTION_UNPLUGGED, 0);
    root->Update(0);
    EXPECT_EQ(root->GetPadBits(0), 0u);
    // Losing an assigned port has also raised the modal unplug prompt. It is closed here so that
    // the test ends without a modal package.
    feng->PopModalPackageAndResume();
}

TEST_F(Root, PlayerPortsAndUnplugMarks) {
    cFEngJoyInput* joy = cFEng::JoyInput();
    // For player 0, port 4 is stored as 0. The port -1 reads back as 255, its value as an unsigned
    // byte, and 200 is kept as given. The -2 is no stored value but marks the row whose player
    // does not exist.
    const struct {
        int player, port, stored;
    } cases[] = {{0, 4, 0}, {1, 3, 3}, {2, -1, 255}, {3, 200, 200}, {5, 2, -2}};
    for (const auto& c : cases) {
        // All the marks are set first, so that the one cleared by the assignment stands out. A
        // port of 255 or 200 lies beyond the eight marks, and for those none may change.
        std::memset(joy->unplugged, 1, sizeof(joy->unplugged));
        root->SetPlayerPort(c.player, c.port);
        if (c.stored == -2) {
            EXPECT_EQ(root->GetPlayerPort(c.player), FEManager::kNoPort);
            EXPECT_EQ(joy->unplugged[2], 1) << "a player above 3 changes nothing";
            continue;
        }
        EXPECT_EQ(root->GetPlayerPort(c.player), c.stored);
        for (int mark = 0; mark < 8; ++mark)
            EXPECT_EQ(joy->unplugged[mark], mark == c.stored ? 0 : 1) << c.port << " mark " << mark;
    }
    root->SetCurrentPlayer(4);
    // With the current player set to 4, one past the last, the controller is given to all four
    // players. The call returns the current player and not the controller.
    EXPECT_EQ(root->SetActiveController(2), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(root->GetActiveController(p), 2);
}

TEST_F(Root, AnUnpluggedPadRaisesThePromptOnceAndStartOnAnotherPortTakesIt) {
    root->SetPlayerPort(0, 0);
    // The second player's port matters later: a start pressed there must not take over the first
    // player's prompt.
    root->SetPlayerPort(1, 1);
    Enqueue(ACTION_UNPLUGGED, 0);
    root->Update(0);
    EXPECT_TRUE(feng->IsPackageLoaded(FEManager::kUnplugPackage));
    EXPECT_TRUE(feng->IsModalShown());
    // The prompt remembers the port that was lost. Here it is 0, the same number the package
    // receives as its caller value.
    EXPECT_EQ(root->GetUnplugPromptPort(), 0);
    EXPECT_EQ(records.callerValues[FEManager::kUnplugPackage], 0u) << "the unplugged port";
    Log first = Take();
    EXPECT_NE(std::find(first.begin(), first.end(), "stop forces"), first.end());
    root->Update(0);
    EXPECT_EQ(feng->GetModalCount(), 1) << "the prompt does not stack";
    // If the mark stayed set, a later frame could take the same unplugging for a new one.
    EXPECT_EQ(cFEng::JoyInput()->unplugged[0], 0) << "marks are cleared while the prompt is up";

    FEPackage* prompt = feng->GetEngine()->FindPackage(FEManager::kUnplugPackage);
    Take();
    // The second argument is a bit mask of ports. 1 << 1 is port 1, which belongs to the other
    // player, so the prompt stays and nothing is logged. 1 << 2 is port 2, which is free: player 0
    // moves there, and the prompt port goes back to -1.
    root->OnUnplugPromptStart(0, 1u << 1, prompt);
    EXPECT_EQ(root->GetUnplugPromptPort(), 0) << "the other player's port is ignored";
    EXPECT_TRUE(Take().empty());
    root->OnUnplugPromptStart(0, 1u << 2, prompt);
    EXPECT_EQ(root->GetUnplugPromptPort(), -1);
    EXPECT_EQ(root->GetPlayerPort(0), 2);
    EXPECT_EQ(feng->GetModalCount(), 0);
    // The pause is posted as an event, so it reaches the log only when the queue is pumped. It
    // names player 0 and is not forced.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(Take(), (Log{"garage refresh", "pause event 0"}));
    // Closing the prompt ends the modal state at once, but the package itself is checked only
    // after an engine update has worked off its removal.
    feng->UpdateEngineNow();
    EXPECT_FALSE(feng->IsPackageLoaded(FEManager::kUnplugPackage));
}

TEST_F(Root, NoSoundForTheQuietMessageInTheFrontEnd) {
    root->SetPlayerPort(0, 0);
    TheStartupWords.skipBootFlow = true;
    root->Start();
    // The 7 comes from the test flow, so the message was passed on. Once the game flow is in the
    // front end, the root answers the same message with -1 itself, while the unrelated message
    // 0x1234 still gets the flow's 7.
    EXPECT_EQ(root->FEngMsg(FEManager::kNoSoundInFrontEnd, 3), 7) << "outside the front end the flow answers";
    EnterFrontEnd();
    EXPECT_EQ(root->FEngMsg(FEManager::kNoSoundInFrontEnd, 3), -1);
    EXPECT_EQ(root->FEngMsg(0x1234, 3), 7);
}

TEST_F(Root, InGameFlowsAreMadeOnceWithTheirBundles) {
    // The first argument selects the flow and the last one becomes the current player. Here 3
    // leads to the results mode for player 1.
    root->ShowInGameFlow(3, 0, 1);
    EXPECT_EQ(root->GetCurrentPlayer(), 1);
    EXPECT_EQ(root->GetSubState(), FEMode_Results);
    Take();
    root->ShowInGameFlow(3, 0, 1);
    // Kind 5 is refused as well while results are showing, though it is a different request from
    // the one that opened them.
    root->ShowInGameFlow(5, 0, 1);
    EXPECT_TRUE(Take().empty()) << "results are not pushed twice";

    root->ChildFinished(0);
    // The end of the results flow leaves the results mode in place, and that mode would block the
    // next request. The test therefore goes back to the main flow's mode by hand.
    root->SetSubState(FEMode_MainFlow);
    Take();
    hooks.postRaceKind = 6; // no manager for this kind
    root->ShowInGameFlow(5, 0, 0);
    // Nothing may be created for this kind, and the mode must stay as well. A changed mode without
    // a flow would block later requests.
    EXPECT_EQ(root->GetSubState(), FEMode_MainFlow);
    hooks.postRaceKind = 8;
    root->ShowInGameFlow(5, 0, 0);
    // The first entry is enough here: it is the "made" note, which carries the bundle file and the
    // child chosen for the kind.
    EXPECT_EQ(Take().front(),
              "made FEBundleStateManager GLOBAL\\InGamePostrace.bun FEDemoPostRaceStateManager");
    root->ShowInGameFlow(0, 0, 0);
    EXPECT_EQ(Take().front(),
              "made FEBundleStateManager GLOBAL\\DemoInGamePause.bun FEDemoPauseStateManager");
    EXPECT_EQ(root->GetSubState(), FEMode_Pause);

    // A pause request while the pause flow is up does nothing unless forced.
    root->RequestPauseFlow(0, false);
    EXPECT_TRUE(Take().empty());
    // The crash flow first asks the game for crash mode, and this makes the answer yes.
    hooks.crash = true;
    root->ShowCrashFlow();
    EXPECT_EQ(root->GetSubState(), FEMode_CrashFlow);
    // Runs the events still waiting while the root and the recording hooks exist.
    EventSys::PumpGeneralQueue();
}

TEST_F(Root, ChildrenHandBackByMode) {
    // Each row gives the mode that ends, the mode before it, the mode expected afterwards and the
    // log. The last row is a mode with no hand-back of its own: it stays as it is and logs
    // nothing.
    const struct {
        int mode;
        int previous;
        int expectedMode;
        Log expected;
    } cases[] = {
        {FEMode_BootFlowAgain,
         0,
         FEMode_MainFlow,
         {"made FEDemoMainStateManager", "start FEDemoMainStateManager"}},
        {FEMode_InGameHub, 0, FEMode_HubReturned, {}},
        {FEMode_PreRaceMatchup, 5, 5, {}},
        {18, 0, FEMode_MainFlow, {}},
        {FEMode_Results, 0, FEMode_Results, {"clear audio pause 1", "clear audio pause 11", "unload chyron"}},
        {FEMode_SeriesResults,
         0,
         FEMode_SeriesResults,
         {"clear audio pause 1", "clear audio pause 11", "unload chyron"}},
        {12, 0, 12, {}},
    };
    for (const auto& c : cases) {
        // Two calls, because the root also remembers the mode it had before. The matchup row shows
        // why: entered from 5, it has to return to 5.
        root->SetSubState(c.previous);
        root->SetSubState(c.mode);
        // A player other than 0, so that the reset made by the results mode can be told from a
        // value left alone.
        root->SetCurrentPlayer(2);
        Take();
        // Called directly, without a flow pushed for the mode, as the hand-back is chosen by the
        // root's current mode.
        root->ChildFinished(0);
        EXPECT_EQ(root->GetSubState(), c.expectedMode) << c.mode;
        EXPECT_EQ(Take(), c.expected) << c.mode;
        // Results close the in-game flow with the current player; series
        // results keep it.
        if (c.mode == FEMode_Results || c.mode == FEMode_SeriesResults) {
            EXPECT_EQ(root->GetCurrentPlayer(), c.mode == FEMode_Results ? 0 : 2);
        }
    }
    EventSys::PumpGeneralQueue();
}

TEST_F(Root, AFinishedMovieReachesTheDeepestFlowOrTheNextOfThePlaylist) {
    // This flow is the deepest one and should hear of the movie's end. Its name appears in the
    // note, which shows who was told.
    root->PushChild(new TestFlow(FEFlowRequest{root, 0}, "flow"), FEMode_MainFlow);
    for (bool playlist : {false, true}) {
        root->EnableMoviePlaylist(playlist);
        hooks.movieState = 5;
        hooks.reported = 5;
        root->Update(0);
        // While the player reports 5 the update leaves the movie alone. It is the change to 0 in
        // the next frame that ends it.
        EXPECT_EQ(hooks.movieState, 5) << "still playing";
        Take();
        hooks.reported = 0;
        root->Update(0);
        Log done = Take();
        // Removes the notes of the frame's earlier steps. If the movie's end never came, the log
        // runs empty and the comparison fails, without reading past its end.
        while (!done.empty() && done.front() != "clear audio pause 1")
            done.erase(done.begin());
        // With the playlist on, the next movie starts and the flow is not told that one was
        // skipped. In both cases the audio pause is cleared and the movie stopped first.
        EXPECT_EQ(done, playlist ? (Log{"clear audio pause 1", "stop movie", "next movie"})
                                 : (Log{"clear audio pause 1", "stop movie", "movie skipped flow"}));
    }
}

TEST_F(Root, AReplayedMovieEndsOnItsRecordedFrame) {
    root->PushChild(new TestFlow(FEFlowRequest{root, 0}, "flow"), FEMode_MainFlow);
    // The process id keeps test runs that share a temporary folder from writing to the same file.
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("fe-movie-" + std::to_string(::getpid()) + ".jlg"))
            .string();
    // The live run: the movie ends on the third frame.
    ASSERT_TRUE(Joylog::StartCapture(path));
    hooks.movieState = 5;
    // The recording holds the player's answer for each frame: playing, playing, ended. The replay
    // below must end the movie on that third frame, whatever its own player says.
    for (int reported : {5, 5, 0}) {
        hooks.reported = reported;
        root->Update(0);
    }
    ASSERT_TRUE(Joylog::Stop());
    EXPECT_EQ(Take().back(), "movie skipped flow");

    // Replayed with a slower player, one that ends within the wait and one
    // that does not: the third frame waits for it and ends the movie either
    // way, as the recording says.
    for (int passes : {2, 0}) {
        SCOPED_TRACE(passes);
        ASSERT_TRUE(Joylog::StartReplay(path));
        hooks.movieState = 5;
        // In the replay the player keeps reporting 5, so an end seen in a frame comes from the
        // recording or from the wait.
        hooks.reported = 5;
        hooks.passesToEnd = passes;
        std::vector<Log> frames;
        for (int frame = 0; frame < 3; ++frame) {
            root->Update(0);
            Log log = Take();
            // Keeps the waiting, the stop and the flow's notice, and drops the frame's other
            // notes. rfind with position 0 tests for a prefix, as the notice also carries the
            // flow's name.
            log.erase(std::remove_if(log.begin(), log.end(),
                                     [](const std::string& s) {
                                         return s != "wait pass" && s != "stop movie" &&
                                                s.rfind("movie skipped", 0) != 0;
                                     }),
                      log.end());
            frames.push_back(log);
        }
        // The replay must still be running after three frames. Had the root asked for something
        // the recording does not hold at that point, the error text would say so.
        EXPECT_TRUE(Joylog::IsReplaying()) << Joylog::LastError();
        Joylog::Stop();
        EXPECT_TRUE(frames[0].empty());
        EXPECT_TRUE(frames[1].empty());
        ASSERT_GE(frames[2].size(), 3u);
        // The player that ends within the wait needs exactly its 2 passes. The one that never ends
        // is given up after 100, so a replay cannot hang on a movie that does not finish.
        EXPECT_EQ(std::count(frames[2].begin(), frames[2].end(), "wait pass"), passes > 0 ? passes : 100);
        EXPECT_EQ(Log(frames[2].end() - 2, frames[2].end()), (Log{"stop movie", "movie skipped flow"}));
    }
    std::filesystem::remove(path);
}

TEST_F(Root, TheDemoRootOpensItsQuitAndExitPrompts) {
    TheStartupWords.skipBootFlow = true;
    root->Start();
    FEStateManager* main = root->GetChild();
    // A mode of its own for the main flow, so that the test can see it kept while the prompt is
    // up: it reads -1 then, and 4 again once the prompt has finished.
    main->SetSubState(4);
    Take();
    root->OnPadButtonPressed(0);
    EXPECT_EQ(Take(), (Log{"made FEDemoQuitStateManager", "start FEDemoQuitStateManager"}));
    ASSERT_NE(main->GetChild(), nullptr);
    // The quit prompt hangs below the main flow and not below the root, so the main flow stays
    // alive under it and receives its end.
    EXPECT_EQ(main->GetChild()->GetParent(), main);
    EXPECT_EQ(main->GetSubState(), -1);
    main->ChildFinished(0);
    EXPECT_EQ(main->GetSubState(), 4);

    // Demo mode: the finish of the flow opens the exit prompt.
    root->EnterDemoMode();
    EXPECT_EQ(Take(), (Log{"made FEDemoExitStateManager", "start FEDemoExitStateManager"}));
    EXPECT_EQ(root->GetSubState(), FEMode_DemoExitPrompt);
    // The exit prompt goes directly under the root and is told by its entry value of 1 how it was
    // opened.
    EXPECT_EQ(root->GetChild()->GetEntryValue(), 1);
    EventSys::PumpGeneralQueue();
}

TEST(FrontEndStartUp, MakesTheRootWrapperSoundSetsAndRenderer) {
    // The start-up makes global objects, so the test needs a front end that is fully torn down,
    // and has to leave one behind as well.
    ASSERT_EQ(FEManager::Get(), nullptr);
    // The sound set stack may exist already, with sets pushed by someone else. Its contents are
    // checked only if this start-up created it.
    const bool hadStack = FESoundSetStack::Get() != nullptr;
    FEManager::StartUpFrontEnd();
    ASSERT_NE(FEDemoManager::Get(), nullptr);
    EXPECT_EQ(FEManager::Get(), FEDemoManager::Get());
    EXPECT_NE(cFEng::Get(), nullptr);
    EXPECT_NE(cFEngRender::Get(), nullptr);
    if (!hadStack) {
        EXPECT_EQ(FESoundSetStack::Get()->GetTop(), 0);
        EXPECT_EQ(FESoundSetStack::Get()->GetTopKey(), 0xC5CAF6ECu);
    }
    EXPECT_EQ(FEManager::Get()->GetStarted(), 1);
    EXPECT_EQ(FEManager::Get()->GetPreviousStarted(), 0);
    // A second start-up must find the existing root and record in the previous value that it was
    // already started.
    FEManager::StartUpFrontEnd();
    EXPECT_EQ(FEManager::Get()->GetPreviousStarted(), 1);
    FEManager::TearDownFrontEnd();
    EXPECT_EQ(FEManager::Get(), nullptr);
    EXPECT_EQ(cFEng::Get(), nullptr);
    EXPECT_EQ(cFEngRender::Get(), nullptr);
}

// The screens stream their pictures from the dynamic texture pack from their
// first frame: the start-up has its header in, keeps one reference however
// often it runs, and the tear-down lets it go. Without the file the front end
// starts all the same.
TEST(FrontEndStartUp, HoldsTheDynamicTexturePackOpenUntilTornDown) {
    ASSERT_EQ(FEManager::Get(), nullptr);
    render::eStreamingPackManager& packs = render::TextureStreamingManager();
    // Each pass uses a new folder, so the second one has no pack file and shows that the start-up
    // works without it.
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "with the pack" : "without it");
        platform::fs::testing::TempFolder folder;
        if (present) {
            const std::vector<uint8_t> file = SampleData::DynamicTexturesPack();
            folder.Write("GLOBAL/DYNTEX.BIN", std::string(file.begin(), file.end()));
        }
        bSetDataFolder(folder.Path().c_str());
        FEManager::StartUpFrontEnd();
        // Run twice on purpose: the reference count checked below must still be 1, or the single
        // tear-down could not let the pack go.
        FEManager::StartUpFrontEnd();
        render::eStreamingPack* pack = packs.FindPack(FEManager::kDynamicTexturePack);
        if (present) {
            ASSERT_NE(pack, nullptr);
            EXPECT_TRUE(pack->headerReady);
            EXPECT_EQ(pack->refCount, 1);
            // The entries are looked up by the hash of their name in upper case, and each must
            // lead back to this same pack. That works only once the header has been read.
            for (const char* name : {"CAREERMAP_BACKING", "CAREERMAP_CE_BACKING", "RACEDAYMAP_BACKING"})
                EXPECT_EQ(packs.FindPackOfEntry(FEHashUpper(name)), pack) << name;
        } else {
            EXPECT_EQ(pack, nullptr);
            EXPECT_NE(FEManager::Get(), nullptr);
        }
        FEManager::TearDownFrontEnd();
        EXPECT_EQ(packs.FindPack(FEManager::kDynamicTexturePack), nullptr);
    }
}

// The program's front-end wiring for one test: installed, then the
// services, hooks and event actions put back.
class InstalledFrontEndFlow {
public:
    InstalledFrontEndFlow() { InstallFrontEndFlow(); }
    ~InstalledFrontEndFlow() {
        // The services and the two steps are global, so they are emptied here, before the root
        // that answers through them is deleted by the fixture. The event actions get back the
        // hooks saved on construction.
        FEGameLinkService::Install(nullptr);
        FEMoviePlaybackService::Install(nullptr);
        render::FrontEndLinkService::Install(nullptr);
        SetFrameHook(FrameStep::FrontEnd, nullptr);
        SetInitHook(InitStep::FrontEndVault, nullptr);
        EShowResults::SetAction(previousResults);
        EPlayRaceMovie::SetAction(previousMovie);
    }

private:
    // Member initialisers run before the constructor's body, so these still hold the actions that
    // were set before the install replaces them.
    EShowResults::Hook previousResults = EShowResults::GetAction();
    EPlayRaceMovie::Hook previousMovie = EPlayRaceMovie::GetAction();
};

TEST_F(Root, ShutdownLeavesNoFlowAndTheInstallReachesTheRoot) {
    root->PushChild(new TestFlow(FEFlowRequest{root, 0}, "flow"), FEMode_MainFlow);
    root->ChooseItem(5, 14);
    root->Shutdown();
    // Shutdown removes the running flow and switches the input queue off, so no further action can
    // be collected. The root itself remains and takes a new flow below.
    EXPECT_EQ(root->GetChild(), nullptr);
    EXPECT_FALSE(cFEng::JoyInput()->queue->IsEnabled());

    auto* pause = new TestFlow(FEFlowRequest{root, 0}, "Pause");
    root->PushChild(pause, FEMode_Pause);
    InstalledFrontEndFlow installed;
    // The answers come through the installed links and must match the root's state: its child is a
    // pause flow by its name, and player 1 was never given a port.
    EXPECT_TRUE(render::FrontEndLinkService::Get().IsInStateOfType(FEStateType_Pause));
    EXPECT_EQ(FEGameLinkService::Get().PlayerPort(1), FEManager::kNoPort);
    hooks.movieState = 5;
    EXPECT_TRUE(FEMoviePlaybackService::Get().IsFEMoviePlaying());
}

// A global, since the subscription takes a plain function and has no place for a pointer to the
// test.
int gMoviesFinished = 0;
void CountMovieFinished(const Hermes::Message&) {
    ++gMoviesFinished;
}

// A race movie asked for by the game: its name becomes the front-end movie
// and the race movie flow comes up; the waiter hears the end once the flow
// returns (its movie ended, or its file was missing and it was skipped).
// No name, or a movie already playing, brings no second flow up.
TEST_F(Root, ARaceMovieShowsItsFlowAndTellsTheGameWhenItEnds) {
    InstalledFrontEndFlow installed;
    // The returned handle is needed to end the subscription. Left in place, the counter would go
    // on hearing of movies in later tests.
    const uint32_t listen =
        Hermes::SubscribeFunction(CountMovieFinished, Hermes::Kinds::kMNotifyMovieFinished, Hermes::Ports::kGameplay);
    const std::string made = "made FEBundleStateManager GLOBAL\\InGameMovie.bun FEMoviesStateManager";
    // Longer than the stored name can be: of the 80 characters 63 are kept, and the flow is still
    // made.
    const std::string longName(80, 'm');
    struct Case {
        const char* name;
        bool alreadyPlaying;
        bool flowMade;
        std::string stored;
        int finishedAtOnce;
    } cases[] = {
        {"race_intro", false, true, "race_intro", 0},
        {longName.c_str(), false, true, std::string(63, 'm'), 0},
        {"", false, false, "", 1},
        {"second_movie", true, false, "first_movie", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FEStateManager::ClearFrontEndMovie();
        // This first request is pumped on its own, so its flow is up before the second name is
        // posted. The second must then change neither the stored name nor the flow.
        if (c.alreadyPlaying) {
            EPlayRaceMovie::Post("first_movie");
            EventSys::PumpGeneralQueue();
        }
        Take();
        // Reset after the preparation, so that only ends caused by this case are counted.
        gMoviesFinished = 0;
        EPlayRaceMovie::Post(c.name);
        // Posting only queues the event; the root acts on it here. For an empty name the end is
        // also reported within this pump, so the waiter is not left waiting for a flow that never
        // comes.
        EventSys::PumpGeneralQueue();
        const Log shown = Take();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), made), c.flowMade ? 1 : 0);
        EXPECT_STREQ(FEStateManager::GetFrontEndMovie(), c.stored.c_str());
        EXPECT_EQ(gMoviesFinished, c.finishedAtOnce);
        // The case without a name has brought up no flow, so there is nothing to return from. The
        // case with a movie already playing goes on, since the first movie's flow is still there.
        if (!c.flowMade && !c.alreadyPlaying) continue;
        EXPECT_EQ(root->GetSubState(), FEMode_RaceMovie);
        root->ChildFinished(-1);
        EventSys::PumpGeneralQueue();
        // After the second request there were two posts but one flow, and its return is reported
        // once. The check on the child then shows that the next case starts with no flow left
        // over.
        EXPECT_EQ(gMoviesFinished, 1) << "one end for every waiter";
        EXPECT_EQ(root->GetChild(), nullptr);
    }

    Hermes::Unsubscribe(listen);
}

} // namespace
