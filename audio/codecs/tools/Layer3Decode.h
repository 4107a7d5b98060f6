#pragma once
// Decoding helpers of the Layer III tests and the tool: a frame decoder
// core run directly over MPEG or QZLayer3 data, and a codec run through the
// Decoder over blocks of packets. Samples come back interleaved on the 1.0
// scale.
#include "audio/codecs/Layer3Core.h"
#include "audio/codecs/tools/Layer3Convert.h"
#include "audio/codecs/tools/PlayerRig.h"

#include <cstdint>
#include <vector>

namespace audio_tool {

// Every frame of an MPEG stream through an MPEG frame decoder of the given
// variant; a frame the decoder refuses plays as silence.
std::vector<float> DecodeMpegWithCore(Layer3Variant variant, const std::vector<uint8_t>& mpeg,
                                      uint32_t* channels);

// Every granule of a converted stream through a QZLayer3 frame decoder.
std::vector<float> DecodeQzWithCore(Layer3Variant variant, const QzStream& stream);

struct Layer3Block {
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    int32_t samples = 0;
    uint8_t continuation = 1;
    int32_t startOffset = 0;
    const void* seekTable = nullptr;
};

// Reads every block's samples through a decoder of the codec (registered
// for the run when it is not a built-in), readSize samples per Read call.
// False when the decoder cannot be made or a read stops early.
bool DecodeBlocks(Rig& rig, uint32_t codecId, uint32_t channels, const std::vector<Layer3Block>& blocks,
                  int32_t readSize, std::vector<float>* interleaved);

// The descriptor of a Layer III codec id (null for others).
CodecDescriptor* Layer3Descriptor(uint32_t codecId);

} // namespace audio_tool
