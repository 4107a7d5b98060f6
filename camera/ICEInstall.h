#pragma once
// The cinematic camera system in the running game: its start-up, the
// camera-side managers (timer, world), the frame's take tick and mover
// simulation update, and the events it hears (a cinematic moment's take,
// the pause of the cinematic camera, a recorded cinematic's start).
// InstallCameras runs it.
void InstallCinematicCameras();

namespace CameraEvents {
// Requests the take and switches view 1 to the cinematic camera, when one
// player plays.
void OnCinematicMoment(const char* name, int index, int context);
void OnCinematicCameraPause(bool paused);
} // namespace CameraEvents
