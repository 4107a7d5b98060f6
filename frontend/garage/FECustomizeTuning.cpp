/*
 * Runs the tuning screen and the flow around it. The flow picks a car and blueprint, opens the
 * screen's package and, on activation, builds a configuration and a tuning part which it hands to
 * the screen through Setup. The screen turns the part's sliders for one category into rows; a move
 * changes the row, and Refresh then writes the rows into the part and rates a tuned copy of the
 * base configuration. The flow finds the live screen through a file-level pointer, so it tests for
 * null at each use. Rows last only until the next category is shown, so their values must reach
 * the part first.
 */
#include "frontend/garage/FECustomizeTuning.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FECustomizeStatsWidget.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Garage {

namespace {

// Set by the constructor and cleared by the destructor. It owns nothing and is null while no
// tuning screen exists.
FECustomizeTuning* gTuning = nullptr;

constexpr uint32_t kCarFlagTuningLocked = 1u << 4;
constexpr uint32_t kLayoutObject = 0x34102662, kThreeRowsScript = 0x03B0111D, kFourRowsScript = 0x03B0111E;
constexpr uint32_t kSelectedLockObject = 0x54883D10;
constexpr int kSoundAccept = 1, kSoundBack = 2, kSoundLeftTrigger = 13, kSoundRightTrigger = 14;

// The two overloads differ in the last argument: a script name is hashed here, while a ready hash,
// such as the layout scripts above, goes through unchanged.
void Script(const char* package, uint32_t object, const char* script) {
    FEngSetScript(FEngFindObject(package, object), FEHashUpper(script), true);
}
void Script(const char* package, uint32_t object, uint32_t script) {
    FEngSetScript(FEngFindObject(package, object), script, true);
}

// A free entry carries handle -1: no car answers it.
FEPlayerCarEntry* FindCar(int32_t handle) {
    if (handle < 0) return nullptr;
    FEPlayerCarDB* db = GetPlayerCarDB();
    return db != nullptr ? db->FindCarByHandle(handle) : nullptr;
}

} // namespace

// ---- the slider row

WMTuningSlider::WMTuningSlider(FECustomizeTuning* screen, const FETuningSliderRecord& record, float value,
                               float lower, float upper)
    : FEToggleWidget(record.mLabelKey, true, 0), mScreen(screen), mRecord(record), mValue(value),
      mLower(lower), mUpper(upper) {}

void WMTuningSlider::Draw() {
    SetLabel(0);
    // The geometry is measured once. While either end object is missing mDrawn stays false, so the
    // cursor uses the default scale 1 and centre 0 and the next draw tries again.
    if (!mDrawn && leftLockout != nullptr && rightLockout != nullptr) {
        // The bar runs between its two end objects: the scale is their mean
        // distance from the row's origin.
        const float left = FEngGetCenterX(leftLockout), right = FEngGetCenterX(rightLockout);
        mScale = (std::fabs(left) + std::fabs(right)) * 0.5f;
        mCentre = mScale + right;
        mDrawn = true;
    }
    // The cursor moves linearly with the value: 0 puts it on mCentre, and a value of 0.5 moves it
    // by half of mScale.
    if (sliderCursor != nullptr) FEngSetCenterX(sliderCursor, mCentre + mScale * mValue);
}

// Left and right step the value between the row's lower and upper limits; other messages leave the
// row alone. An ordinary slider keeps its new value here until CommitSliders copies it to the
// part. The balance goes to the part at once, converted from the slider's scale, because the
// garage preview that follows reads the part and not the row.
void WMTuningSlider::OnMessage(const char*, uint32_t message) {
    const int direction = message == FEStateMessages::kRight ? 1 : message == FEStateMessages::kLeft ? -1 : 0;
    if (direction == 0) return;
    mValue = StepTuningValue(mValue, direction, mLower, mUpper);
    if (IsBalance() && mScreen != nullptr && mScreen->GetPart() != nullptr) {
        mScreen->GetPart()->SetBalance(SliderToBalance(mValue));
        if (mScreen->InGarage()) mScreen->GetPart()->Preview(true);
    }
    Draw();
}

// ---- the screen

FECustomizeTuning::FECustomizeTuning(const ScreenConstructorData& data)
    : ArrayWidgetMenu(data, kRows), mStats(data.packageName) {
    gTuning = this;
    // Pushes the screen's sound set on a stack; the destructor's Pop is its counterpart, so the
    // two must stay paired.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
}

FECustomizeTuning::~FECustomizeTuning() {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    // Another screen may have been constructed before this one is destroyed. The comparison keeps
    // this destructor from clearing the newer screen's pointer.
    if (gTuning == this) gTuning = nullptr;
}

FECustomizeTuning* FECustomizeTuning::Get() {
    return gTuning;
}

// The order matters: the part, mode and garage flag must be in place and the base rated before
// ShowCategory, whose Refresh subtracts mBase from the new ratings and uses the flag to decide
// whether the live vehicle follows.
void FECustomizeTuning::Setup(TuningSelectablePart* part, const RideInfo& base, const uint32_t words[8],
                              uint32_t vehicleKey, int mode, bool inGarage) {
    mPart.reset(part);
    for (int i = 0; i < 8; ++i)
        mWidgetWords[i] = words != nullptr ? words[i] : 0;
    // If this copy cannot be allocated the pointer stays null. The screen still builds its rows,
    // but Refresh then skips the commit, the ratings, the tier and the live vehicle.
    mBaseRide.reset(new (std::nothrow) RideInfo(base));
    mVehicleKey = vehicleKey;
    mMode = mode;
    mInGarage = inGarage;
    if (mInGarage && mPart != nullptr) mPart->Preview(true);
    if (mBaseRide != nullptr) {
        mBaseStats.reset(new (std::nothrow)
                             DALVehicleCommands::GetSliderStats(mBaseRide.get(), vehicleKey, mode));
        // When the query fails, mBase keeps its former contents, zeros on a first Setup, and the
        // deltas then equal the full ratings.
        if (mBaseStats != nullptr && mBaseStats->Execute())
            for (int i = 0; i < CarStatsWidget::kBars; ++i)
                mBase[i] = mBaseStats->mSliders[i].position.fraction;
    }
    FEngSetLanguageHash(FEngFindObject(MenuScreen::GetPackageName(), kTitleObject), kCategoryTitles[0]);
    ShowCategory(0);
}

// Rebuilds the rows from the part, dropping whatever the old rows held. Callers that want to keep
// edits call CommitSliders first; the reset path leaves that out, since a commit would put the old
// values back over the reset ones. A category out of range changes nothing.
void FECustomizeTuning::ShowCategory(int category) {
    if (category < 0 || category >= kNumTuningCategories) return;
    mCategory = category;
    const char* p = MenuScreen::GetPackageName();
    // Object names count from 1 and categories from 0, so category 2 highlights TUNING_SLOT_3.
    for (int i = 0; i < kNumTuningCategories; ++i)
        Script(p, FEHashNumbered("TUNING_SLOT_%d", i + 1), i == category ? "HIGHLIGHT" : "UNHIGHLIGHT");
    FEngSetLanguageHash(FEngFindObject(p, kTitleObject), kCategoryTitles[category]);
    // The rows of the category.
    for (int i = 0; i < kRows; ++i)
        Script(p, FEHashNumbered("WIDGET_HIGHLIGHT_%d", i + 1), i == 0 ? "HIGHLIGHT" : "UNHIGHLIGHT");
    Script(p, kLayoutObject, category == 3 ? kThreeRowsScript : kFourRowsScript);
    ClearData();
    if (mPart != nullptr) {
        // The real gear count is looked up just for the drivetrain category and needs the base
        // configuration. Otherwise the count for no gear data is passed on to IsTuningSliderShown.
        const int gears = category == kDrivetrainCategory && mBaseRide != nullptr
                              ? GetForwardGearCount(*mBaseRide, mVehicleKey)
                              : ForwardGearCount(0, false);
        const int n = GetTuningSliderCount(category);
        for (int i = 0; i < n; ++i) {
            // A slider that is not shown, or for which the part gives no range, makes no row. Row
            // numbers can therefore differ from slider indexes, which is why each row carries its
            // own record.
            if (!IsTuningSliderShown(category, i, gears)) continue;
            float value = 0.0f, lower = 0.0f, upper = 0.0f;
            FETuningSliderRecord record;
            if (!mPart->GetSliderValueAndRange(category, i, &value, &lower, &upper, &record)) continue;
            // The balance is kept apart from the other values in the part, so it replaces the
            // value just read. This is the reverse of the conversion in WMTuningSlider::OnMessage.
            if (record.mKey == kBalanceSliderKey) value = BalanceToSlider(mPart->GetBalance());
            AddSliderRow(*this, new (std::nothrow) WMTuningSlider(this, record, value, lower, upper));
        }
    }
    // The selection is set before Refresh, which reads it for the description text and the
    // selected slider's lock.
    SetSelection(0, 0);
    RefreshSlots();
    Refresh();
}

// The casts rely on ShowCategory filling the menu with WMTuningSlider rows and nothing else. A
// different widget type added to this menu would be read as a slider here.
WMTuningSlider* FECustomizeTuning::GetSlider(int row) const {
    auto* datum = static_cast<WidgetDatum*>(GetDatum(row));
    return datum != nullptr ? static_cast<WMTuningSlider*>(datum->widget) : nullptr;
}

uint32_t FECustomizeTuning::SelectedDescription() const {
    const WMTuningSlider* slider = GetSlider(GetSelectedIndex());
    return slider != nullptr ? slider->GetRecord().mDescriptionKey : 0;
}

// Writes the rows of the shown category, addressing each value by the record's class and
// collection keys and not by row number, so sliders left out of the list cannot shift the others.
void FECustomizeTuning::CommitSliders() {
    if (mPart == nullptr) return;
    for (int i = 0; i < GetDatumCount(); ++i)
        if (const WMTuningSlider* slider = GetSlider(i)) {
            const FETuningSliderRecord& r = slider->GetRecord();
            mPart->SetValue(Attrib::RefSpec(r.mClassKey, r.mCollectionKey), slider->GetValue());
        }
}

void FECustomizeTuning::Refresh() {
    const char* p = MenuScreen::GetPackageName();
    FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("TUNING_DESCRIPTION")), SelectedDescription());
    if (mPart != nullptr && mBaseRide != nullptr) {
        CommitSliders();
        // Tuning is applied to a fresh copy on each refresh. Applying it to mBaseRide itself would
        // pile one change on another and spoil the comparison.
        RideInfo tuned(*mBaseRide);
        mPart->ApplyToRideInfo(&tuned);
        DALVehicleCommands::GetSliderStats stats(&tuned, mVehicleKey, mMode);
        stats.Execute();
        for (int i = 0; i < CarStatsWidget::kBars; ++i) {
            const auto& s = stats.mSliders[i];
            mRating[i] = s.position.fraction;
            // The delta is measured from the ratings taken in Setup, not from the previous
            // refresh. With a base of 0.50, ratings of 0.60 and then 0.55 show +0.10 and then
            // +0.05.
            mStats.SetBarWithDelta(i, s.label, s.position.segment, s.position.fraction,
                                   mRating[i] - mBase[i]);
        }
        DALVehicleCommands::GetTierForCustomizableCar tier(&tuned, mVehicleKey, mMode);
        tier.Execute();
        mStats.ShowTier(tier.mTier);
        if (!mInGarage) TuningLiveVehicleService::Get().ApplyConfiguration(tuned);
    }
    // Lock icons of the visible rows and of the selected slider.
    const int top = GetTopIndex();
    // Lock objects belong to screen rows, sliders to list positions. With the top index at 1,
    // LOCK_GROUP_2 shows the state of slider 2. A screen row past the end of the list has no
    // slider and hides its icon.
    for (int row = 0; row < kRows; ++row) {
        const WMTuningSlider* slider = GetSlider(top + row);
        Script(p, FEHashNumbered("LOCK_GROUP_%d", row + 1),
               slider != nullptr && slider->IsLocked() ? "SHOW" : "HIDE");
    }
    const WMTuningSlider* selected = GetSlider(GetSelectedIndex());
    Script(p, kSelectedLockObject, selected != nullptr && selected->IsLocked() ? "SHOW" : "HIDE");
    // Category 3 uses the three-row layout, so the fourth icon is hidden after the loop has had
    // its say.
    if (mCategory == 3) Script(p, FEHashUpper("LOCK_GROUP_4"), "HIDE");
    if (GetDatumCount() == 1) {
        Script(p, FEHashUpper("RIGHT_ARROW_4"), "INACTIVE");
        Script(p, FEHashUpper("LEFT_ARROW_4"), "INACTIVE");
    }
}

void FECustomizeTuning::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    // The base class goes first so that the row has stepped, or the selection has moved, before
    // Refresh reads it. Up and down need the refresh too, as the description and the selected lock
    // follow the selection.
    ArrayWidgetMenu::NotificationMessage(message, object, controllerMask, package);
    if (message == FEStateMessages::kLeft || message == FEStateMessages::kRight ||
        message == FEStateMessages::kUp || message == FEStateMessages::kDown)
        Refresh();
}

// ---- the flow

FECustomizeTuningStateManager::FECustomizeTuningStateManager(FEStateManager* parent, int entryValue,
                                                             const uint32_t words[8])
    : FEStateManager(parent, entryValue), mEntryValue(entryValue) {
    for (int i = 0; i < 8; ++i)
        mWords[i] = words != nullptr ? words[i] : 0;
}

// Settles the car, blueprint and mode before the screen is opened. Outside the garage, a car that
// is missing or carries the lock flag leads to sub-state 1, the error dialog, and the return keeps
// the tuning package from being opened.
void FECustomizeTuningStateManager::Start() {
    if (!InGarage()) {
        int handle = -1;
        DALManager::Get().GetInt(kCurrentCarId, &handle, -1, -1, -1);
        mCar = FindCar(handle);
        if (mCar == nullptr || (mCar->mFlags & kCarFlagTuningLocked) != 0) {
            ShowSubState(1);
            return;
        }
        // The car's row of the career car table: the career's table in a
        // normal career hub, the race days' otherwise.
        int normalHub = 0;
        DALManager::Get().GetInt(kNormalHubId, &normalHub, -1, -1, -1);
        if (const FECareer* career = GetFECareer()) {
            const FECareerCarTable& table = career->mTables[normalHub != 0 ? 0 : 1];
            // The first match wins: the break ends the column loop and the test of mCareerRow ends
            // the row loop. Without a match both indexes stay -1.
            for (int row = 0; row < FECareer::kNumModes && mCareerRow < 0; ++row)
                for (int column = 0; column < FECareer::kEntries; ++column)
                    if (table.mHandles[row][column] == mCar->mHandle) {
                        mCareerRow = row;
                        mCareerColumn = column;
                        break;
                    }
        }
        mMode = int(mCar->GetCarMode());
        DALVehicleCommands::GetActiveBlueprintNumber active(mCar->mHandle);
        active.Execute();
        // A slot number that is not valid falls back to blueprint 0, since the number later picks
        // the record that is read and written.
        mBlueprint = FECustomizationRecord::ValidSlot(active.mSlot) ? active.mSlot : 0;
    } else {
        CustomizeSession& session = CustomizeSession::Get();
        mCar = session.GetCar();
        mBlueprint = session.GetBlueprint();
        mMode = mCar != nullptr ? int(mCar->GetCarMode()) : 0;
    }
    // Comes last because OnActivate reads the car, blueprint and mode set above.
    SwitchToPackage(FECustomizeTuning::kPackage, 0);
}

void FECustomizeTuningStateManager::OnActivate() {
    if (GetSubState() != 0) return;
    FECustomizeTuning* screen = FECustomizeTuning::Get();
    // A screen that already has its part has been set up. Returning here keeps a later activation
    // from replacing the part and losing the edits in it.
    if (screen == nullptr || screen->GetPart() != nullptr) return;
    RideInfo ride;
    TuningSelectablePart* part = nullptr;
    if (InGarage()) {
        CustomizeSession& session = CustomizeSession::Get();
        session.BuildBlueprintRideInfo(&ride);
        part = session.GetTuningPart();
    } else if (mCar != nullptr) {
        const FECustomizationRecord* record = mCar->GetCustomization();
        // The configuration is layered: the car type first, then stock parts, then the blueprint's
        // choices on top. A car without a customization record stays stock. The part is refreshed
        // from the finished result, so its sliders start from this configuration.
        ride.Init(mCar->GetCarTypeKey(), 0, false, nullptr);
        ride.SetStockParts();
        if (record != nullptr) record->BuildRideInfo(&ride, mBlueprint);
        part = new (std::nothrow) TuningSelectablePart(mCar, mBlueprint);
        if (part != nullptr) part->RefreshFromRideInfo(ride);
    }
    screen->Setup(part, ride, mWords, mCar != nullptr ? mCar->mVehicleKey : 0, mMode, InGarage());
    mCategory = 0;
}

void FECustomizeTuningStateManager::StepCategory(int step) {
    if (GetSubState() != 0) return;
    // Adding the category count keeps the left operand of % from going negative. With four
    // categories, -1 from category 0 gives (0 - 1 + 4) % 4 = 3, and +1 from category 3 gives 8 % 4
    // = 0.
    mCategory = (mCategory + step + kNumTuningCategories) % kNumTuningCategories;
    if (FECustomizeTuning* screen = FECustomizeTuning::Get()) {
        // ShowCategory clears the rows, so they are saved first. Refresh has normally done so
        // already, but not when the base configuration is missing.
        screen->CommitSliders();
        screen->ShowCategory(mCategory);
    }
}

void FECustomizeTuningStateManager::OnLeftTriggerPressed() {
    FEPlayEventSound(kSoundLeftTrigger);
    StepCategory(-1);
}

void FECustomizeTuningStateManager::OnRightTriggerPressed() {
    FEPlayEventSound(kSoundRightTrigger);
    StepCategory(+1);
}

void FECustomizeTuningStateManager::OnButtonPressed4() {
    if (GetSubState() != 0) return;
    const FECustomizeTuning* screen = FECustomizeTuning::Get();
    // The description is remembered before the sub-state changes, because ShowState takes the
    // dialog's text from mDescription.
    mDescription = screen != nullptr ? screen->SelectedDescription() : 0;
    ShowSubState(2);
}

void FECustomizeTuningStateManager::OnButtonPressed5() {
    if (GetSubState() != 0) return;
    FEPlayEventSound(kSoundAccept);
    // Nothing is reset yet: sub-state 3 asks for confirmation, and OnButtonSelected acts on the
    // answer.
    ShowSubState(3);
}

// Writes the part as it stands. Row values not yet committed are not included, so OnBack calls
// CommitSliders first.
void FECustomizeTuningStateManager::WritePart() {
    const FECustomizeTuning* screen = FECustomizeTuning::Get();
    if (screen == nullptr || screen->GetPart() == nullptr || mCar == nullptr) return;
    screen->GetPart()->WriteToCarRecord(mCar->GetCustomization(), mBlueprint);
}

void FECustomizeTuningStateManager::OnButtonSelected(uint32_t button) {
    switch (GetSubState()) {
    case 1:
        ReturnToParent(false);
        break;
    case 2:
        SendToTopPackage(kBackTransition);
        GoForwardToState(0);
        break;
    case 3:
        // The second button resets every slider and the balance.
        if (FEIsConfirmButton(button))
            if (FECustomizeTuning* screen = FECustomizeTuning::Get();
                screen != nullptr && screen->GetPart()) {
                // The reset part is previewed or stored before the rows are rebuilt from it.
                // Outside the garage the reset is thus in the blueprint at once, without waiting
                // for back.
                screen->GetPart()->Reset();
                if (InGarage())
                    screen->GetPart()->Preview(false);
                else
                    WritePart();
                screen->ShowCategory(mCategory);
            }
        SendToTopPackage(kBackTransition);
        GoForwardToState(0);
        FEPlayEventSound(kSoundAccept);
        break;
    default:
        break;
    }
}

// From the sliders, back keeps the edits and leaves the flow. From the information and reset
// dialogs it just closes the dialog, so backing out of the reset question changes nothing. The
// error dialog has no case here and is left through OnButtonSelected.
void FECustomizeTuningStateManager::OnBack() {
    switch (GetSubState()) {
    case 0:
        if (FECustomizeTuning* screen = FECustomizeTuning::Get(); screen != nullptr && screen->GetPart()) {
            screen->CommitSliders();
            if (InGarage()) {
                screen->GetPart()->Preview(true);
                ShoppingCart::Get().AddTopSelection();
            } else {
                WritePart();
            }
        }
        FEPlayEventSound(kSoundBack);
        ReturnToParent(false);
        break;
    case 2:
        SendToTopPackage(kDialogBack);
        GoForwardToState(0);
        break;
    case 3:
        SendToTopPackage(kDialogBack);
        FEPlayEventSound(kSoundBack);
        GoForwardToState(0);
        break;
    default:
        break;
    }
}

void FECustomizeTuningStateManager::ShowState() {
    switch (GetSubState()) {
    case 1:
        FEShowDialogButtons(kErrorText, 1, 0x13950307u, 0, 0, true);
        break;
    case 2:
        FEShowDialogButtons(mDescription, 1, 0x13950307u, 0, 0, true);
        break;
    case 3:
        FEShowDialogButtons(kResetText, 2, 0xCFEF68CAu, 0xD8E7E79Eu, 0, true);
        break;
    default:
        break;
    }
}

namespace {
FEStateManager* MakeTuning(const FEFlowRequest& r) {
    // In the garage the customise flow hands over its current car record.
    uint32_t words[8] = {};
    // The words stay zero for an entry other than 0 or when no customise flow is current.
    if (const FECustomizeStateManager* flow =
            r.entryValue == 0 ? FECustomizeStateManager::Current() : nullptr) {
        // Keeps the copy within bounds: the car record must be exactly eight 32-bit words, 32
        // bytes, or the build stops.
        static_assert(sizeof(DALCarListEntry) == sizeof words);
        std::memcpy(words, &flow->CurrentCar(), sizeof words);
    }
    return new (std::nothrow) FECustomizeTuningStateManager(r.parent, r.entryValue, words);
}
MenuScreen* MakeTuningScreen(const ScreenConstructorData& data) {
    return new (std::nothrow) FECustomizeTuning(data);
}
MenuScreen* MakeShowcase(const ScreenConstructorData& data) {
    return new (std::nothrow) FeShowcase(data);
}
} // namespace

void InstallTuningScreens() {
    // Start opens the screen by kPackage, so the factory has to be registered under that same
    // name.
    FEFlows::Register(FECustomizeTuningStateManager::kFlowName, &MakeTuning);
    RegisterScreenFactory(FECustomizeTuning::kPackage, &MakeTuningScreen);
    RegisterScreenFactory(FeShowcase::kPackage, &MakeShowcase);
}

} // namespace Garage
