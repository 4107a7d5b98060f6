/*
 * Simulates a car accelerating, braking and cornering from figures read out of its attributes, and
 * works out gear speeds, engine peaks and shift points from the same data. The constructor fills
 * the model and computes the shift points last, because they need the ratios, rpm range and torque
 * curve. The run methods are const: they step speed, time and distance, asking the small helpers
 * for gear, rpm, torque and grip on the way. Acceleration, braking and lateral results go into
 * maps whose keys the caller has put in beforehand.
 */
#include "vehicle/performance/PerformanceTestDrive.h"

#include "attrib/Types.h"
#include "core/Math.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Physics::kFootPoundsToNewtonMetres;
using Physics::kGravity;
using Physics::kMphToMps;
using Physics::kMpsToMph;

namespace {

constexpr float kRunSeconds = 120.0f;
// The shift scan walks up from the middle of the rpm range in steps of 50;
// it covers at most this many steps of a range.
constexpr int kMaxShiftScanSteps = 2000;

// The integer part of x limited to 0..last; -1 without bands. A value that is
// not a number takes the last band.
int BandIndex(float x, uint32_t count) {
    if (count == 0) return -1;
    const int last = int(count) - 1;
    // Testing before the conversion keeps huge values away from the int cast. With 5 bands, 3.7
    // gives 3 and 9.2 gives 4; a negative x gives 0.
    if (!(x < float(last))) return last;
    return x > 0.0f ? int(x) : 0;
}

// The engine rpm of (the wheel's share of the engine's omega span) + the
// lowest omega, limited to at most the red line and then at least the
// lowest rpm.
float RpmOf(float spanShare, float minOmega, float minRpm, float maxRpm) {
    // Radians per second become rpm by 60 / 2 pi. The lower limit is applied last, so it wins if
    // the two limits ever cross.
    float rpm = (spanShare + minOmega) * 60.0f / kTwoPi;
    if (rpm > maxRpm) rpm = maxRpm;
    if (rpm < minRpm) rpm = minRpm;
    return rpm;
}

} // namespace

namespace Physics {

float LerpByRange(float x0, float x1, float y0, float y1, float x) {
    const float range = x1 - x0;
    float f = range != 0.0f ? (x - x0) / range : 0.0f;
    if (!(f > 0.0f)) f = 0.0f; // also a value that is not a number
    if (f > 1.0f) f = 1.0f;
    return y0 + (y1 - y0) * f;
}

namespace Info {

float TorqueAt(const Curve& torque, float rpm) {
    // The check on xMin also keeps the division from meeting 0. With a first point of 200 at 1000
    // rpm, 500 rpm gives 100.
    if (torque.xMin > 0.0f && rpm < torque.xMin) return torque.GetValue(torque.xMin) * rpm / torque.xMin;
    return torque.GetValue(rpm);
}

float GetTireDiameter(const Attrib::Instance& vehicle, bool front) {
    const VehicleView v(vehicle);
    const bool rear = !front;
    // A 225 mm section at 45 percent on a 17 inch rim gives 0.2025 + 0.4318 = 0.634 m.
    return v.Axle(VehicleLayout::kSectionWidth, rear) * 0.001f * 2.0f *
               v.Axle(VehicleLayout::kAspectRatio, rear) * 0.01f +
           v.Axle(VehicleLayout::kRimSize, rear) * 0.0254f;
}

float GearTopSpeed(const Attrib::Instance& vehicle, float rpm, int gear) {
    const VehicleView v(vehicle);
    const float minRpm = v.Float(VehicleLayout::kMinRpm);
    const float maxRpm = v.Float(VehicleLayout::kRedLineRpm);
    const float ratio = gear >= 0 ? v.Element(VehicleKey::kGearRatio, uint32_t(gear)) : 0.0f;
    // The magnitude is used, so a negative ratio still gives a positive speed; a missing gear has
    // ratio 0 and returns 0 below.
    const float h = std::fabs(ratio * v.Float(VehicleLayout::kFinalDrive));
    if (h == 0.0f || !(maxRpm > minRpm)) return 0.0f;
    const float diameters = GetTireDiameter(vehicle, true) + GetTireDiameter(vehicle, false);
    // Inverts the mapping of EngineRpm: the lowest rpm means standstill and the red line means red
    // line / h at the wheel. The sum of both diameters over 4 is the mean radius. A red line of
    // 8000 with h = 4 gives 2000 wheel rpm or 209 rad/s, and at a radius of 0.3 m about 63 m/s.
    float speed = ((rpm - minRpm) * maxRpm / ((maxRpm - minRpm) * h)) * kTwoPi / 60.0f * diameters / 4.0f;
    const uint32_t limiters = v.Count(VehicleKey::kSpeedLimiter, sizeof(float));
    if (limiters > 0) {
        // The last limiter entry counts, in mph; 0 or less means no cap.
        const float limit = v.Element(VehicleKey::kSpeedLimiter, limiters - 1) * kMphToMps;
        if (limit > 0.0f && speed > limit) speed = limit;
    }
    return speed;
}

float GearTopSpeedAtRedline(const Attrib::Instance& vehicle, int gear) {
    return GearTopSpeed(vehicle, VehicleView(vehicle).Float(VehicleLayout::kRedLineRpm), gear);
}

namespace {

// The largest of value(rpm) over 10 samples per curve point from the curve's
// first input, and its rpm limited to the engine's range.
template <class Value>
float ScanPeak(const Curve& curve, float minRpm, float maxRpm, float best, float bestRpm, float* rpmOut,
               Value value) {
    const uint64_t steps = 10ull * uint64_t(curve.PointCount());
    // Nine points over 0..9000 give 90 samples 100 rpm apart, the last at 8900. A curve without
    // points skips the loop and keeps the starting values.
    const float step = steps != 0 ? (curve.xMax - curve.xMin) / float(steps) : 0.0f;
    float rpm = curve.xMin;
    for (uint64_t i = 0; i < steps; ++i, rpm += step) {
        const float v = value(rpm);
        // The strict comparison keeps the lowest rpm among equal peaks.
        if (v > best) {
            best = v;
            bestRpm = rpm;
        }
    }
    // Only the reported rpm is limited; the returned peak keeps the value of the sample where it
    // was found, even if that lies outside the engine's range.
    if (bestRpm > maxRpm) bestRpm = maxRpm;
    if (bestRpm < minRpm) bestRpm = minRpm;
    if (rpmOut != nullptr) *rpmOut = bestRpm;
    return best;
}

// Holds a reference to the torque curve, so it must not outlive the curve the view gives out.
struct EngineFigures {
    const Curve& torque;
    float minRpm, maxRpm, gainLow, gainHigh;

    explicit EngineFigures(const VehicleView& v)
        : torque(v.TorqueCurve()), minRpm(v.Float(VehicleLayout::kMinRpm)),
          maxRpm(v.Float(VehicleLayout::kRedLineRpm)), gainLow(v.Float(VehicleLayout::kInductionGainLow)),
          gainHigh(v.Float(VehicleLayout::kInductionGainHigh)) {}
    // Extra torque as a fraction: callers multiply by 1 + gain, so 0.3 means 30 percent more.
    float Gain(float rpm) const { return LerpByRange(minRpm, maxRpm, gainLow, gainHigh, rpm); }
};

} // namespace

float GetPeakHorsepower(const Attrib::Instance& vehicle, float* rpm) {
    const VehicleView v(vehicle);
    const EngineFigures e(v);
    // Torque in foot-pounds times rpm over 5252 is horsepower, so 400 at 5252 rpm gives 400. If no
    // sample is above 0, the peak is 0 and the rpm is the engine's lowest.
    return ScanPeak(e.torque, e.minRpm, e.maxRpm, 0.0f, 0.0f, rpm, [&e](float r) {
        return (1.0f + e.Gain(r)) * e.torque.GetValue(r) * r / kHorsepowerDivisor;
    });
}

float GetPeakTorque(const Attrib::Instance& vehicle, float* rpm) {
    const VehicleView v(vehicle);
    const EngineFigures e(v);
    return ScanPeak(e.torque, e.minRpm, e.maxRpm, 0.0f, e.torque.xMin, rpm,
                    [&e](float r) { return (1.0f + e.Gain(r)) * e.torque.GetValue(r); });
}

float GetPeakTorqueNoInduction(const Attrib::Instance& vehicle, float* rpm) {
    const VehicleView v(vehicle);
    const EngineFigures e(v);
    // The search starts from the curve's yMin instead of 0, so a flat curve reports its first
    // input, limited to the engine's range.
    return ScanPeak(e.torque, e.minRpm, e.maxRpm, e.torque.yMin, e.torque.xMin, rpm,
                    [&e](float r) { return e.torque.GetValue(r); });
}

bool ComputeShiftPoints(const Curve& torque, float minRpm, float maxRpm, const float* ratios, uint32_t count,
                        float gainLow, float gainHigh, float* up, float* down, uint32_t capacity) {
    // Clearing comes before the argument checks, so a refused call still leaves zeros in whichever
    // arrays were given.
    for (uint32_t i = 0; i < capacity; ++i) {
        if (up != nullptr) up[i] = 0.0f;
        if (down != nullptr) down[i] = 0.0f;
    }
    if (capacity < count || count == 0 || up == nullptr || down == nullptr || ratios == nullptr) return false;
    auto gain = [&](float rpm) { return LerpByRange(minRpm, maxRpm, gainLow, gainHigh, rpm); };
    // Shifts are worked out from index 2, the gear GearForSpeed gives at rest, so a pair of gears
    // needs at least 4 entries. Six entries give the pairs 2-3, 3-4 and 4-5. Testing count first
    // also keeps count - 2 from wrapping below 0.
    if (count - 1 > 2) {
        for (uint32_t g = 2; g <= count - 2; ++g) {
            const float r1 = ratios[g], r2 = ratios[g + 1];
            // A ratio near 0 cannot be divided by: next then stays 0 and the down-shift is set to
            // 0.
            const bool noRatio = std::fabs(r1) <= 1e-5f;
            up[g] = maxRpm - 100.0f;
            // A range of 1000 to 8000 is scanned from 4500 in steps of 50; if nothing is found,
            // 7900 stays.
            float rpm = (minRpm + maxRpm) / 2.0f;
            for (int step = 0; rpm < maxRpm && step < kMaxShiftScanSteps; ++step, rpm += 50.0f) {
                const float now = (1.0f + gain(rpm)) * TorqueAt(torque, rpm);
                float next = 0.0f;
                if (!noRatio) {
                    const float nextRpm = r2 / r1 * rpm;
                    // Both sides are relative to the current gear's ratio, so the final drive
                    // cancels out. Going from ratio 3 to 2 at 6000 rpm, the next gear turns at
                    // 4000 and its torque counts two thirds: 190 now against 300 x 2/3 = 200 means
                    // shift.
                    next = (1.0f + gain(nextRpm)) * TorqueAt(torque, nextRpm) * r2 / r1;
                }
                if (now < next) {
                    up[g] = rpm;
                    break;
                }
            }
            // The rpm the next gear has right after the up-shift, less 15 percent: shifting at
            // 6000 from ratio 3 to 2 gives 4000 x 0.85 = 3400.
            down[g + 1] = noRatio ? 0.0f : up[g] * r2 / r1 * 0.85f;
        }
    }
    // The last gear has nothing to shift to, so its entry is the red line.
    up[count - 1] = maxRpm;
    return true;
}

bool ComputeShiftPoints(const Attrib::Instance& vehicle, float* up, float* down, uint32_t capacity) {
    const VehicleView v(vehicle);
    const EngineFigures e(v);
    const uint32_t count = v.Count(VehicleKey::kGearRatio, sizeof(float));
    // A list longer than capacity is not read at all; the buffer stays empty and the other
    // overload returns false before using it.
    std::vector<float> ratios(count <= capacity ? count : 0);
    if (!ratios.empty()) v.Read(VehicleKey::kGearRatio, ratios.data(), sizeof(float), count);
    return ComputeShiftPoints(e.torque, e.minRpm, e.maxRpm, ratios.data(), count, e.gainLow, e.gainHigh, up,
                              down, capacity);
}

} // namespace Info
} // namespace Physics

// ---- the test drive ----------------------------------------------------------------------

PerformanceTestDrive::PerformanceTestDrive(const Attrib::Instance& vehicle) {
    using namespace Physics;
    const VehicleView v(vehicle);
    downforce = v.Float(VehicleLayout::kDownforceCoefficient);
    drag = v.Float(VehicleLayout::kDragCoefficient);
    mass = v.Float(VehicleLayout::kMass);
    frontBrakeTorque = v.Axle(VehicleLayout::kBrakeTorque, false) * kFootPoundsToNewtonMetres * 2.0f;
    rearBrakeTorque = v.Axle(VehicleLayout::kBrakeTorque, true) * kFootPoundsToNewtonMetres * 2.0f;
    frontTyreDiameter = Info::GetTireDiameter(v.GetInstance(), true);
    rearTyreDiameter = Info::GetTireDiameter(v.GetInstance(), false);
    frontDriveShare = v.Float(VehicleLayout::kFrontDriveShare);

    Attrib::RefSpec nosRef;
    // Without a valid reference both nitrous fields stay 0. Accelerate then never applies the
    // factor, since no run time is below a duration of 0.
    if (v.Read(VehicleKey::kNos, &nosRef, sizeof(Attrib::RefSpec), 1) == 1) {
        const NosInstance nos(nosRef);
        if (nos.IsValid()) {
            float gain, duration;
            std::memcpy(&gain, nos.GetLayoutBytes(), sizeof gain);
            std::memcpy(&duration, nos.GetLayoutBytes() + 24, sizeof duration);
            nitrousDuration = duration;
            // Stored as a multiplier: a gain of 0.5 becomes 1.5.
            nitrousFactor = 1.0f + gain;
        }
    }

    finalDrive = v.Float(VehicleLayout::kFinalDrive);
    gearRatioCount = v.Read(VehicleKey::kGearRatio, gearRatio, sizeof(float), kMaxGears);
    // Seven ratios make 6 the top gear. Below three ratios it is 1, so the search in GearForSpeed,
    // which starts at 2, has nothing to try.
    topGear = gearRatioCount < 3 ? 1 : int(gearRatioCount) - 1;
    minRpm = v.Float(VehicleLayout::kMinRpm);
    maxRpm = v.Float(VehicleLayout::kRedLineRpm);
    inductionGainLow = v.Float(VehicleLayout::kInductionGainLow);
    inductionGainHigh = v.Float(VehicleLayout::kInductionGainHigh);
    maxOmega = maxRpm * kTwoPi / 60.0f;
    minOmega = minRpm * kTwoPi / 60.0f;
    // The share of the omega range above the lowest speed. With 1000 and 8000 rpm it is 0.875, so
    // a wheel speed worth 8000 rpm maps to 7000 + 1000, exactly the red line, and a standing wheel
    // maps to 1000.
    omegaSpan = (maxOmega - minOmega) / maxOmega;
    // Entry 1 is the cap here, whereas GearTopSpeed takes the last entry; with two entries they
    // are the same.
    speedLimit = v.Count(VehicleKey::kSpeedLimiter, sizeof(float)) > 1
                     ? v.Element(VehicleKey::kSpeedLimiter, 1) * kMphToMps
                     : 0.0f;
    gearLimit =
        gearRatioCount >= 3 ? Info::GearTopSpeed(v.GetInstance(), maxRpm, int(gearRatioCount) - 1) : 0.0f;
    shiftTime = v.Float(VehicleLayout::kShiftTime);
    for (int i = 0; i < 4; ++i)
        leadingWords[i] = v.Float(uint32_t(i) * 4);
    torque.Clone(v.TorqueCurve());
    gearEfficiencyCount = v.Read(VehicleKey::kGearEfficiency, gearEfficiency, sizeof(float), kMaxGears);
    bandGripCount = v.Read(VehicleKey::kSpeedBandGrip, bandGrip, sizeof(BandGrip), kMaxBands);
    engineBrakingCount = v.Read(VehicleKey::kEngineBraking, engineBraking, sizeof(float), kMaxEngineBraking);
    bandFactorCount = v.Read(VehicleKey::kSpeedBandFactor, bandFactor, sizeof(float), kMaxBands);

    // Rear tyres set the radius below an even split and front tyres above it; an exactly even
    // split uses the mean radius, so diameters of 0.64 and 0.68 give 0.33.
    if (frontDriveShare < 0.5f)
        driveRadius = rearTyreDiameter * 0.5f;
    else if (frontDriveShare == 0.5f)
        driveRadius = (frontTyreDiameter + rearTyreDiameter) * 0.25f;
    else if (frontDriveShare > 0.5f)
        driveRadius = frontTyreDiameter * 0.5f;

    // Must follow the reads above, as it works on the model's own copies. A failure needs no check
    // because the shift arrays are then all 0.
    Info::ComputeShiftPoints(torque, minRpm, maxRpm, gearRatio, gearRatioCount, inductionGainLow,
                             inductionGainHigh, upshiftRpm, downshiftRpm, kMaxGears);
}

int PerformanceTestDrive::GearForSpeed(float v) const {
    if (std::fabs(v) < 1e-6f) return 2;
    // Takes the lowest gear still below its up-shift rpm. EngineRpm is capped at the red line,
    // which is also the top gear's shift point, so a car at the red line falls through to the
    // return below.
    for (int g = 2; g <= topGear; ++g)
        if (EngineRpm(v, g) < upshiftRpm[g]) return g;
    return topGear;
}

float PerformanceTestDrive::EngineRpm(float v, int gear) const {
    // A gear outside the array counts as ratio 0, which yields the lowest rpm.
    const float ratio = gear >= 0 && gear < int(kMaxGears) ? gearRatio[gear] : 0.0f;
    return RpmOf(ratio * finalDrive * (std::fabs(v) / driveRadius) * omegaSpan, minOmega, minRpm, maxRpm);
}

float PerformanceTestDrive::InductionGain(float rpm) const {
    return Physics::LerpByRange(minRpm, maxRpm, inductionGainLow, inductionGainHigh, rpm);
}

float PerformanceTestDrive::TorqueAt(float rpm) const {
    return Physics::Info::TorqueAt(torque, rpm);
}

float PerformanceTestDrive::EngineBrakingTorque(float v) const {
    const int g = GearForSpeed(v);
    const float rpm = EngineRpm(v, g);
    float k = engineBraking[0];
    if (engineBrakingCount >= 2) {
        // Spreads the entries evenly over the rpm range. With 3 entries and 1000 to 8000 rpm, 2750
        // gives position 0.5, halfway between entries 0 and 1.
        const float position = (rpm - minRpm) * float(engineBrakingCount - 1) / (maxRpm - minRpm);
        const int segment = BandIndex(position, engineBrakingCount);
        // At the red line segment is already the last entry, so next must stay on it to remain
        // inside the array.
        const int next = std::min(segment + 1, int(engineBrakingCount) - 1);
        float f = position - float(segment);
        if (!(f > 0.0f)) f = 0.0f;
        if (f > 1.0f) f = 1.0f;
        k = engineBraking[segment] + (engineBraking[next] - engineBraking[segment]) * f;
    }
    if (!(k > 0.0f)) k = 0.0f;
    if (k > 1.0f) k = 1.0f;
    return gearRatio[g] * finalDrive * gearEfficiency[g] * k * TorqueAt(rpm) * kFootPoundsToNewtonMetres;
}

int PerformanceTestDrive::SpeedBand(float v) const {
    // Bands are 20 mph wide: 50 mph gives 2.5 and so band 2. The last band also takes all higher
    // speeds.
    return BandIndex(std::fabs(v) * kMpsToMph / 20.0f, bandGripCount);
}

float PerformanceTestDrive::Grip(int band) const {
    if (band < 0) return 0.0f;
    return std::max(bandGrip[band].first, bandGrip[band].second);
}

float PerformanceTestDrive::LateralGripOfBand(int band) const {
    if (band < 0) return 0.0f;
    // The mean of the scaled first grip and the second. Factor 0.9, grips 1.2 and 1.1 and divisor
    // 1.08 give (1.0 + 1.1) / 2 = 1.05. The band is bounded by bandGripCount, so one without a
    // factor of its own uses 0.
    return (bandFactor[band] * bandGrip[band].first / FrontGripDivisor() + bandGrip[band].second) * 0.5f;
}

float PerformanceTestDrive::Accelerate(float startMph, Marks& speedMarks, Marks& distanceMarks,
                                       bool toTopSpeed, bool useNitrous) const {
    // Fine steps are used while marks are still open; a run to top speed goes on with 1 s steps
    // after that.
    float dt = 0.125f;
    float v = startMph * kMphToMps;
    int gear = GearForSpeed(v);
    float t = 0.0f, distance = 0.0f, shiftStart = 0.0f;
    bool shifting = false;
    auto speedMark = speedMarks.begin();
    auto distanceMark = distanceMarks.begin();
    while (t < kRunSeconds) {
        // The speed is raised by 1.13 here, so at the same speed and gear the rpm is at least that
        // of EngineRpm and up-shifts can come earlier than GearForSpeed would place them.
        const float rpm = RpmOf((v * 1.13f / driveRadius) * gearRatio[gear] * finalDrive * omegaSpan,
                                minOmega, minRpm, maxRpm);
        float force = (1.0f + InductionGain(rpm)) * TorqueAt(rpm) * kFootPoundsToNewtonMetres *
                      gearRatio[gear] * finalDrive;
        // The duration is counted from the start of the run, so time spent at or below 5 m/s uses
        // it up too.
        if (useNitrous && t < nitrousDuration && v > 5.0f) force *= nitrousFactor;
        // A wheel torque, like force at this point; the next line turns the smaller one into a
        // force. With radius 0.3, a load of 15000 N and grip 1, torque above 4500 N m is lost.
        const float traction = driveRadius * (downforce * v * v + mass * kGravity) * Grip(SpeedBand(v));
        force = std::min(force, traction) / driveRadius;
        // The reduction comes after the traction limit, so a shift lowers the force even when the
        // tyres were the limit.
        if (shifting) {
            if (t >= shiftStart + shiftTime)
                shifting = false;
            else
                force *= 0.7f;
        }
        const float dragForce = std::fabs(v * v * drag);
        // Speed is updated first and the distance uses the new speed. A force of 8000 N against
        // 500 N of drag on 1500 kg adds 5 x 0.125 = 0.625 m/s.
        v = v + dt * (force - dragForce) / mass;
        distance = distance + v * dt;
        const float mph = v * kMpsToMph;
        // Keys ascend, so one iterator is enough and a step may pass several marks. Time advances
        // only at the end of the loop, so marks met in the first step get time 0.
        for (; speedMark != speedMarks.end() && speedMark->first <= mph; ++speedMark)
            speedMark->second = Mark{t, distance};
        for (; distanceMark != distanceMarks.end() && distanceMark->first <= distance; ++distanceMark)
            distanceMark->second = Mark{t, mph};
        // The limiter ends the run even with marks open; those keep the values they came with.
        if (speedLimit > 0.0f && v >= speedLimit) break;
        if (speedMark == speedMarks.end() && distanceMark == distanceMarks.end()) {
            if (!toTopSpeed) break;
            dt = 1.0f;
        }
        // Top speed is reached at the gear limit, or in top gear when drag exceeds the drive force
        // or the engine is at the red line. A force of practically 0 does not count as an end.
        if (toTopSpeed && ((gearLimit != 0.0f && v >= gearLimit) || (speedLimit > 0.0f && v >= speedLimit) ||
                           (gear == topGear && force > 1e-6f && (force < dragForce || rpm >= maxRpm))))
            break;
        // The new gear acts from the next step. With a shift time of 0.3 and steps of 0.125, two
        // steps run at reduced force and the third at full force.
        if (rpm >= upshiftRpm[gear]) {
            gear = std::min(gear + 1, topGear);
            shifting = true;
            shiftStart = t;
        }
        t = t + dt;
    }
    return v * kMpsToMph;
}

void PerformanceTestDrive::Brake(float startMph, Marks& marks) const {
    float v = startMph * kMphToMps;
    float t = 0.0f, distance = 0.0f;
    const float radius = frontTyreDiameter * 0.5f;
    // Speeds fall: the marks are met from the highest key down.
    auto mark = marks.rbegin();
    while (t < kRunSeconds && mark != marks.rend()) {
        float torque = EngineBrakingTorque(v) + 2.0f * (frontBrakeTorque + rearBrakeTorque);
        // Engine and brake torque together cannot exceed what the tyres hold; downforce raises
        // that limit with the square of speed.
        const float limit = radius * Grip(SpeedBand(v)) * (mass * kGravity + v * v * downforce);
        if (torque > limit) torque = limit;
        v = v - ((std::fabs(v * v * drag) + torque / radius) / mass) * 0.1f;
        // The last step's overshoot below zero is counted as distance.
        distance += std::fabs(v) * 0.1f;
        // Ends the motion, so later steps do not start from a negative speed, and lets a mark with
        // key 0 be met.
        if (v < 1e-6f) v = 0.0f;
        for (; mark != marks.rend() && mark->first >= v; ++mark)
            mark->second = Mark{t, distance};
        t += 0.1f;
    }
}

void PerformanceTestDrive::LateralGrip(LateralMarks& marks) const {
    // A mark's key is taken as a speed in m/s.
    for (auto& mark : marks) {
        const float v = mark.first;
        // Dividing by mass and gravity turns the force into g. Without downforce this is the
        // band's grip itself; 2500 N of downforce on 1500 kg at grip 1 gives 17215 / 14715 = 1.17.
        mark.second =
            ((mass * kGravity + downforce * v * v) * LateralGripOfBand(SpeedBand(v))) / mass / kGravity;
    }
}

float PerformanceTestDrive::CornerSpeed(float curvature) const {
    // The curvature must be above 0, since a straight has no finite radius.
    const float r = 1.0f / curvature;
    float s;
    // Solves mass v² / r = mass g + downforce v² for v², that is with a grip of 1, for a first
    // estimate. The solution has no positive value once downforce x r reaches the mass, so the
    // other branch uses a finite formula. A radius of 50 m without downforce gives 490.5, about 22
    // m/s.
    if (downforce * r < mass)
        s = r * mass * kGravity / (mass - downforce * r);
    else
        s = (downforce * r * kGravity / mass + 1.0f) * r * kGravity;
    const float estimate = std::sqrt(s);
    const float mu = LateralGripOfBand(BandIndex(estimate / 20.0f, bandGripCount));
    // The same solution again, now with the grip of the band chosen from the estimate.
    if (downforce * r * mu < mass)
        s = r * mu * mass * kGravity / (mass - downforce * r * mu);
    else
        s = (downforce * r * mu * kGravity / mass + 1.0f) * r * mu * kGravity;
    return std::sqrt(s);
}

float PerformanceTestDrive::CornerForce(float v, float curvature, bool braking) const {
    const float mu = LateralGripOfBand(SpeedBand(v));
    const float r = frontTyreDiameter * 0.5f;
    const float lateral = mass * v * v * curvature;
    const float dragForce = v * v * drag;
    const float total = (downforce * v * v + mass * kGravity) * mu;
    if (braking) {
        // Cornering already takes all the grip, so only drag slows the car.
        if (total <= lateral) return dragForce;
        const float brakes =
            std::min(EngineBrakingTorque(v) + 2.0f * (frontBrakeTorque + rearBrakeTorque), total * r);
        // Grip is shared between the two directions as a circle: with 15000 N in total and 9000 N
        // sideways, 12000 N remain along the road. The early return above keeps the root's
        // argument from going negative.
        return dragForce + std::min(std::sqrt(total * total - lateral * lateral), brakes / r);
    }
    const int gear = GearForSpeed(v);
    const float q = gearRatio[gear] * finalDrive;
    const float rpm = RpmOf((v / r) * q * omegaSpan, minOmega, minRpm, maxRpm);
    if (total <= lateral) return 0.0f;
    const float drive =
        std::min((InductionGain(rpm) + 1.0f) * TorqueAt(rpm) * kFootPoundsToNewtonMetres * q, total * r);
    // Never below 0, so on the way out the car holds its speed when drag exceeds the drive force.
    return std::max(0.0f, std::min(std::sqrt(total * total - lateral * lateral), drive / r) - dragForce);
}

void PerformanceTestDrive::CornerSection(float vStart, float k0, float k1, float length, float& time,
                                         float& speed, bool braking) const {
    // Braking sections are integrated backwards from the apex, so the braking
    // force raises the speed.
    speed = vStart;
    time = 0.0f;
    float distance = 0.0f, force = 0.0f;
    while (time < kRunSeconds) {
        const float speedBefore = speed, timeBefore = time;
        // The force is the one found at the end of the previous step; it starts at 0, so the first
        // step runs at vStart.
        speed += force / mass * 0.1f;
        time += 0.1f;
        distance += speed * 0.1f;
        // The curvature can only fall from k0, so k0 must be the larger one, as CornerTime
        // ensures. From 0.02 to 0.01 it is 0.015 at half the length.
        const float k = k0 - std::fabs(k1 - k0) * std::min(distance / length, 1.0f);
        force = CornerForce(speed, k, braking);
        if (distance >= length) {
            // The last step counts only its share min(length / distance, 1).
            const float share = std::min(length / distance, 1.0f);
            // A length of 0 with a positive vStart ends in the first step with share 0, giving
            // vStart and time 0.
            speed = speedBefore + (speed - speedBefore) * share;
            time = timeBefore + (time - timeBefore) * share;
            return;
        }
    }
}

float PerformanceTestDrive::CornerTime(float c0, float c1, float c2, float length1, float totalLength) const {
    // The tightest curvature sets the apex speed. Both sections start there: the approach runs
    // backwards over length1 towards c0, the exit forwards over the rest towards c2. c1 matters
    // only through this maximum, and totalLength should not be below length1.
    const float k = std::max(c0, std::max(c1, c2));
    const float v = CornerSpeed(k);
    float approachTime, approachSpeed, exitTime, exitSpeed;
    CornerSection(v, k, c0, length1, approachTime, approachSpeed, true);
    CornerSection(v, k, c2, totalLength - length1, exitTime, exitSpeed, false);
    return approachTime + exitTime;
}
