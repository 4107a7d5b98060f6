/*
 * Serialises engine-sound data into one byte vector: an 8-byte tag, six 32-bit header values, two
 * tables and the recording coded 32 samples at a time, with multi-byte values low byte first. It
 * also builds a fixture spec whose tables and recording agree with each other, ready to be passed
 * to the writer.
 */
#include "audio/codecs/tools/HarvelDataWriter.h"

#include "audio/codecs/CodecEncoder.h"

#include <cmath>
#include <cstring>

namespace audio_tool {

using namespace xj::audio::core;

namespace {

void PutLE32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 24));
}

void PutFloat(std::vector<uint8_t>* out, float f) {
    // Copies the bit pattern rather than converting the value: 1000.0f is 0x447A0000 and goes out
    // as 00 00 7A 44.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutLE32(out, bits);
}

} // namespace

std::vector<uint8_t> WriteHarvelData(const HarvelSpec& spec) {
    std::vector<uint8_t> out = {'L', 'o', 'm', 'b', '2', 0, 0, 0};
    PutFloat(&out, spec.minRpm);
    PutFloat(&out, spec.maxRpm);
    // Stored as the number of intervals, one less than the entries, so neither table may be empty.
    PutLE32(&out, uint32_t(spec.rpmTable.size()) - 1);
    PutLE32(&out, uint32_t(spec.grainTable.size()) - 1);
    PutLE32(&out, uint32_t(spec.recording.size()));
    PutLE32(&out, uint32_t(spec.sampleRate));
    for (int32_t v : spec.rpmTable)
        PutLE32(&out, uint32_t(v));
    for (int32_t v : spec.grainTable)
        PutLE32(&out, uint32_t(v));
    std::vector<float> padded = spec.recording;
    // Repeating the last sample fills the final sub-block without a step in level: 70 samples grow
    // to 96, three sub-blocks. The header keeps the unpadded count. An empty recording writes no
    // sub-blocks.
    while (padded.size() % 32)
        padded.push_back(padded.empty() ? 0.0f : padded.back());
    for (size_t at = 0; at < padded.size(); at += 32) {
        // Prediction from the reconstructed samples, as the player decodes.
        ZavCodedSubBlock b;
        EncodeZavSubBlock(&padded[at], 1, true, &b);
        out.push_back(uint8_t(b.mFirstWord));
        out.push_back(uint8_t(b.mFirstWord >> 8));
        out.push_back(uint8_t(b.mSecondWord));
        out.push_back(uint8_t(b.mSecondWord >> 8));
        out.insert(out.end(), b.mResiduals, b.mResiduals + 15);
    }
    return out;
}

// Needs at least one grain and one interval, because the last grain is indexed and the interval
// count is a divisor.
HarvelSpec MakeHarvelFixture(int32_t grains, int32_t firstGrain, int32_t growth, int32_t intervals) {
    HarvelSpec spec;
    int32_t at = 0;
    for (int32_t g = 0; g < grains; ++g) {
        spec.grainTable.push_back(at);
        const int32_t length = firstGrain + g * growth;
        // A level per grain (constant, so it survives the coding exactly
        // enough to be told apart).
        const float level = 0.05f + 0.8f * float(g) / float(grains);
        for (int32_t i = 0; i < length; ++i)
            spec.recording.push_back(level);
        at += length;
    }
    // The closing entry gives the last grain an end: lengths 100, 110 and 120 produce 0, 100, 210,
    // 330.
    spec.grainTable.push_back(at);
    for (int32_t i = 0; i <= intervals; ++i) {
        // From the first grain's start to the last grain's start.
        const int64_t last = spec.grainTable[size_t(grains - 1)];
        // The product is formed in 64 bits before the division. With the last start at 210 and 4
        // intervals the entries are 0, 52, 105, 157, 210.
        spec.rpmTable.push_back(int32_t(last * i / intervals));
    }
    return spec;
}

} // namespace audio_tool
