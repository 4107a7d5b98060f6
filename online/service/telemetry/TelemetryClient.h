#pragma once
// The telemetry event client: small usage events (a four-character
// category, a four-character code and a short text) kept in a ring,
// filtered, and uploaded in batches of up to 21 lines over a framed packet
// connection. A batch goes when the ring is three-quarters full or the send
// interval has passed; each further batch follows the server's answer.
//
// Four-character codes hold their first character in the most significant
// byte (NetCode). Polled from the game thread; never blocks.
#include <cstdint>

struct PacketConn;

struct TelemetryEvent {
    uint32_t category;
    uint32_t code;
    uint32_t time; // seconds of NetTimeMs when logged
    char text[16]; // up to 15 cleaned characters and a zero
};
static_assert(sizeof(TelemetryEvent) == 28);

struct TelemetryFilter {
    uint32_t category; // '****' matches any
    uint32_t code;     // '****' matches any
    int32_t result;    // 1 allows, anything else refuses
};

struct TelemetryClient;
using TelemetryNotify = void (*)(TelemetryClient* client, void* context);
// The server's greeting: its "IDENT" number, -1 when absent.
using TelemetryGreeting = void (*)(TelemetryClient* client, void* context, int32_t ident);

enum TelemetryRingFlags : uint32_t {
    kTelemetryRingEmpty = 1,
    kTelemetryRingFull = 2,
    kTelemetryRingHalted = 4,
};

enum TelemetryNotice : int32_t {
    kTelemetryNoticeFull = 0,
    kTelemetryNoticeEmpty = 1,
    kTelemetryNoticeAllSent = 2,
};

constexpr int32_t kTelemetryMaxFilters = 32;
constexpr int32_t kTelemetryDefaultCapacity = 64;
constexpr int32_t kTelemetryBatchLines = 21;
constexpr uint32_t kTelemetryDefaultIntervalMs = 15000;
constexpr int32_t kTelemetryBufferSize = 8192;

struct TelemetryClient {
    PacketConn* conn; // made by TelemetryConnect
    bool connected;
    uint32_t address; // host order
    int32_t port;
    char auth[128];
    uint32_t serverSetMs; // NetTimeMs when the server text was set
    char country[3];      // two letters, empty when none is set
    char disabledList[1024];
    bool disabled;    // the country is in the disabled list
    bool switchedOff; // 'unbl' 0 or below
    char marker;      // 0 = none

    TelemetryFilter filters[kTelemetryMaxFilters];
    int32_t filterCount;

    TelemetryEvent* ring;
    int32_t capacity;
    int32_t readIndex;
    int32_t writeIndex; // the newest event
    uint32_t flags;     // TelemetryRingFlags
    bool overwrite;     // when full: drop the oldest instead of refusing

    int32_t threshold;
    uint32_t intervalMs;
    uint32_t lastSendMs;
    bool pending; // something was queued since the last completed send

    bool awaitingGreeting;
    TelemetryGreeting greeting;
    void* greetingContext;
    TelemetryNotify notify[3];
    void* notifyContext[3];

    char output[1024];
    char tags[1024];
};

// Capacity 0 means 64. Null when memory is short or the capacity is
// negative.
TelemetryClient* TelemetryCreate(int32_t capacity, int32_t overwrite);
// Sends what is due, drops the connection and frees the client.
void TelemetryDestroy(TelemetryClient* client);
// "address,port,locale,auth": 0, or 'miss' when a part is missing. The
// locale's third and fourth characters are the country code.
int32_t TelemetrySetServer(TelemetryClient* client, const char* text);
// 1, or 0 when the packet connection cannot be made.
int32_t TelemetryConnect(TelemetryClient* client);
// Sends what is due, then drops and destroys the packet connection.
void TelemetryDisconnect(TelemetryClient* client);
// 0 when queued; -1 refused (a code character that is not an ASCII letter
// or digit, or the filters); -2 when the ring is full without overwriting.
int32_t TelemetryLogEvent(TelemetryClient* client, uint32_t category, uint32_t code, const char* text);
void TelemetryUpdate(TelemetryClient* client);
// One server packet (its body a zero-terminated tag-field text): '&beg'
// gives its "IDENT" (-1 when absent) to an awaited greeting; '&lgr' sends
// the next batch while events remain; other kinds are dropped.
void TelemetryHandlePacket(TelemetryClient* client, uint32_t kind, const char* body);
int32_t TelemetryControl(TelemetryClient* client, uint32_t selector, int32_t value, const char* text);
int32_t TelemetryStatus(TelemetryClient* client, uint32_t selector, void* buffer, int32_t length);
// Pops up to 21 events and sends them when address, connection and
// authentication exist.
void TelemetrySendBatch(TelemetryClient* client);

// 0, or -1 when all 32 entries are taken.
int32_t TelemetryAddFilter(TelemetryClient* client, uint32_t category, uint32_t code, int32_t result);
void TelemetrySetNotify(TelemetryClient* client, TelemetryNotice which, TelemetryNotify function,
                        void* context);
// The callback runs for the next greeting.
void TelemetrySetGreeting(TelemetryClient* client, TelemetryGreeting function, void* context);
// Number of queued events.
int32_t TelemetryCount(const TelemetryClient* client);
// Formats one event as an upload line (at most 37 characters); the length.
int32_t TelemetryFormatLine(const TelemetryClient* client, const TelemetryEvent& event, char* line,
                            int32_t size);
