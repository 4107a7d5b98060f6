#pragma once
// One racer of the live race: the link between a race slot, the racer's
// vehicle (held by handle, looked up at every use) and its opponent, and
// everything the race measures about it: finish state, place, times, laps,
// checkpoints, progress along the route, points, speeds, drag-strip figures,
// wheelie distance, airborne time and speed-trap readings.
#include "core/Vector.h"
#include "gameplay/GTimer.h"
#include "gameplay/PlayerDriftProgress.h"

#include <cstdint>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
class GOpponent;
class GRaceStatus;
struct GRacerInfo;
class Timeline;

// The finish-reason word: a racer has a reason when all its bits are set.
enum FinishReason : uint32_t {
    kFinished = 0x002,
    kCrossedLine = 0x006,
    kOutOfRace = 0x00A,
    kKnockedOut = 0x01A,
    kTotalled = 0x02A,
    kEngineBlown = 0x04A,
    kOutKind80 = 0x08A,
    kChallengeComplete = 0x102,
    kDisconnected = 0x20A,
    kFalseStart = 0x40A,
};

// Racer flags.
enum RacerFlag : uint32_t {
    kRacerCountdownDisabled = 0x2,
    kRacerTotalled = 0x4,
    kRacerCameraDetached = 0x100,
    kRacerStarted = 0x1000,
};

// Racer states the engine gives meaning to (the rest are the scripts').
enum RacerState : int32_t {
    kRacerStateReset = 1,
    kRacerStateOnGrid = 6,
    kRacerStateRacing = 8,
};

class GElapsedCallback {
public:
    virtual ~GElapsedCallback() = default;
    virtual void OnTimerElapsed(struct GElapsedTimer& timer) = 0;
};

// A named one-shot timer.
struct GElapsedTimer {
    static constexpr int kNameSize = 20;
    float interval = 1.0f;
    uint8_t active = 0;
    float elapsed = 0.0f;
    uint32_t nameHash = 0;
    char name[kNameSize] = {};
    GElapsedCallback* owner = nullptr;

    void Clear();
};

// The 28-word results block, received whole from the online host's official
// results.
struct RacerResults {
    uint32_t finishReason;
    float points;
    float finalRaceTime;
    int32_t lapsCompleted;
    float topSpeed;
    uint32_t spare;
    float bestLapTime;
    float engineTotal;
    float bestSector;
    float sectorValues[16];
    float score;
    float speedScore;
    float wheelieDistance;
};
static_assert(sizeof(RacerResults) == 112);

struct GHeatResult;
class GRuntimeInstance;

struct GRacerInfo : GElapsedCallback {
    static constexpr int kCompletionSlots = 100;
    static constexpr int kBonusLogSize = 16;
    static constexpr int kTrapSlots = 16;
    static constexpr int kSectorTargets = 4;
    // 70 and 150 mph, in m/s.
    static constexpr float kBandLow = 31.2921f;
    static constexpr float kBandHigh = 67.0545f;
    // 60 feet, an eighth and a quarter mile, in metres.
    static constexpr float kMark60Ft = 18.287954f;
    static constexpr float kMarkEighthMile = 201.1675f;
    static constexpr float kMarkQuarterMile = 402.335f;
    // 60 and 100 mph, in m/s.
    static constexpr float k60Mph = 26.8218f;
    static constexpr float k100Mph = 44.703f;
    static constexpr float kWheelieFlasherDistance = 76.2f;
    static constexpr float kFalseStartDistance = 0.35f;
    // Lets a wheelie after a completed one add to the distance.
    static inline bool wheelieContinues = false;
    // Launches counted at the exit from staging.
    static inline int launchCount = 0;
    static constexpr float kLaunchValueCounted = 0.95f;
    // Tuning read by the extrapolated finishes.
    static constexpr uint32_t kTuningClass = 0x4DFBED79u;
    static constexpr uint32_t kFalseStartChance = 0x7DDD3B29u;
    static constexpr uint32_t kWheelieTierBase[4] = {0x52388670u, 0x7447E99Cu, 0x4F40051Au, 0x6803D559u};
    static constexpr uint32_t kWheelieSpread = 0x5A713CBEu;
    static constexpr uint32_t kDriftTierScore[4] = {0xAE777B3Fu, 0x19FDB9A8u, 0x9392C78Fu, 0x2733660Au};
    static constexpr uint32_t kDriftCarShare = 0xCCBEB5DCu;
    static constexpr uint32_t kDriftSpread = 0x3B9D834Eu;
    static constexpr float kDriftScale = 3000.0f;
    static constexpr float kMphPerFigure = 0.44702727f;
    // The wheelie points factor: a value of one collection of the points
    // class.
    static constexpr uint32_t kPointsClass = 0x9F77408Eu;
    static constexpr uint32_t kPointsCollection = 0x0BADE6F6u;
    static constexpr uint32_t kWheeliePointsFactor = 0x7707B56Du;

    // A finish rule: the reason a finish gets, from the reason given.
    using FinishRule = uint32_t (GRacerInfo::*)(uint32_t reason);

    int32_t state = kRacerStateReset;
    uint32_t flags = 0;
    GOpponent* opponent = nullptr;
    HSIMABLE simable = nullptr;
    const void* character = nullptr;
    char name[32] = {};
    char secondName[32] = {};
    int32_t index = -1;
    int32_t place = 0;
    int32_t placeChange = 0;
    int32_t aiPlace = 0;
    RacerResults results{};
    float completion = 0.0f;
    float lapCompletion = 0.0f;
    float bestCompletion = 0.0f;
    int32_t checkpointsThisLap = 0;
    float bonusLog[kBonusLogSize] = {};
    float distanceToCheckpoint = 0.0f;
    float distanceDriven = 0.0f;
    float spareDistance = 0.0f;
    float humanFlagTime = 0.0f;
    float completionTimes[kCompletionSlots] = {};
    uint8_t finishedReversing = 0;
    int32_t characterRank = 0;
    float airTime = 0.0f;
    float lastLapTime = -1.0f;
    float checkpointRaceTime = 0.0f;
    float updateTime = 0.0f;
    float handicap = 0.0f;
    float speedRatingFactor = 1.0f;
    uint8_t sectorDominated = 0;
    int32_t trapCount = 0;
    float trapSpeeds[kTrapSlots] = {};
    int32_t trapPlaces[kTrapSlots] = {};
    float finishSpeed = 0.0f;
    int32_t counters[2] = {};
    float playerViewTime = 0.0f;
    float time0To60 = 0.0f;
    float time0To100 = 0.0f;
    float time70To150 = 0.0f;
    float time60Ft = 0.0f;
    float timeQuarterMile = 0.0f;
    float timeEighthMile = 0.0f;
    float launchTime = 0.0f;
    float splitTimes[4] = {};
    int32_t splitPlaces[4] = {};
    float longestAirTime = 0.0f;
    int32_t bonusCount = 0;
    int32_t momentCount = 0;
    int32_t group = 0;
    float upsideDownTime = 0.0f;
    int32_t raceBonus = 0;
    float distanceToStart = 0.0f;
    float sectorTargetTimes[kSectorTargets] = {};
    // The drift score keeper, reset with the racer's per-race data.
    PlayerDriftProgress drift;
    // One frame of drift scoring from the car's readings; the points value
    // becomes the racer's points.
    void UpdateDrift(float dt);
    GTimer raceTimer;
    GTimer lapTimer;
    GTimer splitTimer;
    GTimer wreckTimer;
    GTimer wreckFinishTimer;
    GTimer countdownTimer;
    GElapsedTimer elapsedTimer;
    float countdownLimit = 0.0f;
    int32_t speedBand = 0;
    float speedBandTime = 0.0f;
    Vector3 startPosition{};
    float savedPursuitLevel = 0.0f;
    Vector3 startDirection{};
    float startSpeed = 0.0f;
    Vector3 wreckRoadPoint{};
    Vector3 wreckSideDirection{0, 0, 1};
    uint8_t inWheelie = 0;
    uint8_t wheelieDone = 0;
    Vector3 wheelieAnchor{};
    uint8_t offRoute = 0;
    Vector3 lastRoadPosition{};
    float referenceFirstLapTime = 0.0f;
    float referenceLapTime = 0.0f;
    uint32_t nextGoal = 0;
    // By race type: grip and speed 0..2, drag 16..18, wheelie 19..21, drift.
    FinishRule extrapolationRules[4] = {};
    FinishRule finishRules[4] = {};

    // The racer's ghost timelines: its own recording and the playback of a
    // loaded shadow; owned, null when none.
    Timeline* recordTimeline = nullptr;
    Timeline* playbackTimeline = nullptr;

    GRacerInfo();
    ~GRacerInfo() override;
    GRacerInfo(const GRacerInfo&) = delete;
    GRacerInfo& operator=(const GRacerInfo&) = delete;

    // Construction reset (also when a slot is taken) and per-race reset.
    void ResetAll();
    // A display name for a racer without one, differing from the other
    // racers' names.
    void AssignRandomName();
    void ResetRaceData();

    // Ghost cars, for a local human player outside a game started straight
    // into a race: the recording starts (when recording is allowed), the
    // loaded shadows are spawned and start playing in a practice race;
    // playback stops; every step advances both timelines. The timelines are
    // released and deleted after the race.
    void StartRecording();
    void SpawnGhosts();
    void StartGhosts();
    void StopGhosts();
    void UpdateTimelines(float dt);
    void ReleaseTimelines();
    // The telemetry event of the ghost category, with the ghost source.
    static constexpr int kGhostTelemetryCategory = 4;
    static constexpr int kGhostTelemetryEvent = 44;

    void Update(float dt);
    void SetState(int s);
    void SetFinishReason(uint32_t reason);
    bool TestFinishReason(uint32_t mask) const { return (results.finishReason & mask) == mask; }
    bool TestFlags(uint32_t mask) const { return (flags & mask) != 0; }
    bool IsStillRacing() const { return !TestFinishReason(kFinished); }
    bool IsOut() const { return TestFinishReason(kOutOfRace); }
    bool CrossedLine() const { return TestFinishReason(kCrossedLine); }
    bool GetIsHuman() const;
    const char* GetName() const { return name; }
    bool GetIsLocalRacer() const;
    float GetRaceTime() const { return raceTimer.GetTime(); }

    // Named timer.
    bool SetTimer(const char* timerName, float seconds);
    void KillTimer(const char* timerName);
    void OnTimerElapsed(GElapsedTimer& timer) override;

    // Laps, checkpoints and the start.
    void NotifyLapStarted(int n);
    void NotifyCheckpoint(int i);
    void CheckpointReached(int i);
    void StartRace();
    void CheckFalseStart();
    void StopTimers();

    // Checkpoint countdown (race kind 4).
    void StartCountdownTimer(float limit);
    void ClearCountdownTimer();
    float GetCheckpointTimeLeft() const;
    void StartSectorCountdown(int i);
    float GetTimeBonusPoints() const;

    // Route and progress.
    void CheckOnRoute();
    bool GetRouteDistance(float& out, uint16_t segment, float fraction, bool reverse) const;
    bool GetRouteDistanceOfRoadPosition(float& out, uint16_t segmentWord, uint16_t positionWord) const;
    float GetDistanceToNextCheckpoint(float x, int& checkpoint) const;
    void UpdateProgress();

    // Readers and small writers.
    int GetDisplayPlace() const;
    float GetAverageSpeed() const;
    float GetMaxSectorValue() const;
    int GetNumSectorsWon() const;
    int GetNumSectorsOwned() const;
    void AddPoints(float x);
    void SetHandicap(float x) { handicap += x; }
    void SetStartRecord(const Vector3& position, const Vector3& direction);
    void RecordSpeedTrap(int i, float speed);
    void AddBonusLogEntry(float t);
    bool IsBehindBest() const;
    void PostKnockedOut();
    void PostEngineBlown();
    void PostChallengeComplete();
    void EndForceStop();
    void ForceCoast();
    void ForceStop();
    void CopyResults(const RacerResults& block) { results = block; }
    void SetCollisionEnabled(bool on);
    // The car is totalled: the wreck sequence of the update finishes it.
    static constexpr uint32_t kTotalledText = 0x872C05AAu;
    void Totalled();
    // The reference times and the per-sector target times of the racer's
    // route.
    void ComputeSectorTargetTimes();

    // Small script-facing reads and writes.
    bool GetIsLocalPlayer() const { return GetIsHuman() && GetIsLocalRacer(); }
    bool IsCountdownDisabled() const { return TestFlags(kRacerCountdownDisabled); }
    void SetCountdownDisabled(bool on);
    void SetDistDriven(float d) { distanceDriven = d; }
    void SetSectorPoints(float p) { results.points = p; }
    void SetForBestSector(float x);
    // Sector i counted from 1; 0 outside 1..4.
    float GetSectorDynamicTargetTimeBaseOne(int i) const;
    void ResetRaceTimer() { raceTimer.Reset(0.0f); }
    // The vehicle's part-damage lock: EnableDamage(on) sets it to !on,
    // RaceOver sets it.
    void EnableDamage(bool on);
    void RaceOver();

    // Finishing: the finish itself, the score, the rule of the race type
    // (the reason unchanged for speed races 3..5), the extrapolated finish of
    // a racer still driving when the race is decided and its four rules, and
    // the statistics pre-pass.
    void FinishRace(int reason);
    void ComputeScore();
    uint32_t ApplyFinishRule(const FinishRule* table, uint32_t reason);
    void ExtrapolateFinish();
    uint32_t ExtrapolateByProgress(uint32_t reason);
    uint32_t ExtrapolateTrapSpeed(uint32_t reason);
    uint32_t ExtrapolateWheelie(uint32_t reason);
    uint32_t ExtrapolateDrift(uint32_t reason);
    template <int Entry> uint32_t FinishRuleTotalled(uint32_t reason);
    void PrePassStatistics();
    // The result record the event receives (the player number as the caller
    // fills it).
    GHeatResult MakeResultRecord() const;

    // Staging and launch.
    void EnterStaging();
    void ExitStaging();
    void SetStaging(bool on);
    void ApplyStartSpeed();
    void StartCountdown();
    void Launch();
    void EnableAiControl(bool on);
    void SetNextGoal(GRuntimeInstance* goal);
    void EnableCollisions();
    void DisableCollisions();
    void SaveStartPosition();
    // The car back on its start record; the car's ready query; a local
    // opponent's car back at the last road position on the route.
    void ResetToStartPosition();
    bool IsReady() const;
    void ResetToSavedPosition();
    void StartExtrapolation();
    void StopExtrapolation();

    // The time gap from a to b at their progress; false when it cannot be
    // told.
    static bool GetSplitGap(const GRacerInfo* a, const GRacerInfo* b, float& gap);

    // Ranking order: true when b must be placed ahead of a.
    using Better = bool (*)(const GRacerInfo& a, const GRacerInfo& b);
    static bool CompareForRanking(const GRacerInfo& a, const GRacerInfo& b, Better better);

private:
    void TickTimer(float dt);
    void UpdateWheelie(float pitchSin, const Vector3& position);
    void PostFinished(uint32_t reason);
    void PostFlasher(const char* text, int priority);

    char mFlasherText[96] = {};
};
