#pragma once
// The tuning screen ("FeCustomization_TUNING.fng") and its flow: four
// categories of sliders (suspension, engine, drivetrain, brakes) within the
// ranges the car's performance parts unlock, rating bars that show each
// change against the configuration the screen started from, lock icons for
// fully locked sliders, and the reset and information dialogs. In the garage
// (entry 0) the edited choice goes into the shopping cart on back; outside
// it (any other entry, the current car) it is written into the car's
// blueprint on back and on reset. Also the plain showcase screen.
#include "core/Service.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/TuningSelectablePart.h"
#include "frontend/screens/common/TuningFlowName.h"

#include <cstdint>
#include <memory>

class RideInfo;

namespace Garage {

// The vehicle being driven outside the garage, which a tuning change
// reaches at once. The null form: no live vehicle.
class TuningLiveVehicle {
public:
    virtual ~TuningLiveVehicle() = default;
    // Rebuilds the live vehicle's physics from the configuration and hands
    // it to its engine and chassis; false without a live vehicle.
    virtual bool ApplyConfiguration(const RideInfo& ride) = 0;
};
class NullTuningLiveVehicle final : public TuningLiveVehicle {
public:
    bool ApplyConfiguration(const RideInfo&) override { return false; }
};
using TuningLiveVehicleService = Service<TuningLiveVehicle, NullTuningLiveVehicle>;

class FECustomizeTuning;

// One tuning slider row: the record's key and reference, the value within
// its unlocked range, stepped by 0.1.
class WMTuningSlider final : public FEToggleWidget {
public:
    WMTuningSlider(FECustomizeTuning* screen, const FETuningSliderRecord& record, float value, float lower,
                   float upper);
    void Draw() override;
    void OnMessage(const char* packageName, uint32_t message) override;

    float GetValue() const { return mValue; }
    bool IsBalance() const { return mRecord.mKey == kBalanceSliderKey; }
    bool IsLocked() const { return mLower == 0.0f && mUpper == 0.0f; }
    const FETuningSliderRecord& GetRecord() const { return mRecord; }
    // The bar's geometry worked out on the first draw.
    float GetScale() const { return mScale; }
    float GetCentre() const { return mCentre; }
    float GetLower() const { return mLower; }
    float GetUpper() const { return mUpper; }

private:
    FECustomizeTuning* mScreen;
    FETuningSliderRecord mRecord;
    float mValue;
    float mLower;
    float mUpper;
    float mScale = 1.0f;
    float mCentre = 0.0f;
    bool mDrawn = false;
};

class FECustomizeTuning final : public ArrayWidgetMenu {
public:
    static constexpr const char* kPackage = "FeCustomization_TUNING.fng";
    static constexpr int kRows = 4;
    static constexpr uint32_t kSoundSet = 0x8F2884BE;
    static constexpr uint32_t kTitleObject = 0x2FAD414E;
    static constexpr uint32_t kCategoryTitles[kNumTuningCategories] = {0x4C24B975, 0x2D8C4D34, 0x259C59D6,
                                                                       0x683D5BF6};

    explicit FECustomizeTuning(const ScreenConstructorData& data);
    ~FECustomizeTuning() override;
    FECustomizeTuning(const FECustomizeTuning&) = delete;
    FECustomizeTuning& operator=(const FECustomizeTuning&) = delete;
    static FECustomizeTuning* Get();

    // Takes the part (owned) and a copy of the base configuration; in the
    // garage previews the part; rates the base and shows category 0.
    // The eight words the flow's caller handed over go to the rating bars
    // as they are.
    void Setup(TuningSelectablePart* part, const RideInfo& base, const uint32_t words[8], uint32_t vehicleKey,
               int mode, bool inGarage);
    void ShowCategory(int category);
    // Every row's value back into the part.
    void CommitSliders();
    // The ratings, tier, live vehicle and lock icons after a change.
    void Refresh();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    TuningSelectablePart* GetPart() const { return mPart.get(); }
    int GetCategory() const { return mCategory; }
    bool InGarage() const { return mInGarage; }
    WMTuningSlider* GetSlider(int row) const;
    int GetSliderCount() const { return GetDatumCount(); }
    // The description key of the selected slider (0 without one).
    uint32_t SelectedDescription() const;
    // The ratings of the base and of the last refresh.
    float GetBaseRating(int bar) const { return mBase[bar]; }
    float GetRating(int bar) const { return mRating[bar]; }
    const uint32_t* GetWidgetWords() const { return mWidgetWords; }

private:
    std::unique_ptr<TuningSelectablePart> mPart;
    std::unique_ptr<RideInfo> mBaseRide;
    std::unique_ptr<DALVehicleCommands::GetSliderStats> mBaseStats;
    CarStatsWidget mStats;
    uint32_t mVehicleKey = 0;
    int mMode = 0;
    int mCategory = 0;
    bool mInGarage = true;
    uint32_t mWidgetWords[8] = {};
    float mBase[CarStatsWidget::kBars] = {};
    float mRating[CarStatsWidget::kBars] = {};
};

class FECustomizeTuningStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = kGarageTuningFlowName;
    static constexpr uint32_t kErrorText = 0xAF0E6C81, kResetText = 0x25B3C0DE;
    static constexpr uint32_t kBackTransition = 0x2E76EDFB, kDialogBack = 0x93E8A57C;
    static constexpr int kCurrentCarId = 6002, kNormalHubId = 14022;

    // Entry 0: the garage's session car; any other: the current car.
    // The caller's eight words (the customise flow's car record) are kept
    // for the screen.
    FECustomizeTuningStateManager(FEStateManager* parent, int entryValue, const uint32_t words[8] = nullptr);

    void Start() override;
    void OnActivate() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void ShowState() override;

    bool InGarage() const { return mEntryValue == 0; }
    int GetCategory() const { return mCategory; }
    uint32_t GetRememberedDescription() const { return mDescription; }
    FEPlayerCarEntry* GetCar() const { return mCar; }
    int GetBlueprint() const { return mBlueprint; }
    // The car's row (race mode 0-4) and column of the career car table, -1
    // when the table does not hold it.
    int GetCareerRow() const { return mCareerRow; }
    int GetCareerColumn() const { return mCareerColumn; }
    const uint32_t* GetWords() const { return mWords; }

private:
    void StepCategory(int step);
    // Outside the garage: the part into the car's blueprint.
    void WritePart();

    int mEntryValue;
    uint32_t mWords[8] = {};
    FEPlayerCarEntry* mCar = nullptr;
    int mBlueprint = 0;
    int mCareerRow = -1;
    int mCareerColumn = -1;
    int mMode = 0;
    int mCategory = 0;
    uint32_t mDescription = 0;
};

// The showcase screen ("FeShowcase.fng"): a plain screen.
class FeShowcase final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FeShowcase.fng";
    using MenuScreen::MenuScreen;
};

// The tuning flow's row in the flow table and the two screens' factories.
void InstallTuningScreens();

} // namespace Garage
