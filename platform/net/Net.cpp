/*
 * Wraps the system's IPv4 sockets in plain functions. A failed system call becomes -1 or
 * kInvalidHandle, and Fail keeps the mapped errno for LastError. When a raw ICMP socket is
 * refused, Open falls back to a ping socket and records its handle, which Bind, SendTo and
 * ReceiveFrom consult until Close removes it. SendTo can pass datagrams through a LossyDatagrams
 * object that drops, repeats or holds them by a seeded schedule. Name lookup and the adapter
 * address can likewise be replaced by injected values.
 */
#include "platform/net/Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sys/Time.h"

#include <atomic>
#include <mutex>

namespace platform::net {

namespace sys = platform::sys;

namespace {

// One slot for each thread, so threads do not overwrite each other's errors. Success does not
// clear it, so read it only after a failure.
thread_local int tLastError = 0;

// Call it straight after the failed system call, before anything else can change errno. It returns
// -1 so that callers can return its result directly.
int Fail() {
    tLastError = MapErrno(errno);
    return -1;
}

// A longer address is accepted, as only the first sizeof(sockaddr_in) bytes are used.
bool ValidAddress(const void* address, int length) {
    return address != nullptr && length >= int(sizeof(sockaddr_in));
}

// Our records carry the family as a host-order 16-bit number, as the system's
// IPv4 address does on every platform we build for.
sockaddr_in ToSystem(const void* address) {
    // Copied and not cast, because the caller's buffer need not be aligned for a sockaddr_in.
    sockaddr_in out;
    std::memcpy(&out, address, sizeof(out));
    out.sin_family = AF_INET;
    return out;
}

// The handles opened as ping sockets in place of raw ICMP sockets.
std::mutex gPingMutex;
// Guarded by gPingMutex. The first gPingCount entries are in use, in no particular order.
Handle gPingHandles[64];
int gPingCount = 0;
std::atomic<bool> gRawRefused{false};

void AddPingHandle(Handle h) {
    std::lock_guard<std::mutex> lock(gPingMutex);
    if (gPingCount < 64) gPingHandles[gPingCount++] = h;
}

void RemovePingHandle(Handle h) {
    std::lock_guard<std::mutex> lock(gPingMutex);
    for (int i = 0; i < gPingCount; ++i) {
        if (gPingHandles[i] == h) {
            // The last entry fills the gap, which is fine because nothing depends on the order.
            gPingHandles[i] = gPingHandles[--gPingCount];
            return;
        }
    }
}

// Not owned here: whoever sets it must keep the object alive while other threads may still send or
// close.
std::atomic<LossyDatagrams*> gDecorator{nullptr};

bool IsDatagramSocket(Handle h) {
    int type = 0;
    socklen_t len = sizeof(type);
    // A handle that cannot be queried counts as no datagram socket, so it takes the direct path,
    // where the send reports the error.
    return ::getsockopt(h, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// Goes straight to the system and never through the decorator, so LossyDatagrams can use it
// without calling itself. MSG_NOSIGNAL turns a broken connection into an error in place of
// SIGPIPE.
int RawSendTo(Handle handle, const void* data, int length, const sockaddr_in& a) {
    const ssize_t n = ::sendto(handle, data, size_t(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    if (n < 0) return Fail();
    return int(n);
}

} // namespace

bool IsPingSocket(Handle handle) {
    std::lock_guard<std::mutex> lock(gPingMutex);
    for (int i = 0; i < gPingCount; ++i)
        if (gPingHandles[i] == handle) return true;
    return false;
}

// Affects later calls of Open; sockets that are already open keep working.
void SetRawSocketsRefused(bool refused) {
    gRawRefused = refused;
}

// Puts a 20-byte IPv4 header before an ICMP message, so a ping socket's data has the layout a raw
// socket delivers. Returns the total length, or 0 when an argument is bad, out is too small or the
// total does not fit the 16-bit length field. Header fields not set below stay 0.
int WrapPingMessage(const uint8_t* icmp, int length, uint32_t sourceNetOrder, uint8_t* out, int size) {
    if (icmp == nullptr || length < 0 || out == nullptr || size < 20 + length || 20 + length > 0xFFFF)
        return 0;
    std::memset(out, 0, 20);
    const int total = 20 + length;
    // Version 4 in the high half, and a header length of 5 words of 4 bytes in the low half.
    out[0] = 0x45;
    // High byte first: a 64-byte message gives 84, stored as 0x00 0x54.
    out[2] = uint8_t(total >> 8);
    out[3] = uint8_t(total);
    out[8] = 64; // the TTL the system does not report
    // Protocol number 1 is ICMP.
    out[9] = 1;
    std::memcpy(out + 12, &sourceNetOrder, 4);
    std::memcpy(out + 20, icmp, size_t(length));
    // The system gives the echo reply its own identifier; ours is restored.
    if (length >= 8 && icmp[0] == 0) {
        // The identifier is at bytes 4 and 5 of the ICMP message, so after the header it is at 24
        // and 25.
        out[24] = uint8_t(kPingIdentifier >> 8);
        out[25] = uint8_t(kPingIdentifier);
    }
    return total;
}

int LastError() {
    return tLastError;
}

// A connection still being set up counts as would-block, so a non-blocking Connect and an empty
// Receive look alike to the caller.
int MapErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two names share one value, a second equal case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
        return kErrWouldBlock;
    case ECONNRESET:
        return kErrReset;
    case ENETUNREACH:
        return kErrNetUnreachable;
    case EHOSTUNREACH:
        return kErrHostUnreachable;
    case ENOTCONN:
        return kErrNotConnected;
    case ECONNREFUSED:
        return kErrRefused;
    case EINVAL:
        return kErrInvalid;
    default:
        return kErrOther;
    }
}

Handle Open(int family, int kind, int protocol) {
    if (family != kFamilyInet) {
        tLastError = kErrInvalid;
        return kInvalidHandle;
    }
    int type = 0;
    switch (kind) {
    case kKindStream:
        type = SOCK_STREAM;
        break;
    case kKindDatagram:
        type = SOCK_DGRAM;
        break;
    case kKindRaw:
        type = SOCK_RAW;
        break;
    default:
        tLastError = kErrInvalid;
        return kInvalidHandle;
    }
    // A simulated refusal sets errno itself, so the fallback below and Fail see what a real
    // refusal would leave.
    int handle = (type == SOCK_RAW && gRawRefused)
                     ? (errno = EPERM, -1)
                     : ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    // Only ICMP has this substitute; other raw protocols report the refusal. If the second attempt
    // fails as well, its errno is the one reported.
    if (handle < 0 && type == SOCK_RAW && protocol == IPPROTO_ICMP && (errno == EPERM || errno == EACCES)) {
        handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (handle >= 0) AddPingHandle(handle);
    }
    if (handle < 0) {
        Fail();
        return kInvalidHandle;
    }
    return handle;
}

// All the options take an int, so one setsockopt call serves them and just the level and name
// differ.
int SetOption(Handle handle, Option option, int value) {
    int level = SOL_SOCKET;
    int name = 0;
    switch (option) {
    case Option::Broadcast:
        name = SO_BROADCAST;
        break;
    case Option::ReuseAddress:
        name = SO_REUSEADDR;
        break;
    case Option::NoDelay:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        break;
    case Option::TimeToLive:
        level = IPPROTO_IP;
        name = IP_TTL;
        break;
    }
    if (::setsockopt(handle, level, name, &value, sizeof(value)) != 0) return Fail();
    return 0;
}

int Bind(Handle handle, const void* address, int length) {
    if (!ValidAddress(address, length)) {
        tLastError = kErrInvalid;
        return -1;
    }
    sockaddr_in a = ToSystem(address);
    // A ping socket's port is its ICMP identifier: the system picks it.
    if (IsPingSocket(handle)) a.sin_port = 0;
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return Fail();
    return 0;
}

int Listen(Handle handle, int backlog) {
    if (::listen(handle, backlog) != 0) return Fail();
    return 0;
}

// On a stream socket from Open this usually fails with kErrWouldBlock while the connection is
// being made. PollWritable then tells how it ended.
int Connect(Handle handle, const void* address, int length) {
    if (!ValidAddress(address, length)) {
        tLastError = kErrInvalid;
        return -1;
    }
    const sockaddr_in a = ToSystem(address);
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return Fail();
    return 0;
}

Handle Accept(Handle handle, void* address, int* length) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    // The flags are given again because on Linux an accepted socket does not inherit non-blocking
    // mode from the listening one.
    const int h = ::accept4(handle, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h < 0) {
        Fail();
        return kInvalidHandle;
    }
    // All or nothing: with too small a buffer the address and length stay untouched, and the
    // accept still succeeds.
    if (address != nullptr && length != nullptr && *length >= int(sizeof(a))) {
        std::memcpy(address, &a, sizeof(a));
        *length = sizeof(a);
    }
    return h;
}

// A stream may take fewer bytes than asked, so the caller must go on from the returned count.
int Send(Handle handle, const void* data, int length) {
    const ssize_t n = ::send(handle, data, size_t(length), MSG_NOSIGNAL);
    if (n < 0) return Fail();
    return int(n);
}

int SendTo(Handle handle, const void* data, int length, const void* address, int addressLength) {
    if (!ValidAddress(address, addressLength)) {
        tLastError = kErrInvalid;
        return -1;
    }
    LossyDatagrams* decorator = gDecorator.load();
    // A ping socket has datagram type too, so it must be excluded by name, or its echo requests
    // would follow the lossy schedule.
    if (decorator != nullptr && !IsPingSocket(handle) && IsDatagramSocket(handle))
        return decorator->Send(handle, data, length, address, addressLength);
    return RawSendTo(handle, data, length, ToSystem(address));
}

// On a stream, 0 means that the peer has closed its side.
int Receive(Handle handle, void* buffer, int size) {
    const ssize_t n = ::recv(handle, buffer, size_t(size), 0);
    if (n < 0) return Fail();
    return int(n);
}

int ReceiveFrom(Handle handle, void* buffer, int size, void* address, int* addressLength) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ssize_t n;
    if (IsPingSocket(handle)) {
        // Read into a local buffer first, since the header has to go in front of the message.
        uint8_t message[2048];
        n = ::recvfrom(handle, message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) return Fail();
        uint8_t whole[2048 + 20];
        n = WrapPingMessage(message, int(n), a.sin_addr.s_addr, whole, sizeof(whole));
        // Cuts the packet as the system would cut a datagram: 84 bytes into a buffer of 60 returns
        // 60, header included.
        if (n > size) n = size;
        if (n > 0) std::memcpy(buffer, whole, size_t(n));
    } else {
        n = ::recvfrom(handle, buffer, size_t(size), 0, reinterpret_cast<sockaddr*>(&a), &len);
    }
    if (n < 0) return Fail();
    if (address != nullptr && addressLength != nullptr && *addressLength >= int(sizeof(a))) {
        std::memcpy(address, &a, sizeof(a));
        *addressLength = sizeof(a);
    }
    return int(n);
}

// Shared by PeerName and SocketName. Unlike Accept it copies as much as fits and sets the length
// to that: a buffer of 8 gets the first 8 bytes.
static int NameQuery(int (*query)(int, sockaddr*, socklen_t*), Handle handle, void* address, int* length) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (query(handle, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
    if (address != nullptr && length != nullptr) {
        const int n = *length < int(sizeof(a)) ? *length : int(sizeof(a));
        if (n > 0) std::memcpy(address, &a, size_t(n));
        *length = n;
    }
    return 0;
}

int PeerName(Handle handle, void* address, int* length) {
    return NameQuery(::getpeername, handle, address, length);
}

int SocketName(Handle handle, void* address, int* length) {
    return NameQuery(::getsockname, handle, address, length);
}

// Ends traffic in both directions but keeps the handle, which still has to go to Close.
int Shutdown(Handle handle) {
    if (::shutdown(handle, SHUT_RDWR) != 0) return Fail();
    return 0;
}

int Close(Handle handle) {
    // Both records go before the close, because the system may give the same number to a new
    // socket at once. That socket would then be taken for a ping socket, or be sent datagrams held
    // for the old one.
    RemovePingHandle(handle);
    if (LossyDatagrams* decorator = gDecorator.load()) decorator->Forget(handle);
    if (::close(handle) != 0) return Fail();
    return 0;
}

// Returns 1 when writable, 0 when not yet and -1 when the socket has failed. The poll does not
// wait.
int PollWritable(Handle handle) {
    pollfd p{handle, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return Fail();
    int error = 0;
    socklen_t len = sizeof(error);
    // A failed connect also makes the socket writable, so the pending error is looked at first.
    // Reading SO_ERROR clears it.
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
        tLastError = MapErrno(error);
        return -1;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    return (p.revents & POLLOUT) ? 1 : 0;
}

// Returns how many handles have something to report, not which ones; Poller::Wait tells that. A
// negative timeout waits without limit.
int PollReadable(const Handle* handles, int count, int timeoutMs) {
    if (count < 0 || count > Poller::kMaxHandles) {
        tLastError = kErrInvalid;
        return -1;
    }
    pollfd p[Poller::kMaxHandles];
    for (int i = 0; i < count; ++i)
        p[i] = pollfd{handles[i], POLLIN | POLLPRI, 0};
    int n;
    // A signal can interrupt the poll, which is no failure, so the wait starts again.
    do {
        n = ::poll(p, nfds_t(count), timeoutMs < 0 ? -1 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail();
    return n;
}

uint32_t LocalAddressToward(uint32_t destinationNetOrder, uint16_t portNetOrder) {
    const int h = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (h < 0) return 0;
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = portNetOrder;
    d.sin_addr.s_addr = destinationNetOrder;
    uint32_t result = 0;
    // Connecting a datagram socket sends nothing. It makes the system choose a route, and with it
    // the local address read below, which stays in network order. 0 means that none was found.
    if (::connect(h, reinterpret_cast<const sockaddr*>(&d), sizeof(d)) == 0) {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        if (::getsockname(h, reinterpret_cast<sockaddr*>(&a), &len) == 0) result = a.sin_addr.s_addr;
    }
    ::close(h);
    return result;
}

uint32_t OwnHostAddress() {
    char name[256];
    if (::gethostname(name, sizeof(name) - 1) != 0) return 0;
    // A name that had to be cut may come back without a terminator.
    name[sizeof(name) - 1] = 0;
    uint32_t address = 0;
    if (!CurrentResolver().Lookup(name, &address)) return 0;
    // Lookup gives host order, while this function answers in network order.
    return htonl(address);
}

// If the eventfd cannot be made, wake_ is negative. poll skips negative descriptors, so Wait still
// works, but Wake does nothing.
Poller::Poller() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Poller::~Poller() {
    if (wake_ >= 0) ::close(wake_);
}

// The count stays until it is read, so a Wake before Wait is not lost: that Wait returns at once.
// Several wakes merge into one.
void Poller::Wake() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    // A full counter still wakes the waiter, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof(one));
}

// Needs room for count entries in ready. Returns how many are set, so 0 means a timeout or a Wake
// alone; on -1 ready is not filled.
int Poller::Wait(const Handle* handles, int count, bool* ready, int timeoutMs) {
    if (count < 0 || count > kMaxHandles) {
        tLastError = kErrInvalid;
        return -1;
    }
    pollfd p[kMaxHandles + 1];
    // Slot 0 is the wake descriptor, so handle i sits at p[i + 1].
    p[0] = pollfd{wake_, POLLIN, 0};
    for (int i = 0; i < count; ++i)
        p[i + 1] = pollfd{handles[i], POLLIN | POLLPRI, 0};
    int n;
    do {
        n = ::poll(p, nfds_t(count + 1), timeoutMs < 0 ? -1 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail();
    if (p[0].revents & POLLIN) {
        uint64_t value;
        // Reading resets the counter; otherwise the next Wait would return at once.
        [[maybe_unused]] const ssize_t r = ::read(wake_, &value, sizeof(value));
    }
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // Errors and hang-ups count as ready, so that the caller goes on to read the socket and
        // learns of them there.
        ready[i] = (p[i + 1].revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) != 0;
        if (ready[i]) ++found;
    }
    return found;
}

// Gives the first IPv4 address in host order, and leaves address untouched on failure.
bool SystemResolver::Lookup(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return false;
    bool found = false;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

// Fails when the table is full or the name and its terminator do not fit. A name added twice keeps
// its first address, because Lookup stops at the first match.
bool TableResolver::Add(const char* name, uint32_t address) {
    const size_t len = std::strlen(name);
    if (count_ >= kMaxEntries || len >= sizeof(entries_[0].name)) return false;
    std::memcpy(entries_[count_].name, name, len + 1);
    entries_[count_].address = address;
    ++count_;
    return true;
}

bool TableResolver::Lookup(const char* name, uint32_t* address) {
    for (int i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].name, name) == 0) {
            *address = entries_[i].address;
            return true;
        }
    }
    return false;
}

namespace {
// Null stands for the system's resolver.
std::atomic<Resolver*> gResolver{nullptr};
std::mutex gAdapterMutex;
// This flag and the address belong together and are both guarded by gAdapterMutex.
bool gAdapterInjected = false;
uint8_t gAdapterAddress[6];
} // namespace

Resolver& CurrentResolver() {
    static SystemResolver system;
    Resolver* r = gResolver.load();
    return r != nullptr ? *r : system;
}

// Does not take ownership. It returns the previous resolver, so that a caller can put it back;
// null goes back to the system's.
Resolver* SetResolver(Resolver* resolver) {
    return gResolver.exchange(resolver);
}

bool AdapterHardwareAddress(uint8_t out[6]) {
    // Cleared first, so a false result leaves six zero bytes.
    std::memset(out, 0, 6);
    {
        std::lock_guard<std::mutex> lock(gAdapterMutex);
        if (gAdapterInjected) {
            std::memcpy(out, gAdapterAddress, 6);
            return true;
        }
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        // Hardware addresses come as AF_PACKET entries. The first interface that is up, is no
        // loopback and has a 6-byte address wins.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (link->sll_halen != 6) continue;
        std::memcpy(out, link->sll_addr, 6);
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

void SetInjectedAdapterAddress(const uint8_t* address) {
    std::lock_guard<std::mutex> lock(gAdapterMutex);
    // Null ends the injection, and the system's interfaces are asked again.
    gAdapterInjected = address != nullptr;
    if (address != nullptr) std::memcpy(gAdapterAddress, address, 6);
}

TableResolver& UseHeadlessNetwork(const uint8_t adapter[6]) {
    // Shared by all calls, so entries added after one call are still there after the next.
    static TableResolver table;
    SetResolver(&table);
    SetInjectedAdapterAddress(adapter);
    return table;
}

// ---------------------------------------------------------------- lossy datagrams

struct LossyDatagrams::Held {
    // Nodes are kept in the order they were held, and the list owns them.
    Held* next;
    Handle handle;
    sockaddr_in to;
    uint32_t due;   // tick count at which a delayed datagram goes
    int afterSends; // datagrams still to go first (reordered), or -1
    int length;
    uint8_t data[2048];
};

// The generator would stay at 0 for ever if started there, so a seed of 0 becomes 1.
LossyDatagrams::LossyDatagrams(const DatagramSchedule& schedule)
    : schedule_(schedule), state_(schedule.seed != 0 ? schedule.seed : 1), mutex_(new std::mutex) {}

// Datagrams still held are dropped; call ReleaseAll first if they should go out.
LossyDatagrams::~LossyDatagrams() {
    while (held_ != nullptr) {
        Held* h = held_;
        held_ = h->next;
        delete h;
    }
    delete static_cast<std::mutex*>(mutex_);
}

// Changes state_, so the caller must hold the mutex.
uint32_t LossyDatagrams::Next() {
    // xorshift32: the same seed gives the same schedule.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // From state 1 the first shift gives 8193, the second changes nothing and the third gives
    // 270369. Its remainder by 100 is 69, so a loss of 70 percent drops the first datagram and 69
    // does not.
    return state_;
}

// Call with the mutex held. With all set everything goes out; with afterSend set the reordered
// datagrams first count down by one.
void LossyDatagrams::ReleaseDue(bool all, bool afterSend) {
    const uint32_t now = sys::TickCountMs();
    // Points at the link to the current node, so taking out the first node needs no special case.
    Held** link = &held_;
    while (*link != nullptr) {
        Held* h = *link;
        if (afterSend && h->afterSends > 0) --h->afterSends;
        // The signed difference survives the tick counter's wrap: with due 0xFFFFFFFB and now 5 it
        // is 10, so the datagram goes.
        const bool due = all || (h->afterSends == 0) || (h->afterSends < 0 && int32_t(now - h->due) >= 0);
        if (!due) {
            link = &h->next;
            continue;
        }
        *link = h->next;
        RawSendTo(h->handle, h->data, h->length, h->to);
        delete h;
    }
}

int LossyDatagrams::Send(Handle handle, const void* data, int length, const void* address,
                         int addressLength) {
    if (!ValidAddress(address, addressLength)) {
        tLastError = kErrInvalid;
        return -1;
    }
    const sockaddr_in to = ToSystem(address);
    std::lock_guard<std::mutex> lock(*static_cast<std::mutex*>(mutex_));
    ++counts_.datagrams;
    // A lost datagram still reports its full length, since a sender cannot see a loss on a real
    // network either.
    int result = length;
    // The remainder runs from 0 to 99, so 0 percent never loses and 100 percent always does.
    if (int(Next() % 100) < schedule_.lossPercent) {
        ++counts_.lost;
    } else {
        const bool duplicate = int(Next() % 100) < schedule_.duplicatePercent;
        const bool reorder = int(Next() % 100) < schedule_.reorderPercent;
        // Drawn only when the datagram is not reordered. Adding, removing or moving a draw changes
        // the later decisions for the same seed.
        const bool delay = !reorder && int(Next() % 100) < schedule_.delayPercent;
        // A datagram too large for the held buffer is sent at once instead.
        if ((reorder || delay) && length >= 0 && length <= int(sizeof(Held::data))) {
            Held* h = new Held;
            h->next = nullptr;
            h->handle = handle;
            h->to = to;
            h->due = sys::TickCountMs() + schedule_.delayMs;
            // 1 lets the next datagram go first; -1 makes the due time decide.
            h->afterSends = reorder ? 1 : -1;
            h->length = length;
            std::memcpy(h->data, data, size_t(length));
            Held** tail = &held_;
            while (*tail != nullptr)
                tail = &(*tail)->next;
            *tail = h;
            ++(reorder ? counts_.reordered : counts_.delayed);
            // Passes false for afterSend, or this datagram would count its own call as the send it
            // waits for and go out at once.
            ReleaseDue(false, false);
            return length;
        }
        result = RawSendTo(handle, data, length, to);
        if (duplicate) {
            ++counts_.duplicated;
            RawSendTo(handle, data, length, to);
        }
    }
    // Held datagrams have no timer of their own: they leave during a later Send or in ReleaseAll.
    // A lost datagram also counts as a send here.
    ReleaseDue(false, true);
    return result;
}

void LossyDatagrams::ReleaseAll() {
    std::lock_guard<std::mutex> lock(*static_cast<std::mutex*>(mutex_));
    ReleaseDue(true, false);
}

// Drops what is held for the handle without sending it. Close calls this before the handle's
// number can be used again.
void LossyDatagrams::Forget(Handle handle) {
    std::lock_guard<std::mutex> lock(*static_cast<std::mutex*>(mutex_));
    Held** link = &held_;
    while (*link != nullptr) {
        Held* h = *link;
        if (h->handle != handle) {
            link = &h->next;
            continue;
        }
        *link = h->next;
        delete h;
    }
}

LossyDatagrams::Counts LossyDatagrams::Totals() {
    std::lock_guard<std::mutex> lock(*static_cast<std::mutex*>(mutex_));
    return counts_;
}

// Returns the previous decorator, so a caller can restore it. Null makes SendTo go straight to the
// system.
LossyDatagrams* SetDatagramDecorator(LossyDatagrams* decorator) {
    return gDecorator.exchange(decorator);
}

} // namespace platform::net
