#pragma once
// The table of vinyl textures a car's vinyl texture builder keeps, one
// 16-byte entry per vinyl key sorted by key, and the builder state that an
// invalidation of the vinyl being built stops.
#include "car/vinyl/VinylCompositor.h"

#include <cstdint>

struct VinylTextureEntry {
    uint32_t key;
    uint32_t state; // 0: to be built
    uint32_t reserved[2];
};
static_assert(sizeof(VinylTextureEntry) == 16);

// What the table needs of the builder: the vinyl it is building and the
// way it stops.
struct VinylTextureBuilder {
    uint32_t buildingKey = 0;
    int32_t state = 0;
    int32_t stage = 0;
    bool finished = false;
    VinylCompositor compositor;

    // Idle (state and stage 0), finished, its scratch textures released.
    void Abandon();
};

class VinylTextureTable {
public:
    // Entries sorted by unsigned key (not owned); builder may be null.
    void Bind(VinylTextureEntry* entries, int count, VinylTextureBuilder* builder);
    VinylTextureEntry* Find(uint32_t key) const;
    // Each key's entry goes back to state 0; the vinyl being built is
    // abandoned.
    void Invalidate(const uint32_t* keys, int count);
    // The entry of key exists with that state.
    bool HasState(uint32_t state, uint32_t key) const;

private:
    VinylTextureEntry* mEntries = nullptr;
    int mCount = 0;
    VinylTextureBuilder* mBuilder = nullptr;
};
