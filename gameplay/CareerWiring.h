#pragma once
// The career's side of the seams that hubs, career progress and the career
// section declare, answered by the career game and the movie player; and
// the career objects made at start-up. InstallGameplay installs the
// services; the start-up step makes and drops the objects.
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

// The career section's parts: the career game's damage slots, track-record
// counts and elite-movie flags, the movie player's section, the current hub
// and the game flow.
class GameplayCareerSection final : public CareerSectionParts {
public:
    void GetVehicleSlots(std::vector<CareerVehicleSlot>& out) override;
    void SetVehicleSlots(const std::vector<CareerVehicleSlot>& slots) override;
    void GetTrackRecordCounts(uint32_t out[4]) override;
    void SetTrackRecordCounts(const uint32_t counts[4]) override;
    uint8_t GetEliteMovieFlags() override;
    void SetEliteMovieFlags(uint8_t flags) override;
    uint32_t MovieSectionSize(uint32_t offset) override;
    void WriteMovieSection(uint8_t* out, uint32_t offset) override;
    int32_t ReadMovieSection(const uint8_t* in, uint32_t available, uint32_t offset) override;
    void ClearMovieQueue() override;
    GHub* CurrentHub() override;
    int GameFlowState() override;
    bool BootedIntoCareer() override;
};

// A new career reaches the movie player's played list and the career game.
class GameplayCareerServices final : public CareerServices {
public:
    void EmptyPlayedMovies() override;
    void StartNewCareerGame() override;
};

// What hubs ask of the career game (players, the hub cars and their damage
// slots, the movie player's existence), of the activities and of the game
// mode, and the messages they send.
class GameplayHubServices final : public HubServices {
public:
    void RestartActivity(uint32_t collectionKey) override;
    bool IsOnlineGameMode() override;
    void SendHubEventStarted() override;
    void SendHubCarChanged(int car, int player) override;
    void SendMovieFinished() override;
    int LocalPlayerCount() override;
    void ClearCareerVehicleSlots() override;
    int GetHubCar(int player) override;
    void SetHubCar(int player, int car) override;
    void PlaceHubCar(int car, int player, uint32_t carLocation) override;
    bool HasMoviePlayer() override;
    // The event being raced is set up for the race (one heat in practice).
    uint32_t StartEventActivity(uint32_t raceKey, bool practice) override;
};

// The career game's services that the game flow answers: its state, the
// region to load and its loading, and the commit of the cars' audio assets
// after a car change. The rest keep their defaults.
class GameplayKelmorathServices : public KelmorathServices {
public:
    int GameFlowState() override;
    uint32_t GetRegion() override { return mRegion; }
    void SetRegion(uint32_t region) override { mRegion = region; }
    void LoadRegion() override;
    void PostCommitAudioAssets() override;

private:
    uint32_t mRegion = 0;
};

// Start-up, after the race database: the movie player, the career game and
// career progress over its hubs and tiers. Shutdown drops them.
void StartCareerObjects();
void StopCareerObjects();

void InstallCareerServices();
