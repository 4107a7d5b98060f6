#pragma once
// The saved career record as far as the car data reads and writes it: the
// hub car of each player and the career-car tables (two kinds, five race
// modes with the backup car as mode 4, two entries each). The rest of the
// 1,224-byte record is kept as it stands for the career's own data.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FECareerCarTable {
    int32_t mHandles[5][2]; // -1 none
    uint32_t mShortNames[5][2];
    uint32_t mLogos[5][2];
    int32_t mValues[5][2];
    uint8_t mCount;
    uint8_t mPad[3];
};

struct FECareer {
    static constexpr int kNumKinds = 2;
    static constexpr int kNumModes = 5;
    static constexpr int kEntries = 2;

    uint8_t mSaveRecordBase[24];
    int32_t mHubCars[2];
    FECareerCarTable mTables[kNumKinds];
    uint8_t mReserved[864];

    // Writes cell (kind, mode, entry) from the car of the handle: the
    // handle, its short-name and logo hashes and the total value of its
    // active blueprint (0 for -1 or a car without one). An entry above 1 does
    // nothing; a kind outside 0-1 or a mode outside 0-4 is refused.
    bool SetCareerCar(int32_t handle, int entry, int kind, int mode);
    // Every cell of a kind's table empty: handle -1, hashes and value 0.
    void ClearCareerCars(int kind);
};
static_assert(sizeof(FECareerCarTable) == 164);
static_assert(sizeof(FECareer) == 1224 && offsetof(FECareer, mHubCars) == 24 &&
              offsetof(FECareer, mTables) == 32);
static_assert(offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mShortNames) == 72 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mLogos) == 112 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mValues) == 152 &&
              offsetof(FECareer, mTables) + offsetof(FECareerCarTable, mCount) == 192);
static_assert(std::is_trivially_copyable_v<FECareer> && std::is_standard_layout_v<FECareer>);

// The live career record; null before CreateFECareer.
FECareer* GetFECareer();
// Creates the record (hub cars and table handles -1) when it does not exist.
FECareer* CreateFECareer();
