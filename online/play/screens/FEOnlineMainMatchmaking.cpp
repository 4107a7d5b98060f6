/*
 * Runs a quick match from the online main menu as a chain of sub-states driven by matchmaking
 * events. Choosing a match item starts the search at once or, when logged out, after a login child
 * finishes in kLoginForMatch; the listener is registered before the search command goes out.
 * Events then move the sub-state through GoTo, and the data of a known hub ends listening and
 * opens car select. mKind and mStatus carry the choice and the last result between these calls,
 * while mPending holds a command for the next Update.
 */
#include "online/play/screens/FEOnlineMainMatchmaking.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineHelpers.h"

namespace {

constexpr int kSearching = 19, kNoMatchQuestion = 21, kJoining = 23, kCreating = 25, kCancelling = 27,
              kCancelled = 29, kStatusNotice = 31, kCarSelect = FEOnlineMainMatchmaking::kCarSelectState,
              kConnectionLost = 35, kLoginForMatch = 18;
constexpr int kHubMapState = 14;

bool IsMenuState(int subState) {
    return subState == FEMainStates::kMenu || subState == kLoginForMatch;
}

} // namespace

FEOnlineMainMatchmaking::FEOnlineMainMatchmaking(FEStateManager* parent, int entryValue)
    : FEOnlineMainStateManager(parent, entryValue) {}

FEOnlineMainMatchmaking::~FEOnlineMainMatchmaking() {
    StopListening();
}

uint32_t FEOnlineMainMatchmaking::StatusText(int status) {
    static constexpr uint32_t kTexts[] = {0x1A014D25u, 0x2D37DBAAu, 0x403ECFD1u, 0x371A67E6u, 0xE87941EFu,
                                          0x28AC6CE4u, 0x66F6457Eu, 0x5A2B3C05u, 0x4E2DE705u};
    // Statuses 0 to 8 index the table, 10 and 11 have texts of their own, and 9, negative or
    // higher values share the last one.
    if (status >= 0 && status <= 8) return kTexts[status];
    if (status == 10) return 0xC323D734u;
    if (status == 11) return 0x994144F0u;
    return 0xA900F925u;
}

bool FEOnlineMainMatchmaking::LoggedIn() {
    return IsOnlineLoggedIn();
}

uint32_t FEOnlineMainMatchmaking::CustomHubCollection(uint32_t key) {
    return CustomHubCollectionOf(key);
}

void FEOnlineMainMatchmaking::Listen() {
    // False when there is no manager or it refuses this listener; StopListening then has nothing
    // to undo.
    mListening = ListenToMatchmaking(this);
}

void FEOnlineMainMatchmaking::StopListening() {
    if (!mListening) return;
    StopListeningToMatchmaking(this);
    mListening = false;
}

void FEOnlineMainMatchmaking::GoTo(int subState) {
    // The menu enters 19 directly, while going to kJoining from 19 shows 24, which leads back to
    // 23. Handlers that test for a state therefore accept both N and N + 1.
    if (IsMenuState(GetSubState()))
        SetSubState(subState);
    else
        ShowSubState(subState + 1);
}

void FEOnlineMainMatchmaking::Start() {
    mKind = 0;
    mStatus = 0;
    mPending = 0;
    FEOnlineMainStateManager::Start();
}

void FEOnlineMainMatchmaking::BeginQuickMatch() {
    if (!LoggedIn()) return;
    Listen();
    GoTo(kSearching);
    DALOnlineMatchmakingCommands::StartQuickMatchFreestyle(uint32_t(mKind)).Execute();
    LogTelemetryEvent(kTelemetryMulti, kTelemetryQuickMatch, "%s", "");
}

void FEOnlineMainMatchmaking::CancelSearch() {
    if (!LoggedIn()) return;
    // Entered before the command runs, so a cancellation reported during Execute already finds
    // kCancelling or its partner and can move on to kCancelled.
    GoTo(kCancelling);
    DALOnlineMatchmakingCommands::CancelQuickMatch().Execute();
}

void FEOnlineMainMatchmaking::ContinueQuickMatchSearch() {
    if (LoggedIn()) {
        GoTo(kSearching);
        DALOnlineMatchmakingCommands::ContinueSearchQuickMatchFreestyle().Execute();
        return;
    }
    StopListening();
    ShowSubState(kConnectionLost);
}

void FEOnlineMainMatchmaking::StartCarSelect(uint32_t hub, bool byKey) {
    mHub = hub;
    if (byKey) {
        const uint32_t collection = CustomHubCollection(hub);
        if (collection == 0) return;
        mHub = collection;
    }
    StopListening();
    DALManager::Get().SetInt(14001, int(mHub), 1, -1, -1);
    auto* carSelect = new FEHubMapCarSelectStateManager(this, kCarSelectMode, mHub, true);
    GoForwardToManager(carSelect, kCarSelect, 2);
}

void FEOnlineMainMatchmaking::OnItemChosen(uintptr_t item, int button) {
    if (GetSubState() == FEMainStates::kMenu && (item == 36 || item == 37) && LoggedIn()) {
        mKind = item == 36 ? 1 : 0;
        return BeginQuickMatch();
    }
    // When logged out, the kind is kept before the base menu takes the item, so the search that
    // OnChildFinished begins after the login still uses it: item 36 gives 1, item 37 gives 0.
    if (item == 36 || item == 37) mKind = item == 36 ? 1 : 0;
    FEOnlineMainStateManager::OnItemChosen(item, button);
}

void FEOnlineMainMatchmaking::OnButtonSelected(uint32_t button) {
    switch (GetSubState()) {
    case kSearching:
    case kCreating:
        return CancelSearch();
    case kNoMatchQuestion: {
        const int index = FEDialogButtonIndex(button);
        if (index == 0) return ContinueQuickMatchSearch();
        // The remaining answers give up the search. Listening stops first, so the cancel command's
        // event doesn't reach this menu and kCancelled is entered by hand below.
        StopListening();
        DALOnlineMatchmakingCommands::CancelQuickMatch().Execute();
        if (index == 1) {
            // Answer 1 opens the online hub map instead; if the flow can't be created, it ends in
            // kCancelled like the other answers.
            if (FEStateManager* map = FEFlows::Create(FEMainStateManager::kOnlineHubMap, {this, 1}))
                return GoForwardToManager(map, kHubMapState, GetPushCount());
        }
        return GoTo(kCancelled);
    }
    default:
        return FEOnlineMainStateManager::OnButtonSelected(button);
    }
}

void FEOnlineMainMatchmaking::OnChildFinished(int result) {
    if (GetSubState() == kLoginForMatch && LoggedIn()) return BeginQuickMatch();
    FEOnlineMainStateManager::OnChildFinished(result);
}

void FEOnlineMainMatchmaking::OnSubStateChanged() {
    if (GetSubState() == kStatusNotice) {
        FEShowDialogButtons(StatusText(mStatus), 1, FEDialogTexts::kOK, 0, 0, false);
        return;
    }
    FEOnlineMainStateManager::OnSubStateChanged();
}

void FEOnlineMainMatchmaking::Update() {
    FEOnlineMainStateManager::Update();
    const int action = mPending;
    // Cleared before the command executes, so an action queued by an event during Execute survives
    // until the next Update.
    mPending = 0;
    if (action == 1) {
        DALOnlineMatchmakingCommands::CancelQuickMatch().Execute();
        StopListening();
    } else if (action == 2) {
        DALOnlineMatchmakingCommands::ContinueSearchQuickMatchFreestyle().Execute();
    }
}

void FEOnlineMainMatchmaking::OnMatchmakingStatus(int status) {
    mStatus = status;
    if (status == 0) return;
    if (status == kMatchmakingNoFreestyleMatch) return GoTo(kNoMatchQuestion);
    if (status == kMatchmakingStatsFailed) {
        // With kind 1, failed stats end the match: the notice shows now and Update cancels the
        // search. With kind 0 the sub-state stays and Update continues the search.
        if (mKind == 1) {
            mPending = 1;
            return GoTo(kStatusNotice);
        }
        mPending = 2;
        return;
    }
    StopListening();
    GoTo(kStatusNotice);
}

void FEOnlineMainMatchmaking::OnCreatingGame() {
    GoTo(kCreating);
}

void FEOnlineMainMatchmaking::OnGameJoining() {
    GoTo(kJoining);
}

void FEOnlineMainMatchmaking::OnHubDataReceived(int32_t hubId, int custom) {
    StartCarSelect(uint32_t(hubId), custom != 0);
}

void FEOnlineMainMatchmaking::OnMatchmakingCancelled() {
    StopListening();
    // Elsewhere, such as on a status notice, the event only ends listening and leaves the
    // sub-state as it is.
    if (GetSubState() == kCancelling || GetSubState() == kCancelling + 1) GoTo(kCancelled);
}

void FEOnlineMainMatchmaking::OnConnectionLost() {
    const int s = GetSubState();
    // Covers 19 to 28, from searching to cancelling with their partners; notices, car select and
    // the menu are left alone.
    if (s < kSearching || s > kCancelling + 1) return;
    StopListening();
    ShowSubState(kConnectionLost);
}

void FEOnlineMainMatchmaking::OnOnlineGameLost() {
    const int s = GetSubState();
    if (s != kJoining && s != kJoining + 1) return;
    mStatus = kMatchmakingJoinFailed;
    GoTo(kStatusNotice);
}

bool ListenToMatchmaking(OnlineMatchmakingEventListener* listener) {
    OnlineMatchmakingManager* manager = GetOnlineMatchmakingManager();
    // A menu that is already the listener counts as success without registering again.
    return manager != nullptr &&
           (manager->MatchmakingListener() == listener || manager->SetMatchmakingListener(listener));
}

void StopListeningToMatchmaking(OnlineMatchmakingEventListener* listener) {
    if (OnlineMatchmakingManager* manager = GetOnlineMatchmakingManager()) manager->ClearMatchmakingListener(listener);
}

uint32_t CustomHubCollectionOf(uint32_t key) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->FindHub(key) : nullptr;
    return hub != nullptr ? hub->GetCollectionKey() : 0;
}
