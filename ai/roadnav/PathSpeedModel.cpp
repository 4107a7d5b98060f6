/*
 * Works out how fast a car can corner, accelerate and brake at one point of a line, in figures per
 * unit of mass. Terms that do not depend on speed are gathered in a SpeedModelPoint, which the
 * header's inline functions combine with a speed, so a point can be kept and asked again at
 * another speed. The functions share no state.
 */
#include "ai/roadnav/PathSpeedModel.h"

#include <algorithm>
#include <cmath>

namespace {

// The road's bank as the curve sees it: banked into the curve it helps.
float EffectiveBank(float bank, float curvature) {
    return bank * curvature > 0.0f ? -std::fabs(bank) : std::fabs(bank);
}

float GradeFactor(float grade) {
    // Cosine of the slope angle; multiplied by the grade it gives the sine. Grade 0.75 gives 0.8
    // and 0.6.
    return 1.0f / std::sqrt(grade * grade + 1.0f);
}

} // namespace

AISpeedModel ScaleModel(const AISpeedModel& model, float t, float g, float s) {
    AISpeedModel m = model;
    const float s3 = s * s * s;
    // Where drag alone balances power, speed cubed is power / drag, so the cube scales that top
    // speed by s: 1.1 needs 1.331 times the power.
    m.power *= s3;
    m.nitrousPower *= s3;
    m.grip *= g;
    m.traction *= t;
    m.gravity = 9.8f;
    return m;
}

float CorneringLimit(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale) {
    SpeedModelPoint unused;
    return CorneringLimit(m, curvature, grade, bank, gripScale, unused);
}

float CorneringLimit(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale,
                     SpeedModelPoint& point) {
    const float b = EffectiveBank(bank, curvature);
    const float gf = GradeFactor(grade);
    const float bankNorm = std::sqrt(b * b + 1.0f);
    const float demand = m.curveFactor * curvature * curvature + std::fabs(curvature);
    // The point at grip scale 1, as ModelPoint makes it.
    point.bank = b;
    point.demand = demand;
    point.bankNorm = bankNorm;
    // gripScale stays out of the point and lowers only the returned limit.
    point.weight = m.gravity * 1.0f * gf;
    point.gradeForce = m.gravity * grade * gf;
    const float n = m.gravity * gripScale * (b + m.grip) * gf;
    const float d = demand * (1.0f - m.grip * b) - m.downforce * m.grip * bankNorm;
    // No lateral demand, or none the grip cannot meet: nothing limits.
    if (!(d >= n * 1e-8f) || !(d > 0.0f)) return 10000.0f;
    // The test above keeps n / d within 1e8, so the root meets the 10,000 ceiling without a jump;
    // a negative n gives 0.
    return std::sqrt(std::max(n, 0.0f) / d);
}

SpeedModelPoint ModelPoint(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale) {
    SpeedModelPoint p;
    p.bank = EffectiveBank(bank, curvature);
    p.demand = m.curveFactor * curvature * curvature + std::fabs(curvature);
    p.bankNorm = std::sqrt(p.bank * p.bank + 1.0f);
    const float g = GradeFactor(grade);
    p.weight = m.gravity * gripScale * g;
    p.gradeForce = m.gravity * grade * g;
    return p;
}

float Traction(const AISpeedModel& m, float curvature, float grade, float bank, float speed,
               float gripScale) {
    return Traction(m, ModelPoint(m, curvature, grade, bank, gripScale), speed);
}

float Acceleration(const AISpeedModel& m, float curvature, float grade, float bank, float speed,
                   bool nitrous) {
    return Acceleration(m, ModelPoint(m, curvature, grade, bank, 1.0f), speed, nitrous);
}

float Acceleration(const AISpeedModel& m, const SpeedModelPoint& point, float speed, bool nitrous) {
    const float p = nitrous ? m.nitrousPower : m.power;
    // Below 13.888889 m/s the engine force stays constant, which also avoids dividing by zero at
    // standstill. Drag or a climb can make the result negative.
    return std::min(p / std::max(speed, 13.888889f), Traction(m, point, speed)) - m.drag * speed * speed -
           point.gradeForce;
}

float Braking(const AISpeedModel& m, float curvature, float grade, float bank, float speed, float gripScale) {
    return Braking(m, ModelPoint(m, curvature, grade, bank, gripScale), speed);
}
