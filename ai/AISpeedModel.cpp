#include "ai/AISpeedModel.h"

#include "core/Math.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/chassis/Tire.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The nitrous tuning: word 0 is the extra power share with nitrous.
constexpr uint32_t kNitrousTuningClass = 0x40DFADC5u;
constexpr uint32_t kNitrousTuningDefault = 0xB1669F64u;

// The road's bank as the curve sees it: banked into the curve it helps.
float EffectiveBank(float bank, float curvature) {
    return bank * curvature > 0.0f ? -std::fabs(bank) : std::fabs(bank);
}

float GradeFactor(float grade) {
    return 1.0f / std::sqrt(grade * grade + 1.0f);
}

float NitrousShare(const Attrib::Instance& vehicle) {
    Attrib::Instance tuning(kNitrousTuningClass, vehicle.GetCollectionKey());
    if (!tuning.IsValid()) tuning = Attrib::Instance(kNitrousTuningClass, kNitrousTuningDefault);
    const Attrib::Collection* c = tuning.GetCollection();
    if (c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() < 4 ||
        tuning.GetLayoutPointer() == nullptr)
        return 0.0f;
    float share;
    std::memcpy(&share, tuning.GetLayoutPointer(), sizeof share);
    return FiniteOrZero(share);
}

// The tyres' friction coefficient: the front tyre's law at a slip of 0.13
// under unit load, with the car's front grip band, evaluated twice so that
// the second pass sees the first pass's load at the rated load.
float TyreCoefficient(const Attrib::Instance& vehicle, float mass) {
    TireCoefficients q;
    FillTireCoefficients(vehicle, q, false);
    float band[2] = {0.0f, 0.0f};
    Physics::ReadElements(vehicle, Physics::VehicleKey::kSpeedBandGrip, band, sizeof band, 1);
    q.q[TireCoefficients::kSlipRatio] = 0.13f;
    q.q[TireCoefficients::kMass] = mass;
    q.q[TireCoefficients::kLoad] = 1.0f;
    q.q[TireCoefficients::kSurfaceFriction] = 1.0f;
    q.q[TireCoefficients::kGrip] = FiniteOrZero(band[0]);
    float out[3];
    TireForces(q, out);
    q.q[TireCoefficients::kStoredLoad] = out[2];
    TireForces(q, out);
    return FiniteOrZero(out[0]);
}

} // namespace

AISpeedModel BuildSpeedModel(const Attrib::Instance& vehicle, const IChassis* chassis) {
    AISpeedModel m;
    const Physics::VehicleView view(vehicle);
    const Attrib::Collection* c = vehicle.GetCollection();
    float mass = 0.0f;
    if (c != nullptr && c->GetClass() != nullptr && vehicle.GetLayoutPointer() != nullptr &&
        c->GetClass()->GetLayoutSize() >= Physics::VehicleLayout::kMass + 4)
        mass = view.Float(Physics::VehicleLayout::kMass);
    if (!(std::isfinite(mass) && mass > 0.0f)) return m;
    float rpm = 0.0f;
    const float torque = Physics::Info::GetPeakTorque(vehicle, &rpm) * 1.3558f; // N m
    m.power = FiniteOrZero(torque * rpm * 0.10471976f * 0.8f / mass);
    m.nitrousPower = FiniteOrZero(m.power * (1.0f + NitrousShare(vehicle)));
    const float tyre = TyreCoefficient(vehicle, mass);
    m.grip = tyre * 0.51f;
    m.traction = tyre * 0.76f;
    if (chassis != nullptr) {
        m.downforce = FiniteOrZero(chassis->GetAeroCoefficient() / mass);
        m.drag = FiniteOrZero(chassis->GetDragCoefficient() / mass);
    }
    return m;
}

AISpeedModel ScaleModel(const AISpeedModel& model, float t, float g, float s) {
    AISpeedModel m = model;
    const float s3 = s * s * s;
    m.power *= s3;
    m.nitrousPower *= s3;
    m.grip *= g;
    m.traction *= t;
    m.gravity = 9.8f;
    return m;
}

float CorneringLimit(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale) {
    const float b = EffectiveBank(bank, curvature);
    const float n = m.gravity * gripScale * (b + m.grip) * GradeFactor(grade);
    const float d = (m.curveFactor * curvature * curvature + std::fabs(curvature)) * (1.0f - m.grip * b) -
                    m.downforce * m.grip * std::sqrt(b * b + 1.0f);
    // No lateral demand, or none the grip cannot meet: nothing limits.
    if (!(d >= n * 1e-8f) || !(d > 0.0f)) return 10000.0f;
    return std::sqrt(std::max(n, 0.0f) / d);
}

float Traction(const AISpeedModel& m, float curvature, float grade, float bank, float speed,
               float gripScale) {
    const float b = EffectiveBank(bank, curvature);
    const float v2 = speed * speed;
    const float a = v2 * (m.curveFactor * curvature * curvature + std::fabs(curvature));
    const float f =
        v2 * m.downforce + (a * b + m.gravity * gripScale * GradeFactor(grade)) / std::sqrt(b * b + 1.0f);
    const float r = a / (m.grip * f);
    // A demand the grip cannot carry (or no grip at all) leaves nothing.
    if (!(r < 1.0f)) return 0.0f;
    return std::sqrt(1.0f - r * r) * m.traction * f;
}

float Acceleration(const AISpeedModel& m, float curvature, float grade, float bank, float speed,
                   bool nitrous) {
    const float p = nitrous ? m.nitrousPower : m.power;
    return std::min(p / std::max(speed, 13.888889f), Traction(m, curvature, grade, bank, speed, 1.0f)) -
           m.drag * speed * speed - m.gravity * grade * GradeFactor(grade);
}

float Braking(const AISpeedModel& m, float curvature, float grade, float bank, float speed, float gripScale) {
    return Traction(m, curvature, grade, bank, speed, gripScale) + m.drag * speed * speed +
           m.gravity * grade * GradeFactor(grade);
}
