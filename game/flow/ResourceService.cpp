/*
 * Queues callbacks in a fixed array and runs them in order once per pass, followed by the file
 * layer's two hooks.
 */
#include "game/flow/ResourceService.h"

#include "core/Console.h"

namespace {

struct Deferred {
    DeferredCallback function;
    void* argument;
};

Deferred gQueue[kMaxDeferredCallbacks];
int gCount = 0;
const ResourceServiceHooks* gHooks = nullptr;

} // namespace

// The queue does not look for duplicates: a function queued twice runs twice.
bool QueueDeferredCallback(DeferredCallback function, void* argument, bool /*nextPass*/) {
    if (function == nullptr) return false;
    if (gCount >= kMaxDeferredCallbacks) {
        ConsolePrintf("QueueDeferredCallback: queue full\n");
        return false;
    }
    gQueue[gCount++] = Deferred{function, argument};
    return true;
}

void ServiceResourceLoading() {
    // Take this pass's calls first: those they queue wait for the next pass.
    Deferred pass[kMaxDeferredCallbacks];
    const int n = gCount;
    for (int i = 0; i < n; ++i)
        pass[i] = gQueue[i];
    // Emptied before the calls run, so what they queue starts again at slot 0. If three calls run
    // and one queues another, the count ends at 1 for the next pass.
    gCount = 0;
    for (int i = 0; i < n; ++i)
        pass[i].function(pass[i].argument);
    ServiceFileCompletions();
    if (gHooks != nullptr && gHooks->finishResourceFile != nullptr) gHooks->finishResourceFile();
}

void SetResourceServiceHooks(const ResourceServiceHooks* hooks) {
    // Only the pointer is kept, so the hooks object must outlive its installation.
    gHooks = hooks;
}

void ServiceFileCompletions() {
    if (gHooks != nullptr && gHooks->serviceFileCompletions != nullptr) gHooks->serviceFileCompletions();
}

int PendingDeferredCallbacks() {
    return gCount;
}

void ResetResourceService() {
    gCount = 0;
    gHooks = nullptr;
}
