/*
 * Implements one car's customization record: a set of blueprint slots plus values kept beside them
 * per slot, such as body kit, paint positions, name state and level. Whole blueprints enter
 * through SetBlueprint, which StoreRide and the ride and reset methods lead to, and which
 * refreshes the kit and paint copies from the blueprint. Single edits go straight to the slot's
 * blueprint, and those to kit and paint position update both sides. Rides, parts, tuning indices,
 * texts and levels come from the car data source, while inventory nodes live in the player car
 * database.
 */
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSlotNameTemplateHash = 0xFA83F672;

uint32_t StockNameHash(uint32_t blueprintType) {
    switch (blueprintType) {
    case 1:
        return 0x1E423B3D;
    case 2:
        return 0x5E0200C2;
    case 3:
        return 0x1F5080D5;
    default:
        return 0x5E03A6F6;
    }
}

// The live database when this record is one of its records; the inventory
// nodes of a record live there.
FEPlayerCarDB* OwningDB(const FECustomizationRecord* record) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (!db) return nullptr;
    // Addresses are compared as integers because the language gives no dependable order for
    // pointers into different objects. A record on the stack or a copy elsewhere falls outside the
    // array and gets null, so its Clear does not free nodes that belong to a live record.
    const auto at = reinterpret_cast<uintptr_t>(record);
    const auto first = reinterpret_cast<uintptr_t>(&db->mCustomizations[0]);
    return at >= first && at < first + sizeof(db->mCustomizations) ? db : nullptr;
}

void CopyText(char* text, int size, const char* source) {
    if (!text || size <= 0) return;
    std::snprintf(text, size_t(size), "%s", source ? source : "");
}

} // namespace

FECustomizationRecord::FECustomizationRecord() {
    // Start from zero bytes: padding and the unnamed blocks are saved too.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Clear below passes mInventoryHead to the database when this record lies inside it, so the
    // head has to read as an empty list first.
    mInventoryHead = FEInventoryNode::kEnd;
    mSecondHead = FEInventoryNode::kEnd;
    // The memset wiped what the blueprints' constructors had set, so each is constructed again in
    // place.
    for (FEBlueprint& bp : mBlueprints)
        new (&bp) FEBlueprint();
    mIndex = kFree;
    Clear();
}

void FECustomizationRecord::Clear(FEPlayerCarDB* db) {
    if (!db) db = OwningDB(this);
    // The nodes are freed before the head is reset; once the head is kEnd the list could no longer
    // be reached from here.
    if (db) db->FreeInventoryList(mInventoryHead);
    mInventoryHead = FEInventoryNode::kEnd;
    mSecondHead = FEInventoryNode::kEnd;
    std::memset(mReserved, 0, sizeof(mReserved));
    mWord6104 = 0;
    mWord6108 = 0;
    for (int s = 0; s < kNumSlots; ++s) {
        FEBlueprint& bp = mBlueprints[s];
        bp.Clear();
        std::memset(bp.mMorphsmith, 0, sizeof(bp.mMorphsmith));
        mBodyKitType[s] = 1;
        mBodyKitNumber[s] = 0;
        mStockName[s] = 0;
        mResetToStock[s] = 0;
        mNameState[s] = 0;
        mStats[s] = {};
        std::memset(mPaintPositions[s], 0, sizeof(mPaintPositions[s]));
        mDetuning[s] = 0.0f;
        // Stored levels are one higher than the computed ones, so 1 stands for level 0; 0 is kept
        // for not computed.
        mLevel[s] = 1;
    }
    std::memset(mUnlockedKits, 0, sizeof(mUnlockedKits));
    mActiveSlot = 0;
    mRideByte = 0;
    mCarTypeKey = 0;
}

// Replaces a whole slot and then rebuilds what the record derives from it: kit copy, unlock bit
// and paint positions. Level, statistics and name state are left alone, so a caller that needs a
// fresh level runs RecomputeLevel afterwards.
bool FECustomizationRecord::SetBlueprint(int slot, const FEBlueprint& bp) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint& own = mBlueprints[slot];
    std::memmove(static_cast<void*>(&own), &bp, sizeof(FEBlueprint));
    mBodyKitType[slot] = own.mBodyKitType;
    mBodyKitNumber[slot] = own.mBodyKitNumber;
    // A kit outside the four unlock words (blueprints come from other
    // players) unlocks nothing.
    int word;
    uint32_t mask;
    if (own.GetBodyKitUnlockBit(&word, &mask)) mUnlockedKits[word] |= mask;
    for (int p = 0; p < FEBlueprint::kNumPaints; ++p)
        PaintPositionFromColour(own.mPaints[p].mFirst, own.mPaints[p].mSecond, &mPaintPositions[slot][p][0],
                                &mPaintPositions[slot][p][1]);
    return true;
}

bool FECustomizationRecord::StoreRide(int slot, const FEBlueprint& ride, uint32_t kitType,
                                      uint32_t kitNumber) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint bp;
    bp = ride;
    bp.mBodyKitType = kitType;
    bp.mBodyKitNumber = kitNumber;
    // The slot keeps its own car type key; the one in the ride is dropped.
    bp.mCarTypeKey = mBlueprints[slot].mCarTypeKey;
    return SetBlueprint(slot, bp);
}

bool FECustomizationRecord::ReadBlueprintFromRide(const RideInfo* ride, int slot) {
    if (!ride || !ValidSlot(slot)) return false;
    FEBlueprint bp;
    // Reading starts from the slot's present blueprint, so whatever ReadRide does not write keeps
    // its value, and a failed read leaves the slot as it was because only this local copy was
    // handed out.
    bp = mBlueprints[slot];
    uint32_t kitType = bp.mBodyKitType, kitNumber = bp.mBodyKitNumber;
    if (!GetFECarDataSource().ReadRide(ride, &bp, &kitType, &kitNumber)) return false;
    return StoreRide(slot, bp, kitType, kitNumber);
}

bool FECustomizationRecord::CopyBlueprintOut(int slot, FEBlueprint* bp) const {
    if (!bp || !ValidSlot(slot)) return false;
    bp->Clear();
    std::memmove(static_cast<void*>(bp), &mBlueprints[slot], sizeof(FEBlueprint));
    return true;
}

bool FECustomizationRecord::BuildRideInfo(RideInfo* ride, int slot) const {
    if (!ride || !ValidSlot(slot)) return false;
    return GetFECarDataSource().BuildRide(ride, mCarTypeKey, mBlueprints[slot], mRideByte);
}

// The record's kit and paint copies are not reset here; in a reset, StoreRide refreshes them right
// after this call.
bool FECustomizationRecord::ClearBlueprint(int slot) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint& bp = mBlueprints[slot];
    const uint32_t type = bp.mBlueprintType;
    bp.Clear();
    bp.mBlueprintType = type;
    mStockName[slot] = 0;
    mResetToStock[slot] = 0;
    mStats[slot] = {};
    return true;
}

bool FECustomizationRecord::ResetBlueprintFromBuiltRide(int slot, const FEBlueprint& ride, uint32_t kitType,
                                                        uint32_t kitNumber) {
    if (!ValidSlot(slot)) return false;
    // Slot 0's type is read before anything is cleared, since slot 0 may be the slot being
    // replaced and StoreRide copies the ride's type over the slot. The loop at the end gives this
    // type back to every slot, which keeps them all on one type.
    const uint32_t type = mBlueprints[0].mBlueprintType;
    ClearBlueprint(slot);
    StoreRide(slot, ride, kitType, kitNumber);
    mResetToStock[slot] = 1;
    for (FEBlueprint& bp : mBlueprints)
        bp.mBlueprintType = type;
    return true;
}

bool FECustomizationRecord::ResetBlueprintToStock(int slot) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint ride;
    ride.mCarTypeKey = mCarTypeKey;
    uint32_t kitType = 1, kitNumber = 0;
    if (!GetFECarDataSource().BuildStockRide(mCarTypeKey, &ride, &kitType, &kitNumber)) {
        // No stock ride to read: the slot still ends cleared and marked reset.
        ride.Clear();
        kitType = ride.mBodyKitType;
        kitNumber = ride.mBodyKitNumber;
    }
    return ResetBlueprintFromBuiltRide(slot, ride, kitType, kitNumber);
}

bool FECustomizationRecord::ResetBlueprintFromRide(int slot, const RideInfo* ride) {
    if (!ride || !ValidSlot(slot)) return false;
    FEBlueprint bp;
    uint32_t kitType = 1, kitNumber = 0;
    if (!GetFECarDataSource().ReadRide(ride, &bp, &kitType, &kitNumber)) return false;
    return ResetBlueprintFromBuiltRide(slot, bp, kitType, kitNumber);
}

bool FECustomizationRecord::RecomputeLevel(int slot, uint32_t vehicleKey) {
    if (!ValidSlot(slot)) return false;
    int level = -1;
    // Slot 0 supplies the mode for every slot, in line with the resets, which give all slots its
    // type.
    const int mode = int(mBlueprints[0].mBlueprintType);
    if (GetFECarDataSource().ComputePerformanceLevel(mBlueprints[slot], mCarTypeKey, vehicleKey, mode,
                                                     &level) &&
        level >= 0 && level < 255) {
        // The upper limit keeps the sum in a byte: 254 is stored as 255, while 255 would wrap to 0
        // and read as not computed.
        mLevel[slot] = uint8_t(level + 1);
        return true;
    }
    mLevel[slot] = 0; // not computed
    return false;
}

void FECustomizationRecord::RecomputeLevels(uint32_t vehicleKey, bool firstTwoOnly) {
    for (int s = 0; s < kNumSlots; ++s) {
        if (firstTwoOnly && s == 2) {
            mLevel[2] = mLevel[1];
            return;
        }
        RecomputeLevel(s, vehicleKey);
    }
}

// Kit type and number are held twice, and both copies have to change together: GetBodyKit and
// IsBodyKit read the record's, while BuildRideInfo passes the blueprint on. Nothing is unlocked
// here, unlike in SetBlueprint.
bool FECustomizationRecord::SetBodyKit(int slot, uint32_t type, uint32_t number) {
    if (!ValidSlot(slot)) return false;
    mBodyKitType[slot] = type;
    mBodyKitNumber[slot] = number;
    mBlueprints[slot].mBodyKitType = type;
    mBlueprints[slot].mBodyKitNumber = number;
    return true;
}

// Each kit type has one 32-bit word: type 2, number 5 sets bit 5 (0x20) in word 2. Numbers above
// 31 are refused because such a shift is undefined.
bool FECustomizationRecord::UnlockBodyKit(uint32_t type, uint32_t number) {
    if (number > 31 || type > 3) return false;
    mUnlockedKits[type] |= 1u << number;
    return true;
}

bool FECustomizationRecord::IsBodyKitUnlocked(uint32_t type, uint32_t number) const {
    if (number > 31 || type > 3) return false;
    return (mUnlockedKits[type] >> number) & 1u;
}

bool FECustomizationRecord::GetBodyKit(int slot, uint32_t* type, uint32_t* number) const {
    if (!ValidSlot(slot)) return false;
    if (type) *type = mBodyKitType[slot];
    if (number) *number = mBodyKitNumber[slot];
    return true;
}

bool FECustomizationRecord::IsBodyKit(int slot, uint32_t type, uint32_t number) const {
    return ValidSlot(slot) && mBodyKitType[slot] == type && mBodyKitNumber[slot] == number;
}

bool FECustomizationRecord::GetPaintPosition(int slot, int paint, uint8_t* s, uint8_t* v) const {
    if (!ValidSlot(slot) || paint < 0 || paint >= FEBlueprint::kNumPaints) return false;
    if (s) *s = mPaintPositions[slot][paint][0];
    if (v) *v = mPaintPositions[slot][paint][1];
    return true;
}

bool FECustomizationRecord::SetPaintPosition(int slot, int paint, uint8_t s, uint8_t v) {
    if (!ValidSlot(slot) || paint < 0 || paint >= FEBlueprint::kNumPaints) return false;
    // The position is stored as given and the colour derived from it, the reverse of SetBlueprint.
    // It is already stored when SetPaintColour gives the result.
    mPaintPositions[slot][paint][0] = s;
    mPaintPositions[slot][paint][1] = v;
    float first, second;
    PaintColourFromPosition(s, v, &first, &second);
    return mBlueprints[slot].SetPaintColour(paint, first, second);
}

bool FECustomizationRecord::AddToAccumulator(int slot, float x) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative amounts.
    if (!ValidSlot(slot) || !(x > 0.0f)) return false;
    float factor = 0.0f;
    if (!GetFECarDataSource().GetDetuningFactor(&factor)) return false;
    // Each call adds to the running sum: an x of 2 with a factor of 0.25 adds 0.5. Clear sets it
    // back to 0.
    mDetuning[slot] += x * factor;
    return true;
}

// Name sources are tried in a fixed order: for name state 1 the display name, for state 2 the
// plain name, then the stock text when mStockName is set, and last a text built from the mode name
// and the slot number counted from 1. A missing stock text or a failed format leaves empty text
// and returns false.
bool FECustomizationRecord::GetBlueprintName(int slot, char* text, int size) const {
    if (!ValidSlot(slot) || !text || size <= 0) return false;
    const FEBlueprint& bp = mBlueprints[slot];
    FECarDataSource& data = GetFECarDataSource();
    if (mNameState[slot] == 1) return bp.GetDisplayName(text, size);
    if (mNameState[slot] == 2) {
        bp.GetName(text, size);
        return true;
    }
    if (mStockName[slot]) {
        const char* stock = data.GetText(StockNameHash(bp.mBlueprintType));
        CopyText(text, size, stock);
        return stock != nullptr;
    }
    if (!data.FormatText(text, size, kSlotNameTemplateHash, BlueprintModeNameHash(bp.mBlueprintType),
                         slot + 1)) {
        text[0] = '\0';
        return false;
    }
    return true;
}

const CarPart* FECustomizationRecord::GetPartInSlot(int slot, int carSlot) const {
    if (!ValidSlot(slot)) return nullptr;
    return GetFECarDataSource().GetPartInSlot(mCarTypeKey, mBlueprints[slot], carSlot);
}

bool FECustomizationRecord::SetPartFromCarPart(int slot, int carSlot, const CarPart* part) {
    if (!ValidSlot(slot)) return false;
    return GetFECarDataSource().SetPartFromCarPart(mCarTypeKey, &mBlueprints[slot], carSlot, part);
}

uint16_t FECustomizationRecord::GetPartId(int slot, int carSlot) const {
    if (!ValidSlot(slot)) return 0;
    return mBlueprints[slot].GetPartId(carSlot);
}

// A layer below the count has its part replaced; one at or above it goes to the insert call. With
// three layers, 1 replaces and 3 inserts. A negative layer is refused first, as it would otherwise
// pass for an existing one.
bool FECustomizationRecord::SetLayerPart(int slot, bool decal, int layer, int16_t part) {
    if (!ValidSlot(slot) || layer < 0) return false;
    FEBlueprint& bp = mBlueprints[slot];
    if (decal)
        return layer < bp.GetDecalLayerCount() ? bp.SetDecalLayerPart(layer, part)
                                               : bp.InsertDecalLayer(layer, &part);
    return layer < bp.GetVinylLayerCount() ? bp.SetVinylLayerPart(layer, part)
                                           : bp.InsertVinylLayer(layer, &part);
}

bool FECustomizationRecord::GetLayerPart(int slot, bool decal, int layer, int16_t* part) const {
    if (!ValidSlot(slot)) return false;
    const FEBlueprint& bp = mBlueprints[slot];
    return decal ? bp.GetDecalLayerPart(layer, part) : bp.GetVinylLayerPart(layer, part);
}

int FECustomizationRecord::GetLayerCount(int slot, bool decal) const {
    if (!ValidSlot(slot)) return 0;
    return decal ? mBlueprints[slot].GetDecalLayerCount() : mBlueprints[slot].GetVinylLayerCount();
}

bool FECustomizationRecord::SetLayerPlacement(int slot, bool decal, int layer, const uint8_t placement[8]) {
    if (!ValidSlot(slot) || !placement) return false;
    FEBlueprint& bp = mBlueprints[slot];
    return decal ? bp.SetDecalPlacement(layer, placement) : bp.SetVinylPlacement(layer, placement);
}

bool FECustomizationRecord::MoveLayer(int slot, bool decal, bool towardsBack, int layer) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint& bp = mBlueprints[slot];
    return decal ? bp.MoveDecalLayer(towardsBack, layer) : bp.MoveVinylLayer(towardsBack, layer);
}

bool FECustomizationRecord::SetLayerMirror(int slot, bool decal, int layer, bool on) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint& bp = mBlueprints[slot];
    if (decal)
        bp.SetDecalMirror(layer, on);
    else
        bp.SetVinylMirror(layer, on);
    return true;
}

bool FECustomizationRecord::DeleteLayer(int slot, bool decal, int layer) {
    if (!ValidSlot(slot)) return false;
    FEBlueprint& bp = mBlueprints[slot];
    return decal ? bp.DeleteDecalLayer(layer) : bp.DeleteVinylLayer(layer);
}

// Colours a layer from a paint part, passed on as a packed 16-bit reference plus the coordinates s
// and v. A null part, or one that cannot be resolved or packed, still goes to the setter with
// reference -1, and the coordinates are cleared afterwards.
bool FECustomizationRecord::SetLayerColour(int slot, bool decal, int layer, int colour, const CarPart* part,
                                           int s, int v) {
    if (!ValidSlot(slot)) return false;
    int group, index, element;
    uint32_t paintFlags = 0;
    uint16_t packed = 0;
    int16_t reference = -1;
    const bool resolved =
        part && GetFECarDataSource().ResolvePart(mCarTypeKey, part, &group, &index, &element, &paintFlags) &&
        PackPartRef(group, index, element, &packed);
    if (resolved) reference = int16_t(packed);
    FEBlueprint& bp = mBlueprints[slot];
    const bool ok = decal ? bp.SetDecalColour(layer, colour, reference, s, v)
                          : bp.SetVinylColour(layer, colour, reference, s, v);
    // ok is needed before the direct array access: only then has the setter accepted both layer
    // and colour.
    if (ok && !resolved) {
        // An unknown part gives no colour: both coordinate bytes 0.
        FELayerColour& c =
            decal ? bp.mDecalLayers[layer].mColours[colour] : bp.mVinylLayers[layer].mColours[colour];
        c.mFirst = 0;
        c.mSecond = 0;
    }
    return ok;
}

// True only reports a valid slot; zone and value are left to the blueprint.
bool FECustomizationRecord::SetMorphValue(int slot, int zone, int value, float x) {
    if (!ValidSlot(slot)) return false;
    mBlueprints[slot].SetMorphValue(zone, value, x);
    return true;
}

float FECustomizationRecord::GetMorphValue(int slot, int zone, int value) const {
    if (!ValidSlot(slot)) return -1.0f;
    return mBlueprints[slot].GetMorphValue(zone, value);
}

bool FECustomizationRecord::SetTuning(int slot, uint32_t tuningReference, float value) {
    if (!ValidSlot(slot)) return false;
    const int index = GetFECarDataSource().GetTuningIndex(tuningReference);
    if (index < 0 || index >= FEBlueprint::kNumTuningValues) return false;
    mBlueprints[slot].mTuning[index] = value;
    return true;
}

// A bad slot or reference gives 0, which cannot be told apart from a stored 0.
float FECustomizationRecord::GetTuning(int slot, uint32_t tuningReference) const {
    if (!ValidSlot(slot)) return 0.0f;
    const int index = GetFECarDataSource().GetTuningIndex(tuningReference);
    if (index < 0 || index >= FEBlueprint::kNumTuningValues) return 0.0f;
    return mBlueprints[slot].mTuning[index];
}

bool FECustomizationRecord::SetRideDrop(int slot, float drop) {
    if (!ValidSlot(slot)) return false;
    mBlueprints[slot].mRideDrop = drop;
    return true;
}

bool FECustomizationRecord::SetGuidFromText(int slot, const char* text) {
    return ValidSlot(slot) && mBlueprints[slot].SetGuidFromText(text);
}

bool FECustomizationRecord::GetGuidText(int slot, char* text, int size) const {
    return ValidSlot(slot) && mBlueprints[slot].GetGuidText(text, size);
}

bool FECustomizationRecord::SetCreatorId(int slot, uint32_t id) {
    if (!ValidSlot(slot)) return false;
    mBlueprints[slot].mCreatorId = id;
    return true;
}

// Changes the stored name only; mNameState still decides whether GetBlueprintName shows it.
bool FECustomizationRecord::SetName(int slot, const char* name) {
    if (!ValidSlot(slot)) return false;
    mBlueprints[slot].SetName(name);
    return true;
}

bool FECustomizationRecord::GetNameText(int slot, char* text, int size) const {
    if (!ValidSlot(slot) || !text || size <= 0) return false;
    mBlueprints[slot].GetName(text, size);
    return true;
}

// The part is turned into a 16-bit reference plus the lowest paint flag bit (flags 3 give 1, flags
// 2 give 0), and the database gets both. FindInventoryPart has to build the same pair, or stored
// parts would not be found again.
bool FECustomizationRecord::AddInventoryPart(FEPlayerCarDB& db, const CarPart* part, uint8_t flag) {
    int group, index, element;
    uint32_t paintFlags = 0;
    uint16_t packed;
    if (!part ||
        !GetFECarDataSource().ResolvePart(mCarTypeKey, part, &group, &index, &element, &paintFlags) ||
        !PackPartRef(group, index, element, &packed))
        return false;
    return db.AddInventoryPart(*this, int16_t(packed), uint16_t(paintFlags & 1), flag);
}

bool FECustomizationRecord::FindInventoryPart(const FEPlayerCarDB& db, const CarPart* part,
                                              uint8_t* flag) const {
    int group, index, element;
    uint32_t paintFlags = 0;
    uint16_t packed;
    if (!part ||
        !GetFECarDataSource().ResolvePart(mCarTypeKey, part, &group, &index, &element, &paintFlags) ||
        !PackPartRef(group, index, element, &packed))
        return false;
    return db.FindInventoryPart(*this, int16_t(packed), uint16_t(paintFlags & 1), flag);
}
