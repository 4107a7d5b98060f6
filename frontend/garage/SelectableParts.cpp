#include "frontend/garage/SelectableParts.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"
#include "core/Hash.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/VinylScreens.h"
#include "render/resources/StreamingPacks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace Garage {

namespace {

// Element i of a collection's attribute, null when absent or shorter than T.
template <typename T> const T* Element(const Attrib::Collection* c, uint32_t key, uint32_t i) {
    if (c == nullptr) return nullptr;
    Attrib::Instance inst(c);
    Attrib::Attribute a = inst.Get(key);
    if (!a.IsValid() || a.GetLength() <= i || a.mNode->mDefinition->GetElementSize() < sizeof(T))
        return nullptr;
    return static_cast<const T*>(a.GetElementPointer(i));
}

uint32_t Length(const Attrib::Collection* c, uint32_t key) {
    if (c == nullptr) return 0;
    Attrib::Instance inst(c);
    return inst.Get(key).GetLength();
}

bool ValidBlueprint(int blueprint) {
    return blueprint >= 0 && blueprint <= 2;
}

// The blueprint's part in a slot, read through the record.
const CarPart* BlueprintPart(const FECustomizationRecord* record, int blueprint, int slot) {
    if (record == nullptr || !ValidBlueprint(blueprint)) return nullptr;
    return record->GetPartInSlot(blueprint, slot);
}

bool IsWheelSlot(int slot) {
    return slot == kCarSlotWheelFront || slot == kCarSlotWheelRear;
}

} // namespace

const int kKitDependentSlots[kNumKitDependentSlots] = {
    kCarSlotBody,           kCarSlotWheelFront,      kCarSlotWheelRear,        81 /* ROLL_CAGE */,
    kCarSlotBumperFront,    kCarSlotBumperRear,      kCarSlotSkirtLeft,        kCarSlotSkirtRight,
    kCarSlotHood,           kCarSlotSpoiler,         kCarSlotMirrorLeft,       kCarSlotMirrorRight,
    kCarSlotWindowFront,    kCarSlotWindowFrontLeft, kCarSlotWindowFrontRight, kCarSlotWindowRear,
    kCarSlotWindowRearLeft, kCarSlotWindowRearRight, kCarSlotRoofScoop,
};

bool ReadFrontEndRecord(const CarPart& part, FEPartRecord* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof(*out));
    if (part.mCollection == nullptr) return false;
    Attrib::Instance inst(part.mCollection);
    const Attrib::Attribute a = inst.Get(kFrontEndRecordKey);
    if (!a.IsValid() || part.mKitNumber >= a.GetLength()) return false;
    const uint32_t size = a.mNode->mDefinition->GetElementSize();
    const void* element = a.GetElementPointer(part.mKitNumber);
    if (element == nullptr) return false;
    // A short element gives its bytes and zeros beyond.
    std::memcpy(out, element, size < sizeof(*out) ? size : sizeof(*out));
    return true;
}

uint8_t GetRecordOption(const FEPartRecord& record, int index) {
    switch (index) {
    case 0:
        return record.mOption15;
    case 1:
        return record.mOption13;
    case 2:
        return record.mOption14;
    case 3:
        return record.mOption16;
    default:
        return 0;
    }
}

uint32_t GetRecordNameKey(const FEPartRecord& record, bool carbon) {
    const uint32_t key = carbon ? record.mCarbonNameKey : record.mNameKey;
    return key == 0 || key == 0xFFFFFFFFu ? kNoNameKey : key;
}

int GetSwatchPaintIndex(int swatchSlot) {
    switch (swatchSlot) {
    case 115:
        return 0;
    case 155:
        return 1;
    case 158:
        return 2;
    case 134:
        return 3;
    case 118:
        return 4;
    case 121:
        return 5;
    case 140:
        return 6;
    case 128:
        return 7;
    case 137:
        return 8;
    case 143:
        return 9;
    case 161:
        return 10;
    default:
        return -1;
    }
}

uint32_t GetSwatchPaintGroup(int swatchSlot) {
    switch (swatchSlot) {
    case 115:
    case 118:
    case 121:
    case 128:
    case 137:
    case 140:
    case 143:
        return kBodyPaintGroupKey;
    case 155:
    case 158:
        return kSpokePaintGroupKey;
    default:
        return 0;
    }
}

int GetSlotMorphZone(int slot) {
    switch (slot) {
    case kCarSlotBumperFront:
        return 0;
    case kCarSlotBumperRear:
        return 1;
    case kCarSlotSkirtLeft:
        return 2;
    case kCarSlotWheelFront:
        return 4;
    case kCarSlotWheelRear:
        return 5;
    case kCarSlotHood:
        return 12;
    case kCarSlotSpoiler:
        return 13;
    case kCarSlotRoofScoop:
        return 14;
    case kCarSlotRoof:
        return 15;
    case kCarSlotExhaust:
        return 16;
    default:
        return kNoMorphZone;
    }
}

int GetSlotPairPosition(int slot) {
    switch (slot) {
    case kCarSlotBumperRear:
    case kCarSlotWheelRear:
        return 1;
    case kCarSlotSkirtLeft:
    case kCarSlotSkirtRight:
        return 2;
    default:
        return 0;
    }
}

MorphZoneSet GetPartMorphZones(int slot, int kitType) {
    constexpr int kTireFront = 145, kTireRear = 147;
    if (slot == kCarSlotBody) {
        if (kitType == 3)
            return {1, {0, kNoMorphZone, kNoMorphZone}, {kCarSlotBumperFront, kNoSlot, kNoSlot}};
        return {3, {0, 1, 2}, {kCarSlotBumperFront, kCarSlotBumperRear, kCarSlotSkirtLeft}};
    }
    if (IsWheelSlot(slot)) return {2, {4, 5, kNoMorphZone}, {kCarSlotWheelFront, kCarSlotWheelRear, kNoSlot}};
    if (slot == kTireFront)
        return {2, {kNoMorphZone, kNoMorphZone, kNoMorphZone}, {kTireFront, kTireRear, kNoSlot}};
    return {1, {GetSlotMorphZone(slot), kNoMorphZone, kNoMorphZone}, {slot, kNoSlot, kNoSlot}};
}

void PaintFactorsFromSteps(int s, int b, float* saturation, float* brightness) {
    if (saturation) *saturation = 1.0f - float(s) / 13.0f;
    if (brightness) *brightness = 1.0f - float(b) * 0.125f;
}

void ColourBytesFromSteps(int s, int b, uint8_t* saturationByte, uint8_t* brightnessByte) {
    if (saturationByte) *saturationByte = uint8_t(~int(float(s) / 13.0f * 255.0f));
    if (brightnessByte) *brightnessByte = uint8_t(~int(float(b) * 0.125f * 255.0f));
}

void StepsFromColourBytes(uint8_t saturationByte, uint8_t brightnessByte, int* s, int* b) {
    if (s) *s = 13 - int(float(saturationByte) / 255.0f * 13.0f);
    if (b) *b = 8 - int(float(brightnessByte) / 255.0f * 8.0f);
}

// ---- ISelectablePart
ISelectablePart::ISelectablePart() : mTag(kSelectablePartTag) {}
ISelectablePart::ISelectablePart(const ISelectablePart& other) : mTag(other.mTag) {}
ISelectablePart::~ISelectablePart() = default;

bool ISelectablePart::IsSame(const ISelectablePart* other) const {
    if (other == nullptr) return false;
    const CarPart* a = GetCarPart();
    const CarPart* b = other->GetCarPart();
    if (a == nullptr || b == nullptr) return false;
    return GetSlot() == other->GetSlot() && GetNameKey() == other->GetNameKey() &&
           a->mKitNumber == b->mKitNumber && GetLevel() == other->GetLevel();
}

void SelectablePartList::Append(ISelectablePart* part) {
    if (part == nullptr) return;
    part->mNext = nullptr;
    part->mPrev = mTail;
    if (mTail != nullptr)
        mTail->mNext = part;
    else
        mHead = part;
    mTail = part;
}

void SelectablePartList::Clear() {
    while (mHead != nullptr) {
        ISelectablePart* next = mHead->mNext;
        delete mHead;
        mHead = next;
    }
    mTail = nullptr;
}

int SelectablePartList::Count() const {
    int n = 0;
    for (const ISelectablePart* p = mHead; p != nullptr; p = p->mNext)
        ++n;
    return n;
}

ISelectablePart* SelectablePartList::At(int index) const {
    ISelectablePart* p = mHead;
    while (p != nullptr && index-- > 0)
        p = p->mNext;
    return index < 0 ? p : nullptr;
}

// ---- StandardSelectablePart
StandardSelectablePart::StandardSelectablePart(int slot, const CarPart* part) : mSlot(slot) {
    if (part != nullptr) mPart = new (std::nothrow) CarPart(*part);
}

StandardSelectablePart::StandardSelectablePart(const StandardSelectablePart& other)
    : ISelectablePart(other), mSlot(other.mSlot), mSecondarySlot(other.mSecondarySlot),
      mSecondary(other.mSecondary), mSecondaryPresent(other.mSecondaryPresent) {
    if (other.mPart != nullptr) mPart = new (std::nothrow) CarPart(*other.mPart);
}

StandardSelectablePart::~StandardSelectablePart() {
    delete mPart;
}

ISelectablePart* StandardSelectablePart::Clone() const {
    return new (std::nothrow) StandardSelectablePart(*this);
}

const FEPartRecord* StandardSelectablePart::GetFrontEndRecord() const {
    if (mPart == nullptr) return nullptr;
    ReadFrontEndRecord(*mPart, &mRecord);
    return &mRecord;
}

uint32_t StandardSelectablePart::GetNameKey() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? GetRecordNameKey(*r, IsCarbon()) : 0;
}

uint32_t StandardSelectablePart::GetCartDescriptionKey() const {
    const char* name = GetCarSlotNameFromID(mSlot);
    if (name == nullptr) return 0;
    char text[96];
    std::snprintf(text, sizeof(text), "CART_ITEM_DESC_%s", name);
    return FEHashUpper(text);
}

uint32_t StandardSelectablePart::GetPrice() const {
    if (CustomizeSession::Get().IsOwned(this)) return 0;
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mPrice : 0;
}

int StandardSelectablePart::GetLevel() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mLevel : 0;
}

uint32_t StandardSelectablePart::GetRecordValueA() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mValueA : 0;
}
uint32_t StandardSelectablePart::GetRecordValueB() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mValueB : 0;
}
uint32_t StandardSelectablePart::GetRecordValueC() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mValueC : 0;
}
uint32_t StandardSelectablePart::GetLogoTexture() const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? r->mLogoTexture : 0;
}
uint8_t StandardSelectablePart::GetOptionFlag(int index) const {
    const FEPartRecord* r = GetFrontEndRecord();
    return r != nullptr ? GetRecordOption(*r, index) : 0;
}

bool StandardSelectablePart::IsUnlocked() const {
    return GarageServicesService::Get().UnlockAll() || GetLevel() < 4 ||
           CustomizeSession::Get().IsOwned(this);
}

bool StandardSelectablePart::IsOwnedByCarRecord(const FECustomizationRecord* record) const {
    if (record == nullptr || mPart == nullptr) return false;
    if (mSlot == kCarSlotBody) return record->IsBodyKitUnlocked(mPart->mPaintFlags, mPart->mKitNumber);
    const FEPlayerCarDB* db = GetPlayerCarDB();
    return db != nullptr && record->FindInventoryPart(*db, mPart, nullptr);
}

bool StandardSelectablePart::IsInBlueprint(const FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || mPart == nullptr || !ValidBlueprint(blueprint)) return false;
    if (mSlot == kCarSlotBody) return record->IsBodyKit(blueprint, mPart->mPaintFlags, mPart->mKitNumber);
    const CarPart* installed = BlueprintPart(record, blueprint, mSlot);
    return installed != nullptr && installed->IsPresent() && installed->IsSame(*mPart);
}

uint32_t StandardSelectablePart::GetIdentityKey() const {
    if (mPart == nullptr) return 0;
    return mPart->mCollection != nullptr
               ? mPart->mCollection->GetKey() ^ (uint32_t(mPart->mKitNumber) << 16) ^ mPart->mPaintFlags
               : 0;
}

bool StandardSelectablePart::IsCarbon() const {
    return mPart != nullptr && (mPart->mPaintFlags & kCarbonBit);
}

bool StandardSelectablePart::SetCarbon(bool on) {
    if (mPart == nullptr) return false;
    mPart->mPaintFlags = uint16_t(on ? mPart->mPaintFlags | kCarbonBit : mPart->mPaintFlags & ~kCarbonBit);
    return true;
}

void StandardSelectablePart::SetSecondary(int slot, const CarPart* part) {
    mSecondarySlot = slot;
    mSecondaryPresent = part != nullptr;
    if (part != nullptr)
        mSecondary = *part;
    else
        mSecondary.Clear();
}

bool StandardSelectablePart::PairWheel(int pairedSlot) {
    if (mPart == nullptr || !IsWheelSlot(mSlot) || !IsWheelSlot(pairedSlot)) return false;
    CarPart twin;
    if (!FindEquivalentPart(pairedSlot, mPart, &twin)) return false;
    twin.mPaintFlags = mPart->mPaintFlags;
    SetSecondary(pairedSlot, &twin);
    return true;
}

bool StandardSelectablePart::ApplyStandard(RideInfo* ride) const {
    if (ride == nullptr || mPart == nullptr) return false;
    if (mSlot == kCarSlotBody) {
        uint16_t kept[kNumKitDependentSlots];
        for (int i = 0; i < kNumKitDependentSlots; ++i) {
            const CarPart* p = ride->GetPart(kKitDependentSlots[i]);
            kept[i] = p != nullptr && p->IsPresent() ? p->mPaintFlags : 0;
        }
        if (mPart->mPaintFlags == 2) ride->InstallKit(1, 0, false);
        const bool installed = ride->InstallKit(mPart->mPaintFlags, mPart->mKitNumber, false);
        // BODY's own word is the kit type: only the other 18 get theirs back,
        // so the new kit keeps its own type.
        for (int i = 1; i < kNumKitDependentSlots; ++i) {
            const CarPart* p = ride->GetPart(kKitDependentSlots[i]);
            if (p == nullptr || !p->IsPresent()) continue;
            CarPart copy = *p;
            copy.mPaintFlags = kept[i];
            ride->SetPart(kKitDependentSlots[i], &copy, true);
        }
        return installed;
    }
    auto install = [ride](int slot, const CarPart& part) {
        CarPart copy = part;
        const CarPart* old = ride->GetPart(slot);
        if (old != nullptr && old->IsPresent() && (old->mPaintFlags & kPaintFlagBit))
            copy.mPaintFlags |= kPaintFlagBit;
        ride->SetPart(slot, &copy, true);
    };
    if (mSlot < 0 || mSlot >= kNumCarSlots) return false;
    install(mSlot, *mPart);
    if (mSecondarySlot != kNoSlot && mSecondarySlot >= 0 && mSecondarySlot < kNumCarSlots &&
        mSecondaryPresent)
        install(mSecondarySlot, mSecondary);
    return true;
}

bool StandardSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    return ApplyStandard(ride);
}

bool StandardSelectablePart::WriteStandard(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || mPart == nullptr || !ValidBlueprint(blueprint)) return false;
    if (mSlot == kCarSlotBody) {
        // A kit the owned masks cannot hold is refused before anything
        // changes, so a refused purchase leaves the blueprint as it was.
        if (mPart->mKitNumber > kMaxOwnedKitNumber || mPart->mPaintFlags > 3) return false;
        const bool set = record->SetBodyKit(blueprint, mPart->mPaintFlags, mPart->mKitNumber);
        const bool owned = record->UnlockBodyKit(mPart->mPaintFlags, mPart->mKitNumber);
        return set && owned;
    }
    if (mSlot < 0 || mSlot >= kNumCarSlots) return false;
    FEPlayerCarDB* db = GetPlayerCarDB();
    bool ok = record->SetPartFromCarPart(blueprint, mSlot, mPart);
    ok = (db != nullptr && record->AddInventoryPart(*db, mPart, 0)) && ok;
    if (mSecondarySlot != kNoSlot && mSecondaryPresent) {
        ok = record->SetPartFromCarPart(blueprint, mSecondarySlot, &mSecondary) && ok;
        ok = (db != nullptr && record->AddInventoryPart(*db, &mSecondary, 0)) && ok;
    }
    return ok;
}

bool StandardSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    return WriteStandard(record, blueprint);
}

void StandardSelectablePart::PushCopy(ISelectablePart* copy, bool deferred) const {
    CustomizeSession& session = CustomizeSession::Get();
    // A failed copy pushes an empty entry, which every reader skips.
    session.PushPreview(copy, 0);
    if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
}

void StandardSelectablePart::Preview(bool deferred) const {
    PushCopy(new (std::nothrow) StandardSelectablePart(*this), deferred);
}

// ---- MorphsmithSelectablePart
MorphsmithSelectablePart::MorphsmithSelectablePart(int slot, const CarPart* part)
    : StandardSelectablePart(slot, part), mMorphZone(GetSlotMorphZone(slot)) {}

MorphsmithSelectablePart::MorphsmithSelectablePart(const MorphsmithSelectablePart& other)
    : StandardSelectablePart(other), mMorphZone(other.mMorphZone) {
    std::memcpy(mFromCar, other.mFromCar, sizeof(mFromCar));
    const MorphZoneSet zones = other.GetZones();
    for (int z = 0; z < zones.mCount; ++z)
        for (int k = 0; k < kMorphSliders; ++k)
            mValues[z][k] = other.GetMorphValue(k, z);
}

ISelectablePart* MorphsmithSelectablePart::Clone() const {
    return new (std::nothrow) MorphsmithSelectablePart(*this);
}

void MorphsmithSelectablePart::Preview(bool deferred) const {
    PushCopy(new (std::nothrow) MorphsmithSelectablePart(*this), deferred);
}

MorphZoneSet MorphsmithSelectablePart::GetZones() const {
    return GetPartMorphZones(mSlot, mPart != nullptr ? mPart->mPaintFlags : 0);
}

float MorphsmithSelectablePart::GetMorphValue(int slider, int zone) const {
    if (zone < 0 || zone > 2 || slider < 0 || slider >= kMorphSliders) return 0.0f;
    return mValues[zone][slider];
}

void MorphsmithSelectablePart::SetMorphValue(int slider, float value, int zone) {
    if (zone < 0 || zone > 2 || slider < 0 || slider >= kMorphSliders) return;
    mValues[zone][slider] = value;
}

bool MorphsmithSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    const bool result = ApplyStandard(ride);
    if (ride == nullptr || mPart == nullptr) return result;
    const MorphZoneSet zones = GetZones();
    for (int i = 0; i < zones.mCount; ++i) {
        const int z = zones.mZones[i];
        if (z < 0 || z >= kNoMorphZone) continue;
        for (int k = 0; k < kMorphSliders; ++k) {
            if (ride->mMorphZones[z].mValues[k] != mValues[i][k]) ride->mMorphChanged = 1;
            Morphsmith::SetValue(ride->mMorphZones[z], k, mValues[i][k]);
        }
    }
    // The configuration carries each zone on to the zones linked to it; the
    // column is the narrow-body one unless the installed kit is of type 3.
    const int column = ride->mKitType == 3 ? 1 : 0;
    for (int i = 0; i < zones.mCount; ++i)
        if (zones.mZones[i] < kNoMorphZone)
            Morphsmith::CopyToLinked(ride->mMorphZones, zones.mZones[i], column);
    return result;
}

bool MorphsmithSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    const bool result = WriteStandard(record, blueprint);
    if (record == nullptr || mPart == nullptr || !ValidBlueprint(blueprint)) return result;
    const MorphZoneSet zones = GetZones();
    for (int i = 0; i < zones.mCount; ++i) {
        const int z = zones.mZones[i];
        if (z < 0 || z >= kNoMorphZone) continue;
        for (int k = 0; k < kMorphSliders; ++k)
            record->SetMorphValue(blueprint, z, k, mValues[i][k]);
    }
    return result;
}

bool MorphsmithSelectablePart::ResetMorph() {
    const MorphZoneSet zones = GetZones();
    FEPlayerCarEntry* car = CustomizeSession::Get().GetCar();
    RideInfo defaults;
    const bool haveCar = car != nullptr;
    if (haveCar) {
        defaults.Init(car->GetCarTypeKey(), 0, false, nullptr);
        defaults.SetStockParts();
    }
    for (int i = 0; i < zones.mCount && i < 3; ++i) {
        const int z = zones.mZones[i];
        if (mFromCar[i] || z < 0 || z >= kNoMorphZone) continue;
        for (int k = 0; k < kMorphSliders; ++k)
            mValues[i][k] = haveCar ? defaults.mMorphZones[z].mValues[k] : 0.0f;
    }
    return true;
}

bool MorphsmithSelectablePart::CanMorph() const {
    if (mPart == nullptr) return false;
    if (mSlot == kCarSlotBody) {
        // The kit's 20-byte layout carries the morph flag at byte 16.
        const Attrib::Collection* kit = mPart->mCollection;
        if (kit == nullptr || kit->GetClass() == nullptr || kit->GetClass()->GetLayoutSize() < 20)
            return false;
        const uint8_t* layout = static_cast<const uint8_t*>(kit->GetLayout());
        return layout != nullptr && layout[16] != 0;
    }
    if (mSlot == kCarSlotRoofScoop && GetLevel() == 0) return false;
    return int8_t(mPart->GetAttributeInt(StringHash("MORPHTARGET_NUM"), 0)) > 0;
}

// ---- PaintSelectablePart
PaintSelectablePart::PaintSelectablePart(int swatchSlot, const CarPart* swatch, int paintSlot,
                                         const CarPart* paint, uint8_t s, uint8_t b)
    : StandardSelectablePart(swatchSlot, swatch), mSaturation(s), mBrightness(b), mPaintSlot(paintSlot) {
    if (paint != nullptr) {
        mPaint = *paint;
        mPaintPresent = true;
    }
}

PaintSelectablePart::PaintSelectablePart(const PaintSelectablePart& other) = default;

ISelectablePart* PaintSelectablePart::Clone() const {
    return new (std::nothrow) PaintSelectablePart(*this);
}

void PaintSelectablePart::Preview(bool deferred) const {
    PushCopy(new (std::nothrow) PaintSelectablePart(*this), deferred);
}

uint32_t PaintSelectablePart::GetIdentityKey() const {
    char text[64];
    std::snprintf(text, sizeof(text), "PAINT_%d_%d_%d_%d", mPart != nullptr ? int(mPart->mKitNumber) : -1,
                  mPaintPresent ? int(mPaint.mKitNumber) : -1, int(mSaturation), int(mBrightness));
    return StringHash(text);
}

bool PaintSelectablePart::GetPaintRecord(PaintRecord* out) const {
    if (out == nullptr) return false;
    out->mSaturation = mSaturation;
    out->mBrightness = mBrightness;
    if (mPart != nullptr)
        out->mSwatch = *mPart;
    else
        out->mSwatch.Clear();
    if (mPaintPresent)
        out->mPaint = mPaint;
    else
        out->mPaint.Clear();
    return true;
}

const FEPartRecord* PaintSelectablePart::GetSwatchFrontEndRecord() const {
    return GetFrontEndRecord();
}

void PaintSelectablePart::SetSecondaryPaint(int swatchSlot, int paintSlot) {
    mSecondarySwatchSlot = swatchSlot;
    mSecondaryPaintSlot = paintSlot;
}

PaintSelectablePart* PaintSelectablePart::MakeSecondaryPaint(int swatchSlot, int paintSlot) const {
    CarPart swatch, paint;
    if (mPart == nullptr || !mPaintPresent || !FindEquivalentPart(swatchSlot, mPart, &swatch) ||
        !FindEquivalentPart(paintSlot, &mPaint, &paint))
        return nullptr;
    return new (std::nothrow)
        PaintSelectablePart(swatchSlot, &swatch, paintSlot, &paint, mSaturation, mBrightness);
}

namespace {
bool ApplyPaintPair(RideInfo* ride, int swatchSlot, const CarPart& swatch, int paintSlot,
                    const CarPart& paint, float f1, float f2) {
    if (swatchSlot < 0 || swatchSlot >= kNumCarSlots || paintSlot < 0 || paintSlot >= kNumCarSlots)
        return false;
    ride->SetPart(swatchSlot, &swatch, true);
    ride->SetPart(paintSlot, &paint, true);
    const int index = GetSwatchPaintIndex(swatchSlot);
    if (index >= 0) ride->ApplyPaintFromSlots(index, f1, f2);
    return true;
}
} // namespace

bool PaintSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr || mPart == nullptr || !mPaintPresent) return false;
    float f1, f2;
    PaintFactorsFromSteps(mSaturation, mBrightness, &f1, &f2);
    ApplyPaintPair(ride, mSlot, *mPart, mPaintSlot, mPaint, f1, f2);
    if (mSecondarySwatchSlot != kNoSlot) {
        CarPart swatch, paint;
        if (FindEquivalentPart(mSecondarySwatchSlot, mPart, &swatch) &&
            FindEquivalentPart(mSecondaryPaintSlot, &mPaint, &paint))
            ApplyPaintPair(ride, mSecondarySwatchSlot, swatch, mSecondaryPaintSlot, paint, f1, f2);
    }
    return true;
}

namespace {
void WritePaintPair(FECustomizationRecord* record, int blueprint, int swatchSlot, const CarPart* swatch,
                    int paintSlot, const CarPart* paint, uint8_t s, uint8_t b) {
    const int index = GetSwatchPaintIndex(swatchSlot);
    if (index < 0) return;
    record->SetPartFromCarPart(blueprint, swatchSlot, swatch);
    if (paint != nullptr && paintSlot >= 0 && paintSlot < kNumCarSlots)
        record->SetPartFromCarPart(blueprint, paintSlot, paint);
    record->SetPaintPosition(blueprint, index, s, b);
    float f1, f2;
    PaintFactorsFromSteps(s, b, &f1, &f2);
    record->mBlueprints[blueprint].SetPaintColour(index, f1, f2);
}
} // namespace

bool PaintSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || !ValidBlueprint(blueprint) || GetSwatchPaintIndex(mSlot) < 0) return false;
    WritePaintPair(record, blueprint, mSlot, mPart, mPaintSlot, mPaintPresent ? &mPaint : nullptr,
                   mSaturation, mBrightness);
    if (mSecondarySwatchSlot != kNoSlot && mPart != nullptr) {
        CarPart swatch, paint;
        if (FindEquivalentPart(mSecondarySwatchSlot, mPart, &swatch)) {
            const bool havePaint = mPaintPresent && FindEquivalentPart(mSecondaryPaintSlot, &mPaint, &paint);
            WritePaintPair(record, blueprint, mSecondarySwatchSlot, &swatch, mSecondaryPaintSlot,
                           havePaint ? &paint : nullptr, mSaturation, mBrightness);
        }
    }
    return true;
}

// ---- VinylSelectablePart
VinylSelectablePart::VinylSelectablePart(int layer, const CarPart* vinyl, int listKind)
    : mLayer(layer), mListKind(uint8_t(listKind != 0 ? 1 : 0)) {
    if (vinyl != nullptr) {
        mVinyl = *vinyl;
        mVinylPresent = true;
    }
}

VinylSelectablePart::VinylSelectablePart(const VinylSelectablePart& other) = default;

VinylSelectablePart::~VinylSelectablePart() {
    if (FeVinylTransform* editor = FeVinylTransform::Get()) editor->LayerGone(this);
}

ISelectablePart* VinylSelectablePart::Clone() const {
    return new (std::nothrow) VinylSelectablePart(*this);
}

void VinylSelectablePart::Preview(bool deferred) const {
    CustomizeSession& session = CustomizeSession::Get();
    // Already the top of stack 0: the stack stays, the rebuild still runs.
    if (session.GetTopPreview(0) != this)
        session.PushPreview(new (std::nothrow) VinylSelectablePart(*this), 0);
    if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
}

uint32_t VinylSelectablePart::GetNameKey() const {
    if (!mVinylPresent) return kNoNameKey;
    const uint32_t key = mVinyl.GetAttributeInt(StringHash("VINYLLANGUAGEHASH"), 0);
    return key != 0 ? key : kNoNameKey;
}

uint32_t VinylSelectablePart::GetIdentityKey() const {
    if (!mVinylPresent) return 0xFFFFFFFFu;
    return mVinyl.GetPartNameHash();
}

bool VinylSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr || !mVinylPresent || mLayer < 0 || mLayer >= RideInfo::kMaxLayers) return false;
    VinylTransform transform;
    std::memcpy(&transform, mPlacement, sizeof(transform));
    if (mListKind == 0) {
        while (ride->GetVinylLayerCount() <= mLayer) {
            const int before = ride->GetVinylLayerCount();
            ride->InsertVinylLayer(before);
            if (ride->GetVinylLayerCount() == before) return false;
        }
        ride->SetVinylLayerPart(mLayer, &mVinyl);
        ride->SetVinylLayerTransform(mLayer, transform);
        ride->SetVinylLayerMirrored(mLayer, mMirror != 0);
        for (int c = 0; c < 4; ++c) {
            const VinylColourEntry& e = mColours[c];
            if (!e.mSwatch.IsPresent()) continue;
            uint8_t sat, bri;
            ColourBytesFromSteps(e.mSaturation, e.mBrightness, &sat, &bri);
            ride->SetVinylLayerColour(mLayer, c, &e.mSwatch);
            ride->SetVinylLayerColourByteA(mLayer, c, sat);
            ride->SetVinylLayerColourByteB(mLayer, c, bri);
        }
        return true;
    }
    while (ride->GetSecondaryVinylLayerCount() <= mLayer) {
        const int before = ride->GetSecondaryVinylLayerCount();
        ride->InsertSecondaryVinylLayer(before);
        if (ride->GetSecondaryVinylLayerCount() == before) return false;
    }
    ride->SetSecondaryVinylLayerPart(mLayer, &mVinyl);
    ride->SetSecondaryVinylLayerTransform(mLayer, transform);
    ride->SetSecondaryVinylLayerDoubled(mLayer, mMirror != 0);
    const VinylColourEntry& e = mColours[0];
    if (e.mSwatch.IsPresent()) {
        uint8_t sat, bri;
        ColourBytesFromSteps(e.mSaturation, e.mBrightness, &sat, &bri);
        ride->SetSecondaryVinylLayerColour(mLayer, &e.mSwatch);
        ride->SetSecondaryVinylLayerByteA(mLayer, sat);
        ride->SetSecondaryVinylLayerByteB(mLayer, bri);
    }
    return true;
}

bool VinylSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || !ValidBlueprint(blueprint)) return false;
    if (!mVinylPresent) return true;
    if (mLayer < 0 || mLayer >= RideInfo::kMaxLayers) return false;
    const bool decal = mListKind != 0;
    FEBlueprint& bp = record->mBlueprints[blueprint];
    const int count = decal ? bp.GetDecalLayerCount() : bp.GetVinylLayerCount();
    if (mLayer >= count) {
        // A new layer goes behind the last one.
        if (mLayer != count || !FEBlueprintRide::InsertVinylLayer(&bp, decal, count, &mVinyl)) return false;
    } else {
        FEBlueprintRide::SetVinylLayerPart(&bp, decal, mLayer, &mVinyl);
    }
    record->SetLayerPlacement(blueprint, decal, mLayer, mPlacement);
    record->SetLayerMirror(blueprint, decal, mLayer, mMirror != 0);
    const int colours = decal ? 1 : 4;
    for (int c = 0; c < colours; ++c) {
        const VinylColourEntry& e = mColours[c];
        uint8_t sat, bri;
        ColourBytesFromSteps(e.mSaturation, e.mBrightness, &sat, &bri);
        FEBlueprintRide::SetLayerColour(&bp, record->mCarTypeKey, decal, mLayer, c,
                                        e.mSwatch.IsPresent() ? &e.mSwatch : nullptr, sat, bri);
    }
    return true;
}

bool VinylSelectablePart::IsInBlueprint(const FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || !ValidBlueprint(blueprint) || !mVinylPresent) return false;
    const bool decal = mListKind != 0;
    const FEBlueprint& bp = record->mBlueprints[blueprint];
    const int count = decal ? bp.GetDecalLayerCount() : bp.GetVinylLayerCount();
    const uint32_t key = mVinyl.GetPartNameHash();
    for (int i = 0; i < count; ++i) {
        CarPart layer;
        if (FEBlueprintRide::GetVinylLayerPart(bp, record->mCarTypeKey, decal, i, &layer) &&
            layer.GetPartNameHash() == key)
            return true;
    }
    return false;
}

// ---- GroupSelectablePart
GroupSelectablePart::GroupSelectablePart(const GroupSelectablePart& other)
    : ISelectablePart(other), mGroupKey(other.mGroupKey) {
    for (const ISelectablePart* m : other.mMembers) {
        ISelectablePart* copy = m != nullptr ? m->Clone() : nullptr;
        if (copy != nullptr) mMembers.push_back(copy);
    }
}

GroupSelectablePart::~GroupSelectablePart() {
    for (ISelectablePart* m : mMembers)
        delete m;
}

ISelectablePart* GroupSelectablePart::Clone() const {
    return new (std::nothrow) GroupSelectablePart(*this);
}

void GroupSelectablePart::Preview(bool deferred) const {
    CustomizeSession& session = CustomizeSession::Get();
    session.PushPreview(new (std::nothrow) GroupSelectablePart(*this), 0);
    if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
}

bool GroupSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    bool ok = true;
    for (const ISelectablePart* m : mMembers)
        ok = m->ApplyToRideInfo(ride) && ok;
    return ok;
}

bool GroupSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    bool ok = true;
    for (const ISelectablePart* m : mMembers)
        ok = m->WriteToCarRecord(record, blueprint) && ok;
    return ok;
}

bool GroupSelectablePart::AddOrReplace(const ISelectablePart* part) {
    if (part == nullptr) return false;
    bool replaced = false;
    for (auto it = mMembers.begin(); it != mMembers.end(); ++it) {
        if ((*it)->GetKey() == part->GetKey()) {
            delete *it;
            mMembers.erase(it);
            replaced = true;
            break;
        }
    }
    if (ISelectablePart* copy = part->Clone()) mMembers.push_back(copy);
    return replaced;
}

bool GroupSelectablePart::RemoveLastMember() {
    if (mMembers.empty()) return false;
    delete mMembers.back();
    mMembers.pop_back();
    return true;
}

ISelectablePart* GroupSelectablePart::FindMember(int slot) const {
    for (ISelectablePart* m : mMembers)
        if (m->GetSlot() == slot) return m;
    return nullptr;
}

// ---- lists
bool FindEquivalentPart(int slot, const CarPart* part, CarPart* out) {
    FEPlayerCarEntry* car = CustomizeSession::Get().GetCar();
    if (car == nullptr || part == nullptr || out == nullptr || part->mCollection == nullptr) return false;
    const uint32_t carType = car->GetCarTypeKey();
    CarPartDatabase::CarPartsList list;
    if (!CarPartDatabase::GetPartsList(carType, slot, &list)) return false;
    if (CarPartDatabase::GetPartNaming(part->mCollection).mKind == CarPartDatabase::kEnumeratesDatabase) {
        // Every part of a list that enumerates the database carries the
        // list's collection, so the collection names no one part: the
        // equivalent is the same database part in the other slot's list.
        const uint32_t hash = part->GetPartNameHash();
        const int at = hash != 0 ? CarPartDatabase::FindPartIndexInSlot(carType, slot, hash) : -1;
        CarPart candidate;
        if (at < 0 ||
            !CarPartDatabase::GetPartByIndex(&candidate, carType, list.mListIndex, at, part->mKitNumber,
                                             slot) ||
            candidate.GetPartNameHash() != hash)
            return false;
        *out = candidate;
        return true;
    }
    const char* name = CarPartDatabase::GetPartNaming(part->mCollection).mPartName;
    for (int n = list.mFirst; n <= list.mLast; ++n) {
        CarPart candidate;
        if (!CarPartDatabase::GetPartByIndex(&candidate, carType, list.mListIndex, n, part->mKitNumber, slot))
            continue;
        const char* other = CarPartDatabase::GetPartNaming(candidate.mCollection).mPartName;
        if (candidate.mCollection == part->mCollection ||
            (name != nullptr && other != nullptr && std::strcmp(name, other) == 0)) {
            *out = candidate;
            return true;
        }
    }
    return false;
}

namespace {

// The kit collections of kit types 1-3.
constexpr uint32_t kKitTypeCollections[4] = {0, 0xBBFCFF4E, 0x0B877D77, 0xD1CFF877};

bool SamePartKey(const CarPart& a, const CarPart& b) {
    return a.mCollection == b.mCollection && a.mKitNumber == b.mKitNumber;
}

void CopyZones(MorphsmithSelectablePart* to, const ISelectablePart& from) {
    const MorphZoneSet zones = to->GetZones();
    for (int z = 0; z < zones.mCount; ++z)
        for (int k = 0; k < kMorphSliders; ++k)
            to->SetMorphValue(k, from.GetMorphValue(k, z), z);
}

// The current values of a new list part: the cart's item for its slot when
// it is the same choice, else the blueprint's.
void LoadCurrentValues(MorphsmithSelectablePart* part, const RideInfo* preview) {
    const CustomizeSession& session = CustomizeSession::Get();
    const CarPart* own = part->GetCarPart();
    if (own == nullptr) return;
    const int slot = part->GetSlot();
    if (IsWheelSlot(slot)) {
        if (preview == nullptr) return;
        const int row = GetSlotPairPosition(slot);
        const CarPart* shown = preview->GetPart(slot);
        if (shown != nullptr && shown->IsPresent() && SamePartKey(*shown, *own)) {
            const int zone = GetSlotMorphZone(slot);
            for (int k = 0; k < kMorphSliders; ++k)
                part->SetMorphValue(k, preview->mMorphZones[zone].mValues[k], row);
            part->mFromCar[row] = 1;
        }
        const int paired = slot == kCarSlotWheelFront ? kCarSlotWheelRear : kCarSlotWheelFront;
        const CarPart* pairedShown = preview->GetPart(paired);
        const CarPart* pairedOwn = part->GetSecondaryPart();
        if (pairedShown != nullptr && pairedShown->IsPresent() &&
            (pairedOwn == nullptr || SamePartKey(*pairedOwn, *pairedShown))) {
            const int pairedRow = GetSlotPairPosition(paired);
            const int zone = GetSlotMorphZone(paired);
            for (int k = 0; k < kMorphSliders; ++k)
                part->SetMorphValue(k, preview->mMorphZones[zone].mValues[k], pairedRow);
            part->mFromCar[pairedRow] = 1;
        }
        return;
    }
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(slot)) {
        const ISelectablePart* other = item->mPart;
        if (other != nullptr && other->GetNameKey() == part->GetNameKey() &&
            other->IsCarbon() == part->IsCarbon() && other->CanMorph())
            CopyZones(part, *other);
        return;
    }
    const FECustomizationRecord* record = session.GetCarRecord();
    const int blueprint = session.GetBlueprint();
    if (record == nullptr) return;
    const MorphZoneSet zones = part->GetZones();
    for (int i = 0; i < zones.mCount; ++i) {
        int zone = kNoMorphZone;
        if (slot == kCarSlotBody) {
            if (record->IsBodyKit(blueprint, own->mPaintFlags, own->mKitNumber)) zone = zones.mZones[i];
        } else {
            const CarPart* driving = record->GetPartInSlot(blueprint, zones.mSlots[i]);
            if (driving != nullptr && driving->IsPresent() && SamePartKey(*driving, *own))
                zone = GetSlotMorphZone(zones.mSlots[i]);
        }
        if (zone < 0 || zone >= kNoMorphZone) continue;
        for (int k = 0; k < kMorphSliders; ++k)
            part->SetMorphValue(k, record->GetMorphValue(blueprint, zone, k), i);
    }
}

} // namespace

void LoadCurrentMorphValues(MorphsmithSelectablePart* part, const RideInfo* preview) {
    if (part != nullptr) LoadCurrentValues(part, preview);
}

namespace {

uint32_t CarTypeOf(const char* carTypeName) {
    if (carTypeName != nullptr) return CarTypeDatabase::GetCarTypeKey(StringHash(carTypeName));
    return CustomizeSession::Get().GetCarType();
}

bool ModelInOpenPack(uint32_t modelHash) {
    return render::SolidStreamingManager().FindPackOfEntry(modelHash) != nullptr;
}

} // namespace

CarPart MakeBodyKitPart(int kitType, int kitNumber) {
    CarPart kit;
    kit.Clear();
    kit.mPresent = 1;
    kit.mCollection = kitType >= 1 && kitType <= 3 ? Attrib::FindCollection(CarPartDatabase::kKitClassKey,
                                                                            kKitTypeCollections[kitType])
                                                   : nullptr;
    kit.mKitNumber = uint16_t(kitNumber);
    kit.mPaintFlags = uint16_t(kitType);
    return kit;
}

void BuildBodyKitList(SelectablePartList* list, const char* carTypeName) {
    if (list == nullptr) return;
    const uint32_t carType = CarTypeOf(carTypeName);
    const Attrib::Collection* car = CarTypeDatabase::GetCarCollection(carType);
    if (car == nullptr) return;
    const Attrib::Collection* kits = nullptr;
    if (const Attrib::RefSpec* ref = Element<Attrib::RefSpec>(car, CarPartDatabase::kKitNumbersKey, 0))
        kits = ref->GetCollection();
    const uint32_t counts[4] = {0, 1, Length(kits, CarPartDatabase::kKitNumberListType2),
                                Length(kits, CarPartDatabase::kKitNumberListType3)};
    for (int type = 1; type <= 3; ++type) {
        for (uint32_t number = 0; number < counts[type]; ++number) {
            const CarPart kit = MakeBodyKitPart(type, int(number));
            auto* part = new (std::nothrow) MorphsmithSelectablePart(kCarSlotBody, &kit);
            if (part == nullptr) continue;
            if (carTypeName == nullptr) LoadCurrentValues(part, nullptr);
            list->Append(part);
        }
    }
}

namespace {

// The offered parts of a slot. With loadedModelsOnly, a part above stock
// whose model no open streaming pack holds is left out (it could not be
// shown on the car).
void AppendOfferedParts(SelectablePartList* list, int slot, bool withCarbon, int pairedSlot,
                        const char* carTypeName, bool loadedModelsOnly) {
    if (list == nullptr) return;
    if (slot == kCarSlotBody) {
        BuildBodyKitList(list, carTypeName);
        return;
    }
    const uint32_t carType = CarTypeOf(carTypeName);
    std::unique_ptr<RideInfo> preview;
    if (carTypeName == nullptr && IsWheelSlot(slot)) {
        preview.reset(new (std::nothrow) RideInfo());
        if (preview != nullptr) {
            preview->Init(carType, 0, false, nullptr);
            CustomizeSession::Get().BuildPreviewRideInfo(preview.get());
        }
    }
    CarPartDatabase::CarPartsList groups;
    if (!CarPartDatabase::GetPartsList(carType, slot, &groups)) return;
    const Attrib::Collection* lists = CarPartDatabase::GetPartListsCollection(carType);
    const char* slotName = GetCarSlotNameFromID(slot);
    const uint32_t listKey = slotName != nullptr ? Attrib::StringToKey(slotName) : 0;
    for (int n = groups.mFirst; n <= groups.mLast; ++n) {
        const Attrib::RefSpec* ref = Element<Attrib::RefSpec>(lists, listKey, uint32_t(n));
        const Attrib::Collection* group = ref != nullptr ? ref->GetCollection() : nullptr;
        if (group == nullptr) continue;
        if (slot == kCarSlotExhaust && CarPartDatabase::GetPartNaming(group).mKind != 1) continue;
        // A group offers one kit number per front-end record it carries.
        const uint32_t records = Length(group, kFrontEndRecordKey);
        const int last = records > 0 ? int(records) - 1 : 0;
        for (int kit = 0; kit <= last && kit <= 15; ++kit) {
            if (slot == kCarSlotExhaust && kit == 0) continue;
            CarPart found;
            if (!CarPartDatabase::GetPartByIndex(&found, carType, groups.mListIndex, n, kit, slot)) continue;
            const uint32_t model = found.GetModelNameHash(0, 0, 0);
            if (model == 0 || (loadedModelsOnly && kit != 0 && !ModelInOpenPack(model))) continue;
            for (int variant = 0; variant < (withCarbon ? 2 : 1); ++variant) {
                if (variant == 1 && slot == kCarSlotRoofScoop && kit == 0) continue;
                auto* part = new (std::nothrow) MorphsmithSelectablePart(slot, &found);
                if (part == nullptr) continue;
                part->SetCarbon(variant == 1);
                part->PairWheel(pairedSlot);
                if (carTypeName == nullptr) LoadCurrentValues(part, preview.get());
                list->Append(part);
            }
        }
    }
}

} // namespace

void BuildPartList(SelectablePartList* list, int slot, bool withCarbon, int pairedSlot,
                   const char* carTypeName) {
    AppendOfferedParts(list, slot, withCarbon, pairedSlot, carTypeName, true);
}

void BuildUpgradePartList(SelectablePartList* list, int slot, int pairedSlot, const char* carTypeName) {
    AppendOfferedParts(list, slot, false, pairedSlot, carTypeName, slot < kNumGeometrySlots);
}

} // namespace Garage
