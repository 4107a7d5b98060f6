/*
 * Keeps the one live career record, the owned reward markers and the front end's statistics as
 * static objects. CreateFECareer puts all three in their starting state and raises one shared
 * flag; until then, and again after DestroyFECareer, the getters return null, so callers have to
 * test the pointer. The career methods work on fixed tables indexed by kind, mode and entry, and
 * SetCareerCar fills a cell from the player car database.
 */
#include "frontend/dal/FECareer.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <algorithm>
#include <cstring>

namespace {
FECareer gCareer;
FEMarkerManager gMarkers;
FEStats gStats;
bool gCareerCreated = false;
} // namespace

FECareer* GetFECareer() {
    return gCareerCreated ? &gCareer : nullptr;
}

FEMarkerManager* GetFEMarkerManager() {
    return gCareerCreated ? &gMarkers : nullptr;
}

FEStats* GetFEStats() {
    return gCareerCreated ? &gStats : nullptr;
}

FECareer* CreateFECareer() {
    if (gCareerCreated) return &gCareer;
    // Zeroing by bytes is allowed here because the header asserts that FECareer is trivially
    // copyable; gMarkers owns a vector and maps, so it is emptied through Clear() instead.
    std::memset(&gCareer, 0, sizeof(gCareer));
    gCareer.mHubCars[0] = gCareer.mHubCars[1] = -1;
    for (int kind = 0; kind < FECareer::kNumKinds; ++kind) {
        // After the memset alone the cells would hold car handle 0 and mode type 0 instead of the
        // empty marks -1 and 5, so these have to be written afterwards.
        gCareer.ClearCareerCars(kind);
        gCareer.mTables[kind].mModeTypeWord[0] = gCareer.mTables[kind].mModeTypeWord[1] =
            FECareerCarTable::kNoModeType;
    }
    for (FECareerDamageMap& map : gCareer.mDamageMaps)
        map.Clear();
    gMarkers.Clear();
    std::memset(&gStats, 0, sizeof(gStats));
    gCareerCreated = true;
    return &gCareer;
}

void DestroyFECareer() {
    gMarkers.Clear();
    gCareerCreated = false;
}

void FECareer::ClearCareerCars(int kind) {
    if (kind < 0 || kind >= kNumKinds) return;
    FECareerCarTable& t = mTables[kind];
    for (int m = 0; m < kNumModes; ++m)
        for (int e = 0; e < kEntries; ++e) {
            t.mHandles[m][e] = -1;
            t.mShortNames[m][e] = 0;
            t.mLogos[m][e] = 0;
            t.mValues[m][e] = 0;
        }
}

namespace {
bool ModeSlotInRange(int variant, int bank, int mode) {
    return (variant == 0 || variant == 1) && (bank == 0 || bank == 1) && mode >= 0 &&
           mode < FECareer::kNumModes;
}
} // namespace

int32_t FECareer::GetModeSlotValue(int variant, int bank, int mode) const {
    return ModeSlotInRange(variant, bank, mode) ? mTables[bank].mHandles[mode][variant] : -1;
}

uint32_t* FECareer::GetModeSlotPointer(int variant, int bank, int mode) {
    // The pointer leads into the live table, so a write through it changes the record until
    // SetCareerCar next fills the cell.
    return ModeSlotInRange(variant, bank, mode) ? &mTables[bank].mShortNames[mode][variant] : nullptr;
}

uint32_t FECareer::GetModeSlotThird(int variant, int bank, int mode) const {
    return ModeSlotInRange(variant, bank, mode) ? mTables[bank].mLogos[mode][variant] : 0;
}

int FECareer::GetBankByte(int index, int bank) const {
    if ((index != 0 && index != 1) || (bank != 0 && bank != 1)) return FECareerCarTable::kNoModeType;
    return mTables[bank].mModeTypeWord[index];
}

void FECareer::SetBankByte(int value, int index, int bank) {
    if ((index != 0 && index != 1) || (bank != 0 && bank != 1)) return;
    // The cast keeps the low 8 bits, so 258 is stored as 2. The range is not tested here; Check
    // refuses a record whose word is neither 0-3 nor 5.
    mTables[bank].mModeTypeWord[index] = uint8_t(value);
}

void FECareer::SetHubByte(int index, uint8_t value) {
    if (index == 0 || index == 1) mBytes361[index] = value;
}

bool FECareer::SetCareerCar(int32_t handle, int entry, int kind, int mode) {
    // This test comes first, so an entry outside 0-1 counts as success even when kind or mode is
    // out of range too.
    if (entry < 0 || entry >= kEntries) return true;
    if (kind < 0 || kind >= kNumKinds || mode < 0 || mode >= kNumModes) return false;
    FECareerCarTable& t = mTables[kind];
    // The handle is stored before the lookup: a car the database does not know leaves the cell
    // with its handle and zero hashes and value, not with the previous car's data.
    t.mHandles[mode][entry] = handle;
    t.mShortNames[mode][entry] = 0;
    t.mLogos[mode][entry] = 0;
    t.mValues[mode][entry] = 0;
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr && handle != -1 ? db->FindCarByHandle(handle) : nullptr;
    if (car == nullptr) return true;
    t.mShortNames[mode][entry] = car->GetShortNameHash();
    t.mLogos[mode][entry] = car->GetManufacturerLogoHash();
    const int slot = car->GetActiveBlueprint();
    if (slot >= 0 && slot < 3) {
        DALVehicleCommands::GetCarTotalValue value(handle, slot);
        value.Execute();
        t.mValues[mode][entry] = value.mValue;
    }
    return true;
}

bool FECareer::Check(const FECareer& record) {
    for (const FECareerDamageMap& map : record.mDamageMaps)
        if (!map.IsValid()) return false;
    // The words are unsigned bytes, so one upper test is enough: 4 and 6-255 are refused.
    for (const FECareerCarTable& table : record.mTables)
        for (uint8_t word : table.mModeTypeWord)
            if (word > 3 && word != FECareerCarTable::kNoModeType) return false;
    return true;
}

// --- damage maps

void FECareerDamageMap::Clear() {
    std::memset(this, 0, sizeof(*this));
}

bool FECareerDamageMap::IsValid() const {
    // The count is tested first because it bounds the loop below; a loaded count of 9 would read
    // past the five levels.
    if (mCount > kCapacity) return false;
    for (int i = 0; i < mCount; ++i)
        if (mLevels[i] > 3) return false;
    return true;
}

// A lookup can change the map: with two cars stored, asking for a third writes its handle at index
// 2 with level 0 and raises mCount to 3.
bool FECareerDamageMap::GetLevel(int32_t handle, int* out) {
    if (!IsValid()) return false;
    for (int i = 0; i < mCount; ++i)
        if (mHandles[i] == handle) {
            *out = mLevels[i];
            return true;
        }
    // Tested after the search, so a full map still answers for the five cars it holds.
    if (mCount >= kCapacity) return false;
    mHandles[mCount] = handle;
    mLevels[mCount] = 0;
    ++mCount;
    *out = 0;
    return true;
}

bool FECareerDamageMap::SetLevel(int32_t handle, int level) {
    if (level < 0 || level > 3 || !IsValid()) return false;
    for (int i = 0; i < mCount; ++i)
        if (mHandles[i] == handle) {
            mLevels[i] = uint8_t(level);
            return true;
        }
    if (mCount >= kCapacity) return false;
    mHandles[mCount] = handle;
    mLevels[mCount] = uint8_t(level);
    ++mCount;
    return true;
}

// --- reward markers

int FEMarkerManager::CountMarkersOfType(int32_t type) const {
    return int(std::count(mOwned.begin(), mOwned.end(), type));
}

bool FEMarkerManager::AddMarker(int32_t type) {
    if (type == 0 || int(mOwned.size()) >= kMaxOwned) return false;
    mOwned.push_back(type);
    return true;
}

// The order of the owned markers is not kept: removing 16 from 15, 16, 15, 20 leaves 15, 20, 15.
bool FEMarkerManager::RemoveMarker(int32_t type) {
    auto it = std::find(mOwned.begin(), mOwned.end(), type);
    if (it == mOwned.end()) return false;
    *it = mOwned.back();
    mOwned.pop_back();
    return true;
}

bool FEMarkerManager::Restore(const int32_t* types, uint32_t count, const uint32_t words[5]) {
    if (count > uint32_t(kMaxOwned) || (count > 0 && types == nullptr)) return false;
    mOwned.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (types[i] != 0) mOwned.push_back(types[i]);
    // Null words keep the current five; the pending rewards and the part maps are not touched by a
    // restore.
    if (words != nullptr) std::memcpy(mWords, words, sizeof(mWords));
    return true;
}

void FEMarkerManager::Clear() {
    mOwned.clear();
    std::memset(mRewards, 0, sizeof(mRewards));
    std::memset(mWords, 0, sizeof(mWords));
    mMaps[1].clear();
    mMaps[2].clear();
}

bool FEMarkerManager::FindMarkerPart(int map, uint32_t key, Reward* out) const {
    if (map != 1 && map != 2) return false;
    const auto it = mMaps[map].find(key);
    if (it == mMaps[map].end()) return false;
    if (out != nullptr) *out = it->second;
    return true;
}

bool FEMarkerManager::SetMarkerPart(int map, uint32_t key, const Reward& words) {
    if (map != 1 && map != 2) return false;
    mMaps[map][key] = words;
    return true;
}

void FEMarkerManager::ClearMarkerParts(int map) {
    if (map == 1 || map == 2) mMaps[map].clear();
}

// --- statistics

float FEStats::GetStat(int index) const {
    if (index >= 0 && index < 15) return mCareer[index];
    // Index 15 belongs to neither array: 14 is the last career value, 16 maps to mProfile[0] and
    // 20 to mProfile[4].
    if (index >= 16 && index < 21) return mProfile[index - 16];
    return 0.0f;
}

void FEStats::AddToStat(int index, float amount) {
    SetStat(index, GetStat(index) + amount);
}

void FEStats::SetStatToOne(int index) {
    SetStat(index, 1.0f);
}

void FEStats::SetStat(int index, float value) {
    if (index >= 0 && index < 15)
        mCareer[index] = value;
    else if (index >= 16 && index < 21)
        mProfile[index - 16] = value;
}
