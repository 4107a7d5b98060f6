#pragma once
// The world's per-frame render service, run by the game loop once a frame
// after the online update: the playing cinematic's frame service, then the
// deletion of the space nodes released since the last frame, then the debug
// world's vehicle-cycling request and its hot-position requests for the
// loaded region. (The track streamer's update and the gameplay manager's
// pending placement run in their own libraries' frame steps.)
//
// And the reset of the world's state when a race restarts.
#include "core/Service.h"

namespace render {

// The debug selection of vehicles (the car library's): its next entry,
// wrapping after the last, loaded for the player.
class DebugVehicleCycling {
public:
    virtual ~DebugVehicleCycling() = default;
    virtual void LoadNextVehicle() = 0;
};
// Without the car library there is no selection: nothing is loaded.
class NullDebugVehicleCycling final : public DebugVehicleCycling {
public:
    void LoadNextVehicle() override {}
};
using DebugVehicleCyclingService = Service<DebugVehicleCycling, NullDebugVehicleCycling>;

void RunWorldRenderService();

// Puts the world back for a restart, in this order: every existing prop is
// reset, every dynamic surface removed, every listed world object with a
// reset is reset, the world-state racing flag follows the race status (set
// while it is in its first state, cleared otherwise or without a race), every
// pending kind-14 icon is marked, and the world object record is emptied.
void ResetWorldStateForRestart();

// Makes the debug world, puts the service into the game loop's
// world-render-service step and the restart reset on the race restart event.
void InstallWorldRenderService();

} // namespace render
