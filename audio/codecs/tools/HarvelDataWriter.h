#pragma once
// Writes engine-sound synthesis data: header, RPM table, grain table and the
// recording coded as Zav sub-blocks.
#include <cstdint>
#include <vector>

namespace audio_tool {

struct HarvelSpec {
    float minRpm = 1000.0f;
    float maxRpm = 8000.0f;
    std::vector<int32_t> rpmTable;   // N + 1 recording positions
    std::vector<int32_t> grainTable; // G + 1 ascending start samples
    int32_t sampleRate = 48000;
    std::vector<float> recording; // one channel at +-1.0
};

std::vector<uint8_t> WriteHarvelData(const HarvelSpec& spec);

// A small fixture: `grains` grains of growing length starting at
// `firstGrain` samples (each `growth` longer than the one before), a
// recording that rises by one step per grain so that a grain is known by
// its level, and an RPM table mapping minimum to maximum onto the grains.
HarvelSpec MakeHarvelFixture(int32_t grains, int32_t firstGrain, int32_t growth, int32_t intervals);

} // namespace audio_tool
