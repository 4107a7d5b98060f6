// The screen state managers: forwarding down the active chain, the
// transition protocol (countdowns, push counter, activity, return targets)
// played against the real engine's package stack, history, and deletion of
// managers only through the posted event.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace fetest;
using Log = std::vector<std::string>;

// Plays screen managers against a real engine and checks the order in which their hooks run. Flow
// writes hook calls to a log that it shares with other managers and with Records, so one list
// shows how manager calls and package loads interleave. A test asks a manager for a change, runs
// Frame or Frames to let the engine carry it out, and compares Take with the expected entries.
// Loads, unloads and finished outros come back through Records to the root, which passes them down
// to the deepest manager. A manager that has returned still exists until the event queue is
// pumped.
class Flow : public FEStateManager {
public:
    // The manager keeps a bare pointer to the log and writes to it even from its destructor, so
    // the log must outlive it, also when the posted event deletes the manager late.
    Flow(FEStateManager* parent, Log* log, std::string name)
        : FEStateManager(parent, 0), mLog(log), mName(std::move(name)) {}
    ~Flow() override { Add("deleted"); }
    void Start() override {
        Add("start");
        if (onStart) onStart(*this);
    }
    void OnEvent(int e) override { Add("event " + std::to_string(e)); }
    // Adds one to the sound it is given, so a test can tell an answer that came through this hook
    // from the unchanged argument.
    int OnFEngMsg(uint32_t, int sound) override { return sound + 1; }
    void OnChildAttached() override { Add("attached"); }
    void OnChildFinished(int r) override { Add("child finished " + std::to_string(r)); }
    void OnTransitionDone() override { Add("transition done"); }
    void OnExit() override { Add("exit"); }
    void ShowState() override { Add("show " + std::to_string(GetSubState())); }
    void OnActivate() override { Add("activate"); }
    void OnPop() override { Add("pop"); }
    void Update() override { Add("update"); }
    void OnItemChosen(uintptr_t item, int button) override {
        Add("chosen " + std::to_string(item) + " " + std::to_string(button));
    }
    bool IsStateType(int id) override { return id == stateType; }
    void OnButtonPressed0() override {
        Add("pressed 0");
        if (onButton0) onButton0(*this);
    }
    void OnButtonPressed9() override { Add("pressed 9"); }
    void OnLeftTriggerPressed() override { Add("pressed LT"); }
    void OnRightTriggerPressed() override { Add("pressed RT"); }
    void OnButtonReleased0() override { Add("released 0"); }
    void OnButtonReleased9() override { Add("released 9"); }
    void OnLeftTriggerReleased() override { Add("released LT"); }
    void OnRightTriggerReleased() override { Add("released RT"); }
    void OnUnhandledPadMessage(uint32_t v) override { Add("unhandled " + std::to_string(v)); }
    void ResumeAfterControllerError() override { Add("resume"); }

    void Add(const std::string& what) { mLog->push_back(mName + ": " + what); }

    // Test code to run inside the hook, after its log entry. An empty function is skipped. The
    // manager passes itself, so the code can open a package or return to the parent from within
    // the call.
    std::function<void(Flow&)> onStart;
    std::function<void(Flow&)> onButton0;
    // The one type this manager answers to in IsStateType. A test sets it on a single manager to
    // see whether the question travels down the chain.
    int stateType = -1;

private:
    Log* mLog;
    std::string mName;
};

// The package records with the screen factory's calling order: a loaded
// package's screen is pushed on the root, an unloaded one destroyed and
// popped.
class Records final : public ImageRecords {
public:
    void PackageLoaded(FEPackage* p) override {
        log->push_back(std::string("loaded ") + p->GetName());
        if (root != nullptr) root->PushScreen(nullptr);
    }
    void PackageUnloaded(FEPackage* p) override {
        log->push_back(std::string("unloaded ") + p->GetName());
        // Forgotten before the check for a root: a later package may be allocated at the same
        // address and must be able to play its own outro.
        outroPlayed.erase(p);
        if (root == nullptr) return;
        // The destroyed screen is taken off the push count first, so whatever PopScreen triggers
        // already sees the lowered count.
        root->OnScreenDestroyed(p);
        root->PopScreen();
    }
    // The screen's end of transition: the outro is played once however
    // many times the package is asked.
    void DeliverToScreen(uint32_t message, FEObject*, uint32_t, FEPackage* p) override {
        // Other messages return before the insert and so do not use up the package's outro. For
        // the transition message, insert reports false when the package is already in the set. A
        // transition queues two messages, and without this test the second would end it again.
        if (message != FEStateMessages::kTransitionDone || !outroPlayed.insert(p).second) return;
        log->push_back(std::string("outro ") + p->GetName());
        if (root != nullptr) root->SendTransitionDoneToDeepestChild();
    }
    std::set<FEPackage*> outroPlayed;
    // While this is null, loads, unloads and outros are logged but reach no manager.
    FEStateManager* root = nullptr;
    Log* log = nullptr;
};

class StateManagers : public ::testing::Test {
protected:
    // The images and the log are in place before the engine exists, and the root is handed to the
    // records last, once it is built.
    void SetUp() override {
        for (const char* name : {"A.FNG", "B.FNG", "C.FNG", "D.FNG"})
            records.images[name] = PlainScreen(name, true);
        records.log = &log;
        cFEng::CreateFEng();
        feng = cFEng::Get();
        root = new Flow(nullptr, &log, "root");
        records.root = root;
    }
    // The root is detached from the records before it is deleted, since a package unloaded after
    // that would otherwise call a dead manager. The queue is pumped here so that deletions still
    // waiting run while the log is alive.
    void TearDown() override {
        records.root = nullptr;
        delete root;
        EventSys::PumpGeneralQueue();
        cFEng::DestroyFEng();
    }
    // Runs the engine's queued commands and messages.
    void Frame() { feng->UpdateEngineNow(); }
    // One update is not enough for a change that removes several screens: after a single Frame the
    // hand-over test still has one screen of two left. Four updates cover the longest change
    // played here.
    void Frames(int n = 4) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Counts messages sent but not yet delivered, so it has to be read before the next Frame.
    uint32_t Queued() { return feng->GetEngine()->GetQueuedMessageCount(); }
    // Swapping leaves the log empty, so each check covers just what happened since the previous
    // Take. Tests also call it and ignore the result, to drop the entries of their set-up.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    bool Loaded(const char* name) { return feng->IsPackageLoaded(name); }

    Log log;
    Records records;
    // Declared after the log and the records so that it is destroyed before them: the records are
    // uninstalled while they still exist.
    FEPackageRecordsService::Scoped recordsInstalled{records};
    cFEng* feng = nullptr;
    Flow* root = nullptr;
};

TEST(PadMessages, MapToButtonIndices) {
    using namespace FEStateMessages;
    // A press and its release give the same index. The numbered buttons are ten consecutive
    // messages, so the first plus 9 gives 9, while the first plus 10 is no longer one of them and
    // gives 15, as kBack does.
    const std::pair<uint32_t, int> cases[] = {
        {kButtonPressedFirst, 0},
        {kButtonPressedFirst + 9, 9},
        {kButtonReleased[0], 0},
        {kButtonReleased[9], 9},
        {kLeftTriggerPressed, 10},
        {kLeftTriggerReleased, 10},
        {kRightTriggerPressed, 11},
        {kRightTriggerReleased, 11},
        {kAccept, 12},
        {kAcceptReleased, 12},
        {kStart, 13},
        {kStartReleased, 13},
        {kButtonSelected, 14},
        {kButtonReleasedOn, 14},
        {kButtonPressedFirst + 10, 15},
        {kBack, 15},
    };
    for (const auto& [message, button] : cases)
        EXPECT_EQ(PadMessageToButton(message), button) << std::hex << message;
}

TEST_F(StateManagers, PadButtonsReachTheirHandlersAndForwardPastNoInactiveChild) {
    // A null expectation means that the log stays empty: indices 12 and -1 have no press handler
    // and are dropped without a call.
    const std::pair<int, const char*> presses[] = {{0, "pressed 0"},   {9, "pressed 9"}, {10, "pressed LT"},
                                                   {11, "pressed RT"}, {12, nullptr},    {-1, nullptr}};
    for (const auto& [button, expected] : presses) {
        root->OnPadButtonPressed(button);
        EXPECT_EQ(Take(), expected != nullptr ? Log{std::string("root: ") + expected} : Log{}) << button;
    }
    // Releases differ from presses in the unknown case: the value is passed on to the unhandled
    // hook, so 0x1234 arrives there as 4660.
    const std::pair<uint32_t, std::string> releases[] = {{0, "released 0"},
                                                         {9, "released 9"},
                                                         {10, "released LT"},
                                                         {11, "released RT"},
                                                         {0x1234, "unhandled 4660"}};
    for (const auto& [button, expected] : releases) {
        root->OnPadButtonReleased(button);
        EXPECT_EQ(Take(), Log{"root: " + expected}) << button;
    }

    // Forwarded to an active child; a child that has returned is absent.
    auto* child = new Flow(root, &log, "child");
    root->PushChild(child, 2);
    Take();
    for (bool childActive : {true, false}) {
        // The child is still attached here, and its activity alone makes the root handle the calls
        // itself. The same four calls must then log the root's name instead of the child's.
        if (!childActive) child->SetActivity(FEStateActivity_Inactive);
        const std::string who = childActive ? "child: " : "root: ";
        root->HandleEvent(7);
        root->Tick();
        root->OnControllerRestored();
        root->OnPadButtonPressed(0);
        EXPECT_EQ(Take(), (Log{who + "event 7", who + "update", who + "resume", who + "pressed 0"}));
        EXPECT_EQ(root->GetDeepestActive(), childActive ? child : static_cast<FEStateManager*>(root));
    }
    // The child is inactive by now, so the root's own hook answers: 5 goes in and 6 comes back.
    EXPECT_EQ(root->FEngMsg(0x1234, 5), 6);
}

TEST_F(StateManagers, PackageChangesWaitForTheirCountdown) {
    // The countdown is the number of screens to remove before the new package is loaded. A lies
    // under B, so 1 replaces B alone and 2 clears both.
    for (int countdown : {1, 2}) {
        SCOPED_TRACE(countdown);
        root->SwitchToPackage("A.FNG", 1);
        Frame();
        root->SwitchToPackage("B.FNG", 2);
        Frame();
        ASSERT_TRUE(Loaded("A.FNG") && Loaded("B.FNG"));
        EXPECT_EQ(root->GetPushCount(), 2);
        EXPECT_STREQ(root->GetPackageName(), "B.FNG");
        Take();

        root->GoForwardToPackage("C.FNG", 5, countdown);
        EXPECT_EQ(Queued(), 2u) << "the forward transition, for both controller forms";
        EXPECT_EQ(root->GetSubState(), 2) << "the sub-state waits for the first popped screen";
        Frames();
        EXPECT_EQ(root->GetSubState(), 5);
        EXPECT_EQ(root->GetPreviousSubState(), 2);
        if (countdown == 1) {
            EXPECT_EQ(Take(), (Log{"outro B.FNG", "root: transition done", "unloaded B.FNG", "root: pop",
                                   "loaded C.FNG", "root: activate"}));
            EXPECT_TRUE(Loaded("A.FNG")) << "one screen removed";
        } else {
            // The next package in front is sent the back transition first.
            EXPECT_EQ(Take(), (Log{"outro B.FNG", "root: transition done", "unloaded B.FNG", "root: pop",
                                   "outro A.FNG", "root: transition done", "unloaded A.FNG", "root: pop",
                                   "loaded C.FNG", "root: activate"}));
        }
        EXPECT_EQ(root->GetPendingPackage(), nullptr);
        EXPECT_STREQ(root->GetPackageName(), "C.FNG");
        // The stack holds A and C after a countdown of 1, but C alone after 2. Clearing it brings
        // the push count to 0, so the next round starts from the same state.
        feng->PopPackages(0);
        Frame();
        EXPECT_EQ(root->GetPushCount(), 0);
        Take();
    }
}

TEST_F(StateManagers, ReturningWithOrWithoutTheScreensHandsTheResultToTheParent) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        auto* child = new Flow(root, &log, "child");
        // Runs while the manager is being pushed, so its first package is requested from inside
        // Start. The loaded screen is reported to the root but counted by the child, being the
        // deepest manager.
        child->onStart = [](Flow& f) { f.SwitchToPackage("A.FNG", 1); };
        root->PushChild(child, 4);
        Frame();
        child->SwitchToPackage("B.FNG", 2);
        Frame();
        EXPECT_EQ(child->GetPushCount(), 2);
        Take();

        // With false the child finishes during this call and both packages stay loaded. With true
        // it first unwinds its screens, B and then A, and the result 9 reaches the parent after
        // the last pop.
        child->ExitWithResult(9, keep);
        if (!keep) {
            EXPECT_EQ(Take(), (Log{"root: child finished 9", "child: exit"}));
            EXPECT_EQ(Queued(), 0u) << "the screens are left to the parent";
        } else {
            EXPECT_EQ(Queued(), 2u);
            Frames();
            // A back transition per popped screen, then the parent takes over.
            EXPECT_EQ(Take(), (Log{"outro B.FNG", "child: transition done", "unloaded B.FNG", "child: pop",
                                   "outro A.FNG", "child: transition done", "unloaded A.FNG", "child: pop",
                                   "root: child finished 9", "child: exit"}));
        }
        EXPECT_EQ(child->GetActivity(), FEStateActivity_Inactive);
        EXPECT_EQ(root->GetChild(), nullptr);
        // The child could still be queried above because returning only posts its deletion. After
        // this pump the pointer is dangling.
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(Take(), Log{"child: deleted"});
        feng->PopPackages(0);
        Frame();
        Take();
    }
}

TEST_F(StateManagers, AManagerReturningInsideItsOwnHandlerRunsToItsEnd) {
    auto* child = new Flow(root, &log, "child");
    // The parent is told during ReturnToParent, so it receives the result as it stood then, -1.
    // The 3 set afterwards comes too late to be reported, but writing it is valid because the
    // object still exists.
    child->onButton0 = [](Flow& f) {
        f.ReturnToParent(false);
        f.SetResult(3); // still alive: deletion waits for the event
        f.Add("handler ends");
    };
    root->PushChild(child, 1);
    Take();
    root->OnPadButtonPressed(0);
    EXPECT_EQ(Take(),
              (Log{"child: pressed 0", "root: child finished -1", "child: exit", "child: handler ends"}));

    // Returning again before the deletion runs leaves the parent's next
    // child alone.
    auto* next = new Flow(root, &log, "next");
    root->PushChild(next, 2);
    Take();
    // The child is no longer the one attached to the root, so this call reports nothing and does
    // not detach the next manager. The single deleted entry below shows that returning twice does
    // not delete twice.
    child->ReturnToParent(false);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(root->GetChild(), next);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(Take(), Log{"child: deleted"});
}

TEST_F(StateManagers, ChildFinishedRestoresOnlyAnOverlaysMinusOne) {
    // Pushing a child with 4 moves the sub-state from 2 to 4, and it stays there when the child
    // ends. Pushing with -1 also keeps 2 as the previous one, and the end of the child swaps them
    // back: current 2, previous -1.
    const struct {
        int subState;
        int expected;
        int expectedPrevious;
    } cases[] = {{4, 4, 2}, {-1, 2, -1}};
    for (const auto& c : cases) {
        root->SetSubState(2);
        root->PushChild(new Flow(root, &log, "child"), c.subState);
        root->ChildFinished(0);
        EXPECT_EQ(root->GetSubState(), c.expected);
        EXPECT_EQ(root->GetPreviousSubState(), c.expectedPrevious);
    }
    // An overlay pushed at the deepest manager takes sub-state -1 there.
    auto* flow = new Flow(root, &log, "flow");
    root->PushChild(flow, 3);
    flow->SetSubState(6);
    // Created without a parent, since the push finds the place: called on the root, it attaches
    // the overlay to flow, whose sub-state goes from 6 to -1 and back to 6 at the end.
    auto* overlay = new Flow(nullptr, &log, "overlay");
    root->PushChildAtDeepest(overlay);
    EXPECT_EQ(flow->GetChild(), overlay);
    EXPECT_EQ(flow->GetSubState(), -1);
    flow->ChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), 6);
    EventSys::PumpGeneralQueue();
}

TEST_F(StateManagers, HistoryIsPoppedToTheEntryOfTheCurrentSubState) {
    auto* child = new Flow(root, &log, "child");
    root->PushChild(child, 1);
    Take();
    child->SetSubState(10);
    // The choice goes to the root but is recorded by the active child, together with the child's
    // sub-state at that moment. The button does not matter: 14, 3 and 15 each leave an entry, with
    // the newest in front.
    root->ChooseItem(100, 14);
    child->SetSubState(11);
    root->ChooseItem(101, 3);
    root->ChooseItem(102, 15);
    EXPECT_EQ(Take(), (Log{"child: chosen 100 14", "child: chosen 101 3", "child: chosen 102 15"}));
    ASSERT_EQ(child->GetHistory().size(), 3u);
    EXPECT_EQ(child->GetHistory().front().item, 102u);

    child->SetSubState(12);
    child->PopHistoryTo(nullptr);
    EXPECT_EQ(child->GetHistory().size(), 3u) << "no entry for the sub-state: all kept";
    // From the newest, the entries were made in 11, 11 and 10. The search passes the first two and
    // stops at the third, so all three are removed.
    child->SetSubState(10);
    child->PopHistoryTo(nullptr);
    EXPECT_TRUE(child->GetHistory().empty()) << "down to and including the match";

    child->SetSubState(11);
    root->ChooseItem(1, 14);
    child->SetSubState(10);
    root->ChooseItem(2, 14);
    // The newest entry belongs to 10 and the one before it to 11. Going back to 11 therefore drops
    // the newer entry as well as the match.
    child->SetSubState(11);
    child->PopHistoryTo(nullptr);
    EXPECT_TRUE(child->GetHistory().empty()) << "the first match from the most recent";

    // The screen takes the item of the restored entry in its history slot.
    struct Restoring final : MenuScreen {
        using MenuScreen::MenuScreen;
        void OnHistoryItem(uintptr_t item) override { items.push_back(item); }
        std::vector<uintptr_t> items;
    } screen({"X.FNG", nullptr, 0});
    root->ChooseItem(7, 14);
    child->PopHistoryTo(&screen);
    EXPECT_EQ(screen.items, (std::vector<uintptr_t>{7}));
}

TEST_F(StateManagers, AHandOverToAnotherManagerWaitsForItsCountdown) {
    root->SwitchToPackage("A.FNG", 1);
    Frame();
    root->SwitchToPackage("B.FNG", 1);
    Frame();
    Take();
    auto* next = new Flow(root, &log, "next");
    // Unlike a change of package, the hand-over sets the new sub-state at once. The next manager
    // is attached and started only after both screens are gone, and the parent hears of the
    // attachment before the start.
    root->GoForwardToManager(next, 8, 2);
    EXPECT_EQ(root->GetSubState(), 8);
    Frame();
    EXPECT_EQ(root->GetChild(), nullptr) << "one screen of two gone";
    Frames();
    EXPECT_EQ(root->GetChild(), next);
    EXPECT_EQ(Take(),
              (Log{"outro B.FNG", "root: transition done", "unloaded B.FNG", "root: pop", "outro A.FNG",
                   "root: transition done", "unloaded A.FNG", "root: pop", "root: attached", "next: start"}));
}

TEST_F(StateManagers, TransitionsWithoutAPackageEndAtOnceAndShowPendingStates) {
    // With no package to play an outro, the end of the transition is reported within the call.
    // Showing the state is still put off until ProcessTransitions, which also returns the manager
    // to idle.
    root->GoForwardAndShow(4);
    EXPECT_EQ(root->GetActivity(), FEStateActivity_ShowPending);
    EXPECT_EQ(Take(), Log{"root: transition done"}) << "no package to play it";
    root->ProcessTransitions();
    EXPECT_EQ(Take(), Log{"root: show 4"});
    EXPECT_EQ(root->GetActivity(), FEStateActivity_Idle);

    // A modal package on top does not receive the transition.
    root->SwitchToPackage("A.FNG", 1);
    Frame();
    feng->PushModalPackage("D.FNG", 0, 0);
    Take();
    root->GoBackToState(3);
    Frame();
    const Log played = Take();
    ASSERT_FALSE(played.empty());
    // The first entry tells which package received the message: A, although D lies above it. D is
    // then popped by its own call before the ordinary packages are cleared.
    EXPECT_EQ(played.front(), "outro A.FNG");
    feng->PopModalPackageAndResume();
    feng->PopPackages(0);
    Frame();
}

TEST_F(StateManagers, FinishLeavesEveryManagerUpToTheRoot) {
    auto* a = new Flow(root, &log, "a");
    root->PushChild(a, 1);
    auto* b = new Flow(a, &log, "b");
    a->PushChild(b, 1);
    b->stateType = FEStateType_Pause;
    EXPECT_TRUE(root->IsInStateOfType(FEStateType_Pause));
    Take();
    // The deepest manager leaves first, and the root itself gets no exit. No finished entry
    // appears either, so the parents are not handed a result on this path.
    root->FinishFlow();
    EXPECT_EQ(Take(), (Log{"b: exit", "a: exit"}));
    EXPECT_FALSE(root->HasActiveChild());
    EXPECT_FALSE(root->IsInStateOfType(FEStateType_Pause));
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(Take(), (Log{"b: deleted", "a: deleted"}));
}

TEST_F(StateManagers, SubStatesAreSetOrShownAndMoviesStored) {
    // From 0, 71 or 72 the first argument is taken silently, giving 8. From 5 the second one is
    // taken and shown, giving 9.
    const std::pair<int, Log> cases[] = {{0, {}}, {71, {}}, {72, {}}, {5, {"root: show 9"}}};
    for (const auto& [from, shown] : cases) {
        root->SetSubState(from);
        Take();
        root->SetOrShowSubState(8, 9);
        EXPECT_EQ(root->GetSubState(), shown.empty() ? 8 : 9) << from;
        EXPECT_EQ(Take(), shown) << from;
    }

    // The movie package needs an image of its own, as SetUp provides just the four lettered
    // screens.
    records.images[FEStateManager::kAnyMoviePackage] = PlainScreen(FEStateManager::kAnyMoviePackage);
    // Longer than the storage for the movie name, which keeps the first 63 characters.
    const std::string longName(100, 'm');
    root->StartBootMovie(longName.c_str(), 12, true);
    EXPECT_TRUE(root->IsBusy());
    EXPECT_EQ(root->GetSubState(), 12);
    EXPECT_EQ(std::string(FEStateManager::GetFrontEndMovie()), longName.substr(0, 63));
    Frame();
    EXPECT_TRUE(Loaded(FEStateManager::kAnyMoviePackage));
    feng->PopPackages(0);
    Frame();
    root->PlayAnyMovie(nullptr);
    Frame();
    EXPECT_TRUE(Loaded(FEStateManager::kAnyMoviePackage)) << "the stored movie plays again";
    feng->PopPackages(0);
    Frame();
}

TEST_F(StateManagers, LongPackageNamesAreCutAndScreensOfPackagesWithoutInputAreNotUncounted) {
    const std::string longName(200, 'X');
    root->SwitchToPackage(longName.c_str(), 1);
    EXPECT_EQ(std::string(root->GetPackageName()), longName.substr(0, 127));
    // The name waits as the pending package until ProcessTransitions makes it current, so this
    // checks that the route through the pending name cuts it to 127 characters too.
    root->GoForwardToPackage(longName.c_str(), 2, 1);
    root->ProcessTransitions();
    EXPECT_EQ(std::string(root->GetPackageName()), longName.substr(0, 127));
    feng->PopPackages(0);
    Frame();

    // A package with a zero controller mask leaves the count at 1 when its screen is destroyed.
    // With mask 1 the first call lowers it to 0 and the second finds nothing left to take off.
    FEPackage none;
    none.savedControllerMask = 0;
    root->PushScreen(nullptr);
    root->OnScreenDestroyed(&none);
    EXPECT_EQ(root->GetPushCount(), 1);
    none.savedControllerMask = 1;
    root->OnScreenDestroyed(&none);
    root->OnScreenDestroyed(&none);
    EXPECT_EQ(root->GetPushCount(), 0) << "never below 0";
}

} // namespace
