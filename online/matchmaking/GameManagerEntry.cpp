#include "online/matchmaking/GameManagerEntry.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LanGames.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/matchmaking/playnow/PlayNowManagerHubPort.h"
#include "online/service/Allocator.h"
#include "online/service/CindraUserManager.h"
#include "online/service/IdleClient.h"
#include "online/service/PlayNowService.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"

namespace Zorv {

namespace {

class GameManagerEntry final : public ServiceRegistrationEntry, public IdleClient, public GamePlayerQuery {
public:
    void Destroy() override {
        Release();
        Delete(this);
    }
    const char* Name() override { return "GameManager"; }

    void Create(ServiceHubImpl* hub) override {
        if (hub == nullptr || hub_ != nullptr) return;
        hub_ = hub;
        if (hub->Accessor(PlayNowHubPort::kPlayNowServicePosition) == nullptr) {
            service_ = PlayNowService::Create(hub);
            hub->SetService(PlayNowHubPort::kPlayNowServicePosition, service_);
        }
        port_ = New<PlayNowManagerHubPort>(*hub, &GameManagerEntry::StartGamesOf, this);
        playNow_ = port_ != nullptr ? New<PlayNowManager>(*port_) : nullptr;
        games_ = New<GameManager>();
        client_ = games_ != nullptr ? New<LobbyClient>(*games_) : nullptr;
        lan_ = games_ != nullptr ? New<GameManagerLanLobbyMaker>(*games_) : nullptr;
        if (playNow_ == nullptr || client_ == nullptr || lan_ == nullptr) {
            Release();
            return;
        }
        port_->SetManager(playNow_);
        port_->SetGameManager(games_);
        hub->SetPlayNowManager(playNow_);
        if (Framework* framework = GetFramework()) framework->AddManagedComponent(playNow_);
        games_->SetLobbyChannel(client_);
        games_->SetGameBrowser(&playNow_->Browser());
        hub->SetGameManager(games_);
        // The hub's LAN mode answers from this manager's games.
        hub->SetLanLobbyMaker(lan_);
        hub->AddIdle(this);
        // The messenger's buddy entries ask this manager whether a user
        // already plays in the peer game in progress.
        if (CindraUserManager* users = hub->GetCindraUserManager()) users->SetGamePlayerQuery(this);
    }

    void DestroyObjects(ServiceHubImpl*) override { Release(); }

    // The hub's idle pass: the lobby notices follow the connection that
    // exists; the games run.
    void Idle(uint32_t now) override {
        client_->Attach(hub_->Manager(HubConnection::Lobby));
        port_->Poll();
        games_->Idle(now);
    }

    // A player of the current game (joined or hosted, not while joining).
    bool IsCurrentGamePlayer(uint64_t userId) override {
        GameManagerHostedGame* game = games_ != nullptr ? games_->GetCurrentGame() : nullptr;
        if (game == nullptr) return false;
        for (int32_t i = 0; i < game->PlayerCount(); ++i)
            if (uint64_t(game->PlayerAt(i)->userId) == userId) return true;
        return false;
    }

private:
    static void StartGamesOf(void* self) { static_cast<GameManagerEntry*>(self)->StartGames(); }

    // The start-up reply starts the game manager.
    void StartGames() {
        if (games_->Initialized()) return;
        client_->Attach(hub_->Manager(HubConnection::Lobby));
        StartHubGameManager(*games_, *hub_);
    }

    // The game manager first, then the play-now manager, then the service.
    void Release() {
        if (hub_ == nullptr) return;
        hub_->RemoveIdle(this);
        // Before the game manager goes: the user manager outlives it.
        if (CindraUserManager* users = hub_->GetCindraUserManager())
            if (users->GetGamePlayerQuery() == this) users->SetGamePlayerQuery(nullptr);
        if (games_ != nullptr) {
            if (hub_->GetLanLobbyMaker() == lan_) hub_->SetLanLobbyMaker(nullptr);
            if (hub_->GetGameManager() == games_) hub_->SetGameManager(nullptr);
            // The notices of a connection that is still there are taken back.
            if (client_ != nullptr && hub_->Manager(HubConnection::Lobby) != client_->Attached())
                client_->Attach(nullptr);
            // The manager shuts down while its lobby client is alive: leaves
            // sent on the way out go through it.
            games_->Shutdown();
            if (client_ != nullptr) Delete(client_);
            Delete(games_);
            if (lan_ != nullptr) Delete(lan_);
        }
        client_ = nullptr;
        games_ = nullptr;
        lan_ = nullptr;
        // The port's requests are dropped while the manager their answers go
        // to still exists; then the port forgets it.
        if (port_ != nullptr) {
            port_->Drop();
            port_->SetManager(nullptr);
        }
        if (playNow_ != nullptr) {
            if (Framework* framework = GetFramework()) framework->RemoveManagedComponent(playNow_);
            if (hub_->GetPlayNowManager() == playNow_) hub_->SetPlayNowManager(nullptr);
            Delete(playNow_);
            playNow_ = nullptr;
        }
        if (port_ != nullptr) {
            Delete(port_);
            port_ = nullptr;
        }
        if (service_ != nullptr) {
            if (hub_->Accessor(PlayNowHubPort::kPlayNowServicePosition) == service_)
                hub_->SetService(PlayNowHubPort::kPlayNowServicePosition, nullptr);
            service_->Destroy();
            service_ = nullptr;
        }
        hub_ = nullptr;
    }

    ServiceHubImpl* hub_ = nullptr;
    PlayNowService* service_ = nullptr;
    PlayNowManagerHubPort* port_ = nullptr;
    PlayNowManager* playNow_ = nullptr;
    GameManager* games_ = nullptr;
    LobbyClient* client_ = nullptr;
    GameManagerLanLobbyMaker* lan_ = nullptr;
};

} // namespace

void StartHubGameManager(GameManager& games, ServiceHubImpl& hub) {
    const InetAddress& server = hub.Address(HubConnection::Lobby);
    games.SetLobbyAddress(server.address, server.port);
    games.SetLocalAddress(hub.LocalAddress());
    games.SetPlaygroup(&hub.GetPlaygroup());
    TitleParameters* title = TitleParameters::Get();
    int64_t userId = 0;
    if (CindraUserManager* users = hub.GetCindraUserManager())
        if (const User* user = users->GetUser()) userId = int64_t(user->id);
    games.Init(GameLinkConfig::FromTitle(), title != nullptr ? title->GameManager().gameListenPort : 0,
               userId);
}

ServiceRegistrationEntry* CreateGameManagerEntry() {
    return New<GameManagerEntry>();
}

} // namespace Zorv
