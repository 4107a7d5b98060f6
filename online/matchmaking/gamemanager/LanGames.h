#pragma once
// The game manager's games as the LAN lobby sees them: the games this
// machine hosts on the LAN, their players for a host transfer, and where
// each player is known to be.
#include "online/matchmaking/gamemanager/LanLobby.h"
#include "online/service/ServiceHub.h"

#include <cstdint>

namespace Zorv {

class GameManager;
class GameManagerHostedGame;

class GameManagerLanGames final : public LanGameSource {
public:
    explicit GameManagerLanGames(GameManager& manager) : manager_(manager) {}
    // The local user the LAN's enter requests name.
    void SetLocalUser(const char* name, int64_t userId);

    bool DescribeHosted(int32_t gid, LanHostedState& state, LanMessage& out) override;
    int32_t TransferPlayers(int32_t gid, LanTransferPlayer* players, int32_t max, int32_t& host) override;
    bool IsPlayerAddress(int32_t gid, int32_t playerId, uint32_t address) override;
    bool HasLiveGame(int32_t gid) override;
    uint16_t GamePort() override;
    int64_t LocalUserId() override { return userId_; }
    const char* LocalUserName() override { return name_; }

private:
    GameManagerHostedGame* Find(int32_t gid) const;

    GameManager& manager_;
    char name_[kLanTextSize] = {};
    int64_t userId_ = 0;
};

// The service layer's LAN mode for one game manager: the LAN lobbies the
// hub puts in front of (or in place of) its lobby connection answer from
// this manager's games.
class GameManagerLanLobbyMaker final : public LanLobbyMaker {
public:
    explicit GameManagerLanLobbyMaker(GameManager& manager) : games_(manager) {}
    GameManagerLanGames& Games() { return games_; }
    // The logged-in user, when there is one, is the local user the LAN's
    // enter requests name; otherwise the one last set on the games.
    Transport* MakeLanLobby(Transport* server, const LanLobbySetup& setup) override;

private:
    GameManagerLanGames games_;
};

} // namespace Zorv
