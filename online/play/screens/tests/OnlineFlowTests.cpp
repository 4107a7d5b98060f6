// The front end's online flow object: the automatic login it pushes, the
// active game's in-game listener it takes, and the login step that clears
// the race-ready flag.
#include "online/play/screens/FEOnlineFlow.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"
#include "online/play/ConnectionSys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives FEOnlineFlow against small chains of counting managers, so a case can tell which manager
// in the chain was reached. Much of what the flow touches is process-wide: the event queues, the
// flow rows, the active game manager, the installed flow service and the front end's engine. That
// is why set-up and clean-up lines surround the checks. Pushed managers are made with new and
// never deleted here one by one; only the root of a chain is ended.
class Manager final : public FEStateManager {
public:
    explicit Manager(FEStateManager* parent, int entry = 0) : FEStateManager(parent, entry) {}
    void Start() override { ++starts; }
    void OnConnectionLost() override { ++lost; }
    int starts = 0;
    int lost = 0;
};

// Lives outside the test because the row's factory captures nothing and could not reach a local.
std::vector<int> gEntries;

TEST(OnlineFlow, TheAutomaticLoginIsPushedBelowTheDeepestActiveManager) {
    EventSys::InitQueues();
    gEntries.clear(); // a repeat of the case starts afresh
    FEFlows::ScopedRow row(FEOnlineFlow::kLoginFlow, [](const FEFlowRequest& r) -> FEStateManager* {
        gEntries.push_back(r.entryValue);
        return new Manager(r.parent, r.entryValue);
    });
    {
        Manager root(nullptr);
        auto* menu = new Manager(&root);
        root.PushChild(menu, 0);
        menu->SetSubState(3);
        FEOnlineFlow flow;
        flow.StartLogin(&root);
        auto* login = dynamic_cast<Manager*>(menu->GetChild());
        ASSERT_NE(login, nullptr) << "pushed on the deepest manager, not the one that asked";
        EXPECT_EQ(login->starts, 1);
        EXPECT_EQ(gEntries, std::vector<int>{1}) << "an entry that logs in";
        // The push leaves the menu's own sub-state as it was.
        EXPECT_EQ(menu->GetSubState(), 3);
        flow.StartLogin(nullptr); // nobody to push on: nothing
        EXPECT_EQ(gEntries.size(), 1u);
    }
    // The managers are gone by now, as their block has ended; what they left queued runs before
    // the queues are reset.
    EventSys::PumpGeneralQueue();
    EventSys::InitQueues();
}

TEST(OnlineFlow, ACompletedLoginTakesTheActiveGamesInGameEvents) {
    FEOnlineFlow flow;
    flow.LinkInGameListener(); // no active game manager: nothing happens
    OnlineActiveGameManager manager;
    SetOnlineActiveGameManager(&manager);
    flow.LinkInGameListener();
    EXPECT_EQ(manager.GetInGameEventListener(), &flow);
    // Taken back while the local manager still exists, so the global pointer never dangles.
    SetOnlineActiveGameManager(nullptr);
    flow.OnJoinFailed(JoinFailureReason(2), 2);
    // Both arguments are 2, yet the failure reads back as 7 while the code stays 2: the reason is
    // translated, the code is not.
    EXPECT_EQ(flow.LastJoinFailure(), 7);
    EXPECT_EQ(flow.LastJoinFailureCode(), 2);
}

TEST(OnlineFlow, TheLoginStepClearsRaceReadyAndTheFlowIsTheLoginsHook) {
    FEOnlineFlow flow;
    // Set first, so that the false below can only come from Create.
    flow.raceReady = true;
    flow.LoginStep().Create();
    EXPECT_FALSE(flow.raceReady);

    InstallOnlineFlow();
    EXPECT_NE(dynamic_cast<FEOnlineFlow*>(&FEOnlineFlowService::Get()), nullptr);
    // Registering null hands back what the slot held, which shows what the installation put there.
    OnlineObject* step = RegisterOnlineObject(OnlineObjectSlot::LoginFlowReady, nullptr);
    EXPECT_NE(step, nullptr);
    EXPECT_EQ(&dynamic_cast<FEOnlineFlow&>(FEOnlineFlowService::Get()).MessengerStep(),
              RegisterOnlineObject(OnlineObjectSlot::Messenger, nullptr));
    FEOnlineFlowService::Install(nullptr);
}

TEST(OnlineFlow, TheMessengerStepMakesNothingLoggedOutAndEachNoticeCodeHasItsText) {
    FEOnlineFlow flow;
    flow.MessengerStep().Create();
    EXPECT_EQ(nullptr, GameMessenger::Get());
    flow.MessengerStep().Destroy();
    // 0 and 17 lie just outside the range 1 to 16 at either end, and -1 covers a negative code.
    for (int code : {0, 17, -1})
        EXPECT_STREQ("", FEOnlineFlow::NoticeText(code)) << code;
    for (int code = 1; code <= 16; ++code)
        EXPECT_STRNE("", FEOnlineFlow::NoticeText(code)) << code;
    EXPECT_STREQ("No such player", FEOnlineFlow::NoticeText(10));
}

TEST(OnlineFlow, ALostLoginReachesTheScreenInFront) {
    EventSys::InitQueues();
    InstallOnlineFlow();
    // Passing null returns the hook that was set, so the test can call it by hand.
    const ConnectionSys::Hook report = SetOnlineLostReport(nullptr);
    ASSERT_NE(report, nullptr);
    report(); // no front end: nothing
    cFEng::CreateFEng();
    // The hook takes no argument, so it must find this root itself and walk root, menu, front.
    auto* root = new FEManager;
    auto* menu = new Manager(root);
    root->PushChild(menu, 0);
    auto* front = new Manager(menu);
    menu->PushChild(front, 0);
    report();
    EXPECT_EQ(front->lost, 1) << "the deepest manager";
    EXPECT_EQ(menu->lost, 0);
    delete root;
    EventSys::PumpGeneralQueue();
    cFEng::DestroyFEng();
    EventSys::InitQueues();
    FEOnlineFlowService::Install(nullptr);
}

} // namespace
