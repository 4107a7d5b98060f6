#pragma once
// Writes impulse-response files as the ReverbIR1 plug-in reads them: a
// 48-byte header whose words 0 to 8 are big-endian 32-bit values, then the
// response as partition spectra of 16-bit values, partition-major, one
// record of D + 8 values per partition and response channel (the first
// value the scale divisor S, bins = value / S). Spectra are scaled by
// 1 / (2B) so the engine's unscaled inverse transform gives the response's
// convolution directly.
//
// Header words: 0 the file tag 'IRF1', 1 the layout version (1), 2 the
// response channels E, 3 the response length L, 4 the sample rate the
// response was made for, 5 the block size B, 6 the kept bandwidth C, 7 the
// spectrum length D = 2C + 2 floats, 8 the layout flag (1 = values
// big-endian).
#include <cstdint>
#include <vector>

namespace xj::audio::core {

struct ImpulseResponseLayout {
    uint32_t mBlockSize = 1024;
    uint32_t mKeptBandwidth = 1024; // C <= B; B - C bins of the top are cut
    uint32_t mSampleRate = 48000;
    bool mBigEndian = true; // false writes the values already native, flag 0
};

constexpr uint32_t kImpulseResponseHeaderBytes = 48;
constexpr uint32_t kImpulseResponseTag = 0x49524631; // 'IRF1'

// One file from the response channels (all the same length, at least one
// sample). Empty when the layout or the response is unusable.
std::vector<uint8_t> WriteImpulseResponse(const std::vector<std::vector<float>>& channels,
                                          const ImpulseResponseLayout& layout);

} // namespace xj::audio::core
