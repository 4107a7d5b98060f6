#pragma once
// Wires the input system into the program: its start-up step (the system
// enabled and its devices created, on the platform set with
// SetInputLayerPlatform and SetSteeringWheelKitBackend) and its per-frame
// update in the frame's input slot (also run by the cut-down frame of
// synchronous loads), and the simulation's random generator.
void InstallInputStartup();
