#pragma once
// Framed packets over one stream connection: a 12-byte big-endian header
// {kind, code, total length} and a body. Connection and loss are reported
// in-band as marker packets in the one-packet receive slot. Polled; never
// blocks.
#include <cstdint>

struct SecureConn;

// The wire header; every field big-endian.
struct PacketHeader {
    uint8_t kind[4];  // four characters, first in the most significant byte
    uint8_t code[4];  // chosen by the sender
    uint8_t total[4]; // packet length, header included; at least 12
};
static_assert(sizeof(PacketHeader) == 12);

constexpr uint32_t kPacketMarkerKind = 0xFFFFFFFFu;
constexpr uint32_t kPacketMarkerConnected = 0xFFFFFFFFu;
constexpr uint32_t kPacketMarkerBroken = 0xFEFEFEFEu;

enum PacketConnState : int32_t {
    kPacketCreated = 0,
    kPacketConnecting = 2,
    kPacketConnected = 3,
    kPacketDisconnected = 4,
};

struct PacketConn {
    SecureConn* conn; // null when there is none
    int32_t state;
    uint32_t retryTime; // NetTimeMs after which a connect in progress starts again; 0 = at once
    uint16_t secure;
    uint8_t peer[16];      // IPv4 socket address, port and address in network order
    uint32_t localAddress; // host order
    uint16_t localPort;
    char serverName[64];
    int32_t recvCapacity;
    int32_t sendCapacity;
    PacketHeader header; // being assembled
    uint32_t expected;   // total of the packet in the slot; 0 while the header is incomplete
    uint32_t received;   // bytes of it received so far, header included
    uint8_t* recvBuffer; // header and body; one spare byte for the peek terminator
    uint8_t* sendBuffer; // whole packets
    int32_t sendUsed;
    int32_t sendSent;
};

// Null when memory is short.
PacketConn* PacketConnCreate(int32_t bufferSize);
void PacketConnDestroy(PacketConn* pc);
// Address and port in host order; 0, or -1 while a stream connection exists.
int32_t PacketConnConnect(PacketConn* pc, const char* serverName, uint32_t address, int32_t port);
void PacketConnSetSecure(PacketConn* pc, int32_t value);
int32_t PacketConnUnconnect(PacketConn* pc);
void PacketConnUpdate(PacketConn* pc);
// 0 when queued, -1 without room. A negative length sends the text with its
// terminating zero.
int32_t PacketConnSend(PacketConn* pc, uint32_t kind, uint32_t code, const void* body, int32_t length);
// Body length of the packet in the slot (which stays), -1 when none is
// complete. The body is terminated with a zero byte.
int32_t PacketConnPeek(PacketConn* pc, uint32_t* kind, uint32_t* code, const uint8_t** body);
// Copies at most size bytes of the body and empties the slot; returns the
// whole body's length, -1 when no packet is complete.
int32_t PacketConnRecv(PacketConn* pc, uint32_t* kind, uint32_t* code, void* buffer, int32_t size);
int32_t PacketConnStatus(PacketConn* pc, int32_t selector, void* buffer, int32_t length);
