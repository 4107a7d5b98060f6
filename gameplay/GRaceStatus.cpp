/*
 * Keeps the state of the current race in one shared object: racer slots, ranking, clocks, the
 * hurry-up countdown, the start grid, sectors and checkpoints. AddRacer fills the slots from the
 * front, and the racer loops walk the first mRacerCount of them. Prepare empties the slots,
 * collects the opponents and has them join; StartRace then sets mRaceActive to 1, which lets
 * Update run its per-frame race pass. That pass and the race-flow methods report mainly by posting
 * Hermes messages on the gameplay port. SetRoaming ends race mode by dropping mRaceParameters, and
 * a null mRaceParameters is read throughout as having no race.
 */
#include "gameplay/GRaceStatus.h"

#include "core/Hash.h"
#include "core/Random.h"
#include "core/TickTime.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GEvent.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayPack.h"
#include "gameplay/RaceServices.h"
#include "gameplay/ShadowCarRecords.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Null until CreateInstance runs and again once the object is destroyed; Get returns it as it is,
// so callers must allow for null.
GRaceStatus* gRaceStatus = nullptr;

// Item numbers handed to RaceWorld::GetDataValue; this code only tests the values read through
// them against zero.
constexpr int kSplitScreenItem = 3035;
constexpr int kOnlineItem = 3036;
constexpr int kMultiplayerItem = 3037;
constexpr int kOnlineBodyItem = 3038;
constexpr int kSpawnOpponentsItem = 17017;

// Ranking comparators: true when a is ahead of b.
bool ByProgress(const GRacerInfo& a, const GRacerInfo& b) {
    // Higher completion leads. Racers with equal completion above zero skip the distance test and
    // go straight to the index.
    if ((a.completion != 0.0f || b.completion != 0.0f) && a.completion != b.completion)
        return a.completion > b.completion;
    // Before either racer has any completion, the one nearer the start is ahead, so a grid can be
    // ranked before anyone has moved off.
    if (a.completion == 0.0f && b.completion == 0.0f && a.distanceToStart != b.distanceToStart)
        return a.distanceToStart < b.distanceToStart;
    // The last tie-break puts the higher slot ahead: slot 3 beats slot 2. Without it, level racers
    // would have no defined order.
    return a.index > b.index;
}

bool ByFinishTime(const GRacerInfo& a, const GRacerInfo& b) {
    const bool aCrossed = a.CrossedLine(), bCrossed = b.CrossedLine();
    // Having crossed the line outranks any progress, so times are compared only between two racers
    // who have both crossed. If neither has, progress decides.
    if (aCrossed && !bCrossed) return true;
    if (!aCrossed && bCrossed) return false;
    if (aCrossed && bCrossed) return a.GetRaceTime() < b.GetRaceTime();
    return ByProgress(a, b);
}

bool BySpeedScore(const GRacerInfo& a, const GRacerInfo& b) {
    if (a.results.speedScore != b.results.speedScore) return a.results.speedScore > b.results.speedScore;
    return ByFinishTime(a, b);
}

bool ByPoints(const GRacerInfo& a, const GRacerInfo& b) {
    if (a.results.points != b.results.points) return a.results.points > b.results.points;
    return ByFinishTime(a, b);
}

bool ByBestLap(const GRacerInfo& a, const GRacerInfo& b) {
    const float la = a.results.bestLapTime, lb = b.results.bestLapTime;
    // Equal best laps, including two racers who have no lap time at all, are settled by finish
    // time.
    if (la == lb) return ByFinishTime(a, b);
    // A lap time of zero or less means no lap to rank, so it loses to a real one: 62 against 0 is
    // ahead, although 0 is the smaller number.
    if (lb <= 0.0f) return true;
    if (la <= 0.0f) return false;
    return la < lb;
}

bool ByWheelieDistance(const GRacerInfo& a, const GRacerInfo& b) {
    if (a.results.wheelieDistance != b.results.wheelieDistance)
        return a.results.wheelieDistance > b.results.wheelieDistance;
    return ByFinishTime(a, b);
}

RacerVehicles& Vehicles() {
    return RacerVehiclesService::Get();
}
RaceWorld& World() {
    return RaceWorldService::Get();
}

} // namespace

GRaceStatus* GRaceStatus::Get() {
    return gRaceStatus;
}

GRaceStatus* GRaceStatus::CreateInstance() {
    // Later calls return the existing object, so the subscriptions and registrations made by the
    // constructor are not repeated.
    if (gRaceStatus == nullptr) gRaceStatus = new GRaceStatus();
    return gRaceStatus;
}

void GRaceStatus::DestroyInstance() {
    delete gRaceStatus;
    gRaceStatus = nullptr;
}

// Registers the object as vehicle cache and selection set, subscribes it to the two hurry-up
// messages, then loads the stored race record and bias. The destructor undoes the registration and
// subscriptions made here, so additions must be matched there.
GRaceStatus::GRaceStatus() : IVehicleCache(this) {
    ISelectionSet::Register(this);
    for (int i = 0; i < kMaxRacers; ++i)
        rankOrder[i] = &mRacers[i];
    // The table is indexed by race kind. Entry 0 also serves as the fallback in CalculateRankings
    // for a kind outside the table, so it must stay filled.
    mRankingComparators[0] = ByProgress;
    mRankingComparators[1] = ByFinishTime;
    mRankingComparators[2] = BySpeedScore;
    mRankingComparators[3] = ByFinishTime;
    mRankingComparators[4] = ByPoints;
    mRankingComparators[5] = ByBestLap;
    mRankingComparators[6] = ByFinishTime;
    mRankingComparators[7] = ByWheelieDistance;
    mRankingComparators[8] = ByPoints;
    mRankingComparators[9] = ByPoints;
    mRankingComparators[10] = ByPoints;
    // The handles are kept because the handlers hold this object's address; the destructor needs
    // them to unsubscribe before the object goes away.
    mHurryUpSubscriptions[0] =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<GRaceStatus, &GRaceStatus::OnStartHurryUp>(
                                       this, Hermes::MStartHurryUpTimer::kKind),
                                   Hermes::Ports::kGameplay);
    mHurryUpSubscriptions[1] =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<GRaceStatus, &GRaceStatus::OnStopHurryUp>(
                                       this, Hermes::MStopHurryUpTimer::kKind),
                                   Hermes::Ports::kGameplay);
    RaceWorld& world = World();
    GRaceDatabase* db = GRaceDatabase::Get();
    const int32_t recordKey = world.GetDataValue(kRaceRecordValue);
    if (db) mRaceRecord = db->FindPackedEntry(recordKey);
    ResetTiming();
    ResetRoute();
    SetDifficultyDefaults();
    // Read after the defaults, because SetDifficultyDefaults puts the bias back to zero and would
    // wipe the stored value.
    ReadDifficultyBias();
    if (!db || !db->GetEventRace()) {
        // Free roaming: the current race's pack is loaded, and a pending
        // engage-trigger pass runs before the engage triggers are disarmed.
        GManagerBase* data = TheGameplayData();
        if (data && mRaceRecord && mRaceRecord->pack && !mRaceRecord->pack->IsLoaded())
            data->LoadRacePack(mRaceRecord->pack);
        if (world.IsEngagePassPending()) {
            world.RunEngagePass(1);
            DisarmEngageTriggers();
        }
    }
}

void GRaceStatus::SetDifficultyDefaults() {
    difficultyBias = 0.0f;
    difficultyAdjusted = 0;
    SetTuningDefaults();
}

void GRaceStatus::SetTuningDefaults() {
    tuningValueA = kDefaultTuningValueA;
    tuningValueB = kDefaultTuningValueB;
    tuningCurveACount = 2;
    tuningCurveBCount = 2;
    // The whole array is written, not just the used part: the first two samples take the default
    // and those behind them are zeroed, so no stale sample remains if a count is raised later.
    for (int i = 0; i < kMaxTuningSamples; ++i) {
        tuningCurveA[i] = i < tuningCurveACount ? kDefaultTuningCurveA : 0.0f;
        tuningCurveB[i] = i < tuningCurveBCount ? kDefaultTuningCurveB : 0.0f;
    }
}

void GRaceStatus::ReadDifficultyBias() {
    // The local starts from the current bias and is copied back only when the read succeeds with a
    // finite number, so infinities are turned away as well.
    float value = difficultyBias;
    // A stored value that is not a number keeps the bias as it was.
    if (World().GetDataFloat(kDifficultyBiasValue, value) && std::isfinite(value)) difficultyBias = value;
}

void GRaceStatus::AddSelectionSets(ISelectionConsumer& consumer, bool wanted) {
    if (!wanted || mRaceParameters == nullptr) return;
    char name[128];
    const int n = mRaceParameters->GetNumLayoutNames();
    for (int i = 0; i < n; ++i) {
        const char* text = mRaceParameters->GetLayoutName(i);
        if (text == nullptr) continue;
        GKelmorathGame::FormatSceneryGroupName(text, name, sizeof name);
        // A name whose hash is 0xFFFFFFFF is left out; the rest go to the consumer from a buffer
        // that the next pass overwrites.
        if (StringHash(name) != 0xFFFFFFFFu) consumer.AddSelection(name);
    }
}

GRaceStatus::~GRaceStatus() {
    ISelectionSet::Unregister(this);
    World().ReleaseCheckpointMarker();
    // After these two calls the gameplay port no longer holds handlers that point at this object.
    Hermes::Unsubscribe(mHurryUpSubscriptions[0]);
    Hermes::Unsubscribe(mHurryUpSubscriptions[1]);
    // The global is cleared only if it refers to this object, which also covers a delete that did
    // not come through DestroyInstance.
    if (gRaceStatus == this) gRaceStatus = nullptr;
}

// Hurry-up countdown.

void GRaceStatus::OnStartHurryUp(const Hermes::Message& message) {
    // A start message during a running countdown is ignored, so it cannot extend the time. The
    // size test must come before the cast below, since a shorter message would be read past its
    // end.
    if (mHurryUpActive || message.GetSize() < sizeof(Hermes::MStartHurryUpTimer)) return;
    mHurryUpActive = 1;
    mHurryUpRemaining = static_cast<const Hermes::MStartHurryUpTimer&>(message).CountdownTime;
}

void GRaceStatus::OnStopHurryUp(const Hermes::Message&) {
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        // Only human racers on this machine were shown the flasher by UpdateHurryUp, so only
        // theirs is hidden.
        if (r.GetIsHuman() && r.GetIsLocalRacer())
            EHideLoopingFlasherGeneric::Post(Vehicles().PlayerNumber(r.simable), 1, 2);
    }
    mHurryUpActive = 0;
}

void GRaceStatus::UpdateHurryUp(float dt) {
    if (!mHurryUpActive) return;
    mHurryUpRemaining -= dt;
    // At zero the race is reported finished and no more clock text is shown. The active flag is
    // not touched here; OnStopHurryUp clears it, on the message that Finish posts.
    if (mHurryUpRemaining <= 0.0f) {
        Hermes::MNotifyRaceFinished finished(2);
        finished.Post(Hermes::Ports::kGameplay);
        return;
    }
    char clock[32] = {};
    // The clock text is made from whole ticks, 4000 to each unit of remaining time, and the added
    // half rounds to the nearest one: 2.5 becomes 10000.
    TickTime::Format(static_cast<int32_t>(mHurryUpRemaining * 4000.0f + 0.5f), clock);
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        if (!r.GetIsHuman() || !r.GetIsLocalRacer()) continue;
        // A player who has already finished gets a different line of text over the same clock.
        const uint32_t text = r.IsStillRacing() ? kHurryUpRacingText : kHurryUpFinishedText;
        std::snprintf(mHurryUpText, sizeof mHurryUpText, "\n%s\n%s", World().GetLanguageText(text), clock);
        EFlasherGeneric::Post(Vehicles().PlayerNumber(r.simable), mHurryUpText, 0u, kHurryUpFlasher, 1, 1, 1);
    }
}

// Racer slots.

GRacerInfo* GRaceStatus::AddRacer(HSIMABLE simable) {
    // Returns null when the slots are full, so callers must check. The pointer refers into the
    // fixed array and therefore stays put, but the slot is reused after ClearRacers.
    if (mRacerCount >= kMaxRacers) return nullptr;
    GRacerInfo& racer = mRacers[mRacerCount];
    // The slot may still hold a racer of an earlier race, because ClearRacers only sets the count
    // to zero. The reset must precede the two assignments below.
    racer.ResetAll();
    racer.simable = simable;
    racer.index = mRacerCount;
    ++mRacerCount;
    return &racer;
}

GRacerInfo* GRaceStatus::GetRacerInfo(HSIMABLE simable) {
    const int i = FindRacerIndex(simable);
    return i >= 0 ? &mRacers[i] : nullptr;
}

int GRaceStatus::FindRacerIndex(HSIMABLE simable) const {
    // Without this test a null handle would match the first slot that has no vehicle.
    if (simable == nullptr) return -1;
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].simable == simable) return i;
    return -1;
}

GRacerInfo* GRaceStatus::GetRacerInfoByIndex(int i) {
    return i >= 0 && i < mRacerCount ? &mRacers[i] : nullptr;
}

GRacerInfo* GRaceStatus::GetRacerInfoForOpponent(const GOpponent* opponent) {
    if (opponent == nullptr) return nullptr;
    // The slot number kept by the opponent goes through the range check of GetRacerInfoByIndex, so
    // a number outside the used slots gives null.
    return GetRacerInfoByIndex(opponent->GetRacerSlot());
}

int GRaceStatus::CountHumanRacers() const {
    int n = 0;
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].GetIsHuman()) ++n;
    return n;
}

int GRaceStatus::CountCompetingRacers() const {
    int n = 0;
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        // A racer drops out of the count when its live vehicle reports driver state 8 or its
        // opponent is out. A slot with neither vehicle nor opponent still counts.
        const bool stopped =
            r.simable != nullptr && Vehicles().Exists(r.simable) && Vehicles().DriverState(r.simable) == 8;
        if (!stopped && (r.opponent == nullptr || !r.opponent->IsOut())) ++n;
    }
    return n;
}

GRacerInfo* GRaceStatus::GetLeader() {
    if (mRacerCount == 0) return nullptr;
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        // Two groups are ranked separately, so two racers can both hold place 1; the one in the
        // lower slot is returned.
        if (r.place == 1 && !r.TestFinishReason(kKnockedOut)) return &r;
    }
    // With nobody in place 1, or only racers who were knocked out there, slot 0 stands in, so the
    // result is null only when there are no racers.
    return &mRacers[0];
}

bool GRaceStatus::DidPlayerWin() const {
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        if (!r.GetIsHuman()) continue;
        // The first human found to have finished in place 1 settles the answer, even if its
        // vehicle is gone or is not a player's; later slots are not looked at.
        if (r.TestFinishReason(kFinished) && !r.IsOut() && r.place == 1)
            return r.simable != nullptr && Vehicles().Exists(r.simable) && Vehicles().IsPlayer(r.simable);
    }
    return false;
}

GRacerInfo* GRaceStatus::GetRacerInfoByOpponentId(uint32_t id) {
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].opponent != nullptr && mRacers[i].opponent->GetKey() == id) return &mRacers[i];
    return nullptr;
}

bool GRaceStatus::CanReleaseVehicle(HSIMABLE vehicle) const {
    // Vehicles are held back only during a race or while the grid is being set up. Prepare and
    // PlaceGrid raise opponentSetupActive for that second case.
    if (mRaceActive != 1 && opponentSetupActive == 0) return true;
    for (int i = 0; i < mRacerCount; ++i) {
        const HSIMABLE own = mRacers[i].simable;
        if (vehicle != nullptr && own == vehicle) return false;
        // A null handle cannot be matched to a slot, so it is refused as long as some racer holds
        // a handle whose vehicle does not exist.
        if (vehicle == nullptr && own != nullptr && !Vehicles().Exists(own)) return false;
    }
    return true;
}

bool GRaceStatus::CanRelease(const IVehicle& vehicle, const IVehicleCache*) const {
    const ISimable* simable = vehicle.GetSimable();
    // A vehicle without a simable is asked about as a null handle and so falls under the stricter
    // rule for those.
    return CanReleaseVehicle(simable != nullptr ? simable->GetInstanceHandle() : nullptr);
}

// The race.

void GRaceStatus::SetRaceParameters(GRaceParameters* race) {
    mRaceParameters = race;
    // Keeps the type code in step with the pointer, with -1 for no race; set the race through this
    // method so that both change together.
    raceTypeCode = race != nullptr ? race->GetRaceType() : -1;
}

void GRaceStatus::SetRaceActivity(const GRuntimeInstance* activity) {
    const GRaceDatabase* db = GRaceDatabase::Get();
    SetRaceParameters(db != nullptr ? db->FindRaceForActivity(activity) : nullptr);
}

void GRaceStatus::SetAllOpponentsActive(bool on) {
    RacePreparationService::Get().SetOpponentsActive(on);
}

int GRaceStatus::GetRaceType() const {
    return mRaceParameters != nullptr ? mRaceParameters->GetRaceType() : -1;
}

int GRaceStatus::GetRaceKind() const {
    return mRaceParameters != nullptr ? RaceTypeToRaceKind(GetRaceType()) : -1;
}

bool GRaceStatus::IsRaceTypeIn(int first, int last) const {
    // Both ends of the range are included. With no race the answer is false, so callers need no
    // null test of their own.
    if (mRaceParameters == nullptr) return false;
    const int type = GetRaceType();
    return type >= first && type <= last;
}

int GRaceStatus::GetCurrentRaceMode() const {
    // No race gives 0 here, while GetRaceType and GetRaceKind give -1.
    return mRaceParameters != nullptr ? RaceTypeToRaceMode(GetRaceType()) : 0;
}

int GRaceStatus::RaceKindCode() const {
    switch (GetRaceKind()) {
    case 1:
    case 2:
        return 40;
    case 6:
    case 7:
        return 38;
    case 8:
    case 9:
    case 10:
        return 37;
    // Kinds not listed, and the -1 for no race, share this code.
    default:
        return 36;
    }
}

int GRaceStatus::RaceModeCode() const {
    switch (GetCurrentRaceMode()) {
    case 2:
        return 3;
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        return 0;
    }
}

bool GRaceStatus::IsOnline() const {
    return World().GetDataValue(kOnlineItem) != 0;
}

bool GRaceStatus::IsLapped() const {
    return mRaceParameters != nullptr && mRaceParameters->IsFlag6A9A6F5B();
}

// Clocks.

float GRaceStatus::GetMasterTimerTime() const {
    return mRaceParameters != nullptr ? mMasterTimer.GetTime() : 0.0f;
}

float GRaceStatus::GetTimeLimit() const {
    return mRaceParameters != nullptr ? mRaceParameters->GetTimeLimit() : 0.0f;
}

float GRaceStatus::GetTimeRemaining() const {
    if (mRaceParameters == nullptr) return 0.0f;
    // Bonus time extends the limit. With a limit of 60, a bonus of 10 and the clock at 45 the
    // result is 25; at 75 it is held at 0.
    const float limit = GetTimeLimit() + bonusTime;
    // Zero is returned both for a race without a limit and for one whose time is up, so the limit
    // itself must be tested to tell them apart, as UpdateRace does.
    if (limit <= 0.0f) return 0.0f;
    return std::max(0.0f, limit - mMasterTimer.GetTime());
}

void GRaceStatus::AwardBonusTime(float x) {
    // Taken before the bonus is added, so the racers log the time that was left when it was
    // awarded: with 12 left and 5 awarded, they log 12 and then have 17.
    const float remaining = GetTimeRemaining();
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].AddBonusLogEntry(remaining);
    bonusTime += x;
}

void GRaceStatus::StartMasterTimer() {
    // A second call while the clock runs does nothing; otherwise it would throw away the elapsed
    // time and notify the vehicles again.
    if (mMasterTimer.IsRunning()) return;
    // The clock starts from a value the race supplies, not necessarily from zero. ResetTiming uses
    // the same value.
    mMasterTimer.Reset(mRaceParameters != nullptr ? mRaceParameters->GetFloatAttrib839602AB() : 0.0f);
    mMasterTimer.Start();
    for (int i = 0; i < mRacerCount; ++i) {
        const HSIMABLE simable = mRacers[i].simable;
        if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().NotifyRaceClockStarted(simable);
    }
}

void GRaceStatus::ResetTiming() {
    mMasterTimer.Reset(mRaceParameters != nullptr ? mRaceParameters->GetFloatAttrib839602AB() : 0.0f);
    // Clearing this allows CheckTimeLimit to report an expired limit again in the next race.
    timeExpiredSent = 0;
    suddenDeath = 0;
    lastWholeSecond = 0;
    bonusTime = 0.0f;
    taskTime = 0.0f;
    for (auto& row : lapTimes)
        std::fill(std::begin(row), std::end(row), 0.0f);
    std::fill(std::begin(lapTimesTwin), std::end(lapTimesTwin), 0.0f);
}

void GRaceStatus::SetSectorOwner(uint32_t i, uint32_t r) {
    // Sectors and racers are numbered from 1 by the caller and from 0 in the table: sector 3 with
    // racer 2 stores 1 in entry 2, and racer 0 stores -1. Sector numbers out of range are ignored.
    if (i >= 1 && i <= kMaxSectors) sectorOwners[i - 1] = static_cast<int32_t>(r) - 1;
}

void GRaceStatus::SetSectorTime(uint32_t i, float t) {
    if (i >= 1 && i <= kMaxSectors) sectorTimes[i - 1] = t;
}

void GRaceStatus::SetSectorBestPoints(uint32_t i, float p) {
    if (i >= 1 && i <= kMaxSectors) sectorBestPoints[i - 1] = p;
}

void GRaceStatus::SetCheckpointSplit(int /*lap*/, int /*checkpoint*/, int /*racer*/, float /*seconds*/) {
    // The split table belongs to the route timing, which keeps no table yet.
}

// Ranking.

void GRaceStatus::CalculateRankings() {
    if (mRaceParameters == nullptr || mRaceActive != 1) return;
    GRacerInfo* lists[2][kMaxRacers];
    int counts[2] = {0, 0};
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        // Only groups 0 and 1 are ranked; a racer of another group keeps
        // its place.
        if (r.group != 0 && r.group != 1) continue;
        // Appending in slot order gives the sort a fixed starting order. The two lists are ranked
        // apart, so each group has its own place 1.
        lists[r.group][counts[r.group]++] = &r;
    }
    // Races without a kind rank by progress.
    const int kind = GetRaceKind();
    // An unknown or missing kind uses entry 0; the range test keeps -1 from indexing the table.
    const GRacerInfo::Better better = mRankingComparators[kind >= 0 && kind < kNumRaceKinds ? kind : 0];
    for (int g = 0; g < 2; ++g) {
        GRacerInfo** list = lists[g];
        const int n = counts[g];
        // An exchange sort: a pass compares position j with those before it and swaps where
        // CompareForRanking asks for it, after which j is settled and the next pass is one
        // shorter. The lists hold at most kMaxRacers entries, so the quadratic cost stays small.
        for (int j = n - 1; j >= 1; --j)
            for (int k = 0; k < j; ++k)
                if (GRacerInfo::CompareForRanking(*list[k], *list[j], better)) std::swap(list[k], list[j]);
        int humans = 0;
        for (int i = 0; i < n; ++i) {
            GRacerInfo& r = *list[i];
            const int newPlace = i + 1;
            // Must be worked out before the place is overwritten. Moving from 4 to 2 gives 2, so
            // gains are positive and losses negative.
            r.placeChange = r.place - newPlace;
            r.place = newPlace;
            if (r.GetIsHuman()) {
                r.aiPlace = 0;
                ++humans;
            } else {
                // The place among non-human racers only: third overall with one human ahead gives
                // 2. It relies on humans counting just those already passed in this group's list.
                r.aiPlace = newPlace - humans;
            }
        }
    }
}

// Expects the racer's new state to be stored already, since it counts the racers as they now
// stand. The exit message goes out when the last racer has left the old state, the enter message
// when exactly one is in the new one. With three racers moving from 1 to 2 in turn, the first move
// posts the enter and the third posts the exit.
void GRaceStatus::NotifyRacerStateChange(int oldState, int newState) {
    if (oldState == newState) return;
    int inOld = 0, inNew = 0;
    for (int i = 0; i < mRacerCount; ++i) {
        if (mRacers[i].state == oldState) ++inOld;
        if (mRacers[i].state == newState) ++inNew;
    }
    if (inOld == 0) {
        Hermes::MRaceStateExit m(static_cast<uint32_t>(oldState));
        m.Post(Hermes::Ports::kGameplay);
    }
    if (inNew == 1) {
        Hermes::MRaceStateEnter m(static_cast<uint32_t>(newState));
        m.Post(Hermes::Ports::kGameplay);
    }
}

// The per-frame update.

void GRaceStatus::Update(float dt) {
    RacePreparation& prep = RacePreparationService::Get();
    UpdateHurryUp(dt);
    if (World().GetDataValue(kMultiplayerItem) != 0 && !mHurryUpActive && IsRaceTypeIn(16, 22)) {
        const float t = GetMasterTimerTime();
        // True only in the frame where the clock passes the threshold. If that were 100 with a dt
        // of 0.5, a clock of 100.2 would fire, as 99.7 is below it, and 100.7 in the next frame
        // would not.
        if (t - dt < kHurryUpDuration && t >= kHurryUpDuration) {
            Hermes::MStartHurryUpTimer start(kHurryUpDuration);
            start.Post(Hermes::Ports::kGameplay);
        }
    }
    // Outside a race a pending jump is tried again in each update until it succeeds; only then is
    // the handle cleared.
    if (mRaceActive == 0 && pendingHandle != 0 && prep.JumpToMarker(pendingHandle)) pendingHandle = 0;
    if (mRaceActive == 1 && mRacerCount > 0) UpdateRace(dt);
    if (notifyWhenLoaded) UpdateLoading();
    if (waitForMusicTransition && !prep.IsSoundBankLoadPending()) {
        // Cleared along with the message, so one wait produces one notification.
        waitForMusicTransition = 0;
        Hermes::Message done(Hermes::Kinds::kMNotifyAudioTransitionDone, 16);
        done.Post(Hermes::Ports::kGameplay);
    }
}

void GRaceStatus::UpdateLoading() {
    RacePreparation& prep = RacePreparationService::Get();
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].simable != nullptr && !prep.IsVehicleLoaded(mRacers[i].simable)) return;
    if (!prep.AreCachedVehiclesReady() || !prep.IsStreamerIdle() || !prep.IsCarLoaderIdle()) return;
    Hermes::Message loaded(UCrc32("MLoadingComplete"), 16);
    loaded.Post(Hermes::Ports::kGameplay);
    notifyWhenLoaded = 0;
    prep.ServiceCarLoader();
}

// The order matters. Racers are updated first because the average and the ranking read their
// completion, and ranking comes before the splits because a split records the racer's place.
void GRaceStatus::UpdateRace(float dt) {
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].Update(dt);
    UpdateAverageCompletion();
    CalculateRankings();
    for (int i = 0; i < mRacerCount; ++i)
        UpdateQuarterSplits(mRacers[i]);
    UpdateBranchGates();
    UpdateGatedTrigger();

    if (mRaceParameters != nullptr) mRaceParameters->EnsurePacks();
    const float master = GetMasterTimerTime();
    const float limit = GetTimeLimit();
    Hermes::MNotifyRaceTime time(master, limit > 0.0f, GetTimeRemaining());
    time.Post(Hermes::Ports::kGameplay);
    const int whole = TruncateToInt(master);
    // Ticks are sent when the whole second rises, one message per frame at most: a clock going
    // from 3.9 to 5.1 in one frame sends a single tick.
    if (whole > lastWholeSecond) {
        lastWholeSecond = whole;
        Hermes::MNotifyRaceTimeSecTick tick(master);
        tick.Post(Hermes::Ports::kGameplay);
    }
    // Tests the race's own limit without bonus time. A limit above zero also means mRaceParameters
    // is set, because GetTimeLimit returns 0 without it, so it can be used unchecked below.
    if (limit > 0.0f) {
        // Races that keep their clock running restart a stopped master timer.
        if (mRaceParameters->IsFlag1C650104() && GetRaceType() != 35 && !mMasterTimer.IsRunning())
            mMasterTimer.Start();
        CheckTimeLimit();
    }
}

void GRaceStatus::UpdateAverageCompletion() {
    int nonHuman = 0;
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].simable != nullptr && !mRacers[i].GetIsHuman()) ++nonHuman;
    float sum = 0.0f, weights = 0.0f;
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        if (r.simable == nullptr) continue;
        // A human weighs as much as all the non-human racers together, and at least 1. One human
        // at 50 and three others at 30 give (50 * 3 + 90) / 6 = 40, where a plain mean would give
        // 35.
        const float w = r.GetIsHuman() ? static_cast<float>(std::max(1, nonHuman)) : 1.0f;
        sum += r.completion * w;
        weights += w;
    }
    // The floor of 1 on the divisor gives 0 when no slot has a vehicle.
    averageCompletion = sum / std::max(1.0f, weights);
}

void GRaceStatus::UpdateQuarterSplits(GRacerInfo& racer) {
    // The marks stand at 20, 40, 60 and 80 completion, and a split time of 0 means not yet
    // recorded. The highest unrecorded mark reached is written first, one per call.
    for (int mark = 3; mark >= 0; --mark) {
        if (racer.completion >= static_cast<float>(20 * (mark + 1)) && racer.splitTimes[mark] == 0.0f) {
            racer.splitTimes[mark] = racer.GetRaceTime();
            racer.splitPlaces[mark] = racer.place;
            return;
        }
    }
}

void GRaceStatus::CheckTimeLimit() {
    // The flag limits the expiry to one report per ResetTiming; without it, the message would go
    // out in each frame after time runs out.
    if (timeExpiredSent || GetTimeRemaining() > 0.0f) return;
    bool someRacing = false;
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].IsStillRacing()) someRacing = true;
    // With nobody left racing there is nothing to expire, and the flag stays clear.
    if (!someRacing) return;
    Hermes::MNotifyRaceTimeExpired expired;
    expired.Post(Hermes::Ports::kGameplay);
    timeExpiredSent = 1;
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        // Only humans still on the track are stopped and reported out of the race; the other
        // racers are left as they are.
        if (!r.GetIsHuman() || !r.IsStillRacing()) continue;
        r.ForceStop();
        Hermes::MNotifyRacerFinished m(r.simable, kOutOfRace);
        m.Post(Hermes::Ports::kGameplay);
    }
}

// Race flow.

int GRaceStatus::CountOpponentsToSpawn() const {
    RacePreparation& prep = RacePreparationService::Get();
    RaceWorld& world = World();
    if (world.GetDataValue(kSplitScreenItem) != 0) return 0;
    // The number wanted is settled by a chain in which later rules override earlier ones: the race
    // type, then practice or slotcar races, the chooser and finally booting straight into a race.
    int wanted = IsRaceTypeIn(9, 14) ? 4 : 8;
    if (mRaceParameters != nullptr && (mRaceParameters->IsPracticeMode() || mRaceParameters->IsSlotcarRace()))
        wanted = 1;
    const uint32_t mode = world.GameModeFlags();
    if ((mode & 6u) == 0 && prep.ChooserFlag()) wanted = 2;
    if (world.IsBootToRace()) wanted = prep.BootOpponentCount() + 1;
    if (prep.IsPracticeRace()) return 0;
    // Opponents already present count towards the total: 8 wanted with 3 present leaves 5, and a
    // surplus gives 0 rather than a negative count.
    return std::max(0, wanted - prep.PresentOpponentCount());
}

void GRaceStatus::SpawnAIOpponents() {
    RacePreparation& prep = RacePreparationService::Get();
    // Read before any opponent is created, so the number passed below runs on from those already
    // there: with 3 present, the new ones get 3, 4, 5 and so on.
    const int present = prep.PresentOpponentCount();
    const int n = CountOpponentsToSpawn();
    for (int i = 0; i < n; ++i) {
        const uint32_t candidate = prep.GetOpponentCandidate(i);
        // A candidate of 0 marks the end of the list, so fewer opponents than wanted may be
        // created.
        if (candidate == 0) break;
        prep.CreateLocalAIOpponent(candidate, nextOpponentId++, present + i);
    }
}

void GRaceStatus::Prepare() {
    RacePreparation& prep = RacePreparationService::Get();
    RaceWorld& world = World();
    EventSys::Post<ELoadingScreenOn>(EventSys::kGeneralQueue, 3, 0);
    for (int i = 0; i < 3; ++i)
        prep.RunLoadingFrame();

    opponentKeys.clear();
    // The slots must be empty before opponents join again, or the racers of the last race would
    // still be counted.
    ClearRacers();
    if ((world.GameModeFlags() & 6u) == 0) prep.ChooseOpponents();
    const bool online = world.GetDataValue(kOnlineItem) != 0;
    // Opponents are created and given grid positions here only offline; online, the entries are
    // used as GetOpponents returns them.
    if (!online) {
        if (world.GetDataValue(kSpawnOpponentsItem) != 0) SpawnAIOpponents();
        prep.AssignGridPositions();
    }

    std::vector<RacePreparation::GridEntry> grid;
    prep.GetOpponents(grid);
    // Entries with grid index -1 have no place on the grid and are dropped before the keys are
    // listed, so they do not join the race.
    grid.erase(std::remove_if(grid.begin(), grid.end(), [](const auto& e) { return e.gridIndex == -1; }),
               grid.end());
    // The order of opponentKeys follows from this sort, and PlaceGrid uses a key's position in
    // that list as its grid slot. A stable sort keeps entries with equal indices in the order they
    // were returned.
    std::stable_sort(grid.begin(), grid.end(),
                     [](const auto& a, const auto& b) { return a.gridIndex < b.gridIndex; });
    for (const auto& e : grid)
        opponentKeys.push_back(e.key);

    // Advances the process-wide generator.
    (void)RandomInt(65535);
    // Zeroed first because ReadDifficultyBias leaves the old value when there is nothing usable to
    // read; the last race's bias would otherwise carry over.
    difficultyBias = 0.0f;
    ReadDifficultyBias();
    prep.PrepareWorld();

    if (mRaceParameters != nullptr && mRaceParameters->GetRaceSubType() == 2) prep.ApplyTeamBonus(4);
    if (mRaceParameters != nullptr) mRaceParameters->EnsurePacks();
    const int teamSize =
        mRaceParameters != nullptr
            ? GameplayAttrib::Read<int32_t>(mRaceParameters->GetInstance(), kTeamSizeAttribute)
            : 0;
    // Whole-number division makes blocks of grid positions into teams: with a size of 4, positions
    // 0 to 3 are team 0 and 4 to 7 are team 1. A size of zero or less puts everyone in team 0.
    auto teamOf = [teamSize](int gridIndex) { return teamSize > 0 ? gridIndex / teamSize : 0; };
    int playerTeam = 0;
    for (const auto& e : grid)
        if (e.localHuman) {
            playerTeam = teamOf(e.gridIndex);
            // The first local human on the grid decides which team counts as the player's; without
            // one it stays team 0.
            break;
        }
    const bool driftMultiplayer = IsRaceTypeIn(23, 31) && world.GetDataValue(kMultiplayerItem) != 0;
    // Everyone outside the player's team is a rival. In multiplayer races of types 23 to 31,
    // artificial opponents are rivals whatever their team.
    for (const auto& e : grid)
        prep.SetRival(e.key, (driftMultiplayer && e.artificial) || teamOf(e.gridIndex) != playerTeam);

    const bool bodyOn = world.GetDataValue(kOnlineBodyItem) != 0;
    for (uint32_t key : opponentKeys) {
        prep.JoinRace(key, online, bodyOn);
        // A loading frame after each join keeps the loading screen running while the opponents are
        // brought in.
        prep.RunLoadingFrame();
    }

    // mRaceActive may not be 1 yet, so this flag is what makes CanReleaseVehicle protect the
    // racers' vehicles during setup. It must be lowered again afterwards.
    opponentSetupActive = 1;
    prep.SetupRacers();
    SetupRacerDetails();
    opponentSetupActive = 0;
    SetupDriftScoreFactors();

    if (mRaceParameters != nullptr) prep.PrepareRaceVehicles(mRaceParameters->GetCollectionKey());
    if (mPlayMode == 3 || online) prep.CommitAssets();
    prep.ResetSound();
}

// Posts a finish for racers of this machine who are still racing. Mode 0 gives reason 0 and other
// modes give kOutOfRace, except that mode 2 gives non-human racers reason 0 in race types 23 to
// 31.
void GRaceStatus::Finish(int mode) {
    Hermes::MStopHurryUpTimer stop;
    stop.Post(Hermes::Ports::kGameplay);
    const bool drift = IsRaceTypeIn(23, 31);
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        if (!r.GetIsLocalRacer() || !r.IsStillRacing()) continue;
        int reason = mode == 0 ? 0 : static_cast<int>(kOutOfRace);
        if (mode == 2 && drift && !r.GetIsHuman()) reason = 0;
        Hermes::MNotifyRacerFinished m(r.simable, reason);
        m.Post(Hermes::Ports::kGameplay);
    }
}

void GRaceStatus::FinishDisconnected() {
    // The opponents of the race are those joined to it, each held by its
    // racer.
    for (uint32_t key : opponentKeys) {
        const GRacerInfo* r = GetRacerInfoByOpponentId(key);
        // The opponent pointer needs no test, because the lookup matched the racer through it.
        if (r == nullptr || r->opponent->GetState() != GOpponent::kStateLeaving) continue;
        Hermes::MNotifyRacerFinished m(r->opponent->GetSimable(), kDisconnected);
        m.Post(Hermes::Ports::kGameplay);
    }
}

void GRaceStatus::ResetRaceData() {
    SetAllOpponentsActive(false);
    // All entries are restored to slot order, including unused slots, as the constructor leaves
    // them; only slots in use have their race data reset below.
    for (int i = 0; i < kMaxRacers; ++i)
        rankOrder[i] = &mRacers[i];
    for (int i = 0; i < mRacerCount; ++i) {
        mRacers[i].ResetRaceData();
        World().StopGhosts(i);
    }
}

void GRaceStatus::StartRace() {
    // Static, so the count survives the destruction of this object; the first race started in the
    // process is number 1.
    static uint32_t racesStarted = 0;
    raceNumber = ++racesStarted;
    if (!World().IsBootToRace()) World().UpdateStatistics(0);
    mStageTimer.Reset(0.0f);
    mRaceActive = 1;
    // Sets the clock back without starting it; StartMasterTimer does that separately.
    ResetTiming();
    restartAllowed = 1;
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p != nullptr; p = IPlayer::Next(p, PLAYER_ALL))
        if (p->InPursuitBreaker()) p->EndPursuitBreaker();
    // The race-flow scripts may have listed the checkpoints already.
    if (checkpoints.empty()) FillCheckpoints();
    activeTriggerCount = 0;
    // Counts only checkpoint triggers with a non-zero activation count, among all those that exist
    // rather than just the listed ones.
    for (TriggerIterator it(GTrigger::kCheckpoint); const GTrigger* t = it.Get(); it.Next())
        if (t->GetActivationCount() != 0) ++activeTriggerCount;
    difficultyAdjusted = 0;
}

// Works from mRacerCount and opponentKeys, so it must run before Prepare or ClearRacers empties
// them.
void GRaceStatus::Cleanup() {
    RaceWorld& world = World();
    for (int i = 0; i < mRacerCount; ++i)
        world.ReleaseTimelines(i);
    for (uint32_t key : opponentKeys)
        world.LeaveRace(key);
    world.FlushDeferredReleases();
    if (IsOnline()) world.OnRaceUnload();
    if (mRaceParameters != nullptr && mRaceParameters->IsPracticeMode())
        RacePreparationService::Get().RestoreOpponentsAfterPractice();
}

void GRaceStatus::SetRoaming() {
    RaceWorld& world = World();
    RacePreparation& prep = RacePreparationService::Get();
    // Blocks until the streamer is idle, running loading frames so that its work can go on
    // meanwhile.
    while (!prep.IsStreamerIdle())
        prep.RunLoadingFrame();
    mRaceActive = 0;
    // The finish and checkpoint triggers' effects go with race mode.
    for (TriggerIterator it(GTrigger::kFinish | GTrigger::kCheckpoint); GTrigger* t = it.Get(); it.Next())
        t->DestroyEffects();
    mPlayMode = 3;
    // From here on the race queries give their no-race answers, so anything that needs the race's
    // parameters has to come earlier.
    mRaceParameters = nullptr;
    isLoading = 0;
    ResetRoute();
    // Free roaming has no race route for a presentation reset to mark again.
    mBuiltRoute = RouteSpec{};
    mHasBuiltRoute = false;
    mStageTimer.Reset(0.0f);
    mStageTimer.Start();
    world.ResetWorldForRoaming();
    if (world.IsBootToRace()) ELoadingScreenOff::Post(10);
    Hermes::Message roam(Hermes::Kinds::kMNotifyRoamStarted, 16);
    roam.Post(Hermes::Ports::kGameplay);
}

void GRaceStatus::ClearRacers() {
    World().KillRaceVehicles();
    // The slots themselves keep their contents; AddRacer resets each one when it is taken again.
    mRacerCount = 0;
}

// Passes when no racer is below the state, so racers already beyond it count, as does having no
// racers at all.
bool GRaceStatus::StateCheckAll(int s) const {
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].state < s) return false;
    return true;
}

bool GRaceStatus::StateCheck(int s, int kind) const {
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        const bool human = r.GetIsHuman();
        // Kind 1 checks the humans and kind 2 the others. Any other kind matches nobody, so the
        // answer is then true.
        const bool ofKind = (kind == 1 && human) || (kind == 2 && !human);
        if (ofKind && r.state < s) return false;
    }
    return true;
}

bool GRaceStatus::StateCheckAny(int s) const {
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].state == s) return true;
    return false;
}

// Asks whether exactly one racer is in the state, which holds from the first arrival until a
// second one joins it.
bool GRaceStatus::StateCheckFirst(int s) const {
    int n = 0;
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].state == s) ++n;
    return n == 1;
}

void GRaceStatus::StateOverrideAll(int s) {
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].SetState(s);
}

void GRaceStatus::StateCatchupAll(int from, int to) {
    // Moves only racers exactly in the from state; those behind or already further on are left
    // alone.
    for (int i = 0; i < mRacerCount; ++i)
        if (mRacers[i].state == from) mRacers[i].SetState(to);
}

void GRaceStatus::EnableDamage(bool on) {
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].EnableDamage(on);
}

void GRaceStatus::EndStopAll() {
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].EndForceStop();
}

namespace {

void ApplyPlayerViews() {
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p != nullptr; p = IPlayer::Next(p, PLAYER_ALL))
        p->RefreshView();
}

} // namespace

void GRaceStatus::ChangeToPlayerView() {
    int view = 1;
    // Players are numbered from 1 in list order, each with a view of its own, and the views are
    // refreshed only after all are assigned.
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p != nullptr; p = IPlayer::Next(p, PLAYER_ALL))
        p->SetViewIndex(view++);
    ApplyPlayerViews();
}

void GRaceStatus::ChangeToCinematicView() {
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p != nullptr; p = IPlayer::Next(p, PLAYER_ALL))
        p->SetViewIndex(p == IPlayer::GetFirst(PLAYER_ALL) ? 1 : -1);
    ApplyPlayerViews();
}

void GRaceStatus::FinalizeStatistics() {
    for (int i = 0; i < mRacerCount; ++i)
        mRacers[i].raceTimer.Reset(mRacers[i].results.finalRaceTime);
}

void GRaceStatus::PickBestShadowCarRecording() {
    ShadowCarRecords* records = ShadowCarRecords::Get();
    if (records == nullptr || World().IsBootToRace()) return;
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        if (!r.GetIsHuman() || !r.GetIsLocalRacer() || !ShadowCarRecords::IsRecordingAllowed()) continue;
        // Uses the bonus that CalculateStatistics stored, so that must have run first. A bonus
        // equal to the best is kept; a lower one is passed on as 0.
        records->KeepBest(r.raceBonus >= records->GetBestValue() ? r.raceBonus : 0);
    }
}

void GRaceStatus::DoDDayReset() {
    if (mRaceParameters != nullptr && mRaceParameters->IsFlag8CB01ABF())
        RacePreparationService::Get().SaveAndRepairOpponents();
}

// Car damage.

void GRaceStatus::OnCarDamage(HSIMABLE simable, float newLevel, uint32_t flagWord) {
    GRacerInfo* racer = GetRacerInfo(simable);
    // The old level comes from the opponent and must be read before ApplyRacerDamage replaces it
    // at the end. A racer without an opponent starts from 0.
    const float old = racer != nullptr && racer->opponent != nullptr ? racer->opponent->GetDamage() : 0.0f;
    RacerVehicles& vehicles = Vehicles();
    const bool live = simable != nullptr && vehicles.Exists(simable);
    if (live && vehicles.IsPlayer(simable)) {
        uint32_t flasher = 0, text = 0;
        // A message appears only when the level crosses a threshold, not while it stays above.
        // Level 2 is tested first, so a hit that crosses both shows just that one.
        if (old < kDamageFlasherLevel2 && newLevel >= kDamageFlasherLevel2) {
            flasher = kDamageFlasher2;
            text = kDamageText2;
        } else if (old < kDamageFlasherLevel1 && newLevel >= kDamageFlasherLevel1) {
            flasher = kDamageFlasher1;
            text = kDamageText1;
        }
        if (flasher != 0)
            EFlasherGeneric::Post(vehicles.PlayerNumber(simable), World().GetLanguageText(text), 0u, flasher,
                                  1, 1, 2);
    }
    if (live && old < kDamageTotalledLevel && newLevel >= kDamageTotalledLevel) {
        // Two bits of the flag word form a number from 0 to 3: 0x2 adds 1 and 0x8 adds 2, so 0xA
        // gives 3.
        const int selector = ((flagWord & 0x2) ? 1 : 0) + ((flagWord & 0x8) ? 2 : 0);
        vehicles.DamageWheels(simable, selector);
    }
    ApplyRacerDamage(simable, newLevel);
}

void GRaceStatus::ApplyRacerDamage(HSIMABLE simable, float level) {
    GRacerInfo* racer = GetRacerInfo(simable);
    if (racer == nullptr || !racer->IsStillRacing()) return;
    if (racer->opponent != nullptr) racer->opponent->SetDamage(level);
    // In multiplayer the damage level has been stored by now, but the racer is not totalled from
    // here.
    if (World().GetDataValue(kMultiplayerItem) != 0) return;
    // Written as a negated comparison so that a level that is not a number also returns. The
    // reason test keeps a racer from being totalled twice.
    if (!(level >= kDamageTotalledLevel) || racer->TestFinishReason(kTotalled)) return;
    const bool artificial = racer->opponent != nullptr && racer->opponent->IsArtificial();
    // Artificial opponents in race types 23 to 31 take the damage but stay in the race.
    if (IsRaceTypeIn(23, 31) && artificial) return;
    racer->Totalled();
    if (artificial) World().ReturnOpponentCharacter(racer->character);
}

// Statistics.

void GRaceStatus::UpdatePostRaceStats() {
    if (!World().IsBootToRace()) World().UpdateStatistics(1);
}

void GRaceStatus::CalculateStatistics() {
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        // The reward reads neither the player number nor the group.
        GHeatResult result = r.MakeResultRecord();
        result.playerNumber = 0;
        result.group = 0;
        GEventReward reward{};
        GEvent::ComputeEventReward(r.opponent, reward, result, mRaceParameters);
        // Kept in the slot for PickBestShadowCarRecording, which reads it later.
        r.raceBonus = reward.bonus;
        if (r.opponent != nullptr && r.opponent->IsLocalHuman()) {
            Hermes::MNotifyPlayerRanking ranking;
            ranking.PlayerIndex = r.opponent->GetPlayerNumber();
            ranking.Placement = r.place;
            ranking.Post(Hermes::Ports::kGameplay);
        }
    }
}

void GRaceStatus::StoreStatistics() {
    GEvent* event = GEvent::Get();
    if (event == nullptr) return;
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        // Results are kept under the racer's opponent.
        if (r.opponent == nullptr) continue;
        GHeatResult result = r.MakeResultRecord();
        // Only local humans have a player number; other racers are stored with -1.
        result.playerNumber = r.opponent->IsLocalHuman() ? r.opponent->GetPlayerNumber() : -1;
        event->SetRacerHeatResult(r.opponent, result);
    }
}

// The start grid.

namespace {

// The ground-plane unit vector of a direction, and the side across it.
Vector3 Flat(const Vector3& d) {
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    // Height is dropped before scaling: {3, 9, 4} becomes {0.6, 0, 0.8}. A vertical or zero
    // direction has no ground part, so the z axis is used rather than dividing by zero.
    return len > 0.0f ? Vector3{d.x / len, 0.0f, d.z / len} : Vector3{0.0f, 0.0f, 1.0f};
}
Vector3 Side(const Vector3& d) {
    const Vector3 f = Flat(d);
    // A quarter turn on the ground plane: facing {0, 0, 1} gives {1, 0, 0}.
    return {f.z, 0.0f, -f.x};
}

} // namespace

void GRaceStatus::GridRowPose(int i, const Vector3& position, const Vector3& direction, Vector3& out) {
    const Vector3 f = Flat(direction), side = Side(direction);
    // Two cars share a row: slots 0 and 1 stand in row 0, and slot 5 stands two rows back. Even
    // slots go to the negative side and odd ones to the positive; the height is that of the base
    // position.
    const float back = kGridRowSpacing * static_cast<float>(i / 2);
    const float across = (i % 2 != 0) ? kGridRowSide : -kGridRowSide;
    out = {position.x - f.x * back + side.x * across, position.y, position.z - f.z * back + side.z * across};
}

// Places each racer by the first method that works: its slot's own marker, a road point behind the
// given marker, or rows of two behind the base position. The base is the marker if it has a
// position, else the race's start.
void GRaceStatus::PlaceGrid(GRuntimeInstance* marker) {
    opponentSetupActive = 1;
    Vector3 basePosition{}, baseDirection{0.0f, 0.0f, 1.0f};
    const bool atMarker = marker != nullptr && marker->GetPosition(basePosition);
    if (atMarker) {
        marker->GetDirection(baseDirection);
    } else if (mRaceParameters != nullptr) {
        mRaceParameters->GetStartPosition(basePosition);
        mRaceParameters->GetStartDirection(baseDirection);
    }
    if (mRaceParameters != nullptr) mRaceParameters->EnsurePacks();
    const Attrib::Instance* race = mRaceParameters != nullptr ? mRaceParameters->GetInstance() : nullptr;
    // Positions follow opponentKeys, which Prepare put in grid order. A key without a racer is
    // skipped and leaves its slot empty, so the others do not move up.
    const int count = std::min(mRacerCount, static_cast<int>(opponentKeys.size()));
    for (int i = 0; i < count; ++i) {
        GRacerInfo* racer = GetRacerInfoByOpponentId(opponentKeys[i]);
        if (racer == nullptr) continue;
        Vector3 position{}, direction = baseDirection;
        bool placed = false;
        // The grid slot's own start marker.
        const uint32_t own =
            GameplayAttrib::Read<uint32_t>(race, kGridMarkersAttribute, static_cast<uint32_t>(i));
        if (GRuntimeInstance* start = own != 0 ? GRuntimeInstance::FindOfKind(kKindMarker, own) : nullptr)
            placed = start->GetPosition(position) && start->GetDirection(direction);
        // Behind the marker along the road.
        Vector3 point{}, forward{};
        if (!placed && atMarker &&
            World().RoadPointBehind(basePosition, baseDirection, kGridRoadSpacing * static_cast<float>(i),
                                    point, forward)) {
            const Vector3 side = Side(forward);
            const float across = (i % 2 != 0) ? kGridRoadSide : -kGridRoadSide;
            position = {point.x + side.x * across, point.y, point.z + side.z * across};
            direction = forward;
            placed = true;
        }
        if (!placed) {
            GridRowPose(i, basePosition, baseDirection, position);
            direction = baseDirection;
        }
        if (racer->simable != nullptr && Vehicles().Exists(racer->simable))
            Vehicles().ResetAndWarp(racer->simable, position, direction);
        racer->SetHandicap(handicap);
    }
    opponentSetupActive = 0;
}

// Sectors and checkpoints.

const GTrigger* GRaceStatus::GetSectorTrigger(int i) const {
    if (mRaceParameters == nullptr || i < 0) return nullptr;
    const uint32_t key =
        GameplayAttrib::Read<uint32_t>(mRaceParameters->GetInstance(), kSectorTriggersAttribute, uint32_t(i));
    GRuntimeInstance* found = key != 0 ? GRuntimeInstance::FindOfKind(kKindTrigger, key) : nullptr;
    // The downcast relies on the lookup having been asked for kKindTrigger; a null result stays
    // null.
    return static_cast<const GTrigger*>(found);
}

void GRaceStatus::SetSectorDistances() {
    if (mRaceParameters == nullptr) return;
    mRaceParameters->EnsurePacks();
    // Clamped so that a count larger than the table cannot write past its end.
    const int n = std::clamp(static_cast<int>(sectorCount), 0, kMaxSectors);
    for (int i = 0; i < n; ++i) {
        float distance = 0.0f;
        const GTrigger* trigger = GetSectorTrigger(i);
        Vector3 position{};
        uint16_t segment = 0, fraction = 0;
        // Distances are measured along the route of the racer in slot 0, so that route must be in
        // place first. If any step fails, the sector gets distance 0.
        if (trigger != nullptr && trigger->GetPosition(position) &&
            World().LocateOnRoad(position, segment, fraction) &&
            !mRacers[0].GetRouteDistanceOfRoadPosition(distance, segment, fraction))
            distance = 0.0f;
        sectorDistances[i] = distance;
    }
}

void GRaceStatus::FillCheckpoints() {
    checkpoints.clear();
    if (mRaceParameters == nullptr) return;
    const int n = mRaceParameters->GetNumCheckpoints();
    for (int i = 0; i < n; ++i)
        if (const GTrigger* t = mRaceParameters->GetCheckpointTrigger(i))
            checkpoints.push_back(static_cast<const GRuntimeInstance*>(t));
}

namespace {

// A listed checkpoint's trigger: the entry when it is a live trigger (the
// list takes what the race-flow scripts hand it), else null.
const GTrigger* LiveTrigger(const void* entry) {
    if (entry == nullptr) return nullptr;
    // The entry is only compared with the existing triggers and not dereferenced, so a pointer to
    // a trigger that has gone is simply not found.
    for (TriggerIterator it; const GTrigger* t = it.Get(); it.Next())
        if (static_cast<const void*>(static_cast<const GRuntimeInstance*>(t)) == entry) return t;
    return nullptr;
}

} // namespace

int GRaceStatus::GetCheckpointsLeft(const GRacerInfo& racer) const {
    const int perLap = GetCheckpointCount() + 1; // the checkpoints and the finish
    const int passed = std::clamp(racer.checkpointsThisLap, 0, perLap);
    if (!IsLapped()) return perLap - passed;
    // A lap count below 1 is taken as one lap. With 3 checkpoints, 3 laps, one lap done and one
    // checkpoint passed, two laps are left: 4 - 1 + 1 * 4 = 7.
    const int lapsLeft = std::max(1, int(lapCount)) - racer.results.lapsCompleted;
    if (lapsLeft <= 0) return 0;
    return perLap - passed + (lapsLeft - 1) * perLap;
}

bool GRaceStatus::GetCheckpointAhead(const GRacerInfo& racer, int k, Vector3& out) const {
    if (k < 0 || k >= GetCheckpointsLeft(racer)) return false;
    const int perLap = GetCheckpointCount() + 1;
    // k counts from the next checkpoint and wraps into the next lap. With 3 checkpoints and 2
    // passed, k = 1 gives 3, the finish, and k = 2 gives 0, the first checkpoint again.
    const int j = (std::clamp(racer.checkpointsThisLap, 0, perLap) + k) % perLap;
    if (j < GetCheckpointCount()) {
        const GTrigger* t = LiveTrigger(checkpoints[static_cast<size_t>(j)]);
        return t != nullptr && t->GetPosition(out);
    }
    if (mRaceParameters == nullptr || !mRaceParameters->HasFinish()) return false;
    // A finish trigger's own position is preferred; the race's stored finish position is used only
    // when there is no trigger.
    if (const GTrigger* finish = mRaceParameters->GetFinishTrigger()) return finish->GetPosition(out);
    mRaceParameters->GetFinishPosition(out);
    return true;
}

void GRaceStatus::SetNextCheckpointPos(GRuntimeInstance* trigger) {
    // Remembered even when no marker is shown. Passing null clears it and takes the marker away.
    nextCheckpoint = trigger;
    Vector3 position{}, direction{0.0f, 0.0f, 1.0f};
    if (trigger != nullptr && mRaceParameters != nullptr && mRaceParameters->IsFlag2AD67092() &&
        trigger->GetPosition(position)) {
        trigger->GetDirection(direction);
        World().PlaceCheckpointMarker(position, direction);
    } else {
        World().ReleaseCheckpointMarker();
    }
}

// The turn indicator and the race line.

void GRaceStatus::ShowTurnIndicator(int racer, GRuntimeInstance* marker) {
    const GRacerInfo* r = GetRacerInfoByIndex(racer);
    if (r == nullptr) return;
    const bool live = r->simable != nullptr && Vehicles().Exists(r->simable);
    // Nothing is shown for a vehicle that an AI is driving.
    if (live && Vehicles().HasActiveAIDriver(r->simable)) return;
    const int left = GameplayAttrib::Read<int32_t>(marker, kTurnLeftAttribute);
    const int right = GameplayAttrib::Read<int32_t>(marker, kTurnRightAttribute);
    ETurnIndicatorOn::Post(Vehicles().PlayerNumber(r->simable), left, right);
}

void GRaceStatus::HideTurnIndicator(int racer) {
    const GRacerInfo* r = GetRacerInfoByIndex(racer);
    if (r != nullptr) ETurnIndicatorOff::Post(Vehicles().PlayerNumber(r->simable));
}

void GRaceStatus::SetupAIRaceLine() {
    if (mRaceParameters == nullptr) return;
    // The new line must be loaded before the vehicles are told to reload theirs.
    World().LoadRaceLine(mRaceParameters->GetTrackLayoutKey());
    for (int i = 0; i < mRacerCount; ++i) {
        const HSIMABLE simable = mRacers[i].simable;
        if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().ReloadRaceLine(simable);
    }
}

// Handicaps are added to what the slots already hold, so a second call for the same racers would
// add them again. Prepare calls it once, after SetupRacers.
void GRaceStatus::SetupRacerDetails() {
    // The names the racers joined with are kept (clearing them here would
    // lose the players' names, which nothing sets again); team races name
    // their teams.
    RaceWorld& world = World();
    const bool team = mRaceParameters != nullptr && mRaceParameters->GetRaceSubType() == 2;
    if (team) {
        int firstPlayerSlot = -1;
        for (int i = 0; i < mRacerCount && firstPlayerSlot < 0; ++i)
            if (mRacers[i].GetIsLocalPlayer()) firstPlayerSlot = i;
        for (int s = 0; s < mRacerCount; ++s) {
            GRacerInfo& r = mRacers[s];
            // Teams are blocks of four slots: 0 to 3 are group 0 and 4 to 7 are group 1, the two
            // groups that CalculateRankings ranks.
            r.group = s / 4;
            const char* text = world.GetLanguageText(s < 4 ? kTeamNameA : kTeamNameB);
            std::snprintf(r.name, sizeof r.name, "%s", text != nullptr ? text : "");
            // Applies only when the first local player is in the first team: slot 5 then gains 9,
            // while slots 0 to 3 gain nothing.
            if (firstPlayerSlot >= 0 && firstPlayerSlot / 4 == 0) r.handicap += 9.0f * float(s / 4);
        }
        return;
    }
    if (IsRaceTypeIn(3, 5) && (mRaceParameters == nullptr || !mRaceParameters->IsFlag852ECE38())) {
        for (int s = 0; s < mRacerCount; ++s)
            mRacers[s].handicap += float(s);
    } else if (IsRaceTypeIn(23, 31) && world.GetDataValue(kMultiplayerItem) != 0) {
        for (int s = 0; s < mRacerCount; ++s) {
            mRacers[s].flags |= kRacerCountdownDisabled;
            // Slots are treated as pairs, with the second of each, slots 1, 3, 5 and so on,
            // gaining 2.
            if (s % 2 == 1) mRacers[s].handicap += 2.0f;
        }
    }
}
