#pragma once
// Wires the sound system into the program: its start-up step (the bank
// loader, then the sound system), the audio attributes once the global vault
// is loaded, its update in the frame's audio slot with the frame time, the
// game flow's front-end and track loads and unloads and the process end, the
// cars' sound connections on the simulation's sound update and the commit of
// their assets, the renderer's lost-focus pause reason, the loading screens'
// pause reasons and the music streams that the pause reasons pause and
// resume.
namespace render {
class SoundPauses;
}

void InstallGameAudio();
// Gameplay's start of a race's sound (at every gameplay start) becomes
// StartRaceAudio, and the rain gameplay sets reaches the renderer; installed
// after gameplay's own world services.
void InstallGameplayAudio();
// Where the sound system reports a problem the run goes on with (a mix map
// it refused); nothing is reported without it.
void SetAudioProblemReport(void (*report)(const char* message));
// Whether the last front-end load's completion came (the bank queue
// drained).
bool FrontEndAudioLoaded();

// The sound system's answer to the renderer: whether the sound system exists
// and the pause reasons it sets and clears.
render::SoundPauses& SoundPausesForRenderer();

