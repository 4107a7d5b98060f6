#pragma once
// World effects: what simulated objects ask the world to show and play.
//  - A continuous effect (sparks while a car scrapes, smoke, a rolling
//    sound) is a WorldEffectConn, opened by a Sim::Effect with
//    Pkt_Effect_Open and serviced once per frame after the body
//    connections; it drives one particle emitter group and one audio event
//    from the effect's attributes.
//  - A single burst (an impact) is the one-shot packet Pkt_Effect_Send,
//    handled at once by "World_OneShotEffect".
//  - The damage rig's MNotifyCarDamage and MNotifyGlassDamage on the
//    "Gameplay" port play the damage sounds.
// Positions and directions arrive in simulation axes and are used in render
// axes. Emitter groups, audio events, the nearest camera, the audio mode,
// the sound switch and a car's damage rig belong to libraries above the
// world; they are reached through WorldEffectServices, whose own methods are
// what happens until the program installs the real ones (no group, no event,
// no camera within 100,000 m, no damage rig). Game thread only.
#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/hermes/Hermes.h"
#include "game/sim/Connection.h"
#include "game/sim/Effect.h"
#include "world/WorldConnReference.h"

#include <cstdint>

class ISimable;
namespace Attrib {
class Collection;
}

namespace WorldConn {

// The one-shot effect packet (sent with Sim::SendPacket). Sizes include the
// packet's table pointer.
class Pkt_Effect_Send : public Sim::Packet {
public:
    Pkt_Effect_Send(const Vector3& position, uint32_t worldId, const Vector3& direction,
                    const Attrib::Collection* effect, const Attrib::Collection* source,
                    const Attrib::Collection* material, uint32_t extra)
        : mPosition(position), mWorldId(worldId), mDirection(direction), mEffect(effect), mSource(source),
          mMaterial(material), mExtra(extra) {}
    UCrc32 ConnectionClass() const override { return UCrc32("World_OneShotEffect"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Effect_Send"); }
    unsigned Size() const override { return sizeof(*this); }

    Vector3 mPosition;
    uint32_t mWorldId;  // the emitting object (0 for none)
    Vector3 mDirection; // its length is the speed
    const Attrib::Collection* mEffect;
    const Attrib::Collection* mSource;
    const Attrib::Collection* mMaterial;
    uint32_t mExtra; // passed on to the audio events
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Pkt_Effect_Send) == 48, "an effect send packet is 48 bytes");
#endif

// Effect attribute keys.
inline constexpr uint32_t kEffectIntensityCurve = 0xA9402C33u;
inline constexpr uint32_t kEffectVolumeCurve = 0x15E6552Fu;
inline constexpr uint32_t kEffectInheritVelocity = 0x0099CB26u;
inline constexpr uint32_t kEffectAudioRange = 0x98DBA438u;
inline constexpr uint32_t kEffectParticleRange = 0x1A2F2B1Bu;
inline constexpr uint32_t kEffectEmitterGroup = 0xABA86E60u;
inline constexpr uint32_t kEffectImpactSounds = 0xB0742B76u;

// Emitter-group flags the effects add.
inline constexpr uint32_t kEmitterFromVehicle = 0x10000000u;
inline constexpr uint32_t kEmitterFromSmackable = 0x20000000u;
inline constexpr uint32_t kEmitterOnMaterial = 0x01000000u;
inline constexpr uint32_t kEmitterOnOther = 0x02000000u;
inline constexpr uint32_t kEmitterContinuous = 0x00800000u;
inline constexpr uint32_t kEmitterOneShot = 0x00400000u;

// Audio classes and collections the effects play.
inline constexpr uint32_t kMaterialClass = 0xFB111FEFu;
inline constexpr uint32_t kDirectionSoundClass = 0xA358ADB6u;
inline constexpr uint32_t kMaterialSoundClass = 0xE1E4A474u;
inline constexpr uint32_t kSourceSoundClass = 0x81708B59u;
inline constexpr uint32_t kDamageSoundClass = 0xF2D73A3Cu;
// A damage-sound collection's part slots, and the sounds of a breaking
// light and of cracking or shattering small and large panes.
inline constexpr uint32_t kDamageSoundSlots = 0x81257090u;
inline constexpr uint32_t kLightSound = 0x0DDB3EDAu;
inline constexpr uint32_t kSmallPaneSound = 0x903A25C2u;
inline constexpr uint32_t kLargePaneSound = 0x34242D34u;
inline constexpr uint32_t kNoCarSlot = 162;
// No camera is nearer than this.
inline constexpr float kNoCameraDistance = 100000.0f;

// What an audio event is made with: render-space position, direction and
// velocity, its volume, the collection it plays, the object's world id and
// one more value (the car part slot, or what the effect passes on).
struct EffectAudioParams {
    bVector3 position{0.0f, 0.0f, 0.0f, 0.0f};
    bVector3 direction{0.0f, 0.0f, 0.0f, 0.0f};
    bVector3 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float volume = 0.0f;
    uint32_t classKey = 0;
    uint32_t collectionKey = 0;
    uint32_t worldId = 0;
    uint32_t extra = 0;
};

// What a car's damage rig tells of one part (see the damage rig's part
// damage record): the flags of this rig step (bit 3: a joint of the part
// reached its limit), its car part slot and its previous and current levels.
struct PartDamageNotice {
    uint8_t flags = 0;
    int32_t carSlot = int32_t(kNoCarSlot);
    float previousLevel = 0.0f;
    float level = 0.0f;
};

// An emitter group as the effects hold it; made and destroyed through the
// services.
struct EffectEmitterGroup;
using EffectGroupDestroyed = void (*)(void* owner);

class WorldEffectServices {
public:
    virtual ~WorldEffectServices() = default;

    // Emitter groups. Until installed: no group is made.
    // A group from the group collection of the key with the flags, disabled;
    // its destruction by the emitter system calls `destroyed` with `owner`.
    virtual EffectEmitterGroup* CreateEmitterGroup(uint32_t /*collectionKey*/, uint32_t /*flags*/,
                                                   void* /*owner*/, EffectGroupDestroyed /*destroyed*/) {
        return nullptr;
    }
    // Returns the group to the emitter pool (its callback is not called).
    virtual void DestroyEmitterGroup(EffectEmitterGroup* /*group*/) {}
    virtual bool IsEmitterGroupEnabled(EffectEmitterGroup* /*group*/) { return false; }
    virtual void EnableEmitterGroup(EffectEmitterGroup* /*group*/, bool /*enabled*/) {}
    // Places the group: with motion its previous position becomes the spawn
    // start, so particles spread along the motion.
    virtual void PlaceEmitterGroup(EffectEmitterGroup* /*group*/, const Matrix4& /*matrix*/,
                                   bool /*withMotion*/) {}
    virtual void SetEmitterGroupMotion(EffectEmitterGroup* /*group*/, const bVector3& /*velocity*/,
                                       float /*intensity*/) {}
    virtual void UpdateEmitterGroup(EffectEmitterGroup* /*group*/, float /*dt*/) {}
    // A one-shot burst: a group made with the flags, placed without motion,
    // given the intensity and velocity, stopping after its first burst; the
    // emitter system runs and frees it. False when none was made.
    virtual bool FireOneShotGroup(uint32_t /*collectionKey*/, uint32_t /*flags*/, const Matrix4& /*matrix*/,
                                  float /*intensity*/, const bVector3& /*velocity*/) {
        return false;
    }

    // Audio events (an opaque handle). Until installed: none is made.
    virtual void* CreateAudioEvent(const EffectAudioParams& /*params*/) { return nullptr; }
    virtual void UpdateAudioEvent(void* /*event*/, const bVector3& /*position*/,
                                  const bVector3& /*direction*/, const bVector3& /*velocity*/,
                                  float /*volume*/) {}
    virtual void ReleaseAudioEvent(void* /*event*/) {}
    // Whether a live audio event plays that collection. Until installed: no.
    virtual bool IsAudioPlaying(uint32_t /*classKey*/, uint32_t /*collectionKey*/) { return false; }
    // The audio mode value and the switch that silences material impact
    // sounds. Until installed: 0 and off.
    virtual int GetAudioMode() { return 0; }
    virtual bool IsMaterialSoundSwitchSet() { return false; }

    // The distance from a render-space point to the nearest active camera.
    // Until installed: no camera (100,000).
    virtual float NearestCameraDistance(const bVector3& /*point*/) { return kNoCameraDistance; }

    // A simulated object's damage rig. Until installed: none.
    virtual bool HasDamageRig(ISimable* /*object*/) { return false; }
    virtual bool GetPartDamage(ISimable* /*object*/, int /*part*/, PartDamageNotice& /*out*/) {
        return false;
    }
};

// The installed services (the null ones until something is installed).
WorldEffectServices& WorldEffects();
// Installs the services (null puts the null ones back); returns the old ones.
WorldEffectServices* InstallWorldEffectServices(WorldEffectServices* services);

// The continuous effect connection, made by the connection factory
// "WorldEffectConn" from a Pkt_Effect_Open while the world server exists.
class WorldEffectConn : public Sim::Connection {
public:
    explicit WorldEffectConn(const Sim::ConnectionData& data);
    ~WorldEffectConn() override;

    // Out of FastMem, like the server's other records.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    void Service(float dt);

    bool IsStopped() const { return mStopped; }
    bool IsAudioRefused() const { return mAudioRefused; }
    EffectEmitterGroup* GetEmitterGroup() const { return mGroup; }
    void* GetAudioEvent() const { return mAudio; }
    uint32_t GetEmitterFlags() const { return mFlags; }
    uint32_t GetAudioClass() const { return mAudioClass; }
    uint32_t GetAudioCollection() const { return mAudioCollection; }

    // The live effect connections in the order they were opened.
    static unsigned Count();
    static WorldEffectConn* Get(unsigned index);

private:
    static void OnGroupDestroyed(void* owner);
    void Stop();

    const Attrib::Collection* mEffect;
    uint32_t mAudioClass;
    uint32_t mAudioCollection;
    Reference mBody;
    EffectEmitterGroup* mGroup = nullptr;
    bool mStopped = true;
    bool mAudioRefused = false;
    void* mAudio = nullptr;
    uint32_t mExtra;
    uint32_t mWorldId;
    uint32_t mFlags;
};

// The flags an effect's groups get from the classes of its source and
// material collections (without the continuous or one-shot bit).
uint32_t EffectEmitterFlags(const Attrib::Collection* source, const Attrib::Collection* material);
// An effect curve c0 + c1·s + c2·s² + c3·s³ of the speed, clamped to [0, 1].
float EffectCurve(const float c[4], float s);
// The row-vector rotation taking the unit vector `from` to the unit vector
// `to` by the shortest arc, placed at `position`.
Matrix4 ShortestArc(const bVector3& from, const bVector3& to, const bVector3& position);

// The "World_OneShotEffect" handler.
bool PlayOneShotEffect(UCrc32 service, const Sim::Packet& packet);
// The damage sound handlers (the "Gameplay" port, while the server exists).
void OnCarDamage(const Hermes::Message& message);
void OnGlassDamage(const Hermes::Message& message);

// Services every effect connection in list order (ServiceAll does, after
// the bodies).
void ServiceEffects(float dt);
// Registers the effect connection kind and the one-shot handler, and
// subscribes the damage sound handlers (Init); the subscriptions end with
// EndEffects (Shutdown).
void BeginEffects();
void EndEffects();

} // namespace WorldConn
