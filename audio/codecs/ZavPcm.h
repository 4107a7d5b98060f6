#pragma once
// Zav, the system's 4-bit ADPCM format for game samples, and 16-bit PCM.
//
// Zav codes every 32 samples of a channel in 19 bytes: two little-endian
// header words (bits 15-4 the upper 12 bits of samples 0 and 1, bits 3-0
// the predictor index and the shift) and 15 bytes of 4-bit residuals for
// samples 2 to 31, high nibble first. Sample n is
//   y[n] = c1 * y[n-1] + c2 * y[n-2] + nibble * 2^(12 - shift) / 32768.
// Predictor indices 4-15 decode as predictor 0 and shifts 13-15 as a zero
// residual term.
//
// 'Zav0': one 32-sample frame holds every channel (C channels, 19 * C
// bytes): the first header words of all channels, then the second ones,
// then residual byte k of channel ch at 4C + kC + ch.
// 'Zav1': one 76-byte block holds 128 samples of one channel as four
// sub-blocks (header words of sub-block m at 4m, its residual byte k at
// 16 + 4k + m); a packet holds the blocks of channel 0, 1, ... of each
// 128-sample span in turn. Its four sub-blocks decode side by side on the
// vector unit.
// 'P6B0' and 'P6L0': interleaved signed 16-bit samples, big-endian scaled
// by 1/32768 and little-endian scaled by 1/32767.
#include "audio/codecs/Decoder.h"

#include <cstdint>

namespace xj::audio::core {

constexpr uint32_t kZavSubBlockSamples = 32;
constexpr uint32_t kZavSubBlockBytes = 19;
constexpr uint32_t kZav1BlockSamples = 128;
constexpr uint32_t kZav1BlockBytes = 76;

struct ZavPredictor {
    float c1;
    float c2;
};
// Indices 4 to 15 give predictor 0.
inline ZavPredictor GetZavPredictor(uint32_t index) {
    constexpr ZavPredictor kPredictors[4] = {
        {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}};
    return index < 4 ? kPredictors[index] : kPredictors[0];
}

// One sub-block in the scalar form: each sample's sum evaluated in double
// from single-precision terms, then rounded. Residual byte k at
// residuals[k * stride].
void DecodeZavSubBlock(uint16_t firstWord, uint16_t secondWord, const uint8_t* residuals, uint32_t stride,
                       float* out);
// A 'Zav1' block (76 bytes) into 128 samples: the scalar form sub-block by
// sub-block, or the four sub-blocks side by side with every product and
// sum rounded to single precision (c2 * y[n-2] + (residual + c1 * y[n-1])).
void DecodeZav1BlockScalar(const uint8_t* block, float* out);
void DecodeZav1BlockVector(const uint8_t* block, float* out);

CodecDescriptor* GetZav0Descriptor();
CodecDescriptor* GetZav1Descriptor();
CodecDescriptor* GetP6B0Descriptor();
CodecDescriptor* GetP6L0Descriptor();

} // namespace xj::audio::core
