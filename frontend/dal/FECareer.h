#pragma once
// The saved career record (1,224 bytes) and the two records kept beside it:
// the reward markers the player owns and the front end's statistics. The
// career layer (ids 6000-6053) and the car data read and write them in place;
// their saved form belongs to the saved-games code, which hands a loaded
// record to the checks below before it replaces the live one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

// The career cars of one table (kind 0 career, 1 race day): per race mode
// 0-4 (4 the backup car) and player bank 0-1 a car handle (-1 none), its
// short-name and logo hashes and its total value; then per player bank the
// mode (0-3) whose events the backup car also serves, 5 for none.
struct FECareerCarTable {
    static constexpr uint8_t kNoModeType = 5;
    int32_t mHandles[5][2];
    uint32_t mShortNames[5][2];
    uint32_t mLogos[5][2];
    int32_t mValues[5][2];
    uint8_t mModeTypeWord[2];
    uint8_t mPad[2];
};
static_assert(sizeof(FECareerCarTable) == 164);

// One player's damage levels (0-3) by car handle, for the hubs whose damage
// is not kept in the cars' career records: one car per race mode and the
// backup car at most.
struct FECareerDamageMap {
    static constexpr int kCapacity = 5;
    int32_t mHandles[kCapacity];
    uint8_t mLevels[kCapacity];
    uint8_t mCount;
    uint8_t mPad[2];

    // The car's level; a car not yet in the map joins it with level 0. False
    // when the map is full or damaged (out untouched).
    bool GetLevel(int32_t handle, int* out);
    // False for a level outside 0-3, a full map or a damaged one.
    bool SetLevel(int32_t handle, int level);
    void Clear();
    // The count within the capacity and every level 0-3.
    bool IsValid() const;
};
static_assert(sizeof(FECareerDamageMap) == 28);

struct FECareer {
    static constexpr int kNumKinds = 2;
    static constexpr int kNumModes = 5;
    static constexpr int kEntries = 2;
    static constexpr int kPlayers = 2;
    static constexpr int kBitArrayBytes = 92;

    // Career flag bits (id 6007 bit 0, and so on).
    static constexpr uint32_t kFlagCareerStarted = 1u << 0;
    static constexpr uint32_t kFlag6009 = 1u << 2;
    static constexpr uint32_t kFlag6010 = 1u << 3;
    static constexpr uint32_t kFlag6008 = 1u << 4;
    static constexpr int kFirstChallengeFlagBit = 5; // bits 5-9: ids 6030-6034
    static constexpr uint32_t kFlag6043 = 1u << 10;

    uint8_t mSaveRecordBase[24];
    int32_t mHubCars[kPlayers];
    FECareerCarTable mTables[kNumKinds];
    uint8_t mCarSelectPassed;
    uint8_t mBytes361[3]; // 361 and 362: the two hub bytes (SetHubByte)
    int32_t mRepairMarkers[kPlayers];
    int32_t mTotalRepairMarkers[kPlayers];
    uint8_t mReserved380[28];
    FECareerDamageMap mDamageMaps[kPlayers];
    uint8_t mReserved464[8];
    uint32_t mFlags;
    uint8_t mValue6004;
    uint8_t mPad477[3];
    int32_t mCash;
    int32_t mValue6006;
    int16_t mSlider; // the career slider value x 32,767
    uint8_t mReserved490[602];
    uint8_t mBits6013;
    uint8_t mCounter6014;
    uint8_t mValue6015;
    uint8_t mReserved1095[33];
    uint32_t mProfileValueA; // the user profile's value A, copied with the unlock codes
    uint8_t mBitArray[kBitArrayBytes];

    // Writes cell (kind, mode, entry) from the car of the handle: the
    // handle, its short-name and logo hashes and the total value of its
    // active blueprint (0 for -1 or a car without one). An entry above 1 does
    // nothing; a kind outside 0-1 or a mode outside 0-4 is refused.
    bool SetCareerCar(int32_t handle, int entry, int kind, int mode);
    // Every cell of a kind's table empty: handle -1, hashes and value 0.
    void ClearCareerCars(int kind);
    // A mode slot of a bank (0-1) and variant (0-1), mode 0-4: its car key
    // (-1 out of range), its second word (null out of range) and its third
    // word (0 out of range).
    int32_t GetModeSlotValue(int variant, int bank, int mode) const;
    uint32_t* GetModeSlotPointer(int variant, int bank, int mode);
    uint32_t GetModeSlotThird(int variant, int bank, int mode) const;
    // Bank byte 0-1 of bank 0-1 (5 out of range); a set out of range does
    // nothing.
    int GetBankByte(int index, int bank) const;
    void SetBankByte(int value, int index, int bank);
    // Hub byte 0 or 1; other indices are ignored.
    void SetHubByte(int index, uint8_t value);
    uint8_t GetHubByte(int index) const { return index == 0 || index == 1 ? mBytes361[index] : 0; }
    // A loaded record every operation may work on: both damage maps valid
    // and the mode-type words 0-3 or 5. Other fields are read as they stand.
    static bool Check(const FECareer& record);
};
static_assert(sizeof(FECareer) == 1224 && offsetof(FECareer, mHubCars) == 24 &&
              offsetof(FECareer, mTables) == 32);
static_assert(offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mShortNames) == 72 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mLogos) == 112 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mValues) == 152 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mModeTypeWord) == 192);
static_assert(offsetof(FECareer, mCarSelectPassed) == 360 && offsetof(FECareer, mRepairMarkers) == 364 &&
              offsetof(FECareer, mTotalRepairMarkers) == 372 && offsetof(FECareer, mDamageMaps) == 408);
static_assert(offsetof(FECareer, mFlags) == 472 && offsetof(FECareer, mValue6004) == 476 &&
              offsetof(FECareer, mCash) == 480 && offsetof(FECareer, mValue6006) == 484 &&
              offsetof(FECareer, mSlider) == 488);
static_assert(offsetof(FECareer, mBits6013) == 1092 && offsetof(FECareer, mCounter6014) == 1093 &&
              offsetof(FECareer, mValue6015) == 1094 && offsetof(FECareer, mProfileValueA) == 1128 &&
              offsetof(FECareer, mBitArray) == 1132);
static_assert(std::is_trivially_copyable_v<FECareer> && std::is_standard_layout_v<FECareer>);

// The reward markers the player owns (types such as 15 repair marker, 16
// total-repair marker), the four lists of pending rewards and five saved
// words.
class FEMarkerManager {
public:
    static constexpr int kMaxOwned = 1000;
    static constexpr int kRewardLists = 4;
    static constexpr int kRewardEntries = 5;
    struct Reward {
        uint32_t words[3];
    };
    struct RewardList {
        int32_t count;
        Reward entries[kRewardEntries];
    };

    int CountMarkersOfType(int32_t type) const;
    // Appends a marker; false for type 0 or a full list.
    bool AddMarker(int32_t type);
    // Removes the first marker of the type by moving the last into its
    // place; false when none is owned.
    bool RemoveMarker(int32_t type);
    // Replaces the owned markers and the words with loaded ones: refused
    // (nothing changed) for more than kMaxOwned markers; markers of type 0
    // are not kept.
    bool Restore(const int32_t* types, uint32_t count, const uint32_t words[5]);
    void Clear();

    const std::vector<int32_t>& Owned() const { return mOwned; }
    // The marked parts of the won (map 1) and dominated (map 2) rewards: the
    // three words kept for a part's key. False for another map or an
    // absent key.
    bool FindMarkerPart(int map, uint32_t key, Reward* out) const;
    bool SetMarkerPart(int map, uint32_t key, const Reward& words);
    // Empties map 1 or 2 (the part offers of a pending reward record).
    void ClearMarkerParts(int map);
    RewardList mRewards[kRewardLists] = {};
    uint32_t mWords[5] = {};

private:
    static constexpr int kMaps = 4;
    std::vector<int32_t> mOwned;
    // Not saved; maps 1 and 2 hold the marked parts.
    std::map<uint32_t, Reward> mMaps[kMaps];
};

// The front end's statistics record: fifteen career statistics (index 0-14)
// and five profile statistics (index 16-20).
struct FEStats {
    uint8_t mSaveRecordBase[24];
    float mCareer[15];
    float mProfile[5];

    // Index 0-14 a career statistic, 16-20 a profile statistic, else 0.
    float GetStat(int index) const;
    void SetStat(int index, float value);
    // The same mapping; other indices are ignored.
    void AddToStat(int index, float amount);
    void SetStatToOne(int index);
};
static_assert(sizeof(FEStats) == 104 && offsetof(FEStats, mCareer) + 13 * 4 == 76 &&
              offsetof(FEStats, mProfile) + 4 == 88 && offsetof(FEStats, mProfile) + 16 == 100);

// The live records; null before CreateFECareer.
FECareer* GetFECareer();
FEMarkerManager* GetFEMarkerManager();
FEStats* GetFEStats();
// Creates the three records when they do not exist: hub cars and table
// handles -1, the mode-type words 5, everything else 0.
FECareer* CreateFECareer();
// Tests: the records go; the next CreateFECareer starts afresh.
void DestroyFECareer();
