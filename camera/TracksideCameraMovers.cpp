/*
 * Three camera movers live here, and each works out an eye point and an aim point, builds a view
 * matrix from them and hands it to the view's camera with a field of view. The trackside mover
 * picks its spot in ChooseSpot, called by the constructor and again by Update when the view has
 * become poor. Its Update then smooths the aim, zooms, adds sway and asks CameraAI to end the
 * shot. ChooseSpot restarts the shot's clock, so the end time and upright time belong to the
 * current spot. The showcase mover rebuilds its pose from the car on each update, while the
 * race-start mover works from a fixed point and settings. Positions are in the renderer's axes
 * with z up and are converted for road, sight and ground queries.
 */
#include "camera/TracksideCameraMovers.h"

#include "ai/roadnav/WRoadNav.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/CameraSettings.h"
#include "camera/DCBehaviors.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>

using namespace CameraMath;
using CameraSettingsData::LayoutFlag;
using CameraSettingsData::LayoutValue;

namespace {

// Seconds a spot is kept before it may be replaced, and also the earliest moment at which the
// shot's end can be scheduled.
constexpr float kReplaceAfter = 1.5f;
constexpr float kSubjectSize = 5.0f;
constexpr Angle16 kFovMin = 1000, kFovMax = 14000;
// The data-access value that ends the shot once the car is upright.
constexpr int kEndOnUprightValue = 3035;

int32_t Now() {
    return Sim::GetTickTime();
}

// Whether the world or an object lies between two points (renderer axes).
bool SightBlocked(const bVector3& from, const bVector3& to) {
    const Vector3 a = RenderToSim(from), b = RenderToSim(to);
    bVector3 segment[2] = {bVector3{a.x, a.y, a.z, 1.0f}, bVector3{b.x, b.y, b.z, 1.0f}};
    WCollisionInfo info;
    info.Init();
    return WCollisionMgr(0).CheckHitWorld(segment, info,
                                          WCollisionMgr::kTestTriangles | WCollisionMgr::kTestBarriers);
}

// The ground height under a point (renderer axes), probing from 2 m above.
bool GroundUnder(const bVector3& p, float& height) {
    Vector3 probe = RenderToSim(p);
    // Height is y in the simulation's axes, unlike the renderer's z, so the lift comes after the
    // conversion.
    probe.y += 2.0f;
    return FindWorldHeight(probe, height, nullptr) && std::isfinite(height);
}

bVector3 Up() {
    return V(0.0f, 0.0f, 1.0f);
}

} // namespace

// ---- the trackside camera ------------------------------------------------------------------

TrackCarCameraMover::TrackCarCameraMover(int viewIndex, CameraAnchor* anchor, bool useLens)
    : CameraMover(viewIndex, kTrackCar), mAnchor(anchor), mUseLens(useLens) {
    CameraSettingsData::BindDefault(mSway, TrackCarSway::kClass);
    mAim.SetDuration(0.25f);
    // The order matters: Update needs the spot and the bound sway settings, and Snap needs the aim
    // target that Update sets. Without the snap the shot would open with the aim drifting up from
    // the car's position.
    ChooseSpot();
    Update(0.0f);
    mAim.Snap();
}

TrackCarCameraMover::~TrackCarCameraMover() {
    if (mCamera != nullptr) {
        // Undoes what Update left on the view's camera: the 0.4 time scale, the focus values and
        // the noise records.
        mCamera->current.timeScale = 1.0f;
        for (int i = 0; i < 4; ++i)
            mCamera->SetFocus(i, 0.0f);
        mCamera->ClearNoise();
        mCamera->MarkCut();
    }
    // The sway instance lets its collection go as it is destroyed.
}

const bVector3* TrackCarCameraMover::GetTarget() const {
    if (mAnchor != nullptr) return &mAnchor->position;
    return CameraMover::GetTarget();
}

float TrackCarCameraMover::GetElapsed() const {
    // The ticks are subtracted as integers before the conversion, so a large tick count costs no
    // precision.
    return float(Now() - mShotStart) * Sim::kSecondsPerTimeTick;
}

void TrackCarCameraMover::LeadTimes(float speed, float& far, float& near) {
    far = 5.0f;
    near = 1.5f;
    if (speed > 0.0f) {
        // At 50 m/s the far time would reach 250 m, so it drops to 150 / 50 = 3 s, while the near
        // time covers 75 m and stays at 1.5 s.
        if (speed * far > 150.0f) far = 150.0f / speed;
        if (speed * near > 150.0f) near = 150.0f / speed;
    }
}

Angle16 TrackCarCameraMover::FieldOfViewAt(float distance) {
    const float d = std::fmax(distance, 1.0f);
    // Doubled as an int so that a wide angle cannot wrap in 16 bits before it is clamped.
    const int fov = 2 * int(ATan2Angle16(d, kSubjectSize));
    return Angle16(fov < kFovMin ? kFovMin : (fov > kFovMax ? kFovMax : fov));
}

float TrackCarCameraMover::Suitability(const bVector3& C, const bVector3& X, const bVector3& L) {
    // A zero component stands for no previous spot, as before the first choice, and leaves the
    // score without penalties.
    if (L.x == 0.0f || L.y == 0.0f || L.z == 0.0f) return 1.0f;
    float s = 1.0f;
    const float toCar = Length(Sub(C, X));
    // Each penalty falls linearly from 1 to 0.1, and they multiply. A spot 2.5 m from the car gets
    // 0.55; if it is also 10 m from the last spot it gets 0.55 * 0.55, about 0.30.
    if (toCar < 5.0f) s = 1.0f - (5.0f - toCar) * 0.9f / 5.0f;
    const float toLast = Length(Sub(C, L));
    if (toLast < 20.0f) s *= 1.0f - (20.0f - toLast) * 0.9f / 20.0f;
    // The cosine of the angle at the car between the old and new spots. Above 0.7, within about 45
    // degrees, the new shot would show the car from much the same side.
    const float d = Dot(Normalise(Sub(L, X)), Normalise(Sub(C, X)));
    if (d > 0.7f) s *= 1.0f - (d - 0.7f) * 0.9f / 0.3f;
    return s;
}

// Picks the better pair first, with the edge score counted twice, then the higher score inside
// that pair. With 10, 3, 8, 9 the pairs weigh 23 and 25, so the second wins and its side spot, 3,
// is returned although 10 was the highest score. A candidate left at 0 is never returned, because
// the winning pair holds a positive score.
int TrackCarCameraMover::Choose(float e1, float s1, float e2, float s2) {
    if (!(e1 > 0.01f || s1 > 0.01f || e2 > 0.01f || s2 > 0.01f)) return -1;
    if (2.0f * e1 + s1 > 2.0f * e2 + s2) return e1 > s1 ? 0 : 1;
    return e2 > s2 ? 2 : 3;
}

void TrackCarCameraMover::ChooseSpot() {
    // 1.
    mShotStart = Now();
    // Zero means that no end is scheduled, so a new spot also cancels an end already set.
    mShotEnd = 0.0f;
    mUprightTime = 0.0f;
    if (mAnchor == nullptr) return;
    const CameraAnchor& a = *mAnchor;
    const bVector3 X = a.position;
    const float speed = a.speed;
    // 2. Where the car will be.
    float far = 0.0f, near = 0.0f;
    LeadTimes(speed, far, near);
    const bVector3 pFar = Add(X, Scale(a.velocity, far));
    const bVector3 pNear = Add(X, Scale(a.velocity, near));
    // 3. The road ahead: two candidates near its edges.
    bVector3 candidate[4];
    bool exists[4] = {false, false, false, false};
    WRoadNav nav;
    nav.SetNavMode(2);
    const bVector3 forward = Row(a.orientation, 0);
    if (nav.InitAtPoint(RenderToSim(X), RenderToSim(forward)) && nav.IsValid()) {
        // A standing car has no predicted travel, so the road is searched 10 * 5 = 50 m ahead
        // instead.
        nav.IncNavPosition(speed > 0.0f ? speed * far : 10.0f * far, RenderToSim(forward));
        const bVector3 at = SimToRender(nav.position);
        const bVector3 flat = V(at.x - X.x, at.y - X.y, 0.0f);
        // Road points 100 m or more away in plan give no edge candidates, which leaves the choice
        // to the two side spots.
        if (nav.IsValid() && Length(flat) < 100.0f) {
            Vector3 left, right;
            nav.GetCrossLine(left, right);
            const bVector3 edge[2] = {SimToRender(left), SimToRender(right)};
            for (int i = 0; i < 2; ++i) {
                const bVector3 out = Sub(edge[i], at);
                const float distance = Length(out);
                // Goes 90% of the way to the edge, but at most 9 m from the road point: an edge 6
                // m away gives 5.4 m, one 15 m away gives a fraction of 0.6 and so 9 m.
                const float fraction = distance > 10.0f ? 0.9f * 10.0f / distance : 0.9f;
                // Edges take slots 0 and 2 and side spots 1 and 3, the order in which Choose
                // returns its answer.
                candidate[2 * i] = Add(at, Scale(out, fraction));
                exists[2 * i] = IsFinite(candidate[2 * i]);
            }
        }
    }
    // 4. Beside where the car will be soon.
    const bVector3 side = Row(a.orientation, 1);
    // These two need no road data, so there are candidates even where the road lookup fails.
    candidate[1] = Add(pNear, Scale(side, 5.0f));
    candidate[3] = Add(pNear, Scale(side, -5.0f));
    exists[1] = exists[3] = true;
    // 5 to 7. Grounded (only in a race), seen and scored.
    const bool racing = TheGameFlowManager().GetState() == kGameFlowState_Racing;
    const bVector3 carLow = V(X.x, X.y, X.z - 0.75f);
    const bVector3 carSeen = V(X.x, X.y, X.z - 0.25f);
    float score[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        if (!exists[i]) continue;
        bVector3& c = candidate[i];
        const bool edge = i == 0 || i == 2;
        float ground = 0.0f;
        // An edge spot keeps its height if that is above the ground, while a side spot takes the
        // ground's. With ground at 10.5, an edge spot at 10 moves to 10.8 and a side spot to 12.5.
        if (racing && GroundUnder(c, ground)) c.z = edge ? std::fmax(c.z, ground) + 0.3f : ground + 2.0f;
        // Tested 0.5 m up because the chosen spot is raised by that much below. A hidden candidate
        // keeps its score of 0.
        if (SightBlocked(V(c.x, c.y, c.z + 0.5f), carSeen)) continue;
        // The factor 0.1 favours the road edges: with no penalties, an edge spot 9 m from the far
        // point scores 9, a side spot 5 m from the near point only 0.5.
        const float distance = edge ? Length(Sub(c, pFar)) : 0.1f * Length(Sub(c, pNear));
        score[i] = Suitability(c, carLow, mLastSpot) * distance;
    }
    // 8.
    bVector3 chosen;
    const int pick = Choose(score[0], score[1], score[2], score[3]);
    if (pick >= 0) {
        chosen = candidate[pick];
    } else {
        // With no usable candidate the camera stays where it is, or starts from the car's position
        // if there is no camera.
        chosen = mCamera != nullptr ? mCamera->GetPosition() : X;
        const bVector3 raised = V(chosen.x, chosen.y, chosen.z + 0.1f);
        if (!SightBlocked(raised, carSeen)) chosen = raised;
    }
    // 9.
    chosen.z += 0.5f;
    chosen.w = 0.0f;
    // Stored only after scoring, which compares the candidates with the previous spot.
    mSpot = mLastSpot = chosen;
    // Update writes focus only when the lens is in use, so otherwise it is cleared here.
    if (!mUseLens && mCamera != nullptr)
        for (int i = 0; i < 4; ++i)
            mCamera->SetFocus(i, 0.0f);
    mAim.SetDuration(0.25f);
    // Restarts the smoothing at the car, so the aim does not sweep over from where the old spot
    // was looking.
    mAim.SetValue(X.x, X.y, X.z);
    mAim.SetTarget(X.x, X.y, X.z);
}

// Reads the anchor unchecked; Update calls it only after its null test.
float TrackCarCameraMover::CarDistance() const {
    return Length(Sub(mSpot, mAnchor->position));
}

void TrackCarCameraMover::Update(float dt) {
    if (mAnchor == nullptr || mCamera == nullptr) return;
    const CameraAnchor& a = *mAnchor;
    // 1. A paused game holds the shot (or ends it for a car that keeps
    // moving while paused).
    if (Sim::IsGamePaused()) {
        if (a.updateWhilePaused) CameraAI::EndTrackCarHold(a.worldId);
        return;
    }
    // 2.
    const float elapsed = GetElapsed();
    // Counts unbroken time on the wheels with the car's up axis pointing upwards; one update
    // airborne or overturned starts it again from zero.
    if (a.wheelsOnGround && a.orientation.m[2][2] > 0.0f)
        mUprightTime += dt;
    else
        mUprightTime = 0.0f;
    mCamera->current.timeScale = 0.4f;
    // 3. A subject 5 m across fills the frame.
    const bVector3 car = a.position;
    // At least 1 m, which also keeps the division by d below finite when the car reaches the spot.
    const float d = std::fmax(CarDistance(), 1.0f);
    mCamera->SetFieldOfView(FieldOfViewAt(d));
    // 4.
    const bool swaying = LayoutFlag(mSway, TrackCarSway::kEnable);
    float sideSway = 0.0f, lift = 0.0f;
    if (swaying) {
        sideSway = LayoutCurveValue(mSway, TrackCarSway::kSide, mShotTime);
        lift = LayoutCurveValue(mSway, TrackCarSway::kLift, mShotTime);
        if (!std::isfinite(sideSway)) sideSway = 0.0f;
        if (!std::isfinite(lift)) lift = 0.0f;
        mShotTime += dt;
    }
    // 5. The aim leads a fast car a little.
    const float k = Clamp((a.speed - 8.0f) / 13.0f, 0.0f, 1.0f);
    // Horizontal and at right angles to the line of sight, so the side sway moves the aim across
    // the picture.
    const bVector3 across = Normalise(Cross(Scale(Sub(mSpot, car), 1.0f / d), Up()));
    bVector3 heading = Normalise(a.velocity);
    heading.z = 0.0f;
    bVector3 aim = Add(car, V(0.0f, 0.0f, lift + 1.5f));
    aim = Add(aim, Add(Scale(across, sideSway), Scale(heading, 3.0f * k)));
    // A bad aim is dropped and the smoother goes on towards its last good target.
    if (IsFinite(aim)) mAim.SetTarget(aim.x, aim.y, aim.z);
    mAim.Update(dt);
    const bVector3 smoothed = V(mAim[0].GetValue(), mAim[1].GetValue(), mAim[2].GetValue());
    Matrix4 view = LookAt(mSpot, smoothed, Up());
    // 6. How large the car stands in the frame.
    mRatio = Length(Sub(smoothed, mSpot)) / (1.0f + std::fabs(Normalise(Sub(aim, mSpot)).z));
    // 7.
    if (swaying) {
        CameraParams& p = mCamera->current;
        for (int j = 0; j < 2; ++j) {
            const float f = LayoutValue<float>(mSway, TrackCarSway::kFrequencyScales + 4 * j);
            float A = LayoutValue<float>(mSway, TrackCarSway::kAmplitudes + 4 * j);
            if (mShotEnd > 0.0f) {
                // The sway dies away over the last two seconds, squared for a soft finish: with 1
                // s left, fade is 0.5 and the amplitude a quarter.
                const float fade = Clamp((mShotEnd - elapsed) * 0.5f, 0.0f, 1.0f);
                A *= fade * fade;
            } else if (mRatio < 5.0f && a.speed > 22.0f) {
                // A fast car passing close shakes the camera more: a ratio of 2.5 gives 2.5 * 9 /
                // 5 + 1 = 5.5 times the amplitude, with 10 as the limit at ratio 0.
                A *= (5.0f - mRatio) * 9.0f / 5.0f + 1.0f;
            }
            p.positionNoise[j] = {V(1.8f * f, 2.0f * f, 1.0f), V(0.03f * A, 0.075f * A, 0.0f)};
            p.rotationNoise[j] = {V(2.125f * f, 2.0f * f, 1.0f), V(0.8f * A, 0.4f * A, 0.0f)};
        }
        // Must come before SetCameraMatrix, which passes on the shaken view.
        mCamera->ApplyNoise(view, float(Now()) * Sim::kSecondsPerTimeTick, 1.0f);
    }
    // 8.
    const float distance = Length(Sub(car, mSpot));
    mCamera->SetTargetDistance(distance);
    if (mUseLens) {
        const float focus[4] = {distance, 10.0f, 1.0f, 3.0f};
        for (int i = 0; i < 4; ++i)
            mCamera->SetFocus(i, focus[i]);
    }
    // 9.
    mCamera->SetCameraMatrix(view, dt);
    // 10. A poor view is replaced, but not in the shot's first 1.5 s.
    if (elapsed > kReplaceAfter) {
        const bVector3 eye = mCamera->GetPosition();
        const bool blocked =
            SightBlocked(V(eye.x, eye.y, eye.z + 0.5f), V(car.x, car.y, car.z - 0.75f + 0.5f));
        // The new spot restarts the clock, so another replacement has to wait 1.5 s again.
        if (mRatio < 5.0f || mRatio > 60.0f || blocked) ChooseSpot();
    }
    // 11. The shot ends two seconds after the car has settled.
    if (mShotEnd == 0.0f && elapsed > kReplaceAfter && (a.speed < 0.5f || mUprightTime > 1.0f))
        mShotEnd = elapsed + 2.0f;
    if (mShotEnd > 0.0f && elapsed > mShotEnd && !a.updateWhilePaused) CameraAI::EndTrackCarHold(a.worldId);
    // 12.
    int value = 0;
    // In these cases the shot ends as soon as the car has been upright for over a second, without
    // the two-second fade.
    const bool quick =
        (CameraDataAccessService::Get().GetInt(kEndOnUprightValue, value) && value != 0) || IsOnlineGame();
    if (quick && mUprightTime > 1.0f) CameraAI::EndTrackCarHold(a.worldId);
}

// ---- the showcase camera -------------------------------------------------------------------

ShowcaseCameraMover::ShowcaseCameraMover(int viewIndex, CameraAnchor* anchor, bool otherSide)
    : CameraMover(viewIndex, kShowcase), mAnchor(anchor), mYaw(otherSide ? -90.0f : 90.0f) {
    if (mCamera != nullptr) mCamera->MarkCut();
    // Gives GetPose a valid pose before the first Update when there is an anchor.
    ComputePose();
}

void ShowcaseCameraMover::ComputePose() {
    if (mAnchor == nullptr) return;
    const CameraAnchor& a = *mAnchor;
    // 1. The car's level frame.
    bVector3 f = Row(a.orientation, 0), s = Row(a.orientation, 1);
    f.z = 0.0f;
    s.z = 0.0f;
    const bVector3 u = Up();
    // Both axes are rebuilt from the flattened side axis by cross products, so they stay level and
    // at right angles however the car pitches or rolls.
    f = Normalise(Cross(s, u));
    s = Normalise(Cross(u, f));
    auto inFrame = [&](const bVector3& v) { return Add(Add(Scale(f, v.x), Scale(s, v.y)), Scale(u, v.z)); };
    // 2, 3.
    const bVector3 centre = Add(a.position, inFrame(mOffset));
    // The 3 degree floor keeps the eye above the centre. The full distance is laid out
    // horizontally, with the height added to it: 5 m at 10 degrees and yaw 90 puts the eye 5 m to
    // the side and 0.87 m up.
    const float pitch = std::fmax(mPitch, 3.0f);
    const float yaw = mYaw * 3.14159265f / 180.0f, p = pitch * 3.14159265f / 180.0f;
    const bVector3 eye = Add(
        centre, inFrame(V(mDistance * std::cos(yaw), mDistance * std::sin(yaw), mDistance * std::sin(p))));
    // 4.
    Matrix4 pose = LookAt(eye, centre, u);
    ReaimAfterWorld(pose, a.position);
    mPose = pose;
}

void ShowcaseCameraMover::Update(float dt) {
    // Done before the camera test, so the pose follows the car even when the view has no camera.
    ComputePose();
    if (mCamera == nullptr) return;
    mCamera->SetFieldOfView(DegreesToAngle(mFov));
    mCamera->SetFocus(0, mLens[0]);
    mCamera->SetFocus(1, mLens[1]);
    mCamera->SetCameraMatrix(mPose, dt);
}

void ShowcaseCameraMover::Reset() {
    if (mCamera != nullptr) mCamera->MarkCut();
}

// ---- the race-start camera -----------------------------------------------------------------

RaceStartCameraMover::RaceStartCameraMover(int viewIndex, const bVector3& point, Angle16 heading)
    : CameraMover(viewIndex, kRaceStart), mBase(point), mHeading(heading) {
    CameraSettingsData::BindDefault(mSettings, RaceStartSettings::kClass);
    float ground = 0.0f;
    Vector3 probe = RenderToSim(point);
    if (FindWorldHeight(probe, ground, nullptr) && std::isfinite(ground)) mBase.z = ground;
}

void RaceStartCameraMover::Update(float dt) {
    if (mCamera == nullptr) return;
    using namespace RaceStartSettings;
    const float tilt = LayoutValue<float>(mSettings, kTilt);
    const float distance = LayoutValue<float>(mSettings, kDistance);
    const float pitch = LayoutValue<float>(mSettings, kPitch);
    const float side = LayoutValue<float>(mSettings, kSide);
    const float height = LayoutValue<float>(mSettings, kHeight);
    const float fov = LayoutValue<float>(mSettings, kFov);
    const float aimAngle = CameraSettingsData::ScalarFloat(mSettings, kAimAngle);
    // 1.
    float sine = 0.0f, cosine = 1.0f;
    SinCosAngle16(mHeading, sine, cosine);
    // Turns an offset along and across the heading into world axes; a quarter turn takes (10, 0)
    // to (0, 10).
    auto turned = [&](float x, float y) { return V(x * cosine - y * sine, x * sine + y * cosine, 0.0f); };
    const bVector3 eye = Add(Add(mBase, turned(distance, side)), V(0.0f, 0.0f, height));
    // 2.
    const float t = TanAngle16(DegreesToAngle(pitch));
    const float u = TanAngle16(DegreesToAngle(aimAngle));
    const float eyeHeight = mBase.z + height;
    // The eye stands the set distance along the heading and looks back towards the base point.
    // With distance 10, side 2, pitch 45 and no aim angle, the eye is at (10, 2) and the look
    // point at (0, 2), 10 m lower. A positive pitch therefore looks down.
    bVector3 look = Add(mBase, turned(0.0f, side - u * distance));
    look.z = eyeHeight - distance * t;
    // 3.
    const Matrix4 view = LookAt(eye, look, V(0.0f, tilt / 45.0f, 1.0f));
    // 4.
    mCamera->SetFieldOfView(DegreesToAngle(fov));
    mCamera->SetCameraMatrix(view, dt);
}
