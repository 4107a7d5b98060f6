#pragma once
// Sets of model name hashes gathered for loading and for the damage skin:
// each hash once (a 4,096-bit filter, then an exact check), at most the
// buffer's capacity.
#include <cstdint>

class RideInfo;

class ModelHashSet {
public:
    ModelHashSet(uint32_t* buffer, int capacity) : mBuffer(buffer), mCapacity(capacity) {}
    // False for 0, a hash held already or a full buffer.
    bool Add(uint32_t hash);
    int Count() const { return mCount; }
    const uint32_t* Hashes() const { return mBuffer; }

private:
    uint32_t* mBuffer;
    int mCapacity;
    int mCount = 0;
    uint32_t mFilter[4096 / 32] = {};
};

// The base models of every installed part of the first 113 slots at every
// LOD of its range (the car's, or the slot's own) and, with damage, the
// damage variants 0-11 of the parts of the damage slots the ride accepts.
// `accept` (when given) filters each hash (a resident solid, a pack entry).
void GatherPartModelHashes(const RideInfo& ride, bool frontEnd, bool damage, ModelHashSet& set,
                           bool (*accept)(uint32_t hash));
