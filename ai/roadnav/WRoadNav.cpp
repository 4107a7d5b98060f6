#include "ai/WRoadNav.h"

// There is no road network yet: the navigator finds no road, plans no path
// and keeps an empty ring.

bool WRoadNav::ResetAt(const Vector3&, const Vector3&) {
    mValid = false;
    count = 0;
    return false;
}

bool WRoadNav::RequestPath(const Vector3&, const Vector3&, const void*) {
    return false;
}

void WRoadNav::IncNavPosition(float, const Vector3&) {}

void WRoadNav::TrackVehicle() {}
