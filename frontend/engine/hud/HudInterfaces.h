#pragma once
// The HUD's interfaces as the rest of the game reaches them: IHud (one per
// local player, at most two, in the process-wide list of live HUDs),
// ICountdown (the start sequence), IFadeToBlack (the screen fade),
// IGenericMessage (the flashers), IRaceOverMessage, ITimeExtension and
// ITurnIndicator, found by interface id in the HUD's interface list.
#include "core/Listable.h"
#include "core/UCOM.h"

#include <cstdint>

class IPlayer;

class IHud : public UCOM::IUnknown, public UTL::Listable<IHud, 2> {
public:
    static const char* IdName() { return "IHud"; }
    explicit IHud(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IHud>()) {}

    // 1-20, in slot order after the destructor.
    virtual void Update(IPlayer* player) = 0;
    virtual void Release() = 0;
    virtual void HideAll() = 0;
    virtual void SetDeactivated(bool deactivated) = 0;
    virtual void FadeHud(bool in) = 0;
    virtual bool AreTexturesReady() const = 0;
    virtual bool IsAnyWidgetVisible() const = 0;
    virtual bool Query8() const { return false; }
    virtual void EnableInput() = 0;
    virtual void DisableInput() = 0;
    virtual void Slot11() {}
    virtual void ResetWidgets(IPlayer* player) = 0;
    virtual uint8_t GetCallerByte() const = 0;
    virtual void SetCallerByte(uint8_t value) = 0;
    virtual float GetMirrorOpacity() const = 0;
    virtual void SetDebugLine(int index, const char* text) = 0;
    virtual int GetHudType() const = 0;
    virtual void StartRace() = 0;
    virtual bool AreWidgetsCreated() const = 0;
    virtual bool IsBundleLoading() const = 0;

protected:
    ~IHud() override = default;
};

class ICountdown : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ICountdown"; }
    explicit ICountdown(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ICountdown>()) {}
    virtual void Start(bool silent) = 0;
    virtual bool IsRunning() const = 0;
    virtual float GetSecondsLeft() const = 0;

protected:
    ~ICountdown() override = default;
};

class IDriftScores : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDriftScores"; }
    explicit IDriftScores(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDriftScores>()) {}
    // A new best drift: shown at the widget's next update.
    virtual void NotifyNewBest() = 0;

protected:
    ~IDriftScores() override = default;
};

class IFadeToBlack : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IFadeToBlack"; }
    explicit IFadeToBlack(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IFadeToBlack>()) {}
    virtual void FadeIn() = 0;
    virtual void FadeOut() = 0;
    virtual bool IsFading() const = 0;

protected:
    ~IFadeToBlack() override = default;
};

class IGenericMessage : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IGenericMessage"; }
    explicit IGenericMessage(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IGenericMessage>()) {}
    // Queues a message (type 1 one-shot, 2 looping) in channel 1 or 2; false
    // when no slot takes it.
    virtual bool Show(const char* text, uint32_t icon, uint32_t script, int type, int channel,
                      int priority) = 0;
    virtual void StopLooping(int channel, int priority) = 0;
    virtual bool IsBusy(int channel) const = 0;
    virtual bool IsShowing(int channel, const char* key) const = 0;
    virtual void Clear(int channel) = 0;

protected:
    ~IGenericMessage() override = default;
};

class IRaceOverMessage : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IRaceOverMessage"; }
    explicit IRaceOverMessage(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRaceOverMessage>()) {}
    virtual void Show(IPlayer* player, bool showResults) = 0;

protected:
    ~IRaceOverMessage() override = default;
};

class ITimeExtension : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITimeExtension"; }
    explicit ITimeExtension(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITimeExtension>()) {}
    virtual void Show(IPlayer* player, float seconds) = 0;

protected:
    ~ITimeExtension() override = default;
};

class ITurnIndicator : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITurnIndicator"; }
    explicit ITurnIndicator(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITurnIndicator>()) {}
    // Direction 0 to 6; kind 1 or 0 chooses the show and hide scripts.
    virtual void Show(int direction, int kind) = 0;
    virtual void Hide() = 0;

protected:
    ~ITurnIndicator() override = default;
};

// Every live HUD hides its widgets.
void HideAllHuds();
// Every live HUD answers that its texture pack is loaded (true without a
// HUD): the race's loading waits for it.
bool AreAllHudTexturesReady();
// Every live HUD takes its player's input: at the end of the race's loading.
void EnableAllHudInput();
// Whether the first local player's HUD lets the game pause: no fade and no
// running countdown; a player without a HUD only in a hub-type state or
// while the pause package is loaded; no local player: no.
bool HudAllowsPause();
