#pragma once
// The interactive rows of option screens: a button, a toggle, a slider and a
// text input field. A widget owns no FE objects: each time its list is drawn
// it is laid onto the objects of the visible row that shows it (its slot)
// and plays the package's scripts on them. The widget menu is a list whose
// items each carry one widget; it routes pad, mouse and keyboard messages to
// the selected widget and opens the keyboard text entry for input fields.
// The screens derive the concrete widgets and their message handlers.
// Game thread only.
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/Slider.h"

#include "core/Hash.h"
#include "core/bList.h"

#include <cstdint>

class FEObject;

namespace FEWidgetMessages {
inline constexpr uint32_t kButtonPressed = FEHashUpper("BUTTON_PRESSED");
inline constexpr uint32_t kEnterComplete = FEHashUpper("ENTER_COMPLETE");
inline constexpr uint32_t kMouseLeftPressed = FEHashUpper("MOUSE_LEFT_PRESSED");
// Asks the widget menu to open the keyboard for the selected input field.
inline constexpr uint32_t kKeyboardRequest = 0x81017864u;
inline constexpr uint32_t kKeyboardAccepted = 0xDA5B8712u;
inline constexpr uint32_t kKeyboardCancelled = 0xC9D30688u;
// The language hash of the percentage format of slider rows.
inline constexpr uint32_t kPercentFormat = 0x5C9D9C7Au;
} // namespace FEWidgetMessages

// The row parts ShowParts and HideParts take.
namespace FEWidgetParts {
inline constexpr uint32_t kLabel = 0x02;
inline constexpr uint32_t kTextGroup = 0x04;
inline constexpr uint32_t kExtra = 0x08;
inline constexpr uint32_t kSlider = 0x10;
inline constexpr uint32_t kBlinker = 0x20;
} // namespace FEWidgetParts

class WidgetSlot;

class FEWidget : public bTNode<FEWidget> {
public:
    FEWidget(uint32_t labelHash, bool enabled, int value);
    FEWidget(const FEWidget&) = delete;
    FEWidget& operator=(const FEWidget&) = delete;

    // 0-12, in slot order.
    virtual ~FEWidget() = default;
    virtual void Draw() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void OnMessage(const char* packageName, uint32_t message);
    virtual void OnMouse(const char* packageName, float x, float y);
    virtual void Focus(const char* packageName);
    virtual void Unfocus();
    virtual void Hook() {}
    virtual void SetEnabled(bool on) { enabled = on; }
    virtual void Disable() { enabled = 0; }
    virtual void UpdateHighlight();
    virtual bool IsSelectable() { return true; }

    // Showing clears an object's hidden bit, hiding sets it; an object is
    // marked changed only when its bit changes. A blinker shown from hidden
    // starts its "BLINK" script.
    void ShowParts(uint32_t mask);
    void HideParts(uint32_t mask);
    // A non-zero hash replaces the label hash; the label object then shows
    // the label's localised text.
    void SetLabel(uint32_t labelHash);
    // The label's localised text ("" without a label hash).
    const char* GetLabelText() const;
    // Takes the row's objects from the slot (not its highlight object).
    void CopySlotObjects(const WidgetSlot& slot);

    uint32_t labelHash;
    uint8_t showPercent = 0;
    const char* packageName = nullptr;
    FEObject* label = nullptr;
    FEObject* textGroup = nullptr;
    FEObject* valueText = nullptr;
    FEObject* groupExtra = nullptr;
    FEObject* leftArrow = nullptr;
    FEObject* rightArrow = nullptr;
    FEObject* sliderBase = nullptr;
    FEObject* sliderFill = nullptr;
    FEObject* sliderSpare = nullptr;
    FEObject* blinker = nullptr;
    FEObject* bar = nullptr;
    FEObject* sliderCursor = nullptr;
    FEObject* rightLockout = nullptr;
    FEObject* leftLockout = nullptr;
    FEObject* rightValueText = nullptr;
    FEObject* leftValueText = nullptr;
    FEObject* extraA = nullptr;
    FEObject* extraB = nullptr;
    FEObject* percentText = nullptr;
    char sliderName[32] = {};
    uint8_t enabled;
    uint8_t spareByte = 0;
    int value;

protected:
    // Gives the label the package's input focus.
    void FocusLabel(const char* packageName) const;
    // The arrow's "NORMAL" or "INACTIVE": on the row's own arrow (made
    // current), else on the package's "LEFT_ARROW" / "RIGHT_ARROW"
    // (restarted).
    void SetArrowState(bool left, bool active) const;
};

class FEButtonWidget : public FEWidget {
public:
    FEButtonWidget(uint32_t labelHash, bool enabled, int value) : FEWidget(labelHash, enabled, value) {}
    void Draw() override;
    void Show() override;
    void Hide() override;
    // A click inside the text group presses the button.
    void OnMouse(const char* packageName, float x, float y) override;
    void Focus(const char* packageName) override;
    void Unfocus() override;
    void UpdateHighlight() override;
};

class FEToggleWidget : public FEWidget {
public:
    static constexpr uint32_t kUnhighlight = FEHashUpper("UNHIGHLIGHT");
    static constexpr uint32_t kDisable = 0x36819D93u;

    FEToggleWidget(uint32_t labelHash, bool enabled, int value) : FEWidget(labelHash, enabled, value) {}
    void Show() override;
    void Hide() override;
    void Focus(const char* packageName) override;
    void Unfocus() override;
    void UpdateHighlight() override;
    // 13 and 14.
    virtual void Enable() { enabled = 1; }
    virtual void OnChanged(uint32_t) {}

    uint32_t stateScript = kUnhighlight;
    uint32_t disabledScript = kDisable;

protected:
    // Toggles: both arrows are active exactly while enabled.
    virtual bool LeftActive() const { return enabled != 0; }
    virtual bool RightActive() const { return enabled != 0; }
};

class FEOptionSliderWidget : public FEToggleWidget {
public:
    FEOptionSliderWidget(uint32_t labelHash, bool enabled, int value);
    void Draw() override;
    void Show() override;
    void Hide() override;
    void Focus(const char* packageName) override;
    void Unfocus() override;
    // The concrete slider's last step moved the value.
    bool IsSelectable() override { return changed != 0; }
    // The stepping the concrete sliders' OnMessage calls: the arrows, the
    // slider, the move or refusal sound and hook 14 on a move.
    void Step(uint32_t message);

    cSlider& GetSlider() { return slider; }

protected:
    bool LeftActive() const override;
    bool RightActive() const override;

    cSlider slider;
    uint8_t changed = 0;
};

class FEInputWidget : public FEWidget {
public:
    static constexpr int kTextSize = 320;

    FEInputWidget(uint32_t labelHash, int maxLength, const char* text, int keyboardMode, bool enabled,
                  int value);
    void Show() override;
    void Hide() override;
    // The keyboard request on a press (and on up or down while not editing);
    // the keyboard's text on accept.
    void OnMessage(const char* packageName, uint32_t message) override;
    void Focus(const char* packageName) override;
    void Unfocus() override;
    void Disable() override;
    void UpdateHighlight() override;
    // 13.
    virtual void Enable();

    void SetEditing(bool editing);
    void SetText(const char* text);
    const char* GetText() const { return text; }

    char text[kTextSize] = {};
    int keyboardMode;
    int maxLength;
    uint8_t editing = 0;
};

// The shown part of a text that scrolls leftwards through a clipping
// window: a character is shown from the moment its left edge enters the
// window at the right until its left edge has passed the window's left edge.
// Positions are in the text's units; the characters' advances are given.
class TextScroll {
public:
    static constexpr int kMaxChars = 511;
    // The text's characters' advances (at most kMaxChars are kept), the
    // window and the text's start: its left edge at startLeft.
    void Start(const float* advances, int count, float clipLeft, float clipRight, float startLeft);
    // Back to the start position, every character hidden.
    void Restart();
    // Moves the text left by dx. True when the whole text had left the
    // window and the scroll restarted.
    bool Step(float dx);

    // Shown characters [first, last); the centre of that part.
    int First() const { return mFirst; }
    int Last() const { return mLast; }
    bool AnyShown() const { return mLast > mFirst; }
    float ShownCentre() const;
    float Left() const { return mLeft; }
    float StartLeft() const { return mStartLeft; }

private:
    void Clip();
    float mOffsets[kMaxChars + 1] = {};
    int mCount = 0;
    float mClipLeft = 0, mClipRight = 0, mStartLeft = 0, mLeft = 0;
    int mFirst = 0, mLast = 0;
};

// The width of a text in a string's font and size (0 without a font).
float FEWidgetTextWidth(const FEObject* string, const char* text);

// A text line that scrolls leftwards at a fixed speed through the package's
// clip object: the text object shows only the characters inside the window.
// A frame long enough to move the text more than 5 units restarts the
// scroll; so does the text's last character leaving on the left.
class FEAnimatedTextWidget : public FEWidget {
public:
    static constexpr uint32_t kTextObject = 0x74D409DFu;
    static constexpr uint32_t kClipObject = 0x4B9E7C57u;
    static constexpr uint32_t kReferenceObject = 0xA6D27C83u;
    static constexpr int kTextSize = 512;
    static constexpr float kHitch = 5.0f;

    using FEWidget::FEWidget;
    // A scrolling line of `speed` units per second whose text starts
    // speed x startDelay units right of the window.
    FEAnimatedTextWidget(float speed, float startDelay);
    void Show() override;
    void Hide() override;
    void UpdateHighlight() override;
    // One scroll step by the real time since the last one.
    void Draw() override;

    // Takes the package's objects, prints the text into the text object and
    // places it at its start; the step clock starts now.
    void Init(const char* packageName, const char* text, uint32_t labelHash);
    const char* Text() const { return mText; }
    int Length() const { return mLength; }
    float ReferenceWidth() const { return mReferenceWidth; }
    float CentreX() const { return mCentreX; }
    const TextScroll& Scroll() const { return mScroll; }

private:
    void Place();
    FEObject* mTextObject = nullptr;
    FEObject* mClip = nullptr;
    FEObject* mReference = nullptr;
    float mClipLeft = 0, mClipRight = 0;
    float mReferenceWidth = 0;
    uint32_t mLastStep = 0;
    float mCentreX = 0;
    float mSpeed = 0, mStartDelay = 0;
    char mText[kTextSize] = {};
    int mLength = 0;
    char mShown[kTextSize] = {};
    TextScroll mScroll;
};

// A visible row of a widget menu: the row's objects by their numbered names.
class WidgetSlot : public ArraySlot {
public:
    // Row n counts from 1.
    WidgetSlot(const char* packageName, FEObject* highlight, int row);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

    const char* packageName;
    FEObject* label = nullptr;
    char sliderName[64] = {};
    FEObject* sliderBase = nullptr;
    FEObject* sliderFill = nullptr;
    FEObject* leftArrow = nullptr;
    FEObject* rightArrow = nullptr;
    FEObject* textGroup = nullptr;
    FEObject* valueText = nullptr;
    FEObject* blinker = nullptr;
    FEObject* percentText = nullptr;
    FEObject* bar = nullptr;
    FEObject* sliderCursor = nullptr;
    FEObject* leftLockout = nullptr;
    FEObject* rightLockout = nullptr;
    FEObject* leftValueText = nullptr;
    FEObject* rightValueText = nullptr;
};

// An item of a widget menu: owns its widget.
class WidgetDatum : public ArrayDatum {
public:
    explicit WidgetDatum(FEWidget* widget) : widget(widget) {}
    ~WidgetDatum() override { delete widget; }
    // Items of a widget menu never choose themselves.
    void OnMessage(uint32_t, FEObject*, uint32_t, uint32_t) override {}
    // 4-9.
    virtual void OnPadMessage(const char* packageName, uint32_t message) = 0;
    virtual void LayOut(WidgetSlot& slot);
    virtual void OnSelected();
    virtual bool IsTextInput() { return false; }
    virtual void CopySlotObjects(WidgetSlot& slot);
    virtual void Present();

    FEWidget* widget;
};

class GenericWidgetDatum : public WidgetDatum {
public:
    using WidgetDatum::WidgetDatum;
    void OnPadMessage(const char* packageName, uint32_t message) override;
};

class ToggleWidgetDatum : public WidgetDatum {
public:
    using WidgetDatum::WidgetDatum;
    void OnPadMessage(const char* packageName, uint32_t message) override;
};

class SliderWidgetDatum : public ToggleWidgetDatum {
public:
    using ToggleWidgetDatum::ToggleWidgetDatum;
};

class InputWidgetDatum : public WidgetDatum {
public:
    using WidgetDatum::WidgetDatum;
    void OnPadMessage(const char* packageName, uint32_t message) override;
    bool IsTextInput() override { return true; }
};

class ArrayWidgetMenu : public ArrayScrollerMenu {
public:
    ArrayWidgetMenu(const ScreenConstructorData& data, int rows);

    void AddButtonWidget(FEButtonWidget* widget);
    void AddInputWidget(FEInputWidget* widget);
    void AddSliderWidget(FEOptionSliderWidget* widget);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // Ends an edit with the keyboard's answer.
    void FinishKeyboard(uint32_t message);
    // The keyboard's wide text goes into the selected input field.
    void AcceptKeyboardText();

    bool IsKeyboardOpen() const { return mKeyboardOpen != 0; }
    WidgetDatum* SelectedWidgetItem() const;

private:
    void OpenKeyboard();
    void EventSound(int type) const;

    uint8_t mKeyboardOpen = 0;
    uint32_t mSpare = 0;
};
