/*
 * Converts a car's setup between a preset's attribute collection, the compact FEBlueprint and the
 * live RideInfo. Parts travel as 16-bit ids that CarPartDatabase resolves against a car type, so
 * an id has meaning only together with that type. LoadFromPresetRide fills a blueprint,
 * WriteToRideInfo installs one on a ride and ReadFromRideInfo takes one back from a ride. Parts
 * that the body kit supplies are not stored when reading, because writing installs the kit before
 * the blueprint's own parts. SetFromPresetRide chains loading and writing, then lays the shared
 * morph record over the result.
 */
#include "car/FEBlueprintRide.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "car/vinyl/VinylTransform.h"

#include <cstring>

namespace FEBlueprintRide {

namespace {

// Pairs a car slot with its paint area. A slot appears in one row at most, while an area may cover
// several slots, as area 10 does with slots 97 to 102.
struct PaintSlotRow {
    int mSlot;
    int mPaint;
};
// The slots whose part a paint area colours.
constexpr PaintSlotRow kPaintSlotRows[19] = {
    {8, 0},  {95, 1}, {96, 2},  {81, 3},  {18, 4},  {20, 5},   {89, 6},   {90, 6},   {79, 7},  {87, 8},
    {88, 8}, {91, 9}, {97, 10}, {98, 10}, {99, 10}, {100, 10}, {101, 10}, {102, 10}, {84, 11},
};
// Group and swatch slots of each paint area; area 11 has none of its own
// (the table holds slot 0), so nothing is ever stored or installed for it.
constexpr int kPaintSlots[12][2] = {{114, 115}, {154, 155}, {157, 158}, {133, 134}, {117, 118}, {120, 121},
                                    {139, 140}, {127, 128}, {136, 137}, {142, 143}, {160, 161}, {0, 0}};
// The highest paint area, and the exclusive upper bound OwnSlots uses: areas 0 to 10 have group
// and swatch slots of their own.
constexpr int kRoofScoopPaint = 11;

// Lies outside the valid areas 0 to 11, so it cannot be mistaken for an index into mBaseMaterial;
// callers test for it before indexing.
constexpr int kNoPaint = 13;

// Guards the indexing of mPartIds in the functions that take a slot from their caller.
bool ValidSlot(int slot) {
    return slot >= 0 && slot < kNumCarSlots;
}

bool OwnSlots(int paint) {
    return paint >= 0 && paint < kRoofScoopPaint;
}

// The part an id names, found in `slot`'s terms; false for 0xFFFF or a part
// the database does not have.
bool PartFromId(uint16_t id, uint32_t carType, int slot, CarPart* out) {
    // Tested before unpacking, because 0xFFFF would otherwise split into list 255, position 15,
    // kit 15 and be looked up as a part.
    if (id == FEBlueprint::kNoPart) return false;
    int list, position, kit;
    UnpackPartId(id, &list, &position, &kit);
    return CarPartDatabase::GetPartByIndex(out, carType, list, position, kit, slot);
}

// The id of a part, 0xFFFF when the database cannot place it or it does not fit.
uint16_t IdFromPart(const CarPart* part, uint32_t carType) {
    int list, position, kit;
    uint16_t id = FEBlueprint::kNoPart;
    if (part != nullptr && CarPartDatabase::FindPartIndex(*part, carType, &list, &position, &kit))
        PackPartId(list, position, kit, &id);
    return id;
}

// Gives -1 for a null or absent part, the value VinylFromIndex rejects, so an empty layer survives
// a trip through the blueprint as empty.
int16_t VinylIndexOf(const CarPart* part) {
    if (part == nullptr || !part->IsPresent()) return -1;
    return int16_t(VinylCatalogueIndex::GetIndex(part->GetPartNameHash()));
}

// The vinyl of a catalogue index in the car type's VECTORVINYL list.
bool VinylFromIndex(int16_t index, uint32_t carType, CarPart* out) {
    // The index is passed on as the position in the list, with kit 0. Vinyls do not use packed
    // part ids, whose position stops at 15.
    if (index < 0) return false;
    const int list = CarPartDatabase::GetPartListIndex(carType, kCarSlotVectorVinyl);
    return list >= 0 && CarPartDatabase::GetPartByIndex(out, carType, list, index, 0, kCarSlotVectorVinyl);
}

// Returns an empty attribute when the stored element is narrower than the type the caller will
// copy out, which keeps the later memcpy inside the element. A wider element passes, and only its
// leading bytes are read.
const Attrib::Attribute PresetAttribute(const Attrib::Instance& inst, uint32_t key, uint32_t elementSize) {
    Attrib::Attribute a = inst.Get(key);
    if (a.IsValid() && a.mNode->mDefinition->GetElementSize() < elementSize) return Attrib::Attribute{};
    return a;
}

// Reads the first element only. A missing attribute, one that is too narrow and one without data
// all give the fallback.
template <typename T> T PresetValue(const Attrib::Instance& inst, uint32_t key, T fallback) {
    const Attrib::Attribute a = PresetAttribute(inst, key, sizeof(T));
    const void* p = a.IsValid() ? a.GetElementPointer(0) : nullptr;
    if (p == nullptr) return fallback;
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// value x 100, truncated; the value a byte gave (byte / 100, which a float
// holds a little below the byte for most bytes) gives that byte again.
uint8_t MorphByte(float value) {
    // The small addition keeps truncation from losing a step: 0.5 becomes 50.001 and gives 50.
    // Values of 2.55 and above end at 255, and negative ones at 0.
    const float scaled = value * 100.0f + 0.001f;
    if (!(scaled > 0.0f)) return 0; // also NaN
    if (scaled >= 255.0f) return 255;
    return uint8_t(scaled);
}

// The one place where layer and colour indices are checked, for reading as well as writing. Decals
// and vinyls have different colour counts, so the same colour index can be valid for one and null
// for the other.
FELayerColour* LayerColour(FEBlueprint* bp, bool decal, int layer, int colour) {
    if (layer < 0 || layer >= FEBlueprint::kMaxLayers) return nullptr;
    if (colour < 0 || colour >= (decal ? FEBlueprint::kNumDecalColours : FEBlueprint::kNumVinylColours))
        return nullptr;
    return decal ? &bp->mDecalLayers[layer].mColours[colour] : &bp->mVinylLayers[layer].mColours[colour];
}

// A ride colour entry from a blueprint colour: the swatch looked up in
// BODY_PAINT_SWATCH, none when the id names nothing.
void RideColour(const FELayerColour& from, uint32_t carType, CarPart* swatch, uint8_t* first,
                uint8_t* second) {
    // A negative mPart is how SetLayerColour stores a missing swatch: 0xFFFF cast to int16_t is
    // -1. The two bytes are copied even when the swatch is cleared.
    if (from.mPart < 0 || !PartFromId(uint16_t(from.mPart), carType, kCarSlotBodyPaintSwatch, swatch))
        swatch->Clear();
    *first = from.mFirst;
    *second = from.mSecond;
}

} // namespace

// Gives kNoPaint for a slot no paint area colours. Slot 84 gives 11, which has a base material but
// no group or swatch slots.
int GetSlotPaintIndex(int slot) {
    for (const PaintSlotRow& row : kPaintSlotRows) {
        if (row.mSlot == slot) return row.mPaint;
    }
    return kNoPaint;
}

// Accepts area 11 too and then reports slot 0 twice, so success alone does not mean the area has
// slots of its own. Either output pointer may be null.
bool GetPaintSlots(int paint, int* groupSlot, int* swatchSlot) {
    if (paint < 0 || paint >= 12) return false;
    if (groupSlot) *groupSlot = kPaintSlots[paint][0];
    if (swatchSlot) *swatchSlot = kPaintSlots[paint][1];
    return true;
}

// Packs the list into the high byte and position and kit into four bits each: list 3, position 2,
// kit 1 gives 0x0321. A value out of range returns false and leaves *id as it was, so callers
// preset it or check the result.
bool PackPartId(int list, int position, int kit, uint16_t* id) {
    if (id == nullptr || list < 0 || list > 255 || position < 0 || position > 15 || kit < 0 || kit > 15)
        return false;
    *id = uint16_t((list << 8) | (position << 4) | kit);
    return true;
}

// The inverse of PackPartId: 0x0321 gives list 3, position 2, kit 1. It does not treat 0xFFFF
// specially, and outputs that are not wanted may be null.
void UnpackPartId(uint16_t id, int* list, int* position, int* kit) {
    if (list) *list = id >> 8;
    if (position) *position = (id >> 4) & 0xF;
    if (kit) *kit = id & 0xF;
}

// Besides finding the part, it puts the blueprint's base material in the low three bits of the
// paint flags, since the id does not carry it. Flags 0x2B with material 5 become 0x2D; the higher
// bits stay.
bool GetPartInSlot(const FEBlueprint& bp, int slot, uint32_t carType, CarPart* out) {
    if (out == nullptr || !ValidSlot(slot)) return false;
    if (!PartFromId(bp.mPartIds[slot], carType, slot, out)) return false;
    const int paint = GetSlotPaintIndex(slot);
    if (paint != kNoPaint)
        out->mPaintFlags = uint16_t((out->mPaintFlags & ~0x7u) | (bp.mBaseMaterial[paint] & 0x7u));
    return true;
}

// True means only that the blueprint and slot were valid. When the database has no such part or
// the id does not fit, the slot keeps its previous id.
bool SetPartInSlot(FEBlueprint* bp, uint32_t carType, int list, int position, int kit, int slot) {
    if (bp == nullptr || !ValidSlot(slot)) return false;
    CarPart part;
    uint16_t id;
    if (CarPartDatabase::GetPartByIndex(&part, carType, list, position, kit, slot) &&
        PackPartId(list, position, kit, &id))
        bp->mPartIds[slot] = id;
    return true;
}

bool SetPart(FEBlueprint* bp, uint32_t carType, int slot, const CarPart* part) {
    if (bp == nullptr || part == nullptr || !ValidSlot(slot)) return false;
    int list, position, kit;
    // A part the database cannot place empties the slot and returns false, whereas a null part is
    // refused earlier and changes nothing.
    if (!CarPartDatabase::FindPartIndex(*part, carType, &list, &position, &kit)) {
        bp->mPartIds[slot] = FEBlueprint::kNoPart;
        return false;
    }
    // The base material is kept per paint area and not per slot, so storing a part here also
    // changes it for the other slots of that area.
    const int paint = GetSlotPaintIndex(slot);
    if (paint != kNoPaint) bp->mBaseMaterial[paint] = uint8_t(part->mPaintFlags & 0x7u);
    return SetPartInSlot(bp, carType, list, position, kit, slot);
}

bool SetVinylLayerPart(FEBlueprint* bp, bool decal, int layer, const CarPart* part) {
    if (bp == nullptr) return false;
    const int16_t index = VinylIndexOf(part);
    return decal ? bp->SetDecalLayerPart(layer, index) : bp->SetVinylLayerPart(layer, index);
}

// False covers both a layer the blueprint refuses and a layer whose index names no vinyl of this
// car type.
bool GetVinylLayerPart(const FEBlueprint& bp, uint32_t carType, bool decal, int layer, CarPart* out) {
    int16_t index;
    if (out == nullptr ||
        !(decal ? bp.GetDecalLayerPart(layer, &index) : bp.GetVinylLayerPart(layer, &index)))
        return false;
    return VinylFromIndex(index, carType, out);
}

bool InsertVinylLayer(FEBlueprint* bp, bool decal, int position, const CarPart* part) {
    if (bp == nullptr) return false;
    const int16_t index = VinylIndexOf(part);
    // Keeps two cases apart: a null part passes a null reference, while a part that is not present
    // passes a pointer to -1.
    const int16_t* reference = part != nullptr ? &index : nullptr;
    return decal ? bp->InsertDecalLayer(position, reference) : bp->InsertVinylLayer(position, reference);
}

// The swatch may be null; the colour is then stored with mPart -1 and the two bytes are still
// written. False means a null blueprint or an index out of range.
bool SetLayerColour(FEBlueprint* bp, uint32_t carType, bool decal, int layer, int colour,
                    const CarPart* swatch, uint8_t first, uint8_t second) {
    FELayerColour* c = bp != nullptr ? LayerColour(bp, decal, layer, colour) : nullptr;
    if (c == nullptr) return false;
    c->mPart = int16_t(IdFromPart(swatch, carType));
    c->mFirst = first;
    c->mSecond = second;
    return true;
}

bool GetLayerColour(const FEBlueprint& bp, uint32_t carType, bool decal, int layer, int colour,
                    CarPart* swatch, uint8_t* first, uint8_t* second) {
    // The const_cast only lets reading share LayerColour's bounds checks; nothing is written
    // through the pointer.
    const FELayerColour* c = LayerColour(const_cast<FEBlueprint*>(&bp), decal, layer, colour);
    if (c == nullptr || swatch == nullptr || first == nullptr || second == nullptr) return false;
    RideColour(*c, carType, swatch, first, second);
    return true;
}

// Needs both the group and the swatch part to be found for this car type. Area 11 is refused, as
// its table entry would overwrite slot 0.
bool SetPaintFromPreset(FEBlueprint* bp, uint32_t carType, const ::CustomPaintRecord& record) {
    const int p = record.mPaint;
    if (bp == nullptr || p == kNoPaint || !OwnSlots(p)) return false;
    // Cleared first and set again only at the end, so an early return leaves the area marked as
    // not valid even if the group id has already been stored.
    bp->mPaintValid[p] = 0;
    const int groupSlot = kPaintSlots[p][0];
    const int swatchSlot = kPaintSlots[p][1];
    int list, position, kit;
    const CarPart* group =
        CarPartDatabase::GetCarPart("CustomPaint - group", carType, groupSlot, record.mGroupKey, 0);
    if (group == nullptr || !CarPartDatabase::FindPartIndex(*group, carType, &list, &position, &kit))
        return false;
    uint16_t id = 0;
    PackPartId(list, position, kit, &id);
    bp->mPartIds[groupSlot] = id;
    const CarPart* swatch = CarPartDatabase::GetCarPart("CustomPaint - swatch", carType, swatchSlot,
                                                        record.mSwatchKey, record.mSwatchVariant);
    if (swatch == nullptr || !CarPartDatabase::FindPartIndex(*swatch, carType, &list, &position, &kit))
        return false;
    id = 0;
    PackPartId(list, position, kit, &id);
    bp->mPartIds[swatchSlot] = id;
    bp->mPaints[p].mFirst = record.mBase;
    bp->mPaints[p].mSecond = record.mFinish;
    bp->mPaintValid[p] = 1;
    return true;
}

// Rebuilds the ride in layers, each step overriding the one before: stock parts, body kit, then
// the blueprint's own parts. The car type comes from the ride, so it must be set before the call.
bool WriteToRideInfo(const FEBlueprint& bp, RideInfo* ride) {
    if (ride == nullptr) return false;
    const uint32_t carType = ride->mCarType;
    ride->mVariantIndex = int32_t(bp.mBlueprintType);
    ride->SetStockParts();
    ride->InstallKit(int(bp.mBodyKitType), int(bp.mBodyKitNumber), false);
    // Slots without a usable id are skipped, so they keep what the stock parts and the kit put
    // there.
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        CarPart part;
        if (GetPartInSlot(bp, slot, carType, &part)) ride->SetPart(slot, &part, true);
    }
    for (int paint = 0; paint < RideInfo::kNumPaints; ++paint)
        ride->ApplyPaintFromSlots(paint, bp.mPaints[paint].mFirst, bp.mPaints[paint].mSecond);
    // Repeats what GetPartInSlot did for blueprint parts, because parts that came from the kit or
    // the stock set have not received the blueprint's base material yet.
    for (const PaintSlotRow& row : kPaintSlotRows) {
        CarPart& part = ride->mParts[row.mSlot];
        if (part.IsPresent())
            part.mPaintFlags = uint16_t((part.mPaintFlags & ~0x7u) | (bp.mBaseMaterial[row.mPaint] & 0x7u));
    }
    ride->mEffectScale = bp.mRideDrop;
    // Both counts start from zero so that the insertions below rebuild the layers in order from
    // index 0.
    ride->mLayerCount = 0;
    ride->mSecondLayerCount = 0;
    for (int z = 0; z < RideInfo::kNumMorphZones; ++z) {
        for (int v = 0; v < 11; ++v) {
            // A stored byte of 50 becomes 0.5. The comparison makes sure a zone is marked changed
            // only when one of its values really differs.
            const float value = float(bp.mMorphsmith[z][v]) / 100.0f;
            if (value != ride->mMorphZones[z].mValues[v]) {
                ride->mMorphZones[z].mValues[v] = value;
                ride->mMorphZones[z].mChanged = 1;
            }
        }
    }
    // Empties the livery slot up front, so a blueprint without a livery leaves the ride without
    // one; a named livery is installed further down.
    ride->SetPart(kCarSlotLivery, nullptr, true);
    ride->RefreshSlotFlags();
    ride->mChanged = 1;

    // Layer counts beyond the tables are cut to them; a layer whose vinyl
    // or colour names nothing the database has keeps none.
    const uint32_t vinylType = bp.mCarTypeKey;
    // Vinyl indices are resolved with the blueprint's car type, but colour swatches with the
    // ride's. The two agree for a blueprint that was read from the same ride.
    const int vinylCount = bp.GetVinylLayerCount();
    for (int i = 0; i < vinylCount; ++i) {
        // Stops at the first insertion the ride refuses; the remaining layers are dropped, but
        // decals and livery are still handled.
        if (!ride->InsertVinylLayer(0, i)) break;
        const FEVinylLayer& layer = bp.mVinylLayers[i];
        CarPart part;
        ride->SetVinylLayerPart(0, i, VinylFromIndex(layer.mPart, vinylType, &part) ? &part : nullptr);
        std::memcpy(ride->mVinylLayers[i].mPlacement, layer.mPlacement.mBytes, 8);
        for (int c = 0; c < FEBlueprint::kNumVinylColours; ++c) {
            RideLayerColour& out = ride->mVinylLayers[i].mColours[c];
            RideColour(layer.mColours[c], carType, &out.mSwatch, &out.mFirst, &out.mSecond);
        }
        // Sets or clears the layer's own bit, so a value left from an earlier setup does not stay.
        // Layer 3 uses bit 0x8.
        if (bp.mVinylMirrorBits & (1u << i))
            ride->mLayerMask |= 1u << i;
        else
            ride->mLayerMask &= ~(1u << i);
    }
    // Decals follow the same steps in layer group 1, with one colour per layer and their own
    // mirror mask.
    const int decalCount = bp.GetDecalLayerCount();
    for (int j = 0; j < decalCount; ++j) {
        if (!ride->InsertVinylLayer(1, j)) break;
        const FEDecalLayer& layer = bp.mDecalLayers[j];
        CarPart part;
        ride->SetVinylLayerPart(1, j, VinylFromIndex(layer.mPart, vinylType, &part) ? &part : nullptr);
        RideSecondLayer& out = ride->mSecondLayers[j];
        std::memcpy(out.mPlacement, layer.mPlacement.mBytes, 8);
        RideColour(layer.mColours[0], carType, &out.mSwatch, &out.mFirst, &out.mSecond);
        if (bp.mDecalMirrorBits & (1u << j))
            ride->mSecondLayerMask[0] |= 1u << j;
        else
            ride->mSecondLayerMask[0] &= ~(1u << j);
    }

    // The livery goes in last, over the vinyls.
    if (bp.mUnusedMinusOne != -1) {
        // Despite its name, mUnusedMinusOne carries the livery's catalogue index, with -1 for
        // none. A zero name hash or a failed part search leaves the slot empty.
        const uint32_t hash = LiveryCatalogue::GetNameHash(bp.mUnusedMinusOne);
        CarPart livery;
        if (hash != 0 &&
            CarPartDatabase::FindPartByHash(&livery, "VehicleCustomizations", carType,
                                            Attrib::StringToKey("generic_livery"), kCarSlotLivery, 0, hash))
            ride->SetPart(kCarSlotLivery, &livery, true);
    }
    // Resets the whole tuning entry before storing the value, so no other field keeps an old
    // setting.
    for (int i = 0; i < RideInfo::kNumTuning; ++i) {
        ride->mTuning[i] = RideTuning{};
        ride->mTuning[i].mValue = bp.mTuning[i];
    }
    return true;
}

// The reverse of WriteToRideInfo. The car type, variant and kit fields are stored before the car
// type is checked, so they have changed even when it returns false for an unknown type.
bool ReadFromRideInfo(FEBlueprint* bp, const RideInfo& ride) {
    if (bp == nullptr) return false;
    const uint32_t carType = ride.mCarType;
    bp->mCarTypeKey = carType;
    bp->mBlueprintType = uint32_t(ride.mVariantIndex);
    bp->mBodyKitType = uint32_t(ride.mKitType);
    bp->mBodyKitNumber = uint32_t(ride.mKitIndex);
    if (!CarTypeDatabase::IsCarTypeKnown(carType)) return false;

    // Kit 0, 0 is the stock kit. It is needed next to the installed one because a ride can wear
    // parts of both.
    const Attrib::Collection* stockKit = CarPartDatabase::GetKitCollection(carType, 0, 0);
    const Attrib::Collection* installedKit =
        CarPartDatabase::GetKitCollection(carType, ride.mKitType, ride.mKitIndex);
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        const CarPart* part = ride.GetPart(slot);
        if (part == nullptr) {
            bp->mPartIds[slot] = FEBlueprint::kNoPart;
            continue;
        }
        // A kit part the kit installs again, in this slot: a kit's part in a
        // slot the kit would not put it in is stored like any other.
        int kitList = -1;
        const bool kitSlot = CarPartDatabase::FindPartIndex(*part, carType, &kitList, nullptr, nullptr) &&
                             CarPartDatabase::GetPartListSlot(carType, kitList) == slot;
        // The part's kit number picks the list to check: 0 is looked up in the stock kit, and a
        // number equal to the ride's kit in the installed kit. A part from another kit is stored
        // by id.
        const bool kitPart =
            kitSlot &&
            ((part->mKitNumber == 0 && CarPartDatabase::KitListsPart(stockKit, part->mCollection)) ||
             (int(part->mKitNumber) == ride.mKitIndex &&
              CarPartDatabase::KitListsPart(installedKit, part->mCollection)));
        // Leaves the slot's id as the caller passed it in; kNoPart there is what lets the kit's
        // part stand when the blueprint is written back.
        if (kitPart) continue; // the kit installs it again
        int list, position, kit;
        if (CarPartDatabase::FindPartIndex(*part, carType, &list, &position, &kit))
            SetPartInSlot(bp, carType, list, position, kit, slot);
        else
            bp->mPartIds[slot] = FEBlueprint::kNoPart;
    }
    bp->mRideDrop = ride.mEffectScale;

    std::memset(bp->mBaseMaterial, 0, sizeof(bp->mBaseMaterial));
    for (int paint = 0; paint < RideInfo::kNumPaints; ++paint) {
        // An area not in use only has its valid flag cleared; its two bytes and part ids keep
        // their previous contents.
        if (!ride.mPaintInUse[paint]) {
            bp->mPaintValid[paint] = 0;
            continue;
        }
        bp->mPaintValid[paint] = 1;
        bp->mPaints[paint].mFirst = ride.mPaints[paint].mBase;
        bp->mPaints[paint].mSecond = ride.mPaints[paint].mFinish;
        // Area 11 has no slots to read, so its ids are 0. In these two fields 0 also replaces
        // kNoPart, unlike in mPartIds, where 0xFFFF marks an empty slot.
        const uint16_t group = OwnSlots(paint) ? IdFromPart(ride.GetPart(kPaintSlots[paint][0]), carType) : 0;
        const uint16_t swatch =
            OwnSlots(paint) ? IdFromPart(ride.GetPart(kPaintSlots[paint][1]), carType) : 0;
        bp->mPaints[paint].mGroupPart = group == FEBlueprint::kNoPart ? 0 : group;
        bp->mPaints[paint].mSwatchPart = swatch == FEBlueprint::kNoPart ? 0 : swatch;
    }
    // A paint index's byte comes from its filled slots (they all carry it);
    // an empty slot of the same paint, such as one of the six windows, leaves
    // it alone.
    for (const PaintSlotRow& row : kPaintSlotRows) {
        if (const CarPart* part = ride.GetPart(row.mSlot))
            bp->mBaseMaterial[row.mPaint] = uint8_t(part->mPaintFlags & 0x7u);
    }

    // Layers past the count get this placement, so a layer added later does not start from an old
    // one. Their part and colours are not touched.
    const VinylTransform standard = DefaultVinylTransform();
    // Limits the count to the table size, since it bounds the reads of the ride's layers below.
    const int vinylCount = ride.mLayerCount < RideInfo::kMaxLayers ? ride.mLayerCount : RideInfo::kMaxLayers;
    bp->mNumVinylLayers = uint32_t(vinylCount);
    bp->mVinylMirrorBits = 0;
    for (int i = 0; i < RideInfo::kMaxLayers; ++i) {
        FEVinylLayer& out = bp->mVinylLayers[i];
        if (i >= vinylCount) {
            std::memcpy(out.mPlacement.mBytes, &standard, 8);
            continue;
        }
        const RideVinylLayer& layer = ride.mVinylLayers[i];
        // An empty layer stores -1, which WriteToRideInfo turns back into a layer without a vinyl.
        out.mPart = VinylIndexOf(ride.GetVinylLayerPart(0, i));
        std::memcpy(out.mPlacement.mBytes, layer.mPlacement, 8);
        for (int c = 0; c < FEBlueprint::kNumVinylColours; ++c) {
            const CarPart* swatch =
                layer.mColours[c].mSwatch.IsPresent() ? &layer.mColours[c].mSwatch : nullptr;
            SetLayerColour(bp, carType, false, i, c, swatch, layer.mColours[c].mFirst,
                           layer.mColours[c].mSecond);
        }
        // The mask was zeroed before the loop, so only layers below the count can have their bit
        // set.
        if (ride.mLayerMask & (1u << i)) bp->mVinylMirrorBits |= 1u << i;
    }
    const int decalCount =
        ride.mSecondLayerCount < RideInfo::kMaxLayers ? ride.mSecondLayerCount : RideInfo::kMaxLayers;
    bp->mNumDecalLayers = uint32_t(decalCount);
    bp->mDecalMirrorBits = 0;
    // Same scheme as the vinyl loop, except that a decal's single swatch and two bytes sit in the
    // layer itself and go to colour 0.
    for (int j = 0; j < RideInfo::kMaxLayers; ++j) {
        FEDecalLayer& out = bp->mDecalLayers[j];
        if (j >= decalCount) {
            std::memcpy(out.mPlacement.mBytes, &standard, 8);
            continue;
        }
        const RideSecondLayer& layer = ride.mSecondLayers[j];
        out.mPart = VinylIndexOf(ride.GetVinylLayerPart(1, j));
        std::memcpy(out.mPlacement.mBytes, layer.mPlacement, 8);
        SetLayerColour(bp, carType, true, j, 0, layer.mSwatch.IsPresent() ? &layer.mSwatch : nullptr,
                       layer.mFirst, layer.mSecond);
        if (ride.mSecondLayerMask[0] & (1u << j)) bp->mDecalMirrorBits |= 1u << j;
    }

    for (int z = 0; z < RideInfo::kNumMorphZones; ++z) {
        // MorphByte limits each value to 0 to 255 hundredths, so anything finer than 0.01 is lost
        // here.
        for (int v = 0; v < 11; ++v)
            bp->mMorphsmith[z][v] = MorphByte(ride.mMorphZones[z].mValues[v]);
    }
    for (int i = 0; i < RideInfo::kNumTuning; ++i)
        bp->mTuning[i] = ride.mTuning[i].mValue;

    // Stored as a catalogue index and not as a part id, matching the lookup by name hash in
    // WriteToRideInfo.
    const CarPart* livery = ride.GetPart(kCarSlotLivery);
    bp->mUnusedMinusOne = livery != nullptr ? LiveryCatalogue::GetIndex(livery->GetPartNameHash()) : -1;
    return true;
}

// Fills the blueprint from a preset's attributes, using a fallback for each missing single value.
// The car type is the hash of the preset's car name, and later part lookups depend on it.
bool LoadFromPresetRide(FEBlueprint* bp, const Attrib::Collection* preset) {
    if (bp == nullptr || preset == nullptr) return false;
    Attrib::Instance inst(preset);
    const char* name = PresetValue<const char*>(inst, kPresetCarNameKey, nullptr);
    const uint32_t carType = StringHash(name != nullptr ? name : "");
    bp->mCarTypeKey = carType;
    bp->mBlueprintType = uint32_t(PresetValue<int32_t>(inst, kPresetVariantKey, 0));
    bp->mBodyKitType = uint32_t(PresetValue<int32_t>(inst, kPresetKitTypeKey, 0));
    bp->mBodyKitNumber = uint32_t(PresetValue<int32_t>(inst, kPresetKitIndexKey, 0));
    bp->mRideDrop = PresetValue<float>(inst, kPresetEffectScaleKey, 0.5f);

    const Attrib::Attribute parts = PresetAttribute(inst, kPresetPartsKey, sizeof(PresetPartEntry));
    for (uint32_t i = 0; i < parts.GetLength(); ++i) {
        PresetPartEntry entry;
        std::memcpy(&entry, parts.GetElementPointer(i), sizeof(entry));
        // The class and collection keys serve only as an existence check; the part itself is found
        // from the slot's list, position and kit.
        if (Attrib::FindCollection(entry.mPartClass, entry.mPartCollection) == nullptr) continue;
        const int list = CarPartDatabase::GetPartListIndex(carType, entry.mSlot);
        if (list >= 0) SetPartInSlot(bp, carType, list, entry.mPosition, entry.mKit, entry.mSlot);
    }
    const Attrib::Attribute paints = PresetAttribute(inst, kPresetPaintsKey, sizeof(CustomPaintRecord));
    for (uint32_t i = 0; i < paints.GetLength(); ++i) {
        CustomPaintRecord record;
        std::memcpy(&record, paints.GetElementPointer(i), sizeof(record));
        // The result is ignored on purpose of the loop: one paint that cannot be resolved does not
        // stop the others, and its base material is zeroed all the same.
        SetPaintFromPreset(bp, carType, record);
        // Checked again here because mPaint comes straight from the preset data and is used as an
        // array index.
        if (record.mPaint >= 0 && record.mPaint < FEBlueprint::kNumPaints)
            bp->mBaseMaterial[record.mPaint] = 0;
    }
    // Runs after the part list, so a slot named in both ends up empty.
    const Attrib::Attribute emptied = PresetAttribute(inst, kPresetEmptiedKey, sizeof(int32_t));
    for (uint32_t i = 0; i < emptied.GetLength(); ++i) {
        int32_t slot;
        std::memcpy(&slot, emptied.GetElementPointer(i), sizeof(slot));
        bp->SetPartId(slot, FEBlueprint::kNoPart);
    }
    // Zones the preset does not mention, or whose index is out of range, therefore stay at 0.
    std::memset(bp->mMorphsmith, 0, sizeof(bp->mMorphsmith));
    const Attrib::Attribute zones = PresetAttribute(inst, kPresetZonesKey, sizeof(PresetZoneEntry));
    for (uint32_t i = 0; i < zones.GetLength(); ++i) {
        PresetZoneEntry entry;
        std::memcpy(&entry, zones.GetElementPointer(i), sizeof(entry));
        if (entry.mZone < 0 || entry.mZone >= FEBlueprint::kNumMorphZones) continue;
        // A preset carries ten of a zone's eleven values; the eleventh stays 0.
        for (int v = 0; v < 10; ++v)
            bp->mMorphsmith[entry.mZone][v] = MorphByte(entry.mValues[v]);
    }
    bp->mUnusedMinusOne =
        inst.HasAttribute(kPresetLiveryKey) ? PresetValue<int32_t>(inst, kPresetLiveryKey, -1) : -1;
    // Presets loaded here bring no vinyl or decal layers; with zero counts WriteToRideInfo inserts
    // none.
    bp->mNumVinylLayers = 0;
    bp->mNumDecalLayers = 0;
    return true;
}

} // namespace FEBlueprintRide

// A null preset returns false before the ride is touched. Otherwise the ride is initialised for
// the preset's car first, because WriteToRideInfo takes the car type from the ride.
bool RideInfo::SetFromPresetRide(const Attrib::Collection* preset, uint32_t driverClass, bool reducedLod,
                                 void* attachmentSystem) {
    if (preset == nullptr) return false;
    std::memset(mTuning, 0, sizeof(mTuning));
    Attrib::Instance inst(preset);
    const Attrib::Attribute carName = inst.Get(FEBlueprintRide::kPresetCarNameKey);
    const char* name =
        carName.IsValid() && carName.mNode->mDefinition->GetElementSize() >= sizeof(const char*)
            ? *static_cast<const char* const*>(carName.GetElementPointer(0))
            : nullptr;
    Init(StringHashNoCase(name != nullptr ? name : ""), driverClass, reducedLod, attachmentSystem);
    FEBlueprint bp;
    FEBlueprintRide::LoadFromPresetRide(&bp, preset);
    mVariantIndex = int32_t(bp.mBlueprintType);
    const bool written = FEBlueprintRide::WriteToRideInfo(bp, this);
    // Applied last, so slider values win over the morph values the preset has just set.
    MorphsmithRecord& record = TheMorphsmithRecord();
    record.TakeSliderState();
    record.ApplyTo(*this);
    return written;
}

// Keeps the ride's current driver class, detail setting and attachment system. If no preset
// collection has that name, the ride is left unchanged and the result is false.
bool RideInfo::SetFromPresetRideName(const char* name) {
    if (name == nullptr) return false;
    return SetFromPresetRide(
        Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, Attrib::StringToKey(name)), mDriverClass,
        mReducedLod != 0, mAttachmentSystem);
}

// Keeps the ride's own attachment system and always asks for full detail.
bool SetRideFromPresetRide(RideInfo* ride, const Attrib::Collection* preset, uint32_t driverClass) {
    if (ride == nullptr) return false;
    return ride->SetFromPresetRide(preset, driverClass, false, ride->mAttachmentSystem);
}

void MorphsmithRecord::TakeSliderState() {
    MorphsmithSliders& sliders = MorphsmithSlidersService::Get();
    for (int z = 0; z < RideInfo::kNumMorphZones; ++z) {
        for (int v = 0; v < 11; ++v) {
            float value;
            // Only sliders that report a value count. The changed flags are set here and not
            // cleared, so a zone once moved stays marked.
            if (sliders.GetSliderValue(z, v, &value) && value != mZones[z].mValues[v]) {
                mZones[z].mValues[v] = value;
                mZones[z].mChanged = 1;
                mChanged = 1;
            }
        }
    }
}

void MorphsmithRecord::ApplyTo(RideInfo& ride) const {
    for (int z = 0; z < RideInfo::kNumMorphZones; ++z) {
        // Zones that were never changed leave the ride's values alone. A changed zone imposes all
        // eleven of its values, not just the one that moved.
        if (mZones[z].mChanged == 0) continue;
        for (int v = 0; v < 11; ++v) {
            if (ride.mMorphZones[z].mValues[v] != mZones[z].mValues[v]) {
                ride.mMorphZones[z].mValues[v] = mZones[z].mValues[v];
                ride.mMorphZones[z].mChanged = 1;
                ride.mMorphChanged = 1;
            }
        }
    }
}

// One record shared by all rides and created on first use, so slider changes taken for one ride
// also apply to rides set from presets later.
MorphsmithRecord& TheMorphsmithRecord() {
    static MorphsmithRecord record;
    return record;
}
