#include "ai/WRoadNav.h"

// There is no road network yet: the navigator finds no road, so stands on
// no segment, plans no path (no request waits) and keeps an empty ring.

bool WRoadNav::ResetAt(const Vector3&, const Vector3&) {
    mValid = false;
    mSegmentFlags = 0;
    count = 0;
    return false;
}

bool WRoadNav::RequestPath(const Vector3&, const Vector3&, const void*) {
    mPathPending = false;
    return false;
}

void WRoadNav::IncNavPosition(float, const Vector3&) {}

void WRoadNav::TrackVehicle() {}
