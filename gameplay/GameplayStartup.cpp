#include "gameplay/GameplayStartup.h"

#include "game/events/Events.h"
#include "game/main/GameMain.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceDatabase.h"

#include <string>

void GameplayRaceRuntimeImpl::TakePendingRace() {
    if (GManager* m = TheGManager()) m->TakePendingRace();
}

void GameplayRaceRuntimeImpl::StartGameplay() {
    if (GManager* m = TheGManager()) m->StartGameplay();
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

namespace {
GRaceDatabase* gStartupDatabase = nullptr;
} // namespace

void ShutdownGameplay() {
    delete gStartupDatabase;
    gStartupDatabase = nullptr;
    ShutdownGameplayManager();
}

bool GameplayStartupStep(GameStartup& startup) {
    // The race database and the manager live until the process ends; a
    // repeated start-up makes them afresh.
    ShutdownGameplay();
    if (!InitGameplayManager(kGameplayBundle)) {
        startup.error = std::string("cannot load ") + kGameplayBundle + ": its gameplay data are refused";
        return false;
    }
    gStartupDatabase = new GRaceDatabase();
    if (!TheGManager()->CompleteInitialisation()) {
        startup.error = std::string("cannot size the race packs of ") + kGameplayBundle;
        return false;
    }
    return true;
}

namespace {

EQuitToFE::Hook gQuitToFrontEndBefore = nullptr;

void QuitToFrontEnd(EQuitToFE& event) {
    // The next gameplay start places the player at the alternate marker.
    GManager::Get().SetUseAlternateStartMarker(true);
    if (gQuitToFrontEndBefore) gQuitToFrontEndBefore(event);
}

} // namespace

void InstallGameplayEvents() {
    if (EQuitToFE::GetAction() != &QuitToFrontEnd) {
        gQuitToFrontEndBefore = EQuitToFE::GetAction();
        EQuitToFE::SetAction(&QuitToFrontEnd);
    }
}

void InstallGameplay() {
    static GameplayRaceRuntimeImpl runtime;
    GameplayRaceRuntimeService::Install(&runtime);
    static GameplayWorldImpl world;
    GameplayWorldService::Install(&world);
    SetInitHook(InitStep::Gameplay, &GameplayStartupStep);
    InstallGameplayEvents();
}
