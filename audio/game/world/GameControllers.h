#pragma once
// Two controllers of the main sound state that turn the game's state into
// mixer inputs: SFXCTL_GameState mirrors the audio pause categories (word
// i full while category i is paused); SFXCTL_GameFlow reports the race
// mode (grip word 0, drift 1, drag 2, speed 3), a racer having left staging
// (4), the cinematic's phase 5 (5) and low audio detail (6).
#include "audio/game/SndBase.h"

// Whether any racer has left staging (the speech observer's reading; false
// until one is installed, null to remove it).
void SetAudioStagingReader(bool (*reader)());
bool AudioStagingExited();

class SFXCTL_GameState : public SFXCTL {
public:
    const SoundClassRecord* GetClassRecord() const override;
    void PostUpdate() override;
};

class SFXCTL_GameFlow : public SFXCTL {
public:
    const SoundClassRecord* GetClassRecord() const override;
    void PostUpdate() override;
};

AudioMemBase* CreateGameStateController(int createArgument);
AudioMemBase* CreateGameFlowController(int createArgument);
