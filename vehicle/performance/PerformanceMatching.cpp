/*
 * Sets a car's physics to reach a target in one metric by blending and measuring. MatchPerformance
 * turns the target into a rating, takes a first weight from GetMatchBlend and puts the blend of
 * the stock and high-end cars into reference 0 of the pvehicle. It then measures that pvehicle
 * and, on a miss of 1% or more, blends once more with a corrected weight. Ratings depend on the
 * loaded performance tables: without ranges they are all 0, the references look equal and the
 * weight stays 0.
 */
#include "vehicle/performance/PerformanceMatching.h"

#include "core/Console.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Physics {
namespace Upgrades {

namespace {

// The request with its target as a rating.
MatchRequest AsRating(const MatchRequest& request, int mode) {
    MatchRequest r = request;
    // A target already marked as a rating passes through, so converting twice does no harm;
    // MatchPerformance converts before it calls GetMatchBlend, which converts again.
    if (r.normalized == 0) {
        r.target = NormalizeMetric(request.target, request.metric, mode);
        r.normalized = 1;
    }
    return r;
}

bool KnownMetric(int metric) {
    return metric >= 0 && metric < kNumMetrics;
}

// The vehicle name of the pvehicle's layout (word 6), for the message.
const char* VehicleName(const Attrib::Instance& pvehicle) {
    const Attrib::Collection* c = pvehicle.GetCollection();
    if (c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() < 28 ||
        pvehicle.GetLayoutPointer() == nullptr)
        return "";
    const char* name;
    std::memcpy(&name, static_cast<const uint8_t*>(pvehicle.GetLayoutPointer()) + 24, sizeof name);
    return name != nullptr ? name : "";
}

} // namespace

float GetMatchBlend(const Attrib::Instance& pvehicle, const MatchRequest& request, int mode) {
    if (!KnownMetric(request.metric)) return 0.0f;
    Info::CorrectedPerformance performance;
    performance.Build(pvehicle, mode);
    const int m = request.metric;
    const float lo = performance.stockTrue.rating[m], hi = performance.highEndTrue.rating[m];
    // Equal reference ratings leave nothing to interpolate between, and the quotients below would
    // divide by zero.
    if (lo == hi) return 0.0f;
    const float a = AsRating(request, mode).target;
    switch (GetMetricDirection(m)) {
    case 0:
        return (a - lo) / (hi - lo);
    case 1:
        return (hi - a) / (hi - lo);
    default:
        return 0.0f;
    }
}

Attrib::Instance& BlendVehicles(Attrib::Instance& out, const Attrib::Instance& own,
                                const Attrib::Instance& stock, const Attrib::Instance& highEnd, float x) {
    DynamicCollectionFromUpgrading(out, stock, highEnd, x);
    // The car's own references can only be copied into a writable collection. When that fails, out
    // is still returned, but without them.
    if (MakeWritable(out, out.IsValid() ? out.GetClassKey() : kVehicleClassKey,
                     "DynamicCollectionFromUpgrading"))
        CopyReferences(out, own);
    return out;
}

bool MatchPerformance(Attrib::Instance& pvehicle, const MatchRequest& request, int mode) {
    if (!pvehicle.IsValid()) {
        ConsolePrintf(
            "UPGRADE WARNING : (Physics::Upgrades::MatchPerformance) pvehicle is not a valid instance\n");
        return false;
    }
    int first = 1, second = 2;
    GetReferenceSlots(mode, &first, &second);
    const Attrib::Instance stock = Info::ReferenceVehicle(pvehicle, first);
    const Attrib::Instance highEnd = Info::ReferenceVehicle(pvehicle, second);
    if (!stock.IsValid() || !highEnd.IsValid()) {
        ConsolePrintf(
            "UPGRADE WARNING (Physics::Upgrades::MatchPerformance) the pvehicle does not reference valid "
            "blue print stock and/or high end cars\n");
        return false;
    }
    const MatchRequest wanted = AsRating(request, mode);
    const float b = GetMatchBlend(pvehicle, wanted, mode);
    const bool below = b<0.0f, above = b> 1.0f;
    // Limits the weight to 0..1; a value that is not a number also becomes 0, because it fails the
    // first comparison.
    float P = b > 0.0f ? (b < 1.0f ? b : 1.0f) : 0.0f;
    ConsolePrintf("Performance Matching was requested for vehicle %s against %s. Blending value : %f \n",
                  VehicleName(pvehicle), GetMetricName(request.metric), double(P));
    if (!KnownMetric(request.metric)) {
        CollectGarbage();
        return false;
    }
    // Taken before the loop, because slot 0 names the blend after the first pass while both passes
    // need the references of the original physics.
    const Attrib::Instance own = Info::ReferenceVehicle(pvehicle, 0);
    if (!MakeWritable(pvehicle, kPVehicleClassKey, "DynamicPVehicleFromMatching")) {
        CollectGarbage();
        return false;
    }
    const int m = request.metric;
    for (int pass = 0; pass < 2; ++pass) {
        Attrib::Instance blended;
        BlendVehicles(blended, own, stock, highEnd, P);
        // Build measures whatever slot 0 names, so the blend has to be in place before the
        // measurement.
        SetReference(pvehicle, kVehicleReferencesKey, 0, blended);
        Info::CorrectedPerformance performance;
        performance.Build(pvehicle, mode);
        const float G = performance.stockTrue.rating[m], H = performance.highEndTrue.rating[m];
        const float I = performance.ratings[m];
        const float T = below ? G : (above ? H : wanted.target);
        const float E = (I - T) / std::max({T, I, 1e-6f});
        const float R = std::max(std::min(I, H), G);
        // The negated comparison also stops on an error that is not a number. A weight of exactly
        // 0 or 1 is kept, as the target then lies at or beyond a reference.
        if (pass > 0 || !(std::fabs(E) >= 0.01f) || !(P > 0.0f && P < 1.0f) || !(H > G)) break;
        float next;
        // Rescales the weight along the line from the measured rating to the stock end (too high)
        // or the high-end one (too low). With G = 0.2, H = 0.8, T = 0.5 and P = 0.5, a measured
        // 0.6 gives 0.5 x 0.3 / 0.4 = 0.375, and a measured 0.4 gives 0.5 + 0.5 x 0.1 / 0.4 =
        // 0.625.
        if (E > 0.0f)
            next = R - G != 0.0f ? P * (T - G) / (R - G) : P;
        else
            next = H - R != 0.0f ? P + (1.0f - P) * (T - R) / (H - R) : P;
        if (!std::isfinite(next)) break;
        P = next;
    }
    CollectGarbage();
    return true;
}

} // namespace Upgrades
} // namespace Physics
