/*
 * Turns live race state into the texts, numbers and label keys that one player's HUD displays.
 * Init binds a command to a player and takes starting values such as the race kind, slot and lap
 * count; Execute then reads the race and the car and refreshes the cached results, which the
 * getters hand out. The racer is looked up again on each use, so a command copes with a missing
 * race or car by returning false and keeping its previous texts. For that reason Init has to come
 * before Execute, and Execute before the getters that return its texts.
 */
#include "frontend/dal/race/DALRacerCommands.h"

#include "ai/IInput.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALServices.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace DALRacerCommands {

namespace {

constexpr const char* kNoValue = "-----";
constexpr uint32_t kCompletionFormat = 0x5C9D9C7A;
constexpr uint32_t kOfCountFormat = 0x3794E1F3;
constexpr uint32_t kMetresFormat = 0x773768F4;
constexpr uint32_t kFractionFormat = 0xD87B77D5;
constexpr uint32_t kMilesFormat = 0x41AE67FE;
constexpr uint32_t kPlaceFormat = 0x22040970;
// Measured in the unit of the distance to go, so the window reaches 5 m either side of a mark in
// kilometres and about 8 m in miles. An update has to fall inside that window for the mark to be
// announced.
constexpr float kAnnounceTolerance = 0.005f;
constexpr float kMilesPerKm = 0.621504f;
constexpr float kFeetPerMetre = 3.2808f;

// The HUD's shared message buffer: the flasher event keeps a pointer to it
// until the event is processed.
char gHudMessage[64];

// Asks the object for another of its interfaces. The result starts as null, so a null object, or a
// query that leaves it unwritten, gives null and callers must test for that.
template <class T> T* Face(ISimable* simable) {
    T* out = nullptr;
    if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&out);
    return out;
}

ISimable* SimableOf(IPlayer* player) {
    return player != nullptr ? player->GetSimable() : nullptr;
}

// Returns the race only once its parameters are set, which lets callers use GetRaceParameters()
// without a test of their own.
GRaceStatus* LiveRace() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && race->GetRaceParameters() != nullptr ? race : nullptr;
}

// Matches by address, so the racer must point into the race's own slots. A null racer matches none
// and gives -1.
int SlotOf(GRaceStatus& race, const GRacerInfo* racer) {
    for (int i = 0; i < race.GetRacerCount(); ++i)
        if (&race.Slot(i) == racer) return i;
    return -1;
}

void Copy(char* out, int size, const char* text) {
    DALCopyString(out, size, text);
}

void CopyLabel(char* out, int size, uint32_t key) {
    DALCopyText(out, size, key);
}

void TimeText(float seconds, char* out, int size) {
    DALFormatSeconds(seconds, out, size);
}

} // namespace

// Converts through metres per second: 100 km/h becomes 27.78 m/s and then about 62.1 mph. Metric
// values pass through unchanged.
float DisplaySpeedFromKmh(float kmh, bool metric) {
    if (metric) return kmh;
    const float ms = kmh * 0.2777778f;
    const float mph = ms * 2.237f;
    return mph;
}

// --- shared ------------------------------------------------------------------

void RacerDisplayCommand::SetPlayer(IPlayer* player) {
    mPlayer = player;
    const int index = player != nullptr ? player->GetSettingsIndex() : -1;
    // A missing player or a negative settings index falls back to index 0, so the reads that take
    // mPlayerIndex are not handed a negative one.
    mPlayerIndex = index >= 0 ? index : 0;
}

// Goes from player to car to racer on every call instead of keeping a pointer, so the result
// follows a changed car and becomes null when the race or the car is gone.
GRacerInfo* RacerDisplayCommand::Racer() const {
    GRaceStatus* race = GRaceStatus::Get();
    ISimable* simable = SimableOf(mPlayer);
    if (race == nullptr || simable == nullptr) return nullptr;
    return race->GetRacerInfo(simable->GetInstanceHandle());
}

// Gives -1 both without a race and when the player has no racer in it, because SlotOf finds no
// match for null.
int RacerDisplayCommand::RacerSlot() const {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? SlotOf(*race, Racer()) : -1;
}

int RacerDisplayCommand::RaceKind() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceKind() : -1;
}

// --- race information --------------------------------------------------------

void RaceInformationCmd::TakeDistanceToGo(const GRacerInfo& racer) {
    GRaceStatus* race = GRaceStatus::Get();
    const float length = race != nullptr ? race->raceLength : 0.0f;
    // Completion is a percentage and the length is in metres: 5000 m at 80 percent leaves 1000 m,
    // shown as 1.0 km or about 0.62 miles. The lower bound keeps a completion above 100 from
    // giving a negative distance.
    const float metres = std::max(length * (1.0f - racer.completion / 100.0f), 0.0f);
    float d = metres / 1000.0f;
    if (mUnits != 1) d *= kMilesPerKm;
    mDistanceToGo = d;
}

void RaceInformationCmd::Init(IPlayer* player, int playerIndex) {
    SetPlayer(player);
    // An index passed in by the caller wins; a negative one keeps what SetPlayer chose. This has
    // to precede the reads below that use mPlayerIndex.
    mPlayerIndex = playerIndex >= 0 ? playerIndex : mPlayerIndex;
    mPractice = DALRead::Int(3050) != 0;
    mLapCount = DALRead::Int(3006);
    mEventValue = DALRead::Int(3059, mPlayerIndex);
    mRaceKind = RaceKind();
    GRacerInfo* racer = Racer();
    GRaceStatus* race = GRaceStatus::Get();
    // Without a racer or a race, the units, staging flag and distance values below keep what they
    // had.
    if (racer == nullptr || race == nullptr) return;
    mUnits = DALRead::Int(5052);
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.results.bestLapTime > 0.0f) mAnyBestLap = true;
        // The starting holder is the racer in first display place. Execute compares it with the
        // owner of the lowest lap time in kind 5 and flags a change when the two differ.
        if (r.GetDisplayPlace() == 1) mBestLapHolder = &r;
    }
    mStaging = DALRead::Int(2035, mPlayerIndex) != 0;
    // The tests below run from the largest mark to the smallest, so the last one that passes
    // decides. A distance of 0.2 passes all three and ends at 0.25, 0.6 stays at the first mark,
    // and a distance beyond the first mark keeps 9999.
    mAnnounceThreshold = 9999.0f;
    TakeDistanceToGo(*racer);
    const bool metric = mUnits == 1;
    const float first = metric ? 1.0f : 0.75f;
    if (mDistanceToGo < first) mAnnounceThreshold = first;
    if (mDistanceToGo < 0.5f) mAnnounceThreshold = 0.5f;
    if (mDistanceToGo < 0.25f) mAnnounceThreshold = 0.25f;
    mTrapsInLap = racer->checkpointsThisLap;
}

// Posts a flasher when the distance to go comes within tolerance of a mark: 1000, 500 and 250 m in
// metric, or three quarters, a half and a quarter of a mile otherwise. It reads mDistanceToGo, so
// TakeDistanceToGo must run first.
void RaceInformationCmd::AnnounceDistance() {
    const float d = mDistanceToGo;
    const bool metric = mUnits == 1;
    auto near = [d](float mark) { return std::fabs(d - mark) <= kAnnounceTolerance; };
    // The fraction is built as its own text and then placed in the miles text, so 3 and 4 give the
    // three-quarter announcement.
    auto miles = [this](int numerator, int denominator) {
        char fraction[12];
        DALFormatKey(fraction, sizeof(fraction), kFractionFormat, numerator, denominator);
        DALFormatKey(mAnnouncement, sizeof(mAnnouncement), kMilesFormat, static_cast<const char*>(fraction));
    };
    bool made = true;
    // The 1.0 mark counts in metric alone and 0.75 in miles alone, while 0.5 and 0.25 serve both.
    // At 0.503 the difference is 0.003, inside the tolerance, so the text reads 500 m or half a
    // mile.
    if (near(1.0f) && metric)
        DALFormatKey(mAnnouncement, sizeof(mAnnouncement), kMetresFormat, 1000.0f);
    else if (near(0.75f) && !metric)
        miles(3, 4);
    else if (near(0.5f))
        metric ? void(DALFormatKey(mAnnouncement, sizeof(mAnnouncement), kMetresFormat, 500.0f))
               : miles(1, 2);
    else if (near(0.25f))
        metric ? void(DALFormatKey(mAnnouncement, sizeof(mAnnouncement), kMetresFormat, 250.0f))
               : miles(1, 4);
    else
        made = false;
    // Being outside every window re-arms the flag, so the next mark can be posted.
    if (!made) {
        mAnnouncementShown = false;
        return;
    }
    // The text is rebuilt on each call inside a window, but this flag limits the flasher to one
    // post per window.
    if (mAnnouncementShown) return;
    DALFormat(gHudMessage, sizeof(gHudMessage), "\n{0:s}", static_cast<const char*>(mAnnouncement));
    EFlasherGeneric::Post(mPlayerIndex, gHudMessage, 0u, kFlasherStyle, 1, 1, 3);
    mAnnouncementShown = true;
}

// Refreshes the texts that the current race kind uses. Kinds outside 1 to 10 are refused before
// anything is written, and texts a kind doesn't use keep their old content.
bool RaceInformationCmd::Execute() {
    GRacerInfo* r = Racer();
    GRaceStatus* race = LiveRace();
    const int kind = RaceKind();
    if (r == nullptr || race == nullptr || kind < 1 || kind > 10) return false;
    mRaceKind = kind;
    mStaging = DALRead::Int(2035, mPlayerIndex, -1, -1, mStaging ? 1 : 0) != 0;
    // Shows the lap being driven, which is one more than the laps completed. The cap matters after
    // the finish: with 3 laps done out of 3 it shows 3, not 4. A lap count of zero means no cap.
    int lapShown = r->results.lapsCompleted + 1;
    if (mLapCount > 0) lapShown = std::min(lapShown, mLapCount);
    const int percent = DALTruncate(r->completion);
    const bool metric = mUnits == 1;
    // A reference to the whole array keeps the row size in the type and shortens the lines below;
    // writes go straight to mTexts.
    char(&t)[kNumTexts][kTextSize] = mTexts;
    switch (kind) {
    case 1:
        DALFormatKey(t[kLabelValue], kTextSize, kCompletionFormat, percent);
        TimeText(r->GetRaceTime(), t[kTimer], kTextSize);
        break;
    case 2: {
        DALFormatKey(t[kLabelValue], kTextSize, kCompletionFormat, percent);
        mTrapsInLap = r->checkpointsThisLap;
        DALFormat(t[kThird], kTextSize, "{0:d}", mTrapsInLap);
        DALFormatKey(t[kFourth], kTextSize, kOfCountFormat, race->GetRaceParameters()->GetNumCheckpoints());
        // The racer value behind id 1034 is a km/h figure the race only ever
        // resets.
        const float trapKmh = DALRead::Float(1034, mPlayerIndex);
        DALFormat(t[kValue], kTextSize, "{0:f.1}", DisplaySpeedFromKmh(trapKmh, metric));
        // The distance must be refreshed before the announcement, which compares the stored value
        // with its marks.
        TakeDistanceToGo(*r);
        AnnounceDistance();
        break;
    }
    case 3:
        DALFormat(t[kLap], kTextSize, "{0:d}", lapShown);
        // Practice has no lap total to show, so the "of N" text is left alone.
        if (!mPractice) DALFormatKey(t[kLabelValue], kTextSize, kOfCountFormat, mLapCount);
        mLapTimerValue = r->lapTimer.GetTime();
        TimeText(mLapTimerValue, t[kTimer], kTextSize);
        break;
    case 4: {
        const int32_t now = Sim::GetTickTime();
        // Lap, lap count and points are renewed when more than two seconds have passed since the
        // last renewal, while the checkpoint countdown below changes on every call. Widening to 64
        // bits keeps the tick subtraction from overflowing.
        if (float(int64_t(now) - int64_t(mLastRenewTick)) * TickTime::kSecondsPerTick > 2.0f) {
            mLastRenewTick = now;
            DALFormat(t[kLap], kTextSize, "{0:d}", lapShown);
            DALFormatKey(t[kLabelValue], kTextSize, kOfCountFormat, mLapCount);
            DALFormat(t[kValue], kTextSize, "{0:f.0}", r->results.points);
        }
        DALFormat(t[kTimer], kTextSize, "{0:f.0}", r->GetCheckpointTimeLeft());
        break;
    }
    case 5: {
        DALFormat(t[kLap], kTextSize, "{0:d}", lapShown);
        if (!mPractice) DALFormatKey(t[kLabelValue], kTextSize, kOfCountFormat, mLapCount);
        mLapTimerValue = r->lapTimer.GetTime();
        TimeText(mLapTimerValue, t[kTimer], kTextSize);
        // Starts far above any real lap time so the first valid lap replaces it. Times of zero
        // mean no lap yet and are skipped, and the strict comparison leaves a tie with the lower
        // slot: 0, 62.5, 61.0, 61.0 picks slot 2.
        float best = 10000000.0f;
        const GRacerInfo* holder = nullptr;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& other = race->Slot(i);
            const float lap = other.results.bestLapTime;
            if (lap > 0.0f && lap < best) {
                best = lap;
                holder = &other;
                mAnyBestLap = true;
            }
        }
        // With no valid lap the text is made from zero, not from the large starting value.
        TimeText(holder != nullptr ? best : 0.0f, t[kValue], kTextSize);
        if (holder != mBestLapHolder) {
            mBestLapHolder = holder;
            // This method sets the flag and does not clear it, so a change stays visible to later
            // readers.
            mBestLapChanged = true;
        }
        break;
    }
    case 6: {
        DALFormatKey(t[kLabelValue], kTextSize, kCompletionFormat, percent);
        TimeText(DALRead::Float(1097, mPlayerIndex), t[kValue], kTextSize);
        float remaining = 0.0f;
        GManager* manager = TheGManager();
        // Outside staging this is the race time; during staging it is the remaining time of the
        // manager's "staging" timer. If that timer can't be read, the previous text stays.
        if (!mStaging)
            TimeText(r->GetRaceTime(), t[kTimer], kTextSize);
        else if (manager != nullptr && manager->GetTimerRemaining("staging", &remaining))
            TimeText(remaining, t[kTimer], kTextSize);
        break;
    }
    case 7: {
        float score = DALRead::Float(1097, mPlayerIndex);
        // The score and the wheelie distance are held in metres, so both are converted when units
        // are not metric: 100 becomes about 328.
        if (!metric) score *= kFeetPerMetre;
        DALFormatKey(t[kLabelValue], kTextSize, kCompletionFormat, percent);
        DALFormat(t[kValue], kTextSize, "{0:f.0}", score);
        float remaining = 0.0f;
        GManager* manager = TheGManager();
        if (mStaging) {
            if (manager != nullptr && manager->GetTimerRemaining("staging", &remaining))
                TimeText(remaining, t[kTimer], kTextSize);
        } else {
            float wheelie = r->results.wheelieDistance;
            if (!metric) wheelie *= kFeetPerMetre;
            DALFormat(t[kTimer], kTextSize, "{0:f.0}", wheelie);
        }
        break;
    }
    default: { // kinds 8 to 10
        const int points = DALRead::Int(1073, mPlayerIndex);
        const float first = DALRead::Float(1097, mPlayerIndex);
        DALFormatKey(t[kLabelValue], kTextSize, kCompletionFormat, percent);
        DALFormat(t[kTimer], kTextSize, "{0:d}", points);
        DALFormat(t[kValue], kTextSize, "{0:f.0}", first);
        break;
    }
    }
    return true;
}

// Kinds 3 to 5 share one label and the other valid kinds share another. Staging hides it, as it
// does labels B and D, while label C switches to a staging text.
uint32_t RaceInformationCmd::GetLabelA() const {
    if (mStaging) return kNoLabel;
    if (mRaceKind >= 3 && mRaceKind <= 5) return 0x8569A51C;
    return mRaceKind >= 1 && mRaceKind <= 10 ? 0x59BB1918 : kNoLabel;
}

uint32_t RaceInformationCmd::GetLabelB() const {
    return !mStaging && mRaceKind == 2 ? 0x392A2DA7 : kNoLabel;
}

uint32_t RaceInformationCmd::GetLabelC() const {
    if (mStaging) return 0xDD729F67;
    switch (mRaceKind) {
    case 1:
        return 0xEE933D71;
    case 3:
    case 5:
        return 0x7A6F9F0A;
    case 4:
        return 0xD21CE4A7;
    case 6:
        return 0x1B06C2CB;
    case 7:
        return 0xDABFCFED;
    case 8:
    case 9:
    case 10:
        return 0x86E726FB;
    default:
        return kNoLabel;
    }
}

uint32_t RaceInformationCmd::GetLabelD() const {
    if (mStaging) return kNoLabel;
    switch (mRaceKind) {
    case 2:
        return 0xC0EC87F3;
    case 4:
        return 0xD76E4E1F;
    case 5:
        return 0xFE28F8A7;
    case 6:
        return 0xA5D46B2B;
    case 7:
        return 0xDF94EBCF;
    case 8:
    case 9:
    case 10:
        return 0xDA5DE198;
    default:
        return kNoLabel;
    }
}

bool RaceInformationCmd::HasLabelD() const {
    if (GetLabelD() == kNoLabel) return false;
    // Kinds 6 to 10 have a label key but also need value 3012 to be non-zero before the field
    // counts as present.
    if (mRaceKind >= 6 && mRaceKind <= 10 && DALRead::Int(3012) == 0) return false;
    return true;
}

// --- splits and laps ---------------------------------------------------------

void SplitTimeCmd::Init(IPlayer* player) {
    SetPlayer(player);
    mRaceKind = RaceKind();
    mRacerSlot = RacerSlot();
    mPractice = DALRead::Int(3050) != 0;
    mLapsSeen = DALRead::Int(1055, mPlayerIndex);
    const GRacerInfo* r = Racer();
    const float c = r != nullptr ? r->lapCompletion : 0.0f;
    // Marks lie every 10 percent of the lap for kind 1 and every 20 for kind 3. Other kinds get a
    // step of zero, which ends Init here and keeps the loop below from running without advancing.
    const int step = mRaceKind == 1 ? 10 : (mRaceKind == 3 ? 20 : 0);
    mNextMark = step;
    if (step == 0) return;
    // The smallest mark not below the completion; the first past the last.
    for (int mark = step; mark < 100; mark += step)
        if (!(c > float(mark))) {
            mNextMark = mark;
            return;
        }
}

// Returns true on the calls that pass a split mark, so the caller can use the result as the signal
// to show the split. The gaps stay stored between marks.
bool SplitTimeCmd::Execute() {
    if ((mRaceKind != 1 && mRaceKind != 3) || mPractice) return false;
    GRacerInfo* r = Racer();
    GRaceStatus* race = GRaceStatus::Get();
    if (r == nullptr || race == nullptr) return false;
    const int step = mRaceKind == 1 ? 10 : 20;
    bool due = false;
    // One mark is consumed per call. In kind 3 with the next mark at 40, a lap completion of 41
    // makes a split due and moves the mark to 60.
    if (r->lapCompletion > float(mNextMark)) {
        mNextMark += step;
        due = true;
    }
    // A newly completed lap starts the marks over at the first step. After the 80 mark in kind 3
    // the next is 100, and this brings it back to 20.
    if (r->results.lapsCompleted > mLapsSeen) {
        mNextMark = step;
        ++mLapsSeen;
    }
    if (due && race->GetRaceParameters() != nullptr) {
        // Zero stands for "no gap found", so both values are cleared before the search.
        mGapAhead = mGapBehind = 0.0f;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& other = race->Slot(i);
            // Gaps are taken against racers of the player's own group; the player's own slot would
            // otherwise count as a gap.
            if (&other == r || other.group != r->group) continue;
            if (other.TestFinishReason(kTotalled) || other.TestFinishReason(kDisconnected)) continue;
            float gap = 0.0f;
            // NaN must be dropped here: it fails the positive test below and would be stored as
            // the gap behind while that is still zero.
            if (!GRacerInfo::GetSplitGap(&other, r, gap) || std::isnan(gap)) continue;
            // Keeps the gap closest to zero on each side. Gaps of 3.2, 1.1, -0.4 and -2.0 end as
            // 1.1 ahead and -0.4 behind.
            if (gap > 0.0f) {
                if (mGapAhead == 0.0f || gap <= mGapAhead) mGapAhead = gap;
            } else if (mGapBehind == 0.0f || gap >= mGapBehind) {
                mGapBehind = gap;
            }
        }
    }
    if (mGapAhead != 0.0f || mGapBehind != 0.0f) mLabel = kSplitLabel;
    return due;
}

void LapTimeCmd::Init(IPlayer* player) {
    SetPlayer(player);
    mRaceKind = RaceKind();
    mLapsSeen = DALRead::Int(1055, mPlayerIndex);
    mRacerSlot = RacerSlot();
    mPractice = DALRead::Int(3050) != 0;
    mLapCount = DALRead::Int(3006);
}

// Returns true when a lap has just been completed that deserves a message; BuildMessage then uses
// the stored time, label and lap count.
bool LapTimeCmd::Execute() {
    if (mRaceKind != 3 && mRaceKind != 5) return false;
    const GRacerInfo* r = Racer();
    if (r == nullptr) return false;
    const int done = r->results.lapsCompleted;
    bool took = false;
    // The last lap of a race gives no lap message because the completed count is no longer below
    // the total. Practice has no such end, so each new lap counts.
    if (done > mLapsSeen && (done < mLapCount || mPractice)) {
        mLapTime = r->lastLapTime;
        // The first lap has nothing to be compared with and gets its own label. Later, a best of
        // 61.2 with a last lap of 61.2 is a new best, since the best may already include this lap;
        // a best of 60.9 gives the plain label.
        if (done <= 1)
            mLabel = kFirstLap;
        else
            mLabel = r->results.bestLapTime >= r->lastLapTime ? kNewBest : kLapLabel;
        took = true;
    }
    // Stored on every call, even without a message, so it also follows a count that drops and
    // several laps at once yield one message.
    mLapsSeen = done;
    return took;
}

void LapTimeCmd::BuildMessage() {
    char time[TickTime::kDefaultTextSize];
    DALFormatSeconds(mLapTime, time, sizeof(time), TickTime::kZeroFill);
    // Each text is copied before the next is asked for.
    char label[kMessageSize];
    CopyLabel(label, sizeof(label), mLabel);
    // mLapsSeen is the number of laps completed, so 2 seen out of 3 means the last lap is starting
    // and the message gains a line for it.
    if (mLapsSeen + 1 == mLapCount && !mPractice) {
        char finalLap[kMessageSize];
        CopyLabel(finalLap, sizeof(finalLap), kFinalLap);
        FormatStringN(mMessage, sizeof(mMessage), "\n%s\n%s %s", finalLap, label, time);
    } else {
        FormatStringN(mMessage, sizeof(mMessage), "\n%s\n%s", label, time);
    }
    mMessageKind = kFlasherStyle;
}

// --- leaderboard and position ------------------------------------------------

LeaderboardCmd::LeaderboardCmd() {
    // A single space marks an empty text. HasSecondText compares with exactly that, so the two
    // must change together.
    for (Row& row : mRows) {
        Copy(row.value, kTextSize, " ");
        Copy(row.second, kTextSize, " ");
        row.key = kRowKey;
        row.style = kStyleKey;
    }
}

void LeaderboardCmd::Init(IPlayer* player) {
    SetPlayer(player);
    const int slot = RacerSlot();
    // The player's row is marked once, here, so a later change of mPlayerRowKey doesn't reach it.
    // The bound matters because a race can have more racers than there are rows.
    if (slot >= 0 && slot < kRows) mRows[slot].key = mPlayerRowKey;
    mEventValue = DALRead::Int(3010, mPlayerIndex);
    Copy(mGap, kTextSize, kNoValue);
    mRaceKind = RaceKind();
}

bool LeaderboardCmd::Execute() {
    GRaceStatus* race = LiveRace();
    GRacerInfo* r = Racer();
    if (race == nullptr || r == nullptr) return false;
    const bool lapRace = mRaceKind == 5;
    // Compares the player with the opponent's target time scaled by progress. With a target of 120
    // s at 50 percent the expected time is 60; a timer of 58.5 gives -1.5, so the player is ahead
    // and the text carries a minus. Kind 5 uses lap progress with the lap timer, so both sides
    // cover the same stretch.
    if (const GOpponent* opponent = r->opponent) {
        const float reference = opponent->GetTargetTime();
        const float expected = reference * (lapRace ? r->lapCompletion : r->completion) / 100.0f;
        const float timer = lapRace ? r->lapTimer.GetTime() : r->GetRaceTime();
        const float difference = timer - expected;
        char time[TickTime::kDefaultTextSize];
        // The absolute value is formatted because the sign is added separately below.
        TimeText(std::fabs(difference), time, sizeof(time));
        mAhead = difference < 0.0f;
        DALFormat(mGap, kTextSize, mAhead ? "-{0:s}" : "+{0:s}", static_cast<const char*>(time));
    }
    const bool metric = DALRead::Metric();
    // Limits the loop to the rows that exist, whatever the number of racers.
    const int count = std::min(race->GetRacerCount(), kRows);
    for (int i = 0; i < count; ++i) {
        const GRacerInfo& other = race->Slot(i);
        if (other.group != r->group) continue;
        Row& row = mRows[i];
        // These three outcomes replace the value and end the row's update. Their order decides
        // which one shows when a racer has more than one.
        if (other.TestFinishReason(kDisconnected)) {
            CopyLabel(row.value, kTextSize, 0xE3DC2B39);
            continue;
        }
        if (other.TestFinishReason(kOutKind80)) {
            CopyLabel(row.value, kTextSize, 0x3D6C4706);
            continue;
        }
        if (other.TestFinishReason(kKnockedOut)) {
            CopyLabel(row.value, kTextSize, 0x140DA5F5);
            continue;
        }
        switch (mRaceKind) {
        case 1:
        case 3: {
            float gap = 0.0f;
            // The player's own row has no gap to itself and shows the same dashes as a racer whose
            // gap can't be worked out.
            if (&other == r || !GRacerInfo::GetSplitGap(&other, r, gap)) {
                Copy(row.value, kTextSize, kNoValue);
                break;
            }
            char time[TickTime::kDefaultTextSize];
            DALFormatSeconds(gap, time, sizeof(time), 0);
            FormatStringN(row.value, kTextSize, "%s%s", gap >= 0.0f ? "+" : "", time);
            break;
        }
        case 2:
            // The racer value behind id 1034: a km/h figure the race only
            // ever resets.
            DALFormat(row.value, kTextSize, "{0:f.1}", DisplaySpeedFromKmh(0.0f, metric));
            break;
        case 4:
            DALFormat(row.value, kTextSize, "{0:f.0}", other.results.points);
            break;
        case 5:
            if (other.results.bestLapTime > 0.0f)
                TimeText(other.results.bestLapTime, row.value, kTextSize);
            else
                Copy(row.value, kTextSize, kNoValue);
            break;
        case 6:
            Copy(row.value, kTextSize, "<round time>");
            break;
        case 7:
            Copy(row.value, kTextSize, "<long dist>");
            break;
        case 8:
        case 9:
        case 10:
            Copy(row.value, kTextSize, "<round score>");
            break;
        default:
            Copy(row.value, kTextSize, "");
            break;
        }
        // Tested after the switch so that it overwrites the value just written. Unlike the
        // outcomes above, it also fills the second text with the racer's place.
        if (other.TestFinishReason(kTotalled)) {
            CopyLabel(row.value, kTextSize, 0x195F04B8);
            const int place = other.GetDisplayPlace();
            if (place > 0)
                DALFormatKey(row.second, kTextSize, kPlaceFormat, place);
            else
                Copy(row.second, kTextSize, " ");
        }
    }
    return true;
}

const char* LeaderboardCmd::GetValueText(int slot) const {
    return slot >= 0 && slot < kRows ? mRows[slot].value : "";
}

const char* LeaderboardCmd::GetSecondText(int slot) const {
    return slot >= 0 && slot < kRows ? mRows[slot].second : "";
}

uint32_t LeaderboardCmd::GetStyleKey(int slot) const {
    return slot >= 0 && slot < kRows ? mRows[slot].style : 0;
}

uint32_t LeaderboardCmd::GetRowKey(int slot) const {
    return slot >= 0 && slot < kRows ? mRows[slot].key : 0;
}

const char* LeaderboardCmd::GetRacerName(int slot) const {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && slot >= 0 && slot < race->GetRacerCount() ? race->Slot(slot).GetName() : "";
}

// Turns the one-based place into a zero-based index, so first place gives 0. A slot outside the
// race gives -1, and so does a place of 0.
int LeaderboardCmd::GetPlaceIndex(int slot) const {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || slot < 0 || slot >= race->GetRacerCount()) return -1;
    return race->Slot(slot).GetDisplayPlace() - 1;
}

bool LeaderboardCmd::IsInPlayerGroup(int slot) const {
    GRaceStatus* race = GRaceStatus::Get();
    const GRacerInfo* r = Racer();
    return race != nullptr && r != nullptr && slot >= 0 && slot < race->GetRacerCount() &&
           race->Slot(slot).group == r->group;
}

bool LeaderboardCmd::HasSecondText(int slot) const {
    return slot >= 0 && slot < kRows && std::strcmp(mRows[slot].second, " ") != 0;
}

void PositionCmd::Init(IPlayer* player) {
    SetPlayer(player);
    mEventValue = DALRead::Int(3010, mPlayerIndex);
    mRaceKind = RaceKind();
    mRacerSlot = RacerSlot();
}

bool PositionCmd::Execute() {
    const GRacerInfo* r = Racer();
    if (r == nullptr || LiveRace() == nullptr) return false;
    const int place = r->GetDisplayPlace();
    if (place > 0)
        FormatStringN(mPlace, sizeof(mPlace), "%d", place);
    else
        Copy(mPlace, sizeof(mPlace), "-");
    return true;
}

// Kinds 6 to 10 show no position. For the rest, the "-" that Execute writes for a place not yet
// known hides the display.
bool PositionCmd::IsShown() const {
    if (mRaceKind >= 6 && mRaceKind <= 10) return false;
    return strcasecmp(mPlace, "-") != 0;
}

// --- sectors -----------------------------------------------------------------

void SectorDisplayCmd::Init(IPlayer* player) {
    SetPlayer(player);
    mRacerSlot = RacerSlot();
}

bool SectorDisplayCmd::Execute() {
    GRaceStatus* race = LiveRace();
    if (race == nullptr) return false;
    mRacerCount = race->GetRacerCount();
    mRacerSlot = RacerSlot();
    const GRacerInfo* r = Racer();
    ISimable* vehicle = SimableOf(mPlayer);
    // The player's position along the route, for the progress through each
    // sector.
    const float position = r != nullptr ? r->completion / 100.0f * race->raceLength : 0.0f;
    float start = 0.0f;
    // Each entry of sectorDistances is where that sector ends, and the previous end is where it
    // starts. With ends at 1000 and 2500 and a position of 1600, the first sector is at 100
    // percent, the second at 600 of 1500, or 40, and later ones at 0.
    for (int s = 0; s < kSectors; ++s) {
        DALFormat(mTexts[s], kTextSize, "{0:f.0}", race->GetSectorBestPoints(s));
        mOwners[s] = race->GetSectorOwner(s);
        const float end = race->sectorDistances[s];
        float progress = 0.0f;
        // A sector without length would divide by zero, so it keeps a progress of 0.
        if (r != nullptr && vehicle != nullptr && end > start)
            progress = std::clamp((position - start) / (end - start) * 100.0f, 0.0f, 100.0f);
        // Clamping lets NaN through, so it is replaced here.
        mProgress[s] = std::isnan(progress) ? 0.0f : progress;
        start = end;
    }
    return true;
}

const char* SectorDisplayCmd::GetOwnerName(int sector) const {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || sector < 0 || sector >= kSectors) return "---";
    const int owner = mOwners[sector];
    // The stored owner is checked against the present racer count, as it dates from the last
    // Execute. The "---" returned here is also what HasOwner tests for.
    if (owner < 0 || owner >= race->GetRacerCount()) return "---";
    return race->Slot(owner).GetName();
}

uint32_t SectorDisplayCmd::GetOwnerStyle(int sector) const {
    // The test for a non-negative owner matters: an unowned sector and a player without a slot can
    // both be -1 and would otherwise match.
    return sector >= 0 && sector < kSectors && mOwners[sector] >= 0 && mOwners[sector] == mRacerSlot
               ? kOwnStyle
               : kOtherStyle;
}

bool SectorDisplayCmd::HasOwner(int sector) const {
    return std::strcmp(GetOwnerName(sector), "---") != 0;
}

float SectorDisplayCmd::GetProgress(int sector) const {
    return sector >= 0 && sector < kSectors ? mProgress[sector] : 0.0f;
}

// --- tachometers -------------------------------------------------------------

void TachCmd::Init(IPlayer* player) {
    SetPlayer(player);
    mMetric = DALRead::Metric();
    ISimable* simable = SimableOf(player);
    IEngine* engine = Face<IEngine>(simable);
    ITransmission* gearbox = Face<ITransmission>(simable);
    mRaceKind = RaceKind();
    if (engine == nullptr || gearbox == nullptr) return;
    mGear = gearbox->GetGear();
    mShiftLow = engine->GetPerfectShiftLow(mGear);
    mShiftHigh = engine->GetPerfectShiftHigh(mGear);
    mIdle = engine->GetIdleRPM();
    mLimit = engine->GetRedline();
    const GRacerInfo* r = Racer();
    // A race already running for more than half a second starts live, and Execute then sends no
    // notice for it.
    mLive = r != nullptr && r->GetRaceTime() > 0.5f;
}

bool TachCmd::Execute() {
    ISimable* simable = SimableOf(mPlayer);
    IVehicle* vehicle = Face<IVehicle>(simable);
    IEngine* engine = Face<IEngine>(simable);
    ITransmission* gearbox = Face<ITransmission>(simable);
    if (vehicle == nullptr || engine == nullptr || gearbox == nullptr) return false;
    // Speed comes in metres per second, and its sign is dropped so that reversing reads as
    // positive: 10 m/s shows 36 km/h or about 22.4 mph.
    mSpeed = std::fabs(vehicle->GetSpeed()) * (mMetric ? 3.6f : 2.23699f);
    mEngineSpeed = engine->GetRPM();
    mGear = gearbox->GetGear();
    if (mSpeed > 2.0f) {
        // Happens on the first update above a speed of 2 while not yet live. Setting mLive closes
        // this branch, so the notice is posted once.
        if (!mLive) {
            // The car is under way: the shift window goes live once.
            Hermes::Message notice(UCrc32(kNoticeKind), sizeof(Hermes::Message));
            notice.Post(Hermes::PortKey(kNoticePort));
            mNoticeSent = true;
            mLive = true;
        }
        mShiftLow = engine->GetPerfectShiftLow(mGear);
        // Once live, the engine's perfect-shift window stays in use even if the car stops again;
        // the gearbox points below serve the time before the first start.
        mShiftHigh = engine->GetPerfectShiftHigh(mGear);
    } else if (mLive) {
        mShiftLow = engine->GetPerfectShiftLow(mGear);
        mShiftHigh = engine->GetPerfectShiftHigh(mGear);
    } else {
        // Standing: the gearbox's own shift points of the gear.
        mShiftLow = gearbox->GetShiftPoint(mGear, mGear - 1);
        mShiftHigh = gearbox->GetShiftPoint(mGear, mGear + 1);
    }
    mCarLevel = DALRead::Int(2025, mPlayerIndex, -1, -1, mCarLevel);
    mFlags[0] = vehicle->IsForceStopped();
    mFlags[1] = vehicle->GetUserFlag();
    mFlags[2] = vehicle->IsStaged();
    return true;
}

void StagingTachCmd::Init(IPlayer* player) {
    SetPlayer(player);
    ISimable* simable = SimableOf(player);
    IEngine* engine = Face<IEngine>(simable);
    IChassis* chassis = Face<IChassis>(simable);
    if (engine != nullptr) {
        mIdle = engine->GetIdleRPM();
        // The scale ends at the maximum RPM here, while TachCmd takes the redline as its limit.
        mLimit = engine->GetMaxRPM();
    }
    // Both fractions start equal, so readiness already present at Init doesn't count as passing a
    // mark.
    mFraction = mLastFraction = chassis != nullptr ? chassis->GetLaunchReadiness() : 0.0f;
}

bool StagingTachCmd::Execute() {
    ISimable* simable = SimableOf(mPlayer);
    IEngine* engine = Face<IEngine>(simable);
    if (engine == nullptr) return false;
    mEngineSpeed = engine->GetRPM();
    // The staging band is the engine's perfect-launch range.
    if (IRaceEngine* race = Face<IRaceEngine>(simable)) {
        float width = 0.0f;
        mBandLow = race->GetPerfectLaunchRange(width);
        mBandHigh = mBandLow + width;
    }
    // Band edges become fractions of the range from idle to limit. With idle 1000, limit 8000 and
    // a band from 4500 to 5200, they are 0.5 and 0.6. An empty range gives 0 instead of a division
    // by zero.
    const float span = mLimit - mIdle;
    mBandEdges[0] = span > 0.0f ? (mBandLow - mIdle) / span : 0.0f;
    mBandEdges[1] = span > 0.0f ? (mBandHigh - mIdle) / span : 0.0f;
    if (IChassis* chassis = Face<IChassis>(simable)) mFraction = chassis->GetLaunchReadiness();
    return true;
}

// Returns the text for a launch-readiness mark passed since the last announcement, or 0 when there
// is none. Call it after Execute, which refreshes mFraction.
uint32_t StagingTachCmd::NextAnnouncement() {
    static constexpr struct {
        float mark;
        uint32_t text;
    } kMarks[4] = {{0.99f, kLaunchNow}, {0.75f, kAlmost}, {0.5f, kHalfway}, {0.25f, kQuarter}};
    // The highest mark comes first, so a jump announces the furthest one alone: from 0.2 to 0.6
    // gives the halfway text and skips the quarter.
    for (const auto& m : kMarks)
        if (mFraction > m.mark && mLastFraction < m.mark) {
            // Storing the mark makes this value rise with each announcement. If readiness falls
            // and climbs again, the same text is not repeated until Init runs again.
            mLastFraction = m.mark;
            return m.text;
        }
    return 0;
}

// --- drag and drift ----------------------------------------------------------

void DragRaceExtraStats::Init(IPlayer* player) {
    SetPlayer(player);
}

bool DragRaceExtraStats::Execute() {
    const GRacerInfo* r = Racer();
    if (r == nullptr) return false;
    // The order here fixes the index of each stat and must match the label table in GetStatLabel.
    const float times[kStats] = {r->launchTime, r->time0To60,      r->time0To100,
                                 r->time60Ft,   r->timeEighthMile, r->timeQuarterMile};
    for (int i = 0; i < kStats; ++i)
        mTicks[i] = DALSecondsToTicks(times[i]);
    IEngine* engine = Face<IEngine>(SimableOf(mPlayer));
    mStrongEngine = engine != nullptr && engine->GetPeakHorsepower() >= 250.0f;
    return true;
}

bool DragRaceExtraStats::IsStatShown(int i) const {
    // Zero and kUntimed both mean that no time was taken, so such a stat stays hidden.
    return i >= 0 && i < kStats && mTicks[i] != 0 && mTicks[i] != TickTime::kUntimed;
}

void DragRaceExtraStats::GetStatText(int i, char* out, int size) const {
    if (i < 0 || i >= kStats) {
        Copy(out, size, "");
        return;
    }
    DALFormatTicks(mTicks[i], out, size, 0);
}

uint32_t DragRaceExtraStats::GetStatLabel(int i) {
    static constexpr uint32_t kLabels[kStats] = {0x82D53EDF, 0x50BD8833, 0x686E797E,
                                                 0xB1BA30C5, 0x1E2A787B, 0xDFDD8346};
    return i >= 0 && i < kStats ? kLabels[i] : kNoLabel;
}

void DriftRaceScores::Init(IPlayer* player) {
    SetPlayer(player);
    mRaceKind = RaceKind();
}

bool DriftRaceScores::Execute() {
    const int slot = RacerSlot();
    if (slot < 0) return false;
    DALDriftScore drift;
    // When the service has no score for the slot, the previous running and chain scores stay.
    if (DALRaceTimingService::Get().GetDriftScore(slot, drift)) {
        mRunningScore = drift.runningScore;
        mChainScore = DALTruncate(drift.sectionValue);
    }
    mZero[0] = mZero[1] = 0;
    if (IVehicle* vehicle = Face<IVehicle>(SimableOf(mPlayer))) mDriftValue = vehicle->GetSlip();
    return true;
}

// --- the player's car input and the flasher keys -----------------------------

bool TogglePlayerCarInput::Execute() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* simable = SimableOf(player);
    if (player == nullptr || simable == nullptr) return false;
    // Steering and gas are set to zero before the input is switched off, so the last values held
    // by the player are not left in place.
    if (mFlag) {
        if (IInput* input = Face<IInput>(simable)) {
            input->SetSteering(0.0f);
            input->SetGas(0.0f);
        }
    }
    // The input switch is the car's driver, as the vehicle data reads it.
    IInputPlayer* control = Face<IInputPlayer>(simable);
    if (control == nullptr) return false;
    // A true flag disables the input and a false one restores it. The car must offer IInputPlayer
    // for this to take effect.
    control->SetInputDisabled(mFlag);
    return true;
}

TweakableFlashers::TweakableFlashers() {
    static const char* const kNames[kKeys] = {
        "DAMAGE_HEAVY", "DAMAGE_LIGHT", "DAMAGE_TOTALLED", "ZOOMINWHITE", "ZOOMINYELLOW", "GO",
        "REDGREEN",     "GREENRED",     "NEWSCRIPT1",      "NEWSCRIPT2",  "NEWSCRIPT3",   "NEWSCRIPT4",
        "NEWSCRIPT5",   "NEWSCRIPT6",   "NEWSCRIPT7",      "NEWSCRIPT8",  "NEWSCRIPT9",   "NEWSCRIPT10"};
    // Each key takes the index of its name in the table, so inserting or reordering names shifts
    // the keys that callers find by index.
    for (int i = 0; i < kKeys; ++i)
        mKeys[i] = StringHash(kNames[i]);
}

} // namespace DALRacerCommands
