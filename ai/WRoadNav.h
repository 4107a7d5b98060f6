#pragma once
// What a driver's road navigator shows the car's chassis: where the driver
// stands and faces, the current cross-line of the road and the ring of
// upcoming path points with their road edges. The navigator fills it as it
// follows the road.
#include "core/Vector.h"

struct WRoadNavPoint {
    Vector3 position{};
    Vector3 side{}; // unit direction across the road
    float width = 0.0f;
    Vector3 edge[2]{}; // the road's two edge points across this point
};

class WRoadNav {
public:
    static constexpr int kRingSize = 16;

    // The path point n places after the current one; null beyond the points
    // the ring holds.
    const WRoadNavPoint* Ahead(int n) const {
        if (n < 0 || n >= count || count > kRingSize || current < 0) return nullptr;
        return &ring[(current + n) % kRingSize];
    }

    Vector3 position{};
    Vector3 forward{}; // horizontal
    Vector3 crossLine[2]{};
    WRoadNavPoint ring[kRingSize]{};
    int current = 0;
    int count = 0;
};
