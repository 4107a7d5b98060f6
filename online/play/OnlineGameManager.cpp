#include "online/play/OnlineGameManager.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/service/Allocator.h"
#include "online/service/IdleClient.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"

namespace {

// Lobby requests wait this long for their reply; a time-out arrives as a
// failed reply.
constexpr uint32_t kLobbyReplyTimeoutMs = 10000;

constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// The lobby notices the game manager serves.
const Zorv::TransactionDescriptor kNotices[] = {
    {"tlby", "", Code("EGEG")}, {"tlby", "", Code("EGRQ")}, {"tlby", "", Code("QLEN")},
    {"tlby", "", Code("KICK")}, {"tlby", "", Code("GREM")}, {"tlby", "", Code("GRST")},
    {"tlby", "", Code("RCLM")}, {"tlby", "", Code("HACK")}, {"tlby", "", Code("HTSN")},
    {"tlby", "", Code("HTFN")}, {"tlby", "", Code("RSRQ")}, {"tlby", "", Code("RSCL")},
    {"tlby", "", Code("QENT")}, {"tlby", "", Code("QLVT")},
};

class GameManagerObject final : public OnlineObject, public Zorv::IdleClient, public Zorv::LobbyChannel {
public:
    void Create() override {
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        if (manager_ != nullptr || hub == nullptr) return;
        manager_ = Zorv::New<Zorv::GameManager>();
        if (manager_ == nullptr) return;
        hub_ = hub;
        manager_->SetLobbyChannel(this);
        hub->SetGameManager(manager_);
        hub->AddIdle(this);
        Attach();
    }

    void Destroy() override {
        if (manager_ == nullptr) return;
        if (Zorv::TransactionManager* lobby = hub_->Manager(Zorv::HubConnection::Lobby)) {
            for (const Zorv::TransactionDescriptor& notice : kNotices)
                lobby->UnregisterHandler(notice);
            lobby->CancelForOwner(this);
        }
        hub_->RemoveIdle(this);
        if (hub_->GetGameManager() == manager_) hub_->SetGameManager(nullptr);
        Zorv::Delete(manager_);
        manager_ = nullptr;
        hub_ = nullptr;
    }

    // The hub's idle pass: the lobby connection comes and goes with logins,
    // so the notices are registered with whichever one exists (a second
    // registration of a kind replaces the first).
    void Idle(uint32_t now) override {
        Attach();
        manager_->Idle(now);
        now_ = now;
    }

    uint32_t Send(Zorv::Packet& request) override {
        Zorv::TransactionManager* lobby = hub_->Manager(Zorv::HubConnection::Lobby);
        if (lobby == nullptr) return 0;
        const int32_t result =
            lobby->Send(request, Zorv::TransactionCallback::Bind<&GameManagerObject::OnReply>(this), nullptr,
                        kLobbyReplyTimeoutMs);
        return result == 0 ? request.tid : 0;
    }

    void SendOneWay(Zorv::Packet& request) override {
        if (Zorv::TransactionManager* lobby = hub_->Manager(Zorv::HubConnection::Lobby))
            lobby->SendOneWay(request);
    }

    Zorv::GameManager* Manager() const { return manager_; }

private:
    void Attach() {
        Zorv::TransactionManager* lobby = hub_->Manager(Zorv::HubConnection::Lobby);
        if (lobby == nullptr) return;
        for (const Zorv::TransactionDescriptor& notice : kNotices)
            lobby->RegisterHandler(
                notice, Zorv::TransactionCallback::Bind<&GameManagerObject::OnNotice>(this), nullptr);
    }
    void OnNotice(Zorv::Packet& notice, void*) { manager_->OnLobbyNotice(notice, now_); }
    void OnReply(Zorv::Packet& reply, void*) { manager_->OnLobbyReply(reply); }

    Zorv::ServiceHubImpl* hub_ = nullptr;
    Zorv::GameManager* manager_ = nullptr;
    uint32_t now_ = 0;
};

GameManagerObject gObject;

} // namespace

OnlineObject& GameManagerOnlineObject() {
    return gObject;
}

Zorv::GameManager* OnlineGameManager() {
    return gObject.Manager();
}
