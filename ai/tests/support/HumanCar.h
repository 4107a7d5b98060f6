#pragma once
// A player's car for the human driver's tests: a vehicle whose speed, lock
// mask, race mode and staging the test sets, a gearbox with a tiptronic
// side that records its shifts, a reset behaviour that counts resets, a
// player with a settings record, and the front end's data access, cameras
// and cinematics scripted in plain fields.
#include "ai/AIInput.h"
#include "ai/AIServices.h"
#include "ai/AIVehicleHumanServices.h"
#include "ai/IResetable.h"
#include "game/sim/Player.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <map>
#include <vector>

namespace HumanTest {

class Car : public PhysicsObject, public StubVehicle {
public:
    Car() : PhysicsObject(Attrib::Instance(), 1, 0, 8), StubVehicle(this) {}

    IPlayer* player = nullptr;
    IRigidBody* body = nullptr;
    float speed = 0.0f;
    uint8_t lockMask = 0;
    int raceMode = RACE_MODE_GRIP;
    bool staged = false;
    bool forceStopped = false;
    int steeringAid = 0;

    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
    IPlayer* GetPlayer() const override { return player; }
    IRigidBody* GetRigidBody() override { return body; }
    float GetSpeed() const override { return speed; }
    uint8_t GetLockMask() const override { return lockMask; }
    int GetRaceMode() const override { return raceMode; }
    bool IsStaged() const override { return staged; }
    bool IsForceStopped() const override { return forceStopped; }
    int GetAid(int type) const override { return type == 7 ? steeringAid : 0; }
    DriverClass GetDriverClass() const override { return DRIVER_HUMAN; }
    void OnTaskUpdate(float) override {}
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
};

// Gears 0 reverse, 1 neutral, 2 first .. `top`.
class Gearbox : public ITransmission, public ITiptronic {
public:
    explicit Gearbox(UCOM::Object* owner) : ITransmission(owner), ITiptronic(owner) {}
    int GetGear() const override { return gear; }
    int GetTopGear() const override { return top; }
    bool Shift(int g) override {
        shifts.push_back(g);
        gear = g;
        return true;
    }
    bool TiptronicShift(int g) override {
        tiptronicShifts.push_back(g);
        gear = g;
        return true;
    }
    bool IsClutchEngaged() const override { return true; }
    bool IsShifting() const override { return false; }
    bool IsReversing() const override { return gear == 0; }
    float GetDriveSpeed() const override { return 0.0f; }
    float GetMaxSpeed() const override { return 0.0f; }
    float GetEngineTorque() const override { return 0.0f; }
    float GetDriveTorque() const override { return 0.0f; }
    float GetUnlimitedDriveTorque() const override { return 0.0f; }
    float GetShiftPoint(int, int) const override { return 0.0f; }
    int GetShiftConfirmation() const override { return 0; }
    int GetShiftDecision() const override { return 0; }
    bool ClutchKick(float amount) override {
        kicks.push_back(amount);
        return true;
    }
    float GetDriveSplit() const override { return 0.0f; }
    float GetShiftDuration() const override { return 0.0f; }
    uint32_t GetClutchState() const override { return 0; }
    float GetClutchTimer() const override { return 0.0f; }
    float GetClutchEngagement() const override { return 0.0f; }
    float GetGearGrind() const override { return 0.0f; }
    void SetShiftLock(int) override {}
    int GetShiftLock() const override { return 0; }
    float GetLaunchQuality() const override { return 0.0f; }

    int gear = 2;
    int top = 7;
    std::vector<int> shifts;
    std::vector<int> tiptronicShifts;
    std::vector<float> kicks;
};

class Resetable : public IResetable {
public:
    explicit Resetable(UCOM::Object* owner) : IResetable(owner) {}
    bool ResetVehicle(bool toRoad) override {
        resets += toRoad ? 1 : 100;
        return true;
    }
    int resets = 0;
};

// A body at rest over plain fields.
class Body : public StubRigidBody {
public:
    explicit Body(UCOM::Object* owner) : StubRigidBody(owner) {}
};

class Player : public UCOM::Object, public IPlayer {
public:
    Player() : IPlayer(this, true) {}
    PlayerSettings* GetSettings() const override { return settings; }
    int GetSettingsIndex() const override { return 2; }
    int GetControllerPort() const override { return port; }
    bool TriggerGameBreaker() override {
        ++breakers;
        return true;
    }

    PlayerSettings* settings = reinterpret_cast<PlayerSettings*>(&record);
    int port = 0;
    int breakers = 0;
    uint32_t record[19] = {};
};

// Data access with the items and options a test gives; the rest unread.
class Data : public HumanDriverData, public AI::IDataAccess {
public:
    bool GetInt(int32_t item, int32_t index, int32_t& out) override {
        reads.push_back({item, index});
        auto it = items.find(item);
        if (it == items.end()) return false;
        out = it->second;
        return true;
    }
    bool GetOption(Option option, const PlayerSettings&, int32_t& out) override {
        auto it = options.find(option);
        if (it == options.end()) return false;
        out = it->second;
        return true;
    }
    uint32_t GetControlConfigKey(const PlayerSettings&, int context, bool forceDefault) override {
        configAsks.push_back({context, forceDefault ? 1 : 0});
        return 0x1234u;
    }
    void NextCameraView(PlayerSettings&) override { ++cameraChanges; }
    bool UsesDefaultControls(const IPlayer&) override { return defaultControls; }

    std::map<int32_t, int32_t> items;
    std::map<int, int32_t> options;
    std::vector<std::pair<int32_t, int32_t>> reads;
    std::vector<std::pair<int, int>> configAsks;
    int cameraChanges = 0;
    bool defaultControls = false;
};

class Cameras : public HumanDriverCameras {
public:
    bool IsResetBlocked() override { return blocked; }
    void ReturnDirectorsToDrive() override { ++returns; }
    bool blocked = false;
    int returns = 0;
};

class Cinematics : public HumanDriverCinematics {
public:
    bool TakesPlayerCar() override { return takesCar; }
    bool takesCar = false;
};

} // namespace HumanTest
