#pragma once
// The resource servicing the frame owns: deferred callbacks and the file
// layer's completions, run once per frame (and by loops that wait for loads).
#include <cstdint>

using DeferredCallback = void (*)(void* argument);

// Runs the function at the next ServiceResourceLoading, never inside the
// caller. A call queued while the queue is running waits for the next pass
// (the next-pass flag asks for that explicitly). False when the queue is full.
bool QueueDeferredCallback(DeferredCallback function, void* argument, bool nextPass = false);

// Runs the deferred callbacks queued before this call, then the file layer's
// completions and the finishing of the first resource file whose data has
// arrived (both through the functions the file layer installs).
void ServiceResourceLoading();

struct ResourceServiceHooks {
    void (*serviceFileCompletions)(); // queued reads and their completion callbacks
    void (*finishResourceFile)();     // the first arrived resource file: chunks loaded, callback run
};
void SetResourceServiceHooks(const ResourceServiceHooks* hooks);
// Services the file layer's queued reads and their completions.
void ServiceFileCompletions();

constexpr int kMaxDeferredCallbacks = 256;
int PendingDeferredCallbacks();
void ResetResourceService();
