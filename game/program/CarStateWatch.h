#pragma once
// The cars' states through a run, for the run's summary: after every frame's
// simulation steps, each live vehicle's rigid body (position, orientation,
// linear and angular velocity, as their bit patterns, in the vehicle list's
// order) is folded into one hash. Two runs whose cars moved alike to the
// last bit print the same hash; a replay of a recorded run, or the same run
// built by another compiler, is compared by it.
#include <cstdint>
#include <string>

struct CarStateWatch {
    uint32_t steps = 0; // simulation steps of the frames that had cars
    uint32_t mostCars = 0;
    uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a, 64 bits
};

// Watches the cars after the simulation's frame step.
void InstallCarStateWatch();
// One look at the live vehicles after a frame of `steps` steps, folded into
// the watch (the frame hook calls it; public for tests).
void WatchCarStates(CarStateWatch& watch, uint32_t steps);
const CarStateWatch& LastCarStateWatch();
// "tarmac: car states: 12000 steps, 4 cars at most, hash 0123456789abcdef".
std::string FormatCarStateSummary(const CarStateWatch& watch);
