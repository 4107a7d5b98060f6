#pragma once
#include <string>

// The garage's flow rows, its scene's screen and camera, the camera moves'
// names for the cinematics at start-up, the starting garage of a profile
// without cars, its answers from the online layer (telemetry rows) and the
// live car a tuning change outside the garage reaches; once, from the
// program entry.
void InstallGarage();
// The root screen manager's garage hooks: the scene refreshed and updated.
void GarageRootRefresh();
void GarageRootUpdate();

// The garage's line of "--summary": the garage screens the run made, in the
// order first made, and the blueprint the customise flow last edited (its
// body kit's type and number, body paint swatch, vinyl layers, first tuning
// value, the engine's and the suspension's package kits (-1 without one),
// the hood and its first shaping value), then the career's cash: "tarmac:
// garage screens A B ...; blueprint kit 2 0, paint 5A1B2C3D, layers 1,
// tuning 0.50, engine 1, suspension -1, hood fitted 0.10; cash 1450", or
// "tarmac: garage not entered".
std::string FormatGarageSummary();
