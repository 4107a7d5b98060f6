#pragma once
// The race's questions to the road network, each answered by a navigator
// placed for it: road positions as segment and position words, the nearest
// road point and points behind a pose along the road.
#include "core/Vector.h"

#include <cstdint>

class WRoadNav;

// A placed navigator's road position: its segment (bit 15 set when it
// travels from B to A) and its share along the segment in the direction of
// travel (0..65535). False for a navigator that is not placed.
bool RoadPositionWords(const WRoadNav& nav, uint16_t& segmentWord, uint16_t& positionWord);

// The road position of a point, taking the race route's direction where the
// route is marked (else the heading's); false off the network.
bool LocateRoadPosition(const Vector3& position, const Vector3& heading, uint16_t& segmentWord,
                        uint16_t& positionWord);
// The centre-line point nearest a position; false off the network.
bool NearestRoadCentre(const Vector3& position, Vector3& point);
// From a pose, `back` metres backwards along the road: the centre-line point
// there and the road's direction turned forward again.
bool RoadPointBehindPose(const Vector3& position, const Vector3& direction, float back, Vector3& point,
                         Vector3& forward);
