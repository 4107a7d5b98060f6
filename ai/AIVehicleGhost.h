#pragma once
// The driver of a recorded drive played back: the playback hands it the
// recorded steering, gas, brake and handbrake, and at every physics step its
// own two adaptive controllers steer toward its drive target and hold its
// seek speed, their outputs blended with the recorded inputs. It runs its
// racer goal every physics step and never a vehicle controller.
#include "ai/AIVehicle.h"
#include "ai/AdaptivePID.h"
#include "ai/IVehicleCompanions.h"
#include "core/Average.h"

class AIVehicleGhost : public AIVehicle, public IAIVehicleGhost {
public:
    // How much of the recorded input a fresh record carries.
    static constexpr float kRecordedWeight = 0.75f;

    explicit AIVehicleGhost(const BehaviorParams& params);
    ~AIVehicleGhost() override = default;

    static Behavior* Construct(const BehaviorParams& params);

    void Update(float dt) override { AIVehicle::Update(dt); }
    // The per-physics-step drive.
    void OnTaskSimulate(float dt) override;

    // ---- IAIVehicleGhost
    void SetRecordedSteer(float steer) override { mRecordedSteer = steer; }
    void SetRecordedGas(float gas) override { mRecordedGas = gas; }
    void SetRecordedBrake(float brake) override { mRecordedBrake = brake; }
    void SetRecordedHandbrake(float handbrake) override { mRecordedHandbrake = handbrake; }

    // The controllers and state, for tests.
    const AdaptivePIDControllerComplicated& GetSteerPid() const { return mSteerPid; }
    const AdaptivePIDControllerSimple& GetSpeedPid() const { return mSpeedPid; }
    float GetCommand() const { return mCommand; }
    float GetRecordedHandbrake() const { return mRecordedHandbrake; }
    // The steering gains by body speed and the wanted growth of the heading
    // error (degrees per second) by its size in degrees.
    static float GainP(float speed);
    static float GainI(float speed);
    static float GainD(float speed);
    static float TurnRate(float degrees);

private:
    RateTracker mSteerTracker{60, 20, 30.0f};
    AdaptivePIDControllerComplicated mSteerPid{0.1f};
    AdaptivePIDControllerSimple mSpeedPid{4, 4, 0.1f};
    float mCommand = 0.0f;
    float mRecordedSteer = 0.0f, mLastRecordedSteer = 0.0f, mSteerWeight = kRecordedWeight;
    float mRecordedGas = 0.0f, mLastRecordedGas = 0.0f, mGasWeight = kRecordedWeight;
    float mRecordedBrake = 0.0f, mLastRecordedBrake = 0.0f, mBrakeWeight = kRecordedWeight;
    float mRecordedHandbrake = 0.0f;
};
