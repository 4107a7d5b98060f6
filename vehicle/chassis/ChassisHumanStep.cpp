// The players' chassis' step: the stages in their order and the small rules
// between them, the steering stage, drag staging and the steering lock that
// pulls hardest.
#include "vehicle/chassis/ChassisHuman.h"

#include "ai/IHumanAI.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Database.h"
#include "core/Math.h"
#include "core/Quaternion.h"
#include "core/Random.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/ChassisShared.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/WVectorOps.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kLockStep = 0.0125f;     // turns
// The search in OptimalSteerLock steps by 0.0125 turns, which is 4.5 degrees, out to 45 degrees on
// either side. The limit sits a hair above 0.125 turns because the search can start at exactly
// 0.125 and adds the step up in floats; with a bare 0.125, rounding could drop the last angle.
constexpr float kLockLimit = 0.1250001f; // turns

SlideRecovery gSlideRecovery;

Vector3 Row(const Matrix4& m, int r) {
    return Vector3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

void SetRow(Matrix4& m, int r, const Vector3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

using WVectorOps::Add;
using WVectorOps::Cross;
using WVectorOps::Scale;
using WVectorOps::Sub;

// The unit vector, or zero for a vector too short to have a direction.
Vector3 Unit(const Vector3& v) {
    // A NaN length fails the first test and an infinite one the second, so both give the zero
    // vector as well. Callers compare the length of the result with zero to learn that there was
    // no direction.
    const float l = Vector3Length(v);
    return l > 1e-6f && std::isfinite(l) ? Scale(v, 1.0f / l) : Vector3{};
}

int Sign(float x) {
    return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
}

// v turned by the angle (rad) about the unit axis.
Vector3 RotateAbout(const Vector3& v, const Vector3& axis, float angle) {
    // Rodrigues' formula: the part of v along the axis is kept and the part across it turns. It
    // holds for a unit axis only; a longer one would scale the result as well as turn it.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const Vector3 ax = Cross(axis, v);
    const float d = Vector3Dot(axis, v) * (1.0f - c);
    return Vector3{v.x * c + ax.x * s + axis.x * d, v.y * c + ax.y * s + axis.y * d,
                   v.z * c + ax.z * s + axis.z * d};
}

// The ground point under p, measured from 1 m above it.
bool GroundBelow(const Vector3& p, Vector3& out) {
    float h = 0.0f;
    if (!FindWorldHeight(Vector3{p.x, p.y + 1.0f, p.z}, h, nullptr)) return false;
    out = Vector3{p.x, h, p.z};
    return true;
}

float SurfaceFloat(const Attrib::Instance& surface, uint32_t key, float missing) {
    float x = 0.0f;
    if (Physics::ReadElements(surface, key, &x, sizeof x, 1) != 1 || !std::isfinite(x)) return missing;
    return x;
}

} // namespace

float SideTripChance(float roughness) {
    // Written as a negated test so that NaN gives 0 too. The upper bound keeps the logarithm away
    // from zero. The value is -ln(1 - r/100) / 10: roughness 50 gives about 0.069 and 90 about
    // 0.23. From about 99.995 on it exceeds 1, which SideTripStep takes as a certain trip without
    // a draw.
    if (!(roughness > 0.0f)) return 0.0f;
    if (roughness >= 99.9999f) return 1.0f;
    return -std::log(1.0f - roughness / 100.0f) / 10.0f;
}

const SlideRecovery& ChassisHuman::GetSlideRecovery() {
    return gSlideRecovery;
}

void ChassisHuman::ResetSlideRecovery() {
    gSlideRecovery = SlideRecovery{};
}

// ---- tuning read per step

float ChassisHuman::BandFloat(uint32_t key, float speed, int perElement, int index) const {
    // The element must hold at least perElement floats, which keeps the copy below inside it as
    // long as index is smaller than perElement. A missing, short or non-finite value reads 0, so
    // the callers get zero toe, camber or steering scale rather than garbage.
    const Attrib::Attribute a = mTuning.Get(key);
    if (Physics::ElementSize(a) < uint32_t(perElement) * sizeof(float)) return 0.0f;
    const int band = SpeedBand(speed, int(a.GetLength()));
    const auto* p = static_cast<const uint8_t*>(a.GetElementPointer(uint32_t(band)));
    if (p == nullptr) return 0.0f;
    float v;
    std::memcpy(&v, p + index * sizeof(float), sizeof v);
    return FiniteOrZero(v);
}

float ChassisHuman::GetToe(float speed) const {
    return BandFloat(Physics::VehicleKey::kToe, speed, 2, 0) * kDegToRad;
}

float ChassisHuman::GetRearSteer(float speed) const {
    return BandFloat(Physics::VehicleKey::kToe, speed, 2, 1) * kDegToRad;
}

float ChassisHuman::CamberFor(int i, float steerAngle, float speed) const {
    if (!ValidWheel(i)) return 0.0f;
    const int axle = i / 2;
    float degrees;
    if (axle == 0) {
        const float caster = TuningFloat(HumanLayout::kCaster) * kDegToRad;
        // Caster leans a steered wheel. The acos less 90 degrees is minus the asin of the product:
        // with 6 degrees of caster and 30 of steer the product is 0.0523 and the term about -3
        // degrees. It has the same sign for both front wheels, while the tuning camber is added on
        // the left and subtracted on the right, so equal tuning values mirror each other. The
        // clamp keeps acos in its domain.
        const float c = ClampFloat(std::sin(caster) * std::sin(steerAngle), -1.0f, 1.0f);
        const float term = std::acos(c) * 180.0f / kPi - 90.0f;
        degrees = i == 0 ? term + BandFloat(HumanKey::kCamberLeft, speed, 2, 0)
                         : term - BandFloat(HumanKey::kCamberRight, speed, 2, 0);
    } else {
        degrees = i == 2 ? BandFloat(HumanKey::kCamberLeft, speed, 2, 1)
                         : -BandFloat(HumanKey::kCamberRight, speed, 2, 1);
    }
    return FiniteOrZero(degrees * kDegToRad);
}

// ---- the step

void ChassisHuman::OnTaskSimulate(float dt) {
    if (mCollisionBody == nullptr || mRigidBody == nullptr || !mCollisionBody->IsModeling()) return;
    const EngineWorld& race = EngineWorldService::Get();
    const IVehicle* vehicle = GetVehicle();

    // The step's state and the wind.
    State s;
    ComputeState(dt, s);
    // A body whose motion overflowed cannot be stepped.
    if (!std::isfinite(s.speed) || !std::isfinite(Vector3Length(s.angularVelocity))) return;
    const Vector3 wind = UpdateWind(s.speed, dt);
    const float v = s.speed;
    const float mph = v * kMetresPerSecondToMph;

    // Reversing, with a 1 m/s dead band.
    const float along = Vector3Dot(Row(s.matrix, 2), s.velocity);
    // Between -1 and 1 m/s the flag keeps its last value: a car that was reversing and now creeps
    // back at 0.5 m/s still counts as reversing. This stops the launch offset and the pitch limit
    // from flickering around standstill.
    if (along < -1.0f) mReversing = 1;
    if (along > 1.0f) mReversing = 0;

    // The launch offset shifts the weight back in drag starts and on the
    // dynamometer; it also asks for the pitch limit below.
    const bool dyno = race.IsDynamometerRunning();
    float launch = 0.0f;
    if (dyno || (s.drivingMode == IVehicle::RACE_MODE_DRAG && mWheelsOnGround > 0 &&
                 (!race.IsCurrentRaceKind7() || mReversing != 0)))
        launch = 4.0f;
    const bool placement = launch != 0.0f;
    // The three rollover offsets are those ApplyWheelForces left in the previous step, so a trip
    // decided in one step reaches the collision body in the next.
    SyncCollisionBody(s, launch, mWheelUp[0], mWheelUp[1], mWheelUp[2]);

    // Drive layout and staging.
    const bool awd = mSplit > 0.0f && mSplit < 1.0f;
    const bool staging = (s.flags & State::FLAG_STAGING) != 0;
    const bool dragStaging = vehicle != nullptr && vehicle->IsStaged();
    const bool cinematic = vehicle != nullptr && race.IsInCinematic(*vehicle);

    // The counter-steer flag of a player on the wheel-like handling.
    float lane = 0.0f;
    bool counterSteer = false;
    if (mHandlingSetting == 3 && s.driverClass == DRIVER_HUMAN && mVehicleAI != nullptr && mSteering) {
        lane = FiniteOrZero(mVehicleAI->GetLaneOffset());
        // The tyre slip angles here are still those of the previous step, as the tyres run later.
        // The flag asks that the steering opposes the lane offset and that both rear tyres slip to
        // the same side. RunTyres turns the same lane value into extra grip; it stays 0 for cars
        // that fail the outer test.
        counterSteer = lane * mSteering->GetOutput() < 0.0f && AbsFloat(lane) > 0.4f && v > 15.0f &&
                       Sign(mTireOutput[2].slipAngle) == Sign(mTireOutput[3].slipAngle) &&
                       mWheelsOnGround > 2;
    }
    SetCounterSteerFlag(counterSteer);

    // Stability control.
    StabilityInput& st = mStabilityInput;
    st.speed = v;
    // mPreviousSpeed is written at the very end of the step, so this is the change over one whole
    // step. A zero dt gives no acceleration instead of a division by zero.
    st.acceleration = dt > 0.0f ? (v - mPreviousSpeed) / dt : 0.0f;
    st.dt = dt;
    st.slipAngle = s.slipAngle * kTwoPi;
    st.yawRate = s.angularVelocity.y;
    st.steering = s.steering;
    // The timer goes back in from the last output, so it carries on from step to step. The input
    // block must be filled before the call, and the call must come before the brake and drive
    // stages, which read its brake and share values.
    st.fullLockTimer = mStabilityOutput.fullLockTimer;
    StabilityControl(st, mStabilityOutput);

    // Brake and handbrake fractions: the stability control's brake where
    // it brakes; a burnout frees the driven wheels of a two-wheel drive.
    const bool burnout = s.gas > 0.8f && s.brake > 0.5f && AbsFloat(mph) < 10.0f;
    const bool handbrakeBonus = s.handbrake > 0.2f && s.slipAngle * kTwoPi > 0.3f && mph < 80.0f;
    for (int i = 0; i < kNumWheels; ++i) {
        const int axle = i / 2;
        float b = mStabilityOutput.brake[i] > 0.0f ? mStabilityOutput.brake[i] : s.brake;
        // The axle index is compared with the front share. With a share of 0 (rear drive) axle 0
        // matches and keeps its brake while axle 1 gets the fading value; with 1 (front drive) it
        // is the other way round. A share in between matches neither axle, so both get the fading
        // value. At 4 mph that is 0.2, and it approaches 0.5 at the 10 mph where a burnout ends.
        if (burnout && AbsFloat(float(axle) - mSplit) > 1e-6f) b = AbsFloat(mph) / 20.0f;
        mTireState[i].brakeFraction = b;
        mTireState[i].handbrakeFraction = axle == 0 ? 0.0f : s.handbrake + (handbrakeBonus ? 0.5f : 0.0f);
    }

    // The drivetrain's torque over the wheels.
    mDrive.forward = mRigidBody->GetForwardVector();
    mDrive.up = mRigidBody->GetUpVector();
    for (int i = 0; i < kNumWheels; ++i) {
        const TireOutput& o = mTireOutput[i];
        // The tyre outputs are those of the previous step, since RunTyres comes later and needs
        // the torques worked out here. While staging, a four-wheel drive car is treated as rear
        // driven: its front wheels report no spin and the split below becomes 0.
        mDrive.spin[i] = staging && awd && i < 2 ? 0.0f : o.spin;
        mDrive.onGround[i] = mCompression[i] > 0.0f ? 1 : 0;
        mDrive.slipSpeed[i] = o.slipSpeed;
        mDrive.speedX[i] = o.groundSpeedX;
        mDrive.lateralSpeed[i] = o.groundSpeedY;
        mDrive.slipRatio[i] = o.slipRatio;
        mDrive.traction[i] = o.maxTraction;
        mDrive.stabilityShare[i] = mStabilityOutput.share[i];
    }
    mDrive.split = staging && awd ? 0.0f : mSplit;
    // Reads the split just stored, not the tuning's, so it stays 0 while a four-wheel drive car is
    // staging.
    mDrive.dragFrontSpin = s.drivingMode == IVehicle::RACE_MODE_DRAG && mDrive.split > 0.0f ? 1 : 0;
    mDrive.torque = s.driveTorque;
    mDrive.engineBraking = s.unlimitedDriveTorque;
    DriveOutput drive;
    DistributeDriveTorque(mDrive, drive);
    for (int i = 0; i < kNumWheels; ++i) {
        mTireState[i].driveTorque = drive.drive[i];
        mTireState[i].resistTorque = drive.braking[i];
    }

    // Steering.
    SteerWheels(s);

    // Ground probes, held still in a drag start's front wheels, a
    // cinematic's parked car and a remote car at rest.
    const bool wheelsAtStart = mWheelsOnGround > 0;
    const bool slowXZ4 = AbsFloat(s.velocity.x) < 0.4f && AbsFloat(s.velocity.z) < 0.4f;
    const bool slowXZ3 = AbsFloat(s.velocity.x) < 0.3f && AbsFloat(s.velocity.z) < 0.3f;
    for (int i = 0; i < kNumWheels; ++i) {
        Vector3& h = mSmoothHeading[i];
        // Each step takes 8 percent of the remaining difference, so half of a change is followed
        // after about eight steps. RunTyres measures the skid angle against this lagging heading;
        // the forces use the direct one. The fronts come from the SteerWheels call just above, the
        // rears from the previous step.
        h.x += (mHeading[i].x - h.x) * 0.08f;
        h.y += (mHeading[i].y - h.y) * 0.08f;
        h.z += (mHeading[i].z - h.z) * 0.08f;
        const bool still =
            (dragStaging && (i < 2 || s.gear == 1)) ||
            (cinematic && s.gas < 0.05f && (s.brake > 0.8f || s.handbrake > 0.8f) && slowXZ4) ||
            (!cinematic && s.driverClass == DRIVER_REMOTE && slowXZ3);
        UpdateWheelContact(i, s, still);
    }

    // The suspension block.
    const Vector3 up = Row(s.matrix, 1);
    mSuspension.up = up;
    mSuspension.forward = Row(s.matrix, 2);
    mSuspension.dt = dt;
    for (float& f : mSuspensionOutput.force)
        f = 0.0f;
    SelectDampers(v);

    // Rear steer, probe compressions and side axes.
    SteerRearAndProbe(s, up);

    // The slope hold of a braked car at rest on a slope.
    int onGround = 0;
    for (float c : mCompression)
        onGround += c > 0.0f ? 1 : 0;
    const Vector3 level = Cross(mCollisionBody->GetGround().normal, Vector3{0.0f, 1.0f, 0.0f});
    const float slope = Vector3Length(level);
    // The cross product of a unit normal with the vertical has the sine of the ground's tilt as
    // its length. On a 10 degree slope that is 0.174, so the car must be slower than about 0.085
    // m/s with less than 0.035 gas. On level ground the gas limit is 0, which a released pedal
    // does not pass, so the hold does not engage there.
    mSuspension.hold = v < 0.2f * slope + 0.05f && onGround == kNumWheels && s.brake + s.handbrake > 0.0f &&
                               s.gas < 0.2f * slope && Vector3Length(s.angularVelocity) < 0.25f
                           ? 1
                           : 0;

    // The suspension; a drag wheelie balances the rear loads.
    RunSuspension();
    const int raceType = race.GetRaceType();
    // This points into the suspension's output, so the balanced load is what RunTyres reads next.
    // With both front wheels unloaded and the rears less than 200 apart, wheel 2 takes the load of
    // wheel 3 and a small difference cannot make the rear tyres pull unevenly.
    float* load = mSuspensionOutput.load;
    if (s.drivingMode == IVehicle::RACE_MODE_DRAG && raceType >= 19 && raceType <= 21 &&
        mWheelsOnGround == 2 && !(load[0] > 0.0f) && !(load[1] > 0.0f) && load[2] != load[3] &&
        AbsFloat(load[2] - load[3]) < 200.0f)
        load[2] = load[3];

    // Camber, the tyres, traction and skid angles.
    SetCamber(s);
    RunTyres(s, staging, dragStaging, cinematic, lane);

    // The wheels' forces on the body and the rules between them.
    ApplyWheelForces(s, dt, wheelsAtStart, dyno);

    // Air forces and the slip-stream push.
    ApplyAeroForces(s, wind);
    ApplyDraftForce();

    // Drag staging and the pitch limit of a launch.
    DragStaging(s, dragStaging);
    if (placement) PitchLimit();

    // The steering lock that pulls hardest for a player in a forward gear.
    if (mSteering) {
        const bool player = mHumanAI != nullptr && mHumanAI->IsPlayerControlled();
        // The steering stage has already run, so the lock found here serves the next step. It
        // needs this step's loads and suspension forces, and the search starts from the lock set
        // the last time.
        mSteering->SetLock(s.gear >= 2 && player ? OptimalSteerLock(s) : 45.0f);
    }

    // Surface holds.
    TickSurfaceHolds(dt);

    // Drifting.
    if (s.drivingMode == IVehicle::RACE_MODE_DRIFT && mVehicleAI != nullptr)
        mVehicleAI->OnChassisStep(mTuning, mSteering && mSteering->IsCounterSteering(), mPreviousSpeed, dt);

    // The power-slide kick.
    PowerSlideKick(s, dt);

    // The speed the next step's stability control compares with.
    mPreviousSpeed = v;
}

void ChassisHuman::SteerWheels(const State& s) {
    const float v = s.speed;
    // While a cinematic runs, a player's car also takes the plain lock branch and leaves the
    // steering model untouched.
    const bool player = mHumanAI != nullptr && mHumanAI->IsPlayerControlled() &&
                        !EngineWorldService::Get().IsCinematicRunning();
    float angle; // rad
    if (player) {
        MatchSteeringModel(s.drivingMode);
        const bool drag = s.drivingMode == IVehicle::RACE_MODE_DRAG;
        if (drag && mOverrideSeed[2] == 0.0f && mOverrideSeed[3] == 0.0f && mStaticCompression[0] > 0.013f &&
            !(mWiggleTimer > 0.0f))
            mWiggleTimer = 0.2f;
        mWiggle = 0.0f;
        // The offset is rebuilt from zero each step, and its sign follows whichever rear wheel is
        // more compressed at that moment. The timer runs 0.2 s at a time and is armed again while
        // the conditions above still hold; a front-driven car gets no offset.
        if (mWiggleTimer > 0.0f && drag && mSplit < 1.0f)
            mWiggle = mCompression[3] > mCompression[2] ? 0.3f : -0.3f;
        mWiggleTimer = MaxFloat(mWiggleTimer - s.dt, 0.0f);
        // If the lookup gives no setting, the chassis keeps the one it had. The value matters
        // beyond steering: 3 allows the counter-steer flag, and 1 to 3 select the assist curve
        // when drifting.
        int setting = 0;
        if (const ISimable* owner = GetOwnerSimable();
            owner != nullptr && EngineWorldService::Get().GetPlayerHandlingSetting(*owner, setting))
            mHandlingSetting = setting;

        SteeringInput in;
        in.controlKind = mHandlingSetting;
        in.gear = s.gear;
        in.speed = v;
        in.dt = s.dt;
        in.steering = s.steering;
        in.gas = s.gas;
        in.brake = s.brake;
        in.handbrake = s.handbrake;
        in.wheelsOnGround = float(mWheelsOnGround);
        in.headingSlip = s.slipAngle;
        in.yawRate = s.angularVelocity.y;
        in.frontLateralForce[0] = mTireOutput[0].forceY;
        in.frontLateralForce[1] = mTireOutput[1].forceY;
        // The steering model takes the rear tyres first and then the front ones, in degrees,
        // whereas the chassis stores front before rear and in radians.
        const int order[4] = {2, 3, 0, 1};
        for (int k = 0; k < 4; ++k)
            in.slipAngle[k] = mTireOutput[order[k]].slipAngle * kRadToDeg;
        in.localVelocity = s.localVelocity;
        in.velocity = s.velocity;
        in.counterSteerOffset = mWiggle;
        in.assist[0] = mAssist[0];
        in.assist[1] = mAssist[4];
        in.assist[2] = mAssist[5];
        in.forward = Row(s.matrix, 2);
        mSteering->Update(in, s.dt);
        angle = mSteering->GetAngle() * kDegToRad;
    } else {
        const float lock = s.drivingMode == IVehicle::RACE_MODE_DRAG
                               ? 45.0f
                               : BandFloat(SteeringKey::kSteeringScale, v, 1, 0) * 45.0f;
        // The lock is in degrees and becomes radians by way of turns: a scale of 0.5 at full
        // steering gives 22.5 degrees, or about 0.39 rad.
        angle = lock * s.steering / 360.0f * kTwoPi;
    }
    const AckermannResult r = AckermannSteer(FiniteOrZero(angle), TuningFloat(ChassisLayout::kWheelbase),
                                             TuningAxle(HumanLayout::kTrackWidth, 0), GetToe(v), s.matrix);
    mSteerAngle[0] = r.left;
    mSteerAngle[1] = r.right;
    mHeading[0] = r.leftHeading;
    mHeading[1] = r.rightHeading;
}

void ChassisHuman::SteerRearAndProbe(const State& s, const Vector3& up) {
    const float rear = GetRearSteer(s.speed);
    for (int k = 0; k < 2; ++k) {
        // The two rear wheels get opposite angles, so the tuning value toes them in or out and
        // does not steer the car. The heading is built in the car's frame, with x sideways and z
        // forward, and then turned into the world.
        const float a = k == 0 ? rear : -rear;
        Vector3 h{std::sin(a), 0.0f, std::cos(a)};
        Vector3Rotate(h, s.matrix, h);
        mHeading[2 + k] = h;
    }
    for (int i = 0; i < kNumWheels; ++i) {
        ProbeCompression(i, up);
        mSuspension.heading[i] = mHeading[i];
        // The cross product lies in the ground plane and is square to the heading. If the two
        // vectors were parallel, Unit would return zero and the tyre's sideways force would vanish
        // with it.
        mSideAxis[i] = Unit(Cross(mSuspension.groundNormal[i], mHeading[i]));
    }
}

// Depends on SteerWheels having stored this step's front angles. The 0 passed for the rear wheels
// has no effect, since CamberFor has no caster term for that axle.
void ChassisHuman::SetCamber(const State& s) {
    for (int i = 0; i < kNumWheels; ++i)
        mTireState[i].camber = CamberFor(i, i < 2 ? mSteerAngle[i] : 0.0f, s.speed);
}

void ChassisHuman::RunTyres(const State& s, bool staging, bool dragStaging, bool cinematic, float lane) {
    const float v = s.speed;
    // Ramps from 0 at a lane offset of 0.4 to 1 at 0.8. At 0.6 it is 0.5, so a car with the
    // counter-steer flag gets 1 + 0.35 * 0.5 = 1.175 times its grip.
    const float x = ClampFloat((AbsFloat(lane) - 0.4f) / 0.4f, 0.0f, 1.0f);
    const bool assisted =
        s.drivingMode == IVehicle::RACE_MODE_DRIFT && mHandlingSetting >= 1 && mHandlingSetting <= 3;
    const float target =
        FiniteOrZero(assisted ? mAssistCurve.GetValue(s.gas) : mTractionCurve.GetValue(s.gas));
    // The sign tells which of the two values the tyre receives: a launch quality goes in negated,
    // while the readiness built up in staging is zero or positive.
    const float launch = s.launchQuality > 1e-6f ? -s.launchQuality : mLaunchReadiness;
    const bool hardBrake = s.brake > 0.99f && s.absLevel == 0;
    for (int i = 0; i < kNumWheels; ++i) {
        const bool rear = i >= 2;
        TireState& t = mTireState[i];
        const WheelContact& w = mWheels[i];
        t.groundNormal = mSuspension.groundNormal[i];
        t.forwardAxis = mHeading[i];
        t.sideAxis = mSideAxis[i];
        const float contactSpeed = Vector3Length(w.pointVelocity);
        t.contactVelocity =
            !std::isfinite(contactSpeed) || (staging && contactSpeed < 0.1f) ? Vector3{} : w.pointVelocity;
        // Normally a wheel carries on with the spin its last tyre step produced. When the flag is
        // set, the spin already in the state is kept instead, for one step, because the flag is
        // cleared right after.
        if (!mDriveSpeedSet[i]) t.spin = mTireOutput[i].spin;
        mDriveSpeedSet[i] = 0;
        // While staged, each wheel gets a fixed 15 percent of the car's weight instead of its
        // suspension load. For 1500 kg that is about 2207 N a wheel, 60 percent of the weight in
        // all, so bouncing on the springs does not disturb the tyres.
        t.load = dragStaging ? s.mass * 9.81f * 0.15f : MaxFloat(mSuspensionOutput.load[i], 0.0f);
        t.surfaceFriction = SurfaceFloat(w.surface, HumanKey::kTireFriction, 1.0f);
        t.rollingCoefficient = SurfaceFloat(w.surface, HumanKey::kRollingResistance, 0.0f) * 0.01f;
        // The angle between the wheel's heading and the ground plane, positive where the heading
        // points down into the surface. Rounding can push the product slightly past 1, hence the
        // clamp before asin.
        t.slope = std::asin(ClampFloat(-Vector3Dot(t.groundNormal, mHeading[i]), -1.0f, 1.0f));
        float grip = AxleGripAtSpeed(mTuning, v, rear);
        if (mCounterSteerFlag) grip *= 1.0f + 0.35f * x;
        t.tractionTarget = target;
        t.gas = s.gas;
        t.brake = s.brake;
        t.mass = s.mass;
        t.speed = v;
        t.carSlipAngle = s.slipAngle * kTwoPi;
        t.absLevel = s.absLevel;
        t.clutchEngaged = s.clutchEngaged > 0.0f ? 1 : 0;
        t.drivingMode = s.drivingMode;
        t.gear = s.gear;
        t.launchBonus = launch;
        t.brakeTorque = FiniteOrZero(TuningAxle(HumanLayout::kBrakeTorque, i / 2) * kFootPoundToNewtonMetre);
        // At full pedal without ABS, five times the brake torque overwhelms the tyre and the grip
        // falls by a fifth. The grip must be stored after this block, or the reduction would be
        // lost.
        if (hardBrake) {
            t.brakeTorque *= 5.0f;
            grip *= 0.8f;
        }
        t.grip = grip;
        t.noClamp = cinematic ? 1 : 0;
        t.dt = s.dt;
        t.storedLoad = mTireOutput[i].ratedForceX;
        TireStep(t, mTireCoefficients[i], mTireOutput[i], mTireCoefficients[i]);
        TireOutput& o = mTireOutput[i];
        // A wheel without suspension force cannot push the body. Clearing the forces after
        // TireStep, rather than skipping it, leaves the step's spin and slip results in place for
        // the drivetrain and the next step.
        if (!(mSuspensionOutput.force[i] > 0.0f)) o.forceX = o.forceY = 0.0f;

        mTraction[i] = MaxFloat(0.0f, 1.0f - AbsFloat(o.slipRatio));
        const Vector3& gv = w.pointVelocity;
        const float speed = Vector3Length(gv);
        // Below 1 m/s the direction of travel is unreliable, so the angle is pulled towards
        // straight ahead or straight back. At 0.5 m/s, 40 degrees becomes 20 and 170 becomes 175.
        // The sign then follows the side the contact point moves to.
        const float m = MinFloat(speed, 1.0f);
        float angle = std::acos(ClampFloat(Vector3Dot(mSmoothHeading[i], Unit(gv)), -1.0f, 1.0f));
        angle = angle < kPi * 0.5f ? angle * m : kPi - (kPi - angle) * m;
        mSkidAngle[i] = FiniteOrZero(Vector3Dot(gv, mSideAxis[i]) < 0.0f ? -angle : angle);
    }
}

void ChassisHuman::ApplyWheelForces(const State& s, float dt, bool wheelsAtStart, bool dyno) {
    const Vector3 up = Row(s.matrix, 1);
    const Vector3 position = Row(s.matrix, 3);
    const Vector3 centre = Add(position, s.worldCentreOfMass);
    const bool hold = mSuspension.hold != 0;

    // The hold bleeds off the yaw rate and the whole linear velocity by the fraction dt: a step of
    // 0.02 s removes 2 percent. The loop further down also leaves out the tyre forces of a held
    // car.
    if (hold) {
        Vector3 spin = mRigidBody->GetAngularVelocity();
        spin.y *= 1.0f - dt;
        mRigidBody->SetAngularVelocity(spin);
        mRigidBody->SetLinearVelocity(Scale(mRigidBody->GetLinearVelocity(), 1.0f - dt));
    }

    // Parking: a braked car that has all but stopped stops. Its tyres' forces
    // of this step, which would stop the creep that parking removes, are
    // dropped with it: applied to the stopped car they would push it back
    // past rest, to be stopped again the next step.
    bool spinning = false;
    // The negated test makes a NaN spin count as spinning, so such a car is not parked.
    for (const TireOutput& o : mTireOutput)
        spinning = spinning || !(AbsFloat(o.spin) < 0.1f);
    const bool parked = s.brake > 0.8f && s.gas < 0.05f && mRigidBody->GetSpeed() < 0.35f && !spinning;

    // Each wheel's force and its torque about the centre of mass.
    Vector3 force{};
    Vector3 torque{};
    for (int i = 0; i < kNumWheels; ++i) {
        const float f = mSuspensionOutput.force[i];
        if (mForceDisabled[i] || !(f > 0.0f)) continue;
        Vector3 w = Scale(mSuspension.groundNormal[i], f);
        if (!hold && !parked) {
            const TireOutput& o = mTireOutput[i];
            w = Add(w, Add(Scale(mHeading[i], o.forceX), Scale(mSideAxis[i], o.forceY)));
        }
        // The arm of the torque is measured from the centre of mass, while the force acts at the
        // wheel's ground point moved up the body by its compression. An override value is taken
        // off again, so that it does not raise the point.
        const Vector3 point = Add(mWheels[i].worldPoint, Scale(up, mCompression[i] - GetOverrideValue(i)));
        force = Add(force, w);
        torque = Add(torque, Cross(Sub(point, centre), w));
    }

    // The ground's roughness under the wheels.
    float rough = 0.0f;
    int touching = 0;
    if (!dyno) {
        for (int i = 0; i < kNumWheels; ++i) {
            if (!(mCompression[i] > 0.0f)) continue;
            rough += SurfaceFloat(mWheels[i].surface, HumanKey::kRoughness, 0.0f);
            ++touching;
        }
    }
    // A surface without a roughness counts as 0 but stays in the average: two wheels on 40 and two
    // on such ground give 20, which becomes 10 in a drag race and 5 in drift. The same value
    // drives the trip chance below.
    rough = touching > 0 ? rough / float(touching) : 0.0f;
    if (s.drivingMode == IVehicle::RACE_MODE_DRAG) rough *= 0.5f;
    if (s.drivingMode == IVehicle::RACE_MODE_DRIFT) rough *= 0.25f;
    mRoughness = rough;

    // Landing halves the roll and pitch rates.
    if (!wheelsAtStart && mWheelsOnGround > 0) {
        // No wheel touched at the start of the step and at least one does now. The rates are taken
        // into the car's frame so that its own pitch (x) and roll (z) are damped while its yaw is
        // left alone.
        Vector3 local = mRigidBody->GetAngularVelocity();
        mRigidBody->ConvertWorldToLocal(local, false);
        local.x *= 0.5f;
        local.z *= 0.5f;
        mRigidBody->ConvertLocalToWorld(local, false);
        mRigidBody->SetAngularVelocity(local);
    }

    // Parking: a braked car that has all but stopped stops.
    if (parked) {
        mRigidBody->SetLinearVelocity(Vector3{});
        for (int i = 0; i < kNumWheels; ++i) {
            // Both copies are cleared because RunTyres reloads the state's spin from the output;
            // clearing the state alone would bring the old spin back in the next step.
            mTireOutput[i].spin = 0.0f;
            mTireState[i].spin = 0.0f;
        }
    }

    // Bottoming out lifts the body.
    const float overshoot = mSuspensionOutput.overshoot;
    if (overshoot > 0.0f && std::isfinite(overshoot)) {
        for (float& c : mCompression)
            c += overshoot;
        mRigidBody->ModifyYPos(overshoot);
    }

    // Tripping over while sliding broadside.
    const Vector3& n = mCollisionBody->GetGround().normal;
    // The velocity along the ground normal is removed, so a falling or bouncing car does not count
    // as sliding.
    const Vector3 planar = Sub(s.velocity, Scale(n, Vector3Dot(s.velocity, n)));
    SideTripInput trip;
    trip.groundSpeed = Vector3Length(planar);
    trip.slipAngle = s.slipAngle;
    trip.roughness = rough;
    trip.dt = dt;
    trip.drift = s.drivingMode == IVehicle::RACE_MODE_DRIFT;
    trip.jolt = mJoltOverride != 0;
    // These must stay the same limits as in SideTripStep; 0.138889 turns is 50 degrees. While the
    // car still slides, a step without a trip changes nothing, so earlier rollover offsets hold
    // until the slide ends and clears them.
    const bool sliding = trip.groundSpeed >= 3.0f && AbsFloat(s.slipAngle) > 0.138889f;
    if (SideTripStep(mTripTimer, trip, [] { return RandomFloat(1.0f); })) {
        const float side = s.localVelocity.x < 0.0f ? -1.0f : 1.0f;
        mWheelUp[0] = 2.0f * s.dimension.y;
        mWheelUp[1] = side * 2.0f * s.dimension.x;
        mWheelUp[2] = 0.0f;
    } else if (!sliding) {
        mWheelUp[0] = mWheelUp[1] = mWheelUp[2] = 0.0f;
    }

    // The slide-recovery assist and the yaw shaping, then the body takes it.
    SlideRecoveryTorque(s, torque, mSplit > 0.0f && mSplit < 1.0f);
    float shape = BandFloat(Physics::VehicleKey::kSpeedBandFactor, s.speed, 1, 0);
    if (s.drivingMode == IVehicle::RACE_MODE_DRAG) shape *= 1.6f;
    const float yaw = Vector3Dot(torque, up);
    // Adding yaw * (shape - 1) along the up axis leaves shape times the original yaw torque and
    // does not touch pitch or roll. With a factor of 0.8, a yaw torque of 1000 becomes 800; in a
    // drag race the factor is 1.28 and it becomes 1280.
    torque = Add(torque, Scale(up, yaw * (shape - 1.0f)));
    // An infinity or NaN in one component makes the sum non-finite. The step's forces are then
    // dropped rather than written into the body, where they would persist.
    if (std::isfinite(force.x + force.y + force.z + torque.x + torque.y + torque.z))
        mRigidBody->Resolve(force, torque);
}

void ChassisHuman::SlideRecoveryTorque(const State& s, Vector3& torque, bool awd) {
    if (mHumanAI == nullptr || !awd) return;
    SlideRecovery& g = gSlideRecovery;
    const float slip = AbsFloat(s.slipAngle * 360.0f);
    // The assist goes through three stages: a slide past the arming angle arms it, it starts once
    // the angle has fallen to the release angle and the rear tyres grip again, and it runs for its
    // duration. With angles of 30 and 10, a 35 degree slide that settles to 9 starts it. The state
    // is shared between chassis objects, so one car's slide can arm it for another.
    if (slip > mRecovery[0]) g.armed = true;
    const float rearSlip = 0.5f * (mTireOutput[2].slipRatio + mTireOutput[3].slipRatio);
    if (g.armed && !g.running && slip <= mRecovery[1] && rearSlip <= 0.18f) {
        g.running = true;
        g.timer = mRecovery[2];
    }
    if (!g.running) return;
    const float r = RampFloat(s.speed, 0.0f, 50.0f);
    const float gain = (1.0f - r) * 5000000.0f + r * 350000000.0f;
    const float y = s.dt * (s.steering * 0.001f + s.slipAngle) * mRecovery[3] * gain;
    torque = Add(torque, Scale(Row(s.matrix, 1), FiniteOrZero(y)));
    g.timer -= s.dt;
    if (!(g.timer > 0.0f)) g = SlideRecovery{};
}

void ChassisHuman::PowerSlideKick(const State& s, float dt) {
    mKickTimer = MaxFloat(mKickTimer - dt, 0.0f);
    if (!(mKick >= 1e-6f)) return;
    const float rearSlip = 0.5f * (mTireOutput[2].slipRatio + mTireOutput[3].slipRatio);
    const float rearAngle = 0.5f * (mTireOutput[2].slipAngle + mTireOutput[3].slipAngle) * kRadToDeg;
    if (!(rearSlip > 1.5f) || !(AbsFloat(rearAngle) < 8.0f) || !(s.gas > 0.99f) ||
        mWheelsOnGround != kNumWheels || mSplit != 0.0f)
        return;
    int d;
    // A nearly straight car is kicked the way the driver steers. Otherwise the kick's sign is
    // opposite to that of the mean rear slip angle.
    if (AbsFloat(rearAngle) < 3.0f && s.steering != 0.0f)
        d = s.steering > 0.0f ? 1 : -1;
    else
        d = rearAngle > 0.0f ? -1 : 1;
    // The timer blocks only a change of direction. A kick the same way repeats each step while the
    // conditions hold and restarts the second, so the direction can flip only a second after the
    // last kick.
    if (d != mKickDirection && mKickTimer > 0.0f) return;
    mRigidBody->ResolveTorque(Scale(mRigidBody->GetUpVector(), float(d) * mKick));
    mKickDirection = d;
    mKickTimer = 1.0f;
}

void ChassisHuman::PitchLimit() {
    const Vector3 p = mRigidBody->GetPosition();
    const Vector3 f = mRigidBody->GetForwardVector();
    float ahead = 0.0f, behind = 0.0f;
    Vector3 n{};
    if (!FindWorldHeight(Add(p, f), ahead, nullptr) || !FindWorldHeight(Sub(p, f), behind, &n)) return;
    // The ground's line under the car, from heights sampled one forward vector ahead and one
    // behind; hence the factor 2 on the horizontal parts. If either height is missing the function
    // has already returned and the pose stays.
    const Vector3 g = Unit(Vector3{2.0f * f.x, ahead - behind, 2.0f * f.z});
    const float limit = (mReversing ? 4.5f : 10.0f) * kDegToRad;
    if (!(std::acos(ClampFloat(Vector3Dot(g, f), -1.0f, 1.0f)) > limit)) return;
    Matrix4 m = mRigidBody->GetMatrix4();
    // Adding the normal scaled by the limit's tangent to a unit vector along the ground tilts it
    // by that limit: 10 degrees adds 0.176 of the normal. The side axis stays and the up axis is
    // rebuilt from it.
    const Vector3 forward = Unit(Add(g, Scale(n, std::tan(limit))));
    if (Vector3Length(forward) == 0.0f) return;
    SetRow(m, 2, forward);
    SetRow(m, 1, Cross(forward, Row(m, 0)));
    Quaternion q;
    MatrixToQuaternion(m, q);
    mRigidBody->SetQuaternion(q);
}

void ChassisHuman::DragStaging(const State& s, bool dragStaging) {
    WRoadNav* nav = mVehicleAI != nullptr ? mVehicleAI->GetRoadNav() : nullptr;
    if (!dragStaging) {
        if (!mStagingSaved) return;
        // The first step after staging: the car faces down its path.
        mStagingSaved = 0;
        // The saved base is the fallback when no path is known. With a path, its direction is
        // flattened to the horizontal and the base supplies only the up axis. The body is set down
        // where it stands now, not where staging began.
        Matrix4 m = mStagingBase;
        // From the centre of the current point of the navigator's ring of
        // points ahead to the centre of its last.
        const WRoadNavCookie* first = nav != nullptr ? nav->TrailAhead(0) : nullptr;
        const WRoadNavCookieRing* ring = nav != nullptr ? nav->GetTrail() : nullptr;
        const WRoadNavCookie* last = ring != nullptr ? ring->Newest() : nullptr;
        if (first != nullptr && last != nullptr) {
            const Vector3 a = Scale(Add(first->Left(), first->Right()), 0.5f);
            const Vector3 b = Scale(Add(last->Left(), last->Right()), 0.5f);
            const Vector3 dir = Unit(Vector3{b.x - a.x, 0.0f, b.z - a.z});
            if (Vector3Length(dir) > 0.0f) {
                BuildMatrixFromForward(m, dir, Row(mStagingBase, 1));
                m.m[3][3] = 1.0f;
            }
        }
        mRigidBody->ResetTo(m, mRigidBody->GetPosition());
        return;
    }

    if (!mStagingSaved) {
        // Once per staging: the base the launch pitch turns, and the road's
        // forward and side references.
        mStagingSaved = 1;
        if (const ISimable* owner = GetOwnerSimable())
            owner->GetTransform(mStagingBase);
        else
            mStagingBase = s.matrix;
        mStagingForward = mStagingSide = Vector3{};
        if (nav != nullptr) {
            const Vector3 n = nav->position;
            Vector3 ahead, side;
            // If no ground is found, the reference stays zero. The axis worked out below is then
            // zero too, and the body is left unpitched.
            if (GroundBelow(Add(n, nav->forward), ahead)) mStagingForward = Unit(Sub(ahead, n));
            Vector3 left, right;
            nav->GetCrossLine(left, right);
            if (GroundBelow(right, side)) mStagingSide = Unit(Sub(side, n));
        }
        mLaunchFlags[0] = mLaunchFlags[1] = 0;
        mLaunchTimer = 0.0f;
    }

    // The launch readiness: held revs inside the window raise it, and the
    // body pitches to show where the revs are.
    if (mEngine != nullptr && !mLaunchFlags[0]) {
        const float idle = mEngine->GetIdleRPM();
        const float range = mEngine->GetRedline() - idle;
        const float rpm = mEngine->GetRPM();
        // The present readiness picks the rev window, whose values are fractions of the range from
        // idle to redline. With idle at 1000, redline at 7000, a width of 0.2 and a centre of 0.7,
        // the window runs from 4600 to 5800.
        const Vector3 window = Physics::Info::LevelToRange(mTuning, mLaunchReadiness); // width, centre
        const float low = idle + range * (window.y - 0.5f * window.x);
        const float high = idle + range * (window.y + 0.5f * window.x);
        if (rpm > idle + 200.0f) {
            mLaunchFlags[1] = 1;
            mLaunchTimer = 0.0f;
            float target;
            if (rpm < low) {
                target = -5.0f;
            } else if (rpm > high) {
                // Revs above the window cost a little readiness, revs inside it gain more, and
                // revs below it leave it unchanged. The amounts are per step: from 0 to 1 takes
                // about 118 steps inside the window.
                mLaunchReadiness -= 0.002f;
                target = 5.0f;
            } else {
                mLaunchReadiness += 0.0085f;
                target = 0.0f;
            }
            mLaunchReadiness = ClampFloat(FiniteOrZero(mLaunchReadiness), 0.0f, 1.0f);
            mLaunchPitch += 2.0f * s.dt * (target - mLaunchPitch);
        } else if (mLaunchFlags[1]) {
            // Once the driver has revved, two seconds on end near idle lock the readiness until
            // the next staging. Going more than 200 rpm above idle before that starts the count
            // again.
            mLaunchTimer += s.dt;
            if (mLaunchTimer >= 2.0f) mLaunchFlags[0] = 1;
        }
    }

    // A car not driven at the front shows the pitch about its front wheels.
    // The pitch turns the body about the road's cross direction: the side
    // reference made square to the forward one (the normal of the road
    // plane they span, forward x side, would turn it about the vertical).
    if (mSplit > 0.0f) return;
    const Vector3 axis = Unit(Cross(Cross(mStagingForward, mStagingSide), mStagingForward));
    if (Vector3Length(axis) == 0.0f) return;
    Vector3 front[2];
    GetWheelCentrePosition(front[0], 0);
    GetWheelCentrePosition(front[1], 1);
    const Vector3 pivot = Scale(Add(front[0], front[1]), 0.5f);
    const float angle = FiniteOrZero(mLaunchPitch * kDegToRad);
    // The turn starts from the saved base each time, not from the body's present pose, so repeated
    // steps do not add their angles up. Turning the origin about the front wheels' midpoint as
    // well keeps that axle in place.
    Matrix4 m = mStagingBase;
    for (int r = 0; r < 3; ++r)
        SetRow(m, r, RotateAbout(Row(mStagingBase, r), axis, angle));
    const Vector3 position = Add(pivot, RotateAbout(Sub(Row(mStagingBase, 3), pivot), axis, angle));
    SetRow(m, 3, position);
    mRigidBody->ResetTo(m, position);
    mRigidBody->SetAngularVelocity(Vector3{});
}

float ChassisHuman::OptimalSteerLock(const State& s) const {
    if (mTireState[0].load < 1e-6f && mTireState[1].load < 1e-6f) return 45.0f;
    if (!(s.speed > 0.1f)) return 45.0f;
    const float wheelbase = TuningFloat(ChassisLayout::kWheelbase);
    const float track = TuningAxle(HumanLayout::kTrackWidth, 0);
    const float toe = GetToe(s.speed);
    const Vector3 lateral = Unit(Cross(Unit(s.velocity), Row(s.matrix, 1)));

    // The pull of both front tyres across the motion at a steer angle (turns).
    const auto pull = [&](float turns) {
        const AckermannResult r = AckermannSteer(turns * kTwoPi, wheelbase, track, toe, s.matrix);
        Vector3 sum{};
        for (int i = 0; i < 2; ++i) {
            const Vector3& heading = i == 0 ? r.leftHeading : r.rightHeading;
            const Vector3& n = mSuspension.groundNormal[i];
            // The state, coefficients and output are copied, so trying out angles leaves the spin
            // and the stored results of the real tyres as RunTyres left them.
            TireState t = mTireState[i];
            t.forwardAxis = heading;
            t.sideAxis = Unit(Cross(n, heading));
            const float along = Vector3Dot(heading, n);
            // The squared sine of the angle between heading and normal, which is 1 when the
            // heading lies in the ground plane. The load factor 4g - 3 then falls quickly: 0.9
            // gives 0.6, and from 0.825 down it stays at the floor of 0.3.
            const float g = 1.0f - along * along;
            const float force = mSuspensionOutput.force[i];
            t.load = force * MaxFloat(4.0f * g - 3.0f, 0.3f);
            t.camber = CamberFor(i, i == 0 ? r.left : r.right, s.speed);
            TireCoefficients q = mTireCoefficients[i];
            TireOutput o = mTireOutput[i];
            TireStep(t, q, o, q);
            sum = Add(sum, Add(Add(Scale(heading, o.forceX), Scale(t.sideAxis, o.forceY)), Scale(n, force)));
        }
        return AbsFloat(Vector3Dot(sum, lateral));
    };

    // The last lock in turns, on the side the steering points to. Starting there keeps the search
    // short, since the best angle tends to move little between steps.
    const float start = (mSteering && mSteering->GetOutput() < 0.0f ? -1.0f : 1.0f) *
                        (mSteering ? mSteering->GetLock() : 45.0f) / 360.0f;
    float best = 1e-6f;
    float bestAngle = 0.0f;
    bool found = false;
    // A climb from the start, first upwards and then downwards, each ending at the first angle
    // that does not improve. The best value carries over, so the downward pass must beat the
    // upward one at its first step. The result is the peak near the start, not necessarily the
    // highest overall, and 0 when no tried angle pulls. A NaN pull ends the pass too.
    for (float a = start; a <= kLockLimit; a += kLockStep) {
        const float e = pull(a);
        if (!(e > best)) break;
        best = e;
        bestAngle = a;
        found = true;
    }
    for (float a = start - kLockStep; a >= -kLockLimit; a -= kLockStep) {
        const float e = pull(a);
        if (!(e > best)) break;
        best = e;
        bestAngle = a;
        found = true;
    }
    return found ? AbsFloat(bestAngle) * 360.0f : 0.0f;
}
