#pragma once
// The socket library's lowest layer: recursive locks that can be tried
// without waiting, the millisecond clock, the idle thread with its callback
// list, and the socket module (non-blocking sockets, one receive thread for
// datagram and raw sockets with one buffer per socket, periodic and arrival
// callbacks, host lookups on threads of their own, virtual datagram ports),
// the small network layer on top of it, and the address and text routines
// shared by every protocol module.
//
// Results are negative codes: -2 not connected, -5 unreachable, -6 refused,
// -7 other failure, -11 invalid argument or no handle.
#include <cstdarg>
#include <cstdint>

#include "platform/sys/CriticalSection.h"

// A four-character code: its bytes, most significant first, spell the code.
constexpr int32_t NetCode(const char (&code)[5]) {
    return int32_t((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                   (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}

// ---------------------------------------------------------------- allocation

// Every record of the library is allocated through one pair of functions,
// which the service layer installs. Without them the C heap is used after
// printing "no ZORV allocator defined\n".
using NetAllocFunction = void* (*)(uint32_t size, int32_t flags);
using NetFreeFunction = void (*)(void* block, int32_t flags);
void SetNetAllocator(NetAllocFunction allocate, NetFreeFunction release);
void* NetAlloc(uint32_t size, int32_t flags = 0);
void NetFree(void* block, int32_t flags = 0);

// ---------------------------------------------------------------- locks

struct NetCriticalSection {
    volatile uint32_t owner; // id of the holding thread, 0 when free
    uint32_t depth;          // the owner's recursion count
    volatile int32_t busy;   // 1 while taken
    // The system lock, constructed by InitNetCriticalSection.
    alignas(platform::sys::CriticalSection) unsigned char section[sizeof(platform::sys::CriticalSection)];
};

// A null lock means the library's default lock. The name is a label only.
void InitNetCriticalSection(NetCriticalSection* lock, const char* name);
void DestroyNetCriticalSection(NetCriticalSection* lock);
// 1 when taken, 0 at once when another thread holds the lock.
int32_t TryEnterNetCriticalSection(NetCriticalSection* lock);
void EnterNetCriticalSection(NetCriticalSection* lock);
void LeaveNetCriticalSection(NetCriticalSection* lock);

// ---------------------------------------------------------------- clock, idle

// Milliseconds of the tick count; compare readings by unsigned difference.
uint32_t NetTimeMs();

using IdleCallback = void (*)(void* context);
void IdleThreadStart(int32_t priority);
void IdleThreadStop();
// 0, or -1 when the function is null or the 32-entry list is full.
int32_t IdleCallbackAdd(IdleCallback function, void* context);
// Index of the entry cleared, or the entry count when none matched.
int32_t IdleCallbackRemove(IdleCallback function, void* context);
// Returns once a pass of the idle list that is under way has ended.
void IdleCallbackSync();
// One pass over the list; skipped when another thread holds the list.
void IdleCallbackRunAll();

// ---------------------------------------------------------------- sockets

struct Socket;

// Called with (socket, 0, context) when a datagram arrives (mask bit value 2)
// or when the period has passed.
using SocketCallback = int32_t (*)(Socket* socket, int32_t reason, void* context);
constexpr int32_t kSocketCallbackOnReceive = 2;

// The largest datagram and the size of each socket's receive buffer.
constexpr int32_t kSocketMaxDatagram = 1264;

// Starts the module once (priority on the -2 … 2 scale of platform threads).
void SocketModuleStart(int32_t priority);
// Closes every socket and stops the threads. The argument keeps the system's
// network layer started (kept for callers; the POSIX layer has nothing to
// stop).
void SocketModuleStop(int32_t keepNetworkLayer);

// family 2, kind 1 stream / 2 datagram / 3 raw. Null when refused (raw
// sockets need privilege).
Socket* SocketOpen(int32_t family, int32_t kind, int32_t protocol);
// 0, or -1 when the socket is not open. Closing a socket inside its own
// arrival callback is carried out once the callback has returned.
int32_t SocketClose(Socket* socket);
int32_t SocketCloseEx(Socket* socket, int32_t closeHandle);
int32_t SocketBind(Socket* socket, const void* address, int32_t length);
// Makes a bound stream socket accept connections: 0 or an error code.
int32_t SocketListen(Socket* socket, int32_t backlog);
int32_t SocketConnect(Socket* socket, const void* address, int32_t length);
Socket* SocketAccept(Socket* socket, void* address, int32_t* length);
// Bytes sent, 0 when the send would block, or an error code.
int32_t SocketSendTo(Socket* socket, const void* data, int32_t length, int32_t flags, const void* address,
                     int32_t addressLength);
// Bytes, 0 when nothing has arrived yet, -1 when nothing is waiting or
// outstanding (a stream's peer has closed), or an error code.
int32_t SocketReceiveFrom(Socket* socket, void* buffer, int32_t size, int32_t flags, void* address,
                          int32_t* addressLength);
int32_t SocketInfo(Socket* socket, int32_t selector, int32_t value, void* buffer, int32_t length);
// An entry of the host-name table that "xnam" reads (SocketInfo) and writes
// (SocketControl, value = entries): a wildcard pattern and the address (host
// order) its matches are sent to when not 0; the table ends at the first
// empty pattern.
struct SocketNameMapEntry {
    char pattern[96];
    uint32_t replacement;
    uint16_t value1;
    uint16_t value2;
};
static_assert(sizeof(SocketNameMapEntry) == 104, "name map entries are 104 bytes");
constexpr int32_t kSocketMapEntries = 32;
int32_t SocketControl(Socket* socket, int32_t selector, int32_t value, void* pointer, void* pointer2);
int32_t SocketSetCallback(Socket* socket, int32_t mask, int32_t periodMs, void* context,
                          SocketCallback function);

// The send hook runs before every send: a positive result is the send's
// result.
using SocketSendHook = int32_t (*)(Socket* socket, int32_t kind, const void* data, int32_t length,
                                   const void* address, void* context);

// A host-name lookup. Query and release through the record's own functions.
struct HostLookup {
    volatile int32_t state;    // 1 found, 0 pending, -1 not found, -2 malformed dotted address
    volatile uint32_t address; // host order
    int32_t (*query)(HostLookup* lookup);
    void (*release)(HostLookup* lookup);
    char name[64];
    volatile int32_t done; // set by the lookup thread and by the release
};
// Null when the time-out is negative.
HostLookup* SocketLookupHost(const char* name, int32_t timeoutMs);

// 0, -1 when the lengths differ, -3 when the destination is not IPv4.
int32_t SocketLocalAddressFor(void* address, int32_t length, const void* destination,
                              int32_t destinationLength);
// The local address toward 192.168.1.1 port 79, host order.
uint32_t NetworkLocalAddress();

// ---------------------------------------------------------------- network layer

int32_t NetworkStart();
void NetworkConnect();
void NetworkDisconnect();
int32_t NetworkControl(int32_t selector, int32_t value, int32_t ignored, void* pointer, void* pointer2);
int32_t NetworkStatus(int32_t selector, int32_t value, void* buffer, int32_t length);
int32_t NetworkShutdown();
void NetworkIdle();
const char* GetMachineAddressText();

// ---------------------------------------------------------------- addresses, texts

uint16_t SocketHtons(uint16_t value);
uint32_t SocketHtonl(uint32_t value);
int32_t SocketAddressCompare(const void* a, const void* b);
// Both read or write the address bytes (4 to 7) of a 16-byte IPv4 socket
// address.
int32_t SocketAddressFromText(void* socketAddress, const char* text);
char* SocketAddressToText(const void* socketAddress, char* buffer, int32_t size);
const char* SocketAddressText(uint32_t address);
int32_t ParseAddressPortText(uint32_t* address, int32_t* port, int32_t* extra, const char* text);
int32_t BoundedFormat(char* buffer, int32_t size, const char* format, ...);
int32_t BoundedFormatV(char* buffer, int32_t size, const char* format, va_list args);
const char* FindTextNoCase(const char* text, const char* find);
int32_t CompareTextNoCase(const char* a, const char* b);
int32_t CompareTextNoCaseN(const char* a, const char* b, int32_t count);
void CopyTextBounded(char* destination, const char* source, int32_t size);
void CopyTextCount(char* destination, int32_t size, const char* source, int32_t count);
void AppendTextBounded(char* destination, const char* source, int32_t size);
int32_t HashTextXor(const char* text);
// Whether text matches pattern, compared from the ends ('*' matches the
// rest of the text's beginning).
bool SocketWildcardMatch(const char* text, const char* pattern);
// Winsock result to library code.
int32_t SocketTranslateError(int32_t result, int32_t error);
