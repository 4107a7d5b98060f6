#pragma once
// The HUD's widgets by slot. Each is created on the HUD's package for its
// player with its allocation label and keeps its name, its slot and the
// objects it shows and hides; the countdown runs the start sequence and the
// debug lines write their ten texts.
#include "frontend/engine/hud/HudDrift.h"
#include "frontend/engine/hud/HudElement.h"
#include "frontend/engine/hud/HudGauges.h"
#include "frontend/engine/hud/HudMessages.h"
#include "frontend/engine/hud/HudMinimap.h"
#include "frontend/engine/hud/HudRaceInfo.h"

#include <cstdint>

struct GRacerInfo;

namespace HudSlots {
enum : int {
    kTachometer = 0,
    kRaceOverMessage = 1,
    kLeaderBoard = 2,
    kLeaderBoard4Up = 3,
    kSplitTime = 4,
    kWrongWay = 5,
    kSectorDisplay = 7,
    kCountdown = 8,
    kNitrous = 9,
    kBoost = 10,
    kMinimap = 11,
    kGenericMessage = 12,
    kTimeExtension = 13,
    kRaceInformation = 14,
    kDriftScores = 15,
    kRevolutionWheel = 16,
    kFadeToBlack = 17,
    kGameplayDebug = 18,
    kPositionIndicator = 19,
    kDragStats = 20,
    kTurnIndicator = 21,
    kDragStagingMeter = 22,
    kLapTime = 23,
    kCount = 24,
};
} // namespace HudSlots

// The start sequence 3, 2, 1, GO. Offline it counts on the simulation
// clock: 3 once the start cinematic's audio stream is ready, then one step a
// second, GO (MCountdownDone to "Gameplay", the racers go) and hidden six
// seconds later. Online every peer counts on the shared start time. A silent
// countdown changes no FE object (but the final hiding) and still times,
// beeps, posts and triggers the toll-booth arms.
class Countdown : public HudElement {
public:
    enum State : int32_t { kIdle = -1, kGo = 0, kWaiting = 4 };

    Countdown(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_Countdown"; }
    void CollectObjects() override;
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    void Start(bool silent);
    bool IsRunning() const;
    float GetSecondsLeft() const;

    int32_t GetState() const { return mState; }
    bool IsSilent() const { return mSilent; }
    int32_t GetLastStepTime() const { return mLastStepTime; }
    bool AreInstructionsShown() const { return mInstructionsShown; }
    bool IsDrag() const { return mDrag; }

private:
    void UpdateOnline();
    void UpdateOffline();
    void Step(int32_t now);
    void Script(const char* name);
    void Beep() const;
    void TriggerTollBooths(bool raise) const;
    void ShowGo();

    FEObject* mGroup = nullptr;
    FEObject* mText = nullptr;
    int32_t mState = kIdle;
    bool mSilent = false;
    int32_t mLastStepTime = 0;
    bool mInstructionsShown = false;
    float mOnlineStartOffset = 0.0f;
    GRacerInfo* mRacer = nullptr;
    bool mDrag = false;
};

// Ten debug lines in "GAMEPLAY_DEBUG_GROUP".
class GameplayDebug : public HudElement {
public:
    static constexpr int kLines = 10;
    GameplayDebug(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_GPlayDebug"; }
    void SetLine(int index, const char* text);

private:
    FEObject* mLines[kLines] = {};
};

// The allocation label of a slot's widget; null for an empty slot.
const char* HudWidgetLabel(int slot);
