#pragma once
// The chassis of a car an in-game cinematic moves along its recorded path:
// the cinematic's transform sets the horizontal position, velocity and
// heading exactly, while four sprung wheels keep the height, pitch and roll
// physical. The cinematic can also spin and lock the wheels, steer the
// front ones, limit the body's tilt, pin the car, and start the pitch, roll
// and shake values the drawn car shows.
#include "core/Matrix.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/ChassisSimple.h"
#include "vehicle/chassis/WheelContact.h"

#include <cstdint>

// One wheel of the cinematic chassis.
struct SplineWheel : WheelContact {
    uint8_t locked = 0;
    float burnout = 0.0f; // m/s
    float radius = 0.1f;
    float angularVelocity = 0.0f;
    float slipSpeed = 0.0f;
    float forwardSpeed = 0.0f;
    float slipAngle = 0.0f; // turns
    float lateralSpeed = 0.0f;
    float load = 0.0f;
    float compression = 0.0f;
    Vector3 position{};
    Vector3 force{};
};

// A triangle-shaped pitch or roll over its duration.
struct SplineEffect {
    float duration = 0.0f;
    float value = 0.0f;
    float amplitude = 0.0f; // half-turns
    float elapsed = 0.0f;
    void Update(float dt);
};

// A shake that ramps in and out over whole periods.
struct SplineShake {
    float duration = 0.0f;
    float period = 0.0f;
    float ramp = 0.0f;
    float value = 0.0f;
    float amplitude = 0.0f;
    float elapsed = 0.0f;
    void Update(float dt);
};

class ChassisSpline : public Chassis, public INISCarControl, public IAttributeable {
public:
    // Its tuning is read once, when it is made.
    void OnAttributesChanged() override {}
    static constexpr int kNumWheels = 4;

    static Behavior* Create(const BehaviorParams& params);
    explicit ChassisSpline(const BehaviorParams& params);

    // The cinematic's aerodynamics value (1 at start): air forces act while
    // it is above 0.
    static void SetCinematicAero(float value);
    static float GetCinematicAero();

    void Reset() override;
    void OnTaskSimulate(float dt) override;
    // Runs the pitch, roll and shake values on by dt.
    void UpdateEffects(float dt);

    // ---- the cinematic's control
    float GetBurnout() const override { return mBurnout; }
    void SetBurnout(float spin) override { mBurnout = FiniteOrZeroSafe(spin); }
    void SetBrakeLock(bool front, bool rear) override {
        mFrontLock = front ? 1 : 0;
        mRearLock = rear ? 1 : 0;
    }
    void SetMaxTilt(float degrees) override;
    void SetSteering(float turns, float weight) override;
    bool SetTransform(const Matrix4& matrix, bool replace, float dt) override;
    void ResetControl() override;
    void SetAnimationMode(int mode) override { mMode = mode; }
    bool IsFullyAnimated() const override { return mMode == kFullyAnimated; }
    void StartPitch(float height, float duration) override;
    void StartRoll(float height, float duration) override;
    void StartShake(float height, float period, float ramp, float duration) override;
    float GetPitch() const override { return mPitch.value; }
    float GetRoll() const override { return mRoll.value; }
    float GetShake() const override { return mShake.value; }

    // ---- chassis answers
    float GetWheelTraction(int i) const override { return W(i).locked ? 0.0f : 1.0f; }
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
    float GetWheelSkidFactor(int) const override { return 0.5f; }
    float GetWheelLateralSpeed(int i) const override { return W(i).lateralSpeed; }
    float GetWheelSlipAngle(int i) const override { return W(i).slipAngle; }
    const Vector3& GetWheelGroundNormal(int i) const override { return W(i).plane.normal; }
    const Attrib::Instance& GetWheelSurface(int i) const override { return W(i).surface; }
    const Vector3& GetWheelVelocity(int i) const override { return W(i).pointVelocity; }
    int GetNumWheelsOnGround() const override { return mWheelsInContact; }
    int GetNumWheelsOnListedSurfaces() const override { return 4; }
    float GetWheelAngularVelocity(int i) const override { return W(i).angularVelocity; }
    void SetWheelDriveSpeed(int, float) override {}
    float GetWheelSteer(int i) const override { return (i & 3) < 2 ? mFrontSteer : 0.0f; }
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int) const override { return 0.0f; }
    float GetWheelRadius(int i) const override { return W(i).radius; }
    float GetSteeringWheelAngle() const override { return mMaxSteering; }
    void MatchSpeed(float speed) override;

    float GetMaxTilt() const { return mMaxTilt; }
    float GetAirTime() const { return mAirTime; }

private:
    static float FiniteOrZeroSafe(float x);
    const SplineWheel& W(int i) const { return mWheels[i & 3]; }
    void SteerFront(const State& s);
    void Suspension(const State& s);
    float Amplitude(float height, float reach) const;

    SimpleAxle mAxle[2];
    float mDamperLimit = 0.0f;
    float mSplit = 0.0f;
    float mFrontAxle = 0.0f;
    float mWheelbase = 0.0f;
    int32_t mWheelsInContact = 0;
    float mMaxSteering = 0.125f;
    float mFrontSteer = 0.0f;
    float mCommandedSteering = 0.0f;
    float mSteeringWeight = 0.0f;
    float mAirTime = 0.0f;
    float mBurnout = 0.0f;
    uint8_t mFrontLock = 0;
    uint8_t mRearLock = 0;
    float mMaxTilt = 60.0f;
    Matrix4 mLast = Matrix4Identity();
    SplineEffect mPitch, mRoll;
    SplineShake mShake;
    int32_t mMode = kPhysical;
    Vector3 mFrontHeading{0.0f, 0.0f, 1.0f};
    SplineWheel mWheels[kNumWheels];
};
