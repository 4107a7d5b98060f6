#pragma once
// The path search over the road network: one instance, created by name when
// the gameplay activities start, with a queue of the navigators' requests
// that it serves in time slices of its per-step task. Until a search is
// created there is no instance: path requests answer false and nothing is
// queued.
#include "core/Vector.h"

#include <cstdint>

class WRoadNav;

class AStarSearch {
public:
    // The single instance, or null.
    static AStarSearch* Get();

    // Queues a request (a navigator's earlier ones are dropped first); false
    // when the request pool is exhausted.
    bool Enqueue(WRoadNav* navigator, const Vector3& goal, const Vector3* direction,
                 const uint8_t* shortcuts);
    // Abandons the navigator's running search and drops its requests.
    void Cancel(const WRoadNav* navigator);
    bool IsQueued(const WRoadNav* navigator) const;
    bool IsEmpty() const;
    // Works through the queue for up to `budget` milliseconds.
    void Service(float budget);
};
