/*
 * Sends ICMP echo requests and matches answers to a table of outstanding pings. Send claims a free
 * record and hands the datagram to the socket; the socket's callback passes incoming datagrams to
 * ProtoPingTakeDatagram, which finds the record by sequence number and stores time and reply in
 * it. The caller polls ProtoPingResponse, which reports one answered or expired record per call
 * and frees it. A sequence of 0 marks a free record and flag bit 1 an answered one. The module's
 * lock guards the table, and callers share one reference-counted module.
 */
#include "net/socket/ProtoPing.h"

#include "net/socket/TagField.h"
#include "net/socket/WireOrder.h"
#include "platform/net/Net.h"

#include <cstring>

namespace {

namespace net = platform::net;

ProtoPing* gShared = nullptr;
// When null, OpenIcmp opens the socket.
PingSocketOpener gOpener = nullptr;

constexpr uint32_t kDefaultTimeoutMs = 5000;
constexpr int32_t kEchoReply = 0;

// ICMP types that quote the request they answer.
bool IsError(uint8_t type) {
    return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

// The Internet checksum: big-endian 16-bit words added up, carries folded back in, the result
// inverted. Bytes 08 00 12 34 add up to 0x1A34 and give 0xE5CB. An odd last byte counts as the
// high half of a word.
uint16_t Checksum(const uint8_t* data, int32_t length) {
    uint32_t sum = 0;
    for (int32_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += uint32_t(data[length - 1] << 8);
    // Repeated because folding can itself produce a carry.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

Socket* OpenIcmp() {
    Socket* s = SocketOpen(2, 3, 1);
    if (s == nullptr) return nullptr;
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(1);
    SocketBind(s, &a, sizeof(a));
    return s;
}

// The reply is freed before clearing, which would lose its pointer. Clearing sets the sequence to
// 0 and so makes the record free.
void FreeSlot(PingRecord* r) {
    if (r->reply != nullptr) NetFree(r->reply);
    std::memset(r, 0, sizeof(*r));
}

// The address is in host order. Returns the sequence number, 1 to 65535, or -1 when the table is
// full or the socket refuses.
int32_t Send(ProtoPing* m, uint32_t address, const void* payload, int32_t length, uint32_t timeoutMs,
             int32_t ttl, bool numeric) {
    if (m == nullptr) return -1;
    if (length < 0)
        length = payload != nullptr ? int32_t(std::strlen(static_cast<const char*>(payload))) + 1 : 0;
    if (payload == nullptr) length = 0;
    // Longer payloads are cut to the limit, and a time to live outside 1 to 255 becomes 64.
    if (length > kPingMaxPayload) length = kPingMaxPayload;
    if (ttl < 1 || ttl > 255) ttl = 64;
    // The payload is padded with zeros to a multiple of four: 5 bytes travel as 8, making a
    // datagram of 36. An echoed reply therefore carries the padding too.
    const int32_t padded = (length + 3) & ~3;
    const int32_t total = 28 + padded;
    uint8_t dg[kPingMaxDatagram];
    std::memset(dg, 0, size_t(total));
    // The IPv4 header takes the first 20 bytes, the ICMP header the next 8, and the payload starts
    // at 28.
    dg[0] = 0x45;
    dg[2] = uint8_t(total >> 8);
    dg[3] = uint8_t(total);
    dg[8] = uint8_t(ttl);
    dg[9] = 1;
    dg[16] = uint8_t(address >> 24);
    dg[17] = uint8_t(address >> 16);
    dg[18] = uint8_t(address >> 8);
    dg[19] = uint8_t(address);
    if (length > 0) std::memcpy(dg + 28, payload, size_t(length));
    EnterNetCriticalSection(&m->lock);
    PingRecord* slot = nullptr;
    for (int32_t i = 0; i < m->tableSize && slot == nullptr; ++i)
        if (m->table[i].sequence == 0) slot = &m->table[i];
    if (slot == nullptr) {
        LeaveNetCriticalSection(&m->lock);
        return -1;
    }
    const uint16_t sequence = m->sequence;
    // After 65535 the sequence goes to 1, because 0 marks a free record.
    m->sequence = uint16_t(m->sequence == 65535 ? 1 : m->sequence + 1);
    dg[20] = 8;
    dg[24] = uint8_t(kPingId >> 8);
    dg[25] = uint8_t(kPingId);
    dg[26] = uint8_t(sequence >> 8);
    dg[27] = uint8_t(sequence);
    // Computed last, over the ICMP part, while the checksum field itself is still zero.
    const uint16_t sum = Checksum(dg + 20, total - 20);
    dg[22] = uint8_t(sum >> 8);
    dg[23] = uint8_t(sum);
    // The record is complete before the datagram leaves, so even a very quick answer finds it. The
    // lock is released before the socket call.
    slot->address = address;
    slot->timeoutMs = timeoutMs != 0 ? timeoutMs : kDefaultTimeoutMs;
    slot->sendTime = NetTimeMs();
    slot->sequence = sequence;
    slot->flags = numeric ? 2 : 0;
    LeaveNetCriticalSection(&m->lock);
    net::SockAddr4 to{};
    to.family = 2;
    to.address = SocketHtonl(address);
    // A failed send gives its record back, or it would later be reported as a timeout.
    if (SocketSendTo(m->socket, dg, total, 0, &to, sizeof(to)) < 0) {
        EnterNetCriticalSection(&m->lock);
        FreeSlot(slot);
        LeaveNetCriticalSection(&m->lock);
        return -1;
    }
    return sequence;
}

// Must run before FreeSlot clears the record. The address is stored in host order and turned back
// for the text.
void Fill(PingInfo* info, const PingRecord& r, int32_t result) {
    if (info == nullptr) return;
    const uint32_t network = SocketHtonl(r.address);
    FormatAddressHex(info->addressText, &network);
    info->address = r.address;
    info->result = result;
    info->sequence = r.sequence;
    info->icmpType = r.icmpType;
    info->numeric = (r.flags & 2) != 0 ? 1 : 0;
}

} // namespace

// Affects the next module that is created, not an existing one. The previous opener is returned so
// that it can be put back.
PingSocketOpener ProtoPingSetSocketOpener(PingSocketOpener opener) {
    PingSocketOpener previous = gOpener;
    gOpener = opener;
    return previous;
}

// An existing module is shared and keeps its table size; the argument matters just for the first
// call. Each successful call needs its own ProtoPingDestroy.
ProtoPing* ProtoPingCreate(int32_t tableSize) {
    if (gShared != nullptr) {
        ++gShared->refs;
        return gShared;
    }
    if (tableSize <= 0) tableSize = 32;
    auto* m = static_cast<ProtoPing*>(NetAlloc(sizeof(ProtoPing)));
    if (m == nullptr) return nullptr;
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->table = static_cast<PingRecord*>(NetAlloc(uint32_t(tableSize) * sizeof(PingRecord)));
    // The socket is opened only if the table was allocated, so the one null check below covers
    // both failures.
    m->socket = m->table != nullptr ? (gOpener != nullptr ? gOpener() : OpenIcmp()) : nullptr;
    if (m->socket == nullptr) {
        if (m->table != nullptr) NetFree(m->table);
        NetFree(m);
        return nullptr;
    }
    std::memset(m->table, 0, uint32_t(tableSize) * sizeof(PingRecord));
    m->tableSize = tableSize;
    m->refs = 1;
    m->sequence = 1;
    InitNetCriticalSection(&m->lock, "protoping");
    // The callback is installed after table and lock are ready, since it uses both.
    SocketSetCallback(m->socket, kSocketCallbackOnReceive, 5000, m, ProtoPingReceive);
    gShared = m;
    return m;
}

void ProtoPingDestroy(ProtoPing* module) {
    if (module == nullptr || --module->refs > 0) return;
    // Closed first, before the table that its callback writes to is freed.
    SocketClose(module->socket);
    for (int32_t i = 0; i < module->tableSize; ++i)
        FreeSlot(&module->table[i]);
    DestroyNetCriticalSection(&module->lock);
    NetFree(module->table);
    NetFree(module);
    if (gShared == module) gShared = nullptr;
}

int32_t ProtoPingSend(ProtoPing* module, uint32_t address, const void* payload, int32_t length,
                      uint32_t timeoutMs, int32_t ttl) {
    return Send(module, address, payload, length, timeoutMs, ttl, false);
}

int32_t ProtoPingSendText(ProtoPing* module, const char* address, const void* payload, int32_t length,
                          uint32_t timeoutMs, int32_t ttl) {
    if (address == nullptr) return -1;
    uint32_t network = 0;
    // The parser delivers network order, while Send expects host order, hence the conversion
    // below.
    if (ParseAddressHex(&network, sizeof(network), address) == 0) return -1;
    return Send(module, SocketHtonl(network), payload, length, timeoutMs, ttl, false);
}

// Differs from ProtoPingSend just in the numeric mark, which comes back in PingInfo.
int32_t ProtoPingSendAddress(ProtoPing* module, uint32_t address, const void* payload, int32_t length,
                             uint32_t timeoutMs, int32_t ttl) {
    return Send(module, address, payload, length, timeoutMs, ttl, true);
}

// Returns the ping time in milliseconds for an answer, -1 for a timeout and 0 when there is
// nothing to report. On entry length holds the payload's room, on return the bytes delivered: a
// 40-byte reply with room for 16 gives 16.
int32_t ProtoPingResponse(ProtoPing* module, void* payload, int32_t* length, PingInfo* info) {
    if (module == nullptr) return 0;
    EnterNetCriticalSection(&module->lock);
    const uint32_t now = NetTimeMs();
    int32_t result = 0;
    // Answers go before timeouts, so a ping answered late but not yet expired by an earlier call
    // still counts as answered. Records are taken in table order, not in order of sending.
    for (int32_t i = 0; i < module->tableSize && result == 0; ++i) {
        PingRecord& r = module->table[i];
        if (r.sequence == 0 || (r.flags & 1) == 0) continue;
        int32_t n = r.replyLength;
        if (length != nullptr) {
            if (n > *length) n = *length < 0 ? 0 : *length;
            *length = n;
        }
        if (payload != nullptr && n > 0 && r.reply != nullptr) std::memcpy(payload, r.reply, size_t(n));
        result = r.pingTime;
        Fill(info, r, result);
        FreeSlot(&r);
    }
    for (int32_t i = 0; i < module->tableSize && result == 0; ++i) {
        PingRecord& r = module->table[i];
        // The unsigned difference stays right when the tick counter wraps. Expiry is noticed here
        // alone, so records stay occupied until the caller polls.
        if (r.sequence == 0 || now - r.sendTime < r.timeoutMs) continue;
        if (length != nullptr) *length = 0;
        result = -1;
        Fill(info, r, result);
        FreeSlot(&r);
    }
    LeaveNetCriticalSection(&module->lock);
    return result;
}

void ProtoPingTakeDatagram(ProtoPing* m, const uint8_t* dg, int32_t length) {
    // 28 bytes are an IPv4 header of 20 and an ICMP header of 8, the least that holds an
    // identifier and a sequence.
    if (m == nullptr || dg == nullptr || length < 28) return;
    const uint8_t type = dg[20];
    uint16_t id, sequence;
    const uint8_t* payload = nullptr;
    int32_t payloadLength = 0;
    if (type == kEchoReply) {
        id = GetBe16(dg + 24);
        sequence = GetBe16(dg + 26);
        payload = dg + 28;
        payloadLength = length - 28;
    } else if (IsError(type) && length >= 56) {
        // An error quotes our request behind its own 28 bytes of headers. After the quoted 20-byte
        // IP header, the identifier lies at 20 + 8 + 20 + 4 = 52 and the sequence at 54.
        id = GetBe16(dg + 52);
        sequence = GetBe16(dg + 54);
    } else {
        return; // too short for the fields read, or no answer of ours
    }
    // Sequence 0 has to be refused here, as it would match the free records.
    if (id != kPingId || sequence == 0) return;
    const uint32_t source = GetBe32(dg + 12);
    EnterNetCriticalSection(&m->lock);
    for (int32_t i = 0; i < m->tableSize; ++i) {
        PingRecord& r = m->table[i];
        // The first answer counts; a duplicate finds the record already marked and is ignored.
        if (r.sequence != sequence || (r.flags & 1) != 0) continue;
        const uint32_t elapsed = NetTimeMs() - r.sendTime;
        // Kept within 1 to 65535, because ProtoPingResponse uses 0 for no result and the field has
        // 16 bits.
        r.pingTime = uint16_t(elapsed < 1 ? 1 : (elapsed > 65535 ? 65535 : elapsed));
        // Replaces the target with the sender of the answer, so for an error the caller sees which
        // host reported it.
        r.address = source;
        r.icmpType = type;
        if (payloadLength > kPingMaxPayload) payloadLength = kPingMaxPayload;
        if (payloadLength > 0) {
            r.reply = static_cast<uint8_t*>(NetAlloc(uint32_t(payloadLength)));
            // Without memory for the reply the ping still counts as answered, with a length of 0.
            if (r.reply != nullptr) {
                std::memcpy(r.reply, payload, size_t(payloadLength));
                r.replyLength = uint16_t(payloadLength);
            }
        }
        r.flags = uint8_t(r.flags | 1);
        break;
    }
    LeaveNetCriticalSection(&m->lock);
}

// Takes one datagram per call and ignores errors and empty reads. Its context is the module given
// to SocketSetCallback.
int32_t ProtoPingReceive(Socket* socket, int32_t, void* context) {
    auto* m = static_cast<ProtoPing*>(context);
    uint8_t dg[kPingMaxDatagram];
    const int32_t length = SocketReceiveFrom(socket, dg, sizeof(dg), 0, nullptr, nullptr);
    if (length > 0) ProtoPingTakeDatagram(m, dg, length);
    return 0;
}
