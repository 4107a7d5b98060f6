#pragma once
// The action an AI racer runs for the whole race: every AI step it keeps the
// road navigator aimed at the race's goal, runs the driver's planning steps
// in their order, picks a drive target a speed-dependent distance ahead on
// the planned line and sets the desired speed from the speed plan; it
// handles the start countdown and the racer that has finished. Its own task
// (every fourth tick) runs the start countdown and keeps the path valid.
// The drag-staging action differs only in the driving aids it sets on
// begin; the steering test measures how the car turns at rising speeds.
#include "ai/AIAction.h"
#include "core/Vector.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

class ICheater;
class IEngine;
class IInput;
class IPerpetrator;
class IRigidBody;

class AIActionRaceBase : public AIAction {
public:
    // The task list, rate and offset of the action's own task.
    static constexpr unsigned kTaskList = 4;
    static constexpr float kTaskRate = 0.25f;
    // Seconds of task time from "ready" until the racer counts as started.
    static constexpr float kCountdownStart = -3.0f;

    explicit AIActionRaceBase(const AIActionParams* params);
    ~AIActionRaceBase() override;

    bool CanBeAttempted(float dt) override;
    bool IsFinished() override { return false; }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void BeginAction(float dt) override;
    void FinishAction(float dt) override;
    void Execute(float dt) override;
    // The desired speed from the speed plan.
    virtual float GetDesiredSpeed();

    // The start countdown and the path check (its own task only).
    void OnTask(Sim::HSIMTASK task, float dt) override;

    // "MNotifyRacerReady" and "MNotifyRacerStarted" for this vehicle.
    void OnRacerReady(const Hermes::Message& message);
    void OnRacerStarted(const Hermes::Message& message);

    float GetStartCountdown() const { return mStartCountdown; }
    Sim::HSIMTASK GetTask() const { return mTask; }
    int GetLaneSet() const { return mLaneSet; }
    const Vector3& GetLastTargetPosition() const { return mLastTargetPosition; }

    // How far ahead on the line the drive target lies at a speed.
    static float LookAhead(float speed, bool kinematic);
    // The share of the race that 400 m make, in percent, at most 25.
    static float ProgressWindow(float raceLength);

protected:
    // Aims the navigator at the race's goal (a path to the target, or the
    // remote car's state); answers the heading hint, and whether the car
    // must stop.
    Vector3 AimNavigator(bool& stop);
    // The finished racer's coasting and its move to the road side.
    void HandleFinished();
    // Moves a finished racer to the road side when no player is near it.
    void MoveToRoadSide();

    IRigidBody* mRigidBody = nullptr;
    IEngine* mEngine = nullptr;
    IVehicle* mVehicle2 = nullptr;
    IInput* mInput = nullptr;
    ICheater* mCheater = nullptr;
    Vector3 mLastTargetPosition{0.0f, -1e8f, 0.0f};
    IPerpetrator* mPerpetrator = nullptr;
    int mLaneSet = 0;
    Sim::HSIMTASK mTask = nullptr;
    uint32_t mReadySubscription = 0;
    uint32_t mStartedSubscription = 0;
    float mStartCountdown = kCountdownStart;
};

class AIActionRace : public AIActionRaceBase {
public:
    explicit AIActionRace(const AIActionParams* params) : AIActionRaceBase(params) {}
};

class AIActionDragRaceStage : public AIActionRaceBase {
public:
    explicit AIActionDragRaceStage(const AIActionParams* params) : AIActionRaceBase(params) {}
    void BeginAction(float dt) override;
};

// A test rig: at each test speed the steering rises by steps until the car
// loses a fifth of its speed, then the turning is measured at tenths of
// that steering; the speed then rises by 5 up to 70.
class AIActionSteeringTest : public AIActionRaceBase {
public:
    static constexpr int kSamples = 40;

    explicit AIActionSteeringTest(const AIActionParams* params);
    bool CanBeAttempted(float) override { return true; }
    void Execute(float dt) override;
    float GetDesiredSpeed() override { return 0.0f; }

    float GetTestSpeed() const { return mTestSpeed; }
    float GetSteer() const { return mSteer; }
    float GetMaxSteer() const { return mMaxSteer; }
    bool IsSearching() const { return mSearching; }
    bool IsMeasuring() const { return mMeasuring; }

private:
    IInput* mTestInput = nullptr;
    IRigidBody* mBody = nullptr;
    ISimable* mOwner = nullptr;
    IVehicle* mVehicle3 = nullptr;
    float mHoldTime = 7.0f;
    float mSettleTime = 3.0f;
    float mTestSpeed = 5.0f;
    float mSteer = 0.0f;
    float mSteerStep = 0.025f;
    float mMaxSteer = 1.0f;
    bool mSearching = true;
    bool mMeasuring = false;
    bool mSettled = false;
    Vector3 mPreviousPosition{};
    Vector3 mLastPosition{};
    float mCurvature[kSamples] = {};
    int mWrite = 0;
};
