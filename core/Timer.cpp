/*
 * Derives 32-bit ticks and millisecond times from the platform's performance counter.
 * InitTickTimer picks the shift that GetTicks applies and TicksToMs undoes, so both stamps of a
 * difference must be taken under the same shift. The frame timer uses the unshifted counter and so
 * does not wrap with the ticks.
 */
#include "core/Timer.h"

#include "platform/sys/Time.h"

#include <atomic>

uint32_t RealTimeTicks = 0;

namespace {

std::atomic<int> gShift{0};
std::atomic<uint32_t> gSpanMs{0};
std::atomic<bool> gCalibrated{false};
std::atomic<int64_t> gStartCounter{0};

} // namespace

void InitTickTimer(uint32_t spanMs) {
    if (gCalibrated.load() && spanMs <= gSpanMs.load()) return;
    const uint64_t frequency = uint64_t(platform::sys::PerformanceFrequency());
    // 2^32 ms at 10^9 counts per second stays below 2^63.
    const uint64_t units = uint64_t(spanMs) * frequency / 1000u;
    int shift = 0;
    // At 10^9 counts per second a span of 10000 ms needs 10^10 units, which gives shift 2, as 2^33
    // is too small and 2^34 suffices. The limit of 31 keeps the shifted bit inside 64 bits.
    while (shift < 31 && (uint64_t(1) << (32 + shift)) < units)
        ++shift;
    // Stamped only on first calibration, so a later, larger span does not restart the frame timer.
    if (!gCalibrated.load()) gStartCounter.store(platform::sys::PerformanceCounter());
    gShift.store(shift);
    gSpanMs.store(spanMs);
    // Set last, so a reader that sees the first calibration also finds its shift and start.
    gCalibrated.store(true);
}

void ResetTickTimer() {
    gCalibrated.store(false);
    gShift.store(0);
    gSpanMs.store(0);
    gStartCounter.store(0);
}

uint32_t GetTicks() {
    return uint32_t(uint64_t(platform::sys::PerformanceCounter()) >> gShift.load());
}

float TicksToMs(uint32_t startTicks, uint32_t endTicks) {
    if (!gCalibrated.load()) return 0.0f;
    // Unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks.
    const uint32_t ticks = endTicks - startTicks;
    const double counts = double(ticks) * double(uint64_t(1) << gShift.load());
    return float(counts * 1000.0 / double(platform::sys::PerformanceFrequency()));
}

float TicksElapsedMs(uint32_t startTicks) {
    return TicksToMs(startTicks, GetTicks());
}

namespace {
std::atomic<bool> gBudgetsIgnored{false};
} // namespace

void SetRealTimeBudgetsIgnored(bool ignored) {
    gBudgetsIgnored.store(ignored);
}

bool RealTimeBudgetsIgnored() {
    return gBudgetsIgnored.load();
}

int PerformanceCounterShift() {
    return gShift.load();
}

int64_t GetPerformanceCounter() {
    return platform::sys::PerformanceCounter();
}

int64_t GetPerformanceFrequency() {
    return platform::sys::PerformanceFrequency();
}

float GetFrameTimerMs() {
    if (!gCalibrated.load()) return 0.0f;
    const int64_t counts = platform::sys::PerformanceCounter() - gStartCounter.load();
    return float(double(counts) * 1000.0 / double(platform::sys::PerformanceFrequency()));
}
