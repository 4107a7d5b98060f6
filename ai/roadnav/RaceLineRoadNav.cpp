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

// Path is left while the navigator follows a path whose end it has not
// reached. Judged by the end point, not by the next entry: on the path's last
// segment the checkpoint may still lie hundreds of metres ahead, and moving
// on there would end a route short of its finish.
bool RaceLineRoadNav::HasPathToDrive() const {
    Vector3 end;
    return HasPath() && GetPathEnd(end) && DistanceSquared(position, end) > kAtEnd * kAtEnd;
}

// Without a path the navigator's path ends where it stands.
Vector3 RaceLineRoadNav::PathEnd() const {
    Vector3 end = position;
    GetPathEnd(end);
    return end;
}

bool RaceLineRoadNav::StartRoute(const Vector3* positions, const Vector3* directions, int count, bool loop,
                                 uint32_t runUp, int32_t runOut) {
    SetPathMode(kPathRoad);
    SetNavMode(kNavRacer);
    skipConnectors = 1;
    followsRoute = true;
    mPositions = positions;
    mDirections = directions;
    mCount = count;
    mLoop = loop ? 1 : 0;
    mRunOut = runOut;
    mFinished = 0;
    mIndex = 1;
    mLapCount = 0;
    if (count < 2 || positions == nullptr || directions == nullptr) return false;
    if (!InitAtPoint(positions[0], directions[0], false, 0.0f)) return false;
    if (!loop && runUp > 0) {
        // Turned round, back along the road until it turns back on itself
        // (or ends: a dead end behind the start does not make the route
        // stuck). The path search turns the navigator round again.
        const uint8_t wasStuck = stuck;
        ClearPath();
        Reverse();
        const Vector3 back{-directions[0].x, -directions[0].y, -directions[0].z};
        Vector3 previous = back;
        for (uint32_t i = 0; i < runUp && stuck == 0; ++i) {
            const Vector3 before = position;
            IncNavPosition(1.0f, back);
            const Vector3 moved{position.x - before.x, position.y - before.y, position.z - before.z};
            if (moved.x * previous.x + moved.y * previous.y + moved.z * previous.z < 0.0f) break;
            previous = moved;
        }
        stuck = wasStuck;
        SetPathMode(kPathRoad);
    }
    FindPathNow(positions[1], directions[1]);
    return true;
}

bool RaceLineRoadNav::NextWaypoint() {
    if (mCount < 2 || mPositions == nullptr) return false;
    if (HasPathToDrive()) return true;
    ++mIndex;
    if (mIndex >= uint32_t(mCount)) {
        if (mLoop == 0) {
            mFinished = 1;
            return mRunOut > 0 && stuck == 0;
        }
        ++mLapCount;
        mIndex = 1;
    }
    FindPathNow(mPositions[mIndex], mDirections[mIndex]);
    return true;
}

bool RaceLineRoadNav::AdvanceSample() {
    const WRoadNavCookieRing* ring = GetTrail();
    if (ring == nullptr) return false;
    const int32_t head = ring->head, count = ring->count;
    for (int i = 0; i < kMaxStepsPerSample; ++i) {
        if (!IsValid()) return false;
        const WRoadNavCookie* newest = ring->Newest();
        const Vector3 heading = newest != nullptr ? newest->Forward() : forward;
        const Vector3 before = position;
        const uint8_t wasStuck = stuck;
        IncNavPosition(1.0f, heading);
        if (mFinished != 0) --mRunOut;
        if (stuck != 0 && wasStuck == 0) return false;
        if (ring->head != head || ring->count != count) return true;
        // A navigator that cannot move would never drop a sample.
        if (DistanceSquared(position, before) == 0.0f) return false;
    }
    return false;
}

bool RaceLineRoadNav::StepPastPathEnd() {
    while (DistanceSquared(position, PathEnd()) <= kAtEnd * kAtEnd) {
        if (!IsValid() || stuck != 0) return false;
        if (mFinished != 0) --mRunOut;
        const Vector3 before = position;
        IncNavPosition(1.0f, forward);
        // A navigator that cannot move would stand at the end for ever.
        if (DistanceSquared(position, before) == 0.0f) return false;
    }
    return true;
}
