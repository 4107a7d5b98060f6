#pragma once
// The on-screen keyboard ("Keyboard.fng"): 45 keys whose characters follow
// the keyboard mode the text entry was opened with; a key's character is
// typed into the open text entry, the shift key switches between the normal
// and the shifted row, and start or the end of the package's transition
// accepts the text. Game thread only.
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

namespace FEKeyboardKeys {
inline constexpr int kKeys = 45;
// The two rows every layout holds, key 1 first.
extern const char kNormalRow[kKeys + 1];
extern const char kShiftedRow[kKeys + 1];
// The character sets the modes treat apart.
bool InSetA(char c);
bool InSetB(char c);
bool InSetC(char c);
bool InSetD(char c);
// The layout of a language id: French 1, German 2, Italian 3, Spanish 4,
// Dutch 5, Swedish 6, Russian 7, any other 0.
int LayoutOf(int languageId);
// The character key `key` (1-45) offers in the mode, with the shifted row
// when exactly one of caps and shift is set; 0 when it offers nothing (and
// for a key out of range).
char KeyChar(int key, int mode, bool caps, bool shift);
// The key's disabled overlay is shown.
bool KeyDisabled(int key, int mode, bool caps, bool shift);
// Modes 4 and 6 start shifted.
bool StartsShifted(int mode);
} // namespace FEKeyboardKeys

class FEKeyboard : public MenuScreen {
public:
    static constexpr const char* kPackage = "Keyboard.fng";
    static constexpr const char* kPackagePS3 = "Keyboard_PS3.fng";
    static constexpr uint32_t kSoundSet = 0xF992B1B5u, kTitle = 0xB24E8648u;
    static constexpr uint32_t kSpace = 0xC1A6F000u, kShift = 0xD7AD0DD9u, kBackspace = 0xDB3D597Cu;
    static constexpr uint32_t kCursorLeft = 0x5073EF13u, kCursorRight = 0xD9FEEC59u;

    // The text entry the keyboard edits: its mode, length, text and prompt
    // (set by whoever opens the keyboard, before its package is pushed).
    struct Request {
        int mode = 0;
        int maxLength = 32;
        const char* text = "";
        const char* prompt = nullptr;
        uint32_t textObject = 0;
    };
    static void SetRequest(const Request& request);

    explicit FEKeyboard(const ScreenConstructorData& data);
    ~FEKeyboard() override;
    static FEKeyboard* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void ShowKeys();
    // Types the key's character (nothing when it offers none).
    void TypeKey(int key);
    void ToggleShift();
    int GetMode() const { return mMode; }
    int GetLayout() const { return mLayout; }
    bool IsShifted() const { return mCaps != mShift; }

private:
    FEObject* KeyObject(const char* format, int key) const;
    int KeyOfObject(const FEObject* object) const;

    int mMode = 0;
    int mLayout = 0;
    bool mCaps = false;
    bool mShift = false;
};

MenuScreen* CreateFEKeyboard(const ScreenConstructorData& data);
