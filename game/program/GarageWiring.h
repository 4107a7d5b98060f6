#pragma once
// The garage's flow rows, its scene's screen and camera, the camera moves'
// names for the cinematics at start-up, the starting garage of a profile
// without cars, and its answers from the online layer (telemetry rows);
// once, from the program entry.
void InstallGarage();
// The root screen manager's garage hooks: the scene refreshed and updated.
void GarageRootRefresh();
void GarageRootUpdate();
