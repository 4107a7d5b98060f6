#pragma once
// The speakers of the commentary. A VoiceActor says a line and, when it
// belongs to a car or a person in the world, follows that object so that
// its position, speed and distance to the listener are known; the request
// queue asks it for its speaker id, its distance, its object and its
// marker. The public-address announcer has no object to follow.
#include "audio/game/AudioMemory.h"

#include <cstdint>

struct SlotPool;

namespace Speech {

class VoiceActor : public AudioMemBase {
public:
    explicit VoiceActor(uint32_t speakerId) : mSpeakerId(speakerId) {}
    // Every request that names it forgets it first.
    ~VoiceActor() override;

    virtual uint32_t GetOwner() const { return mOwner; }
    virtual void SetOwner(uint32_t handle) { mOwner = handle; }
    virtual uint32_t GetSpeakerId() const { return mSpeakerId; }
    virtual void SetSpeakerId(uint32_t id) { mSpeakerId = id; }
    virtual void SetPosition(const float p[3]);
    virtual void GetPosition(float out[3]) const;
    virtual void SetSpeed(float mph) { mSpeed = mph; }
    // Refreshes position, speed (mph) and distance from the followed object;
    // an object that is gone stops the tracking.
    virtual void Update();
    virtual float GetDistance() const { return mDistance; }
    virtual float GetGain() const { return mGain; }
    virtual bool IsTracking() const { return mTracking != 0; }
    virtual void SetTracking(bool on) { mTracking = on ? 1 : 0; }
    virtual float GetSpeed() const { return mSpeed; }
    virtual uint8_t GetStateByte() const { return mState; }
    virtual uint8_t GetMarker() const { return mMarker; }
    virtual void SetMarker(uint8_t marker) { mMarker = marker; }
    // Zeroes position, speed, distance, gain and the three flags.
    virtual bool Reset();

    uint32_t mSpeakerId;
    uint32_t mOwner = 0; // handle of the followed simulation object, 0 none
    float mPosition[3] = {};
    float mSpeed = 0.0f;
    float mDistance = 0.0f;
    float mGain = 1.0f;
    uint8_t mState = 0;
    uint8_t mTracking = 0;
    uint8_t mMarker = 0;
};

} // namespace Speech
