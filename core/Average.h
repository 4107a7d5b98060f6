#pragma once
// Moving averages over small rings of samples, and the rate tracker built on
// them (time steps, the trapezoid integral and the rate of change of a value).
#include "core/Vector.h"

#include <cstdint>

// Base of the moving averages: element size, capacity, count and position,
// each an unsigned 8-bit number, so a ring holds at most 255 samples.
class AverageBase {
public:
    static constexpr int kMaxCapacity = 255;

    // Capacities outside 1..255 are clamped into that range.
    AverageBase(int elementSize, int capacity);
    virtual ~AverageBase();
    virtual void Recalculate() = 0;

    AverageBase(const AverageBase&) = delete;
    AverageBase& operator=(const AverageBase&) = delete;

    int GetElementSize() const { return mElementSize; }
    int GetCapacity() const { return mCapacity; }
    int GetCount() const { return mCount; }
    int GetPosition() const { return mPosition; }

protected:
    uint8_t mElementSize;
    uint8_t mCapacity;
    uint8_t mCount;
    uint8_t mPosition;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(AverageBase) == 8);
#endif

// Moving average of the last `capacity` recorded values of T (float, Vector3
// or bVector3). The samples start zeroed.
template <typename T> class tAverage : public AverageBase {
public:
    explicit tAverage(int capacity);
    ~tAverage() override;

    // Overwrites the oldest sample, counting up to the capacity, and updates
    // the running sum and the average.
    void Record(const T& v);
    // Sums the counted samples afresh.
    void Recalculate() override;

    T* samples;
    T sum;
    T average;
};

// Moving average of up to n float samples (n at most 255): each record
// overwrites the oldest sample, keeps the running sum, counts up to n and sets
// mean = sum / count.
class Average : public AverageBase {
public:
    explicit Average(int capacity);
    ~Average() override;

    void Record(float x);
    // Every slot becomes v and the count 0; the mean reads v until the next
    // record, which then starts a fresh sum.
    void Reset(float v);
    void Recalculate() override;

    float GetMean() const { return mMean; }
    float GetSum() const { return mSum; }

protected:
    float* mSamples;
    float mSum;
    float mMean;
};

// An Average over a window of time: capacity round(length × rate) samples,
// each with a time stamp; samples older than the window length drop out.
class AverageWindow : public Average {
public:
    AverageWindow(float windowSeconds, float samplesPerSecond);
    ~AverageWindow() override;

    // Stores the value and time at the write position, then drops from the
    // oldest end every sample whose time lies more than the window length
    // before `time`. mean = sum / live count, or the sum itself when no sample
    // is live.
    void Record(float value, float time);
    // Empties the window; the mean reads `value` until the next record.
    void Reset(float value);
    void Recalculate() override;

    float GetWindowLength() const { return mWindowLength; }

private:
    float* mTimes;
    float mWindowLength;
};

// Tracks a value over time: a time-step and an integral average over n
// samples and a rate average over m samples, with the integral scale dividing
// the integral term.
class RateTracker {
public:
    RateTracker(int n, int m, float integralScale);

    // previous = current; current = value; the time-step average records dt,
    // the integral average dt × (previous + (value − previous) / 2) (0 with
    // noIntegral) and the rate average (value − previous) / dt (0 with noRate,
    // and 0 for a zero step, which would otherwise poison the running sum).
    void Record(float value, float dt, bool noRate = false, bool noIntegral = false);
    // Current value 0 and previous value v; the integral and rate averages are
    // refilled with v and emptied; the time-step average is kept.
    void Reset(float v);

    // (samples in the integral average × its sum) / (integral scale × the sum
    // of the time-step average); 0 while the integral average is empty or the
    // divisor is 0.
    float GetIntegral() const;
    // The mean of the rate average.
    float GetRate() const { return mRate.GetMean(); }
    float GetValue() const { return mValue; }
    float GetPrevious() const { return mPrevious; }

    const Average& GetTimeSteps() const { return mSteps; }
    const Average& GetIntegralSamples() const { return mIntegral; }
    const Average& GetRateSamples() const { return mRate; }

private:
    Average mSteps;
    Average mIntegral;
    Average mRate;
    float mScale;
    float mValue;
    float mPrevious;
};

// ---- tAverage ---------------------------------------------------------------

namespace average_detail {
inline void Zero(float& v) {
    v = 0.0f;
}
template <Vec3Type V> inline void Zero(V& v) {
    v = V{};
}
inline float Add(float a, float b) {
    return a + b;
}
inline float Sub(float a, float b) {
    return a - b;
}
inline float Scale(float a, float s) {
    return a * s;
}
template <Vec3Type V> inline V Add(const V& a, const V& b) {
    V r = a;
    r.x = a.x + b.x;
    r.y = a.y + b.y;
    r.z = a.z + b.z;
    return r;
}
template <Vec3Type V> inline V Sub(const V& a, const V& b) {
    V r = a;
    r.x = a.x - b.x;
    r.y = a.y - b.y;
    r.z = a.z - b.z;
    return r;
}
template <Vec3Type V> inline V Scale(const V& a, float s) {
    V r = a;
    r.x = a.x * s;
    r.y = a.y * s;
    r.z = a.z * s;
    return r;
}
} // namespace average_detail

template <typename T>
tAverage<T>::tAverage(int capacity)
    : AverageBase(static_cast<int>(sizeof(T)), capacity), samples(new T[mCapacity]) {
    for (int i = 0; i < mCapacity; ++i)
        average_detail::Zero(samples[i]);
    sum = samples[0];
    average = samples[0];
}

template <typename T> tAverage<T>::~tAverage() {
    delete[] samples;
}

template <typename T> void tAverage<T>::Record(const T& v) {
    if (mCount < mCapacity) ++mCount;
    sum = average_detail::Add(average_detail::Sub(sum, samples[mPosition]), v);
    samples[mPosition] = v;
    average = average_detail::Scale(sum, 1.0f / static_cast<float>(mCount));
    if (++mPosition >= mCapacity) mPosition = 0;
}

template <typename T> void tAverage<T>::Recalculate() {
    average_detail::Zero(sum);
    for (int i = 0; i < mCount; ++i)
        sum = average_detail::Add(sum, samples[i]);
    average = average_detail::Scale(sum, 1.0f / static_cast<float>(mCount > 1 ? mCount : 1));
}
