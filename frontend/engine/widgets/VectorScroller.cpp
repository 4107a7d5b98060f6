/*
 * Runs a ribbon of options that slides so the current one rests at the centre of a region. Options
 * bind to package objects by numbered names and are chained by their sizes; stepping changes the
 * current option and raises `changed`, which the next update turns into a new target for the
 * smoothed offset. While that motion lasts, each update places, clips, scales and colours every
 * option from its distance to the centre. The menu class feeds this from screen messages: presses
 * step or activate, and ticks drive the update. The region has to be set up before layout, and
 * options are owned by the ribbon.
 */
#include "frontend/engine/widgets/VectorScroller.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/widgets/FEWidget.h"

#include "core/Timer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kInit = FEHashUpper("INIT");
constexpr uint32_t kGrey = FEHashUpper("GREY");
constexpr uint32_t kAppear = FEHashUpper("APPEAR");
constexpr uint32_t kPcEnterTextGroup = FEHashUpper("PC_ENTER_TEXT_GROUP");
// Not an address but a small negative number cast to a pointer, passed where an object is
// expected, so it must not be dereferenced.
FEObject* const kFromCode = reinterpret_cast<FEObject*>(intptr_t(-4));

FEObject* Find(const char* packageName, const char* format, const char* prefix, int n, int kind) {
    char name[128];
    std::snprintf(name, sizeof name, format, prefix, n);
    FEObject* object = FEngFindObject(packageName, FEHashUpper(name));
    return object != nullptr && (kind < 0 || int(object->type) == kind) ? object : nullptr;
}

void SetHidden(FEObject* object, bool hidden) {
    // Compares with the present flag first, so an object already in the wanted state is left
    // untouched.
    if (object == nullptr || ((object->flags & FEObjFlag_Hidden) != 0) == hidden) return;
    FEngSetVisible(object, !hidden);
}

FEStateManager* Deepest() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetDeepestActive() : nullptr;
}

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFFu;
}

// The integer part of w x a + (1 - w) x b, per channel.
uint32_t Blend(uint32_t a, uint32_t b, float w, int shift) {
    // With a = 200, b = 100 and w = 0.25 this is 50 + 75 = 125. The clamp below covers weights
    // outside 0 to 1.
    const float v = w * float(Channel(a, shift)) + (1.0f - w) * float(Channel(b, shift));
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
}

// The top byte stays zero; callers add the alpha themselves.
uint32_t BlendRgb(uint32_t a, uint32_t b, float w) {
    return Blend(a, b, w, 16) << 16 | Blend(a, b, w, 8) << 8 | Blend(a, b, w, 0);
}

constexpr uint32_t Grey(uint32_t level) {
    return level << 16 | level << 8 | level;
}

} // namespace

// --- options -----------------------------------------------------------------

ScrollOption::ScrollOption(uint32_t hash, uint32_t itemName, bool on, int optionKind)
    : labelHash(hash), name(itemName), kind(optionKind), enabled(on) {}

void ScrollOption::Measure() {
    FEngGetObjectSize(object, &width, &height);
}

void ScrollOption::ShowObject() {
    SetHidden(object, false);
}

void ScrollOption::HideObject() {
    SetHidden(object, true);
}

void ScrollOption::SetOwnText(const char* text) {
    CopyDatumText(ownText, text);
}

TextOption::TextOption(uint32_t hash, uint32_t itemName, bool on, bool reveal)
    : ScrollOption(hash, itemName, on, kText) {
    imageReveal = reveal;
}

// A zero hash selects the option's own text. A missing localized string becomes an empty one, so
// callers can print the result without a null check.
const char* TextOption::GetText() {
    if (labelHash == 0) return ownText;
    const char* text = GetLocalizedString(labelHash);
    return text != nullptr ? text : "";
}

// Only the main object is required; the text and image objects may stay null. For prefix "OPTION_"
// and index 3 it looks for OPTION_3, then OPTION_3_text, then OPTION_text_3. The text is printed
// before Measure so that the stored width belongs to it, and the object stays hidden until the
// layout shows it.
bool TextOption::Bind(const char* packageName, const char* prefix, int index, int newValue) {
    object = Find(packageName, "%s%d", prefix, index, -1);
    if (object == nullptr) return false;
    FEPrintfObject(object, "{0:s}", GetText());
    value = newValue;
    textObject = Find(packageName, "%s%d_text", prefix, index, -1);
    if (textObject == nullptr) textObject = Find(packageName, "%stext_%d", prefix, index, FEObjType_String);
    imageObject = Find(packageName, "%s%d_image", prefix, index, -1);
    if (imageObject == nullptr) imageObject = Find(packageName, "%simage_%d", prefix, index, FEObjType_Image);
    Measure();
    colour = FEngGetPackedColor(object);
    HideObject();
    SetEnabled(enabled);
    return true;
}

void TextOption::OnMessage(const char*, uint32_t message) {
    if (!enabled || message != FEWidgetMessages::kButtonPressed) return;
    if (FEStateManager* deepest = Deepest()) deepest->ChooseItem(name, 14);
}

// Leaves the object hidden, so a caller that wants it on screen has to call ShowObject afterwards.
void TextOption::Draw() {
    FEPrintfObject(object, "{0:s}", GetText());
    HideObject();
}

void TextOption::Reveal() {
    if (imageReveal) FEngSetScript(imageObject, kAppear, true);
}

void TextOption::SetEnabled(bool on) {
    enabled = on;
    FEngSetScript(object, on ? kInit : kGrey, false);
}

CarPartTextOption::CarPartTextOption(uint32_t hash, uint32_t itemName, ScrollSelectablePart* part, bool on,
                                     bool reveal, bool previewPart)
    : TextOption(hash, itemName, on, reveal), mPart(part), mPreview(previewPart) {
    // Replaces the kText set by the base constructor, which keeps these options out of the text
    // shortening in Clip and the text branch of ColourOption.
    kind = kScreenKind;
}

CarPartTextOption::~CarPartTextOption() {
    // The option owns the part it was given, so the caller must not delete it as well.
    delete mPart;
}

bool CarPartTextOption::Bind(const char* packageName, const char* prefix, int index, int newValue) {
    // These names carry no prefix, hence the empty string. Either icon may be missing, and Draw
    // checks each one.
    lockIcon = Find(packageName, "%sLocked_Fabricator_New_Icon_%d", "", index, FEObjType_Image);
    checkMark = Find(packageName, "%sCheck_Mark_%d", "", index, FEObjType_Image);
    return TextOption::Bind(packageName, prefix, index, newValue);
}

void CarPartTextOption::Draw() {
    TextOption::Draw();
    if (lockIcon != nullptr) {
        if (!IsLocked()) {
            FEngHide(lockIcon);
        } else {
            FEngSetTextureHash(lockIcon, FEHashUpper("Locked_Icon_Small"));
            FEngSetColor(lockIcon, 0xFFFFFFFFu);
            FEngShow(lockIcon);
        }
    }
    if (checkMark == nullptr) return;
    auto mark = [&](const char* texture, uint32_t packed) {
        FEngSetTextureHash(checkMark, FEHashUpper(texture));
        FEngSetColor(checkMark, packed);
        FEngShow(checkMark);
    };
    // The first match wins: a fitted part gets the check mark in its own colour even if it is also
    // owned, and the white check mark is left for parts owned but neither fitted nor for sale.
    if (mPart != nullptr && mPart->IsFitted())
        mark("Check_Mark", kFittedColour);
    else if (mPart != nullptr && mPart->IsForSale())
        mark("ShoppingCart_Icon", 0xFFFFFFFFu);
    else if (mPart != nullptr && mPart->IsOwned())
        mark("Check_Mark", 0xFFFFFFFFu);
    else
        FEngHide(checkMark);
}

void CarPartTextOption::ShowPartText(const char* packageName) {
    if (mPart == nullptr) return;
    FEngSetLanguageHashAny(FEngFindObject(packageName, kPcEnterTextGroup), mPart->TextHash());
}

// A button press first tells the deepest active screen and then goes on into the accept branch,
// while a pad accept only runs the latter. Entering or moving previews the part, if asked for, and
// shows its text. A disabled option ignores everything.
void CarPartTextOption::OnMessage(const char* packageName, uint32_t message) {
    using namespace FEWidgetMessages;
    if (!enabled) return;
    if (message == kButtonPressed) {
        if (FEStateManager* deepest = Deepest()) deepest->ChooseItem(name, 14);
    }
    if (message == FERibbonMessages::kPadAccept || message == kButtonPressed) {
        Draw();
        // Needed because Draw has just hidden the object.
        ShowObject();
        OnPartAction(packageName);
    } else if (message == kEnterComplete || message == FEStateMessages::kUp ||
               message == FEStateMessages::kDown || message == FEStateMessages::kLeft ||
               message == FEStateMessages::kRight) {
        if (mPreview && mPart != nullptr) mPart->Preview();
        OnPartAction(packageName);
        ShowPartText(packageName);
    }
}

FEScrollyBookEnd::FEScrollyBookEnd(int endKind, int endNumber, uint32_t textureHash)
    : ScrollOption(0, 0, true, 0), mEndKind(endKind), mEndNumber(endNumber) {
    texture = textureHash;
}

// Ignores the index it is given and uses its own number. The name for its end kind is tried first,
// then the plain one: kind 1 and number 2 try bookend_top_2, then bookend_2, each after the
// prefix.
bool FEScrollyBookEnd::Bind(const char* packageName, const char* prefix, int, int newValue) {
    if (mEndKind == 1) object = Find(packageName, "%sbookend_top_%d", prefix, mEndNumber, -1);
    if (mEndKind == 2) object = Find(packageName, "%sbookend_bottom_%d", prefix, mEndNumber, -1);
    if (object == nullptr) object = Find(packageName, "%sbookend_%d", prefix, mEndNumber, -1);
    if (object == nullptr) return false;
    value = newValue;
    if (texture != 0) FEngSetTextureHash(object, texture);
    Measure();
    colour = FEngGetPackedColor(object);
    HideObject();
    return true;
}

// --- the ribbon --------------------------------------------------------------

VectorScroller::VectorScroller(const char* packageName, const char* masterName, const char* prefix,
                               const char* regionName, int mode, uint32_t flags, int visibleCount)
    : mMaster(FEHashUpper(masterName != nullptr ? masterName : "")),
      mRegion(FEHashUpper(regionName != nullptr ? regionName : "")), mVisible(visibleCount), mFlags(flags),
      mMode(mode) {
    if (packageName != nullptr) std::snprintf(mPackageName, sizeof mPackageName, "%s", packageName);
    if (prefix != nullptr) std::snprintf(mPrefix, sizeof mPrefix, "%s", prefix);
    // Has to follow the copy of the package name, which is what the scroll bar is given.
    mScrollBar.Init(mPackageName, "ScrollBar", false, false, true);
    if (FEObject* master = FEngFindObject(mPackageName, mMaster)) {
        highlightColour = FEngGetPackedColor(master);
        // A master colour with zero alpha would make the highlight invisible, so it is made
        // opaque: 0x00FF8000 becomes 0xFFFF8000.
        if ((highlightColour >> 24) == 0) highlightColour |= 0xFF000000u;
    }
    mOffset.duration = 1.0f;
    mOffset.replan = 1;
    // The order matters: SetCurrent prints the position to the first two and the total to the last
    // two.
    static const char* const kXOf[4] = {"X_OF_TEXT", "X_OF_SHADOW", "OF_X_TEXT", "OF_X_SHADOW"};
    for (int i = 0; i < 4; ++i) {
        FEObject* o = FEngFindObject(mPackageName, FEHashUpper(kXOf[i]));
        mXOf[i] = o != nullptr && o->type == FEObjType_String ? o : nullptr;
    }
}

VectorScroller::~VectorScroller() {
    // Remove unlinks the head before it is deleted, so the loop moves on to the next option and
    // ends on an empty list.
    while (ScrollOption* option = mOptions.GetHead())
        delete option->Remove();
}

void VectorScroller::SetupRegion() {
    FEObject* region = FEngFindObject(mPackageName, mRegion);
    if (region != nullptr) {
        FEngGetObjectCenter(region, &mAnchorX, &mAnchorY);
        FEngGetObjectSize(region, &mRegionW, &mRegionH);
        // Halves of these sizes are used as distances from the centre, so a negative size from a
        // mirrored region is made positive.
        mRegionW = std::fabs(mRegionW);
        mRegionH = std::fabs(mRegionH);
    }
    mOffset.duration = 0.3f;
    mOffset.replan = 0;
}

float VectorScroller::Along(const ScrollOption* option) const {
    return IsVertical() ? option->y : option->x;
}

float VectorScroller::SizeAlong(const ScrollOption* option) const {
    return std::fabs(IsVertical() ? option->height : option->width);
}

// Takes ownership at once: on a failed bind the option is deleted here, so the caller must not
// touch it after false. The count is not raised then, and the next option tries the same number.
bool VectorScroller::AddOption(ScrollOption* option, int value) {
    if (option == nullptr) return false;
    if (!option->Bind(mPackageName, mPrefix, mCount + 1, value)) {
        delete option;
        return false;
    }
    float along = 0.0f;
    // Positions are centres, so half of each neighbour's size lies between them: a last option at
    // 0 with size 100 and a new one of size 60 give 80. Bind has to come first, as it measures the
    // new option.
    if (ScrollOption* last = mOptions.GetTail())
        along = Along(last) + SizeAlong(last) * 0.5f + SizeAlong(option) * 0.5f;
    (IsVertical() ? option->y : option->x) = along;
    mOptions.AddTail(option);
    ++mCount;
    return true;
}

ScrollOption* VectorScroller::GetOption(int position) const {
    if (position < 0) return nullptr;
    for (ScrollOption* option : mOptions)
        if (position-- == 0) return option;
    return nullptr;
}

// Counts from half a window into the list: with 5 visible, the third entry is 0 and the first two
// are negative. SetCurrent refuses negative results, so those leading entries cannot become
// current. An option not in the list also gives -1.
int VectorScroller::IndexOf(const ScrollOption* option) const {
    int i = 0;
    for (ScrollOption* o : mOptions) {
        if (o == option) return i - mVisible / 2;
        ++i;
    }
    return -1;
}

int VectorScroller::IndexOfValue(int value) const {
    for (ScrollOption* o : mOptions)
        if (o->value == value) return IndexOf(o);
    return -1;
}

// Refuses a null option or a negative index before anything is changed, so a false result leaves
// the old selection whole. It does not start the slide; the stepping methods do that by raising
// `changed`.
bool VectorScroller::SetCurrent(ScrollOption* option) {
    if (option == nullptr) {
        std::printf("VectorScroller: Try to set the NULL option. Check your item addition.\n");
        return false;
    }
    const int index = IndexOf(option);
    if (index < 0 || index > mCount) return false;
    // Marks every object as not current and then clears the mark on the chosen one, so at most one
    // bound object is left without it.
    for (ScrollOption* o : mOptions)
        if (o->object != nullptr) o->object->flags |= FERibbonMessages::kNotCurrentFlag;
    if (option->object != nullptr) option->object->flags &= ~FERibbonMessages::kNotCurrentFlag;
    mCurrent = option;
    mCurrentIndex = index;
    cFEng* feng = cFEng::Get();
    FEPackage* package = feng != nullptr ? feng->FindPackage(mPackageName) : nullptr;
    if (option->IsEnabled()) {
        if (package != nullptr && option->object != nullptr)
            feng->GetEngine()->SetFocus(package, option->object, true, true);
        // Only an enabled option is announced to the screen; a disabled one can be current but is
        // focused with both flags false.
        if (FEStateManager* deepest = Deepest()) deepest->OnSelectionChanged(option->name);
    } else if (package != nullptr && option->object != nullptr) {
        feng->GetEngine()->SetFocus(package, option->object, false, false);
    }
    option->Refresh();
    // The index starts at 0 and the shown position at 1. The total leaves out the window's worth
    // of entries: 12 options with 4 visible print 8.
    for (int i = 0; i < 2; ++i)
        FEPrintfObject(mXOf[i], "{0:d}", IndexOf(option) + 1);
    for (int i = 2; i < 4; ++i)
        FEPrintfObject(mXOf[i], "{0:d}", mCount - mVisible);
    return true;
}

void VectorScroller::Step(int direction) {
    if (mCurrent == nullptr) return;
    ScrollOption* next = direction < 0 ? mOptions.GetPrev(mCurrent) : mOptions.GetNext(mCurrent);
    // At either end the selection stays put and a message is queued instead.
    if (next == nullptr) {
        if (cFEng* feng = cFEng::Get())
            feng->QueueMessage(FERibbonMessages::kEndReached, mPackageName, kFromCode, 255);
        return;
    }
    ScrollOption* previous = mCurrent;
    if (!SetCurrent(next)) return;
    // Stored only after SetCurrent has succeeded; ColourOption uses the pair to fade the highlight
    // from one to the other.
    mPrevious = previous;
    changed = 1;
    // A quarter of the new option's size, signed by direction, by which the first phase of the
    // slide goes past its target.
    if (mFlags & kSmoothSlide) mSlideOffset = (direction < 0 ? -0.25f : 0.25f) * SizeAlong(next);
}

// Goes round from one end to the other and so queues no end message. With a single option the
// wrapped neighbour is the current one, and nothing happens.
void VectorScroller::StepWrapped(int direction) {
    if (mCurrent == nullptr) return;
    ScrollOption* next = direction < 0 ? mOptions.GetPrev(mCurrent) : mOptions.GetNext(mCurrent);
    if (next == nullptr) next = direction < 0 ? mOptions.GetTail() : mOptions.GetHead();
    if (next == nullptr || next == mCurrent) return;
    ScrollOption* previous = mCurrent;
    if (!SetCurrent(next)) return;
    mPrevious = previous;
    changed = 1;
    if (mFlags & kSmoothSlide) mSlideOffset = (direction < 0 ? -0.25f : 0.25f) * SizeAlong(next);
}

void VectorScroller::Clear() {
    // Hidden while the options still hold their objects, as the ribbon has no way to reach them
    // once the options are deleted.
    for (ScrollOption* o : mOptions)
        o->HideObject();
    while (ScrollOption* option = mOptions.GetHead())
        delete option->Remove();
    mCount = 0;
    // Both would otherwise point at deleted options.
    mCurrent = mPrevious = nullptr;
    mCurrentIndex = -1;
}

void VectorScroller::ForwardMessage(uint32_t message) {
    if (mCurrent != nullptr) mCurrent->OnMessage(mPackageName, message);
}

void VectorScroller::HandleScrollBar(uint32_t message, FEObject* object) {
    cFEng* feng = cFEng::Get();
    mScrollBar.HandleMessage(message, object, feng != nullptr ? feng->FindPackage(mPackageName) : nullptr);
}

void VectorScroller::Update() {
    UpdateAt(RealTimeTicks);
}

void VectorScroller::UpdateAt(uint32_t ticks) {
    // At 0.00025 a tick, 4000 ticks make one second. The unsigned difference stays right when the
    // counter wraps, and the first call counts as no time because there is no earlier tick.
    const float frameTime = mHaveTicks ? float(ticks - mLastTicks) * 0.00025f : 0.0f;
    mLastTicks = ticks;
    mHaveTicks = 1;
    if (mCount == 0 || mCurrent == nullptr) return;
    if (slidingIn && frameCounter < kFrameLimit) ++frameCounter;
    if (slidingOut && frameCounter > 0) --frameCounter;
    const float now = float(ticks) * 0.00025f;
    if (changed) {
        changed = 0;
        mChangeTime = now;
        mScrollBar.Update(1, mCount - mVisible, mCurrentIndex - mVisible, mCurrentIndex - mVisible);
        // The offset is the negative of the option's position, which brings it to the centre. For
        // an option at 80 with size 60, a smooth step forward aims at -95 first and at -80 in the
        // second phase.
        mOffset.SetTarget(-Along(mCurrent) - ((mFlags & kSmoothSlide) ? mSlideOffset : 0.0f));
        mSecondPhase = 0;
    }
    // After 0.3 seconds a smooth slide turns back from its overshoot to the true position, and its
    // clock restarts so that the return gets the full time below.
    if (!mSecondPhase && now - mChangeTime >= 0.3f) {
        mSecondPhase = 1;
        if (mFlags & kSmoothSlide) {
            if (mOffset.replan == 0) mOffset.duration = 0.5f;
            mChangeTime = now;
            mOffset.SetTarget(-Along(mCurrent));
        }
    }
    // Layout stops 0.8 seconds after the last phase began. Whatever needs placing or colouring
    // after that has to raise `changed` first.
    if (now - mChangeTime > 0.8f) return;
    for (ScrollOption* option : mOptions)
        LayOutOption(option);
    // Advanced after the layout, so this frame was drawn with the offset of the previous one.
    CubicSmoother::Advance(mOffset, frameTime, 0.0f, 0.0f);
}

// Gives 1 within 1.5 units of the centre, falling in a straight line to 0 at the region's edge.
// With anchor 100 and extent 80, a point at 120 gives (40 - 20) / 40 = 0.5.
float VectorScroller::DistanceFactor(float p, float anchor, float extent) {
    const float half = extent * 0.5f;
    if (!(half > 0.0f)) return 0.0f; // an empty region: no division by zero
    const float d = std::fabs(p - anchor);
    if (d > half) return 0.0f;
    if (d <= 1.5f) return 1.0f;
    return (half - d) / half;
}

// Decides whether the option is visible and, for horizontal text, shortens it to fit. That can
// move the centre, so `p` is changed in place and the caller positions the object afterwards.
void VectorScroller::Clip(ScrollOption* option, float* p) {
    const bool vertical = IsVertical();
    const float anchor = vertical ? mAnchorY : mAnchorX;
    const float extent = vertical ? mRegionH : mRegionW;
    float low = anchor - extent * 0.5f;
    float high = anchor + extent * 0.5f;
    auto show = [&](bool visible) {
        const bool hidden = option->object != nullptr && (option->object->flags & FEObjFlag_Hidden) != 0;
        if (visible && hidden) option->ShowObject();
        if (!visible && !hidden) option->HideObject();
    };
    if (option->kind == ScrollOption::kText && !vertical) {
        low += kEdgeMargin * 0.5f;
        high -= kEdgeMargin * 0.5f;
        if (option->clipped) {
            // Shortened last time: measured again with its whole text.
            FEPrintfObject(option->object, "{0:s}", option->GetText());
            option->Measure();
            option->clipped = 0;
        }
        const float half = std::fabs(option->width) * 0.5f;
        const float left = *p - half, right = *p + half;
        if (right < low || left > high) {
            show(false);
            return;
        }
        if (left < low || right > high) {
            // Shortened a character at a time, measured again each time, the
            // kept edge staying in place; the text never leaves its buffer.
            char text[ScrollOption::kTextSize];
            CopyDatumText(text, option->GetText());
            int first = 0;
            int last = int(std::strlen(text));
            // Text over the left edge loses characters from its front, otherwise from its end.
            // With the low edge at 100 and a text from 70 to 160, the front is cut until the width
            // is 60 or less; at exactly 60 the new centre is 130.
            const bool fromLeft = left < low;
            float width = std::fabs(option->width);
            // Stops at one character, so a region narrower than that still shows something.
            while (last - first > 1) {
                if (fromLeft ? right - width >= low : left + width <= high) break;
                if (fromLeft)
                    ++first;
                else
                    text[--last] = '\0';
                FEPrintfObject(option->object, "{0:s}", text + first);
                option->Measure();
                width = std::fabs(option->width);
            }
            // Makes the next pass restore and measure the whole text, so a text sliding back into
            // view grows again.
            option->clipped = 1;
            *p = fromLeft ? right - width * 0.5f : left + width * 0.5f;
        }
        show(true);
        return;
    }
    if (!vertical && mMode == 2 && option->kind == ScrollOption::kBoxed) {
        const float half = std::fabs(option->width) * 0.5f;
        // A boxed option in this mode shows only when it fits whole, as it cannot be shortened
        // like text.
        show(!(*p - half < low || *p + half > high));
        return;
    }
    // Here only the centre counts, so an option may stick out by up to half its size before it is
    // hidden.
    show(!(*p < low || *p > high));
}

void VectorScroller::LayOutOption(ScrollOption* option) {
    const bool vertical = IsVertical();
    const float anchor = vertical ? mAnchorY : mAnchorX;
    const float extent = vertical ? mRegionH : mRegionW;
    // For the current option at rest the offset cancels its own position: -80 + 80 + 300 lands on
    // an anchor of 300.
    float p = mOffset.value + Along(option) + anchor;
    float f = 0.0f;
    if (mFlags & kFadeAndShrink) {
        f = DistanceFactor(p, anchor, extent);
        // Draws shrunken options towards the centre to close the gaps. At f = 0.5 and size 80 the
        // pull is 0.125 x 80 = 10; at the centre it is 0.
        const float pull = (1.0f - f) * (1.0f - f) * (1.0f - f) * SizeAlong(option);
        p += p < anchor ? pull : p > anchor ? -pull : 0.0f;
    }
    // Has to run before the object is placed, because shortening the text moves `p`.
    Clip(option, &p);
    if (option->object != nullptr) {
        if (vertical)
            FEngSetObjectCenter(option->object, mAnchorX, p);
        else
            FEngSetObjectCenter(option->object, p, mAnchorY);
    }
    if ((mFlags & kFadeAndShrink) && option->object != nullptr) {
        float scale = f;
        if (slidingIn || slidingOut) scale *= float(frameCounter) / float(kFrameLimit);
        // These kinds take the scale itself as their size, while the others take their measured
        // width and height times the scale.
        if (option->kind == ScrollOption::kText || option->kind == ScrollOption::kTakesLeftRight) {
            FEVector3 size = option->object->GetSize();
            size.x = scale;
            size.y = scale;
            option->object->SetSize(size, false);
        } else {
            FEngSetSize(option->object, scale * option->width, scale * option->height);
        }
        // Passes the scale on as the colour weight, so the frame counter of a slide in or out
        // fades the colours along with the size.
        f = scale;
    }
    if (colourUpdates) ColourOption(option, p, f);
}

void VectorScroller::ColourOption(ScrollOption* option, float p, float f) {
    if (option->object == nullptr) return;
    const bool vertical = IsVertical();
    const float anchor = vertical ? mAnchorY : mAnchorX;
    const float extent = vertical ? mRegionH : mRegionW;
    if (!(mFlags & kFadeAndShrink)) {
        // Without the shrink flag the caller passes 0, so the weight is worked out here. Curve 3
        // lifts the middle: 0.25 becomes 0.5.
        f = DistanceFactor(p, anchor, extent);
        if (curve == 3) f = std::sqrt(f);
    }
    uint32_t rgb;
    const bool pair = option == mCurrent || option == mPrevious;
    if (mMode == 2 && option->IsEnabled() && pair) {
        float w = 1.0f;
        if (mPrevious != nullptr) {
            ScrollOption* other = option == mCurrent ? mPrevious : mCurrent;
            float ox = 0.0f, oy = 0.0f;
            FEngGetObjectCenter(other->object, &ox, &oy);
            const float centre = vertical ? oy : ox;
            // The distance between the two options serves as the extent, so the highlight is full
            // at the centre and gone halfway to the neighbour. With options 60 apart, 15 off the
            // centre gives (30 - 15) / 30 = 0.5. Without a previous option the weight stays 1.
            w = DistanceFactor(p, anchor, std::fabs(p - centre));
        }
        rgb = BlendRgb(highlightColour, nearColour, w);
    } else if (mMode == 2 && !option->IsEnabled()) {
        rgb = BlendRgb(Grey(150), farColour, f);
    } else if (mFlags & kColourCurrentOnly) {
        rgb = option == mCurrent ? BlendRgb(nearColour, farColour, f) : Grey(175);
    } else {
        rgb = nearColour & 0xFFFFFFu;
    }
    uint32_t alpha;
    // Worked out even when the alpha below comes from elsewhere, since the revealed image further
    // down may use it.
    const uint32_t blendedAlpha = Blend(nearColour, farColour, f, 24);
    // The order sets the priority: a greyed option keeps 150 whatever the flags say, and fading by
    // distance comes before the highlight's own alpha.
    if (option->greyed)
        alpha = 150;
    else if (mFlags & kAlphaByDistance)
        alpha = blendedAlpha;
    else if (mMode == 2 && option == mCurrent && option->IsEnabled())
        alpha = highlightColour >> 24;
    else
        alpha = nearColour >> 24;
    const uint32_t packed = alpha << 24 | rgb;
    if (option->kind == ScrollOption::kText && (mFlags & kColouredGroups)) {
        if (vertical) {
            // The group itself stays white and carries only the alpha; the visitor gives the
            // colour to its strings, so other pictures in the group are not tinted.
            FEngSetColor(option->object, alpha << 24 | 0xFFFFFFu);
            if (option->object->type == FEObjType_Group) {
                FEngSetColorForStringOnly colourStrings(packed);
                FEngVisit(option->object, &colourStrings);
            }
            if (option->secondKind == ScrollOption::kScreenKind) {
                // Measured again because `f` may have been bent by the curve or scaled by a slide.
                // The current option's extras show their stored colours in full; the others keep
                // the stored colour and take only their alpha from the distance.
                const float linear = DistanceFactor(p, mAnchorY, mRegionH);
                for (int i = 0; i < 2; ++i) {
                    if (option->extra[i] == nullptr) continue;
                    const uint32_t stored = option->extraColour[i];
                    FEngSetColor(option->extra[i],
                                 option == mCurrent
                                     ? stored
                                     : Blend(nearColour, farColour, linear, 24) << 24 | (stored & 0xFFFFFFu));
                }
            }
        } else {
            FEngSetColor(option->object, 0xFFFFFFFFu);
            FEngSetColor(option->textObject, packed);
            if (option->imageObject != nullptr && option->imageReveal) {
                // Keeps the image's own colour and replaces its alpha alone, so that it fades with
                // the ribbon.
                const uint32_t own = FEngGetPackedColor(option->imageObject);
                const uint32_t a = (mFlags & kAlphaByDistance) ? alpha : blendedAlpha;
                FEngSetColor(option->imageObject, a << 24 | (own & 0xFFFFFFu));
            }
        }
        return;
    }
    FEngSetColor(option->object, packed);
}

// --- the ribbon menu ---------------------------------------------------------

VectorScrollerMenu::VectorScrollerMenu(const ScreenConstructorData& data, int mode, uint32_t flags, int value,
                                       int visibleCount)
    : MenuScreen(data), mScroller(data.packageName, "OPTION_MASTER", "OPTION_", "ICON_SCROLL_REGION", mode,
                                  flags, visibleCount),
      mGiven(value) {
    // The base screen and the scroller are built before this body runs, so options can be added
    // once SetupRegion below has given the centre and size.
    mStrings[0] = FEngFindObject(data.packageName, kFirstString);
    if (data.package != nullptr) {
        FEObject* first = static_cast<FEObject*>(data.package->objects.GetHead());
        mStrings[1] = first;
    }
    mScroller.SetupRegion();
}

// The first option with the value wins, and without a match the selection stays. It goes through
// SetCurrent alone, so neither `changed` nor the previous option is touched.
void VectorScrollerMenu::SelectValue(int value) {
    for (int i = 0; i < mScroller.GetCount(); ++i)
        if (ScrollOption* option = mScroller.GetOption(i); option->value == value) {
            mScroller.SetCurrent(option);
            return;
        }
}

void VectorScrollerMenu::StepBy(int direction, uint32_t message) {
    if (mScroller.wrap)
        mScroller.StepWrapped(direction);
    else
        mScroller.Step(direction);
    OnStepped();
    // Forwarded after the step, so the newly current option receives it; a car part option uses
    // this to preview its part and show its text.
    mScroller.ForwardMessage(message);
}

// The base screen and the scroll bar see each message before the ribbon acts on it. Most actions
// depend on `input`, so a ribbon with it off still updates on ticks but does not step or activate.
void VectorScrollerMenu::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                             FEPackage* package) {
    using namespace FEWidgetMessages;
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    mScroller.HandleScrollBar(message, object);
    VectorScroller& s = mScroller;
    ScrollOption* current = s.GetCurrent();
    const bool vertical = s.IsVertical();
    if ((message == kButtonPressed && current != nullptr && object == current->object) ||
        message == FERibbonMessages::kPadAccept) {
        if (s.input) {
            // The index is recorded before the option hears of the press, so it is already in
            // place for whatever the option sets off. A pad accept is passed on as a button press,
            // which gives both the same effect.
            FEPackageRecordsService::Get().SetCallerValue(GetPackageName(), uint32_t(s.CurrentIndex()));
            s.ForwardMessage(kButtonPressed);
        }
    } else if (message == kEnterComplete) {
        // Until this message the layout moves and scales options but leaves their colours alone,
        // unless the flag was already set.
        s.colourUpdates = 1;
        if (s.input) s.ForwardMessage(message);
    } else if (message == FEStateMessages::kUp || message == FEStateMessages::kDown) {
        const bool up = message == FEStateMessages::kUp;
        if (vertical && s.input && MayStep() && !(up ? s.IsFirstCurrent() : s.IsLastCurrent()))
            StepBy(up ? -1 : 1, message);
    } else if (message == FEStateMessages::kLeft || message == FEStateMessages::kRight) {
        const bool left = message == FEStateMessages::kLeft;
        if (!MayStep()) return;
        // A horizontal ribbon steps on left and right. If it cannot, or the ribbon is vertical,
        // the message goes to the current option, provided its kind takes left and right.
        if (!vertical && !(left ? s.IsFirstCurrent() : s.IsLastCurrent()) && s.input && !mKeyboardOpen) {
            if (cFEng* feng = cFEng::Get())
                feng->QueueMessage(FERibbonMessages::kStepped, GetPackageName(),
                                   reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
            StepBy(left ? -1 : 1, message);
        } else if (current != nullptr && current->kind == ScrollOption::kTakesLeftRight) {
            s.ForwardMessage(message);
        }
    } else if (message == FEStateMessages::kBack) {
        // The keyboard is closed along with the screen's recorded value being reset to 0, so no
        // index from an earlier press remains.
        if (mKeyboardOpen) {
            FEKeyboardInput::Get().Close();
            mKeyboardOpen = 0;
        }
        FEPackageRecordsService::Get().SetCallerValue(GetPackageName(), 0);
    } else if (message == kKeyboardAccepted || message == kKeyboardCancelled) {
        mKeyboardOpen = 0;
    } else if (message == FERibbonMessages::kMovieSkipped) {
        FEngSetScript(FEngFindObject(GetPackageName(), FERibbonMessages::kMovieObject), FEHashUpper("INIT"),
                      true);
    } else if (message == FERibbonMessages::kPadButton1) {
        FEPackageRecordsService::Get().SetCallerValue(GetPackageName(), uint32_t(s.CurrentIndex()));
    } else if (message == FEStateMessages::kTick) {
        // The tick is what moves the ribbon; steps only mark it as changed.
        s.Update();
    } else {
        s.ForwardMessage(message);
    }
}

// Lets a movement sound through only while `changed` is raised, that is, between a step that moved
// and the next update. A press that moves nothing gives -1 instead, and sounds not in the list
// pass unaltered.
int VectorScrollerMenu::OnFEngMsgSound(uint32_t message, int sound) {
    static constexpr uint32_t kSwallowed[] = {
        FEHashUpper("SOUND_LEFT"),       FEHashUpper("SOUND_RIGHT"),       FEHashUpper("SOUND_UP"),
        FEHashUpper("SOUND_DOWN"),       FEHashUpper("SOUND_ARROW_UP"),    FEHashUpper("SOUND_ARROW_DOWN"),
        FEHashUpper("SOUND_ARROW_LEFT"), FEHashUpper("SOUND_ARROW_RIGHT"),
    };
    if (mScroller.changed) return sound;
    for (uint32_t m : kSwallowed)
        if (message == m) return -1;
    return sound;
}
