#pragma once
// The paint table that ties paint indexes to part slots, the light-material
// keys each paint is drawn with, and the paint group and swatch slots.
#include "core/Hash.h"

#include <cstdint>

inline constexpr int kNumPaintTableRows = 19;
inline constexpr int kNumPaintIndexes = 12;
inline constexpr int kMaxPaintMaterialKeys = 4;
// The window tint's paint index and its default light material.
inline constexpr int kWindowTintPaint = 10;
inline constexpr uint32_t kWindowTintMaterialKey = 0x471A1DCA;
// Flag GetSlotPaint sets for a part painted with the flagged paint.
inline constexpr uint32_t kFlaggedPaintFlag = 0x4000000;
// Paint index FindPaintIndex answers when no row matches.
inline constexpr int kNoPaintIndex = 13;

// The slot of row 0-18; -1 for other rows.
int GetPaintTableSlot(int row);
// The paint index of the n-th row (0-based, table order) whose slot
// matches; kNoPaintIndex when there is none. *rowsFound (when given) is the
// number of matching rows.
int FindPaintIndex(int slot, int n, int* rowsFound = nullptr);
// The number of earlier rows with the same slot as row.
int CountEarlierPaintRows(int row);
// Copies the paint's light-material keys (count 0 for paint 12 or more).
void GetPaintMaterialKeys(int paint, uint32_t* keys, int* count);
// The paint's group and swatch slots: 0 for the last paint;
// BODY_PAINT_SWATCH (and BODY_PAINT_GROUP) for paint 12 or more.
int GetPaintGroupSlot(int paint);
int GetPaintSwatchSlot(int paint);

struct CarPaint;
// A ride's new paint record: no light material, not present.
CarPaint* InitRidePaintRecord(CarPaint* record);

// The car type's custom paints: array attribute 0x0F11EE0B of its "car"
// collection, 40-byte elements.
inline constexpr uint32_t kCustomPaintsKey = 0x0F11EE0B;
struct CustomPaintRecord {
    int32_t mPaint;
    uint32_t mReserved4;
    uint32_t mGroupKey; // the group part's name hash
    uint32_t mReserved12[2];
    uint32_t mSwatchKey;
    uint32_t mReserved24;
    int32_t mSwatchVariant; // the swatch part's level
    float mBase;
    float mFinish;
};
static_assert(sizeof(CustomPaintRecord) == 40);
// The "car" collection's text attribute naming the material of parts no
// paint covers.
inline constexpr uint32_t kCarDefaultMaterialKey = Attrib::StringToKey("DefaultMaterial");
// Materials of the unpainted finishes by material kind, and the fallback.
inline constexpr const char* kFallbackMaterialName = "METPAINTSILVER";
// The material kind of a paint channel (bits 3k..3k+2 of the part's paint
// flags) and its painted bit (bit 12 + k).
inline int PaintChannelKind(uint16_t flags, int channel) {
    return (flags >> (3 * channel)) & 7;
}
inline bool PaintChannelPainted(uint16_t flags, int channel) {
    return (flags >> (12 + channel) & 1) != 0;
}
