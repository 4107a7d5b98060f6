#pragma once
// Photo mode's answers from the program: the garage screen's own camera
// while the garage is up (handed back with its zoom stopped), and the first
// local player's car, where a camera the flow makes itself orbits, in the
// camera's axes. Once, from the program entry.
#include "frontend/screens/race/FEPhotoMode.h"

class ProgramPhotoModeHooks final : public FEPhotoModeHooks {
public:
    SelectCarCameraMover* GarageCamera() override;
    void ReleaseGarageCamera() override;
    bool FirstPlayerVehiclePosition(bVector3& out) override;
};

void InstallPhotoModeWiring();
