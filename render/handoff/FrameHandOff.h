#pragma once
// The game thread's side of the frame hand-off: each frame handed to the
// render thread, the operations other subsystems use to synchronise with the
// render thread, and the per-frame view update.
#include "render/frame/FrameBuild.h"

#include <cstdint>

class RenderCommandBuffer;

// Frames handed over since start-up: the current render frame number.
extern uint32_t RenderFrameCounter;

// The views, in table order.
constexpr int kViewCount = 47;
constexpr int kDepthTextureView = 25;
constexpr int kFirstEnvMapView = 41;
constexpr float kDepthTextureFarClip = 100.0f;

// The frame build a hand-off runs into the frame buffer: the renderer's own
// unless a test gives another.
using FrameBuild = void (*)(RenderCommandBuffer& frame);

void HandOffFrame(FrameBuild build = &render::BuildRenderFrame);
// Moves the queued deferred commands into the deferred buffer and closes it.
void FlushDeferredCommands();
// Hands the deferred commands over at once when no frame is pending.
void FlushDeferredCommandsNow();
bool DeferredWorkDone();
// Makes all queued deferred work happen before it returns, inside or
// outside a frame build.
void FlushDeferredCommandsAndWait();
void UpdateViewsForFrame();

// What the per-frame view update does with a view: leaves it, sets it up
// from its camera with the far clip (-1: the camera's own), or resets it to
// identity.
struct ViewUpdate {
    enum Kind { Leave, SetUp, Identity } kind;
    float farClip;
    bool operator==(const ViewUpdate&) const = default;
};
ViewUpdate ViewUpdateFor(int view, bool active, bool hasCamera);

namespace render {

// The front end's still frames: a front-end frame whose picture is the one
// already on the screen is left undrawn (its records dropped, nothing
// presented), so an idle menu costs the device nothing. A frame is drawn
// when it cannot be compared (`comparable` false: not in the front end, a
// movie, a world view, device work, a repaint), when its signature differs
// from the last drawn frame's, and at least every kRedrawSeconds whatever
// the signature says.
class StillFrameGate {
public:
    static constexpr double kRedrawSeconds = 1.0;
    // True when the frame may be left undrawn; a drawn frame becomes the one
    // the next frames are compared with.
    bool LeaveUndrawn(bool comparable, uint64_t signature, double now);
    void Forget() { haveLast_ = false; }
    // Frames drawn only because the last drawing was too old, their picture
    // unchanged.
    uint32_t Refreshes() const { return refreshes_; }

private:
    uint32_t refreshes_ = 0;
    bool haveLast_ = false;
    uint64_t last_ = 0;
    double drawnAt_ = 0.0;
};

// The signature of a built front-end frame: the 2-D overlay of the quad-ring
// slot (every group's texture, effect, matrix and corners), the visual
// treatment's composite values, the view layout, the animated textures'
// switches and the gamma ramp's dirty flag.
uint64_t FrontEndFrameSignature(uint32_t quadSlot);
// The signature of the scene a front-end frame draws under its overlay: the
// first player's view (its camera's matrices), every render record (mesh,
// effect, textures, world matrix and extra commands), the frame slot's
// polygons and the time-of-day colours.
uint64_t FrontEndSceneSignature();

// Frames left undrawn since start-up, and those drawn again with their
// picture unchanged (the run summary's figures).
uint32_t FramesLeftUndrawn();
uint32_t FramesRedrawnUnchanged();
void ResetStillFrames();

// Device work the game thread needs done: through the hand-off while the
// render thread runs its frame loop and the caller is another thread
// (HandOffActive); otherwise at once on the calling thread, or nothing to
// wait for.
void FlushDeferredCommandsAndWait();
void FlushDeferredCommandsNow();
void WaitForRenderThreadIdle();
// A frame handed over points at what the game thread drew it from (the
// world matrices of a car's parts, its models and tables) until the render
// thread has drawn it. Whoever frees such memory calls this first: it
// returns once every record handed over so far has been drawn, inside a
// frame build too (the build then goes on into a fresh frame buffer), and at
// once without a running hand-off.
void WaitForHandedFrames();

} // namespace render
