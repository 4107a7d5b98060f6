#pragma once
// Writes codec payloads with the encoders and whole sample files of the
// sample player: the memory-resident part (header and RAM blocks) and the
// stream part (".SNS"), for any storage type, looped or not.
#include <cstdint>
#include <vector>

namespace audio_tool {

// Header codec indices the encoders can write.
constexpr uint8_t kCodecZav0 = 0;
constexpr uint8_t kCodecP6B0 = 2;
constexpr uint8_t kCodecZav1 = 4;

// The four-character codec id of a header codec index (0 past the table).
uint32_t CodecIdForIndex(uint8_t index);

// One payload: interleaved frames through the encoder of `codecId`
// ('Zav0', 'Zav1' or 'P6B0'), then its flush. Empty when the encoder
// refuses the channel count.
std::vector<uint8_t> EncodePayload(uint32_t codecId, uint32_t channels, uint32_t rate,
                                   const float* interleaved, uint32_t frames);

struct SampleSpec {
    uint8_t codecIndex = kCodecZav1;
    uint8_t channels = 1;
    uint32_t rate = 48000;
    uint8_t storage = 0; // 0 RAM, 1 stream, 2 gigastream
    bool looped = false;
    int32_t loopStart = 0;
    int32_t ramLength = 0;              // gigastream
    uint32_t streamBlockSamples = 1024; // stream part blocks
    uint32_t ramBlockSamples = 0;       // 0: one RAM block per section
};

struct WrittenBlock {
    bool inStream;
    uint32_t offset; // in its part (the RAM part counts from the file's start)
    uint32_t bytes;
    int32_t firstSample;
    int32_t samples;
};

struct SampleFile {
    std::vector<uint8_t> ram;    // header and RAM blocks
    std::vector<uint8_t> stream; // the ".SNS" part
    std::vector<WrittenBlock> blocks;
    uint32_t headerBytes = 0;
    int32_t loopByteOffset = 0;
};

// The sample's blocks: the RAM part split at the loop start (and every
// ramBlockSamples when set), the stream part every streamBlockSamples with a
// boundary at a loop start inside it, its last block marked.
SampleFile WriteSampleFile(const SampleSpec& spec, const std::vector<float>& interleaved);

// A RAM sample of one block whose payload was coded elsewhere (the Layer III
// packets of the converter): the header, then the block of `samples`.
std::vector<uint8_t> WriteRamSample(const SampleSpec& spec, const std::vector<uint8_t>& payload,
                                    int32_t samples);

// The header alone.
std::vector<uint8_t> WriteSampleHeader(const SampleSpec& spec, int32_t length, int32_t loopByteOffset);

} // namespace audio_tool
