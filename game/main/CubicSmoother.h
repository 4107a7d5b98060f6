#pragma once
// A float that follows its target along a cubic segment, keeping its value
// and rate continuous. Time inside a segment is normalised (0 to 1 over the
// duration); rates are per unit of normalised time.
#include <cstdint>

struct CubicSmoother {
    enum State : int16_t { kIdle = 0, kRunning = 1, kNewTarget = 2 };

    float value = 0.0f;
    float rate = 0.0f;
    float target = 0.0f;
    float targetRate = 0.0f;
    float cubic = 0.0f;
    float square = 0.0f;
    float linear = 0.0f;
    float constant = 0.0f;
    float t = 0.0f;
    float duration = 1.0f; // seconds
    int16_t state = kIdle;
    int16_t replan = 0; // plan the segment again every frame

    // Stores the target; a target different from the value starts a segment.
    void SetTarget(float newTarget);
    // Advances by a frame; limits of 0 or less are not applied.
    static void Advance(CubicSmoother& s, float frameTime, float rateLimit, float accelerationLimit);
};
static_assert(sizeof(CubicSmoother) == 44);

// One axis of a Hermite animator: value and velocity follow a cubic from the
// value and velocity at its start to the target and target velocity.
struct HermiteAxis {
    float value = 0.0f;
    float velocity = 0.0f;
    float target = 0.0f;
    float targetVelocity = 0.0f;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float phase = 0.0f;
    float duration = 1.0f; // seconds
    bool restart = false;
    bool running = false;

    // The curve from the current value and velocity to the target:
    // a0 = y0, a1 = s0, a2 = 3d - s1 - 2 s0, a3 = s1 + s0 - 2d with d = y1 - y0.
    void Restart();
    // A restart-marked axis replans and runs; a running one advances its phase
    // by frameTime / duration and snaps to the target at phase 1. Limits of 0
    // are not applied.
    void Advance(float frameTime, float speedLimit, float accelerationLimit);
};

// Two Hermite axes moved together.
struct HermiteAxis2 {
    HermiteAxis axis[2];

    // An axis whose new target differs from its current value is marked for restart.
    void SetTarget(float x, float y);
    void GetValue(float& x, float& y) const;
    void Advance(float frameTime);
};
