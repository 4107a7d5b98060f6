// The online main menu's quick match: the login first when logged out, the
// search and its events as sub-states with their dialogs, the no-match
// question, the pending actions and the hand-over to car select.
#include "online/play/screens/FEOnlineMainMatchmaking.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "game/events/EventSys.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Plays the quick match from outside: item choices, dialog buttons and matchmaking events go in,
// and the cases read back the sub-state, the pending action and the requests that left the menu.
// The requests are kept as text in call order, so one comparison checks which were made, with
// which kind and how often. The matchmaking manager is a real one behind a global pointer, while
// the request and ranking services are replaced for the fixture's lifetime. Sub-states are
// compared by number, and a dialog's number can depend on whether the menu was already in a
// dialog.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

// Takes the login's place in the flow row. It never finishes by itself, so the test calls
// ChildFinished on the menu.
class Child final : public FEStateManager {
public:
    explicit Child(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
};

class Menu final : public FEOnlineMainMatchmaking {
public:
    using FEOnlineMainMatchmaking::FEOnlineMainMatchmaking;
    // Read again at each LoggedIn call, so a case can log in or out halfway through.
    bool loggedIn = true;
    // The answer for whichever hub is asked about; 0 stands for a custom hub that is not found.
    uint32_t collection = 0;
    uint32_t CustomHubCollection(uint32_t) override { return collection; }

protected:
    bool LoggedIn() override { return loggedIn; }
};

// The data layer's matchmaking requests, as they leave the menu.
class Requests final : public NullDALOnlinePlay {
public:
    bool StartQuickMatchFreestyle(uint32_t kind) override {
        calls.push_back("start " + std::to_string(kind));
        // Accepts the request but searches for nothing, so the events that follow are those the
        // test calls by hand.
        return true;
    }
    bool ContinueSearchQuickMatchFreestyle() override {
        calls.push_back("continue");
        return true;
    }
    bool CancelQuickMatch() override {
        calls.push_back("cancel");
        return true;
    }
    std::vector<std::string> calls;
};

// Stays logged in whatever Menu::loggedIn says; a case logs out through the menu's flag alone.
class LoggedInRanking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
};

class QuickMatch : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        DALManager::Get().Init();
        // Set before the menu is made, so the menu has a manager to listen to from the start.
        SetOnlineMatchmakingManager(&matchmaking);
        parent = std::make_unique<Parent>();
        menu = new Menu(parent.get(), 3);
        // The parent takes the menu over; the raw pointer is good only until parent is reset.
        parent->PushChild(menu, 0);
        menu->SetSubState(FEMainStates::kMenu);
    }
    void TearDown() override {
        // The menu goes while the manager is still installed, and the global pointer is cleared
        // before the fixture's members are destroyed.
        parent.reset();
        SetOnlineMatchmakingManager(nullptr);
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    OnlineMatchmakingLink link;
    // Declared after link, which it is constructed with; members are built in this order and
    // destroyed in reverse.
    OnlineMatchmakingManager matchmaking{link, nullptr};
    Requests requests;
    DALOnlinePlayService::Scoped requestsInstalled{requests};
    LoggedInRanking ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled{ranking};
    std::unique_ptr<Parent> parent;
    Menu* menu = nullptr;
};

TEST_F(QuickMatch, ALoggedOutChoiceLogsInFirstThenSearchesOnlyWhenLoggedIn) {
    FEFlows::ScopedRow login("FEPCOnlineLoginStateManager",
                             [](const FEFlowRequest& r) -> FEStateManager* { return new Child(r.parent); });
    for (bool success : {true, false}) {
        menu->SetSubState(FEMainStates::kMenu);
        requests.calls.clear();
        menu->loggedIn = false;
        // Item 37 searches with kind 0 and item 36 with kind 1, hence "start 0" here and "start 1"
        // in later cases.
        menu->OnItemChosen(37, 0);
        ASSERT_EQ(menu->GetSubState(), 18) << "the login for a quick match";
        EXPECT_TRUE(requests.calls.empty());
        menu->loggedIn = success;
        // Both passes report the same result, 0, so what happens next rests on the login state and
        // not on the child's result.
        menu->ChildFinished(0);
        if (success) {
            EXPECT_EQ(menu->GetSubState(), 19) << "searching at once";
            EXPECT_EQ(requests.calls, std::vector<std::string>{"start 0"});
            EXPECT_TRUE(menu->IsListening());
            // Ends the first pass's search, so the second pass does not begin with the menu still
            // listening.
            menu->OnMatchmakingCancelled();
        } else {
            EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu);
            EXPECT_TRUE(requests.calls.empty());
        }
    }
}

TEST_F(QuickMatch, ASearchAfterALogoutListensToTheNextLoginsManager) {
    menu->OnItemChosen(36, 0);
    ASSERT_EQ(matchmaking.MatchmakingListener(), menu);
    // A logout takes the manager while the menu still listens; the next
    // login makes another.
    OnlineMatchmakingManager next{link, nullptr};
    // Swapped without telling the menu, which still counts itself as listening to the first
    // manager.
    SetOnlineMatchmakingManager(&next);
    menu->SetSubState(FEMainStates::kMenu);
    menu->OnItemChosen(36, 0);
    EXPECT_EQ(next.MatchmakingListener(), menu) << "the new manager's events reach the menu";
    // This was already true before the second choice, so it proves little alone; the check on
    // next's listener shows that the menu moved over.
    EXPECT_TRUE(menu->IsListening());
    // Ends the listening and puts the fixture's manager back before next, a local, is destroyed.
    menu->OnMatchmakingCancelled();
    SetOnlineMatchmakingManager(&matchmaking);
}

TEST_F(QuickMatch, EventsBecomeSubStatesAndEndingStatusesStopListening) {
    menu->OnItemChosen(36, 0);
    EXPECT_EQ(menu->QuickMatchKind(), 1);
    EXPECT_EQ(menu->GetSubState(), 19);
    EXPECT_EQ(requests.calls, std::vector<std::string>{"start 1"});
    menu->OnMatchmakingStatus(0);
    EXPECT_EQ(menu->GetSubState(), 19) << "status 0 is ignored";
    menu->OnCreatingGame();
    EXPECT_EQ(menu->GetSubState(), 26) << "from a dialog: its partner goes back to it";
    menu->OnMatchmakingStatus(5);
    EXPECT_FALSE(menu->IsListening());
    EXPECT_EQ(menu->LastStatus(), 5);
    EXPECT_EQ(FEOnlineMainMatchmaking::StatusText(5), 0x28AC6CE4u);
    EXPECT_EQ(FEOnlineMainMatchmaking::StatusText(9), 0xA900F925u);
    EXPECT_EQ(FEOnlineMainMatchmaking::StatusText(11), 0x994144F0u);

    // Cancelling: the cancelled notice once, when the cancel is confirmed.
    menu->SetSubState(FEMainStates::kMenu);
    menu->OnItemChosen(36, 0);
    // Drops the "start 1" of the new search, leaving only what the button sends.
    requests.calls.clear();
    menu->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(requests.calls, std::vector<std::string>{"cancel"});
    // The button only asks for the cancel and shows 28; the notice at 30 waits for the
    // confirmation.
    EXPECT_EQ(menu->GetSubState(), 28);
    menu->OnMatchmakingCancelled();
    EXPECT_EQ(menu->GetSubState(), 30);
    menu->OnMatchmakingCancelled();
    EXPECT_EQ(menu->GetSubState(), 30) << "not again";
}

TEST_F(QuickMatch, StatusTenWaitsForTheNextFrameAndTheNoMatchQuestionOffersThreeWays) {
    // Kind 0: no screen changes and the search goes on next frame.
    menu->OnItemChosen(37, 0);
    requests.calls.clear();
    menu->OnMatchmakingStatus(10);
    EXPECT_EQ(menu->GetSubState(), 19);
    // The status only notes action 2; the request goes out from Update.
    EXPECT_EQ(menu->PendingAction(), 2);
    menu->Update();
    // A second frame shows that the first one used the action up.
    menu->Update();
    EXPECT_EQ(requests.calls, std::vector<std::string>{"continue"}) << "once";
    EXPECT_TRUE(menu->IsListening());

    // Kind 1: the notice, and the matchmaking is cancelled next frame.
    menu->SetSubState(FEMainStates::kMenu);
    // The kind 0 search above was still listening, so it is ended before another starts.
    menu->OnMatchmakingCancelled();
    menu->OnItemChosen(36, 0);
    requests.calls.clear();
    menu->OnMatchmakingStatus(10);
    EXPECT_EQ(menu->GetSubState(), 32);
    // The notice at 32 came up at once, but the cancel waits for this call.
    menu->Update();
    EXPECT_EQ(requests.calls, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(menu->IsListening());

    // No freestyle match: continue, or give up to the cancelled notice.
    menu->SetSubState(FEMainStates::kMenu);
    menu->OnItemChosen(37, 0);
    menu->OnMatchmakingStatus(11);
    EXPECT_EQ(menu->GetSubState(), 22);
    // Status 11 reached the question as 22 because the search dialog was up; the buttons are tried
    // from its partner, 21.
    menu->SetSubState(21);
    requests.calls.clear();
    menu->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(requests.calls, std::vector<std::string>{"continue"});
    // The search is 19 when chosen from the menu but 20 here, since the question is itself a
    // dialog.
    EXPECT_EQ(menu->GetSubState(), 20);
    menu->SetSubState(21);
    requests.calls.clear();
    menu->OnButtonSelected(FEDialogScreen::kNormalSet[2]);
    EXPECT_EQ(requests.calls, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(menu->IsListening());
    EXPECT_EQ(menu->GetSubState(), 30);
}

TEST_F(QuickMatch, TheHubDataHandsOverToCarSelect) {
    menu->OnItemChosen(36, 0);
    menu->OnGameJoining();
    EXPECT_EQ(menu->GetSubState(), 24);
    menu->collection = 0;
    // With 1 as the second argument the hub is looked up as a custom one, and collection is 0, so
    // the search stays as it was.
    menu->OnHubDataReceived(0x77, 1);
    EXPECT_TRUE(menu->IsListening()) << "an unknown custom hub: nothing happens";
    EXPECT_NE(menu->GetSubState(), 33);
    // With 0 the key is taken as it stands: collection is still 0, yet JoinedHub gives 0x1234.
    menu->OnHubDataReceived(0x1234, 0);
    EXPECT_FALSE(menu->IsListening());
    EXPECT_EQ(menu->JoinedHub(), 0x1234u);
    EXPECT_EQ(menu->GetSubState(), 33);
    auto* carSelect = dynamic_cast<FEHubMapCarSelectStateManager*>(menu->GetReturnTarget());
    ASSERT_NE(carSelect, nullptr);
    EXPECT_EQ(carSelect->GetEntryValue(), FEOnlineMainMatchmaking::kCarSelectMode);
    EXPECT_EQ(menu->GetCountdown(), 2);
    // No manager has taken the car select yet, so the test deletes it and clears the target to
    // leave no dangling pointer.
    delete carSelect;
    menu->SetReturnTarget(nullptr);

    // The joined game lost while joining: the join-failed notice.
    menu->SetSubState(FEMainStates::kMenu);
    menu->OnItemChosen(36, 0);
    menu->OnGameJoining();
    ReportOnlineGameLost(menu); // the menu is in front
    EXPECT_EQ(menu->LastStatus(), 6);
    EXPECT_EQ(menu->GetSubState(), 32);
    menu->OnConnectionLost();
    EXPECT_EQ(menu->GetSubState(), 32) << "a notice is not a search";

    // The login lost while searching: the connection-lost notice.
    menu->SetSubState(FEMainStates::kMenu);
    menu->OnItemChosen(36, 0);
    // Called through the base, so it must reach the menu's handling by virtual dispatch.
    static_cast<FEStateManager*>(menu)->OnConnectionLost(); // as the front end tells it
    EXPECT_EQ(menu->GetSubState(), 35);
    EXPECT_FALSE(menu->IsListening());
}

} // namespace
