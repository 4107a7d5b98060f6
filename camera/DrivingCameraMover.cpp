/*
 * Computes a driving camera's picture each frame from the car's anchor and attribute collections.
 * Update builds field-of-view, up, eye and target goals in a frame tied to the car, lets the
 * behaviours bend them in turn, and moves smoothed cubic channels towards them. The channels are
 * then carried to the world through CarFrame, shaken and corrected against world and cars, and
 * handed to the camera. SetPov chooses the settings collection nearly all steps read, so it must
 * run before anything that asks whether the view is outside. mSnapPending, raised by construction
 * or SetPov, makes the next full Update jump to its goals instead of easing, and is cleared at its
 * end.
 */
#include "camera/DrivingCameraMover.h"

#include "camera/CDActionDrive.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/CameraShake.h"
#include "core/Timer.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "render/frame/FrameBuild.h"
#include "render/view/MatrixFunctions.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/WorldConn.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>

using namespace CameraMath;
namespace CS = CameraSettingsData;

namespace {

constexpr uint32_t kVibrationClass = 0xE3C144F9u;
constexpr uint32_t kChassisAmplitude = 0x6386A466u;
constexpr uint32_t kChassisFrequency = 0xAAC44ECAu;
constexpr uint32_t kGroundFactors = 0xF0C9E498u;
constexpr uint32_t kVehicleReference = 0xCA832D18u;
// A byte offset into a vehicle collection's layout, read with LayoutValue, unlike the attribute
// keys above, which are looked up by key.
constexpr uint32_t kReversedCameraOffset = 476;

// The simulation time in 1/4000-second ticks.
int64_t Now() {
    return Sim::GetTickTime();
}

// Linear map clamped to both ends: x 20 between 10 and 30 with values 2 and 6 gives 4. An empty,
// reversed or NaN interval gives y0, which also avoids dividing by zero.
float Interpolate(float x, float x0, float x1, float y0, float y1) {
    if (!(x1 > x0)) return y0;
    return y0 + (y1 - y0) * Clamp01((x - x0) / (x1 - x0));
}

// A float target that is not finite keeps the channel where it aims.
void Aim(Cubic1D& c, float v) {
    if (std::isfinite(v)) c.SetTarget(v);
}
// Axes are checked one by one, so a bad component holds only its own axis while the others still
// follow.
void Aim(Cubic3D& c, const bVector3& v) {
    for (int i = 0; i < 3; ++i)
        Aim(c[i], (&v.x)[i]);
}
// A duration that is not finite becomes 0, so a bad setting cannot reach the channel's smoothing.
void Lasting(Cubic1D& c, float seconds) {
    c.SetDuration(std::isfinite(seconds) ? seconds : 0.0f);
}
void Lasting(Cubic3D& c, float seconds) {
    c.SetDuration(std::isfinite(seconds) ? seconds : 0.0f);
}

bVector3 Values(const Cubic3D& c) {
    return V(c[0].GetValue(), c[1].GetValue(), c[2].GetValue());
}

// Breakpoints for MapAcceleration. The curve is flat near zero and steep at the ends, so ordinary
// driving barely counts and hard acceleration counts almost fully.
const float kAccelPoints[7] = {-50.0f, -33.333333f, -16.666667f, 0.0f, 16.666667f, 33.333333f, 50.0f};
const float kAccelValues[7] = {-1.0f, -0.2f, -0.05f, 0.0f, 0.05f, 0.2f, 1.0f};

} // namespace

// ---- construction --------------------------------------------------------------------------

DrivingCameraMover::DrivingCameraMover(int viewIndex, CameraAnchor* anchor, uint32_t carRenderKey, int pov,
                                       bool blendFromCurrent)
    : CameraMover(viewIndex, kDriving), mAnchor(anchor) {
    // For this first half second Update neither feeds the motion averages nor shakes or corrects
    // the view. mSpeed keeps the anchor's speed set below until then.
    mStartDelay = 0.5f;
    // Forces SetPov to bind a collection even if the requested view equals the value mPov already
    // holds.
    mPovUnset = true;
    // Starts as if the wheels left the ground half a second ago (2000 of 4000 ticks per second).
    // Update overwrites it as soon as the wheels touch.
    mGroundStamp = Now() - 2000;
    CS::BindReferenceOrDefault(mCameraAttributes, CS::kCameraSettingsClass, 0);
    CS::BindReferenceOrDefault(mCarAttributes, CS::kCarRenderClass, carRenderKey);
    SetPov(pov);
    // The order here is the order Update runs them in, and each behaviour sees the goals as the
    // earlier ones left them.
    mBehaviours.push_back(std::make_unique<DCNos>());
    mBehaviours.push_back(std::make_unique<DCBraking>());
    mBehaviours.push_back(std::make_unique<DCGearChange>());
    mBehaviours.push_back(std::make_unique<DCFocusPull>());
    mBehaviours.push_back(std::make_unique<DCDrift>());
    mBehaviours.push_back(std::make_unique<DCVertigo>());
    mBehaviours.push_back(std::make_unique<DCDodgeCars>());
    mBehaviours.push_back(std::make_unique<DCLookAhead>());
    mBehaviours.push_back(std::make_unique<DCImpact>());
    // Set after SetPov and regardless of its result: without blending, the first Update jumps
    // straight to its goals.
    mSnapPending = true;
    if (mAnchor != nullptr) {
        mSpeed = mAnchor->speed;
        SetTravelDirection();
        // The frame the seeded values are taken into follows the travel
        // direction from the start.
        mDirection.Snap();
        Matrix4 inverse;
        eMatrixInvertRigid(inverse, CarFrame());
        // Needs the snapped direction above, since the inverse frame is built from the direction
        // channel's current value.
        if (mCamera != nullptr) SeedFromCamera(inverse);
        // Blending (asked here, or the camera-blend flag the drive action
        // raises when it blends in from the previous picture): the camera
        // flies in from where the view's camera was, unless that lies more
        // than 50 m from the car.
        if (blendFromCurrent || IsCameraBlendRaised()) mSnapPending = Length(Values(mEye)) > 50.0f;
    }
    if (mCamera != nullptr) {
        mCamera->current.timeScale = 1.0f;
        mCamera->SetFocus(0, 0.0f);
        mCamera->SetFocus(1, 0.0f);
    }
    // A zero-length step places the camera at once, so the view has a valid matrix before the
    // first timed frame.
    Update(0.0f);
}

// Loads the view's present camera into the channels so that a blend starts from the same place and
// motion. The caller must pass the inverse of CarFrame, because eye and target are kept relative
// to the car.
void DrivingCameraMover::SeedFromCamera(const Matrix4& inverseFrame) {
    const Camera& c = *mCamera;
    // Durations come first because the rates below are scaled by them: 10 units per second over a
    // 0.5 s duration is stored as 5.
    Lasting(mFov, CS::LayoutValue<float>(mCameraAttributes, CS::kFovDuration));
    Lasting(mEye, CS::LayoutValue<float>(mCameraAttributes, CS::kEyeDuration));
    Lasting(mTarget, CS::LayoutValue<float>(mCameraAttributes, CS::kTargetDuration));
    mFov.SetValue(float(c.GetFieldOfView()));
    mFov.SetRate(float(c.GetFieldOfViewRate()) * mFov.GetDuration());
    const bVector3 eye = TransformPoint(c.GetPosition(), inverseFrame);
    // The car's own velocity is subtracted because the channels live in a frame that moves with
    // it. A camera keeping pace with the car gets a rate of zero.
    const bVector3 eyeRate =
        Scale(Rotate(Sub(c.GetVelocity(), mAnchor->velocity), inverseFrame), mEye.GetDuration());
    const bVector3 target = TransformPoint(c.GetTarget(), inverseFrame);
    const bVector3 targetRate =
        Scale(Rotate(Sub(c.GetTargetVelocity(), mAnchor->velocity), inverseFrame), mTarget.GetDuration());
    // All four vectors or none: a half-seeded pose would pair an eye and a target from different
    // moments.
    if (IsFinite(eye) && IsFinite(eyeRate) && IsFinite(target) && IsFinite(targetRate)) {
        mEye.SetValue(eye.x, eye.y, eye.z);
        mEye.SetRate(eyeRate.x, eyeRate.y, eyeRate.z);
        mTarget.SetValue(target.x, target.y, target.z);
        mTarget.SetRate(targetRate.x, targetRate.y, targetRate.z);
    }
}

// Undoes what Update may have left on the shared camera, such as the slowed time scale during a
// car reset.
DrivingCameraMover::~DrivingCameraMover() {
    if (mCamera != nullptr) {
        mCamera->current.timeScale = 1.0f;
        mCamera->SetFocus(0, 0.0f);
        mCamera->SetFocus(1, 0.0f);
    }
}

// ---- points of view ---------------------------------------------------------------------

void DrivingCameraMover::SetCarRenderCollection(uint32_t key) {
    CS::BindReferenceOrDefault(mCarAttributes, CS::kCarRenderClass, key);
    const int pov = mPov;
    mPovUnset = true;
    SetPov(pov);
}

// Selects a view and binds its settings through the car's render collection. The same view is a
// no-op unless marked unset, and a number out of range falls back to view 2 with key 0.
void DrivingCameraMover::SetPov(int pov) {
    if (pov == mPov && !mPovUnset) return;
    mPovUnset = false;
    // Read here from the outgoing settings and again below from the new ones, so either view can
    // ask for a hard switch. An already pending snap is kept.
    mSnapPending = mSnapPending || CS::LayoutFlag(mCameraAttributes, CS::kSnapOnSelect);
    int alternative = 0;
    CameraDataAccessService::Get().GetInt(3035, alternative);
    if (pov < 0 || pov >= CS::kNumPointsOfView) {
        mPov = 2;
        CS::BindReferenceOrDefault(mCameraAttributes, CS::kCameraSettingsClass, 0);
    } else {
        mPov = pov;
        const uint32_t reference = (alternative != 0 ? CS::kPovReferencesAlt : CS::kPovReferences)[pov];
        // Point of view 1 reads the reference stored first in the render
        // collection's layout.
        const uint32_t key = reference == CS::kFirstInLayout ? CS::LayoutValue<uint32_t>(mCarAttributes, 4)
                                                             : CS::ReferencedKey(mCarAttributes, reference);
        CS::BindReferenceOrDefault(mCameraAttributes, CS::kCameraSettingsClass, key);
    }
    // Selects which of the two value pairs EvaluateTerms reads from each camera term.
    mVariant = render::GetViewLayoutMode() == 3 ? 1 : 0;
    mSnapPending = mSnapPending || CS::LayoutFlag(mCameraAttributes, CS::kSnapOnSelect);
}

bool DrivingCameraMover::IsHoodView() const {
    return CS::LayoutFlag(mCameraAttributes, CS::kHoodView);
}

bool DrivingCameraMover::IsBumperView() const {
    return CS::LayoutFlag(mCameraAttributes, CS::kBumperView);
}

bool DrivingCameraMover::IsHoodPov() const {
    return IsHoodView() && !mLookingBack;
}

bool DrivingCameraMover::IsOutsidePov() const {
    return !IsHoodView() && !IsBumperView();
}

// The body is hidden in the bumper view and in the hood view looking back, except once a car reset
// has lasted more than 0.16 s.
bool DrivingCameraMover::ShowsCarBody() const {
    return IsOutsidePov() || IsHoodPov() || (mAnchor != nullptr && mAnchor->resetFlag && mResetTime > 0.16f);
}

// Only a real change marks a cut, so callers may pass the same state every frame. The turn itself
// happens in Update, which mirrors the eye and target.
void DrivingCameraMover::SetLookBack(bool on) {
    if (on != mLookingBack) SetCameraCutFlag();
    mLookingBack = on;
}

// Ends all easing at the current goals and marks a cut, so no smoothing runs across the jump. It
// also restarts the half-second delay and clears the behaviours' own state.
void DrivingCameraMover::Reset() {
    if (mCamera != nullptr) {
        mCamera->current.timeScale = 1.0f;
        mCamera->SetFocus(0, 0.0f);
        mCamera->SetFocus(1, 0.0f);
    }
    mFov.Snap();
    mDirection.Snap();
    mUp.Snap();
    mEye.Snap();
    mTarget.Snap();
    SetCameraCutFlag();
    if (mCamera != nullptr) mCamera->MarkCut();
    mResetTime = 0.0f;
    mStartDelay = 0.5f;
    for (auto& b : mBehaviours)
        b->Reset();
}

// ---- terms, ranges and motion -----------------------------------------------------------

float DrivingCameraMover::EvaluateTerms(const Attrib::Instance& settings, uint32_t key, int variant,
                                        float speed, float forwardAcceleration, float sideAcceleration) {
    const int v = variant == 1 ? 1 : 0;
    float sum = 0.0f, blend = 0.0f, factor = 1.0f;
    const uint32_t n = CS::ArrayLength(settings, key);
    for (uint32_t i = 0; i < n; ++i) {
        const CS::CameraTerm* t = CS::ArrayElement<CS::CameraTerm>(settings, key, i);
        if (t == nullptr) break;
        const float lo = t->valueLow[v], hi = t->valueHigh[v];
        const float x0 = t->speedLow * kMph, x1 = t->speedHigh * kMph;
        switch (t->kind) {
        case 0:
            sum += Interpolate(speed, x0, x1, lo, hi);
            break;
        case 1:
            factor *= 0.01f * Interpolate(speed, x0, x1, lo, hi);
            break;
        case 2:
            blend += Interpolate(speed, x0, x1, lo, hi);
            break;
        case 3:
            // Bounds are in hundredths to match the averaged acceleration, which MapAcceleration
            // squeezes to -1 to 1 per axis: a stored 50 means 0.5.
            blend += Interpolate(forwardAcceleration, t->speedLow * 0.01f, t->speedHigh * 0.01f, lo, hi);
            break;
        case 4:
            blend += Interpolate(sideAcceleration, t->speedLow * 0.01f, t->speedHigh * 0.01f, lo, hi);
            break;
        default:
            break; // kinds this camera does not know are ignored
        }
    }
    return sum + factor * blend;
}

// Sums all ranges, each held at its low value below its speeds and its high value above them. A
// range from 20 to 40 with values 0 and 100 adds 50 at 30. Empty or reversed speed bounds give the
// low value.
float DrivingCameraMover::EvaluateRange(const Attrib::Instance& settings, uint32_t key, float speed) {
    float sum = 0.0f;
    const uint32_t n = CS::ArrayLength(settings, key);
    for (uint32_t i = 0; i < n; ++i) {
        const CS::CameraRange* r = CS::ArrayElement<CS::CameraRange>(settings, key, i);
        if (r == nullptr) break;
        const float x0 = r->speedLow * kMph, x1 = r->speedHigh * kMph;
        const float g = r->speedHigh > r->speedLow ? Clamp01((speed - x0) / (x1 - x0)) : 0.0f;
        sum += r->valueLow + (r->valueHigh - r->valueLow) * g;
    }
    return sum;
}

// Piecewise linear through the tables above and clamped to -1 and 1. For 25 the search stops at
// segment 4, halfway from 0.05 to 0.2, giving 0.125.
float DrivingCameraMover::MapAcceleration(float a) {
    // The negated test also catches NaN, which is turned into 0 so that it cannot poison the
    // running average.
    if (!(a > kAccelPoints[0])) return std::isnan(a) ? 0.0f : kAccelValues[0];
    if (a >= kAccelPoints[6]) return kAccelValues[6];
    int i = 0;
    while (i < 5 && a > kAccelPoints[i + 1])
        ++i;
    const float t = (a - kAccelPoints[i]) / (kAccelPoints[i + 1] - kAccelPoints[i]);
    return kAccelValues[i] + (kAccelValues[i + 1] - kAccelValues[i]) * t;
}

// Updates the smoothed acceleration and velocity that the goals and travel direction are built
// from. Speed is taken from the averaged velocity, so it is damped too.
void DrivingCameraMover::FeedMotionAverages() {
    const bVector3& fa = mAnchor->forwardAcceleration;
    const bVector3 mapped = V(MapAcceleration(fa.x), MapAcceleration(fa.y), MapAcceleration(fa.z));
    const bVector3 meanAcceleration = mAccelerationAverage.average;
    const float m = Length(meanAcceleration);
    // Relative distance from the mean. A mean near zero would make the division explode, so such a
    // sample counts in full.
    const float r = m > 0.0001f ? std::fabs(Length(mapped) - m) / m : 0.0f;
    // Samples far from the mean (a jolt of 20 to 50 times it) fade into it.
    const float w = 1.0f - (Clamp(r, 20.0f, 50.0f) - 20.0f) / 30.0f;
    mAccelerationAverage.Record(Add(Scale(mapped, w), Scale(meanAcceleration, 1.0f - w)));
    const bVector3 velocity = IsFinite(mAnchor->velocity) ? mAnchor->velocity : V(0.0f, 0.0f, 0.0f);
    // Uses the acceleration's weight, so a jolt is held out of both averages together. At a ratio
    // of 35 the weight is 0.5, and from 50 on the old mean is simply recorded again.
    mVelocityAverage.Record(Add(Scale(velocity, w), Scale(mVelocityAverage.average, 1.0f - w)));
    mSpeed = Length(mVelocityAverage.average);
}

// Aims the direction channel that CarFrame builds outside views on. Inside views and view 6 follow
// the car's nose without delay.
void DrivingCameraMover::SetTravelDirection() {
    const bVector3 forward = Row(mAnchor->orientation, 0);
    if (!IsOutsidePov() || mPov == 6) {
        Aim(mDirection, forward);
        mDirection.Snap();
        return;
    }
    bVector3 v = mVelocityAverage.average;
    // The share of the velocity's direction against the nose's, from a percentage. It fades out
    // below a speed of 1 and during impacts. Because it is 0 at standstill, a zero velocity is
    // never normalised.
    const float lock = EvaluateRange(mCameraAttributes, CS::kDirectionLock, mSpeed) * 0.01f *
                       Clamp(mSpeed, 0.0f, 1.0f) * Clamp(1.0f - mAnchor->impactA, 0.0f, 1.0f) *
                       Clamp(1.0f - mAnchor->impactC, 0.0f, 1.0f);
    if (lock > 0.0f) {
        const float along = Dot(v, forward);
        // Reversing: the velocity mirrored about the car's axis, so the
        // camera stays behind the nose.
        if (along < 0.0f) v = Sub(v, Scale(forward, 2.0f * along));
        v = Normalise(v);
        v = Add(Scale(v, lock), Scale(forward, 1.0f - lock));
    } else {
        v = forward;
    }
    const float airborne = float(Now() - mGroundStamp) * 0.00025f;
    const float damping = float(CS::LayoutValue<int8_t>(mCameraAttributes, CS::kVerticalDamping));
    // Flattens the vertical part with time off the ground, with a steep nose and by the damping
    // percentage. One second airborne, level, with damping 20 leaves 0.5 * 1 * 0.8 = 0.4 of it.
    v.z *= Clamp(1.0f - airborne / 2.0f, 0.0f, 1.0f) * (1.0f - forward.z * forward.z) *
           (1.0f - damping / 100.0f);
    Aim(mDirection, v);
    if (mSnapPending) mDirection.Snap();
}

// Rows are the axes and the position of the frame the channels are measured in. The axes must stay
// perpendicular and of unit length, since the constructor inverts the matrix as a rigid one.
Matrix4 DrivingCameraMover::CarFrame() const {
    Matrix4 F = Matrix4Identity();
    if (IsOutsidePov() && mPov != 6) {
        const bVector3 x = Normalise(Values(mDirection));
        // Taking the side axis from world up keeps the car's roll out of outside views. A
        // direction straight up or down has no such axis, so a fixed one is used.
        bVector3 y = Cross(V(0.0f, 0.0f, 1.0f), x);
        y = Length(y) > 1e-6f ? Normalise(y) : V(0.0f, 1.0f, 0.0f);
        const bVector3 z = Cross(x, y);
        SetRow(F, 0, x);
        SetRow(F, 1, y);
        SetRow(F, 2, z);
    } else {
        for (int r = 0; r < 3; ++r)
            SetRow(F, r, Row(mAnchor->orientation, r));
        // Upside down: side and up negated, so the picture stays upright.
        if (mAnchor->orientation.m[2][2] < 0.0f) {
            SetRow(F, 1, Scale(Row(F, 1), -1.0f));
            SetRow(F, 2, Scale(Row(F, 2), -1.0f));
        }
    }
    SetRow(F, 3, mAnchor->position);
    return F;
}

// ---- the side chooser ----------------------------------------------------------------------

bool DrivingCameraMover::CornerFree(int corner, bool otherCars) const {
    const float g = otherCars ? 2.19f : 2.5f, h = otherCars ? 4.0f : 3.5f;
    // Each row holds the side sign, then the forward sign. Corner 2 without other cars lies 3.5 m
    // behind, 2.5 m to the negative side and 0.6 m down.
    static constexpr float kSides[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    Matrix4 frame = mAnchor->orientation;
    SetRow(frame, 3, mAnchor->position);
    const bVector3 point = TransformPoint(V(kSides[corner][1] * h, kSides[corner][0] * g, -0.6f), frame);
    const Vector3 a = RenderToSim(mAnchor->position), b = RenderToSim(point);
    const bVector3 segment[2] = {bVector3{a.x, a.y, a.z, 1.0f}, bVector3{b.x, b.y, b.z, 1.0f}};
    WCollisionInfo info;
    info.Init();
    WCollisionMgr query;
    if (query.CheckHitWorld(segment, info, WCollisionMgr::kTestTriangles | WCollisionMgr::kTestBarriers))
        return false;
    if (!otherCars) return true;
    for (int n = 0, count = CountCameraTrackedBodies(); n < count; ++n) {
        IBody* body = GetCameraTrackedBody(n);
        if (body == nullptr) continue;
        Matrix4 m;
        body->GetTransform(m);
        const bVector3 at = SimToRender(Vector3{m.m[3][0], m.m[3][1], m.m[3][2]});
        const bVector3 d = Sub(at, point);
        // Blocked when a body's origin is within 2.5 m. A body at the anchor's own position is
        // about 4.6 m from the point, so it does not block its own corners.
        if (Dot(d, d) < 6.25f) return false;
    }
    return true;
}

bool DrivingCameraMover::OpponentOnTheLeft() const {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return false;
    const ISimable* player = nullptr;
    const ISimable* opponent = nullptr;
    // If several racers match, the last one found is kept for each role.
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo* r = race->GetRacerInfoByIndex(i);
        const ISimable* s = r != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
        if (s == nullptr) continue;
        if (r->GetIsLocalPlayer())
            player = s;
        else if (!r->GetIsHuman())
            opponent = s;
    }
    if (player == nullptr || opponent == nullptr) return false;
    Matrix4 sim;
    player->GetTransform(sim);
    const Matrix4 m = WorldConn::ToRenderMatrix(sim);
    const bVector3 p = Row(m, 3);
    const bVector3 o = SimToRender(opponent->GetPosition());
    const bVector3 d = V(o.x - p.x, o.y - p.y, 0.0f);
    // Cars almost on top of each other give no usable direction, so the answer is false before
    // normalising.
    if (Dot(d, d) <= 0.1f) return false;
    return Dot(Normalise(d), Row(m, 0)) < 0.0f;
}

bool DrivingCameraMover::PlayerCarReversedCamera() const {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return false;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo* r = race->GetRacerInfoByIndex(i);
        if (r == nullptr || !r->GetIsLocalPlayer()) continue;
        const ISimable* s = ISimable::FindInstance(r->simable);
        if (s == nullptr) continue;
        const Attrib::Instance& attributes = s->GetAttributes();
        const Attrib::Attribute ref = attributes.Get(kVehicleReference);
        // The size check comes before the cast, so that an attribute of a smaller type is not read
        // as a reference.
        if (!ref.IsValid() || ref.mNode->mDefinition->mElementSize < sizeof(Attrib::RefSpec)) continue;
        const auto* spec = static_cast<const Attrib::RefSpec*>(ref.GetElementPointer(0));
        if (spec == nullptr) continue;
        const Attrib::Instance vehicle(spec->GetCollection());
        return CS::LayoutValue<float>(vehicle, kReversedCameraOffset) == 1.0f;
    }
    return false;
}

// Gives the signs by which Update mirrors the eye across and along the car. Both stay 1 for other
// views, without a mover, or when no corner is free.
void DrivingCameraMover::ChooseSides(float& side, float& length) {
    side = length = 1.0f;
    const CameraAI::Director* director = CameraAI::FindDirectorForView(mViewIndex);
    const CameraAI::Action* action = director != nullptr ? director->GetAction() : nullptr;
    const CameraMover* mover = action != nullptr ? action->GetCameraMover() : nullptr;
    if (mover == nullptr) return;
    // The view number comes from the mover the director currently holds, which need not be this
    // one, for instance while this one is still being constructed.
    const int pov = mover->GetPov();
    if (pov == 6) {
        static constexpr float kSigns[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
        bool free[4];
        for (int i = 0; i < 4; ++i)
            free[i] = CornerFree(i, true);
        // The first corner tried changes every 24000 ticks, so the angle rotates over time. At
        // 50000 ticks the start is 2 and the order is 2, 3, 0, 1.
        const int start = int(uint32_t(RealTimeTicks) / 4000u / 6u) % 4;
        for (int k = 0; k < 4; ++k) {
            const int i = (start + k) % 4;
            if (free[i]) {
                side = kSigns[i][0];
                length = kSigns[i][1];
                break;
            }
        }
    } else if (pov == 5 && mAnchor->worldId != 0) {
        const int c2 = CornerFree(2, false) ? 1 : 0;
        const int c3 = CornerFree(3, false) ? 1 : 0;
        const bool left = OpponentOnTheLeft();
        // A tie goes to side -1 only when the opponent test is true; otherwise corner 3 must be
        // free and corner 2 blocked.
        if ((left && c3 >= c2) || (!left && c3 > c2)) side = -1.0f;
        if (PlayerCarReversedCamera()) length = -1.0f;
    }
}

// ---- vibration -----------------------------------------------------------------------------

void DrivingCameraMover::Vibrate(Matrix4& view) {
    CS::BindReferenceOrDefault(mVibrationAttributes, kVibrationClass,
                               CS::ReferencedKey(mCameraAttributes, CS::kVibrationRef));
    const Attrib::Instance& s = mVibrationAttributes;
    if (!CS::LayoutFlag(s, 304)) return;
    const CameraAnchor& a = *mAnchor;
    const float S = a.speed * (1.0f / kMph);
    // Strength rises from 0 at 5 mph to full at 6. In view 5 the engine adds to it, so at
    // standstill 1250 rpm already gives 0.5.
    float w = Clamp01(S - 5.0f);
    if (mPov == 5) w = Clamp01(0.01f * a.engineRpm - 12.0f + w);
    if (w > 0.0f) {
        auto curve = [&](uint32_t offset) { return LayoutCurveValue(s, offset, S); };
        auto field = [&](uint32_t offset) { return CS::LayoutValue<float>(s, offset); };
        float amplitude = curve(88), frequency = curve(132);
        const float b = curve(0), g = curve(44);
        float e0 = 0.0f, e1 = 0.0f;
        // Without ground factors both stay 0, which silences the second noise channel.
        if (const float* p = CS::ArrayElement<float>(a.contactAttributes, kGroundFactors, 0)) e0 = *p;
        if (const float* p = CS::ArrayElement<float>(a.contactAttributes, kGroundFactors, 1)) e1 = *p;
        if (a.lookFlagA) amplitude *= field(308);
        // Forward acceleration from 0 to 20 becomes 0 to 1. It adds amplitude and pulls the
        // frequency towards its own setting; slowing down adds nothing.
        const float u = Clamp(Dot(a.forwardAcceleration, Row(a.orientation, 0)), 0.0f, 20.0f) / 20.0f;
        amplitude += field(320) * u;
        frequency += (field(324) - frequency) * u;
        if (a.nearRevLimit && field(288) > 0.0f) {
            amplitude += field(288);
            frequency *= field(292);
        }
        const float k = Clamp(a.chassisValue, 0.0f, 1.0f);
        const float chassisAmplitude = CS::ScalarFloat(s, kChassisAmplitude);
        if (k > 0.0f && chassisAmplitude > 0.0f) {
            amplitude += chassisAmplitude * k;
            frequency *= k * CS::ScalarFloat(s, kChassisFrequency);
        }
        // Reverse and neutral give no kick, and gears from 2 up share the second factor. Gear 4
        // becomes 2 and reads offset 280, provided the stored count covers it.
        const int n = a.gear < 0 ? 0 : (a.gear > 2 ? 2 : a.gear);
        if (n > 0) {
            // The gear kick factors: an inline array of two floats at 268.
            const uint16_t count = CS::LayoutValue<uint16_t>(s, 268 + 2);
            const float factor =
                uint32_t(n - 1) < count ? CS::LayoutValue<float>(s, 276 + 4 * uint32_t(n - 1)) : 0.0f;
            amplitude += curve(88) * factor;
        }
        // These two lines replace everything accumulated above, so they must come last. Braking is
        // tested after nitrous and wins when both are on.
        if (a.nitrous) amplitude = field(296), frequency = field(300);
        if (a.braking || a.handbrake) amplitude = field(312), frequency = field(316);
        // Scales the amplitudes of all three channels but none of the frequencies.
        const float m = field(284);
        const float A0 = m * amplitude, F0 = frequency;
        const float A1 = m * e0 * b, F1 = e1 * g;
        const float A2 = m * curve(176), F2 = curve(220);
        CameraParams& p = mCamera->current;
        // In each pair the first vector is built from the frequency and the second from the
        // amplitude. A zero amplitude leaves an axis still.
        p.positionNoise[0] = {V(1.8f * F0, 2.0f * F0, 1.0f), V(0.03f * A0, 0.075f * A0, 0.0f)};
        p.rotationNoise[0] = {V(2.125f * F0, 2.0f * F0, 1.0f), V(0.8f * A0, 0.4f * A0, 0.0f)};
        p.positionNoise[1] = {V(3.0f * F1, 5.0f * F1, 1.0f), V(0.014f * A1, 0.02f * A1, 0.0f)};
        p.rotationNoise[1] = {V(7.0f * F1, 5.5f * F1, 1.0f), V(0.6f * A1, 0.8f * A1, 0.0f)};
        p.positionNoise[2] = {V(3.1f * F2, 3.5f * F2, 3.3f * F2), V(0.1f * A2, 0.1f * A2, 0.1f * A2)};
        p.rotationNoise[2] = {V(2.11f * F2, 3.13f * F2, 3.7f * F2), V(A2, A2, A2)};
    }
    mCamera->ApplyNoise(view, float(Sim::GetTickTime()) * Sim::kSecondsPerTimeTick, w);
}

// ---- framing corrections ---------------------------------------------------------------------

// ---- per frame -----------------------------------------------------------------------------

void DrivingCameraMover::Update(float dt) {
    if (mAnchor == nullptr || mCamera == nullptr) return;
    if (mStartDelay > 0.0f) mStartDelay -= dt;
    // 2. A car being reset holds the outside cameras still.
    if (mAnchor->resetFlag) {
        mResetTime += dt;
        mCamera->current.timeScale = 0.14f;
        // A camera looking back is turned forward and gets one more full frame, so that an outside
        // view freezes facing the right way on the next one.
        if (mLookingBack)
            mLookingBack = false;
        else if (IsOutsidePov())
            return;
    }
    // 3.
    if (mAnchor->wheelsOnGround) mGroundStamp = Now();
    const bool outside = IsOutsidePov();
    float side, length;
    ChooseSides(side, length);
    // 4.
    if (mStartDelay <= 0.0f) FeedMotionAverages();
    // 5. This frame's targets.
    const bVector3 accel = mAccelerationAverage.average;
    // SetTravelDirection runs later, so this is still the previous frame's smoothed direction,
    // flattened to split acceleration into forward and side parts.
    const bVector3 travel = Normalise(V(mDirection[0].GetValue(), mDirection[1].GetValue(), 0.0f));
    const float forwardAccel = Dot(accel, travel);
    const float sideAccel = Dot(accel, V(-travel.y, travel.x, 0.0f));
    auto term = [&](uint32_t key) {
        return EvaluateTerms(mCameraAttributes, key, mVariant, mSpeed, forwardAccel, sideAccel);
    };
    DCFrame frame;
    frame.fov = DegreesToAngleUnits(term(CS::kFov));
    // A positive position term puts the eye behind the car, and a negative length moves it in
    // front.
    frame.eye = V(-term(CS::kPosition) * length,
                  -CS::LayoutValue<float>(mCameraAttributes, CS::kSideOffset) * side, term(CS::kHeight));
    // Carries the sign of length so that it cancels against eye.x below. Position 5, height 1.5
    // and a tangent of 0.1 give a target height of 1 whether the eye is behind or in front.
    const float pitch = TanAngle16(DegreesToAngle(term(CS::kPitch))) * length;
    const float aim =
        TanAngle16(DegreesToAngle(CS::ScalarFloat(mCameraAttributes, CS::kAimAngle))) * length * side;
    if (outside)
        frame.target = V(0.0f, frame.eye.y - aim * frame.eye.x, frame.eye.z + frame.eye.x * pitch);
    else
        frame.target = V(frame.eye.x + 1.0f, frame.eye.y - aim, frame.eye.z - pitch);
    // A tilt of 45 makes the side part equal to the vertical one, a lean of 45 degrees. The lean
    // flips with the chosen side.
    frame.up = V(0.0f, term(CS::kTilt) * side / 45.0f, 1.0f);
    frame.extraTime = 0.0f;
    // 6. The behaviours bend them.
    for (auto& b : mBehaviours)
        b->Update(dt, outside, mLookingBack, mCameraAttributes, *mAnchor, accel, frame);
    // 7.
    const float extra = std::isfinite(frame.extraTime) ? frame.extraTime : 0.0f;
    // Set before the channels are stepped, so time added by a behaviour slows this very frame.
    Lasting(mFov, CS::LayoutValue<float>(mCameraAttributes, CS::kFovDuration) + extra);
    Lasting(mUp, CS::LayoutValue<float>(mCameraAttributes, CS::kUpDuration) + extra);
    Lasting(mEye, CS::LayoutValue<float>(mCameraAttributes, CS::kEyeDuration) + extra);
    Lasting(mTarget, CS::LayoutValue<float>(mCameraAttributes, CS::kTargetDuration) + extra);
    Lasting(mDirection, EvaluateRange(mCameraAttributes, CS::kDirectionDuration, mSpeed) + extra);
    Aim(mFov, float(static_cast<Angle16>(static_cast<uint32_t>(frame.fov))));
    // Checked as a whole because normalising would spread one bad component to all three.
    if (IsFinite(frame.up)) Aim(mUp, Normalise(frame.up));
    Aim(mEye, frame.eye);
    Aim(mTarget, frame.target);
    // 8.
    SetTravelDirection();
    // 9.
    if (mSnapPending) {
        mFov.Snap();
        mUp.Snap();
        mEye.Snap();
        mTarget.Snap();
        mDirection.Snap();
        SetCameraCutFlag();
    }
    // 10.
    mFov.Update(dt);
    mUp.Update(dt);
    mEye.Update(dt);
    mTarget.Update(dt);
    mDirection.Update(dt);
    // 11. Looking back mirrors the camera through the car's vertical axis.
    const float d = mLookingBack ? -1.0f : 1.0f;
    // The mirroring is applied to copies, so the channels keep their forward-facing values and
    // looking back takes effect at once, without easing.
    const bVector3 eye = Values(mEye), target = Values(mTarget);
    const bVector3 E = V(d * eye.x, d * eye.y, eye.z), T = V(d * target.x, d * target.y, target.z);
    // Built after the direction channel has moved, so eye and target use this frame's direction
    // and car position.
    const Matrix4 F = CarFrame();
    const bVector3 up = outside ? Rotate(Normalise(Values(mUp)), F) : Row(F, 2);
    Matrix4 view = LookAt(TransformPoint(E, F), TransformPoint(T, F), up);
    // 12.
    if (mStartDelay <= 0.0f && !Sim::IsGamePaused()) {
        ApplyCameraShake(mViewIndex, view);
        Vibrate(view);
        if (outside) {
            ReaimAfterWorld(view, mAnchor->position);
            LiftOverCars(view, mAnchor->position, mVelocityAverage.average);
        }
    }
    // 13.
    mCamera->SetFieldOfView(UnitsToAngle(mFov.GetValue()));
    mCamera->SetCameraMatrix(view, dt);
    // Cleared last because SetTravelDirection reads it too. The early return during a car reset
    // leaves it pending for the next full frame.
    mSnapPending = false;
}
