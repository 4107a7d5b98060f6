#pragma once
// The renderer's thread identity, the device it drives and the hand-off
// entry points the device-facing code calls. The frame hand-off installs
// its flush and idle-wait operations; they are used once the render thread
// runs its frame loop. Before that, and on the render thread itself, a flush
// runs the queued deferred commands at once on the calling thread (the
// device is used by one thread only at that time).
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderWindow.h"

#include <cstdint>

namespace platform::sys {
class Thread;
}

namespace render {

// The thread allowed to call the device. Without one set here, the game
// main's render thread once it has been started; before that every thread
// counts as the render thread.
void SetRenderThread(platform::sys::Thread* thread);
bool IsRenderThread();

// The device of the running engine (no reference held), or null.
void SetRenderDevice(platform::gfx::IGfxDevice* device);
platform::gfx::IGfxDevice* RenderDevice();

// Set by the game thread while it builds a frame; a device reset waits for it
// to clear. Cleared while a reset releases and recreates device resources.
using RenderPlatform::BuildingFrame;
using RenderPlatform::ResourcesUsable;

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
const HandOffHooks& InstalledHandOffHooks();
// True when the render thread runs its frame loop and the caller is another
// thread: the flushes then go through the hand-off.
bool HandOffActive();

void FlushDeferredCommandsAndWait();
void FlushDeferredCommandsNow();
void WaitForRenderThreadIdle();

} // namespace render
