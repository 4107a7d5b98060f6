#pragma once
// The paint table that ties paint indexes to part slots, the light-material
// keys each paint is drawn with, and the paint group and swatch slots.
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
