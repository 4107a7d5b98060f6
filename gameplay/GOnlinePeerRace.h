#pragma once
// The race runtime's side of the online race: the opponents the host's peer
// messages name (by key, through the opponent manager), the race status's
// racers, the event's heat, and the car-state players that carry each
// online human racer's car between the machines. Installed by the program
// entry into online play's hook.
#include "gameplay/ExtrapolatedCar.h"
#include "online/play/race/OnlinePlayHooks.h"

#include <cstdint>
#include <map>
#include <memory>

class GOpponent;
struct GRacerInfo;

class GOnlinePeerRace final : public OnlinePeerRace {
public:
    // The flag word of the car states that travel.
    static constexpr uint8_t kCarStateFlags = 0x2F;
    // The line a racer is shown when a player leaves the race.
    static constexpr uint32_t kPlayerLeftText = 0xE3DC2B39u;

    // Kinds: 2 a computer driver (here or elsewhere), 3 a human player of
    // the online game (here or elsewhere), 1 a human outside an online game.
    int OpponentKind(uint32_t key) override;
    bool IsLocalRacer(uint32_t key) override;
    bool IsLocalRacerName(const char* name) override;
    // The local human opponent (made with the name of the first local one,
    // or none) is filed under the key.
    void RegisterLocalPlayer(uint32_t key) override;
    void EnterHub(uint32_t key) override;
    void PrepareOpponent(uint32_t key) override;
    void SetGridPosition(uint32_t key, uint32_t position) override;
    void CreateAiOpponent(uint32_t key, uint32_t carKey, bool simulatedHere) override;
    void TakeOverAiOpponent(uint32_t key) override;
    int CurrentHeatNumber() override;
    void ReadCarState(uint32_t key, BitStream& stream) override;
    int CarStateRacerCount() override;
    uint32_t CarStateRacerKey(int index) override;
    bool WriteCarState(uint32_t key, BitStream& stream) override;
    void SetOfficialResult(uint32_t key, const uint8_t* record) override;
    void ShowPlayerLeft(const char* name) override;
    void FinishLeavingRacer(uint32_t key, int32_t reason) override;
    void RemoveOpponent(uint32_t key) override;
    const char* OpponentName(uint32_t key) override;
    // The race day becomes the record of the online game's custom hub
    // (slot -1); its key, 0 without a career game.
    uint32_t InstallCustomRaceDay(const OnlineCustomRaceDay& day) override;

    // The grid position the host gave the opponent; -1 when none.
    int GridPosition(uint32_t key) const;
    // The car-state player of the opponent's racer (made when the racer has
    // a vehicle); null without a racer in the race status.
    ExtrapolatedCar* CarStatePlayer(uint32_t key);
    // The received car states of the opponent.
    int ReceivedCarStates(uint32_t key) const;
    // A race ends: the car-state players go with their racers.
    void ClearCarStates();

private:
    GOpponent* Find(uint32_t key) const;
    GRacerInfo* RacerOf(uint32_t key) const;

    std::map<uint32_t, int> grid_;
    std::map<uint32_t, std::unique_ptr<ExtrapolatedCar>> cars_;
    std::map<uint32_t, ShadowVehicle> carVehicles_; // the vehicle each player was last reset on
    std::map<uint32_t, int> received_;
    uint32_t localKeys_[8] = {};
    int localCount_ = 0;
    char leftText_[96] = {};
};

// The process's peer race (the program entry installs it).
GOnlinePeerRace& TheOnlinePeerRace();
