#pragma once
// What the driver tests share: a vault whose cars order their mechanics with
// the driver last, a car (a physics object answering IVehicle from fields a
// test sets) with a rigid body behaviour, a race status a test scripts, and
// a clean simulation for every test.
#include "ai/AIServices.h"
#include "ai/AIVehicle.h"
#include "ai/IVehicleCompanions.h"
#include "attrib/tests/support/VaultWriter.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace DriverTest {

// A car: IVehicle over fields, the cause kept in place.
class TestCar : public PhysicsObject, public StubVehicle, public ICauseHolder {
public:
    explicit TestCar(DriverClass driver = DRIVER_RACER, const char* collection = "aicar");
    ~TestCar() override;

    // The interface of the car's interface list, or null.
    template <class T> T* Find() const { return static_cast<const UCOM::Object*>(this)->QueryInterface<T>(); }
    // Loads a driver class and a rigid body.
    AIVehicle* LoadDriver(const char* className);
    StubRigidBody* Body() const;

    void OnTaskUpdate(float) override {}
    ICauseHolder* GetCauseHolder() override { return this; }
    const ICauseHolder* GetCauseHolder() const override { return this; }
    void SetCause(HCAUSE c, float t) override {
        cause = c;
        causeTime = t;
    }
    HCAUSE GetCause() const override { return cause; }
    float GetCauseTime() const override { return causeTime; }

    // ---- IVehicle
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override {
        return vehicleAttributes.IsValid() ? vehicleAttributes : PhysicsObject::GetAttributes();
    }
    DriverClass GetDriverClass() const override { return driver; }
    int GetRaceMode() const override { return raceMode; }
    void SetRaceMode(int mode) override;
    void SetActivityState(int state) override { activity = state; }
    int GetActivityState() const override { return activity; }
    bool IsActive() const override { return activity != STATE_INACTIVE; }
    void Activate() override {
        if (activity == STATE_INACTIVE) activity = STATE_ACTIVE;
    }
    void Deactivate() override { activity = STATE_INACTIVE; }
    bool IsHumanPhysics() const override { return humanPhysics; }
    bool IsOffWorld() const override { return offWorld; }
    bool IsForceStopped() const override { return forceStopped; }
    bool Place(const Vector3& position, const Vector3& forward, bool reset) override;
    float GetSpeed() const override { return speed; }
    void SetSpeed(float s) override { speed = s; }
    IVehicleAI* GetAI() const override;
    UCrc32 GetVehicleClass() const override { return vehicleClass; }
    bool IsStaged() const override { return staged; }
    bool IsWrecked() const override { return wrecked; }
    bool IsDamaged() const override { return damaged; }
    float GetOffScreenTime() const override { return offScreen; }
    float GetSlip() const override { return slip; }
    void SetAid(int type, int value, bool remember) override {
        aids.push_back({type, value, remember ? 1 : 0});
    }

    HCAUSE cause = nullptr;
    float causeTime = 0.0f;
    DriverClass driver;
    int raceMode = RACE_MODE_GRIP;
    int activity = STATE_ACTIVE;
    bool humanPhysics = false;
    bool offWorld = false;
    bool forceStopped = false;
    bool placeSucceeds = true;
    int places = 0;
    float speed = 0.0f;
    bool staged = false;
    bool wrecked = false;
    bool damaged = false;
    float offScreen = 0.0f;
    float slip = 0.0f;
    // Every SetAid: {type, value, remember}.
    std::vector<std::array<int, 3>> aids;
    UCrc32 vehicleClass{"CAR"};
    Attrib::Instance vehicleAttributes; // the object's own when unset
    // The forces and torques the body was given.
    Vector3 force{}, torque{};
};

// A traffic car's interface, so that a collision can tell traffic apart.
class TrafficMark : public ITrafficAI {
public:
    explicit TrafficMark(UCOM::Object* owner) : ITrafficAI(owner) {}
    ~TrafficMark() override = default;
    void StartTraffic(float) override {}
};

// A race status whose answers a test sets.
class ScriptedRace final : public AI::IRaceStatus {
public:
    bool Exists() override { return exists; }
    int GetState() override { return state; }
    int GetPlayMode() override { return playMode; }
    float GetGapFactor() override { return gapFactor; }
    bool HasRaceParameters() override { return parameters; }
    int GetRaceType() override { return raceType; }
    int RaceTypeToRaceMode(int) override { return raceMode; }
    int RaceTypeToRaceKind(int) override { return raceKind; }
    bool IsPursuitRace() override { return pursuit; }
    bool IsFlag1C650104() override { return offencesCount; }
    bool IsFlag8CB01ABF() override { return keepsHeat; }
    bool IsFlag096FDDEB() override { return fullSkill; }
    bool IsFlagB0A24ADC() override { return hasFinish; }
    bool IsFlag6A9A6F5B() override { return lapped; }
    uint32_t GetRouteFlags() override { return routeFlags; }
    float GetMasterTimerTime() override { return masterTime; }
    int GetParameterInt(uint32_t, int) override { return difficulty; }
    bool GetParameterBool(uint32_t, bool) override { return topSkill; }
    int GetGameObjectLevel() override { return level; }
    float GetSkillShift() override { return skillShift; }
    float GetLargestRacerRating() override { return largestRating; }
    bool IsRaceRouteMarked() override { return routeMarked; }
    bool IsOnline() override { return online; }
    GRacerInfo* GetRacerInfo(const ISimable* vehicle) override {
        const auto it = racers.find(vehicle);
        return it != racers.end() ? it->second : nullptr;
    }
    float GetRacerRaceLength(const GRacerInfo*) override { return raceLength; }
    float GetRacerCompletion(const GRacerInfo* racer) override {
        const auto it = completion.find(racer);
        return it != completion.end() ? it->second : 0.0f;
    }
    float GetRacerDistance(const GRacerInfo*) override { return distance; }
    uint32_t GetRacerFinishReasons(const GRacerInfo*) override { return finishReasons; }
    int GetRacerAttributeInt(const GRacerInfo*, uint32_t key, int fallback) override;
    bool GetRacerRating(const GRacerInfo*, float& r) override {
        r = rating;
        return hasRating;
    }
    bool IsOpponentDetached(const GRacerInfo*) override { return detached; }
    int GetRacerState(const GRacerInfo*) override { return racerState; }
    bool GetRaceTimer(const GRacerInfo*, float&) override { return false; }
    void CountInsuranceClaim(GRacerInfo*) override { ++claims; }

    bool exists = true;
    int state = 1;
    int playMode = 0;
    float gapFactor = 0.0f;
    bool parameters = true;
    int raceType = 0;
    int raceMode = 1; // the row + 1 of the tuning tables
    int raceKind = 0;
    bool pursuit = false;
    bool offencesCount = false;
    bool keepsHeat = false;
    bool fullSkill = false;
    bool hasFinish = false;
    bool lapped = false;
    uint32_t routeFlags = 0;
    float masterTime = 0.0f;
    float raceLength = 0.0f;
    // The racer records of vehicles and their completion in percent.
    std::map<const ISimable*, GRacerInfo*> racers;
    std::map<const GRacerInfo*, float> completion;
    int difficulty = 0;
    bool topSkill = false;
    int level = 0;
    float skillShift = 0.0f;
    float largestRating = 0.0f;
    bool routeMarked = false;
    bool online = false;
    float distance = 0.0f;
    uint32_t finishReasons = 0;
    int tuningColumn = 1;
    int tuningColumn2 = 1;
    float rating = 0.0f;
    bool hasRating = false;
    bool detached = false;
    int racerState = -1;
    int claims = 0;
};

// A clean simulation, the vault and the phase of the racers' AI steps.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // One simulation tick: time, the AI list, then the physics objects'.
    static void Tick(float dt = 1.0f / 60.0f);

    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

// The collection every test car binds, and the tuning collections the vault
// holds ("default" and row 0, column 1).
constexpr const char* kCarCollection = "aicar";
constexpr const char* kDamagedCarCollection = "aicar_damaged";

} // namespace DriverTest
