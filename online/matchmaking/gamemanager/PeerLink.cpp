/*
 * Carries game traffic between two peers over UDP. A listening port opens the socket, through a
 * tunnel or a plain endpoint, and creates the links, whose peer address may first pass through a
 * small resolver queue. A link runs a listening and a connecting endpoint side by side on each
 * channel, keeps the one that connects and wraps it in a game link. Attempts, time-outs and
 * postponed data advance only through regular Idle and Update calls. Received records come in by
 * callback and go on to the link's owner, or wait when the service lock is taken or the game is
 * not ready.
 */
#include "online/matchmaking/gamemanager/PeerLink.h"

#include "core/Format.h"
#include "net/socket/WireOrder.h"
#include "online/service/Debug.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "platform/net/Net.h"

#include <cstdio>
#include <cstring>

namespace Zorv {

namespace {

constexpr int32_t kLinkInputSize = 4096;
constexpr int32_t kRecordBuffer = 2048;

// The service layer's lock, taken without waiting.
struct TryServiceLock {
    TryServiceLock() : held(SystemServices::Get().TryLock()) {}
    ~TryServiceLock() {
        if (held) SystemServices::Get().Unlock();
    }
    // Tells OnReceive which path to take, and keeps the destructor from releasing a lock that was
    // never taken.
    bool held;
};

bool Connected(CommUDP* endpoint) {
    return endpoint != nullptr && CommUDPStatus(endpoint) == 3;
}

} // namespace

GameLinkConfig GameLinkConfig::FromTitle() {
    GameLinkConfig c;
    TitleParameters* t = TitleParameters::Get();
    // Without title parameters the defaults of the structure stand.
    if (t == nullptr) return c;
    const GameManagerParameters& gm = t->GameManager();
    c.useTunnel = (gm.flags & GameManagerParameters::kTunnelingDisabled) == 0;
    c.tunnelClientLimit = gm.maxGamePlayers;
    c.timeoutMs = uint32_t(gm.gameNetworkTimeoutMs);
    c.unsecureChannel = (gm.flags & GameManagerParameters::kUnsecureChannel) != 0;
    c.unsafeDelivery = (gm.flags & GameManagerParameters::kUnsafeDelivery) != 0;
    c.inQueueDepth = gm.queueIncomingLength;
    c.outQueueDepth = gm.queueOutgoingLength;
    return c;
}

// Hashes the decimal text of the user id. Both ends must get the same value: a port gives it to
// its own tunnel as "clid", and a peer passes it as remoteClientId. For user 12 the steps are 49
// for '1', then 1568 ^ 50 = 1554. The hash is kept signed because the right shift then copies the
// sign bit down; an unsigned shift would give other ids.
uint32_t TunnelClientIdOf(int64_t userId) {
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(userId));
    int32_t h = 0;
    for (const char* p = text; *p != 0; ++p)
        h = int32_t(uint32_t(h) << 5) ^ (h >> 27) ^ int32_t(static_cast<signed char>(*p));
    return uint32_t(h);
}

// The three numbers are joined in hexadecimal without separators: 10, 255 and 3 give "aff3". The
// caller's text must have room for 32 bytes.
void MakeConnectionId(char* text, uint32_t lid, uint32_t gid, uint32_t playerId) {
    FormatStringN(text, 32, "%x%x%x", lid, gid, playerId);
    DebugPrintf(128, "\nMakeConnId created connident: 0x%s\n", text);
}

// Takes the larger player id so that both ends form the same text: local 2 with remote 5 and local
// 5 with remote 2 both use 5.
void MakePlayerConnectionId(char* text, uint32_t lid, uint32_t gid, int32_t localId, int32_t remoteId) {
    MakeConnectionId(text, lid, gid, uint32_t(localId < remoteId ? remoteId : localId));
}

// ---------------------------------------------------------------- listening port

GameListenPort::GameListenPort(const GameLinkConfig& config, int64_t localUserId)
    : config_(config), localUserId_(localUserId) {}

GameListenPort::~GameListenPort() {
    Close();
    // The ports that Open adds stay in place over a Close and reopen; portsAdded_ keeps them from
    // being added twice, and they are taken back here.
    if (portsAdded_) {
        for (int32_t p = kVoicePort; p <= kUnsecurePort; ++p)
            SocketControl(nullptr, NetCode("vdel"), p, nullptr, nullptr);
    }
}

// Puts the hook in front of the tunnel on the socket they share, so without a tunnel, a socket or
// a hook nothing is changed.
void GameListenPort::HookReceive(ReceiveHook hook, void* context) {
    if (tunnel_ == nullptr || socket_ == nullptr || hook == nullptr) return;
    hook_ = hook;
    hookContext_ = context;
    SocketSetCallback(socket_, kSocketCallbackOnReceive, 100, this, HookedReceive);
}

void GameListenPort::UnhookReceive() {
    if (hook_ == nullptr) return;
    hook_ = nullptr;
    hookContext_ = nullptr;
    // Gives the socket back to the tunnel's own callback.
    if (tunnel_ != nullptr && socket_ != nullptr)
        SocketSetCallback(socket_, kSocketCallbackOnReceive, 100, tunnel_, TunnelReceiveCallback);
}

// The datagram is already off the socket when the hook sees it, so one that the hook does not
// claim by returning true has to be handed to the tunnel here, or it would be lost.
int32_t GameListenPort::HookedReceive(Socket* socket, int32_t, void* context) {
    auto* self = static_cast<GameListenPort*>(context);
    uint8_t datagram[kSocketMaxDatagram];
    platform::net::SockAddr4 from = {};
    int32_t fromLength = sizeof(from);
    const int32_t length = SocketReceiveFrom(socket, datagram, sizeof(datagram), 0, &from, &fromLength);
    if (length <= 0) return 0;
    if (self->hook_ != nullptr && self->hook_(datagram, length, self->hookContext_)) return 0;
    TunnelReceiveDatagram(self->tunnel_, datagram, length, &from);
    return 0;
}

void GameListenPort::Close() {
    // Comes first because it needs the tunnel and the socket still in place, and it removes the
    // callback that points at this object.
    UnhookReceive();
    if (tunnel_ != nullptr) TunnelDestroy(tunnel_);
    tunnel_ = nullptr;
    if (endpoint_ != nullptr) CommUDPDestroy(endpoint_);
    endpoint_ = nullptr;
    // The socket was only borrowed from the tunnel or the endpoint, so it is forgotten and not
    // closed here.
    socket_ = nullptr;
    port_ = 0;
}

void GameListenPort::Open(int32_t port) {
    Close();
    if (config_.useTunnel) {
        tunnel_ = TunnelCreate(config_.tunnelClientLimit, port);
        if (tunnel_ == nullptr) {
            DebugPrintf(128, "Failed to create default listening port %d.  Attempting random port allocation",
                        port);
            // Port 0 leaves the choice to the system, which is why the port in use is read back
            // into port_ below.
            tunnel_ = TunnelCreate(config_.tunnelClientLimit, 0);
        }
        if (tunnel_ == nullptr) {
            DebugPrintf(64, "Failed to create tunnel!");
            return;
        }
        // Peers work out the same id from this user's id when they open their side in
        // StartAttempt.
        TunnelControl(tunnel_, NetCode("clid"), int32_t(TunnelClientIdOf(localUserId_)));
        if (config_.tunnelModeFlag) TunnelControl(tunnel_, NetCode("mode"), 2);
        TunnelControl(tunnel_, NetCode("virt"), 1);
        TunnelControl(tunnel_, NetCode("spam"), 1);
        port_ = TunnelStatus(tunnel_, NetCode("lprt"), 0, nullptr, 0);
        TunnelStatus(tunnel_, NetCode("sock"), 0, &socket_, sizeof(socket_));
        if (!portsAdded_) {
            for (int32_t p = kVoicePort; p <= kUnsecurePort; ++p)
                SocketControl(nullptr, NetCode("vadd"), p, nullptr, nullptr);
            portsAdded_ = true;
        }
    } else {
        endpoint_ = CommUDPCreate(kCommPacketWidth, config_.inQueueDepth, config_.outQueueDepth);
        char text[64];
        FormatStringN(text, sizeof(text), "0.0.0.0:%i:0#DEFAULTPORT", port);
        if (endpoint_ == nullptr || CommUDPListen(endpoint_, text) != 0) {
            // A failed endpoint is not reused: it is destroyed, and a new one listens on a port
            // the system picks. If that fails too, endpoint_ ends up null and port_ stays 0.
            if (endpoint_ != nullptr) CommUDPDestroy(endpoint_);
            endpoint_ = CommUDPCreate(kCommPacketWidth, config_.inQueueDepth, config_.outQueueDepth);
            if (endpoint_ != nullptr && CommUDPListen(endpoint_, "0.0.0.0:0:0#DEFAULTPORT") != 0) {
                CommUDPDestroy(endpoint_);
                endpoint_ = nullptr;
            }
        }
        if (endpoint_ != nullptr) {
            socket_ = endpoint_->socket;
            uint8_t bound[16] = {};
            // The answer is a socket address with the port in bytes 2 and 3, high byte first: 0x0E
            // 0x10 is port 3600.
            if (SocketInfo(socket_, NetCode("bind"), 0, bound, sizeof(bound)) == 0)
                port_ = GetBe16(bound + 2);
        }
    }
    DebugPrintf(64, "GM: GameManager listening on port %d\n", port_);
}

// Takes the address and port in host order and sends from the listening socket; -1 when the port
// is not open.
int32_t GameListenPort::SendTo(uint32_t address, uint16_t port, const void* data, int32_t length) {
    if (socket_ == nullptr) return -1;
    platform::net::SockAddr4 to = {};
    to.family = platform::net::kFamilyInet;
    to.port = SocketHtons(port);
    to.address = SocketHtonl(address);
    return SocketSendTo(socket_, data, length, 0, &to, sizeof(to));
}

PeerLink* GameListenPort::CreateLink(const char* connectionId, int64_t peerUserId, int32_t resolveMode,
                                     int32_t linkPort, const char* key, bool unsafeDelivery) {
    // The caller has to delete the link. The link keeps a plain pointer to this port and uses it
    // even in its destructor, so the port must outlive it.
    return new PeerLink(this, connectionId, peerUserId, resolveMode, linkPort, key, unsafeDelivery);
}

void GameListenPort::Idle() {
    if (tunnel_ != nullptr) TunnelUpdate(tunnel_);
    resolver_.Idle();
}

// ---------------------------------------------------------------- address resolver

int32_t PeerAddressResolver::AddJob(const PeerAddress& record, PeerLink* link, int32_t mode) {
    // An id of 0 marks a free entry. Ids rise with each job, which gives Idle the order of age; a
    // full table returns 0, which Connect treats as a failure.
    for (Job& job : jobs_) {
        if (job.id == 0) {
            job.id = nextId_++;
            job.record = record;
            job.link = link;
            job.mode = mode;
            return job.id;
        }
    }
    return 0;
}

// Jobs hold a plain pointer to their link, so Disconnect clears them before the link can go away.
void PeerAddressResolver::CancelJobs(PeerLink* link) {
    for (Job& job : jobs_)
        if (job.link == link) job = Job();
}

int32_t PeerAddressResolver::PendingJobs() const {
    int32_t n = 0;
    for (const Job& job : jobs_)
        if (job.id != 0) ++n;
    return n;
}

void PeerAddressResolver::Idle() {
    // Oldest first; an answer may add or cancel jobs: those added now wait
    // for the next idle.
    const int32_t limit = nextId_;
    // Searches the whole table again after each answer, since the callback may have changed it.
    for (;;) {
        Job* oldest = nullptr;
        for (Job& job : jobs_)
            if (job.id != 0 && job.id < limit && (oldest == nullptr || job.id < oldest->id)) oldest = &job;
        if (oldest == nullptr) return;
        // Copied and freed before the callback runs, so the callback can fill or clear this entry
        // without touching the job in hand.
        const Job job = *oldest;
        *oldest = Job();
        if (job.mode != 1) {
            // No other way of choosing is known: the link cannot be resolved.
            job.link->OnAddressResolved(nullptr);
            continue;
        }
        PeerAddress chosen = job.record;
        // A peer whose address[1] equals our own external address is behind the same one, so entry
        // 0 is chosen. Otherwise, or while our external address is still 0, it is entry 1.
        chosen.current = externalAddress_ != 0 && chosen.address[1] == externalAddress_ ? 0 : 1;
        job.link->OnAddressResolved(&chosen);
    }
}

// ---------------------------------------------------------------- peer link

PeerLink::PeerLink(GameListenPort* port, const char* connectionId, int64_t peerUserId, int32_t resolveMode,
                   int32_t linkPort, const char* key, bool unsafeDelivery)
    : port_(port), peerUserId_(peerUserId), resolveMode_(resolveMode), linkPort_(linkPort),
      unsafeDelivery_(unsafeDelivery), timeout_(port->Config().timeoutMs) {
    if (connectionId != nullptr) std::strncpy(connectionId_, connectionId, sizeof(connectionId_) - 1);
    // A null or empty key is replaced by a fixed text, and at most 16 characters of a longer one
    // are used.
    std::strncpy(key_, key != nullptr && key[0] != 0 ? key : "M_TAG", 16);
}

PeerLink::~PeerLink() {
    Disconnect();
}

// With a peer and a resolve mode the attempt waits for the resolver's answer; otherwise it starts
// at once. Without a peer the link only listens. The listener flag does not stop this side from
// connecting too; it decides which of the two endpoints does which.
void PeerLink::Connect(bool listener, const PeerAddress* peer) {
    listener_ = listener;
    hasPeer_ = peer != nullptr;
    if (peer != nullptr) peer_ = *peer;
    retried_ = false;
    reportedAny_ = false;
    if (peer != nullptr && resolveMode_ != 0) {
        // A full resolver table fails the link on the spot, so the failed callback can run before
        // Connect returns.
        if (port_->Resolver().AddJob(*peer, this, resolveMode_) == 0) Fail(1);
        return;
    }
    StartAttempt(SystemServices::Get().Now());
}

void PeerLink::OnAddressResolved(const PeerAddress* record) {
    if (record == nullptr) {
        Fail(1);
        return;
    }
    peer_ = *record;
    hasPeer_ = true;
    reportedAny_ = false;
    // The time-out counts from here, so the wait for the resolver is not part of it.
    StartAttempt(SystemServices::Get().Now());
}

// Opens the tunnel entry and the endpoints for one address. It runs again for the alternate
// address, so whoever calls it a second time must first have closed the earlier tunnel and
// endpoints.
void PeerLink::StartAttempt(uint32_t now) {
    start_ = now;
    connecting_ = true;
    const GameLinkConfig& config = port_->Config();
    uint32_t address = hasPeer_ ? peer_.Address() : 0;
    const uint16_t peerPort = hasPeer_ ? peer_.Port() : 0;
    if (port_->Tunnel() != nullptr && hasPeer_) {
        TunnelInfo info = {};
        info.remoteClientId = TunnelClientIdOf(peerUserId_);
        info.remoteAddress = address;
        info.remotePort = peerPort;
        info.ports[0] = uint16_t(kGameLinkPort);
        info.ports[1] = uint16_t(kUnsecurePort);
        info.ports[2] = uint16_t(kVoicePort);
        info.ports[3] = uint16_t(kPlaygroupLinkPort);
        info.portFlags[0] = 1;
        tunnelId_ = TunnelAlloc(port_->Tunnel(), &info, key_);
        // From here on the tunnel id stands in for the peer's address and is written in dotted
        // form: id 258 becomes 0.0.1.2. If the tunnel gives no id, the peer's real address is
        // used.
        if (tunnelId_ >= 0) address = uint32_t(tunnelId_);
    }
    // Channel 0 uses the link's own port. The optional second channel uses kUnsecurePort and
    // carries data sent unencrypted.
    const int32_t channels = config.unsecureChannel ? 2 : 1;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t linkPort = c == 0 ? linkPort_ : kUnsecurePort;
        char listen[64], connect[80];
        FormatStringN(listen, sizeof(listen), "0.0.0.0:%i:0#%s", linkPort, connectionId_);
        FormatStringN(connect, sizeof(connect), "%hu.%hu.%hu.%hu:%i:%i#%s", (address >> 24) & 0xFF,
                      (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, linkPort, linkPort,
                      connectionId_);
        for (CommUDP*& e : endpoints_[c])
            e = CommUDPCreate(kCommPacketWidth, config.inQueueDepth, config.outQueueDepth);
        // The listener listens on index 0 and the other side on index 1. When the two ends have
        // opposite roles, index 0 on one therefore faces index 0 on the other.
        CommUDP* listening = endpoints_[c][listener_ ? 0 : 1];
        CommUDP* connecting = endpoints_[c][listener_ ? 1 : 0];
        if (listening != nullptr) CommUDPListen(listening, listen);
        if (connecting != nullptr && hasPeer_) CommUDPConnect(connecting, connect);
    }
}

void PeerLink::DestroyEndpoints() {
    for (auto& channel : endpoints_) {
        for (CommUDP*& e : channel) {
            if (e != nullptr) CommUDPDestroy(e);
            e = nullptr;
        }
    }
}

void PeerLink::CloseTunnel() {
    if (tunnelId_ >= 0 && port_->Tunnel() != nullptr) TunnelFree(port_->Tunnel(), uint32_t(tunnelId_), key_);
    tunnelId_ = -1;
}

// Takes down everything without telling the owner; Fail adds the callback. The order matters: the
// receive callback is removed before its game link is destroyed, and the endpoints go before the
// tunnel they run through. Setting heldFill_ to 0 also stops a DeliverHeld that is still walking
// the held data. It can be called repeatedly, since each part is cleared as it goes.
void PeerLink::Disconnect() {
    for (NetGameLink*& link : link_) {
        if (link != nullptr) {
            NetGameLinkSetCallback(link, nullptr, nullptr);
            NetGameLinkDestroy(link);
        }
        link = nullptr;
    }
    DestroyEndpoints();
    CloseTunnel();
    port_->Resolver().CancelJobs(this);
    hasPeer_ = false;
    connecting_ = false;
    ready_ = false;
    heldFill_ = 0;
}

// The link is taken down before the callback runs, so a new Connect made inside the callback is
// not undone afterwards. Callers return right after this.
void PeerLink::Fail(int32_t code) {
    Disconnect();
    if (callbacks_.failed != nullptr) callbacks_.failed(this, code, callbacks_.failedContext);
}

void PeerLink::Lost(int32_t code) {
    Fail(code);
}

// Null until channel 0 has its game link.
const NetGameLinkStatusBlock* PeerLink::GetLinkStatus() {
    return link_[0] != nullptr ? NetGameLinkStatus(link_[0]) : nullptr;
}

// A false result means that channel 0 has failed and taken the whole link down, so channel 1 is
// not looked at. Channel 1 is also left alone until channel 0 is up.
void PeerLink::Update(uint32_t now) {
    if (!UpdateChannel(0, now)) return;
    if (port_->Config().unsecureChannel && link_[0] != nullptr) UpdateChannel(1, now);
}

// Works in two phases. With a game link it delivers postponed data and watches for silence;
// without one it follows the two endpoints until one connects or the attempt fails. False means
// that the link was taken down.
bool PeerLink::UpdateChannel(int32_t c, uint32_t now) {
    if (NetGameLink* link = link_[c]) {
        if (pending_ && (NetGameLinkPeek(link, nullptr) > 0 || heldFill_ > 0)) {
            // Cleared before the call because OnReceive sets it again when something still has to
            // wait.
            pending_ = false;
            OnReceive(link);
        }
        const NetGameLinkStatusBlock* status = NetGameLinkStatus(link);
        if (status->open != 0 && status->connecting == 0) {
            const uint32_t lastReceive = link->comm->lastReceive;
            const uint32_t idle = status->time - lastReceive;
            // Reports a silence once it passes half the time-out: with 10000 ms, inactive comes
            // after 5000 and the loss after 10000. Remembering the last receive time keeps one
            // silence from being reported twice, and reportedAny_ covers the time when nothing has
            // been remembered yet.
            if (idle > timeout_ / 2 && (!reportedAny_ || lastReceive != lastReported_)) {
                reportedAny_ = true;
                lastReported_ = lastReceive;
                if (callbacks_.inactive != nullptr) callbacks_.inactive(this, callbacks_.inactiveContext);
            } else if (idle > timeout_) {
                Lost(1);
                return false;
            }
            return true;
        }
        Lost(0);
        return false;
    }
    CommUDP* first = endpoints_[c][0];
    CommUDP* second = endpoints_[c][1];
    if (!connecting_ || first == nullptr || second == nullptr) return true;
    const int32_t a = first->state, b = second->state;

    // Halfway through the time-out the other address gets one try. StartAttempt restarts the
    // clock, so with 10000 ms the switch comes after 5000 and the second address has a full 10000.
    if (c == 0 && !retried_ && hasPeer_ && peer_.HasAlternate() && now - start_ > timeout_ / 2) {
        // Must come before the key is changed below, because the tunnel is freed with the key it
        // was opened with.
        CloseTunnel();
        DestroyEndpoints();
        for (int32_t i = 0; i < 17 && key_[i] != 0; ++i)
            key_[i] = char(~uint8_t(key_[i]));
        peer_.SwitchAddress();
        StartAttempt(now);
        retried_ = true;
        return true;
    }
    if (now - start_ > timeout_) {
        Fail(1);
        return false;
    }
    // Both endpoints have to be idle, or both closed, for the attempt to end early; while one of
    // them is still in another state it goes on until the time-out. The code passed on is 0 for
    // idle and 1 for closed.
    if (a == kCommIdle && b == kCommIdle) {
        Fail(0);
        return false;
    }
    if (a == kCommClosed && b == kCommClosed) {
        Fail(1);
        return false;
    }
    // One endpoint per channel survives. Index 0 wins when both are connected, so two ends with
    // opposite roles settle on the same connection.
    CommUDP* kept = nullptr;
    if (Connected(first)) {
        kept = first;
        CommUDPDestroy(second);
        endpoints_[c][1] = nullptr;
    } else if (Connected(second)) {
        kept = second;
        CommUDPDestroy(first);
        endpoints_[c][0] = nullptr;
    } else {
        return true;
    }
    // Keeps DestroyEndpoints away from the endpoint that the game link is about to use. If no game
    // link can be made, nothing else refers to that endpoint, so it is destroyed by hand below.
    endpoints_[c][0] = endpoints_[c][1] = nullptr;
    link_[c] = NetGameLinkCreate(kept, 1, kLinkInputSize);
    if (link_[c] == nullptr) {
        CommUDPDestroy(kept);
        Fail(1);
        return false;
    }
    NetGameLinkSetCallback(link_[c], this, ReceiveCallback);
    NetGameLinkStatus(link_[c]);
    // The owner hears of the connection once, after the last channel is up: channel 1 when the
    // unsecure channel is configured, otherwise channel 0.
    const bool last = c == 1 || !port_->Config().unsecureChannel;
    if (last) {
        connecting_ = false;
        if (callbacks_.connected != nullptr) callbacks_.connected(this, callbacks_.connectedContext);
    }
    return true;
}

// Wraps the data in one record and queues it; 0 on success, -1 otherwise. Lengths from 0 to
// kMaxLinkData - 1 are accepted. Unencrypted data goes over channel 1 if it is configured, and
// over the secure channel if not.
int32_t PeerLink::SendData(const void* data, int32_t length, bool system, bool reliable, bool encrypted) {
    if (length >= kMaxLinkData || length < 0) {
        DebugPrintf(
            256,
            "SendData: Error: dataSize too large! (system=%d, reliable=%d, encrypted=%d, dataSize=%d, "
            "packetSize=%d)\n",
            int(system), int(reliable), int(encrypted), length, kMaxLinkData - 1);
        return -1;
    }
    if (link_[0] == nullptr) return -1;
    NetGameLink* link = link_[0];
    if (!encrypted) {
        if (port_->Config().unsecureChannel) {
            link = link_[1];
        } else {
            DebugPrintf(128,
                        "SendData: Warning: Trying to send unsecure data with unsecure channel disabled! "
                        "Sending as secure.\n");
        }
    }
    if (link == nullptr) {
        DebugPrintf(128, "SendData: Error: netGameLink is NULL! Data not sent! (encrypted=%d)\n",
                    int(encrypted));
        return -1;
    }
    // The record in a fixed buffer: header, the system flag, the data.
    alignas(4) uint8_t run[kMaxLinkData + 32];
    auto* record = reinterpret_cast<GameRecord*>(run);
    // One more than the data, for the system flag in front of it.
    record->length = uint16_t(length + 1);
    record->kind = reliable ? kLinkKindReliable : kLinkKindUnreliable;
    record->spare = 0;
    // 20 bytes plus the payload, rounded up to a multiple of 4: 5 data bytes make a payload of 6
    // and a size of 28. The rounding keeps records stored one after another at 4-byte offsets, as
    // DeliverHeld walks them by this size.
    record->size = uint32_t((record->length + 23) & ~3);
    // The receiver reads this byte to tell system packets from game data and leaves it out of what
    // it passes on.
    record->payload[0] = system ? 1 : 0;
    if (length > 0) std::memcpy(record->payload + 1, data, size_t(length));
    return NetGameLinkSend(link, run, 1) > 0 ? 0 : -1;
}

// Passes on the game data that arrived before the link was ready, in the order of arrival.
// heldFill_ keeps its value during the walk, so finding it 0 after a callback shows that the link
// was disconnected.
void PeerLink::DeliverHeld() {
    int32_t at = 0;
    const int32_t fill = heldFill_;
    while (at + kGameRecordHeader <= fill) {
        const auto* record = reinterpret_cast<const GameRecord*>(held_ + at);
        // OnReceive stores only records whose size is at least a header and fits the space left,
        // so each step moves forward and stays within the fill.
        at += int32_t(record->size);
        if (record->length >= 1 && callbacks_.data != nullptr)
            callbacks_.data(this, record->payload + 1, record->length - 1, false, false,
                            callbacks_.dataContext);
        // A callback may have disconnected the link, which drops the rest.
        if (heldFill_ == 0) return;
    }
    heldFill_ = 0;
}

void PeerLink::ReceiveCallback(void* context, int32_t) {
    auto* self = static_cast<PeerLink*>(context);
    // Reads link_ afresh for each channel, so one that was dropped while the first was handled is
    // skipped.
    for (NetGameLink* link : self->link_)
        if (link != nullptr) self->OnReceive(link);
}

// Takes records off a game link. With the service lock it handles everything. Without it, game
// data is delivered at once if the link allows unsafe delivery, is ready and holds nothing back;
// otherwise pending_ leaves the work to the next Update.
void PeerLink::OnReceive(NetGameLink* link) {
    TryServiceLock lock;
    if (!lock.held) {
        // Held game data goes first, on the game thread.
        if (unsafeDelivery_ && ready_ && heldFill_ == 0) {
            for (;;) {
                const void* input = nullptr;
                if (NetGameLinkPeek(link, &input) < kGameRecordHeader) return;
                const auto* record = static_cast<const GameRecord*>(input);
                const bool data = record->kind == kLinkKindReliable || record->kind == kLinkKindUnreliable;
                // The record has only been peeked at, so it stays on the link, and what follows
                // waits behind it. System packets are handled only under the lock.
                if (!data || record->length < 1 || record->payload[0] == 1) {
                    pending_ = true;
                    DebugPrintf(64, "GM: Unsafe allowed, but this is a system packet.\n");
                    return;
                }
                alignas(4) uint8_t buffer[kRecordBuffer];
                if (NetGameLinkRecv(link, buffer, 1) <= 0) return;
                const auto* taken = reinterpret_cast<const GameRecord*>(buffer);
                // The last argument, true here and false on the other paths, tells the receiver
                // that this call comes without the service lock.
                if (callbacks_.data != nullptr)
                    callbacks_.data(this, taken->payload + 1, taken->length - 1, false, true,
                                    callbacks_.dataContext);
            }
        }
        pending_ = true;
        if (unsafeDelivery_)
            DebugPrintf(64, "GM: Unsafe allowed, but not ready for data.\n");
        else
            DebugPrintf(128,
                        "GM: Message delayed because of Cindra idle call.  You may wish to enable unsafe "
                        "deliveries.\n");
        return;
    }
    // What is held came in before anything still on the link, so it is delivered first.
    if (ready_) DeliverHeld();
    // Held data keeps the idle pass looking until the link is ready.
    if (heldFill_ > 0) pending_ = true;
    for (;;) {
        const void* input = nullptr;
        if (NetGameLinkPeek(link, &input) < kGameRecordHeader) break;
        const auto* record = static_cast<const GameRecord*>(input);
        const bool data = record->kind == kLinkKindReliable || record->kind == kLinkKindUnreliable;
        const bool system = data && record->length >= 1 && record->payload[0] == 1;
        if (!ready_ && data && !system) {
            if (record->kind == kLinkKindReliable) {
                // It waits until the game is ready for it, but off the game
                // link: left there it would hold back the system packets
                // that complete the join, and the link would never become
                // ready. Only when the hold is full does it wait on the link.
                pending_ = true;
                const int32_t fill = heldFill_;
                const int32_t size = int32_t(record->size);
                // A size below a header could not be walked by DeliverHeld, and one above the
                // space left would run past held_. In both cases the record stays on the link and
                // the loop ends.
                if (size < kGameRecordHeader || size > int32_t(sizeof(held_)) - fill) break;
                NetGameLinkRecv(link, held_ + fill, 1);
                heldFill_ = fill + size;
                continue;
            }
            // Unreliable data may be lost anyway, so it is dropped, which lets the system packets
            // behind it through.
            NetGameLinkRecv(link, nullptr, 1);
            DebugPrintf(80, "OnReceive() - Not ready for game data. Dropped unreliable packet\n");
            continue;
        }
        alignas(4) uint8_t buffer[kRecordBuffer];
        if (NetGameLinkRecv(link, buffer, 1) <= 0) break;
        const auto* taken = reinterpret_cast<const GameRecord*>(buffer);
        // A record of another kind, or without a flag byte, has been taken off the link by now and
        // goes no further.
        if (data && taken->length >= 1 && callbacks_.data != nullptr)
            callbacks_.data(this, taken->payload + 1, taken->length - 1, system, false,
                            callbacks_.dataContext);
    }
}

} // namespace Zorv
