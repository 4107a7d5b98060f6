#pragma once
// The cameras in the running game, installed once by the program entry:
// the renderer's view cameras (every view's Camera, made at the renderer's
// start; the movers' answers the frame build reads; the environment faces'
// cameras), the camera update on the simulation's camera events (the
// directors, then the movers), the tracked bodies of the vehicles and the
// world's props, the car drawing's questions about the views' movers, the
// scripts' camera flags, the shake, restart and race-over events, and the
// world's reset.
#include "camera/CameraServices.h"

#include <cstdint>

void InstallCameras();

// The race-over message's action runs the one it finds (the HUD's message)
// and then asks for the track-car camera. InstallCameras calls it; the
// program calls it again once the HUD has set its own action, which
// replaces any other. Calling it again changes nothing.
void ListenForRaceOverMessage();

// The scripts' flags: the cameras' smooth exit, and the drift camera that a
// drift race switches on (1).
bool GetCameraSmoothExit();
uint8_t GetDriftCameraActive();

// The actions of the events the cameras own (public for tests).
namespace CameraEvents {
void OnRestartRace();
void OnWorldReset();
// The 2-second track-car camera when the race-over message's player (an
// index among the local players) has finished with the reasons 0x2A.
void OnRaceOverMessage(int localPlayer);
} // namespace CameraEvents
