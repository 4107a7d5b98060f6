/*
 * Turns the active views of a frame into render records on the game thread and holds the callbacks
 * that later run those records on the render thread. A build function lets the scenery, car or
 * effect submitters fill the current render list, closes it with SortNextRenderList and appends a
 * record carrying it, so the order of appends is the drawing order. Records point at the views'
 * snapshots and carry slot numbers by value, because the build goes on while they run. The flare
 * and decal slots are turned by the builders, while the visual values and the depth timing belong
 * to the callbacks. Begin and end records set and undo global drawing modes and have to stay
 * paired.
 */
#include "render/frame/FramePasses.h"

#include "core/Timer.h"
#include "platform/gfx/GfxTypes.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/eEffect.h"
#include "render/frame/Flares.h"
#include "render/frame/FrameServices.h"
#include "render/frame/QuadRing.h"
#include "render/frame/RenderTargets.h"
#include "render/frame/ScreenPolygons.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/handoff/QuadBatch.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/FlarePacks.h"
#include "render/lighting/LensFlare.h"
#include "render/lighting/LightFlares.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/Sun.h"
#include "render/particles/Emitters.h"
#include "render/particles/ParticleDrawing.h"
#include "render/post/PhotoCapture.h"
#include "render/post/PostProcess.h"
#include "render/post/SmokeComposite.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/PoseBatches.h"
#include "render/resources/Views.h"
#include "render/view/DeviceServices.h"
#include "render/world/Crowd.h"
#include "render/world/SkyDome.h"
#include "render/world/WorldModel.h"
#include "world/WorldRender.h"

#include <cmath>

namespace render {

namespace {

// Read when the movie frame is built: true leaves the front-end hook out of that frame's
// end-of-view record.
bool gMovieUpdatedEarly = false;

constexpr int kMovieView = 0;
// Used for a view that has no lighting state.
constexpr float kDefaultBlend = 0.1f;

// Motion blur needs this switch and its option both on, and a single player view.
// ResetFramePassState leaves the switch as it is.
bool gMotionBlurSwitch = true;
float gDepthPassMs = 0.0f;
// Counter value, already shifted, that DoDepthBegin stores for DoDepthEnd to subtract from.
int64_t gDepthPassStart = 0;
// The visual values of the view target drawn last (render thread).
float gViewVisual[2] = {0.0f, 0.0f};
// The slots of the flare batch and of the two world-decal batches that the
// next view fills; each turns mod 5 after a view has filled it.
uint32_t gFlareSlot = 0;
uint32_t gDecalSlots[2] = {0, 0};
// A slot comes round again after five active player views: 0, 1, 2, 3, 4, then 0. With two players
// each active view takes its own slot, so one frame uses two.
constexpr uint32_t kBatchSlots = 5;

// --- payloads (each begins with two zero words) ---

struct Zero {
    // As this is a base class, every payload initialiser starts with an empty pair of braces for
    // it, as in ViewIndex{{}, id}.
    uint32_t zero[2] = {0, 0};
};
struct SceneBegin : Zero {
    uint32_t alphaReference;
};
// The view is a pointer to the snapshot, not a copy, so the callback reads what the snapshot holds
// when the record runs. The blend and visual values are copied at build time.
struct ViewTarget : Zero {
    const ViewRenderState* view;
    float blend;
    float visual[2];
    uint32_t clearColour;
};
// The scale is the vertex brightness in force while this one list is drawn.
struct ListWithScale : Zero {
    const ViewRenderState* view;
    RenderListSlot* list;
    float scale;
};
struct NamedList : Zero {
    const ViewRenderState* view;
    RenderListSlot* list;
    const char* name;
};
// The technique names are carried as pointers, so the strings have to live until the record has
// run; the depth pass passes literals.
struct OverriddenList : Zero {
    const ViewRenderState* view;
    RenderListSlot* list;
    const char* technique;
    const char* skinnedTechnique;
    const char* name;
};
// The frame slot is stored at build time, because the current slot may have moved on when the
// render thread draws the marker.
struct Polygons : Zero {
    const ViewRenderState* view;
    const char* name;
    int32_t marker;
    int32_t frameSlot;
};
struct CrowdBucket : Zero {
    const ViewRenderState* view;
    uint32_t array;
    int32_t index;
};
struct DecalBatchPayload : Zero {
    const ViewRenderState* view;
    int32_t batch;
    uint32_t slot;
};
struct FaceEnd : Zero {
    int32_t view;
};
struct ViewIndex : Zero {
    int32_t view;
};
struct ViewOnly : Zero {
    const ViewRenderState* view;
};
struct SmokePayload : Zero {
    const ViewRenderState* view;
    uint32_t ring; // the smoke-ball ring slot the view filled
};
struct ParticlesPayload : Zero {
    const ViewRenderState* view;
    uint32_t quadSlot; // the view's slot of the sorted quad batch
};
// The blur vector is held by value, so the record does not depend on the builder's local variable.
struct MotionBlurPayload : Zero {
    const ViewRenderState* view;
    MotionBlurVector blur;
};
struct Flares : Zero {
    const ViewRenderState* view;
    uint32_t slot;
    uint8_t noCut;
};

// --- render-thread actions ---

// Binds the entry cleared to the colour; false (its draws skipped) when the
// entry is refused.
bool BindEntry(int index, uint32_t colour) {
    // A missing table entry gives false in the same way as a refused bind.
    RenderTargetEntry* entry = GetRenderTarget(index);
    return entry && BindTarget(*entry, true, colour);
}

// The cooperative level is refreshed before the bind. The alpha reference set here stays in force
// for the world draws of the player views that follow.
void DoSceneBegin(void* record) {
    const auto& p = PayloadOf<SceneBegin>(record);
    RefreshPresentationState();
    WorldAlphaReference = p.alphaReference;
    BindEntry(kTargetScene, 0);
    SetEffectPassMode(kPassScene);
}

// The visual values are stored even when the record has no view. Records run in order, so draws
// after this one read the values of this view through ViewVisualValues.
void DoViewTarget(void* record) {
    const auto& p = PayloadOf<ViewTarget>(record);
    if (p.view) BindEntry(p.view->targetEntry, p.clearColour);
    gViewVisual[0] = p.visual[0];
    gViewVisual[1] = p.visual[1];
    UpdateSkyParameters(p.blend);
}

void DoListWithScale(void* record) {
    const auto& p = PayloadOf<ListWithScale>(record);
    if (!p.list) return;
    const float previous = VertexBrightness();
    SetVertexBrightness(p.scale);
    DrawRenderList(p.view, p.list);
    SetVertexBrightness(previous);
}

void DoNamedList(void* record) {
    const auto& p = PayloadOf<NamedList>(record);
    if (p.list) DrawRenderList(p.view, p.list);
}

// The forced names are global and are cleared to null afterwards, not restored, so a list drawn
// later goes back to its own techniques. The early return comes before they are set, so a missing
// list leaves them untouched.
void DoOverriddenList(void* record) {
    const auto& p = PayloadOf<OverriddenList>(record);
    if (!p.list) return;
    ForcedTechniqueName = p.technique;
    ForcedSkinnedTechniqueName = p.skinnedTechnique;
    DrawRenderList(p.view, p.list);
    ForcedTechniqueName = nullptr;
    ForcedSkinnedTechniqueName = nullptr;
}

void DoCrowdBucket(void* record) {
    const auto& p = PayloadOf<CrowdBucket>(record);
    eDrawPoseBatch(p.index, p.view, p.array);
}

void DoFlares(void* record) {
    const auto& p = PayloadOf<Flares>(record);
    DrawFlares(p.view, p.slot);
}

// A world-decal batch: depth writes off, its technique ("Skid" or
// "Scrape") with the view's transforms, the slot that was filled.
void DoDecalBatch(void* record) {
    const auto& p = PayloadOf<DecalBatchPayload>(record);
    DrawDecalBatch(p.batch, p.slot, p.view);
}

// The particle sprites, then the "MAIN" batch, then the immediate geometry.
void DoParticles(void* record) {
    const auto& p = PayloadOf<ParticlesPayload>(record);
    DrawQuadBatch(p.view, p.quadSlot);
    DrawMainQuadBatch(uint32_t(CurrentFrameSlot()), p.view);
    DrawImmediateBatches(p.view);
}

// The view is dereferenced without a test, so the builder has to supply one; it passes the address
// of the player view's snapshot.
void DoSmoke(void* record) {
    const auto& p = PayloadOf<SmokePayload>(record);
    CompositeSmoke(*p.view, p.ring);
}

void DoSun(void* record) {
    eDrawSun(uint8_t(PayloadOf<ViewIndex>(record).view));
}

// Sets three global modes that hold for every draw up to DoFaceEnd, so no face may be begun
// without its end record.
void DoFaceBegin(void*) {
    LowLodTechniqueMode = 1;
    SetEffectPassMode(kPassEnvironment);
    SetVertexBrightness(2.0f);
}

// Puts back fixed values, not saved ones: brightness 1.0, the scene pass and the normal technique
// level. Faces therefore cannot be nested in another pass that changes these.
void DoFaceEnd(void*) {
    SetVertexBrightness(1.0f);
    SetEffectPassMode(kPassScene);
    LowLodTechniqueMode = 0;
}

// Clears the depth texture to all bits set and turns depth test and depth write on, blending and
// alpha test off, whatever the pass before left behind. Depth-only mode is set even without a
// device, to match DoDepthEnd.
void DoDepthBegin(void*) {
    gDepthPassStart = GetPerformanceCounter() >> PerformanceCounterShift();
    SetEffectPassMode(kPassScene);
    BindEntry(kTargetDepthTexture, 0xFFFFFFFFu);
    if (platform::gfx::IGfxDevice* device = RenderDevice()) {
        SetRenderStateCached(device, platform::gfx::kRsZEnable, 1);
        SetRenderStateCached(device, platform::gfx::kRsZWriteEnable, 1);
        SetRenderStateCached(device, platform::gfx::kRsAlphaBlendEnable, 0);
        SetRenderStateCached(device, platform::gfx::kRsAlphaTestEnable, 0);
    }
    DepthOnlyMode = 1;
}

// Both times carry the same shift and are cut to 32 bits before the subtraction, so the start has
// to come from DoDepthBegin in the same pass.
void DoDepthEnd(void*) {
    ForcedTechniqueName = nullptr;
    const int64_t now = GetPerformanceCounter() >> PerformanceCounterShift();
    gDepthPassMs = TicksToMs(uint32_t(gDepthPassStart), uint32_t(now));
    DepthOnlyMode = 0;
}

// The end of the player views: the scene target is copied into the scene
// copy, blurred into the bloom texture (with the bloom passes on) and
// composited onto the back buffer by the visual treatment, a requested
// screenshot is saved, then the 2-D overlay of the frame's quad-ring slot is
// drawn on top and depth testing is on again. The movie frame has no scene:
// it only draws the overlay.
void DoEndOfView(void* record) {
    // The payload is taken without PayloadOf, which gives a const reference, because the hook flag
    // below is written back into the record.
    auto& p = static_cast<FrameRecord<EndOfViewPayload>*>(record)->payload;
    RefreshPresentationState();
    FrameFrontEnd& frontEnd = FrameFrontEndService::Get();
    // An applied screen change forces the hook to run in this frame, even when the builder left
    // the flag at 0. This happens before the device test, so a change is taken up without a device
    // too.
    if (frontEnd.ApplyPendingScreenChange()) p.frontEndHook = 1;
    platform::gfx::IGfxDevice* device = RenderDevice();
    if (!device) return;
    if (p.main) {
        RenderTargetEntry* scene = GetRenderTarget(kTargetScene);
        platform::gfx::ISurface* copy = SceneCopySurface();
        // The copy needs both surfaces. When either is missing it is skipped, and the bloom and
        // the treatment below still run with whatever the scene copy holds.
        if (scene && scene->colour && copy)
            device->StretchRect(scene->colour, copy, platform::gfx::TextureFilter::None);
        // The bloom texture is handed on also when the bloom passes are off.
        platform::gfx::ITexture* bloom = RunBloom(SceneCopyTexture(), p.bloom != 0);
        if (IVisualTreatment* treatment = IVisualTreatment::Get())
            treatment->Composite(kPlayer1View, SceneCopyTexture(), DepthTexture(), bloom);
        // A requested photo is this picture.
        CompletePendingPhoto();
    }
    // Taken after the composite and before the overlay. It stands outside the scene block, so a
    // movie frame answers a request too. With no device the function has returned already and the
    // request stays pending.
    if (RenderPlatform::ScreenshotRequested) {
        SaveScreenshot(RenderPlatform::InstallDirectory());
        RenderPlatform::ScreenshotRequested = 0;
    }
    if (p.drawOverlay) {
        // Without the target table (its back-buffer entry holds no surface)
        // the device's own back buffer is the bound target; a table entry
        // that cannot be bound skips the overlay.
        RenderTargetEntry* back = GetRenderTarget(kTargetBackBuffer);
        // Bound without a clear, since the composited picture is already there and the overlay
        // goes on top of it.
        const bool bound = back == nullptr || back->colour == nullptr || BindTarget(*back, false, 0);
        if (bound) {
            // The hook runs with the back buffer bound and ahead of the quads, so the quads cover
            // what it draws. A refused bind skips both.
            if (p.frontEndHook) frontEnd.RunFrontEndHook();
            BeginScreenOverlay();
            // The movie frame passes kNoQuadSlot when view 0 is inactive; the overlay is then
            // begun and ended with no quads.
            if (p.quadSlot != kNoQuadSlot) DrawQuadRing(p.quadSlot, nullptr);
            EndScreenOverlay();
        }
    }
    SetRenderStateCached(device, platform::gfx::kRsZEnable, 1);
}

// Callback of records that mark a place between passes; their payload is not read.
void Nothing(void*) {}

void DoMotionBlur(void* record) {
    const auto& p = PayloadOf<MotionBlurPayload>(record);
    if (p.view != nullptr) MotionBlur(p.blur, *p.view);
}

// --- game-thread helpers ---

void AppendNamedList(RenderCommandBuffer& frame, const ViewRenderState* view, const char* name) {
    // SortNextRenderList closes the current list as the payload is made, so the submitters have to
    // be done by now. Leaving this call out after a submit would let those models run into the
    // next list.
    AppendRecord(frame, name, &DoNamedList, NamedList{{}, view, SortNextRenderList(), name});
}

// The screen polygons queued under the marker in the frame slot being built.
void DoPolygons(void* record) {
    const auto& p = PayloadOf<Polygons>(record);
    DrawPolygonMarker(p.frameSlot, p.marker, p.view);
}

// A marker of -1 is passed on as it is; those polygons are then not drawn by marker.
void AppendPolygons(RenderCommandBuffer& frame, const ViewRenderState* view, const char* name, int marker) {
    AppendRecord(frame, name, &DoPolygons, Polygons{{}, view, name, marker, CurrentFrameSlot()});
}

// The blend and visual values come from the view's lighting state when it
// has one.
void AppendViewTarget(RenderCommandBuffer& frame, int id, uint32_t clearColour = 0) {
    // The defaults stay in place for a view without lighting: blend 0.1 and both visual values 0.
    ViewTarget payload{{}, &GetViewRenderState(id), kDefaultBlend, {0, 0}, clearColour};
    if (const ViewLightingState* lighting = GetView(id).lighting) {
        payload.blend = lighting->blend;
        payload.visual[0] = lighting->visual[0];
        payload.visual[1] = lighting->visual[1];
    }
    AppendRecord(frame, "ViewTarget", &DoViewTarget, payload);
}

// The world fade of the visual treatment: whether the scenery gets its
// second layer, and the world's alpha reference.
void QueryWorldFade(bool& secondLayer, uint32_t& alphaReference) {
    // With no visual treatment the scenery keeps its second layer and the alpha reference is 0.
    secondLayer = true;
    alphaReference = 0;
    if (const IVisualTreatment* treatment = IVisualTreatment::Get()) {
        const render::WorldFade fade = treatment->GetWorldFade();
        secondLayer = fade.fade;
        alphaReference = uint32_t(fade.alphaReference);
    }
}

// Submits into the current render list, so the caller has to append that list afterwards. The
// depth pass and the player views share it.
void DrawCars(const eView& view, bool race) {
    FrameCarsService::Get().DrawCars(view, race, 0, 0);
}

// Appends one player view from back to front: sky, world, crowd, decals, puddles, models,
// guidance, cars, smoke, sun, particles and flares. Each step submits first and appends second, so
// moving a submit past an append puts its models into another record.
void BuildOnePlayerView(RenderCommandBuffer& frame, VisibilitySet& set, int id, bool split, bool race) {
    const eView& view = GetView(id);
    const ViewRenderState* state = &GetViewRenderState(id);
    RefreshFogSnapshot();
    for (int i = 0; i < 3; ++i)
        AppendRecord(frame, "ViewStart", &Nothing, ViewIndex{{}, id});
    // An inactive view leaves before the flare and decal slots turn, so it uses up none of them.
    if (!view.active) return;

    AppendViewTarget(frame, id);
    DrawSkyDome(view, 1);
    // The sky is closed as a list of its own because its brightness is set per list.
    AppendRecord(frame, "Sky", &DoListWithScale, ListWithScale{{}, state, SortNextRenderList(), 1.0f});

    bool secondLayer;
    uint32_t alphaReference;
    QueryWorldFade(secondLayer, alphaReference);
    // The flag acts while the scenery is submitted on this thread, not when the list is drawn. It
    // is set back to true once the world list is closed, so later submitters are not affected.
    SetSecondLayer(secondLayer);
    set.SubmitView(view, kSceneryPlayerView);
    AppendNamedList(frame, state, "world");
    SetSecondLayer(true);

    if (RenderPlatform::GetOption(kCrowdOption) != 0) {
        // Every bucket is marked as being written and its current instance array emptied before
        // the billboards are submitted; otherwise the instances left from an earlier use would be
        // drawn again.
        for (int i = 0; i < kPoseBatchSlots; ++i) {
            PoseBatchSlot& bucket = GetPoseBatch(i);
            bucket.written = 1;
            bucket.batch.instanceCounts[bucket.current % kInstanceArrays] = 0;
        }
        SubmitCrowdBillboards(view);
        // Runs after all billboards are in, since one submit call may fill several buckets. A
        // record is appended for each bucket, empty ones included.
        for (int i = 0; i < kPoseBatchSlots; ++i) {
            PoseBatchSlot& bucket = GetPoseBatch(i);
            bucket.written = 0;
            AppendRecord(frame, "CrowdBucket", &DoCrowdBucket, CrowdBucket{{}, state, bucket.current, i});
        }
    }

    // World decals: both batches, each with the slot that was filled.
    const uint32_t decalSlots[2] = {gDecalSlots[0], gDecalSlots[1]};
    // Has to run before the slots turn, because DecalSlot answers the live values. With both slots
    // at 4, the records below carry 4 and the next view fills slot 0.
    DrawSkids(view);
    for (uint32_t& slot : gDecalSlots)
        slot = (slot + 1) % kBatchSlots;
    for (int batch = 0; batch < 2; ++batch)
        AppendRecord(frame, "DecalBatch", &DoDecalBatch,
                     DecalBatchPayload{{}, state, batch, decalSlots[batch]});

    // One marker can be open at a time, so each group closes its own before the next one opens; a
    // marker left open would give -1 to the groups after it.
    int marker = OpenPolygonMarker();
    DynamicSurface::DrawAll(view);
    ClosePolygonMarker(marker);
    AppendNamedList(frame, state, "Puddles");
    AppendPolygons(frame, state, "Puddles", marker);

    marker = OpenPolygonMarker();
    SubmitWorldModels(view, 0);
    ClosePolygonMarker(marker);
    // The polygons are appended ahead of the list here, so the shadows are drawn first and the
    // models over them. The cars below keep the same order.
    AppendPolygons(frame, state, "WorldModelShadow", marker);
    AppendNamedList(frame, state, "worldModels");

    if (FrameCarsService::Get().BestLineOn()) {
        marker = OpenPolygonMarker();
        FrameCarsService::Get().SubmitBestLine(view);
        ClosePolygonMarker(marker);
        AppendPolygons(frame, state, "BestLine", marker);
        AppendNamedList(frame, state, "BestLine");
    }
    // The list is closed only when guidance was drawn, so no record is spent otherwise.
    if (FrameGuidanceService::Get().DrawGuidance(view)) AppendNamedList(frame, state, "GPS");
    // Left out with two players. The record goes in ahead of the cars, so they are drawn after the
    // blur and stay out of it. ComputeMotionBlur can also decline, and then nothing is appended.
    if (!split && RenderPlatform::GetOption(kMotionBlurOption) != 0 && gMotionBlurSwitch) {
        MotionBlurPayload blur{{}, state, {}};
        if (ComputeMotionBlur(id, *state, blur.blur)) AppendRecord(frame, "MotionBlur", &DoMotionBlur, blur);
    }

    marker = OpenPolygonMarker();
    DrawCars(view, race);
    ClosePolygonMarker(marker);
    AppendPolygons(frame, state, "CarAmbientShadow", marker);
    AppendNamedList(frame, state, "Cars");

    AppendRecord(frame, "AfterCars", &Nothing, ViewIndex{{}, id});
    if (RenderPlatform::GetOption(kSmokeOption) != 0) {
        // The ring slot returned here travels in the record, so the composite reads the batches
        // that this view has just filled.
        const uint32_t ring = EmitterSystem::PrepareSmokeBatches(*state, 1);
        AppendRecord(frame, "SmokeComposite", &DoSmoke, SmokePayload{{}, state, ring});
    }
    AppendRecord(frame, "Sun", &DoSun, ViewIndex{{}, 1});
    AppendRecord(frame, "AfterSun", &Nothing, ViewIndex{{}, id});

    // A reference to the shared angle, moved on by 1 for each active player view. The test is for
    // more than 360, so 360 itself is kept and 361 becomes 0.
    float& angle = WorldRotatingAngle();
    angle += 1.0f;
    if (angle > 360.0f) angle = 0.0f;
    // Gives back the sorted quad batch's slot and is followed by closing the current list, so
    // particles reach the screen by two records: the quads first, then the list.
    const uint32_t quadSlot = EmitterSystem::SubmitParticles(*state);
    AppendRecord(frame, "Particles", &DoParticles, ParticlesPayload{{}, state, quadSlot});
    AppendNamedList(frame, state, "particles");

    // The slot is kept in a local because the global one turns before the record is appended.
    // World, section, view and car flares all have to be submitted between the open and the close
    // of the batch.
    const uint32_t flareSlot = gFlareSlot;
    OpenFlareBatch(flareSlot);
    SyncWorldLightFlares();
    eDrawSectionFlares(view, 0);
    eDrawFlaresForView(view);
    FrameCarsService::Get().SubmitCarFlares(view);
    CloseFlareBatch();
    gFlareSlot = (gFlareSlot + 1) % kBatchSlots;
    AppendRecord(frame, "Flares", &DoFlares,
                 Flares{{}, state, flareSlot, uint8_t(GetCameraCutFlag() ? 0 : 1)});
    AppendRecord(frame, "ViewEnd", &Nothing, ViewIndex{{}, id});
}

} // namespace

// Does nothing until the engine has a device.
void RefreshPresentationState() {
    D3DEngine& engine = RenderPlatform::Engine();
    if (engine.Device()) engine.TestDevice();
}

const float* ViewVisualValues() {
    return gViewVisual;
}

// While a player view is being built this is the slot it fills; afterwards it is the one for the
// next active view.
uint32_t FlareSlot() {
    return gFlareSlot;
}

// The mask keeps the index inside the two batches: 2 answers as 0 and 3 as 1.
uint32_t DecalSlot(int batch) {
    return gDecalSlots[batch & 1];
}

void ResetFramePassState() {
    gViewVisual[0] = gViewVisual[1] = 0.0f;
    gFlareSlot = 0;
    gDecalSlots[0] = gDecalSlots[1] = 0;
    gMovieUpdatedEarly = false;
}

void SetMotionBlurSwitch(bool on) {
    gMotionBlurSwitch = on;
}

bool MotionBlurSwitch() {
    return gMotionBlurSwitch;
}

// Unpacks the colour from the lowest byte up into values 0 to 2. A colour of 0x00FF8040 gives 0x40
// / 255 = 0.251, 0x80 / 255 = 0.502 and 1.0. Without a fog record nothing is done.
void RefreshFogSnapshot() {
    FogRecord* fog = RenderPlatform::Fog();
    if (!fog) return;
    const WorldFogSettingsRecord& settings = WorldFogSettings();
    for (int i = 0; i < 3; ++i)
        fog->values[i] = float((settings.colour >> (8 * i)) & 0xFF) / 255.0f;
    fog->values[3] = 1.0f;
    // The six settings land in values 4 to 9, behind the four of the colour. Value 10, which
    // BindFogSnapshot uploads as the enable, is not written here.
    for (int i = 0; i < 6; ++i)
        fog->values[4 + i] = settings.values[i];
}

// The enable parameter stands for the whole set: an effect without it gets none of the three.
void BindFogSnapshot(eEffect& effect) {
    const FogRecord* fog = RenderPlatform::Fog();
    if (!fog || !effect.IsBound(EffectParam::cfFogEnable)) return;
    const float* v = fog->values;
    effect.SetFloat(EffectParam::cfFogEnable, v[10]);
    // The second number is the inverse of the range between values 4 and 5, so the two must
    // differ. With 100 and 600 it is 1 / 500 = 0.002.
    const float value[4] = {v[5], 1.0f / (v[5] - v[4]), v[6], v[7]};
    effect.SetVector(EffectParam::cvFogValue, value);
    effect.SetVector(EffectParam::cvFogColour, v);
}

// Starts from a half turn and a mirrored Y axis, then turns to the face. Angles are 16-bit
// fractions of a turn, so 0x4000 is a quarter and 0xC000 three quarters. Faces 4 and 5 also pitch
// up or down by a quarter. The face has to be 0 to 5, as it indexes a table of six.
Matrix4 EnvironmentFaceMatrix(int face, const float centre[3]) {
    Matrix4 m = Matrix4Identity();
    eMatrixRotateY(m, Angle16(0x8000));
    Matrix4 mirror = Matrix4Identity();
    mirror.m[1][1] = -1.0f;
    eMatrixMultiply(m, m, mirror);
    static constexpr uint16_t kYaw[6] = {0x8000, 0x4000, 0, 0xC000, 0x8000, 0x8000};
    if (kYaw[face] != 0) eMatrixRotateY(m, Angle16(kYaw[face]));
    if (face == 4) eMatrixRotateX(m, Angle16(0x4000));
    if (face == 5) eMatrixRotateX(m, Angle16(0xC000));
    // Done last, because it needs the finished rotation. It makes the centre land on the origin:
    // with an identity rotation and a centre of (1, 2, 3) the last row is (-1, -2, -3).
    for (int j = 0; j < 3; ++j)
        m.m[3][j] = -(centre[0] * m.m[0][j] + centre[1] * m.m[1][j] + centre[2] * m.m[2][j]);
    return m;
}

// A missing array or entry is skipped. The array index picks the face, while the camera is set
// under the view's own id, so the views must come in face order.
void PlaceEnvironmentCameras(eView* const* views, const float centre[3]) {
    const bool keep = FrameAnimationService::Get().CinematicCameraFlag();
    for (int i = 0; i < kEnvironmentViewCount; ++i) {
        if (!views || !views[i]) continue;
        const bool near = i < 2;
        FrameCamerasService::Get().SetFaceCamera(views[i]->id, EnvironmentFaceMatrix(i, centre),
                                                 near ? 0.5f : 0.75f, near ? 200.0f : 400.0f, 0x4000, keep);
    }
}

// With two players a face holds the sky alone, without world or sun. An inactive face is skipped
// before its begin record, which keeps begin and end paired.
void BuildEnvironmentPasses(RenderCommandBuffer& frame, VisibilitySet& set, bool split) {
    for (int id = kFirstEnvironmentView; id < kFirstEnvironmentView + kEnvironmentViewCount; ++id) {
        const eView& view = GetView(id);
        if (!view.active) continue;
        const ViewRenderState* state = &GetViewRenderState(id);
        RefreshFogSnapshot();
        AppendRecord(frame, "EnvironmentFaceBegin", &DoFaceBegin, Zero{});
        AppendViewTarget(frame, id);
        DrawSkyDome(view, 3);
        // Brightness 2.0 is the same value DoFaceBegin sets, so sky and world match within a face.
        AppendRecord(frame, "Sky", &DoListWithScale, ListWithScale{{}, state, SortNextRenderList(), 2.0f});
        if (!split) {
            set.SubmitView(view, kSceneryEnvironmentFace);
            AppendNamedList(frame, state, "world");
            AppendRecord(frame, "Sun", &DoSun, ViewIndex{{}, id});
        }
        AppendRecord(frame, "EnvironmentFaceEnd", &DoFaceEnd, FaceEnd{{}, id});
    }
    // Cleared after the loop, even when every face was inactive.
    RenderPlatform::Engine().SetRecreatedFlag(0.0f);
}

// The depth option is switched off while scenery and cars are submitted and restored at the end.
// An early return added in between would leave it off for the passes that follow.
void BuildDepthPass(RenderCommandBuffer& frame, VisibilitySet& set, bool race) {
    const int32_t saved = RenderPlatform::GetOption(kDepthPassOption);
    RenderPlatform::SetOption(kDepthPassOption, 0);
    const eView& view = GetView(kDepthView);
    const ViewRenderState* state = &GetViewRenderState(kDepthView);
    AppendRecord(frame, "DepthPassBegin", &DoDepthBegin, ViewOnly{{}, state});
    static constexpr const char* kName = "Depth Texture Creation Pass";
    set.SubmitView(view, kSceneryDepthView);
    AppendRecord(frame, kName, &DoOverriddenList,
                 OverriddenList{{}, state, SortNextRenderList(), "depth", nullptr, kName});
    // The cars go into a second list with the same forced technique, since the scenery list is
    // already closed.
    DrawCars(view, race);
    AppendRecord(frame, kName, &DoOverriddenList,
                 OverriddenList{{}, state, SortNextRenderList(), "depth", nullptr, kName});
    AppendRecord(frame, "DepthPassEnd", &DoDepthEnd, Zero{});
    RenderPlatform::SetOption(kDepthPassOption, saved);
}

// The scene target is bound and cleared once, before the first view, and both player views come
// ahead of the single end-of-view record. The second-layer answer is not needed here; each view
// asks again for itself.
void BuildPlayerViewPasses(RenderCommandBuffer& frame, VisibilitySet& set, bool split, bool race) {
    bool secondLayer;
    uint32_t alphaReference;
    QueryWorldFade(secondLayer, alphaReference);
    AppendRecord(frame, "SceneBegin", &DoSceneBegin, SceneBegin{{}, alphaReference});
    const int views = split ? 2 : 1;
    for (int id = 1; id <= views; ++id)
        BuildOnePlayerView(frame, set, id, split, race);

    const ViewRenderState* first = &GetViewRenderState(kPlayer1View);
    int marker = OpenPolygonMarker();
    ClosePolygonMarker(marker); // the debug topology draws nothing
    AppendNamedList(frame, first, "DebugTopology");
    AppendPolygons(frame, first, "DebugTopology", marker);

    // The lens flare and the front end share one marker. The ring is turned after they have drawn,
    // and the slot it returns is the one the overlay record draws.
    marker = OpenPolygonMarker();
    UpdateAndDrawLensFlare();
    FrontEndDrawingService::Get().RenderFrontEnd();
    const uint32_t quadSlot = RotateQuadRing();
    ClosePolygonMarker(marker);
    // Updated here on the game thread; the composite follows when the end-of-view record runs.
    if (IVisualTreatment* treatment = IVisualTreatment::Get()) treatment->Update(GetView(kPlayer1View));

    // Zeroed first, so the fields not set below stay 0, among them the front-end hook, which
    // DoEndOfView may still raise.
    EndOfViewPayload end{};
    end.split = split ? 1 : 0;
    end.main = 1;
    end.drawOverlay = 1;
    end.firstPlayer = FrameFrontEndService::Get().IsFirstPlayerActive() ? 1 : 0;
    end.pictureInPicture = IsViewActive(kPictureInPictureView) ? 1 : 0;
    end.bloom = 1;
    end.pixelation = GetView(kPlayer1View).pixelation;
    end.marker = marker;
    end.quadSlot = quadSlot;
    AppendRecord(frame, "EndOfView", &DoEndOfView, end);
}

void AppendViewTargetRecord(RenderCommandBuffer& frame, int view, uint32_t clearColour) {
    AppendViewTarget(frame, view, clearColour);
}

void AppendOverriddenList(RenderCommandBuffer& frame, int view, const char* technique,
                          const char* skinnedTechnique, const char* name) {
    AppendRecord(frame, name, &DoOverriddenList,
                 OverriddenList{
                     {}, &GetViewRenderState(view), SortNextRenderList(), technique, skinnedTechnique, name});
}

void SetMovieUpdatedEarly(bool early) {
    gMovieUpdatedEarly = early;
}

// An inactive view 0 still gets its target record and its end of view, but with marker -1 and no
// quad slot. The main flag stays 0, which makes DoEndOfView skip the scene copy, bloom and
// composite.
void BuildMovieFrame(RenderCommandBuffer& frame) {
    AppendViewTarget(frame, kMovieView);
    int marker = -1;
    uint32_t quadSlot = kNoQuadSlot;
    if (IsViewActive(kMovieView)) {
        marker = OpenPolygonMarker();
        FrontEndDrawingService::Get().RenderFrontEnd();
        quadSlot = RotateQuadRing();
        ClosePolygonMarker(marker);
    }
    EndOfViewPayload end{};
    end.drawOverlay = 1;
    end.frontEndHook = gMovieUpdatedEarly ? 0 : 1; // the movie is playing
    end.pixelation = GetView(kMovieView).pixelation;
    end.marker = marker;
    end.quadSlot = quadSlot;
    AppendRecord(frame, "EndOfView", &DoEndOfView, end);
}

} // namespace render
