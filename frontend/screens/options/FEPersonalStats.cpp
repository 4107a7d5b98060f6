/*
 * Shows two pages of label and value rows on a screen package borrowed from the career statistics
 * flow. Start loads the package, activation calls ShowPage, and Fill turns a row table into mRows
 * and hands that to the screen if there is one. Page 1 fills at once from saved data; page 2 may
 * first need a login child and a retrieval, whose callbacks lead back to Fill. The sub-state
 * records the wait: 0 is the page itself, 1 a failed login, 2 a running fetch, 3 a failed fetch
 * and 4 the login child.
 */
#include "frontend/screens/options/FEPersonalStats.h"

#include "core/Hash.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/options/FECareerStats.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatTable.h"
#include "online/service/User.h"

namespace {

FEPersonalStatsStateManager* gCurrent = nullptr;

constexpr int kSoundBack = 2;
constexpr int kSoundPage = 14;

// Value formats of the shared stat formatter.
constexpr int kTime = 0, kInteger = 1, kPercentage = 8;

// Table order is display order, while index selects the value, so the career rows may run 5, 8, 9,
// 6. The format must suit the value: kTime for a duration, kInteger for a count.
struct StatRow {
    int index;
    int format;
    uint32_t label;
};

// Page 1: the saved career statistics by index.
constexpr StatRow kCareerRows[] = {
    {0, kTime, 0x2BD76D76u},     {2, kInteger, 0xD07408C9u},  {3, kInteger, 0x62567249u},
    {4, kInteger, 0xF5284896u},  {5, kInteger, 0x8B51AD49u},  {8, kInteger, 0xD22DCB62u},
    {9, kInteger, 0xB10C0695u},  {6, kInteger, 0xA04DDC7Du},  {7, kInteger, 0xCE90E050u},
    {10, kInteger, 0xDACFF415u}, {11, kInteger, 0xFEE264E8u},
};

// Page 2: the online statistics (main table below 164, derived from 164).
constexpr StatRow kOnlineRows[] = {
    {36, kTime, 0xE095D88Au},        {43, kInteger, 0xA9B8CC12u},     {42, kInteger, 0x599E11C8u},
    {166, kPercentage, 0xA2C5F202u}, {167, kPercentage, 0x4241EF8Cu}, {164, kPercentage, 0xD2420B5Eu},
};

constexpr uint32_t kTitle = 0x5E97A9AEu;
constexpr uint32_t kPageScripts[2] = {0x3FE3893Du, 0x3FE3893Eu};
// Indexed by mPage - 1, so mPage has to stay 1 or 2.
constexpr uint32_t kPageTitles[2] = {0x87B5EABAu, 0xD1966E01u};

std::pair<std::string, std::string> Row(const StatRow& row, float value) {
    char text[64] = {};
    DALFormatStatValue(value, row.format, text, int(sizeof(text)));
    char label[50] = {};
    // The size passed is one less than the buffer's, so the last byte stays zero and the label is
    // terminated even when it fills the space.
    CopyLocalizedString(label, int(sizeof(label)) - 1, row.label);
    return {label, text};
}

bool LoggedIn() {
    return OnlineRankingRequestsService::Get().IsLoggedIn();
}

} // namespace

FEPersonalStatsStateManager::FEPersonalStatsStateManager(FEStateManager* parent) : FEStateManager(parent) {
    gCurrent = this;
}

FEPersonalStatsStateManager::~FEPersonalStatsStateManager() {
    // A manager created later stays current when an earlier one is destroyed after it.
    if (gCurrent == this) gCurrent = nullptr;
}

FEPersonalStatsStateManager* FEPersonalStatsStateManager::GetCurrent() {
    return gCurrent;
}

// Nothing is filled yet; the rows are first built in OnActivate.
void FEPersonalStatsStateManager::Start() {
    mPage = 1;
    SwitchToPackage(FECareerStatsStateManager::kPackage, 0);
}

void FEPersonalStatsStateManager::OnBack() {
    FEPlayEventSound(kSoundBack);
    ReturnToParent(false);
}

void FEPersonalStatsStateManager::OnActivate() {
    // ShowPage can start a login or a fetch, so activations in other sub-states are ignored.
    // Without this, one arriving in sub-state 4 on page 2 could push a second login.
    if (GetSubState() != 0) return;
    if (FEStatsScreen* screen = FEStatsScreen::Get())
        FEngHide(FEngFindObject(screen->MenuScreen::GetPackageName(), FEStatsScreen::kPicture));
    ShowPage(mPage);
}

void FEPersonalStatsStateManager::ShowPage(int page) {
    if (FEStatsScreen* screen = FEStatsScreen::Get()) {
        const char* p = screen->MenuScreen::GetPackageName();
        FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("TITLE_DATA")), kTitle);
        // Both row scripts run whichever page is shown; only the track label depends on the page.
        for (uint32_t script : kPageScripts)
            screen->RunRowScript(script);
    }
    mPage = page;
    if (FEStatsScreen* screen = FEStatsScreen::Get())
        FEngSetLanguageHash(
            FEngFindObject(screen->MenuScreen::GetPackageName(), FECareerStatsStateManager::kTrackLabel),
            kPageTitles[mPage - 1]);
    // Comes last because on page 2 it may change the sub-state or push a child. It also runs
    // without a screen, so mRows still follows the page.
    Fill();
}

void FEPersonalStatsStateManager::StartRetrieval() {
    const Zorv::User user = OnlineRankingRequestsService::Get().CurrentUser();
    Zorv::Owner owner;
    Zorv::Owner::InitFromUser(owner, &user);
    // Replaces any earlier retriever. The callbacks compare pointers with this member, so a report
    // from a replaced one is ignored.
    mRetrieval = std::make_unique<RVarRetriever>(int(sizeof(kOnlineRows) / sizeof(kOnlineRows[0])), this, 1,
                                                 &owner, kRetrievalKind);
    // The tables are split at the first derived index: 36, 43 and 42 are added as plain
    // statistics, 166, 167 and 164 as derived ones. Fill must read them back with the same split.
    for (const StatRow& row : kOnlineRows)
        if (row.index < OnlineStats::kFirstDerived)
            mRetrieval->AddStat(row.index, "");
        else
            mRetrieval->AddDerivedStat(row.index, "");
    // Set before the request starts, so that a callback made from inside Retrieve would not have
    // its own sub-state overwritten by this one.
    ShowSubState(2);
    mRetrieval->Retrieve();
}

// Page 2 tries three sources in order: an existing retriever, a new fetch if logged in, then the
// login flow. In the last two cases mRows stays empty when this returns.
void FEPersonalStatsStateManager::Fill() {
    mRows.clear();
    FEStatsScreen* screen = FEStatsScreen::Get();
    if (mPage == 1) {
        const FEStats* stats = GetFEStats();
        // Without saved statistics each row is still made, with the value 0.
        for (const StatRow& row : kCareerRows)
            mRows.push_back(Row(row, stats ? stats->GetStat(row.index) : 0.0f));
        if (screen != nullptr) {
            screen->SetRows(mRows);
            screen->ShowRowCount(10);
            screen->ArrayScroller::Refresh();
        }
        return;
    }
    // A retriever made earlier is read again, so paging from 2 to 1 and back starts no second
    // fetch.
    if (mRetrieval) {
        for (const StatRow& row : kOnlineRows)
            mRows.push_back(Row(row, row.index < OnlineStats::kFirstDerived
                                         ? mRetrieval->GetStatValue(0, row.index, "")
                                         : mRetrieval->GetDerivedStatValue(0, row.index, "")));
        if (screen != nullptr) {
            screen->SetRows(mRows);
            screen->ArrayScroller::Refresh();
            screen->MoveVertical(1);
            screen->ShowRowCount(6);
        }
        return;
    }
    if (LoggedIn()) {
        StartRetrieval();
        return;
    }
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = 1;
    if (FEStateManager* login = FEFlows::Create(kLoginFlow, request)) {
        // Sub-state 4 is what OnChildFinished checks to know that the login has ended.
        PushChild(login, 4);
        return;
    }
    // No login flow to run: as a login that did not succeed.
    ShowSubState(1);
}

// Pages 1, 2, 1 and so on, and only while no dialog or login is up. The label is set after Fill
// and does not depend on its outcome, so it already names page 2 while a login or fetch is
// pending.
void FEPersonalStatsStateManager::OnButtonPressed4() {
    if (GetSubState() != 0) return;
    const int before = mPage;
    mPage = mPage == 2 ? 1 : mPage + 1;
    Fill();
    if (FEStatsScreen* screen = FEStatsScreen::Get())
        FEngSetLanguageHash(
            FEngFindObject(screen->MenuScreen::GetPackageName(), FECareerStatsStateManager::kTrackLabel),
            kPageTitles[mPage - 1]);
    if (mPage != before) FEPlayEventSound(kSoundPage);
}

void FEPersonalStatsStateManager::OnStatsRetrieved(RVarRetriever* retriever) {
    if (retriever == nullptr || retriever != mRetrieval.get()) return;
    // The sub-state returns to 0 before the rows are drawn. Fill then goes by mPage, and on page 2
    // it finds the retriever and reads its values.
    GoBackToState(0);
    Fill();
}

void FEPersonalStatsStateManager::OnStatsFailed(RVarRetriever* retriever) {
    if (retriever == nullptr || retriever != mRetrieval.get()) return;
    ShowSubState(3);
}

// The child's result is not used; the login state is asked of the service, so a cancelled login
// and a refused one both end in sub-state 1.
void FEPersonalStatsStateManager::OnChildFinished(int) {
    if (GetSubState() != 4) return;
    if (LoggedIn())
        StartRetrieval();
    else
        ShowSubState(1);
}

// Any button of the three dialogs leads to page 1. Showing page 2 again after a failed login would
// make Fill push the login flow straight away.
void FEPersonalStatsStateManager::OnButtonSelected(uint32_t) {
    const int sub = GetSubState();
    if (sub < 1 || sub > 3) return;
    GoBackToState(0);
    ShowPage(1);
}

// Sub-states 0 and 4 have no dialog: the first is the page, the second belongs to the login child.
void FEPersonalStatsStateManager::ShowState() {
    switch (GetSubState()) {
    case 1:
        FEShowDialogOK(GetLocalizedString(kLoginFailed));
        break;
    case 2:
        FEShowDialogCancel(GetLocalizedString(kFetching));
        break;
    case 3:
        FEShowDialogCancel(GetLocalizedString(kFetchFailed));
        break;
    default:
        break;
    }
}

namespace {

// Only the parent is taken from the request; its entry value has no effect, and Start opens page
// 1.
FEStateManager* MakePersonalStats(const FEFlowRequest& request) {
    return new FEPersonalStatsStateManager(request.parent);
}

} // namespace

void RegisterPersonalStats() {
    FEFlows::Register(FEPersonalStatsStateManager::kFlowName, &MakePersonalStats);
}
