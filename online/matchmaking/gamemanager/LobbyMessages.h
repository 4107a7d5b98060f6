#pragma once
// The game's side of the lobby server: the requests a hosted game sends
// (answers to join requests, players entering and leaving, update batches),
// the notices the server pushes about a game, the reason letters of its
// replies, and the discovery of this machine's external address by "ECHO"
// datagrams.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/Packet.h"

#include <cstdint>

namespace Zorv {

// A four-character kind or lobby code as the packet carries it.
uint32_t LobbyKind(const char* text);

// The number a reason letter stands for ("f" 0, "r" 1, "c" 2, "w" 3 in
// enter replies only, "t" 5, "q" 9, "h" 10); other text is read as a decimal
// number.
int32_t LobbyReasonNumber(const char* text, bool enterReply);
// What "JOIN" carries: 0 open, 1 wait, 2 closed.
int32_t LobbyJoinStatus(const GameManagerHostedGame& game);
const char* LobbyJoinLetter(int32_t status);

// Where lobby messages go. Send returns the request's transaction id (0 when
// it could not be sent); the reply comes back through GameLobbyLink::OnReply.
class LobbyChannel {
public:
    virtual ~LobbyChannel() = default;
    virtual uint32_t Send(Packet& request) = 0;
    virtual void SendOneWay(Packet& request) = 0;
};

// The lobby server as one hosted or joined game sees it.
class GameLobbyLink final : public HostedGameLobby {
public:
    static constexpr int32_t kMaxWaiting = 64;

    GameLobbyLink(LobbyChannel& channel, int32_t lobbyId, int32_t gameId);

    int32_t AnswerJoinRequest(GameManagerHostedGame& game, int32_t playerId, bool allowed,
                              int32_t reason) override;
    int32_t PlayerEntered(GameManagerHostedGame& game, int32_t playerId) override;
    void PlayerLeft(GameManagerHostedGame& game, int32_t playerId) override;
    // The join status alone.
    void RefreshGameEntry(GameManagerHostedGame& game) override;
    // The occupancy.
    void RefreshPlayerList(GameManagerHostedGame& game) override;
    void DetailsChanged(GameManagerHostedGame& game) override;
    // No messenger here: no user is a buddy or a recent player, and the
    // service layer holds no groups.
    bool IsBuddy(int64_t) override { return false; }
    bool IsRecentPlayer(int64_t) override { return false; }
    bool InGroup(int64_t) override { return false; }

    // A player's "HMO", sent with the next update batch.
    void SetHmo(int32_t playerId, int32_t value);
    // The batch of changes: nothing when nothing changed.
    void SendUpdates(GameManagerHostedGame& game);
    void SetRegionText(const char* text);

    // A reply to a request this link sent.
    void OnReply(GameManagerHostedGame& game, uint32_t tid, const Packet& reply);
    // A notice of the server; false when it names another game.
    bool OnNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now);
    // The answer to the joiner's enter request: entered, queued ("queu") or
    // failed.
    void OnEnterReply(GameManagerHostedGame& game, const Packet& reply);

    int32_t LobbyId() const { return lobbyId_; }
    int32_t GameId() const { return gameId_; }
    int32_t QueuePosition() const { return queuePosition_; }
    int32_t QueueLength() const { return queueLength_; }

private:
    struct Waiting {
        uint32_t tid;
        uint32_t kind;
        int32_t playerId;
    };
    struct Hmo {
        int32_t playerId;
        int32_t value;
        bool changed;
    };
    void Start(Packet& packet, const char* kind);
    void Remember(uint32_t tid, const char* kind, int32_t playerId);
    void Batch(bool start);
    void OnJoinRequestNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now);
    void OnHostConnection(GameManagerHostedGame& game, const Packet& notice);
    void Reserve(GameManagerHostedGame& game, const char* list, bool add);

    LobbyChannel& channel_;
    int32_t lobbyId_;
    int32_t gameId_;
    Waiting waiting_[kMaxWaiting] = {};
    Hmo hmo_[kMaxGamePlayers] = {};
    int32_t hmoCount_ = 0;
    bool nameSet_ = false;
    char region_[128] = {};
    int32_t queuePosition_ = 0;
    int32_t queueLength_ = 0;
};

// Finds this machine's external address by asking the lobby server over
// datagrams: at most four requests 100 ms apart, failure on the ninth check.
class AddressDiscovery {
public:
    class Sender {
    public:
        virtual ~Sender() = default;
        virtual void SendDatagram(Packet& request) = 0;
    };
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnExternalAddress(uint32_t address, uint16_t port) = 0;
        virtual void OnDiscoveryFailed() = 0;
    };

    AddressDiscovery(Sender& sender, Listener& listener) : sender_(sender), listener_(listener) {}
    // Only the first start after construction or Reset has an effect.
    void Start(int64_t userId, const char* ugid, const char* secret, uint32_t now);
    void Reset() { started_ = running_ = false; }
    void Idle(uint32_t now);
    // True when the datagram was the answer.
    bool OnDatagram(const Packet& datagram);
    bool Running() const { return running_; }

private:
    Sender& sender_;
    Listener& listener_;
    bool started_ = false;
    bool running_ = false;
    uint32_t tid_ = 0;
    int32_t tries_ = 0;
    uint32_t nextSend_ = 0;
    int64_t userId_ = 0;
    char ugid_[128] = {};
    char secret_[128] = {};
};

} // namespace Zorv
