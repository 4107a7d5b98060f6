/*
 * Answers what career, hub and game code ask through service interfaces by forwarding to the
 * career game, movie player, current event, activities and game flow. The objects are looked up at
 * the time of the call, and a missing one leads to the base class's answer, an empty result or no
 * action. Some answers pass through the installed KelmorathServices, so InstallCareerServices has
 * to run before they are asked for. The career objects themselves are made and dropped separately,
 * by StartCareerObjects and StopCareerObjects.
 */
#include "gameplay/CareerWiring.h"

#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GActivity.h"
#include "gameplay/GEvent.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManager.h"
#include "gameplay/GMoviePlayer.h"

namespace {

// These three own the start-up objects; the service methods reach the game and the movie player
// through their Get() instead.
GMoviePlayer* gStartupMovies = nullptr;
GKelmorathGame* gStartupGame = nullptr;
GCareer* gStartupCareer = nullptr;

} // namespace

// Copies kMaxData bytes from each slot whatever its length says, so the length has to travel
// beside the data. The list is cleared first, so without a career game the caller gets no slots
// instead of old ones.
void GameplayCareerSection::GetVehicleSlots(std::vector<CareerVehicleSlot>& out) {
    out.clear();
    const GKelmorathGame* game = GKelmorathGame::Get();
    if (!game) return;
    for (const GKelmorathGame::SavedSlot& s : game->SaveDamageSlots())
        out.push_back(CareerVehicleSlot{static_cast<uint32_t>(s.car), s.player, s.length,
                                        std::vector<uint8_t>(s.data, s.data + CareerVehicleSlot::kMaxData)});
}

void GameplayCareerSection::SetVehicleSlots(const std::vector<CareerVehicleSlot>& slots) {
    GKelmorathGame* game = GKelmorathGame::Get();
    if (!game) return;
    // Holds bare pointers into the buffers of slots, which must stay alive and unchanged until
    // LoadDamageSlots returns. A slot with fewer than kDamageDataSize bytes is left out, so the
    // game may receive fewer slots than were passed in.
    std::vector<GKelmorathGame::SavedSlot> saved;
    for (const CareerVehicleSlot& s : slots)
        if (s.data.size() >= GKelmorathGame::kDamageDataSize)
            saved.push_back({static_cast<int32_t>(s.carKey), s.player, s.length, s.data.data()});
    game->LoadDamageSlots(saved);
}

// Without a career game the base class answers; the setter has no such fallback and drops the
// counts.
void GameplayCareerSection::GetTrackRecordCounts(uint32_t out[4]) {
    if (const GKelmorathGame* game = GKelmorathGame::Get())
        game->GetTrackRecordCounts(out);
    else
        CareerSectionParts::GetTrackRecordCounts(out);
}

void GameplayCareerSection::SetTrackRecordCounts(const uint32_t counts[4]) {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->SetTrackRecordCounts(counts);
}

// Zero means either that no flag is set or that there is no career game.
uint8_t GameplayCareerSection::GetEliteMovieFlags() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    return game ? game->GetEliteMovieFlags() : 0;
}

void GameplayCareerSection::SetEliteMovieFlags(uint8_t flags) {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->SetEliteMovieFlags(flags);
}

// Sizing, writing and reading each choose between the movie player and the base class on their
// own, so the movie player must not be made or dropped halfway through a save or load.
uint32_t GameplayCareerSection::MovieSectionSize(uint32_t offset) {
    const GMoviePlayer* movies = GMoviePlayer::Get();
    return movies ? movies->SaveSize(offset) : CareerSectionParts::MovieSectionSize(offset);
}

void GameplayCareerSection::WriteMovieSection(uint8_t* out, uint32_t offset) {
    if (const GMoviePlayer* movies = GMoviePlayer::Get())
        movies->WriteSave(out, offset);
    else
        CareerSectionParts::WriteMovieSection(out, offset);
}

int32_t GameplayCareerSection::ReadMovieSection(const uint8_t* in, uint32_t available, uint32_t offset) {
    GMoviePlayer* movies = GMoviePlayer::Get();
    return movies ? movies->ReadSave(in, available, offset)
                  : CareerSectionParts::ReadMovieSection(in, available, offset);
}

void GameplayCareerSection::ClearMovieQueue() {
    if (GMoviePlayer* movies = GMoviePlayer::Get()) movies->ClearQueue();
}

GHub* GameplayCareerSection::CurrentHub() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    return game ? game->GetCurrentHub() : nullptr;
}

// Goes through the installed services to GameplayKelmorathServices, which asks the flow manager.
int GameplayCareerSection::GameFlowState() {
    return KelmorathServicesService::Get().GameFlowState();
}

bool GameplayCareerSection::BootedIntoCareer() {
    return KelmorathServicesService::Get().BootsIntoCareer();
}

void GameplayCareerServices::EmptyPlayedMovies() {
    if (GMoviePlayer* movies = GMoviePlayer::Get()) movies->EmptyPlayed();
}

void GameplayCareerServices::StartNewCareerGame() {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->NewCareer();
}

void GameplayHubServices::RestartActivity(uint32_t collectionKey) {
    // An unknown key does nothing. A known activity is deactivated before it is activated again,
    // so the order of the two calls matters.
    if (GActivity* activity = GManager::FindActivityByKey(collectionKey)) {
        activity->Deactivate();
        activity->Activate();
    }
}

bool GameplayHubServices::IsOnlineGameMode() {
    // The leading :: picks the free function; without it the name would mean this method, which
    // would call itself without end.
    return ::IsOnlineGameMode();
}

void GameplayHubServices::SendHubEventStarted() {
    Hermes::MHubEventStarted message;
    message.Send(Hermes::Ports::kGameplay);
}

void GameplayHubServices::SendHubCarChanged(int car, int player) {
    Hermes::MHubCarChanged message;
    message.CarHandle = static_cast<uint32_t>(car);
    message.PlayerIndex = player;
    message.Send(Hermes::Ports::kFrontend);
}

void GameplayHubServices::SendMovieFinished() {
    Hermes::MNotifyMovieFinished message;
    message.Send(Hermes::Ports::kGameplay);
}

int GameplayHubServices::LocalPlayerCount() {
    return KelmorathServicesService::Get().LocalPlayerCount();
}

void GameplayHubServices::ClearCareerVehicleSlots() {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->ClearDamageSlots();
}

int GameplayHubServices::GetHubCar(int player) {
    return KelmorathServicesService::Get().GetHubCar(player);
}

void GameplayHubServices::SetHubCar(int player, int car) {
    KelmorathServicesService::Get().SetHubCar(player, car);
}

void GameplayHubServices::PlaceHubCar(int car, int player, uint32_t carLocation) {
    // CreateHubCar takes the player before the car, the reverse of this method. Both are ints
    // here, so a mix-up would compile quietly.
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->CreateHubCar(player, car, carLocation);
}

uint32_t GameplayHubServices::StartEventActivity(uint32_t raceKey, bool practice) {
    GEvent* event = GEvent::Get();
    // Returns 0 when there is no event to set up.
    return event != nullptr ? event->SetupEvent(raceKey, practice) : 0;
}

bool GameplayHubServices::HasMoviePlayer() {
    return GMoviePlayer::Get() != nullptr;
}

int GameplayKelmorathServices::GameFlowState() {
    return static_cast<int>(TheGameFlowManager().GetState());
}

void GameplayKelmorathServices::LoadRegion() {
    // Loads the region last given to SetRegion, which has to be called first; until then it is 0.
    TheGameFlowManager().LoadRegion(mRegion);
}

void GameplayKelmorathServices::PostCommitAudioAssets() {
    EventSys::Post<ECommitAudioAssets>(EventSys::kGeneralQueue);
}

void StartCareerObjects() {
    // Drops an earlier set, so a second start does not leak it. The game is made before the
    // career, whose constructor takes its hub and tier lists.
    StopCareerObjects();
    gStartupMovies = new GMoviePlayer();
    gStartupGame = new GKelmorathGame();
    gStartupCareer = new GCareer(gStartupGame->HubList(), gStartupGame->TierList());
}

void StopCareerObjects() {
    // The career goes before the game whose lists it was given. Deleting null does nothing and
    // each pointer is cleared, so stopping twice, or before any start, is harmless.
    delete gStartupCareer;
    gStartupCareer = nullptr;
    delete gStartupGame;
    gStartupGame = nullptr;
    delete gStartupMovies;
    gStartupMovies = nullptr;
}

void InstallCareerServices() {
    // Function statics keep the installed pointers valid after this returns, and a repeat call
    // installs the same four objects again.
    static GameplayCareerSection section;
    static GameplayCareerServices career;
    static GameplayHubServices hubs;
    static GameplayKelmorathServices game;
    KelmorathServicesService::Install(&game);
    CareerSectionPartsService::Install(&section);
    CareerServicesService::Install(&career);
    HubServicesService::Install(&hubs);
}
