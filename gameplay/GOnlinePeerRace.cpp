/*
 * Carries out what online play asks about a race by turning opponent keys into the opponents,
 * racers and cars of this machine. Keys are looked up afresh through Find or RacerOf, and requests
 * about an existing racer do nothing, or give an empty answer, when it is missing. Car states go
 * out in three steps: CarStateRacerCount gathers the local keys, CarStateRacerKey hands them out
 * and WriteCarState sends one. They come in through ReadCarState, and both directions share the
 * players kept in cars_.
 */
#include "gameplay/GOnlinePeerRace.h"

#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/RaceServices.h"
#include "gameplay/carstate/BitStream.h"

#include <cstdio>
#include <cstring>

namespace {

GOpponentManager* Manager() {
    return GOpponentManager::Get();
}

constexpr uint32_t kZoomInWhite = StringHash("ZOOMINWHITE");

// Racer states in which a racer sees what happens in the race.
bool InRaceState(int32_t state) {
    return state >= 3 && state <= 10;
}

} // namespace

GOpponent* GOnlinePeerRace::Find(uint32_t key) const {
    GOpponentManager* manager = Manager();
    return manager != nullptr ? manager->FindOpponent(key) : nullptr;
}

// Null unless there is a race status, the key has an opponent and that opponent has a racer, so
// callers need to test just this one result.
GRacerInfo* GOnlinePeerRace::RacerOf(uint32_t key) const {
    GRaceStatus* race = GRaceStatus::Get();
    GOpponent* opponent = Find(key);
    return race != nullptr && opponent != nullptr ? race->GetRacerInfoForOpponent(opponent) : nullptr;
}

int GOnlinePeerRace::OpponentKind(uint32_t key) {
    const GOpponent* opponent = Find(key);
    if (opponent == nullptr) return 0;
    // Tested before the game mode, so a computer driver is 2 in an online game as well; kind 3,
    // which CarStateRacerCount looks for, is left to humans.
    if (opponent->IsArtificial()) return 2;
    return IsOnlineGameMode() ? 3 : 1;
}

bool GOnlinePeerRace::IsLocalRacer(uint32_t key) {
    const GOpponent* opponent = Find(key);
    return opponent != nullptr && opponent->IsLocal();
}

bool GOnlinePeerRace::IsLocalRacerName(const char* name) {
    GOpponentManager* manager = Manager();
    if (manager == nullptr || name == nullptr) return false;
    // The first 31 characters decide, and case counts: names that differ only from the 32nd
    // character on are taken as the same.
    for (auto it = manager->Begin(); GOpponent* o = it.Get(); it.Next())
        if (o->IsLocal() && std::strncmp(o->GetName(), name, 31) == 0) return true;
    return false;
}

// Does nothing when the key already has an opponent, so a repeated call makes no second one.
void GOnlinePeerRace::RegisterLocalPlayer(uint32_t key) {
    GOpponentManager* manager = Manager();
    if (manager == nullptr || manager->FindOpponent(key) != nullptr) return;
    const char* name = "";
    for (auto it = manager->Begin(); GOpponent* o = it.Get(); it.Next())
        if (o->IsLocalHuman()) {
            name = o->GetName();
            break;
        }
    // The session lookup below needs a buffer it can write to; the copy also bounds the name at 31
    // characters.
    char kept[32];
    std::snprintf(kept, sizeof kept, "%s", name);
    // Without a local player's opponent yet, the player is named as the
    // online session knows it.
    if (kept[0] == '\0' && !OnlineGameService::Get().FindLocalSessionPlayer(kept, int(sizeof kept)))
        kept[0] = '\0';
    kept[sizeof kept - 1] = '\0';
    manager->CreateOpponent(kept, key);
}

void GOnlinePeerRace::EnterHub(uint32_t key) {
    if (GOpponent* opponent = Find(key)) opponent->SetReady();
}

void GOnlinePeerRace::PrepareOpponent(uint32_t key) {
    if (GOpponent* opponent = Find(key)) opponent->SetReady();
}

// The opponent takes its grid position as its racer slot, which the race's
// preparation orders the grid by (an online race assigns none of its own).
void GOnlinePeerRace::SetGridPosition(uint32_t key, uint32_t position) {
    GOpponent* opponent = Find(key);
    // Positions 0 to 7 are taken; 8 and above, which includes a negative number turned unsigned,
    // change neither the map nor the opponent.
    if (opponent == nullptr || position >= 8u) return;
    grid_[key] = int(position);
    opponent->SetRacerSlot(int(position));
}

int GOnlinePeerRace::GridPosition(uint32_t key) const {
    const auto it = grid_.find(key);
    return it != grid_.end() ? it->second : -1;
}

void GOnlinePeerRace::CreateAiOpponent(uint32_t key, uint32_t carKey, bool simulatedHere) {
    GOpponentManager* manager = Manager();
    if (manager == nullptr) return;
    GOpponent* opponent = simulatedHere ? manager->CreateLocalAIOpponent(carKey, key, -1)
                                        : manager->CreateRemoteAIOpponent(carKey, key);
    if (opponent != nullptr) opponent->SetReady();
}

void GOnlinePeerRace::TakeOverAiOpponent(uint32_t key) {
    if (GOpponentManager* manager = Manager()) manager->TakeOverRemoteAI(key);
}

int GOnlinePeerRace::CurrentHeatNumber() {
    const GEvent* event = GEvent::Get();
    return event != nullptr ? event->GetHeat() : 0;
}

// Finds or makes the car-state player and ties it to the racer's present vehicle. A second call
// with the same vehicle returns the same player untouched; a changed vehicle resets the player in
// place.
ExtrapolatedCar* GOnlinePeerRace::CarStatePlayer(uint32_t key) {
    const GRacerInfo* racer = RacerOf(key);
    if (racer == nullptr || racer->simable == nullptr) return nullptr;
    const ShadowVehicle vehicle = ISimable::HandleValue(racer->simable);
    auto it = cars_.find(key);
    if (it == cars_.end()) {
        // Not null here, because RacerOf above has already found this key's opponent.
        const GOpponent* opponent = Find(key);
        auto car =
            std::make_unique<ExtrapolatedCar>(QuantizedCarState::kOnlineRacer, opponent->IsLocal() ? 0 : -1);
        it = cars_.emplace(key, std::move(car)).first;
    } else if (carVehicles_[key] == vehicle) {
        return it->second.get();
    }
    // A new racer, or the same key on a new race's car: its states start
    // over (a player kept from the last race would refuse every state
    // older than that race's last).
    it->second->Reset(vehicle);
    // Noted so that the next call with this vehicle returns early. A player just made gets here
    // too, whatever vehicle the map still holds for its key.
    carVehicles_[key] = vehicle;
    return it->second.get();
}

// When the state is not used the stream is left where it was; received_ counts just the states
// handed to the player.
void GOnlinePeerRace::ReadCarState(uint32_t key, BitStream& stream) {
    const GOpponent* opponent = Find(key);
    // A machine's own racers are driven here; their states are not read back.
    if (opponent == nullptr || opponent->IsLocal()) return;
    ExtrapolatedCar* car = CarStatePlayer(key);
    if (car == nullptr) return;
    car->ReceiveState(stream, kCarStateFlags, CarStateWorldService::Get().MasterTime());
    ++received_[key];
}

int GOnlinePeerRace::ReceivedCarStates(uint32_t key) const {
    const auto it = received_.find(key);
    return it != received_.end() ? it->second : 0;
}

int GOnlinePeerRace::CarStateRacerCount() {
    // Refilled from the start on each call. CarStateRacerKey reads what the last call left, so the
    // count has to be asked for first.
    localCount_ = 0;
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return 0;
    for (int i = 0; i < race->GetRacerCount() && localCount_ < 8; ++i) {
        const GRacerInfo* racer = race->GetRacerInfoByIndex(i);
        const GOpponent* opponent = racer != nullptr ? racer->opponent : nullptr;
        if (opponent == nullptr || !opponent->IsLocal() || OpponentKind(opponent->GetKey()) != 3) continue;
        // Makes or resets the player ahead of the write, and leaves out a racer without a vehicle,
        // for which WriteCarState would return false.
        if (CarStatePlayer(opponent->GetKey()) == nullptr) continue;
        localKeys_[localCount_++] = opponent->GetKey();
    }
    return localCount_;
}

uint32_t GOnlinePeerRace::CarStateRacerKey(int index) {
    return index >= 0 && index < localCount_ ? localKeys_[index] : 0;
}

bool GOnlinePeerRace::WriteCarState(uint32_t key, BitStream& stream) {
    const GRacerInfo* racer = RacerOf(key);
    ExtrapolatedCar* car = CarStatePlayer(key);
    if (racer == nullptr || car == nullptr) return false;
    // The racer's present state, stamped with the race's master time.
    car->WriteState(ISimable::HandleValue(racer->simable), CarStateWorldService::Get().MasterTime());
    car->WriteLatest(stream, kCarStateFlags);
    return true;
}

// record must hold at least 112 bytes; because they are copied into a block first, it may lie at
// an address of any alignment.
void GOnlinePeerRace::SetOfficialResult(uint32_t key, const uint8_t* record) {
    GRacerInfo* racer = RacerOf(key);
    if (racer == nullptr || record == nullptr) return;
    RacerResults block;
    static_assert(sizeof block == 112);
    std::memcpy(&block, record, sizeof block);
    racer->CopyResults(block);
}

// Shown to local humans whose racer state is 3 to 10. There is one text buffer of 96 bytes, so
// longer text is cut, and a second call before the flasher is shown replaces the first text.
void GOnlinePeerRace::ShowPlayerLeft(const char* name) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return;
    // The text outlives this call: the flasher is shown a frame later.
    std::snprintf(leftText_, sizeof leftText_, "%s\n%s",
                  RaceWorldService::Get().GetLanguageText(kPlayerLeftText), name != nullptr ? name : "");
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo* racer = race->GetRacerInfoByIndex(i);
        if (racer == nullptr || racer->opponent == nullptr || !racer->opponent->IsLocalHuman()) continue;
        if (InRaceState(racer->state))
            EFlasherGeneric::Post(RacerVehiclesService::Get().PlayerNumber(racer->simable), leftText_, 0u,
                                  kZoomInWhite, 1, 1, 3);
    }
}

void GOnlinePeerRace::FinishLeavingRacer(uint32_t key, int32_t reason) {
    GRacerInfo* racer = RacerOf(key);
    if (racer == nullptr) return;
    // The message is posted while the racer still counts as started and can collide; both are
    // taken away after it.
    Hermes::MNotifyRacerFinished finished(racer->simable, reason);
    finished.Post(Hermes::Ports::kGameplay);
    racer->flags &= ~uint32_t(kRacerStarted);
    racer->SetCollisionEnabled(false);
}

void GOnlinePeerRace::RemoveOpponent(uint32_t key) {
    GOpponentManager* manager = Manager();
    GOpponent* opponent = Find(key);
    if (manager == nullptr || opponent == nullptr) return;
    // What is filed under the key goes first; opponent must not be used once
    // DestroyMarkedOpponents has run.
    cars_.erase(key);
    grid_.erase(key);
    received_.erase(key);
    // Every kind goes through the manager's clean-up of marked opponents.
    opponent->MarkForRemoval();
    manager->DestroyMarkedOpponents();
}

const char* GOnlinePeerRace::OpponentName(uint32_t key) {
    const GOpponent* opponent = Find(key);
    return opponent != nullptr ? opponent->GetName() : "";
}

// Takes in the record that GOnlineMatchmakingCareer::GetCustomRaceDay fills. The fields go into a
// fresh record, which then replaces the hub's in one step. An event's lapRule is not passed on, as
// SetEvent is given the race and its laps.
uint32_t GOnlinePeerRace::InstallCustomRaceDay(const OnlineCustomRaceDay& day) {
    GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr ? game->GetCustomHub(-1) : nullptr;
    if (hub == nullptr) return 0;
    Gameplay::GHubRecord record;
    record.SetTrack(day.trackKey);
    record.SetDifficulty(int32_t(day.difficulty));
    record.SetRepairMarkers(int32_t(day.repairMarkers));
    const uint32_t events =
        day.eventCount < Gameplay::GHubRecord::kMaxEvents ? day.eventCount : Gameplay::GHubRecord::kMaxEvents;
    // Each event is rebuilt from this machine's race data with the laps
    // sent, as every stored race day is.
    for (uint32_t i = 0; i < events; ++i)
        record.SetEvent(int(i), day.events[i].raceKey, int32_t(day.events[i].laps));
    record.SetNumEvents(events);
    char text[OnlineCustomRaceDay::kNameSize];
    std::snprintf(text, sizeof text, "%s", day.name);
    record.SetRaceName(text);
    record.SetPlayMode(day.playMode);
    record.SetIsShared(day.isShared);
    record.SetLoaded(day.flag != 0);
    char guid[OnlineCustomRaceDay::kGuidSize];
    std::snprintf(guid, sizeof guid, "%s", day.guid);
    record.SetGUID(guid);
    for (int i = 0; i < OnlineCustomRaceDay::kCarModes; ++i)
        record.SetPresetCar(i, day.presetCars[i]);
    record.SetBackupCarMode(int32_t(day.backupCarMode));
    record.SetIsChallenge(day.isChallenge != 0);
    hub->SetHubRecord(record);
    return hub->GetCollectionKey();
}

// Grid positions are kept; RemoveOpponent erases them key by key. localCount_ goes back to 0 so
// that CarStateRacerKey no longer hands out the old race's racers.
void GOnlinePeerRace::ClearCarStates() {
    cars_.clear();
    carVehicles_.clear();
    received_.clear();
    localCount_ = 0;
}

GOnlinePeerRace& TheOnlinePeerRace() {
    static GOnlinePeerRace race;
    return race;
}
