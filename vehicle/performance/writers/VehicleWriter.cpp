/*
 * Turns plain descriptions of cars, nitrous records and rating data into attribute collections on
 * the VaultWriter passed in. The Define functions register each class with its layout size and
 * attributes, and the Add functions fill collections of those classes, so the definitions are
 * meant to go in first. Every Add function opens its collection, then writes fixed-offset figures
 * into the layout block, arrays and references by attribute key, or both. No state is kept here;
 * everything gathers in the writer. The vehicle is the involved one, since its torque curve also
 * needs data appended outside the record.
 */
#include "vehicle/performance/writers/VehicleWriter.h"

#include "attrib/Key.h"
#include "core/Curve.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cstring>

namespace VehicleWriter {

using namespace Physics;

namespace {

uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

} // namespace

void DefineVehicleClasses(Attrib::VaultWriter& w, bool pvehicleClass) {
    const uint32_t f = Type("QZ::Reflection::Float");
    const uint32_t pair = Type("AxlePair");
    const uint32_t ref = Type("Attrib::RefSpec");
    const uint32_t metricValue = Type("QZ::Reflection::Int64"); // two words
    w.AddClass(kVehicleClassKey, kVehicleLayoutSize);
    // These fields pass an offset, so they live inside the kVehicleLayoutSize block that
    // AddVehicle fills through SetLayout. The attributes defined after the loop pass none and are
    // written by key with Set or SetArray.
    for (const VehicleLayoutField& field : kVehicleLayoutFields)
        w.Define(kVehicleClassKey, field.key, Type(field.type), field.size, false, field.offset);
    w.Define(kVehicleClassKey, VehicleKey::kGearRatio, f, 4, true);
    w.Define(kVehicleClassKey, VehicleKey::kGearEfficiency, f, 4, true);
    w.Define(kVehicleClassKey, VehicleKey::kSpeedLimiter, f, 4, true);
    w.Define(kVehicleClassKey, VehicleKey::kToe, pair, 8, true);
    w.Define(kVehicleClassKey, VehicleKey::kEngineBraking, f, 4, true);
    w.Define(kVehicleClassKey, VehicleKey::kSpeedBandGrip, pair, 8, true);
    w.Define(kVehicleClassKey, VehicleKey::kSpeedBandFactor, f, 4, true);
    // The one keyed attribute not flagged as an array: a car refers to a single nitrous
    // collection, and AddVehicle writes it with Set instead of SetArray.
    w.Define(kVehicleClassKey, VehicleKey::kNos, ref, 12);
    w.Define(kVehicleClassKey, VehicleKey::kTrueMetrics, metricValue, 8, true);
    w.Define(kVehicleClassKey, VehicleKey::kRatingBias, metricValue, 8, true);

    w.AddClass(kNosClassKey, kNosLayoutSize);
    if (pvehicleClass) {
        w.AddClass(kPVehicleClassKey, 0);
        w.Define(kPVehicleClassKey, kVehicleReferencesKey, ref, 12, true);
    }
}

void DefinePerformanceClasses(Attrib::VaultWriter& w) {
    const uint32_t f = Type("QZ::Reflection::Float");
    // The four layout bytes hold the mode that AddStats writes at offset 0.
    w.AddClass(kPerformanceStatsClassKey, 4);
    w.Define(kPerformanceStatsClassKey, kMetricRangesKey, Type("MetricRange"), 12, true);
    w.AddClass(kPerformanceTiersClassKey, 0);
    w.Define(kPerformanceTiersClassKey, kTierThresholdsKey, f, 4, true);
    w.AddClass(kPerformanceFormulasClassKey, 0);
    w.Define(kPerformanceFormulasClassKey, kFormulaTermsKey, Type("FormulaTerm"), 12, true);
}

void DefineClasses(Attrib::VaultWriter& w, bool pvehicleClass) {
    DefineVehicleClasses(w, pvehicleClass);
    DefinePerformanceClasses(w);
}

// Later writes to the same offset replace earlier ones, so the order matters: the named figures go
// first, the raw offset pairs next, the torque curve last. A pair aimed at the mass offset
// therefore beats car.mass, and of two pairs with the same offset the later one stands.
void AddVehicle(Attrib::VaultWriter& w, uint32_t key, const CarSpec& car) {
    const uint32_t c = kVehicleClassKey;
    w.AddCollection(c, key);
    const auto put = [&](uint32_t offset, float v) { w.SetLayout(c, key, offset, v); };
    put(VehicleLayout::kFrontGripDivisor, car.frontGripDivisor);
    put(VehicleLayout::kShiftTime, car.shiftTime);
    // Index 0 is the front axle and 1 the rear; each pair of figures sits in adjacent floats,
    // hence the step of 4 bytes.
    for (int axle = 0; axle < 2; ++axle) {
        put(VehicleLayout::kSectionWidth + 4 * axle, car.sectionWidth[axle]);
        put(VehicleLayout::kAspectRatio + 4 * axle, car.aspectRatio[axle]);
        put(VehicleLayout::kRimSize + 4 * axle, car.rimSize[axle]);
        put(VehicleLayout::kBrakeTorque + 4 * axle, car.brakeTorque[axle]);
    }
    put(VehicleLayout::kFrontDriveShare, car.frontDriveShare);
    put(VehicleLayout::kRedLineRpm, car.redLine);
    put(VehicleLayout::kMinRpm, car.minRpm);
    put(VehicleLayout::kMass, car.mass);
    put(VehicleLayout::kInductionGainLow, car.gainLow);
    put(VehicleLayout::kInductionGainHigh, car.gainHigh);
    put(VehicleLayout::kFinalDrive, car.finalDrive);
    put(VehicleLayout::kDragCoefficient, car.drag);
    put(VehicleLayout::kDownforceCoefficient, car.downforce);
    for (const auto& [offset, value] : car.layout)
        put(offset, value);

    // The torque curve: points normalised over their ranges, natural ends.
    if (!car.torque.empty()) {
        const size_t n = car.torque.size();
        // The x range is read from the first and last points, which relies on the points being in
        // ascending rpm order. The torque range has to be searched, since the peak can lie between
        // them.
        float xMin = car.torque.front().first, xMax = car.torque.back().first;
        float yMin = car.torque[0].second, yMax = car.torque[0].second;
        for (const auto& p : car.torque) {
            yMin = std::min(yMin, p.second);
            yMax = std::max(yMax, p.second);
        }
        if (yMax == yMin) yMin = 0.0f; // a flat curve sits at the top of its range
        std::vector<float> x(n), y(n), y2(n);
        for (size_t i = 0; i < n; ++i) {
            // The default points (1000, 250), (4000, 350), (7000, 280) become x = 0, 0.5, 1 and y
            // = 0, 1, 0.3. A curve of one point has no x range and takes x = 0 instead of dividing
            // by zero.
            x[i] = xMax != xMin ? (car.torque[i].first - xMin) / (xMax - xMin) : 0.0f;
            y[i] = (car.torque[i].second - yMin) / (yMax - yMin);
        }
        // Computed from the normalised points, so the derivatives belong to the stored x and y and
        // not to rpm and torque.
        SplineSecondDerivatives(x.data(), y.data(), int(n), 1000.0f, 1000.0f, y2.data());
        Curve curve;
        curve.xMin = xMin;
        curve.xMax = xMax;
        curve.yMin = yMin;
        curve.yMax = yMax;
        curve.xCount = curve.yCount = curve.y2Count = uint32_t(n);
        // The whole record is copied before its three pointers are set; copying it afterwards
        // would wipe them. The sample arrays lie outside the record, in data appended to the
        // vault.
        w.SetLayoutBytes(c, key, VehicleLayout::kTorqueCurve, &curve, sizeof curve);
        const uint32_t xs = w.AppendData(x.data(), uint32_t(n * 4));
        const uint32_t ys = w.AppendData(y.data(), uint32_t(n * 4));
        const uint32_t y2s = w.AppendData(y2.data(), uint32_t(n * 4));
        w.SetLayoutPointer(c, key, VehicleLayout::kTorqueCurve + 16, xs);
        w.SetLayoutPointer(c, key, VehicleLayout::kTorqueCurve + 24, ys);
        w.SetLayoutPointer(c, key, VehicleLayout::kTorqueCurve + 32, y2s);
    }

    const auto floats = [&](uint32_t attribute, const std::vector<float>& v) {
        // An empty vector leaves the attribute out of the collection altogether.
        if (!v.empty()) w.SetArray(c, key, attribute, 4, uint16_t(v.size()), v.data());
    };
    // Flattens the pairs into consecutive floats. The count passed is of pairs, each 8 bytes: the
    // default twelve grip pairs give 24 floats and a count of 12.
    const auto pairs = [&](uint32_t attribute, const std::vector<std::pair<float, float>>& v) {
        std::vector<float> flat;
        for (const auto& p : v) {
            flat.push_back(p.first);
            flat.push_back(p.second);
        }
        if (!v.empty()) w.SetArray(c, key, attribute, 8, uint16_t(v.size()), flat.data());
    };
    floats(VehicleKey::kGearRatio, car.gears);
    floats(VehicleKey::kGearEfficiency, car.efficiency);
    floats(VehicleKey::kSpeedLimiter, car.speedLimiter);
    pairs(VehicleKey::kToe, car.toe);
    floats(VehicleKey::kEngineBraking, car.engineBraking);
    pairs(VehicleKey::kSpeedBandGrip, car.bandGrip);
    floats(VehicleKey::kSpeedBandFactor, car.bandFactor);
    if (car.nos != 0) w.Set(c, key, VehicleKey::kNos, Attrib::RefSpec(kNosClassKey, car.nos));
    if (!car.trueMetrics.empty())
        w.SetArray(c, key, VehicleKey::kTrueMetrics, 8, uint16_t(car.trueMetrics.size()),
                   car.trueMetrics.data());
    if (!car.ratingBias.empty())
        w.SetArray(c, key, VehicleKey::kRatingBias, 8, uint16_t(car.ratingBias.size()),
                   car.ratingBias.data());
}

void AddNos(Attrib::VaultWriter& w, uint32_t key, float gain, float duration) {
    w.AddCollection(kNosClassKey, key);
    w.SetLayout(kNosClassKey, key, 0, gain);
    w.SetLayout(kNosClassKey, key, 24, duration);
}

void AddPVehicle(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& references) {
    w.AddCollection(kPVehicleClassKey, key);
    std::vector<Attrib::RefSpec> refs;
    // A zero key still takes a slot, as an empty reference, so that the later references keep
    // their index.
    for (uint32_t r : references)
        refs.push_back(r != 0 ? Attrib::RefSpec(kVehicleClassKey, r) : Attrib::RefSpec());
    w.SetArray(kPVehicleClassKey, key, kVehicleReferencesKey, 12, uint16_t(refs.size()), refs.data());
}

void AddStats(Attrib::VaultWriter& w, uint32_t key, int32_t mode,
              const std::vector<MetricRangeElement>& ranges) {
    w.AddCollection(kPerformanceStatsClassKey, key);
    w.SetLayout(kPerformanceStatsClassKey, key, 0, mode);
    // Written even when the list is empty, unlike the optional arrays of AddVehicle.
    w.SetArray(kPerformanceStatsClassKey, key, kMetricRangesKey, 12, uint16_t(ranges.size()), ranges.data());
}

void AddTiers(Attrib::VaultWriter& w, const char* collection, const std::vector<float>& thresholds) {
    const uint32_t key = Attrib::StringToKey(collection);
    w.AddCollection(kPerformanceTiersClassKey, key);
    w.SetArray(kPerformanceTiersClassKey, key, kTierThresholdsKey, 4, uint16_t(thresholds.size()),
               thresholds.data());
}

void AddFormula(Attrib::VaultWriter& w, const char* composite, const std::vector<FormulaTermElement>& terms) {
    const uint32_t key = Attrib::StringToKey(composite);
    w.AddCollection(kPerformanceFormulasClassKey, key);
    w.SetArray(kPerformanceFormulasClassKey, key, kFormulaTermsKey, 12, uint16_t(terms.size()), terms.data());
}

} // namespace VehicleWriter
