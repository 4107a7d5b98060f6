/*
 * Sums raw counter differences and converts them to the chosen unit only when read, so repeated
 * stops and starts add no rounding.
 */
#include "core/Stopwatch.h"

#include "platform/sys/Time.h"

Stopwatch::Stopwatch(int unit) : mUnit(unit), mRunning(false), mStart(0), mAccumulated(0) {}

// Starting while already running moves the start point and drops the time since the earlier one.
void Stopwatch::Start() {
    mStart = platform::sys::PerformanceCounter();
    mRunning = true;
}

void Stopwatch::Stop() {
    if (!mRunning) return;
    // The counter is read by one clock call, so there is no read overhead to
    // take off.
    mAccumulated += platform::sys::PerformanceCounter() - mStart;
    mStart = 0;
    mRunning = false;
}

float Stopwatch::GetElapsed() const {
    int64_t counts = mAccumulated;
    if (mRunning) counts += platform::sys::PerformanceCounter() - mStart;
    double perSecond;
    switch (mUnit) {
    case kSeconds:
        perSecond = 1.0;
        break;
    case kMicroseconds:
        perSecond = 1e6;
        break;
    default:
        perSecond = 1e3;
        break;
    }
    // At 10,000,000 counts per second, 25,000 counts read as 2.5 milliseconds.
    return float(double(counts) * perSecond / double(platform::sys::PerformanceFrequency()));
}
