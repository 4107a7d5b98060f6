// The messenger's list screen on a small package, with the game's
// messenger over an in-memory messenger connection: rows per tab, the
// selection kept across a rebuild, the empty shares tab, a tab chosen by
// the mouse, and the flow's hooks acting on the selected user.
#include "online/play/screens/FeOnlineMessenger.h"

#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"
#include "online/play/screens/tests/MessengerRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using messengertest::FakeMessengerLink;
using screentest::PackageBuilder;
using screentest::Shown;
using screentest::TextOf;
using Zorv::CindraUserManager;
using Zorv::Communicator;

// Runs the messenger's list screen and the flow's hooks against an in-memory link. Notices given
// to the link change the messenger's users, the screen turns those into rows when it is built or
// rebuilt, and the hooks act on the selected row by sending requests that the tests look up with
// Pending(). SetUp brings the users online before it builds the screen, because the first test
// reads the rows without a rebuild. The screen listener is static state shared by the tests, so
// TearDown clears it. The last test does without the fixture and starts a flow while nobody is
// logged in.
class MessengerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        const char* p = FeOnlineMessenger::kPackage;
        PackageBuilder b(p);
        for (int row = 1; row <= 3; ++row) {
            const std::string n = std::to_string(row);
            b.Image("ROW_" + n, {"HIGHLIGHT", "UNHIGHLIGHT"}).Text("NAME_" + n).Text("STATUS_" + n);
            b.Image("ICON_" + n).Image("STATE_ICON_" + n);
        }
        b.Text("TAB_TITLE").Text("TAB_SUBTITLE").Text("HELP_TEXT").Image("EMPTY_LIST").Image("tab2");
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        // The roster's flags decide the row kinds checked later: "A" gives al no kind, "S" gives
        // bo a sent request, and "R" gives cy a request to answer. The second list is the blocked
        // users.
        Online({{"al", 11, "A"}, {"bo", 12, "S"}, {"cy", 13, "R"}}, {"troll"});
        // Makes al the connected friend, which gives row 0 its status text and its state icon.
        link.Notice("PGET", {{"USER", "al"}, {"SHOW", "CHAT"}});
        screen = std::make_unique<FeOnlineMessenger>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    // The pending dialog and the listener are static and would outlast the fixture, so both are
    // cleared even when a test stopped early.
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        screen.reset();
        GameMessenger::SetScreenListener(nullptr);
        cFEng::DestroyFEng();
        EventSys::InitQueues();
    }
    // Returns void because ASSERT_TRUE can only be used in a function that returns nothing.
    void Online(const std::vector<messengertest::RosterBuddy>& buddies,
                const std::vector<std::string>& blocked = {}) {
        ASSERT_TRUE(messengertest::StartOnline(link, *comm, buddies, blocked));
    }
    static FEObject* Object(const std::string& name) {
        return FEngFindObject(FeOnlineMessenger::kPackage, FEHashUpper(name.c_str()));
    }
    // Gives 0 for an object that is missing or is not a string. A comparison with a real hash then
    // fails the test instead of reading through a bad cast.
    static uint32_t LanguageOf(const std::string& name) {
        const FEObject* o = Object(name);
        return o != nullptr && o->type == FEObjType_String ? static_cast<const FEString*>(o)->languageHash : 0;
    }
    // The cast is unchecked and the result is dereferenced at once, so tests assert the datum
    // count before they read rows.
    MessengerRowDatum* Row(int i) { return static_cast<MessengerRowDatum*>(screen->GetDatum(i)); }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    MessengerRig rig;
    // This reference and the pointers below come from rig, so rig has to be declared before them.
    messengertest::FakeMessengerLink& link = rig.link;
    CindraUserManager* users = rig.users;
    Communicator* comm = rig.comm;
    GameMessenger* glue = rig.glue;
    std::unique_ptr<FeOnlineMessenger> screen;
    flowtest::Parent parent;
};

TEST_F(MessengerScreen, RowsOfEachTab) {
    // Friends: online first, then by name; kinds by the entries' flags.
    ASSERT_EQ(3, screen->GetSlotCount());
    ASSERT_EQ(3, screen->GetDatumCount());
    EXPECT_STREQ("al", Row(0)->name);
    EXPECT_EQ(MessengerRowDatum::kNone, Row(0)->kind);
    EXPECT_TRUE(Row(0)->connected);
    EXPECT_EQ(0x393DA500u, Row(0)->statusHash);
    EXPECT_EQ(MessengerRowDatum::kFriendSent, Row(1)->kind);
    EXPECT_EQ(MessengerRowDatum::kFriendRequest, Row(2)->kind);
    EXPECT_EQ(0u, Row(2)->statusHash);
    EXPECT_EQ("al", TextOf(Object("NAME_1")));
    EXPECT_EQ(0x24C35B5Cu, LanguageOf("TAB_TITLE"));
    EXPECT_EQ(0x643E5E1Cu, LanguageOf("TAB_SUBTITLE"));
    EXPECT_TRUE(Shown(Object("STATE_ICON_1"))); // connected
    EXPECT_FALSE(Shown(Object("ICON_1")));      // no kind
    EXPECT_TRUE(Shown(Object("ICON_2")));
    EXPECT_FALSE(Shown(Object("EMPTY_LIST")));

    // The selected name survives a rebuild; a new message marks its row.
    screen->SetSelection(2, 0);
    // The notice alone is not relied on to change the row. The kind is read after Rebuild(),
    // through a fresh Row(0) rather than a datum pointer kept from before.
    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "al"}, {"BODY", "hi"}});
    screen->Rebuild();
    EXPECT_STREQ("cy", static_cast<MessengerRowDatum*>(screen->GetSelected())->name);
    EXPECT_EQ(MessengerRowDatum::kNewMessage, Row(0)->kind);

    // Blocked: the blocked state; shares: empty with its help text.
    screen->SetTab(FeOnlineMessenger::kBlockedTab);
    screen->Rebuild();
    // The one row is "troll", the blocked name given in SetUp. None of the three friends appears
    // on this tab.
    ASSERT_EQ(1, screen->GetDatumCount());
    EXPECT_STREQ("troll", Row(0)->name);
    EXPECT_EQ(MessengerRowDatum::kBlocked, Row(0)->state);
    EXPECT_EQ(0xE346E225u, LanguageOf("TAB_TITLE"));
    screen->SetTab(FeOnlineMessenger::kShares);
    screen->Rebuild();
    EXPECT_EQ(0, screen->GetDatumCount());
    EXPECT_TRUE(Shown(Object("EMPTY_LIST")));
    EXPECT_EQ(0x6965DDEFu, LanguageOf("HELP_TEXT"));
    EXPECT_FALSE(Shown(Object("ROW_1")));

    // A click on a tab object picks that tab.
    screen->NotificationMessage(FEMessages::kMouseLeftReleased, Object("tab2"), 0, nullptr);
    EXPECT_EQ(FeOnlineMessenger::kBlockedTab, screen->GetTab());
    // No Rebuild() is called after the click, so the count going from 0 to 1 shows that the click
    // refreshes the rows itself.
    EXPECT_EQ(1, screen->GetDatumCount());
}

TEST_F(MessengerScreen, TheFlowsHooksActOnTheSelectedUser) {
    GameMessengerHooks& hooks = TheGameMessengerHooks();
    // Installs the hooks as the messenger service for the length of this test.
    OnlineMessengerService::Scoped installed{hooks};
    EXPECT_TRUE(hooks.HasService());
    EXPECT_TRUE(hooks.ListScreenUp());
    EXPECT_EQ(0, hooks.SelectedItemType());
    screen->SetSelection(0, 0);
    // SelectPlayer() comes before Selected() is read and before the chat is sent, and both are
    // then expected to concern al.
    ASSERT_STREQ("al", hooks.SelectPlayer());
    EXPECT_EQ(users->FindUserByName("al")->Number(), hooks.Selected().registryNumber);
    hooks.SendChat("hello", 3600);
    // The 3600 passed to SendChat comes out as SECS, and the subject is sent empty.
    EXPECT_EQ("TYPE=C\nUSER=al\nSUBJ=\nBODY=hello\nSECS=3600\n", link.Pending("SEND")->body);
    hooks.SearchUsers("newbie");
    ASSERT_NE(nullptr, link.Pending("USCH"));
    EXPECT_NE(std::string::npos, link.Pending("USCH")->body.find("USER=newbie\n")) << "a search, not a request";
    EXPECT_EQ(nullptr, link.Pending("RADM"));
    hooks.RunCommand(150);
    EXPECT_NE(nullptr, link.Pending("GINV"));

    // The shares tab selects no player.
    hooks.ShowTab(FeOnlineMessenger::kShares);
    // ShowTab() is followed by RefreshList() so that the selection is asked for against the shares
    // tab's empty list, which yields null.
    hooks.RefreshList();
    EXPECT_TRUE(hooks.ShowsSharedItems());
    EXPECT_EQ(nullptr, hooks.SelectPlayer());

    // The flow hears the messenger's changes while it listens, and a join's
    // result shows its notice outside the popup.
    GameMessengerFlow flow(&parent, 0);
    hooks.Listen(&flow);
    EXPECT_EQ(&hooks, GameMessenger::GetScreenListener());
    // Listening alone does not count as the manager being up. That takes ClearChyronFlag() as
    // well, and Forget() below ends it again.
    EXPECT_TRUE(hooks.MessengerManagerUp() == false);
    hooks.ClearChyronFlag();
    EXPECT_TRUE(hooks.MessengerManagerUp());
    hooks.ShowTab(FeOnlineMessenger::kFriends);
    // A fourth friend arrives by notice. The rows grow from 3 to 4 without a refresh by the test,
    // so the change must have travelled from the messenger through the hooks to the listening
    // flow.
    link.Notice("RNOT", {{"USER", "dee"}, {"UID", "14"}, {"CHNG", "A"}, {"ATTR", "R"}});
    EXPECT_EQ(4, screen->GetDatumCount()); // rebuilt through the flow
    // The add-a-buddy search's answer brings the list forward.
    flow.SetSubState(FEMessengerStateManager::kSearching);
    link.Answer("USCH", {{"SIZE", "0"}});
    // The answer only requests the change to the list, so the test checks the pending state and
    // the next one, not the current one.
    EXPECT_TRUE(flow.IsSubStateChangePending());
    EXPECT_EQ(FEMessengerStateManager::kList, flow.GetNextSubState());
    // Sets the list state directly, as no transitions are processed here. The join result below
    // then arrives outside the popup state.
    flow.SetSubState(FEMessengerStateManager::kList);
    hooks.OnRequestResult(21);
    EXPECT_EQ(27, flow.GetSubState());
    hooks.Forget(&flow);
    EXPECT_EQ(nullptr, GameMessenger::GetScreenListener());
    EXPECT_FALSE(hooks.MessengerManagerUp());
    // A flow that is gone is heard no more.
    {
        // Goes out of scope without a call to Forget(), so the null listener afterwards shows that
        // destroying the flow is enough to detach it.
        GameMessengerFlow gone(&parent, 0);
        hooks.Listen(&gone);
    }
    EXPECT_EQ(nullptr, GameMessenger::GetScreenListener());
    // Nothing is expected of this notice but that it returns. With a listener left behind it would
    // reach the destroyed flow.
    link.Notice("RNOT", {{"USER", "eve"}, {"UID", "15"}, {"CHNG", "A"}, {"ATTR", "R"}});
}

// StartOnline is not called here, so the flow starts logged out, and it is the child of a plain
// test parent instead of the main flow.
TEST(MessengerFlowStart, LoggedOutOutsideTheMainFlowLeaves) {
    EventSys::InitQueues();
    cFEng::CreateFEng();
    auto parent = std::make_unique<flowtest::Parent>();
    auto* flow = new GameMessengerFlow(parent.get(), 0);
    parent->PushChild(flow, 0);
    flow->Start();
    // Leaving takes effect through the parent's transitions, so several rounds are run. The parent
    // must still end with exactly one result, 0, which also shows that the extra rounds do not
    // report it twice.
    for (int i = 0; i < 4; ++i)
        parent->ProcessTransitions();
    EXPECT_EQ(parent->results, std::vector<int>{0});
    // The parent, with the flow pushed on it, goes while the engine still exists. The queue is
    // pumped after that, so events posted during the shutdown are handled before the queues are
    // set up afresh.
    parent.reset();
    cFEng::DestroyFEng();
    EventSys::PumpGeneralQueue();
    EventSys::InitQueues();
}

} // namespace
