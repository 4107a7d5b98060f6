/*
 * Derives driving figures from a vehicle's attributes: gear counts, tyre parameters, average
 * torque, an acceleration table over speed, and some plain formulas. GetAccelerationTable is the
 * longest chain: it takes AverageTorque from the peak up, works out speed and acceleration at the
 * red line for the forward gears, then resamples those points evenly. Apart from the block behind
 * GetChassisTuningBlock, which SpeedSquaredCoefficient reads, the functions keep no state.
 */
#include "vehicle/performance/DrivetrainUtil.h"

#include "core/Curve.h"
#include "core/Math.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>

namespace Physics {
namespace Info {

int ForwardGearCount(const Attrib::Instance& vehicle) {
    const uint32_t count = VehicleView(vehicle).Count(VehicleKey::kGearRatio, sizeof(float));
    // The first two ratios are not forward gears, so 8 entries give 6; the test keeps short lists
    // from giving a negative count.
    return count < 3 ? 0 : int(count) - 2;
}

void LoadAxleTyreParameters(const Attrib::Instance& vehicle, float* out, bool rear) {
    // The order here fixes the order of out, which must have room for kNumAxleTyreParameters
    // floats.
    static constexpr uint32_t kOffsets[kNumAxleTyreParameters] = {368, 248, 272, 352, 464, 456, 448,
                                                                  376, 408, 400, 392, 384, 344};
    const VehicleView v(vehicle);
    for (int i = 0; i < kNumAxleTyreParameters; ++i)
        out[i] = v.Axle(kOffsets[i], rear);
}

float PitchLift(const Attrib::Instance& vehicle, float speed, float phase) {
    return -std::sin(kTwoPi * phase) * VehicleView(vehicle).Float(VehicleLayout::kDownforceCoefficient) *
           speed * speed;
}

float EngineLoadFactor(const Attrib::Instance& vehicle, bool engaged) {
    return (VehicleView(vehicle).Float(VehicleLayout::kFlywheel) * 0.025f + 0.25f) * (engaged ? 1.0f : 0.35f);
}

Vector3 LevelToRange(const Attrib::Instance&, float x) {
    // x = 1 gives 0.02 and 0.5, x = 0 gives 0.12 and 0.85; x is not clamped.
    return Vector3{0.02f + 0.1f * (1.0f - x), 0.5f + 0.35f * (1.0f - x), 0.0f};
}

float LateralGripAt(const Attrib::Instance& vehicle, float speed) {
    const PerformanceTestDrive drive(vehicle);
    PerformanceTestDrive::LateralMarks marks{{speed, 0.0f}};
    drive.LateralGrip(marks);
    return marks.begin()->second;
}

float AverageTorque(const Attrib::Instance& vehicle, bool fromPeak) {
    float peakRpm = 0.0f;
    if (!(GetPeakTorqueNoInduction(vehicle, &peakRpm) > 0.0f)) return 0.0f;
    const VehicleView v(vehicle);
    const Curve& torque = v.TorqueCurve();
    const float minRpm = v.Float(VehicleLayout::kMinRpm), maxRpm = v.Float(VehicleLayout::kRedLineRpm);
    const float gainLow = v.Float(VehicleLayout::kInductionGainLow);
    const float gainHigh = v.Float(VehicleLayout::kInductionGainHigh);
    const uint64_t steps = 10ull * uint64_t(torque.PointCount());
    const float step = steps != 0 ? (torque.xMax - torque.xMin) / float(steps) : 0.0f;
    float sum = 0.0f;
    uint64_t counted = 0;
    float x = torque.xMin;
    for (uint64_t i = 0; i < steps && !(x >= maxRpm); ++i, x += step) {
        if (fromPeak && x < peakRpm) continue;
        // The weight falls from 2 at minRpm to 1 at the peak and above. The sum is divided by the
        // number of samples, not by the weights, so low-rpm samples count up to double.
        const float weight = 2.0f - RampFloat(x, minRpm, peakRpm);
        sum += (1.0f + LerpByRange(minRpm, maxRpm, gainLow, gainHigh, x)) * torque.GetValue(x) * weight;
        ++counted;
    }
    return counted != 0 ? sum / float(counted) : 0.0f;
}

bool GetAccelerationTable(const Attrib::Instance& vehicle, float* topSpeed, float* values, int count) {
    const VehicleView v(vehicle);
    const float torque = AverageTorque(vehicle, true) * kFootPoundsToNewtonMetres;
    const uint32_t ratios = v.Count(VehicleKey::kGearRatio, sizeof(float));
    const float radius = GetTireDiameter(vehicle, false) / 2.0f;
    // count - 1 is a divisor below, so at least two values are needed. Failing here leaves
    // topSpeed and values untouched.
    if (!(torque > 0.0f) || count < 2 || values == nullptr || ratios <= 2 || !(radius > 1e-6f)) return false;
    const float finalDrive = v.Float(VehicleLayout::kFinalDrive);
    const float redLineOmega = v.Float(VehicleLayout::kRedLineRpm) * kTwoPi / 60.0f;
    const float drag = v.Float(VehicleLayout::kDragCoefficient);
    const float mass = v.Float(VehicleLayout::kMass);

    TablePoint points[PerformanceTestDrive::kMaxGears];
    int numPoints = 0;
    float top = 0.0f, previousSpeed = 0.0f, previousAcceleration = 0.0f;
    const int gears = std::min(ForwardGearCount(vehicle), int(PerformanceTestDrive::kMaxGears));
    for (int i = 0; i < gears; ++i) {
        const float q = v.Element(VehicleKey::kGearRatio, uint32_t(i + 2)) * finalDrive;
        if (!(q > 0.0f)) return false;
        // Speed at the red line in this gear: 6000 rpm is about 628 rad/s, so radius 0.3 and q 10
        // give about 18.85.
        float speed = redLineOmega * radius / q;
        const float force = q * torque * v.Element(VehicleKey::kGearEfficiency, uint32_t(i + 2)) / radius;
        float acceleration = (force - speed * speed * drag) / mass;
        if (!(acceleration > 0.0f)) {
            // No acceleration in the first gear, or in a second gear in a row, ends the list.
            if (!(previousAcceleration > 0.0f)) break;
            // Where the acceleration runs out, interpolated from this gear's
            // end of the span (the AI's speed planning is tuned to it).
            const float raw = acceleration;
            acceleration = 0.0f;
            // Accelerations of 3 before and -1 here give a factor of 1 - 3 / 4 = 0.25, so speeds
            // 40 and 60 give 45.
            speed = previousSpeed +
                    (1.0f - previousAcceleration / (previousAcceleration - raw)) * (speed - previousSpeed);
        }
        top = std::max(top, speed);
        points[numPoints++] = TablePoint{speed, acceleration};
        previousSpeed = speed;
        previousAcceleration = acceleration;
    }
    // Written before the check, so a first gear that can't accelerate sets *topSpeed to 0 and the
    // call still returns false.
    if (topSpeed != nullptr) *topSpeed = top;
    if (!(top > 0.0f)) return false;
    const BreakpointTable table(points, numPoints);
    for (int j = 0; j < count; ++j)
        values[j] = table.GetValue(float(j) * top / float(count - 1));
    return true;
}

float DynoLimit(float a, float b, float c, float d, float e, float f, float* limit) {
    float result = c;
    if (c < a && b > 5252.0f) {
        // With a 300, b 6000, c 250 and d 5252, l is 748: the first formula gives about 275 and
        // the floor about 317, so 317 is returned.
        const float l = std::fabs(b - d);
        result = d * (a / 5252.0f) * (1.0f - l / 9032.0f);
        if (d >= 5252.0f) result = std::max(result, a * (l / 13019.0f + 1.0f));
    }
    if (limit != nullptr) *limit = std::min(d, (e + f) * 0.5f * 0.98f - 134.0f);
    return result;
}

// One block for the whole program: a change made through this reference affects later
// SpeedSquaredCoefficient calls.
ChassisTuningBlock& GetChassisTuningBlock() {
    static ChassisTuningBlock block;
    return block;
}

float SpeedSquaredCoefficient(float a, float b, float c, float d, float e, float f, float g, float h, float s,
                              float m, float o, float r, float t, float, float u) {
    const ChassisTuningBlock& k = GetChassisTuningBlock();
    if (u <= 1e-6f) return s * s * k.k5;
    const float ground = std::min(g, h);
    const float j = ground * k.k1 * 0.5f;
    float coefficient = a;
    // Within j of r, o leaves the coefficient at a. Below that it blends towards b, reached at e
    // percent of ground; above, towards c, reached at f percent.
    if (r - j > o)
        coefficient = a + (b - a) * (1.0f - RampFloat(o, ground * e / 100.0f, r - j));
    else if (o > r + j)
        coefficient = a + (c - a) * RampFloat(o, r + j, ground * f / 100.0f);
    if (t > k.k2 && o > k.k3 * ground && coefficient > c && k.enabled)
        coefficient = coefficient + (c - coefficient) * RampFloat(t, k.k2, k.k4);
    // m counts up to 0.25 either way: 0.125 gives 0.5 cubed, so an eighth of d is added; from 0.25
    // on, all of d.
    const float pitch = 4.0f * std::min(std::fabs(m), 0.25f);
    return s * s * (pitch * pitch * pitch * d + coefficient);
}

} // namespace Info
} // namespace Physics
