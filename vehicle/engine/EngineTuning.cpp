/*
 * Tuning records are copied here from attribute data into plain structs that the engine can use
 * without further lookups. Fixed fields are read by byte offset and arrays by attribute key, with
 * floats passed through FiniteOrZero on the way. Two things are not copied: the torque curve and
 * the throttle table values stay in their records and are only pointed to, so those records must
 * outlive the results. ReferencedOrDefault finds the collection a reference names, or the class
 * default.
 */
#include "vehicle/engine/EngineTuning.h"

#include "attrib/Database.h"
#include "core/Math.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>

namespace {

float LayoutFloat(const Attrib::Instance& instance, uint32_t offset) {
    float v = 0.0f;
    // The copy avoids reading a float through a byte pointer, which would break aliasing rules.
    // The offset is not checked here, so it must leave four bytes within the layout.
    std::memcpy(&v, static_cast<const uint8_t*>(instance.GetLayoutPointer()) + offset, sizeof v);
    return FiniteOrZero(v);
}

// Reads up to `capacity` floats of an array attribute; non-finite entries
// read 0. The number read.
int ReadFloats(const Attrib::Instance& instance, uint32_t key, float* out, int capacity) {
    // Only the entries read are written; those past the returned count keep what the caller put
    // there.
    const int n = int(Physics::ReadElements(instance, key, out, sizeof(float), uint32_t(capacity)));
    for (int i = 0; i < n; ++i)
        out[i] = FiniteOrZero(out[i]);
    return n;
}

// A curve read from data is used only when its arrays are there for the
// counts it claims and its ranges are finite; otherwise it reads empty.
Curve CheckedCurve(const Curve& c) {
    // A null array is accepted when its count is 0, since an empty curve needs no points.
    if (!std::isfinite(c.xMin) || !std::isfinite(c.xMax) || !std::isfinite(c.yMin) ||
        !std::isfinite(c.yMax) || (c.xCount > 0 && c.X == nullptr) || (c.yCount > 0 && c.Y == nullptr) ||
        (c.y2Count > 0 && c.Y2 == nullptr))
        return Curve{};
    return c;
}

} // namespace

float CurveDuration(const Curve& curve) {
    const int n = curve.PointCount();
    float d = curve.xMax;
    // X holds positions as fractions of the range, so the last point is scaled back: a range of 0
    // to 0.4 with a last X of 0.5 lasts 0.2. Without points the duration is xMax.
    if (n > 0 && curve.X != nullptr) d = curve.xMin + curve.X[n - 1] * (curve.xMax - curve.xMin);
    return std::isfinite(d) && d > 0.0f ? d : 0.0f;
}

void LoadEngineTuning(const Attrib::Instance& vehicle, EngineTuning& out) {
    // Clearing first matters because the array reads below may fill only part of their targets;
    // figures of an earlier car would otherwise remain.
    out = EngineTuning{};
    const Physics::VehicleView v(vehicle);
    const Attrib::Instance& layout = v.GetInstance();
    using namespace Physics::VehicleLayout;
    out.torque = &v.TorqueCurve();
    out.redLine = LayoutFloat(layout, kRedLineRpm);
    out.maxRpm = LayoutFloat(layout, EngineLayout::kMaxRpm);
    out.idle = LayoutFloat(layout, kMinRpm);
    out.gainLow = LayoutFloat(layout, kInductionGainLow);
    out.gainHigh = LayoutFloat(layout, kInductionGainHigh);
    out.finalDrive = LayoutFloat(layout, kFinalDrive);
    out.flywheel = LayoutFloat(layout, kFlywheel);
    out.driveSplit = LayoutFloat(layout, kFrontDriveShare);
    out.launchSlip = LayoutFloat(layout, EngineLayout::kLaunchSlip);
    out.firstGearUpshiftFactor = LayoutFloat(layout, EngineLayout::kFirstGearUpshiftFactor);
    out.upshiftFactor = LayoutFloat(layout, EngineLayout::kUpshiftFactor);
    // Only the first two words of the 12-byte reference are taken from the record; the third keeps
    // the value set by the reset above.
    std::memcpy(static_cast<void*>(&out.inductionRef),
                static_cast<const uint8_t*>(layout.GetLayoutPointer()) + EngineLayout::kInductionRef,
                2 * sizeof(uint32_t));

    Curve stored[EngineTuning::NUM_SHIFT_CURVES];
    const uint32_t n = Physics::ReadElements(vehicle, EngineKey::kShiftCurves, stored, sizeof(Curve),
                                             EngineTuning::NUM_SHIFT_CURVES);
    for (uint32_t i = 0; i < n; ++i) {
        // A rejected curve is replaced by an empty one, and the duration is taken from the checked
        // copy, so it never follows a null X.
        out.shift[i] = CheckedCurve(stored[i]);
        out.shiftDuration[i] = CurveDuration(out.shift[i]);
        stored[i].Clear(); // the copies read the vault's arrays; nothing is owned here
    }

    // This count also bounds Efficiency() and sets TopGear(). It includes reverse and neutral, so
    // 8 ratios mean top gear 7, the sixth forward gear.
    out.ratioCount = ReadFloats(vehicle, EngineKey::kGearRatio, out.ratio, EngineTuning::kMaxGears);
    ReadFloats(vehicle, EngineKey::kGearEfficiency, out.efficiency, EngineTuning::kMaxGears);
    out.brakingCount = ReadFloats(vehicle, EngineKey::kEngineBraking, out.braking, EngineTuning::kMaxBraking);
    ReadFloats(vehicle, EngineKey::kNeutralBraking, &out.neutralBraking, 1);
    ReadFloats(vehicle, EngineKey::kPerfectShiftWidth, out.perfectWidth, kShiftPointGears);
    ReadFloats(vehicle, EngineKey::kSpeedLimiter, out.limiterMph, 2);
}

void LoadNitrousTuning(const Attrib::Instance& nitrous, NitrousTuning& out) {
    out = NitrousTuning{};
    // Rebinding the collection to the typed instance ties the offsets below to the nitrous class's
    // layout.
    const NitrousInstance n(nitrous.GetCollection());
    out.params.boost = LayoutFloat(n, NitrousLayout::kBoost);
    out.params.cooldownTime = LayoutFloat(n, NitrousLayout::kCooldown);
    out.params.burnTime = LayoutFloat(n, NitrousLayout::kBurnTime);
    out.params.bottles = static_cast<const uint8_t*>(n.GetLayoutPointer())[NitrousLayout::kBottles];
    out.value = LayoutFloat(n, NitrousLayout::kValue);
}

void LoadShiftPenaltyTuning(const Attrib::Instance& penalty, ShiftPenaltyTuning& out) {
    // No reset is needed, as all three fields are overwritten.
    const ShiftPenaltyInstance p(penalty.GetCollection());
    out.below = LayoutFloat(p, 0);
    out.largest = LayoutFloat(p, 4);
    out.above = LayoutFloat(p, 8);
}

void LoadInductionTuning(const Attrib::Instance& induction, ForcedInductionParams& out) {
    const InductionInstance f(induction.GetCollection());
    const auto* bytes = static_cast<const uint8_t*>(f.GetLayoutPointer());
    out = ForcedInductionParams{};
    std::memcpy(&out.type, bytes, sizeof out.type);
    out.maxBoost = LayoutFloat(f, 4);
    out.spoolTime = LayoutFloat(f, 8);
    out.throttleLimited = bytes[12];
    out.blowOffValve = bytes[13];
    out.lowRpmFraction = LayoutFloat(f, 16);
    out.throttleLow = LayoutFloat(f, 20);
    out.throttleHigh = LayoutFloat(f, 24);
}

Physics::Core::ThrottleTable LoadThrottleTable(const Attrib::AttribAccessor416& accessor) {
    Physics::Core::ThrottleTable t;
    if (!accessor.IsValid()) return t;
    const uint8_t* bytes = accessor.GetLayoutBytes();
    int32_t count = 0;
    std::memcpy(&count, bytes, sizeof count);
    t.lowest = LayoutFloat(accessor, 4);
    t.highest = LayoutFloat(accessor, 8);
    if (count <= 0) return t;
    // The layout's 416 bytes hold a 12-byte header and 101 floats, so a larger count would run
    // past its end.
    t.count = count > int32_t(kThrottleTableMaxValues) ? int32_t(kThrottleTableMaxValues) : count;
    t.values = reinterpret_cast<const float*>(bytes + 12);
    return t;
}

const Attrib::Collection* ReferencedOrDefault(const Attrib::Instance& from, uint32_t key, uint32_t classKey) {
    Attrib::RefSpec ref;
    if (Physics::ReadElements(from, key, &ref, sizeof ref, 1) == 1) {
        const Attrib::Collection* c = ref.GetCollection();
        // The class is checked because the loaders read by fixed offsets: a collection of another
        // class would yield unrelated bytes. A mismatch falls back to the default just as an
        // absent reference does.
        if (c != nullptr && c->GetClassKey() == classKey) return c;
    }
    return Attrib::FindCollection(classKey, Attrib::kDefaultCollectionKey);
}
