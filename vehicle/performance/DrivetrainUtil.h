#pragma once
// Small stateless functions over a vehicle physics collection that the
// chassis, engine, dynamometer and AI share.
#include "attrib/Instance.h"
#include "core/Vector.h"

#include <cstdint>

namespace Physics {
namespace Info {

// The number of forward gears: GEAR_RATIO's count - 2 (gear 0 is reverse and
// 1 neutral), 0 with fewer than three ratios.
int ForwardGearCount(const Attrib::Instance& vehicle);

// The thirteen tyre values of one axle, in the order the tyre model reads
// them.
constexpr int kNumAxleTyreParameters = 13;
void LoadAxleTyreParameters(const Attrib::Instance& vehicle, float* out, bool rear);

// -sin(2 pi phase) x downforce coefficient x speed^2.
float PitchLift(const Attrib::Instance& vehicle, float speed, float phase);
// The drivetrain's inertia factor: (flywheel x 0.025 + 0.25), x 0.35 with
// the clutch open.
float EngineLoadFactor(const Attrib::Instance& vehicle, bool engaged);
// The drag-launch window for a readiness x: {width, centre, 0}.
Vector3 LevelToRange(const Attrib::Instance& vehicle, float x);
// The lateral grip (g) of the test drive at one speed (m/s).
float LateralGripAt(const Attrib::Instance& vehicle, float speed);
// The mean of the induction-boosted torque over the curve, weighted towards
// the low end; from the torque peak on with `fromPeak`. 0 without a peak.
float AverageTorque(const Attrib::Instance& vehicle, bool fromPeak);
// The acceleration (m/s^2) the car can reach, sampled at `count` speeds from
// 0 to its top speed (m/s); false when the car has no forward gear, no
// torque or no rear tyre, or count < 2.
bool GetAccelerationTable(const Attrib::Instance& vehicle, float* topSpeed, float* values, int count);

// The dynamometer's reading limit.
float DynoLimit(float a, float b, float c, float d, float e, float f, float* limit);

// The chassis tuning block the speed-squared coefficient reads.
struct ChassisTuningBlock {
    float k1 = 0.1f;
    float k2 = 1.2f;
    float k3 = 0.3f;
    float k4 = 1.55f;
    float k5 = 3.0f;
    bool enabled = true;
};
ChassisTuningBlock& GetChassisTuningBlock();

// The coefficient of speed^2 of the chassis' ride-height rule; n is not read.
float SpeedSquaredCoefficient(float a, float b, float c, float d, float e, float f, float g, float h, float s,
                              float m, float o, float r, float t, float n, float u);

} // namespace Info
} // namespace Physics
