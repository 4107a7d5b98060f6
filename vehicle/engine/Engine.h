/*
 * Holds the whole drivetrain state of one car in a single object, so that several narrow
 * interfaces can report on it without copying it between components. Most queries are answered
 * inline from stored fields, so they return whatever was last written there and compute little or
 * nothing themselves. The changing state sits beside separate tuning structures, and many getters
 * read those directly, so a new tuning shows at the next call. A fresh object is in neutral with
 * null sibling pointers and zeroed shift tables, so it needs its setup done before its answers
 * mean anything.
 */
#pragma once
// The engine behaviour (mechanic ENGINE, class "Engine") of a car driven by
// the full chassis: engine, clutch, gearbox, final drive, nitrous, forced
// induction, traction control and speed limiter. It reads the driver's
// controls through IInput, trades wheel speeds and drive torque with the
// chassis through IChassis, and answers the six engine interfaces.
// Gear numbers: 0 reverse, 1 neutral, 2 first.
#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/engine/Clutch.h"
#include "vehicle/engine/Drivetrain.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineStep.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/ForcedInduction.h"
#include "vehicle/engine/Throttle.h"

#include <cstdint>
#include <memory>

// Forward declarations are enough here because the class holds these types by pointer; code that
// calls through the pointers must include the full headers.
class ICheater;
class IChassis;
class IInput;
class IRigidBody;

// Each interface is a separate base, so a pointer to one of them may hold a different address from
// the Engine pointer. Convert between them with C++ casts that know the types, not through void
// pointers or reinterpret_cast.
class Engine : public VehicleBehavior,
               public ITransmission,
               public IEngine,
               public IInductable,
               public ITiptronic,
               public IRaceEngine,
               public IEngineDamage {
public:
    static Behavior* Create(const BehaviorParams& params);
    explicit Engine(const BehaviorParams& params);
    ~Engine() override;

    // ---- Behavior
    void Reset() override;
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;

    // ---- ITransmission
    int GetGear() const override { return mGear; }
    int GetTopGear() const override { return mTuning.TopGear(); }
    bool Shift(int gear) override;
    // Tests the clutch's discrete state, not the engagement value that GetClutchEngagement
    // returns, so callers must not treat the two as the same measurement.
    bool IsClutchEngaged() const override { return mClutch.state == Clutch::ENGAGED; }
    // Looks at the clutch's own timer. IsShiftTimerRunning looks at mShiftTimer instead, a
    // separate field, so pick the one whose timing you mean.
    bool IsShifting() const override { return mClutch.timer > 0.0f; }
    bool IsReversing() const override { return mGear == 0; }
    float GetDriveSpeed() const override;
    float GetMaxSpeed() const override;
    float GetEngineTorque() const override { return mEngineTorque; }
    float GetDriveTorque() const override { return mDriveTorque; }
    float GetUnlimitedDriveTorque() const override { return mUnlimitedTorque; }
    // The lookup is handed both tables, and the pair of gears passed in selects the answer. The
    // tables start as zeros, so the result is meaningful after they have been filled.
    float GetShiftPoint(int gear, int toGear) const override {
        return TransmissionShiftPoint(gear, toGear, mShiftUp, mShiftDown);
    }
    int GetShiftConfirmation() const override { return mShiftConfirmation; }
    int GetShiftDecision() const override { return mDecision; }
    // The second argument is true in driving mode 2 and false in every other mode, and the caller
    // gets the request's own result back. Inside the class this method's name hides the global
    // type of the same name, which is why the mKick field is declared with a leading ::.
    bool ClutchKick(float amount) override { return mKick.Request(amount, mDrivingMode == 2); }
    float GetDriveSplit() const override { return mTuning.driveSplit; }
    float GetShiftDuration() const override;
    uint32_t GetClutchState() const override { return mClutch.state; }
    float GetClutchTimer() const override { return mClutch.timer; }
    float GetClutchEngagement() const override { return mClutch.engagement; }
    float GetGearGrind() const override { return mGrind; }
    void SetShiftLock(int value) override { mShiftLock = value; }
    int GetShiftLock() const override { return mShiftLock; }
    float GetLaunchQuality() const override { return mLaunchQuality; }

    // ---- IEngine
    float GetRPM() const override { return mDisplayedRpm; }
    float GetBog() const override { return mBog; }
    float GetRedline() const override { return mTuning.redLine; }
    float GetMaxRPM() const override { return mTuning.maxRpm; }
    float GetIdleRPM() const override { return mTuning.idle; }
    float GetPeakTorqueRPM() const override { return mPeakTorqueRpm; }
    float GetPerfectShiftLow(int gear) const override;
    float GetPerfectShiftHigh(int gear) const override;
    float GetTractionRatio() const override { return mTractionRatio; }
    void MatchSpeed(float speed) override;
    float GetNOSCharge() const override { return mNitrous.charge; }
    // Engaged means the cooldown is practically at 1; the threshold just below 1 avoids an exact
    // float comparison. With cooldown 1.0 this is true and GetNOSRecharge gives 0; with cooldown
    // 0.25 it is false and the recharge is 0.75.
    bool IsNOSEngaged() const override { return mNitrous.cooldown > 0.999999f; }
    float GetNOSRecharge() const override { return 1.0f - mNitrous.cooldown; }
    float GetNOSValue() const override { return mNitrousTuning.value; }
    float GetNOSMultiplier() const override { return mNosMultiplier; }
    bool HasNOS() const override { return HasNitrous(mNitrousTuning.params); }
    void RefillNOS() override;
    int GetNOSBottles() const override { return mNitrous.bottles; }
    void Retune(uint32_t vehicleCollection) override;
    float GetPeakHorsepower() const override { return mPeakHorsepower; }
    float GetIdleHorsepower() const override;
    float GetHorsepower() const override;
    float GetThrottle() const override { return mThrottle; }
    // Reports whether the control is acting, whereas GetTractionControl returns the selected
    // level; the two are stored separately.
    bool IsTractionControlActive() const override { return mTractionActive != 0; }
    int GetTractionControl() const override { return mTractionLevel; }
    void SetTractionControl(int level) override;
    float GetEngineHeat() const override { return mDragHeat.heat; }
    bool IsAtLimiter() const override { return mAtLimiter != 0; }

    // ---- IInductable
    int GetInductionType() const override { return mInduction.GetInductionType(); }
    float GetSpool() const override { return mInduction.GetSpool(); }
    float GetBoostGauge() const override { return mInduction.GetBoostGauge(); }
    // The limits and fitted features here come from the tuning, while spool, gauge and gain come
    // from the running mInduction object.
    float GetMaxBoost() const override { return mInductionTuning.maxBoost; }
    bool HasBlowOffValve() const override { return mInductionTuning.blowOffValve != 0; }
    bool IsThrottleLimited() const override { return mInductionTuning.throttleLimited != 0; }
    float GetInductionGain() const override { return mInduction.GetInductionGain(); }
    float GetInductionThrottle() const override { return mInduction.GetInductionThrottle(); }
    bool IsBlowingOff() const override { return mInduction.IsBlowingOff(); }
    bool IsAtFullBoost() const override { return mInduction.IsAtFullBoost(); }

    // ---- ITiptronic
    bool TiptronicShift(int gear) override;

    // ---- IRaceEngine
    float GetPerfectLaunchRange(float& width) const override;

    // ---- IEngineDamage
    bool IsBlown() const override { return mBlown != 0; }
    void Blow() override;
    void BlowIn(float seconds) override;
    // A positive countdown marks a pending failure, so zero has to mean that none is scheduled.
    bool IsBlowPending() const override { return mBlowTime > 0.0f; }
    void Repair() override;

    // ---- the engine's own operations
    bool IsEngineBraking() const { return mEngineBraking != 0; }
    bool IsShiftTimerRunning() const { return mShiftTimer > 0.0f; }
    // 1 on success, 0 when refused.
    int DoShift(int gear);
    bool IsAutomatic() const;
    void ApplySpeedLimiter();
    float UpdateThrottle(float dt);
    float UpdateNOS(float dt, bool wanted);
    void UpdateShifting(float dt);
    // Being const, it cannot store its answer in mDecision; the caller has to do so for
    // GetShiftDecision to report it.
    int DecideShift(int gear, float rpm, float targetRpm) const;
    // Engine torque in N m at an rpm, with induction, nitrous and the
    // cinematic scaling.
    float GetTorqueAt(float rpm) const;

    void AutoShift(float dt);
    bool RequestShift(int gear, bool notify);
    int ChooseGear(float speed) const;
    float RpmForSpeed(float speed, int gear) const;

    // Returns a reference to the live tuning, so values seen through it change when the tuning is
    // reloaded; copy what must stay fixed.
    const EngineTuning& GetTuning() const { return mTuning; }
    // Multiply by 60 / (2 pi), about 9.55, to get rpm: 100 rad/s is about 955 rpm. GetRPM returns
    // the separately stored displayed value instead.
    float GetEngineSpeed() const { return mEngineSpeed; } // rad/s
    float GetShiftTimer() const { return mShiftTimer; }
    float GetTiptronicHold() const { return mTiptronicHold; }
    int GetDrivingMode() const { return mDrivingMode; }
    // Lends the pointer without giving up ownership. It is null until a model exists, and must not
    // be deleted or kept beyond the engine's lifetime.
    const Physics::Core::Throttle* GetThrottleModel() const { return mThrottleModel.get(); }

private:
    void FindSiblings();
    void BindAttributes(const Attrib::Collection* vehicle);
    void LoadTuning();
    void ComputeShiftPoints();
    float ForwardSpeed() const; // m/s, the vehicle's own
    float BodySpeed() const;    // m/s along the body's forward axis
    float TyreRadius() const;   // mean of the front and rear tyres
    bool IsStaging() const;
    bool IsDragStaging() const;
    void RefreshThrottleModel();
    void StepDrivetrain(float dt);

    // Drivetrain outputs.
    float mDriveTorque = 0.0f;
    float mEngineTorque = 0.0f;
    float mUnlimitedTorque = 0.0f;
    // Starts at 1 because 0 would make IsReversing true on a new engine.
    int32_t mGear = 1;
    float mShiftTimer = 0.0f;
    // A code, not a gear step: adding it to a gear number would move the wrong way.
    int32_t mShiftDirection = 1; // 1 down, 0 up
    float mThrottle = 0.0f;
    // Nitrous.
    Nitrous mNitrous;
    // Starts at 1, the factor that leaves a product unchanged.
    float mNosMultiplier = 1.0f;
    int32_t mShiftLock = 0;
    // Siblings.
    IInput* mInput = nullptr;
    IChassis* mChassis = nullptr;
    ICheater* mCheater = nullptr;
    IRigidBody* mRigidBody = nullptr;
    // Tuning records.
    NitrousInstance mNitrousRecord;
    ShiftPenaltyInstance mPenaltyRecord;
    Physics::VehicleInstance mVehicleRecord;
    InductionInstance mInductionRecord;
    Attrib::AttribAccessor416 mTableRecords[3];
    EngineTuning mTuning;
    NitrousTuning mNitrousTuning;
    ShiftPenaltyTuning mPenaltyTuning;
    ForcedInductionParams mInductionTuning;
    Physics::Core::ThrottleTables mTables;
    // Engine state.
    float mEngineSpeed = 0.0f; // rad/s
    float mAngularAcceleration = 0.0f;
    float mTransmissionSpeed = 0.0f; // rad/s
    float mPrevTransmissionSpeed = 0.0f;
    float mDisplayedRpm = 0.0f;
    float mBog = 0.0f;
    int32_t mShiftConfirmation = 0;
    int32_t mDecision = 0;
    float mPeakTorque = 0.0f; // N m
    float mPeakTorqueRpm = 0.0f;
    float mPeakHorsepower = 0.0f;
    // Kept in lb ft while mPeakTorque is in N m, so convert before comparing: 300 lb ft is about
    // 407 N m.
    float mPeakCurveLbFt = 0.0f; // the curve's peak between idle and red line
    Clutch mClutch;
    float mRpmDifference = 0.0f;
    uint8_t mBlown = 0;
    float mBlowTime = 0.0f;
    // The gas value is held apart from mThrottle, which is the one GetThrottle returns.
    float mGas = 0.0f, mBrake = 0.0f, mSteering = 0.0f;
    float mSinceDownshift = 0.0f, mSinceUpshift = 0.0f;
    // Both tables have kShiftPointGears entries, so any gear used as an index must be below that
    // count.
    float mShiftUp[kShiftPointGears] = {};
    float mShiftDown[kShiftPointGears] = {};
    int32_t mTractionLevel = 0;
    uint8_t mTractionActive = 0;
    AutoShiftTimers mAutoTimers;
    float mTractionRatio = 0.0f;
    float mGrind = 0.0f;
    int32_t mGrindHold = 0;
    ::ClutchKick mKick;
    ForcedInduction mInduction;
    int32_t mDrivingMode = 0;
    bool mThrottleMade = false;
    // Sole owner of the model, which also makes the engine non-copyable.
    std::unique_ptr<Physics::Core::Throttle> mThrottleModel;
    Physics::Core::ThrottleInput mThrottleInput;
    DragHeat mDragHeat;
    uint8_t mForceTractionLimit = 0;
    uint8_t mAssistsOff = 0;
    float mShiftPenalty = 0.0f;
    float mLaunchQuality = 0.0f;
    bool mLimiterRead = false;
    float mLimiterStart = -1.0f, mLimiterEnd = -1.0f;
    float mTiptronicHold = 0.0f;
    uint8_t mEngineBraking = 0;
    uint8_t mAtLimiter = 0;
};
