/*
 * Runs packet links over UDP in which reliable packets arrive in order and unreliable ones are
 * sent once. Work is done in passes over one list of links: a pass takes at most one datagram,
 * hands it to the link it belongs to, then runs the timers, the callbacks and the
 * acknowledgements. Reliable packets stay in a ring until the peer acknowledges them, and
 * datagrams carry several of them plus copies of earlier ones, so a lost datagram often costs no
 * round trip. Passes start from the socket callback, from CommUDPProcess, from
 * CommUDPTakeDatagram, or at the end of a send when an earlier pass found the lock busy. A link is
 * created, then told to listen or connect, and destroyed last.
 */
#include "net/socket/CommUDP.h"

#include "net/socket/WireOrder.h"
#include "platform/net/Net.h"

#include <cstring>
#include <new>

// All links are processed together under one lock, taken without waiting
// by the socket threads (a busy lock counts the pass, which the next send
// runs). Nothing here waits for another lock while holding this one except
// the socket module's own, which its callbacks never wait for in turn.

namespace {

namespace net = platform::net;

constexpr int32_t kLargestPacket = 1256;
// The four words before an entry's payload; an entry's capacity is entrySize minus this.
constexpr int32_t kEntryHeader = 16;
constexpr uint32_t kConnectPeriodMs = 1000;
constexpr uint32_t kSilenceMs = 120000;
constexpr uint32_t kRecentSendMs = 2000;
constexpr uint32_t kEventPeriodMs = 250;
constexpr uint32_t kAckDelayMs = 100;
constexpr uint32_t kAckIdleMs = 2500;
constexpr uint32_t kAckBytes = 2048;
// Payload bytes a link may have sent and not yet acknowledged before CommUDPFlush holds back new
// packets.
constexpr int32_t kBudget = 2048;
// Copies of earlier packets are added only while the body, with its length bytes, stays within
// this size. A copy is therefore shorter than 64 bytes and its length fits in one byte.
constexpr int32_t kRepeatPayload = 64;
constexpr int32_t kDatagramOverhead = 28;

struct Global {
    NetCriticalSection lock;
    CommUDP* links = nullptr;
    // Changed only with atomic operations, since a thread that failed to get the lock counts here
    // without holding it.
    int32_t pendingPasses = 0;
    // How many extra packets a datagram may carry before copies stop being added. Shared by all
    // links and adjusted after each datagram CommUDPFlush builds.
    int32_t repeatLimit = 2;
    // Sockets whose close was asked for inside a pass: closed by the next
    // call from outside the pass.
    Socket* closing[16] = {};
    int32_t closingCount = 0;
};

Global& G() {
    // The function-local static makes the first caller initialise the lock exactly once, before
    // another thread can use it.
    static Global* global = [] {
        static Global storage;
        InitNetCriticalSection(&storage.lock, "commudp-global");
        return &storage;
    }();
    return *global;
}

// Depth of passes on this thread. It is a count, not a flag, because a callback that sends can
// start a further pass inside the running one through RunPendingPasses.
thread_local int32_t tInPass = 0;

// One slot of a send or receive ring. The payload runs on past its declared byte up to entrySize,
// so slots are reached through At and never by indexing an Entry array.
struct Entry {
    uint32_t length;
    uint32_t time;
    uint32_t sequence;
    uint32_t ack;
    uint8_t payload[1];
};

// Ring positions are running counts that are reduced to a slot only here: with 8 slots, position
// 10 is slot 2. The difference of two positions is the number of entries between them.
Entry* At(uint8_t* queue, int32_t entrySize, int32_t length, uint32_t index) {
    return reinterpret_cast<Entry*>(queue + size_t(index % uint32_t(length)) * size_t(entrySize));
}

Entry* SendEntry(CommUDP* l, uint32_t index) {
    return At(l->sendQueue, l->entrySize, l->sendQueueLength, index);
}

Entry* RecvEntry(CommUDP* l, uint32_t index) {
    return At(l->recvQueue, l->entrySize, l->recvQueueLength, index);
}

// The lock must allow the same thread in again: CommUDPRecv holds it while CommUDPPeek takes it,
// and callbacks run in a pass may call back into the interface.
struct Lock {
    Lock() { EnterNetCriticalSection(&G().lock); }
    ~Lock() { LeaveNetCriticalSection(&G().lock); }
};

// Sends to the link's peer unless another address is given. A failed send leaves its code in
// lastSendError but still counts in the totals and moves lastSend, so the timers work from
// attempts.
void SendRaw(CommUDP* l, const uint8_t* dg, int32_t length, const uint8_t* to = nullptr) {
    if (l->socket == nullptr) return;
    const int32_t r = SocketSendTo(l->socket, dg, length, 0, to != nullptr ? to : l->peer, 16);
    if (r < 0) l->lastSendError = r;
    l->bytesSent += uint32_t(length);
    l->datagramsSent += 1;
    l->overhead += kDatagramOverhead;
    l->lastSend = NetTimeMs();
}

// A control datagram is two big-endian words. The client id follows as a third word only on the
// connect and poke packets that Timers sends.
void SendControl(CommUDP* l, uint32_t sequence, uint32_t ack, bool withClientId) {
    uint8_t dg[12];
    PutBe32(dg, sequence);
    PutBe32(dg + 4, ack);
    int32_t length = 8;
    if (withClientId) {
        PutBe32(dg + 8, l->clientId);
        length = 12;
    }
    SendRaw(l, dg, length);
}

// Empties both rings and restarts the numbering. Both ends must start from the same first numbers,
// so this runs on each new listen or connect, before the state changes.
void ResetSequences(CommUDP* l) {
    l->recvWrite = l->recvRead = 0;
    l->sendWrite = l->sendAcked = l->sendPoint = 0;
    l->nextReliable = kCommFirstReliable;
    l->nextUnreliable = kCommFirstUnreliable;
    l->expectedReliable = kCommFirstReliable;
    l->expectedUnreliable = kCommFirstUnreliable;
    l->reliableAtLastAck = kCommFirstReliable;
    l->bytesSinceAck = 0;
}

void EnterConnected(CommUDP* l) {
    l->state = kCommConnected;
    // Restarts the silence clock, so time spent waiting for the connection does not count against
    // it.
    l->lastReceive = NetTimeMs();
}

// ---------------------------------------------------------------- sockets

void ProcessFrom(Socket* first);

int32_t SocketCallback(Socket* socket, int32_t, void*) {
    ProcessFrom(socket);
    return 0;
}

// Sockets can be shared by links on one port. Pass nullptr as `except` to ask whether any link at
// all still uses the socket.
bool SocketInUse(Socket* s, CommUDP* except) {
    for (CommUDP* l = G().links; l != nullptr; l = l->next)
        if (l != except && l->socket == s) return true;
    return false;
}

// Needs the lock held. Interface calls run it before they take a socket, because a socket still
// waiting here keeps its local port occupied.
void CloseDeferred() {
    Global& g = G();
    while (g.closingCount > 0 && tInPass == 0) {
        Socket* s = g.closing[--g.closingCount];
        SocketClose(s);
    }
}

// Lets go of the link's socket: closed unless another link uses it. Inside
// a pass the close waits until the next call from outside.
void ReleaseSocket(CommUDP* l) {
    Socket* s = l->socket;
    // Cleared before the close, so that no walk over the links finds the socket on this link any
    // more.
    l->socket = nullptr;
    if (s == nullptr || SocketInUse(s, l)) return;
    Global& g = G();
    if (tInPass > 0 && g.closingCount < int32_t(sizeof(g.closing) / sizeof(g.closing[0]))) {
        g.closing[g.closingCount++] = s;
        return;
    }
    SocketClose(s);
}

// A link's socket on the local port: shared with another link bound there,
// else a new one. 0 or the Part's code.
int32_t TakeSocket(CommUDP* l, uint16_t port, bool listening) {
    // Port 0 is never shared, since it asks for a free port of its own.
    for (CommUDP* o = G().links; o != nullptr; o = o->next) {
        if (o != l && o->socket != nullptr && o->localPort == port && port != 0) {
            l->socket = o->socket;
            l->localPort = port;
            return 0;
        }
    }
    // Reached only when no other link has the port, so a socket reported here belongs to some
    // other user of the socket module and the listen is refused.
    if (listening && port != 0) {
        Socket* bound = nullptr;
        if (SocketInfo(nullptr, NetCode("bind"), port, &bound, sizeof(bound)) == 0) return -9;
    }
    Socket* s = SocketOpen(2, 2, 0);
    if (s == nullptr) return -4;
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(port);
    if (SocketBind(s, &a, sizeof(a)) != 0) {
        if (listening) {
            SocketClose(s);
            return -5;
        }
        // A connecting link can use any local port, so it falls back to one picked by the system.
        // A listening link cannot, because its peer has to know the port.
        a.port = 0;
        if (SocketBind(s, &a, sizeof(a)) != 0) {
            SocketClose(s);
            return -5;
        }
    }
    net::SockAddr4 bound{};
    // Read back because the system may have picked the port; later links compare against localPort
    // to share the socket.
    SocketInfo(s, NetCode("bind"), 0, &bound, sizeof(bound));
    l->localPort = SocketHtons(bound.port);
    l->socket = s;
    SocketSetCallback(s, kSocketCallbackOnReceive, 100, nullptr, SocketCallback);
    return 0;
}

// Takes address and port in host order. The rest of the 16 bytes stays zero, and Dispatch matches
// on the first eight: family, port and address.
void SetPeer(CommUDP* l, uint32_t address, uint16_t port) {
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(port);
    a.address = SocketHtonl(address);
    std::memcpy(l->peer, &a, sizeof(a));
}

uint16_t PeerPort(const uint8_t* address) {
    // The port is stored big-endian in bytes 2 and 3: 0x1F 0x90 gives 8080.
    return uint16_t(address[2] << 8 | address[3]);
}

bool SameHost(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a + 4, b + 4, 4) == 0;
}

// The id comes from the text after the first '#', so both ends must give the same text there for
// their control packets to match.
uint32_t ConnectionIdOf(const char* text) {
    const char* hash = std::strchr(text, '#');
    return uint32_t(HashTextXor(hash != nullptr ? hash + 1 : ""));
}

// ---------------------------------------------------------------- sending

void CommUDPFlush(CommUDP* l) {
    if (l->state != kCommConnected || l->socket == nullptr) return;
    Global& g = G();
    const uint32_t now = NetTimeMs();
    // The budget is what remains of 2048 after the payloads in flight: with 1900 bytes
    // unacknowledged, 148 are left.
    int32_t unacked = 0;
    for (uint32_t i = l->sendAcked; i != l->sendPoint; ++i)
        unacked += int32_t(SendEntry(l, i)->length);
    int32_t budget = kBudget - unacked;
    // Lets a little through after 251 ms without a send, so a full window with lost
    // acknowledgements cannot stop the link for good.
    if (budget < 256 && now - l->lastSend >= 251) budget = 256;
    uint8_t dg[8 + kLargestPacket + 16];
    while (budget >= 1 && l->sendPoint != l->sendWrite) {
        const int32_t limit = budget < kLargestPacket ? budget : kLargestPacket;
        // Gather from the send point.
        int32_t taken = 0;
        int32_t used = 0;
        uint32_t index = l->sendPoint;
        while (index != l->sendWrite && taken < 8) {
            const int32_t length = int32_t(SendEntry(l, index)->length);
            const int32_t cost = length + 1;
            // The first packet is taken even if it exceeds the limit, otherwise a packet larger
            // than the remaining budget would wait until acknowledgements came in.
            if (taken > 0 && limit - (used + cost) < 1) break;
            used += cost;
            ++taken;
            ++index;
            // A long packet ends the gathering because it must be the last taken: that one opens
            // the datagram and has no length byte, while the others need a length that fits in one
            // byte.
            if (length > 250) break;
        }
        // The last taken opens the datagram; the others follow falling,
        // each with its length byte.
        const Entry* top = SendEntry(l, index - 1);
        int32_t at = 8;
        std::memcpy(dg + at, top->payload, top->length);
        at += int32_t(top->length);
        for (uint32_t i = index - 1; i != l->sendPoint;) {
            --i;
            const Entry* e = SendEntry(l, i);
            std::memcpy(dg + at, e->payload, e->length);
            at += int32_t(e->length);
            dg[at++] = uint8_t(e->length);
        }
        int32_t extra = taken - 1;
        // Earlier packets sent and not yet acknowledged ride along while the
        // datagram stays small.
        uint32_t back = l->sendPoint;
        // Walks back from the send point, so the copies continue the falling run of numbers. The
        // receiver drops those it already has.
        while (back != l->sendAcked && extra < g.repeatLimit) {
            const Entry* e = SendEntry(l, back - 1);
            if (at - 8 + int32_t(e->length) + 1 > kRepeatPayload) break;
            std::memcpy(dg + at, e->payload, e->length);
            at += int32_t(e->length);
            dg[at++] = uint8_t(e->length);
            ++extra;
            --back;
        }
        // If unacknowledged packets were left out, the limit doubles for the next datagram: 2, 4,
        // 8, then 15, the largest count the top four bits can hold. It returns to 2 once all of
        // them fitted.
        g.repeatLimit = back == l->sendAcked ? 2 : (g.repeatLimit * 2 > 15 ? 15 : g.repeatLimit * 2);
        // The top four bits hold the number of extra packets and the rest the highest sequence:
        // two extras under 0x1005 give 0x20001005. The other numbers are not sent; they follow by
        // counting down.
        PutBe32(dg, top->sequence + (uint32_t(extra) << 28));
        // Acknowledges the last reliable packet received in order. The two fields below are
        // updated with it so that AckTimer does not send the same acknowledgement separately.
        PutBe32(dg + 4, l->expectedReliable - 1);
        l->reliableAtLastAck = l->expectedReliable;
        l->bytesSinceAck = 0;
        SendRaw(l, dg, at);
        l->sendPoint = index;
        budget -= at - 8;
    }
}

// Releases what the peer has acknowledged; a NAK sends everything not yet
// acknowledged again.
void CommUDPAcknowledge(CommUDP* l, uint32_t ack, bool nak) {
    while (l->sendAcked != l->sendPoint) {
        const uint32_t sequence = SendEntry(l, l->sendAcked)->sequence;
        // A plain acknowledgement names the last packet received, a NAK the first one missing.
        // With 300, the first releases up to and including 300, the second only up to 299.
        if (nak ? sequence >= ack : sequence > ack) break;
        ++l->sendAcked;
    }
    if (nak) {
        // Moving the send point back leaves nothing counted as in flight, so the flush starts with
        // the full budget.
        l->sendPoint = l->sendAcked;
        CommUDPFlush(l);
    }
}

// ---------------------------------------------------------------- receiving

void CommUDPDeliver(CommUDP* l, uint32_t sequence, uint32_t ack, const uint8_t* payload, int32_t length,
                    uint32_t arrival, bool* nakSent) {
    // A reliable packet dropped here leaves expectedReliable unchanged. It is therefore not
    // acknowledged, and the peer keeps it for sending again.
    if (l->recvWrite - l->recvRead >= uint32_t(l->recvQueueLength)) return;
    if (length > l->entrySize - kEntryHeader) return; // longer than an entry holds
    const bool reliable = sequence >= kCommFirstReliable;
    if (reliable) {
        // A duplicate, such as a copy that rode along with later packets.
        if (sequence < l->expectedReliable) return;
        if (sequence > l->expectedReliable) {
            l->lost += sequence - l->expectedReliable;
            // One NAK per datagram is enough, since it makes the peer resend everything from the
            // expected number on.
            if (!*nakSent) {
                SendControl(l, kCommNak, l->expectedReliable, false);
                *nakSent = true;
            }
            return;
        }
        // Such a packet carries the number the sender will use next, so it must not advance
        // expectedReliable. Had earlier packets been lost, the gap test above would already have
        // asked for them.
        if (length == 0) return; // an acknowledgement only
    } else {
        // Distance modulo 128, so it works across the wrap: 133 when 130 is expected gives 3 lost,
        // and 130 when 254 is expected gives 4. A late 131 when 133 is expected gives 126, which
        // is not counted.
        const uint32_t gap = (sequence - l->expectedUnreliable) & 127;
        if (sequence > l->expectedUnreliable || gap < 32) l->lost += gap;
        l->expectedUnreliable = sequence >= 255 ? kCommFirstUnreliable : sequence + 1;
        // Unreliable packets may not take the last four free slots, which are kept for reliable
        // ones.
        if (uint32_t(l->recvQueueLength) - (l->recvWrite - l->recvRead) <= 4) return;
    }
    Entry* e = RecvEntry(l, l->recvWrite);
    e->length = uint32_t(length);
    e->time = arrival;
    e->sequence = sequence;
    e->ack = ack;
    if (length > 0) std::memcpy(e->payload, payload, size_t(length));
    ++l->recvWrite;
    if (reliable) {
        ++l->expectedReliable;
        l->bytesSinceAck += uint32_t(length);
    }
    l->pendingEvents |= 1;
    // Runs under the lock with the entry already queued. The payload pointer refers to the
    // datagram buffer and not to the entry, so the hook must copy what it wants to keep.
    if (l->receiveHook != nullptr) l->receiveHook(l, payload, length, arrival);
}

// A combined datagram: N + 1 consecutive reliable packets, taken from the
// end, lowest first. False when its counts and length bytes do not fit it.
bool SplitCombined(CommUDP* l, uint32_t word, uint32_t ack, const uint8_t* body, int32_t length,
                   uint32_t arrival) {
    const int32_t extra = int32_t(word >> 28);
    const uint32_t top = word & 0x0FFFFFFFu;
    // Keeps the lowest number, top minus extra, from falling below the first reliable one.
    if (top < kCommFirstReliable + uint32_t(extra)) return false;
    int32_t offsets[16];
    int32_t lengths[16];
    int32_t end = length;
    // Each length byte follows its payload, so the body can only be read backwards. For two extras
    // and 9 bytes "AAAA", "BB", 2, "C", 1: the last byte gives "C" at 7, byte 6 gives "BB" at 4,
    // and the remaining 4 bytes are the top packet. Nothing is delivered until all lengths have
    // been checked.
    for (int32_t k = extra; k >= 1; --k) {
        if (end < 1) return false;
        const int32_t size = body[end - 1];
        end -= 1;
        if (size > end) return false;
        end -= size;
        offsets[k] = end;
        lengths[k] = size;
    }
    offsets[0] = 0;
    lengths[0] = end;
    bool nakSent = false;
    // Index `extra` is the lowest number. With top 1000 and two extras, 998, 999 and 1000 are
    // delivered in that order, as CommUDPDeliver needs to see no gap.
    for (int32_t k = extra; k >= 0; --k) {
        CommUDPAcknowledge(l, ack, false);
        CommUDPDeliver(l, top - uint32_t(k), ack, body + offsets[k], lengths[k], arrival, &nakSent);
    }
    return true;
}

void CommUDPControlPacket(CommUDP* l, uint32_t sequence, uint32_t ack, const uint8_t* from) {
    if (ack == l->connectionId) {
        switch (sequence) {
        case kCommConnect:
        case kCommPoke:
            // The answer goes to the address the packet came from, and the state is left alone:
            // this side becomes connected only on an accept or on the peer's first data.
            std::memcpy(l->peer, from, 16);
            SendControl(l, kCommAccept, l->connectionId, false);
            break;
        case kCommAccept:
            if (l->state == kCommConnecting) {
                std::memcpy(l->peer, from, 16);
                EnterConnected(l);
            }
            break;
        case kCommDisconnect:
            // The socket is kept; it is let go when the link is unconnected, or listens or
            // connects again.
            if (l->state == kCommConnected) l->state = kCommClosed;
            break;
        default:
            break;
        }
    } else if (sequence == kCommConnect) {
        l->state = kCommClosed;
    }
}

void Take(CommUDP* l, const uint8_t* dg, int32_t length, const uint8_t* from, uint32_t arrival) {
    const uint32_t sequence = GetBe32(dg);
    const uint32_t ack = GetBe32(dg + 4);
    l->bytesReceived += uint32_t(length);
    l->datagramsReceived += 1;
    l->lastReceive = NetTimeMs();
    // A first-numbered data packet shows that the peer already counts itself connected, so it
    // stands in for an accept that was lost.
    if (l->state == kCommConnecting && (sequence == kCommFirstUnreliable || sequence == kCommFirstReliable))
        EnterConnected(l);
    if (sequence == kCommConnect || sequence == kCommAccept || sequence == kCommDisconnect ||
        sequence == kCommPoke) {
        CommUDPControlPacket(l, sequence, ack, from);
        return;
    }
    // Data for a link that is not connected is dropped unacknowledged, so reliable packets will be
    // sent again.
    if (l->state != kCommConnected) return;
    if (sequence == kCommNak) {
        CommUDPAcknowledge(l, ack, true);
        return;
    }
    // Control codes have been dealt with above. From this value on, the top four bits hold a
    // non-zero count of extra packets.
    if (sequence >= 0x10000001u) {
        SplitCombined(l, sequence, ack, dg + 8, length - 8, arrival);
        return;
    }
    if (sequence < kCommFirstUnreliable) return;
    CommUDPAcknowledge(l, ack, false);
    bool nakSent = false;
    CommUDPDeliver(l, sequence, ack, dg + 8, length - 8, arrival, &nakSent);
}

void Dispatch(Socket* socket, const uint8_t* dg, int32_t length, const uint8_t* from) {
    if (length < 8) return;
    const uint32_t sequence = GetBe32(dg);
    const uint32_t ack = GetBe32(dg + 4);
    // Bytes 8 to 11 of the source address carry the arrival time. They are cleared in the copy, so
    // that a stored peer holds only the address.
    const uint32_t arrival = GetBe32(from + 8);
    uint8_t source[16];
    std::memcpy(source, from, 16);
    std::memset(source + 8, 0, 8);
    const bool hello = sequence == kCommConnect || sequence == kCommPoke;
    for (CommUDP* l = G().links; l != nullptr; l = l->next) {
        if (l->socket != socket || l->state == kCommListening || l->state == kCommClosed) continue;
        if (std::memcmp(l->peer, source, 8) != 0) continue;
        // Several links may have the same peer on one socket; the connection id decides which of
        // them a hello is for.
        if (hello && ack != l->connectionId) continue;
        Take(l, dg, length, source, arrival);
        return;
    }
    // Connect and accept packets from an address no link has.
    if (sequence != kCommConnect && sequence != kCommAccept) return;
    // Accepts a peer whose port differs from the expected one, as behind an address translator,
    // provided host and connection id match. The link then uses the new port.
    for (CommUDP* l = G().links; l != nullptr; l = l->next) {
        if (l->socket != socket || l->connectionId != ack) continue;
        if ((l->state == kCommConnecting || l->state == kCommListening) && SameHost(l->peer, source) &&
            PeerPort(l->peer) != PeerPort(source)) {
            std::memcpy(l->peer, source, 16);
            Take(l, dg, length, source, arrival);
            return;
        }
    }
    if (sequence != kCommConnect) return;
    for (CommUDP* l = G().links; l != nullptr; l = l->next) {
        if (l->socket != socket || l->connectionId != ack || l->state != kCommListening) continue;
        if (l->presetPeer && !SameHost(l->peer, source)) continue;
        std::memcpy(l->peer, source, 16);
        // The listener answers and becomes a connecting link itself. Its own connect packets
        // follow from Timers a period later, and the peer's accept or first data completes its
        // side.
        l->state = kCommConnecting;
        l->lastControl = NetTimeMs();
        SendControl(l, kCommAccept, l->connectionId, false);
        return;
    }
}

// Differences of unsigned times stay right when the millisecond clock wraps. The connect or poke
// is repeated once a second until the state changes.
void Timers(CommUDP* l, uint32_t now) {
    if (l->socket == nullptr) return;
    if (l->state == kCommConnecting && now - l->lastControl >= kConnectPeriodMs) {
        SendControl(l, kCommConnect, l->connectionId, true);
        l->lastControl = now;
    } else if (l->state == kCommListening && l->presetPeer && now - l->lastControl >= kConnectPeriodMs) {
        SendControl(l, kCommPoke, l->connectionId, true);
        l->lastControl = now;
    } else if (l->state == kCommConnected) {
        CommUDPFlush(l);
        // Two minutes without a datagram close the link only if this side has sent within the last
        // 2 seconds, so silence is not held against a peer that was given nothing to answer.
        if (now - l->lastReceive >= kSilenceMs && now - l->lastSend < kRecentSendMs) {
            SendControl(l, kCommDisconnect, l->connectionId, false);
            l->connectionId = 0;
            l->state = kCommClosed;
        }
    }
}

// Event bits: 1 a packet was queued, 2 a callback was set, 4 nothing happened for 250 ms.
void Events(CommUDP* l, uint32_t now) {
    if (l->pendingEvents == 0 && now - l->lastCallback >= kEventPeriodMs) l->pendingEvents |= 4;
    if (l->pendingEvents == 0 || l->callback == nullptr || l->inCallback) return;
    const int32_t events = l->pendingEvents;
    // Cleared before the call, so events raised while the callback runs are kept for a later pass.
    l->pendingEvents = 0;
    // A send from the callback can run another pass, which must not enter the same callback again.
    // The callback must not destroy its link, which is still used after it returns.
    l->inCallback = 1;
    l->callback(l, events);
    l->inCallback = 0;
    l->lastCallback = NetTimeMs();
}

// Sends an acknowledgement on its own when no data is waiting to carry it: after 100 ms if
// something is outstanding in either direction, after 2500 ms in any case, or once 2048 bytes have
// come in.
void AckTimer(CommUDP* l, uint32_t now) {
    if (l->state != kCommConnected || l->sendPoint != l->sendWrite || l->socket == nullptr) return;
    const uint32_t since = now - l->lastSend;
    const bool owed = l->sendAcked != l->sendWrite || l->expectedReliable != l->reliableAtLastAck;
    if ((since > kAckDelayMs && owed) || since >= kAckIdleMs || l->bytesSinceAck >= kAckBytes) {
        // Carries the next reliable number without using it up. A peer that expects a lower one
        // thereby learns that the last packets were lost and answers with a NAK.
        SendControl(l, l->nextReliable, l->expectedReliable - 1, false);
        l->reliableAtLastAck = l->expectedReliable;
        l->bytesSinceAck = 0;
    }
}

void PassLocked(Socket* socket, const uint8_t* dg, int32_t length, const uint8_t* from) {
    ++tInPass;
    if (dg != nullptr) Dispatch(socket, dg, length, from);
    // Read after the datagram is handled; with an earlier time, now - lastReceive could go below
    // zero and look like a very long silence.
    const uint32_t now = NetTimeMs();
    for (CommUDP* l = G().links; l != nullptr; l = l->next)
        Timers(l, now);
    for (CommUDP* l = G().links; l != nullptr; l = l->next)
        Events(l, now);
    // Comes last so that replies sent by the callbacks can carry the acknowledgement and spare a
    // separate datagram.
    for (CommUDP* l = G().links; l != nullptr; l = l->next)
        AckTimer(l, now);
    --tInPass;
}

// One datagram from the first link socket that has one (the socket whose
// arrival called, first), then the pass.
void ProcessLocked(Socket* first) {
    uint8_t dg[kSocketMaxDatagram];
    uint8_t from[16] = {};
    Socket* source = nullptr;
    int32_t length = 0;
    // The socket may have been let go since its callback started, so it is read only while a link
    // still has it.
    if (first != nullptr && SocketInUse(first, nullptr)) {
        int32_t fromLength = sizeof(from);
        length = SocketReceiveFrom(first, dg, sizeof(dg), 0, from, &fromLength);
        if (length > 0) source = first;
    }
    for (CommUDP* l = G().links; l != nullptr && source == nullptr; l = l->next) {
        if (l->socket == nullptr) continue;
        int32_t fromLength = sizeof(from);
        length = SocketReceiveFrom(l->socket, dg, sizeof(dg), 0, from, &fromLength);
        if (length > 0) source = l->socket;
    }
    // Without a datagram the pass still runs, for the timers and callbacks.
    PassLocked(source, source != nullptr ? dg : nullptr, length, from);
}

void RunPendingPasses() {
    Global& g = G();
    // Takes the whole count at once, so three missed passes are made up by one. The loop goes
    // round again if more were counted meanwhile. The caller must hold the lock.
    while (__atomic_exchange_n(&g.pendingPasses, 0, __ATOMIC_SEQ_CST) > 0)
        ProcessLocked(nullptr);
}

void ProcessFrom(Socket* first) {
    Global& g = G();
    if (!TryEnterNetCriticalSection(&g.lock)) {
        // The datagram has not been read yet and stays in the socket for a later pass.
        __atomic_add_fetch(&g.pendingPasses, 1, __ATOMIC_SEQ_CST);
        return;
    }
    ProcessLocked(first);
    LeaveNetCriticalSection(&g.lock);
}

} // namespace

// ---------------------------------------------------------------- interface

NetCriticalSection* CommUDPGlobalLock() {
    return &G().lock;
}

void CommUDPProcess() {
    ProcessFrom(nullptr);
}

// For datagrams read elsewhere. Unlike the socket callback it waits for the lock. The source must
// be 16 bytes with the arrival time in bytes 8 to 11, as Dispatch reads it.
void CommUDPTakeDatagram(Socket* socket, const uint8_t* datagram, int32_t length, const void* source) {
    Lock lock;
    PassLocked(socket, datagram, length, static_cast<const uint8_t*>(source));
}

CommUDP* CommUDPCreate(int32_t maxPacket, int32_t recvQueue, int32_t sendQueue) {
    if (maxPacket < 1 || maxPacket > kLargestPacket) maxPacket = kLargestPacket;
    if (recvQueue < 8) recvQueue = 8;
    if (sendQueue < 2) sendQueue = 2;
    void* memory = NetAlloc(sizeof(CommUDP));
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(CommUDP));
    auto* l = new (memory) CommUDP();
    l->maxPacket = maxPacket;
    l->recvQueueLength = recvQueue;
    l->sendQueueLength = sendQueue;
    // Header plus packet size, rounded up to a multiple of 4 so that entries stay aligned: a
    // maximum of 10 gives 28, which leaves room for 12 bytes.
    l->entrySize = (maxPacket + 19) & ~3;
    l->recvQueue = static_cast<uint8_t*>(NetAlloc(uint32_t(recvQueue * l->entrySize)));
    l->sendQueue = static_cast<uint8_t*>(NetAlloc(uint32_t(sendQueue * l->entrySize)));
    if (l->recvQueue == nullptr || l->sendQueue == nullptr) {
        if (l->recvQueue != nullptr) NetFree(l->recvQueue);
        if (l->sendQueue != nullptr) NetFree(l->sendQueue);
        l->~CommUDP();
        NetFree(memory);
        return nullptr;
    }
    l->state = kCommIdle;
    ResetSequences(l);
    const uint32_t now = NetTimeMs();
    l->lastSend = l->lastReceive = l->lastCallback = now;
    // The link joins the list only once it is complete, since socket threads can walk the list as
    // soon as the lock is free.
    Lock lock;
    l->next = G().links;
    G().links = l;
    return l;
}

void CommUDPDestroy(CommUDP* link) {
    if (link == nullptr) return;
    // The goodbye needs the socket and the send queue, so this comes first. The memory is freed
    // only after the link has left the list, when no pass can reach it.
    CommUDPUnconnect(link);
    {
        Lock lock;
        CommUDP** p = &G().links;
        while (*p != nullptr && *p != link)
            p = &(*p)->next;
        if (*p == link) *p = link->next;
    }
    NetFree(link->recvQueue);
    NetFree(link->sendQueue);
    link->~CommUDP();
    NetFree(link);
}

int32_t CommUDPListen(CommUDP* link, const char* text) {
    if (link == nullptr || text == nullptr) return -3;
    uint32_t address = 0;
    int32_t port = 0, extra = 0;
    const int32_t parts = ParseAddressPortText(&address, &port, &extra, text);
    if ((parts & 2) == 0) return -3;
    Lock lock;
    CloseDeferred();
    if (link->socket != nullptr) ReleaseSocket(link);
    const int32_t r = TakeSocket(link, uint16_t(port), true);
    if (r != 0) return r;
    ResetSequences(link);
    link->presetPeer = address != 0 ? 1 : 0;
    std::memset(link->peer, 0, sizeof(link->peer));
    // A given address limits who may connect and makes the link send pokes. Without an explicit
    // second port the peer is expected one above ours: listening on 3000 expects 3001.
    if (link->presetPeer) SetPeer(link, address, uint16_t((parts & 4) != 0 ? extra : port + 1));
    link->connectionId = ConnectionIdOf(text);
    link->state = kCommListening;
    // Set a full period back, so the first poke is due in the next pass.
    link->lastControl = NetTimeMs() - kConnectPeriodMs;
    return 0;
}

int32_t CommUDPConnect(CommUDP* link, const char* text) {
    if (link == nullptr || text == nullptr) return -3;
    uint32_t address = 0;
    int32_t port = 0, extra = 0;
    const int32_t parts = ParseAddressPortText(&address, &port, &extra, text);
    if ((parts & 3) != 3) return -3;
    const bool withExtra = (parts & 4) != 0;
    // Mirrors the listening side: with the single port 3000 this end binds 3001 and sends to 3000.
    // With two ports, the first is local and the second remote.
    const uint16_t local = uint16_t(withExtra ? port : port + 1);
    const uint16_t remote = uint16_t(withExtra ? extra : port);
    Lock lock;
    CloseDeferred();
    if (link->socket != nullptr) ReleaseSocket(link);
    const int32_t r = TakeSocket(link, local, false);
    if (r != 0) return r;
    ResetSequences(link);
    SetPeer(link, address, remote);
    link->presetPeer = 1;
    link->connectionId = ConnectionIdOf(text);
    link->state = kCommConnecting;
    link->lastControl = NetTimeMs() - kConnectPeriodMs;
    // Sends the first connect packet now and does not wait for a pass.
    Timers(link, NetTimeMs());
    return 0;
}

int32_t CommUDPUnconnect(CommUDP* link) {
    if (link == nullptr) return -1;
    Lock lock;
    CloseDeferred();
    if (link->state == kCommConnected) {
        // Everything not yet acknowledged once more, then the goodbye.
        link->sendPoint = link->sendAcked;
        CommUDPFlush(link);
        SendControl(link, kCommDisconnect, link->connectionId, false);
    }
    // Must follow the sends above, which need the socket. The rings are not cleared, so packets
    // already received can still be read until the next listen or connect.
    ReleaseSocket(link);
    link->state = kCommIdle;
    return 0;
}

void CommUDPSetCallback(CommUDP* link, CommLinkCallback function) {
    if (link == nullptr) return;
    Lock lock;
    link->callback = function;
    // Makes the next pass call the new function without waiting for a packet or the idle period.
    link->pendingEvents |= 2;
}

void CommUDPSetReceiveHook(CommUDP* link, CommLinkReceiveHook hook) {
    if (link == nullptr) return;
    Lock lock;
    link->receiveHook = hook;
}

// The client id goes out only in connect and poke packets, so it has to be set before connecting.
int32_t CommUDPControl(CommUDP* link, int32_t selector, int32_t value) {
    if (link == nullptr || selector != NetCode("clid")) return -1;
    link->clientId = uint32_t(value);
    return 0;
}

// Returns 1 when there is no connection, 2 while waiting for one and 3 when connected.
int32_t CommUDPStatus(CommUDP* link) {
    if (link == nullptr) return 1;
    Lock lock;
    CloseDeferred();
    switch (link->state) {
    case kCommIdle:
    case kCommClosed:
        return 1;
    case kCommConnecting:
    case kCommListening:
        return 2;
    case kCommConnected:
        return 3;
    default:
        return 4;
    }
}

uint32_t CommUDPTick(CommUDP*) {
    return NetTimeMs();
}

// Returns -2 when not connected, 0 when the send queue is full, -6 for a bad length or missing
// data, and a positive count otherwise. A full queue holds back unreliable packets too.
int32_t CommUDPSend(CommUDP* link, const void* data, int32_t length, int32_t flags) {
    if (link == nullptr) return -2;
    Lock lock;
    CloseDeferred();
    int32_t result;
    const uint32_t queued = link->sendWrite - link->sendAcked;
    if (link->state != kCommConnected) {
        result = -2;
    } else if (queued >= uint32_t(link->sendQueueLength)) {
        result = 0;
    } else if (length > link->entrySize - kEntryHeader || length < 0 || (length > 0 && data == nullptr)) {
        result = -6;
    } else if (length == 0) {
        result = int32_t(queued) + 1;
    } else if ((flags & kCommUnreliable) != 0) {
        // Sent at once and not kept, so it cannot be repeated. It still carries the current
        // acknowledgement.
        uint8_t dg[8 + kLargestPacket];
        PutBe32(dg, link->nextUnreliable);
        PutBe32(dg + 4, link->expectedReliable - 1);
        std::memcpy(dg + 8, data, size_t(length));
        link->nextUnreliable = link->nextUnreliable >= 255 ? kCommFirstUnreliable : link->nextUnreliable + 1;
        if ((flags & kCommBroadcast) != 0) {
            uint8_t to[16];
            std::memcpy(to, link->peer, 16);
            std::memset(to + 4, 0xFF, 4);
            SendRaw(link, dg, 8 + length, to);
        } else {
            SendRaw(link, dg, 8 + length);
        }
        result = 1;
    } else {
        Entry* e = SendEntry(link, link->sendWrite);
        e->length = uint32_t(length);
        e->time = NetTimeMs();
        // Numbers are given out only to packets that are stored, which keeps them consecutive;
        // combined datagrams and the gap test depend on that.
        e->sequence = link->nextReliable++;
        e->ack = 0;
        std::memcpy(e->payload, data, size_t(length));
        ++link->sendWrite;
        const uint32_t awaiting = link->sendWrite - link->sendAcked;
        // While the queue is less than half full, packets go out at once. Beyond that they wait
        // for the pass, which can group them: with 8 slots, from the fourth waiting packet on.
        if (awaiting < uint32_t(link->sendQueueLength) / 2) CommUDPFlush(link);
        result = int32_t(awaiting);
    }
    // Makes up for passes that found the lock busy, perhaps because of this very call. Callbacks
    // may therefore run before the send returns.
    RunPendingPasses();
    return result;
}

int32_t CommUDPPeek(CommUDP* link, void* buffer, int32_t size, uint32_t* arrival) {
    if (link == nullptr) return -7;
    Lock lock;
    if (link->recvRead == link->recvWrite) return -7;
    const Entry* e = RecvEntry(link, link->recvRead);
    const int32_t length = int32_t(e->length);
    // The packet stays queued, so the caller can try again with a larger buffer. A size of 0
    // copies nothing and just returns the length.
    if (size > 0 && size < length) return -6;
    if (buffer != nullptr && size > 0 && length > 0) std::memcpy(buffer, e->payload, size_t(length));
    if (arrival != nullptr) *arrival = e->time;
    return length;
}

int32_t CommUDPRecv(CommUDP* link, void* buffer, int32_t size, uint32_t* arrival) {
    if (link == nullptr) return -7;
    Lock lock;
    // The lock is held across both steps, so the packet removed is the one that was copied. With
    // size 0 the packet is removed without being copied.
    const int32_t r = CommUDPPeek(link, buffer, size, arrival);
    // Zero counts as success, because an unreliable packet may be empty.
    if (r >= 0) ++link->recvRead;
    return r;
}

// ---------------------------------------------------------------- the table

CommLink* CommUDP::Create(int32_t maxPacket, int32_t recvQueue, int32_t sendQueue) {
    return CommUDPCreate(maxPacket, recvQueue, sendQueue);
}
void CommUDP::Destroy() {
    CommUDPDestroy(this);
}
int32_t CommUDP::Resolve(const char*, char*, int32_t) {
    // Names are not looked up on this kind of link; the arguments are left untouched.
    return -1;
}
int32_t CommUDP::Listen(const char* address) {
    return CommUDPListen(this, address);
}
int32_t CommUDP::Unlisten() {
    // Listening and connected links are ended the same way; the goodbye is sent only if the link
    // is connected.
    return CommUDPUnconnect(this);
}
int32_t CommUDP::Connect(const char* address) {
    return CommUDPConnect(this, address);
}
int32_t CommUDP::Unconnect() {
    return CommUDPUnconnect(this);
}
void CommUDP::SetCallback(CommLinkCallback function) {
    CommUDPSetCallback(this, function);
}
int32_t CommUDP::Status() {
    return CommUDPStatus(this);
}
int32_t CommUDP::Control(int32_t selector, int32_t value) {
    return CommUDPControl(this, selector, value);
}
uint32_t CommUDP::Tick() {
    return CommUDPTick(this);
}
int32_t CommUDP::Send(const void* data, int32_t length, int32_t flags) {
    return CommUDPSend(this, data, length, flags);
}
int32_t CommUDP::Peek(void* buffer, int32_t size, uint32_t* arrival) {
    return CommUDPPeek(this, buffer, size, arrival);
}
int32_t CommUDP::Recv(void* buffer, int32_t size, uint32_t* arrival) {
    return CommUDPRecv(this, buffer, size, arrival);
}
