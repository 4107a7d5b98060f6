#pragma once
// Writes the driving camera's tuning into a vault: the CameraSettings class
// with one collection per point of view, and the per-car render class whose
// "default" collection names the nine points of view (the sample car and the
// tests' cars use it).
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace CameraWriters {

// One point of view's figures; speeds are miles per hour, angles degrees,
// times seconds. Each speed term is flat over every speed.
struct PovFigures {
    float position = 5.5f; // distance behind the car (negative: ahead of it)
    float height = 1.6f;   // above the car's base point
    float fov = 77.0f;
    float pitch = 2.0f;
    float tilt = 0.0f;
    float sideOffset = 0.0f;
    float eyeDuration = 0.2f;
    float targetDuration = 0.1f;
    float fovDuration = 0.5f;
    float upDuration = 0.5f;
    float directionDuration = 0.3f;
    float directionLock = 100.0f; // percent of the travel direction from the velocity
    bool hood = false;
    bool bumper = false;
    bool snapOnSelect = false;
};

// The sample's nine points of view: bumper, hood, near, far and farther
// chase, then the staged, paused, slot-car and spare views.
PovFigures SamplePov(int pov);

// The collection key of a point of view's settings ("camera_pov<n>").
uint32_t PovCollectionKey(int pov);

// The CameraSettings attributes the driving camera reads by name (the class
// itself added by the caller, with a layout of CameraSettingsData::
// kLayoutSize bytes or more).
void DefineCameraSettings(Attrib::VaultWriter& w);
// One point of view's values in an existing collection of CameraSettings
// (the front end's availability byte is left alone).
void SetPovValues(Attrib::VaultWriter& w, uint32_t collection, const PovFigures& figures);

// Adds and defines both classes and writes the nine points of view, the
// CameraSettings "default" (the near chase camera) and the render class's
// "default" collection naming the nine.
void WriteCameraSettings(Attrib::VaultWriter& w, const PovFigures (&povs)[9]);
// The trackside camera's sway class and the race-start camera's settings,
// each with its "default" collection: a gentle lift of the aim and two
// noise records for the trackside camera, a grid view 12 m ahead of the
// start point, 3 m up, looking back at it.
void WriteTracksideCameraSettings(Attrib::VaultWriter& w);
// The sample's points of view, behaviours and trackside cameras.
void WriteSampleCameraSettings(Attrib::VaultWriter& w);

// The classes of the driving camera's behaviours and of its vibration, each
// with the "default" collection every point of view uses: nitrous pulls the
// camera back, braking dips it, a gear change and a hard knock jolt it,
// passing cars tilt it, and the vibration trembles it above walking pace.
// The drift and look-ahead behaviours are defined but left off.
void WriteSampleBehaviours(Attrib::VaultWriter& w);

} // namespace CameraWriters
