#pragma once
// Route guidance: leads the local player to a destination along the road
// network. The one guidance object ("Gps", made by the activity factory)
// plans a road path from the player's car to the destination, keeps a target
// point a short look-ahead ahead along it, notices when the player leaves
// the route, re-plans a limited number of times and posts EGPSFinished on
// arrival and EGPSLost (with whether the re-plan found a path) on loss.
// Scripts set and clear the destination.
//
// The direction-aid arrow drawn into the player's view is computed here
// (pulse, placement, heading, tilt) from the view's camera; the renderer's
// side draws the marker model with the pose it answers.
#include "ai/roadnav/WRoadNav.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Activity.h"

class Gps : public Sim::Activity {
public:
    enum State : int { kIdle = 0, kOffRoute = 1, kOnRoute = 2 };
    static constexpr unsigned kTaskList = 11;
    static constexpr float kDefaultMaxDeviation = 150.0f;
    static constexpr float kArrivalDistance = 30.0f;
    static constexpr float kMinLookAhead = 20.0f;
    static constexpr float kMaxLookAhead = 80.0f;
    static constexpr int kReplanLimit = 5;

    static Sim::IActivity* Construct(Sim::Param param);
    // The guidance object, null when none exists.
    static Gps* Get();

    // Plans from the local player's car to `destination`; false (and idle)
    // when no guidance object exists or no road path reaches it. A maximum
    // deviation below 0.1 is taken as 150.
    static bool SetDestination(const Vector3& destination, float maxDeviation, bool persistent);
    // Idle, when a guidance object exists.
    static void ClearDestination();

    void OnTask(Sim::HSIMTASK task, float dt) override;
    // One update step (what the task runs while not idle).
    void Update(float dt);

    // The view's camera as the arrow needs it: world transform (rows right,
    // up, forward, position) and the vertical half field of view.
    struct ArrowCamera {
        Matrix4 transform;
        float halfFieldOfView = 0.5f;
        bool splitScreen = false;  // two local players share the screen
        bool highPlacement = false; // the front end's arrow placement choice
    };
    // The arrow's world transform (scaled by its size) for one drawn frame.
    struct ArrowPose {
        Matrix4 transform;
        float size = 0.0f;
    };
    // Advances the pulse and the shown heading by dt and answers the pose;
    // false (nothing changes) while idle. Sets "arrow shown".
    bool StepArrow(const ArrowCamera& camera, float dt, ArrowPose& out);
    // How far in front of the camera the arrow sits.
    static constexpr float kArrowDistance = 1.0f;

    int GetState() const { return mState; }
    const Vector3& GetDestination() const { return mDestination; }
    const Vector3& GetTargetPoint() const { return mTargetPoint; }
    const Vector3& GetTargetDirection() const { return mTargetDirection; }
    float GetLookAhead() const { return mLookAhead; }
    float GetMaxDeviation() const { return mMaxDeviation; }
    float GetDeviation() const { return mDeviation; }
    float GetPulsePhase() const { return mPulsePhase; }
    float GetShownHeading() const { return mShownHeading; }
    bool IsPersistent() const { return mPersistent; }
    int GetAttempts() const { return mAttempts; }
    bool IsArrowShown() const { return mArrowShown; }
    Sim::HSIMTASK GetTask() const { return mTask; }
    const WRoadNav& GetNavigator() const { return mNav; }

private:
    Gps();
    ~Gps() override;

    bool Plan(const Vector3& destination, float maxDeviation, bool keepAttempts, bool persistent);
    void Replan();

    WRoadNav mNav;
    Sim::HSIMTASK mTask = nullptr;
    Vector3 mDestination{};
    Vector3 mTargetPoint{};
    Vector3 mTargetDirection{};
    int mState = kIdle;
    float mLookAhead = kMinLookAhead;
    float mShownHeading = 0.0f;
    float mPulsePhase = 0.0f;
    float mMaxDeviation = kDefaultMaxDeviation;
    float mDeviation = 0.0f;
    bool mPersistent = false;
    int mAttempts = 0;
    bool mArrowShown = false;
};
