#pragma once
// The screen object of one loaded screen package: made by the screen factory
// when the package loads, deleted when it unloads. It turns the package's
// messages into calls of the screen flow's handlers (on the deepest active
// state manager), chooses the sound of each message, keeps the package's
// control prompts and localised images right and answers a few fixed
// requests (main group, refresh, aspect ratio, on-screen keyboard). Every
// screen class of the game derives from it. Game thread only.
#include "frontend/engine/fe/FEPackage.h"

#include "core/Service.h"
#include "frontend/engine/framework/FENames.h"

#include <cstdint>

class FEStateManager;

// What a screen factory receives.
struct ScreenConstructorData {
    const char* packageName;
    FEPackage* package;
    int callerValue;
};

// What the screens take from the game libraries above the front end: the
// game audio's note of the screen packages that come and go, and the
// on-screen keyboard's entry (whether it is active is the root hooks'
// answer). Until the owners are installed no package is noted and the
// keyboard calls do nothing.
class FEScreenServices {
public:
    virtual ~FEScreenServices() = default;
    virtual void NotifyAudioScreenPackage(bool up, const char* packageName) = 0;
    virtual void ServiceKeyboard() = 0;
    virtual void KeyboardConfirm() = 0;
    virtual void KeyboardCancel() = 0;
    // Opens the keyboard on the package's entry and cursor objects.
    virtual void OpenKeyboard(int maxLength, int kind, const char* packageName, uint32_t entryObject,
                              uint32_t cursorObject, const char* text) = 0;
};
class NullFEScreenServices final : public FEScreenServices {
public:
    void NotifyAudioScreenPackage(bool, const char*) override {}
    void ServiceKeyboard() override {}
    void KeyboardConfirm() override {}
    void KeyboardCancel() override {}
    void OpenKeyboard(int, int, const char*, uint32_t, uint32_t, const char*) override {}
};
using FEScreenServicesService = Service<FEScreenServices, NullFEScreenServices>;

namespace FEScreenMessages {
inline constexpr uint32_t kMainGroup = 0xFB3B0BD0u;
inline constexpr uint32_t kSetWidescreen = FENames::kSetWidescreen;
inline constexpr uint32_t kSetStandard = FENames::kSetStandard;
inline constexpr uint32_t kQuit = 0xBE34E004u;
inline constexpr uint32_t kGarageRequeue = 0x84378BEFu;
} // namespace FEScreenMessages

// The data id of the wide-screen option.
inline constexpr int kWidescreenOptionId = 5065;

class DALInterface;
// The data access the screens read: the process's data-access manager, or
// for the life of a ScopedScreenDataAccess another one (tests).
DALInterface& ScreenDataAccess();
class ScopedScreenDataAccess {
public:
    explicit ScopedScreenDataAccess(DALInterface& access);
    ~ScopedScreenDataAccess();
    ScopedScreenDataAccess(const ScopedScreenDataAccess&) = delete;
    ScopedScreenDataAccess& operator=(const ScopedScreenDataAccess&) = delete;

private:
    DALInterface* mPrevious;
};

class MenuScreen {
public:
    explicit MenuScreen(const ScreenConstructorData& data);
    MenuScreen(const MenuScreen&) = delete;
    MenuScreen& operator=(const MenuScreen&) = delete;

    // 0.
    virtual ~MenuScreen();
    // 1: the dispatch of the package's messages.
    virtual void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                     FEPackage* package);
    // 2: the sound of a message, unchanged here.
    virtual int OnFEngMsgSound(uint32_t, int sound) { return sound; }
    // 3-5: 4 receives the item of the history entry the flow restores.
    virtual void Slot3() {}
    virtual void OnHistoryItem(uintptr_t) {}
    virtual void Slot5() {}
    // 6.
    virtual void SetMainGroupVisible(bool visible);
    // 7: FitTitle, then ApplyAspectRatio.
    virtual void Refresh();
    // 8: "SET_WIDESCREEN" or "SET_STANDARD" by the wide-screen option.
    virtual void ApplyAspectRatio();
    // 9: true when the on-screen keyboard consumed the message.
    virtual bool HandleKeyboardInput(uint32_t message);

    // The package manager's entry: the keyboard first, the mouse activity of
    // packages without input dropped, the quit message sets the quit flag,
    // then NotificationMessage.
    void DeliverNotification(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package);
    // The sound map's sound of the message, through the flow's and this
    // screen's hooks, played unless -1. Answers the sound.
    int FEngMsgSound(uint32_t message);
    void FitTitle();

    // The resume request: the next message goes to OnResume of the deepest
    // flow instead.
    static void RequestResume();

    bool IsActive() const { return mActive; }
    const char* GetPackageName() const { return mPackageName; }
    FEPackage* GetPackage() const { return mPackage; }
    int GetCallerValue() const { return mCallerValue; }
    int32_t GetLastInputTime() const { return mLastInputTime; }

protected:
    // The deepest active state manager of the root, or null before
    // front-end start-up.
    static FEStateManager* Deepest();
    // Queues a message for this screen's package (controller -4, mask 255).
    void QueueForPackage(uint32_t message) const;

    bool mActive = true;
    uint32_t mWord = 0;
    const char* mPackageName;
    const char* mFactoryName;
    FEPackage* mPackage;
    int mCallerValue;
    uint8_t mByte = 0;
    // Real-time ticks (1/4000 s) of the last message but the tick; the
    // largest int after 60 s without one.
    int32_t mLastInputTime = 0;

private:
    void SetControlPrompts();
    void LocaliseImages();
};

// The screen of the unplugged-controller prompt: it keeps the port it was
// pushed with (its caller value) and hears only the start release, which
// hands the prompt's player to the pressing port through the root.
class ControllerUnplugged : public MenuScreen {
public:
    static constexpr uint32_t kStartReleased = 0xEBFCDA65u;

    explicit ControllerUnplugged(const ScreenConstructorData& data);
    // The root hears event 3 before the screen goes.
    ~ControllerUnplugged() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    int GetPort() const { return mPort; }

private:
    int mPort;
};

MenuScreen* CreateControllerUnplugged(const ScreenConstructorData& data);

// A loaded package's screen goes away: unless the package is modal or of
// priority 100 or more, the root learns that its screen was destroyed.
bool IsScreenPackageCounted(const FEPackage* package);
