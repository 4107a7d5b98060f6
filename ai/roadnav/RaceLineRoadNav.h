#pragma once
// A road navigator that drives itself through a race's checkpoints one path
// at a time and leaves a trail for the line solver: the race-time estimate
// times a car round a race with it. Start the route, ask for the next
// checkpoint before each sample, and advance one sample at a time.
#include "ai/roadnav/WRoadNav.h"
#include "core/Vector.h"

#include <cstdint>

class RaceLineRoadNav : public WRoadNav {
public:
    // The trail (a ring of 78 samples) is on from the start.
    RaceLineRoadNav();
    // The trail is switched off and restarted before the ring is freed.
    ~RaceLineRoadNav() override;

    // Road following as a racer (navigation mode 2, connectors skipped),
    // standing on waypoint 0 facing its direction, with the path to
    // waypoint 1 found. A route without loop first turns round and steps
    // back up to `runUp` metres, stopping where the road turns back on
    // itself. The arrays stay the caller's. False for fewer than two
    // waypoints or where waypoint 0 has no road.
    bool StartRoute(const Vector3* positions, const Vector3* directions, int count, bool loop, uint32_t runUp,
                    int32_t runOut);
    // True while the path to the current waypoint is left to drive;
    // otherwise the next waypoint's path is found. After the last waypoint a
    // loop counts a lap and starts again at waypoint 1; a route without loop
    // is finished and goes on only while run-out is left and the navigator
    // is not stuck.
    bool NextWaypoint();
    // Moves the navigator on 1 m at a time while it stands at the end of its
    // path (counting the run-out down after the finish); false for an
    // invalid or stuck navigator, or one that cannot move.
    bool StepPastPathEnd();
    // Moves the navigator in 1 m steps along the newest sample's direction
    // until a new sample is on the trail; false when it gets stuck or stands
    // still. After the finish each step counts the run-out down.
    bool AdvanceSample();

    bool IsFinished() const { return mFinished != 0; }
    uint32_t GetCurrentIndex() const { return mIndex; }
    int32_t GetRunOut() const { return mRunOut; }
    int32_t GetLaps() const { return mLapCount; }

    bool followsRoute = false; // set while the route drives the navigator

private:
    // A navigator this close to its path's end stands at it.
    static constexpr float kAtEnd = 0.000001f;
    // Steps of one metre tried for one new sample.
    static constexpr int kMaxStepsPerSample = 1000;
    bool HasPathToDrive() const;
    Vector3 PathEnd() const;

    const Vector3* mPositions = nullptr;
    const Vector3* mDirections = nullptr;
    int32_t mCount = 0;
    uint8_t mFinished = 0;
    uint8_t mLoop = 0;
    int32_t mRunOut = 0;
    uint32_t mIndex = 1;
    int32_t mLapCount = 0;
};
