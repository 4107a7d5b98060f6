#pragma once
// Text fields edited in place with the PC keyboard. While a field is open,
// the one text-entry object takes the typed characters and editing keys from
// the keyboard device, keeps the text in a wide buffer, draws it into the
// field's FE string (scrolled in steps of four characters, or as stars for a
// password) with a cursor object, and finally tells every loaded package
// whether the text was accepted or cancelled. Each mode accepts its own set
// of characters. Keys typed before the screen has seen 30 messages are
// ignored unless the field was opened to accept them at once (the key that
// opened it must not land in it). Game thread only.
#include "input/IKeyboard.h"

#include <cstdint>

class FEObject;
class FEString;
struct FEPackage;

class FEKeyboardInput final : public IKeyboard {
public:
    static constexpr int kCapacity = 156;
    static constexpr int kPackedSize = 320;
    static constexpr int kMessageGate = 29;
    static constexpr int kScrollStep = 4;
    static constexpr uint32_t kAccepted = 0xDA5B8712u;
    static constexpr uint32_t kCancelled = 0xC9D30688u;
    static constexpr uint32_t kDefaultCursor = 0xA2DEEF46u;
    static constexpr uint32_t kDialogTitle = 0x417B2601u;

    // The process's text entry.
    static FEKeyboardInput& Get();

    FEKeyboardInput() = default;
    ~FEKeyboardInput() override;
    FEKeyboardInput(const FEKeyboardInput&) = delete;
    FEKeyboardInput& operator=(const FEKeyboardInput&) = delete;

    // Opens the field: the initial text (the localiser's byte encoding) in
    // the package's string of the hash, the cursor object of the other hash
    // at its end, blinking. Opening again replaces the open field.
    void Open(int maxLength, int mode, FEPackage* package, uint32_t textObject, uint32_t cursorObject,
              const char* initialText, bool acceptAtOnce);
    // Open on the loaded package of the name, keys gated by the message count
    // (the screens' route).
    void OpenOnPackage(int maxLength, int mode, const char* packageName, uint32_t textObject,
                       uint32_t cursorObject, const char* initialText);
    // Moves the cursor as the cursor keys do (the garage's own buttons).
    void MoveCursorBy(int n);
    // The text in the localiser's byte encoding.
    const char* GetText();
    const uint16_t* GetWideText() const { return mWide; }
    int GetMode() const { return mBox != nullptr ? mBox->mode : 0; }
    int GetCursor() const { return mBox != nullptr ? mBox->cursor : 0; }
    int GetFirstShown() const { return mBox != nullptr ? mBox->firstShown : 0; }
    int GetMessageCount() const { return mMessages; }
    // Whether the mode takes the character.
    static bool Accepts(int mode, int character);

    bool IsActive() override { return mBox != nullptr; }
    void OnChar(int character) override;
    void OnDeleteKey() override;
    void OnCursorLeft() override { MoveCursorBy(-1); }
    void OnCursorRight() override { MoveCursorBy(1); }
    void OnHome() override { MoveCursorBy(-1000); }
    void OnEnd() override { MoveCursorBy(1000); }
    void Accept() override;
    void Close() override;
    void CountMessage() override { ++mMessages; }

private:
    struct TextBox {
        bool replaceOnFirstKey;
        int mode;
        int maxLength;
        int cursor;
        int firstShown;
        FEPackage* package;
        FEString* text;
        FEObject* cursorObject;
    };
    int Length() const;
    bool KeysAllowed() const { return mAcceptAtOnce || mMessages > kMessageGate; }
    void Clamp();
    void Refresh();
    void Finish(uint32_t message);
    float Width(const uint16_t* text) const;

    uint16_t mWide[kCapacity] = {};
    char mPacked[kPackedSize] = {};
    TextBox* mBox = nullptr;
    int mMessages = 0;
    bool mAcceptAtOnce = false;
};

// Opens a text field for editing: with the PC form on the top-most package
// that takes input (the cursor object 0xA2DEEF46 when 0 is given), typed keys
// taken at once; otherwise through the shared dialog screen with its entry.
void ShowKeyboard(uint32_t textObject, int mode, const char* initialText, const char* label, int maxLength,
                  bool pcForm, uint32_t cursorObject);
