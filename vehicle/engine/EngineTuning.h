#pragma once
// The engine's tuning: the figures of the car's "vehicle" record the engine,
// gearbox and clutch read, the nitrous, shift-penalty and forced-induction
// records it refers to, and the response tables of the throttle models. Every
// figure is read through a checked instance (a missing or short record reads
// zero) and a figure that is not finite reads zero, so a damaged record gives
// an inert engine rather than NaN.
#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "core/Hash.h"
#include "vehicle/engine/Drivetrain.h"
#include "vehicle/engine/ForcedInduction.h"
#include "vehicle/engine/Throttle.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdint>

// Engine fields of the "vehicle" layout, by byte offset, beside those the
// performance routines read (torque curve, red line, idle, induction gains,
// flywheel, final drive, drive split).
namespace EngineLayout {
inline constexpr uint32_t kMaxRpm = 148;
inline constexpr uint32_t kLaunchSlip = 152;
inline constexpr uint32_t kFirstGearUpshiftFactor = 156;
inline constexpr uint32_t kUpshiftFactor = 160;
inline constexpr uint32_t kInductionRef = 164; // Attrib::RefSpec, 12 bytes
} // namespace EngineLayout

namespace EngineKey {
inline constexpr uint32_t kGearRatio = Physics::VehicleKey::kGearRatio;
inline constexpr uint32_t kGearEfficiency = Physics::VehicleKey::kGearEfficiency;
inline constexpr uint32_t kEngineBraking = Physics::VehicleKey::kEngineBraking;
inline constexpr uint32_t kNeutralBraking = 0xCF6D1E4Bu;
inline constexpr uint32_t kPerfectShiftWidth = 0x221045B9u;
inline constexpr uint32_t kSpeedLimiter = Physics::VehicleKey::kSpeedLimiter;
inline constexpr uint32_t kNitrousRef = Physics::VehicleKey::kNos;
inline constexpr uint32_t kShiftPenaltyRef = 0xCE9C352Bu;
// The four shift curves (upshift throttle, upshift clutch slip, downshift
// throttle, downshift clutch slip): "Curve" values, four elements. They do
// not fit the fixed layout beside the torque curve.
inline constexpr uint32_t kShiftCurves = Attrib::StringToKey("SHIFT_CURVES");
} // namespace EngineKey

// The nitrous class: torque boost 0, cool-down time 4, the value shown to
// callers 8, bottle count (byte) 12, burn time of a bottle 24.
namespace NitrousLayout {
inline constexpr uint32_t kBoost = 0;
inline constexpr uint32_t kCooldown = 4;
inline constexpr uint32_t kValue = 8;
inline constexpr uint32_t kBottles = 12;
inline constexpr uint32_t kBurnTime = 24;
} // namespace NitrousLayout
using NitrousInstance = Physics::NosInstance;

// The shift-penalty class: seconds per rpm below the window, the largest
// penalty, seconds per rpm above the window.
inline constexpr uint32_t kShiftPenaltyClassKey = 0x615FF3DEu;
inline constexpr uint32_t kShiftPenaltyLayoutSize = 12;
using ShiftPenaltyInstance = Attrib::Gen::TypedInstance<kShiftPenaltyClassKey, kShiftPenaltyLayoutSize>;

// The "forced_induction" class: type 0, maximum boost 4, spool time 8,
// throttle-limited byte 12, blow-off-valve byte 13, low-rpm fraction 16,
// throttle low 20, throttle high 24.
inline constexpr uint32_t kInductionClassKey = 0xFFA02101u;
inline constexpr uint32_t kInductionLayoutSize = 28;
using InductionInstance = Attrib::Gen::TypedInstance<kInductionClassKey, kInductionLayoutSize>;

// The throttle response tables: a value count 0, lowest input 4, highest
// input 8, then up to 101 evenly spaced values.
inline constexpr uint32_t kThrottleTableClassKey = 0xE1800567u;
inline constexpr uint32_t kThrottleTableDragDrift = 0x5F8E1291u;
inline constexpr uint32_t kThrottleTableRacingFirst = 0xE3762E23u;
inline constexpr uint32_t kThrottleTableRacingSecond = 0x379B7231u;
inline constexpr uint32_t kThrottleTableMaxValues = (416 - 12) / 4;

// The figures of one car's engine and gearbox.
struct EngineTuning {
    static constexpr int kMaxGears = 12;
    static constexpr int kMaxBraking = 16;

    const Curve* torque = nullptr; // lb ft over rpm, in the bound record
    float redLine = 0.0f, maxRpm = 0.0f, idle = 0.0f;
    float gainLow = 0.0f, gainHigh = 0.0f;
    float finalDrive = 0.0f, flywheel = 0.0f, driveSplit = 0.0f;
    float launchSlip = 0.0f, firstGearUpshiftFactor = 0.0f, upshiftFactor = 0.0f;
    Attrib::RefSpec inductionRef;

    // Shift curves; a missing one is empty (value 0, duration 0).
    enum { UP_THROTTLE, UP_SLIP, DOWN_THROTTLE, DOWN_SLIP, NUM_SHIFT_CURVES };
    Curve shift[NUM_SHIFT_CURVES];
    float shiftDuration[NUM_SHIFT_CURVES] = {};

    float ratio[kMaxGears] = {};
    int ratioCount = 0;
    float efficiency[kMaxGears] = {};
    float braking[kMaxBraking] = {};
    int brakingCount = 0;
    float neutralBraking = 0.0f;
    float perfectWidth[kShiftPointGears] = {}; // element g - 2 for forward gear g
    float limiterMph[2] = {};

    float Ratio(int gear) const { return gear >= 0 && gear < ratioCount ? ratio[gear] : 0.0f; }
    float Efficiency(int gear) const { return gear >= 0 && gear < ratioCount ? efficiency[gear] : 0.0f; }
    float PerfectWidth(int gear) const {
        return gear >= 2 && gear - 2 < kShiftPointGears ? perfectWidth[gear - 2] : 0.0f;
    }
    int TopGear() const { return ratioCount - 1; }
};

// A curve's duration: its last input.
float CurveDuration(const Curve& curve);

// Reads the engine figures of a "vehicle" record (zeros when it is unbound).
void LoadEngineTuning(const Attrib::Instance& vehicle, EngineTuning& out);

struct NitrousTuning {
    NitrousParams params;
    float value = 0.0f;
};
void LoadNitrousTuning(const Attrib::Instance& nitrous, NitrousTuning& out);

struct ShiftPenaltyTuning {
    float below = 0.0f;   // s per rpm below the window
    float largest = 0.0f; // s
    float above = 0.0f;   // s per rpm above the window
};
void LoadShiftPenaltyTuning(const Attrib::Instance& penalty, ShiftPenaltyTuning& out);

void LoadInductionTuning(const Attrib::Instance& induction, ForcedInductionParams& out);

// The table of a throttle-table collection, its values used in place (the
// accessor keeps the collection); an empty table without the collection.
Physics::Core::ThrottleTable LoadThrottleTable(const Attrib::AttribAccessor416& accessor);

// The referenced collection of a class, else the class's "default"
// collection; null when neither exists.
const Attrib::Collection* ReferencedOrDefault(const Attrib::Instance& from, uint32_t key, uint32_t classKey);
