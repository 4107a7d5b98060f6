/*
 * Simulates a four-wheel car with a ground probe, spring, damper and tyre per wheel. The
 * constructor reads the tuning into per-axle figures, which the wheels then point to. A step
 * computes the state, seeds the wheels' factors, adds drive torque, steers, turns probe results
 * into loads and tyre forces, and resolves their sum on the rigid body. Much of this relies on
 * values left from the previous step, such as compression, load and contact count, so they are
 * overwritten late. Collisions arrive separately and leave a wall value that the next full step
 * uses and clears.
 */
#include "vehicle/chassis/ChassisSimple.h"

#include "ai/ICheater.h"
#include "ai/IInput.h"
#include "core/Math.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/ChassisShared.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>

namespace {

BehaviorFactory::Prototype gChassisSimpleClass(UCrc32("ChassisSimple"), &ChassisSimple::Create);

constexpr float kGravity = 9.81f;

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
Vector3 Normalised(Vector3 v) {
    Vector3Normalize(v);
    return v;
}
// Rows 0, 1 and 2 are the body's right, up and forward axes in the world, and row 3 is its
// position.
Vector3 Row(const Matrix4& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
// A body-axes point turned and moved into the world.
Vector3 ToWorld(const Matrix4& m, const Vector3& p) {
    return Add(Add(Add(Scale(Row(m, 0), p.x), Scale(Row(m, 1), p.y)), Scale(Row(m, 2), p.z)), Row(m, 3));
}
// Zero counts as positive, so the result is never 0 and a wheel that isn't turning still gets a
// brake direction.
float Sign(float x) {
    return x < 0.0f ? -1.0f : 1.0f;
}

// The elements of a keyed array; missing ones keep the values given.
void ReadArray(const Attrib::Instance& tuning, uint32_t key, float* out, uint32_t count) {
    // The buffer holds two floats, so count must not exceed 2.
    float v[2] = {};
    const uint32_t n = Physics::ReadElements(tuning, key, v, sizeof(float), count);
    for (uint32_t k = 0; k < n; ++k)
        out[k] = FiniteOrZero(v[k]);
}

// A surface factor; a missing one reads 1.
float SurfaceFactor(const Attrib::Instance& surface, uint32_t key) {
    float x = 1.0f;
    if (Physics::ReadElements(surface, key, &x, sizeof x, 1) != 1) return 1.0f;
    return FiniteOrZero(x);
}

template <class T> T* FindIn(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

// The collision message: the contact kind and the two owners' handles.
struct NotifyCollision {
    Hermes::Message header;
    uint32_t kind;
    uint32_t first;
    uint32_t second;
};
// The three 32-bit fields take 12 of the 28 bytes, which leaves 16 for the header. A change to
// either breaks the build here instead of changing the message's size unnoticed.
static_assert(sizeof(NotifyCollision) == 28);

} // namespace

// ---- the suspension and the tyre

float SimpleSuspensionLoad(const SimpleAxle& axle, float c, float& v, float antiRoll, float damperLimit) {
    // Past the knee the speed grows by a power below 1, which softens the damper on sharp bumps.
    // With a knee of 0.1 and an exponent of 0.5, a speed of 0.4 becomes 0.1 * sqrt(4) = 0.2. An
    // exponent of 1 or a knee of 0 leaves the speed alone.
    if (axle.knee > 1e-6f && axle.exponent < 1.0f && AbsFloat(v) > axle.knee)
        v = Sign(v) * axle.knee * std::pow(AbsFloat(v) / axle.knee, axle.exponent);
    // The rate rises with compression: at progression 2, spring 50000 and c 0.1 the force is 1.2 *
    // 0.1 * 50000 = 6000 N.
    const float spring = (axle.progression * c + 1.0f) * c * axle.spring;
    float damper = (v > 0.0f ? axle.compressionDamping : axle.extensionDamping) * v;
    if (damper > damperLimit) damper = 0.0f;
    // The ground can push but not pull, so a strong rebound or anti-roll term ends at 0 rather
    // than below it.
    return FiniteOrZero(MaxFloat(0.0f, damper + spring + antiRoll));
}

float ProbedCompression(const WheelContact& w, const SimpleAxle& axle, const Vector3& up, bool wasDown,
                        float& u, float& penetration) {
    u = ClampFloat(Vector3Dot(w.plane.normal, up), 0.0f, 1.0f);
    // With a ride height of 0.4 on level ground (u = 1), a plane distance of -0.3 gives 0.1 of
    // compression. At -0.2 it gives 0.2, and a travel of 0.15 then holds it at 0.15 and reports
    // 0.05 of penetration.
    float c = FiniteOrZero(axle.rideHeight * u + w.plane.d);
    if (!wasDown) penetration = MaxFloat(penetration, c - axle.travel);
    c = MaxFloat(c, 0.0f);
    if (c > axle.travel) {
        // The maximum is kept across the wheels because the caller passes the same variable for
        // each, and the body is lifted once by the worst case.
        penetration = MaxFloat(penetration, c - axle.travel);
        c = axle.travel;
    }
    return c;
}

// The mount, radius, axle link, lateral factor and brake inputs are left alone. Reset clears the
// brakes itself.
void SimpleWheel::ClearTyre() {
    load = lateralForce = longitudinalForce = driveTorque = 0.0f;
    slipSpeed = lateralSpeed = forwardSpeed = slipAngle = angularVelocity = 0.0f;
    smoothing[0] = smoothing[1] = 0.0f;
    friction = traction = 1.0f;
    locked = launch = 0;
    gripScale = 0.5f;
    compression = airTime = 0.0f;
    force = Vector3{};
}

// Expects friction, launch, gripScale and the drive share in driveTorque to be set for this step
// already. Brake torque is subtracted from that same driveTorque, so the caller must zero it
// before the next step.
void SimpleWheel::ComputeForces(float a, float x, float speed, float newLoad, float dt, float e) {
    const SimpleAxle figures = axleFigures != nullptr ? *axleFigures : SimpleAxle{};
    const float r = radius;
    // Load and lock still hold the previous step's values here. A wheel that carried nothing takes
    // up rolling speed as it lands, so it doesn't start with a false slip. This must stay above
    // the assignment to load.
    if (load <= 0.0f && !locked) angularVelocity = x / r;
    // forwardSpeed is still last step's value, so the difference is the acceleration. It has to be
    // taken before forwardSpeed is overwritten.
    const float acceleration = dt > 1e-6f ? (x - forwardSpeed) / dt : 0.0f;
    lateralSpeed = a;
    forwardSpeed = x;
    load = MaxFloat(newLoad, 0.0f);
    traction = 1.0f;
    locked = handbrake > 0.0f && axle == 1 ? 1 : 0;

    const bool braking = brake > 0.0f || handbrake > 0.0f;
    if (braking) {
        // Below 1 m/s the brake torque shrinks with the speed and reaches 0 at standstill. A
        // full-size torque would push the car back and forth through zero.
        if (AbsFloat(x) < 1.0f) {
            driveTorque -= x * (brake + handbrake) * load / r;
        } else {
            // 1.3558 turns lb ft into N m. Half brake with a brake torque of 1000 gives 0.5 * 1000
            // * 1.3558 * 4 * 2.5 = 6779 N m.
            const float b = brake * figures.brakeTorque * 1.3558f * 4.0f * 2.5f +
                            handbrake * handbrakeTorque * 1.3558f * 10.0f;
            driveTorque -= b * Sign(angularVelocity);
        }
    }

    // Taking the size of x keeps the angle within a quarter turn either way, and its sign follows
    // the sideways motion in reverse too. With a = 1 and x = 1 it is 0.125 turns.
    slipAngle = std::atan2(a, AbsFloat(x)) / kTurnsToRadians;
    slipSpeed = locked || launch ? angularVelocity * r - x : 0.0f;
    bool sliding = false;
    // Slip speed beyond gripScale breaks the tyre loose: with gripScale 0.5 and a slip of 2 m/s,
    // traction is 0.25.
    if (launch && AbsFloat(slipSpeed) > gripScale) {
        traction = gripScale / AbsFloat(slipSpeed);
        sliding = true;
    }

    // The force opposes the sideways motion and builds up over the first 0.0333334 of a turn,
    // which is 12 degrees.
    lateralForce = -Sign(slipAngle) * load * RampFloat(AbsFloat(slipAngle), 0.0f, 0.0333334f) *
                   lateralFactor * 1.54f * friction;
    const float grip = figures.grip;
    const float total = std::sqrt(slipSpeed * slipSpeed + a * a);
    const float drive = driveTorque / r;
    // A locked wheel drags along its total sliding direction, with the lengthwise part divided by
    // 1.5 and the sideways part multiplied by it. The test for total above 1 also keeps the
    // divisions from blowing up near standstill.
    if (locked && total > 1.0f) {
        longitudinalForce = grip * friction * load * slipSpeed / (total * 1.5f);
        lateralForce = grip * friction * load * (-a) * 1.5f / total;
    } else if (sliding) {
        const float g = grip * friction * (0.85f + 0.15f * RampFloat(speed, 13.4109f, 22.3515f)) * load /
                        MaxFloat(total, 1e-6f) * slipSpeed;
        // Sliding friction caps the drive force. A drive force in the same direction and no larger
        // is used as it is, so a slide can't push harder than the torque behind it.
        longitudinalForce = Sign(drive) == Sign(g) && AbsFloat(drive) <= AbsFloat(g) ? drive : g;
    } else {
        longitudinalForce = drive;
    }
    if (launch && !sliding && !locked) longitudinalForce += 10.0f * (r * smoothing[1] - acceleration) / r;

    // Both forces shrink together, which keeps their direction. With a limit of 4000, forces of
    // 3000 and 4000 have length 5000, so k is 0.8 and they become 2400 and 3200. Full brake raises
    // the limit to 3.5 times.
    const float limit = grip * load * friction * (1.0f + 2.5f * brake);
    const float length = std::sqrt(lateralForce * lateralForce + longitudinalForce * longitudinalForce);
    if (length > limit && length > 0.0f) {
        const float k = limit / length;
        lateralForce *= k;
        longitudinalForce *= k;
        traction *= k;
    }

    // Cornering drags the tyre back whichever way the car rolls.
    if (speed > 1.0f)
        longitudinalForce -= Sign(x) * AbsFloat(std::sin(kTurnsToRadians * slipAngle) * lateralForce) * e;
    else
        lateralForce *= MinFloat(AbsFloat(a), 1.0f);

    // The surface scales the rear tyres while they are not braked, after the friction circle has
    // been applied.
    if (!braking && axle == 1) {
        longitudinalForce *= SurfaceFactor(surface, SimpleSurfaceKey::kLongitudinal);
        lateralForce *= SurfaceFactor(surface, SimpleSurfaceKey::kLateral);
    }

    if (locked) {
        angularVelocity = 0.0f;
        smoothing[1] = 0.0f;
    } else if (launch && traction < 1.0f) {
        // Averaging with the previous value damps jumps in the net torque on a spinning wheel.
        smoothing[0] = 0.5f * (smoothing[0] + driveTorque - r * longitudinalForce);
        float s =
            (smoothing[0] - SurfaceFactor(surface, SimpleSurfaceKey::kRolling) * 1.5f * angularVelocity) /
                10.0f -
            slipSpeed * traction / (MaxFloat(dt, 1e-6f) * r);
        // Blends the wheel's own angular acceleration toward the one that matches the car. A
        // traction of 0.25 moves it a quarter of the way, and 1 would give plain rolling.
        s += (acceleration / r - s) * traction;
        smoothing[1] = FiniteOrZero(s);
        angularVelocity += dt * smoothing[1];
    } else {
        angularVelocity = x / r;
    }
    lateralForce = FiniteOrZero(lateralForce);
    longitudinalForce = FiniteOrZero(longitudinalForce);
    angularVelocity = FiniteOrZero(angularVelocity);
}

// ---- the chassis

Behavior* ChassisSimple::Create(const BehaviorParams& params) {
    // The record is fetched here just to check that it exists. Without it or an owner no chassis
    // is made, so callers must handle a null result.
    const SuspensionParams* record =
        params.params != nullptr ? params.params->Fetch<SuspensionParams>(SuspensionParams::kType) : nullptr;
    if (record == nullptr || params.owner == nullptr) return nullptr;
    return new ChassisSimple(params);
}

ChassisSimple::ChassisSimple(const BehaviorParams& params)
    : Chassis(params, 0), IAttributeable(params.owner) {
    FindSimpleSiblings();
    if (ISimable* simable = GetOwnerSimable())
        Sim::Collision::AddListener(this, simable->GetInstanceHandle(), "ChassisSimple");
    ReadTuning();
}

ChassisSimple::~ChassisSimple() {
    // The listener registration holds a pointer to this object, so it has to go before the object
    // does.
    Sim::Collision::RemoveListener(this);
}

void ChassisSimple::FindSimpleSiblings() {
    mCheater = FindIn<ICheater>(GetOwnerObject());
}

void ChassisSimple::OnBehaviorChange(const UCrc32& mechanic) {
    Chassis::OnBehaviorChange(mechanic);
    // The cached pointer belongs to the owner's AI behavior, so it is looked up again when that
    // mechanic changes.
    if (mechanic == BEHAVIOR_MECHANIC_AI) FindSimpleSiblings();
}

void ReadSimpleAxles(const Attrib::Instance& tuning, SimpleAxle axles[2]) {
    auto f = [&tuning](uint32_t offset) { return FiniteOrZero(TuningLayoutFloat(tuning, offset)); };
    float compression[2] = {}, extension[2] = {}, grip[2] = {1.0f, 1.0f};
    // The damping rates are one (front, rear) pair.
    Physics::ReadElements(tuning, SimpleKey::kCompressionDamping, compression, sizeof compression, 1);
    Physics::ReadElements(tuning, SimpleKey::kExtensionDamping, extension, sizeof extension, 1);
    ReadArray(tuning, SimpleKey::kGrip, grip, 2);
    for (int a = 0; a < 2; ++a) {
        // Front and rear figures sit side by side as floats, so the rear one is 4 bytes further
        // on.
        const uint32_t o = a != 0 ? 4u : 0u;
        SimpleAxle& x = axles[a];
        x.rideHeight = f(ChassisLayout::kRideHeight + o) * kInchToMetre;
        x.travel = f(ChassisLayout::kTravel + o) * kInchToMetre;
        x.spring = f(ChassisLayout::kSpringRate + o) * kLbPerInchToNPerMetre;
        x.progression = f(ChassisLayout::kSpringProgression + o);
        x.knee = f(HumanLayout::kDamperKnee + o) * kInchToMetre;
        // A softening of 0 gives exponent 1, which turns the knee off in SimpleSuspensionLoad.
        x.exponent = 1.0f - f(HumanLayout::kDamperSoftening + o);
        x.antiRoll = f(HumanLayout::kAntiRoll + o) * kLbPerInchToNPerMetre;
        // The inner check catches a bad tuning value and the outer one a product that overflows.
        x.compressionDamping = FiniteOrZero(FiniteOrZero(compression[a]) * kLbPerInchToNPerMetre);
        x.extensionDamping = FiniteOrZero(FiniteOrZero(extension[a]) * kLbPerInchToNPerMetre);
        x.brakeTorque = f(HumanLayout::kBrakeTorque + o);
        x.grip = grip[a];
        x.track = f(HumanLayout::kTrackWidth + o);
    }
}

Vector3 SimpleWheelMount(const Attrib::Instance& tuning, const SimpleAxle& axle, int i, float halfHeight) {
    const int a = (i & 3) / 2;
    const float section =
        FiniteOrZero(TuningLayoutFloat(tuning, HumanLayout::kSectionWidth + (a != 0 ? 4u : 0u)));
    const float front = FiniteOrZero(TuningLayoutFloat(tuning, ChassisLayout::kFrontAxle));
    const float wheelbase = FiniteOrZero(TuningLayoutFloat(tuning, ChassisLayout::kWheelbase));
    // Half the track less the tyre width puts the mount at the tyre's middle: a track of 1.6 and a
    // section of 200 give 0.7. Even wheels go left and wheels 2 and 3 sit one wheelbase behind the
    // front axle.
    const float x = FiniteOrZero((axle.track - section / 1000.0f) * 0.5f);
    return Vector3{(i & 1) == 0 ? -x : x, -halfHeight, a == 0 ? front : front - wheelbase};
}

float SimpleWheelRadius(const Attrib::Instance& tuning, int i) {
    // The lower bound protects the divisions by radius in ComputeForces and MatchSpeed.
    return MaxFloat(FiniteOrZero(TireRadius(tuning, (i & 3) >= 2)), 0.1f);
}

void ChassisSimple::ReadTuning() {
    auto f = [this](uint32_t offset) { return FiniteOrZero(TuningLayoutFloat(mTuning, offset)); };
    // The axles come first because the wheel loop below needs their track for the mounts.
    ReadSimpleAxles(mTuning, mAxle);
    mSteeringScale = 1.0f;
    ReadArray(mTuning, SimpleKey::kSteeringScale, &mSteeringScale, 1);
    mYawScale = 1.0f;
    ReadArray(mTuning, SimpleKey::kYawScale, &mYawScale, 1);
    mHandbrakeTorque = f(HumanLayout::kHandbrakeTorque);
    mDamperLimit = f(HumanLayout::kDamperCap);
    mSplit = f(HumanLayout::kDriveSplit);
    mFrontAxle = f(ChassisLayout::kFrontAxle);
    mWheelbase = f(ChassisLayout::kWheelbase);
    const float halfHeight = mRigidBody != nullptr ? FiniteOrZero(mRigidBody->GetDimension().y) : 0.0f;
    for (int i = 0; i < kNumWheels; ++i) {
        SimpleWheel& w = mWheels[i];
        const int axle = i / 2;
        w.index = i;
        w.axle = axle;
        // This points into the chassis itself, so the wheels see later changes to mAxle and must
        // not outlive it.
        w.axleFigures = &mAxle[axle];
        w.radius = SimpleWheelRadius(mTuning, i);
        w.handbrakeTorque = mHandbrakeTorque;
        w.gripScale = 0.5f;
        w.lateralFactor = 1.0f;
        w.friction = 1.0f;
        w.localOffset = SimpleWheelMount(mTuning, mAxle[axle], i, halfHeight);
    }
}

void ChassisSimple::Reset() {
    mWheelsInContact = 0;
    mWall = mAirTime = mRestTime = 0.0f;
    Matrix4 m = Matrix4Identity();
    if (mRigidBody != nullptr) {
        m = mRigidBody->GetMatrix4();
        const Vector3& p = mRigidBody->GetPosition();
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
        m.m[3][3] = 1.0f;
    }
    for (int i = 0; i < kNumWheels; ++i) {
        SimpleWheel& w = mWheels[i];
        // The mount is tuning data rather than contact state, so it is carried across the contact
        // reset.
        const Vector3 mount = w.localOffset;
        w.WheelContact::Reset();
        w.localOffset = mount;
        w.ClearTyre();
        w.brake = w.handbrake = 0.0f;
        if (mRigidBody == nullptr) continue;
        // Probes at zero velocity and zero time step, so the wheels find the ground where the car
        // stands. A failed probe leaves the wheel in the air.
        if (!w.Update(Vector3{}, Vector3{}, m, Vector3{}, 0.0f, w.radius, false, mRigidBody->GetCollider(),
                      2.0f * mRigidBody->GetDimension().y))
            continue;
        const float c = FiniteOrZero(GetRideHeight(i) + w.plane.d);
        if (c > 1e-6f) {
            w.compression = c;
            ++mWheelsInContact;
        }
        w.position = ToWorld(m, w.localOffset);
    }
}

void ChassisSimple::MatchSpeed(float speed) {
    for (SimpleWheel& w : mWheels) {
        w.forwardSpeed = speed;
        // Sets pure rolling, so the next step sees no slip: 33 m/s on a 0.33 m radius is 100
        // rad/s.
        w.angularVelocity = speed / w.radius;
        w.traction = 1.0f;
        w.slipSpeed = w.slipAngle = 0.0f;
        w.smoothing[0] = w.smoothing[1] = 0.0f;
        w.brake = w.handbrake = 0.0f;
        w.locked = 0;
    }
}

float ChassisSimple::GetWheelSlip(int i) const {
    const SimpleWheel& w = W(i);
    const float v = w.forwardSpeed;
    // The sign of v makes wheelspin positive in both directions: 22 against 20 gives 0.1, and so
    // does -22 against -20. The floor avoids dividing by zero at standstill.
    return (w.angularVelocity * w.radius - v) * Sign(v) / MaxFloat(AbsFloat(v), 1e-6f);
}

void ChassisSimple::GetWheelCentrePosition(Vector3& out, int i) const {
    const Vector3 up = mRigidBody != nullptr ? mRigidBody->GetUpVector() : Vector3{0.0f, 1.0f, 0.0f};
    out = Add(W(i).position, Scale(up, W(i).radius));
}

float ChassisSimple::GetWheelSteer(int i) const {
    return (i & 3) < 2 ? mSteer[i & 1] / kTurnsToRadians : 0.0f;
}

void ChassisSimple::OnCollision(const Sim::Collision::Info& info) {
    NotifyCollision message{Hermes::Message(Hermes::Kinds::kMNotifyCollision, sizeof(NotifyCollision)),
                            info.flags & Sim::Collision::Info::kKindMask, info.firstOwner, info.secondOwner};
    // The message goes out before the filters below, which concern the wall value alone.
    message.header.Send(Hermes::Ports::kGameplay);

    if ((info.flags & Sim::Collision::Info::kKindMask) != Sim::Collision::Info::kWorldObject) return;
    // Takes near-vertical surfaces only, and a nonzero mWall means an earlier hit in this step has
    // already been recorded.
    if (AbsFloat(info.normal[1]) >= 0.1f || mWall != 0.0f || mCollisionBody == nullptr ||
        mRigidBody == nullptr)
        return;
    const Vector3 relative{info.normalRelativeVelocity[0], info.normalRelativeVelocity[1],
                           info.normalRelativeVelocity[2]};
    if (Vector3Length(relative) >= 7.5f) return;
    const Matrix4 m = mRigidBody->GetMatrix4();
    const Vector3 normal{info.normal[0], info.normal[1], info.normal[2]};
    const Vector3 forward = Row(m, 2);
    if (Vector3Dot(normal, forward) > 0.0f) return;
    const Vector3 point{info.point[0], info.point[1], info.point[2]};
    const float ahead = Vector3Dot(Sub(point, mRigidBody->GetPosition()), forward);
    // The hit must lie in the front quarter of the half length, so side scrapes don't count.
    if (ahead <= 0.75f * mRigidBody->GetDimension().z) return;
    // The sign tells which side the wall faces and the size grows as the hit gets more head-on: f
    // of 0.6 gives 0.4, -0.6 gives -0.4, and 0 gives -1.
    const float f = Vector3Dot(normal, Row(m, 0));
    mWall = f > 0.0f ? 1.0f - f : -1.0f - f;
}

void ChassisSimple::OnTaskSimulate(float dt) {
    if (mInput == nullptr || mCollisionBody == nullptr || mRigidBody == nullptr ||
        !mCollisionBody->IsModeling())
        return;
    State s;
    ComputeState(dt, s);
    SyncCollisionBody(s, 0.0f, mWheelsInContact > 1 ? 2.0f : (mWheelsInContact == 0 ? -10.0f : 0.0f), 0.0f,
                      0.0f);
    // After more than three seconds at rest the forces are skipped entirely. The test runs again
    // each step, so throttle or a push wakes the car.
    if (mRestTime > 3.0f && RestTest(s) == 1) return;

    const WheelFactors factors = SimpleWheelFactors(s);
    for (SimpleWheel& w : mWheels) {
        w.gripScale = factors.gripScale;
        w.lateralFactor = factors.lateral;
        w.friction = factors.longitudinal;
        // DriveTorque and the brakes add to driveTorque, so it must start from 0.
        w.driveTorque = w.lateralForce = w.longitudinalForce = 0.0f;
        w.force = Vector3{};
        w.launch = 0;
    }

    // The rear grips a little harder while the tail slides. The slip is the
    // vehicle's own (taken over the forward speed's size, so it holds in
    // reverse too); the chassis's forward-only figure stands in without one.
    const IVehicle* vehicle = GetVehicle();
    const float slip = vehicle != nullptr ? FiniteOrZero(vehicle->GetSlip()) : s.slipAngle;
    const float y = AbsFloat(slip - 0.25f * s.localAngularVelocity.y / kTurnsToRadians);
    const float rear = s.driverClass == DRIVER_REMOTE
                           ? 1.0f
                           : 1.0f + 0.15f * RampFloat(s.speed, 0.0f, 20.0f) * RampFloat(y, 0.0f, 0.0972223f);
    // Replaces the factor just set for the rear pair. It must precede DriveTorque, which
    // multiplies friction further.
    mWheels[2].friction = mWheels[3].friction = rear;

    SimpleAero(s, mFrontAxle, mFrontAxle - mWheelbase, 10.0f, 1.0f);
    DriveTorque(s);
    SuspensionAndTyres(s);

    bool touching = false;
    for (SimpleWheel& w : mWheels) {
        w.Tick(dt);
        touching = touching || w.compression > 0.0f;
    }
    // Steer has used the value by now. Clearing it lets OnCollision record a new hit.
    mWall = 0.0f;
    mAirTime = touching ? 0.0f : mAirTime + dt;
    if (RestTest(s) == 1) {
        for (SimpleWheel& w : mWheels)
            w.angularVelocity = w.slipSpeed = w.forwardSpeed = w.slipAngle = 0.0f;
        mRestTime += dt;
    } else {
        mRestTime = 0.0f;
    }
}

void ChassisSimple::DriveTorque(const State& s) {
    const float torque = mTransmission != nullptr ? FiniteOrZero(mTransmission->GetDriveTorque()) : 0.0f;
    if (AbsFloat(torque) <= 1e-6f) return;
    const bool staging = (s.flags & State::FLAG_STAGING) != 0;
    const uint8_t launch = staging || (s.gear <= 3 && s.gas > 0.5f) ? 1 : 0;
    const float multiplier = s.nosMultiplier * (staging ? 0.25f : 1.0f);
    for (SimpleWheel& w : mWheels) {
        if (w.compression <= 0.0f) continue;
        // Each axle's share is halved between its wheels: torque 1000 with a split of 0.4 gives
        // 200 per front wheel and 300 per rear wheel.
        const float share = w.axle == 0 ? mSplit : 1.0f - mSplit;
        if (!w.locked) w.driveTorque += torque * share * 0.5f;
        w.launch = launch;
        w.friction *= multiplier;
    }
}

void ChassisSimple::Steer(const State& s) {
    // With inputs from 0 to 1 the lock runs from 45 degrees at full gas to 60 when braking or off
    // the gas. A gas of 0.4 alone gives 54.
    mSteeringLock = 45.0f + 15.0f * MaxFloat(MaxFloat(s.handbrake, s.brake), 1.0f - s.gas);
    const float turns = mSteeringScale * mSteeringLock * s.steering / 360.0f;
    AckermannResult r;
    AckermannSteerSimple(turns, mWheelbase, mAxle[0].track, 0.0f, s.matrix, r);
    mSteer[0] = r.left;
    mSteer[1] = r.right;
    mHeading[0] = r.leftHeading;
    mHeading[1] = r.rightHeading;

    if (mWall != 0.0f && mWheelsInContact >= 3 && s.gas > 0.0f) {
        const float b = s.steering * s.gas * 0.125f;
        // Steering against the sign of mWall gets no help. Steering 0.5 at full gas with mWall 0.4
        // adds 0.0625 * 0.4 = 0.025 rad/s about the up axis.
        if (!(b * mWall < 0.0f)) {
            const Vector3 up = Row(s.matrix, 1);
            mRigidBody->SetAngularVelocity(
                Add(mRigidBody->GetAngularVelocity(), Scale(up, b * AbsFloat(mWall))));
        }
    }
}

void ChassisSimple::SuspensionAndTyres(const State& s) {
    Steer(s);
    const float dt = s.dt;
    const float e =
        s.driverClass == DRIVER_RACER && mCheater != nullptr ? 0.23f + 0.27f * mCheater->GetCatchUp() : 0.5f;
    const Vector3 up = Row(s.matrix, 1);
    const Vector3 forward = Row(s.matrix, 2);
    // The tuned limit is a multiple of the car's weight.
    const float damperLimit = mDamperLimit * kGravity * s.mass;

    float antiRoll[4];
    // Uses last step's compressions of both wheels, so it has to run before the loop overwrites
    // them. At 0.08 against 0.05 and a rate of 20000, the left gets +600 N and the right -600 N.
    antiRoll[0] = (mWheels[0].compression - mWheels[1].compression) * mAxle[0].antiRoll;
    antiRoll[1] = -antiRoll[0];
    antiRoll[2] = (mWheels[2].compression - mWheels[3].compression) * mAxle[1].antiRoll;
    antiRoll[3] = -antiRoll[2];

    float penetration = 0.0f;
    int contacts = 0;
    for (int i = 0; i < kNumWheels; ++i) {
        SimpleWheel& w = mWheels[i];
        const SimpleAxle& axle = mAxle[w.axle];
        w.brake = s.brake;
        w.handbrake = w.axle == 1 ? s.handbrake : 0.0f;
        const Vector3 heading = w.axle == 0 ? mHeading[i] : forward;

        w.Update(s.angularVelocity, s.velocity, s.matrix, s.worldCentreOfMass, dt, w.radius,
                 w.compression > 0.0f, s.collider, 2.0f * s.dimension.y);
        float u = 0.0f;
        const float c = ProbedCompression(w, axle, up, w.compression > 0.0f, u, penetration);

        // Ground tilted more than about 78 degrees from the body's up axis bears no load, so a
        // wall is not taken for road.
        if (c > 1e-6f && u > kContactThreshold) {
            ++contacts;
            float v = dt > 1e-6f ? (c - w.compression) / dt : 0.0f;
            const float load = SimpleSuspensionLoad(axle, c, v, antiRoll[i], damperLimit);
            // Normal cross heading points to the wheel's right along the ground, and crossing that
            // with the normal again gives the rolling direction.
            const Vector3 n = Normalised(Cross(w.plane.normal, heading));
            const float lateral = Vector3Dot(n, w.pointVelocity);
            w.ComputeForces(lateral, s.localVelocity.z, s.speed, load, dt, e);
            // Limits the side force to what would stop a quarter of the car's mass within this
            // step, so it can't throw the car back the other way. At 0.1 m/s, 1500 kg and 1/60 s
            // that is 2250 N.
            const float cap = dt > 1e-6f ? AbsFloat(lateral) / dt * s.mass * 0.25f : 0.0f;
            w.lateralForce = ClampSymmetric(w.lateralForce, cap);
            const Vector3 along = Normalised(Cross(n, w.plane.normal));
            w.force =
                Add(Add(Scale(n, w.lateralForce), Scale(along, w.longitudinalForce)), Scale(up, w.load));
        } else {
            w.force = Vector3{};
            w.load = w.lateralForce = w.longitudinalForce = 0.0f;
            w.slipSpeed = w.slipAngle = 0.0f;
            w.locked = w.handbrake > 0.0f && w.axle == 1 ? 1 : 0;
            // Off the ground the drive torque spins the wheel freely against an inertia of 10,
            // unless the handbrake holds it.
            w.angularVelocity = w.locked ? 0.0f : w.angularVelocity + w.driveTorque / 10.0f * dt;
        }
        w.airTime = c == 0.0f ? w.airTime + dt : 0.0f;
        // Stored last because the contact flag, compression speed and air time above need the old
        // value or the fresh c.
        w.compression = c;
    }

    if (contacts > 0) {
        Vector3 force{}, torque{};
        const Vector3 centre = Add(Row(s.matrix, 3), s.worldCentreOfMass);
        for (SimpleWheel& w : mWheels) {
            const Vector3 local{w.localOffset.x, w.localOffset.y + w.compression - mAxle[w.axle].rideHeight,
                                w.localOffset.z};
            w.position = ToWorld(s.matrix, local);
            force = Add(force, w.force);
            torque = Add(torque, Cross(Sub(w.position, centre), w.force));
        }
        const float yaw = Vector3Dot(torque, up);
        // Adding yaw times (scale - 1) scales the turning part alone and leaves pitch and roll as
        // they are: 2000 at a scale of 1.2 becomes 2400.
        torque = Add(torque, Scale(up, yaw * (mYawScale - 1.0f)));
        mRigidBody->Resolve(force, torque);
    }
    if (penetration > 0.0f) {
        // The stored wheel positions move with the body, so they still match it after the lift.
        for (SimpleWheel& w : mWheels)
            w.position.y += penetration;
        mRigidBody->ModifyYPos(penetration);
    }
    // On landing with no wheel down before, half the spin about the up axis is removed.
    // mWheelsInContact must still hold the previous count here, so it is updated afterwards.
    if (contacts > 0 && mWheelsInContact == 0) {
        const Vector3 w = mRigidBody->GetAngularVelocity();
        mRigidBody->SetAngularVelocity(Sub(w, Scale(up, 0.5f * Vector3Dot(w, up))));
    }
    mWheelsInContact = contacts;
}
