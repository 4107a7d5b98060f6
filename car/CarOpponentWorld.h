#pragma once
// The opponents' car records as the car library keeps them: a preset ride
// (the attribute collection of the preset-ride class, by key) gives the
// pvehicle name of its car, its race mode (the class column a character's
// car serves) and the blueprint it is built from. The rest is the vehicle
// library's (VehicleOpponentWorld).
#include "gameplay/OpponentServices.h"

class CarOpponentWorld : public VehicleOpponentWorld {
public:
    // False when the key names no preset ride.
    bool PresetRideInfo(uint32_t presetKey, char* vehicleName32, int* discipline) override;
    bool LoadPresetRide(uint32_t presetKey, FEBlueprint* out, char* vehicleName32) override;
};

// The object the program entry installs as the opponents' world.
OpponentWorld& CarOpponentWorldForGameplay();
