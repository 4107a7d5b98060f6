/*
 * Draws the garage's car and blueprint list from a GarageCarList that the customise flow owns, and
 * turns pointer input back into changes of that list. Show repaints the whole screen in a fixed
 * order, because later steps override objects set by earlier ones and read the damage level that
 * ShowSelectedCar stores. Objects are found by hashed name in the screen's package, then given
 * scripts, texts or textures. Pointer messages go through NotificationMessage to OnMouseOver,
 * which redraws the list or asks the flow to step. The flow reaches the live screen through
 * RefreshCarListScreen and a small table of slots.
 */
#include "frontend/garage/FECarsBlueprints.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <memory>
#include <new>

namespace Garage {

namespace {

// Two slots let a second instance exist while the first has not yet been destroyed. The pointers
// are not owned: the constructor fills a slot and the destructor clears it.
FECarsBlueprints* gSlots[2] = {};

constexpr uint32_t kTitleObject = 0xC7BBD8D6, kTitle = 0x514B447E;
constexpr uint32_t kFilterNameObject = 0x06A923E2, kFilterPositionObject = 0x872B5DBC;
constexpr uint32_t kSharedListMessage = 0xD0A735D0, kOwnListMessage = 0xE58DEF0E, kNoCarsMessage = 0xA3CF8930;
constexpr uint32_t kCashObject = 0x1930B057, kCurrencyFormat = 0xE97F5CFC, kDamageGroup = 0x9A794106;
// kActiveMarker sits at the blueprint that is active for the car, kTabMarker at the one selected
// on screen; the two can differ.
constexpr uint32_t kSharedNote = 0xA934550F, kActiveMarker = 0x4C3F69E8, kTabMarker = 0xB1142291;
// Both marks follow whether the selected blueprint is filled. The second is also set by
// ShowFilter, whose value stands when the list has no cars.
constexpr uint32_t kFilledMarks[2] = {0x4530BBA5, 0x320CBCCB};
// Takes the place of kTabMarker at the selected tab while the option list is open.
constexpr uint32_t kOptionsMarker = 0x9DD95AA8;
constexpr uint32_t kPositionObject = 0x5E74C695, kListGroup = 0x7C73CA77, kBlueprintPrompt = 0xD1BA1865,
                   kModePrompt = 0xD1BA1866;
constexpr uint32_t kNoCarsName = 0x8FCE1D43, kNoteLabel = 0xB79423A7, kDamagedNote = 0x0BDD7205;
constexpr uint32_t kSharedOriginNote = 0xC45703DB;
// The prompt of the sell / repair / remove button and its three labels.
constexpr uint32_t kButton5Prompt = 0xBC000461, kRepairLabel = 0x663443F5, kRemoveLabel = 0x944FA564,
                   kSellLabel = 0xA5C88F62;
// The shared panel hidden while a car is chosen for a shared blueprint, and
// the title line's two texts.
constexpr uint32_t kSharedPanel = 0xBF476111, kChooseTargetTitle = 0x34AC9C95, kListTitle = 0x389E1E86;

} // namespace

FECarsBlueprints::FECarsBlueprints(const ScreenConstructorData& data)
    : MenuScreen(data), mStats(data.packageName) {
    // With the first slot taken the new screen goes into the second, where GetCurrent looks first,
    // so refreshes reach it and not the older screen.
    if (gSlots[0] == nullptr)
        gSlots[0] = this;
    else
        gSlots[1] = this;
    FEngSetLanguageHash(FEngFindObject(mPackageName, kTitleObject), kTitle);
    // Object names count from 1 and the arrays from 0. The pointers are kept for the hit tests,
    // which run on each pointer message.
    for (int n = 1; n <= 3; ++n)
        mTabs[n - 1] = FEngFindObject(mPackageName, FEHashNumbered("UNDER_TEXT_%d", n));
    for (int n = 1; n <= 5; ++n)
        mOptionRows[n - 1] = FEngFindObject(mPackageName, FEHashNumbered("BUTTON_HIGHLIGHT_%d", n));
    const int32_t words[4] = {1, 0, 5, 0};
    Hermes::PostMessage(Hermes::Kinds::kMControlWayreave, Hermes::PortKey("FrontendScreen"), words,
                        sizeof(words));
}

FECarsBlueprints::~FECarsBlueprints() {
    // A screen clears just the slot that holds itself, so the other instance stays reachable. Once
    // the second slot is empty, GetCurrent falls back to the first.
    if (gSlots[1] == this)
        gSlots[1] = nullptr;
    else if (gSlots[0] == this)
        gSlots[0] = nullptr;
}

FECarsBlueprints* FECarsBlueprints::GetCurrent() {
    return gSlots[1] != nullptr ? gSlots[1] : gSlots[0];
}

MenuScreen* FECarsBlueprints::Create(const ScreenConstructorData& data) {
    auto* screen = new (std::nothrow) FECarsBlueprints(data);
    // The constructor does not draw the list, so it is shown here if the flow already exists. A
    // failed allocation skips this and returns null.
    if (screen != nullptr)
        if (FECustomizeStateManager* flow = FECustomizeStateManager::Current()) screen->Show(flow->List());
    return screen;
}

void FECarsBlueprints::Script(uint32_t object, const char* script) {
    ScriptHash(object, FEHashUpper(script));
}

void FECarsBlueprints::ScriptHash(uint32_t object, uint32_t script) {
    FEngSetScript(FEngFindObject(mPackageName, object), script, true);
}

void FECarsBlueprints::ScriptNumbered(const char* format, int n, const char* script) {
    Script(FEHashNumbered(format, n), script);
}

void FECarsBlueprints::Send(uint32_t message) {
    QueueForPackage(message);
}

void FECarsBlueprints::SetVisible(uint32_t object, bool visible) {
    FEngSetVisible(FEngFindObject(mPackageName, object), visible);
}

// ShowSelectedCar must run before ShowOptions and the damage bar, which read the mDamageLevel it
// sets. It must also follow ShowFilter, since it hides prompts that ShowFilter has just shown when
// no car is selected.
void FECarsBlueprints::Show(const GarageCarList& list) {
    ShowTitle(list);
    ShowFilter(list);
    ShowSelectedCar(list);
    ShowBlueprints(list);
    ShowOptions(list);
    // Last: the blueprint tabs hide the note line the damage bar uses.
    if (list.HasCars()) ShowDamageBar(mDamageLevel);
}

void FECarsBlueprints::ShowTitle(const GarageCarList& list) {
    // kUntouched leaves the title and the shared panel as they stand.
    if (list.mTargetTitle == GarageCarList::TargetTitle::kUntouched) return;
    const bool choosing = list.mTargetTitle == GarageCarList::TargetTitle::kChoosing;
    SetVisible(kSharedPanel, !choosing);
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashUpper("TITLE_DATA")),
                        choosing ? kChooseTargetTitle : kListTitle);
}

void FECarsBlueprints::ShowFilter(const GarageCarList& list) {
    const bool shared = list.mFilter == GarageCarList::kSharedFilter;
    // The command does its lookup in Execute, so mNameHash is read after that call.
    DALVehicleCommands::GetModeHashes modes(list.mFilter);
    modes.Execute();
    FEngSetLanguageHash(FEngFindObject(mPackageName, kFilterNameObject), modes.mNameHash);
    Send(shared ? kSharedListMessage : kOwnListMessage);
    // Icon 1 all cars, 2-5 the modes 0-3, 6 the shared list.
    const int icon = list.mFilter == GarageCarList::kAllCars ? 1 : shared ? 6 : list.mFilter + 2;
    // Each of the six icons gets a script on every call, so the one lit for the previous filter
    // goes out without being remembered. Filter 0 lights icon 2 and filter 3 lights icon 5.
    for (int n = 1; n <= 6; ++n)
        ScriptNumbered("MODE_ICON_%d", n, n == icon ? "HIGHLIGHT" : "UNHIGHLIGHT");
    ScriptHash(kFilterPositionObject, FEHashNumbered("POS%d", icon));
    // ShowSelectedCar hides this group for an empty list, so it has to be brought back when the
    // filter changes to one with cars.
    SetVisible(kListGroup, true);
    if (shared) {
        SetVisible(kBlueprintPrompt, true);
        SetVisible(kModePrompt, false);
        SetVisible(kActiveMarker, false);
    } else {
        // With the options open the prompts are left to ShowOptions, which hides them later in the
        // same Show.
        if (!list.mOptionsOpen) {
            SetVisible(kBlueprintPrompt, true);
            SetVisible(kModePrompt, true);
        }
        SetVisible(kActiveMarker, true);
    }
    if (list.HasCars()) {
        // A single car leaves nothing to step to, so both arrows go.
        const char* arrows = list.mCars.size() == 1 ? "HIDE" : "SHOW";
        Script(FEHashUpper("LEFT_ARROW"), arrows);
        Script(FEHashUpper("RIGHT_ARROW"), arrows);
        // Provisional: ShowBlueprints sets this mark again by whether the selected blueprint is
        // filled. With no cars it returns early, and the HIDE below stands.
        Script(kFilledMarks[1], "SHOW");
    } else {
        Send(kNoCarsMessage);
        Script(kFilledMarks[1], "HIDE");
    }
}

void FECarsBlueprints::ShowSelectedCar(const GarageCarList& list) {
    // Hidden up front for every car; the last step of Show brings the bar back if the level is
    // above zero.
    Script(kDamageGroup, "HIDE");
    int cash = 0;
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    FEPrintf(mPackageName, kCashObject, GetLocalizedString(kCurrencyFormat), cash);
    const DALCarListEntry* car = list.Selected();
    FEObject* name = FEngFindObject(mPackageName, FEHashUpper("CAR_TYPE_DATA"));
    FEObject* logo = FEngFindObject(mPackageName, FEHashUpper("CAR_LOGO"));
    FEObject* mode = FEngFindObject(mPackageName, FEHashUpper("MODE_TYPE_DATA"));
    // Cleared before the early return, so an empty list does not keep the level of the car shown
    // before.
    mDamageLevel = 0;
    // Without a car the mode line falls back to the filter's name, and the position, the list
    // group and both prompts are hidden.
    if (car == nullptr) {
        DALVehicleCommands::GetModeHashes modes(list.mFilter);
        modes.Execute();
        FEngSetLanguageHash(name, kNoCarsName);
        FEngSetTextureHash(logo, FEHashUpper("NOCARS_ICONS"));
        FEngSetLanguageHash(mode, modes.mNameHash);
        Script(kTabMarker, "HIDE");
        for (uint32_t object : {kPositionObject, kListGroup, kBlueprintPrompt, kModePrompt})
            FEngHide(FEngFindObject(mPackageName, object));
        return;
    }
    // The mode comes from the car and not from the filter, because the all-cars filter does not
    // stand for one mode.
    DALVehicleCommands::GetModeHashes modes(car->mMode);
    modes.Execute();
    FEngSetLanguageHash(mode, modes.mNameHash);
    FEngSetLanguageHash(name, car->mNameHash);
    FEngSetTextureHash(logo, car->mLogoHash);
    DALCareerCommands::CarDamageInfoFromFE damage(car->mHandle);
    damage.Execute();
    mDamageLevel = damage.mDamageLevel;
    const bool shared = list.mFilter == GarageCarList::kSharedFilter;
    // The mode-change prompt is for an undamaged car of the player's own; a
    // damaged car's sell button repairs it instead.
    SetVisible(kModePrompt, mDamageLevel == 0 && !shared);
    // Damage is tested first, so a damaged car gets the repair label even on the shared list. An
    // undamaged one gets remove on the shared list and sell elsewhere.
    FEngSetLanguageHash(FEngFindObject(mPackageName, kButton5Prompt), mDamageLevel != 0 ? kRepairLabel
                                                                      : shared          ? kRemoveLabel
                                                                                        : kSellLabel);
    FEngShow(FEngFindObject(mPackageName, kPositionObject));
    // mSelected counts from 0: the first of 12 cars reads 1/12.
    FEPrintf(mPackageName, kPositionObject, "{0:d}/{1:d}", list.mSelected + 1, int(list.mCars.size()));
}

// Level 2 fills bars 1 and 2 and empties bar 3. The damage note uses the same line as the
// shared-origin note of ShowBlueprints and replaces it; at level 0 or below that line is left
// alone.
void FECarsBlueprints::ShowDamageBar(int level) {
    if (level <= 0) {
        Script(kDamageGroup, "HIDE");
        return;
    }
    for (int n = 1; n <= 3; ++n)
        ScriptNumbered("DAMAGE_BAR_%d", n, n <= level ? "FILLED" : "UNFILLED");
    Script(kDamageGroup, "SHOW");
    Script(kSharedNote, "SHOW");
    FEngSetLanguageHash(FEngFindObject(mPackageName, kNoteLabel), kDamagedNote);
}

// Goes from the handle to the player's car entry, then to its customisation record, and builds the
// ride from that. A missing database, car or record, or a failed allocation, also gives null, so
// callers must test the result.
std::unique_ptr<RideInfo> ListedCarRide(const DALCarListEntry& car, int blueprint, bool stockWhenEmpty) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* entry = db != nullptr ? db->FindCarByHandle(car.mHandle) : nullptr;
    const FECustomizationRecord* record = entry != nullptr ? entry->GetCustomization() : nullptr;
    if (record == nullptr) return nullptr;
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride == nullptr) return nullptr;
    // The car type is set first, because both the blueprint's parts and the stock parts are put
    // onto a ride that already has one.
    ride->Init(entry->GetCarTypeKey(), 0, false, nullptr);
    // A false result is taken as an empty blueprint: stockWhenEmpty then decides between the stock
    // car and null.
    if (!record->BuildRideInfo(ride.get(), blueprint)) {
        if (!stockWhenEmpty) return nullptr;
        ride->SetStockParts();
    }
    return ride;
}

void FECarsBlueprints::ShowSliderStats(const GarageCarList& list) {
    const DALCarListEntry* car = list.Selected();
    // Handles of 0 or below are not looked up.
    if (car == nullptr || car->mHandle <= 0) return;
    const std::unique_ptr<RideInfo> ride = ListedCarRide(*car, list.mBlueprint, false);
    if (ride == nullptr) return;
    // ListedCarRide hands back the ride alone, so the entry is looked up again for its vehicle
    // key.
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* entry = db != nullptr ? db->FindCarByHandle(car->mHandle) : nullptr;
    if (entry == nullptr) return;
    FEngShow(FEngFindObject(mPackageName, FEHashUpper("CAR_TIER")));
    mStats.ShowConfiguration(*ride, entry->mVehicleKey, car->mMode);
}

void FECarsBlueprints::ShowBlueprints(const GarageCarList& list) {
    const bool shared = list.mFilter == GarageCarList::kSharedFilter;
    // Comes before the check for cars, so a note from the previous selection also goes when the
    // list becomes empty.
    Script(kSharedNote, "HIDE");
    if (!list.HasCars()) return;
    if (!list.mOptionsOpen) SetVisible(kBlueprintPrompt, true);
    // n numbers the screen's objects from 1 to 3, while b indexes the list's blueprints from 0 to
    // 2.
    for (int n = 1; n <= 3; ++n) {
        const int b = n - 1;
        const bool filled = list.IsFilled(b);
        if (b == list.mBlueprint) {
            // While the options are open the focus is in their rows, so the selected tab gets the
            // idle form of its highlight.
            ScriptNumbered("UNDER_TEXT_%d", n, list.mOptionsOpen ? "HIGHLIGHT_IDLE" : "HIGHLIGHT");
            ScriptNumbered("BLUEPRINT_DATA_%d", n, "HIGHLIGHT");
            // A blueprint received from another player and not yet made the
            // player's own says so.
            if (size_t(b) < list.mRows.size() && list.mRows[size_t(b)].mShared != 0 &&
                list.mRows[size_t(b)].mNameState == 0) {
                Script(kSharedNote, "SHOW");
                FEngSetLanguageHash(FEngFindObject(mPackageName, kNoteLabel), kSharedOriginNote);
            }
        } else if (!shared) {
            // On the shared list the tabs that are not selected get no script here, as that list
            // has one blueprint.
            ScriptNumbered("UNDER_TEXT_%d", n, filled ? "UNHIGHLIGHT" : "GREY");
        }
        const uint32_t data = FEHashNumbered("BLUEPRINT_DATA_%d", n);
        // The name is passed as an argument and not as the format, so braces in it are not read as
        // fields. The size test guards against a filled blueprint without a row.
        if (filled && size_t(b) < list.mRows.size())
            FEPrintf(mPackageName, data, "{0:s}", static_cast<const char*>(list.mRows[size_t(b)].mName));
        else
            FEngSetLanguageHash(FEngFindObject(mPackageName, data), list.mEmptyTabLabel);
        // With blueprint 1 active and 0 selected, this marker goes to POS2 while kTabMarker below
        // goes to POS1.
        if (list.IsActive(b)) ScriptHash(kActiveMarker, FEHashNumbered("POS%d", n));
    }
    ScriptHash(kTabMarker,
               list.mOptionsOpen ? FEHashUpper("HIDE") : FEHashNumbered("POS%d", list.mBlueprint + 1));
    ShowSliderStats(list);
    const char* mark = list.IsFilled(list.mBlueprint) ? "SHOW" : "HIDE";
    for (uint32_t object : kFilledMarks)
        Script(object, mark);
}

// Closed, it hides the options marker and restores the prompts by the same rule as
// ShowSelectedCar. Open, it hides both prompts and fills one row per option.
void FECarsBlueprints::ShowOptions(const GarageCarList& list) {
    if (!list.mOptionsOpen) {
        Script(kOptionsMarker, "HIDE");
        if (!list.HasCars()) return;
        const bool shared = list.mFilter == GarageCarList::kSharedFilter;
        SetVisible(kBlueprintPrompt, true);
        SetVisible(kModePrompt, !shared && mDamageLevel == 0);
        return;
    }
    ScriptHash(kOptionsMarker, FEHashNumbered("POS%d", list.mBlueprint + 1));
    SetVisible(kBlueprintPrompt, false);
    SetVisible(kModePrompt, false);
    const int count = int(list.mOptions.size());
    // With mOptions holding 2 and 5 and highlight 1, row 1 gets label 2 unlit, row 2 gets label 5
    // lit, and OPTION_SET_2 is sent at the end.
    for (int n = 1; n <= count; ++n) {
        const int id = list.mOptions[size_t(n - 1)];
        // Keeps the index inside the seven labels; a row with another id keeps its text but still
        // gets its highlight script.
        if (id >= 0 && id <= 6)
            FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashNumbered("OPTION_DATA_%d", n)),
                                kOptionLabels[id]);
        const char* look = n - 1 == list.mOptionHighlight ? "HIGHLIGHT" : "UNHIGHLIGHT";
        ScriptNumbered("OPTION_DATA_%d", n, look);
        ScriptNumbered("OPTION_HIGHLIGHT_%d", n, look);
    }
    Send(FEHashNumbered("OPTION_SET_%d", count));
}

// Relies on the inside flag that the package keeps per mouse entry. An object that was not found,
// or has no entry, counts as not under the pointer.
bool FECarsBlueprints::PointerOver(const FEObject* object) const {
    if (mPackage == nullptr || object == nullptr) return false;
    const FEMouseEntry* entry = mPackage->FindMouseEntry(object);
    return entry != nullptr && (entry->state & FEMouseEntry_Inside) != 0;
}

void FECarsBlueprints::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    // The two pointer messages are handled here and do not reach the base class; without a current
    // flow they are dropped.
    if (message != kPointerMoved && message != kPointerReleased) {
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        return;
    }
    if (FECustomizeStateManager* flow = FECustomizeStateManager::Current())
        OnMouseOver(flow->List(), message == kPointerReleased);
}

void FECarsBlueprints::OnMouseOver(GarageCarList& list, bool released) {
    // Open options take the pointer entirely: the tabs are not tested, even when no row is hit.
    if (list.mOptionsOpen) {
        // Capped at five, the size of mOptionRows.
        const int count = int(list.mOptions.size()) < 5 ? int(list.mOptions.size()) : 5;
        for (int i = 0; i < count; ++i) {
            if (!PointerOver(mOptionRows[i])) continue;
            // Redraws when the row changes, so movement inside one row does not repeat the whole
            // Show. The highlight moves before the accept is sent, so a release acts on the row
            // under the pointer.
            if (list.mOptionHighlight != i) {
                list.mOptionHighlight = i;
                Show(list);
            }
            if (released) Send(kAccept);
            return;
        }
        return;
    }
    // The shared list has one blueprint, on the first tab.
    const int tabs = list.mFilter == GarageCarList::kSharedFilter ? 1 : 3;
    for (int b = 0; b < tabs; ++b) {
        if (!PointerOver(mTabs[b])) continue;
        FEManager* root = FEManager::Get();
        FEStateManager* deepest = root != nullptr ? root->GetDeepestActive() : nullptr;
        // The selection may move while the flow itself is the deepest active manager and in one of
        // these two sub-states, not while a child runs on top of it.
        const bool onList = deepest != nullptr && deepest == FECustomizeStateManager::Current() &&
                            (deepest->GetSubState() == 1 || deepest->GetSubState() == 23);
        if (b != list.mBlueprint && list.HasCars() && onList) {
            // The flow's own step onto it: its sound and its car reload.
            list.mBlueprint = b - 1;
            // Going from tab 0 to tab 2 sets mBlueprint to 1 and lets the flow step to 2. For tab
            // 0 it is briefly -1, so nothing may use it as an index between these two lines.
            deepest->OnDown();
        }
        if (released) Send(kAccept);
        return;
    }
}

// Does nothing without a screen; Create draws the flow's list once one is made.
void RefreshCarListScreen(const GarageCarList& list) {
    if (FECarsBlueprints* screen = FECarsBlueprints::GetCurrent()) screen->Show(list);
}

void InstallCarListScreen() {
    RegisterScreenFactory(FECarsBlueprints::kPackage, &FECarsBlueprints::Create);
}

} // namespace Garage
