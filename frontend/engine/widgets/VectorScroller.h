#pragma once
// Option ribbons: a row (or column) of options of which one is current. The
// ribbon eases so that the current option sits at the centre of the
// package's scroll region; options further away fade, shrink and are clipped
// at the region's edges (a text is shortened a character at a time). The
// options are texts, car-part texts with lock and check-mark icons, and end
// pieces. VectorScrollerMenu joins a ribbon to a screen. Game thread only.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include "core/Hash.h"
#include "core/bList.h"
#include "game/main/CubicSmoother.h"

#include <cstdint>

class FEObject;

namespace FERibbonMessages {
inline constexpr uint32_t kEndReached = 0x43B6310Fu;
inline constexpr uint32_t kStepped = 0xC5DAD458u;
inline constexpr uint32_t kPadAccept = FEHashUpper("PAD_ACCEPT");
inline constexpr uint32_t kPadButton1 = FEHashUpper("PAD_BUTTON1");
inline constexpr uint32_t kMovieSkipped = 0xC3960EB9u;
inline constexpr uint32_t kMovieObject = 0x99344537u;
// Option objects other than the current one carry this flag.
inline constexpr uint32_t kNotCurrentFlag = 0x4000000u;
} // namespace FERibbonMessages

class ScrollOption : public bTNode<ScrollOption> {
public:
    static constexpr int kTextSize = 96;
    enum Kind : int { kText = 2, kTakesLeftRight = 3, kBoxed = 4, kScreenKind = 5 };

    ScrollOption(uint32_t labelHash, uint32_t name, bool enabled, int kind);
    ScrollOption(const ScrollOption&) = delete;
    ScrollOption& operator=(const ScrollOption&) = delete;

    // 0-11, in slot order. Bind: false when the option's object is missing.
    virtual ~ScrollOption() = default;
    virtual bool Bind(const char* packageName, const char* prefix, int index, int value) = 0;
    virtual void OnMessage(const char*, uint32_t) {}
    virtual void Refresh() { SetEnabled(enabled); }
    virtual void Draw() {}
    virtual void Reveal() {}
    // The object's size.
    virtual void Measure();
    virtual const char* GetText() { return ownText; }
    virtual void SetEnabled(bool on) { enabled = on; }
    virtual bool IsEnabled() { return enabled != 0; }
    virtual void ShowObject();
    virtual void HideObject();

    // The text shown when the label hash is 0 (cut to its field).
    void SetOwnText(const char* text);

    uint32_t texture = 0;
    FEObject* object = nullptr;
    float x = 0.0f, y = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t greyed = 0;
    uint8_t live = 1;
    uint8_t clipped = 0;
    float width = 0.0f, height = 0.0f;
    uint32_t labelHash;
    uint32_t name;
    int kind;
    // Screens' options of their own kind 5 keep two extra objects with a
    // stored colour each.
    int secondKind = 0;
    FEObject* extra[2] = {};
    uint32_t extraColour[2] = {};
    uint8_t enabled;
    FEObject* textObject = nullptr;
    FEObject* imageObject = nullptr;
    int value = 0;
    char ownText[kTextSize] = {};
    uint8_t imageReveal = 0;
};

class TextOption : public ScrollOption {
public:
    TextOption(uint32_t labelHash, uint32_t name, bool enabled, bool imageReveal);
    bool Bind(const char* packageName, const char* prefix, int index, int value) override;
    // A press chooses the item of the option's name.
    void OnMessage(const char* packageName, uint32_t message) override;
    void Draw() override;
    void Reveal() override;
    const char* GetText() override;
    void SetEnabled(bool on) override;
};

// The garage's answers about the part a car-part option shows; the garage
// derives it. The base answers "not locked, not fitted, not for sale, not
// owned".
class ScrollSelectablePart {
public:
    virtual ~ScrollSelectablePart() = default;
    virtual bool IsLocked() const { return false; }
    virtual bool IsFitted() const { return false; }
    virtual bool IsForSale() const { return false; }
    virtual bool IsOwned() const { return false; }
    virtual uint32_t TextHash() const { return 0; }
    // The car shows the part.
    virtual void Preview() {}
};

class CarPartTextOption : public TextOption {
public:
    static constexpr uint32_t kFittedColour = 0xFF73D7CDu;

    // Takes the part (null: a part the garage says nothing about).
    CarPartTextOption(uint32_t labelHash, uint32_t name, ScrollSelectablePart* part, bool enabled,
                      bool imageReveal, bool previewPart);
    ~CarPartTextOption() override;
    bool Bind(const char* packageName, const char* prefix, int index, int value) override;
    void OnMessage(const char* packageName, uint32_t message) override;
    void Draw() override;
    // 12-14.
    virtual bool IsLocked() const { return mPart != nullptr && mPart->IsLocked(); }
    virtual void OnPartAction(const char*) {}
    virtual void ShowPartText(const char* packageName);

    FEObject* lockIcon = nullptr;
    FEObject* checkMark = nullptr;

private:
    ScrollSelectablePart* mPart;
    uint8_t mPreview;
};

class FEScrollyBookEnd : public ScrollOption {
public:
    // End kinds 1 (top) and 2 (bottom) look for their own piece first.
    FEScrollyBookEnd(int endKind, int endNumber, uint32_t textureHash);
    bool Bind(const char* packageName, const char* prefix, int index, int value) override;
    void Draw() override { HideObject(); }

private:
    int mEndKind;
    int mEndNumber;
};

class VectorScroller {
public:
    enum Flags : uint32_t {
        kVertical = 0x02,
        kFadeAndShrink = 0x04,
        kAlphaByDistance = 0x08,
        kColourCurrentOnly = 0x10,
        kSmoothSlide = 0x20,
        kColouredGroups = 0x40,
    };
    static constexpr int kFrameLimit = 9;
    static constexpr float kEdgeMargin = 5.0f;

    VectorScroller(const char* packageName, const char* masterName, const char* prefix,
                   const char* regionName, int mode, uint32_t flags, int visibleCount);
    VectorScroller(const VectorScroller&) = delete;
    VectorScroller& operator=(const VectorScroller&) = delete;

    // 0-7, in slot order.
    virtual ~VectorScroller();
    virtual void Update();
    virtual void ForwardMessage(uint32_t message);
    virtual bool SetCurrent(ScrollOption* option);
    virtual void Clear();
    virtual void HandleScrollBar(uint32_t message, FEObject* object);
    virtual void Step(int direction);
    virtual void StepWrapped(int direction);

    // Binds the option to the package's next numbered object and places it
    // after the last one along the ribbon. False (the option deleted) when
    // its object is missing.
    bool AddOption(ScrollOption* option, int value);
    // The region's centre is the anchor and its size the extent.
    void SetupRegion();
    // As Update, with the real-time tick counter given.
    void UpdateAt(uint32_t ticks);
    void LayOutOption(ScrollOption* option);
    void ColourOption(ScrollOption* option, float position, float factor);
    // How near the position is to the anchor: 1 at it, 0 at half the extent
    // or further (and for an empty region).
    static float DistanceFactor(float position, float anchor, float extent);

    int IndexOf(const ScrollOption* option) const;
    int IndexOfValue(int value) const;
    int CurrentIndex() const { return mCurrentIndex; }
    bool IsFirstCurrent() const { return mCurrent != nullptr && mCurrent == mOptions.GetHead(); }
    bool IsLastCurrent() const { return mCurrent != nullptr && mCurrent == mOptions.GetTail(); }
    ScrollOption* GetCurrent() const { return mCurrent; }
    ScrollOption* GetOption(int position) const;
    int GetCount() const { return mCount; }
    bool IsVertical() const { return (mFlags & kVertical) != 0; }
    const char* GetPackageName() const { return mPackageName; }
    CubicSmoother& Offset() { return mOffset; }

    uint32_t highlightColour = 0xFFFFFFFFu;
    uint32_t nearColour = 0xFFFFFFFFu;
    uint32_t farColour = 0x00FFFFFFu;
    int curve = 0;
    uint8_t colourUpdates = 1;
    uint8_t changed = 0;
    uint8_t wrap = 0;
    uint8_t input = 1;
    uint8_t slidingIn = 0;
    uint8_t slidingOut = 0;
    int frameCounter = kFrameLimit;

protected:
    void Clip(ScrollOption* option, float* position);
    float Along(const ScrollOption* option) const;
    float SizeAlong(const ScrollOption* option) const;

    bTList<ScrollOption> mOptions;
    int mCount = 0;
    ScrollOption* mCurrent = nullptr;
    ScrollOption* mPrevious = nullptr;
    char mPackageName[64] = {};
    uint32_t mMaster;
    char mPrefix[32] = {};
    uint32_t mRegion;
    int mVisible;
    int mCurrentIndex = -1;
    FEScrollBar mScrollBar;
    float mAnchorX = 0.0f, mAnchorY = 0.0f;
    float mRegionW = 0.0f, mRegionH = 0.0f;
    uint32_t mFlags;
    int mMode;
    CubicSmoother mOffset;
    float mSlideOffset = 0.0f;
    float mChangeTime = 0.0f;
    uint32_t mLastTicks = 0;
    uint8_t mHaveTicks = 0;
    uint8_t mSecondPhase = 0;
    FEObject* mXOf[4] = {};
};

class VectorScrollerMenu : public MenuScreen {
public:
    static constexpr uint32_t kFirstString = 0x03C458C1u;

    VectorScrollerMenu(const ScreenConstructorData& data, int mode, uint32_t flags, int value,
                       int visibleCount);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // Swallows the direction sounds while the ribbon has not moved.
    int OnFEngMsgSound(uint32_t message, int sound) override;
    // 12: after a step. 4: the option of that value becomes current.
    virtual void OnStepped() {}
    void SelectValue(int value);
    // The screens' further condition on up, down, left and right.
    virtual bool MayStep() const { return true; }

    VectorScroller& Scroller() { return mScroller; }

protected:
    VectorScroller mScroller;
    uint8_t mKeyboardOpen = 0;
    FEObject* mStrings[2] = {};
    int mGiven;

private:
    void StepBy(int direction, uint32_t message);
};
