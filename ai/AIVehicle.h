#pragma once
// The driver of a vehicle: the behaviour a vehicle loads for its AI
// mechanic. It owns what a computer driver needs (goal, strategy, mistakes,
// vehicle controller, road navigator and planned path, targets, tuning) and
// fills the control record that the chassis, engine and gearbox read every
// step. It registers IVehicleAI, IInput and IAvoidable with its vehicle.
// The driver classes derive from it and replace above all the AI step
// (Update).
#include "ai/AIAvoidable.h"
#include "ai/AIDriverState.h"
#include "ai/AIInput.h"
#include "ai/AIPathGeometry.h"
#include "ai/AISpeedModel.h"
#include "ai/AITrafficList.h"
#include "ai/DataRepository.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Instance.h"
#include "game/events/Collision.h"
#include "vehicle/behavior/Behavior.h"

#include <cstdint>
#include <memory>

class AIGoal;
class AIMistakeContainer;
class AIStrategy;
class AITarget;
class AIVehicleController;
class IChassis;
class ICollisionBody;
class IEngine;
class IRigidBody;
class ITransmission;
class PrivateHeap;

// A second-order filter that follows a value: rate += (target - value) x
// gain x dt - damping x rate x dt; value += rate x dt.
struct AISecondOrderFilter {
    float value = 0.0f;
    float rate = 0.0f;
    float gain = 5.6f;
    float damping = 3.0f;

    void Step(float target, float dt) {
        rate += (target - value) * gain * dt - damping * rate * dt;
        value += rate * dt;
    }
};

// The start offset the drivers of one kind share: each new driver takes it
// and moves it on by a step, back to 0 once it reaches 1. The sum stays in
// single precision.
struct AITaskPhase {
    float value = 0.0f;
    float step = 0.1f;

    float Take() {
        const float taken = value;
        value = float(value + step);
        if (value >= 1.0f) value = 0.0f;
        return taken;
    }
};

class AIVehicle : public VehicleBehavior,
                  public IVehicleAI,
                  public AIInput,
                  public AIDriverAvoidance,
                  public Sim::Collision::IListener {
public:
    // The task list of the AI step: before the physics objects' list.
    static constexpr unsigned kTaskList = 3;
    // The factory's task: every tick, no offset, time summed since the last run.
    static constexpr float kDefaultRate = 1.0f;
    // Attributes of the vehicle's collection the driver reads.
    static constexpr uint32_t kVehicleClassKey = 0xCA832D18u; // "vehicle"
    static constexpr uint32_t kAIAttributesKey = 0x22515733u; // the AI attributes' reference
    static constexpr uint32_t kSteeringResponseKey = 0x247E0956u;
    static constexpr uint32_t kGoalInputKey = 0x489212DAu; // {goal key, reference} array
    static constexpr uint32_t kLevelKey = 0x88A7E3BEu;     // difficulty and level
    // Tuning classes and the collection bound without a race.
    static constexpr uint32_t kTuningAClass = 0x5EDD7697u;
    static constexpr uint32_t kTuningBClass = 0x0F9A91CCu;
    static constexpr uint32_t kDefaultTuning = 0xEEC2271Au; // "default"
    // The tuning collections by race row (grip, speed challenge, drag,
    // drift) and column.
    static const uint32_t kTuningA[4][3];
    static const uint32_t kTuningB[4][3];
    // The private heap shared by all drivers (path solver and racer
    // relation records).
    static constexpr int kSolverHeapSize = 20480;
    // Seconds after which a cause stamped on the vehicle expires.
    static constexpr float kCauseLifetime = 2.0f;

    // `rate`, `offset`, `mode`: the AI task's schedule.
    AIVehicle(const BehaviorParams& params, float rate, float offset, int mode);
    ~AIVehicle() override;

    static Behavior* Construct(const BehaviorParams& params);

    // ---- Behavior
    bool OnService(Sim::Connection*, Sim::Packet*) override { return false; }
    // Also IVehicleAI's Reset.
    void Reset() override;
    int GetPriority() const override { return -10; }
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    // The AI step (task list 3).
    void OnTask(Sim::HSIMTASK task, float dt) override;

    // ---- primary operations of the driver classes
    // The AI step's work; each driver class replaces it and calls this one.
    virtual void Update(float dt);
    uint8_t GetInputFlag() const { return AIInput::GetInputFlag(); }
    virtual void SetAutomaticTransmission(bool automatic) { AIInput::SetAutomaticTransmission(automatic); }
    virtual void NoOp13() {}
    virtual void SetSmoothing(float smoothing) { mState.smoothing = smoothing; }
    virtual float GetSmoothing() const { return mState.smoothing; }
    // Deletes the current strategy and keeps the new one.
    virtual void SetStrategy(AIStrategy* strategy);
    virtual bool GetPendingFlag() const { return mState.pendingFlag; }
    virtual void SetPendingFlag(bool flag) { mState.pendingFlag = flag; }
    // True when the simulation time is more than 2 s past `time`.
    virtual bool HasCauseExpired(float time) const;
    virtual void RunController(float dt);
    virtual void ResetState();
    virtual bool IsTargetBehind(ISimable*) const { return false; }

    // ---- IVehicleAI
    ISimable* GetSimable() const override { return GetOwnerSimable(); }
    IVehicle* GetVehicle() const override { return VehicleBehavior::GetVehicle(); }
    void* QueryNull() const override { return nullptr; }
    void StartReverseTimer(float seconds) override;
    bool IsReverseTimerRunning() const override { return mReverseTimer > 0.0f; }
    uint32_t GetControlRequests() const override { return mState.controlRequests; }
    void ClearControlRequests() override { mState.controlRequests = 0; }
    void RequestReverseControl() override { mState.controlRequests |= kRequestReverse; }
    void RequestSteeringControl() override { mState.controlRequests |= kRequestSteering; }
    void RequestThrottleControl() override { mState.controlRequests |= kRequestThrottle; }
    void SetControlRequests(uint32_t flags) override { mState.controlRequests = flags; }
    Vector3& GetSeekPoint() override { return mState.seekPoint; }
    void SetSeekPoint(const Vector3& point) override { mState.seekPoint = point; }
    Vector3& GetSeekDirection() override { return mState.seekDirection; }
    void SetSeekDirection(const Vector3& direction) override { mState.seekDirection = direction; }
    float GetSeekValue() const override { return mState.seekValue; }
    void SetSeekValue(float value) override { mState.seekValue = value; }
    float GetSeekScale() const override { return mState.seekScale; }
    void SetSeekScale(float scale) override { mState.seekScale = scale; }
    Vector3& GetHomePosition() override { return mState.homePosition; }
    void SetHomePosition(const Vector3& position) override { mState.homePosition = position; }
    float GetLaneOffset() const override;
    float GetRoadRadiusAhead() const override;
    float GetRoadTurnAhead() const override;
    float GetLookAheadDistance() const override;
    void ApplyRaceMode(int mode) override;
    WRoadNav* GetRoadNav() const override { return mNav; }
    bool IsNavReachable() override;
    void ResetNav(int mode) override;
    bool PlaceOnLane(int segment, int lane, float parameter) override;
    bool PlaceAtNav(const WRoadNav* navigator) override;
    bool PlaceAtPoint(const Vector3& point, const Vector3& direction) override;
    float GetDistanceToGoal() const override;
    AITarget* GetTarget() const override { return mTargets[0]; }
    bool IsTargetInSight() const override { return mTargetInSight[0]; }
    bool IsTarget2InSight() const override { return mTargetInSight[1]; }
    AITarget* GetTarget2() const override { return mTargets[1]; }
    const AIAvoidableList* GetNeighbourList() const override { return &GetNeighbours(); }
    void SetAvoidRadius(float radius) override { AIDriverAvoidance::SetAvoidRadius(radius); }
    float GetTopSpeed() const override { return mTopSpeed; }
    float LookupSpeedCurve(float speed) const override;
    bool ProbeSideWalls(Vector3& left, Vector3& right) override;
    bool IsPointBlocked(const Vector3& point) const override;
    float GetStuckTime() const override { return mState.stuckTime; }
    void ResetVehicle() override;
    void Deactivate() override;
    bool IsStuck(bool now) override { return mState.IsStuck(now); }
    const Attrib::Instance& GetAIAttributes() const override { return mAIAttributes; }
    void EnterKinematicMode() override;
    bool IsKinematic() const override { return mKinematic; }
    void LeaveKinematicMode(bool force) override;
    UCrc32& GetGoalParamRef() override { return mState.goalParam; }
    float GetGoalValue() const override { return mState.goalValue; }
    void SetGoalValue(float value) override { mState.goalValue = value; }
    bool IsGoal(const UCrc32& key) const override { return mGoalKey == key; }
    const UCrc32& GetGoalKey() const override { return mGoalKey; }
    void SetGoal(const UCrc32& key) override;
    bool IsGoalActive() const override;
    void ApplyGoalInput() override;
    bool IsAction(const UCrc32& key) const override;
    void GetActionKey(UCrc32& out) const override;
    float GetSkillBase() const override { return 0.0f; }
    float GetSkill() const override { return 0.0f; }
    float GetClampedSkill() const override { return 0.0f; }
    float GetRaceDistance() const override { return 0.0f; }
    bool GetHoldFlag() const override { return mState.holdFlag; }
    void SetHoldFlag(bool hold) override { mState.holdFlag = hold; }
    bool IsInZone15() const override;
    AIRaceLineHint* GetRaceLineHint() override { return &mState.raceLineHint; }
    bool IsDriverClass2() const override;
    void UpdatePath(float lookAhead, const Vector3& heading) override;
    bool CheckPathStillValid(bool force) override;
    PathRing* GetPathRing() const override { return const_cast<PathRing*>(&mPath); }
    AILineDrift* GetLineDrift() override { return &mState.lineDrift; }
    void BlendPathOffsets(float t, int first, int end, bool setOffset, bool setTarget) override;
    void ApplyTuningToPath() override;
    void AvoidTraffic(float step, float dt) override;
    void ClearObstacles() override;
    void PlanAroundObstacles(float step) override;
    AITrafficList* GetTrafficList() override { return &mTraffic; }
    void EnableTrafficTracking() override { mState.trafficTracking = true; }
    void DisableTrafficTracking() override { mState.trafficTracking = false; }
    float GetSpeedFactor() const override { return mState.speedFactor; }
    void SetSpeedFactor(float factor) override { mState.speedFactor = factor; }
    void SetGainA(float gain) override { mState.gainA = gain; }
    void RaiseGainA(float gain) override { mState.RaiseGainA(gain); }
    float GetGainA() const override { return mState.gainA; }
    void SetGainB(float gain) override { mState.gainB = gain; }
    void RaiseGainB(float gain) override { mState.RaiseGainB(gain); }
    float GetGainB() const override { return mState.gainB; }
    void SetGainC(float gain) override { mState.gainC = gain; }
    float GetGainC() const override { return mState.gainC; }
    void SetGainD(float gain) override { mState.gainD = gain; }
    float GetGainD() const override { return mState.gainD; }
    void SetGainE(float gain) override { mState.gainE = gain; }
    float GetGainE() const override { return mState.gainE; }
    void OnChassisStep(const Attrib::Instance&, bool, float, float) override {}
    IDataRepositoryImpl* GetDataRepository() override { return &mData; }
    AIStrategy* GetStrategy() const override { return mStrategy; }
    void UpdateStrategy(float dt) override;
    void SmoothPathBounds() override;
    AIMistakeContainer* GetMistakeContainer() const override { return mMistakes; }
    void UpdateMistakes(float dt) override;
    int ExtendPlannedCount(int n) override;
    void GetPathSection(int i, float t, float side, Vector3* a, Vector3* b) const override;
    void GetPathPoint(int i, float t, float side, Vector3* out) const override;
    int GetTuningColumn() const override { return mState.tuningColumn; }
    int GetTuningColumn2() const override { return mState.tuningColumn2; }
    int GetBrakingLevel() override;
    void SetUsesRaceLine(bool uses) override { mState.usesRaceLine = uses; }
    void SetLaneChangeAllowed(bool allowed) override { mState.laneChangeAllowed = allowed; }
    bool UsesRaceLine() const override { return mState.usesRaceLine; }
    bool IsLaneChangeAllowed() const override { return mState.laneChangeAllowed; }
    void SetPathWeight(float weight) override { mState.pathWeight = weight; }
    float GetPathWeight() const override { return mState.pathWeight; }
    bool FindTightestCorner(int n, float centre[2], float& radius, int& first, int& last, int from) override;
    float GetCornerSpeed(float radius) const override;
    float CornerSpeedAhead() override;
    float GetSafeCornerSpeed(float radius) const override;
    float SafeCornerSpeedAhead() override;
    void SetAuxFlag(bool flag) override { mState.auxFlag = flag; }
    bool GetAuxFlag() const override { return mState.auxFlag; }

    // ---- Sim::Collision::IListener
    void OnCollision(const Sim::Collision::Info& info) override;

    // ---- the driver's own state, for the driver classes and tests
    const AISecondOrderFilter& GetYawRateFilter() const { return mYawRate; }
    const AISecondOrderFilter& GetHeadingFilter() const { return mHeading; }
    float GetHandicap() const { return mHandicap; }
    float GetLandingTimer() const { return mLandingTimer; }
    float GetSteeringExponent() const { return mSteeringExponent; }
    float GetReverseTimer() const { return mReverseTimer; }
    AIGoal* GetGoal() const { return mGoal; }
    AIVehicleController* GetController() const { return mController; }
    const Attrib::Instance& GetTuningA() const { return mTuning[0]; }
    const Attrib::Instance& GetTuningB() const { return mTuning[1]; }
    const AISpeedModel& GetSpeedModel() const { return mSpeedModel; }
    // Builds the speed model again from the car and the peak torque read at
    // construction (its chassis may have come after the driver).
    void RebuildSpeedModel();
    const AIPeakTorque& GetPeakTorque() const { return mPeakTorque; }
    // The car's physics record (class "vehicle"); none without one.
    const Attrib::Instance& GetPhysicsAttributes() const { return mPhysicsAttributes; }

    // ---- the planned path
    // Optimises the line of the first n nodes and plans the speed of all.
    void PlanPath(int n);
    // Probes the world under the nodes whose bank is not known yet, at most
    // three probes per call.
    void ProbeBanks();
    // The car's fraction across the race-line corridor: the first of the
    // first ten nodes whose corridor has width; 0.5 when none has.
    float CorridorFraction() const;
    // The signed curvature of the solution around node i (from the nodes
    // four before and after it); 0 at the ends or for a line too straight
    // for the limit.
    float NodeCurvature(int i, float limit) const;
    // The steering control's gain from the car's slip.
    float SteeringResponse() const;
    int GetPlannedCount() const { return mPlanned; }
    void SetPlannedCount(int n) { mPlanned = n; }
    const Vector3& GetLineStart() const { return mLineStart; }
    // The value the drag throttle holds the staging revs against (1
    // normally; a staging mistake lowers it).
    float GetStagingValue() const { return mStagingValue; }
    void SetStagingValue(float value) { mStagingValue = value; }
    Sim::HSIMTASK GetAITask() const { return mTask; }
    bool GetStartFlag(int i) const { return mStartFlags[i & 1]; }
    void SetStartFlag(int i, bool on) { mStartFlags[i & 1] = on; }
    bool IsReversingFlag() const { return mReversing; }
    void SetReversingFlag(bool on) { mReversing = on; }
    bool IsHardTurn() const { return mHardTurn; }
    void SetHardTurn(bool on) { mHardTurn = on; }
    ITransmission* GetTransmission() const { return mTransmission; }
    IChassis* GetChassis() const { return mChassis; }
    IEngine* GetEngine() const { return mEngine; }
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }
    IRigidBody* GetRigidBody() const;

    // Loads tuning A or B (0 or 1) with a column, binding the collection of
    // the running race's row; "default" without a race.
    void LoadTuning(int which, int column);
    // Chooses a new strategy and mistake container by race mode.
    void SelectStrategy();
    // The target check: sight of the first and second targets.
    void CheckTargets();
    // One step of the reverse timer (the driver classes run it).
    void StepReverseTimer(float dt);
    // The road check: whether the line from the navigator's point to where
    // the car will be in 0.65 s is clear.
    void CheckRoad();
    // True when a world ray between the points (raised by `raise`) is
    // blocked short of `to`, or they are more than 200 m apart.
    static bool LineBlocked(const Vector3& from, const Vector3& to, float raise, float tolerance2);

    // Chooses the vehicle controller by class name: a controller of that
    // name already in place is only reset; otherwise the old one goes and
    // the factory makes the new one (none when no class has the name).
    void SelectController(const char* name);
    // The key of the controller last chosen, made or not.
    const UCrc32& GetControllerKey() const { return mControllerKey; }
    // The handicap of an input profile (0, 1, 2) and level with a catch-up
    // term, within [-1, 1].
    static float HandicapFor(int profile, int level, float term);

    // The drivers alive, and their shared heap (null without drivers).
    static unsigned GetLiveCount();
    static PrivateHeap* GetSolverHeap();

protected:
    // The handicap of this step: catch-up and input profile of the leader.
    void UpdateHandicap();
    // The kinematic drive along the planned path.
    void KinematicDrive(float dt);
    // Fills the race-line corridor of nodes first .. end-1.
    void SetCorridor(int first, int end);
    void DeleteGoal();
    // The gap to the car of a record met at look-ahead time t, and when the
    // two would touch.
    void SetContact(AIRacerRelation& record, float t) const;
    // Carries a pass's narrowing at node i on into the nodes after it.
    void SpreadNarrowing(int i);

    AIDriverState mState;
    float mReverseTimer = 0.0f;
    float mReverseCompanion = 0.0f;
    float mStuckLatchTime = 0.0f;
    bool mReversing = false;
    bool mHardTurn = false;
    bool mExtraFlag = false;
    bool mTargetInSight[2] = {false, false};
    bool mKinematic = false;
    bool mStartFlags[2] = {false, false};
    uint16_t mTargetIndex = 0xFFFF;

private:
    void FetchSiblings();

    ICollisionBody* mCollisionBody = nullptr;
    ITransmission* mTransmission = nullptr;
    IChassis* mChassis = nullptr;
    IEngine* mEngine = nullptr;

    AIGoal* mGoal = nullptr;
    UCrc32 mGoalKey{};
    AIStrategy* mStrategy = nullptr;
    AIMistakeContainer* mMistakes = nullptr;
    AIVehicleController* mController = nullptr;
    UCrc32 mControllerKey{};
    Attrib::Instance mTuning[2];
    Attrib::Instance mAIAttributes;
    Attrib::Instance mPhysicsAttributes; // class "vehicle"
    AITarget* mTargets[2] = {nullptr, nullptr};
    WRoadNav* mNav = nullptr;
    PathRing mPath;
    // The corner finder's work buffer, made on first use.
    std::unique_ptr<AIPath::CornerEntry[]> mCornerBuffer;
    int mBrakingLevel = 0; // 0, 1 or 2
    AITrafficList mTraffic;
    IDataRepositoryImpl mData;

    bool mReachable = false;
    float mRoadCheckTime = 0.0f;
    Vector3 mToNav{};
    float mLandingTimer = 0.0f;
    float mAirTime = 0.0f;
    bool mWasAirborne = false;

    AISecondOrderFilter mYawRate;
    AISecondOrderFilter mHeading;

    float mSpeedCurve[AIDriverRules::kSpeedCurveSamples] = {};
    float mTopSpeed = 0.0f;
    float mSteeringExponent = 0.9f;
    AISpeedModel mSpeedModel;
    AIPeakTorque mPeakTorque;
    float mHandicap = 0.0f;
    // The path: nodes planned, where the line starts, the search positions
    // on the race line's two corridor lines.
    int mPlanned = 5;
    Vector3 mLineStart{};
    int mLineCursor[2] = {0, 0};
    float mStagingValue = 1.0f;
    Sim::HSIMTASK mTask = nullptr;
};
