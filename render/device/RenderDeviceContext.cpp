#include "render/device/RenderDeviceContext.h"

#include "render/handoff/DeferredCommands.h"
#include "render/device/RenderThread.h"

#include "game/main/GameMain.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Thread.h"

namespace render {

namespace {
platform::sys::Thread* gRenderThread = nullptr;
platform::gfx::IGfxDevice* gDevice = nullptr;
HandOffHooks gHooks;

// The render thread has made the device and runs (or is about to run) its
// frame loop.
bool RenderLoopRunning() {
    return platform::sys::AtomicLoad(&RenderStartupStage) == 2 &&
           (gRenderThread != nullptr || GetRenderThreadLink() != nullptr);
}
} // namespace

void SetRenderThread(platform::sys::Thread* thread) {
    gRenderThread = thread;
}

bool IsRenderThread() {
    if (gRenderThread) return platform::sys::Thread::Current() == gRenderThread;
    if (GetRenderThreadLink()) return ::IsRenderThread();
    return true;
}

void SetRenderDevice(platform::gfx::IGfxDevice* device) {
    gDevice = device;
}
platform::gfx::IGfxDevice* RenderDevice() {
    return gDevice;
}

void InstallHandOffHooks(const HandOffHooks& hooks) {
    gHooks = hooks;
}

const HandOffHooks& InstalledHandOffHooks() {
    return gHooks;
}

bool HandOffActive() {
    return RenderLoopRunning() && !IsRenderThread();
}

void FlushDeferredCommandsAndWait() {
    if (gHooks.flushAndWait && HandOffActive())
        gHooks.flushAndWait();
    else
        RunDeferredCommandsNow();
}

void FlushDeferredCommandsNow() {
    if (gHooks.flushNow && HandOffActive())
        gHooks.flushNow();
    else
        RunDeferredCommandsNow();
}

void WaitForRenderThreadIdle() {
    if (gHooks.waitIdle && HandOffActive()) gHooks.waitIdle();
}

} // namespace render
