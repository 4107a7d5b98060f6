/*
 * Keeps the render thread, the device and the hand-off hooks in globals, and sends each flush to
 * its hook or, without one, runs the queue on the calling thread.
 */
#include "render/platform/RenderDeviceContext.h"

#include "render/platform/DeferredCommands.h"

#include "platform/sys/Thread.h"

namespace render {

namespace {
platform::sys::Thread* gRenderThread = nullptr;
platform::gfx::IGfxDevice* gDevice = nullptr;
HandOffHooks gHooks;
} // namespace

volatile int32_t BuildingFrame = 0;
volatile int32_t ResourcesUsable = 0;

void SetRenderThread(platform::sys::Thread* thread) {
    gRenderThread = thread;
}

bool IsRenderThread() {
    return !gRenderThread || platform::sys::Thread::Current() == gRenderThread;
}

void SetRenderDevice(platform::gfx::IGfxDevice* device) {
    gDevice = device;
}
platform::gfx::IGfxDevice* RenderDevice() {
    return gDevice;
}

// Replaces all three hooks together; one left null returns to its fallback.
void InstallHandOffHooks(const HandOffHooks& hooks) {
    gHooks = hooks;
}

void FlushDeferredCommandsAndWait() {
    if (gHooks.flushAndWait)
        gHooks.flushAndWait();
    else
        RunDeferredCommandsNow();
}

void FlushDeferredCommandsNow() {
    if (gHooks.flushNow)
        gHooks.flushNow();
    else
        RunDeferredCommandsNow();
}

// Without a hook there is nothing to wait for, so this returns at once.
void WaitForRenderThreadIdle() {
    if (gHooks.waitIdle) gHooks.waitIdle();
}

} // namespace render
