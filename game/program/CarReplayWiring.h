#pragma once
// The car recorder's vehicle side: the global vehicle list, each car's rigid
// body, controls and gearbox, and vehicles made and killed through the
// simulation's factory. Every call first checks that the car is still in the
// vehicle list, so a car that went away since it was recorded or made is
// left alone. The program entry installs it once, together with the
// simulation service that gives each simulation its "CarRecorder" entity.
#include "anim/cinematics/CarReplay.h"

class ProgramCarReplayVehicles final : public NIS::CarReplayVehicles {
public:
    int VehicleCount() override;
    IVehicle* VehicleAt(int index) override;
    bool ReadBody(IVehicle* car, Quaternion& orientation, Vector3& position) override;
    bool ReadControls(IVehicle* car, NIS::CarControls& out) override;
    IVehicle* CreateCar(uint32_t collectionKey, int driverClass, uint32_t flags) override;
    void KillCar(IVehicle* car) override;
    // The scripted cars of the "nis" collection (as a cinematic reads them).
    std::vector<uint32_t> SceneCarKeys(const char* sceneName) override;
    void PrepareCar(IVehicle* car) override;
    void DriveBody(IVehicle* car, const Quaternion& orientation, const Vector3& position,
                   const Vector3& linearVelocity, bool stopTurning) override;
    void DriveControls(IVehicle* car, const NIS::CarControls& controls) override;
    // Held is the scene cars' gear override 1, which a release clears.
    void HoldGearbox(IVehicle* car) override;
    int GetGear(IVehicle* car) override;
    void Shift(IVehicle* car, int gear) override;
    // Controls cleared and the gear hold taken off.
    void ReleaseCar(IVehicle* car) override;
};

void InstallCarReplay();
