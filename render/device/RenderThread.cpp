#include "render/device/RenderThread.h"

#include "core/Console.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Time.h"
#include "platform/sys/WakeSignal.h"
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
volatile int32_t RenderThreadEnded = 0;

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

// A change that comes without a wake (a test storing a word by hand) is seen
// after this long.
constexpr uint32_t kIdleRecheckMs = 20;
// While minimised the idle wait pumps the window this often.
constexpr uint32_t kMinimisedPumpMs = 10;

bool StopRequested(RenderThreadLink& link) {
    return link.stopRequest.Wait(0) == 0;
}

platform::sys::WakeSignal& Wake() {
    return RenderHandOffSignal();
}

} // namespace

void* FrameBufferStorage() {
    return sFrameStorage;
}

void* DeferredBufferStorage() {
    return sDeferredStorage;
}

void WakeRenderWaiters() {
    Wake().Signal();
}

namespace {
volatile int32_t sPendingMarks = 0;
} // namespace

uint32_t FramePendingMarks() {
    return uint32_t(AtomicLoad(&sPendingMarks));
}

void MarkFramePending() {
    AtomicStore(&sPendingMarks, AtomicLoad(&sPendingMarks) + 1);
    AtomicStore(&FramePending, 1);
    Wake().Signal();
}

void RenderYield() {
    Wake().Wait(Wake().Sequence(), 1);
}

void WaitForRenderThreadIdle() {
    for (;;) {
        const uint32_t seen = Wake().Sequence();
        if (AtomicLoad(&FramePending) != 1 || AtomicLoad(&RenderThreadEnded) != 0) return;
        Wake().Wait(seen, kIdleRecheckMs);
    }
}

bool StartRenderPlatform(RenderThreadLink& link) {
    // The device waits for the game thread's go. A stop that comes first (a
    // start-up that failed before the renderer) ends the wait.
    for (;;) {
        const uint32_t seen = Wake().Sequence();
        if (AtomicLoad(&RenderStartupStage) >= 1) break;
        if (StopRequested(link)) return false;
        Wake().Wait(seen, kIdleRecheckMs);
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
        WakeRenderWaiters();
        return true;
    }
    AtomicExchange(&RenderStartupStage, 2);
    WakeRenderWaiters();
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
    WakeRenderWaiters();
}

void RenderThreadMain(RenderThreadLink& link) {
    AtomicStore(&RenderThreadEnded, 0);
    StartRenderPlatform(link);
    while (!StopRequested(link)) {
        // Idle until a frame is handed over: the thread sleeps, waking for a
        // hand-off, a stop or a reset request, and to pump the window while
        // it is minimised.
        for (;;) {
            const uint32_t seen = Wake().Sequence();
            if (AtomicLoad(&FramePending) != 0 || StopRequested(link)) break;
            const bool minimised = AtomicLoad(&RenderPlatform::Minimised) != 0;
            if (minimised) RenderPlatform::PumpMessages();
            if (AtomicLoad(&RenderPlatform::ResetRequested) != 0) {
                RenderPlatform::PumpMessages();
                render::DeviceSideService::Get().ResetDevice();
            }
            Wake().Wait(seen, minimised ? kMinimisedPumpMs : kIdleRecheckMs);
        }
        RunRenderPass();
    }
    ShutdownRenderPlatform();
    AtomicStore(&RenderThreadEnded, 1);
    WakeRenderWaiters();
}
