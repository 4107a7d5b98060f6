// The personal statistics: the career page's rows, the online page behind a
// login, the one fetch per visit, its failure, the page step and the
// notices.
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/options/FECareerStats.h"
#include "frontend/screens/options/FEPersonalStats.h"
#include "frontend/screens/options/tests/StatsTexts.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/StatsSample.h"

#include "core/Hash.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using screentest::ScriptOf;
using statstest::LanguageOf;
using statstest::Object;

// Notes what was asked for and returns without answering, so a test can look at the flow while its
// request is still open and then deliver the answer itself through the retriever.
class Ranking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return loggedIn; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        // The id 77 ties the double together: the flow should pass it on as the owner, and
        // Answer() labels its entries with it. Logged out, the id is 0.
        u.id = loggedIn ? 77 : 0;
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner* owners, int, const char* const* k,
                               int count, int period, uint32_t, int*) override {
        ++requests;
        // The keys are copied into strings because Answer() reads them after this call has
        // returned, when the caller's array may be gone.
        keys.assign(k, k + count);
        owner = owners[0].id;
        lastPeriod = period;
        return 5;
    }
    bool loggedIn = false;
    int requests = 0;
    std::vector<std::string> keys;
    uint64_t owner = 0;
    int lastPeriod = 0;
};

// Expected texts come from the data layer's own formatter, so a comparison checks that a row uses
// the right value and format number, not the exact wording.
std::string Text(float value, int format) {
    char text[64] = {};
    DALFormatStatValue(value, format, text, sizeof(text));
    return text;
}

// The login flow stands in as a child that only starts.
FEStateManager* MakeLogin(const FEFlowRequest& r) {
    return new flowtest::Child(r.parent);
}

class PersonalStats : public ::testing::Test {
protected:
    // The order matters: the package image must be in the records before PushPackage asks for it,
    // the screen is built from the package the engine then finds, and the flow joins the parent
    // last, when its screen exists.
    void SetUp() override {
        EventSys::InitQueues();
        DestroyFECareer();
        CreateFECareer();
        const char* p = FECareerStatsStateManager::kPackage;
        records.images[p] = SampleData::EventRecordsPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen = std::make_unique<FEStatsScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
        flow = new FEPersonalStatsStateManager(&parent);
        parent.PushChild(flow, 0);
    }
    // The screen goes before the engine because it was built on one of the engine's packages. The
    // service doubles are still installed here, since the fixture's members are destroyed only
    // after TearDown.
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        screen.reset();
        cFEng::DestroyFEng();
        DestroyFECareer();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    // The online page's answer: the value for each key asked for.
    void Answer(const std::vector<float>& values) {
        // The shorter list sets the number of entries, so passing fewer values than keys leaves
        // the last keys unanswered. The entries point into the strings of ranking.keys, which must
        // stay unchanged until OnAnswer returns.
        std::vector<RVarAnswerEntry> entries;
        for (size_t i = 0; i < ranking.keys.size() && i < values.size(); ++i)
            entries.push_back({77, ranking.keys[i].c_str(), values[i], ""});
        const_cast<RVarRetriever*>(flow->GetRetrieval())->OnAnswer(0, entries.data(), int(entries.size()));
    }
    // Gives -1 when no dialog is pending, which keeps that case apart from a dialog without
    // buttons.
    int Buttons() const { return FEDialogConfig::Pending() ? FEDialogConfig::Pending()->buttonCount : -1; }
    // Tests call this after a dialog button or an answer and before reading the page, so that
    // queued changes of step are carried out, the flow's before its parent's.
    void Settle() {
        flow->ProcessTransitions();
        parent.ProcessTransitions();
    }

    // Each double is declared before the Scoped object that installs it. Members are destroyed in
    // reverse, so a service is uninstalled before its double goes, and the parent goes before
    // both.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    statstest::FormattedTexts texts;
    DALTextsService::Scoped textsInstalled{texts};
    Ranking ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled{ranking};
    std::unique_ptr<FEStatsScreen> screen;
    flowtest::Parent parent;
    FEPersonalStatsStateManager* flow = nullptr;
};

TEST_F(PersonalStats, CareerPageRowsInTheirOrder) {
    FEStats* stats = GetFEStats();
    ASSERT_NE(stats, nullptr);
    // Each statistic holds 100 plus its index, so a row's text tells which statistic it came from.
    // Statistic 0 then gets a fraction, as its row is checked through the formatter.
    for (int i = 0; i < 15; ++i)
        stats->SetStat(i, float(100 + i));
    stats->SetStat(0, 754.5f);
    EXPECT_EQ(FEPersonalStatsStateManager::GetCurrent(), flow);
    flow->OnActivate();
    EXPECT_EQ(flow->GetPage(), 1);
    ASSERT_EQ(flow->Rows().size(), 11u);
    EXPECT_EQ(flow->Rows()[0].second, Text(754.5f, 0));
    // Row r + 1 must show statistic order[r]: row 1 reads "102" and row 7 reads "106", after 8 and
    // 9. Statistics 1 and 12 to 14 are filled too but belong to no row, so a wrong index shows up
    // as 101 or 112 to 114.
    const int order[] = {2, 3, 4, 5, 8, 9, 6, 7, 10, 11};
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(flow->Rows()[size_t(r + 1)].second, std::to_string(100 + order[r])) << r;
    EXPECT_FALSE(screentest::Shown(Object(FEStatsScreen::kPicture)));
    // Eleven rows go with SET_10 here, while the six rows of the online page go with SET_6, so the
    // script's number is not simply the size of Rows().
    EXPECT_EQ(ScriptOf(Object(FEStatsScreen::kRowCountObject)), "SET_10");
    EXPECT_EQ(ScriptOf(Object(FEHashUpper("ScrollBar"))), "HIDE");
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kTrackLabel), 0x87B5EABAu);
    EXPECT_EQ(LanguageOf(FEHashUpper("TITLE_DATA")), 0x5E97A9AEu);
}

// Takes the login step through three endings: no flow registered, a child that ends with 0, and a
// child that ends with 1 once the user is logged in. Sub-state 4 is the running login, 1 its
// failure notice, 2 the fetch and 0 the page itself.
TEST_F(PersonalStats, OnlinePageWithoutALoginRunsTheLoginFlow) {
    flow->OnActivate();
    // No login flow in the table: the notice of a login that failed.
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetSubState(), 1);
    EXPECT_EQ(Buttons(), 1);
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    Settle();
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_EQ(flow->GetPage(), 1);

    // The row lasts only for this scope, so the case without a login flow has to come before it.
    FEFlows::ScopedRow login(FEPersonalStatsStateManager::kLoginFlow, &MakeLogin);
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetSubState(), 4);
    // Cancelled: still not logged in.
    flow->ChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), 1);
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    Settle();
    EXPECT_EQ(flow->GetPage(), 1);
    // Logged in by the flow: the fetch starts.
    flow->OnButtonPressed4();
    // The login must be visible before the child's result arrives, because the fetch that follows
    // needs the user's id.
    ranking.loggedIn = true;
    flow->ChildFinished(1);
    EXPECT_EQ(flow->GetSubState(), 2);
    EXPECT_EQ(ranking.requests, 1);
}

TEST_F(PersonalStats, OnlinePageIsFetchedOncePerVisit) {
    ranking.loggedIn = true;
    flow->OnActivate();
    // Clears any dialog left from activation, so the button count below can only come from the
    // fetch's notice.
    FEDialogConfig::SetPending(nullptr);
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetSubState(), 2);
    EXPECT_EQ(Buttons(), 1);
    ASSERT_NE(flow->GetRetrieval(), nullptr);
    EXPECT_EQ(ranking.requests, 1);
    EXPECT_EQ(ranking.owner, 77u);
    EXPECT_EQ(ranking.lastPeriod, FEPersonalStatsStateManager::kRetrievalKind);
    ASSERT_EQ(ranking.keys.size(), 6u);

    // Another retrieval's notices are not this page's.
    RVarRetriever other(1, nullptr, 1, nullptr);
    // The flow must compare the retriever with its own: a failure reported for a different one
    // leaves it waiting in sub-state 2.
    flow->OnStatsFailed(&other);
    EXPECT_EQ(flow->GetSubState(), 2);

    // Values follow the order of the requested keys, and the rows keep that order: the second
    // value, 12, is row 1 and the fourth, 41, is row 3.
    Answer({3600.0f, 12.0f, 5.0f, 41.0f, 3.0f, 2.0f});
    Settle();
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_EQ(flow->GetPage(), 2);
    ASSERT_EQ(flow->Rows().size(), 6u);
    EXPECT_EQ(flow->Rows()[0].second, Text(3600.0f, 0));
    EXPECT_EQ(flow->Rows()[1].second, "12");
    EXPECT_EQ(flow->Rows()[3].second, Text(41.0f, 8));
    EXPECT_EQ(ScriptOf(Object(FEStatsScreen::kRowCountObject)), "SET_6");
    EXPECT_EQ(screen->GetSelectedIndex(), 1);
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kTrackLabel), 0xD1966E01u);

    // Button 4 on page 2 wraps to page 1; back on page 2 no new request.
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetPage(), 1);
    EXPECT_EQ(flow->Rows().size(), 11u);
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetPage(), 2);
    EXPECT_EQ(ranking.requests, 1);
}

TEST_F(PersonalStats, FailedFetchLeadsBackAndKeepsTheRetrieval) {
    ranking.loggedIn = true;
    flow->OnActivate();
    flow->OnButtonPressed4();
    // A negative result without entries plays the failed request, which moves the flow from the
    // fetch to its failure notice, sub-state 3.
    const_cast<RVarRetriever*>(flow->GetRetrieval())->OnAnswer(-3, nullptr, 0);
    EXPECT_EQ(flow->GetSubState(), 3);
    EXPECT_EQ(Buttons(), 1);
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    Settle();
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_EQ(flow->GetPage(), 1);
    // The next visit shows each statistic's default without a new request.
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetPage(), 2);
    EXPECT_EQ(ranking.requests, 1);
    ASSERT_EQ(flow->Rows().size(), 6u);
    EXPECT_EQ(flow->Rows()[1].second, Text(OnlineStats::StatDefault(43), 1));
    EXPECT_EQ(flow->Rows()[5].second, Text(0.0f, 8));
}

TEST_F(PersonalStats, FlowTableRow) {
    RegisterPersonalStats();
    FEStateManager* made = FEFlows::Create(FEPersonalStatsStateManager::kFlowName, {&parent, 0});
    EXPECT_NE(dynamic_cast<FEPersonalStatsStateManager*>(made), nullptr);
    // The created flow was never pushed to the parent, so the test deletes it. If the row were
    // missing, the cast would give null, the check would fail and the delete would do nothing.
    delete made;
}

} // namespace
