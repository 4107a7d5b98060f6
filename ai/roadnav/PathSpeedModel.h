#pragma once
// The speed model the drivers plan with: eight figures per unit of the car's
// mass, and the three questions a speed plan asks of them (how fast a curve
// can be taken, how hard the car can accelerate, how hard it can brake).
// Curvature is signed (1/m), grade a rise per metre, bank the road's bank
// (a slope), speeds in m/s. The drivers build the model from a car's data
// (ai/AISpeedModel.h); the line solver only asks it.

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
