/*
 * Drives the garage's customisation as one numbered state machine. Input handlers branch on
 * mSubState, change the car list, repair choice, part list or vinyl layer, and then switch
 * package, ask a question or start a child flow. Working on a blueprint opens the shared
 * CustomizeSession; chosen parts go from its preview stack into the cart, and Finish commits the
 * cart. OnActivate prepares what a new sub-state shows, OnChildFinished picks the way back from a
 * child, and Update does the work put off through flags, so a new sub-state usually needs a place
 * in several of these.
 */
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FECarsBlueprints.h"
#include "frontend/garage/FECustomizationMenu.h"
#include "frontend/garage/FECustomizePartList.h"
#include "frontend/garage/FEGarageDialogs.h"
#include "frontend/garage/FEMorphsmith.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEScreenQueries.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FEBlueprintSummaryScreen.h"
#include "frontend/garage/FECarLot.h"
#include "frontend/garage/FECustomizePaintStateManager.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/FeMyCarsManager.h"
#include "frontend/garage/FePaintScreens.h"
#include "frontend/garage/VinylCatalogue.h"
#include "frontend/garage/VinylScreens.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/TuningFlowName.h"
#include "game/events/Events.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

namespace Garage {

namespace {

// The screens reach the flow and its lists through this pointer; the constructor sets it and the
// destructor clears it.
FECustomizeStateManager* gCurrent = nullptr;

// Child flows the garage makes by name.
constexpr const char* kBlueprintSummaryFlow = "FEBlueprintSummaryStateManager";
constexpr const char* kMorphsmithFlow = "FEMorphsmithStateManager";
constexpr const char* kTuningFlow = kGarageTuningFlowName;
constexpr const char* kPhotoFlow = "FEPhotoModeStateManager";
constexpr int kSaveKind = 18;

// Message-dialog texts by sub-state; two-button questions use no/yes.
struct DialogRow {
    int subState;
    int buttons; // 1 message, 2 confirmation, 3 the wheels dialog, 4 keep/discard
    uint32_t text;
    // True for the texts that take a value, which ShowState supplies in mArgument.
    bool formatted;
};
constexpr uint32_t kVinylNotEditable = FEHashUpper("CUST_VINYL_NOT_EDITABLE");
// A sub-state without a row gets no message dialog from ShowState; the mode choice (5) and the
// repair choice (10) are packages of their own. Row 72 has no text key because ShowState gives it
// a literal text.
const DialogRow kDialogs[] = {
    {3, 1, 0xB23EDF47, false},         {6, 2, 0x2BA22C71, false},  {7, 2, 0x6B1CF6EC, true},
    {8, 1, 0xC06D238A, false},         {9, 1, 0x7B9AA717, true},   {11, 1, 0x8E4CB6D0, false},
    {12, 2, 0x223B5855, false},        {16, 1, 0x1E875149, false}, {17, 2, 0x76369151, false},
    {18, 2, 0x4409DC81, false},        {19, 4, 0xC760E56D, false}, {20, 2, 0x007215D1, false},
    {21, 2, 0x471D355B, false},        {22, 2, 0x6359AF87, false}, {24, 2, 0x3A2EE267, false},
    {25, 2, 0x36B5714A, false},        {26, 2, 0x8DA83F8B, true},  {27, 1, 0x17FFD9BC, false},
    {28, 2, 0x0CF07D21, true},         {54, 3, 0x297F1852, false}, {55, 1, 0x84689C47, false},
    {64, 1, kVinylNotEditable, false}, {65, 2, 0x1E69B3F6, false}, {66, 1, 0x61104EE3, false},
    {67, 1, 0x21F8BC91, false},        {72, 1, 0, false},          {73, 1, 0xFD7A2641, false},
};
constexpr const char* kNoPaintText = "DEBUG ERROR: No paint parts could be found!";
// Indexed by car mode, 0 to 3. Dialog 9 gets the key itself as its argument.
constexpr uint32_t kModeNames[4] = {0xAC8A4B87, 0x3D9D71EE, 0xAC88A553, 0x3EABB786};

const DialogRow* FindDialog(int subState) {
    for (const DialogRow& row : kDialogs)
        if (row.subState == subState) return &row;
    return nullptr;
}

// The part lists: first slot, carbon variants, paired slot, install sound.
struct PartListRow {
    int subState;
    int slot;
    bool carbon;
    // A second slot listed together with the first. Sub-state 48 lists front wheels, 49 rear
    // wheels, and 50 front wheels paired with the rear slot.
    int paired;
    // Null makes PartPurchase play the plain accept sound instead.
    const char* sound;
};
// Sub-states 32 and 33 are part lists too but have no row here, because EnterPartList fills them
// as quick upgrades rather than from a slot.
const PartListRow kPartLists[] = {
    {37, 124, false, kNoSlot, "SOUND_CUST_INSTALL"},
    {38, 123, false, kNoSlot, "SOUND_CUST_DRIVETRAIN_INSTALL"},
    {39, 125, false, kNoSlot, "SOUND_CUST_FORCED_INDUCT_INSTALL"},
    {40, 144, false, kNoSlot, "SOUND_CUST_INSTALL"},
    {41, 10, false, 11, "SOUND_CUST_INSTALL"},
    {42, 146, false, kNoSlot, "SOUND_CUST_TIRES_INSTALL"},
    {43, 131, false, kNoSlot, "SOUND_CUST_NITROUS_INSTALL"},
    {44, kCarSlotBody, true, kNoSlot, nullptr},
    {45, kCarSlotHood, true, kNoSlot, nullptr},
    {46, kCarSlotSpoiler, true, kNoSlot, nullptr},
    {47, kCarSlotRoofScoop, true, kNoSlot, nullptr},
    {48, kCarSlotWheelFront, true, kNoSlot, nullptr},
    {49, kCarSlotWheelRear, true, kNoSlot, nullptr},
    {50, kCarSlotWheelFront, true, kCarSlotWheelRear, nullptr},
    {51, kCarSlotExhaust, true, kNoSlot, nullptr},
    {52, 81, false, kNoSlot, nullptr},
    {53, kCarSlotSeatLeft, false, kNoSlot, nullptr},
};
const PartListRow* FindPartList(int subState) {
    for (const PartListRow& row : kPartLists)
        if (row.subState == subState) return &row;
    return nullptr;
}
// The gap from 34 to 36 is not a list: 34 is the Morphsmith flow started from a part list, and 35
// and 36 are menu levels.
bool IsPartListState(int s) {
    return s == 32 || s == 33 || (s >= 37 && s <= 53);
}

// Menu entries: the level they sit in and what choosing them does.
struct MenuEntry {
    int entry;
    int level;
    int next; // sub-state set (menu level) or part list entered; 0 for special entries
    bool partList;
};
// Entry 79 opens level 30, whose entries 89 and 90 open part lists 32 and 33. Entries 98 to 101
// share level 35 but show different contents, because the group shown is the entry's own id. Rows
// with 0 as the next sub-state are handled one by one in the switch of OnItemChosen.
const MenuEntry kMenuEntries[] = {
    {79, 13, 30, false}, {80, 13, 29, false},  {81, 13, 29, false},  {82, 13, 29, false},
    {83, 13, 29, false}, {84, 13, 29, false},  {85, 13, 0, false},   {86, 13, 0, false},
    {87, 13, 0, false},  {88, 13, 0, false},   {89, 30, 32, true},   {90, 30, 33, true},
    {91, 29, 37, true},  {92, 29, 38, true},   {93, 29, 39, true},   {94, 29, 40, true},
    {95, 29, 41, true},  {96, 29, 42, true},   {97, 29, 43, true},   {98, 29, 35, false},
    {99, 29, 35, false}, {100, 29, 35, false}, {101, 29, 35, false}, {102, 29, 36, false},
    {103, 35, 44, true}, {104, 35, 45, true},  {105, 35, 46, true},  {106, 35, 47, true},
    {107, 35, 0, false}, {108, 35, 0, false},  {109, 35, 52, true},  {110, 35, 53, true},
    {111, 36, 0, false}, {112, 36, 0, false},  {113, 36, 0, false},  {114, 36, 0, false},
    {115, 36, 0, false},
};
const MenuEntry* FindEntry(int entry) {
    for (const MenuEntry& e : kMenuEntries)
        if (e.entry == entry) return &e;
    return nullptr;
}

// The telemetry row of a car: its name key as hexadecimal text.
void LogCarTelemetry(const char* category, const char* event, uint32_t nameKey) {
    // A 32-bit key takes at most eight hexadecimal digits and the terminator, so the text fits.
    char text[16];
    std::snprintf(text, sizeof(text), "%X", unsigned(nameKey));
    GarageServicesService::Get().LogTelemetry(category, event, text);
}

// Null means that no child was made. Callers have to test for it, as each has its own fallback.
FEStateManager* MakeChild(const char* name, FEStateManager* parent, int entryValue,
                          const char* movie = nullptr, int variant = 0) {
    FEFlowRequest request;
    request.parent = parent;
    request.entryValue = entryValue;
    request.movie = movie;
    request.variant = variant;
    return FEFlows::Create(name, request);
}

} // namespace

// Turns a button id into its position in the dialog, 0 to 2, or -1 for an unknown id. The position
// gives the answer: ShowState puts no at 0 and yes at 1. Without a live dialog the ids of the
// normal set are compared.
int DialogButton(uint32_t button) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    for (int i = 0; i < 3; ++i) {
        const uint32_t id = dialog != nullptr ? dialog->GetButtonId(i) : FEDialogScreen::kNormalSet[i];
        if (button == id) return i;
    }
    return -1;
}

void LogVehicleTelemetry(const char* event, int32_t handle) {
    DALVehicleCommands::GetPVehicleKey key(handle);
    key.Execute();
    const Attrib::Instance pvehicle(Physics::kPVehicleClassKey, key.mVehicleKey);
    const auto* layout = static_cast<const uint32_t*>(pvehicle.GetLayoutPointer());
    const Attrib::Collection* c = pvehicle.GetCollection();
    // Word 6 of the layout covers bytes 24 to 27, so the layout has to be at least 28 bytes long.
    // Otherwise a 0 is logged instead of reading past the end.
    const bool hasWord =
        layout != nullptr && c != nullptr && c->GetClass() != nullptr && c->GetClass()->GetLayoutSize() >= 28;
    char text[16];
    std::snprintf(text, sizeof(text), "%X", hasWord ? unsigned(layout[6]) : 0u);
    GarageServicesService::Get().LogTelemetry("CARS", event, text);
}

// ---- output
void GarageFlowOutput::ShowDialog(const GarageDialog& d) {
    // A literal text takes the plain OK dialog, and the text key and buttons are ignored.
    if (d.mLiteral != nullptr) {
        FEShowDialogOK(d.mLiteral);
        return;
    }
    FEShowDialogButtons(d.mText, d.mButtonCount, d.mButtons[0], d.mButtons[1], d.mButtons[2], false);
}
void GarageFlowOutput::PlaySound(int eventType) {
    FEPlayEventSound(eventType);
}
void GarageFlowOutput::PlayNamedSound(const char* name) {
    PlayFESoundByName(name);
}
void GarageFlowOutput::SendToPackage(uint32_t message) {
    // A notice only: without a top package it goes nowhere (the state
    // manager's own send would count a missing package as a finished
    // transition).
    cFEng* feng = cFEng::Get();
    FEPackage* top = FEFindTopPackage();
    if (feng == nullptr || top == nullptr) return;
    feng->GetEngine()->QueueMessage(message, nullptr, top, FETarget_Package, 255);
    feng->GetEngine()->QueueMessage(message, nullptr, top, FETarget_Game, 255);
}

// ---- the list screen's state
void GarageCarList::Load(int32_t keepHandle) {
    mCars.clear();
    if (mFilter == kSharedFilter) {
        DALVehicleCommands::GetSharedBlueprintCars shared(4);
        shared.Execute();
        mCars = shared.mCars;
    } else {
        DALVehicleCommands::GetCustomizableCars own(mFilter, mModelFilter);
        own.Execute();
        mCars = own.mCars;
    }
    mSelected = 0;
    for (size_t i = 0; i < mCars.size(); ++i)
        if (mCars[i].mHandle == keepHandle) mSelected = int(i);
    // The garage car shows while the list has cars.
    if (GarageDisplay* garage = CustomizeSession::GetGarageDisplay()) garage->SetCarVisible(HasCars());
    LoadBlueprints();
}

void GarageCarList::SetFilter(int filter, int32_t keepHandle) {
    // The value -2 leaves the filter as it is. Other values wrap at the ends: below the shared
    // filter gives all cars, above all cars gives the shared filter.
    if (filter != -2)
        mFilter = filter < kSharedFilter ? kAllCars : filter > kAllCars ? kSharedFilter : filter;
    // Dropping the model filter ends the narrowed list that SetCarRecord sets up.
    mModelFilter = -1;
    Load(keepHandle);
}

void GarageCarList::SetCarRecord(const DALCarListEntry& car) {
    mFilter = kAllCars;
    // The model filter holds the handle of a car, not a model number; it narrows the player's cars
    // to those of that car's model.
    mModelFilter = car.mHandle;
    Load(-1);
}

void GarageCarList::SetNameKey(uint32_t key) {
    mEmptyTabLabel = key;
    if (HasCars()) RefreshCarListScreen(*this);
}

void GarageCarList::LoadBlueprints() {
    mRows.clear();
    mBlueprint = 0;
    if (const DALCarListEntry* car = Selected()) {
        DALVehicleCommands::GetBlueprintInfo info(car->mHandle);
        info.Execute();
        mRows = info.mRows;
        // The rest of the flow works with three blueprints per car: StepBlueprint wraps at 3, and
        // the loops over blueprints stop there.
        if (mRows.size() > 3) mRows.resize(3);
    }
    // The car's active blueprint is the one shown first.
    for (size_t b = 0; b < mRows.size(); ++b)
        if (mRows[b].mActive != 0) mBlueprint = int(b);
    RefreshCarListScreen(*this);
}

// Null on an empty list. The pointer goes into mCars and is no longer valid after the next Load,
// which is why the flow copies the record into mCar before it changes the list.
const DALCarListEntry* GarageCarList::Selected() const {
    return mSelected >= 0 && size_t(mSelected) < mCars.size() ? &mCars[size_t(mSelected)] : nullptr;
}

bool GarageCarList::IsFilled(int blueprint) const {
    // The test is on mResetToStock: a non-zero value counts as filled. An index without a row
    // counts as empty, so callers may pass a blueprint number that has no row.
    return blueprint >= 0 && size_t(blueprint) < mRows.size() && mRows[size_t(blueprint)].mResetToStock != 0;
}
bool GarageCarList::IsActive(int blueprint) const {
    return blueprint >= 0 && size_t(blueprint) < mRows.size() && mRows[size_t(blueprint)].mActive != 0;
}

// Changes just the list's own state. Callers pair it with the sub-state: 2 while the options are
// open, 1 once they are closed. The options are built anew at each opening, since damage or the
// active blueprint may have changed.
void GarageCarList::OpenOptions(bool open) {
    mOptionsOpen = open;
    mOptionHighlight = 0;
    if (open) BuildOptions();
    RefreshCarListScreen(*this);
}

// The numbers pushed are the ids that OnItemChosen handles in sub-state 2: 0 customise, 1 summary,
// 2 clear the blueprint, 3 reset it to stock, 4 make it active, 5 put a shared blueprint on an own
// car, 6 buy the shared car.
void GarageCarList::BuildOptions() {
    mOptions.clear();
    const DALCarListEntry* car = Selected();
    if (car == nullptr) return;
    if (mFilter == kSharedFilter) {
        // Option 5 needs a car of the same model to receive the blueprint, and option 6 needs room
        // for one more car.
        DALVehicleCommands::GetCustomizableCars mine(4, car->mHandle);
        mine.Execute();
        if (!mine.mCars.empty()) mOptions.push_back(5);
        DALVehicleCommands::MaximumPurchasedCarsReached limit;
        limit.Execute();
        if (!limit.mReached) mOptions.push_back(6);
        mOptions.push_back(1);
        return;
    }
    DALCareerCommands::CarDamageInfoFromFE damage(car->mHandle);
    damage.Execute();
    const bool damaged = damage.mDamageLevel != 0;
    const bool shared = size_t(mBlueprint) < mRows.size() && mRows[size_t(mBlueprint)].mShared != 0;
    // Customising is left out for shared blueprints, damaged cars and the two cars with these name
    // keys.
    if (!shared && car->mNameHash != 0x949D39B4 && car->mNameHash != 0xFA42AB55 && !damaged)
        mOptions.push_back(0);
    mOptions.push_back(1);
    if (!damaged) {
        int filled = 0;
        for (int b = 0; b < 3; ++b)
            filled += IsFilled(b) ? 1 : 0;
        // The last filled blueprint of a car may not be cleared. With one filled the option is a
        // reset to stock (3); with two or three filled it is clearing (2).
        mOptions.push_back(filled != 1 ? 2 : 3);
        if (!IsActive(mBlueprint)) mOptions.push_back(4);
    }
}

// ---- the repair dialog's state
void GarageRepairDialog::Setup(int cost, int cash, int repairMarkers, int totalRepairMarkers,
                               int damageLevel) {
    mCost = cost;
    mCash = cash;
    mMarkers = repairMarkers;
    mTotalMarkers = totalRepairMarkers;
    mOpen[0] = mOpen[1] = false;
    if (repairMarkers > 0 && damageLevel != 3) {
        mOpen[0] = true;
        mChoice = 0;
    } else if (totalRepairMarkers > 0 && damageLevel == 3) {
        mOpen[1] = true;
        mChoice = 1;
    } else {
        mChoice = 2;
    }
    // Cash can be the starting choice while closed, so OnAccept tests mOpen before it asks for
    // confirmation.
    mOpen[2] = cash >= cost;
}

// Moves to the next open choice, wrapping round and skipping closed ones; adding 2 modulo 3 is one
// step back. With 0 and 2 open and the choice on 0, a step forward tries 1, finds it closed and
// takes 2. If no other choice is open, the third try comes back to the start and the result is
// false.
bool GarageRepairDialog::Step(int step) {
    if (mChoice < 0 || mChoice > 2) mChoice = 0;
    int c = mChoice;
    for (int i = 0; i < 3; ++i) {
        c = (c + (step < 0 ? 2 : 1)) % 3;
        if (mOpen[c]) break;
    }
    const bool moved = mOpen[c] && c != mChoice;
    if (mOpen[c]) mChoice = c;
    return moved;
}

// ---- the part list's state
void GaragePartList::Fill(int slot, bool withCarbon, int pairedSlot) {
    mParts.Clear();
    mFocused = 0;
    mPreviewOnFocus = slot >= 0 && slot < kNumGeometrySlots;
    // The base rating has to be ready before Focus, because focusing the first row draws the
    // screen, and that already rates the part against the base.
    PrepareRating();
    BuildPartList(&mParts, slot, withCarbon, pairedSlot, nullptr);
    Focus(0);
    // Focusing the first row shows the rows; an empty list shows here.
    if (mParts.Count() == 0) RefreshPartListScreen(*this);
}

void GaragePartList::Focus(int row) {
    const int count = mParts.Count();
    if (count == 0) return;
    // The double remainder makes steps off either end wrap, since a negative remainder stays
    // negative in C++. With 5 parts, row -1 gives 4 and row 5 gives 0.
    mFocused = ((row % count) + count) % count;
    // The part goes on the preview before the refresh, because the screen rates the previewed car.
    if (ISelectablePart* part = mParts.At(mFocused)) PreviewPart(*part);
    RefreshPartListScreen(*this);
}

// ---- the flow
FECustomizeStateManager::FECustomizeStateManager(FEStateManager* parent, int32_t carHandle, bool changesMade,
                                                 bool cameraVariant)
    : FEStateManager(parent), mChangesMade(changesMade), mCameraVariant(cameraVariant) {
    // Just the handle is known at this point. Start uses it to select the car, and the full record
    // is copied when the player chooses one.
    mCar.mHandle = carHandle;
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay())
        display->StartCameraMove(cameraVariant ? "FEICECAM_CAM9" : "FEICECAM_CAM6");
    gCurrent = this;
}

FECustomizeStateManager::~FECustomizeStateManager() {
    mHaveSavedMenu = false;
    mReturnSubState = 13;
    // Another flow may have become the current one in the meantime, so the pointer is cleared only
    // if it is still this one.
    if (gCurrent == this) gCurrent = nullptr;
    CustomizeSession::Get().End();
}

FECustomizeStateManager* FECustomizeStateManager::Current() {
    return gCurrent;
}

void FECustomizeStateManager::Sound(int type) {
    GarageFlowOutputService::Get().PlaySound(type);
}

int32_t FECustomizeStateManager::Cash() const {
    int cash = 0;
    // AddCash changes the same item, 6005, so a price taken there shows in the next call.
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    return cash;
}

void FECustomizeStateManager::AddCash(int32_t amount) {
    DALManager::Get().AddInt(6005, amount, -1, -1, -1);
}

bool FECustomizeStateManager::CanAfford(int64_t amount) const {
    // A cost of zero or less passes whatever the cash is. This happens when a cheaper part
    // replaces one in the cart and the difference is negative.
    return amount <= 0 || int64_t(Cash()) >= amount;
}

bool FECustomizeStateManager::CanAffordFocusedPart() const {
    const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
    if (top == nullptr) return true;
    // Held in 64 bits because prices are unsigned and the difference can go below zero. A part of
    // 5000 replacing one of 3000 in the cart needs 2000; the other way round gives -2000, which
    // CanAfford accepts.
    int64_t price = top->GetPrice();
    // A part replacing one already in the cart only needs the difference.
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindByKey(top))
        if (item->mPart != nullptr) price -= item->mPart->GetPrice();
    // Prices beyond the signed cash are never affordable.
    if (top->GetPrice() > 0x7FFFFFFFu) return false;
    return CanAfford(price);
}

void FECustomizeStateManager::SwitchToList() {
    SwitchToPackage(Packages::kList, mChangesMade ? 2 : 1);
}

// Sets a flag that Update acts on, so several requests in one handler load the car once. With no
// cars left there is nothing to load, and the session is ended instead.
void FECustomizeStateManager::RequestCarReload() {
    if (!mList.HasCars()) {
        CustomizeSession::Get().End();
        return;
    }
    mReloadCar = true;
}

void FECustomizeStateManager::Start() {
    int seen = 0;
    // Item 6043 records that the tutorial movie has been seen. OnChildFinished sets it to 1 when
    // the movie ends, so later visits go straight to the list.
    DALManager::Get().GetInt(6043, &seen, -1, -1, -1);
    mList.Load(mCar.mHandle);
    // The garage shows the selected car once the list is up.
    RequestCarReload();
    if (seen != 0) {
        SwitchToList();
        return;
    }
    if (FEStateManager* movie = MakeChild(FEFlows::kMovies, this, 0, kTutorialMovie)) {
        PushChild(movie, 0);
        return;
    }
    // No movie flow in this build: the tutorial goes on as if it had ended.
    SetSubState(0);
    OnChildFinished(0);
}

// Leaving without changes returns false to the parent at once. With changes the save flow runs
// first, and its end in sub-state 75 returns true.
void FECustomizeStateManager::PushSaveOrReturn() {
    if (!mChangesMade) {
        ReturnToParent(false);
        return;
    }
    if (FEStateManager* save = MakeChild(FEFlows::kMemcard, this, kSaveKind)) {
        PushChild(save, 75);
        return;
    }
    // No save flow in this build: the save counts as done.
    SetSubState(75);
    OnChildFinished(0);
}

// The sub-state given when the child was started tells which one has ended: 0 the movie, 4 the
// summary, 15 and 34 Morphsmith, 31 tuning, 69 to 71 paint, 74 photo mode and 75 the save. A new
// child needs its own number here, or the flow stays where it is when the child ends.
void FECustomizeStateManager::OnChildFinished(int result) {
    switch (mSubState) {
    case 0:
        EMagicBlackCurtainOff::Post();
        DALManager::Get().SetInt(6043, 1, -1, -1, -1);
        SwitchToList();
        break;
    case 4:
        SwitchToPackage(Packages::kList, 1);
        break;
    case 15:
    case 31:
    case 69:
    case 70:
    case 71:
        SwitchToPackage(Packages::kMenu, 13);
        break;
    case 34:
        // Morphsmith was opened from a part list. A non-zero result goes back to that list, whose
        // number EnterPartList kept; zero goes on to the menu.
        if (result != 0)
            SwitchToPackage(Packages::kPartList, mReturnSubState);
        else
            SwitchToPackage(Packages::kMenu, 13);
        break;
    case 74:
        // Photo mode can be opened from many screens, but just the part list is returned to
        // directly. The others come back to the menu, where OnActivate restores the saved level if
        // there is one.
        if (std::string_view(GetPackageName()) == Packages::kPartList) {
            if (CustomizeSession::GetGarageDisplay() != nullptr) {
                CustomizeSession::Get().SchedulePreviewRebuild(true);
            }
            SwitchToPackage(Packages::kPartList, GetPreviousSubState());
        } else {
            SwitchToPackage(Packages::kMenu, 13);
        }
        break;
    case 75:
        ReturnToParent(true);
        mRefreshList = true;
        break;
    default:
        break;
    }
}

void FECustomizeStateManager::StepCar(int step) {
    if (mList.mCars.size() >= 2) {
        const int n = int(mList.mCars.size());
        // Adding the count keeps the sum from going negative: stepping back from car 0 of 5 gives
        // (0 - 1 + 5) % 5 = 4. The blueprints belong to the selected car, so they are loaded again
        // after the move.
        mList.mSelected = (mList.mSelected + step + n) % n;
        mList.LoadBlueprints();
    }
    Sound(step < 0 ? 7 : 8);
    RequestCarReload();
}

void FECustomizeStateManager::StepBlueprint(int step) {
    if (mList.HasCars() && mList.mFilter != GarageCarList::kSharedFilter) {
        // The wrap covers three blueprints even when fewer rows were loaded. This lets the player
        // stop on an empty one, where OnAccept starts a new blueprint.
        mList.mBlueprint = (mList.mBlueprint + step + 3) % 3;
        RefreshCarListScreen(mList);
    }
    Sound(step < 0 ? 6 : 5);
    RequestCarReload();
}

void FECustomizeStateManager::StepFilter(int step) {
    // The order in which the triggers walk the filters, with all cars last. From filter 0 a step
    // left gives (0 - 1 + 6) % 6 = 5, all cars; from there a step right gives (5 + 1 + 6) % 6 = 0.
    static constexpr int kCycle[] = {0, 1, 2, 3, GarageCarList::kSharedFilter, GarageCarList::kAllCars};
    int at = 0;
    for (int i = 0; i < 6; ++i)
        if (kCycle[i] == mList.mFilter) at = i;
    mList.mFilter = kCycle[(at + step + 6) % 6];
    mList.mModelFilter = -1;
    mList.Load(-1);
    Sound(step < 0 ? 13 : 14);
    RequestCarReload();
}

void FECustomizeStateManager::OnLeft(uint32_t) {
    switch (mSubState) {
    case 1:
    case 23:
        StepCar(-1);
        break;
    case 5:
        ModeDialogStep(-1);
        break;
    case 10:
        mRepair.Step(-1);
        RefreshRepairDialog(mRepair);
        Sound(7);
        break;
    // In the lower menu levels left means one level up. The top level, 13, is not listed, so left
    // cannot bring up the keep or discard question by accident.
    case 29:
    case 30:
    case 35:
    case 36:
        OnBack();
        break;
    default:
        break;
    }
}

// Picks the sound and nothing else. The focus is reported through OnFocusChanged and compared with
// the one noted at the last step.
void FECustomizeStateManager::ModeDialogStep(int step) {
    // A plain tick when the focus did not move (the drift button may be shut).
    const bool moved = mModeFocus != mLastModeFocus;
    mLastModeFocus = mModeFocus;
    Sound(moved ? (step < 0 ? 7 : 8) : (step < 0 ? 22 : 23));
}

void FECustomizeStateManager::OnFocusChanged(uint32_t object) {
    mModeFocus = object;
}

void FECustomizeStateManager::OnRight(uint32_t) {
    switch (mSubState) {
    case 1:
    case 23:
        StepCar(+1);
        break;
    case 5:
        ModeDialogStep(+1);
        break;
    case 10:
        mRepair.Step(+1);
        RefreshRepairDialog(mRepair);
        Sound(8);
        break;
    default:
        break;
    }
}

void FECustomizeStateManager::OnUp() {
    if (mSubState == 1 || mSubState == 23) {
        StepBlueprint(-1);
    } else if (mSubState == 2) {
        const int n = int(mList.mOptions.size());
        if (n > 0) mList.mOptionHighlight = (mList.mOptionHighlight - 1 + n) % n;
        RefreshCarListScreen(mList);
        Sound(6);
    } else if (IsPartListState(mSubState)) {
        // Focus wraps the row itself, so going one below zero is allowed here.
        mPartList.Focus(mPartList.mFocused - 1);
    }
}

void FECustomizeStateManager::OnDown() {
    if (mSubState == 1 || mSubState == 23) {
        StepBlueprint(+1);
    } else if (mSubState == 2) {
        const int n = int(mList.mOptions.size());
        if (n > 0) mList.mOptionHighlight = (mList.mOptionHighlight + 1) % n;
        RefreshCarListScreen(mList);
        Sound(5);
    } else if (IsPartListState(mSubState)) {
        mPartList.Focus(mPartList.mFocused + 1);
    }
}

void FECustomizeStateManager::OnLeftTriggerPressed() {
    // The filter is fixed in sub-state 23, where the list is narrowed to the cars that can take
    // the shared blueprint.
    if (mSubState == 1) StepFilter(-1);
}
void FECustomizeStateManager::OnRightTriggerPressed() {
    if (mSubState == 1) StepFilter(+1);
}

void FECustomizeStateManager::OnAccept() {
    CustomizeSession& session = CustomizeSession::Get();
    if (mSubState == 1) {
        const DALCarListEntry* car = mList.Selected();
        if (car == nullptr) return;
        mCar = *car;
        // A filled blueprint opens its options. An empty one starts a new blueprint at once,
        // without a question.
        if (mList.IsFilled(mList.mBlueprint)) {
            mNewBlueprint = false;
            SetSubState(2);
            mList.OpenOptions(true);
            Sound(1);
            return;
        }
        // Loaded here rather than left to Update, because the damage test below needs the figures
        // of this very car. A damaged car cannot start a new blueprint.
        LoadCarInfo(mCar.mHandle);
        if (mDamageLevel != 0) {
            Sound(18);
            return;
        }
        session.Begin(mCar.mHandle, mList.mBlueprint);
        // The blueprint is stored as stock straight away, before anything has been chosen. This
        // flag lets the discard answer in sub-state 19 clear it again.
        mNewBlueprint = true;
        DALVehicleCommands::SetBlueprintToStock stock(mCar.mHandle, mList.mBlueprint);
        stock.Execute();
        GoForwardToPackage(Packages::kMenu, 13, 1);
        Sound(1);
        return;
    }
    if (mSubState == 2) {
        if (mList.mOptionHighlight >= 0 && size_t(mList.mOptionHighlight) < mList.mOptions.size())
            OnItemChosen(uintptr_t(mList.mOptions[size_t(mList.mOptionHighlight)]), 14);
        return;
    }
    if (mSubState == 23) {
        if (const DALCarListEntry* car = mList.Selected()) {
            // The selected car is the receiver, while mCar is still the shared car that gives the
            // blueprint. Both handles are needed until ApplySharedBlueprint has run.
            mTargetHandle = car->mHandle;
            mTargetBlueprint = mList.mBlueprint;
        }
        DALVehicleCommands::GetApplySharedBlueprintCost cost(mCar.mHandle, mTargetHandle, mTargetBlueprint);
        cost.Execute();
        mPendingCost = cost.mCost;
        ShowSubState(28);
        return;
    }
    if (mSubState == 10) {
        if (mRepair.mChoice >= 0 && mRepair.mChoice <= 2 && mRepair.mOpen[mRepair.mChoice]) ShowSubState(12);
        Sound(1);
        return;
    }
    // The vinyl steps are 57 for the shape, 58 and 59 for the colour and 60 to 63 for placing it.
    // A new layer goes 57, 59, 61, or 57, 63 when it takes no paint; an existing one goes 58, 60,
    // or starts at 62. The separate numbers let OnBack retrace the right path. A step that the
    // vinyl does not support is skipped, and the last one commits.
    if (mSubState >= 57 && mSubState <= 63) {
        VinylLayerRules& rules = VinylLayerRulesService::Get();
        VinylSelectablePart* top = TopVinyl();
        if (mSubState == 57) {
            Sound(1);
            if (top == nullptr) return;
            if (rules.IsPaintable(*top)) {
                // The copies made on the way to 59, 60, 61 and 63 are each matched by a
                // DropTopPreview in OnBack. Sub-states 58 and 62 are entered without a copy and
                // drop none.
                session.CopyTopToMainStack(0);
                GoForwardToPackage(Packages::kPaint, 59, 1);
            } else if (rules.IsTransformable(*top)) {
                session.CopyTopToMainStack(0);
                GoForwardToPackage(Packages::kVinylModify, 63, 1);
            } else {
                CommitTopVinyl();
            }
        } else if (mSubState == 58 || mSubState == 59) {
            if (top != nullptr && rules.IsTransformable(*top)) {
                session.CopyTopToMainStack(0);
                GoForwardToPackage(Packages::kVinylModify, mSubState == 58 ? 60 : 61, 1);
            } else {
                CommitTopVinyl();
            }
            GarageFlowOutputService::Get().PlayNamedSound("SOUND_CUST_PAINT_INSTALL");
        } else {
            // The screen has to let go of the part first, because CommitTopVinyl takes it off the
            // stack and destroys it.
            if (FeVinylTransform* transform = FeVinylTransform::Get()) transform->DropPart();
            CommitTopVinyl();
            GarageFlowOutputService::Get().PlayNamedSound("SOUND_CUST_VINYL_INSTALL");
        }
        return;
    }
    if (IsPartListState(mSubState)) {
        // Without a focused part on top of the stack there is nothing to buy.
        if (session.GetTopPreview(0) == nullptr) return;
        PartPurchase(true);
        return;
    }
    // In the menu levels the menu screen chooses the entry itself.
}

// Buys the top preview. Accept calls it with sound, event 5 without. A part that can be shaped
// goes to Morphsmith instead of straight into the cart, but only on the accept path and not for
// lists 37 to 43. Both paths check the cash first, and dialog 3 returns to the list kept in
// mReturnSubState.
void FECustomizeStateManager::PartPurchase(bool withSound) {
    CustomizeSession& session = CustomizeSession::Get();
    const PartListRow* row = FindPartList(mSubState);
    const bool installSound = row != nullptr && row->sound != nullptr;
    if (withSound) {
        if (installSound)
            GarageFlowOutputService::Get().PlayNamedSound(row->sound);
        else
            Sound(1);
    }
    const ISelectablePart* top = session.GetTopPreview(0);
    const bool byName = mSubState >= 37 && mSubState <= 43;
    if (!byName && withSound && top != nullptr && top->CanMorph()) {
        if (!CanAffordFocusedPart()) {
            ShowSubState(3);
            return;
        }
        // Without a Morphsmith flow in this build the sub-state stays.
        if (FEStateManager* morph = MakeChild(kMorphsmithFlow, this, 0)) GoForwardToManager(morph, 34, 1);
        return;
    }
    if (!CanAffordFocusedPart()) {
        ShowSubState(3);
        return;
    }
    // The cart takes the part from the top of the preview stack, so it is added before the flow
    // moves on to the menu.
    ShoppingCart::Get().AddTopSelection();
    GoForwardToPackage(Packages::kMenu, 13, 1);
}

void FECustomizeStateManager::OnEvent(int event) {
    // Event 5 buys directly from the quick upgrades, lists 37 to 43, and lists 52 and 53. The
    // body, hood, spoiler, scoop, wheel and exhaust lists, 44 to 51, ignore it and need accept.
    if (event != 5 || !IsPartListState(mSubState)) return;
    const bool direct = mSubState == 32 || mSubState == 33 || (mSubState >= 37 && mSubState <= 43) ||
                        mSubState == 52 || mSubState == 53;
    if (!direct || CustomizeSession::Get().GetTopPreview(0) == nullptr) return;
    PartPurchase(false);
}

// Work on the active blueprint goes back to the list. For another blueprint, question 21 asks
// whether to make it the active one. Finish passes show as true when it runs from a dialog's
// answer and false when it runs from the menu.
void FECustomizeStateManager::ActiveBlueprintCheck(int countdown, bool show) {
    DALVehicleCommands::GetActiveBlueprintNumber active(mCar.mHandle);
    active.Execute();
    if (active.mSlot == CustomizeSession::Get().GetBlueprint()) {
        GoForwardToPackage(Packages::kList, 1, countdown);
    } else if (show) {
        GoForwardAndShow(21);
    } else {
        ShowSubState(21);
    }
}

void FECustomizeStateManager::Finish(bool confirmed) {
    // The cart is committed before the check, since both ways out of ActiveBlueprintCheck lead
    // back to the list, where OnActivate ends the session.
    ShoppingCart::Get().Commit();
    if (mNewBlueprint) {
        LogCarTelemetry("BLUE", "MAKE", mCar.mNameHash);
    }
    mChangesMade = true;
    ActiveBlueprintCheck(confirmed ? 2 : 1, confirmed);
}

// Picks the group shown at the top level. The listed name keys have fixed groups, 76 to 78; the
// other cars get 74 when they have roof scoops and 75 when they have none.
int FECustomizeStateManager::MenuGroupOfCar(uint32_t key, bool hasRoofScoops) {
    switch (key) {
    case 0x04278AA7:
    case 0x547F6723:
    case 0x6123B6F6:
    case 0xBE67BEF5:
    case 0xF2057387:
    case 0xF2909722:
        return 78;
    case 0x43E3C5D9:
    case 0x575C4760:
    case 0x59695D00:
    case 0x70050D8F:
    case 0x99F8E5DD:
    case 0xA1CE87FD:
        return 77;
    case 0x9EBBFA61:
    case 0xD46A9465:
        return 76;
    default:
        return hasRoofScoops ? 74 : 75;
    }
}

void FECustomizeStateManager::BuildTopMenu() {
    // The top level is the group of the car's name key.
    mMenu.mGroups = {MenuGroupOfCar(mCar.mNameHash, HasRoofScoops())};
    ShowMenuGroup();
}

void FECustomizeStateManager::ShowMenuGroup(int selected) {
    mMenu.mEntries = mMenu.mGroups.empty() ? std::vector<int>{} : CategoryGroupEntries(mMenu.mGroups.back());
    // An index that does not fit the group falls back to the first entry. For an empty group it is
    // still 0, so users of mSelected must check for entries first, as RestoreMenuState does.
    mMenu.mSelected = selected >= 0 && size_t(selected) < mMenu.mEntries.size() ? selected : 0;
    RefreshCustomizationMenu();
}

// Called before the menu package is left. The entries are not saved, because the group path is
// enough for ShowMenuGroup to build them again.
void FECustomizeStateManager::SaveMenuState() {
    mHaveSavedMenu = true;
    mSavedMenuSubState = mSubState;
    mSavedMenuGroups = mMenu.mGroups;
    mSavedMenuSelected = mMenu.mSelected;
}

void FECustomizeStateManager::RestoreMenuState() {
    mHaveSavedMenu = false;
    // Returns from other packages enter sub-state 13, so the level left, for example 35, has to be
    // put back here together with its path. The saved state is used once.
    SetSubState(mSavedMenuSubState);
    mMenu.mGroups = mSavedMenuGroups;
    mSavedMenuGroups.clear();
    // The player comes back to the entry left, with its preview.
    ShowMenuGroup(mSavedMenuSelected);
    if (!mMenu.mEntries.empty()) OnSelectionChanged(uintptr_t(mMenu.mEntries[size_t(mMenu.mSelected)]));
}

void FECustomizeStateManager::EnterPartList(int subState) {
    // Kept for two ways back: from the message that the cash is short, and from Morphsmith when it
    // was opened from this list.
    mReturnSubState = subState;
    if (subState == 32 || subState == 33)
        mPartList.FillQuickUpgrade(subState - 32);
    else if (const PartListRow* row = FindPartList(subState))
        mPartList.Fill(row->slot, row->carbon, row->paired);
}

void FECustomizeStateManager::OnActivate() {
    CustomizeSession& session = CustomizeSession::Get();
    // ShowListCar does nothing while a session is active, so the session ends here before the list
    // shows its own car again.
    if (mSubState == 1) session.End();
    if (mSubState == 13) {
        mMenu.mFlag = true;
        if (mHaveSavedMenu) {
            RestoreMenuState();
        } else {
            BuildTopMenu();
        }
        if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(true);
    }
    if (IsPartListState(mSubState)) EnterPartList(mSubState);
    if (mSubState == 56) {
        // The layer -1 takes the highlight away, as no layer is being edited in the layer list.
        session.SetHighlightedLayer(-1, 0);
        if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(false);
    }
    if (mSubState >= 57 && mSubState <= 63) session.SetHighlightedLayer(mHighlightLayer, mVinylList);
    // The vinyl screens are set up for the layer and the list.
    if (mSubState == 56)
        if (FeLayerManagement* layers = FeLayerManagement::Get()) layers->Refill(mVinylList, -1);
    if (mSubState == 57)
        if (FeVinylSelection* selection = FeVinylSelection::Get())
            selection->Fill(mHighlightLayer, mVinylList);
    if (mSubState == 58 || mSubState == 59)
        if (FeVinylColourChooser* chooser = FeVinylColourChooser::Get())
            chooser->SetVinyl(TopVinyl(), mVinylList != 0);
    if (mSubState >= 60 && mSubState <= 63)
        if (FeVinylTransform* transform = FeVinylTransform::Get())
            transform->SetLayer(TopVinyl(), mVinylList != 0);
    if (mSubState == 14)
        if (FEDyno* dyno = FEDyno::Live()) dyno->Setup(mCar);
    if (mSubState == 5) {
        // The mode dialog opens on the car's own mode.
        if (const DALCarListEntry* car = mList.Selected()) mCar = *car;
        // Modes 1 to 3 start on their own button, anything else on the first. Both values start
        // equal, so a first step that moves nothing gets the plain tick.
        mModeFocus = mLastModeFocus = kModeButtons[mCar.mMode >= 1 && mCar.mMode <= 3 ? mCar.mMode : 0];
    }
}

// The cast rests on the key alone: a part that answers kVinylKey has to be a VinylSelectablePart.
VinylSelectablePart* FECustomizeStateManager::TopVinyl() const {
    ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
    return top != nullptr && top->GetKey() == kVinylKey ? static_cast<VinylSelectablePart*>(top) : nullptr;
}

void FECustomizeStateManager::CommitTopVinyl() {
    CustomizeSession& session = CustomizeSession::Get();
    // The popped part is owned here and destroyed on return, so no screen may still point to it.
    // The session gets an edit command made from it; a top part that is not a vinyl is dropped
    // without one.
    std::unique_ptr<ISelectablePart> top(session.PopPreview(0));
    if (top != nullptr && top->GetKey() == kVinylKey)
        session.AddVinylCommand(new (std::nothrow)
                                    EditLayerCommand(*static_cast<VinylSelectablePart*>(top.get())));
    session.ClearPreview(0);
    session.SchedulePreviewRebuild(false);
    GoForwardToPackage(Packages::kVinylLayers, 56, 1);
}

void FECustomizeStateManager::SetMenuItemLabels(std::vector<uint32_t>& labels) const {
    constexpr uint32_t kHandling = 0xFE8F9B0D;
    // Mode 0 keeps the plain handling key, so a mode outside 0 to 3 leaves the label unchanged.
    constexpr uint32_t kByMode[4] = {kHandling, 0xE92EEDFC, 0x86D4D5DF, 0xC25C2110};
    const int mode = mCar.mMode >= 0 && mCar.mMode <= 3 ? mCar.mMode : 0;
    for (uint32_t& label : labels)
        if (label == kHandling) label = kByMode[mode];
}

void FECustomizeStateManager::OnSelectionChanged(uintptr_t entry) {
    for (size_t i = 0; i < mMenu.mEntries.size(); ++i)
        if (uintptr_t(mMenu.mEntries[i]) == entry) mMenu.mSelected = int(i);
    // The menu levels lie between 13 and 36, and just ids 79 to 115 are category entries. An id
    // that is not in the shown group leaves the selection alone but can still show its preview.
    if (mSubState >= 13 && mSubState <= 36 && entry >= 79 && entry <= 115)
        ShowCustomizationLookAhead(int(entry));
}

// Serves three menus: the blueprint options in sub-state 2, the vinyl layer list in 56, and
// otherwise the category tree. The kind matters in the layer list alone.
void FECustomizeStateManager::OnItemChosen(uintptr_t item, int kind) {
    const int id = int(item);
    CustomizeSession& session = CustomizeSession::Get();
    if (mSubState == 2) {
        switch (id) {
        case 0:
            session.Begin(mCar.mHandle, mList.mBlueprint);
            GoForwardToPackage(Packages::kMenu, 13, 1);
            Sound(1);
            break;
        case 1:
            if (FEStateManager* summary =
                    MakeChild(kBlueprintSummaryFlow, this, mCar.mHandle, nullptr, mList.mBlueprint))
                GoForwardToManager(summary, 4, 1);
            Sound(1);
            break;
        case 2:
            ShowSubState(17);
            break;
        case 3:
            ShowSubState(18);
            break;
        case 4: {
            DALVehicleCommands::SetActiveBlueprint active(mCar.mHandle, mList.mBlueprint);
            active.Execute();
            mList.OpenOptions(false);
            // Read again after the change, so that the active marks and the blueprint shown first
            // are up to date.
            mList.LoadBlueprints();
            SetSubState(1);
            Sound(1);
            break;
        }
        case 5:
            // The player's own cars of the shared car's model take its blueprint.
            if (const DALCarListEntry* car = mList.Selected()) mCar = *car;
            mList.OpenOptions(false);
            mList.mTargetTitle = GarageCarList::TargetTitle::kChoosing;
            // The list now holds the player's own cars, while mCar keeps the shared car until the
            // choice in sub-state 23 is settled.
            mList.SetCarRecord(mCar);
            SetSubState(23);
            Sound(1);
            break;
        case 6: {
            FEPlayerCarDB* db = GetPlayerCarDB();
            const FEPlayerCarEntry* shared = db != nullptr ? db->FindCarByHandle(mCar.mHandle) : nullptr;
            // A car without a record counts as locked and leads to message 27, unless everything
            // is unlocked. The price is looked up just before question 26, which shows it and
            // later charges it.
            if ((shared != nullptr && shared->IsUnlocked()) || GarageServicesService::Get().UnlockAll()) {
                DALVehicleCommands::GetPurchaseBlueprintCost cost(mCar.mHandle);
                cost.Execute();
                mPendingCost = cost.mCost;
                ShowSubState(26);
            } else {
                mList.OpenOptions(false);
                ShowSubState(27);
            }
            Sound(1);
            break;
        }
        default:
            break;
        }
        return;
    }
    if (mSubState == 56) {
        if (kind != 12 && kind != 14) return;
        Sound(1);
        // A layer row: edit that layer.
        if (kind == 12 && int(item) >= 0 && int(item) < RideInfo::kMaxLayers) {
            mHighlightLayer = int(item);
            // The part is owned here until release hands it to the session, so the early returns
            // below destroy it.
            std::unique_ptr<VinylSelectablePart> layer(
                session.GetPreviewVinylPart(mHighlightLayer, mVinylList));
            if (layer == nullptr || !layer->mVinylPresent) return;
            VinylLayerRules& rules = VinylLayerRulesService::Get();
            if (!rules.IsEditable(*layer)) {
                ShowSubState(64);
                return;
            }
            // Both questions are asked before the part is released, as the pointer is null
            // afterwards.
            const bool paintable = rules.IsPaintable(*layer), transformable = rules.IsTransformable(*layer);
            session.PushPreview(layer.release(), 0);
            if (paintable)
                GoForwardToPackage(Packages::kPaint, 58, 1);
            else if (transformable)
                GoForwardToPackage(Packages::kVinylModify, 62, 1);
            return;
        }
        // The add row: a 21st layer does not exist.
        const int layers = session.GetPreviewVinylLayerCount(mVinylList);
        if (layers < 20) {
            // Layers count from 0, so the number of layers is the index of the new one: with three
            // layers, 0 to 2, the next is 3. The last possible index is 19.
            mHighlightLayer = layers;
            GoForwardToPackage(Packages::kVinylSelect, 57, 1);
        } else {
            ShowSubState(67);
        }
        return;
    }
    const MenuEntry* entry = FindEntry(id);
    if (entry == nullptr) return;
    if (entry->partList) {
        SaveMenuState();
        GoForwardToPackage(Packages::kPartList, entry->next, 1);
        return;
    }
    if (entry->next != 0) {
        // An entry that opens a level opens the group of its own id.
        SetSubState(entry->next);
        // For a car of group 75, entry 80 makes the path 75, 80 in sub-state 29, and entry 98 then
        // makes it 75, 80, 98 in sub-state 35.
        mMenu.mGroups.push_back(id);
        ShowMenuGroup();
        return;
    }
    switch (id) {
    case 85:
        SaveMenuState();
        if (FEStateManager* tuning = MakeChild(kTuningFlow, this, 0)) GoForwardToManager(tuning, 31, 1);
        break;
    case 86:
        SaveMenuState();
        GoForwardToPackage(Packages::kDyno, 14, 1);
        break;
    case 87:
        // Whether the car supports body shaping is the Morphsmith flow's
        // question (an area to shape); without that flow the sub-state stays.
        if (FEStateManager* morph = MakeChild(kMorphsmithFlow, this, 1)) {
            // Flows are made by name, so the type is checked before the areas are counted. The
            // flow is deleted here because it has not been handed over yet; after
            // GoForwardToManager that would be wrong.
            if (const auto* m = dynamic_cast<const FEMorphsmithStateManager*>(morph);
                m != nullptr && m->GetAvailableAreaCount() == 0) {
                delete morph;
                ShowSubState(16);
                break;
            }
            SaveMenuState();
            GoForwardToManager(morph, 15, 1);
        }
        break;
    case 88:
        // A new blueprint is finished without a question. Changes to an existing one are confirmed
        // in sub-state 20 first.
        if (mNewBlueprint)
            Finish(false);
        else
            ShowSubState(20);
        break;
    case 107:
        SaveMenuState();
        ShowSubState(54);
        break;
    case 108:
        if (IsExhaustHidden())
            ShowSubState(55);
        else {
            SaveMenuState();
            GoForwardToPackage(Packages::kPartList, 51, 1);
        }
        break;
    case 111:
    case 112:
        SaveMenuState();
        mVinylList = id == 111 ? 0 : 1;
        if (session.GetPreviewVinylLayerCount(mVinylList) > 0) {
            GoForwardToPackage(Packages::kVinylLayers, 56, 1);
        } else {
            // Without layers the list would be empty, so the shape choice for layer 0 opens
            // directly. OnBack makes the same test and then returns to the menu.
            mHighlightLayer = 0;
            GoForwardToPackage(Packages::kVinylSelect, 57, 1);
        }
        break;
    case 113:
    case 114:
    case 115: {
        // Entries 113, 114 and 115 become paint entries 0, 1 and 2 and sub-states 69, 70 and 71.
        // Rim paint, 114, looks for swatches in slot 152; the other two use the body paint slot.
        const int kindOfPaint = id - 113;
        const int swatch = id == 114 ? 152 : kCarSlotBodyPaintSwatch;
        if (ListSlotParts(session.GetCarType(), swatch, 1).empty()) {
            ShowSubState(72);
            break;
        }
        SaveMenuState();
        if (FEStateManager* paint = MakeChild(kPaintFlow, this, kindOfPaint))
            GoForwardToManager(paint, 69 + kindOfPaint, 1);
        break;
    }
    default:
        break;
    }
}

// The sub-state says which question was answered and the button's position says how. In the no/yes
// questions position 1 is yes. Cases that need money check it again here, because the dialog
// itself does not.
void FECustomizeStateManager::OnButtonSelected(uint32_t button) {
    const int pressed = DialogButton(button);
    const bool second = pressed == 1;
    CustomizeSession& session = CustomizeSession::Get();
    switch (mSubState) {
    case 3:
        // Whoever shows message 3 has set this beforehand: a part list through EnterPartList, or 2
        // or 23 in the blueprint cases below.
        GoBackToState(mReturnSubState);
        break;
    case 8:
    case 11:
    case 16:
    case 55:
    case 66:
    case 67:
    case 72:
    case 73:
        GoForwardToState(GetPreviousSubState());
        break;
    case 27:
        GoForwardToState(1);
        break;
    case 64:
        GoForwardToState(56);
        break;
    case 6:
        if (pressed == 0)
            GoBackToState(GetPreviousSubState());
        else
            GoForwardToPackage(Packages::kModeSelect, 5, 1);
        break;
    case 7:
        if (second) {
            // The amount is the one OfferSale worked out when it opened the question, so the
            // player gets what was shown.
            AddCash(mResaleValue);
            // The vehicle key is read while the car still exists.
            LogVehicleTelemetry("ELIM", mCar.mHandle);
            DALVehicleCommands::RemoveCustomizableCar remove(mCar.mHandle);
            remove.Execute();
            mList.Load(-1);
            RequestCarReload();
            mChangesMade = true;
        }
        GoForwardToState(1);
        break;
    case 12:
        if (second) {
            DALCareerCommands::CarDamageInfoFromFE info(mInfoHandle);
            info.Execute();
            // Repairing takes 0 for cash, which is choice 2, and 1 for either kind of marker. The
            // car is the one whose damage was last loaded by LoadCarInfo.
            info.Repair(mRepair.mChoice == 2 ? 0 : 1);
            mChangesMade = true;
            GoBackToPackage(Packages::kList, 1, 3);
        } else {
            GoForwardToState(10);
        }
        break;
    case 17:
        if (pressed == 0) {
            GoForwardToState(2);
            break;
        }
        // Before the active blueprint is cleared, the first other filled one becomes active, so
        // that the car is not left with an empty active blueprint. BuildOptions offers clearing
        // when the car has another filled one.
        if (mList.IsActive(mList.mBlueprint))
            for (int b = 0; b < 3; ++b)
                if (b != mList.mBlueprint && mList.IsFilled(b)) {
                    DALVehicleCommands::SetActiveBlueprint active(mCar.mHandle, b);
                    active.Execute();
                    break;
                }
        {
            DALVehicleCommands::ClearBlueprint clear(mCar.mHandle, mList.mBlueprint);
            clear.Execute();
        }
        mList.Load(mCar.mHandle);
        RequestCarReload();
        GoForwardToState(1);
        mList.OpenOptions(false);
        Sound(1);
        mChangesMade = true;
        break;
    case 18:
        if (pressed == 0) {
            GoForwardToState(2);
            break;
        }
        {
            // Resetting keeps the blueprint itself and returns its contents to stock, unlike the
            // clearing in case 17.
            DALVehicleCommands::SetBlueprintToStock stock(mCar.mHandle, mList.mBlueprint);
            stock.Execute();
        }
        GoForwardToState(1);
        mList.OpenOptions(false);
        mList.LoadBlueprints();
        RequestCarReload();
        Sound(1);
        mChangesMade = true;
        break;
    case 19:
        if (second) {
            ShoppingCart::Get().Clear();
            // The blueprint was created when the player accepted an empty one, so discarding has
            // to remove it as well as empty the cart.
            if (mNewBlueprint) {
                DALVehicleCommands::ClearBlueprint clear(mCar.mHandle, session.GetBlueprint());
                clear.Execute();
                mNewBlueprint = false;
            }
            GoForwardToPackage(Packages::kList, 1, 2);
        } else {
            Finish(true);
        }
        break;
    case 20:
        if (pressed == 0)
            GoForwardToState(13);
        else
            Finish(true);
        break;
    case 21:
        if (second) {
            // The number comes from the session, so it has to be read before the list activates
            // and ends that session.
            DALVehicleCommands::SetActiveBlueprint active(mCar.mHandle, session.GetBlueprint());
            active.Execute();
        }
        GoForwardToPackage(Packages::kList, 1, 2);
        break;
    case 22:
        if (second) {
            DALVehicleCommands::RemoveSharedCar remove(mCar.mHandle);
            remove.Execute();
            mList.Load(-1);
            RequestCarReload();
            mChangesMade = true;
        }
        mCar.mHandle = -1;
        GoForwardToState(1);
        break;
    case 24:
        if (!second) {
            GoForwardToState(23);
        } else if (!CanAfford(mPendingCost)) {
            // Message 3 was not reached from a part list here, so the way back is set to the
            // choice of the receiving car.
            mReturnSubState = 23;
            GoForwardAndShow(3);
        } else {
            AddCash(-mPendingCost);
            ApplySharedBlueprint();
            GoForwardToState(1);
        }
        break;
    case 25:
        if (second) {
            // The receiving car is in another mode, so its three blueprints are cleared before the
            // shared one goes on.
            for (int b = 0; b < 3; ++b) {
                DALVehicleCommands::ClearBlueprint clear(mTargetHandle, b);
                clear.Execute();
            }
            ApplySharedBlueprint();
            GoForwardToState(1);
        } else {
            GoForwardToState(23);
        }
        break;
    case 26:
        if (!second) {
            GoForwardToState(2);
        } else if (!CanAfford(mPendingCost)) {
            mReturnSubState = 2;
            GoForwardAndShow(3);
        } else {
            AddCash(-mPendingCost);
            // The telemetry and the new car both use the shared car's handle, so they come before
            // the shared car is removed. The list then selects the new car by the handle it was
            // given.
            LogVehicleTelemetry("PURC", mCar.mHandle);
            DALVehicleCommands::CreateCustomizableCar create(mCar.mHandle, 4);
            create.Execute();
            DALVehicleCommands::RemoveSharedCar remove(mCar.mHandle);
            remove.Execute();
            mList.mTargetTitle = GarageCarList::TargetTitle::kRestored;
            mList.SetFilter(GarageCarList::kAllCars, create.mHandle);
            mList.OpenOptions(false);
            GoForwardToState(1);
        }
        break;
    case 28:
        if (!second) {
            GoForwardToState(23);
            break;
        }
        {
            const DALCarListEntry* target = mList.Selected();
            const int targetMode = target != nullptr ? target->mMode : mCar.mMode;
            // The questions come in order of what would be lost: another mode asks 25, a filled
            // blueprint asks 24, and an empty one takes the shared blueprint at once if the cash
            // is enough.
            if (mCar.mMode != targetMode) {
                GoForwardAndShow(25);
            } else if (mList.IsFilled(mTargetBlueprint)) {
                GoForwardAndShow(24);
            } else if (CanAfford(mPendingCost)) {
                ApplySharedBlueprint();
                AddCash(-mPendingCost);
                GoForwardToState(1);
            } else {
                mReturnSubState = 23;
                GoForwardAndShow(3);
            }
        }
        break;
    case 54:
        // The positions follow the wheel dialog in ShowState: the first opens the front list, the
        // second the rear list and the third the paired list 50.
        GoForwardToPackage(Packages::kPartList, pressed == 0 ? 48 : pressed == 1 ? 49 : 50, 2);
        break;
    case 65:
        if (second) {
            session.AddVinylCommand(new (std::nothrow) DeleteLayerCommand(mHighlightLayer, mVinylList));
            session.SchedulePreviewRebuild(false);
        }
        GoForwardToState(56);
        break;
    default: {
        // The car-mode dialog.
        if (mSubState != 5) break;
        int mode = -1;
        for (int m = 0; m < 4; ++m)
            if (button == kModeButtons[m]) mode = m;
        // Mode 1 needs a car with drive type 1. An unknown button or a mode that is not allowed
        // leaves the dialog open.
        if (mode < 0 || (mode == 1 && mCar.mDriveType != 1)) break;
        Sound(1);
        if (mode == mCar.mMode) {
            mList.OpenOptions(false);
        } else {
            DALVehicleCommands::ChangeCarMode change(mCar.mHandle, mode);
            change.Execute();
            // The filter moves to the new mode because the car would no longer be listed under its
            // old one. The handle keeps it selected.
            mList.SetFilter(mode, mCar.mHandle);
            RequestCarReload();
        }
        mChangesMade = true;
        GoForwardToState(1);
        break;
    }
    }
}

// Moves the shared blueprint onto the target car and uses up the shared one. The apply step needs
// the shared car's handle, so the removal follows it, and mCar changes to the target last.
void FECustomizeStateManager::ApplySharedBlueprint() {
    DALVehicleCommands::ApplySharedBlueprintToCar apply(mCar.mHandle, mTargetHandle, mTargetBlueprint);
    apply.Execute();
    DALVehicleCommands::RemoveSharedCar remove(mCar.mHandle);
    remove.Execute();
    mCar.mHandle = mTargetHandle;
    mList.mTargetTitle = GarageCarList::TargetTitle::kRestored;
    mList.SetFilter(GarageCarList::kAllCars, mTargetHandle);
    RequestCarReload();
    mChangesMade = true;
}

void FECustomizeStateManager::OnButtonPressed4() {
    if (mSubState == 1) {
        if (mList.mFilter == GarageCarList::kSharedFilter || !mList.HasCars() || mDamageLevel != 0) return;
        if (const DALCarListEntry* car = mList.Selected()) mCar = *car;
        ShowSubState(6);
        Sound(11);
        return;
    }
    // These are the sub-states in which a blueprint is being worked on, including the part lists,
    // menu levels and vinyl steps.
    const bool photo = mSubState == 13 || mSubState == 15 || (mSubState >= 29 && mSubState <= 53) ||
                       (mSubState >= 56 && mSubState <= 71);
    if (!photo) return;
    if (std::string_view(GetPackageName()) == Packages::kMenu) {
        // Saved from the menu package alone. On other screens the state was already saved when the
        // menu was left, and saving again would overwrite the level with the current sub-state.
        SaveMenuState();
    }
    FEStateManager* photoMode = mCar.mHandle != -1 ? MakeChild(kPhotoFlow, this, 1) : nullptr;
    if (photoMode != nullptr) {
        GoForwardToManager(photoMode, 74, 1);
        Sound(11);
    } else {
        Sound(26);
    }
}

void FECustomizeStateManager::OnButtonPressed5() {
    if (mSubState == 56) {
        // The layer list deletes its highlighted layer.
        if (FeLayerManagement* layers = FeLayerManagement::Get()) {
            // The screen knows which layer is selected, so it does the deleting. Without the
            // screen the flow deletes the layer last highlighted.
            if (layers->GetSelectedLayer() >= 0) layers->DeleteSelected();
        } else if (mHighlightLayer >= 0) {
            CustomizeSession::Get().AddVinylCommand(new (std::nothrow)
                                                        DeleteLayerCommand(mHighlightLayer, mVinylList));
            CustomizeSession::Get().SchedulePreviewRebuild(true);
        }
        Sound(12);
        return;
    }
    if (mSubState >= 60 && mSubState <= 63) {
        if (FeVinylTransform* transform = FeVinylTransform::Get()) transform->ToggleMirror();
        Sound(12);
        return;
    }
    if (mSubState != 1 || !mList.HasCars()) return;
    mCar = *mList.Selected();
    if (mList.mFilter == GarageCarList::kSharedFilter) {
        ShowSubState(22);
        return;
    }
    // The damage decides what this button does, so the figures are loaded now: a damaged car is
    // offered repair, an undamaged one is offered for sale.
    LoadCarInfo(mCar.mHandle);
    if (mDamageLevel != 0) {
        if (Cash() < mRepairCost) {
            // Level 3 can be repaired with a total marker, lower levels with an ordinary one. With
            // no fitting marker and too little cash, message 11 takes the place of the repair
            // dialog.
            const bool marker = mDamageLevel == 3 ? mFreeTotalRepairs > 0 : mFreeRepairs > 0;
            if (!marker) {
                ShowSubState(11);
                return;
            }
        }
        // The dialog gets the cost, the cash, both marker counts and the level.
        mRepair.Setup(mRepairCost, Cash(), mFreeRepairs, mFreeTotalRepairs, mDamageLevel);
        SwitchToPackage(Packages::kRepair, 10);
        return;
    }
    DALVehicleCommands::GetCustomizableCars all(4);
    all.Execute();
    // The count includes this car, so fewer than two means it is the last one and is not sold. The
    // same test is then made within its mode, and message 9 names that mode.
    if (all.mCars.size() < 2) {
        ShowSubState(8);
        Sound(12);
        return;
    }
    DALVehicleCommands::GetCustomizableCars sameMode(mCar.mMode);
    sameMode.Execute();
    if (sameMode.mCars.size() < 2) {
        ShowSubState(9);
        Sound(12);
        return;
    }
    OfferSale();
}

void FECustomizeStateManager::OfferSale() {
    if (const DALCarListEntry* car = mList.Selected()) mCar = *car;
    DALVehicleCommands::GetResaleValue value(mCar.mHandle, mList.mBlueprint);
    value.Execute();
    // Kept for both the text of question 7 and the payment when it is answered.
    mResaleValue = int32_t(value.mValue);
    ShowSubState(7);
    Sound(12);
}

void FECustomizeStateManager::OnBack() {
    CustomizeSession& session = CustomizeSession::Get();
    // A copy, because the calls below change mSubState while later tests still need the sub-state
    // that was left.
    const int s = mSubState;
    if (s == 1) {
        Sound(2);
        PushSaveOrReturn();
        return;
    }
    if (s == 2) {
        mList.OpenOptions(false);
        SetSubState(1);
        Sound(2);
        return;
    }
    if (s == 23) {
        mList.mTargetTitle = GarageCarList::TargetTitle::kRestored;
        // mCar is still the shared car, so the shared list comes back with that car selected.
        mList.SetFilter(GarageCarList::kSharedFilter, mCar.mHandle);
        SetSubState(1);
        return;
    }
    if (s == 13) {
        Sound(2);
        // Going back from the top level asks whether to keep or discard the work instead of
        // leaving.
        ShowSubState(19);
        return;
    }
    Sound(2);
    switch (s) {
    case 3:
        GoBackToState(mReturnSubState);
        break;
    case 5:
        mList.OpenOptions(false);
        GoBackToState(1);
        break;
    case 7:
    case 10:
        GoBackToState(1);
        break;
    case 6:
    case 8:
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 22:
    case 55:
    case 66:
    case 67:
        GoBackToState(GetPreviousSubState());
        break;
    case 21:
        GoBackToPackage(Packages::kList, 1, 2);
        break;
    case 24:
    case 25:
    case 28:
        GoBackToState(23);
        break;
    case 26:
        GoBackToState(2);
        break;
    case 27:
        GoForwardToState(1);
        break;
    case 29:
    case 30:
        SetSubState(13);
        // The top level keeps the first group alone, so a path of 75, 80 becomes 75.
        if (mMenu.mGroups.size() > 1) mMenu.mGroups.resize(1);
        ShowMenuGroup();
        break;
    case 35:
    case 36:
        SetSubState(29);
        // Levels 35 and 36 were both opened from level 29, so the path goes back to two groups:
        // 75, 80, 98 becomes 75, 80.
        if (mMenu.mGroups.size() > 2) mMenu.mGroups.resize(2);
        ShowMenuGroup();
        break;
    case 54:
        GoBackToState(35);
        break;
    case 56:
        session.SetHighlightedLayer(-1, 0);
        session.SchedulePreviewRebuild(false);
        GoBackToPackage(Packages::kMenu, 13, 1);
        break;
    case 57:
        session.SchedulePreviewRebuild(false);
        session.SetHighlightedLayer(-1, 0);
        // The shape choice is opened from the layer list or, when there are no layers, from the
        // menu. The count tells which way to go back.
        if (session.GetPreviewVinylLayerCount(mVinylList) > 0)
            GoBackToPackage(Packages::kVinylLayers, 56, 1);
        else
            GoBackToPackage(Packages::kMenu, 13, 1);
        break;
    case 58:
    case 62:
        // The placing screen holds the part just in sub-state 62; in 58 the colour screen is up
        // and there is nothing to let go.
        if (FeVinylTransform* transform = FeVinylTransform::Get(); transform != nullptr && s == 62)
            transform->DropPart();
        session.SchedulePreviewRebuild(false);
        GoBackToPackage(Packages::kVinylLayers, 56, 1);
        break;
    case 59:
    case 63:
        session.DropTopPreview();
        session.SchedulePreviewRebuild(false);
        GoBackToPackage(Packages::kVinylSelect, 57, 1);
        break;
    case 60:
    case 61:
        // Drops the copy made for the placing step, so the part as it was in the colour step is on
        // top again. Sub-state 60 goes back to 58, and 61 to 59.
        session.DropTopPreview();
        session.SchedulePreviewRebuild(false);
        GoBackToPackage(Packages::kPaint, s == 60 ? 58 : 59, 1);
        break;
    case 64:
    case 65:
        GoBackToState(56);
        break;
    default:
        // The dyno and the part lists return to the menu. The rebuild takes the part that was
        // being looked at off the car.
        if (s == 14 || IsPartListState(s)) {
            session.SchedulePreviewRebuild(false);
            GoBackToPackage(Packages::kMenu, 13, 1);
        }
        break;
    }
}

// Types 19 to 21 are the numbers the paint flow gives for its own sub-states 0 to 2; here they
// match 69 to 71, where that flow runs as a child.
bool FECustomizeStateManager::IsStateType(int type) {
    const int s = mSubState;
    switch (type) {
    case 0:
    case 5:
        return true;
    case 23:
        return IsPartListState(s);
    case 18:
        return s >= 56 && s <= 67;
    case 19:
        return s == 69;
    case 20:
        return s == 70;
    case 21:
        return s == 71;
    default:
        return false;
    }
}

// Gives the sound to play for a message. One message returns -1, two others get special sounds in
// the vinyl list and in the vinyl shape and colour steps, and the rest keep the sound passed in.
int FECustomizeStateManager::OnFEngMsg(uint32_t message, int sound) {
    if (message == 0x610FB236) return -1;
    if (message == 0x0C407210 || message == 0x7B6B89D7) {
        if (mSubState == 56)
            return CustomizeSession::Get().GetPreviewVinylLayerCount(mVinylList) == 0 ? 5 : 317;
        if (mSubState >= 57 && mSubState <= 59) return 311;
    }
    return sound;
}

void FECustomizeStateManager::OnExit() {
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay())
        display->StartCameraMove(mCameraVariant ? "FEICECAM_CAM9BCK" : "FEICECAM_CAM6BCK");
}

void FECustomizeStateManager::OnPop() {
    mNotReadyNoticeSent = false;
}

void FECustomizeStateManager::Update() {
    if (mReloadCar) {
        // Cleared before the work, so that a request made during the loading is kept for the next
        // update.
        mReloadCar = false;
        if (const DALCarListEntry* car = mList.Selected()) LoadCarInfo(car->mHandle);
    }
    // The list is reloaded only while it is the screen in use. The request made here is carried
    // out in the next update, since the reload test above has already passed.
    if (mRefreshList && (mSubState == 1 || mSubState == 2)) {
        mList.Load(-1);
        RequestCarReload();
        mRefreshList = false;
        if (mSubState == 2) {
            mList.OpenOptions(false);
            SetSubState(1);
        }
    }
    if (mSubState == 56 || mSubState == 57) {
        GarageDisplay* display = CustomizeSession::GetGarageDisplay();
        // Without a display there is no car to wait for, so it counts as ready. The flag makes
        // each notice go out once per change: one when the car stops being ready and one when it
        // is ready again.
        const bool ready = display == nullptr || display->IsCarReady();
        if (!ready && !mNotReadyNoticeSent) {
            GarageFlowOutputService::Get().SendToPackage(0x293B0977);
            mNotReadyNoticeSent = true;
        } else if (ready && mNotReadyNoticeSent) {
            GarageFlowOutputService::Get().SendToPackage(0xF27CC04B);
            mNotReadyNoticeSent = false;
        }
    }
}

// Loads the repair figures and then shows the car. Update calls it for put-off reloads, while
// OnAccept and OnButtonPressed5 call it directly because they need the damage level at once.
void FECustomizeStateManager::LoadCarInfo(int32_t carHandle) {
    if (carHandle != 0) {
        DALCareerCommands::CarDamageInfoFromFE info(carHandle);
        info.Execute();
        mFreeRepairs = info.mRepairMarkers;
        mFreeTotalRepairs = info.mTotalRepairMarkers;
        mRepairCash = info.mCash;
        mDamageLevel = info.mDamageLevel;
        mRepairCost = info.mRepairCost;
    }
    mInfoHandle = carHandle;
    ShowListCar();
}

void FECustomizeStateManager::ShowListCar() {
    // While a session runs it shows its own preview of the car.
    GarageDisplay* display = CustomizeSession::GetGarageDisplay();
    const DALCarListEntry* car = mList.Selected();
    if (display == nullptr || car == nullptr || CustomizeSession::Get().IsActive()) return;
    // An empty blueprint shows the stock car.
    const std::unique_ptr<RideInfo> ride = ListedCarRide(*car, mList.mBlueprint, true);
    if (ride == nullptr) return;
    display->ShowRide(*ride);
}

bool FECustomizeStateManager::IsExhaustHidden() const {
    // A body in the cart will replace the one in the blueprint, so it is asked first and settles
    // the answer: a stock body hides the exhaust, another one does not.
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(kCarSlotBody))
        return item->mPart == nullptr || item->mPart->IsStockLevel();
    const FECustomizationRecord* record = CustomizeSession::Get().GetCarRecord();
    // Type 1 is the stock body and hides the exhaust. It is also the starting value, and a missing
    // record or failed read gives the same answer.
    uint32_t type = 1, number = 0;
    if (record == nullptr || !record->GetBodyKit(CustomizeSession::Get().GetBlueprint(), &type, &number))
        return true;
    if (type == 1) return true;
    const CarPart kit = MakeBodyKitPart(int(type), int(number));
    if (kit.mCollection == nullptr) return false;
    FEPartRecord record56;
    ReadFrontEndRecord(kit, &record56);
    // A kit that exists but has level 0 is treated like the stock body.
    return record56.mLevel == 0;
}

bool FECustomizeStateManager::HasRoofScoops() const {
    SelectablePartList scoops;
    BuildPartList(&scoops, kCarSlotRoofScoop, false, kNoSlot, nullptr);
    return scoops.First() != nullptr;
}

void FECustomizeStateManager::ShowState() {
    const DialogRow* row = FindDialog(mSubState);
    if (row == nullptr) return;
    GarageDialog d;
    d.mSubState = mSubState;
    d.mText = row->text;
    // The order of the buttons matters, because OnButtonSelected goes by position. Kind 4, the
    // keep or discard question, takes the default branch, with discard second.
    switch (row->buttons) {
    case 1:
        d.mButtonCount = 1;
        d.mButtons[0] = FEDialogTexts::kOK;
        break;
    case 2:
        d.mButtonCount = 2;
        d.mButtons[0] = FEDialogTexts::kNo;
        d.mButtons[1] = FEDialogTexts::kYes;
        break;
    case 3:
        d.mButtonCount = 3;
        d.mButtons[0] = 0xD2AA033D;
        d.mButtons[1] = 0x5898FC7E;
        d.mButtons[2] = 0x3F1B5300;
        break;
    default:
        d.mButtonCount = 2;
        d.mButtons[0] = 0xFA86B580;
        d.mButtons[1] = 0x7F190E9C;
        break;
    }
    d.mFormatted = row->formatted;
    if (mSubState == 7) d.mArgument = mResaleValue;
    // The argument is the text key of the mode's name here, while the other dialogs pass an amount
    // of money.
    if (mSubState == 9) d.mArgument = int(kModeNames[mCar.mMode >= 0 && mCar.mMode <= 3 ? mCar.mMode : 0]);
    if (mSubState == 26 || mSubState == 28) d.mArgument = mPendingCost;
    if (mSubState == 72) d.mLiteral = kNoPaintText;
    GarageFlowOutputService::Get().ShowDialog(d);
}

namespace {
FEStateManager* MakeCustomize(const FEFlowRequest& r) {
    // The entry value is the car handle, the flag changes-made.
    return new FECustomizeStateManager(r.parent, r.entryValue, r.flag, r.variant != 0);
}
} // namespace

void InstallGarageFlows() {
    FEFlows::Register(kCustomizeFlow, &MakeCustomize);
    InstallCarLot();
    InstallMyCarsScreens();
    InstallGaragePendingPurchases();
    InstallDynoScreen();
    InstallBlueprintSummaryScreen();
    InstallPartListScreen();
    InstallGarageDialogs();
    InstallCustomizationMenu();
    InstallCarListScreen();
    InstallPaintFlow();
    InstallVinylScreens();
    // Static because the service is given a pointer to it, so the rules have to outlive this call.
    static GarageVinylLayerRules vinylRules;
    VinylLayerRulesService::Install(&vinylRules);
    // The flow's packages are plain menu screens until screens of their own
    // take their rows.
    for (const char* package : {Packages::kList, Packages::kMenu, Packages::kPartList, Packages::kRepair,
                                Packages::kModeSelect, Packages::kVinylLayers, Packages::kVinylSelect,
                                Packages::kPaint, Packages::kVinylModify, Packages::kDyno})
        if (const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(package));
            row == nullptr || row->factory == nullptr)
            RegisterScreenFactory(package, &CreateDefaultMenuScreen);
}

} // namespace Garage
