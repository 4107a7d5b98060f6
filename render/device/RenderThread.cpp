#include "render/device/RenderThread.h"

#include "files/bFile.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "input/InputHooks.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Time.h"
#include "render/handoff/FrameHandOff.h"
#include "render/device/MouseState.h"
#include "render/handoff/RenderDeviceCalls.h"
#include "render/handoff/RenderHooks.h"
#include "render/device/RenderWindow.h"

#include "core/Console.h"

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
SlotPool* sAnimTexturePool = nullptr;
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

bool StartRenderPlatform(RenderThreadLink& link) {
    // The device waits for the game thread's go. A stop that comes first (a
    // start-up that failed before the renderer) ends the wait.
    while (AtomicLoad(&RenderStartupStage) < 1) {
        if (StopRequested(link)) return false;
        RenderYield();
    }
    RenderPlatform::CreateGameWindow();
    sWindowMade = true;
    const bool made = DeviceCalls().createDevice();
    if (!made) {
        // No device: nothing can be drawn. The game is asked to end in order
        // before it is let go on.
        ConsolePrintf("RenderThread: the graphics device could not be created\n");
        RequestQuit();
        AtomicExchange(&RenderStartupStage, 2);
        return true;
    }
    AtomicExchange(&RenderStartupStage, 2);
    DeviceCalls().recordDesktopAspect();
    GetDynamicAds().Init(1, "massive");
    return true;
}

void ShutdownRenderPlatform() {
    if (!sWindowMade) return;
    RenderPlatform::SetAccessibilityShortcuts(true);
    DeviceCalls().shutdownDevice();
    RenderPlatform::DestroyGameWindow();
    sWindowMade = false;
}

void RunRenderPass() {
    RenderPlatform::PumpMessages();
    DeviceCalls().applyQueuedWrites();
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
                DeviceCalls().resetDevice();
            }
            RenderYield();
        }
        RunRenderPass();
    }
    ShutdownRenderPlatform();
}

void StartRenderDevice() {
    if (sAnimTexturePool == nullptr) {
        sAnimTexturePool = NewSlotPool(4, 256, "eAnimTextureSlotPool", 0);
        sAnimTexturePool->ClearFlags(SlotPool::kClear);
    }
    StageCalls().createShadowSections();
    AtomicExchange(&RenderStartupStage, 1);
    while (AtomicLoad(&RenderStartupStage) != 2)
        RenderYield();
}

SlotPool* AnimTextureSlotPool() {
    return sAnimTexturePool;
}

void ShutdownRenderServices() {
    if (GetDynamicAds().IsActive()) GetDynamicAds().Shutdown();
    ShutdownAsyncLoading();
}

namespace {

void HandOffStep(const FrameContext&) {
    HandOffFrame();
}
void ReleaseTexturesStep(const FrameContext&) {
    DeviceCalls().releasePendingTextures();
}
bool RendererStep(GameStartup&) {
    StartRenderDevice();
    return true;
}
bool BootDataStep(GameStartup&) {
    StartRenderer();
    return true;
}
void* WindowHandle() {
    return RenderPlatform::Window().NativeHandle();
}

} // namespace

void InstallRenderer() {
    SetRenderThreadBody(&RenderThreadMain);
    SetShutdownRenderServices(&ShutdownRenderServices);
    SetInitHook(InitStep::Renderer, &RendererStep);
    SetInitHook(InitStep::GlobalBundles, &BootDataStep);
    SetFrameHook(FrameStep::RenderHandOff, &HandOffStep);
    SetFrameHook(FrameStep::ReleaseTextures, &ReleaseTexturesStep);
    SetWindowMinimisedHook(&RenderPlatform::IsMinimised);
    SetPlatformPauseHook(&RenderPlatform::SetPauseRequest);
    SetGameWindowHandleHook(&WindowHandle);
}
