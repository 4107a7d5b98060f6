/*
 * Computes the views of the orbit camera, the two debug cameras and the rear-view mirror, and
 * hands each finished matrix to the view's camera. The orbit camera keeps one pose that either
 * follows a sprung move or integrates stick rates, and rebuilds the view from that pose at each
 * update. The debug cameras drain their action queue into speeds that persist between frames, and
 * exchange eye and look-at points through one process-wide record. The mirror keeps no motion
 * state and derives its view from the anchor each time.
 */
#include "camera/GarageDebugCameraMovers.h"

#include "camera/CDActionDrive.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/CameraShake.h"
#include "core/Angle16.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>

using namespace CameraMath;

namespace {

constexpr float kHalfTurn = 3.14159265f;
constexpr uint32_t kDebugConfigKey = 0x98C7A2F5u;

// A non-finite angle becomes 0 so that it cannot stay in the pose for good. fmod keeps the sign of
// its input, hence the added turn: -30 stays -30 and then becomes 330.
float Wrap360(float v) {
    if (!std::isfinite(v)) return 0.0f;
    v = std::fmod(v, 360.0f);
    return v < 0.0f ? v + 360.0f : v;
}

// A full turn is 65536 units, so 90 degrees gives 16384.
Angle16 DegreesToUnits(float degrees) {
    return Angle16FromUnits(degrees * 65536.0f / 360.0f);
}

// (0, 0, 1) turned about the unit axis d by the angle (degrees).
bVector3 RolledUp(const bVector3& d, float degrees) {
    // The axis d must have unit length, since the formula does not divide by it. At 0 degrees the
    // result is plain (0, 0, 1).
    const float a = degrees * kHalfTurn / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const bVector3 up = V(0.0f, 0.0f, 1.0f);
    // Rodrigues: v cos a + (d × v) sin a + d (d · v)(1 − cos a).
    return Add(Add(Scale(up, c), Scale(Cross(d, up), s)), Scale(d, Dot(d, up) * (1.0f - c)));
}

// The debug-car camera's watched car position and forward axis (renderer).
bool WatchedCar(bVector3& position, bVector3& forward) {
    IVehicle* car = GetWatchedVehicle();
    const ISimable* simable = car != nullptr ? car->GetSimable() : nullptr;
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    // Any missing link in the chain from car to body ends here with both outputs untouched. A
    // false from the finite check below comes after they were written, so callers must use them
    // only on true.
    if (body == nullptr) return false;
    position = SimToRender(body->GetPosition());
    forward = SimToRender(body->GetForwardVector());
    return IsFinite(position) && IsFinite(forward);
}

} // namespace

// ---- the garage's orbit camera -------------------------------------------------------------

SelectCarCameraMover::SelectCarCameraMover(int viewIndex) : CameraMover(viewIndex, kSelectCar) {}

// Update leaves focus values in the view's camera, which outlives this mover, so all four are
// cleared for whatever drives it next.
SelectCarCameraMover::~SelectCarCameraMover() {
    if (mCamera != nullptr)
        for (int i = 0; i < 4; ++i)
            mCamera->SetFocus(i, 0.0f);
}

float SelectCarCameraMover::Spring(float p, float damping, int halfTurns) {
    const float u = p * p;
    return Clamp(1.0f - std::exp(-damping * u) * std::cos((float(halfTurns) + 0.5f) * kHalfTurn * u), 0.0f,
                 1.0f);
}

// From 10 towards 350 the candidates are 350, 710 and -10; -10 is only 20 away and wins. The
// result may lie outside 0 to 360, so Update wraps yaw and roll after mixing. A tie keeps v.
float SelectCarCameraMover::ShortWay(float v, float current) {
    float best = v;
    for (float c : {v + 360.0f, v - 360.0f})
        if (std::fabs(c - current) < std::fabs(best - current)) best = c;
    return best;
}

// Leaves the orbit mode, orbit point and focus alone. A move still running writes over these
// values at the next Update.
void SelectCarCameraMover::SetPose(const bVector3& angles, float roll, float fov,
                                   const bVector3& lookAtOffset) {
    mPose.elevation = angles.x;
    mPose.yaw = angles.y;
    mPose.distance = angles.z;
    mPose.roll = roll;
    mPose.fov = fov;
    mPose.lookAtOffset = lookAtOffset;
}

void SelectCarCameraMover::StartMove(const bVector3& angles, float roll, float fov,
                                     const bVector3& lookAtOffset, float duration, float damping,
                                     int halfTurns) {
    mOrbitMode = kMoving;
    // The move starts from wherever the pose is now, so interrupting another move causes no jump.
    // Copying the pose into the target first carries over the fields that are not parameters, such
    // as focus and orbit point.
    mFromPose = mPose;
    mToPose = mPose;
    mToPose.elevation = ShortWay(angles.x, mPose.elevation);
    mToPose.yaw = ShortWay(angles.y, mPose.yaw);
    mToPose.distance = angles.z;
    mToPose.roll = ShortWay(roll, mPose.roll);
    mToPose.fov = fov;
    mToPose.lookAtOffset = lookAtOffset;
    mMoveTime = 0.0f;
    mMoveDuration = duration;
    mSpringDamping = damping;
    mSpringHalfTurns = halfTurns;
}

// Acts only on a resting camera. The target repeats the present angles, distance and offset, so
// the move itself only levels the roll and brings the field of view to 45 degrees.
void SelectCarCameraMover::LeaveAutoOrbit() {
    if (mOrbitMode != kResting) return;
    StartMove(V(mPose.elevation, mPose.yaw, mPose.distance), 0.0f, 45.0f, mPose.lookAtOffset, 0.555f,
              mSpringDamping, mSpringHalfTurns);
    // The setters call this before storing their own rate, so rates left from earlier input stop
    // while the new one survives.
    mZoomRate = mElevationRate = mYawRate = mFovRate = mRollRate = 0.0f;
}

void SelectCarCameraMover::SetOrbitInputX(float value, bool leaveAuto) {
    // Input during a move is dropped, so a scripted move always reaches its end. The same guard
    // opens the other setters.
    if (mOrbitMode == kMoving) return;
    if (leaveAuto) LeaveAutoOrbit();
    mOrbitMode = kFree;
    // The rate is kept and applied by every free update until it is set again. A value of 1 turns
    // 60 degrees a second.
    mYawRate = value;
}

void SelectCarCameraMover::SetOrbitInputY(float value, bool leaveAuto) {
    if (mOrbitMode == kMoving) return;
    if (leaveAuto) LeaveAutoOrbit();
    mOrbitMode = kFree;
    mElevationRate = value;
}

void SelectCarCameraMover::SetZoomInput(float value, bool leaveAuto) {
    if (mOrbitMode == kMoving) return;
    if (leaveAuto) LeaveAutoOrbit();
    mOrbitMode = kFree;
    mZoomRate = value;
}

// The direction selects the sign: 0 adds the value to the field of view, 1 subtracts it. Other
// directions are ignored before the mode is touched.
void SelectCarCameraMover::SetFovInput(float value, int direction) {
    if (direction != 0 && direction != 1) return;
    if (mOrbitMode == kMoving) return;
    mOrbitMode = kFree;
    mFovRate = direction == 0 ? value : -value;
}

void SelectCarCameraMover::SetRollInput(float value, int direction) {
    if (direction != 0 && direction != 1) return;
    if (mOrbitMode == kMoving) return;
    mOrbitMode = kFree;
    // Roll runs at half the rate of the other angles: a value of 1 gives 30 degrees a second.
    mRollRate = (direction == 0 ? value : -value) * 0.5f;
}

void SelectCarCameraMover::StopInput(int) {
    if (mOrbitMode != kMoving) mOrbitMode = kFree;
}

void SelectCarCameraMover::Update(float dt) {
    // 1. The move's progress through the spring.
    float p = 1.0f, g = 1.0f;
    if (mOrbitMode != kResting) {
        // The clock also runs in free orbit, because the look-at offset below still follows the
        // spring there.
        mMoveTime += dt;
        // A duration of zero or less counts as finished, which avoids the division and completes
        // the move in one update.
        p = mMoveDuration > 0.0f && mMoveTime < mMoveDuration ? mMoveTime / mMoveDuration : 1.0f;
        g = Spring(p, mSpringDamping, mSpringHalfTurns);
    }
    auto lerp = [](const bVector3& a, const bVector3& b, float t) {
        return Add(Scale(a, 1.0f - t), Scale(b, t));
    };
    if (mOrbitMode == kFree) {
        // 2. Free orbit under the sticks.
        const float k = dt * 60.0f;
        // Rates are per sixtieth of a second, so a frame of 1/30 s has k = 2 and the speed does
        // not depend on the frame rate. Clamping elevation keeps the stick from swinging the
        // camera beyond 90 to 125 degrees.
        mPose.elevation = Clamp(mPose.elevation + k * mElevationRate, 90.0f, 125.0f);
        mPose.yaw += k * mYawRate;
        // The factor 0.125 makes a zoom rate of 1 equal to 7.5 metres a second.
        mPose.distance = Clamp(mPose.distance + k * mZoomRate * 0.125f, 4.65f, 10.25f);
        mPose.fov = Clamp(mPose.fov + k * mFovRate, 20.0f, 90.0f);
        mPose.roll += k * mRollRate;
        if (mPose.roll < 0.0f || mPose.roll >= 360.0f) mPose.roll = Wrap360(mPose.roll);
        mPose.lookAtOffset = lerp(mFromPose.lookAtOffset, mToPose.lookAtOffset, g);
        mPose.yaw = Wrap360(mPose.yaw);
    } else if (mOrbitMode == kMoving) {
        // 3. Along the move.
        auto mix = [g](float to, float from) { return g * to + (1.0f - g) * from; };
        mPose.elevation = mix(mToPose.elevation, mFromPose.elevation);
        mPose.yaw = Wrap360(mix(mToPose.yaw, mFromPose.yaw));
        mPose.distance = mix(mToPose.distance, mFromPose.distance);
        mPose.roll = Wrap360(mix(mToPose.roll, mFromPose.roll));
        mPose.fov = mix(mToPose.fov, mFromPose.fov);
        mPose.lookAtOffset = lerp(mFromPose.lookAtOffset, mToPose.lookAtOffset, g);
        // The mode changes only after the mix, so the pose at p = 1 has been written before the
        // camera rests.
        if (p >= 1.0f) mOrbitMode = kResting;
    }
    // The pose has already advanced by now, so its state stays current even when there is no
    // camera to show it.
    if (mCamera == nullptr) return;
    // 4. The view from the pose.
    Matrix4 M = Matrix4Identity();
    // The matrix serves only to find the eye: yaw, elevation and then distance are applied in that
    // order, and EyeOf yields the offset from the look-at point. The final view is built afresh
    // below, where roll enters through the up vector.
    eMatrixRotateZ(M, DegreesToUnits(mPose.yaw));
    eMatrixRotateX(M, DegreesToUnits(mPose.elevation));
    M.m[3][2] += mPose.distance;
    const bVector3 lookAt = Add(mPose.orbitPoint, mPose.lookAtOffset);
    const bVector3 eye = Add(lookAt, EyeOf(M));
    mCamera->SetTargetDistance(Length(Sub(eye, lookAt)));
    const bVector3 up = RolledUp(Normalise(Sub(eye, lookAt)), mPose.roll);
    Matrix4 view = LookAt(eye, lookAt, up);
    // 5. Photo mode in a race keeps the camera out of the world and the cars.
    if (mOrbitMode == kFree && CameraDataAccessService::Get().IsPhotoModeOn() &&
        TheGameFlowManager().GetState() != kGameFlowState_InFrontEnd) {
        ReaimAfterWorld(view, mPose.orbitPoint);
        LiftOverCars(view, mPose.orbitPoint, V(0.0f, 0.0f, 0.0f));
    }
    // 6.
    mCamera->SetFieldOfView(DegreesToAngle(mPose.fov));
    // A focus of 0 sends four zeros. A focus of 6 sends 6, 6, 1 and 3.
    const float f = mPose.focus;
    const float focus[4] = {f > 0.0f ? f : 0.0f, f > 0.0f ? f : 0.0f, f > 0.0f ? 1.0f : 0.0f,
                            f > 0.0f ? 3.0f : 0.0f};
    for (int i = 0; i < 4; ++i)
        mCamera->SetFocus(i, focus[i]);
    mCamera->SetCameraMatrix(view, dt);
}

// ---- the debug cameras ---------------------------------------------------------------------

float DebugResponse(float value) {
    static const float kX[5] = {0.0f, 0.3f, 0.6f, 0.9f, 1.0f};
    static const float kY[5] = {0.0f, 0.03f, 0.15f, 0.4f, 1.0f};
    // Written as a negated comparison so that NaN also returns 0, along with zero and negative
    // values. Inside the table, 0.45 lies halfway between 0.3 and 0.6 and gives 0.09.
    if (!(value > kX[0])) return kY[0];
    if (value >= kX[4]) return kY[4];
    for (int i = 1; i < 5; ++i)
        if (value <= kX[i])
            return kY[i - 1] + (kY[i] - kY[i - 1]) * (value - kX[i - 1]) / (kX[i] - kX[i - 1]);
    return kY[4];
}

// The single instance is built on first use and survives the movers, so tools can leave requests
// while no debug camera exists.
DebugCameraShared& DebugCamera() {
    static DebugCameraShared shared;
    return shared;
}

DebugCameraMover::DebugCameraMover(int viewIndex, const bVector3& eye, const bVector3& lookAt, int player)
    : CameraMover(viewIndex, kDebug), mPlayer(player) {
    DebugCameraShared& shared = DebugCamera();
    shared.eye = eye;
    shared.lookAt = lookAt;
    // The flags are process-wide, so one left set by an earlier camera would otherwise boost this
    // one from the start.
    shared.turbo = shared.superTurbo = false;
    if (mCamera != nullptr) {
        // The near plane belongs to the view's camera, so its old value is kept here and put back
        // by the destructor.
        mSavedNearPlane = mCamera->current.nearPlane;
        mCamera->current.nearPlane = 0.5f;
    }
    mQueue = std::make_unique<ActionQueue>(player, kDebugConfigKey, "DebugWorld", false);
}

DebugCameraMover::~DebugCameraMover() {
    if (mCamera != nullptr) mCamera->current.nearPlane = mSavedNearPlane;
    mQueue.reset();
}

float DebugCameraMover::Boost() {
    const DebugCameraShared& shared = DebugCamera();
    // Super turbo wins when both flags are set; the factors do not multiply.
    return shared.superTurbo ? 7.16f : (shared.turbo ? 3.06f : 1.0f);
}

// Empties the queue each time, so when several actions for one axis are waiting, the last one
// decides its speed.
void DebugCameraMover::TakeInput(bool world) {
    if (mQueue == nullptr) return;
    while (!mQueue->IsEmpty()) {
        const QueuedAction* action = mQueue->GetAction();
        if (action == nullptr) break;
        // The action is copied before the pop, so Apply does not rely on a pointer into the queue.
        const QueuedAction taken = *action;
        mQueue->PopAction();
        Apply(taken, DebugResponse(taken.value), world);
    }
}

// Actions set speeds rather than move anything, and a speed holds until another action on its axis
// replaces it; a value of 0 stops it. With `world` false only the look and zoom actions have an
// effect.
void DebugCameraMover::Apply(const QueuedAction& action, float value, bool world) {
    DebugCameraShared& shared = DebugCamera();
    switch (action.id) {
    case DEBUGACTION_MOVE_UP:
        if (world) mVerticalSpeed = 10.0f * value;
        break;
    case DEBUGACTION_MOVE_DOWN:
        if (world) mVerticalSpeed = -10.0f * value;
        break;
    case DEBUGACTION_MOVE_LEFT:
    case DEBUGACTION_MOVE_D_LEFT:
        if (world) mSideSpeed = 20.0f * value;
        break;
    case DEBUGACTION_MOVE_RIGHT:
    case DEBUGACTION_MOVE_D_RIGHT:
        if (world) mSideSpeed = -20.0f * value;
        break;
    // The conditional picks which member is assigned: the same action drives flight in the free
    // camera and distance in the orbiting one.
    case DEBUGACTION_MOVE_FORWARD:
        (world ? mForwardSpeed : mZoomSpeed) = 20.0f * value;
        break;
    case DEBUGACTION_MOVE_BACK:
        (world ? mForwardSpeed : mZoomSpeed) = -20.0f * value;
        break;
    case DEBUGACTION_MOVE_D_FORWARD:
        if (world) mLevelSpeed = -20.0f * value;
        break;
    case DEBUGACTION_MOVE_D_BACK:
        if (world) mLevelSpeed = 20.0f * value;
        break;
    case DEBUGACTION_LOOK_UP:
    case DEBUGACTION_LOOK_D_UP:
        mPitchRate = -20000.0f * value;
        break;
    case DEBUGACTION_LOOK_DOWN:
    case DEBUGACTION_LOOK_D_DOWN:
        mPitchRate = 20000.0f * value;
        break;
    case DEBUGACTION_LOOK_LEFT:
    case DEBUGACTION_LOOK_D_LEFT:
        mYawRate = 20000.0f * value;
        break;
    case DEBUGACTION_LOOK_RIGHT:
    case DEBUGACTION_LOOK_D_RIGHT:
        mYawRate = -20000.0f * value;
        break;
    case DEBUGACTION_TURBO:
        if (world) shared.turbo = value != 0.0f;
        break;
    case DEBUGACTION_SUPER_TURBO:
        if (world) shared.superTurbo = value != 0.0f;
        break;
    case DEBUGACTION_DROPCAR: {
        if (!world) break;
        IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
        ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
        IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
        if (body == nullptr) break;
        // The shared eye is in renderer axes while the body wants simulation axes, where y is up.
        // With ground found at 12 the car is placed at 15; with none found it goes 3 above the
        // eye.
        Vector3 at = RenderToSim(shared.eye);
        float ground = 0.0f;
        at.y = FindWorldHeightFromGrid(at, ground, nullptr) ? ground + 3.0f : at.y + 3.0f;
        body->SetPosition(at);
        break;
    }
    default:
        break;
    }
}

void DebugWorldCameraMover::Update(float dt) {
    DebugCameraShared& shared = DebugCamera();
    // 1. Requests of other debug tools, each served once.
    if (shared.lookAtRequest.y != 0.0f) {
        // The old viewing side must be read before the look-at point is replaced. The eye then
        // lands 10 from the new point on that same side.
        const bVector3 away = Normalise(Sub(shared.eye, shared.lookAt));
        shared.lookAt = Add(shared.lookAtRequest, V(0.0f, 0.0f, 3.0f));
        shared.eye = Add(shared.lookAt, Scale(away, 10.0f));
        shared.lookAtRequest = V(0.0f, 0.0f, 0.0f);
    }
    // Placements come after the look-at request and therefore override the points it has just set.
    if (shared.placeEyePending) shared.eye = SimToRender(shared.placeEye), shared.placeEyePending = false;
    if (shared.placeLookAtPending)
        shared.lookAt = SimToRender(shared.placeLookAt), shared.placeLookAtPending = false;
    // 2.
    TakeInput(true);
    const float boost = Boost();
    // 3. Turning and rising.
    const bVector3 d = Sub(shared.lookAt, shared.eye);
    // No angles are stored between frames; they are recovered from the two points, so requests
    // that move the points need no further bookkeeping.
    float yaw = float(ATan2Angle16(d.x, d.y));
    // The signed cast turns downward angles negative: 65000 units becomes -536. Without it the
    // clamp below would treat looking down as looking far up.
    float pitch = float(int16_t(ATan2Angle16(std::sqrt(d.x * d.x + d.y * d.y), d.z)));
    if (mYawRate != 0.0f || mPitchRate != 0.0f || mVerticalSpeed != 0.0f) {
        yaw += mYawRate * dt;
        // The limit is 10 units short of a quarter turn (16384), so the view never lines up with
        // the fixed up vector given to LookAt.
        pitch = Clamp(pitch + mPitchRate * dt, -float(kPitchLimit), float(kPitchLimit));
        shared.eye.z += mVerticalSpeed * dt * boost;
        float sy = 0.0f, cy = 1.0f, sp = 0.0f, cp = 1.0f;
        SinCosAngle16(Angle16FromUnits(yaw), sy, cy);
        SinCosAngle16(Angle16FromUnits(pitch), sp, cp);
        // Rebuilding the look-at point 20 ahead of the eye makes a vertical move carry the view
        // along without tilting it.
        shared.lookAt = Add(shared.eye, V(20.0f * cp * cy, 20.0f * cp * sy, 20.0f * sp));
    }
    // 4. Moving.
    const bVector3 direction = mCamera != nullptr ? mCamera->GetDirection() : Normalise(d);
    bVector3 move{};
    // Level movement takes precedence over forward flight. Its vector is not renormalised, so
    // looking 60 degrees up or down halves the speed.
    if (mLevelSpeed != 0.0f)
        move = Scale(V(direction.x, direction.y, 0.0f), mLevelSpeed * dt * boost);
    else if (mForwardSpeed != 0.0f)
        move = Scale(direction, mForwardSpeed * dt * boost);
    if (mSideSpeed != 0.0f) {
        float s = 0.0f, c = 1.0f;
        // Adding 16384 units, a quarter turn, to the yaw gives the horizontal sideways axis.
        SinCosAngle16(Angle16FromUnits(yaw + 16384.0f), s, c);
        move = Add(move, Scale(V(c, s, 0.0f), mSideSpeed * dt * boost));
    }
    // Both points receive the same shift, which preserves the viewing direction and distance.
    shared.eye = Add(shared.eye, move);
    shared.lookAt = Add(shared.lookAt, move);
    // 6.
    if (mCamera == nullptr) return;
    mCamera->SetFieldOfView(kFieldOfView);
    mCamera->SetCameraMatrix(LookAt(shared.eye, shared.lookAt, V(0.0f, 0.0f, 1.0f)), dt);
}

void DebugCarCameraMover::Update(float dt) {
    bVector3 target, forward;
    // Without a watched car the camera keeps its last view and the queue is left undrained.
    if (!WatchedCar(target, forward)) return;
    TakeInput(false);
    if (mYawRate != 0.0f || mPitchRate != 0.0f || mZoomSpeed != 0.0f) {
        // The factor turns the shared look rate into radians: a full stick of 20000 gives 2
        // radians a second.
        mYaw = std::fmod(mYaw + dt * mYawRate * 0.0001f, 2.0f * kHalfTurn);
        if (mYaw < 0.0f) mYaw += 2.0f * kHalfTurn;
        // The limits are a quarter turn less 0.1 radian, which keeps the eye from passing directly
        // above or below the car.
        mElevation = Clamp(mElevation - dt * mPitchRate * 0.0001f, -1.4707963f, 1.4707963f);
        mDistance = std::fmax(mDistance - dt * mZoomSpeed, 2.7f);
    }
    // acos covers only half a turn, so the sign of y supplies the other half: forward (0, -1, 0)
    // gives -90 degrees. The clamp guards against NaN when rounding pushes x past 1. At yaw 0 the
    // eye stands ahead of the car, looking back at it.
    float heading = std::acos(Clamp(forward.x, -1.0f, 1.0f));
    if (forward.y < 0.0f) heading = -heading;
    const float ce = std::cos(mElevation), se = std::sin(mElevation);
    const bVector3 eye =
        Add(target, Scale(V(ce * std::cos(heading + mYaw), ce * std::sin(heading + mYaw), se), mDistance));
    mLastTarget = target;
    DebugCameraShared& shared = DebugCamera();
    shared.eye = eye;
    shared.lookAt = target;
    if (mCamera == nullptr) return;
    mCamera->SetFieldOfView(kFieldOfView);
    mCamera->SetCameraMatrix(LookAt(eye, target, V(0.0f, 0.0f, 1.0f)), dt);
}

// ---- the rear-view mirror ------------------------------------------------------------------

RearViewMirrorCameraMover::RearViewMirrorCameraMover(int viewIndex, CameraAnchor* anchor)
    : CameraMover(viewIndex, kRearViewMirror), mAnchor(anchor) {}

void RearViewMirrorCameraMover::Update(float dt) {
    int option = 0;
    // If the option is off or cannot be read, the camera keeps its previous matrix and planes.
    if (!CameraDataAccessService::Get().GetInt(kMirrorOption, option) || option == 0) return;
    if (mAnchor == nullptr || mCamera == nullptr) return;
    // The car's inverse transform, turned to look backwards.
    Matrix4 frame = mAnchor->orientation;
    SetRow(frame, 3, mAnchor->position);
    frame.m[3][3] = 1.0f;
    Matrix4 V;
    eMatrixInvertRigid(V, frame);
    eMatrixRotateX(V, 0x4000);
    eMatrixRotateY(V, 0x4000);
    // Added after the turns, so the offset is along the second axis of the view, not of the car.
    V.m[3][1] += 0.5f;
    mCamera->SetFieldOfView(kFieldOfView);
    mCamera->current.nearPlane = kNearPlane;
    mCamera->current.farPlane = kFarPlane;
    ApplyCameraShake(mViewIndex, V);
    mCamera->SetCameraMatrix(V, dt);
}
