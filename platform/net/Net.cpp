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

#include <atomic>
#include <mutex>

namespace platform::net {

namespace {

thread_local int tLastError = 0;

int Fail() {
    tLastError = MapErrno(errno);
    return -1;
}

bool ValidAddress(const void* address, int length) {
    return address != nullptr && length >= int(sizeof(sockaddr_in));
}

// Our records carry the family as a host-order 16-bit number, as the system's
// IPv4 address does on every platform we build for.
sockaddr_in ToSystem(const void* address) {
    sockaddr_in out;
    std::memcpy(&out, address, sizeof(out));
    out.sin_family = AF_INET;
    return out;
}

} // namespace

int LastError() {
    return tLastError;
}

int MapErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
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
    const int handle = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (handle < 0) {
        Fail();
        return kInvalidHandle;
    }
    return handle;
}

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
    const sockaddr_in a = ToSystem(address);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return Fail();
    return 0;
}

int Listen(Handle handle, int backlog) {
    if (::listen(handle, backlog) != 0) return Fail();
    return 0;
}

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
    const int h = ::accept4(handle, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h < 0) {
        Fail();
        return kInvalidHandle;
    }
    if (address != nullptr && length != nullptr && *length >= int(sizeof(a))) {
        std::memcpy(address, &a, sizeof(a));
        *length = sizeof(a);
    }
    return h;
}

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
    const sockaddr_in a = ToSystem(address);
    const ssize_t n = ::sendto(handle, data, size_t(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    if (n < 0) return Fail();
    return int(n);
}

int Receive(Handle handle, void* buffer, int size) {
    const ssize_t n = ::recv(handle, buffer, size_t(size), 0);
    if (n < 0) return Fail();
    return int(n);
}

int ReceiveFrom(Handle handle, void* buffer, int size, void* address, int* addressLength) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    const ssize_t n = ::recvfrom(handle, buffer, size_t(size), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return Fail();
    if (address != nullptr && addressLength != nullptr && *addressLength >= int(sizeof(a))) {
        std::memcpy(address, &a, sizeof(a));
        *addressLength = sizeof(a);
    }
    return int(n);
}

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

int Shutdown(Handle handle) {
    if (::shutdown(handle, SHUT_RDWR) != 0) return Fail();
    return 0;
}

int Close(Handle handle) {
    if (::close(handle) != 0) return Fail();
    return 0;
}

int PollWritable(Handle handle) {
    pollfd p{handle, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return Fail();
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
        tLastError = MapErrno(error);
        return -1;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    return (p.revents & POLLOUT) ? 1 : 0;
}

int PollReadable(const Handle* handles, int count, int timeoutMs) {
    if (count < 0 || count > Poller::kMaxHandles) {
        tLastError = kErrInvalid;
        return -1;
    }
    pollfd p[Poller::kMaxHandles];
    for (int i = 0; i < count; ++i)
        p[i] = pollfd{handles[i], POLLIN | POLLPRI, 0};
    int n;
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
    name[sizeof(name) - 1] = 0;
    uint32_t address = 0;
    if (!CurrentResolver().Lookup(name, &address)) return 0;
    return htonl(address);
}

Poller::Poller() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Poller::~Poller() {
    if (wake_ >= 0) ::close(wake_);
}

void Poller::Wake() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    // A full counter still wakes the waiter, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof(one));
}

int Poller::Wait(const Handle* handles, int count, bool* ready, int timeoutMs) {
    if (count < 0 || count > kMaxHandles) {
        tLastError = kErrInvalid;
        return -1;
    }
    pollfd p[kMaxHandles + 1];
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
        [[maybe_unused]] const ssize_t r = ::read(wake_, &value, sizeof(value));
    }
    int found = 0;
    for (int i = 0; i < count; ++i) {
        ready[i] = (p[i + 1].revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) != 0;
        if (ready[i]) ++found;
    }
    return found;
}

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
std::atomic<Resolver*> gResolver{nullptr};
std::mutex gAdapterMutex;
bool gAdapterInjected = false;
uint8_t gAdapterAddress[6];
} // namespace

Resolver& CurrentResolver() {
    static SystemResolver system;
    Resolver* r = gResolver.load();
    return r != nullptr ? *r : system;
}

Resolver* SetResolver(Resolver* resolver) {
    return gResolver.exchange(resolver);
}

bool AdapterHardwareAddress(uint8_t out[6]) {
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
    gAdapterInjected = address != nullptr;
    if (address != nullptr) std::memcpy(gAdapterAddress, address, 6);
}

} // namespace platform::net
