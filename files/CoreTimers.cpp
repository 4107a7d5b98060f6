/*
 * Keeps a fixed table of periodic callbacks: adding takes the first free slot, removing clears the
 * slot's callback, and each run calls the entries whose period has passed.
 */
#include "files/CoreTimers.h"

#include "platform/sys/Time.h"

namespace {

struct CoreTimer {
    CoreTimerCallback Callback; // null: free slot
    void* Argument;
    uint32_t PeriodMs;
    uint32_t LastMs;
    int Id;
};

CoreTimer gTimers[kMaxCoreTimers];
int gNextId = 1;

} // namespace

int AddCoreTimer(CoreTimerCallback callback, void* argument, uint32_t periodMs) {
    if (callback == nullptr) return -1;
    for (CoreTimer& t : gTimers) {
        if (t.Callback != nullptr) continue;
        t = CoreTimer{callback, argument, periodMs, platform::sys::TickCountMs(), gNextId};
        // Wraps from 0x7FFFFFFF to 1, so an id is never 0 or the -1 of a failed add.
        gNextId = gNextId == 0x7FFFFFFF ? 1 : gNextId + 1;
        return t.Id;
    }
    return -1;
}

void RemoveCoreTimer(int id) {
    for (CoreTimer& t : gTimers) {
        if (t.Callback != nullptr && t.Id == id) t.Callback = nullptr;
    }
}

void RunCoreTimers() {
    for (CoreTimer& t : gTimers) {
        if (t.Callback == nullptr) continue;
        const uint32_t now = platform::sys::TickCountMs();
        // Unsigned difference: a wrap of the tick count is harmless.
        if (now - t.LastMs < t.PeriodMs) continue;
        // Stamped before the call: a callback may free this slot and refill it, and the new
        // timer's start time must survive.
        t.LastMs = now;
        t.Callback(t.Argument);
    }
}
