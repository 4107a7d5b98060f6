/*
 * Looks up vinyl entries by key in an array owned elsewhere and sends them back to state 0 on
 * invalidation, stopping the builder if it is working on one of those keys.
 */
#include "car/vinyl/VinylTextureTable.h"

#include "car/vinyl/VinylShapeData.h"

void VinylTextureBuilder::Abandon() {
    state = 0;
    stage = 0;
    finished = true;
    compositor.UnlockScratchTextures();
}

void VinylTextureTable::Bind(VinylTextureEntry* entries, int count, VinylTextureBuilder* builder) {
    mEntries = entries;
    // A null array or a negative count becomes an empty table.
    mCount = entries != nullptr && count > 0 ? count : 0;
    mBuilder = builder;
}

VinylTextureEntry* VinylTextureTable::Find(uint32_t key) const {
    return static_cast<VinylTextureEntry*>(
        const_cast<void*>(FindVinylTextureEntry(mEntries, 0, mCount, key)));
}

void VinylTextureTable::Invalidate(const uint32_t* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (VinylTextureEntry* entry = Find(keys[i])) entry->state = 0;
        // Checked even when the table has no entry for the key.
        if (mBuilder != nullptr && mBuilder->buildingKey == keys[i]) mBuilder->Abandon();
    }
}

bool VinylTextureTable::HasState(uint32_t state, uint32_t key) const {
    const VinylTextureEntry* entry = Find(key);
    return entry != nullptr && entry->state == state;
}
