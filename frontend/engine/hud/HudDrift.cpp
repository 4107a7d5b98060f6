/*
 * Drives three race HUD widgets: the drift score display, the drag statistics list and the drag
 * staging rev meter. Each constructor looks up its package objects by name hash. Reset then binds
 * the widget's command to a player, and Update executes that command and turns its results into
 * texts, scripts and flashers. Reset has to come before Update, because it initialises the command
 * and, for the staging meter, the scale and thresholds Update measures against. Members that
 * remember the previous frame make sounds and most flashers fire on a change rather than every
 * frame.
 */
#include "frontend/engine/hud/HudDrift.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/hud/HudFlashers.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>
#include <cstdio>

namespace {

using HudData::Face;
using HudData::RacerOf;
using HudData::SettingsOf;
using HudData::SlotOf;

void Script(FEObject* object, const char* name, bool restart = true) {
    FEngSetScript(object, FEHashUpper(name), restart);
}

// For calls repeated each frame: a script that is already current is left to play on instead of
// being started again.
void ScriptUnlessCurrent(FEObject* object, const char* name) {
    if (!FEngIsScriptCurrent(object, FEHashUpper(name))) Script(object, name);
}

} // namespace

// --- drift

DriftScores::DriftScores(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), IDriftScores(hud) {
    mMultiplierFlasher = AddGroupObjects(Find(StringHash("X_MULTIPLIER_FLASHER")));
    mHeader = AddGroupObjects(Find(StringHash("HEADERSECONDARY_DRIFT")));
    mMultiplier = Find(StringHash("MULTIPLIER1"));
    mHeader2 = Find(StringHash("HEADERSECONDARY_DRIFT2"));
    mMeter = AddGroupObjects(Find(StringHash("DRIFT_METER")));
    FEngSetVisible(mMeter, false);
    mMeterColour = Find(StringHash("DRIFT_METER_COLOR"));
    mAngle = AddGroupObjects(Find(StringHash("DRIFT_ANGLE_GROUP")));
    mPartner = AddGroupObjects(Find(StringHash("DRIFT_DIST_TO_FRIEND_GROUP")));
}

// Upper bounds are inclusive: 0.4 is still orange and 0.41 is yellow. Anything at or below 0.2,
// negatives included, is red, and there is no upper limit on blue.
const char* DriftScores::ZoneOf(float v) {
    if (v <= 0.2f) return "RED_ZONE";
    if (v <= 0.4f) return "ORANGE_ZONE";
    if (v <= 0.6f) return "YELLOW_ZONE";
    if (v <= 0.8f) return "GREEN_ZONE";
    return "BLUE_ZONE";
}

void DriftScores::Reset(IPlayer* player, int eventType) {
    mPlayer = player;
    mCommand.Init(player);
    if (eventType == 3) FEPrintfObject(mHeader, "{0:s}", GetLocalizedString(0xA1BCC5CDu));
    if (eventType != 37) FEngSetVisible(mPartner, false);
    mRacer = RacerOf(player);
    // The announcement is still owed only when a racer exists, its pass number is negative and it
    // has completed no lap. Without a racer it counts as already shown, so Update stays silent.
    // This needs mRacer from the line above.
    mLeaderShown = !(mRacer != nullptr && mRacer->drift.GetPassNumber() < 0 && mRacer->results.lapsCompleted == 0);
}

void DriftScores::Update(IPlayer* player) {
    const int settings = SettingsOf(player, GetPlayerNumber());
    mCommand.Execute();
    const uint32_t multiplier = uint32_t(mCommand.mRunningScore);
    // The number is written only from 2 upwards, so the last value stays readable while the
    // flasher plays out after the multiplier drops.
    if (multiplier >= 2) FEPrintfObject(mMultiplier, "{0:d}", int(multiplier));
    if (multiplier < 2) {
        int chained = 0;
        // The follow-up script is chosen only while APPEAR is running, and an unhandled read
        // leaves the flasher alone.
        if (FEngIsScriptRunning(mMultiplierFlasher, FEHashUpper("APPEAR")) &&
            ScreenDataAccess().GetInt(1077, &chained, settings, -1, -1))
            FEngSetScript(mMultiplierFlasher, chained < 2 ? 0xDC17F4DEu : 0x48645D39u, true);
        ScriptUnlessCurrent(mHeader, "HIDE");
    } else if (multiplier > mLastMultiplier) {
        // Fires only on a rise: 2 to 3 replays the flasher and the sound, while 3 to 3 or 3 to 2
        // does nothing.
        Script(mMultiplierFlasher, "APPEAR");
        FEUISoundService::Get().PlayUISound(403);
        ScriptUnlessCurrent(mHeader, "APPEAR");
    }
    float meter = 0.0f;
    if (ScreenDataAccess().GetFloat(2010, &meter, settings, -1, -1)) {
        // The type check guards the downcast. The mask is a window of width 1 that slides left as
        // the meter fills: 0 gives 1 to 2, 0.25 gives 0.75 to 1.75, and 1 gives 0 to 1.
        if (mMeterColour != nullptr && mMeterColour->type == FEObjType_MultiImage)
            static_cast<FEMultiImage*>(mMeterColour)
                ->SetMaskCoords(0, 1.0f - meter, 0.0f, 2.0f - meter, 1.0f);
        float zone = 0.0f;
        if (ScreenDataAccess().GetFloat(2009, &zone, settings, -1, -1))
            ScriptUnlessCurrent(mMeterColour, ZoneOf(meter));
    }
    // A one-shot flag, cleared as it is consumed. If the script is already current, the text is
    // refreshed without a second sound.
    if (mNewBest) {
        mNewBest = false;
        if (!FEngIsScriptCurrent(mHeader2, 0x9847B3E3u)) {
            FEngSetScript(mHeader2, 0x9847B3E3u, true);
            FEUISoundService::Get().PlayUISound(405);
        }
        FEPrintfObject(mHeader2, "{0:s}", GetLocalizedString(0x12CEE3F1u));
    } else if (FEngIsScriptRunning(mHeader2, FEHashUpper("PULSEYELLOW"))) {
        FEngSetScript(mHeader2, 0x033113ACu, true);
    }
    FEPrintfObject(mAngle, "{0:f.0}", mCommand.mDriftValue);
    FEPrintfObject(mPartner, "{0:f.1}", float(mCommand.mZero[1]));
    // Stored after the comparison above, and on every frame, so a fall to 1 followed by a climb to
    // 2 counts as a new rise.
    mLastMultiplier = multiplier;
    // Shown once, for race kind 10. Even slots (0, 2) get the leader text; odd slots and a racer
    // without a slot get the other one.
    if (!mLeaderShown && mCommand.mRaceKind == 10) {
        const int index = SlotOf(mRacer);
        const char* text = index >= 0 && index % 2 == 0 ? GetLocalizedString(StringHash("HUD_DRIFT_LEADER"))
                                                        : GetLocalizedString(0x134938E1u);
        PostGenericFlasher(text, "ZOOMINWHITE", 2, player != nullptr ? player : mPlayer, 0);
        mLeaderShown = true;
    }
}

// --- drag statistics

DragStats::DragStats(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(0x786434AEu));
    // Object names count from 1, while statistic indices and the arrays count from 0.
    for (int n = 1; n <= kRows; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "DRAG_STAT_HEADER_%d", n);
        FEngSetLanguageHash(Find(StringHash(name)),
                            DALRacerCommands::DragRaceExtraStats::GetStatLabel(n - 1));
        std::snprintf(name, sizeof(name), "DRAG_STAT_%d", n);
        mRows[n - 1] = Find(StringHash(name));
        Script(mRows[n - 1], "HIDE");
        std::snprintf(name, sizeof(name), "DRAG_STAT_VALUE_%d", n);
        mValues[n - 1] = Find(StringHash(name));
    }
    mFinishSubscription =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<DragStats, &DragStats::HearRacerFinished>(
                                       this, Hermes::MNotifyRacerFinished::kKind),
                                   Hermes::Ports::kGameplay);
}

// The subscription is bound to this object, so it must end before the object does.
DragStats::~DragStats() {
    Hermes::Handler::Unsubscribe(mFinishSubscription);
}

void DragStats::Reset(IPlayer* player, int) {
    mPlayer = player;
    GRaceStatus* race = GRaceStatus::Get();
    mRacer = race != nullptr && race->GetRaceParameters() != nullptr ? RacerOf(player) : nullptr;
    mShown = 0;
    mOverheating = false;
    mCommand.Init(player);
    // The read also gives 0 when the id is unhandled, so SHOW plays in that case too.
    if (HudData::Int(5042, SettingsOf(player, GetPlayerNumber())) == 0) Script(Find(0x786434AEu), "SHOW");
}

void DragStats::Update(IPlayer* player) {
    mCommand.Execute();
    for (int i = 0; i < kRows; ++i) {
        // Bit i of mShown marks a row already filled, so its value is written and highlighted
        // once: with rows 0 and 2 done the mask is 5. Reset clears it.
        if ((mShown & (1u << i)) != 0 || !mCommand.IsStatShown(i)) continue;
        char value[40];
        mCommand.GetStatText(i, value, int(sizeof(value)));
        FEPrintfObject(mValues[i], "{0:s}", static_cast<const char*>(value));
        Script(mRows[i], "HIGHLIGHT");
        mShown |= 1u << i;
    }
    // Over-heating: the engine is about to blow; one flasher a spell.
    const IEngineDamage* damage = Face<IEngineDamage>(player != nullptr ? player->GetSimable() : nullptr);
    // No player, simulated object or damage interface counts as not overheating. The flasher is
    // posted on the change from false to true, so a new one needs the state to clear first.
    const bool overheating = damage != nullptr && damage->IsBlowPending();
    if (overheating && !mOverheating) PostGenericFlasherByHash(0x61AB741Fu, "OVERHEATING", 3, player, 0);
    mOverheating = overheating;
}

// Reacts to finish reasons 1034 and 74 only. The player's own finish is announced in online games
// alone; another racer's finish matters only when that racer is the lane partner, and the reason
// then picks the text.
void DragStats::HearRacerFinished(const Hermes::Message& message) {
    const auto& finished = static_cast<const Hermes::MNotifyRacerFinished&>(message);
    if (finished.Reason != 1034 && finished.Reason != 74) return;
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(finished.Racer) : nullptr;
    GRacerInfo* own = RacerOf(mPlayer);
    if (racer == nullptr || own == nullptr) return;
    if (racer == own) {
        if (!HudData::IsOnlineGame()) return;
        FEsprintf(mFlasher, "\n{0:s}", GetLocalizedString(0x751C3445u));
        PostGenericFlasherStyle(mFlasher, 0xC83CE988u, 2, mPlayer, 1);
        return;
    }
    // Lanes pair by slot: 0 with 1, 2 with 3 and so on.
    const int ownSlot = SlotOf(own);
    // Flipping the lowest bit gives the partner: slot 2 pairs with 3, and 3 with 2. The negative
    // check comes first because -1 is no slot to pair.
    if (ownSlot < 0 || SlotOf(racer) != (ownSlot ^ 1)) return;
    FELocalizedSprintf(mFlasher, finished.Reason == 1034 ? 0xD2604B09u : 0x66C214ABu, racer->GetName());
    PostGenericFlasher(mFlasher, "ZOOMINWHITE", 3, mPlayer, 0);
}

// --- staging

DragStagingMeter::DragStagingMeter(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(StringHash("DRAGSTAGINGGROUP")));
    mBoostBar = Find(StringHash("BOOSTMETERBAR"));
    mGripWindow = Find(FEHashString("GRIPWINDOWGROWTH"));
    for (int n = 1; n <= kPieces; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "STAGING_REVPIECE_%d", n);
        mPieces[n - 1] = Find(StringHash(name));
    }
    FEsprintf(mHint, "\n{0:s}", GetLocalizedString(0x31589E64u));
    FEPrintfObject(Find(0x94B51F10u), "{0:s}", GetLocalizedString(StringHash("HUD_STAGING_GRIP")));
    FEPrintfObject(Find(0x96792F80u), "{0:s}", GetLocalizedString(0xDC4A3418u));
    FEPrintfObject(Find(0x96792F81u), "{0:s}", GetLocalizedString(0x6558AB40u));
}

// Maps rpm to a piece number, with scale rpm falling on the last piece: 4000 on a scale of 8000 is
// half of kPieces. Results are held between -1 and kPieces + 1 before the conversion to int, and
// the negated test also sends NaN to -1.
int DragStagingMeter::PieceOf(float rpm, int scale, bool up) {
    const float f = float(kPieces) * rpm / float(scale);
    if (!(f > -1.0f)) return -1;
    if (f > float(kPieces + 1)) return kPieces + 1;
    return int(up ? std::ceil(f) : std::floor(f));
}

void DragStagingMeter::Reset(IPlayer* player, int) {
    mCommand.Init(player);
    // Executed here because the limit read next comes from the command.
    mCommand.Execute();
    const float limit = mCommand.mLimit;
    // Picks the smallest dial that holds the limit: 8000 stays on 8000, 9000 takes 10000, and
    // anything above 10000 takes 12000.
    mScale = limit <= 8000.0f ? 8000 : limit <= 10000.0f ? 10000 : 12000;
    const IEngine* engine = Face<IEngine>(player != nullptr ? player->GetSimable() : nullptr);
    // Without an engine the redline equals the limit, which leaves a single red piece.
    const float redline = engine != nullptr ? engine->GetRedline() : limit;
    mRedlinePiece = PieceOf(redline, mScale, true);
    mLimitPiece = PieceOf(limit, mScale, true);
    mOverRev = false;
    mOverRevSince = 0;
}

void DragStagingMeter::Update(IPlayer* player) {
    mCommand.Execute();
    const int rpm = PieceOf(mCommand.mEngineSpeed, mScale, true);
    // The low end rounds down and the high end up, so the green band covers every piece it
    // touches: 5.2 to 6.3 becomes 5 to 7.
    const int low = PieceOf(mCommand.mBandLow, mScale, false);
    const int high = PieceOf(mCommand.mBandHigh, mScale, true);
    for (int i = 1; i <= kPieces; ++i) {
        const bool lit = !(rpm < i);
        const char* script;
        // The green band is tested first and so wins over the red range where they overlap.
        if (low <= i && i <= high)
            script = lit ? "ACTIVE GREEN" : "INACTIVE GREEN";
        else if (i < mRedlinePiece)
            script = lit ? "ACTIVE" : "INACTIVE";
        else if (i <= mLimitPiece)
            script = lit ? "ACTIVE RED" : "INACTIVE RED";
        else
            script = "OFF";
        Script(mPieces[i - 1], script);
    }
    const int32_t now = Sim::GetTickTime();
    // Compared in whole pieces, so the timer starts once the revs round up into the redline's
    // piece. Falling below it restarts the two seconds from nothing.
    if (rpm >= mRedlinePiece) {
        if (!mOverRev) {
            mOverRev = true;
            mOverRevSince = now;
        }
        // Widened to 64 bits so the tick subtraction cannot overflow. Once two seconds have
        // passed, the warning is posted on each frame the revs stay up.
        if (float(int64_t(now) - int64_t(mOverRevSince)) * Sim::kSecondsPerTimeTick >= 2.0f)
            PostGenericFlasherByHash(0x8037D02Du, "OVERHEATING", 3, player, 0);
    } else {
        mOverRev = false;
        mOverRevSince = 0;
    }
    if (const uint32_t key = mCommand.NextAnnouncement()) {
        PostGenericFlasherByHash(key, "FADEINYELLOW", 3, player, 0);
        FEUISoundService::Get().PlayUISound(88);
    }
    const float boost = mCommand.mFraction;
    FEngSetWidthScale(mBoostBar, boost);
    // Latched before the hint check below, so boost first used in this very frame already
    // suppresses the hint.
    if (boost > 0.0f) mBoosted = true;
    // The pieces span 180 degrees, and the window starts half a piece before the low one, with a
    // degree of margin. If lowAngle is 60 and the high end lies at 100, the rotation is 59 and the
    // value 100 - 60 - 90 + 1 = -49.
    const float lowAngle = (float(low) - 0.5f) / float(kPieces) * 180.0f;
    FEngSetRotationZ(mGripWindow, lowAngle - 1.0f);
    FEngSetValue(mGripWindow, float(high) / float(kPieces) * 180.0f - lowAngle - 90.0f + 1.0f);
    float remaining = 0.0f;
    GManager* manager = TheGManager();
    if (manager != nullptr && manager->GetTimerRemaining("staging", &remaining)) {
        // Posted once, when 8.5 seconds or less remain and no boost has been seen. Without a
        // staging timer neither the hint nor the script below is reached.
        if (remaining <= 8.5f && !mBoosted && !mHintShown) {
            PostGenericFlasher(mHint, "REDGREEN", 3, player, 0);
            mHintShown = true;
        }
        if (remaining <= 5.0f) FEngSetScript(Find(0x00965CD4u), 0x0000D99Au, true);
    }
}
