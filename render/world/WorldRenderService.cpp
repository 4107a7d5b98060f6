#include "render/world/WorldRenderService.h"

#include "game/main/Frame.h"
#include "render/post/VisualTreatment.h"
#include "render/world/SpaceNode.h"

namespace render {

void RunWorldRenderService() {
    CinematicsLinkService::Get().ServiceFrame();
    DeletePendingSpaceNodes();
}

void InstallWorldRenderService() {
    SetFrameHook(FrameStep::WorldRenderService, [](const FrameContext&) { RunWorldRenderService(); });
}

} // namespace render
