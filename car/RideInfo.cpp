#include "car/RideInfo.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "core/Console.h"
#include "core/Hash.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Records that have been initialised and not yet destroyed.
RideInfo* gLive[RideInfo::kLiveTableSize];
int gLiveCount = 0;
int gLodOption = 0;

CarPart EmptyPart() {
    CarPart p;
    p.Clear();
    return p;
}

} // namespace

void RideInfo::SetLodOption(int lod) {
    gLodOption = lod;
}

int RideInfo::GetLiveCount() {
    return gLiveCount;
}

RideInfo::RideInfo() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (CarPart& p : mParts)
        p.Clear();
    Init(0xFFFFFFFFu, 0, false, nullptr);
}

RideInfo::RideInfo(const RideInfo& other) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    Copy(other);
}

RideInfo& RideInfo::operator=(const RideInfo& other) {
    if (this != &other) Copy(other);
    return *this;
}

RideInfo::~RideInfo() {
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

void RideInfo::Init(uint32_t carType, uint32_t driverClass, bool reducedLod, void* attachmentSystem) {
    std::memset(mTuning, 0, sizeof(mTuning));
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
    if (mReducedLod) {
        mLodLimits[0] = L;
        mLodLimits[1] = 2;
        mLodLimits[2] = L;
        mLodLimits[3] = 2;
        mLodLimits[15] = L;
        mLodLimits[16] = 2;
    }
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

    std::memset(mVinylLayers, 0, sizeof(mVinylLayers));
    std::memset(mSecondLayers, 0, sizeof(mSecondLayers));
    mLayerMask = 0;
    mSecondLayerMask[0] = mSecondLayerMask[1] = 0;
    mLayerCount = mSecondLayerCount = 0;
    mSelectedLayer = mSelectedSecondLayer = 0;
    mLayerSelected = mSecondLayerSelected = 0;
    mVinylEdit = 0;

    RefreshSlotFlags();
    mChanged = 1;
    std::memset(mTuning, 0, sizeof(mTuning));
}

void RideInfo::SetStockParts() {
    InstallKit(0, 0, false);
    InstallKit(1, 0, false);
    mLayerCount = 0;
    mSecondLayerCount = 0;
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    ConsolePrintf("RideInfo::SetStockParts() %s\n", info != nullptr ? info->mBaseName : "");
}

bool RideInfo::InstallKit(int kitType, int kitIndex, bool keepInstalled) {
    if (mCarType == 0xFFFFFFFFu || !CarTypeKnown() || CarTypeDatabase::GetCarCollection(mCarType) == nullptr)
        return false;
    if (kitType < 0 || kitType > 3) return false;
    if (kitType == 0) {
        for (int slot = 0; slot < kNumCarSlots; ++slot)
            SetPart(slot, nullptr, true);
    }
    const Attrib::Collection* kit = CarPartDatabase::GetKitCollection(mCarType, kitType, kitIndex);
    if (kit == nullptr) return false;

    Attrib::Instance inst(kit);
    const Attrib::Attribute parts = inst.Get(CarPartDatabase::kKitPartsKey);
    const uint32_t count = parts.GetLength();
    const int kitNumber = GetKitNumber(kitType, kitIndex);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* ref = static_cast<const Attrib::RefSpec*>(parts.GetElementPointer(i));
        if (ref == nullptr || parts.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec)) break;
        const Attrib::Collection* partCollection = ref->GetCollection();
        if (partCollection == nullptr) continue;
        // The slot is the one whose part list references the collection.
        CarPart probe = EmptyPart();
        probe.mCollection = partCollection;
        int list = -1;
        if (!CarPartDatabase::FindPartIndex(probe, mCarType, &list, nullptr, nullptr)) continue;
        const int slot = CarPartDatabase::GetPartListSlot(mCarType, list);
        CarPart part;
        if (!CarPartDatabase::FindKitPart(&part, mCarType, partCollection, kitNumber, slot)) continue;
        if (keepInstalled && mParts[slot].IsPresent() && !(slot == kCarSlotExhaust && kitType == 1)) continue;
        SetPart(slot, &part, true);
    }
    mKitType = kitType;
    mKitIndex = kitIndex;
    return true;
}

void RideInfo::SetPart(int slot, const CarPart* part, bool refresh) {
    if (slot < 0 || slot >= kNumCarSlots) return;
    // The wide-body damage slots follow their parent parts only.
    if (slot >= 43 && slot <= 48) return;
    if (part != nullptr) {
        mParts[slot] = *part;
        mParts[slot].mPresent = 1;
    } else {
        mParts[slot].mPresent = 0;
    }
    if (refresh) RefreshSlotFlags();
    mChanged = 1;
}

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

void RideInfo::Copy(const RideInfo& other) {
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
    std::memcpy(static_cast<void*>(mPaints), other.mPaints, sizeof(mPaints));
    std::memcpy(mPaintInUse, other.mPaintInUse, sizeof(mPaintInUse));
    std::memcpy(static_cast<void*>(mPaintMaterials), other.mPaintMaterials, sizeof(mPaintMaterials));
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
}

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

void RideInfo::SetWheelMarkers(int n) {
    char name[64];
    std::snprintf(name, sizeof(name), "DUMMY_WHEEL_FRONT%d", n);
    mFrontWheelSkin = StringHash(name);
    std::snprintf(name, sizeof(name), "DUMMY_WHEEL_REAR%d", n);
    mRearWheelSkin = StringHash(name);
}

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

bool RideInfo::InsertVinylLayer(int list, int position) {
    if (list != 0 && list != 1) return false;
    const uint16_t before = list == 0 ? mLayerCount : mSecondLayerCount;
    if (list == 0)
        InsertVinylLayer(position);
    else
        InsertSecondaryVinylLayer(position);
    return (list == 0 ? mLayerCount : mSecondLayerCount) != before;
}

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

const CarPart* RideInfo::GetVinylLayerPart(int list, int layer) const {
    if (layer < 0 || layer >= kMaxLayers) return nullptr;
    const CarPart* p = list == 0   ? &mVinylLayers[layer].mVinyl
                       : list == 1 ? &mSecondLayers[layer].mVinyl
                                   : nullptr;
    return p != nullptr && p->IsPresent() ? p : nullptr;
}
