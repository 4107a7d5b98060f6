#pragma once
// The engine step's rules over plain figures: the wheel speed the drivetrain
// sees, the transmission input speed, the traction-control torque limit, the
// bog of a poor drag launch, a shift's grind and the automatic gearbox's
// timing between shifts. Gear numbers: 0 reverse, 1 neutral, 2 first.
#include <cstdint>

// The drivetrain's view of the driven wheels (rad/s).
struct DrivenWheels {
    float w = 0.0f;  // the largest of 0 and the driven axles' means (smallest in reverse)
    float w0 = 0.0f; // the driven axle mean of larger magnitude, front on a tie
};
// Axle means are taken only for driven axles: front when the split is above
// 0, rear when it is below 1.
DrivenWheels DrivenWheelSpeeds(const float (&wheelSpeed)[4], float driveSplit, int gear);

// Total ratio: final drive x gear ratio, negative in reverse.
float TotalRatio(float finalDrive, float gearRatio, int gear);

// Transmission input speed (rad/s) for the drivetrain wheel speed; wheel
// speeds below 0.01 in magnitude count as standing.
float TransmissionSpeed(float idleSpeed, float limitSpeed, float ratio, float w);

// The engine torque the driven wheels can take: (max traction x factor x
// 0.959 - brake torque) / (efficiency x |ratio|); 0 without a ratio or an
// efficiency.
float TractionTorqueLimit(float maxTraction, float factor, float brakeTorque, float efficiency, float ratio);

// Bog (rpm) that takes torque from a drag car: an upper gear below idle
// speed, or a launch below the perfect window.
struct BogInput {
    bool drag = false;
    bool clutchEngaged = false;
    int gear = 1;
    float idleRpm = 0.0f;
    float speedRpm = 0.0f;
    float displayedRpm = 0.0f;
    float launchLow = 0.0f;
    float launchWidth = 0.0f;
    float launchQuality = 0.0f;
};
float Bog(const BogInput& in);
// The engine torque under a bog: down to half at a bog of the idle rpm.
float BoggedTorque(float torque, float bog, float idleRpm, bool neutral);

// What a shift with a manual clutch leaves: the grind, the shift time and
// whether the gearbox refuses it.
struct GrindInput {
    bool manualClutch = false;
    float pedal = 0.0f; // clutch pedal 0..1
    bool reverseInvolved = false;
    bool deviceKind3 = false; // the driving player's control device
    float penalty = 0.0f;
    float largestPenalty = 0.0f;
    float random10 = 10.0f; // RandomFloat(10), drawn by the caller
};
struct GrindResult {
    bool refused = false;
    float grind = 0.0f;
    int holdSteps = 0;
    float manualShiftTime = 0.0f; // s, with a manual clutch
};
GrindResult ShiftGrind(const GrindInput& in);

// The automatic gearbox's spacing: after an upshift no downshift for 0.5 s,
// after a downshift no upshift for 0.5 s.
struct AutoShiftTimers {
    float sinceUp = 0.5f;
    float sinceDown = 0.5f;
    void Advance(float dt);
    bool MayDownshift() const { return sinceUp >= 0.5f; }
    bool MayUpshift() const { return sinceDown >= 0.5f; }
};

// Engine torque (N m) from the curve's value in lb ft: x 1.3558 x (1 +
// induction gain), x the nitrous multiplier unless the driver is exempt;
// while a cinematic runs in neutral, scaled so the curve's peak reads 600.
struct TorqueScaling {
    float inductionGain = 0.0f;
    float nosMultiplier = 1.0f;
    bool nosExempt = false;        // the driver class that ignores nitrous
    bool cinematicNeutral = false; // a cinematic runs and the gear is neutral
    float peakLbFt = 0.0f;         // the curve's peak between idle and red line
};
float EngineTorque(float curveLbFt, const TorqueScaling& s);

// A gear may be requested when it exists; while drag staging only first.
bool ShiftRequestAllowed(int gear, int topGear, bool dragStaging);
// A tiptronic shift goes to another forward gear, not while shifting and
// not against the gearbox's own decision (1 down, 2 up).
bool TiptronicAllowed(int current, int gear, bool shifting, int decision);
// The length of the running shift: the upshift curve's plus the penalty, or
// the downshift curve's; 0 when not shifting.
float ShiftDuration(bool shifting, bool upshift, float upDuration, float penalty, float downDuration);
// The shift rpm between two gears: up-rpm of `gear` toward a higher gear,
// down-rpm toward a lower one; 0 for reverse, neutral targets or no change.
float TransmissionShiftPoint(int gear, int toGear, const float (&up)[10], const float (&down)[10]);
