#pragma once
// Wires the sound system into the program: its start-up step (the bank
// loader, then the sound system), its update in the frame's audio slot with
// the frame time, the renderer's lost-focus pause reason, the loading
// screens' pause reasons and the music streams that the pause reasons
// pause and resume.
namespace render {
class SoundPauses;
}
class AudioMusicServices;

void InstallGameAudio();

// The sound system's answer to the renderer: whether the sound system exists
// and the pause reasons it sets and clears.
render::SoundPauses& SoundPausesForRenderer();

// The music streaming library as the pause reasons reach it: a stream of -1
// stands for every stream.
AudioMusicServices& MusicStreamingForSound();
