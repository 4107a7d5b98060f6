// One saved customisation of one car: parts per slot, paints, body kit, ride
// drop, vinyl and decal layers, body-morph and tuning values and the sharing
// identity. Plain data of a fixed 1,964-byte layout: the car database and the
// save code copy it byte for byte, and shared records arrive from other
// players, so every count and index read from it is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Paint entry of one paint area: its group and swatch part references and the
// two colour coordinates (0.0-1.0).
struct FEBlueprintPaint {
    uint16_t mGroupPart;
    uint16_t mSwatchPart;
    float mFirst;
    float mSecond;
};
static_assert(sizeof(FEBlueprintPaint) == 12);

// One colour of a layer: the part reference of its paint swatch (-1 none)
// and the two coordinate bytes.
struct FELayerColour {
    int16_t mPart;
    uint8_t mFirst;
    uint8_t mSecond;
};
static_assert(sizeof(FELayerColour) == 4);

// Placement bytes 2-9 of a layer, carried unchanged into the ride
// configuration: two 16-bit words, then bytes 3, 4, 5 and a flag/value byte.
struct FELayerPlacement {
    uint8_t mBytes[8];
};
static_assert(sizeof(FELayerPlacement) == 8);

struct FEVinylLayer {
    int16_t mPart;
    FELayerPlacement mPlacement;
    FELayerColour mColours[4];

    FEVinylLayer();
};
static_assert(sizeof(FEVinylLayer) == 26);
static_assert(offsetof(FEVinylLayer, mPlacement) == 2 && offsetof(FEVinylLayer, mColours) == 10);

struct FEDecalLayer {
    int16_t mPart;
    FELayerPlacement mPlacement;
    FELayerColour mColours[1];

    FEDecalLayer();
};
static_assert(sizeof(FEDecalLayer) == 14);
static_assert(offsetof(FEDecalLayer, mPlacement) == 2 && offsetof(FEDecalLayer, mColours) == 10);

class FEBlueprint {
public:
    static constexpr int kNumPartSlots = 162;
    static constexpr int kNumPaints = 12;
    static constexpr int kMaxLayers = 20;
    static constexpr int kNumVinylColours = 4;
    static constexpr int kNumDecalColours = 1;
    static constexpr int kNumMorphZones = 41;
    static constexpr int kNumMorphValues = 11;
    static constexpr int kNumTuningValues = 32;
    static constexpr int kNameSize = 32;
    static constexpr int kGuidTextSize = 21;         // twenty digits and the terminator
    static constexpr uint32_t kMaxBlueprintType = 3; // the car's race mode column
    static constexpr uint16_t kNoPart = 0xFFFF;

    FEBlueprint();

    // Checks one stored or received record before use: exactly one record's
    // size, both layer counts 0-20 and the blueprint type (the class column
    // it names) 0-3. The name may fill its 32 bytes: every reader stops at
    // the field's end.
    static bool CheckRecord(const void* data, size_t size);

    void Clear();

    bool SetPartId(int slot, uint16_t id);
    uint16_t GetPartId(int slot) const;

    // Counts as stored, but never above the layer table's size.
    int GetVinylLayerCount() const;
    int GetDecalLayerCount() const;

    void SetVinylMirror(int layer, bool on);
    void SetDecalMirror(int layer, bool on);
    bool GetVinylMirror(int layer) const;
    bool GetDecalMirror(int layer) const;

    bool SetVinylPlacement(int layer, const uint8_t placement[8]);
    bool SetDecalPlacement(int layer, const uint8_t placement[8]);

    bool DeleteVinylLayer(int layer);
    bool DeleteDecalLayer(int layer);
    bool MoveVinylLayer(bool towardsBack, int layer);
    bool MoveDecalLayer(bool towardsBack, int layer);

    // Inserts a zeroed layer at index (an index above the count is taken as
    // the count) with its part set when partReference is not null.
    bool InsertVinylLayer(int index, const int16_t* partReference);
    bool InsertDecalLayer(int index, const int16_t* partReference);

    bool SetVinylLayerPart(int layer, int16_t partReference);
    bool GetVinylLayerPart(int layer, int16_t* partReference) const;
    bool SetDecalLayerPart(int layer, int16_t partReference);
    bool GetDecalLayerPart(int layer, int16_t* partReference) const;

    // Colour c of a layer from its swatch part reference and a colour-chooser
    // position (s 0-12, v 0-8).
    bool SetVinylColour(int layer, int colour, int16_t partReference, int s, int v);
    bool SetDecalColour(int layer, int colour, int16_t partReference, int s, int v);
    bool GetVinylColour(int layer, int colour, FELayerColour* out) const;
    bool GetDecalColour(int layer, int colour, FELayerColour* out) const;

    bool SetPaintColour(int paint, float first, float second);

    void SetMorphValue(int zone, int value, float x);
    float GetMorphValue(int zone, int value) const;

    // The text must be exactly twenty hexadecimal digits, or nothing changes:
    // a shorter or longer text, the empty one too, is refused.
    bool SetGuidFromText(const char* text);
    // Needs room for kGuidTextSize characters; all-zero parts give "".
    bool GetGuidText(char* text, int size) const;

    void SetName(const char* text);
    // Always terminated; at most size - 1 characters.
    void GetName(char* text, int size) const;
    bool GetDisplayName(char* text, int size) const;

    // The word and bit of the car's unlocked-kit table that this blueprint's
    // body kit names; false when type or number are outside the table.
    bool GetBodyKitUnlockBit(int* word, uint32_t* mask) const;

    uint16_t mGuid[5];
    uint16_t mKeptWord;
    uint32_t mCreatorId;
    char mName[kNameSize];
    int32_t mShareNumber;
    uint16_t mPartIds[kNumPartSlots];
    uint8_t mPaintValid[kNumPaints];
    FEBlueprintPaint mPaints[kNumPaints];
    uint8_t mBaseMaterial[kNumPaints];
    uint32_t mBlueprintType;
    uint32_t mBodyKitType;
    uint32_t mBodyKitNumber;
    float mRideDrop;
    FEVinylLayer mVinylLayers[kMaxLayers];
    uint32_t mVinylMirrorBits;
    uint32_t mNumVinylLayers;
    FEDecalLayer mDecalLayers[kMaxLayers];
    uint32_t mDecalMirrorBits;
    uint32_t mNumDecalLayers;
    int32_t mUnusedMinusOne;
    uint8_t mMorphsmith[kNumMorphZones][kNumMorphValues];
    uint8_t mPad;
    float mTuning[kNumTuningValues];
    uint32_t mCarTypeKey;
};

static_assert(sizeof(FEBlueprint) == 1964);
static_assert(std::is_standard_layout_v<FEBlueprint> && std::is_trivially_copyable_v<FEBlueprint>);
static_assert(offsetof(FEBlueprint, mGuid) == 0 && offsetof(FEBlueprint, mKeptWord) == 10);
static_assert(offsetof(FEBlueprint, mCreatorId) == 12);
static_assert(offsetof(FEBlueprint, mName) == 16);
static_assert(offsetof(FEBlueprint, mShareNumber) == 48);
static_assert(offsetof(FEBlueprint, mPartIds) == 52);
static_assert(offsetof(FEBlueprint, mPaintValid) == 376);
static_assert(offsetof(FEBlueprint, mPaints) == 388);
static_assert(offsetof(FEBlueprint, mBaseMaterial) == 532);
static_assert(offsetof(FEBlueprint, mBlueprintType) == 544);
static_assert(offsetof(FEBlueprint, mBodyKitType) == 548);
static_assert(offsetof(FEBlueprint, mBodyKitNumber) == 552);
static_assert(offsetof(FEBlueprint, mRideDrop) == 556);
static_assert(offsetof(FEBlueprint, mVinylLayers) == 560);
static_assert(offsetof(FEBlueprint, mVinylMirrorBits) == 1080);
static_assert(offsetof(FEBlueprint, mNumVinylLayers) == 1084);
static_assert(offsetof(FEBlueprint, mDecalLayers) == 1088);
static_assert(offsetof(FEBlueprint, mDecalMirrorBits) == 1368);
static_assert(offsetof(FEBlueprint, mNumDecalLayers) == 1372);
static_assert(offsetof(FEBlueprint, mUnusedMinusOne) == 1376);
static_assert(offsetof(FEBlueprint, mMorphsmith) == 1380);
static_assert(offsetof(FEBlueprint, mPad) == 1831);
static_assert(offsetof(FEBlueprint, mTuning) == 1832);
static_assert(offsetof(FEBlueprint, mCarTypeKey) == 1960);

// Localisation hash of the mode name of a blueprint type.
uint32_t BlueprintModeNameHash(uint32_t blueprintType);

// Template of a blueprint's display name; it is formatted with the mode name,
// the share number and the name, in that order.
constexpr uint32_t kBlueprintDisplayNameHash = 0xC6942EA8;

// The localiser sits above this record; it installs the routine that looks up
// the template and mode name and formats the display name into text.
using BlueprintDisplayNameFormatter = bool (*)(char* text, int size, uint32_t templateHash,
                                               uint32_t modeNameHash, int shareNumber, const char* name);
void SetBlueprintDisplayNameFormatter(BlueprintDisplayNameFormatter formatter);

// Display name from explicit values; an empty text and false when no
// formatter is installed or the buffer is unusable.
bool FormatBlueprintDisplayName(uint32_t blueprintType, int shareNumber, const char* name, char* text,
                                int size);

// The customisation screens keep each paint's coordinates also as
// colour-chooser positions: s = (1 - first) x 13, v = (1 - second) x 8.
void PaintPositionFromColour(float first, float second, uint8_t* s, uint8_t* v);
void PaintColourFromPosition(uint8_t s, uint8_t v, float* first, float* second);
// Coordinate bytes of a layer colour for a colour-chooser position.
void LayerColourBytesFromPosition(int s, int v, uint8_t* first, uint8_t* second);
