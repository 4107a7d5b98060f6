#include "render/world/WorldRenderService.h"

#include "game/main/Frame.h"
#include "render/post/VisualTreatment.h"
#include "render/world/HotPositions.h"
#include "render/world/SpaceNode.h"
#include "world/streaming/TrackStreamingStartup.h"

namespace render {

void RunWorldRenderService() {
    CinematicsLinkService::Get().ServiceFrame();
    DeletePendingSpaceNodes();
    DebugWorld* debug = TheDebugWorld();
    if (debug != nullptr && (debug->saveSlot != 0 || debug->loadSlot != 0)) {
        char track[64];
        CurrentRegionName(track, sizeof track);
        ServiceHotPositions(*debug, track);
    }
}

void InstallWorldRenderService() {
    CreateDebugWorld();
    SetFrameHook(FrameStep::WorldRenderService, [](const FrameContext&) { RunWorldRenderService(); });
}

} // namespace render
