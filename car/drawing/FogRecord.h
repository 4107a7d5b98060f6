#pragma once
// The fog record the world pass snapshots: the world's fog values in the
// order the renderer's fog snapshot keeps them, two tuning values and the
// fog colour packed into one word. Game thread.
#include <cstdint>

struct WorldFogSettingsRecord;

struct FogRecordValues {
    // Red, green and blue (0 ... 1, from the world's packed colour, lowest
    // byte first), then the six fog values.
    float values[9] = {};
    float tuning[2] = {0.000862f, 374.0f};
    uint32_t colour = 0; // 0x80000000 | red << 16 | green << 8 | blue
};
static_assert(sizeof(FogRecordValues) == 48, "nine values, two tuning values and the colour word");

// 0x80000000 | red << 16 | green << 8 | blue, each channel the colour float
// x 255 truncated (clamped to 0 ... 255 so a stray value cannot spill into
// its neighbour's byte).
uint32_t PackFogColour(const float rgb[3]);

// Fills the record from the world's fog settings; the tuning values are
// left as they are. Returns 1.
int FillFogRecord(FogRecordValues& record, const WorldFogSettingsRecord& settings);
int FillFogRecord(FogRecordValues& record);
