#pragma once
// The time a car takes round a race without driving it: a route navigator
// walks the race's points along the road network leaving its trail, the
// trail becomes a ring of solver nodes, and the line and speed plans over the
// ring give each node's travel time. A lap race also gives the time of a
// flying lap (from the first pass of the start line to the second), and a
// race with zones the time spent in each.
#include "ai/roadnav/PathSpeedModel.h"
#include "core/Vector.h"

#include <vector>

// A timing zone: its line's centre, its direction along the race and its
// width across.
struct RaceTimeZone {
    Vector3 position{};
    Vector3 direction{0.0f, 0.0f, 1.0f};
    float width = 0.0f;
};

struct RaceTimeEstimate {
    float total = 0.0f;
    float flyingLap = 0.0f;
    std::vector<float> zones;
};

// The route: its points (start, checkpoints, finish), at least two, each
// with its direction; `loop` for a lap race. False, with every time 0, when
// the route does not start on the road.
bool EstimateRaceTime(const AISpeedModel& car, const std::vector<Vector3>& positions,
                      const std::vector<Vector3>& directions, bool loop,
                      const std::vector<RaceTimeZone>& zones, RaceTimeEstimate& out);
