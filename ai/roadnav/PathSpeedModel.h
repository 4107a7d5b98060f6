#pragma once
// The speed model the drivers plan with: eight figures per unit of the car's
// mass, and the three questions a speed plan asks of them (how fast a curve
// can be taken, how hard the car can accelerate, how hard it can brake).
// Curvature is signed (1/m), grade a rise per metre, bank the road's bank
// (a slope), speeds in m/s. The drivers build the model from a car's data
// (ai/AISpeedModel.h); the line solver only asks it.
#include <cmath>

struct AISpeedModel {
    float curveFactor = 2.25f; // weight of the squared curvature in the lateral demand
    float nitrousPower = 0.0f; // power per mass with nitrous
    float power = 0.0f;        // power per mass
    float grip = 0.0f;         // lateral friction coefficient
    float traction = 0.0f;     // longitudinal friction coefficient
    float downforce = 0.0f;    // downforce per mass and squared speed
    float drag = 0.0f;         // drag per mass and squared speed
    float gravity = 9.8f;
};
static_assert(sizeof(AISpeedModel) == 32);

// The copy a plan uses: power and nitrous power × s³, grip × g, traction × t,
// gravity 9.8.
AISpeedModel ScaleModel(const AISpeedModel& model, float t, float g, float s);

// The fastest speed through a curve; 10,000 where nothing limits it.
float CorneringLimit(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale);
// The longitudinal force per mass the tyres have left at a speed beside the
// lateral demand of the curve.
float Traction(const AISpeedModel& m, float curvature, float grade, float bank, float speed, float gripScale);
float Acceleration(const AISpeedModel& m, float curvature, float grade, float bank, float speed,
                   bool nitrous);
float Braking(const AISpeedModel& m, float curvature, float grade, float bank, float speed, float gripScale);

// What the model makes of one point of a line, apart from the speed: a plan
// asks the braking of one point at several speeds, and works these out once.
struct SpeedModelPoint {
    float bank = 0.0f;       // the bank as the curve sees it (into the curve: negative)
    float demand = 0.0f;     // lateral demand per squared speed: curveFactor · c² + |c|
    float bankNorm = 1.0f;   // √(bank² + 1)
    float weight = 0.0f;     // gravity · gripScale, on the grade
    float gradeForce = 0.0f; // gravity's pull along the grade
};
SpeedModelPoint ModelPoint(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale);

inline float Traction(const AISpeedModel& m, const SpeedModelPoint& p, float speed) {
    const float v2 = speed * speed;
    const float a = v2 * p.demand;
    const float f = v2 * m.downforce + (a * p.bank + p.weight) / p.bankNorm;
    const float r = a / (m.grip * f);
    // A demand the grip cannot carry (or no grip at all) leaves nothing.
    if (!(r < 1.0f)) return 0.0f;
    return std::sqrt(1.0f - r * r) * m.traction * f;
}
inline float Braking(const AISpeedModel& m, const SpeedModelPoint& p, float speed) {
    return Traction(m, p, speed) + m.drag * speed * speed + p.gradeForce;
}
// Acceleration at a point made by ModelPoint with grip scale 1.
float Acceleration(const AISpeedModel& m, const SpeedModelPoint& point, float speed, bool nitrous);
// The cornering limit, and in point what ModelPoint gives at grip scale 1:
// a forward plan asks both of every point, and they share their roots.
float CorneringLimit(const AISpeedModel& m, float curvature, float grade, float bank, float gripScale,
                     SpeedModelPoint& point);
