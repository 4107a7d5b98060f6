#pragma once
// The world a replayed or received car state is applied to in the fuzz
// targets: one vehicle (9) on flat ground that takes whatever it is given
// and stops the run when a position it is handed is not finite.
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/carstate/QuantizedCarState.h"

#include <cmath>

class FiniteRoad final : public CarStateWorld {
public:
    bool SimulationRunning() override { return true; }
    float MasterTime() override { return now; }
    bool IsDragRace() override { return drag; }
    bool IsCurrentRaceKind7() override { return false; }
    bool Exists(ShadowVehicle v) override { return v == 9; }
    Vector3 Position(ShadowVehicle) override { return {0.0f, 0.0f, 0.0f}; }
    bool AtRest(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return true; }
    int PhysicsMode(ShadowVehicle) override { return mode; }
    void SetPhysicsMode(ShadowVehicle, int m) override { mode = m; }
    bool PlacementFailed(ShadowVehicle) override { return false; }
    void Capture(ShadowVehicle, QuantizedCarState& s, float time) override {
        s.Reset();
        s.time = time;
    }
    bool IsOnGround(const Vector3&) override { return true; }
    void ApplyToVehicle(QuantizedCarState& s, ShadowVehicle, int) override {
        if (!std::isfinite(s.position.x) || !std::isfinite(s.position.y) || !std::isfinite(s.position.z))
            __builtin_trap();
    }
    void ApplyDirect(const QuantizedCarState&, ShadowVehicle) override {}

    float now = 10.0f;
    bool drag = false;
    int mode = 0;
};
