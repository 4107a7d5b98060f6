/*
 * Draws and drives the rows of widget menus: buttons, toggles, sliders and text fields, along with
 * a text that scrolls through a clip area. A WidgetSlot finds the screen objects of one numbered
 * row, and when an item is laid out there its widget borrows those pointers, then shows and draws
 * itself. ArrayWidgetMenu receives the messages, moves the selection and passes input to the
 * selected item, whose datum decides what reaches the widget. Text fields take a longer way: they
 * queue a keyboard request, the menu opens the shared keyboard, and a later accept or cancel
 * message ends the edit.
 */
#include "frontend/engine/widgets/FEWidget.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include "core/Timer.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kInit = FEHashUpper("INIT");
constexpr uint32_t kHighlight = FEHashUpper("HIGHLIGHT");
constexpr uint32_t kUnhighlight = FEHashUpper("UNHIGHLIGHT");
constexpr uint32_t kGrey = FEHashUpper("GREY");
constexpr uint32_t kHide = FEHashUpper("HIDE");
constexpr uint32_t kBlink = FEHashUpper("BLINK");
constexpr uint32_t kNormal = FEHashUpper("NORMAL");
constexpr uint32_t kInactive = FEHashUpper("INACTIVE");
constexpr uint32_t kPressed = FEHashUpper("PRESSED");
constexpr uint32_t kDisableScript = FEHashUpper("DISABLE");
constexpr uint32_t kLeftArrow = FEHashUpper("LEFT_ARROW");
constexpr uint32_t kRightArrow = FEHashUpper("RIGHT_ARROW");
// Stops the build if the hash function no longer gives these values for the two arrow names.
static_assert(kLeftArrow == 0xD1CDA594u && kRightArrow == 0x9345E4A7u);
// The input widgets' script and the toggles' public constant must remain the same hash.
static_assert(kDisableScript == FEToggleWidget::kDisable);

// A marker passed to QueueMessage in place of an object. It points at nothing and must not be
// dereferenced.
FEObject* const kAnyController = reinterpret_cast<FEObject*>(intptr_t(-1));

void Play(FEObject* object, uint32_t script) {
    FEngSetScript(object, script, true);
}

bool HasScript(FEObject* object, uint32_t script) {
    return FEngFindScript(object, script) != nullptr;
}

// Clears or sets the hidden bit; true when it changed.
bool SetHidden(FEObject* object, bool hidden) {
    if (object == nullptr) return false;
    const uint32_t was = object->flags & FEObjFlag_Hidden;
    if (hidden)
        object->flags |= FEObjFlag_Hidden;
    else
        object->flags &= ~FEObjFlag_Hidden;
    if (was == (object->flags & FEObjFlag_Hidden)) return false;
    object->flags |= kFEngMarkLayoutAndRender;
    return true;
}

void QueueFor(const char* packageName, uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueueMessage(message, packageName, kAnyController, 255);
}

void PlayEventSound(int type) {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

// The text's bytes, at most 319 of them, into the widget's text field.
void CopyText(char (&field)[FEInputWidget::kTextSize], const char* text) {
    CopyDatumText(field, text);
}

} // namespace

// --- the base ----------------------------------------------------------------

FEWidget::FEWidget(uint32_t hash, bool on, int v) : labelHash(hash), enabled(on), value(v) {}

// Empty defaults, so a widget overrides only the events it reacts to.
void FEWidget::OnMessage(const char*, uint32_t) {}
void FEWidget::OnMouse(const char*, float, float) {}
void FEWidget::Focus(const char*) {}
void FEWidget::Unfocus() {}

// Reveals the groups named by the mask and leaves the others as they are; a caller that wants an
// exact set pairs it with HideParts.
void FEWidget::ShowParts(uint32_t mask) {
    using namespace FEWidgetParts;
    if (mask & kLabel) SetHidden(label, false);
    if (mask & kTextGroup) {
        SetHidden(textGroup, false);
        SetHidden(groupExtra, false);
    }
    if (mask & kExtra) {
        SetHidden(extraA, false);
        SetHidden(extraB, false);
    }
    if (mask & kSlider)
        for (FEObject* o : {sliderBase, sliderFill, sliderSpare, percentText})
            SetHidden(o, false);
    // BLINK is played only when the blinker goes from hidden to shown, so showing a widget again
    // does not touch a running script.
    if ((mask & kBlinker) && SetHidden(blinker, false)) Play(blinker, kBlink);
}

void FEWidget::HideParts(uint32_t mask) {
    using namespace FEWidgetParts;
    if (mask & kLabel) SetHidden(label, true);
    if (mask & kTextGroup) {
        SetHidden(textGroup, true);
        SetHidden(groupExtra, true);
    }
    if (mask & kExtra) {
        SetHidden(extraA, true);
        SetHidden(extraB, true);
    }
    if (mask & kSlider)
        for (FEObject* o : {sliderBase, sliderFill, sliderSpare, percentText})
            SetHidden(o, true);
    if (mask & kBlinker) SetHidden(blinker, true);
}

// Answers an empty string rather than null, both for hash 0 and for a hash without a text.
const char* FEWidget::GetLabelText() const {
    const char* text = labelHash != 0 ? GetLocalizedString(labelHash) : nullptr;
    return text != nullptr ? text : "";
}

// Hash 0 means keep the current one and write its text again, which is how Show and Draw use it
// after the widget has moved to another row. A new hash is stored even when there is no label
// object yet.
void FEWidget::SetLabel(uint32_t hash) {
    if (hash != 0) labelHash = hash;
    if (label == nullptr || labelHash == 0) return;
    FEPrintfObject(label, GetLabelText());
}

// The objects belong to the row, not to the widget, so this has to run each time the widget is
// laid out in a slot and before anything is shown or played. The slot has no counterpart for
// sliderSpare, which is therefore cleared.
void FEWidget::CopySlotObjects(const WidgetSlot& slot) {
    packageName = slot.packageName;
    label = slot.label;
    textGroup = slot.textGroup;
    valueText = slot.valueText;
    sliderBase = slot.sliderBase;
    sliderFill = slot.sliderFill;
    leftArrow = slot.leftArrow;
    rightArrow = slot.rightArrow;
    blinker = slot.blinker;
    bar = slot.bar;
    sliderCursor = slot.sliderCursor;
    leftLockout = slot.leftLockout;
    rightLockout = slot.rightLockout;
    leftValueText = slot.leftValueText;
    rightValueText = slot.rightValueText;
    percentText = slot.percentText;
    sliderSpare = nullptr;
    CopyDatumText(sliderName, slot.sliderName);
}

void FEWidget::FocusLabel(const char* name) const {
    cFEng* feng = cFEng::Get();
    FEPackage* package = feng != nullptr && name != nullptr ? feng->FindPackage(name) : nullptr;
    if (package != nullptr && label != nullptr) feng->GetEngine()->SetFocus(package, label, true, true);
}

void FEWidget::UpdateHighlight() {
    const bool on = enabled != 0;
    // Picks a script the object really has: HIGHLIGHT or else INIT when enabled, UNHIGHLIGHT or
    // else GREY when disabled.
    auto choose = [on](FEObject* object) {
        if (on) return HasScript(object, kHighlight) ? kHighlight : kInit;
        return HasScript(object, kUnhighlight) ? kUnhighlight : kGrey;
    };
    Play(label, choose(label));
    // When an enabled widget has a label, the label alone carries the highlight and the text group
    // returns to INIT. Without a label the text group is highlighted instead.
    Play(textGroup, on && label != nullptr ? kInit : choose(textGroup));
    if (!showPercent) SetHidden(percentText, true);
}

// Uses the row's own arrow when it has one. Otherwise it falls back to the package's single
// LEFT_ARROW or RIGHT_ARROW, which all rows without their own arrows share.
void FEWidget::SetArrowState(bool left, bool active) const {
    const uint32_t script = active ? kNormal : kInactive;
    if (FEObject* own = left ? leftArrow : rightArrow) {
        FEngSetScript(own, script, false);
        return;
    }
    if (packageName == nullptr) return;
    Play(FEngFindObject(packageName, left ? kLeftArrow : kRightArrow), script);
}

// --- buttons -----------------------------------------------------------------

void FEButtonWidget::Draw() {
    FEngSetLanguageHashAny(textGroup, labelHash);
}

void FEButtonWidget::Show() {
    ShowParts(FEWidgetParts::kTextGroup);
    HideParts(0x3A);
}

void FEButtonWidget::Hide() {
    HideParts(FEWidgetParts::kTextGroup);
}

// A hit only queues the press. It comes back through the menu's NotificationMessage, which hands
// it to the selected item.
void FEButtonWidget::OnMouse(const char* name, float x, float y) {
    if (textGroup == nullptr) return;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    FEngGetTopLeft(textGroup, &x0, &y0);
    FEngGetBottomRight(textGroup, &x1, &y1);
    // The corners may come back in reverse order, so they are sorted first; otherwise the test
    // below could not succeed. Points on the border count as inside.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) QueueFor(name, FEWidgetMessages::kButtonPressed);
}

void FEButtonWidget::Focus(const char* name) {
    FocusLabel(name);
    Play(label, kHighlight);
}

void FEButtonWidget::Unfocus() {
    Play(label, kUnhighlight);
}

// Buttons show their state on valueText instead of the label. When disabled they prefer GREY and
// fall back to UNHIGHLIGHT, the reverse of the base class. The percentage and both arrows are put
// away, as a button has no value to step.
void FEButtonWidget::UpdateHighlight() {
    if (enabled)
        Play(valueText, HasScript(valueText, kHighlight) ? kHighlight : kInit);
    else
        Play(valueText, HasScript(valueText, kGrey) ? kGrey : kUnhighlight);
    SetHidden(percentText, true);
    Play(leftArrow, kHide);
    Play(rightArrow, kHide);
}

// --- toggles -----------------------------------------------------------------

void FEToggleWidget::Show() {
    ShowParts(0x0E);
    HideParts(0x30);
    SetLabel(0);
}

void FEToggleWidget::Hide() {
    HideParts(0x0E);
}

void FEToggleWidget::Focus(const char* name) {
    FocusLabel(name);
    for (FEObject* o : {label, textGroup, leftArrow, rightArrow})
        Play(o, kHighlight);
}

void FEToggleWidget::Unfocus() {
    for (FEObject* o : {label, textGroup, leftArrow, rightArrow})
        Play(o, kUnhighlight);
}

// The arrows come after the base class, which handles only the label, the text group and the
// percentage.
void FEToggleWidget::UpdateHighlight() {
    FEWidget::UpdateHighlight();
    SetArrowState(true, LeftActive());
    SetArrowState(false, RightActive());
}

// --- sliders -----------------------------------------------------------------

FEOptionSliderWidget::FEOptionSliderWidget(uint32_t hash, bool on, int v) : FEToggleWidget(hash, on, v) {
    slider.SetRange(0.0f, 1.0f, 0.1f, 0.0f);
    // Keeps the base UpdateHighlight from hiding the percentage.
    showPercent = 1;
}

// The comparison is exact, so the arrow goes inactive only when the value equals the limit itself.
bool FEOptionSliderWidget::LeftActive() const {
    return enabled && slider.GetValue() != slider.GetMinimum();
}

bool FEOptionSliderWidget::RightActive() const {
    return enabled && slider.GetValue() != slider.GetMaximum();
}

// The slider and the label are drawn even when the row has no percentage object.
void FEOptionSliderWidget::Draw() {
    slider.Draw();
    SetLabel(0);
    if (percentText == nullptr) return;
    SetHidden(percentText, false);
    FEPrintfObject(percentText,
                   GetLocalizedString(FEWidgetMessages::kPercentFormat) != nullptr
                       ? GetLocalizedString(FEWidgetMessages::kPercentFormat)
                       : "",
                   slider.GetPercent());
}

// Bind needs the package and slider name copied from the slot, so the widget must have been laid
// out first. It also comes before Draw, so that the slider draws with this row's objects.
void FEOptionSliderWidget::Show() {
    slider.Bind(packageName, sliderName);
    ShowParts(0x1A);
    HideParts(0x24);
    UpdateHighlight();
    Draw();
}

// The mask does not cover everything the slider draws through its own binding, so the slider is
// switched off separately.
void FEOptionSliderWidget::Hide() {
    HideParts(0x1A);
    slider.Show(false);
}

void FEOptionSliderWidget::Focus(const char* name) {
    FocusLabel(name);
    Play(label, kHighlight);
    slider.Highlight();
}

void FEOptionSliderWidget::Unfocus() {
    Play(label, kUnhighlight);
    slider.Unhighlight();
}

// Moves the slider and keeps sounds, arrows and the changed flag in step with the result. A right
// press at the minimum wakes the left arrow, raises the value, plays sound 8, sets changed and
// calls OnChanged. A right press at the maximum changes nothing, so it plays sound 23 and clears
// changed.
void FEOptionSliderWidget::Step(uint32_t message) {
    const bool left = message == FEStateMessages::kLeft;
    const bool right = message == FEStateMessages::kRight;
    if (slider.GetValue() == slider.GetMinimum() && right) SetArrowState(true, true);
    if (slider.GetValue() == slider.GetMaximum() && left) SetArrowState(false, true);
    const float before = slider.GetValue();
    slider.HandleMessage(message);
    if (slider.GetValue() != before) {
        if (left || right) PlayEventSound(left ? 7 : 8);
        changed = 1;
        OnChanged(message);
    } else {
        if (left || right) PlayEventSound(left ? 22 : 23);
        changed = 0;
    }
    // Checked after the move, so an arrow woken above goes back to inactive if the value did not
    // leave its limit.
    if (slider.GetValue() == slider.GetMinimum()) SetArrowState(true, false);
    if (slider.GetValue() == slider.GetMaximum()) SetArrowState(false, false);
}

// --- text input --------------------------------------------------------------

FEInputWidget::FEInputWidget(uint32_t hash, int length, const char* initial, int mode, bool on, int v)
    : FEWidget(hash, on, v), keyboardMode(mode), maxLength(length) {
    CopyText(text, initial);
}

void FEInputWidget::SetText(const char* newText) {
    CopyText(text, newText);
}

// The flag is set before Show, because Show chooses its masks by it.
void FEInputWidget::SetEditing(bool on) {
    editing = on;
    Play(valueText, on ? kHighlight : kInit);
    Show();
}

// The two states differ in bit 0x20: it is part of 0x26 while editing and of the hidden 0x30
// otherwise.
void FEInputWidget::Show() {
    if (editing) {
        ShowParts(0x26);
        HideParts(0x10);
    } else {
        ShowParts(0x06);
        HideParts(0x30);
    }
}

// 0x26 includes 0x06, so this one mask clears the parts of both states.
void FEInputWidget::Hide() {
    HideParts(0x26);
}

// Does not open the keyboard itself but queues a request, which the menu answers with
// OpenKeyboard. Up and down count as well because the menu passes them to the item it has just
// moved to, so arriving on a text field starts editing it. While editing they are ignored here.
void FEInputWidget::OnMessage(const char* name, uint32_t message) {
    using namespace FEWidgetMessages;
    if (message == kButtonPressed || message == kEnterComplete ||
        (!editing && (message == FEStateMessages::kUp || message == FEStateMessages::kDown))) {
        QueueFor(name, kKeyboardRequest);
    } else if (message == kKeyboardAccepted) {
        SetText(FEKeyboardInput::Get().GetText());
    }
}

void FEInputWidget::Focus(const char* name) {
    FocusLabel(name);
    Play(label, kHighlight);
    Play(textGroup, kHighlight);
}

void FEInputWidget::Unfocus() {
    Play(label, kUnhighlight);
    Play(textGroup, kUnhighlight);
}

void FEInputWidget::Disable() {
    enabled = 0;
    Play(label, kDisableScript);
    Play(textGroup, kDisableScript);
}

// Returns to the unfocused look; a highlight has to come from a later Focus or UpdateHighlight.
void FEInputWidget::Enable() {
    enabled = 1;
    Play(label, kUnhighlight);
    Play(textGroup, kUnhighlight);
}

// The base class may pick scripts for label and text group only; the arrows are hidden here
// because a text field has nothing to step.
void FEInputWidget::UpdateHighlight() {
    FEWidget::UpdateHighlight();
    Play(leftArrow, kHide);
    Play(rightArrow, kHide);
}

// --- animated text -----------------------------------------------------------

void FEAnimatedTextWidget::Show() {
    ShowParts(0x06);
    HideParts(0x30);
}

void FEAnimatedTextWidget::Hide() {
    HideParts(0x06);
}

void FEAnimatedTextWidget::UpdateHighlight() {
    FEWidget::UpdateHighlight();
    Play(leftArrow, kHide);
    Play(rightArrow, kHide);
}

// --- scrolling text ----------------------------------------------------------

void TextScroll::Start(const float* advances, int count, float clipLeft, float clipRight, float startLeft) {
    // Counts outside 0 to kMaxChars are cut to that range.
    mCount = count < 0 ? 0 : count > kMaxChars ? kMaxChars : count;
    // Offsets are running sums with one entry more than there are characters: advances 10, 12 and
    // 8 give 0, 10, 22 and 30. Character i spans offsets i to i + 1.
    mOffsets[0] = 0;
    for (int i = 0; i < mCount; ++i) {
        const float a = advances[i];
        // A broken advance counts as none, so the offsets keep rising.
        mOffsets[i + 1] = mOffsets[i] + (a > 0 && a < 1e6f ? a : 0.0f);
    }
    mClipLeft = clipLeft;
    mClipRight = clipRight;
    mStartLeft = startLeft;
    Restart();
}

// Goes back to the starting position and recomputes the visible range at once, so First and Last
// match the new place.
void TextScroll::Restart() {
    mLeft = mStartLeft;
    Clip();
}

void TextScroll::Clip() {
    // Offsets rise, so both ends are counts of the characters whose left
    // edges lie left of a bound.
    int first = 0;
    // A character drops out as soon as its left edge passes the left bound. With offsets 0, 10,
    // 22, 30, the text at 95 and a clip from 100 to 120, first becomes 1, since 95 lies outside
    // and 105 inside.
    while (first < mCount && mLeft + mOffsets[first] < mClipLeft)
        ++first;
    int last = first;
    // Last is exclusive. In the same example 105 and 117 lie left of 120, so last becomes 3 and
    // characters 1 and 2 are shown.
    while (last < mCount && mLeft + mOffsets[last] < mClipRight)
        ++last;
    mFirst = first;
    mLast = last;
}

// Answers true only when the text has run out on the left and was sent back to the start. While it
// still waits right of the clip, first is 0 and below the count, so it keeps moving. An empty text
// stays put.
bool TextScroll::Step(float dx) {
    if (mCount == 0) return false;
    mLeft -= dx;
    Clip();
    if (mFirst < mCount) return false;
    Restart();
    return true;
}

// Halfway between the left edge of the first shown character and the right edge of the last. In
// the example of Clip that is 95 + (10 + 30) / 2 = 115, the middle of 105 to 125.
float TextScroll::ShownCentre() const {
    return mLeft + (mOffsets[mFirst] + mOffsets[mLast]) * 0.5f;
}

namespace {

// The advances of the text's characters in the string's font and size; none
// without a loaded font.
int Advances(const FEObject* string, const char* text, float* out, int room) {
    int n = 0;
    const FEFont* font =
        string != nullptr && string->type == FEObjType_String ? FindFont(string->handle) : nullptr;
    const float scale = string != nullptr ? string->GetSize().x : 1.0f;
    uint32_t previous = 0;
    for (; text[n] != '\0' && n < room; ++n) {
        const uint32_t c = static_cast<unsigned char>(text[n]);
        // The previous character is passed along because the advance can depend on the pair.
        // Without a font each advance is 0, yet the characters are still counted.
        out[n] = font != nullptr ? static_cast<float>(GlyphAdvance(font, c, previous)) * scale : 0.0f;
        previous = c;
    }
    return n;
}

} // namespace

// Characters beyond kMaxChars do not add to the width.
float FEWidgetTextWidth(const FEObject* string, const char* text) {
    float advances[TextScroll::kMaxChars];
    const int n = Advances(string, text != nullptr ? text : "", advances, TextScroll::kMaxChars);
    float w = 0;
    for (int i = 0; i < n; ++i)
        w += advances[i];
    return w;
}

FEAnimatedTextWidget::FEAnimatedTextWidget(float speed, float startDelay)
    : FEWidget(0, true, 0), mSpeed(speed), mStartDelay(startDelay) {}

// Must run before Draw, which needs the objects, the clip bounds and the time stamp set here.
void FEAnimatedTextWidget::Init(const char* package, const char* text, uint32_t hash) {
    packageName = package;
    mTextObject = FEngFindObject(package, kTextObject);
    mClip = FEngFindObject(package, kClipObject);
    mReference = FEngFindObject(package, kReferenceObject);
    SetLabel(hash);
    float top = 0;
    FEngGetTopLeft(mClip, &mClipLeft, &top);
    FEngGetBottomRight(mClip, &mClipRight, &top);
    std::snprintf(mText, sizeof mText, "%s", text != nullptr ? text : "");
    mLength = static_cast<int>(std::strlen(mText));
    if (mTextObject != nullptr && mTextObject->type == FEObjType_String)
        static_cast<FEString*>(mTextObject)->SetText(mText);
    mReferenceWidth = FEngGetWidth(mReference);
    float advances[TextScroll::kMaxChars];
    // Measures mText, the copy that Place later cuts from, so the indices of the scroll match its
    // characters.
    const int n = Advances(mTextObject, mText, advances, TextScroll::kMaxChars);
    // The start lies right of the clip by the distance covered during the delay: a speed of 60 and
    // a delay of 2 put it 120 units beyond the edge, so no separate timer is needed.
    mScroll.Start(advances, n, mClipLeft, mClipRight, mClipRight + mSpeed * mStartDelay);
    mCentreX = mScroll.StartLeft();
    FEngSetCenterX(mTextObject, mCentreX);
    mLastStep = RealTimeTicks;
    Place();
}

void FEAnimatedTextWidget::Draw() {
    const uint32_t now = RealTimeTicks;
    // 4000 ticks make 1.0. The unsigned difference stays right when the tick counter wraps round.
    const float dt = static_cast<float>(now - mLastStep) * 0.00025f;
    mLastStep = now;
    const float dx = mSpeed * dt;
    // After a long gap between draws the text starts over instead of jumping ahead. Written as a
    // negation, the test also catches a distance that is not a number.
    if (!(dx <= kHitch)) {
        mScroll.Restart();
    } else if (mScroll.Step(dx)) {
        // Hidden at the wrap; Place shows the object again only if some characters lie inside the
        // clip.
        FEngHide(mTextObject);
    }
    Place();
}

// Clips by content: the string object is given only the characters inside the bounds. Its width
// changes with each cut, so it has to be centred anew every time.
void FEAnimatedTextWidget::Place() {
    if (!mScroll.AnyShown()) {
        FEngHide(mTextObject);
        return;
    }
    const int first = mScroll.First(), count = mScroll.Last() - first;
    std::memcpy(mShown, mText + first, static_cast<size_t>(count));
    mShown[count] = '\0';
    mCentreX = mScroll.ShownCentre();
    if (mTextObject == nullptr) return;
    if (mTextObject->type == FEObjType_String) static_cast<FEString*>(mTextObject)->SetText(mShown);
    FEngSetCenterX(mTextObject, mCentreX);
    FEngShow(mTextObject);
}

// --- slots and items ---------------------------------------------------------

WidgetSlot::WidgetSlot(const char* name, FEObject* highlight, int row)
    : ArraySlot(highlight), packageName(name) {
    // The object of the numbered name; of the kind when one is given (-1:
    // any), else missing.
    auto find = [&](const char* format, int kind) -> FEObject* {
        // Row 3 with "OPTION_NAME_%d" looks up the hash of "OPTION_NAME_3". An object of the wrong
        // kind is reported as missing, which lets later code cast by kind.
        char objectName[64];
        std::snprintf(objectName, sizeof objectName, format, row);
        FEObject* object = name != nullptr ? FEngFindObject(name, FEHashUpper(objectName)) : nullptr;
        return object != nullptr && (kind < 0 || int(object->type) == kind) ? object : nullptr;
    };
    // Any kind, or else a string of that name.
    auto anyOrString = [&](const char* format) {
        FEObject* object = find(format, -1);
        return object != nullptr ? object : find(format, FEObjType_String);
    };
    label = anyOrString("OPTION_NAME_%d");
    std::snprintf(sliderName, sizeof sliderName, "SLIDER_%d", row);
    sliderBase = find("BASE_SLIDER_%d", FEObjType_Image);
    sliderFill = find("FILLBAR_SLIDER_%d", FEObjType_Image);
    leftArrow = find("LEFT_ARROW_%d", FEObjType_Image);
    rightArrow = find("RIGHT_ARROW_%d", FEObjType_Image);
    textGroup = anyOrString("TEXT_GROUP_%d");
    valueText = find("OPTION_DATA_%d", FEObjType_String);
    blinker = find("BLINKER_%d", FEObjType_Image);
    percentText = find("SLIDER_PERCENT_%d", FEObjType_String);
    bar = find("UV_SLIDER_BAR_%d", FEObjType_Image);
    sliderCursor = find("SLIDER_CURSOR_%d", -1);
    leftLockout = find("LEFT_LOCKOUT_%d", -1);
    rightLockout = find("RIGHT_LOCKOUT_%d", -1);
    leftValueText = find("SLIDER_LEFT_DATA_%d", FEObjType_String);
    rightValueText = find("SLIDER_RIGHT_DATA_%d", FEObjType_String);
}

// The base class updates the slot first. Items that carry no widget stop there. The selected item
// gets its highlight last, so that it is not overwritten by the scripts Disable plays during
// layout.
void WidgetSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    auto* widgetItem = dynamic_cast<WidgetDatum*>(item);
    if (widgetItem == nullptr || widgetItem->widget == nullptr) return;
    widgetItem->LayOut(*this);
    if (selected) widgetItem->OnSelected();
}

// The pointers must be copied first, because Present shows and draws through them.
void WidgetDatum::LayOut(WidgetSlot& slot) {
    CopySlotObjects(slot);
    Present();
}

void WidgetDatum::CopySlotObjects(WidgetSlot& slot) {
    if (widget != nullptr) widget->CopySlotObjects(slot);
}

void WidgetDatum::Present() {
    if (widget == nullptr) return;
    // The row's objects may last have served another item, so a disabled widget plays its disabled
    // look again on each layout.
    if (!widget->enabled) widget->Disable();
    widget->Show();
    widget->Draw();
}

void WidgetDatum::OnSelected() {
    if (widget != nullptr) widget->UpdateHighlight();
}

// Redraws after each message, whether or not the widget reacted to it.
void GenericWidgetDatum::OnPadMessage(const char* name, uint32_t message) {
    if (widget == nullptr || !widget->enabled) return;
    widget->OnMessage(name, message);
    widget->Draw();
}

// The pressed script is played before the message, so the widget's own handling can still set
// another arrow state afterwards. There is no redraw here; that is left to the widget.
void ToggleWidgetDatum::OnPadMessage(const char* name, uint32_t message) {
    if (widget == nullptr || !widget->enabled) return;
    if (message == FEStateMessages::kLeft) Play(widget->leftArrow, kPressed);
    if (message == FEStateMessages::kRight) Play(widget->rightArrow, kPressed);
    widget->OnMessage(name, message);
}

// Lets through only what a text field can use. The first group merely requests the keyboard and
// needs no redraw; accept and cancel end the edit, so the field is drawn again.
void InputWidgetDatum::OnPadMessage(const char* name, uint32_t message) {
    using namespace FEWidgetMessages;
    if (widget == nullptr || !widget->enabled) return;
    if (message == kButtonPressed || message == kEnterComplete || message == FEStateMessages::kUp ||
        message == FEStateMessages::kDown) {
        widget->OnMessage(name, message);
    } else if (message == kKeyboardAccepted || message == kKeyboardCancelled) {
        widget->OnMessage(name, message);
        widget->Draw();
    }
}

// --- the menu ----------------------------------------------------------------

ArrayWidgetMenu::ArrayWidgetMenu(const ScreenConstructorData& data, int rows)
    : ArrayScrollerMenu(data, 1, rows, true, false, true) {
    // Rows are numbered from 1. A missing WIDGET_HIGHLIGHT_n falls back to WIDGET_GROUP_n, and the
    // slot is added even when both are absent, so slots and rows stay in step.
    for (int n = 1; n <= rows; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "WIDGET_HIGHLIGHT_%d", n);
        FEObject* highlight = FEngFindObject(data.packageName, FEHashUpper(name));
        if (highlight == nullptr) {
            std::snprintf(name, sizeof name, "WIDGET_GROUP_%d", n);
            highlight = FEngFindObject(data.packageName, FEHashUpper(name));
        }
        AddSlot(new WidgetSlot(MenuScreen::GetPackageName(), highlight, n));
    }
}

// The datum type chosen in these Add methods decides which messages reach the widget and when it
// is redrawn.
void ArrayWidgetMenu::AddButtonWidget(FEButtonWidget* widget) {
    AddDatum(new GenericWidgetDatum(widget));
}

void ArrayWidgetMenu::AddInputWidget(FEInputWidget* widget) {
    AddDatum(new InputWidgetDatum(widget));
}

void ArrayWidgetMenu::AddSliderWidget(FEOptionSliderWidget* widget) {
    AddDatum(new SliderWidgetDatum(widget));
}

// Null when nothing is selected and also when the selected item holds no widget, so callers must
// test it.
WidgetDatum* ArrayWidgetMenu::SelectedWidgetItem() const {
    return dynamic_cast<WidgetDatum*>(GetSelected());
}

void ArrayWidgetMenu::EventSound(int type) const {
    PlayEventSound(type);
}

// The IsTextInput test is what makes the cast below valid. The text is edited in the widget's
// value string, with its blinker as cursor; without a blinker, 0 makes ShowKeyboard use its
// default cursor hash.
void ArrayWidgetMenu::OpenKeyboard() {
    WidgetDatum* item = SelectedWidgetItem();
    if (item == nullptr || !item->IsTextInput()) return;
    auto* input = static_cast<FEInputWidget*>(item->widget);
    mKeyboardOpen = 1;
    input->SetEditing(true);
    ShowKeyboard(input->valueText != nullptr ? input->valueText->nameHash : 0, input->keyboardMode,
                 input->text, input->GetLabelText(), input->maxLength, true,
                 input->blinker != nullptr ? input->blinker->nameHash : 0);
}

// On accept, OnPadMessage makes the widget fetch the typed text; on cancel the widget keeps its
// old text. Both then leave the editing state and redraw. The open flag is cleared even if the
// selection is no longer a text field.
void ArrayWidgetMenu::FinishKeyboard(uint32_t message) {
    WidgetDatum* item = SelectedWidgetItem();
    if (item != nullptr && item->IsTextInput()) {
        item->OnPadMessage(MenuScreen::GetPackageName(), message);
        auto* input = static_cast<FEInputWidget*>(item->widget);
        input->SetEditing(false);
        input->Draw();
    }
    mKeyboardOpen = 0;
}

// Takes the text straight from the keyboard's wide buffer without a message to the item. It ends
// only the menu's side of the edit and does not close the keyboard itself.
void ArrayWidgetMenu::AcceptKeyboardText() {
    WidgetDatum* item = SelectedWidgetItem();
    if (item != nullptr && item->IsTextInput()) {
        auto* input = static_cast<FEInputWidget*>(item->widget);
        char packed[FEInputWidget::kTextSize] = {};
        USC2ToPacked(packed, sizeof packed, FEKeyboardInput::Get().GetWideText());
        input->SetText(packed);
        input->SetEditing(false);
        input->Draw();
    }
    mKeyboardOpen = 0;
}

void ArrayWidgetMenu::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                          FEPackage* package) {
    using namespace FEWidgetMessages;
    if (message == kButtonPressed || message == kKeyboardRequest ||
        message == FEStateMessages::kMouseActivity || message == kKeyboardCancelled ||
        message == kKeyboardAccepted || message == kMouseLeftPressed)
        ArrayScroller::OnMessage(message, object, controllerMask, 0);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);

    const char* name = MenuScreen::GetPackageName();
    // Read after the base classes have seen the message, as the scroller may have changed the
    // selection in response to the mouse.
    WidgetDatum* selected = SelectedWidgetItem();
    if (message == kButtonPressed || message == kEnterComplete || message == FEStateMessages::kLeft ||
        message == FEStateMessages::kRight) {
        if (selected != nullptr) selected->OnPadMessage(name, message);
    } else if (message == FEStateMessages::kUp || message == FEStateMessages::kDown) {
        const bool up = message == FEStateMessages::kUp;
        // At either end, or in an empty menu, the selection stays and only a sound is played: up
        // on the first item gives 21, down on the last gives 20.
        if (GetDatumCount() == 0 || (up ? IsFirstSelected() : IsLastSelected())) {
            EventSound(up ? 21 : 20);
            return;
        }
        MoveVertical(up ? -1 : 1);
        WidgetDatum* now = SelectedWidgetItem();
        // The newly selected item receives the same message, which makes a text field ask for the
        // keyboard as soon as it is reached. Disabled items are selected but told nothing.
        if (now != nullptr && now->enabled) {
            now->OnPadMessage(name, message);
            ArrayScroller::Refresh();
        }
    } else if (message == kKeyboardRequest) {
        OpenKeyboard();
    } else if (message == FEStateMessages::kBack) {
        if (mKeyboardOpen) {
            // Close queues its message and FinishKeyboard runs at once, clearing mKeyboardOpen. A
            // cancel message that arrives later fails the test in the last branch, so the edit is
            // not finished twice.
            FEKeyboardInput::Get().Close();
            FinishKeyboard(kKeyboardCancelled);
        }
        FEPackageRecordsService::Get().SetCallerValue(name, 0);
    } else if ((message == kKeyboardCancelled || message == kKeyboardAccepted) && mKeyboardOpen) {
        FinishKeyboard(message);
    }
}
