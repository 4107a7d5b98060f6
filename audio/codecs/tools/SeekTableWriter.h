#pragma once
// Writes seek tables in either encoding, and the compact encoding's
// integers.
#include <cstdint>
#include <vector>

namespace audio_tool {

struct SeekRecordSpec {
    int32_t byteSize;
    int32_t dataSize;
    int32_t sampleCount;
    int32_t flag; // 1 on the last block
};

// The table: header (version 0, format, priming, decoder-data offset), the
// records, a terminating record of sample count -1, then `decoderData`
// (whose offset the header names when it is not empty). formatLowBits
// travel in the format byte beside the encoding.
std::vector<uint8_t> WriteSeekTable(bool compact, uint8_t formatLowBits, uint16_t priming,
                                    const std::vector<SeekRecordSpec>& records,
                                    const std::vector<uint8_t>& decoderData = {});

// The shortest coding of one integer of the compact encoding.
void AppendSeekInteger(int32_t value, std::vector<uint8_t>* out);

} // namespace audio_tool
