#pragma once
// What the sound system asks of parts outside this library: the speech and
// music layer above it, the running cinematic, the camera director's views,
// the world's props and drive-by markers and the front end's options. Each is an interface whose own methods
// are what happens while no implementation is installed (the program entry, or the part's own start-up,
// installs one); tests put a stand-in in place for a scope with AudioServiceOf<I>::Scoped.
#include "core/Service.h"

#include <cstdint>

class CARSFX;
class RideInfo;
namespace UCOM {
class Object;
}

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
    // The module in slot `index` takes the object (null clears it) as its
    // speech sound object.
    virtual void SetSpeechSoundObject(int /*index*/, CARSFX* /*object*/, int /*kind*/) {}
};

// The sound AI and its music flow.
class AudioSoundAIServices {
public:
    virtual ~AudioSoundAIServices() = default;
    virtual bool HasMusicFlow() { return false; }
    virtual void UpdateMusicFlow() {}
    // The racer nearest to the car owned by `self` across the ground (that
    // car left out), when it lies ahead of the sound AI's player: its owner
    // and horizontal distance. Null without a sound AI or such a car.
    virtual UCOM::Object* NearestCarAhead(const UCOM::Object* /*self*/, float& /*distance*/) {
        return nullptr;
    }
    // A float of the sound AI's tuning record at a byte offset; false
    // without a sound AI.
    virtual bool TuningFloat(uint32_t /*offset*/, float& /*out*/) { return false; }
};

// The running cinematic.
class AudioCinematicServices {
public:
    virtual ~AudioCinematicServices() = default;
    virtual bool Exists() { return false; }
    virtual void RequestContinue() {}
    // Its state word (13 while a scene plays), whether it is in a phase (5
    // or 6), whether it reports playing, and whether it has car actors.
    virtual int StateWord() { return 0; }
    virtual bool InPhase(int /*phase*/) { return false; }
    virtual bool IsPlaying() { return false; }
    virtual bool HasCarActors() { return false; }
    // The world id of the car that the actor whose name hashes to
    // `nameHash` plays; false when there is no such actor or it plays no
    // car.
    virtual bool FindCarActor(uint32_t /*nameHash*/, uint32_t& /*worldId*/) { return false; }
    // Whether the front end's movie is playing.
    virtual bool FrontEndMoviePlaying() { return false; }
    // The current scene's key, and its start position (audio frame) and
    // 16-bit heading; false when no scene gives them.
    virtual uint32_t SceneKey() { return 0; }
    virtual bool SceneStart(float /*position*/[3], uint16_t& /*heading*/) { return false; }
};

// A player view's camera as the listeners read it: the matrix's position,
// forward and third rows and the camera's velocity, in the audio frame.
struct AudioCamera {
    float position[3];
    float forward[3];
    float third[3];
    float velocity[3];
};

// The cameras of the player views (views 1 and 2). Without a camera
// director there is no player view, no camera and no camera mover.
class AudioCameraServices {
public:
    virtual ~AudioCameraServices() = default;
    // 0 no player view, 1 one view, 2 two views, 3 a separate camera list.
    virtual int ViewLayoutMode() { return 0; }
    // The camera of a player view; false when the view has none.
    virtual bool GetCamera(int /*view*/, AudioCamera& /*out*/) { return false; }
    // The first camera mover of a player view: its type (1 the driving
    // camera) and its view number; false when the view has no mover.
    virtual bool GetFirstMover(int /*view*/, int& /*type*/, int& /*viewNumber*/) { return false; }
};

// The world's answers the drive-by sounds ask for: objects near a point
// (loose props with their drive-by attributes) and the drive-by markers of
// the track section at a point. Without them the world has neither.
struct AudioProp {
    bool active;             // the prop is moving on its own
    uint32_t attributeClass; // the collection's class key
    uint8_t driveBy;         // the attributes' drive-by flag
    int32_t driveByKind;     // the attributes' kind (0 when absent)
    float transform[4][4];   // its matrix, world frame
    uint32_t key;
};
struct AudioMarker {
    uint32_t triggerType; // 0x10007: a drive-by marker
    uint32_t typeKey;     // the StringHash of the marker's type name
    float position[3];    // the track's frame (the audio frame)
};
class AudioWorldServices {
public:
    virtual ~AudioWorldServices() = default;
    // Up to `capacity` props within `radius` of a world point that carry a
    // smackable; the number written.
    virtual int FindPropsNear(const float /*point*/[3], float /*radius*/, AudioProp* /*out*/,
                              int /*capacity*/) {
        return 0;
    }
    // The triggers of the drivable track section at a point of the track's
    // frame (x and y, z given as -999) whose radius holds it (at most
    // `capacity`, 40 in use); 0 off the track.
    virtual int FindTriggersNear(const float /*point*/[3], AudioMarker* /*out*/, int /*capacity*/) {
        return 0;
    }
    // The positions (audio frame) of the world markers whose name hashes to
    // `nameHash`, in list order, at most `capacity`; the number written.
    virtual int FindMarkers(uint32_t /*nameHash*/, float (* /*out*/)[3], int /*capacity*/) { return 0; }
};

// One entry of the player's jukebox: the track's number, its track
// collection and its play mode (1, 2 and 3 enable it).
struct AudioJukeboxEntry {
    uint32_t track;
    uint32_t trackKey;
    uint8_t mode;
};

// The front end: options by data id, the current language, the player's
// jukebox and the now-playing text. Without a front end there is no
// jukebox and no text.
class AudioFrontEndServices {
public:
    virtual ~AudioFrontEndServices() = default;
    virtual bool GetFloat(int /*id*/, float* /*out*/) { return false; }
    virtual bool GetInt(int /*id*/, int* /*out*/) { return false; }
    virtual void SetInt(int /*id*/, int /*value*/) {}
    virtual void SetFloat(int /*id*/, float /*value*/) {}
    // The jukebox's entries (at most 40); false past its count.
    virtual int JukeboxCount() { return 0; }
    virtual bool GetJukeboxEntry(int /*index*/, AudioJukeboxEntry& /*out*/) { return false; }
    // The localised text of a string hash ("" when none).
    virtual const char* LocalizedString(uint32_t /*hash*/) { return ""; }
    virtual void SetNowPlayingText(const char* /*title*/, const char* /*artist*/, const char* /*album*/) {}
    virtual int CurrentLanguage() { return 0; }
    // The 16-bit master-volume word of the start-up settings (10 from start-up).
    virtual int MasterVolumeWord() { return 10; }
};

// The garage as the wind tunnel hears it: the garage screen's ready flag,
// the body-shaping screen's tunnel switch, the name of the garage's current
// car (the same pointer while the car stays) and the data layer's wind-tunnel
// figures of a ride (its first two results). Without a garage it is never
// ready.
class AudioGarageServices {
public:
    virtual ~AudioGarageServices() = default;
    virtual bool IsReady() { return false; }
    virtual bool WindTunnelOn() { return false; }
    virtual const char* CurrentCarName() { return nullptr; }
    virtual bool WindTunnelCarStats(const RideInfo& /*ride*/, const char* /*carName*/, float& /*first*/,
                                    float& /*second*/) {
        return false;
    }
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
