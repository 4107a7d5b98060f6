// The ride's vinyl layers, selection, paints, wheel variant and slot LOD
// ranges.
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "car/vinyl/VinylTransform.h"
#include "core/Hash.h"
#include "render/handoff/RenderOptions.h"
#include "render/lighting/Lighting.h"

#include <cstring>
#include <utility>

namespace {

constexpr int kCarLodOption = 5;

// Placements are kept as raw words and copied by bytes, which avoids aliasing trouble. The type
// must fit in the two words.
VinylTransform LoadTransform(const uint32_t placement[2]) {
    VinylTransform t;
    std::memcpy(&t, placement, sizeof(t));
    return t;
}

void StoreTransform(uint32_t placement[2], const VinylTransform& t) {
    std::memcpy(placement, &t, sizeof(t));
}

// Bits of a mask following layers as they move: inserting at n shifts bits
// n and above up; deleting n drops bit n and shifts the bits above down.
template <class Mask> Mask InsertBit(Mask mask, int n) {
    // Mask 0b1011 with n 1 keeps bit 0 and moves the rest up, giving 0b10101. Bit n comes out
    // clear, and a set top bit is lost. n must be below the mask's width.
    const Mask low = mask & ((Mask(1) << n) - 1);
    return low | ((mask & ~((Mask(1) << n) - 1)) << 1);
}
// Mask 0b1011 with n 1 becomes 0b101. n + 1 must stay below the mask's width, because a shift by
// the full width is undefined.
template <class Mask> Mask DeleteBit(Mask mask, int n) {
    const Mask low = mask & ((Mask(1) << n) - 1);
    return low | ((mask >> (n + 1)) << n);
}
template <class Mask> Mask SwapBits(Mask mask, int i, int j) {
    // Both bits are read before either is cleared. Mask 0b0101 with bits 0 and 1 swapped gives
    // 0b0110.
    const Mask bi = (mask >> i) & 1, bj = (mask >> j) & 1;
    mask &= ~((Mask(1) << i) | (Mask(1) << j));
    return mask | (bi << j) | (bj << i);
}

} // namespace

// ---- main layers

RideVinylLayer* RideInfo::GetVinylLayer(int n) {
    // Null means either outside the count or a layer without a vinyl, so a layer just inserted is
    // not found here until it gets a part.
    return n >= 0 && n < mLayerCount && mVinylLayers[n].mVinyl.IsPresent() ? &mVinylLayers[n] : nullptr;
}

const RideVinylLayer* RideInfo::GetVinylLayer(int n) const {
    // The cast is sound because the other overload reads and writes nothing.
    return const_cast<RideInfo*>(this)->GetVinylLayer(n);
}

// Changes the vinyl and its mirror bit; colours and placement stay.
void RideInfo::SetVinylLayerPart(int n, const CarPart* part) {
    if (n < 0 || n >= mLayerCount) return;
    CarPart& target = mVinylLayers[n].mVinyl;
    if (part != nullptr && part->IsPresent()) {
        target = *part;
        target.mPresent = 1;
        // The new part's MIRROR attribute replaces the bit, so a mirror setting chosen by the
        // caller has to be made after this call.
        SetVinylLayerMirrored(n, part->GetAttributeInt(StringHash("MIRROR"), 0) == 1);
    } else {
        // Just the present mark is cleared. The part's other bytes remain and still count in
        // GetLayerSignature.
        target.mPresent = 0;
        SetVinylLayerMirrored(n, false);
    }
}

// A null or absent part clears the swatch but leaves the entry's two bytes, which have their own
// setters.
void RideInfo::SetVinylLayerColour(int n, int entry, const CarPart* part) {
    if (n < 0 || n >= mLayerCount || entry < 0 || entry >= 4) return;
    CarPart& target = mVinylLayers[n].mColours[entry].mSwatch;
    if (part != nullptr && part->IsPresent()) {
        target = *part;
        target.mPresent = 1;
    } else {
        target.mPresent = 0;
    }
}

// Null stands for both a bad index and an entry without a swatch.
const CarPart* RideInfo::GetVinylLayerColour(int n, int entry) const {
    if (n < 0 || n >= mLayerCount || entry < 0 || entry >= 4) return nullptr;
    const CarPart& part = mVinylLayers[n].mColours[entry].mSwatch;
    return part.IsPresent() ? &part : nullptr;
}

void RideInfo::SetVinylLayerColourByteA(int n, int entry, uint8_t value) {
    if (n >= 0 && n < mLayerCount && entry >= 0 && entry < 4) mVinylLayers[n].mColours[entry].mFirst = value;
}

void RideInfo::SetVinylLayerColourByteB(int n, int entry, uint8_t value) {
    if (n >= 0 && n < mLayerCount && entry >= 0 && entry < 4) mVinylLayers[n].mColours[entry].mSecond = value;
}

// A bad index also gives 0, so the result cannot tell it from a stored 0.
uint8_t RideInfo::GetVinylLayerColourByteA(int n, int entry) const {
    return n >= 0 && n < mLayerCount && entry >= 0 && entry < 4 ? mVinylLayers[n].mColours[entry].mFirst : 0;
}

uint8_t RideInfo::GetVinylLayerColourByteB(int n, int entry) const {
    return n >= 0 && n < mLayerCount && entry >= 0 && entry < 4 ? mVinylLayers[n].mColours[entry].mSecond : 0;
}

void RideInfo::SetVinylLayerTransform(int n, const VinylTransform& transform) {
    if (n >= 0 && n < mLayerCount) StoreTransform(mVinylLayers[n].mPlacement, transform);
}

// A bad index gives the default transform, so callers have a usable value without a check.
VinylTransform RideInfo::GetVinylLayerTransform(int n) const {
    return n >= 0 && n < mLayerCount ? LoadTransform(mVinylLayers[n].mPlacement) : DefaultVinylTransform();
}

// The index is not compared with the layer count. It is reduced to 0 to 31 to keep the shift
// defined, so 33 would change bit 1; callers must pass a real layer index.
void RideInfo::SetVinylLayerMirrored(int n, bool mirrored) {
    const uint32_t bit = 1u << (uint32_t(n) & 31u);
    mLayerMask = mirrored ? (mLayerMask | bit) : (mLayerMask & ~bit);
}

bool RideInfo::IsVinylLayerMirrored(int n) const {
    return (mLayerMask >> (uint32_t(n) & 31u) & 1u) != 0;
}

// Opens an empty layer at n. An n past the end is pulled back to it: with two layers, n 4 becomes
// 2. The selection is not moved along with the layers.
void RideInfo::InsertVinylLayer(int n) {
    if (n < 0 || n >= kMaxLayers || mLayerCount >= kMaxLayers) return;
    if (n > mLayerCount) n = mLayerCount;
    // Source and target overlap, so this has to be memmove. The count is below kMaxLayers here,
    // which leaves room for the last layer to move up.
    std::memmove(static_cast<void*>(&mVinylLayers[n + 1]), &mVinylLayers[n],
                 sizeof(RideVinylLayer) * size_t(mLayerCount - n));
    std::memset(static_cast<void*>(&mVinylLayers[n]), 0, sizeof(RideVinylLayer));
    // The mask must move with the array, or the mirror bits would end up on the wrong layers.
    mLayerMask = InsertBit(mLayerMask, n) & ~(1u << n);
    ++mLayerCount;
}

// Closes the gap by moving later layers down; for the last layer zero bytes are moved. The old
// last entry keeps its bytes but lies beyond the count. The selection is not adjusted.
void RideInfo::DeleteVinylLayer(int n) {
    if (mLayerCount == 0 || n < 0 || n >= mLayerCount) return;
    std::memmove(static_cast<void*>(&mVinylLayers[n]), &mVinylLayers[n + 1],
                 sizeof(RideVinylLayer) * size_t(mLayerCount - n - 1));
    mLayerMask = DeleteBit(mLayerMask, n);
    --mLayerCount;
}

// Up means towards the higher index. Nothing changes and the result is false when there is no
// neighbour on that side, such as moving layer 0 down.
bool RideInfo::MoveVinylLayer(bool up, int n) {
    const int other = up ? n + 1 : n - 1;
    if (n < 0 || n >= mLayerCount || other < 0 || other >= mLayerCount) return false;
    std::swap(mVinylLayers[n], mVinylLayers[other]);
    mLayerMask = SwapBits(mLayerMask, n, other);
    return true;
}

// ---- secondary layers

namespace {
// The second list's mask has 64 bits but is stored as two words, low word first. It is joined for
// the bit helpers and split again by SetSecondMask.
uint64_t SecondMask(const uint32_t words[2]) {
    return uint64_t(words[0]) | uint64_t(words[1]) << 32;
}
void SetSecondMask(uint32_t words[2], uint64_t mask) {
    words[0] = uint32_t(mask);
    words[1] = uint32_t(mask >> 32);
}
} // namespace

// As with the main layers, a layer whose vinyl is absent gives null even when n is within the
// count.
RideSecondLayer* RideInfo::GetSecondaryVinylLayer(int n) {
    return n >= 0 && n < mSecondLayerCount && mSecondLayers[n].mVinyl.IsPresent() ? &mSecondLayers[n]
                                                                                  : nullptr;
}

const RideSecondLayer* RideInfo::GetSecondaryVinylLayer(int n) const {
    return const_cast<RideInfo*>(this)->GetSecondaryVinylLayer(n);
}

// Unlike SetVinylLayerPart, this leaves the layer's mask bit alone, so doubling is set separately
// and survives a change of part.
void RideInfo::SetSecondaryVinylLayerPart(int n, const CarPart* part) {
    if (n < 0 || n >= mSecondLayerCount) return;
    CarPart& target = mSecondLayers[n].mVinyl;
    if (part != nullptr && part->IsPresent()) {
        target = *part;
        target.mPresent = 1;
    } else {
        target.mPresent = 0;
    }
}

// Null is ignored, so it does not clear the swatch. Any other part is copied with its present mark
// as it is, so passing an absent part does.
void RideInfo::SetSecondaryVinylLayerColour(int n, const CarPart* part) {
    if (n >= 0 && n < mSecondLayerCount && part != nullptr) mSecondLayers[n].mSwatch = *part;
}

// The pointer is valid for every layer in the count, even when no swatch is set, so callers must
// test IsPresent.
const CarPart* RideInfo::GetSecondaryVinylLayerColour(int n) const {
    return n >= 0 && n < mSecondLayerCount ? &mSecondLayers[n].mSwatch : nullptr;
}

void RideInfo::SetSecondaryVinylLayerByteA(int n, uint8_t value) {
    if (n >= 0 && n < mSecondLayerCount) mSecondLayers[n].mFirst = value;
}

void RideInfo::SetSecondaryVinylLayerByteB(int n, uint8_t value) {
    if (n >= 0 && n < mSecondLayerCount) mSecondLayers[n].mSecond = value;
}

uint8_t RideInfo::GetSecondaryVinylLayerByteA(int n) const {
    return n >= 0 && n < mSecondLayerCount ? mSecondLayers[n].mFirst : 0;
}

uint8_t RideInfo::GetSecondaryVinylLayerByteB(int n) const {
    return n >= 0 && n < mSecondLayerCount ? mSecondLayers[n].mSecond : 0;
}

void RideInfo::SetSecondaryVinylLayerTransform(int n, const VinylTransform& transform) {
    if (n >= 0 && n < mSecondLayerCount) StoreTransform(mSecondLayers[n].mPlacement, transform);
}

VinylTransform RideInfo::GetSecondaryVinylLayerTransform(int n) const {
    return n >= 0 && n < mSecondLayerCount ? LoadTransform(mSecondLayers[n].mPlacement)
                                           : DefaultVinylTransform();
}

// A doubled layer takes two places in the combined list, the second for its mirrored copy. As with
// the main mask, n is just reduced to the mask's width and not checked against the count.
void RideInfo::SetSecondaryVinylLayerDoubled(int n, bool doubled) {
    const uint64_t bit = uint64_t(1) << (uint32_t(n) & 63u);
    const uint64_t mask = SecondMask(mSecondLayerMask);
    SetSecondMask(mSecondLayerMask, doubled ? (mask | bit) : (mask & ~bit));
}

bool RideInfo::IsSecondaryVinylLayerDoubled(int n) const {
    return (SecondMask(mSecondLayerMask) >> (uint32_t(n) & 63u) & 1u) != 0;
}

// Follows InsertVinylLayer with the 64-bit mask: n past the end appends, and the new layer starts
// zeroed and not doubled.
void RideInfo::InsertSecondaryVinylLayer(int n) {
    if (n < 0 || n >= kMaxLayers || mSecondLayerCount >= kMaxLayers) return;
    if (n > mSecondLayerCount) n = mSecondLayerCount;
    std::memmove(static_cast<void*>(&mSecondLayers[n + 1]), &mSecondLayers[n],
                 sizeof(RideSecondLayer) * size_t(mSecondLayerCount - n));
    std::memset(static_cast<void*>(&mSecondLayers[n]), 0, sizeof(RideSecondLayer));
    // The one is widened before the shift, since an int shifted by 32 or more would be undefined.
    SetSecondMask(mSecondLayerMask, InsertBit(SecondMask(mSecondLayerMask), n) & ~(uint64_t(1) << n));
    ++mSecondLayerCount;
}

// The doubled bits of later layers move down with them, so each stays with its layer.
void RideInfo::DeleteSecondaryVinylLayer(int n) {
    if (mSecondLayerCount == 0 || n < 0 || n >= mSecondLayerCount) return;
    std::memmove(static_cast<void*>(&mSecondLayers[n]), &mSecondLayers[n + 1],
                 sizeof(RideSecondLayer) * size_t(mSecondLayerCount - n - 1));
    SetSecondMask(mSecondLayerMask, DeleteBit(SecondMask(mSecondLayerMask), n));
    --mSecondLayerCount;
}

// The doubled bits are swapped with the layers, so the combined list keeps its length.
bool RideInfo::MoveSecondaryVinylLayer(bool up, int n) {
    const int other = up ? n + 1 : n - 1;
    if (n < 0 || n >= mSecondLayerCount || other < 0 || other >= mSecondLayerCount) return false;
    std::swap(mSecondLayers[n], mSecondLayers[other]);
    SetSecondMask(mSecondLayerMask, SwapBits(SecondMask(mSecondLayerMask), n, other));
    return true;
}

// Walks the layers, adding up the places they take. With three layers and layer 1 doubled,
// positions 0 to 3 give layers 0, 1, 1 and 2, with secondHalf true for position 2, and position 4
// gives null. The layer found may have no vinyl, so callers must check.
const RideSecondLayer* RideInfo::FindCombinedLayer(int position, bool* secondHalf) const {
    int at = 0;
    for (int i = 0; i < mSecondLayerCount; ++i) {
        const int width = IsSecondaryVinylLayerDoubled(i) ? 2 : 1;
        if (position >= at && position < at + width) {
            if (secondHalf != nullptr) *secondHalf = position != at;
            return &mSecondLayers[i];
        }
        at += width;
    }
    if (secondHalf != nullptr) *secondHalf = false;
    return nullptr;
}

// ---- selection

void RideInfo::SelectVinylLayer(int n) {
    // A selection in the other list blocks this one, so at most one of the two marks gets set
    // through these calls; the other has to be cleared first.
    if (mSecondLayerSelected != 0 || n < 0 || n >= mLayerCount) return;
    mLayerSelected = 1;
    mSecondLayerSelected = 0;
    mSelectedLayer = uint16_t(n);
}

void RideInfo::SelectSecondaryVinylLayer(int n) {
    if (mLayerSelected != 0 || n < 0 || n >= mSecondLayerCount) return;
    mSecondLayerSelected = 1;
    mLayerSelected = 0;
    mSelectedSecondLayer = uint16_t(n);
}

// Gives 2 for a main layer or a doubled second layer, 1 for a single second layer and 0 without a
// selection.
int RideInfo::GetSelectionKind() const {
    if (mLayerSelected != 0) return 2;
    if (mSecondLayerSelected != 0) return IsSecondaryVinylLayerDoubled(mSelectedSecondLayer) ? 2 : 1;
    return 0;
}

bool RideInfo::HasCustomisation() const {
    return GetPart(kCarSlotLivery) != nullptr || GetPart(kCarSlotVectorVinyl) != nullptr || mLayerCount > 0 ||
           mSecondLayerCount > 0;
}

// ---- paints

bool RideInfo::IsPaintPresent(int paint) const {
    return paint >= 0 && paint < kNumPaints && mPaintInUse[paint] != 0;
}

const CarPaint* RideInfo::GetPaintRecord(int paint) const {
    return IsPaintPresent(paint) ? &mPaints[paint] : nullptr;
}

const void* RideInfo::GetPaintLightMaterial(int paint) const {
    // Needs both a valid record and a material. Without them, the window tint falls back to its
    // default material and other paints give null.
    if (paint >= 0 && paint < kNumPaints && mPaints[paint].mValid != 0 && mPaints[paint].mMaterial != nullptr)
        return mPaints[paint].mMaterial;
    if (paint == kWindowTintPaint) return render::FindLightMaterial(kWindowTintMaterialKey, true);
    return nullptr;
}

bool RideInfo::GetPaintValues(int paint, float* first, float* second) const {
    if (!IsPaintPresent(paint) || GetPart(GetPaintTableSlot(paint)) == nullptr) return false;
    *first = mPaints[paint].mBase;
    *second = mPaints[paint].mFinish;
    return true;
}

// Starts from the body paint's material and keys, then replaces them if the part is not in body
// mode and its slot has a row for n. The materials are those ResolvePartMaterial stored, so it
// must run first. keys needs room for kMaxPaintMaterialKeys entries.
bool RideInfo::GetSlotPaint(int slot, const void** material, uint32_t* keys, int* keyCount, uint32_t* flags,
                            int n) const {
    const CarPart* part = GetPart(slot);
    if (part == nullptr) return false;
    *material = mPaintMaterials[0];
    GetPaintMaterialKeys(0, keys, keyCount);
    if (part->GetPaintMode() != CarPart::kPaintModeBody) {
        const int paint = FindPaintIndex(slot, n);
        // A slot without an n-th row gives kNoPaintIndex, and the body paint's values then stand.
        if (paint < kNumPaints) {
            *material = mPaintMaterials[paint];
            GetPaintMaterialKeys(paint, keys, keyCount);
        }
        // The flag is added to the caller's bits, so flags must be initialised before the call. It
        // may be null, but the other outputs may not.
        if (part->GetPaintMode() == CarPart::kPaintModeFlagged && flags != nullptr)
            *flags |= kFlaggedPaintFlag;
    }
    return true;
}

// ---- wheels and detail

void RideInfo::SetWheelVariant(int n) {
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    // An unknown car type, or one without wheel variants, is held at 0; otherwise n is stored
    // without a range check.
    mWheelVariant = info != nullptr && info->mWheelVariants != 0 ? n : 0;
}

// Returns 1 when a range was written. For slots without one it returns 0 and leaves both outputs
// untouched, so callers must test the result first.
int RideInfo::GetSlotLodRange(int slot, int* first, int* second, bool flag) const {
    if ((slot >= kCarSlotDamage0Front && slot <= kCarSlotDamage0RearRight) || slot == kCarSlotSpoiler) {
        *first = *second = 0;
        return 1;
    }
    if (slot != kCarSlotDriver) return 0;
    // With the option at 0 the driver's detail decides: 2 gives 0 to 0, 1 gives 0 to 2, and other
    // values give 2 to 2, or 1 to 2 when flag is set. With any other option value just
    // mLodLimits[1] counts, and flag has no effect.
    if (RenderPlatform::GetOption(kCarLodOption) == 0) {
        if (mDriverDetail == 2) {
            *first = *second = 0;
        } else if (mDriverDetail == 1) {
            *first = 0;
            *second = 2;
        } else {
            *first = flag ? 1 : 2;
            *second = 2;
        }
    } else if (mLodLimits[1] != 0) {
        *first = *second = 2;
    } else {
        *first = *second = 0;
    }
    return 1;
}
