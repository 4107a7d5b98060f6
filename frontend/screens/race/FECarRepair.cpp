/*
 * Runs the overlay shown after a crash and the offer to repair a car, including the dialog that
 * shows markers, damage, cash and cost. CreateCarRepairFlow picks a flow by damage level. The
 * totalled-car flow first asks with a plain dialog, then switches to the damage dialog's package
 * and fills that screen from the damage record once activated. The dialog's buttons come back to
 * the flow, which repairs through the same record and ends with 0 for the repair path or 1 for a
 * refusal. InstallCarRepairFlows has to run before these flows and screens can be made by name.
 */
#include "frontend/screens/race/FECarRepair.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/race/FERaceMessages.h"

#include "core/Hash.h"
#include "game/events/Events.h"

namespace {

// The repairs and challenge hub values decide whether a totalled car gets an offer at all; the
// cash value only decides whether the dialog hides its cash display.
constexpr DALDataId kDalRepairsApply = 3034;
constexpr DALDataId kDalCashShown = 3033;
constexpr DALDataId kDalChallengeHub = 14018;
constexpr uint32_t kMarkerFormat = 0xD6245D5Cu;
constexpr uint32_t kMoneyFormat = 0xE97F5CFCu;
constexpr uint32_t kFilled = FEHashUpper("FILLED");
constexpr uint32_t kUnfilled = FEHashUpper("UNFILLED");

// Without a dialog screen the normal button set is used, so a selection can still be compared. The
// index is not checked in either case.
uint32_t DialogButton(int index) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    return dialog != nullptr ? dialog->GetButtonId(index) : FEDialogScreen::kNormalSet[index];
}

} // namespace

// --- the crash overlay -------------------------------------------------------

void CrashFlowStateManager::Start() {
    SwitchToPackage(kPackage, 0);
}

// A request made before the screen is ready is only remembered, not its result: an accept that
// asked for 1 at that point leaves with 2 once the screen is up. After the first real exit,
// further requests do nothing, so the flow finishes once.
void CrashFlowStateManager::RequestLeave(int result) {
    if (!mScreenReady) {
        mLeavePending = true;
        return;
    }
    if (mHasLeft) return;
    SetSubState(result);
    mHasLeft = true;
    ExitWithResult(result, true);
}

void CrashFlowStateManager::OnScreenReady() {
    // Must be set before the replay below, or RequestLeave would just mark the request as pending
    // again.
    mScreenReady = true;
    if (mLeavePending) {
        mLeavePending = false;
        RequestLeave(2);
    }
}

void CrashFlowStateManager::OnAccept() {
    // Leaving sets the sub-state to the result, so after an exit with 1 or 2 another accept is
    // ignored here.
    if (mSubState == 0) RequestLeave(1);
}

void CrashFlowStateManager::OnExit() {
    if (mResult >= 0 && mResult <= 2) PostFlowReadyForOutro();
}

// --- the totalled car --------------------------------------------------------

FixTotaledCarStateManager::FixTotaledCarStateManager(FEStateManager* parent,
                                                     DALCareerCommands::CarDamageInfoFromRace* record)
    : FEStateManager(parent), mRecord(record) {}

// A missing record counts as having no marker. With 0 markers for totalled cars the player gets
// the notice, with 1 or more the question. ShowState is called directly because OnSubStateChanged
// does nothing for these two steps.
void FixTotaledCarStateManager::Start() {
    SetSubState(mRecord != nullptr && mRecord->mTotalRepairMarkers >= 1 ? kAsk : kNoMarker);
    ShowState();
}

void FixTotaledCarStateManager::ShowState() {
    switch (mSubState) {
    case kAsk:
        FEShowDialogCancelOK(GetLocalizedString(0x9CDA7F0Du));
        break;
    case kNoMarker:
        FEShowDialogCancel(GetLocalizedString(0xAED642CEu));
        break;
    case kDialog: {
        // The dialog keeps the question's step as the one before it.
        const int previous = mPreviousSubState;
        SwitchToPackage(kDialogPackage, kDialog);
        mPreviousSubState = previous;
        break;
    }
    default:
        break;
    }
}

void FixTotaledCarStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case kAsk:
        // Only the dialog's first button declines; any other one leads on to the damage dialog by
        // way of kToDialog.
        GoBackToState(button == DialogButton(0) ? kDeclined : kToDialog);
        break;
    case kNoMarker:
        GoBackToState(kDeclined);
        break;
    case kDialog:
        FEPlayScreenSound(0xAFEF797Du);
        if (button == FeDamageDialog::kButtons[1]) {
            GoBackToState(kDeclined);
        } else if (button == FeDamageDialog::kButtons[2]) {
            // Without a suitable marker nothing is repaired; the caller reads
            // the car's state itself.
            if (mRecord != nullptr) mRecord->Repair(DALCareerCommands::CarDamageInfoFromRace::kUseMarker);
            GoBackToState(kRepaired);
        }
        break;
    default:
        break;
    }
}

// kToDialog is a passing step: it is replaced by kDialog at once, written straight into the field,
// and stays behind as the previous step, which ShowState preserves across the package switch. The
// other two steps end the flow.
void FixTotaledCarStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case kToDialog:
        mPreviousSubState = kToDialog;
        mSubState = kDialog;
        ShowState();
        break;
    case kRepaired:
        ExitWithResult(0, false);
        break;
    case kDeclined:
        ExitWithResult(1, false);
        break;
    default:
        break;
    }
}

// The damage dialog can be filled only when its screen exists, hence here and not where the
// package is switched. Without a dialog or a record nothing is shown and no marker offer is noted.
void FixTotaledCarStateManager::OnActivate() {
    if (mSubState != kDialog) return;
    FeDamageDialog* dialog = FeDamageDialog::Get();
    if (dialog == nullptr || mRecord == nullptr) return;
    dialog->SetTitle(0x6505C08Eu);
    dialog->SetMarkerCounts(mRecord->mRepairMarkers, mRecord->mTotalRepairMarkers);
    dialog->SetDamageLevel(mRecord->mDamageLevel);
    dialog->SetCashAndCost(mRecord->mCash, 0xBD60322Eu, mRecord->mRepairCost, 0x8B26110Au);
    dialog->SetQuestion(0xEA58BE45u);
    // Buttons 0 and 1 share one text, but Show() disables button 0, leaving button 1 to decline
    // and button 2 to use a marker.
    dialog->SetButtonText(0, 0xB47A4D43u);
    dialog->SetButtonText(1, 0xB47A4D43u);
    dialog->SetButtonText(2, 0x4363604Bu);
    dialog->Show();
    mMarkerOffer = true;
}

FEStateManager* CreateCarRepairFlow(FEStateManager* parent,
                                    DALCareerCommands::CarDamageInfoFromRace* record) {
    // Null means there is nothing to offer, so callers must expect it. Levels 1 and 2 give the
    // damaged-car flow; from 3 on the totalled-car flow is made, provided repairs apply and the
    // challenge hub value is 0. The flow keeps the record's pointer, so the record must outlive
    // it.
    if (record == nullptr || record->mDamageLevel <= 0) return nullptr;
    if (record->mDamageLevel >= 3) {
        if (FEScreenInt(kDalRepairsApply) == 0 || FEScreenInt(kDalChallengeHub) != 0) return nullptr;
        return new FixTotaledCarStateManager(parent, record);
    }
    return new FixDamagedCarStateManager(parent, record);
}

// --- the damage dialog -------------------------------------------------------

FeDamageDialog::FeDamageDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    Focus(0);
    for (uint32_t button : kButtons)
        if (FEObject* b = Find(button)) b->flags &= ~FEObjFlag_Disabled;
    // Each lamp is set to unfilled and then to filled, so all of them start out filled until
    // SetDamageLevel gives the real level.
    for (uint32_t lamp : kLamps)
        if (FEObject* l = Find(lamp)) FEngSetScript(l, kUnfilled, true);
    for (uint32_t lamp : kLamps)
        if (FEObject* l = Find(lamp)) FEngSetScript(l, kFilled, true);
    if (FEScreenInt(kDalCashShown) == 0) QueueForPackage(FEHashUpper("HIDE_CASH"));
    Register(this);
}

FEObject* FeDamageDialog::Find(uint32_t hash) const {
    return mPackage != nullptr ? mPackage->FindObjectByHash(hash) : nullptr;
}

// Gives 0 when there is no package or no focused button, which NotificationMessage treats as no
// focus.
uint32_t FeDamageDialog::FocusHash() const {
    const FEObject* focus = mPackage != nullptr ? mPackage->focusedButton : nullptr;
    return focus != nullptr ? focus->nameHash : 0;
}

// Takes an index into kButtons, which is not checked. Without an engine the package's focus is
// written directly, so FocusHash still reports the new button.
void FeDamageDialog::Focus(int button) {
    FEObject* b = Find(kButtons[button]);
    if (b == nullptr || mPackage == nullptr) return;
    if (cFEng* feng = cFEng::Get())
        feng->GetEngine()->SetFocus(mPackage, b, true, true);
    else
        mPackage->focusedButton = b;
}

// The localized text is passed as an argument to a fixed format, here and in the other setters, so
// braces in a translation are printed and not read as placeholders.
void FeDamageDialog::SetTitle(uint32_t languageHash) {
    if (FEObject* title = Find(0xD125EBA2u)) FEPrintfObject(title, "{0:s}", GetLocalizedString(languageHash));
}

// Both counts share one buffer, so the first must be printed before the second is formatted.
void FeDamageDialog::SetMarkerCounts(int repairMarkers, int totalledMarkers) {
    char text[64];
    FELocalizedSprintf(text, kMarkerFormat, repairMarkers);
    if (FEObject* o = Find(0x65CF62EDu)) FEPrintfObject(o, "{0:s}", text);
    FELocalizedSprintf(text, kMarkerFormat, totalledMarkers);
    if (FEObject* o = Find(0x666AE0D7u)) FEPrintfObject(o, "{0:s}", text);
}

// Lights the lamps below the level: level 2 fills lamps 0 and 1 and leaves lamp 2 unfilled. Levels
// of 0 or less fill none, and 3 or more fill all three.
void FeDamageDialog::SetDamageLevel(int level) {
    for (int i = 0; i < 3; ++i)
        if (FEObject* lamp = Find(kLamps[i])) FEngSetScript(lamp, i < level ? kFilled : kUnfilled, true);
}

void FeDamageDialog::SetCashAndCost(int32_t cash, uint32_t cashLabel, int32_t cost, uint32_t costLabel) {
    char text[64];
    FELocalizedSprintf(text, kMoneyFormat, cash);
    if (FEObject* o = Find(0x845FCE99u)) FEPrintfObject(o, "{0:s}", text);
    if (FEObject* o = Find(0x10EA19FFu)) FEPrintfObject(o, "{0:s}", GetLocalizedString(cashLabel));
    FELocalizedSprintf(text, kMoneyFormat, cost);
    if (FEObject* o = Find(0x55769933u)) FEPrintfObject(o, "{0:s}", text);
    if (FEObject* o = Find(0x04DA37D9u)) FEPrintfObject(o, "{0:s}", GetLocalizedString(costLabel));
}

void FeDamageDialog::SetQuestion(uint32_t languageHash) {
    if (FEObject* o = Find(0x3554DEB1u)) FEPrintfObject(o, "{0:s}", GetLocalizedString(languageHash));
}

void FeDamageDialog::SetButtonText(int button, uint32_t languageHash) {
    if (button < 0 || button > 2) return;
    if (FEObject* o = Find(kButtons[button])) FEPrintfObject(o, "{0:s}", GetLocalizedString(languageHash));
}

// Focus moves to button 1 before button 0 is disabled, so it does not rest on a disabled button.
// The focus is recorded last, giving later messages the right starting point to compare with.
void FeDamageDialog::Show() {
    mShown = true;
    QueueForPackage(0x5548BEC0u);
    Focus(1);
    if (FEObject* b = Find(kButtons[0])) b->flags |= FEObjFlag_Disabled;
    for (int i = 1; i < 3; ++i)
        if (FEObject* b = Find(kButtons[i])) b->flags &= ~FEObjFlag_Disabled;
    mFocused = FocusHash();
}

void FeDamageDialog::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                         FEPackage* package) {
    // These two messages are dropped when nothing has focus or the focus is the one already
    // recorded; otherwise the new focus is recorded and the message goes on to the base class.
    if (message == 0x480DF13Fu || message == 0xB205316Cu) {
        const uint32_t focus = FocusHash();
        if (focus == 0 || focus == mFocused) return;
        mFocused = focus;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    // Checked after the base class has handled the message, so a move already shows in the focus.
    // Going right from button 1 to 2 plays 8; another right that leaves the focus on 2 plays 23.
    if (message == FEStateMessages::kLeft || message == FEStateMessages::kRight) {
        const bool left = message == FEStateMessages::kLeft;
        const uint32_t focus = FocusHash();
        if (focus != mFocused) {
            mFocused = focus;
            FEPlayEventSound(left ? 7 : 8);
        } else {
            FEPlayEventSound(left ? 22 : 23);
        }
    }
}

// --- the overlay screen ------------------------------------------------------

FETotaledOverlay::FETotaledOverlay(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// --- rows --------------------------------------------------------------------

namespace {
FEStateManager* MakeCrashFlow(const FEFlowRequest& r) {
    return new CrashFlowStateManager(r.parent);
}
// By name the damaged-car flow comes without a record (the pause's restart).
FEStateManager* MakeFixDamaged(const FEFlowRequest& r) {
    return new FixDamagedCarStateManager(r.parent, nullptr);
}
MenuScreen* MakeDamageDialog(const ScreenConstructorData& data) {
    return new FeDamageDialog(data);
}
MenuScreen* MakeTotaledOverlay(const ScreenConstructorData& data) {
    return new FETotaledOverlay(data);
}
} // namespace

// The totalled-car flow gets no row by name because it is made with a record by
// CreateCarRepairFlow; only its dialog's package is registered here.
void InstallCarRepairFlows() {
    FEFlows::Register(FEFlows::kCrashFlow, &MakeCrashFlow);
    FEFlows::Register("FixDamagedCarStateManager", &MakeFixDamaged);
    RegisterScreenFactory(FixTotaledCarStateManager::kDialogPackage, &MakeDamageDialog);
    RegisterScreenFactory(CrashFlowStateManager::kPackage, &MakeTotaledOverlay);
    // The manager is looked up when the event runs, not at installation, so this may be set up
    // before the manager exists. An event that finds no manager does nothing.
    EShowCrashFlow::SetAction([](EShowCrashFlow&) {
        if (FEManager* root = FEManager::Get()) root->ShowCrashFlow();
    });
}
