#include "render/handoff/FrameHandOff.h"

#include "platform/sys/Atomic.h"
#include "render/handoff/RenderDeviceCalls.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/RenderHooks.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"

using platform::sys::AtomicExchange;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;
using namespace RenderPlatform;

uint32_t RenderFrameCounter = 0;

namespace {

// The front-end state type in which the pump may block while minimised is
// not allowed to.
constexpr int kNoBlockingStateType = 9;

void ResetDeferred() {
    TheDeferredBuffer.Reset(DeferredBufferStorage(), RenderCommandBuffer::kStorageSize);
}
void ResetFrame() {
    TheFrameBuffer.Reset(FrameBufferStorage(), RenderCommandBuffer::kStorageSize);
}

void SubmitFrame() {
    if (GetDynamicAds().IsActive()) GetDynamicAds().Update();
    ResetDeferred();
    ResetFrame();
    AtomicStore(&FramePending, 1);
    StageCalls().buildFrame(TheFrameBuffer);
    TheFrameBuffer.Close();
    FlushDeferredCommands();
}

// The device-facing code flushes and waits through these once the render
// thread runs its frame loop.
struct HandOffHookInstaller {
    HandOffHookInstaller() {
        render::HandOffHooks hooks;
        hooks.flushAndWait = &::FlushDeferredCommandsAndWait;
        hooks.flushNow = &::FlushDeferredCommandsNow;
        hooks.waitIdle = &::WaitForRenderThreadIdle;
        render::InstallHandOffHooks(hooks);
    }
} sHandOffHookInstaller;

} // namespace

void HandOffFrame() {
    while (AtomicLoad(&Minimised) != 0 || AtomicLoad(&ResetRequested) != 0)
        RenderYield();
    WaitForRenderThreadIdle();
    ProcessQueuedKeys();
    if (AtomicLoad(&ResourcesUsable) == 0 || AtomicLoad(&ResetRequested) != 0 || AtomicLoad(&Minimised) != 0)
        return;
    AtomicExchange(&BuildingFrame, 1);
    StageCalls().updateEffectTextures();
    UpdateViewsForFrame();
    SubmitFrame();
    StageCalls().updateAnimatedTextures();
    StageCalls().updateFlareTimers();
    StageCalls().clearWorldFrameFlag();
    StageCalls().swapTransientAllocator();
    AtomicExchange(&BuildingFrame, 0);
    ++RenderFrameCounter;
}

void WaitForRenderThreadIdle() {
    while (AtomicLoad(&FramePending) == 1)
        RenderYield();
}

void FlushDeferredCommands() {
    DeviceCalls().writeDeferredCommands(TheDeferredBuffer);
    TheDeferredBuffer.Close();
}

void FlushDeferredCommandsNow() {
    if (AtomicLoad(&FramePending) != 0) return;
    ResetDeferred();
    AtomicStore(&FramePending, 1);
    FlushDeferredCommands();
}

bool DeferredWorkDone() {
    return DeviceCalls().deferredQueueEmpty() && TheDeferredBuffer.IsDone();
}

void FlushDeferredCommandsAndWait() {
    const bool outsideBuild = TheFrameBuffer.IsClosed();
    if (outsideBuild) {
        WaitForRenderThreadIdle();
        ResetDeferred();
    }
    AtomicStore(&FramePending, 1);
    FlushDeferredCommands();
    TheFrameBuffer.Close();
    WaitForRenderThreadIdle();
    if (!outsideBuild) {
        // The build goes on into an empty, open frame buffer that the render
        // thread is already draining.
        ResetDeferred();
        ResetFrame();
        AtomicStore(&FramePending, 1);
    }
}

void StartRenderer() {
    RenderStageCalls& s = StageCalls();
    s.createMainQuadBatch();
    s.createFlarePage();
    s.createSkyParameters();
    s.createVisualTreatment();
    s.lookUpEffectTextures();
    s.createHeadlights();
    s.createDecalBatches();
    s.createPolygonQueue();
    s.createSunAndSky();
    DeviceCalls().queueReadyForRendering();
    s.createSmokeResources();
    if (AtomicLoad(&FramePending) == 0) {
        ResetDeferred();
        AtomicStore(&FramePending, 1);
        FlushDeferredCommands();
    }
}

void UpdateViewsForFrame() {
    RenderStageCalls& s = StageCalls();
    s.updateRenderMode();
    s.updateViewLighting();
    AtomicExchange(&BlockingPumpAllowed, FEIsInStateOfType(kNoBlockingStateType) ? 0 : 1);
    UpdateCarRenderViews();
    for (int view = 0; view < kViewCount; ++view) {
        if (!s.viewActive(view) && view < kFirstEnvMapView) continue;
        if (s.viewHasCamera(view))
            s.setUpView(view, view == kDepthTextureView ? kDepthTextureFarClip : -1.0f);
        else
            s.resetViewToIdentity(view);
    }
    s.updateShadowViews();
}
