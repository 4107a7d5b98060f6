#pragma once
// The car types as the physics vehicle asks for them: the car-type key of a
// name and the memory class of a car type, from the car headers' table.
#include "vehicle/assembly/VehicleServices.h"

// The object the program entry installs as the vehicles' car types.
VehicleCarTypes& CarTypesForVehicles();
