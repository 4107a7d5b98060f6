#include "ai/roadnav/AStarSearch.h"

// No search is created yet, so no instance exists and the members are never
// reached through Get(); they answer as an empty queue.

AStarSearch* AStarSearch::Get() {
    return nullptr;
}

bool AStarSearch::Enqueue(WRoadNav*, const Vector3&, const Vector3*, const uint8_t*) {
    return false;
}

void AStarSearch::Cancel(const WRoadNav*) {}

bool AStarSearch::IsQueued(const WRoadNav*) const {
    return false;
}

bool AStarSearch::IsEmpty() const {
    return true;
}

void AStarSearch::Service(float) {}
