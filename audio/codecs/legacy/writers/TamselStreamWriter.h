#pragma once
// Writes the legacy library's chunked sound streams: a "SCHl" chunk with a
// "PT" sample header, "SCDl" chunks each holding one block of samples for
// every channel (little-endian sample count and channel offsets, then the
// channels' data), and a closing "SCEl" chunk. Samples are 16-bit PCM or
// 4-bit block ADPCM (28 samples in 15 bytes per block; every data block of
// a channel starts with its two decoder histories, little-endian).
#include <cstdint>
#include <vector>

namespace tamsel_writer {

constexpr uint8_t kPcm16 = 8;
constexpr uint8_t kAdpcm = 10;

// The "PT" header: channel count, rate, samples per channel, codec type.
std::vector<uint8_t> PtHeader(uint16_t rate, uint8_t channels, uint8_t codec, uint32_t samples);

// ADPCM-encodes `count` samples (the last block padded with zeros), picking
// each block's filter and shift by the least error; s1 and s2 carry the
// decoder's histories from block to block, exactly as it will decode them.
std::vector<uint8_t> EncodeAdpcm(const int16_t* samples, uint32_t count, float* s1, float* s2);
// Decodes what EncodeAdpcm wrote (the reference for tests).
std::vector<float> DecodeAdpcm(const uint8_t* data, uint32_t count, float* s1, float* s2);

// A whole stream of the channels' samples (all of one length) in data
// chunks of `blockSamples` per channel.
std::vector<uint8_t> WriteStream(const std::vector<std::vector<int16_t>>& channels, uint16_t rate,
                                 uint8_t codec, uint32_t blockSamples);

// One chunk {tag, size with the 8-byte head, payload}.
void AppendChunk(std::vector<uint8_t>& out, const char tag[4], const std::vector<uint8_t>& payload);

} // namespace tamsel_writer
