#pragma once
// The bytes of a peer-to-peer game between two machines: one listening port
// per game manager, and one peer link per remote player made of UDP comm
// endpoints (one listening, one connecting) and, once connected, the socket
// library's game link. All traffic may instead go through the tunnel, which
// multiplexes virtual ports over one UDP port.
#include "net/socket/CommUDP.h"
#include "net/socket/Tunnel.h"

#include <atomic>
#include <cstdint>

namespace Zorv {

// Virtual ports of the tunnel.
constexpr int32_t kVoicePort = 6000;
constexpr int32_t kGameLinkPort = 6001;
constexpr int32_t kPlaygroupLinkPort = 6002;
constexpr int32_t kUnsecurePort = 6003;

constexpr int32_t kCommPacketWidth = 1256;
// Data of at least this many bytes is refused.
constexpr int32_t kMaxLinkData = 1200;
// Game data of at most this many bytes goes in the short record.
constexpr int32_t kShortRecordPayload = 240;
constexpr uint8_t kLinkKindReliable = 6;
constexpr uint8_t kLinkKindUnreliable = 7;

// What the links read of the service layer's configuration.
struct GameLinkConfig {
    bool useTunnel = false;
    int32_t tunnelClientLimit = 32;
    bool tunnelModeFlag = false;
    uint32_t timeoutMs = 10000;
    bool unsecureChannel = false;
    bool unsafeDelivery = false;
    int32_t inQueueDepth = 32;
    int32_t outQueueDepth = 32;

    // From the title parameters, or the defaults without them.
    static GameLinkConfig FromTitle();
};

// A peer's two addresses, [0] internal and [1] external; one is in use.
struct PeerAddress {
    uint32_t address[2] = {};
    uint16_t port[2] = {};
    int32_t current = 0;

    uint32_t Address() const { return address[current]; }
    uint16_t Port() const { return port[current]; }
    // Usable for a second attempt: the other address is known and differs.
    bool HasAlternate() const {
        return address[1 - current] != 0 && address[1 - current] != address[current];
    }
    void SwitchAddress() { current = 1 - current; }
};

// The tunnel's client id of a user: the id in decimal, hashed.
uint32_t TunnelClientIdOf(int64_t userId);
// "%x%x%x" of the game's ids and the player id (text holds 32 bytes).
void MakeConnectionId(char* text, uint32_t lid, uint32_t gid, uint32_t playerId);
// The id of a link between two players: both ends use the larger player id.
void MakePlayerConnectionId(char* text, uint32_t lid, uint32_t gid, int32_t localId, int32_t remoteId);

class PeerLink;

struct PeerLinkCallbacks {
    void (*connected)(PeerLink* link, void* context) = nullptr;
    void* connectedContext = nullptr;
    // code 0: both endpoints ended idle or a connected link dropped; 1: time-out,
    // both closed, or the address could not be resolved.
    void (*failed)(PeerLink* link, int32_t code, void* context) = nullptr;
    void* failedContext = nullptr;
    void (*inactive)(PeerLink* link, void* context) = nullptr;
    void* inactiveContext = nullptr;
    // May run outside the game thread when unsafe is set.
    void (*data)(PeerLink* link, const uint8_t* data, int32_t length, bool system, bool unsafe,
                 void* context) = nullptr;
    void* dataContext = nullptr;
};

class GameListenPort;

// Chooses which of a peer's addresses a link uses: the internal one when the
// peer shares this machine's external address, else the external one. Jobs
// are answered on the next idle, in order; ids count up from 1.
class PeerAddressResolver {
public:
    static constexpr int32_t kMaxJobs = 32;
    // 0 when the table is full.
    int32_t AddJob(const PeerAddress& record, PeerLink* link, int32_t mode);
    void CancelJobs(PeerLink* link);
    void SetExternalAddress(uint32_t address) { externalAddress_ = address; }
    void Idle();
    int32_t PendingJobs() const;

private:
    struct Job {
        int32_t id;
        PeerAddress record;
        PeerLink* link;
        int32_t mode;
    };
    Job jobs_[kMaxJobs] = {};
    int32_t nextId_ = 1;
    uint32_t externalAddress_ = 0;
};

class PeerLink {
public:
    PeerLink(GameListenPort* port, const char* connectionId, int64_t peerUserId, int32_t resolveMode,
             int32_t linkPort, const char* key, bool unsafeDelivery);
    virtual ~PeerLink();
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    virtual void SetCallbacks(const PeerLinkCallbacks& callbacks) { callbacks_ = callbacks; }
    // Starts connecting; without a peer address only the listening endpoint
    // runs.
    virtual void Connect(bool listener, const PeerAddress* peer);
    virtual void Disconnect();
    // 0, or -1 (too long, not connected, no channel).
    virtual int32_t SendData(const void* data, int32_t length, bool system, bool reliable, bool encrypted);
    virtual const NetGameLinkStatusBlock* GetLinkStatus();
    virtual const PeerAddress* GetResolvedAddress() const { return hasPeer_ ? &peer_ : nullptr; }
    // The per-frame connection work.
    virtual void Update(uint32_t now);
    virtual bool IsReady() const { return ready_; }
    virtual void SetReady(bool ready) { ready_ = ready; }

    // Delivers waiting packets (from the receive processing, or from Update
    // when delivery is pending).
    void OnReceive(NetGameLink* link);
    // The resolver's answer: an attempt with the chosen address, or (null)
    // the failed callback with code 1.
    void OnAddressResolved(const PeerAddress* record);

    const char* ConnectionId() const { return connectionId_; }
    const char* Key() const { return key_; }
    int64_t PeerUserId() const { return peerUserId_; }
    bool Retried() const { return retried_; }
    bool DeliveryPending() const { return pending_; }
    NetGameLink* SecureLink() const { return link_[0]; }

private:
    struct Channel {
        CommUDP* endpoint[2];
        NetGameLink** link;
    };
    void StartAttempt(uint32_t now);
    void DestroyEndpoints();
    void CloseTunnel();
    // False when the link was disconnected (and the callback fired).
    bool UpdateChannel(int32_t channel, uint32_t now);
    void Fail(int32_t code);
    void Lost(int32_t code);
    static void ReceiveCallback(void* context, int32_t events);
    // Hands the held game data to the data callback, in arrival order.
    void DeliverHeld();

    GameListenPort* port_;
    char connectionId_[32] = {};
    int64_t peerUserId_;
    int32_t resolveMode_;
    int32_t linkPort_;
    char key_[17] = {};
    bool unsafeDelivery_;
    bool ready_ = false;
    bool listener_ = false;
    CommUDP* endpoints_[2][2] = {}; // [channel][endpoint]
    NetGameLink* link_[2] = {};     // secure, unsecure
    uint32_t timeout_;
    uint32_t start_ = 0;
    uint32_t lastReported_ = 0;
    bool reportedAny_ = false;
    bool retried_ = false;
    bool hasPeer_ = false;
    PeerAddress peer_;
    int32_t tunnelId_ = -1;
    uint32_t peerVirtualAddress_ = 0;
    std::atomic<bool> pending_{false}; // set by the receive callback, read by the idle pass
    // Reliable game data that came before the link was ready, taken off the
    // game link so that the system packets behind it (those that make the
    // link ready) still get through. Touched only under the service lock;
    // the fill is read without it.
    alignas(4) uint8_t held_[4096] = {};
    std::atomic<int32_t> heldFill_{0};
    bool connecting_ = false;
    PeerLinkCallbacks callbacks_;
};

class GameListenPort {
public:
    explicit GameListenPort(const GameLinkConfig& config, int64_t localUserId = 0);
    virtual ~GameListenPort();
    GameListenPort(const GameListenPort&) = delete;
    GameListenPort& operator=(const GameListenPort&) = delete;

    // One datagram through the listening socket.
    virtual int32_t SendTo(uint32_t address, uint16_t port, const void* data, int32_t length);
    virtual void Open(int32_t port);
    virtual int32_t GetPort() const { return port_; }
    virtual PeerLink* CreateLink(const char* connectionId, int64_t peerUserId, int32_t resolveMode,
                                 int32_t linkPort, const char* key, bool unsafeDelivery);
    // Services the tunnel and answers the address resolver's jobs.
    virtual void Idle();
    // A handler that sees every datagram of the listening socket first, on
    // the socket's receive thread, and returns true for those it takes; the
    // tunnel gets the rest. Only the tunnel's socket is hooked: without the
    // tunnel the call does nothing. Unhook puts the tunnel's own back.
    using ReceiveHook = bool (*)(const uint8_t* data, int32_t length, void* context);
    void HookReceive(ReceiveHook hook, void* context);
    void UnhookReceive();

    PeerAddressResolver& Resolver() { return resolver_; }
    const GameLinkConfig& Config() const { return config_; }
    TunnelModule* Tunnel() const { return tunnel_; }
    Socket* ListenSocket() const { return socket_; }

private:
    void Close();
    static int32_t HookedReceive(Socket* socket, int32_t reason, void* context);

    GameLinkConfig config_;
    ReceiveHook hook_ = nullptr;
    void* hookContext_ = nullptr;
    int64_t localUserId_;
    TunnelModule* tunnel_ = nullptr;
    CommUDP* endpoint_ = nullptr;
    Socket* socket_ = nullptr;
    int32_t port_ = 0;
    bool portsAdded_ = false;
    PeerAddressResolver resolver_;
};

} // namespace Zorv
