#pragma once
// The shared dialog screen of "FeDialog.fng": a body text with up to three
// buttons, or a text-entry box, set up from the one pending dialog config.
// One dialog screen exists at a time. Game thread only.
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <vector>

// What the next dialog shows; consumed by the dialog screen's set-up.
class FEDialogConfig {
public:
    FEDialogConfig() = default;
    virtual ~FEDialogConfig() = default;

    bool textEntry = false;
    bool closesWithHide = true;
    const char* entryText = nullptr;
    uint8_t buttonCount = 0;
    std::vector<uint16_t> body;       // terminated wide text
    std::vector<uint16_t> buttons[3]; // terminated wide texts
    int maxLength = 128;
    int entryKind = 0;

    // The pending config, or null; setting replaces (and deletes) the old.
    static FEDialogConfig* Pending();
    static void SetPending(FEDialogConfig* config);
};

// A terminated copy of a wide text (null: empty).
std::vector<uint16_t> CopyWideText(const uint16_t* text);

namespace FEDialogObjects {
inline constexpr const char* kPackage = "FeDialog.fng";
inline constexpr uint32_t kEntry = 0x8F095FD5u;
inline constexpr uint32_t kEntryCursor = 0xA2DEEF46u;
inline constexpr uint32_t kBody = 0x7EC0107Au;
inline constexpr uint32_t kButtonGroup = 0xBEB8E38Bu;
inline constexpr uint32_t kCloser = 0x144873E9u;
inline constexpr uint32_t kNormalButtons = 0x794DE656u;
inline constexpr uint32_t kWideButtons = 0x86C5C568u;
inline constexpr uint32_t kButtonMeasure = 0xDA473D2Fu;
inline constexpr uint32_t kButtonLayout = 0x1126C511u;
inline constexpr uint32_t kEntryOpened = 0x03B0111Bu;
inline constexpr uint32_t kDialogShown = 0x02B7A63Du;
inline constexpr uint32_t kClosesWithHide = 0x2FE2B65Bu;
inline constexpr uint32_t kClosesStatic = 0x431E7564u;
inline constexpr uint32_t kSoundSet = 0x4EDD9B9Cu;
inline constexpr uint32_t kPauseReason = 21;
} // namespace FEDialogObjects

class FEDialogScreen : public MenuScreen {
public:
    static constexpr uint32_t kNormalSet[3] = {0xD93FE803u, 0x263A24C4u, 0x73346185u};
    static constexpr uint32_t kWideSet[3] = {0xD8BAEF95u, 0x25B52C56u, 0x72AF6917u};

    explicit FEDialogScreen(const ScreenConstructorData& data);
    ~FEDialogScreen() override;

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // Sets the dialog up from the pending config (nothing without one).
    void SetupDialog();
    void FocusButton(int index);
    // Puts the focus on the first button, as a new dialog gets it when its
    // screen is ready.
    void FocusFirstButton();
    void ResetDialogButtons();
    uint32_t GetButtonId(int index) const { return index >= 0 && index < 3 ? mButtonSet[index] : 0; }
    int GetButtonCount() const { return mButtonCount; }
    uint32_t GetFocusedHash() const { return mFocused; }
    bool UsesWideButtons() const { return mButtonSet == kWideSet; }

    // The dialog screen, or null.
    static FEDialogScreen* Get();

private:
    FEObject* Find(uint32_t hash) const;
    void PlayScript(uint32_t object, const char* script) const;
    // Updates the focused hash from the package's focus; true when it changed.
    bool FocusMoved();

    uint32_t mFocused = 0;
    const uint32_t* mButtonSet = kNormalSet;
    int mButtonCount = 0;
    int mFirstButton = 0;
};

MenuScreen* CreateFEDialogScreen(const ScreenConstructorData& data);

// A dialog with the body and the given buttons (null ones are skipped), then
// OpenDialog.
void ShowDialog(const uint16_t* body, const uint16_t* button1, const uint16_t* button2,
                const uint16_t* button3, bool closesWithHide);
// The dialog screen sets itself up again from the pending config; without
// one, "FeDialog.fng" is pushed and the new screen does it.
void OpenDialog();
