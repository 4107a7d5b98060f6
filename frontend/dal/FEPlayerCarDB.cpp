/*
 * Keeps the player's cars in fixed tables that refer to each other by index: an entry names its
 * customisation and career records, and a customisation record heads a chain through one shared
 * pool of part nodes. BuildDefaultCarList fills the entry table from the car data source and must
 * run before a career record can be allocated. New cars are made by cloning a listed one into a
 * free entry and then filling its blueprint slots; RemoveCar undoes this and can bank the car's
 * career values in the totals. CheckBlock tests a raw saved block against the same index and list
 * rules.
 */
#include "frontend/dal/FEPlayerCarDB.h"

#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/DALManager.h"

#include <cstring>
#include <vector>

namespace {

// 0x3FFF is 16,383, the largest value the 14 link bits hold and well above the last node index,
// 9,499, so the end mark cannot be mistaken for a node.
constexpr uint16_t kEnd = FEInventoryNode::kEnd;

bool NodeIndexValid(uint16_t index) {
    return index < FEPlayerCarDB::kNumNodes;
}

// Readers of the raw block; the data may be unaligned.
uint8_t ReadU8(const uint8_t* p, size_t offset) {
    return p[offset];
}
// Copying the bytes avoids a misaligned 16-bit load; the value is taken in the machine's own byte
// order.
uint16_t ReadU16(const uint8_t* p, size_t offset) {
    uint16_t v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}
uint32_t ReadU32(const uint8_t* p, size_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}

// 255 passes because it is the "none" mark in an entry and the "free" mark in a record; 80 to 254
// would point past the record tables.
bool RecordIndexValid(uint8_t index) {
    return index < FEPlayerCarDB::kNumRecords || index == 255;
}

// The end mark is a valid head: it stands for an empty list.
bool ListHeadValid(uint16_t head) {
    return head == kEnd || NodeIndexValid(head);
}

} // namespace

// Group 2, part 3, element 4 gives 512 + 48 + 4 = 564. The largest input, 255/15/15, gives 65,535,
// which still fits but reads as -1 once held in a node's signed mPart, the mark of a free node.
bool PackPartRef(int group, int part, int element, uint16_t* out) {
    if (!out || group < 0 || group > 255 || part < 0 || part > 15 || element < 0 || element > 15)
        return false;
    *out = uint16_t(group * 256 + part * 16 + element);
    return true;
}

// Reverses PackPartRef: 564 >> 8 is 2, (564 >> 4) & 15 is 3 and 564 & 15 is 4. A caller may pass
// null for a component it does not need.
void UnpackPartRef(uint16_t reference, int* group, int* part, int* element) {
    if (group) *group = reference >> 8;
    if (part) *part = (reference >> 4) & 15;
    if (element) *element = reference & 15;
}

FEPlayerCarDB::FEPlayerCarDB() {
    // Padding and unnamed bytes are saved with the block: start from zero.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Zero is not a free entry: handle 0 would count as in use and record index 0 would name a
    // real record, so the marks are written after the wipe.
    for (FEPlayerCarEntry& e : mEntries)
        FreeEntry(e);
    // The memset also wiped what the member constructors had set up, so each record is constructed
    // again in place.
    for (FECustomizationRecord& r : mCustomizations)
        new (&r) FECustomizationRecord();
    // Career records stay zero until the default car list marks them free.
    for (FEInventoryNode& n : mNodes)
        n = {-1, 0, 0, 0, kEnd};
    // -1 stands for no reward car, since 0 can be the handle of a real entry.
    mLastRewardHandle = -1;
    mLastRewardMode = 0;
}

// Works on raw bytes through offsetof, so the data need not be aligned or copied into a database
// first. It changes nothing in the block and stops at the first broken rule.
bool FEPlayerCarDB::CheckBlock(const void* data, size_t size) {
    if (!data || size != kBlockSize) return false;
    const auto* p = static_cast<const uint8_t*>(data);

    for (int i = 0; i < kNumEntries; ++i) {
        const size_t e = offsetof(FEPlayerCarDB, mEntries) + size_t(i) * sizeof(FEPlayerCarEntry);
        if (!RecordIndexValid(ReadU8(p, e + offsetof(FEPlayerCarEntry, mCustomization))) ||
            !RecordIndexValid(ReadU8(p, e + offsetof(FEPlayerCarEntry, mCareer))))
            return false;
    }
    // A career record holds either its own position or 255, but only the range is tested here, not
    // that the index matches the position.
    for (int i = 0; i < kNumRecords; ++i) {
        const size_t c = offsetof(FEPlayerCarDB, mCareers) + size_t(i) * sizeof(FECarCareerRecord);
        if (!RecordIndexValid(ReadU8(p, c + offsetof(FECarCareerRecord, mIndex)))) return false;
    }

    // Every node may sit in at most one list, once: a node seen twice means a
    // loop or two lists sharing a tail, which freeing one list would break.
    std::vector<uint8_t> seen(kNumNodes, 0);
    for (int i = 0; i < kNumRecords; ++i) {
        const size_t r = offsetof(FEPlayerCarDB, mCustomizations) + size_t(i) * sizeof(FECustomizationRecord);
        if (!RecordIndexValid(ReadU8(p, r + offsetof(FECustomizationRecord, mIndex)))) return false;
        // The active slot picks one of three blueprints, so 2 is the last legal value.
        if (ReadU32(p, r + offsetof(FECustomizationRecord, mActiveSlot)) > 2) return false;
        for (int s = 0; s < FECustomizationRecord::kNumSlots; ++s) {
            const size_t b =
                r + offsetof(FECustomizationRecord, mBlueprints) + size_t(s) * sizeof(FEBlueprint);
            if (!FEBlueprint::CheckRecord(p + b, sizeof(FEBlueprint))) return false;
        }
        if (!ListHeadValid(ReadU16(p, r + offsetof(FECustomizationRecord, mSecondHead)))) return false;
        uint16_t node = ReadU16(p, r + offsetof(FECustomizationRecord, mInventoryHead));
        // The walk must end: each step marks a node not seen before, so all the records together
        // can take at most 9,500 steps.
        while (node != kEnd) {
            if (!NodeIndexValid(node) || seen[node]) return false;
            seen[node] = 1;
            const size_t n = offsetof(FEPlayerCarDB, mNodes) + size_t(node) * sizeof(FEInventoryNode);
            // A listed node is never free; a free one would be handed out again.
            if (int16_t(ReadU16(p, n + offsetof(FEInventoryNode, mPart))) == -1) return false;
            // Only bits 0-13 are the link; the upper two are masked off here just as Next() does.
            node = uint16_t(ReadU16(p, n + offsetof(FEInventoryNode, mNext)) & 0x3FFF);
        }
    }
    // Nodes outside every list are covered too. A free node carries the end mark as its link, so
    // it passes.
    for (int i = 0; i < kNumNodes; ++i) {
        const size_t n = offsetof(FEPlayerCarDB, mNodes) + size_t(i) * sizeof(FEInventoryNode);
        if (!ListHeadValid(uint16_t(ReadU16(p, n + offsetof(FEInventoryNode, mNext)) & 0x3FFF))) return false;
    }
    return true;
}

// Returns the first match in table order. The pointer goes into the table itself, so it sees later
// changes, including the entry being freed and reused.
FEPlayerCarEntry* FEPlayerCarDB::FindCarByHandle(int32_t handle) {
    // -1 marks a free entry: it names no car.
    if (handle == -1) return nullptr;
    for (FEPlayerCarEntry& e : mEntries)
        if (e.mHandle == handle) return &e;
    return nullptr;
}

// Clones carry the same vehicle key as their source, but CloneCar drops the low flag bits, so
// asking for the stock flag finds the listed car and not a copy made from it.
FEPlayerCarEntry* FEPlayerCarDB::FindCarByVehicleKey(uint32_t key) {
    for (FEPlayerCarEntry& e : mEntries)
        if (e.mVehicleKey == key && (e.mFlags & kCarFlagStock)) return &e;
    return nullptr;
}

// The preset flag is needed for the same reason: a clone keeps its source's mPresetKey. Cars
// without a preset hold 0 there.
FEPlayerCarEntry* FEPlayerCarDB::FindCarBySecondKey(uint32_t key) {
    for (FEPlayerCarEntry& e : mEntries)
        if (e.mPresetKey == key && (e.mFlags & kCarFlagPreset)) return &e;
    return nullptr;
}

// Only the range is checked, so the entry returned may be free; callers that loop over the table
// have to test InUse().
FEPlayerCarEntry* FEPlayerCarDB::GetCarByIndex(int index) {
    if (index < 0 || index >= kNumEntries) return nullptr;
    return &mEntries[index];
}

// An entry's 255 falls outside the range and gives null, so mCustomization can be passed as it is.
// Unlike GetCareerRecord, a free record is still returned.
FECustomizationRecord* FEPlayerCarDB::GetCustomizationRecord(int index) {
    if (index < 0 || index >= kNumRecords) return nullptr;
    return &mCustomizations[index];
}

const FECustomizationRecord* FEPlayerCarDB::GetCustomizationRecord(int index) const {
    if (index < 0 || index >= kNumRecords) return nullptr;
    return &mCustomizations[index];
}

// Null covers both an index out of range, such as 255 for no record, and a record that is marked
// free.
FECarCareerRecord* FEPlayerCarDB::GetCareerRecord(int index) {
    if (index < 0 || index >= kNumRecords) return nullptr;
    FECarCareerRecord& r = mCareers[index];
    return r.mIndex == FECarCareerRecord::kFree ? nullptr : &r;
}

// Takes the lowest free record and claims it by writing its own position into mIndex. The caller
// must store that index in an entry, or nothing refers to the record. Null means all 80 are taken.
FECarCareerRecord* FEPlayerCarDB::AllocateCareerRecord() {
    for (int i = 0; i < kNumRecords; ++i) {
        FECarCareerRecord& r = mCareers[i];
        if (r.mIndex != FECarCareerRecord::kFree) continue;
        // Byte 1 is left as it was.
        r.mIndex = uint8_t(i);
        r.mByte2 = 3;
        r.mByte3 = 0;
        r.mWord4 = 0;
        r.mWord8 = 0;
        r.mHubFlag = 1;
        r.mBounty = 0;
        r.mValueB = 0;
        r.mValueC = 0;
        r.mDamage = 0.0f;
        r.mRepairCost = 0;
        std::memset(r.mCounters, 0, sizeof(r.mCounters));
        return &r;
    }
    return nullptr;
}

FECustomizationRecord* FEPlayerCarDB::AllocateCustomizationRecord() {
    for (int i = 0; i < kNumRecords; ++i) {
        FECustomizationRecord& r = mCustomizations[i];
        if (r.mIndex != FECustomizationRecord::kFree) continue;
        // The record is reset before it is claimed, so a new owner does not inherit the last car's
        // slots or inventory. The index is written afterwards and so holds whatever Clear leaves
        // there.
        r.Clear(this);
        r.mIndex = uint8_t(i);
        return &r;
    }
    return nullptr;
}

// Adds without freeing the record, so a second call for the same car would count it twice. The
// 16-bit totals wrap: 65,530 + 10 is stored as 4.
bool FEPlayerCarDB::AddCareerRecordToTotals(int index) {
    const FECarCareerRecord* r = GetCareerRecord(index);
    if (!r) return false;
    mBankedBounty += r->mBounty;
    mTotalB = uint16_t(mTotalB + r->mValueB);
    mTotalC = uint16_t(mTotalC + r->mValueC);
    for (int k = 0; k < 16; ++k)
        mCounters[k] = uint16_t(mCounters[k] + r->mCounters[k]);
    return true;
}

// Visits the career record of each entry that is in use, has a race mode and is customisable.
// Listed default cars and shared cars lack the customisable flag and are passed over, as is an
// entry with no career record.
int FEPlayerCarDB::SumOverOwnedCars(MyCallback& visitor) {
    int sum = 0;
    for (const FEPlayerCarEntry& e : mEntries) {
        if (!e.InUse() || !e.HasRaceMode() || !(e.mFlags & kCarFlagCustomizable)) continue;
        if (const FECarCareerRecord* r = GetCareerRecord(e.mCareer)) sum += visitor.Visit(*r);
    }
    return sum;
}

uint32_t FEPlayerCarDB::GetBounty() {
    struct BountyOf final : MyCallback {
        int Visit(const FECarCareerRecord& record) override { return int(record.mBounty); }
    } bounty;
    // Banked bounty comes from removed cars, the rest from cars still owned. With 1,000 banked and
    // cars worth 500 and 200 the answer is 1,700; removing the first with addToTotals moves its
    // 500 to the bank and leaves the sum at 1,700.
    return mBankedBounty + uint32_t(SumOverOwnedCars(bounty));
}

// Cars made from a preset are left out because they have a limit of their own in
// CreateCustomizableCar.
int FEPlayerCarDB::CountPurchasedCars() const {
    int count = 0;
    for (const FEPlayerCarEntry& e : mEntries)
        if (e.InUse() && e.HasRaceMode() && (e.mFlags & kCarFlagCustomizable) &&
            !(e.mFlags & kCarFlagFromPreset))
            ++count;
    return count;
}

int FEPlayerCarDB::CountCarsMatching(uint32_t mask) const {
    int count = 0;
    for (const FEPlayerCarEntry& e : mEntries)
        if (e.InUse() && e.MatchesFilter(mask)) ++count;
    return count;
}

void FEPlayerCarDB::SetLastRewardCar(int32_t handle, uint32_t mode) {
    mLastRewardHandle = handle;
    mLastRewardMode = mode;
}

// Discards the present garage. The entries are filled from index 0 without gaps, and at most 251
// of the 410 are used: the special car plus 250 listed ones. The remaining 159 or more are left
// for clones.
int FEPlayerCarDB::BuildDefaultCarList() {
    constexpr int kMaxDefaultCars = 250;
    // Stays set until the checksum has been taken, so the stored value includes this byte as 1. A
    // checksum of the same data after the return gives a different value.
    mDefaultsInProgress = 1;
    // FreeEntry leaves the three keys alone, so they are zeroed here; otherwise old keys would
    // stay in the block and enter its checksum.
    for (FEPlayerCarEntry& e : mEntries) {
        FreeEntry(e);
        e.mFrontendKey = e.mVehicleKey = e.mPresetKey = 0;
    }
    for (FECustomizationRecord& r : mCustomizations)
        new (&r) FECustomizationRecord();
    // Marking the index is enough, because AllocateCareerRecord sets the other career values when
    // it hands a record out.
    for (FECarCareerRecord& c : mCareers)
        c.mIndex = FECarCareerRecord::kFree;
    FECarDataSource& source = GetFECarDataSource();
    int added = 0;
    // Availability 0 gives 0xF0010, 1 gives 0xF0008 and any other value 0xF0000, which has no
    // preset flag, so FindCarBySecondKey will not find such a car.
    const auto kindFlags = [](uint8_t availability) {
        return (availability == 0   ? kCarFlagPresetKind0
                : availability == 1 ? kCarFlagPresetKind1
                                    : 0u) |
               kCarFlagAllRaceModes;
    };
    // A preset ride's car: its handle is the ride's key unless given, and
    // its front-end record the ride's own.
    const auto addPreset = [&](const FECarDataSource::PresetCar& car, int32_t handle, uint32_t flags) {
        FEPlayerCarEntry& e = mEntries[added++];
        e.mHandle = handle;
        e.mFrontendKey = car.presetKey;
        e.mVehicleKey = car.vehicleKey;
        e.mPresetKey = car.presetKey;
        e.mFlags = flags;
    };
    // The fixed first car, when its ride exists.
    FECarDataSource::PresetCar special;
    // This car is not counted in listed, so it does not use up one of the 250 places.
    if (source.PresetCarByName(kSpecialPresetName, &special))
        addPreset(special, kSpecialPresetHandle, kSpecialPresetFlags);
    // The preset rides, then the car list's free-standing cars: 250 in all.
    int listed = 0;
    {
        FECarDataSource::PresetCar presets[kMaxDefaultCars];
        const int count = source.ListPresetCars(presets, kMaxDefaultCars);
        // The count in listed runs on into the next loop: 200 presets leave room for 50
        // free-standing cars, and 250 leave none.
        for (int i = 0; i < count && listed < kMaxDefaultCars && added < kNumEntries; ++i, ++listed)
            addPreset(presets[i], int32_t(presets[i].presetKey), kindFlags(presets[i].availability));
    }
    FECarDataSource::DefaultCar cars[kMaxDefaultCars];
    const int count = source.ListDefaultCars(cars, kMaxDefaultCars);
    for (int i = 0; i < count && listed < kMaxDefaultCars && added < kNumEntries; ++i, ++listed) {
        FEPlayerCarEntry& e = mEntries[added];
        // The handle is the entry's own index, the same rule CloneCar follows, so handles given
        // out in these two ways cannot clash with each other.
        e.mHandle = added;
        e.mVehicleKey = cars[i].vehicleKey;
        e.mFrontendKey = cars[i].frontendKey;
        e.mPresetKey = 0;
        e.RefreshFlags();
        // The bits are ORed in after RefreshFlags so that the flags it set are kept.
        e.mFlags |= kindFlags(cars[i].availability);
        ++added;
    }
    // The totals and the reward car lie inside the checksummed block, so they must be reset before
    // the checksum is taken.
    mBankedBounty = 0;
    mTotalB = mTotalC = 0;
    for (uint16_t& c : mCounters)
        c = 0;
    SetLastRewardCar(-1, 0);
    // The checksum is taken of the database as built, mark included.
    int stored = 0;
    // A checksum already stored, other than 0, is kept, so rebuilding the list does not replace
    // it.
    if (!DALManager::Get().GetInt(kDalIdCarDbChecksum, &stored, -1, -1, -1) || stored == 0)
        DALManager::Get().SetInt(kDalIdCarDbChecksum, int(ComputeChecksum()), -1, -1, -1);
    mDefaultsInProgress = 0;
    return added;
}

int FEPlayerCarDB::FindFreeEntry() const {
    for (int i = 0; i < kNumEntries; ++i)
        if (!mEntries[i].InUse()) return i;
    return -1;
}

// Only the entry is reset. The records it named stay claimed, so a caller that still needs to free
// them must read both indices first.
void FEPlayerCarDB::FreeEntry(FEPlayerCarEntry& entry) {
    entry.mHandle = -1;
    entry.mFlags = 0;
    entry.mCustomization = FEPlayerCarEntry::kNoRecord;
    entry.mCareer = FEPlayerCarEntry::kNoRecord;
    entry.mStoredRide = 0;
}

// The copy gets its own entry and a fresh customisation record, but no career record and no stored
// ride. Null means an unknown handle, a full entry table or no free customisation record.
FEPlayerCarEntry* FEPlayerCarDB::CloneCar(int32_t handle, uint32_t flags) {
    const FEPlayerCarEntry* source = FindCarByHandle(handle);
    if (!source) return nullptr;
    const int index = FindFreeEntry();
    if (index < 0) return nullptr;
    // Without a free customisation record nothing is touched.
    bool recordFree = false;
    for (const FECustomizationRecord& r : mCustomizations)
        recordFree = recordFree || !r.InUse();
    if (!recordFree) return nullptr;
    const FEPlayerCarEntry src = *source;
    const uint32_t carTypeKey = src.GetCarTypeKey();

    FEPlayerCarEntry& e = mEntries[index];
    FreeEntry(e);
    // The new car is identified by its slot, not by its source's handle, so the two can be looked
    // up separately.
    e.mHandle = index;
    e.mFrontendKey = src.mFrontendKey;
    e.mVehicleKey = src.mVehicleKey;
    e.mPresetKey = src.mPresetKey;
    // The low 16 bits come from the caller and the high 16 from both: a source with 0xF0010 cloned
    // with 0xF0002 gives 0xF0002, so the preset mark is lost and the race modes stay.
    e.mFlags = flags | (src.mFlags & 0xFFFF0000u);

    FECustomizationRecord* r = AllocateCustomizationRecord();
    if (!r) {
        FreeEntry(e);
        return nullptr;
    }
    e.mCustomization = r->mIndex;
    r->mCarTypeKey = carTypeKey;
    for (FEBlueprint& bp : r->mBlueprints)
        bp.mCarTypeKey = carTypeKey;
    // The type is read before Clear and put back after it, then given to the other two slots so
    // that all three agree.
    const uint32_t type = r->mBlueprints[0].mBlueprintType;
    r->mBlueprints[0].Clear();
    r->mBlueprints[0].mBlueprintType = type;
    r->mBlueprints[1].mBlueprintType = type;
    r->mBlueprints[2].mBlueprintType = type;
    r->mStockName[0] = 0;
    r->mStats[0] = {};
    r->mResetToStock[0] = 1;
    return &e;
}

// The car must have at least one of the mask's flags, so a caller can limit what may be removed. A
// mask of 0 removes nothing.
bool FEPlayerCarDB::RemoveCar(int32_t handle, uint32_t mask, bool addToTotals) {
    FEPlayerCarEntry* e = FindCarByHandle(handle);
    if (!e || !(e->mFlags & mask)) return false;
    // Must come before the career record is freed, because GetCareerRecord answers null for a free
    // one and the car's bounty and counters would be lost.
    if (addToTotals) AddCareerRecordToTotals(e->mCareer);
    // Both indices are saved first because FreeEntry overwrites them with 255.
    const uint8_t customization = e->mCustomization;
    const uint8_t career = e->mCareer;
    FreeEntry(*e);
    if (FECustomizationRecord* r = GetCustomizationRecord(customization)) {
        // Passing the database lets Clear give the car's inventory nodes back to the shared pool.
        r->Clear(this);
        r->mIndex = FECustomizationRecord::kFree;
    }
    if (career < kNumRecords) mCareers[career].mIndex = FECarCareerRecord::kFree;
    return true;
}

// Clones a listed or shared car into one the player owns, with a career record, then fills the
// three slots according to the source's kind. The limits, 53 purchased and 17 preset-based here
// and 10 in CreateSharedCar, add up to the 80 customisation records, so raising one calls for more
// records and a larger block.
FEPlayerCarEntry* FEPlayerCarDB::CreateCustomizableCar(int32_t handle) {
    const FEPlayerCarEntry* source = FindCarByHandle(handle);
    if (!source) return nullptr;
    const FEPlayerCarEntry src = *source;
    const bool fromPreset = (src.mFlags & kCarFlagPreset) != 0;
    if (!fromPreset && CountPurchasedCars() >= kMaxPurchasedCars) return nullptr;
    if (fromPreset && CountCarsMatching(kCarFlagAllRaceModes | kCarFlagFromPreset) >= kMaxPresetBasedCars)
        return nullptr;

    FEPlayerCarEntry* e = CloneCar(handle, kCarFlagAllRaceModes | kCarFlagCustomizable);
    if (!e) return nullptr;
    FECarCareerRecord* career = AllocateCareerRecord();
    if (!career) {
        // The record was cleared when CloneCar claimed it and has gained no parts since, so
        // marking it free is enough to undo the claim.
        if (FECustomizationRecord* r = GetCustomizationRecord(e->mCustomization))
            r->mIndex = FECustomizationRecord::kFree;
        FreeEntry(*e);
        return nullptr;
    }
    e->mCareer = career->mIndex;
    FECustomizationRecord& r = mCustomizations[e->mCustomization];
    FECarDataSource& data = GetFECarDataSource();

    // Slot 0 has to be filled before this runs. The reset marks of slots 1 and 2 are cleared after
    // each reset so that they end at 0.
    const auto finishSlots = [&] {
        r.RecomputeLevels(e->mVehicleKey, true);
        r.ResetBlueprintToStock(1);
        r.mResetToStock[1] = 0;
        r.ResetBlueprintToStock(2);
        r.mResetToStock[2] = 0;
    };

    // The first matching flag decides, in the order preset, shared, stock, so a source with
    // several of them is handled as the earliest.
    if (fromPreset) {
        FEBlueprint ride = r.mBlueprints[0];
        uint32_t kitType = ride.mBodyKitType, kitNumber = ride.mBodyKitNumber;
        // When no ride can be built, slot 0 stays as CloneCar left it and the car is still
        // created.
        if (data.BuildPresetRide(r.mCarTypeKey, src.mPresetKey, src.mStoredRide != 0, &ride, &kitType,
                                 &kitNumber)) {
            ride.mCarTypeKey = r.mCarTypeKey;
            ride.mBodyKitType = kitType;
            ride.mBodyKitNumber = kitNumber;
            r.SetBlueprint(0, ride);
        }
        e->mFlags |= kCarFlagFromPreset;
        r.mStockName[0] = 1;
        r.mNameState[0] = 0;
        finishSlots();
    } else if (src.mFlags & kCarFlagShared) {
        const FECustomizationRecord* sr = GetCustomizationRecord(src.mCustomization);
        if (sr) {
            FEBlueprint bp;
            bp = sr->mBlueprints[0];
            // The blueprint takes the key of the new car's record, so the slot and the record name
            // the same car type.
            bp.mCarTypeKey = r.mCarTypeKey;
            r.SetBlueprint(0, bp);
        }
        r.mStockName[0] = 1;
        r.mNameState[0] = 1;
        finishSlots();
    } else if (src.mFlags & kCarFlagStock) {
        FEBlueprint ride;
        uint32_t kitType = 1, kitNumber = 0;
        // The ride is built once and used for all three slots. If that fails, the slots keep what
        // CloneCar gave them and only the levels are recomputed.
        const bool built = data.BuildStockRide(r.mCarTypeKey, &ride, &kitType, &kitNumber);
        if (built) r.ResetBlueprintFromBuiltRide(0, ride, kitType, kitNumber);
        r.RecomputeLevels(e->mVehicleKey, true);
        if (built) {
            r.ResetBlueprintFromBuiltRide(1, ride, kitType, kitNumber);
            r.mResetToStock[1] = 0;
            r.ResetBlueprintFromBuiltRide(2, ride, kitType, kitNumber);
            r.mResetToStock[2] = 0;
        }
    }
    return e;
}

// Needs a stock car with this vehicle key to clone. The new car has no career record, and the
// early failures return before any table is touched.
FEPlayerCarEntry* FEPlayerCarDB::CreateSharedCar(const FEBlueprint* bp, uint32_t vehicleKey) {
    if (!bp || CountCarsMatching(kCarFlagAllRaceModes | kCarFlagShared) >= kMaxSharedCars) return nullptr;
    const FEPlayerCarEntry* stock = FindCarByVehicleKey(vehicleKey);
    if (!stock) return nullptr;
    // The blueprint may come from another player: copy it before use.
    FEBlueprint shared;
    shared = *bp;
    FEPlayerCarEntry* e = CloneCar(stock->mHandle, kCarFlagAllRaceModes | kCarFlagShared);
    if (!e) return nullptr;
    FECustomizationRecord& r = mCustomizations[e->mCustomization];
    // The car type comes from the stock car that was cloned, replacing whatever key the blueprint
    // arrived with.
    shared.mCarTypeKey = r.mCarTypeKey;
    r.SetBlueprint(0, shared);
    r.mStockName[0] = 1;
    r.mNameState[0] = 1;
    r.ResetBlueprintToStock(1);
    r.mResetToStock[1] = 0;
    r.ResetBlueprintToStock(2);
    r.mResetToStock[2] = 0;
    // SetCarMode reaches the record through the user profile's live database rather than through
    // r, so this step counts on this object being that database.
    e->SetCarMode(shared.mBlueprintType);
    r.RecomputeLevels(e->mVehicleKey, true);
    return e;
}

// Starts at 0xFFFFFFFF and skips zero bytes: 0 then 5 gives 0xFFFFFFFF x 33 + 5 = 0xFFFFFFE4 in 32
// bits, and a block of zeros gives 0xFFFFFFFF.
uint32_t FEPlayerCarDB::ComputeChecksum(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h = 0xFFFFFFFFu;
    for (size_t k = 0; k < size; ++k)
        if (p[k] != 0) h = h * 33u + p[k];
    return h;
}

// Padding bytes are hashed as well, which is one more reason the constructor starts from zero.
uint32_t FEPlayerCarDB::ComputeChecksum() const {
    return ComputeChecksum(this, sizeof(*this));
}

// 0 is the answer for a null name, for a name the car data does not know and for a type whose
// availability is itself 0.
uint8_t FEPlayerCarDB::IsCarTypeAvailable(const char* name) const {
    uint8_t availability = 0;
    if (!name || !GetFECarDataSource().GetCarTypeAvailability(name, &availability)) return 0;
    return availability;
}

// A part already in the list answers true and keeps its old flag. Otherwise the lowest free node
// is added at the tail. False means the free mark was passed as a part, the list is damaged or all
// 9,500 shared nodes are taken; the list is then unchanged.
bool FEPlayerCarDB::AddInventoryPart(FECustomizationRecord& record, int16_t part, uint16_t variant,
                                     uint8_t flag) {
    if (part == -1) return false;
    const uint16_t v = variant & 1;
    uint16_t tail = kEnd;
    uint16_t node = record.mInventoryHead;
    for (int steps = 0; node != kEnd; ++steps) {
        if (!NodeIndexValid(node) || steps >= kNumNodes) return false; // damaged list
        const FEInventoryNode& n = mNodes[node];
        if (n.mPart == part && (n.mVariant & 1) == v) return true;
        tail = node;
        node = n.Next();
    }
    for (int i = 0; i < kNumNodes; ++i) {
        FEInventoryNode& n = mNodes[i];
        if (n.mPart != -1) continue;
        n.mPart = part;
        // Only bit 0 of the variant and flag belongs to the inventory; the node's other bits are
        // carried over.
        n.mVariant = uint16_t((n.mVariant & ~1u) | v);
        n.mFlag = uint8_t((n.mFlag & ~1u) | (flag & 1u));
        // The new node is ended before it is linked, so the list is terminated once the tail
        // points at it.
        n.mNext = uint16_t((n.mNext & ~0x3FFFu) | kEnd);
        // A tail still at the end mark means the walk met no node, so the new one becomes the
        // head.
        if (tail == kEnd)
            record.mInventoryHead = uint16_t(i);
        else
            mNodes[tail].mNext = uint16_t((mNodes[tail].mNext & ~0x3FFFu) | uint16_t(i));
        return true;
    }
    return false;
}

// A damaged link or a walk of 9,500 steps counts as not found. In that case flag is not written.
bool FEPlayerCarDB::FindInventoryPart(const FECustomizationRecord& record, int16_t part, uint16_t variant,
                                      uint8_t* flag) const {
    uint16_t node = record.mInventoryHead;
    for (int steps = 0; node != kEnd && NodeIndexValid(node) && steps < kNumNodes; ++steps) {
        const FEInventoryNode& n = mNodes[node];
        if (n.mPart == part && (n.mVariant & 1) == (variant & 1)) {
            if (flag) *flag = n.mFlag & 1;
            return true;
        }
        node = n.Next();
    }
    return false;
}

// The head is passed by value, so the owner must reset its own copy; otherwise it would point at
// nodes that may soon belong to another record.
void FEPlayerCarDB::FreeInventoryList(uint16_t head) {
    uint16_t node = head;
    for (int steps = 0; node != kEnd && NodeIndexValid(node) && steps < kNumNodes; ++steps) {
        FEInventoryNode& n = mNodes[node];
        // The link has to be read before the node is reset, since the reset overwrites it with the
        // end mark.
        const uint16_t next = n.Next();
        n.mPart = -1;
        n.mVariant = uint16_t(n.mVariant & ~1u);
        n.mFlag = uint8_t(n.mFlag & ~1u);
        n.mNext = uint16_t((n.mNext & ~0x3FFFu) | kEnd);
        node = next;
    }
}

int FEPlayerCarDB::CountInventoryNodes(uint16_t head) const {
    int count = 0;
    uint16_t node = head;
    // The count doubles as the bound, so a looping list answers 9,500 instead of running on.
    while (node != kEnd && NodeIndexValid(node) && count < kNumNodes) {
        ++count;
        node = mNodes[node].Next();
    }
    return count;
}

int FEPlayerCarDB::GetInventoryValue(const FECustomizationRecord& record, uint32_t carTypeKey) const {
    FECarDataSource& data = GetFECarDataSource();
    int value = 0;
    uint16_t node = record.mInventoryHead;
    for (int steps = 0; node != kEnd && NodeIndexValid(node) && steps < kNumNodes; ++steps) {
        const FEInventoryNode& n = mNodes[node];
        // Nodes with bit 0 of the flag set add nothing to the value.
        if (!(n.mFlag & 1)) {
            int group, part, element, price = 0;
            // References from group 128 up are negative in mPart; the cast restores them: -14,318
            // becomes 51,218, which is group 200, part 1, element 2.
            UnpackPartRef(uint16_t(n.mPart), &group, &part, &element);
            // A part the car data has no price for is passed over, and the rest of the list still
            // counts.
            if (data.GetPartPrice(carTypeKey, group, part, element, &price)) value += price;
        }
        node = n.Next();
    }
    return value;
}
