/*
 * Queues usage events in a ring and uploads them as comma-joined text lines over a packet
 * connection. TelemetryLogEvent checks, filters and cleans an event before Push stores it;
 * TelemetryUpdate, called repeatedly, reads server packets and decides when TelemetrySendBatch
 * moves events into a packet. An upload answer triggers the next batch, so a backlog drains
 * without waiting for the threshold or the interval. Nothing goes out until a server text is set
 * and TelemetryConnect has run, and the first batch opens the stream itself. Ring state and the
 * halt bit share one flags word, so changes after creation touch only their own bits.
 */
#include "online/service/telemetry/TelemetryClient.h"

#include "core/Format.h"
#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"
#include "net/socket/TagField.h"
#include "online/service/Allocator.h"

#include <cstring>

namespace {

constexpr uint32_t kAny = uint32_t(NetCode("****"));
constexpr uint32_t kUploadKind = uint32_t(NetCode("&lgr"));
constexpr uint32_t kGreetingKind = uint32_t(NetCode("&beg"));
constexpr int32_t kMissing = NetCode("miss");

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Codes go into the upload line as raw characters, so a zero byte or a comma accepted here would
// cut or split the line.
bool ValidCode(uint32_t code) {
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        if (!IsAlnum(char(code >> shift))) return false;
    return true;
}

// Letters, digits and "+-./=_~" stay; everything else becomes '_'.
void CleanText(const char* text, char* out) {
    // Null text gives an empty string. A comma must not survive, since it separates lines in a
    // batch: "a,b c" becomes "a_b_c". The zero test comes first because strchr would also find the
    // terminator.
    int32_t n = 0;
    for (; text != nullptr && text[n] != 0 && n < 15; ++n) {
        const char c = text[n];
        const bool keep = IsAlnum(c) || std::strchr("+-./=_~", c) != nullptr;
        out[n] = keep ? c : '_';
    }
    out[n] = 0;
}

bool Matches(uint32_t entry, uint32_t value) {
    return entry == kAny || entry == value;
}

// Every entry is examined; the last match decides, 1 when none matched.
bool Allowed(const TelemetryClient* c, uint32_t category, uint32_t code) {
    // Order matters: a refusal of '****'/'****' followed by an entry with result 1 for
    // 'HDWR'/'****' lets only HDWR events through, while the reverse order refuses everything.
    int32_t verdict = 1;
    for (int32_t i = 0; i < c->filterCount; ++i) {
        const TelemetryFilter& f = c->filters[i];
        if (Matches(f.category, category) && Matches(f.code, code)) verdict = f.result;
    }
    return verdict == 1;
}

// Callbacks run synchronously inside Push, Pop and TelemetryUpdate, after the flags they report on
// have been changed.
void Notify(TelemetryClient* c, TelemetryNotice which) {
    if (c->notify[which] != nullptr) c->notify[which](c, c->notifyContext[which]);
}

// The country is disabled when it is one of the list's two-letter entries.
void CheckCountry(TelemetryClient* c) {
    // Cleared first, so an empty country or a list without a match also undoes an earlier verdict.
    c->disabled = false;
    if (c->country[0] == 0) return;
    for (const char* p = c->disabledList; *p != 0;) {
        if (!IsAlnum(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (IsAlnum(*p))
            ++p;
        // Only a whole two-letter entry counts: for country US the list "CA,US" matches, but "USA"
        // does not.
        if (p - start == 2 && start[0] == c->country[0] && start[1] == c->country[1]) {
            c->disabled = true;
            return;
        }
    }
}

bool Halted(const TelemetryClient* c) {
    return (c->flags & kTelemetryRingHalted) != 0;
}

// Holds back the uploads that TelemetryUpdate and TelemetryDisconnect start. TelemetryLogEvent
// does not ask, so events still collect in the ring meanwhile.
bool Sending(const TelemetryClient* c) {
    return !Halted(c) && !c->disabled && !c->switchedOff;
}

int32_t Push(TelemetryClient* c, const TelemetryEvent& event) {
    // writeIndex names the newest event rather than the next free slot, so the first event goes to
    // slot 0 without advancing it.
    if ((c->flags & kTelemetryRingEmpty) != 0) {
        c->readIndex = 0;
        c->writeIndex = 0;
        c->flags &= ~uint32_t(kTelemetryRingEmpty);
    } else if ((c->flags & kTelemetryRingFull) != 0) {
        if (!c->overwrite) return -2;
        // In a full ring the oldest event sits just after the newest, so both indices move and the
        // new event replaces the oldest. With capacity 4, read 0 and write 3 become read 1 and
        // write 0.
        c->readIndex = (c->readIndex + 1) % c->capacity;
        c->writeIndex = (c->writeIndex + 1) % c->capacity;
    } else {
        c->writeIndex = (c->writeIndex + 1) % c->capacity;
    }
    c->ring[c->writeIndex] = event;
    // The notice marks the change to full; overwriting in a ring that is already full does not
    // repeat it.
    if ((c->flags & kTelemetryRingFull) == 0 && (c->writeIndex + 1) % c->capacity == c->readIndex) {
        c->flags |= kTelemetryRingFull;
        Notify(c, kTelemetryNoticeFull);
    }
    return 0;
}

void Pop(TelemetryClient* c) {
    if ((c->flags & kTelemetryRingEmpty) != 0) return;
    c->flags &= ~uint32_t(kTelemetryRingFull);
    // Equal indices in a ring that is not empty mean one event is left. The indices then stay put,
    // and only the flag tells an empty ring from one holding a single event.
    if (c->readIndex == c->writeIndex) {
        c->flags |= kTelemetryRingEmpty;
        Notify(c, kTelemetryNoticeEmpty);
        return;
    }
    c->readIndex = (c->readIndex + 1) % c->capacity;
}

// The length a value takes in a tag-field text: escaped bytes take three.
int32_t EscapedLength(const char* text) {
    // For example, "a=b" counts as 5: two plain bytes and one escaped.
    int32_t n = 0;
    for (; *text != 0; ++text) {
        const uint8_t b = uint8_t(*text);
        n += (b < 32 || b == '"' || b == '%' || b == '=' || b >= 127) ? 3 : 1;
    }
    return n;
}

// A name=value entry at most: name, '=', two quotes, line feed.
int32_t EntryLength(const char* name, const char* value) {
    return int32_t(std::strlen(name)) + 4 + EscapedLength(value);
}

bool StreamConnected(PacketConn* pc) {
    // A connection still being set up counts as connected, so a second batch does not restart it.
    const int32_t state = PacketConnStatus(pc, NetCode("stat"), nullptr, 0);
    return state == kPacketConnected || state == kPacketConnecting;
}

// A connection's first packet carries "AUTH"; the connection is started
// first when it is not under way.
void SendTagged(TelemetryClient* c) {
    if (!StreamConnected(c->conn)) {
        // AUTH joins the STR entry already in the tag buffer. TelemetrySendBatch reserves room for
        // it in each batch, because the connection state is looked at only here.
        TagFieldSetString(c->tags, sizeof(c->tags), "AUTH", c->auth);
        PacketConnUnconnect(c->conn);
        PacketConnConnect(c->conn, nullptr, c->address, c->port);
    }
    PacketConnSend(c->conn, kUploadKind, 0, c->tags, int32_t(std::strlen(c->tags)) + 1);
}

} // namespace

TelemetryClient* TelemetryCreate(int32_t capacity, int32_t overwrite) {
    if (capacity < 0) return nullptr;
    if (capacity == 0) capacity = kTelemetryDefaultCapacity;
    auto* c = static_cast<TelemetryClient*>(Zorv::Allocator::Alloc(sizeof(TelemetryClient)));
    if (c == nullptr) return nullptr;
    std::memset(c, 0, sizeof(*c));
    c->ring =
        static_cast<TelemetryEvent*>(Zorv::Allocator::Alloc(uint32_t(capacity) * sizeof(TelemetryEvent)));
    if (c->ring == nullptr) {
        Zorv::Allocator::Free(c);
        return nullptr;
    }
    c->capacity = capacity;
    c->flags = kTelemetryRingEmpty;
    c->overwrite = overwrite != 0;
    // Three quarters of the ring, at least 1: 64 slots give 48, while a single slot would give 0
    // and make even an empty ring due.
    c->threshold = capacity * 75 / 100 > 0 ? capacity * 75 / 100 : 1;
    c->intervalMs = kTelemetryDefaultIntervalMs;
    c->lastSendMs = NetTimeMs();
    return c;
}

void TelemetryDestroy(TelemetryClient* client) {
    if (client == nullptr) return;
    // Must come before the ring is freed, since disconnecting may still send a batch from it.
    TelemetryDisconnect(client);
    Zorv::Allocator::Free(client->ring);
    Zorv::Allocator::Free(client);
}

int32_t TelemetrySetServer(TelemetryClient* client, const char* text) {
    if (client == nullptr || text == nullptr) return kMissing;
    const char* parts[4] = {};
    int32_t lengths[4] = {};
    const char* p = text;
    // The first three parts end at a comma and the fourth takes the rest, so the authentication
    // text may itself contain commas. An empty part counts as missing.
    for (int32_t i = 0; i < 4; ++i) {
        const char* end = i < 3 ? std::strchr(p, ',') : p + std::strlen(p);
        if (end == nullptr || end == p) return kMissing;
        parts[i] = p;
        lengths[i] = int32_t(end - p);
        p = end + 1;
    }
    // The last check before anything is stored, so a refused text leaves the previous server
    // settings in place. A locale of "enUS" gives country "US".
    if (lengths[2] < 4) return kMissing;
    char number[16];
    const int32_t n = lengths[1] < 15 ? lengths[1] : 15;
    std::memcpy(number, parts[1], size_t(n));
    number[n] = 0;
    client->address = TagFieldGetAddress(parts[0], 0);
    client->port = TagFieldGetNumber(number, 0);
    client->country[0] = parts[2][2];
    client->country[1] = parts[2][3];
    client->country[2] = 0;
    const int32_t a = lengths[3] < 127 ? lengths[3] : 127;
    std::memcpy(client->auth, parts[3], size_t(a));
    client->auth[a] = 0;
    // Upload lines count their time from this moment.
    client->serverSetMs = NetTimeMs();
    CheckCountry(client);
    return 0;
}

int32_t TelemetryConnect(TelemetryClient* client) {
    if (client == nullptr) return 0;
    // A second call keeps the existing connection object. No stream is opened here; SendTagged
    // does that with the first batch.
    if (client->conn == nullptr) client->conn = PacketConnCreate(kTelemetryBufferSize);
    if (client->conn == nullptr) return 0;
    client->connected = true;
    return 1;
}

void TelemetryDisconnect(TelemetryClient* client) {
    if (client == nullptr || client->conn == nullptr) return;
    // At most one batch goes out here. It has to be queued before the update and the unconnect
    // below, and events beyond it stay in the ring.
    if (client->connected && Sending(client)) TelemetrySendBatch(client);
    PacketConnUpdate(client->conn);
    PacketConnUnconnect(client->conn);
    PacketConnDestroy(client->conn);
    client->conn = nullptr;
    client->connected = false;
}

int32_t TelemetryLogEvent(TelemetryClient* client, uint32_t category, uint32_t code, const char* text) {
    if (client == nullptr || !ValidCode(category) || !ValidCode(code)) return -1;
    // Filters run before the event is built, so a refused event neither takes a slot nor marks the
    // client as pending.
    if (!Allowed(client, category, code)) return -1;
    TelemetryEvent event;
    event.category = category;
    event.code = code;
    event.time = NetTimeMs() / 1000;
    CleanText(text, event.text);
    const int32_t result = Push(client, event);
    if (result == 0) client->pending = true;
    return result;
}

int32_t TelemetryFormatLine(const TelemetryClient* client, const TelemetryEvent& e, char* line,
                            int32_t size) {
    auto ch = [](uint32_t v, int32_t shift) { return char(v >> shift); };
    // An event logged at second 20 with serverSetMs 12500 and no marker reads
    // "00000008/-/HDWR/UPNP/yes". Empty text becomes "-", so the last field is never blank.
    return FormatStringN(line, size, "%08X/%c/%c%c%c%c/%c%c%c%c/%s", e.time - client->serverSetMs / 1000,
                         client->marker != 0 ? client->marker : '-', ch(e.category, 24), ch(e.category, 16),
                         ch(e.category, 8), ch(e.category, 0), ch(e.code, 24), ch(e.code, 16), ch(e.code, 8),
                         ch(e.code, 0), e.text[0] != 0 ? e.text : "-");
}

void TelemetrySendBatch(TelemetryClient* c) {
    if (c == nullptr || c->auth[0] == 0) return;
    if ((c->flags & kTelemetryRingEmpty) != 0) {
        // Restarting the interval on an empty ring keeps TelemetryUpdate from calling here on each
        // poll once the interval has passed.
        c->lastSendMs = NetTimeMs();
        return;
    }
    // Returns before popping, so events wait in the ring until a server and a connection exist.
    if (c->address == 0 || c->port == 0 || c->conn == nullptr) return;
    // The lines that fit beside "AUTH" in the tag-field buffer (escaped
    // texts grow), 21 at most.
    const int32_t room = int32_t(sizeof(c->tags)) - 1 - EntryLength("AUTH", c->auth) - EntryLength("STR", "");
    // Two lengths are tracked: used is the raw size in output, escaped the size the same text
    // takes in tags. With a plain 100-character auth the room is 908, so lines whose text is
    // fifteen '=' (66 escaped, plus a comma) stop after 13 instead of 21.
    int32_t used = 0;
    int32_t escaped = 0;
    c->output[0] = 0;
    for (int32_t lines = 0; lines < kTelemetryBatchLines && (c->flags & kTelemetryRingEmpty) == 0; ++lines) {
        char line[48];
        const int32_t n = TelemetryFormatLine(c, c->ring[c->readIndex], line, sizeof(line));
        const int32_t grow = EscapedLength(line) + (used > 0 ? 1 : 0);
        // The 2 covers the separating comma and the terminating zero. A line that does not fit
        // stays in the ring for the next batch.
        if (escaped + grow > room || used + n + 2 > int32_t(sizeof(c->output))) break;
        if (used > 0) c->output[used++] = ',';
        std::memcpy(c->output + used, line, size_t(n) + 1);
        used += n;
        escaped += grow;
        // Events leave the ring as they are copied, so the empty notice can run before the packet
        // is handed to the connection.
        Pop(c);
    }
    TagFieldSetupAppend(c->tags, sizeof(c->tags), nullptr, 0);
    TagFieldSetString(c->tags, sizeof(c->tags), "STR", c->output);
    SendTagged(c);
    c->lastSendMs = NetTimeMs();
}

void TelemetryHandlePacket(TelemetryClient* c, uint32_t kind, const char* body) {
    if (c == nullptr) return;
    if (kind == kGreetingKind) {
        if (!c->awaitingGreeting) return;
        const int32_t ident = TagFieldGetNumber(body != nullptr ? TagFieldFind(body, "IDENT") : nullptr, -1);
        // Cleared before the callback, which may therefore ask for another greeting through
        // TelemetrySetGreeting.
        c->awaitingGreeting = false;
        if (c->greeting != nullptr) c->greeting(c, c->greetingContext, ident);
    } else if (kind == kUploadKind && (c->flags & kTelemetryRingEmpty) == 0) {
        TelemetrySendBatch(c);
    }
}

void TelemetryUpdate(TelemetryClient* c) {
    if (c == nullptr || !c->connected || c->conn == nullptr) return;
    PacketConnUpdate(c->conn);
    uint32_t kind = 0;
    const uint8_t* body = nullptr;
    while (PacketConnPeek(c->conn, &kind, nullptr, &body) >= 0) {
        TelemetryHandlePacket(c, kind, reinterpret_cast<const char*>(body));
        // The packet is only peeked above and dropped here, after handling, because body is used
        // in place without a copy.
        PacketConnRecv(c->conn, nullptr, nullptr, nullptr, 0);
    }
    // An empty ring is not enough: the connection's output must have drained too. Clearing pending
    // first gives one notice per run of logged events.
    if (c->pending && (c->flags & kTelemetryRingEmpty) != 0 &&
        PacketConnStatus(c->conn, NetCode("obuf"), nullptr, 0) == 0) {
        c->pending = false;
        Notify(c, kTelemetryNoticeAllSent);
    }
    if (!Sending(c)) return;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x100 is 512.
    if (TelemetryCount(c) >= c->threshold || NetTimeMs() - c->lastSendMs > c->intervalMs)
        TelemetrySendBatch(c);
}

int32_t TelemetryControl(TelemetryClient* c, uint32_t selector, int32_t value, const char* text) {
    if (c == nullptr) return 0;
    // Null text empties the list, and the country is judged again at once.
    if (selector == uint32_t(NetCode("cdbl"))) {
        FormatStringN(c->disabledList, sizeof(c->disabledList), "%s", text != nullptr ? text : "");
        CheckCountry(c);
    } else if (selector == uint32_t(NetCode("halt"))) {
        if (value != 0)
            c->flags |= kTelemetryRingHalted;
        else
            c->flags &= ~uint32_t(kTelemetryRingHalted);
    } else if (selector == uint32_t(NetCode("logc"))) {
        const bool ok = value == 0 || value == '+' || value == '-' || value == '=' || value == '~' ||
                        (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') ||
                        (value >= 'a' && value <= 'z');
        if (!ok) return -1;
        c->marker = char(value);
    } else if (selector == uint32_t(NetCode("thrs"))) {
        if (value <= 100) {
            // A percentage of the capacity: 50 of 64 slots gives 32. Zero and negative values give
            // 1, and values above 100 are ignored.
            const int32_t t = c->capacity * value / 100;
            c->threshold = t > 0 ? t : 1;
        }
    } else if (selector == uint32_t(NetCode("time"))) {
        if (value >= 0) c->intervalMs = uint32_t(value);
    } else if (selector == uint32_t(NetCode("unbl"))) {
        c->switchedOff = value <= 0;
    }
    return 0;
}

int32_t TelemetryCount(const TelemetryClient* c) {
    if ((c->flags & kTelemetryRingEmpty) != 0) return 0;
    if ((c->flags & kTelemetryRingFull) != 0) return c->capacity;
    // Both ends are counted, across the wrap: with capacity 64, read 60 and write 2 the result is
    // 7. The empty case must be caught first, since its equal indices would count as 1.
    return (c->writeIndex - c->readIndex + c->capacity) % c->capacity + 1;
}

int32_t TelemetryStatus(TelemetryClient* c, uint32_t selector, void* buffer, int32_t length) {
    if (c == nullptr) return -1;
    switch (selector) {
    case uint32_t(NetCode("ctry")):
        return c->disabled ? 0 : 1;
    case uint32_t(NetCode("evth")):
        return c->readIndex;
    case uint32_t(NetCode("evtt")):
        return c->writeIndex;
    case uint32_t(NetCode("full")):
        return (c->flags & kTelemetryRingFull) != 0 ? 1 : 0;
    case uint32_t(NetCode("halt")):
        return Halted(c) ? 1 : 0;
    case uint32_t(NetCode("locl")):
        // The return value tells whether a country is set; the copy is optional and is cut to the
        // buffer's length.
        if (buffer != nullptr && length > 0)
            FormatStringN(static_cast<char*>(buffer), length, "%s", c->country);
        return c->country[0] != 0 ? 0 : -1;
    case uint32_t(NetCode("maxe")):
        return c->capacity;
    case uint32_t(NetCode("mflt")):
        return kTelemetryMaxFilters;
    case uint32_t(NetCode("mpty")):
        return (c->flags & kTelemetryRingEmpty) != 0 ? 1 : 0;
    case uint32_t(NetCode("nabl")):
        return Sending(c) ? 1 : 0;
    case uint32_t(NetCode("nflt")):
        return c->filterCount;
    case uint32_t(NetCode("nume")):
        return TelemetryCount(c);
    case uint32_t(NetCode("ssiz")):
        return c->capacity * int32_t(sizeof(TelemetryEvent)) + 12;
    case uint32_t(NetCode("time")):
        return int32_t(c->intervalMs);
    default:
        return -1;
    }
}

int32_t TelemetryAddFilter(TelemetryClient* c, uint32_t category, uint32_t code, int32_t result) {
    if (c == nullptr || c->filterCount >= kTelemetryMaxFilters) return -1;
    // Entries are appended and never merged, so a later one overrides earlier ones that match the
    // same event.
    c->filters[c->filterCount++] = TelemetryFilter{category, code, result};
    return 0;
}

void TelemetrySetNotify(TelemetryClient* c, TelemetryNotice which, TelemetryNotify function, void* context) {
    // The value indexes both three-element arrays, so anything outside the enum's range is
    // dropped.
    if (c == nullptr || which < kTelemetryNoticeFull || which > kTelemetryNoticeAllSent) return;
    c->notify[which] = function;
    c->notifyContext[which] = context;
}

void TelemetrySetGreeting(TelemetryClient* c, TelemetryGreeting function, void* context) {
    if (c == nullptr) return;
    c->greeting = function;
    c->greetingContext = context;
    c->awaitingGreeting = true;
}
