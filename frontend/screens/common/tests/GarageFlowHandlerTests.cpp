// The garage's tuning flow and blueprint summary flow: the temporary ride
// handed to the tuning screen, the page cycle, the reset question, the
// notices by sub-state, the summary's page update with its rows and title,
// and the shared blueprint's statistics request.
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/FECustomizeTuning.h"
#include "frontend/screens/common/TuningFlowName.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "car/RideInfo.h"
#include "core/Chunk.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "game/events/Events.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kKey = 0x00C0FFEE;
// Index 1 of the normal set is the button FEIsConfirmButton accepts while no dialog screen exists;
// index 0 serves as the other answer.
constexpr uint32_t kConfirm = FEDialogScreen::kNormalSet[1];
constexpr uint32_t kDecline = FEDialogScreen::kNormalSet[0];

using flowtest::Narrow;
using flowtest::Strings;

// The dialog a sub-state shows: its message and button count.
struct Shown {
    std::string message;
    // -1 stays when the sub-state put up no dialog, which keeps that apart from a dialog with no
    // buttons.
    int buttons = -1;
};
// Calls ShowSubState directly and reads the dialog it leaves pending. The pending config is
// cleared first so an earlier dialog can't be mistaken for this one, and again afterwards so none
// is left for the next check.
Shown ShowOf(FEStateManager& flow, int subState) {
    FEDialogConfig::SetPending(nullptr);
    flow.ShowSubState(subState);
    Shown s;
    if (const FEDialogConfig* c = FEDialogConfig::Pending()) {
        s.message = Narrow(c->body);
        s.buttons = c->buttonCount;
    }
    FEDialogConfig::SetPending(nullptr);
    return s;
}

// Stands in for the tuning screens: it records the calls the flow makes and answers with makePart
// and inRace, which a test sets to steer the flow.
class RecordingTuning final : public TuningScreens {
public:
    bool ApplyPlayerPart(uint32_t handle, int blueprint, RideInfo&) override {
        parts.push_back({handle, blueprint});
        return makePart;
    }
    // The key is written even when inRace is false, so a flow that ignored the result would open
    // the screen with 0x4444 and fail the last row of the activation cases.
    bool FillRaceCarRide(RideInfo&, uint32_t* key) override {
        *key = 0x4444;
        return inRace;
    }
    void OpenScreen(const RideInfo&, uint32_t key, int, bool race) override { opened.push_back({key, race}); }
    void ShowPage(int page) override { pages.push_back(page); }
    void RefreshValues() override { ++refreshes; }
    void ResetPart(uint32_t handle, int blueprint) override { resets.push_back({handle, blueprint}); }

    bool makePart = true;
    bool inRace = false;
    std::vector<std::pair<uint32_t, int>> parts, resets;
    std::vector<std::pair<uint32_t, bool>> opened;
    std::vector<int> pages;
    int refreshes = 0;
};

// Members are destroyed in reverse order, so the scoped installation ends while the recorder it
// was given still exists.
class TuningFlow : public ::testing::Test {
protected:
    void TearDown() override { FEDialogConfig::SetPending(nullptr); }
    RecordingTuning screens;
    TuningScreensService::Scoped installed{screens};
    flowtest::Parent parent;
};

TEST_F(TuningFlow, ActivationOpensTheScreenOnATemporaryRide) {
    const uint32_t handle = cartest::MakeCustomizableCar(kKey);
    ASSERT_NE(handle, 0u);
    const struct {
        uint32_t handle;
        int subState;
        bool makePart, inRace;
        std::vector<std::pair<uint32_t, bool>> opened;
    } cases[] = {
        {handle, 0, true, false, {{kKey, false}}},
        {handle, 1, true, false, {}},         // only in sub-state 0
        {handle, 0, false, false, {}},        // no tuning part made
        {handle + 50, 0, true, false, {}},    // no such car
        {0, 0, true, true, {{0x4444, true}}}, // the car being raced
        {0, 0, true, false, {}},              // no race running
    };
    for (const auto& c : cases) {
        // opened starts empty for each row, while parts keeps growing so that the check after the
        // loop can still see the first row's call.
        screens.opened.clear();
        screens.makePart = c.makePart;
        screens.inRace = c.inRace;
        FECustomizeTuningStateManager flow(&parent, c.handle, 2);
        flow.SetSubState(c.subState);
        flow.OnActivate();
        EXPECT_EQ(screens.opened, c.opened) << c.handle << "/" << c.subState;
    }
    EXPECT_EQ(screens.parts.front(), std::make_pair(handle, 2));
}

TEST_F(TuningFlow, TriggersCycleTheFourPages) {
    FECustomizeTuningStateManager flow(&parent, 0, 0);
    for (int i = 0; i < 4; ++i)
        flow.OnRightTriggerPressed();
    // The flow starts on page 0, so four steps to the right show 1, 2 and 3 and wrap to 0. Four to
    // the left from there wrap first, giving 3, 2, 1, 0.
    EXPECT_EQ(screens.pages, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(flow.GetPage(), 0);
    screens.pages.clear();
    for (int i = 0; i < 4; ++i)
        flow.OnLeftTriggerPressed();
    EXPECT_EQ(screens.pages, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(TuningFlow, ResetQuestionAndNotices) {
    Strings strings({{FECustomizeTuningStateManager::kSavedNotice, "SAVED"},
                     {FECustomizeTuningStateManager::kResetQuestion, "RESET?"},
                     {0x1234, "STORED"}});
    FECustomizeTuningStateManager flow(&parent, 7, 1);
    flow.SetNotice(0x1234);
    EXPECT_EQ(ShowOf(flow, 1).message, "SAVED");
    EXPECT_EQ(ShowOf(flow, 1).buttons, 1);
    EXPECT_EQ(ShowOf(flow, 2).message, "STORED");
    const Shown question = ShowOf(flow, 3);
    EXPECT_EQ(question.message, "RESET?");
    EXPECT_EQ(question.buttons, 2);

    // Declined: nothing reset, back to the screen.
    flow.OnRightTriggerPressed();
    // The trigger has put the flow on page 1. Its own ShowPage call is dropped so that pages later
    // holds just the one made after the reset.
    screens.pages.clear();
    flow.OnButtonSelected(kDecline);
    // The sub-state is read after ProcessTransitions, so a change that the button only queued has
    // been carried out by then.
    flow.ProcessTransitions();
    EXPECT_TRUE(screens.resets.empty());
    EXPECT_EQ(flow.GetSubState(), 0);
    // Confirmed: the part reset and the current page shown again.
    flow.SetSubState(3);
    flow.OnButtonSelected(kConfirm);
    flow.ProcessTransitions();
    EXPECT_EQ(screens.resets, (std::vector<std::pair<uint32_t, int>>{{7u, 1}}));
    EXPECT_EQ(screens.pages, (std::vector<int>{1}));
    EXPECT_EQ(flow.GetSubState(), 0);
    // The notice of sub-state 2 goes back to the screen too.
    flow.SetSubState(2);
    flow.OnButtonSelected(kDecline);
    flow.ProcessTransitions();
    EXPECT_EQ(flow.GetSubState(), 0);
}

TEST_F(TuningFlow, ScreenUnhighlightsOnEachReturnToTheFirstRow) {
    const char* name = "FeTuningTest.fng";
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    // The package is built in memory with one image and one script and served under its name, so
    // no data file is needed. The names must match the hashes looked up below.
    records.images[name] =
        screentest::PackageBuilder(name).Image("WIDGET_HIGHLIGHT_4", {"UNHIGHLIGHT"}).Build();
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage(name, 0);
    cFEng::Get()->UpdateEngineNow();
    {
        // The screen takes its package pointer from FindPackage, so the push and update come
        // first. The enclosing block destroys the screen before DestroyFEng takes the engine away.
        FECustomizeTuning screen(ScreenConstructorData{name, cFEng::Get()->FindPackage(name), 0}, 4);
        for (int row = 0; row < 3; ++row)
            screen.AddDatum(new ArrayDatum(uint32_t(row)));
        FEObject* highlight = FEngFindObject(name, FEHashUpper("WIDGET_HIGHLIGHT_4"));
        ASSERT_NE(highlight, nullptr);
        const uint32_t unhighlight = FEHashUpper("UNHIGHLIGHT");
        auto message = [&](uint32_t m) { screen.NotificationMessage(m, nullptr, 1, screen.GetPackage()); };
        // On the first row from the start: no script.
        message(FECustomizeTuning::kSliderMoved);
        EXPECT_FALSE(FEngIsScriptCurrent(highlight, unhighlight));
        // The selection goes from row 0 to 2 and back, with a message at each stop; the script has
        // to be current after the last one.
        screen.SetSelection(2, 0);
        message(FECustomizeTuning::kTriggerStep);
        screen.SetSelection(0, 0);
        message(FECustomizeTuning::kSliderMoved);
        EXPECT_TRUE(FEngIsScriptCurrent(highlight, unhighlight));
        // Left and right refresh the values.
        message(0x9120409Eu);
        message(0xB5971BF1u);
        // The count covers the whole test, so the three slider and trigger messages before these
        // two must not have refreshed anything.
        EXPECT_EQ(screens.refreshes, 2);
    }
    cFEng::DestroyFEng();
}

// ---- the summary

class RecordingSummary final : public BlueprintSummaryPages {
public:
    void FillSubject(int32_t, int, FEBlueprintSummarySubject&) override {}
    const char* ScreenPackage() override { return up ? "FeBlueprintTest.fng" : nullptr; }
    void ShowSliderStats(const FEBlueprint&, uint32_t key, int mode) override {
        stats.push_back({key, mode});
    }
    // Adds no rows of its own, so what ShowRows receives comes from the flow itself.
    void BuildPage(int page, const FEBlueprintSummarySubject&,
                   const DALOnlineStats::GetBlueprintStatsCommand*,
                   std::vector<std::unique_ptr<FEBlueprintSummaryRow>>&) override {
        pages.push_back(page);
    }
    // Copies each row into a string such as "MODE=DRIFT|" with an empty extra, so the result can
    // be compared after the flow has released its rows.
    void ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) override {
        shownRows.clear();
        for (const auto& r : rows)
            shownRows.push_back(std::string(r->label) + "=" + r->value + "|" + r->extra);
    }
    bool up = true;
    std::vector<std::pair<uint32_t, int>> stats;
    std::vector<int> pages;
    std::vector<std::string> shownRows;
};

// Name "Ann" with share number 3 gives "Ann #3", a text the tests can tell from the bare name.
bool NameFormatter(char* text, int size, uint32_t, uint32_t, int share, const char* name) {
    std::snprintf(text, size_t(size), "%s #%d", name, share);
    return true;
}

// A global because the game-flow query is installed as a plain function pointer, which can't carry
// the fixture.
int gFlowState = 0;
int FlowState() {
    return gFlowState;
}

// Gives each test a subject with mode 2 and the name "Ann" and leaves sharedKey alone. Tests that
// need shared statistics fill in sharedKey before they build a flow.
class SummaryFlow : public ::testing::Test {
protected:
    void SetUp() override {
        subject.carKey = kKey;
        subject.mode = 2;
        std::strcpy(subject.blueprint.mName, "Ann");
        subject.blueprint.mShareNumber = 3;
        SetBlueprintDisplayNameFormatter(&NameFormatter);
        EventSys::SetGameFlowStateQuery(&FlowState);
        gFlowState = 6;
    }
    void TearDown() override {
        // The formatter and the query are global hooks, so they are taken out again before another
        // test runs.
        SetBlueprintDisplayNameFormatter(nullptr);
        EventSys::SetGameFlowStateQuery(nullptr);
        FEDialogConfig::SetPending(nullptr);
    }
    RecordingSummary pages;
    BlueprintSummaryPagesService::Scoped installed{pages};
    FEBlueprintSummarySubject subject;
    flowtest::Parent parent;
};

TEST_F(SummaryFlow, PageUpdateShowsTheRowsOfTheSubStatesPage) {
    // The name hash is asked for with the subject's mode 2, so "DRIFT" is stored under the hash
    // the flow is expected to look up.
    DALVehicleCommands::GetModeHashes mode(2);
    mode.Execute();
    Strings strings({{FEBlueprintSummaryStateManager::kModeLabel, "MODE"},
                     {FEBlueprintSummaryStateManager::kNameLabel, "NAME"},
                     {mode.mNameHash, "DRIFT"}});
    FEBlueprintSummaryStateManager flow(&parent, subject);
    // Sub-state 3: the first page; 2: the second; 6: the third.
    for (int sub : {3, 2, 6})
        flow.SetSubState(sub);
    EXPECT_EQ(pages.pages, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pages.stats.back(), std::make_pair(kKey, 2));
    // Each update shows its own two rows, never the earlier ones again.
    EXPECT_EQ(pages.shownRows, (std::vector<std::string>{"MODE=DRIFT|", "NAME=Ann #3|"}));
    EXPECT_EQ(flow.Rows().size(), 2u);

    // Without the screen nothing is built.
    pages.up = false;
    pages.pages.clear();
    flow.SetSubState(2);
    EXPECT_TRUE(pages.pages.empty());
}

TEST_F(SummaryFlow, CarTitleIsSettledOnce) {
    FECarDataSource& cars = GetFECarDataSource();
    const char* name = cars.GetVehicleName(kKey);
    const uint32_t title = FEHashPlaceholders("CARNAME_{0:s}_SHORT", name ? name : "");
    {
        // Outside the front end a missing name string gives the no-title
        // hash, and it is not looked up again once the string exists.
        FEBlueprintSummaryStateManager flow(&parent, subject);
        flow.SetSubState(2);
        EXPECT_EQ(flow.GetTitleHash(), FEBlueprintSummaryStateManager::kNoTitle);
        Strings strings({{title, "CAR"}});
        flow.SetSubState(3);
        EXPECT_EQ(flow.GetTitleHash(), FEBlueprintSummaryStateManager::kNoTitle);
    }
    {
        Strings strings({{title, "CAR"}});
        FEBlueprintSummaryStateManager flow(&parent, subject);
        flow.SetSubState(2);
        EXPECT_EQ(flow.GetTitleHash(), title);
    }
}

TEST_F(SummaryFlow, SharedStatisticsRequestAndNotices) {
    Strings strings({{FEBlueprintSummaryStateManager::kNoSharedStats, "NONE"},
                     {FEBlueprintSummaryStateManager::kFetchingStats, "WAIT"},
                     {FEBlueprintSummaryStateManager::kStatsFailed, "FAILED"}});
    {
        // The player's own blueprint has no shared statistics.
        FEBlueprintSummaryStateManager flow(&parent, subject);
        // sharedKey has not been filled in yet, so asking for sub-state 4 ends in 5 with a
        // one-button notice and starts no request.
        const Shown s = ShowOf(flow, 4);
        EXPECT_EQ(flow.GetSubState(), 5);
        EXPECT_EQ(s.message, "NONE");
        EXPECT_EQ(s.buttons, 1);
        EXPECT_EQ(flow.GetStatsCommand(), nullptr);
    }
    std::strcpy(subject.sharedKey, "0123456789ABCDEF0011");
    FEBlueprintSummaryStateManager flow(&parent, subject);
    FEDialogConfig::SetPending(nullptr);
    flow.SetSubState(4);
    ASSERT_NE(flow.GetStatsCommand(), nullptr);
    // Without a service the request fails; the flow shows it on its next
    // frame, not from inside the request.
    EXPECT_EQ(flow.GetSubState(), 7);
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(Narrow(FEDialogConfig::Pending()->body), "WAIT");
    EXPECT_EQ(FEDialogConfig::Pending()->buttonCount, 1);
    flow.Update();
    // The command is still held while the failure shows in sub-state 8, so its state can be read
    // here.
    EXPECT_EQ(flow.GetStatsCommand()->GetState(), DALOnlineStats::kStateFailed);
    EXPECT_EQ(flow.GetSubState(), 8);
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(Narrow(FEDialogConfig::Pending()->body), "FAILED");
    // The statistics page updates and lets the command go.
    flow.SetSubState(6);
    EXPECT_EQ(flow.GetStatsCommand(), nullptr);
    EXPECT_EQ(pages.pages.back(), 2);
}

class Login final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return loggedIn; }
    bool loggedIn = false;
};

// The login flow stands in as a child that only starts.
FEStateManager* MakeLoginChild(const FEFlowRequest& r) {
    return new flowtest::Child(r.parent);
}

TEST_F(SummaryFlow, PageSwitchingAndTheOnlineLogin) {
    Login login;
    OnlineRankingRequestsService::Scoped loginInstalled{login};
    // The flow table gives out this child under the login flow's name while the row is in scope,
    // so opening the login starts nothing real.
    FEFlows::ScopedRow loginFlow(FEBlueprintSummaryStateManager::kLoginFlow, &MakeLoginChild);
    std::strcpy(subject.sharedKey, "0123456789ABCDEF0011");
    const struct {
        bool records, share, loggedIn;
        int from, to;
    } cases[] = {
        // Without online records only the performance and records pages.
        {false, false, false, 2, 3},
        {false, false, false, 3, 2},
        // Logged in, the online page fetches the records (7).
        {true, false, true, 3, 7},
        {true, false, false, 3, 0}, // the login child
        {true, false, true, 6, 2},
        // From the online share: straight to the online page, or nothing
        // without records.
        {true, true, true, 2, 7},
        {false, true, true, 2, 2},
    };
    for (const auto& c : cases) {
        // Subject and login are set before the flow is built, and each row gets a new flow, so no
        // row depends on the one before. In the third row, records with a login take the press
        // from sub-state 3 to 7; the fourth differs just in the login and ends in 0.
        subject.hasOnlineRecords = c.records;
        subject.fromOnlineShare = c.share;
        login.loggedIn = c.loggedIn;
        FEBlueprintSummaryStateManager flow(&parent, subject);
        flow.SetSubState(c.from);
        flow.OnButtonPressed4();
        EXPECT_EQ(flow.GetSubState(), c.to) << c.records << c.share << c.loggedIn << " from " << c.from;
    }

    // The login child's return: the online page when logged in, else back.
    for (bool loggedIn : {true, false}) {
        // The subject still has the flags of the table's last row here: no online records, from
        // the online share. Reordering the table changes what this loop runs with.
        FEBlueprintSummaryStateManager flow(&parent, subject);
        flow.SetSubState(0);
        login.loggedIn = loggedIn;
        // Both rounds pass result 0, so the different sub-states come from the login flag alone.
        flow.OnChildFinished(0);
        EXPECT_EQ(flow.GetSubState(), loggedIn ? 7 : 2);
    }
}

TEST_F(SummaryFlow, BackLeavesTheNoticesAndCancelsTheFetch) {
    std::strcpy(subject.sharedKey, "0123456789ABCDEF0011");
    // 5 is the notice for a blueprint without shared statistics, 8 the one for a failed request.
    for (int sub : {5, 8}) {
        FEBlueprintSummaryStateManager flow(&parent, subject);
        flow.SetSubState(sub);
        flow.OnBack();
        flow.ProcessTransitions();
        EXPECT_EQ(flow.GetSubState(), 2) << sub;
    }
    FEBlueprintSummaryStateManager flow(&parent, subject);
    flow.SetSubState(4);
    ASSERT_EQ(flow.GetSubState(), 7);
    ASSERT_NE(flow.GetStatsCommand(), nullptr);
    // Pressing the waiting dialog's button while the flow is in 7 must release the command and
    // return to 2.
    flow.OnButtonSelected(0);
    flow.ProcessTransitions();
    EXPECT_EQ(flow.GetStatsCommand(), nullptr);
    EXPECT_EQ(flow.GetSubState(), 2);
    // The failed request's late report no longer moves the flow.
    flow.Update();
    // With the command still held, this Update would have led to 8, as in the shared statistics
    // test.
    EXPECT_EQ(flow.GetSubState(), 2);
}

TEST_F(SummaryFlow, StatisticsEndReachesTheLiveFlow) {
    std::strcpy(subject.sharedKey, "0123456789ABCDEF0011");
    EXPECT_EQ(FEBlueprintSummaryStateManager::Live(), nullptr);
    FEBlueprintSummaryStatsReady(DALOnlineStats::kStateFailed); // no flow: nothing
    {
        FEBlueprintSummaryStateManager flow(&parent, subject);
        EXPECT_EQ(FEBlueprintSummaryStateManager::Live(), &flow);
        for (auto [state, shown] : {std::pair{DALOnlineStats::kStateFailed, 8}, std::pair{0, 6}}) {
            // Sub-state 4 starts a request that fails by itself without a service. The report made
            // after it has to decide the outcome: 0 must lead to 6 although the request failed.
            flow.SetSubState(4);
            ASSERT_EQ(flow.GetSubState(), 7);
            FEBlueprintSummaryStatsReady(state);
            flow.Update();
            EXPECT_EQ(flow.GetSubState(), shown) << state;
        }
    }
    // The block has ended, so the flow's destructor must have withdrawn it from Live.
    EXPECT_EQ(FEBlueprintSummaryStateManager::Live(), nullptr);
}

TEST_F(TuningFlow, FlowTableMakesBothGarageFlows) {
    InstallGarageFlowRows();
    FEFlowRequest request;
    request.parent = &parent;
    request.entryValue = 9;
    request.variant = 2;
    FEStateManager* tuning = FEFlows::Create(FECustomizeTuningStateManager::kFlowName, request);
    EXPECT_NE(dynamic_cast<FECustomizeTuningStateManager*>(tuning), nullptr);
    // Create hands the flow over to the caller, which has to delete it.
    delete tuning;
    // The garage's tuning flow, whose entry means something else, keeps its
    // own row whichever of the two is installed last.
    {
        FEFlows::ScopedRow none(kGarageTuningFlowName, nullptr);
        InstallGarageFlowRows();
        // The null row put there by hand has to survive the installation, so Find still gives
        // null.
        EXPECT_EQ(FEFlows::Find(kGarageTuningFlowName), nullptr);
    }
    // Without the garage's summary screen there is no summary flow.
    EXPECT_EQ(FEFlows::Create(FEBlueprintSummaryStateManager::kFlowName, request), nullptr);
    RecordingSummary pages;
    // With the page service in place, the request that gave null above now makes a summary flow.
    BlueprintSummaryPagesService::Scoped installedPages{pages};
    FEStateManager* summary = FEFlows::Create(FEBlueprintSummaryStateManager::kFlowName, request);
    EXPECT_NE(dynamic_cast<FEBlueprintSummaryStateManager*>(summary), nullptr);
    delete summary;
}

} // namespace
