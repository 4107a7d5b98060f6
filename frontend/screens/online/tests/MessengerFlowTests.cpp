// The messenger flow and the player popup: the tab order, adding a friend
// (a name too short sends nothing), a chat line's 8-bit form and its bound,
// going back by sub-state, and what both flows show by sub-state.
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/online/FEMessenger.h"
#include "frontend/screens/online/FEOnlineSharing.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class FakeMessenger final : public OnlineMessenger {
public:
    bool IsLoggedIn() override { return loggedIn; }
    int SelectedItemType() override { return type; }
    void ShowTab(int tab) override { calls.push_back("tab " + std::to_string(tab)); }
    void RefreshList() override { calls.push_back("refresh"); }
    // Hands out the vector's own storage, so the text must end in 0, and replacing the vector
    // makes an earlier pointer invalid.
    const uint16_t* ChatInput() override { return input.data(); }
    void ClearChatInput() override { calls.push_back("clear"); }
    void RefreshChat() override { calls.push_back("chat"); }
    // The text is copied into a string, so it can be checked after the caller's buffer is gone.
    // The lifetime goes into the call's entry, as in "send 3600".
    void SendChat(const char* text, int lifetime) override {
        sent.push_back(text);
        calls.push_back("send " + std::to_string(lifetime));
    }
    void SearchUsers(const char* name) override { calls.push_back(std::string("search ") + name); }
    void PlaySound(int) override {}
    bool HasService() override { return service; }
    void Listen(FEMessengerStateManager*) override { calls.push_back("listen"); }
    bool ListScreenUp() override { return listUp; }
    bool ShowsSharedItems() override { return shared; }
    int SelectedIndex() override { return 3; }
    void RequestSharedItems() override { calls.push_back("request shared"); }
    void AttachListToSharing() override { calls.push_back("attach"); }
    // Null stands for no player selected.
    const char* SelectPlayer() override { return player; }
    void FillChatPopup() override { calls.push_back("fill chat"); }
    bool ChatPopupUp() override { return chatUp; }
    void OpenChatInput() override { calls.push_back("open input"); }
    void RunCommand(int command) override { calls.push_back("command " + std::to_string(command)); }
    void RefreshPopupMenu() override { calls.push_back("popup menu"); }
    void ClearChyronFlag() override { calls.push_back("chyron"); }
    // The call is recorded whether or not a request is made. True means only that a request is
    // under way; its outcome comes later, when the test calls OnShareRemoved.
    bool RemoveSelectedShare(FEMessengerStateManager*) override {
        calls.push_back("remove");
        return removes;
    }

    // The defaults describe a working service with the list up on the players' side, so a test
    // sets only what differs.
    bool service = true, listUp = true, shared = false, chatUp = true, removes = true;
    const char* player = "Rival";
    bool loggedIn = true;
    int type = 0;
    // A lone terminator is an empty line. A test that fills in text has to add its own closing 0.
    std::vector<uint16_t> input{0};
    std::vector<std::string> calls, sent;
};

using flowtest::Narrow;

// Clears the pending dialog first, so the text returned can only come from this call. The result
// is the body, a slash and the number of buttons, as in "NAME? /1", or "-" when no dialog was
// raised.
std::string Shown(FEStateManager& flow, int subState) {
    FEDialogConfig::SetPending(nullptr);
    flow.ShowSubState(subState);
    return flowtest::TakePendingDialog();
}

// The doubles are declared before the Scoped members that install them, so they are built first
// and destroyed last. All of them are in place before SetUp creates the flow.
class MessengerFlow : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        cFEng::CreateFEng();
        parent = std::make_unique<flowtest::Parent>();
        flow = new FEMessengerStateManager(parent.get(), 0);
        parent->PushChild(flow, 0);
    }
    // The parent goes first, while the engine its flows use still exists. Messages left over are
    // then pumped and the queues reset, so nothing reaches the next test.
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        parent.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }

    FakeMessenger messenger;
    OnlineMessengerService::Scoped messengerInstalled{messenger};
    // A sharing manager and a race day exist, so the download flows stay
    // open.
    struct Sharing final : OnlineSharing {
        bool HasShareClient() override { return true; }
        // Reports success without filling in the record or the name, so tests must not rely on
        // their contents.
        bool SharedRaceDay(int, Gameplay::GHubRecord&, char*, size_t) override { return true; }
    } sharing;
    OnlineSharingService::Scoped sharingInstalled{sharing};
    std::unique_ptr<flowtest::Parent> parent;
    // Borrowed: the parent holds the flow once it is pushed, so the pointer must not be used after
    // the parent is reset.
    FEMessengerStateManager* flow = nullptr;
};

TEST(MessengerTabs, NextAndPreviousVisitEveryTabAndTheObjectsNameTheirTabs) {
    std::vector<int> visited;
    // Each result is fed into the next step, so the five steps walk the whole ring: 0, 2, 3, 4, 1
    // and back to 0.
    for (int i = 0, tab = 0; i < 5; ++i)
        visited.push_back(tab = MessengerTabs::Next(tab));
    EXPECT_EQ(visited, (std::vector<int>{2, 3, 4, 1, 0}));
    for (int tab = 0; tab < 5; ++tab)
        EXPECT_EQ(MessengerTabs::Previous(MessengerTabs::Next(tab)), tab);
    // An object's number is not always its tab: "tab5" is tab 1 while "tab2" is tab 2. An unknown
    // object gives -1.
    EXPECT_EQ(MessengerTabs::OfObject("tab5"), 1);
    EXPECT_EQ(MessengerTabs::OfObject("tab2"), 2);
    EXPECT_EQ(MessengerTabs::OfObject("tab6"), -1);
    // A tab outside the ring goes to 0.
    EXPECT_EQ(MessengerTabs::Next(9), 0);
}

// From tab 0 the right trigger gives 2, the left one goes back to 0, and a second left wraps to 1.
// Each step shows the tab before refreshing the list. In sub-state 5 the trigger leaves the tab at
// 1.
TEST_F(MessengerFlow, TriggersStepTheTabsOnlyWithTheListUp) {
    flow->OnRightTriggerPressed();
    flow->OnLeftTriggerPressed();
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->GetTab(), 1);
    EXPECT_EQ(messenger.calls,
              (std::vector<std::string>{"tab 2", "refresh", "tab 0", "refresh", "tab 1", "refresh"}));
    flow->SetSubState(5);
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetTab(), 1);
}

TEST_F(MessengerFlow, AddingAFriendNeedsThreeCharacters) {
    flowtest::Strings strings({{0xDE2F0F6Fu, "NAME?"}, {0xE3840D56u, "TOO SHORT"}, {0x66F64538u, "ASKING"}});
    EXPECT_EQ(Shown(*flow, 19), "NAME? /1");
    // Two characters are one short of the minimum, so start leads to the notice in sub-state 21
    // and no search.
    std::strcpy(flow->FriendName(), "ab");
    flow->OnStart();
    EXPECT_EQ(flow->GetSubState(), 21);
    EXPECT_TRUE(messenger.calls.empty()) << "nothing sent";

    flow->SetSubState(19);
    std::strcpy(flow->FriendName(), "abc");
    // Without this the notice from the short name could still be pending and satisfy the check
    // below.
    FEDialogConfig::SetPending(nullptr);
    flow->OnStart();
    EXPECT_EQ(flow->GetSubState(), 20);
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(Narrow(FEDialogConfig::Pending()->body), "ASKING");
    EXPECT_EQ(flow->GetTab(), 4);
    // The flow moves to tab 4 and refreshes before it searches, so the list is already on that tab
    // when the answer arrives.
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"tab 4", "refresh", "search abc"}));

    // The search's answer takes the list forward with its results.
    messenger.calls.clear();
    flow->OnSearchFinished();
    // The answer only queues the change to sub-state 0; it takes effect when transitions are
    // processed.
    EXPECT_TRUE(flow->IsSubStateChangePending());
    EXPECT_EQ(flow->GetNextSubState(), 0);
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"refresh"}));
}

// The counterpart of the answer in sub-state 20: from the list itself there is nowhere to go, so
// no change is queued.
TEST_F(MessengerFlow, ASearchEndingOutsideTheAddDialogOnlyRefreshes) {
    flow->SetSubState(0);
    flow->OnSearchFinished();
    EXPECT_FALSE(flow->IsSubStateChangePending());
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"refresh"}));
}

TEST_F(MessengerFlow, AChatLineGoesAsEightBitTextWithinItsBound) {
    // 1400 characters exceed the bound, so 1300 are sent. Each unit becomes one byte and the one
    // at index 1 turns into "?", which is why the line starts "a?a".
    messenger.input.assign(1400, uint16_t('a'));
    messenger.input[1] = 0x263A; // not 8-bit
    messenger.input.push_back(0);
    flow->SetSubState(6);
    flow->OnStart();
    EXPECT_EQ(flow->GetSubState(), 5);
    ASSERT_EQ(messenger.sent.size(), 1u);
    EXPECT_EQ(messenger.sent[0].size(), 1300u);
    EXPECT_EQ(messenger.sent[0].substr(0, 3), "a?a");
    // The input is cleared only after the line is sent, since the text is read from it, and the
    // chat is refreshed last.
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"send 3600", "clear", "chat"}));
}

TEST_F(MessengerFlow, BackByItsSubState) {
    flow->SetSubState(6);
    // Leaving the chat line drops what was typed and returns to the chat popup, while back from
    // the list ends the flow with 0.
    flow->OnBack();
    EXPECT_EQ(flow->GetSubState(), 5);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"clear"});
    flow->SetSubState(0);
    flow->OnBack();
    // The end of the flow reaches the parent through its transitions, so they are run several
    // times before the result is read.
    for (int i = 0; i < 4; ++i)
        parent->ProcessTransitions();
    EXPECT_EQ(parent->results, std::vector<int>{0});
}

// The list screen asks for the shared items once; the chat popup is filled
// when it comes up; accept opens the chat line only with the popup up.
TEST_F(MessengerFlow, ActivationAndTheChatPopup) {
    messenger.service = false;
    flow->OnActivate();
    EXPECT_TRUE(messenger.calls.empty()) << "no messenger service: nothing";
    messenger.service = true;
    messenger.listUp = false;
    flow->OnActivate();
    messenger.listUp = true;
    flow->OnActivate();
    flow->OnActivate();
    // The second activation, with the list down, gives the first "listen". The third adds the
    // request for shared items, and the fourth listens again without repeating it.
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"listen", "listen", "request shared", "listen"}));

    messenger.calls.clear();
    flow->SetSubState(5);
    flow->OnActivate();
    messenger.chatUp = false;
    // With the popup down accept does nothing, so the flow stays in sub-state 5 and no "open
    // input" is recorded.
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), 5);
    messenger.chatUp = true;
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), 6);
    flow->OnMessengerUpdate();
    flow->SetSubState(5);
    flow->OnButtonPressed4();
    EXPECT_EQ(messenger.calls,
              (std::vector<std::string>{"fill chat", "open input", "chat", "refresh", "command 144"}));

    // Back from a flow that replaced the list: the list package again.
    messenger.calls.clear();
    // Set by hand to stand for a flow that took the list's place; the child's end must then
    // restore both the list's sub-state and its package.
    flow->SetSubState(FEMessengerStateManager::kReturn);
    flow->ChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), FEMessengerStateManager::kList);
    EXPECT_STREQ(flow->GetPackageName(), FEMessengerStateManager::kListPackage);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"chyron"});
}

// A chosen row: on the shared items a download by the item's type, on the
// players the player popup; button 4 downloads in the other mode, or with
// nothing shared selected asks for a friend's name. Logged out, the flow
// leaves.
TEST_F(MessengerFlow, AChosenRowOpensItsDownloadOrThePlayerPopup) {
    // Types 13 and 14 have opposite modes: choosing a row gives 0 for 13 and 1 for 14, and button
    // 4 swaps them. With type 0 on the shared items, choosing does nothing and button 4 asks for a
    // name.
    struct Case {
        bool shared;
        int type;
        bool button4;
        int subState;
        int mode; // the child's entry value, -1 for none
    } cases[] = {
        {true, 13, false, FEMessengerStateManager::kDownload, 0},
        {true, 14, false, FEMessengerStateManager::kDownload, 1},
        {true, 13, true, FEMessengerStateManager::kDownload, 1},
        {true, 14, true, FEMessengerStateManager::kDownload, 0},
        {true, 0, false, FEMessengerStateManager::kList, -1},
        {true, 0, true, FEMessengerStateManager::kAddFriend, -1},
        {false, 0, false, FEMessengerStateManager::kPopup, 0},
    };
    for (const Case& c : cases) {
        messenger.shared = c.shared;
        messenger.type = c.type;
        flow->SetSubState(0);
        if (c.button4)
            flow->OnButtonPressed4();
        else
            flow->OnItemChosen(0, FEMessengerStateManager::kChosen);
        EXPECT_EQ(flow->GetSubState(), c.subState) << c.type << " " << c.button4;
        FEStateManager* child = flow->GetChild();
        if (c.mode < 0) {
            EXPECT_EQ(child, nullptr);
            continue;
        }
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetEntryValue(), c.mode);
        // Cases without a child have already been skipped, so type 0 here can only be the player
        // popup.
        const bool rightKind = c.type == 13 ? dynamic_cast<FEDownloadBlueprintStateManager*>(child) != nullptr
                               : c.type == 14
                                   ? dynamic_cast<FEOnlineDownloadRaceDayStateManager*>(child) != nullptr
                                   : dynamic_cast<FEOnlineUserPopupStateManager*>(child) != nullptr;
        EXPECT_TRUE(rightKind) << c.type;
        messenger.calls.clear();
        flow->ChildFinished(0);
        EXPECT_EQ(flow->GetSubState(), 0);
        // After a download the list is attached to sharing again before the refresh; after the
        // player popup a refresh is enough.
        EXPECT_EQ(messenger.calls, c.shared ? (std::vector<std::string>{"attach", "refresh"})
                                            : (std::vector<std::string>{"refresh"}));
        EventSys::PumpGeneralQueue();
    }
    // Another value, or another sub-state, counts for nothing; no player
    // named opens nothing.
    messenger.shared = false;
    // 3 is not the chosen value, so the row is ignored although a player is still selected. The
    // check for no child below covers this call and the one with no player.
    flow->OnItemChosen(0, 3);
    messenger.player = nullptr;
    flow->OnItemChosen(0, FEMessengerStateManager::kChosen);
    EXPECT_EQ(flow->GetChild(), nullptr);
    messenger.loggedIn = false;
    flow->OnItemChosen(0, FEMessengerStateManager::kChosen);
    for (int i = 0; i < 4; ++i)
        parent->ProcessTransitions();
    EXPECT_EQ(parent->results, std::vector<int>{0});
}

TEST_F(MessengerFlow, BothFlowsShowTheirSubStatesDialog) {
    flowtest::Strings strings({{0x74C33D38u, "GET BLUEPRINT?"},
                               {0x84450385u, "{0:s} IS BUSY"},
                               {0xDD87C3B3u, "WHICH?"},
                               {0x159D2F37u, "A"},
                               {0xB4DFD5FBu, "B"},
                               {0x3B7985ECu, "C"},
                               {0x66F6457Au, "ERROR 21"},
                               {0x66F64578u, "ERROR"},
                               {0x66F6455Du, "POPUP ERROR"},
                               {0xCEB0B067u, "ASK {0:s}"}});
    // Lives on the stack and is never pushed, so the parent does not own it, and it is gone before
    // TearDown resets the parent.
    FEOnlineUserPopupStateManager popup(parent.get(), 0);
    // Longer than the flow keeps: the dialog for sub-state 11 shows only the first 127 characters.
    flow->SetPlayerName(std::string(200, 'p').c_str());
    popup.SetPlayerName("Rival");
    struct Case {
        FEStateManager* flow;
        int subState, type, result;
        std::string shown;
    } cases[] = {
        {flow, 1, 13, 0, "GET BLUEPRINT? /2"},
        {flow, 1, 5, 0, "-"}, // nothing selected: no question
        {flow, 11, 0, 0, std::string(127, 'p') + " IS BUSY /1"},
        {flow, 14, 0, 0, "WHICH? /3"},
        {flow, 27, 0, 21, "ERROR 21 /1"},
        {flow, 27, 0, 99, "ERROR /1"},
        {&popup, 2, 0, 7, "POPUP ERROR /1"},
        {&popup, 11, 0, 0, "ASK Rival /3"},
    };
    for (const Case& c : cases) {
        messenger.type = c.type;
        // Both flows get the code, but only the one being shown uses it. In sub-state 27, code 21
        // has its own text and 99 falls back to the general one.
        flow->SetResultCode(c.result);
        popup.SetResultCode(c.result);
        EXPECT_EQ(Shown(*c.flow, c.subState), c.shown) << c.subState;
    }
}

// The chat line entry: it starts empty, the keyboard opens on it when text
// entry is asked for and takes 40 characters, and an accept while it is open
// closes it with the text.
TEST(ChatDialog, TheKeyboardTypesAtMostFortyCharactersIntoTheEntry) {
    constexpr const char* kPackage = "ChatDialogTest.fng";
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    screentest::PackageBuilder b(kPackage);
    b.Text(FePCOnlineChatDialog::kEntry);
    records.images[kPackage] = b.Build();
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage(kPackage, 0);
    // The pushed package has to be processed before its objects can be found.
    cFEng::Get()->UpdateEngineNow();
    FEObject* entry = FEngFindObject(kPackage, FePCOnlineChatDialog::kEntry);
    ASSERT_NE(entry, nullptr);
    const uint16_t old[] = {'o', 'l', 'd', 0};
    // Leftover text, so that the empty entry checked below proves the dialog cleared it.
    FEngSetString(entry, old);
    {
        // The inner scope destroys the dialog while its package is still loaded, and Get must
        // return null afterwards.
        FePCOnlineChatDialog dialog(ScreenConstructorData{kPackage, cFEng::Get()->FindPackage(kPackage), 0});
        EXPECT_EQ(FePCOnlineChatDialog::Get(), &dialog);
        EXPECT_EQ(screentest::TextOf(entry), "");
        FEKeyboardInput& keyboard = FEKeyboardInput::Get();
        dialog.NotificationMessage(FEWidgetMessages::kKeyboardRequest, nullptr, 0, nullptr);
        ASSERT_TRUE(keyboard.IsActive());
        EXPECT_EQ(keyboard.GetMode(), FePCOnlineChatDialog::kKeyboardMode);
        for (int i = 0; i < 60; ++i)
            keyboard.CountMessage();
        // The letters run from a to z and start over. The character at index 40 is the 41st and is
        // dropped, leaving 40.
        for (int i = 0; i < 41; ++i)
            keyboard.OnChar('a' + i % 26);
        EXPECT_EQ(std::strlen(keyboard.GetText()), 40u) << "the 41st character is refused";
        dialog.NotificationMessage(FEWidgetMessages::kKeyboardAccepted, nullptr, 0, nullptr);
        EXPECT_FALSE(keyboard.IsActive());
        EXPECT_EQ(screentest::TextOf(entry).size(), 40u);
    }
    EXPECT_EQ(FePCOnlineChatDialog::Get(), nullptr);
    cFEng::DestroyFEng();
    EventSys::PumpGeneralQueue();
}

// A selected share is removed after the question: the waiting notice stays
// until the answer, which rebuilds the list or shows the failure.
TEST_F(MessengerFlow, ASelectedShareIsRemovedAfterTheQuestion) {
    // Nothing shared is selected here, so there is nothing to ask about.
    flow->OnButtonPressed5(); // players' tab: nothing
    EXPECT_EQ(flow->GetSubState(), 0);
    messenger.shared = true;
    messenger.type = 14;
    flow->OnButtonPressed5();
    EXPECT_EQ(flow->GetSubState(), 1);
    flow->OnButtonSelected(0);
    EXPECT_EQ(flow->GetSubState(), 0) << "the first button keeps it";
    EXPECT_TRUE(messenger.calls.empty());

    flow->OnButtonPressed5();
    flow->OnButtonSelected(1);
    EXPECT_EQ(flow->GetSubState(), 2);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"remove"});
    // The answer is delivered by hand. Until it comes the flow waits in sub-state 2; success
    // returns to the list and refreshes it.
    flow->OnShareRemoved(true);
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_EQ(messenger.calls.back(), "refresh");

    flow->OnButtonPressed5();
    flow->OnButtonSelected(1);
    flow->OnShareRemoved(false);
    // The failure notice is reached through a queued change, so sub-state 3 shows only once
    // transitions are processed.
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), 3);

    // No request made: back to the list.
    messenger.removes = false;
    flow->SetSubState(0);
    flow->OnButtonPressed5();
    flow->OnButtonSelected(1);
    // With no request there will be no answer to wait for, so the flow must not stay in sub-state
    // 2.
    EXPECT_EQ(flow->GetSubState(), 0);
}

} // namespace
