/*
 * Drives the race readouts of the HUD: the info texts, two leaderboards, position, lap and split
 * messages, sector scores and the wrong-way sign. An element looks up its FE objects in its
 * constructor, binds a data command to the player in Reset, and in Update executes the command and
 * writes the results into the objects. Laps, finishes and broken sector records arrive as Hermes
 * messages between updates, and the handlers compare the message's racer with the player's own.
 * Short messages leave through the generic flasher. Reset must come before Update, since it binds
 * the commands and clears the timers.
 */
#include "frontend/engine/hud/HudRaceInfo.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/hud/HudFlashers.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The script that swaps a row's text. The cycles below start it and then wait for the row to reach
// its APPEAR script, which tells them the new text may be shown.
constexpr uint32_t kRowCycle = 0x033113ACu;
constexpr uint32_t kExtraLabel = 0x81750EC3u;
constexpr uint32_t kExtraValue = 0x81750EC4u;
constexpr uint32_t kExtraLabel4Up = 0x81750EC5u;
constexpr uint32_t kExtraValue4Up = 0x81750EC6u;

using HudData::RacerOf;
using HudData::SettingsOf;

void Script(FEObject* object, const char* name, bool restart = true) {
    FEngSetScript(object, FEHashUpper(name), restart);
}

bool IsCurrent(const FEObject* object, const char* name) {
    return FEngIsScriptCurrent(object, FEHashUpper(name));
}

float SecondsSince(int32_t now, int32_t then) {
    // Subtracts in 64 bits, because the difference of two 32-bit tick counts can overflow.
    return float(int64_t(now) - int64_t(then)) * Sim::kSecondsPerTimeTick;
}

// A time in seconds written as a tick time (rounded to the nearest tick);
// NaN and huge values read as no time.
void TimeText(float seconds, char* out, unsigned flags = 0) {
    const double ticks = std::round(double(seconds) * TickTime::kTicksPerSecond);
    // The 2.0e9 limit lies below the largest int32_t (2147483647), so the cast always has a value
    // it can hold.
    const int32_t t = std::isfinite(ticks) && std::fabs(ticks) < 2.0e9 ? int32_t(ticks) : TickTime::kUnset;
    TickTime::Format(t, out, flags);
}

// Copies a name (a peer's, possibly long) upper-cased into the buffer.
void UpperName(const char* name, char* out, int size) {
    int i = 0;
    for (; name != nullptr && name[i] != '\0' && i < size - 1; ++i)
        out[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    out[i] = '\0';
}

// The FE hash of a name formatted with a number ("POS%d", "RACER_GROUP_%d").
void Subscribe(uint32_t* id, const Hermes::Handler& handler, Hermes::PortKey port) {
    *id = Hermes::Handler::Subscribe(handler, port);
}

} // namespace

// --- race information

RaceInformation::RaceInformation(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(0xB1C5ED0Du));
    AddGroupObjects(Find(StringHash("PRIMARY_SCORE")));
    AddGroupObjects(Find(0xCE5C13FBu));
    AddGroupObjects(Find(StringHash("GO_GROUP")));
    if (HudData::Int(3035, -1) != 0) AddGroupObjects(Find(0x51150857u));
    // The order matters: Update writes the command's text i into object i, and Reset starts
    // scripts on entries 1 and 4.
    static constexpr uint32_t kStringHashes[kStrings] = {0x1B139137u, 0xB99C998Au, 0xA92532DBu, 0x09E26FAEu,
                                                         0x00965CD4u, 0x9C029A78u, 0xA1163044u};
    for (int i = 0; i < kStrings; ++i)
        mStrings[i] = Find(kStringHashes[i]);
    Subscribe(&mLapSubscription,
              Hermes::Handler::ForMember<RaceInformation, &RaceInformation::HearLapFinished>(
                  this, Hermes::MNotifyLapFinished::kKind),
              Hermes::Ports::kGameplay);
    Subscribe(&mFinishSubscription,
              Hermes::Handler::ForMember<RaceInformation, &RaceInformation::HearRacerFinished>(
                  this, Hermes::MNotifyRacerFinished::kKind),
              Hermes::Ports::kGameplay);
}

RaceInformation::~RaceInformation() {
    // The handlers hold a pointer to this object, so both must be gone before it is destroyed.
    Hermes::Handler::Unsubscribe(mLapSubscription);
    Hermes::Handler::Unsubscribe(mFinishSubscription);
}

GRacerInfo* RaceInformation::PlayerRacer() const {
    return RacerOf(mPlayer);
}

void RaceInformation::Reset(IPlayer* player, int) {
    mPlayer = player;
    const int settings = SettingsOf(player, GetPlayerNumber());
    mCommand.Init(player, settings);
    // Runs before the labels are read below, so that the visible groups and their headings belong
    // to this player and race.
    mCommand.Execute();
    FEngSetVisible(Find(0x51150857u), mCommand.HasLabelA());
    FEngSetVisible(Find(0xCE5C13FBu), mCommand.HasLabelB());
    FEngSetVisible(Find(StringHash("PRIMARY_SCORE")), mCommand.HasLabelC());
    FEngSetVisible(Find(StringHash("SECONDARY_SCORE")), mCommand.HasLabelD());
    FEngSetVisible(Find(0xB117EDEEu), false);
    FEngSetLanguageHash(Find(0x3E50C33Fu), mCommand.GetLabelA());
    FEngSetLanguageHash(Find(0x5409CE63u), mCommand.GetLabelB());
    FEngSetLanguageHash(Find(StringHash("PRIMARY_SCORE_HEADER")), mCommand.GetLabelC());
    FEngSetLanguageHash(Find(StringHash("SECONDARY_SCORE_HEADER")), mCommand.GetLabelD());
    FEngSetLanguageHash(Find(0x865498F6u), mCommand.GetLabelE());
    Script(mStrings[4], "INIT");
    const GRacerInfo* racer = PlayerRacer();
    const int kind = HudData::RaceKind();
    // The name is flashed at a race's start. A Reset later than one second into the race leaves
    // the flag off, so the name does not come up again midway.
    mShowName = racer != nullptr && racer->GetRaceTime() <= 1.0f;
    if (HudData::IsDragKind(kind) && HudData::Int(2035, settings) == 0) mShowName = false;
    if (kind == 5) {
        // Starts from a time no real lap reaches and lowers it to the best lap so far, which
        // covers a Reset in a running race. A lap time of 0 means none yet and is skipped: 0, 62.5
        // and 61.0 give 61.0.
        mBestLap = 10000000.0f;
        GRaceStatus* race = GRaceStatus::Get();
        for (int i = 0; race != nullptr && i < race->GetRacerCount(); ++i) {
            const float lap = race->Slot(i).results.bestLapTime;
            if (lap > 0.0f && lap < mBestLap) mBestLap = lap;
        }
    }
    // Kinds 3 to 5 count laps, the rest of 1 to 10 show a percentage.
    if (kind >= 1 && kind <= 10) Script(mStrings[1], kind >= 3 && kind <= 5 ? "laps" : "percent");
}

void RaceInformation::Update(IPlayer* player) {
    mCommand.Execute();
    for (int i = 0; i < kStrings; ++i)
        FEPrintfObject(mStrings[i], "{0:s}", static_cast<const char*>(mCommand.mTexts[i]));
    if (HudData::RaceKind() == 5) FEngSetVisible(Find(StringHash("SECONDARY_SCORE")), mCommand.mAnyBestLap);
    // Clearing the flag after the post makes this happen once per Reset. The player from Reset
    // stands in when the caller passes null.
    if (HudData::Int(3035, -1) != 0 && mShowName) {
        const GRacerInfo* racer = PlayerRacer();
        std::snprintf(mNameFlasher, sizeof(mNameFlasher), "\n%s", racer != nullptr ? racer->GetName() : "");
        PostGenericFlasher(mNameFlasher, "ZOOMINWHITE", 2, player != nullptr ? player : mPlayer, 0);
        mShowName = false;
    }
}

// Announces laps in kind 5. A lap that beats the best of the whole race is announced for any
// racer, with the name added for an opponent. A slower or equal lap is announced for the player
// alone.
void RaceInformation::HearLapFinished(const Hermes::Message& message) {
    if (HudData::RaceKind() != 5) return;
    const auto& lapDone = static_cast<const Hermes::MNotifyLapFinished&>(message);
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(lapDone.Racer) : nullptr;
    if (racer == nullptr) return;
    const bool own = racer == PlayerRacer();
    const float lap = lapDone.LapTime;
    char time[TickTime::kDefaultTextSize + 16];
    if (lap < mBestLap) {
        mBestLap = lap;
        // Prefers the racer's stored best lap and falls back on the time in the message when none
        // is stored.
        TimeText(racer->results.bestLapTime > 0.0f ? racer->results.bestLapTime : lap, time);
        if (own) {
            FELocalizedSprintf(mLapFlasher, 0x8155911Cu, static_cast<const char*>(time));
        } else {
            char name[sizeof(racer->name)];
            UpperName(racer->GetName(), name, int(sizeof(name)));
            FELocalizedSprintf(mLapFlasher, 0xAC05EE6Au, static_cast<const char*>(name),
                               static_cast<const char*>(time));
        }
    } else {
        if (!own) return;
        TimeText(lap, time);
        // True when one lap is left: with 5 laps and 4 completed, 4 + 1 equals 5 and the final-lap
        // line is put above the time.
        const bool lastNext = mCommand.mLapCount == racer->results.lapsCompleted + 1;
        if (lastNext && HudData::Int(3050, -1) == 0)
            std::snprintf(mLapFlasher, sizeof(mLapFlasher), "\n%s\n%s : %s",
                          GetLocalizedString(StringHash("HUD_FINAL_LAP")), GetLocalizedString(0xBF64ACCEu),
                          time);
        else
            std::snprintf(mLapFlasher, sizeof(mLapFlasher), "\n%s\n%s", GetLocalizedString(0xBF64ACCEu),
                          time);
    }
    PostGenericFlasher(mLapFlasher, "ZOOMINWHITE", 3, mPlayer, 0);
}

// Asks the front end to hide the HUD when the player's own racer finishes, if value 3037 allows
// it. Other racers' finishes are ignored.
void RaceInformation::HearRacerFinished(const Hermes::Message& message) {
    const auto& finished = static_cast<const Hermes::MNotifyRacerFinished&>(message);
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(finished.Racer) : nullptr;
    if (racer == nullptr || racer != PlayerRacer()) return;
    const int settings = SettingsOf(mPlayer, GetPlayerNumber());
    if (HudData::Int(3037, settings) == 0) return;
    Hermes::MHideHUD hide;
    hide.ShowFlashers = 1;
    hide.SettingsIndex = GetPlayerNumber();
    hide.Post(Hermes::Ports::kFrontend);
    if (finished.Reason == 6) PostGenericFlasherByHash(0x527D89C9u, "ZOOMINWHITE", 3, mPlayer, 0);
    if (HudData::Int(3035, -1) != 0) FEngSetVisible(Find(0x786434ADu), false);
}

// --- leaderboards

LeaderBoardBase::LeaderBoardBase(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {}

// Restarts the display from its first text: state 0, with the cycle timed from now. The argument
// is not used.
void LeaderBoardBase::ToggleDisplay(bool) {
    mStarted = true;
    mCycleStart = Sim::GetTickTime();
    mCycleState = 0;
    FEngSetScript(mGroup, FEHashUpper("FADEIN"), false);
}

// Rows count from 0 and places from 1, so row 0 is written as 1.
void LeaderBoardBase::PlaceText(int row, char* out, int size) {
    std::snprintf(out, size_t(size), "%d", row + 1);
}

const char* LeaderBoardBase::SecondText(int racer) const {
    return mCommand.GetValueText(racer);
}

// A single space counts as empty too, so a blank value does not make a row cycle.
bool LeaderBoardBase::HasSecondText(int racer) const {
    const char* text = SecondText(racer);
    return text[0] != '\0' && std::strcmp(text, " ") != 0;
}

// Follows value 5043 and acts on its changes alone, so a fade starts once and not in each frame.
// The result tells Update whether to go on; while the board is off, its rows keep their last
// texts.
bool LeaderBoardBase::Toggle(IPlayer* player) {
    const bool shown = HudData::Int(5043, SettingsOf(player, GetPlayerNumber())) != 0;
    if (shown && !mStarted) {
        ToggleDisplay(false);
    } else if (!shown && mStarted) {
        Script(mGroup, "FADEOUT");
        mStarted = false;
        mCycleStart = 0;
    }
    return mStarted;
}

void LeaderBoardBase::ExtraRow(uint32_t label, uint32_t value) {
    FEObject* labelObject = Find(label);
    FEObject* valueObject = Find(value);
    // Kind 4 has no target row, so its label, value and base polygon are hidden and nothing is
    // written.
    if (mRaceKind == 4) {
        FEngSetVisible(Find(FEHashUpper("BASEPOLY_6")), false);
        FEngSetVisible(labelObject, false);
        FEngSetVisible(valueObject, false);
        return;
    }
    FEngSetLanguageHash(labelObject, StringHash("HUD_TARGET_TIME"));
    FEPrintfObject(valueObject, "{0:s}", mCommand.GetGapText());
    // The same side name is the script for both objects, which keeps label and value in one style.
    const char* side = mCommand.mAhead ? "AHEAD" : "BEHIND";
    Script(labelObject, side);
    Script(valueObject, side);
}

LeaderBoard::LeaderBoard(const char* packageName, int playerNumber)
    : LeaderBoardBase(packageName, playerNumber) {
    mGroup = AddGroupObjects(Find(StringHash("LEADERBOARDGROUP")));
    Script(mGroup, "HIDE");
    mBacking = AddGroupObjects(Find(StringHash("LBBACKING_BOTTOM")));
    // Object names count from 1 and the array from 0: RACER_1 belongs to mRows[0].
    for (int n = 1; n <= kRows; ++n) {
        char name[40];
        Row& row = mRows[n - 1];
        std::snprintf(name, sizeof(name), "RACER_%d", n);
        row.group = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "RACER_POSITION_%d", n);
        row.name = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "POSITION_%d", n);
        row.position = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "VOIP_ICON_RACER_%d", n);
        row.voice = Find(StringHash(name));
    }
}

void LeaderBoard::Reset(IPlayer* player, int) {
    GRaceStatus* race = GRaceStatus::Get();
    // Without a race nothing is changed, and the command is not bound to the new player.
    if (race == nullptr || race->GetRaceParameters() == nullptr) return;
    mRaceKind = HudData::RaceKind();
    mRacerCount = race->GetRacerCount();
    // The backing is one row longer than the field to make room for the target row, except in kind
    // 4, which has none: 5 racers use POS6, or POS5 in kind 4.
    FEngSetScript(mBacking, FEHashNumbered("POS%d", mRaceKind == 4 ? mRacerCount : mRacerCount + 1), true);
    for (int n = 1; n <= kRows; ++n)
        FEngSetVisible(Find(FEHashNumbered("RACER_GROUP_%d", n)), n <= mRacerCount);
    // Prepares the row after the last racer as the target row. With 5 racers that is
    // RACER_GROUP_6, which is mRows[5]. The count check keeps the index inside the array when the
    // board is full.
    if (mRaceKind != 4 && mRacerCount < kRows) {
        FEngSetVisible(Find(FEHashNumbered("RACER_GROUP_%d", mRacerCount + 1)), true);
        const Row& extra = mRows[mRacerCount];
        FEngSetScript(extra.voice, FEHashUpper("VOIP_UNAVAILABLE"), true);
        FEPrintfObject(extra.name, "{0:s}", "");
        FEPrintfObject(extra.position, "{0:s}", "");
    }
    mCycleStart = 0;
    mStarted = false;
    Script(mGroup, "HIDE");
    mCycleState = 0;
    mCommand.Init(player);
}

// Switches the rows between names and second texts. State 0 shows names, 4 waits for the change to
// the second text, 2 shows it, and 3 waits for the change back. Without mAutoCycle the board stays
// in state 2 once it gets there.
void LeaderBoard::Cycle(int32_t now) {
    const float elapsed = SecondsSince(now, mCycleStart);
    // The new state is collected apart from mCycleState, so that all rows in this pass are judged
    // by the same state and start their scripts together.
    int state = mCycleState;
    for (int r = 0; r < kRows && r < mRacerCount; ++r) {
        FEObject* group = mRows[r].group;
        switch (mCycleState) {
        case 0:
            // Cycle runs before the rows are filled, so mHasSecond holds what the previous Update
            // found. If no row has a second text, the state stays 0.
            if (elapsed > kCycleSeconds && mHasSecond[r]) {
                FEngSetScript(group, kRowCycle, true);
                state = 4;
            }
            break;
        case 2:
            if (elapsed > kCycleSeconds && mAutoCycle) {
                FEngSetScript(group, kRowCycle, true);
                state = 3;
            }
            break;
        case 3:
            if (mAutoCycle && IsCurrent(group, "APPEAR")) {
                mCycleStart = now;
                state = 0;
            }
            break;
        case 4:
            if (IsCurrent(group, "APPEAR")) {
                if (mAutoCycle) mCycleStart = now;
                state = 2;
            }
            break;
        default:
            break;
        }
    }
    mCycleState = state;
}

void LeaderBoard::Update(IPlayer* player) {
    if (!Toggle(player)) return;
    mCommand.Execute();
    Cycle(Sim::GetTickTime());
    GRaceStatus* race = GRaceStatus::Get();
    const int count = race != nullptr ? race->GetRacerCount() : 0;
    for (int i = 0; i < count && i < DALRacerCommands::LeaderboardCmd::kRows; ++i) {
        if (!mCommand.IsInPlayerGroup(i)) continue;
        // From here i is the racer's index in the command and r the row of that racer's place. A
        // place outside the board is skipped before it can index the rows.
        const int r = mCommand.GetPlaceIndex(i);
        if (r < 0 || r >= kRows) continue;
        const Row& row = mRows[r];
        mHasSecond[r] = HasSecondText(i);
        char place[12];
        PlaceText(r, place, sizeof(place));
        FEPrintfObject(row.position, "{0:s}", static_cast<const char*>(place));
        // No restart: this runs in each update, and a restart would hold the script at its
        // beginning.
        FEngSetScript(row.position, mCommand.GetRowKey(i), false);
        FEngSetScript(row.name, mCommand.GetRowKey(i), false);
        FEngSetScript(row.voice, mCommand.GetStyleKey(i), false);
        // State 3 still counts as the second text, so the old text stays until the row has
        // finished its change and appears again.
        const bool second = mCycleState == 2 || mCycleState == 3;
        FEPrintfObject(row.name, "{0:s}", second ? SecondText(i) : mCommand.GetRacerName(i));
    }
    ExtraRow(kExtraLabel, kExtraValue);
}

// This board has a score object in each row, so names and values stand side by side and no cycle
// is needed.
LeaderBoard4Up::LeaderBoard4Up(const char* packageName, int playerNumber)
    : LeaderBoardBase(packageName, playerNumber) {
    mGroup = AddGroupObjects(Find(0x5BC3E13Au));
    Script(mGroup, "HIDE");
    for (int n = 1; n <= kRows; ++n) {
        char name[40];
        Row& row = mRows[n - 1];
        std::snprintf(name, sizeof(name), "RACER_4UP_%d", n);
        row.group = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "RACER_POSITION_4UP_%d", n);
        row.name = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "POSITION_4UP_%d", n);
        row.position = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "RACER_SCORE_4UP_%d", n);
        row.score = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "VOIP_ICON_RACER_4UP_%d", n);
        row.voice = Find(StringHash(name));
    }
}

void LeaderBoard4Up::Reset(IPlayer* player, int) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetRaceParameters() == nullptr) return;
    mRaceKind = HudData::RaceKind();
    mRacerCount = race->GetRacerCount();
    const int groupSize = HudData::Int(3010, SettingsOf(player, GetPlayerNumber()));
    FEObject* backing = Find(StringHash("LBBACKING_BOTTOM_4UP"));
    FEObject* other = Find(0x6F95AD95u);
    // The two backings exclude each other: kind 4 uses the named one and the rest the other. The
    // unused one is hidden, and the used one is sized by the value 3010.
    if (mRaceKind == 4) {
        Script(other, "HIDE");
        FEngSetScript(backing, FEHashNumbered("POS%d", groupSize), true);
    } else {
        Script(backing, "HIDE");
        FEngSetScript(other, FEHashNumbered("POS%d", groupSize), true);
    }
    for (int r = 0; r < kRows; ++r)
        FEngSetVisible(mRows[r].group, r < mRacerCount);
    mCycleStart = 0;
    mStarted = false;
    Script(mGroup, "HIDE");
    mCycleState = 0;
    // Makes the next Update refresh at once instead of waiting out the interval since an earlier
    // race.
    mRefreshed = false;
    mCommand.Init(player);
}

void LeaderBoard4Up::Update(IPlayer* player) {
    if (!Toggle(player)) return;
    const int32_t now = Sim::GetTickTime();
    // Toggle has already run, so fades react at once while the costlier row texts wait for the
    // interval. Without mRefreshed the first call would measure from a refresh that did not
    // happen.
    if (mRefreshed && !(SecondsSince(now, mLastRefresh) > kRefreshSeconds)) return;
    mRefreshed = true;
    mLastRefresh = now;
    ++mRefreshes;
    mCommand.Execute();
    GRaceStatus* race = GRaceStatus::Get();
    const int count = race != nullptr ? race->GetRacerCount() : 0;
    for (int i = 0; i < count && i < DALRacerCommands::LeaderboardCmd::kRows; ++i) {
        if (!mCommand.IsInPlayerGroup(i)) continue;
        const int r = mCommand.GetPlaceIndex(i);
        if (r < 0 || r >= kRows) continue;
        const Row& row = mRows[r];
        char place[12];
        PlaceText(r, place, sizeof(place));
        FEPrintfObject(row.position, "{0:s}", static_cast<const char*>(place));
        FEPrintfObject(row.name, "{0:s}", mCommand.GetRacerName(i));
        FEPrintfObject(row.score, "{0:s}", SecondText(i));
        for (FEObject* object : {row.position, row.name, row.score})
            FEngSetScript(object, mCommand.GetRowKey(i), false);
        FEngSetScript(row.voice, mCommand.GetStyleKey(i), false);
    }
    ExtraRow(kExtraLabel4Up, kExtraValue4Up);
}

// --- position, laps and splits

PositionIndicator::PositionIndicator(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    mGroup = AddGroupObjects(Find(StringHash("POSITIONGROUP")));
    mCurrent = Find(StringHash("CURRENT_POSITION"));
    mTotal = Find(StringHash("TOTAL_POSITION"));
}

void PositionIndicator::Reset(IPlayer* player, int) {
    mCommand.Init(player);
    mCommand.Execute();
    GRaceStatus* race = GRaceStatus::Get();
    // The total is written here and not in Update, so it keeps the racer count of the last Reset.
    // Without a race it reads 0.
    FEPrintfObject(mTotal, "{0:d}", race != nullptr ? race->GetRacerCount() : 0);
}

void PositionIndicator::Update(IPlayer*) {
    // Asked before this update's Execute. Reset has already executed the command once, so the
    // first update does not ask one that has not run.
    FEngSetVisible(mGroup, mCommand.IsShown());
    mCommand.Execute();
    FEPrintfObject(mCurrent, "{0:s}", static_cast<const char*>(mCommand.mPlace));
}

void LapTime::Reset(IPlayer* player, int) {
    mCommand.Init(player);
}

void LapTime::Update(IPlayer* player) {
    // Kind 5 gets its lap messages from RaceInformation::HearLapFinished; without this return a
    // lap would be announced twice.
    if (HudData::RaceKind() == 5) return;
    if (!mCommand.Execute()) return;
    mCommand.BuildMessage();
    PostGenericFlasherStyle(mCommand.mMessage, mCommand.mMessageKind, 2, player, 0);
    // Clears the label of the message just posted, so that it is not left standing for a later
    // one.
    mCommand.mLabel = 0;
}

void SplitTime::Reset(IPlayer* player, int) {
    mCommand.Init(player);
    mDisabled = HudData::Int(3035, -1) != 0;
}

// Posts a split message of one or two lines. With gaps of 1.2 s ahead and 0.8 s behind, the first
// line holds 1.2 and the second 0.8. With nobody ahead, the gap behind moves up to the first line.
void SplitTime::Update(IPlayer* player) {
    if (mDisabled || !mCommand.Execute()) return;
    // The gap to the nearest racer ahead, and to the nearest behind.
    const float d = std::fabs(mCommand.mGapAhead);
    const float t = std::fabs(mCommand.mGapBehind);
    char dText[TickTime::kDefaultTextSize + 16];
    char tText[TickTime::kDefaultTextSize + 16];
    TimeText(d, dText, TickTime::kZeroFill);
    TimeText(t, tText, TickTime::kZeroFill);
    const char* style;
    // The buffer is a member and would otherwise bring the previous split's second line along.
    mSecond[0] = '\0';
    // A gap of exactly 0 stands for no racer ahead. The style changes with it, since the first
    // line now holds the gap behind.
    if (d == 0.0f) {
        FELocalizedSprintf(mFirst, 0x5EB0393Eu, static_cast<const char*>(tText));
        style = "GREENRED";
    } else {
        FELocalizedSprintf(mFirst, 0x489F8087u, static_cast<const char*>(dText));
        if (t > 0.0f) FELocalizedSprintf(mSecond, 0x5EB0393Eu, static_cast<const char*>(tText));
        style = "REDGREEN";
    }
    std::snprintf(mFlasher, sizeof(mFlasher), "%s\n%s\n%s", "", mFirst, mSecond);
    PostGenericFlasher(mFlasher, style, 2, player, 0);
    // Back to 0, the value read above as no gap, so that this split is not carried into the next.
    mCommand.mGapAhead = mCommand.mGapBehind = 0.0f;
}

// --- sectors

SectorDisplay::SectorDisplay(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(0x162A5654u));
    for (int n = 1; n <= kRows; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "SECTORTEXT%d", n);
        mTexts[n - 1] = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "SECTOR%d", n);
        mSectors[n - 1] = Find(StringHash(name));
        std::snprintf(name, sizeof(name), "SS_ANIM_GROUP_%d", n);
        mAnims[n - 1] = Find(StringHash(name));
    }
    mNeedle = Find(0x15497855u);
    float height = 0.0f;
    // The width of this object is the needle's range; the height is not used.
    FEngGetObjectSize(Find(0xDAAB0A2Cu), &mTrackWidth, &height);
    Subscribe(&mRecordSubscription,
              Hermes::Handler::ForMember<SectorDisplay, &SectorDisplay::HearRecordBroken>(
                  this, Hermes::MNotifySectorRecordBroken::kKind),
              Hermes::Ports::kFrontend);
    Subscribe(&mFinishSubscription,
              Hermes::Handler::ForMember<SectorDisplay, &SectorDisplay::HearRacerFinished>(
                  this, Hermes::MNotifyRacerFinished::kKind),
              Hermes::Ports::kGameplay);
}

SectorDisplay::~SectorDisplay() {
    Hermes::Handler::Unsubscribe(mRecordSubscription);
    Hermes::Handler::Unsubscribe(mFinishSubscription);
}

GRacerInfo* SectorDisplay::PlayerRacer() const {
    return RacerOf(mPlayer);
}

void SectorDisplay::Reset(IPlayer* player, int) {
    if (HudData::RaceKind() == 4) FEngSetScript(Find(StringHash("MAIN_GROUP")), 0x162A5654u, true);
    mCommand.Init(player);
    mCycleState = 0;
    mAccumulator = 0;
    mPlayer = player;
    const GRacerInfo* racer = PlayerRacer();
    // A player who already holds the dominated mark at Reset counts as told, so the points message
    // is not posted again.
    mPointsShown = racer != nullptr && racer->sectorDominated != 0;
    mRefreshed = false;
}

// Averages the sectors' progress, given in percent, into a fraction of the lap: 100, 50, 0 and 0
// over four rows give 150 / 400 = 0.375.
float SectorDisplay::GetFraction() const {
    float sum = 0.0f;
    for (int s = 0; s < kRows; ++s)
        sum += mCommand.GetProgress(s);
    return sum / (100.0f * float(kRows));
}

void SectorDisplay::Update(IPlayer* player) {
    const int32_t now = Sim::GetTickTime();
    const double grown = std::round(double(Sim::GetFrameSimTime()) * Sim::kTimeTicksPerSecond);
    // Adds up simulation time in ticks for the row cycle. The bounds drop NaN and huge frame
    // times, which could not be cast to an integer.
    if (std::isfinite(grown) && grown > 0.0 && grown < 1.0e9) mAccumulator += int32_t(grown);
    const GRacerInfo* racer = PlayerRacer();
    // 0 means that no broken record is pending. After 2.75 s the score hidden by HearRecordBroken
    // comes back, unless the player is no longer racing.
    if (mRecordBroken != 0 && SecondsSince(now, mRecordBroken) > 2.75f) {
        if (racer != nullptr && racer->IsStillRacing())
            FEngSetVisible(Find(StringHash("PRIMARY_SCORE")), true);
        mRecordBroken = 0;
        // The points message waits until the record's own display time is over, and mPointsShown
        // limits it to once per Reset.
        if (racer != nullptr && racer->sectorDominated != 0 && !mPointsShown) {
            FELocalizedSprintf(mFlasher, 0x16FDDB03u, racer->results.points);
            const int settings = SettingsOf(player, GetPlayerNumber());
            PostGenericFlasher(mFlasher,
                               HudData::Int(5065, settings) != 0 ? "SECTORPOINTS_WIDE" : "SECTORPOINTS", 1,
                               player, 0);
            mPointsShown = true;
        }
    }
    const float accumulated = float(mAccumulator) * Sim::kSecondsPerTimeTick;
    const bool appear = IsCurrent(mAnims[0], "APPEAR");
    // The row cycle: 0 shows owners, 3 changes to the points, 1 shows the points and 2 changes
    // back. A text stays for at least 2.1 s, and leaving state 0 also needs an owner in the first
    // sector. The first row's APPEAR script decides for all rows.
    switch (mCycleState) {
    case 0:
        if (accumulated >= 2.1f && mCommand.HasOwner(0)) mCycleState = 3;
        break;
    case 1:
        if (accumulated >= 2.1f) mCycleState = 2;
        break;
    case 2:
    case 3:
        if (appear) {
            mCycleState = mCycleState == 2 ? 0 : 1;
            mAccumulator = 0;
        }
        break;
    default:
        break;
    }
    const float fraction = GetFraction();
    float y = 0.0f, x = 0.0f;
    FEngGetObjectCenter(mNeedle, &x, &y);
    // The needle is placed from the middle of the track, so half the width is taken off. With a
    // width of 200 and a fraction of 0.375 it stands at 75 - 100 = -25. Its height is read first
    // and kept.
    if (mNeedle != nullptr) FEngSetObjectCenter(mNeedle, mTrackWidth * fraction - mTrackWidth * 0.5f, y);
    // The texts and row scripts are renewed every 1.5 s, while the needle moves in each update. A
    // change of cycle state therefore shows at the next refresh.
    if (!mRefreshed || SecondsSince(now, mLastRefresh) >= 1.5f) {
        mRefreshed = true;
        mLastRefresh = now;
        Refresh();
    }
}

void SectorDisplay::Refresh() {
    mCommand.Execute();
    for (int s = 0; s < kRows; ++s) {
        // A sector without an owner has no points to show and keeps its first text through the
        // whole cycle.
        const bool valid = mCommand.HasOwner(s);
        const bool second = (mCycleState == 1 || mCycleState == 2) && valid;
        // A row's first text is its owner, its second the sector's best
        // points.
        const char* text = second ? mCommand.mTexts[s] : mCommand.GetOwnerName(s);
        // Started in the two changing states. Without a restart, a refresh that comes while the
        // script is running does not begin it anew.
        if (mCycleState == 2 || mCycleState == 3) FEngSetScript(mAnims[s], kRowCycle, false);
        FEPrintfObject(mTexts[s], "{0:s}", text);
        Script(mTexts[s], "NORMAL");
        FEngSetScript(mSectors[s], mCommand.GetOwnerStyle(s), true);
    }
    const float f = GetFraction();
    // Marks the sector the player is in, after the loop has set all rows to NORMAL; the other
    // order would wipe the mark. A fraction of 0.375 gives index 1, and exactly 0.25 still gives
    // 0.
    const int quarter = f > 0.75f ? 3 : f > 0.5f ? 2 : f > 0.25f ? 1 : 0;
    Script(mTexts[quarter], "CURRENT_POSITION");
}

void SectorDisplay::HearRecordBroken(const Hermes::Message& message) {
    const auto& broken = static_cast<const Hermes::MNotifySectorRecordBroken&>(message);
    GRaceStatus* race = GRaceStatus::Get();
    const GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(broken.Racer) : nullptr;
    if (racer == nullptr || racer != PlayerRacer()) return;
    // Starts the 2.75 s that Update waits before showing the score again. A further record in that
    // time starts the wait over.
    mRecordBroken = Sim::GetTickTime();
    FEngSetVisible(Find(StringHash("PRIMARY_SCORE")), false);
}

void SectorDisplay::HearRacerFinished(const Hermes::Message& message) {
    // In kind 4 the score goes away when the player finishes. Update does not bring it back,
    // because it asks whether the player is still racing.
    if (HudData::RaceKind() != 4) return;
    const auto& finished = static_cast<const Hermes::MNotifyRacerFinished&>(message);
    GRaceStatus* race = GRaceStatus::Get();
    const GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(finished.Racer) : nullptr;
    if (racer == nullptr || racer != PlayerRacer()) return;
    FEngSetVisible(Find(StringHash("PRIMARY_SCORE")), false);
}

// --- wrong way

WrongWIndi::WrongWIndi(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    mGroup = AddGroupObjects(Find(StringHash("WRONGWAY_CONTROLLER")));
}

void WrongWIndi::Reset(IPlayer*, int) {
    // The script is started only when it is not already current, so a hidden sign does not replay
    // its hiding.
    if (!IsCurrent(mGroup, "HIDE")) Script(mGroup, "HIDE");
    mLast = 0;
    mWrongSince = mRightSince = mDimmedSince = 0;
}

// Shows the sign with delays, so that a short slide or spin does not make it flicker. Driving
// wrong from second 10 shows it at 12 and dims it at 15; turning right at 20 hides it at 21. A
// time of 0 means that the timer is off.
void WrongWIndi::Update(IPlayer* player) {
    const int32_t now = Sim::GetTickTime();
    const int wrong = HudData::Int(2021, SettingsOf(player, GetPlayerNumber())) != 0 ? 1 : 0;
    // A change of direction starts one timer and stops the others. Turning back before a delay has
    // run out therefore cancels the pending show or hide.
    if (wrong != mLast) {
        if (wrong != 0) {
            mWrongSince = now;
            mRightSince = 0;
        } else {
            mRightSince = now;
            mWrongSince = 0;
        }
        mDimmedSince = 0;
        mLast = wrong;
    }
    if (wrong != 0) {
        if (mWrongSince != 0 && SecondsSince(now, mWrongSince) >= 2.0f) {
            // Switching the timer off makes the step happen once; the time to dim counts from
            // here.
            mWrongSince = 0;
            mDimmedSince = now;
            // If the sign is still up from a moment ago, because the hide was cancelled, it is not
            // shown anew.
            if (IsCurrent(mGroup, "HIDE")) Script(mGroup, "SHOW");
        }
        if (mDimmedSince != 0 && SecondsSince(now, mDimmedSince) >= 3.0f) {
            mDimmedSince = 0;
            if (IsCurrent(mGroup, "SHOW")) Script(mGroup, "DIM");
        }
    } else if (mRightSince != 0 && SecondsSince(now, mRightSince) >= 1.0f) {
        mRightSince = 0;
        if (!IsCurrent(mGroup, "HIDE")) Script(mGroup, "HIDE");
    }
}
