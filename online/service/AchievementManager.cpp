/*
 * Keeps achievement definitions in a two-level table, groups sorted by name and each group's
 * entries sorted by name, and carries their award counts in and out of a checksummed text block.
 * OnStart fills the table from the game's offline rows, so it has to run before
 * RestoreOfflineAwards, which only sets counts on entries it can find. AwardLocally changes a
 * count, and SaveOfflineAwards writes the offline entries back out. Lookups and insertions share
 * the same bisection, so both rely on the strcmp order being kept. Once the state is
 * kServiceReady, reset and restore leave the counts alone.
 */
#include "online/service/AchievementManager.h"

#include "online/service/Allocator.h"
#include "online/service/AttributeMap.h"
#include "online/service/TitleParameters.h"
#include "online/service/Utilities.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zorv {

// Results that are already mapped, such as -702 or -717, fall through to the default, so mapping a
// code twice gives the same answer.
int32_t MapAchievementError(int32_t code) {
    switch (code) {
    case 0:
        return 0;
    case 20:
    case -100:
    case -103:
    case -104:
    case -105:
    case -109:
        return kAchievementTransport;
    case 99:
        return kAchievementServerCode;
    case 19001:
        return -721;
    case 19020:
    case 19021:
    case 19023:
        return -717;
    case 19042:
        return -709;
    case 19052:
        return -722;
    default:
        return code;
    }
}

// Bytes 0x61 0x62 form the word 0x6261; its complement 0x9D9E under the set high bits gives
// -25186. Without a full word the sum stays 0 and the result is -1. The result is negative for
// every input, and saved blocks depend on this exact arithmetic.
int64_t ChecksumText(const char* text, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; text != nullptr && i + 1 < length; i += 2) {
        const int16_t word = int16_t(uint16_t(uint8_t(text[i])) | uint16_t(uint8_t(text[i + 1])) << 8);
        sum += uint32_t(int32_t(word));
        // A negative word is sign-extended, so its high half is nonzero and adds one, whatever
        // that half holds. The fold runs once per word: 0xFFFF plus the carry leaves 0x10000,
        // which is folded with the next word or dropped by the final 16-bit cut.
        if ((sum & 0xFFFF0000u) != 0) sum = (sum & 0xFFFFu) + 1;
    }
    return int64_t(0xFFFFFFFFFFFF0000ull | uint64_t(uint16_t(~sum)));
}

AchievementManager::~AchievementManager() {
    if (framework_ != nullptr) framework_->RemoveManagedComponent(this);
    // The objects in these lists point back to the manager, so they go while the link and the
    // table are still there.
    own_.Clear();
    ladders_.Clear();
    ownerAchievements_.Clear();
    ownerLadders_.Clear();
    groupObjects_.Clear();
    if (link_ != nullptr) {
        // Pending batches complete with -104 while the table still exists.
        link_->CancelForOwner(this);
        link_->SetIdle(this, false);
    }
    Clear();
    // Last, because link_ may be this same object and is used above. A link given by the caller is
    // not deleted here.
    delete ownedLink_;
}

void AchievementManager::Clear() {
    for (int32_t g = 0; g < groupCount_; ++g) {
        for (int32_t d = 0; d < groups_[g]->count; ++d) {
            // The attribute map hangs off the entry by a bare pointer, so it must go before the
            // entry does.
            if (groups_[g]->definitions[d]->attributes != nullptr)
                DestroyAttributeMap(groups_[g]->definitions[d]->attributes);
            Delete(groups_[g]->definitions[d]);
        }
        if (groups_[g]->attributes != nullptr) DestroyAttributeMap(groups_[g]->attributes);
        Allocator::Free(groups_[g]->definitions);
        Allocator::Free(groups_[g]);
    }
    Allocator::Free(groups_);
    groups_ = nullptr;
    groupCount_ = groupCapacity_ = 0;
}

// The raw code is kept before mapping, since several raw codes share one result. A 0 overwrites
// the previous raw code too.
int32_t AchievementManager::MapError(int32_t code) {
    lastRaw_ = code;
    return MapAchievementError(code);
}

// On a hit, position receives the group's index; on a miss, the index where the name would keep
// the order. With groups "a" and "c", looking for "b" narrows 0..2 to 0..1 to 1..1 and yields 1.
// The comparison is by bytes, so case matters.
AchievementManager::Group* AchievementManager::FindTableGroup(const char* name, int32_t* position) const {
    int32_t low = 0, high = groupCount_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        const int c = std::strcmp(groups_[mid]->name, name);
        if (c == 0) {
            if (position != nullptr) *position = mid;
            return groups_[mid];
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (position != nullptr) *position = low;
    return nullptr;
}

namespace {

// Grows an array of pointers by doubling; false when memory is short.
template <class T> bool Reserve(T**& items, int32_t count, int32_t& capacity) {
    // Makes room for one more item, not for count items. Capacities run 8, 16, 32 and so on.
    if (count < capacity) return true;
    const int32_t grown = capacity == 0 ? 8 : capacity * 2;
    auto** next = static_cast<T**>(Allocator::Alloc(uint32_t(grown) * sizeof(T*)));
    // The old array is still in place here, so a failed growth loses nothing.
    if (next == nullptr) return false;
    if (count > 0) std::memcpy(next, items, uint32_t(count) * sizeof(T*));
    Allocator::Free(items);
    items = next;
    capacity = grown;
    return true;
}

// The same bisection as FindTableGroup, over one group's entries: the return value is the match or
// the insertion point, and found tells which.
int32_t FindIn(AchievementTableEntry* const* items, int32_t count, const char* name, bool* found) {
    int32_t low = 0, high = count;
    *found = false;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        const int c = std::strcmp(items[mid]->name, name);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

AchievementTableEntry* AchievementManager::Find(const char* group, const char* name) const {
    if (group == nullptr || name == nullptr) return nullptr;
    Group* g = FindTableGroup(group, nullptr);
    if (g == nullptr) return nullptr;
    bool found = false;
    const int32_t at = FindIn(g->definitions, g->count, name, &found);
    return found ? g->definitions[at] : nullptr;
}

AchievementTableEntry* AchievementManager::Find(const char* name) const {
    if (name == nullptr || name[0] == 0) return nullptr;
    // Names are sorted only within a group, so each group needs its own bisection.
    for (int32_t i = 0; i < groupCount_; ++i) {
        bool found = false;
        const int32_t at = FindIn(groups_[i]->definitions, groups_[i]->count, name, &found);
        if (found) return groups_[i]->definitions[at];
    }
    return nullptr;
}

int32_t AchievementManager::DefinitionCount() const {
    int32_t n = 0;
    for (int32_t g = 0; g < groupCount_; ++g)
        n += groups_[g]->count;
    return n;
}

// Returns the existing group or adds one. The search uses the whole name but the stored copy is
// limited to 32 bytes, so callers must pass a name that already fits, as OnStart does.
AchievementManager::Group* AchievementManager::InsertGroup(const char* groupName) {
    int32_t position = 0;
    Group* g = FindTableGroup(groupName, &position);
    if (g != nullptr) return g;
    // Both allocations come before the shift, so a failure leaves the table's contents and order
    // unchanged.
    if (!Reserve(groups_, groupCount_, groupCapacity_)) return nullptr;
    g = static_cast<Group*>(Allocator::Alloc(sizeof(Group)));
    if (g == nullptr) return nullptr;
    *g = Group{};
    Utilities::StringCopy(g->name, sizeof g->name, groupName);
    // The ranges overlap, hence memmove; appending at the end moves zero bytes.
    std::memmove(groups_ + position + 1, groups_ + position,
                 uint32_t(groupCount_ - position) * sizeof(Group*));
    groups_[position] = g;
    ++groupCount_;
    return g;
}

// An existing pair is returned as it is, so repeated rows share one entry. If memory runs out
// after the group was added, the empty group stays.
AchievementTableEntry* AchievementManager::Insert(const char* groupName, const char* name) {
    Group* g = InsertGroup(groupName);
    if (g == nullptr) return nullptr;
    bool found = false;
    const int32_t at = FindIn(g->definitions, g->count, name, &found);
    if (found) return g->definitions[at];
    if (!Reserve(g->definitions, g->count, g->capacity)) return nullptr;
    // Entries are allocated one by one and the arrays hold pointers, so an entry keeps its address
    // when the array grows or shifts.
    AchievementTableEntry* d = New<AchievementTableEntry>();
    if (d == nullptr) return nullptr;
    Utilities::StringCopy(d->name, sizeof d->name, name);
    Utilities::StringCopy(d->group, sizeof d->group, groupName);
    std::memmove(g->definitions + at + 1, g->definitions + at,
                 uint32_t(g->count - at) * sizeof(AchievementTableEntry*));
    g->definitions[at] = d;
    ++g->count;
    return d;
}

int32_t AchievementManager::OnStart(const OfflineAward* rows, int32_t count) {
    Utilities::StringCopy(source_.sourceType, sizeof source_.sourceType, "gclient");
    // Counts rows, not entries: with duplicate rows GetMaxSavedSize is an upper bound. No rows at
    // all still leads to kOfflineReady.
    offlineRows_ = rows != nullptr && count > 0 ? count : 0;
    startFailed_ = false;
    for (int32_t i = 0; i < offlineRows_; ++i) {
        char name[32], group[32];
        // The rows are fixed fields: a name without its terminator is cut.
        Utilities::StringCopy(name, sizeof name, rows[i].awardId);
        Utilities::StringCopy(group, sizeof group, rows[i].group);
        // Stops at the first bad row; entries from earlier rows remain in the table.
        if (name[0] == 0 || group[0] == 0) {
            loadError_ = kAchievementBadOfflineTable;
            state_ = kFailed;
            startFailed_ = true;
            return kAchievementBadOfflineTable;
        }
        AchievementTableEntry* d = Insert(group, name);
        // A row that finds no memory is skipped and the start still succeeds.
        if (d == nullptr) continue;
        d->platformId = rows[i].xb360AwardId;
        d->offline = true;
        d->tier = -1;
        d->count = 0;
    }
    state_ = kOfflineReady;
    return 0;
}

void AchievementManager::ResetOfflineAwards() {
    if (state_ == kServiceReady) return;
    ForEach([](AchievementTableEntry* d) {
        d->count = 0;
        d->tier = -1;
    });
}

int32_t AchievementManager::AwardLocally(AchievementTableEntry* d) {
    if (d == nullptr || !d->offline) return kAchievementNotOffline;
    if (d->count != 0) return kAchievementAlreadyAwarded;
    d->count = 1;
    return 0;
}

uint32_t AchievementManager::GetSavedSize() const {
    uint32_t n = 0;
    ForEach([&](AchievementTableEntry* d) { n += d->offline ? 1 : 0; });
    // Two offline entries need 2 * 96 + 128 = 320 bytes.
    return n == 0 ? 0 : n * kBytesPerEntry + kHeaderSize;
}

uint32_t AchievementManager::GetMaxSavedSize() const {
    return offlineRows_ == 0 ? 0 : uint32_t(offlineRows_) * kBytesPerEntry + kHeaderSize;
}

// The text is written first and the header last, because the header holds the text's checksum.
void AchievementManager::SaveOfflineAwards(char* buffer, uint32_t length) const {
    if (buffer == nullptr || length <= kHeaderSize) return;
    char* text = buffer + kHeaderSize;
    const uint32_t room = length - kHeaderSize; // the terminator included
    uint32_t used = 0;
    text[0] = 0;
    ForEach([&](AchievementTableEntry* d) {
        if (!d->offline) return;
        // The longest entry is 31 + 1 + 31 + 1 + 11 + 1 = 76 characters, so 96 bytes per entry
        // also cover the terminator.
        char entry[kBytesPerEntry];
        const int n = std::snprintf(entry, sizeof entry, "%s;%s;%d@", d->name, d->group, d->count);
        // An entry that doesn't fit is left out whole; a shorter one after it may still go in.
        if (n <= 0 || uint32_t(n) >= sizeof entry || used + uint32_t(n) + 1 > room) return;
        // Copies the terminator as well, which the next entry then overwrites, so the text is
        // complete after each step.
        std::memcpy(text + used, entry, uint32_t(n) + 1);
        used += uint32_t(n);
    });
    // Clears old bytes behind the short header line; RestoreOfflineAwards looks for a zero within
    // these 128 bytes.
    std::memset(buffer, 0, kHeaderSize);
    std::snprintf(buffer, kHeaderSize, "%d;%" PRId64, kBlockVersion, ChecksumText(text, used));
}

int32_t AchievementManager::RestoreOfflineAwards(const char* text, uint32_t length) {
    if (state_ == kServiceReady) return -105;
    if (text == nullptr) {
        ResetOfflineAwards();
        return 0;
    }
    // The header and the entry text must each end inside the block before
    // anything is read or changed.
    if (length <= kHeaderSize || std::memchr(text, 0, kHeaderSize) == nullptr) return kAchievementBadChecksum;
    const char* entries = text + kHeaderSize;
    const auto* end = static_cast<const char*>(std::memchr(entries, 0, length - kHeaderSize));
    if (end == nullptr) return kAchievementBadChecksum;
    // From here on a wrong version or checksum returns with the counts already reset.
    ResetOfflineAwards();
    int version = 0;
    long long checksum = 0;
    // One parsed field is enough to go on: a missing checksum stays 0, which ChecksumText never
    // returns, so it fails below.
    if (std::sscanf(text, "%d;%lld", &version, &checksum) < 1 || version != kBlockVersion)
        return kAchievementBadVersion;
    const uint32_t entryLength = uint32_t(end - entries);
    if (ChecksumText(entries, entryLength) != int64_t(checksum)) return kAchievementBadChecksum;
    const char* at = entries;
    while (at < end) {
        const char* stop = static_cast<const char*>(std::memchr(at, '@', size_t(end - at)));
        // A last entry without its '@' runs to the end of the text.
        if (stop == nullptr) stop = end;
        // name;group;count
        const char* first = static_cast<const char*>(std::memchr(at, ';', size_t(stop - at)));
        const char* second =
            first != nullptr ? static_cast<const char*>(std::memchr(first + 1, ';', size_t(stop - first - 1)))
                             : nullptr;
        // Lengths under 32 leave room for the terminator in the zeroed buffers. For "ach1;grp;1@"
        // they are 4 and 3, with one digit. A malformed entry is skipped without failing the
        // restore.
        if (second != nullptr && first - at < 32 && second - first - 1 < 32) {
            char name[32] = {}, group[32] = {}, number[16] = {};
            std::memcpy(name, at, size_t(first - at));
            std::memcpy(group, first + 1, size_t(second - first - 1));
            const size_t digits =
                size_t(stop - second - 1) < sizeof number - 1 ? size_t(stop - second - 1) : sizeof number - 1;
            std::memcpy(number, second + 1, digits);
            // Tokens without white space, as they were written.
            if (std::strpbrk(name, " \t\r\n") == nullptr && std::strpbrk(group, " \t\r\n") == nullptr) {
                // Pairs the table lacks are ignored, so a block can't add definitions. If a pair
                // appears twice, the later count wins.
                if (AchievementTableEntry* d = Find(group, name)) {
                    d->count = int32_t(std::strtol(number, nullptr, 10));
                    d->tier = -1;
                    d->date = ZorvDateTime();
                }
            }
        }
        // After an unterminated last entry this is one past end, which also stops the loop.
        at = stop + 1;
    }
    return 0;
}

} // namespace Zorv
