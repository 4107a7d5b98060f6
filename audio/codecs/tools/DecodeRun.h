#pragma once
// Decodes a coded stream through a Decoder: the stream is cut into blocks
// of a chosen sample count, the first delivered from a chosen start offset,
// and read back in pieces of a chosen size.
#include "audio/codecs/tools/PlayerRig.h"

#include <cstdint>
#include <vector>

namespace audio_tool {

// Payload bytes of `samples` samples of the codec's stream (0 for a codec
// without a fixed size rule).
uint32_t StreamBytes(uint32_t codecId, uint32_t channels, uint32_t samples);

struct DecodeOptions {
    uint32_t blockSamples = 1024; // a multiple of the codec's frame
    int32_t startOffset = 0;      // into the first block
    int32_t readSize = 256;       // samples per Read call
};

// The decoded samples, interleaved; false when the codec is not known, a
// block does not fit the stream or the decoder refuses it.
bool DecodeStream(Rig& rig, uint32_t codecId, uint32_t channels, const std::vector<uint8_t>& stream,
                  uint32_t totalSamples, const DecodeOptions& options, std::vector<float>* interleaved);

} // namespace audio_tool
