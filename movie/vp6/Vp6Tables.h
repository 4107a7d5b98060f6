#pragma once
// Fixed tables of the VP6 bitstream format, shared by the decoder and the
// tests' encoder (see Vp6Tables.cpp for their origin).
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

// The coefficient scan: zigzag position to place in the 8 x 8 block.
extern const uint8_t kZigzag[64];
// Macroblock-type statistics of a key frame by [context][type][pair].
extern const uint8_t kDefaultStats[3][10][2];

// The probabilities of one motion-vector component, in stream order.
struct VectorModel {
    uint8_t isLong;
    uint8_t sign;
    uint8_t shortTree[7];
    uint8_t longBits[8];
};
static_assert(sizeof(VectorModel) == 17);
extern const VectorModel kDefaultVectorModels[2];
extern const VectorModel kVectorUpdateProbs[2];

// DC and run probability updates and the key frame's run probabilities.
extern const uint8_t kDcUpdateProbs[2][11];
extern const uint8_t kDefaultRunProbs[2][14];
extern const uint8_t kRunUpdateProbs[2][14];
// Coefficient band of each scan position, progressive and interlaced.
extern const uint8_t kProgressiveBands[64];
extern const uint8_t kInterlacedBands[64];
// The DC node probabilities' context coefficients by [node][context][pair].
extern const int kDcContextCoeffs[5][3][2];
// The large-value categories: first value, extra bits, their probabilities.
extern const uint8_t kCategoryBase[6];
extern const uint8_t kCategoryBits[6];
extern const uint8_t kCategoryProbs[6][11];
// Neighbouring macroblocks searched for candidate vectors, as (row, column).
extern const int kCandidates[12][2];
// Reference frame of each macroblock type: 0 intra, 1 previous, 2 golden.
extern const uint8_t kTypeReference[10];

} // namespace movie::vp6
