#pragma once
// The colour chooser behind the paint and vinyl-colour screens: a hue bar of
// up to 90 swatches over a 14 x 9 grid of saturation (columns) and
// brightness (rows) cells, the finish toggle, the slider and toggle widgets,
// and the chooser's input rules (which sound, which focus, which cell).
// Screens draw what this model says; the model owns no screen objects.
#include "car/CarPart.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>

namespace Garage {

inline constexpr int kGridColumns = 14;
inline constexpr int kGridRows = 9;
inline constexpr int kGridCells = kGridColumns * kGridRows;
inline constexpr int kMaxSwatches = 90;
// The sound set the chooser pushes while it exists.
inline constexpr uint32_t kChooserSoundSet = 0x8C68824D;

struct Rgb8 {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// Hue, saturation and value (each 0..1, clamped; the hue wraps) to 8-bit
// channels, each int(x x 255) of a channel clamped to 0..1.
Rgb8 HsvToRgb8(float h, float s, float v);
// 0..1 channels (clamped) to hue, saturation and value, each 0..1.
void RgbToHsv(float r, float g, float b, float* h, float* s, float* v);
// The hue of a swatch's "RED", "GREEN" and "BLUE" attributes (0..255 each;
// values outside are clamped); false when the part has no attributes.
bool GetSwatchHue(const CarPart& swatch, float* hue);

// The cell's saturation (column k) and value (row j).
float CellSaturation(int column);
float CellValue(int row);
// The opaque image colour of a grid cell for a swatch hue.
Rgb8 GridCellColour(float hue, int cell);
// The cell of a record's steps; -1 when they lie outside the grid.
int CellFromSteps(int saturationStep, int brightnessStep);
// The cell nearest a saturation and value (sum of differences below 2); 0
// when none is.
int NearestCell(float saturation, float value);
// The steps of a 1-based grid position: column (position - 1) mod 14, row
// (position - 1) div 14.
void StepsFromGridPosition(int position, int* saturationStep, int* brightnessStep);
// The swatch whose hue is nearest (differences below 1.0 only); -1 for none.
int NearestSwatch(const float* hues, int count, float hue);

// Whether two swatch or finish parts are the same paint: the parts of a list
// that enumerates the database share collection and kit, so their names
// tell them apart.
bool IsSamePaintPart(const CarPart& a, const CarPart& b);

// The hue bar's swatches: one per swatch part of the slot, at most 90.
class SwatchTable {
public:
    // Rebuilds the table; answers the index of the swatch equal to wanted,
    // else (with a hue) the nearest hue, else -1.
    int Fill(const CarPart* parts, int count, const CarPart* wanted, const float* hue);
    int GetCount() const { return mCount; }
    const CarPart* GetPart(int i) const { return i >= 0 && i < mCount ? &mParts[i] : nullptr; }
    float GetHue(int i) const { return i >= 0 && i < mCount ? mHues[i] : 0.0f; }

private:
    CarPart mParts[kMaxSwatches] = {};
    float mHues[kMaxSwatches] = {};
    int mCount = 0;
};

// A slider over objects "BASE_%s", "SELECTOR_%s" and "VALUE_%s".
class SelectSlider {
public:
    SelectSlider(float minimum, float maximum, float step, float start, bool wrap, float margin);

    // Left (-1) or right (+1); true when the value changed.
    bool Step(int direction);
    void SetValue(float value);
    float GetValue() const { return mValue; }
    int GetInt() const { return int(mValue); }
    float GetMinimum() const { return mMinimum; }
    float GetMaximum() const { return mMaximum; }
    // The selector's x for a base at left with width.
    float SelectorX(float baseLeft, float baseWidth) const;

private:
    float mMinimum;
    float mMaximum;
    float mStep;
    float mValue;
    bool mWrap;
    float mMargin;
};

// A toggle over language keys; with fewer than two keys it ignores input.
class ButtonMultiToggle {
public:
    static constexpr int kMaxKeys = 16;
    // Copies the keys (at most kMaxKeys); answers the package message the
    // count asks for: "HIDE_CATEGORY" for one key, else "SHOW_CATEGORY".
    const char* SetKeys(const uint32_t* keys, int count);
    // The dedicated message (0: none) steps forward when set; else the left
    // trigger or Button0 steps back, Button1 or the right trigger forward.
    void SetDedicatedMessage(uint32_t message) { mDedicated = message; }
    // True when the message stepped the toggle.
    bool Handle(uint32_t message);
    // Selects a key the array holds; any other leaves the index alone.
    bool Select(uint32_t key);
    void Step(int direction);
    uint32_t GetKey() const { return mCount > 0 ? mKeys[mIndex] : 0; }
    int GetIndex() const { return mIndex; }
    int GetCount() const { return mCount; }

private:
    uint32_t mKeys[kMaxKeys] = {};
    int mCount = 0;
    int mIndex = 0;
    uint32_t mDedicated = 0;
};

// What one message did to the chooser.
struct ChooserReaction {
    int mSound = -1;                 // front-end sound type, -1 for none
    const char* mSelector = nullptr; // "SHOW" or "HIDE" for the bar selector
    bool mColourChanged = false;     // OnColourChanged and UpdateTexts run
    bool mHueChanged = false;        // the swatch table or grid must be redrawn
    bool mFinishChanged = false;     // ChangeHue runs
    bool mHandled = false;
};

// The chooser's focus, selection and input rules.
class ColourChooserModel {
public:
    ColourChooserModel();

    ChooserReaction Handle(uint32_t message);
    // The message filter: in grid mode the direction messages pass only once
    // the grid flagged that it moved (the flag is cleared).
    bool Filter(uint32_t message);

    void SetCell(int cell);
    int GetCell() const { return mCell; }
    // The 1-based grid position of the selected cell.
    int GetPosition() const { return mCell + 1; }
    bool IsBarMode() const { return mBarMode; }
    void SetBarMode(bool on) { mBarMode = on; }
    int GetRememberedCell() const { return mRemembered; }
    SelectSlider& HueBar() { return mHue; }
    ButtonMultiToggle& Finish() { return mFinish; }
    const ButtonMultiToggle& Finish() const { return mFinish; }
    uint32_t GetFinishKey() const { return mFinish.GetKey(); }
    // The steps of the selected cell.
    void GetSteps(int* saturationStep, int* brightnessStep) const;
    // Leaves bar mode; the hue bar goes to the record's swatch (its finish
    // from the paint part's "LANGUAGEHASH") or the swatch nearest the hue,
    // the grid to the record's steps or the cell nearest saturation and
    // value, else cell 0. Either may be null.
    void SelectPaint(const SwatchTable& swatches, const PaintRecord* record, const float* hsv);

private:
    bool MoveGrid(int dx, int dy);

    SelectSlider mHue;
    ButtonMultiToggle mFinish;
    int mCell = 0;
    int mRemembered = 0;
    bool mBarMode = false;
    bool mGridMoved = false;
};

} // namespace Garage
