/*
 * Each query that takes a position refuses an unloaded network or non-finite input, then places a
 * fresh local navigator in road mode and reads the answer out of it. Output parameters are written
 * only on the way to returning true, so a caller's values survive a failure. Nothing is kept
 * between calls.
 */
#include "gameplay/RoadQueries.h"

#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"

#include <algorithm>
#include <cmath>

namespace {

void PlaceOnRoads(WRoadNav& nav) {
    nav.Reset();
    nav.skipConnectors = 1;
    nav.SetNavMode(WRoadNav::kNavRoute);
    nav.SetPathMode(WRoadNav::kPathRoad);
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool RoadPositionWords(const WRoadNav& nav, uint16_t& segmentWord, uint16_t& positionWord) {
    if (!nav.IsValid() || nav.segment < 0) return false;
    const bool fromB = nav.direction == 0;
    // The stored share follows the travel direction, so from B it is counted from the other end: t
    // 0.25 with direction 0 gives 0.75, stored as 49151. The clamp keeps the rounded value inside
    // 16 bits.
    const float share = std::clamp(fromB ? 1.0f - nav.t : nav.t, 0.0f, 1.0f);
    segmentWord = uint16_t((uint16_t(nav.segment) & 0x7FFFu) | (fromB ? 0x8000u : 0u));
    positionWord = uint16_t(std::lround(share * 65535.0f));
    return true;
}

bool LocateRoadPosition(const Vector3& position, const Vector3& heading, uint16_t& segmentWord,
                        uint16_t& positionWord) {
    if (!WRoadNetwork::IsLoaded() || !Finite(position) || !Finite(heading)) return false;
    WRoadNav nav;
    PlaceOnRoads(nav);
    nav.SetRaceRouteOnly(true);
    if (!nav.InitAtPoint(position, heading, true, 1.0f)) return false;
    return RoadPositionWords(nav, segmentWord, positionWord);
}

bool NearestRoadCentre(const Vector3& position, Vector3& point) {
    if (!WRoadNetwork::IsLoaded() || !Finite(position)) return false;
    WRoadNav nav;
    PlaceOnRoads(nav);
    if (!nav.InitAtPoint(position, Vector3{0.0f, 0.0f, 1.0f}, true, 1.0f) || !nav.IsValid()) return false;
    point = nav.position;
    return true;
}

bool RoadPointBehindPose(const Vector3& position, const Vector3& direction, float back, Vector3& point,
                         Vector3& forward) {
    if (!WRoadNetwork::IsLoaded() || !Finite(position) || !Finite(direction) || !std::isfinite(back))
        return false;
    WRoadNav nav;
    PlaceOnRoads(nav);
    // The navigator is placed facing backwards, so advancing it by a positive distance moves back
    // along the road; its direction is negated again at the end. A zero or negative `back` answers
    // with the placed point itself.
    const Vector3 behind{-direction.x, -direction.y, -direction.z};
    if (!nav.InitAtPoint(position, behind, true, 1.0f) || !nav.IsValid()) return false;
    if (back > 0.0f) nav.IncNavPosition(back, behind);
    if (!nav.IsValid()) return false;
    point = nav.position;
    forward = Vector3{-nav.forward.x, -nav.forward.y, -nav.forward.z};
    return true;
}
