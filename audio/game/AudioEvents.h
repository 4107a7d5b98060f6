#pragma once
// Audio events: gameplay code that wants an impact heard builds
// AudioEventParams and asks the audio-event factory for the event of the
// class its attribute collection belongs to. A collision event reads its
// collection, decides whether the impact is loud enough, picks its sample
// and volume by the impact's intensity, and hands itself to a collision
// state, which plays it.
//
// Attributes of a detailed collision collection: 0xc6f6f5aa the lower
// intensity bound of each band (floats, ascending), 0x662a6646 each band's
// volume, 0x8e99041b the index of each band's last sample, 0xa7042983 the
// sample ids. The class 0xa358adb6 keeps its bounds and band ends in its
// layout instead: word 0 the band count (at most 8), words 1-8 the bounds,
// words 9-16 the band ends.
#include "attrib/Instance.h"
#include "core/Factory.h"
#include "core/Listable.h"
#include "core/Vector.h"
#include "world/WorldConnReference.h"

#include <cstddef>
#include <cstdint>

class CSTATE_Base;
class CSTATE_Collision;

namespace Sound {

struct AudioEventParams {
    float positionA[4] = {};
    float vectorB[4] = {};
    float vectorC[4] = {};
    float intensity = 0.0f;
    Attrib::RefSpec collection;
    uint32_t worldId = 0; // the object hit
    uint32_t word = 0;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(AudioEventParams) == 72);
#endif

class AudioEvent {
public:
    explicit AudioEvent(const AudioEventParams& params);
    // Releases the attribute instance and the reference.
    virtual ~AudioEvent();
    virtual void Release() = 0;
    virtual void Spare() = 0;
    virtual void Set(const float positionA[3], const float vectorB[3], const float vectorC[3],
                     float intensity);

    AudioEvent(const AudioEvent&) = delete;
    AudioEvent& operator=(const AudioEvent&) = delete;

    Vector3 mPositionA{};
    Vector3 mVectorB{};
    Vector3 mVectorC{};
    float mIntensity = 0.0f;
    Attrib::RefSpec mReference;
    uint32_t mWorldId = 0;
    uint32_t mWord = 0;
    Attrib::Instance mAttributes;
};

// The audio-event factory: create functions by the class key of the
// params' collection.
using AudioEventFactory = UCOM::Factory<const AudioEventParams&, AudioEvent, uint32_t>;

// Creates the event the params' collection names; null when the factory has
// no class for it or its create function makes none.
AudioEvent* CreateAudioEvent(const AudioEventParams& params);

// Audio-event class keys.
// The detailed impact attributes: the bounds of the intensity bands, each
// band's volume, the last sample of each band and the samples.
inline constexpr uint32_t kImpactBoundsKey = 0xc6f6f5aau;
inline constexpr uint32_t kImpactVolumesKey = 0x662a6646u;
inline constexpr uint32_t kImpactBandEndsKey = 0x8e99041bu;
inline constexpr uint32_t kImpactSamplesKey = 0xa7042983u;
inline constexpr uint32_t kSimpleCollisionClass = 0xfb111fefu;
inline constexpr uint32_t kLayoutBandsCollisionClass = 0xa358adb6u;
inline constexpr uint32_t kDetailedCollisionClasses[4] = {0xa358adb6u, 0xe1e4a474u, 0xf2d73a3cu, 0x81708b59u};

class CollisionEvent : public AudioEvent, public UTL::Listable<CollisionEvent, 32> {
public:
    enum Flags : uint32_t { kSimple = 0x200, kTooWeak = 0x800 };

    // A collision event of the params without choosing its sample (the
    // create functions choose it).
    explicit CollisionEvent(const AudioEventParams& params);
    ~CollisionEvent() override;

    // Clears the in-use flag, detaches the event from its owner state and
    // drops a reference; the event is deleted with its last reference.
    void Release() override;
    void Spare() override {}
    void Set(const float positionA[3], const float vectorB[3], const float vectorC[3],
             float intensity) override;

    // The choices of the create functions.
    void ChooseSimple();
    void ChooseDetailed();

    static void* operator new(size_t size);
    static void operator delete(void* block);

    int32_t mSample = 0;
    int32_t mTime = 0;
    Vector3 mCreatedPosition{};
    Vector3 mPositionCopies[3] = {};
    int32_t mVolume = 0x7fff;
    int32_t mIntensityLevel = 0;
    WorldConn::Reference mWorld;
    uint32_t mFlags = 0;
    CSTATE_Collision* mOwner = nullptr;
    int32_t mReferences = 1;
    int32_t mWord2 = 0;
    int32_t mInUse = 0;
    int32_t mMagnitude = 0;
};

// The create functions.
AudioEvent* CreateSimpleCollisionEvent(const AudioEventParams& params);
AudioEvent* CreateDetailedCollisionEvent(const AudioEventParams& params);

// The distance from a point to the nearest player camera, 100,000 without
// one.
float NearestPlayerCameraDistance(const float point[3]);
// The per-class sample rotation back to its start (tests).
void ResetSampleRotation();

} // namespace Sound
