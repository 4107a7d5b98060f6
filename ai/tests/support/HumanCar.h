/*
 * Test doubles for driving the human driver's code without a running simulation. Public fields
 * feed the getters, so a test writes a field and the next query returns it, while requests made of
 * the car are added to lists or counters to be read afterwards. The parts that take an owner need
 * that UCOM object to exist first; Car and Player pass themselves as owner. Attaching a part does
 * not fill Car's own pointers: player and body are set separately by the test.
 */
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
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <map>
#include <vector>

namespace HumanTest {

// Both bases can answer some of the same queries, so the overrides here settle which one speaks:
// position comes from PhysicsObject, and the state a test scripts comes from the fields.
class Car : public PhysicsObject, public StubVehicle {
public:
    // Bases are built in declaration order, so the PhysicsObject part already exists when
    // StubVehicle receives this. Swapping the two bases would hand over an object whose other half
    // is not constructed yet.
    Car() : PhysicsObject(Attrib::Instance(), 1, 0, 8), StubVehicle(this) {}

    // Borrowed, like body below: Car never deletes them, so the test owns both and keeps them
    // alive while the car is in use. Until they are set, the getters return null.
    IPlayer* player = nullptr;
    IRigidBody* body = nullptr;
    // Returned as it stands and not derived from the body, so a test that needs the two to agree
    // sets both.
    float speed = 0.0f;
    uint8_t lockMask = 0;
    int raceMode = RACE_MODE_GRIP;
    bool staged = false;
    bool forceStopped = false;
    int steeringAid = 0;

    // The car is its own simable, so there is no second object to keep in step with it.
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    // The qualified call matters: without PhysicsObject:: this override would call itself without
    // end.
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
    IPlayer* GetPlayer() const override { return player; }
    // Answers from the field, so building a Body on this car is not enough; body must also be
    // pointed at it.
    IRigidBody* GetRigidBody() override { return body; }
    float GetSpeed() const override { return speed; }
    uint8_t GetLockMask() const override { return lockMask; }
    int GetRaceMode() const override { return raceMode; }
    bool IsStaged() const override { return staged; }
    bool IsForceStopped() const override { return forceStopped; }
    // With steeringAid at 2, GetAid(7) gives 2 and GetAid(3) gives 0.
    int GetAid(int type) const override { return type == 7 ? steeringAid : 0; }
    DriverClass GetDriverClass() const override { return DRIVER_HUMAN; }
    // Empty, so a task step leaves the fields as the test set them.
    void OnTaskUpdate(float) override {}
    // Code that is given this car has to accept a null cause holder.
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
};

// Gears 0 reverse, 1 neutral, 2 first .. `top`.
class Gearbox : public ITransmission, public ITiptronic {
public:
    // Both interface parts share one owner and one object, so a shift through either changes the
    // same gear.
    explicit Gearbox(UCOM::Object* owner) : ITransmission(owner), ITiptronic(owner) {}
    int GetGear() const override { return gear; }
    int GetTopGear() const override { return top; }
    // There is no check against top and no delay: with top at 7, Shift(9) still records 9, sets
    // gear to 9 and returns true. A test of gear limits therefore looks at what was requested.
    bool Shift(int g) override {
        shifts.push_back(g);
        gear = g;
        return true;
    }
    // Kept in a list apart from plain shifts, so a test can tell which interface the request came
    // through although gear ends up the same.
    bool TiptronicShift(int g) override {
        tiptronicShifts.push_back(g);
        gear = g;
        return true;
    }
    bool IsClutchEngaged() const override { return true; }
    // A shift is complete when the call returns, so there is no in-between state to wait for.
    bool IsShifting() const override { return false; }
    // Follows gear, so it turns true after Shift(0) and false again after Shift(1).
    bool IsReversing() const override { return gear == 0; }
    float GetDriveSpeed() const override { return 0.0f; }
    float GetMaxSpeed() const override { return 0.0f; }
    float GetEngineTorque() const override { return 0.0f; }
    float GetDriveTorque() const override { return 0.0f; }
    float GetUnlimitedDriveTorque() const override { return 0.0f; }
    float GetShiftPoint(int, int) const override { return 0.0f; }
    int GetShiftConfirmation() const override { return 0; }
    int GetShiftDecision() const override { return 0; }
    // Amounts are kept in call order; gear and clutch answers do not change.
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
    // The lock is dropped and GetShiftLock stays 0, so it cannot hold back later shifts.
    void SetShiftLock(int) override {}
    int GetShiftLock() const override { return 0; }
    float GetLaunchQuality() const override { return 0.0f; }

    // By the numbering above, the car starts in first, and a top of 7 means sixth: the number runs
    // one ahead of the gear.
    int gear = 2;
    int top = 7;
    // These lists only grow, so a test that looks at one step clears them first or compares sizes
    // before and after.
    std::vector<int> shifts;
    std::vector<int> tiptronicShifts;
    std::vector<float> kicks;
};

// A chassis at rest whose flipped and slot-car answers a test sets, and
// that records turn requests (true: left).
class Chassis : public IChassis {
public:
    explicit Chassis(UCOM::Object* owner) : IChassis(owner) {}
    bool IsUpsideDownAtRest() const override { return flipped; }
    bool IsSlotCar() const override { return slotCar; }
    // Records the request and nothing more: flipped stays set until the test clears it, so a
    // caller that keeps asking adds one entry per call.
    void RequestTurn(bool left) override { turns.push_back(left); }

    bool flipped = false;
    bool slotCar = false;
    // A vector of bool hands out proxy objects instead of references, so compare its elements by
    // value.
    std::vector<bool> turns;

    // From here to the last override no answer depends on what was set: after SetAbsLevel(3),
    // GetAbsLevel still returns 0.
    float GetWheelTraction(int) const override { return 0; }
    float GetWheelSkidAngle(int) const override { return 0; }
    float GetWheelSlip(int) const override { return 0; }
    float GetLaunchReadiness() const override { return 0; }
    // A loop bounded by this count makes no per-wheel queries, and code that averages over the
    // wheels must allow for a divisor of zero.
    int GetNumWheels() const override { return 0; }
    const Vector3& GetWheelPosition(int) const override { return zero; }
    const Vector3& GetWheelLocalPosition(int) const override { return zero; }
    // The output vector is left untouched, so the caller sees whatever it held before.
    void GetWheelCentrePosition(Vector3&, int) const override {}
    float GetWheelRoadTorque(int) const override { return 0; }
    float GetWheelBrakeTorque(int) const override { return 0; }
    float GetWheelLoad(int) const override { return 0; }
    float GetWheelProbeCompression(int) const override { return 0; }
    bool IsWheelOnGround(int) const override { return false; }
    float GetWheelCompression(int) const override { return 0; }
    float GetStaticCompression(int, float) const override { return 0; }
    void SetWheelCompressionOverride(int, float) override {}
    float GetWheelSlipSpeed(int) const override { return 0; }
    float GetWheelSkidFactor(int) const override { return 0; }
    float GetWheelLateralSpeed(int) const override { return 0; }
    float GetWheelSlipAngle(int) const override { return 0; }
    const Vector3& GetWheelGroundNormal(int) const override { return zero; }
    const Attrib::Instance& GetWheelSurface(int) const override { return none; }
    const Vector3& GetWheelVelocity(int) const override { return zero; }
    int GetNumWheelsOnGround() const override { return 0; }
    int GetNumWheelsOnListedSurfaces() const override { return 0; }
    float GetWheelAngularVelocity(int) const override { return 0; }
    void SetWheelDriveSpeed(int, float) override {}
    void SetWheelSpeedLimit(int, float) override {}
    float GetWheelSteer(int) const override { return 0; }
    float GetSteeringCommand() const override { return 0; }
    float GetWheelDamperOverspeed(int) const override { return 0; }
    float GetWheelLateralForce(int) const override { return 0; }
    float GetCounterSteer() const override { return 0; }
    float GetRearSlide() const override { return 0; }
    float GetRideHeight(int) const override { return 0; }
    float GetWheelRadius(int) const override { return 0; }
    float GetSteeringWheelAngle() const override { return 0; }
    void MatchSpeed(float) override {}
    float GetEngineShake() const override { return 0; }
    float GetShakeReference() const override { return 0; }
    int GetHandlingSetting() const override { return 0; }
    float GetWheelTargetSlip(int) const override { return 0; }
    float GetWheelMaxTraction(int) const override { return 0; }
    void SetWheelForceDisabled(int, bool) override {}
    void SetWheelTractionControl(int, float) override {}
    bool IsAbsActive() const override { return false; }
    uint32_t GetAbsLevel() const override { return 0; }
    void SetAbsLevel(uint32_t) override {}
    bool IsStabilityControlActive() const override { return false; }
    int GetStabilityControl() const override { return 0; }
    void SetStabilityControl(int) override {}
    bool IsAssist1() const override { return false; }
    int GetAssist1() const override { return 0; }
    void SetAssist1(int) override {}
    bool IsAssist2() const override { return false; }
    int GetAssist2() const override { return 0; }
    void SetAssist2(int) override {}
    bool IsAssist3() const override { return false; }
    int GetAssist3() const override { return 0; }
    void SetAssist3(int) override {}
    bool IsAssist4() const override { return false; }
    int GetAssist4() const override { return 0; }
    void SetAssist4(int) override {}
    bool IsAssist5() const override { return false; }
    int GetAssist5() const override { return 0; }
    void SetAssist5(int) override {}
    bool IsAssist6() const override { return false; }
    int GetAssist6() const override { return 0; }
    void SetAssist6(int) override {}
    float GetSteerLimitLow() const override { return 0; }
    float GetSteerLimitHigh() const override { return 0; }
    float GetSteerRate() const override { return 0; }
    float GetSteerDamping() const override { return 0; }
    float GetGripAtSpeed(float) const override { return 0; }
    void SetClutchKick(float) override {}
    float GetDownforceScale() const override { return 0; }
    void SetAuxiliaryValue(float) override {}
    bool IsAuxiliaryFlagSet() const override { return false; }
    float GetTiltAngle() const override { return 0; }
    void SetWind(float, float, float) override {}
    void SetJoltOverride(bool) override {}
    void OnTuningChanged(const Attrib::Instance&) override {}

private:
    // Members because the getters above return references: these stay valid as long as the chassis
    // does, where a local would be gone once the getter returned.
    Vector3 zero{};
    Attrib::Instance none;
};

class Resetable : public IResetable {
public:
    explicit Resetable(UCOM::Object* owner) : IResetable(owner) {}
    // Stays true even after ClearResetPoints, which does nothing here.
    bool HasResetPoint() const override { return true; }
    bool ResetVehicle(bool toRoad) override {
        // One number holds two counts: two resets to the road and one other give 102. The split
        // stays readable while there are fewer than 100 road resets.
        resets += toRoad ? 1 : 100;
        return true;
    }
    bool SetResetPoint(const Vector3&, const Vector3&) override { return true; }
    void ClearResetPoints() override {}
    int resets = 0;
};

// A body at rest over plain fields.
class Body : public StubRigidBody {
public:
    explicit Body(UCOM::Object* owner) : StubRigidBody(owner) {}
};

class Player : public UCOM::Object, public IPlayer {
public:
    // UCOM::Object stands first in the base list, so it is built before IPlayer is given this as
    // its owner.
    Player() : IPlayer(this, true) {}
    PlayerSettings* GetSettings() const override { return settings; }
    int GetSettingsIndex() const override { return 2; }
    int GetControllerPort() const override { return port; }
    // Grants and counts each request, so the caller sees success however often it asks.
    bool TriggerGameBreaker() override {
        ++breakers;
        return true;
    }

    // Points into this same object, so it is valid only while this Player lives. Taking the
    // address of record before its own initialiser has run is allowed, since its storage already
    // exists.
    PlayerSettings* settings = reinterpret_cast<PlayerSettings*>(&record);
    int port = 0;
    int breakers = 0;
    // 19 words of 4 bytes, 76 in all, zero at the start. The array must be at least as large as
    // PlayerSettings, or access through settings would run past it.
    uint32_t record[19] = {};
};

// Data access with the items and options a test gives; the rest unread.
class Data : public HumanDriverData, public AI::IDataAccess {
public:
    // The read is noted before the lookup, so misses show up in reads too. The index is recorded
    // but does not select a value: with item 5 set to 3, indices 0 and 1 both give 3. On a miss,
    // out keeps its old value.
    bool GetInt(int32_t item, int32_t index, int32_t& out) override {
        reads.push_back({item, index});
        auto it = items.find(item);
        if (it == items.end()) return false;
        out = it->second;
        return true;
    }
    // The same answer for each settings record, and unlike GetInt it leaves no trace of having
    // been asked.
    bool GetOption(Option option, const PlayerSettings&, int32_t& out) override {
        auto it = options.find(option);
        if (it == options.end()) return false;
        out = it->second;
        return true;
    }
    // The key is constant, so a test checks the question instead: asking for context 2 with the
    // default forced records {2, 1}.
    uint32_t GetControlConfigKey(const PlayerSettings&, int context, bool forceDefault) override {
        configAsks.push_back({context, forceDefault ? 1 : 0});
        return 0x1234u;
    }
    // Counts the request without changing the settings passed in.
    void NextCameraView(PlayerSettings&) override { ++cameraChanges; }
    bool UsesDefaultControls(const IPlayer&) override { return defaultControls; }

    // An absent item differs from one stored as 0: the first makes GetInt return false, the second
    // returns true with out at 0.
    std::map<int32_t, int32_t> items;
    std::map<int, int32_t> options;
    std::vector<std::pair<int32_t, int32_t>> reads;
    std::vector<std::pair<int, int>> configAsks;
    int cameraChanges = 0;
    bool defaultControls = false;
};

// Reports no block until the test sets one, and counts returns so a test can check that they
// happened exactly as often as expected.
class Cameras : public HumanDriverCameras {
public:
    bool IsResetBlocked() override { return blocked; }
    void ReturnDirectorsToDrive() override { ++returns; }
    bool blocked = false;
    int returns = 0;
};

class Cinematics : public HumanDriverCinematics {
public:
    // Read anew on each call, so a test can flip takesCar between two updates.
    bool TakesPlayerCar() override { return takesCar; }
    bool takesCar = false;
};

} // namespace HumanTest
