#pragma once
// The runtime store: a small arena of keyed records in which activities keep
// their state between visits. Records are {key, size, data}, each taking
// size + 8 bytes rounded up to 16, laid end to end from the arena's start.
// A key lives in one of two maps: the persistent one (kept across races and
// saved) or the temporary one (emptied when gameplay stops).
#include <cstdint>
#include <map>

class RuntimeStore {
public:
    static constexpr uint32_t kArenaSize = 16384;
    static constexpr uint32_t kRecordHeader = 8;

    // Room one record of `size` data bytes takes in the arena (0 when it
    // could never fit).
    static uint32_t RecordRoom(uint32_t size);

    // The data of the key's record in the chosen map, at least `size` bytes.
    // A record that is large enough shrinks to `size` and keeps its data; a
    // smaller one is dropped and a new record placed at the top (compacting
    // once when the free space is short). Persistent records start zeroed.
    // Null when the record does not fit even after compaction.
    void* Allocate(uint32_t key, uint32_t size, bool persistent);
    // Forgets the key in the temporary map, then in the persistent map; the
    // space comes back at the next compaction.
    void Remove(uint32_t key);
    // The key's data: temporary map first, then persistent; null when none.
    void* Find(uint32_t key) const;
    // The key's data in the persistent map only.
    void* FindPersistent(uint32_t key) const;
    // The recorded size of the key's record (0 when none).
    uint32_t SizeOf(uint32_t key) const;
    // Slides every record down to the arena's start in address order.
    void Compact();
    // Empties both maps and the arena.
    void Reset();
    // Empties the temporary map (gameplay stopped).
    void ClearTemporary();

    // The persistent records in ascending key order: f(key, data, size).
    template <class F> void ForEachPersistent(F&& f) const {
        for (const auto& [key, offset] : mPersistent)
            f(key, static_cast<const uint8_t*>(mArena) + offset + kRecordHeader, Head(offset)->size);
    }

    uint32_t FreeBytes() const { return kArenaSize - mTop; }
    uint32_t Top() const { return mTop; }

private:
    struct RecordHead {
        uint32_t key;
        uint32_t size;
    };
    RecordHead* Head(uint32_t offset) const {
        return reinterpret_cast<RecordHead*>(const_cast<uint8_t*>(mArena) + offset);
    }
    void* Place(uint32_t key, uint32_t size, bool persistent);

    alignas(16) uint8_t mArena[kArenaSize] = {};
    uint32_t mTop = 0;
    std::map<uint32_t, uint32_t> mPersistent; // key -> record offset
    std::map<uint32_t, uint32_t> mTemporary;
};
