#pragma once
// The instance registry: an open-addressing table from collection key to the
// runtime instance built from that collection. The home slot of a key is
// key AND mask; a search probes at most the longest run seen so far, and an
// empty slot does not end it (cleared slots are reused by later entries).
#include <cstdint>
#include <vector>

class GRuntimeInstance;

class InstanceRegistry {
public:
    // Capacity for n instances: 256, doubled until it is at least n + n/2.
    static uint32_t CapacityFor(uint32_t n);

    // Makes an empty table of `capacity` slots (a power of two).
    void Size(uint32_t capacity);
    void Free();

    // False when every slot is occupied (the instance stays unregistered).
    bool Register(uint32_t key, GRuntimeInstance* instance);
    // Clears the first slot holding the key.
    void Unregister(uint32_t key);
    GRuntimeInstance* Find(uint32_t key) const;
    // Forgets the longest probe run (gameplay stopped).
    void ResetLongestRun() { mLongestRun = 0; }

    uint32_t Capacity() const { return static_cast<uint32_t>(mSlots.size()); }
    uint32_t LongestRun() const { return mLongestRun; }
    // Registered instances in slot order, for walks over all of them.
    template <class F> void ForEach(F&& f) const {
        for (const Slot& s : mSlots)
            if (s.instance) f(s.key, s.instance);
    }

private:
    struct Slot {
        uint32_t key;
        GRuntimeInstance* instance;
    };
    std::vector<Slot> mSlots;
    uint32_t mMask = 0;
    uint32_t mLongestRun = 0;
};
