#pragma once
// The HUD's message widgets: the flashers of two channels with priorities
// and loops (GenericMessage), the end-of-race flasher and, five seconds
// later, the results (RaceOverMessage), bonus time (TimeExtension), the
// arrow of the next turn (TurnIndicator) and the fade to black
// (FeFadeToBlack). Each offers its interface in the HUD's interface list;
// the HUD events reach them there through the player's HUD.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/hud/HudElement.h"
#include "frontend/engine/hud/HudInterfaces.h"

#include <cstdint>

namespace UCOM {
class Object;
}

class GenericMessage : public HudElement, public IGenericMessage {
public:
    static constexpr int kTextSize = 96;
    enum SlotState : int { kFree = 0, kQueued = 1, kShowingOnce = 2, kShowingLoop = 3 };
    enum Type : int { kOneShot = 1, kLooping = 2 };
    struct Slot {
        char text[kTextSize];
        uint32_t icon;
        uint32_t script;
        int type;
        int channel;
        int state;
        int priority;
        FEObject* group;
    };

    GenericMessage(const char* packageName, int playerNumber, UCOM::Object* hud);
    const char* GetName() const override { return "HUD_GenericMsg"; }
    void Update(IPlayer* player) override;
    void Reset(IPlayer* player, int eventType) override;

    bool Show(const char* text, uint32_t icon, uint32_t script, int type, int channel, int priority) override;
    void StopLooping(int channel, int priority) override;
    bool IsBusy(int channel) const override;
    bool IsShowing(int channel, const char* key) const override;
    void Clear(int channel) override;

    // Channel 1 or 2, slot 0 or 1; null otherwise.
    const Slot* GetSlot(int channel, int index) const;

private:
    Slot* Slots(int channel);
    const Slot* Slots(int channel) const;
    Slot* FindSlot(Slot* slots, int type, int priority);
    void Advance(int channel);
    void Display(int channel);
    void Present(int channel, Slot& slot);

    Slot mSlots[2][2] = {};
    FEObject* mGroups[2] = {};
    FEObject* mHeader = nullptr;
    FEObject* mSubheaders[2] = {};
    FEObject* mIcon = nullptr;
    FEObject* mPulse = nullptr;
    FEObject* mIconGroup = nullptr;
    FEObject* mSecondaryHeader = nullptr;
    FEObject* mSecondarySubheader = nullptr;
};

class RaceOverMessage : public HudElement, public IRaceOverMessage {
public:
    static constexpr float kResultsDelay = 5.0f;
    RaceOverMessage(const char* packageName, int playerNumber, UCOM::Object* hud);
    const char* GetName() const override { return "HUD_RaceOver"; }
    void Update(IPlayer* player) override;
    void Show(IPlayer* player, bool showResults) override;
    bool IsPending() const { return mPending; }
    const char* GetText() const { return mText; }

private:
    void Compose(int settings);

    bool mPending = false;
    bool mShowResults = false;
    int32_t mResultsTime = 0;
    // The flasher's text, kept while its event waits in the queue.
    char mText[GenericMessage::kTextSize] = {};
};

class TimeExtension : public HudElement, public ITimeExtension {
public:
    TimeExtension(const char* packageName, int playerNumber, UCOM::Object* hud);
    const char* GetName() const override { return "HUD_TimeEx"; }
    void Update(IPlayer* player) override;
    void Show(IPlayer* player, float seconds) override;

private:
    bool mWarningShown = false;
    char mBonus[GenericMessage::kTextSize] = {};
    char mNext[GenericMessage::kTextSize] = {};
    char mWarning[GenericMessage::kTextSize] = {};
};

class TurnIndicator : public HudElement, public ITurnIndicator {
public:
    TurnIndicator(const char* packageName, int playerNumber, UCOM::Object* hud);
    ~TurnIndicator() override;
    const char* GetName() const override { return "HUD_TurnIndicator"; }
    void Update(IPlayer* player) override;
    void Reset(IPlayer* player, int eventType) override;
    void Show(int direction, int kind) override;
    void Hide() override;
    bool IsShowing() const { return mShowing; }
    // The process-wide current turn indicator: the last one made.
    static TurnIndicator* Current();

private:
    int Settings() const;

    FEObject* mCarrier = nullptr;
    FEObject* mArrow = nullptr;
    FEObject* mSecond = nullptr;
    bool mShowing = false;
    int mKind = 0;
    uint32_t mColourScript = 0;
    IPlayer* mPlayer = nullptr;
};

class FeFadeToBlack : public HudElement, public IFadeToBlack, public FEUnplugErrorAllowable {
public:
    FeFadeToBlack(const char* packageName, int playerNumber, UCOM::Object* hud);
    ~FeFadeToBlack() override;
    const char* GetName() const override { return "HUD_Fade2Black"; }
    void Update(IPlayer* player) override;
    void FadeIn() override;
    void FadeOut() override;
    bool IsFading() const override { return mFading; }
    bool IsUnplugErrorAllowable() override { return !mFading; }

private:
    FEObject* mFade = nullptr;
    bool mFading = false;
};

// The HUD events' actions: each finds its interface in the player's HUD.
void InstallHudEventActions();
// Whether a local player's HUD shows the message `key` (a text key, or the
// text itself) in either channel of its generic messages.
bool AnyHudShowsMessage(const char* key);
