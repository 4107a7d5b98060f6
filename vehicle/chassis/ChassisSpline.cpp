/*
 * Drives a car's rigid body from transforms handed in one at a time and lets wheel springs decide
 * what those leave free. SetTransform differences each transform against mLast to get ground
 * velocity and yaw rate, and writes them to the body. OnTaskSimulate copies the stored burnout and
 * lock settings into the wheels, then Suspension turns ground probes into loads and pushes the
 * body. Suspension uses the previous step's compressions before replacing them, so its inner order
 * matters. The pitch, roll and shake values advance beside this and never act on the body.
 */
#include "vehicle/chassis/ChassisSpline.h"

#include "ai/IInput.h"
#include "core/Angle16.h"
#include "core/Math.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/chassis/Suspension.h"

#include <cmath>

namespace {

// Constructing this object during static initialisation registers Create under the hashed class
// name, so the factory can make the chassis without knowing its type.
BehaviorFactory::Prototype gChassisSplineClass(UCrc32("ChassisSpline"), &ChassisSpline::Create);

// One value shared by all chassis of this kind. OnTaskSimulate tests only whether it is above 0,
// so 0.2 and 1 act alike.
float gCinematicAero = 1.0f;
constexpr float kPi = 3.14159265f;

Vector3 Add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Scale(const Vector3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    Vector3 out;
    Vector3Cross(a, b, out);
    return out;
}
// Rows 0 to 2 hold the side, up and forward axes and row 3 the position; the helpers below depend
// on that layout.
Vector3 Row(const Matrix4& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
void SetRow(Matrix4& m, int r, const Vector3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}
Vector3 ToWorld(const Matrix4& m, const Vector3& p) {
    return Add(Add(Add(Scale(Row(m, 0), p.x), Scale(Row(m, 1), p.y)), Scale(Row(m, 2), p.z)), Row(m, 3));
}
Vector3 Turn(const Matrix4& m, const Vector3& v) {
    return Add(Add(Scale(Row(m, 0), v.x), Scale(Row(m, 1), v.y)), Scale(Row(m, 2), v.z));
}
// Undoes Turn, but only while the rows are of unit length and at right angles to each other.
Vector3 Unturn(const Matrix4& m, const Vector3& v) {
    return {Vector3Dot(v, Row(m, 0)), Vector3Dot(v, Row(m, 1)), Vector3Dot(v, Row(m, 2))};
}
// The heading of a forward axis about the world's up axis (radians).
float Heading(const Vector3& forward) {
    return std::atan2(forward.z, -forward.x);
}
// Reduces a heading difference to the short way round: going from 3.1 to -3.1 gives -6.2, which
// becomes about 0.08 instead of nearly a full turn back.
float Wrap(float a) {
    while (a > kPi)
        a -= 2.0f * kPi;
    while (a < -kPi)
        a += 2.0f * kPi;
    return a;
}
// v turned about the world's up axis by a (radians), the way the heading
// above grows.
Vector3 TurnAboutUp(const Vector3& v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

} // namespace

// Called by the header's inline SetBurnout, so a NaN or infinite spin is stored as 0.
float ChassisSpline::FiniteOrZeroSafe(float x) {
    return FiniteOrZero(x);
}

void ChassisSpline::SetCinematicAero(float value) {
    gCinematicAero = value;
}
float ChassisSpline::GetCinematicAero() {
    return gCinematicAero;
}

// Returns null without a suspension record or an owner, so the constructor can rely on having
// both.
Behavior* ChassisSpline::Create(const BehaviorParams& params) {
    const SuspensionParams* record =
        params.params != nullptr ? params.params->Fetch<SuspensionParams>(SuspensionParams::kType) : nullptr;
    if (record == nullptr || params.owner == nullptr) return nullptr;
    return new ChassisSpline(params);
}

ChassisSpline::ChassisSpline(const BehaviorParams& params)
    : Chassis(params, 1), INISCarControl(params.owner), IAttributeable(params.owner) {
    // The axles must be read before the loop below, which works out each wheel's mount from them.
    ReadSimpleAxles(mTuning, mAxle);
    mDamperLimit = FiniteOrZero(TuningLayoutFloat(mTuning, HumanLayout::kDamperCap));
    mSplit = FiniteOrZero(TuningLayoutFloat(mTuning, HumanLayout::kDriveSplit));
    mFrontAxle = FiniteOrZero(TuningLayoutFloat(mTuning, ChassisLayout::kFrontAxle));
    mWheelbase = FiniteOrZero(TuningLayoutFloat(mTuning, ChassisLayout::kWheelbase));
    const float halfHeight = mRigidBody != nullptr ? FiniteOrZero(mRigidBody->GetDimension().y) : 0.0f;
    for (int i = 0; i < kNumWheels; ++i) {
        mWheels[i].radius = SimpleWheelRadius(mTuning, i);
        // Wheels 0 and 1 belong to the front axle and 2 and 3 to the rear, so i / 2 picks the axle
        // here and in Suspension.
        mWheels[i].localOffset = SimpleWheelMount(mTuning, mAxle[i / 2], i, halfHeight);
    }
}

// ---- effects

void SplineEffect::Update(float dt) {
    // A duration of 0 marks the effect as idle; reaching the end sets it back to 0.
    if (duration == 0.0f) return;
    elapsed += dt;
    if (elapsed < duration) {
        const float half = duration * 0.5f;
        // Both halves meet at 0.5, so the peak is half the amplitude. As amplitude is in
        // half-turns, value comes out in turns: an amplitude of 0.25 peaks at 0.125 turns, or 45
        // degrees.
        value = amplitude * (elapsed <= half ? elapsed / duration : (half - elapsed * 0.5f) / half);
    } else {
        value = 0.0f;
        duration = 0.0f;
    }
}

void SplineShake::Update(float dt) {
    // A zero period would divide by zero below, so it counts as idle too.
    if (duration == 0.0f || period == 0.0f) return;
    elapsed += dt;
    if (elapsed >= duration) {
        *this = SplineShake{};
        return;
    }
    // The ramp is rounded up to whole periods. With period 0.5, ramp 1 and duration 4, n is 2 and
    // there are 8 cycles: the envelope is 0, then 0.5, then 1 through period 6, and 0.5 in the
    // last. A ramp of 0 gives n = 0 and full strength throughout.
    const float n = std::trunc(ramp / period + 0.99f);
    const float m = std::trunc(elapsed / period);
    const float o = elapsed - period * m;
    const float cycles = std::trunc(duration / period);
    float envelope = 1.0f;
    if (n != 0.0f) {
        if (m < n)
            envelope = m / n;
        else if (m >= cycles - n)
            envelope = (cycles - m) / n;
    }
    const Angle16 phase = Angle16(int32_t(o / period * 65536.0f));
    // The sine of a quarter turn minus the phase is its cosine, so each period starts at its peak.
    // The envelope changes only between periods, where m steps.
    value = amplitude * envelope * SinAngle16(Angle16(0x4000 - phase));
}

void ChassisSpline::UpdateEffects(float dt) {
    mPitch.Update(dt);
    mRoll.Update(dt);
    mShake.Update(dt);
}

// Turns a lift at a given distance into an angle in half-turns, keeping the sign of height. A
// height equal to reach is 45 degrees, or 8192 / 32768 = 0.25.
float ChassisSpline::Amplitude(float height, float reach) const {
    const Angle16 a = Angle16(int32_t(std::atan2(AbsFloat(height), reach) * kRadiansToAngle16));
    const float x = float(a) / 32768.0f;
    return height < 0.0f ? -x : x;
}

// Restarting drops any pitch still running. The lever arm comes from the body's z dimension, while
// roll and shake use x.
void ChassisSpline::StartPitch(float height, float duration) {
    const float reach = mRigidBody != nullptr ? mRigidBody->GetDimension().z * 0.5f : 0.0f;
    mPitch.amplitude = Amplitude(height, reach);
    mPitch.duration = duration;
    mPitch.elapsed = mPitch.value = 0.0f;
}

void ChassisSpline::StartRoll(float height, float duration) {
    const float reach = mRigidBody != nullptr ? mRigidBody->GetDimension().x * 0.5f : 0.0f;
    mRoll.amplitude = Amplitude(height, reach);
    mRoll.duration = duration;
    mRoll.elapsed = mRoll.value = 0.0f;
}

void ChassisSpline::StartShake(float height, float period, float ramp, float duration) {
    const float reach = mRigidBody != nullptr ? mRigidBody->GetDimension().x * 0.5f : 0.0f;
    mShake.amplitude = Amplitude(height, reach);
    mShake.period = period;
    mShake.ramp = ramp;
    mShake.duration = duration;
    mShake.elapsed = mShake.value = 0.0f;
}

// ---- control

void ChassisSpline::SetMaxTilt(float degrees) {
    // The value spans both sides: SetTransform allows half of it each way, so 60 permits 30
    // degrees about each axis.
    mMaxTilt = ClampFloat(FiniteOrZero(degrees), 0.0f, 80.0f);
}

void ChassisSpline::SetSteering(float turns, float weight) {
    // mMaxSteering is 0.125 turns, so commands beyond 45 degrees either way are held there.
    mCommandedSteering = ClampSymmetric(FiniteOrZero(turns), mMaxSteering);
    mSteeringWeight = ClampFloat(FiniteOrZero(weight), 0.0f, 1.0f);
}

// Returns the inputs, locks, steering and tilt limit to neutral and passes the reset on to the
// engine when the owner has one. The animation mode and running effects are left alone.
void ChassisSpline::ResetControl() {
    if (mInput != nullptr) mInput->ClearInput();
    mBurnout = 0.0f;
    mFrontLock = mRearLock = 0;
    mCommandedSteering = mSteeringWeight = 0.0f;
    mMaxTilt = 60.0f;
    const PhysicsObject* owner = GetOwnerObject();
    INISCarEngine* engine =
        owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<INISCarEngine>() : nullptr;
    if (engine != nullptr) engine->ResetControl();
}

bool ChassisSpline::SetTransform(const Matrix4& m, bool replace, float dt) {
    // The effects advance before the early returns, so they run in every mode and even without a
    // body.
    UpdateEffects(dt);
    if (mRigidBody == nullptr) return false;
    IVehicle* vehicle = GetVehicle();
    const Vector3 position = Row(m, 3);
    // Fully animated means pinned: the body takes the whole transform, height and tilt included,
    // and both velocities are zeroed so that it does not drift.
    if (mMode == kFullyAnimated) {
        if (vehicle != nullptr) vehicle->SetSpeed(0.0f);
        mRigidBody->SetLinearVelocity(Vector3{});
        mRigidBody->SetAngularVelocity(Vector3{});
        mRigidBody->SetPosition(position);
        mRigidBody->SetOrientation(m);
        return true;
    }
    if (replace || mMode == kReplace) {
        // A replace asked for through the mode acts once, since the mode drops back to physical
        // here.
        mMode = kPhysical;
        const bool placed = vehicle != nullptr && vehicle->Place(position, Row(m, 2), true);
        if (vehicle != nullptr) vehicle->SetSpeed(0.0f);
        // Storing the new transform keeps the next step from reading the jump as a huge velocity.
        mLast = m;
        mRigidBody->SetLinearVelocity(Vector3{});
        mRigidBody->SetAngularVelocity(Vector3{});
        ResetControl();
        return placed;
    }

    float vx = 0.0f, vz = 0.0f, yawRate = 0.0f;
    // With almost no time elapsed the speeds stay 0 rather than being divided by a tiny dt.
    if (dt > 1e-6f) {
        vx = (position.x - mLast.m[3][0]) / dt;
        vz = (position.z - mLast.m[3][2]) / dt;
        yawRate = Wrap(Heading(Row(m, 2)) - Heading(Row(mLast, 2))) / dt;
    }
    mLast = m;
    const Vector3& p = mRigidBody->GetPosition();
    // Height, vertical speed and the x and z spin stay the body's own, because the suspension
    // governs them.
    mRigidBody->SetPosition(Vector3{position.x, p.y, position.z});
    const Vector3 v = mRigidBody->GetLinearVelocity();
    mRigidBody->SetLinearVelocity(Vector3{FiniteOrZero(vx), v.y, FiniteOrZero(vz)});
    const Vector3 w = mRigidBody->GetAngularVelocity();
    mRigidBody->SetAngularVelocity(Vector3{w.x, FiniteOrZero(yawRate), w.z});

    // The body may tilt only so far from the cinematic's up axis.
    Matrix4 body = mRigidBody->GetMatrix4();
    // The cross product of the two up axes has the sine of the tilt between them as its length,
    // and its x and z parts give the tilt about those axes. Clamping to 1 keeps rounding from
    // pushing asin out of its domain.
    const Vector3 c = Cross(Row(body, 1), Row(m, 1));
    const float limit = mMaxTilt * 0.5f / 360.0f;
    const float tz = std::asin(ClampSymmetric(c.z, 1.0f)) / kTurnsToRadians;
    const float tx = std::asin(ClampSymmetric(c.x, 1.0f)) / kTurnsToRadians;
    const float cz = ClampSymmetric(tz, limit), cx = ClampSymmetric(tx, limit);
    // Only the excess is rotated: with a limit of 0.083 turns, a tilt of 0.1 gives a turn of about
    // 0.017, and a tilt within the limit is left as it is.
    if (tz != cz) {
        Matrix4 r;
        Matrix4RotateZ(body, r, tz - cz);
        body = r;
    }
    if (tx != cx) {
        Matrix4 r;
        Matrix4RotateX(body, r, tx - cx);
        body = r;
    }
    // Then the cinematic's heading.
    const float turn = Wrap(Heading(Row(m, 2)) - Heading(Row(body, 2)));
    for (int r = 0; r < 3; ++r)
        SetRow(body, r, TurnAboutUp(Row(body, r), turn));
    mRigidBody->SetOrientation(body);
    return true;
}

// ---- behaviour

void ChassisSpline::Reset() {
    mWheelsInContact = 0;
    mAirTime = 0.0f;
    if (mRigidBody == nullptr) return;
    Matrix4 m = mRigidBody->GetMatrix4();
    SetRow(m, 3, mRigidBody->GetPosition());
    const Vector3 up = Row(m, 1);
    for (int i = 0; i < kNumWheels; ++i) {
        SplineWheel& w = mWheels[i];
        // The mount is held over the base reset so that it keeps its constructed value.
        const Vector3 mount = w.localOffset;
        w.WheelContact::Reset();
        w.localOffset = mount;
        w.compression = w.load = w.slipSpeed = w.slipAngle = w.lateralSpeed = 0.0f;
        w.force = Vector3{};
        w.position = ToWorld(m, mount);
        // A probe with no motion and no elapsed time finds the ground; a wheel whose probe fails
        // keeps zero compression.
        if (!w.Update(Vector3{}, Vector3{}, m, Vector3{}, 0.0f, w.radius, false, mRigidBody->GetCollider(),
                      2.0f * mRigidBody->GetDimension().y))
            continue;
        const float c = FiniteOrZero(
            ClampFloat(Vector3Dot(w.plane.normal, up), 0.0f, 1.0f) * GetRideHeight(i) + w.plane.d);
        w.compression = MaxFloat(c, 0.0f);
        if (w.compression > 0.0f) ++mWheelsInContact;
    }
}

void ChassisSpline::MatchSpeed(float speed) {
    for (SplineWheel& w : mWheels) {
        // Spin matches road speed, so slip reads 0. OnTaskSimulate sets the lock again from the
        // stored flags.
        w.angularVelocity = speed / w.radius;
        w.forwardSpeed = speed;
        w.slipSpeed = w.slipAngle = w.lateralSpeed = 0.0f;
        w.locked = 0;
    }
}

float ChassisSpline::GetWheelSlip(int i) const {
    const SplineWheel& w = W(i);
    const float v = w.forwardSpeed;
    // Multiplying by the direction makes extra spin positive both ways: at -10 m/s with the rim at
    // -12 the slip is 0.2. A stopped wheel on a moving car gives -1, and the floor prevents
    // division by zero.
    return (w.angularVelocity * w.radius - v) * (v < 0.0f ? -1.0f : 1.0f) / MaxFloat(AbsFloat(v), 1e-6f);
}

void ChassisSpline::GetWheelCentrePosition(Vector3& out, int i) const {
    const Vector3 up = mRigidBody != nullptr ? mRigidBody->GetUpVector() : Vector3{0.0f, 1.0f, 0.0f};
    // The stored position lies one radius below the wheel's centre along the body's up axis.
    out = Add(W(i).position, Scale(up, W(i).radius));
}

void ChassisSpline::OnTaskSimulate(float dt) {
    if (mInput == nullptr || mCollisionBody == nullptr || mRigidBody == nullptr) return;
    State s;
    ComputeState(dt, s);
    SyncCollisionBody(s, 0.0f, 0.0f, 0.0f, 0.0f);

    for (int i = 0; i < kNumWheels; ++i) {
        SplineWheel& w = mWheels[i];
        w.force = Vector3{};
        w.load = 0.0f;
        w.locked = i < 2 ? mFrontLock : mRearLock;
        // mSplit is the front axle's share, so 0 leaves the front undriven and 1 the rear; burnout
        // spins driven wheels only.
        const bool driven = i < 2 ? mSplit != 0.0f : mSplit != 1.0f;
        w.burnout = driven ? mBurnout : 0.0f;
    }

    mInput->SetGas(mBurnout != 0.0f ? 1.0f : 0.5f);
    // Locks on both axles show as the brake and a rear lock alone as the handbrake. The wheels
    // themselves stop through w.locked.
    if (mFrontLock) {
        mInput->SetBrake(mRearLock ? 1.0f : 0.0f);
        mInput->SetHandbrake(0.0f);
    } else if (mRearLock) {
        mInput->SetHandbrake(1.0f);
        mInput->SetBrake(0.0f);
    } else {
        mInput->SetBrake(0.0f);
        mInput->SetHandbrake(0.0f);
    }

    Suspension(s);

    bool touching = false;
    for (SplineWheel& w : mWheels) {
        w.Tick(dt);
        touching = touching || w.compression > 0.0f;
    }
    // Suspension has just refreshed the compressions, so this reflects the current step.
    mAirTime = touching ? 0.0f : mAirTime + dt;
    if (gCinematicAero > 0.0f) SimpleAero(s, mFrontAxle, mFrontAxle - mWheelbase, 10.0f, 1.0f);
}

void ChassisSpline::SteerFront(const State& s) {
    float a = 0.0f;
    if (s.speed > 1.0f) {
        a = std::atan2(s.localVelocity.x, AbsFloat(s.localVelocity.z)) / kTurnsToRadians;
        if (s.localVelocity.z < 0.0f) a = -a;
    }
    const float angle = (1.0f - 0.8f * AbsFloat(s.localVelocity.z / 50.0f)) * a * (1.0f - mSteeringWeight) +
                        mSteeringWeight * mCommandedSteering;
    mFrontSteer = ClampSymmetric(angle, mMaxSteering);
    const float r = mFrontSteer * kTurnsToRadians;
    mFrontHeading = Turn(s.matrix, Vector3{std::sin(r), 0.0f, std::cos(r)});
}

void ChassisSpline::Suspension(const State& s) {
    SteerFront(s);
    const float dt = s.dt;
    const Vector3 up = Row(s.matrix, 1);
    const Vector3 forward = Row(s.matrix, 2);
    const float damperLimit = mDamperLimit * 9.81f * s.mass;
    // Taken from last step's compressions before the loop overwrites them, so both wheels of an
    // axle get equal and opposite values.
    float antiRoll[4];
    antiRoll[0] = (mWheels[0].compression - mWheels[1].compression) * mAxle[0].antiRoll;
    antiRoll[1] = -antiRoll[0];
    antiRoll[2] = (mWheels[2].compression - mWheels[3].compression) * mAxle[1].antiRoll;
    antiRoll[3] = -antiRoll[2];

    float penetration = 0.0f;
    int contacts = 0;
    Vector3 force{}, torque{};
    const Vector3 centre = Add(Row(s.matrix, 3), s.worldCentreOfMass);
    for (int i = 0; i < kNumWheels; ++i) {
        SplineWheel& w = mWheels[i];
        const SimpleAxle& axle = mAxle[i / 2];
        const Vector3 heading = i < 2 ? mFrontHeading : forward;
        w.Update(s.angularVelocity, s.velocity, s.matrix, s.worldCentreOfMass, dt, w.radius,
                 w.compression > 0.0f, s.collider, 2.0f * s.dimension.y);
        float u = 0.0f;
        const float c = ProbedCompression(w, axle, up, w.compression > 0.0f, u, penetration);
        if (c > 1e-6f && u > ChassisSimple::kContactThreshold) {
            ++contacts;
            // w.compression still holds the previous step's value here, which makes this the
            // compression speed; it must not be updated before this line.
            float v = dt > 1e-6f ? (c - w.compression) / dt : 0.0f;
            float load = SimpleSuspensionLoad(axle, c, v, antiRoll[i], damperLimit);
            const Vector3& n = w.plane.normal;
            // For unit vectors this equals 1 - 4(heading.n)^2, so it fades load as the ground
            // tilts along the heading: 1 on the flat, 0.84 at a dot product of 0.2, and never
            // below 0.3.
            const float z = MaxFloat(0.3f, 4.0f * Vector3Dot(Cross(Cross(heading, n), heading), n) - 3.0f);
            Vector3 l = Cross(n, heading);
            Vector3Normalize(l);
            const float vf = Vector3Dot(w.pointVelocity, heading);
            const float vl = Vector3Dot(w.pointVelocity, l);
            load *= z;
            w.load = FiniteOrZero(load);
            w.slipAngle = std::atan2(vl, AbsFloat(vf)) / kTurnsToRadians;
            // The rim runs faster than the road by the burnout speed: at 10 m/s with burnout 5 and
            // radius 0.5 it spins at 30 rad/s and slipSpeed is 5. When locked, slipSpeed is -vf.
            w.angularVelocity = w.locked ? 0.0f : (vf + w.burnout) / w.radius;
            w.slipSpeed = w.radius * w.angularVelocity - vf;
            Vector3 f{};
            if (dt > 1e-6f) {
                const float quarter = s.mass * 0.25f;
                // Sized from the change in each ground speed since the last step, acting on a
                // quarter of the mass.
                f = Add(Scale(l, -quarter * (vl - w.lateralSpeed) / dt),
                        Scale(heading, quarter * (vf - w.forwardSpeed) / dt));
            }
            // Grip bounds the combined force, scaling both parts together so its direction is
            // kept. w.load already includes z, so the bound falls with its square.
            const float cap = w.load * z * axle.grip;
            const float length = Vector3Length(f);
            if (length > cap && length > 0.0f) f = Scale(f, cap / length);
            w.forwardSpeed = vf;
            w.lateralSpeed = vl;
            w.force = Add(f, Scale(up, w.load));
        } else {
            w.force = Vector3{};
            w.load = w.slipSpeed = w.slipAngle = 0.0f;
            // An airborne wheel keeps its spin unless it is locked.
            if (w.locked) w.angularVelocity = 0.0f;
        }
        w.compression = c;
        // At full ride height of compression the wheel sits at its mount; at 0 it hangs one ride
        // height below.
        const Vector3 local{w.localOffset.x, w.localOffset.y + c - axle.rideHeight, w.localOffset.z};
        w.position = ToWorld(s.matrix, local);
        force = Add(force, w.force);
        torque = Add(torque, Cross(Sub(w.position, centre), w.force));
    }
    if (contacts > 0) {
        // Only the vertical push and the pitch and roll reach the body.
        Vector3 f = Unturn(s.matrix, force);
        Vector3 t = Unturn(s.matrix, torque);
        // Sideways and forward force and yaw would fight the motion set by SetTransform. Tyre
        // forces still count through the pitch and roll torque.
        f.x = f.z = 0.0f;
        t.y = 0.0f;
        mRigidBody->Resolve(Turn(s.matrix, f), Turn(s.matrix, t));
    }
    if (penetration > 0.0f) {
        // The wheel positions rise with the body, or they would lag it by the correction until the
        // next step.
        for (SplineWheel& w : mWheels)
            w.position.y += penetration;
        mRigidBody->ModifyYPos(penetration);
    }
    mWheelsInContact = contacts;
}
