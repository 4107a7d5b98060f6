#pragma once
// The world effects' services: emitter groups from the particle system,
// audio events from the game's sound, the nearest player camera and the
// audio mode from the sound system, a car's damage rig from physics, and
// the player vehicle the debug hot-position requests save and move.
void InstallWorldEffects();

// The car and world render side of the world: the renderer's answers (sky,
// shadow-map sections) and the car side's, which opens a knocked-over
// prop's smackable render connection.
void InstallWorldCarRendering();

// The placed effects' trigger probes: the position of every vehicle that is
// not parked, in render axes; how many were written (at most max).
int VehicleProbes(float (*probes)[3], int max);
