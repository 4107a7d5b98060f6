/*
 * Runs the summary of one blueprint as a set of numbered sub-states, where a button turns the
 * pages and each page is rebuilt from the subject when its sub-state is entered. The online page
 * needs a login and a shared key: sub-state 4 starts a request, 7 waits for it, and the answer
 * leads to 6 or 8. That answer is only stored when it arrives, and Update acts on it in a later
 * frame. The last part registers the creators that let other screens open this flow and the tuning
 * flow by name.
 */
#include "frontend/screens/common/FEBlueprintSummary.h"

#include "core/Hash.h"
#include "core/String.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FECustomizeTuning.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "game/events/Events.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <cstring>

namespace {

constexpr int kInFrontEnd = 3;
// The player's name (the profile's).
constexpr int kPlayerNameItem = 6050;
constexpr int kSoundPage = 1;
constexpr int kSoundRefused = 18;

// The flow constructed last, through which a stats report that carries no context finds its
// target.
FEBlueprintSummaryStateManager* gLiveSummaryFlow = nullptr;

bool LoggedIn() {
    return OnlineRankingRequestsService::Get().IsLoggedIn();
}

} // namespace

// Works on its own copy of the subject. A title hash of 0 is allowed and is settled later, when
// the first page is built.
FEBlueprintSummaryStateManager::FEBlueprintSummaryStateManager(FEStateManager* parent,
                                                               const FEBlueprintSummarySubject& subject)
    : FEStateManager(parent), mSubject(subject), mTitleHash(subject.titleHash) {
    // The key is later tested and handed on as a C string, so the last byte is forced to zero in
    // case the key filled the whole array.
    mSubject.sharedKey[sizeof(mSubject.sharedKey) - 1] = 0;
    gLiveSummaryFlow = this;
}

// The stats command holds this flow as its context, so it is cancelled before the flow goes. The
// live pointer is cleared only if it still means this flow, as a newer one may have replaced it.
FEBlueprintSummaryStateManager::~FEBlueprintSummaryStateManager() {
    if (mStats) mStats->Cancel();
    if (gLiveSummaryFlow == this) gLiveSummaryFlow = nullptr;
}

FEBlueprintSummaryStateManager* FEBlueprintSummaryStateManager::Live() {
    return gLiveSummaryFlow;
}

// Keeps the sub-state to go to, 8 for a failure and 6 for any other state, and leaves the switch
// to Update.
void FEBlueprintSummaryStateManager::OnStatsReady(int32_t state) {
    mStatsAnswer = state == DALOnlineStats::kStateFailed ? 8 : 6;
}

void FEBlueprintSummaryStatsReady(int32_t state) {
    if (FEBlueprintSummaryStateManager* flow = FEBlueprintSummaryStateManager::Live())
        flow->OnStatsReady(state);
}

void FEBlueprintSummaryStateManager::Start() {
    SwitchToPackage(kPackage, 1);
}

// Sub-state 1 marks the first activation. In any other one the call is ignored, so that the
// current page is not reset.
void FEBlueprintSummaryStateManager::OnActivate() {
    if (GetSubState() != 1) return;
    BlueprintSummaryPagesService::Get().ShowSliderStats(mSubject.blueprint, mSubject.carKey, mSubject.mode);
    SetSubState(2);
    // A shared blueprint without online records has no second page. Its group is hidden here, and
    // OnButtonPressed4 refuses the button for the same case.
    if (mSubject.fromOnlineShare && !mSubject.hasOnlineRecords)
        if (FEObject* group = FEngFindObject(kPackage, kOnlineRecordsGroup))
            FEngSetScript(group, FEHashUpper("HIDE"), true);
}

// Without a login, the login flow is pushed with 0, the sub-state OnChildFinished looks for when
// that flow ends.
void FEBlueprintSummaryStateManager::OpenOnlinePage() {
    if (LoggedIn()) {
        SetSubState(4);
        return;
    }
    FEFlowRequest request;
    request.parent = this;
    if (FEStateManager* login = FEFlows::Create(kLoginFlow, request)) {
        PushChild(login, 0);
        return;
    }
    // No login flow to run: as a login that did not succeed.
    SetSubState(2);
}

// The pages turn in a ring that depends on the subject. A blueprint that is not from the online
// share goes 2, 3, online and back to 2, or just 2, 3, 2 when it has no online records. One from
// the share skips 3 and goes from 2 straight to the online page, or is refused if it has no
// records.
void FEBlueprintSummaryStateManager::OnButtonPressed4() {
    const int sub = GetSubState();
    if (sub == 3) {
        FEPlayEventSound(kSoundPage);
        if (mSubject.hasOnlineRecords)
            OpenOnlinePage();
        else
            SetSubState(2);
        return;
    }
    if (sub == 4 || sub == 6) {
        SetSubState(2);
        FEPlayScreenSound(kPageSound);
        return;
    }
    if (mSubject.fromOnlineShare && !mSubject.hasOnlineRecords) {
        FEPlayEventSound(kSoundRefused);
        return;
    }
    FEPlayEventSound(kSoundPage);
    if (mSubject.fromOnlineShare)
        OpenOnlinePage();
    else
        SetSubState(3);
}

// The child's result is ignored and the login state is asked again, so the online page opens only
// if the player really is logged in. Otherwise the flow lands on page 2.
void FEBlueprintSummaryStateManager::OnChildFinished(int) {
    if (GetSubState() == 0) SetSubState(LoggedIn() ? 4 : 2);
}

void FEBlueprintSummaryStateManager::OnBack() {
    switch (GetSubState()) {
    case 7:
        // Backing out of the wait drops the request and then continues like the two message
        // sub-states, back to page 2.
        if (mStats) {
            mStats->Cancel();
            mStats.reset();
        }
        // An answer may have been stored but not yet taken by Update. Left in place, it could be
        // applied to the next request.
        mStatsAnswer = 0;
        [[fallthrough]];
    case 5:
    case 8:
        GoBackToState(2);
        break;
    default:
        ReturnToParent(false);
        FEPlayScreenSound(kBackSound);
        break;
    }
}

// A null value gives a row with empty text, and longer values are cut to the row's buffer.
void FEBlueprintSummaryStateManager::AddRow(uint32_t label, const char* value) {
    auto row = std::make_unique<FEBlueprintSummaryRow>();
    CopyLocalizedString(row->label, static_cast<int>(sizeof(row->label)) - 1, label);
    StrCpyTruncate(row->value, value ? value : "", static_cast<int>(sizeof(row->value)));
    mRows.push_back(std::move(row));
}

// Looks the title up once, as a hash other than 0 is kept. In the front end it is built from the
// car's model name and used as it is. Elsewhere it is built from the vehicle name and replaced by
// kNoTitle when the language has no such text.
void FEBlueprintSummaryStateManager::SettleTitle() {
    if (mTitleHash != 0) return;
    FECarDataSource& cars = GetFECarDataSource();
    if (EventSys::GetGameFlowState() == kInFrontEnd) {
        const char* model = cars.GetModelName(mSubject.carKey);
        mTitleHash = FEHashPlaceholders("CARNAME_{0:s}_SHORT", model ? model : "");
    } else {
        const char* name = cars.GetVehicleName(mSubject.carKey);
        const uint32_t hash = FEHashPlaceholders("CARNAME_{0:s}_SHORT", name ? name : "");
        mTitleHash = IsLanguageStringPresent(hash) ? hash : kNoTitle;
    }
}

void FEBlueprintSummaryStateManager::UpdatePage() {
    BlueprintSummaryPages& pages = BlueprintSummaryPagesService::Get();
    const char* package = pages.ScreenPackage();
    // Without a screen package there is nothing to fill, and the rows built earlier stay as they
    // are.
    if (package == nullptr) return;
    DALVehicleCommands::GetModeHashes modes(mSubject.mode);
    modes.Execute();
    pages.ShowSliderStats(mSubject.blueprint, mSubject.carKey, mSubject.mode);

    // The list holds this page's rows only.
    mRows.clear();
    AddRow(kModeLabel, GetLocalizedString(modes.mNameHash));
    char name[100] = {};
    // The array is one byte longer than the stored name and starts zeroed, so a name that fills
    // all kNameSize bytes is still terminated after the copy.
    char creator[FEBlueprint::kNameSize + 1] = {};
    std::memcpy(creator, mSubject.blueprint.mName, FEBlueprint::kNameSize);
    // A blueprint the player never named goes by the player's name.
    if (creator[0] == '\0' &&
        !ScreenDataAccess().GetString(kPlayerNameItem, creator, int(sizeof(creator)), -1, -1, -1))
        creator[0] = '\0';
    FormatBlueprintDisplayName(mSubject.blueprint.mBlueprintType, mSubject.blueprint.mShareNumber, creator,
                               name, static_cast<int>(sizeof(name)));
    AddRow(kNameLabel, name);

    SettleTitle();
    FEngSetLanguageHash(FEngFindObject(package, FEHashUpper("CAR_TITLE_DATA")), mTitleHash);
    const int sub = GetSubState();
    // Sub-state 3 builds page 0, 4 and 6 build page 2, and the rest, such as 2, build page 1.
    // BuildPage gets the row list that already holds the mode and name rows, and the stats pointer
    // may be null.
    pages.BuildPage(sub == 3 ? 0 : (sub == 4 || sub == 6) ? 2 : 1, mSubject, mStats.get(), mRows);
    pages.ShowRows(mRows);
}

void FEBlueprintSummaryStateManager::OnStatsDone(void* context, DALOnlineStats::StatsCommand* command) {
    // The report comes from inside the request: the flow acts on it on its
    // next frame, when the command may go.
    auto* self = static_cast<FEBlueprintSummaryStateManager*>(context);
    // A report from a command the flow no longer holds is ignored, so an earlier request cannot
    // answer for the current one.
    if (self == nullptr || command != self->mStats.get()) return;
    self->OnStatsReady(command->GetState());
}

void FEBlueprintSummaryStateManager::Update() {
    if (mStatsAnswer == 0) return;
    // The answer is taken and cleared before the switch, so it is used once. If the player has
    // left the wait in the meantime, it is dropped.
    const int next = mStatsAnswer;
    mStatsAnswer = 0;
    if (GetSubState() == 7) ShowSubState(next);
}

void FEBlueprintSummaryStateManager::OnSubStateChanged() {
    switch (GetSubState()) {
    case 2:
    case 3:
        UpdatePage();
        break;
    case 4:
        // Without a shared key there is nothing to ask for, so the message of sub-state 5 appears
        // and no request is made.
        if (mSubject.sharedKey[0] == 0) {
            ShowSubState(5);
            break;
        }
        mStats = std::make_unique<DALOnlineStats::GetBlueprintStatsCommand>(mSubject.sharedKey, &OnStatsDone,
                                                                            this);
        // The command is stored and the wait is shown before Execute, because the report can come
        // from inside that call. OnStatsDone compares against mStats, and Update accepts an answer
        // only in sub-state 7.
        ShowSubState(7);
        mStats->Execute();
        break;
    case 6:
        // The page reads the figures from mStats, so it must be built before the command is let
        // go.
        UpdatePage();
        if (mStats) {
            mStats->Cancel();
            mStats.reset();
        }
        break;
    default:
        break;
    }
}

// Only the three message sub-states open a dialog, since the pages themselves are filled by
// UpdatePage.
void FEBlueprintSummaryStateManager::ShowState() {
    switch (GetSubState()) {
    case 5:
        FEShowDialogOK(GetLocalizedString(kNoSharedStats));
        break;
    case 7:
        FEShowDialogCancel(GetLocalizedString(kFetchingStats));
        break;
    case 8:
        FEShowDialogCancel(GetLocalizedString(kStatsFailed));
        break;
    default:
        break;
    }
}

namespace {

// Both flows show their pages on the garage's screens: without them the
// garage gets no flow and stays where it is.

// The summary of a player car (entry value, its handle) and one of its
// blueprint slots (second value), opened by the garage's car list and the
// hub's car choice.
FEStateManager* MakeSummary(const FEFlowRequest& request) {
    // A null result tells the caller that there is no flow to push, just as OpenOnlinePage handles
    // a login flow it cannot create.
    if (!BlueprintSummaryPagesService::Installed()) return nullptr;
    FEBlueprintSummarySubject subject;
    BlueprintSummaryPagesService::Get().FillSubject(request.entryValue, request.variant, subject);
    return new FEBlueprintSummaryStateManager(request.parent, subject);
}

// A player car's handle (entry value) and blueprint (second value), or the
// car being raced (handle 0).
FEStateManager* MakeTuning(const FEFlowRequest& request) {
    if (!TuningScreensService::Installed()) return nullptr;
    return new FECustomizeTuningStateManager(request.parent, static_cast<uint32_t>(request.entryValue),
                                             request.variant);
}

} // namespace

// Must run before these two flows are asked for by name, since the creators above are reached only
// through the rows registered here.
void InstallGarageFlowRows() {
    FEFlows::Register(FEBlueprintSummaryStateManager::kFlowName, &MakeSummary);
    FEFlows::Register(FECustomizeTuningStateManager::kFlowName, &MakeTuning);
}
