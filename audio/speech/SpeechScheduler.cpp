/*
 * Chooses and speaks sentences by interpreting binary event databases and sample banks in place. A
 * posted argument block becomes a row; servicing a channel picks its best row, builds a sentence
 * with one bank entry per slot and keeps it in the channel, and speaking sends its phrases to the
 * sample callback. The single State object holds the rows, channels, registries, random generator
 * and the build buffer shared by all channels, and nothing here locks it. The allocator must be
 * set before SpeechSched_Init, and the hooks after it because it clears them. Registered databases
 * and banks are written to as well as read, so their memory has to stay writable and in place
 * while they are in use.
 */
#include "audio/speech/SpeechScheduler.h"

#include "audio/engine/modules/Vrisk.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <vector>

using namespace Speech;

namespace {

// ---- Little-endian reads and the layouts ------------------------------------------

uint16_t U16(const uint8_t* p) {
    // Assembled from bytes, so the address needs no alignment and the host's byte order doesn't
    // matter.
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
constexpr uint32_t Align4(uint32_t v) {
    return (v + 3u) & ~3u;
}

// Where the parts of a bank header lie (offsets from its start).
struct BankLayout {
    // Unlike the other members this is a count, the feature columns per entry, and not an offset.
    uint32_t features = 0;
    uint32_t entries = 0;
    uint32_t accepted = 0;
    uint32_t groups = 0;  // the group count byte, then the enabled bits
    uint32_t history = 0; // the write index, then the entries
    uint32_t copyBits = 0;
    uint32_t end = 0;
};

// Byte 2 carries two things: its top bit tells whether the bank has entry groups, and the low
// seven bits give the number of feature columns.
bool Grouped(const uint8_t* h) {
    return (h[2] & 0x80) != 0;
}
uint32_t FeatureCount(const uint8_t* h) {
    return h[2] & 0x7Fu;
}
uint32_t EntryCount(const uint8_t* h) {
    return h[3];
}
uint32_t HistoryLength(const uint8_t* h) {
    return h[8];
}
// The byte holds the unit less one, in steps of 256 bytes: 0 means 256 and 7 means 2048.
uint32_t Unit(const uint8_t* h) {
    return (uint32_t(h[9]) + 1u) * 256u;
}
uint32_t EndPosition(const uint8_t* h) {
    return U16(h + 10);
}
// 0xFFFF marks a bank without copy bits and is read as zero copies, so LayoutOf adds no bytes for
// them. HasCopies tells that case from a stored zero.
uint32_t Copies(const uint8_t* h) {
    const uint32_t c = U16(h + 12);
    return c == 0xFFFFu ? 0u : c;
}
bool HasCopies(const uint8_t* h) {
    return U16(h + 12) != 0xFFFFu;
}
int32_t Version(const uint8_t* h) {
    return int32_t(U32(h + 4));
}

// Each part starts where the one before it ends. With 3 features, 5 entries, groups, a history of
// 4 and 2 copies: entries at 16, accepted at 44 (41 rounded up), groups at 56, history at 58, copy
// bits at 63 and the end at 65.
BankLayout LayoutOf(const uint8_t* h) {
    BankLayout l;
    const uint32_t f = FeatureCount(h), m = EntryCount(h);
    l.features = f;
    l.entries = 16;
    l.accepted = Align4(16 + m * (2 + f));
    l.groups = l.accepted + 4 * f;
    l.history = l.groups + (Grouped(h) ? 1 + (m + 7) / 8 : 0);
    l.copyBits = l.history + (HistoryLength(h) > 0 ? 1 + HistoryLength(h) : 0);
    l.end = l.copyBits + (m * Copies(h) + 7) / 8;
    return l;
}

// Positions are stored high byte first, unlike the other numbers of the header: bytes 1 and 2 mean
// 258. They count units, not bytes.
uint32_t Position(const uint8_t* h, const BankLayout& l, uint32_t m) {
    const uint8_t* e = h + l.entries + m * (2 + l.features);
    return (uint32_t(e[0]) << 8) | e[1];
}
uint8_t Feature(const uint8_t* h, const BankLayout& l, uint32_t m, uint32_t i) {
    return h[l.entries + m * (2 + l.features) + 2 + i];
}
bool Bit(const uint8_t* bits, uint32_t i) {
    return (bits[i / 8] & (1u << (i % 8))) != 0;
}
void SetBit(uint8_t* bits, uint32_t i, bool on) {
    if (on)
        bits[i / 8] = uint8_t(bits[i / 8] | (1u << (i % 8)));
    else
        bits[i / 8] = uint8_t(bits[i / 8] & ~(1u << (i % 8)));
}

// An event record's parts (offsets from the event's start).
struct EventLayout {
    uint32_t sentences = 12;
    uint32_t parameters = 0;
    uint32_t values = 0;
    uint32_t conditions = 0;
    uint32_t keys = 0;
    uint32_t followUps = 0;
    uint32_t end = 0;
    uint32_t rowBytes = 0; // bytes of one expected-values or care row
};

uint16_t EventId(const uint8_t* e) {
    return U16(e);
}
uint16_t TimeOut(const uint8_t* e) {
    return U16(e + 2);
}
uint16_t Priority(const uint8_t* e) {
    return U16(e + 4);
}
uint32_t SentenceCount(const uint8_t* e) {
    return e[6];
}
uint32_t ParameterCount(const uint8_t* e) {
    return e[7];
}
// Shares byte 8 with the condition count: 0x23 means a repeat limit of 3 and 2 conditions.
uint32_t RepeatLimit(const uint8_t* e) {
    return e[8] & 0xFu;
}
uint32_t ConditionCount(const uint8_t* e) {
    return e[8] >> 4;
}
// The byte is signed, so 0x80 and above give a negative chance, which the draw in
// SpeechSched_Post, starting at 0, can't meet.
int EventChance(const uint8_t* e) {
    return int8_t(e[9]);
}
uint8_t Flags(const uint8_t* e) {
    return e[10];
}
uint32_t ArgumentCount(const uint8_t* e) {
    return e[11];
}

// With 3 sentences, 2 parameters, 1 condition and the key flag: rows of 1 byte, parameters at 20,
// values at 28, conditions at 36, keys at 40 and follow-ups at 52. The end leaves out the
// follow-up list itself; CheckEvent adds its length.
EventLayout LayoutOfEvent(const uint8_t* e) {
    EventLayout l;
    const uint32_t s = SentenceCount(e), p = ParameterCount(e);
    l.rowBytes = (p + 7) / 8;
    l.parameters = Align4(l.sentences + 2 * s);
    l.values = Align4(l.parameters + 3 * p);
    l.conditions = Align4(l.values + 2 * s * l.rowBytes);
    l.keys = Align4(l.conditions + 3 * ConditionCount(e));
    l.followUps = Align4(l.keys + ((Flags(e) & 0x08) != 0 ? 4 + 2 * s : 0));
    l.end = l.followUps;
    return l;
}

// The stored offset counts four-byte words from the start of the event, so 25 means byte 100.
const uint8_t* SentenceAt(const uint8_t* e, uint32_t s) {
    return e + 4u * U16(e + 12 + 2 * s);
}
uint32_t SlotCount(const uint8_t* s) {
    return s[2] >> 2;
}
uint32_t SentenceVariables(const uint8_t* s) {
    return s[3];
}
uint32_t MaskCount(const uint8_t* s) {
    return s[4];
}
uint32_t MaskOffset(const uint8_t* s) {
    return Align4(8 + SlotCount(s));
}
uint32_t VariablesOffset(const uint8_t* s) {
    return MaskOffset(s) + 4 * MaskCount(s);
}
// A value below 52 limits the slot count to 12, since the count sits in the upper six bits. The
// lower two bits are the type, of which 1 and 3 are refused.
bool Usable(const uint8_t* s) {
    const uint32_t type = s[2] & 3u;
    return s[2] < 52 && type != 1 && type != 3;
}
const uint8_t* SlotAt(const uint8_t* s, uint32_t k) {
    return s + 4u * s[8 + k];
}
// A small floating format: five bits of value, and three bits that each time multiply by four.
// 0x43 is 3 shifted left by 4, which is 48; a zero value part gives weight 0 whatever the shift.
uint32_t Weight(const uint8_t* s) {
    return uint32_t(s[0] & 0x1Fu) << (2 * (s[0] >> 5));
}

// ---- Global state --------------------------------------------------------------------

struct DatabaseSlot {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uint32_t channel = 0;
};

// The handle stays with a bank for as long as it is registered, while its index changes whenever
// another bank is inserted before it.
struct RegistryPair {
    int32_t handle;
    uint8_t* header;
};

// The candidates of a slot are a stretch of the shared candidate list, from firstCandidate on;
// currentCandidate is relative to that start. A copySelector of -1 means that no copy was asked
// for.
struct SlotBuild {
    int32_t bankHandle;
    int32_t copySelector;
    int16_t registryIndex;
    uint8_t firstCandidate;
    uint8_t candidateCount;
    uint8_t currentCandidate;
    uint8_t resolved;
};

struct State {
    SpeechAllocFn alloc = nullptr;
    SpeechFreeFn free = nullptr;
    SpeechSampleFn sample = nullptr;
    SpeechSchedHost host{};
    SpeechEvaluateFn evaluate = nullptr;
    SpeechEmitFn emit = nullptr;
    SpeechMaySpeakFn maySpeak = nullptr;
    SpeechRetryFn retry = nullptr;
    bool initialised = false;
    int32_t seed = 0;
    uint32_t rate = 0;
    uint32_t clockOffset = 0;
    uint32_t lastMs = 0;
    uint16_t sequence = 0;
    bool sequenceStarted = false;
    DatabaseSlot databases[kChannels];
    SchedRow rows[kRows] = {};
    SchedChannel channels[kChannels] = {};
    RegistryPair* registry = nullptr;
    uint32_t registryCapacity = 0;
    uint32_t registryCount = 0;
    int32_t serial = 0;
    uint32_t w[6] = {};
    // The last 32 keyed draws of SpeechSched_Random, in a ring shared by all keys.
    struct {
        uint16_t value, key;
    } history[32];
    uint32_t historyIndex = 0;
    // Set while a post runs, so that a post made from inside a callback is refused instead of
    // changing the rows under the first one.
    bool postGuard = false;
    bool speakGuard = false;
    // The working buffer of a build.
    SlotBuild slots[kMaxSlots] = {};
    uint8_t slotCount = 0;
    uint8_t candidateCount = 0;
    uint8_t candidates[kMaxCandidates] = {};
};

State g;

// Without a clock callback the time stands still, so no row ever grows older than its time-out.
uint32_t Now() {
    return (g.host.clock != nullptr ? g.host.clock() : 0u) + g.clockOffset;
}

// The block is zero-filled, so an argument that was not supplied reads as 0.
uint32_t* NewBlock() {
    if (g.alloc == nullptr) return nullptr;
    auto* block = static_cast<uint32_t*>(g.alloc(kArgumentBlockBytes));
    if (block != nullptr) std::memset(block, 0, kArgumentBlockBytes);
    return block;
}

// The pointer is taken by reference and cleared, so freeing the same row or sentence twice does
// nothing the second time.
void FreeBlock(uint32_t*& block) {
    if (block != nullptr && g.free != nullptr) g.free(block);
    block = nullptr;
}

// Word 0 holds the event key and is therefore not an argument. Index 0, an index past the block
// and a null block read as 0.
uint32_t Argument(const uint32_t* block, uint32_t index) {
    return block != nullptr && index >= 1 && index < uint32_t(kArgumentWords) ? block[index] : 0u;
}

// ---- Random numbers ------------------------------------------------------------------

uint32_t Step() {
    // Adds each word to the one above it, from the bottom up with carries, and then counts the six
    // words up by one as a single long number whose lowest word is the last.
    uint32_t* w = g.w;
    uint32_t old = w[4];
    w[4] += w[5];
    uint32_t carry = w[4] < old ? 1u : 0u;
    for (int i = 3; i >= 0; --i) {
        old = w[i];
        w[i] += w[i + 1] + carry;
        carry = w[i] < old ? 1u : 0u;
    }
    // Stops at the first word that did not wrap to zero, since only a wrapped word carries into
    // the next.
    for (int i = 5; i >= 0; --i)
        if (++w[i] != 0) break;
    return w[0];
}

// The same seed gives the same run of draws. Seed 5 makes x 327685, whose remainder by 32 is 5, so
// 27 steps are thrown away.
void Seed(int32_t seed) {
    const uint32_t x = uint32_t(seed) * 65537u;
    const uint32_t add[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
    for (int i = 0; i < 6; ++i)
        g.w[i] = x + add[i];
    // 0xFFFF marks an unused place; SpeechSched_Random takes a key of -1 as a plain draw, so no
    // recorded draw carries that key for it.
    for (auto& h : g.history)
        h.value = h.key = 0xFFFF;
    g.historyIndex = 0;
    // The remainder takes the sign of x, so a negative x adds steps: the count lies between 1 and
    // 63.
    const int steps = 32 - (int32_t(x) % 32);
    for (int i = 0; i < steps; ++i)
        Step();
}

// ---- Databases and events ------------------------------------------------------------

const DatabaseSlot* DatabaseOfKey(uint32_t key) {
    // The key's two upper bytes name the database and the lower 16 bits the event: 0x0203000A is
    // event 10 of the database with bytes 2 and 3. Registration refuses a second database with the
    // same pair, so the first match is the only one.
    for (const DatabaseSlot& d : g.databases)
        if (d.base != nullptr && d.base[8] == (key >> 24) && d.base[9] == ((key >> 16) & 0xFF)) return &d;
    return nullptr;
}

uint32_t EventCount(const uint8_t* db) {
    return U16(db + 16);
}
uint32_t VariableCount(const uint8_t* db) {
    return U16(db + 18);
}
// The variables follow the event offsets, which are padded to a multiple of four: 5 events take 10
// bytes, padded to 12, so the variables start at 36.
uint8_t* Variables(uint8_t* db) {
    return db + 24 + Align4(2 * EventCount(db));
}
const uint8_t* EventAt(const uint8_t* db, uint32_t i) {
    return db + 4u * U16(db + 24 + 2 * i);
}

const uint8_t* FindEvent(uint32_t key, const DatabaseSlot** slot = nullptr) {
    const DatabaseSlot* d = DatabaseOfKey(key);
    if (d == nullptr) return nullptr;
    for (uint32_t i = 0; i < EventCount(d->base); ++i) {
        const uint8_t* e = EventAt(d->base, i);
        if (EventId(e) == (key & 0xFFFF)) {
            if (slot != nullptr) *slot = d;
            return e;
        }
    }
    return nullptr;
}

uint32_t KeyOf(const uint8_t* db, const uint8_t* e) {
    return (uint32_t(db[8]) << 24) | (uint32_t(db[9]) << 16) | EventId(e);
}

// The database owning an event pointer.
const DatabaseSlot* DatabaseOfEvent(const uint8_t* e) {
    // Rows and sentences keep bare pointers into a database, so ownership is decided by address.
    // Once a database's slot is cleared its events belong to none, which
    // SpeechSched_UnbindDatabase uses to find what must go.
    for (const DatabaseSlot& d : g.databases)
        if (d.base != nullptr && e >= d.base && e < d.base + d.size) return &d;
    return nullptr;
}

// Whether [at, at + bytes) lies inside a block of `size` bytes.
bool Inside(uint64_t at, uint64_t bytes, uint32_t size) {
    // The length is compared with what is left after `at`, not added to it, so a huge value can't
    // wrap and pass. An empty range at the very end is inside.
    return at <= size && bytes <= size - at;
}

// The parts of a database the scheduler reads its structure from, and the
// ones it writes (the variables, the sentences' variables and, when it binds
// the events, the binding table's records): a write into a structure checked
// before would change it after its check, and one into the bound records
// would change the pointers they hold, so a written part meets no read part
// and the binding table meets no other written part.
struct Span {
    uint64_t at;
    uint64_t end;
};
struct DatabaseSpans {
    std::vector<Span> read;
    std::vector<Span> written;
    Span table{0, 0};
};

bool CheckSlot(const uint8_t* db, uint32_t size, uint32_t slotAt, uint32_t sentenceVariables,
               uint32_t parameters, DatabaseSpans& spans) {
    // The eight fixed bytes are checked before the condition count among them is used to size the
    // rest.
    if (!Inside(slotAt, 8, size)) return false;
    const uint8_t* slot = db + slotAt;
    const uint32_t k = slot[4];
    if (!Inside(slotAt + 8, uint64_t(k) * 8, size)) return false;
    spans.read.push_back({slotAt, slotAt + 8 + uint64_t(k) * 8});
    for (uint32_t c = 0; c < k; ++c) {
        const uint8_t* cond = slot + 8 + 8 * c;
        const uint8_t kind = cond[4], out = cond[5], variable = cond[6];
        // 255 means that the condition feeds no output parameter; anything else is used as an
        // index and must name one.
        if (out != 255 && out >= parameters) return false;
        // Only kinds 254 and 255, capture and compare, use the variable byte. Its top bit selects
        // the sentence's own variables, and without it the index is into the database's.
        if (kind == 254 || kind == 255) {
            if ((variable & 0x80) != 0 ? (variable & 0x7Fu) >= sentenceVariables
                                       : variable >= VariableCount(db))
                return false;
        }
    }
    return true;
}

bool CheckEvent(const uint8_t* db, uint32_t size, uint32_t at, DatabaseSpans& spans) {
    if (at % 4 != 0 || !Inside(at, 12, size)) return false;
    const uint8_t* e = db + at;
    // The parameters' results are kept as bits of one 32-bit word, which sets this limit.
    if (ParameterCount(e) > 32) return false;
    if (!Inside(at, 12 + 2 * SentenceCount(e), size)) return false;
    EventLayout l = LayoutOfEvent(e);
    if (!Inside(at, l.end, size)) return false;
    // The follow-up list is a count byte, a byte that is skipped and two bytes per id, so 3 ids
    // take 8 bytes. Its count must be known to be inside before it is read.
    if ((Flags(e) & 0x10) != 0) {
        if (!Inside(at + uint64_t(l.followUps), 2, size)) return false;
        l.end = l.followUps + 2 + 2 * uint32_t(e[l.followUps]);
        if (!Inside(at, l.end, size)) return false;
    }
    spans.read.push_back({at, uint64_t(at) + l.end});
    for (uint32_t s = 0; s < SentenceCount(e); ++s) {
        const uint64_t sAt = uint64_t(at) + 4u * U16(e + 12 + 2 * s);
        if (!Inside(sAt, 8, size)) return false;
        const uint8_t* sentence = db + sAt;
        const uint64_t variablesAt = sAt + VariablesOffset(sentence);
        if (!Inside(sAt, uint64_t(VariablesOffset(sentence)) + 4 * SentenceVariables(sentence), size))
            return false;
        spans.read.push_back({sAt, variablesAt});
        spans.written.push_back({variablesAt, variablesAt + 4 * SentenceVariables(sentence)});
        // ResolveSlots refuses an unusable sentence before it looks at the slots, so these are not
        // checked.
        if (!Usable(sentence)) continue;
        for (uint32_t k = 0; k < SlotCount(sentence); ++k)
            if (!CheckSlot(db, size, uint32_t(sAt) + 4u * sentence[8 + k], SentenceVariables(sentence),
                           ParameterCount(e), spans))
                return false;
    }
    return true;
}

// Whether any written span meets a read one.
bool WritesMeetStructure(DatabaseSpans& spans) {
    // The read spans are sorted and merged first, which lets a single search answer for each
    // write. Spans are half open: a read ending at 36 and a write starting at 36 do not meet.
    std::sort(spans.read.begin(), spans.read.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    // Merged, so that the spans before a point end in order.
    std::vector<Span> merged;
    for (const Span& r : spans.read) {
        if (r.end <= r.at) continue;
        if (!merged.empty() && r.at <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    const Span& t = spans.table;
    // The table is compared with the other writes before it joins them, or it would be found to
    // overlap itself.
    for (const Span& w : spans.written)
        if (w.end > w.at && t.end > t.at && w.at < t.end && t.at < w.end) return true;
    spans.written.push_back(t);
    for (const Span& w : spans.written) {
        if (w.end <= w.at) continue;
        // The last read span starting before the write's end.
        auto it = std::lower_bound(merged.begin(), merged.end(), w.end,
                                   [](const Span& r, uint64_t end) { return r.at < end; });
        // After merging, this span also ends last of all those starting before the write's end, so
        // no earlier one needs a look.
        if (it != merged.begin() && std::prev(it)->end > w.at) return true;
    }
    return false;
}

// Nothing is written here. The counts of the header are checked against the size before the tables
// they describe are walked.
bool CheckDatabase(const uint8_t* db, uint32_t size) {
    if (size < 24 || db[0] != 3 || db[1] != 21) return false;
    const uint32_t events = EventCount(db);
    const uint64_t variablesAt = 24 + uint64_t(Align4(2 * events));
    if (!Inside(24, uint64_t(Align4(2 * events)) + VariableCount(db), size)) return false;
    DatabaseSpans spans;
    spans.read.push_back({0, variablesAt});
    spans.written.push_back({variablesAt, variablesAt + VariableCount(db)});
    for (uint32_t i = 0; i < events; ++i)
        if (!CheckEvent(db, size, 4u * U16(db + 24 + 2 * i), spans)) return false;
    const uint32_t table = U32(db + 4);
    if (table != 0) {
        const uint64_t tableEnd = uint64_t(table) + 32u * events;
        if (table % 4 != 0 || !Inside(table, 32u * uint64_t(events), size)) return false;
        spans.table = {table, tableEnd};
        for (uint32_t i = 0; i < events; ++i) {
            const uint64_t name = tableEnd + U32(db + table + 32 * i);
            if (db[11] != 0) continue; // bound already: the names are pointers now
            if (name >= size) return false;
            // The terminator must lie inside the block, because Bind passes the name on as a plain
            // C string.
            const void* nul = std::memchr(db + name, 0, size - size_t(name));
            if (nul == nullptr) return false;
            spans.read.push_back({name, uint64_t(static_cast<const uint8_t*>(nul) - db) + 1});
        }
    }
    return !WritesMeetStructure(spans);
}

// The databases this process bound (only their subscriptions are taken
// back: a block that arrives with its bound flag set holds no pointers).
uint8_t* gBound[kChannels * 2] = {};

bool WasBound(const uint8_t* db) {
    for (uint8_t* b : gBound)
        if (b == db) return true;
    return false;
}

void Bind(uint8_t* db) {
    // The flag makes binding happen once; a second run would take the stored pointers for name
    // offsets.
    if (db[11] != 0) return;
    const uint32_t table = U32(db + 4);
    if (table != 0) {
        const uint32_t events = EventCount(db);
        const uint32_t tableEnd = table + 32u * events;
        for (uint32_t i = 0; i < events; ++i) {
            uint8_t* record = db + table + 32 * i;
            const char* name = reinterpret_cast<const char*>(db + tableEnd + U32(record));
            // The name's offset is replaced by its address in the record, so the block can't be
            // moved from here on.
            std::memcpy(record, &name, sizeof name);
            auto* handle = reinterpret_cast<VriskHandle*>(record + 8);
            auto* node = reinterpret_cast<VriskCallbackNode*>(record + 16);
            Vrisk::InitHandle(handle);
            std::memset(node, 0, sizeof *node);
            const VriskLookupRecord lookup{name, U16(record + 4), U16(record + 6)};
            // A symbol that can't be resolved leaves the zeroed node behind, and its null payload
            // later tells the unbinding that there is no subscription to take back.
            if (Vrisk::ResolveSymbolHandle(handle, &lookup) < 0) continue;
            node->callback.payload = &SpeechSched_OnSoundObjectEvent;
            // The subscription carries the event's key and not its address, so the callback looks
            // the event up anew and finds nothing once the database is gone.
            node->userData = reinterpret_cast<void*>(uintptr_t(KeyOf(db, EventAt(db, i))));
            if (Vrisk::SubscribeEvent(handle, node) < 0) node->callback.payload = nullptr;
        }
        for (uint8_t*& b : gBound)
            if (b == nullptr) {
                b = db;
                break;
            }
    }
    db[11] = 1;
}

// ---- Rows ------------------------------------------------------------------------------

void ReleaseRow(int r) {
    // The block is freed even if the row is inactive, but the channel's count drops only for an
    // active one, so a repeated release doesn't count twice.
    SchedRow& row = g.rows[r];
    FreeBlock(row.block);
    if (!row.active) return;
    row.active = 0;
    SchedChannel& c = g.channels[row.channel & 7];
    // Otherwise SpeakNow could take a later event in the same row for the one last posted.
    if (c.lastPosted == r) c.lastPosted = -1;
    if (c.activeRows > 0) --c.activeRows;
}

// A time-out of 0 means that the row doesn't expire. The unsigned difference holds across a wrap
// of the clock. A row posted at 50 with a time-out of 100 still lives at 150 and has expired at
// 151.
bool TimedOut(const SchedRow& row, uint32_t now) {
    const uint16_t timeOut = TimeOut(row.event);
    return timeOut != 0 && now - row.postTime > timeOut;
}

bool InList(const uint8_t* followUps, uint16_t id) {
    const uint32_t count = followUps[0];
    for (uint32_t i = 0; i < count; ++i)
        if (U16(followUps + 2 + 2 * i) == id) return true;
    return false;
}

// The higher priority wins, then the younger row, then the higher sequence number for rows posted
// at the same time. With equal priorities, ages 30 and 12 give the row of age 12. Expired rows of
// the channel are released on the way, so this is not a mere lookup.
int PickRow(uint32_t channel, const uint8_t* filter) {
    const uint32_t now = Now();
    int best = -1;
    for (int r = 0; r < kRows; ++r) {
        SchedRow& row = g.rows[r];
        if (!row.active || row.channel != channel) continue;
        if (TimedOut(row, now)) {
            ReleaseRow(r);
            continue;
        }
        if (filter != nullptr && !InList(filter, EventId(row.event))) continue;
        if (best < 0) {
            best = r;
            continue;
        }
        const SchedRow& b = g.rows[best];
        const uint16_t p = Priority(row.event), bp = Priority(b.event);
        const uint32_t age = now - row.postTime, bAge = now - b.postTime;
        if (p > bp || (p == bp && (age < bAge || (age == bAge && row.sequence > b.sequence)))) best = r;
    }
    return best;
}

// The events listed as follow-ups of the last one spoken come before all others, even those of
// higher priority. Low key bits of 0xFFFF mean that nothing has been spoken yet.
int PickChannelRow(uint32_t channel) {
    const SchedChannel& c = g.channels[channel];
    if ((c.lastSpokenKey & 0xFFFF) != 0xFFFF) {
        if (const uint8_t* last = FindEvent(c.lastSpokenKey); last != nullptr && (Flags(last) & 0x10) != 0) {
            const int r = PickRow(channel, last + LayoutOfEvent(last).followUps);
            if (r >= 0) return r;
        }
    }
    return PickRow(channel, nullptr);
}

// ---- The bank registry ------------------------------------------------------------------

// The first registry position whose pair is not below (id, version).
uint32_t LowerBound(uint16_t id, int32_t version) {
    // Halves a registry sorted by id and then by version. The result may be registryCount, so
    // callers must test it before reading.
    uint32_t lo = 0, hi = g.registryCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint8_t* h = g.registry[mid].header;
        const uint16_t hid = U16(h);
        if (hid < id || (hid == id && Version(h) < version))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int FindRegistryIndex(int32_t handle) {
    // The registry is sorted by bank id and not by handle, so the handle needs a scan.
    for (uint32_t i = 0; i < g.registryCount; ++i)
        if (g.registry[i].handle == handle) return int(i);
    return -1;
}

// These checks carry later arithmetic: positions that don't fall keep the phrase lengths from
// going negative, feature values up to 31 can be used as shift counts, and a group count of at
// least 1 can be divided by.
bool CheckBank(const uint8_t* h, uint32_t size) {
    if (size < 16) return false;
    const BankLayout l = LayoutOf(h);
    if (l.end > size) return false;
    const uint32_t m = EntryCount(h);
    uint32_t previous = 0;
    for (uint32_t e = 0; e < m; ++e) {
        const uint32_t p = Position(h, l, e);
        if (p < previous || p > EndPosition(h)) return false;
        previous = p;
        for (uint32_t i = 0; i < l.features; ++i)
            if (Feature(h, l, e, i) > 31) return false;
    }
    if (Grouped(h) && (h[l.groups] == 0 || h[l.groups] > m)) return false;
    return true;
}

// ---- Building a sentence ------------------------------------------------------------

struct Build {
    const uint8_t* db;
    const uint8_t* event;
    EventLayout layout;
    uint32_t* block;
    uint32_t channel;
    // Parameter i is bit 31 - i, here and in undecided, to match the words made by TableWord.
    uint32_t resultSet;
    uint32_t undecided;
};

// The first byte of the row goes to the top, whatever the row's length, so a one-byte row 0xA0
// gives 0xA0000000: parameters 0 and 2.
uint32_t TableWord(const uint8_t* row, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
        v |= uint32_t(i < bytes ? row[i] : 0) << (24 - 8 * i);
    return v;
}

// The lookup of a slot's bank; false when no bank fits.
bool FindSlotBank(const uint8_t* slot, const uint32_t* block, SlotBuild& out) {
    const uint16_t id = uint16_t(U16(slot));
    // Slot byte 2 names the argument that selects the bank and byte 3 says how: 0 takes the first
    // bank with the id, 1 the one whose version equals the selector, and 2 one that has that copy.
    // With 3 copies, selector 1 fits and 3 does not.
    const uint32_t selector = Argument(block, slot[2]);
    out.copySelector = -1;
    // Starting from the lowest possible version visits all banks of the id in rising version
    // order.
    for (uint32_t i = LowerBound(id, INT32_MIN); i < g.registryCount; ++i) {
        const uint8_t* h = g.registry[i].header;
        if (U16(h) != id) break;
        const uint8_t mode = slot[3];
        bool fits = false;
        if (mode == 0) {
            fits = true;
        } else if (mode == 1) {
            fits = Version(h) == int32_t(selector);
        } else if (mode == 2) {
            fits = HasCopies(h) && selector < Copies(h);
            if (fits) out.copySelector = int32_t(selector);
        } else {
            return false;
        }
        if (fits) {
            out.bankHandle = g.registry[i].handle;
            out.registryIndex = int16_t(i);
            return true;
        }
    }
    return false;
}

// The 1-based position of the entry in the bank's history, 0 when absent.
uint32_t HistoryRank(const uint8_t* h, const BankLayout& l, uint32_t entry) {
    const uint32_t length = HistoryLength(h);
    if (length == 0) return 0;
    const uint8_t* hist = h + l.history;
    // The first byte is the place of the next write, so the newest entry lies just before it. With
    // length 4 and index 1 the places are visited in the order 0, 3, 2, 1.
    uint32_t at = hist[0] % length;
    for (uint32_t i = 1; i <= length; ++i) {
        at = at == 0 ? length - 1 : at - 1;
        if (hist[1 + at] == entry) return i;
    }
    return 0;
}

uint32_t ReadVariable(const uint8_t* sentence, uint32_t index) {
    return U32(sentence + VariablesOffset(sentence) + 4 * index);
}
// The cast is needed because sentence variables live inside the database block; CheckDatabase has
// made sure that they overlap none of the structure.
void WriteVariable(const uint8_t* sentence, uint32_t index, uint32_t value) {
    Put32(const_cast<uint8_t*>(sentence) + VariablesOffset(sentence) + 4 * index, value);
}

// Whether a compare on a variable holds for feature value v.
bool CompareHolds(const Build& b, const uint8_t* sentence, uint8_t variable, uint32_t v) {
    // A sentence variable is a set of values, one bit each, whereas a database variable is a
    // single value. Registration fills the latter with 255, which no feature value equals, so such
    // a compare fails until something has been captured.
    if ((variable & 0x80) != 0) return (ReadVariable(sentence, variable & 0x7F) & (1u << v)) != 0;
    return Variables(const_cast<uint8_t*>(b.db))[variable] == v;
}

// Lists the bank entries that fit the slot by their features, leaving out those in the bank's
// history. The list is appended to the shared buffer, so the slots must be collected one after
// another.
bool CollectCandidates(Build& b, const uint8_t* sentence, const uint8_t* slot, SlotBuild& s) {
    const int index = s.registryIndex;
    const uint8_t* h = g.registry[index].header;
    const BankLayout l = LayoutOf(h);
    // A slot may have more conditions than the bank has columns; the surplus is ignored.
    const uint32_t k = slot[4] < l.features ? slot[4] : l.features;
    // The slot's preconditions on the arguments.
    for (uint32_t i = 0; i < k; ++i) {
        const uint8_t kind = slot[8 + 8 * i + 4];
        // Kinds 1 to 253 are argument numbers. The bank's accepted values and the argument must
        // share at least one bit for this column, or the whole slot fails.
        if (kind >= 1 && kind <= 253 && (U32(h + l.accepted + 4 * i) & Argument(b.block, kind)) == 0)
            return false;
    }
    s.firstCandidate = g.candidateCount;
    s.candidateCount = 0;
    int fallback = -1;
    uint32_t fallbackRank = 0;
    // Adds the entry's values to the sentence variables, so that a variable ends up with the
    // values of all candidates of the slot.
    auto capture = [&](uint32_t entry) {
        for (uint32_t i = 0; i < k; ++i) {
            const uint8_t* cond = slot + 8 + 8 * i;
            if (cond[4] == 254 && (cond[6] & 0x80) != 0) {
                const uint32_t v = Feature(h, l, entry, i);
                WriteVariable(sentence, cond[6] & 0x7F, ReadVariable(sentence, cond[6] & 0x7F) | (1u << v));
            }
        }
    };
    for (uint32_t m = 0; m < EntryCount(h); ++m) {
        bool accepted = true;
        for (uint32_t i = 0; i < k && accepted; ++i) {
            const uint8_t* cond = slot + 8 + 8 * i;
            const uint32_t v = Feature(h, l, m, i);
            const uint8_t kind = cond[4];
            // Bit v of the mask admits value v: a feature of 5 needs 0x20.
            accepted = (U32(cond) & (1u << v)) != 0;
            if (accepted && kind >= 1 && kind <= 253) accepted = (Argument(b.block, kind) & (1u << v)) != 0;
            if (accepted && kind == 255) accepted = CompareHolds(b, sentence, cond[6], v);
        }
        if (!accepted) continue;
        // The bits are stored copy after copy: with 10 entries, entry 3 of copy 2 is bit 23.
        if (s.copySelector >= 0 && !Bit(h + l.copyBits, m + uint32_t(s.copySelector) * EntryCount(h)))
            continue;
        if (Grouped(h) && !Bit(h + l.groups + 1, m)) continue;
        const uint32_t rank = HistoryRank(h, l, m);
        if (rank == 0) {
            if (g.candidateCount >= kMaxCandidates) continue;
            g.candidates[g.candidateCount++] = uint8_t(m);
            ++s.candidateCount;
            // Captured only once the entry is accepted, since a rejected one would widen the
            // choice of the slots that compare with this variable.
            capture(m);
        } else if (rank > fallbackRank) {
            // The highest rank is the one used longest ago. It serves only if the history has
            // ruled out every other fitting entry.
            fallbackRank = rank;
            fallback = int(m);
        }
    }
    if (s.candidateCount == 0 && fallback >= 0 && g.candidateCount < kMaxCandidates) {
        g.candidates[g.candidateCount++] = uint8_t(fallback);
        s.candidateCount = 1;
        capture(uint32_t(fallback));
    }
    return s.candidateCount > 0;
}

bool ResolveSlots(Build& b, const uint8_t* sentence) {
    if (!Usable(sentence)) return false;
    const uint32_t n = SlotCount(sentence);
    // The variables still hold the values of the last build and must be zero, because zero is what
    // marks them as not captured yet.
    for (uint32_t w = 0; w < SentenceVariables(sentence); ++w)
        WriteVariable(sentence, w, 0);
    g.slotCount = uint8_t(n);
    g.candidateCount = 0;
    for (uint32_t i = 0; i < n; ++i)
        g.slots[i] = SlotBuild{-1, -1, -1, 0, 0, 0, 0};
    if (n == 0) return true;
    // Slots may depend on each other in any order, so they are gone through repeatedly. Two slots
    // that wait for each other never settle, and the limit of 199 passes turns that into a
    // failure.
    for (int pass = 0; pass < 199; ++pass) {
        bool all = true;
        for (uint32_t i = 0; i < n; ++i) {
            SlotBuild& s = g.slots[i];
            if (s.resolved) continue;
            const uint8_t* slot = SlotAt(sentence, i);
            bool waiting = false;
            for (uint32_t c = 0; c < slot[4]; ++c) {
                const uint8_t* cond = slot + 8 + 8 * c;
                // A variable still at zero has not been captured, so the slot is left for a later
                // pass.
                if (cond[4] == 255 && (cond[6] & 0x80) != 0 && ReadVariable(sentence, cond[6] & 0x7F) == 0)
                    waiting = true;
            }
            if (waiting) {
                all = false;
                continue;
            }
            if (!FindSlotBank(slot, b.block, s)) return false;
            if (!CollectCandidates(b, sentence, slot, s)) return false;
            s.resolved = 1;
        }
        if (all) return true;
    }
    return false;
}

// Whether the combination the slots' current candidates name satisfies
// every sentence variable (captures set them, compares read them).
bool CombinationHolds(const uint8_t* sentence) {
    // ResolveSlots lets a slot match any value captured by another; here the values must belong to
    // the entries actually picked. If both slots have candidates with values 2 and 5, all four
    // pairs get this far, but 2 with 5 is refused.
    const uint32_t n = g.slotCount;
    for (uint32_t w = 0; w < SentenceVariables(sentence); ++w)
        WriteVariable(sentence, w, 0);
    bool done[kMaxSlots] = {};
    uint32_t left = n;
    // A useful pass settles at least one slot, so n passes are enough; whatever is still left
    // waits for a capture that can't come.
    for (uint32_t pass = 0; pass <= n && left > 0; ++pass) {
        for (uint32_t i = 0; i < n; ++i) {
            if (done[i]) continue;
            const SlotBuild& s = g.slots[i];
            const uint8_t* slot = SlotAt(sentence, i);
            const uint8_t* h = g.registry[s.registryIndex].header;
            const BankLayout l = LayoutOf(h);
            const uint32_t entry = g.candidates[s.firstCandidate + s.currentCandidate];
            const uint32_t k = slot[4] < l.features ? slot[4] : l.features;
            bool wait = false, holds = true;
            for (uint32_t c = 0; c < k; ++c) {
                const uint8_t* cond = slot + 8 + 8 * c;
                if (cond[4] != 255 || (cond[6] & 0x80) == 0) continue;
                const uint32_t var = ReadVariable(sentence, cond[6] & 0x7F);
                if (var == 0) {
                    wait = true;
                } else if ((var & (1u << Feature(h, l, entry, c))) == 0) {
                    holds = false;
                }
            }
            if (wait) continue;
            if (!holds) return false;
            for (uint32_t c = 0; c < k; ++c) {
                const uint8_t* cond = slot + 8 + 8 * c;
                // A single bit replaces the set left by the earlier step, so the comparing slots
                // see just the picked entry.
                if (cond[4] == 254 && (cond[6] & 0x80) != 0)
                    WriteVariable(sentence, cond[6] & 0x7F, 1u << Feature(h, l, entry, c));
            }
            done[i] = true;
            --left;
        }
    }
    return left == 0;
}

// Sentences with variables need entries that agree, so shuffled candidates are tried in
// combination. Without variables each slot can draw on its own.
bool ChooseEntries(Build& b, const uint8_t* sentence) {
    const uint32_t n = g.slotCount;
    if (SentenceVariables(sentence) > 0) {
        for (uint32_t i = 0; i < n; ++i) {
            SlotBuild& s = g.slots[i];
            uint8_t* list = g.candidates + s.firstCandidate;
            // Shuffles by swapping the last unsettled place with a random one up to it, so the
            // search below does not favour the entries that come first in the bank.
            for (uint32_t j = s.candidateCount; j >= 2; --j) {
                const uint32_t d = SpeechSched_Random(j, -1);
                const uint8_t t = list[j - 1];
                list[j - 1] = list[d];
                list[d] = t;
            }
            s.currentCandidate = 0;
        }
        uint32_t tried = 0;
        for (;;) {
            if (CombinationHolds(sentence)) break;
            if (++tried >= kMaxCombinations) return false;
            // The odometer: the last slot turns fastest.
            int i = int(n) - 1;
            for (; i >= 0; --i) {
                SlotBuild& s = g.slots[i];
                if (++s.currentCandidate < s.candidateCount) break;
                s.currentCandidate = 0;
            }
            // Every place has wrapped back to its first candidate, so all combinations have been
            // tried.
            if (i < 0) return false;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            SlotBuild& s = g.slots[i];
            // Passing the registry index as the key makes the draw avoid what was lately drawn for
            // the same index.
            s.currentCandidate = uint8_t(SpeechSched_Random(s.candidateCount, s.registryIndex));
        }
    }
    // Captures into database variables keep the chosen values.
    uint8_t* variables = Variables(const_cast<uint8_t*>(b.db));
    for (uint32_t i = 0; i < n; ++i) {
        const SlotBuild& s = g.slots[i];
        const uint8_t* slot = SlotAt(sentence, i);
        const uint8_t* h = g.registry[s.registryIndex].header;
        const BankLayout l = LayoutOf(h);
        const uint32_t entry = g.candidates[s.firstCandidate + s.currentCandidate];
        const uint32_t k = slot[4] < l.features ? slot[4] : l.features;
        for (uint32_t c = 0; c < k; ++c) {
            const uint8_t* cond = slot + 8 + 8 * c;
            // These values stay after the sentence is done, so later sentences of the database can
            // compare with them. They are set when the sentence is built, even if it isn't spoken.
            if (cond[4] == 254 && (cond[6] & 0x80) == 0) variables[cond[6]] = Feature(h, l, entry, c);
        }
    }
    return true;
}

void ClearSentence(SchedChannel& c) {
    // The sentence owns its copy of the arguments, which must be freed before the state is
    // overwritten.
    FreeBlock(c.sentence.arguments);
    c.sentence = SchedSentenceState{};
}

// The argument key of the key pattern: bit k-1 for argument k.
uint32_t ArgumentKey(const uint8_t* e, const EventLayout& l, const uint32_t* block) {
    // Two bits per argument: 1 asks for a nonzero argument, 2 for one that isn't all ones, and 0
    // and 3 give no bit. Pattern 9 with arguments 5 and 0 applies rule 1 and then rule 2, both
    // hold, and the key is 3.
    const uint32_t pattern = U32(e + l.keys);
    uint32_t key = 0;
    for (uint32_t k = 1; k <= 16; ++k) {
        const uint32_t rule = (pattern >> (2 * (k - 1))) & 3u;
        const uint32_t a = k < uint32_t(kArgumentWords) ? block[k] : 0u;
        if ((rule == 1 && a != 0) || (rule == 2 && a != 0xFFFFFFFFu)) key |= 1u << (k - 1);
    }
    return key;
}

// -1 without sentences, 0 when none could be built, else 1 (committed; the
// channel's sentence state holds it).
int BuildSentence(const uint8_t* db, const uint8_t* e, uint32_t* block, uint32_t channel) {
    SchedChannel& c = g.channels[channel];
    // The repeat count belongs to the last key spoken on the channel. With a limit of 2, the third
    // time in a row is refused, until another event has been spoken there.
    const uint32_t key = KeyOf(db, e);
    // 1. The repeat limit.
    if (c.lastSpokenKey == key && RepeatLimit(e) != 0 && uint32_t(c.repeatCount) >= RepeatLimit(e)) return 0;
    Build b{db, e, LayoutOfEvent(e), block, channel, 0, 0};
    // 2. The parameters: those with an argument first, then the others.
    const uint32_t parameters = ParameterCount(e);
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < parameters; ++i) {
            const uint8_t* p = e + b.layout.parameters + 3 * i;
            if ((p[1] != 0) != (pass == 0)) continue;
            const uint32_t value = pass == 0 ? Argument(block, p[1]) : 0u;
            // A positive answer sets the parameter's bit, zero leaves it clear and a negative one
            // takes the parameter out of the comparison. Without an evaluator all are undecided,
            // so no sentence is refused for them.
            const int r = g.evaluate != nullptr ? g.evaluate(key, p[0], value, db[9]) : -1;
            if (r > 0)
                b.resultSet |= 1u << (31 - i);
            else if (r < 0)
                b.undecided |= 1u << (31 - i);
        }
    }
    // 3. The sentences' order: weighted draws without replacement, then the
    // unweighted ones in order.
    const uint32_t sentences = SentenceCount(e);
    if (sentences == 0) return -1;
    uint8_t order[256];
    uint32_t ordered = 0;
    bool taken[256] = {};
    // Weights 1, 3 and 0 sum to 4: a draw of 0 takes the first sentence and 1 to 3 the second.
    // Each round takes one sentence away, so the loop ends when only zero weights are left.
    for (;;) {
        uint64_t sum = 0;
        for (uint32_t s = 0; s < sentences; ++s)
            if (!taken[s]) sum += Weight(SentenceAt(e, s));
        if (sum == 0) break;
        const uint32_t draw = SpeechSched_Random(uint32_t(sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : sum), -1);
        uint64_t running = 0;
        for (uint32_t s = 0; s < sentences; ++s) {
            const uint32_t w = taken[s] ? 0 : Weight(SentenceAt(e, s));
            if (w == 0) continue;
            running += w;
            if (running > draw) {
                taken[s] = true;
                order[ordered++] = uint8_t(s);
                break;
            }
        }
    }
    for (uint32_t s = 0; s < sentences; ++s)
        if (!taken[s] && Weight(SentenceAt(e, s)) == 0) order[ordered++] = uint8_t(s);
    // 4.
    const bool keyed = (Flags(e) & 0x08) != 0;
    const uint32_t argumentKey = keyed ? ArgumentKey(e, b.layout, block) : 0;
    // 5. The first sentence that passes and resolves.
    for (uint32_t o = 0; o < ordered; ++o) {
        const uint32_t index = order[o];
        const uint8_t* sentence = SentenceAt(e, index);
        // The byte is a percentage compared with a draw of 0 to 99: 100 always passes and 0 never
        // does.
        if (!(int(SpeechSched_Random(100, -1)) < int(sentence[1]))) continue;
        bool pass = true;
        for (uint32_t j = 0; j < ConditionCount(e) && pass; ++j) {
            const uint32_t mask = j < MaskCount(sentence) ? U32(sentence + MaskOffset(sentence) + 4 * j) : 0u;
            // A zero mask, or one beyond those the sentence stores, places no demand on the
            // argument.
            if (mask == 0) continue;
            const uint8_t* cond = e + b.layout.conditions + 3 * j;
            pass = (mask & Argument(block, cond[1])) != 0;
        }
        if (!pass) continue;
        // The table holds the expected rows of all sentences and then their care rows, hence the
        // offset by the number of sentences. A care row of 0xC0 with an expected row of 0x80 asks
        // for parameter 0 to be true and parameter 1 to be false.
        const uint32_t expected =
            TableWord(e + b.layout.values + index * b.layout.rowBytes, b.layout.rowBytes);
        const uint32_t care =
            TableWord(e + b.layout.values + (sentences + index) * b.layout.rowBytes, b.layout.rowBytes) &
            ~b.undecided;
        if ((expected & care) != (b.resultSet & care)) continue;
        if (keyed && U16(e + b.layout.keys + 4 + 2 * index) != argumentKey) continue;
        // ResolveSlots has to run first, since it fills the slots and candidates from which
        // ChooseEntries picks.
        if (!ResolveSlots(b, sentence) || !ChooseEntries(b, sentence)) continue;
        // 6. Commit.
        uint32_t* copy = NewBlock();
        if (copy == nullptr) return 0;
        std::memcpy(copy, block, kArgumentBlockBytes);
        ClearSentence(c);
        SchedSentenceState& st = c.sentence;
        st.event = e;
        st.sentence = sentence;
        st.sentenceIndex = uint8_t(index);
        st.arguments = copy;
        st.phraseCount = g.slotCount;
        for (uint32_t i = 0; i < g.slotCount; ++i) {
            const SlotBuild& s = g.slots[i];
            st.phrases[i] = SchedPhraseRecord{s.bankHandle, s.copySelector, s.registryIndex,
                                              g.candidates[s.firstCandidate + s.currentCandidate]};
        }
        st.ready = 1;
        return 1;
    }
    return 0;
}

// A build for a row, with the retry hook.
int BuildForRow(const SchedRow& row) {
    const DatabaseSlot* d = DatabaseOfEvent(row.event);
    if (d == nullptr) return 0;
    int r = BuildSentence(d->base, row.event, row.block, row.channel);
    if (r == 0 && g.retry != nullptr) {
        for (int attempt = 0;; ++attempt) {
            // The hook gets the arguments and the attempt number. A negative answer gives up, 0
            // allows one last build and a positive one allows more as long as the build fails. A
            // hook that keeps answering with a positive number keeps the loop going.
            const int h = g.retry(attempt, row.block);
            if (h >= 0) r = BuildSentence(d->base, row.event, row.block, row.channel);
            if (!(r == 0 && h > 0)) break;
        }
    }
    // An event without sentences is treated like a failed build, but has not gone through the
    // retry hook.
    return r < 0 ? 0 : r;
}

// Once an event is spoken, what was posted before it on the channel is out of date. Events with
// flag 0x04 are spared, and the sequence number decides between equal times.
void DropOlderRows(uint32_t channel, int spoken) {
    const SchedRow& s = g.rows[spoken];
    for (int r = 0; r < kRows; ++r) {
        const SchedRow& row = g.rows[r];
        if (r == spoken || !row.active || row.channel != channel || (Flags(row.event) & 0x04) != 0) continue;
        if (row.postTime < s.postTime || (row.postTime == s.postTime && row.sequence < s.sequence))
            ReleaseRow(r);
    }
}

int ServiceChannel(uint32_t channel) {
    if (channel >= uint32_t(kChannels) || g.channels[channel].activeRows == 0) return 0;
    // A row that may not speak or can't be built is released and the next best one is tried. Each
    // round removes a row, so the loop ends.
    for (;;) {
        const int r = PickChannelRow(channel);
        if (r < 0) return 0;
        const SchedRow& row = g.rows[r];
        const uint8_t* db =
            DatabaseOfEvent(row.event) != nullptr ? DatabaseOfEvent(row.event)->base : nullptr;
        const uint32_t key = db != nullptr ? KeyOf(db, row.event) : 0;
        if (g.maySpeak == nullptr || g.maySpeak(key) == 1) {
            ClearSentence(g.channels[channel]);
            if (BuildForRow(row) > 0) {
                DropOlderRows(channel, r);
                ReleaseRow(r);
                // A sentence may have no phrases; 1 is returned then, because 0 tells the caller
                // that nothing was built.
                return int(g.channels[channel].sentence.phraseCount > 0
                               ? g.channels[channel].sentence.phraseCount
                               : 1);
            }
        }
        ReleaseRow(r);
    }
}

int Speak(uint32_t channel) {
    SchedChannel& c = g.channels[channel];
    SchedSentenceState& st = c.sentence;
    if (!st.ready || st.event == nullptr) return 0;
    const uint8_t* e = st.event;
    const DatabaseSlot* d = DatabaseOfEvent(e);
    // The database may have been taken out since the build, and then the sentence pointers must
    // not be followed.
    if (d == nullptr) {
        ClearSentence(c);
        return 0;
    }
    const uint8_t* db = d->base;
    const uint32_t key = KeyOf(db, e);
    const EventLayout l = LayoutOfEvent(e);
    const uint8_t* sentence = st.sentence;
    // 1. The output parameters.
    if (g.emit != nullptr) {
        for (uint32_t i = 0; i < ParameterCount(e); ++i) {
            const uint8_t* p = e + l.parameters + 3 * i;
            if ((p[2] != 0 && p[2] != 3) || p[1] == 0) continue;
            bool used = false;
            for (uint32_t k = 0; k < SlotCount(sentence) && !used; ++k) {
                const uint8_t* slot = SlotAt(sentence, k);
                // An argument is passed on only if the chosen sentence depends on it, through a
                // slot's bank selector or one of its conditions.
                used = slot[2] == p[1];
                for (uint32_t cnd = 0; cnd < slot[4] && !used; ++cnd)
                    used = slot[8 + 8 * cnd + 4] == p[1];
            }
            if (used) g.emit(key, p[0], Argument(st.arguments, p[1]), db[9]);
        }
        for (uint32_t k = 0; k < st.phraseCount; ++k) {
            const uint8_t* slot = SlotAt(sentence, k);
            const int index = FindRegistryIndex(st.phrases[k].bankHandle);
            if (index < 0) continue;
            const uint8_t* h = g.registry[index].header;
            const BankLayout bl = LayoutOf(h);
            const uint32_t columns = slot[4] < bl.features ? slot[4] : bl.features;
            for (uint32_t cnd = 0; cnd < columns; ++cnd) {
                const uint8_t out = slot[8 + 8 * cnd + 5];
                if (out == 255 || out >= ParameterCount(e)) continue;
                // The feature value is sent as a bit, so a value of 3 is sent as 8.
                g.emit(key, e[l.parameters + 3 * out], 1u << Feature(h, bl, st.phrases[k].entry, cnd), db[9]);
            }
        }
    }
    // 2. The banks may have changed since the build.
    bool send = true;
    for (uint32_t k = 0; k < st.phraseCount; ++k) {
        SchedPhraseRecord& p = st.phrases[k];
        if (p.registryIndex >= 0 && uint32_t(p.registryIndex) < g.registryCount &&
            g.registry[p.registryIndex].handle == p.bankHandle)
            continue;
        // A bank registered in between shifts the indices, so a record whose index no longer fits
        // its handle is looked up again.
        const int index = FindRegistryIndex(p.bankHandle);
        if (index < 0)
            send = false;
        else
            p.registryIndex = int16_t(index);
    }
    // 3. The phrases.
    if (send) {
        for (uint32_t k = 0; k < st.phraseCount; ++k) {
            const SchedPhraseRecord& p = st.phrases[k];
            uint8_t* h = g.registry[p.registryIndex].header;
            const BankLayout bl = LayoutOf(h);
            const uint32_t m = EntryCount(h);
            // A spoken entry of a grouped bank is switched off, and CollectCandidates passes over
            // it from then on.
            if (Grouped(h)) SetBit(h + bl.groups + 1, p.entry, false);
            const uint32_t unit = Unit(h);
            uint32_t start = Position(h, bl, p.entry) * unit;
            // The length runs to the next entry, or to the end position for the last one. With a
            // unit of 256 and positions 10 and 14, the start is 2560 and the length 1024.
            const uint32_t next = uint32_t(p.entry) + 1 < m ? Position(h, bl, p.entry + 1) : EndPosition(h);
            const uint32_t length = next * unit - start;
            // The copies follow one another, each as long as the end position says. With an end of
            // 100 units of 256 bytes, copy 2 moves a start of 2560 to 53760.
            if (p.copySelector >= 0) start += EndPosition(h) * unit * uint32_t(p.copySelector);
            const PhraseOut out{
                p.bankHandle, start,      length, key,
                channel,      Version(h), db[9],  (k == 0 && (Flags(e) & 0x20) != 0) ? 1u : 0u};
            if (g.sample != nullptr) g.sample(out);
            const uint32_t length16 = HistoryLength(h);
            if (length16 > 0) {
                // The entry overwrites the oldest one and the index moves on, wrapping to 0 at the
                // length. This is the order that HistoryRank walks back through.
                uint8_t* hist = h + bl.history;
                if (hist[0] < length16) hist[1 + hist[0]] = uint8_t(p.entry);
                hist[0] = uint8_t(uint32_t(hist[0]) + 1 >= length16 ? 0 : hist[0] + 1);
            }
        }
    }
    // 4. The last-spoken record.
    if (c.lastSpokenKey == key) {
        ++c.repeatCount;
    } else {
        c.repeatCount = 1;
        c.lastSpokenKey = key;
    }
    // 5.
    const int spoken = st.phraseCount;
    ClearSentence(c);
    return spoken;
}

// Takes the row just posted, whatever else waits on the channel, and doesn't ask the may-speak
// hook. A sentence already prepared there is thrown away, and the row goes even if nothing could
// be built.
void SpeakNow(uint32_t channel) {
    SchedChannel& c = g.channels[channel];
    if (c.lastPosted < 0) return;
    const int r = c.lastPosted;
    ClearSentence(c);
    const int built = BuildForRow(g.rows[r]);
    ReleaseRow(r);
    if (built > 0) Speak(channel);
}

} // namespace

// ---- Interface ------------------------------------------------------------------------------

void SpeechSched_SetAllocator(SpeechAllocFn alloc, SpeechFreeFn free) {
    g.alloc = alloc;
    g.free = free;
}

// Returns 0 and changes nothing without both allocator functions. On a second call the blocks left
// in rows and sentences are freed before the state is reset, so the free function must still suit
// them.
int SpeechSched_Init(SpeechSampleFn sample, int32_t seed, uint32_t bytesPer100ms) {
    if (g.alloc == nullptr || g.free == nullptr) return 0;
    g.sample = sample;
    g.evaluate = nullptr;
    g.emit = nullptr;
    g.maySpeak = nullptr;
    g.retry = nullptr;
    g.seed = seed;
    g.rate = bytesPer100ms;
    Seed(seed);
    for (SchedChannel& c : g.channels) {
        ClearSentence(c);
        c.activeRows = 0;
        c.lastPosted = -1;
        // The value that PickChannelRow reads as nothing spoken yet.
        c.lastSpokenKey = 0xFFFF;
        c.repeatCount = 0;
    }
    g.clockOffset = 0;
    g.sequenceStarted = false;
    for (DatabaseSlot& d : g.databases)
        d = DatabaseSlot{};
    g.registryCount = 0;
    g.serial = 0;
    for (int r = 0; r < kRows; ++r) {
        FreeBlock(g.rows[r].block);
        g.rows[r] = SchedRow{};
    }
    g.postGuard = g.speakGuard = false;
    g.initialised = true;
    return 1;
}

SpeechSchedHost* SpeechSched_GetHostCallbacks() {
    return &g.host;
}

void SpeechSched_SetParameterHooks(SpeechEvaluateFn evaluate, SpeechEmitFn emit) {
    // Hooks set before initialisation are ignored without a message.
    if (!g.initialised) return;
    g.evaluate = evaluate;
    g.emit = emit;
}

void SpeechSched_SetMaySpeakHook(SpeechMaySpeakFn hook) {
    if (g.initialised) g.maySpeak = hook;
}

void SpeechSched_SetRetryHook(SpeechRetryFn hook) {
    if (g.initialised) g.retry = hook;
}

uint32_t SpeechSched_BankRegistryBytes(uint32_t banks) {
    return 8u * banks;
}

void SpeechSched_InitBankRegistry(uint32_t capacity, void* storage) {
    // The storage remains the caller's and must last as long as banks are registered;
    // SpeechSched_BankRegistryBytes gives its size. Null storage leaves a capacity of 0, so no
    // bank can be registered.
    g.registry = static_cast<RegistryPair*>(storage);
    g.registryCapacity = storage != nullptr ? capacity : 0;
    g.registryCount = 0;
    for (uint32_t i = 0; i < g.registryCapacity; ++i)
        g.registry[i] = RegistryPair{0, nullptr};
}

// Keeps the pointer and later writes history and group bits through it, so the header must stay in
// place. A second bank with the same id and version is refused with -1.
int32_t SpeechSched_RegisterBank(void* header, uint32_t size) {
    auto* h = static_cast<uint8_t*>(header);
    if (g.registry == nullptr || h == nullptr || g.registryCount >= g.registryCapacity || !CheckBank(h, size))
        return -1;
    const uint16_t id = U16(h);
    const int32_t version = Version(h);
    const uint32_t at = LowerBound(id, version);
    if (at < g.registryCount && U16(g.registry[at].header) == id && Version(g.registry[at].header) == version)
        return -1;
    if (Grouped(h)) {
        // One entry group is enabled: the seed's.
        const BankLayout l = LayoutOf(h);
        const uint32_t m = EntryCount(h), groups = h[l.groups];
        // The first r groups get one entry more. With 10 entries in 3 groups they start at 0, 4
        // and 7, and seed 4 picks group 1, so entries 4 to 6 are enabled.
        const uint32_t q = m / groups, r = m % groups;
        // Widened before the sign is changed, because the lowest 32-bit number has no positive
        // counterpart.
        const uint32_t chosen = uint32_t(g.seed < 0 ? -int64_t(g.seed) : g.seed) % groups;
        auto start = [&](uint32_t k) { return k <= r ? k * (q + 1) : r + k * q; };
        for (uint32_t e = 0; e < m; ++e)
            SetBit(h + l.groups + 1, e, e >= start(chosen) && e < start(chosen + 1));
    }
    // The last pair moves first, so none is overwritten before it has been copied. The indices of
    // the banks behind change here.
    for (uint32_t i = g.registryCount; i > at; --i)
        g.registry[i] = g.registry[i - 1];
    const int32_t handle = g.serial++;
    g.registry[at] = RegistryPair{handle, h};
    ++g.registryCount;
    return handle;
}

bool SpeechSched_IsDatabaseWhole(const void* database, uint32_t size) {
    return database != nullptr && CheckDatabase(static_cast<const uint8_t*>(database), size);
}

int SpeechSched_RegisterDatabase(void* database, uint32_t size, uint32_t channel) {
    auto* db = static_cast<uint8_t*>(database);
    if (channel > 7 || db == nullptr || !CheckDatabase(db, size)) return 0;
    // The two id bytes must be unique among the registered databases, since they are all that an
    // event key says about its database.
    for (const DatabaseSlot& d : g.databases)
        if (d.base != nullptr && (d.base == db || (d.base[8] == db[8] && d.base[9] == db[9]))) return 0;
    int result = 0;
    for (DatabaseSlot& d : g.databases) {
        if (d.base != nullptr) continue;
        d = DatabaseSlot{db, size, channel};
        result = 1;
        break;
    }
    // The new database joins the others of its channel, and the captured values of all of them are
    // forgotten together.
    for (const DatabaseSlot& d : g.databases)
        if (d.base != nullptr && d.channel == channel)
            std::memset(Variables(d.base), 255, VariableCount(d.base));
    if (result == 0) std::memset(Variables(db), 255, VariableCount(db));
    Bind(db);
    return result;
}

// Has to be called before the block's memory is given up, because subscriptions, rows and
// sentences point into it.
void SpeechSched_UnbindDatabase(void* database) {
    auto* db = static_cast<uint8_t*>(database);
    if (db == nullptr) return;
    const uint32_t table = U32(db + 4);
    if (WasBound(db) && table != 0) {
        for (uint32_t i = 0; i < EventCount(db); ++i) {
            uint8_t* record = db + table + 32 * i;
            auto* handle = reinterpret_cast<VriskHandle*>(record + 8);
            auto* node = reinterpret_cast<VriskCallbackNode*>(record + 16);
            // A null payload means that Bind did not get this event subscribed.
            if (node->callback.payload != nullptr) Vrisk::UnsubscribeEvent(handle, node);
            node->callback.payload = nullptr;
        }
        for (uint8_t*& b : gBound)
            if (b == db) b = nullptr;
    }
    // The slot is cleared before the rows and sentences are looked at, since they are judged by
    // whether a registered database still contains their event.
    for (DatabaseSlot& d : g.databases)
        if (d.base == db) d = DatabaseSlot{};
    for (int r = 0; r < kRows; ++r)
        if (g.rows[r].active && DatabaseOfEvent(g.rows[r].event) == nullptr) ReleaseRow(r);
    for (SchedChannel& c : g.channels)
        if (c.sentence.event != nullptr && DatabaseOfEvent(c.sentence.event) == nullptr) ClearSentence(c);
}

// A result of 1 means that the scheduler has taken the block over and may have freed it already;
// with 0 it remains the caller's.
int SpeechSched_Post(uint32_t* block) {
    if (g.postGuard || block == nullptr) return 0;
    g.postGuard = true;
    int result = 0;
    const DatabaseSlot* d = nullptr;
    const uint8_t* e = FindEvent(block[0], &d);
    if (e != nullptr && int(SpeechSched_Random(100, -1)) <= EventChance(e)) {
        const uint32_t channel = d->channel;
        const uint16_t p = Priority(e);
        const uint32_t now = Now();
        int row = -1;
        // A free row is taken first, then an expired one of any channel, then one of this channel
        // whose priority isn't higher. If there is none, the event is turned away. The later
        // searches run only when all rows are active, so each has an event to read.
        for (int r = 0; r < kRows && row < 0; ++r)
            if (!g.rows[r].active) row = r;
        for (int r = 0; r < kRows && row < 0; ++r)
            if (TimedOut(g.rows[r], now)) row = r;
        for (int r = 0; r < kRows && row < 0; ++r)
            if (g.rows[r].channel == channel && Priority(g.rows[r].event) <= p) row = r;
        if (row >= 0) {
            ReleaseRow(row);
            // Rows posted at the same clock value are numbered in turn, which keeps their order
            // known; a new value starts again at 0.
            if (g.sequenceStarted && now == g.lastMs) {
                ++g.sequence;
            } else {
                g.sequence = 0;
                g.lastMs = now;
                g.sequenceStarted = true;
            }
            SchedRow& r = g.rows[row];
            r = SchedRow{now, g.sequence, 1, uint8_t(channel), e, block};
            SchedChannel& c = g.channels[channel];
            ++c.activeRows;
            c.lastPosted = row;
            result = 1;
            // Flag 0x20 has the event spoken at once. If speech is already under way the row
            // simply waits to be serviced.
            if ((Flags(e) & 0x20) != 0 && !g.speakGuard) {
                g.speakGuard = true;
                SpeakNow(channel);
                g.speakGuard = false;
            }
        }
    }
    g.postGuard = false;
    return result;
}

int SpeechSched_PostV(uint32_t eventKey, int count, ...) {
    // Word 0 is the key, so the block has room for kArgumentWords - 1 arguments. They must be
    // passed as 32-bit values, as that is how they are read.
    if (count < 0 || count >= kArgumentWords) return 0;
    uint32_t* block = NewBlock();
    if (block == nullptr) return 0;
    block[0] = eventKey;
    va_list list;
    va_start(list, count);
    for (int i = 1; i <= count; ++i)
        block[i] = va_arg(list, uint32_t);
    va_end(list);
    if (SpeechSched_Post(block) != 0) return 1;
    FreeBlock(block);
    // Reached only if the post was refused, in which case the block is still owned here.
    return 0;
}

void SpeechSched_OnSoundObjectEvent(void* payload, void* userData) {
    const uint32_t key = uint32_t(uintptr_t(userData));
    const auto* p = static_cast<const SpeechEventPayload*>(payload);
    const uint8_t* e = FindEvent(key);
    if (p == nullptr || p->words == nullptr || e == nullptr) return;
    const uint32_t words = ArgumentCount(e);
    // Nothing past the payload is read: a short one, or one with more
    // arguments than a block holds, is refused.
    if (words >= uint32_t(kArgumentWords) || p->bytes < 4u * (words + 1)) return;
    uint32_t* block = NewBlock();
    if (block == nullptr) return;
    block[0] = key;
    // The payload's first word is skipped, as the block's first word is the event key.
    std::memcpy(block + 1, p->words + 1, 4u * words);
    if (SpeechSched_Post(block) == 0) FreeBlock(block);
}

int SpeechSched_ServiceChannel(uint32_t channel) {
    return ServiceChannel(channel);
}

// Builds a sentence only if none is ready, so one prepared by an earlier service call is spoken as
// it is. The guard refuses a call made from inside a callback, which would otherwise clear the
// sentence in use.
int SpeechSched_SpeakChannel(uint32_t channel) {
    if (channel >= uint32_t(kChannels) || g.speakGuard) return 0;
    g.speakGuard = true;
    if (!g.channels[channel].sentence.ready) ServiceChannel(channel);
    const int spoken = Speak(channel);
    g.speakGuard = false;
    return spoken;
}

uint32_t SpeechSched_Random(uint32_t n, int32_t key) {
    // Scales the upper 16 bits of a step to the range 0 to n - 1: with n = 100 and upper bits of
    // 0x8000 the draw is 50. For n = 0 it is 0.
    auto draw = [&] { return uint32_t((uint64_t(n) * (Step() >> 16)) >> 16); };
    if (key == -1) return draw();
    const uint16_t k = uint16_t(key);
    // The number of recent draws to avoid is half the range and at most 10: 3 for n = 6, and 0 for
    // n = 1, where the single value is accepted at once.
    const uint32_t window = n / 2 < 10 ? n / 2 : 10;
    // The same-key position (1 the newest) of a value, 0 when absent.
    auto rank = [&](uint32_t value) {
        uint32_t same = 0;
        uint32_t at = g.historyIndex;
        for (int i = 0; i < 32; ++i) {
            if (g.history[at].key == k) {
                ++same;
                if (g.history[at].value == value) return same;
            }
            at = at == 0 ? 31 : at - 1;
        }
        return 0u;
    };
    uint32_t winner = 0, winnerRank = 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t d = draw();
        const uint32_t r = rank(d);
        // A value is good if it was not drawn lately for this key, or longer ago than the window.
        if (r == 0 || r > window) {
            winner = d;
            break;
        }
        // Should all 32 attempts hit recent values, the one drawn longest ago is used.
        if (r > winnerRank) {
            winnerRank = r;
            winner = d;
        }
    }
    g.historyIndex = (g.historyIndex + 1) % 32;
    g.history[g.historyIndex].value = uint16_t(winner);
    g.history[g.historyIndex].key = k;
    return winner;
}

// ---- Reads --------------------------------------------------------------------------------------

namespace Speech {

const SchedRow& SchedRowAt(int row) {
    // The index isn't checked, so it must be from 0 to kRows - 1.
    return g.rows[row];
}

const SchedChannel& SchedChannelAt(int channel) {
    return g.channels[channel];
}

void SchedGeneratorWords(uint32_t out[6]) {
    std::memcpy(out, g.w, sizeof g.w);
}

uint32_t SchedGeneratorStep() {
    // This advances the shared generator, so calling it changes the choices that follow.
    return Step();
}

int SchedBankCount() {
    return int(g.registryCount);
}

const uint8_t* SchedFindBank(int32_t handle) {
    const int i = FindRegistryIndex(handle);
    return i >= 0 ? g.registry[i].header : nullptr;
}

} // namespace Speech
