// The second player's join: which controller's START and back count, the
// port the joining controller takes, and the flow's results.
#include "frontend/screens/shell/FEPressStart.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/cFEng.h"

#include "game/events/EventSys.h"

#include <gtest/gtest.h>

namespace {

// Puts the join flow under a real FEManager with player 1 on port 3, so the effects on ports, the
// current player and the active flow can be read from the root.
class PressStart : public ::testing::Test {
protected:
    void SetUp() override {
        cFEng::CreateFEng();
        root = new FEManager;
        root->SetPlayerPort(0, 3);
        flow = new FEPressStartStateManager(root);
        root->SetChild(flow);
        root->StartChild();
    }
    void TearDown() override {
        // The flow is detached and the queue pumped while the root still exists, so waiting events
        // are handled before it is deleted. The second pump clears what destroying cFEng may have
        // posted.
        root->SetChild(nullptr);
        EventSys::PumpGeneralQueue();
        delete root;
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    screentest::Values data;
    ScopedScreenDataAccess access{data};
    FEManager* root = nullptr;
    FEPressStartStateManager* flow = nullptr;
};

TEST_F(PressStart, OnlyAnotherControllersStartJoinsAndOnlyPlayerOnesBackCancels) {
    EXPECT_EQ(root->GetPlayerPort(1), FEPressStartStateManager::kNoPort);
    // Starting the flow has already made the second player current, before anybody has joined.
    EXPECT_EQ(root->GetCurrentPlayer(), 1);
    FePressStart screen({FEPressStartStateManager::kPackage, nullptr, 0});
    EXPECT_EQ(FePressStart::Get(), &screen);
    flow->OnActivate();
    EXPECT_EQ(screen.GetSlotToFill(), 1);

    const struct {
        uint32_t message;
        int port;
    } cases[] = {
        {FePressStart::kStart, 3}, // player 1's START: nothing
        {FePressStart::kBack, 1},  // back from another controller: nothing
    };
    for (const auto& c : cases) {
        // The controller arrives as a bit mask, not a number: port 3 is 1u << 3, which is 8.
        screen.NotificationMessage(c.message, nullptr, 1u << c.port, nullptr);
        EXPECT_EQ(root->GetDeepestActive(), flow) << c.message << " " << c.port;
        EXPECT_EQ(root->GetPlayerPort(1), FEPressStartStateManager::kNoPort);
        EXPECT_EQ(root->GetCurrentPlayer(), 1);
    }
    screen.NotificationMessage(FePressStart::kStart, nullptr, 1u << 1, nullptr);
    EXPECT_EQ(root->GetPlayerPort(1), 1) << "the joining controller becomes player 2's";
    EXPECT_EQ(flow->GetResult(), 1);
    EXPECT_NE(root->GetDeepestActive(), flow) << "the flow has left";
}

TEST_F(PressStart, PlayerOnesBackCancelsAndReturnsTheCurrentPlayer) {
    FePressStart screen({FEPressStartStateManager::kPackage, nullptr, 0});
    // Port 3 belongs to player 1, so this back counts: the current player goes from 1 back to 0,
    // and the result is 0 instead of the 1 of a join.
    screen.NotificationMessage(FePressStart::kBack, nullptr, 1u << 3, nullptr);
    EXPECT_EQ(root->GetCurrentPlayer(), 0);
    EXPECT_EQ(flow->GetResult(), 0);
    EXPECT_NE(root->GetDeepestActive(), flow);
}

} // namespace
