#include "render/device/RenderThread.h"

#include "core/Console.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Time.h"
#include "render/device/DeviceSide.h"
#include "render/device/MouseState.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderWindow.h"
#include "render/device/VertexBufferManager.h"

using platform::sys::AtomicExchange;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

volatile int32_t FramePending = 0;
volatile int32_t RenderStartupStage = 0;

RenderCommandBuffer TheFrameBuffer;
RenderCommandBuffer TheDeferredBuffer;

namespace {

alignas(16) uint8_t sFrameStorage[RenderCommandBuffer::kStorageSize];
alignas(16) uint8_t sDeferredStorage[RenderCommandBuffer::kStorageSize];
bool sWindowMade = false;

// Both buffers start empty, closed and in immediate mode.
struct BufferInit {
    BufferInit() {
        TheFrameBuffer.Init();
        TheDeferredBuffer.Init();
    }
} sBufferInit;

bool StopRequested(RenderThreadLink& link) {
    return link.stopRequest.Wait(0) == 0;
}

} // namespace

void* FrameBufferStorage() {
    return sFrameStorage;
}

void* DeferredBufferStorage() {
    return sDeferredStorage;
}

void RenderYield() {
    platform::sys::SleepMs(0);
}

void WaitForRenderThreadIdle() {
    while (AtomicLoad(&FramePending) == 1)
        RenderYield();
}

bool StartRenderPlatform(RenderThreadLink& link) {
    // The device waits for the game thread's go. A stop that comes first (a
    // start-up that failed before the renderer) ends the wait.
    while (AtomicLoad(&RenderStartupStage) < 1) {
        if (StopRequested(link)) return false;
        RenderYield();
    }
    RenderPlatform::CreateGameWindow();
    sWindowMade = true;
    render::DeviceSide& device = render::DeviceSideService::Get();
    if (!device.CreateDevice()) {
        // No device: nothing can be drawn. The game is asked to end in order
        // before it is let go on.
        ConsolePrintf("RenderThread: the graphics device could not be created\n");
        RequestQuit();
        AtomicExchange(&RenderStartupStage, 2);
        return true;
    }
    AtomicExchange(&RenderStartupStage, 2);
    device.RecordDesktopAspect();
    render::OnlineLinkService::Get().Ads().Init(1, "massive");
    return true;
}

void ShutdownRenderPlatform() {
    if (!sWindowMade) return;
    RenderPlatform::SetAccessibilityShortcuts(true);
    render::DeviceSideService::Get().Shutdown();
    RenderPlatform::DestroyGameWindow();
    sWindowMade = false;
}

void RunRenderPass() {
    RenderPlatform::PumpMessages();
    if (render::eD3DBufferManager* buffers = render::BufferManager()) buffers->ApplyQueuedWrites();
    TheFrameBuffer.Drain();
    TheDeferredBuffer.Drain();
    TheMouseState.Update();
    AtomicStore(&FramePending, 0);
}

void RenderThreadMain(RenderThreadLink& link) {
    StartRenderPlatform(link);
    while (!StopRequested(link)) {
        while (AtomicLoad(&FramePending) == 0) {
            if (StopRequested(link)) break;
            if (AtomicLoad(&RenderPlatform::Minimised) != 0) RenderPlatform::PumpMessages();
            if (AtomicLoad(&RenderPlatform::ResetRequested) != 0) {
                RenderPlatform::PumpMessages();
                render::DeviceSideService::Get().ResetDevice();
            }
            RenderYield();
        }
        RunRenderPass();
    }
    ShutdownRenderPlatform();
}
