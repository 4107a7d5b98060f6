/*
 * Walks a ride's present parts slot by slot and LOD by LOD and feeds their model name hashes, past
 * an optional filter, into a set that drops zeros and repeats.
 */
#include "car/drawing/CarModelHashes.h"

#include "car/RideInfo.h"
#include "car/drawing/CarPartDrawing.h"

bool ModelHashSet::Add(uint32_t hash) {
    if (hash == 0 || mCount >= mCapacity) return false;
    const uint32_t bit = (hash ^ (hash >> 12) ^ (hash >> 24)) & 4095u;
    // A clear bit proves the hash is new and skips the scan; a set bit may come from another hash
    // with the same 12-bit fold, so the buffer decides.
    if ((mFilter[bit >> 5] >> (bit & 31)) & 1u) {
        for (int i = 0; i < mCount; ++i)
            if (mBuffer[i] == hash) return false;
    }
    mFilter[bit >> 5] |= 1u << (bit & 31);
    mBuffer[mCount++] = hash;
    return true;
}

void GatherPartModelHashes(const RideInfo& ride, bool frontEnd, bool damage, ModelHashSet& set,
                           bool (*accept)(uint32_t hash)) {
    int carLo = ride.mLodLimits[frontEnd ? 2 : 0];
    int carHi = ride.mLodLimits[frontEnd ? 3 : 1];
    ClampLodRange(&carLo, &carHi);
    auto put = [&](uint32_t hash) {
        if (hash != 0 && (accept == nullptr || accept(hash))) set.Add(hash);
    };
    for (int slot = 0; slot < kNumGeometrySlots; ++slot) {
        const CarPart* part = ride.GetPart(slot);
        if (part == nullptr || !part->IsPresent()) continue;
        int lo = carLo, hi = carHi;
        GetCarSlotLodRange(ride, slot, frontEnd, &lo, &hi);
        const bool damageSlot = (slot >= 22 && slot <= 59);
        for (int lod = lo; lod <= hi; ++lod) {
            // Variant 0 is put here and again by the damage loop, where the set refuses the
            // repeat.
            put(part->GetModelNameHash(0, lod, 0));
            if (damage && damageSlot && ride.IsDamagePartCurrent(slot, part))
                for (int variant = 0; variant < 12; ++variant)
                    put(part->GetModelNameHash(0, lod, variant));
        }
    }
}
