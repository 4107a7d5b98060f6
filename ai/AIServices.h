#pragma once
// What the drivers ask of the libraries above them, each through one typed
// interface whose null form answers until the program entry installs the
// owner's: the race status with the running race's parameters and the
// racers' records (no race by default), the front end's data-access values
// (none can be read by default), and the AI sound's list of cars (nothing
// by default).
#include "core/Service.h"
#include "physics/PhysicsServices.h"

#include <cstdint>

class ISimable;
struct GRacerInfo; // a racer's record in the race status

namespace AI {

class IRaceStatus {
public:
    virtual ~IRaceStatus() = default;
    // A race status exists (roaming or racing).
    virtual bool Exists() = 0;
    // 0 roaming, 1 racing.
    virtual int GetState() = 0;
    // 0 quick race, 3 career.
    virtual int GetPlayMode() = 0;
    // The catch-up scale of the distance gap, in percent.
    virtual float GetGapFactor() = 0;
    // The running race's parameters.
    virtual bool HasRaceParameters() = 0;
    virtual int GetRaceType() = 0;
    virtual int RaceTypeToRaceMode(int raceType) = 0;
    virtual int RaceTypeToRaceKind(int raceType) = 0;
    virtual bool IsPursuitRace() = 0;
    virtual bool IsFlag1C650104() = 0;
    virtual bool IsFlag8CB01ABF() = 0;
    virtual bool IsFlag096FDDEB() = 0;
    // The race has a finish (its finish attribute is set).
    virtual bool IsFlagB0A24ADC() = 0;
    // A lap race: the race line forms a loop.
    virtual bool IsFlag6A9A6F5B() = 0;
    // The race's route flags: 0x1 a leg of the route found no road, 0x8 a
    // branch of the road network lies off the race route.
    virtual uint32_t GetRouteFlags() = 0;
    // The race's master timer (s); 0 without race parameters.
    virtual float GetMasterTimerTime() = 0;
    // An integer and a boolean attribute of the race parameters.
    virtual int GetParameterInt(uint32_t key, int fallback) = 0;
    virtual bool GetParameterBool(uint32_t key, bool fallback) = 0;
    // The level attribute of the game object's current record; 0 without one.
    virtual int GetGameObjectLevel() = 0;
    // The race-status value that shifts a career racer's skill.
    virtual float GetSkillShift() = 0;
    // The largest rating (0..100 scale) among all racers; 0 without racers.
    virtual float GetLargestRacerRating() = 0;
    // True while the network's race route is marked.
    virtual bool IsRaceRouteMarked() = 0;
    virtual bool IsOnline() = 0;

    // A racer's record.
    // The record of the racer driving a vehicle; null when it races in none.
    virtual GRacerInfo* GetRacerInfo(const ISimable* vehicle) = 0;
    // The race's length along the racer's route (m); 0 when unknown.
    virtual float GetRacerRaceLength(const GRacerInfo* racer) = 0;
    // How much of the race the racer has completed, in percent.
    virtual float GetRacerCompletion(const GRacerInfo* racer) = 0;
    virtual float GetRacerDistance(const GRacerInfo* racer) = 0;
    virtual uint32_t GetRacerFinishReasons(const GRacerInfo* racer) = 0;
    virtual int GetRacerAttributeInt(const GRacerInfo* racer, uint32_t key, int fallback) = 0;
    // The racer's rating; false when its record has none.
    virtual bool GetRacerRating(const GRacerInfo* racer, float& rating) = 0;
    // True when the racer's opponent object asks that the car be taken out
    // of traffic tracking and avoidance.
    virtual bool IsOpponentDetached(const GRacerInfo* racer) = 0;
    // The state of a racer's record; -1 when it has none.
    virtual int GetRacerState(const GRacerInfo* racer) = 0;
    // The racer's race timer (s); false when it has none.
    virtual bool GetRaceTimer(const GRacerInfo* racer, float& seconds) = 0;
    // Counts one insurance claim in the game statistics and the racer's record.
    virtual void CountInsuranceClaim(GRacerInfo* racer) = 0;
    // The checkpoints the racer has still to pass (0 when unknown), and the
    // position of the k-th of them (0 the next); false when it has none.
    virtual int GetRacerCheckpointsLeft(const GRacerInfo*) { return 0; }
    virtual bool GetRacerCheckpointAhead(const GRacerInfo*, int, float[3]) { return false; }
};

class NoRaceStatus : public IRaceStatus {
public:
    bool Exists() override { return false; }
    int GetState() override { return 0; }
    int GetPlayMode() override { return 0; }
    float GetGapFactor() override { return 0.0f; }
    bool HasRaceParameters() override { return false; }
    int GetRaceType() override { return -1; }
    int RaceTypeToRaceMode(int) override { return 0; }
    int RaceTypeToRaceKind(int) override { return 0; }
    bool IsPursuitRace() override { return false; }
    bool IsFlag1C650104() override { return false; }
    bool IsFlag8CB01ABF() override { return false; }
    bool IsFlag096FDDEB() override { return false; }
    bool IsFlagB0A24ADC() override { return false; }
    bool IsFlag6A9A6F5B() override { return false; }
    uint32_t GetRouteFlags() override { return 0; }
    float GetMasterTimerTime() override { return 0.0f; }
    int GetParameterInt(uint32_t, int fallback) override { return fallback; }
    bool GetParameterBool(uint32_t, bool fallback) override { return fallback; }
    int GetGameObjectLevel() override { return 0; }
    float GetSkillShift() override { return 0.0f; }
    float GetLargestRacerRating() override { return 0.0f; }
    bool IsRaceRouteMarked() override { return false; }
    bool IsOnline() override { return false; }
    GRacerInfo* GetRacerInfo(const ISimable*) override { return nullptr; }
    float GetRacerRaceLength(const GRacerInfo*) override { return 0.0f; }
    float GetRacerCompletion(const GRacerInfo*) override { return 0.0f; }
    float GetRacerDistance(const GRacerInfo*) override { return 0.0f; }
    uint32_t GetRacerFinishReasons(const GRacerInfo*) override { return 0; }
    int GetRacerAttributeInt(const GRacerInfo*, uint32_t, int fallback) override { return fallback; }
    bool GetRacerRating(const GRacerInfo*, float&) override { return false; }
    bool IsOpponentDetached(const GRacerInfo*) override { return false; }
    int GetRacerState(const GRacerInfo*) override { return -1; }
    bool GetRaceTimer(const GRacerInfo*, float&) override { return false; }
    void CountInsuranceClaim(GRacerInfo*) override {}
};
using RaceStatusService = Service<IRaceStatus, NoRaceStatus>;

// The drivers read the front end's data-access values through the rigid
// bodies' service, which the program entry installs once.
using IDataAccess = Physics::IDataAccess;
using DataAccessService = Physics::DataAccessService;
template <class Manager> using DataAccessOver = Physics::DataAccessOver<Manager>;

// The data-access item of a player's input profile (0, 1 or 2).
inline constexpr int32_t kInputProfileItem = 5042;

class ISoundAI {
public:
    virtual ~ISoundAI() = default;
    virtual void AddVehicle(ISimable* vehicle) = 0;
    virtual void RemoveVehicle(ISimable* vehicle) = 0;
};
class NoSoundAI final : public ISoundAI {
public:
    void AddVehicle(ISimable*) override {}
    void RemoveVehicle(ISimable*) override {}
};
using SoundAIService = Service<ISoundAI, NoSoundAI>;

} // namespace AI

namespace AI {

// Whether an in-game cinematic exists (drivers make no mistakes while one
// does); none by default.
class ICinematicStatus {
public:
    virtual ~ICinematicStatus() = default;
    virtual bool IsCinematicRunning() = 0;
};
class NoCinematicStatus final : public ICinematicStatus {
public:
    bool IsCinematicRunning() override { return false; }
};
using CinematicService = Service<ICinematicStatus, NoCinematicStatus>;

} // namespace AI
