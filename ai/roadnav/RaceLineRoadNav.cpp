#include "ai/roadnav/RaceLineRoadNav.h"

namespace {

float DistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// ---- the navigator's route stepping ----------------------------------------------------
// Without a road network the navigator stands on no road: it has no path to
// follow, its path ends where it stands and it has failed.

void WRoadNav::PrepareForStepping() {}

void WRoadNav::ResetForPathFollowing() {}

bool WRoadNav::HasPathToFollow() const {
    return false;
}

const Vector3& WRoadNav::GetPathEnd() const {
    return position;
}

bool WRoadNav::HasFailed() const {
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
    if (!ResetAt(positions[0], directions[0]) || !IsValid()) return false;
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
    RequestPath(positions[1], directions[1], nullptr);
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
    RequestPath(mPositions[mIndex], mDirections[mIndex], nullptr);
    return true;
}

bool RaceLineRoadNav::StepPastPathEnd() {
    while (DistanceSquared(position, GetPathEnd()) <= 0.000001f * 0.000001f) {
        if (HasFailed()) return false;
        if (mFinished != 0) --mLapsLeft;
        const Vector3 before = position;
        IncNavPosition(1.0f, forward);
        // A navigator that cannot move would stand at the end for ever.
        if (DistanceSquared(position, before) == 0.0f) return false;
    }
    return true;
}
