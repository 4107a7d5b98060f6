#pragma once
// The retargetable Hermite tween every smoothing camera uses. A channel
// moves its value towards a target over `duration` seconds along a cubic
// that starts at the present value and rate; a new target restarts the
// curve from where the channel is, so the duration acts as the lag of a
// follow. Rates are per whole segment (change per unit of t), not per
// second.
#include <cstdint>

class Cubic1D {
public:
    enum State : int16_t { kIdle = 0, kMoving = 1, kRestart = 2 };

    Cubic1D() = default;
    Cubic1D(float value, float rate, float target, float targetRate, float duration);

    void SetTarget(float target);
    void SetValue(float value);
    void SetRate(float rate);
    void SetTargetRate(float rate);
    void SetDuration(float duration) { mDuration = duration; }
    // The target becomes the value and the target rate the rate; idle.
    void Snap();
    void Update(float dt);

    float GetValue() const { return mValue; }
    float GetRate() const { return mRate; }
    float GetTarget() const { return mTarget; }
    float GetDuration() const { return mDuration; }
    float GetTime() const { return mTime; }
    int16_t GetState() const { return mState; }

private:
    float mValue = 0.0f;
    float mRate = 0.0f;
    float mTarget = 0.0f;
    float mTargetRate = 0.0f;
    float mA3 = 0.0f, mA2 = 0.0f, mA1 = 0.0f, mA0 = 0.0f;
    float mTime = 0.0f;
    float mDuration = 0.0f;
    int16_t mState = kIdle;
    int16_t mMode = 0; // 0: a restart runs once
};

// Three channels, one per axis, set, snapped and stepped together.
class Cubic3D {
public:
    Cubic3D() = default;

    void SetTarget(float x, float y, float z);
    void SetValue(float x, float y, float z);
    void SetRate(float x, float y, float z);
    void SetDuration(float duration);
    void Snap();
    void Update(float dt);

    const Cubic1D& operator[](int axis) const { return mAxes[axis]; }
    Cubic1D& operator[](int axis) { return mAxes[axis]; }
    float GetDuration() const { return mAxes[0].GetDuration(); }

private:
    Cubic1D mAxes[3];
};
