#include "ai/roadnav/RaceLineRoadNav.h"

namespace {

float DistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

RaceLineRoadNav::RaceLineRoadNav() {
    SetTrailEnabled(true);
}

RaceLineRoadNav::~RaceLineRoadNav() {
    hasTrail = 0;
    restartFlag = 1;
    aheadCursor = 0;
}

// ---- the navigator's side of a route --------------------------------------------------

// While the route steps the navigator back along the road it follows no path.
void RaceLineRoadNav::PrepareForStepping() {
    ClearPath();
}

// The route's road mode again, before the next path is found.
void RaceLineRoadNav::ResetForPathFollowing() {
    SetPathMode(kPathRoad);
}

// Path is left while the navigator has a path whose end it has not reached.
bool RaceLineRoadNav::HasPathToFollow() const {
    Vector3 end;
    return HasPath() && GetPathEnd(end) && DistanceSquared(position, end) > kAtEnd * kAtEnd;
}

// Without a path the navigator's path ends where it stands.
Vector3 RaceLineRoadNav::PathEnd() const {
    Vector3 end = position;
    GetPathEnd(end);
    return end;
}

bool RaceLineRoadNav::HasFailed() const {
    return !IsValid();
}

// ---- the route --------------------------------------------------------------------------

bool RaceLineRoadNav::StartRoute(const Vector3* positions, const Vector3* directions, int count, bool loop,
                                 uint32_t runUp, int32_t laps) {
    SetNavMode(kPathRoad);
    pathMode = kPathRoad;
    followsRoute = true;
    mPositions = positions;
    mDirections = directions;
    mCount = count;
    mLoop = loop ? 1 : 0;
    mRunUp = runUp;
    mLapsLeft = laps;
    mFinished = 0;
    mIndex = 1;
    mLapCount = 0;
    if (count <= 1 || positions == nullptr || directions == nullptr) return false;
    if (!InitAtPoint(positions[0], directions[0]) || !IsValid()) return false;
    if (!loop && runUp > 0) {
        // Backwards along the road until it turns back on itself.
        PrepareForStepping();
        const Vector3 back{-directions[0].x, -directions[0].y, -directions[0].z};
        Vector3 previous = back;
        for (uint32_t i = 0; i < runUp; ++i) {
            const Vector3 before = position;
            IncNavPosition(1.0f, back);
            const Vector3 moved{position.x - before.x, position.y - before.y, position.z - before.z};
            if (moved.x * previous.x + moved.y * previous.y + moved.z * previous.z < 0.0f) break;
            previous = moved;
        }
        ResetForPathFollowing();
    }
    FindPathNow(positions[1], directions[1]);
    return true;
}

bool RaceLineRoadNav::NextWaypoint() {
    if (HasPathToFollow()) return true;
    ++mIndex;
    if (mCount <= 1) return false;
    if (mIndex >= uint32_t(mCount)) {
        if (mLoop == 0) {
            mFinished = 1;
            return mLapsLeft >= 1 && !HasFailed();
        }
        ++mLapCount;
        mIndex = 1;
    }
    FindPathNow(mPositions[mIndex], mDirections[mIndex]);
    return true;
}

bool RaceLineRoadNav::StepPastPathEnd() {
    while (DistanceSquared(position, PathEnd()) <= kAtEnd * kAtEnd) {
        if (HasFailed()) return false;
        if (mFinished != 0) --mLapsLeft;
        const Vector3 before = position;
        IncNavPosition(1.0f, forward);
        // A navigator that cannot move would stand at the end for ever.
        if (DistanceSquared(position, before) == 0.0f) return false;
    }
    return true;
}
