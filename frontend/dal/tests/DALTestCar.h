/*
 * Assembles a fake car from small interface objects that share one TestCar as their owner, and a
 * fake player to go with it. The bit mask given to the constructor decides which faces are
 * created; an omitted face leaves its pointer null. Where a public field backs an answer, the
 * field is read at the time of the call, so a test can change it after construction and the next
 * query sees the new value. The rest of the interface answers with fixed neutral values, and most
 * setters ignore what they are given. The simable and the player point at each other, and the
 * vehicle reads the simable for the car's position.
 */
#pragma once
// A car a player drives, as the racer and vehicle data see it: one object
// with a simulated-object face that names its player, and the vehicle
// interfaces, each present or left out as the test chooses, answering the
// plain fields the test sets.
#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IPerpetrator.h"
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "world/collision/WCollisionMgr.h"

#include <memory>

namespace DALTest {

// Present in a TestCar whatever the mask says. Whether it counts as a player's car follows
// entirely from the player pointer: null makes both IsPlayer and IsOwnedByPlayer false.
class CarSimable final : public ISimable {
public:
    explicit CarSimable(UCOM::Object* owner) : ISimable(owner) {}
    int GetSimableType() const override { return 0; }
    void Kill() override {}
    bool Attach(UCOM::IUnknown*) override { return false; }
    bool Detach(UCOM::IUnknown*) override { return false; }
    const Sim::Attachments* GetAttachments() const override { return nullptr; }
    bool AttachEntity(Sim::IEntity*) override { return false; }
    void DetachEntity() override {}
    IPlayer* GetPlayer() const override { return player; }
    bool IsPlayer() const override { return player != nullptr; }
    bool IsOwnedByPlayer() const override { return player != nullptr; }
    Sim::IEntity* GetEntity() const override { return nullptr; }
    void DebugRigidBody() override {}
    HSIMABLE GetOwnerHandle() const override { return nullptr; }
    ISimable* GetOwner() const override { return nullptr; }
    bool IsOwnedBy(const ISimable*) const override { return false; }
    void SetOwner(const ISimable*) override {}
    const Attrib::Instance& GetAttributes() const override { return attributes; }
    // Hands out the stored triangle itself, so what a caller writes through this reference is what
    // the const overload returns next.
    WCollisionTri& GetGroundTriangle() override { return ground; }
    const WCollisionTri& GetGroundTriangle() const override { return ground; }
    IRigidBody* GetRigidBody() override { return nullptr; }
    const IRigidBody* GetRigidBody() const override { return nullptr; }
    bool IsRigidBodySimple() const override { return false; }
    bool IsRigidBodyComplex() const override { return false; }
    const Vector3& GetPosition() const override { return position; }
    // Stays the identity whatever position holds. A car moved by setting position shows the move
    // through GetPosition, not here; the velocities below are likewise zero even when the
    // vehicle's speed field is set.
    void GetTransform(Matrix4& out) const override { out = Matrix4Identity(); }
    void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
    uint32_t GetWorldID() const override { return MakeWorldID(0); }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }

    // Not owned. It is null while the faces are being built and is set at the end of TestCar's
    // constructor; a test may set it back to null to get a car without a player.
    IPlayer* player = nullptr;
    Vector3 position{};
    // A separate object from CarVehicle::attributes. A test that needs both faces to report the
    // same attributes has to set both.
    Attrib::Instance attributes;
    WCollisionTri ground{0.025f};
};

// Keeps no position of its own but reads the simable's, so the two faces cannot disagree about
// where the car is. Whatever is not overridden here is answered by StubVehicle.
class CarVehicle final : public StubVehicle {
public:
    // The simable must be non-null and outlive the vehicle, because GetPosition dereferences it
    // without a check.
    CarVehicle(UCOM::Object* owner, CarSimable* simable) : StubVehicle(owner), mSimable(simable) {}
    ISimable* GetSimable() override { return mSimable; }
    const ISimable* GetSimable() const override { return mSimable; }
    const Vector3& GetPosition() const override { return mSimable->position; }
    const Attrib::Instance& GetVehicleAttributes() const override { return attributes; }
    const char* GetVehicleName() const override { return "testcar"; }
    // Derived from attributes rather than stored, so replacing the attributes changes the key with
    // them and the two stay consistent.
    uint32_t GetCollectionKey() const override { return attributes.GetCollectionKey(); }
    float GetSpeed() const override { return speed; }
    bool IsForceStopped() const override { return flagA; }
    bool GetUserFlag() const override { return flagB; }
    bool IsStaged() const override { return flagC; }
    DriverClass GetDriverClass() const override { return driverClass; }
    // The performance record names the rating as its horsepower figure.
    bool GetPerformance(Physics::Info::CorrectedPerformance& out) const override {
        // Writes this one entry and reports success; the other entries of out keep what the caller
        // had in them, so a caller that reads more must initialise the record first.
        out.values[Physics::HORSEPOWER] = rating;
        return true;
    }
    float GetSlip() const override { return slip; }

    float speed = 0.0f;
    float rating = 0.0f;
    float slip = 0.0f;
    // flagA answers IsForceStopped, flagB answers GetUserFlag and flagC answers IsStaged. Setting
    // one at a time shows which of the three a reader really uses.
    bool flagA = false, flagB = false, flagC = false;
    DriverClass driverClass = DRIVER_HUMAN;
    Attrib::Instance attributes;

private:
    // Borrowed from the TestCar, which holds the simable by value.
    CarSimable* mSimable;
};

class CarEngine final : public IEngine {
public:
    explicit CarEngine(UCOM::Object* owner) : IEngine(owner) {}
    // The three values differ so that mixing them up changes the result: 3000 of 8000 is 0.375,
    // while 3000 of 7000 is about 0.43. A test that changes them has to keep rpm, redline and
    // maximum in a sensible order itself, as nothing here checks it.
    float rpm = 3000.0f, redline = 7000.0f, maxRpm = 8000.0f;
    // Drives HasNOS alone. Charge, bottles and the engaged state below stay at zero or false even
    // when this is true.
    bool nitrous = false;
    float GetRPM() const override { return rpm; }
    float GetRedline() const override { return redline; }
    float GetMaxRPM() const override { return maxRpm; }
    bool HasNOS() const override { return nitrous; }
    float GetIdleRPM() const override { return 900.0f; }
    float GetHorsepower() const override { return 0.0f; }
    float GetIdleHorsepower() const override { return 0.0f; }
    float GetPeakHorsepower() const override { return 0.0f; }
    float GetThrottle() const override { return 0.0f; }
    float GetBog() const override { return 0.0f; }
    float GetPeakTorqueRPM() const override { return 0.0f; }
    float GetPerfectShiftLow(int) const override { return 0.0f; }
    float GetPerfectShiftHigh(int) const override { return 0.0f; }
    float GetTractionRatio() const override { return 0.0f; }
    void MatchSpeed(float) override {}
    float GetNOSCharge() const override { return 0.0f; }
    bool IsNOSEngaged() const override { return false; }
    float GetNOSRecharge() const override { return 0.0f; }
    float GetNOSValue() const override { return 0.0f; }
    float GetNOSMultiplier() const override { return 0.0f; }
    void RefillNOS() override {}
    int GetNOSBottles() const override { return 0; }
    void Retune(uint32_t) override {}
    bool IsTractionControlActive() const override { return false; }
    int GetTractionControl() const override { return 0; }
    void SetTractionControl(int) override {}
    float GetEngineHeat() const override { return 0.0f; }
};

class CarGearbox final : public ITransmission {
public:
    explicit CarGearbox(UCOM::Object* owner) : ITransmission(owner) {}
    // Three different numbers, so a reader that takes the top gear or the shift decision for the
    // current gear gets a visibly wrong value.
    int gear = 3, topGear = 7, decision = 2;
    bool engaged = true;
    int GetGear() const override { return gear; }
    int GetTopGear() const override { return topGear; }
    int GetShiftDecision() const override { return decision; }
    bool IsClutchEngaged() const override { return engaged; }
    // Refuses the shift and leaves gear as it was; a test changes gear by writing the field.
    bool Shift(int) override { return false; }
    bool IsShifting() const override { return false; }
    bool IsReversing() const override { return false; }
    float GetDriveSpeed() const override { return 0.0f; }
    float GetMaxSpeed() const override { return 0.0f; }
    float GetEngineTorque() const override { return 0.0f; }
    float GetDriveTorque() const override { return 0.0f; }
    float GetUnlimitedDriveTorque() const override { return 0.0f; }
    float GetShiftPoint(int, int) const override { return 0.0f; }
    int GetShiftConfirmation() const override { return 0; }
    bool ClutchKick(float) override { return false; }
    float GetDriveSplit() const override { return 0.0f; }
    float GetShiftDuration() const override { return 0.0f; }
    uint32_t GetClutchState() const override { return 0; }
    float GetClutchTimer() const override { return 0.0f; }
    float GetClutchEngagement() const override { return 0.0f; }
    float GetGearGrind() const override { return 0.0f; }
    void SetShiftLock(int) override {}
    int GetShiftLock() const override { return 0; }
    float GetLaunchQuality() const override { return 0.0f; }
};

class CarInduction final : public IInductable {
public:
    explicit CarInduction(UCOM::Object* owner) : IInductable(owner) {}
    int type = 1;
    // The defaults put the gauge at half of its maximum, 0.6 of 1.2, so a ratio can be told from
    // the raw boost value.
    float boost = 0.6f, maxBoost = 1.2f;
    int GetInductionType() const override { return type; }
    float GetBoostGauge() const override { return boost; }
    float GetMaxBoost() const override { return maxBoost; }
    float GetSpool() const override { return 0.0f; }
    bool HasBlowOffValve() const override { return false; }
    bool IsThrottleLimited() const override { return false; }
    float GetInductionGain() const override { return 0.0f; }
    float GetInductionThrottle() const override { return 0.0f; }
    bool IsBlowingOff() const override { return false; }
    // Not worked out from the fields: it stays false even when a test sets boost equal to
    // maxBoost.
    bool IsAtFullBoost() const override { return false; }
};

class CarRaceEngine final : public IRaceEngine {
public:
    explicit CarRaceEngine(UCOM::Object* owner) : IRaceEngine(owner) {}
    float start = 2500.0f, width = 1000.0f;
    // Gives back two numbers, the lower end as the return value and the width through w. With the
    // defaults the range runs from 2500 to 2500 + 1000 = 3500, so a caller wanting the upper end
    // has to add the two.
    float GetPerfectLaunchRange(float& w) const override {
        w = width;
        return start;
    }
};

class CarEngineDamage final : public IEngineDamage {
public:
    explicit CarEngineDamage(UCOM::Object* owner) : IEngineDamage(owner) {}
    // Starts out true, so a car built with this face has a blown engine until the test clears the
    // field. Blow and Repair do not touch it.
    bool blown = true;
    bool IsBlown() const override { return blown; }
    void Blow() override {}
    void BlowIn(float) override {}
    bool IsBlowPending() const override { return false; }
    void Repair() override {}
};

class CarPerpetrator final : public IPerpetrator {
public:
    explicit CarPerpetrator(UCOM::Object* owner) : IPerpetrator(owner) {}
    // 2.5 is exact in binary floating point, so a test can compare it for equality. SetHeat
    // discards its argument; to change the heat, write the field.
    float heat = 2.5f;
    float GetHeat() const override { return heat; }
    void SetHeat(float) override {}
    bool HasHeatChangedOffRace() const override { return false; }
    void IgnoredValue(int) override {}
    int GetOffenceValue() const override { return 0; }
    void SetOffenceValue(int) override {}
    bool IsRacingWithTarget() const override { return false; }
    bool QueryFalse8() const override { return false; }
    bool GetFlagA() const override { return false; }
    bool GetFlagB() const override { return false; }
    bool GetImpactRatio(float*) const override { return false; }
    void AddOffenceB(int) override {}
    void AddOffenceA(int) override {}
    int GetOffenceA() const override { return 0; }
    int GetOffenceB() const override { return 0; }
    void ClearOffences() override {}
    void SetRacerRecord(GRacerInfo*) override {}
    GRacerInfo* GetRacerRecord() const override { return nullptr; }
    float GetLastClaimTime() const override { return 0.0f; }
    void RaisePeakValue(float) override {}
    float GetPeakValue() const override { return 0.0f; }
};

class CarInput final : public IInput {
public:
    explicit CarInput(UCOM::Object* owner) : IInput(owner) {}
    // Negative, so that a reader that drops or flips the sign is noticed, and exact in binary
    // floating point. SetSteering and ClearInput leave it unchanged.
    float steering = -0.25f;
    float GetSteering() const override { return steering; }
    void ClearInput() override {}
    float GetBrake() const override { return 0.0f; }
    float GetGas() const override { return 0.0f; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return 0.0f; }
    bool IsNitrousOn() const override { return false; }
    float GetHandbrake() const override { return 0.0f; }
    float GetClutch() const override { return 0.0f; }
    void SetSteering(float) override {}
    void SetOversteer(float) override {}
    void SetGas(float) override {}
    void SetBrake(float) override {}
    void SetNitrous(bool) override {}
    void SetHandbrake(float) override {}
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float) override {}
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return false; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return 0; }
    int GetStabilityControl() const override { return 0; }
    int GetAntiLockBrakes() const override { return 0; }
    int GetInputProfile() const override { return 0; }
};

class CarHumanAI final : public IHumanAI {
public:
    explicit CarHumanAI(UCOM::Object* owner) : IHumanAI(owner) {}
    // True by default, the opposite of a zero-initialised result, so a reader that never asks this
    // face can be told from one that does.
    bool wrongWay = true;
    bool IsWrongWay() const override { return wrongWay; }
    bool IsPlayerControlled() const override { return true; }
    bool IsAIControlled() const override { return false; }
    // Ignored: IsPlayerControlled stays true and IsAIControlled stays false after a call with
    // true.
    void SetAIControl(bool) override {}
    void SetReferencePoint(const Vector3&, float) override {}
    const Vector3* GetReferencePoint() const override { return nullptr; }
    float GetReferenceValue() const override { return 0.0f; }
    void ClearReferenceValue() override {}
    void ResetCar() override {}
    void ComputeRaceLineSpeeds() override {}
    const AIRaceLineSpeeds* GetRaceLineSpeeds() const override { return nullptr; }
};

// Here the setter does store its value, so a test can read disabled afterwards to learn what the
// code it ran asked for. ClearInput does not reset it.
class CarInputPlayer final : public IInputPlayer {
public:
    explicit CarInputPlayer(UCOM::Object* owner) : IInputPlayer(owner) {}
    bool disabled = false;
    void SetInputDisabled(bool d) override { disabled = d; }
    bool IsInputDisabled() const override { return disabled; }
    void FetchInput() override {}
    void ClearInput() override {}
};

// The faces a car is built with.
enum CarFace : unsigned {
    kFaceVehicle = 1u << 0,
    kFaceEngine = 1u << 1,
    kFaceGearbox = 1u << 2,
    kFaceInduction = 1u << 3,
    kFaceRaceEngine = 1u << 4,
    kFaceEngineDamage = 1u << 5,
    kFacePerpetrator = 1u << 6,
    kFaceInput = 1u << 7,
    kFaceHumanAI = 1u << 8,
    kFaceInputPlayer = 1u << 9,
    // Bits 0 to 9 together, 1024 - 1 = 1023. A new face takes bit 10 and needs the shift here
    // raised to 11, or default-built cars would lack it. To leave one face out, pass for example
    // kAllFaces & ~kFaceEngine.
    kAllFaces = (1u << 10) - 1,
};

// A local (or remote) player with its car.
class TestCar final : public UCOM::Object {
public:
    // Leads from the player back to the car: it borrows the simable, whose own player pointer
    // leads here.
    class Player final : public IPlayer {
    public:
        Player(UCOM::Object* owner, bool local, ISimable* simable)
            : IPlayer(owner, local), mSimable(simable) {}
        ISimable* GetSimable() const override { return mSimable; }
        bool IsLocal() const override { return true; }

    private:
        ISimable* mSimable;
    };

    // By the time this body runs the members are already initialised, so the address of simable
    // can be handed out. Bits that are not set leave the matching pointer null, and a test must
    // not dereference those.
    explicit TestCar(unsigned faces = kAllFaces, bool local = true) {
        if (faces & kFaceVehicle) vehicle = std::make_unique<CarVehicle>(this, &simable);
        if (faces & kFaceEngine) engine = std::make_unique<CarEngine>(this);
        if (faces & kFaceGearbox) gearbox = std::make_unique<CarGearbox>(this);
        if (faces & kFaceInduction) induction = std::make_unique<CarInduction>(this);
        if (faces & kFaceRaceEngine) raceEngine = std::make_unique<CarRaceEngine>(this);
        if (faces & kFaceEngineDamage) engineDamage = std::make_unique<CarEngineDamage>(this);
        if (faces & kFacePerpetrator) perpetrator = std::make_unique<CarPerpetrator>(this);
        if (faces & kFaceInput) input = std::make_unique<CarInput>(this);
        if (faces & kFaceHumanAI) humanAI = std::make_unique<CarHumanAI>(this);
        if (faces & kFaceInputPlayer) inputPlayer = std::make_unique<CarInputPlayer>(this);
        // The player gets playerObject as its owner, not this car, which keeps the player's
        // interface on a different object from the vehicle interfaces. It is created whatever the
        // mask says.
        player = std::make_unique<Player>(&playerObject, local, &simable);
        // Closes the loop between the two; from here on the simable reports itself as a player's
        // car.
        simable.player = player.get();
    }
    HSIMABLE Handle() const { return simable.GetInstanceHandle(); }

    // Declared ahead of the faces so that it is destroyed after them; the vehicle and the player
    // hold plain pointers to it.
    CarSimable simable{this};
    // The unique_ptr members make a TestCar non-copyable, which matters because the faces keep the
    // addresses of this object and its simable.
    std::unique_ptr<CarVehicle> vehicle;
    std::unique_ptr<CarEngine> engine;
    std::unique_ptr<CarGearbox> gearbox;
    std::unique_ptr<CarInduction> induction;
    std::unique_ptr<CarRaceEngine> raceEngine;
    std::unique_ptr<CarEngineDamage> engineDamage;
    std::unique_ptr<CarPerpetrator> perpetrator;
    std::unique_ptr<CarInput> input;
    std::unique_ptr<CarHumanAI> humanAI;
    std::unique_ptr<CarInputPlayer> inputPlayer;
    // Declared before player so that it is destroyed after it, since the player was given this
    // object as its owner.
    UCOM::Object playerObject;
    std::unique_ptr<Player> player;
};

} // namespace DALTest
