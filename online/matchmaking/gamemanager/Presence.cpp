// What an online game shows through the messenger: the local presence while
// the game runs, and the players met in it as recent players.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/service/ServiceHub.h"
#include "online/service/messenger/Communicator.h"

namespace Zorv {

namespace {

// Presence codes of the messenger.
constexpr int32_t kShowChat = 2;
constexpr int32_t kShowGame = 6;

} // namespace

// Either the flag or the LAN lobby id is enough, and such a game is never shown in the messenger.
bool GameManagerHostedGame::InLan() const {
    return lan_ || lobbyId_ == uint32_t(kLanLobbyId);
}

// The gate for the three methods below: null for a LAN game, without a hub or communicator, or
// while not online, and they then do nothing.
Communicator* GameManagerHostedGame::OnlineMessenger() const {
    if (InLan()) return nullptr;
    ServiceHubImpl* hub = GetServiceHub();
    Communicator* c = hub != nullptr ? hub->GetCommunicator() : nullptr;
    return c != nullptr && c->GetState() == Communicator::kOnline ? c : nullptr;
}

void GameManagerHostedGame::RefreshPresence() {
    Communicator* c = OnlineMessenger();
    LocalPresence* presence = c != nullptr ? c->GetLocalUser() : nullptr;
    if (presence == nullptr) return;
    // Only the chat code gives way to the game code; another presence stays as it is, though J is
    // still set and published.
    if (presence->Show() == kShowChat) presence->SetShow(kShowGame);
    const bool observer = local_ != nullptr && local_->type == 1;
    presence->SetJ(!observer && PresenceJoinable());
    presence->PublishPresence();
}

void GameManagerHostedGame::ClearPresence() {
    Communicator* c = OnlineMessenger();
    LocalPresence* presence = c != nullptr ? c->GetLocalUser() : nullptr;
    // Undoes only the game code that RefreshPresence set, so a presence that has changed since is
    // kept.
    if (presence == nullptr || presence->Show() != kShowGame) return;
    presence->SetShow(kShowChat);
    presence->SetJ(false);
    presence->PublishPresence();
}

void GameManagerHostedGame::AddRecentPlayer(const GameManagerPlayer* player) {
    Communicator* c = OnlineMessenger();
    if (c == nullptr || player == nullptr || player == local_ || player->userName[0] == '\0') return;
    // Someone who is already a buddy is not added as a recent player too.
    if (c->FindBuddy(player->userName) != nullptr) return;
    c->AddRecentPlayer(player->userName, 0);
}

} // namespace Zorv
