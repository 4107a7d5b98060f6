#pragma once
// The renderer's calls into its device side (device creation, loss and
// reset, the options, deferred resource commands, dynamic vertex buffers)
// and into the later renderer stages (view set-up, frame build, resources
// made at the renderer start, per-frame services). Each is a slot those
// parts install; until then the least form below runs.
#include <cstdint>

class RenderCommandBuffer;

struct RenderDeviceCalls {
    // Window creation: the graphics object with the adapter's capabilities,
    // then the mode list, the options (default row on a first run or in safe
    // mode, derived options) and the display mode. Least form: nothing.
    void (*createGraphicsObject)();
    void (*selectDisplayMode)();
    // The display width and height: the options' size when windowed, else the
    // selected mode's. Least form: 640 x 480.
    void (*displaySize)(int32_t& width, int32_t& height);
    // Device and device resources; false when the device cannot be created.
    // Least form: succeeds.
    bool (*createDevice)();
    // Least form: the desktop size of the window backend.
    void (*recordDesktopAspect)();
    // The screen aspect ratio. Least form: the recorded desktop aspect.
    float (*screenAspect)();
    // Device reset. Least form: the request is cleared.
    void (*resetDevice)();
    // Shutdown of the device side: options written, device and graphics
    // object released. Least form: nothing.
    void (*shutdownDevice)();
    // Queued dynamic vertex-buffer writes. Least form: nothing.
    void (*applyQueuedWrites)();
    // Moves the queued deferred commands, in order, into the buffer; and
    // whether none is queued. Default: the deferred-command queue.
    void (*writeDeferredCommands)(RenderCommandBuffer& buffer);
    bool (*deferredQueueEmpty)();
    // Queues the record that marks the renderer ready for rendering (it sets
    // the resources-usable word when it runs). Default: the deferred-command
    // queue's ready record.
    void (*queueReadyForRendering)();
    // Textures released at the end of a frame. Default: up to three pending
    // platform textures.
    void (*releasePendingTextures)();
};

// The later renderer stages the hand-off and the renderer start call, in
// the order they are listed at their callers. Least form of each: nothing.
struct RenderStageCalls {
    // StartRenderDevice: the shadow-map section table.
    void (*createShadowSections)();
    // StartRenderer, in order.
    void (*createMainQuadBatch)();
    void (*createFlarePage)();
    void (*createSkyParameters)();
    void (*createVisualTreatment)();
    void (*lookUpEffectTextures)();
    void (*createHeadlights)();
    void (*createDecalBatches)();
    void (*createPolygonQueue)();
    void (*createSunAndSky)();
    void (*createSmokeResources)();
    // UpdateViewsForFrame.
    void (*updateRenderMode)();
    void (*updateViewLighting)();
    // Whether a view is active and has a camera.
    bool (*viewActive)(int view);
    bool (*viewHasCamera)(int view);
    // Sets up a view from its camera; farClip < 0 means the camera's own.
    void (*setUpView)(int view, float farClip);
    void (*resetViewToIdentity)(int view);
    void (*updateShadowViews)();
    // The frame build into the frame buffer.
    void (*buildFrame)(RenderCommandBuffer& frame);
    // Per-frame services after the build.
    void (*updateAnimatedTextures)();
    void (*updateFlareTimers)();
    void (*clearWorldFrameFlag)();
    void (*swapTransientAllocator)();
    // The effects' per-frame texture look-ups on the game thread, before the
    // frame is built.
    void (*updateEffectTextures)();
};

// The installed calls; a null member restores its least form.
RenderDeviceCalls& DeviceCalls();
RenderStageCalls& StageCalls();
void SetDeviceCalls(const RenderDeviceCalls& calls);
void SetStageCalls(const RenderStageCalls& calls);
// Back to the least forms (tests).
void ResetRendererCalls();
