/*
 * Turns simulated contacts and damage into particles and sounds, all through one replaceable
 * services object. A continuous effect is a connection that pulls a packet from its source each
 * frame, converts it to render space, measures the nearest camera and then drives one emitter
 * group and one audio event. A one-shot packet takes a similar path once, but is culled by
 * distance first. Damage messages lead to sounds only. BeginEffects must run before any of these
 * can arrive; EndEffects ends only the damage subscriptions.
 */
#include "world/WorldEffects.h"

#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "core/FastMem.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"
#include "world/WorldDamageMessages.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace WorldConn {

namespace {

WorldEffectServices gNullServices;
// Points at the do-nothing services until others are installed and is never null, so callers use
// it unchecked.
WorldEffectServices* gServices = &gNullServices;

constexpr uint32_t kVehicleClass = Attrib::StringToKey("pvehicle");
constexpr uint32_t kSmackableClass = Attrib::StringToKey("smackable");
constexpr uint32_t kDefaultCollection = Attrib::StringToKey("default");
constexpr uint32_t kFrontCollection = 0x050C6422u; // "front"
constexpr uint32_t kSideCollection = 0x44ED4F83u;
constexpr uint32_t kUpCollection = 0x065AA189u;
constexpr uint32_t kVehicleCollection = 0xCA832D18u; // "vehicle"
constexpr uint32_t kMaterialSounds = 0x05C69BD6u;
constexpr uint32_t kSourceSound = 0x5435A72Fu;
// Inside this distance of the camera an impact is heard while the audio
// mode is 3, whatever the effect's audio range.
constexpr float kCloseImpact = 150.0f;

// Zero means not subscribed; BeginEffects and EndEffects both rely on that.
uint32_t gCarDamageSubscription = 0;
uint32_t gGlassDamageSubscription = 0;

// Holds the live connections in the order they were opened. The constructor adds, the destructor
// removes, and ServiceEffects uses the list to tell which pointers are still alive.
std::vector<WorldEffectConn*>& EffectConnections() {
    static std::vector<WorldEffectConn*> connections;
    return connections;
}

// A null collection has class 0, which lets callers pass an absent source or material straight
// into their class comparisons.
uint32_t ClassOf(const Attrib::Collection* c) {
    return c != nullptr ? c->GetClassKey() : 0;
}

// Up to `n` floats of an attribute: the elements of a float array, or the
// floats of one element that holds them all. False when absent.
bool ReadFloats(const Attrib::Instance& instance, uint32_t key, float* out, uint32_t n) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid()) return false;
    const uint32_t size = a.mNode->mDefinition->GetElementSize();
    const uint32_t length = a.GetLength();
    std::fill(out, out + n, 0.0f);
    // With n = 4, a single 16-byte element is copied whole, while an array of 4-byte floats goes
    // through the loop below. An array of two then fills out[0] and out[1] and leaves the rest at
    // zero.
    if (length == 1 && size >= n * sizeof(float)) {
        const auto* f = static_cast<const float*>(a.GetElementPointer(0));
        if (f == nullptr) return false;
        std::copy(f, f + n, out);
    } else if (size >= sizeof(float)) {
        for (uint32_t i = 0; i < n && i < length; ++i)
            if (const auto* f = static_cast<const float*>(a.GetElementPointer(i))) out[i] = *f;
    } else {
        return false;
    }
    // NaN and infinity become zero here, so the curves and range tests further on work with finite
    // numbers.
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
    return true;
}

// An absent attribute reads as 0. For a range this means the effect is culled at any distance
// above zero.
float ReadFloat(const Attrib::Instance& instance, uint32_t key) {
    float x = 0.0f;
    ReadFloats(instance, key, &x, 1);
    return x;
}

// A reference attribute's element `index` (false when absent or too short).
bool ReadReference(const Attrib::Instance& instance, uint32_t key, uint32_t index, Attrib::RefSpec& out) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec) ||
        index >= a.GetLength())
        return false;
    const auto* ref = static_cast<const Attrib::RefSpec*>(a.GetElementPointer(index));
    if (ref == nullptr) return false;
    // Written only on success: callers can preset `out` with a default pair and ignore the result,
    // as the source sound in PlayOneShotEffect does.
    out = Attrib::RefSpec(ref->GetClassKey(), ref->GetCollectionKey());
    return true;
}

uint32_t ReferenceCount(const Attrib::Instance& instance, uint32_t key) {
    const Attrib::Attribute a = instance.Get(key);
    return a.IsValid() && a.mNode->mDefinition->GetElementSize() >= sizeof(Attrib::RefSpec) ? a.GetLength()
                                                                                            : 0;
}

// The emitter group collection key of an effect (0 without one).
uint32_t EmitterGroupKey(const Attrib::Instance& effect) {
    Attrib::RefSpec ref;
    return ReadReference(effect, kEffectEmitterGroup, 0, ref) ? ref.GetCollectionKey() : 0;
}

float Dot(const bVector3& a, const bVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bVector3 Scaled(const bVector3& v, float k) {
    return bVector3{v.x * k, v.y * k, v.z * k, 0.0f};
}

// Normalises in place; returns the former length (0 leaves the vector).
float Normalise(bVector3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero, infinite or NaN length yields the zero vector and a returned length of 0, so no
    // division by zero takes place and the curves see a speed of 0.
    if (length > 0.0f && std::isfinite(length))
        v = Scaled(v, 1.0f / length);
    else
        v = bVector3{0.0f, 0.0f, 0.0f, 0.0f};
    return std::isfinite(length) ? length : 0.0f;
}

bVector3 Row(const Matrix4& m, int row) {
    return bVector3{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

// Row vector times the upper 3x3 part, without the translation; used for directions. PlacedBy adds
// the fourth row for points.
bVector3 RotatedBy(const bVector3& v, const Matrix4& m) {
    return bVector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                    v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                    v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

bVector3 PlacedBy(const bVector3& v, const Matrix4& m) {
    const bVector3 r = RotatedBy(v, m);
    return bVector3{r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2], 0.0f};
}

// The share of the body's velocity the particles take.
bVector3 InheritedVelocity(const Reference& body, const Attrib::Instance& effect) {
    const float factor = ReadFloat(effect, kEffectInheritVelocity);
    const bVector3* v = body.GetVelocity();
    // Without a bound body, or with a factor that is absent, zero or negative, the particles
    // inherit nothing.
    if (v == nullptr || !(factor > 0.0f)) return bVector3{0.0f, 0.0f, 0.0f, 0.0f};
    return Scaled(*v, factor);
}

// When the effect lacks the curve, a null fallback gives 0, which keeps a continuous effect dark
// or silent. One-shots pass a fallback instead.
float Curve(const Attrib::Instance& effect, uint32_t key, float s, const float* fallback) {
    float c[4];
    if (!ReadFloats(effect, key, c, 4)) {
        if (fallback == nullptr) return 0.0f;
        std::copy(fallback, fallback + 4, c);
    }
    return EffectCurve(c, s);
}

// Plays a collection once (the event is released at once).
void PlayOnce(const EffectAudioParams& params) {
    if (void* event = gServices->CreateAudioEvent(params)) gServices->ReleaseAudioEvent(event);
}

// The message carries the handle as 32 bits, so it is widened to pointer size before the cast to
// the handle type. Zero is answered without a lookup.
ISimable* FindSimable(uint32_t handle) {
    return handle != 0 ? ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(handle))) : nullptr;
}

// The first damage-sound collection, in the class's collection order, for a
// part's slot and whether one of its joints reached its limit in this step.
uint32_t FindDamageSound(int32_t carSlot, bool atLimit) {
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kDamageSoundClass);
    if (cls == nullptr) return 0;
    for (uint32_t key = cls->GetFirstCollectionKey(); key != 0; key = cls->GetNextCollectionKey(key)) {
        const Attrib::Collection* c = cls->GetCollection(key);
        if (c == nullptr) continue;
        const auto* layout = static_cast<const uint8_t*>(c->GetLayout());
        // A layout too short to hold byte 4 counts as 0.
        const uint8_t member = layout != nullptr && cls->GetLayoutSize() > 4 ? layout[4] : 0;
        // A collection marked 0 serves only parts that are not at their limit, one marked 1 only
        // parts that are, and any other value serves both.
        if (atLimit ? member == 0 : member == 1) continue;
        const Attrib::Instance instance(c);
        const Attrib::Attribute slots = instance.Get(kDamageSoundSlots);
        if (!slots.IsValid() || slots.mNode->mDefinition->GetElementSize() < sizeof(int32_t)) continue;
        for (uint32_t i = 0; i < slots.GetLength(); ++i) {
            const auto* slot = static_cast<const int32_t*>(slots.GetElementPointer(i));
            if (slot != nullptr && *slot == carSlot) return key;
        }
    }
    return 0;
}

// Refuses with null unless a server exists and the open packet is of the expected kind. The
// constructor casts the packet without a test of its own, so this check has to come first.
Sim::Connection* CreateWorldEffectConn(const Sim::ConnectionData& data) {
    if (GetServer() == nullptr || data.openPacket == nullptr ||
        !(data.openPacket->PacketName() == UCrc32("Pkt_Effect_Open")))
        return nullptr;
    return new WorldEffectConn(data);
}

} // namespace

WorldEffectServices& WorldEffects() {
    return *gServices;
}

// Keeps only the pointer, so the services must outlive their use. The former ones are returned so
// that a caller can put them back; null selects the do-nothing services. Handles that live
// connections already hold go to whichever services are installed at the time of the call.
WorldEffectServices* InstallWorldEffectServices(WorldEffectServices* services) {
    WorldEffectServices* previous = gServices;
    gServices = services != nullptr ? services : &gNullServices;
    return previous;
}

// Sets at most one source flag and exactly one surface flag; a null material counts as "other".
uint32_t EffectEmitterFlags(const Attrib::Collection* source, const Attrib::Collection* material) {
    uint32_t flags = 0;
    const uint32_t sourceClass = ClassOf(source);
    if (sourceClass == kVehicleClass)
        flags |= kEmitterFromVehicle;
    else if (sourceClass == kSmackableClass)
        flags |= kEmitterFromSmackable;
    flags |= ClassOf(material) == kMaterialClass ? kEmitterOnMaterial : kEmitterOnOther;
    return flags;
}

// Evaluates c0 + c1·s + c2·s² + c3·s³ and clamps it to 0..1. With c = {0.1, 0.5, 0, 0}, s = 1
// gives 0.6 and s = 3 gives 1.6, clamped to 1. The negated test also turns NaN into 0.
float EffectCurve(const float c[4], float s) {
    const float x = c[0] + s * (c[1] + s * (c[2] + s * c[3]));
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// Builds the smallest rotation that takes f to t, with the position in the fourth row. Both must
// be unit length, except that a zero t gives no rotation, as the cross product vanishes. With f =
// (0, 0, 1) the third row of the result is t itself.
Matrix4 ShortestArc(const bVector3& f, const bVector3& t, const bVector3& position) {
    Matrix4 m = Matrix4Identity();
    const float c = Dot(f, t);
    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // column form: r · f = t
    // Near opposite vectors the general formula divides by 1 + c, which approaches zero, and the
    // cross product no longer gives an axis, so the half turn is built separately.
    if (c < -0.99999f) {
        // A half turn about an axis square to `from`.
        bVector3 a{0.0f, f.z, -f.y, 0.0f}; // from × x
        // When f lies almost along x, its cross product with x is too short to normalise reliably,
        // and y is used instead.
        if (Normalise(a) < 1e-3f) {
            a = bVector3{-f.z, 0.0f, f.x, 0.0f}; // from × y
            Normalise(a);
        }
        const float v[3] = {a.x, a.y, a.z};
        // A half turn about the unit axis a is 2·a·aᵀ − I. For f = (0, 0, 1) the axis is (0, 1, 0)
        // and the result diag(−1, 1, −1), which sends f to (0, 0, −1).
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = 2.0f * v[i] * v[j] - (i == j ? 1.0f : 0.0f);
    } else if (c <= 0.99999f) {
        // Rodrigues' formula, R = I + K + K²/(1 + c), where K is the cross-product matrix of f ×
        // t. It needs no trigonometry. Above 0.99999 the vectors count as equal and r stays the
        // identity.
        const float k[3] = {f.y * t.z - f.z * t.y, f.z * t.x - f.x * t.z, f.x * t.y - f.y * t.x};
        const float K[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
        const float s = 1.0f / (1.0f + c);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float kk = 0.0f;
                for (int n = 0; n < 3; ++n)
                    kk += K[i][n] * K[n][j];
                r[i][j] += K[i][j] + kk * s;
            }
    }
    // Row vectors: the matrix is the transpose of the column form.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = r[j][i];
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

// ---- the continuous effect connection ---------------------------------------------------

void* WorldEffectConn::operator new(size_t size) {
    return FastMemAlloc(size, "WorldEffectConn");
}

// The sized form of delete is used because the block's size has to be handed back along with its
// tag.
void WorldEffectConn::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "WorldEffectConn");
}

// The connection puts itself on the live list and asks for its emitter group once, here; Service
// later only switches that group on and off. Audio is left until Service first finds the effect
// audible.
WorldEffectConn::WorldEffectConn(const Sim::ConnectionData& data)
    : Sim::Connection(data), mEffect(static_cast<const Pkt_Effect_Open*>(data.openPacket)->mEffect),
      mAudioClass(kMaterialClass), mAudioCollection(kDefaultCollection) {
    const auto* open = static_cast<const Pkt_Effect_Open*>(data.openPacket);
    // Any other or missing material keeps the default collection set in the initialiser list.
    if (ClassOf(open->mMaterial) == kMaterialClass) mAudioCollection = open->mMaterial->GetKey();
    mExtra = open->mExtra;
    mWorldId = open->mWorldId;
    if (mWorldId != 0) mBody.Set(mWorldId);
    mFlags = EffectEmitterFlags(open->mSource, open->mMaterial);
    EffectConnections().push_back(this);
    const Attrib::Instance effect(mEffect);
    if (const uint32_t group = EmitterGroupKey(effect)) {
        mGroup = gServices->CreateEmitterGroup(group, mFlags | kEmitterContinuous, this, &OnGroupDestroyed);
        // Kept off until Service has a position for it, so nothing is emitted at an unset place.
        if (mGroup != nullptr) gServices->EnableEmitterGroup(mGroup, false);
    }
}

WorldEffectConn::~WorldEffectConn() {
    if (mGroup != nullptr) {
        EffectEmitterGroup* group = mGroup;
        // Cleared before the destroy call, so the member is already null if OnGroupDestroyed is
        // called from inside it.
        mGroup = nullptr;
        gServices->DestroyEmitterGroup(group);
    }
    if (mAudio != nullptr) gServices->ReleaseAudioEvent(mAudio);
    mAudio = nullptr;
    // ServiceEffects skips connections that are gone from this list, so removal must happen before
    // the memory is freed.
    std::erase(EffectConnections(), this);
    mBody.Release();
}

// Called when the group goes away, with the connection as owner. Service then finds no group and
// does not make another, so the effect carries on with its sound alone.
void WorldEffectConn::OnGroupDestroyed(void* owner) {
    static_cast<WorldEffectConn*>(owner)->mGroup = nullptr;
}

// Releases the sound but only disables the group, since Service can enable it again but cannot
// recreate it. mStopped makes repeated calls do nothing until the source serves again.
void WorldEffectConn::Stop() {
    if (mStopped) return;
    if (mAudio != nullptr) gServices->ReleaseAudioEvent(mAudio);
    mAudio = nullptr;
    if (mGroup != nullptr) gServices->EnableEmitterGroup(mGroup, false);
    mStopped = true;
}

// Pulls one packet from the source and brings particles and sound into line with it. A source that
// does not serve stops both, and a later successful call starts them again.
void WorldEffectConn::Service(float dt) {
    Pkt_Effect_Service packet;
    if (!Sim::Connection::Service(this, &packet)) {
        Stop();
        return;
    }
    mStopped = false;
    const Attrib::Instance effect(mEffect);
    bVector3 direction = ToRenderVector(packet.mDirection);
    // The length of the packet's direction carries the speed that feeds both curves. A simulation
    // direction of (0, 0, 2) becomes (1, 0, 0) in render space with speed 2.
    const float speed = Normalise(direction);
    const float intensity = Curve(effect, kEffectIntensityCurve, speed, nullptr);
    const float volume = Curve(effect, kEffectVolumeCurve, speed, nullptr);
    const bVector3 velocity = InheritedVelocity(mBody, effect);
    bVector3 position = ToRenderVector(packet.mPosition);
    // Local packets are relative to the body: the point gets rotation and translation, the
    // direction rotation only. The inherited velocity is left alone, as the body already stores it
    // in render axes. Without a matrix the values are used as they came.
    if (packet.mLocal != 0)
        if (const Matrix4* body = mBody.GetMatrix()) {
            position = PlacedBy(position, *body);
            direction = RotatedBy(direction, *body);
        }
    // Has to follow the body transform, or a local position would be measured as if it were a
    // world position.
    const float d = gServices->NearestCameraDistance(position);

    if (mGroup != nullptr) {
        if (intensity > 0.0f && d < ReadFloat(effect, kEffectParticleRange)) {
            const Matrix4 placed = ShortestArc(bVector3{0.0f, 0.0f, 1.0f, 0.0f}, direction, position);
            // The last argument of the place call is true only when the group was already enabled
            // before this frame. A group coming back on is enabled first and placed with false.
            if (gServices->IsEmitterGroupEnabled(mGroup)) {
                gServices->PlaceEmitterGroup(mGroup, placed, true);
            } else {
                gServices->EnableEmitterGroup(mGroup, true);
                gServices->PlaceEmitterGroup(mGroup, placed, false);
            }
            gServices->SetEmitterGroupMotion(mGroup, velocity, intensity);
            // Tested again because OnGroupDestroyed clears mGroup when the services drop the
            // group, which may happen during a call.
            if (mGroup != nullptr) gServices->UpdateEmitterGroup(mGroup, dt);
        } else {
            gServices->EnableEmitterGroup(mGroup, false);
        }
    }

    const bool audible = volume > 0.0f && d < ReadFloat(effect, kEffectAudioRange);
    // A held event is updated while audible and released once it is not; becoming audible again
    // creates a new one.
    if (mAudio != nullptr) {
        if (audible) {
            gServices->UpdateAudioEvent(mAudio, position, direction, velocity, volume);
        } else {
            gServices->ReleaseAudioEvent(mAudio);
            mAudio = nullptr;
        }
    } else if (!mAudioRefused && audible) {
        EffectAudioParams params;
        params.position = position;
        params.direction = direction;
        params.velocity = velocity;
        params.volume = volume;
        params.classKey = mAudioClass;
        params.collectionKey = mAudioCollection;
        params.worldId = mWorldId;
        params.extra = mExtra;
        mAudio = gServices->CreateAudioEvent(params);
        // One refusal ends the attempts, so a sound that cannot be created is not requested again
        // every frame. Stop does not clear this.
        if (mAudio == nullptr) mAudioRefused = true;
    }
}

unsigned WorldEffectConn::Count() {
    return unsigned(EffectConnections().size());
}

WorldEffectConn* WorldEffectConn::Get(unsigned index) {
    return index < EffectConnections().size() ? EffectConnections()[index] : nullptr;
}

void ServiceEffects(float dt) {
    // A copy, as connections may close while they are serviced; kept between
    // frames so the copy allocates nothing once it has grown.
    static std::vector<WorldEffectConn*> connections;
    // The static copy is being iterated below, so this function must not be entered again from a
    // connection's Service.
    connections.assign(EffectConnections().begin(), EffectConnections().end());
    // Each pointer is looked up in the live list before it is used. If servicing A deletes B, B is
    // not found and is skipped without being touched. Connections opened during the pass wait for
    // the next one.
    for (WorldEffectConn* c : connections)
        if (std::find(EffectConnections().begin(), EffectConnections().end(), c) != EffectConnections().end())
            c->Service(dt);
}

// ---- one-shots ---------------------------------------------------------------------------

bool PlayOneShotEffect(UCrc32, const Sim::Packet& packet) {
    if (!(packet.PacketName() == UCrc32("Pkt_Effect_Send"))) return false;
    const auto& send = static_cast<const Pkt_Effect_Send&>(packet);
    if (send.mEffect == nullptr) return true;
    const Attrib::Instance effect(send.mEffect);
    const bVector3 position = ToRenderVector(send.mPosition);
    // Culled by the nearest camera before anything else is done.
    const float d = gServices->NearestCameraDistance(position);
    // The negated comparisons make a NaN distance count as far.
    bool audioFar = !(d <= ReadFloat(effect, kEffectAudioRange));
    const bool particleFar = !(d <= ReadFloat(effect, kEffectParticleRange));
    // Widens audio only: with a range of 80 and a distance of 120, the impact is heard in mode 3
    // and culled in other modes. Particles keep their own range.
    if (gServices->GetAudioMode() == 3 && d < kCloseImpact) audioFar = false;
    if (audioFar && particleFar) return true;

    Reference body(send.mWorldId);
    const bVector3 velocity = InheritedVelocity(body, effect);
    bVector3 direction = ToRenderVector(send.mDirection);
    const float speed = Normalise(direction);

    // Without a curve the intensity is the speed itself, clamped: 0.4 stays 0.4 and 3 becomes 1.
    static const float kIdentityCurve[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float intensity = Curve(effect, kEffectIntensityCurve, speed, kIdentityCurve);

    // Collects the listed sound kinds as bits, so {1, 3} gives 0xA and duplicates change nothing.
    // Values outside 0..31 are dropped, as shifting by them is undefined. Only kinds 1, 3 and 4
    // are tested below.
    uint32_t mask = 0;
    const Attrib::Attribute kinds = effect.Get(kEffectImpactSounds);
    if (kinds.IsValid() && kinds.mNode->mDefinition->GetElementSize() >= sizeof(int32_t))
        for (uint32_t i = 0; i < kinds.GetLength(); ++i)
            if (const auto* n = static_cast<const int32_t*>(kinds.GetElementPointer(i)))
                if (*n >= 0 && *n < 32) mask |= 1u << *n;

    if (!audioFar && mask != 0) {
        const Matrix4* bodyMatrix = body.GetMatrix();
        // Shared by the sounds below, so each block must set both keys before it plays. Intensity
        // serves as the volume and is not tested here, so zero intensity still requests the
        // sounds.
        EffectAudioParams params;
        params.position = position;
        params.direction = direction;
        params.velocity = velocity;
        params.volume = intensity;
        params.worldId = send.mWorldId;
        params.extra = send.mExtra;
        // This sound depends on the body's orientation and is left out when there is no matrix;
        // the other two can still play.
        if ((mask & 0x2u) != 0 && bodyMatrix != nullptr) {
            const float a = Dot(direction, Row(*bodyMatrix, 0));
            const float b = Dot(direction, Row(*bodyMatrix, 2));
            params.classKey = kDirectionSoundClass;
            params.collectionKey = std::fabs(a) >= 0.7f ? kFrontCollection : kSideCollection;
            if (b >= -0.7f) params.collectionKey = kUpCollection;
            PlayOnce(params);
        }
        if ((mask & 0x8u) != 0 && !gServices->IsMaterialSoundSwitchSet()) {
            params.classKey = kMaterialSoundClass;
            params.collectionKey = kDefaultCollection;
            if (ClassOf(send.mMaterial) == kMaterialClass) {
                const Attrib::Instance material(send.mMaterial);
                const uint32_t n = ReferenceCount(material, kMaterialSounds);
                uint32_t index = 0;
                // With two or more sounds, the second is for directions largely across the body's
                // forward row: a = 0 picks index 1, a = 1 or −1 picks index 0. Without a body the
                // first is used.
                if (n >= 2 && bodyMatrix != nullptr) {
                    const float a = Dot(direction, Row(*bodyMatrix, 0));
                    if (a > -0.7f && a < 0.7f) index = 1;
                }
                Attrib::RefSpec ref;
                // If the reference cannot be read, the default pair set above stays in place.
                if (ReadReference(material, kMaterialSounds, index, ref)) {
                    params.classKey = ref.GetClassKey();
                    params.collectionKey = ref.GetCollectionKey();
                }
            }
            // A vehicle source replaces the collection only; the class remains the one chosen
            // above.
            if (ClassOf(send.mSource) == kVehicleClass) params.collectionKey = kVehicleCollection;
            PlayOnce(params);
        }
        if ((mask & 0x10u) != 0) {
            Attrib::RefSpec ref(kSourceSoundClass, kDefaultCollection);
            if (send.mSource != nullptr) ReadReference(Attrib::Instance(send.mSource), kSourceSound, 0, ref);
            params.classKey = ref.GetClassKey();
            params.collectionKey = ref.GetCollectionKey();
            PlayOnce(params);
        }
    }

    if (intensity > 0.0f && !particleFar)
        if (const uint32_t group = EmitterGroupKey(effect)) {
            const uint32_t flags = EffectEmitterFlags(send.mSource, send.mMaterial) | kEmitterOneShot;
            // The turn starts from the y axis here, whereas Service starts from z, so the two
            // placements are not interchangeable.
            const Matrix4 placed = ShortestArc(bVector3{0.0f, 1.0f, 0.0f, 0.0f}, direction, position);
            gServices->FireOneShotGroup(group, flags, placed, intensity, velocity);
        }
    return true;
}

// ---- damage sounds -----------------------------------------------------------------------

void OnCarDamage(const Hermes::Message& message) {
    // Must come before the cast, which relies on the whole body being present.
    if (message.GetSize() < sizeof(MNotifyCarDamage)) return;
    const auto& notice = static_cast<const MNotifyCarDamage&>(message);
    ISimable* vehicle = FindSimable(notice.body.vehicle);
    if (vehicle == nullptr || !gServices->HasDamageRig(vehicle)) return;
    // The count is a byte and could reach 255, while the array holds 31 entries.
    const int count = notice.body.count < kCarDamageNoticeParts ? notice.body.count : kCarDamageNoticeParts;
    for (int i = 0; i < count; ++i) {
        PartDamageNotice part;
        if (!gServices->GetPartDamage(vehicle, notice.body.parts[i], part)) continue;
        const float change = part.level - part.previousLevel;
        // Skips falling or NaN changes, and slots outside 0..kNoCarSlot − 1.
        if (!(change >= 0.0f) || part.carSlot < 0 || part.carSlot >= int32_t(kNoCarSlot)) continue;
        // Changes that end at level 1 or below count double. From 0.25 to 1 the change of 0.75
        // gives strength 1.5 and volume 0.5; from 1 to 2.5 the change of 1.5 gives the same.
        const float strength = part.level <= 1.0f ? change * 2.0f : change;
        const uint32_t sound = FindDamageSound(part.carSlot, (part.flags & 0x8u) != 0);
        // Parts that share a collection do not stack their sounds while the first is still
        // playing.
        if (sound == 0 || gServices->IsAudioPlaying(kDamageSoundClass, sound)) continue;
        EffectAudioParams params;
        params.position = ToRenderVector(notice.body.position);
        params.volume = strength / 3.0f;
        params.classKey = kDamageSoundClass;
        params.collectionKey = sound;
        params.worldId = vehicle->GetWorldID();
        params.extra = uint32_t(part.carSlot);
        PlayOnce(params);
    }
}

// Plays one sound at the object's own position, since the message carries none.
void OnGlassDamage(const Hermes::Message& message) {
    if (message.GetSize() < sizeof(MNotifyGlassDamage)) return;
    const auto& notice = static_cast<const MNotifyGlassDamage&>(message);
    ISimable* object = FindSimable(notice.body.vehicle);
    if (object == nullptr) return;
    uint32_t sound = kLightSound;
    if (notice.body.glass != 0) {
        // Each case is a single pane bit. A combination such as 3, or an unknown bit, makes no
        // sound at all.
        switch (notice.body.bit) {
        case 1:
        case 32:
            sound = kSmallPaneSound;
            break;
        case 2:
        case 4:
        case 8:
        case 16:
            sound = kLargePaneSound;
            break;
        default:
            return;
        }
    }
    EffectAudioParams params;
    params.position = ToRenderVector(object->GetPosition());
    // Broken lights and shattered glass play at full volume, cracks at a quarter.
    params.volume = notice.body.broken != 0 ? 1.0f : 0.25f;
    params.classKey = kDamageSoundClass;
    params.collectionKey = sound;
    params.worldId = object->GetWorldID();
    // Marks the sound as belonging to no car slot, where OnCarDamage passes the part's slot.
    params.extra = kNoCarSlot;
    PlayOnce(params);
}

// The two static registrations are made on the first call and last until the program ends. The
// subscriptions are tested one by one, so a repeated call does not subscribe twice.
void BeginEffects() {
    static Sim::ConnectionFactory::Prototype sWorldEffectConn(UCrc32("WorldEffectConn"),
                                                              &CreateWorldEffectConn);
    static Sim::OneShotHandler sOneShot(UCrc32("World_OneShotEffect"), &PlayOneShotEffect);
    // Listens on the gameplay port only, so the overall damage levels sent on the other port do
    // not reach OnCarDamage.
    if (gCarDamageSubscription == 0)
        gCarDamageSubscription = Hermes::SubscribeFunction(&OnCarDamage, Hermes::Kinds::kMNotifyCarDamage,
                                                           Hermes::Ports::kGameplay);
    if (gGlassDamageSubscription == 0)
        gGlassDamageSubscription = Hermes::SubscribeFunction(
            &OnGlassDamage, Hermes::Kinds::kMNotifyGlassDamage, Hermes::Ports::kGameplay);
}

void EndEffects() {
    if (gCarDamageSubscription != 0) Hermes::Unsubscribe(gCarDamageSubscription);
    if (gGlassDamageSubscription != 0) Hermes::Unsubscribe(gGlassDamageSubscription);
    // Zeroed so that a later BeginEffects subscribes afresh and a second EndEffects does nothing.
    gCarDamageSubscription = gGlassDamageSubscription = 0;
}

} // namespace WorldConn
