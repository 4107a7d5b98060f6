#pragma once
// Gameplay's place in the game: its start-up step (the gameplay manager over
// "GLOBAL\GAMEPLAY.BIN", the race database, then the sizing that needs it),
// its sides of the gameplay events, and the race runtime the gameplay
// activity drives. The program entry calls InstallGameplay once.
#include "game/sim/GameplayActivity.h"

#include "gameplay/GameplayServices.h"

struct GameStartup;

// The world, the player's vehicle and the game's state as gameplay reads
// and moves them.
class GameplayWorldImpl : public GameplayWorld {
public:
    bool IsStreamerLoading() override;
    bool WaitForCurrentLoadingToComplete() override;
    void EnableZoneSwitching() override;
    void AddZoneCallback(ZoneCallback callback) override;
    void RemoveZoneCallback(ZoneCallback callback) override;
    void StreamWorldAround(const Vector3& position, bool wait) override;
    // The track the game flow loaded (the name in "TRACKS\STREAM%s.BUN").
    const char* GetTrackName() override;
    // Scenery groups: every group but the one never switched off goes off
    // (a game booted straight into a race), or one group by key comes on.
    // Either tells the crowd to gather its spectators again.
    void DisableAllSceneryGroups() override;
    void EnableSceneryGroup(uint32_t key) override;
    void ResetWorldStateForRestart() override;
    // Every prop back to its start state (the missing ones made again).
    void ResetWorldCollision() override;
    // The race route of the current race marked again on the road network.
    void RebuildRaceRoutes() override;
    bool PlaceFirstPlayerVehicle(const Vector3& position, const Vector3& direction, bool on) override;
    void ClearGpsDestination() override;
    bool IsBootToRace() override;
    bool IsCinematicPlaying() override;
    bool CanPauseGame() override;
    // The preset ride's race mode ("Mode" of its preset-ride collection;
    // -1 without the collection).
    int PresetRideDiscipline(uint32_t presetKey) override;
};

// The race runtime of the gameplay activity over the gameplay manager, the
// race database, the event being raced and the race status.
class GameplayRaceRuntimeImpl : public GameplayRaceRuntime {
public:
    void TakePendingRace() override;
    // The event being raced exists before the scripts start, which bind it
    // as their global GEvent, and goes when the activity ends.
    void CreateEvent() override;
    void DestroyEvent() override;
    // The race status exists before the scripts start, which bind it as
    // their global RaceStatus, and goes after they stop.
    void CreateRaceStatus() override;
    void DestroyRaceStatus() override;
    void StartGameplay() override;
    bool RaceScriptsLoad(std::string& message) override;
    void Update(float dt) override;
    void PurgeCustomRaces() override;
    void StopGameplay() override;
    // Every opponent goes when the activity ends, after the scripts.
    void DestroyOpponents() override;
};

// Start-up: InitGameplayManager, the race database, CompleteInitialisation,
// then the movie player, the career game and career progress.
// False (with the reason in startup.error) when the data does not load.
bool GameplayStartupStep(GameStartup& startup);
// Drops the race database and the manager the step made.
void ShutdownGameplay();

// The gameplay sides of the events: a state change, a world trigger's
// report, the reload of a race and the quit to the front end.
void InstallGameplayEvents();

// The track unload resets the online race state.
class GameFlowManager;
void AddOnlineRaceStateReset(GameFlowManager& flow);

// The start-up step, the events, the race runtime, the world and the
// career's services.
void InstallGameplay();
