/*
 * Adds the online dialogs and entries to the base main menu by overriding its handlers and passing
 * on what it does not handle itself. Matchmaking dialogs sit on odd sub-states from 19 to 31 and
 * open in OnSubStateChanged, while ShowState handles the even ones between them and a few separate
 * notices. A chosen item pushes its flow with a sub-state that OnChildFinished later reads. When
 * the flow table has no such flow, the choice goes on to the base menu.
 */
#include "frontend/screens/shell/FEOnlineMain.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"

namespace {

// The online main menu's notices and questions by sub-state.
constexpr uint32_t kSearchingText = 0x8F56DEE0u, kSearchCancelLabel = 0x136AD633u;
constexpr uint32_t kNoGameQuestion = 0xA13DDE64u, kContinueLabel = 0x04345061u, kHubMapLabel = 0x5EF725A1u,
                   kGiveUpLabel = 0x1A294DADu;
constexpr uint32_t kJoiningText = 0xAD08561Au, kCreatingText = 0xB4FB1079u, kCancellingText = 0xE93A693Cu,
                   kCancelledText = 0xAD77783Bu, kErrorText = 0xF4316477u;
constexpr uint32_t kNoticeA = 0x6829DFE7u, kNoticeB = 0xC29CA9A4u, kWaitText = 0xBAC2FAB3u;

FEStateManager* MakeOnlineMain(const FEFlowRequest& r) {
    return new FEOnlineMainStateManager(r.parent, r.entryValue);
}

} // namespace

void FEOnlineMainStateManager::OnActivate() {
    FEMainStateManager::OnActivate();
    // A menu package that never reports itself ready is ready once it is up.
    OnScreenReady();
}

void FEOnlineMainStateManager::OnScreenReady() {
    // This can run twice for one menu, from OnActivate and from the package's own ready report, so
    // OfferMenuLogin has to bear repeated calls.
    if (mSubState == FEMainStates::kMenu) OfferMenuLogin(this, 0, 0);
}

void FEOnlineMainStateManager::ShowState() {
    switch (mSubState) {
    case 20:
    case 22:
    case 24:
    case 26:
    case 28:
    case 30:
    case 32:
        // Each even sub-state steps back to the odd one below it, for example 22 to 21, which is
        // where the dialog belongs.
        GoBackToState(mSubState - 1);
        break;
    case 34:
        FEShowDialogButtons(kNoticeA, 1, FEDialogTexts::kOK, 0, 0, false);
        break;
    case 35:
        FEShowDialogButtons(kNoticeB, 1, FEDialogTexts::kOK, 0, 0, false);
        break;
    case 38:
        // A button count of 0 gives the player nothing to press, so this dialog stays until the
        // sub-state moves on by other means.
        FEShowDialogButtons(kWaitText, 0, 0, 0, 0, false);
        break;
    default:
        FEMainStateManager::ShowState();
        break;
    }
}

void FEOnlineMainStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case 19:
        FEShowDialogButtons(kSearchingText, 1, kSearchCancelLabel, 0, 0, false);
        break;
    case 21:
        // The count must agree with the labels passed: three here, one for a plain notice, and
        // none while joining or cancelling.
        FEShowDialogButtons(kNoGameQuestion, 3, kContinueLabel, kHubMapLabel, kGiveUpLabel, false);
        break;
    case 23:
        FEShowDialogButtons(kJoiningText, 0, 0, 0, 0, false);
        break;
    case 25:
        FEShowDialogButtons(kCreatingText, 1, kSearchCancelLabel, 0, 0, false);
        break;
    case 27:
        FEShowDialogButtons(kCancellingText, 0, 0, 0, 0, false);
        break;
    case 29:
        FEShowDialogButtons(kCancelledText, 1, FEDialogTexts::kOK, 0, 0, false);
        break;
    case 31:
        // The stored error code's own text joins with the matchmaking's
        // status texts; the flag's text stands for every error until then.
        FEShowDialogButtons(kErrorText, 1, FEDialogTexts::kOK, 0, 0, false);
        break;
    default:
        break;
    }
}

void FEOnlineMainStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case 29:
    case 31:
    case 35:
        // Notices close back to the menu.
        GoBackToState(FEMainStates::kMenu);
        break;
    default:
        FEMainStateManager::OnButtonSelected(button);
        break;
    }
}

bool FEOnlineMainStateManager::PushFlow(const char* name, int entry, int subState) {
    FEStateManager* flow = FEFlows::Create(name, {this, entry});
    if (flow == nullptr) return false;
    PushChild(flow, subState);
    return true;
}

void FEOnlineMainStateManager::OnItemChosen(uintptr_t item, int button) {
    if (mSubState == FEMainStates::kMenu) {
        switch (uint32_t(item)) {
        case 24:
            // A successful push returns at once, so the base menu does not handle the same choice
            // a second time. A failed one falls through to the base call at the end.
            if (PushMenuLogin(this, 37)) return;
            break;
        case 29:
            // The messenger runs under the menu's own sub-state, so its ending only turns the
            // menu's input back on and does not select the item again.
            if (PushFlow(kMessengerFlow, 0, FEMainStates::kMenu)) return;
            break;
        case 36:
        case 37:
            // The kind is stored before the login test, so it holds whether or not a login comes
            // first: 36 gives 1, 37 gives 0.
            mQuickMatchKind = item == 36 ? 1 : 0;
            if (!PCAccountConnectionService::Get().IsLoggedIn() &&
                PushFlow(FEPCOnlineLoginStateManager::kFlowName, 1, 18))
                return;
            break;
        case 38:
        case 39:
        case 40:
        case 41: {
            // Items 38 and 41 open the leaderboards with entries 2 and 4; 39 and 40 share entry 3.
            const int entry = item == 38 ? 2 : item == 41 ? 4 : 3;
            if (PushFlow(kLeaderboardFlow, entry, 36)) return;
            break;
        }
        default:
            break;
        }
    }
    FEMainStateManager::OnItemChosen(item, button);
}

void FEOnlineMainStateManager::OnChildFinished(int result) {
    switch (mSubState) {
    case 18:
    case 36:
    case 37:
        // The result is ignored. After a login asked for by a quick match, the player is back on
        // the item and has to choose it again.
        BackToMenuSelection();
        break;
    case 33:
        // Result 1 ends the whole flow with 0. Anything else runs Start again from the current
        // entry value.
        if (result == 1)
            ExitWithResult(0, true);
        else
            Start();
        break;
    default:
        FEMainStateManager::OnChildFinished(result);
        break;
    }
}

void RegisterOnlineMainFlow() {
    FEFlows::Register(FEFlows::kOnlineMain, &MakeOnlineMain);
}
