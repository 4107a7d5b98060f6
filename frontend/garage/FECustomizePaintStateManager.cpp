/*
 * Runs the painting step of the garage as a small state machine on top of the paint screen.
 * Sub-states 0 to 2 are the painting itself; the photo trip, the discard question and leaving are
 * side states that ignore the painting buttons. The screen holds the colour being chosen, while
 * the session's preview stack 0 holds the painted group. Accept moves that group into the cart
 * before clearing the stack, and leaving by back just clears it, so the parent gets the same exit
 * result both ways.
 */
#include "frontend/garage/FECustomizePaintStateManager.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/FePaintScreens.h"
#include "frontend/garage/PaintTargets.h"
#include "frontend/screens/common/FEDialogs.h"

#include "frontend/dal/FEPlayerCarDB.h"

namespace Garage {

namespace {

// These follow the three painting sub-states, so a test for more than 2 catches the question, the
// photo trip and the exit together.
constexpr int kReturnFromPhoto = 3, kDiscardQuestion = 4, kLeaving = 5;
constexpr const char* kPhotoFlow = "FEPhotoModeStateManager";

void Sound(int type) {
    GarageFlowOutputService::Get().PlaySound(type);
}

} // namespace

// An entry outside 0 to 2 becomes 0, because Start uses the entry value as the sub-state to open.
FECustomizePaintStateManager::FECustomizePaintStateManager(FEStateManager* parent, int entry,
                                                           int32_t carHandle)
    : FEStateManager(parent, entry >= 0 && entry <= 2 ? entry : 0), mCarHandle(carHandle) {}

void FECustomizePaintStateManager::Start() {
    SwitchToPackage(Packages::kPaint, GetEntryValue());
}

bool FECustomizePaintStateManager::IsStateType(int type) {
    // Types 19, 20 and 21 match sub-states 0, 1 and 2: rim paint, sub-state 1, answers to 19 + 1 =
    // 20.
    return mSubState >= 0 && mSubState <= 2 && type == 19 + mSubState;
}

void FECustomizePaintStateManager::OnActivate() {
    FECustomizePaint* screen = FECustomizePaint::Get();
    if (mSubState == 2) {
        mWindow = true;
        if (screen != nullptr) FEngHideObject(screen->GetPackageName(), kWindowHiddenObject);
    }
    // The saved choice waits until a painting sub-state has its screen. The flag is cleared so
    // that a later activation does not overwrite a newer choice.
    if (mSubState >= 0 && mSubState <= 2 && mRestorePending && screen != nullptr) {
        mRestorePending = false;
        screen->Restore(mSavedTarget, mSavedFinish, mSavedRecord);
    }
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->RequestCarRefresh();
}

void FECustomizePaintStateManager::OnButtonPressed4() {
    if (mCarHandle == -1) return;
    if (FECustomizePaint* screen = FECustomizePaint::Get()) {
        screen->GetPaintRecord(&mSavedRecord);
        mSavedTarget = screen->GetTargetKey();
        mSavedFinish = screen->GetFinishKey();
        mRestorePending = true;
    }
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = 1;
    request.variant = mCarHandle;
    if (FEStateManager* photo = FEFlows::Create(kPhotoFlow, request))
        GoForwardToManager(photo, kReturnFromPhoto, 1);
}

void FECustomizePaintStateManager::OnChildFinished(int) {
    if (mSubState == kReturnFromPhoto) Start();
}

void FECustomizePaintStateManager::OnButtonPressed5() {
    // OnActivate sets mWindow for window paint, so nothing is committed there by this button.
    // mChanged then stays false and back leaves without the question.
    if (mWindow || mSubState > 2) return;
    Sound(12);
    FECustomizePaint* screen = FECustomizePaint::Get();
    if (screen != nullptr) screen->Commit();
    mChanged = true;
    if (screen != nullptr && screen->GetTargetKey() == kTargetSpokesAll) {
        // The all-spokes group stays alone on the stack.
        CustomizeSession& session = CustomizeSession::Get();
        // The top group comes off before the clear, which would otherwise remove it too. Pushing
        // it back leaves a stack of one, or an empty stack when there was no group.
        ISelectablePart* group = session.PopPreview(0);
        session.ClearPreview(0);
        if (group != nullptr) session.PushPreview(group, 0);
        screen->SetAllSpokesFlag(false);
    }
}

void FECustomizePaintStateManager::OnAccept() {
    if (mSubState > 2) return;
    CustomizeSession& session = CustomizeSession::Get();
    // The cart takes the top of the preview stack, so this has to come before the clear.
    ShoppingCart::Get().AddTopSelection();
    session.ClearPreview(0);
    GarageFlowOutputService::Get().PlayNamedSound("SOUND_CUST_PAINT_INSTALL");
    ExitWithResult(1, true);
}

void FECustomizePaintStateManager::OnBack() {
    if (mSubState > 2) return;
    if (mChanged) {
        ShowSubState(kDiscardQuestion);
        return;
    }
    Leave();
}

void FECustomizePaintStateManager::Leave() {
    // The leaving sub-state is above 2, so a second accept or back during the exit does nothing.
    SetSubState(kLeaving);
    CustomizeSession& session = CustomizeSession::Get();
    session.ClearPreview(0);
    session.SchedulePreviewRebuild(false);
    Sound(2);
    ExitWithResult(1, true);
}

void FECustomizePaintStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != kDiscardQuestion) return;
    if (DialogButton(button) == 1)
        Leave();
    else
        SetSubState(GetPreviousSubState());
}

void FECustomizePaintStateManager::ShowState() {
    if (mSubState != kDiscardQuestion) return;
    GarageDialog d;
    d.mSubState = mSubState;
    d.mText = kDiscardPaintText;
    d.mButtonCount = 2;
    d.mButtons[0] = FEDialogTexts::kNo;
    d.mButtons[1] = FEDialogTexts::kYes;
    GarageFlowOutputService::Get().ShowDialog(d);
}

namespace {
FEStateManager* MakePaintFlow(const FEFlowRequest& r) {
    const FEPlayerCarEntry* car = CustomizeSession::Get().GetCar();
    // A handle of -1 stands for no session car and turns off photo mode in OnButtonPressed4.
    return new FECustomizePaintStateManager(r.parent, r.entryValue, car != nullptr ? car->mHandle : -1);
}
} // namespace

void InstallPaintFlow() {
    FEFlows::Register(kPaintFlow, &MakePaintFlow);
    InstallPaintScreens();
}

} // namespace Garage
