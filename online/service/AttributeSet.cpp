/*
 * Keeps named texts in two parallel blocks, one of entries and one of fixed-size value slots,
 * matched by index in the order the names were first set. New names and values go in only through
 * Set, which checks name, lock, length and room before it touches anything and flags real changes.
 * Write turns the entries into packet keys under a prefix, and Read feeds a packet's keys back
 * through Set.
 */
#include "online/service/AttributeSet.h"

#include "net/socket/TagField.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"

#include <cstring>

namespace Zorv {

AttributeSet::AttributeSet(int32_t kind, int32_t maxCount, int32_t maxValueLength)
    : kind_(kind), maxCount_(maxCount > 0 ? maxCount : 0),
      maxValue_(maxValueLength > 1 ? maxValueLength : 1) {
    if (maxCount_ == 0) return;
    entries_ = static_cast<Entry*>(Allocator::Alloc(uint32_t(sizeof(Entry) * maxCount_)));
    values_ = static_cast<char*>(Allocator::Alloc(uint32_t(maxValue_ * maxCount_)));
    // With either block missing the count limit drops to zero, so Set answers full before it
    // writes and the loops over count_ never run. The destructor frees whichever block was had.
    if (entries_ == nullptr || values_ == nullptr) maxCount_ = 0;
}

AttributeSet::~AttributeSet() {
    if (entries_ != nullptr) Allocator::Free(entries_);
    if (values_ != nullptr) Allocator::Free(values_);
}

char* AttributeSet::ValueSlot(int32_t i) const {
    return values_ + i * maxValue_;
}

int32_t AttributeSet::CheckName(const char* name) {
    if (name == nullptr || name[0] == '\0') return kAttribEmptyName;
    // The character check comes before the length check, so a 40-character name with a space
    // answers -905, not -903. The longest usable name has 31 characters, which leaves room for the
    // terminator.
    if (std::strpbrk(name, " \t\n}\"=") != nullptr) return kAttribBadName;
    if (std::strlen(name) >= size_t(kNameLimit)) return kAttribNameTooLong;
    return 0;
}

int32_t AttributeSet::Set(const char* name, const char* value) {
    const int32_t check = CheckName(name);
    if (check != 0) return check;
    if (locked_) return kAttribLocked;
    if (value == nullptr) value = "";
    if (std::strlen(value) >= size_t(maxValue_)) return kAttribValueTooLong;
    int32_t i = 0;
    while (i < count_ && std::strcmp(entries_[i].name, name) != 0)
        ++i;
    if (i == count_) {
        if (count_ == maxCount_) return kAttribFull;
        std::strcpy(entries_[i].name, name);
        ValueSlot(i)[0] = '\0';
        entries_[i].changed = false;
        ++count_;
    } else if (std::strcmp(ValueSlot(i), value) == 0) {
        // Storing the same value again leaves the flags as they are, but a new name counts as
        // changed even with an empty value.
        return 0;
    }
    std::strcpy(ValueSlot(i), value);
    entries_[i].changed = changed_ = true;
    return 0;
}

const char* AttributeSet::Get(const char* name) const {
    for (int32_t i = 0; i < count_; ++i)
        if (name != nullptr && std::strcmp(entries_[i].name, name) == 0) return ValueSlot(i);
    return nullptr;
}

const char* AttributeSet::NameAt(int32_t i) const {
    return i >= 0 && i < count_ ? entries_[i].name : nullptr;
}

const char* AttributeSet::ValueAt(int32_t i) const {
    return i >= 0 && i < count_ ? ValueSlot(i) : nullptr;
}

bool AttributeSet::ChangedAt(int32_t i) const {
    return i >= 0 && i < count_ && entries_[i].changed;
}

void AttributeSet::MarkClean() {
    for (int32_t i = 0; i < count_; ++i)
        entries_[i].changed = false;
    changed_ = false;
}

// Only the count and the set's flag are reset; old texts stay in the blocks until Set reuses their
// slots.
void AttributeSet::Clear() {
    count_ = 0;
    changed_ = false;
}

void AttributeSet::Write(Packet& packet, const char* prefix, bool changedOnly) const {
    char key[64];
    for (int32_t i = 0; i < count_; ++i) {
        if (changedOnly && !entries_[i].changed) continue;
        std::strcpy(key, prefix);
        std::strcat(key, entries_[i].name);
        packet.SetString(key, ValueSlot(i));
    }
}

void AttributeSet::Read(const Packet& packet, const char* prefix) {
    const size_t prefixLength = std::strlen(prefix);
    char key[96];
    char* value = static_cast<char*>(Allocator::Alloc(uint32_t(maxValue_)));
    if (value == nullptr) return;
    auto readText = [&](const char* text) {
        const char* position = text;
        while (position != nullptr) {
            const char* v = TagFieldNextToken(position, key, sizeof(key));
            if (v == nullptr) break;
            // The value ends at its line's end; the next entry follows it.
            const char* end = std::strchr(v, '\n');
            position = end != nullptr ? end + 1 : nullptr;
            if (std::strncmp(key, prefix, prefixLength) != 0) continue;
            // The length is asked for first, without a buffer, so a value that does not fit is
            // skipped whole rather than cut. With maxValue_ 16, 15 characters pass and 16 do not.
            const int32_t length = TagFieldGetString(v, nullptr, 0, nullptr);
            if (length < 0 || length >= maxValue_) continue;
            TagFieldGetString(v, value, maxValue_, nullptr);
            // Set's answer is dropped: a bad name, a locked set or a full one loses this entry and
            // the walk goes on.
            Set(key + prefixLength, value);
        }
    };
    if (packet.FirstChunk() == nullptr) {
        if (packet.Text() != nullptr) readText(packet.Text());
    } else {
        for (const PacketChunk* c = packet.FirstChunk(); c != nullptr; c = c->next)
            readText(c->Text());
    }
    Allocator::Free(value);
}

} // namespace Zorv
