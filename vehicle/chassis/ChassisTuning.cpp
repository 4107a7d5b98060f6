/*
 * Reads grip, tyre and curve values for a chassis out of a tuning record. The two grip queries
 * share BandGrip, which picks a front and rear pair by speed band, while the other functions read
 * the record directly. Missing grip bands or layout data yield 0, so callers need not test for
 * them first.
 */
#include "vehicle/chassis/ChassisTuning.h"

#include "core/Math.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMaxBands = 64;

struct GripPair {
    float front, rear;
};
// The attribute read takes sizeof(GripPair) as its element size, so padding would misalign the
// bands.
static_assert(sizeof(GripPair) == 8);

// The band's pair, or zeros without grip bands.
GripPair BandGrip(const Attrib::Instance& tuning, float speed) {
    GripPair bands[kMaxBands];
    const Physics::VehicleView v(tuning);
    const uint32_t n = v.Read(Physics::VehicleKey::kSpeedBandGrip, bands, sizeof(GripPair), kMaxBands);
    if (n == 0) {
        return {0.0f, 0.0f};
    }
    return bands[SpeedBand(speed, static_cast<int>(n))];
}

} // namespace

void FillTireCoefficients(const Attrib::Instance& tuning, TireCoefficients& out, bool rear) {
    // The load fills a consecutive run of slots, whose length must equal the number of values
    // loaded.
    static_assert(TireCoefficients::kFrictionFalloff - TireCoefficients::kRatedLoad + 1 ==
                  Physics::Info::kNumAxleTyreParameters);
    Physics::Info::LoadAxleTyreParameters(tuning, out.q + TireCoefficients::kRatedLoad, rear);
}

float GetGripAtSpeed(const Attrib::Instance& tuning, float speed) {
    const GripPair g = BandGrip(tuning, speed);
    return MaxFloat(g.front, g.rear);
}

float AxleGripAtSpeed(const Attrib::Instance& tuning, float speed, bool rear) {
    const GripPair g = BandGrip(tuning, speed);
    return rear ? g.rear : g.front;
}

float TireRadius(const Attrib::Instance& tuning, bool rear) {
    return Physics::Info::GetTireDiameter(tuning, !rear) * 0.5f;
}

bool ReadCurveAttribute(const Attrib::Instance& instance, uint32_t key, Curve& out) {
    // The old copy is released before being overwritten, or its storage would be lost.
    out.ReleaseClone();
    out = Curve();
    const Attrib::Attribute a = instance.Get(key);
    // The size test comes before the cast, so a smaller element is never read as a Curve.
    if (Physics::ElementSize(a) < sizeof(Curve)) return false;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return false;
    out.Clone(*static_cast<const Curve*>(p));
    return true;
}

float TuningLayoutFloat(const Attrib::Instance& tuning, uint32_t offset) {
    const auto* layout = static_cast<const uint8_t*>(tuning.GetLayoutPointer());
    if (!tuning.IsValid() || layout == nullptr) return 0.0f;
    float x;
    // Copying bytes avoids any alignment or aliasing demand; the offset must lie within the
    // layout.
    std::memcpy(&x, layout + offset, sizeof x);
    return FiniteOrZero(x);
}
