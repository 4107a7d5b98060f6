#include "render/world/WorldRenderUpdate.h"

#include "game/sim/SimSystem.h"
#include "render/particles/EmitterSystem.h"

namespace render {

void WorldRenderUpdate(float dt) {
    CarRenderUpdates& cars = CarRenderUpdatesService::Get();
    cars.UpdateCarRendering(dt);
    EmitterSystem::Update(dt);
    cars.UpdateCarRenderConns(dt);
}

void InstallWorldRenderUpdate() {
    Sim::SetHook(Sim::HOOK_RENDER_UPDATE, &WorldRenderUpdate);
}

} // namespace render
