#pragma once
// The in-game cinematic and the sound system, both ways: the sound system
// asks the running cinematic whether it plays, whether it has car actors and
// which car an actor plays (the engine-rev manager maps actors to car
// records each frame); the cinematic tells the engine-rev manager of each
// scene it loads and when it ends.
#include "audio/game/SoundServices.h"

namespace NIS {
class NISServices;
}

// The sound system's questions, answered from the process's cinematic.
AudioCinematicServices& CinematicAudio();
// The cinematic's calls to the engine-rev manager.
NIS::NISServices& CinematicRevCalls();

// What the cinematic told the engine-rev manager in this run: scenes
// started (and how many of them had their rev file loaded), and stops.
struct CinematicRevCounts {
    int starts = 0;
    int loaded = 0;
    int stops = 0;
};
const CinematicRevCounts& CinematicRevCallCounts();

// Installs both sides; the program entry calls it once.
void InstallCinematicAudio();
