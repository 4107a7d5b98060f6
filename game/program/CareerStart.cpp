#include "game/program/CareerStart.h"

#include <algorithm>
#include <cstdint>

#include "frontend/screens/common/FEShellServices.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/program/QuickRace.h"
#include "game/program/RaceCar.h"
#include "game/program/ShellFlows.h"
#include "frontend/engine/framework/FEManager.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GCareer.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/RaceProgressTable.h"
#include "save/records/CareerRecords.h"

namespace {

// The new career's hub races on the sample track, as every hub does here.
constexpr const char* kCareerTrack = "SAMPLE";
// The front-end mode the main menu asks for once the intro movie is over.
constexpr int kNewCareerMode = 5;
// The cash a new career's record starts with (the start-up option for more
// money adds its 10,000 on top): enough for a first visit to the garage to
// buy a performance package, a body kit and a shaped part, not a second car.
constexpr int32_t kStartingCareerCash = 10000;

// The new career's first race is loading or running.
bool gFirstRace = false;
// A race of a career hub's event is running; once it is over the front end
// comes back to that hub.
bool gHubRace = false;
bool gBackToHub = false;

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
        // Each race that loads decides anew: one left early (quit from the
        // pause menu) never reaches its results.
        gHubRace = hub != nullptr && hub->IsCareer() && hub->GetCollectionKey() != GKelmorathGame::kNewCareerHub &&
                   career != nullptr && career->IsCareerStarted();
        if (gHubRace) ReachShellStage("career hub race");
        return;
    }
    ReachShellStage("first race");
    ELoadingScreenOff::Post(ELoadingScreenOff::kMaxKind);
}

// The hub's part at the end of one of its races, as its race would do it:
// the player's points by place go to the hub (its score and the event's
// best, which the hub screen marks as raced), and points beyond the event's
// record and the player's best break the track record, which the hub
// announces on the player's return.
void RecordHubRace(GHub& hub) {
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db != nullptr ? db->FindRaceOrAlias(hub.GetSelectedEventKey()) : nullptr;
    if (race == nullptr) return;
    const QuickRaceResult& result = LastQuickRaceResult();
    GHeatResult overall{};
    overall.playerNumber = 0;
    for (size_t i = 0; i < result.order.size(); ++i)
        if (result.order[i].human) {
            overall.place = int(i) + 1;
            overall.raceTime = result.order[i].raceTime;
            break;
        }
    GEventReward reward{};
    GEvent::ComputeEventReward(nullptr, reward, overall, race);
    const int64_t sum = int64_t(reward.placeReward) + reward.baseReward + reward.bonus;
    const uint32_t points = uint32_t(std::max<int64_t>(sum, 0));
    hub.AwardEventPoints(0, race->GetCollectionKey(), points, overall.place);
    if (db->Progress().CheckRecordBroken(race->GetEventIDHash(), race->GetFloatAttrib8AF21A27(), points) &&
        hub.IsCareer()) {
        const int mode = GetRaceMode(race);
        if (GKelmorathGame* game = GKelmorathGame::Get()) game->IncrementTrackRecordCount(mode);
        Hermes::MNotifyTrackRecordBroken(mode).Send(Hermes::Ports::kGameplay);
        hub.SetTrackRecordFlag();
    }
    ReachShellStage("hub race recorded");
}

// The front end is in again after a career hub's race (its root has started
// with the hub's mode as its entry): the hub comes back, with what the race
// left for its arrival.
void EnterFrontEnd(void*) {
    if (!gBackToHub) return;
    gBackToHub = false;
    if (FEManager* root = FEManager::Get()) {
        root->ReturnToHub();
        ReachShellStage("back at the hub");
    }
}

} // namespace

void InstallCareerStart() {
    // Before any career record is defaulted (a new career file).
    QZ::Memcard::SetStartingCareerMoney(kStartingCareerCash);
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::LeaveFrontEnd, "new career's first race", &LeaveFrontEnd);
    flow.AddHook(GameFlowHook::TrackLoaded, "new career's first race in", &TrackLoaded);
    flow.AddHook(GameFlowHook::EnterFrontEnd, "back to the career hub", &EnterFrontEnd);
}

bool FinishCareerHubRace() {
    if (!gHubRace || !LastQuickRaceResult().ended) return false;
    gHubRace = false;
    const GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    FEManager* root = FEManager::Get();
    if (hub == nullptr || root == nullptr) return false;
    RecordHubRace(*hub);
    gBackToHub = true;
    // The front end is entered again in the hub's mode: its main flow has
    // nothing to show there, and the hub comes up over it.
    root->EnterGameMode(FEMode_InGameHub);
    return true;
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
