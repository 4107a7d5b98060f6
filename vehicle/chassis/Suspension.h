#pragma once
// The suspension of the full chassis: spring, damper and anti-roll force per
// wheel from the measured compression, the load handed to the tyres, the
// wheels in contact and how far the suspension bottomed out.
#include "core/Vector.h"

#include <cstdint>

// Per-axle parameters (front first), converted from the tuning record.
struct SuspensionAxle {
    float rideHeight = 0.0f;         // m
    float travel = 0.0f;             // m
    float spring = 0.0f;             // N/m
    float progression = 0.0f;        // 1/m
    float antiRoll = 0.0f;           // N/m
    float compressionDamping = 0.0f; // N s/m
    float reboundDamping = 0.0f;     // N s/m
    float knee = 0.0f;               // m/s
    float exponent = 1.0f;
};

struct SuspensionInput {
    SuspensionAxle axle[2];
    float damperCap = 0.0f; // damper forces above cap × g × mass are dropped
    Vector3 up{};
    Vector3 forward{};
    Vector3 groundNormal[4]{};
    Vector3 heading[4]{}; // rolling direction of each wheel
    float previous[4] = {};
    float probe[4] = {}; // compression the ground probe measured
    float dt = 0.0f;
    uint8_t hold = 0;
    float mass = 0.0f;
};

struct SuspensionOutput {
    float force[4] = {};
    float compression[4] = {};
    float load[4] = {};
    float antiRoll[4] = {};
    float overspeed[4] = {};
    float minRideGap = 0.0f;
    float rideGapRatio = 0.0f; // front over rear
    int onGround = 0;
    float overshoot = 0.0f;
};

void SuspensionStep(const SuspensionInput& in, SuspensionOutput& out);

// Tuning conversions.
constexpr float kInchToMetre = 0.0254f;
constexpr float kLbPerInchToNPerMetre = 175.1268f;
constexpr float kFootPoundToNewtonMetre = 1.3558f;
constexpr float kMetresPerSecondToMph = 2.23699f;
constexpr float kMphToMetresPerSecond = 0.44703f;
constexpr float kDegreesToTurns = 0.00277778f;
constexpr float kTurnsToRadians = 6.2831855f;
constexpr float kRadiansToTurns = 0.15915494f;

// Speed band of a tuning array of `count` elements: one band per 20 mph, the
// last element beyond. 0 for an empty array.
int SpeedBand(float speed, int count);

// Compression y under a load x (negative, pressing down, shared by four
// wheels) that solves k y (1 + c y) = -x / 4 with k the spring rate in lb/in;
// 0 for a non-negative load or no spring.
float StaticCompression(float springRate, float progression, float load);

// Length of a wheel's ground probe.
float WheelProbeLength(float bodyHeight, float dt, const Vector3& contactVelocity, float radius);
