#pragma once
// The game manager's way to the lobby server: requests go out as
// transactions of the lobby connection (a reply or a time-out comes back to
// the manager), and the notices the manager serves are registered with that
// connection.
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <cstdint>

namespace Zorv {

class GameManager;
class TransactionManager;

class LobbyClient final : public LobbyChannel {
public:
    // Lobby requests wait this long for their reply.
    static constexpr uint32_t kReplyTimeoutMs = 10000;

    explicit LobbyClient(GameManager& manager) : manager_(manager) {}
    ~LobbyClient() override { Detach(); }
    LobbyClient(const LobbyClient&) = delete;
    LobbyClient& operator=(const LobbyClient&) = delete;

    // Registers the notices with the connection's transaction manager (a
    // second registration of a kind replaces the first); the one attached
    // before is forgotten, as it is gone with its connection.
    void Attach(TransactionManager* lobby);
    // Unregisters the notices from the live connection and cancels every
    // transaction still waiting.
    void Detach();
    TransactionManager* Attached() const { return lobby_; }

    uint32_t Send(Packet& request) override;
    void SendOneWay(Packet& request) override;

private:
    void OnNotice(Packet& notice, void*);
    void OnReply(Packet& reply, void*);

    GameManager& manager_;
    TransactionManager* lobby_ = nullptr;
};

} // namespace Zorv
