#pragma once
// Performance matching: giving a car a chosen value of one performance
// metric (an opponent that must reach a given rating) by blending its
// physics between the stock and high-end reference cars of the race mode
// with one weight for every attribute, measuring the result and correcting
// the weight once.
//
// A request in metric units is turned into a rating first, and the result is
// measured in ratings too, so that the target and the measured figures are
// always compared in one unit.
#include "attrib/Instance.h"

#include <cstdint>

namespace Physics {
namespace Upgrades {

struct MatchRequest {
    int32_t metric = 0;     // metric index
    uint8_t normalized = 0; // the target is a rating, not a metric value
    float target = 0.0f;
};

// The first estimate of the blending weight (not limited): where the target
// lies between the references' ratings; 0 when they are equal or the metric
// is unknown.
float GetMatchBlend(const Attrib::Instance& pvehicle, const MatchRequest& request, int mode);
// Blends the car to the request: the pvehicle becomes writable (when it is
// not) and element 0 of its vehicle references names the blended physics.
// False, the pvehicle unchanged, without a collection or reference cars.
bool MatchPerformance(Attrib::Instance& pvehicle, const MatchRequest& request, int mode);
// The stock car blended toward the high-end car by x, with the car's own
// references (nitrous, forced induction, audio) kept.
Attrib::Instance& BlendVehicles(Attrib::Instance& out, const Attrib::Instance& own,
                                const Attrib::Instance& stock, const Attrib::Instance& highEnd, float x);

} // namespace Upgrades
} // namespace Physics
