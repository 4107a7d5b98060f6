#pragma once
// The drivers' speed model built from a car's data: its power, tyre grip and
// traction, drag and downforce per unit of mass.
#include "ai/roadnav/PathSpeedModel.h"
#include "attrib/Instance.h"

class IChassis;

// The engine's peak torque (N m) and the engine speed (rev/min) it comes at.
struct AIPeakTorque {
    float torque = 0.0f;
    float rpm = 0.0f;
};
AIPeakTorque PeakTorqueOf(const Attrib::Instance& vehicle);

// The model of a car from its vehicle physics collection, its chassis (drag
// and downforce; none: 0) and its peak torque (read from the collection when
// not given). A car without a usable mass gets no power, grip or traction.
AISpeedModel BuildSpeedModel(const Attrib::Instance& vehicle, const IChassis* chassis);
AISpeedModel BuildSpeedModel(const Attrib::Instance& vehicle, const IChassis* chassis,
                             const AIPeakTorque& peak);

// A word of the car's nitrous tuning (its own collection of the class, else
// the class's default); 0 when absent.
float NitrousTuningWord(const Attrib::Instance& vehicle, int word);
