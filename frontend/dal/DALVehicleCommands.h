#pragma once
// The vehicle commands: car lists, facts about one car, prices, and the
// writers of the player car database (blueprints, car modes, shared cars,
// race statistics, the cars of the first challenge hub). Each is built on
// the caller's stack with its inputs, run at once and read afterwards; a
// handle that names no car leaves the outputs at their built values.
#include "attrib/Key.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstdint>
#include <vector>

class RideInfo;
class GHub;
struct FEPlayerCarEntry;

// One row of a car list (eight 32-bit words).
struct DALCarListEntry {
    uint32_t mNameHash = 0;
    uint32_t mLogoHash = 0;
    uint32_t mSecondaryLogoHash = 0;
    int32_t mPrice = 0;
    int32_t mDriveType = 0;
    int32_t mHandle = -1;
    int32_t mMode = 4; // 0 grip, 1 drift, 2 drag, 3 speed, 4 any
    float mExtra = 0.0f;
};
static_assert(sizeof(DALCarListEntry) == 32);

// Attribute keys of the car collections these commands read that the
// attribute data names by our own choice.
namespace DALCarAttributes {
constexpr uint32_t kPresetMode = Attrib::StringToKey("Mode");     // int32: 0-3, the preset's race mode
constexpr uint32_t kPresetLevel = Attrib::StringToKey("Level");   // int32: the preset's performance level
constexpr uint32_t kBodyKitType = Attrib::StringToKey("KitType"); // int32 of a body-kit collection
constexpr uint32_t kDefaultPreset = 0xD1D7CB0E;
constexpr uint32_t kBodyKitClass = 0x837E2233;
} // namespace DALCarAttributes

namespace DALVehicleCommands {

class CarList : public DLCommandObject {
public:
    std::vector<DALCarListEntry> mCars;
};

class GetStockCars : public CarList {
public:
    bool Execute() override;
};

class GetPresetCars : public CarList {
public:
    bool Execute() override;
};

class GetCustomizableCars : public CarList {
public:
    explicit GetCustomizableCars(int mode, int32_t handle = -1) : mMode(mode), mHandle(handle) {}
    bool Execute() override;
    int mMode;
    int32_t mHandle; // -1: every vehicle
};

class GetSharedBlueprintCars : public CarList {
public:
    explicit GetSharedBlueprintCars(int mode) : mMode(mode) {}
    bool Execute() override;
    int mMode;
};

// The cars a hub offers for a mode; kinds 1 customisable, 2 preset.
class GetCarsForHub : public CarList {
public:
    static constexpr uint32_t kPresetAdded = 0x2;
    GetCarsForHub(int hubIndex, int mode, bool allowRaceDayCar = false)
        : mHubIndex(hubIndex), mMode(mode), mAllowRaceDayCar(allowRaceDayCar) {}
    bool Execute() override;
    // The same for a hub object (the hub-index form looks it up).
    bool ExecuteFor(GHub* hub);
    int mHubIndex;
    int mMode;
    bool mAllowRaceDayCar;
    std::vector<uint8_t> mKinds;
    uint32_t mFlags = 0;
    bool mSpecialDragRaces = false;
};

class IsCustomizableCar : public DLCommandObject {
public:
    explicit IsCustomizableCar(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    int mResult = 0;
};

// The facts of a car entry.
class CarInfo : public DLCommandObject {
public:
    uint32_t mNameHash = 0;
    uint32_t mLogoHash = 0;
    uint32_t mSecondaryLogoHash = 0;
    int32_t mPrice = 0;
    int32_t mDriveType = 0;
    int32_t mHandle = 0;
    int32_t mMode = 4;
    float mDamage = 0.0f;
};

class GetPresetCarInfo : public CarInfo {
public:
    GetPresetCarInfo(uint32_t presetKey, int mode) : mPresetKey(presetKey), mRequestedMode(mode) {}
    bool Execute() override;
    uint32_t mPresetKey;
    int mRequestedMode;
};

class GetCareerOrSharedCarInfo : public CarInfo {
public:
    explicit GetCareerOrSharedCarInfo(int32_t handle) : mCar(handle) {}
    bool Execute() override;
    int32_t mCar;
};

class GetPVehicleKey : public DLCommandObject {
public:
    explicit GetPVehicleKey(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    uint32_t mVehicleKey = 0;
};

class GetTierForCustomizableCar : public DLCommandObject {
public:
    GetTierForCustomizableCar(int32_t handle, int mode) : mHandle(handle), mMode(mode) {}
    GetTierForCustomizableCar(const RideInfo* ride, uint32_t vehicleKey, int mode)
        : mRide(ride), mVehicleKey(vehicleKey), mMode(mode) {}
    bool Execute() override;
    int32_t mHandle = -1;
    const RideInfo* mRide = nullptr;
    uint32_t mVehicleKey = 0;
    int mMode;
    int mTier = 4;
};

class GetLevelColour : public DLCommandObject {
public:
    explicit GetLevelColour(int level) : mLevel(level) {}
    bool Execute() override;
    int mLevel;
    int mRed = 0, mGreen = 0, mBlue = 0, mAlpha = 0;
};

class GetModeHashes : public DLCommandObject {
public:
    explicit GetModeHashes(int mode) : mMode(mode) {}
    bool Execute() override;
    int mMode;
    uint32_t mIconHash = 0;
    uint32_t mCustomizeIconHash = 0;
    uint32_t mNameHash = 0;
};

class MaximumPurchasedCarsReached : public DLCommandObject {
public:
    bool Execute() override;
    int mLimit = 0;
    bool mReached = false;
};

// Costs in whole currency units.
class GetCarTotalValue : public DLCommandObject {
public:
    GetCarTotalValue(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
    int mValue = 0;
};

class GetPurchaseBlueprintCost : public DLCommandObject {
public:
    explicit GetPurchaseBlueprintCost(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    int mCost = 0;
};

class GetApplySharedBlueprintCost : public DLCommandObject {
public:
    GetApplySharedBlueprintCost(int32_t source, int32_t target, int slot)
        : mSource(source), mTarget(target), mSlot(slot) {}
    bool Execute() override;
    int32_t mSource, mTarget;
    int mSlot;
    int mCost = 0;
};

class GetResaleValue : public DLCommandObject {
public:
    GetResaleValue(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
    float mValue = 0.0f;
};

// --- blueprints and car changes ---

struct DALBlueprintRow {
    char mName[64] = {};
    uint8_t mActive = 0;
    uint8_t mResetToStock = 0;
    uint8_t mStockName = 0;
    uint32_t mNameState = 0;
    uint32_t mShared = 0;
};

class GetBlueprintInfo : public DLCommandObject {
public:
    explicit GetBlueprintInfo(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    std::vector<DALBlueprintRow> mRows;
};

class GetActiveBlueprintNumber : public DLCommandObject {
public:
    explicit GetActiveBlueprintNumber(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot = 3;
};

// Commands on one slot of a car: result 1 when done, 0 otherwise.
class SlotCommand : public DLCommandObject {
public:
    SlotCommand(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    int32_t mHandle;
    int mSlot;
    int mResult = 0;
};
class SetActiveBlueprint : public SlotCommand {
public:
    using SlotCommand::SlotCommand;
    bool Execute() override;
};
class SetBlueprintToStock : public SlotCommand {
public:
    using SlotCommand::SlotCommand;
    bool Execute() override;
};
class ClearBlueprint : public SlotCommand {
public:
    using SlotCommand::SlotCommand;
    bool Execute() override;
};

class ChangeCarMode : public DLCommandObject {
public:
    ChangeCarMode(int32_t handle, int mode) : mHandle(handle), mMode(mode) {}
    bool Execute() override;
    int32_t mHandle;
    int mMode;
};

class GetBlueprintSummary : public DLCommandObject {
public:
    static constexpr int kMaxModeFigures = 9;
    GetBlueprintSummary(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    GetBlueprintSummary(const RideInfo* ride, uint32_t vehicleKey, int mode)
        : mRide(ride), mVehicleKey(vehicleKey), mMode(mode) {}
    bool Execute() override;
    int32_t mHandle = -1;
    int mSlot = 0;
    const RideInfo* mRide = nullptr;
    uint32_t mVehicleKey = 0;
    int mMode = 0;

    char mName[33] = {};
    uint32_t mRaces = 0, mWins = 0, mThirdCounter = 0;
    float mWinPercent = 0.0f;
    float mHorsepower = 0.0f, mHorsepowerRpm = 0.0f, mPeakTorque = 0.0f, mPeakTorqueRpm = 0.0f;
    float mWeightPounds = 0.0f, mLayoutValue540 = 0.0f, mWeightToPower = 0.0f;
    float mModeFigures[kMaxModeFigures] = {};
    int mModeFigureCount = 0;
};

class GetBlueprintOnlineInfo : public DLCommandObject {
public:
    GetBlueprintOnlineInfo(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
    char mGuid[24] = {};
    uint32_t mCreatorId = 0;
    char mCreatorName[32] = {};
    char mDisplayName[64] = {};
};

// A race result recorded against a blueprint slot.
class SetBlueprintStats : public DLCommandObject {
public:
    SetBlueprintStats(int32_t handle, int slot, bool won, bool second, float v1, float v2, float v3, float v4)
        : mHandle(handle), mSlot(slot), mWon(won), mSecond(second), mValues{v1, v2, v3, v4} {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
    bool mWon, mSecond;
    float mValues[4];

protected:
    // The mode's best-value rules and online statistic rows.
    virtual void KeepBests(float best[4]) const = 0;
    virtual void AddOnlineRows(uint32_t creator, const char* user, const char* guid) const = 0;
};
class SetGripStats : public SetBlueprintStats {
public:
    using SetBlueprintStats::SetBlueprintStats;

protected:
    void KeepBests(float best[4]) const override;
    void AddOnlineRows(uint32_t creator, const char* user, const char* guid) const override;
};
class SetDriftStats : public SetBlueprintStats {
public:
    using SetBlueprintStats::SetBlueprintStats;

protected:
    void KeepBests(float best[4]) const override;
    void AddOnlineRows(uint32_t creator, const char* user, const char* guid) const override;
};
class SetDragStats : public SetBlueprintStats {
public:
    using SetBlueprintStats::SetBlueprintStats;

protected:
    void KeepBests(float best[4]) const override;
    void AddOnlineRows(uint32_t creator, const char* user, const char* guid) const override;
};
class SetSpeedStats : public SetBlueprintStats {
public:
    using SetBlueprintStats::SetBlueprintStats;

protected:
    void KeepBests(float best[4]) const override;
    void AddOnlineRows(uint32_t creator, const char* user, const char* guid) const override;
};

class CreateCustomizableCar : public DLCommandObject {
public:
    CreateCustomizableCar(int32_t source, int mode) : mSource(source), mMode(mode) {}
    bool Execute() override;
    int32_t mSource;
    int mMode; // 4 keeps the car's mode
    int32_t mHandle = -1;
};

class CreateSharedCar : public DLCommandObject {
public:
    CreateSharedCar(const FEBlueprint* blueprint, uint32_t vehicleKey)
        : mBlueprint(blueprint), mVehicleKey(vehicleKey) {}
    CreateSharedCar(int32_t source, int slot, int shareNumber)
        : mSource(source), mSlot(slot), mShareNumber(shareNumber), mFromCar(true) {}
    bool Execute() override;
    const FEBlueprint* mBlueprint = nullptr;
    uint32_t mVehicleKey = 0;
    int32_t mSource = -1;
    int mSlot = 0;
    int mShareNumber = 0;
    bool mFromCar = false;
    int32_t mHandle = -1;
};

class RemoveCustomizableCar : public DLCommandObject {
public:
    explicit RemoveCustomizableCar(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
};

class RemoveSharedCar : public DLCommandObject {
public:
    explicit RemoveSharedCar(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
};

class ApplySharedBlueprintToCar : public DLCommandObject {
public:
    ApplySharedBlueprintToCar(int32_t source, int32_t target, int slot)
        : mSource(source), mTarget(target), mSlot(slot) {}
    bool Execute() override;
    int32_t mSource, mTarget;
    int mSlot;
    int mResult = 0;
};

class AddMarkerPartToInventory : public DLCommandObject {
public:
    AddMarkerPartToInventory(int32_t handle, int partSlot, uint32_t partKey, int element)
        : mHandle(handle), mPartSlot(partSlot), mPartKey(partKey), mElement(element) {}
    bool Execute() override;
    int32_t mHandle;
    int mPartSlot;
    uint32_t mPartKey; // the part's collection key
    int mElement;
};

class SetUpCarsForTheFirstChallengeHub : public DLCommandObject {
public:
    explicit SetUpCarsForTheFirstChallengeHub(GHub* hub) : mHub(hub) {}
    bool Execute() override;
    GHub* mHub;
};

class SetUpCareerCarforTheFirstChallengeHub : public DLCommandObject {
public:
    explicit SetUpCareerCarforTheFirstChallengeHub(GHub* hub) : mHub(hub) {}
    bool Execute() override;
    GHub* mHub;
};

} // namespace DALVehicleCommands

namespace DALHubCommands {
// A discipline a hub's playable races hold: its label, its icon and how
// many races it has.
struct RaceModeEntry {
    uint32_t mLabel;
    uint32_t mIcon;
    int mCount;
};
// The disciplines of a hub's races (grip, drag, drift, speed, as present)
// and the car a challenge offers: a challenge hub's preset car, or a custom
// challenge race day's backup car (handle -1 when none).
class GetRaceModeTypesFromHub : public DLCommandObject {
public:
    explicit GetRaceModeTypesFromHub(GHub* hub) : mHub(hub) {}
    bool Execute() override;
    GHub* mHub;
    std::vector<RaceModeEntry> mEntries;
    int32_t mCarHandle = -1;
    uint32_t mCarNameHash = 0;
    char mCarName[32] = {};
    int mCarMode = -1; // 0 grip, 1 drift, 2 drag, 3 speed
};
} // namespace DALHubCommands

// The parts of a slot's parts list for the car type: each part of the list
// that the unlock system lets through, as a 16-bit part reference.
void BuildSlotPartsList(uint32_t carTypeKey, int slot, std::vector<DALSelectablePart>& out);
// The blueprint GUID made for this machine at the given time: the twelve
// address digits then the time as eight hexadecimal digits, upper case.
void MakeBlueprintGuid(uint32_t seconds, char out[21]);
