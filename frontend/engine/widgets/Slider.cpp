/*
 * Draws a numeric value as a bar of package images and steps it with left and right. Binding finds
 * the parts by name and measures the base, setting the range clamps the value, and each handled
 * message ends in a redraw that turns the value into a fraction of the base width. Parts that are
 * not found stay null, and the moving and filling helpers skip them. Binding has to come before
 * drawing, since the drawn lengths come from the width measured there.
 */
#include "frontend/engine/widgets/Slider.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The part of that name and kind (any kind for -1); null when missing or of
// another kind.
FEObject* Part(const char* package, const char* format, const char* slider, int kind) {
    char name[128];
    std::snprintf(name, sizeof(name), format, slider);
    FEObject* object = FEngFindObject(package, FEHashUpper(name));
    return object != nullptr && (kind < 0 || int(object->type) == kind) ? object : nullptr;
}

// With minimum above maximum the result is maximum, because the upper bound is applied last.
float Clamp(float value, float minimum, float maximum) {
    return std::min(std::max(value, minimum), maximum);
}

// Reads the position first so that the top edge stays where it is and only the left edge changes.
void MoveLeft(FEObject* object, float x) {
    if (object == nullptr) return;
    float left = 0.0f;
    float top = 0.0f;
    FEngGetTopLeft(object, &left, &top);
    FEngSetTopLeft(object, x, top);
}

} // namespace

void cSlider::Init(const char* packageName, const char* sliderName, float minimum, float maximum, float step,
                   float value) {
    Bind(packageName, sliderName);
    SetRange(minimum, maximum, step, value);
}

// A null name leaves the earlier parts and width as they were. The base width is measured once
// here, so a base resized later needs another Bind.
void cSlider::Bind(const char* packageName, const char* sliderName) {
    if (packageName == nullptr || sliderName == nullptr) return;
    mBase = Part(packageName, "BASE_%s", sliderName, FEObjType_Image);
    mFillBar = Part(packageName, "FILLBAR_%s", sliderName, FEObjType_Image);
    mFillBarEnd = Part(packageName, "FILLBAREND_%s", sliderName, FEObjType_Image);
    mHandle = Part(packageName, "HANDLE_%s", sliderName, -1);
    mLeftCap = Part(packageName, "LEFT_CAP_%s", sliderName, FEObjType_Image);
    mRightCap = Part(packageName, "RIGHT_CAP_%s", sliderName, FEObjType_Image);
    mValueText = Part(packageName, "VALUE_%s", sliderName, FEObjType_String);
    mBaseWidth = mBase != nullptr ? FEngGetWidth(mBase) : 0.0f;
}

void cSlider::SetRange(float minimum, float maximum, float step, float value) {
    mMaximum = maximum;
    mMinimum = minimum;
    // The initial value is the clamped one: 12 on a range of 0 to 10 stores 10 in both fields.
    mValue = mInitialValue = Clamp(value, minimum, maximum);
    mStep = step;
}

void cSlider::Show(bool show) {
    for (FEObject* part : {mBase, mFillBar, mFillBarEnd, mValueText, mHandle})
        if (part != nullptr) FEngSetVisible(part, show);
}

void cSlider::PlayScript(const char* script) {
    for (FEObject* part : {mBase, mFillBar, mFillBarEnd, mValueText, mHandle})
        FEngSetScript(part, FEHashUpper(script), true);
}

void cSlider::Highlight() {
    PlayScript("HIGHLIGHT");
}

void cSlider::Unhighlight() {
    PlayScript("UNHIGHLIGHT");
}

// May rewrite the limits, so callers take the range before they read mMinimum. A range of 5 to 5
// becomes 0 to 1, which keeps the divisions by it off zero.
float cSlider::Range() {
    if (mMaximum - mMinimum == 0.0f) {
        mMaximum = 1.0f;
        mMinimum = 0.0f;
    }
    return mMaximum - mMinimum;
}

int cSlider::GetPercent() {
    const float range = Range();
    if (!(mValue > 0.0f)) return 0;
    // Rounds to the nearest whole number with halves going down: 1 on a range of 0 to 8 is 12.5
    // percent, and ceil(12.0) gives 12.
    return int(std::ceil((mValue - mMinimum) / range * 100.0f - 0.5f));
}

// A press that reaches the bound still returns true; only one that starts there returns false.
// With maximum 10 and step 3, going right from 9 gives 10 and true, and the next press gives
// false.
bool cSlider::HandleMessage(uint32_t message) {
    float bound = 0.0f;
    if (message == FEStateMessages::kLeft) {
        mPreviousValue = mValue;
        mValue = std::max(mMinimum, mValue - mStep);
        bound = mMinimum;
    } else if (message == FEStateMessages::kRight) {
        mPreviousValue = mValue;
        mValue = std::min(mMaximum, mValue + mStep);
        bound = mMaximum;
    } else {
        Draw();
        return false;
    }
    Draw();
    return !(mValue == bound && mPreviousValue == bound);
}

void cSlider::Fill(FEObject* bar, float x, float length) {
    if (bar == nullptr) return;
    float width = 0.0f;
    float height = 0.0f;
    FEngGetObjectSize(bar, &width, &height);
    FEngSetSize(bar, length, height);
    MoveLeft(bar, x);
    const TextureInfo* texture = render::GetTextureInfo(bar->handle, 0);
    // The right texture edge follows the length: 64 units of a 256-wide texture show its first
    // quarter, 0.25.
    if (texture != nullptr && texture->width > 0) FEngSetUVRight(bar, length / float(texture->width));
}

void cSlider::Draw() {
    const float range = Range();
    const float fraction = (mValue - mMinimum) / range;
    // The end piece takes 6 units off the full length: a base 206 wide at half value fills 100.
    const float length = fraction * (mFillBarEnd != nullptr ? mBaseWidth - 6.0f : mBaseWidth);
    float left = 0.0f;
    float top = 0.0f;
    if (mFillBar != nullptr) FEngGetTopLeft(mFillBar, &left, &top);
    Fill(mFillBar, left, length);
    MoveLeft(mFillBarEnd, mValue > 0.0f ? left + length : left);
    // The limits are the largest floats that fit in a 32-bit int, as converting a larger one is
    // undefined. The fraction is dropped, so 7.9 prints as 7.
    FEPrintfObject(mValueText, "{0:d}", int(Clamp(mValue, -2147483520.0f, 2147483520.0f)));
}

// --- two stages

void TwoStageSlider::Init(const char* packageName, const char* sliderName, float minimum, float maximum,
                          float step, float value, float preview, float offset) {
    mOffset = offset;
    Bind(packageName, sliderName);
    SetRange(minimum, maximum, step, value, preview);
}

void TwoStageSlider::SetRange(float minimum, float maximum, float step, float value, float preview) {
    cSlider::SetRange(minimum, maximum, step, value);
    mPreview = Clamp(preview, minimum, maximum);
}

// Overrides the virtual that cSlider::Init calls, so the preview bar is found through the
// inherited Init too.
void TwoStageSlider::Bind(const char* packageName, const char* sliderName) {
    cSlider::Bind(packageName, sliderName);
    if (packageName != nullptr && sliderName != nullptr)
        mPreviewBar = Part(packageName, "PREVIEWBAR_%s", sliderName, FEObjType_Image);
}

void TwoStageSlider::Show(bool show) {
    cSlider::Show(show);
    if (mPreviewBar != nullptr) FEngSetVisible(mPreviewBar, show);
}

void TwoStageSlider::Draw() {
    const float range = Range();
    const float fraction = (mValue - mMinimum) / range;
    const float preview = (mPreview - mMinimum) / range;
    const float length = fraction * mBaseWidth;
    const float baseLeft = mBase != nullptr ? FEngGetLeft(mBase) : 0.0f;
    Fill(mFillBar, baseLeft, length);
    // The offset is added to both the handle and the preview bar, so the bar ends at the handle's
    // left edge: base left 50, width 200, preview one half and offset 4 give a handle at 154 and a
    // bar 104 long.
    MoveLeft(mHandle, mBaseWidth * preview + baseLeft + mOffset);
    MoveLeft(mFillBarEnd, baseLeft + length);
    FEPrintfObject(mValueText, "{0:d}", int(Clamp(mValue, -2147483520.0f, 2147483520.0f)));
    Fill(mPreviewBar, baseLeft, mBaseWidth * preview + mOffset);
}
