/*
 * Provides the socket layer and what it rests on: allocation hooks, recursive locks, an idle
 * thread with its callback list, host lookups and the network start and stop calls. Stream sockets
 * read and write the system socket directly, while a receive thread fetches datagrams into a
 * one-datagram buffer per socket, from which SocketReceiveFrom takes them. Open sockets sit on a
 * live list; closing moves them to a closed list, and the idle pass frees them later. The default
 * lock guards both lists and is taken before a socket's receive lock or the receive-event lock.
 * The idle-list lock comes before the default lock, so code that waits for an idle pass must not
 * hold the default lock.
 */
#include "net/socket/Socket.h"

#include "core/Console.h"
#include "platform/net/Net.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace net = platform::net;
namespace sys = platform::sys;

// ---------------------------------------------------------------- allocation

namespace {
// Atomic because allocation may happen on the idle, receive and lookup threads as well as on the
// caller's.
std::atomic<NetAllocFunction> gAllocate{nullptr};
std::atomic<NetFreeFunction> gRelease{nullptr};
} // namespace

// Install the pair before the first NetAlloc: a block taken from malloc earlier would otherwise be
// handed to the new release function.
void SetNetAllocator(NetAllocFunction allocate, NetFreeFunction release) {
    gAllocate.store(allocate);
    gRelease.store(release);
}

void* NetAlloc(uint32_t size, int32_t flags) {
    NetAllocFunction allocate = gAllocate.load();
    if (allocate != nullptr) return allocate(size, flags);
    ConsolePrintf("no ZORV allocator defined\n");
    // A size of 0 asks for one byte, so a null result means that memory ran out.
    return std::malloc(size == 0 ? 1 : size);
}

void NetFree(void* block, int32_t flags) {
    NetFreeFunction release = gRelease.load();
    if (release != nullptr) {
        release(block, flags);
        return;
    }
    ConsolePrintf("no ZORV allocator defined\n");
    std::free(block);
}

// ---------------------------------------------------------------- locks

namespace {

// Numbers start at 1 because an owner of 0 means that nobody holds the lock.
uint32_t CurrentThreadId() {
    static std::atomic<uint32_t> next{1};
    thread_local uint32_t id = next.fetch_add(1);
    return id;
}

NetCriticalSection* DefaultLock() {
    // The library's default lock lives for the whole process: sockets,
    // lookups and the service layer may touch it before the module starts
    // and after it stops.
    static NetCriticalSection* lock = [] {
        // The section is raw storage, so the system lock is constructed in place; the static
        // initialiser runs once even when several threads arrive together.
        static NetCriticalSection storage;
        new (storage.section) sys::CriticalSection();
        return &storage;
    }();
    return lock;
}

// Guards the callback list and is held through a whole idle pass. Callbacks such as
// SocketModuleIdle take the default lock inside it, which fixes the order of the two.
NetCriticalSection* IdleListLock() {
    static NetCriticalSection* lock = [] {
        static NetCriticalSection storage;
        new (storage.section) sys::CriticalSection();
        return &storage;
    }();
    return lock;
}

// Lets callers pass null for the default lock in each of the public lock functions.
NetCriticalSection* Resolve(NetCriticalSection* lock) {
    return lock != nullptr ? lock : DefaultLock();
}

bool IsGlobalLock(NetCriticalSection* lock) {
    return lock == DefaultLock() || lock == IdleListLock();
}

sys::CriticalSection& Section(NetCriticalSection* lock) {
    return *std::launder(reinterpret_cast<sys::CriticalSection*>(lock->section));
}

// May be read without holding the lock: a thread's own number can be found here only if that
// thread stored it, so the comparison with its own number is reliable.
uint32_t LoadOwner(NetCriticalSection* lock) {
    return __atomic_load_n(&lock->owner, __ATOMIC_SEQ_CST);
}

void StoreOwner(NetCriticalSection* lock, uint32_t owner) {
    __atomic_store_n(&lock->owner, owner, __ATOMIC_SEQ_CST);
}

// The back-off between two attempts is a real pause of the processor, not a
// reading of the program's clock: a test's manual clock must not hold up
// lock contention.
void BackOff() {
    sys::RealClock::Instance().Sleep(1);
}

} // namespace

// Must not be called on a lock that is held, since it clears the owner and depth. For a lock other
// than the two global ones it constructs a system lock, which DestroyNetCriticalSection has to
// destroy.
void InitNetCriticalSection(NetCriticalSection* lock, const char* /*name*/) {
    lock = Resolve(lock);
    StoreOwner(lock, 0);
    lock->depth = 0;
    sys::AtomicStore(&lock->busy, 0);
    // The two global locks keep their system lock for the life of the
    // process; every other lock gets a fresh one.
    if (!IsGlobalLock(lock)) new (lock->section) sys::CriticalSection();
}

void DestroyNetCriticalSection(NetCriticalSection* lock) {
    lock = Resolve(lock);
    sys::AtomicStore(&lock->busy, 0);
    if (!IsGlobalLock(lock)) Section(lock).~CriticalSection();
}

// Returns 1 when the lock was taken or is already held by this thread, 0 when another thread has
// it. Each 1 needs its own LeaveNetCriticalSection.
int32_t TryEnterNetCriticalSection(NetCriticalSection* lock) {
    lock = Resolve(lock);
    const uint32_t me = CurrentThreadId();
    if (LoadOwner(lock) == me) {
        ++lock->depth;
        return 1;
    }
    if (sys::AtomicExchange(&lock->busy, 1) != 0) return 0;
    // The busy flag is dropped a moment before the system lock on leaving, so this may wait
    // briefly for the previous holder to finish its leave.
    Section(lock).Enter();
    StoreOwner(lock, me);
    ++lock->depth;
    return 1;
}

// Waits until the lock is free. A thread that already holds it just goes one level deeper, so a
// callback may call back into functions that take the same lock.
void EnterNetCriticalSection(NetCriticalSection* lock) {
    lock = Resolve(lock);
    const uint32_t me = CurrentThreadId();
    if (LoadOwner(lock) == me) {
        ++lock->depth;
        return;
    }
    for (;;) {
        if (sys::AtomicExchange(&lock->busy, 1) == 0) {
            Section(lock).Enter();
            break;
        }
        // Wait for the holder, then claim the busy flag again: a third thread
        // may have taken it between the holder's leave and our entry.
        Section(lock).Enter();
        if (sys::AtomicExchange(&lock->busy, 1) == 0) break;
        // Another thread owns the busy flag and needs the system lock to go on, so keeping it here
        // would block both.
        Section(lock).Leave();
        BackOff();
    }
    // Owner and depth are written only with both the flag and the system lock held; the depth goes
    // from 0 to 1.
    StoreOwner(lock, me);
    ++lock->depth;
}

void LeaveNetCriticalSection(NetCriticalSection* lock) {
    lock = Resolve(lock);
    // Only the outermost leave frees the lock: after two enters the depth is 2, the first leave
    // makes it 1 and the second comes through here.
    if (lock->depth < 2) {
        // Owner and depth are cleared before the lock is let go, since the next holder writes the
        // same fields at once.
        StoreOwner(lock, 0);
        lock->depth = 0;
        sys::AtomicStore(&lock->busy, 0);
        Section(lock).Leave();
    } else {
        --lock->depth;
    }
}

// ---------------------------------------------------------------- clock, idle

uint32_t NetTimeMs() {
    // The 32-bit count wraps after about 49.7 days, so times are compared by unsigned subtraction
    // and not by size.
    return sys::TickCountMs();
}

namespace {

constexpr int kIdleSlots = 32;
constexpr uint32_t kIdlePeriodMs = 50;

struct IdleEntry {
    IdleCallback function;
    void* context;
};

// The first gIdleCount entries are in use, but some may be holes with a null function, left by a
// removal until the next pass closes them.
IdleEntry gIdleList[kIdleSlots];
int32_t gIdleCount = 0;
volatile int32_t gIdleRun = 0;
volatile int32_t gIdleState = 0; // -1 not yet running, 1 running, 0 ended
// Set only when the thread was really started, so IdleThreadStop does not wait for a state change
// that nobody would make.
bool gIdleThreadCreated = false;

// The idle thread's pause between passes: a wait that IdleThreadStop can cut
// short, so stopping never waits out a pass interval on a test's clock.
sys::Event& IdlePause() {
    static sys::Event event(false, false);
    return event;
}

uint32_t IdleThreadMain(void*) {
    sys::AtomicStore(&gIdleState, 1);
    while (sys::AtomicLoad(&gIdleRun) != 0) {
        IdleCallbackRunAll();
        // The stop may have been asked for during the pass, and leaving here saves another wait.
        if (sys::AtomicLoad(&gIdleRun) == 0) break;
        IdlePause().Wait(kIdlePeriodMs);
    }
    sys::AtomicStore(&gIdleState, 0);
    return 0;
}

} // namespace

// Empties the callback list, so callbacks have to be added after this call, as SocketModuleStart
// does.
void IdleThreadStart(int32_t priority) {
    std::memset(gIdleList, 0, sizeof(gIdleList));
    gIdleCount = 0;
    // Set before the thread exists, so that a stop right after the start still sees a thread to
    // wait for.
    sys::AtomicStore(&gIdleState, -1);
    InitNetCriticalSection(nullptr, "default");
    InitNetCriticalSection(IdleListLock(), "idle-list");
    IdlePause().Reset();
    sys::AtomicStore(&gIdleRun, 1);
    gIdleThreadCreated = false;
    sys::Thread* thread = sys::Thread::Create(IdleThreadMain, nullptr);
    if (thread == nullptr) return;
    thread->SetName("NetIdle");
    thread->SetPriority(priority);
    gIdleThreadCreated = thread->Resume();
    // Drops only this reference to the thread object; the thread itself is followed through
    // gIdleRun and gIdleState.
    thread->Release();
}

// The run flag is cleared before the pause is cut short, so the woken thread finds it cleared and
// ends. The locks go last, when no pass can be using them.
void IdleThreadStop() {
    sys::AtomicStore(&gIdleRun, 0);
    IdlePause().Set();
    // A thread that has not yet begun leaves at once when it sees the run
    // flag cleared; wait for it too so no pass outlives the stop.
    while (gIdleThreadCreated && sys::AtomicLoad(&gIdleState) != 0)
        BackOff();
    gIdleThreadCreated = false;
    DestroyNetCriticalSection(nullptr);
    DestroyNetCriticalSection(IdleListLock());
}

// Returns 0, or -1 for a null function or a full list. Duplicates are not looked for: a pair added
// twice runs twice per pass and needs two removals.
int32_t IdleCallbackAdd(IdleCallback function, void* context) {
    if (function == nullptr) return -1;
    EnterNetCriticalSection(IdleListLock());
    int32_t result = -1;
    if (gIdleCount < kIdleSlots) {
        gIdleList[gIdleCount].function = function;
        gIdleList[gIdleCount].context = context;
        ++gIdleCount;
        result = 0;
    }
    LeaveNetCriticalSection(IdleListLock());
    return result;
}

// Takes out the first matching pair and returns its index, or the entry count when there is none.
int32_t IdleCallbackRemove(IdleCallback function, void* context) {
    EnterNetCriticalSection(IdleListLock());
    int32_t i = 0;
    for (; i < gIdleCount; ++i) {
        if (gIdleList[i].function == function && gIdleList[i].context == context) {
            // Leaves a hole instead of moving entries, because a callback may remove itself or
            // another while IdleCallbackRunAll is stepping through the list.
            gIdleList[i].function = nullptr;
            gIdleList[i].context = nullptr;
            break;
        }
    }
    LeaveNetCriticalSection(IdleListLock());
    return i;
}

void IdleCallbackSync() {
    // Getting the lock means that a pass on another thread has ended. On the thread running the
    // pass the lock is already held, so this returns at once instead of waiting for itself.
    EnterNetCriticalSection(IdleListLock());
    LeaveNetCriticalSection(IdleListLock());
}

void IdleCallbackRunAll() {
    // When another thread holds the list, this pass is skipped rather than queued behind it.
    if (!TryEnterNetCriticalSection(IdleListLock())) return;
    for (int32_t i = 0; i < gIdleCount;) {
        if (gIdleList[i].function == nullptr) {
            // The last entry fills the hole and the index stays put so that the moved entry is
            // still run: with A, hole, C the list becomes A, C and C is called next.
            gIdleList[i] = gIdleList[gIdleCount - 1];
            gIdleList[gIdleCount - 1] = IdleEntry{};
            --gIdleCount;
            continue;
        }
        // Runs with the idle-list lock held. A callback may add entries, and since the count is
        // read again on each turn they run in this same pass.
        gIdleList[i].function(gIdleList[i].context);
        ++i;
    }
    LeaveNetCriticalSection(IdleListLock());
}

// ---------------------------------------------------------------- socket module

namespace {

constexpr int kMapEntries = kSocketMapEntries;
constexpr int kVirtualSlots = 32;
constexpr int kMaxWaitSockets = net::Poller::kMaxHandles - 1;
// Shares the lastCallback field with real times. While it is stored there, neither an arrival nor
// the idle pass starts the callback a second time.
constexpr uint32_t kCallbackRunning = 0xFFFFFFFFu;
constexpr int32_t kHighestPriority = 2;

// Address map entry: addresses in host order.
struct AddressMapEntry {
    // Compared with the address after masking, so bits set outside the mask would keep the entry
    // from matching: match 0x0A010000 with mask 0xFFFF0000 takes in 0x0A010203.
    uint32_t match;
    uint32_t mask;
    // A replacement of 0 marks the end of the table.
    uint32_t replacement;
    // 0 accepts any port.
    uint16_t portCondition;
    uint16_t replacementPort;
};
// The 'xmap' selector copies entries in and out as raw bytes, so the size is part of the interface
// to the caller.
static_assert(sizeof(AddressMapEntry) == 16, "address map entries are 16 bytes");

using NameMapEntry = SocketNameMapEntry;

} // namespace

// A record starts on the live list, moves to the closed list in SocketCloseEx and is freed by
// SocketModuleIdle. The two lists have separate links so that a pass standing on a just closed
// socket can still follow next to the rest of the live list.
struct Socket {
    Socket* next;       // live list
    Socket* nextClosed; // closed list
    int32_t family;
    int32_t kind;
    int32_t protocol;
    int8_t state;         // 0 unsettled, 1 connected, -1 failed or closed
    uint8_t isVirtual;    // bound to a virtual port, no system socket
    uint8_t closed;       // off the live list
    uint8_t closePending; // closed inside its own arrival callback
    net::Handle handle;
    uint16_t virtualPort;
    int32_t callbackMask;
    volatile uint32_t lastCallback; // kCallbackRunning while the callback runs
    uint32_t period;
    void* context;
    SocketCallback callback;
    volatile uint32_t callbackThread; // thread running the arrival callback
    // Guards the source, buffer, buffered count and last error, which the receive thread, 'push'
    // and SocketReceiveFrom all touch.
    NetCriticalSection recvLock;
    int32_t lastError;
    uint8_t source[16]; // source of the buffered datagram, arrival time in bytes 8-11
    int32_t buffered;   // 0 empty, >0 bytes waiting, <0 receive outstanding
    uint8_t buffer[kSocketMaxDatagram];
};

namespace {

struct SocketModule {
    Socket* live;
    Socket* closed;
    AddressMapEntry addressMap[kMapEntries];
    NameMapEntry nameMap[kMapEntries];
    uint16_t virtualPorts[kVirtualSlots];
    uint32_t xdns;
    int32_t stackVersion;
    // Stands in for the wildcard address in SocketBind and is the answer of SocketLocalAddressFor
    // while it is set.
    uint32_t localOverride; // host order, 0 when not set
    volatile int32_t recvRun;
    volatile int32_t recvAlive;
    net::Poller* wake;
    NetCriticalSection recvEventLock;
    SocketSendHook sendHook;
    void* sendHookContext;
};

// Null until SocketModuleStart and again after SocketModuleStop.
SocketModule* gModule = nullptr;

// Has to follow the failing network call directly, because the last error is read here and another
// call could replace it.
int32_t Translate(int32_t result) {
    return SocketTranslateError(result, net::LastError());
}

void WakeReceiver() {
    if (gModule != nullptr && gModule->wake != nullptr) gModule->wake->Wake();
}

// Compares pointers without reading through the argument, so it can be asked about a record that
// has already been freed. The caller holds the default lock, which keeps the list still.
bool IsLive(Socket* socket) {
    for (Socket* s = gModule->live; s != nullptr; s = s->next)
        if (s == socket) return true;
    return false;
}

// In host order; 0 when there is no system socket or its name cannot be read.
uint16_t LocalPort(Socket* s) {
    if (s->isVirtual) return s->virtualPort;
    if (s->handle == net::kInvalidHandle) return 0;
    net::SockAddr4 a{};
    int32_t len = sizeof(a);
    if (net::SocketName(s->handle, &a, &len) != 0) return 0;
    return SocketHtons(a.port);
}

// Uses the eight bytes behind the port and address, high byte first, so the address buffer must
// hold 16 bytes: time 0x00012345 is stored as 0, 1, 0x23, 0x45.
void StampArrival(uint8_t* address) {
    const uint32_t now = NetTimeMs();
    address[8] = uint8_t(now >> 24);
    address[9] = uint8_t(now >> 16);
    address[10] = uint8_t(now >> 8);
    address[11] = uint8_t(now);
}

// A datagram has been placed in the socket's buffer: stamp it and run the
// arrival callback. Called under the socket's receive lock.
void SocketReceived(Socket* s) {
    if (s->kind != net::kKindStream) StampArrival(s->source);
    // The running mark stops recursion: a 'push' to the same socket from inside its callback fills
    // the buffer but does not call the callback again.
    if (s->lastCallback != kCallbackRunning && s->callback != nullptr &&
        (s->callbackMask & kSocketCallbackOnReceive) != 0) {
        s->lastCallback = kCallbackRunning;
        // Lets SocketCloseEx recognise a close made from inside this callback and put it off.
        __atomic_store_n(&s->callbackThread, CurrentThreadId(), __ATOMIC_SEQ_CST);
        s->callback(s, 0, s->context);
        __atomic_store_n(&s->callbackThread, 0, __ATOMIC_SEQ_CST);
        // Replaces the running mark, and the idle pass counts the period from here, so an arrival
        // also delays the next periodic call.
        s->lastCallback = NetTimeMs();
    }
}

// Closes the sockets whose close was asked for inside their own arrival
// callback. Called holding none of the module's locks.
void RunPendingCloses() {
    // Looks for one socket per turn and starts again from the head, because SocketCloseEx must run
    // without the default lock and changes the list. Each close takes a socket off the live list,
    // so the loop comes to an end.
    for (;;) {
        Socket* found = nullptr;
        EnterNetCriticalSection(nullptr);
        if (gModule != nullptr)
            for (Socket* s = gModule->live; s != nullptr && found == nullptr; s = s->next)
                if (s->closePending) found = s;
        LeaveNetCriticalSection(nullptr);
        if (found == nullptr) return;
        SocketCloseEx(found, 1);
    }
}

// Each turn builds the set of sockets to wait for, waits, and then reads one datagram for each
// ready socket. SocketModuleStop ends it by clearing recvRun and waking the poller.
uint32_t ReceiveThreadMain(void*) {
    SocketModule* m = gModule;
    sys::AtomicStore(&m->recvAlive, 1);
    Socket* waiting[kMaxWaitSockets];
    net::Handle handles[kMaxWaitSockets];
    bool ready[kMaxWaitSockets];
    while (sys::AtomicLoad(&m->recvRun) != 0) {
        // 1. Every datagram or raw socket whose buffer is empty joins the wait.
        EnterNetCriticalSection(nullptr);
        int count = 0;
        for (Socket* s = m->live; s != nullptr && count < kMaxWaitSockets; s = s->next) {
            // Streams are read directly by SocketReceiveFrom, and virtual sockets get their data
            // through 'push'.
            if (s->kind == net::kKindStream || s->isVirtual || s->handle == net::kInvalidHandle) continue;
            EnterNetCriticalSection(&s->recvLock);
            // A socket with an unread datagram stays out of the wait, as its buffer holds just
            // one; SocketReceiveFrom wakes this thread when it has emptied the buffer.
            if (s->buffered <= 0) {
                s->buffered = -1;
                waiting[count] = s;
                handles[count] = s->handle;
                ++count;
            }
            LeaveNetCriticalSection(&s->recvLock);
        }
        // 2. Wait holding the receive-event lock, so that a closing socket
        // cannot take its handle away during the wait.
        EnterNetCriticalSection(&m->recvEventLock);
        // Let go only once the event lock is held: a closer that gets the default lock next then
        // finds the event lock taken and waits until this wait is over.
        LeaveNetCriticalSection(nullptr);
        // The set is fixed during the wait, so whatever adds a socket worth waiting for, such as a
        // bind or an emptied buffer, calls WakeReceiver to have it built again.
        const int n = m->wake->Wait(handles, count, ready, -1);
        LeaveNetCriticalSection(&m->recvEventLock);
        // 3. Take the datagrams of the ready sockets that are still open.
        if (n > 0) {
            EnterNetCriticalSection(nullptr);
            for (int i = 0; i < count; ++i) {
                Socket* s = waiting[i];
                // The locks were free during the wait, so the socket may be closed or freed by
                // now. IsLive must come before the handle is read, and the handle test catches a
                // socket that has turned virtual meanwhile.
                if (!ready[i] || !IsLive(s) || s->handle != handles[i]) continue;
                EnterNetCriticalSection(&s->recvLock);
                // Tested again because a 'push' may have filled the buffer during the wait, and
                // reading now would overwrite it.
                if (s->buffered <= 0) {
                    int32_t len = sizeof(s->source);
                    const int32_t got =
                        net::ReceiveFrom(s->handle, s->buffer, kSocketMaxDatagram, s->source, &len);
                    if (got > 0) {
                        s->buffered = got;
                        SocketReceived(s);
                    } else if (got < 0) {
                        s->lastError = net::LastError();
                    }
                }
                LeaveNetCriticalSection(&s->recvLock);
            }
            LeaveNetCriticalSection(nullptr);
        }
        RunPendingCloses();
    }
    // The last access to the module: SocketModuleStop frees it after seeing this 0.
    sys::AtomicStore(&m->recvAlive, 0);
    return 0;
}

// Runs the periodic callbacks and then frees the closed records, all under the default lock. It is
// the idle thread's callback, and SocketModuleStop calls it once more to free what is left.
void SocketModuleIdle(void*) {
    EnterNetCriticalSection(nullptr);
    if (gModule != nullptr) {
        for (Socket* s = gModule->live; s != nullptr;) {
            // The callback may close this or the next socket: closed records
            // stay allocated (and keep their links) until the end of the pass.
            Socket* next = s->next;
            // The unsigned difference holds across the wrap of the clock: from 0xFFFFFFF0 to
            // 0x00000010 it is 32 ms. A period of 0 turns the periodic call off.
            if (!s->closed && s->period != 0 && s->callback != nullptr &&
                s->lastCallback != kCallbackRunning && NetTimeMs() - s->lastCallback > s->period) {
                s->lastCallback = kCallbackRunning;
                s->callback(s, 0, s->context);
                s->lastCallback = NetTimeMs();
            }
            s = next;
        }
        // Freed only after the walk above, which may still have been following links in these
        // records.
        while (gModule->closed != nullptr) {
            Socket* s = gModule->closed;
            gModule->closed = s->nextClosed;
            DestroyNetCriticalSection(&s->recvLock);
            s->~Socket();
            NetFree(s);
        }
    }
    LeaveNetCriticalSection(nullptr);
}

bool IsRegisteredVirtualPort(uint16_t port) {
    // Free slots hold 0, so without this test port 0 would count as registered while a slot is
    // free.
    if (port == 0) return false;
    for (int i = 0; i < kVirtualSlots; ++i)
        if (gModule->virtualPorts[i] == port) return true;
    return false;
}

net::SockAddr4 TranslateLocked(net::SockAddr4 d);

// The destination after the name map and the address map.
net::SockAddr4 TranslateAddress(const void* destination) {
    net::SockAddr4 d;
    std::memcpy(&d, destination, sizeof(d));
    // Before the module starts there are no maps, and the destination comes back unchanged.
    if (gModule == nullptr) return d;
    EnterNetCriticalSection(nullptr);
    d = TranslateLocked(d);
    LeaveNetCriticalSection(nullptr);
    return d;
}

// The name map goes first, matching patterns against the address in text form; an address it
// supplies is then the one looked for in the address map. The caller holds the default lock.
net::SockAddr4 TranslateLocked(net::SockAddr4 d) {
    uint32_t address = SocketHtonl(d.address);
    const uint16_t port = SocketHtons(d.port);
    char text[20];
    SocketAddressToText(&d, text, sizeof(text));
    // An empty pattern ends the table and the first match ends the search. A matching entry with
    // replacement 0 keeps the address, so it can shield it from wider patterns further down.
    for (int i = 0; i < kMapEntries && gModule->nameMap[i].pattern[0] != 0; ++i) {
        const NameMapEntry& e = gModule->nameMap[i];
        // A pattern may fill its whole field without a terminator, so it is matched from a copy
        // with one extra byte for the zero.
        char pattern[sizeof(e.pattern) + 1];
        std::memcpy(pattern, e.pattern, sizeof(e.pattern));
        pattern[sizeof(e.pattern)] = 0;
        if (SocketWildcardMatch(text, pattern)) {
            if (e.replacement != 0) address = e.replacement;
            break;
        }
    }
    for (int i = 0; i < kMapEntries && gModule->addressMap[i].replacement != 0; ++i) {
        const AddressMapEntry& e = gModule->addressMap[i];
        if ((address & e.mask) != e.match) continue;
        // A condition on port 80 turns away a destination on port 443, but a destination whose
        // port is 0 passes any condition.
        if (e.portCondition != 0 && e.portCondition != port && port != 0) continue;
        d.address = SocketHtonl(e.replacement);
        // A replacement port of 0 keeps the caller's port.
        if (e.replacementPort != 0) d.port = SocketHtons(e.replacementPort);
        return d;
    }
    return d;
}

} // namespace

// Does nothing when the module is already running. Running out of memory here stops the program
// instead of returning an error.
void SocketModuleStart(int32_t priority) {
    if (gModule != nullptr) return;
    auto* m = static_cast<SocketModule*>(NetAlloc(sizeof(SocketModule)));
    if (m == nullptr) FatalStop("socket module: out of memory\n");
    std::memset(static_cast<void*>(m), 0, sizeof(SocketModule));
    // Published before the idle callback and the receive thread exist, since both reach the module
    // through this pointer.
    gModule = m;
    // Comes before the first IdleCallbackAdd because it empties the list, and it also resets the
    // default lock.
    IdleThreadStart(priority);
    IdleCallbackAdd(SocketModuleIdle, nullptr);
    m->stackVersion = 2 * 256 + 0;
    void* pollerMemory = NetAlloc(sizeof(net::Poller));
    if (pollerMemory == nullptr) FatalStop("socket module: out of memory\n");
    m->wake = new (pollerMemory) net::Poller();
    InitNetCriticalSection(&m->recvEventLock, "recv-event-crit");
    sys::AtomicStore(&m->recvRun, 1);
    if (!m->wake->IsValid()) return; // no receive thread: datagrams are never delivered
    sys::Thread* thread = sys::Thread::Create(ReceiveThreadMain, nullptr);
    if (thread == nullptr) return;
    thread->SetName("NetReceive");
    thread->SetPriority(priority);
    // Set here as well as in the thread, so a stop that comes before the thread's first step still
    // waits for it. It is taken back when the thread cannot run, or that wait would never end.
    sys::AtomicStore(&m->recvAlive, 1);
    if (!thread->Resume()) sys::AtomicStore(&m->recvAlive, 0);
    thread->Release();
}

// Takes things down in the order of their dependence: idle callback, receive thread, sockets,
// poller, module memory and last the idle thread.
void SocketModuleStop(int32_t /*keepNetworkLayer*/) {
    SocketModule* m = gModule;
    if (m == nullptr) return;
    IdleCallbackRemove(SocketModuleIdle, nullptr);
    // After this no idle pass is still inside SocketModuleIdle on another thread, so the module
    // can be taken apart.
    IdleCallbackSync();
    sys::AtomicStore(&m->recvRun, 0);
    WakeReceiver();
    while (sys::AtomicLoad(&m->recvAlive) != 0)
        BackOff();
    // Closes from the head one at a time, since SocketCloseEx needs the default lock free while it
    // waits for idle callbacks.
    for (;;) {
        EnterNetCriticalSection(nullptr);
        Socket* s = m->live;
        LeaveNetCriticalSection(nullptr);
        if (s == nullptr) break;
        SocketCloseEx(s, 1);
    }
    // The idle callback is gone by now, so the records just closed are freed by this direct call.
    SocketModuleIdle(nullptr);
    DestroyNetCriticalSection(&m->recvEventLock);
    // The poller was constructed in NetAlloc memory, so it is destroyed by hand before the block
    // is released.
    m->wake->~Poller();
    NetFree(m->wake);
    gModule = nullptr;
    NetFree(m);
    // Must be last because it destroys the default lock, which the steps above still use.
    IdleThreadStop();
}

// Returns null when the module is not started, the system gives no socket or memory is short.
Socket* SocketOpen(int32_t family, int32_t kind, int32_t protocol) {
    if (gModule == nullptr) return nullptr;
    const net::Handle h = net::Open(family, kind, protocol);
    if (h == net::kInvalidHandle) return nullptr;
    // Lets a datagram socket send to broadcast addresses.
    if (kind == net::kKindDatagram) net::SetOption(h, net::Option::Broadcast, 1);
    void* memory = NetAlloc(sizeof(Socket));
    if (memory == nullptr) {
        net::Close(h);
        return nullptr;
    }
    std::memset(memory, 0, sizeof(Socket));
    auto* s = new (memory) Socket();
    s->family = family;
    s->kind = kind;
    s->protocol = protocol;
    s->handle = h;
    InitNetCriticalSection(&s->recvLock, "recvthread");
    EnterNetCriticalSection(nullptr);
    // Linked in only when fully set up, because the idle pass and the receive thread may use the
    // socket as soon as the lock is free.
    s->next = gModule->live;
    gModule->live = s;
    LeaveNetCriticalSection(nullptr);
    return s;
}

int32_t SocketClose(Socket* socket) {
    return SocketCloseEx(socket, 1);
}

// Returns -1 for a socket that is not on the live list, so closing it a second time while its
// record still exists does no harm. With closeHandle 0 the system socket stays open and is merely
// let go of. The caller must not hold the default lock.
int32_t SocketCloseEx(Socket* socket, int32_t closeHandle) {
    if (socket == nullptr || gModule == nullptr) return -1;
    EnterNetCriticalSection(nullptr);
    if (!IsLive(socket)) {
        LeaveNetCriticalSection(nullptr);
        return -1;
    }
    // Inside its own arrival callback the socket's locks are held by this
    // very thread: the close is carried out once the callback has returned.
    if (__atomic_load_n(&socket->callbackThread, __ATOMIC_SEQ_CST) == CurrentThreadId()) {
        socket->closePending = 1;
        LeaveNetCriticalSection(nullptr);
        return 0;
    }
    // Unlinks through the address of the preceding link, which treats the head like any other
    // position. The socket's own next stays as it was for an idle pass that is standing on it.
    Socket** link = &gModule->live;
    while (*link != socket)
        link = &(*link)->next;
    *link = socket->next;
    socket->closed = 1;
    LeaveNetCriticalSection(nullptr);

    // Waits for an idle pass that may still be running this socket's callback. The default lock
    // has to be free here, since that pass needs it to finish.
    IdleCallbackSync();

    EnterNetCriticalSection(nullptr);
    // Holding the default lock keeps the receive thread from building a new set between this wake
    // and the lock taken below.
    WakeReceiver();
    // The receive thread holds this lock while it waits: taking it means the
    // thread has woken and no longer waits on the handle.
    EnterNetCriticalSection(&gModule->recvEventLock);
    LeaveNetCriticalSection(&gModule->recvEventLock);
    LeaveNetCriticalSection(nullptr);

    if (closeHandle && socket->handle != net::kInvalidHandle) {
        net::Shutdown(socket->handle);
        net::Close(socket->handle);
    }
    socket->handle = net::kInvalidHandle;
    socket->state = 0;

    // The last step, because the idle pass may free the record once it is on the closed list.
    EnterNetCriticalSection(nullptr);
    socket->nextClosed = gModule->closed;
    gModule->closed = socket;
    LeaveNetCriticalSection(nullptr);
    return 0;
}

int32_t SocketBind(Socket* socket, const void* address, int32_t length) {
    if (socket == nullptr || address == nullptr || length < int32_t(sizeof(net::SockAddr4))) return -11;
    if (socket->handle == net::kInvalidHandle) return -11;
    net::SockAddr4 a;
    std::memcpy(&a, address, sizeof(a));
    // Only a wildcard address gives way to the override; an address chosen by the caller is kept.
    if (a.address == 0 && gModule->localOverride != 0) a.address = SocketHtonl(gModule->localOverride);
    const uint16_t port = SocketHtons(a.port);
    // A datagram socket bound to a port registered with 'vadd' gives up its system socket. From
    // then on it receives through 'push' and sends through the send hook.
    if (socket->kind == net::kKindDatagram && IsRegisteredVirtualPort(port)) {
        // The receive thread may wait on the handle: wake it and wait until
        // it has left the wait before the handle goes.
        EnterNetCriticalSection(nullptr);
        WakeReceiver();
        EnterNetCriticalSection(&gModule->recvEventLock);
        net::Shutdown(socket->handle);
        net::Close(socket->handle);
        socket->handle = net::kInvalidHandle;
        socket->virtualPort = port;
        socket->isVirtual = 1;
        LeaveNetCriticalSection(&gModule->recvEventLock);
        EnterNetCriticalSection(&socket->recvLock);
        // Clears the -1 mark of a receive that the closed handle can no longer complete.
        socket->buffered = 0;
        LeaveNetCriticalSection(&socket->recvLock);
        LeaveNetCriticalSection(nullptr);
        return 0;
    }
    const int32_t r = net::Bind(socket->handle, &a, sizeof(a));
    if (r != 0) return Translate(r);
    // A bound socket can now receive, so the receive thread has to take it into its wait.
    if (socket->kind != net::kKindStream) WakeReceiver();
    return 0;
}

int32_t SocketListen(Socket* socket, int32_t backlog) {
    if (socket == nullptr || socket->handle == net::kInvalidHandle || socket->kind != net::kKindStream)
        return -11;
    return Translate(net::Listen(socket->handle, backlog));
}

int32_t SocketConnect(Socket* socket, const void* address, int32_t length) {
    if (socket == nullptr || address == nullptr || length < int32_t(sizeof(net::SockAddr4))) return -11;
    if (socket->handle == net::kInvalidHandle) return -11;
    // Forgets the outcome of an earlier connect, so 'stat' polls the socket again.
    socket->state = 0;
    net::SockAddr4 any{};
    any.family = net::kFamilyInet;
    // Binds to port 0, which leaves the port to the system and puts the local override address
    // into effect. A result of -11 does not stop the connect.
    const int32_t b = SocketBind(socket, &any, sizeof(any));
    if (b != 0 && b != -11) return b;
    const net::SockAddr4 d = TranslateAddress(address);
    if (net::Connect(socket->handle, &d, sizeof(d)) != 0) {
        const int error = net::LastError();
        // Would-block is the usual result of a connect that is still under way: the call returns 0
        // and 'stat' tells later how it ended.
        if (error != net::kErrWouldBlock) {
            // Failed at once (a refused loopback connect does): 'stat' must
            // not later read the idle socket as connected.
            socket->state = -1;
            return SocketTranslateError(-1, error);
        }
    }
    if (socket->kind != net::kKindStream) WakeReceiver();
    return 0;
}

// Returns null both when nobody is waiting and on errors. The address is optional, but when given
// it needs a length of at least one socket address. The new socket takes over family, kind and
// protocol, and its state starts unsettled.
Socket* SocketAccept(Socket* socket, void* address, int32_t* length) {
    if (socket == nullptr || gModule == nullptr || socket->handle == net::kInvalidHandle) return nullptr;
    if (socket->family != net::kFamilyInet) return nullptr;
    if (address != nullptr && (length == nullptr || *length < int32_t(sizeof(net::SockAddr4))))
        return nullptr;
    int32_t len = length != nullptr ? *length : 0;
    const net::Handle h = net::Accept(socket->handle, address, &len);
    if (h == net::kInvalidHandle) return nullptr;
    if (length != nullptr) *length = len;
    void* memory = NetAlloc(sizeof(Socket));
    if (memory == nullptr) {
        net::Close(h);
        return nullptr;
    }
    std::memset(memory, 0, sizeof(Socket));
    auto* s = new (memory) Socket();
    s->family = socket->family;
    s->kind = socket->kind;
    s->protocol = socket->protocol;
    s->handle = h;
    InitNetCriticalSection(&s->recvLock, "recvthread");
    EnterNetCriticalSection(nullptr);
    s->next = gModule->live;
    gModule->live = s;
    LeaveNetCriticalSection(nullptr);
    return s;
}

int32_t SocketSendTo(Socket* socket, const void* data, int32_t length, int32_t /*flags*/, const void* address,
                     int32_t addressLength) {
    if (socket == nullptr || length < 0 || (data == nullptr && length > 0)) return -11;
    // The hook is asked before the handle is checked, so a virtual socket can send through it. A
    // positive result counts as sent; any other lets the normal send go on.
    if (gModule != nullptr && gModule->sendHook != nullptr) {
        const int32_t r =
            gModule->sendHook(socket, socket->kind, data, length, address, gModule->sendHookContext);
        if (r > 0) return r;
    }
    if (socket->handle == net::kInvalidHandle) return -11;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (socket->kind == net::kKindRaw) {
        // The caller supplies the IP header: its TTL goes on the socket and
        // the system writes its own header.
        if (length > 8) net::SetOption(socket->handle, net::Option::TimeToLive, bytes[8]);
        // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5
        // words, so 20 bytes are skipped.
        int32_t header = length > 0 ? (bytes[0] & 0x0F) * 4 : 0;
        // Keeps the remaining length from going negative when the data is shorter than its header
        // claims.
        if (header > length) header = length;
        bytes += header;
        length -= header;
    }
    int32_t r;
    if (address != nullptr) {
        if (addressLength < int32_t(sizeof(net::SockAddr4))) return -11;
        const net::SockAddr4 d = TranslateAddress(address);
        r = net::SendTo(socket->handle, bytes, length, &d, sizeof(d));
    } else {
        // Without an address the data goes to the connected peer, and the maps are not consulted.
        r = net::Send(socket->handle, bytes, length);
    }
    return Translate(r);
}

// A stream is read from the system at once. Other kinds hand over the one datagram that the
// receive thread or a 'push' has buffered.
int32_t SocketReceiveFrom(Socket* socket, void* buffer, int32_t size, int32_t /*flags*/, void* address,
                          int32_t* addressLength) {
    if (socket == nullptr) return -11;
    if (address != nullptr && (addressLength == nullptr || *addressLength < 16)) return -11;
    if (socket->kind == net::kKindStream) {
        if (socket->handle == net::kInvalidHandle) return -11;
        if (size <= 0 || buffer == nullptr) return 0;
        int32_t r;
        if (address != nullptr) {
            r = net::ReceiveFrom(socket->handle, buffer, size, address, addressLength);
            if (r > 0) StampArrival(static_cast<uint8_t*>(address));
        } else {
            r = net::Receive(socket->handle, buffer, size);
        }
        // On a stream, 0 bytes for a non-empty buffer means that the peer has closed, which
        // callers get as -1.
        if (r == 0) return -1;
        return Translate(r);
    }
    if (socket->handle == net::kInvalidHandle && !socket->isVirtual) return -11;
    int32_t result;
    bool wake = false;
    EnterNetCriticalSection(&socket->recvLock);
    if (socket->buffered > 0 && size > 0 && buffer != nullptr) {
        if (address != nullptr) {
            std::memcpy(address, socket->source, 16);
            *addressLength = 16;
        }
        // A datagram longer than the caller's buffer is cut and its rest dropped: 300 bytes read
        // into 100 give 100, and the next call does not return the other 200.
        result = socket->buffered < size ? socket->buffered : size;
        std::memcpy(buffer, socket->buffer, size_t(result));
        socket->buffered = 0;
        // The receive thread waits on sockets with a handle only: a virtual
        // socket's buffer is filled by pushes.
        if (socket->lastError != net::kErrIoPending && !socket->isVirtual) {
            socket->lastError = 0;
            wake = true;
        }
    } else {
        // 0 while a receive is outstanding or when the caller gave no room; -1 when the buffer is
        // empty and the receive thread has not taken the socket into its wait.
        result = socket->buffered < 0 ? 0 : (socket->buffered > 0 ? 0 : -1);
    }
    LeaveNetCriticalSection(&socket->recvLock);
    if (wake) WakeReceiver();
    return result;
}

// A socket has one callback, and this replaces it. The mask governs arrival calls and the period
// governs idle calls, independently of each other.
int32_t SocketSetCallback(Socket* socket, int32_t mask, int32_t periodMs, void* context,
                          SocketCallback function) {
    if (socket == nullptr) return -11;
    EnterNetCriticalSection(nullptr);
    socket->callbackMask = mask;
    socket->period = uint32_t(periodMs);
    socket->context = context;
    socket->callback = function;
    // Starts the period now, so the first periodic call comes once more than periodMs has passed.
    socket->lastCallback = NetTimeMs();
    LeaveNetCriticalSection(nullptr);
    return 0;
}

// A null socket asks about the module as a whole. The buffer is cleared first, so it holds zeros
// when a selector fails before writing to it. Some answers, such as those of 'stat' and 'prot',
// are the return value and leave the buffer alone.
int32_t SocketInfo(Socket* socket, int32_t selector, int32_t value, void* buffer, int32_t length) {
    if (buffer != nullptr && length > 0) std::memset(buffer, 0, size_t(length));
    if (socket == nullptr) {
        if (selector == NetCode("maxp")) return kSocketMaxDatagram;
        if (gModule == nullptr) return -1;
        // Finds the first live socket on the given local port, in host order, and stores its
        // pointer in the buffer.
        if (selector == NetCode("bind")) {
            if (buffer == nullptr || length < int32_t(sizeof(Socket*))) return -1;
            int32_t result = -1;
            EnterNetCriticalSection(nullptr);
            for (Socket* s = gModule->live; s != nullptr; s = s->next) {
                if (LocalPort(s) == uint16_t(value)) {
                    std::memcpy(buffer, &s, sizeof(s));
                    result = 0;
                    break;
                }
            }
            LeaveNetCriticalSection(nullptr);
            return result;
        }
        if (selector == NetCode("xmap") || selector == NetCode("xnam")) {
            if (buffer == nullptr || length <= 0) return -1;
            const bool addresses = selector == NetCode("xmap");
            const int32_t whole =
                addresses ? int32_t(sizeof(gModule->addressMap)) : int32_t(sizeof(gModule->nameMap));
            EnterNetCriticalSection(nullptr);
            std::memcpy(buffer, addresses ? static_cast<const void*>(gModule->addressMap) : gModule->nameMap,
                        size_t(length < whole ? length : whole));
            LeaveNetCriticalSection(nullptr);
            return 0;
        }
        return -1;
    }
    if (selector == NetCode("bind")) {
        if (buffer == nullptr || length < 16) return -11;
        // There is no system socket to ask, so the address is made up from the virtual port with
        // the IP part left 0.
        if (socket->isVirtual) {
            net::SockAddr4 a{};
            a.family = net::kFamilyInet;
            a.port = SocketHtons(socket->virtualPort);
            std::memcpy(buffer, &a, sizeof(a));
            return 0;
        }
        if (socket->handle == net::kInvalidHandle) return -7;
        int32_t len = length;
        return Translate(net::SocketName(socket->handle, buffer, &len));
    }
    // The selectors below need a system socket, so a virtual socket gets -7 for them, 'stat'
    // included.
    if (socket->handle == net::kInvalidHandle) return -7;
    if (selector == NetCode("conn") || selector == NetCode("peer")) {
        if (buffer == nullptr || length < 16) return -11;
        int32_t len = length;
        return Translate(net::PeerName(socket->handle, buffer, &len));
    }
    if (selector == NetCode("prot")) return socket->protocol;
    if (selector == NetCode("stat")) {
        // The state is settled only when somebody asks: writable means connected, an error means
        // failed, and otherwise it stays 0. A failed state then holds until a new connect or the
        // close.
        if (socket->state == 0) {
            const int w = net::PollWritable(socket->handle);
            if (w < 0)
                socket->state = -1;
            else if (w > 0)
                socket->state = 1;
        } else if (socket->state == 1) {
            net::SockAddr4 a;
            int32_t len = sizeof(a);
            // Of the ways the peer query can fail, only the one translated to -2 marks the
            // connection as lost; after any other the state stays connected.
            if (net::PeerName(socket->handle, &a, &len) != 0 && Translate(-1) == -2) socket->state = -1;
        }
        return socket->state;
    }
    return -1;
}

// Most selectors return 0 or a negative code, while 'poll' returns the result of the wait.
// Selectors for the whole module ignore the socket, which is how NetworkControl can pass null.
int32_t SocketControl(Socket* socket, int32_t selector, int32_t value, void* pointer, void* pointer2) {
    if (gModule == nullptr) return -1;
    if (selector == NetCode("ladr")) {
        gModule->localOverride = uint32_t(value);
        return 0;
    }
    // Shows where a destination would go after the maps, without sending anything.
    if (selector == NetCode("madr")) {
        if (pointer == nullptr || pointer2 == nullptr) return -1;
        EnterNetCriticalSection(nullptr);
        const net::SockAddr4 d = TranslateAddress(pointer);
        LeaveNetCriticalSection(nullptr);
        std::memcpy(pointer2, &d, sizeof(d));
        return 0;
    }
    if (selector == NetCode("ndly")) {
        if (socket == nullptr || socket->kind != net::kKindStream) return -1;
        if (socket->handle == net::kInvalidHandle) return -11;
        return Translate(net::SetOption(socket->handle, net::Option::NoDelay, value));
    }
    if (selector == NetCode("radr")) {
        if (socket == nullptr) return -1;
        if (socket->handle == net::kInvalidHandle) return -11;
        return Translate(net::SetOption(socket->handle, net::Option::ReuseAddress, value));
    }
    // The pointer is a null-terminated array of sockets, or null for the whole live list. The
    // handles are copied under the lock and polled after it is free, so a long wait does not hold
    // up other threads.
    if (selector == NetCode("poll")) {
        net::Handle handles[net::Poller::kMaxHandles];
        int count = 0;
        EnterNetCriticalSection(nullptr);
        if (pointer != nullptr) {
            for (Socket** list = static_cast<Socket**>(pointer);
                 *list != nullptr && count < net::Poller::kMaxHandles; ++list)
                if ((*list)->handle != net::kInvalidHandle) handles[count++] = (*list)->handle;
        } else {
            for (Socket* s = gModule->live; s != nullptr && count < net::Poller::kMaxHandles; s = s->next)
                if (s->handle != net::kInvalidHandle) handles[count++] = s->handle;
        }
        LeaveNetCriticalSection(nullptr);
        return net::PollReadable(handles, count, value < 0 ? 0 : value);
    }
    // Delivers a datagram as if it had arrived: pointer2 is the 16-byte source address and value
    // the length. It replaces an unread datagram, and the arrival callback runs on the calling
    // thread before this returns.
    if (selector == NetCode("push")) {
        if (socket == nullptr || pointer2 == nullptr || value < 0 || value > kSocketMaxDatagram ||
            (pointer == nullptr && value > 0))
            return -1;
        EnterNetCriticalSection(&socket->recvLock);
        std::memcpy(socket->source, pointer2, 16);
        if (value > 0) std::memcpy(socket->buffer, pointer, size_t(value));
        socket->buffered = value;
        SocketReceived(socket);
        LeaveNetCriticalSection(&socket->recvLock);
        // A close asked for inside the callback was put off and is carried out here, after the
        // receive lock has been left.
        if (socket->closePending) SocketCloseEx(socket, 1);
        return 0;
    }
    if (selector == NetCode("sdcb")) {
        EnterNetCriticalSection(nullptr);
        gModule->sendHook = reinterpret_cast<SocketSendHook>(pointer);
        gModule->sendHookContext = pointer2;
        LeaveNetCriticalSection(nullptr);
        return 0;
    }
    if (selector == NetCode("vadd") || selector == NetCode("vdel")) {
        const uint16_t port = uint16_t(value);
        // Accepts 1 to 65535: 65536 becomes 0 and 70000 becomes 4464, and neither equals the value
        // passed in.
        if (port == 0 || value != int32_t(port)) return -1;
        const bool add = selector == NetCode("vadd");
        int32_t result = -1;
        EnterNetCriticalSection(nullptr);
        for (int i = 0; i < kVirtualSlots; ++i) {
            // Adding takes the first free slot and removing looks for the port, so -1 means a full
            // table or an unknown port. Removal affects later binds; a socket that is already
            // virtual stays so.
            if (gModule->virtualPorts[i] == (add ? 0 : port)) {
                gModule->virtualPorts[i] = add ? port : 0;
                result = 0;
                break;
            }
        }
        LeaveNetCriticalSection(nullptr);
        return result;
    }
    if (selector == NetCode("xdns")) {
        gModule->xdns = uint32_t(value);
        return 0;
    }
    if (selector == NetCode("xmap") || selector == NetCode("xnam")) {
        if (value < 0 || (pointer == nullptr && value > 0)) return -1;
        // The value counts entries, not bytes, and entries beyond the table size are dropped.
        const int32_t count = value < kMapEntries ? value : kMapEntries;
        EnterNetCriticalSection(nullptr);
        if (selector == NetCode("xmap")) {
            // The new table replaces the old one as a whole. The zeroed rest ends a search after
            // the last copied entry, and a count of 0 leaves the map empty.
            std::memset(gModule->addressMap, 0, sizeof(gModule->addressMap));
            if (count > 0) std::memcpy(gModule->addressMap, pointer, size_t(count) * sizeof(AddressMapEntry));
        } else {
            std::memset(gModule->nameMap, 0, sizeof(gModule->nameMap));
            if (count > 0) std::memcpy(gModule->nameMap, pointer, size_t(count) * sizeof(NameMapEntry));
        }
        LeaveNetCriticalSection(nullptr);
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------- lookups

namespace {

// 0 while running, 1 when found, -1 when the lookup failed and -2 for a malformed numeric address.
int32_t LookupQuery(HostLookup* lookup) {
    return sys::AtomicLoad(&lookup->state);
}

void LookupFree(HostLookup* lookup) {
    NetFree(lookup);
}

void LookupRelease(HostLookup* lookup) {
    if (lookup == nullptr) return;
    // The caller and the lookup thread each set done once, and the one that finds it already set
    // is the second and frees the record. So the caller may release a lookup that is still
    // running.
    if (sys::AtomicExchange(&lookup->done, 1) != 0) LookupFree(lookup);
}

uint32_t LookupThreadMain(void* argument) {
    auto* lookup = static_cast<HostLookup*>(argument);
    uint32_t address = 0;
    const bool found = net::CurrentResolver().Lookup(lookup->name, &address);
    lookup->address = found ? address : 0;
    // Stored after the address, so a caller that reads 1 finds the address in place.
    sys::AtomicStore(&lookup->state, found ? 1 : -1);
    // From here on the record may belong to the caller alone or be freed, so the thread must not
    // touch it again.
    if (sys::AtomicExchange(&lookup->done, 1) != 0) LookupFree(lookup);
    return 0;
}

// Four decimal parts below 256 separated by '.', the last ended by the end.
bool ParseDotted(const char* text, uint32_t* address) {
    uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (*text < '0' || *text > '9') return false;
        uint32_t v = 0;
        while (*text >= '0' && *text <= '9') {
            v = v * 10 + uint32_t(*text - '0');
            // Checked after each digit, so a long run of digits is refused before the value can
            // overflow.
            if (v > 255) return false;
            ++text;
        }
        result = (result << 8) | v;
        if (part < 3) {
            if (*text != '.') return false;
            ++text;
        }
    }
    if (*text != 0) return false;
    *address = result;
    return true;
}

} // namespace

// Returns null for a null name, a negative time-out or lack of memory. Otherwise the caller gets a
// lookup that it polls through query and must hand back through release, even when it has failed.
HostLookup* SocketLookupHost(const char* name, int32_t timeoutMs) {
    if (timeoutMs < 0 || name == nullptr) return nullptr;
    auto* lookup = static_cast<HostLookup*>(NetAlloc(sizeof(HostLookup)));
    if (lookup == nullptr) return nullptr;
    std::memset(static_cast<void*>(lookup), 0, sizeof(HostLookup));
    lookup->query = LookupQuery;
    lookup->release = LookupRelease;
    // The thread works on its own copy, since the caller's text may be gone before the lookup
    // runs.
    CopyTextBounded(lookup->name, name, sizeof(lookup->name));
    bool numeric = true;
    for (const char* p = name; *p != 0; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') numeric = false;
    // Numeric text is settled here without a thread. An empty name also comes this way, fails to
    // parse and gets -2.
    if (numeric) {
        uint32_t address = 0;
        const bool ok = ParseDotted(name, &address);
        lookup->address = ok ? address : 0;
        lookup->state = ok ? 1 : -2;
        lookup->done = 1; // complete: the release frees it
        return lookup;
    }
    sys::Thread* thread = sys::Thread::Create(LookupThreadMain, lookup);
    // A missing thread shows up as a lookup that has already failed, so callers see it through the
    // same query as any other failure.
    if (thread == nullptr) {
        lookup->state = -1;
        lookup->done = 1;
        return lookup;
    }
    thread->SetName("NetLookup");
    if (!thread->Resume()) {
        lookup->state = -1;
        // The thread will not run to set its half of done, so it is set here; otherwise the
        // release would never free the record.
        lookup->done = 1;
    }
    thread->Release();
    return lookup;
}

// Works out which local address would be used toward a destination. The family and port of the
// result are those of the destination; one that is not IPv4 gives zeros and -3.
int32_t SocketLocalAddressFor(void* address, int32_t length, const void* destination,
                              int32_t destinationLength) {
    if (address == nullptr || destination == nullptr) return -1;
    if (length != destinationLength) return -1;
    net::SockAddr4 d{};
    if (destinationLength >= int32_t(sizeof(d))) std::memcpy(&d, destination, sizeof(d));
    if (destinationLength < int32_t(sizeof(d)) || d.family != net::kFamilyInet) {
        if (length > 0) std::memset(address, 0, size_t(length));
        return -3;
    }
    net::SockAddr4 out = d;
    const uint32_t override = gModule != nullptr ? gModule->localOverride : 0;
    if (override != 0) {
        out.address = SocketHtonl(override);
    } else if (SocketHtonl(d.address) != 0x7F000001u) {
        uint32_t found = net::LocalAddressToward(d.address, d.port);
        // When no address toward the destination is found, the host's own address serves instead.
        if (found == 0) found = net::OwnHostAddress();
        out.address = found;
    }
    std::memcpy(address, &out, sizeof(out));
    return 0;
}

// The destination merely steers the choice of local address. The result is in host order, 0 on
// failure.
uint32_t NetworkLocalAddress() {
    net::SockAddr4 d{};
    d.family = net::kFamilyInet;
    d.port = SocketHtons(79);
    d.address = SocketHtonl(0xC0A80101u);
    net::SockAddr4 out{};
    if (SocketLocalAddressFor(&out, sizeof(out), &d, sizeof(d)) != 0) return 0;
    return SocketHtonl(out.address);
}

// ---------------------------------------------------------------- network layer

namespace {

struct NetworkHook {
    void (*function)(void* context, uint32_t time);
    void* context;
};

bool gNetworkStarted = false;
int32_t gNetworkConnected = 0;
int32_t gNetworkOnline = 0;
NetworkHook gNetworkHooks[32];
uint32_t gNetworkLastIdle = 0;
// Holds '$', twelve hexadecimal digits and the terminator: 14 bytes.
char gMachineAddressText[14];
bool gMachineAddressMade = false;

} // namespace

int32_t NetworkStart() {
    // A second start is refused, so the connection flags of a running network are not reset.
    if (gNetworkStarted) return -1;
    SocketModuleStart(kHighestPriority);
    gNetworkConnected = 0;
    gNetworkOnline = 0;
    gNetworkStarted = true;
    return 0;
}

void NetworkConnect() {
    // Connecting sets just the two flags that NetworkStatus reports; the socket module is already
    // running since NetworkStart.
    gNetworkConnected = 1;
    gNetworkOnline = 1;
}

void NetworkDisconnect() {
    gNetworkConnected = 0;
    gNetworkOnline = 0;
}

// Passes no socket, so selectors that need one, such as 'ndly', return -1 through here.
int32_t NetworkControl(int32_t selector, int32_t value, int32_t /*ignored*/, void* pointer, void* pointer2) {
    if (!gNetworkStarted) return -1;
    return SocketControl(nullptr, selector, value, pointer, pointer2);
}

int32_t NetworkStatus(int32_t selector, int32_t /*value*/, void* buffer, int32_t length) {
    // Answered before the start check, so it can be used to find out whether the network is
    // started.
    if (selector == NetCode("open")) return gNetworkStarted ? 1 : 0;
    if (!gNetworkStarted) return -1;
    if (selector == NetCode("addr")) return int32_t(NetworkLocalAddress());
    if (selector == NetCode("bbnd")) return 1;
    // The state comes back as a four-character code in the return value, not as text in the
    // buffer.
    if (selector == NetCode("conn")) return gNetworkConnected ? NetCode("+onl") : NetCode("-dsc");
    if (selector == NetCode("macx")) {
        uint8_t mac[6];
        net::AdapterHardwareAddress(mac); // zeros when unreadable
        if (buffer != nullptr && length >= 6) std::memcpy(buffer, mac, 6);
        return 1;
    }
    if (selector == NetCode("onln")) return gNetworkOnline;
    if (selector == NetCode("type")) return 4;
    return -1;
}

// Closes the sockets that are still open, so their pointers must not be used afterwards. The hooks
// are cleared first.
int32_t NetworkShutdown() {
    std::memset(gNetworkHooks, 0, sizeof(gNetworkHooks));
    SocketModuleStop(0);
    gNetworkStarted = false;
    return 0;
}

void NetworkIdle() {
    if (!gNetworkStarted) return;
    const uint32_t now = NetTimeMs();
    // Limits the hooks to one round every 5 ms: after a round at 1000, a call at 1003 does nothing
    // and one at 1005 runs them.
    if (now - gNetworkLastIdle < 5) return;
    gNetworkLastIdle = now;
    for (NetworkHook& hook : gNetworkHooks)
        if (hook.function != nullptr) hook.function(hook.context, now);
}

// Made once after the network has started and then kept. Until then the result is an empty string,
// and a later call can still fill it in.
const char* GetMachineAddressText() {
    if (!gMachineAddressMade && gNetworkStarted) {
        uint8_t mac[6] = {};
        NetworkStatus(NetCode("macx"), 0, mac, sizeof(mac));
        BoundedFormat(gMachineAddressText, sizeof(gMachineAddressText), "$%02x%02x%02x%02x%02x%02x", mac[0],
                      mac[1], mac[2], mac[3], mac[4], mac[5]);
        gMachineAddressMade = true;
    }
    return gMachineAddressText;
}
