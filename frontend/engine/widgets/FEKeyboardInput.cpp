/*
 * Edits one text field at a time. Open fills a wide buffer and a pool-allocated box, the character
 * and cursor handlers change the buffer and the cursor index, and Refresh redraws the visible
 * slice and places the cursor object. A non-null mBox marks a field as open, so the handlers test
 * it before anything else. Accept and Close both end in Finish, which queues the result message
 * and frees the box but leaves the buffer, so the text can still be read afterwards. ShowKeyboard
 * chooses between this in-place editing and the shared dialog.
 */
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include "core/MemoryPool.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"

#include <new>

namespace {

// Modes 0 and 3 of Accepts share this set. It contains 32, so a space passes in both without a
// test of its own.
constexpr int kSymbols[33] = {32, 46, 44,  95,  64,  45, 96, 61, 91, 93, 92, 59, 39, 47,  60,  62, 63,
                              58, 34, 123, 125, 124, 43, 40, 41, 42, 38, 37, 35, 33, 126, 191, 161};

bool IsSymbol(int c) {
    for (int s : kSymbols)
        if (s == c) return true;
    return false;
}

void Sound(const char* name) {
    PlayFESoundByName(name);
}

// Unpacks the localiser's bytes into the wide buffer (the localiser widens
// them one by one without a packed-text table, and says when a byte cannot be
// decoded).
void Unpack(uint16_t* out, int count, const char* text) {
    // Ending the buffer first makes a null text read as an empty string.
    out[0] = 0;
    if (text != nullptr) PackedToUSC2(out, uint32_t(count), text);
}

} // namespace

FEKeyboardInput& FEKeyboardInput::Get() {
    static FEKeyboardInput input;
    return input;
}

// TextBox holds only plain values and borrowed pointers, so its block goes back to the pool
// without a destructor call.
FEKeyboardInput::~FEKeyboardInput() {
    if (mBox != nullptr) FreeInPool(mBox, 0, "FEKeyboardTextBox");
}

// Backspace (8), digits and unaccented letters pass in every mode, and the switch only adds to
// them. Modes without a case, 6 and 7 among them, take nothing more.
bool FEKeyboardInput::Accepts(int mode, int c) {
    if (c == 8 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (mode) {
    case 0:
        return (c >= 192 && c <= 255) || IsSymbol(c);
    case 1:
        return c == 32;
    case 2:
        return c == 32 || c == 44 || c == 46 || c == 64;
    case 3:
        return IsSymbol(c);
    case 5:
        return c == 46 || c == 64 || c == 95;
    default:
        return false;
    }
}

// Stops at index 155 at the latest, so the last element stays free for the terminator.
int FEKeyboardInput::Length() const {
    int n = 0;
    while (n < kCapacity - 1 && mWide[n] != 0)
        ++n;
    return n;
}

// maxLength limits typing only. A longer initial text is kept whole, and further characters are
// refused until enough of it has been deleted.
void FEKeyboardInput::Open(int maxLength, int mode, FEPackage* package, uint32_t textObject,
                           uint32_t cursorObject, const char* initialText, bool acceptAtOnce) {
    Unpack(mWide, kCapacity, initialText);
    // An open field keeps its block and is merely reset, without a cancel message for the edit it
    // replaces. If the pool has no room, mBox stays null and the field counts as closed.
    if (mBox == nullptr) {
        void* block = MallocInPool(int(sizeof(TextBox)), 0, "FEKeyboardTextBox");
        if (block == nullptr) return;
        mBox = new (block) TextBox{};
    }
    *mBox = TextBox{};
    mBox->replaceOnFirstKey = true;
    mBox->mode = mode;
    // The buffer holds at most 155 characters, whatever the caller asks.
    mBox->maxLength = maxLength < 0 ? 0 : maxLength > kCapacity - 1 ? kCapacity - 1 : maxLength;
    mBox->package = package;
    FEObject* text = package != nullptr ? package->FindObjectByHash(textObject) : nullptr;
    // The cast is valid for string objects only, so an object of another type is treated as
    // missing.
    mBox->text = text != nullptr && text->type == FEObjType_String ? static_cast<FEString*>(text) : nullptr;
    mBox->cursorObject = package != nullptr ? package->FindObjectByHash(cursorObject) : nullptr;
    mAcceptAtOnce = acceptAtOnce;
    FEngSetString(mBox->text, mWide);
    mBox->cursor = Length();
    FEngSetScript(mBox->cursorObject, FEHashUpper("BLINK"), true);
    Refresh();
}

void FEKeyboardInput::OpenOnPackage(int maxLength, int mode, const char* packageName, uint32_t textObject,
                                    uint32_t cursorObject, const char* initialText) {
    cFEng* feng = cFEng::Get();
    FEPackage* package = feng != nullptr && packageName != nullptr ? feng->FindPackage(packageName) : nullptr;
    Open(maxLength, mode, package, textObject, cursorObject, initialText, false);
}

// Brings the cursor into 0 to Length(). The end position is legal, as that is where typing
// appends.
void FEKeyboardInput::Clamp() {
    if (mBox == nullptr) return;
    const int n = Length();
    if (mBox->cursor < 0) mBox->cursor = 0;
    if (mBox->cursor > n) mBox->cursor = n;
}

// With no field open, C in either case is passed to the manager as event 1. With one open, a
// character must get past the message gate and the mode's set before it touches the text.
void FEKeyboardInput::OnChar(int c) {
    if (mBox == nullptr) {
        if (c == 'C' || c == 'c')
            if (FEManager* root = FEManager::Get()) root->HandleEvent(1);
        return;
    }
    if (!KeysAllowed() || c == 0 || !Accepts(mBox->mode, c)) return;
    // The first accepted key wipes the initial text, even when it is a backspace. The length is
    // counted after this, so that backspace finds nothing left to remove.
    if (mBox->replaceOnFirstKey) {
        mBox->replaceOnFirstKey = false;
        mWide[0] = 0;
        mBox->cursor = 0;
    }
    int n = Length();
    Clamp();
    if (c == 8) {
        if (n > 0 && mBox->cursor > 0) {
            // Shifts the tail left by one, terminator included: with "abcd" and the cursor at 2,
            // index 1 is overwritten and "acd" remains.
            for (int i = mBox->cursor - 1; i < n; ++i)
                mWide[i] = mWide[i + 1];
            --mBox->cursor;
        }
        Sound("SOUND_KB_DELETE");
    } else if (n >= mBox->maxLength) {
        Sound("SOUND_ERROR");
    } else {
        // Modes 6 and 7 store capitals: 'q' is 113 - 97 + 65 = 81, which is 'Q'.
        if ((mBox->mode == 6 || mBox->mode == 7) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        // Runs from the end downwards so that no character is overwritten before it has moved. It
        // starts at n to carry the terminator along, and n is below maxLength, at most 155, so i +
        // 1 stays inside the buffer.
        for (int i = n; i >= mBox->cursor; --i)
            mWide[i + 1] = mWide[i];
        mWide[mBox->cursor] = uint16_t(c);
        ++mBox->cursor;
        Sound("SOUND_KB_TYPE");
    }
    Clamp();
    Refresh();
}

// Removes the character at the cursor and leaves the cursor where it is. Clearing
// replaceOnFirstKey means the initial text is now being edited, so the next typed key inserts
// instead of wiping it.
void FEKeyboardInput::OnDeleteKey() {
    if (mBox == nullptr || !KeysAllowed()) return;
    mBox->replaceOnFirstKey = false;
    const int n = Length();
    Clamp();
    if (mBox->cursor < n)
        for (int i = mBox->cursor; i < n; ++i)
            mWide[i] = mWide[i + 1];
    Sound("SOUND_KB_DELETE");
    Clamp();
    Refresh();
}

// The sound follows the target before clamping: from cursor 0, a step of -1 gives -1 and the error
// sound. Home and End pass -1000 and 1000, beyond any length, and rely on Clamp to land on an end.
void FEKeyboardInput::MoveCursorBy(int n) {
    if (mBox == nullptr) return;
    const int length = Length();
    const int target = mBox->cursor + n;
    Sound(target < 0 || target > length ? "SOUND_ERROR" : "SOUND_KBCURSOR_MOVE_LEFT");
    mBox->cursor = target;
    Clamp();
    Refresh();
}

// Measures by putting the text into the field's own string object, so a caller must set the
// displayed text again afterwards.
float FEKeyboardInput::Width(const uint16_t* text) const {
    FEngSetString(mBox->text, text);
    float w = 0.0f, h = 0.0f;
    FEngGetObjectSize(mBox->text, &w, &h);
    return w;
}

void FEKeyboardInput::Refresh() {
    if (mBox == nullptr) return;
    const int n = Length();
    uint16_t shown[kCapacity] = {};
    if (mBox->mode == 2) {
        for (int i = 0; i < n; ++i)
            shown[i] = '*';
        shown[n] = 0;
        FEngSetString(mBox->text, shown);
    } else if (mBox->text != nullptr) {
        const float limit = float(mBox->text->maxWidth);
        auto from = [&](int first, int count) {
            int i = 0;
            for (; i < count && first + i < n; ++i)
                shown[i] = mWide[first + i];
            shown[i] = 0;
            return i;
        };
        int first = 0;
        if (limit > 0.0f) {
            // Skips four characters at a time until the rest fits. With 10 characters and room for
            // 6, first goes from 0 to 4 and stops there.
            while (first + kScrollStep <= n) {
                from(first, kCapacity - 1);
                if (!(Width(shown) > limit)) break;
                first += kScrollStep;
            }
            // Steps back until the cursor lies right of the first shown character. In the same
            // example a cursor at 3 brings first back to 0, and the trimming below then cuts the
            // end to 6 characters.
            while (first > 0 && !(first < mBox->cursor)) {
                first -= kScrollStep;
                if (first < 0) first = 0;
            }
        }
        mBox->firstShown = first;
        int count = from(first, kCapacity - 1);
        if (limit > 0.0f)
            while (count > 0 && Width(shown) > limit)
                shown[--count] = 0;
        FEngSetString(mBox->text, shown);
    }
    if (mBox->cursorObject == nullptr || mBox->text == nullptr) return;
    // The shown text up to the cursor, measured in the string itself.
    uint16_t before[kCapacity] = {};
    // Stars are drawn from the first character on, so mode 2 has no scroll offset to subtract.
    const int upTo = mBox->cursor - (mBox->mode == 2 ? 0 : mBox->firstShown);
    int i = 0;
    for (; i < upTo && shown[i] != 0; ++i)
        before[i] = shown[i];
    before[i] = 0;
    const float width = Width(before);
    // Width left the partial text in the object, so the displayed text goes back before its
    // position is read.
    FEngSetString(mBox->text, shown);
    float left = 0.0f, top = 0.0f, cx = 0.0f, cy = 0.0f, cursorTop = 0.0f;
    FEngGetTopLeft(mBox->text, &left, &top);
    FEngGetObjectCenter(mBox->text, &cx, &cy);
    float cursorLeft = 0.0f;
    FEngGetTopLeft(mBox->cursorObject, &cursorLeft, &cursorTop);
    FEngSetTopLeft(mBox->cursorObject, left + width, cursorTop);
    float ccx = 0.0f, ccy = 0.0f;
    FEngGetObjectCenter(mBox->cursorObject, &ccx, &ccy);
    // The horizontal centre is read after the move above, so only the height changes here, to the
    // middle of the text.
    FEngSetObjectCenter(mBox->cursorObject, ccx, cy);
}

// Answers a buffer inside the object, which the next call overwrites.
const char* FEKeyboardInput::GetText() {
    USC2ToPacked(mPacked, kPackedSize, mWide);
    return mPacked;
}

// The count returns to 0, so the next gated field waits for its own messages again.
void FEKeyboardInput::Finish(uint32_t message) {
    if (mBox == nullptr) return;
    if (cFEng* feng = cFEng::Get()) feng->QueueMessageDefault(message, nullptr, 0);
    FEngSetScript(mBox->cursorObject, FEHashUpper("HIDE"), true);
    FreeInPool(mBox, 0, "FEKeyboardTextBox");
    mBox = nullptr;
    mMessages = 0;
}

void FEKeyboardInput::Accept() {
    Finish(kAccepted);
}

void FEKeyboardInput::Close() {
    if (mBox == nullptr) return;
    Finish(kCancelled);
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->PlayEventSound(2);
}

void ShowKeyboard(uint32_t textObject, int mode, const char* initialText, const char*, int maxLength,
                  bool pcForm, uint32_t cursorObject) {
    if (pcForm) {
        cFEng* feng = cFEng::Get();
        FEPackage* top = feng != nullptr ? feng->GetEngine()->TopInputPackage() : nullptr;
        FEKeyboardInput::Get().Open(maxLength, mode, top, textObject,
                                    cursorObject != 0 ? cursorObject : FEKeyboardInput::kDefaultCursor,
                                    initialText, true);
        return;
    }
    auto* config = new FEDialogConfig;
    config->textEntry = true;
    config->entryText = initialText;
    config->entryKind = mode;
    config->maxLength = maxLength;
    uint16_t title[FEKeyboardInput::kCapacity] = {};
    Unpack(title, FEKeyboardInput::kCapacity, GetLocalizedString(FEKeyboardInput::kDialogTitle));
    config->body = CopyWideText(title);
    // OpenDialog takes no argument, so the config has to be pending before the call.
    FEDialogConfig::SetPending(config);
    OpenDialog();
}
