/*
 * Builds a car's wheel, tyre, suspension and air-force state from its tuning record, and supplies
 * the pieces from which a simulation step is put together. Setup turns tuning values into working
 * units and rebuilds that state; it runs at construction and again when the vehicle tuning
 * changes. Within a step, UpdateWheelContact finds the ground, ProbeCompression hands each wheel's
 * reading to the suspension input, RunSuspension turns the readings into compressions, and
 * ApplyAeroForces uses the resulting ride gaps. The getters answer from the tyre, contact and
 * compression arrays those pieces share, so they show the latest step. Sibling pointers such as
 * the AI and the damage model may be null and are fetched again when a sibling behaviour changes.
 */
#include "vehicle/chassis/ChassisHuman.h"

#include "ai/IHumanAI.h"
#include "ai/IVehicleAI.h"
#include "attrib/Database.h"
#include "core/Math.h"
#include "core/Noise.h"
#include "physics/damage/IDamagePhysics.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>

namespace {

BehaviorFactory::Prototype gChassisHumanClass(UCrc32("ChassisHuman"), &ChassisHuman::Create);

constexpr uint32_t kDefaultCollection = 0xEEC2271Au; // "default"
constexpr float kHalfPi = 1.5707964f;

// A tuning value in our units; a conversion that overflows reads as 0.
float Converted(float x, float factor) {
    return FiniteOrZero(x * factor);
}

// The cast to UCOM::Object selects the base that answers interface queries. A null owner gives
// null, so callers need no check of their own before asking.
template <class T> T* FindIn(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

// A surface without the attribute reads as 0, which ProbeCompression takes as a surface without
// bumps.
float SurfaceValue(const Attrib::Instance& surface, uint32_t key) {
    float x = 0.0f;
    if (Physics::ReadElements(surface, key, &x, sizeof x, 1) != 1) return 0.0f;
    return FiniteOrZero(x);
}

// Whether the record references a "vehicle" collection.
bool ReferencesVehicle(const Attrib::Instance& record) {
    Attrib::RefSpec ref;
    // All three conditions are needed: the record must hold the reference, the reference must
    // resolve to a collection, and that collection must be of the vehicle class. The null test has
    // to come before the class key is read.
    return Physics::ReadElements(record, Physics::kVehicleClassKey, &ref, sizeof ref, 1) == 1 &&
           ref.GetCollection() != nullptr && ref.GetCollection()->GetClassKey() == Physics::kVehicleClassKey;
}

} // namespace

// The suspension record is only tested for presence; the constructor receives the whole parameter
// block. Without the record or an owner no chassis is made and the result is null. Otherwise the
// caller gets a newly allocated object.
Behavior* ChassisHuman::Create(const BehaviorParams& params) {
    const SuspensionParams* record =
        params.params != nullptr ? params.params->Fetch<SuspensionParams>(SuspensionParams::kType) : nullptr;
    if (record == nullptr || params.owner == nullptr) return nullptr;
    return new ChassisHuman(params);
}

ChassisHuman::ChassisHuman(const BehaviorParams& params) : Chassis(params, 1), IAttributeable(params.owner) {
    const PhysicsObject* owner = GetOwnerObject();
    // The owner's attributes are kept only when they are of the expected class; otherwise
    // mPVehicle stays as it was default-built.
    if (owner != nullptr && owner->GetAttributes().GetClassKey() == HumanKey::kPVehicleClass)
        mPVehicle = owner->GetAttributes();
    for (TireState& t : mTireState)
        t.gear = 1;

    // The siblings are looked up before the steering is bound, because Bind is handed mVehicleAI.
    // In the other order the steering would start with a null AI pointer.
    FindHumanSiblings();
    if (ISimable* simable = GetOwnerSimable())
        Sim::Collision::AddListener(this, simable->GetInstanceHandle(), "ChassisHuman");
    // Grip steering is only the starting model; MatchSteeringModel replaces it once the driving
    // mode calls for another kind.
    mSteering = SteeringHuman::Create(IVehicle::RACE_MODE_GRIP);
    mSteering->Bind(mCollisionBody, GetVehicle(), mTuning, mVehicleAI);

    Setup();
    mStabilityInput.level = 2;
}

ChassisHuman::~ChassisHuman() {
    // The listener goes first, so no collision can be delivered to this object while its steering
    // is being torn down.
    Sim::Collision::RemoveListener(this);
    mSteering.reset();
}

void ChassisHuman::FindHumanSiblings() {
    const PhysicsObject* owner = GetOwnerObject();
    mHumanAI = FindIn<IHumanAI>(owner);
    mVehicleAI = FindIn<IVehicleAI>(owner);
    mDamagePhysics = FindIn<IDamagePhysics>(owner);
}

float ChassisHuman::TuningFloat(uint32_t offset) const {
    return TuningLayoutFloat(mTuning, offset);
}

// The rear value sits 4 bytes after the front one. For the ride height, axle 0 reads offset 336
// and axle 1 reads 340.
float ChassisHuman::TuningAxle(uint32_t frontOffset, int axle) const {
    return TuningFloat(frontOffset + (axle != 0 ? 4u : 0u));
}

float ChassisHuman::TuningScalar(uint32_t key) const {
    float x = 0.0f;
    if (Physics::ReadElements(mTuning, key, &x, sizeof x, 1) != 1) return 0.0f;
    return FiniteOrZero(x);
}

// ---- set-up

void ChassisHuman::Setup() {
    // Setup starts from blank structures instead of patching the old ones, so nothing from an
    // earlier tuning survives in them. This also clears the aero timer that ApplyAeroForces
    // carries from step to step.
    mAeroInput = AeroInput{};
    mAeroOutput = AeroOutput{};
    SetupWheels();
    SetupAero();

    mDrive = DriveState{};
    mDrive.slipShape = TuningFloat(HumanLayout::kSlipCurveShape);
    mDrive.split = TuningFloat(HumanLayout::kDriveSplit);
    mSplit = mDrive.split;
    float locks[3] = {};
    // The read returns how many elements the attribute had, at most 3. Entries beyond that count
    // keep the defaults of DriveState.
    const uint32_t n = Physics::ReadElements(mTuning, HumanKey::kAxleLocks, locks, sizeof(float), 3);
    for (uint32_t k = 0; k < n; ++k)
        mDrive.locks[k] = FiniteOrZero(locks[k]);

    // The body's own mass is preferred; the tuning's mass serves only when there is no rigid body.
    const float mass = mRigidBody != nullptr ? mRigidBody->GetMass() : TuningFloat(HumanLayout::kMass);
    for (int a = 0; a < 2; ++a) {
        SuspensionAxle& ax = mSuspension.axle[a];
        ax.rideHeight = Converted(TuningAxle(ChassisLayout::kRideHeight, a), kInchToMetre);
        ax.travel = Converted(TuningAxle(ChassisLayout::kTravel, a), kInchToMetre);
        ax.spring = Converted(TuningAxle(ChassisLayout::kSpringRate, a), kLbPerInchToNPerMetre);
        ax.progression = TuningAxle(ChassisLayout::kSpringProgression, a);
        ax.antiRoll = Converted(TuningAxle(HumanLayout::kAntiRoll, a), kLbPerInchToNPerMetre);
        ax.knee = Converted(TuningAxle(HumanLayout::kDamperKnee, a), kInchToMetre);
        // The tuning gives the softening and the suspension takes an exponent: a softening of 0.25
        // becomes 0.75, and 0 leaves the exponent at 1.
        ax.exponent = FiniteOrZero(1.0f - TuningAxle(HumanLayout::kDamperSoftening, a));
    }
    mSuspension.damperCap = TuningFloat(HumanLayout::kDamperCap);
    mSuspension.mass = mass;

    mStabilityInput.split = mDrive.split;
    mStabilityInput.fullLockTimer = 0.0f;
    mStabilityOutput.active = 0;

    for (int i = 0; i < kNumWheels; ++i) {
        // Seeding the previous compression with the static one gives the first suspension step a
        // resting value to start from instead of zero.
        mStaticCompression[i] = GetStaticCompression(i, mass * 0.25f);
        mSuspension.previous[i] = mStaticCompression[i];
    }

    // The assist curve comes from a default collection that does not depend on the car, whereas
    // the traction curve below is read from the car's own tuning.
    ReadCurveAttribute(Attrib::Instance(HumanKey::kAssistClass, kDefaultCollection), HumanKey::kAssistCurve,
                       mAssistCurve);
    ReadCurveAttribute(mTuning, HumanKey::kTractionCurve, mTractionCurve);
    mKick = TuningScalar(HumanKey::kPowerSlideKick);
    // The order here fixes the meaning of the mRecovery indices: 0 arm, 1 release, 2 duration, 3
    // strength.
    const uint32_t recovery[4] = {HumanKey::kRecoveryArm, HumanKey::kRecoveryRelease,
                                  HumanKey::kRecoveryDuration, HumanKey::kRecoveryStrength};
    for (int k = 0; k < 4; ++k)
        mRecovery[k] = TuningScalar(recovery[k]);

    // Damping pairs (front, rear): element 0 at low speed, element 1 above
    // 80 mph when the attribute has it.
    struct Pair {
        float front, rear;
    };
    const uint32_t keys[2] = {HumanKey::kCompressionDamping, HumanKey::kReboundDamping};
    for (int k = 0; k < 2; ++k) {
        Pair pairs[2] = {};
        const uint32_t count = Physics::ReadElements(mTuning, keys[k], pairs, sizeof(Pair), 2);
        const Pair low = count > 0 ? pairs[0] : Pair{};
        // An attribute with a single pair uses it for both speed bands, so crossing the threshold
        // then changes nothing. With no pair at all, both bands are zero.
        const Pair high = count > 1 ? pairs[1] : low;
        // mDamping is laid out as 4 * kind + 2 * band + axle, with compression before rebound, low
        // speed before high and front before rear. Rear rebound at high speed is therefore 4 + 2 +
        // 1 = index 7. SelectDampers relies on this layout.
        float* d = mDamping + 4 * k;
        d[0] = Converted(low.front, kLbPerInchToNPerMetre);
        d[1] = Converted(low.rear, kLbPerInchToNPerMetre);
        d[2] = Converted(high.front, kLbPerInchToNPerMetre);
        d[3] = Converted(high.rear, kLbPerInchToNPerMetre);
    }
    // This must follow the loop that fills mDamping. It puts the low-speed values on the axles, so
    // the suspension has dampers before the first speed is known.
    SelectDampers(0.0f);
}

void ChassisHuman::SetupWheels() {
    const float mass = TuningFloat(HumanLayout::kMass);
    const float frontAxle = TuningFloat(ChassisLayout::kFrontAxle);
    const float wheelbase = TuningFloat(ChassisLayout::kWheelbase);
    const float dimensionY = mRigidBody != nullptr ? FiniteOrZero(mRigidBody->GetDimension().y) : 0.0f;
    for (int i = 0; i < kNumWheels; ++i) {
        // Wheels 0 and 1 are the front pair, 2 and 3 the rear pair. Within a pair the even index
        // lies on the negative X side.
        const int axle = i / 2;
        const bool rear = axle == 1;
        TireCoefficients& q = mTireCoefficients[i];
        q = TireCoefficients{};
        FillTireCoefficients(mTuning, q, rear);
        for (float& x : q.q)
            x = FiniteOrZero(x);
        // The mass is written after FillTireCoefficients and the clean-up loop, so that slot holds
        // the tuning's mass whatever the fill put there.
        q.q[TireCoefficients::kMass] = mass;

        TireState& t = mTireState[i];
        // Rebuilding the tyre state drops its spin, speed limit, traction cap and clutch kick, so
        // callers that set those must set them again after a Setup.
        t = TireState{};
        t.gear = 1;
        t.brakeTorque = Converted(TuningAxle(HumanLayout::kBrakeTorque, axle), kFootPoundToNewtonMetre);
        // The handbrake torque has no per-axle value: all four wheels store the same one, while
        // the brake torque differs front to rear.
        t.handbrakeTorque = Converted(TuningFloat(HumanLayout::kHandbrakeTorque), kFootPoundToNewtonMetre);
        t.radius = FiniteOrZero(TireRadius(mTuning, rear));
        t.slipShape = TuningFloat(HumanLayout::kSlipCurveShape);
        t.mass = mass;
        mTireOutput[i] = TireOutput{};

        mForceDisabled[i] = 0;
        mTraction[i] = 1.0f;
        mSkidAngle[i] = 0.0f;

        const float track = TuningAxle(HumanLayout::kTrackWidth, axle);
        const float section = TuningAxle(HumanLayout::kSectionWidth, axle);
        // The section width is in millimetres and the track in metres. A track of 1.5 and a
        // section of 200 give (1.5 - 0.2) * 0.5 = 0.65, so the pair sits at X = -0.65 and +0.65.
        const float x = FiniteOrZero((track - section / 1000.0f) * 0.5f);
        // The rear axle is placed by stepping back one wheelbase from the front: a front axle at
        // 1.3 and a wheelbase of 2.6 put the rear at -1.3.
        mMount[i] = Vector3{(i & 1) == 0 ? -x : x, -dimensionY, rear ? frontAxle - wheelbase : frontAxle};
        mWheels[i].localOffset = mMount[i];
    }
}

void ChassisHuman::SetupAero() {
    // The ride height, thresholds, balance and axle positions set here stay in force until the
    // next Setup. The drag and the four force coefficients are only starting values, because
    // ApplyAeroForces rewrites them with damage taken into account.
    AeroInput& a = mAeroInput;
    // The lower of the two axles counts: 6 in front and 5 in rear give 5 in, or 0.127 m.
    a.rideHeight =
        MinFloat(TuningAxle(ChassisLayout::kRideHeight, 0), TuningAxle(ChassisLayout::kRideHeight, 1)) *
        kInchToMetre;
    a.drag = TuningFloat(ChassisLayout::kDragFactor);
    a.base = TuningFloat(ChassisLayout::kAeroCoefficient);
    a.highRide = TuningFloat(ChassisLayout::kHighRideCoefficient);
    a.noseUp = TuningFloat(ChassisLayout::kNoseUpCoefficient);
    a.sideslip = TuningFloat(ChassisLayout::kSideslipCoefficient);
    a.balance = TuningFloat(ChassisLayout::kDownforceBalance);
    a.highThreshold = TuningFloat(ChassisLayout::kRideThresholdHigh);
    a.lowThreshold = TuningFloat(ChassisLayout::kRideThresholdLow);
    a.frontAxle = TuningFloat(ChassisLayout::kFrontAxle);
    a.wheelbase = TuningFloat(ChassisLayout::kWheelbase);
    a.dimension = mRigidBody != nullptr ? mRigidBody->GetDimension() : Vector3{};
    const float gravity = mCollisionBody != nullptr ? FiniteOrZero(mCollisionBody->GetGravity()) : 0.0f;
    const float mass =
        mRigidBody != nullptr ? FiniteOrZero(mRigidBody->GetMass()) : TuningFloat(HumanLayout::kMass);
    float spare = 0.0f;
    for (int i = 0; i < kNumWheels; ++i) {
        const float t = FiniteOrZero(Converted(TuningAxle(ChassisLayout::kTravel, i / 2), kInchToMetre) -
                                     GetStaticCompression(i, gravity * mass));
        // The first wheel seeds the maximum instead of being compared with 0, so a result below
        // zero is kept: -0.02 and -0.01 give -0.01, not 0.
        spare = i == 0 ? t : MaxFloat(spare, t);
    }
    a.spareTravel = spare;
}

// ---- behaviour

void ChassisHuman::Reset() {
    // Wheels are placed against the ground at the body's present pose, with zero velocities and a
    // zero time step, so that no motion from before the reset leaks into the contacts. Steering,
    // wheel lift and launch state are cleared afterwards. Without a rigid body the contacts are
    // reset but not probed.
    mWheelsOnGround = 0;
    const Matrix4* matrix = nullptr;
    Matrix4 m = Matrix4Identity();
    float size = 0.0f;
    const WCollider* collider = nullptr;
    Vector3 up{0.0f, 1.0f, 0.0f};
    if (mRigidBody != nullptr) {
        m = mRigidBody->GetMatrix4();
        const Vector3& p = mRigidBody->GetPosition();
        // The translation lives in row 3 of the matrix and is taken from the body's position, so
        // the probes start from where the body is now.
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
        m.m[3][3] = 1.0f;
        matrix = &m;
        size = 2.0f * mRigidBody->GetDimension().y;
        collider = mRigidBody->GetCollider();
        up = Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
    }
    for (int i = 0; i < kNumWheels; ++i) {
        WheelContact& w = mWheels[i];
        w.Reset();
        w.localOffset = mMount[i];
        if (matrix == nullptr) continue;
        if (!w.Update(Vector3{}, Vector3{}, *matrix, Vector3{}, 0.0f, mTireState[i].radius, false, collider,
                      size))
            continue;
        // The ride height is shortened by the cosine between the body's up and the ground normal.
        // On level ground a height of 0.15 with a plane distance of -0.05 gives 0.10; at a 60
        // degree tilt it gives 0.075 - 0.05 = 0.025. A body upside down adds nothing, as the
        // cosine is clamped at 0.
        float p = ClampFloat(Vector3Dot(up, w.plane.normal), 0.0f, 1.0f) * GetRideHeight(i) + w.plane.d;
        if (!std::isfinite(p)) continue;
        // A negative value becomes one centimetre, so such a wheel starts slightly compressed and
        // is counted as on the ground.
        if (p < 0.0f) p = 0.01f;
        mCompression[i] = MaxFloat(p, 0.0f);
        mSuspension.previous[i] = mCompression[i];
        if (p > 0.0f) ++mWheelsOnGround;
    }
    if (mSteering) mSteering->Reset();
    mSteerAngle[0] = mSteerAngle[1] = 0.0f;
    mWheelUp[0] = mWheelUp[1] = mWheelUp[2] = 0.0f;
    mLaunchReadiness = 0.0f;
    mLaunchFlags[0] = mLaunchFlags[1] = 0;
    mLaunchTimer = 0.0f;
    mLaunchPitch = 0.0f;
    mStagingSaved = 0;
}

void ChassisHuman::OnBehaviorChange(const UCrc32& mechanic) {
    Chassis::OnBehaviorChange(mechanic);
    const PhysicsObject* owner = GetOwnerObject();
    // The replaced sibling's pointer must not be used again, so only the pointers that belong to
    // the changed mechanic are looked up anew.
    if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mHumanAI = FindIn<IHumanAI>(owner);
        mVehicleAI = FindIn<IVehicleAI>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_DAMAGEPHYSICS) {
        mDamagePhysics = FindIn<IDamagePhysics>(owner);
    }
    // The steering holds what it was bound to, so it is bound again after the pointers are
    // refreshed, never before.
    if (mSteering) mSteering->Bind(mCollisionBody, GetVehicle(), mTuning, mVehicleAI);
}

void ChassisHuman::OnCollision(const Sim::Collision::Info& info) {
    const uint32_t kind = info.flags & Sim::Collision::Info::kKindMask;
    if ((kind == 1 || kind == 2) && mSteering) mSteering->OnCollision(info);
}

void ChassisHuman::OnTuningChanged(const Attrib::Instance& record) {
    Chassis::OnTuningChanged(record);
    // Setup throws away wheel spins and drive state, so it runs only for a record that refers to a
    // vehicle collection.
    if (!ReferencesVehicle(record)) return;
    // The stability level is a setting, not tuning, and is carried across the rebuild.
    const int level = mStabilityInput.level;
    Setup();
    mStabilityInput.level = level;
    if (mSteering) mSteering->Bind(mCollisionBody, GetVehicle(), mTuning, mVehicleAI);
}

// ---- answers

float ChassisHuman::GetWheelTraction(int i) const {
    return ValidWheel(i) ? mTraction[i] : 0.0f;
}
float ChassisHuman::GetWheelSkidAngle(int i) const {
    return ValidWheel(i) ? mSkidAngle[i] : 0.0f;
}
float ChassisHuman::GetWheelSlip(int i) const {
    return ValidWheel(i) ? mTireOutput[i].slipRatio : 0.0f;
}
const Vector3& ChassisHuman::GetWheelPosition(int i) const {
    // Getters that return a reference have no zero to give for a bad index, so they wrap it: 4
    // reads wheel 0 and -1 reads wheel 3. The getters that return a number test the index and
    // answer 0 instead.
    return mWheels[i & 3].worldPoint;
}
const Vector3& ChassisHuman::GetWheelLocalPosition(int i) const {
    return mWheels[i & 3].localOffset;
}
void ChassisHuman::GetWheelCentrePosition(Vector3& out, int i) const {
    out = mWheels[i & 3].worldPoint;
    if (mCollisionBody == nullptr) return;
    // The wheel's centre lies one tyre radius from the world point along the body's up row.
    // Without a collision body the world point itself is returned.
    const Vector3& up = mCollisionBody->GetUpRow();
    Vector3ScaleAdd(out, out, up, mTireState[i & 3].radius);
}
float ChassisHuman::GetWheelRoadTorque(int i) const {
    // Longitudinal force times radius gives the torque: 3000 N on a 0.3 m tyre is 900 N m.
    return ValidWheel(i) ? mTireOutput[i].forceX * mTireState[i].radius : 0.0f;
}
float ChassisHuman::GetWheelBrakeTorque(int i) const {
    return ValidWheel(i) ? mTireOutput[i].brakeTotal : 0.0f;
}
float ChassisHuman::GetWheelLoad(int i) const {
    return ValidWheel(i) ? mTireState[i].load : 0.0f;
}
float ChassisHuman::GetWheelProbeCompression(int i) const {
    return ValidWheel(i) ? mWheels[i].plane.d : 0.0f;
}
bool ChassisHuman::IsWheelOnGround(int i) const {
    return ValidWheel(i) && mCompression[i] > 0.0f;
}
float ChassisHuman::GetWheelCompression(int i) const {
    return ValidWheel(i) ? mCompression[i] : 0.0f;
}
void ChassisHuman::SetWheelCompressionOverride(int i, float value) {
    if (!ValidWheel(i)) return;
    mOverrideSeed[i] = value;
    mOverrideValue[i] = value;
    // One flag covers all four wheels. Once it is set, ProbeCompression uses the stored seed and
    // value for each of them, including wheels this call did not touch, so set all four together.
    mOverride = 1;
}
float ChassisHuman::GetWheelSlipSpeed(int i) const {
    return ValidWheel(i) ? mTireOutput[i].slipSpeed : 0.0f;
}
float ChassisHuman::GetWheelLateralSpeed(int i) const {
    return ValidWheel(i) ? mTireOutput[i].groundSpeedY : 0.0f;
}
float ChassisHuman::GetWheelSlipAngle(int i) const {
    // Angles leave this class in turns: a slip of a quarter circle, about 1.571 radians, reads as
    // 0.25.
    return ValidWheel(i) ? mTireOutput[i].slipAngle * kRadiansToTurns : 0.0f;
}
const Vector3& ChassisHuman::GetWheelGroundNormal(int i) const {
    return mWheels[i & 3].plane.normal;
}
const Attrib::Instance& ChassisHuman::GetWheelSurface(int i) const {
    return mWheels[i & 3].surface;
}
const Vector3& ChassisHuman::GetWheelVelocity(int i) const {
    return mWheels[i & 3].pointVelocity;
}
float ChassisHuman::GetWheelAngularVelocity(int i) const {
    return ValidWheel(i) ? mTireOutput[i].spin : 0.0f;
}
void ChassisHuman::SetWheelDriveSpeed(int i, float speed) {
    if (!ValidWheel(i)) return;
    mTireState[i].spin = speed;
    mDriveSpeedSet[i] = 1;
}
void ChassisHuman::SetWheelSpeedLimit(int i, float speed) {
    if (ValidWheel(i)) mTireState[i].spinLimit = speed;
}
void ChassisHuman::SetWheelTractionControl(int i, float cap) {
    if (ValidWheel(i)) mTireState[i].tractionCap = cap;
}
void ChassisHuman::SetWheelForceDisabled(int i, bool disabled) {
    if (ValidWheel(i)) mForceDisabled[i] = disabled ? 1 : 0;
}
void ChassisHuman::SetClutchKick(float amount) {
    for (TireState& t : mTireState)
        t.clutchKick = amount;
}
float ChassisHuman::GetWheelSteer(int i) const {
    // Only the front wheels have a steering angle; any other index, valid or not, answers 0.
    return i == 0 || i == 1 ? mSteerAngle[i] * kRadiansToTurns : 0.0f;
}
float ChassisHuman::GetSteeringCommand() const {
    return mSteering ? float(mSteering->GetAssistState()) : 0.0f;
}
float ChassisHuman::GetMaxSteeringAngle() const {
    const float speed = mRigidBody != nullptr ? mRigidBody->GetSpeed() : 0.0f;
    // The factor 45 / 360 expresses 45 degrees in turns, so a scale of 1 gives 0.125 and a scale
    // of 0.5 gives 0.0625.
    return BandFloat(SteeringKey::kSteeringScale, speed, 1, 0) * 45.0f / 360.0f;
}
bool ChassisHuman::GetSteeringFeel(SteeringInfo& out) const {
    if (!mSteering) return false;
    mSteering->GetInfo(out);
    return true;
}
float ChassisHuman::GetSteeringWheelAngle() const {
    return mSteering ? mSteering->GetAngle() * kDegreesToTurns : 0.0f;
}
float ChassisHuman::GetWheelDamperOverspeed(int i) const {
    return ValidWheel(i) ? mSuspensionOutput.overspeed[i] : 0.0f;
}
float ChassisHuman::GetWheelLateralForce(int i) const {
    return ValidWheel(i) ? mTireOutput[i].forceY : 0.0f;
}
float ChassisHuman::GetWheelRadius(int i) const {
    return ValidWheel(i) ? mTireState[i].radius : 0.0f;
}
float ChassisHuman::GetWheelTargetSlip(int i) const {
    return ValidWheel(i) ? mTireOutput[i].targetSlip : 0.0f;
}
float ChassisHuman::GetWheelMaxTraction(int i) const {
    return ValidWheel(i) ? mTireOutput[i].maxTraction : 0.0f;
}
bool ChassisHuman::IsAbsActive() const {
    for (const TireOutput& o : mTireOutput)
        if (o.absActive != 0.0f) return true;
    return false;
}

void ChassisHuman::SetStabilityControl(int level) {
    mStabilityInput.level = ClampInt(level, 0, kStabilityMaximum);
}

float ChassisHuman::GetDragCoefficient() const {
    const float kd = Chassis::GetDragCoefficient();
    return mDamagePhysics != nullptr ? mDamagePhysics->ScaleSecondary(kd) : kd;
}

float ChassisHuman::GetAeroCoefficient() const {
    const float k0 = Chassis::GetAeroCoefficient();
    return mDamagePhysics != nullptr ? mDamagePhysics->ScalePrimary(k0) : k0;
}

float ChassisHuman::GetGripAtSpeed(float speed) const {
    // The leading :: is needed to reach the free function, since this method's own name hides it
    // inside the class.
    return ::GetGripAtSpeed(mTuning, speed);
}

float ChassisHuman::GetTiltAngle() const {
    if (mCollisionBody == nullptr || mRigidBody == nullptr) return 0.0f;
    const Vector3 up = mRigidBody->GetUpVector();
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN; the clamp prevents that. The result is in radians, from 0 upright to pi upside down.
    const float c = ClampFloat(Vector3Dot(mCollisionBody->GetGround().normal, up), -1.0f, 1.0f);
    return std::acos(c);
}

bool ChassisHuman::IsUpsideDownAtRest() const {
    // Written as a negated comparison so that a NaN speed also counts as not at rest.
    if (mRigidBody == nullptr || !(mRigidBody->GetSpeed() < 0.1f)) return false;
    for (float c : mCompression)
        if (c > 0.0f) return false;
    return GetTiltAngle() > kHalfPi;
}

float ChassisHuman::GetAxleRideHeight(int i) const {
    return TuningAxle(ChassisLayout::kRideHeight, i / 2) * kInchToMetre;
}

void ChassisHuman::MatchSpeed(float speed) {
    for (int i = 0; i < kNumWheels; ++i) {
        const float r = mTireState[i].radius;
        // The spin is the one that rolls without slipping: 30 m/s on a 0.3 m radius is 100 rad/s.
        // A zero radius gives 0 instead of a division by zero. The slip and brake values are
        // cleared below to agree with it.
        const float spin = r > 0.0f ? speed / r : 0.0f;
        mTireOutput[i].spin = spin;
        mTireState[i].spin = spin;
        mTireOutput[i].groundSpeedX = speed;
        mTireOutput[i].groundSpeedY = 0.0f;
        mTireOutput[i].slipSpeed = 0.0f;
        mTireOutput[i].slipRatio = 0.0f;
        mTireState[i].brakeFraction = 0.0f;
        mTireState[i].handbrakeFraction = 0.0f;
        mTraction[i] = 1.0f;
    }
}

// ---- pieces of the step

void ChassisHuman::SelectDampers(float speed) {
    // The result is an offset into mDamping, not a flag. 35 m/s is about 78 mph and selects 0, 36
    // m/s is about 80.5 mph and selects 2. The absolute value makes reversing count the same.
    const int high = AbsFloat(speed) * kMetresPerSecondToMph > 80.0f ? 2 : 0;
    for (int a = 0; a < 2; ++a) {
        mSuspension.axle[a].compressionDamping = mDamping[high + a];
        mSuspension.axle[a].reboundDamping = mDamping[4 + high + a];
    }
}

bool ChassisHuman::UpdateWheelContact(int i, const State& s, bool zeroVelocity) {
    if (!ValidWheel(i)) return false;
    const Vector3 w = zeroVelocity ? Vector3{} : s.angularVelocity;
    const Vector3 v = zeroVelocity ? Vector3{} : s.velocity;
    // The compression still holds the last step's value here, so the probe is told whether the
    // wheel was touching before this update.
    const bool found = mWheels[i].Update(w, v, s.matrix, s.worldCentreOfMass, s.dt, mTireState[i].radius,
                                         mCompression[i] > 0.0f, s.collider, 2.0f * s.dimension.y);
    mCompression[i] = MaxFloat(mCompression[i], 0.0f);
    return found;
}

float ChassisHuman::ProbeCompression(int i, const Vector3& up) {
    if (!ValidWheel(i)) return 0.0f;
    // The override is meant for drag races only and clears itself, for all wheels at once, on the
    // first probe outside one.
    if (mOverride && !EngineWorldService::Get().IsCurrentRaceDrag()) mOverride = 0;
    const WheelContact& w = mWheels[i];
    float p;
    if (mOverride) {
        mSuspension.previous[i] = mOverrideSeed[i];
        // Seed and value are set equal, so on level ground the two cancel to 0. With 0.1 and a 60
        // degree tilt the result is 0.1 - 0.05 = 0.05.
        p = mOverrideSeed[i] - mOverrideValue[i] * ClampFloat(Vector3Dot(up, w.plane.normal), 0.0f, 1.0f);
    } else {
        p = w.plane.d;
    }
    const float amplitude = SurfaceValue(w.surface, HumanKey::kBumpAmplitude);
    if (amplitude > 1e-6f) {
        const float f = SurfaceValue(w.surface, HumanKey::kBumpFrequency);
        p += amplitude * GradientNoise2D(w.worldPoint.x * f, w.worldPoint.y * f);
    }
    p = FiniteOrZero(p);
    // These two arrays are the suspension's input, so all four wheels must be probed before
    // RunSuspension, or a wheel is solved with its old reading.
    mSuspension.groundNormal[i] = w.plane.normal;
    mSuspension.probe[i] = p;
    return p;
}

void ChassisHuman::RunSuspension() {
    SuspensionStep(mSuspension, mSuspensionOutput);
    for (int i = 0; i < kNumWheels; ++i) {
        mCompression[i] = mSuspensionOutput.compression[i];
        // This step's compression becomes the next step's previous one. Leaving it out would
        // freeze the reference the suspension starts from.
        mSuspension.previous[i] = mSuspensionOutput.compression[i];
    }
    mWheelsOnGround = mSuspensionOutput.onGround;
}

void ChassisHuman::MatchSteeringModel(int drivingMode) {
    const int kind = SteeringHuman::KindOf(drivingMode);
    // The model is rebuilt only when the kind differs, so switching between modes of the same kind
    // keeps the steering's running state. The bind below happens either way and gives a new model
    // its pointers.
    if (!mSteering || mSteering->GetKind() != kind) {
        mSteering.reset();
        mSteering = SteeringHuman::Create(drivingMode);
    }
    mSteering->Bind(mCollisionBody, GetVehicle(), mTuning, mVehicleAI);
}

bool ChassisHuman::ApplyDraftForce() {
    const EngineWorld& race = EngineWorldService::Get();
    if (mRigidBody == nullptr || !race.IsInRace()) return false;
    const int type = race.GetRaceType();
    // The type must lie within 0 to 15, which also rejects the -1 that stands for no race, and the
    // force is given only in racer state 8.
    if (type < 0 || type >= 16 || race.GetRacerState(GetOwnerSimable()) != 8) return false;
    // The race type has to be stored before GetDraftForce is called, because the push strength
    // depends on it.
    SetDraftRaceType(type);
    Vector3 force;
    GetDraftForce(force);
    mRigidBody->Resolve(force, Vector3{});
    return true;
}

void ChassisHuman::ApplyAeroForces(const State& s, const Vector3& wind) {
    AeroInput& a = mAeroInput;
    a.matrix = s.matrix;
    a.velocity = s.velocity;
    a.angularVelocity = s.angularVelocity;
    a.localVelocity = s.localVelocity;
    a.localAngularVelocity = s.localAngularVelocity;
    a.centreOfMass = s.centreOfMass;
    // Wind acts only when some is configured and the car moves faster than 1 m/s, so a parked car
    // is not pushed about.
    a.wind = GetWind().maximum > 1e-6f && s.speed > 1.0f ? wind : Vector3{};
    a.dimension = s.dimension;
    const auto primary = [this](float x) {
        return mDamagePhysics != nullptr ? mDamagePhysics->ScalePrimary(x) : x;
    };
    // GetDragCoefficient already includes the damage scaling, so it is not passed through primary
    // as well. The coefficients below start from the tuning each time, which keeps the damage from
    // compounding step after step.
    a.drag = GetDragCoefficient();
    a.base = primary(TuningFloat(ChassisLayout::kAeroCoefficient));
    a.highRide = primary(TuningFloat(ChassisLayout::kHighRideCoefficient));
    a.noseUp = primary(TuningFloat(ChassisLayout::kNoseUpCoefficient));
    a.sideslip = primary(TuningFloat(ChassisLayout::kSideslipCoefficient));
    a.draft = s.draftAmount;
    a.drafted = s.draftedAmount;
    // The ride gaps come from the last RunSuspension; calling this before it in a step would use
    // the gaps of the step before.
    a.rideGap = mSuspensionOutput.minRideGap;
    a.rideGapRatio = mSuspensionOutput.rideGapRatio;
    a.gas = s.gas;
    a.speed = s.speed;
    a.slipAngle = s.slipAngle;
    a.groundFraction = s.groundFraction;
    a.dt = s.dt;
    a.drivingMode = s.drivingMode;
    // The timer is fed back from the previous output, which is how it lasts from one step to the
    // next.
    a.timer = mAeroOutput.timer;
    AeroForces(a, mAeroOutput);
    if (mRigidBody == nullptr) return;
    const AeroOutput& o = mAeroOutput;
    // Each force acts at its own point and so can also turn the body, while the angular drag is
    // applied as a pure torque.
    mRigidBody->ResolveForceAtPoint(o.dragForce, o.dragPoint);
    mRigidBody->ResolveForceAtPoint(o.windForce, o.windPoint);
    mRigidBody->ResolveForceAtPoint(o.downforce, o.downforcePoint);
    mRigidBody->ResolveForceAtPoint(o.yawForce, o.yawPoint);
    mRigidBody->ResolveTorque(o.angularDrag);
}

void ChassisHuman::TickSurfaceHolds(float dt) {
    for (WheelContact& w : mWheels)
        w.Tick(dt);
}
