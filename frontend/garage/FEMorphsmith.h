#pragma once
// Body shaping ("FE_Morphsmith.fng"): one part at a time, one slider per
// morph target of the part's current zone, the preview car updated while a
// slider moves, a wind-tunnel view with its read-outs, and the shaped part
// handed to the cart. The flow runs in part mode (the part on top of the
// preview, from a part list) or in area mode (the whole car: front bumper,
// hood and spoiler, switched with the triggers).
#include "core/Hash.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStatsWidget.h"
#include "frontend/garage/MorphsmithRules.h"

#include <cstdint>

namespace Garage {

// The sub-state (body area) of a slot: 0 body kit and front bumper, 1 rear
// bumper, 2 skirts, 3 exhaust, 4 hood, 5 roof scoop, 6 spoiler, 7 and 8 the
// wheels, 9 the roof; -1 for any other slot.
int MorphsmithSubStateOfSlot(int slot);
// The zone each sub-state shows; kNoMorphZone outside 0-9.
int MorphsmithZoneOfSubState(int subState);

// The switchable areas of area mode.
struct MorphsmithArea {
    int mZone;
    uint32_t mLabel;
    int mSlot;
    int mSubState;
};
inline constexpr int kNumMorphsmithAreas = 3;
extern const MorphsmithArea kMorphsmithAreas[kNumMorphsmithAreas];

// The sliders of a zone for a part: its present morph targets (less one for
// a zone whose slider splits in two).
int GetMorphZoneSliderCount(const CarPart* part, int zone);

// The two switches the car display reads: the next preview copies only the
// body shape into the shown car; the wind-tunnel rig of the current zone.
void SetLiveMorphSwitch(bool on);
bool GetLiveMorphSwitch();
void SetWindTunnelViewSwitch(bool on);
bool GetWindTunnelViewSwitch();

class FE_Morphsmith;

// One shaping slider row.
class MS_Slider final : public FEToggleWidget {
public:
    MS_Slider(FE_Morphsmith* screen, uint32_t label, int zoneIndex, int slider, float value);
    void Draw() override;
    void OnMessage(const char* packageName, uint32_t message) override;
    const MorphSlider& GetSlider() const { return mSlider; }

private:
    FE_Morphsmith* mScreen;
    MorphSlider mSlider;
};

class FE_Morphsmith final : public ArrayWidgetMenu, public MorphsmithStatsView {
public:
    static constexpr const char* kPackage = "FE_Morphsmith.fng";
    static constexpr int kRows = 3;
    static constexpr uint32_t kSoundSet = FEHashUpper("options_slider");
    static constexpr uint32_t kScreenReady = 1531453141u;
    static constexpr uint32_t kWindTunnelOn = 0xE553443E, kWindTunnelOff = 0x357EA500;

    explicit FE_Morphsmith(const ScreenConstructorData& data);
    ~FE_Morphsmith() override;
    FE_Morphsmith(const FE_Morphsmith&) = delete;
    FE_Morphsmith& operator=(const FE_Morphsmith&) = delete;
    static FE_Morphsmith* Get();

    // The part to shape (the top of preview stack 0, not owned) and the
    // area's label (0 in part mode).
    void ShowPart(ISelectablePart* part, uint32_t areaLabel);
    void ShowStats(const DALVehicleCommands::GetWindTunnelCarStats& stats) override;
    void ShowSingleArea();
    void SetupAreaMode(bool several);
    // Builds the slider rows for the current zone row (once the garage car
    // is ready after ShowPart).
    void BuildSliders();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    MorphsmithSelectablePart* GetPart() const { return mPart; }
    const MorphZoneRows& GetZoneRows() const { return mRows; }
    int GetCurrentRow() const { return mRow; }
    int GetZoneIndex() const;
    bool IsBuilt() const { return mBuilt; }
    bool IsWindTunnelAvailable() const { return mWindTunnelAvailable; }
    int GetSliderRowCount() const { return GetDatumCount(); }
    MS_Slider* GetSliderRow(int row) const;
    const MorphSliderSteps& GetSteps() const { return mSteps; }
    void SetSliderLabel(uint32_t key) { mSliderLabel = key; }
    uint32_t GetSliderLabel() const { return mSliderLabel; }

private:
    void StepRow(int step);

    MorphsmithSelectablePart* mPart = nullptr;
    // The wind tunnel's two bars, 0 to 1.
    FECustomizeStatsWidget mStats;
    bool mBuilt = false;
    bool mBuildPending = false;
    MorphZoneRows mRows;
    int mRow = 0;
    uint32_t mAreaLabel = 0;
    uint32_t mSliderLabel = 0;
    bool mWindTunnelAvailable = false;
    bool mWindTunnelOn = false;
    MorphAutoRepeat mRepeat;
    FEObject* mRepeatObject = nullptr;
    MorphSliderSteps mSteps;
};

class FEMorphsmithStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEMorphsmithStateManager";
    static constexpr uint32_t kSwallowedMessage = 0x610FB236;

    // The eight words the customise flow hands over (its current car
    // record), and area mode (the whole car) or part mode.
    FEMorphsmithStateManager(FEStateManager* parent, const uint32_t words[8], bool areaMode);
    ~FEMorphsmithStateManager() override;
    static FEMorphsmithStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnLeftTriggerReleased() override;
    void OnRightTriggerReleased() override;
    int OnFEngMsg(uint32_t message, int sound) override;

    bool IsAreaMode() const { return mAreaMode; }
    bool IsAreaAvailable(int row) const { return row >= 0 && row < kNumMorphsmithAreas && mAvailable[row]; }
    int GetAvailableAreaCount() const { return mAvailableCount; }
    int GetCurrentArea() const { return mArea; }
    const uint32_t* GetWords() const { return mWords; }
    // The garage camera's turn rate from the triggers (0: still).
    float GetCameraTurn() const;

private:
    void SelectArea();
    void StepArea(int step);
    void TurnCamera(int trigger, float rate);

    uint32_t mWords[8];
    bool mAreaMode;
    bool mAvailable[kNumMorphsmithAreas] = {};
    int mArea = -1;
    int mAvailableCount = 0;
    uint32_t mStartTicks = 0;
    float mTurn[2] = {};
    float mAppliedTurn = 0.0f;
};

// The flow's row in the flow table and the screen's factory.
void InstallMorphsmithScreens();

} // namespace Garage
