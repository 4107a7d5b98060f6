#pragma once
// Code entry: "FE_CodeEntry.fng" lets the player type a bonus code (the
// keyboard opens on the screen's button or accept, up to 26 characters of
// any kind) or press a code's sequence while the screen is up. A typed code
// is checked against the code table: unknown, already active and, for the
// codes that give a car, a full garage each end in a one-button dialog;
// otherwise the code activates. The flow returns 1 to its parent when a
// code was activated while it ran, else 0. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

class FECodeEntryStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FECodeEntryStateManager";
    static constexpr const char* kPackage = "FE_CodeEntry.fng";
    static constexpr const char* kLoginFlow = "FEOnlineLoginStateManager";
    enum : int { kLogin = 1, kScreen = 2, kKeyboard = 3, kResult = 5 };
    static constexpr uint32_t kUnknownText = 0x652B7151u;
    static constexpr uint32_t kAlreadyActiveText = 0x71B00299u;
    static constexpr uint32_t kGarageFullText = 0x9C982CBEu;
    static constexpr uint32_t kActivatedText = 0x080922BAu;

    explicit FECodeEntryStateManager(FEStateManager* parent);
    ~FECodeEntryStateManager() override;
    static FECodeEntryStateManager* Get();

    void Start() override;
    void Update() override;
    void OnAccept() override;
    void OnBack() override;
    void OnStart() override;
    void OnButtonSelected(uint32_t button) override;
    void OnScreenReady() override;
    void OnChildFinished(int result) override;
    void OnSubStateChanged() override;
    void OnCodeActivated(int id) override;

    // The screen's keyboard closed: accepted goes on to the check, a cancel
    // back to the screen.
    void OnKeyboardClosed(bool accepted);
    bool CodeWasActivated() const { return mCodeActivated; }
    // The text of the last result dialog (0 none).
    uint32_t GetLastDialog() const { return mLastDialog; }

private:
    void OpenKeyboard();
    void CloseKeyboard(bool accepted);
    void CheckTypedCode();
    void ShowResult(uint32_t text);

    bool mCodeActivated = false;
    uint32_t mLastDialog = 0;
};

class FeCodeEntryScreen final : public MenuScreen {
public:
    static constexpr const char* kStartText = "**********";
    static constexpr uint32_t kTitleText = 0xAF0F5DD3u;
    static constexpr uint32_t kHelpText = 0x8926193Cu;
    static constexpr int kTextSize = 64;

    explicit FeCodeEntryScreen(const ScreenConstructorData& data);
    ~FeCodeEntryScreen() override;
    static FeCodeEntryScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    const char* GetTypedText() const { return mTyped; }
    // Copies at most 63 characters.
    void SetTypedText(const char* text);
    bool IsKeyboardOpen() const { return mKeyboardOpen; }
    void SetKeyboardOpen(bool open) { mKeyboardOpen = open; }
    bool IsEntered() const { return mEntered; }
    void SetEntered(bool entered) { mEntered = entered; }

private:
    char mTyped[kTextSize] = {};
    bool mKeyboardOpen = false;
    bool mEntered = false;
};

MenuScreen* CreateFeCodeEntryScreen(const ScreenConstructorData& data);

// The code-entry flow's row, the screen's factory and the code table's
// hooks into the front end (the deepest active flow, the activation sound,
// the alternative controls).
void InstallCodeEntry();
