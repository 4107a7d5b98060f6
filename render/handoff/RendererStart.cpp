/*
 * Ties the renderer into the game's start-up, frame loop and exit. InstallRenderer registers
 * functions, and most of the work runs later, when the game main reaches the hooked steps. The
 * game thread and the render thread meet over RenderStartupStage: StartRenderDevice sets it to 1
 * and waits for 2. Frame memory has to exist before the renderer's resources are made, and
 * StartRenderer passes its queued work on through the deferred buffer and the pending-frame mark.
 */
#include "render/handoff/RendererStart.h"

#include "render/lighting/Lighting.h"

#include "core/FrameAllocator.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/RunSummary.h"
#include "platform/sys/Atomic.h"
#include "render/cars/CarLights.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/effects/Batches.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/Flares.h"
#include "render/frame/ScreenPolygons.h"
#include "render/frame/ShadowMaps.h"
#include "render/frame/Sparks.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/Sun.h"
#include "render/particles/Emitters.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/RendererResources.h"
#include "render/resources/StreamingPacks.h"
#include "render/view/MatrixFunctions.h"
#include "render/world/Crowd.h"
#include "render/world/WorldRenderService.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackStreamer.h"

using platform::sys::AtomicExchange;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

void HandOffStep(const FrameContext&) {
    HandOffFrame();
}
void ReleaseTexturesStep(const FrameContext&) {
    render::ReleasePendingTextures();
}
bool RendererStep(GameStartup& startup) {
    // A failure ends the step before the renderer's resources are made and leaves the reason in
    // startup.error.
    if (!StartFrameMemory()) {
        startup.error = "the renderer's frame memory could not be made";
        return false;
    }
    eInitRendererResources();
    return true;
}
bool CarPoolsStep(GameStartup&) {
    render::CreateVehicleDamagePools();
    render::InstallDamageLightsAction();
    return true;
}
bool BootDataStep(GameStartup&) {
    render::eStartLighting();
    return true;
}

} // namespace

bool StartFrameMemory() {
    // A size other than zero means an earlier call already set the allocator up, so a repeated
    // call succeeds without asking the pool again.
    if (gFrameAllocator.GetSize() != 0) return true;
    return gFrameAllocator.Init(render::eGetFrameAllocatorDefaultSize(0), TrackStreamer::kPoolNumber);
}

void StartRenderDevice() {
    // The pool and the shadow sections come before the stage change, so they exist when the render
    // thread sees stage 1.
    render::CreateTextureHandlePool();
    render::CreateShadowMapSections();
    AtomicExchange(&RenderStartupStage, 1);
    WakeRenderWaiters();
    // The wait has no time limit and ends only when the stage reads 2, so this has to run on a
    // thread other than the one that sets it.
    while (AtomicLoad(&RenderStartupStage) != 2)
        RenderYield();
}

void StartRenderer() {
    render::eInitGlobalMatrices();
    render::CreateMainQuadBatch();
    render::InitSparks();
    render::CreateFlarePage();
    render::CreateSkyParameters();
    render::CreateVisualTreatment();
    UpdateEffectTextures();
    render::CreateHeadlights();
    render::CreateWorldDecalBatches();
    render::CreatePolygonQueue(2000, 1000);
    render::CreateSunAndSky();
    render::QueueRendererReady();
    render::CreateSmokeBallResources();
    // With a frame already pending the block is skipped, so the shared buffer is not reset under
    // it. Otherwise the order matters: the buffer gets its storage first, then the frame is marked
    // pending, then the deferred commands are flushed.
    if (AtomicLoad(&FramePending) == 0) {
        TheDeferredBuffer.Reset(DeferredBufferStorage(), RenderCommandBuffer::kStorageSize);
        MarkFramePending();
        FlushDeferredCommands();
    }
}

void ShutdownRenderServices() {
    DynamicAds& ads = render::OnlineLinkService::Get().Ads();
    if (ads.IsActive()) ads.Shutdown();
    ShutdownAsyncLoading();
    // Their attribute instances go while the attribute data is still there.
    render::ReleaseVisualTreatment();
    render::ReleaseSkyParameters();
}

void InstallRenderer() {
    RenderPlatform::InitFlowTimer();
    SetRenderThreadBody(&RenderThreadMain);
    SetShutdownRenderServices(&ShutdownRenderServices);
    SetInitHook(InitStep::Renderer, &RendererStep);
    SetInitHook(InitStep::GlobalBundles, &BootDataStep);
    SetInitHook(InitStep::CarAndRenderPools, &CarPoolsStep);
    render::InstallSpecularScaleResets(TheGameFlowManager());
    render::InstallVisualTreatmentCallers(TheGameFlowManager());
    render::Crowd::InstallCrowdRelease(TheGameFlowManager());
    SetFrameHook(FrameStep::RenderHandOff, &HandOffStep);
    SetUndrawnFrameSource(&render::FramesLeftUndrawn, &render::FramesRedrawnUnchanged);
    SetFrameHook(FrameStep::ReleaseTextures, &ReleaseTexturesStep);
    render::InstallWorldRenderService();
}
