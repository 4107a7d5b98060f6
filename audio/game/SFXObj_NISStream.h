#pragma once
// The cinematic audio stream object (manager 0, object 4; lookup id
// 0x40000040). The cinematic player drives it through the sound system's
// cinematic hooks; the stream itself plays once the stream player is part
// of the game, so until then there is nothing to load and it reports itself
// loaded with no request pending.
#include "audio/game/SndBase.h"

constexpr QZXSoundObjectId kNISStreamObjectId = 0x40000040u;

// The stream's ready word, cleared when a scene is prepared.
extern int NISStreamReadyWord;

class SFXObj_NISStream : public CARSFX {
public:
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();

    void SetOwner(void* owner) { mOwner = owner; }
    // Reads the scene's audio attributes.
    virtual void ReadSceneAttributes(void* sceneContext) { mSceneContext = sceneContext; }
    virtual void StartStream() {}
    virtual void ApplyStartOffsets() {}
    virtual void StopStream() {}
    virtual bool HasPendingRequest() const { return false; }
    virtual bool IsLoaded() const { return true; }

    void* mOwner = nullptr;
    void* mSceneContext = nullptr;
    float mVolume = 1.0f; // 0.0 while the cinematic stream category is paused
};
