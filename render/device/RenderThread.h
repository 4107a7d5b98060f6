#pragma once
// The render thread's side: its start-up (window, device, resources), the
// idle wait, the fixed order of work for each frame it is given, and its
// shutdown; and the game thread's renderer start-up and the services shut
// down after the render thread has exited.
#include "core/SlotPool.h"
#include "render/device/RenderCommandBuffer.h"

#include <cstdint>

struct RenderThreadLink;

// 1 while a handed-over frame is being executed or awaited. Only the game
// thread sets it to 1; only the render thread sets it back to 0.
extern volatile int32_t FramePending;
// 0 at load; 1 once the game thread is ready for the device; 2 once the render
// thread has made the window, the device and its resources.
extern volatile int32_t RenderStartupStage;

// The frame buffer and the deferred-resource buffer, and their storage.
extern RenderCommandBuffer TheFrameBuffer;
extern RenderCommandBuffer TheDeferredBuffer;
void* FrameBufferStorage();
void* DeferredBufferStorage();

// The render thread's body between its "started" and "exited" signals.
void RenderThreadMain(RenderThreadLink& link);
// One pass of the frame work: pump, queued writes, both buffers drained,
// mouse update, frame no longer pending.
void RunRenderPass();

// Render-thread start of the platform: waits for the game thread's go, makes
// the window and the device. False when a stop came first.
bool StartRenderPlatform(RenderThreadLink& link);
// Accessibility keys restored, device side shut down, window destroyed.
void ShutdownRenderPlatform();

// Game thread: texture-handle pool and shadow sections, then the go for the
// device; returns once the render thread has made it.
void StartRenderDevice();
// The texture-handle slot pool made by StartRenderDevice.
SlotPool* AnimTextureSlotPool();
// Game thread, after the render thread has exited.
void ShutdownRenderServices();

// Installs the renderer into the game main's slots (render-thread body,
// start-up steps, frame hand-off, texture release, shutdown) and the input
// library's platform hooks.
void InstallRenderer();

// Yields the rest of the time slice (the waits of the hand-off poll).
void RenderYield();
