#pragma once
// The live state of the race being driven: its racer slots, the race's
// parameters, the play mode, the clocks, route data, the ranking and the flags
// the race-flow scripts raise and test. At most one exists, reached through
// GRaceStatus::Get(); the gameplay activity creates and destroys it and the
// gameplay manager runs its update once per frame.
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GTimer.h"
#include "gameplay/ISelectionSet.h"
#include "vehicle/behavior/IVehicleCache.h"

#include <cstdint>
#include <map>
#include <vector>

class GRaceParameters;
namespace Hermes {
class Message;
}
class GOpponent;
class GRuntimeInstance;
class GTrigger;
class GCharacter;

class GRaceStatus : public UCOM::Object, public IVehicleCache, public ISelectionSet {
public:
    static constexpr int kMaxRacers = 8;
    static constexpr int kMaxLegs = 18;
    static constexpr int kMaxSectors = 4;
    static constexpr int kNumRaceKinds = 11;
    // Damage levels at which a player sees a flasher, and at which a car is
    // totalled.
    static constexpr float kDamageFlasherLevel1 = 1.0f;
    static constexpr float kDamageFlasherLevel2 = 2.0f;
    static constexpr float kDamageTotalledLevel = 3.0f;
    // Flasher ids and text keys of the two damage flashers.
    static constexpr uint32_t kDamageFlasher1 = 0x816D25B5u;
    static constexpr uint32_t kDamageText1 = 0x14F03B35u;
    static constexpr uint32_t kDamageFlasher2 = 0x81227A7Au;
    static constexpr uint32_t kDamageText2 = 0x14A58FFAu;
    static constexpr uint32_t kTimeLimitAttribute = 0x7585F041u;
    static constexpr uint32_t kTeamSizeAttribute = 0xF0FEB148u;
    // Front-end data values: the race-database key of the current race and
    // the difficulty bias kept between races.
    static constexpr int kRaceRecordValue = 6004;
    static constexpr int kDifficultyBiasValue = 6000;
    // The race tuning's defaults and the room of its curves.
    static constexpr int kMaxTuningSamples = 11;
    static constexpr float kDefaultTuningValueA = 0.00005f;
    static constexpr float kDefaultTuningValueB = 0.001f;
    static constexpr float kDefaultTuningCurveA = 0.2f;
    static constexpr float kDefaultTuningCurveB = 1000.0f;
    // The id the next spawned computer opponent gets.
    static inline int nextOpponentId = 0;

    // The one instance, null when none exists.
    static GRaceStatus* Get();
    static GRaceStatus* CreateInstance();
    static void DestroyInstance();

    GRaceStatus();
    ~GRaceStatus() override;
    GRaceStatus(const GRaceStatus&) = delete;
    GRaceStatus& operator=(const GRaceStatus&) = delete;

    // Racer slots.
    GRacerInfo& Slot(int i) { return mRacers[i]; }
    const GRacerInfo& Slot(int i) const { return mRacers[i]; }
    // Takes the next slot; null when all eight are taken.
    GRacerInfo* AddRacer(HSIMABLE simable);
    // Takes the next slot for a computer driver's character, named from its
    // label (or at random); null when all eight are taken.
    GRacerInfo* AddRacerForCharacter(const GCharacter* character);
    GRacerInfo* GetRacerInfo(HSIMABLE simable);
    int FindRacerIndex(HSIMABLE simable) const;
    // Slot i, null outside 0..racerCount-1.
    GRacerInfo* GetRacerInfoByIndex(int i);
    GRacerInfo* GetRacerInfoForOpponent(const GOpponent* opponent);
    int GetRacerCount() const { return mRacerCount; }
    int CountHumanRacers() const;
    int CountCompetingRacers() const;
    GRacerInfo* GetLeader();
    bool DidPlayerWin() const;
    // The first racer whose opponent has that key; null when none.
    GRacerInfo* GetRacerInfoByOpponentId(uint32_t id);
    // Whether the vehicle cache may release a vehicle now.
    bool CanReleaseVehicle(HSIMABLE vehicle) const;
    // As a vehicle cache: racers hold handles, never vehicle pointers, so a
    // released vehicle leaves nothing to drop.
    const char* GetCacheName() const override { return "GRaceStatus"; }
    bool CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const override;
    void OnVehicleReleased(const IVehicle&) override {}
    uint32_t GetOwnerValue() const override { return 0; }

    // As a selection set: the scenery groups of the race's layout names,
    // when wanted and a race is chosen.
    void AddSelectionSets(ISelectionConsumer& consumer, bool wanted) override;

    // The race.
    GRaceParameters* GetRaceParameters() const { return mRaceParameters; }
    // The race-database entry of the current race (data value 6004), looked
    // up at construction; null when there is none.
    const GRaceDatabase::PackedEntry* GetRaceRecord() const { return mRaceRecord; }

    // Dynamic difficulty: the bias in career play, else 0; the bias read
    // again from its data value (kept when it cannot be read).
    float GetDifficultyBias() const { return mPlayMode == 3 ? difficultyBias : 0.0f; }
    void ReadDifficultyBias();
    void SetDifficultyDefaults();
    // The race tuning's default values and curves.
    void SetTuningDefaults();
    float difficultyBias = 0.0f;
    uint8_t difficultyAdjusted = 0;
    float tuningValueA = kDefaultTuningValueA;
    float tuningValueB = kDefaultTuningValueB;
    float tuningCurveA[kMaxTuningSamples] = {};
    int32_t tuningCurveACount = 0;
    float tuningCurveB[kMaxTuningSamples] = {};
    int32_t tuningCurveBCount = 0;
    void SetRaceParameters(GRaceParameters* race);
    // The race of an activity: the race database's entry for its key.
    void SetRaceActivity(const GRuntimeInstance* activity);
    void SetAllOpponentsActive(bool on);
    // World triggers (checkpoint type) active at the race start.
    int32_t activeTriggerCount = 0;
    // The number of the race in this run of the game: every race start
    // takes the next one (1 first), so the start and the finish of one race
    // carry the same number in the usage telemetry.
    uint32_t GetRaceNumber() const { return raceNumber; }
    uint32_t raceNumber = 0;
    // The race type code, -1 without race parameters.
    int GetRaceType() const;
    // The race kind 1..10, -1 without one.
    int GetRaceKind() const;
    bool IsRaceTypeIn(int first, int last) const;
    int GetCurrentRaceMode() const;
    int RaceKindCode() const;
    int RaceModeCode() const;
    bool IsRaceActive() const { return mRaceActive == 1; }
    void SetRaceActive(bool on) { mRaceActive = on ? 1 : 0; }
    int GetPlayMode() const { return static_cast<int>(mPlayMode); }
    void SetPlayMode(int mode) { mPlayMode = static_cast<uint32_t>(mode); }
    bool IsOnline() const;
    bool IsLapped() const;

    // Clocks.
    GTimer& MasterTimer() { return mMasterTimer; }
    float GetMasterTimerTime() const;
    float GetTimeRemaining() const;
    float GetTimeLimit() const;
    void AwardBonusTime(float x);
    // Starts the master timer from the race's initial clock value (nothing
    // while it runs) and tells the racers' players; stopping keeps its time.
    void StartMasterTimer();
    void StopMasterTimer() { mMasterTimer.Stop(); }

    // Route data, filled by the route building: lengths, legs, routing
    // flags, speed traps and the road-node distance map.
    static constexpr int kMaxSpeedTraps = 17;
    static constexpr int kMaxBranches = 32;
    static constexpr int kNoBranch = 255;
    // Route flags: a leg found no road path; a leg had alternative branches;
    // a branch-marked road segment lies off the race route.
    static constexpr int32_t kRouteNoPath = 0x1;
    static constexpr int32_t kRouteAlternatives = 0x2;
    static constexpr int32_t kRouteBranchOffRoute = 0x8;
    // Segments marked past the finish and before the start of a
    // point-to-point race.
    static constexpr int kMarkPastFinish = 225;
    static constexpr int kMarkBeforeStart = 30;
    float raceLength = 0.0f;
    float firstLapLength = 0.0f;
    float lapLength = 0.0f;
    float legs[kMaxLegs] = {};
    int32_t numLegs = 0;
    int32_t routeFlags = 0;
    int32_t speedTrapCount = 0;
    GRuntimeInstance* speedTraps[kMaxSpeedTraps] = {};
    std::map<uint16_t, float> nodeDistances;
    bool keepsNodeDistances = false;
    // Branch points of the road network along the route: gate open, entry
    // segment (-1 none), entered from the side, successor (255 none),
    // reached and passed, and the last branch of the route (255 none).
    uint8_t branchGateOpen[kMaxBranches] = {};
    int16_t branchEntry[kMaxBranches] = {};
    uint8_t branchFromSide[kMaxBranches] = {};
    int32_t branchSuccessor[kMaxBranches] = {};
    uint8_t branchReached[kMaxBranches] = {};
    uint8_t branchPassed[kMaxBranches] = {};
    int32_t finalBranch = kNoBranch;
    // The track layout's gated trigger: 0 untouched, 1 off, 2 on.
    int32_t gatedTriggerState = 0;

    // The route's points: the start (0), the checkpoints (1..n) and the
    // finish (n+1), each a position and a direction.
    // A timing zone of a sector race: its line's centre, its direction
    // along the race and its width across.
    struct RouteZone {
        Vector3 position{};
        Vector3 direction{};
        float width = 0.0f;
    };
    struct RouteSpec {
        std::vector<Vector3> positions;
        std::vector<Vector3> directions;
        bool loop = false;
        int laps = 1;
        std::vector<RouteZone> zones;
    };
    // The route of the race along the road network, built at the race
    // start from the race parameters (GRaceStatusRoute.cpp).
    void BuildRoute();
    void BuildRoute(const RouteSpec& spec);
    // The road network's race route built again from the route last built
    // (after the presentation reset): the old marks are cleared first.
    // Nothing when no route was built.
    void RebuildRoute();
    // The route of the current race for the drivers' race-time estimate: the
    // start, the checkpoints in order and the finish, with the loop flag,
    // and in a sector race (kind 4) one zone per sector; false without race
    // parameters.
    bool GatherRaceRoute(RouteSpec& out) const;
    // Clears lengths, legs, flags, speed traps, branch tables and node
    // distances.
    void ResetRoute();
    // One leg's length along the road from a to b; the paths found are
    // kept for the node distances.
    struct LegPath {
        std::vector<uint16_t> segments;
        uint16_t firstNode = 0;
        float behindStart = 0.0f; // metres of the first segment behind the start
        float length = 0.0f;
        uint8_t firstBranch = kNoBranch;
    };
    float RouteLeg(const Vector3& a, const Vector3& da, const Vector3& b, const Vector3& db,
                   std::vector<LegPath>& paths);
    // Marks the road past the finish and before the start of a
    // point-to-point race.
    void MarkBeyondEnds(const Vector3& finish, const Vector3& finishDirection, const Vector3& start,
                        const Vector3& startDirection);
    // The branch entries, gates, final branch and successors of the route.
    void BuildBranchTables();
    // The branch queries of the road navigator.
    bool IsBranchGateOpen(int i) const { return i >= kMaxBranches || i < 0 || branchGateOpen[i] != 0; }
    int GetBranchSuccessor(int i) const {
        return i >= 0 && i < kMaxBranches ? branchSuccessor[i] : kNoBranch;
    }
    int FindBranchForSegment(int segment) const;
    void OpenBranchGate(int i);
    // Each frame: gates opened as computer drivers enter their branches, and
    // the lap race's gated trigger switched by the average completion.
    void UpdateBranchGates();
    void UpdateGatedTrigger();
    // The share of the race in sectors (percent) at route distance d.
    float SectorPercent(float d) const;

    // Lap times by lap (row) and racer slot (column); a value of 0 or below
    // means no time. Laps and slots outside the table are ignored. The
    // cleared twin block is reset with it.
    static constexpr int kMaxLapRows = 10;
    float lapTimes[kMaxLapRows][kMaxRacers] = {};
    float lapTimesTwin[1280] = {};
    void SetLapTime(int lap, int racer, float seconds);
    // The lap's time, or with `cumulative` the sum of laps 0..lap (0 as
    // soon as one of them has no time).
    float GetLapTime(int lap, int racer, bool cumulative = false) const;
    int GetPlaceAtLap(int lap, int racer, bool cumulative) const;
    float GetBestLapTime(int racer) const;
    float GetGapToFastest(int racer) const;
    // The largest positive trap speed of the racer over the route's traps.
    float GetBestTrapSpeed(int racer) const;

    // Dynamic difficulty and the AI's set-up at the race start
    // (GRaceStatusDifficulty.cpp): the race's tuning values, the computer
    // drivers' skill, and the bias adjusted on race events (0 engine blown,
    // 3 knocked out, 4 finished, 5 restart).
    void ReadTuningCurves();
    void SetupAISkill();
    void UpdateDynamicDifficulty(int kind, HSIMABLE simable);
    // Each player's racer in a drift race gets its car's drift score factor
    // placed by its performance; every other racer 1.0.
    void SetupDriftScoreFactors();
    // A curve string read into at most `room` samples: numbers separated by
    // anything else; one value repeated; more than `room` resampled. 0 when
    // the string holds no number.
    static int ParseTuningCurve(const char* text, float* out, int room);
    // The AI tuning keys of the skill range by race type, hub tier and kind
    // of opponent (0 when the tier is outside 0..3).
    static void SkillRangeKeys(int raceType, int tier, bool hasHub, bool localHuman, uint32_t& lo,
                               uint32_t& hi);
    // The skill percent of a car placed in its performance range.
    static float SkillPercent(float lo, float hi, float extra, float r0, float r1, float r2);

    // Checkpoints of the race (trigger records).
    std::vector<const void*> checkpoints;
    int GetCheckpointCount() const { return static_cast<int>(checkpoints.size()); }
    // The list made again from the race's checkpoint triggers in route order
    // (those of them that exist); emptied without race parameters.
    void FillCheckpoints();
    // What a racer still has to pass of the listed checkpoints and the
    // finish: their count (a lap race counts the rest of this lap and every
    // lap after it) and the position of the k-th of them (0 the next; false
    // past the last, or where the entry is no live trigger).
    int GetCheckpointsLeft(const GRacerInfo& racer) const;
    bool GetCheckpointAhead(const GRacerInfo& racer, int k, Vector3& out) const;
    // Sector owners (racer slot, -1 none), times, best points and count.
    int32_t sectorOwners[kMaxSectors] = {-1, -1, -1, -1};
    float sectorTimes[kMaxSectors] = {};
    float sectorBestPoints[kMaxSectors] = {};
    int32_t sectorCount = 0;
    int GetSectorOwner(int i) const { return i >= 0 && i < kMaxSectors ? sectorOwners[i] : -1; }
    float GetSectorBestPoints(int i) const { return i >= 0 && i < kMaxSectors ? sectorBestPoints[i] : 0.0f; }
    // The scripts' sector writers: sector i and racer r counted from 1. A
    // sector outside the table is ignored.
    void SetNumSectors(uint32_t n) { sectorCount = static_cast<int32_t>(n); }
    void SetSectorOwner(uint32_t i, uint32_t r);
    void SetSectorTime(uint32_t i, float t);
    void SetSectorBestPoints(uint32_t i, float p);
    // The race's sector list (race attribute 0xCF82D44D): element i names
    // the trigger at the end of sector i, whose line the racers cross. The
    // sector distances take its position, a sector race's route zones its
    // position, facing and width.
    static constexpr uint32_t kSectorTriggersAttribute = 0xCF82D44Du;
    // The live trigger of element i of the list; null when the element is
    // missing or names none.
    const GTrigger* GetSectorTrigger(int i) const;
    // Each sector's end as a route distance: its trigger's position located
    // on the road network, 0 off it or without a trigger.
    float sectorDistances[kMaxSectors] = {};
    void SetSectorDistances();
    // The checkpoint the first player drives to; the checkpoint marker and
    // its effect stand there when the race shows markers.
    GRuntimeInstance* nextCheckpoint = nullptr;
    void SetNextCheckpointPos(GRuntimeInstance* trigger);

    // The hurry-up countdown of multiplayer drag races.
    static constexpr float kHurryUpDuration = 30.0f;
    static constexpr uint32_t kHurryUpFlasher = 0xC83CE988u;
    static constexpr uint32_t kHurryUpFinishedText = 0x751C3445u;
    static constexpr uint32_t kHurryUpRacingText = 0x03334328u;
    void OnStartHurryUp(const Hermes::Message& message);
    void OnStopHurryUp(const Hermes::Message& message);
    void UpdateHurryUp(float dt);
    bool IsHurryUpActive() const { return mHurryUpActive != 0; }
    float GetHurryUpRemaining() const { return mHurryUpRemaining; }

    // The per-frame update, the ranking and the racers' state messages.
    void Update(float dt);
    void CalculateRankings();
    void NotifyRacerStateChange(int oldState, int newState);
    void UpdateQuarterSplits(GRacerInfo& racer);
    // A racer's split time at a checkpoint of a lap.
    void SetCheckpointSplit(int lap, int checkpoint, int racer, float seconds);

    // Race flow.
    void Prepare();
    // The racers' names, team groups and handicaps as the race is prepared:
    // team races name their two teams (language texts) and give the second
    // team a head start when the first player drives in the first.
    static constexpr uint32_t kTeamNameA = 0x1EA7C407u;
    static constexpr uint32_t kTeamNameB = 0x0AE998E8u;
    void SetupRacerDetails();
    // The number of computer opponents the race wants spawned.
    int CountOpponentsToSpawn() const;
    void Finish(int mode);
    // Every opponent of the race that is leaving it (a lost connection)
    // finishes as disconnected.
    void FinishDisconnected();
    void ResetRaceData();
    void StartRace();
    void Cleanup();
    void SetRoaming();
    void ClearRacers();
    bool StateCheckAll(int s) const;
    bool StateCheck(int s, int kind) const;
    bool StateCheckAny(int s) const;
    bool StateCheckFirst(int s) const;
    void StateOverrideAll(int s);
    void StateCatchupAll(int from, int to);
    // Every racer's vehicle takes damage (on) or not.
    void EnableDamage(bool on);
    // Every racer's vehicle ends its forced stop.
    void EndStopAll();
    // The players' views: each player its own (1, 2, ... in list order), or
    // the first player's alone (the others -1); then every view is applied.
    void ChangeToPlayerView();
    void ChangeToCinematicView();
    void FinalizeStatistics();
    // Offers each local human racer's race bonus to the shadow-car records
    // as the value of the recording to keep (0 below the kept one).
    void PickBestShadowCarRecording();
    void DoDDayReset();
    // Statistics: every keeper told the race is over; each racer's reward
    // from the event (its race bonus) and each local player's ranking; the
    // results stored with the event.
    void UpdatePostRaceStats();
    void CalculateStatistics();
    void StoreStatistics();

    // The racers on the start grid: at their own start markers, behind a
    // marker along the road, or in rows of two behind the marker or the
    // race's start.
    static constexpr uint32_t kGridMarkersAttribute = 0xFB84BE75u;
    static constexpr float kGridRoadSpacing = 4.0f;
    static constexpr float kGridRoadSide = 3.0f;
    static constexpr float kGridRowSpacing = 8.0f;
    static constexpr float kGridRowSide = 6.0f;
    void PlaceGrid(GRuntimeInstance* marker);
    // The grid pose of position i without own start markers.
    static void GridRowPose(int i, const Vector3& position, const Vector3& direction, Vector3& outPosition);

    // The turn indicator of a racer's HUD, showing the marker's two arrows.
    static constexpr uint32_t kTurnLeftAttribute = 0xFC205AEBu;
    static constexpr uint32_t kTurnRightAttribute = 0x192E0068u;
    void ShowTurnIndicator(int racer, GRuntimeInstance* marker);
    void HideTurnIndicator(int racer);
    // The race line of the race's track layout, read again by every driver.
    void SetupAIRaceLine();

    // Car damage: the vehicle's new level (from its attachment system) and
    // the message's flag word.
    void OnCarDamage(HSIMABLE simable, float newLevel, uint32_t flagWord);
    void ApplyRacerDamage(HSIMABLE simable, float level);

    // Script-set flags and values.
    float handicap = 0.0f;
    uint8_t isLoading = 0;
    uint8_t notifyWhenLoaded = 0;
    uint8_t waitForMusicTransition = 0;
    uint8_t hasBeenWon = 0;
    uint8_t restartAllowed = 1;
    uint8_t activelyRacing = 0;
    uint8_t opponentSetupActive = 0;
    uint32_t pendingHandle = 0;
    int32_t raceTypeCode = -1;
    // Set at the race start: the race's lap count (0 for drag races) and
    // the lower-case key of its text 0x6319B692 (0 when empty).
    int32_t lapCount = 0;
    uint32_t stringKey6319B692 = 0;
    float bonusTime = 0.0f;
    float taskTime = 0.0f;
    uint8_t suddenDeath = 0;
    uint8_t timeExpiredSent = 0;
    int32_t lastWholeSecond = 0;
    float averageCompletion = 0.0f;
    GRacerInfo* rankOrder[kMaxRacers] = {};
    std::vector<uint32_t> opponentKeys;

private:
    void ResetTiming();
    void UpdateAverageCompletion();
    void SpawnAIOpponents();
    void UpdateLoading();
    void UpdateRace(float dt);
    void CheckTimeLimit();

    GRacerInfo mRacers[kMaxRacers];
    int32_t mRacerCount = 0;
    int32_t mRaceActive = 1;
    uint32_t mPlayMode = 3;
    GRaceParameters* mRaceParameters = nullptr;
    const GRaceDatabase::PackedEntry* mRaceRecord = nullptr;
    // The route last built, for RebuildRoute.
    RouteSpec mBuiltRoute;
    bool mHasBuiltRoute = false;
    GTimer mMasterTimer;
    GTimer mStageTimer;
    GRacerInfo::Better mRankingComparators[kNumRaceKinds] = {};
    uint32_t mHurryUpSubscriptions[2] = {};
    uint8_t mHurryUpActive = 0;
    float mHurryUpRemaining = 0.0f;
    char mHurryUpText[96] = {};
};
