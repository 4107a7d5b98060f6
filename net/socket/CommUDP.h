#pragma once
// Packet links between two peers over UDP: reliable ordered packets and
// unreliable ones, acknowledgement riding on data, negative acknowledgement
// and resend, small packets combined into one datagram, keep-alive and
// silence detection. Every link is used through the comm-link table of
// operations; CommUDP is its UDP form.
#include "net/socket/Socket.h"

#include <cstdint>

class CommLink;
// Called with the link and the pending event flags (1 data arrived, 2
// callback installed, 4 periodic).
using CommLinkCallback = void (*)(CommLink* link, int32_t events);
// Called at once for every packet kept: (link, payload, length, arrival).
using CommLinkReceiveHook = void (*)(CommLink* link, const void* payload, int32_t length, uint32_t arrival);

// The operations every comm link begins with, in this order.
class CommLink {
public:
    // A new link of the same kind.
    virtual CommLink* Create(int32_t maxPacket, int32_t recvQueue, int32_t sendQueue) = 0;
    virtual void Destroy() = 0;
    // -1 for a UDP link.
    virtual int32_t Resolve(const char* address, char* buffer, int32_t size) = 0;
    // Does nothing for a UDP link.
    virtual void Unused() = 0;
    virtual int32_t Listen(const char* address) = 0;
    virtual int32_t Unlisten() = 0;
    virtual int32_t Connect(const char* address) = 0;
    virtual int32_t Unconnect() = 0;
    virtual void SetCallback(CommLinkCallback function) = 0;
    virtual int32_t Status() = 0;
    virtual int32_t Control(int32_t selector, int32_t value) = 0;
    virtual uint32_t Tick() = 0;
    virtual int32_t Send(const void* data, int32_t length, int32_t flags) = 0;
    virtual int32_t Peek(void* buffer, int32_t size, uint32_t* arrival) = 0;
    virtual int32_t Recv(void* buffer, int32_t size, uint32_t* arrival) = 0;

protected:
    ~CommLink() = default;
};

// Link states.
enum CommState : int32_t {
    kCommIdle = 1,
    kCommConnecting = 2,
    kCommListening = 3,
    kCommConnected = 4,
    kCommClosed = 5,
};

// Sequence values of the link datagram.
constexpr uint32_t kCommConnect = 1;
constexpr uint32_t kCommAccept = 2;
constexpr uint32_t kCommDisconnect = 3;
constexpr uint32_t kCommNak = 4;
constexpr uint32_t kCommPoke = 5;
constexpr uint32_t kCommFirstUnreliable = 128;
constexpr uint32_t kCommFirstReliable = 256;

// Send flags.
constexpr int32_t kCommUnreliable = 1;
constexpr int32_t kCommBroadcast = 2;

class NetGameLink;

class CommUDP final : public CommLink {
public:
    CommLink* Create(int32_t maxPacket, int32_t recvQueue, int32_t sendQueue) override;
    void Destroy() override;
    int32_t Resolve(const char* address, char* buffer, int32_t size) override;
    void Unused() override {}
    int32_t Listen(const char* address) override;
    int32_t Unlisten() override;
    int32_t Connect(const char* address) override;
    int32_t Unconnect() override;
    void SetCallback(CommLinkCallback function) override;
    int32_t Status() override;
    int32_t Control(int32_t selector, int32_t value) override;
    uint32_t Tick() override;
    int32_t Send(const void* data, int32_t length, int32_t flags) override;
    int32_t Peek(void* buffer, int32_t size, uint32_t* arrival) override;
    int32_t Recv(void* buffer, int32_t size, uint32_t* arrival) override;

    int32_t maxPacket;
    int32_t recvQueueLength;
    int32_t sendQueueLength;
    NetGameLink* owner; // the game link on top, when there is one
    int32_t memoryGroup;
    Socket* socket;
    uint8_t peer[16]; // IPv4 socket address
    int32_t presetPeer;
    uint16_t localPort;
    int32_t state;
    uint32_t connectionId;
    uint32_t clientId;
    int32_t entrySize;
    uint8_t* recvQueue;
    uint32_t recvWrite, recvRead;
    uint8_t* sendQueue;
    uint32_t sendWrite, sendAcked, sendPoint;
    uint32_t nextReliable, nextUnreliable, expectedReliable, expectedUnreliable;
    uint32_t reliableAtLastAck, bytesSinceAck;
    uint32_t bytesReceived, datagramsReceived, bytesSent, datagramsSent, overhead, lost;
    uint32_t lastSend, lastReceive, lastCallback, lastControl;
    int32_t pendingEvents;
    CommLinkCallback callback;
    int32_t inCallback;
    CommLinkReceiveHook receiveHook;
    int32_t lastSendError;
    CommUDP* next; // every link, for the processing pass
};

// Null when memory is short. The largest packet is 1256 bytes.
CommUDP* CommUDPCreate(int32_t maxPacket, int32_t recvQueue, int32_t sendQueue);
void CommUDPDestroy(CommUDP* link);
// "address:port:extra#name": 0, -3 without a port, -4 no socket, -9 the
// port already bound elsewhere, -5 another bind failure.
int32_t CommUDPListen(CommUDP* link, const char* text);
int32_t CommUDPConnect(CommUDP* link, const char* text);
int32_t CommUDPUnconnect(CommUDP* link);
void CommUDPSetCallback(CommUDP* link, CommLinkCallback function);
void CommUDPSetReceiveHook(CommUDP* link, CommLinkReceiveHook hook);
// 'clid': the own client id; others -1.
int32_t CommUDPControl(CommUDP* link, int32_t selector, int32_t value);
// 1 idle or closed, 2 connecting or listening, 3 connected.
int32_t CommUDPStatus(CommUDP* link);
uint32_t CommUDPTick(CommUDP* link);
// -2 unless connected; 0 when the send queue is full; -6 when longer than a
// queue entry takes; length 0: the queued packets plus 1; unreliable: 1;
// reliable: the packets awaiting acknowledgement.
int32_t CommUDPSend(CommUDP* link, const void* data, int32_t length, int32_t flags);
// The next packet's length; -7 when none; -6 when size is positive and
// smaller than the packet.
int32_t CommUDPPeek(CommUDP* link, void* buffer, int32_t size, uint32_t* arrival);
int32_t CommUDPRecv(CommUDP* link, void* buffer, int32_t size, uint32_t* arrival);

// The lock every link's processing runs under ("commudp-global").
NetCriticalSection* CommUDPGlobalLock();
// The processing pass over every link, as a link socket's callback runs it.
void CommUDPProcess();
// Reads a datagram as the processing pass does, from the given source on
// the given socket.
void CommUDPTakeDatagram(Socket* socket, const uint8_t* datagram, int32_t length, const void* source);

// ---------------------------------------------------------------- game links

// A game packet record: in the input buffer (length + 11) & ~3 bytes, in a
// send run (length + 23) & ~3 bytes.
struct GameRecord {
    uint32_t size;
    uint16_t length;
    uint8_t kind;
    uint8_t spare;
    uint8_t payload[1];
};
constexpr int32_t kGameRecordHeader = 8;
constexpr uint8_t kGameKindKeepAlive = 0;
constexpr uint8_t kGameKindDisconnect = 2;
constexpr uint8_t kGameKindUnreliable = 7;
constexpr uint8_t kGameKindBroadcast = 8;
constexpr uint8_t kGameKindSync = 0x40;
constexpr int32_t kGameSyncBlock = 10;

struct GameLinkStats {
    uint16_t minimum, maximum, average, count;
};

struct NetGameLinkStatusBlock {
    uint32_t time;
    int32_t connecting;
    int32_t open;
    uint32_t bytesReceived, datagramsReceived, bytesSent, datagramsSent, overhead, lost;
};

class NetGameLink {
public:
    CommUDP* comm;
    int32_t ownsComm;
    uint8_t* input;
    int32_t inputSize;
    int32_t inputFill;
    uint32_t packetsIn, bytesIn, packetsOut, bytesOut;
    uint32_t sendRate, recvRate; // bytes per second
    uint32_t sendPacketRate, recvPacketRate;
    uint32_t rateWindowStart, windowBytesIn, windowBytesOut, windowPacketsIn, windowPacketsOut;
    int32_t latency, jitter;
    uint32_t peerClock;        // the peer's time in its last sync
    uint32_t peerClockArrival; // when that sync arrived here
    uint16_t peerHalfLatency;
    uint32_t lastSyncSent, lastSyncReceived;
    uint32_t lastSend;
    int32_t haveSync;
    GameLinkStats stats[32];
    int32_t statsIndex;
    uint32_t statsStart;
    NetCriticalSection lock; // "netgamelink": the input buffer
    void (*callback)(void* context, int32_t events);
    void* context;
    NetGameLinkStatusBlock status;
};

NetGameLink* NetGameLinkCreate(CommUDP* comm, int32_t ownsComm, int32_t inputSize);
void NetGameLinkDestroy(NetGameLink* link);
// Bytes of records consumed: a record of kind 2 unconnects the comm link;
// sending stops at the first record the comm link does not take. A length
// of 1 sends exactly one record.
int32_t NetGameLinkSend(NetGameLink* link, const void* records, int32_t length);
// The bytes waiting in the input buffer, and the buffer's address.
int32_t NetGameLinkPeek(NetGameLink* link, const void** out);
// Bytes of whole records moved out (a null buffer drops them): those that
// fit, one for length 1, all for a length of at least the fill.
int32_t NetGameLinkRecv(NetGameLink* link, void* buffer, int32_t length);
const NetGameLinkStatusBlock* NetGameLinkStatus(NetGameLink* link);
void NetGameLinkSetCallback(NetGameLink* link, void* context,
                            void (*callback)(void* context, int32_t events));
// Drains the comm link, recomputes rates and sends the keep-alive sync;
// run from the comm link's callback.
void NetGameLinkUpdate(NetGameLink* link);
// Writes a record into a send run: its size in the run.
int32_t NetGameLinkWriteRecord(void* run, uint8_t kind, const void* payload, uint16_t length);
