// Looks samples up in arbitrary seek tables. The first four bytes give the
// sample (big-endian), the rest is the table. Nothing may be read past the
// table, and a point found must be sound: its block starts at or before the
// sample, the pre-roll is at most the priming, nothing negative is dropped,
// and decoder data lies inside the table.
#include "audio/engine/core/SeekTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using xj::audio::core::ReadSeekInteger;
using xj::audio::core::SeekPoint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int32_t sample =
        int32_t(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
    std::vector<uint8_t> table(data + 4, data + size);
    const uint8_t* begin = table.empty() ? nullptr : table.data();
    SeekPoint p;
    if (p.Find(begin, uint32_t(table.size()), sample)) {
        if (p.mStartSample < 0 || p.mStartSample > sample) std::abort();
        if (p.mPreRoll < 0 || p.mPreRoll > p.mPrimingSamples) std::abort();
        if (p.mSamplesToDrop < 0 || int64_t(p.mStartSample) + p.mPreRoll + p.mSamplesToDrop != sample)
            std::abort();
        const uint32_t dataOffset = table.size() >= 8 ? uint32_t(table[4]) << 24 | uint32_t(table[5]) << 16 |
                                                            uint32_t(table[6]) << 8 | table[7]
                                                      : 0;
        if (dataOffset != 0 && (p.mBlockData < begin || p.mBlockData > begin + table.size())) std::abort();
    } else {
        SeekPoint zero;
        std::memset(&zero, 0, sizeof zero);
        if (std::memcmp(&p, &zero, sizeof p) != 0) std::abort();
    }
    // The integer reader alone, over every position.
    for (size_t at = 0; at < table.size(); ++at) {
        int32_t v;
        const uint32_t used = ReadSeekInteger(begin + at, uint32_t(table.size() - at), &v);
        if (used > table.size() - at || used > 5) std::abort();
    }
    return 0;
}
