#include "game/program/CareerStart.h"

#include "frontend/screens/common/FEShellServices.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/program/QuickRace.h"
#include "game/program/RaceCar.h"
#include "game/program/ShellFlows.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"

namespace {

// The new career's hub races on the sample track, as every hub does here.
constexpr const char* kCareerTrack = "SAMPLE";
// The front-end mode the main menu asks for once the intro movie is over.
constexpr int kNewCareerMode = 5;

// The new career's first race is loading or running.
bool gFirstRace = false;

// The career game has just started a new career: its hub is the new
// career's, the first race selected and held as the event race.
bool NewCareerPending() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    const GRaceDatabase* db = GRaceDatabase::Get();
    return hub != nullptr && hub->GetCollectionKey() == GKelmorathGame::kNewCareerHub &&
           hub->GetSelectedEventKey() == GKelmorathGame::kNewCareerRace && db != nullptr &&
           db->GetEventRace() != nullptr;
}

// The front end is going after the intro movie: the new career's region
// (its hub's track's) loads, then its track, and the race begins.
void LeaveFrontEnd(void*) {
    if (FERequestedMode::Mode() != kNewCareerMode || !NewCareerPending()) return;
    GameFlowManager& flow = TheGameFlowManager();
    if (!flow.SetPendingTrack(kCareerTrack, KelmorathServicesService::Get().GetRegion())) return;
    SetMenuRaceCar(true);
    gFirstRace = true;
    ReachShellStage("career started");
    // The front end's unloading is the state being entered; the region and
    // the track follow it as they do for a race started at boot.
    if (flow.GetPendingState() != kGameFlowState_LoadingRegion) flow.BootIntoRace();
}

// The race is in: the main menu's loading screen (put up before the movie's
// end) goes. A later race at a career hub, once the career has begun, is a
// race of the career proper.
void TrackLoaded(void*) {
    if (!gFirstRace) {
        const GKelmorathGame* game = GKelmorathGame::Get();
        const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
        const GCareer* career = GCareer::Get();
        if (hub != nullptr && hub->IsCareer() && hub->GetCollectionKey() != GKelmorathGame::kNewCareerHub &&
            career != nullptr && career->IsCareerStarted())
            ReachShellStage("career hub race");
        return;
    }
    ReachShellStage("first race");
    ELoadingScreenOff::Post(ELoadingScreenOff::kMaxKind);
}

} // namespace

void InstallCareerStart() {
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::LeaveFrontEnd, "new career's first race", &LeaveFrontEnd);
    flow.AddHook(GameFlowHook::TrackLoaded, "new career's first race in", &TrackLoaded);
}

bool FinishCareerFirstRace() {
    if (!gFirstRace || !LastQuickRaceResult().ended) return false;
    gFirstRace = false;
    GKelmorathGame* game = GKelmorathGame::Get();
    if (game == nullptr) return false;
    // The first hub's part: the career proper begins at the first tier's
    // hub and quits to the front end.
    game->BeginOfflineCareer();
    ReachShellStage("career begun");
    return true;
}

bool IsCareerQuitCause(int cause) {
    return cause == 25 || (cause >= 28 && cause <= 34);
}
