#pragma once
// Fixed tables of the VP6 bitstream format that are too long to keep beside
// the code that uses them (see Vp6Tables.cpp for their origin).
#include <cstdint>

namespace movie::vp6 {

extern const uint8_t kVp6AcDequant[64];
extern const uint8_t kVp6DcDequant[64];
// Update probability of each zigzag position's band (entry 0 unused).
extern const uint8_t kVp6OrderUpdateProbs[64];
// AC probability update probabilities by [class][plane type][group][node].
extern const uint8_t kVp6AcUpdateProbs[3][2][6][11];
// Macroblock-type statistics presets by [preset][context][type][pair].
extern const uint8_t kVp6ModePresets[16][3][10][2];

} // namespace movie::vp6
