/*
 * Answers a LAN lobby's questions about the game manager's games and builds the lobbies that ask
 * them. Each question about a game looks it up afresh by gid under the fixed LAN lobby id, so no
 * game pointer is kept between calls. The stored local name and user id are the only state kept
 * here besides the manager reference; making a lobby refreshes them when a user is available, and
 * describing a hosted game falls back on them when it has no local player.
 */
#include "online/matchmaking/gamemanager/LanGames.h"

#include "core/Format.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/AttributeMap.h"
#include "online/service/CindraUserManager.h"

namespace Zorv {

namespace {

// Appends after the pairs already in out, without resetting its count. A null map adds nothing.
void CopyAttributes(const AttributeMap* map, LanAttributes& out) {
    if (map == nullptr) return;
    char key[kLanTextSize], value[kLanTextSize];
    AttributeIterator at = map->Begin();
    while (out.count < LanAttributes::kMaxPairs && map->Next(at, key, sizeof key)) {
        // A key whose text can't be read is skipped and uses up none of the kMaxPairs slots.
        if (!map->GetText(key, value, sizeof value)) continue;
        out.AddPair(key, value);
    }
}

} // namespace

void GameManagerLanGames::SetLocalUser(const char* name, int64_t userId) {
    FormatStringN(name_, sizeof(name_), "%s", name != nullptr ? name : "");
    userId_ = userId;
}

GameManagerHostedGame* GameManagerLanGames::Find(int32_t gid) const {
    return manager_.FindGame(uint32_t(kLanLobbyId), uint32_t(gid));
}

bool GameManagerLanGames::DescribeHosted(int32_t gid, LanHostedState& state, LanMessage& out) {
    GameManagerHostedGame* game = Find(gid);
    // Fails before anything is written, so state and out keep their old contents when this machine
    // isn't the host.
    if (game == nullptr || !game->IsHost()) return false;
    const GameProperties& p = game->Properties();
    state.state = game->GameState();
    state.joinStatus = LobbyJoinStatus(*game);
    LanGameRecord& r = out.game;
    r.gid = gid;
    FormatStringN(r.name, sizeof(r.name), "%s", p.name);
    r.type = 0;
    r.participantCapacity = p.participantCapacity;
    r.participants = uint16_t(game->CurrentCount(0));
    r.observerCapacity = p.observerCapacity;
    r.observers = uint16_t(game->CurrentCount(1));
    r.linkPort = uint16_t(kGameLinkPort);
    r.connected = uint16_t(game->ConnectedCount());
    r.listed = uint16_t(game->PlayerCount());
    const GameManagerPlayer* self = game->LocalPlayer();
    FormatStringN(r.hostName, sizeof(r.hostName), "%s", self != nullptr ? self->userName : name_);
    r.hostUserId = self != nullptr ? self->userId : userId_;
    r.access = int8_t(state.joinStatus);
    // With no lobby for the game, the attributes and details stay as the caller passed them in.
    if (const GameLobbyLink* lobby = manager_.LobbyOf(game)) {
        CopyAttributes(lobby->GetGameAttributes(), r.attributes);
        CopyAttributes(lobby->GetGameDetails(), out.details);
    }
    out.playerCount = 0;
    for (int32_t i = 0; i < game->PlayerCount() && out.playerCount < kLanMaxPlayers; ++i) {
        const GameManagerPlayer* player = game->PlayerAt(i);
        // Only players in state 6 get a record, so playerCount can be lower than listed: with 5
        // players, 2 of them in other states, listed is 5 but 3 records are written.
        if (player == nullptr || player->state != 6) continue;
        LanPlayerRecord& rec = out.players[out.playerCount++];
        rec.id = uint16_t(player->playerId);
        rec.userId = player->userId;
        FormatStringN(rec.name, sizeof(rec.name), "%s", player->userName);
        rec.attributes.count = 0;
    }
    return true;
}

// Returns how many entries were filled, at most max. If the game isn't found it returns 0 and
// leaves host unset.
int32_t GameManagerLanGames::TransferPlayers(int32_t gid, LanTransferPlayer* players, int32_t max,
                                             int32_t& host) {
    GameManagerHostedGame* game = Find(gid);
    if (game == nullptr) return 0;
    host = game->HostPlayerId();
    int32_t n = 0;
    for (int32_t i = 0; i < game->PlayerCount() && n < max; ++i)
        if (const GameManagerPlayer* player = game->PlayerAt(i))
            players[n++] = {player->playerId, player->type == 1};
    return n;
}

bool GameManagerLanGames::IsPlayerAddress(int32_t gid, int32_t playerId, uint32_t address) {
    GameManagerHostedGame* game = Find(gid);
    const GameManagerPlayer* player = game != nullptr ? game->FindPlayer(playerId) : nullptr;
    // Zero is refused first, as it would otherwise match a player's address slot that holds zero.
    if (player == nullptr || address == 0) return false;
    return player->address.address[0] == address || player->address.address[1] == address;
}

bool GameManagerLanGames::HasLiveGame(int32_t gid) {
    GameManagerHostedGame* game = Find(gid);
    // An end reason of 0 counts as still live.
    return game != nullptr && game->EndRecord().reason == 0;
}

uint16_t GameManagerLanGames::GamePort() {
    return uint16_t(manager_.GetListenPort());
}

Transport* GameManagerLanLobbyMaker::MakeLanLobby(Transport* server, const LanLobbySetup& setup) {
    ServiceHubImpl* hub = GetServiceHub();
    CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
    // Runs before the lobby is created, so the lobby starts with the current name and id.
    if (const User* user = users != nullptr ? users->GetUser() : nullptr)
        games_.SetLocalUser(user->name, int64_t(user->id));
    LanLobby* lobby = LanLobby::Create(server, &games_);
    if (lobby == nullptr) return nullptr;
    lobby->Start(setup.port, setup.identity, setup.localAddress, setup.now);
    return lobby;
}

} // namespace Zorv
