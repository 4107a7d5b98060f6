/*
 * Keeps the two tables of function pointers through which the renderer reaches its device side and
 * its later stages. Both start out as the least forms, and SetDeviceCalls or SetStageCalls
 * replaces a whole table after Completed has filled its null members, so callers can use a member
 * without testing it. The references from DeviceCalls and StageCalls are writable, and a null
 * stored directly through them is not filled in.
 */
#include "render/handoff/RenderDeviceCalls.h"

#include "platform/sys/Atomic.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderWindow.h"

namespace {

float sDesktopAspect = 4.0f / 3.0f;

void Nothing() {}
void ModeSize(int32_t& width, int32_t& height) {
    width = 640;
    height = 480;
}
bool DeviceMade() {
    return true;
}
void DesktopAspect() {
    int32_t w = 0, h = 0;
    RenderPlatform::Window().DesktopSize(w, h);
    // A size of zero or less keeps the previous ratio and avoids dividing by zero; 1920 x 1080
    // records about 1.778.
    if (w > 0 && h > 0) sDesktopAspect = float(w) / float(h);
}
float ScreenAspect() {
    return sDesktopAspect;
}
void ResetClears() {
    // No device is reset here; the request is only taken back, or it would stay pending.
    platform::sys::AtomicExchange(&RenderPlatform::ResetRequested, 0);
}
bool NeverActive(int) {
    return false;
}
void NoView(int) {}
void NoViewSetUp(int, float) {}
void NoBuild(RenderCommandBuffer&) {}

// Filled by position, so the order has to follow the struct. Many members share one type, and the
// compiler would accept two of them swapped.
const RenderDeviceCalls kDeviceLeast = {
    &Nothing,
    &Nothing,
    &ModeSize,
    &DeviceMade,
    &DesktopAspect,
    &ScreenAspect,
    &ResetClears,
    &Nothing,
    &Nothing,
    &render::WriteDeferredCommands,
    &render::DeferredQueueEmpty,
    &render::QueueRendererReady,
    &render::ReleasePendingTextures,
};

// Also by position; the two NeverActive entries answer for viewActive and viewHasCamera.
const RenderStageCalls kStageLeast = {
    &Nothing, &Nothing, &Nothing, &Nothing, &Nothing, &Nothing,     &Nothing,     &Nothing,
    &Nothing, &Nothing, &Nothing, &Nothing, &Nothing, &NeverActive, &NeverActive, &NoViewSetUp,
    &NoView,  &Nothing, &NoBuild, &Nothing, &Nothing, &Nothing,     &Nothing,     &Nothing,
};

RenderDeviceCalls sDevice = kDeviceLeast;
RenderStageCalls sStage = kStageLeast;

template <class F> void Fill(F& slot, F least) {
    if (slot == nullptr) slot = least;
}

// Takes the table by value, so the caller's copy stays as it was. A member added to the struct
// needs a line here, or a null would get through.
RenderDeviceCalls Completed(RenderDeviceCalls c) {
    const RenderDeviceCalls& l = kDeviceLeast;
    Fill(c.createGraphicsObject, l.createGraphicsObject);
    Fill(c.selectDisplayMode, l.selectDisplayMode);
    Fill(c.displaySize, l.displaySize);
    Fill(c.createDevice, l.createDevice);
    Fill(c.recordDesktopAspect, l.recordDesktopAspect);
    Fill(c.screenAspect, l.screenAspect);
    Fill(c.resetDevice, l.resetDevice);
    Fill(c.shutdownDevice, l.shutdownDevice);
    Fill(c.applyQueuedWrites, l.applyQueuedWrites);
    Fill(c.writeDeferredCommands, l.writeDeferredCommands);
    Fill(c.deferredQueueEmpty, l.deferredQueueEmpty);
    Fill(c.queueReadyForRendering, l.queueReadyForRendering);
    Fill(c.releasePendingTextures, l.releasePendingTextures);
    return c;
}

RenderStageCalls Completed(RenderStageCalls c) {
    const RenderStageCalls& l = kStageLeast;
    Fill(c.createShadowSections, l.createShadowSections);
    Fill(c.createMainQuadBatch, l.createMainQuadBatch);
    Fill(c.createFlarePage, l.createFlarePage);
    Fill(c.createSkyParameters, l.createSkyParameters);
    Fill(c.createVisualTreatment, l.createVisualTreatment);
    Fill(c.lookUpEffectTextures, l.lookUpEffectTextures);
    Fill(c.createHeadlights, l.createHeadlights);
    Fill(c.createDecalBatches, l.createDecalBatches);
    Fill(c.createPolygonQueue, l.createPolygonQueue);
    Fill(c.createSunAndSky, l.createSunAndSky);
    Fill(c.createSmokeResources, l.createSmokeResources);
    Fill(c.updateRenderMode, l.updateRenderMode);
    Fill(c.updateViewLighting, l.updateViewLighting);
    Fill(c.viewActive, l.viewActive);
    Fill(c.viewHasCamera, l.viewHasCamera);
    Fill(c.setUpView, l.setUpView);
    Fill(c.resetViewToIdentity, l.resetViewToIdentity);
    Fill(c.updateShadowViews, l.updateShadowViews);
    Fill(c.buildFrame, l.buildFrame);
    Fill(c.updateAnimatedTextures, l.updateAnimatedTextures);
    Fill(c.updateFlareTimers, l.updateFlareTimers);
    Fill(c.clearWorldFrameFlag, l.clearWorldFrameFlag);
    Fill(c.swapTransientAllocator, l.swapTransientAllocator);
    Fill(c.updateEffectTextures, l.updateEffectTextures);
    return c;
}

} // namespace

RenderDeviceCalls& DeviceCalls() {
    return sDevice;
}
RenderStageCalls& StageCalls() {
    return sStage;
}
// Nothing carries over from the table before: a second call that sets only screenAspect puts
// createDevice back to its least form. To change one member, start from a copy of DeviceCalls().
void SetDeviceCalls(const RenderDeviceCalls& calls) {
    sDevice = Completed(calls);
}
void SetStageCalls(const RenderStageCalls& calls) {
    sStage = Completed(calls);
}
// The recorded aspect goes back too, as DesktopAspect may have changed it.
void ResetRendererCalls() {
    sDevice = kDeviceLeast;
    sStage = kStageLeast;
    sDesktopAspect = 4.0f / 3.0f;
}
