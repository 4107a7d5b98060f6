/*
 * Relays datagrams between clients that share one UDP socket. The socket callback reads a datagram
 * and hands it to VoiceRelayTakeDatagram, which finds the sender by id, ties it to its source
 * address and forwards the bytes unchanged, either to one named client or to the group members its
 * masks select. Client records sit packed in one array, and a group lists its members by client
 * id; a mask bit stands for a position in that list, so masks are recomputed when the list
 * changes. A group must be opened before clients can join it. The relay's lock covers these tables
 * and is held while the event callback runs.
 */
#include "net/socket/VoiceRelay.h"

#include "net/socket/WireOrder.h"
#include "platform/net/Net.h"

#include <cstring>

namespace {

namespace net = platform::net;

// Below this many clients FindIndex scans the array, so no index has to be kept up to date.
constexpr int32_t kIndexFrom = 32;

// Holds the relay's lock for a scope, early returns included. Guards nest: VoiceRelayTakeDatagram
// calls VoiceRelayFindClient with the lock held, and removal calls VoiceRelayUpdateMask, so the
// thread that owns the lock must be able to enter it again.
struct Guard {
    explicit Guard(VoiceRelay* r) : lock(&r->lock) { EnterNetCriticalSection(lock); }
    ~Guard() { LeaveNetCriticalSection(lock); }
    NetCriticalSection* lock;
};

enum Tag { kNone, kConnect, kDisconnect, kPing, kMic };

// Reads up to three bytes, so the caller checks the length first. The connect tag is matched on
// two letters because its third byte carries the version letter.
Tag TagAt(const uint8_t* p) {
    if (p[0] == 'C' && p[1] == 'O') return kConnect;
    if (std::memcmp(p, "DSC", 3) == 0) return kDisconnect;
    if (std::memcmp(p, "PNG", 3) == 0) return kPing;
    if (std::memcmp(p, "MIC", 3) == 0) return kMic;
    return kNone;
}

// Callers hold the lock here, so the callback sees consistent tables but keeps other threads out
// of the relay while it runs.
void Notify(VoiceRelay* r, int32_t event, VoiceClient* c) {
    if (r->callback != nullptr) r->callback(r, event, c, r->context);
}

// The sorted index by client id: rebuilt whenever the clients change while
// the relay holds 32 or more.
void Reindex(VoiceRelay* r) {
    r->indexed = r->count >= kIndexFrom ? 1 : 0;
    if (!r->indexed) return;
    for (int32_t i = 0; i < r->count; ++i)
        r->index[i] = i;
    // Insertion sort: the index changes one client at a time.
    for (int32_t i = 1; i < r->count; ++i) {
        // The index stores positions in the client array, not pointers or ids. Clients with ids
        // 30, 10, 20 give the index 1, 2, 0.
        const int32_t v = r->index[i];
        int32_t j = i - 1;
        while (j >= 0 && r->clients[r->index[j]].clientId > r->clients[v].clientId) {
            r->index[j + 1] = r->index[j];
            --j;
        }
        r->index[j + 1] = v;
    }
}

// Returns the position in the client array, or -1. It relies on Reindex having run after the last
// change to the array, because the binary search trusts both the order and the positions.
int32_t FindIndex(VoiceRelay* r, uint32_t id) {
    if (r->indexed) {
        int32_t lo = 0, hi = r->count - 1;
        while (lo <= hi) {
            const int32_t mid = (lo + hi) / 2;
            const uint32_t v = r->clients[r->index[mid]].clientId;
            if (v == id) return r->index[mid];
            if (v < id)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }
    for (int32_t i = 0; i < r->count; ++i)
        if (r->clients[i].clientId == id) return i;
    return -1;
}

// One join or leave can change the meaning of bits for the whole group, so each member's mask is
// rebuilt, not just that of the client concerned.
void UpdateGroupMasks(VoiceRelay* r, int32_t group) {
    for (int32_t i = 0; i < r->count; ++i)
        if (r->clients[i].group == group) VoiceRelayUpdateMask(r, &r->clients[i]);
}

// A client that has not sent anything yet has address 0 and is skipped without an event. The
// record keeps host order, so address and port are swapped back for the socket.
void Forward(VoiceRelay* r, VoiceClient* to, const uint8_t* data, int32_t length) {
    if (to->address == 0) return;
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(to->port);
    a.address = SocketHtonl(to->address);
    SocketSendTo(r->socket, data, length, 0, &a, sizeof(a));
    Notify(r, 3, to);
}

// Takes one datagram per call; an error or an empty datagram is dropped here.
int32_t VoiceRelayReceive(Socket* socket, int32_t, void* context) {
    auto* r = static_cast<VoiceRelay*>(context);
    uint8_t dg[kVoiceMaxDatagram];
    net::SockAddr4 from{};
    int32_t fromLength = sizeof(from);
    const int32_t length = SocketReceiveFrom(socket, dg, sizeof(dg), 0, &from, &fromLength);
    if (length > 0) VoiceRelayTakeDatagram(r, dg, length, &from);
    return 0;
}

} // namespace

VoiceRelay* VoiceRelayCreate(int32_t port, int32_t capacity, int32_t groups) {
    if (capacity < 1 || groups < 1) return nullptr;
    auto* r = static_cast<VoiceRelay*>(NetAlloc(sizeof(VoiceRelay)));
    if (r == nullptr) return nullptr;
    // Zeroed first so that VoiceRelayDestroy can undo a half-built relay: it frees the pointers
    // that are set and skips the lock while lockMade is 0.
    std::memset(static_cast<void*>(r), 0, sizeof(*r));
    r->clients = static_cast<VoiceClient*>(NetAlloc(uint32_t(capacity) * sizeof(VoiceClient)));
    r->groups = static_cast<VoiceGroup*>(NetAlloc(uint32_t(groups) * sizeof(VoiceGroup)));
    r->index = static_cast<int32_t*>(NetAlloc(uint32_t(capacity) * sizeof(int32_t)));
    r->socket = SocketOpen(2, 2, 0);
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(uint16_t(port));
    if (r->clients == nullptr || r->groups == nullptr || r->index == nullptr || r->socket == nullptr ||
        SocketBind(r->socket, &a, sizeof(a)) != 0) {
        VoiceRelayDestroy(r);
        return nullptr;
    }
    // Asks the socket for its real port, since binding to port 0 lets the system choose one.
    net::SockAddr4 bound{};
    SocketInfo(r->socket, NetCode("bind"), 0, &bound, sizeof(bound));
    r->port = SocketHtons(bound.port);
    r->capacity = capacity;
    r->groupCount = groups;
    r->talkTimeoutMs = kVoiceTalkTimeoutMs;
    // Groups start closed; VoiceRelayAddClient refuses them until VoiceRelayOpenGroup sets the
    // count to 0.
    for (int32_t g = 0; g < groups; ++g)
        r->groups[g].count = -1;
    InitNetCriticalSection(&r->lock, "voicerelay");
    r->lockMade = 1;
    // Set last, because the callback may run as soon as it is installed and needs the lock and the
    // tables.
    SocketSetCallback(r->socket, kSocketCallbackOnReceive, 0, r, VoiceRelayReceive);
    return r;
}

VoiceRelay* VoiceRelayCreateDefault(int32_t port) {
    return VoiceRelayCreate(port, 128, 1);
}

void VoiceRelayDestroy(VoiceRelay* relay) {
    if (relay == nullptr) return;
    // Once closed, the socket's callback no longer runs.
    if (relay->socket != nullptr) SocketClose(relay->socket);
    if (relay->lockMade) DestroyNetCriticalSection(&relay->lock);
    if (relay->clients != nullptr) NetFree(relay->clients);
    if (relay->groups != nullptr) NetFree(relay->groups);
    if (relay->index != nullptr) NetFree(relay->index);
    NetFree(relay);
}

void VoiceRelaySetCallback(VoiceRelay* relay, VoiceRelayCallback callback, void* context) {
    if (relay == nullptr) return;
    relay->callback = callback;
    relay->context = context;
}

int32_t VoiceRelayOpenGroup(VoiceRelay* relay, int32_t group) {
    if (relay == nullptr) return -1;
    Guard guard(relay);
    if (group < 0 || group >= relay->groupCount || relay->groups[group].count >= 0) return -1;
    relay->groups[group].count = 0;
    return 0;
}

VoiceClient* VoiceRelayAddClient(VoiceRelay* relay, const VoiceClient* client) {
    if (relay == nullptr || client == nullptr) return nullptr;
    Guard guard(relay);
    if (relay->count >= relay->capacity) return nullptr;
    const int32_t g = client->group;
    if (g < 0 || g >= relay->groupCount) return nullptr;
    VoiceGroup& group = relay->groups[g];
    if (group.count < 0 || group.count >= kVoiceGroupSize) return nullptr;
    if (FindIndex(relay, client->clientId) >= 0) return nullptr;
    // The record is copied into the array, so later changes to the caller's own copy have no
    // effect on the relay.
    VoiceClient* stored = &relay->clients[relay->count++];
    *stored = *client;
    if (stored->peerCount > 32) stored->peerCount = 32;
    stored->sendMask = 0xFFFFFFFFu;
    stored->flags = 0;
    // The position taken here is the client's bit number in the masks of its group.
    group.members[group.count++] = stored->clientId;
    Reindex(relay);
    UpdateGroupMasks(relay, g);
    Notify(relay, 0, stored);
    return stored;
}

VoiceClient* VoiceRelayFindClient(VoiceRelay* relay, uint32_t clientId) {
    if (relay == nullptr) return nullptr;
    Guard guard(relay);
    const int32_t i = FindIndex(relay, clientId);
    return i >= 0 ? &relay->clients[i] : nullptr;
}

void VoiceRelayRemoveClientAt(VoiceRelay* relay, int32_t index) {
    if (relay == nullptr) return;
    Guard guard(relay);
    if (index < 0 || index >= relay->count) return;
    VoiceClient* c = &relay->clients[index];
    // Announced before the record is overwritten, so the callback can still read the leaving
    // client.
    Notify(relay, 1, c);
    const int32_t g = c->group;
    if (g >= 0 && g < relay->groupCount && relay->groups[g].count > 0) {
        VoiceGroup& group = relay->groups[g];
        for (int32_t i = 0; i < group.count; ++i) {
            if (group.members[i] != c->clientId) continue;
            // Closing the gap keeps the join order but lowers later positions: with members A, B,
            // C, removing A moves B from bit 1 to bit 0. The masks are therefore rebuilt below.
            for (int32_t j = i; j + 1 < group.count; ++j)
                group.members[j] = group.members[j + 1];
            --group.count;
            break;
        }
    }
    // The last record fills the hole to keep the array packed. A pointer to that last record no
    // longer refers to its client afterwards, and the index has to be rebuilt.
    relay->clients[index] = relay->clients[relay->count - 1];
    --relay->count;
    Reindex(relay);
    if (g >= 0 && g < relay->groupCount) UpdateGroupMasks(relay, g);
}

void VoiceRelayRemoveClient(VoiceRelay* relay, VoiceClient* client) {
    if (relay == nullptr || client == nullptr) return;
    Guard guard(relay);
    // The pointer must come from the relay's own array, as its distance from the start is the
    // position.
    VoiceRelayRemoveClientAt(relay, int32_t(client - relay->clients));
}

int32_t VoiceRelayRemoveGroup(VoiceRelay* relay, int32_t group) {
    if (relay == nullptr) return 0;
    Guard guard(relay);
    if (group < 0 || group >= relay->groupCount) return 0;
    int32_t removed = 0;
    // Walks backwards because a removal moves the last record into position i, and that record has
    // already been checked. A forward walk would skip it.
    for (int32_t i = relay->count - 1; i >= 0; --i) {
        if (relay->clients[i].group != group) continue;
        VoiceRelayRemoveClientAt(relay, i);
        ++removed;
    }
    relay->groups[group].count = -1;
    return removed;
}

void VoiceRelayUpdateMask(VoiceRelay* relay, VoiceClient* client) {
    if (relay == nullptr || client == nullptr) return;
    Guard guard(relay);
    if (client->group >= relay->groupCount) return;
    const VoiceGroup& group = relay->groups[client->group];
    // If the group lists clients 7, 8, 9 and client 7 has peers 9 and 12, the mask is binary 100:
    // 9 is at position 2, and 12 is not in the group.
    uint32_t mask = 0;
    for (int32_t i = 0; i < group.count; ++i) {
        if (group.members[i] == client->clientId) continue;
        const uint32_t peers = client->peerCount < 32 ? client->peerCount : 32;
        for (uint32_t p = 0; p < peers; ++p)
            if (client->peers[p] == group.members[i]) mask |= 1u << i;
    }
    client->memberMask = mask;
}

void VoiceRelayExpire(VoiceRelay* relay) {
    if (relay == nullptr) return;
    Guard guard(relay);
    const uint32_t now = NetTimeMs();
    for (int32_t i = 0; i < relay->count; ++i) {
        VoiceClient& c = relay->clients[i];
        // The unsigned difference stays right when the clock wraps: lastVoice 0xFFFFFF00 and now
        // 0x2E8 are 1000 ms apart, which reaches the default time-out.
        if ((c.flags & 1) != 0 && now - c.lastVoice >= relay->talkTimeoutMs) c.flags = uint8_t(c.flags & ~1);
    }
}

// The tag starts the message, the sender's id is at offset 4 and a second word at offset 8, hence
// the minimum of 12 bytes. Two bytes may precede the tag, which raises the minimum to 14; they are
// forwarded along with the rest.
void VoiceRelayTakeDatagram(VoiceRelay* relay, const uint8_t* dg, int32_t length, const void* source) {
    if (relay == nullptr || dg == nullptr || length < 12 || length > kVoiceMaxDatagram) return;
    Guard guard(relay);
    int32_t at = 0;
    Tag tag = TagAt(dg);
    if (tag == kNone) {
        if (length < 14) return;
        at = 2;
        tag = TagAt(dg + 2);
        if (tag == kNone) return;
    }
    net::SockAddr4 from;
    std::memcpy(&from, source, sizeof(from));
    const uint32_t address = SocketHtonl(from.address);
    const uint16_t port = SocketHtons(from.port);
    VoiceClient* sender = VoiceRelayFindClient(relay, GetBe32(dg + at + 4));
    if (sender == nullptr) return;
    // The first datagram heard fixes the client's address and port; later ones must come from the
    // same place.
    if (sender->address == 0) {
        sender->address = address;
        sender->port = port;
    } else if (sender->address != address || sender->port != port) {
        return; // the client id is known at another address
    }
    const uint32_t now = NetTimeMs();
    sender->lastHeard = now;
    if (tag == kConnect) sender->version = dg[at + 2];
    Notify(relay, 2, sender);
    // For connect, disconnect and ping this word is the target's client id; for voice it is the
    // send mask. A disconnect is just passed on, and the sender's record stays until the relay's
    // owner removes it.
    const uint32_t word = GetBe32(dg + at + 8);
    if (tag != kMic) {
        if (VoiceClient* target = VoiceRelayFindClient(relay, word))
            if (target != sender) Forward(relay, target, dg, length);
        return;
    }
    sender->flags = uint8_t(sender->flags | 1);
    sender->lastVoice = now;
    // Clients with a version letter up to 'b', or none received yet, keep the send mask of all
    // ones from when they were added.
    if (sender->version > 'b') sender->sendMask = word;
    if (sender->group >= relay->groupCount) return;
    const VoiceGroup& group = relay->groups[sender->group];
    // Both masks count by member position: a send mask of binary 0101 and a member mask of 0110
    // leave 0100, so the voice goes to the member at position 2.
    const uint32_t mask = sender->sendMask & sender->memberMask;
    for (int32_t i = 0; i < group.count; ++i) {
        if ((mask & (1u << i)) == 0 || group.members[i] == sender->clientId) continue;
        if (VoiceClient* target = VoiceRelayFindClient(relay, group.members[i]))
            Forward(relay, target, dg, length);
    }
}
