/*
 * Runs the race start sequence 3, 2, 1, GO, writes the debug lines and gives the slots their
 * labels. The sequence lives in mState, which falls from kWaiting (4) through 3, 2 and 1 to kGo
 * (0) and kIdle (-1). Start arms it and sets a sound pause; Update then takes the online or the
 * offline path and does nothing without the group and the text. Offline, UpdateOffline decides
 * when a step is due and Step makes it, with mLastStepTime as the base for the next one. Online,
 * the state follows from the time elapsed since the start, and mOnlineStartOffset corrects that
 * time.
 */
#include "frontend/engine/hud/HudWidgets.h"

#include "core/Hash.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cstdio>
#include <initializer_list>

namespace {

constexpr int kCountdownSound = 80;
constexpr int kDragCountdownSound = 92;
// Set in Start and cleared at GO under the same number on both paths, though the name passed along
// differs.
constexpr int kCountdownPauseReason = 8;
// Cleared at the offline GO only; the online path leaves it alone.
constexpr int kHudLoadedPauseReason = 12;
constexpr float kInstructionsDelay = 2.5f;
constexpr float kStepSeconds = 1.0f;
constexpr float kHideAfterGo = 6.0f;
// Counted from the online start, not from GO. With GO at 3 seconds this leaves the same six
// seconds as kHideAfterGo, which counts from GO.
constexpr float kOnlineHide = 9.0f;
constexpr const char* kTollBoothArms[4] = {"EN_TollBoothArm_01", "EN_TollBoothArm_02", "EN_TollBoothArm_03",
                                           "EN_TollBoothArm_04"};

using HudData::IsOnlineGame;

} // namespace

// The drag flag is read once here, so the widget keeps its beep for life.
Countdown::Countdown(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    mDrag = HudData::IsDragKind(HudData::RaceKind());
    CollectObjects();
}

// The list is cleared first, so collecting again does not add the objects twice. mState and
// mLastStepTime are left as they are.
void Countdown::CollectObjects() {
    ClearObjects();
    mOnlineStartOffset = 0.0f;
    mInstructionsShown = false;
    for (const char* group :
         {"321_GO_GROUP", "321GO_PULSE_GROUP", "MAIN_TICK_GROUP", "321_GO_TEXT_GROUP", "COUNTDOWN_RING"})
        AddGroupObjects(FindByName(group));
    mGroup = FindByName("321_GO_GROUP");
    mText = FindByName("321_GO");
}

// Binds the racer that IsRunning asks about. Without a simable or a race status the racer bound
// before is kept.
void Countdown::Reset(IPlayer* player, int) {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    GRaceStatus* race = GRaceStatus::Get();
    if (simable != nullptr && race != nullptr) mRacer = race->GetRacerInfo(simable->GetInstanceHandle());
}

// mLastStepTime needs no reset here: GetSecondsLeft does not read it while waiting, and the step
// to 3 writes it.
void Countdown::Start(bool silent) {
    mState = kWaiting;
    mSilent = silent;
    mInstructionsShown = false;
    HudServices& services = HudServicesService::Get();
    services.SetSoundPauseReason(true, kCountdownPauseReason, "Countdown");
    // UpdateOnline subtracts this again, so elapsed starts at zero now unless the shared start
    // time changes afterwards. At time 10 with a start of 5 the offset is 5; if the start then
    // reads 2.5, elapsed is 10 - 2.5 - 5 = 2.5.
    if (IsOnlineGame()) mOnlineStartOffset = Sim::GetTime() - services.GetOnlineStartTime();
}

// Waiting counts as running, GO (0) does not, and a racer whose finish reason tests as 2 ends it
// in any state.
bool Countdown::IsRunning() const {
    return mGroup != nullptr && mText != nullptr && mRacer != nullptr && !mRacer->TestFinishReason(2) &&
           mState > 0;
}

// The state is the whole seconds left at the last step, less the time since then: 0.25 s after the
// step to 3 it gives 2.75.
float Countdown::GetSecondsLeft() const {
    if (mState == kWaiting) return 3.0f;
    if (mState <= 0) return 0.0f;
    return float(mState) - float(Sim::GetTickTime() - mLastStepTime) * Sim::kSecondsPerTimeTick;
}

void Countdown::Update(IPlayer*) {
    if (mGroup == nullptr || mText == nullptr) return;
    if (IsOnlineGame())
        UpdateOnline();
    else
        UpdateOffline();
}

void Countdown::Script(const char* name) {
    FEngSetScript(mGroup, FEHashUpper(name), true);
}

void Countdown::Beep() const {
    FEUISoundService::Get().PlayUISound(mDrag ? kDragCountdownSound : kCountdownSound);
}

// The first flag carries the direction, up at 3 and down at GO.
void Countdown::TriggerTollBooths(bool raise) const {
    for (const char* arm : kTollBoothArms)
        ENISWorldAnimTrigger::Post(arm, 0.0f, raise, false);
}

// Hiding depends on the silent flag but the message does not, so gameplay hears of GO either way.
void Countdown::ShowGo() {
    if (!mSilent) {
        FEngSetVisible(mGroup, false);
        FEngSetVisible(mText, false);
    }
    Hermes::MCountdownDone done;
    done.Post(Hermes::Ports::kGameplay);
}

// The latest step is tested first, so a late update goes straight to the number that fits: waiting
// with 2.5 s elapsed gives ONE, and 3 and 2 are left out. The bound on mState in each test keeps a
// step from being repeated.
void Countdown::UpdateOnline() {
    HudServices& services = HudServicesService::Get();
    const float elapsed = Sim::GetTime() - services.GetOnlineStartTime() - mOnlineStartOffset;
    auto number = [&](const char* script, const char* text, int32_t state) {
        if (!mSilent) {
            Script(script);
            FEPrintfObject(mText, "{0:s}", text);
        }
        Beep();
        mState = state;
    };
    if (mState >= 0 && elapsed >= kOnlineHide) {
        Script("HIDE");
        mState = kIdle;
    } else if (mState > 0 && elapsed >= 3.0f) {
        ShowGo();
        services.SetSoundPauseReason(false, kCountdownPauseReason, "NIS 321");
        mState = kGo;
    } else if (mState > 1 && elapsed >= 2.0f) {
        number("ONE", "1", 1);
    } else if (mState > 2 && elapsed >= 1.0f) {
        number("TWO", "2", 2);
    } else if (mState > 3 && elapsed >= 0.0f) {
        number("THREE", "3", 3);
    }
}

void Countdown::UpdateOffline() {
    const int32_t now = Sim::GetTickTime();
    // No simulation time yet: mState stays, so a countdown already started goes on waiting.
    if (now == 0 || now == Sim::kTickTimeUnset) {
        Script("HIDE");
        mLastStepTime = 0;
        return;
    }
    // Measured from the update that made the last step, so a long frame delays the later numbers
    // but skips none. An update 1.4 s after 3 shows 2, and 1 follows a full second after that
    // update.
    const float sinceStep = float(now - mLastStepTime) * Sim::kSecondsPerTimeTick;
    if (mState == kGo && !mInstructionsShown && sinceStep >= kInstructionsDelay) {
        mInstructionsShown = true;
        EShowCanyonInstructionFlashers::Post();
    }
    bool step = false;
    // Waiting has no time limit; only the stream ends it. In kIdle no branch applies, so nothing
    // steps until Start.
    if (mState == kWaiting)
        step = HudServicesService::Get().IsCinematicStreamReady();
    else if (mState >= 1 && mState <= 3)
        step = sinceStep >= kStepSeconds;
    else if (mState == kGo)
        step = sinceStep >= kHideAfterGo;
    if (step) Step(now);
}

// Counts down before choosing, so the cases name the state just entered: from waiting (4) comes 3,
// from GO comes the default.
void Countdown::Step(int32_t now) {
    --mState;
    switch (mState) {
    case 3:
    case 2:
    case 1:
        if (!mSilent) Script(mState == 3 ? "THREE" : mState == 2 ? "TWO" : "ONE");
        if (mState == 3) TriggerTollBooths(true);
        Beep();
        if (!mSilent) FEPrintfObject(mText, "{0:d}", mState);
        mLastStepTime = now;
        break;
    // The braces give the reference its own scope; without them the jump to default would cross
    // its initialisation and not compile.
    case kGo: {
        ShowGo();
        mLastStepTime = now;
        TriggerTollBooths(false);
        HudServices& services = HudServicesService::Get();
        services.SetSoundPauseReason(false, kCountdownPauseReason, "NIS 321");
        services.SetSoundPauseReason(false, kHudLoadedPauseReason, "HUDLoaded");
        break;
    }
    // Entered from GO with mState now -1. The script plays for a silent countdown too.
    default:
        Script("HIDE");
        mLastStepTime = 0;
        break;
    }
}

GameplayDebug::GameplayDebug(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(FindByName("GAMEPLAY_DEBUG_GROUP"));
    for (int i = 0; i < kLines; ++i) {
        // Names count from 1; the longest, DEBUG_TEXT_10, takes 14 characters with its terminator.
        char name[24];
        std::snprintf(name, sizeof(name), "DEBUG_TEXT_%d", i + 1);
        mLines[i] = FindByName(name);
        SetLine(i, "");
    }
}

// An index out of range is ignored and a null text empties the line.
void GameplayDebug::SetLine(int index, const char* text) {
    if (index < 0 || index >= kLines) return;
    FEPrintfObject(mLines[index], "{0:s}", text != nullptr ? text : "");
}

// The table is indexed by slot, so its order must match HudSlots. Slot 6 has no enumerator and
// holds null; a slot out of range also gives null.
const char* HudWidgetLabel(int slot) {
    static constexpr const char* kLabels[HudSlots::kCount] = {"Hud_Tachometer",
                                                              "Hud_RaceOverMessage",
                                                              "Hud_LeaderBoard",
                                                              "Hud_LeaderBoard4Up",
                                                              "Hud_SplitTime",
                                                              "Hud_WrongWIndi",
                                                              nullptr,
                                                              "Hud_SectorDisplay",
                                                              "Hud_321Go",
                                                              "Hud_NitrousGauge",
                                                              "Hud_BoostGauge",
                                                              "Hud_Minimap",
                                                              "Hud_GenericMessage",
                                                              "Hud_TimeExtension",
                                                              "Hud_RaceInformation",
                                                              "Hud_DriftScores",
                                                              "Hud_RevolutionWheel",
                                                              "Hud_FeFadeToBlack",
                                                              "Hud_GameplayDebug",
                                                              "Hud_PositionIndicator",
                                                              "Hud_DragStats",
                                                              "Hud_TurnIndicator",
                                                              "Hud_DragStagingMeter",
                                                              "Hud_LapTime"};
    return slot >= 0 && slot < HudSlots::kCount ? kLabels[slot] : nullptr;
}
