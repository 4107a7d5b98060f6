/*
 * Answers the data layer's online questions and passes its requests on to online play. The hub,
 * the active game and the matchmaking manager are looked up afresh on every call, and a missing
 * one gives zero, null or false instead of an error. Only the name buffers that GetPlayer fills
 * are kept between calls. Photo calls go on to OnlinePhotoWiring, and matchmaking requests share
 * one helper that tests for the manager.
 */
#include "game/program/OnlinePlayForDAL.h"

#include "game/program/OnlinePhotoWiring.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/screens/GameMessenger.h"

bool OnlinePlayForDAL::HasOnlineHub() {
    return GetOnlineHub() != nullptr;
}

// Without a hub this gives 0, so a caller that must tell a missing hub from a zero reading asks
// HasOnlineHub.
float OnlinePlayForDAL::HubSecondsLeft() {
    const OnlineHub* hub = GetOnlineHub();
    return hub != nullptr ? hub->GetTimerRemaining() : 0.0f;
}

int OnlinePlayForDAL::HubState() {
    const OnlineHub* hub = GetOnlineHub();
    return hub != nullptr ? hub->room.GetRoomValue() : 0;
}

const char* OnlinePlayForDAL::HubPersonaName() {
    const OnlineHub* hub = GetOnlineHub();
    return hub != nullptr ? hub->GetLeader() : nullptr;
}

bool OnlinePlayForDAL::HubFlag() {
    const OnlineHub* hub = GetOnlineHub();
    return hub != nullptr && hub->event.collisions;
}

// A number outside 1 to 3 answers false, just as a missing hub does.
bool OnlinePlayForDAL::HubQuery(int n) {
    const OnlineHub* hub = GetOnlineHub();
    if (hub == nullptr) return false;
    switch (n) {
    case 1:
        return hub->room.IsTimerRunning();
    case 2:
        return hub->room.IsTimerSecondMode();
    case 3:
        return hub->room.IsRoomStateBelow3();
    default:
        return false;
    }
}

bool OnlinePlayForDAL::HubReady() {
    const OnlineHub* hub = GetOnlineHub();
    return hub != nullptr && hub->IsRoomIdle();
}

bool OnlinePlayForDAL::ClockDelta(float& seconds) {
    const bool synced = IsOnlineClockSynced();
    // Written in both cases, so a caller that adds the delta without looking at the result moves
    // on by nothing.
    seconds = synced ? GetOnlineClockDelta() : 0.0f;
    return synced;
}

int32_t OnlinePlayForDAL::GameValue() {
    const ActiveGame* game = GetActiveGame();
    return game != nullptr ? game->GetGameKind() : 0;
}

bool OnlinePlayForDAL::HasActiveGame() {
    return GetActiveGame() != nullptr;
}

bool OnlinePlayForDAL::IsOnlineRaceActive() {
    return OnlineGameService::Get().IsOnlineRaceActive();
}

int OnlinePlayForDAL::PlayerCount() {
    const ActiveGame* game = GetOnlineActiveGame();
    return game != nullptr ? game->GetPlayerCount() : 0;
}

// When there is no such player the result is false and out is left untouched.
bool OnlinePlayForDAL::GetPlayer(int i, DALOnlinePlayer& out) {
    OnlineActiveGameManager* manager = GetOnlineActiveGameManager();
    ActiveGame* game = manager != nullptr ? manager->Game() : nullptr;
    const OnlineGamePlayer* player = game != nullptr ? game->GetPlayer(i) : nullptr;
    if (player == nullptr) return false;
    // Each index has its own buffer, so asking for player 1 leaves player 0's name in place.
    char* name = names_[i % ActiveGame::kMaxPlayers];
    // Emptied first, so that without a peer game the name is an empty string and not the one from
    // an earlier call.
    name[0] = '\0';
    if (OnlinePeerGame* peer = manager->PeerGame()) peer->PlayerName(player->playerId, name, kNameSize);
    out.personaName = name;
    out.clanTag = player->clubTag;
    // What the player's own messages report: its latency band and voice
    // state, and its activity in the hub as its readiness.
    out.values[0] = player->latencyBand;
    out.values[1] = player->voiceState;
    out.ready = player->active ? 1 : 0;
    out.opponentKey = player->opponentKey;
    return true;
}

void OnlinePlayForDAL::LeaveGame() {
    OnlineGameService::Get().LeaveActiveGame();
}

bool OnlinePlayForDAL::UploadPhoto(int32_t carKey, int slot) {
    return OnlinePhotoWiring::Upload(carKey, slot);
}

void OnlinePlayForDAL::CancelPhoto() {
    OnlinePhotoWiring::Cancel();
}

bool OnlinePlayForDAL::GetPhotoRequest(DALPhotoRequest& out) {
    return OnlinePhotoWiring::Request(out);
}

// The arguments go unused, the callback included: the overwrite sends the photo already prepared.
bool OnlinePlayForDAL::SendBlob(const char*, const void*, uint32_t, void (*)(void*, int), void*, uint32_t) {
    return OnlinePhotoWiring::Overwrite();
}

// Runs the request before returning. True means that a manager was there to take it, not that a
// match was found or even that the search began.
template <class F> bool OnlinePlayForDAL::Matchmaking(F request) {
    OnlineMatchmakingManager* manager = GetOnlineMatchmakingManager();
    if (manager == nullptr) return false;
    request(*manager);
    return true;
}

bool OnlinePlayForDAL::StartQuickMatch(uint32_t hub) {
    return Matchmaking([hub](OnlineMatchmakingManager& m) { m.StartQuickMatch(int32_t(hub)); });
}

bool OnlinePlayForDAL::StartQuickMatchFreestyle(uint32_t kind) {
    // The cast keeps the low eight bits, so a kind of 258 would arrive as 2.
    return Matchmaking([kind](OnlineMatchmakingManager& m) { m.StartQuickMatchFreestyle(uint8_t(kind)); });
}

bool OnlinePlayForDAL::StartCustomRaceDayMultiplayerHub(const uint32_t words[4], const uint8_t bytes[2]) {
    // The lambda holds only pointers to the caller's arrays, which is sound because Matchmaking
    // calls it before returning and does not store it.
    return Matchmaking([words, bytes](OnlineMatchmakingManager& m) {
        m.StartCustomRaceDayMultiplayerHub(uint8_t(words[0]), int32_t(words[1]), words[2], uint8_t(words[3]),
                                           bytes[0], bytes[1]);
    });
}

bool OnlinePlayForDAL::ContinueSearchQuickMatchFreestyle() {
    return Matchmaking([](OnlineMatchmakingManager& m) { m.ContinueSearchQuickMatchFreestyle(); });
}

bool OnlinePlayForDAL::CancelQuickMatch() {
    return Matchmaking([](OnlineMatchmakingManager& m) { m.CancelQuickMatch(); });
}

void OnlinePlayForDAL::SetPresence(int value) {
    GameMessenger::SetPresence(value);
}
