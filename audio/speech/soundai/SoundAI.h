#pragma once
// The sound AI: the speech system's race watcher, one simulation activity
// while a race (or free roaming) runs for a single local player. It owns
// the announcer, the speech observer and the music flow, runs them on two
// tasks (0.1 s: the player's figures and the announcer; 0.25 s: the
// observer and the speech requests), hears the collisions of every
// AI-driven vehicle and turns hard hits and wrecks into commentary, and
// holds the speech tuning that the observer and the triggers read.
//
// Who asks for it: the sound system asks the activity factory when a race's
// audio starts and releases it when the track's audio unloads (both by the
// factory's name key, so the game audio needs no link to this library).
#include "attrib/Instance.h"
#include "core/Vector.h"
#include "game/events/Collision.h"
#include "game/sim/Activity.h"

#include <cstdint>

struct SlotPool;
struct GRacerInfo;
class ISimable;
namespace Hermes {
class Message;
}

namespace Speech {

class PAAnnouncer;
class Observer;
class MusicFlow;

constexpr uint32_t kSpeechTuningClass = 0xBC683501u;
constexpr uint32_t kLostTimeKey = 0xED5726F0u;
constexpr int kVoiceActorSlots = 20;

// The speech tuning layout, by byte offset.
namespace Tuning {
enum : uint32_t {
    kOffTrackTime = 0,
    kBurnoutDelayScale = 4,
    kOffTrackDistance = 8,
    kClipBand3 = 12,
    kAngleBand3 = 16,
    kIdleRepeatTime = 20,
    kSlowSpeedMph = 24,
    kSpinCount = 28,
    kSpinTime = 32,
    kSpinDistance = 36,
    kWorldImpact = 40,
    kObjectImpact = 44,
    kRacerImpact = 48,
    kAngleScale = 52,
    kFinishMargin = 76,
    kCloseFinishGap = 80,
    kClipBand1 = 88,
    kAngleBand1 = 92,
    kDragLineDistance = 96,
    kClipBand2 = 116,
    kAngleBand2 = 120,
    kLayoutSize = 124,
};
}

// What the sound AI reads of the player and the world. Its own methods read
// the game's objects; a test puts a scripted world in their place.
struct PlayerReading {
    ISimable* simable = nullptr;
    uint32_t handle = 0;
    bool perpetrator = false; // the simable offers IPerpetrator
    float speed = 0.0f;       // m/s
    Vector3 position{};
    Vector3 forward{}; // the rigid body's direction
};
// A party of a collision as the crash judgement reads it.
struct BodyReading {
    bool exists = false;
    bool seen = false;    // drawn in view
    bool wrecked = false; // its car's damage reached 1
    bool car = false;     // offers IVehicle
    int driver = -1;      // the car's driver class
    float mass = 0.0f;
    bool model = false; // a non-vehicle object with a world model
};
class SoundAIWorld {
public:
    virtual ~SoundAIWorld() = default;
    // The simulated object of a collision party's handle.
    virtual bool DescribeBody(uint32_t handle, BodyReading& out);
    // The first local player; false without one or without a simable.
    virtual bool GetPlayer(PlayerReading& out);
    virtual GRacerInfo* PlayerRacer();
    // The road direction at the player (its AI's road navigator).
    virtual bool RoadDirection(Vector3& out);
    // The player's distance from its racing line.
    virtual bool RaceLineDistance(float& out);
    // The player's audio car state's damage × 3.
    virtual bool PlayerDamage(float& out);
    // The player chassis's angle in radians.
    virtual bool ChassisAngle(float& out);
    // The player's human AI's state flag.
    virtual bool HumanAIFlag();
    // The chassis's burnout figure (0..1) and the car state's wheel figure.
    virtual float BurnoutFigure();
    virtual float WheelFigure();
};
SoundAIWorld& TheSoundAIWorld();
// Installs a world (null: the game's) and returns the one it replaces.
SoundAIWorld* InstallSoundAIWorld(SoundAIWorld* world);

class SoundAI : public Sim::Activity, public Sim::Collision::IListener {
public:
    static constexpr uint32_t kSlowFlag = 1u << 3;
    static constexpr float kMphPerMps = 2.23699f;

    // The factory's create function: null with sound off or more than one
    // local player; the live instance (its count raised) when there is one.
    static Sim::IActivity* Construct(Sim::Param param);
    static SoundAI* Get();
    static uint32_t ReferenceCount();

    SoundAI();
    ~SoundAI() override;
    void Release() override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    void OnCollision(const Sim::Collision::Info& info) override;
    void Restart();
    void TrackPlayer();

    // A tuning value (0 when the tuning has none).
    float TuningFloat(uint32_t offset) const;
    int32_t TuningInt(uint32_t offset) const;
    float LostTime() const;
    // Returns an announcer's slot to the voice-actor pool.
    void FreeVoiceActorSlot(void* slot);

    Sim::HSIMTASK mFastTask = nullptr;
    Sim::HSIMTASK mSlowTask = nullptr;
    uint32_t mFlags = 0;
    PAAnnouncer* mAnnouncer = nullptr;
    float mPlayerSpeedMph = 0.0f;
    Vector3 mPlayerPosition{};
    Vector3 mPlayerForward{};
    Attrib::Instance mSpeechTuning;
    Observer* mObserver = nullptr;
    MusicFlow* mMusicFlow = nullptr;
    uint32_t mSlowSince = 0;
    SlotPool* mVoiceActorPool = nullptr;
    uint32_t mRestartSubscription = 0;
    bool mReleased = false;

private:
    void OnRestartMessage(const Hermes::Message& m);
    friend struct SoundAIRestartThunk;
};

// The object that owns an interface (the simable's own GetOwner names its
// owning simable instead).
inline UCOM::Object* OwnerObject(const UCOM::IUnknown* i) {
    return i != nullptr ? i->GetOwner() : nullptr;
}
template <class T> T* QueryOf(const UCOM::IUnknown* i) {
    UCOM::Object* o = OwnerObject(i);
    return o != nullptr ? o->QueryInterface<T>() : nullptr;
}

// The announcer's voice for a hub organisation (-1: no hub).
uint32_t AnnouncerVoiceForOrganisation(int organisation);

// Installs the sound system's sound-AI service (the music flow) and the
// vehicle AI's sound-AI service over the live sound AI.
void InstallSoundAI();

} // namespace Speech
