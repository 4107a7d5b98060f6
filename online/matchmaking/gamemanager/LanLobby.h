#pragma once
// The LAN lobby: the lobby server's stand-in on the local network. It sits
// between the lobby connection's transaction manager and its transport: the
// requests for the LAN lobby (LID -2), or every request when there is no
// server, are answered here from what the machines of the network broadcast
// to each other; everything else passes to the real transport. The answers
// and notices it makes up wait in a queue and reach the connection's
// dispatcher one per idle, as a server's would.
#include "net/socket/LanBroadcast.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/matchmaking/gamemanager/LanMessages.h"
#include "online/service/Transport.h"

#include <cstdint>
#include <deque>
#include <string>

namespace Zorv {

// A game this machine hosts, as the LAN lobby describes it to others.
struct LanHostedState {
    int32_t state = 0;      // 5 is in game
    int32_t joinStatus = 0; // 2 is private
};

// What the LAN lobby asks of the games of this machine (the game manager).
class LanGameSource {
public:
    virtual ~LanGameSource() = default;
    // A game this machine hosts on the LAN: its state, and in out its record
    // (game), second attribute set (details) and active players. False when
    // this machine hosts no such game.
    virtual bool DescribeHosted(int32_t gid, LanHostedState& state, LanMessage& out) = 0;
    // The players of a LAN game this machine is in, for a host transfer, and
    // the current host's player id; the number of players written.
    virtual int32_t TransferPlayers(int32_t gid, LanTransferPlayer* players, int32_t max, int32_t& host) = 0;
    // Whether a player of a LAN game is known at that address (host order).
    virtual bool IsPlayerAddress(int32_t gid, int32_t playerId, uint32_t address) = 0;
    // Whether this machine is in that LAN game and it has not ended.
    virtual bool HasLiveGame(int32_t gid) = 0;
    virtual uint16_t GamePort() = 0;
    virtual int64_t LocalUserId() = 0;
    virtual const char* LocalUserName() = 0;
};

class LanLobby final : public Transport, private TransportListener {
public:
    static constexpr uint32_t kAnswerIntervalMs = 100;
    static constexpr int32_t kAnswerSends = 10;
    static constexpr uint32_t kListWaitMs = 2000;
    static constexpr uint32_t kRequestWaitMs = 5000;
    static constexpr uint32_t kCandidateWaitMs = 1000;
    static constexpr int32_t kMaxHosted = 8;
    static constexpr int32_t kMaxLists = 4;
    static constexpr int32_t kMaxCollected = 16;
    static constexpr int32_t kMaxTransfers = 8;
    static constexpr int32_t kMaxActions = 32;
    static constexpr int32_t kMaxQueued = 256;

    // Made with the service layer's allocator; server is the real transport
    // (null on a LAN alone), owned from then on. Null when memory is short.
    static LanLobby* Create(Transport* server, LanGameSource* games);

    // Opens the broadcast socket at the LAN port; false (logged) when it
    // cannot be opened or bound, and the lobby then answers nothing.
    bool Start(int32_t port, const char* identity, uint32_t localAddress, uint32_t now);
    // A start without a socket (the datagrams go to a tap), for tests.
    void StartDetached(const char* identity, uint32_t localAddress, uint32_t now);
    LanBroadcast& Broadcast() { return broadcast_; }
    void SetGameSource(LanGameSource* games) { games_ = games; }

    // Transport.
    void Destroy() override;
    void SetListener(TransportListener* listener) override;
    int32_t Idle(uint32_t now) override;
    int32_t Send(const SendRecord& record) override;
    int32_t Connect(const InetAddress& address, bool secure) override;
    void Disconnect() override;
    void SetIdleTimeout(uint32_t ms) override;
    void MarkInactive() override;

    // A complete LAN message (the broadcast socket's listener, or a test).
    void OnLanMessage(uint32_t sender, uint32_t address, const uint8_t* data, int32_t length);

    int32_t QueuedCount() const { return int32_t(queue_.size()); }
    int32_t ActionCount() const;
    // The LAN id a hosted game maps the player to, 0 when unmapped.
    uint32_t MappedLanId(int32_t gid, int32_t playerId) const;

private:
    struct Mapping {
        int32_t playerId;
        uint32_t lanId;
    };
    struct Hosted {
        bool used;
        int32_t gid;
        int32_t nextPlayerId;
        int32_t mappingCount;
        Mapping mappings[kLanMaxPlayers];
    };
    struct PendingList {
        bool used;
        uint32_t kind;
        int32_t tid;
        int32_t count;
        LanGameRecord games[kMaxCollected];
    };
    struct Transfer {
        bool used;
        int32_t gid;
        int32_t reportedHost; // -1 without a host-lost report
        int32_t candidate;    // -1 before the first ask
        int32_t named;        // -1 when none was named
        int32_t currentHost;
        bool keep;
        bool running;
    };
    enum ActionKind : int32_t {
        kListDone = 0,
        kDataTimeout = 1,
        kEnterTimeout = 2,
        kHostLost = 3,
        kCandidate = 4
    };
    struct Action {
        bool used;
        int32_t kind;
        int32_t key;
        uint32_t deadline;
        uint32_t asked; // the machine whose answer ends it; 0 for none
    };
    struct Queued {
        uint32_t kind;
        int32_t code;
        std::string body;
    };

    LanLobby(Transport* server, LanGameSource* games);
    ~LanLobby() override;

    // The server's events.
    void OnConnected() override;
    void OnDisconnected() override;
    void OnError(int32_t code) override;
    void OnPacket(const ReceiveRecord& record) override;

    void Answer(const Packet& request);
    void AnswerGameList(const Packet& request);
    void AnswerGameData(const Packet& request);
    void AnswerCreate(const Packet& request);
    void AnswerEnter(const Packet& request);
    void AnswerEnterResult(const Packet& request);
    void AnswerHostLost(const Packet& request);
    void AnswerHostTransfer(const Packet& request);
    void AnswerTransferDone(const Packet& request);

    void OnGameQuery(uint32_t sender, const LanMessage& m);
    void OnGameDataRequest(uint32_t sender, const LanMessage& m);
    void OnGameData(uint32_t sender, const LanMessage& m);
    void OnEnterRequest(uint32_t sender, const LanMessage& m);
    void OnEnterResult(uint32_t sender, const LanMessage& m);
    void OnEnterGrant(uint32_t address, const LanMessage& m);
    void OnCancelEnter(uint32_t sender, const LanMessage& m);
    void OnHostAcknowledge(const LanMessage& m);
    void OnTransferStart(const LanMessage& m);
    void OnTransferFinish(uint32_t address, const LanMessage& m);

    void Queue(const Packet& packet);
    void QueueReply(uint32_t kind, int32_t tid, int32_t error);
    void QueueNotice(const char* kind, int32_t gid, int32_t playerId);
    void Deliver();
    void SendMessage(uint32_t target, const LanMessage& message);
    void RunActions(uint32_t now);
    void AddAction(int32_t kind, int32_t key, uint32_t deadline, uint32_t asked = 0);
    // False when no such action waited.
    bool CancelAction(int32_t kind, int32_t key);
    // Ends the request waiting under that id when the answer comes from the
    // machine it asked; false (and the request waits on) otherwise.
    bool TakeAnswer(int32_t kind, int32_t tid, uint32_t sender);
    void ContinueTransfer(Transfer& t);
    // Whether a game-removed message from that sender is taken.
    bool MayRemove(uint32_t sender, uint32_t address, int32_t gid);

    Hosted* FindHosted(int32_t gid);
    const Hosted* FindHosted(int32_t gid) const;
    Transfer* FindTransfer(int32_t gid);
    Transfer& TakeTransfer(int32_t gid);
    void DropHosted(int32_t gid);
    int32_t NewGid();

    static void OnBroadcast(void* self, uint32_t sender, uint32_t address, const uint8_t* data,
                            int32_t length, bool broadcast);

    Transport* server_;
    LanGameSource* games_;
    TransportListener* listener_ = nullptr;
    LanBroadcast broadcast_;
    bool started_ = false;
    bool connectPending_ = false;
    uint32_t localAddress_ = 0;
    uint32_t now_ = 0;
    uint8_t gameCounter_ = 0;
    Hosted hosted_[kMaxHosted] = {};
    PendingList lists_[kMaxLists];
    Transfer transfers_[kMaxTransfers] = {};
    Action actions_[kMaxActions] = {};
    std::deque<Queued> queue_;
    LanMessage scratch_; // the message being read
    LanMessage answer_;  // the message being answered with
};

} // namespace Zorv
