#pragma once
// Performance matching: giving a car a chosen value of one performance
// metric by blending its physics between the mode's reference cars.
#include "attrib/Instance.h"

#include <cstdint>

namespace Physics {
namespace Upgrades {

struct MatchRequest {
    int32_t metric = 0;     // metric index
    uint8_t normalized = 0; // the target is a rating, not a metric value
    float target = 0.0f;
};

// Blends the car in place to the request; true when it was blended. The
// blending is not built yet: the car keeps its own physics and the answer is
// false.
bool MatchPerformance(Attrib::Instance& pvehicle, const MatchRequest& request, int mode);

} // namespace Upgrades
} // namespace Physics
