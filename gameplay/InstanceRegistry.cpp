/*
 * Hash table with linear probing: Register puts an entry in the first empty slot from its home
 * onwards and records the longest distance, which then bounds the probes of Find and Unregister.
 */
#include "gameplay/InstanceRegistry.h"

uint32_t InstanceRegistry::CapacityFor(uint32_t n) {
    // Computed in 64 bits so that a large n cannot overflow. For n = 200 want is 300, and 256
    // doubles once to 512.
    const uint64_t want = uint64_t(n) + n / 2;
    uint64_t capacity = 256;
    while (capacity < want)
        capacity *= 2;
    return capacity > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(capacity);
}

void InstanceRegistry::Size(uint32_t capacity) {
    mSlots.assign(capacity, Slot{0, nullptr});
    mMask = capacity ? capacity - 1 : 0;
    mLongestRun = 0;
}

void InstanceRegistry::Free() {
    mSlots.clear();
    mSlots.shrink_to_fit();
    mMask = 0;
    mLongestRun = 0;
}

bool InstanceRegistry::Register(uint32_t key, GRuntimeInstance* instance) {
    if (mSlots.empty() || instance == nullptr) return false;
    uint32_t slot = key & mMask;
    for (uint32_t passed = 0; passed < mSlots.size(); ++passed, slot = (slot + 1) & mMask) {
        // Keys are not compared, so a key registered twice takes two slots, and Find returns the
        // first in probe order.
        if (mSlots[slot].instance != nullptr) continue;
        mSlots[slot] = {key, instance};
        if (passed > mLongestRun) mLongestRun = passed;
        return true;
    }
    return false;
}

void InstanceRegistry::Unregister(uint32_t key) {
    if (mSlots.empty()) return;
    uint32_t slot = key & mMask;
    // The bound is inclusive because mLongestRun is a distance: 0 still means one probe.
    for (uint32_t n = 0; n <= mLongestRun && n < mSlots.size(); ++n, slot = (slot + 1) & mMask) {
        if (mSlots[slot].instance != nullptr && mSlots[slot].key == key) {
            mSlots[slot] = {0, nullptr};
            return;
        }
    }
}

GRuntimeInstance* InstanceRegistry::Find(uint32_t key) const {
    if (mSlots.empty()) return nullptr;
    uint32_t slot = key & mMask;
    for (uint32_t n = 0; n <= mLongestRun && n < mSlots.size(); ++n, slot = (slot + 1) & mMask) {
        if (mSlots[slot].instance != nullptr && mSlots[slot].key == key) return mSlots[slot].instance;
    }
    return nullptr;
}
