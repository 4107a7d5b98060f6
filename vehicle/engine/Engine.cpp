/*
 * Runs one vehicle's engine and gearbox: each step turns smoothed pedals and wheel speeds into a
 * throttle, a clutch state, a drive torque and a new engine speed. Shaping comes first, then a
 * shift may change gear, then the clutch moves, and only then is the torque computed and coupled
 * to the wheels. The shift decision is made at the end of a step and acted on in the next. Gear,
 * clutch and transmission speed are shared between the shifting code and the step, so their order
 * matters. The step needs an input, a chassis and four wheels.
 */
#include "vehicle/engine/Engine.h"

#include "ai/ICheater.h"
#include "ai/IInput.h"
#include "attrib/Database.h"
#include "core/Math.h"
#include "core/Random.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/performance/PerformanceTestDrive.h"

#include <algorithm>
#include <cmath>

namespace {

// Gear numbers index the ratio table directly, so mGear >= kFirst tests for a forward gear and an
// upshift is always a larger number.
constexpr int kReverse = 0, kNeutral = 1, kFirst = 2;
constexpr int kDriveModeDrag = 1, kDriveModeDrift = 2;
constexpr float kIdleClutchMargin = 83.7758f; // 800 rpm in rad/s

BehaviorFactory::Prototype gEngineClass(UCrc32("Engine"), &Engine::Create);

// A null owner answers null, so the sibling pointers may be empty and are tested before use.
template <class T> T* FindIn(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

const Attrib::Collection* CollectionOf(uint32_t classKey, uint32_t key) {
    return Attrib::FindCollection(classKey, key);
}

// The owner's "vehicle" record: the reference its attributes hold, else the
// class's "default" collection.
const Attrib::Collection* OwnerVehicleCollection(const PhysicsObject* owner) {
    if (owner != nullptr) {
        if (const Attrib::Collection* c = ReferencedOrDefault(
                owner->GetAttributes(), Physics::kVehicleClassKey, Physics::kVehicleClassKey))
            return c;
    }
    return CollectionOf(Physics::kVehicleClassKey, Attrib::kDefaultCollectionKey);
}

} // namespace

Behavior* Engine::Create(const BehaviorParams& params) {
    return new Engine(params);
}

Engine::Engine(const BehaviorParams& params)
    : VehicleBehavior(params, 6), ITransmission(params.owner), IEngine(params.owner),
      IInductable(params.owner), ITiptronic(params.owner), IRaceEngine(params.owner),
      IEngineDamage(params.owner),
      mTableRecords{
          Attrib::AttribAccessor416(kThrottleTableClassKey,
                                    CollectionOf(kThrottleTableClassKey, kThrottleTableDragDrift)),
          Attrib::AttribAccessor416(kThrottleTableClassKey,
                                    CollectionOf(kThrottleTableClassKey, kThrottleTableRacingFirst)),
          Attrib::AttribAccessor416(kThrottleTableClassKey,
                                    CollectionOf(kThrottleTableClassKey, kThrottleTableRacingSecond))} {
    // The tuning must be read before anything below: the penalty record is found through the
    // vehicle record, and Reset needs idle speed and ratios.
    BindAttributes(OwnerVehicleCollection(params.owner));
    mPenaltyRecord.Bind(
        ReferencedOrDefault(mVehicleRecord, EngineKey::kShiftPenaltyRef, kShiftPenaltyClassKey));
    LoadShiftPenaltyTuning(mPenaltyRecord, mPenaltyTuning);
    mTables.dragDrift = LoadThrottleTable(mTableRecords[0]);
    mTables.racingFirst = LoadThrottleTable(mTableRecords[1]);
    mTables.racingSecond = LoadThrottleTable(mTableRecords[2]);
    // Bottles are filled here and not in Reset, so resetting the engine does not hand back used
    // nitrous.
    mNitrous.bottles = mNitrousTuning.params.bottles;
    FindSiblings();
    Reset();
}

Engine::~Engine() {
    ITransmission::Unregister();
    IEngine::Unregister();
    IInductable::Unregister();
    ITiptronic::Unregister();
    IRaceEngine::Unregister();
    IEngineDamage::Unregister();
}

// Binds the vehicle record (when given) and the nitrous and induction
// records it names, and reads their figures.
void Engine::BindAttributes(const Attrib::Collection* vehicle) {
    // Without a collection the present vehicle record stays bound and its figures are read again.
    if (vehicle != nullptr) mVehicleRecord.Bind(vehicle);
    LoadEngineTuning(mVehicleRecord, mTuning);
    mNitrousRecord.Bind(ReferencedOrDefault(mVehicleRecord, EngineKey::kNitrousRef, Physics::kNosClassKey));
    LoadNitrousTuning(mNitrousRecord, mNitrousTuning);
    const Attrib::Collection* induction = mTuning.inductionRef.GetCollection();
    // A reference that is empty or names a record of another class falls back to the default
    // induction record.
    if (induction == nullptr || induction->GetClassKey() != kInductionClassKey)
        induction = CollectionOf(kInductionClassKey, Attrib::kDefaultCollectionKey);
    mInductionRecord.Bind(induction);
    LoadInductionTuning(mInductionRecord, mInductionTuning);
}

void Engine::FindSiblings() {
    const PhysicsObject* owner = GetOwnerObject();
    mInput = FindIn<IInput>(owner);
    mChassis = FindIn<IChassis>(owner);
    mCheater = FindIn<ICheater>(owner);
    mRigidBody = FindIn<IRigidBody>(owner);
}

// A replaced sibling leaves the pointer held here out of date, so the matching one is looked up
// again. Input and cheater are refreshed together for either the AI or the input mechanic.
void Engine::OnBehaviorChange(const UCrc32& mechanic) {
    const PhysicsObject* owner = GetOwnerObject();
    if (mechanic == BEHAVIOR_MECHANIC_AI || mechanic == BEHAVIOR_MECHANIC_INPUT) {
        mInput = FindIn<IInput>(owner);
        mCheater = FindIn<ICheater>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = FindIn<IChassis>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mRigidBody = FindIn<IRigidBody>(owner);
    }
}

// Returns the running state to idle in first gear with the clutch closed. Nitrous bottles, a
// burning charge and the blown state are not touched; Repair clears the last of these.
void Engine::Reset() {
    // Engine and transmission speeds are kept in rad/s, while the displayed figure stays in rpm.
    mEngineSpeed = mTuning.idle * kRpmToRadPerSecond;
    mDisplayedRpm = mTuning.idle;
    mGear = kFirst;
    mClutch.state = Clutch::ENGAGED;
    mClutch.timer = 0.0f;
    mShiftTimer = 0.0f;
    mNosMultiplier = 1.0f;
    mNitrous.cooldown = 0.0f;
    mDriveTorque = mEngineTorque = mUnlimitedTorque = 0.0f;
    mAngularAcceleration = 0.0f;
    mTransmissionSpeed = mPrevTransmissionSpeed = 0.0f;
    mBog = 0.0f;
    mDecision = 0;
    mShiftConfirmation = 0;
    mThrottle = 0.0f;
    mTiptronicHold = 0.0f;
    mTractionRatio = 0.0f;
    mGrind = 0.0f;
    mGrindHold = 0;
    mAtLimiter = 0;
    ComputeShiftPoints();
}

void Engine::ComputeShiftPoints() {
    // The shift-point arrays hold ten gears, so a longer ratio table is cut to fit.
    const int count = std::min(mTuning.ratioCount, kShiftPointGears);
    if (mTuning.torque != nullptr)
        Physics::Info::ComputeShiftPoints(*mTuning.torque, mTuning.idle, mTuning.redLine, mTuning.ratio,
                                          uint32_t(count), mTuning.gainLow, mTuning.gainHigh, mShiftUp,
                                          mShiftDown, kShiftPointGears);
    float rpm = 0.0f;
    // The call also reports the rpm of the peak, which the launch window and the launch slip use
    // later. This peak is kept in N m, while the peak without induction below stays in lb ft for
    // the torque scaling.
    mPeakTorque =
        FiniteOrZero(Physics::Info::GetPeakTorque(mVehicleRecord, &rpm) * Physics::kFootPoundsToNewtonMetres);
    mPeakTorqueRpm = FiniteOrZero(rpm);
    mPeakHorsepower = FiniteOrZero(Physics::Info::GetPeakHorsepower(mVehicleRecord, nullptr));
    mPeakCurveLbFt = FiniteOrZero(Physics::Info::GetPeakTorqueNoInduction(mVehicleRecord, nullptr));
}

// Swaps the vehicle record while the engine runs. Engine speed, gear and clutch carry on; the
// shift points and peak figures follow at the next Reset, which recomputes them.
void Engine::Retune(uint32_t vehicleCollection) {
    BindAttributes(vehicleCollection != 0 ? CollectionOf(Physics::kVehicleClassKey, vehicleCollection)
                                          : nullptr);
    // The limiter range is worked out once and kept, so clearing the flag makes ApplySpeedLimiter
    // read the new figures.
    mLimiterRead = false;
}

// ---- reading the car and its siblings ---------------------------------------------

float Engine::ForwardSpeed() const {
    const IVehicle* v = GetVehicle();
    return v != nullptr ? FiniteOrZero(v->GetSpeed()) : 0.0f;
}

float Engine::BodySpeed() const {
    if (mRigidBody == nullptr) return ForwardSpeed();
    // Velocity along the car's own forward axis, so sideways sliding does not count as road speed.
    return FiniteOrZero(Vector3Dot(mRigidBody->GetLinearVelocity(), mRigidBody->GetForwardVector()));
}

float Engine::TyreRadius() const {
    // The sum of two diameters times a quarter is their mean radius: 0.6 m and 0.7 m give 0.325 m.
    return FiniteOrZero((Physics::Info::GetTireDiameter(mVehicleRecord, true) +
                         Physics::Info::GetTireDiameter(mVehicleRecord, false)) *
                        0.25f);
}

bool Engine::IsStaging() const {
    const IVehicle* v = GetVehicle();
    return v != nullptr && v->IsForceStopped();
}

bool Engine::IsDragStaging() const {
    const IVehicle* v = GetVehicle();
    return v != nullptr && v->IsStaged();
}

bool Engine::IsAutomatic() const {
    return mInput != nullptr && mInput->IsAutomaticTransmission();
}

// Reads the induction gain and the nitrous multiplier as they stand, so the step updates both
// before it asks for torque.
float Engine::GetTorqueAt(float rpm) const {
    TorqueScaling s;
    s.inductionGain = mInduction.GetInductionGain();
    s.nosMultiplier = mNosMultiplier;
    const IVehicle* v = GetVehicle();
    s.nosExempt = v != nullptr && v->GetDriverClass() == DRIVER_REMOTE;
    s.cinematicNeutral = v != nullptr && mGear == kNeutral && EngineWorldService::Get().IsInCinematic(*v);
    s.peakLbFt = mPeakCurveLbFt;
    const float lbft = mTuning.torque != nullptr ? Physics::Info::TorqueAt(*mTuning.torque, rpm) : 0.0f;
    return FiniteOrZero(EngineTorque(lbft, s));
}

// ---- interface answers ---------------------------------------------------------------

float Engine::GetDriveSpeed() const {
    return Physics::Info::GearTopSpeed(mVehicleRecord, mTransmissionSpeed * kRadPerSecondToRpm, mGear);
}

float Engine::GetMaxSpeed() const {
    // Reverse and neutral take the first two ratios, so fewer than three means no forward gear and
    // a top speed of 0.
    float top =
        mTuning.ratioCount >= 3 ? Physics::Info::GearTopSpeedAtRedline(mVehicleRecord, GetTopGear()) : 0.0f;
    float start = 0.0f, end = 0.0f;
    SpeedLimiterRange(mTuning.limiterMph[0], mTuning.limiterMph[1], start, end);
    // An unset limiter comes back with a negative start and therefore does not cap the speed.
    if (start > 0.0f) top = std::min(top, start);
    return top;
}

float Engine::GetShiftDuration() const {
    return ShiftDuration(IsShifting(), mShiftDirection == 0, mTuning.shiftDuration[EngineTuning::UP_THROTTLE],
                         mShiftPenalty, mTuning.shiftDuration[EngineTuning::DOWN_THROTTLE]);
}

float Engine::GetPerfectShiftLow(int gear) const {
    return PerfectShiftLow(ShiftPointOf(mShiftUp, gear), mTuning.PerfectWidth(gear), mTuning.redLine,
                           mTuning.idle);
}

float Engine::GetPerfectShiftHigh(int gear) const {
    return PerfectShiftHigh(ShiftPointOf(mShiftUp, gear), mTuning.PerfectWidth(gear), mTuning.redLine);
}

void Engine::RefillNOS() {
    if (HasNOS()) mNitrous.bottles = mNitrousTuning.params.bottles;
}

float Engine::GetIdleHorsepower() const {
    const float lbft =
        mTuning.torque != nullptr ? Physics::Info::TorqueAt(*mTuning.torque, mTuning.idle) : 0.0f;
    return FiniteOrZero(mTuning.idle * lbft / Physics::kHorsepowerDivisor);
}

float Engine::GetHorsepower() const {
    // The torque is in N m; 0.7376 turns it back into lb ft before the horsepower division.
    return FiniteOrZero(GetTorqueAt(mDisplayedRpm) * mThrottle * 0.7376f * mDisplayedRpm /
                        Physics::kHorsepowerDivisor);
}

void Engine::SetTractionControl(int level) {
    mTractionLevel = level;
    // Switching off clears the limit on the driven wheels at once instead of waiting for the next
    // step.
    if (level != 0 || mChassis == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        // The drive split is the front axle's share: 0 drives the rear only, 1 the front only, and
        // anything between drives all four.
        const bool driven = i < 2 ? mTuning.driveSplit > 0.0f : mTuning.driveSplit < 1.0f;
        if (driven) mChassis->SetWheelTractionControl(i, 0.0f);
    }
}

float Engine::GetPerfectLaunchRange(float& width) const {
    const float readiness = mChassis != nullptr ? mChassis->GetLaunchReadiness() : 0.0f;
    return PerfectLaunchRange(mGear, mTuning.idle, mTuning.redLine, mPeakTorqueRpm, readiness, width);
}

void Engine::Blow() {
    // A blown engine returns here, so the event is posted once until Repair.
    if (mBlown) return;
    mBlowTime = 0.0f;
    mBlown = 1;
    EEngineBlown::Post(GetOwnerSimable() != nullptr ? GetOwnerSimable()->GetInstanceHandle() : nullptr);
}

void Engine::BlowIn(float seconds) {
    // The first request wins, and a later one cannot postpone it. The stored value is a point in
    // simulation time, with 0 meaning that nothing is pending.
    if (mBlowTime > 0.0f || !(seconds > 1e-6f) || mBlown) return;
    mBlowTime = Sim::GetTime() + seconds;
}

void Engine::Repair() {
    mBlown = 0;
    mBlowTime = 0.0f;
}

// ---- throttle, nitrous and limiter --------------------------------------------------

void Engine::RefreshThrottleModel() {
    const IVehicle* v = GetVehicle();
    const int mode = v != nullptr ? v->GetRaceMode() : 0;
    // The throttle model is replaced only when the race mode changes. The mode is stored here too,
    // so the drag and drift branches of the step follow the mode that the throttle was shaped
    // with.
    if (!mThrottleMade || mode != mDrivingMode) {
        mThrottleModel.reset();
        mThrottleModel = Physics::Core::CreateThrottle(mode, mTables);
        mDrivingMode = mode;
        mThrottleMade = true;
    }
}

float Engine::UpdateThrottle(float dt) {
    RefreshThrottleModel();
    Physics::Core::ThrottleInput& in = mThrottleInput;
    // UpdateNOS runs after this function, so the throttle sees the nitrous state left by the
    // previous step.
    in.nitrous = IsNOSEngaged() ? 1 : 0;
    in.gas = mGas;
    in.gear = mGear;
    in.speed = ForwardSpeed();
    in.sinceDownshift = mSinceDownshift;
    float traction = 0.0f;
    if (mChassis != nullptr) {
        for (int i = 0; i < 4; ++i)
            traction += mChassis->GetWheelTraction(i);
    }
    in.traction = traction * 0.25f;
    // Without a model for the mode the smoothed pedal passes straight through.
    const float t = mThrottleModel != nullptr ? mThrottleModel->Shape(in, dt, true) : mGas;
    return ClampFloat(FiniteOrZero(t), 0.0f, 1.0f);
}

float Engine::UpdateNOS(float dt, bool wanted) {
    if (!HasNOS()) return 1.0f;
    // This gates the lighting of a new bottle. A charge already burning runs on even when the gear
    // or the throttle no longer qualifies.
    wanted = wanted && mGear >= kFirst && mThrottle > 0.0f && !mBlown && !(ForwardSpeed() < 0.0f);
    float scale = 1.0f;
    if (const ISimable* s = GetOwnerSimable()) {
        // A player factor of 1 burns at normal speed and a higher one burns slower. Factor 1.2
        // with a catch-up of 0.5 gives 0.8 * 0.75 = 0.6, so the bottle lasts longer.
        if (const IPlayer* player = s->GetPlayer()) scale = 2.0f - player->GetNitrousFactor();
    }
    if (mCheater != nullptr) scale *= 1.0f - 0.5f * mCheater->GetCatchUp();
    return mNitrous.Update(mNitrousTuning.params, dt, wanted, scale);
}

void Engine::ApplySpeedLimiter() {
    if (mGear < kFirst) return;
    if (!mLimiterRead) {
        SpeedLimiterRange(mTuning.limiterMph[0], mTuning.limiterMph[1], mLimiterStart, mLimiterEnd);
        mLimiterRead = true;
    }
    mThrottle = LimitThrottle(mThrottle, ForwardSpeed(), mLimiterStart, mLimiterEnd, true);
}

// ---- shifting ------------------------------------------------------------------------

bool Engine::Shift(int gear) {
    // The direction must be set before the request, because the clutch later picks its
    // re-engagement state and duration from it.
    mClutch.upshift = mGear < gear ? 1 : 0;
    return RequestShift(gear, false);
}

int Engine::DecideShift(int gear, float rpm, float targetRpm) const {
    ShiftDecisionInput in;
    in.gear = gear;
    in.topGear = GetTopGear();
    in.rpm = rpm;
    in.speedRpm = targetRpm;
    in.up = ShiftPointOf(mShiftUp, gear);
    in.down = ShiftPointOf(mShiftDown, gear);
    in.brake = mBrake;
    in.upshiftFactor = gear == kFirst ? mTuning.firstGearUpshiftFactor : mTuning.upshiftFactor;
    // The leading :: selects the free function; the plain name would find this member instead.
    return ::DecideShift(in);
}

void Engine::UpdateShifting(float dt) {
    if (IsAutomatic() && mShiftLock != 1) AutoShift(dt);
    mShiftTimer = std::max(0.0f, mShiftTimer - dt);
    if (mInput == nullptr) {
        mTiptronicHold = 0.0f;
    } else if (mTiptronicHold > 0.0f && mDecision != 0) {
        // The manual hold runs down only while the automatic has a shift pending, and faster off
        // the gas: 1.25 s lasts 1.25 s at full gas and 0.625 s with none.
        mTiptronicHold = std::max(0.0f, mTiptronicHold - (2.0f - mGas) * dt);
    }
}

void Engine::AutoShift(float dt) {
    // No automatic shift happens in reverse, during a shift, while staging or while a manual
    // choice is held. The timers below do not advance then either.
    if (mGear == kReverse || mShiftTimer > 0.0f || IsStaging() || mTiptronicHold > 0.0f) return;
    mAutoTimers.Advance(dt);
    if (mGear == kNeutral) {
        // Leaving neutral sets the gear directly, without a shift time, a penalty or a player
        // event.
        mGear = kFirst;
        return;
    }
    if (mDecision == 1 && mAutoTimers.MayDownshift()) {
        mClutch.upshift = 0;
        RequestShift(mGear - 1, true);
        mAutoTimers.sinceDown = 0.0f;
    } else if (mDecision == 2 && mAutoTimers.MayUpshift() && mChassis != nullptr) {
        const float u = mGear == kFirst ? mTuning.firstGearUpshiftFactor : mTuning.upshiftFactor;
        bool grip = true;
        for (int i = 0; i < 4; ++i)
            grip = grip && mChassis->IsWheelOnGround(i) && mChassis->GetWheelTraction(i) > u;
        // An upshift needs all four wheels on the ground with traction above the same factor that
        // DecideShift applies to the road-speed rpm. One light or spinning wheel postpones it, and
        // the decision is tried again next step.
        if (grip) {
            mClutch.upshift = 1;
            RequestShift(mGear + 1, true);
            mAutoTimers.sinceUp = 0.0f;
        }
    }
}

bool Engine::RequestShift(int gear, bool notify) {
    if (!ShiftRequestAllowed(gear, GetTopGear(), IsDragStaging())) return false;
    const int old = mGear;
    // Nothing is confirmed or announced until DoShift accepts. Clearing the decision afterwards
    // keeps the same one from being carried out twice.
    if (DoShift(gear) == 0) return false;
    mShiftConfirmation = 1;
    mDecision = 0;
    const ISimable* s = GetOwnerSimable();
    if (s != nullptr && s->IsPlayer()) EPlayerShift::Post(s->GetInstanceHandle(), 1, notify, old, gear);
    return true;
}

bool Engine::TiptronicShift(int gear) {
    if (!TiptronicAllowed(mGear, gear, IsShifting(), mDecision)) return false;
    mClutch.upshift = mGear < gear ? 1 : 0;
    if (!RequestShift(gear, false)) return false;
    // Keeps the automatic from undoing the driver's choice straight away.
    mTiptronicHold = 1.25f;
    return true;
}

int Engine::DoShift(int gear) {
    if (gear >= mTuning.ratioCount || gear == mGear || gear < 0) return 0;
    const bool manualClutch = mInput != nullptr && mInput->UsesClutch();
    float penalty = 0.0f;
    if (mDrivingMode == kDriveModeDrag) {
        // Scores the launch as the car leaves neutral for first. With a manual clutch the score is
        // taken in StepDrivetrain instead, while the clutch is held open.
        if (mGear == kNeutral && gear == kFirst && !manualClutch && !IsStaging()) {
            float width = 0.0f;
            const float low = GetPerfectLaunchRange(width);
            mLaunchQuality = LaunchQuality(mDisplayedRpm, low, width);
        } else if (gear > kFirst) {
            mLaunchQuality = 0.0f;
        }
    }
    // Only upshifts out of a forward gear can be penalised. They are judged by the displayed rpm,
    // which lags the engine, so the result matches the gauge.
    if (mGear >= kFirst && gear > mGear && !EngineWorldService::Get().IsCurrentRaceKind7()) {
        penalty = ShiftPenalty(mDisplayedRpm, GetPerfectShiftLow(mGear), GetPerfectShiftHigh(mGear),
                               mPenaltyTuning.below, mPenaltyTuning.above, mPenaltyTuning.largest, false);
    }

    GrindInput g;
    g.manualClutch = manualClutch;
    g.pedal = mInput != nullptr ? ClampFloat(mInput->GetClutch(), 0.0f, 1.0f) : 0.0f;
    g.reverseInvolved = mGear == kReverse || gear == kReverse;
    int device = 5;
    if (const ISimable* s = GetOwnerSimable()) {
        if (const IPlayer* player = s->GetPlayer())
            device = EngineWorldService::Get().GetControlDeviceKind(*player);
    }
    g.deviceKind3 = device == 3;
    g.penalty = penalty;
    g.largestPenalty = mPenaltyTuning.largest;
    // The dice roll only where it can matter, so a car's shifts do not move
    // the shared random sequence.
    if (!manualClutch && g.largestPenalty > 0.0f && penalty == g.largestPenalty)
        g.random10 = RandomFloat(10.0f);
    const GrindResult r = ShiftGrind(g);
    // A refused shift leaves here, before the gear, the shift timer and the clutch are changed.
    if (r.refused) return 0;
    mGrind = r.grind;
    mGrindHold = r.holdSteps;

    if (gear < mGear) {
        mShiftTimer = manualClutch ? r.manualShiftTime : mTuning.shiftDuration[EngineTuning::DOWN_THROTTLE];
        mShiftDirection = 1;
        mSinceDownshift = 0.0f;
    } else {
        mShiftTimer =
            manualClutch ? r.manualShiftTime : mTuning.shiftDuration[EngineTuning::UP_THROTTLE] + penalty;
        mShiftDirection = 0;
        mSinceUpshift = 0.0f;
    }
    // A manual clutch gets its timer here, and Clutch::Step then starts re-engaging by itself. The
    // automatic clutch gets its timer from StartReengage later in the step, which works only
    // because Disengage has run first.
    if (manualClutch) mClutch.timer = r.manualShiftTime;
    mShiftPenalty = penalty;
    mGear = gear;
    mClutch.Disengage();
    return 1;
}

int Engine::ChooseGear(float speed) const {
    return ::ChooseGear(speed, mDrivingMode == kDriveModeDrag, mTuning.ratio, mTuning.ratioCount,
                        mTuning.finalDrive, TyreRadius(), mTuning.idle, mTuning.redLine, mShiftUp);
}

float Engine::RpmForSpeed(float speed, int gear) const {
    return ::RpmForSpeed(speed, mTuning.Ratio(gear), mTuning.finalDrive, TyreRadius(), mTuning.idle,
                         mTuning.redLine);
}

void Engine::MatchSpeed(float speed) {
    // Reset comes first because it recomputes the shift points that ChooseGear reads and would
    // overwrite the gear and speeds set below.
    Reset();
    mTiptronicHold = 0.0f;
    mShiftTimer = 0.0f;
    mGear = ChooseGear(speed);
    mDisplayedRpm = RpmForSpeed(speed, mGear);
    // Starting both sides at the same speed leaves no difference for the clutch to close in the
    // first step.
    mEngineSpeed = mTransmissionSpeed = mDisplayedRpm * kRpmToRadPerSecond;
    mPrevTransmissionSpeed = 0.0f;
    if (mClutch.state == Clutch::DISENGAGED) {
        mClutch.state = Clutch::ENGAGED;
        mClutch.timer = 0.0f;
    }
}

// ---- the step ------------------------------------------------------------------------

void Engine::OnTaskSimulate(float dt) {
    // Saved before the early returns, so the transmission's acceleration is measured against the
    // last step even when a step was skipped.
    mPrevTransmissionSpeed = mTransmissionSpeed;
    if (mInput == nullptr || mChassis == nullptr) return;
    // Each step moves halfway to the pedal: a press from 0 to 1 reads 0.5, 0.75, 0.875. Non-finite
    // input counts as 0, so it cannot stay in the running mean.
    mGas = 0.5f * ClampFloat(FiniteOrZero(mInput->GetGas()), 0.0f, 1.0f) + 0.5f * mGas;
    mBrake = 0.5f * ClampFloat(FiniteOrZero(mInput->GetBrake()), 0.0f, 1.0f) + 0.5f * mBrake;
    mSteering = 0.5f * ClampFloat(FiniteOrZero(mInput->GetSteering()), -1.0f, 1.0f) + 0.5f * mSteering;
    mSinceUpshift += dt;
    mSinceDownshift += dt;
    // The step indexes wheels 0 to 3 as two axle pairs, front first, and cannot run with another
    // count.
    if (mChassis->GetNumWheels() != 4) return;
    StepDrivetrain(dt);
}

void Engine::StepDrivetrain(float dt) {
    IChassis& chassis = *mChassis;
    IVehicle* vehicle = GetVehicle();
    const EngineTuning& t = mTuning;

    // The nitrous test needs this step's throttle, so shaping comes first. The limiter cuts last,
    // so a limited throttle does not stop a bottle from lighting.
    mThrottle = UpdateThrottle(dt);
    mNosMultiplier = UpdateNOS(dt, mInput->IsNitrousOn());
    ApplySpeedLimiter();
    // The grind lasts a number of steps, not seconds: a hold of 3 is cleared at the start of the
    // third step after the shift.
    if (--mGrindHold < 1) {
        mGrindHold = 0;
        mGrind = 0.0f;
    }

    const int onGround = chassis.GetNumWheelsOnGround();
    // The flag makes the change happen once per jump: the aids go off when the last wheel leaves
    // the ground and come back when the first one lands.
    if (onGround == 0 && !mAssistsOff) {
        if (vehicle != nullptr)
            for (int i = 0; i < IVehicle::kNumAids; ++i)
                vehicle->SetAid(i, 0, false);
        mAssistsOff = 1;
    } else if (onGround > 0 && mAssistsOff) {
        if (vehicle != nullptr) vehicle->ReapplyAids();
        mAssistsOff = 0;
    }
    // In the air no automatic shift starts and the shift timer stands still, though the clutch's
    // own timer runs on below.
    if (onGround > 0) UpdateShifting(dt);

    const bool neutral = mGear == kNeutral;
    // The automatic is held to the red line, while a manual driver may rev on to the maximum rpm.
    const float limitRpm = IsAutomatic() ? t.redLine : t.maxRpm;
    const float eMax = std::max(limitRpm, t.idle) * kRpmToRadPerSecond;
    const float eIdle = t.idle * kRpmToRadPerSecond;
    const bool openClutch = neutral || mClutch.state == Clutch::DISENGAGED;
    // An open clutch leaves less mass to turn, so the engine revs and falls faster. A flywheel
    // value of 10 gives 0.5 engaged and 0.175 open.
    const float inertia = (t.flywheel * 0.025f + 0.25f) * (openClutch ? 0.35f : 1.0f);

    float ws[4];
    for (int i = 0; i < 4; ++i)
        ws[i] = FiniteOrZero(chassis.GetWheelAngularVelocity(i));
    const DrivenWheels dw = DrivenWheelSpeeds(ws, t.driveSplit, mGear);
    const float H = TotalRatio(t.finalDrive, t.Ratio(mGear), mGear);
    const bool frontDriven = t.driveSplit > 0.0f, rearDriven = t.driveSplit < 1.0f;
    const float radius = chassis.GetWheelRadius(frontDriven ? 0 : 2);
    // The engine rpm that the road speed alone would give. Wheelspin does not raise it, which is
    // why the shift decision compares it alongside the engine's own rpm.
    const float speedRpm = radius > 0.0f ? FiniteOrZero(BodySpeed() / radius * H * kRadPerSecondToRpm) : 0.0f;
    // Taken before the engine is integrated. Torque, engine braking and the shift decision at the
    // end all use this value, so they describe the same moment.
    const float R = mEngineSpeed * kRadPerSecondToRpm;
    const float forward = ForwardSpeed();
    const bool drag = mDrivingMode == kDriveModeDrag;
    const bool manualClutch = mInput->UsesClutch();

    // The clutch.
    float c;
    bool kicking = false;
    bool kickActive = false;
    if (manualClutch) {
        const float target = 1.0f - ClampFloat(FiniteOrZero(mInput->GetClutch()), 0.0f, 1.0f);
        const float stepped = mClutch.Step(dt);
        // After a shift the clutch follows its own re-engagement until it reaches the pedal or the
        // time is up; from then on the pedal sets engagement and state. The coupling share c
        // follows the pedal in both cases.
        if (stepped >= target || !(mClutch.timer > 0.0f)) {
            mClutch.engagement = target;
            if (target <= 0.0f)
                mClutch.state = Clutch::DISENGAGED;
            else if (target >= 1.0f)
                mClutch.state = Clutch::ENGAGED;
            else
                mClutch.state = mShiftDirection == 0 ? Clutch::REENGAGE_UP : Clutch::REENGAGE_DOWN;
        }
        c = target;
    } else if (mDrivingMode == kDriveModeDrift && mKick.state != ::ClutchKick::IDLE) {
        const ::ClutchKick::Step k = mKick.Advance(dt);
        kickActive = k.active;
        kicking = k.kicking;
        mClutch.engagement = k.engagement;
        c = k.engagement;
        // The last kicking step passes 0, which ends the kick on the chassis as well.
        if (k.kicking) chassis.SetClutchKick(k.chassisAmount);
    } else {
        c = mClutch.Step(dt);
    }

    // The shift curves shape the throttle and the clutch slip.
    if (mClutch.timer > 0.0f) {
        const bool up = mClutch.state == Clutch::REENGAGE_UP;
        // Below 5 m/s a downshift leaves the driver's throttle alone instead of following the
        // curve.
        const bool down = mClutch.state == Clutch::REENGAGE_DOWN && forward > 5.0f;
        if (up || down) {
            const int th = up ? EngineTuning::UP_THROTTLE : EngineTuning::DOWN_THROTTLE;
            const int sl = up ? EngineTuning::UP_SLIP : EngineTuning::DOWN_SLIP;
            const ShiftCurvePoint p = ShiftCurveTimes(t.shiftDuration[th], t.shiftDuration[sl], mClutch.timer,
                                                      mShiftPenalty, up && drag);
            // During a shift the curve replaces the driver's throttle, which is why this comes
            // after the shaping and the limiter.
            mThrottle = ClampFloat(FiniteOrZero(t.shift[th].GetValue(p.throttleX)), 0.0f, 1.0f);
            // Clutch::Step has already run, so this slip sets the engagement of the next step.
            mClutch.slip = ClampFloat(FiniteOrZero(t.shift[sl].GetValue(p.slipX)), 0.0f, 1.0f);
        }
    }
    mThrottle = ClampFloat(mThrottle, 0.0f, 1.0f);

    InductionEngine ie{t.redLine, t.idle, t.gainLow, t.gainHigh};
    // Must come before the torque, since GetTorqueAt reads the induction gain updated here.
    mInduction.Update(mInductionTuning, ie, mDisplayedRpm, mThrottle, dt);

    float P = 0.0f, M = 0.0f;
    const float efficiency = IsDragStaging() ? 1.0f : t.Efficiency(mGear);
    mTractionActive = 0;
    // A gear with a ratio of 0 skips clutch, torque and coupling. P and M then stay 0, and so does
    // the drive torque.
    if (H != 0.0f || neutral) {
        // The automatic clutch.
        if (!manualClutch && !kickActive) {
            if (mGear == kReverse || (mGear == kFirst && mClutch.upshift)) {
                const float edge = eIdle + kIdleClutchMargin;
                // Opens the clutch at a standstill so that the engine can idle. It needs engine
                // and transmission within 800 rpm of idle and almost no throttle: with an idle of
                // 900 rpm, both at or below 1700. A car that still rolls keeps re-engaging.
                if (edge >= mEngineSpeed && edge >= mTransmissionSpeed && mThrottle < 0.1f) {
                    if (std::fabs(forward) < 0.1f)
                        mClutch.Disengage();
                    else
                        mClutch.StartReengage(0.05f);
                } else {
                    mClutch.StartReengage(0.05f);
                }
            } else if (mGear >= kFirst) {
                // Called each step, but it acts only on a disengaged clutch. The duration matches
                // the shift timer set in DoShift, so the clutch closes about when the shift ends.
                mClutch.StartReengage(mClutch.upshift
                                          ? t.shiftDuration[EngineTuning::UP_THROTTLE] + mShiftPenalty
                                          : t.shiftDuration[EngineTuning::DOWN_THROTTLE]);
            } else {
                mClutch.Disengage();
            }
        }

        mTransmissionSpeed = FiniteOrZero(TransmissionSpeed(eIdle, eMax, H, dw.w));
        float aT = dt > 0.0f ? (mTransmissionSpeed - mPrevTransmissionSpeed) / dt : 0.0f;
        // Tiny changes count as none, so rounding noise does not reach the lock-up torque.
        if (std::fabs(aT) < 0.1f) aT = 0.0f;

        // Traction control.
        const float k = TractionControlFactor(mTractionLevel, mForceTractionLimit != 0);
        float maxTraction = 0.0f, brakeTorque = 0.0f, slipSpeed = 0.0f;
        int driven = 0;
        for (int i = 0; i < 4; ++i) {
            if (i < 2 ? !frontDriven : !rearDriven) continue;
            maxTraction += FiniteOrZero(chassis.GetWheelMaxTraction(i));
            brakeTorque += FiniteOrZero(chassis.GetWheelBrakeTorque(i));
            slipSpeed += FiniteOrZero(chassis.GetWheelSlipSpeed(i));
            ++driven;
        }
        const float L = FiniteOrZero(TractionTorqueLimit(maxTraction, k, brakeTorque, efficiency, H));
        // The same limit with a factor of 1, whatever the traction-control level, so the traction
        // ratio below keeps its meaning when the level changes.
        const float L1 = FiniteOrZero(TractionTorqueLimit(maxTraction, 1.0f, brakeTorque, efficiency, H));
        for (int i = 0; i < 4; ++i)
            chassis.SetWheelTractionControl(i, k);

        // Launch quality and bog of a drag start.
        const bool staging = IsStaging();
        float launchWidth = 0.0f;
        const float launchLow = GetPerfectLaunchRange(launchWidth);
        if (staging) {
            mLaunchQuality = 0.0f;
        } else if (drag && mGear == kFirst && manualClutch && mClutch.engagement < 1e-6f &&
                   std::fabs(forward) < 0.1f) {
            // Scored again each step while the clutch is fully open and the car stands, so the
            // value freezes at the rpm where the driver lets the clutch bite.
            mLaunchQuality = LaunchQuality(mDisplayedRpm, launchLow, launchWidth);
        }
        BogInput b;
        b.drag = drag;
        b.clutchEngaged = mClutch.state == Clutch::ENGAGED;
        b.gear = mGear;
        b.idleRpm = t.idle;
        b.speedRpm = speedRpm;
        b.displayedRpm = mDisplayedRpm;
        b.launchLow = launchLow;
        b.launchWidth = launchWidth;
        b.launchQuality = mLaunchQuality;
        mBog = Bog(b);

        // Torque.
        float Q = BoggedTorque(GetTorqueAt(R), mBog, t.idle, neutral);
        // The kick multiplies the torque before the traction limit, so active traction control
        // still caps it.
        if (kicking) Q *= 10.0f;
        const float Du = Q * mThrottle;
        float D = Du;
        // With the level at 0 and no forced limit the cap is ignored, since the factor behind L is
        // then 0. Du keeps the uncut torque for the traction ratio.
        if ((mTractionLevel != 0 || mForceTractionLimit) && Du > L) {
            D = L;
            mTractionActive = 1;
        }
        const float f = EngineBrakingFraction(t.braking, t.brakingCount, R, t.idle, t.redLine, t.maxRpm,
                                              neutral, t.neutralBraking);
        float B = EngineBrakingTorque(f, Q, mThrottle);
        if (!neutral) {
            const float w0 = std::fabs(dw.w0) < 0.1f ? 0.0f : dw.w0;
            // Engine braking is negative for wheels turning with the gear. When they turn against
            // it the sign flips, so the torque still opposes the rotation. Speeds under 0.1 rad/s
            // count as standing and do not flip it.
            if ((mGear >= kFirst && w0 < -0.1f) || (mGear == kReverse && w0 > 0.1f)) B = -B;
        }
        const float N = B + D;
        mTractionRatio = std::fabs(L1) > 1e-6f ? FiniteOrZero(Du / L1) : 0.0f;
        mEngineBraking = N < 0.0f ? 1 : 0;

        // Couple the engine to the wheels and integrate it.
        CouplingInput in;
        in.engineSpeed = mEngineSpeed;
        in.transmissionSpeed = mTransmissionSpeed;
        in.transmissionAccel = aT;
        in.inertia = inertia;
        in.ratio = H;
        // Wheel torque reaches the engine by the share of wheels on the ground: four give 1, two
        // give 0.5, and none still leaves 0.25.
        in.ground = std::max(0.25f, 0.25f * float(onGround));
        in.drive = D;
        in.braking = B;
        in.engagement = c;
        in.clutchState = mClutch.state;
        in.neutral = neutral;
        in.onGround = onGround > 0;
        in.throttle = mThrottle;
        // The sign makes slip in the direction of the gear positive, so CoupleEngine can use one
        // threshold for forward and reverse.
        in.drivenSlipSpeed =
            driven > 0 ? slipSpeed / float(driven) * (mGear == kReverse ? -1.0f : 1.0f) : 0.0f;
        in.launchGear = mGear == kReverse || mGear == kFirst;
        in.rpm = R;
        in.idleRpm = t.idle;
        in.peakTorqueRpm = mPeakTorqueRpm;
        in.launchSlipFactor = t.launchSlip;
        in.idleSpeed = eIdle;
        in.limitSpeed = eMax;
        in.dt = dt;
        if (mBlowTime > 0.0f) {
            // The engine shakes at 12 Hz by up to half its speed until the time is up. With 1/48 s
            // left the sine is 1 and the shake is 0.5; it reaches 0 just as the engine blows.
            const float left = mBlowTime - Sim::GetTime();
            if (left <= 0.0f)
                Blow();
            else
                in.shake = 0.5f * std::sin(6.2831855f * 12.0f * left);
        }
        const CouplingResult r = CoupleEngine(in);
        P = r.positive;
        M = r.negative;
        mRpmDifference = r.rpmDifference;
        mUnlimitedTorque = FiniteOrZero(efficiency * M * H);
        mAngularAcceleration = FiniteOrZero(r.acceleration);
        mEngineSpeed = FiniteOrZero(r.engineSpeed);

        // The rev limit at the wheels.
        if (mTransmissionSpeed > eMax && H != 0.0f && mClutch.state != Clutch::DISENGAGED) {
            // Capped before the wheel limits below are derived, so those limits also correspond to
            // the engine's maximum speed.
            mTransmissionSpeed = eMax;
            const float mph = std::fabs(forward) * Physics::kMpsToMph;
            for (int axle = 0; axle < 2; ++axle) {
                if (axle == 0 ? !frontDriven : !rearDriven) continue;
                const int i = axle * 2;
                const float w[2] = {ws[i], ws[i + 1]};
                const bool g[2] = {chassis.IsWheelOnGround(i), chassis.IsWheelOnGround(i + 1)};
                float out[2];
                // Each driven axle is corrected by the shift of the driven mean, dw.w0, and not by
                // its own mean, so both axles change by the same amount.
                RevLimitAxle(eMax, H, dw.w0, w, g, mph, out);
                chassis.SetWheelDriveSpeed(i, out[0]);
                chassis.SetWheelDriveSpeed(i + 1, out[1]);
            }
        }
        if (H != 0.0f) {
            for (int i = 0; i < 4; ++i) {
                if (i < 2 ? !frontDriven : !rearDriven) continue;
                if (!chassis.IsWheelOnGround(i)) {
                    const float limited = AirborneWheelSpeed(ws[i], eMax, H);
                    if (limited != ws[i]) chassis.SetWheelDriveSpeed(i, limited);
                }
                // The limit carries the sign of the ratio, so in reverse it is a negative spin.
                chassis.SetWheelSpeedLimit(i, mTransmissionSpeed / H);
            }
        }
    }

    // Outputs.
    if (M + P > 0.0f && mCheater != nullptr) P *= 1.0f + 0.5f * mCheater->GetCatchUp();
    mEngineTorque = FiniteOrZero(std::max(P, 0.0f) + M);
    mDriveTorque = FiniteOrZero(efficiency * mEngineTorque * H);

    const bool disengaged = mShiftTimer > 0.0f || mClutch.state == Clutch::DISENGAGED;
    // The needle may fall faster in neutral and during shifts above first gear; under load it
    // falls more slowly.
    mDisplayedRpm = FiniteOrZero(DisplayedRpm(mDisplayedRpm, mEngineSpeed * kRadPerSecondToRpm, inertia,
                                              neutral || (disengaged && mGear > kFirst), dt));

    // The smoothed rpm only creeps towards the limit, so being within 1 rpm of it counts as
    // reaching it.
    mAtLimiter = mDisplayedRpm >= limitRpm - 1.0f ? 1 : 0;
    // In top gear there is no further shift to make, so the heat is left as it is and cannot blow
    // the engine there.
    if (drag && !IsStaging() && mGear != GetTopGear()) {
        if (mDragHeat.Update(dt, mAtLimiter != 0 && mGear > kNeutral)) Blow();
    }

    // Next step's UpdateShifting acts on this. While the clutch is not engaged it is 0, so a shift
    // under way cannot trigger another.
    mDecision = mClutch.state == Clutch::ENGAGED && !IsStaging() ? DecideShift(mGear, R, speedRpm) : 0;
}
