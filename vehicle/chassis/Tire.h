#pragma once
// The tyre model of the full chassis: per wheel and step it turns spin, load,
// ground velocity, drive, brake and handbrake torques and the driver's aids
// into the tyre's longitudinal and lateral force and the wheel's new spin.
// Units: N, N m, m, s, rad, rad/s. A slip ratio is 0 when rolling and
// positive when the tyre surface runs faster than the ground.
#include "core/Vector.h"

#include <cstdint>

// Inputs of one wheel for one step, filled by the chassis before the call.
struct TireState {
    Vector3 groundNormal{};
    Vector3 forwardAxis{};     // rolling direction (world)
    Vector3 sideAxis{};        // lateral direction (world)
    Vector3 contactVelocity{}; // world velocity of the contact point
    float spin = 0.0f;         // rad/s at the start of the step
    float load = 0.0f;         // N; below 0 the wheel is in the air
    float camber = 0.0f;       // rad
    float driveTorque = 0.0f;
    float resistTorque = 0.0f; // engine braking share at the wheel
    float surfaceFriction = 0.0f;
    float rollingCoefficient = 0.0f;
    float spinLimit = 0.0f; // signed; 0 = none
    float dt = 0.0f;
    float slope = 0.0f; // signed incline along the wheel, rad
    float grip = 0.0f;
    float radius = 0.0f;
    float slipShape = 0.0f;
    float brakeFraction = 0.0f;
    float handbrakeFraction = 0.0f;
    uint32_t absLevel = 0;
    float brakeTorque = 0.0f;
    float handbrakeTorque = 0.0f;
    float clutchKick = 0.0f;
    float tractionTarget = 0.0f; // traction-control slip limit
    float tractionCap = 0.0f;    // 0 = none
    float gas = 0.0f;
    float brake = 0.0f;
    float mass = 0.0f;
    float speed = 0.0f;
    float carSlipAngle = 0.0f; // rad
    uint8_t clutchEngaged = 0;
    int16_t drivingMode = 0;
    int16_t gear = 1;
    float storedLoad = 0.0f; // the previous step's rated-load force
    float launchBonus = 0.0f;
    uint8_t noClamp = 0; // leave the spin acceleration unclamped
};

struct TireOutput {
    float spin = 0.0f;
    float forceX = 0.0f; // longitudinal
    float forceY = 0.0f; // lateral
    float targetSlip = 0.0f;
    float slipRatio = 0.0f;
    float maxTraction = 0.0f; // torque the tyre can transmit
    float slipSpeed = 0.0f;
    float absActive = 0.0f; // 0 or 1
    float slipAngle = 0.0f; // rad
    float groundSpeedX = 0.0f;
    float groundSpeedY = 0.0f;
    float brakeTotal = 0.0f;
    float ratedForceX = 0.0f;
};

// The force law's coefficients. Entries 0..5, 7..9 are set for each
// evaluation; the rest come from the tuning; 23 carries the stored load.
struct TireCoefficients {
    enum : int {
        kSlipAngle = 0,
        kSlipRatio,
        kCamber,
        kLoad,
        kLateralSpeed,
        kDt,
        kMass,
        kSpeed,
        kSurfaceFriction,
        kGrip,
        kRatedLoad,
        kTreadWidth,
        kPressure,
        kPatchLoadFactor,
        kLateralA0,
        kLateralA1,
        kLateralA2,
        kLongitudinalStiffness,
        kSaturationC1,
        kSaturationC2,
        kSaturationC3,
        kSaturationC4,
        kFrictionFalloff,
        kStoredLoad,
        kCount
    };
    float q[kCount] = {};
};

// F[0] longitudinal force, F[1] lateral force, F[2] longitudinal force at
// the rated load.
void TireForces(const TireCoefficients& q, float out[3]);

// Commanded slip to effective slip ratio: a commanded slip of 1 gives 0.15,
// the peak of the force law.
float SlipCurve(float x, float shape);

struct AbsInput {
    float maxTraction = 0.0f;
    float brakeRatio = 0.0f; // signed brake torque / max traction
    uint32_t level = 0;
    float speed = 0.0f;
};
struct AbsResult {
    float torque = 0.0f;
    bool active = false;
};
AbsResult AbsLimit(const AbsInput& in);

// One wheel, one step. `writeBack` receives the working coefficients and may
// be the same record as `coefficients`; `out` keeps its brake total from the
// last step while the wheel is in the air.
void TireStep(const TireState& state, const TireCoefficients& coefficients, TireOutput& out,
              TireCoefficients& writeBack);
