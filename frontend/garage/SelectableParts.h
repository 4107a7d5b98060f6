#pragma once
// What a player can pick in the garage editors: a body kit, a part, a paint,
// a vinyl layer, a group of paints or a set of tuning positions. Each kind
// shows itself in a list (name, price, level, lock), puts itself into a car
// configuration for the preview car, writes itself into a blueprint of the
// car's saved customisation when bought, compares itself with another choice
// and previews itself through the customise session.
//
// The saved side: WriteToCarRecord is the only path by which a choice reaches
// the car's FECustomizationRecord (blueprint parts, body kit and its owned-kit
// bit, paint positions, morph values, vinyl layers) and its owned-part
// inventory in the live car database. Everything a list or the cart holds is
// plain heap data that is never saved itself.
#include "car/CarPart.h"
#include "car/CarSlotID.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RideInfo;
class FECustomizationRecord;
struct FEPlayerCarEntry;

namespace Garage {

// Tag word of every selectable part, copied by every copy.
inline constexpr uint32_t kSelectablePartTag = 0x881F8EFA;
// Name key used when a record names none (key 0 or -1).
inline constexpr uint32_t kNoNameKey = 0x6F1C7FA4;
// Info key every kind answers.
inline constexpr uint32_t kPartInfoKey = 0xCF2CF131;
// The key of a vinyl choice within a cart.
inline constexpr uint32_t kVinylKey = 108;
// "No slot".
inline constexpr int kNoSlot = 162;
// Morph zone index meaning "none" (the configuration has 41 zones).
inline constexpr int kNoMorphZone = 41;
inline constexpr int kMorphSliders = 11;
// Body kit types and their numbers are stored in 32-bit owned masks.
inline constexpr int kMaxOwnedKitNumber = 31;
// Flags word bits of a CarPart.
inline constexpr uint16_t kCarbonBit = 0x0001;
inline constexpr uint16_t kPaintFlagBit = 0x1000;
// The attribute holding one 56-byte front-end record per part number.
inline constexpr uint32_t kFrontEndRecordKey = 0x3EF64943;
// Group keys of the body paint group and the wheel-spoke paint group.
inline constexpr uint32_t kBodyPaintGroupKey = 0xB398F39A;
inline constexpr uint32_t kSpokePaintGroupKey = 0x52E2D6AE;

// The 56-byte front-end record of a part; missing records read as zeros.
struct FEPartRecord {
    uint32_t mNameKey;
    uint32_t mCarbonNameKey;
    uint32_t mPrice; // unsigned: prices above 2^31 - 1 are unaffordable, never refunds
    uint8_t mLevel;
    uint8_t mOption13;
    uint8_t mOption14;
    uint8_t mOption15;
    uint8_t mOption16;
    uint8_t mPad17[3];
    uint32_t mValueA;
    uint32_t mLogoTexture;
    uint8_t mSliderCounts[3];
    uint8_t mPad31;
    uint32_t mSliderLabels[3];
    uint32_t mValueB;
    uint32_t mValueC;
    uint32_t mReserved52;
};
static_assert(sizeof(FEPartRecord) == 56);
static_assert(offsetof(FEPartRecord, mPrice) == 8 && offsetof(FEPartRecord, mLevel) == 12);
static_assert(offsetof(FEPartRecord, mValueA) == 20 && offsetof(FEPartRecord, mLogoTexture) == 24);
static_assert(offsetof(FEPartRecord, mSliderCounts) == 28 && offsetof(FEPartRecord, mSliderLabels) == 32);
static_assert(offsetof(FEPartRecord, mValueB) == 44 && offsetof(FEPartRecord, mValueC) == 48);

// The record of a part: element "part number" of the front-end record list
// of the part's collection (for a body kit the kit type's collection). A
// short element, a missing list or element reads as zeros; false then.
bool ReadFrontEndRecord(const CarPart& part, FEPartRecord* out);
// Option byte 0-3 (bytes 15, 13, 14, 16); 0 outside.
uint8_t GetRecordOption(const FEPartRecord& record, int index);
// The record's name key, kNoNameKey for 0 or -1; the carbon name when asked.
uint32_t GetRecordNameKey(const FEPartRecord& record, bool carbon);

// ---- fixed tables
// Paint index of a swatch slot, -1 when the slot is no paint swatch.
int GetSwatchPaintIndex(int swatchSlot);
// Paint group key of a swatch slot, 0 when it belongs to none.
uint32_t GetSwatchPaintGroup(int swatchSlot);
// Morph zone of a slot, kNoMorphZone for none.
int GetSlotMorphZone(int slot);
// Position of a slot within its front/rear (or left/right) pair: 0, 1 or 2.
int GetSlotPairPosition(int slot);
// The zones a Morphsmith part of a slot edits: count, then per index the zone
// and the slot whose part drives it. kitType matters for BODY only.
struct MorphZoneSet {
    int mCount;
    int mZones[3];
    int mSlots[3];
};
MorphZoneSet GetPartMorphZones(int slot, int kitType);
// The 19 slots whose flags words survive a body kit change, in order.
inline constexpr int kNumKitDependentSlots = 19;
extern const int kKitDependentSlots[kNumKitDependentSlots];

// ---- colour steps
// Two paint factors of saturation step s (0-13) and brightness step b (0-8).
void PaintFactorsFromSteps(int s, int b, float* saturation, float* brightness);
// The stored colour bytes of a layer colour: NOT int(s/13 x 255) and
// NOT int(b x 0.125 x 255), 8-bit.
void ColourBytesFromSteps(int s, int b, uint8_t* saturationByte, uint8_t* brightnessByte);
// The inverse: s = 13 - int(byte/255 x 13), b = 8 - int(byte/255 x 8).
void StepsFromColourBytes(uint8_t saturationByte, uint8_t brightnessByte, int* s, int* b);

// A paint as an editor reads it back.
struct PaintRecord {
    uint8_t mSaturation = 0;
    uint8_t mBrightness = 0;
    CarPart mSwatch{};
    CarPart mPaint{};
};

// ---- the family (the tuning kind lives with the tuning screen)
class ISelectablePart {
public:
    ISelectablePart();
    ISelectablePart(const ISelectablePart& other);
    ISelectablePart& operator=(const ISelectablePart&) = delete;

    virtual ~ISelectablePart();
    virtual uint32_t GetKey() const = 0;
    // A new heap copy of the same kind; null when the copy cannot be made.
    virtual ISelectablePart* Clone() const = 0;
    virtual bool ApplyToRideInfo(RideInfo* ride) const = 0;
    virtual bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const = 0;
    // Pushes a copy on preview stack 0 and asks for a rebuild (at once when
    // deferred is false).
    virtual void Preview(bool deferred) const = 0;
    virtual float GetMorphValue(int /*slider*/, int /*zone*/) const { return -1.0f; }
    virtual uint32_t GetNameKey() const { return 0; }
    virtual uint32_t GetInfoKey() const { return kPartInfoKey; }
    virtual uint32_t GetCartDescriptionKey() const { return 0; }
    virtual uint32_t GetPrice() const { return 0; }
    virtual int GetLevel() const { return 0; }
    virtual uint32_t GetRecordValueA() const { return 0; }
    virtual uint32_t GetLogoTexture() const { return 0; }
    virtual bool IsUnlocked() const { return true; }
    virtual uint8_t GetOptionFlag(int) const { return 0; }
    virtual bool IsStockLevel() const { return true; }
    virtual bool IsOwnedByCarRecord(const FECustomizationRecord*) const { return true; }
    virtual bool IsInBlueprint(const FECustomizationRecord*, int) const { return true; }
    virtual const CarPart* GetCarPart() const { return nullptr; }
    virtual int GetSlot() const { return kNoSlot; }
    virtual bool IsSame(const ISelectablePart* other) const;
    virtual uint32_t GetIdentityKey() const { return GetKey(); }
    virtual bool IsCarbon() const { return false; }
    virtual bool IsMorphsmith() const { return false; }
    virtual bool GetPaintRecord(PaintRecord*) const { return false; }
    virtual bool ResetMorph() { return false; }
    virtual uint32_t GetRecordValueB() const { return 0; }
    virtual uint32_t GetRecordValueC() const { return 0; }
    virtual bool CanMorph() const { return false; }
    virtual void Unused0() const {}
    virtual bool Unused1() const { return false; }
    virtual bool Unused2() const { return false; }

    uint32_t GetTag() const { return mTag; }
    // Intrusive list links: lists of choices chain the parts themselves.
    ISelectablePart* mNext = nullptr;
    ISelectablePart* mPrev = nullptr;

private:
    uint32_t mTag;
};

// A list of choices chained through the parts' own links; owns them.
class SelectablePartList {
public:
    SelectablePartList() = default;
    SelectablePartList(const SelectablePartList&) = delete;
    SelectablePartList& operator=(const SelectablePartList&) = delete;
    ~SelectablePartList() { Clear(); }
    void Append(ISelectablePart* part);
    void Clear();
    ISelectablePart* First() const { return mHead; }
    int Count() const;
    ISelectablePart* At(int index) const;

private:
    ISelectablePart* mHead = nullptr;
    ISelectablePart* mTail = nullptr;
};

class StandardSelectablePart : public ISelectablePart {
public:
    // A copy of part is kept (a null part gives a kind without a part).
    StandardSelectablePart(int slot, const CarPart* part);
    StandardSelectablePart(const StandardSelectablePart& other);
    ~StandardSelectablePart() override;

    uint32_t GetKey() const override { return uint32_t(mSlot); }
    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;
    uint32_t GetNameKey() const override;
    uint32_t GetCartDescriptionKey() const override;
    uint32_t GetPrice() const override;
    int GetLevel() const override;
    uint32_t GetRecordValueA() const override;
    uint32_t GetLogoTexture() const override;
    bool IsUnlocked() const override;
    uint8_t GetOptionFlag(int index) const override;
    bool IsStockLevel() const override { return GetLevel() == 0; }
    bool IsOwnedByCarRecord(const FECustomizationRecord* record) const override;
    bool IsInBlueprint(const FECustomizationRecord* record, int blueprint) const override;
    const CarPart* GetCarPart() const override { return mPart; }
    int GetSlot() const override { return mSlot; }
    uint32_t GetIdentityKey() const override;
    bool IsCarbon() const override;
    uint32_t GetRecordValueB() const override;
    uint32_t GetRecordValueC() const override;
    virtual bool SetCarbon(bool on);
    // The record as read now; null without a part.
    virtual const FEPartRecord* GetFrontEndRecord() const;

    // The paired slot's part (rear wheel of a front wheel and the reverse).
    void SetSecondary(int slot, const CarPart* part);
    int GetSecondarySlot() const { return mSecondarySlot; }
    const CarPart* GetSecondaryPart() const { return mSecondaryPresent ? &mSecondary : nullptr; }
    // For wheel parts, the same-named part of the paired slot of the car being
    // edited becomes the secondary; false otherwise.
    bool PairWheel(int pairedSlot);

protected:
    // The standard steps of ApplyToRideInfo.
    bool ApplyStandard(RideInfo* ride) const;
    bool WriteStandard(FECustomizationRecord* record, int blueprint) const;
    void PushCopy(ISelectablePart* copy, bool deferred) const;

    CarPart* mPart = nullptr;
    int mSlot = kNoSlot;
    int mSecondarySlot = kNoSlot;
    CarPart mSecondary{};
    bool mSecondaryPresent = false;
    mutable FEPartRecord mRecord{};
};

class MorphsmithSelectablePart : public StandardSelectablePart {
public:
    MorphsmithSelectablePart(int slot, const CarPart* part);
    MorphsmithSelectablePart(const MorphsmithSelectablePart& other);

    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;
    float GetMorphValue(int slider, int zone) const override;
    bool IsMorphsmith() const override { return true; }
    bool ResetMorph() override;
    bool CanMorph() const override;

    // Zones 0-2 only; other writes are ignored.
    void SetMorphValue(int slider, float value, int zone);
    MorphZoneSet GetZones() const;
    // The body-shaping screen's questions of a zone row (0-2): its sliders
    // on the preview car (0 above 2), whether its driving part carries
    // morph data, and a slider's label key from the front-end record (0 at
    // or past the record's count).
    int GetSliderCount(int zoneIndex) const;
    void MakeZoneCurrent(int slider, int zoneIndex) const;
    bool HasMorphTargets(int zoneIndex) const;
    uint32_t GetSliderLabelKey(int zoneIndex, int slider) const;
    // Bytes 0-2: zone 0-2 took its values from the car.
    uint8_t mFromCar[4] = {};
    int mMorphZone = kNoMorphZone;
    float mValues[3][kMorphSliders] = {};
};

class PaintSelectablePart : public StandardSelectablePart {
public:
    // swatch goes into swatchSlot, paint into paintSlot; steps s 0-13, b 0-8.
    PaintSelectablePart(int swatchSlot, const CarPart* swatch, int paintSlot, const CarPart* paint, uint8_t s,
                        uint8_t b);
    PaintSelectablePart(const PaintSelectablePart& other);

    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;
    uint32_t GetCartDescriptionKey() const override { return GetNameKey(); }
    uint32_t GetPrice() const override { return 0; }
    uint32_t GetIdentityKey() const override;
    bool GetPaintRecord(PaintRecord* out) const override;
    const FEPartRecord* GetSwatchFrontEndRecord() const;

    // The twin slots (the rear spoke of a front spoke): both parts found with
    // FindEquivalentPart at apply and write time.
    void SetSecondaryPaint(int swatchSlot, int paintSlot);
    // A new paint part for the twin slots, keeping the steps; null when the
    // equivalents are not found.
    PaintSelectablePart* MakeSecondaryPaint(int swatchSlot, int paintSlot) const;

    uint8_t mSaturation;
    uint8_t mBrightness;
    CarPart mPaint{};
    bool mPaintPresent = false;
    int mPaintSlot = kNoSlot;
    int mSecondarySwatchSlot = kNoSlot;
    int mSecondaryPaintSlot = kNoSlot;
};

struct VinylColourEntry {
    uint8_t mSaturation = 0;
    uint8_t mBrightness = 0;
    CarPart mSwatch{};
    CarPart mSecond{};
};

class VinylSelectablePart : public ISelectablePart {
public:
    // listKind 0: the four-colour layer list; 1: the one-paint (decal) list.
    VinylSelectablePart(int layer, const CarPart* vinyl, int listKind);
    VinylSelectablePart(const VinylSelectablePart& other);
    // The layer the placement editor moves ends its move when it goes.
    ~VinylSelectablePart() override;

    uint32_t GetKey() const override { return kVinylKey; }
    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;
    uint32_t GetNameKey() const override;
    uint32_t GetCartDescriptionKey() const override { return GetNameKey(); }
    bool IsUnlocked() const override { return false; }
    bool IsStockLevel() const override { return false; }
    bool IsOwnedByCarRecord(const FECustomizationRecord*) const override { return false; }
    bool IsInBlueprint(const FECustomizationRecord* record, int blueprint) const override;
    int GetSlot() const override { return kCarSlotVectorVinyl; }
    uint32_t GetIdentityKey() const override;

    int mLayer;
    CarPart mVinyl{};
    bool mVinylPresent = false;
    uint8_t mPlacement[8] = {0, 0, 0, 0, 0, 255, 255, 0};
    VinylColourEntry mColours[4];
    uint8_t mMirror = 0;
    uint8_t mSpare[2] = {};
    uint8_t mListKind;
};

class GroupSelectablePart : public ISelectablePart {
public:
    explicit GroupSelectablePart(uint32_t groupKey) : mGroupKey(groupKey) {}
    GroupSelectablePart(const GroupSelectablePart& other);
    ~GroupSelectablePart() override;

    uint32_t GetKey() const override { return mGroupKey; }
    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;

    // Deletes the member of the same key, appends a clone; whether one was
    // replaced.
    bool AddOrReplace(const ISelectablePart* part);
    // Deletes the last member; false when there is none.
    bool RemoveLastMember();
    ISelectablePart* FindMember(int slot) const;
    const std::vector<ISelectablePart*>& Members() const { return mMembers; }

private:
    std::vector<ISelectablePart*> mMembers;
    uint32_t mGroupKey;
};

// The body kit of a kit type (1-3) and number as a part: its collection the
// kit type's record collection, its flags word the kit type.
CarPart MakeBodyKitPart(int kitType, int kitNumber);

// ---- list building
// One Morphsmith part per offered part of a slot; BODY goes to
// BuildBodyKitList. carTypeName null: the car being edited.
void BuildPartList(SelectablePartList* list, int slot, bool withCarbon, int pairedSlot,
                   const char* carTypeName);
void BuildBodyKitList(SelectablePartList* list, const char* carTypeName);
// A slot's parts for an upgrade package, without carbon variants
// (carTypeName null: the car being edited). A slot drawn on the car offers what BuildPartList offers; a
// slot with no geometry (engine, turbo, suspension, tyres) has no model to
// load, so its parts above stock are offered before any streaming pack of
// the car is open.
void BuildUpgradePartList(SelectablePartList* list, int slot, int pairedSlot, const char* carTypeName);
// The part of the edited car's list for slot whose collection name equals
// part's; false when none.
bool FindEquivalentPart(int slot, const CarPart* part, CarPart* out);
// A new list part's current values: the cart's same choice, else the
// blueprint's (wheels: the preview configuration's).
void LoadCurrentMorphValues(MorphsmithSelectablePart* part, const RideInfo* preview);

} // namespace Garage
