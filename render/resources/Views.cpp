/*
 * Holds the fixed table of render views, measures how large things appear in them, and wires each
 * to a target entry, camera and lighting state. WireViews and WireEnvironmentViews fill in the
 * connections and ResetViewWiring drops them again. The measuring methods fetch the eye from the
 * camera service through the view's camera, so they depend on that wiring. Everything else reaches
 * the views through GetView.
 */
#include "render/resources/Views.h"

#include "render/handoff/RenderOptions.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/world/ViewOverlay.h"

#include <cmath>

namespace render {
namespace {

// The position is the view's id, so the order must match the numbers used in the wiring below:
// EVIEW_SHADOWMAP1, for example, is 27.
const char* const kViewNames[kRenderViewCount] = {
    "EVIEW_FLAILER",
    "EVIEW_PLAYER1",
    "EVIEW_PLAYER2",
    "EVIEW_PLAYER1_RVM",
    "EVIEW_SNAP",
    "EVIEW_PLAYER1_REFLECTION",
    "EVIEW_PLAYER2_REFLECTION",
    "EVIEW_PLAYER1_GLOW",
    "EVIEW_PLAYER2_GLOW",
    "EVIEW_PLAYER1_TIREBLUR0",
    "EVIEW_PLAYER1_TIREBLUR1",
    "EVIEW_PLAYER1_TIREBLUR2",
    "EVIEW_PLAYER1_TIREBLUR3",
    "EVIEW_PLAYER1_SMOKE",
    "EVIEW_PLAYER2_SMOKE",
    "EVIEW_PLAYER1_PIP",
    "EVIEW_PLAYER1_SPECULAR",
    "EVIEW_PLAYER2_SPECULAR",
    "EVIEW_ANTI_ALIAS",
    "EVIEW_HEADLIGHT_P1",
    "EVIEW_HEADLIGHT_P2",
    "EVIEW_QUADRANT_TOP_LEFT",
    "EVIEW_QUADRANT_TOP_RIGHT",
    "EVIEW_QUADRANT_BOTTOM_LEFT",
    "EVIEW_QUADRANT_BOTTOM_RIGHT",
    "EVIEW_DEPTHTEXTURE",
    "EVIEW_HDR_SCENE",
    "EVIEW_SHADOWMAP1",
    "EVIEW_SHADOWMAP2",
    "EVIEW_SHADOWPROJ1",
    "EVIEW_SHADOWPROJ2",
    "EVIEW_LIGHTPROJ1",
    "EVIEW_LIGHTPROJ2",
    "EVIEW_SHADOWMAPCAR1",
    "EVIEW_SHADOWMAPCAR2",
    "EVIEW_SHADOWPROJCAR1",
    "EVIEW_SHADOWPROJCAR2",
    "EVIEW_LIGHTPROJCAR1",
    "EVIEW_LIGHTPROJCAR2",
    "EVIEW_LIGHTSTREAKS",
    "EVIEW_SHADOWMATTE",
    "EVIEW_ENVMAP0F",
    "EVIEW_ENVMAP0R",
    "EVIEW_ENVMAP0B",
    "EVIEW_ENVMAP0L",
    "EVIEW_ENVMAP0U",
    "EVIEW_ENVMAP0D",
};

struct ViewTable {
    eView views[kRenderViewCount];
    ViewTable() {
        for (int i = 0; i < kRenderViewCount; ++i) {
            views[i].id = i;
            views[i].name = kViewNames[i];
        }
    }
};

// Built on the first call, so it is ready even for code that runs during static initialisation.
ViewTable& Table() {
    static ViewTable table;
    return table;
}

void Eye(const eView& v, float eye[3], float forward[3]) {
    ViewCamerasService::Get().EyeAndForward(v.camera, eye, forward);
}

float Length(const float d[3]) {
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

} // namespace

eView::eView(int32_t viewId, const char* viewName) : name(viewName), id(viewId) {}

// The view owns its movers. Each one is unlinked before it is deleted, so the list holds no
// pointer to a mover on its way out.
eView::~eView() {
    while (CameraMoverNode* m = moverHead) {
        moverHead = m->next;
        m->next = m->prev = nullptr;
        ViewCamerasService::Get().DeleteMover(m);
    }
    moverTail = nullptr;
}

// Appends the mover and takes it over: the view's destructor deletes it.
void eView::AddCameraMover(CameraMoverNode* mover) {
    mover->next = nullptr;
    mover->prev = moverTail;
    if (moverTail)
        moverTail->next = mover;
    else
        moverHead = mover;
    moverTail = mover;
}

int eView::GetVisibleState(const float min[3], const float max[3], const float* matrix) const {
    return ViewBoxVisibleState(id, min, max, matrix);
}

int eView::GetModelVisibleState(const eModel& model, const float* matrix) const {
    float min[3], max[3];
    model.GetBoundingBox(min, max);
    return GetVisibleState(min, max, matrix);
}

// Size shrinks with distance and is capped at twice pixelScale, the value the formula reaches at
// half the radius, so there is no jump. With radius 2 and scale 500, distance 10 gives 100, and 1
// or less gives 1000. The cap also avoids dividing by zero.
float eView::GetPixelSizeFromDistance(float radius, float distance) const {
    return distance > radius * 0.5f ? radius * pixelScale / distance : 2.0f * pixelScale;
}

float eView::GetPixelSize(const float point[3], float radius) const {
    float eye[3], forward[3];
    Eye(*this, eye, forward);
    const float d[3] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    // The sphere lies wholly behind the plane through the eye, so it covers nothing.
    if (forward[0] * d[0] + forward[1] * d[1] + forward[2] * d[2] < -radius) return 0.0f;
    // Distance to the sphere's near surface, negative when the eye is inside; the cap below covers
    // that case.
    const float l = Length(d) - radius;
    return l > radius * 0.5f ? radius * pixelScale / l : 2.0f * pixelScale;
}

// Treats the segment as a sphere around its midpoint with half its length as radius. Ends 4 apart
// with the midpoint 10 away give radius 2 and distance 8, so scale 400 yields 100. The cap here is
// pixelScale, reached when distance equals radius.
float eView::GetSegmentPixelSize(const float a[3], const float b[3]) const {
    float eye[3], forward[3];
    Eye(*this, eye, forward);
    const float ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float g = Length(ab) * 0.5f;
    const float d[3] = {(a[0] + b[0]) * 0.5f - eye[0], (a[1] + b[1]) * 0.5f - eye[1],
                        (a[2] + b[2]) * 0.5f - eye[2]};
    if (forward[0] * d[0] + forward[1] * d[1] + forward[2] * d[2] < -g) return 0.0f;
    const float l = Length(d) - g;
    return g < l ? g * pixelScale / l : pixelScale;
}

// Scales size and distance from the eye by the same factor, so the object keeps its place and size
// on screen while its depth changes. With x 0.5, an eye coordinate of 10 and a position of 30, the
// new position is 20.
void eView::ScaleAboutEye(float m[16], float x) const {
    float eye[3], forward[3];
    Eye(*this, eye, forward);
    // Skips elements 3, 7 and 11, the fourth component of each row; the position in 12 to 14
    // follows separately.
    for (int i = 0; i < 12; ++i)
        if (i % 4 != 3) m[i] *= x;
    for (int i = 0; i < 3; ++i)
        m[12 + i] = eye[i] + (m[12 + i] - eye[i]) * x;
}

// An id out of range yields view 0, so callers that must tell the two apart check the range
// themselves.
eView& GetView(int id) {
    return Table().views[id >= 0 && id < kRenderViewCount ? id : 0];
}

const char* ViewName(int id) {
    return id >= 0 && id < kRenderViewCount ? kViewNames[id] : nullptr;
}

// Measures from the mover's own camera, which need not be the one wired to a view.
float ViewDistanceTo(const CameraMoverNode* mover, const float point[3]) {
    float eye[3], forward[3];
    ViewCamerasService::Get().EyeAndForward(ViewCamerasService::Get().MoverCamera(mover), eye, forward);
    const float d[3] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    return Length(d);
}

namespace {

eView* gEnvironmentViews[kEnvironmentViewCount] = {};
FacePixelation gPixelation[2] = {};

// Replaces the connections only; pixelation and camera movers stay as they were.
void Wire(int view, int32_t entry, const void* camera, ViewLightingState* lighting, bool active) {
    eView& v = GetView(view);
    v.targetEntry = entry;
    v.camera = camera;
    v.lighting = lighting;
    v.active = active ? 1 : 0;
}

} // namespace

// Views given the same camera share one viewpoint: 5 and 25 follow player 1, 6 follows player 2,
// and 27 and 29 share the shadow camera. Each call requests new cameras.
void WireViews() {
    ViewCameras& cameras = ViewCamerasService::Get();
    const void* player1 = cameras.NewViewCamera();
    const void* player2 = cameras.NewViewCamera();
    const void* shadow = cameras.NewViewCamera();
    ViewLightingState* light1 = ViewLightingStateFor(1);
    ViewLightingState* light2 = ViewLightingStateFor(2);
    Wire(0, 3, nullptr, nullptr, true);
    Wire(1, 1, player1, light1, true);
    Wire(2, 1, player2, light2, false);
    Wire(3, 4, cameras.NewViewCamera(), nullptr, false);
    Wire(5, 2, player1, light1, false);
    Wire(6, 2, player2, light2, false);
    Wire(15, 7, cameras.NewViewCamera(), nullptr, false);
    Wire(19, 1, cameras.NewViewCamera(), nullptr, false);
    Wire(20, 1, cameras.NewViewCamera(), nullptr, false);
    // Active only where the platform needs a separate depth texture.
    Wire(25, 8, player1, ViewLightingStateFor(25), RenderPlatform::NeedsDepthTexture());
    Wire(27, 5, shadow, light1, true);
    Wire(29, 5, shadow, light1, true);
    for (int i = 0; i < 2; ++i) {
        // The views keep pointers to these records, which is why they live in a global array.
        gPixelation[i] = FacePixelation{1 + i, {0, 0}};
        GetView(1 + i).pixelation = &gPixelation[i];
    }
    CreateViewOverlayRecords();
}

void WireEnvironmentViews() {
    // Front, right, back, left, up, down over the cube faces +Z, +X, -Z, -X,
    // +Y, -Y (entries 12 to 17 hold +X, -X, +Y, -Y, +Z, -Z).
    static constexpr int32_t kEntries[kEnvironmentViewCount] = {16, 12, 17, 13, 15, 14};
    ViewCameras& cameras = ViewCamerasService::Get();
    for (int i = 0; i < kEnvironmentViewCount; ++i) {
        // Each face gets its own camera, while all of them share the lighting of view 1.
        Wire(kFirstEnvironmentView + i, kEntries[i], cameras.NewViewCamera(), ViewLightingStateFor(1), true);
        gEnvironmentViews[i] = &GetView(kFirstEnvironmentView + i);
    }
}

eView* const* GetEnvironmentViews() {
    return gEnvironmentViews;
}

void ResetViewWiring() {
    for (int i = 0; i < kRenderViewCount; ++i) {
        eView& v = GetView(i);
        // Entry numbers start low, so -1 rather than 0 marks a view without a target.
        v.targetEntry = -1;
        v.camera = nullptr;
        v.lighting = nullptr;
        v.pixelation = nullptr;
        v.active = 0;
    }
    for (eView*& v : gEnvironmentViews)
        v = nullptr;
    // Undoes CreateViewOverlayRecords from WireViews.
    ReleaseViewOverlayRecords();
}

// The range test comes first because GetView would answer a bad id with view 0, which WireViews
// makes active.
bool IsViewActive(int view) {
    return view >= 0 && view < kRenderViewCount && GetView(view).active != 0;
}

bool ViewHasCamera(int view) {
    return view >= 0 && view < kRenderViewCount && GetView(view).camera != nullptr;
}

} // namespace render
