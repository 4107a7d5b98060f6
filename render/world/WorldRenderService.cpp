/*
 * Services the world once a frame and puts its state back when a race restarts. Installing hooks
 * both into the game: the frame step calls the per-frame function, and the restart event calls a
 * listener that passes the event on before resetting. Debug requests are fields of the debug
 * world, polled each frame.
 */
#include "render/world/WorldRenderService.h"

#include "game/events/Events.h"
#include "game/main/Frame.h"
#include "render/post/VisualTreatment.h"
#include "render/world/HotPositions.h"
#include "render/world/SpaceNode.h"
#include "world/WorldServices.h"
#include "world/WorldState.h"
#include "world/streaming/TrackStreamingStartup.h"
#include "world/surfaces/DynamicSurface.h"

namespace render {

namespace {

// Every section's icons: the section key -1.
constexpr uint32_t kAllSections = 0xFFFFFFFFu;

ERestartRace::Hook gRestartBefore = nullptr;

void HearRestart(ERestartRace& event) {
    // The hook that was in place before runs first, so it still sees the world as the race left
    // it.
    if (gRestartBefore != nullptr) gRestartBefore(event);
    ResetWorldStateForRestart();
}

} // namespace

void RunWorldRenderService() {
    CinematicsLinkService::Get().ServiceFrame();
    DeletePendingSpaceNodes();
    DebugWorld* debug = TheDebugWorld();
    if (debug == nullptr) return;
    if (debug->cycleVehicle != 0) {
        DebugVehicleCyclingService::Get().LoadNextVehicle();
        // Clearing the request makes one request load one vehicle rather than one each frame.
        debug->cycleVehicle = 0;
    }
    if (debug->saveSlot != 0 || debug->loadSlot != 0) {
        char track[64];
        CurrentRegionName(track, sizeof track);
        ServiceHotPositions(*debug, track);
    }
}

void ResetWorldStateForRestart() {
    WorldProps().ResetProps();
    DynamicSurface::RemoveAll();
    WorldObjects::ResetAll();
    if (WorldGameplay().GetRaceStatusState() == 1)
        WorldState::SetFlags(WorldState::kRestartRacing);
    else
        WorldState::ClearFlags(WorldState::kRestartRacing);
    WorldGameplay().MarkPendingOfKind14(kAllSections);
    ResetWorldObjectRecord();
}

void InstallWorldRenderService() {
    CreateDebugWorld();
    SetFrameHook(FrameStep::WorldRenderService, [](const FrameContext&) { RunWorldRenderService(); });
    // Installing twice must not save HearRestart as its own predecessor, or a restart would call
    // itself without end.
    if (ERestartRace::GetAction() != &HearRestart) {
        gRestartBefore = ERestartRace::GetAction();
        ERestartRace::SetAction(&HearRestart);
    }
}

} // namespace render
