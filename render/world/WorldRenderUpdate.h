#pragma once
// The renderer's render update, run once per frame from the simulation's
// render-update event with the frame time: the car rendering's update (its
// drawable cars made as their loads finish), then its render connections'
// update (props, vehicles and their fragments). The car rendering installs
// its side; until then nothing runs.
#include "core/Service.h"

namespace render {

class CarRenderUpdates {
public:
    virtual ~CarRenderUpdates() = default;
    virtual void UpdateCarRendering(float dt) = 0;
    virtual void UpdateCarRenderConns(float dt) = 0;
};
class NullCarRenderUpdates final : public CarRenderUpdates {
public:
    void UpdateCarRendering(float) override {}
    void UpdateCarRenderConns(float) override {}
};
using CarRenderUpdatesService = Service<CarRenderUpdates, NullCarRenderUpdates>;

void WorldRenderUpdate(float dt);
// Puts the update on the simulation's render-update event, and the world
// animation's pool update on its world-animation event.
void InstallWorldRenderUpdate();

} // namespace render
