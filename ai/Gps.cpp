/*
 * Guides the local player's car along a road path and poses the arrow that points the way. Plan
 * builds the path and sets the state; the task then runs Update, which places the navigator afresh
 * from the car, moves the target point ahead and decides between arrival, deviation and
 * re-planning. StepArrow runs per drawn frame and reads the state, target point and deviation that
 * Update left behind. The idle state switches both off, and a successful Plan is what ends it.
 */
#include "ai/Gps.h"

#include "core/Math.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"

#include <algorithm>
#include <cmath>

namespace {

Gps* gGps = nullptr;

Sim::ActivityFactory::Prototype sRegister(UCrc32("Gps"), &Gps::Construct);

ISimable* LocalPlayerCar() {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    return player != nullptr ? player->GetSimable() : nullptr;
}

Vector3 Row(const Matrix4& m, int r) {
    return Vector3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

void SetRow(Matrix4& m, int r, const Vector3& v, float w) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}

// Into (-pi, pi].
float WrapAngle(float a) {
    // fmod leaves a value within one turn of 0, so a single correction is enough: 3.5 becomes 3.5
    // - 6.283 = -2.783.
    a = std::fmod(a, kTwoPi);
    if (a <= -kPi) a += kTwoPi;
    if (a > kPi) a -= kTwoPi;
    return a;
}

// `v` turned about the unit axis `k` by `angle` (Rodrigues).
Vector3 Rotated(const Vector3& v, const Vector3& k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Vector3 kxv;
    Vector3Cross(k, v, kxv);
    const float kv = Vector3Dot(k, v) * (1.0f - c);
    return Vector3{v.x * c + kxv.x * s + k.x * kv, v.y * c + kxv.y * s + k.y * kv,
                   v.z * c + kxv.z * s + k.z * kv};
}

} // namespace

Sim::IActivity* Gps::Construct(Sim::Param) {
    // A second request answers the existing object, which keeps gGps the only instance made here.
    if (gGps != nullptr) return gGps;
    return new Gps();
}

Gps* Gps::Get() {
    return gGps;
}

Gps::Gps() : Sim::Activity(0) {
    gGps = this;
    mNav.SetPathMode(WRoadNav::kPathFollow);
    mNav.SetNavMode(WRoadNav::kNavGuidance);
    mTask = AddTask(kTaskList, 1.0f);
}

Gps::~Gps() {
    if (mTask != nullptr) RemoveTask(mTask);
    mNav.ClearPath();
    if (gGps == this) gGps = nullptr;
}

bool Gps::SetDestination(const Vector3& destination, float maxDeviation, bool persistent) {
    if (gGps == nullptr) return false;
    return gGps->Plan(destination, maxDeviation, false, persistent);
}

// Only the state changes; the path and destination stay until the next Plan or the destructor.
void Gps::ClearDestination() {
    if (gGps != nullptr) gGps->mState = kIdle;
}

// Goes idle before anything can fail, so each early return leaves guidance off. The state becomes
// on route only after a path was found and the car's heading agrees with it.
bool Gps::Plan(const Vector3& destination, float maxDeviation, bool keepAttempts, bool persistent) {
    mState = kIdle;
    mDestination = destination;
    mNav.ClearPath();
    mDeviation = 0.0f;
    mPulsePhase = 0.0f;
    if (!keepAttempts) {
        // A new destination: the arrow's first frame points straight at the target again.
        mAttempts = 0;
        mArrowShown = false;
    }
    mPersistent = persistent;
    mMaxDeviation = maxDeviation < 0.1f ? kDefaultMaxDeviation : maxDeviation;

    ISimable* car = LocalPlayerCar();
    ICollisionBody* body = nullptr;
    if (car == nullptr || !car->QueryInterface(&body) || body == nullptr) return false;

    mNav.SetPathMode(WRoadNav::kPathFollow);
    mNav.SetNavMode(WRoadNav::kNavGuidance);
    if (!mNav.InitAtPoint(body->GetPosition(), body->GetForwardRow())) return false;
    if (!mNav.FindPathNow(destination, nullptr)) return false;
    if (!mNav.IsHeadingAlongPath()) return false;

    mTargetPoint = mNav.position;
    Vector3NormalizeCopy(mNav.forward, mTargetDirection);
    mState = kOnRoute;
    mLookAhead = kMinLookAhead;
    return true;
}

// Allows five re-plans per destination; the sixth loss only posts false, unless the destination is
// persistent. Plan must be told to keep the attempts, or the count would restart each time. A
// failed re-plan leaves the state idle, so OnTask stops calling Update.
void Gps::Replan() {
    if (mAttempts < kReplanLimit || mPersistent) {
        ++mAttempts;
        const bool found = Plan(mDestination, mMaxDeviation, true, mPersistent);
        EGPSLost::Post(found);
        return;
    }
    EGPSLost::Post(false);
}

void Gps::OnTask(Sim::HSIMTASK task, float dt) {
    if (task != mTask) return;
    if (mState != kIdle) Update(dt);
}

void Gps::Update(float dt) {
    ISimable* car = LocalPlayerCar();
    const IRigidBody* body = car != nullptr ? car->GetRigidBody() : nullptr;
    if (body == nullptr) {
        mState = kIdle;
        return;
    }
    const Vector3& position = body->GetPosition();
    const Vector3 heading = body->GetForwardVector();

    mNav.SetPathMode(WRoadNav::kPathFollow);
    mNav.InitAtPoint(position, heading);
    if (mNav.IsHeadingAlongPath()) {
        mState = kOnRoute;
    } else {
        // The car is not following the path, so the navigator is placed again, this time on the
        // path itself. Only if that is invalid too is the route given up here.
        mState = kOffRoute;
        mNav.SetPathMode(WRoadNav::kPathFollow);
        mNav.InitOnPath(position, false);
        if (!mNav.IsValid()) {
            mState = kIdle;
            Replan();
            return;
        }
    }

    Vector3 direction;
    Vector3NormalizeCopy(mNav.forward, direction);
    // Looks three seconds ahead at the speed along the road: 10 m/s gives 30, while standing still
    // or moving backwards gives the minimum of 20.
    const float wanted = std::clamp(3.0f * Vector3Dot(body->GetLinearVelocity(), direction), kMinLookAhead,
                                    kMaxLookAhead);
    const float step = 10.0f * dt;
    // The look-ahead moves by at most 10 per second, so the target point does not jump when the
    // speed does. From 20 toward 80 with dt = 0.5 it reaches 25.
    mLookAhead = std::clamp(wanted, mLookAhead - step, mLookAhead + step);
    mNav.IncNavPosition(mLookAhead, heading);
    mTargetPoint = mNav.position;
    Vector3NormalizeCopy(mNav.forward, mTargetDirection);

    // Arrival is tested before deviation, so a car that reaches the destination off the route
    // finishes instead of re-planning.
    if (Vector3Distance(position, mDestination) < kArrivalDistance) {
        EGPSFinished::Post();
        mState = kIdle;
        return;
    }
    if (mState == kOffRoute && mMaxDeviation > 1e-6f) {
        // The distance runs to the target point, which already lies the look-ahead further on.
        // With a maximum of 150, a distance of 75 stores 0.5.
        const float off = Vector3Distance(mTargetPoint, position);
        if (off > mMaxDeviation) {
            mState = kIdle;
            Replan();
        } else {
            mDeviation = off / mMaxDeviation;
        }
        return;
    }
    mDeviation = 0.0f;
}

bool Gps::StepArrow(const ArrowCamera& camera, float dt, ArrowPose& out) {
    if (mState == kIdle) return false;

    // Pulse: faster the farther off route; dies away on it.
    if (mState == kOffRoute) {
        const float p = mPulsePhase + (2.0f * mDeviation + 1.5f) * dt;
        // Keeping only the fraction holds the phase in 0..1 without a jump in the sine. A
        // deviation of 0.5 pulses 2.5 times a second.
        mPulsePhase = p - std::floor(p);
    } else {
        mPulsePhase = std::max(mPulsePhase - 1.5f * dt, 0.0f);
    }
    const float scale = 1.0f + 0.1f * std::sin(kTwoPi * mPulsePhase);

    // Placement: below the view axis by a share of the vertical half angle.
    const Vector3 right = Row(camera.transform, 0);
    const Vector3 up = Row(camera.transform, 1);
    const Vector3 forward = Row(camera.transform, 2);
    const Vector3 eye = Row(camera.transform, 3);
    float half = camera.halfFieldOfView;
    if (camera.splitScreen) half *= 0.5f;
    const float below = (camera.highPlacement ? 0.34f : 0.57f) * half;
    const Vector3 along = Rotated(forward, right, below); // turning forward about right tips it down
    Vector3 at;
    Vector3ScaleAdd(at, eye, along, kArrowDistance);
    out.size = (camera.highPlacement ? 0.13f : 0.15f) * scale;

    // Heading: the screen angle toward the target, smoothed after the first frame.
    Vector3 toTarget;
    Vector3Sub(toTarget, mTargetPoint, at);
    // The angle is 0 straight ahead and positive to the right; the height difference drops out.
    const float a = std::atan2(Vector3Dot(toTarget, right), Vector3Dot(toTarget, forward));
    if (!mArrowShown) {
        mShownHeading = a;
    } else {
        // Wrapping the difference turns the arrow the shorter way round.
        const float error = WrapAngle(a - mShownHeading);
        const float r = std::clamp(std::fabs(error) / kPi, 0.0f, 1.0f);
        // The turn rate grows with the error, from an eighth of a turn per second to a full turn
        // at half a turn off. An error of pi / 2 allows 0.5625 turns per second, and the clamp
        // prevents overshooting.
        const float most = (0.125f + 0.875f * r) * kTwoPi * dt;
        mShownHeading = WrapAngle(mShownHeading + std::clamp(error, -most, most));
    }

    // The arrow's axes: turned about the camera's up by the heading, then
    // tipped about its own right by the tilt.
    const float tilt = -0.3f * (1.0f - std::fabs(std::cos(mShownHeading)));
    // The tilt is 0 for a heading straight ahead or back and reaches -0.3 rad when it points
    // sideways.
    const Vector3 aForward0 = Rotated(forward, up, mShownHeading);
    const Vector3 aRight0 = Rotated(right, up, mShownHeading);
    const Vector3 aForward = Rotated(aForward0, aRight0, tilt);
    const Vector3 aUp = Rotated(up, aRight0, tilt);
    Vector3 r, u, f;
    Vector3Scale(r, aRight0, out.size);
    Vector3Scale(u, aUp, out.size);
    Vector3Scale(f, aForward, out.size);
    SetRow(out.transform, 0, r, 0.0f);
    SetRow(out.transform, 1, u, 0.0f);
    SetRow(out.transform, 2, f, 0.0f);
    SetRow(out.transform, 3, at, 1.0f);
    // Set last, since the heading code above uses it to tell the first frame. It survives a
    // re-plan, so the arrow keeps turning smoothly then.
    mArrowShown = true;
    return true;
}
