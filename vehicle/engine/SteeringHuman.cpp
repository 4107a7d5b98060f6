/*
 * Turns a step's steering input into a wheel angle. GetMaxAngle judges from rear slip whether the
 * car is counter-steering and sets mCounterSteerActive and mAngleLimit; Update picks the formula
 * for the control kind, and GetInfo reads both fields for the display. GetMaxAngle,
 * GetSteeringRate and CounterSteerControl also advance timers, averages or states, so a second
 * call within a step would advance them twice. The previous input and angle are overwritten last
 * because the steering rate is worked out from them. Drift adds a road-following controller whose
 * share of the angle grows with the assist level.
 */
#include "vehicle/engine/SteeringHuman.h"

#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Database.h"
#include "core/Curve.h"
#include "core/Math.h"
#include "game/events/Collision.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringRules.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A table of the table class, or none.
Attrib::AttribAccessor416 TableRecord(uint32_t key) {
    return Attrib::AttribAccessor416(kThrottleTableClassKey,
                                     Attrib::FindCollection(kThrottleTableClassKey, key));
}

float SignOf(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// The curve with inputs and outputs swapped; empty unless the outputs rise
// strictly (only then is there an inverse).
void InvertCurve(const Curve& c, Curve& out) {
    // The output is emptied first, so each early return below leaves an empty curve rather than
    // the old inverse.
    out.ReleaseClone();
    out = Curve();
    const int n = c.PointCount();
    if (n < 2 || c.X == nullptr || c.Y == nullptr) return;
    // Points in absolute units, then renormalised over the swapped ranges.
    std::vector<float> x(n), y(n), y2(n);
    for (int i = 0; i < n; ++i) {
        x[i] = c.yMin + c.Y[i] * (c.yMax - c.yMin);
        y[i] = c.xMin + c.X[i] * (c.xMax - c.xMin);
        // Written as a negated test so that a NaN ends the inversion as well as a flat or falling
        // step.
        if (i > 0 && !(x[i] > x[i - 1])) return;
    }
    Curve swapped;
    swapped.xMin = x.front();
    swapped.xMax = x.back();
    swapped.yMin = c.xMin;
    swapped.yMax = c.xMax;
    // sx is above zero because the loop has proved the values strictly rising over at least two
    // points; sy has no such proof and is tested before dividing.
    const float sx = swapped.xMax - swapped.xMin;
    const float sy = swapped.yMax - swapped.yMin;
    for (int i = 0; i < n; ++i) {
        x[i] = (x[i] - swapped.xMin) / sx;
        y[i] = sy != 0.0f ? (y[i] - swapped.yMin) / sy : 0.0f;
    }
    SplineSecondDerivatives(x.data(), y.data(), n, 1000.0f, 1000.0f, y2.data());
    swapped.X = x.data();
    swapped.Y = y.data();
    swapped.Y2 = y2.data();
    swapped.xCount = swapped.yCount = swapped.y2Count = uint32_t(n);
    out.Clone(swapped);
    // The swapped curve only borrows the vectors' buffers, so the clone is taken while they are
    // alive and the pointers are dropped before they go.
    swapped.Clear();
}

float Table(const Physics::Core::ThrottleTable& t, float x) {
    return FiniteOrZero(t.Lookup(x));
}

} // namespace

// ---- SteeringHuman

SteeringHuman::SteeringHuman() : SteeringHuman(kRacing, 45.0f) {}

SteeringHuman::SteeringHuman(int kind, float maxAngle)
    : mMaxAngle(maxAngle), mKind(kind), mTableRecords{TableRecord(SteeringTables::kDigital),
                                                      TableRecord(SteeringTables::kDigitalSpeedChallenge),
                                                      TableRecord(SteeringTables::kDigitalDrift),
                                                      TableRecord(SteeringTables::kInputSpeed),
                                                      TableRecord(SteeringTables::kOutputRate)} {
    // Each index must match the order of the keys in the initialiser above.
    mTables.digital = LoadThrottleTable(mTableRecords[0]);
    mTables.digitalSpeedChallenge = LoadThrottleTable(mTableRecords[1]);
    mTables.digitalDrift = LoadThrottleTable(mTableRecords[2]);
    mTables.inputSpeed = LoadThrottleTable(mTableRecords[3]);
    mTables.outputRate = LoadThrottleTable(mTableRecords[4]);
    const Attrib::Instance table(SteeringKey::kResponseClass, SteeringKey::kResponseCollection);
    Curve response;
    ReadCurveAttribute(table, SteeringKey::kResponseCurve, response);
    SetResponseCurve(response);
    Reset();
    // Reset sets the lock to 45, so the requested one is put back here, such as 30 for drift. A
    // later Reset leaves 45 until SetLock is called.
    mMaxAngle = maxAngle;
}

SteeringHuman::~SteeringHuman() = default;

// The inverse is rebuilt along with the curves because GetInfo uses it to turn an angle limit back
// into a control position.
void SteeringHuman::SetResponseCurve(const Curve& curve) {
    mResponse.Clone(curve);
    mAssisted.Clone(curve);
    InvertCurve(mAssisted, mInverse);
}

int SteeringHuman::KindOf(int drivingMode) {
    switch (drivingMode) {
    case IVehicle::RACE_MODE_DRAG:
        return kDrag;
    case IVehicle::RACE_MODE_DRIFT:
        return kDrift;
    case IVehicle::RACE_MODE_SPEED:
        return kSpeedChallenge;
    default:
        return kRacing;
    }
}

std::unique_ptr<SteeringHuman> SteeringHuman::Create(int drivingMode) {
    switch (KindOf(drivingMode)) {
    case kDrag:
        return std::make_unique<SteeringDrag>();
    case kDrift:
        return std::make_unique<SteeringDrift>();
    case kSpeedChallenge:
        return std::make_unique<SteeringSpeedChallenge>();
    default:
        return std::make_unique<SteeringRacing>();
    }
}

// The pointers are kept but not owned, so they must stay valid until the next Bind.
void SteeringHuman::Bind(ICollisionBody* body, IVehicle* vehicle, const Attrib::Instance& tuning,
                         IVehicleAI* ai) {
    mBody = body;
    mVehicle = vehicle;
    mTuning = tuning;
    mAI = ai;
}

void SteeringHuman::Update(const SteeringInput&, float) {}

void SteeringHuman::Reset() {
    mInputWindow.Reset(0.0f);
    mInputSpeedWindow.Reset(0.0f);
    mAngle = 0.0f;
    mPreviousInput = 0.0f;
    mMaxAngle = 45.0f;
    mAngleLimit = 45.0f;
    mImpactHold = 0.0f;
    mFrontWall = 0.0f;
    mRearWall = 0.0f;
    mOutput = 0.0f;
    mCounterSteerActive = 0;
    mSideChanges = 0;
    mCounterSteerHold = 0.0f;
    mCounterSteerSide = 0;
}

void SteeringHuman::GetInfo(SteeringInfo& out) const {
    out.counterSteerActive = mCounterSteerActive;
    out.output = mOutput;
    out.lockConstant = 0.1250001f;
    out.displayLock = mAngleLimit / 360.0f;
    if (mCounterSteerActive) {
        const float range = DisplayRange();
        out.lockConstant = CounterSteerLockConstant();
        // The limit becomes a share of the range, the inverse gives the control position that
        // yields this share, and the result is scaled back to turns. In drift, a limit of 60 gives
        // 60 * 0.7 / 75 = 0.56; were the curve a straight line, the lock would be 0.56 * 75 / 360,
        // about 0.117 turns.
        out.displayLock = mInverse.GetValue(mAngleLimit * DisplayLimitScale() / range) * range / 360.0f;
    }
}

float SteeringHuman::GetSteeringRate(const SteeringInput&) {
    return 0.0f;
}

float SteeringHuman::GetMaxAngle(const SteeringInput&) {
    return 0.0f;
}

float SteeringHuman::BandValue(uint32_t key, float speed) const {
    const Attrib::Attribute a = mTuning.Get(key);
    // The element size is checked before the copy, so a missing or smaller attribute reads 0
    // instead of running past its data.
    if (Physics::ElementSize(a) < sizeof(float)) return 0.0f;
    const int band = SpeedBand(speed, int(a.GetLength()));
    const void* p = a.GetElementPointer(uint32_t(band));
    if (p == nullptr) return 0.0f;
    float v;
    std::memcpy(&v, p, sizeof v);
    return FiniteOrZero(v);
}

float SteeringHuman::BandPairSecond(uint32_t key, float speed) const {
    const Attrib::Attribute a = mTuning.Get(key);
    if (Physics::ElementSize(a) < 2 * sizeof(float)) return 0.0f;
    const int band = SpeedBand(speed, int(a.GetLength()));
    const uint8_t* p = static_cast<const uint8_t*>(a.GetElementPointer(uint32_t(band)));
    if (p == nullptr) return 0.0f;
    float v;
    // The element is a pair of floats; skipping one float reaches the second.
    std::memcpy(&v, p + sizeof(float), sizeof v);
    return FiniteOrZero(v);
}

float SteeringHuman::LayoutValue(uint32_t offset) const {
    const Physics::VehicleView v(mTuning);
    return v.IsValid() ? FiniteOrZero(v.Float(offset)) : 0.0f;
}

// Must follow GetSteeringRate within a step: that method takes the difference from mPreviousInput,
// which would be zero if this step's input were already stored.
void SteeringHuman::RecordInput(float input) {
    mPreviousInput = input;
    mInputWindow.Record(input, Sim::GetTime());
}

void SteeringHuman::OnCollision(const Sim::Collision::Info& info) {
    using Info = Sim::Collision::Info;
    // A contact flagged with the first side immovable adds no speed change to the impact hold.
    const float change = (info.flags & Info::kFirstImmovable) != 0 ? 0.0f : info.firstSpeedChange;
    mImpactHold = RaiseImpactHold(mImpactHold, change);

    // Only upright surfaces count as walls, so the normal must be nearly level. The negated tests
    // here and below also turn away NaN.
    if (mBody == nullptr || !(AbsFloat(info.normal[1]) < 0.1f)) return;
    const Vector3 relative{info.normalRelativeVelocity[0], info.normalRelativeVelocity[1],
                           info.normalRelativeVelocity[2]};
    if (!(Vector3Length(relative) < 7.5f)) return;
    const UCOM::Object* owner = mBody->GetOwner();
    const IRigidBody* rb = owner != nullptr ? owner->QueryInterface<IRigidBody>() : nullptr;
    if (rb == nullptr) return;
    const Vector3 n{info.normal[0], info.normal[1], info.normal[2]};
    const Vector3 forward = rb->GetForwardVector();
    const Vector3 right = rb->GetRightVector();
    const float f = Vector3Dot(n, forward);
    const float r = Vector3Dot(n, right);
    const Vector3& pos = rb->GetPosition();
    const Vector3 arm{info.point[0] - pos.x, info.point[1] - pos.y, info.point[2] - pos.z};
    const float z = Vector3Dot(arm, forward);
    const float h = rb->GetDimension().z;
    const Vector3 v{info.firstVelocity[0], info.firstVelocity[1], info.firstVelocity[2]};
    // A wall in front needs a slow car, a normal that does not point forward and a contact well
    // ahead of the centre. Zero means no wall yet, so the first contact wins until Update clears
    // the field. The sign tells the side and the size grows as the hit gets more head-on: r = 0.25
    // stores 0.75, r = -0.25 stores -0.75.
    if (mFrontWall == 0.0f && Vector3Length(v) < 2.5f && f <= 0.0f && z > 0.75f * h)
        mFrontWall = r > 0.0f ? 1.0f - r : -1.0f - r;
    const float forwardSpeed = mVehicle != nullptr ? mVehicle->GetSpeed() : 0.0f;
    // The rear value is taken only while reversing, and the minimum size of r keeps a stored
    // contact from reading as no wall.
    if (mRearWall == 0.0f && forwardSpeed < 0.0f && AbsFloat(r) > 1e-6f && AbsFloat(z) > 0.75f * h)
        mRearWall = r;
}

// ---- racing, drag and speed challenge

float SteeringRacing::WheelLikeAngle(const SteeringInput& in) {
    return WheelLikeSteerAngle(SteeringKind::Racing, in.steering, in.speed, 0.0f);
}

float SteeringDrag::WheelLikeAngle(const SteeringInput& in) {
    return WheelLikeSteerAngle(SteeringKind::Drag, in.steering, in.speed, 0.0f);
}

float SteeringSpeedChallenge::WheelLikeAngle(const SteeringInput& in) {
    return WheelLikeSteerAngle(SteeringKind::SpeedChallenge, in.steering, in.speed,
                               mResponse.GetValue(AbsFloat(in.steering)));
}

float SteeringRacing::DigitalTable(float x) const {
    return Table(Tables().digital, x);
}

float SteeringSpeedChallenge::DigitalTable(float x) const {
    return Table(Tables().digitalSpeedChallenge, x);
}

// The offset can outweigh the driver: steering 0.2 with offset -0.3 looks up 0.1 in the racing
// table and turns the wheels to the negative side.
float SteeringRacing::DigitalTarget(const SteeringInput& in, float h, float M) {
    return ClampFloat(h * M * DigitalTable(AbsFloat(DigitalInput(in))) *
                          SignOf(in.steering + in.counterSteerOffset),
                      -45.0f, 45.0f);
}

float SteeringRacing::AssistedBlend(float M, float input) const {
    const float range = Range();
    const float sign = SignOf(input);
    const float m = M * sign;
    const float t = mAssisted.GetValue(AbsFloat(input)) * sign;
    // u compares the lock's share of the range with the curve's share. Where they agree the angle
    // is the full lock, and as they part it moves to the curve. With range 45, M = 36 and a curve
    // value of 0.5, u = 0.3, B = 0.09 / 0.3 = 0.3 and the angle is 0.7 * 36 + 0.3 * 22.5 = 31.95.
    // Zero input gives zero, since both terms carry its sign.
    const float u = AbsFloat(m / range) - AbsFloat(t);
    const float B = RampFloat(u * u, 0.0f, u > 0.0f ? 0.3f : AssistSoftness());
    return m * (1.0f - B) + B * t * range;
}

void SteeringRacing::Update(const SteeringInput& in, float dt) {
    // Without tuning data the whole step is skipped, timers included, and the last angle stands.
    if (!HasAttributes()) return;
    mImpactHold = MaxFloat(0.0f, mImpactHold - dt);
    mFrontWall = 0.0f;
    mRearWall = 0.0f;
    float previous = mAngle;
    // Brings the angle to the signed form the targets use: 350 becomes -10, so the step below does
    // not go the long way round.
    if (previous >= 180.0f) previous -= 360.0f;

    const float input = in.steering;
    const float range = Range();
    float angle = previous;
    switch (in.controlKind) {
    case SteeringInput::kAnalogue: {
        // Called before the test below because it decides mCounterSteerActive for this step. The
        // plain response branch does not use M, but the call still refreshes the angle limit.
        const float M = GetMaxAngle(in);
        if (mCounterSteerActive) {
            angle = AssistedBlend(M, input);
            // The blend can pass M where the curve asks for more than the lock; off the gas it is
            // held within it.
            if (in.gas <= 1e-6f) angle = ClampFloat(angle, -M, M);
            angle = Controlled(in, angle);
        } else {
            angle = mResponse.GetValue(AbsFloat(input)) * SignOf(input) * 45.0f;
        }
        break;
    }
    case SteeringInput::kDirect:
        angle = ClampFloat(input * GetMaxAngle(in), -range, range);
        break;
    case SteeringInput::kWheelLike:
        angle = WheelLikeAngle(in);
        break;
    default: {
        const float h = BandValue(SteeringKey::kSteeringScale, in.speed);
        const float M = GetMaxAngle(in);
        if (in.controlKind != SteeringInput::kDigital) {
            angle = ClampFloat(input * M * h, -range, range);
            break;
        }
        const float target = DigitalTarget(in, h, M);
        // With no target and no forward speed the wheels centre at once instead of at the steering
        // rate.
        if (target == 0.0f && !(in.speed > 0.0f)) {
            angle = 0.0f;
        } else {
            const float step = GetSteeringRate(in) * dt;
            // The angle closes on the target by at most one step and cannot overshoot it: a rate
            // of 180 degrees a second and a dt of 0.02 s allow 3.6 degrees.
            angle = previous + ClampFloat(target - previous, -step, step);
        }
        break;
    }
    }
    // Stored only now because GetSteeringRate reads mAngle as the angle of the step before.
    mAngle = FiniteOrZero(angle);
    RecordInput(input);
    mOutput = mAngle / 360.0f;
}

float SteeringRacing::GetSteeringRate(const SteeringInput& in) {
    const float inputSpeed = in.dt > 0.0f ? AbsFloat((in.steering - mPreviousInput) / in.dt) : 0.0f;
    // The added 1 makes the table a boost over normal speed, so a missing table, which reads 0,
    // leaves the factor at 1.
    mInputSpeedWindow.Record(Table(Tables().inputSpeed, inputSpeed) + 1.0f, Sim::GetTime());
    const float lateral = in.frontLateralForce[0] + in.frontLateralForce[1];
    const float feedback = lateral * LayoutValue(SteeringLayout::kYawFeedbackGain);
    const float meanFrontSlip = 0.5f * (in.slipAngle[2] + in.slipAngle[3]);
    // The force feedback is added when this product is negative and subtracted otherwise, a
    // product of zero included.
    const float s = (mAngle - meanFrontSlip) * (lateral * (in.steering - mAngle)) < 0.0f ? 1.0f : -1.0f;
    const float rate = BandValue(SteeringKey::kSteeringSpeed, in.speed) * 180.0f *
                           mInputSpeedWindow.GetMean() *
                           Table(Tables().outputRate, AbsFloat(mInputWindow.GetMean())) +
                       s * feedback;
    return ClampSteeringRate(FiniteOrZero(rate));
}

// Returns the largest angle for this step and settles the counter-steer state on the way. The hold
// timer falls by in.dt here while counter-steering is off.
float SteeringRacing::MaxAngleFor(const SteeringInput& in, const CounterSteerRule& rule) {
    float base = BaseMaxAngle(in.speed, mMaxAngle);
    base *= ImpactLockScale(mImpactHold, in.localVelocity.z);

    // The rear slips past the driver's steering by e beyond its threshold.
    const float threshold = BandPairSecond(SteeringKey::kRearSteer, in.speed);
    float e = 0.0f;
    int side = -1;
    if (in.speed > rule.minSpeed) {
        // With a threshold of 5 and an entry of 8, steering right with a rear right slip of 14
        // gives e = 9 and side 0; steering left with a rear left slip of -14 gives -9 and side 1.
        if (in.steering > 0.0f && (e = in.slipAngle[1] - threshold) > rule.entry)
            side = 0;
        else if (in.steering < 0.0f && (e = in.slipAngle[0] + threshold) < -rule.entry)
            side = 1;
    }
    float angle;
    if (side >= 0) {
        // Only a fresh start or a change of side counts and reloads the hold time; staying on one
        // side does neither.
        if (!mCounterSteerActive || mCounterSteerSide != side) {
            mCounterSteerSide = side;
            ++mSideChanges;
            mCounterSteerActive = 1;
            if (rule.hold) mCounterSteerHold = LayoutValue(SteeringLayout::kCounterSteerHold);
        }
        const float ae = AbsFloat(e);
        const float low = BandValue(SteeringKey::kCounterSteerLow, in.speed);
        const float mid = BandValue(SteeringKey::kCounterSteerMid, in.speed);
        const float high = BandValue(SteeringKey::kCounterSteerHigh, in.speed);
        float S;
        // The scale runs from low at the entry slip to mid at 20 degrees, stays there up to
        // highFrom, then climbs to high over 20 more. With entry 8 and highFrom 35, a slip of 14
        // lies halfway from low to mid and 45 halfway from mid to high.
        if (ae < 20.0f)
            S = low + (mid - low) * RampFloat(ae, rule.entry, 20.0f);
        else if (ae <= rule.highFrom)
            S = mid;
        else
            S = mid + (high - mid) * RampFloat(ae, rule.highFrom, rule.highFrom + 20.0f);
        const float lift = 1.0f - (rule.handbrakeHolds ? MaxFloat(in.gas, in.handbrake) : in.gas);
        // The base angle is a floor for the slip, and lifting off the gas adds to the scale. A
        // floor of 15, slip 20, S = 1.5, half gas and a gas value of 0.2 give 20 * (1.5 + 0.1) =
        // 32 degrees. The speed and impact scaling in base plays no part here.
        angle = MaxFloat(LayoutValue(SteeringLayout::kCounterSteerBaseAngle), ae) *
                (S + lift * BandValue(SteeringKey::kCounterSteerGas, in.speed));
    } else {
        mCounterSteerActive = 0;
        mCounterSteerHold -= in.dt;
        // The side count outlives the counter-steer by the hold time; under a rule without hold it
        // clears on the first step after.
        if (mCounterSteerHold <= 0.0f) {
            mCounterSteerHold = 0.0f;
            mSideChanges = 0;
        }
        angle = base;
    }
    // A non-finite angle becomes 0 before the cap, so the controls lose their lock for a step
    // instead of passing NaN on.
    mAngleLimit = MinFloat(FiniteOrZero(angle), rule.cap);
    return mAngleLimit;
}

float SteeringRacing::GetMaxAngle(const SteeringInput& in) {
    static constexpr CounterSteerRule kRacing{8.0f, -1.0f, true, 35.0f, false, 45.0f}; // at any speed
    return MaxAngleFor(in, kRacing);
}

// ---- drift

SteeringDrift::SteeringDrift() : SteeringRacing(kDrift, 30.0f) {
    mTarget = 30.0f;
}

void SteeringDrift::Reset() {
    SteeringHuman::Reset();
    mTarget = 30.0f;
    mState = 0;
    mTimer = 0.0f;
    mControllerOutput = 0.0f;
}

float SteeringDrift::GetMaxAngle(const SteeringInput& in) {
    // No hold time; the entry needs 10 degrees and some speed.
    static constexpr CounterSteerRule kDrift{10.0f, 1.0f, false, 40.0f, true, 75.0f};
    return MaxAngleFor(in, kDrift);
}

float SteeringDrift::WheelLikeAngle(const SteeringInput& in) {
    // Comes first because it sets the counter-steer flag tested next.
    const float M = GetMaxAngle(in);
    if (!mCounterSteerActive) return M * mResponse.GetValue(AbsFloat(in.steering)) * SignOf(in.steering);
    return CounterSteerControl(in, ClampFloat(AssistedBlend(M, in.steering), -M, M));
}

float SteeringDrift::DigitalTarget(const SteeringInput& in, float h, float M) {
    const float x = AbsFloat(in.steering);
    // While counter-steering the raw input size is used, so the table shapes only ordinary
    // steering.
    const float shaped = mCounterSteerActive ? x : Table(Tables().digitalDrift, x);
    return CounterSteerControl(in, ClampFloat(h * M * shaped * SignOf(in.steering), -75.0f, 75.0f));
}

bool SteeringDrift::ControllerValue(const SteeringInput& in, float& out) {
    const WRoadNav* nav = mAI != nullptr ? mAI->GetRoadNav() : nullptr;
    const WRoadNavCookie* two = nav != nullptr ? nav->TrailAhead(2) : nullptr;
    const WRoadNavCookie* three = nav != nullptr ? nav->TrailAhead(3) : nullptr;
    const WRoadNavCookie* here = nav != nullptr ? nav->TrailAhead(0) : nullptr;
    // Leaves out untouched and records nothing in the tracker, so the caller's preset value
    // stands.
    if (two == nullptr || three == nullptr || here == nullptr) return false;

    Vector3 p;
    Vector3Sub(p, three->Centre(), two->Centre());
    Vector3NormalizeInPlace(p);
    Vector3 heading = in.velocity;
    Vector3NormalizeInPlace(heading);
    // s is the level distance between two unit directions, road and travel, signed by the side the
    // car heads to; on flat ground 60 degrees apart gives a size of 1.
    const float dx = p.x - heading.x, dz = p.z - heading.z;
    float s = std::sqrt(dx * dx + dz * dz);
    Vector3 c;
    Vector3Cross(p, heading, c);
    if (c.y > 0.0f) s = -s;
    Vector3 fc;
    Vector3Cross(in.forward, p, fc);
    // The clamp keeps rounding from pushing the dot product out of the range of acos, which would
    // give NaN.
    float r = std::acos(ClampFloat(Vector3Dot(in.forward, p), -1.0f, 1.0f)) * 57.29578f;
    if (fc.y < 0.0f) r = -r;

    const float slip = in.headingSlip * 360.0f;
    const float o = mAI->GetRoadRadiusAhead();
    float target = 35.0f;
    const bool agree =
        (in.steering < 0.0f && slip < 0.0f && o <= 0.0f) || (in.steering > 0.0f && slip > 0.0f && o >= 0.0f);
    // Steering, slip and road bend all to one side call for a small or even opposite slip;
    // otherwise the target is 35.
    if (agree) {
        target = o == 0.0f ? 8.0f : -10.0f;
    } else {
        const Vector3 X = mVehicle != nullptr ? mVehicle->GetPosition() : nav->position;
        const Vector3 E1 = here->Left();
        const Vector3 E2 = here->Right();
        Vector3 a, b;
        Vector3Sub(a, X, E1);
        Vector3Sub(b, E2, E1);
        const float toFirst = Vector3Dot(a, b);
        Vector3Sub(a, X, E2);
        Vector3Sub(b, E1, E2);
        const float toSecond = Vector3Dot(a, b);
        // A negative product means the car is outside that edge. It is scaled by the road width:
        // on a road 10 wide, the test passes once the car is more than 1 beyond the edge.
        if ((o < 0.0f && toFirst < -10.0f) || (o > 0.0f && toSecond < -10.0f)) target = 25.0f;
    }
    // The target takes the sign of the slip: with a target of 35, a slip of 40 gives 5 and -40
    // gives -5.
    const float ed = slip > 0.0f ? slip - target : slip + target;
    // Recorded before the sum so that the integral and the rate include this step.
    mTracker.Record(15.0f * s + 1.1f * ed, in.dt);
    const float value =
        0.33f * (1.2f * slip + 0.8f * r) + 0.5f * mTracker.GetIntegral() + ed + 0.5f * mTracker.GetRate();
    mControllerOutput = FiniteOrZero(value);
    out = mControllerOutput;
    return true;
}

float SteeringDrift::CounterSteerControl(const SteeringInput& in, float a) {
    // Without a road to follow the controller agrees with the driver.
    float controller = a;
    // Runs in every state, so the tracker keeps its history even while the result is unused.
    ControllerValue(in, controller);
    const float slip = AbsFloat(in.headingSlip * 360.0f);
    // e is the driver's share: 1 at assist 0, where the controller has no say, 0.8 at 4 and 0.5 at
    // 10.
    const float e = 1.0f - 0.5f * RampFloat(float(in.assist[0]), 0.0f, 10.0f);
    float angle = a;
    // State 0 waits, 1 lasts a single step to note the slip, 3 mixes in the controller, and 2
    // fades it out after the slip or the gas drops.
    switch (mState) {
    case 0:
        if (mCounterSteerActive && slip > 15.0f && in.gas > 1e-6f) mState = 1;
        break;
    case 1:
        mTarget = slip;
        mState = 3;
        break;
    case 3:
        angle = controller * (1.0f - e) + e * a;
        if (slip < 15.0f || in.gas < 1e-6f) {
            mState = 2;
            mTimer = 0.0f;
        }
        break;
    case 2: {
        const float assisted = controller * (1.0f - e) + e * a;
        // Over 0.2 s the angle slides from the mixed value back to the driver's, which avoids a
        // jump on leaving state 3. Gas and slip returning in that time go straight back to 3.
        angle = assisted + (a - assisted) * RampFloat(mTimer, 0.0f, 0.2f);
        mTimer += in.dt;
        if (in.gas > 1e-6f && slip > 15.0f)
            mState = 3;
        else if (mTimer > 0.2f)
            mState = 0;
        break;
    }
    default:
        mState = 0;
        break;
    }
    // The controller may reduce the driver's angle but not cross the centre: at a = 10, a
    // controller value of -30 and e = 0.5 the mix is -10, which becomes 0. With no steering the
    // result is 0.
    if (in.steering > 0.0f) return ClampFloat(angle, 0.0f, 75.0f);
    if (in.steering < 0.0f) return ClampFloat(angle, -75.0f, 0.0f);
    return 0.0f;
}
