/*
 * Holds one car's configuration, from slot parts and paints to vinyl layers, tuning and detail
 * limits, and fills it from defaults, presets, kits or another ride. Construction zeroes the
 * record and then runs Init or Copy, which also enters it in a table of live records shared by all
 * rides. Kit parts go through SetPart, which checks the car type and adjusts the damage slots,
 * while body paint and damage parts are written straight into their slots. An emptied slot only
 * loses its present flag, so readers must test that flag or use GetPart.
 */
#include "car/RideInfo.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/RidePaints.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Records that have been initialised and not yet destroyed.
RideInfo* gLive[RideInfo::kLiveTableSize];
// Counts every registered record, including those that found no free entry in the table, so it can
// exceed kLiveTableSize.
int gLiveCount = 0;
// Read when Init fills the limits, so a change reaches a ride only at its next Init.
int gLodOption = 0;
int gMismatches = 0;
// Region 12 is slot 79 in the table below. The setter ignores values outside 0-15, so this can
// index the table without a check.
int gSelectedBodyRegion = 12;

// The slots of the garage's body regions, in region order.
constexpr int kBodyRegionSlots[16] = {18, 20, 89, 90, 95, 96, 62, 65, 63, 64, 73, 74, 79, 91, 84, 82};
constexpr int kWindTunnelTypes = 10;
constexpr int kWindTunnelFirstSlot = 103; // WINDTUNNEL_TYPE1
// Type 10 follows type 1 directly, as in a text sort, so types 2 to 9 lie at 105 to 112.
constexpr int kWindTunnelTenthSlot = 104; // WINDTUNNEL_TYPE10

constexpr uint32_t kKitNumberKey = StringHash("KITNUMBER");
constexpr uint32_t kMorphTargetCountKey = StringHash("MORPHTARGET_NUM");

CarPart EmptyPart() {
    CarPart p;
    p.Clear();
    return p;
}

int KitNumberOf(const CarPart* part) {
    return part != nullptr ? int(part->GetAttributeInt(kKitNumberKey, 0)) : 0;
}

bool Morphable(const CarPart* part) {
    return part != nullptr && int32_t(part->GetAttributeInt(kMorphTargetCountKey, 0)) >= 1;
}

const char* CarTypeName(uint32_t carType) {
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
    return info != nullptr ? info->mBaseName : "";
}

// A car-type preset as its record's data holds it.
struct CarTypePreset {
    uint16_t mGroupHash;
    uint16_t mSwatchHash;
    float mBase;
    float mFinish;
    uint32_t mVinylHash;
    uint32_t mPlacement[2];
    struct Colour {
        uint32_t mHash;
        uint8_t mFirst;
        uint8_t mSecond;
        uint8_t mPad[2];
    } mColours[4];
};
// The record is copied over this struct byte for byte, so the sizes must match: 24 bytes of fields
// and four colours of 8, 56 in all.
static_assert(sizeof(CarTypePreset) == sizeof(CarTypeDatabase::PresetRide::mData));

} // namespace

void RideInfo::SetLodOption(int lod) {
    gLodOption = lod;
}

int RideInfo::GetLiveCount() {
    return gLiveCount;
}

int RideInfo::GetCarTypeMismatchCount() {
    return gMismatches;
}

void RideInfo::SetSelectedBodyRegion(int region) {
    if (region >= 0 && region < 16) gSelectedBodyRegion = region;
}

int RideInfo::GetSelectedBodyRegion() {
    return gSelectedBodyRegion;
}

// The zeroing must come first: it leaves mRegistered 0 so that Init registers the record, and it
// would wipe paint records set up before it. Type 0xFFFFFFFF stands for no car.
RideInfo::RideInfo() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (CarPart& p : mParts)
        p.Clear();
    for (CarPaint& paint : mPaints)
        InitRidePaintRecord(&paint);
    Init(0xFFFFFFFFu, 0, false, nullptr);
}

// Runs Init twice, first without a car and then with the real type; the second run finds the
// record registered and does not count it again.
RideInfo::RideInfo(uint32_t carType, void* attachmentSystem) : RideInfo() {
    Init(carType, 0, false, attachmentSystem);
}

RideInfo::RideInfo(const RideInfo& other) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (CarPaint& paint : mPaints)
        InitRidePaintRecord(&paint);
    Copy(other, true);
}

RideInfo& RideInfo::operator=(const RideInfo& other) {
    if (this != &other) Copy(other, true);
    return *this;
}

RideInfo::~RideInfo() {
    for (CarPaint& paint : mPaints)
        paint.Release();
    if (!mRegistered) return;
    for (RideInfo*& entry : gLive) {
        if (entry == this) entry = nullptr;
    }
    --gLiveCount;
    mRegistered = 0;
}

void RideInfo::Register() {
    if (mRegistered) return;
    mRegistered = 1;
    ++gLiveCount;
    for (RideInfo*& entry : gLive) {
        if (entry == nullptr) {
            entry = this;
            break;
        }
    }
}

bool RideInfo::CarTypeKnown() const {
    return CarTypeDatabase::IsCarTypeKnown(mCarType);
}

// A part whose collection names the base model takes the ride's own type and passes. Others fail
// only when both types are known and differ; an unknown type on either side passes. Each failure
// adds to the shared mismatch count, even though the method is const.
bool RideInfo::PassesCarTypeCheck(const CarPart& part) const {
    const uint32_t own = CarPartDatabase::NamesBaseModel(part.mCollection) ? mCarType : part.GetCarTypeHash();
    if (own == mCarType || !CarTypeDatabase::IsCarTypeKnown(own) || !CarTypeKnown()) return true;
    ++gMismatches;
    return false;
}

void RideInfo::Init(uint32_t carType, uint32_t driverClass, bool reducedLod, void* attachmentSystem) {
    std::memset(mTuning, 0, sizeof(mTuning));
    // Only a record's first Init clears the paint flags; this step leaves them alone when the same
    // record is initialised again.
    if (!mRegistered) {
        Register();
        std::memset(mPaintInUse, 0, sizeof(mPaintInUse));
    }
    mAttachmentSystem = attachmentSystem;
    mChanged = 1;
    mCarType = carType;
    mCompositeSkin = 0;
    mFrontWheelSkin = 0;
    mRearWheelSkin = 0;
    mLoaderHandle = 0;
    mDriverClass = driverClass;
    mReducedLod = reducedLod ? 1 : 0;

    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
    mVariantIndex = 0;
    const int L = gLodOption;
    const int32_t defaults[kNumLodLimits] = {L, 2, L, L, 3, L, 2, 1, 1, 3, 1, 2, 2, 2, 2, 2, L};
    std::memcpy(mLodLimits, defaults, sizeof(mLodLimits));
    // Relative to the table above this changes entries 3, 15 and 16 only: with option 0 they go
    // from 0, 2 and 0 to 2, 0 and 2.
    if (mReducedLod) {
        mLodLimits[0] = L;
        mLodLimits[1] = 2;
        mLodLimits[2] = L;
        mLodLimits[3] = 2;
        mLodLimits[15] = L;
        mLodLimits[16] = 2;
    }
    // Comes after the reduced set, so for kind 1 cars the value 3 wins in entries 1, 3 and 15.
    if (info != nullptr && info->mCarKind == 1) {
        mLodLimits[1] = 3;
        mLodLimits[3] = 3;
        mLodLimits[15] = 3;
    }

    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        mParts[slot].mPresent = 0;
        mDrawFlags[slot] = 1;
    }
    mEffectScale = 0.5f;

    if (info != nullptr) {
        if (const CarTypeDatabase::PresetRide* preset = CarTypeDatabase::FindPresetRide(carType))
            FillWithPreset(*preset);
    }

    // Follows the preset, so a ride leaves Init with no vinyl layers whatever its car type.
    std::memset(mVinylLayers, 0, sizeof(mVinylLayers));
    std::memset(mSecondLayers, 0, sizeof(mSecondLayers));
    mLayerMask = 0;
    mSecondLayerMask[0] = mSecondLayerMask[1] = 0;
    mLayerCount = mSecondLayerCount = 0;
    mSelectedLayer = mSelectedSecondLayer = 0;
    mLayerSelected = mSecondLayerSelected = 0;
    mVinylEdit = 0;

    // The body paint every car starts with.
    InstallBodyPaint(CarPartDatabase::GetCarPart("paint hack", carType, kCarSlotBodyPaint,
                                                 StringHash("GLOSS_L1_COLOR01"), -1));

    RefreshSlotFlags();
    mChanged = 1;
    std::memset(mTuning, 0, sizeof(mTuning));
}

void RideInfo::InstallBodyPaint(const CarPart* paint) {
    // Straight into the slot: the body paint follows no slot rules.
    if (paint != nullptr && PassesCarTypeCheck(*paint)) {
        mParts[kCarSlotBodyPaint] = *paint;
        mParts[kCarSlotBodyPaint].mPresent = 1;
    } else {
        mParts[kCarSlotBodyPaint].mPresent = 0;
    }
}

// The order matters: the type 0 kit empties slots before installing, so the type 1 kit has to come
// second to survive, and the body paint after both. Type 1, index 0 is the kit left on record when
// both exist.
void RideInfo::SetStockParts() {
    InstallKit(0, 0, false);
    InstallKit(1, 0, false);
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    if (info != nullptr) {
        const CarPart* paint =
            CarPartDatabase::GetCarPart("BODY_PAINT", mCarType, kCarSlotBodyPaint, info->mStockBodyPaint, -1);
        if (paint != nullptr) {
            InstallBodyPaint(paint);
            RefreshSlotFlags();
            mChanged = 1;
        }
    }
    ApplyCustomPaints();
    mLayerCount = 0;
    mSecondLayerCount = 0;
    if (info != nullptr) {
        const uint32_t name = StringHash33(info->mBaseName, StringHash("ST_"));
        if (const CarPart* vinyl =
                CarPartDatabase::GetCarPart("STOCK_VINYL", mCarType, kCarSlotVectorVinyl, name, -1)) {
            // SetVinylLayerPart changes the part alone, so the layer is cleared first to drop the
            // placement and colours of an earlier vinyl.
            ClearVinylLayer(0, 0);
            SetVinylLayerPart(0, 0, vinyl);
        }
    }
    ConsolePrintf("RideInfo::SetStockParts() %s\n", info != nullptr ? info->mBaseName : "");
}

bool RideInfo::InstallKit(int kitType, int kitIndex, bool keepInstalled) {
    if (mCarType == 0xFFFFFFFFu || !CarTypeKnown() || CarTypeDatabase::GetCarCollection(mCarType) == nullptr)
        return false;
    if (kitType < 0 || kitType > 3) return false;
    // A kit that does not exist changes nothing: the ride keeps the parts of
    // the kit it records.
    const Attrib::Collection* kit = CarPartDatabase::GetKitCollection(mCarType, kitType, kitIndex);
    if (kit == nullptr || kit->GetClassKey() != CarPartDatabase::kKitClassKey) return false;
    if (kitType == 0) {
        for (int slot = 0; slot < kNumCarSlots; ++slot)
            SetPart(slot, nullptr, true);
    }

    Attrib::Instance inst(kit);
    const Attrib::Attribute parts = inst.Get(CarPartDatabase::kKitPartsKey);
    if (parts.IsValid() && parts.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec)) return false;
    const uint32_t count = parts.GetLength();
    const int kitNumber = GetKitNumber(kitType, kitIndex);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* ref = static_cast<const Attrib::RefSpec*>(parts.GetElementPointer(i));
        const Attrib::Collection* partCollection = ref != nullptr ? ref->GetCollection() : nullptr;
        if (partCollection == nullptr || partCollection->GetClassKey() != kCarPartClassKey) continue;
        // The slot is the one whose part list references the collection.
        CarPart probe = EmptyPart();
        probe.mCollection = partCollection;
        int list = -1;
        if (!CarPartDatabase::FindPartIndex(probe, mCarType, &list, nullptr, nullptr)) continue;
        const int slot = CarPartDatabase::GetPartListSlot(mCarType, list);
        CarPart part;
        if (!CarPartDatabase::FindKitPart(&part, "Kit Installed Part", mCarType, partCollection, kitNumber,
                                          slot))
            continue;
        // With keepInstalled, a part named after the base model stays and one of another naming
        // kind is replaced. The exhaust is the exception: a type 1 kit replaces it regardless.
        if (keepInstalled && mParts[slot].IsPresent() &&
            CarPartDatabase::GetPartNaming(mParts[slot].mCollection).mKind ==
                CarPartDatabase::kNamedAfterBaseModel &&
            !(slot == kCarSlotExhaust && kitType == 1))
            continue;
        // Parts go in one at a time in list order, and the damage rules for the body look at the
        // bumpers and left skirt installed by then, so reordering a kit's list can change its
        // damage parts.
        SetPart(slot, &part, true);
    }
    mKitType = kitType;
    mKitIndex = kitIndex;
    return true;
}

// Writes the slot directly, without SetPart's car type check or damage rules. When the name is not
// found the slot is emptied, so no damage part of an earlier kit stays behind.
void RideInfo::InstallDamagePart(int slot, const char* prefix, const char* name) {
    char full[96];
    std::snprintf(full, sizeof(full), "%s%s", prefix, name);
    const CarPart* part = CarPartDatabase::GetCarPart("DAMAGE0", mCarType, slot, StringHash(full), -1);
    if (part != nullptr) {
        mParts[slot] = *part;
        mParts[slot].mPresent = 1;
    } else {
        mParts[slot].mPresent = 0;
    }
}

// SetPart calls this before storing the part, so the slot still holds the old one and the new one
// is the argument. A morphable bumper or skirt supplies its own damage parts; the body supplies
// those for places where the bumper or left skirt is absent or cannot morph.
void RideInfo::ApplyDamageSlotRules(int slot, const CarPart* part) {
    static constexpr const char* kCorners[4] = {"DAMAGE0_FRONTLEFT", "DAMAGE0_FRONTRIGHT", "DAMAGE0_REARLEFT",
                                                "DAMAGE0_REARRIGHT"};
    // Same order as kCorners. Slots 54 and 57 take the front and rear pieces, which is why 57 is
    // skipped.
    static constexpr int kCornerSlots[4] = {55, 56, 58, 59};
    const char* car = CarTypeName(mCarType);
    char prefix[64];
    if (slot == kCarSlotBody) {
        const bool front = !Morphable(GetPart(kCarSlotBumperFront));
        const bool rear = !Morphable(GetPart(kCarSlotBumperRear));
        const bool skirts = !Morphable(GetPart(kCarSlotSkirtLeft));
        if (part != nullptr) {
            const int k = KitNumberOf(part);
            // Body kit 0 gives a prefix ending in _KIT00_, while body kit 2 gives _KITW02_;
            // bumpers and skirts below use _KIT02_ for the same number.
            std::snprintf(prefix, sizeof(prefix), k < 1 ? "%s_KIT%02d_" : "%s_KITW%02d_", car, k);
            if (front) InstallDamagePart(54, prefix, "DAMAGE0_FRONT");
            if (rear) InstallDamagePart(57, prefix, "DAMAGE0_REAR");
            for (int c = 0; c < 4 && skirts; ++c)
                InstallDamagePart(kCornerSlots[c], prefix, kCorners[c]);
        } else {
            if (front) mParts[54].mPresent = 0;
            if (rear) mParts[57].mPresent = 0;
            for (int c = 0; c < 4 && skirts; ++c)
                mParts[kCornerSlots[c]].mPresent = 0;
        }
        return;
    }
    if (part == nullptr || !Morphable(part)) return;
    std::snprintf(prefix, sizeof(prefix), "%s_KIT%02d_", car, KitNumberOf(part));
    if (slot == kCarSlotBumperFront) {
        InstallDamagePart(54, prefix, "DAMAGE0_FRONT");
    } else if (slot == kCarSlotBumperRear) {
        InstallDamagePart(57, prefix, "DAMAGE0_REAR");
    } else if (slot == kCarSlotSkirtLeft || slot == kCarSlotSkirtRight) {
        for (int c = 0; c < 4; ++c)
            InstallDamagePart(kCornerSlots[c], prefix, kCorners[c]);
    }
}

void RideInfo::SetPart(int slot, const CarPart* part, bool refresh) {
    if (slot < 0 || slot >= kNumCarSlots) return;
    // A part of the wrong car type is handled as null, so the slot ends up empty rather than
    // keeping its old part.
    if (part != nullptr && !PassesCarTypeCheck(*part)) part = nullptr;
    if (slot >= kCarSlotBody && slot <= kCarSlotSkirtRight) {
        // The wide-body damage slots follow their parent parts only.
        if (slot >= 43 && slot <= 48) return;
        ApplyDamageSlotRules(slot, part);
    }
    if (part != nullptr) {
        mParts[slot] = *part;
        mParts[slot].mPresent = 1;
    } else {
        mParts[slot].mPresent = 0;
    }
    if (refresh) RefreshSlotFlags();
    mChanged = 1;
}

// The pointer leads into the ride itself: a later SetPart on that slot changes what it shows, so
// copy the part to keep it.
const CarPart* RideInfo::GetPart(int slot) const {
    if (slot < 0 || slot >= kNumCarSlots || !mParts[slot].IsPresent()) return nullptr;
    return &mParts[slot];
}

void RideInfo::RefreshSlotFlags() {
    std::memset(mDrawFlags, 1, sizeof(mDrawFlags));
}

void RideInfo::UpdateDerived() {
    RefreshSlotFlags();
    mChanged = 1;
}

void RideInfo::InstallWindTunnelParts() {
    if (TheGameFlowManager().GetState() == kGameFlowState_Racing) return;
    const CarPart* part = GetPart(kBodyRegionSlots[gSelectedBodyRegion]);
    if (part == nullptr) return;
    const CarPartDatabase::PartNaming naming = CarPartDatabase::GetPartNaming(part->mCollection);
    if (naming.mModel == nullptr) return;
    Attrib::Instance model(naming.mModel);
    const auto* count =
        static_cast<const uint8_t*>(model.GetAttributePointer(CarPartDatabase::kModelWindTunnelCountKey, 0));
    // The count only decides whether to go on; the loop tries all ten types by name whatever its
    // value.
    if (count == nullptr || *count == 0) return;
    const bool named = naming.mKind == CarPartDatabase::kNamedAfterBaseModel && naming.mBaseName != nullptr;
    const char* prefix = named ? naming.mBaseName : CarTypeName(mCarType);
    // A part named after a base model is looked up under that model's own type, with the same base
    // name as prefix; others use the ride's.
    const uint32_t carType = named ? StringHash(naming.mBaseName) : mCarType;
    const int kit = part->mKitNumber;
    const char* partName = naming.mPartName != nullptr ? naming.mPartName : "";
    for (int t = 1; t <= kWindTunnelTypes; ++t) {
        char name[160];
        // For prefix X, kit 3, part P and type 10 this gives X_KIT03_P_WINDTUNNEL_TYPE10.
        std::snprintf(name, sizeof(name), "%s_KIT%02d_%s_WINDTUNNEL_TYPE%d", prefix, kit, partName, t);
        const int slot = t == 1    ? kWindTunnelFirstSlot
                         : t == 10 ? kWindTunnelTenthSlot
                                   : kWindTunnelFirstSlot + t;
        if (const CarPart* found =
                CarPartDatabase::GetCarPart("windPartType", carType, slot, StringHash(name), -1))
            SetPart(slot, found, true);
    }
}

// Takes over the other ride's state but keeps this record's own registration and changed flag.
// Without applyPaints its paints and their in-use flags stay too.
void RideInfo::Copy(const RideInfo& other, bool applyPaints) {
    Register();
    const uint8_t registered = mRegistered;
    const uint8_t changed = mChanged;
    mCarType = other.mCarType;
    mReducedLod = other.mReducedLod;
    std::memcpy(mLodLimits, other.mLodLimits, sizeof(mLodLimits));
    mCompositeSkin = other.mCompositeSkin;
    mFrontWheelSkin = other.mFrontWheelSkin;
    mRearWheelSkin = other.mRearWheelSkin;
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        if (other.mParts[slot].IsPresent()) {
            mParts[slot] = other.mParts[slot];
            mParts[slot].mPresent = 1;
        } else {
            mParts[slot].mPresent = 0;
        }
    }
    std::memcpy(mDrawFlags, other.mDrawFlags, sizeof(mDrawFlags));
    mKeepMorph = other.mKeepMorph;
    mLoaderHandle = other.mLoaderHandle;
    mDriverClass = other.mDriverClass;
    mEffectScale = other.mEffectScale;
    std::memcpy(static_cast<void*>(mVinylLayers), other.mVinylLayers, sizeof(mVinylLayers));
    std::memcpy(static_cast<void*>(mSecondLayers), other.mSecondLayers, sizeof(mSecondLayers));
    mLayerMask = other.mLayerMask;
    mSecondLayerMask[0] = other.mSecondLayerMask[0];
    mSecondLayerMask[1] = other.mSecondLayerMask[1];
    mLayerCount = other.mLayerCount;
    mSecondLayerCount = other.mSecondLayerCount;
    mSelectedLayer = other.mSelectedLayer;
    mSelectedSecondLayer = other.mSelectedSecondLayer;
    mLayerSelected = other.mLayerSelected;
    mSecondLayerSelected = other.mSecondLayerSelected;
    mVinylEdit = other.mVinylEdit;
    mMorphChanged = other.mMorphChanged;
    std::memcpy(mMorphZones, other.mMorphZones, sizeof(mMorphZones));
    mAttachmentSystem = other.mAttachmentSystem;
    mKitType = other.mKitType;
    mKitIndex = other.mKitIndex;
    std::memcpy(mTuning, other.mTuning, sizeof(mTuning));
    mVariantIndex = other.mVariantIndex;
    mWheelVariant = other.mWheelVariant;
    mDriverDetail = other.mDriverDetail;
    mRegistered = registered;
    mChanged = changed;
    if (applyPaints) {
        // Each record owns its material: paints are rebuilt, never shared.
        for (int paint = 0; paint < kNumPaints; ++paint)
            SetPaint(paint, other.mPaintInUse[paint] != 0 ? &other.mPaints[paint] : nullptr);
        // Restored again so that rebuilding the paints does not show up as a change.
        mChanged = changed;
    }
}

// Gives -1 without a car type, 0 for an unknown type and for kit types other than 2 and 3, and 255
// when the car has no number list or the index has no entry. The values are bytes, so a list entry
// of 255 looks the same as a missing one.
int RideInfo::GetKitNumber(int kitType, int index) const {
    if (mCarType == 0xFFFFFFFFu) return -1;
    if (!CarTypeKnown()) return 0;
    uint32_t key;
    if (kitType == 2)
        key = CarPartDatabase::kKitNumberListType2;
    else if (kitType == 3)
        key = CarPartDatabase::kKitNumberListType3;
    else
        return 0;
    const Attrib::Collection* car = CarTypeDatabase::GetCarCollection(mCarType);
    Attrib::Instance carInst(car);
    const auto* ref =
        static_cast<const Attrib::RefSpec*>(carInst.GetAttributePointer(CarPartDatabase::kKitNumbersKey, 0));
    const Attrib::Collection* numbers = ref != nullptr ? ref->GetCollection() : nullptr;
    if (numbers == nullptr || index < 0) return 255;
    Attrib::Instance inst(numbers);
    const auto* value = static_cast<const uint8_t*>(inst.Get(key).GetElementPointer(uint32_t(index)));
    return value != nullptr ? *value : 255;
}

// Applies to kind 0 cars only and leaves others untouched. A swatch hash of 0 means no paint in
// record 0, and a vinyl hash of 0 means no vinyl layer.
void RideInfo::FillWithPreset(const CarTypeDatabase::PresetRide& record) {
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    if (info == nullptr || info->mCarKind != 0) return;
    CarTypePreset preset;
    std::memcpy(&preset, record.mData, sizeof(preset));
    if (preset.mSwatchHash != 0) {
        const CarPart* group = CarPartDatabase::GetCarPart("VehicleCustomizations", mCarType,
                                                           kCarSlotBodyPaintGroup, preset.mGroupHash, -1);
        const CarPart* swatch = CarPartDatabase::GetCarPart("VehicleCustomizations", mCarType,
                                                            kCarSlotBodyPaintSwatch, preset.mSwatchHash, -1);
        CarPaint paint;
        InitRidePaintRecord(&paint);
        paint.Build(group, swatch, preset.mBase, preset.mFinish);
        SetPaint(0, &paint);
        // The local paint has its own material, so it is released once SetPaint has taken what it
        // needs.
        paint.Release();
    } else {
        mPaintInUse[0] = 0;
        mParts[kCarSlotBodyPaintSwatch].mPresent = 0;
        mParts[kCarSlotBodyPaintGroup].mPresent = 0;
    }
    mLayerCount = 0;
    if (preset.mVinylHash == 0) return;
    ClearVinylLayer(0, 0);
    SetVinylLayerPart(
        0, 0,
        CarPartDatabase::GetCarPart("FillWithPreset", mCarType, kCarSlotVectorVinyl, preset.mVinylHash, -1));
    mVinylLayers[0].mPlacement[0] = preset.mPlacement[0];
    mVinylLayers[0].mPlacement[1] = preset.mPlacement[1];
    for (int c = 0; c < 4; ++c) {
        RideLayerColour& colour = mVinylLayers[0].mColours[c];
        const CarPart* swatch =
            preset.mColours[c].mHash != 0
                ? CarPartDatabase::GetCarPart("FillWithPreset", mCarType, kCarSlotVinylPaint,
                                              preset.mColours[c].mHash, -1)
                : nullptr;
        // The two bytes are taken only with a swatch that was found; a hash of 0 or a failed
        // lookup leaves the colour empty with both bytes 0.
        if (swatch != nullptr) {
            colour.mSwatch = *swatch;
            colour.mSwatch.mPresent = 1;
            colour.mFirst = preset.mColours[c].mFirst;
            colour.mSecond = preset.mColours[c].mSecond;
        } else {
            colour.mSwatch.Clear();
            colour.mFirst = colour.mSecond = 0;
        }
    }
    mLayerCount = 1;
}

// A front piece is checked against the front bumper, a rear piece against the rear bumper and a
// corner against the body. Slots outside the damage range count as current. A kit 2 piece with a
// kit 3 bumper gives false, while a missing piece matches a missing reference, both being kit 0
// and not morphable.
bool RideInfo::IsDamagePartCurrent(int slot, const CarPart* part) const {
    if (slot < kCarSlotDamage0Front || slot > kCarSlotDamage0RearRight) return true;
    const CarPart* reference = slot == 54   ? GetPart(kCarSlotBumperFront)
                               : slot == 57 ? GetPart(kCarSlotBumperRear)
                                            : GetPart(kCarSlotBody);
    return KitNumberOf(part) == KitNumberOf(reference) && Morphable(part) == Morphable(reference);
}

// The fields receive name hashes: for n = 2 those of DUMMY_WHEEL_FRONT2 and DUMMY_WHEEL_REAR2.
void RideInfo::SetWheelMarkers(int n) {
    char name[64];
    std::snprintf(name, sizeof(name), "DUMMY_WHEEL_FRONT%d", n);
    mFrontWheelSkin = StringHash(name);
    std::snprintf(name, sizeof(name), "DUMMY_WHEEL_REAR%d", n);
    mRearWheelSkin = StringHash(name);
}

// Gives 0 when there is no body part, no name for it or no such car type. The joined name is cut
// at 63 characters, so a longer one is hashed in its cut form.
uint32_t RideInfo::GetBodyModelNameHash() const {
    const CarPart& body = mParts[kCarSlotBody];
    if (!body.IsPresent()) return 0;
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    const char* partName = body.GetName();
    if (info == nullptr || partName == nullptr) return 0;
    char name[64];
    std::snprintf(name, sizeof(name), "%s_%s", info->mBaseName, partName);
    return StringHash(name);
}

// Chooses the inserter by list and learns the outcome from the layer count, so an inserter that
// does not change the count reads as failure.
bool RideInfo::InsertVinylLayer(int list, int position) {
    if (list != 0 && list != 1) return false;
    const uint16_t before = list == 0 ? mLayerCount : mSecondLayerCount;
    if (list == 0)
        InsertVinylLayer(position);
    else
        InsertSecondaryVinylLayer(position);
    return (list == 0 ? mLayerCount : mSecondLayerCount) != before;
}

// Replaces the vinyl alone: placement, colours and layer count stay, so a caller that adds a layer
// this way must set the count itself.
bool RideInfo::SetVinylLayerPart(int list, int layer, const CarPart* part) {
    if (layer < 0 || layer >= kMaxLayers || (list != 0 && list != 1)) return false;
    CarPart& target = list == 0 ? mVinylLayers[layer].mVinyl : mSecondLayers[layer].mVinyl;
    if (part != nullptr) {
        target = *part;
        target.mPresent = 1;
    } else {
        target.Clear();
    }
    return true;
}

// Zeroes the layer in place, part, placement and colours together. Later layers do not move up,
// and the layer counts and masks are not changed.
bool RideInfo::ClearVinylLayer(int list, int layer) {
    if (layer < 0 || layer >= kMaxLayers) return false;
    if (list == 0) {
        std::memset(static_cast<void*>(&mVinylLayers[layer]), 0, sizeof(RideVinylLayer));
        return true;
    }
    if (list == 1) {
        std::memset(static_cast<void*>(&mSecondLayers[layer]), 0, sizeof(RideSecondLayer));
        return true;
    }
    return false;
}

// Does not look at the layer count, so a part can come back from a layer at or past it. Null
// covers a bad list, a bad layer and an empty layer alike.
const CarPart* RideInfo::GetVinylLayerPart(int list, int layer) const {
    if (layer < 0 || layer >= kMaxLayers) return nullptr;
    const CarPart* p = list == 0   ? &mVinylLayers[layer].mVinyl
                       : list == 1 ? &mSecondLayers[layer].mVinyl
                                   : nullptr;
    return p != nullptr && p->IsPresent() ? p : nullptr;
}
