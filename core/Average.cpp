/*
 * Keeps running means over fixed rings of float samples. A record adds the new sample to the sum
 * and takes out a live one it overwrites; Recalculate adds the live samples afresh, which clears
 * rounding error gathered in the sum. The time window keeps a stamp beside each sample and drops
 * old ones, so its count can fall below the capacity. RateTracker feeds three such rings from each
 * value and time step.
 */
#include "core/Average.h"

#include <cmath>

namespace {

// Runs before the capacity is narrowed to 8 bits: 256 would otherwise become 0, and the slot
// arithmetic divides by the capacity.
int ClampCapacity(int capacity) {
    if (capacity < 1) return 1;
    if (capacity > AverageBase::kMaxCapacity) return AverageBase::kMaxCapacity;
    return capacity;
}

int WindowCapacity(float windowSeconds, float samplesPerSecond) {
    const float n = windowSeconds * samplesPerSecond;
    // The negated test sends NaN, as well as anything below 1, to a single slot.
    if (!(n >= 1.0f)) return 1;
    // Large products stop here, before the conversion to int; 0.5 s at 30 samples per second goes
    // on to give 15.
    if (n >= static_cast<float>(AverageBase::kMaxCapacity)) return AverageBase::kMaxCapacity;
    return static_cast<int>(std::lround(n));
}

} // namespace

AverageBase::AverageBase(int elementSize, int capacity)
    : mElementSize(static_cast<uint8_t>(elementSize)),
      mCapacity(static_cast<uint8_t>(ClampCapacity(capacity))), mCount(0), mPosition(0) {}

AverageBase::~AverageBase() = default;

// ---- Average ----------------------------------------------------------------
// The live samples are the last mCount ones written before mPosition; slots
// outside them take no part in the sum.

Average::Average(int capacity)
    : AverageBase(static_cast<int>(sizeof(float)), capacity), mSamples(new float[mCapacity]()), mSum(0.0f),
      mMean(0.0f) {}

Average::~Average() {
    delete[] mSamples;
}

void Average::Record(float x) {
    // An emptied ring may hold a leftover sum, from rounding or a reset value, and the first
    // sample must not build on it.
    if (mCount == 0) mSum = 0.0f;
    float overwritten = 0.0f;
    // Only a full ring loses a live sample here; otherwise the slot's old content is already
    // outside the sum.
    if (mCount == mCapacity)
        overwritten = mSamples[mPosition];
    else
        ++mCount;
    mSum = mSum + x - overwritten;
    mSamples[mPosition] = x;
    if (++mPosition >= mCapacity) mPosition = 0;
    mMean = mSum / static_cast<float>(mCount);
}

void Average::Reset(float v) {
    for (int i = 0; i < mCapacity; ++i)
        mSamples[i] = v;
    mCount = 0;
    mPosition = 0;
    mSum = 0.0f;
    mMean = v;
}

void Average::Recalculate() {
    float sum = 0.0f;
    // The oldest live slot: capacity 4, position 1 and count 3 give (1 − 3 + 4) % 4 = 2, so slots
    // 2, 3 and 0 are added.
    int slot = (mPosition - mCount + mCapacity) % mCapacity;
    for (int i = 0; i < mCount; ++i) {
        sum += mSamples[slot];
        if (++slot >= mCapacity) slot = 0;
    }
    mSum = sum;
    if (mCount > 0) mMean = mSum / static_cast<float>(mCount);
}

// ---- AverageWindow ----------------------------------------------------------

AverageWindow::AverageWindow(float windowSeconds, float samplesPerSecond)
    : Average(WindowCapacity(windowSeconds, samplesPerSecond)), mTimes(new float[mCapacity]()),
      mWindowLength(windowSeconds) {}

AverageWindow::~AverageWindow() {
    delete[] mTimes;
}

void AverageWindow::Record(float value, float time) {
    // Must come before Average::Record, which moves mPosition on.
    mTimes[mPosition] = time; // the slot the sample goes to
    Average::Record(value);

    int oldest = (mPosition - mCount + mCapacity) % mCapacity;
    // Stops at the first sample still inside the window, so times must be recorded in rising
    // order.
    while (mCount > 0 && time - mTimes[oldest] > mWindowLength) {
        mSum -= mSamples[oldest];
        --mCount;
        if (++oldest >= mCapacity) oldest = 0;
    }
    mMean = mCount > 0 ? mSum / static_cast<float>(mCount) : mSum;
}

void AverageWindow::Reset(float value) {
    mCount = 0;
    mPosition = 0;
    mSum = value;
    mMean = value;
}

void AverageWindow::Recalculate() {
    // With no live sample the sum holds the value the mean reads, and the base version would zero
    // it.
    const float held = mSum;
    Average::Recalculate();
    if (mCount == 0) mSum = mMean = held;
}

// ---- RateTracker ------------------------------------------------------------

RateTracker::RateTracker(int n, int m, float integralScale)
    : mSteps(n), mIntegral(n), mRate(m), mScale(integralScale), mValue(0.0f), mPrevious(0.0f) {}

void RateTracker::Record(float value, float dt, bool noRate, bool noIntegral) {
    mPrevious = mValue;
    mValue = value;
    const float change = value - mPrevious;
    mSteps.Record(dt);
    // Trapezoid: going from 2 to 4 in 0.5 s records 0.5 × (2 + 1) = 1.5, and the rate below is 2 /
    // 0.5 = 4.
    mIntegral.Record(noIntegral ? 0.0f : dt * (mPrevious + change / 2.0f));
    mRate.Record(noRate || dt == 0.0f ? 0.0f : change / dt);
}

void RateTracker::Reset(float v) {
    mValue = 0.0f;
    mPrevious = v;
    mIntegral.Reset(v);
    mRate.Reset(v);
}

float RateTracker::GetIntegral() const {
    if (mIntegral.GetCount() == 0) return 0.0f;
    const float divisor = mScale * mSteps.GetSum();
    if (divisor == 0.0f) return 0.0f;
    return static_cast<float>(mIntegral.GetCount()) * mIntegral.GetSum() / divisor;
}
