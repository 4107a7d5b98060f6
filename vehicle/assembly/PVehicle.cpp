#include "vehicle/assembly/PVehicle.h"

#include "ai/IInput.h"
#include "ai/IVehicleAI.h"
#include "attrib/Database.h"
#include "game/events/Events.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/VehicleAids.h"
#include "vehicle/VehicleMotion.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>

namespace {

// The mechanics a change of activity pauses and resumes; the driver is never
// paused by it.
const UCrc32 kActivityMechanics[] = {
    BEHAVIOR_MECHANIC_DRAW,      BEHAVIOR_MECHANIC_SUSPENSION, BEHAVIOR_MECHANIC_ENGINE,
    BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_EFFECTS,    BEHAVIOR_MECHANIC_RESET,
    BEHAVIOR_MECHANIC_AUDIO,     BEHAVIOR_MECHANIC_DAMAGE,     BEHAVIOR_MECHANIC_DAMAGEPHYSICS,
};

// The first word of an attribute, 0 when absent.
uint32_t FirstWord(const Attrib::Instance& attributes, uint32_t key) {
    const void* p = attributes.GetAttributePointer(key, 0);
    if (p == nullptr) return 0;
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The body's mass from the vehicle layout; 1 kg when unreadable or not a
// usable mass.
float MassOf(const Attrib::Instance& attributes) {
    if (attributes.GetClassKey() != Physics::kVehicleClassKey || attributes.GetLayoutPointer() == nullptr)
        return 1.0f;
    float mass;
    std::memcpy(&mass,
                static_cast<const uint8_t*>(attributes.GetLayoutPointer()) + Physics::VehicleLayout::kMass,
                sizeof mass);
    return std::isfinite(mass) && mass > 0.0f ? mass : 1.0f;
}

template <class T> T* Find(const PhysicsObject& owner) {
    const Sim::Object& object = owner;
    return object.QueryInterface<T>();
}

// The task list of the post-step.
constexpr unsigned kPostStepTaskList = 10;

} // namespace

PVehicle::PVehicle(DriverClass driverClass, const Attrib::Instance& attributes, const Vector3& forward,
                   const Vector3& position, const CollisionGeometry::Collection* bounds, uint32_t ownerValue,
                   bool noPresentation)
    : PhysicsObject(attributes, 1, 0, 24), IVehicle(this), mVehicleAttributes(attributes),
      mDriverClass(driverClass), mBounds(bounds), mOwnerValue(ownerValue),
      mNoPresentation(noPresentation ? 1 : 0) {
    mVehicleClass = UCrc32(FirstWord(mVehicleAttributes, kClassAttributeKey));
    JoinAllVehicles();
    AssignLists();
    mPostStepTask =
        AddTask(kPostStepTaskList, VehicleRules::PostStepRate(mDriverClass), 0.0f, Sim::TASK_MODE_RATE);
    PhysicsObject::Reset();
    mAirTime = 0.0f;
    mGroundedWheels = 0;
    mPostStep.brakeTimer = 0.0f;

    VehicleMotion::Frame frame{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    VehicleMotion::FrameFromForward(forward, frame);
    Matrix4 orientation = Matrix4Identity();
    const Vector3* rows[3] = {&frame.right, &frame.up, &frame.forward};
    for (int r = 0; r < 3; ++r) {
        orientation.m[r][0] = rows[r]->x;
        orientation.m[r][1] = rows[r]->y;
        orientation.m[r][2] = rows[r]->z;
    }
    LoadBehaviors(position, orientation);
    SetOwner(this);
    if (mInput != nullptr)
        mSettings.Changed(mInput->GetInputProfile(), mInput->GetTractionControl(),
                          mInput->GetAntiLockBrakes(), mInput->GetStabilityControl());
    EnterActivityState(mActivityState);
}

PVehicle::~PVehicle() {
    UnloadAllBehaviors();
    if (mPostStepTask != nullptr) RemoveTask(mPostStepTask);
    for (int i = 0; i < VEHICLE_MAX; ++i)
        RemoveFromList(static_cast<eVehicleList>(i));
}

void PVehicle::Kill() {
    PhysicsObject::Kill();
    UnloadBehavior(BEHAVIOR_MECHANIC_DRAW);
    UnloadBehavior(BEHAVIOR_MECHANIC_AUDIO);
}

UCrc32 PVehicle::GetBehaviorSignature(const UCrc32& mechanic) const {
    VehicleRules::SignatureInputs in;
    in.driverClass = mDriverClass;
    in.vehicleClass = mVehicleClass;
    in.noPresentation = mNoPresentation != 0;
    in.humanPhysics = mHumanPhysics != 0;
    in.isPlayer = IsPlayer();
    const auto it = mOverrides.find(mechanic.GetValue());
    if (it != mOverrides.end()) {
        in.hasOverride = true;
        in.override = it->second;
    }
    in.attribute = UCrc32(FirstWord(mVehicleAttributes, mechanic.GetValue()));
    return VehicleRules::BehaviorSignature(mechanic, in);
}

void PVehicle::LoadBehaviors(const Vector3& position, const Matrix4& orientation) {
    if (IsDead()) return;
    Vector3 half{};
    if (mBounds != nullptr && mBounds->GetRoot() != nullptr) {
        const CollisionGeometry::Bounds& root = *mBounds->GetRoot();
        half = {root.halfExtents[0] / 1000.0f, root.halfExtents[1] / 1000.0f, root.halfExtents[2] / 1000.0f};
    }
    const Vector3 zero{};
    RBComplexParams body;
    body.mass = MassOf(mVehicleAttributes);
    body.dimension = &half;
    body.position = &position;
    body.orientation = &orientation;
    body.linearVelocity = &zero;
    body.angularVelocity = &zero;
    body.bounds = mBounds;
    body.exclusionMask = VehicleRules::CollisionGroup(mDriverClass, false);
    SuspensionParams suspension;
    const Sim::Param none;

    LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, GetBehaviorSignature(BEHAVIOR_MECHANIC_RIGIDBODY), body);
    LoadBehavior(BEHAVIOR_MECHANIC_ENGINE, GetBehaviorSignature(BEHAVIOR_MECHANIC_ENGINE), none);
    LoadBehavior(BEHAVIOR_MECHANIC_SUSPENSION, GetBehaviorSignature(BEHAVIOR_MECHANIC_SUSPENSION),
                 suspension);
    for (const UCrc32& m :
         {BEHAVIOR_MECHANIC_DAMAGE, BEHAVIOR_MECHANIC_DAMAGEPHYSICS, BEHAVIOR_MECHANIC_DRAW,
          BEHAVIOR_MECHANIC_AUDIO, BEHAVIOR_MECHANIC_AI, BEHAVIOR_MECHANIC_EFFECTS, BEHAVIOR_MECHANIC_RESET})
        LoadBehavior(m, GetBehaviorSignature(m), none);
    for (const UCrc32& m : {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_SUSPENSION,
                            BEHAVIOR_MECHANIC_ENGINE, BEHAVIOR_MECHANIC_DAMAGE,
                            BEHAVIOR_MECHANIC_DAMAGEPHYSICS, BEHAVIOR_MECHANIC_EFFECTS, BEHAVIOR_MECHANIC_AI})
        ResetBehavior(m);
}

void PVehicle::ReloadBehaviors() {
    Matrix4 transform;
    GetTransform(transform);
    const Vector3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
    LoadBehaviors(position, transform);
}

void PVehicle::ReloadAll() {
    Matrix4 transform;
    GetTransform(transform);
    UnloadAllBehaviors();
    const Vector3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
    LoadBehaviors(position, transform);
}

float PVehicle::ForwardSpeed() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) return 0.0f;
    return Vector3Dot(body->GetLinearVelocity(), mCollisionBody->GetForwardRow());
}

void PVehicle::OnBehaviorChange(const UCrc32& mechanic) {
    PhysicsObject::OnBehaviorChange(mechanic);
    if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mAI = Find<IVehicleAI>(*this);
        mInput = Find<IInput>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mCollisionBody = Find<ICollisionBody>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = Find<IChassis>(*this);
        if (mChassis != nullptr && mCollisionBody != nullptr) mChassis->MatchSpeed(ForwardSpeed());
    } else if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        mEngine = Find<IEngine>(*this);
        mTransmission = Find<ITransmission>(*this);
        mRaceEngine = Find<IRaceEngine>(*this);
        if (mEngine != nullptr) {
            ResetBehavior(BEHAVIOR_MECHANIC_ENGINE);
            if (mCollisionBody != nullptr) mEngine->MatchSpeed(ForwardSpeed());
        }
    }
}

void PVehicle::AssignLists() {
    JoinLists(VehicleRules::ListsFor(mDriverClass, mActivityState, mVehicleClass));
}

void PVehicle::PauseVisibleMechanics(bool pause) {
    for (const UCrc32& m : kActivityMechanics)
        PauseBehavior(m, pause);
}

void PVehicle::EnterActivityState(int state) {
    if (state == STATE_INACTIVE) {
        AssignLists();
        PhysicsObject::Reset();
    } else if (state == STATE_ACTIVE) {
        PauseVisibleMechanics(false);
    }
}

void PVehicle::LeaveActivityState(int state) {
    if (state == STATE_INACTIVE) {
        PhysicsObject::Reset();
        AssignLists();
    } else if (state == STATE_ACTIVE) {
        PauseVisibleMechanics(true);
    }
}

void PVehicle::SetActivityState(int state) {
    if (state == mActivityState) return;
    LeaveActivityState(mActivityState);
    mActivityState = state;
    EnterActivityState(state);
    // Leaving the inactive state reassigns the lists while the old state is
    // still stored; the lists follow the new state here.
    AssignLists();
}

void PVehicle::UpdateSpeeds() {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) {
        mSpeeds = VehicleRules::Speeds{};
        return;
    }
    mSpeeds = VehicleRules::ComputeSpeeds(body->GetLinearVelocity(), mCollisionBody->GetRightRow(),
                                          mCollisionBody->GetUpRow(), mCollisionBody->GetForwardRow());
}

void PVehicle::OnTaskUpdate(float dt) {
    CommitBehaviorOverrides();
    if (mActivityState != STATE_INACTIVE) UpdateSpeeds();
    if (mActivityState == STATE_ACTIVE) {
        const bool shifting = mTransmission != nullptr && mTransmission->IsShifting();
        if (mTransmission == nullptr)
            mSpeedometer = mSpeeds.absSpeed;
        else if (!shifting)
            mSpeedometer = mTransmission->GetDriveSpeed();
        const int wasGrounded = mGroundedWheels;
        mGroundedWheels = mChassis != nullptr ? mChassis->GetNumWheelsOnGround() : 0;
        if (wasGrounded != 0 && mGroundedWheels == 0 && mDriverClass == DRIVER_HUMAN)
            EPlayerAirborne::Post(GetInstanceHandle());
        mAirTime = mChassis != nullptr && mGroundedWheels > 0 ? 0.0f : mAirTime + dt;
        float windowStart = 0.0f, windowWidth = 0.0f;
        if (mRaceEngine != nullptr) windowStart = mRaceEngine->GetPerfectLaunchRange(windowWidth);
        const float rpm = mEngine != nullptr ? mEngine->GetRPM() : 0.0f;
        mHold.Step(dt, IsForceStopped(), mTransmission != nullptr, shifting, mSpeeds.speed, windowStart,
                   windowWidth, rpm);
    } else if (mActivityState == STATE_HELD) {
        mAirTime = 0.0f;
        mSpeedometer = mSpeeds.absSpeed;
        mGroundedWheels = mChassis != nullptr ? mChassis->GetNumWheels() : 0;
    } else {
        mAirTime = 0.0f;
        mGroundedWheels = 0;
        mSpeedometer = 0.0f;
    }
}

void PVehicle::OnTask(Sim::HSIMTASK task, float dt) {
    if (mInput != nullptr && mSettings.Changed(mInput->GetInputProfile(), mInput->GetTractionControl(),
                                               mInput->GetAntiLockBrakes(), mInput->GetStabilityControl()))
        ApplyAidPreset();
    if (task != nullptr && task == mPostStepTask)
        PostStep(dt);
    else
        PhysicsObject::OnTask(task, dt);
}

void PVehicle::ApplyAidPreset() {
    if (mInput == nullptr) return;
    const uint32_t key = VehicleAids::PresetKey(mInput->GetInputProfile(), mRaceMode);
    if (key == 0) return;
    const Attrib::Instance preset(VehicleAids::kPresetClassKey, key);
    const Attrib::Collection* collection = preset.GetCollection();
    if (collection == nullptr || collection->GetClass() == nullptr || preset.GetLayoutPointer() == nullptr)
        return;
    VehicleAids::PresetSettings settings;
    if (!VehicleAids::ReadPreset(static_cast<const uint8_t*>(preset.GetLayoutPointer()),
                                 collection->GetClass()->GetLayoutSize(), *mInput, settings))
        return;
    for (const VehicleAids::Setting& s : settings.settings)
        SetAid(s.type, s.value, true);
}

void PVehicle::PostStep(float dt) {
    bool braking = mInput != nullptr && (mInput->GetBrake() > 0.8f || IsForceStopped());
    if (mAI != nullptr && mAI->GetAuxFlag()) braking = true;
    const bool gearboxFlag = mTransmission != nullptr && mTransmission->IsReversing();
    mPostStep.Step(dt, mStatusFlags, false, braking, IsPlayer(), gearboxFlag);
}

void PVehicle::SetBehaviorOverride(const UCrc32& mechanic, const UCrc32& signature) {
    const Behavior* loaded = FindBehavior(mechanic);
    if (loaded != nullptr && loaded->GetSignature() == signature) return;
    mOverrides[mechanic.GetValue()] = signature;
    mOverridesDirty = 1;
}

void PVehicle::ClearBehaviorOverride(const UCrc32& mechanic) {
    if (mOverrides.erase(mechanic.GetValue()) != 0) mOverridesDirty = 1;
}

void PVehicle::CommitBehaviorOverrides() {
    if (mOverridesDirty == 0) return;
    mOverridesDirty = 0;
    ReloadBehaviors();
}

void PVehicle::SetForceStopped(bool stopped) {
    if (stopped == IsForceStopped()) return;
    mForceStopped = stopped ? 1 : 0;
    if (stopped) SetSpeed(0.0f);
}

void PVehicle::SetStaged(bool staged) {
    if (staged == IsStaged()) return;
    mStaged = staged ? 1 : 0;
    if (staged) SetSpeed(0.0f);
    if (mInput == nullptr || mTransmission == nullptr) return;
    const bool clutch = mInput->UsesClutch();
    if (clutch) mInput->SetClutch(1.0f);
    mTransmission->Shift(staged ? 2 : 1);
    if (clutch) mInput->SetClutch(0.0f);
}

void PVehicle::StartHold() {
    if (mEngine == nullptr || mHold.timer > 0.0f) return;
    mHold.Start(mDriverClass);
}

void PVehicle::SetRaceMode(int mode) {
    if (mRaceModeSet != 0 && mode == mRaceMode) {
        ReapplyAids();
        return;
    }
    mRaceModeSet = 1;
    mRaceMode = mode;
    ReloadBehaviors();
    if (mAI != nullptr) mAI->ApplyRaceMode(mode);
    if (mode == RACE_MODE_GRIP && mEngine != nullptr) mEngine->MatchSpeed(mSpeeds.localVelocity.z);
    ApplyAidPreset();
}

void PVehicle::SetDriverClass(DriverClass driverClass) {
    if (driverClass == mDriverClass) return;
    if (driverClass == DRIVER_HUMAN) UnloadAudio();
    mDriverClass = driverClass;
    AssignLists();
    ReloadBehaviors();
}

bool PVehicle::Place(const Vector3&, const Vector3&, bool) {
    mOffWorld = 1;
    return false;
}

void PVehicle::SetSpeed(float speed) {
    mHold.Clear();
    IRigidBody* body = GetRigidBody();
    if (mCollisionBody == nullptr || body == nullptr) return;
    Vector3 velocity;
    Vector3Scale(velocity, mCollisionBody->GetForwardRow(), speed);
    body->SetLinearVelocity(velocity);
    if (mChassis != nullptr) mChassis->MatchSpeed(speed);
    if (mEngine != nullptr) mEngine->MatchSpeed(speed);
    UpdateSpeeds();
}

void PVehicle::SetVelocity(float speed, float pitchDegrees, float yawDegrees) {
    mHold.Clear();
    IRigidBody* body = GetRigidBody();
    if (mCollisionBody == nullptr || body == nullptr) return;
    body->SetLinearVelocity(
        VehicleMotion::VelocityFromHeading(mCollisionBody->GetForwardRow(), speed, pitchDegrees, yawDegrees));
    if (mChassis != nullptr) mChassis->MatchSpeed(speed);
    if (mEngine != nullptr) mEngine->MatchSpeed(speed);
    UpdateSpeeds();
}

Vector3 PVehicle::GetHeading() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) return Vector3{0.0f, 0.0f, 1.0f};
    return VehicleMotion::BlendHeading(mCollisionBody->GetForwardRow(), body->GetLinearVelocity());
}

void PVehicle::SetHumanPhysics(bool human) {
    if (human == IsHumanPhysics()) return;
    mOverrides.clear();
    mHumanPhysics = human ? 1 : 0;
}

bool PVehicle::GetState(State& out) const {
    if (IsDead()) return false;
    Vector3 v;
    const Vector3& p = PhysicsObject::GetPosition();
    out.position[0] = p.x, out.position[1] = p.y, out.position[2] = p.z, out.position[3] = 0.0f;
    Matrix4 t;
    GetTransform(t);
    out.forward[0] = t.m[2][0], out.forward[1] = t.m[2][1], out.forward[2] = t.m[2][2], out.forward[3] = 0.0f;
    GetLinearVelocity(v);
    out.linearVelocity[0] = v.x, out.linearVelocity[1] = v.y, out.linearVelocity[2] = v.z;
    out.linearVelocity[3] = 1.0f;
    GetAngularVelocity(v);
    out.angularVelocity[0] = v.x, out.angularVelocity[1] = v.y, out.angularVelocity[2] = v.z;
    out.angularVelocity[3] = 1.0f;
    out.handle = GetInstanceHandle();
    out.worldId = GetWorldID();
    out.modelKey = 0;
    return true;
}

int PVehicle::GetAid(int type) const {
    return VehicleAids::Get(mEngine, mChassis, type);
}

void PVehicle::SetAid(int type, int value, bool remember) {
    if (type < 0 || type >= kNumAids) return;
    VehicleAids::Set(mEngine, mChassis, type, value);
    if (remember) mAidSettings[type] = value;
}

int PVehicle::GetAidDefault(int type) const {
    return VehicleAids::GetDefault(mEngine, mChassis, type);
}

int PVehicle::GetAidLevelCount(int type) const {
    return VehicleAids::LevelCount(type);
}

void PVehicle::ReapplyAids() {
    for (int i = 0; i < kNumAids; ++i)
        SetAid(i, mAidSettings[i], false);
}

void PVehicle::ReapplyAid(int type) {
    if (type >= 0 && type < kNumAids) SetAid(type, mAidSettings[type], false);
}
