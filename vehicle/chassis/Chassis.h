#pragma once
// The base of every chassis model (the suspension mechanic of a vehicle): the
// chassis and drafter interfaces, the sibling interfaces it reads, the two
// bindings of the car's "vehicle" tuning record, the per-step snapshot every
// model reads, and the answers the models share.
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/chassis/Aero.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/chassis/IDrafter.h"
#include "vehicle/performance/DraftZone.h"

#include <cstdint>
#include <vector>

struct UniformTable;
class ICollisionBody;
class IEngine;
class IEngineDamage;
class IInput;
class IRigidBody;
class ISpikeable;
class ITransmission;
class WCollider;

// Tuning fields of the "vehicle" layout the chassis reads, by byte offset;
// per-axle values hold the rear one 4 bytes after the front one.
namespace ChassisLayout {
inline constexpr uint32_t kSpringRate = 288; // lb/in
inline constexpr uint32_t kSpringProgression = 296;
inline constexpr uint32_t kRideHeight = 336;      // in
inline constexpr uint32_t kFrontWeight = 584;     // %
inline constexpr uint32_t kGroundClearance = 604; // in
inline constexpr uint32_t kFrontAxle = 608;       // body Z, m
inline constexpr uint32_t kWheelbase = 612;       // m
inline constexpr uint32_t kDragFactor = 616;
inline constexpr uint32_t kShakeReference = 620;
inline constexpr uint32_t kAeroCoefficient = 644;
inline constexpr uint32_t kTravel = 256; // in
inline constexpr uint32_t kHighRideCoefficient = 516;
inline constexpr uint32_t kSideslipCoefficient = 520;
inline constexpr uint32_t kRideThresholdHigh = 632; // % of ride height
inline constexpr uint32_t kRideThresholdLow = 636;
inline constexpr uint32_t kNoseUpCoefficient = 640;
inline constexpr uint32_t kDownforceBalance = 648; // % from the rear axle toward the front
} // namespace ChassisLayout

// The engine-shake amplitude and limit of a car (0 reads as the defaults).
inline constexpr uint32_t kShakeAmplitudeKey = 0xF6A7A4DCu;
inline constexpr uint32_t kShakeLimitKey = 0x102CED16u;
// The class and collection of the launch weight-transfer table.
inline constexpr uint32_t kLaunchTransferCollection = 0xCBFFEC3Au;

class Chassis : public VehicleBehavior, public IChassis, public IDrafter {
public:
    struct State {
        Matrix4 matrix{};
        Vector3 localVelocity{};
        float gas = 0.0f;
        Vector3 velocity{};
        float brake = 0.0f;
        Vector3 angularVelocity{};
        float groundFraction = 0.0f;
        Vector3 centreOfMass{};
        float handbrake = 0.0f;
        Vector3 dimension{};
        float steering = 0.0f;
        Vector3 localAngularVelocity{};
        float slipAngle = 0.0f; // turns
        Vector3 inertia{};
        float mass = 0.0f;
        Vector3 worldCentreOfMass{};
        float speed = 0.0f;
        float dt = 0.0f;
        uint32_t flags = 0;
        int16_t drivingMode = 0;
        int16_t driverClass = 0;
        int16_t gear = 1;
        uint16_t blownTires = 0;
        float nosMultiplier = 1.0f;
        float one = 1.0f;
        float driveSplit = 0.0f;
        float clutchEngaged = 0.0f;
        float driveTorque = 0.0f;
        float unlimitedDriveTorque = 0.0f;
        float draftAmount = 0.0f;
        float draftedAmount = 0.0f;
        float work[8] = {};
        uint32_t absLevel = 0;
        float launchQuality = 0.0f;
        WCollider* collider = nullptr;
        float oversteer = 0.0f;

        enum : uint32_t { FLAG_STAGING = 1u << 0, FLAG_DESTROYED = 1u << 1 };
    };

    Chassis(const BehaviorParams& params, unsigned extraInterfaces);
    ~Chassis() override;

    void OnBehaviorChange(const UCrc32& mechanic) override;

    // Fills the step's snapshot (the stored one while frozen).
    void ComputeState(float dt, State& out);
    const State& GetLastState() const { return mLastState; }
    // Places the collision body's centre of mass from the tuning.
    void SyncCollisionBody(const State& s, float a, float b, float c, float d);
    int RestTest(const State& s) const;

    // The launch weight-transfer table (front-weight % added by the gas in a
    // drag start) is read from its attribute collection; a table set here
    // replaces it, and null gives the database's back.
    static void SetLaunchTransferTable(const UniformTable* table);
    // The launch term at that gas: the set table's value, else the
    // database's table's, else 0.
    static float LaunchTransfer(float gas);
    // The simplified wheels' lateral and longitudinal grip over speed, both
    // indexed by speed ramped over 0..38 m/s; without a table a factor is 0.
    static void SetSimpleWheelTables(const UniformTable* lateral, const UniformTable* longitudinal);

    struct WheelFactors {
        float gripScale = 0.0f;
        float lateral = 0.0f;
        float longitudinal = 0.0f;
    };
    // The three speed-dependent factors of the simplified wheel model.
    static WheelFactors SimpleWheelFactors(const State& s);

    // The simplified models' air forces, applied to the rigid body: drag,
    // ride-height downforce (scaled by `groundScale` on the ground), the
    // sideslip yaw force and the wind (scaled by `windScale`). The axle
    // positions are body Z. Nothing while frozen.
    void SimpleAero(const State& s, float frontAxle, float rearAxle, float windScale, float groundScale);

    void SetFrozen(bool frozen) { mFrozen = frozen ? 1 : 0; }
    bool IsFrozen() const { return mFrozen != 0; }
    const Attrib::Instance& GetTuning() const { return mTuning; }
    const Attrib::Instance& GetDisplayTuning() const { return mDisplay; }
    ChassisWind& GetWind() { return mWind; }

    // ---- the base's chassis answers
    float GetWheelSkidAngle(int) const override { return 0.0f; }
    float GetWheelRoadTorque(int) const override { return 0.0f; }
    float GetWheelBrakeTorque(int) const override { return 0.0f; }
    float GetStaticCompression(int i, float load) const override;
    void SetWheelCompressionOverride(int, float) override {}
    void SetWheelSpeedLimit(int, float) override {}
    float GetCounterSteer() const override;
    float GetRearSlide() const override;
    float GetRideHeight(int i) const override;
    float GetEngineShake() const override;
    float GetShakeReference() const override;
    int GetHandlingSetting() const override { return 0; }
    float GetWheelTargetSlip(int) const override { return 0.0f; }
    float GetWheelMaxTraction(int) const override { return 0.0f; }
    void SetWheelForceDisabled(int, bool) override {}
    void SetWheelTractionControl(int, float) override {}
    bool IsAbsActive() const override { return false; }
    uint32_t GetAbsLevel() const override { return mAbsLevel; }
    void SetAbsLevel(uint32_t level) override { mAbsLevel = level < mAbsMaximum ? level : mAbsMaximum; }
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
    float GetSteerLimitLow() const override { return 0.0f; }
    float GetSteerLimitHigh() const override { return 0.0f; }
    float GetSteerRate() const override { return 0.0f; }
    float GetSteerDamping() const override { return 0.15f; }
    float GetDragCoefficient() const override;
    float GetAeroCoefficient() const override;
    float GetGripAtSpeed(float) const override { return 0.8f; }
    void SetClutchKick(float) override {}
    float GetDownforceScale() const override { return 0.0f; }
    void SetAuxiliaryValue(float) override {}
    bool IsAuxiliaryFlagSet() const override { return false; }
    float GetTiltAngle() const override { return 0.0f; }
    bool IsUpsideDownAtRest() const override { return false; }
    void SetWind(float minimum, float maximum, float heading) override {
        mWind.Set(minimum, maximum, heading);
    }
    void SetJoltOverride(bool) override {}
    void OnTuningChanged(const Attrib::Instance& record) override;

    // ---- the drafter answers
    void UpdateDraftZone() override;
    bool IsBeingDrafted() const override { return mDraftedAmount > 0.0f; }
    bool IsDrafting() const override { return mDraftAmount > 0.0f; }
    void ComputeDraftAmount() override;
    float GetDraftAmount() const override { return mDraftAmount; }
    float GetDraftOn(uint32_t key) const override;
    float GetDraftedAmount() const override { return mDraftedAmount; }
    void ComputeDraftedAmount(float dt) override;
    const DraftZonePair& GetDraftZone() const override { return mDraftZone; }
    DraftContact& FindContact(IDrafter* other) override;
    void ProcessContact(IDrafter* other, float dt) override;
    void GetDraftForce(Vector3& out) const override;
    ISimable* GetSimable() const override { return GetOwnerSimable(); }

    // The race type the draft push strength depends on (0 without a race).
    void SetDraftRaceType(int raceType) { mDraftRaceType = raceType; }
    void SetCounterSteerFlag(bool on) { mCounterSteerFlag = on ? 1 : 0; }

protected:
    // The wind's force this step.
    const Vector3& UpdateWind(float speed, float dt);
    // Both tuning instances bound to the car's "vehicle" record.
    static Attrib::Instance BindTuning(const PhysicsObject* owner);

    IRigidBody* mRigidBody = nullptr;
    ICollisionBody* mCollisionBody = nullptr;
    IInput* mInput = nullptr;
    IEngine* mEngine = nullptr;
    ITransmission* mTransmission = nullptr;
    IEngineDamage* mEngineDamage = nullptr;
    ISpikeable* mSpikeable = nullptr;
    Attrib::Instance mTuning;
    uint32_t mAbsLevel = 2;
    uint32_t mAbsMaximum = 3;
    Attrib::Instance mDisplay;
    ChassisWind mWind;
    uint8_t mFrozen = 0;
    State mLastState{};
    DraftZonePair mDraftZone;
    struct ContactEntry {
        uint32_t key;
        DraftContact contact;
    };
    std::vector<ContactEntry> mContacts; // ordered by key
    float mDraftAmount = 0.0f;
    float mDraftedAmount = 0.0f;
    int mDraftRaceType = 0;
    uint8_t mCounterSteerFlag = 0;

private:
    void FindSiblings();
    static uint32_t KeyOf(const IDrafter* drafter);
    static bool IsLivingDrafter(uint32_t key);
};
