/*
 * Holds the render thread and device pointers and answers, from the thread and the startup stage,
 * whether device work runs on the calling thread or must be handed over.
 */
#include "render/device/RenderDeviceContext.h"

#include "game/main/GameMain.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Thread.h"
#include "render/device/RenderThread.h"

namespace render {

namespace {
platform::sys::Thread* gRenderThread = nullptr;
platform::gfx::IGfxDevice* gDevice = nullptr;

// The render thread has made the device and runs (or is about to run) its
// frame loop.
bool RenderLoopRunning() {
    return platform::sys::AtomicLoad(&RenderStartupStage) == 2 &&
           (gRenderThread != nullptr || GetRenderThreadLink() != nullptr);
}
} // namespace

void SetRenderThread(platform::sys::Thread* thread) {
    gRenderThread = thread;
    // Passing null leaves the ended flag as it is.
    if (thread != nullptr) platform::sys::AtomicStore(&RenderThreadEnded, 0);
}

bool IsRenderThread() {
    if (gRenderThread) return platform::sys::Thread::Current() == gRenderThread;
    // The global function is named with ::, since the plain name would call this one again without
    // end.
    if (GetRenderThreadLink()) return ::IsRenderThread();
    return true;
}

void SetRenderDevice(platform::gfx::IGfxDevice* device) {
    gDevice = device;
}
platform::gfx::IGfxDevice* RenderDevice() {
    return gDevice;
}

bool HandOffActive() {
    return RenderLoopRunning() && !IsRenderThread();
}

} // namespace render
