#pragma once
// ICMP echo requests and their answers: ping times for rating ping sites
// and peers. One shared instance, reference counted, on a raw ICMP socket
// (or the platform's stand-in for one).
#include "net/socket/Socket.h"

#include <cstdint>

constexpr uint16_t kPingId = 26451;
constexpr int32_t kPingMaxPayload = 256;
constexpr int32_t kPingMaxDatagram = 284;

struct PingRecord {
    uint32_t address; // the target, the responder once answered (host order)
    uint32_t timeoutMs;
    uint32_t sendTime;
    uint8_t* reply; // a copy of the answer's payload
    uint16_t replyLength;
    uint16_t sequence; // 0: the slot is free
    uint16_t pingTime;
    uint8_t icmpType;
    uint8_t flags; // 1 answered, 2 sent with a numeric address
};

struct ProtoPing {
    int32_t refs;
    Socket* socket;
    uint16_t sequence;
    int32_t tableSize;
    PingRecord* table;
    NetCriticalSection lock; // "protoping": the table
};

struct PingInfo {
    char addressText[10]; // '$' and eight hexadecimal digits
    uint32_t address;
    int32_t result;
    uint16_t sequence;
    uint8_t icmpType;
    uint8_t numeric;
};

// The shared module (one more reference when it exists), or null when no
// ICMP socket can be had or memory is short. A table size of 0 means 32.
ProtoPing* ProtoPingCreate(int32_t tableSize);
void ProtoPingDestroy(ProtoPing* module);
// The sequence number, or -1 when the table is full or the send fails. A
// negative length takes the text length plus 1; payloads are cut to 256
// bytes; a TTL outside 1 to 255 means 64; a time-out of 0 means 5000 ms.
int32_t ProtoPingSend(ProtoPing* module, uint32_t address, const void* payload, int32_t length,
                      uint32_t timeoutMs, int32_t ttl);
// The address as '$' and eight hexadecimal digits.
int32_t ProtoPingSendText(ProtoPing* module, const char* address, const void* payload, int32_t length,
                          uint32_t timeoutMs, int32_t ttl);
// The address as a number (host order): the answer's information says so.
int32_t ProtoPingSendAddress(ProtoPing* module, uint32_t address, const void* payload, int32_t length,
                             uint32_t timeoutMs, int32_t ttl);
// The ping time in ms of an answered ping (its payload copied, the length
// updated), -1 for one that timed out, 0 when none is ready.
int32_t ProtoPingResponse(ProtoPing* module, void* payload, int32_t* length, PingInfo* info);
// The socket callback: reads one IP datagram and matches it.
int32_t ProtoPingReceive(Socket* socket, int32_t reason, void* context);
// Matches one IP datagram as received from the ICMP socket.
void ProtoPingTakeDatagram(ProtoPing* module, const uint8_t* datagram, int32_t length);

// Tests: the socket the next module opens (null restores the ICMP socket).
using PingSocketOpener = Socket* (*)();
PingSocketOpener ProtoPingSetSocketOpener(PingSocketOpener opener);
