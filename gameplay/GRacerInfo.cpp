/*
 * Tracks one racer through a race: timing, route progress, statistics, finish and score. The
 * per-step update drives the rest: it ticks the named timer, plays out a wreck, measures speeds
 * and distances, then refreshes progress, on which completion times, ranking and split gaps
 * depend. Lap and checkpoint notices restart the lap and split timers and move the counters that
 * the progress sums read. Finishing turns a reason into results, stops the timers and derives the
 * score last, while racers that have not finished can have their figures estimated first. Vehicle
 * calls mostly check that the handle still exists, and other systems hear of changes through
 * posted messages.
 */
#include "gameplay/GRacerInfo.h"
#include "gameplay/GStats.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Random.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/RaceServices.h"
#include "gameplay/ShadowCarRecords.h"
#include "gameplay/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kZoomInWhite = StringHash("ZOOMINWHITE");
constexpr uint32_t kWheelieLongText = 0x2C7C7040u;
constexpr uint32_t kWheelieMetresText = 0xDA4BE1E6u;
constexpr uint32_t kWheelieFeetText = 0xEFB8B863u;
constexpr uint32_t kWheelieDistanceText = 0x5B8B4DACu;
constexpr uint32_t kFalseStartText = 0x38809A24u;
// These numbers are arguments to GetDataValue. The units item selects metres when it reads 1 and
// feet otherwise; the other three are only tested against zero.
constexpr int kUnitsItem = 5052;
constexpr int kOnlineItem = 3036;
constexpr int kSplitScreenItem = 3035;
constexpr int kMultiplayerItem = 3037;
constexpr float kFeetPerMetre = 3.2808f;
// Time bonus points are rounded up to a multiple of this step, so it must stay above zero because
// it is also the divisor.
constexpr float kPointsStep = 1.0f;

RacerVehicles& Vehicles() {
    return RacerVehiclesService::Get();
}
RaceWorld& World() {
    return RaceWorldService::Get();
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool IsOnline() {
    return World().GetDataValue(kOnlineItem) != 0;
}

// A handle can be non-null and still name a vehicle that is gone, so both tests are needed before
// a vehicle call.
bool Live(HSIMABLE simable) {
    return simable != nullptr && Vehicles().Exists(simable);
}

GRaceParameters* CurrentRace() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceParameters() : nullptr;
}

// A value of the tuning collection "default"; 0 when absent.
template <class T> T Tuning(uint32_t key) {
    const Attrib::Instance tuning(GRacerInfo::kTuningClass, Attrib::kDefaultCollectionKey);
    return GameplayAttrib::Read<T>(&tuning, key);
}

// Wheelie points for a distance: over the race length held within 400..1000
// metres, times the points class's wheelie factor (0 when absent).
float WheeliePoints(float distance) {
    GRaceParameters* params = CurrentRace();
    // Without a race the length is 0, which the clamp below lifts to 400, so the division never
    // meets zero. Holding 100 metres in an 800 metre race gives 0.125 times the factor; in a 200
    // metre race it gives 0.25 times the factor.
    const float length = params != nullptr ? params->GetRaceLength() : 0.0f;
    const Attrib::Instance points(GRacerInfo::kPointsClass, GRacerInfo::kPointsCollection);
    const float factor = GameplayAttrib::Read<float>(&points, GRacerInfo::kWheeliePointsFactor);
    return distance / std::clamp(length, 400.0f, 1000.0f) * factor;
}

// The racer of the opponent manager's first local human opponent; without
// a manager, the first local human racer. Null when that opponent has no
// racer.
const GRacerInfo* FirstLocalHumanRacer() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return nullptr;
    if (GOpponentManager* manager = GOpponentManager::Get()) {
        for (auto it = manager->Begin(); it.Get() != nullptr; it.Next())
            if (it.Get()->IsLocalHuman()) return race->GetRacerInfoForOpponent(it.Get());
        return nullptr;
    }
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.opponent != nullptr && r.opponent->IsLocalHuman()) return &r;
    }
    return nullptr;
}

// The hub's difficulty tier as an index of the four tier values.
int TierIndex() {
    // The clamp keeps an unexpected tier inside the four-entry tables that the extrapolation rules
    // index with it.
    return std::clamp(World().GetHubDifficultyTier(), 0, 3);
}

// Formats one number with a language text used as its format. The text is
// data: only a text with exactly one floating-point conversion (flags, width
// and precision allowed) and "%%" escapes is used as a format; any other
// text gets the number in "%.1f" form followed by the text.
void FormatNumber(char* out, int size, const char* format, float value) {
    int conversions = 0;
    bool usable = format != nullptr;
    // Walks the text once and counts conversions. "%5.1f m" passes with one; "%d" fails on its
    // letter; "100%%" has none and so goes to the fallback form.
    for (const char* p = format; usable && *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // strchr also finds the terminating zero of its search string, so without the explicit
        // test for '\0' this loop would run past the end of a text that stops after "%".
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == '\0' || std::strchr("fFeEgG", *p) == nullptr) usable = false;
        ++conversions;
        // The loop header would step over the terminator if a text ending in a bare "%" were not
        // left here.
        if (*p == '\0') break;
    }
    if (usable && conversions == 1) {
        std::snprintf(out, static_cast<size_t>(size), format, static_cast<double>(value));
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%.1f %s", static_cast<double>(value),
                      format != nullptr ? format : "");
    }
}

// Fills a language text with a name: its first "%s" takes the name, "%%"
// gives "%"; the text is data, so nothing else in it is a conversion.
void FormatName(char* out, size_t size, const char* format, const char* name) {
    size_t n = 0;
    bool used = false;
    auto put = [&](char c) {
        // One byte is kept back for the terminator, and characters that no longer fit are dropped.
        // With size 0 nothing is written at all.
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !used) {
            // A null name inserts nothing but still uses up the "%s". A later "%s" is copied as
            // plain text, so "%s: 100%% %s" with "Car" becomes "Car: 100% %s".
            for (const char* q = name; q != nullptr && *q != '\0'; ++q)
                put(*q);
            used = true;
            ++p;
        } else {
            put(*p);
        }
    }
    if (size > 0) out[n] = '\0';
}

} // namespace

void GElapsedTimer::Clear() {
    interval = 1.0f;
    active = 0;
    elapsed = 0.0f;
    nameHash = 0;
    std::memset(name, 0, sizeof name);
    owner = nullptr;
}

// The racer owns both timelines. Deleting a null pointer does nothing, so a racer without ghosts
// needs no test.
GRacerInfo::~GRacerInfo() {
    delete recordTimeline;
    delete playbackTimeline;
}

// Ghost cars.

namespace {

// The ghost hooks act for a local human player, never in a game started
// straight into a race.
bool TakesGhosts(const GRacerInfo& racer) {
    return !World().IsBootToRace() && racer.opponent != nullptr && racer.opponent->IsLocalHuman();
}

void LogGhostTelemetry(const ShadowCarRecords& records) {
    char text[16];
    // A 32-bit value prints as at most eight hex digits, so the buffer holds it with its
    // terminator.
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(records.GetGhostSource()));
    CareerServicesService::Get().LogTelemetry(GRacerInfo::kGhostTelemetryCategory,
                                              GRacerInfo::kGhostTelemetryEvent, text);
}

} // namespace

// Begins a new recording into the current ghost car. Each early return comes before the delete, so
// a refused call leaves an earlier recording as it was.
void GRacerInfo::StartRecording() {
    if (!TakesGhosts(*this) || !ShadowCarRecords::IsRecordingAllowed()) return;
    ShadowCarRecords* records = ShadowCarRecords::Get();
    LoadableGhostCar* current = records != nullptr ? records->GetCurrent() : nullptr;
    if (current == nullptr) return;
    delete recordTimeline;
    // The ghost car is told which vehicle to follow before the timeline is built on it and starts
    // to record.
    current->SetSourceVehicle(ISimable::HandleValue(simable));
    recordTimeline = new Timeline(current);
    recordTimeline->Record();
}

void GRacerInfo::SpawnGhosts() {
    if (!TakesGhosts(*this) || !ShadowCarRecords::IsPracticeRace()) return;
    ShadowCarRecords* records = ShadowCarRecords::Get();
    if (records == nullptr) return;
    for (int i = 0; i < records->GetShadowCount(); ++i) {
        LoadableGhostCar* shadow = records->GetShadow(i);
        if (shadow == nullptr) continue;
        delete playbackTimeline;
        playbackTimeline = new Timeline(shadow);
        playbackTimeline->Spawn();
        LogGhostTelemetry(*records);
    }
}

// Plays what SpawnGhosts prepared and does nothing if that has not run. The shadow is matched by
// pointer against the timeline's target, so shadows that the held timeline was not built on are
// passed over.
void GRacerInfo::StartGhosts() {
    if (!TakesGhosts(*this) || playbackTimeline == nullptr) return;
    const ShadowCarRecords* records = ShadowCarRecords::Get();
    if (records == nullptr) return;
    for (int i = 0; i < records->GetShadowCount(); ++i) {
        if (records->GetShadow(i) != playbackTimeline->GetTarget()) continue;
        playbackTimeline->Play();
        LogGhostTelemetry(*records);
    }
}

// Stopping keeps the timeline object, so it can be played again; ReleaseTimelines is what gives it
// up.
void GRacerInfo::StopGhosts() {
    if (playbackTimeline != nullptr && ShadowCarRecords::IsPracticeRace()) playbackTimeline->Stop();
}

void GRacerInfo::UpdateTimelines(float dt) {
    if (recordTimeline != nullptr) recordTimeline->Update(dt);
    if (playbackTimeline != nullptr) playbackTimeline->Update(dt);
}

void GRacerInfo::ReleaseTimelines() {
    // Walks the addresses of the two members so that each can be set to null after its delete.
    // Without that the destructor would delete the same timeline a second time.
    for (Timeline** timeline : {&recordTimeline, &playbackTimeline}) {
        if (*timeline == nullptr) continue;
        (*timeline)->Release();
        delete *timeline;
        *timeline = nullptr;
    }
}

GRacerInfo::GRacerInfo() {
    elapsedTimer.Clear();
    ResetAll();
    // The position in both tables is fixed by ApplyFinishRule, which picks entry 0 to 3 from the
    // race type. Reordering one table means changing that method and the other table too.
    extrapolationRules[0] = &GRacerInfo::ExtrapolateByProgress;
    extrapolationRules[1] = &GRacerInfo::ExtrapolateTrapSpeed;
    extrapolationRules[2] = &GRacerInfo::ExtrapolateWheelie;
    extrapolationRules[3] = &GRacerInfo::ExtrapolateDrift;
    finishRules[0] = &GRacerInfo::FinishRuleTotalled<0>;
    finishRules[1] = &GRacerInfo::FinishRuleTotalled<1>;
    finishRules[2] = &GRacerInfo::FinishRuleTotalled<2>;
    finishRules[3] = &GRacerInfo::FinishRuleTotalled<3>;
}

// Clears identity as well as race data. The vehicle handle is dropped before ResetRaceData runs,
// so that call makes no change to the vehicle the racer had until now.
void GRacerInfo::ResetAll() {
    index = -1;
    opponent = nullptr;
    simable = nullptr;
    character = nullptr;
    startPosition = {};
    savedPursuitLevel = 0.0f;
    startDirection = {};
    startSpeed = 0.0f;
    ResetRaceData();
    characterRank = 0;
    std::memset(name, 0, sizeof name);
    std::memset(secondName, 0, sizeof secondName);
    handicap = 0.0f;
    group = 0;
    // ResetRaceData keeps the countdown-disabled flag; a full reset drops that one too.
    flags = 0;
    inWheelie = 0;
    wheelieDone = 0;
    speedRatingFactor = 1.0f;
    wheelieAnchor = {};
    nextGoal = 0;
}

// Prepares the same racer for another run: the opponent, vehicle, name and saved start pose stay.
void GRacerInfo::ResetRaceData() {
    // Clearing kRacerStarted here is what lets StartRace act again; only the countdown switch
    // survives.
    flags &= kRacerCountdownDisabled;
    results = RacerResults{};
    // A negative value means no lap time yet. ApplyFinishRule tests for it, and NotifyLapStarted
    // treats anything under one second as no best lap.
    results.bestLapTime = -1.0f;
    lastLapTime = -1.0f;
    std::fill(std::begin(trapPlaces), std::end(trapPlaces), -1);
    // Written directly and not through SetState, so a reset posts no exit or enter messages.
    state = kRacerStateReset;
    wreckSideDirection = {0, 0, 1};

    place = 0;
    aiPlace = 0;
    completion = lapCompletion = bestCompletion = 0.0f;
    checkpointsThisLap = 0;
    std::fill(std::begin(bonusLog), std::end(bonusLog), 0.0f);
    bonusCount = 0;
    distanceToCheckpoint = distanceDriven = spareDistance = humanFlagTime = 0.0f;
    std::fill(std::begin(completionTimes), std::end(completionTimes), 0.0f);
    finishedReversing = 0;
    airTime = longestAirTime = 0.0f;
    checkpointRaceTime = updateTime = 0.0f;
    sectorDominated = 0;
    trapCount = 0;
    std::fill(std::begin(trapSpeeds), std::end(trapSpeeds), 0.0f);
    finishSpeed = 0.0f;
    counters[0] = counters[1] = 0;
    playerViewTime = 0.0f;
    time0To60 = time0To100 = time70To150 = time60Ft = timeQuarterMile = timeEighthMile = launchTime = 0.0f;
    std::fill(std::begin(splitTimes), std::end(splitTimes), 0.0f);
    std::fill(std::begin(splitPlaces), std::end(splitPlaces), 0);
    momentCount = 0;
    upsideDownTime = 0.0f;
    raceBonus = 0;
    distanceToStart = 0.0f;
    std::fill(std::begin(sectorTargetTimes), std::end(sectorTargetTimes), 0.0f);
    countdownLimit = 0.0f;
    speedBand = 0;
    speedBandTime = 0.0f;
    wreckRoadPoint = {};
    inWheelie = 0;
    wheelieDone = 0;
    offRoute = 0;
    lastRoadPosition = {};
    drift.Reset();

    StopTimers();
    World().StopGhosts(index);
    // Lifts the input block that Totalled puts on a local human's car, which would otherwise last
    // into the next run.
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().SetInputBlock(simable, 0);
}

// This also wipes the named timer with its name, so a timer set through SetTimer does not survive
// a finish or a reset and its message is not posted.
void GRacerInfo::StopTimers() {
    elapsedTimer.Clear();
    raceTimer.Stop();
    lapTimer.Stop();
    splitTimer.Stop();
    wreckTimer.Stop();
    wreckFinishTimer.Stop();
    countdownTimer.Stop();
}

// The opponent record decides when there is one; the vehicle is asked only for a racer without it.
bool GRacerInfo::GetIsHuman() const {
    if (opponent != nullptr) return opponent->IsHuman();
    return simable != nullptr && Vehicles().Exists(simable) && Vehicles().IsPlayer(simable);
}

bool GRacerInfo::GetIsLocalRacer() const {
    return opponent != nullptr && opponent->IsLocal();
}

// Listeners see a fixed order: exit with the old state while the field still holds it, then the
// race status, then enter with the new state. Setting the current state again posts nothing.
void GRacerInfo::SetState(int s) {
    if (s == state) return;
    const int old = state;
    Hermes::MPlayerStateExit exit(simable, static_cast<uint32_t>(old));
    exit.Post(Hermes::Ports::kGameplay);
    state = s;
    if (GRaceStatus* race = GRaceStatus::Get()) race->NotifyRacerStateChange(old, s);
    Hermes::MPlayerStateEnter enter(simable, static_cast<uint32_t>(s));
    enter.Post(Hermes::Ports::kGameplay);
}

// Reasons are collected as bits until one satisfies kFinished; after that, further reasons are
// ignored and no message goes out. The message carries the reason just given, not the collected
// bits.
void GRacerInfo::SetFinishReason(uint32_t reason) {
    if (TestFinishReason(kFinished)) return;
    results.finishReason |= reason;
    // Rankings are brought up to date before the message is posted, so they already reflect this
    // reason.
    if (GRaceStatus* race = GRaceStatus::Get()) race->CalculateRankings();
    Hermes::MNotifyRacerFinished m(simable, static_cast<int>(reason));
    m.Post(Hermes::Ports::kOnlineHub);
}

// Announces a reason to gameplay without recording it. The results change only through
// SetFinishReason.
void GRacerInfo::PostFinished(uint32_t reason) {
    Hermes::MNotifyRacerFinished m(simable, static_cast<int>(reason));
    m.Post(Hermes::Ports::kGameplay);
}

void GRacerInfo::PostFlasher(const char* text, int priority) {
    EFlasherGeneric::Post(Vehicles().PlayerNumber(simable), text, 0u, kZoomInWhite, 1, 1, priority);
}

// Named timer.

bool GRacerInfo::SetTimer(const char* timerName, float seconds) {
    // A racer has a single named timer. Its own name restarts it even while it runs; another name
    // is refused with false until it has fired or been killed.
    if (timerName == nullptr) timerName = "";
    const uint32_t h = StringHash(timerName);
    if (elapsedTimer.nameHash == h) {
        elapsedTimer.interval = seconds;
        elapsedTimer.elapsed = 0.0f;
        elapsedTimer.active = 1;
        return true;
    }
    if (elapsedTimer.active) return false;
    // strncpy adds no terminator when the name fills the limit, so the last byte cleared here has
    // to end the string.
    std::memset(elapsedTimer.name, 0, sizeof elapsedTimer.name);
    std::strncpy(elapsedTimer.name, timerName, GElapsedTimer::kNameSize - 1);
    elapsedTimer.nameHash = StringHash(elapsedTimer.name);
    elapsedTimer.interval = seconds;
    elapsedTimer.owner = this;
    elapsedTimer.elapsed = 0.0f;
    elapsedTimer.active = 1;
    return true;
}

// Keeps the name and hash, so the next SetTimer with that name takes the short restart path. A
// name that is not the current one changes nothing.
void GRacerInfo::KillTimer(const char* timerName) {
    if (StringHash(timerName) != elapsedTimer.nameHash) return;
    elapsedTimer.active = 0;
    elapsedTimer.elapsed = 0.0f;
}

void GRacerInfo::TickTimer(float dt) {
    if (!elapsedTimer.active) return;
    elapsedTimer.elapsed += dt;
    if (elapsedTimer.elapsed >= elapsedTimer.interval) {
        // OnTimerElapsed clears the active flag, so a timer fires once for each time it is set.
        if (elapsedTimer.owner != nullptr) elapsedTimer.owner->OnTimerElapsed(elapsedTimer);
        elapsedTimer.elapsed -= elapsedTimer.interval;
    }
}

// The message is built before the timer is switched off; the name stays in place for a restart
// under the same name.
void GRacerInfo::OnTimerElapsed(GElapsedTimer& timer) {
    Hermes::MNotifyRacerTimer m(timer.name, simable);
    m.Post(Hermes::Ports::kGameplay);
    timer.active = 0;
    timer.elapsed = 0.0f;
}

// The per-step update.

void GRacerInfo::Update(float dt) {
    // Ticked before the vehicle is checked, so a named timer keeps running for a racer whose car
    // is absent.
    TickTimer(dt);
    RacerVehicles& vehicles = Vehicles();
    if (simable == nullptr || !vehicles.Exists(simable)) return;
    GRaceStatus* race = GRaceStatus::Get();

    // A disconnected racer's car stops colliding, unless it is being held.
    if (TestFinishReason(kDisconnected) && vehicles.IsCollidable(simable) && !vehicles.IsHeld(simable))
        SetCollisionEnabled(false);

    const float speed = Length(vehicles.LinearVelocity(simable));
    const float spin = Length(vehicles.AngularVelocity(simable));

    CheckOnRoute();

    Vector3 position{}, up{}, forward{};
    const bool body = vehicles.GetBody(simable, position, up, forward);
    // Stores the race time of the latest step spent upside down. It is a moment, not a duration.
    if (body && up.y < 0.0f) upsideDownTime = GetRaceTime();

    // Wreck sequence, started by a totalled car.
    if (wreckTimer.IsRunning() || wreckFinishTimer.IsRunning()) {
        const bool human = GetIsHuman();
        if (wreckTimer.IsRunning()) {
            const float t = wreckTimer.GetTime();
            // A human's wreck is shown for at least 3 seconds, then until the car is nearly at
            // rest, but no longer than 20. A car still sliding at 5 seconds waits; at 20 it goes
            // on regardless.
            if (!human || (t >= 3.0f && (t >= 20.0f || (speed < 0.3f && spin < 0.3f)))) {
                wreckTimer.Reset(0.0f);
                wreckFinishTimer.Reset(0.0f);
                wreckFinishTimer.Start();
            }
        }
        // A human waits 2 more seconds here. Other racers pass both stages in the same step, since
        // neither wait applies to them.
        if (wreckFinishTimer.IsRunning() && (!human || wreckFinishTimer.GetTime() >= 2.0f)) {
            wreckFinishTimer.Reset(0.0f);
            PostFinished(kTotalled);
            Hermes::MNotifyVehicleDestroyed destroyed(simable);
            destroyed.Post(Hermes::Ports::kGameplay);
            return;
        }
    }

    // From here on the run's figures are frozen for a finished racer. The wreck sequence stands
    // above this return so that it can still play out.
    if (TestFinishReason(kFinished) || TestFinishReason(kEngineBlown) || TestFinishReason(kKnockedOut))
        return;

    const bool humanFlag = vehicles.HumanDriverFlag(simable);
    // Counts unbroken time only: one step with the flag off brings it back to zero.
    humanFlagTime = humanFlag ? humanFlagTime + dt : 0.0f;

    if (race != nullptr && vehicles.IsPlayer(simable) && vehicles.HasDriver(simable) &&
        race->IsRaceTypeIn(23, 31) && race->IsRaceActive())
        UpdateDrift(dt);

    float rate = 0.0f;
    if (vehicles.EngineRate(simable, rate)) results.engineTotal += rate * dt;
    if (vehicles.PlayerViewFlag(simable)) playerViewTime += dt;

    // Top speed counts only while racing, but the distance below grows in each state.
    // CheckFalseStart relies on that to see a car that moved before the start.
    if (state == kRacerStateRacing) results.topSpeed = std::max(results.topSpeed, speed);
    // The threshold keeps the small movements of a standing car from adding up to distance.
    if (speed > 0.2f) distanceDriven += speed * dt;
    updateTime += dt;

    // 70-to-150 mph: a later run only replaces a shorter one.
    if (speed <= kBandLow) {
        speedBand = 0;
        speedBandTime = 0.0f;
    }
    // Band 0 waits, 1 times the run and 2 is done. Only falling back to kBandLow or below allows
    // another run, and that also discards the time of a run broken off halfway.
    if (speed >= kBandLow && speedBand == 0) speedBand = 1;
    if (speed >= kBandHigh && speedBand == 1) {
        speedBand = 2;
        time70To150 = std::max(time70To150, speedBandTime);
        speedBandTime = 0.0f;
    }
    // The step that reaches kBandHigh adds nothing, because the band is already 2 by then.
    if (speedBand == 1) speedBandTime += dt;

    const float raceTime = GetRaceTime();
    if (launchTime == 0.0f && state == kRacerStateRacing && vehicles.IsLaunchedGear(simable))
        launchTime = raceTime;

    // Zero doubles as "not reached yet" in these marks, so the first step past each distance is
    // the one that is kept.
    if (time60Ft == 0.0f && distanceDriven >= kMark60Ft) time60Ft = raceTime;
    if (timeEighthMile == 0.0f && distanceDriven >= kMarkEighthMile) timeEighthMile = raceTime;
    if (timeQuarterMile == 0.0f && distanceDriven >= kMarkQuarterMile) timeQuarterMile = raceTime;

    if (state == kRacerStateRacing) {
        // Reads the top speed already updated in this step, so the mark is set in the same step as
        // the speed that earns it.
        if (time0To60 == 0.0f && results.topSpeed >= k60Mph) time0To60 = raceTime;
        if (time0To100 == 0.0f && results.topSpeed >= k100Mph) time0To100 = raceTime;
    }

    // Must come before the completion times are stored below, since it refreshes the percentage
    // that selects their slot.
    UpdateProgress();

    const int contacts = vehicles.GroundContacts(simable);
    // A negative count matches neither branch and leaves the current air time as it is.
    if (contacts == 0) {
        airTime += dt;
        longestAirTime = std::max(longestAirTime, airTime);
    } else if (contacts > 0) {
        airTime = 0.0f;
    }

    // Whole percents 0..99; a finished 100 % has no entry of its own and
    // leaves the 99 % reading as it was.
    if (completion >= 0.0f && completion < 100.0f) completionTimes[static_cast<int>(completion)] = raceTime;

    if (race != nullptr && race->GetRaceKind() == 7 && state >= kRacerStateRacing && body)
        UpdateWheelie(forward.y, position);

    RaceWorld& world = World();
    // Timelines are skipped only in a game started straight into a race without ghosts.
    if (!(world.IsBootToRace() && !world.BootWithGhosts())) world.UpdateTimelines(index, dt);
}

// Follows a wheelie from step to step: the first step sets an anchor, later ones add the distance
// moved, and the first step with the nose down ends it. Normally only the first wheelie of a run
// is measured.
void GRacerInfo::UpdateWheelie(float pitchSin, const Vector3& position) {
    RacerVehicles& vehicles = Vehicles();
    // The height part of a unit forward vector is the sine of the pitch. Rounding can push it
    // slightly past 1, where asin would give no number, hence the clamp.
    const float pitch = std::asin(std::clamp(pitchSin, -1.0f, 1.0f)) * (180.0f / 3.14159265f);
    const bool frontUp = vehicles.FrontWheelsUnloaded(simable);
    const bool player = vehicles.IsPlayer(simable);
    if (pitch > 1.0f && frontUp) {
        if (!inWheelie) {
            inWheelie = 1;
            // No distance is added in this step; the next one measures from here.
            wheelieAnchor = position;
            Hermes::MWheelieStart start(vehicles.WorldId(simable));
            start.Send(Hermes::Ports::kGameplay);
        } else if (!wheelieDone || wheelieContinues) {
            // Adds the path actually driven, not the straight line from the start. Positions 0, 3
            // and 7 along a line add 3 and then 4, and the anchor moves along each time.
            const Vector3 d{position.x - wheelieAnchor.x, position.y - wheelieAnchor.y,
                            position.z - wheelieAnchor.z};
            results.wheelieDistance += Length(d);
            wheelieAnchor = position;
            if (player && results.wheelieDistance > kWheelieFlasherDistance)
                PostFlasher(World().GetLanguageText(kWheelieLongText), 3);
        }
    } else if (inWheelie) {
        // Tested before wheelieDone is set below, so the player sees the distance for the first
        // wheelie only.
        if (player && !wheelieDone) {
            RaceWorld& world = World();
            const bool metres = world.GetDataValue(kUnitsItem) == 1;
            // Converted for display only; the stored result stays in metres. 50 metres are shown
            // as 164.04 feet before formatting.
            const float shown = metres ? results.wheelieDistance : results.wheelieDistance * kFeetPerMetre;
            char number[32];
            FormatNumber(number, sizeof number,
                         world.GetLanguageText(metres ? kWheelieMetresText : kWheelieFeetText), shown);
            std::snprintf(mFlasherText, sizeof mFlasherText, "\n%s\n%s", number,
                          world.GetLanguageText(kWheelieDistanceText));
            PostFlasher(mFlasherText, 3);
        }
        inWheelie = 0;
        wheelieDone = 1;
        Hermes::MWheelieEnd end(vehicles.WorldId(simable));
        end.Send(Hermes::Ports::kGameplay);
    }
}

void GRacerInfo::SetCollisionEnabled(bool on) {
    if (simable == nullptr || !Vehicles().Exists(simable)) return;
    // The vehicle is touched only when its setting really differs.
    if (Vehicles().IsCollidable(simable) != on) Vehicles().SetCollidable(simable, on);
}

// Route and progress.

void GRacerInfo::CheckOnRoute() {
    RacerVehicles& vehicles = Vehicles();
    // Without a driver there is no road position to judge, so the previous off-route mark stays.
    if (!vehicles.HasDriver(simable)) return;
    const GRaceStatus* race = GRaceStatus::Get();
    uint16_t segment = 0, fraction = 0;
    Vector3 at{};
    float distance = 0.0f;
    const bool onRoad = vehicles.DriverRoadPosition(simable, segment, fraction, at) &&
                        GetRouteDistanceOfRoadPosition(distance, segment, fraction);
    // Off route means too far to the side, no place on the route, or a distance beyond the lap.
    // Without a race the route lookup fails, so the car counts as off route.
    if (std::fabs(vehicles.DriverLateralOffset(simable)) > 1.4f || !onRoad ||
        (race != nullptr && distance > race->lapLength)) {
        offRoute = 1;
        return;
    }
    // Updated only while on the route, so ResetToSavedPosition puts the car back at the last good
    // point.
    lastRoadPosition = at;
    offRoute = 0;
}

// Finds the distance along the route by interpolating between the stored distances of a segment's
// two nodes. It fails when either node is not on the route, and the output is written only on
// success.
bool GRacerInfo::GetRouteDistance(float& out, uint16_t segment, float fraction, bool reverse) const {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return false;
    uint16_t startNode = 0, endNode = 0;
    if (!World().GetSegmentNodes(segment, reverse, startNode, endNode)) return false;
    const auto s = race->nodeDistances.find(startNode);
    const auto e = race->nodeDistances.find(endNode);
    if (s == race->nodeDistances.end() || e == race->nodeDistances.end()) return false;
    const float ds = s->second, de = e->second, L = race->lapLength;
    // A segment whose start lies beyond its end crosses the lap line.
    const float m = ds > de ? de + (L - ds) : de - ds;
    // With a lap of 1000, a segment from 900 to 100 is 200 long, and a fraction of 0.75 gives
    // 1050. A lapped race wraps this to 50; other races keep the sum.
    float r = ds + fraction * m;
    if (race->IsLapped()) r = FModPositiveTrunc(r, L);
    out = r;
    return true;
}

// The top bit of the segment word gives the direction and the low 15 bits the segment: 0x8005 is
// segment 5 in reverse. The position word maps 0..65535 onto 0..1.
bool GRacerInfo::GetRouteDistanceOfRoadPosition(float& out, uint16_t segmentWord,
                                                uint16_t positionWord) const {
    return GetRouteDistance(out, static_cast<uint16_t>(segmentWord & 0x7FFF),
                            static_cast<float>(positionWord) * (1.0f / 65535.0f),
                            (segmentWord & 0x8000) != 0);
}

// Walks the legs to find the one holding route distance x and returns what is left of it. The
// checkpoint index is written only when a leg is found; otherwise the caller's value stays and the
// result is 0.
float GRacerInfo::GetDistanceToNextCheckpoint(float x, int& checkpoint) const {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return 0.0f;
    const int n = std::clamp(race->numLegs, 0, GRaceStatus::kMaxLegs);
    const float* leg = race->legs;
    // With legs 300, 500 and 400 and x at 650, the first leg leaves 350, which falls in the
    // second, so the checkpoint is 1 with 150 to go.
    if (!race->IsLapped()) {
        float remaining = x;
        for (int i = 0; i < n; ++i) {
            if (leg[i] >= remaining) {
                checkpoint = i;
                return leg[i] - remaining;
            }
            remaining -= leg[i];
        }
        return 0.0f;
    }
    const float L = race->lapLength, F = race->firstLapLength;
    x = FModPositiveTrunc(x, L);
    // A position beyond the end of the leg now being driven is read as lying before the lap line.
    // With a lap of 1000 and that leg ending at 300, x at 990 becomes -10, not nearly a full lap.
    if (checkpointsThisLap < race->GetCheckpointCount()) {
        float sum = 0.0f;
        for (int i = 0; i <= checkpointsThisLap && i < n; ++i)
            sum += i == 0 ? leg[0] + L - F : leg[i];
        if (sum < x) x -= L;
    }
    const bool laterLap = results.lapsCompleted > 0;
    // The first lap starts L - F past the lap line, so that offset comes off. With F 900 and L
    // 1000, x at 350 is 250 into the first lap.
    float remaining = laterLap ? x : F - L + x;
    for (int i = 0; i < n - 1; ++i) {
        // Later laps begin at the lap line, so their first leg has its own length in the last
        // slot. That slot is no leg in sequence, hence the loop stops at n - 1.
        const float length = (i == 0 && laterLap) ? leg[n - 1] : leg[i];
        if (length >= remaining) {
            checkpoint = i;
            return length - remaining;
        }
        remaining -= length;
    }
    return 0.0f;
}

// Turns the car's road position into lap and race percentages in three steps: distance to the next
// checkpoint, distance covered in this lap, then whole laps added.
void GRacerInfo::UpdateProgress() {
    RacerVehicles& vehicles = Vehicles();
    GRaceStatus* race = GRaceStatus::Get();
    // Zero means unknown for the rest of the method. When the car's place cannot be found, the
    // percentages below keep their last values.
    distanceToCheckpoint = 0.0f;
    int c = checkpointsThisLap;
    if (vehicles.HasDriver(simable)) {
        vehicles.RefreshNavigator(simable);
        uint16_t segment = 0, fraction = 0;
        Vector3 at{};
        // Stored node distances give the answer from the route itself; a race without them falls
        // back on the driver's own distance to its goal.
        if (race != nullptr && race->keepsNodeDistances &&
            vehicles.DriverRoadPosition(simable, segment, fraction, at)) {
            float x = 0.0f;
            if (GetRouteDistanceOfRoadPosition(x, segment, fraction))
                distanceToCheckpoint = GetDistanceToNextCheckpoint(x, c);
        } else {
            distanceToCheckpoint = vehicles.DriverDistanceToGoal(simable);
        }
    }
    if (race == nullptr) return;

    const float R = race->raceLength;
    if (R > 0.0f) {
        const float L = race->lapLength, F = race->firstLapLength;
        const int n = std::clamp(race->numLegs, 0, GRaceStatus::kMaxLegs);
        int k = results.lapsCompleted;
        GRaceParameters* params = race->GetRaceParameters();
        if (race->IsLapped() && k > 0 && c == 0 && params != nullptr && params->GetNumCheckpoints() > 0 &&
            n == 2)
            k -= 1;
        // Distance of the laps behind the racer: F for the first and L for each later one. With F
        // 900, L 1000 and three laps done this is 2900.
        float base = 0.0f;
        if (k > 0) base = F;
        if (k > 1) base += static_cast<float>(k - 1) * L;
        auto legLength = [&](int i) { return i == 0 && k > 0 ? race->legs[0] + L - F : race->legs[i]; };
        float done = 0.0f;
        for (int i = 0; i < c && i < n; ++i)
            done += legLength(i);
        const float next = c >= 0 && c < n ? legLength(c) : 0.0f;
        if (distanceToCheckpoint != 0.0f) {
            // In a first lap with legs 200 and 300, being 250 short of the second checkpoint gives
            // 200 + 300 - 250 = 250. Out of a first lap of 900 that is about 27.8 percent.
            const float lapDone = done + next - distanceToCheckpoint;
            const float lapLen = k == 0 ? F : L;
            lapCompletion = lapLen > 0.0f ? 100.0f * std::clamp(lapDone / lapLen, 0.0f, 1.0f) : 100.0f;
            completion = 100.0f * std::clamp((base + lapDone) / R, 0.0f, 1.0f);
            // Rises only, even when the car drives backwards; IsBehindBest compares against it.
            bestCompletion = std::max(bestCompletion, completion);
        }
    }

    Vector3 position{}, up{}, forward{};
    GRaceParameters* params = race->GetRaceParameters();
    if (params != nullptr && vehicles.GetBody(simable, position, up, forward)) {
        Vector3 start{};
        params->GetStartPosition(start);
        // Measured in the ground plane; height is left out.
        const float dx = start.x - position.x, dz = start.z - position.z;
        distanceToStart = std::sqrt(dx * dx + dz * dz);
    }
}

// Laps, checkpoints and the start.

void GRacerInfo::NotifyLapStarted(int n) {
    GRaceStatus* race = GRaceStatus::Get();
    // The lap number n counts from 1. The count is set first because the clock choice below and
    // NotifyCheckpoint both test it.
    results.lapsCompleted = n - 1;
    checkpointsThisLap = 0;
    const float v =
        (IsOnline() && results.lapsCompleted == 0 && race != nullptr) ? race->GetTimeRemaining() : 0.0f;
    const float lap = lapTimer.GetTime();
    // The old lap is read before the timer restarts. One second or less is not taken as a lap, so
    // the call from StartRace records none when its timer began at 0.
    if (lap > 1.0f && IsStillRacing()) {
        lastLapTime = lap;
        if (lap < results.bestLapTime || results.bestLapTime < 1.0f) results.bestLapTime = lap;
    }
    lapTimer.Reset(v);
    lapTimer.Start();
    // Checkpoint 0 never equals the counter plus one here, so this call only restarts the split
    // and does not advance the count.
    NotifyCheckpoint(0);
}

void GRacerInfo::NotifyCheckpoint(int i) {
    GRaceStatus* race = GRaceStatus::Get();
    // Only the next checkpoint in order advances the counter. At 2, checkpoint 3 counts while 4 or
    // a repeated 2 does not, though the split timer restarts in each case.
    if (i == checkpointsThisLap + 1) checkpointsThisLap = i;
    const bool fromClock = IsOnline() && results.lapsCompleted == 0 && i == 0 && race != nullptr;
    splitTimer.Reset(fromClock ? race->GetTimeRemaining() : 0.0f);
    splitTimer.Start();
    checkpointRaceTime = GetRaceTime();
    distanceToCheckpoint = 0.0f;
}

void GRacerInfo::CheckpointReached(int i) {
    // The split is read first, because NotifyCheckpoint resets the timer that holds it.
    if (GRaceStatus* race = GRaceStatus::Get())
        race->SetCheckpointSplit(results.lapsCompleted, i, index, splitTimer.GetTime());
    NotifyCheckpoint(i);
}

void GRacerInfo::StartRace() {
    // Makes a second call harmless to the clocks; ResetRaceData clears the flag for the next run.
    if (TestFlags(kRacerStarted)) return;
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* params = race != nullptr ? race->GetRaceParameters() : nullptr;
    float v = params != nullptr ? params->GetFloatAttrib839602AB() : 0.0f;
    // Online the shared race clock replaces the start value taken from the race parameters.
    if (IsOnline() && race != nullptr) v = race->GetTimeRemaining();
    RaceWorld& world = World();
    if (!world.IsBootToRace() && opponent != nullptr && opponent->IsLocalHuman()) {
        world.StartRecording(index);
        world.StartGhosts(index);
    }
    raceTimer.Reset(v);
    raceTimer.Start();
    lapTimer.Reset(v);
    lapTimer.Start();
    NotifyLapStarted(1);
    flags |= kRacerStarted;
    // The first sector's limit must be in place by now through ComputeSectorTargetTimes; with a
    // limit of 0 there is no time left from the start.
    if (race != nullptr && race->GetRaceKind() == 4 && opponent != nullptr && opponent->IsLocalHuman()) {
        ClearCountdownTimer();
        StartCountdownTimer(sectorTargetTimes[0]);
    }
    CheckFalseStart();
}

// Judges by distance driven before the start, so it must run before the car has moved off legally.
// It posts the reason but leaves the results alone.
void GRacerInfo::CheckFalseStart() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || !race->IsRaceTypeIn(16, 21)) return;
    if (distanceDriven > kFalseStartDistance && GetIsLocalRacer() && simable != nullptr &&
        Vehicles().Exists(simable)) {
        PostFlasher(World().GetLanguageText(kFalseStartText), 3);
        PostFinished(kFalseStart);
    }
}

// Checkpoint countdown.

void GRacerInfo::StartCountdownTimer(float limit) {
    // Sets the limit without resetting the clock, so callers clear the countdown first.
    countdownLimit = limit;
    countdownTimer.Start();
}

void GRacerInfo::ClearCountdownTimer() {
    countdownLimit = 0.0f;
    countdownTimer.Reset(0.0f);
}

// Never negative: a limit of 12 with 15 seconds gone reads 0.
float GRacerInfo::GetCheckpointTimeLeft() const {
    return std::max(0.0f, countdownLimit - countdownTimer.GetTime());
}

// An index outside the table leaves the countdown cleared, which reads as no time left.
void GRacerInfo::StartSectorCountdown(int i) {
    ClearCountdownTimer();
    if (i >= 0 && i < kSectorTargets) StartCountdownTimer(sectorTargetTimes[i]);
}

float GRacerInfo::GetTimeBonusPoints() const {
    const GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* params = race != nullptr ? race->GetRaceParameters() : nullptr;
    if (params == nullptr) return 0.0f;
    const float p = GetCheckpointTimeLeft() * params->GetFloatAttribFE48F161();
    // Rounds up to a whole step: 4.25 seconds at 10 points each is 42.5 and becomes 43.
    return std::ceil(p / kPointsStep) * kPointsStep;
}

// Readers and small writers.

int GRacerInfo::GetDisplayPlace() const {
    const GRaceStatus* race = GRaceStatus::Get();
    const int kind = race != nullptr ? race->GetRaceKind() : -1;
    // Place 0 stands for no place yet, until the first checkpoint or the first full lap has been
    // made.
    if (kind == 2 && checkpointsThisLap < 1) return 0;
    if (kind == 5 && results.lapsCompleted < 1) return 0;
    return place;
}

float GRacerInfo::GetAverageSpeed() const {
    const float t = GetRaceTime();
    return t > 0.0f ? distanceDriven / t : 0.0f;
}

float GRacerInfo::GetMaxSectorValue() const {
    float best = 0.0f;
    for (float v : results.sectorValues)
        best = std::max(best, v);
    return best;
}

// Compares this racer's value in each sector with every other racer's. Without a race status
// nobody can beat it, so each sector that has a value counts.
int GRacerInfo::GetNumSectorsWon() const {
    const GRaceStatus* race = GRaceStatus::Get();
    int won = 0;
    for (int i = 0; i < 16; ++i) {
        const float mine = results.sectorValues[i];
        if (!(mine >= 0.1f)) continue;
        bool beaten = false;
        for (int r = 0; race != nullptr && r < race->GetRacerCount() && !beaten; ++r) {
            const GRacerInfo& other = race->Slot(r);
            // Only a strictly higher value beats this one, so two racers with equal values both
            // win the sector.
            if (&other != this && other.results.sectorValues[i] > mine) beaten = true;
        }
        if (!beaten) ++won;
    }
    return won;
}

void GRacerInfo::SetCountdownDisabled(bool on) {
    if (on)
        flags |= kRacerCountdownDisabled;
    else
        flags &= ~static_cast<uint32_t>(kRacerCountdownDisabled);
}

void GRacerInfo::SetForBestSector(float x) {
    if (x > results.bestSector) results.bestSector = x;
}

// Takes sector numbers from 1: sector 1 reads slot 0, and a number out of range gives 0.
float GRacerInfo::GetSectorDynamicTargetTimeBaseOne(int i) const {
    return i >= 1 && i <= kSectorTargets ? sectorTargetTimes[i - 1] : 0.0f;
}

// The vehicle stores a lock, the reverse of this switch. RaceOver sets the same lock, so passing
// true here also undoes that.
void GRacerInfo::EnableDamage(bool on) {
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().SetDamageLock(simable, !on);
}

void GRacerInfo::RaceOver() {
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().SetDamageLock(simable, true);
}

int GRacerInfo::GetNumSectorsOwned() const {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return 0;
    // A racer the race status does not hold counts as slot 0.
    const int found = race->FindRacerIndex(simable);
    const int slot = found >= 0 ? found : 0;
    int owned = 0;
    for (int i = 0; i < GRaceStatus::kMaxSectors; ++i)
        if (race->sectorOwners[i] == slot) ++owned;
    return owned;
}

void GRacerInfo::AddPoints(float x) {
    // A penalty cannot take the total below zero: 5 points with -8 added gives 0.
    results.points = std::max(0.0f, results.points + x);
}

void GRacerInfo::SetStartRecord(const Vector3& position, const Vector3& direction) {
    startPosition = position;
    startDirection = direction;
}

// A zero speed marks an unused slot, so the count covers distinct traps. Recording a trap again
// replaces its speed and place without raising the count.
void GRacerInfo::RecordSpeedTrap(int i, float speed) {
    if (i < 0 || i >= kTrapSlots) return;
    if (trapSpeeds[i] == 0.0f) trapCount += 1;
    trapSpeeds[i] = speed;
    trapPlaces[i] = place;
}

void GRacerInfo::AddBonusLogEntry(float t) {
    // A full log drops further entries and keeps the earlier ones.
    if (bonusCount < 0 || bonusCount >= kBonusLogSize) return;
    bonusLog[bonusCount] = t;
    bonusCount += 1;
}

bool GRacerInfo::IsBehindBest() const {
    const GRaceStatus* race = GRaceStatus::Get();
    const float lap = race != nullptr ? race->lapLength : 0.0f;
    // The tolerance in percent shrinks as the lap grows. With a lap of 2000 it is 0.05, so after a
    // best of 40 the racer is behind only below 39.95.
    const float m = lap > 0.0f ? 100.0f / lap : 0.2f;
    return completion < std::min(100.0f, std::max(0.0f, bestCompletion - m));
}

// This and the next two act for local racers only, and they announce the reason without recording
// it.
void GRacerInfo::PostKnockedOut() {
    if (GetIsLocalRacer()) PostFinished(kKnockedOut);
}
void GRacerInfo::PostEngineBlown() {
    if (GetIsLocalRacer()) PostFinished(kEngineBlown);
}
void GRacerInfo::PostChallengeComplete() {
    if (GetIsLocalRacer()) PostFinished(kChallengeComplete);
}

void GRacerInfo::EndForceStop() {
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().EndForceStop(simable);
}
void GRacerInfo::ForceCoast() {
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().ForceStop(simable, 4);
}
void GRacerInfo::ForceStop() {
    if (simable != nullptr && Vehicles().Exists(simable)) Vehicles().ForceStop(simable, 1);
}

// Starts the wreck and leaves the ending to Update, which posts the totalled reason once the wreck
// timers have run. A finished racer is left alone.
void GRacerInfo::Totalled() {
    if (TestFinishReason(kFinished)) return;
    RacerVehicles& vehicles = Vehicles();
    RaceWorld& world = World();
    const bool live = simable != nullptr && vehicles.Exists(simable);
    if (live && opponent != nullptr && opponent->IsLocalHuman()) {
        world.ShowTotalledAnim(vehicles.PlayerNumber(simable));
        // Stays until ResetRaceData lifts it.
        vehicles.SetInputBlock(simable, 1);
    }
    flags |= kRacerTotalled;
    // The pose the car is put back at: the nearest road point, and across
    // the road from it, a quarter turn from the way to the car.
    Vector3 position{}, up{}, forward{}, point{};
    if (live && vehicles.GetBody(simable, position, up, forward) && world.NearestRoadPoint(position, point)) {
        wreckRoadPoint = point;
        // For an offset of (3, 0, 4) the length is 5 and the result is (-0.8, 0, 0.6), at right
        // angles to the offset. A car exactly on the road point keeps the earlier direction, which
        // avoids dividing by zero.
        const Vector3 d{position.x - point.x, position.y - point.y, position.z - point.z};
        const float len = Length(d);
        if (len > 0.0f) wreckSideDirection = {-d.z / len, d.y / len, d.x / len};
    }
    // Update looks for this running timer, so starting it is what begins the wreck sequence.
    wreckTimer.Reset(0.0f);
    wreckTimer.Start();
    if (live) vehicles.ForceStop(simable, 1);
    if (Sim::CountPlayers() == 1) {
        FormatName(mFlasherText, sizeof mFlasherText, world.GetLanguageText(kTotalledText), name);
        EFlasherGeneric::Post(0, mFlasherText, 0u, kZoomInWhite, 1, 1, 2);
    }
}

// The two reference times are zeroed at once, but the sector targets keep their old values unless
// a new estimate succeeds.
void GRacerInfo::ComputeSectorTargetTimes() {
    referenceFirstLapTime = 0.0f;
    referenceLapTime = 0.0f;
    if (CurrentRace() == nullptr || !Live(simable)) return;
    float times[kSectorTargets] = {};
    int count = 0;
    if (!Vehicles().EstimateRouteTimes(simable, referenceFirstLapTime, referenceLapTime, times,
                                       kSectorTargets, count))
        return;
    // The reported count is limited to the table size, and slots beyond it are not touched.
    for (int i = 0; i < std::clamp(count, 0, kSectorTargets); ++i)
        sectorTargetTimes[i] = times[i];
}

// True means that a belongs behind b. A racer who is out stands behind one who is not, whatever
// the distance: out at 80 percent loses to racing at 10. Two who are out compare by completion.
bool GRacerInfo::CompareForRanking(const GRacerInfo& a, const GRacerInfo& b, Better better) {
    const bool aOut = a.IsOut(), bOut = b.IsOut();
    if (aOut && !bOut) return true;
    if (bOut && !aOut) return false;
    if (aOut && bOut) return b.completion > a.completion;
    return !better(a, b);
}

// Finishing.

void GRacerInfo::FinishRace(int reason) {
    uint32_t r = static_cast<uint32_t>(reason);
    // In multiplayer the given reason stands as it is; otherwise a rule for the race type may
    // replace it.
    if (World().GetDataValue(kMultiplayerItem) == 0) r = ApplyFinishRule(finishRules, r);
    SetFinishReason(r);
    // Only a clean crossing counts as the full distance and hands the car to the AI. With other
    // reasons the car is stopped where it is.
    if (r == kCrossedLine) {
        completion = 100.0f;
        EnableAiControl(true);
    } else {
        ForceStop();
    }
    StopTimers();
    if (Live(simable)) {
        finishSpeed = Length(Vehicles().LinearVelocity(simable));
        if (Vehicles().SpeedValue(simable) < 0.0f) finishedReversing = 1;
    }
    // Comes last because it needs the recorded reason and the figures that the finish rule may
    // have changed.
    ComputeScore();
}

// The score is a distance, a point total, a speed score or a time depending on the race, so scores
// compare only within one kind of race.
void GRacerInfo::ComputeScore() {
    if (IsOut()) {
        results.score = 0.0f;
        // A racer who is out has no race time either, so later readers of the timer do not take it
        // for a finish time.
        raceTimer.Reset(0.0f);
        return;
    }
    const GRaceStatus* race = GRaceStatus::Get();
    const int kind = race != nullptr ? race->GetRaceKind() : -1;
    if (kind == 7)
        results.score = results.wheelieDistance;
    else if (kind == 4 || (race != nullptr && race->IsRaceTypeIn(23, 31)))
        results.score = results.points;
    else if (kind == 5)
        results.score = results.bestLapTime;
    else if (kind == 2)
        results.score = results.speedScore;
    else
        results.score = GetRaceTime();
}

// Picks one of four rules by race type and runs it on this racer. Both tables pass through here,
// and a type in no listed range keeps the reason unchanged.
uint32_t GRacerInfo::ApplyFinishRule(const FinishRule* table, uint32_t reason) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || table == nullptr) return reason;
    if (race->IsRaceTypeIn(6, 15) || race->IsRaceTypeIn(0, 2)) {
        uint32_t r = (this->*table[0])(reason);
        // A lap race finished without a lap time is out of the race.
        if (race->GetRaceKind() == 5 && (r & kOutOfRace) != kOutOfRace && results.bestLapTime < 0.0f)
            r = kOutOfRace;
        return r;
    }
    if (race->IsRaceTypeIn(16, 18)) return (this->*table[1])(reason);
    if (race->IsRaceTypeIn(19, 21)) return (this->*table[2])(reason);
    if (race->IsRaceTypeIn(23, 31)) return (this->*table[3])(reason);
    return reason;
}

// One body serves the four entries, which differ only in the figure they wipe: the race time, the
// points with the wheelie distance, or the points alone. It changes the reason only for a totalled
// opponent in a mode with neither tested flag set.
template <int Entry> uint32_t GRacerInfo::FinishRuleTotalled(uint32_t reason) {
    if (opponent == nullptr || (World().GameModeFlags() & 6u) != 0 || opponent->GetDamageState() != 4)
        return reason;
    if constexpr (Entry <= 1) {
        raceTimer.Reset(0.0f);
    } else if constexpr (Entry == 2) {
        results.points = 0.0f;
        results.wheelieDistance = 0.0f;
    } else {
        results.points = 0.0f;
    }
    return kTotalled;
}

void GRacerInfo::ExtrapolateFinish() {
    if (TestFinishReason(kFinished) || opponent == nullptr || !opponent->IsLocal()) return;
    // The rule runs first because it writes the estimated time, points or distance that FinishRace
    // then turns into the score.
    const uint32_t r = ApplyFinishRule(extrapolationRules, kCrossedLine);
    FinishRace(static_cast<int>(r));
    PostFinished(r);
}

uint32_t GRacerInfo::ExtrapolateByProgress(uint32_t reason) {
    // No extrapolated time beats a local human who crossed the line.
    float h = 0.0f;
    if (const GRacerInfo* human = FirstLocalHumanRacer();
        human != nullptr && human->results.finishReason == kCrossedLine)
        h = human->GetRaceTime();
    float t = GetRaceTime();
    float m = 5.0f;
    // At 50 percent after 60 seconds the full time is 120. At 10 percent or less, dividing by so
    // small a share would blow up any error, so the opponent's target time is used.
    if (completion > 10.0f) {
        t = t / (completion * 0.01f);
        // The uncertainty narrows near the line: 5 percent normally, but 2 percent for a racer at
        // 98.
        m = std::min(5.0f, 100.0f - completion);
    } else {
        t = opponent != nullptr ? opponent->GetTargetTime() : 0.0f;
        m = 5.0f;
    }
    const float spread = t * m / 100.0f;
    // Centres the random draw on the estimate. With t 120 and m 5 the spread is 6, so a draw of 0
    // gives 117 and a draw of 6 gives 123.
    float estimate = t + RandomFloat(spread) - spread / 2.0f;
    // h stays 0 unless the human crossed the line, so in that case this test does not lift a
    // positive estimate.
    if (h > estimate) estimate = h + RandomFloat(spread / 2.0f);
    raceTimer.Reset(estimate);
    return reason;
}

uint32_t GRacerInfo::ExtrapolateTrapSpeed(uint32_t reason) {
    const int32_t chance = Tuning<int32_t>(kFalseStartChance);
    // The chance is a percentage, and an absent tuning value reads 0. A racer judged a false start
    // gets no time and no top speed.
    if (static_cast<int64_t>(RandomInt(100)) < chance) {
        raceTimer.Reset(0.0f);
        return kFalseStart;
    }
    const GRaceStatus* race = GRaceStatus::Get();
    float p = 0.0f;
    if (opponent != nullptr && race != nullptr)
        World().GetCarTopSpeedFigure(opponent->GetKey(), race->RaceModeCode(), p);
    // Adds up to a sixteenth of the figure: 160 becomes at most 170 before the conversion factor.
    results.topSpeed = (p + RandomFloat(p / 16.0f)) * kMphPerFigure;
    return ExtrapolateByProgress(reason);
}

uint32_t GRacerInfo::ExtrapolateWheelie(uint32_t reason) {
    const float b = Tuning<float>(kWheelieTierBase[TierIndex()]);
    float ratings[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; opponent != nullptr && i < 3; ++i)
        ratings[i] = opponent->GetPerformanceRating(i);
    // The better of the first two ratings, limited by the third: 0.8, 0.4 and 0.6 give 0.6. The
    // lower bound of 0.1 leaves a racer without ratings some distance.
    const float q = std::clamp(std::min(std::max(ratings[0], ratings[1]), ratings[2]), 0.1f, 1.0f);
    const float v = b * q;
    const float u = Tuning<float>(kWheelieSpread);
    // Varies the distance by the share u on either side. With v 120 and u 0.1, a draw of 0 gives
    // 108 and a draw of 24 gives 132.
    results.wheelieDistance = v + RandomFloat(2.0f * u * v) - u * v;
    results.points = WheeliePoints(results.wheelieDistance);
    return reason;
}

uint32_t GRacerInfo::ExtrapolateDrift(uint32_t reason) {
    float s = Tuning<float>(kDriftTierScore[TierIndex()]) * kDriftScale;
    // The share is a percentage of the drift scale, so 30 gives 0.3 of it.
    const float l = static_cast<float>(Tuning<int32_t>(kDriftCarShare)) * kDriftScale / 100.0f;
    float ratings[3] = {0.0f, 0.0f, 0.0f};
    float lo = 0.0f, hi = 0.0f;
    if (opponent != nullptr) {
        for (int i = 0; i < 3; ++i)
            ratings[i] = opponent->GetPerformanceRating(i);
        World().GetDriftCarRange(opponent->GetKey(), lo, hi);
    }
    const float c = lo + (hi - lo) * RampFloat(ratings[1], ratings[0], ratings[2]);
    // A car placed at 1 loses nothing and one at 0 loses the full share. At 0.25 with a share of
    // 30, 0.225 of the scale is taken off the tier score.
    s -= (1.0f - c) * l;
    const float d = Tuning<float>(kDriftSpread) * kDriftScale;
    // The draw runs over twice the spread and the spread is subtracted again, which keeps the
    // score centred on s before it is rounded up.
    results.points = std::ceil(s + RandomFloat(2.0f * d) - d);
    return reason;
}

void GRacerInfo::PrePassStatistics() {
    // Copies the time out of the timer into the results; wheelie points are derived here from the
    // final distance.
    results.finalRaceTime = GetRaceTime();
    const GRaceStatus* race = GRaceStatus::Get();
    if (race != nullptr && race->GetRaceKind() == 7) results.points = WheeliePoints(results.wheelieDistance);
}

// Takes the values as they stand, so the score is meaningful only after FinishRace. The player
// number stays -1 in this record.
GHeatResult GRacerInfo::MakeResultRecord() const {
    GHeatResult r{};
    r.place = place;
    r.playerNumber = -1;
    r.group = group;
    r.score = results.score;
    r.points = results.points;
    r.raceTime = GetRaceTime();
    r.finishReason = results.finishReason;
    return r;
}

// Staging and launch.

void GRacerInfo::EnterStaging() {
    if (Live(simable)) Vehicles().SetStaging(simable, true);
}

void GRacerInfo::ExitStaging() {
    if (!Live(simable)) return;
    RacerVehicles& vehicles = Vehicles();
    if (opponent != nullptr && opponent->IsLocalHuman() && World().GetDataValue(kSplitScreenItem) == 0) {
        float launch = 0.0f;
        // The launch value is read while the car is still staging, before the mode is switched off
        // at the end.
        if (vehicles.LaunchValue(simable, launch) && launch > kLaunchValueCounted) {
            GStats stats;
            stats.Submit();
            ++launchCount;
        }
    }
    vehicles.SetStaging(simable, false);
}

// An ordinary race just sets or releases a hold on the car. A race with the flag ignores the
// argument, places the car at its present pose and gives it the start speed.
void GRacerInfo::SetStaging(bool on) {
    if (!Live(simable)) return;
    GRaceParameters* params = CurrentRace();
    if (params == nullptr || !params->IsFlagB809D19C()) {
        Vehicles().SetHold(simable, on);
        return;
    }
    Vector3 position{}, up{}, forward{};
    if (Vehicles().GetBody(simable, position, up, forward))
        Vehicles().PlaceAtPose(simable, position, forward);
    ApplyStartSpeed();
}

void GRacerInfo::ApplyStartSpeed() {
    if (Live(simable)) Vehicles().SetForwardSpeed(simable, startSpeed);
}

// The order of the tests matters: an online race gets mode 0 even if its type would match the
// second test. Types matching neither get no countdown.
void GRacerInfo::StartCountdown() {
    if (!Live(simable) || !Vehicles().WantsCountdown(simable)) return;
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return;
    const bool online = IsOnline();
    if (race->IsRaceTypeIn(6, 8) || race->IsRaceTypeIn(0, 5) || online)
        Vehicles().SetCountdown(simable, 0);
    else if (race->IsRaceTypeIn(16, 22) && World().HubWantsDragCountdown())
        Vehicles().SetCountdown(simable, 1);
}

void GRacerInfo::Launch() {
    if (!Live(simable)) return;
    Vehicles().ReleaseCountdownHold(simable);
    Vehicles().Launch(simable);
}

void GRacerInfo::EnableAiControl(bool on) {
    if (!Live(simable)) return;
    Vehicles().SetAIControl(simable, on);
    // The target is looked up again from the stored key and sent to the driver that now takes
    // over. If no instance has that key, the present target stays.
    if (on) SetNextGoal(GRuntimeInstance::FindOfKind(kKindTrigger, nextGoal));
    Vehicles().SetDriverRaceSwitches(simable);
}

// A null goal keeps the old one.
void GRacerInfo::SetNextGoal(GRuntimeInstance* goal) {
    if (goal == nullptr) return;
    // The key is kept even without a live vehicle, so EnableAiControl can restore the target
    // later.
    nextGoal = goal->GetKey();
    if (!Live(simable)) return;
    Vector3 position{}, direction{0, 0, 1};
    goal->GetPosition(position);
    goal->GetDirection(direction);
    Vehicles().SetDriverTarget(simable, position, direction);
    // Only the first local player's goal moves the race's own next checkpoint position.
    if (Vehicles().IsFirstLocalPlayer(simable))
        if (GRaceStatus* race = GRaceStatus::Get()) race->SetNextCheckpointPos(goal);
}

// Turning body collisions on has more conditions than turning them off: the opponent must allow
// them and the car must be collidable already.
void GRacerInfo::EnableCollisions() {
    if (opponent == nullptr || opponent->HasNoCollisions() || !Live(simable)) return;
    if (Vehicles().IsCollidable(simable)) Vehicles().SetBodyCollisions(simable, true);
}

void GRacerInfo::DisableCollisions() {
    if (Live(simable)) Vehicles().SetBodyCollisions(simable, false);
}

void GRacerInfo::SaveStartPosition() {
    // Cleared first, so a failed read leaves zeros and not the pose of an earlier race.
    startPosition = {};
    startDirection = {};
    startSpeed = 0.0f;
    savedPursuitLevel = 0.0f;
    if (!Live(simable)) return;
    RacerVehicles& vehicles = Vehicles();
    Vector3 position{}, up{}, forward{};
    if (vehicles.GetBody(simable, position, up, forward)) {
        startPosition = position;
        startSpeed = Length(vehicles.LinearVelocity(simable));
        startDirection = forward;
        if (startSpeed > 0.0f) {
            GRaceParameters* params = CurrentRace();
            // A moving car is not restarted at its own speed but at the one the race parameters
            // give; a standing car keeps 0.
            startSpeed = params != nullptr ? params->GetFloatAttrib3A0E4B19() : 0.0f;
        }
    }
    float level = 0.0f;
    if (vehicles.TakePursuitLevel(simable, level)) savedPursuitLevel = level;
}

// Relies on SaveStartPosition or SetStartRecord having run; otherwise the car is sent to the zero
// position left by ResetAll.
void GRacerInfo::ResetToStartPosition() {
    if (Live(simable))
        Vehicles().ResetToStart(simable, startPosition, startDirection, savedPursuitLevel, startSpeed);
}

bool GRacerInfo::IsReady() const {
    return Live(simable) && Vehicles().IsRacerReady(simable);
}

void GRacerInfo::ResetToSavedPosition() {
    if (GetIsLocalRacer() && Live(simable)) Vehicles().ResetToRoadPosition(simable, lastRoadPosition);
}

void GRacerInfo::StartExtrapolation() {
    if (Live(simable)) Vehicles().SetExtrapolation(simable, true);
}

void GRacerInfo::StopExtrapolation() {
    if (Live(simable)) Vehicles().SetExtrapolation(simable, false);
}

// Split gap.

bool GRacerInfo::GetSplitGap(const GRacerInfo* a, const GRacerInfo* b, float& gap) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (a == nullptr || b == nullptr || race == nullptr) return false;
    // Both racers must have covered at least 1 percent, as there is too little to compare before
    // that.
    if (!(a->completion >= 1.0f) || !(b->completion >= 1.0f)) return false;
    const int p = TruncateToInt(a->completion), q = TruncateToInt(b->completion);
    // Racers more than two whole percents apart are compared by the times at which they passed the
    // same percent; closer ones need the finer distance estimate below.
    if (std::abs(p - q) > 2 || p > 99 || q > 99) {
        // Both at 100 % read the last whole percent the table holds.
        const int i = std::min(std::min(p, q), kCompletionSlots - 1);
        // Positive when a got there first. With a at 60 and b at 50, slot 50 is read; 40 seconds
        // for a and 46 for b give 6.
        gap = b->completionTimes[i] - a->completionTimes[i];
        return true;
    }
    const float distance = race->lapLength * (a->completion - b->completion) / 100.0f;
    const GRacerInfo* rear = distance > 0.0f ? b : a;
    float speed = 0.0f;
    if (!Live(rear->simable) || !Vehicles().ChassisSpeed(rear->simable, speed)) return false;
    // The time the rear car needs to cover the distance, with the same sign as above. With a lap
    // of 3000 and a lead of 1 percent the distance is 30, which at a speed of 40 is 0.75 seconds.
    // The floor of 30 keeps a slow or stopped car from giving a huge gap.
    gap = distance / std::max(speed, 30.0f);
    return true;
}

// Drift scoring.

void GRacerInfo::UpdateDrift(float dt) {
    RacerVehicles& vehicles = Vehicles();
    const GRaceStatus* race = GRaceStatus::Get();
    DriftCarState car;
    Vector3 up{};
    vehicles.GetBody(simable, car.position, up, car.forward);
    const Vector3 v = vehicles.LinearVelocity(simable);
    car.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The drift angle: the heading's signed turn away from the direction of
    // travel in the ground plane, in turns.
    const float cross = car.forward.z * v.x - car.forward.x * v.z;
    const float dot = car.forward.x * v.x + car.forward.z * v.z;
    // Forward (0, 0, 1) with velocity (1, 0, 1) gives 45 degrees, stored as 0.125. At 0.5 or
    // slower the direction of travel means little, so the angle is 0.
    car.angle = car.speed > 0.5f ? std::atan2(cross, dot) / 6.2831853f : 0.0f;
    car.hasAIDriver = vehicles.HasDriver(simable);
    car.aiDriving = vehicles.HasActiveAIDriver(simable);
    RacerVehicles::DriftReadings readings;
    // When the readings fail, the state keeps the defaults it was created with.
    if (vehicles.GetDriftReadings(simable, readings)) {
        car.offRoadMeasure = readings.offRoadMeasure;
        car.limiter = readings.limiter;
        car.wheel = readings.wheel;
        car.onRoad = readings.onRoad;
        car.roadDirection = readings.roadDirection;
        car.driverCompletion = readings.driverCompletion;
    }
    GRaceParameters* params = race != nullptr ? race->GetRaceParameters() : nullptr;
    car.offRoadLimit = params != nullptr ? float(params->GetIntAttrib1388CC5A()) : 0.0f;
    car.isRacer = true;
    // Update calls this before UpdateProgress, so both percentages are those of the previous step.
    car.completion = completion;
    car.bestCompletion = bestCompletion;
    car.raceLength = race != nullptr ? race->raceLength : 0.0f;
    // The score factor of the first player's racer.
    car.speedRatingFactor = 1.0f;
    // With no race or no racer for player 0 the factor stays 1, which leaves scoring neutral.
    if (race != nullptr)
        for (int i = 0; i < race->GetRacerCount(); ++i)
            if (vehicles.PlayerNumber(race->Slot(i).simable) == 0)
                car.speedRatingFactor = race->Slot(i).speedRatingFactor;
    car.player = vehicles.PlayerNumber(simable);
    drift.Update(dt, car);
    // Replaces the total and does not add to it, so points given by AddPoints during a drift race
    // last only until the next step.
    results.points = drift.GetTotalValue();
}
