#include "render/handoff/FrameHandOff.h"

#include "core/FrameAllocator.h"
#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "render/device/GammaRamp.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FramePasses.h"
#include "render/frame/FrameServices.h"
#include "render/frame/QuadRing.h"
#include "render/frame/RenderRecords.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/Sun.h"
#include "render/post/VisualTreatment.h"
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

render::StillFrameGate gStillFrames;
uint32_t gFramesUndrawn = 0;

// The game's real-time clock (the frame clock, 4,000 ticks a second): the
// redraw follows the frames the game runs, a fixed-step run's too.
double SecondsNow() {
    return double(RealTimeTicks) / 4000.0;
}

// Before the build: whether this frame's picture can be known from its
// signature alone. Only the renderer's own front-end build qualifies, and
// not with a screenshot to save, device work queued or a repaint asked for
// by the window. A run on the fixed step draws every frame: it plays its
// frames as fast as they come, so what it waits for outside the game (a
// service, another copy) takes the frames that drawing them has always
// taken.
bool StillFrameComparable(FrameBuild build) {
    const bool repaint = AtomicExchange(&RepaintRequested, 0) != 0;
    if (repaint || build != &render::BuildRenderFrame || GetGameFlowState() != kGameFlowState_InFrontEnd ||
        MainLoop::OnFixedStep())
        return false;
    return ScreenshotRequested == 0 && render::DeferredQueueEmpty();
}

struct MovieUpdate {
    uint32_t zero[2];
};

void MovieUpdateRecord(void*) {
    render::FrameFrontEndService::Get().RunFrontEndHook();
}

// The movie's update (its next picture into its texture, its end noticed)
// runs on the render thread every frame, drawn or not: it is handed over
// alone before the build, so that the build's signature sees the picture it
// brought.
void UpdateMovieFirst() {
    ResetDeferred();
    ResetFrame();
    render::AppendRecord(TheFrameBuffer, "MovieUpdate", &MovieUpdateRecord, MovieUpdate{});
    TheFrameBuffer.Close();
    TheDeferredBuffer.Close();
    MarkFramePending();
    WaitForRenderThreadIdle();
}

// A comparable frame is built before the render thread is told of it, so
// that an unchanged one can be dropped whole: the render thread then runs an
// empty frame (its window pumped, its deferred work done) and presents
// nothing, and the window keeps the picture it has. A build that hands work
// over itself (a flush inside it) has started the render thread on its
// records, and is drawn.
void SubmitComparedFrame(FrameBuild build) {
    DynamicAds& ads = render::OnlineLinkService::Get().Ads();
    if (ads.IsActive()) ads.Update();
    const bool movie = render::FrameFrontEndService::Get().IsMoviePlaying();
    if (movie) UpdateMovieFirst();
    render::SetMovieUpdatedEarly(movie);
    ResetDeferred();
    ResetFrame();
    const uint32_t marks = FramePendingMarks();
    build(TheFrameBuffer);
    TheFrameBuffer.Close();
    render::SetMovieUpdatedEarly(false);
    if (FramePendingMarks() == marks) {
        const uint32_t slot =
            (render::QuadRingWriteSlot() + render::kQuadRingSlots - 1) % render::kQuadRingSlots;
        uint64_t signature = render::FrontEndFrameSignature(slot);
        signature ^= uint64_t(render::FrameFrontEndService::Get().MoviePicture()) << 32;
        if (!movie) signature = signature * 31u + render::FrontEndSceneSignature();
        if (gStillFrames.LeaveUndrawn(true, signature, SecondsNow())) {
            ResetFrame();
            TheFrameBuffer.Close();
            ++gFramesUndrawn;
        }
        MarkFramePending();
    } else {
        gStillFrames.Forget();
    }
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
    if (StillFrameComparable(build)) {
        SubmitComparedFrame(build);
    } else {
        gStillFrames.Forget();
        SubmitFrame(build);
    }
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

bool StillFrameGate::LeaveUndrawn(bool comparable, uint64_t signature, double now) {
    const bool same =
        comparable && haveLast_ && signature == last_ && now >= drawnAt_ && now - drawnAt_ < kRedrawSeconds;
    if (same) return true;
    if (comparable && haveLast_ && signature == last_) ++refreshes_;
    haveLast_ = comparable;
    last_ = signature;
    drawnAt_ = now;
    return false;
}

namespace {

struct Fnv64 {
    uint64_t h = 0xCBF29CE484222325ull;
    void Bytes(const void* data, size_t size) {
        const auto* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <typename T> void Value(const T& v) { Bytes(&v, sizeof v); }
};

} // namespace

uint64_t FrontEndFrameSignature(uint32_t quadSlot) {
    Fnv64 f;
    const uint32_t commands = QuadRingCommandCount(quadSlot);
    const QuadVertex* vertices = QuadRingVertices(quadSlot);
    f.Value(commands);
    for (uint32_t c = 0; c < commands; ++c) {
        const QuadCommand* q = QuadRingCommand(quadSlot, c);
        if (q == nullptr) continue;
        // Field by field: the record's padding is not part of the picture.
        f.Value(q->quadCount);
        f.Value(q->texture);
        f.Value(q->secondTexture);
        f.Value(q->effect);
        f.Value(q->hasMatrix);
        if (q->hasMatrix) f.Value(q->matrix);
        if (vertices != nullptr)
            f.Bytes(vertices + q->firstIndex, size_t(q->quadCount) * 4 * sizeof(QuadVertex));
    }
    if (const IVisualTreatment* t = IVisualTreatment::Get()) {
        f.Value(t->mode);
        f.Value(t->heatLook);
        f.Value(t->fadeColour);
        f.Value(t->crashHoldTime);
        f.Value(t->crashFade);
        f.Value(t->lookBrightness);
        f.Value(t->lookAmount);
        f.Value(t->stateLook);
        f.Value(t->engineLook);
        f.Value(t->crashStartTime);
        f.Value(t->crashActive);
        f.Value(t->gradientFilter);
    }
    f.Value(ViewLayoutType());
    f.Value(AnimatedTextureChanges());
    f.Value(TheGammaRamp().Dirty());
    return f.h;
}

uint64_t FrontEndSceneSignature() {
    Fnv64 f;
    const ViewRenderState& view = GetViewRenderState(kPlayer1View);
    f.Value(view.hasCamera);
    f.Value(view.viewMatrix);
    f.Value(view.viewProjection);
    f.Value(view.eyePosition);
    f.Value(view.direction);
    const int records = RenderRecordCount();
    f.Value(records);
    for (int i = 0; i < records; ++i) {
        const RenderRecord& r = GetRenderRecord(i);
        f.Value(r.mesh);
        f.Value(r.flags);
        f.Value(r.effect);
        f.Value(r.textures.renderState);
        f.Value(r.textures.textureInfo);
        f.Value(r.textures.textureCount);
        f.Value(r.textures.handles);
        f.Value(r.textures.textures);
        f.Value(r.lowLod);
        f.Value(r.commandCount);
        if (r.worldMatrix != nullptr) f.Bytes(r.worldMatrix, 16 * sizeof(float));
        if (r.commandBegin != nullptr && r.commandEnd > r.commandBegin)
            f.Bytes(r.commandBegin, size_t(r.commandEnd - r.commandBegin));
    }
    const FrameSlot& slot = GetFrameSlot(CurrentFrameSlot());
    f.Value(slot.vertexCount);
    f.Value(slot.polygonCount);
    f.Value(slot.markerCount);
    if (const EffectWorldColours* colours = TimeOfDayColours()) f.Bytes(colours, sizeof *colours);
    return f.h;
}

uint32_t FramesLeftUndrawn() {
    return gFramesUndrawn;
}

uint32_t FramesRedrawnUnchanged() {
    return gStillFrames.Refreshes();
}

void ResetStillFrames() {
    gStillFrames = StillFrameGate{};
    gFramesUndrawn = 0;
}

void WaitForHandedFrames() {
    if (!HandOffActive()) return;
    if (TheFrameBuffer.IsClosed())
        ::WaitForRenderThreadIdle();
    else
        ::FlushDeferredCommandsAndWait();
}

} // namespace render
