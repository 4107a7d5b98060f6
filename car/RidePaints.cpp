/*
 * Answers lookups in fixed tables that tie part slots to paint indexes, and paint indexes to
 * material keys and to group and swatch slots. A caller walking the rows takes a row's slot,
 * counts the earlier rows with that slot to get its channel, and finds the paint from the two. The
 * tables are constant, so the lookups need no set-up and no order of calls.
 */
#include "car/RidePaints.h"

#include "car/RideInfo.h"

namespace {

struct PaintRow {
    int mSlot;
    int mPaint;
};
// BODY, WHEEL_FRONT, WHEEL_REAR, ROLL_CAGE, BUMPER_FRONT, BUMPER_REAR,
// SKIRT_LEFT, SKIRT_RIGHT, HOOD, SPOILER, SIDE_MIRROR_LEFT, SIDE_MIRROR_RIGHT,
// the six windows and ROOFSCOOP.
constexpr PaintRow kPaintRows[kNumPaintTableRows] = {
    {8, 0},  {95, 1}, {96, 2},  {81, 3},  {18, 4},  {20, 5},   {89, 6},   {90, 6},   {79, 7},  {91, 9},
    {87, 8}, {88, 8}, {97, 10}, {98, 10}, {99, 10}, {100, 10}, {101, 10}, {102, 10}, {84, 11},
};

// Unlisted entries are zero, and zero ends a list. Paint 1 has three keys, the others one.
constexpr uint32_t kPaintKeys[kNumPaintIndexes][kMaxPaintMaterialKeys] = {
    {0xD6D6080A},
    {0x22719FA9, 0xFD102A92, 0x12049251},
    {0x22719FA9},
    {0xD6D6080A},
    {0xD6D6080A},
    {0xD6D6080A},
    {0xD6D6080A},
    {0xD6D6080A},
    {0xD6D6080A},
    {0xD6D6080A},
    {kWindowTintMaterialKey},
    {0xD6D6080A},
};

// Groups and swatches of BODY, WHEEL_SPOKE_FRONT, WHEEL_SPOKE_REAR, ROLLCAGE,
// BUMPER_FRONT, BUMPER_REAR, SKIRT, HOOD, SIDE_MIRROR, SPOILER, WINDOW_TINT.
constexpr int kPaintGroups[kNumPaintIndexes] = {114, 154, 157, 133, 117, 120, 139, 127, 136, 142, 160, 0};
constexpr int kPaintSwatches[kNumPaintIndexes] = {115, 155, 158, 134, 118, 121, 140, 128, 137, 143, 161, 0};

} // namespace

int GetPaintTableSlot(int row) {
    return row >= 0 && row < kNumPaintTableRows ? kPaintRows[row].mSlot : -1;
}

// The loop goes on after the n-th match so that rowsFound is the full count. Slot 8 gives paint 0
// for n 0, and kNoPaintIndex for n 1.
int FindPaintIndex(int slot, int n, int* rowsFound) {
    int found = 0;
    int paint = kNoPaintIndex;
    for (const PaintRow& row : kPaintRows) {
        if (row.mSlot != slot) continue;
        if (found == n) paint = row.mPaint;
        ++found;
    }
    if (rowsFound != nullptr) *rowsFound = found;
    return paint;
}

int CountEarlierPaintRows(int row) {
    if (row < 0 || row >= kNumPaintTableRows) return 0;
    int count = 0;
    for (int i = 0; i < row; ++i)
        count += kPaintRows[i].mSlot == kPaintRows[row].mSlot ? 1 : 0;
    return count;
}

// The caller's array needs room for kMaxPaintMaterialKeys entries.
void GetPaintMaterialKeys(int paint, uint32_t* keys, int* count) {
    *count = 0;
    if (paint < 0 || paint >= kNumPaintIndexes) return;
    for (uint32_t key : kPaintKeys[paint]) {
        if (key == 0) break;
        keys[(*count)++] = key;
    }
}

int GetPaintGroupSlot(int paint) {
    return paint >= 0 && paint < kNumPaintIndexes ? kPaintGroups[paint] : kCarSlotBodyPaintGroup;
}

int GetPaintSwatchSlot(int paint) {
    return paint >= 0 && paint < kNumPaintIndexes ? kPaintSwatches[paint] : kCarSlotBodyPaintSwatch;
}

// Overwrites the pointer without releasing it, so the record must not still own a material.
CarPaint* InitRidePaintRecord(CarPaint* record) {
    record->mMaterial = nullptr;
    record->mValid = 0;
    return record;
}
