/*
 * Turns a view's camera into simulation axes, has the route guidance step its arrow against that
 * camera, and submits the marker model at the pose it answers. DrawGuidance works through its
 * refusals first, so the guidance is stepped only for a view that passes them, and a false return
 * means nothing was submitted. The model is bound after the first successful step and released by
 * the destructor.
 */
#include "car/drawing/GuidanceArrow.h"

#include "ai/Gps.h"
#include "car/drawing/CarPartDrawing.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "game/flow/Pause.h"
#include "game/sim/Player.h"
#include "render/device/RenderServices.h"
#include "render/resources/Views.h"
#include "world/WorldConn.h"

#include <cmath>

namespace {

constexpr uint32_t kMarker = StringHash("MARKER_DIRECTION_AID");
constexpr const char* kLostMessage = "HUD_GPS_CONNECTION_LOST_RECONNECTING";

// 65536 units to the turn.
constexpr float kAngleToRadians = 6.28318530717959f / 65536.0f;

// The local player whose car camera the view shows, or null.
const IPlayer* LocalPlayerOfView(int viewId) {
    // Any other view id gives null, which makes DrawGuidance refuse the view.
    if (viewId != 1 && viewId != 2) return nullptr;
    for (const IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL))
        if (p->GetViewIndex() == viewId) return p;
    return nullptr;
}

int LocalPlayerCount() {
    int n = 0;
    for (const IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL))
        ++n;
    return n;
}

// The camera's transform in simulation axes (rows right, up, forward,
// position), upright: built from its eye and forward direction.
bool CameraTransform(const render::eView& view, Matrix4& out, float& halfFieldOfView) {
    float eye[3], forward[3];
    render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    Vector3 f = RenderToSimAxes(forward[0], forward[1], forward[2]);
    // A forward vector without length gives no direction to build the rows from, so the view gets
    // no arrow.
    if (Vector3Normalize(f) <= 0.0f) return false;
    const Vector3 worldUp{0.0f, 1.0f, 0.0f};
    Vector3 right;
    // Forward (0, 0, 1) gives right (1, 0, 0) here and up (0, 1, 0) below. Up needs no
    // normalising, being the product of two perpendicular unit vectors.
    Vector3Cross(worldUp, f, right);
    if (Vector3Normalize(right) <= 1e-6f) right = Vector3{1.0f, 0.0f, 0.0f}; // looking straight up or down
    Vector3 up;
    Vector3Cross(f, right, up);
    const Vector3 e = RenderToSimAxes(eye[0], eye[1], eye[2]);
    const Vector3 rows[4] = {right, up, f, e};
    for (int r = 0; r < 4; ++r) {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    render::CameraLens lens;
    render::ViewCamerasService::Get().Lens(view.camera, lens);
    // A lens value of 16384 units is a quarter turn, so the half angle comes out as about 0.785
    // radians.
    halfFieldOfView = 0.5f * float(lens.fieldOfView) * kAngleToRadians;
    return true;
}

} // namespace

GuidanceArrowDrawer::~GuidanceArrowDrawer() {
    if (mBound) mMarker.UnInit();
}

bool GuidanceArrowDrawer::DrawGuidance(const render::eView& view) {
    Gps* gps = Gps::Get();
    if (gps == nullptr || gps->GetState() == Gps::kIdle) return false;
    if (LocalPlayerOfView(view.id) == nullptr) return false;
    GuidanceArrowQueries& queries = GuidanceArrowQueriesService::Get();
    if (queries.CinematicRunning() || IsPauseRequested()) return false;
    if (queries.HudShowsMessage(kLostMessage)) return false;

    Gps::ArrowCamera camera;
    if (!CameraTransform(view, camera.transform, camera.halfFieldOfView)) return false;
    camera.splitScreen = LocalPlayerCount() >= 2;
    camera.highPlacement = queries.HighArrowPlacement();
    // The render list keeps the matrix's address until the frame is drawn.
    auto* world = static_cast<Matrix4*>(FrameMallocMatrices(1));
    // Checked before the step, so a failed allocation leaves the guidance's arrow where it was.
    if (world == nullptr) return false;
    Gps::ArrowPose pose;
    if (!gps->StepArrow(camera, kFrameTime, pose)) return false;

    if (!mBound) {
        mMarker.Init(kMarker);
        mBound = true;
    }
    *world = WorldConn::ToRenderMatrix(pose.transform);
    CarModelSubmitterService::Get().Submit(view, mMarker, *world, nullptr, 0);
    return true;
}

// The drawer is static because the service is handed its address, which must stay valid after this
// function returns.
void InstallGuidanceArrow() {
    static GuidanceArrowDrawer drawer;
    render::FrameGuidanceService::Install(&drawer);
}
