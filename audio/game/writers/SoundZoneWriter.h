#pragma once
// Track-path zone records carrying the sound's parameter words (the world
// reverb's preset name key, the side distances' limits, the positioned
// reverb's preset) and side flag, in the layout the track-path manager loads:
// the records of one zones chunk, and that chunk inside its container.
#include <cstdint>
#include <vector>

namespace SoundZoneWriter {

struct Corner {
    float x, y;
};

struct Zone {
    int32_t type = 48;
    float height = 0.0f;
    uint32_t worldReverbKey = 0; // StringHash of the preset's name
    int32_t minimumDistance = 0;
    int32_t maximumDistance = 0;
    uint32_t positionedPreset = 0;
    uint16_t sideFlag = 0;
    std::vector<Corner> corners;
};

// A rectangle's corners, counter-clockwise.
std::vector<Corner> Rect(float x0, float y0, float x1, float y1);
// The zone records, one after another.
std::vector<uint8_t> Records(const std::vector<Zone>& zones);
// The zone container chunk (header included) around one zones chunk.
std::vector<uint8_t> Container(const std::vector<Zone>& zones);

} // namespace SoundZoneWriter
