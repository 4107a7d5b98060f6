#include "ai/roadnav/PathSpeedModel.h"

#include <algorithm>
#include <cmath>

namespace {

// The road's bank as the curve sees it: banked into the curve it helps.
float EffectiveBank(float bank, float curvature) {
    return bank * curvature > 0.0f ? -std::fabs(bank) : std::fabs(bank);
}

float GradeFactor(float grade) {
    return 1.0f / std::sqrt(grade * grade + 1.0f);
}

} // namespace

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
