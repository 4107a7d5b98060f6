// What a ride shows of its vinyls: the counts and parts of the combined
// vinyl list, the selected layer, the body colour, the signatures under
// which composited vinyls are cached, and the layer descriptions the vinyl
// compositor draws from. None of these change the ride.
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/vinyl/VinylTransform.h"
#include "core/Hash.h"
#include "render/lighting/Lighting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kColourIdKeys[4] = {StringHash("COLOR0ID"), StringHash("COLOR1ID"), StringHash("COLOR2ID"),
                                       StringHash("COLOR3ID")};
// The first colour term of a light material: intensity, then red, green and
// blue.
constexpr uint32_t kMaterialColourOffset = 152;

// Word 0 holds the bits of layers 0 to 31 and word 1 those of 32 to 63.
uint64_t SecondMask(const uint32_t words[2]) {
    return uint64_t(words[0]) | uint64_t(words[1]) << 32;
}

bool MaskBit(uint64_t mask, int n) {
    return n >= 0 && n < 64 && ((mask >> n) & 1u) != 0;
}

// The mask's bits below n.
uint32_t LowBits(uint32_t mask, int n) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. Mask 0b1011
    // with n 2 gives 0b11.
    return n >= 32 ? mask : (mask & ((1u << n) - 1u));
}

int BitsBelow(uint64_t mask, int n) {
    int count = 0;
    for (int i = 0; i < n && i < 64; ++i)
        count += MaskBit(mask, i) ? 1 : 0;
    return count;
}

// The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
// Fractions are cut off: 0.5 gives 127.
uint8_t ToByte(float x) {
    const float v = x * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

void MaterialColour(const void* material, uint8_t out[4]) {
    float terms[4];
    std::memcpy(terms, static_cast<const uint8_t*>(material) + kMaterialColourOffset, sizeof(terms));
    out[0] = ToByte(terms[3] * terms[0]);
    out[1] = ToByte(terms[2] * terms[0]);
    out[2] = ToByte(terms[1] * terms[0]);
}

// The description's colour from a colour id and a swatch entry.
void AddColour(VinylLayerDescription* out, uint32_t colourId, const CarPart& swatch, uint8_t first,
               uint8_t second) {
    // There is no bound check here. DescribeVinylLayer starts from a fresh description and adds at
    // most one colour for each of the four ids.
    VinylLayerDescription::Colour& c = out->mColours[out->mColourCount++];
    c.mValue = GetVinylColourValue(colourId);
    c.mWord = GetSwatchSecondColour(swatch);
    c.mFirst = first;
    c.mSecond = second;
}

// The two words are the raw bytes of a VinylTransform, as the layer setters store them, so its
// size must not exceed eight bytes.
VinylPlacement PlacementOf(const uint32_t placement[2]) {
    VinylTransform t;
    std::memcpy(&t, placement, sizeof(t));
    return VinylTransformToAffine(t);
}

} // namespace

uint32_t GetVinylColourValue(uint32_t colourId) {
    return colourId;
}

// Packs an opaque colour with alpha in the top byte: red 255, green 128, blue 0 give 0xFFFF8000.
// The masks keep a wide attribute value from spilling into its neighbour.
uint32_t GetSwatchSecondColour(const CarPart& swatch) {
    const uint32_t red = swatch.GetAttributeInt(StringHash("RED"), 0) & 0xFFu;
    const uint32_t green = swatch.GetAttributeInt(StringHash("GREEN"), 0) & 0xFFu;
    const uint32_t blue = swatch.GetAttributeInt(StringHash("BLUE"), 0) & 0xFFu;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// A livery hides the layers and a vector vinyl stands in for them as one. While a layer is
// selected, the ones after it are not counted: selecting layer 2 gives 3.
int RideInfo::GetDecalLayerCount() const {
    if (GetPart(kCarSlotLivery) != nullptr) return 0;
    if (GetPart(kCarSlotVectorVinyl) != nullptr) return 1;
    return mLayerSelected != 0 ? mSelectedLayer + 1 : mLayerCount;
}

// With three layers and mask bits 0 and 2 set, the count is 3, or 5 with extras. With layer 2
// selected it is 4, or 5 with extras.
int RideInfo::GetSecondListLayerCount(bool withExtras) const {
    if (GetPart(kCarSlotLivery) != nullptr || GetPart(kCarSlotVectorVinyl) != nullptr) return 0;
    const uint64_t mask = SecondMask(mSecondLayerMask);
    if (mSecondLayerSelected != 0) {
        // The selected layer counts its own extra copy; with extras the
        // layers before it count theirs.
        const int selected = mSelectedSecondLayer;
        return selected + 1 + (MaskBit(mask, selected) ? 1 : 0) +
               (withExtras ? BitsBelow(mask, selected) : 0);
    }
    // A selected main layer hides the whole second list, which comes after it.
    const int count = mLayerSelected != 0 ? 0 : mSecondLayerCount;
    return count + (withExtras ? BitsBelow(mask, count) : 0);
}

// The list is main layers, then one window entry if there are main layers, then the second list.
// Three main layers and two single second layers make 6.
int RideInfo::GetTotalVinylLayerCount(bool withExtras) const {
    const bool window =
        GetPart(kCarSlotLivery) == nullptr && GetPart(kCarSlotVectorVinyl) == nullptr && mLayerCount != 0;
    return GetDecalLayerCount() + GetSecondListLayerCount(withExtras) + (window ? 1 : 0);
}

// The window vinyl is found by a name built from the car type's base name. An unknown car type
// gives null.
const CarPart* RideInfo::GetWindowVinylPart() const {
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(mCarType);
    if (info == nullptr) return nullptr;
    char name[64];
    std::snprintf(name, sizeof(name), "%s_WINDOW", info->mBaseName);
    return CarPartDatabase::GetCarPart("RideInfo::GetVinylPart", mCarType, kCarSlotVectorVinyl,
                                       StringHash(name), -1);
}

// A vector vinyl answers for every index from 0 up. Second list entries are counted by layer here,
// not by extra copy, unlike the entries of DescribeVinylLayer.
const CarPart* RideInfo::GetVinylPart(int index) const {
    if (GetPart(kCarSlotLivery) != nullptr || index < 0) return nullptr;
    if (const CarPart* vector = GetPart(kCarSlotVectorVinyl)) return vector;
    const int decals = GetDecalLayerCount();
    if (index < decals) {
        const RideVinylLayer* layer = GetVinylLayer(index);
        return layer != nullptr ? &layer->mVinyl : nullptr;
    }
    if (mLayerCount != 0) {
        if (index == decals) return GetWindowVinylPart();
        // Skips the window entry: with three main layers, index 3 is the window and index 4
        // becomes second layer 0.
        --index;
    }
    const RideSecondLayer* layer = GetSecondaryVinylLayer(index - decals);
    return layer != nullptr ? &layer->mVinyl : nullptr;
}

// Gives the selected layer's place in the full list, extra copies included. With three main
// layers, second layer 2 selected and layer 0 doubled, that is 3 + 1 + 2 + 1 = 7. Without a
// selection it is -1.
int RideInfo::GetSelectedVinylLayer() const {
    if (mLayerSelected != 0) return mSelectedLayer;
    if (mSecondLayerSelected != 0) {
        const bool window =
            GetPart(kCarSlotLivery) == nullptr && GetPart(kCarSlotVectorVinyl) == nullptr && mLayerCount != 0;
        return GetDecalLayerCount() + (window ? 1 : 0) + mSelectedSecondLayer +
               BitsBelow(SecondMask(mSecondLayerMask), mSelectedSecondLayer);
    }
    return -1;
}

// The bytes are blue, green, red, alpha. The colour stays opaque black when there is no body paint
// part, or when the paint in use has no material.
void RideInfo::GetBodyColour(uint8_t out[4]) const {
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
    if (mPaintInUse[0] == 0) {
        const CarPart* paint = GetPart(kCarSlotBodyPaint);
        if (paint == nullptr) return;
        // The part's name hash doubles as a material key; the part's own colour attributes serve
        // when no such material exists.
        if (const void* material = render::FindLightMaterial(paint->GetPartNameHash(), false)) {
            MaterialColour(material, out);
        } else {
            out[0] = uint8_t(paint->GetAttributeInt(StringHash("BLUE"), 0));
            out[1] = uint8_t(paint->GetAttributeInt(StringHash("GREEN"), 0));
            out[2] = uint8_t(paint->GetAttributeInt(StringHash("RED"), 0));
        }
    } else if (mPaints[0].mMaterial != nullptr) {
        MaterialColour(mPaints[0].mMaterial, out);
    }
}

// The checksum runs over the raw bytes of the first n layers, so any changed byte in them gives a
// new input. The mirror mask lies outside the layers, and callers add it themselves.
uint32_t RideInfo::GetLayerSignature(int n) const {
    if (const CarPart* vector = GetPart(kCarSlotVectorVinyl)) return vector->GetPartNameHash();
    n = std::clamp(n, 0, int(kMaxLayers));
    return CksumCrc32(mVinylLayers, uint32_t(n) * uint32_t(sizeof(RideVinylLayer)), 0xFFFFFFFFu);
}

uint32_t RideInfo::GetSecondListSignature(int n) const {
    if (const CarPart* livery = GetPart(kCarSlotLivery)) return livery->GetPartNameHash();
    n = std::clamp(n, 0, int(kMaxLayers));
    return CksumCrc32(mSecondLayers, uint32_t(n) * uint32_t(sizeof(RideSecondLayer)), 0xFFFFFFFFu);
}

// The unsigned sum may wrap, which does no harm to a cache key. The multipliers differ so that the
// selection fields weigh differently: main layer 2 selected adds 7877 + 2 * 7879 = 23635.
uint32_t RideInfo::GetVinylSignature() const {
    return mCarType + GetLayerSignature(mLayerCount) + GetSecondListSignature(mSecondLayerCount) +
           mLayerMask + mSecondLayerMask[0] + 7883u * mSecondLayerSelected + 7901u * mSelectedSecondLayer +
           7877u * mLayerSelected + 7879u * mSelectedLayer + 7873u * mVinylEdit - 1u;
}

// Covers what lies before the selected layer, not that layer itself, so editing it keeps the
// signature. For a second layer that means all main layers and the second layers before it.
// Without a selection the result is 0.
uint32_t RideInfo::GetSelectionSignature() const {
    if (mLayerSelected != 0)
        return mCarType - 1u + GetLayerSignature(mSelectedLayer) + LowBits(mLayerMask, mSelectedLayer);
    if (mSecondLayerSelected != 0)
        return mCarType - 1u + GetLayerSignature(mLayerCount) + GetSecondListSignature(mSelectedSecondLayer) +
               LowBits(mSecondLayerMask[0], mSelectedSecondLayer) + mLayerMask;
    return 0;
}

// Entries follow the full list: main layers, window, then second layers with each extra copy as
// its own entry. Once the first checks pass, out is reset, so a later false return still leaves it
// changed.
bool RideInfo::DescribeVinylLayer(int entry, VinylLayerDescription* out) const {
    if (out == nullptr || entry < 0 || GetPart(kCarSlotLivery) != nullptr) return false;
    *out = VinylLayerDescription();
    GetBodyColour(out->mBodyColour);
    auto named = [out](const CarPart& part) {
        out->mNameHash = part.GetPartNameHash();
        out->mName = part.GetName();
        return true;
    };
    if (const CarPart* vector = GetPart(kCarSlotVectorVinyl)) return named(*vector);
    const int decals = GetDecalLayerCount();
    if (entry < decals) {
        const RideVinylLayer* layer = GetVinylLayer(entry);
        if (layer == nullptr) return false;
        named(layer->mVinyl);
        out->mExtraCopy = IsVinylLayerMirrored(entry);
        out->mTransform = PlacementOf(layer->mPlacement);
        for (int i = 0; i < 4; ++i) {
            const uint32_t id = layer->mVinyl.GetAttributeInt(kColourIdKeys[i], 0);
            const RideLayerColour& colour = layer->mColours[i];
            // Ids without a swatch are skipped, so the colours are packed and their index may
            // differ from the layer's colour entry.
            if (id != 0 && colour.mSwatch.IsPresent())
                AddColour(out, id, colour.mSwatch, colour.mFirst, colour.mSecond);
        }
        return true;
    }
    int position = entry - decals;
    if (mLayerCount != 0) {
        if (position == 0) {
            const CarPart* window = GetWindowVinylPart();
            return window != nullptr && named(*window);
        }
        --position;
    }
    // FindCombinedLayer ignores the selection, so this test is what keeps out the layers that a
    // selection hides.
    if (position >= GetSecondListLayerCount(true)) return false;
    bool mirroredCopy = false;
    const RideSecondLayer* layer = FindCombinedLayer(position, &mirroredCopy);
    if (layer == nullptr || !layer->mVinyl.IsPresent()) return false;
    named(layer->mVinyl);
    out->mTransform = PlacementOf(layer->mPlacement);
    if (mirroredCopy) {
        // The copy lands on the other side: x mirrored about the middle.
        out->mTransform.a = -out->mTransform.a;
        out->mTransform.c = -out->mTransform.c;
        // Replacing x by 1 - x negates both of its factors and turns an offset of 0.25 into 0.75;
        // y is not touched.
        out->mTransform.tx = 1.0f - out->mTransform.tx;
    }
    const uint32_t id = layer->mVinyl.GetAttributeInt(kColourIdKeys[0], 0);
    if (id != 0 && layer->mSwatch.IsPresent())
        AddColour(out, id, layer->mSwatch, layer->mFirst, layer->mSecond);
    return true;
}
