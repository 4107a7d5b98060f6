#pragma once
// Rules of the engine and gearbox that need no behaviour around them:
// engine braking, traction-control strength, shift decisions and penalties,
// the gear and rpm for a speed, the launch window, the displayed rpm and the
// heat of a drag engine held at its limit.

constexpr float kRpmToRadPerSecond = 6.2831855f / 60.0f;
constexpr float kRadPerSecondToRpm = 0.15915494f * 60.0f;

// Shift points are kept for ten gear numbers; numbers beyond read 0.
constexpr int kShiftPointGears = 10;
float ShiftPointOf(const float (&points)[kShiftPointGears], int gear);

// Engine-braking fraction at an rpm: the table is sampled evenly from idle
// to the maximum rpm, entries mixed by the remainder; in neutral the neutral
// value. Capped at 1; negative fractions brake nothing.
float EngineBrakingFraction(const float* table, int count, float rpm, float idle, float redLine, float maxRpm,
                            bool neutral, float neutralValue);
// Engine-braking torque: none at full throttle.
float EngineBrakingTorque(float fraction, float torque, float throttle);

// Traction-control factor by level (0 off, 1..5); `forced` lifts the limit.
float TractionControlFactor(int level, bool forced);

// 0 none, 1 down, 2 up.
struct ShiftDecisionInput {
    int gear = 1;
    int topGear = 1;
    float rpm = 0.0f;
    float speedRpm = 0.0f;
    float up = 0.0f;   // optimal shift-up rpm of the gear
    float down = 0.0f; // its shift-down rpm
    float brake = 0.0f;
    float upshiftFactor = 0.0f; // first gear's in first gear, else the higher gears'
};
int DecideShift(const ShiftDecisionInput& in);

// Extra shift time for an upshift outside the perfect window.
float ShiftPenalty(float rpm, float low, float high, float belowFactor, float aboveFactor, float largest,
                   bool noPenaltyRace);

// The perfect-shift window of a forward gear around its shift-up rpm.
float PerfectShiftHigh(float shiftUp, float width, float redLine);
float PerfectShiftLow(float shiftUp, float width, float redLine, float idle);

// Engine rpm for a road speed in a gear, idle..red line.
float RpmForSpeed(float speed, float gearRatio, float finalDrive, float radius, float idle, float redLine);

// Gear for a speed: reverse when negative, else from first (neutral in drag
// mode) up while the rpm passes the gear's shift-up rpm.
int ChooseGear(float speed, bool drag, const float* ratios, int ratioCount, float finalDrive, float radius,
               float idle, float redLine, const float (&shiftUp)[kShiftPointGears]);

// Lower rpm of the perfect drag-launch window (0 and width 0 outside neutral
// and first gear).
float PerfectLaunchRange(int gear, float idle, float redLine, float peakTorqueRpm, float readiness,
                         float& width);
// -1..1: below the window negative, above it positive.
float LaunchQuality(float rpm, float low, float width);

// The smoothed rpm on the gauge: it never falls faster than coefficient x
// 1000 / inertia rpm per second (15 free-revving, else 2.5).
float DisplayedRpm(float old, float engineRpm, float inertia, bool freeRevving, float dt);

// Heat of a drag engine: rises while held at the limit, blows after a second
// at full heat.
struct DragHeat {
    float heat = 200.0f;
    float fullTime = 0.0f;
    // True when the engine blows this step.
    bool Update(float dt, bool atLimit);
};

// Nitrous bottles: a charge that burns down while wanted, then a cool-down.
struct NitrousParams {
    float boost = 0.0f;        // torque boost added to 1 while burning
    float cooldownTime = 0.0f; // s
    float burnTime = 0.0f;     // s per bottle
    int bottles = 0;
};
bool HasNitrous(const NitrousParams& p);
struct Nitrous {
    float charge = 0.0f;
    float cooldown = 0.0f; // 1 while burning, falls to 0
    int bottles = 0;
    // The torque multiplier of this step; `burnScale` speeds or slows the
    // burn (2 - the player's nitrous factor, times the catch-up scaling).
    float Update(const NitrousParams& p, float dt, bool wanted, float burnScale);
};

// Speed-limiter ramp in m/s from the stored mph values; equal values are
// spread 0.1 m/s to each side.
void SpeedLimiterRange(float startMph, float endMph, float& start, float& end);
// The throttle under the limiter (forward gears only).
float LimitThrottle(float throttle, float speed, float start, float end, bool forwardGear);

// Where the shift curves are read with `left` seconds of the shift to go:
// a drag-race penalty stretches the curves over the longer shift.
struct ShiftCurvePoint {
    float throttleX = 0.0f;
    float slipX = 0.0f;
};
ShiftCurvePoint ShiftCurveTimes(float throttleDuration, float slipDuration, float left, float penalty,
                                bool penaltyForm);
