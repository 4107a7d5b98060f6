/*
 * Edits one blueprint, the saved description of a car's parts, paint, vinyl and decal layers, body
 * shape and name, and converts its values to and from the forms the screens use. Vinyls and decals
 * share the same template helpers, which keep three things in step: the layer array, its count and
 * a word with one mirror bit per layer. Setters check their indices and mostly report a refusal by
 * returning false. The free functions at the end build display names through an installed
 * formatter and translate between colour values and chooser positions.
 */
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstdio>
#include <cstring>

namespace {

// While this is null, FormatBlueprintDisplayName returns false with an empty text.
BlueprintDisplayNameFormatter gDisplayNameFormatter = nullptr;

constexpr uint8_t kFreshPlacement[8] = {0, 0, 0, 0, 0, 255, 255, 0};

// Tests against the size of the table, not the number of layers in use, so the part, placement and
// colour accessors also reach slots beyond the count.
bool LayerIndexValid(int layer) {
    return layer >= 0 && layer < FEBlueprint::kMaxLayers;
}

// A count read from a shared record may be anything; the layer operations
// refuse a table whose count is past its end rather than read beyond it.
bool CountValid(uint32_t count) {
    return count <= uint32_t(FEBlueprint::kMaxLayers);
}

// The index wraps to 0-31, which keeps the shift defined for whatever a caller passes: 33
// addresses bit 1 and -1 addresses bit 31. The public mirror methods rely on this, as they do no
// check of their own.
void SetBit(uint32_t& word, int bit, bool on) {
    const uint32_t mask = 1u << (bit & 31);
    word = on ? (word | mask) : (word & ~mask);
}

bool GetBit(uint32_t word, int bit) {
    return (word >> (bit & 31)) & 1u;
}

// Closes the gap by moving later layers down one place together with their mirror bits. Deleting
// layer 1 of 4 moves layers 2 and 3 to places 1 and 2 and leaves a count of 3.
template <typename Layer> bool DeleteLayer(Layer* layers, uint32_t& count, uint32_t& mirror, int layer) {
    if (!CountValid(count) || count == 0 || layer < 0 || uint32_t(layer) >= count) return false;
    const int last = int(count) - 1;
    // Goes upwards so that each layer is copied before its own place is overwritten.
    for (int k = layer; k < last; ++k) {
        std::memcpy(static_cast<void*>(&layers[k]), &layers[k + 1], sizeof(Layer));
        SetBit(mirror, k, GetBit(mirror, k + 1));
    }
    // The old last layer stays behind the count.
    --count;
    return true;
}

// Swaps a layer with its neighbour, where towards the back means the higher index. The first layer
// cannot move forward nor the last one backward; both cases return false and change nothing.
template <typename Layer>
bool MoveLayer(Layer* layers, uint32_t count, uint32_t& mirror, bool towardsBack, int layer) {
    if (!CountValid(count) || layer < 0 || uint32_t(layer) >= count) return false;
    const int partner = towardsBack ? layer + 1 : layer - 1;
    if (partner < 0 || uint32_t(partner) >= count) return false;
    Layer held;
    std::memcpy(static_cast<void*>(&held), &layers[layer], sizeof(Layer));
    std::memcpy(static_cast<void*>(&layers[layer]), &layers[partner], sizeof(Layer));
    std::memcpy(static_cast<void*>(&layers[partner]), &held, sizeof(Layer));
    // The first bit is saved because the next line overwrites it.
    const bool a = GetBit(mirror, layer);
    SetBit(mirror, layer, GetBit(mirror, partner));
    SetBit(mirror, partner, a);
    return true;
}

// Makes room at index by moving later layers up one place, mirror bits included. A full table is
// refused. An index past the end appends instead of leaving a gap: with 2 layers in use, index 7
// becomes 2.
template <typename Layer>
bool InsertLayer(Layer* layers, uint32_t& count, uint32_t& mirror, int index, const int16_t* part) {
    if (!CountValid(count) || index < 0 || index >= FEBlueprint::kMaxLayers ||
        count >= uint32_t(FEBlueprint::kMaxLayers))
        return false;
    if (uint32_t(index) > count) index = int(count);
    // Runs from the top down; going upwards would copy the layer at index over all those after it.
    for (int k = int(count); k > index; --k) {
        std::memcpy(static_cast<void*>(&layers[k]), &layers[k - 1], sizeof(Layer));
        SetBit(mirror, k, GetBit(mirror, k - 1));
    }
    // The new layer starts as zero bytes, not with the values of the layer constructor, so without
    // a part pointer its mPart is 0 and not -1.
    std::memset(static_cast<void*>(&layers[index]), 0, sizeof(Layer));
    if (part) layers[index].mPart = *part;
    SetBit(mirror, index, false);
    ++count;
    return true;
}

// Two limits apply: kNameSize, because a full stored name has no terminator, and size - 1, which
// leaves room for the one added here.
void CopyName(char* out, int size, const char* name) {
    if (!out || size <= 0) return;
    size_t length = 0;
    while (length < size_t(FEBlueprint::kNameSize) && length + 1 < size_t(size) && name[length] != '\0')
        ++length;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Truncates a chooser coordinate to 0..limit; NaN counts as 0.
uint8_t ChooserStep(float x, float limit) {
    if (!(x >= 0.0f)) return 0;
    // Clamping comes before the cast because converting a float outside the target's range is
    // undefined.
    if (x > limit) x = limit;
    return uint8_t(int(x));
}

} // namespace

// These values hold for a layer constructed by itself. Clear fills a blueprint's layer tables with
// 0xFF bytes instead, which gives the same -1 part references but a different placement.
FEVinylLayer::FEVinylLayer() : mPart(-1), mPlacement{}, mColours{} {
    std::memcpy(mPlacement.mBytes, kFreshPlacement, sizeof(kFreshPlacement));
    for (FELayerColour& c : mColours)
        c = {-1, 0, 0};
}

FEDecalLayer::FEDecalLayer() : mPart(-1), mPlacement{}, mColours{} {
    std::memcpy(mPlacement.mBytes, kFreshPlacement, sizeof(kFreshPlacement));
    for (FELayerColour& c : mColours)
        c = {-1, 0, 0};
}

FEBlueprint::FEBlueprint() {
    // Start from zero bytes so that what Clear leaves alone (bytes 10-11, the
    // paint entries, the mirror words) is never stale memory in a save.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    mCarTypeKey = 0;
    Clear();
}

// Returns the blueprint to an empty state but keeps the car type, the paint colours and the mirror
// bits. Leftover mirror bits do not carry over to new layers, because InsertLayer clears the bit
// of the layer it adds.
void FEBlueprint::Clear() {
    std::memset(mGuid, 0, sizeof(mGuid));
    mCreatorId = 0;
    std::memset(mName, 0, sizeof(mName));
    mShareNumber = 0;
    for (uint16_t& id : mPartIds)
        id = kNoPart;
    std::memset(mPaintValid, 0, sizeof(mPaintValid));
    std::memset(mBaseMaterial, 0, sizeof(mBaseMaterial));
    mBlueprintType = 0;
    mBodyKitType = 1;
    mBodyKitNumber = 0;
    mRideDrop = 0.5f;
    // With all bytes 0xFF, the 16-bit part references read as -1.
    std::memset(static_cast<void*>(mVinylLayers), 0xFF, sizeof(mVinylLayers));
    mNumVinylLayers = 0;
    std::memset(static_cast<void*>(mDecalLayers), 0xFF, sizeof(mDecalLayers));
    mNumDecalLayers = 0;
    mUnusedMinusOne = -1;
    std::memset(mMorphsmith, 0, sizeof(mMorphsmith));
    for (float& t : mTuning)
        t = 0.0f;
}

bool FEBlueprint::SetPartId(int slot, uint16_t id) {
    if (slot < 0 || slot >= kNumPartSlots) return false;
    mPartIds[slot] = id;
    return true;
}

// A slot outside the table gives 0, while a slot emptied by Clear gives kNoPart.
uint16_t FEBlueprint::GetPartId(int slot) const {
    if (slot < 0 || slot >= kNumPartSlots) return 0;
    return mPartIds[slot];
}

// A count past the end of the table is reported as kMaxLayers, so a caller looping up to it stays
// inside the array. Insert, delete and move refuse such a blueprint instead.
int FEBlueprint::GetVinylLayerCount() const {
    return CountValid(mNumVinylLayers) ? int(mNumVinylLayers) : kMaxLayers;
}

int FEBlueprint::GetDecalLayerCount() const {
    return CountValid(mNumDecalLayers) ? int(mNumDecalLayers) : kMaxLayers;
}

void FEBlueprint::SetVinylMirror(int layer, bool on) {
    SetBit(mVinylMirrorBits, layer, on);
}
void FEBlueprint::SetDecalMirror(int layer, bool on) {
    SetBit(mDecalMirrorBits, layer, on);
}
bool FEBlueprint::GetVinylMirror(int layer) const {
    return GetBit(mVinylMirrorBits, layer);
}
bool FEBlueprint::GetDecalMirror(int layer) const {
    return GetBit(mDecalMirrorBits, layer);
}

// The caller must supply at least eight readable bytes; they are copied as they are.
bool FEBlueprint::SetVinylPlacement(int layer, const uint8_t placement[8]) {
    if (!LayerIndexValid(layer) || !placement) return false;
    std::memcpy(mVinylLayers[layer].mPlacement.mBytes, placement, 8);
    return true;
}

bool FEBlueprint::SetDecalPlacement(int layer, const uint8_t placement[8]) {
    if (!LayerIndexValid(layer) || !placement) return false;
    std::memcpy(mDecalLayers[layer].mPlacement.mBytes, placement, 8);
    return true;
}

bool FEBlueprint::DeleteVinylLayer(int layer) {
    return DeleteLayer(mVinylLayers, mNumVinylLayers, mVinylMirrorBits, layer);
}

bool FEBlueprint::DeleteDecalLayer(int layer) {
    return DeleteLayer(mDecalLayers, mNumDecalLayers, mDecalMirrorBits, layer);
}

bool FEBlueprint::MoveVinylLayer(bool towardsBack, int layer) {
    return MoveLayer(mVinylLayers, mNumVinylLayers, mVinylMirrorBits, towardsBack, layer);
}

bool FEBlueprint::MoveDecalLayer(bool towardsBack, int layer) {
    return MoveLayer(mDecalLayers, mNumDecalLayers, mDecalMirrorBits, towardsBack, layer);
}

bool FEBlueprint::InsertVinylLayer(int index, const int16_t* partReference) {
    return InsertLayer(mVinylLayers, mNumVinylLayers, mVinylMirrorBits, index, partReference);
}

bool FEBlueprint::InsertDecalLayer(int index, const int16_t* partReference) {
    return InsertLayer(mDecalLayers, mNumDecalLayers, mDecalMirrorBits, index, partReference);
}

bool FEBlueprint::SetVinylLayerPart(int layer, int16_t partReference) {
    if (!LayerIndexValid(layer)) return false;
    mVinylLayers[layer].mPart = partReference;
    return true;
}

bool FEBlueprint::GetVinylLayerPart(int layer, int16_t* partReference) const {
    if (!LayerIndexValid(layer) || !partReference) return false;
    *partReference = mVinylLayers[layer].mPart;
    return true;
}

bool FEBlueprint::SetDecalLayerPart(int layer, int16_t partReference) {
    if (!LayerIndexValid(layer)) return false;
    mDecalLayers[layer].mPart = partReference;
    return true;
}

bool FEBlueprint::GetDecalLayerPart(int layer, int16_t* partReference) const {
    if (!LayerIndexValid(layer) || !partReference) return false;
    *partReference = mDecalLayers[layer].mPart;
    return true;
}

// Takes chooser positions but stores colour bytes. GetVinylColour returns those bytes, not the
// positions given here.
bool FEBlueprint::SetVinylColour(int layer, int colour, int16_t partReference, int s, int v) {
    if (!LayerIndexValid(layer) || colour < 0 || colour >= kNumVinylColours) return false;
    FELayerColour& c = mVinylLayers[layer].mColours[colour];
    c.mPart = partReference;
    LayerColourBytesFromPosition(s, v, &c.mFirst, &c.mSecond);
    return true;
}

bool FEBlueprint::SetDecalColour(int layer, int colour, int16_t partReference, int s, int v) {
    if (!LayerIndexValid(layer) || colour < 0 || colour >= kNumDecalColours) return false;
    FELayerColour& c = mDecalLayers[layer].mColours[colour];
    c.mPart = partReference;
    LayerColourBytesFromPosition(s, v, &c.mFirst, &c.mSecond);
    return true;
}

bool FEBlueprint::GetVinylColour(int layer, int colour, FELayerColour* out) const {
    if (!LayerIndexValid(layer) || colour < 0 || colour >= kNumVinylColours || !out) return false;
    *out = mVinylLayers[layer].mColours[colour];
    return true;
}

bool FEBlueprint::GetDecalColour(int layer, int colour, FELayerColour* out) const {
    if (!LayerIndexValid(layer) || colour < 0 || colour >= kNumDecalColours || !out) return false;
    *out = mDecalLayers[layer].mColours[colour];
    return true;
}

bool FEBlueprint::SetPaintColour(int paint, float first, float second) {
    if (paint < 0 || paint >= kNumPaints) return false;
    mPaints[paint].mFirst = first;
    mPaints[paint].mSecond = second;
    return true;
}

void FEBlueprint::SetMorphValue(int zone, int value, float x) {
    if (zone < 0 || zone >= kNumMorphZones || value < 0 || value >= kNumMorphValues) return;
    if (!(x >= 0.0f && x <= 1.0f)) return; // also refuses NaN
    // Stored as whole hundredths, cut and not rounded: 0.505 becomes 50 and reads back as 0.5. The
    // range test above keeps the result within 0-100, which fits the byte.
    mMorphsmith[zone][value] = uint8_t(int(x * 100.0f));
}

float FEBlueprint::GetMorphValue(int zone, int value) const {
    // Stored bytes never read back as negative, so -1 clearly marks a bad index.
    if (zone < 0 || zone >= kNumMorphZones || value < 0 || value >= kNumMorphValues) return -1.0f;
    return float(mMorphsmith[zone][value]) / 100.0f;
}

bool FEBlueprint::SetGuidFromText(const char* text) {
    if (!text) return false;
    // Exactly twenty digits, the form GetGuidText writes: a shorter or longer
    // text (the empty one too) is refused and the GUID stays as it was.
    uint16_t parts[5];
    // Each group of four digits becomes one 16-bit word, the first digit highest: "00A3" gives
    // 0x00A3. The words collect in a local array so that a bad digit late in the text cannot leave
    // mGuid half changed.
    for (int group = 0; group < 5; ++group) {
        unsigned part = 0;
        for (int k = 0; k < 4; ++k) {
            // A terminator is not a digit, so this never reads past it.
            const int digit = HexValue(text[group * 4 + k]);
            if (digit < 0) return false;
            part = part << 4 | unsigned(digit);
        }
        parts[group] = uint16_t(part);
    }
    // The twenty characters before this one were all digits, so the text reaches at least this
    // far.
    if (text[kGuidTextSize - 1] != '\0') return false;
    std::memcpy(mGuid, parts, sizeof(mGuid));
    return true;
}

// An all-zero GUID counts as unset and gives an empty text with a true result. A buffer that is
// too small also gets an empty text, but the result is false.
bool FEBlueprint::GetGuidText(char* text, int size) const {
    if (!text || size <= 0) return false;
    text[0] = '\0';
    if (size < kGuidTextSize) return false;
    if ((mGuid[0] | mGuid[1] | mGuid[2] | mGuid[3] | mGuid[4]) == 0) return true;
    std::snprintf(text, size_t(size), "%04X%04X%04X%04X%04X", unsigned(mGuid[0]), unsigned(mGuid[1]),
                  unsigned(mGuid[2]), unsigned(mGuid[3]), unsigned(mGuid[4]));
    return true;
}

bool FEBlueprint::CheckRecord(const void* data, size_t size) {
    if (data == nullptr || size != sizeof(FEBlueprint)) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // Copies the word out byte by byte, because the raw data need not be aligned for a 32-bit read
    // and is not yet known to hold a valid blueprint.
    auto word = [p](size_t offset) {
        uint32_t v;
        std::memcpy(&v, p + offset, sizeof v);
        return v;
    };
    return CountValid(word(offsetof(FEBlueprint, mNumVinylLayers))) &&
           CountValid(word(offsetof(FEBlueprint, mNumDecalLayers))) &&
           word(offsetof(FEBlueprint, mBlueprintType)) <= kMaxBlueprintType;
}

void FEBlueprint::SetName(const char* text) {
    int k = 0;
    if (text)
        for (; k < kNameSize && text[k] != '\0'; ++k)
            mName[k] = text[k];
    // Zeroes the rest so that no part of a longer earlier name stays in the record.
    for (; k < kNameSize; ++k)
        mName[k] = '\0';
}

void FEBlueprint::GetName(char* text, int size) const {
    CopyName(text, size, mName);
}

bool FEBlueprint::GetDisplayName(char* text, int size) const {
    // One byte longer than the field, since a name that fills mName has no terminator and the
    // formatter gets a terminated string.
    char name[kNameSize + 1];
    CopyName(name, sizeof(name), mName);
    return FormatBlueprintDisplayName(mBlueprintType, mShareNumber, name, text, size);
}

// The kit type picks one of four words and the kit number a bit in it: type 2 with number 5 gives
// word 2 and mask 0x20. Numbers above 31 are refused because the shift would be undefined.
bool FEBlueprint::GetBodyKitUnlockBit(int* word, uint32_t* mask) const {
    if (mBodyKitType > 3 || mBodyKitNumber > 31 || !word || !mask) return false;
    *word = int(mBodyKitType);
    *mask = 1u << mBodyKitNumber;
    return true;
}

uint32_t BlueprintModeNameHash(uint32_t blueprintType) {
    switch (blueprintType) {
    case 1:
        return 0x3D9D71EE;
    case 2:
        return 0xAC88A553;
    case 3:
        return 0x3EABB786;
    // Type 0 and unknown types share this name.
    default:
        return 0xAC8A4B87;
    }
}

void SetBlueprintDisplayNameFormatter(BlueprintDisplayNameFormatter formatter) {
    gDisplayNameFormatter = formatter;
}

// The text is emptied before the formatter runs and its last byte is set to zero afterwards, so
// the caller gets a terminated string whatever the formatter does within the buffer. A null name
// is passed on as an empty one.
bool FormatBlueprintDisplayName(uint32_t blueprintType, int shareNumber, const char* name, char* text,
                                int size) {
    if (!text || size <= 0) return false;
    text[0] = '\0';
    if (!gDisplayNameFormatter) return false;
    const bool done =
        gDisplayNameFormatter(text, size, kBlueprintDisplayNameHash, BlueprintModeNameHash(blueprintType),
                              shareNumber, name ? name : "");
    text[size - 1] = '\0';
    return done;
}

// The scale runs backwards: 1.0 is position 0, and 0.0 is position 13 for the first value or 8 for
// the second. Fractions are cut, so a first value of 0.5 gives 6.5 and then position 6, which
// PaintColourFromPosition turns back into about 0.538.
void PaintPositionFromColour(float first, float second, uint8_t* s, uint8_t* v) {
    *s = ChooserStep((1.0f - first) * 13.0f, 13.0f);
    *v = ChooserStep((1.0f - second) * 8.0f, 8.0f);
}

void PaintColourFromPosition(uint8_t s, uint8_t v, float* first, float* second) {
    *first = 1.0f - float(s) / 13.0f;
    *second = 1.0f - float(v) / 8.0f;
}

// Layer colours are bytes that fall as the position rises. Position 6 gives 255 - 117 = 138 for
// the first byte. The first position stops at 12 but is divided by 13, so that byte goes no lower
// than 20.
void LayerColourBytesFromPosition(int s, int v, uint8_t* first, uint8_t* second) {
    // Positions outside the chooser are held at its edges.
    s = s < 0 ? 0 : (s > 12 ? 12 : s);
    // The second position uses its full scale of 8: 0 gives 255, 4 gives 255 - 127 = 128, and 8
    // gives 0.
    v = v < 0 ? 0 : (v > 8 ? 8 : v);
    *first = uint8_t(255 - int(float(s) / 13.0f * 255.0f));
    *second = uint8_t(255 - int(float(v) * 0.125f * 255.0f));
}
