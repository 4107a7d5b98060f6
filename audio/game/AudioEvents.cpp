/*
 * Turns a reported impact into a sound event and hands it to a free state of the collision
 * manager. CreateAudioEvent picks a create function by collection class; that function refuses
 * distant or keyless requests, builds a CollisionEvent, lets it choose its sound from the
 * collection's attributes, and deletes it if the choice is too weak or no state is free. Attached
 * events are reference counted, and Release also undoes the attachment. Detailed events share
 * rotation counters per class, so successive impacts vary their sample.
 */
#include "audio/game/AudioEvents.h"

#include "attrib/Gen.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Sound {

namespace {

constexpr uint32_t kMagnitudeOffset = 55 * 4;
constexpr uint32_t kMaxLayoutBands = 8;

Vector3 V(const float p[3]) {
    return Vector3{p[0], p[1], p[2]};
}

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// One rotation counter per collection class.
struct Rotation {
    uint32_t classKey;
    uint32_t count;
};
Rotation gRotations[8];
int gRotationCount = 0;

uint32_t& RotationOf(uint32_t classKey) {
    for (int i = 0; i < gRotationCount; ++i)
        if (gRotations[i].classKey == classKey) return gRotations[i].count;
    if (gRotationCount < 8) {
        gRotations[gRotationCount] = Rotation{classKey, 0};
        return gRotations[gRotationCount++].count;
    }
    // Eight classes get a counter of their own; further ones share this one, so their rotations
    // advance each other.
    static uint32_t spare = 0;
    return spare;
}

int32_t FrameClock() {
    return int32_t(RealTimeFrameCount);
}

CSTATEMGR_Base* CollisionManager() {
    QZXSound* sound = QZXSound::Get();
    return sound != nullptr ? sound->mManagers[kMgrCollision] : nullptr;
}

// The refusals every create function makes first.
bool Refused(const AudioEventParams& params) {
    // With no active camera the distance comes back as 100000, so the range test refuses then too.
    return !IsAudioEnabled() || NearestPlayerCameraDistance(params.positionA) > 100.0f ||
           params.collection.GetCollectionKey() == 0;
}

} // namespace

float NearestPlayerCameraDistance(const float point[3]) {
    AudioCameraServices& cameras = AudioService<AudioCameraServices>();
    float nearest = 100000.0f;
    for (int view = 1; view <= 2; ++view) {
        AudioCamera camera;
        if (!cameras.GetCamera(view, camera)) continue;
        const float dx = camera.position[0] - point[0], dy = camera.position[1] - point[1],
                    dz = camera.position[2] - point[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < nearest) nearest = d;
    }
    return nearest;
}

void ResetSampleRotation() {
    // Dropping the count is enough: a slot taken again is rewritten with a count of 0.
    gRotationCount = 0;
}

// ---- AudioEvent -----------------------------------------------------------------

AudioEvent::AudioEvent(const AudioEventParams& p)
    : mPositionA(V(p.positionA)), mVectorB(V(p.vectorB)), mVectorC(V(p.vectorC)), mIntensity(p.intensity),
      mReference(p.collection), mWorldId(p.worldId), mWord(p.word) {
    // A reference that resolves to nothing falls back to the default collection of its class.
    const Attrib::Collection* collection = mReference.GetCollection();
    if (collection == nullptr)
        collection = Attrib::FindCollection(mReference.GetClassKey(), Attrib::kDefaultCollectionKey);
    mAttributes.ChangeCollection(collection);
}

AudioEvent::~AudioEvent() {
    mAttributes.ChangeCollection(nullptr);
    mReference.ReleaseCollection();
}

void AudioEvent::Set(const float a[3], const float b[3], const float c[3], float intensity) {
    mPositionA = V(a);
    mVectorB = V(b);
    mVectorC = V(c);
    mIntensity = intensity;
}

AudioEvent* CreateAudioEvent(const AudioEventParams& params) {
    return AudioEventFactory::CreateInstance(params.collection.GetClassKey(), params);
}

// ---- CollisionEvent ---------------------------------------------------------------

void* CollisionEvent::operator new(size_t size) {
    return std::malloc(size);
}

void CollisionEvent::operator delete(void* block) {
    std::free(block);
}

CollisionEvent::CollisionEvent(const AudioEventParams& params)
    : AudioEvent(params), mTime(FrameClock()),
      mCreatedPosition(mPositionA), mPositionCopies{mPositionA, mVectorC, mVectorB}, mWorld(params.worldId) {}

CollisionEvent::~CollisionEvent() {
    mWorld.Set(0);
}

void CollisionEvent::Set(const float a[3], const float b[3], const float c[3], float intensity) {
    AudioEvent::Set(a, b, c, intensity);
    mPositionCopies[0] = mPositionA;
    mPositionCopies[1] = mVectorC;
    mPositionCopies[2] = mVectorB;
    // The level is truncated, not rounded: 0.5 gives 16383, and anything from 1 up gives 32767.
    // mIntensity itself stays unclamped.
    mIntensityLevel = int32_t(Clamp01(intensity) * 32767.0f);
    mTime = FrameClock();
}

void CollisionEvent::Release() {
    mInUse = 0;
    // mOwner is cleared before Detach, so a Release made during the detach finds no owner to
    // detach again. The caller's reference is dropped last, which keeps the event alive until
    // then.
    if (CSTATE_Collision* owner = mOwner) {
        mOwner = nullptr;
        // The state lets go of its own reference as it detaches.
        if (owner->mEvent == this) owner->Detach();
    }
    if (--mReferences <= 0) delete this;
}

// The magnitude sits at byte 220, so the layout must hold at least 224 bytes.
// CreateSimpleCollisionEvent drops the event when the result is below 1.
void CollisionEvent::ChooseSimple() {
    // A layout too short to hold the magnitude reads as magnitude 0.
    uint32_t magnitude = 0;
    if (Attrib::Gen::Fits(mAttributes.GetCollection(), 0, kMagnitudeOffset + 4))
        std::memcpy(&magnitude,
                    static_cast<const uint8_t*>(mAttributes.GetLayoutPointer()) + kMagnitudeOffset, 4);
    mMagnitude = int32_t(magnitude);
    mFlags |= kSimple;
    mInUse = 1;
}

// Picks a band by intensity, then that band's volume and its next sample. Bands come either packed
// in the layout (a count, eight bounds, the end words) or from attribute lists, and the two
// lambdas hide the difference. kTooWeak tells the creator to drop the event.
void CollisionEvent::ChooseDetailed() {
    const float x = Clamp01(mIntensity);
    uint32_t bands = 0;
    float bounds[kMaxLayoutBands + 1];
    int32_t ends[kMaxLayoutBands];
    const bool layout = mReference.GetClassKey() == kLayoutBandsCollisionClass;
    if (layout) {
        const uint8_t* words = static_cast<const uint8_t*>(mAttributes.GetLayoutPointer());
        std::memcpy(&bands, words, 4);
        // Capped before the size test and the copies, since the local arrays have room for eight
        // bands. Three bands need 36 + 12 = 48 bytes.
        if (bands > kMaxLayoutBands) bands = kMaxLayoutBands;
        // The band-end words follow the eight bounds; a layout too short
        // for the bands it names has none.
        if (!Attrib::Gen::Fits(mAttributes.GetCollection(), 0, 36 + 4 * bands)) bands = 0;
        std::memcpy(bounds, words + 4, 4 * bands);
        std::memcpy(ends, words + 36, 4 * bands);
    } else {
        bands = GameplayAttrib::ListLength(&mAttributes, kImpactBoundsKey);
    }
    if (bands == 0) return;
    auto bound = [&](uint32_t i) {
        if (i >= bands) return 1.0f;
        return layout ? bounds[i] : GameplayAttrib::Read<float>(&mAttributes, kImpactBoundsKey, i);
    };
    auto end = [&](uint32_t i) {
        return layout ? ends[i] : GameplayAttrib::Read<int32_t>(&mAttributes, kImpactBandEndsKey, i);
    };
    if (bound(0) > x) {
        mFlags |= kTooWeak;
        return;
    }
    // The last band is the default because it has no upper bound. With bounds 0.2, 0.5 and 0.8,
    // 0.6 falls in band 1, while 0.9 matches no pair and stays in band 2.
    uint32_t band = bands - 1;
    for (uint32_t i = 0; i + 1 < bands; ++i)
        if (bound(i) <= x && x < bound(i + 1)) {
            band = i;
            break;
        }
    mVolume = GameplayAttrib::Read<int32_t>(&mAttributes, kImpactVolumesKey, band);
    // End indices are inclusive: ends of 2 and 5 give band 1 the samples 3 to 5.
    const int32_t first = band == 0 ? 0 : end(band - 1) + 1;
    const int32_t last = end(band);
    const int32_t samples = int32_t(GameplayAttrib::ListLength(&mAttributes, kImpactSamplesKey));
    // A band without samples of its own plays nothing.
    if (last < first || first < 0 || last >= samples) {
        mFlags |= kTooWeak;
        return;
    }
    // The counter belongs to the class, not the band, so a hit in one band also moves the others
    // on. With samples 3 to 5 and a counter of 0, the picks run 4, 5, 3.
    uint32_t& n = RotationOf(mReference.GetClassKey());
    const int32_t length = last - first + 1;
    mSample = GameplayAttrib::Read<int32_t>(&mAttributes, kImpactSamplesKey,
                                            uint32_t(first + int32_t((n + 1) % uint32_t(length))));
    ++n;
}

AudioEvent* CreateSimpleCollisionEvent(const AudioEventParams& params) {
    if (Refused(params)) return nullptr;
    auto* event = new CollisionEvent(params);
    if (event->mWorld.GetMatrix() != nullptr) event->ChooseSimple();
    if (event->mMagnitude < 1) {
        delete event;
        return nullptr;
    }
    CSTATEMGR_Base* manager = CollisionManager();
    CSTATE_Base* state = manager != nullptr ? manager->GetFreeState(event) : nullptr;
    if (state == nullptr) {
        delete event;
        return nullptr;
    }
    state->Attach(event);
    // Counts the pointer handed back to the caller, who gives it up through Release.
    ++event->mReferences;
    return event;
}

AudioEvent* CreateDetailedCollisionEvent(const AudioEventParams& params) {
    if (Refused(params)) return nullptr;
    auto* event = new CollisionEvent(params);
    if (event->mWorld.GetMatrix() != nullptr) event->ChooseDetailed();
    if ((event->mFlags & CollisionEvent::kTooWeak) != 0) {
        delete event;
        return nullptr;
    }
    CSTATEMGR_Base* manager = CollisionManager();
    CSTATE_Base* state = manager != nullptr ? manager->GetFreeState(event) : nullptr;
    if (state != nullptr)
        state->Attach(event);
    else
        delete event;
    // Null comes back even when the event was attached, so it doesn't tell the caller that the
    // impact was refused.
    return nullptr;
}

namespace {
// Each static object ties a class key to its create function, which is how CreateAudioEvent
// reaches it; the four detailed classes share one function.
AudioEventFactory::Prototype sSimple(kSimpleCollisionClass, &CreateSimpleCollisionEvent);
AudioEventFactory::Prototype sDetailed0(kDetailedCollisionClasses[0], &CreateDetailedCollisionEvent);
AudioEventFactory::Prototype sDetailed1(kDetailedCollisionClasses[1], &CreateDetailedCollisionEvent);
AudioEventFactory::Prototype sDetailed2(kDetailedCollisionClasses[2], &CreateDetailedCollisionEvent);
AudioEventFactory::Prototype sDetailed3(kDetailedCollisionClasses[3], &CreateDetailedCollisionEvent);
} // namespace

} // namespace Sound
