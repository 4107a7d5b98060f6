/*
 * Boils a car's attribute data and chassis down to the few per-mass figures the path speed model
 * works with. Peak torque comes first, read here or passed in by a caller that already has it;
 * then the mass is checked, since the power, drag and downforce are divided by it and the tyre law
 * takes it as input. Nitrous scales the plain power by a word of its own tuning class.
 */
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

// The nitrous tuning: word 0 is the extra power share with nitrous, word 6
// the seconds one charge lasts.
constexpr uint32_t kNitrousTuningClass = 0x40DFADC5u;
constexpr uint32_t kNitrousTuningDefault = 0xB1669F64u;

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

float NitrousTuningWord(const Attrib::Instance& vehicle, int word) {
    // The nitrous collection is looked up under the same key as the car's own collection; the
    // class default steps in when there is none.
    Attrib::Instance tuning(kNitrousTuningClass, vehicle.GetCollectionKey());
    if (!tuning.IsValid()) tuning = Attrib::Instance(kNitrousTuningClass, kNitrousTuningDefault);
    const Attrib::Collection* c = tuning.GetCollection();
    const uint32_t offset = uint32_t(word) * 4u;
    // Word 6 starts at byte 24, so the layout must hold at least 28 bytes. The test for a negative
    // word is needed because -1 would wrap round and pass the size test.
    if (word < 0 || c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() < offset + 4 ||
        tuning.GetLayoutPointer() == nullptr)
        return 0.0f;
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(tuning.GetLayoutPointer()) + offset, sizeof value);
    return FiniteOrZero(value);
}

AIPeakTorque PeakTorqueOf(const Attrib::Instance& vehicle) {
    AIPeakTorque peak;
    // The call also fills in peak.rpm. The factor turns pound-feet into newton metres: 300 becomes
    // about 407.
    peak.torque = FiniteOrZero(Physics::Info::GetPeakTorque(vehicle, &peak.rpm) * 1.3558f);
    peak.rpm = FiniteOrZero(peak.rpm);
    return peak;
}

AISpeedModel BuildSpeedModel(const Attrib::Instance& vehicle, const IChassis* chassis) {
    return BuildSpeedModel(vehicle, chassis, PeakTorqueOf(vehicle));
}

AISpeedModel BuildSpeedModel(const Attrib::Instance& vehicle, const IChassis* chassis,
                             const AIPeakTorque& peak) {
    AISpeedModel m;
    const Physics::VehicleView view(vehicle);
    const Attrib::Collection* c = vehicle.GetCollection();
    float mass = 0.0f;
    if (c != nullptr && c->GetClass() != nullptr && vehicle.GetLayoutPointer() != nullptr &&
        c->GetClass()->GetLayoutSize() >= Physics::VehicleLayout::kMass + 4)
        mass = view.Float(Physics::VehicleLayout::kMass);
    // Nothing can be divided by a zero, negative or NaN mass, so the model goes back with its
    // defaults.
    if (!(std::isfinite(mass) && mass > 0.0f)) return m;
    // 0.10471976 is pi/30, rev/min to rad/s. For 400 N m at 6000 rev/min and 1500 kg: 400 * 628.3
    // * 0.8 / 1500 = about 134 W/kg.
    m.power = FiniteOrZero(peak.torque * peak.rpm * 0.10471976f * 0.8f / mass);
    m.nitrousPower = FiniteOrZero(m.power * (1.0f + NitrousTuningWord(vehicle, 0)));
    const float tyre = TyreCoefficient(vehicle, mass);
    m.grip = tyre * 0.51f;
    m.traction = tyre * 0.76f;
    if (chassis != nullptr) {
        m.downforce = FiniteOrZero(chassis->GetAeroCoefficient() / mass);
        m.drag = FiniteOrZero(chassis->GetDragCoefficient() / mass);
    }
    return m;
}
