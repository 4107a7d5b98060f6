/*
 * Gets a shadow car ready for practising a hub event, through the memory card flow or by a
 * download found in the online rankings. Start picks the path: the card path hands over to a child
 * flow, while the online path asks the ranker for rows, takes a shadow id from one in OnRanked and
 * fetches it in StartDownload. mSubState selects the dialog and also decides which callbacks still
 * count, so late answers are ignored. The flow ends through ExitWithResult, and OnExit clears the
 * shadows unless the result is ready.
 */
#include "frontend/screens/career/FEHubShadow.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include <cstdint>

namespace {

constexpr DALDataId kDalCurrentHub = 14001, kDalCustomHub = 14021, kDalRaceDayId = 14034,
                    kDalOnlineId = 12005;
constexpr int kStatEvent = 74, kStatCustomEvent = 76;
// Modes handed to the memory card flow: the first when the practice item is the own shadow, the
// second when the flow was entered by the own shadow button.
constexpr int kCardLoadMode = 11, kCardOwnMode = 5;
// Room for the 16 ranking rows asked for: seven each side and two more.
constexpr int kRankerSide = 7;
constexpr int kRankRows = 16;

ShadowCarRecords* Records() {
    return ShadowCarRecords::Get();
}

} // namespace

// The ranker gets this object as its listener and is owned by it.
FEHubShadowStateManager::FEHubShadowStateManager(FEStateManager* parent, int entryValue, int practiceItem,
                                                 int event)
    : FEStateManager(parent, entryValue), mItem(practiceItem), mEvent(event),
      mRanker(std::make_unique<RVarRanker>(static_cast<IRVarRankListener*>(this), kRankerSide)) {}

FEHubShadowStateManager::~FEHubShadowStateManager() {
    // A download still out would call back into this flow: its shadows go.
    if (mDownloadOut)
        if (ShadowCarRecords* records = Records()) records->ClearShadows();
}

bool FEHubShadowStateManager::LoggedIn() const {
    return FEShellServicesService::Get().IsOnlineLoggedIn();
}

// The ghost source is recorded before any path is taken. The entry value is tested before the
// practice item, so the own shadow button goes to the card whatever the item is. Neither card path
// needs a login, and a card flow that cannot be created ends this one without a result.
void FEHubShadowStateManager::Start() {
    if (ShadowCarRecords* records = Records()) records->SetGhostSourceChoice(mItem);
    if (mEntryValue == kEntryOwnShadowButton) {
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kCardOwnMode}))
            PushChild(card, kCardOwn);
        else
            ExitWithResult(kResultNone, true);
        return;
    }
    if (mItem == kOwnShadow) {
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kCardLoadMode}))
            PushChild(card, kCardLoad);
        else
            ExitWithResult(kResultNone, true);
        return;
    }
    if (!LoggedIn()) {
        ShowSubState(kNotLoggedIn);
        return;
    }
    ShowSubState(kRanking);
    RequestRanking();
}

void FEHubShadowStateManager::RequestRanking() {
    mShadowCount = 0;
    mCustomHub = FEScreenInt(kDalCustomHub);
    mHubKey = uint32_t(FEScreenInt(kDalCurrentHub));
    // Drops a request still running, so that its answer is not taken for the new one's.
    mRanker->Cancel();
    const int kind = RVarRanker::kKindAroundOwner;
    const int32_t owner = DALOnlineStats::kUserOwnerType;
    const uint32_t event = uint32_t(mEvent);
    if (mCustomHub != 0) {
        // Emptied first and terminated after the read, so the %s below gets a bounded string even
        // if the read writes nothing or fills the buffer.
        mRaceDayId[0] = '\0';
        ScreenDataAccess().GetString(kDalRaceDayId, mRaceDayId, kRaceDayIdSize, -1, -1, -1);
        mRaceDayId[kRaceDayIdSize - 1] = '\0';
        mRanker->Request(kRankRows, kind, owner, 0, kStatCustomEvent, "%s_%X", mRaceDayId, event);
    } else {
        // The key is hub and event in upper-case hex: hub 0x1A2B with event 10 asks for "1A2B_A".
        // Custom hubs use the race day id as text in place of the hub key.
        mRanker->Request(kRankRows, kind, owner, 0, kStatEvent, "%X_%X", mHubKey, event);
    }
}

void FEHubShadowStateManager::OnRanked(RVarRanker* ranker) {
    // An answer that comes after the player cancelled or the connection was lost finds another
    // sub-state and is dropped.
    if (ranker != mRanker.get() || mSubState != kRanking) return;
    mShadowCount = 0;
    const RVarRankRow* row = nullptr;
    if (mItem == kOwnOnline) {
        // The player's own row: owner ids compare as 64-bit values, the
        // stored id widened with its sign.
        const uint64_t own = uint64_t(int64_t(FEScreenInt(kDalOnlineId)));
        // Stops at the first match. A stored id of -1 widens to 0xFFFFFFFFFFFFFFFF, which a plain
        // unsigned 32-bit conversion would not give. With no match the row stays null and the flow
        // reports that there is no shadow.
        for (int i = 0; i < mRanker->GetRowCount() && row == nullptr; ++i)
            if (mRanker->GetRow(i)->OwnerId() == own) row = mRanker->GetRow(i);
    } else {
        row = mRanker->GetRow(0);
    }
    int id = 0;
    // The shadow id is the row's "S" value, and 0 counts as none. At most one id is stored, so
    // mShadowCount is 0 or 1 from here on.
    if (row != nullptr && row->GetMetaDataInt("S", &id) && id != 0) mShadowIds[mShadowCount++] = uint32_t(id);
    if (mShadowCount == 0) {
        ShowSubState(kNoShadowId);
        return;
    }
    mLoadIndex = 0;
    // The records get their size before StartDownload asks for a shadow by index.
    if (ShadowCarRecords* records = Records()) records->ResizeShadows(mShadowCount);
    StartDownload();
}

void FEHubShadowStateManager::OnRankFailed(RVarRanker* ranker, int) {
    if (ranker != mRanker.get()) return;
    if (mSubState >= kDownloading && mSubState <= kRanking) ShowSubState(kNoShadowId);
}

// Checks the login again, since it may have ended while the ranking was fetched. The sub-state
// changes before the request because Finished and Failed act only in kDownloading.
void FEHubShadowStateManager::StartDownload() {
    if (!LoggedIn()) {
        ShowSubState(kNotLoggedIn);
        return;
    }
    ShowSubState(kDownloading);
    // A download that cannot start fails as one that went wrong.
    ShadowCarRecords* records = Records();
    mDownloadOut = records != nullptr && records->DownloadShadow(this, mLoadIndex);
    if (!mDownloadOut) ShowSubState(kDownloadFailed);
}

// Gives the id at the current load index. Ids of 0 are not stored, so 0 can only mean that the
// index is out of range.
uint32_t FEHubShadowStateManager::ContentId() {
    return mLoadIndex >= 0 && mLoadIndex < mShadowCount ? mShadowIds[mLoadIndex] : 0;
}

// Clears mDownloadOut even when the sub-state has moved on, so the destructor does not drop a
// finished download. With one id the test 0 + 1 < 1 fails and the flow ends as ready.
void FEHubShadowStateManager::Finished(int) {
    mDownloadOut = false;
    if (mSubState != kDownloading) return;
    if (mLoadIndex + 1 < mShadowCount) {
        ++mLoadIndex;
        StartDownload();
        return;
    }
    ExitWithResult(kResultReady, true);
}

void FEHubShadowStateManager::Failed(int) {
    mDownloadOut = false;
    if (mSubState == kDownloading) ShowSubState(kDownloadFailed);
}

// States that wait get a cancel dialog and states that ended badly an OK dialog. The card
// sub-states show nothing here, as the child flow is running.
void FEHubShadowStateManager::ShowState() {
    switch (mSubState) {
    case kDownloadFailed:
        FEShowDialogOK(GetLocalizedString(0x33A5519Au));
        break;
    case kNoShadowId:
        FEShowDialogOK(GetLocalizedString(0xC345C2B8u));
        break;
    case kNotLoggedIn:
        FEShowDialogOK(GetLocalizedString(0x82E463BDu));
        break;
    case kConnectionLost:
        FEShowDialogOK(GetLocalizedString(0xA47A6CAFu));
        break;
    case kDownloading:
        FEShowDialogCancel(GetLocalizedString(0xA97D5B31u));
        break;
    case kRanking:
        FEShowDialogCancel(GetLocalizedString(0xA9804EA3u));
        break;
    default:
        break;
    }
}

void FEHubShadowStateManager::OnChildFinished(int result) {
    // A result of 1 from the card flow means ready; other values end this flow without a shadow.
    if (mSubState == kCardLoad || mSubState == kCardOwn)
        ExitWithResult(result == 1 ? kResultReady : kResultNone, true);
}

void FEHubShadowStateManager::OnButtonSelected(uint32_t) {
    // Each dialog here has a single button, so pressing it means the same as going back.
    OnBack();
}

void FEHubShadowStateManager::OnBack() {
    // The range test relies on the declared order of the sub-states. Leaving an error gives
    // kResultNone, while breaking off a ranking or download gives kResultCancelled.
    if (mSubState >= kDownloadFailed && mSubState <= kConnectionLost) {
        ExitWithResult(kResultNone, true);
    } else if (mSubState == kDownloading) {
        if (LoggedIn())
            if (ShadowCarRecords* records = Records()) {
                records->ClearShadows(); // cancels the download first
                mDownloadOut = false;
            }
        ExitWithResult(kResultCancelled, true);
    } else if (mSubState == kRanking) {
        mRanker->Cancel();
        ExitWithResult(kResultCancelled, true);
    }
}

// Matters only while an online step is running. A download still out keeps mDownloadOut set, so
// the destructor can clear it if no callback comes first.
void FEHubShadowStateManager::OnConnectionLost() {
    if (mSubState == kDownloading || mSubState == kRanking) ShowSubState(kConnectionLost);
}

void FEHubShadowStateManager::OnExit() {
    // Only a ready result leaves the shadows in the records for use after this flow.
    if (GetResult() != kResultReady)
        if (ShadowCarRecords* records = Records()) records->ClearShadows();
}

namespace {
FEStateManager* MakeHubShadow(const FEFlowRequest& r) {
    // The hub names the practice item; the event is the one it has selected.
    const auto* hub = dynamic_cast<FEHubStateManager*>(r.parent);
    // The request's variant is the practice item. A parent that is not the hub flow makes the cast
    // null, and the event falls back to 0.
    return new FEHubShadowStateManager(r.parent, r.entryValue, r.variant,
                                       hub != nullptr ? hub->GetSelectedEvent() : 0);
}
} // namespace

void RegisterHubShadow() {
    FEFlows::Register(FEHubShadowStateManager::kFlowName, &MakeHubShadow);
}
