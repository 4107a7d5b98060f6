#pragma once
// The simplified chassis of the vehicles that do not get the full model:
// per wheel a progressive spring, a damper with a knee and the anti-roll
// bars, and a tyre whose lateral force follows its slip angle and whose
// longitudinal force follows the drive and brake torques, held inside a
// friction circle. It also reports the car's collisions and turns the car
// away from a wall it drove into slowly.
#include "core/Vector.h"
#include "game/events/Collision.h"
#include "vehicle/behavior/IAttributeable.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/WheelContact.h"

#include <cstdint>

class ICheater;

// Surface attributes the simplified tyres read (a missing one reads 1): the
// rear tyres' longitudinal and lateral grip on it, and its rolling drag on
// a spinning wheel.
namespace SimpleSurfaceKey {
inline constexpr uint32_t kLongitudinal = Attrib::StringToKey("simple_longitudinal_factor");
inline constexpr uint32_t kLateral = Attrib::StringToKey("simple_lateral_factor");
inline constexpr uint32_t kRolling = Attrib::StringToKey("simple_rolling_factor");
} // namespace SimpleSurfaceKey

// Keyed arrays of the "vehicle" record the simplified chassis reads.
namespace SimpleKey {
inline constexpr uint32_t kCompressionDamping = 0x4BC16211u; // front, rear (lb/in/s)
inline constexpr uint32_t kExtensionDamping = 0x54680830u;
inline constexpr uint32_t kSteeringScale = 0xFEF5CC35u; // element 0
inline constexpr uint32_t kYawScale = 0xC2094707u;      // element 0: yaw torque scale
inline constexpr uint32_t kGrip = 0x696EB84Cu;          // front, rear
} // namespace SimpleKey

// The per-axle figures of the simplified suspension, in SI units.
struct SimpleAxle {
    float rideHeight = 0.0f;  // m
    float travel = 0.0f;      // m
    float spring = 0.0f;      // N/m
    float progression = 0.0f; // 1/m
    float knee = 0.0f;        // m/s
    float exponent = 1.0f;
    float antiRoll = 0.0f; // N/m
    float compressionDamping = 0.0f;
    float extensionDamping = 0.0f;
    float brakeTorque = 0.0f; // lb ft
    float grip = 1.0f;
    float track = 0.0f; // m
};

// The suspension force of one wheel: the progressive spring, the damper
// (knee, and dropped above `damperLimit`), and the anti-roll term.
// `compressionSpeed` is changed to the speed past the knee. The load, not
// below 0.
float SimpleSuspensionLoad(const SimpleAxle& axle, float compression, float& compressionSpeed, float antiRoll,
                           float damperLimit);

// Both axles' figures from the "vehicle" record.
void ReadSimpleAxles(const Attrib::Instance& tuning, SimpleAxle axles[2]);
// Wheel i's mount in body axes (left negative x, below the body by its half
// height) and its tyre radius (not below 0.1).
Vector3 SimpleWheelMount(const Attrib::Instance& tuning, const SimpleAxle& axle, int i, float halfHeight);
float SimpleWheelRadius(const Attrib::Instance& tuning, int i);

// A probed wheel's compression: the ride height times how squarely the
// ground faces the body (`u`, 0..1) plus the probe depth, not below 0 and
// held at the travel. What lies past the travel (and all of it for a wheel
// that was off the ground) raises `penetration`.
float ProbedCompression(const WheelContact& w, const SimpleAxle& axle, const Vector3& up, bool wasDown,
                        float& u, float& penetration);

// One simplified wheel: the ground probe and the tyre's state.
struct SimpleWheel : WheelContact {
    float radius = 0.1f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float angularVelocity = 0.0f;
    float load = 0.0f;
    float lateralForce = 0.0f;
    float longitudinalForce = 0.0f;
    float driveTorque = 0.0f;
    float friction = 1.0f;
    float slipSpeed = 0.0f; // w r - v
    float lateralSpeed = 0.0f;
    int32_t index = 0;
    float forwardSpeed = 0.0f;
    const SimpleAxle* axleFigures = nullptr;
    float slipAngle = 0.0f; // turns
    int32_t axle = 0;
    float traction = 1.0f;
    uint8_t locked = 0;
    uint8_t launch = 0;
    float smoothing[2] = {};
    float gripScale = 0.5f;
    float lateralFactor = 1.0f;
    // Beside the tyre: the probe's compression, time off the ground, world
    // position, force and the handbrake torque it brakes with (lb ft).
    float compression = 0.0f;
    float airTime = 0.0f;
    Vector3 position{};
    Vector3 force{};
    float handbrakeTorque = 0.0f;

    // The tyre's forces for lateral speed a, forward speed x, the body's
    // speed, the load, the step and the cornering drag factor e.
    void ComputeForces(float a, float x, float speed, float newLoad, float dt, float e);
    void ClearTyre();
};

class ChassisSimple : public Chassis, public Sim::Collision::IListener, public IAttributeable {
public:
    // Its tuning is read once, when it is made.
    void OnAttributesChanged() override {}
    static constexpr int kNumWheels = 4;
    static constexpr float kContactThreshold = 0.2f;

    static Behavior* Create(const BehaviorParams& params);
    explicit ChassisSimple(const BehaviorParams& params);
    ~ChassisSimple() override;

    void Reset() override;
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnCollision(const Sim::Collision::Info& info) override;

    float GetWheelTraction(int i) const override { return W(i).traction; }
    float GetWheelSlip(int i) const override;
    float GetLaunchReadiness() const override { return 0.0f; }
    int GetNumWheels() const override { return kNumWheels; }
    const Vector3& GetWheelPosition(int i) const override { return W(i).position; }
    const Vector3& GetWheelLocalPosition(int i) const override { return W(i).localOffset; }
    void GetWheelCentrePosition(Vector3& out, int i) const override;
    float GetWheelLoad(int i) const override { return W(i).load; }
    float GetWheelProbeCompression(int i) const override { return W(i).plane.d; }
    bool IsWheelOnGround(int i) const override { return W(i).compression > 0.0f; }
    float GetWheelCompression(int i) const override { return W(i).compression; }
    float GetWheelSlipSpeed(int i) const override { return W(i).slipSpeed; }
    float GetWheelSkidFactor(int i) const override { return W(i).gripScale; }
    float GetWheelLateralSpeed(int i) const override { return W(i).lateralSpeed; }
    float GetWheelSlipAngle(int i) const override { return W(i).slipAngle; }
    const Vector3& GetWheelGroundNormal(int i) const override { return W(i).plane.normal; }
    const Attrib::Instance& GetWheelSurface(int i) const override { return W(i).surface; }
    const Vector3& GetWheelVelocity(int i) const override { return W(i).pointVelocity; }
    int GetNumWheelsOnGround() const override { return mWheelsInContact; }
    int GetNumWheelsOnListedSurfaces() const override { return 4; }
    float GetWheelAngularVelocity(int i) const override { return W(i).angularVelocity; }
    void SetWheelDriveSpeed(int i, float speed) override { mWheels[i & 3].angularVelocity = speed; }
    float GetWheelSteer(int i) const override;
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int i) const override { return W(i).lateralForce; }
    float GetWheelRadius(int i) const override { return W(i).radius; }
    float GetSteeringWheelAngle() const override { return mSteeringLock / 360.0f; }
    void MatchSpeed(float speed) override;

    float GetWallValue() const { return mWall; }
    float GetRestTime() const { return mRestTime; }
    float GetAirTime() const { return mAirTime; }
    const SimpleWheel& GetWheel(int i) const { return W(i); }

private:
    const SimpleWheel& W(int i) const { return mWheels[i & 3]; }
    void ReadTuning();
    void FindSimpleSiblings();
    void DriveTorque(const State& s);
    void Steer(const State& s);
    void SuspensionAndTyres(const State& s);

    ICheater* mCheater = nullptr;
    SimpleAxle mAxle[2];
    float mHandbrakeTorque = 0.0f;
    float mDamperLimit = 0.0f;
    float mSplit = 0.0f;
    float mSteeringScale = 1.0f;
    float mYawScale = 1.0f;
    float mFrontAxle = 0.0f;
    float mWheelbase = 0.0f;
    float mSteer[2] = {}; // radians
    Vector3 mHeading[2]{};
    int32_t mWheelsInContact = 0;
    float mWall = 0.0f;
    float mSteeringLock = 45.0f;
    float mAirTime = 0.0f;
    float mRestTime = 0.0f;
    SimpleWheel mWheels[kNumWheels];
};
