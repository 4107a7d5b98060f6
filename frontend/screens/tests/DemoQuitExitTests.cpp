// The demonstration's quit question and marketing screen: the question over
// any flow and the flow's sub-state kept, quitting by the second button, the
// five seconds that cannot be skipped, and the end of the demonstration by
// the disc's launch mode; the driver aids picked in the demo's dialog.
#include "frontend/screens/shell/FEDemoMain.h"
#include "frontend/screens/shell/FEDemoQuitExit.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"

#include "core/Timer.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/main/MainLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A flow to lie under the ones being tested: it enters sub-state 7 when started and notes each
// result a child returns. The tests cover two ends of the demonstration, the quit question opened
// over a running flow and the marketing screen with its fixed time. Their outcome shows as a quit
// event, a restart event or the program's quit flag. The events reach the fixture's actions only
// when the general queue is pumped, while the clock and the launch mode are globals that the tests
// set directly.
class Below final : public FEStateManager {
public:
    explicit Below(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override { SetSubState(7); }
    void OnChildFinished(int result) override { results.push_back(result); }
    std::vector<int> results;
};

class DemoQuitExit : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDemoQuitAndExit();
        EQuitDemo::SetAction([](EQuitDemo& e) { quits.push_back(e.mReason); });
        ERestartDemo::SetAction([](ERestartDemo&) { ++restarts; });
        quits.clear();
        restarts = 0;
        RealTimeTicks = 1000;
        DemoDisk.launchMode = 0;
    }
    void TearDown() override {
        // Events still waiting are handled before the actions are taken away, so none is left for
        // another test.
        EventSys::PumpGeneralQueue();
        EQuitDemo::SetAction(nullptr);
        ERestartDemo::SetAction(nullptr);
        // The question's dialog is a global setting and would otherwise remain pending after the
        // test.
        FEDialogConfig::SetPending(nullptr);
        DemoDisk.launchMode = 0;
        ClearQuitFlag();
    }
    static std::vector<int> quits;
    static int restarts;
    screentest::Values data;
    ScopedScreenDataAccess access{data};
};
std::vector<int> DemoQuitExit::quits;
int DemoQuitExit::restarts = 0;

TEST_F(DemoQuitExit, TheQuestionOpensOverAnyFlowAndOnlyItsSecondButtonQuits) {
    FEDemoManager root;
    auto* below = new Below(&root);
    root.SetChild(below);
    root.StartChild();

    // The button is given to the manager, not to the flow below, which is why the question can
    // open over any flow.
    root.OnPadButtonPressed(0);
    FEStateManager* quit = root.GetDeepestActive();
    ASSERT_NE(quit, below);
    EXPECT_EQ(quit->GetParent(), below);
    // The flow below loses its sub-state while the question is up; the 7 checked after back shows
    // that it was put back.
    EXPECT_EQ(below->GetSubState(), -1);
    EXPECT_NE(FEDialogConfig::Pending(), nullptr) << "the question is up";
    quit->OnBack();
    EXPECT_EQ(root.GetDeepestActive(), below);
    EXPECT_EQ(below->GetSubState(), 7) << "the flow below goes on where it was";
    EXPECT_EQ(below->results, std::vector<int>{-1});

    root.OnPadButtonPressed(0);
    root.GetDeepestActive()->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(root.GetDeepestActive(), below) << "the first button is back";
    root.OnPadButtonPressed(0);
    // Only this button sends the quit event, and the noted reason appears once the queue has been
    // pumped.
    root.GetDeepestActive()->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(quits, std::vector<int>{EQuitDemo::kPlayerQuit});
    root.SetChild(nullptr);
    EventSys::PumpGeneralQueue();
}

TEST_F(DemoQuitExit, TheMarketingScreenStaysFiveSecondsThenEndsTheDemoByTheLaunchMode) {
    Below parent(nullptr);
    // Mode 4 goes first because the quit flag stays set once raised. A restart count of 1 after
    // both rounds also shows that mode 0 did not restart.
    for (int launchMode : {4, 0}) {
        DemoDisk.launchMode = launchMode;
        auto* exit = new FEDemoExitStateManager(&parent, 1);
        parent.SetChild(exit);
        parent.StartChild();
        EXPECT_EQ(exit->GetRequestTime(), 1000u);
        exit->OnAccept();
        exit->OnBack();
        // At 4000 ticks a second the five seconds are 20000 ticks. After 19999 the screen still
        // stands; the one tick added below completes the time exactly.
        RealTimeTicks += 5 * 4000 - 1;
        exit->Update();
        EXPECT_EQ(parent.GetDeepestActive(), exit) << "nothing skips it";
        RealTimeTicks += 1;
        exit->Update();
        EXPECT_EQ(exit->GetRequestTime(), FEDemoExitStateManager::kSpent);
        EXPECT_EQ(parent.GetDeepestActive(), &parent);
        EventSys::PumpGeneralQueue();
        // The clock returns to 1000, so the next round meets the same expected request time.
        RealTimeTicks = 1000;
    }
    EXPECT_EQ(restarts, 1) << "launch mode 4 restarts";
    EXPECT_TRUE(IsQuitRequested()) << "any other mode ends the program";
    // Cleared so that the check after the next exit can tell whether that one raised the flag.
    ClearQuitFlag();

    // Made by the main menu: it only returns.
    auto* exit = new FEDemoExitStateManager(&parent, 0);
    parent.SetChild(exit);
    parent.StartChild();
    RealTimeTicks += 5 * 4000;
    exit->Update();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(IsQuitRequested());
    // One -1 from each of the three exits, so the flow above is told of the end whatever the
    // launch mode was.
    EXPECT_EQ(parent.results, (std::vector<int>{-1, -1, -1}));
    parent.SetChild(nullptr);
    EventSys::PumpGeneralQueue();
}

// A button outside the set counts as level 2, the same as the third button. The hub's driving
// dialog differs, as it takes an unknown button for the first.
TEST(DemoCommands, TheDialogsButtonPicksTheDriverAidLevel) {
    const struct {
        uint32_t button;
        int level;
    } cases[] = {{FEDialogScreen::kNormalSet[0], 0},
                 {FEDialogScreen::kNormalSet[1], 1},
                 {FEDialogScreen::kNormalSet[2], 2},
                 {0x1234u, 2}};
    for (const auto& c : cases) {
        DALDemoCommands::SetDriverAidsFromDialogOption aids(c.button);
        EXPECT_TRUE(aids.Execute());
        EXPECT_EQ(aids.mLevel, c.level) << std::hex << c.button;
        // The command succeeds and keeps the level it picked even when there is no vehicle to
        // apply it to.
        EXPECT_FALSE(aids.mApplied) << "no player's vehicle: nothing to set";
    }
}

} // namespace
