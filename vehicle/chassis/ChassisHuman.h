#pragma once
// The full chassis of the cars players drive: four wheels with their ground
// probes, the tyre model, the suspension, the drive split and stability
// control, the air forces and a steering model per driving mode. This holds
// its object, the tuning it reads and converts, its set-up, reset and tuning
// change, its chassis answers and the pieces its step runs.
#include "core/Hash.h"
#include "core/Math.h"
#include "game/events/Collision.h"
#include "game/sim/SimObject.h"
#include "vehicle/behavior/IAttributeable.h"
#include "vehicle/chassis/Aero.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/DriveTorque.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/chassis/Tire.h"
#include "vehicle/chassis/WheelContact.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/Curve.h"

#include <cmath>
#include <cstdint>
#include <memory>

class IDamagePhysics;
class IHumanAI;
class IVehicleAI;

// The chassis' creation record ("SuspensionParams"): it carries only its type.
struct SuspensionParams : Sim::Param {
    static constexpr UCrc32 kType{"SuspensionParams"};
    SuspensionParams() : Sim::Param(kType, this) {}
    SuspensionParams(const SuspensionParams&) : Sim::Param(kType, this) {}
    SuspensionParams& operator=(const SuspensionParams&) { return *this; }
};

// Tuning fields of the full chassis in the "vehicle" layout, by byte offset
// (beside those of ChassisLayout); per-axle values hold the rear one 4 bytes
// after the front one.
namespace HumanLayout {
inline constexpr uint32_t kTrackWidth = 264;      // m
inline constexpr uint32_t kAntiRoll = 280;        // lb/in
inline constexpr uint32_t kDamperKnee = 304;      // in/s
inline constexpr uint32_t kDamperSoftening = 312; // exponent = 1 - value
inline constexpr uint32_t kSectionWidth = 320;    // mm
inline constexpr uint32_t kBrakeTorque = 416;     // ft lb
inline constexpr uint32_t kSlipCurveShape = 472;
inline constexpr uint32_t kDriveSplit = 476; // front share
inline constexpr uint32_t kMass = 560;
inline constexpr uint32_t kHandbrakeTorque = 600; // ft lb
inline constexpr uint32_t kDamperCap = 624;
inline constexpr uint32_t kCaster = 628; // degrees
} // namespace HumanLayout

// Keyed attributes of the full chassis' tuning.
namespace HumanKey {
inline constexpr uint32_t kCompressionDamping = 0x4BC16211u; // pairs; element 1 above 80 mph
inline constexpr uint32_t kReboundDamping = 0x54680830u;
inline constexpr uint32_t kAxleLocks = 0x30B5E627u; // front, rear, centre
// The assist curve: attribute of the default collection of its class.
inline constexpr uint32_t kAssistCurve = 0xCCF15C6Fu;
inline constexpr uint32_t kAssistClass = 0x9793F3D1u;
// The "pvehicle" class.
inline constexpr uint32_t kPVehicleClass = 0x4A97EC8Fu;
// Surface attributes.
inline constexpr uint32_t kBumpAmplitude = 0xD543CB40u;
inline constexpr uint32_t kBumpFrequency = 0xD14D278Fu;
inline constexpr uint32_t kRoughness = 0x8DCDB6B7u; // percent
// The tyres' friction on the surface (a missing one reads 1) and its rolling
// resistance (percent).
inline constexpr uint32_t kTireFriction = Attrib::StringToKey("tire_friction");
inline constexpr uint32_t kRollingResistance = Attrib::StringToKey("rolling_resistance");
// Per 20-mph band: pairs (front, rear) of left and right camber in degrees.
inline constexpr uint32_t kCamberLeft = 0x76C4903Du;
inline constexpr uint32_t kCamberRight = 0x3893ED95u;
// The traction-control target slip over gas (a curve).
inline constexpr uint32_t kTractionCurve = 0xEAA9FC5Bu;
// The power-slide kick torque.
inline constexpr uint32_t kPowerSlideKick = 0xD065A04Fu;
// The slide-recovery assist: arming and release angles (degrees), duration
// (s) and strength.
inline constexpr uint32_t kRecoveryArm = 0x6233A5D6u;
inline constexpr uint32_t kRecoveryRelease = 0x2E5D5D6Bu;
inline constexpr uint32_t kRecoveryDuration = 0x5793C2B8u;
inline constexpr uint32_t kRecoveryStrength = 0x366AA9B8u;
} // namespace HumanKey

// The side-trip rule of one step: while the car slides broadside (at least
// 3 m/s over the ground, more than 50 degrees of slip) the timer runs; from
// 0.1 s on the car trips with a chance per step that grows with the ground's
// roughness (percent), and surely once it has slid a second outside drift
// mode or while a jolt is forced. `draw` gives a uniform number in [0, 1)
// when the chance decides. Whether the car trips; a trip sets the timer to 1,
// and a slide that ends clears it.
struct SideTripInput {
    float groundSpeed = 0.0f;
    float slipAngle = 0.0f; // turns
    float roughness = 0.0f;
    float dt = 0.0f;
    bool drift = false;
    bool jolt = false;
};
// The chance per step on ground of that roughness.
float SideTripChance(float roughness);
template <class Draw> bool SideTripStep(float& timer, const SideTripInput& in, Draw&& draw) {
    if (!(in.groundSpeed >= 3.0f) || !(in.slipAngle > 0.138889f || in.slipAngle < -0.138889f)) {
        timer = 0.0f;
        return false;
    }
    timer += in.dt;
    if (!(timer >= 0.1f)) return false;
    const float chance = SideTripChance(in.roughness);
    const bool trip = (timer >= 1.0f && !in.drift) || in.jolt || chance >= 1.0f || draw() < chance;
    if (trip) timer = 1.0f;
    return trip;
}

// The slide-recovery assist's arming and timer, shared by every car.
struct SlideRecovery {
    bool armed = false;
    bool running = false;
    float timer = 0.0f;
};

class ChassisHuman : public Chassis, public Sim::Collision::IListener, public IAttributeable {
public:
    static constexpr int kNumWheels = 4;
    static constexpr int kStabilityMaximum = 4;

    // The factory's create function: needs an owner and a "SuspensionParams"
    // record.
    static Behavior* Create(const BehaviorParams& params);

    explicit ChassisHuman(const BehaviorParams& params);
    ~ChassisHuman() override;

    // ---- Behavior
    void Reset() override;
    // The step: state, steering, ground probes, suspension, drivetrain,
    // tyres, the forces on the body, the air forces, the assists, drag
    // staging and drifting, in that order. Nothing unless the body is
    // modelled.
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;

    // ---- collisions: contacts of kind 1 and 2 go to the steering model
    void OnCollision(const Sim::Collision::Info& info) override;
    // The set-up is read when the chassis is made and again on a tuning
    // change; a notice that the owner's attributes changed adds nothing.
    void OnAttributesChanged() override {}

    // ---- chassis answers
    float GetWheelTraction(int i) const override;
    float GetWheelSkidAngle(int i) const override;
    float GetWheelSlip(int i) const override;
    float GetLaunchReadiness() const override { return mLaunchReadiness; }
    int GetNumWheels() const override { return kNumWheels; }
    const Vector3& GetWheelPosition(int i) const override;
    const Vector3& GetWheelLocalPosition(int i) const override;
    void GetWheelCentrePosition(Vector3& out, int i) const override;
    float GetWheelRoadTorque(int i) const override;
    float GetWheelBrakeTorque(int i) const override;
    float GetWheelLoad(int i) const override;
    float GetWheelProbeCompression(int i) const override;
    bool IsWheelOnGround(int i) const override;
    float GetWheelCompression(int i) const override;
    void SetWheelCompressionOverride(int i, float value) override;
    float GetWheelSlipSpeed(int i) const override;
    float GetWheelSkidFactor(int) const override { return 0.5f; }
    float GetWheelLateralSpeed(int i) const override;
    float GetWheelSlipAngle(int i) const override;
    const Vector3& GetWheelGroundNormal(int i) const override;
    const Attrib::Instance& GetWheelSurface(int i) const override;
    const Vector3& GetWheelVelocity(int i) const override;
    int GetNumWheelsOnGround() const override { return mWheelsOnGround; }
    int GetNumWheelsOnListedSurfaces() const override { return mWheelsOnListedSurfaces; }
    float GetWheelAngularVelocity(int i) const override;
    void SetWheelDriveSpeed(int i, float speed) override;
    void SetWheelSpeedLimit(int i, float speed) override;
    float GetWheelSteer(int i) const override;
    float GetSteeringCommand() const override;
    float GetWheelDamperOverspeed(int i) const override;
    float GetWheelLateralForce(int i) const override;
    float GetWheelRadius(int i) const override;
    float GetSteeringWheelAngle() const override;
    void MatchSpeed(float speed) override;
    int GetHandlingSetting() const override { return mHandlingSetting; }
    float GetWheelTargetSlip(int i) const override;
    float GetWheelMaxTraction(int i) const override;
    void SetWheelForceDisabled(int i, bool disabled) override;
    void SetWheelTractionControl(int i, float cap) override;
    bool IsAbsActive() const override;
    bool IsStabilityControlActive() const override { return mStabilityOutput.active != 0; }
    int GetStabilityControl() const override { return mStabilityInput.level; }
    void SetStabilityControl(int level) override;
    bool IsAssist1() const override { return mAssist[0] > 0; }
    int GetAssist1() const override { return mAssist[0]; }
    void SetAssist1(int v) override { mAssist[0] = v; }
    bool IsAssist2() const override { return mAssist[1] > 0; }
    int GetAssist2() const override { return mAssist[1]; }
    void SetAssist2(int v) override { mAssist[1] = v; }
    bool IsAssist3() const override { return mAssist[2] > 0; }
    int GetAssist3() const override { return mAssist[2]; }
    void SetAssist3(int v) override { mAssist[2] = v; }
    bool IsAssist4() const override { return mAssist[3] > 0; }
    int GetAssist4() const override { return mAssist[3]; }
    void SetAssist4(int v) override { mAssist[3] = v; }
    bool IsAssist5() const override { return mAssist[4] > 0; }
    int GetAssist5() const override { return mAssist[4]; }
    void SetAssist5(int v) override { mAssist[4] = v; }
    bool IsAssist6() const override { return mAssist[5] > 0; }
    int GetAssist6() const override { return mAssist[5]; }
    void SetAssist6(int v) override { mAssist[5] = v; }
    float GetSteerLimitLow() const override { return 0.17453f; }
    float GetSteerLimitHigh() const override { return 0.261795f; }
    // The lock a computer driver's full steering gives at the present
    // speed: the steering scale of its speed band times 45 degrees.
    float GetMaxSteeringAngle() const override;
    // The steering model's answer.
    bool GetSteeringFeel(SteeringInfo& out) const override;
    float GetSteerRate() const override { return 0.13f; }
    float GetSteerDamping() const override { return 0.15f; }
    float GetDragCoefficient() const override;
    float GetAeroCoefficient() const override;
    float GetGripAtSpeed(float speed) const override;
    void SetClutchKick(float amount) override;
    float GetTiltAngle() const override;
    bool IsUpsideDownAtRest() const override;
    void SetJoltOverride(bool on) override { mJoltOverride = on ? 1 : 0; }
    void OnTuningChanged(const Attrib::Instance& record) override;

    // The tuning ride height of wheel i's axle, in metres.
    float GetAxleRideHeight(int i) const;

    // ---- pieces of the step
    // The suspension's damping rates for the speed: above 80 mph the
    // high-speed rates.
    void SelectDampers(float speed);
    // Wheel i's ground probe: places it from the state's matrix and finds
    // the ground below, with zero velocities when asked. Whether it found
    // ground.
    bool UpdateWheelContact(int i, const State& s, bool zeroVelocity);
    // Wheel i's probe compression for the suspension: the ground plane's
    // distance (or the override), and the surface's bumps; takes the
    // previous compression into the suspension block.
    float ProbeCompression(int i, const Vector3& up);
    // The suspension step over the block; the compressions become the
    // wheels' and the next step's previous ones.
    void RunSuspension();
    // Makes the steering model that of the driving mode, replacing it only
    // when its kind differs, and gives it the chassis' parts.
    void MatchSteeringModel(int drivingMode);
    // The slip-stream push of the car ahead, applied only to a racer in
    // state 8 of a race of a type below 16. Whether it was applied.
    bool ApplyDraftForce();
    // The air forces of the step from the state (coefficients through the
    // damage scaling, the wind, the suspension's ride gaps), applied to the
    // body: four forces at their points and the angular drag.
    void ApplyAeroForces(const State& s, const Vector3& wind);
    // Every wheel's surface hold counts down by dt.
    void TickSurfaceHolds(float dt);
    // The front wheels' steer angles and headings from the driver's steering:
    // through the steering model of the driving mode for a player driving,
    // else a plain lock.
    void SteerWheels(const State& s);
    // The front steer angle (degrees) at which the front tyres pull hardest
    // across the car's motion; 45 with unloaded fronts or at a standstill.
    float OptimalSteerLock(const State& s) const;
    // Holding a drag start: the launch readiness and the pitch it shows, and
    // re-seating the body when staging ends.
    void DragStaging(const State& s, bool dragStaging);

    // The shared slide-recovery state, and its reset for a new session.
    static const SlideRecovery& GetSlideRecovery();
    static void ResetSlideRecovery();

    // ---- reads for the step and the tests
    SteeringHuman* GetSteeringModel() const { return mSteering.get(); }
    const SuspensionInput& GetSuspensionInput() const { return mSuspension; }
    SuspensionInput& GetSuspensionInput() { return mSuspension; }
    const SuspensionOutput& GetSuspensionOutput() const { return mSuspensionOutput; }
    const TireState& GetTireState(int i) const { return mTireState[i & 3]; }
    const TireCoefficients& GetTireCoefficients(int i) const { return mTireCoefficients[i & 3]; }
    const TireOutput& GetTireOutput(int i) const { return mTireOutput[i & 3]; }
    const DriveState& GetDriveState() const { return mDrive; }
    const StabilityInput& GetStabilityInput() const { return mStabilityInput; }
    const AeroInput& GetAeroInput() const { return mAeroInput; }
    const AeroOutput& GetAeroOutput() const { return mAeroOutput; }
    const WheelContact& GetWheelContact(int i) const { return mWheels[i & 3]; }
    float GetStaticWheelCompression(int i) const { return mStaticCompression[i & 3]; }
    float GetDampingRate(int k) const { return mDamping[k & 7]; }
    const Curve& GetAssistCurve() const { return mAssistCurve; }
    float GetOverrideSeed(int i) const { return mOverrideSeed[i & 3]; }
    // The override value the wheel's contact point is moved by.
    float GetOverrideValue(int i) const { return mOverride ? mOverrideValue[i & 3] : 0.0f; }
    bool HasCompressionOverride() const { return mOverride != 0; }
    bool IsWheelForceDisabled(int i) const { return mForceDisabled[i & 3] != 0; }
    bool GetJoltOverride() const { return mJoltOverride != 0; }
    const Attrib::Instance& GetPVehicle() const { return mPVehicle; }
    float GetPreviousSpeed() const { return mPreviousSpeed; }
    bool IsReversing() const { return mReversing != 0; }
    bool IsCounterSteerFlagSet() const { return mCounterSteerFlag != 0; }
    bool IsSlopeHeld() const { return mSuspension.hold != 0; }
    float GetRoughness() const { return mRoughness; }
    float GetTripTimer() const { return mTripTimer; }
    const float* GetRolloverOffsets() const { return mWheelUp; }
    float GetLaunchPitch() const { return mLaunchPitch; }
    bool IsLaunchReadinessLocked() const { return mLaunchFlags[0] != 0; }
    bool HasStagingBase() const { return mStagingSaved != 0; }
    float GetWiggle() const { return mWiggle; }
    const Vector3& GetWheelHeading(int i) const { return mHeading[i & 3]; }
    const Vector3& GetWheelSideAxis(int i) const { return mSideAxis[i & 3]; }
    // The front toe (rad) and the rear wheels' steer angle (rad) of the speed
    // band: the two values of the toe pair.
    float GetToe(float speed) const;
    float GetRearSteer(float speed) const;
    // A wheel's camber (rad) for a front steer angle (rad) at the speed.
    float CamberFor(int i, float steerAngle, float speed) const;
    void SetHandlingSetting(int setting) { mHandlingSetting = setting; }
    void SetFrontSteer(int i, float radians) { mSteerAngle[i & 1] = radians; }

private:
    void FindHumanSiblings();
    void Setup();
    void SetupWheels();
    void SetupAero();
    float TuningFloat(uint32_t offset) const;
    float TuningAxle(uint32_t frontOffset, int axle) const;
    // Element `index` (a float) of the band's element of an array attribute
    // whose elements hold `perElement` floats; 0 when absent.
    float BandFloat(uint32_t key, float speed, int perElement, int index) const;
    float TuningScalar(uint32_t key) const;
    // The stages of the step after the probes.
    void SteerRearAndProbe(const State& s, const Vector3& up);
    void SetCamber(const State& s);
    void RunTyres(const State& s, bool staging, bool dragStaging, bool cinematic, float lane);
    void ApplyWheelForces(const State& s, float dt, bool wheelsAtStart, bool dyno);
    void PitchLimit();
    void PowerSlideKick(const State& s, float dt);
    void SlideRecoveryTorque(const State& s, Vector3& torque, bool awd);
    static bool ValidWheel(int i) { return i >= 0 && i < kNumWheels; }

    DriveState mDrive{};
    Attrib::Instance mPVehicle;
    IHumanAI* mHumanAI = nullptr;
    IVehicleAI* mVehicleAI = nullptr;
    IDamagePhysics* mDamagePhysics = nullptr;
    float mPreviousSpeed = 0.0f;
    float mLaunchReadiness = 0.0f;
    uint8_t mLaunchFlags[2] = {};
    float mLaunchTimer = 0.0f;
    uint8_t mJolt = 0;
    StabilityInput mStabilityInput{};
    StabilityOutput mStabilityOutput{};
    int mAssist[6] = {};
    std::unique_ptr<SteeringHuman> mSteering;
    float mSteerAngle[2] = {};
    AeroInput mAeroInput{};
    AeroOutput mAeroOutput{};
    SuspensionInput mSuspension{};
    SuspensionOutput mSuspensionOutput{};
    float mStaticCompression[kNumWheels] = {};
    int mHandlingSetting = 0;
    int mWheelsOnListedSurfaces = 0;
    float mOverrideSeed[kNumWheels] = {};
    float mOverrideValue[kNumWheels] = {};
    uint8_t mOverride = 0;
    WheelContact mWheels[kNumWheels];
    float mCompression[kNumWheels] = {};
    int mWheelsOnGround = 0;
    TireState mTireState[kNumWheels]{};
    TireCoefficients mTireCoefficients[kNumWheels]{};
    TireOutput mTireOutput[kNumWheels]{};
    uint8_t mForceDisabled[kNumWheels] = {};
    float mTraction[kNumWheels] = {};
    float mSkidAngle[kNumWheels] = {};
    float mWheelUp[3] = {};
    Curve mAssistCurve;
    float mDamping[8] = {}; // compression front/rear low, front/rear high; rebound likewise
    uint8_t mJoltOverride = 0;
    Vector3 mMount[kNumWheels]{};

    // ---- carried between steps
    float mSplit = 0.0f; // the tuning's front share of the drive
    uint8_t mReversing = 0;
    uint8_t mDriveSpeedSet[kNumWheels] = {};
    Vector3 mHeading[kNumWheels]{};
    Vector3 mSideAxis[kNumWheels]{};
    Vector3 mSmoothHeading[kNumWheels]{};
    float mRoughness = 0.0f;
    float mTripTimer = 0.0f;
    float mLaunchPitch = 0.0f; // degrees
    uint8_t mStagingSaved = 0;
    Matrix4 mStagingBase{};
    Vector3 mStagingForward{};
    Vector3 mStagingSide{};
    float mWiggleTimer = 0.0f;
    float mWiggle = 0.0f;
    int mKickDirection = 0;
    float mKickTimer = 0.0f;
    Curve mTractionCurve;
    float mKick = 0.0f;
    float mRecovery[4] = {}; // arming angle, release angle, duration, strength
};
