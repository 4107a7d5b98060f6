/*
 * Bundles datagrams for several virtual ports into one datagram per peer over a single socket.
 * TunnelSendHook queues what is addressed to a tunnel id; BuildDatagram empties the queue when it
 * is full, when TunnelUpdate finds the interval over, on request, or when the tunnel is freed.
 * Inbound, TunnelReceiveCallback leads through Match to the decoding, and sub-packets are pushed
 * to the local sockets bound to their ports. TunnelAlloc and TunnelFree change the table under
 * both module locks, so either one is enough to walk it. Locks are taken in the order send,
 * receive, tunnel.
 */
#include "net/socket/Tunnel.h"

#include "net/crypto/SecureMem.h"
#include "net/socket/WireOrder.h"
#include "platform/net/Net.h"

#include <cstring>

// The module's locks are never held while calling into the socket module
// (sends, socket look-ups, pushes): the socket module runs callbacks under
// its default lock, and a callback may send through the tunnel.

namespace {

namespace net = platform::net;

// The front of a queue: the datagram's 2-byte leading field and a 2-byte header slot for each
// possible data sub-packet. Queued payloads start behind it, so a new header does not move them.
constexpr int32_t kReserve = 2 + 2 * kTunnelMaxSubPackets;
constexpr int32_t kControlLength = 6;
// One more than the data sub-packets, for the control sub-packet.
constexpr int32_t kMaxHeaders = kTunnelMaxSubPackets + 1;

// Takes host order and stores network order. Tunnels keep their addresses in host order, so
// conversion happens only at the socket interface.
net::SockAddr4 Address(uint32_t address, uint16_t port) {
    net::SockAddr4 a{};
    a.family = net::kFamilyInet;
    a.port = SocketHtons(port);
    a.address = SocketHtonl(address);
    return a;
}

// The length comes from strlen, so a key must be zero-terminated and ends at its first zero byte.
void KeyState(Arc4State* state, const char* key) {
    Arc4Init(state, key, int(std::strlen(key)), 1);
}

// Advances a position by a datagram's enciphered length: whole 4-byte units,
// the keystream padded to the next unit when the length is not one.
uint16_t Advance(Arc4State* state, uint16_t position, int32_t length) {
    // For 10 bytes, 10 / 4 adds 2 units; the 2 bytes left over cause a skip of 2 more and a third
    // unit. Both ends must pad alike or their keystreams drift apart. The sum wraps at 65536, like
    // the 16-bit field that carries it.
    position = uint16_t(position + length / 4);
    if (length % 4 != 0) {
        Arc4Skip(state, 4 - length % 4);
        position = uint16_t(position + 1);
    }
    return position;
}

// ---------------------------------------------------------------- datagrams

struct SubPacket {
    // Counted from the start of the datagram, and set only once all headers have proved valid.
    int32_t offset;
    int32_t length;
    // An index into the tunnel's ports and portFlags, not a port number.
    int32_t index;
};

struct Decoded {
    int32_t count;      // sub-packets, the control included
    int32_t control;    // its position in subs, or -1
    int32_t enciphered; // bytes that went through the keystream
    SubPacket subs[kMaxHeaders];
};

// Walks the headers (deciphering copies of them with state when one is
// given) and, when they add up exactly to the datagram, deciphers the
// payloads of enciphered ports in place. -1 when not valid: nothing of the
// datagram has been changed then.
int32_t Decode(uint8_t* dg, int32_t length, Arc4State* state, const uint8_t* flags, Decoded* out) {
    out->count = 0;
    out->control = -1;
    // The 2-byte leading field is sent in clear, so the walk and the keystream start behind it.
    int32_t pos = 2;
    int32_t payloads = 0;
    int32_t data = 0;
    int32_t enciphered = 0;
    // Every header raises the expected total by its own 2 bytes and its payload size; the walk
    // ends when that total reaches the length. Payloads of 100 and 20 bytes leave pos at 6, and 6
    // + 120 = 126 must be the datagram's length exactly.
    while (pos + payloads < length) {
        if (pos + 2 > length || out->count == kMaxHeaders) return -1;
        uint8_t h[2] = {dg[pos], dg[pos + 1]};
        // Working on a copy leaves the datagram unchanged if a later header is invalid. The
        // keystream is spent even so, which is why callers pass a state they can throw away.
        if (state != nullptr) Arc4Crypt(state, h, 2);
        const int32_t header = GetBe16(h);
        // The low four bits hold the port index and the upper twelve the size: 1603 is 100 bytes
        // for index 3.
        const int32_t index = header & 15;
        const int32_t size = header >> 4;
        if (index >= kTunnelPorts || size == 0) return -1;
        if (index == kTunnelControlPort) {
            // A second control sub-packet or one of another size makes the datagram invalid, so
            // readers of its fields can rely on all 6 bytes being there.
            if (out->control >= 0 || size != kControlLength) return -1;
            out->control = out->count;
        } else if (++data > kTunnelMaxSubPackets) {
            return -1;
        }
        out->subs[out->count++] = SubPacket{0, size, index};
        pos += 2;
        payloads += size;
        enciphered += 2;
    }
    if (pos + payloads != length || out->count == 0) return -1;
    int32_t at = pos;
    for (int32_t i = 0; i < out->count; ++i) {
        SubPacket& s = out->subs[i];
        s.offset = at;
        at += s.length;
        // Clear payloads use up no keystream, so sender and receiver must agree on portFlags or
        // everything deciphered after the first difference comes out wrong.
        if ((flags[s.index] & 1) != 0) {
            if (state != nullptr) Arc4Crypt(state, dg + s.offset, s.length);
            enciphered += s.length;
        }
    }
    out->enciphered = enciphered;
    return out->count;
}

// Builds the tunnel's datagram from its queue and empties the queue: the
// length (0 when nothing is queued) and the destination.
int32_t BuildDatagram(TunnelModule* m, Tunnel* t, uint8_t* out, net::SockAddr4* to) {
    // Callers hold sendLock, which keeps the tunnel in the table; this lock guards the queue and
    // the send state.
    EnterNetCriticalSection(&t->lock);
    if (m->socket == nullptr || t->queuedCount <= 0) {
        LeaveNetCriticalSection(&t->lock);
        return 0;
    }
    const int32_t n = t->queuedCount;
    int32_t payloadBytes = t->queuedBytes - kReserve;
    // The control sub-packet rides along while the handshake runs, when it
    // fits: a datagram never passes 1264 bytes.
    const int32_t control =
        (t->sendControl && 2 + 2 * (n + 1) + kControlLength + payloadBytes <= kTunnelMaxDatagram) ? 1 : 0;
    int32_t headers = 2;
    // Unused header slots are dropped here, so payloads move forward from where they were queued:
    // two sub-packets without control start at 2 + 4 = 6.
    int32_t payload = 2 + 2 * (n + control);
    if (control) {
        PutBe16(out + headers, kControlLength * 16 + kTunnelControlPort);
        headers += 2;
        // Control layout: a zero byte, the client id in four bytes, and a flag that tells the peer
        // whether this side has already accepted a datagram from it. The peer's TryKeys checks the
        // id and its Match reads the flag.
        out[payload] = 0;
        PutBe32(out + payload + 1, m->clientId);
        out[payload + 5] = t->active;
        payload += kControlLength;
    }
    // Enciphered ports first, then clear ones, each in the order queued.
    int32_t encipheredEnd = payload;
    // Putting the enciphered payloads right behind the headers makes the enciphered part one
    // unbroken run, which a single Arc4Crypt call covers.
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t from = kReserve;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t header = GetBe16(t->queue + 2 + 2 * i);
            const int32_t size = header >> 4;
            const int32_t index = header & 15;
            const bool secret = (t->info.portFlags[index] & 1) != 0;
            if (secret == (pass == 0)) {
                PutBe16(out + headers, uint32_t(header));
                // Headers are written in the same order as the payloads, since Decode derives each
                // offset by adding up the sizes before it.
                headers += 2;
                std::memcpy(out + payload, t->queue + from, size_t(size));
                payload += size;
                if (secret) encipheredEnd = payload;
            }
            from += size;
        }
    }
    // The run starts behind the leading field and takes in the headers and any control sub-packet,
    // even when all data ports are clear.
    const int32_t enciphered = encipheredEnd - 2;
    if (m->mode == 0) {
        // The position is written before it advances, so it names the first 4-byte unit this
        // datagram uses. A receiver that missed earlier datagrams can skip ahead to it.
        PutBe16(out, t->sendPosition);
        Arc4Crypt(&t->sendState, out + 2, enciphered);
        t->sendPosition = Advance(&t->sendState, t->sendPosition, enciphered);
    } else {
        // In the other modes nothing is enciphered, and the field carries the length of the run
        // instead.
        PutBe16(out, uint32_t(enciphered));
    }
    t->sendStats.bytes += uint32_t(payload);
    t->sendStats.payloadBytes += uint32_t(payloadBytes);
    t->sendStats.datagrams = uint16_t(t->sendStats.datagrams + 1);
    t->sendStats.subPackets = uint16_t(t->sendStats.subPackets + n);
    // TunnelSendHook sets this back to kReserve when it queues the next first sub-packet.
    t->queuedBytes = 0;
    t->queuedCount = 0;
    *to = Address(t->info.remoteAddress, t->info.remotePort);
    LeaveNetCriticalSection(&t->lock);
    return payload;
}

void SendDatagram(TunnelModule* m, const uint8_t* dg, int32_t length, const net::SockAddr4& to) {
    // A length of 0 is BuildDatagram's answer for an empty queue, so callers can pass its result
    // on without a test.
    if (length > 0 && m->socket != nullptr) SocketSendTo(m->socket, dg, length, 0, &to, int32_t(sizeof(to)));
}

// The caller must hold a module lock for as long as it uses the result, because TunnelFree may
// otherwise take the tunnel away.
Tunnel* FindById(TunnelModule* m, uint32_t id, int32_t* index = nullptr) {
    for (int32_t i = 0; i < m->count; ++i) {
        if (m->tunnels[i]->id == id) {
            if (index != nullptr) *index = i;
            return m->tunnels[i];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- receiving

// Tries every key of the tunnel on a copy of the datagram: the count of the
// first that decodes it (for a tunnel not yet active, only with a control
// sub-packet naming the expected client id), with the receive state keyed
// afresh from it; 0 when none fits.
int32_t TryKeys(TunnelModule* m, Tunnel* t, const uint8_t* dg, int32_t length) {
    // Decode deciphers in place, so each key starts from a new copy. The length must not exceed
    // this buffer; TunnelReceiveDatagram checks that.
    uint8_t copy[kTunnelMaxDatagram];
    const uint16_t position = GetBe16(dg);
    for (int32_t slot = 0; slot < kTunnelKeySlots; ++slot) {
        // An empty first byte marks a free slot.
        if (t->keys[slot][0] == 0) continue;
        std::memcpy(copy, dg, size_t(length));
        Decoded d;
        int32_t count;
        if (m->mode == 0) {
            Arc4State fresh;
            KeyState(&fresh, t->keys[slot]);
            // The position counts 4-byte units from the start of the key's stream, hence the
            // factor 4.
            Arc4Skip(&fresh, 4 * int(position));
            count = Decode(copy, length, &fresh, t->info.portFlags, &d);
        } else {
            count = Decode(copy, length, nullptr, t->info.portFlags, &d);
        }
        if (count <= 0) continue;
        // Headers can add up by chance under a wrong key, or fit another peer that uses the same
        // key. Until the tunnel is active, the client id in the control sub-packet has to match as
        // well.
        if (!t->active) {
            if (d.control < 0 || GetBe32(copy + d.subs[d.control].offset + 1) != t->info.remoteClientId)
                continue;
        }
        KeyState(&t->recvState, t->keys[slot]);
        t->recvKey = uint8_t(slot);
        // Match decodes the same datagram next. Starting from 0, Decrypt sees the datagram's own
        // position as the gap and skips exactly that far.
        t->recvPosition = 0;
        return count;
    }
    return 0;
}

// The receive state's decode: -1 invalid, 0 stale, else the count.
int32_t Decrypt(Tunnel* t, uint8_t* dg, int32_t length, Decoded* d) {
    const uint16_t position = GetBe16(dg);
    // Decoding runs on a copy of the keystream, which replaces the tunnel's own only after the
    // headers have proved valid.
    Arc4State work = t->recvState;
    if (position != t->recvPosition) {
        int32_t gap = int32_t(position) - int32_t(t->recvPosition);
        // Up to 16384 units behind means late or repeated. Its part of the keystream has already
        // gone by, and the cipher cannot run backwards.
        if (gap >= -16384 && gap <= -1) return 0;
        // A larger step back is taken as a wrap of the 16-bit position: from 65530 to 5 gives
        // -65525 + 65536 = 11 units forward.
        if (gap < -16384) gap += 65536;
        Arc4Skip(&work, 4 * gap);
        t->recvPosition = uint16_t(t->recvPosition + gap);
    }
    if (Decode(dg, length, &work, t->info.portFlags, d) < 0) return -1;
    t->recvState = work;
    // Pads to a whole unit just as the sender did after enciphering, so that the next datagram in
    // sequence shows no gap.
    t->recvPosition = Advance(&t->recvState, t->recvPosition, d->enciphered);
    return d->count;
}

// Carries the result past the release of recvLock. It holds the tunnel's id rather than a pointer,
// since the tunnel may be freed meanwhile, and offsets into the caller's datagram, which must stay
// in place until the pushes are done.
struct Delivery {
    uint32_t tunnelId;
    int32_t count;
    struct {
        uint16_t port;
        int32_t offset;
        int32_t length;
    } items[kTunnelMaxSubPackets];
};

void Match(TunnelModule* m, uint8_t* dg, int32_t length, const net::SockAddr4& from, Delivery* out) {
    out->count = 0;
    // The conversion swaps the same way in both directions, so it also turns network order into
    // host order.
    const uint32_t address = SocketHtonl(from.address);
    const uint16_t port = SocketHtons(from.port);
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        Tunnel* match = nullptr;
        for (int32_t i = 0; i < m->count && match == nullptr; ++i) {
            Tunnel* t = m->tunnels[i];
            if (t->info.remoteAddress != address || t->info.remotePort != port) continue;
            // An active tunnel is chosen by address and port alone; one still waiting for its peer
            // must also have a key that decodes the datagram.
            if (t->active || TryKeys(m, t, dg, length) > 0) match = t;
        }
        // The peer's address may differ from the one announced.
        for (int32_t i = 0; i < m->count && match == nullptr; ++i) {
            Tunnel* t = m->tunnels[i];
            if (!t->active && TryKeys(m, t, dg, length) > 0) match = t;
        }
        if (match == nullptr) return;
        Tunnel* t = match;
        if (!t->active) {
            // From here on replies go to the address the datagram really came from, and later
            // datagrams are matched by it.
            t->info.remoteAddress = address;
            t->info.remotePort = port;
            t->active = 1;
        }
        Decoded d;
        const int32_t result =
            m->mode == 0 ? Decrypt(t, dg, length, &d) : Decode(dg, length, nullptr, t->info.portFlags, &d);
        if (result <= 0) {
            // The peer may have moved to another of the tunnel's keys, so all of them are tried.
            // Decode leaves an invalid datagram unchanged, which lets the second attempt work on
            // the same bytes.
            TryKeys(m, t, dg, length);
            if (result < 0) continue; // once more with the keys tried again
            return;
        }
        t->recvStats.bytes += uint32_t(length);
        t->recvStats.datagrams = uint16_t(t->recvStats.datagrams + 1);
        t->recvStats.subPackets = uint16_t(t->recvStats.subPackets + d.count);
        // The handshake ends on this side once the peer reports itself active, or once it sends a
        // datagram without a control sub-packet.
        if (d.control >= 0 ? dg[d.subs[d.control].offset + 5] == 1 : t->active != 0) t->sendControl = 0;
        out->tunnelId = t->id;
        for (int32_t i = 0; i < d.count; ++i) {
            const SubPacket& s = d.subs[i];
            if (s.index == kTunnelControlPort) continue;
            t->recvStats.payloadBytes += uint32_t(s.length);
            const uint16_t vport = t->info.ports[s.index];
            // A port entry of 0 is unused: its bytes are counted above but not delivered.
            if (vport == 0) continue;
            out->items[out->count].port = vport;
            out->items[out->count].offset = s.offset;
            out->items[out->count].length = s.length;
            ++out->count;
        }
        return;
    }
}

} // namespace

// ---------------------------------------------------------------- interface

TunnelModule* TunnelCreate(int32_t maxTunnels, int32_t port) {
    if (maxTunnels < 1) maxTunnels = 1;
    // The limit is stored in an int8_t, whose largest value is 127.
    if (maxTunnels > 127) maxTunnels = 127;
    auto* m = static_cast<TunnelModule*>(NetAlloc(sizeof(TunnelModule)));
    if (m == nullptr) return nullptr;
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->tunnels = static_cast<Tunnel**>(NetAlloc(uint32_t(maxTunnels) * sizeof(Tunnel*)));
    m->socket = SocketOpen(2, 2, 0);
    if (m->tunnels == nullptr || m->socket == nullptr) {
        if (m->socket != nullptr) SocketClose(m->socket);
        if (m->tunnels != nullptr) NetFree(m->tunnels);
        NetFree(m);
        return nullptr;
    }
    net::SockAddr4 a = Address(0, uint16_t(port));
    if (SocketBind(m->socket, &a, sizeof(a)) != 0) {
        // If the wanted port cannot be bound, port 0 lets the system choose one.
        a = Address(0, 0);
        if (SocketBind(m->socket, &a, sizeof(a)) != 0) {
            SocketClose(m->socket);
            NetFree(m->tunnels);
            NetFree(m);
            return nullptr;
        }
    }
    net::SockAddr4 bound{};
    // Asks for the port really bound, which differs from the requested one after the fallback.
    // TunnelAlloc uses it as the default remote port.
    SocketInfo(m->socket, NetCode("bind"), 0, &bound, sizeof(bound));
    m->port = SocketHtons(bound.port);
    m->max = int8_t(maxTunnels);
    m->nextId = kTunnelFirstId;
    // The locks must exist before the callback and the hook are registered, as both take them.
    InitNetCriticalSection(&m->sendLock, "prototunnel-global-send");
    InitNetCriticalSection(&m->recvLock, "prototunnel-global-recv");
    SocketSetCallback(m->socket, kSocketCallbackOnReceive, 100, m, TunnelReceiveCallback);
    SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&TunnelSendHook), m);
    m->lastFlush = NetTimeMs();
    return m;
}

void TunnelDestroy(TunnelModule* module) {
    if (module == nullptr) return;
    // The hook goes first, so that sends by other sockets no longer reach the tables freed below.
    SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);
    // Once closed, the socket's callback no longer runs.
    SocketClose(module->socket);
    module->socket = nullptr;
    for (int32_t i = 0; i < module->count; ++i) {
        DestroyNetCriticalSection(&module->tunnels[i]->lock);
        // The structure holds the keys and both cipher states, so it is wiped before its memory is
        // given back.
        SecureWipe(module->tunnels[i], sizeof(Tunnel));
        NetFree(module->tunnels[i]);
    }
    DestroyNetCriticalSection(&module->sendLock);
    DestroyNetCriticalSection(&module->recvLock);
    NetFree(module->tunnels);
    NetFree(module);
}

int32_t TunnelAlloc(TunnelModule* module, const TunnelInfo* info, const char* key) {
    if (module == nullptr || info == nullptr) return -1;
    if (key == nullptr) key = "";
    EnterNetCriticalSection(&module->sendLock);
    EnterNetCriticalSection(&module->recvLock);
    int32_t result = -1;
    Tunnel* existing = nullptr;
    // Tunnels are told apart by the remote client id. A second call for the same id adds its key
    // and a reference to the existing tunnel and returns that tunnel's id; the rest of its info is
    // not used. With no key slot free the result is -1.
    for (int32_t i = 0; i < module->count && existing == nullptr; ++i)
        if (module->tunnels[i]->info.remoteClientId == info->remoteClientId) existing = module->tunnels[i];
    if (existing != nullptr) {
        for (int32_t slot = 0; slot < kTunnelKeySlots; ++slot) {
            if (existing->keys[slot][0] == 0) {
                CopyTextBounded(existing->keys[slot], key, kTunnelKeyLength);
                existing->refCount = uint8_t(existing->refCount + 1);
                result = int32_t(existing->id);
                break;
            }
        }
    } else if (module->count < module->max) {
        auto* t = static_cast<Tunnel*>(NetAlloc(sizeof(Tunnel)));
        if (t != nullptr) {
            std::memset(static_cast<void*>(t), 0, sizeof(*t));
            t->info = *info;
            // The control sub-packet is enciphered whatever the caller's flags say; BuildDatagram
            // places it in the enciphered run, and Decode must treat it the same way.
            t->info.portFlags[kTunnelControlPort] = 1;
            // Without a remote port, the peer is taken to use the same port number as this side.
            if (t->info.remotePort == 0) t->info.remotePort = module->port;
            CopyTextBounded(t->keys[0], key, kTunnelKeyLength);
            // Sending starts with the first slot, which sendKey already names after the memset.
            // The receive state is keyed later, by TryKeys.
            KeyState(&t->sendState, t->keys[0]);
            t->refCount = 1;
            t->sendControl = 1;
            t->id = module->nextId++;
            InitNetCriticalSection(&t->lock, "prototunnel-tunnel");
            module->tunnels[module->count++] = t;
            result = int32_t(t->id);
        }
    }
    LeaveNetCriticalSection(&module->recvLock);
    LeaveNetCriticalSection(&module->sendLock);
    return result;
}

int32_t TunnelFree(TunnelModule* module, uint32_t tunnelId, const char* key) {
    if (module == nullptr) return -1;
    if (key == nullptr) key = "";
    uint8_t dg[kTunnelMaxDatagram];
    net::SockAddr4 to{};
    int32_t length = 0;
    Tunnel* removed = nullptr;
    EnterNetCriticalSection(&module->sendLock);
    EnterNetCriticalSection(&module->recvLock);
    int32_t index = -1;
    Tunnel* t = FindById(module, tunnelId, &index);
    // The last reference takes the tunnel out of the table while both locks are held, after its
    // queue has been built into a final datagram. Sending and freeing wait until the locks are
    // released; by then no other call can find the tunnel.
    if (t != nullptr && t->refCount <= 1) {
        length = BuildDatagram(module, t, dg, &to);
        for (int32_t i = index; i + 1 < module->count; ++i)
            module->tunnels[i] = module->tunnels[i + 1];
        --module->count;
        removed = t;
    } else if (t != nullptr) {
        for (int32_t slot = 0; slot < kTunnelKeySlots; ++slot) {
            // Compares at most kTunnelKeyLength - 1 characters, because the stored key was cut to
            // its slot when it was copied.
            if (t->keys[slot][0] == 0 || std::strncmp(t->keys[slot], key, kTunnelKeyLength - 1) != 0)
                continue;
            SecureWipe(t->keys[slot], kTunnelKeyLength);
            if (slot == t->sendKey) {
                // The peer may hold only the remaining keys: continue the
                // keystream of the first one from the current position.
                EnterNetCriticalSection(&t->lock);
                for (int32_t other = 0; other < kTunnelKeySlots; ++other) {
                    if (t->keys[other][0] == 0) continue;
                    KeyState(&t->sendState, t->keys[other]);
                    // The send position is kept, so the new key's stream has to be brought to the
                    // same place: at position 100 that is 400 bytes.
                    Arc4Skip(&t->sendState, 4 * int(t->sendPosition));
                    t->sendKey = uint8_t(other);
                    break;
                }
                LeaveNetCriticalSection(&t->lock);
            }
            break;
        }
        t->refCount = uint8_t(t->refCount - 1);
    }
    LeaveNetCriticalSection(&module->recvLock);
    LeaveNetCriticalSection(&module->sendLock);
    if (removed != nullptr) {
        SendDatagram(module, dg, length, to);
        DestroyNetCriticalSection(&removed->lock);
        SecureWipe(removed, sizeof(Tunnel));
        NetFree(removed);
    }
    return t != nullptr ? 0 : -1;
}

int32_t TunnelControl(TunnelModule* module, int32_t selector, int32_t value) {
    if (module == nullptr) return -1;
    if (selector == NetCode("clid")) {
        module->clientId = uint32_t(value);
        return 0;
    }
    // Sends the queue of the tunnel whose id is given without waiting for the interval. An unknown
    // id leaves the length at 0, and the result is 0 all the same.
    if (selector == NetCode("flsh")) {
        uint8_t dg[kTunnelMaxDatagram];
        net::SockAddr4 to{};
        int32_t length = 0;
        EnterNetCriticalSection(&module->sendLock);
        EnterNetCriticalSection(&module->recvLock);
        if (Tunnel* t = FindById(module, uint32_t(value))) length = BuildDatagram(module, t, dg, &to);
        LeaveNetCriticalSection(&module->recvLock);
        LeaveNetCriticalSection(&module->sendLock);
        SendDatagram(module, dg, length, to);
        return 0;
    }
    if (selector == NetCode("mode")) {
        module->mode = uint32_t(value);
        return 0;
    }
    if (selector == NetCode("rate")) {
        module->rate = uint32_t(value);
        return 0;
    }
    if (selector == NetCode("spam")) {
        module->spam = uint8_t(value);
        return 0;
    }
    // Selectors not handled here go to the socket module as settings without a particular socket.
    return SocketControl(nullptr, selector, value, nullptr, nullptr);
}

int32_t TunnelStatus(TunnelModule* module, int32_t selector, int32_t value, void* buffer, int32_t length) {
    if (module == nullptr) return -1;
    if (selector == NetCode("lprt")) return module->port;
    if (selector == NetCode("sock")) {
        if (buffer == nullptr || length < int32_t(sizeof(Socket*))) return -1;
        std::memcpy(buffer, &module->socket, sizeof(Socket*));
        return 0;
    }
    if (selector == NetCode("snds") || selector == NetCode("rcvs")) {
        // The size must match exactly, not just be large enough.
        if (buffer == nullptr || length != int32_t(sizeof(TunnelStats))) return -1;
        int32_t result = -1;
        EnterNetCriticalSection(&module->sendLock);
        // For the statistics, value is a place in the table from 0 to count - 1, not a tunnel id.
        // A caller can step through the tunnels until it gets -1.
        if (value >= 0 && value < module->count) {
            const Tunnel* t = module->tunnels[value];
            std::memcpy(buffer, selector == NetCode("snds") ? &t->sendStats : &t->recvStats,
                        sizeof(TunnelStats));
            result = 0;
        }
        LeaveNetCriticalSection(&module->sendLock);
        return result;
    }
    // Here value is a tunnel id. The result is the peer's address in host order, or 0 for an
    // unknown id, and a large enough buffer also receives the full socket address.
    if (selector == NetCode("vtop")) {
        int32_t result = 0;
        EnterNetCriticalSection(&module->sendLock);
        if (const Tunnel* t = FindById(module, uint32_t(value))) {
            result = int32_t(t->info.remoteAddress);
            if (buffer != nullptr && length >= int32_t(sizeof(net::SockAddr4))) {
                const net::SockAddr4 a = Address(t->info.remoteAddress, t->info.remotePort);
                std::memcpy(buffer, &a, sizeof(a));
            }
        }
        LeaveNetCriticalSection(&module->sendLock);
        return result;
    }
    return -1;
}

void TunnelUpdate(TunnelModule* module) {
    if (module == nullptr) return;
    const uint32_t now = NetTimeMs();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // A rate of 0 flushes on every call.
    if (now - module->lastFlush < module->rate) return;
    module->lastFlush = now;
    for (int32_t i = 0;; ++i) {
        uint8_t dg[kTunnelMaxDatagram];
        net::SockAddr4 to{};
        int32_t length = 0;
        EnterNetCriticalSection(&module->sendLock);
        // The lock is taken anew for each tunnel so that it can be dropped before the send; the
        // count may have changed in between and is read again each time.
        const bool more = i < module->count;
        if (more) length = BuildDatagram(module, module->tunnels[i], dg, &to);
        LeaveNetCriticalSection(&module->sendLock);
        if (!more) break;
        SendDatagram(module, dg, length, to);
    }
}

int32_t TunnelSendHook(Socket* socket, int32_t kind, const void* data, int32_t length, const void* address,
                       void* context) {
    auto* m = static_cast<TunnelModule*>(context);
    // Datagrams sent by the tunnel's own socket are passed over, or a finished datagram could be
    // queued into a tunnel again. The 0 returned here and below means that nothing was queued.
    if (m == nullptr || kind != net::kKindDatagram || socket == m->socket || address == nullptr) return 0;
    net::SockAddr4 dest;
    std::memcpy(&dest, address, sizeof(dest));
    // Local senders address a tunnel by using its id as the destination address and one of its
    // virtual ports as the port.
    const uint32_t id = SocketHtonl(dest.address);
    const uint16_t port = SocketHtons(dest.port);
    if (length <= 0 || length > kTunnelMaxPayload || data == nullptr) return 0;
    uint8_t dg[kTunnelMaxDatagram];
    net::SockAddr4 to{};
    int32_t flushed = 0;
    int32_t result = 0;
    EnterNetCriticalSection(&m->sendLock);
    Tunnel* t = FindById(m, id);
    int32_t index = -1;
    for (int32_t i = 0; t != nullptr && i < kTunnelPorts && index < 0; ++i)
        if (t->info.ports[i] != 0 && t->info.ports[i] == port) index = i;
    if (index >= 0) {
        EnterNetCriticalSection(&t->lock);
        const int32_t queued = t->queuedCount > 0 ? t->queuedBytes : 0;
        // When the new payload or its header slot no longer fits, the queue is first built into
        // dg, which is sent after the locks are released. queuedBytes already includes kReserve,
        // so it compares directly with the datagram limit.
        if (t->queuedCount > 0 &&
            (queued + length > kTunnelMaxDatagram || t->queuedCount >= kTunnelMaxSubPackets))
            flushed = BuildDatagram(m, t, dg, &to);
        if (t->queuedCount == 0) t->queuedBytes = kReserve;
        // Header and payload go to separate places: the header into its slot, the payload behind
        // those queued before. BuildDatagram walks both in step.
        PutBe16(t->queue + 2 + 2 * t->queuedCount, uint32_t(length * 16 + index));
        std::memcpy(t->queue + t->queuedBytes, data, size_t(length));
        t->queuedBytes = int16_t(t->queuedBytes + length);
        ++t->queuedCount;
        LeaveNetCriticalSection(&t->lock);
        result = length;
    }
    LeaveNetCriticalSection(&m->sendLock);
    SendDatagram(m, dg, flushed, to);
    return result;
}

void TunnelReceiveDatagram(TunnelModule* module, uint8_t* datagram, int32_t length, const void* source) {
    // Two bytes are the least that holds the leading field, and the upper limit is the size of the
    // copy in TryKeys.
    if (module == nullptr || datagram == nullptr || length < 2 || length > kTunnelMaxDatagram) return;
    net::SockAddr4 from;
    std::memcpy(&from, source, sizeof(from));
    Delivery delivery;
    EnterNetCriticalSection(&module->recvLock);
    // Deciphers in place, so the pushes below read clear payloads from the caller's buffer.
    Match(module, datagram, length, from, &delivery);
    LeaveNetCriticalSection(&module->recvLock);
    Socket* target = nullptr;
    uint16_t targetPort = 0;
    for (int32_t i = 0; i < delivery.count; ++i) {
        // Sub-packets of one port in a row go to the socket found once.
        if (target == nullptr || targetPort != delivery.items[i].port) {
            targetPort = delivery.items[i].port;
            target = nullptr;
            // A failed look-up drops only this sub-packet. The target stays null, so the next one
            // looks again even for the same port.
            if (SocketInfo(nullptr, NetCode("bind"), targetPort, &target, sizeof(target)) != 0) continue;
        }
        // The receiver sees the tunnel id as the source address, so a reply sent there comes back
        // through TunnelSendHook into the same tunnel.
        net::SockAddr4 src = Address(delivery.tunnelId, delivery.items[i].port);
        SocketControl(target, NetCode("push"), delivery.items[i].length, datagram + delivery.items[i].offset,
                      &src);
    }
}

int32_t TunnelReceiveCallback(Socket* socket, int32_t /*reason*/, void* context) {
    auto* m = static_cast<TunnelModule*>(context);
    uint8_t dg[kTunnelMaxDatagram];
    net::SockAddr4 from{};
    int32_t fromLength = sizeof(from);
    // Takes one datagram per call. The buffer size bounds the length, and an error or an empty
    // datagram is ignored.
    const int32_t length = SocketReceiveFrom(socket, dg, sizeof(dg), 0, &from, &fromLength);
    if (length <= 0) return 0;
    TunnelReceiveDatagram(m, dg, length, &from);
    return 0;
}
