#pragma once
// Wires the sound system into the program: its start-up step (the bank
// loader, then the sound system), its update in the frame's audio slot with
// the frame time, the renderer's lost-focus pause reason and the loading
// screens' pause reasons.
namespace render {
class SoundPauses;
}

void InstallGameAudio();

// The sound system's answer to the renderer: whether the sound system exists
// and the pause reasons it sets and clears.
render::SoundPauses& SoundPausesForRenderer();
