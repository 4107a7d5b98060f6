#pragma once
// The game's side of the lobby server: the requests a hosted game sends
// (answers to join requests, players entering and leaving, update batches),
// the notices the server pushes about a game, the reason letters of its
// replies, and the discovery of this machine's external address by "ECHO"
// datagrams.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/AttributeMap.h"
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"

#include <cstdint>

namespace Zorv {

class AddressDiscovery;

// A four-character kind or lobby code as the packet carries it.
uint32_t LobbyKind(const char* text);

// The number a reason stands for (its first letter: "f" 0, "r" 1, "c" 2,
// "w" 3 in enter replies only, "t" 5, "q" 9, "h" 10); other text is read as
// a decimal number.
int32_t LobbyReasonNumber(const char* text, bool enterReply);
// What "JOIN" carries: 0 open, 1 wait, 2 closed.
int32_t LobbyJoinStatus(const GameManagerHostedGame& game);
const char* LobbyJoinLetter(int32_t status);
// A lobby code as the listeners get it ("jden" −605, "ngam" −603, ...);
// codes of the manager's own that the telemetry keeps are logged there.
int32_t TranslateLobbyError(int32_t code);

// What a hosted game registers with the lobby server ("CGAM").
struct HostSettings {
    static constexpr int32_t kMaxReserved = 32;
    GameProperties properties; // the name, capacities and policies
    int32_t lobbyId = 0;
    bool reserveHost = false;
    int32_t type = 0; // 0 game, 1 playgroup
    int32_t queueLength = 0;
    bool disableAutoDequeue = false;
    bool hostTransfer = false;
    bool hostType = false;
    int32_t joinMode = 0; // 0 open, 1 wait, 2 closed
    bool password = false;
    char ugid[64] = {};
    char secret[64] = {};
    char version[64] = {};
    const AttributeMap* attributes = nullptr;
    int64_t reserved[kMaxReserved] = {};
    int32_t reservedCount = 0;
    int32_t reserveTimeout = 0;
    char region[128] = {};
    int32_t internalPort = 0;
    // The dedicated server's port and name, sent when the configuration's
    // dedicated server type asks for them.
    int32_t serverPort = 0;
    char serverId[64] = {};
};

// What an enter request ("EGAM") names.
struct EnterTarget {
    enum Kind { Game, User, UserId, TypeOnly };
    Kind kind = Game;
    int32_t lobbyId = 0;
    int32_t gameId = 0;
    char user[128] = {};
    int64_t userId = 0;
    // "TYPE": 0 "G", 1 "P".
    int32_t type = 0;
};

// The enter request's own fields.
struct EnterRequest {
    EnterTarget target;
    const AttributeMap* attributes = nullptr;
    int32_t externalPort = 0;
    int32_t listenPort = 0;
    uint32_t localAddress = 0; // 0 while unknown
    const int64_t* group = nullptr;
    int32_t groupCount = 0;
    int64_t groupId = 0;
    bool observer = false;
};

// A player waiting in the hosted game's lobby queue.
struct LobbyQueueMember {
    int32_t playerId = 0;
    int64_t userId = 0;
    char name[128] = {};
    int64_t groupId = 0;
    uint32_t entered = 0;
    int32_t position = 0;
    LobbyQueueMember* next = nullptr;
    // The member's entry with the service layer's user manager.
    void* user = nullptr;
};
// True when a comes before b.
using LobbyQueueOrder = bool (*)(const LobbyQueueMember& a, const LobbyQueueMember& b);

// Where lobby messages go. Send returns the request's transaction id (0 when
// it could not be sent); the reply comes back through GameLobbyLink::OnReply.
class LobbyChannel {
public:
    virtual ~LobbyChannel() = default;
    virtual uint32_t Send(Packet& request) = 0;
    virtual void SendOneWay(Packet& request) = 0;
};

// The lobby notices a game manager serves, in the order it registers them.
constexpr const char* kGameNoticeKinds[] = {"EGEG", "EGRQ", "QLEN", "KICK", "GREM", "GRST", "RCLM",
                                            "HACK", "HTSN", "HTFN", "RSRQ", "RSCL", "QENT", "QLVT"};

// The lobby server as one hosted or joined game sees it.
class GameLobbyLink final : public HostedGameLobby {
public:
    static constexpr int32_t kMaxWaiting = 64;

    static constexpr int32_t kMaxAttributes = 16;
    static constexpr int32_t kMaxAttributeValue = 128;
    // The key length the lobby's maps are asked for.
    static constexpr int32_t kAttributeKeyLength = 32;

    GameLobbyLink(LobbyChannel& channel, int32_t lobbyId, int32_t gameId);
    ~GameLobbyLink() override;
    GameLobbyLink(const GameLobbyLink&) = delete;
    GameLobbyLink& operator=(const GameLobbyLink&) = delete;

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
    void HostSilent(GameManagerHostedGame& game, int32_t hostPlayerId) override;
    int32_t AskHostTransfer(GameManagerHostedGame& game, int32_t playerId, bool keep, bool answer) override;
    void NewHostReady(GameManagerHostedGame& game) override;
    // The ports a new host reports ("HTRS").
    void SetPorts(int32_t externalPort, int32_t internalPort, uint32_t localAddress) {
        externalPort_ = externalPort, internalPort_ = internalPort, localAddress_ = localAddress;
    }

    // A player's "HMO" (its id until set), sent with the next update batch.
    void SetHmo(int32_t playerId, int32_t value);
    int32_t GetHmo(int32_t playerId) const;
    // A player's lobby attributes ("P-" keys).
    int32_t SetPlayerAttribute(int32_t playerId, const char* name, const char* value);
    const char* GetPlayerAttribute(int32_t playerId, const char* name) const;
    // The game attributes ("B-U-") and details ("D-"), made when the game is
    // hosted and sized from the configuration.
    void MakeHostSets(int32_t attributeCount, int32_t attributeLength, int32_t detailCount,
                      int32_t detailLength);
    int32_t SetGameAttribute(const char* name, const char* value);
    const char* GetGameAttribute(const char* name) const;
    const BoundedAttributeMap* GetGameAttributes() const { return attributes_; }
    int32_t SetGameDetail(const char* name, const char* value);
    const char* GetGameDetail(const char* name) const;
    const BoundedAttributeMap* GetGameDetails() const { return details_; }
    // The batch of changes: nothing when nothing changed.
    void SendUpdates(GameManagerHostedGame& game);
    // "UBRA" 1, "UGAM" with the join status and the region text, "UBRA" 0.
    void SendJoinStatus(GameManagerHostedGame& game);
    void SetRegionText(const char* text);
    const char* RegionText() const { return region_; }
    const char* GetUgid() const { return ugid_; }
    const char* GetSecret() const { return secret_; }
    const char* GetKey() const { return key_; }
    void SetIds(int32_t lobbyId, int32_t gameId) { lobbyId_ = lobbyId, gameId_ = gameId; }

    // ---- requests of the manager
    // "CGAM": the settings are kept for a retry after "ingm".
    bool SendCreate(const HostSettings& settings, int32_t externalPort, uint32_t localAddress);
    // "EGAM", as a join or as the host entering its own game.
    bool SendEnter(const EnterRequest& request);
    // "RGAM" with "LID" and "GID", not waited on: the game is abandoned.
    void SendRemove();
    // Reservation operations of the hosted game ("RESV").
    bool HoldReservations(const int64_t* userIds, int32_t count, int32_t timeout);
    bool ReleaseReservations(const int64_t* userIds, int32_t count);
    bool ReleaseAllReservations();
    // Host changes: "HLST", "HXFR", "HTRS"; none waits for an answer.
    void ReportSilentHost(int32_t hostPlayerId);
    void TransferHost(int32_t playerId, bool keep);
    void ReportNewHost(int32_t externalPort, int32_t internalPort, uint32_t localAddress);
    // "RGAM" with "LID" and "GID"; the game ends with reason 1.
    void CloseGame(GameManagerHostedGame& game);
    // The configuration's reservation time-out, sent with a reset's hold.
    void SetReservationTimeout(int32_t timeout) { reservationTimeout_ = timeout; }
    // Where the create reply asks for the external address again.
    void SetDiscovery(AddressDiscovery* discovery, int64_t userId) {
        discovery_ = discovery, userId_ = userId;
    }

    // ---- the host's lobby queue
    void SetQueueOrder(LobbyQueueOrder order);
    void KickFromQueue(GameManagerHostedGame& game, int32_t playerId, int32_t reason);
    void DequeueFirst(GameManagerHostedGame& game);
    int32_t QueueCount() const;
    const LobbyQueueMember* QueueAt(int32_t position) const;

    // A reply to a request this link sent; false when it was not this
    // link's.
    bool OnReply(GameManagerHostedGame& game, uint32_t tid, const Packet& reply, uint32_t now = 0);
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
    // What a reply answers.
    enum class Asked : uint8_t {
        None,
        JoinAnswer,
        Entered,
        Create,
        RemoveRetry,
        Enter,
        Hold,
        Release,
        ReleaseAll,
        Reset,
        Kick,
        Dequeue,
        Transfer
    };
    struct Waiting {
        uint32_t tid;
        Asked asked;
        int32_t playerId;
        LobbyQueueMember* member;
    };
    struct PlayerEntry {
        int32_t playerId;
        int32_t hmo;
        bool hmoChanged;
        BoundedAttributeMap* attributes;
    };
    struct Reset {
        BoundedAttributeMap* attributes;
        int64_t userIds[kMaxGamePlayers];
        int32_t count;
        char region[128];
        int32_t maxGameSize;
    };
    uint32_t Ask(Packet& packet, Asked asked, int32_t playerId = 0, LobbyQueueMember* member = nullptr);
    void Batch(bool start);
    PlayerEntry* Player(int32_t playerId, bool make);
    void DropPlayer(int32_t playerId);
    // action 0 hold, 1 release, 2 release all.
    bool SendReservation(int32_t action, const int64_t* userIds, int32_t count, int32_t timeout, Asked asked);
    void OnCreateReply(GameManagerHostedGame& game, const Packet& reply, uint32_t now);
    void OnJoinRequestNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now);
    void OnHostConnection(GameManagerHostedGame& game, const Packet& notice);
    static PeerAddress HostAddress(const LobbyHostAddress& host);
    void OnReset(GameManagerHostedGame& game, const Packet& notice);
    void ApplyReset(GameManagerHostedGame& game, int32_t code);
    void Reserve(GameManagerHostedGame& game, const int32_t* ids, int32_t count, bool add);
    void OnQueueEntered(GameManagerHostedGame& game, const Packet& notice, uint32_t now);
    void OnQueueLeft(GameManagerHostedGame& game, const Packet& notice);
    void InsertQueued(LobbyQueueMember* member, bool atHead);
    void Renumber();
    void SendQueue();
    void FreeMember(LobbyQueueMember* member);

    LobbyChannel& channel_;
    int32_t lobbyId_;
    int32_t gameId_;
    Waiting waiting_[kMaxWaiting] = {};
    PlayerEntry players_[kMaxGamePlayers] = {};
    int32_t playerCount_ = 0;
    BoundedAttributeMap* attributes_ = nullptr;
    BoundedAttributeMap* details_ = nullptr;
    bool nameSet_ = false;
    char region_[128] = {};
    int32_t queuePosition_ = 0;
    int32_t queueLength_ = 0;
    HostSettings* settings_ = nullptr;
    int32_t createPort_ = 0;
    int32_t externalPort_ = 0;
    int32_t internalPort_ = 0;
    uint32_t localAddress_ = 0;
    uint32_t createAddress_ = 0;
    char ugid_[64] = {};
    char secret_[128] = {};
    char key_[17] = {};
    Reset* reset_ = nullptr;
    int32_t reservationTimeout_ = 0;
    AddressDiscovery* discovery_ = nullptr;
    int64_t userId_ = 0;
    LobbyQueueMember* queue_ = nullptr;
    LobbyQueueOrder order_ = nullptr;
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
