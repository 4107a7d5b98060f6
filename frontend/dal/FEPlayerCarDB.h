#pragma once
// The player's garage as one fixed-size block of plain data: the car list,
// the customisation of each customisable car (three blueprint slots), a
// career record per owned car, the part inventory and career totals. The
// block holds no pointers, so a save copies it byte for byte; a loaded block
// is outside data and must pass FEPlayerCarDB::CheckBlock before it replaces
// the live one. Every index read from the block is checked again where it is
// followed, and list walks are bounded, so no operation leaves its tables.
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class FEPlayerCarDB;
class RideInfo;
struct CarPart;

// Entry flags.
enum : uint32_t {
    kCarFlagStock = 0x00000001,
    kCarFlagCustomizable = 0x00000002,
    kCarFlagShared = 0x00000004,
    kCarFlagPresetKind1 = 0x00000008,
    kCarFlagPresetKind0 = 0x00000010,
    kCarFlagNoOwnPrice = 0x00000020,
    kCarFlagNotStock = 0x00000040,
    kCarFlagFromPreset = 0x00000080,
    kCarFlagRaceMode0 = 0x00010000,
    kCarFlagAllRaceModes = 0x000F0000,
    kCarFlagPreset = kCarFlagPresetKind1 | kCarFlagPresetKind0,
};

// Name and logo keys that mean "no text".
constexpr uint32_t kNoTextHash = 0x881F8EFA;

// group x 256 + part x 16 + element; a component out of range leaves out
// unchanged and answers false.
bool PackPartRef(int group, int part, int element, uint16_t* out);
void UnpackPartRef(uint16_t reference, int* group, int* part, int* element);

// One car of the list (24 bytes).
struct FEPlayerCarEntry {
    static constexpr uint8_t kNoRecord = 255;

    int32_t mHandle; // -1 = free
    uint32_t mFrontendKey;
    uint32_t mVehicleKey;
    uint32_t mPresetKey;
    uint32_t mFlags;
    uint8_t mCustomization; // 0-79, 255 none
    uint8_t mCareer;        // 0-79, 255 none
    uint8_t mStoredRide;
    uint8_t mUnused;

    bool InUse() const { return mHandle != -1; }
    bool HasRaceMode() const { return (mFlags & kCarFlagAllRaceModes) != 0; }

    void RefreshFlags();
    bool MatchesFilter(uint32_t mask) const;
    uint32_t GetCarTypeKey() const;

    // These reach the car's customisation record through the live database
    // of the user profile (null-safe without one).
    class FECustomizationRecord* GetCustomization() const;
    uint32_t GetCarMode() const;
    bool SetActiveBlueprint(int slot);
    int GetActiveBlueprint() const;
    bool SetCarMode(uint32_t mode);
    bool FillRideInfo(FEBlueprint* bp, int slot) const;
    bool ClearBlueprint(int slot);
    bool ResetBlueprintToStock(int slot);
    float GetRideDrop(int slot) const;

    uint32_t GetNameHash() const;
    uint32_t GetShortNameHash() const;
    uint32_t GetManufacturerLogoHash() const;
    uint32_t GetSecondaryLogoHash() const;
    const char* GetManufacturerName() const;
    int GetPrice() const;
    int GetDriveType() const;
    bool IsUnlocked() const;

    // The same, on an explicit database.
    FECustomizationRecord* GetCustomization(FEPlayerCarDB& db) const;
};
static_assert(sizeof(FEPlayerCarEntry) == 24);
static_assert(offsetof(FEPlayerCarEntry, mFrontendKey) == 4 && offsetof(FEPlayerCarEntry, mVehicleKey) == 8);
static_assert(offsetof(FEPlayerCarEntry, mPresetKey) == 12 && offsetof(FEPlayerCarEntry, mFlags) == 16);
static_assert(offsetof(FEPlayerCarEntry, mCustomization) == 20 && offsetof(FEPlayerCarEntry, mCareer) == 21);
static_assert(offsetof(FEPlayerCarEntry, mStoredRide) == 22 && offsetof(FEPlayerCarEntry, mUnused) == 23);

// Race statistics of one blueprint slot (28 bytes).
struct FEBlueprintRaceStats {
    uint32_t mRaces;
    uint32_t mWins;
    uint32_t mThirdCounter;
    float mBest[4];
};
static_assert(sizeof(FEBlueprintRaceStats) == 28);

// Part-inventory node (8 bytes).
struct FEInventoryNode {
    static constexpr uint16_t kEnd = 0x3FFF;

    int16_t mPart; // -1 = free
    uint16_t mVariant;
    uint8_t mFlag;
    uint8_t mPad;
    uint16_t mNext; // bits 0-13

    uint16_t Next() const { return uint16_t(mNext & 0x3FFF); }
};
static_assert(sizeof(FEInventoryNode) == 8);
static_assert(offsetof(FEInventoryNode, mVariant) == 2 && offsetof(FEInventoryNode, mFlag) == 4);
static_assert(offsetof(FEInventoryNode, mNext) == 6);

// The customisation of one customisable car (6,232 bytes).
class FECustomizationRecord {
public:
    static constexpr int kNumSlots = 3;
    static constexpr uint8_t kFree = 255;

    FECustomizationRecord();

    // Frees the inventory list (in db, when given) and resets every slot.
    void Clear(FEPlayerCarDB* db = nullptr);
    bool InUse() const { return mIndex != kFree; }

    bool SetBlueprint(int slot, const FEBlueprint& bp);
    bool ReadBlueprintFromRide(const RideInfo* ride, int slot);
    bool CopyBlueprintOut(int slot, FEBlueprint* bp) const;
    bool BuildRideInfo(RideInfo* ride, int slot) const;
    bool ClearBlueprint(int slot);
    bool ResetBlueprintToStock(int slot);
    bool ResetBlueprintFromRide(int slot, const RideInfo* ride);
    // The same from a ride already read into a blueprint with its body kit.
    bool ResetBlueprintFromBuiltRide(int slot, const FEBlueprint& ride, uint32_t kitType, uint32_t kitNumber);
    void RecomputeLevels(uint32_t vehicleKey, bool firstTwoOnly);
    bool RecomputeLevel(int slot, uint32_t vehicleKey);

    bool SetBodyKit(int slot, uint32_t type, uint32_t number);
    bool UnlockBodyKit(uint32_t type, uint32_t number);
    bool IsBodyKitUnlocked(uint32_t type, uint32_t number) const;
    bool GetBodyKit(int slot, uint32_t* type, uint32_t* number) const;
    bool IsBodyKit(int slot, uint32_t type, uint32_t number) const;

    bool GetPaintPosition(int slot, int paint, uint8_t* s, uint8_t* v) const;
    bool SetPaintPosition(int slot, int paint, uint8_t s, uint8_t v);
    bool AddToAccumulator(int slot, float x);
    bool GetBlueprintName(int slot, char* text, int size) const;

    const CarPart* GetPartInSlot(int slot, int carSlot) const;
    bool SetPartFromCarPart(int slot, int carSlot, const CarPart* part);
    uint16_t GetPartId(int slot, int carSlot) const;
    // decal false: vinyl layer; true: decal layer.
    bool SetLayerPart(int slot, bool decal, int layer, int16_t part);
    bool GetLayerPart(int slot, bool decal, int layer, int16_t* part) const;
    int GetLayerCount(int slot, bool decal) const;
    bool SetLayerPlacement(int slot, bool decal, int layer, const uint8_t placement[8]);
    bool MoveLayer(int slot, bool decal, bool towardsBack, int layer);
    bool SetLayerMirror(int slot, bool decal, int layer, bool on);
    bool DeleteLayer(int slot, bool decal, int layer);
    bool SetLayerColour(int slot, bool decal, int layer, int colour, const CarPart* part, int s, int v);
    bool SetMorphValue(int slot, int zone, int value, float x);
    float GetMorphValue(int slot, int zone, int value) const;
    bool SetTuning(int slot, uint32_t tuningReference, float value);
    float GetTuning(int slot, uint32_t tuningReference) const;
    bool SetRideDrop(int slot, float drop);
    bool SetGuidFromText(int slot, const char* text);
    bool GetGuidText(int slot, char* text, int size) const;
    bool SetCreatorId(int slot, uint32_t id);
    bool SetName(int slot, const char* name);
    bool GetNameText(int slot, char* text, int size) const;
    void SetRideByte(uint8_t value) { mRideByte = value; }
    // 1 while a vinyl layer is being moved in the garage (the first reserved byte).
    void SetVinylEditMark(uint8_t value) { mReserved[0] = value; }
    uint8_t GetVinylEditMark() const { return mReserved[0]; }

    bool AddInventoryPart(FEPlayerCarDB& db, const CarPart* part, uint8_t flag);
    bool FindInventoryPart(const FEPlayerCarDB& db, const CarPart* part, uint8_t* flag) const;

    static bool ValidSlot(int slot) { return slot >= 0 && slot < kNumSlots; }

    uint16_t mInventoryHead;
    uint16_t mSecondHead;
    FEBlueprint mBlueprints[kNumSlots];
    uint32_t mBodyKitType[kNumSlots];
    uint32_t mBodyKitNumber[kNumSlots];
    uint32_t mUnlockedKits[4];
    FEBlueprintRaceStats mStats[kNumSlots];
    uint8_t mReserved[84];
    uint32_t mWord6104;
    uint32_t mWord6108;
    uint8_t mIndex;
    uint8_t mPad6113[3];
    uint32_t mCarTypeKey;
    uint8_t mPaintPositions[kNumSlots][FEBlueprint::kNumPaints][2];
    float mDetuning[kNumSlots];
    uint8_t mRideByte;
    uint8_t mStockName[kNumSlots];
    uint32_t mActiveSlot;
    uint8_t mResetToStock[kNumSlots];
    uint8_t mPad6215;
    uint32_t mNameState[kNumSlots];
    uint8_t mLevel[kNumSlots];
    uint8_t mPad6231;

private:
    // Copies a ride's blueprint into a slot with the ride's body kit.
    bool StoreRide(int slot, const FEBlueprint& ride, uint32_t kitType, uint32_t kitNumber);
};
static_assert(sizeof(FECustomizationRecord) == 6232);
static_assert(offsetof(FECustomizationRecord, mSecondHead) == 2);
static_assert(offsetof(FECustomizationRecord, mBlueprints) == 4);
static_assert(offsetof(FECustomizationRecord, mBodyKitType) == 5896);
static_assert(offsetof(FECustomizationRecord, mBodyKitNumber) == 5908);
static_assert(offsetof(FECustomizationRecord, mUnlockedKits) == 5920);
static_assert(offsetof(FECustomizationRecord, mStats) == 5936);
static_assert(offsetof(FECustomizationRecord, mReserved) == 6020);
static_assert(offsetof(FECustomizationRecord, mWord6104) == 6104);
static_assert(offsetof(FECustomizationRecord, mWord6108) == 6108);
static_assert(offsetof(FECustomizationRecord, mIndex) == 6112);
static_assert(offsetof(FECustomizationRecord, mCarTypeKey) == 6116);
static_assert(offsetof(FECustomizationRecord, mPaintPositions) == 6120);
static_assert(offsetof(FECustomizationRecord, mDetuning) == 6192);
static_assert(offsetof(FECustomizationRecord, mRideByte) == 6204);
static_assert(offsetof(FECustomizationRecord, mStockName) == 6205);
static_assert(offsetof(FECustomizationRecord, mActiveSlot) == 6208);
static_assert(offsetof(FECustomizationRecord, mResetToStock) == 6212);
static_assert(offsetof(FECustomizationRecord, mNameState) == 6216);
static_assert(offsetof(FECustomizationRecord, mLevel) == 6228);

// Career record of one owned car (64 bytes).
struct FECarCareerRecord {
    static constexpr uint8_t kFree = 255;

    uint8_t mIndex;
    uint8_t mByte1;
    uint8_t mByte2;
    uint8_t mByte3;
    uint16_t mWord4;
    uint8_t mPad6[2];
    uint32_t mWord8;
    uint8_t mHubFlag;
    uint8_t mBytes13[3];
    uint32_t mBounty;
    uint16_t mValueB;
    uint16_t mValueC;
    float mDamage;
    uint32_t mRepairCost;
    uint16_t mCounters[16];
};
static_assert(sizeof(FECarCareerRecord) == 64);
static_assert(offsetof(FECarCareerRecord, mWord4) == 4 && offsetof(FECarCareerRecord, mWord8) == 8);
static_assert(offsetof(FECarCareerRecord, mHubFlag) == 12 && offsetof(FECarCareerRecord, mBounty) == 16);
static_assert(offsetof(FECarCareerRecord, mValueB) == 20 && offsetof(FECarCareerRecord, mValueC) == 22);
static_assert(offsetof(FECarCareerRecord, mDamage) == 24 && offsetof(FECarCareerRecord, mRepairCost) == 28);
static_assert(offsetof(FECarCareerRecord, mCounters) == 32);

class FEPlayerCarDB {
public:
    static constexpr int kNumEntries = 410;
    static constexpr int kNumRecords = 80;
    static constexpr int kNumNodes = 9500;
    static constexpr int kMaxPurchasedCars = 53;
    static constexpr int kMaxPresetBasedCars = 17;
    static constexpr int kMaxSharedCars = 10;
    static constexpr size_t kBlockSize = 589572;

    // Visitor of SumOverOwnedCars.
    class MyCallback {
    public:
        virtual ~MyCallback() = default;
        virtual int Visit(const FECarCareerRecord& record) = 0;
    };

    FEPlayerCarDB();

    // True when size bytes at data form a block every operation may work on:
    // the size is the database's, every index the operations follow is in
    // range (entry record indices 0-79 or 255, records' own indices 0-79 or
    // 255, list heads and next indices below 9,500 or the end mark, active
    // slots 0-2, layer counts 0-20) and no inventory list loops.
    static bool CheckBlock(const void* data, size_t size);

    FEPlayerCarEntry* FindCarByHandle(int32_t handle);
    FEPlayerCarEntry* FindCarByVehicleKey(uint32_t key);
    FEPlayerCarEntry* FindCarBySecondKey(uint32_t key);
    FEPlayerCarEntry* GetCarByIndex(int index);
    FECustomizationRecord* GetCustomizationRecord(int index);
    const FECustomizationRecord* GetCustomizationRecord(int index) const;
    FECarCareerRecord* GetCareerRecord(int index);
    FECarCareerRecord* AllocateCareerRecord();
    FECustomizationRecord* AllocateCustomizationRecord();
    bool AddCareerRecordToTotals(int index);
    int SumOverOwnedCars(MyCallback& visitor);
    uint32_t GetBounty();
    int CountPurchasedCars() const;
    int CountCarsMatching(uint32_t mask) const;
    void SetLastRewardCar(int32_t handle, uint32_t mode);
    FEPlayerCarEntry* CloneCar(int32_t handle, uint32_t flags);
    bool RemoveCar(int32_t handle, uint32_t mask, bool addToTotals);
    FEPlayerCarEntry* CreateCustomizableCar(int32_t handle);
    FEPlayerCarEntry* CreateSharedCar(const FEBlueprint* bp, uint32_t vehicleKey);
    uint32_t ComputeChecksum() const;
    static uint32_t ComputeChecksum(const void* data, size_t size);
    uint8_t IsCarTypeAvailable(const char* name) const;
    // The starting garage: every entry, customisation record and career
    // record freed; then the car of the preset ride "COBALTFPBLUE" when the
    // car data has it (handle 0x12345678, flags 0xF0040); then the preset
    // rides and after them the free-standing cars the car data lists (at
    // most 250 of the two), a preset car with the ride's key as its handle,
    // preset and front-end keys, a free-standing car with its vehicle and
    // front-end keys and the flags its front-end record gives; each with 16
    // (available) or 8 (availability 1) and every race mode. Totals zeroed,
    // no last reward car. While the save layer holds no car-database
    // checksum (data id 19009 reads 0 or is not answered) the built
    // database's checksum is stored there. Answers the cars added.
    static constexpr const char* kSpecialPresetName = "COBALTFPBLUE";
    static constexpr int32_t kSpecialPresetHandle = 0x12345678;
    static constexpr uint32_t kSpecialPresetFlags = 0x000F0040;
    int BuildDefaultCarList();

    // Inventory of a customisation record, by packed part reference.
    bool AddInventoryPart(FECustomizationRecord& record, int16_t part, uint16_t variant, uint8_t flag);
    bool FindInventoryPart(const FECustomizationRecord& record, int16_t part, uint16_t variant,
                           uint8_t* flag) const;
    void FreeInventoryList(uint16_t head);
    int GetInventoryValue(const FECustomizationRecord& record, uint32_t carTypeKey) const;
    // Number of nodes in a list (at most kNumNodes).
    int CountInventoryNodes(uint16_t head) const;

    FEPlayerCarEntry mEntries[kNumEntries];
    FECustomizationRecord mCustomizations[kNumRecords];
    FECarCareerRecord mCareers[kNumRecords];
    FEInventoryNode mNodes[kNumNodes];
    uint32_t mBankedBounty;
    uint16_t mTotalB;
    uint16_t mTotalC;
    uint16_t mCounters[16];
    int32_t mLastRewardHandle;
    uint32_t mLastRewardMode;
    uint8_t mDefaultsInProgress;
    uint8_t mPad[3];

private:
    int FindFreeEntry() const;
    void FreeEntry(FEPlayerCarEntry& entry);
};
static_assert(sizeof(FEPlayerCarDB) == FEPlayerCarDB::kBlockSize && sizeof(FEPlayerCarDB) == 0x8FF04);
static_assert(std::is_standard_layout_v<FEPlayerCarDB> && std::is_trivially_copyable_v<FEPlayerCarDB>);
static_assert(offsetof(FEPlayerCarDB, mEntries) == 0);
static_assert(offsetof(FEPlayerCarDB, mCustomizations) == 9840);
static_assert(offsetof(FEPlayerCarDB, mCareers) == 508400);
static_assert(offsetof(FEPlayerCarDB, mNodes) == 513520);
static_assert(offsetof(FEPlayerCarDB, mBankedBounty) == 589520);
static_assert(offsetof(FEPlayerCarDB, mTotalB) == 589524 && offsetof(FEPlayerCarDB, mTotalC) == 589526);
static_assert(offsetof(FEPlayerCarDB, mCounters) == 589528);
static_assert(offsetof(FEPlayerCarDB, mLastRewardHandle) == 589560);
static_assert(offsetof(FEPlayerCarDB, mLastRewardMode) == 589564);
static_assert(offsetof(FEPlayerCarDB, mDefaultsInProgress) == 589568);
