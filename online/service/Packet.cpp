/*
 * Stores a message as lines of key and value, either in one buffer supplied by the caller or in a
 * linked list of heap chunks that grows as lines are added. Setters pass through WriteLine, which
 * picks the storage and notes a failure in the error field, where it stays until Reset; readers
 * search the text for a key and convert what they find. Copies and wrapped received messages share
 * text they do not own, so the owner must outlive them. For sending, MakeSendRecord yields one
 * continuous body, and ReleaseSendRecord must follow once that body is done with.
 */
#include "online/service/Packet.h"

#include "core/Format.h"
#include "net/crypto/Base64.h"
#include "net/socket/TagField.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/TitleParameters.h"

#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

const char kHex[] = "0123456789abcdef";

// Covers control bytes and the characters with a meaning in a line, among them '%' itself, so that
// a literal percent sign cannot be taken for an escape. Bytes of 128 and above pass unchanged.
bool EncodedEscape(uint8_t c) {
    return c < 32 || c == '"' || c == '%' || c == ':' || c == '=' || c == '^' || c == 127;
}

// Maps a to z onto capitals without consulting the locale; other bytes stay as they are.
int Fold(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool IsKeyByte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The encoded-value writer's key match: letters without regard to case,
// digits and '_' exactly, ended by ':' or '='; any other byte never matches.
bool EncodedKeyMatches(const char* line, const char* key) {
    int32_t i = 0;
    for (;; ++i) {
        const uint8_t k = uint8_t(key[i]);
        const uint8_t l = uint8_t(line[i]);
        // The line's key must end where the wanted key ends, so "TIT" does not match "TITL=1".
        if (k == 0) return l == ':' || l == '=';
        // The text's terminator is no key byte either, so the comparison stops there and never
        // reads beyond it.
        if (!IsKeyByte(k) || !IsKeyByte(l)) return false;
        if (Fold(k) != Fold(l)) return false;
    }
}

void OutOfMemory() {
    if (Debug* debug = Debug::Get()) debug->Print("--- out of memory\n");
}

// A setting of 0 selects 8096 bytes. The setting is read afresh on each call.
uint32_t FragmentSize() {
    const uint32_t f = TitleParameters::PacketFragmentationSize();
    return f == 0 ? 8096u : f;
}

} // namespace

// Puts a line into the text, replacing the line with the same key or else adding it at the end.
// Returns 0 on success and -1 when the key is unusable or room is short; the room checks precede
// the changes, so a refused line leaves the text as it was. A key starting with '~' never replaces
// a line.
int32_t EncodedLineInsert(char* text, uint32_t capacity, const char* line, const char* key) {
    if (text == nullptr || key == nullptr || uint8_t(key[0]) <= ' ') return -1;
    const uint32_t length = uint32_t(std::strlen(text));
    const uint32_t lineLength = uint32_t(std::strlen(line));
    const bool appendOnly = key[0] == '~';
    for (char* p = text; *p != 0;) {
        char* end = std::strchr(p, '\n');
        const uint32_t current = end != nullptr ? uint32_t(end - p) : uint32_t(std::strlen(p));
        if (*p == ':' || *p == '=') {
            // Inserted in front of that line.
            if (uint64_t(length) + lineLength + 1 + 1 > capacity) return -1;
            // The count includes the terminator, and memmove is needed because source and target
            // overlap.
            std::memmove(p + lineLength + 1, p, length - uint32_t(p - text) + 1);
            std::memcpy(p, line, lineLength);
            p[lineLength] = '\n';
            return 0;
        }
        if (!appendOnly && EncodedKeyMatches(p, key)) {
            // The identical line is already there, so nothing has to move.
            if (current == lineLength && std::memcmp(p, line, lineLength) == 0) return 0;
            // Replacing "A=1" by "A=100" in "A=1\nB=2\n" needs 8 - 3 + 5 + 1 = 11 bytes,
            // terminator included.
            if (uint64_t(length) - current + lineLength + 1 > capacity) return -1;
            // Moves the rest of the text, starting at the old line's newline, so the replacement
            // keeps its line end. In the example above that is 8 - 0 - 3 + 1 = 6 bytes.
            std::memmove(p + lineLength, p + current, length - uint32_t(p - text) - current + 1);
            std::memcpy(p, line, lineLength);
            return 0;
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    // A newline goes in between only when the text does not already end in a control byte such as
    // one. The added line itself gets no newline; WriteInto supplies it for chunks.
    const uint32_t separator = (length > 0 && uint8_t(text[length - 1]) >= ' ') ? 1 : 0;
    if (uint64_t(length) + separator + lineLength + 1 > capacity) return -1;
    char* at = text + length;
    if (separator) *at++ = '\n';
    std::memcpy(at, line, lineLength);
    at[lineLength] = 0;
    return 0;
}

// A chunk count of 1 without a first chunk marks a packet on a fixed buffer, which WriteLine and
// AppendRaw test for. The buffer stays the caller's and is emptied here.
Packet::Packet(char* buffer, uint32_t capacity) : text_(buffer), capacity_(capacity), chunkCount_(1) {
    if (buffer != nullptr) buffer[0] = 0;
}

Packet::Packet() = default;

Packet::Packet(const Packet& other) : InetAddress(other) {
    PacketCopy(other);
}

Packet& Packet::operator=(const Packet& other) {
    if (this != &other) {
        // Must not run on self-assignment, as it would drop the very text about to be copied.
        FreeChunks();
        PacketCopy(other);
    }
    return *this;
}

Packet::~Packet() {
    FreeChunks();
}

// Copies the pointers, not the text. The copy is marked as not owning the chunks, so its
// destructor frees nothing, and it can be used only while the source keeps its text.
void Packet::PacketCopy(const Packet& other) {
    address = other.address;
    port = other.port;
    capacity_ = other.capacity_;
    length_ = other.length_;
    kind = other.kind;
    code = other.code;
    error = other.error;
    tid = other.tid;
    requiredState = other.requiredState;
    sticky = other.sticky;
    text_ = other.text_;
    firstChunk_ = other.firstChunk_;
    lastChunk_ = other.lastChunk_;
    chunkCount_ = other.chunkCount_;
    ownsChunks_ = 0;
}

// Frees the chunks if this packet owns them and otherwise just forgets them, along with any fixed
// buffer. The chunk count of 0 makes the next write start a chunk list. Kind, code, address and
// error are left alone.
void Packet::FreeChunks() {
    if (ownsChunks_) {
        for (PacketChunk* c = firstChunk_; c != nullptr;) {
            // The link has to be read before the chunk that holds it is freed.
            PacketChunk* next = c->next;
            Allocator::Free(c, kAllocPacketChunk);
            c = next;
        }
    }
    firstChunk_ = lastChunk_ = nullptr;
    chunkCount_ = 0;
    text_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    ownsChunks_ = 0;
}

// Needs a first chunk that this packet owns. The used count and length_ are left stale, so both
// callers set them straight afterwards.
void Packet::KeepFirstChunk() {
    for (PacketChunk* c = firstChunk_->next; c != nullptr;) {
        PacketChunk* next = c->next;
        Allocator::Free(c, kAllocPacketChunk);
        c = next;
    }
    firstChunk_->next = nullptr;
    lastChunk_ = firstChunk_;
    chunkCount_ = 1;
    text_ = firstChunk_->Text();
    capacity_ = firstChunk_->capacity;
}

// Empties the body for a new message while keeping storage for reuse: the first chunk, or the
// fixed buffer. Kind, code, tid and address are not touched, and the required state returns to its
// default, so a caller needing another one sets it afterwards.
void Packet::Reset() {
    if (firstChunk_ != nullptr) {
        if (!ownsChunks_) {
            // A copy must not change the chunks it only looks at.
            FreeChunks();
        } else {
            KeepFirstChunk();
            firstChunk_->used = 0;
            firstChunk_->Text()[0] = 0;
        }
    } else if (text_ != nullptr) {
        text_[0] = 0;
    }
    length_ = 0;
    error = 0;
    requiredState = kRequiresGreeted;
}

// ------------------------------------------------------------------ reading

const char* Packet::FindValue(const char* key) const {
    if (firstChunk_ == nullptr) return TagFieldFind(text_, key);
    // Lines never span two chunks, so each chunk can be searched by itself. The first hit wins.
    for (const PacketChunk* c = firstChunk_; c != nullptr; c = c->next)
        if (const char* v = TagFieldFind(c->Text(), key)) return v;
    return nullptr;
}

int32_t Packet::GetNumber(const char* key, int32_t defaultValue) const {
    return TagFieldGetNumber(FindValue(key), defaultValue);
}

// Any number other than 0 counts as true.
bool Packet::GetBool(const char* key, bool defaultValue) const {
    return GetNumber(key, defaultValue ? 1 : 0) != 0;
}

int64_t Packet::GetInt64(const char* key, int64_t defaultValue) const {
    const char* value = FindValue(key);
    if (value == nullptr) return defaultValue;
    // The longest 64-bit number takes 20 characters, so a cut at this size loses no digits of a
    // plain number.
    char scratch[64];
    TagFieldGetString(value, scratch, sizeof(scratch), nullptr);
    char* end = nullptr;
    const long long parsed = std::strtoll(scratch, &end, 10);
    // No digits at all gives the default, while "12abc" gives 12. A number beyond the 64-bit range
    // comes back as the nearest limit, as strtoll defines.
    if (end == scratch) return defaultValue;
    return int64_t(parsed);
}

// A missing key leaves an empty text and returns false, so the destination can be read either way.
// With a null destination or no size nothing is written.
bool Packet::GetString(const char* key, char* destination, int32_t size) const {
    if (destination == nullptr || size <= 0) return false;
    const char* value = FindValue(key);
    if (value == nullptr) {
        destination[0] = 0;
        return false;
    }
    TagFieldGetString(value, destination, size, nullptr);
    return true;
}

// A missing key gives -1, which sets it apart from a key whose value is empty.
int32_t Packet::GetStringLength(const char* key) const {
    const char* value = FindValue(key);
    if (value == nullptr) return -1;
    return TagFieldGetString(value, nullptr, 0, nullptr);
}

bool Packet::GetBase64(const char* key, void* block, int32_t size) const {
    const char* value = FindValue(key);
    if (value == nullptr || size < 0) return false;
    // The characters that encode size bytes: 16 bytes need 18 / 3 * 4 = 24. A longer value is cut
    // there, since the rest could not go into the block.
    const int32_t characters = (size + 2) / 3 * 4;
    auto* scratch = static_cast<char*>(Allocator::Alloc(uint32_t(characters + 1), kAllocScratch));
    if (scratch == nullptr) {
        OutOfMemory();
        return false;
    }
    const int32_t n = TagFieldGetString(value, scratch, characters + 1, nullptr);
    Base64DecodePrefix(scratch, n, static_cast<uint8_t*>(block), size);
    Allocator::Free(scratch, kAllocScratch);
    return true;
}

int32_t Packet::GetErrorCode() const {
    return GetNumber("errorCode", 0);
}

bool Packet::GetLocalizedMessage(char* destination, int32_t size) const {
    return GetString("localizedMessage", destination, size);
}

// Joins the pieces in list order. The destination must hold length_ bytes, and no terminator is
// added.
void Packet::GatherChunks(char* destination) const {
    if (firstChunk_ == nullptr) {
        if (text_ != nullptr) std::memcpy(destination, text_, length_);
        return;
    }
    for (const PacketChunk* c = firstChunk_; c != nullptr; c = c->next) {
        std::memcpy(destination, c->Text(), c->used);
        destination += c->used;
    }
}

// Returns null when the destination is null or smaller than the count. No terminator is added to
// the copy.
char* Packet::CopyBody(char* destination, uint32_t size) const {
    const uint32_t count = length_ != 0 ? length_ : capacity_;
    if (destination == nullptr || size < count) return nullptr;
    if (length_ != 0)
        GatherChunks(destination);
    else if (text_ != nullptr)
        std::memcpy(destination, text_, count);
    return destination;
}

// Describes the packet for sending, with a length that counts the terminator: 20 characters give
// 21. Several chunks are joined in a block the record owns; otherwise the body points into the
// packet, which must then stay alive and unchanged while the record is in use. False means the
// block could not be allocated.
bool Packet::MakeSendRecord(SendRecord* record) const {
    record->kind = kind;
    record->code = code;
    record->sticky = sticky;
    record->address = address;
    record->port = port;
    record->length = length_ + 1;
    record->gathered = nullptr;
    if (chunkCount_ > 1) {
        auto* block = static_cast<char*>(Allocator::Alloc(length_ + 1, kAllocScratch));
        if (block == nullptr) return false;
        GatherChunks(block);
        block[length_] = 0;
        record->gathered = block;
        record->body = block;
    } else {
        // An empty packet still sends one byte, the terminator of the empty text.
        record->body = (text_ != nullptr && length_ > 0) ? text_ : "";
        if (length_ == 0) record->length = 1;
    }
    return true;
}

// Clearing the pointer makes a second call harmless. After the release of a joined block, the
// record's body no longer points to valid memory.
void Packet::ReleaseSendRecord(SendRecord* record) {
    if (record->gathered != nullptr) Allocator::Free(record->gathered, kAllocScratch);
    record->gathered = nullptr;
}

// Views a received message without copying it, so the packet is usable only while the record's
// body exists. The cast is there because text_ also serves writable packets. Returning by value is
// fine, as a copy shares the same pointer.
Packet Packet::Wrap(const ReceiveRecord& record) {
    Packet p;
    p.text_ = const_cast<char*>(record.body);
    p.capacity_ = record.length;
    p.length_ = record.length;
    p.chunkCount_ = 1;
    p.kind = record.kind;
    p.code = record.code;
    p.address = record.address;
    p.port = record.port;
    return p;
}

// ------------------------------------------------------------------ writing

uint32_t Packet::GrowSize(uint32_t previous, uint32_t lineLength) {
    const uint32_t f = FragmentSize();
    // Growing from a known size adds one fragment.
    if (previous != 0) return previous + f;
    // Rounds up to whole fragments: with 8096, a line of 10000 gives 8096 * 2 = 16192. At exactly
    // one fragment or less, the result is one fragment.
    if (lineLength > f) return f * (lineLength / f + 1);
    return f;
}

PacketChunk* Packet::NewChunk(uint32_t capacity) {
    // Header and text share one allocation, and the limit keeps their sum from overflowing.
    if (capacity == 0 || capacity > 0x7FFFFFF0u - sizeof(PacketChunk)) return nullptr;
    auto* c = static_cast<PacketChunk*>(
        Allocator::Alloc(uint32_t(sizeof(PacketChunk)) + capacity, kAllocPacketChunk));
    if (c == nullptr) return nullptr;
    c->capacity = capacity;
    c->used = 0;
    c->next = nullptr;
    // The zero fill makes the new text an empty string, which the line writers and strlen depend
    // on.
    std::memset(c->Text(), 0, capacity);
    return c;
}

// Links the chunk at the end and makes the packet the owner. capacity_ is the sum over the chunks,
// whereas text_ points at the newest one alone. length_ needs no change because a new chunk is
// empty.
void Packet::AppendChunk(PacketChunk* chunk) {
    if (firstChunk_ == nullptr)
        firstChunk_ = chunk;
    else
        lastChunk_->next = chunk;
    lastChunk_ = chunk;
    ++chunkCount_;
    capacity_ += chunk->capacity;
    text_ = chunk->Text();
    ownsChunks_ = 1;
}

void Packet::DropLastChunk() {
    if (firstChunk_ == nullptr) return;
    PacketChunk* previous = nullptr;
    // The list is linked forwards only, so the predecessor has to be found from the start.
    for (PacketChunk* c = firstChunk_; c != lastChunk_; c = c->next)
        previous = c;
    capacity_ -= lastChunk_->capacity;
    length_ -= lastChunk_->used;
    Allocator::Free(lastChunk_, kAllocPacketChunk);
    --chunkCount_;
    lastChunk_ = previous;
    if (previous == nullptr) {
        firstChunk_ = nullptr;
        text_ = nullptr;
    } else {
        previous->next = nullptr;
        text_ = previous->Text();
    }
}

// Recounts each chunk, not just the last, because deleting a key may have shortened any of them.
// length_ becomes the sum, which is what GatherChunks copies.
void Packet::SyncLastChunk() {
    length_ = 0;
    for (PacketChunk* c = firstChunk_; c != nullptr; c = c->next) {
        c->used = uint32_t(std::strlen(c->Text()));
        length_ += c->used;
    }
}

namespace {

// Writes one line into a text of capacity bytes with the line's writer: the
// new length, or -1 when it does not fit.
int32_t WriteInto(char* text, uint32_t capacity, int writer, const char* key, const char* value,
                  int32_t number, const void* bytes, int32_t count) {
    // The tag writers take a signed capacity, so a larger one is clamped instead of turning
    // negative.
    const int32_t cap = capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(capacity);
    switch (writer) {
    case 0:
        return TagFieldSetString(text, cap, key, value);
    case 1:
        return TagFieldSetNumber(text, cap, key, number);
    case 2:
        return TagFieldSetBinary(text, cap, key, bytes, count);
    default:
        // Chunks keep whole lines: one byte stays free for the line's end.
        if (capacity < 2 || EncodedLineInsert(text, capacity - 1, value, key) != 0) return -1;
        {
            // With a capacity of 100 the insert may use 99 bytes, terminator included. The text
            // then has at most 98 characters, leaving index 98 for the newline and 99 for the
            // terminator.
            const size_t n = std::strlen(text);
            if (n > 0 && uint8_t(text[n - 1]) >= ' ') {
                text[n] = '\n';
                text[n + 1] = 0;
            }
        }
        return int32_t(std::strlen(text));
    }
}

} // namespace

// Writes a line in three steps: the old line with this key is removed from whichever chunk holds
// it, the last chunk is tried, and then fresh chunks of growing size. The estimate picks the first
// size to try, and the bound says when growing further is pointless.
bool Packet::WriteChunked(const Line& line) {
    const uint32_t keyLength = uint32_t(std::strlen(line.key));
    uint32_t estimate = 4;
    uint64_t bound = 0; // no line of this kind is longer
    switch (line.writer) {
    case Writer::String:
        estimate = line.text != nullptr ? uint32_t(std::strlen(line.text)) : keyLength + 32;
        bound = uint64_t(keyLength) + 3u * uint64_t(line.text != nullptr ? std::strlen(line.text) : 0) + 64;
        break;
    case Writer::Number:
        bound = uint64_t(keyLength) + 64;
        break;
    case Writer::Binary:
        estimate = keyLength + uint32_t(line.count) + 32;
        bound = uint64_t(keyLength) + 2u * uint64_t(line.count) + 64;
        break;
    case Writer::Encoded:
        estimate = keyLength + uint32_t(std::strlen(line.text)) + 32;
        bound = uint64_t(std::strlen(line.text)) + 64;
        break;
    }
    const int writer = int(line.writer);
    const uint32_t f = FragmentSize();

    if (firstChunk_ == nullptr) {
        PacketChunk* first = NewChunk(GrowSize(0, estimate));
        if (first == nullptr) return false;
        // AppendChunk adds to these totals, so they have to start from zero.
        capacity_ = 0;
        length_ = 0;
        chunkCount_ = 0;
        AppendChunk(first);
    } else if (line.writer != Writer::Encoded || (line.key[0] != '~')) {
        // The new line goes to the last chunk, so an older one left in an earlier chunk would be
        // found first by FindValue. Keys starting with '~' skip this for encoded lines, as they
        // may repeat.
        for (PacketChunk* c = firstChunk_; c != nullptr; c = c->next) {
            if (TagFieldDelete(c->Text(), line.key) == 0) {
                SyncLastChunk();
                break;
            }
        }
    }
    // A null text means deletion, so the work is done once the old line is gone.
    if (line.writer == Writer::String && line.text == nullptr) return true; // deleted

    // Earlier chunks are not tried again, even if a deletion has made room in them.
    if (WriteInto(lastChunk_->Text(), lastChunk_->capacity, writer, line.key, line.text, line.number,
                  line.bytes, line.count) >= 0) {
        SyncLastChunk();
        return true;
    }
    // A fresh chunk: a number takes one fragment; other lines grow until
    // they fit.
    uint32_t size = line.writer == Writer::Number ? f : GrowSize(0, estimate);
    // With fragments of 8096, a text of 20000 characters starts at 8096 * 3 = 24288 and gains 8096
    // per round. With a key of 4 letters the bound is 4 + 60000 + 64 = 60068, so a failure at
    // 64768 ends the attempts.
    for (;;) {
        PacketChunk* chunk = NewChunk(size);
        if (chunk == nullptr) return false;
        AppendChunk(chunk);
        if (WriteInto(chunk->Text(), chunk->capacity, writer, line.key, line.text, line.number, line.bytes,
                      line.count) >= 0) {
            SyncLastChunk();
            return true;
        }
        // The chunk that proved too small is removed before a larger one is tried, so no empty
        // chunks pile up.
        DropLastChunk();
        if (line.writer == Writer::Number || uint64_t(size) > bound) return false;
        size += f;
    }
}

// Common end of the setters. Failures are stored in error, and a later successful write does not
// clear them, so checking once after composing is enough.
void Packet::WriteLine(const Line& line) {
    if (line.key == nullptr) {
        error = kPacketNullKey;
        return;
    }
    // A count of 0 means there is no fixed buffer, so the packet may grow. With a fixed buffer, a
    // line that does not fit is refused.
    if (firstChunk_ != nullptr || chunkCount_ == 0) {
        if (!WriteChunked(line)) error = kPacketNoRoom;
        return;
    }
    int32_t result;
    // A fixed buffer gets no newline after its last line; the next insert adds one where needed.
    // Going through WriteInto would append it here.
    if (line.writer == Writer::Encoded) {
        result = EncodedLineInsert(text_, capacity_, line.text, line.key);
    } else {
        result = WriteInto(text_, capacity_, int(line.writer), line.key, line.text, line.number, line.bytes,
                           line.count);
    }
    length_ = text_ != nullptr ? uint32_t(std::strlen(text_)) : 0;
    if (result < 0) error = kPacketNoRoom;
}

// In a chunked packet, a null text removes the key.
void Packet::SetString(const char* key, const char* text) {
    WriteLine({Writer::String, key, text, 0, nullptr, 0});
}

void Packet::SetNumber(const char* key, int32_t value) {
    WriteLine({Writer::Number, key, nullptr, value, nullptr, 0});
}

void Packet::SetBool(const char* key, bool flag) {
    SetNumber(key, flag ? 1 : 0);
}

// Goes in as text because the number writer takes 32 bits. The 24 bytes hold the longest value, 20
// characters, and its terminator.
void Packet::SetInt64(const char* key, int64_t value) {
    char digits[24];
    FormatStringN(digits, sizeof(digits), "%I64d", value);
    SetString(key, digits);
}

void Packet::SetBinary(const char* key, const void* bytes, int32_t count) {
    WriteLine({Writer::Binary, key, nullptr, 0, bytes, count});
}

// Differs from SetRawValue in also escaping '%', ':', '=' and '^'.
void Packet::SetEncodedValue(const char* key, const char* text) {
    WriteValueLine(key, text, true);
}

void Packet::SetRawValue(const char* key, const char* text) {
    WriteValueLine(key, text, false);
}

// Composes the whole line in scratch memory and hands it to WriteLine, which copies it into the
// packet. A null text is treated as empty.
void Packet::WriteValueLine(const char* key, const char* text, bool escape) {
    if (key == nullptr) {
        error = kPacketNullKey;
        return;
    }
    if (text == nullptr) text = "";
    const uint32_t valueLength = uint32_t(std::strlen(text));
    // The 512 spare bytes cover the key, the quotes and the escapes, each of which adds two bytes.
    // A value of 300 colons would need 900 bytes with only 812 here, so it ends in
    // kPacketComposeFailed and nothing is written.
    const uint32_t room = valueLength + 512;
    auto* line = static_cast<char*>(Allocator::Alloc(room, kAllocScratch));
    if (line == nullptr) {
        OutOfMemory();
        error = kPacketComposeFailed;
        return;
    }
    // key=, an opening quote when the value holds a space, the escaped value
    // and the closing quote.
    const bool quoted = std::strchr(text, ' ') != nullptr;
    uint32_t n = 0;
    bool fits = true;
    auto put = [&](char c) {
        // Keeps one byte back for the terminator written after the loop.
        if (n + 1 >= room) {
            fits = false;
            return;
        }
        line[n++] = c;
    };
    for (const char* k = key; *k != 0; ++k)
        put(*k);
    put('=');
    if (quoted) put('"');
    for (const char* v = text; *v != 0 && fits; ++v) {
        const uint8_t c = uint8_t(*v);
        // Unescaped values still never end their line or their quotes.
        if (escape ? EncodedEscape(c) : (c < 32 || c == '"' || c == 127)) {
            // One byte becomes three characters with lower-case digits: ':' (0x3A) turns into
            // "%3a".
            put('%');
            put(kHex[c >> 4]);
            put(kHex[c & 15]);
        } else {
            put(char(c));
        }
    }
    if (quoted) put('"');
    line[n] = 0;
    // A key that EncodedLineInsert would refuse is caught here, so it is reported as a composing
    // failure and not as a lack of room.
    if (!fits || uint8_t(key[0]) <= ' ') {
        error = kPacketComposeFailed;
    } else {
        WriteLine({Writer::Encoded, key, line, 0, nullptr, 0});
    }
    Allocator::Free(line, kAllocScratch);
}

void Packet::SetBase64(const char* key, const void* bytes, int32_t count) {
    // Negative counts and counts whose encoded size might overflow are refused before memory is
    // requested.
    if (count < 0 || count > 0x3FFFFFFF - 3) {
        error = kPacketComposeFailed;
        return;
    }
    auto* encoded = static_cast<char*>(Allocator::Alloc(uint32_t(Base64EncodedSize(count)), kAllocScratch));
    if (encoded == nullptr) {
        OutOfMemory();
        return;
    }
    Base64Encode(count, bytes, encoded);
    // The padding '=' is escaped to "%3d" on this way, unlike with SetRawValue.
    SetEncodedValue(key, encoded);
    Allocator::Free(encoded, kAllocScratch);
}

// Returns whether the key was found. The length is measured again afterwards, since the remaining
// text has moved up.
bool Packet::DeleteKey(const char* key) {
    if (firstChunk_ == nullptr) {
        if (text_ == nullptr || TagFieldDelete(text_, key) != 0) return false;
        length_ = uint32_t(std::strlen(text_));
        return true;
    }
    for (PacketChunk* c = firstChunk_; c != nullptr; c = c->next) {
        if (TagFieldDelete(c->Text(), key) == 0) {
            SyncLastChunk();
            return true;
        }
    }
    return false;
}

// Replaces the whole body with the given bytes; earlier content is not kept. In a fixed buffer the
// bytes and a terminator must fit, otherwise the old body stays and the error is set.
void Packet::AppendRaw(const char* bytes, uint32_t count) {
    if (firstChunk_ == nullptr && chunkCount_ == 1) {
        if (text_ == nullptr || uint64_t(count) + 1 > capacity_) {
            error = kPacketNoRoom;
            return;
        }
        std::memcpy(text_, bytes, count);
        text_[count] = 0;
        length_ = count;
        return;
    }
    if (count >= 0x7FFFFF00u) {
        error = kPacketNoRoom;
        return;
    }
    // The first chunk is reused if this packet owns it and it is larger than count, the extra byte
    // being for the terminator. Otherwise the storage is dropped first, so AppendChunk starts its
    // totals from zero.
    if (!(ownsChunks_ && firstChunk_ != nullptr && firstChunk_->capacity > count)) {
        FreeChunks();
        PacketChunk* chunk = NewChunk(GrowSize(0, count + 1));
        if (chunk == nullptr) {
            error = kPacketNoRoom;
            return;
        }
        AppendChunk(chunk);
    } else {
        KeepFirstChunk();
    }
    std::memcpy(firstChunk_->Text(), bytes, count);
    firstChunk_->Text()[count] = 0;
    // The lengths are set from count and not through SyncLastChunk, as strlen would stop at a zero
    // byte within the data.
    firstChunk_->used = count;
    length_ = count;
}

} // namespace Zorv
