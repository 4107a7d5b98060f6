#include "online/play/OnlineGameManager.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LanGames.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"
#include "online/service/Allocator.h"
#include "online/service/CindraUserManager.h"
#include "online/service/IdleClient.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"

namespace {

class GameManagerObject final : public OnlineObject, public Zorv::IdleClient {
public:
    void Create() override {
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        if (manager_ != nullptr || hub == nullptr) return;
        manager_ = Zorv::New<Zorv::GameManager>();
        if (manager_ == nullptr) return;
        client_ = Zorv::New<Zorv::LobbyClient>(*manager_);
        lan_ = Zorv::New<Zorv::GameManagerLanLobbyMaker>(*manager_);
        if (client_ == nullptr || lan_ == nullptr) {
            if (client_ != nullptr) Zorv::Delete(client_);
            if (lan_ != nullptr) Zorv::Delete(lan_);
            Zorv::Delete(manager_);
            manager_ = nullptr;
            client_ = nullptr;
            lan_ = nullptr;
            return;
        }
        hub_ = hub;
        manager_->SetLobbyChannel(client_);
        hub->SetGameManager(manager_);
        // The hub's LAN mode answers from this manager's games.
        hub->SetLanLobbyMaker(lan_);
        hub->AddIdle(this);
        Attach();
    }

    void Destroy() override {
        if (manager_ == nullptr) return;
        if (hub_->Manager(Zorv::HubConnection::Lobby) != client_->Attached()) client_->Attach(nullptr);
        Zorv::Delete(client_);
        client_ = nullptr;
        // A LAN lobby made for this manager goes with it (the lobby
        // connection with it).
        if (hub_->GetLanLobbyMaker() == lan_) hub_->SetLanLobbyMaker(nullptr);
        Zorv::Delete(lan_);
        lan_ = nullptr;
        hub_->RemoveIdle(this);
        if (hub_->GetGameManager() == manager_) hub_->SetGameManager(nullptr);
        Zorv::Delete(manager_);
        manager_ = nullptr;
        hub_ = nullptr;
    }

    // The hub's idle pass: the lobby connection comes and goes with logins;
    // the notices follow whichever one exists, and the manager starts once
    // the connection is up.
    void Idle(uint32_t now) override {
        Attach();
        manager_->Idle(now);
    }

    Zorv::GameManager* Manager() const { return manager_; }

private:
    void Attach() {
        Zorv::TransactionManager* lobby = hub_->Manager(Zorv::HubConnection::Lobby);
        client_->Attach(lobby);
        // Logged out: the games and the listening port go with the
        // connection; the next connection starts the manager afresh.
        if (lobby == nullptr && manager_->Initialized()) manager_->Shutdown();
        if (lobby == nullptr || manager_->Initialized()) return;
        Zorv::ConnectionStatus* status = lobby->Status();
        if (status == nullptr || status->Get() != Zorv::kStatusConnected) return;
        const Zorv::InetAddress& server = hub_->Address(Zorv::HubConnection::Lobby);
        manager_->SetLobbyAddress(server.address, server.port);
        manager_->SetLocalAddress(hub_->LocalAddress());
        Zorv::TitleParameters* title = Zorv::TitleParameters::Get();
        int64_t userId = 0;
        if (Zorv::CindraUserManager* users = hub_->GetCindraUserManager())
            if (const Zorv::User* user = users->GetUser()) userId = int64_t(user->id);
        manager_->Init(Zorv::GameLinkConfig::FromTitle(),
                       title != nullptr ? title->GameManager().gameListenPort : 0, userId);
    }

    Zorv::ServiceHubImpl* hub_ = nullptr;
    Zorv::GameManager* manager_ = nullptr;
    Zorv::LobbyClient* client_ = nullptr;
    Zorv::GameManagerLanLobbyMaker* lan_ = nullptr;
};

GameManagerObject gObject;

} // namespace

OnlineObject& GameManagerOnlineObject() {
    return gObject;
}

Zorv::GameManager* OnlineGameManager() {
    return gObject.Manager();
}
