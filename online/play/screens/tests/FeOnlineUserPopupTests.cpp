// The user popup: its menu by the user's allowed actions and the popup's
// mode, and the actions and answers that reach the messenger, each ending
// the popup; the statistics panel's values.
#include "online/play/screens/FeOnlineUserPopup.h"

#include "frontend/screens/online/FEOnlineSharing.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"

#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"
#include "online/play/screens/FeOnlineMessenger.h"
#include "online/play/screens/tests/MessengerRig.h"
#include "tools/mkdata/MessengerSample.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using messengertest::FakeMessengerLink;
using screentest::PackageBuilder;
using screentest::TextOf;
using Zorv::CindraUserManager;
using Zorv::Communicator;
namespace A = MessengerActions;

TEST(UserPopupMenu, ItemsFollowTheMaskAndTheMode) {
    // A buddy request waiting from the user: answer it, report (recent), and
    // the stats item where the user has played.
    const uint32_t request = A::kTheirRequest | A::kNotBlocked | A::kHasPlayed;
    EXPECT_EQ((std::vector<int>{129, 131, 133}), UserPopupMenu::Build(123, request, 0));
    EXPECT_EQ((std::vector<int>{139}), UserPopupMenu::Build(131, request, 0));
    // Nothing allowed but 129's own bit missing: mode 2 still keeps 129.
    EXPECT_EQ((std::vector<int>{129, 130}), UserPopupMenu::Build(125, 0, 2));
    EXPECT_EQ((std::vector<int>{130}), UserPopupMenu::Build(125, 0, 1));
    EXPECT_TRUE(UserPopupMenu::Build(123, 0, 0).empty());
    // A sub-menu counts when any of its items does; 137 by its own bit.
    EXPECT_TRUE(UserPopupMenu::Allowed(135, A::kTheirInvitation));
    EXPECT_FALSE(UserPopupMenu::Allowed(135, A::kBuddy));
    EXPECT_TRUE(UserPopupMenu::Allowed(137, A::kRecentPlayer));
    EXPECT_TRUE(UserPopupMenu::Allowed(130, 0));
    EXPECT_EQ(0x20u, UserPopupMenu::PermissionBit(999));
    const struct {
        int mode, group;
    } groups[] = {{0, 123}, {1, 124}, {2, 125}, {3, 126}, {4, 127}, {5, 127}, {6, 123}};
    for (const auto& g : groups)
        EXPECT_EQ(g.group, UserPopupMenu::GroupOfMode(g.mode)) << g.mode;
    EXPECT_EQ(60, UserPopupMenu::ReportType(157));
    EXPECT_EQ(13, UserPopupMenu::ReportType(163));
    EXPECT_EQ(0xA496A58Au, UserPopupMenu::ReportHint(163));
    EXPECT_EQ(0, UserPopupMenu::ReportType(156));
}

class UserPopup : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        // The first profile is the process's: a fresh one, without the
        // cars an earlier case made in its garage.
        DALManager::Get().Init();
        CreateUserProfiles();
        if (UserProfile* profile = GetUserProfile(0)) {
            profile->~UserProfile();
            new (profile) UserProfile();
        }
        const char* p = FeOnlineMessengerUserPopup::kPackage;
        PackageBuilder b(p);
        for (int row = 1; row <= 3; ++row)
            b.Text("ITEM_" + std::to_string(row));
        b.Text(FeOnlineMessengerUserPopup::kNameObject).Text(FeOnlineMessengerUserPopup::kHintText);
        b.Image(FeOnlineMessengerUserPopup::kHint, {"APPEAR", "HIDE"});
        for (uint32_t h : {0xAE028D24u, 0xE5FE7BE0u, 0xDAA11A72u, 0x0A14A99Du, 0x5FEE8916u, 0x78AC1BE4u,
                           0x17625F7Fu, 0x855A2DE3u})
            b.Text(h);
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen = std::make_unique<FeOnlineMessengerUserPopup>(
            ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
        ASSERT_TRUE(messengertest::StartOnline(link, *comm, {{"al", 11, "A"}, {"cy", 13, "R"}}));
        parent = std::make_unique<flowtest::Parent>();
    }
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        parent.reset();
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    MessengerUserInfo User(const char* name) {
        return glue->FindUserInfoByNumber(users->FindUserByName(name)->Number());
    }
    GameUserPopupFlow* Open(const char* name, std::vector<UserPopupBlueprint> blueprints = {}) {
        auto* flow = new GameUserPopupFlow(parent.get(), 0, User(name), std::move(blueprints));
        parent->PushChild(flow, 4);
        flow->SetSubState(GameUserPopupFlow::kMenu);
        flow->OnActivate();
        return flow;
    }
    bool Left() {
        for (int i = 0; i < 4; ++i)
            parent->ProcessTransitions();
        return !parent->results.empty();
    }
    static uint32_t Button(int i) { return FEDialogScreen::kNormalSet[i]; }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::unique_ptr<FeOnlineMessengerUserPopup> screen;
    MessengerRig rig;
    messengertest::FakeMessengerLink& link = rig.link;
    CindraUserManager* users = rig.users;
    Communicator* comm = rig.comm;
    GameMessenger* glue = rig.glue;
    std::unique_ptr<flowtest::Parent> parent;
};

TEST_F(UserPopup, ARequestIsAnsweredThroughItsSubMenuAndTheQuestion) {
    GameUserPopupFlow* flow = Open("cy");
    // Stats, answer the request, block: group 123 holds no 130.
    EXPECT_EQ((std::vector<int>{129, 131, 133}), flow->Items());
    EXPECT_EQ(3, screen->GetDatumCount());
    flow->OnItemChosen(131, 14);
    EXPECT_EQ(GameUserPopupFlow::kSubMenu, flow->GetSubState());
    EXPECT_EQ((std::vector<int>{139}), flow->Items());
    flow->OnItemChosen(139, 14);
    EXPECT_EQ(GameUserPopupFlow::kBuddyAnswer, flow->GetSubState());
    flow->OnButtonSelected(Button(0)); // accept
    EXPECT_NE(nullptr, link.Pending("RRSP"));
    EXPECT_TRUE(Left());
}

TEST_F(UserPopup, TheHintsFollowTheSelectionAndAReportKeepsItsType) {
    GameUserPopupFlow* flow = Open("al");
    const char* p = FeOnlineMessengerUserPopup::kPackage;
    flow->OnSelectionChanged(129); // al has played (no answer yet)
    EXPECT_EQ("APPEAR", screentest::ScriptOf(FEngFindObject(p, FeOnlineMessengerUserPopup::kHint)));
    comm->AddRecentPlayer("al", 11);
    flow->Refresh();
    flow->OnItemChosen(137, 14);
    ASSERT_EQ(GameUserPopupFlow::kReportMenu, flow->GetSubState());
    flow->OnSelectionChanged(160);
    const FEObject* text = FEngFindObject(p, FeOnlineMessengerUserPopup::kHintText);
    EXPECT_EQ(0xB5F64BD2u, static_cast<const FEString*>(text)->languageHash);
    flow->OnBack();
    EXPECT_EQ(GameUserPopupFlow::kMenu, flow->GetSubState());
    EXPECT_EQ("HIDE", screentest::ScriptOf(FEngFindObject(p, FeOnlineMessengerUserPopup::kHint)));
    // A report item keeps its feedback type for the confirmed question.
    flow->OnItemChosen(137, 14);
    flow->OnItemChosen(160, 14);
    EXPECT_EQ(GameUserPopupFlow::kReport, flow->GetSubState());
    EXPECT_EQ(21, flow->PendingValue());
    flow->OnButtonSelected(Button(1));
    EXPECT_TRUE(Left());
}

TEST_F(UserPopup, AnInvitationAcceptedJoins) {
    link.Notice("GNOT", {{"HOST", "al"}, {"TYPE", "I"}});
    GameUserPopupFlow* flow = Open("al");
    flow->OnItemChosen(135, 14);
    flow->OnItemChosen(152, 14);
    ASSERT_EQ(GameUserPopupFlow::kInvitation, flow->GetSubState());
    ReportOnlineGameLost(flow); // not joining: nothing
    EXPECT_EQ(GameUserPopupFlow::kInvitation, flow->GetSubState());
    flow->OnButtonSelected(Button(0));
    EXPECT_EQ(GameUserPopupFlow::kJoining, flow->GetSubState());
    EXPECT_NE(nullptr, link.Pending("GRSP"));
    EXPECT_TRUE(glue->Joining());
    // The joined game lost while joining ends the join.
    ReportOnlineGameLost(flow);
    EXPECT_EQ(GameUserPopupFlow::kJoinEnded, flow->GetSubState());
    flow->SetSubState(GameUserPopupFlow::kJoining);
    // The join's end reaches the popup through the messenger flow.
    GameMessengerFlow messenger(parent.get(), 0);
    messenger.SetSubState(FEMessengerStateManager::kPopup);
    TheGameMessengerHooks().Listen(&messenger);
    glue->OnGameJoined(nullptr, -604, 0, nullptr);
    EXPECT_EQ(GameUserPopupFlow::kJoinEnded, flow->GetSubState());
    flow->OnButtonSelected(Button(0));
    EXPECT_TRUE(Left());
}

TEST_F(UserPopup, AQuestionDeclinedChangesNothingAndTheStatsPanelFills) {
    GameUserPopupFlow* flow = Open("al");
    flow->OnItemChosen(131, 14);
    flow->OnItemChosen(141, 14);
    ASSERT_EQ(GameUserPopupFlow::kRemoveBuddy, flow->GetSubState());
    const size_t sent = link.sent.size();
    flow->OnButtonSelected(Button(0)); // the first button keeps the buddy
    EXPECT_EQ(sent, link.sent.size());
    EXPECT_TRUE(Left());

    const float values[8] = {87.9f, 12, -3, 5, 41.5f, 17, 4, 250000};
    flow = Open("al");
    flow->OnStatsDone(values, true);
    auto text = [](uint32_t h) { return TextOf(FEngFindObject(FeOnlineMessengerUserPopup::kPackage, h)); };
    EXPECT_EQ("87%", text(0xAE028D24u));
    EXPECT_EQ("0%", text(0xDAA11A72u)); // below 0 counts as 0
    EXPECT_EQ("17/49", text(0x78AC1BE4u));
    EXPECT_EQ("250000", text(0x855A2DE3u));
    EXPECT_EQ("al", text(FeOnlineMessengerUserPopup::kNameObject));
}

// Sending a race day: without a saved race day the notice says so; a slot
// chosen in the race-day choice opens the share flow for the user, and its
// end leaves the popup.
TEST_F(UserPopup, ARaceDayIsSentFromTheChosenSlot) {
    GameUserPopupFlow* flow = Open("al");
    flow->SetSubState(GameUserPopupFlow::kSubMenu);
    flow->OnItemChosen(154, 14);
    EXPECT_EQ(GameUserPopupFlow::kNoRaceDays, flow->GetSubState()) << "no saved race day";

    flow->SetSubState(GameUserPopupFlow::kRaceDayChoice);
    flow->OnItemChosen(2, 14);
    EXPECT_EQ(GameUserPopupFlow::kRaceDayShare, flow->GetSubState());
    auto* share = dynamic_cast<FEOnlineShareRaceDayStateManager*>(flow->GetChild());
    ASSERT_NE(nullptr, share);
    EXPECT_EQ(13, share->GetSubState()) << "the share flow asks first";
    flow->ChildFinished(0);
    EXPECT_TRUE(Left());
}

// Viewing the user's blueprints: the user's entry of the opener's list opens
// the summary of its blueprint; a user without an entry gets the notice, an
// entry without a blueprint goes back; the summary's end shows the menu.
TEST_F(UserPopup, TheUsersBlueprintOpensInTheSummary) {
    UserPopupBlueprint night;
    night.ownerId = User("cy").userId;
    std::snprintf(night.blueprint.mName, sizeof night.blueprint.mName, "%s", "Night Owl");
    night.carKey = 0x00C0FFEE;
    UserPopupBlueprint empty;
    empty.ownerId = User("al").userId;

    GameUserPopupFlow* flow = Open("cy", {empty, night});
    flow->OnItemChosen(130, 14);
    ASSERT_EQ(GameUserPopupFlow::kBlueprintView, flow->GetSubState());
    auto* summary = dynamic_cast<FEBlueprintSummaryStateManager*>(flow->GetChild());
    ASSERT_NE(nullptr, summary);
    EXPECT_STREQ("Night Owl", summary->GetSubject().blueprint.mName);
    EXPECT_EQ(0x00C0FFEEu, summary->GetSubject().carKey);
    flow->ChildFinished(1);
    EXPECT_EQ(GameUserPopupFlow::kMenu, flow->GetSubState());
    EXPECT_FALSE(Left());

    // Locating a hub nobody holds (no hub map while the maps are not
    // logged in) changes nothing.
    flow->OnItemChosen(128, 14);
    EXPECT_EQ(GameUserPopupFlow::kMenu, flow->GetSubState());
    EXPECT_FALSE(Left());

    GameUserPopupFlow* none = Open("al");
    none->OnItemChosen(130, 14);
    EXPECT_EQ(GameUserPopupFlow::kNoBlueprints, none->GetSubState()) << "no list: not found";
    GameUserPopupFlow* bare = Open("al", {empty, night});
    bare->OnItemChosen(130, 14);
    EXPECT_EQ(nullptr, bare->GetChild());
    EXPECT_EQ(GameUserPopupFlow::kMenu, bare->GetNextSubState()) << "an entry without a blueprint goes back";
}

// Sending a blueprint: with no car to send the notice shows and its answer
// goes back; with a customisable car the chooser lists its blueprints, the
// accept hands the highlighted one to the send flow, and the chooser's back
// restores the sub-menu on the popup.
TEST_F(UserPopup, ABlueprintIsChosenInTheChooserAndSent) {
    GameUserPopupFlow* flow = Open("al");
    flow->SetSubState(GameUserPopupFlow::kSubMenu);
    flow->OnItemChosen(153, 14);
    ASSERT_EQ(GameUserPopupFlow::kNothingToSend, flow->GetSubState()) << "no car";
    flow->OnButtonSelected(Button(0));
    EXPECT_EQ(GameUserPopupFlow::kSubMenu, flow->GetNextSubState());

    const uint32_t car = cartest::MakeCustomizableCar(0x00C0FFEE);
    ASSERT_NE(0u, car);
    DALVehicleCommands::GetBlueprintInfo info{int32_t(car)};
    info.Execute();
    ASSERT_FALSE(info.mRows.empty());
    FECustomizationRecord* record = GetPlayerCarDB()->FindCarByHandle(int32_t(car))->GetCustomization();
    std::snprintf(record->mBlueprints[1].mName, sizeof record->mBlueprints[1].mName, "%s", "Second");
    record->mNameState[1] = 2; // the name as the player typed it

    flow->SetSubState(GameUserPopupFlow::kSubMenu);
    flow->OnItemChosen(153, 14);
    EXPECT_EQ(GameUserPopupFlow::kBlueprintChoice, flow->GetNextSubState());

    const char* p = FeOnlineShareSendBlueprint::kPackage;
    PackageBuilder b(p);
    for (int row = 1; row <= 3; ++row)
        b.Text("ROW_" + std::to_string(row));
    b.Text(FeOnlineShareSendBlueprint::kCarName).Text(FeOnlineShareSendBlueprint::kBlueprintName);
    b.Text(FeOnlineShareSendBlueprint::kCreator).Image(FeOnlineShareSendBlueprint::kCarLogo, {});
    for (int n = 1; n <= FeOnlineShareSendBlueprint::kStatBars; ++n)
        b.Image("STATS_BAR_" + std::to_string(n))
            .Image("STATS_BACKING_" + std::to_string(n))
            .Text("STATS_LEVEL_" + std::to_string(n))
            .Text("STATS_HEADER_" + std::to_string(n));
    records.images[p] = b.Build();
    cFEng::Get()->PushPackage(p, 0);
    cFEng::Get()->UpdateEngineNow();
    auto chooser = std::make_unique<FeOnlineShareSendBlueprint>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    ASSERT_EQ(info.mRows.size(), chooser->Choices().size()) << "one row per blueprint of the car";
    EXPECT_EQ(int32_t(car), chooser->Choices()[1].carHandle);
    EXPECT_EQ(1, chooser->Choices()[1].slot);

    flow->SetSubState(GameUserPopupFlow::kBlueprintChoice);
    chooser->SetSelection(1, 0);
    flow->OnSelectionChanged(1);
    EXPECT_EQ("Second", TextOf(FEngFindObject(p, FeOnlineShareSendBlueprint::kBlueprintName)));
    // The car's three rating bars as the highlighted blueprint builds it:
    // power, the blueprint mode's handling figure, aero.
    DALVehicleCommands::GetSliderStats rating(GetPlayerCarDB()->FindCarByHandle(int32_t(car)), 1);
    rating.Execute();
    const uint32_t second[4] = {0xBDD79F54u, 0xD4D2A8B9u, 0xE6EFE83Cu, 0x25D97F0Du};
    const uint32_t headers[3] = {0x4F6559A5u, second[record->mBlueprints[1].mBlueprintType & 3], 0x75DD0DE2u};
    for (int n = 1; n <= FeOnlineShareSendBlueprint::kStatBars; ++n) {
        const auto* header = static_cast<const FEString*>(FEngFindObject(p, FEHashNumbered("STATS_HEADER_%d", n)));
        ASSERT_NE(nullptr, header);
        EXPECT_EQ(headers[n - 1], header->languageHash) << n;
        EXPECT_EQ(std::to_string(rating.mSliders[n - 1].position.segment + 1),
                  TextOf(FEngFindObject(p, FEHashNumbered("STATS_LEVEL_%d", n))))
            << n;
    }
    flow->OnAccept();
    ASSERT_EQ(GameUserPopupFlow::kBlueprintShare, flow->GetSubState());
    auto* send = dynamic_cast<FEOnlineShareBlueprintStateManager*>(flow->GetChild());
    ASSERT_NE(nullptr, send);
    EXPECT_EQ(car, send->CarToShare());
    flow->ChildFinished(0);
    EXPECT_EQ(GameUserPopupFlow::kBlueprintChoice, flow->GetNextSubState());

    // A chosen row is remembered, and its accept sends that one.
    flow->SetSubState(GameUserPopupFlow::kBlueprintChoice);
    flow->OnItemChosen(0, 14);
    EXPECT_EQ(GameUserPopupFlow::kBlueprintChosen, flow->GetSubState());
    EXPECT_EQ(0, flow->ChosenBlueprint().slot);
    flow->OnBack();
    EXPECT_EQ(GameUserPopupFlow::kBlueprintChoice, flow->GetSubState());
    flow->OnBack();
    EXPECT_EQ(GameUserPopupFlow::kSubMenu, flow->GetNextSubState());
    EXPECT_FALSE(Left());
}

// The sample's chooser carries the car's bars: each drawn from its
// backing's left edge, no wider than the backing, with its level and
// heading.
TEST_F(UserPopup, TheSamplesChooserDrawsTheCarsBars) {
    ASSERT_NE(0u, cartest::MakeCustomizableCar(0x00C0FFEE));
    const char* p = FeOnlineShareSendBlueprint::kPackage;
    records.images[p] = SampleData::BlueprintChooserPackage();
    cFEng::Get()->PushPackage(p, 0);
    cFEng::Get()->UpdateEngineNow();
    auto chooser =
        std::make_unique<FeOnlineShareSendBlueprint>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    ASSERT_FALSE(chooser->Choices().empty());
    for (int n = 1; n <= FeOnlineShareSendBlueprint::kStatBars; ++n) {
        FEObject* bar = FEngFindObject(p, FEHashNumbered("STATS_BAR_%d", n));
        FEObject* backing = FEngFindObject(p, FEHashNumbered("STATS_BACKING_%d", n));
        ASSERT_NE(nullptr, bar) << n;
        ASSERT_NE(nullptr, backing) << n;
        EXPECT_GT(FEngGetWidth(backing), 0.0f) << n;
        EXPECT_LE(FEngGetWidth(bar), FEngGetWidth(backing)) << n;
        EXPECT_FLOAT_EQ(FEngGetLeft(backing), FEngGetLeft(bar)) << n;
        EXPECT_NE("", TextOf(FEngFindObject(p, FEHashNumbered("STATS_LEVEL_%d", n)))) << n;
        const auto* header = static_cast<const FEString*>(FEngFindObject(p, FEHashNumbered("STATS_HEADER_%d", n)));
        ASSERT_NE(nullptr, header) << n;
        EXPECT_NE(0xFFFFFFFFu, header->languageHash) << n;
    }
}

} // namespace
