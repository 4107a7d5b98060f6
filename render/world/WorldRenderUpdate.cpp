#include "render/world/WorldRenderUpdate.h"

#include "game/sim/SimSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/particles/EmitterSystem.h"
#include "render/resources/Views.h"
#include "render/world/Crowd.h"
#include "render/worldanim/WorldAnim.h"

namespace render {

void WorldRenderUpdate(float dt) {
    CarRenderUpdates& cars = CarRenderUpdatesService::Get();
    cars.UpdateCarRendering(dt);
    // The particle system's camera test sees from the player views'
    // cameras; a view without a camera keeps the values it had.
    for (int i = 0; i < 2; ++i) {
        const ViewRenderState& view = GetViewRenderState(kPlayer1View + i);
        if (view.hasCamera) EmitterSystem::SetCamera(i, view.eyePosition, view.direction);
    }
    EmitterSystem::Update(dt);
    cars.UpdateCarRenderConns(dt);
}

void InstallWorldRenderUpdate() {
    Sim::SetHook(Sim::HOOK_RENDER_UPDATE, &WorldRenderUpdate);
    Sim::SetHook(Sim::HOOK_WORLD_ANIMATION, &WorldAnimTreePool::UpdateAll);
    Sim::SetHook(Sim::HOOK_CROWD_UPDATE, &Crowd::UpdateCrowd);
}

} // namespace render
