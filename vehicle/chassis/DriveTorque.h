#pragma once
// Between the engine and the tyres: the split of the drive and engine-braking
// torque over the axles and wheels (limited-slip axles and a locking centre
// coupling), and the stability control that brakes single wheels.
#include "core/Vector.h"

#include <cstdint>

struct DriveState {
    Vector3 forward{};
    Vector3 up{};
    float locks[3] = {}; // front axle, rear axle, centre
    float spin[4] = {};
    uint8_t onGround[4] = {};
    float slipSpeed[4] = {};
    float speedX[4] = {};
    float lateralSpeed[4] = {};
    float slipRatio[4] = {};
    float traction[4] = {}; // traction torque of each tyre
    float stabilityShare[4] = {};
    float slipShape = 0.0f;
    float split = 0.0f; // front share of the drive torque
    uint8_t dragFrontSpin = 0;
    float torque = 0.0f;
    float engineBraking = 0.0f;
};

struct DriveOutput {
    float drive[4] = {};
    float braking[4] = {};
};

struct SlipShareResult {
    float share0 = 0.0f;
    float share1 = 0.0f;
};

// The limited-slip rule of every coupling: torque moves toward the wheel that
// slips less. The slips are normalised by their 2-norm, so a fully locked
// coupling can pass up to sqrt(2) of the torque to one side.
SlipShareResult SlipShare(float slip0, float slip1, float v0, float v1, bool on0, bool on1, float base,
                          float lock);

void DistributeDriveTorque(const DriveState& d, DriveOutput& out);

struct StabilityInput {
    float speed = 0.0f;
    float acceleration = 0.0f;
    float dt = 0.0f;
    float slipAngle = 0.0f; // rad
    int level = 0;
    float yawRate = 0.0f;
    float steering = 0.0f;
    float split = 0.0f;
    float fullLockTimer = 0.0f;
};

struct StabilityOutput {
    uint32_t active = 0;
    float brake[4] = {};
    float share[4] = {};
    float fullLockTimer = 0.0f;
};

void StabilityControl(const StabilityInput& in, StabilityOutput& out);
