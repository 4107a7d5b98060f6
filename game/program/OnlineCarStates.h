#pragma once
// Online racers' cars in the program. The car-state world answers the
// car-state records from the live vehicles (the simulable table, rigid and
// collision bodies, chassis, controls and gearbox) and the race status; each
// simulation step drives every remote racer's car toward the states its peer
// sent. Without it the local cars were sent as empty states and the remote
// cars stood where they were made.
#include "gameplay/CarStateApply.h"
#include "gameplay/ExtrapolatedCar.h"

class GOnlinePeerRace;
class IVehicle;

class ProgramCarStateWorld final : public CarStateWorld {
public:
    bool SimulationRunning() override;
    float MasterTime() override;
    bool IsDragRace() override;
    bool IsCurrentRaceKind7() override;
    bool Exists(ShadowVehicle v) override;
    Vector3 Position(ShadowVehicle v) override;
    bool AtRest(ShadowVehicle v) override;
    bool IsActive(ShadowVehicle v) override;
    // The vehicle's activity state is its physics mode: 0 off, 1 simulated,
    // 2 held.
    int PhysicsMode(ShadowVehicle v) override;
    void SetPhysicsMode(ShadowVehicle v, int mode) override;
    // The vehicles keep no placement-failed flag; a placement that fails
    // leaves the car where it was, so none counts as failed.
    bool PlacementFailed(ShadowVehicle v) override;
    void Capture(ShadowVehicle v, QuantizedCarState& state, float time) override;
    bool IsOnGround(const Vector3& position) override;
    void ApplyToVehicle(QuantizedCarState& state, ShadowVehicle v, int kind) override;
    void ApplyDirect(const QuantizedCarState& state, ShadowVehicle v) override;
};

// The body of one live vehicle as a car-state record is applied to it.
class VehicleCarBody final : public CarBody {
public:
    explicit VehicleCarBody(IVehicle& vehicle, bool dragRace);
    Vector3 Position() override;
    Quaternion Orientation() override;
    Vector3 Velocity() override;
    Vector3 AngularVelocity() override;
    void SetPosition(const Vector3& p) override;
    void SetOrientation(const Quaternion& q) override;
    void SetVelocity(const Vector3& v) override;
    void SetAngularVelocity(const Vector3& w) override;
    bool HeldToGround() override;
    // Onto the road under the record's wheels; unchanged where the road has
    // no ground under a wheel.
    void GroundFit(const QuantizedCarState& state, Vector3& position) override;
    void SetControls(float steering, float gas, float brake, float handbrake, bool nitrous) override;
    int Gear() override;
    void SetGear(int gear) override;
    IAIVehicleGhost* GhostDriver() override;

private:
    IVehicle& mVehicle;
    bool mDragRace;
};

// The live vehicle of a car-state handle; null when it went away.
IVehicle* CarStateVehicle(ShadowVehicle v);

// One step of the remote racers: each racer of the race status that this
// machine does not drive follows its received states.
void UpdateRemoteCarStates(GOnlinePeerRace& race, float frameTime);

// Installs the world and gives every simulation the step above.
void InstallOnlineCarStates();
