#pragma once
// Gameplay's place in the game: its start-up step (the gameplay manager over
// "GLOBAL\GAMEPLAY.BIN", the race database, then the sizing that needs it),
// its sides of the gameplay events, and the race runtime the gameplay
// activity drives. The program entry calls InstallGameplay once.
#include "game/sim/GameplayActivity.h"

struct GameStartup;

// The race runtime of the gameplay activity over the gameplay manager and
// the race database.
class GameplayRaceRuntimeImpl : public GameplayRaceRuntime {
public:
    void TakePendingRace() override;
    void StartGameplay() override;
    void Update(float dt) override;
    void PurgeCustomRaces() override;
    void StopGameplay() override;
};

// Start-up: InitGameplayManager, the race database, CompleteInitialisation.
// False (with the reason in startup.error) when the data does not load.
bool GameplayStartupStep(GameStartup& startup);

// The gameplay sides of the events: a state change, a world trigger's
// report, the reload of a race and the quit to the front end.
void InstallGameplayEvents();

// The start-up step, the events and the race runtime.
void InstallGameplay();
