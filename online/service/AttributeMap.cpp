/*
 * Keeps text attributes by key and moves them between a bounded table, packet tags and a binary
 * peer stream. The typed getters and setters of AttributeMap convert to and from text and rest on
 * GetText and SetText, while the bulk operations walk a map with Begin and Next.
 * BoundedAttributeMap holds its entries in one block sorted by key and marks those whose value
 * changed, which lets a copy carry only the changes. PacketAttributeView copies no attributes: it
 * searches the packet's text on each read, so the packet must outlive the view.
 */
#include "online/service/AttributeMap.h"

#include "net/socket/TagField.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zorv {

namespace {

// A copy of the value of at most `room` - 1 characters, for the number
// readers ("%d" from 16 characters, 64-bit and float from 32).
template <int32_t room> bool ValueCopy(const AttributeMap& map, const char* key, char (&copy)[room]) {
    return map.GetText(key, copy, room);
}

// A text as the peer stream carries it: a 16-bit length, then the bytes.
void WriteStreamText(IPeerStreamWriter& stream, const char* text) {
    const size_t length = std::strlen(text);
    // The length prefix has 16 bits, so a longer text is cut to 65535 bytes and the prefix still
    // matches the bytes that follow.
    const uint16_t kept = uint16_t(length > 0xFFFF ? 0xFFFF : length);
    stream.Write16(kept);
    stream.WriteBytes(text, kept);
}

// Reads a stream text into a buffer of `size` bytes, keeping at most size - 1
// characters and skipping the rest; false on a stream error.
bool ReadStreamText(IPeerStreamReader& stream, char* buffer, int32_t size) {
    const int32_t length = stream.Read16();
    if (stream.Error() != 0) return false;
    // One byte is kept for the terminator: a text of 200 in a buffer of 64 keeps 63 characters and
    // leaves 137 to skip.
    const int32_t kept = length < size - 1 ? length : size - 1;
    stream.ReadBytes(buffer, kept);
    // After a failed read the buffer becomes the empty text instead of showing partly read bytes.
    buffer[stream.Error() == 0 ? kept : 0] = '\0';
    char skip[64];
    // The unread rest must be consumed, or the next read would take text bytes for a length. The
    // 137 bytes left over in the example go in steps of 64, 64 and 9.
    for (int32_t left = length - kept; left > 0 && stream.Error() == 0;) {
        const int32_t n = left < int32_t(sizeof skip) ? left : int32_t(sizeof skip);
        stream.ReadBytes(skip, n);
        left -= n;
    }
    return stream.Error() == 0;
}

// A scratch text of the allocator, freed when it goes.
struct Scratch {
    // A size of zero or less becomes one byte, so there is room for the terminator. When memory is
    // short text stays null, which users must test before use.
    explicit Scratch(int32_t size)
        : text(static_cast<char*>(Allocator::Alloc(uint32_t(size > 0 ? size : 1), kAllocScratch))),
          size(size > 0 ? size : 1) {
        if (text != nullptr) text[0] = '\0';
    }
    ~Scratch() {
        if (text != nullptr) Allocator::Free(text, kAllocScratch);
    }
    // A copy would free the same block a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    char* text;
    int32_t size;
};

// The limit counts the terminator, so a limit of 64 admits keys of up to 63 characters. The checks
// run in order: a key that is both too long and holds a space reports kAttribBadName.
int32_t CheckKey(const char* key, int32_t limit) {
    if (key == nullptr || key[0] == '\0') return kAttribEmptyName;
    if (std::strpbrk(key, " \t\n}\"=") != nullptr) return kAttribBadName;
    if (std::strlen(key) >= size_t(limit)) return kAttribNameTooLong;
    return 0;
}

// Cuts the text to fit and terminates it: "achievement" into 8 bytes becomes "achieve". The text
// itself must not be null.
void CopyCut(char* buffer, int32_t size, const char* text) {
    if (buffer == nullptr || size <= 0) return;
    const size_t length = std::strlen(text);
    const size_t kept = length < size_t(size - 1) ? length : size_t(size - 1);
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
}

} // namespace

// ---- the interface's common operations ---------------------------------------------------

int32_t AttributeMap::WriteBinary(IPeerStreamWriter& stream) const {
    // The count goes first because ReadBinary uses it to know how many key and value pairs follow.
    stream.Write16(uint16_t(Count() > 0xFFFF ? 0xFFFF : (Count() < 0 ? 0 : Count())));
    Scratch key(MaxKeyLength()), value(MaxValueLength());
    if (key.text == nullptr || value.text == nullptr) return stream.Error();
    AttributeIterator at = Begin();
    while (Next(at, key.text, key.size)) {
        GetText(key.text, value.text, value.size);
        WriteStreamText(stream, key.text);
        WriteStreamText(stream, value.text);
    }
    return stream.Error();
}

// Merges into the map without clearing it: keys absent from the stream keep their values, and keys
// present in both take the stream's.
int32_t AttributeMap::ReadBinary(IPeerStreamReader& stream) {
    const int32_t count = stream.Read16();
    // One character past each limit, so a text that is too long stays too
    // long (and is refused) instead of being cut to fit.
    Scratch key(MaxKeyLength() + 1), value(MaxValueLength() + 1);
    if (key.text == nullptr || value.text == nullptr) return stream.Error();
    for (int32_t i = 0; i < count && stream.Error() == 0; ++i) {
        // A stream error leaves the pair incomplete, so it is not stored; the pairs read before it
        // stay in the map.
        if (!ReadStreamText(stream, key.text, key.size) || !ReadStreamText(stream, value.text, value.size))
            break;
        SetText(key.text, value.text); // a refusal skips this attribute
    }
    return stream.Error();
}

// Goes through the number reader, so "0" is false and "5" is true, while a word such as "true"
// does not parse and gives the default.
bool AttributeMap::GetBool(const char* key, bool defaultValue) const {
    return GetInt(key, defaultValue ? 1 : 0) != 0;
}

int32_t AttributeMap::SetBool(const char* key, bool flag) {
    return SetInt(key, flag ? 1 : 0);
}

int32_t AttributeMap::GetInt(const char* key, int32_t defaultValue) const {
    char copy[16];
    int value = 0;
    // sscanf needs only a leading number: "12abc" reads as 12, while "abc" or an empty value gives
    // the default.
    if (!ValueCopy(*this, key, copy) || std::sscanf(copy, "%d", &value) != 1) return defaultValue;
    return value;
}

int32_t AttributeMap::SetInt(const char* key, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return SetText(key, text);
}

int64_t AttributeMap::GetInt64(const char* key, int64_t defaultValue) const {
    // The longest 64-bit number has 20 characters with its sign, so 32 bytes hold it with the
    // terminator.
    char copy[32];
    int64_t value = 0;
    if (!ValueCopy(*this, key, copy) || std::sscanf(copy, "%" SCNd64, &value) != 1) return defaultValue;
    return value;
}

int32_t AttributeMap::SetInt64(const char* key, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return SetText(key, text);
}

float AttributeMap::GetFloat(const char* key, float defaultValue) const {
    char copy[32];
    float value = 0.0f;
    if (!ValueCopy(*this, key, copy) || std::sscanf(copy, "%f", &value) != 1) return defaultValue;
    return value;
}

int32_t AttributeMap::SetFloat(const char* key, float value, int32_t decimals) {
    // The format is built as "%.<decimals>f"; a negative count means none.
    char format[16], text[64];
    // The doubled percent sign survives as one: 2 decimals build "%.2f", which turns 1.5 into
    // "1.50".
    std::snprintf(format, sizeof format, "%%.%if", decimals < 0 ? 0 : (decimals > 30 ? 30 : decimals));
    std::snprintf(text, sizeof text, format, double(value));
    return SetText(key, text);
}

// Adds the other map's entries to this one, overwriting equal keys. It stops at the first refusal
// and returns its code, with the entries copied so far left in place. Keys and values pass through
// 1024-byte buffers, so longer ones are cut to 1023 characters. kAttribFull also reports that
// there was no scratch memory.
int32_t AttributeMap::CopyAll(const AttributeMap& other) {
    constexpr int32_t kTextSize = 1024;
    Scratch key(kTextSize), value(kTextSize);
    if (key.text == nullptr || value.text == nullptr) return kAttribFull;
    AttributeIterator at = other.Begin();
    while (other.Next(at, key.text, key.size)) {
        other.GetText(key.text, value.text, value.size);
        const int32_t code = SetText(key.text, value.text);
        if (code != 0) return code;
    }
    return 0;
}

// The base versions write nothing; BoundedAttributeMap has its own.
void AttributeMap::WriteList(Packet&, const char*, const char*, const char*) const {}

void AttributeMap::WriteBraced(Packet&, const char*, const char*) const {}

// ---- bounded maps --------------------------------------------------------------------

BoundedAttributeMap::BoundedAttributeMap(int32_t maxCount, int32_t keyLimit, int32_t valueLimit)
    : maxCount_(maxCount > 0 ? maxCount : 0), keyLimit_(keyLimit), valueLimit_(valueLimit) {
    if (maxCount_ == 0) return;
    // The new block is not cleared here, because SetText zeroes each slot as it fills it.
    entries_ = static_cast<char*>(Allocator::Alloc(uint32_t(EntrySize()) * uint32_t(maxCount_)));
    // With a capacity of zero SetText answers kAttribFull before it touches the missing block.
    if (entries_ == nullptr) maxCount_ = 0;
}

BoundedAttributeMap::~BoundedAttributeMap() {
    if (entries_ != nullptr) Allocator::Free(entries_);
}

// Finds the first entry whose key is not less than the given one, or count_ when there is none;
// that is also the place where a new key belongs. With keys "a", "c", "e" and a search for "d",
// the middle 1 ("c") moves low to 2, the middle 2 ("e") moves high to 2, and the answer is 2.
int32_t BoundedAttributeMap::LowerBound(const char* key) const {
    int32_t low = 0, high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        // strcmp orders as unsigned bytes, a prefix first.
        if (std::strcmp(Key(mid), key) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int32_t BoundedAttributeMap::IndexOf(const char* key) const {
    if (key == nullptr) return -1;
    const int32_t i = LowerBound(key);
    return i < count_ && std::strcmp(Key(i), key) == 0 ? i : -1;
}

// The pointer leads into the table itself, so a later SetText can change the text behind it or
// move another entry there.
const char* BoundedAttributeMap::Find(const char* key) const {
    const int32_t i = IndexOf(key);
    return i >= 0 ? Value(i) : nullptr;
}

// A missing key also empties the buffer, so only the result tells it from a key stored with an
// empty value.
bool BoundedAttributeMap::GetText(const char* key, char* buffer, int32_t size) const {
    const char* value = Find(key);
    CopyCut(buffer, size, value != nullptr ? value : "");
    return value != nullptr;
}

int32_t BoundedAttributeMap::SetText(const char* key, const char* value) {
    // Every refusal comes before the first write to the table, so a refused call leaves the map as
    // it was.
    if (readOnly_) return kAttribLocked;
    const int32_t check = CheckKey(key, keyLimit_);
    if (check != 0) return check;
    if (value == nullptr) value = "";
    const size_t length = std::strlen(value);
    // The value limit counts the terminator too: a limit of 64 admits 63 characters.
    if (length >= size_t(valueLimit_)) return kAttribValueTooLong;
    int32_t i = LowerBound(key);
    const bool present = i < count_ && std::strcmp(Key(i), key) == 0;
    if (!present) {
        // This check also guarantees that the slot at count_ exists, into which the last entry
        // moves below.
        if (count_ >= maxCount_) return kAttribFull;
        // Insert in key order: the following entries move up one place.
        std::memmove(Key(i + 1), Key(i), size_t(count_ - i) * size_t(EntrySize()));
        // The slot still holds the entry that just moved up. Zeroing it gives the new key an empty
        // value and a clear mark, which the comparison below relies on.
        std::memset(Key(i), 0, size_t(EntrySize()));
        std::memcpy(Key(i), key, std::strlen(key) + 1);
        ++count_;
    }
    if (std::strcmp(Value(i), value) == 0) return 0; // no change, nothing marked
    std::memcpy(Value(i), value, length + 1);
    ChangedFlag(i) = 1;
    changed_ = true;
    return 0;
}

bool BoundedAttributeMap::Next(AttributeIterator& at, char* key, int32_t size) const {
    bool changed = false;
    return NextWithChanged(at, key, size, changed);
}

bool BoundedAttributeMap::NextWithChanged(AttributeIterator& at, char* key, int32_t size,
                                          bool& changed) const {
    // The cursor is a plain index, so keys should not be inserted during a walk: one sorted before
    // the cursor shifts the entries, and the last key comes up again.
    if (at.index < 0 || at.index >= count_) return false;
    CopyCut(key, size, Key(at.index));
    changed = ChangedFlag(at.index) != 0;
    ++at.index;
    return true;
}

void BoundedAttributeMap::ClearChanged() {
    for (int32_t i = 0; i < count_; ++i)
        ChangedFlag(i) = 0;
    changed_ = false;
}

// Goes through SetText, so this map's own limits and lock apply, and the first refusal ends the
// copy. Existing entries that the other map lacks remain.
int32_t BoundedAttributeMap::CopyFrom(const BoundedAttributeMap& other, bool onlyChanged) {
    int32_t code = 0;
    for (int32_t i = 0; i < other.count_ && code == 0; ++i) {
        if (onlyChanged && other.ChangedFlag(i) == 0) continue;
        code = SetText(other.Key(i), other.Value(i));
    }
    // Copied values count as the new baseline. This drops every mark in the map, including marks
    // set before the copy.
    ClearChanged();
    return code;
}

void BoundedAttributeMap::WriteList(Packet& packet, const char* list, const char* keyField,
                                    const char* valueField) const {
    char tag[512];
    int32_t written = 0;
    for (int32_t i = 0; i < count_; ++i) {
        // Entries with an empty value are left out and do not use up an index. Values "x", "" and
        // "y" are written at 0 and 1, and the closing "[]" tag gets 2, so a reader finds no gap.
        if (Value(i)[0] == '\0') continue;
        std::snprintf(tag, sizeof tag, "%s.%i.%s", list, written, keyField);
        packet.SetString(tag, Key(i));
        std::snprintf(tag, sizeof tag, "%s.%i.%s", list, written, valueField);
        packet.SetString(tag, Value(i));
        ++written;
    }
    std::snprintf(tag, sizeof tag, "%s.[]", list);
    packet.SetNumber(tag, written);
}

// The braces come from the caller's affixes: prefix "attr{", key "color" and suffix "}" give the
// tag "attr{color}". Unlike WriteList, this also writes empty values.
void BoundedAttributeMap::WriteBraced(Packet& packet, const char* prefix, const char* suffix) const {
    char tag[512];
    for (int32_t i = 0; i < count_; ++i) {
        std::snprintf(tag, sizeof tag, "%s%s%s", prefix != nullptr ? prefix : "", Key(i),
                      suffix != nullptr ? suffix : "");
        packet.SetString(tag, Value(i));
    }
}

// Takes the first of the three map sizes that fits both lengths, so the longer one decides: 20 and
// 100 give an AttributeMap128. The caller owns the result and returns it through
// DestroyAttributeMap.
BoundedAttributeMap* CreateAttributeMap(int32_t maxCount, int32_t keyLength, int32_t valueLength) {
    BoundedAttributeMap* map = nullptr;
    if (keyLength <= 64 && valueLength <= 64)
        map = New<AttributeMap64>(maxCount);
    else if (keyLength <= 128 && valueLength <= 128)
        map = New<AttributeMap128>(maxCount);
    else
        map = New<AttributeMap256>(maxCount);
    // A map without its table is given back here, so the caller sees null instead of a map that
    // refuses every key.
    if (map != nullptr && !map->HasStorage()) {
        DestroyAttributeMap(map);
        return nullptr;
    }
    return map;
}

// With onlyChanged the clone holds just the marked entries. The source keeps its marks, so
// clearing them is up to the caller.
BoundedAttributeMap* CloneAttributeMap(const BoundedAttributeMap& map, bool onlyChanged) {
    BoundedAttributeMap* clone = CreateAttributeMap(map.MaxCount(), map.MaxKeyLength(), map.MaxValueLength());
    if (clone == nullptr) return nullptr;
    clone->CopyFrom(map, onlyChanged);
    clone->ClearChanged();
    return clone;
}

// Undoes New: the destructor releases the entry table, then the object's own block goes back. The
// map must therefore come from the allocator, not from the stack or from inside another object.
void DestroyAttributeMap(BoundedAttributeMap* map) {
    if (map == nullptr) return;
    map->~BoundedAttributeMap();
    Allocator::Free(map);
}

// ---- packet views -------------------------------------------------------------------

void PacketAttributeView::Load(const Packet& packet, const char* prefix, const char* suffix) {
    // Only the pointer is kept, whereas both affixes are copied and may go away after the call.
    packet_ = &packet;
    CopyCut(prefix_, kAffixSize, prefix != nullptr ? prefix : "");
    CopyCut(suffix_, kAffixSize, suffix != nullptr ? suffix : "");
    // Counting takes a full walk over the packet, so it is done once here; entries added to the
    // packet later are not in the count.
    count_ = 0;
    char key[kLimit];
    AttributeIterator at = Begin();
    while (Next(at, key, sizeof key))
        ++count_;
}

// A packet held in chunks is walked chunk by chunk, and one without chunks through its single
// text.
AttributeIterator PacketAttributeView::Begin() const {
    AttributeIterator at;
    if (packet_ == nullptr) return at;
    at.chunk = packet_->FirstChunk();
    at.position = at.chunk != nullptr ? at.chunk->Text() : packet_->Text();
    return at;
}

bool PacketAttributeView::Next(AttributeIterator& at, char* key, int32_t size) const {
    // The cursor moves past an entry before the entry is tested, so skipping it and returning it
    // both leave the cursor at the next one.
    const size_t prefixLength = std::strlen(prefix_);
    char tag[256];
    while (at.position != nullptr) {
        const char* value = TagFieldNextToken(at.position, tag, sizeof tag);
        if (value == nullptr) {
            // This text is done: on to the next chunk, if any.
            at.chunk = at.chunk != nullptr ? at.chunk->next : nullptr;
            at.position = at.chunk != nullptr ? at.chunk->Text() : nullptr;
            continue;
        }
        // The value ends at its line's end; the next entry follows it.
        const char* end = std::strchr(value, '\n');
        // A last value without a newline leaves no position in this text, so the walk goes on in
        // the next chunk or ends.
        at.position = end != nullptr ? end + 1 : nullptr;
        if (at.position == nullptr && at.chunk != nullptr) {
            at.chunk = at.chunk->next;
            at.position = at.chunk != nullptr ? at.chunk->Text() : nullptr;
        }
        if (std::strncmp(tag, prefix_, prefixLength) != 0) continue;
        const char* rest = tag + prefixLength;
        size_t length = std::strlen(rest);
        if (suffix_[0] != '\0') {
            // The key ends at the first occurrence of the suffix, and what follows it is ignored.
            // With prefix "attr{" and suffix "}", both "attr{color}" and "attr{color}.x" yield
            // "color".
            const char* found = std::strstr(rest, suffix_);
            if (found == nullptr) continue;
            length = size_t(found - rest);
        }
        // A tag made of the affixes alone, such as "attr{}", has no key and is passed over.
        if (length == 0) continue;
        if (key != nullptr && size > 0) {
            const size_t kept = length < size_t(size - 1) ? length : size_t(size - 1);
            std::memcpy(key, rest, kept);
            key[kept] = '\0';
        }
        return true;
    }
    return false;
}

bool PacketAttributeView::Tag(const char* key, bool rawKey, char (&tag)[kLimit]) const {
    if (key == nullptr) return false;
    // A raw key is the complete tag, which reaches entries outside the view's prefix and suffix.
    const int n = rawKey ? std::snprintf(tag, sizeof tag, "%s", key)
                         : std::snprintf(tag, sizeof tag, "%s%s%s", prefix_, key, suffix_);
    // snprintf returns the length the whole text needs, so a result at or above the buffer size
    // means the tag was cut. It is refused, since a cut tag could match a different entry.
    return n >= 0 && n < int(sizeof tag);
}

const char* PacketAttributeView::Value(const char* key, bool rawKey) const {
    char tag[kLimit];
    if (packet_ == nullptr || !Tag(key, rawKey, tag)) return nullptr;
    return packet_->FindValue(tag);
}

bool PacketAttributeView::GetText(const char* key, char* buffer, int32_t size, bool rawKey) const {
    if (buffer == nullptr || size <= 0) return false;
    const char* value = Value(key, rawKey);
    if (value == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    TagFieldGetString(value, buffer, size, nullptr);
    return true;
}

bool PacketAttributeView::GetBool(const char* key, bool defaultValue, bool rawKey) const {
    return GetInt(key, defaultValue ? 1 : 0, rawKey) != 0;
}

int32_t PacketAttributeView::GetInt(const char* key, int32_t defaultValue, bool rawKey) const {
    const char* value = Value(key, rawKey);
    return value != nullptr ? TagFieldGetNumber(value, defaultValue) : defaultValue;
}

int64_t PacketAttributeView::GetInt64(const char* key, int64_t defaultValue, bool rawKey) const {
    char text[32];
    if (!GetText(key, text, sizeof text, rawKey)) return defaultValue;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // When no digit was read, end stays at the start of the text, so an empty or wordy value gives
    // the default instead of 0. Trailing text is ignored: "12ab" gives 12.
    return end == text ? defaultValue : int64_t(parsed);
}

float PacketAttributeView::GetFloat(const char* key, float defaultValue, bool rawKey) const {
    char text[32];
    if (!GetText(key, text, sizeof text, rawKey)) return defaultValue;
    char* end = nullptr;
    const float parsed = std::strtof(text, &end);
    // The same test as in GetInt64 keeps a real "0" apart from text that is not a number.
    return end == text ? defaultValue : parsed;
}

} // namespace Zorv
