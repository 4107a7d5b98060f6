// Paint materials: the blend of a paint from its group and swatch parts, how
// a paint reaches the parts it covers, the custom paints of a car type and
// the material each part is drawn with.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "render/lighting/Lighting.h"

#include <cstring>

namespace {

constexpr int kMaterialPoolSlots = 64;
SlotPool* gMaterialPool = nullptr;
// Number of pool slots taken by TakeMaterial and not yet given back; both functions must change it
// together with the slot itself.
int gMaterialsInUse = 0;

// The pool is made on the first call. The result is null when the pool cannot be made or has no
// slot to give, and the count then stays as it was, so callers must test for null.
void* TakeMaterial() {
    if (gMaterialPool == nullptr)
        gMaterialPool =
            NewSlotPool(int(render::kLightMaterialSize), kMaterialPoolSlots, "PaintMaterialSlotPool", 0);
    void* material = gMaterialPool != nullptr ? gMaterialPool->Malloc() : nullptr;
    if (material != nullptr) {
        // A slot may have been used before, so it is zeroed to keep an earlier blend's bytes out
        // of the new one.
        std::memset(material, 0, render::kLightMaterialSize);
        ++gMaterialsInUse;
    }
    return material;
}

// Only the pool's own blends go back to it; a record pointing at any other
// material holds no material of its own.
void ReturnMaterial(const void* material) {
    // Null, a missing pool and a material from elsewhere are all ignored, so a record can be
    // released without knowing where its material came from.
    if (material == nullptr || gMaterialPool == nullptr || gMaterialPool->GetSlotNumber(material) < 0) return;
    gMaterialPool->Free(const_cast<void*>(material));
    --gMaterialsInUse;
}

// Float attributes are read through the integer getter, so the bits are reinterpreted, not
// converted: 0x3F000000 becomes 0.5. The copy avoids the undefined behaviour of a pointer cast.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Hash 0 is the default of a missing attribute, so it gives null without a search and makes
// BuildMaterial fail.
const void* Material(uint32_t hash) {
    return hash != 0 ? render::FindLightMaterial(hash, false) : nullptr;
}

// The painted bit of every part a paint covers, set or cleared.
void MarkPainted(RideInfo& ride, int paint, bool painted) {
    // Rows are matched by paint, so one paint can mark several parts: paint 6 marks slots 89 and
    // 90. Absent parts are skipped and keep their flags.
    for (int row = 0; row < kNumPaintTableRows; ++row) {
        const int slot = GetPaintTableSlot(row);
        // The row's channel is its place among the rows of its slot.
        const int channel = CountEarlierPaintRows(row);
        if (FindPaintIndex(slot, channel) != paint || !ride.mParts[slot].IsPresent()) continue;
        // Bits 0 to 11 hold four 3-bit kinds, so the painted bits start at 12: channel 0 uses
        // 0x1000. The kind bits are left alone.
        const uint16_t bit = uint16_t(1u << (12 + channel));
        ride.mParts[slot].mPaintFlags = painted ? uint16_t(ride.mParts[slot].mPaintFlags | bit)
                                                : uint16_t(ride.mParts[slot].mPaintFlags & ~bit);
    }
}

// The paint's own slots; paint 11 and the lookups above 11 go through the
// body paint slots only where the caller asks for it.
bool PaintSlots(int paint, int* group, int* swatch) {
    if (paint < 0 || paint > 10) return false;
    *group = GetPaintGroupSlot(paint);
    *swatch = GetPaintSwatchSlot(paint);
    return true;
}

} // namespace

int GetPaintMaterialsInUse() {
    return gMaterialsInUse;
}

// Clearing the pointer makes a second call harmless, because ReturnMaterial ignores null.
void CarPaint::Release() {
    ReturnMaterial(mMaterial);
    mMaterial = nullptr;
}

bool CarPaint::BuildMaterial(const CarPart& group, const CarPart& swatch, float baseAmount,
                             float finishAmount) {
    // The old slot goes back before a new one is taken, so a rebuild needs no spare slot of its
    // own. The price is that a failed build leaves the record without a material.
    Release();
    void* material = TakeMaterial();
    if (material == nullptr) return false;
    // The swatch does not name its materials directly. MATNAMEA holds the key of an attribute on
    // the group, and that attribute holds the material's hash, so one swatch can give different
    // materials with different groups.
    const uint32_t keyA = swatch.GetAttributeInt(StringHash("MATNAMEA"), 0);
    const uint32_t keyB = swatch.GetAttributeInt(StringHash("MATNAMEB"), 0);
    const float blend = AsFloat(swatch.GetAttributeInt(StringHash("BLEND"), 0));
    const void* m0 = Material(group.GetAttributeInt(StringHash("MAT0"), 0));
    const void* m1 = Material(group.GetAttributeInt(StringHash("MAT1"), 0));
    const void* mA = Material(keyA != 0 ? group.GetAttributeInt(keyA, 0) : 0);
    const void* mB = Material(keyB != 0 ? group.GetAttributeInt(keyB, 0) : 0);
    // All four materials are needed. On failure the new slot goes back to the pool and mMaterial
    // stays null from the Release above.
    if (m0 == nullptr || m1 == nullptr || mA == nullptr || mB == nullptr) {
        ReturnMaterial(material);
        return false;
    }
    // Each blend clamps its amount to 0..1 and keeps the last word of its
    // first material.
    render::eBlendLightMaterials(material, mA, mB, blend);
    // The steps build on each other: mA with mB by the swatch's BLEND, then m0 with that result by
    // baseAmount, then m1 with that by finishAmount. The result is both target and source, so the
    // calls cannot be reordered.
    render::eBlendLightMaterials(material, m0, material, baseAmount);
    render::eBlendLightMaterials(material, m1, material, finishAmount);
    mMaterial = material;
    return true;
}

// Null parts leave the record not valid but do not release a material it already holds; that stays
// until Release or the next full build. When just the blend fails, the parts and amounts are still
// stored, with mValid 0.
bool CarPaint::Build(const CarPart* group, const CarPart* swatch, float baseAmount, float finishAmount) {
    mValid = 0;
    if (group == nullptr || swatch == nullptr) return false;
    const bool built = BuildMaterial(*group, *swatch, baseAmount, finishAmount);
    mGroup = *group;
    mSwatch = *swatch;
    mBase = baseAmount;
    mFinish = finishAmount;
    mValid = built ? 1 : 0;
    return built;
}

void RideInfo::SetPaint(int paint, const CarPaint* record) {
    if (paint < 0 || paint >= kNumPaints) return;
    int groupSlot = 0, swatchSlot = 0;
    const bool hasSlots = PaintSlots(paint, &groupSlot, &swatchSlot);
    CarPaint& target = mPaints[paint];
    // A null or invalid record removes the paint: its material is released, its entries are
    // cleared and its group and swatch slots are emptied.
    if (record == nullptr || record->mValid == 0) {
        target.Release();
        target.mValid = 0;
        mPaintInUse[paint] = 0;
        // This entry may point at the material just released, so it must not outlive it.
        mPaintMaterials[paint] = nullptr;
        if (hasSlots) {
            SetPart(groupSlot, nullptr, false);
            SetPart(swatchSlot, nullptr, false);
        }
        return;
    }
    // The record may be this paint itself: its parts and amounts are taken
    // before the material is rebuilt.
    const CarPart group = record->mGroup;
    const CarPart swatch = record->mSwatch;
    const float base = record->mBase;
    const float finish = record->mFinish;
    if (hasSlots) {
        SetPart(groupSlot, &group, false);
        SetPart(swatchSlot, &swatch, false);
    }
    target.Build(&group, &swatch, base, finish);
    // If the blend fails the paint counts as not in use, although its parts are already in the
    // slots. mPaintMaterials is filled by ResolvePartMaterial, not here.
    mPaintInUse[paint] = target.mValid;
}

// Rebuilds a paint from the group and swatch parts now in its slots, then marks the parts it
// covers. Paints outside 0 to 10 have no slots and end in the branch that clears the painted bits.
void RideInfo::ApplyPaintFromSlots(int paint, float baseAmount, float finishAmount) {
    if (paint < 0 || paint >= kNumPaints) return;
    int groupSlot = 0, swatchSlot = 0;
    const CarPart* group = PaintSlots(paint, &groupSlot, &swatchSlot) ? GetPart(groupSlot) : nullptr;
    const CarPart* swatch = group != nullptr ? GetPart(swatchSlot) : nullptr;
    if (group == nullptr || swatch == nullptr) {
        MarkPainted(*this, paint, false);
        return;
    }
    CarPaint built;
    InitRidePaintRecord(&built);
    // SetPaint blends its own material from the record's parts, so the temporary one can be
    // released below. If this build fails, the paint and the painted bits stay as they were.
    if (built.Build(group, swatch, baseAmount, finishAmount)) {
        SetPaint(paint, &built);
        MarkPainted(*this, paint, true);
    }
    built.Release();
}

void RideInfo::ApplyCustomPaints() {
    Attrib::Instance car(CarTypeDatabase::GetCarCollection(mCarType));
    const Attrib::Attribute records = car.Get(kCustomPaintsKey);
    // Smaller elements would make the copy below read past their end.
    if (!records.IsValid() || records.mNode->mDefinition->GetElementSize() < sizeof(CustomPaintRecord))
        return;
    for (uint32_t i = 0; i < records.GetLength(); ++i) {
        CustomPaintRecord record;
        std::memcpy(&record, records.GetElementPointer(i), sizeof(record));
        // Paints without slots of their own (11 and above) are looked up in
        // the body paint slots and install nothing.
        const bool own = record.mPaint >= 0 && record.mPaint <= 10;
        const int groupSlot = own ? GetPaintGroupSlot(record.mPaint) : kCarSlotBodyPaintGroup;
        const int swatchSlot = own ? GetPaintSwatchSlot(record.mPaint) : kCarSlotBodyPaintSwatch;
        const CarPart* group =
            CarPartDatabase::GetCarPart("CustomPaint - group", mCarType, groupSlot, record.mGroupKey, 0);
        const CarPart* swatch =
            group != nullptr ? CarPartDatabase::GetCarPart("CustomPaint - swatch", mCarType, swatchSlot,
                                                           record.mSwatchKey, record.mSwatchVariant)
                             : nullptr;
        // A missing part ends the whole list, not just this record; paints applied by earlier
        // records stay.
        if (group == nullptr || swatch == nullptr) break;
        CarPaint built;
        InitRidePaintRecord(&built);
        const bool valid = built.Build(group, swatch, record.mBase, record.mFinish);
        if (valid && own) {
            // SetPaint must come first: it puts the parts into the slots from which
            // ApplyPaintFromSlots reads them back before setting the painted bits.
            SetPaint(record.mPaint, &built);
            ApplyPaintFromSlots(record.mPaint, record.mBase, record.mFinish);
        }
        built.Release();
        if (!valid) break;
    }
}

bool RideInfo::ResolvePartMaterial(int slot, int channel) {
    const CarPart* part = GetPart(slot);
    // The flags have room for four channels, so a larger number would read bits that belong to
    // something else.
    if (part == nullptr || channel < 0 || channel > 3) return false;
    const int paint = FindPaintIndex(slot, channel);
    if (paint >= kNumPaints) return false;
    const int kind = PaintChannelKind(part->mPaintFlags, channel);
    const void* material = nullptr;
    // Kind 1 wins over paint. Flags 0x1001 (painted, kind 1) give CARBONFIBER, 0x1002 (painted,
    // kind 2) give the paint's material, and 0x0002 (unpainted, kind 2) give MAGCHROME.
    if (!PaintChannelPainted(part->mPaintFlags, channel) || kind == 1) {
        static constexpr const char* kFinishes[6] = {nullptr,     "CARBONFIBER", "MAGCHROME",
                                                     "MAGSILVER", nullptr,       "MAGGUNMETAL"};
        if (kind < 6 && kFinishes[kind] != nullptr) {
            // Kinds 0, 4, 6 and 7 have no finish of their own and fall through to the body paint,
            // the tint or the car's default.
            material = render::FindLightMaterial(StringHash(kFinishes[kind]), true);
        } else if (paint != kWindowTintPaint && mPaints[0].mValid != 0 && mPaints[0].mMaterial != nullptr) {
            material = mPaints[0].mMaterial;
        } else if (paint == kWindowTintPaint) {
            material = render::FindLightMaterial(kWindowTintMaterialKey, true);
        } else {
            Attrib::Instance car(CarTypeDatabase::GetCarCollection(mCarType));
            const auto* name =
                static_cast<const char* const*>(car.GetAttributePointer(kCarDefaultMaterialKey, 0));
            if (name != nullptr && *name != nullptr && **name != 0)
                material = render::FindLightMaterial(StringHashNoCase(*name), false);
            // Reached with null when the car type names no material or the named one is not found.
            if (material == nullptr)
                material = render::FindLightMaterial(StringHash(kFallbackMaterialName), true);
        }
    } else if (mPaints[paint].mValid != 0) {
        material = mPaints[paint].mMaterial;
    }
    // The result is stored by paint, not by slot, so parts that share a paint share this entry and
    // the last one resolved sets it. A painted part whose paint is not valid stores null and
    // returns false.
    mPaintMaterials[paint] = material;
    return material != nullptr;
}
