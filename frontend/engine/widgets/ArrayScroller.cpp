/*
 * Runs a scrolling list or grid: items sit in one list, on-screen slots in another, and slot k
 * shows item mTop + k. A message goes to the selected item, then to the slots and scroll bar for
 * mouse handling, and last to the directional moves. The moves work out an index and a window
 * start and pass both to SelectDatum, which sets the focus, tells the active state manager and
 * redraws. The scroll bar never moves items itself: it leaves a request that HandleMouse turns
 * into steps at once. Added items and slots belong to the scroller, which deletes them.
 */
#include "frontend/engine/widgets/ArrayScroller.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"

#include "core/Hash.h"

#include <cstdio>
#include <cstring>

// While this is set, MoveVertical makes a successful move without a sound; a refused move is still
// heard.
void* gFEStatsScreen = nullptr;

namespace {

constexpr uint32_t kShow = FEHashUpper("SHOW");
constexpr uint32_t kHide = FEHashUpper("HIDE");
constexpr uint32_t kDim = FEHashUpper("DIM");
constexpr uint32_t kNormal = FEHashUpper("NORMAL");

// Plays a script by hash; a missing object or script is skipped.
void Play(FEObject* object, uint32_t script, bool restart) {
    if (object != nullptr) object->SetScriptByHash(script, restart);
}

// Shows or hides through flag bit 0, marking the object changed when the bit
// changes.
void SetHidden(FEObject* object, bool hidden) {
    if (object == nullptr) return;
    const uint32_t was = object->flags & FEObjFlag_Hidden;
    if (hidden)
        object->flags |= FEObjFlag_Hidden;
    else
        object->flags &= ~FEObjFlag_Hidden;
    if (was != (object->flags & FEObjFlag_Hidden)) object->flags |= kFEngMarkLayoutAndRender;
}

// Compares the left button's bit in the previous and current mouse state, so this is true for the
// release itself and not for as long as the button is up.
bool LeftReleasedThisFrame() {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return false;
    const FEMouseState& m = feng->GetEngine()->GetMouse();
    return (m.previousButtons & 1) != 0 && (m.buttons & 1) == 0;
}

bool PointerOver(FEPackage* package, FEObject* object) {
    if (package == nullptr || object == nullptr) return false;
    const FEMouseEntry* entry = package->FindMouseEntry(object);
    return entry != nullptr && (entry->state & FEMouseEntry_Inside) != 0;
}

FEStateManager* DeepestManager() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetDeepestActive() : nullptr;
}

} // namespace

// --- scripts, slots and items ------------------------------------------------

ArrayScripts::ArrayScripts()
    : grey(FEHashUpper("GREY")), init(FEHashUpper("INIT")), highlight(FEHashUpper("HIGHLIGHT")),
      unhighlight(FEHashUpper("UNHIGHLIGHT")), click(FEStateMessages::kButtonSelected) {}

// The order of the tests decides the look. No item hides the slot, and a locked or disabled item
// is greyed even when it is selected. With a cursor, selection is shown by centring the cursor on
// the slot, and no script of the slot is played; without one, the slot plays its highlight script.
void ArraySlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    if (item == nullptr) {
        SetHidden(mObject, true);
        return;
    }
    SetHidden(mObject, false);
    if (mScripts == nullptr || mObject == nullptr) return;
    if (item->locked || !item->enabled) {
        Play(mObject, mScripts->grey, false);
    } else if (selected) {
        if (cursor == nullptr) {
            Play(mObject, mScripts->highlight, false);
        } else {
            float x = 0, y = 0;
            FEngGetObjectCenter(mObject, &x, &y);
            FEngSetObjectCenter(cursor, x, y);
        }
    } else if (FEngIsScriptCurrent(mObject, mScripts->highlight)) {
        // Unhighlight plays just for a slot whose highlight script is current, so slots that were
        // not selected do not flash on a refresh. The next refresh finds another script current
        // and plays init.
        Play(mObject, mScripts->unhighlight, true);
    } else {
        Play(mObject, mScripts->init, false);
    }
}

void ImageArraySlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    // The item's id doubles as the texture hash, and a texture already in place is not set again.
    if (item == nullptr || mObject == nullptr || mObject->handle == item->id) return;
    FEngSetTextureHash(mObject, item->id);
}

void StringArraySlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    if (item == nullptr || mObject == nullptr) return;
    if (item->id != 0) {
        FEngSetLanguageHashAny(mObject, item->id);
    } else if (const char* text = item->GetText()) {
        // The item's text is the format: it takes no arguments.
        FEPrintfObject(mObject, text);
    }
}

// Passes a button press on the selected item to the deepest active manager, with the item's value.
// A result of 15 counts as no button and ends the call, as messages of other kinds also come
// through here.
void ArrayDatum::OnMessage(uint32_t message, FEObject*, uint32_t, uint32_t) {
    const int button = PadMessageToButton(message);
    if (button == 15) return;
    if (FEStateManager* deepest = DeepestManager()) deepest->ChooseItem(value, button);
}

const char* FEEventMatchupDatum::GetTextAt(int index) {
    return index >= 0 && index < kTexts ? mTexts[index] : "";
}

void FEEventMatchupDatum::SetText(int index, const char* text) {
    if (index >= 0 && index < kTexts) CopyDatumText(mTexts[index], text);
}

// --- scroll bar --------------------------------------------------------------

FEObject* FEScrollBar::Part(int i) const {
    FEObject* const parts[7] = {backing, backing2, handle, arrow1, arrow2, end1, end2};
    return i >= 0 && i < 7 ? parts[i] : nullptr;
}

// The whole struct is reset first, so the bar can be set up again without old part pointers or
// drag state; the mode flags must be stored after that reset.
void FEScrollBar::Init(const char* packageName, const char* baseName, bool isVertical, bool square,
                       bool isInert) {
    *this = FEScrollBar{};
    vertical = isVertical;
    squareHandle = square;
    inert = isInert;
    cFEng* feng = cFEng::Get();
    FEPackage* package = feng != nullptr ? feng->FindPackage(packageName) : nullptr;
    auto find = [&](const char* suffix) -> FEObject* {
        if (package == nullptr) return nullptr;
        char name[32];
        // Part names are the base name plus a suffix, such as "scrollbar_Handle", hashed in upper
        // case. The longest suffix has 14 characters, so a base name may have up to 17; a longer
        // one would be cut and the part not found.
        std::snprintf(name, sizeof name, "%s%s", baseName, suffix);
        return package->FindObjectByHash(FEHashUpper(name));
    };
    backing = find("_Backing");
    backing2 = find("_Backing_2");
    handle = find("_Handle");
    arrow1 = find("_Arrow_1");
    arrow2 = find("_Arrow_2");
    end1 = find("_Backing_End_1");
    end2 = find("_Backing_End_2");
    FEngGetTopLeft(backing, &backingX, &backingY);
    FEngGetObjectSize(backing, &backingW, &backingH);
    if (squareHandle) {
        handleW = handleH = vertical ? backingW : backingH;
    } else {
        FEngGetObjectSize(handle, &handleW, &handleH);
    }
}

// Rows count from 1, and a selected row of -1 means the first visible row is used. The bar appears
// when there are more rows than fit, with the arrow dimmed at whichever end the selection has
// reached. Otherwise each part plays its hide script and its hidden flag is left alone.
void FEScrollBar::Update(int visibleRows, int totalRows, int firstRow, int selectedRow) {
    if (visibleRows < totalRows && totalRows != 0) {
        visible = 1;
        for (int i = 0; i < 7; ++i) {
            SetHidden(Part(i), false);
            Play(Part(i), kShow, true);
        }
        SetHandle(visibleRows, totalRows, firstRow);
        const int selected = selectedRow == -1 ? firstRow : selectedRow;
        Play(arrow1, selected == 1 ? kDim : kNormal, true);
        Play(arrow2, selected == totalRows ? kDim : kNormal, true);
        return;
    }
    visible = 0;
    for (int i = 0; i < 7; ++i)
        Play(Part(i), kHide, true);
}

// The handle's share of the backing is the visible share of the rows. With 4 of 10 rows on a
// backing of 200, the handle is 80 long, the travel is 120 and each of the 6 steps is 20. First
// row 4 puts it 60 from the start, and first row 7 exactly at the end.
void FEScrollBar::SetHandle(int visibleRows, int totalRows, int firstRow) {
    if (totalRows == 0) return;
    const float backingLength = vertical ? backingH : backingW;
    const float backingStart = vertical ? backingY : backingX;
    const float length = static_cast<float>(visibleRows) / static_cast<float>(totalRows) * backingLength;
    if (vertical)
        handleH = length;
    else
        handleW = length;
    if (handle != nullptr) {
        FEVector3 size = handle->GetSize();
        (vertical ? size.y : size.x) = length;
        handle->SetSize(size, false);
    }
    const float travel = backingLength - length;
    const int steps = totalRows - visibleRows > 1 ? totalRows - visibleRows : 1;
    stepLength = travel / static_cast<float>(steps);
    const float position = backingStart + stepLength * static_cast<float>(firstRow - 1);
    if (vertical)
        handleY = position;
    else
        handleX = position;
    // During a drag the object follows the pointer and must not snap to a row. The row position
    // has still been stored above, because Drag measures its distance from it.
    if (dragging || handle == nullptr) return;
    float x = 0, y = 0;
    FEngGetTopLeft(handle, &x, &y);
    FEngSetTopLeft(handle, vertical ? x : position, vertical ? position : y);
}

void FEScrollBar::HandleMessage(uint32_t message, FEObject* object, FEPackage* package) {
    // A request lasts for one message, so the caller has to read it straight after this call. An
    // inert bar leaves without ever making one.
    request = kNoRequest;
    if (inert) return;
    if (message == FEMessages::kMouseLeftPressed && object != nullptr && object == handle) {
        dragging = 1;
        GetMouseCanvasPosition(&grabX, &grabY);
        FEngGetTopLeft(handle, &handleGrabX, &handleGrabY);
    } else if (message == FEMessages::kMouseLeftPressed && object != nullptr && object == backing) {
        PageByBacking(package);
    } else if (message == FEStateMessages::kMouseActivity) {
        if (LeftReleasedThisFrame()) dragging = 0;
        if (dragging) Drag(package);
    }
}

void FEScrollBar::PageByBacking(FEPackage* package) {
    if (package == nullptr || handle == nullptr) return;
    const FEMouseEntry* entry = package->FindMouseEntry(handle);
    if (entry == nullptr) return;
    float mx = 0, my = 0;
    GetMouseCanvasPosition(&mx, &my);
    const float offset = vertical ? my - entry->y : mx - entry->x;
    // The mouse entry's position is taken as the handle's centre. With a handle 80 long, a press
    // 50 before it asks for a page back and 50 after it for a page forward; within 40 either way
    // nothing is asked.
    const float half = (vertical ? handleH : handleW) * 0.5f;
    if (offset < -half)
        request = kPageBack;
    else if (offset > half)
        request = kPageForward;
}

void FEScrollBar::Drag(FEPackage*) {
    float mx = 0, my = 0;
    GetMouseCanvasPosition(&mx, &my);
    const float start = vertical ? backingY : backingX;
    const float length = vertical ? backingH : backingW;
    const float handleLength = vertical ? handleH : handleW;
    // The pointer's travel is added to where the handle was when grabbed, so the handle does not
    // jump to the pointer.
    float position = vertical ? handleGrabY + (my - grabY) : handleGrabX + (mx - grabX);
    const float limit = start + length - handleLength;
    if (position > limit) position = limit;
    if (position < start) position = start;
    if (handle != nullptr) {
        float x = 0, y = 0;
        FEngGetTopLeft(handle, &x, &y);
        FEngSetTopLeft(handle, vertical ? x : position, vertical ? position : y);
    }
    // Distance is counted from the last row position set by SetHandle. With a step of 20, a drag
    // of 50 asks for 2 rows and one of -19 for none. Once the scroller has moved, the stored
    // position advances by those rows and the remaining 10 carries over to the next message.
    const float distance = position - (vertical ? handleY : handleX);
    if (stepLength > 0.0f && (distance >= stepLength || distance <= -stepLength))
        request = static_cast<int>(distance / stepLength);
}

// --- the scroller ------------------------------------------------------------

ArrayScroller::ArrayScroller(const char* packageName, int columns, int rows, bool scrollMode, bool cursorMode,
                             bool wrap, bool verticalBar)
    : mColumns(columns > 0 ? columns : 1), mRows(rows), mScrollMode(scrollMode), mCursorMode(cursorMode),
      mWrap(wrap) {
    // The name must be copied before the scroll bar and the cursor are looked up, as both lookups
    // go through it.
    if (packageName != nullptr) std::snprintf(mPackageName, sizeof mPackageName, "%s", packageName);
    mScrollBar.Init(mPackageName, "scrollbar", verticalBar, true, false);
    if (FEPackage* package = Package()) {
        mCursor = package->FindObjectByHash(FEScrollerObjects::kCursorPosition);
        if (mCursor == nullptr) mCursor = package->FindObjectByHash(FEScrollerObjects::kCursorMarker);
    }
}

ArrayScroller::~ArrayScroller() {
    ClearData();
    while (ArraySlot* slot = mSlots.GetHead())
        delete slot->Remove();
}

FEPackage* ArrayScroller::Package() const {
    cFEng* feng = cFEng::Get();
    return feng != nullptr ? feng->FindPackage(mPackageName) : nullptr;
}

void ArrayScroller::PlaySound(int type) const {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

void ArrayScroller::AddSlot(ArraySlot* slot) {
    // Slots keep a pointer to the scroller's own script set, so a later change to that set reaches
    // slots already added.
    slot->SetScripts(&mScripts);
    mSlots.AddTail(slot);
}

void ArrayScroller::AddDatum(ArrayDatum* item) {
    mData.AddTail(item);
}

void ArrayScroller::ClearData() {
    while (ArrayDatum* item = mData.GetHead())
        delete item->Remove();
    // The selection points into the list just deleted, so it has to go too. The slots are not
    // redrawn here and keep their look until the next refresh.
    mSelected = nullptr;
    mTop = 0;
}

ArrayDatum* ArrayScroller::GetDatum(int index) const {
    if (index < 0) return nullptr;
    for (ArrayDatum* item : mData)
        if (index-- == 0) return item;
    return nullptr;
}

ArraySlot* ArrayScroller::GetSlot(int index) const {
    if (index < 0) return nullptr;
    for (ArraySlot* slot : mSlots)
        if (index-- == 0) return slot;
    return nullptr;
}

int ArrayScroller::IndexOf(const ArrayDatum* item) const {
    int i = 0;
    for (ArrayDatum* d : mData) {
        if (d == item) return i;
        ++i;
    }
    return -1;
}

// With nothing selected the last index stands in: 4 for five items, and -1 for an empty list.
// IsLastSelected is therefore true in both of those cases.
int ArrayScroller::GetSelectedIndex() const {
    return mSelected != nullptr ? IndexOf(mSelected) : GetDatumCount() - 1;
}

bool ArrayScroller::IsFirstSelected() const {
    return GetSelectedIndex() == 0;
}

bool ArrayScroller::IsLastSelected() const {
    return GetSelectedIndex() == GetDatumCount() - 1;
}

void ArrayScroller::SetSelection(int index, int top) {
    const int n = GetDatumCount();
    if (n == 0) {
        UpdateScrollIndicator();
        return;
    }
    if (index < 0 || index >= n) return;
    if (top == -1) top = TopIndexFor(index, 0);
    SelectDatum(GetDatum(index), top);
    UpdateScrollIndicator();
}

void ArrayScroller::SelectDatum(ArrayDatum* item, int top) {
    if (item == nullptr || !item->enabled) return;
    // The window start changes even when the item stays the same, but the notification and redraw
    // below run just for a new item. A caller that moves the window under an unchanged selection
    // must refresh by itself. Both fields are set before the manager is told, so its handler sees
    // the new state.
    mTop = top;
    ArrayDatum* previous = mSelected;
    mSelected = item;
    if (mScrollMode) {
        const int position = IndexOf(item) - mTop;
        if (position >= 0 && position < GetSlotCount()) {
            ArraySlot* slot = GetSlot(position);
            FEPackage* package = Package();
            if (slot->GetObject() != nullptr && package != nullptr)
                cFEng::Get()->GetEngine()->SetFocus(package, slot->GetObject(), true, true);
        }
    }
    if (item != previous) {
        if (FEStateManager* deepest = DeepestManager()) deepest->OnSelectionChanged(item->value);
        Refresh();
    }
}

void ArrayScroller::RefreshSlots() {
    int i = 0;
    for (ArraySlot* slot : mSlots) {
        ArrayDatum* item = GetDatum(mTop + i++);
        slot->Update(item, item != nullptr && item == mSelected, mCursorMode ? mCursor : nullptr);
    }
}

void ArrayScroller::Refresh() {
    RefreshSlots();
    if (mSelected == nullptr || descriptionObject == 0) return;
    if (FEPackage* package = Package())
        FEngSetLanguageHash(package->FindObjectByHash(descriptionObject), mSelected->value);
}

void ArrayScroller::UpdateScrollIndicator() {
    const int n = GetDatumCount();
    // Item counts are rounded up to rows: 7 items in 3 columns give (7 - 1) / 3 + 1 = 3. Zero is
    // handled apart, because -1 / 3 is 0 in integer division and would report one row.
    const int total = n > 0 ? (n - 1) / mColumns + 1 : 0;
    const int selected = GetSelectedIndex();
    mScrollBar.Update(mRows, total, mTop / mColumns + 1, selected >= 0 ? selected / mColumns + 1 : total);
}

// Returns the window start that brings an index into view, moving as little as it can. With 3
// columns, 2 rows and top 0, index 7 gives (2 - 2 + 1) * 3 = 3. Linear mode moves by single items
// instead: with 4 columns and top 2, index 6 gives 3.
int ArrayScroller::TopIndexFor(int index, int top) const {
    const int c = mColumns;
    if (mLinear) {
        if (index < top && top > 0) return index;
        if (index >= top + c && index < GetDatumCount()) return index - c + 1;
        return top;
    }
    if (index < top) return c * (index / c);
    if (index >= top + c * mRows) return (index / c - mRows + 1) * c;
    return top;
}

bool ArrayScroller::EnableLinearMode() {
    if (mRows != 1) return false;
    mLinear = 1;
    return true;
}

void ArrayScroller::HideCursor() {
    Play(mCursor, kHide, true);
}

void ArrayScroller::ShowCursor() {
    Play(mCursor, kShow, true);
}

// Returns the new index, or -1 when there is no move to make. Outside linear mode a step stays in
// its row, even a short one. With 3 columns and 5 items, left from 3 goes to 2, then 5, and is cut
// to 4; right from 4 goes to 5 and back to 3. Coming round to the selected item means nothing else
// was enabled.
int ArrayScroller::StepHorizontal(int i, int d) const {
    const int c = mColumns;
    const int n = GetDatumCount();
    const int selected = GetSelectedIndex();
    // Each pass moves one place; a disabled item moves on, at most once round
    // the row.
    for (int guard = 0; guard <= n; ++guard) {
        if (d < 0) {
            if (!mWrap && i % c == 0) return -1;
            const int old = i;
            --i;
            if (!mLinear) {
                if (old % c == 0) i += c;
                if (i >= n) i = n - 1;
            }
        } else {
            if (!mWrap && (i + 1) % c == 0) return -1;
            ++i;
            if (!mLinear) {
                if (i % c == 0) i -= c;
                if (i >= n) i -= i % c;
            }
        }
        if (i < 0 || i >= n || i == selected) return -1;
        if (GetDatum(i)->enabled) return i;
    }
    return -1;
}

// Moves by one full row and returns -1 when no item lies there, leaving the caller's top
// untouched. In scroll mode disabled items are passed over, and the window shifts by a row when
// the index leaves it.
int ArrayScroller::StepVertical(int i, int* top, int d) const {
    const int c = mColumns;
    const int n = GetDatumCount();
    const int slots = GetSlotCount();
    const int selected = GetSelectedIndex();
    int t = *top;
    for (;;) {
        if (d < 0) {
            if (i < c) return -1;
            i -= c;
            if (mScrollMode) {
                if (i < t) t -= c;
            } else {
                // With scroll mode off, row 0 and row mRows are one step apart. For 1 column and 3
                // rows, up from 3 gives 2 and then 0, and the matching line below takes 0 to 1 and
                // then to 3.
                if (i >= c * (mRows - 1) && i < c * mRows) i -= c * (mRows - 1);
                t -= c;
            }
        } else {
            if (i >= n - c) return -1;
            i += c;
            if (mScrollMode) {
                if (i >= t + slots) t += c;
            } else {
                if (i >= c && i < 2 * c) i += c * (mRows - 1);
                t += c;
            }
        }
        if (i < 0 || i >= n || i == selected) return -1;
        // Scroll mode off skips nothing.
        if (GetDatum(i)->enabled || !mScrollMode) {
            *top = t;
            return i;
        }
    }
}

void ArrayScroller::MoveHorizontal(int d) {
    if (GetDatumCount() == 0) return;
    const int index = StepHorizontal(GetSelectedIndex(), d);
    if (index >= 0) {
        SelectDatum(GetDatum(index), TopIndexFor(index, mTop));
        moved = 1;
        PlaySound(d > 0 ? 8 : 7);
    } else if (mColumns > 1) {
        PlaySound(d > 0 ? 23 : 22);
    }
}

void ArrayScroller::MoveVertical(int d) {
    if (GetDatumCount() == 0 || mRows == 1) return;
    int top = mTop;
    const int index = StepVertical(GetSelectedIndex(), &top, d);
    if (index < 0) {
        PlaySound(d > 0 ? 20 : 21);
        return;
    }
    // The top from StepVertical is adjusted once more so that the chosen row is in view. The
    // scroll bar is updated afterwards, as it reads the new selection and top.
    SelectDatum(GetDatum(index), TopIndexFor(index, top));
    UpdateScrollIndicator();
    moved = 1;
    if (gFEStatsScreen == nullptr) PlaySound(d > 0 ? 5 : 6);
}

void ArrayScroller::ScrollWindow(int d) {
    const int n = GetDatumCount();
    if (GetSlotCount() == 0 || n == 0) return;
    const int c = mColumns;
    const int before = mTop;
    if (d < 0) {
        if (mTop > 0) mTop -= mRows == 1 ? 1 : c;
        if (mTop < 0) mTop = 0;
    } else if (mRows == 1) {
        if (mTop + c < n) ++mTop;
    } else if (mTop / c < (n - 1) / c - mRows + 1) {
        // The window stops once the last row is in view. With 3 columns, 2 rows and 10 items the
        // last row is 3, so the top may go from 3 to 6 but no further. A single row scrolls by one
        // item instead of by a whole row.
        mTop += c;
    }
    if (mTop == before) return;
    const int selected = GetSelectedIndex();
    // Selecting the same item again moves the focus to the slot it now occupies, but does not
    // redraw, hence the refresh calls below. If the item has left the window, it stays selected
    // and the cursor is hidden.
    if (mSelected != nullptr && selected >= mTop && selected < mTop + mRows * c)
        SelectDatum(mSelected, mTop);
    else
        HideCursor();
    UpdateScrollIndicator();
    RefreshSlots();
    Refresh();
}

void ArrayScroller::HandleMouse(uint32_t message, FEObject* object) {
    FEPackage* package = Package();
    int i = 0;
    for (ArraySlot* slot : mSlots) {
        ArrayDatum* item = GetDatum(mTop + i++);
        if (item == nullptr || !PointerOver(package, slot->GetObject())) continue;
        const bool onSlot = message == FEMessages::kMouseLeftPressed && object == slot->GetObject();
        // There are two ways of using the mouse. Without clickToSelect, pointing at a slot selects
        // it and a press sends the click message, unless that is zero. With it, a first press
        // selects and a press on the selected slot sends accept.
        if (!clickToSelect) {
            if (item != mSelected) SelectDatum(item, mTop);
            if (onSlot && mScripts.click != 0)
                cFEng::Get()->QueueMessage(mScripts.click, mPackageName,
                                           reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
        } else if (onSlot) {
            if (item != mSelected)
                SelectDatum(item, mTop);
            else
                cFEng::Get()->QueueMessage(FEStateMessages::kAccept, mPackageName,
                                           reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
        }
    }
    mScrollBar.HandleMessage(message, object, package);
    if (mScrollBar.request != FEScrollBar::kNoRequest) {
        int steps = mScrollBar.request;
        if (steps == FEScrollBar::kPageForward) steps = mRows;
        if (steps == FEScrollBar::kPageBack) steps = -mRows;
        const int d = steps < 0 ? -1 : 1;
        for (int k = steps < 0 ? -steps : steps; k > 0; --k) {
            if (mScrollMode)
                ScrollWindow(d);
            else
                MoveVertical(d);
        }
    }
    UpdateScrollIndicator();
}

void ArrayScroller::OnMessage(uint32_t message, FEObject* object, uint32_t controller, uint32_t extra) {
    // The item selected on arrival gets the message before the mouse or a direction can change the
    // selection.
    if (mSelected != nullptr) mSelected->OnMessage(message, object, controller, extra);
    HandleMouse(message, object);
    switch (message) {
    case FEStateMessages::kUp:
    case FEMessages::kMouseWheelUp:
        MoveVertical(-1);
        break;
    case FEStateMessages::kDown:
    case FEMessages::kMouseWheelDown:
        MoveVertical(1);
        break;
    case FEStateMessages::kLeft:
        MoveHorizontal(-1);
        break;
    case FEStateMessages::kRight:
        MoveHorizontal(1);
        break;
    default:
        break;
    }
}

// --- the scroller menu -------------------------------------------------------

ArrayScrollerMenu::ArrayScrollerMenu(const ScreenConstructorData& data, int columns, int rows,
                                     bool scrollMode, bool cursorMode, bool verticalBar)
    : MenuScreen(data),
      ArrayScroller(data.packageName, columns, rows, scrollMode, cursorMode, true, verticalBar) {}

void ArrayScrollerMenu::OnMessage(uint32_t message, FEObject* object, uint32_t controller, uint32_t) {
    NotificationMessage(message, object, controller, GetPackage());
}

void ArrayScrollerMenu::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    // The scroller goes first, so the menu's own handling already sees the new selection.
    ArrayScroller::OnMessage(message, object, controllerMask, 0);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

int ArrayScrollerMenu::OnFEngMsgSound(uint32_t message, int sound) {
    static constexpr uint32_t kDirections[] = {
        FEHashUpper("PAD_LEFT"),          FEHashUpper("PAD_RIGHT"),      FEHashUpper("PAD_UP"),
        FEHashUpper("PAD_DOWN"),          FEHashUpper("SOUND_LEFT"),     FEHashUpper("SOUND_RIGHT"),
        FEHashUpper("SOUND_UP"),          FEHashUpper("SOUND_DOWN"),     FEHashUpper("SOUND_ARROW_LEFT"),
        FEHashUpper("SOUND_ARROW_RIGHT"), FEHashUpper("SOUND_ARROW_UP"), FEHashUpper("SOUND_ARROW_DOWN"),
    };
    static_assert(kDirections[0] == FEStateMessages::kLeft && kDirections[3] == FEStateMessages::kDown);
    // A direction clears the moved flag, which the scroller sets again when a move succeeds. The
    // sound passes through unchanged.
    for (uint32_t d : kDirections)
        if (message == d) moved = 0;
    return sound;
}
