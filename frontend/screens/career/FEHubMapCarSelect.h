#pragma once
// The hub car select: before a hub, a race day or an online race starts the
// player picks one car per race mode of the hub's races (grip, drift, drag,
// speed, as present) and, for race days with per-mode choice, a backup car;
// two players on one machine walk it in turn after the press-start screen.
// The chosen cars go into the career's per-player, per-mode car slots (the
// race-day half of them unless the entry is 0), from which the race takes
// them. The flow drives the screen "Car_Select.fng" (FEHubMapCarSelect).
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include "core/Service.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace FECarSelectStates {
inline constexpr int kScreen = 0, kFirstMode = 1, kLastMode = 5, kBlueprint = 6, kPressStart = 7,
                     kLeaveOnline = 8, kMovie = 9, kMemcard = 10, kSaveQuestion = 11, kDragWarning = 12,
                     kDragWarningOther = 13;
} // namespace FECarSelectStates

// What the car select needs of the garage scene above the screens: its
// camera moves, the car shown on its display (the first show also releases
// the display for this screen), its curtain flag, the stat bars of the
// screen's stats widget, the career's record of the players' ports and the
// hub car attribute's car made current in the player car database. Until the
// garage installs its own nothing moves and no bar fills.
class FECarSelectGarage {
public:
    virtual ~FECarSelectGarage() = default;
    virtual void CameraMove(const char*) {}
    virtual void ShowCar(int32_t /*car*/, bool /*firstShow*/) {}
    virtual void ClearCurtainFlag() {}
    virtual void SetStatBar(int /*bar*/, const DALSliderPosition& /*position*/) {}
    virtual void StoreCareerPlayerPorts(int /*first*/, int /*second*/) {}
    virtual void SelectHubCar(const char* /*carName*/) {}
};
class NullFECarSelectGarage final : public FECarSelectGarage {};
using FECarSelectGarageService = Service<FECarSelectGarage, NullFECarSelectGarage>;

// One race mode's candidates.
struct FECarSelectMode {
    std::vector<DALCarListEntry> cars;
    std::vector<uint8_t> kinds; // per car: bit 0 own car, bit 1 a preset lent by the game
    int modeType = 0;           // 0 grip, 1 drift, 2 drag, 3 speed
    bool confirm = false;       // a drag mode whose hub has races of type 29-31
    int32_t chosen[2] = {-1, -1};
};

// One car of the list: its name hash, its key and its mode type.
struct FECarSelectItem {
    uint32_t carName;
    int32_t car;
    int modeType; // 4 for the placeholder
};

class CarSelectDatum final : public ArrayDatum {
public:
    static constexpr uint32_t kPlaceholderName = 0x71B289C6u;
    CarSelectDatum(uint32_t carName, int32_t car, int modeType)
        : ArrayDatum(carName, uint32_t(car)), carName(carName), car(car), modeType(modeType) {}
    explicit CarSelectDatum(const FECarSelectItem& item)
        : CarSelectDatum(item.carName, item.car, item.modeType) {}
    uint32_t carName;
    int32_t car;
    int modeType; // 4 for the placeholder
};

class FECarSelectArraySlot final : public ArraySlot {
public:
    static constexpr uint32_t kImage = 0x321D416Fu;
    FECarSelectArraySlot(FEObject* image, FEObject* text) : ArraySlot(image), mText(text) {}
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mText;
};

class FEHubMapCarSelectStateManager final : public FEStateManager, public FEUnplugErrorAllowable {
public:
    static constexpr const char* kFlowName = "FEHubMapCarSelectStateManager";
    static constexpr const char* kPackage = "Car_Select.fng";
    static constexpr const char* kTutorialMovie = "Tutorial01_RaceWknd";
    static constexpr const char* kBlueprintFlow = "FEBlueprintSummaryStateManager";
    static constexpr int kMaxModes = 4;
    static constexpr int kBackupSlot = 4;
    static constexpr int kNoModeType = 5;
    static constexpr uint32_t kLeaveOnlineText = 0x03A49DD7u, kSaveText = 0xACB93AD3u,
                              kDragWarningText = 0x78CEA6E8u, kDragWarningOtherText = 0xE19F0DC7u;
    // The mode name hashes, by mode type, and the final step's.
    static constexpr uint32_t kModeNames[4] = {0xF91D79F0u, 0x1C966D77u, 0xF91BD3BCu, 0x1DA4B30Fu};
    static constexpr uint32_t kFinalStepName = 0xA982F5F4u;
    static constexpr uint32_t kFilterHint = 0xF40E4E73u, kFilterText = 0x900B24F3u;
    static constexpr uint32_t kFilterTexts[2] = {0xB04DAEDCu, 0x0D5030B0u};

    FEHubMapCarSelectStateManager(FEStateManager* parent, int entryValue, uint32_t hubKey, bool online);
    ~FEHubMapCarSelectStateManager() override;
    static FEHubMapCarSelectStateManager* Get();
    bool IsUnplugErrorAllowable() override { return mUnplugAllowed; }

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildAttached() override;
    void OnChildFinished(int result) override;
    void OnExit() override;
    void OnSelectionChanged(uintptr_t datum) override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed5() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;

    void BuildCarLists();
    void AutoAssign();
    void RefreshList(bool animate, bool keepFilter);
    void ShowCarInfo(int32_t car);
    void Continue();
    void LeaveOnline();

    // What the tests and the screen read.
    int GetModeIndex() const { return mModeIndex; }
    int GetModeCount() const { return mModeCount; }
    int GetPlayer() const { return mPlayer; }
    int GetFilter() const { return mFilter; }
    int GetKindsOffered() const { return mKindsOffered; }
    uint16_t GetMask(int player) const { return mMasks[player & 1]; }
    int32_t GetBackupChoice(int player) const { return mBackupChoice[player & 1]; }
    bool HasPerModeChoice() const { return mPerModeChoice; }
    bool AreCarsSupplied() const { return mCarsSupplied; }
    const std::vector<FECarSelectMode>& GetModes() const { return mModes; }
    const DALHubCommands::GetRaceModeTypesFromHub& GetQuery() const { return mQuery; }
    // The candidates RefreshList put on the screen (also without a screen).
    const std::vector<FECarSelectItem>& GetItems() const { return mItems; }
    int GetVariant() const { return mVariant; }

private:
    bool IsFinalStep() const { return mModeIndex >= mModeCount; }
    bool MaskComplete() const;
    // The candidate cars of the current step, with their kinds.
    void Candidates(std::vector<DALCarListEntry>& cars, std::vector<uint8_t>& kinds) const;
    int32_t HighlightedCar() const;
    int HighlightedModeType() const;
    // Back out of the final step or a warning: the backup choice, or the mode
    // index, goes back.
    void UndoLastStep();
    void RefreshBlueprintHint();
    bool HighlightedHasBlueprint() const;
    void SetCareerSlot(int mode, int32_t car);

    uint32_t mHubKey;
    int mModeIndex = 0;
    int mModeCount = 0;
    uint16_t mMasks[2] = {0, 0};
    DALHubCommands::GetRaceModeTypesFromHub mQuery;
    std::vector<FECarSelectMode> mModes;
    int32_t mLastShownCar = -1;
    int32_t mBackupChoice[2] = {-1, -1};
    bool mCarsSupplied = false;
    bool mCustomHub = false;
    int mPlayer = 0;
    bool mOnline;
    bool mPerModeChoice = false;
    int mFilter = 1;
    int mKindsOffered = 1;
    // The online message last shown, so its script starts once, not every frame.
    uint32_t mShownMessage = ~0u;
    int mVariant;
    bool mWarningsDone = false;
    bool mUnplugAllowed = true;
    bool mDisplayTaken = false;
    std::vector<FECarSelectItem> mItems;
};

class FEHubMapCarSelect final : public ArrayScrollerMenu, public FERegisteredScreen<FEHubMapCarSelect> {
public:
    static constexpr uint32_t kModeMarkers[4] = {0x48A0C5A4u, 0xBD9A874Bu, 0x49D13770u, 0x05F0FCE3u};
    static constexpr uint32_t kFinalMarker = 0xEBE8CFBCu, kFinalIcon = 0xE1222BB1u;
    static constexpr uint32_t kBlueprintHint = 0x4F617281u;
    static constexpr uint32_t kCounter = 0x5E74C695u, kCounterFormat = 0x483F6065u;
    static constexpr uint32_t kCarInfoGroup = 0xC4F177A1u;
    static constexpr uint32_t kModePicture = 0xBA661EC7u;
    static constexpr uint32_t kLeft = 0x9120409Eu, kRight = 0xB5971BF1u;

    explicit FEHubMapCarSelect(const ScreenConstructorData& data);
    ~FEHubMapCarSelect() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The event icons of the hub's modes (and the final step with per-mode
    // choice); answers the slots used.
    int ShowEventIcons(const std::vector<DALHubCommands::RaceModeEntry>& modes, bool perModeChoice);
    void Fill(int modeIndex, uint32_t modeName, const std::vector<FECarSelectItem>& items, bool finalStep,
              bool animate);
    // The car info panel of the highlighted car.
    void ShowCarPanel(int modeType, int tier, bool blueprint);
    int GetCursor() const { return mCursor; }
    // The counter's last position and count.
    std::pair<int, int> GetCounter() const { return {mCounterPosition, mCounterCount}; }

private:
    void PrintCounter(int position, int count);
    int mCursor = 0;
    int mIcons = 0;
    bool mFinalStep = false;
    bool mAllChosen = false;
    int mCounterPosition = 0, mCounterCount = 0;
};

MenuScreen* CreateFEHubMapCarSelect(const ScreenConstructorData& data);
// The flow's row in the flow table ("FEHubMapCarSelectStateManager": entry
// value, the hub key in `variant`, online in `flag`) and the screen's row.
void RegisterHubMapCarSelect();
