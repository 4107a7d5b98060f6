/*
 * Moves whole packets over a polled SecureConn. PacketConnUpdate does the connecting, sending and
 * receiving, and the send, peek and receive calls run it as well. Outgoing packets queue in
 * sendBuffer, where sendUsed marks the end and sendSent what the stream has taken. Incoming bytes
 * fill one slot tracked by expected and received, and the next packet is not read until
 * PacketConnRecv empties it. A stream error just drops the stream; the next update reports the
 * loss as a marker and reconnects if output is still queued.
 */
#include "net/socket/PacketConn.h"

#include "net/socket/SecureConn.h"
#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"

#include <cstring>

namespace {

// An attempt that has not finished after this time is dropped and started again.
constexpr uint32_t kRetryMs = 30000;

uint32_t PeerAddress(const PacketConn* pc) {
    return GetBe32(pc->peer + 4);
}

int32_t PeerPort(const PacketConn* pc) {
    return int32_t(pc->peer[2]) << 8 | pc->peer[3];
}

// Zero in expected puts the slot back to reading a header. The bytes in recvBuffer stay as they
// are.
void ClearSlot(PacketConn* pc) {
    memset(&pc->header, 0, sizeof pc->header);
    pc->expected = 0;
    pc->received = 0;
}

// Puts a marker in the slot, replacing whatever it held.
void PlaceMarker(PacketConn* pc, uint32_t code) {
    PutBe32(pc->header.kind, kPacketMarkerKind);
    PutBe32(pc->header.code, code);
    // A marker is a header without a body, so a peek reports length 0. Setting both counts to 12
    // makes the slot complete.
    PutBe32(pc->header.total, 12);
    memcpy(pc->recvBuffer, &pc->header, 12);
    pc->expected = 12;
    pc->received = 12;
}

// Leaves the state alone on purpose: connected without a stream is how the next PacketConnUpdate
// recognises a loss.
void DropStream(PacketConn* pc) {
    SecureConnDestroy(pc->conn);
    pc->conn = nullptr;
}

bool SlotComplete(const PacketConn* pc) {
    // The first test is needed because an empty slot has both counts at 0.
    return pc->expected != 0 && pc->received == pc->expected;
}

// Removes the packets already sent from the front of the outgoing buffer;
// returns the free space.
int32_t PacketConnRoom(PacketConn* pc) {
    if (pc->sendUsed == 0) {
        pc->sendSent = 0;
        return pc->sendCapacity;
    }
    int32_t at = 0;
    while (at < pc->sendUsed) {
        int32_t total = int32_t(GetBe32(pc->sendBuffer + at + 8));
        // A partly sent packet stays whole so that it can start over on a new stream. With packets
        // of 20 and 30 bytes and 25 sent, the first is removed, leaving 30 used and 5 sent.
        if (at + total > pc->sendSent) break;
        at += total;
    }
    if (at > 0) {
        memmove(pc->sendBuffer, pc->sendBuffer + at, size_t(pc->sendUsed - at));
        pc->sendUsed -= at;
        pc->sendSent -= at;
    }
    return pc->sendCapacity - pc->sendUsed;
}

// True when now is past the retry time, compared by wrapping difference so
// that a deadline beyond the tick wrap still lies ahead.
bool RetryDue(uint32_t now, uint32_t retryTime) {
    // For example, now 0xFFFFFF00 and a retry time of 0x100 differ by -512, so the retry is not
    // due yet.
    return retryTime == 0 || int32_t(now - retryTime) > 0;
}

} // namespace

// The size is the largest packet in either direction, header included, so a body can have at most
// bufferSize - 12 bytes.
PacketConn* PacketConnCreate(int32_t bufferSize) {
    if (bufferSize < 0) return nullptr;
    auto* pc = static_cast<PacketConn*>(NetAlloc(sizeof(PacketConn)));
    if (pc == nullptr) return nullptr;
    memset(pc, 0, sizeof *pc);
    // The receive buffer always holds a marker, plus the peek terminator.
    uint32_t recvBytes = uint32_t(bufferSize < 12 ? 12 : bufferSize) + 1;
    pc->recvBuffer = static_cast<uint8_t*>(NetAlloc(recvBytes));
    pc->sendBuffer = static_cast<uint8_t*>(NetAlloc(uint32_t(bufferSize > 0 ? bufferSize : 1)));
    if (pc->recvBuffer == nullptr || pc->sendBuffer == nullptr) {
        if (pc->recvBuffer) NetFree(pc->recvBuffer);
        if (pc->sendBuffer) NetFree(pc->sendBuffer);
        NetFree(pc);
        return nullptr;
    }
    memset(pc->recvBuffer, 0, recvBytes);
    pc->recvCapacity = bufferSize;
    pc->sendCapacity = bufferSize;
    pc->state = kPacketCreated;
    return pc;
}

void PacketConnDestroy(PacketConn* pc) {
    if (pc == nullptr) return;
    if (pc->conn != nullptr) DropStream(pc);
    NetFree(pc->recvBuffer);
    NetFree(pc->sendBuffer);
    NetFree(pc);
}

// Just records the target; the stream is opened by the next PacketConnUpdate. Packets already
// queued are kept and go out after connecting.
int32_t PacketConnConnect(PacketConn* pc, const char* serverName, uint32_t address, int32_t port) {
    if (pc->conn != nullptr) return -1;
    ClearSlot(pc);
    memset(pc->peer, 0, sizeof pc->peer);
    pc->peer[0] = 2;
    pc->peer[2] = uint8_t(port >> 8);
    pc->peer[3] = uint8_t(port);
    PutBe32(pc->peer + 4, address);
    memset(pc->serverName, 0, sizeof pc->serverName);
    if (serverName != nullptr) {
        size_t length = strlen(serverName);
        // A longer name is cut to 63 characters, which leaves its terminator in place.
        if (length > sizeof pc->serverName - 1) length = sizeof pc->serverName - 1;
        memcpy(pc->serverName, serverName, length);
    }
    pc->state = kPacketConnecting;
    pc->retryTime = 0;
    // Connecting resets the secure choice, so PacketConnSetSecure has to come after this call and
    // before the update that opens the stream.
    pc->secure = 0;
    return 0;
}

void PacketConnSetSecure(PacketConn* pc, int32_t value) {
    pc->secure = value == 1 ? 1 : 0;
}

// Discards queued output, so nothing triggers a reconnect, and sets the state so that no broken
// marker follows. A packet already in the slot can still be read.
int32_t PacketConnUnconnect(PacketConn* pc) {
    if (pc->conn != nullptr) DropStream(pc);
    pc->sendUsed = 0;
    pc->sendSent = 0;
    pc->state = kPacketDisconnected;
    return 0;
}

// Goes through the steps in order and returns where it has to wait; the fields of the connection
// hold the progress for the next call.
void PacketConnUpdate(PacketConn* pc) {
    // 1. A connection dropped after an error is reported as broken.
    if (pc->state == kPacketConnected && pc->conn == nullptr) {
        PlaceMarker(pc, kPacketMarkerBroken);
        pc->state = kPacketDisconnected;
    }
    // 2. Output waiting on a broken connection reconnects.
    if (pc->state == kPacketDisconnected && pc->sendUsed > 0) {
        pc->state = kPacketConnecting;
        pc->retryTime = 0;
    }
    // 3. Connecting, and starting again when an attempt takes too long.
    if (pc->state == kPacketConnecting) {
        uint32_t now = NetTimeMs();
        // True on the first pass, when the retry time is 0. Until the time runs out, later passes
        // go on polling the same stream.
        if (RetryDue(now, pc->retryTime)) {
            if (pc->conn != nullptr) DropStream(pc);
            pc->conn = SecureConnCreate();
            if (pc->conn == nullptr) return;
            if (SecureConnConnect(pc->conn, pc->secure, pc->serverName, PeerAddress(pc), PeerPort(pc)) != 0)
                return;
            // Set after the connect call succeeded, so a failed start is tried again by the next
            // update.
            pc->retryTime = now + kRetryMs;
        }
        SecureConnUpdate(pc->conn);
        int32_t stat = SecureConnStatus(pc->conn, NetCode("stat"), nullptr, 0);
        // Negative means that the attempt failed, and the queue is dropped with it. Zero means
        // that it is still in progress.
        if (stat < 0) {
            PacketConnUnconnect(pc);
            return;
        }
        if (stat == 0) return;
        uint8_t address[16];
        // With no address given, the one the stream found is kept, so status queries and later
        // reconnects use it.
        if (PeerAddress(pc) == 0 && SecureConnStatus(pc->conn, NetCode("peer"), address, 16) == 0)
            memcpy(pc->peer, address, sizeof pc->peer);
        if (SecureConnStatus(pc->conn, NetCode("bind"), address, 16) == 0) {
            pc->localAddress = GetBe32(address + 4);
            pc->localPort = uint16_t(address[2] << 8 | address[3]);
        }
        pc->state = kPacketConnected;
        // A new stream cannot continue in the middle of a packet, so whatever is still in the
        // buffer goes out from its first byte.
        pc->sendSent = 0;
        // The marker fills the slot, so nothing is read from the new stream until the caller has
        // taken it.
        PlaceMarker(pc, kPacketMarkerConnected);
    }
    // 4.
    if (pc->conn == nullptr) return;
    SecureConnUpdate(pc->conn);
    // 5. Sending.
    if (pc->sendSent < pc->sendUsed) {
        int32_t sent = SecureConnSend(pc->conn, pc->sendBuffer + pc->sendSent, pc->sendUsed - pc->sendSent);
        // The queue survives the error, which is what makes step 2 reconnect.
        if (sent < 0) {
            DropStream(pc);
            return;
        }
        pc->sendSent += sent;
        if (pc->sendSent == pc->sendUsed) pc->sendSent = pc->sendUsed = 0;
    }
    // 6. The header.
    auto* header = reinterpret_cast<uint8_t*>(&pc->header);
    while (pc->expected == 0) {
        // Asks just for what the header lacks: after 5 bytes it requests 7. Partial headers wait
        // in pc->header between calls.
        int32_t got = SecureConnRecv(pc->conn, header + pc->received, int32_t(12 - pc->received));
        if (got < 0) {
            DropStream(pc);
            return;
        }
        if (got == 0) return;
        pc->received += uint32_t(got);
        if (pc->received < 12) continue;
        uint32_t total = GetBe32(pc->header.total);
        // Checked before any body byte is read, because recvBuffer ends one byte after
        // recvCapacity. After a wrong length the next packet's start is unknown, so the stream is
        // dropped.
        if (total < 12 || total > uint32_t(pc->recvCapacity)) {
            ClearSlot(pc);
            DropStream(pc);
            return;
        }
        // Copied so that the buffer holds the packet from its first byte. A total of 12 is
        // complete right here.
        memcpy(pc->recvBuffer, header, 12);
        pc->expected = total;
    }
    // 7. The body, never more than the packet still lacks.
    while (pc->received < pc->expected) {
        int32_t got =
            SecureConnRecv(pc->conn, pc->recvBuffer + pc->received, int32_t(pc->expected - pc->received));
        if (got < 0) {
            ClearSlot(pc);
            DropStream(pc);
            return;
        }
        if (got == 0) return;
        pc->received += uint32_t(got);
    }
}

int32_t PacketConnSend(PacketConn* pc, uint32_t kind, uint32_t code, const void* body, int32_t length) {
    if (length < 0) length = body ? int32_t(strlen(static_cast<const char*>(body))) + 1 : 0;
    // The first update may send queued bytes and so make room; the one at the end starts sending
    // the new packet without waiting for the next poll.
    PacketConnUpdate(pc);
    // Must run before the write position is taken, because it moves the queue to the front of the
    // buffer.
    int32_t room = PacketConnRoom(pc);
    // The first test also keeps a huge length from overflowing in the second.
    if (length > pc->sendCapacity - 12 || length + 12 > room) return -1;
    uint8_t* at = pc->sendBuffer + pc->sendUsed;
    PutBe32(at, kind);
    PutBe32(at + 4, code);
    PutBe32(at + 8, uint32_t(length + 12));
    if (length > 0) memcpy(at + 12, body, size_t(length));
    pc->sendUsed += length + 12;
    PacketConnUpdate(pc);
    return 0;
}

int32_t PacketConnPeek(PacketConn* pc, uint32_t* kind, uint32_t* code, const uint8_t** body) {
    // Called without any output pointer, this just tests the slot and does not poll.
    if (!SlotComplete(pc) && (kind || code || body)) PacketConnUpdate(pc);
    if (!SlotComplete(pc)) return -1;
    if (kind) *kind = GetBe32(pc->recvBuffer);
    if (code) *code = GetBe32(pc->recvBuffer + 4);
    pc->recvBuffer[pc->expected] = 0; // the spare byte holds it for a full buffer
    if (body) *body = pc->recvBuffer + 12;
    return int32_t(pc->expected - 12);
}

// A body longer than the buffer is cut and the rest is lost, but the full length is returned: 50
// bytes into 20 copies 20 and returns 50.
int32_t PacketConnRecv(PacketConn* pc, uint32_t* kind, uint32_t* code, void* buffer, int32_t size) {
    const uint8_t* body = nullptr;
    int32_t length = PacketConnPeek(pc, kind, code, buffer ? &body : nullptr);
    if (length < 0) return -1;
    if (buffer != nullptr && size > 0) {
        int32_t n = length < size ? length : size;
        memcpy(buffer, pc->recvBuffer + 12, size_t(n));
    }
    ClearSlot(pc);
    return length;
}

// Answers its own selectors first and passes others to the stream, or returns -1 without one. So
// "stat" gives the PacketConnState, not the stream's status.
int32_t PacketConnStatus(PacketConn* pc, int32_t selector, void* buffer, int32_t length) {
    if (selector == NetCode("addr")) return int32_t(PeerAddress(pc));
    if (selector == NetCode("ibuf")) return int32_t(pc->expected - pc->received);
    if (selector == NetCode("ladr")) return int32_t(pc->localAddress);
    if (selector == NetCode("lprt")) return pc->localPort;
    if (selector == NetCode("obuf")) return pc->sendUsed - pc->sendSent;
    if (selector == NetCode("port")) return PeerPort(pc);
    if (selector == NetCode("secu")) return pc->secure;
    if (selector == NetCode("stat")) return pc->state;
    if (pc->conn == nullptr) return -1;
    return SecureConnStatus(pc->conn, selector, buffer, length);
}
