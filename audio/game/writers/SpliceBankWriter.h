#pragma once
// Writes splice banks: groups of entries that each name a sample file of the
// sample player, with the entry's gain, pitch, delay, pan scale, end time,
// fades and random spreads (the splicer reads them in place). Also the
// synthesised tones the sample data plays: decaying sine thumps and short
// clicks at given frequencies, as RAM sample files.
#include <cstdint>
#include <vector>

namespace splice_writer {

struct Entry {
    uint16_t sample = 0;
    float gain = 1.0f;
    float pitch = 1.0f;
    float delay = 0.0f;
    float panScale = 0.0f; // -127 a stereo entry
    float endTime = 0.0f;
    float fadeIn = 0.0f;
    float fadeOutStart = 0.0f;
    float gainSpread = 1.0f; // 1: no spread
    float pitchSpread = 0.0f;
};

struct Group {
    std::vector<Entry> entries;
};

struct Bank {
    uint32_t version = 1;
    std::vector<Group> groups;
    std::vector<std::vector<uint8_t>> samples; // whole sample files
};

// The file bytes.
std::vector<uint8_t> Write(const Bank& bank);

// Mono PCM (-1..1) of a tone: a sine at `hz` for `seconds` whose level
// decays from `level` by `decay` per second (a thump); 48,000 Hz.
std::vector<float> Tone(float hz, float seconds, float level, float decay);
// A click: a few milliseconds of a high sine with a sharp decay.
std::vector<float> Click(float hz);

} // namespace splice_writer
