#pragma once
// What a car reset asks of the road network, the race and the players: the
// road point nearest a remembered placement (a road navigator placed there),
// whether the car's racer has finished, and the first local player's input
// woken again when its car is put back. Installed once by the program entry.
#include "physics/vehicle/ResetCar.h"

namespace AI {

class ResetWorld final : public Physics::IResetWorld {
public:
    // The navigator's road point and direction, turned round where the road
    // segment is on the race route and the route runs the other way; false
    // off the network or where the world has no height at the point.
    bool FindRoadPoint(const Vector3& position, const Vector3& direction, Vector3& point,
                       Vector3& roadDirection) override;
    bool HasRacerFinished(const ISimable& car) override;
    void OnCarReset(ISimable& car) override;
};

} // namespace AI

void InstallCarResetWorld();
