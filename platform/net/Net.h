#pragma once
// BSD-shaped IPv4 sockets for the socket module: every call is non-blocking
// where the socket is, and failures are reported through LastError() in the
// Winsock numbering the socket module translates (10035 would block, 10054
// reset, 10051/10065 unreachable, 10057 not connected, 10061 refused, 10022
// invalid argument; anything else keeps a number of its own).
//
// Host lookups and the adapter's hardware address go through replaceable
// backends so that headless tests never ask the system resolver and never
// depend on the machine's interfaces.
#include <cstdint>

namespace platform::net {

using Handle = int;
constexpr Handle kInvalidHandle = -1;

// The 16-byte IPv4 socket address: family (host order), port and address in
// network order, eight bytes of zero tail.
struct SockAddr4 {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};
static_assert(sizeof(SockAddr4) == 16, "an IPv4 socket address is 16 bytes");

constexpr int kFamilyInet = 2;
constexpr int kKindStream = 1;
constexpr int kKindDatagram = 2;
constexpr int kKindRaw = 3;

// Winsock error numbers.
constexpr int kErrIoPending = 997;
constexpr int kErrInvalid = 10022;
constexpr int kErrWouldBlock = 10035;
constexpr int kErrNetUnreachable = 10051;
constexpr int kErrReset = 10054;
constexpr int kErrNotConnected = 10057;
constexpr int kErrRefused = 10061;
constexpr int kErrHostUnreachable = 10065;
constexpr int kErrOther = 10004;

// The calling thread's last error in the numbering above.
int LastError();
// Maps a POSIX errno value to the numbering above.
int MapErrno(int error);

// Opens a socket (family 2, kind 1 stream, 2 datagram, 3 raw) and makes it
// non-blocking; kInvalidHandle when the system refuses, also for a raw socket
// without the privilege to open one.
Handle Open(int family, int kind, int protocol);

enum class Option { Broadcast, ReuseAddress, NoDelay, TimeToLive };
// 0, or -1 with LastError set.
int SetOption(Handle handle, Option option, int value);

// Each returns 0 (or a byte count, or a handle), or -1 with LastError set.
// Addresses are SockAddr4 records of length bytes.
int Bind(Handle handle, const void* address, int length);
int Listen(Handle handle, int backlog);
int Connect(Handle handle, const void* address, int length);
// The new handle (non-blocking), or kInvalidHandle.
Handle Accept(Handle handle, void* address, int* length);
int Send(Handle handle, const void* data, int length);
int SendTo(Handle handle, const void* data, int length, const void* address, int addressLength);
// 0 means the stream's peer has closed.
int Receive(Handle handle, void* buffer, int size);
int ReceiveFrom(Handle handle, void* buffer, int size, void* address, int* addressLength);
int PeerName(Handle handle, void* address, int* length);
int SocketName(Handle handle, void* address, int* length);
// Shuts both directions down.
int Shutdown(Handle handle);
int Close(Handle handle);

// Without waiting: 1 when the socket can be written, -1 when it has failed
// (an error pending or hung up; a refused connect reads this way), 0 when
// neither is known yet.
int PollWritable(Handle handle);
// Waits up to timeoutMs (negative: for ever) until one of count handles is
// readable or has failed: the number of such handles, 0 on time-out, -1 on
// error.
int PollReadable(const Handle* handles, int count, int timeoutMs);

// The local address (network order) the system would send from toward the
// destination, found by connecting a datagram socket (no packet is sent);
// 0 when it cannot be found.
uint32_t LocalAddressToward(uint32_t destinationNetOrder, uint16_t portNetOrder);
// The first IPv4 address of the computer's own host name (network order), or
// 0.
uint32_t OwnHostAddress();

// Waits for readability of up to 64 handles, and can be woken from another
// thread.
class Poller {
public:
    static constexpr int kMaxHandles = 64;
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    // False when the wake channel could not be created.
    bool IsValid() const { return wake_ >= 0; }
    // Makes the current or the next Wait return.
    void Wake();
    // Waits (negative timeout: for ever) until a handle is readable or has
    // failed, or Wake was called. ready[i] tells which handles are ready.
    // Returns the number of ready handles (a wake alone gives 0), -1 on error.
    // A pending wake is consumed.
    int Wait(const Handle* handles, int count, bool* ready, int timeoutMs);

private:
    int wake_;
};

// Host-name lookups. The system resolver asks the operating system; tests
// install a TableResolver so no query leaves the process.
class Resolver {
public:
    virtual ~Resolver() = default;
    // The first IPv4 address of the name in host order: true when found.
    virtual bool Lookup(const char* name, uint32_t* address) = 0;
};

class SystemResolver final : public Resolver {
public:
    bool Lookup(const char* name, uint32_t* address) override;
};

class TableResolver final : public Resolver {
public:
    static constexpr int kMaxEntries = 16;
    // False when the table is full or the name is longer than 63 bytes.
    bool Add(const char* name, uint32_t address);
    bool Lookup(const char* name, uint32_t* address) override;

private:
    struct Entry {
        char name[64];
        uint32_t address;
    };
    Entry entries_[kMaxEntries] = {};
    int count_ = 0;
};

// The installed resolver (the system resolver unless one was set); set it
// while no lookup runs. Null restores the system resolver.
Resolver& CurrentResolver();
Resolver* SetResolver(Resolver* resolver);

// The hardware address of the first interface that is up and not loopback.
// False (and zeros) when it cannot be read. An injected address (headless
// runs and tests) replaces the system's answer; null removes it.
bool AdapterHardwareAddress(uint8_t out[6]);
void SetInjectedAdapterAddress(const uint8_t* address);

// Headless runs: host lookups answer only from the returned table (the
// system resolver is never asked) and the adapter reads as the given
// hardware address. Undo with SetResolver(nullptr) and
// SetInjectedAdapterAddress(nullptr).
TableResolver& UseHeadlessNetwork(const uint8_t adapter[6]);

// ---------------------------------------------------------------- ping stand-in

// Raw ICMP sockets need privilege. Where the system refuses one, Open falls
// back to an ICMP datagram ("ping") socket: sends take the ICMP message as
// they would on the raw socket (the socket module strips the IP header),
// binding ignores the port (the system picks the identifier), and each
// message received is handed out as the raw socket would give it: behind a
// synthesised 20-byte IPv4 header, an echo reply with its identifier
// restored to 26451. The system passes ICMP errors to no ping socket, so
// such pings time out.
constexpr uint16_t kPingIdentifier = 26451;
bool IsPingSocket(Handle handle);
// Tests: makes every raw socket open as if refused (true), so the stand-in
// is used where the system would allow raw sockets.
void SetRawSocketsRefused(bool refused);
// The raw socket's view of an ICMP message from a ping socket: the length
// written to out (at most size bytes), 0 when it does not fit.
int WrapPingMessage(const uint8_t* icmp, int length, uint32_t sourceNetOrder, uint8_t* out, int size);

// ---------------------------------------------------------------- lossy datagrams

// What a seeded schedule does to the datagrams sent while it is installed
// (headless tests of the datagram protocols). Percentages are drawn per
// datagram from the seed, in this order: lost, duplicated, held back until
// the next datagram has gone (reordered), delayed by delayMs.
struct DatagramSchedule {
    uint32_t seed = 1;
    int lossPercent = 0;
    int duplicatePercent = 0;
    int reorderPercent = 0;
    int delayPercent = 0;
    uint32_t delayMs = 0;
};

class LossyDatagrams {
public:
    explicit LossyDatagrams(const DatagramSchedule& schedule);
    ~LossyDatagrams();
    LossyDatagrams(const LossyDatagrams&) = delete;
    LossyDatagrams& operator=(const LossyDatagrams&) = delete;

    // Sends what the schedule says; the result as SendTo's (a lost datagram
    // counts as sent).
    int Send(Handle handle, const void* data, int length, const void* address, int addressLength);
    // Sends every held datagram now, whatever its schedule.
    void ReleaseAll();
    // Forgets the held datagrams of a handle that is being closed.
    void Forget(Handle handle);

    struct Counts {
        int datagrams, lost, duplicated, reordered, delayed;
    };
    Counts Totals();

private:
    struct Held;
    uint32_t Next();
    void ReleaseDue(bool all, bool afterSend);

    DatagramSchedule schedule_;
    uint32_t state_;
    Counts counts_{};
    Held* held_ = nullptr;
    void* mutex_;
};

// Installs the decorator over every datagram send (null removes it) and
// returns the previous one.
LossyDatagrams* SetDatagramDecorator(LossyDatagrams* decorator);

// Installs a decorator for the life of the object.
class ScopedDatagramDecorator {
public:
    explicit ScopedDatagramDecorator(const DatagramSchedule& schedule)
        : decorator_(schedule), previous_(SetDatagramDecorator(&decorator_)) {}
    ~ScopedDatagramDecorator() {
        SetDatagramDecorator(previous_);
        decorator_.ReleaseAll();
    }
    LossyDatagrams& Get() { return decorator_; }

private:
    LossyDatagrams decorator_;
    LossyDatagrams* previous_;
};

} // namespace platform::net
