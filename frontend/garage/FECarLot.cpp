/*
 * Runs the garage's showroom, where the player browses stock cars by drive layout and buys one.
 * The flow builds sorted lists when browsing begins, and ShowCar pushes the selected car to the
 * garage display and to the screen object, which does the text and icon output. Accepting a car
 * passes through the sale, car limit, marker and cash checks to the mode dialog; Buy then pays,
 * creates the car and hands over to the customise flow. The sub state decides what each input
 * means, so the handlers test it before acting. Screen and flow are each reachable through a
 * global pointer that can be null.
 */
#include "frontend/garage/FECarLot.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALRewards.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/DynoRows.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <memory>
#include <new>

namespace Garage {

namespace {

FECarLotStateManager* gCarLot = nullptr;
// Set by the screen's constructor and cleared by its destructor, so the flow checks for null
// before drawing through it.
FECarLot* gCarLotScreen = nullptr;
// The showroom car last shown, for the screens that follow it.
int32_t gShowroomCar = -1;

constexpr const char* kPhotoFlow = "FEPhotoModeStateManager";
constexpr const char* kShowroomMove = "FEICECAM_CAM5";
constexpr const char* kShowroomMoveBack = "FEICECAM_CAM5BCK";
constexpr int kCashId = 6005;
constexpr int kUnlockedId = 6016;
constexpr int kMarkerHeldId = 16002;
constexpr int kMetricId = 5135;

// Dialog texts and buttons.
constexpr uint32_t kLimitText = 0x9C982CBE;
constexpr uint32_t kNoCashText = 0x971B8A21;
constexpr uint32_t kMarkerText = 0x1B77D8C7;
constexpr uint32_t kUseCashButton = 0xBD60322E;
constexpr uint32_t kUseMarkerButton = 0x0BC33EA5;
constexpr uint32_t kOkButton = 0x8BC24009;

// The screen's objects.
constexpr uint32_t kPositionObject = 0x5E74C695;
constexpr uint32_t kPositionText = 0x483F6065;
// Indexed by tab number; ShowCarInfo uses the first three again as the names of drive layouts 0 to
// 2.
constexpr uint32_t kTabLabels[4] = {0xDC9305E5, 0xDC9338F1, 0xDC92F0A0, 0xDC92EF3D};
constexpr uint32_t kTierImage = 0x24344458;
constexpr uint32_t kBuyableObject = 0x4530BBA3;
constexpr uint32_t kNotForSaleObject = 0x5488C150;
constexpr uint32_t kPriceObject = 0x281E2E87;
constexpr uint32_t kCashObject = 0x1930B057;
constexpr uint32_t kCurrencyFormat = 0xE97F5CFC;
constexpr uint32_t kLayoutObject = 0x8ACE2709;
constexpr uint32_t kStatHeaders = 0x7767EBC4; // 0x7767EBC4-0x7767EBC9
constexpr uint32_t kStatValues = 0x8ACE270A;  // 0x8ACE270A-0x8ACE270E

void Sound(int type) {
    GarageFlowOutputService::Get().PlaySound(type);
}

// Fills at most three buttons and drops the rest. An argument of 0 or more marks the text as
// formatted with that number, so 0 is a real value and -1 means plain text. The sub state is
// stored in the dialog but not changed here; the caller sets it.
void Dialog(int subState, uint32_t text, std::initializer_list<uint32_t> buttons, int argument = -1) {
    GarageDialog d;
    d.mSubState = subState;
    d.mText = text;
    for (uint32_t b : buttons)
        if (d.mButtonCount < 3) d.mButtons[d.mButtonCount++] = b;
    d.mFormatted = argument >= 0;
    d.mArgument = argument;
    GarageFlowOutputService::Get().ShowDialog(d);
}

template <class... A> void PrintLocalized(const char* package, uint32_t object, uint32_t format, A... a) {
    FEPrintf(package, object, GetLocalizedString(format), a...);
}

// Null both when there is no car database and when the handle is unknown, so callers need one
// test.
const FEPlayerCarEntry* FindCar(int32_t handle) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    return db != nullptr ? db->FindCarByHandle(handle) : nullptr;
}

} // namespace

// ---- what the showroom reads of a car
bool ShowroomData::IsLockedForPurchase(const DALCarListEntry& car) {
    const FEPlayerCarEntry* entry = FindCar(car.mHandle);
    bool locked = false;
    return entry != nullptr && GetFECarDataSource().GetFrontendPurchaseLock(entry->mFrontendKey, &locked) &&
           locked;
}

// Goes from the handle to the database record, then to the vehicle's attributes, and rates those
// with the metric of mode 0. A failed step gives 0, which ShowCar turns into the first tier image.
int ShowroomData::GripRating(int32_t handle) {
    const FEPlayerCarEntry* entry = FindCar(handle);
    if (entry == nullptr) return 0;
    const Attrib::Instance vehicle(Attrib::FindCollection(Physics::kPVehicleClassKey, entry->mVehicleKey));
    if (!vehicle.IsValid()) return 0;
    return Physics::GetPerformanceRating(vehicle, Physics::GetRatingMetricForMode(0), 0);
}

// On failure the caller's structure is left untouched, so it keeps whatever values it held before
// the call.
bool ShowroomData::GetCarStats(int32_t handle, ShowroomCarStats* stats) {
    DALVehicleCommands::GetCarStats figures(handle);
    if (stats == nullptr || !figures.Execute()) return false;
    stats->horsepower = figures.mHorsepower;
    stats->horsepowerRpm = figures.mHorsepowerRpm;
    stats->torque = figures.mPeakTorque;
    stats->torqueRpm = figures.mPeakTorqueRpm;
    stats->topSpeedMph = figures.mTopSpeedMph;
    stats->topSpeedKmh = figures.mTopSpeedKmh;
    stats->time0To60 = figures.mTime0To60;
    stats->time0To100 = figures.mTime0To100;
    return true;
}

// Orders by the localised name, so the sequence depends on the language in use. The comparison is
// by character code, and a missing string counts as empty. If either car has no database record
// the answer is false both ways, which puts neither one first.
bool CompareCarsByName(const DALCarListEntry& a, const DALCarListEntry& b) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (db == nullptr) return false;
    const FEPlayerCarEntry* ca = db->FindCarByHandle(a.mHandle);
    const FEPlayerCarEntry* cb = db->FindCarByHandle(b.mHandle);
    if (ca == nullptr || cb == nullptr) return false;
    const char* na = GetLocalizedString(ca->GetNameHash());
    const char* nb = GetLocalizedString(cb->GetNameHash());
    return std::string_view(na != nullptr ? na : "") < std::string_view(nb != nullptr ? nb : "");
}

// ---- the screen
FECarLot::FECarLot(const ScreenConstructorData& data) : MenuScreen(data) {
    gCarLotScreen = this;
    PrintLocalized(mPackageName, kCashObject, kCurrencyFormat, FEScreenInt(kCashId));
    FEngSetLanguageHash(FEngFindObject(mPackageName, 0x7D5ABBC0), 0x090A1C88);
    FEngSetLanguageHash(FEngFindObject(mPackageName, 0x612ACF56), 0xBD60322E);
}

// The pointer is cleared only while it still refers to this screen, so destroying an old screen
// after a new one was made does not disconnect the new one.
FECarLot::~FECarLot() {
    if (gCarLotScreen == this) gCarLotScreen = nullptr;
}

FECarLot* FECarLot::Get() {
    return gCarLotScreen;
}

// Gives null when memory runs out instead of throwing.
MenuScreen* FECarLot::Create(const ScreenConstructorData& data) {
    return new (std::nothrow) FECarLot(data);
}

// The position is counted from one: the flow passes its index plus one, so index 0 of 12 cars is
// shown as 1 and 12.
void FECarLot::ShowPosition(int n, int count) {
    PrintLocalized(mPackageName, kPositionObject, kPositionText, n, count);
}

void FECarLot::ShowTab(int tab) {
    // Keeps the lookup inside the four labels; another number leaves the old label standing.
    if (tab < 0 || tab > 3) return;
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashUpper("FONT_QRV_BODY_1")), kTabLabels[tab]);
}

void FECarLot::ShowDriftIcon(int driveLayout) {
    FEngSetScript(FEngFindObject(mPackageName, FEHashUpper("MODE_ICON_DRIFT")),
                  FEHashUpper(driveLayout == 1 ? "INACTIVE" : "ACTIVE"), true);
}

// Cash is passed in rather than read here, so Buy can call this again after payment to show the
// new balance. The unit setting is read on each call, so a change shows up the next time a car is
// drawn.
void FECarLot::ShowCarInfo(int price, int cash, const DALCarListEntry& car, uint32_t logoKey, int driveLayout,
                           const ShowroomCarStats& stats) {
    const char* p = mPackageName;
    PrintLocalized(p, kPriceObject, kCurrencyFormat, price);
    PrintLocalized(p, kCashObject, kCurrencyFormat, cash);
    FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("CAR_TYPE_DATA")), car.mNameHash);
    FEngSetTextureHash(FEngFindObject(p, FEHashUpper("CAR_LOGO")), logoKey);
    if (driveLayout >= 0 && driveLayout <= 2)
        FEngSetLanguageHash(FEngFindObject(p, kLayoutObject), kTabLabels[driveLayout]);
    const bool metric = FEScreenInt(kMetricId) != 0;
    // Six headers face five printed figures because the drive layout, set just above, is a value
    // of its own. The last two headers follow the unit setting.
    const uint32_t headers[6] = {0xFE52954D,
                                 0xDB1BC1F5,
                                 0xFC746667,
                                 0xC4607DD2,
                                 metric ? 0x2F7DF1B2u : 0x0D33B129u,
                                 metric ? 0x3D7CE578u : 0x2F7DFA34u};
    for (int i = 0; i < 6; ++i)
        FEngSetLanguageHash(FEngFindObject(p, kStatHeaders + uint32_t(i)), headers[i]);
    // Torque is stored in ft-lb; metric shows newton metres.
    const float torque = metric ? stats.torque * Garage::kFtLbToNm : stats.torque;
    // Power is printed as stored in both unit systems. Torque is converted, while top speed is
    // picked from two stored figures, and each takes a format that matches its unit.
    PrintLocalized(p, kStatValues, 0x78B9E1D8, stats.horsepower, stats.horsepowerRpm);
    PrintLocalized(p, kStatValues + 1, metric ? 0xCF4D0EE3 : 0x62B4B1C0, torque, stats.torqueRpm);
    PrintLocalized(p, kStatValues + 2, metric ? 0x30A6B176 : 0x199F9378,
                   metric ? stats.topSpeedKmh : stats.topSpeedMph);
    PrintLocalized(p, kStatValues + 3, 0xDEDF6E62, stats.time0To60);
    PrintLocalized(p, kStatValues + 4, 0xDEDF6E62, stats.time0To100);
}

// ---- the flow
FECarLotStateManager::FECarLotStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay())
        display->StartCameraMove(kShowroomMove);
    gCarLot = this;
}

FECarLotStateManager::~FECarLotStateManager() {
    if (gCarLot == this) gCarLot = nullptr;
}

FECarLotStateManager* FECarLotStateManager::Current() {
    return gCarLot;
}

// Returns the button's index in the mode table, 0 to 3, or 4 when the button is not in it.
int FECarLotStateManager::ModeFromButton(uint32_t button) {
    for (int mode = 0; mode < 4; ++mode)
        if (button == kModeButtons[mode]) return mode;
    return 4;
}

int FECarLotStateManager::Cash() const {
    return FEScreenInt(kCashId);
}

// Null for an empty tab or an index out of range. The pointer refers into mShown, so it must not
// be kept across StepTab or EnterBrowsing, which replace that list.
const DALCarListEntry* FECarLotStateManager::ShownCar() const {
    if (mIndex < 0 || mIndex >= int(mShown.size())) return nullptr;
    return &mShown[size_t(mIndex)];
}

void FECarLotStateManager::Start() {
    // OnChildFinished calls Start again while the sub state is still photo mode, and that is how a
    // return is told from a first entry. It must be read before the package switch, and the lists
    // are not rebuilt, so tab and index still fit them.
    const bool fromPhotoMode = mSubState == kPhotoMode;
    SwitchToPackage(kCarLotPackage, fromPhotoMode ? kPhotoMode : kBrowsing);
    if (fromPhotoMode) {
        // Back from photo mode: the same tab and car.
        if (FECarLot* screen = FECarLot::Get()) screen->ShowTab(mTab);
        ShowCar();
        SetSubState(kBrowsing);
        return;
    }
    EnterBrowsing();
}

void FECarLotStateManager::EnterBrowsing() {
    DALVehicleCommands::GetStockCars stock;
    ScreenDataAccess().ExecuteCommand(&stock);
    // Sorting before the split gives the full list and the three layout lists the same order
    // without sorting each. Cars with equal names keep the order in which they were delivered.
    std::stable_sort(stock.mCars.begin(), stock.mCars.end(), &CompareCarsByName);
    for (auto& list : mByLayout)
        list.clear();
    mAll.clear();
    ShowroomData& data = ShowroomDataService::Get();
    // Either switch bypasses the purchase lock, so locked cars are listed as well.
    const bool unlockAll = data.PurchaseUnlockSwitch() || data.ShowAllSwitch();
    for (const DALCarListEntry& car : stock.mCars) {
        if (!unlockAll && data.IsLockedForPurchase(car)) continue;
        // A drive type outside 0 to 2 has no list of its own; such a car appears under the tab of
        // all cars alone.
        if (car.mDriveType >= 0 && car.mDriveType <= 2) mByLayout[car.mDriveType].push_back(car);
        mAll.push_back(car);
    }
    mTab = kAllTab;
    mShown = mAll;
    mIndex = 0;
    ShowCar();
}

// Brings the garage, the price, the sale state and the screen into line with mIndex. It is called
// after each change of tab or index, and again for event 5, so it has to stand being repeated for
// the same car.
void FECarLotStateManager::ShowCar() {
    const DALCarListEntry* car = ShownCar();
    const FEPlayerCarEntry* entry = car != nullptr ? FindCar(car->mHandle) : nullptr;
    if (entry == nullptr) return; // the screen keeps what it showed
    gShowroomCar = car->mHandle;
    FECarLot* screen = FECarLot::Get();
    if (screen != nullptr) screen->ShowDriftIcon(car->mDriveType);

    // The garage shows the stock car.
    FeGarageMain* garage = FeGarageMain::Get();
    // A refresh already pending is enough, so quick stepping does not ask for another.
    if (garage != nullptr && !garage->IsRefreshPending()) garage->RequestCarRefresh();
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay()) {
        std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo(entry->GetCarTypeKey()));
        if (ride != nullptr) {
            ride->SetStockParts();
            display->ShowRide(*ride);
        }
    }
    // The garage is told to show its car the first time only; later calls just change the ride.
    if (!mCarShownOnce && garage != nullptr) garage->ShowCar(true);
    mCarShownOnce = true;

    mPrice = car->mPrice;
    ShowroomData& data = ShowroomDataService::Get();
    const char* p = kCarLotPackage;
    // Tier images are numbered from one while ratings start at zero: a rating of 2 picks
    // "CAR_TIER_3".
    FEngSetTextureHash(FEngFindObject(p, kTierImage),
                       FEHashNumbered("CAR_TIER_%d", data.GripRating(car->mHandle) + 1));
    const bool buyable = FEScreenInt(kUnlockedId, int(entry->mFrontendKey)) > 0;
    // OnAccept relies on this flag, so it has to be set again for each car shown.
    mNotForSale = !buyable;
    if (buyable) {
        FEngShowObject(p, kBuyableObject);
        FEngSetScript(FEngFindObject(p, kNotForSaleObject), FEHashUpper("HIDE"), true);
    } else {
        FEngShowObject(p, kNotForSaleObject);
        FEngSetScript(FEngFindObject(p, kBuyableObject), FEHashUpper("HIDE"), true);
    }
    ShowroomCarStats stats;
    data.GetCarStats(car->mHandle, &stats);
    if (screen != nullptr) {
        screen->ShowCarInfo(mPrice, Cash(), *car, car->mLogoHash, car->mDriveType, stats);
        screen->ShowPosition(mIndex + 1, int(mShown.size()));
    }
    mLocked = data.IsLockedForPurchase(*car);
}

void FECarLotStateManager::StepCar(int step) {
    if (mSubState == kBrowsing && !mShown.empty()) {
        const int count = int(mShown.size());
        // Adding the count keeps the left side from going negative, since % in C++ keeps the sign.
        // With 10 cars at index 0, a step of -1 gives (0 - 1 + 10) % 10 = 9, and from index 9 a
        // step of 1 gives 0.
        mIndex = (mIndex + step + count) % count;
        ShowCar();
        Sound(step < 0 ? 7 : 8);
    } else if (mSubState == kModeDialog) {
        // The dialog's focus: a plain tick when it did not move.
        const bool moved = mFocus != mModeFocus;
        mModeFocus = mFocus;
        Sound(moved ? (step < 0 ? 7 : 8) : (step < 0 ? 22 : 23));
    }
}

void FECarLotStateManager::OnLeft(uint32_t) {
    StepCar(-1);
}

void FECarLotStateManager::OnRight(uint32_t) {
    StepCar(1);
}

// The table gives the tab to go to from each current tab, and a tab out of range is treated as the
// tab of all cars. The index returns to 0 because the old one may not exist in the new list. An
// empty list is allowed: the label changes, but ShowCar returns early and the previous car's
// details stay.
void FECarLotStateManager::StepTab(const int* order) {
    mTab = order[mTab >= 0 && mTab <= 3 ? mTab : kAllTab];
    mShown = mTab == kAllTab ? mAll : mByLayout[mTab];
    mIndex = 0;
    if (FECarLot* screen = FECarLot::Get()) screen->ShowTab(mTab);
    ShowCar();
}

void FECarLotStateManager::OnLeftTriggerPressed() {
    if (mSubState != kBrowsing) return;
    // The left trigger goes up through the tabs and wraps from 3 to 0; the right trigger's table
    // is its inverse, so one press of each returns to the same tab.
    static constexpr int kNext[4] = {1, 2, 3, 0};
    StepTab(kNext);
    Sound(13);
}

void FECarLotStateManager::OnRightTriggerPressed() {
    if (mSubState != kBrowsing) return;
    static constexpr int kPrevious[4] = {3, 0, 1, 2};
    StepTab(kPrevious);
    Sound(14);
}

// The checks run in a fixed order: not for sale, car limit reached, marker held, then cash. The
// first that applies decides the next step, and nothing is paid here; payment waits for the mode
// choice in Buy.
void FECarLotStateManager::OnAccept() {
    if (mSubState != kBrowsing || ShownCar() == nullptr) return;
    if (mNotForSale) {
        Sound(18);
        return;
    }
    DALVehicleCommands::MaximumPurchasedCarsReached limit;
    ScreenDataAccess().ExecuteCommand(&limit);
    if (limit.mReached) {
        // This dialog is raised directly because its text takes the limit as a number, which
        // ShowState has no case for. The sub state is then set by hand so that OnButtonSelected
        // and OnBack can close it.
        Dialog(kLimitMessage, kLimitText, {FEDialogTexts::kOK}, limit.mLimit);
        SetSubState(kLimitMessage);
        Sound(18);
        return;
    }
    // With a marker held, the player chooses the payment first and the price is not compared yet;
    // OnButtonSelected does that if cash is chosen.
    if (FEScreenInt(kMarkerHeldId, kFreeCarMarker) > 0) {
        ShowSubState(kMarkerOrCash);
    } else {
        mPayWithCash = true;
        // Exactly the price is enough: 30000 in cash buys a car costing 30000.
        if (Cash() >= mPrice)
            SwitchToPackage(Packages::kModeSelect, kModeDialog);
        else
            ShowSubState(kNotEnoughCash);
    }
    Sound(1);
}

void FECarLotStateManager::OnSubStateChanged() {
    if (mSubState != kModeDialog) return;
    // The drift mode is offered only for cars of that drive layout.
    const DALCarListEntry* car = ShownCar();
    mModeOneEnabled = car != nullptr && car->mDriveType == 1;
    // Both focus values start on the first mode button, so the first step in the dialog is
    // compared with a known position and not with one left from an earlier visit.
    mModeFocus = mFocus = kModeButtons[0];
}

void FECarLotStateManager::ShowState() {
    switch (mSubState) {
    case kNotEnoughCash:
        Dialog(kNotEnoughCash, kNoCashText, {FEDialogTexts::kOK});
        break;
    case kMarkerOrCash:
        Dialog(kMarkerOrCash, kMarkerText, {kUseCashButton, kUseMarkerButton});
        break;
    case kOneButtonMessage:
        Dialog(kOneButtonMessage, kMarkerText, {kOkButton});
        break;
    default:
        break;
    }
}

// Handles the answer to whichever dialog the sub state names; a button arriving in another sub
// state is ignored.
void FECarLotStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case kModeDialog:
        Buy(ModeFromButton(button));
        break;
    case kMarkerOrCash:
        if (button == kUseMarkerButton) {
            mPayWithCash = false;
            GoForwardToPackage(Packages::kModeSelect, kModeDialog, 1);
        } else {
            mPayWithCash = true;
            // Reaching the payment question did not need enough cash, so the price is checked now,
            // before the mode dialog opens.
            if (Cash() < mPrice)
                GoForwardAndShow(kNotEnoughCash);
            else
                GoForwardToPackage(Packages::kModeSelect, kModeDialog, 1);
        }
        break;
    case kOneButtonMessage:
        mPayWithCash = false;
        GoForwardToState(kBrowsing);
        break;
    case kLimitMessage:
    case kNotEnoughCash:
        GoForwardToState(kBrowsing);
        break;
    default:
        break;
    }
}

// Uses the price and payment choice stored by earlier steps, so ShowCar and a payment decision
// must have come first. The steps are ordered: pay, create the car in the chosen mode, redraw,
// then open the customise flow with the new car's handle.
void FECarLotStateManager::Buy(int mode) {
    const DALCarListEntry* car = ShownCar();
    if (car == nullptr) return;
    if (mPayWithCash) {
        ScreenDataAccess().SetInt(kCashId, Cash() - mPrice, -1, -1, -1);
    } else {
        DL_RW_UtilizePlayerMarker use(kFreeCarMarker);
        ScreenDataAccess().ExecuteCommand(&use);
    }
    DALVehicleCommands::CreateCustomizableCar create(car->mHandle, mode);
    ScreenDataAccess().ExecuteCommand(&create);
    mBoughtHandle = create.mHandle;
    LogVehicleTelemetry("PURC", car->mHandle);
    ShowroomCarStats stats;
    ShowroomDataService::Get().GetCarStats(car->mHandle, &stats);
    // Cash is read again here, so the screen shows the balance after the purchase.
    if (FECarLot* screen = FECarLot::Get())
        screen->ShowCarInfo(mPrice, Cash(), *car, car->mLogoHash, car->mDriveType, stats);
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = mBoughtHandle;
    request.flag = true; // a new car: the flow saves when it ends
    request.variant = 0;
    if (FEStateManager* customize = FEFlows::Create(kCustomizeFlow, request))
        GoForwardToManager(customize, kCustomize, 2);
    Sound(1);
}

// The end of customising also ends the showroom, while the end of photo mode resumes browsing.
void FECarLotStateManager::OnChildFinished(int) {
    if (mSubState == kCustomize)
        ReturnToParent(true);
    else if (mSubState == kPhotoMode)
        Start();
}

void FECarLotStateManager::OnButtonPressed4() {
    const DALCarListEntry* car = ShownCar();
    if (mSubState != kBrowsing || car == nullptr) return;
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = 1;
    // The photo flow receives the stock car's handle as its variant, since the player does not own
    // this car yet.
    request.variant = car->mHandle;
    if (FEStateManager* photo = FEFlows::Create(kPhotoFlow, request)) {
        GoForwardToManager(photo, kPhotoMode, 1);
        Sound(11);
    }
}

void FECarLotStateManager::OnEvent(int event) {
    // Skipped while customising, because ShowCar would put the stock car back on the garage
    // display.
    if (event == 5 && mSubState != kCustomize) ShowCar();
}

void FECarLotStateManager::OnBack() {
    if (mSubState == kBrowsing) {
        if (GarageDisplay* display = CustomizeSession::GetGarageDisplay())
            display->StartCameraMove(kShowroomMoveBack);
        ReturnToParent(false);
    } else if (mSubState >= kModeDialog && mSubState <= kOneButtonMessage) {
        GoBackToState(kBrowsing);
    } else {
        return;
    }
    Sound(2);
}

namespace {
FEStateManager* MakeCarLot(const FEFlowRequest& r) {
    return new (std::nothrow) FECarLotStateManager(r.parent, r.entryValue);
}
} // namespace

// Has to run before the showroom flow is created by name, and registers the screen factory too, so
// that the package gets an FECarLot for the flow to draw on.
void InstallCarLot() {
    FEFlows::Register(kCarLotFlow, &MakeCarLot);
    RegisterScreenFactory(kCarLotPackage, &FECarLot::Create);
}

} // namespace Garage
