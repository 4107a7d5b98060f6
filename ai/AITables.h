#pragma once
// Lookup tables shared by the AI drivers and controls. The evenly spaced
// tables are read through UniformTable::GetValue; their step factors are set
// before anything can read them.
#include "core/Curve.h"

namespace AI {

// Ten samples over speeds 0..160, read by the ghost driver.
extern const UniformTable GhostTableA;
extern const UniformTable GhostTableB;
extern const UniformTable GhostTableC;

// Three samples over 0..1, read by the human and perpetrator drivers.
extern const UniformTable DriverTable1;
extern const UniformTable DriverTable2;
extern const UniformTable DriverTable3;
extern const UniformTable DriverTable4;
extern const UniformTable DriverTable5;
extern const UniformTable DriverTable6;
extern const UniformTable DriverTable7;

// Piecewise-linear tables, clamped at both ends: G1 (ten points over 0..27)
// for the ghost driver, G2 (nine points over -20..30) for the ghost driver
// and the throttle PID control. Bound on first use, so readers in other
// start-up code see them bound.
const BreakpointTable& TableG1();
const BreakpointTable& TableG2();

} // namespace AI
