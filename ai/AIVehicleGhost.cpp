/*
 * Drives a played-back car in the physics step by mixing two adaptive controllers with the
 * recorded inputs. OnTaskSimulate first lets the goal update, then turns the heading error toward
 * the drive target into a steering value, and the gap to the seek speed into one signed command,
 * positive for gas and negative for brake. The recorded values pull on these results last. The
 * trackers, the gains and the command carry over from step to step, so the order of work inside
 * the method matters.
 */
#include "ai/AIVehicleGhost.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AIVehicleControlThrottlePid.h"
#include "core/Curve.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleGhost"), &AIVehicleGhost::Construct);

constexpr float kTwoPiF = 6.28318530718f;
constexpr float kDegreesPerRadian = 57.29578f;

const float kGainP[10] = {0.328f, 0.22f, 0.148f, 0.115f, 0.09f, 0.074f, 0.057f, 0.049f, 0.043f, 0.04f};
const float kGainI[10] = {0.21f, 0.244f, 0.267f, 0.29f, 0.305f, 0.321f, 0.328f, 0.336f, 0.341f, 0.344f};
const float kGainD[10] = {0.0f,     0.075829f, 0.075829f, 0.073826f, 0.060403f,
                          0.04698f, 0.04698f,  0.040268f, 0.040268f, 0.040268f};
const TablePoint kTurnRate[10] = {{0.0f, 0.0f},    {3.0f, -1.0f},   {6.0f, -2.05f},  {9.0f, -3.5f},
                                  {12.0f, -4.94f}, {15.0f, -6.14f}, {18.0f, -7.35f}, {21.0f, -8.55f},
                                  {24.0f, -9.4f},  {27.0f, -10.0f}};

UniformTable GainTable(const float* values) {
    UniformTable table{10, 0.0f, 160.0f, 0.0f, values};
    table.InitStepFactor();
    return table;
}

float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace

float AIVehicleGhost::GainP(float speed) {
    static const UniformTable table = GainTable(kGainP);
    return table.GetValue(speed);
}

float AIVehicleGhost::GainI(float speed) {
    static const UniformTable table = GainTable(kGainI);
    return table.GetValue(speed);
}

float AIVehicleGhost::GainD(float speed) {
    static const UniformTable table = GainTable(kGainD);
    return table.GetValue(speed);
}

float AIVehicleGhost::TurnRate(float degrees) {
    static const BreakpointTable table(kTurnRate);
    return table.GetValue(degrees);
}

AIVehicleGhost::AIVehicleGhost(const BehaviorParams& params)
    : AIVehicle(params, kDefaultRate, 0.0f, Sim::TASK_MODE_ELAPSED), IAIVehicleGhost(params.owner) {
    mSteerPid.period = 0.1f;
    mSpeedPid.period = 0.1f;
    const float steerMin[3] = {0.4f, 0.1f, 0.01f}, steerMax[3] = {1.0f, 0.4f, 0.1f};
    const float speedMin[3] = {-0.4f, -0.6f, -0.01f};
    for (int i = 0; i < 3; ++i) {
        mSteerPid.learningRate[i] = 1e-5f;
        mSteerPid.threshold[i] = 0.01f;
        mSteerPid.gainMin[i] = steerMin[i];
        mSteerPid.gainMax[i] = steerMax[i];
        mSteerPid.terms[i] = 0.0f;
        mSpeedPid.learningRate[i] = 5e-6f;
        mSpeedPid.threshold[i] = 0.01f;
        mSpeedPid.gainMin[i] = speedMin[i];
        mSpeedPid.gainMax[i] = 0.0f;
    }
    SetGoal(UCrc32("AIGoalRacer"));
}

Behavior* AIVehicleGhost::Construct(const BehaviorParams& params) {
    return new AIVehicleGhost(params);
}

void AIVehicleGhost::OnTaskSimulate(float dt) {
    ClearControlRequests();
    if (AIGoal* goal = GetGoal()) goal->Update(dt);
    if (mRecordedSteer != mLastRecordedSteer) {
        mLastRecordedSteer = mRecordedSteer;
        mSteerWeight = kRecordedWeight;
    }
    if (mRecordedGas != mLastRecordedGas) {
        mLastRecordedGas = mRecordedGas;
        mGasWeight = kRecordedWeight;
    }
    if (mRecordedBrake != mLastRecordedBrake) {
        mLastRecordedBrake = mRecordedBrake;
        mBrakeWeight = kRecordedWeight;
    }
    IRigidBody* body = GetRigidBody();
    IVehicle* vehicle = GetVehicle();
    // Written as a negated comparison, so that a NaN dt leaves here as well as a zero or negative
    // one.
    if (body == nullptr || vehicle == nullptr || !(dt > 0.0f)) return;

    // Heading error toward the drive target: the turn from the direction of
    // motion to the direction of the target.
    const float v = body->GetSpeed();
    const Vector3& u = body->GetLinearVelocity();
    const Vector3 w = v > 0.0f ? Vector3{u.x / v, u.y / v, u.z / v} : Vector3{};
    const Vector3& p = body->GetPosition();
    const Vector3& home = GetHomePosition();
    Vector3 s{home.x - p.x, home.y - p.y, home.z - p.z};
    const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    if (length > 0.0f) s = Vector3{s.x / length, s.y / length, s.z / length};
    // The upward component of the direction of motion crossed with the direction to the target:
    // moving along +z with the target toward +x gives 1, and e becomes 10 * 1.571 = 15.7. At rest
    // w is zero, so the error is 0.
    const float cy = w.z * s.x - w.x * s.z;
    const float e = 10.0f * std::asin(Clamp(cy, -1.0f, 1.0f));
    mSteerTracker.Record(e, dt);
    const float P = mSteerTracker.GetValue();
    const float I = Clamp(mSteerTracker.GetIntegral(), -0.5f, 0.5f);
    const float R = Clamp(mSteerTracker.GetRate(), -10.0f, 10.0f);
    mSteerPid.terms[0] = P;
    mSteerPid.terms[1] = I;
    mSteerPid.terms[2] = R;
    // Positive when the error moves away from zero, negative when it shrinks: P = -0.2 with R = -1
    // gives 1, with R = 1 gives -1. The table's wanted growth is negative, so an error that
    // shrinks too slowly leaves a positive remainder.
    const float growth = (R > 0.0f) == (P > 0.0f) || R == 0.0f || P == 0.0f ? std::fabs(R) : -std::fabs(R);
    mSteerPid.Adapt(growth * kDegreesPerRadian - TurnRate(std::fabs(P) * kDegreesPerRadian), dt, -99999.0f);
    // Set after Adapt, so that below a speed of 10 the tables decide the gains and not the
    // adaptation.
    if (v < 10.0f) {
        mSteerPid.gain[0] = GainP(v);
        mSteerPid.gain[1] = GainI(v);
        mSteerPid.gain[2] = GainD(v);
    }

    UCOM::Object* owner = GetOwnerObject();
    const IChassis* chassis = owner != nullptr ? owner->QueryInterface<IChassis>() : nullptr;
    const float lock = chassis != nullptr ? chassis->GetMaxSteeringAngle() : 0.125f;
    // The lock is in turns, so this makes the output a share of full lock: with 0.125 turns, 0.39
    // / 0.785 gives about 0.5.
    float steer = lock > 0.0f ? mSteerPid.GetOutput() / (lock * kTwoPiF) : 0.0f;
    SetReversingFlag(false);
    const ITransmission* gearbox = GetTransmission();
    // Backing up, the sign is flipped and the lock is full; while the car still rolls forward in
    // reverse gear the wheels stay straight.
    if (gearbox != nullptr && gearbox->IsReversing())
        steer = vehicle->GetSpeed() < 0.0f ? (steer < 0.0f ? 1.0f : -1.0f) : 0.0f;

    const float t = GetSeekValue();
    const float speed = vehicle->GetSpeed();
    mSpeedPid.Update(0, std::fabs(t), v, AIVehicleControlThrottlePid::ApproachRate(speed - t), dt);
    if (speed < 10.0f) {
        mSpeedPid.gain[0] = -1.0f;
        mSpeedPid.gain[1] = 0.0f;
        mSpeedPid.gain[2] = 0.0f;
    }
    // The output is added to the last step's command, so the command builds up over the steps. Its
    // blended value is written back below, which makes the recorded pedal part of the next step's
    // start: 0.4 with recorded gas 1 becomes 0.4 + 0.6 * 0.75 = 0.85.
    mCommand = Clamp(mCommand + mSpeedPid.GetOutput(), -1.0f, 1.0f);

    SetSteering(Clamp(steer + (mRecordedSteer - steer) * mSteerWeight, -1.0f, 1.0f));
    if (mCommand > 0.0f) {
        mCommand = Clamp(mCommand + (mRecordedGas - mCommand) * mGasWeight, 0.0f, 1.0f);
        SetGas(mCommand);
    } else {
        SetGas(0.0f);
    }
    if (mCommand < 0.0f) {
        // The brake: the command's magnitude blended toward the recorded brake.
        const float brake = Clamp(-mCommand + (mRecordedBrake + mCommand) * mBrakeWeight, 0.0f, 1.0f);
        SetBrake(brake);
        mCommand = -brake;
    } else {
        SetBrake(0.0f);
    }
}
