#pragma once
// The renderer's thread identity, the device it drives and the hand-off
// entry points the device-facing code calls. The frame hand-off installs
// its own flush and idle-wait functions; until then a flush runs the queued
// deferred commands at once on the calling thread (the device is used only
// by one thread before the render thread starts).
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace platform::sys {
class Thread;
}

namespace render {

// The thread allowed to call the device; null until the render thread runs,
// in which case every thread counts as the render thread.
void SetRenderThread(platform::sys::Thread* thread);
bool IsRenderThread();

// The device of the running engine (no reference held), or null.
void SetRenderDevice(platform::gfx::IGfxDevice* device);
platform::gfx::IGfxDevice* RenderDevice();

// Set by the game thread while it builds a frame; a device reset waits for it
// to clear.
extern volatile int32_t BuildingFrame;
// Cleared while a reset releases and recreates device resources.
extern volatile int32_t ResourcesUsable;

struct HandOffHooks {
    // Hands the deferred commands to the render thread and returns once they
    // have run.
    void (*flushAndWait)() = nullptr;
    // Hands them over and returns at once (repeated by callers that wait for
    // a result).
    void (*flushNow)() = nullptr;
    // Returns once the render thread has no frame in progress.
    void (*waitIdle)() = nullptr;
};
void InstallHandOffHooks(const HandOffHooks& hooks);

void FlushDeferredCommandsAndWait();
void FlushDeferredCommandsNow();
void WaitForRenderThreadIdle();

} // namespace render
