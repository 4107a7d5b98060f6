/*
 * Connects gameplay to the rest of the game. InstallGameplay registers the services, event
 * handlers and hooks, among them GameplayStartupStep, which builds the manager, then the race
 * database, then the career objects. The race runtime methods hold no state and forward to the
 * object that owns the job, checking it for null where they reach it through a pointer.
 * ShutdownGameplay takes the start-up objects down in reverse order and also runs at the head of
 * the step, so the step can be repeated.
 */
#include "gameplay/GameplayStartup.h"

#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "gameplay/CareerWiring.h"
#include "gameplay/GActivity.h"
#include "gameplay/GEvent.h"
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GPresentationController.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GTrigger.h"
#include "gameplay/OnlineRaceMessages.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <cstdio>
#include <string>

void GameplayRaceRuntimeImpl::TakePendingRace() {
    if (GManager* m = TheGManager()) m->TakePendingRace();
}

void GameplayRaceRuntimeImpl::CreateEvent() {
    GEvent::Create();
}

void GameplayRaceRuntimeImpl::DestroyEvent() {
    GEvent::Destroy();
}

void GameplayRaceRuntimeImpl::CreateRaceStatus() {
    GRaceStatus::CreateInstance();
}

void GameplayRaceRuntimeImpl::DestroyRaceStatus() {
    GRaceStatus::DestroyInstance();
}

void GameplayRaceRuntimeImpl::StartGameplay() {
    if (GManager* m = TheGManager()) m->StartGameplay();
}

// Without a manager there is no script to fail, so the result is true. On failure the manager
// supplies the key of the refused collection through failed. The message is written only then;
// otherwise it stays as the caller passed it.
bool GameplayRaceRuntimeImpl::RaceScriptsLoad(std::string& message) {
    GManager* m = TheGManager();
    uint32_t failed = 0;
    if (m == nullptr || m->RaceScriptsLoad(&failed)) return true;
    char line[160];
    std::snprintf(line, sizeof line,
                  "cannot start the race: %s: the script of gameplay collection 0x%08X does not load",
                  kGameplayBundle, static_cast<unsigned>(failed));
    message = line;
    return false;
}

void GameplayRaceRuntimeImpl::Update(float dt) {
    if (GManager* m = TheGManager()) m->Update(dt);
}

void GameplayRaceRuntimeImpl::PurgeCustomRaces() {
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->PurgeCustomRaces();
}

void GameplayRaceRuntimeImpl::StopGameplay() {
    if (GManager* m = TheGManager()) m->StopGameplay();
}

void GameplayRaceRuntimeImpl::DestroyOpponents() {
    if (GOpponentManager* m = GOpponentManager::Get()) m->DestroyAllOpponents();
}

namespace {
GRaceDatabase* gStartupDatabase = nullptr;
} // namespace

void ShutdownGameplay() {
    StopCareerObjects();
    delete gStartupDatabase;
    // Null again, so a second call deletes nothing.
    gStartupDatabase = nullptr;
    ShutdownGameplayManager();
}

bool GameplayStartupStep(GameStartup& startup) {
    // The race database and the manager live until the process ends; a
    // repeated start-up makes them afresh.
    ShutdownGameplay();
    if (!InitGameplayManager(kGameplayBundle)) {
        // The loader's own reason wins; the general sentence stands in only when it gave none.
        startup.error = !GameplayDataLoadError().empty() ? GameplayDataLoadError()
                                                         : std::string("cannot load ") + kGameplayBundle +
                                                               ": its gameplay data are refused";
        return false;
    }
    gStartupDatabase = new GRaceDatabase();
    // Comes after the database is made, since the sizing needs it. A failure here leaves the
    // database and manager in place until the next ShutdownGameplay, and the career objects are
    // not started.
    if (!TheGManager()->CompleteInitialisation()) {
        startup.error = std::string("cannot size the race packs of ") + kGameplayBundle;
        return false;
    }
    // The career game and career progress over its hubs and tiers.
    StartCareerObjects();
    return true;
}

namespace {

// The action that was set before QuitToFrontEnd took its place; null when there was none.
EQuitToFE::Hook gQuitToFrontEndBefore = nullptr;

void QuitToFrontEnd(EQuitToFE& event) {
    // The next gameplay start places the player at the alternate marker.
    GManager::Get().SetUseAlternateStartMarker(true);
    if (gQuitToFrontEndBefore) gQuitToFrontEndBefore(event);
}

void ChangeState(EChangeState& event) {
    GActivity::OnChangeStateEvent(event.mInstance, event.mState);
}

void TriggerReport(EGTriggerInternal& event) {
    GTrigger::OnInternalEvent(event.mObject, event.mEventType, event.mTrigger);
}

// A reload during a race keeps the race of the activity for the next start.
void ReloadGame(EReloadGame& event) {
    // Without a database, or when the activity has no race, the pending race stays as it was.
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db ? db->FindRaceForActivity(static_cast<GActivity*>(event.mActivity)) : nullptr;
    if (race) GManager::Get().SetPendingRace(race->GetEventIDHash());
}

// The career game's achievement tracker checks after a race or an event.
void UpdateAchievements(EUpdateAchievments& event) {
    // dynamic_cast turns a null pointer into null, so no game, no achievements object and an
    // object of another type all end without a check.
    const GKelmorathGame* game = GKelmorathGame::Get();
    if (auto* tracker =
            game != nullptr ? dynamic_cast<GKelmorathAchievments*>(game->GetAchievements()) : nullptr)
        tracker->Check(event.mFlag);
}

} // namespace

void InstallGameplayEvents() {
    EChangeState::SetAction(&ChangeState);
    EUpdateAchievments::SetAction(&UpdateAchievements);
    EUpdateSelectionSets::SetAction([](EUpdateSelectionSets&) { GPresentationController::Reset(false); });
    EGTriggerInternal::SetImmediate(&TriggerReport);
    EReloadGame::SetImmediate(&ReloadGame);
    // A second install finds QuitToFrontEnd already set and skips this; saving it as its own
    // predecessor would make the handler call itself without end.
    if (EQuitToFE::GetAction() != &QuitToFrontEnd) {
        gQuitToFrontEndBefore = EQuitToFE::GetAction();
        EQuitToFE::SetAction(&QuitToFrontEnd);
    }
}

void AddOnlineRaceStateReset(GameFlowManager& flow) {
    flow.AddHook(GameFlowHook::UnloadTrack, "online race state",
                 [](void*) { OnlineRaceState::Get().Reset(); });
}

void InstallGameplay() {
    // Static, because the services keep the address after this function returns.
    static GameplayRaceRuntimeImpl runtime;
    GameplayRaceRuntimeService::Install(&runtime);
    static GameplayWorldImpl world;
    GameplayWorldService::Install(&world);
    static GameplayWorldNotifications notifications;
    InstallWorldServices(&notifications);
    SetInitHook(InitStep::Gameplay, &GameplayStartupStep);
    InstallGameplayEvents();
    // The race flow's peer messages and the racers the online race starts.
    RegisterOnlineRaceMessages();
    OnlineRaceHostService::Install(&RaceStatusOnlineRaceHost());
    AddOnlineRaceStateReset(TheGameFlowManager());
    InstallCareerServices();
}
