// Registers arbitrary splice banks the way the collision and drive-by
// sounds do, then makes, starts and updates sets of them over inputs from
// the data: the first byte picks the bank number and group, the second
// seeds the inputs, the rest is the bank file. A bank the check refuses must
// not register; a registered bank's samples must lie inside the file; sets
// end and give back everything they took.
#include "audio/game/splicer/SpliceManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    std::vector<uint32_t> words((size - 2 + 3) / 4 + 1);
    auto* file = reinterpret_cast<uint8_t*>(words.data());
    const uint32_t bytes = uint32_t(size - 2);
    std::memcpy(file, data + 2, bytes);
    const bool accepted = CheckSpliceBank(file, bytes);
    SpliceManager manager(0, 0);
    const int bank = data[0] % kSpliceBanks;
    const bool registered = manager.RegisterBank(file, bytes, bank);
    if (registered != accepted) std::abort();
    if (!registered) {
        SpliceSet set;
        if (manager.CreateSet(set, bank, 0, nullptr)) std::abort();
        return 0;
    }
    const SpliceManager::Bank& b = manager.mBanks[bank];
    for (int s = 0; s < b.samples; ++s) {
        const uint8_t* p = manager.SampleData(bank, s);
        if (p < file || p >= file + bytes) std::abort();
    }
    uint32_t seed = data[1] * 2654435761u + 1u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) % 2001 - 1000) / 100.0f;
    };
    for (int round = 0; round < 3; ++round) {
        SpliceSet set;
        const int group = int(data[0] >> 3) - 4 + round * 7;
        if (!manager.CreateSet(set, bank, group, nullptr)) std::abort();
        manager.StartSet(set, next(), next(), 0.0f, 0.0f);
        for (int frame = 0; frame < 40 && manager.IsSetActive(set); ++frame)
            manager.UpdateSet(set, next(), next(), next(), std::fabs(next()) * 0.01f, next());
        manager.DestroySet(set);
        for (const SpliceSample* s : set.mSamples)
            if (s != nullptr) std::abort();
    }
    return 0;
}
