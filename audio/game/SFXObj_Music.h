#pragma once
// The game music object (manager 1, object 0; lookup id 0x40010000). Its
// flags word carries the paused flag of the music pause category and the
// split-screen bit set when a race's audio starts.
#include "audio/game/SndBase.h"

constexpr QZXSoundObjectId kMusicObjectId = 0x40010000u;
constexpr uint32_t kMusicPausedFlag = 0x400;
constexpr uint32_t kMusicSplitScreenFlag = 0x2;

class SFXObj_Music : public CARSFX {
public:
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    uint32_t mFlags = 0;
};
