/*
 * Runs the tuning flow and its screen's extra message handling, reaching the garage's part and
 * screen through TuningScreensService. Activation in sub-state 0 builds a ride on the stack, from
 * a player car's record or from the car being raced, and opens the screen on it. The triggers then
 * step a page index kept by the flow. Sub-states 1 to 3 each put up a dialog in ShowState, and
 * OnButtonSelected handles its answer by the same number, so the two switches must stay in step.
 */
#include "frontend/screens/common/FECustomizeTuning.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

namespace {

constexpr uint32_t kLeft = 0x9120409Eu;
constexpr uint32_t kRight = 0xB5971BF1u;
constexpr int kSoundAccept = 1;
constexpr int kSoundLeftTrigger = 13;
constexpr int kSoundRightTrigger = 14;

} // namespace

FECustomizeTuningStateManager::FECustomizeTuningStateManager(FEStateManager* parent, uint32_t carHandle,
                                                             int blueprint, int options)
    : FEStateManager(parent), mCarHandle(carHandle), mBlueprint(blueprint), mOptions(options) {}

void FECustomizeTuningStateManager::OnActivate() {
    if (GetSubState() != 0) return;
    TuningScreens& screens = TuningScreensService::Get();
    if (mCarHandle != 0) {
        FEPlayerCarDB* db = GetPlayerCarDB();
        FEPlayerCarEntry* car = db ? db->FindCarByHandle(static_cast<int32_t>(mCarHandle)) : nullptr;
        const FECustomizationRecord* record = car ? db->GetCustomizationRecord(car->mCustomization) : nullptr;
        // A missing database, car or record all arrive here as null, and the screen stays closed.
        if (record == nullptr) return;
        // The temporary ride lives only while the screen is opened on it.
        RideInfo ride(car->GetCarTypeKey());
        ride.SetStockParts();
        record->BuildRideInfo(&ride, mBlueprint);
        // The part has to be applied first, because OpenScreen works on the part just applied.
        if (screens.ApplyPlayerPart(mCarHandle, mBlueprint, ride))
            screens.OpenScreen(ride, car->mVehicleKey, mOptions, false);
        return;
    }
    RideInfo ride;
    uint32_t key = 0;
    if (screens.FillRaceCarRide(ride, &key)) screens.OpenScreen(ride, key, mOptions, true);
}

void FECustomizeTuningStateManager::StepPage(int step) {
    // Adding kPages keeps the left operand from going negative, as C++ would then give a negative
    // remainder: page 0 stepped by -1 gives (0 - 1 + 4) % 4 = 3, and page 3 stepped by +1 gives 8
    // % 4 = 0.
    mPage = (mPage + step + kPages) % kPages;
    TuningScreensService::Get().ShowPage(mPage);
}

void FECustomizeTuningStateManager::OnLeftTriggerPressed() {
    FEPlayEventSound(kSoundLeftTrigger);
    StepPage(-1);
}

void FECustomizeTuningStateManager::OnRightTriggerPressed() {
    FEPlayEventSound(kSoundRightTrigger);
    StepPage(+1);
}

void FECustomizeTuningStateManager::OnButtonSelected(uint32_t button) {
    switch (GetSubState()) {
    case 1:
        ReturnToParent(false);
        break;
    case 2:
        GoForwardToState(0);
        break;
    case 3:
        // Only the confirming button resets; ShowPage then refreshes the values on the current
        // page. Either answer leads back to sub-state 0.
        if (FEIsConfirmButton(button)) {
            TuningScreensService::Get().ResetPart(mCarHandle, mBlueprint);
            TuningScreensService::Get().ShowPage(mPage);
        }
        GoForwardToState(0);
        FEPlayEventSound(kSoundAccept);
        break;
    default:
        break;
    }
}

void FECustomizeTuningStateManager::ShowState() {
    switch (GetSubState()) {
    case 1:
        FEShowDialogOK(GetLocalizedString(kSavedNotice));
        break;
    case 2:
        FEShowDialogOK(GetLocalizedString(mNotice));
        break;
    case 3:
        FEShowDialogChoice(GetLocalizedString(kResetQuestion));
        break;
    default:
        break;
    }
}

FECustomizeTuning::FECustomizeTuning(const ScreenConstructorData& data, int rows)
    : ArrayWidgetMenu(data, rows) {}

void FECustomizeTuning::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    // The base menu goes first, so the selection read below already reflects what it did with this
    // message.
    ArrayWidgetMenu::NotificationMessage(message, object, controllerMask, package);
    if (message == kTriggerStep) {
        FEPlayEventSound(13);
    } else if (message == kLeft || message == kRight) {
        TuningScreensService::Get().RefreshValues();
    } else if (message == kSliderMoved) {
        FEPlayEventSound(kSoundAccept);
    }
    const int selected = GetSelectedIndex();
    // Rows 0, 1, 0 set the flag at 1 and run the script once at the second 0; staying on row 0
    // from the start never runs it.
    if (selected > 0) {
        mLeftFirstRow = true;
    } else if (selected == 0 && mLeftFirstRow) {
        mLeftFirstRow = false;
        FEngSetScript(FEngFindObject(MenuScreen::GetPackageName(), FEHashUpper("WIDGET_HIGHLIGHT_4")),
                      FEHashUpper("UNHIGHLIGHT"), true);
    }
}
