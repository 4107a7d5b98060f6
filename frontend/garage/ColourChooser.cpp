/*
 * Lets a player pick a paint colour from a hue bar of swatches and a grid of saturation and value
 * steps. The free functions convert between colours, grid cells and swatch indices; the slider and
 * the toggle hold the bar position and the chosen finish. The model joins them: SelectPaint sets
 * the starting state from a saved paint or a colour, then Handle turns input messages into state
 * changes and a reaction the caller acts on. Bar mode decides whether directions drive the bar or
 * the grid, and Filter depends on the move flag that MoveGrid sets.
 */
#include "frontend/garage/ColourChooser.h"

#include "core/Color.h"
#include "core/Hash.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <cmath>
#include <cstring>

namespace Garage {

namespace {

float Clamp01(float x) {
    if (!(x >= 0.0f)) return 0.0f; // NaN too
    return x > 1.0f ? 1.0f : x;
}

// Clamping first keeps the integer conversion in range, NaN included. The fraction is dropped, so
// 0.5 gives 127.
uint8_t Channel(float x) {
    return uint8_t(int(Clamp01(x) * 255.0f));
}

// Sounds of the chooser (front-end sound types).
constexpr int kSoundFinish = 14;
constexpr int kSoundRefused = 21;
constexpr int kSoundEnterBar = 6;
constexpr int kSoundLeaveBar = 5;
constexpr int kSoundBack = 2;
constexpr int kSoundBarLeft = 7;
constexpr int kSoundBarRight = 8;
constexpr uint32_t kScreenReady = 1531453141u;
// The direction messages the grid filter holds back until the grid moved.
constexpr uint32_t kFilteredDirections[] = {0x480DF13Fu,
                                            0x48122792u,
                                            0x4AC5E165u,
                                            FEStateMessages::kUp,
                                            FEStateMessages::kDown,
                                            FEStateMessages::kLeft,
                                            0xB205316Cu,
                                            FEStateMessages::kRight};

} // namespace

Rgb8 HsvToRgb8(float h, float s, float v) {
    float r, g, b;
    // A non-finite hue becomes 0, while a finite one is passed on unclamped, unlike saturation and
    // value.
    HSVToRGB(std::isfinite(h) ? h : 0.0f, Clamp01(s), Clamp01(v), r, g, b);
    return Rgb8{Channel(r), Channel(g), Channel(b)};
}

void RgbToHsv(float r, float g, float b, float* h, float* s, float* v) {
    float hue, sat, val;
    RGBToHSV(Clamp01(r), Clamp01(g), Clamp01(b), hue, sat, val);
    if (h != nullptr) *h = Clamp01(hue);
    if (s != nullptr) *s = Clamp01(sat);
    if (v != nullptr) *v = Clamp01(val);
}

// Returns false and leaves the hue untouched when the part has no attributes, so callers must
// initialise it. A missing channel counts as 0.
bool GetSwatchHue(const CarPart& swatch, float* hue) {
    if (swatch.mAttributeList == CarPart::kNoAttributes) return false;
    // Stored channels are 0..255; anything outside is clamped (as 32-bit
    // signed values) before the conversion.
    auto channel = [&](const char* name) {
        const int32_t raw = int32_t(swatch.GetAttributeInt(StringHash(name), 0));
        return float(raw < 0 ? 0 : raw > 255 ? 255 : raw) / 255.0f;
    };
    RgbToHsv(channel("RED"), channel("GREEN"), channel("BLUE"), hue, nullptr, nullptr);
    return true;
}

// Column 0 is full saturation and the last column is one step above zero, so no cell is fully
// grey; CellValue treats rows the same way, so none is fully black.
float CellSaturation(int column) {
    return 1.0f - float(column) / float(kGridColumns);
}

float CellValue(int row) {
    return 1.0f - float(row) / float(kGridRows);
}

Rgb8 GridCellColour(float hue, int cell) {
    if (cell < 0 || cell >= kGridCells) cell = 0;
    return HsvToRgb8(hue, CellSaturation(cell % kGridColumns), CellValue(cell / kGridColumns));
}

// Cells are numbered row by row. The -1 for steps outside the grid tells SelectPaint to find a
// cell another way.
int CellFromSteps(int saturationStep, int brightnessStep) {
    if (saturationStep < 0 || saturationStep >= kGridColumns || brightnessStep < 0 ||
        brightnessStep >= kGridRows)
        return -1;
    return brightnessStep * kGridColumns + saturationStep;
}

int NearestCell(float saturation, float value) {
    int best = 0;
    // With inputs in 0 to 1 the summed distance can't exceed 2, so some cell beats this start. The
    // strict comparison keeps the lowest-numbered cell on a tie.
    float bestSum = 2.0f;
    for (int cell = 0; cell < kGridCells; ++cell) {
        const float sum = std::fabs(CellSaturation(cell % kGridColumns) - saturation) +
                          std::fabs(CellValue(cell / kGridColumns) - value);
        if (sum < bestSum) {
            bestSum = sum;
            best = cell;
        }
    }
    return best;
}

void StepsFromGridPosition(int position, int* saturationStep, int* brightnessStep) {
    // Positions count from 1 and cells from 0; a position outside the grid falls back to the first
    // cell.
    const int index = position >= 1 && position <= kGridCells ? position - 1 : 0;
    if (saturationStep != nullptr) *saturationStep = index % kGridColumns;
    if (brightnessStep != nullptr) *brightnessStep = index / kGridColumns;
}

// Returns -1 when there are no hues or none lies less than 1 away; on a tie the lower index wins.
int NearestSwatch(const float* hues, int count, float hue) {
    int best = -1;
    float bestDiff = 1.0f;
    for (int i = 0; hues != nullptr && i < count && i < kMaxSwatches; ++i) {
        const float diff = std::fabs(hues[i] - hue);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = i;
        }
    }
    return best;
}

// ---- SwatchTable

bool IsSamePaintPart(const CarPart& a, const CarPart& b) {
    return a.IsSame(b) && a.GetPartNameHash() == b.GetPartNameHash();
}

// Refills the table with copies of at most kMaxSwatches parts and returns the index to select: an
// exact match for the wanted part first, then the nearest hue, else -1. Parts without attributes
// are kept with hue 0, so indices still match the input.
int SwatchTable::Fill(const CarPart* parts, int count, const CarPart* wanted, const float* hue) {
    mCount = 0;
    for (int i = 0; parts != nullptr && i < count && mCount < kMaxSwatches; ++i) {
        mParts[mCount] = parts[i];
        float h = 0.0f;
        GetSwatchHue(parts[i], &h);
        mHues[mCount++] = h;
    }
    if (wanted != nullptr)
        for (int i = 0; i < mCount; ++i)
            if (IsSamePaintPart(mParts[i], *wanted)) return i;
    return hue != nullptr ? NearestSwatch(mHues, mCount, *hue) : -1;
}

// ---- SelectSlider

SelectSlider::SelectSlider(float minimum, float maximum, float step, float start, bool wrap, float margin)
    : mMinimum(minimum), mMaximum(maximum), mStep(step), mValue(start), mWrap(wrap), mMargin(margin) {
    // An empty, reversed or NaN range is replaced by 0 to 1, which keeps the division in SelectorX
    // away from zero.
    if (!(mMaximum - mMinimum > 0.0f)) {
        mMinimum = 0.0f;
        mMaximum = 1.0f;
    }
    SetValue(start);
}

void SelectSlider::SetValue(float value) {
    // The negated test also sends NaN to the minimum.
    if (!(value >= mMinimum)) value = mMinimum;
    if (value > mMaximum) value = mMaximum;
    mValue = value;
}

bool SelectSlider::Step(int direction) {
    const float old = mValue;
    float next = mValue + (direction < 0 ? -mStep : mStep);
    // Overshooting one end lands exactly on the other; without wrapping, SetValue holds the value
    // at the end and the result is false.
    if (mWrap) {
        if (next < mMinimum)
            next = mMaximum;
        else if (next > mMaximum)
            next = mMinimum;
    }
    SetValue(next);
    return mValue != old;
}

// The margin is kept free on both sides: left 100, width 280, margin 40 and a value halfway
// through the range give 100 + 40 + 100 = 240.
float SelectSlider::SelectorX(float baseLeft, float baseWidth) const {
    return baseLeft + mMargin + (mValue - mMinimum) / (mMaximum - mMinimum) * (baseWidth - 2.0f * mMargin);
}

// ---- ButtonMultiToggle

const char* ButtonMultiToggle::SetKeys(const uint32_t* keys, int count) {
    // Null keys or a negative count empty the toggle, and extra keys are dropped.
    mCount = keys != nullptr && count > 0 ? (count < kMaxKeys ? count : kMaxKeys) : 0;
    for (int i = 0; i < mCount; ++i)
        mKeys[i] = keys[i];
    mIndex = 0;
    return mCount == 1 ? "HIDE_CATEGORY" : "SHOW_CATEGORY";
}

void ButtonMultiToggle::Step(int direction) {
    if (mCount < 2) return;
    // Adding mCount - 1 steps back without a negative remainder: with three keys, index 0 goes to
    // (0 + 2) % 3 = 2.
    mIndex = (mIndex + (direction < 0 ? mCount - 1 : 1)) % mCount;
}

bool ButtonMultiToggle::Handle(uint32_t message) {
    if (mCount < 2) return false;
    // A dedicated message replaces the trigger and button pairs and can only step forward.
    if (mDedicated != 0) {
        if (message != mDedicated) return false;
        Step(1);
        return true;
    }
    if (message == FEStateMessages::kLeftTriggerPressed || message == FEStateMessages::kButtonPressedFirst) {
        Step(-1);
        return true;
    }
    if (message == FEStateMessages::kButtonPressedFirst + 1 ||
        message == FEStateMessages::kRightTriggerPressed) {
        Step(1);
        return true;
    }
    return false;
}

// An unknown key returns false and leaves the current choice as it was.
bool ButtonMultiToggle::Select(uint32_t key) {
    for (int i = 0; i < mCount; ++i)
        if (mKeys[i] == key) {
            mIndex = i;
            return true;
        }
    return false;
}

// ---- ColourChooserModel

ColourChooserModel::ColourChooserModel() : mHue(0.0f, float(kMaxSwatches - 1), 1.0f, 1.0f, true, 40.0f) {}

void ColourChooserModel::SetCell(int cell) {
    mCell = cell >= 0 && cell < kGridCells ? cell : 0;
}

void ColourChooserModel::GetSteps(int* saturationStep, int* brightnessStep) const {
    StepsFromGridPosition(GetPosition(), saturationStep, brightnessStep);
}

// Each part of the state has its own fallback. The swatch comes from the record, then from the
// nearest hue, else the slider stays put; the cell comes from the record's steps, then from the
// nearest saturation and value, else it is 0. Either pointer may be null.
void ColourChooserModel::SelectPaint(const SwatchTable& swatches, const PaintRecord* record,
                                     const float* hsv) {
    mBarMode = false;
    int swatch = -1;
    if (record != nullptr) {
        for (int i = 0; i < swatches.GetCount() && swatch < 0; ++i)
            if (IsSamePaintPart(*swatches.GetPart(i), record->mSwatch)) swatch = i;
        if (record->mPaint.IsPresent())
            mFinish.Select(record->mPaint.GetAttributeInt(StringHash("LANGUAGEHASH"), 0));
    }
    if (swatch < 0 && hsv != nullptr) {
        float hues[kMaxSwatches];
        for (int i = 0; i < swatches.GetCount(); ++i)
            hues[i] = swatches.GetHue(i);
        swatch = NearestSwatch(hues, swatches.GetCount(), hsv[0]);
    }
    if (swatch >= 0) mHue.SetValue(float(swatch));
    int cell = record != nullptr ? CellFromSteps(record->mSaturation, record->mBrightness) : -1;
    if (cell < 0) cell = hsv != nullptr ? NearestCell(hsv[1], hsv[2]) : 0;
    mCell = cell;
}

bool ColourChooserModel::MoveGrid(int dx, int dy) {
    const int column = mCell % kGridColumns + dx;
    const int row = mCell / kGridColumns + dy;
    // A move off the grid changes nothing, and mGridMoved stays unset by it, so Filter doesn't
    // take it for a move.
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return false;
    mCell = row * kGridColumns + column;
    mGridMoved = true;
    return true;
}

// Returns true when the message may pass. Outside bar mode a listed direction passes only after a
// grid move and uses up that flag, so one move lets one direction through.
bool ColourChooserModel::Filter(uint32_t message) {
    if (mBarMode) return true;
    for (uint32_t direction : kFilteredDirections)
        if (message == direction) {
            if (!mGridMoved) return false;
            mGridMoved = false;
            return true;
        }
    return true;
}

ChooserReaction ColourChooserModel::Handle(uint32_t message) {
    using namespace FEStateMessages;
    ChooserReaction r;
    r.mHandled = true;
    if (message == kLeftTriggerPressed || message == kRightTriggerPressed) {
        if (mFinish.GetCount() >= 2) {
            r.mSound = kSoundFinish;
            mFinish.Step(message == kLeftTriggerPressed ? -1 : 1);
            r.mFinishChanged = true;
        }
        // Set even when there are too few finishes to step, so the caller still refreshes the
        // colour.
        r.mColourChanged = true;
    } else if (message == kUp) {
        if (mBarMode) {
            r.mSound = kSoundRefused;
            // Returns early so that a refused move reports no colour change.
            return r;
        }
        // Up from the top row enters the bar instead of moving. The cell goes back to 0, so the
        // colour shown is the hue at full saturation and value.
        if (mCell < kGridColumns) {
            r.mSound = kSoundEnterBar;
            mBarMode = true;
            r.mSelector = "SHOW";
            mCell = 0;
        } else {
            MoveGrid(0, -1);
        }
        r.mColourChanged = true;
    } else if (message == kDown) {
        if (mBarMode) {
            r.mSound = kSoundLeaveBar;
            mBarMode = false;
            r.mSelector = "HIDE";
            mCell = 0;
        } else {
            mRemembered = mCell;
            MoveGrid(0, 1);
        }
        r.mColourChanged = true;
    } else if (message == kBack) {
        r.mSound = kSoundBack;
    } else if (message == kLeft || message == kRight) {
        const int direction = message == kLeft ? -1 : 1;
        if (mBarMode) {
            r.mSound = direction < 0 ? kSoundBarLeft : kSoundBarRight;
            // The sound is chosen either way; mHueChanged tells whether the slider really moved.
            r.mHueChanged = mHue.Step(direction);
        } else {
            MoveGrid(direction, 0);
        }
        r.mColourChanged = true;
    } else if (message == kButtonPressedFirst || message == kButtonPressedFirst + 1 ||
               message == kButtonPressedFirst + 4) {
        // These buttons only pick a sound here; the model's state doesn't change.
        r.mSound = message == kButtonPressedFirst ? 9 : message == kButtonPressedFirst + 1 ? 10 : 11;
    } else if (message == kScreenReady) {
        r.mColourChanged = true;
    } else {
        // Clears the flag set at the top, so the caller can tell that the message wasn't one of
        // the chooser's.
        r.mHandled = false;
    }
    return r;
}

} // namespace Garage
