#pragma once
// A road navigator that follows a list of waypoints one path at a time: the
// race-line builder drives it through an event's waypoints to sample the race
// line. Start the route, then ask for the next waypoint whenever the current
// path is used up, and step the navigator past the end of its path.
#include "ai/roadnav/WRoadNav.h"
#include "core/Vector.h"

#include <cstdint>

class RaceLineRoadNav : public WRoadNav {
public:
    // The trail (a ring of 78 samples) is on from the start.
    RaceLineRoadNav();
    // The trail is switched off and restarted before the ring is freed.
    ~RaceLineRoadNav() override;

    // Stands on the first waypoint facing its direction and finds the path
    // to the second. Without a loop a run-up of up to `runUp` steps of one
    // unit is made backwards first, stopping where the road turns back. False
    // for fewer than two waypoints or where the first has no road.
    bool StartRoute(const Vector3* positions, const Vector3* directions, int count, bool loop, uint32_t runUp,
                    int32_t laps);
    // True while path is left; otherwise the next waypoint's path is found.
    // At the last waypoint a route without loop is finished (true while laps
    // are left and the navigator has not failed); a loop starts its next lap
    // at waypoint 1.
    bool NextWaypoint();
    // Moves the navigator one unit at a time while it stands at the end of its
    // path; false for a failed navigator, or for one that does not move.
    bool StepPastPathEnd();

    bool IsFinished() const { return mFinished != 0; }
    uint32_t GetCurrentIndex() const { return mIndex; }
    int32_t GetLapsLeft() const { return mLapsLeft; }
    int32_t GetLaps() const { return mLapCount; }

    bool followsRoute = false; // set while the route drives the navigator

private:
    // A navigator this close to its path's end stands at it.
    static constexpr float kAtEnd = 0.000001f;
    void PrepareForStepping();
    void ResetForPathFollowing();
    bool HasPathToFollow() const;
    Vector3 PathEnd() const;
    bool HasFailed() const;

    const Vector3* mPositions = nullptr;
    const Vector3* mDirections = nullptr;
    int32_t mCount = 0;
    uint8_t mFinished = 0;
    uint8_t mLoop = 0;
    uint32_t mRunUp = 0;
    int32_t mLapsLeft = 0;
    uint32_t mIndex = 0;
    int32_t mLapCount = 0;
};
