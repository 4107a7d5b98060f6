#pragma once
// The configuration of one car: its car type, the part in each of its 162
// slots, its paints, vinyl layers, body-morph values, level-of-detail limits
// and tuning values. Vehicles, drawable cars and the front end all build
// theirs through Init and the part operations here.
#include "car/CarPart.h"
#include "car/CarSlotID.h"

#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// One paint area: its light material, group and swatch parts and amounts.
struct CarPaint {
    const void* mMaterial;
    CarPart mGroup;
    CarPart mSwatch;
    float mBase;
    float mFinish;
    uint8_t mValid;
};
static_assert(sizeof(CarPaint) == 48);

struct RideLayerColour {
    CarPart mSwatch;
    uint8_t mFirst;
    uint8_t mSecond;
};
static_assert(sizeof(RideLayerColour) == 20);

struct RideVinylLayer {
    CarPart mVinyl;
    RideLayerColour mColours[4];
    uint32_t mPlacement[2];
};
static_assert(sizeof(RideVinylLayer) == 104);

struct RideSecondLayer {
    CarPart mVinyl;
    uint32_t mPlacement[2];
    CarPart mSwatch;
    uint8_t mFirst;
    uint8_t mSecond;
};
static_assert(sizeof(RideSecondLayer) == 44);

struct MorphZone {
    float mValues[11];
    uint8_t mChanged;
};
static_assert(sizeof(MorphZone) == 48);

struct RideTuning {
    uint32_t mWords[2];
    float mValue;
};
static_assert(sizeof(RideTuning) == 12);

class RideInfo {
public:
    static constexpr int kNumPaints = 12;
    static constexpr int kMaxLayers = 20;
    static constexpr int kNumLodLimits = 17;
    static constexpr int kNumMorphZones = 41;
    static constexpr int kNumTuning = 32;
    static constexpr int kLiveTableSize = 64;

    RideInfo();
    RideInfo(const RideInfo& other);
    RideInfo& operator=(const RideInfo& other);
    ~RideInfo();

    // (Re)initialises for a car type: every slot empty, default LOD limits,
    // effect scale 0.5, no vinyls, tuning cleared.
    void Init(uint32_t carType, uint32_t driverClass, bool reducedLod, void* attachmentSystem);
    // Installs the car type's stock kit and body kit.
    void SetStockParts();
    // Installs one kit's parts; true when the kit was found.
    bool InstallKit(int kitType, int kitIndex, bool keepInstalled);
    // Installs (part non-null) or empties one slot. Slots 43-48 never change.
    void SetPart(int slot, const CarPart* part, bool refresh);
    const CarPart* GetPart(int slot) const;
    void RefreshSlotFlags();
    // Recomputes what follows from the parts: draw flags and the changed mark.
    void UpdateDerived();
    // Copies every field but the changed mark; registers this record.
    void Copy(const RideInfo& other);
    // Kit number listed for a kit type and index: 255 past the list, -1 with
    // no car type, 0 when the car type is unknown or the type lists none.
    int GetKitNumber(int kitType, int index) const;

    // First vinyl list (list 0) or second list (list 1): inserts an empty
    // layer at position (limited to the count), shifting later layers and
    // mask bits; false when the position is past the last layer place or the
    // list is full.
    bool InsertVinylLayer(int list, int position);
    bool SetVinylLayerPart(int list, int layer, const CarPart* part);
    bool ClearVinylLayer(int list, int layer);
    const CarPart* GetVinylLayerPart(int list, int layer) const;

    // The wheel skins: StringHash of "DUMMY_WHEEL_FRONT%d" and
    // "DUMMY_WHEEL_REAR%d" of n.
    void SetWheelMarkers(int n);
    // StringHash of "<car type base name>_<body part name>"; 0 when the body
    // slot is empty or either name is missing.
    uint32_t GetBodyModelNameHash() const;

    // The level-of-detail option the LOD limits start from (render option 5).
    static void SetLodOption(int lod);
    static int GetLiveCount();

    uint32_t mCarType;
    uint8_t mRegistered;
    uint8_t mReducedLod;
    int32_t mLodLimits[kNumLodLimits];
    uint32_t mCompositeSkin;
    uint32_t mFrontWheelSkin;
    uint32_t mRearWheelSkin;
    CarPart mParts[kNumCarSlots];
    uint8_t mDrawFlags[kNumCarSlots];
    uint8_t mKeepMorph;
    CarPaint mPaints[kNumPaints];
    uint8_t mPaintInUse[kNumPaints];
    const void* mPaintMaterials[kNumPaints];
    uint32_t mLoaderHandle;
    uint32_t mDriverClass;
    float mEffectScale;
    RideVinylLayer mVinylLayers[kMaxLayers];
    RideSecondLayer mSecondLayers[kMaxLayers];
    uint32_t mLayerMask;
    uint32_t mSecondLayerMask[2];
    uint16_t mLayerCount;
    uint16_t mSecondLayerCount;
    uint16_t mSelectedLayer;
    uint16_t mSelectedSecondLayer;
    uint8_t mLayerSelected;
    uint8_t mSecondLayerSelected;
    uint16_t mVinylEdit;
    uint8_t mMorphChanged;
    MorphZone mMorphZones[kNumMorphZones];
    void* mAttachmentSystem;
    uint8_t mChanged;
    int32_t mKitType;
    int32_t mKitIndex;
    int32_t mVariantIndex;
    RideTuning mTuning[kNumTuning];

private:
    void Register();
    bool CarTypeKnown() const;
};

static_assert(offsetof(RideInfo, mLodLimits) == 8 && offsetof(RideInfo, mParts) == 88);
static_assert(offsetof(RideInfo, mDrawFlags) == 88 + 162 * 16);
static_assert(offsetof(RideInfo, mPaints) == 88 + 162 * 16 + 162 + 1 + 1);
static_assert(sizeof(RideInfo) == 8852);

// Fills ride from a preset-ride collection: Init for the preset's car type,
// then the preset's blueprint is written into it. False without a preset.
bool SetRideFromPresetRide(RideInfo* ride, const Attrib::Collection* preset, uint32_t driverClass);
