#pragma once
// The render thread: its start-up (window, device, resources), the idle
// wait, the fixed order of work for each frame it is given, and its
// shutdown; and the two command buffers it drains, which the game thread
// fills (render/handoff/FrameHandOff.h).
#include "render/device/RenderCommandBuffer.h"

#include <cstdint>

struct RenderThreadLink;

// 1 while a handed-over frame is being executed or awaited. Only the game
// thread sets it to 1; only the render thread sets it back to 0.
extern volatile int32_t FramePending;
// 0 at load; 1 once the game thread is ready for the device; 2 once the render
// thread has made the window, the device and its resources.
extern volatile int32_t RenderStartupStage;
// 1 once the render thread has left its loop (0 again when a render thread
// starts or is named): a frame handed over after that is never drawn, so
// nobody may wait for it.
extern volatile int32_t RenderThreadEnded;

// The frame buffer and the deferred-resource buffer, and their storage.
extern RenderCommandBuffer TheFrameBuffer;
extern RenderCommandBuffer TheDeferredBuffer;
void* FrameBufferStorage();
void* DeferredBufferStorage();

// The render thread's body between its "started" and "exited" signals.
void RenderThreadMain(RenderThreadLink& link);
// One pass of the frame work: pump, queued vertex writes, both buffers
// drained, mouse update, frame no longer pending.
void RunRenderPass();

// Render-thread start of the platform: waits for the game thread's go, makes
// the window and the device. False when a stop came first.
bool StartRenderPlatform(RenderThreadLink& link);
// Accessibility keys restored, device side shut down, window destroyed.
void ShutdownRenderPlatform();

// Wakes the threads that wait on the hand-off words above and on the render
// thread's stop request: call it after changing one of them. A change made
// without it is still seen, after a short time-out.
void WakeRenderWaiters();
// Sets FramePending to 1 and wakes the render thread.
void MarkFramePending();
// How many times a frame has been marked pending since start-up: a build
// that sees it move knows the render thread has started on its records.
uint32_t FramePendingMarks();

// The waits of the hand-off poll: blocks until another thread changes a
// hand-off word (WakeRenderWaiters) or a millisecond has passed.
void RenderYield();
// Blocks while a frame is pending: returns once the render thread has no
// frame in progress. Never call it inside a frame build.
void WaitForRenderThreadIdle();
