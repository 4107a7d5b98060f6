/*
 * Builds the list of commands the render thread plays back for one frame. BuildRenderFrame copies
 * the views into snapshots, moves to the next frame slot and appends records between one that
 * opens the scene and one that presents it; in between comes either a movie or the shadow,
 * environment, depth and player passes. UpdateViewLayout decides which views are active and
 * CollectActiveViews reads those flags, so a layout change must be made before the build that is
 * to show it. The slot index, the open marker, the layout and the environment-map schedule last
 * from frame to frame until ResetFrameBuildState.
 */
#include "render/frame/FrameBuild.h"

#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "platform/gfx/GfxTypes.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderWindow.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FramePasses.h"
#include "render/frame/FrameServices.h"
#include "render/frame/RenderTargets.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/particles/Emitters.h"
#include "render/resources/RenderUtility.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "world/WorldRender.h"

#include <cstring>

namespace render {

namespace {

ViewRenderState gViewStates[kRenderViewCount];
std::vector<const char*> gRecordNames;

FrameSlot gFrameSlots[kFrameSlotCount];
int gFrameSlot = 0;
// Index of the marker now open in the current slot, or -1 for none.
int gOpenMarker = -1;

int gViewLayoutMode = 0;
int gViewLayoutType = 0;
int gViewLayoutOverride = 0;
const CameraMoverNode* gRememberedMover = nullptr;

// Starts set, so the first racing frame that has time-of-day colours refreshes the map.
bool gEnvMapDirty = true;
uint32_t gEnvMapIdentity = 0;
bool gEnvMapToggle = false;

constexpr int kPlayer2 = 2;
constexpr int kMirror = 3;
constexpr int kReflection1 = 5;
constexpr int kReflection2 = 6;
constexpr int kShadowMap1 = 27;
constexpr int kShadowMapCar1 = 33;

void SetActive(int view, bool on) {
    GetView(view).active = on ? 1 : 0;
}

// True only when a mover exists and its query is false; a view with no mover does not count as a
// no.
bool MoverAnswersNo(int view) {
    const CameraMoverNode* mover = GetView(view).GetCameraMover();
    return mover && !FrameCamerasService::Get().MoverQuery(mover);
}

// A word that changes whenever the time-of-day colours do.
uint32_t LightingIdentity(const EffectWorldColours& colours) {
    uint32_t h = 0x811C9DC5u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&colours);
    // Each byte is xored in before the multiply, so the result depends on the order of the bytes
    // as well as their values.
    for (size_t i = 0; i < sizeof colours; ++i)
        h = (h ^ bytes[i]) * 0x01000193u;
    return h;
}

void AddEnvironmentFaces(VisibilitySet& set) {
    // Asked once and kept, because a yes can clear the dirty flag and a second call would then
    // answer no.
    const bool due = IsEnvMapRefreshDue();
    for (int v = kFirstEnvironmentView; v < kFirstEnvironmentView + kEnvironmentViewCount; ++v) {
        bool on = due;
        // With the option at 1 the work is split over two refreshes. The toggle starts false, so
        // the views from the fourth on are drawn first and the first three the next time. Other
        // values refresh every face that is due at once.
        if (due && RenderPlatform::GetOption(kCarEffectsOption) == 1)
            on = (v < kFirstEnvironmentView + 3) == gEnvMapToggle;
        // Faces left out are switched off as well, so no active flag survives from an earlier
        // refresh.
        SetActive(v, on);
        if (on) set.RegisterView(GetView(v), v, 0);
    }
    if (due && RenderPlatform::GetOption(kCarEffectsOption) == 1) gEnvMapToggle = !gEnvMapToggle;
}

// --- the first and last records (render thread) ---

// The time the frame's scrolling textures are drawn at, taken on the game
// thread when the frame is built.
struct BeginFrame {
    float renderTime;
    uint32_t zero;
};

void BeginFrameRecord(void* record) {
    SetRenderTime(PayloadOf<BeginFrame>(record).renderTime);
    platform::gfx::IGfxDevice* device = RenderDevice();
    if (!device) return;
    platform::gfx::Result level = device->TestCooperativeLevel();
    // The device can be reset now. The level is read again afterwards because the reset may not
    // succeed, and the scene is begun only on kOk.
    if (level == platform::gfx::kDeviceNotReset) {
        DeviceSideService::Get().ResetDevice();
        level = device->TestCooperativeLevel();
    }
    if (level == platform::gfx::kOk) device->BeginScene();
    if (eEffect* world = GetEffect(EEFFECT_WORLD)) BindFogSnapshot(*world);
}

void EndFrameRecord(void*) {
    platform::gfx::IGfxDevice* device = RenderDevice();
    if (!device) return;
    device->EndScene();
    // A lost device is reset here only if it already reports that it can be; otherwise the next
    // BeginFrameRecord tests it again.
    if (device->Present() == platform::gfx::kDeviceLost &&
        device->TestCooperativeLevel() == platform::gfx::kDeviceNotReset)
        DeviceSideService::Get().ResetDevice();
    // A requested reset waits until this point, where the scene has ended and the frame has been
    // presented.
    if (RenderPlatform::ResetRequested != 0) DeviceSideService::Get().ResetDevice();
    ResetSamplerStateCache();
    RenderPlatform::ApplyGammaIfDirty();
    // Unbinding the index buffer and the first eight texture stages keeps the device from holding
    // this frame's resources into the next.
    device->SetIndices(nullptr);
    for (uint32_t stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
}

// Gives marker records something to call; their use lies in the name kept in gRecordNames.
void NothingRecord(void*) {}

struct Empty {
    uint32_t zero[2];
};

} // namespace

// --- records ---

void AppendRecordBytes(RenderCommandBuffer& frame, const char* name, RenderCommandFn callback, void* record,
                       uint32_t size) {
    // Names are pushed in step with the records, so the nth name belongs to the nth record
    // appended this way. Only the pointer is kept, so the text must outlive the list; a string
    // literal does.
    gRecordNames.push_back(name);
    frame.Push(record, callback, size);
}

const std::vector<const char*>& FrameRecordNames() {
    return gRecordNames;
}

void AppendMarkerRecord(RenderCommandBuffer& frame, const char* name) {
    AppendRecord(frame, name, &NothingRecord, Empty{});
}

// --- snapshots ---

ViewRenderState& GetViewRenderState(int view) {
    // An index out of range gives view 0 instead of reading past the array.
    return gViewStates[view >= 0 && view < kRenderViewCount ? view : 0];
}

void SnapshotViews() {
    // Every view is copied, active or not. A view without a camera or mover keeps the older values
    // in those fields, so hasCamera and hasMover must be tested before they are read.
    for (int i = 0; i < kRenderViewCount; ++i) {
        const eView& v = GetView(i);
        ViewRenderState& s = gViewStates[i];
        s.viewId = i;
        s.targetEntry = v.targetEntry;
        if (const eViewPlatform* p = eViewPlatform::Get(i)) {
            std::memcpy(s.viewMatrix, &p->view, sizeof s.viewMatrix);
            std::memcpy(s.viewProjection, &p->viewProjection, sizeof s.viewProjection);
            // The second projection has no ready-made product in the view, so it is multiplied
            // with the view matrix here.
            Matrix4 alternative;
            eMatrixMultiply(alternative, p->view, p->projection2);
            std::memcpy(s.altViewProjection, &alternative, sizeof s.altViewProjection);
        }
        if (v.camera) {
            s.hasCamera = 1;
            ViewCamerasService::Get().EyeAndForward(v.camera, s.eyePosition, s.direction);
        } else {
            s.hasCamera = 0;
        }
        if (const CameraMoverNode* mover = v.GetCameraMover()) {
            s.hasMover = 1;
            s.moverIdentifier = FrameCamerasService::Get().MoverIdentifier(mover);
            s.moverAnswer = FrameCamerasService::Get().MoverQuery(mover) ? 1 : 0;
        } else {
            s.hasMover = 0;
        }
    }
}

// --- frame slots and markers ---

int CurrentFrameSlot() {
    return gFrameSlot;
}

FrameSlot& GetFrameSlot(int slot) {
    return gFrameSlots[slot >= 0 && slot < kFrameSlotCount ? slot : 0];
}

int OpenPolygonMarker(int32_t cullMode) {
    FrameSlot& slot = gFrameSlots[gFrameSlot];
    // Markers do not nest: a second open before the close gets -1, as does one in a full slot.
    if (gOpenMarker != -1 || slot.markerCount >= kMaxPolygonMarkers) return -1;
    const int index = slot.markerCount++;
    // Start and end are equal until the close, so an unclosed marker covers no polygons. Opened at
    // 10 and closed at 14, it covers polygons 10 to 13.
    slot.markers[index] = {slot.polygonCount, slot.polygonCount, cullMode};
    gOpenMarker = index;
    return index;
}

void ClosePolygonMarker(int marker) {
    // Passing on the -1 of a failed open does nothing, and neither does naming a marker that is
    // not the open one.
    if (marker < 0 || marker != gOpenMarker) return;
    FrameSlot& slot = gFrameSlots[gFrameSlot];
    slot.markers[marker].endPolygon = slot.polygonCount;
    gOpenMarker = -1;
}

int OpenMarkerWord() {
    return gOpenMarker;
}

// --- layout ---

int ComputeViewLayoutMode() {
    // The tests run from the most demanding down. Two player cameras give 3 even if there is a
    // mirror camera; one player with a mirror gives 2 only when that player's mover answers no.
    if (ViewHasCamera(kPlayer1View) && ViewHasCamera(kPlayer2)) return 3;
    if (ViewHasCamera(kPlayer1View) && ViewHasCamera(kMirror) && MoverAnswersNo(kPlayer1View)) return 2;
    if (ViewHasCamera(kPlayer1View)) return 1;
    return 0;
}

int GetViewLayoutMode() {
    return gViewLayoutMode;
}

void SetViewLayoutMode(int mode) {
    gViewLayoutMode = mode;
}

void SetViewLayoutOverride(int mode) {
    gViewLayoutOverride = mode;
}

int ViewLayoutType() {
    return gViewLayoutType;
}

void UpdateViewLayout() {
    gViewLayoutMode = ComputeViewLayoutMode();
    // An override of 0 means none, so layout 0 can come only from the computed mode.
    int type = gViewLayoutOverride != 0 ? gViewLayoutOverride : gViewLayoutMode;
    const bool firstPlayer = FrameFrontEndService::Get().IsFirstPlayerActive();
    if (type == 1) {
        gRememberedMover = GetView(kPlayer1View).GetCameraMover();
        // Types 1 and 2 are settled by the mirror camera and the first player, even when
        // overridden: an override of 1 becomes 2 when both are there, and 2 falls back to 1 when
        // either is missing. Type 3 passes unchanged.
        if (ViewHasCamera(kMirror) && firstPlayer) type = 2;
    } else if (type == 2 && (!ViewHasCamera(kMirror) || !firstPlayer)) {
        type = 1;
    }
    if (type != gViewLayoutType) {
        // The render thread is let run dry before the views are switched, so it is not drawing a
        // frame of the old layout meanwhile. An unchanged type costs no wait.
        WaitForRenderThreadIdle();
        gViewLayoutType = type;
    }
    SetActive(kDepthView, DepthTextureSupported());
    switch (gViewLayoutType) {
    case 0:
        SetActive(kPlayer2, false), SetActive(kReflection1, false), SetActive(kReflection2, false);
        SetActive(kMirror, false);
        break;
    case 1:
        SetActive(kReflection1, true), SetActive(kPlayer2, false), SetActive(kReflection2, false);
        SetActive(kMirror, false);
        break;
    case 2:
        SetActive(kPlayer2, false), SetActive(kReflection2, false), SetActive(kMirror, true);
        SetActive(kReflection1, true);
        break;
    // Two players: both views and both reflections, without the mirror. Any override above 3 lands
    // here too.
    default:
        SetActive(kPlayer2, true), SetActive(kReflection1, true), SetActive(kReflection2, true);
        SetActive(kMirror, false);
        break;
    }
    // Player 1's view stays active in each layout, even type 0, and its target is set back to the
    // scene every time.
    SetActive(kPlayer1View, true);
    GetView(kPlayer1View).targetEntry = kTargetScene;
}

// --- the environment-map schedule and the views that need scenery ---

bool IsEnvMapRefreshDue() {
    // A nonzero option makes every call due. Below this line a refresh happens only in a race and
    // only when something has changed.
    if (RenderPlatform::GetOption(kCarEffectsOption) != 0) return true;
    if (GetGameFlowState() != kGameFlowState_Racing) {
        // Time spent outside a race marks the map stale, so returning to one refreshes it even if
        // the colours are the same.
        gEnvMapDirty = true;
        return false;
    }
    const EffectWorldColours* lighting = TimeOfDayColours();
    // Leaving before the flag is touched keeps a pending refresh waiting until there are colours.
    if (!lighting) return false;
    const uint32_t identity = LightingIdentity(*lighting);
    if (identity != gEnvMapIdentity || RenderPlatform::Engine().RecreatedFlag()) gEnvMapDirty = true;
    if (!gEnvMapDirty) return false;
    // Saying yes uses up the refresh: with the same colours and no recreated engine, the next call
    // in the race answers no.
    gEnvMapIdentity = identity;
    gEnvMapDirty = false;
    return true;
}

bool DepthTextureSupported() {
    return DepthTexture() != nullptr;
}

void CollectActiveViews(VisibilitySet& set) {
    set.Clear();
    const GameFlowState state = GetGameFlowState();
    // While a region or track loads no view is registered. The environment faces are not asked
    // about either, so a pending refresh is not used up.
    if (state != kGameFlowState_LoadingRegion && state != kGameFlowState_LoadingTrack) {
        for (int v : {kPlayer1View, kPlayer2})
            if (IsViewActive(v)) set.RegisterView(GetView(v), v, 0);
        if (DepthTextureSupported() && IsViewActive(kDepthView))
            set.RegisterView(GetView(kDepthView), kDepthView, 0);
        AddEnvironmentFaces(set);
        // The layout may have the reflection views active while the option is off, so both are
        // checked.
        if (RenderPlatform::GetOption(kRoadReflectionOption) != 0)
            for (int v : {kReflection1, kReflection2})
                if (IsViewActive(v)) set.RegisterView(GetView(v), v, 0);
        for (int v : {kMirror, kPictureInPictureView, kShadowMap1, kShadowMapCar1})
            if (IsViewActive(v)) set.RegisterView(GetView(v), v, 0);
    }
    // Runs for an empty set too, after all views are registered.
    set.BuildDrawRecords();
}

// --- the build ---

void BuildRenderFrame(RenderCommandBuffer& frame) {
    gRecordNames.clear();
    SnapshotViews();
    // The slot moves on before anything is added, so immediate polygons and markers of this frame
    // go into a fresh slot while earlier slots keep theirs. Only the counts are cleared.
    gFrameSlot = (gFrameSlot + 1) % kFrameSlotCount;
    FrameSlot& slot = gFrameSlots[gFrameSlot];
    slot.vertexCount = slot.polygonCount = slot.markerCount = 0;
    FrameStatistics() = RenderFrameStatistics{};
    AdvanceImmediateSlot();
    EmitterSystem::AdvanceBatchRings();
    if (IsViewActive(kPlayer1View)) FrameCarsService::Get().ConnectionsViewHook(kPlayer1View, 0);
    AppendRecord(frame, "BeginFrame", &BeginFrameRecord, BeginFrame{eGetRenderTime(), 0});
    ResetRenderRecords();

    if (FrameFrontEndService::Get().IsMoviePlaying()) {
        BuildMovieFrame(frame);
    } else {
        UpdateSkySun();
        VisibilitySet set;
        CollectActiveViews(set);
        const bool race = GetGameFlowState() == kGameFlowState_Racing;
        // Split screen is judged by both player views having a mover, not by the layout type.
        const bool split = GetView(kPlayer1View).GetCameraMover() && GetView(kPlayer2).GetCameraMover();
        // The passes enter the frame in the order of these calls, so shadow maps, environment
        // faces and depth come ahead of the player views.
        BuildShadowPasses(frame, set);
        BuildEnvironmentPasses(frame, set, split);
        if (DepthTextureSupported()) BuildDepthPass(frame, set, race);
        BuildPlayerViewPasses(frame, set, split, race);
    }
    // Movie frames end with this record too, since it closes the scene and presents.
    AppendRecord(frame, "EndFrame", &EndFrameRecord, Empty{});
}

// Puts the build back to its starting state, pass and shadow-map state included. The textures
// given to SetEnvironmentMaps are left as they are.
void ResetFrameBuildState() {
    gRecordNames.clear();
    for (FrameSlot& slot : gFrameSlots)
        slot = FrameSlot{};
    gFrameSlot = 0;
    gOpenMarker = -1;
    gViewLayoutMode = gViewLayoutType = gViewLayoutOverride = 0;
    gRememberedMover = nullptr;
    gEnvMapDirty = true;
    gEnvMapIdentity = 0;
    gEnvMapToggle = false;
    for (ViewRenderState& s : gViewStates)
        s = ViewRenderState{};
    ResetFramePassState();
    ResetShadowMapState();
}

namespace {
platform::gfx::IBaseTexture* gEnvironmentCube = nullptr;
platform::gfx::IBaseTexture* gFrontEndEnvironment = nullptr;
} // namespace

platform::gfx::IBaseTexture* EnvironmentCubeMap() {
    return gEnvironmentCube;
}

platform::gfx::IBaseTexture* FrontEndEnvironmentMap() {
    return gFrontEndEnvironment;
}

// Stores bare pointers and adds no reference, so the caller must keep both textures alive or set
// null before releasing them.
void SetEnvironmentMaps(platform::gfx::IBaseTexture* cube, platform::gfx::IBaseTexture* frontEnd) {
    gEnvironmentCube = cube;
    gFrontEndEnvironment = frontEnd;
}

} // namespace render
