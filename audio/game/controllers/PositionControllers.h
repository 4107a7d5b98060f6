#pragma once
// The 3-D position controllers: each follows one point (a car's engine or
// tail, a wheel, a collision, a passing car, a crowd, a loudspeaker) and
// reports where it lies relative to the listening player's camera and car:
//   word 0  horizontal distance to the listener's car x 100 (-1: none)
//   word 1  horizontal distance to the listener's camera x 100 (-1: none)
//   word 2  azimuth seen from the car (16-bit angle, 0 ahead, 0x8000 behind)
//   word 3  azimuth seen from the camera
//   word 11 the listener index of the previous update
//   word 13 relative speed to the listener's car x 100 (negative closing)
//   word 14 relative speed to the listener's camera x 100
//   word 15 bit 0 a point is followed; bits 31 and 30 set once the speed to
//           the car or to the camera changed sign (the point passed)
// Every member of the family is this one class with its own class record;
// the car front and rear points compute their point themselves.
#include "audio/game/SndBase.h"
#include "core/Vector.h"

class QZXCar;

class SFXCTL_3DObjPos : public SFXCTL {
public:
    explicit SFXCTL_3DObjPos(const SoundClassRecord* record) : mRecord(record) {}

    const SoundClassRecord* GetClassRecord() const override { return mRecord; }
    void Update(float dt) override;
    // Drops the sources.
    void Detach() override;

    // Chooses the listener (the index argument is replaced by the choice)
    // and computes the outputs.
    virtual void ChooseListener(int index);
    virtual void SetSourcePosition(const float* position) {
        mSource = position;
        mPrimed = false;
    }
    virtual void SetSecondSource(const void* source) { mSecondSource = source; }
    virtual void SetVelocitySource(const float* velocity) {
        mVelocity = velocity;
        mPrimed = false;
    }

    // The 16-bit azimuth of `to` seen from `from` along the heading (h.x,
    // h.y): 0 ahead, 0x4000 abeam, 0x8000 behind, 0xBFFF abeam on the other
    // side.
    static int Azimuth(const float from[2], const float heading[2], const float to[2]);

    const float* mSource = nullptr;
    const void* mSecondSource = nullptr;
    const float* mVelocity = nullptr;
    float mCarDistance = 0.0f;
    float mPreviousCarDistance = 0.0f;
    float mCameraDistance = 0.0f;
    float mPreviousCameraDistance = 0.0f;
    int32_t mListener = 0;
    float mCarSpeed = 0.0f;
    float mPreviousCarSpeed = 0.0f;
    float mCameraSpeed = 0.0f;
    float mPreviousCameraSpeed = 0.0f;
    // The distances of a previous update are known: the speeds have a sign.
    bool mPrimed = false;

protected:
    // The car state the node belongs to, or null.
    QZXCar* OwningCar() const;

private:
    void NoPosition();
    const SoundClassRecord* mRecord;
};

// The car-based members with a point of their own: the rear (player and AI
// car states) and the front of the car.
class SFXCTL_3DOwnPointPos : public SFXCTL_3DObjPos {
public:
    enum class End { kRear, kFront };
    SFXCTL_3DOwnPointPos(const SoundClassRecord* record, End end) : SFXCTL_3DObjPos(record), mEnd(end) {}

    // The point, zeroed, becomes the source; the car's matrix the second
    // source.
    void Init() override;
    void Update(float dt) override;

    float mPoint[3] = {};

private:
    End mEnd;
};
