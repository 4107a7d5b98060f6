#pragma once
// What the race status and its racers ask of the libraries above gameplay and
// of parts not held here, each through one typed interface whose null form
// answers until the program entry installs the owner's.
//
// RacerVehicles: a racer's vehicle, looked up again by its handle at every
// call (the vehicle, its rigid body, chassis, engine, gearbox, driver and
// player faces). The null form knows no vehicle, so every racer step that
// needs one is skipped.
//
// RaceWorld: the front end's data values, language texts, the road network's
// segment ends, the ghost timelines and the drift record.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

class RacerVehicles {
public:
    virtual ~RacerVehicles() = default;

    // The handle names a live vehicle.
    virtual bool Exists(HSIMABLE) { return false; }
    // The vehicle reports itself a player's, and its player number (-1 none).
    virtual bool IsPlayer(HSIMABLE) { return false; }
    virtual int PlayerNumber(HSIMABLE) { return -1; }
    virtual uint32_t WorldId(HSIMABLE) { return 0; }
    virtual Vector3 LinearVelocity(HSIMABLE) { return {0, 0, 0}; }
    virtual Vector3 AngularVelocity(HSIMABLE) { return {0, 0, 0}; }
    // The rigid body's position and its up and forward vectors; false
    // without a rigid body.
    virtual bool GetBody(HSIMABLE, Vector3& /*position*/, Vector3& /*up*/, Vector3& /*forward*/) {
        return false;
    }

    // The vehicle face: collidable state, the two hold states, the speed
    // value, forced stops (mode 1 stop, 4 coast; EndForceStop rewrites the
    // current flags).
    virtual bool IsCollidable(HSIMABLE) { return false; }
    virtual bool IsHeld(HSIMABLE) { return false; }
    virtual void SetCollidable(HSIMABLE, bool) {}
    virtual float SpeedValue(HSIMABLE) { return 0.0f; }
    virtual void ForceStop(HSIMABLE, int /*mode*/) {}
    virtual void EndForceStop(HSIMABLE) {}

    // The human-driver face's wrong-way flag; false without the face.
    virtual bool HumanDriverFlag(HSIMABLE) { return false; }
    // The engine's rate while its state query holds; false otherwise.
    virtual bool EngineRate(HSIMABLE, float& /*rate*/) { return false; }
    // The vehicle's player reports its view flag.
    virtual bool PlayerViewFlag(HSIMABLE) { return false; }
    // The gearbox reports itself engaged in a gear other than 1.
    virtual bool IsLaunchedGear(HSIMABLE) { return false; }
    // The chassis's ground-contact count, -1 without a chassis; whether it
    // reports no load on wheels 0 and 1.
    virtual int GroundContacts(HSIMABLE) { return -1; }
    virtual bool FrontWheelsUnloaded(HSIMABLE) { return false; }
    // The player's input block.
    virtual void SetInputBlock(HSIMABLE, int) {}
    // The attachment system's part-damage lock.
    virtual void SetDamageLock(HSIMABLE, bool /*locked*/) {}
    // The wheel-damage face told of a heavy hit (bit 1, bit 2 the wheels
    // the message names).
    virtual void DamageWheels(HSIMABLE, int /*selector*/) {}
    // The vehicle's player, when it plays online, hears that the race clock
    // started.
    virtual void NotifyRaceClockStarted(HSIMABLE) {}

    // The driver component: present; its lateral offset from its road; its
    // navigator's road position (16-bit segment word, 16-bit position word)
    // when the navigator is valid; its own distance to its goal. Drivers of
    // driver class 7 re-place their navigator at the body first.
    virtual bool HasDriver(HSIMABLE) { return false; }
    virtual float DriverLateralOffset(HSIMABLE) { return 0.0f; }
    virtual bool DriverRoadPosition(HSIMABLE, uint16_t& /*segment*/, uint16_t& /*position*/,
                                    Vector3& /*at*/) {
        return false;
    }
    virtual float DriverDistanceToGoal(HSIMABLE) { return 0.0f; }
    // The vehicle's driver state (8: the car no longer competes).
    virtual int DriverState(HSIMABLE) { return 0; }
    virtual void RefreshNavigator(HSIMABLE) {}

    // Staging and launch: the vehicle's staging and hold switches; a new
    // place at a pose (the body's own, keeping the car on the ground); its
    // speed along its heading; the chassis's launch value (false without a
    // chassis); the launch itself and the player's countdown hold.
    virtual void SetStaging(HSIMABLE, bool) {}
    virtual void SetHold(HSIMABLE, bool) {}
    virtual void PlaceAtPose(HSIMABLE, const Vector3& /*position*/, const Vector3& /*forward*/) {}
    virtual void SetForwardSpeed(HSIMABLE, float) {}
    virtual bool LaunchValue(HSIMABLE, float& /*value*/) { return false; }
    virtual void Launch(HSIMABLE) {}
    virtual void ReleaseCountdownHold(HSIMABLE) {}
    // The player's countdown component: present and asking for a countdown;
    // given the countdown kind (0 plain, 1 drag).
    virtual bool WantsCountdown(HSIMABLE) { return false; }
    virtual void SetCountdown(HSIMABLE, int /*kind*/) {}
    // The human-driver component hands control to the AI (on) or back; the
    // driver component's two race switches are set; its target and its
    // navigator's path.
    virtual void SetAIControl(HSIMABLE, bool) {}
    virtual void SetDriverRaceSwitches(HSIMABLE) {}
    virtual void SetDriverTarget(HSIMABLE, const Vector3& /*position*/, const Vector3& /*direction*/) {}
    // The driver is an active AI driver (its human-AI face); it re-reads its
    // race line.
    virtual bool HasActiveAIDriver(HSIMABLE) { return false; }
    // The drift scoring's readings of the car: the chassis's off-road
    // measure, the engine's limiter query, a connected steering wheel of its
    // player, the road direction where a navigator places it and the AI
    // driver's race completion. False when the vehicle offers none.
    struct DriftReadings {
        float offRoadMeasure = 0.0f;
        bool limiter = false;
        bool wheel = false;
        bool onRoad = false;
        Vector3 roadDirection{0, 0, 1};
        float driverCompletion = 0.0f;
    };
    virtual bool GetDriftReadings(HSIMABLE, DriftReadings&) { return false; }
    virtual void ReloadRaceLine(HSIMABLE) {}
    // The rigid body's collision switch.
    virtual void SetBodyCollisions(HSIMABLE, bool) {}
    // The pursuit component's level, which is then set to 0; false without
    // the component.
    virtual bool TakePursuitLevel(HSIMABLE, float& /*level*/) { return false; }
    // The chassis's speed; false without a chassis.
    virtual bool ChassisSpeed(HSIMABLE, float& /*speed*/) { return false; }
    // The drawn position of an online player's vehicle follows extrapolation
    // or not.
    virtual void SetExtrapolation(HSIMABLE, bool) {}
    // The vehicle is the first local player's.
    virtual bool IsFirstLocalPlayer(HSIMABLE) { return false; }
    // The vehicle is reset and warped to a pose on the grid.
    virtual void ResetAndWarp(HSIMABLE, const Vector3& /*position*/, const Vector3& /*direction*/) {}
    // The vehicle AI's racer face: the car put back on a start record
    // (pose, pursuit level, speed); its ready query. The car reset at a
    // road position.
    virtual void ResetToStart(HSIMABLE, const Vector3& /*position*/, const Vector3& /*direction*/,
                              float /*pursuitLevel*/, float /*speed*/) {}
    virtual bool IsRacerReady(HSIMABLE) { return false; }
    virtual void ResetToRoadPosition(HSIMABLE, const Vector3& /*position*/) {}
    // The route timing estimator over the driver component's route: the
    // reference first-lap and lap times and up to `capacity` sector times
    // (their count in `count`); false without a route.
    virtual bool EstimateRouteTimes(HSIMABLE, float& /*firstLap*/, float& /*lap*/, float* /*sectors*/,
                                    int /*capacity*/, int& /*count*/) {
        return false;
    }
};
// The racer's vehicle answered from the vehicle found by its handle and the
// faces its object offers (vehicle, rigid body, chassis, engine, gearbox,
// driver, player); a handle of no live vehicle, or a missing face, gives the
// null answer above.
class VehicleRacerVehicles : public RacerVehicles {
public:
    bool Exists(HSIMABLE vehicle) override;
    bool IsPlayer(HSIMABLE vehicle) override;
    int PlayerNumber(HSIMABLE vehicle) override;
    uint32_t WorldId(HSIMABLE vehicle) override;
    Vector3 LinearVelocity(HSIMABLE vehicle) override;
    Vector3 AngularVelocity(HSIMABLE vehicle) override;
    bool GetBody(HSIMABLE vehicle, Vector3& position, Vector3& up, Vector3& forward) override;
    bool IsHeld(HSIMABLE vehicle) override;
    float SpeedValue(HSIMABLE vehicle) override;
    void ForceStop(HSIMABLE vehicle, int mode) override;
    void EndForceStop(HSIMABLE vehicle) override;
    bool HumanDriverFlag(HSIMABLE vehicle) override;
    bool IsLaunchedGear(HSIMABLE vehicle) override;
    int GroundContacts(HSIMABLE vehicle) override;
    bool FrontWheelsUnloaded(HSIMABLE vehicle) override;
    void SetInputBlock(HSIMABLE vehicle, int block) override;
    bool HasDriver(HSIMABLE vehicle) override;
    float DriverLateralOffset(HSIMABLE vehicle) override;
    float DriverDistanceToGoal(HSIMABLE vehicle) override;
    // The road position of a navigator placed at the car along its heading:
    // its segment (bit 15 set when it travels from B to A) and its share
    // along the segment in the direction of travel.
    bool DriverRoadPosition(HSIMABLE vehicle, uint16_t& segment, uint16_t& position, Vector3& at) override;
    // The race-time estimate of the car's driver over the current race's
    // route: the first lap (a race without laps: the whole race) and a
    // flying lap (without laps: the whole race again); no sectors.
    bool EstimateRouteTimes(HSIMABLE vehicle, float& firstLap, float& lap, float* sectors, int capacity,
                            int& count) override;
    // The driver's human-AI face re-plans its speeds over the race line.
    void ReloadRaceLine(HSIMABLE vehicle) override;
    // A navigator placed at the car's body (on the race route's direction
    // where the route is marked) gives the road direction; the engine its
    // limiter query; a car with a driver reports its racer's completion. The
    // chassis offers no off-road counters, so the off-road measure reads 0.
    bool GetDriftReadings(HSIMABLE vehicle, DriftReadings& out) override;
    // The first local player drives the vehicle.
    bool IsFirstLocalPlayer(HSIMABLE vehicle) override;
    // The vehicle put on the ground at the pose at rest (its grid place, its
    // start record).
    void ResetAndWarp(HSIMABLE vehicle, const Vector3& position, const Vector3& direction) override;
    void ResetToStart(HSIMABLE vehicle, const Vector3& position, const Vector3& direction, float pursuitLevel,
                      float speed) override;
    // The driver's target becomes the pose, its navigator's path cleared.
    void SetDriverTarget(HSIMABLE vehicle, const Vector3& position, const Vector3& direction) override;
};
using RacerVehiclesService = Service<RacerVehicles, VehicleRacerVehicles>;

class RaceWorld {
public:
    virtual ~RaceWorld() = default;
    // A front-end data value (3035 split screen, 3036 online, 3037 more than
    // one local player or online, 5052 units); 0 when it cannot be read.
    virtual int GetDataValue(int /*item*/) { return 0; }
    // A float front-end data value (6000 the difficulty bias); false when it
    // cannot be read, and the caller keeps its value.
    virtual bool GetDataFloat(int /*item*/, float& /*value*/) { return false; }
    // The gameplay manager's engage-trigger pass is pending; the pass run
    // with its argument.
    virtual bool IsEngagePassPending() { return false; }
    virtual void RunEngagePass(int /*argument*/) {}
    // A language text by key; "" without a language table.
    virtual const char* GetLanguageText(uint32_t /*key*/) { return ""; }
    // The road network's start and end node of a segment in the direction
    // of travel; false for an unknown segment.
    virtual bool GetSegmentNodes(uint16_t /*segment*/, bool /*reverse*/, uint16_t& /*start*/,
                                 uint16_t& /*end*/) {
        return false;
    }
    // The game was started straight into a race (and, then, with ghosts).
    virtual bool IsBootToRace() { return false; }
    virtual bool BootWithGhosts() { return false; }
    // The game-mode flags: 1 offline, 2 online, 4 disconnected.
    virtual uint32_t GameModeFlags() { return 1; }
    // A racer's ghost timelines advanced by a step.
    virtual void UpdateTimelines(int /*racerSlot*/, float /*dt*/) {}
    // A local player's racer starts its ghost recording, and the loaded
    // ghosts start playing.
    virtual void StartRecording(int /*racerSlot*/) {}
    virtual void StartGhosts(int /*racerSlot*/) {}
    // A racer's ghost playback stopped; its timelines released at the end
    // of a race.
    virtual void StopGhosts(int /*racerSlot*/) {}
    virtual void ReleaseTimelines(int /*racerSlot*/) {}
    // The race's opponents leave it; the simulation's deferred releases are
    // flushed; an online game unloads the race.
    virtual void LeaveRace(uint32_t /*opponentKey*/) {}
    virtual void FlushDeferredReleases() {}
    virtual void OnRaceUnload() {}
    // Every vehicle that is neither traffic nor a player's is killed.
    virtual void KillRaceVehicles() {}
    // The world goes back to free roaming: route marks and race lines
    // cleared, forced stops ended, rain off, standing icons placed.
    virtual void ResetWorldForRoaming() {}
    // A totalled artificial driver's character goes back to the offline
    // opponent choice.
    virtual void ReturnOpponentCharacter(const void* /*character*/) {}

    // What the extrapolated finishes read of an opponent's car: the
    // race-class column's ninth performance figure; the drift range (value
    // 0x496CAD7C of its vehicle references 3 and 4). False when unknown.
    virtual bool GetCarTopSpeedFigure(uint32_t /*opponentKey*/, int /*column*/, float& /*figure*/) {
        return false;
    }
    virtual bool GetDriftCarRange(uint32_t /*opponentKey*/, float& /*lo*/, float& /*hi*/) { return false; }
    // The current career hub's difficulty tier (0 without a hub) and whether
    // it asks for the drag countdown.
    virtual int GetHubDifficultyTier() { return 0; }
    // The current career hub's difficulty tier (its attribute 0x88A7E3BE);
    // false without a current hub.
    virtual bool GetCurrentHubTier(int& /*tier*/) { return false; }
    // Whether the opponent car's drag-skill flag is set (the flag byte of
    // reference 0x40DFADC5 of its "vehicle" record).
    virtual bool CarHasDragSkillFlag(uint32_t /*opponentKey*/) { return false; }
    // The drift score factor range of the opponent's car (value 0xCF986DB8
    // of its "vehicle" references 3 and 4); false when it has none.
    virtual bool GetCarDriftFactorRange(uint32_t /*opponentKey*/, float& /*lo*/, float& /*hi*/) {
        return false;
    }
    // The rating tier of an opponent's racer, its car's damage state (0
    // undamaged .. 4 totalled); -1 when unknown.
    virtual int GetOpponentRatingTier(uint32_t /*opponentKey*/) { return -1; }
    // Writes a front-end data value (the difficulty bias, 6000).
    virtual void SetDataFloat(int /*item*/, float /*value*/) {}
    // The first local player's transmission setting (1 and 2 the two manual
    // settings); 0 when unknown.
    virtual int GetPlayerTransmission() { return 0; }
    virtual bool HubWantsDragCountdown() { return false; }
    // The totalled animation of a local player.
    virtual void ShowTotalledAnim(int /*player*/) {}
    // The road point nearest a position; false off the road network.
    virtual bool NearestRoadPoint(const Vector3& /*position*/, Vector3& /*point*/) { return false; }
    // A position located on the road network as a navigator's segment and
    // position words; false off the network.
    virtual bool LocateOnRoad(const Vector3& /*position*/, uint16_t& /*segmentWord*/,
                              uint16_t& /*positionWord*/) {
        return false;
    }
    // A navigator placed at a pose facing backwards and moved `back` metres
    // along the road: the point there and the road's forward direction.
    virtual bool RoadPointBehind(const Vector3& /*position*/, const Vector3& /*direction*/, float /*back*/,
                                 Vector3& /*point*/, Vector3& /*forward*/) {
        return false;
    }
    // The checkpoint marker and its effect placed at a pose, or released.
    virtual void PlaceCheckpointMarker(const Vector3& /*position*/, const Vector3& /*direction*/) {}
    virtual void ReleaseCheckpointMarker() {}
    // The race-line store selects and loads the race line of a track layout.
    virtual void LoadRaceLine(uint32_t /*layoutKey*/) {}
    // Every registered statistics keeper updates (0 at the start, 1 after).
    virtual void UpdateStatistics(int when);
};
// The race world's parts held in gameplay and below: an opponent leaves the
// race through the opponent manager, the simulation's deferred releases are
// flushed, a totalled driver's character goes back to the gameplay
// manager's opponent choice, and the racers drive their ghost timelines. The rest keeps the answers
// above until the libraries above gameplay answer them.
class GameplayRaceWorld : public RaceWorld {
public:
    void LeaveRace(uint32_t opponentKey) override;
    void FlushDeferredReleases() override;
    void ReturnOpponentCharacter(const void* character) override;
    // The racer in the slot records, plays and stops its ghosts and advances
    // and releases its timelines.
    void StartRecording(int racerSlot) override;
    void StartGhosts(int racerSlot) override;
    void StopGhosts(int racerSlot) override;
    void UpdateTimelines(int racerSlot, float dt) override;
    void ReleaseTimelines(int racerSlot) override;
    // The layout's race line from the race-line table (the store reset when
    // it has none); free roaming resets the store.
    void LoadRaceLine(uint32_t layoutKey) override;
    void ResetWorldForRoaming() override;
    // The career game's current hub.
    bool GetCurrentHubTier(int& tier) override;
    // The loaded road network's segment ends.
    bool GetSegmentNodes(uint16_t segment, bool reverse, uint16_t& start, uint16_t& end) override;
    // The current hub's tier, 0 without one; the hub named by data value
    // 14001 asks for the drag countdown with the value 2 in its attribute
    // 0x53C36D25.
    int GetHubDifficultyTier() override;
    bool HubWantsDragCountdown() override;
    // The start-up's boot-to-race option and its ghost switch, and the game
    // flow's mode flags (offline while none are set).
    bool IsBootToRace() override;
    bool BootWithGhosts() override;
    uint32_t GameModeFlags() override;
    // The loaded road network's navigators: the nearest centre-line point,
    // a position's road words (on the race route's direction where it is
    // marked) and points behind a pose.
    bool NearestRoadPoint(const Vector3& position, Vector3& point) override;
    bool LocateOnRoad(const Vector3& position, uint16_t& segmentWord, uint16_t& positionWord) override;
    bool RoadPointBehind(const Vector3& position, const Vector3& direction, float back, Vector3& point,
                         Vector3& forward) override;
    // The opponent's car (its pvehicle record by car name): the ninth
    // corrected performance figure of the class column, and the two drift
    // ranges read from its "vehicle" references 3 and 4.
    bool GetCarTopSpeedFigure(uint32_t opponentKey, int column, float& figure) override;
    bool GetDriftCarRange(uint32_t opponentKey, float& lo, float& hi) override;
    bool GetCarDriftFactorRange(uint32_t opponentKey, float& lo, float& hi) override;
    // The flag byte of the record that the nitrous tuning reference of the
    // car's first "vehicle" record names.
    bool CarHasDragSkillFlag(uint32_t opponentKey) override;
    // The opponent's damage state (4 totalled); -1 for no such opponent.
    int GetOpponentRatingTier(uint32_t opponentKey) override;
    // Posts the totalled-animation event for the player.
    void ShowTotalledAnim(int player) override;
};
using RaceWorldService = Service<RaceWorld, GameplayRaceWorld>;

// The race preparation's partners: the opponent manager and its chooser, the
// event being raced, the gameplay manager, the loading screen, the world's
// race set-up and the asset commits. The null form has no opponents, so a
// prepared race has no racers.
class RacePreparation {
public:
    // One opponent with its grid index (-1: not on the grid).
    struct GridEntry {
        uint32_t key;
        int gridIndex;
        bool artificial;
        bool localHuman;
    };
    virtual ~RacePreparation() = default;
    // One loading frame.
    virtual void RunLoadingFrame() {}
    // The opponent chooser picks the race's opponents (offline only); its
    // flag asks for two opponents.
    virtual void ChooseOpponents() {}
    virtual bool ChooserFlag() { return false; }
    // Opponents present: the manager's count, or the event's entrants when
    // an event exists.
    virtual int PresentOpponentCount() { return 0; }
    virtual int BootOpponentCount() { return 0; }
    virtual bool IsPracticeRace() { return false; }
    // The gameplay manager's index-th opponent candidate, 0 when none.
    virtual uint32_t GetOpponentCandidate(int /*index*/) { return 0; }
    // A local computer opponent made for the candidate with the id and grid
    // slot, marked entered and added to the event.
    virtual void CreateLocalAIOpponent(uint32_t /*candidate*/, int /*id*/, int /*gridSlot*/) {}
    virtual void AssignGridPositions() {}
    virtual void GetOpponents(std::vector<GridEntry>& /*out*/) {}
    // The world's race set-up: difficulty bias, vehicle cache, branch
    // markers, AI performance settings, display values.
    virtual void PrepareWorld() {}
    // Its part outside gameplay: the road network's branch markers and the
    // two display values of the race.
    virtual void PrepareRaceWorld() {}
    virtual void ApplyTeamBonus(int /*teamSize*/) {}
    virtual void SetRival(uint32_t /*key*/, bool /*rival*/) {}
    // The opponent joins (its vehicle made or taken, its racer added); an
    // online join switches the vehicle's rigid body as `bodyOn` says.
    virtual void JoinRace(uint32_t /*key*/, bool /*online*/, bool /*bodyOn*/) {}
    // Names, team groups, handicaps and drift score factors of the racers.
    virtual void SetupRacers() {}
    virtual void PrepareRaceVehicles(uint32_t /*raceKey*/) {}
    virtual void CommitAssets() {}
    virtual void ResetSound() {}

    // Loading: the racers' vehicles audible and render ready, the cached
    // vehicles ready, the streamer and the car loader idle; the car loader
    // serviced after loading completes; a sound bank load pending.
    virtual bool IsVehicleLoaded(HSIMABLE) { return true; }
    virtual bool AreCachedVehiclesReady() { return true; }
    virtual bool IsStreamerIdle() { return true; }
    virtual bool IsCarLoaderIdle() { return true; }
    virtual void ServiceCarLoader() {}
    virtual bool IsSoundBankLoadPending() { return false; }
    // After a practice race every opponent of the manager restores its
    // attachments and its start damage.
    virtual void RestoreOpponentsAfterPractice() {}
    // Every opponent of the manager saves its state and is repaired when safe
    // (the race-day reset).
    virtual void SaveAndRepairOpponents() {}
    // Every opponent of the manager resumes (on) or is suspended.
    virtual void SetOpponentsActive(bool /*on*/) {}
    // Moves the player's vehicle to a marker; false while a jump is pending.
    virtual bool JumpToMarker(uint32_t /*key*/) { return true; }
};
// The race preparation over gameplay's own parts: the opponent manager and
// its pickers, the event being raced, the gameplay manager and the AI
// performance settings, the game's loading frame and events, the gameplay
// world and the vehicles' faces. The world's race set-up, the racers'
// set-up, the rivals, the car loader and the sound bank keep the answers
// above until their owners answer them.
class GameplayRacePreparation : public RacePreparation {
public:
    // The game's cut-down loading frame.
    void RunLoadingFrame() override;
    void ChooseOpponents() override;
    bool ChooserFlag() override;
    int PresentOpponentCount() override;
    // The opponents asked for when the game starts straight into a race.
    int BootOpponentCount() override;
    bool IsPracticeRace() override;
    uint32_t GetOpponentCandidate(int index) override;
    void CreateLocalAIOpponent(uint32_t candidate, int id, int aiNumber) override;
    void AssignGridPositions() override;
    void GetOpponents(std::vector<GridEntry>& out) override;
    void PrepareWorld() override;
    void ApplyTeamBonus(int teamSize) override;
    void JoinRace(uint32_t key, bool online, bool bodyOn) override;
    void PrepareRaceVehicles(uint32_t raceKey) override;
    // The sound and render assets are committed (queued, sound first); the
    // gameplay world resets its sound.
    void CommitAssets() override;
    void ResetSound() override;
    // A vehicle is loaded when it reports its drawing and sound ready.
    bool IsVehicleLoaded(HSIMABLE vehicle) override;
    bool AreCachedVehiclesReady() override;
    // The track streamer reports nothing loading.
    bool IsStreamerIdle() override;
    void RestoreOpponentsAfterPractice() override;
    void SaveAndRepairOpponents() override;
    bool JumpToMarker(uint32_t key) override;
};
using RacePreparationService = Service<RacePreparation, GameplayRacePreparation>;
