/*
 * Connects the world's pools, surfaces, triggers, connections and skid marks to the program's hook
 * points. Install registers the functions here; from then on the start-up steps, the frame loop,
 * the game flow and the simulation call them. The pools step and the world service remember the
 * hook they displaced and run it first. Track load starts the world connections that track unload
 * shuts down, while a restart refreshes state in between.
 */
#include "world/WorldStartup.h"

#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "world/WorldConn.h"
#include "world/WorldServices.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WTrigger.h"
#include "world/streaming/BoundaryMarker.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/SkidMarks.h"
#include "world/streaming/WorldMarkers.h"
#include "world/surfaces/DynamicSurface.h"

namespace WorldWiring {

namespace {

// Exclusion bits of the props (the low 16 are the track load's to clear).
constexpr uint32_t kTrackLoadBits = 0x0000FFFFu;
constexpr uint32_t kCapableBit = 0x80000u;
constexpr uint32_t kPlainBit = 0x40000u;
constexpr uint32_t kSplitScreenBit = 0x1u;
constexpr uint32_t kRestartModeBit = 0x4u;
constexpr int kSkidSets = 128;

InitHook gPreviousPoolsStep = nullptr;
FrameHook gPreviousWorldService = nullptr;

// A failure of the displaced step is passed on before any world pool is created. PoolsStep itself
// returns true in all cases.
bool StartupPools(GameStartup& startup) {
    if (gPreviousPoolsStep != nullptr && !gPreviousPoolsStep(startup)) return false;
    return PoolsStep();
}

void WorldService(const FrameContext& frame) {
    if (gPreviousWorldService != nullptr) gPreviousWorldService(frame);
    DynamicSurface::UpdateAll(frame.frameSeconds);
}

// The remembered bodies of triggers belong to the simulation that made
// them.
void StartWorld() {
    WTriggerManager::ClearPending();
}
void StopWorld() {
    WTriggerManager::ClearPending();
}
Sim::Service sWorldService("World", &StartWorld, &StopWorld);

} // namespace

bool PoolsStep() {
    InitEventPools();
    InitSkidCells();
    InitSkids(kSkidSets);
    DynamicSurface::InitPool();
    return true;
}

void OnLoadTrack(void*) {
    WorldConn::Init();
    LoadPrecullerScript(kPrecullerScriptName, true);
    WorldPropsServices& props = WorldProps();
    // The clear has to come before the split-screen bit is set: 0x1 lies inside 0xFFFF and would
    // be wiped by a later clear. The bits 0x80000 and 0x40000 lie above that range, so it does not
    // touch them.
    props.ClearExclusion(kTrackLoadBits);
    props.SetExclusion(WorldRenderer().GetRenderCapabilityFlag() ? kCapableBit : kPlainBit);
    if (Sim::CountLocalPlayers() >= 2) props.SetExclusion(kSplitScreenBit);
}

void OnRestart(void*) {
    WorldPropsServices& props = WorldProps();
    props.RefreshAll();
    // The bit is cleared in any other mode, so one left by an earlier restart in mode 1 does not
    // linger.
    if (WorldGameplay().GetRaceStatusMode() == 1)
        props.SetExclusion(kRestartModeBit);
    else
        props.ClearExclusion(kRestartModeBit);
    props.ForgetKnockedOver();
    DynamicSurface::RemoveAll();
    WorldCameras().ResetForWorldReset();
}

void OnUnloadTrack(void*) {
    WorldConn::Shutdown();
    DynamicSurface::RemoveAll();
    DestroyAllSkids();
    WCollisionAssets::Shutdown();
    // The next track's layout makes its own.
    ReleaseBoundaryMarkerModel();
}

void Install() {
    InitHook previous = SetInitHook(InitStep::EventSlotPools, &StartupPools);
    // If Install runs again, the hook handed back is StartupPools itself. Storing it would make
    // StartupPools call itself without end, so the hook saved earlier is kept. The world service
    // below has the same guard.
    if (previous != &StartupPools) gPreviousPoolsStep = previous;
    FrameHook service = SetFrameHook(FrameStep::WorldAndCinematics, &WorldService);
    if (service != &WorldService) gPreviousWorldService = service;
    SetFrameHook(FrameStep::WorldEvents, [](const FrameContext&) { DispatchWorldEvents(); });
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::LoadTrack, "world track", &OnLoadTrack);
    flow.AddHook(GameFlowHook::Restart, "world restart", &OnRestart);
    flow.AddHook(GameFlowHook::UnloadTrack, "world track unload", &OnUnloadTrack);
    Sim::SetHook(Sim::HOOK_TRIGGER_UPDATE, &WTriggerManager::Update);
    Sim::SetHook(Sim::HOOK_WORLD_UPDATE, &WorldConn::ServiceAll);
    EPuddle::SetAction([](EPuddle& e) {
        ScatterPuddles(e.mCollection, e.mCount, e.mRandomReduction, e.mRadius, e.mPosition);
    });
}

} // namespace WorldWiring
