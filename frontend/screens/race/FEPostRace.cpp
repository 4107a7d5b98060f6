/*
 * Runs the flow after a race: it shows the rewards or results package, handles the restart
 * question, repair, shadow saving and upload, then leaves the race. Start clears the ready flag
 * and switches to a package; OnActivate fills that package and sets the flag, and until then
 * LeaveWithState only notes that a leave is wanted. A leave moves to an exit sub-state, from which
 * OnExit posts the matching events. Child flows run under a sub-state of their own, which
 * OnChildFinished reads to decide what follows.
 */
#include "frontend/screens/race/FEPostRace.h"

#include "frontend/dal/DALOnline.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FECarRepair.h"
#include "frontend/screens/race/FERaceMessages.h"

#include "camera/CameraMover.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GOpponentManager.h"

#include <cstdio>

namespace {

using namespace FEPostRaceStates;

constexpr DALDataId kDalFlaggedRace = 3027;
constexpr DALDataId kDalHeatIndex = 3012;
constexpr DALDataId kDalCareerRace = 3015;
constexpr DALDataId kDalShadowAllowed = 3025;
constexpr DALDataId kDalShadowKept = 3045;
constexpr DALDataId kDalSeveralPlayers = 3035;
constexpr DALDataId kDalOnline = 3036;
constexpr DALDataId kDalCustomHub = 14021;
constexpr DALDataId kDalHubTwoPlayers = 14024;
constexpr DALDataId kDalCash = 6005;
constexpr DALDataId kDalPrize = 18007;
constexpr DALDataId kDalPosition = 1054;
constexpr DALDataId kDalLeftRaceValue = 6006;
constexpr uint32_t kRestartText = 0x44C4673Cu;
constexpr uint32_t kTimerGroup = FEHashUpper("TIMER_GROUP");

// The fallback of 0 makes a flag without a value read as off; callers for which 0 is a real value
// pass their own, as the prize does with -1.
int DalInt(DALDataId id, int a = -1, int fallback = 0) {
    return FEScreenInt(id, a, fallback);
}

// The key of the first local player's opponent record (-1 without one).
int FirstPlayerOpponentKey() {
    const GOpponentManager* opponents = GOpponentManager::Get();
    const GOpponent* mine = opponents != nullptr ? opponents->FindOpponentForPlayer(0) : nullptr;
    return mine != nullptr ? int(mine->GetKey()) : -1;
}

} // namespace

// --- the base ----------------------------------------------------------------

FEPostRaceStateManager::FEPostRaceStateManager(FEStateManager* parent) : FEStateManager(parent) {
    // Taken once, so the screen fills keep the layout the flow began with, while CanSaveShadow
    // reads the online value afresh at each call.
    mOnlineAtStart = DalInt(kDalOnline) != 0;
    ELoadingScreenOff::Post(10);
}

// The exit sub-state is set before the transitions run because OnExit switches on mSubState. The
// parent becomes the return target, so control goes back to the flow that opened this one.
void FEPostRaceStateManager::LeaveWithState(int exitState) {
    if (!mScreenReady) {
        mLeavePending = true;
        return;
    }
    if (mHasLeft) return;
    SetSubState(exitState);
    mReturnTarget = mParent;
    mActivity = FEStateActivity_Leaving;
    ProcessTransitions();
    mHasLeft = true;
}

// The pending flag is cleared first, so a repeated ready report cannot start the leave again. The
// sub-state first asked for is not stored: whatever it was, the leave goes out as kExitContinue.
void FEPostRaceStateManager::OnScreenReady() {
    if (mLeavePending && mScreenReady) {
        mLeavePending = false;
        LeaveWithState(kExitContinue);
    }
}

// With several players the result alternates: 0 gives 1, and 1 gives 0. With a single player it is
// 0 for any input.
int FEPostRaceStateManager::GetNextPlayer(int current) {
    return current == 0 && DalInt(kDalSeveralPlayers) != 0 ? 1 : 0;
}

void FEPostRaceStateManager::ReleaseRaceCamera() {
    PostUnfreezeCamera();
    ResetAllCameraMovers();
}

// All five conditions must hold: not a flagged race, no two-player hub, not online, and the shadow
// both allowed and kept. The rewards fill hides a button on the same test.
bool FEPostRaceStateManager::CanSaveShadow() {
    return DalInt(kDalFlaggedRace) != 1 && DalInt(kDalHubTwoPlayers) == 0 && DalInt(kDalOnline) == 0 &&
           DalInt(kDalShadowAllowed) != 0 && DalInt(kDalShadowKept) != 0;
}

// Without a repair flow to show, the restart happens at once. Otherwise the choice waits for the
// child's result in RepairFlowFinished.
void FEPostRaceStateManager::RepairOrRestart(DALCareerCommands::CarDamageInfoFromRace* damage) {
    if (FEStateManager* repair = CreateCarRepairFlow(this, damage)) {
        PushChild(repair, kRepair);
        return;
    }
    LeaveWithState(kExitRestart);
}

// Result 0 goes on to the restart and 1 returns to the rewards; another result leaves the
// sub-state as it is.
void FEPostRaceStateManager::RepairFlowFinished(int result) {
    if (result == 0)
        LeaveWithState(kExitRestart);
    else if (result == 1)
        SetSubState(kRewards);
}

void FEPostRaceStateManager::OnExit() {
    switch (mSubState) {
    case kExitRestart:
        ReleaseRaceCamera();
        ERestartRace::Post();
        break;
    case kExitContinue:
        // A flagged race has no race flow to go on with, so continuing quits to the front end;
        // other races are handed to the outro.
        if (DalInt(kDalFlaggedRace) == 1) {
            ScreenDataAccess().SetInt(kDalLeftRaceValue, -1, -1, -1, -1);
            ReleaseRaceCamera();
            PostNotifyEscaped(2);
            EUnPause::Post();
            EQuitToFE::Post(3, 0);
        } else {
            ReleaseRaceCamera();
            PostFlowReadyForOutro();
            EUnPause::Post();
        }
        break;
    case kExitLeaveHeat:
        // The loading screen is raised for each heat index except 2. This exit leaves the race
        // camera alone, unlike the other three.
        if (DalInt(kDalHeatIndex) != 2) ELoadingScreenOn::Post(4, 7);
        PostNotifyExitHeat();
        break;
    case kExitQuit:
        ScreenDataAccess().SetInt(kDalLeftRaceValue, -1, -1, -1, -1);
        // Mode 4 is recorded before the escape is announced. No EQuitToFE is posted here, unlike
        // the flagged branch of kExitContinue.
        FERequestedMode::Set(4);
        ReleaseRaceCamera();
        EUnPause::Post();
        PostNotifyEscaped(2);
        break;
    default:
        break;
    }
}

// --- the single-player flow --------------------------------------------------

SinglePlayerPostRaceStateManager::SinglePlayerPostRaceStateManager(FEStateManager* parent)
    : FEPostRaceStateManager(parent), mDamage(std::make_unique<DALCareerCommands::CarDamageInfoFromRace>(0)) {
    // The damage is read when the flow is built and kept in mDamage, since the repair flow may
    // need it much later, after the restart question. A boot straight into a race skips the read.
    if (!TheBootToRace.active) ScreenDataAccess().ExecuteCommand(mDamage.get());
}

SinglePlayerPostRaceStateManager::~SinglePlayerPostRaceStateManager() = default;

void SinglePlayerPostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    SwitchToPackage(kRewardsPackage, kRewards);
}

void SinglePlayerPostRaceStateManager::OnActivate() {
    if (mSubState == kRewards) {
        FEngHideObject(kRewardsPackage, kTimerGroup);
        mShownPlayer = 0;
        ShowRewards(0);
        mScreenReady = true;
        // OnActivate can run again for the same flow; the flag keeps the upload child from being
        // pushed twice. It is set before the creation, so a missing upload flow is not tried again
        // either.
        if (!mUploadChildPushed && DalInt(kDalFlaggedRace) != 1) {
            mUploadChildPushed = true;
            if (FEStateManager* upload = FEFlows::Create(FEFlows::kUploadShadow, {this, 0}))
                PushChild(upload, kUpload);
        }
    } else if (mSubState == kResults) {
        mScreenReady = true;
        FEngHideObject(GetPackageName(), kTimerGroup);
    }
}

void SinglePlayerPostRaceStateManager::AcceptRewards() {
    // The player's prize (-1 when not served) goes to the career cash and
    // the online winnings statistic, once even while a leave waits for the
    // screen.
    if (!mHasLeft && !mLeavePending && DalInt(kDalCareerRace) == 1 && DalInt(kDalCustomHub) == 0) {
        const int prize = DalInt(kDalPrize, FirstPlayerOpponentKey(), -1);
        // Zero counts as a served prize and is still reported; only a negative value skips both
        // the cash and the statistic.
        if (prize >= 0) {
            ScreenDataAccess().AddInt(kDalCash, prize, -1, -1, -1);
            DALOnlineCommands::SendRVarCareerWinnings winnings(prize);
            ScreenDataAccess().ExecuteCommand(&winnings);
        }
    }
    LeaveWithState(kExitContinue);
    FEPlayScreenSound(0xAFEF797Du);
}

void SinglePlayerPostRaceStateManager::OnAccept() {
    if (mSubState == kRewards) AcceptRewards();
}

void SinglePlayerPostRaceStateManager::OnBack() {
    if (mSubState != kRewards || DalInt(kDalHubTwoPlayers) != 0) return;
    FEPlayScreenSound(0x16E42CABu);
    ShowSubState(kRestartQuestion);
}

void SinglePlayerPostRaceStateManager::ShowState() {
    if (mSubState == kRestartQuestion) FEShowDialogChoice(GetLocalizedString(kRestartText));
}

// Confirming goes through repair or straight to the restart; any other button returns to the
// rewards.
void SinglePlayerPostRaceStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != kRestartQuestion) return;
    if (FEIsConfirmButton(button))
        RepairOrRestart(mDamage.get());
    else
        GoBackToState(kRewards);
}

void SinglePlayerPostRaceStateManager::OnButtonPressed5() {
    if (!CanSaveShadow()) return;
    FEStateManager* memcard = FEFlows::Create(FEFlows::kMemcard, {this, 21});
    // Checked before the sub-state changes, so a missing memory card flow leaves the screen as it
    // was.
    if (memcard == nullptr) return;
    SetSubState(kMemcard);
    SetChild(memcard);
    OnChildAttached();
    memcard->Start();
    FEPlayScreenSound(0x4E7D0080u);
}

void SinglePlayerPostRaceStateManager::OnChildFinished(int result) {
    switch (mSubState) {
    case kMemcard:
        // Makes the previous sub-state current again, so the flow resumes where the save was
        // opened, with kMemcard left as the previous one.
        std::swap(mSubState, mPreviousSubState);
        break;
    case kUpload:
        SetSubState(kRewards);
        break;
    case kRepair:
        RepairFlowFinished(result);
        break;
    default:
        break;
    }
}

// Both triggers step to the same next player and differ only in sound. With one player the next is
// the one already shown, so just the refusal sound plays.
void SinglePlayerPostRaceStateManager::SwitchPlayer(bool left) {
    const int next = GetNextPlayer(mShownPlayer);
    if (next != mShownPlayer && DalInt(kDalSeveralPlayers) != 0) {
        mShownPlayer = next;
        FEPlayScreenSound(left ? 0x2B6DBA45u : 0x414E5C69u);
        if (mSubState == kRewards) ShowRewards(next);
    } else {
        FEPlayScreenSound(left ? 0x64D16A7Eu : 0x01ECFA6Eu);
    }
}

// --- the demonstration's results ---------------------------------------------

FEDemoPostRaceStateManager::FEDemoPostRaceStateManager(FEStateManager* parent)
    : SinglePlayerPostRaceStateManager(parent) {}

// Calls the base Start directly, passing over the single-player one, which would switch to the
// rewards package instead.
void FEDemoPostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    SwitchToPackage(kResultsPackage, kResults);
}

void FEDemoPostRaceStateManager::OnActivate() {
    if (mSubState == kResults) {
        if (FEObject* position = FEngFindObject(kResultsPackage, kPositionObject)) {
            char script[24];
            // Position 3 plays the script "pos3"; without a value it is "pos0". The buffer holds
            // the prefix and any int.
            std::snprintf(script, sizeof script, "pos%d", DalInt(kDalPosition, 0));
            FEngSetScript(position, FEHashString(script), true);
        }
    }
    SinglePlayerPostRaceStateManager::OnActivate();
}

// Leaves from whatever sub-state is current and skips AcceptRewards, so no career prize is paid
// here.
void FEDemoPostRaceStateManager::OnAccept() {
    LeaveWithState(kExitContinue);
}

// Restarts without the question or the repair step of the single-player flow.
void FEDemoPostRaceStateManager::OnButtonPressed4() {
    if (mSubState == kResults) LeaveWithState(kExitRestart);
}
