#pragma once
// Performance metrics and ratings. A car is described by 47 numbered
// metrics: 36 measured quantities (times, speeds, grip, engine and chassis
// figures; most from a simulated test drive) and 11 composite ratings. Each
// metric also has a rating, 0 at the bottom and 1 at the top of a range per
// race mode, not clamped. Because the test drive is an approximation, a
// car's figures are corrected between the designers' true figures of two
// reference cars of its mode (stock and high-end), at the point where the
// car's own simulated rating lies between theirs.
//
// Modes: 0 grip, 1 drift, 2 drag, 3 speed challenge; any other value maps
// as grip (rating metric and reference cars). The designers' ranges and
// class thresholds are loaded once at start-up (LoadPerformanceTables); a
// range or threshold that is missing reads 0.
#include "attrib/Instance.h"

#include <cstdint>

namespace Physics {

constexpr int kNumMetrics = 47;
constexpr int kNumMeasuredMetrics = 36;
constexpr int kFirstCompositeMetric = 36;

enum Metric : int {
    TIME_0_TO_100_MPH = 0,
    TIME_0_TO_60_MPH = 1,
    TIME_70_TO_150_MPH = 2,
    TIME_100_TO_0_MPH = 3,
    TIME_60_TO_0_MPH = 4,
    DISTANCE_60_TO_0_MPH = 5,
    DISTANCE_100_TO_0_MPH = 6,
    TIME_QUARTER_MILE = 7,
    SPEED_QUARTER_MILE_MPH = 8,
    TIME_60_FEET = 9,
    TOPSPEED = 10,
    MAX_GS_30_MPH = 11,
    MAX_GS_60_MPH = 12,
    MAX_GS_100_MPH = 13,
    MIN_TIME_CORNER_200M_40M_300M = 14,
    DOWNFORCE = 15,
    DRAG_COEFFICIENT = 16,
    FRONT_TOE_30_MPH = 17,
    FRONT_TOE_60_MPH = 18,
    FRONT_TOE_100_MPH = 19,
    CASTER = 20,
    FRONT_WEIGHT_BIAS = 21,
    EBRAKE = 22,
    STEERING_ALIGNMENT_TORQUE = 23,
    AERO_CG = 24,
    ROLL_CENTER = 25,
    SPRING_STIFFNESS = 26,
    SWAYBAR_STIFFNESS = 27,
    SHOCK_DIGRESSION = 28,
    SHOCK_VALVING = 29,
    HORSEPOWER = 30,
    HORSEPOWERRPM = 31,
    PEAKTORQUE = 32,
    PEAKTORQUERPM = 33,
    WEIGHT = 34,
    WEIGHT_TO_POWER_RATIO = 35,
    GRIP = 36,
    DRIFT = 37,
    DRAG = 38,
    WHEELIE = 39,
    SPEED_CHALLENGE = 40,
    POWER = 41,
    TRACTION = 42,
    AERO = 43,
    HANDLING = 44,
    CONTROL = 45,
    STABILITY = 46,
};

// The designers' classes and attributes.
inline constexpr uint32_t kPerformanceStatsClassKey = 0x86D6FB9Au;
inline constexpr uint32_t kMetricRangesKey = 0x788090EFu;
inline constexpr uint32_t kPerformanceTiersClassKey = 0xB13FA677u;
inline constexpr uint32_t kTierThresholdsKey = 0x399AE613u;
inline constexpr uint32_t kPerformanceFormulasClassKey = 0xE8FA3E25u;
inline constexpr uint32_t kFormulaTermsKey = 0xFFF6BC4Eu;

// Stored elements of the designers' arrays.
struct MetricRangeElement {
    int32_t metric;
    float min;
    float max;
};
static_assert(sizeof(MetricRangeElement) == 12);
struct FormulaTermElement {
    int32_t metric;
    uint8_t invert;
    uint8_t pad[3];
    float weight;
};
static_assert(sizeof(FormulaTermElement) == 12);
struct MetricValueElement { // TRUE_METRICS and RATING_BIAS
    int32_t metric;
    float value;
};
static_assert(sizeof(MetricValueElement) == 8);

// "UNKNOWN" outside 0..46.
const char* GetMetricName(int metric);
// 0: higher is better, 1: lower is better (0 outside 0..46).
int GetMetricDirection(int metric);
int GetRatingMetricForMode(int mode);
void GetReferenceSlots(int mode, int* first, int* second);
// The rating of one value: (value - min) / (max - min), or (max - value) /
// (max - min) for a lower-is-better metric; 0 when the range's ends are
// equal.
float NormalizeMetric(float value, int metric, int mode);

// Fills the global ranges and class thresholds from the loaded attribute
// data (replacing what an earlier call loaded).
void LoadPerformanceTables();
bool ArePerformanceTablesLoaded();
// Forgets the tables (tests).
void ClearPerformanceTables();
// The class upper bound the tables hold for a mode (0 when missing).
float GetTierThreshold(int mode, int tierClass);

} // namespace Physics

// One set of metrics for one mode.
struct PerformanceMetricTable {
    float raw[Physics::kNumMetrics] = {};    // 36..46 stay 0
    float rating[Physics::kNumMetrics] = {}; // normalised
    int32_t mode = 0;

    // Zeroes both arrays and sets the mode.
    void Init(int mode);
    // Measures the 36 raw metrics of a vehicle physics collection, rates
    // them and computes the composites; false without a collection.
    bool Measure(const Attrib::Instance& vehicle);
    // Ratings of 0..35 from raw, then the composites.
    void Normalize();
    void SetMode(int mode);
};

namespace Physics {
namespace Info {

// A car's corrected performance for one mode.
struct CorrectedPerformance {
    CorrectedPerformance() = default;
    CorrectedPerformance(const CorrectedPerformance&) = default;
    CorrectedPerformance& operator=(const CorrectedPerformance&) = default;
    virtual ~CorrectedPerformance() = default;

    // The references, then the (virtual) correction.
    virtual void Compute(const Attrib::Instance& pvehicle);
    // The correction of the car's own figures between the references, then
    // its ratings.
    virtual void Correct(const Attrib::Instance& pvehicle);

    // Zeroes everything, sets the mode, builds the references and corrects
    // (the base correction, whatever the record's type).
    void Build(const Attrib::Instance& pvehicle, int mode);
    // Measures the mode's two reference cars (or the car itself into both
    // when either is missing) and puts the designers' true figures in.
    void BuildReferences(const Attrib::Instance& pvehicle);
    // Ratings of values 0..35 with the record's mode, then the composites.
    void NormalizeValues();

    float values[kNumMetrics] = {};
    float ratings[kNumMetrics] = {};
    PerformanceMetricTable stockTrue;
    PerformanceMetricTable highEndTrue;
    int32_t mode = 0;
    PerformanceMetricTable stockMeasured;
    PerformanceMetricTable highEndMeasured;
};

// The corrected performance with the designers' rating biases applied.
struct BiasedCorrectedPerformance : CorrectedPerformance {
    BiasedCorrectedPerformance() = default;
    // A copy of a corrected record with the bias applied.
    BiasedCorrectedPerformance(const CorrectedPerformance& corrected, const Attrib::Instance& pvehicle);

    void Compute(const Attrib::Instance& pvehicle) override;
    void Correct(const Attrib::Instance& pvehicle) override;
    void Build(const Attrib::Instance& pvehicle, int mode);
    // Shifts the biased ratings between the references' biases.
    void ApplyBias(const Attrib::Instance& pvehicle);
};

// The car's own physics (element 0 of the pvehicle's vehicle references), or
// the reference car of a slot.
Attrib::Instance ReferenceVehicle(const Attrib::Instance& pvehicle, int slot);

} // namespace Info

// The class (0, 1 or 2) of a car in a metric for a mode: for the mode's
// rating metric the first class whose threshold lies above the rating (2
// when none does); for any other metric the rating limited to 0..0.99, times
// 3.
int GetPerformanceRating(const Attrib::Instance& pvehicle, int metric, int mode);

} // namespace Physics
