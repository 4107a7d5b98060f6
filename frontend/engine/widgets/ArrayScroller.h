#pragma once
// The list logic behind a package page that shows a list or grid: an ordered
// list of data items, a fixed set of visible slots bound to objects of the
// package, the index of the item in the first slot and the selected item.
// Pad presses, the wheel and clicks move the selection; the scroller keeps it
// visible, shows each item in its slot by playing the package's scripts,
// drives a scroll bar and tells the screen flow when the selection changes
// or an item is chosen. Game thread only.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include "core/bList.h"

#include <cstdint>

// The package objects a scroller's cursor may be (the pad and button
// messages it reads are the screen flow's, FEStateMessages).
namespace FEScrollerObjects {
inline constexpr uint32_t kCursorPosition = 0xB1142291u;
inline constexpr uint32_t kCursorMarker = 0xBB49AC5Eu;
} // namespace FEScrollerObjects

// The open statistics screen (null when none): while it is set, successful
// vertical moves of a list play no sound.
extern void* gFEStatsScreen;

// The script hashes every slot of one scroller plays.
class ArrayScripts {
public:
    ArrayScripts();
    virtual ~ArrayScripts() = default;

    uint32_t grey;
    uint32_t init;
    uint32_t highlight;
    uint32_t unhighlight;
    uint32_t click;
};

class ArrayDatum;

// One visible position of the list, bound to an object of the package.
class ArraySlot : public bTNode<ArraySlot> {
public:
    explicit ArraySlot(FEObject* object) : mObject(object) {}
    virtual ~ArraySlot() = default;

    // Shows the item (null: hides the slot), highlighted when selected; with
    // a cursor object the cursor moves onto the slot instead.
    virtual void Update(ArrayDatum* item, bool selected, FEObject* cursor);

    FEObject* GetObject() const { return mObject; }
    const ArrayScripts* GetScripts() const { return mScripts; }
    void SetScripts(const ArrayScripts* scripts) { mScripts = scripts; }

protected:
    FEObject* mObject;
    const ArrayScripts* mScripts = nullptr;
};

// Shows the item's id as the slot object's texture.
class ImageArraySlot : public ArraySlot {
public:
    using ArraySlot::ArraySlot;
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;
};

// Shows the item's id as a language string, or its text.
class StringArraySlot : public ArraySlot {
public:
    using ArraySlot::ArraySlot;
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;
};

// One entry of the list.
class ArrayDatum : public bTNode<ArrayDatum> {
public:
    ArrayDatum(uint32_t id = 0, uint32_t value = 0) : id(id), value(value) {}
    virtual ~ArrayDatum() = default;

    virtual const char* GetText() { return nullptr; }
    // A pad button message chooses the item with that button number.
    virtual void OnMessage(uint32_t message, FEObject* object, uint32_t controller, uint32_t extra);
    virtual void OnHook() {}

    uint32_t id;    // language hash (string slots), texture hash (image slots) or 0
    uint32_t value; // handed to the screen flow
    uint8_t enabled = 1;
    uint8_t locked = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
};

// Copies text into a fixed field, cut to fit and terminated (texts may come
// from peers).
template <size_t N> void CopyDatumText(char (&field)[N], const char* text) {
    size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < N && text[i] != '\0'; ++i)
            field[i] = text[i];
    field[i] = '\0';
}

class StringArrayDatum : public ArrayDatum {
public:
    explicit StringArrayDatum(const char* text, uint32_t value = 0) : ArrayDatum(0, value) {
        CopyDatumText(mText, text);
    }
    const char* GetText() override { return mText; }

private:
    char mText[64];
};

class BaseDatum : public ArrayDatum {
public:
    explicit BaseDatum(uintptr_t user) : mUser(user) {}
    virtual const char* GetText1() { return mTexts[0]; }
    virtual const char* GetText2() { return mTexts[1]; }
    virtual const char* GetText3() { return mTexts[2]; }
    virtual void SetText1(const char* text) { CopyDatumText(mTexts[0], text); }
    virtual void SetText2(const char* text) { CopyDatumText(mTexts[1], text); }
    virtual void SetText3(const char* text) { CopyDatumText(mTexts[2], text); }
    uintptr_t GetUser() const { return mUser; }

private:
    uintptr_t mUser;
    char mTexts[3][50] = {};
};

// An item of the event match-up screen: texts by index.
class FEEventMatchupDatum : public ArrayDatum {
public:
    static constexpr int kTexts = 3;
    // The text of that index ("" past the texts).
    virtual const char* GetTextAt(int index);
    // Ignored past the texts.
    virtual void SetText(int index, const char* text);

private:
    char mTexts[kTexts][50] = {};
};

// The scroll bar of a list: objects "<base>_Backing", "_Backing_2",
// "_Handle", "_Arrow_1", "_Arrow_2", "_Backing_End_1", "_Backing_End_2".
struct FEScrollBar {
    static constexpr int kNoRequest = 10001;
    static constexpr int kPageForward = 10000;
    static constexpr int kPageBack = -10000;

    void Init(const char* packageName, const char* baseName, bool vertical, bool squareHandle, bool inert);
    void Update(int visibleRows, int totalRows, int firstRow, int selectedRow);
    void HandleMessage(uint32_t message, FEObject* object, FEPackage* package);
    void SetHandle(int visibleRows, int totalRows, int firstRow);
    void Drag(FEPackage* package);
    void PageByBacking(FEPackage* package);

    uint8_t vertical = 0;
    uint8_t squareHandle = 0;
    uint8_t dragging = 0;
    uint8_t inert = 0;
    int visible = 0;
    float grabX = 0, grabY = 0;
    float handleX = 0, handleY = 0;
    float handleGrabX = 0, handleGrabY = 0;
    float backingX = 0, backingY = 0;
    float backingW = 0, backingH = 0;
    float handleW = 0, handleH = 0;
    float stepLength = 0;
    FEObject* backing = nullptr;
    FEObject* backing2 = nullptr;
    FEObject* handle = nullptr;
    FEObject* arrow1 = nullptr;
    FEObject* arrow2 = nullptr;
    FEObject* end1 = nullptr;
    FEObject* end2 = nullptr;
    int request = kNoRequest;

    // The seven parts in order.
    FEObject* Part(int i) const;
};

class ArrayScroller {
public:
    ArrayScroller(const char* packageName, int columns, int rows, bool scrollMode, bool cursorMode, bool wrap,
                  bool verticalBar);
    virtual ~ArrayScroller();
    ArrayScroller(const ArrayScroller&) = delete;
    ArrayScroller& operator=(const ArrayScroller&) = delete;

    virtual void OnMessage(uint32_t message, FEObject* object, uint32_t controller, uint32_t extra);
    virtual void Refresh();

    void AddSlot(ArraySlot* slot);
    void AddDatum(ArrayDatum* item);
    void ClearData();
    ArrayDatum* GetDatum(int index) const;
    ArraySlot* GetSlot(int index) const;
    int GetDatumCount() const { return mData.CountElements(); }
    int GetSlotCount() const { return mSlots.CountElements(); }
    int IndexOf(const ArrayDatum* item) const;
    int GetSelectedIndex() const;
    bool IsFirstSelected() const;
    bool IsLastSelected() const;
    ArrayDatum* GetSelected() const { return mSelected; }
    int GetTopIndex() const { return mTop; }
    void SetSelection(int index, int top);
    void SelectDatum(ArrayDatum* item, int top);
    void RefreshSlots();
    void UpdateScrollIndicator();
    int TopIndexFor(int index, int top) const;
    bool EnableLinearMode();
    void HideCursor();
    void ShowCursor();
    void MoveHorizontal(int direction);
    void MoveVertical(int direction);
    void ScrollWindow(int direction);
    void HandleMouse(uint32_t message, FEObject* object);

    const char* GetPackageName() const { return mPackageName; }
    FEScrollBar& GetScrollBar() { return mScrollBar; }
    FEObject* GetCursor() const { return mCursor; }

    uint8_t moved = 0;
    uint32_t descriptionObject = 0;
    uint8_t clickToSelect = 1;

private:
    // The horizontal and vertical steps: the new index (and top), or -1.
    int StepHorizontal(int index, int direction) const;
    int StepVertical(int index, int* top, int direction) const;
    void PlaySound(int type) const;
    FEPackage* Package() const;

    bTList<ArraySlot> mSlots;
    bTList<ArrayDatum> mData;
    ArrayDatum* mSelected = nullptr;
    int mTop = 0;
    int mColumns;
    int mRows;
    char mPackageName[64] = {};
    FEScrollBar mScrollBar;
    uint8_t mScrollMode;
    ArrayScripts mScripts;
    uint8_t mLinear = 0;
    uint8_t mCursorMode;
    uint8_t mWrap;
    FEObject* mCursor = nullptr;
};

// A screen that is also its package's list: the scroller hears the package's
// messages before the screen's dispatch, and the moved flag clears on the
// direction messages' sounds.
class ArrayScrollerMenu : public MenuScreen, public ArrayScroller {
public:
    ArrayScrollerMenu(const ScreenConstructorData& data, int columns, int rows, bool scrollMode,
                      bool cursorMode, bool verticalBar);
    ~ArrayScrollerMenu() override = default;

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    int OnFEngMsgSound(uint32_t message, int sound) override;
    // The scroller's message slot is the menu's.
    void OnMessage(uint32_t message, FEObject* object, uint32_t controller, uint32_t extra) override;
};
