#pragma once
// The game thread's side of the frame hand-off, the operations other
// subsystems use to synchronise with the render thread, the renderer start
// and the per-frame view update.
#include <cstdint>

// Frames handed over since start-up: the current render frame number.
extern uint32_t RenderFrameCounter;

// The views, in table order.
constexpr int kViewCount = 47;
constexpr int kDepthTextureView = 25;
constexpr int kFirstEnvMapView = 41;
constexpr float kDepthTextureFarClip = 100.0f;

void HandOffFrame();
// Yields while a frame is pending. Never call it inside a frame build.
void WaitForRenderThreadIdle();
// Moves the queued deferred commands into the deferred buffer and closes it.
void FlushDeferredCommands();
// Hands the deferred commands over at once when no frame is pending.
void FlushDeferredCommandsNow();
bool DeferredWorkDone();
// Makes all queued deferred work happen before it returns, inside or
// outside a frame build.
void FlushDeferredCommandsAndWait();
void StartRenderer();
void UpdateViewsForFrame();
