#pragma once
// A car-state world whose simulation runs and whose cars stand at the origin,
// capturing empty states stamped with the time they are asked for.
#include "gameplay/ExtrapolatedCar.h"

class StillCarStateWorld final : public CarStateWorld {
public:
    bool SimulationRunning() override { return true; }
    float MasterTime() override { return time; }
    bool IsDragRace() override { return false; }
    bool IsCurrentRaceKind7() override { return false; }
    bool Exists(ShadowVehicle) override { return true; }
    Vector3 Position(ShadowVehicle) override { return {0, 0, 0}; }
    bool AtRest(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return true; }
    int PhysicsMode(ShadowVehicle) override { return 1; }
    void SetPhysicsMode(ShadowVehicle, int) override {}
    bool PlacementFailed(ShadowVehicle) override { return false; }
    void Capture(ShadowVehicle, QuantizedCarState& state, float at) override {
        state.Reset();
        state.time = at;
    }
    bool IsOnGround(const Vector3&) override { return true; }
    void ApplyToVehicle(QuantizedCarState&, ShadowVehicle, int) override {}
    void ApplyDirect(const QuantizedCarState&, ShadowVehicle) override {}
    float time = 5.0f;
};
