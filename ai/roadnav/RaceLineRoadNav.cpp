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

bool RaceLineRoadNav::Start(const Vector3* positions, const Vector3* directions, int count, bool loop,
                            uint32_t backSteps, int32_t runOut) {
    SetPathMode(kPathRoad);
    SetNavMode(kNavRacer);
    skipConnectors = 1;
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
    if (!loop && backSteps > 0) {
        // A dead end behind the start ends the steps back; it does not make
        // the route itself stuck.
        const uint8_t wasStuck = stuck;
        Reverse();
        for (uint32_t i = 0; i < backSteps && stuck == 0; ++i)
            IncNavPosition(1.0f, forward);
        stuck = wasStuck;
    }
    FindPathNow(positions[1], directions[1]);
    return true;
}

bool RaceLineRoadNav::NextCheckpoint() {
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
