#pragma once
// What the sound system asks of parts that are not in this library yet:
// the speech and music layer above it, gameplay's race status, the running
// cinematic, the front end's options, and the game-audio parts that come
// with their own work (listeners, dynamic mixer, splicer, engine-rev
// manager, effect players, the car-state list and its connections). Each is
// an interface whose own methods are what happens until the owner installs
// its implementation (the program entry, or the part's own start-up); tests
// put a stand-in in place for a scope with AudioServiceOf<I>::Scoped.
#include "core/Service.h"

#include <cstdint>

class QZX_CarState;
class QZXFrontEnd;
class QZXCommon;
class XJAudioResourceAllocator;

// The game speech module and its request queue.
class AudioSpeechServices {
public:
    virtual ~AudioSpeechServices() = default;
    virtual void Init(int /*mode*/) {}
    virtual void Unload() {}
    virtual void Update(float /*dt*/) {}
    // The speech request service, run from the frame while pause reason 5 is active.
    virtual void ServiceRequests() {}
    virtual void ClearAllRequests() {}
    virtual void Stop() {}
    // The pause notice of category 1 (the module does nothing with it).
    virtual void PauseNotice(bool /*paused*/) {}
};

// The interactive music streaming library.
class AudioMusicServices {
public:
    virtual ~AudioMusicServices() = default;
    // Pauses (1) or resumes (0) a stream, -1 for every stream.
    virtual void PauseStreaming(int /*stream*/, int /*pause*/) {}
};

// The sound AI and its music flow.
class AudioSoundAIServices {
public:
    virtual ~AudioSoundAIServices() = default;
    virtual bool HasMusicFlow() { return false; }
    virtual void UpdateMusicFlow() {}
};

// The audio listeners.
class AudioListenerServices {
public:
    virtual ~AudioListenerServices() = default;
    virtual void Update() {}
    // The view kind of a listener.
    virtual int ViewKind(int /*listener*/) { return 0; }
};

// The dynamic mixer that the sound system holds.
class AudioMixerServices {
public:
    virtual ~AudioMixerServices() = default;
    virtual void Init(int /*a*/, int /*b*/, XJAudioResourceAllocator* /*allocator*/) {}
    virtual void SetViewKind(int /*kind*/) {}
    virtual void Update(float /*dt*/) {}
    virtual void Clear() {}
    // The mix map block (kept, not owned).
    virtual void SetMixMap(void* /*block*/, int /*size*/) {}
};

// The splice manager.
class AudioSplicerServices {
public:
    virtual ~AudioSplicerServices() = default;
    virtual void Create(int /*voices*/, int /*stereoVoices*/) {}
    virtual void Destroy() {}
};

// The cinematic engine-rev manager.
class AudioRevServices {
public:
    virtual ~AudioRevServices() = default;
    virtual void Create() {}
    virtual void Destroy() {}
    virtual bool Exists() { return false; }
    virtual void MapActors() {}
    // Frees the rev data and sends the engine-rev message to "RevOFF".
    virtual void FreeRevData() {}
};

// The front-end and common effect players.
class AudioEffectPlayerServices {
public:
    virtual ~AudioEffectPlayerServices() = default;
    virtual QZXFrontEnd* CreateFrontEnd() { return nullptr; }
    virtual QZXCommon* CreateCommon() { return nullptr; }
    virtual void Start(QZXFrontEnd* /*player*/, int /*slot*/) {}
    virtual void Start(QZXCommon* /*player*/, int /*slot*/) {}
    virtual void Update(QZXFrontEnd* /*player*/, float /*time*/) {}
    virtual void Update(QZXCommon* /*player*/, float /*time*/) {}
    virtual void Delete(QZXFrontEnd* /*player*/) {}
    virtual void Delete(QZXCommon* /*player*/) {}
};

// The car-state list and the vehicle sound connections.
class AudioCarServices {
public:
    virtual ~AudioCarServices() = default;
    // The car state after `after` in list order (null: the first); null at the end.
    virtual QZX_CarState* NextCarState(QZX_CarState* /*after*/) { return nullptr; }
    // The car state's audio class (0 player car) and its owner key.
    virtual int AudioClass(QZX_CarState* /*car*/) { return 0; }
    virtual uint32_t OwnerKey(QZX_CarState* /*car*/) { return 0; }
    // Sets the sounds-ready flag of the car state of every open connection.
    virtual void MarkSoundsReady() {}
    // Clears the AI engine banks' key lists, pair list and engine-to-car list.
    virtual void ClearAIEngineBankLists() {}
};

// Gameplay's live race status.
class AudioRaceServices {
public:
    virtual ~AudioRaceServices() = default;
    // True when the race status exists, its race-activity word is not 0 and
    // it holds race parameters.
    virtual bool HasActiveRaceWithParameters() { return false; }
    // The current race's mode (3 drag), 0 without one.
    virtual int CurrentRaceMode() { return 0; }
};

// The running cinematic.
class AudioCinematicServices {
public:
    virtual ~AudioCinematicServices() = default;
    virtual bool Exists() { return false; }
    virtual void RequestContinue() {}
};

// The front end: options by data id and the current language.
class AudioFrontEndServices {
public:
    virtual ~AudioFrontEndServices() = default;
    virtual bool GetFloat(int /*id*/, float* /*out*/) { return false; }
    virtual bool GetInt(int /*id*/, int* /*out*/) { return false; }
    virtual int CurrentLanguage() { return 0; }
    // The 16-bit master-volume word of the start-up settings (10 from start-up).
    virtual int MasterVolumeWord() { return 10; }
};

// Each interface is its own null implementation: a service is the shared
// typed-service slot of the interface.
template <class Interface> using AudioServiceOf = Service<Interface, Interface>;

// The installed service of a kind (the one that does nothing until one is
// installed).
template <class Interface> Interface& AudioService() {
    return AudioServiceOf<Interface>::Get();
}

// Installs a service (null puts the one that does nothing back) and returns
// the one it replaces (null for the one that does nothing).
template <class Interface> Interface* InstallAudioService(Interface* service) {
    return AudioServiceOf<Interface>::Install(service);
}
