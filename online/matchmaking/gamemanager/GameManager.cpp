#include "online/matchmaking/gamemanager/GameManager.h"

#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Telemetry.h"

namespace Zorv {

void GameManager::Init(const GameLinkConfig& config, int32_t listenPort, int64_t localUserId) {
    Shutdown();
    localUserId_ = localUserId;
    port_ = New<GameListenPort>(config, localUserId);
    if (port_ != nullptr) port_->Open(listenPort);
}

void GameManager::Shutdown() {
    while (count_ > 0) {
        Release(games_[--count_]);
        games_[count_] = Entry();
    }
    if (port_ != nullptr) Delete(port_);
    port_ = nullptr;
}

GameManagerHostedGame* GameManager::Add(bool hosted) {
    if (count_ == kMaxGames) return nullptr;
    GameManagerHostedGame* game = New<GameManagerHostedGame>(listener_);
    if (game == nullptr) return nullptr;
    game->SetMaxPlayers(maxPlayers_);
    games_[count_++] = {game, hosted, false, nullptr};
    return game;
}

void GameManager::AttachLobby(Entry& entry, uint32_t lobbyId, uint32_t gameId) {
    if (channel_ == nullptr) return;
    entry.lobby = New<GameLobbyLink>(*channel_, int32_t(lobbyId), int32_t(gameId));
    entry.game->SetLobby(entry.lobby);
}

void GameManager::Release(const Entry& entry) {
    // The game may still tell its lobby link of leaving players.
    Delete(entry.game);
    if (entry.lobby != nullptr) Delete(entry.lobby);
}

bool GameManager::OnLobbyNotice(const Packet& notice, uint32_t now) {
    const int32_t lid = notice.GetNumber("LID", 0);
    const int32_t gid = notice.GetNumber("GID", 0);
    for (int32_t i = 0; i < count_; ++i) {
        const Entry& entry = games_[i];
        if (entry.lobby == nullptr || entry.lobby->LobbyId() != lid || entry.lobby->GameId() != gid) continue;
        // The link checks the game's end record and logs a miss itself.
        return entry.lobby->OnNotice(*entry.game, notice, now);
    }
    DebugPrintf(128, "TID %i (LR=%i, GR=%i): Game not found in GameManager!", int(notice.tid), lid, gid);
    return false;
}

void GameManager::OnLobbyReply(const Packet& reply) {
    // Each link knows only the transaction ids it sent.
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].lobby != nullptr) games_[i].lobby->OnReply(*games_[i].game, reply.tid, reply);
}

GameManagerHostedGame* GameManager::HostGame(const GameProperties& properties, const RosterElement& self,
                                             uint32_t lobbyId, uint32_t gameId) {
    bool hosting = false;
    for (int32_t i = 0; i < count_; ++i)
        hosting = hosting || (games_[i].hosted && games_[i].game->EndRecord().reason == 0);
    GameManagerHostedGame* game = Add(true);
    if (game == nullptr) return nullptr;
    game->Configure(port_, lobbyId, gameId, self.playerId, localUserId_);
    AttachLobby(games_[count_ - 1], lobbyId, gameId);
    if (hosting) {
        game->SetEndRecord({5, -618, 0});
        return game;
    }
    if (game->HostGame(properties, self) == 0) game->SetGameState(5);
    return game;
}

GameManagerHostedGame* GameManager::JoinGame(uint32_t lobbyId, uint32_t gameId, int32_t localPlayerId) {
    GameManagerHostedGame* game = Add(false);
    if (game == nullptr) return nullptr;
    game->Configure(port_, lobbyId, gameId, localPlayerId, localUserId_);
    AttachLobby(games_[count_ - 1], lobbyId, gameId);
    game->SetGameState(1);
    return game;
}

GameManagerHostedGame* GameManager::FindGame(uint32_t lobbyId, uint32_t gameId) const {
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].game->GetLobbyId() == lobbyId && games_[i].game->GetGameId() == gameId)
            return games_[i].game;
    return nullptr;
}

void GameManager::Report(const Entry& entry) {
    if (listener_ == nullptr) return;
    const GameEndRecord& end = entry.game->EndRecord();
    const bool joined = entry.game->GameState() == 5 || entry.game->GameState() == 7 ||
                        entry.game->GameState() == 8 || entry.hosted;
    switch (end.reason) {
    case 1:
        if (joined)
            listener_->OnGameLost();
        else
            listener_->OnGameJoined(nullptr, -603, 0, nullptr);
        break;
    case 2:
        TelemetryLogText(uint32_t(NetCode("GMGR")), uint32_t(NetCode("ACTL")), "");
        listener_->OnGameEnded();
        break;
    case 3:
        listener_->OnRemovedFromGame(end.code);
        break;
    case 4:
        listener_->OnGameJoined(nullptr, end.code, end.extra, nullptr);
        break;
    case 5:
        listener_->OnGameCreated(nullptr, end.code);
        break;
    case 6:
        listener_->OnGameJoined(nullptr, -606, 0, nullptr);
        break;
    default:
        break;
    }
}

void GameManager::Idle(uint32_t now) {
    if (port_ != nullptr) port_->Idle();
    for (int32_t i = 0; i < count_; ++i) {
        Entry& entry = games_[i];
        if (entry.game->EndRecord().reason != 0) continue;
        entry.game->Update(now);
        if (entry.hosted && !entry.created && entry.game->EndRecord().reason == 0) {
            entry.created = true;
            TelemetryLogText(uint32_t(NetCode("GMGR")), uint32_t(NetCode("ACTC")), "");
            if (listener_ != nullptr) listener_->OnGameCreated(entry.game, 0);
        }
    }
    // Ended games go, each reported once.
    for (int32_t i = 0; i < count_;) {
        if (games_[i].game->EndRecord().reason == 0) {
            ++i;
            continue;
        }
        const Entry entry = games_[i];
        for (int32_t k = i + 1; k < count_; ++k)
            games_[k - 1] = games_[k];
        games_[--count_] = Entry();
        Report(entry);
        Release(entry);
    }
}

} // namespace Zorv
