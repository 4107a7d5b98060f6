#pragma once
// The player views' cameras as the sound system's listeners read them: the
// camera of each view's active mover, its first mover's type and point of
// view, and how many player views there are.
#include "audio/game/SoundServices.h"

// The service that reads the views' movers (for tests).
AudioCameraServices& AudioCamerasFromViews();

// Installs it for the sound system; the program entry calls it once.
void InstallAudioCameras();
