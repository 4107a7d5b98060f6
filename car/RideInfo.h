#pragma once
// The configuration of one car: its car type, the part in each of its 162
// slots, its paints, vinyl layers, body-morph values, level-of-detail limits
// and tuning values. Vehicles, drawable cars and the front end all build
// theirs through Init and the part operations here.
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/vinyl/VinylShapeData.h"
#include "core/Service.h"

#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// One paint area: its blended light material (owned while valid, from the
// paint-material slot pool), group and swatch parts and amounts.
struct CarPaint {
    const void* mMaterial;
    CarPart mGroup;
    CarPart mSwatch;
    float mBase;
    float mFinish;
    uint8_t mValid;

    // Clears valid; false when a part is missing; else builds the material,
    // stores both parts and amounts and keeps the result in valid.
    bool Build(const CarPart* group, const CarPart* swatch, float baseAmount, float finishAmount);
    // The blend: the swatch's "MATNAMEA" and "MATNAMEB" name two light
    // materials of the group, blended by the swatch's "BLEND"; the result is
    // blended from the group's "MAT0" by the base amount and then from its
    // "MAT1" by the finish amount (amounts clamped to 0..1). False, with no
    // material kept, when any of the four materials is missing.
    bool BuildMaterial(const CarPart& group, const CarPart& swatch, float baseAmount, float finishAmount);
    // Returns the material to its pool.
    void Release();
};
static_assert(sizeof(CarPaint) == 48);
// Blended paint materials taken from the pool and not yet returned.
int GetPaintMaterialsInUse();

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

// One entry of a ride's combined vinyl list as the compositor draws it.
struct VinylLayerDescription {
    struct Colour {
        uint32_t mValue; // the colour the vinyl's shapes carry
        uint32_t mWord;  // the swatch's colour drawn in its place
        uint8_t mFirst;
        uint8_t mSecond;
    };
    uint32_t mNameHash = 0; // the vinyl id
    const char* mName = nullptr;
    bool mExtraCopy = false; // drawn a second time, mirrored
    VinylPlacement mTransform{1, 0, 0, 1, 0, 0};
    Colour mColours[4] = {};
    int mColourCount = 0;
    uint8_t mBodyColour[4] = {}; // blue, green, red, alpha
};

class RideInfo {
public:
    static constexpr int kNumPaints = 12;
    static constexpr int kMaxLayers = 20;
    static constexpr int kNumLodLimits = 17;
    static constexpr int kNumMorphZones = 41;
    static constexpr int kNumTuning = 32;
    static constexpr int kLiveTableSize = 64;

    RideInfo();
    // Constructed, then initialised for the car type.
    explicit RideInfo(uint32_t carType, void* attachmentSystem = nullptr);
    RideInfo(const RideInfo& other);
    RideInfo& operator=(const RideInfo& other);
    ~RideInfo();

    // (Re)initialises for a car type: tuning cleared, registered in the live
    // table on first use, the LOD limits from the car detail option, every
    // slot empty, effect scale 0.5, the car type's preset paint, no vinyls,
    // and the "GLOSS_L1_COLOR01" body paint part.
    void Init(uint32_t carType, uint32_t driverClass, bool reducedLod, void* attachmentSystem);
    // Installs the car type's stock kit and body kit, its stock body paint,
    // its custom paints and its "ST_<name>" stock vinyl.
    void SetStockParts();
    // Installs one kit's parts; true when the kit was found. With
    // keepInstalled a filled slot keeps its part unless that part is not
    // named after its base model, or the slot is EXHAUST in a body kit.
    bool InstallKit(int kitType, int kitIndex, bool keepInstalled);
    // Installs (part non-null) or empties one slot, after the car-type
    // check. A body installs or empties the damage parts of bumpers and
    // skirts that are missing or not morphable ("_KIT%02d_", "_KITW%02d_"
    // for a wide body); a morphable bumper or skirt installs its own. Slots
    // 43-48 never change.
    void SetPart(int slot, const CarPart* part, bool refresh);
    const CarPart* GetPart(int slot) const;
    void RefreshSlotFlags();
    // Recomputes what follows from the parts: draw flags and the changed mark.
    void UpdateDerived();
    // Copies every field but the changed mark and the paints; registers this
    // record. With applyPaints each paint is then set from the other's, or
    // cleared where the other's is not in use.
    void Copy(const RideInfo& other, bool applyPaints = true);
    // Kit number listed for a kit type and index: 255 past the list, -1 with
    // no car type, 0 when the car type is unknown or the type lists none.
    int GetKitNumber(int kitType, int index) const;
    // The car type's default paint and vinyl from its car-type preset.
    void FillWithPreset(const CarTypeDatabase::PresetRide& preset);
    // Outside the race, the wind-tunnel parts of the part in the selected
    // body region's slot.
    void InstallWindTunnelParts();
    // Whether a damage part (slots 54-59) still matches the bumper or body it
    // was made for: same KITNUMBER, same morphability.
    bool IsDamagePartCurrent(int slot, const CarPart* part) const;
    // A part passes when it was made for this car type, names its base
    // model, or either car type is unknown; a failure is counted.
    bool PassesCarTypeCheck(const CarPart& part) const;
    static int GetCarTypeMismatchCount();
    // The body region (0-15) whose slot the wind-tunnel parts follow; the
    // garage sets it (12 at start).
    static void SetSelectedBodyRegion(int region);
    static int GetSelectedBodyRegion();
    // Builds the record from a preset-ride collection or the preset named so.
    bool SetFromPresetRide(const Attrib::Collection* preset, uint32_t driverClass, bool reducedLod,
                           void* attachmentSystem);
    bool SetFromPresetRideName(const char* name);

    // ---- paints
    // Paint 0-11: a valid record is copied in, its parts installed in the
    // paint's group and swatch slots and its material rebuilt; null or an
    // invalid record clears the paint and empties both slots. Paint 11 has
    // no slots of its own: nothing is installed for it.
    void SetPaint(int paint, const CarPaint* record);
    // Builds paint 0-11 from the parts in its slots; on success sets it and
    // marks the parts it covers painted; with a slot empty the parts it
    // covers lose their painted bit.
    void ApplyPaintFromSlots(int paint, float baseAmount, float finishAmount);
    // The car type's custom paints, in order, until one fails.
    void ApplyCustomPaints();
    // The material a slot's part is drawn with in one paint channel, kept as
    // that paint's material; false when none was found.
    bool ResolvePartMaterial(int slot, int channel);

    // First vinyl list (list 0) or second list (list 1): inserts an empty
    // layer at position (limited to the count), shifting later layers and
    // mask bits; false when the position is past the last layer place or the
    // list is full.
    bool InsertVinylLayer(int list, int position);
    bool SetVinylLayerPart(int list, int layer, const CarPart* part);
    bool ClearVinylLayer(int list, int layer);
    const CarPart* GetVinylLayerPart(int list, int layer) const;

    // ---- main vinyl layers (at most 20). Index checks are against the
    // count: out-of-range calls do nothing and getters answer null, 0 or the
    // default transform.
    int GetVinylLayerCount() const { return mLayerCount; }
    // The layer when its vinyl part is present.
    RideVinylLayer* GetVinylLayer(int n);
    const RideVinylLayer* GetVinylLayer(int n) const;
    // Copies the part; the mirror bit follows the part's "MIRROR" attribute;
    // an absent part clears the layer's present flag.
    void SetVinylLayerPart(int n, const CarPart* part);
    void SetVinylLayerColour(int n, int entry, const CarPart* part);
    const CarPart* GetVinylLayerColour(int n, int entry) const;
    void SetVinylLayerColourByteA(int n, int entry, uint8_t value);
    void SetVinylLayerColourByteB(int n, int entry, uint8_t value);
    uint8_t GetVinylLayerColourByteA(int n, int entry) const;
    uint8_t GetVinylLayerColourByteB(int n, int entry) const;
    void SetVinylLayerTransform(int n, const VinylTransform& transform);
    VinylTransform GetVinylLayerTransform(int n) const;
    // Bit n (modulo 32) of the mirror mask.
    void SetVinylLayerMirrored(int n, bool mirrored);
    bool IsVinylLayerMirrored(int n) const;
    // Nothing when n > 19 or the list is full; n is limited to the count;
    // later layers move up with their mirror bits; layer n zero-filled.
    void InsertVinylLayer(int n);
    // Nothing for n >= count; later layers move down with their mirror bits.
    void DeleteVinylLayer(int n);
    // Swaps layer n with n + 1 (up) or n - 1 with their mirror bits; false
    // when that neighbour does not exist.
    bool MoveVinylLayer(bool up, int n);

    // ---- secondary vinyl layers (at most 20), each one position in the
    // combined list, or two when doubled (64-bit mask).
    int GetSecondaryVinylLayerCount() const { return mSecondLayerCount; }
    RideSecondLayer* GetSecondaryVinylLayer(int n);
    const RideSecondLayer* GetSecondaryVinylLayer(int n) const;
    void SetSecondaryVinylLayerPart(int n, const CarPart* part);
    void SetSecondaryVinylLayerColour(int n, const CarPart* part);
    const CarPart* GetSecondaryVinylLayerColour(int n) const;
    void SetSecondaryVinylLayerByteA(int n, uint8_t value);
    void SetSecondaryVinylLayerByteB(int n, uint8_t value);
    uint8_t GetSecondaryVinylLayerByteA(int n) const;
    uint8_t GetSecondaryVinylLayerByteB(int n) const;
    void SetSecondaryVinylLayerTransform(int n, const VinylTransform& transform);
    VinylTransform GetSecondaryVinylLayerTransform(int n) const;
    void SetSecondaryVinylLayerDoubled(int n, bool doubled);
    bool IsSecondaryVinylLayerDoubled(int n) const;
    void InsertSecondaryVinylLayer(int n);
    void DeleteSecondaryVinylLayer(int n);
    bool MoveSecondaryVinylLayer(bool up, int n);
    // The secondary layer at a combined-list position and whether the
    // position is its second half; null past the end.
    const RideSecondLayer* FindCombinedLayer(int position, bool* secondHalf) const;

    // ---- selection: a main layer or a secondary layer, never both.
    void SelectVinylLayer(int n);
    void SelectSecondaryVinylLayer(int n);
    bool HasVinylSelection() const { return mLayerSelected != 0 || mSecondLayerSelected != 0; }
    // 2: a main layer or a doubled secondary layer; 1: a single secondary
    // layer; 0: none.
    int GetSelectionKind() const;
    bool IsMainLayerSelected() const { return mLayerSelected != 0; }

    // A livery, a vector vinyl or any vinyl layer.
    bool HasCustomisation() const;

    // ---- the combined vinyl list: the first-list (decal) layers, the window
    // vinyl while the first list is not empty, then the second-list layers. A
    // filled VECTORVINYL slot stands for all of it; a filled LIVERY hides it.
    int GetDecalLayerCount() const;
    // With extras, a second-list layer whose mask bit is set counts twice.
    int GetSecondListLayerCount(bool withExtras) const;
    int GetTotalVinylLayerCount(bool withExtras) const;
    // The VECTORVINYL part named "<car type name>_WINDOW"; null when none.
    const CarPart* GetWindowVinylPart() const;
    const CarPart* GetVinylPart(int index) const;
    // The selected layer's position in the combined list; -1 without one.
    int GetSelectedVinylLayer() const;
    // Blue, green, red and 255 of the body colour (zeros where nothing gives
    // one).
    void GetBodyColour(uint8_t out[4]) const;
    // Cache keys of the composited vinyls: checksums of the stored layers.
    uint32_t GetLayerSignature(int n) const;
    uint32_t GetSecondListSignature(int n) const;
    uint32_t GetVinylSignature() const;
    uint32_t GetSelectionSignature() const;
    // The description of entry n of the combined list; false when the entry
    // has no vinyl to draw (or the ride shows a livery).
    bool DescribeVinylLayer(int entry, VinylLayerDescription* out) const;

    // ---- paints (paint index 0-11)
    bool IsPaintPresent(int paint) const;
    // The record when the paint is present, else null.
    const CarPaint* GetPaintRecord(int paint) const;
    // The record's light material; for the window tint without one, the
    // tint's default light material; else null.
    const void* GetPaintLightMaterial(int paint) const;
    // The paint's two values when it is present and the ride has a part in
    // the paint's first slot.
    bool GetPaintValues(int paint, float* first, float* second) const;
    // The light material and keys a slot's part is drawn with: the body
    // paint's unless the part's paint mode selects the slot's own paint
    // (mode 1 also sets flag 0x4000000). False for an empty slot.
    bool GetSlotPaint(int slot, const void** material, uint32_t* keys, int* keyCount, uint32_t* flags,
                      int n) const;

    // ---- wheels and detail
    // Keeps n when the car type allows wheel variants, else 0.
    void SetWheelVariant(int n);
    int GetWheelVariant() const { return mWheelVariant; }
    // The LOD range a slot is drawn over: (0, 0) for the DAMAGE0 slots and
    // the spoiler; the driver's by the car detail option, the driver-detail
    // byte and the second LOD limit. 1 for these slots, 0 (outputs left)
    // for others.
    int GetSlotLodRange(int slot, int* first, int* second, bool flag) const;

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
    int32_t mWheelVariant;
    uint8_t mDriverDetail; // 2: no driver; 1: driver at the low LODs only

private:
    void Register();
    bool CarTypeKnown() const;
    // The part (after the car-type check) in BODY_PAINT, or the slot emptied.
    void InstallBodyPaint(const CarPart* paint);
    // The part named prefix + name in a damage slot, or the slot emptied.
    void InstallDamagePart(int slot, const char* prefix, const char* name);
    void ApplyDamageSlotRules(int slot, const CarPart* part);
};

static_assert(offsetof(RideInfo, mLodLimits) == 8 && offsetof(RideInfo, mParts) == 88);
static_assert(offsetof(RideInfo, mDrawFlags) == 88 + 162 * 16);
static_assert(offsetof(RideInfo, mPaints) == 88 + 162 * 16 + 162 + 1 + 1);
static_assert(sizeof(RideInfo) == 8860);

// Fills ride from a preset-ride collection: Init for the preset's car type,
// then the preset's blueprint is written into it. False without a preset.
bool SetRideFromPresetRide(RideInfo* ride, const Attrib::Collection* preset, uint32_t driverClass);

// The colour a vinyl layer stores for one of its shapes' colour ids, and the
// colour word a colour swatch part draws in its place (0xFFRRGGBB of its
// RED, GREEN and BLUE).
uint32_t GetVinylColourValue(uint32_t colourId);
uint32_t GetSwatchSecondColour(const CarPart& swatch);

// The body-morph record the garage's sliders feed, and the sliders' state as
// the garage shows it. Until the garage installs its sliders there is no
// slider state and the record changes nothing.
class MorphsmithSliders {
public:
    virtual ~MorphsmithSliders() = default;
    // The slider value of zone z, value i; false when there is none.
    virtual bool GetSliderValue(int zone, int value, float* out) = 0;
};
class NullMorphsmithSliders final : public MorphsmithSliders {
public:
    bool GetSliderValue(int, int, float*) override { return false; }
};
using MorphsmithSlidersService = Service<MorphsmithSliders, NullMorphsmithSliders>;
struct MorphsmithRecord {
    uint8_t mChanged = 0;
    MorphZone mZones[RideInfo::kNumMorphZones] = {};
    // Each value takes the slider's where there is one; a different value
    // marks its zone changed.
    void TakeSliderState();
    // The changed zones' values go into the ride (its zones marked changed
    // where a value differs).
    void ApplyTo(RideInfo& ride) const;
};
MorphsmithRecord& TheMorphsmithRecord();
