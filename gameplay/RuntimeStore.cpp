/*
 * Records are placed one after another at mTop, and the maps hold their offsets. Dropping a key
 * only erases its map entry; Compact closes the gaps and rewrites the offsets. Allocate may
 * compact, which moves records, so a data pointer obtained earlier must be fetched again after it.
 */
#include "gameplay/RuntimeStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint32_t RuntimeStore::RecordRoom(uint32_t size) {
    // Testing first keeps the sum below from overflowing. A size of 20 takes 32 bytes; 16384
    // passes here but needs 16400, so Allocate's free space check refuses it.
    if (size > kArenaSize) return 0;
    return (size + kRecordHeader + 15u) & ~15u;
}

void* RuntimeStore::Allocate(uint32_t key, uint32_t size, bool persistent) {
    auto& map = persistent ? mPersistent : mTemporary;
    const auto it = map.find(key);
    if (it != map.end()) {
        RecordHead* head = Head(it->second);
        if (head->size >= size) {
            head->size = size;
            return head + 1;
        }
        // The old record goes before room is sought, so compaction can reclaim its bytes; if the
        // new one still does not fit, the key is left without a record.
        Remove(key);
    }
    const uint32_t room = RecordRoom(size);
    if (room == 0) return nullptr;
    if (FreeBytes() < room) {
        Compact();
        if (FreeBytes() < room) return nullptr;
    }
    return Place(key, size, persistent);
}

// The caller must already have checked that the room is free. A temporary record keeps whatever
// bytes lay there before.
void* RuntimeStore::Place(uint32_t key, uint32_t size, bool persistent) {
    const uint32_t room = RecordRoom(size);
    RecordHead* head = Head(mTop);
    if (persistent) std::memset(head, 0, room);
    head->key = key;
    head->size = size;
    (persistent ? mPersistent : mTemporary)[key] = mTop;
    mTop += room;
    return head + 1;
}

void RuntimeStore::Remove(uint32_t key) {
    mTemporary.erase(key);
    mPersistent.erase(key);
}

void* RuntimeStore::Find(uint32_t key) const {
    auto it = mTemporary.find(key);
    if (it != mTemporary.end()) return Head(it->second) + 1;
    return FindPersistent(key);
}

void* RuntimeStore::FindPersistent(uint32_t key) const {
    auto it = mPersistent.find(key);
    return it != mPersistent.end() ? Head(it->second) + 1 : nullptr;
}

uint32_t RuntimeStore::SizeOf(uint32_t key) const {
    auto it = mTemporary.find(key);
    if (it == mTemporary.end()) {
        it = mPersistent.find(key);
        if (it == mPersistent.end()) return 0;
    }
    return Head(it->second)->size;
}

void RuntimeStore::Compact() {
    // Map entries by record address; a key's map is found again by key.
    struct Entry {
        uint32_t offset;
        uint32_t* slot;
    };
    std::vector<Entry> entries;
    entries.reserve(mPersistent.size() + mTemporary.size());
    for (auto& [key, offset] : mPersistent)
        entries.push_back({offset, &offset});
    for (auto& [key, offset] : mTemporary)
        entries.push_back({offset, &offset});
    // Going upwards in address, each record moves only into space already vacated; another order
    // could overwrite one not yet moved. With 32 bytes at 0 and 48 at 64, the second moves to 32,
    // overlapping its old place, hence memmove, and the top becomes 80.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    uint32_t top = 0;
    for (const Entry& e : entries) {
        const uint32_t room = RecordRoom(Head(e.offset)->size);
        if (e.offset != top) std::memmove(mArena + top, mArena + e.offset, room);
        *e.slot = top;
        top += room;
    }
    mTop = top;
}

void RuntimeStore::Reset() {
    mPersistent.clear();
    mTemporary.clear();
    mTop = 0;
}

void RuntimeStore::ClearTemporary() {
    mTemporary.clear();
}
