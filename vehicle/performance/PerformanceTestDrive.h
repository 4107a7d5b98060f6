#pragma once
// The performance test drive: a one-dimensional model of a car on a test
// track, built from one vehicle physics collection and run with fixed time
// steps (acceleration with gear changes, braking to a stop, steady lateral
// grip, a corner of varying curvature), and the drivetrain figures the
// engine, chassis, AI and front end read from a car's attributes. Speeds are
// in m/s inside the model; every run ends within 120 simulated seconds.
#include "attrib/Instance.h"
#include "vehicle/performance/Curve.h"

#include <cstdint>
#include <map>

namespace Physics {

inline constexpr float kMphToMps = 0.44703f;
inline constexpr float kMpsToMph = 2.23699f;
inline constexpr float kFootPoundsToNewtonMetres = 1.3558f;
inline constexpr float kGravity = 9.81f;
inline constexpr float kHorsepowerDivisor = 5252.0f;

// y0 + (y1 - y0) f with f = (x - x0) / (x1 - x0) limited to 0..1 (0 when the
// range is empty).
float LerpByRange(float x0, float x1, float y0, float y1, float x);

} // namespace Physics

class PerformanceTestDrive {
public:
    static constexpr uint32_t kMaxGears = 12;
    static constexpr uint32_t kMaxBands = 12;
    static constexpr uint32_t kMaxEngineBraking = 3;

    // A speed mark (key: mph; value: time, distance), a distance mark (key:
    // metres; value: time, speed in mph) or a braking mark (key: m/s; value:
    // time, distance).
    struct Mark {
        float first = 0.0f;
        float second = 0.0f;
    };
    using Marks = std::map<float, Mark>;
    // Lateral marks: key a speed in m/s, value the grip in g.
    using LateralMarks = std::map<float, float>;

    explicit PerformanceTestDrive(const Attrib::Instance& vehicle);

    int GearForSpeed(float v) const;
    float EngineRpm(float v, int gear) const;
    float InductionGain(float rpm) const;
    float TorqueAt(float rpm) const;
    float EngineBrakingTorque(float v) const;
    // The band of a speed and the grip figures of a band (0 without bands).
    int SpeedBand(float v) const;
    float Grip(int band) const;
    float LateralGripOfBand(int band) const;

    // Accelerates from startMph; fills the marks and returns the final speed
    // in mph.
    float Accelerate(float startMph, Marks& speedMarks, Marks& distanceMarks, bool toTopSpeed,
                     bool useNitrous) const;
    void Brake(float startMph, Marks& marks) const;
    void LateralGrip(LateralMarks& marks) const;
    float CornerSpeed(float curvature) const;
    float CornerForce(float v, float curvature, bool braking) const;
    void CornerSection(float vStart, float k0, float k1, float length, float& time, float& speed,
                       bool braking) const;
    float CornerTime(float c0, float c1, float c2, float length1, float totalLength) const;

    // The model's figures.
    float downforce = 0, drag = 0, mass = 0;
    float frontBrakeTorque = 0, rearBrakeTorque = 0; // N m per axle
    float driveRadius = 0;
    float frontTyreDiameter = 0, rearTyreDiameter = 0;
    float frontDriveShare = 0;
    float nitrousDuration = 0, nitrousFactor = 0;
    float finalDrive = 0;
    int topGear = 1;
    float minRpm = 0, maxRpm = 0;
    float inductionGainLow = 0, inductionGainHigh = 0;
    float maxOmega = 0, minOmega = 0, omegaSpan = 0;
    float speedLimit = 0; // m/s, 0: none
    float gearLimit = 0;  // m/s, 0: none
    float shiftTime = 0;
    float leadingWords[4] = {}; // the word at [1] divides the front band grip
    Curve torque;
    float gearRatio[kMaxGears] = {};
    uint32_t gearRatioCount = 0;
    float gearEfficiency[kMaxGears] = {};
    uint32_t gearEfficiencyCount = 0;
    float upshiftRpm[kMaxGears] = {};
    float downshiftRpm[kMaxGears] = {};
    struct BandGrip {
        float first, second;
    } bandGrip[kMaxBands] = {};
    uint32_t bandGripCount = 0;
    float engineBraking[kMaxEngineBraking] = {};
    uint32_t engineBrakingCount = 0;
    float bandFactor[kMaxBands] = {};
    uint32_t bandFactorCount = 0;

private:
    float FrontGripDivisor() const { return leadingWords[1]; }
};

namespace Physics {
namespace Info {

// Tyre diameter in metres: section width (mm) x 0.001 x 2 x aspect ratio
// (percent) x 0.01 + rim size (inches) x 0.0254.
float GetTireDiameter(const Attrib::Instance& vehicle, bool front);
// The speed (m/s) at an rpm in a gear, capped at the speed limiter.
float GearTopSpeed(const Attrib::Instance& vehicle, float rpm, int gear);
float GearTopSpeedAtRedline(const Attrib::Instance& vehicle, int gear);
// Peak figures of the vehicle's own torque curve; the rpm is limited to the
// engine's range.
float GetPeakHorsepower(const Attrib::Instance& vehicle, float* rpm);
float GetPeakTorque(const Attrib::Instance& vehicle, float* rpm);
float GetPeakTorqueNoInduction(const Attrib::Instance& vehicle, float* rpm);
// The shift points of the vehicle's gears (up[g], down[g] by gear index).
bool ComputeShiftPoints(const Attrib::Instance& vehicle, float* up, float* down, uint32_t capacity);
// The same over given figures: the gear g up-shift is the first rpm (from
// the middle of the range, by 50) where the next gear gives more torque at
// the wheel; without one the red line - 100. False when capacity < count or
// count is 0.
bool ComputeShiftPoints(const Curve& torque, float minRpm, float maxRpm, const float* ratios, uint32_t count,
                        float gainLow, float gainHigh, float* up, float* down, uint32_t capacity);
// The torque curve's value, extended linearly to 0 below its first point.
float TorqueAt(const Curve& torque, float rpm);

} // namespace Info
} // namespace Physics
