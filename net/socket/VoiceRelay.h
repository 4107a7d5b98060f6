#pragma once
// Forwards voice and control datagrams among clients grouped in channels:
// voice (MIC) goes to the talker's group as its masks allow, connect,
// disconnect and ping notes (CO, DSC, PNG) to the one client they name.
#include "net/socket/Socket.h"

#include <cstdint>

constexpr int32_t kVoiceMaxDatagram = 1024;
constexpr int32_t kVoiceGroupSize = 32;
constexpr uint32_t kVoiceTalkTimeoutMs = 1000;

struct VoiceClient {
    uint32_t address; // host order, 0 until learned
    uint16_t spare;
    uint16_t port;
    uint16_t group;
    uint8_t flags;   // 1 talking
    uint8_t version; // protocol version letter
    uint32_t clientId;
    uint32_t lastHeard;
    uint32_t lastVoice;
    uint32_t sendMask;   // all ones when added
    uint32_t memberMask; // the group members this client hears and is heard by
    uint32_t peerCount;
    uint32_t peers[32]; // client ids the client is connected with
};
static_assert(sizeof(VoiceClient) == 164, "voice client records are 164 bytes");

struct VoiceGroup {
    int32_t count; // -1 when free
    uint32_t members[kVoiceGroupSize];
};

struct VoiceRelay;
// Events: 0 client added, 1 removed, 2 heard from, 3 forwarded to.
using VoiceRelayCallback = void (*)(VoiceRelay* relay, int32_t event, VoiceClient* client, void* context);

struct VoiceRelay {
    Socket* socket;
    uint16_t port;
    VoiceClient* clients;
    int32_t capacity;
    int32_t count;
    VoiceGroup* groups;
    int32_t groupCount;
    uint32_t talkTimeoutMs;
    // By client id, kept once the relay holds 32 clients or more.
    int32_t* index;
    int32_t indexed;
    VoiceRelayCallback callback;
    void* context;
    // The clients and groups, between the socket callback and the callers.
    NetCriticalSection lock;
    int32_t lockMade;
};

// Null when no socket can be bound on the port or memory is short.
VoiceRelay* VoiceRelayCreate(int32_t port, int32_t capacity, int32_t groups);
// 128 clients, one group.
VoiceRelay* VoiceRelayCreateDefault(int32_t port);
void VoiceRelayDestroy(VoiceRelay* relay);
void VoiceRelaySetCallback(VoiceRelay* relay, VoiceRelayCallback callback, void* context);
// 0, or -1 when the group is out of range or already open.
int32_t VoiceRelayOpenGroup(VoiceRelay* relay, int32_t group);
// The stored record, or null when the relay is full, the group is out of
// range, not open or full, or the client id is present already. Records
// move when others are removed.
VoiceClient* VoiceRelayAddClient(VoiceRelay* relay, const VoiceClient* client);
VoiceClient* VoiceRelayFindClient(VoiceRelay* relay, uint32_t clientId);
void VoiceRelayRemoveClient(VoiceRelay* relay, VoiceClient* client);
void VoiceRelayRemoveClientAt(VoiceRelay* relay, int32_t index);
// The number of clients removed; the group becomes free.
int32_t VoiceRelayRemoveGroup(VoiceRelay* relay, int32_t group);
// Recomputes the client's member mask from its listed peers: bit i for the
// group's member at position i.
void VoiceRelayUpdateMask(VoiceRelay* relay, VoiceClient* client);
// Clears the talking flag of clients silent for the talk time-out.
void VoiceRelayExpire(VoiceRelay* relay);
// Takes one datagram from the source as the socket callback does.
void VoiceRelayTakeDatagram(VoiceRelay* relay, const uint8_t* datagram, int32_t length, const void* source);
