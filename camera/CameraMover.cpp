/*
 * Runs the movers that drive the views' cameras and corrects their eye positions against walls,
 * ground and tracked bodies. Each view holds a linked list of movers, and the front node is the
 * active one that UpdateCameraMovers updates before it passes the camera positions to the track
 * streamer. For the corrections, ReaimAfterWorld and LiftOverCars take the eye out of a view
 * matrix, move it and call Reaim to turn the view back to its subject. The tracked bodies live in
 * a list that exists between StartCameraService and StopCameraService; outside that time adding
 * and removing do nothing.
 */
#include "camera/CameraMover.h"

#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/CameraShake.h"
#include "core/FastMem.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceStatus.h"
#include "render/frame/FrameBuild.h"
#include "render/resources/Views.h"
#include "render/view/MatrixFunctions.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/WorldConn.h"
#include "world/collision/WCollider.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>

using namespace CameraMath;

namespace {

// The view's list: the first node is the active mover.
void PushFront(render::eView& view, render::CameraMoverNode* node) {
    // The mover that was active stays in the list behind the new one and becomes active again when
    // the new one is unlinked.
    node->prev = nullptr;
    node->next = view.moverHead;
    if (view.moverHead != nullptr)
        view.moverHead->prev = node;
    else
        view.moverTail = node;
    view.moverHead = node;
}

// The head and tail are changed just when they point at this node, so a node that is not linked
// leaves the list as it was. The node's own links are cleared so that it can be linked again.
void Unlink(render::eView& view, render::CameraMoverNode* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else if (view.moverHead == node)
        view.moverHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else if (view.moverTail == node)
        view.moverTail = node->prev;
    node->next = node->prev = nullptr;
}

void LayoutMayHaveChanged() {
    render::SetViewLayoutMode(render::ComputeViewLayoutMode());
}

bool IsFreeCameraType(int type) {
    return type == CameraMover::kDebug || type == CameraMover::kTrackCar;
}

// A view keeps its eye close to the ground while its face-pixelation
// record has a flag word set.
bool IsRestricted(const render::eView* view) {
    return view != nullptr && view->pixelation != nullptr &&
           (view->pixelation->words[0] != 0 || view->pixelation->words[1] != 0);
}

// ---- tracked bodies: a circular list with a sentinel, nodes from FastMem

struct TrackedNode {
    // The body is borrowed: removing a node or stopping the service frees the node and leaves the
    // body alone.
    TrackedNode* next;
    TrackedNode* prev;
    IBody* body;
};
struct TrackedList {
    // A sentinel that carries no body. The list is empty when it points at itself, and count
    // leaves it out.
    TrackedNode head;
    int count;
};
// Null while the camera service is not running, which the functions below test before they touch
// the list.
TrackedList* gTracked = nullptr;

} // namespace

// ---- the mover -------------------------------------------------------------------------

CameraMover::CameraMover(int viewIndex, int type)
    : mType(type), mViewIndex(viewIndex), mCollider(WCollider::Create(0, 0, WCollider::kAllKinds, 128)),
      mGroundProbe(0.025f), mLastAxis(V(0.0f, 0.0f, 0.0f)) {
    // Counted for the whole life of the mover, enabled or not, and lowered in the destructor.
    if (IsFreeCameraType(mType)) RaiseFreeCameraCount();
    // An index out of range leaves the mover without view or camera. Enable then does nothing, but
    // the collider and the free-camera count are still given back by the destructor.
    if (viewIndex < 0 || viewIndex >= render::kRenderViewCount) {
        mViewIndex = -1;
        return;
    }
    mView = &render::GetView(viewIndex);
    mCamera = const_cast<Camera*>(static_cast<const Camera*>(mView->camera));
    if (mCamera != nullptr) {
        mCamera->current.farPlane = 10000.0f;
        // Read before Enable, which writes this word back into the camera.
        mSavedCameraWord = mCamera->moverWord;
    }
    Enable();
}

CameraMover::~CameraMover() {
    WCollider::Release(mCollider);
    if (IsFreeCameraType(mType)) LowerFreeCameraCount();
    if (mEnabled) {
        mEnabled = false;
        if (mCamera != nullptr) mSavedCameraWord = mCamera->moverWord;
        if (mView != nullptr) Unlink(*mView, this);
        LayoutMayHaveChanged();
    }
}

void CameraMover::Enable() {
    // A second call must not link the node again, since that would make the list point back into
    // itself.
    if (mEnabled || mView == nullptr) return;
    mEnabled = true;
    if (mCamera != nullptr) {
        mCamera->SetMoverWord(mSavedCameraWord);
        mCamera->current.nearPlane = 0.5f;
    }
    PushFront(*mView, this);
    LayoutMayHaveChanged();
}

void CameraMover::Disable() {
    if (!mEnabled) return;
    mEnabled = false;
    // Saved here so that the next Enable can restore it, whatever another mover has written to the
    // camera in the meantime.
    if (mCamera != nullptr) mSavedCameraWord = mCamera->moverWord;
    if (mView != nullptr) Unlink(*mView, this);
    LayoutMayHaveChanged();
}

const bVector3* CameraMover::GetTarget() const {
    return mCamera != nullptr ? &mCamera->current.target : nullptr;
}

bool CameraMover::PullEyeFromWalls(const bVector3& target, const bVector3& eye, bVector3& push) {
    // The field of view widens the spread of the rays: 70 degrees or less gives 1, 84 gives 1.2,
    // and 105 or more gives 1.5. Without a camera 70 is assumed.
    const float degrees = mCamera != nullptr ? float(mCamera->GetFieldOfView()) * (360.0f / 65536.0f) : 70.0f;
    const float k = Clamp(degrees / 70.0f, 1.0f, 1.5f);
    const bVector3 d = Sub(target, eye);
    const float L = Length(d);
    push = V(0.0f, 0.0f, 0.0f);
    // Written as a negated comparison so that a NaN distance also stops here, before the division
    // by L.
    if (!(L >= 0.001f)) return false;
    const bVector3 n = Scale(d, 1.0f / L);
    const bVector3 side = Cross(V(0.0f, 0.0f, 1.0f), n);
    const float w = k * 2.2f * L / 5.0f;
    float P = 0.0f;
    bool secondHit = false;
    for (int ray = 0; ray < 2; ++ray) {
        const bVector3 o = Add(d, Scale(side, ray == 0 ? w : -w));
        // Each ray runs from the target to a point 0.45 beyond the eye, slightly to one side. With
        // the eye 5 away on level ground and k at 1, w is 2.2 and the ray ends about 0.41 behind
        // the eye and 0.18 to the side.
        const bVector3 end = Sub(eye, Scale(Normalise(o), 0.45f));
        // Collision queries use the simulation's axes, so points are converted on the way in and
        // the hit on the way back.
        const Vector3 a = RenderToSim(target), b = RenderToSim(end);
        const bVector3 segment[2] = {bVector3{a.x, a.y, a.z, 1.0f}, bVector3{b.x, b.y, b.z, 1.0f}};
        WCollisionInfo info;
        info.Init();
        WCollisionMgr query(0x80, 3);
        const bool hit =
            query.CheckHitWorld(segment, info, WCollisionMgr::kTestTriangles | WCollisionMgr::kTestBarriers);
        if (ray == 1) secondHit = hit;
        if (!hit) continue;
        const bVector3 hitPoint = SimToRender(Vector3{info.point.x, info.point.y, info.point.z});
        const bVector3 hitNormal = SimToRender(Vector3{info.normal.x, info.normal.y, info.normal.z});
        // The distance by which the hit falls short of the ray's end, enlarged for slanting walls.
        // An end at 5.4 and a hit at 4.4 give 1.0 for a wall faced head-on and up to 1.6 for one
        // seen edge-on.
        const float p = (Length(Sub(target, end)) - Length(Sub(target, hitPoint))) *
                        (1.0f + 0.6f * (1.0f - std::fabs(Dot(hitNormal, n))));
        // The larger of the two rays' pushes wins, so the eye clears the nearer obstacle.
        if (p > P) P = p;
    }
    // Averaged with the last push so that the eye does not jump. A steady P of 1 starting from 0
    // gives 0.5, 0.75, 0.875; once the wall is gone the push halves with every call.
    const float s = (mWallPush + P) * 0.5f;
    mWallPush = s;
    if (s > 0.0f) {
        push = Scale(n, s);
    } else {
        mWallPush = 0.0f;
    }
    return secondHit;
}

namespace CameraMath {

Matrix4 LookAt(const bVector3& eye, const bVector3& target, const bVector3& up) {
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z},
                u[3] = {up.x, up.y, up.z};
    Matrix4 out;
    render::eMatrixLookAt(out, e, t, u);
    return out;
}

// The eye of a view matrix: the translation of its rigid inverse.
bVector3 EyeOf(const Matrix4& view) {
    Matrix4 inverse;
    eMatrixInvertRigid(inverse, view);
    return Row(inverse, 3);
}

// Keeps P where it is on the screen of V while the view turns to the eye E:
// the view looking straight at P, P moved back to its screen place, and the
// view looking at that point. Nothing when P is behind the camera.
bool Reaim(Matrix4& view, const bVector3& E, const bVector3& P) {
    const bVector3 inView = TransformPoint(P, view);
    // Also refuses NaN, and keeps the next line from dividing by zero.
    if (!(inView.z > 0.0f)) return false;
    const float sx = inView.x / inView.z, sy = inView.y / inView.z;
    // The view's y axis points down the screen, so its negation is the up direction; passing it on
    // keeps the camera's roll.
    const bVector3 up = V(-view.m[0][1], -view.m[1][1], -view.m[2][1]);
    const Matrix4 W = LookAt(E, P, up);
    bVector3 p = TransformPoint(P, W);
    // In W the point lies on the viewing axis, so aiming to the opposite side puts it back off
    // centre. For P at (1, 0, 10) in the old view, the new aim is 1 to the left of P, and P
    // appears to the right again.
    p.x -= sx * inView.z;
    p.y -= sy * inView.z;
    Matrix4 inverseW;
    eMatrixInvertRigid(inverseW, W);
    const Matrix4 next = LookAt(E, TransformPoint(p, inverseW), up);
    // A degenerate look-at leaves the caller's view unchanged.
    if (!IsFinite(next)) return false;
    view = next;
    return true;
}

} // namespace CameraMath

bool CameraMover::ReaimAfterWorld(Matrix4& view, const bVector3& P) {
    bVector3 E = EyeOf(view);
    if (!CollideEyeWithWorld(E, P)) return false;
    Reaim(view, E, P);
    return true;
}

bool CameraMover::LiftOverCars(Matrix4& view, const bVector3& P, const bVector3& velocity) {
    bVector3 E = EyeOf(view);
    const float before = E.z;
    float lift = 0.0f;
    // GetTrackedBodyLift answers for one body at a time, and rising out of one may put the eye
    // inside another, so it is asked again until it finds nothing. The limit of 16 bounds the
    // work.
    for (int i = 0; i < 16; ++i) {
        const float d = GetTrackedBodyLift(E);
        if (!(d > 0.0f)) break;
        E.z += d;
        lift += d;
    }
    // With no body in the way the remembered rise is dropped at once instead of fading out.
    if (lift == 0.0f) mAppliedRise = mLastRise = 0.0f;
    const bVector3 axis = V(view.m[0][0], view.m[0][1], view.m[0][2]);
    const float turned = Dot(axis, mLastAxis);
    mLastAxis = axis;
    // When the subject is nearly still and the view has hardly turned, the higher of the old and
    // new lifts is kept, so the camera does not bob. On the first call mLastAxis is zero, turned
    // is 0 and nothing is held.
    if (std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y) < 1.0f && turned > 0.9f &&
        mLastRise > lift)
        lift = mLastRise;
    mLastRise = lift;
    // Half of the difference is taken up per call: a lift of 0.8 from rest gives rises of 0.4,
    // 0.6, 0.7.
    const float rise = (mAppliedRise + lift) * 0.5f;
    mAppliedRise = rise;
    E.z = before + rise;
    if (rise == 0.0f) return false;
    Reaim(view, E, P);
    return true;
}

bool CameraMover::CollideEyeWithWorld(bVector3& eye, const bVector3& target) {
    const bVector3 centre = Scale(Add(eye, target), 0.5f);
    // The sphere around the midpoint reaches half a unit past both ends: an eye 5 away gives a
    // radius of 3. Distances above 48.8 are held at 24.9.
    float radius = (Length(Sub(target, eye)) + 1.0f) * 0.5f;
    if (radius > 24.9f) radius = 24.9f;
    // A position that is not finite skips the refresh, and the collider keeps what it gathered
    // before.
    if (mCollider != nullptr && IsFinite(centre) && std::isfinite(radius))
        mCollider->Update(RenderToSim(centre), radius, true);
    bVector3 push;
    bool moved = PullEyeFromWalls(target, eye, push);
    eye = Add(eye, push);
    const bool restricted = IsRestricted(mView);
    bVector3 probe = eye;
    // The ground is searched from at least 0.5 above the target, so an eye that has sunk below the
    // surface can still find it. Restricted views search from the eye itself.
    if (!restricted && target.z + 0.5f > eye.z) probe.z = target.z + 0.5f;
    const Vector3 probeSim = RenderToSim(probe);
    mGroundProbe.FindUnderPointWithCollider(mCollider, probeSim, true);
    // Without ground below, the wall result is all there is to report.
    if (!mGroundProbe.IsValid()) return moved;
    const float ground = mGroundProbe.GetHeightAt(probeSim);
    // Keeps the eye at least 0.25 above the ground: over ground at 10, an eye at 10.1 goes to
    // 10.25. On a restricted view the next test also caps it at 14.5.
    if (ground + 0.25f > eye.z) {
        eye.z = ground + 0.25f;
        moved = true;
    }
    if (restricted && eye.z > ground + 4.5f) {
        eye.z = ground + 4.5f;
        moved = true;
    }
    return moved;
}

float CameraMover::GetTrackedBodyLift(const bVector3& eye) const {
    if (gTracked == nullptr) return 0.0f;
    const float margin = mType == kCinematic || mType == kSelectCar ? 0.5f : 0.8f;
    for (TrackedNode* n = gTracked->head.next; n != &gTracked->head; n = n->next) {
        Matrix4 sim;
        n->body->GetTransform(sim);
        const Matrix4 m = WorldConn::ToRenderMatrix(sim);
        Vector3 dim{};
        n->body->GetDimension(dim);
        // The dimensions come in simulation axes, where z is the renderer's x, x its y and y its
        // height; the margin is added to each.
        const float a = dim.z + margin, b = dim.x + margin, c = dim.y + margin;
        const float r = std::sqrt(a * a + b * b);
        const bVector3 at = Row(m, 3);
        const float dx = eye.x - at.x, dy = eye.y - at.y;
        // A cheap test on the surrounding circle and twice the height, made before the matrix is
        // inverted.
        if (!(std::sqrt(dx * dx + dy * dy) < r) || !(std::fabs(at.z - eye.z) < 2.0f * c)) continue;
        Matrix4 inverse;
        eMatrixInvertRigid(inverse, m);
        bVector3 local = TransformPoint(eye, inverse);
        const float qx = local.x / a, qy = local.y / b;
        // The body is treated as a rounded box whose fourth powers add up to 1. At its middle q is
        // 0 and the top is at c; at nine tenths of the length q is 0.656 and the top falls to
        // about 0.77 of c.
        const float q = qx * qx * qx * qx + qy * qy * qy * qy;
        if (!(q < 1.0f)) continue;
        const float h = c * std::sqrt(std::sqrt(1.0f - q));
        // An eye already above the rounded top needs no lift from this body, so the search moves
        // on.
        if (!(h > local.z)) continue;
        local.z = h;
        float lift = TransformPoint(local, m).z - eye.z;
        if (lift > r) lift = 0.0f;
        return lift;
    }
    return 0.0f;
}

CameraMover* GetViewCameraMover(int viewIndex) {
    if (viewIndex < 0 || viewIndex >= render::kRenderViewCount) return nullptr;
    render::CameraMoverNode* node = render::GetView(viewIndex).GetCameraMover();
    return node != nullptr ? CameraMover::FromNode(node) : nullptr;
}

uint32_t GetMoverAnchorWorldId(const CameraMover* mover) {
    if (mover == nullptr) return 0;
    // GetAnchor is not a const member, hence the cast.
    const CameraAnchor* anchor = const_cast<CameraMover*>(mover)->GetAnchor();
    return anchor != nullptr ? anchor->worldId : 0;
}

// ---- tracked bodies -------------------------------------------------------------------

void AddCameraTrackedBody(IBody* body) {
    if (gTracked == nullptr || body == nullptr) return;
    // A body is listed once however often it is added, so a single removal takes it out.
    for (TrackedNode* n = gTracked->head.next; n != &gTracked->head; n = n->next)
        if (n->body == body) return;
    auto* node = static_cast<TrackedNode*>(FastMemAlloc(sizeof(TrackedNode), "CameraTrackedBody"));
    node->body = body;
    // Linking before the sentinel appends at the tail, so GetCameraTrackedBody counts in the order
    // of adding.
    node->prev = gTracked->head.prev;
    node->next = &gTracked->head;
    gTracked->head.prev->next = node;
    gTracked->head.prev = node;
    ++gTracked->count;
}

void RemoveCameraTrackedBody(IBody* body) {
    if (gTracked == nullptr || body == nullptr) return;
    for (TrackedNode* n = gTracked->head.next; n != &gTracked->head; n = n->next) {
        if (n->body != body) continue;
        n->prev->next = n->next;
        n->next->prev = n->prev;
        FastMemFree(n, sizeof(TrackedNode), "CameraTrackedBody");
        --gTracked->count;
        return;
    }
}

int CountCameraTrackedBodies() {
    return gTracked != nullptr ? gTracked->count : 0;
}

IBody* GetCameraTrackedBody(int index) {
    if (gTracked == nullptr || index < 0) return nullptr;
    for (TrackedNode* n = gTracked->head.next; n != &gTracked->head; n = n->next)
        if (index-- == 0) return n->body;
    return nullptr;
}

// ---- per frame -------------------------------------------------------------------------

void UpdateCameraMovers(float dt) {
    for (int v = 0; v < render::kRenderViewCount; ++v)
        if (CameraMover* mover = GetViewCameraMover(v)) mover->Update(dt);

    // Returning here leaves the streamer's slots as they were and holds the shakes for this frame,
    // although the movers have already been updated.
    if (GManager::Get().IsJumpPending()) return;
    if (const GRaceStatus* race = GRaceStatus::Get(); race != nullptr && race->notifyWhenLoaded) return;

    bool invalidated = false;
    CameraCinematics& cinematics = CameraCinematicsService::Get();
    for (int view = 1; view <= 2; ++view) {
        const render::eView& v = render::GetView(view);
        CameraMover* mover = GetViewCameraMover(view);
        if (!v.active || mover == nullptr || mover->GetCamera() == nullptr) continue;
        TrackStreamer& streamer = TrackStreamer::Get();
        // The slots are cleared once, just before the first usable view is written. If neither
        // view is usable, the earlier slots stay.
        if (!invalidated) {
            streamer.ClearSlots();
            invalidated = true;
        }
        const Camera& camera = *mover->GetCamera();
        bVector3 position = camera.GetPosition();
        bVector3 rate = camera.GetVelocity();
        bVector3 direction = camera.GetDirection();
        // While streaming for a scene, the slot is placed at the scene's position when there is
        // one; otherwise the camera's own position stays.
        if (cinematics.IsStreamingForScene()) {
            Vector3 scene{};
            if (cinematics.ActivityExists() && cinematics.GetScenePosition(scene))
                position = SimToRender(scene);
            rate = V(0.0f, 0.0f, rate.z);
            direction = V(0.0f, 0.0f, rate.z);
        }
        // Views 1 and 2 fill slots 0 and 1.
        streamer.SetSlotState(view - 1, position, rate, direction);
    }
    AdvanceShakes(dt);
}

void ResetAllCameraMovers() {
    // The directors go first because their reset may replace the action and its mover; the loop
    // then resets the movers that are active afterwards.
    CameraAI::ResetAllDirectors();
    for (int view = 1; view <= 2; ++view)
        if (CameraMover* mover = GetViewCameraMover(view)) mover->Reset();
}

// ---- the camera service ------------------------------------------------------------------

void StartCameraService() {
    // A second start keeps the list and the bodies already in it.
    if (gTracked != nullptr) return;
    gTracked = static_cast<TrackedList*>(FastMemAlloc(sizeof(TrackedList), "CameraTrackedBodies"));
    gTracked->head.next = gTracked->head.prev = &gTracked->head;
    gTracked->head.body = nullptr;
    gTracked->count = 0;
}

void StopCameraService() {
    if (gTracked != nullptr) {
        TrackedNode* n = gTracked->head.next;
        while (n != &gTracked->head) {
            // Read before the node is freed, since its memory must not be touched afterwards.
            TrackedNode* next = n->next;
            FastMemFree(n, sizeof(TrackedNode), "CameraTrackedBody");
            n = next;
        }
        FastMemFree(gTracked, sizeof(TrackedList), "CameraTrackedBodies");
        gTracked = nullptr;
    }
    CameraAI::DeleteAllDirectors();
}

bool IsCameraServiceRunning() {
    return gTracked != nullptr;
}

namespace {
// Constructing this object during static initialisation gives the simulation the start and stop
// functions.
const Sim::Service gCameraService("CameraAI", &StartCameraService, &StopCameraService);
}
