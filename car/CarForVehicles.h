#pragma once
// The car library as the physics vehicle asks for it: the car-type key of a
// name and the memory class of a car type from the car headers' table, and
// the blueprint and physics of a preset car or a ride; the car loader's
// memory budget and the car kinds that share a model.
#include "vehicle/assembly/VehicleServices.h"

// The objects the program entry installs as the vehicles' car types, car
// memory and car configuration.
VehicleCarTypes& CarTypesForVehicles();
VehicleCarMemory& CarMemoryForVehicles();
VehicleCarConfig& CarConfigForVehicles();
