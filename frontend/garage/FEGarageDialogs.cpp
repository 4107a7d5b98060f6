/*
 * Draws the garage's two dialogs and lets the flows reach the one on screen. Each screen notes
 * itself in a file-level pointer when built and clears it when destroyed, so Get gives the live
 * dialog or null. The Create functions, registered under the package names, build a screen and at
 * once fill it from the current flow's state. Later changes to the repair choice arrive through
 * RefreshRepairDialog, which redraws the live screen from the state it is handed.
 */
#include "frontend/garage/FEGarageDialogs.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/FECarLot.h"
#include "frontend/garage/FECustomizeStateManager.h"

#include <new>

namespace Garage {

namespace {

FECustomizeRepairDialog* gRepairDialog = nullptr;
FEModeSelectDialog* gModeDialog = nullptr;

// The repair dialog's fixed labels (object, language key).
constexpr uint32_t kRepairLabels[8][2] = {
    {FEHashUpper("FONT_QRV_TITLE"), 0xC58D2B61},
    {0x04DA37D9, 0x8B26110A},
    {0x96792F80, 0x664C9A61},
    {0x94B51F10, 0xF6B3F520},
    {0x96792F81, 0xBD60322E},
    {0xD8BAAB4A, 0x8710442F},
    {0x25B4E80B, 0xAE9D7B85},
    {0x72AF24CC, 0xDA99270A},
};
constexpr uint32_t kCostObject = 0x55769933, kMarkersObject = 0x19141B1C;
constexpr uint32_t kModeTitleObject = 0x14D27F66, kModeTitle = 0x83FA4A66;

} // namespace

FECustomizeRepairDialog::FECustomizeRepairDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    gRepairDialog = this;
    for (const auto& [object, key] : kRepairLabels)
        FEngSetLanguageHash(FEngFindObject(mPackageName, object), key);
}

FECustomizeRepairDialog::~FECustomizeRepairDialog() {
    // The test keeps a newer dialog's pointer when an older one is destroyed after the newer one
    // was built.
    if (gRepairDialog == this) gRepairDialog = nullptr;
}

FECustomizeRepairDialog* FECustomizeRepairDialog::Get() {
    return gRepairDialog;
}

// Show runs here, after construction, because it ends in the virtual Send, and a call from the
// constructor would not reach an override. Without a customise flow the dialog keeps its fixed
// labels and gets no figures. Null when out of memory.
MenuScreen* FECustomizeRepairDialog::Create(const ScreenConstructorData& data) {
    auto* screen = new (std::nothrow) FECustomizeRepairDialog(data);
    if (screen != nullptr)
        if (FECustomizeStateManager* flow = FECustomizeStateManager::Current())
            screen->Show(flow->RepairDialog());
    return screen;
}

void FECustomizeRepairDialog::Send(uint32_t message) {
    QueueForPackage(message);
}

void FECustomizeRepairDialog::Show(const GarageRepairDialog& d) {
    const char* currency = GetLocalizedString(kCurrencyFormat);
    FEPrintf(mPackageName, FEHashUpper("CASH_AVAILABLE_DATA"), currency, d.mCash);
    FEPrintf(mPackageName, kCostObject, currency, d.mCost);
    FEPrintf(mPackageName, kMarkersObject, "{0:d}", d.mMarkers);
    FEPrintf(mPackageName, FEHashUpper("TOTAL_MARKER_DATA"), "{0:d}", d.mTotalMarkers);
    DrawSelection(d);
}

// The choice is clamped to 0-2 and the messages count from 1: choice -1 sends HIGHLIGHT_MARKER_1,
// choice 5 sends HIGHLIGHT_MARKER_3. All three markers are unhighlighted first because the screen
// does not remember which one was lit.
void FECustomizeRepairDialog::DrawSelection(const GarageRepairDialog& d) {
    const int selected = d.mChoice < 0 ? 0 : d.mChoice > 2 ? 2 : d.mChoice;
    for (int n = 1; n <= 3; ++n)
        Send(FEHashNumbered("UNHIGHLIGHT_MARKER_%d", n));
    Send(FEHashNumbered("HIGHLIGHT_MARKER_%d", selected + 1));
    for (int n = 1; n <= 3; ++n)
        if (!d.mOpen[n - 1]) Send(FEHashNumbered("DISABLE_%d", n));
}

void RefreshRepairDialog(const GarageRepairDialog& dialog) {
    // Redraws the selection alone; the cash, cost and marker figures stay as Show wrote them. Does
    // nothing while no repair dialog is up.
    if (FECustomizeRepairDialog* screen = FECustomizeRepairDialog::Get()) screen->DrawSelection(dialog);
}

FEModeSelectDialog::FEModeSelectDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    gModeDialog = this;
    FEngSetLanguageHash(FEngFindObject(mPackageName, kModeTitleObject), kModeTitle);
}

FEModeSelectDialog::~FEModeSelectDialog() {
    if (gModeDialog == this) gModeDialog = nullptr;
}

FEModeSelectDialog* FEModeSelectDialog::Get() {
    return gModeDialog;
}

// The showroom decides only while its sub-state is the mode dialog; otherwise a current customise
// flow does. With neither, the screen is returned with no drift state and no focus set.
MenuScreen* FEModeSelectDialog::Create(const ScreenConstructorData& data) {
    auto* screen = new (std::nothrow) FEModeSelectDialog(data);
    if (screen == nullptr) return nullptr;
    // The showroom offers drift for its car's layout and starts on mode 0;
    // the customise flow the same for the car it changes, on its mode.
    if (FECarLotStateManager* lot = FECarLotStateManager::Current();
        lot != nullptr && lot->GetSubState() == FECarLotStateManager::kModeDialog) {
        lot->IsModeOneEnabled() ? screen->EnableDriftMode() : screen->DisableDriftMode();
        screen->FocusMode(0);
    } else if (FECustomizeStateManager* flow = FECustomizeStateManager::Current()) {
        flow->CurrentCar().mDriveType == 1 ? screen->EnableDriftMode() : screen->DisableDriftMode();
        screen->FocusMode(flow->CurrentCar().mMode);
    }
    return screen;
}

void FEModeSelectDialog::EnableDriftMode() {
    FEObject* button = FEngFindObject(mPackageName, kDriftButton);
    FEngSetScript(button, FEHashUpper("UNHIGHLIGHT"), true);
    FEngSetScript(FEngFindObject(mPackageName, kDriftLockedImage), FEHashUpper("HIDE"), true);
    // The flag is written on the object itself, so the button has to be tested for null here.
    // DisableDriftMode sets the same flag, and the two must stay mirror images.
    if (button != nullptr) button->flags &= ~uint32_t(FEObjFlag_Disabled);
}

void FEModeSelectDialog::DisableDriftMode() {
    FEObject* button = FEngFindObject(mPackageName, kDriftButton);
    FEngSetScript(button, FEHashUpper("Inactive"), true);
    FEngSetScript(FEngFindObject(mPackageName, kDriftLockedImage), FEHashUpper("SHOW"), true);
    if (button != nullptr) button->flags |= FEObjFlag_Disabled;
}

void FEModeSelectDialog::FocusMode(int mode) {
    // The range test also keeps the index inside the button table: mode 4 or -1 takes entry 0.
    FEObject* button = FEngFindObject(mPackageName, kModeButtons[mode >= 1 && mode <= 3 ? mode : 0]);
    cFEng* feng = cFEng::Get();
    // Without the button, the engine or the package the focus stays where it was.
    if (button == nullptr || feng == nullptr || mPackage == nullptr) return;
    feng->GetEngine()->SetFocus(mPackage, button, true, true);
}

void InstallGarageDialogs() {
    RegisterScreenFactory(FECustomizeRepairDialog::kPackage, &FECustomizeRepairDialog::Create);
    RegisterScreenFactory(FEModeSelectDialog::kPackage, &FEModeSelectDialog::Create);
}

} // namespace Garage
