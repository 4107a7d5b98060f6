#pragma once
// The vehicle faces the script functions drive, each reached again through
// the vehicle's handle at every call: a handle of no live vehicle, or a
// vehicle without the face, does nothing and answers the defaults below.
// The vehicle faces of the vehicle, AI and input libraries answer (the
// default); tests put their own in place. What the race status already asks
// of vehicles (bodies, players, forced stops, damage locks, input blocks) is
// asked through its own RacerVehicles.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
class ISimable;

class LuaVehicles {
public:
    // The controls of the input face.
    enum Control : int { kSteering, kGas, kBrake, kHandBrake };

    virtual ~LuaVehicles() = default;

    // The vehicle face: put on the ground at a pose (flag 1 for scripted
    // placements, 0 for the grid); its driver class (-1 without the face);
    // its driving mode (0 normal, 2 drift); its list state.
    virtual void SetVehicleOnGround(HSIMABLE, const Vector3& /*position*/, const Vector3& /*direction*/,
                                    int /*flag*/) {}
    virtual int GetDriverClass(HSIMABLE) { return -1; }
    virtual int GetDrivingMode(HSIMABLE) { return 0; }
    virtual void SetDrivingMode(HSIMABLE, int /*mode*/) {}
    virtual void SetListState(HSIMABLE, int /*state*/) {}
    // The vehicles of a global vehicle list, in list order.
    virtual void GetVehicleList(int /*list*/, std::vector<HSIMABLE>& out) { out.clear(); }

    // The racer face: the race started with a race mode code (0..3); the AI
    // back on the racing goal.
    virtual void StartRaceMode(HSIMABLE, int /*code*/) {}
    virtual void ReturnToRacingGoal(HSIMABLE) {}
    // The pursuit face's heat; false without the face.
    virtual bool GetHeat(HSIMABLE, float& /*heat*/) { return false; }
    virtual void SetHeat(HSIMABLE, float) {}

    // The vehicle AI: stopped on a goal (driving mode and speed settings 0,
    // the pursuit target cleared); given a goal by key; its pursuit target
    // acquiring a simable; its pursuit offset (x and z).
    virtual void StopAI(HSIMABLE, uint32_t /*goal*/) {}
    virtual void SetAIGoal(HSIMABLE, uint32_t /*goal*/) {}
    virtual void SetPursuitTarget(HSIMABLE, HSIMABLE /*target*/) {}
    virtual void SetPursuitOffset(HSIMABLE, float /*x*/, float /*z*/) {}

    // The input face: a control value and the nitrous button.
    virtual void SetControl(HSIMABLE, Control, float /*value*/) {}
    virtual void SetNitrous(HSIMABLE, bool /*pressed*/) {}
    // The human driver's AI control: whether the computer drives (false
    // without the face) and the switch.
    virtual bool HasHumanAI(HSIMABLE) { return false; }
    virtual bool IsAIControlled(HSIMABLE) { return false; }
    virtual void SetAIControl(HSIMABLE, bool /*on*/) {}

    // The engine damage: blown at once, sabotaged by an amount.
    virtual void BlowEngine(HSIMABLE) {}
    virtual void SabotageEngine(HSIMABLE, float /*amount*/) {}
    // The chassis: a wind push (x, z in metres per second) with a value.
    virtual void PushWind(HSIMABLE, float /*x*/, float /*z*/, float /*value*/) {}
    // The vehicle's event sequencer processes a stimulus (key, time, the
    // values 0 and 2).
    virtual void ProcessStimulus(HSIMABLE, uint32_t /*key*/, float /*time*/) {}

    // A road navigator of navigation kind 2 and lane setting 5 (on the race
    // route only when asked), placed at a pose with width 1.0: the road
    // point and its forward direction; false off the road network.
    virtual bool SnapToRoad(const Vector3& /*position*/, const Vector3& /*direction*/, bool /*raceRoute*/,
                            Vector3& /*point*/, Vector3& /*forward*/) {
        return false;
    }
};

// The faces of the vehicle, AI and input libraries.
class FaceLuaVehicles final : public LuaVehicles {
public:
    void SetVehicleOnGround(HSIMABLE vehicle, const Vector3& position, const Vector3& direction,
                            int flag) override;
    int GetDriverClass(HSIMABLE vehicle) override;
    int GetDrivingMode(HSIMABLE vehicle) override;
    void SetDrivingMode(HSIMABLE vehicle, int mode) override;
    void SetListState(HSIMABLE vehicle, int state) override;
    void GetVehicleList(int list, std::vector<HSIMABLE>& out) override;
    void StartRaceMode(HSIMABLE vehicle, int code) override;
    void ReturnToRacingGoal(HSIMABLE vehicle) override;
    bool GetHeat(HSIMABLE vehicle, float& heat) override;
    void SetHeat(HSIMABLE vehicle, float heat) override;
    void StopAI(HSIMABLE vehicle, uint32_t goal) override;
    void SetAIGoal(HSIMABLE vehicle, uint32_t goal) override;
    void SetPursuitTarget(HSIMABLE vehicle, HSIMABLE target) override;
    void SetControl(HSIMABLE vehicle, Control control, float value) override;
    void SetNitrous(HSIMABLE vehicle, bool pressed) override;
    bool HasHumanAI(HSIMABLE vehicle) override;
    bool IsAIControlled(HSIMABLE vehicle) override;
    void SetAIControl(HSIMABLE vehicle, bool on) override;
    void BlowEngine(HSIMABLE vehicle) override;
    void SabotageEngine(HSIMABLE vehicle, float amount) override;
    void ProcessStimulus(HSIMABLE vehicle, uint32_t key, float time) override;
    bool SnapToRoad(const Vector3& position, const Vector3& direction, bool raceRoute, Vector3& point,
                    Vector3& forward) override;
};
using LuaVehiclesService = Service<LuaVehicles, FaceLuaVehicles>;
