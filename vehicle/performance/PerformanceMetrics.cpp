/*
 * Turns a car's attributes into raw metrics, then ratings, then a class from 0 to 2.
 * PerformanceMetricTable::Measure runs the simulated drives and rates the results through
 * NormalizeMetric, which reads the global tables, so LoadPerformanceTables has to run before
 * anything is rated. CorrectedPerformance measures the two reference cars first and the car itself
 * second, and uses the car's place between them to mix the designers' figures.
 * BiasedCorrectedPerformance adds rating offsets on top, while GetPerformanceRating reduces the
 * unbiased result to a class. The mode selects the ranges, the reference slots and the rating
 * metric along the whole path.
 */
#include "vehicle/performance/PerformanceMetrics.h"

#include "attrib/Database.h"
#include "attrib/Types.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstring>
#include <map>

namespace Physics {

namespace {

// Indexed by metric number, so the order has to follow the Metric enum. "DRAG" stands at both 16
// (the coefficient) and 38 (the composite), so a name does not identify a metric uniquely.
constexpr const char* kMetricNames[kNumMetrics] = {
    "TIME_0_TO_100_MPH",
    "TIME_0_TO_60_MPH",
    "TIME_70_TO_150_MPH",
    "TIME_100_TO_0_MPH",
    "TIME_60_TO_0_MPH",
    "DISTANCE_60_TO_0_MPH",
    "DISTANCE_100_TO_0_MPH",
    "TIME_QUARTER_MILE",
    "SPEED_QUARTER_MILE_MPH",
    "TIME_60_FEET",
    "TOPSPEED",
    "MAX_GS_30_MPH",
    "MAX_GS_60_MPH",
    "MAX_GS_100_MPH",
    "MIN_TIME_CORNER_200M_40M_300M",
    "DOWNFORCE",
    "DRAG",
    "FRONT_TOE_30_MPH",
    "FRONT_TOE_60_MPH",
    "FRONT_TOE_100_MPH",
    "CASTER",
    "FRONT_WEIGHT_BIAS",
    "EBRAKE",
    "STEERING_ALIGNMENT_TORQUE",
    "AERO_CG",
    "ROLL_CENTER",
    "SPRING_STIFFNESS",
    "SWAYBAR_STIFFNESS",
    "SHOCK_DIGRESSION",
    "SHOCK_VALVING",
    "HORSEPOWER",
    "HORSEPOWERRPM",
    "PEAKTORQUE",
    "PEAKTORQUERPM",
    "WEIGHT",
    "WEIGHT_TO_POWER_RATIO",
    "GRIP",
    "DRIFT",
    "DRAG",
    "WHEELIE",
    "SPEED_CHALLENGE",
    "POWER",
    "TRACTION",
    "AERO",
    "HANDLING",
    "CONTROL",
    "STABILITY",
};

// 1 where lower is better.
constexpr int kMetricDirections[kNumMetrics] = {
    1, 1, 1, 1, 1, 1, 1, 1, 0, 1, // 0..9
    0, 0, 0, 0, 1, 0, 1, 0, 0, 0, // 10..19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 20..29
    0, 0, 0, 0, 1, 1, 0, 0, 0, 0, // 30..39
    0, 0, 0, 0, 0, 0, 0,          // 40..46
};

// The formula collections of the composites 36..46, by name.
constexpr const char* kCompositeCollections[kNumMetrics - kFirstCompositeMetric] = {
    "grip",     "drift", "drag",     "wheelie", "speed_challenge", "power",
    "traction", "aero",  "handling", "control", "stability",
};

// The tier collections of modes 0..3.
constexpr const char* kTierCollections[4] = {"grip", "drift", "drag", "speed_challenge"};

// The default has equal ends, which NormalizeMetric rates as 0; a range that was not loaded
// therefore needs no check of its own.
struct Range {
    float min = 0.0f;
    float max = 0.0f;
};

// ranges is keyed by mode, then metric; tiers by mode, then class. GetPerformanceRating relies on
// the inner tier map running in ascending class order.
struct Tables {
    std::map<int, std::map<int, Range>> ranges;
    std::map<int, std::map<int, float>> tiers;
    bool loaded = false;
};

Tables& GetTables() {
    static Tables tables;
    return tables;
}

bool IsMetric(int metric) {
    return metric >= 0 && metric < kNumMetrics;
}

// Reads element i of an attribute whose elements hold at least sizeof(T)
// bytes; false when absent.
template <class T> bool ReadElement(const Attrib::Attribute& attribute, uint32_t i, T& out) {
    // Larger stored elements are accepted and only their first sizeof(T) bytes are read. On
    // failure out is left untouched, so callers initialise it when they use it regardless of the
    // result.
    if (ElementSize(attribute) < sizeof(T)) return false;
    const void* element = attribute.GetElementPointer(i);
    if (element == nullptr) return false;
    std::memcpy(&out, element, sizeof(T));
    return true;
}

// Elements too small for the expected structure count as an empty array, so the loops over them do
// nothing.
uint32_t LengthOf(const Attrib::Attribute& attribute, uint32_t elementSize) {
    return ElementSize(attribute) < elementSize ? 0 : attribute.GetLength();
}

// The composites 36..46 of a table's ratings, in ascending order: a term
// naming a composite reads it as computed so far.
void ComputeComposites(float* ratings, int mode) {
    // Each composite is the weighted mean of its terms' ratings, rated again with the composite's
    // own range. A rating of 0.8 with weight 2 and an inverted 0.4 with weight 1 give (1.6 + 0.6)
    // / 3 = 0.733; a range of 0.2 to 0.7 turns that into about 1.07. A composite without a range
    // rates 0 whatever its terms say.
    for (int k = kFirstCompositeMetric; k < kNumMetrics; ++k) {
        const Attrib::Instance formula(
            Attrib::FindCollection(kPerformanceFormulasClassKey,
                                   Attrib::StringToKey(kCompositeCollections[k - kFirstCompositeMetric])));
        const Attrib::Attribute terms = formula.Get(kFormulaTermsKey);
        const uint32_t count = LengthOf(terms, sizeof(FormulaTermElement));
        float sum = 0.0f, weights = 0.0f;
        for (uint32_t i = 0; i < count; ++i) {
            FormulaTermElement term;
            if (!ReadElement(terms, i, term) || !IsMetric(term.metric)) continue;
            const float r = ratings[term.metric];
            sum += term.weight * (term.invert != 0 ? 1.0f - r : r);
            weights += term.weight;
        }
        // Weights that sum to zero give no rating rather than a quotient that
        // is not a number.
        const float quotient = weights != 0.0f ? sum / weights : 0.0f;
        ratings[k] = NormalizeMetric(quotient, k, mode);
    }
}

void NormalizeInto(const float* raw, float* ratings, int mode) {
    for (int i = 0; i < kNumMeasuredMetrics; ++i)
        ratings[i] = NormalizeMetric(raw[i], i, mode);
    // The composites read the measured ratings from the same array, so they have to come after the
    // loop.
    ComputeComposites(ratings, mode);
}

// The element metric/value pairs of an attribute.
uint32_t PairCount(const Attrib::Instance& instance, uint32_t key) {
    return LengthOf(instance.Get(key), sizeof(MetricValueElement));
}

bool PairAt(const Attrib::Instance& instance, uint32_t key, uint32_t i, MetricValueElement& out) {
    return ReadElement(instance.Get(key), i, out);
}

} // namespace

const char* GetMetricName(int metric) {
    return IsMetric(metric) ? kMetricNames[metric] : "UNKNOWN";
}

int GetMetricDirection(int metric) {
    return IsMetric(metric) ? kMetricDirections[metric] : 0;
}

int GetRatingMetricForMode(int mode) {
    switch (mode) {
    case 1:
        return DRIFT;
    case 2:
        return DRAG;
    case 3:
        return SPEED_CHALLENGE;
    default:
        return GRIP;
    }
}

// Slot 0 is the car itself and each mode owns the next two slots, stock then high-end: mode 2
// gives 5 and 6. Either pointer may be null when the caller needs just one slot.
void GetReferenceSlots(int mode, int* first, int* second) {
    const int m = mode >= 0 && mode <= 3 ? mode : 0;
    if (first != nullptr) *first = 1 + 2 * m;
    if (second != nullptr) *second = 2 + 2 * m;
}

// Looks the mode up as given, without the fallback to grip that GetReferenceSlots has, so a mode
// with no loaded ranges rates 0. For a lower-is-better metric with the range 4 to 12, a value of 6
// gives (12 - 6) / 8 = 0.75; for a higher-is-better one it gives (6 - 4) / 8 = 0.25.
float NormalizeMetric(float value, int metric, int mode) {
    Range range;
    const Tables& t = GetTables();
    if (auto m = t.ranges.find(mode); m != t.ranges.end()) {
        if (auto r = m->second.find(metric); r != m->second.end()) range = r->second;
    }
    // Equal ends rate everything 0 rather than a quotient that is not a number.
    if (range.max == range.min) return 0.0f;
    if (GetMetricDirection(metric) == 1) return (range.max - value) / (range.max - range.min);
    return (value - range.min) / (range.max - range.min);
}

void ClearPerformanceTables() {
    Tables& t = GetTables();
    t.ranges.clear();
    t.tiers.clear();
    t.loaded = false;
}

void LoadPerformanceTables() {
    ClearPerformanceTables();
    Tables& t = GetTables();
    if (const Attrib::Class* stats = Attrib::Database::Get().GetClass(kPerformanceStatsClassKey)) {
        for (uint32_t key = stats->GetFirstCollectionKey(); key != 0;
             key = stats->GetNextCollectionKey(key)) {
            const Attrib::Instance collection(stats->GetCollection(key));
            int32_t mode = 0;
            // The mode is the first word of the collection's layout; a layout too small to hold it
            // counts as mode 0. Collections with the same mode merge, and the later one wins for a
            // metric both contain.
            if (stats->GetLayoutSize() >= sizeof(mode))
                std::memcpy(&mode, collection.GetLayoutPointer(), sizeof mode);
            const Attrib::Attribute ranges = collection.Get(kMetricRangesKey);
            const uint32_t count = LengthOf(ranges, sizeof(MetricRangeElement));
            for (uint32_t i = 0; i < count; ++i) {
                MetricRangeElement e;
                if (ReadElement(ranges, i, e) && IsMetric(e.metric))
                    t.ranges[mode][e.metric] = Range{e.min, e.max};
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        const Attrib::Instance tier(
            Attrib::FindCollection(kPerformanceTiersClassKey, Attrib::StringToKey(kTierCollections[i])));
        const Attrib::Attribute thresholds = tier.Get(kTierThresholdsKey);
        // Two upper bounds separate three classes. A missing threshold is still stored, as 0, so a
        // lookup finds an entry for classes 0 and 1 in each of the four modes.
        for (int c = 0; c < 2; ++c) {
            float value = 0.0f;
            ReadElement(thresholds, uint32_t(c), value);
            t.tiers[i][c] = value;
        }
    }
    // Set even when the stats class is absent: it records that loading ran, not that data was
    // found.
    t.loaded = true;
}

bool ArePerformanceTablesLoaded() {
    return GetTables().loaded;
}

float GetTierThreshold(int mode, int tierClass) {
    const Tables& t = GetTables();
    auto m = t.tiers.find(mode);
    if (m == t.tiers.end()) return 0.0f;
    auto c = m->second.find(tierClass);
    return c != m->second.end() ? c->second : 0.0f;
}

} // namespace Physics

// ---- metric tables ---------------------------------------------------------------------

void PerformanceMetricTable::Init(int newMode) {
    std::memset(raw, 0, sizeof raw);
    std::memset(rating, 0, sizeof rating);
    mode = newMode;
}

void PerformanceMetricTable::Normalize() {
    Physics::NormalizeInto(raw, rating, mode);
}

// Rates the existing raw figures again under the new mode's ranges; nothing is measured.
void PerformanceMetricTable::SetMode(int newMode) {
    mode = newMode;
    Normalize();
}

// Fills raw from the test drives and the layout, then rates it in one go at the end. An invalid
// vehicle returns before any write, so the table keeps its earlier contents, which are zeros after
// Init.
bool PerformanceMetricTable::Measure(const Attrib::Instance& vehicle) {
    using namespace Physics;
    if (!vehicle.IsValid()) return false;
    const VehicleView view(vehicle);
    // One model serves every run: the runs leave it unchanged.
    const PerformanceTestDrive drive(view.GetInstance());

    constexpr float kQuarterMile = 402.335f, kSixtyFeet = 18.288f;
    // Marks are entered with empty results for the drive to fill, and are read back below with
    // exactly the same float keys. For a speed mark the first value is the time; for a distance
    // mark it is the time and the second the speed.
    PerformanceTestDrive::Marks speeds{{60.0f, {}}, {100.0f, {}}};
    PerformanceTestDrive::Marks distances{{kQuarterMile, {}}, {kSixtyFeet, {}}};
    drive.Accelerate(0.0f, speeds, distances, false, false);
    raw[TIME_0_TO_60_MPH] = speeds[60.0f].first;
    raw[TIME_0_TO_100_MPH] = speeds[100.0f].first;
    raw[TIME_QUARTER_MILE] = distances[kQuarterMile].first;
    raw[SPEED_QUARTER_MILE_MPH] = distances[kQuarterMile].second;
    raw[TIME_60_FEET] = distances[kSixtyFeet].first;

    PerformanceTestDrive::Marks top{{150.0f, {}}}, none;
    raw[TOPSPEED] = drive.Accelerate(70.0f, top, none, true, false);
    // A 150 mark still at zero gets 50 instead, because in a lower-is-better metric a time of 0
    // would rate as better than any real run.
    raw[TIME_70_TO_150_MPH] = top[150.0f].first < 1e-6f ? 50.0f : top[150.0f].first;

    PerformanceTestDrive::Marks stop100{{0.0f, {}}}, stop60{{0.0f, {}}};
    drive.Brake(100.0f, stop100);
    raw[TIME_100_TO_0_MPH] = stop100[0.0f].first;
    raw[DISTANCE_100_TO_0_MPH] = stop100[0.0f].second;
    drive.Brake(60.0f, stop60);
    raw[TIME_60_TO_0_MPH] = stop60[0.0f].first;
    raw[DISTANCE_60_TO_0_MPH] = stop60[0.0f].second;

    // The lateral marks are read as speeds in m/s.
    PerformanceTestDrive::LateralMarks lateral{{30.0f, 0.0f}, {60.0f, 0.0f}, {100.0f, 0.0f}};
    drive.LateralGrip(lateral);
    raw[MAX_GS_30_MPH] = lateral[30.0f];
    raw[MAX_GS_60_MPH] = lateral[60.0f];
    raw[MAX_GS_100_MPH] = lateral[100.0f];

    float horsepowerRpm = 0.0f, torqueRpm = 0.0f;
    raw[HORSEPOWER] = Info::GetPeakHorsepower(view.GetInstance(), &horsepowerRpm);
    raw[HORSEPOWERRPM] = horsepowerRpm;
    raw[PEAKTORQUE] = Info::GetPeakTorque(view.GetInstance(), &torqueRpm);
    raw[PEAKTORQUERPM] = torqueRpm;
    raw[WEIGHT] = view.Float(VehicleLayout::kMass);
    raw[WEIGHT_TO_POWER_RATIO] = raw[WEIGHT] / raw[HORSEPOWER];

    // The first three arguments are the reciprocals of the lengths in the metric's name: 1 / 0.005
    // = 200, 1 / 0.025 = 40 and 1 / 0.0033333334 = 300.
    raw[MIN_TIME_CORNER_200M_40M_300M] = drive.CornerTime(0.005f, 0.025f, 0.0033333334f, 200.0f, 500.0f);

    raw[DOWNFORCE] = view.Float(VehicleLayout::kDownforceCoefficient);
    raw[DRAG_COEFFICIENT] = view.Float(VehicleLayout::kDragCoefficient);
    struct ToePair {
        float front, rear;
    } toe[6] = {};
    const uint32_t toes = view.Read(VehicleKey::kToe, toe, sizeof(ToePair), 6);
    // Elements past the end of a short toe list fall back to its last entry, and an empty list
    // gives 0. With three entries, elements 1, 3 and 5 read indices 1, 2 and 2.
    const auto frontToe = [&](uint32_t element) {
        return toes == 0 ? 0.0f : toe[element < toes - 1 ? element : toes - 1].front;
    };
    raw[FRONT_TOE_30_MPH] = frontToe(1);
    raw[FRONT_TOE_60_MPH] = frontToe(3);
    raw[FRONT_TOE_100_MPH] = frontToe(5);
    raw[CASTER] = view.Float(VehicleLayout::kCaster);
    raw[FRONT_WEIGHT_BIAS] = view.Float(VehicleLayout::kFrontWeightBias);
    raw[EBRAKE] = view.Float(VehicleLayout::kHandbrake);
    raw[STEERING_ALIGNMENT_TORQUE] = view.Float(VehicleLayout::kSteeringAlignmentTorque);
    raw[AERO_CG] = view.Float(VehicleLayout::kAeroCg);
    raw[ROLL_CENTER] = view.Float(VehicleLayout::kRollCentre);
    // Adds both axles, so moving stiffness from one axle to the other leaves these four metrics
    // unchanged.
    const auto axles = [&](uint32_t offset) { return view.Axle(offset, false) + view.Axle(offset, true); };
    raw[SPRING_STIFFNESS] = axles(VehicleLayout::kSpring);
    raw[SWAYBAR_STIFFNESS] = axles(VehicleLayout::kSwayBar);
    raw[SHOCK_DIGRESSION] = axles(VehicleLayout::kShockDigression);
    raw[SHOCK_VALVING] = axles(VehicleLayout::kShockValving);

    Normalize();
    // Success needs a top speed and a 0-100 time; callers do not rely on it.
    return raw[TOPSPEED] > 0.0f && raw[TIME_0_TO_100_MPH] > 0.0f;
}

// ---- corrected performance -------------------------------------------------------------

namespace Physics {
namespace Info {

Attrib::Instance ReferenceVehicle(const Attrib::Instance& pvehicle, int slot) {
    Attrib::RefSpec ref;
    const Attrib::Attribute refs = pvehicle.Get(kVehicleReferencesKey);
    // The sign is tested before the cast, which would turn a negative slot into a huge index. An
    // absent slot yields an invalid instance, which callers detect with IsValid or pass on to
    // Measure.
    if (slot < 0 || !ReadElement(refs, uint32_t(slot), ref)) return Attrib::Instance();
    return Attrib::Instance(VehicleInstance::Checked(ref.GetCollection()));
}

// Prepares both pairs of tables that Correct depends on: the measured pair places the car, the
// true pair supplies the figures to mix. The mode goes into all four first, because Measure rates
// with the table's own mode.
void CorrectedPerformance::BuildReferences(const Attrib::Instance& pvehicle) {
    stockTrue.SetMode(mode);
    highEndTrue.SetMode(mode);
    stockMeasured.SetMode(mode);
    highEndMeasured.SetMode(mode);
    int first = 0, second = 0;
    GetReferenceSlots(mode, &first, &second);
    const Attrib::Instance stock = ReferenceVehicle(pvehicle, first);
    const Attrib::Instance highEnd = ReferenceVehicle(pvehicle, second);
    if (stock.IsValid() && highEnd.IsValid()) {
        stockMeasured.Measure(stock);
        highEndMeasured.Measure(highEnd);
    } else {
        // With the car itself at both ends the measured span is zero, a case Correct handles
        // separately.
        const Attrib::Instance own = ReferenceVehicle(pvehicle, 0);
        stockMeasured.Measure(own);
        highEndMeasured.Measure(own);
    }
    // Starting from the measured figures leaves a usable value in each metric for which the
    // designers give no true one.
    std::memcpy(stockTrue.raw, stockMeasured.raw, sizeof stockTrue.raw);
    std::memcpy(highEndTrue.raw, highEndMeasured.raw, sizeof highEndTrue.raw);
    // The two lists are parallel: the stock car's names the metrics.
    const uint32_t count = PairCount(stock, VehicleKey::kTrueMetrics);
    for (uint32_t i = 0; i < count; ++i) {
        MetricValueElement a{}, b{};
        if (!PairAt(stock, VehicleKey::kTrueMetrics, i, a) || !IsMetric(a.metric)) continue;
        PairAt(highEnd, VehicleKey::kTrueMetrics, i, b);
        stockTrue.raw[a.metric] = a.value;
        highEndTrue.raw[a.metric] = b.value;
    }
    stockTrue.Normalize();
    highEndTrue.Normalize();
}

// Needs BuildReferences to have run for the same car and mode. The car is placed by its measured
// rating between the measured references, so all three come from the same simulation and a car
// identical to the stock one gets e = 0 and the stock car's true figures.
void CorrectedPerformance::Correct(const Attrib::Instance& pvehicle) {
    PerformanceMetricTable own;
    own.Init(mode);
    own.Measure(ReferenceVehicle(pvehicle, 0));

    const int r = GetRatingMetricForMode(mode);
    const float stock = stockMeasured.rating[r];
    const float span = highEndMeasured.rating[r] - stock;
    float e;
    // Without a span there is no position to compute, so the car counts as fully stock when it
    // rates below the references and as fully high-end otherwise.
    if (span == 0.0f) {
        e = own.rating[r] < stock ? 0.0f : 1.0f;
    } else {
        e = (own.rating[r] - stock) / span;
        if (e > 1.0f) e = 1.0f;
        if (!(e >= 0.0f)) e = 0.0f; // also a value that is not a number
    }
    // Metrics the designers do not list keep the car's own simulated figure; the loop below
    // replaces only the listed ones.
    std::memcpy(values, own.raw, sizeof values);

    int first = 0;
    GetReferenceSlots(mode, &first, nullptr);
    const Attrib::Instance reference = ReferenceVehicle(pvehicle, first);
    const uint32_t count = PairCount(reference, VehicleKey::kTrueMetrics);
    for (uint32_t i = 0; i < count; ++i) {
        MetricValueElement a{};
        if (!PairAt(reference, VehicleKey::kTrueMetrics, i, a) || !IsMetric(a.metric)) continue;
        // With measured ratings of 0.3 (stock), 0.7 (high-end) and 0.4 (own), e is 0.25; true
        // times of 8 and 4 then mix to 0.25 x 4 + 0.75 x 8 = 7.
        values[a.metric] = e * highEndTrue.raw[a.metric] + (1.0f - e) * stockTrue.raw[a.metric];
    }
    NormalizeValues();
}

// Keeps the record's current mode, unlike Build, which takes a new one. Correct is dispatched
// virtually here, so a derived record applies its own version.
void CorrectedPerformance::Compute(const Attrib::Instance& pvehicle) {
    BuildReferences(pvehicle);
    Correct(pvehicle);
}

void CorrectedPerformance::NormalizeValues() {
    NormalizeInto(values, ratings, mode);
}

void CorrectedPerformance::Build(const Attrib::Instance& pvehicle, int newMode) {
    std::memset(values, 0, sizeof values);
    std::memset(ratings, 0, sizeof ratings);
    stockTrue.Init(newMode);
    highEndTrue.Init(newMode);
    stockMeasured.Init(newMode);
    highEndMeasured.Init(newMode);
    // Has to precede BuildReferences, which passes this mode on to the four tables.
    mode = newMode;
    const Attrib::Instance copy(pvehicle);
    BuildReferences(copy);
    // The qualified call bypasses virtual dispatch. Otherwise a biased record would add its bias
    // here and again in its own Build.
    CorrectedPerformance::Correct(copy);
}

BiasedCorrectedPerformance::BiasedCorrectedPerformance(const CorrectedPerformance& corrected,
                                                       const Attrib::Instance& pvehicle)
    : CorrectedPerformance(corrected) {
    ApplyBias(pvehicle);
}

void BiasedCorrectedPerformance::Compute(const Attrib::Instance& pvehicle) {
    // The base computation with the base correction, then the bias once.
    BuildReferences(pvehicle);
    // Qualified because this class's own Correct already ends with ApplyBias, and the next line
    // would then add the bias a second time.
    CorrectedPerformance::Correct(pvehicle);
    ApplyBias(pvehicle);
}

// Run BuildReferences before each call: it rates the references afresh, whereas calling this twice
// in a row would add the bias to their ratings twice.
void BiasedCorrectedPerformance::Correct(const Attrib::Instance& pvehicle) {
    CorrectedPerformance::Correct(pvehicle);
    ApplyBias(pvehicle);
}

// Hides the base Build rather than overriding it, so a call through a CorrectedPerformance
// reference gives ratings without the bias.
void BiasedCorrectedPerformance::Build(const Attrib::Instance& pvehicle, int newMode) {
    CorrectedPerformance::Build(pvehicle, newMode);
    ApplyBias(pvehicle);
}

// Adds to the ratings in place, so it must run once per correction. Composites are not recomputed
// afterwards: a bias on a measured metric does not reach them, and a composite changes only
// through a bias of its own.
void BiasedCorrectedPerformance::ApplyBias(const Attrib::Instance& pvehicle) {
    int first = 0, second = 0;
    GetReferenceSlots(mode, &first, &second);
    const Attrib::Instance stock = ReferenceVehicle(pvehicle, first);
    const Attrib::Instance highEnd = ReferenceVehicle(pvehicle, second);
    const uint32_t count = PairCount(stock, VehicleKey::kRatingBias);
    const uint32_t highEndCount = PairCount(highEnd, VehicleKey::kRatingBias);
    for (uint32_t i = 0; i < count; ++i) {
        MetricValueElement a{};
        if (!PairAt(stock, VehicleKey::kRatingBias, i, a) || !IsMetric(a.metric)) continue;
        const int m = a.metric;
        const float biasStock = a.value;
        // The high-end bias is matched by metric rather than by position. Without an entry there,
        // the stock bias applies at both ends; with several, the last one wins.
        float biasHighEnd = biasStock;
        for (uint32_t j = 0; j < highEndCount; ++j) {
            MetricValueElement b{};
            if (PairAt(highEnd, VehicleKey::kRatingBias, j, b) && b.metric == m) biasHighEnd = b.value;
        }
        // The reference ratings are read before they are shifted, because the weight has to come
        // from the unbiased positions.
        const float c = ratings[m], lo = stockTrue.rating[m], hi = highEndTrue.rating[m];
        stockTrue.rating[m] += biasStock;
        highEndTrue.rating[m] += biasHighEnd;
        const float w = lo == hi ? 0.0f : (c - lo) / (hi - lo);
        // The shift keeps the car's relative place. With lo = 0.2, hi = 0.8, c = 0.5 and biases of
        // 0.1 and 0.3, w is 0.5 and the rating becomes 0.7, midway between the shifted 0.3 and
        // 1.1. A rating outside the references extrapolates, since w is not limited.
        ratings[m] = c + biasStock * (1.0f - w) + biasHighEnd * w;
    }
}

} // namespace Info

// Costly to call: Build simulates three cars each time, and nothing is cached between calls.
int GetPerformanceRating(const Attrib::Instance& pvehicle, int metric, int mode) {
    Info::CorrectedPerformance performance;
    performance.Build(pvehicle, mode);
    if (!IsMetric(metric)) return 0;
    const float rating = performance.ratings[metric];
    if (metric == GetRatingMetricForMode(mode)) {
        const Tables& t = GetTables();
        if (auto m = t.tiers.find(mode); m != t.tiers.end()) {
            // With thresholds of 0.4 and 0.7, a rating of 0.5 gives class 1 and 0.75 gives 2. The
            // comparison is strict, so a rating of exactly 0.4 is already class 1. A mode without
            // thresholds also gives 2.
            for (const auto& [tierClass, threshold] : m->second)
                if (threshold > rating) return tierClass;
        }
        return 2;
    }
    float x = rating;
    // Written as a negation so that a rating that is not a number becomes 0 too. The 0.99 limit
    // keeps the product at 2.97, so the truncated result cannot reach 3; a rating of 0.5 gives
    // int(1.5) = 1.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 0.99f) x = 0.99f;
    return int(3.0f * x);
}

} // namespace Physics
