/*
 * Connects the cinematic cameras to the game's view camera, anchor, clocks, attribute database and
 * world collision. The camera and anchor adapters hold a pointer that may be null; setters then do
 * nothing and getters return a neutral value. The generic manager makes take groups keyed by the
 * hash of each camera set's name, and gets a name back by hashing the names again until one
 * matches. The world manager answers line and ground queries, and shifts a camera frame clear of
 * obstacles with the help of the views' cinematic movers.
 */
#include "camera/ICEUserManagers.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "camera/CDActionIce.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraMath.h"
#include "camera/CameraMover.h"
#include "camera/ice/ICETakes.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimClock.h"
#include "render/resources/Views.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace ICE {

namespace {

// Set by RaiseFlag and never lowered, so it stays raised until the process ends.
bool gWorldFlag = false;

bVector3 Zero() {
    return bVector3{0.0f, 0.0f, 0.0f, 0.0f};
}

} // namespace

// ---- camera ----------------------------------------------------------------------------

void User_ICECamera::ViewCut() {
    if (mCamera != nullptr) mCamera->MarkCut();
}

void User_ICECamera::SetTimeScale(float scale) {
    if (mCamera != nullptr) mCamera->current.timeScale = scale;
}

void User_ICECamera::SetFieldOfView(uint16_t angle) {
    if (mCamera != nullptr) mCamera->SetFieldOfView(angle); // nothing while frozen
}

uint16_t User_ICECamera::GetFieldOfView() const {
    return mCamera != nullptr ? mCamera->GetFieldOfView() : Camera::kDefaultFieldOfView;
}

// The incoming rows are forward, left, up and position, while the camera's are right, down,
// forward and position. Flipping two axes rather than one keeps the frame from being mirrored. The
// inverse then maps world to camera.
void User_ICECamera::SetMatrix(const Matrix4& frame, float elapsed) {
    if (mCamera == nullptr) return;
    Matrix4 world = Matrix4Identity();
    for (int j = 0; j < 3; ++j) {
        world.m[0][j] = -frame.m[1][j]; // right = −left
        world.m[1][j] = -frame.m[2][j]; // down = −up
        world.m[2][j] = frame.m[0][j];  // forward
        world.m[3][j] = frame.m[3][j];
    }
    Matrix4 view;
    eMatrixInvertRigid(view, world);
    mCamera->SetCameraMatrix(view, elapsed);
}

bVector3 User_ICECamera::GetPosition() const {
    return mCamera != nullptr ? mCamera->GetPosition() : Zero();
}

bVector3 User_ICECamera::GetDirection() const {
    return mCamera != nullptr ? mCamera->GetDirection() : Zero();
}

void User_ICECamera::SetTargetDistance(float distance) {
    if (mCamera != nullptr) mCamera->SetTargetDistance(distance); // nothing while frozen
}

// ---- anchor ----------------------------------------------------------------------------

Matrix4 User_ICECameraAnchor::GetFrame() const {
    if (mAnchor == nullptr) return Matrix4Identity();
    // The translation is removed so the frame carries rotation alone; the place comes from
    // GetPosition.
    Matrix4 m = mAnchor->orientation;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

bVector3 User_ICECameraAnchor::GetPosition() const {
    return mAnchor != nullptr ? mAnchor->position : Zero();
}

bVector3 User_ICECameraAnchor::GetVelocity() const {
    return mAnchor != nullptr ? mAnchor->velocity : Zero();
}

bVector3 User_ICECameraAnchor::GetForwardAcceleration() const {
    return mAnchor != nullptr ? mAnchor->forwardAcceleration : Zero();
}

// ---- timer -----------------------------------------------------------------------------

float User_ICETimer::GetSmallerTime() const {
    // Ticks are scaled so that 4000 of them count as 1.0 before the two clocks are compared.
    return std::min(Sim::GetTime(), float(RealTimeTicks) * 0.00025f);
}

// ---- generic camera sets --------------------------------------------------------------

namespace {

// The name text that opens a collection's layout, or null.
const char* CollectionName(const Attrib::Class& cls, uint32_t key) {
    // The layout's first bytes are read as a pointer to the name, so a layout too small to hold
    // one is refused. The text itself is not copied.
    if (cls.GetLayoutSize() < sizeof(const char*)) return nullptr;
    const Attrib::Instance instance(cls.GetKey(), key);
    const void* layout = instance.GetLayoutPointer();
    if (layout == nullptr) return nullptr;
    const char* name = nullptr;
    std::memcpy(&name, layout, sizeof name);
    return name;
}

// Calls f with one name after another until f returns false. Key 0 ends the walk, and collections
// without a name are skipped.
template <typename F> void ForEachName(uint32_t classKey, F f) {
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(classKey);
    if (cls == nullptr) return;
    for (uint32_t key = cls->GetFirstCollectionKey(); key != 0; key = cls->GetNextCollectionKey(key))
        if (const char* name = CollectionName(*cls, key)) {
            if (!f(name)) return;
        }
}

// The buffer must hold 20 bytes. Longer names are cut to 19 characters, and strncpy then leaves
// out the terminator, so it is written separately.
void CopyName(const char* name, char* out) {
    std::strncpy(out, name, 19);
    out[19] = '\0';
}

} // namespace

void User_ICEGenericManager::Initialise() {
    ForEachName(kCameraSetClass, [](const char* name) {
        FindOrCreateGroup(kGenericContext, StringHash(name));
        return true;
    });
}

void User_ICEGenericManager::GetNameOfKey(uint32_t key, char* out) const {
    // Written first so that it remains when no name's hash equals the key.
    CopyName("Unknown", out);
    bool found = false;
    ForEachName(kCameraSetClass, [&](const char* name) {
        if (StringHash(name) != key) return true;
        CopyName(name, out);
        found = true;
        return false;
    });
    if (found || TheGameFlowManager().GetState() != kGameFlowState_InFrontEnd) return;
    ForEachName(kFrontEndCameraClass, [&](const char* name) {
        char text[96] = "FEICECAM_";
        // The prefix takes 9 characters, so 86 more and the terminator fill the 96 bytes exactly.
        // CopyName later keeps 19: the prefix and 10 of the name.
        std::strncat(text, name, sizeof text - 10);
        for (char* c = text; *c != '\0'; ++c)
            *c = char(std::toupper(static_cast<unsigned char>(*c)));
        if (StringHash(text) != key) return true;
        CopyName(text, out);
        return false;
    });
}

// ---- world -----------------------------------------------------------------------------

bool IsWorldFlagRaised() {
    return gWorldFlag;
}

void User_ICEWorldManager::RaiseFlag() {
    gWorldFlag = true;
}

void User_ICEWorldManager::ViewCut() {
    SetCameraCutFlag();
}

bool User_ICEWorldManager::IsLineBlocked(const bVector3& eye, const bVector3& look) {
    const Vector3 a = CameraMath::RenderToSim(eye), b = CameraMath::RenderToSim(look);
    bVector3 segment[2] = {bVector3{a.x, a.y, a.z, 1.0f}, bVector3{b.x, b.y, b.z, 1.0f}};
    WCollisionInfo info;
    info.Init();
    return WCollisionMgr(0).CheckHitWorld(segment, info,
                                          WCollisionMgr::kTestTriangles | WCollisionMgr::kTestBarriers);
}

namespace {

// Every view whose mover is a cinematic camera's.
template <typename F> bool ForEachCinematicMover(F f) {
    bool any = false;
    for (int v = 0; v < render::kRenderViewCount; ++v) {
        CameraMover* mover = GetViewCameraMover(v);
        // This type check is what the downcast below relies on.
        if (mover == nullptr || mover->GetType() != CameraMover::kCinematic) continue;
        any = true;
        f(*static_cast<User_ICECameraMover*>(mover));
    }
    return any;
}

} // namespace

bool User_ICEWorldManager::AvoidStatic(Matrix4& frame, const bVector3& anchorPosition) {
    bool result = false;
    // With several cinematic views, each mover starts from the eye the one before it left, and the
    // result is the last mover's. The frame's rotation is untouched.
    ForEachCinematicMover([&](User_ICECameraMover& mover) {
        bVector3 eye{frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f};
        result = mover.AvoidWorld(eye, anchorPosition);
        frame.m[3][0] = eye.x;
        frame.m[3][1] = eye.y;
        frame.m[3][2] = eye.z;
    });
    return result;
}

bool User_ICEWorldManager::AvoidDynamic(Matrix4& frame, const bVector3& anchorPosition, const bVector3&) {
    bool rose = false;
    ForEachCinematicMover([&](User_ICECameraMover& mover) {
        bVector3 eye{frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f};
        float total = 0.0f;
        // Rising clear of one body can bring the eye into another, so the lift is asked for again,
        // at most 16 times.
        for (int i = 0; i < 16; ++i) {
            const float lift = mover.TrackedBodyLift(eye);
            if (!(lift > 0.0f)) break;
            eye.z += lift;
            total += lift;
        }
        if (total <= 0.0f) return;
        rose = true;
        frame.m[3][2] = eye.z;
        // Tilt down about the left axis so the look point keeps its place.
        const float dx = eye.x - anchorPosition.x, dy = eye.y - anchorPosition.y,
                    dz = eye.z - anchorPosition.z;
        // A total lift of 1 at a distance of 10 from the anchor gives atan2(1, 10), a tilt of
        // about 5.7 degrees. The distance is measured from the raised eye.
        const float angle = std::atan2(total, std::sqrt(dx * dx + dy * dy + dz * dz));
        const float c = std::cos(angle), s = std::sin(angle);
        float forward[3], up[3];
        for (int j = 0; j < 3; ++j) {
            forward[j] = frame.m[0][j] * c - frame.m[2][j] * s;
            up[j] = frame.m[2][j] * c + frame.m[0][j] * s;
        }
        // Copied back after the loop above, because each new axis is made from the old values of
        // both.
        for (int j = 0; j < 3; ++j) {
            frame.m[0][j] = forward[j];
            frame.m[2][j] = up[j];
        }
    });
    return rose;
}

float User_ICEWorldManager::GetGroundHeight(float defaultHeight, const bVector3& point) {
    if (TheGameFlowManager().GetState() != kGameFlowState_Racing) return defaultHeight;
    // The point itself and three corners of a triangle around it, each about 0.577 away, so one
    // small bump does not decide the height alone.
    static const float kOffsets[4][2] = {{0.0f, 0.0f}, {-0.5f, -0.289f}, {0.5f, -0.289f}, {0.0f, 0.577f}};
    float sum = 0.0f;
    int found = 0;
    for (const auto& o : kOffsets) {
        const bVector3 p{point.x + o[0], point.y + o[1], point.z, 0.0f};
        Vector3 probe = CameraMath::RenderToSim(p);
        // Raised along the simulation's height axis, so the probe starts above the point.
        probe.y += 2.0f;
        float height = 0.0f;
        if (FindWorldHeight(probe, height, nullptr) && std::isfinite(height)) {
            sum += height;
            ++found;
        }
    }
    // Probes that found nothing are left out of the mean: heights 10, 10 and 13 with one miss give
    // 11.
    return found > 0 ? sum / float(found) : defaultHeight;
}

} // namespace ICE
