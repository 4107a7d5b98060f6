/*
 * Provides the probe counters, each a function-local static handed out by reference, and a clock
 * step that acts only on a manual clock.
 */
#include "audio/engine/tests/core_TestPlugIns.h"

#include "platform/sys/Clock.h"

namespace audio_test {

std::atomic<int>& ProbeShutdowns() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int>& ProbeCommandRuns() {
    static std::atomic<int> count{0};
    return count;
}

void AdvanceCycles(uint64_t ns) {
    if (auto* manual = dynamic_cast<platform::sys::ManualClock*>(&platform::sys::CurrentClock()))
        manual->AdvanceNs(ns);
}

} // namespace audio_test
