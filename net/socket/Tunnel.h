#pragma once
// The tunnel: all peer-to-peer game traffic over one UDP port. Each peer is
// a tunnel whose id serves as a virtual IPv4 address; datagrams sent from
// sockets bound to virtual ports to (tunnel id, virtual port) are queued per
// peer as sub-packets and leave in combined datagrams of at most 1264 bytes
// and 8 data sub-packets, optionally enciphered with ARC4. Arriving
// datagrams are split again and each sub-packet is pushed into the local
// socket bound to its virtual port, as though it came from the tunnel id.
#include "net/crypto/Arc4.h"
#include "net/socket/Socket.h"

#include <cstdint>

constexpr int32_t kTunnelMaxDatagram = 1264;
constexpr int32_t kTunnelMaxSubPackets = 8;
constexpr int32_t kTunnelMaxPayload = 1259;
constexpr int32_t kTunnelPorts = 8;
constexpr int32_t kTunnelControlPort = 7;
constexpr int32_t kTunnelKeySlots = 8;
constexpr int32_t kTunnelKeyLength = 128; // 127 characters and the terminator
constexpr uint32_t kTunnelFirstId = 0x1000000u;

// What the caller describes a peer with (host byte order).
struct TunnelInfo {
    uint32_t remoteClientId;
    uint32_t remoteAddress; // 0 until learned from the peer's first valid datagram
    uint16_t remotePort;    // 0: the tunnel module's own port
    uint16_t ports[kTunnelPorts];
    uint8_t portFlags[kTunnelPorts]; // bit value 1: the port's sub-packets are enciphered
};

struct TunnelStats {
    uint32_t bytes;
    uint32_t payloadBytes;
    uint16_t datagrams;
    uint16_t subPackets;
};
static_assert(sizeof(TunnelStats) == 12, "tunnel statistics are 12 bytes");

struct Tunnel {
    TunnelInfo info;
    uint32_t id;
    int16_t queuedBytes; // with the 18-byte header reserve once anything is queued
    int8_t queuedCount;
    NetCriticalSection lock; // "prototunnel-tunnel": the queue and the send state
    uint16_t sendPosition;   // in 4-byte units of keystream
    uint16_t recvPosition;
    Arc4State sendState;
    Arc4State recvState;
    TunnelStats sendStats;
    TunnelStats recvStats;
    char keys[kTunnelKeySlots][kTunnelKeyLength]; // empty = free
    uint8_t active;
    uint8_t refCount;
    uint8_t sendKey;
    uint8_t recvKey;
    uint8_t sendControl; // the control sub-packet goes with every datagram while set
    // 2 bytes, the 8 sub-packet headers, then the payloads in the order
    // queued: room for the reserve and the largest payload.
    uint8_t queue[2 + 2 * kTunnelMaxSubPackets + kTunnelMaxPayload];
};

struct TunnelModule {
    Socket* socket;
    uint16_t port;
    uint32_t clientId;
    int8_t count;
    int8_t max;
    uint8_t spam;
    uint32_t mode; // 0 enciphered datagrams, anything else clear ones
    uint32_t nextId;
    uint32_t rate; // flush period in ms
    uint32_t lastFlush;
    NetCriticalSection sendLock; // "prototunnel-global-send": the tunnel array for senders
    NetCriticalSection recvLock; // "prototunnel-global-recv": matching and decoding
    Tunnel** tunnels;            // max entries, kept packed
};

// Opens the UDP socket on the port (any port when that fails) and installs
// the send hook. Null when no port can be bound or memory is short.
TunnelModule* TunnelCreate(int32_t maxTunnels, int32_t port);
void TunnelDestroy(TunnelModule* module);
// The tunnel id, or -1 when the module is full or the peer's 8 key slots
// are taken. A second add for the same client id returns the same tunnel.
int32_t TunnelAlloc(TunnelModule* module, const TunnelInfo* info, const char* key);
// Drops one reference: the last removes the tunnel (its queue flushed);
// otherwise the key is forgotten, and the send state re-keyed when it was
// the send key. 0, or -1 when no tunnel has that id.
int32_t TunnelFree(TunnelModule* module, uint32_t tunnelId, const char* key);
// 'clid', 'flsh', 'mode', 'rate', 'spam'; others go to SocketControl.
int32_t TunnelControl(TunnelModule* module, int32_t selector, int32_t value);
// 'lprt', 'sock', 'snds', 'rcvs', 'vtop'; others -1.
int32_t TunnelStatus(TunnelModule* module, int32_t selector, int32_t value, void* buffer, int32_t length);
// Flushes every tunnel once the flush period has passed.
void TunnelUpdate(TunnelModule* module);

// The socket module's send hook and the tunnel socket's callback, exposed
// so that a process holding two modules (tests) can route between them.
int32_t TunnelSendHook(Socket* socket, int32_t kind, const void* data, int32_t length, const void* address,
                       void* context);
int32_t TunnelReceiveCallback(Socket* socket, int32_t reason, void* context);
// Takes one datagram from the given source as the receive callback does.
void TunnelReceiveDatagram(TunnelModule* module, uint8_t* datagram, int32_t length, const void* source);
