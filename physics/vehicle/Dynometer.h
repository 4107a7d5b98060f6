#pragma once
// The rolling-road test of a player's car: a fixed programme (set-up,
// settle, full-throttle acceleration, top speed, braking, finish) that drives
// the car itself and measures its performance figures from its speed and the
// distance it would have covered, then posts them as MDynoResults on the
// dyno port and starts again. The dyno screen chooses, through the shared
// test kind, whether the next pass is the full programme (kind 4) or a
// shortened single run (kinds 0 to 3); a single run puts the kind back to 4.
//
// DynoProgramme is the programme itself over the few controls it needs of
// the car (IDynoCar), so that it runs the same under any car.
#include "vehicle/engine/DynoSettings.h"

#include <cstdint>

namespace Hermes {
struct MDynoResults;
}

namespace Physics {

// What the programme drives and reads of the car under test.
class IDynoCar {
public:
    virtual ~IDynoCar() = default;
    virtual float GetSpeed() const = 0; // forward speed, m/s
    virtual void SetSpeed(float speed) = 0;
    virtual float GetRPM() const = 0;
    virtual int GetGear() const = 0; // 0 reverse, 1 neutral, 2 first
    virtual void Shift(int gear) = 0;
    virtual void SetGas(float value) = 0;
    virtual void SetBrake(float value) = 0;
    // The steering and handbrake controls, held at 0 throughout.
    virtual void ClearSteeringAndHandbrake() = 0;
    virtual void ResetInput() = 0;
    // The player's hold on the car (kept on the spot while set).
    virtual void SetHold(bool on) = 0;
    virtual void PlaceAtStart() = 0;
    // Zeroes the body's linear and angular velocity.
    virtual void Stop() = 0;
    virtual float GetLaunchRPM() const = 0;
    virtual float GetTopSpeedRating() const = 0; // mph
};

class DynoProgramme {
public:
    enum State { kSetup, kSettle, kAcceleration, kTopSpeed, kBraking, kFinish };
    static constexpr int kFigures = 27;
    static constexpr int kMilestones = 36;
    static constexpr float kToMph = 2.23699f;
    static constexpr float kFromMph = 0.44703f;
    static constexpr float kToFeet = 3.2808f;
    static constexpr float kEighthMile = 201.1675f;    // m
    static constexpr float kQuarterMile = 402.335f;    // m
    static constexpr float kSixtyFeet = 18.288f;       // m
    static constexpr float kUnmeasured70To150 = 50.0f; // s
    // Figure indices.
    static constexpr int kTimeTo20 = 1; // 1..6: 20, 40, 60, 80, 100, 150 mph
    static constexpr int kEighthMileTime = 13, kEighthMileSpeed = 14;
    static constexpr int kQuarterMileTime = 15, kQuarterMileSpeed = 16;
    static constexpr int kTopSpeedFigure = 19, kTimeToTopSpeed = 20;
    static constexpr int kStopFrom100 = 21; // 21..25: from 100, 80, 60, 40, 20 mph (feet)
    // Milestone ids.
    enum Milestone {
        kM0To100,
        kM0To60,
        kM70To150,
        kM100To0Time,
        kM60To0Time,
        kM60To0Distance,
        kM100To0Distance,
        kMQuarterTime,
        kMQuarterSpeed,
        kMSixtyFoot,
        kMTopSpeed
    };
    struct Sample {
        float speed = 0.0f;    // mph
        float elapsed = 0.0f;  // s
        float distance = 0.0f; // m
        float value = 0.0f;
    };

    DynoProgramme();

    // One simulation step at time `now`: runs the current programme step,
    // enters the state it returns and integrates the distance covered.
    void Step(IDynoCar& car, float now, float dt);
    // Posts the results when anything was measured and clears the mask.
    // Returns whether a message was posted.
    bool Publish();
    void Reset() { mState = kSetup; }

    State GetState() const { return mState; }
    float GetFigure(int i) const { return mFigures[i]; }
    uint32_t GetMeasuredMask() const { return mMeasured; }
    float GetDistance() const { return mDistance; }
    bool IsLaunched() const { return mLaunched; }
    bool IsBraking() const { return mBraking; }
    const Sample& GetMilestone(int id) const { return mMilestones[id]; }
    bool IsMilestoneDone(int id) const { return mDone[id]; }
    // The results as they would be posted.
    void FillResults(Hermes::MDynoResults& out) const;

private:
    State RunStep(IDynoCar& car, float now, float speed);
    State Accelerate(IDynoCar& car, float now, float speed);
    State TopSpeed(IDynoCar& car, float now, float speed);
    State Brake(IDynoCar& car, float now, float speed);
    bool AccelerationDone(IDynoCar& car, float now, float speed);
    void Enter(IDynoCar& car, State next, float now);
    void Record(int figure, float value);
    void ClearFigures(int first, int last);
    void ClearAll();
    void AccelerationMilestones(const Sample& s);
    void BrakingMilestones(const Sample& s);
    float Value(int id) const { return mDone[id] ? mMilestones[id].value : 0.0f; }

    State mState = kSetup;
    float mFigures[kFigures] = {};
    uint32_t mMeasured = 0;
    float mPhaseStart = 0.0f;
    float mRunStart = 0.0f;
    bool mBraking = false;
    bool mLaunched = false;
    float mDistance = 0.0f;
    float mLaunchRPM = 0.0f;
    float mTopSpeedRating = 0.0f;
    Sample mLast;
    float mBrakingMarks[5] = {};
    bool mMarked[5] = {};
    Sample mMilestones[kMilestones];
    bool mDone[kMilestones] = {};
    bool mStarted[kMilestones] = {};
};

} // namespace Physics
