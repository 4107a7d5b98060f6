#pragma once
// The garage customisation flow: the car and blueprint list, the blueprint
// option list, the category menu, the part lists, the repair and car-mode
// dialogs and the confirmation and message dialogs; the paint, tuning,
// Morphsmith, blueprint summary, photo and save screens are child flows made
// by name. The flow owns the money rules: the cart, the purchase, the sale,
// the repair and the purchase of shared blueprint cars.
//
// The list, menu and part-list screens the flow drives are kept here as the
// state they hold (the records, the selection, the filter, the option list,
// the menu levels and the part rows); the packages draw them.
#include "core/Service.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>
#include <vector>

namespace Garage {

// Package names of the flow.
namespace Packages {
inline constexpr const char* kList = "FECarsBlueprints.fng";
inline constexpr const char* kMenu = "FECustomizationMenu.fng";
inline constexpr const char* kPartList = "FECustomizePart_LIST.fng";
inline constexpr const char* kRepair = "FEGarageRepairDialog.fng";
inline constexpr const char* kModeSelect = "FE_ModeSelect.fng";
inline constexpr const char* kVinylLayers = "FEVinylsLayerList.fng";
inline constexpr const char* kVinylSelect = "FEVinylSelect.fng";
inline constexpr const char* kPaint = "FEPaint.fng";
inline constexpr const char* kVinylModify = "FeVinylModify.fng";
inline constexpr const char* kDyno = "FEDyno.fng";
} // namespace Packages

inline constexpr const char* kCustomizeFlow = "FECustomizeStateManager";
inline constexpr const char* kTutorialMovie = "Tutorial03_Customization";
// The car-mode dialog's buttons, modes 0-3.
inline constexpr uint32_t kModeButtons[4] = {0x260C2FB0, 0x213135D7, 0xD223FF01, 0xE53C9F6F};

// What the flow shows and plays, recorded by tests. The default forwards to
// the front end's dialog screen and sound sets.
struct GarageDialog {
    int mSubState = -1;
    uint32_t mText = 0;
    int mButtonCount = 0;
    uint32_t mButtons[3] = {};
    bool mFormatted = false;
    int mArgument = 0;
    const char* mLiteral = nullptr;
};
class GarageFlowOutput {
public:
    virtual ~GarageFlowOutput() = default;
    virtual void ShowDialog(const GarageDialog& dialog);
    virtual void PlaySound(int eventType);
    virtual void PlayNamedSound(const char* name);
    // To the top package (the car-not-ready notices of the vinyl screens).
    virtual void SendToPackage(uint32_t message);
};
using GarageFlowOutputService = Service<GarageFlowOutput, GarageFlowOutput>;

// What the vinyl screens know of a layer: whether it can be edited at all,
// coloured, or placed. The null answer: editable, neither paintable nor
// placeable, so a chosen layer goes straight into the layer commands.
class VinylLayerRules {
public:
    virtual ~VinylLayerRules() = default;
    virtual bool IsEditable(const VinylSelectablePart&) { return true; }
    virtual bool IsPaintable(const VinylSelectablePart&) { return false; }
    virtual bool IsTransformable(const VinylSelectablePart&) { return false; }
};
using VinylLayerRulesService = Service<VinylLayerRules, VinylLayerRules>;

// The car and blueprint list screen's state.
struct GarageCarList {
    static constexpr int kSharedFilter = -1;
    static constexpr int kAllCars = 4;
    // The list's title while a car is chosen for a shared blueprint: its
    // own cars of the shared car's model, the title line and the shared
    // panel changed; kRestored once the choice ends.
    enum class TargetTitle { kUntouched, kChoosing, kRestored };
    int mFilter = kAllCars;
    // A car whose model the list is narrowed to (-1 none).
    int32_t mModelFilter = -1;
    TargetTitle mTargetTitle = TargetTitle::kUntouched;
    // The label an empty blueprint tab shows.
    uint32_t mEmptyTabLabel = 0xAEE31E40;
    std::vector<DALCarListEntry> mCars;
    int mSelected = 0;
    int mBlueprint = 0;
    bool mOptionsOpen = false;
    std::vector<int> mOptions;
    int mOptionHighlight = 0;
    std::vector<DALVehicleCommands::DALBlueprintRow> mRows;

    // Reloads the records for the filter, selecting the car of keepHandle
    // (the first when none matches).
    void Load(int32_t keepHandle);
    // A new filter (-2 keeps the current one; below -1 becomes all cars,
    // above all cars the shared list) drops the model narrowing.
    void SetFilter(int filter, int32_t keepHandle);
    // The own cars of the model of `car`, all modes: where a shared
    // blueprint may go.
    void SetCarRecord(const DALCarListEntry& car);
    // The selected car's blueprints, the active one selected.
    void LoadBlueprints();
    // A new label for the empty tabs, drawn at once while there are cars.
    void SetNameKey(uint32_t key);
    bool HasCars() const { return !mCars.empty(); }
    const DALCarListEntry* Selected() const;
    bool IsFilled(int blueprint) const;
    bool IsActive(int blueprint) const;
    void OpenOptions(bool open);
    void BuildOptions();
};

// The repair dialog's choices: 0 a repair marker (any damage level but 3),
// 1 a total-repair marker (level 3), 2 the cash (open when it covers the
// cost). The first marker choice that applies is opened and selected, else
// the cash choice is selected; only open choices are stepped onto.
struct GarageRepairDialog {
    bool mOpen[3] = {};
    int mChoice = -1;
    int mCost = 0, mCash = 0, mMarkers = 0, mTotalMarkers = 0;
    void Setup(int cost, int cash, int repairMarkers, int totalRepairMarkers, int damageLevel);
    // Moves to the previous / next open choice, wrapping; false when the
    // choice stayed (no other choice is open).
    bool Step(int step);
};

// The customisation menu's state: the groups opened down to the shown one
// (the car's top group first) and the entries of the shown group.
struct GarageMenu {
    std::vector<int> mGroups;
    std::vector<int> mEntries;
    int mSelected = 0;
    bool mFlag = false;
};

// The part list's state: one row per offered part; the focused row previews.
// A list of drawn parts shows the focused part on the garage car at once
// (and clears the shaping highlight, lit again for a hood); other lists
// preview deferred. A focused part that is not shaped leaves a zone whose
// shaping is reset once the rebuilt car is ready. Each focus is rated
// against the ratings of the blueprint and the cart as they were when the
// list was filled, in the car's mode.
struct GaragePartList {
    static constexpr int kNoRating = 4;
    struct Rating {
        int level = 0;
        float value = 0.0f;
    };
    SelectablePartList mParts;
    int mFocused = 0;
    bool mPreviewOnFocus = false;
    int mPendingZoneReset = kNoMorphZone;
    int mRatingMode = kNoRating;
    Rating mBase[3];
    void Fill(int slot, bool withCarbon, int pairedSlot);
    // The quick-upgrade packages: kind 0 power, 1 handling.
    void FillQuickUpgrade(int kind);
    void Focus(int row);
    // The car's mode and the ratings of the blueprint with the cart; no
    // rating without a session car.
    void PrepareRating();
    // The focused row's part shown on the car.
    void PreviewPart(const ISelectablePart& part);
};

class FECustomizeStateManager : public FEStateManager {
public:
    FECustomizeStateManager(FEStateManager* parent, int32_t carHandle, bool changesMade, bool cameraVariant);
    ~FECustomizeStateManager() override;

    static FECustomizeStateManager* Current();

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnEvent(int event) override;
    void OnExit() override;
    bool IsStateType(int type) override;
    int OnFEngMsg(uint32_t message, int sound) override;
    void OnSelectionChanged(uintptr_t entry) override;
    void OnItemChosen(uintptr_t item, int kind) override;
    void OnAccept() override;
    void OnBack() override;
    void OnDown() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnLeftTriggerPressed() override;
    void OnLeft(uint32_t object) override;
    void OnUp() override;
    void OnRight(uint32_t object) override;
    void OnRightTriggerPressed() override;
    void OnFocusChanged(uint32_t object) override;
    void OnActivate() override;
    void OnPop() override;
    void Update() override;
    void ShowState() override;

    // The flow's own steps.
    void LoadCarInfo(int32_t carHandle);
    void OfferSale();
    bool CanAfford(int64_t amount) const;
    bool CanAffordFocusedPart() const;
    void ApplySharedBlueprint();
    bool IsExhaustHidden() const;
    bool HasRoofScoops() const;
    void SetMenuItemLabels(std::vector<uint32_t>& labels) const;

    // What the screens read.
    GarageCarList& List() { return mList; }
    GarageMenu& Menu() { return mMenu; }
    GaragePartList& PartList() { return mPartList; }
    GarageRepairDialog& RepairDialog() { return mRepair; }
    const DALCarListEntry& CurrentCar() const { return mCar; }
    bool ChangesMade() const { return mChangesMade; }
    bool NewBlueprint() const { return mNewBlueprint; }
    int ReturnSubState() const { return mReturnSubState; }
    int DamageLevel() const { return mDamageLevel; }
    uint8_t VinylListSelector() const { return mVinylList; }
    // The menu group of the car's name key (74-78).
    static int MenuGroupOfCar(uint32_t nameKey, bool hasRoofScoops);

private:
    void SwitchToList();
    void RequestCarReload();
    // The selected car's blueprint on the garage car, outside a session.
    void ShowListCar();
    void BuildTopMenu();
    void ShowMenuGroup(int selected = 0);
    // Kept before every move from the menu to another screen, so that the
    // menu comes back on the same level and entry.
    void SaveMenuState();
    void RestoreMenuState();
    void EnterPartList(int subState);
    void PartPurchase(bool withSound);
    // The top vinyl of stack 0 becomes an edit command; back to the layer list.
    void CommitTopVinyl();
    VinylSelectablePart* TopVinyl() const;
    void Finish(bool confirmed);
    void ActiveBlueprintCheck(int countdown, bool show);
    void StepCar(int step);
    // Left / right in the mode dialog: the sound says whether the focus moved.
    void ModeDialogStep(int step);
    void StepBlueprint(int step);
    void StepFilter(int step);
    void PushSaveOrReturn();
    int32_t Cash() const;
    void AddCash(int32_t amount);
    void Sound(int type);

    int mGarageScreenSeen = 0;
    bool mNotReadyNoticeSent = false;
    DALCarListEntry mCar{};
    int32_t mTargetHandle = -1;
    int mTargetBlueprint = 3;
    int32_t mPendingCost = 0;
    bool mNewBlueprint = false;
    int32_t mResaleValue = 0;
    int mSavedMenuSubState = 1;
    bool mHaveSavedMenu = false;
    std::vector<int> mSavedMenuGroups;
    int mSavedMenuSelected = 0;
    int mHighlightLayer = -1;
    uint8_t mVinylList = 0;
    int mFreeRepairs = 0, mFreeTotalRepairs = 0, mRepairCash = 0, mDamageLevel = 0, mRepairCost = 0;
    int32_t mInfoHandle = -1;
    bool mChangesMade;
    bool mCameraVariant;
    int mReturnSubState = 1;
    bool mRefreshList = false;
    bool mReloadCar = false;
    // The mode dialog's focused button, and the one the last step saw.
    uint32_t mModeFocus = 0, mLastModeFocus = 0;
    GarageCarList mList;
    GarageMenu mMenu;
    GaragePartList mPartList;
    GarageRepairDialog mRepair;
};

// The telemetry row of a car sold or bought ("CARS" with the event): word 6
// of the layout of its "pvehicle" collection as hexadecimal text.
void LogVehicleTelemetry(const char* event, int32_t handle);

// The pressed button of the garage's dialogs: 0, 1, 2 or -1.
int DialogButton(uint32_t button);

// Registers the flow's row in the front end's flow table.
void InstallGarageFlows();

} // namespace Garage
