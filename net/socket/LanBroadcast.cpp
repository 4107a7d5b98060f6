/*
 * Cuts a message into numbered datagrams, sends each at once and keeps a copy in a resend table;
 * on the other side, drops repeats and rebuilds messages from their fragments. Open, or Prepare
 * when no socket is wanted, must run first, since it sets the identity, id and epoch that SendLan
 * stamps and Receive compares. Idle drives the rest: it reads the socket into Receive, then sends
 * the due copies again. There are no acknowledgements, so delivery rests on repetition, and
 * FirstSight is what keeps the repeats from reaching the listener twice.
 */
#include "net/socket/LanBroadcast.h"

#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "platform/net/Net.h"

#include <cstdio>
#include <cstring>

namespace net = platform::net;

namespace {

constexpr uint16_t kVersion = 1;

// The epoch is the upper half of a sequence number: 0x12340005 and 0x1234FFFF share one,
// 0x12350000 does not.
bool SameEpoch(uint32_t a, uint32_t b) {
    return (a >> 16) == (b >> 16);
}

} // namespace

LanBroadcast::~LanBroadcast() {
    Close();
}

void LanBroadcast::Log(const char* text) {
    if (log_ != nullptr) log_(logContext_, text);
}

void LanBroadcast::SetListener(LanMessageFunction function, void* context) {
    listener_ = function;
    listenerContext_ = context;
}

void LanBroadcast::SetLog(LanLogFunction function, void* context) {
    log_ = function;
    logContext_ = context;
}

// Closing first drops the copies and sender lists of the earlier epoch before the counter restarts
// at 0. A peer that sees the new epoch in FirstSight starts a fresh list, so the low numbers are
// not taken for old ones. The identity must be zeroed before copying because Receive compares all
// 8 bytes, padding included.
void LanBroadcast::Prepare(const char* identity, uint32_t localAddress, uint32_t now) {
    Close();
    epoch_ = uint16_t(now);
    counter_ = 0;
    lanId_ = localAddress & 0x00FFFFFFu;
    std::memset(identity_, 0, sizeof(identity_));
    for (int32_t i = 0; identity != nullptr && i < 8 && identity[i] != 0; ++i)
        identity_[i] = uint8_t(identity[i]);
}

bool LanBroadcast::Open(int32_t port, const char* identity, uint32_t localAddress, uint32_t now) {
    Prepare(identity, localAddress, now);
    port_ = port;
    Socket* s = SocketOpen(2, 2, 0);
    if (s == nullptr) {
        Log("GMLAN: Cannot open broadcast socket!");
        return false;
    }
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(uint16_t(port));
    if (SocketBind(s, &a, sizeof(a)) != 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "GMLAN: Cannot bind to broadcast port %i", int(port));
        Log(text);
        SocketClose(s);
        return false;
    }
    socket_ = s;
    return true;
}

// Each record is reset after its buffer is freed, so a second call, such as the destructor's,
// finds nothing left to free. Identity, id, epoch, listener and tap stay set.
void LanBroadcast::Close() {
    if (socket_ != nullptr) SocketClose(socket_);
    socket_ = nullptr;
    for (Reassembly& r : reassembly_) {
        if (r.data != nullptr) NetFree(r.data);
        r = Reassembly{};
    }
    for (Sender& s : senders_)
        s = Sender{};
    resendCount_ = 0;
}

// Rounds up: 512 bytes take 1 fragment, 513 take 2. An empty message still counts as 1, so it goes
// out as a bare header.
int32_t LanBroadcast::FragmentCount(int32_t length) {
    if (length <= 0) return 1;
    return (length + kLanFragmentSize - 1) / kLanFragmentSize;
}

void LanBroadcast::SetSendTap(LanSendTap function, void* context) {
    tap_ = function;
    tapContext_ = context;
}

void LanBroadcast::SendDatagram(const uint8_t* datagram, int32_t length) {
    if (tap_ != nullptr) {
        tap_(tapContext_, datagram, length);
        return;
    }
    if (socket_ == nullptr) return;
    net::SockAddr4 to{};
    to.family = 2;
    to.port = SocketHtons(uint16_t(port_));
    to.address = SocketHtonl(kLanBroadcastAddress);
    SocketSendTo(socket_, datagram, length, 0, &to, sizeof(to));
}

int32_t LanBroadcast::SendLan(uint32_t target, const void* data, int32_t length, uint32_t intervalMs,
                              int32_t maxSends, uint32_t now) {
    if (length < 0 || (length > 0 && data == nullptr)) return -1;
    const int32_t count = FragmentCount(length);
    // Tested before the loop, so an oversized message sends nothing: 16384 bytes make 32
    // fragments, 16385 would make 33.
    if (count > kLanMaxFragments) {
        Log("Packet is too large to send.");
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t index = 0; index < count; ++index) {
        // The table holds one entry per fragment, not per message. A 32-fragment message therefore
        // pushes out every earlier entry, whatever sends those had left.
        if (resendCount_ == kLanMaxResends) {
            Log("GMLAN: Dropping oldest message due to max simultaneous messages\n.");
            std::memmove(&resends_[0], &resends_[1], sizeof(Resend) * size_t(kLanMaxResends - 1));
            --resendCount_;
        }
        Resend& r = resends_[resendCount_++];
        const int32_t offset = index * kLanFragmentSize;
        // 1100 bytes go out as parts of 512, 512 and 76.
        const int32_t part = length - offset < kLanFragmentSize ? length - offset : kLanFragmentSize;
        auto* h = reinterpret_cast<LanDatagramHeader*>(r.datagram);
        std::memcpy(h->identity, identity_, sizeof(identity_));
        PutBe32(h->sender, lanId_);
        PutBe32(h->target, target);
        // Fragments of one message take consecutive numbers; Receive depends on this to find the
        // first one's number from any of them.
        PutBe32(h->sequence, uint32_t(epoch_) << 16 | counter_);
        ++counter_;
        h->version[0] = uint8_t(kVersion & 0xFF);
        h->version[1] = uint8_t(kVersion >> 8);
        h->index = uint8_t(index);
        h->count = uint8_t(count);
        if (part > 0) std::memcpy(r.datagram + kLanHeaderSize, bytes + offset, size_t(part));
        r.length = kLanHeaderSize + part;
        // The send below counts as the first, so even a maxSends of 0 or 1 sends once.
        r.sends = 1;
        r.maxSends = maxSends;
        r.interval = intervalMs;
        r.nextSend = now + intervalMs;
        SendDatagram(r.datagram, r.length);
    }
    return 0;
}

// Finds the sender's list, or takes a free slot, or else the slot of the sender silent longest,
// whose history is then forgotten. Numbers are kept ascending, so the newest is last and the
// smallest is the first to go.
bool LanBroadcast::FirstSight(uint32_t sender, uint32_t sequence, uint32_t now) {
    Sender* list = nullptr;
    Sender* oldest = nullptr;
    Sender* free = nullptr;
    for (Sender& s : senders_) {
        if (!s.used) {
            if (free == nullptr) free = &s;
            continue;
        }
        if (s.lanId == sender) {
            list = &s;
            break;
        }
        if (oldest == nullptr || int32_t(s.lastHeard - oldest->lastHeard) < 0) oldest = &s;
    }
    if (list == nullptr) {
        list = free != nullptr ? free : oldest;
        *list = Sender{};
        list->used = true;
        list->lanId = sender;
    }
    list->lastHeard = now;
    uint32_t* seq = list->sequences;
    int32_t& n = list->count;
    if (n > 0 && !SameEpoch(seq[n - 1], sequence)) n = 0;
    if (n > 0) {
        const uint32_t newest = seq[n - 1];
        // Once the list is full, smaller numbers may already have been dropped from it, so
        // anything below the newest is refused as a possible repeat. With room left, a late number
        // is still accepted if it is not listed.
        if (sequence == newest || (sequence < newest && n == kLanRecentSequences)) return false;
        for (int32_t i = 0; i < n; ++i)
            if (seq[i] == sequence) return false;
    }
    if (n == kLanRecentSequences) {
        std::memmove(seq, seq + 1, sizeof(uint32_t) * size_t(n - 1));
        --n;
    }
    // Insertion from the end: adding 4 to {3, 5} moves 5 up and gives {3, 4, 5}.
    int32_t at = n;
    while (at > 0 && seq[at - 1] > sequence) {
        seq[at] = seq[at - 1];
        --at;
    }
    seq[at] = sequence;
    ++n;
    return true;
}

void LanBroadcast::Deliver(uint32_t sender, uint32_t address, const uint8_t* data, int32_t length,
                           bool broadcast) {
    if (listener_ != nullptr) listener_(listenerContext_, sender, address, data, length, broadcast);
}

// Clears everything but the buffer and its capacity, which lets Receive still hand out r->data
// after the record is inactive.
void LanBroadcast::Finish(Reassembly& r) {
    uint8_t* data = r.data;
    const int32_t capacity = r.capacity;
    r = Reassembly{};
    r.data = data;
    r.capacity = capacity;
}

int32_t LanBroadcast::OpenReassemblies() const {
    int32_t n = 0;
    for (const Reassembly& r : reassembly_)
        n += r.active ? 1 : 0;
    return n;
}

int32_t LanBroadcast::KnownSenders() const {
    int32_t n = 0;
    for (const Sender& s : senders_)
        n += s.used ? 1 : 0;
    return n;
}

void LanBroadcast::Receive(const uint8_t* datagram, int32_t length, uint32_t fromAddress, uint32_t now) {
    // At least one payload byte is required, so a bare header is dropped.
    if (datagram == nullptr || length <= kLanHeaderSize || length > kLanMaxDatagram) return;
    const auto* h = reinterpret_cast<const LanDatagramHeader*>(datagram);
    const uint32_t sender = GetBe32(h->sender);
    const uint32_t target = GetBe32(h->target);
    const uint32_t sequence = GetBe32(h->sequence);
    // A machine's own broadcasts can come back to its socket; the id comparison discards them.
    if ((h->version[0] | h->version[1] << 8) != kVersion || sender == lanId_) return;
    if (target != 0 && target != lanId_) return;
    if (std::memcmp(h->identity, identity_, sizeof(identity_)) != 0) return;
    const int32_t count = h->count;
    const int32_t index = h->index;
    const int32_t part = length - kLanHeaderSize;
    // Checked before the sequence is recorded, so a malformed copy cannot
    // shadow the good one.
    if (count > kLanMaxFragments || (count > 0 && index >= count)) return;
    // Fragments are placed at index × 512 and the total is the sum of the parts, so a short one
    // before the last would leave a gap and a wrong length.
    if (count > 0 && index < count - 1 && part != kLanFragmentSize) return;
    const uint8_t* payload = datagram + kLanHeaderSize;
    const bool broadcast = target == 0;
    // A message of one fragment needs no reassembly.
    if (count <= 1) {
        if (FirstSight(sender, sequence, now)) Deliver(sender, fromAddress, payload, part, broadcast);
        return;
    }
    // The first fragment's number, kept inside the epoch's range.
    const uint32_t key = (sequence & 0xFFFF0000u) | ((sequence - uint32_t(index)) & 0xFFFFu);
    Reassembly* r = nullptr;
    Reassembly* free = nullptr;
    Reassembly* oldest = nullptr;
    for (Reassembly& b : reassembly_) {
        if (!b.active) {
            if (free == nullptr) free = &b;
            continue;
        }
        if (b.sender == sender && b.key == key) {
            r = &b;
            break;
        }
        if (oldest == nullptr || int32_t(b.started - oldest->started) < 0) oldest = &b;
    }
    // The buffer was sized from the first count seen. With a count of 2 it may hold only 1024
    // bytes, while index 5 of a claimed 6 would be written at 2560.
    if (r != nullptr && r->count != count) return; // one count per message
    if (!FirstSight(sender, sequence, now)) return;
    if (r == nullptr) {
        if (free == nullptr) {
            Finish(*oldest);
            free = oldest;
        }
        const int32_t size = count * kLanFragmentSize;
        if (free->capacity < size) {
            auto* data = static_cast<uint8_t*>(NetAlloc(uint32_t(size)));
            if (data == nullptr) return;
            if (free->data != nullptr) NetFree(free->data);
            free->data = data;
            free->capacity = size;
        }
        r = free;
        r->active = true;
        r->sender = sender;
        r->key = key;
        r->started = now;
        r->count = count;
    }
    const uint32_t bit = 1u << index;
    // FirstSight can forget a sender while its message is still open; the mask then keeps a
    // repeated fragment from being counted twice. Indexes stay below 32, so each has its own bit.
    if ((r->receivedMask & bit) != 0) return;
    r->receivedMask |= bit;
    std::memcpy(r->data + index * kLanFragmentSize, payload, size_t(part));
    r->total += part;
    if (++r->received < r->count) return;
    // The record is finished before the listener runs (it may send or
    // receive); its buffer is not reused until the next receipt.
    const int32_t total = r->total;
    Finish(*r);
    Deliver(sender, fromAddress, r->data, total, broadcast);
}

void LanBroadcast::Idle(uint32_t now) {
    if (socket_ == nullptr && tap_ == nullptr) return;
    uint8_t buffer[kSocketMaxDatagram];
    // At most 256 datagrams are read per call, so steady traffic cannot hold up the resends below.
    // The socket is tested every turn because Receive runs the listener, which may call Close.
    for (int32_t guard = 0; guard < 256 && socket_ != nullptr; ++guard) {
        net::SockAddr4 from{};
        int32_t fromLength = sizeof(from);
        const int32_t n = SocketReceiveFrom(socket_, buffer, sizeof(buffer), 0, &from, &fromLength);
        if (n <= 0) break;
        Receive(buffer, n, SocketHtonl(from.address), now);
    }
    for (int32_t i = 0; i < resendCount_;) {
        Resend& r = resends_[i];
        // The signed difference works across the clock's wrap: now 5 against 0xFFFFFFFB gives 10,
        // so the entry is due.
        if (int32_t(now - r.nextSend) < 0) {
            ++i;
            continue;
        }
        // An entry leaves one interval after its last send. With 3 sends every 500 ms from time
        // 1000, it goes out at 1000, 1500 and 2000 and is removed at 2500. The next entry slides
        // into slot i, so i is not advanced.
        if (r.sends >= r.maxSends) {
            std::memmove(&resends_[i], &resends_[i + 1], sizeof(Resend) * size_t(resendCount_ - i - 1));
            --resendCount_;
            continue;
        }
        SendDatagram(r.datagram, r.length);
        r.nextSend = now + r.interval;
        ++r.sends;
        ++i;
    }
}
