#include "render/handoff/FrameHandOff.h"

#include "core/FrameAllocator.h"
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/Sun.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Views.h"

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

void SubmitFrame(FrameBuild build) {
    DynamicAds& ads = render::OnlineLinkService::Get().Ads();
    if (ads.IsActive()) ads.Update();
    ResetDeferred();
    ResetFrame();
    MarkFramePending();
    build(TheFrameBuffer);
    TheFrameBuffer.Close();
    FlushDeferredCommands();
}

// The world's per-frame flag is cleared here after each built frame, once
// the world keeps one.
void ClearWorldFrameFlag() {}

} // namespace

void HandOffFrame(FrameBuild build) {
    // The game waits while the window is minimised or the device resets;
    // once it is quitting it waits no more (the frame is then left out).
    while ((AtomicLoad(&Minimised) != 0 || AtomicLoad(&ResetRequested) != 0) && !IsQuitRequested())
        RenderYield();
    WaitForRenderThreadIdle();
    ProcessQueuedKeys();
    if (AtomicLoad(&ResourcesUsable) == 0 || AtomicLoad(&ResetRequested) != 0 || AtomicLoad(&Minimised) != 0)
        return;
    AtomicExchange(&BuildingFrame, 1);
    UpdateEffectTextures();
    UpdateViewsForFrame();
    SubmitFrame(build);
    render::UpdateAnimatedTextures();
    render::UpdateFlareTimers();
    ClearWorldFrameFlag();
    SwapFrameMallocBuffers();
    AtomicExchange(&BuildingFrame, 0);
    ++RenderFrameCounter;
}

void FlushDeferredCommands() {
    render::WriteDeferredCommands(TheDeferredBuffer);
    TheDeferredBuffer.Close();
}

void FlushDeferredCommandsNow() {
    if (AtomicLoad(&FramePending) != 0) return;
    ResetDeferred();
    MarkFramePending();
    FlushDeferredCommands();
}

bool DeferredWorkDone() {
    return render::DeferredQueueEmpty() && TheDeferredBuffer.IsDone();
}

void FlushDeferredCommandsAndWait() {
    const bool outsideBuild = TheFrameBuffer.IsClosed();
    if (outsideBuild) {
        WaitForRenderThreadIdle();
        ResetDeferred();
    }
    MarkFramePending();
    FlushDeferredCommands();
    TheFrameBuffer.Close();
    WaitForRenderThreadIdle();
    if (!outsideBuild) {
        // The build goes on into an empty, open frame buffer that the render
        // thread is already draining.
        ResetDeferred();
        ResetFrame();
        MarkFramePending();
    }
}

ViewUpdate ViewUpdateFor(int view, bool active, bool hasCamera) {
    // The environment-map views are updated every frame, active or not.
    if (!active && view < kFirstEnvMapView) return {ViewUpdate::Leave, 0.0f};
    if (!hasCamera) return {ViewUpdate::Identity, 0.0f};
    return {ViewUpdate::SetUp, view == kDepthTextureView ? kDepthTextureFarClip : -1.0f};
}

void UpdateViewsForFrame() {
    render::UpdateViewLayout();
    render::UpdateViewLighting();
    AtomicExchange(&BlockingPumpAllowed,
                   render::FrontEndLinkService::Get().IsInStateOfType(kNoBlockingStateType) ? 0 : 1);
    render::CarViewsService::Get().UpdateForFrame();
    for (int view = 0; view < kViewCount; ++view) {
        const ViewUpdate update =
            ViewUpdateFor(view, render::IsViewActive(view), render::ViewHasCamera(view));
        if (update.kind == ViewUpdate::SetUp)
            render::SetUpViewFromCamera(view, update.farClip);
        else if (update.kind == ViewUpdate::Identity)
            render::ResetViewToIdentity(view);
    }
    render::UpdateShadowViews();
    render::eUpdateLightingForFrame();
}

namespace render {

void FlushDeferredCommandsAndWait() {
    if (HandOffActive())
        ::FlushDeferredCommandsAndWait();
    else
        RunDeferredCommandsNow();
}

void FlushDeferredCommandsNow() {
    if (HandOffActive())
        ::FlushDeferredCommandsNow();
    else
        RunDeferredCommandsNow();
}

void WaitForRenderThreadIdle() {
    if (HandOffActive()) ::WaitForRenderThreadIdle();
}

void WaitForHandedFrames() {
    if (!HandOffActive()) return;
    if (TheFrameBuffer.IsClosed())
        ::WaitForRenderThreadIdle();
    else
        ::FlushDeferredCommandsAndWait();
}

} // namespace render
