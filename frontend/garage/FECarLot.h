#pragma once
// The car showroom: the stock cars for sale, sorted by name, in one tab per
// drive layout and one with all of them; buying with cash or a free-car
// marker, then the customisation flow for the new car; photo mode for the
// shown car. FECarLot is its screen (the package "FECarLot.fng").
#include "core/Service.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <vector>

namespace Garage {

inline constexpr const char* kCarLotFlow = "FECarLotStateManager";
inline constexpr const char* kCarLotPackage = "FECarLot.fng";
inline constexpr int kFreeCarMarker = 17;

// The stock figures of a car for the showroom.
struct ShowroomCarStats {
    float horsepower = 0.0f, horsepowerRpm = 0.0f;
    float torque = 0.0f, torqueRpm = 0.0f; // ft-lb
    float topSpeedMph = 0.0f, topSpeedKmh = 0.0f;
    float time0To60 = 0.0f, time0To100 = 0.0f;
};

// What the showroom reads of a car beyond the stock list: the purchase lock
// of its "frontend" record, the grip performance rating of its vehicle and
// its stock figures (GetCarStats), all through the data-access layer. The
// purchase-unlock and show-all switches are debug switches this build does
// not set.
class ShowroomData {
public:
    virtual ~ShowroomData() = default;
    // False for a car not in the database or without a lock value.
    virtual bool IsLockedForPurchase(const DALCarListEntry& car);
    virtual bool PurchaseUnlockSwitch() { return false; }
    virtual bool ShowAllSwitch() { return false; }
    // 0 for a car not in the database or without a vehicle record.
    virtual int GripRating(int32_t handle);
    // False (the figures left as they were) when the car cannot be measured.
    virtual bool GetCarStats(int32_t handle, ShowroomCarStats* stats);
};
using ShowroomDataService = Service<ShowroomData, ShowroomData>;

// Car a before car b by name; false when either is not in the database.
bool CompareCarsByName(const DALCarListEntry& a, const DALCarListEntry& b);

class FECarLot final : public MenuScreen {
public:
    explicit FECarLot(const ScreenConstructorData& data);
    ~FECarLot() override;
    static FECarLot* Get();
    static MenuScreen* Create(const ScreenConstructorData& data);

    void ShowPosition(int n, int count);
    void ShowTab(int tab);
    void ShowDriftIcon(int driveLayout);
    void ShowCarInfo(int price, int cash, const DALCarListEntry& car, uint32_t logoKey, int driveLayout,
                     const ShowroomCarStats& stats);
};

class FECarLotStateManager final : public FEStateManager {
public:
    enum SubState : int {
        kBrowsing = 0,
        kModeDialog = 1,
        kLimitMessage = 2,
        kNotEnoughCash = 3,
        kMarkerOrCash = 4,
        kOneButtonMessage = 5,
        kCustomize = 6,
        kPhotoMode = 7,
    };
    enum Tab : int { kAllTab = 3 };

    FECarLotStateManager(FEStateManager* parent, int entryValue);
    ~FECarLotStateManager() override;
    static FECarLotStateManager* Current();
    static int ModeFromButton(uint32_t button);

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnEvent(int event) override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed4() override;
    void OnLeftTriggerPressed() override;
    void OnLeft(uint32_t object) override;
    void OnRight(uint32_t object) override;
    void OnRightTriggerPressed() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnFocusChanged(uint32_t button) override { mFocus = button; }

    void ShowCar();

    // What the screens and tests read.
    int GetTab() const { return mTab; }
    int GetIndex() const { return mIndex; }
    const std::vector<DALCarListEntry>& Shown() const { return mShown; }
    const std::vector<DALCarListEntry>& Layout(int layout) const { return mByLayout[layout]; }
    const std::vector<DALCarListEntry>& AllCars() const { return mAll; }
    int GetPrice() const { return mPrice; }
    bool PaysWithCash() const { return mPayWithCash; }
    bool IsNotForSale() const { return mNotForSale; }
    bool IsLocked() const { return mLocked; }
    bool IsModeOneEnabled() const { return mModeOneEnabled; }
    uint32_t GetModeFocus() const { return mModeFocus; }
    int32_t GetBoughtHandle() const { return mBoughtHandle; }

private:
    void EnterBrowsing();
    void StepCar(int step);
    void StepTab(const int* order);
    void Buy(int mode);
    int Cash() const;
    const DALCarListEntry* ShownCar() const;

    std::vector<DALCarListEntry> mByLayout[3];
    std::vector<DALCarListEntry> mAll;
    std::vector<DALCarListEntry> mShown;
    int mTab = kAllTab;
    int mIndex = 0;
    int mPrice = 0;
    bool mPayWithCash = false;
    bool mNotForSale = false;
    bool mLocked = false;
    uint32_t mFocus = 0;     // the mode dialog's last focused button
    uint32_t mModeFocus = 0; // the button the dialog focuses on entry
    bool mModeOneEnabled = false;
    bool mCarShownOnce = false;
    int32_t mBoughtHandle = -1;
};

// The showroom's flow row and its screen's factory row.
void InstallCarLot();

} // namespace Garage
