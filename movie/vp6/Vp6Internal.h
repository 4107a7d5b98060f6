#pragma once
// The decoder's building blocks, visible to its tests.
#include <cstddef>
#include <cstdint>

namespace movie::vp6 {

struct Vp6BoolDecoder {
    uint32_t range;
    uint32_t value;
    int bitsLeft;
    const uint8_t* buffer;
    size_t size;
    size_t position;
};

// Bytes past the end of the buffer read as 0.
void Vp6BoolInit(Vp6BoolDecoder* d, const uint8_t* buffer, size_t size);
int Vp6BoolDecode(Vp6BoolDecoder* d, int probability);
int Vp6BoolLiteral(Vp6BoolDecoder* d);
int Vp6BoolLiterals(Vp6BoolDecoder* d, int count);

// Two-tap filter weights by eighth-pixel fraction.
void Vp6FilterWeights(int fraction, int* w0, int* w1);

// Dequantises (factors in raster order: DC factor at 0, AC elsewhere) and
// inverse-transforms an 8x8 block of raster-order coefficients into a
// residual; the selector picks the DC-only, ten-coefficient or full form.
void Vp6InverseTransform(const int16_t* coefficients, int dcFactor, int acFactor, int selector,
                         int16_t* residual);
// The same transform computed with SSE2; gives identical residuals.
void Vp6InverseTransformSse2(const int16_t* coefficients, int dcFactor, int acFactor, int selector,
                             int16_t* residual);

// Two-tap prediction of an 8x8 block from the reference at `source` (the
// block's place), with a vector in quarter (luma) or eighth (chroma) units.
void Vp6PredictFromReference(const uint8_t* source, int stride, int vx, int vy, bool luma,
                             int16_t* prediction);
// The same prediction computed with SSE2; gives identical values.
void Vp6PredictFromReferenceSse2(const uint8_t* source, int stride, int vx, int vy, bool luma,
                                 int16_t* prediction);

// Same-type probability and tree probabilities P0..P8 for one context and
// previous type, from that context's ten statistics pairs.
void Vp6ComputeModeProbabilitiesFor(const uint8_t stats[10][2], int previousType, uint8_t* sameType,
                                    uint8_t* tree);

// Huffman tree of n symbols: nodes[k][0..1] hold the 0- and 1-branch
// references (leaf index * 2 + 1, internal node * 2); node 0 is the root.
void Vp6BuildHuffmanTree(const uint32_t* weights, int n, uint16_t nodes[][2]);
void Vp6TokenWeights(const uint8_t* p, uint32_t* weights);
void Vp6RunWeights(const uint8_t* r, uint32_t* weights);

int Vp6DcFactor(int quantiser);
int Vp6AcFactor(int quantiser);

} // namespace movie::vp6
