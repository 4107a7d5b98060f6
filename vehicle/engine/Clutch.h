#pragma once
// The clutch between engine and gearbox and the torque it passes: the clutch
// states of a shift, and one step of the engine coupled to the driven wheels
// (lock-up, slipping re-engagement, launch slip and the engine's spin-up).
#include <cstdint>

struct Clutch {
    enum : uint32_t { ENGAGED = 0, DISENGAGED = 1, REENGAGE_UP = 2, REENGAGE_DOWN = 3 };

    uint32_t state = ENGAGED;
    float timer = 0.0f; // s left of the re-engagement
    uint8_t upshift = 0;
    float engagement = 1.0f; // 0..1
    float slip = 0.0f;       // from the shift's slip curve

    void Disengage() {
        if (state == ENGAGED) state = DISENGAGED;
    }
    // Only a disengaged clutch starts re-engaging: over `time` seconds in the
    // state of the last shift's direction, at once without a time.
    void StartReengage(float time);
    // Counts the re-engagement down and returns the engagement: 1 engaged,
    // 0.2 disengaged, 1 - slip while re-engaging.
    float Step(float dt);
};

struct CouplingInput {
    float engineSpeed = 0.0f;       // E, rad/s
    float transmissionSpeed = 0.0f; // T, rad/s
    float transmissionAccel = 0.0f; // rad/s^2
    float inertia = 1.0f;
    float ratio = 0.0f;  // total ratio H, signed
    float ground = 1.0f; // share of the wheel torque fed back to the engine
    float drive = 0.0f;  // D, after traction control
    float braking = 0.0f;
    float engagement = 1.0f;
    uint32_t clutchState = Clutch::ENGAGED;
    bool neutral = false;
    bool onGround = true;
    float throttle = 0.0f;
    float drivenSlipSpeed = 0.0f; // mean slip speed of the driven wheels x the gear's sign
    bool launchGear = false;      // reverse or first
    float rpm = 0.0f;             // engine rpm before the step
    float idleRpm = 0.0f;
    float peakTorqueRpm = 0.0f;
    float launchSlipFactor = 0.0f;
    float idleSpeed = 0.0f; // rad/s
    float limitSpeed = 0.0f;
    float dt = 0.0f;
    float shake = 0.0f; // share of E added before the step (a pending blow-out)
};

struct CouplingResult {
    float positive = 0.0f; // wheel-side torque, driving
    float negative = 0.0f; // wheel-side torque, braking
    float feedback = 0.0f; // torque fed back to the engine
    float rpmDifference = 0.0f;
    float acceleration = 0.0f;
    float engineSpeed = 0.0f; // E after the step, idle..limit
};

CouplingResult CoupleEngine(const CouplingInput& in);

// Rev limit at the wheels: the speeds that bring a driven axle to the
// engine's limit. Below 40 mph, or with the axle in the air, both wheels
// move from the axle's mean; otherwise each from its own speed.
void RevLimitAxle(float limitSpeed, float ratio, float drivenMean, const float (&wheelSpeed)[2],
                  const bool (&onGround)[2], float speedMph, float (&out)[2]);
// An airborne driven wheel spins no faster than the limit allows and never
// against the gear.
float AirborneWheelSpeed(float wheelSpeed, float limitSpeed, float ratio);

// The drift clutch kick: the clutch held open at full request, then dropped
// when released, the engine's torque kicking the rear out for a second.
struct ClutchKick {
    enum : int32_t { IDLE = 0, HELD = 1, RELEASED = 2 };
    int32_t state = IDLE;
    float timer = 0.0f; // s left of the kick

    // A request outside drift mode clears the kick and is refused.
    bool Request(float amount, bool drift);

    struct Step {
        bool active = false;        // the kick sets the clutch this step
        float engagement = 0.0f;    // the clutch engagement it sets
        bool kicking = false;       // torque is kicked up this step
        float chassisAmount = 0.0f; // passed to the chassis while released
    };
    Step Advance(float dt);
};
