#pragma once
// The standard tables of Layer III decoding, as their standards give them
// (values and licence: Layer3StandardTables.cpp).
#include <cstdint>

namespace xj::audio::core {

// A big-value Huffman table: a code tree and its linbits. The tree is an
// array of entries walked from the first: a negative entry v is a branch
// (take one bit; on 0 go on with the next entry, on 1 skip -v entries beyond
// the next one); a non-negative entry is a leaf holding x in bits 4 and up
// and y in bits 0 to 3. Tables 0, 4 and 14 have no tree: their region
// decodes as zeros without reading a bit.
struct HuffmanTable {
    const int16_t* mTree;
    uint32_t mLinbits;
};
extern const HuffmanTable kHuffmanTables[32];
// The count-one trees A and B: leaves hold the flags of v, w, x, y in bits
// 3, 2, 1, 0.
extern const int16_t* const kCount1Trees[2];

// Scale-factor band boundaries of one sample rate: the first line of long
// bands 0 to 22 (boundary 22 is 576), and three times the first line of
// short bands 0 to 13 within one window (that is, the first line of the band
// in a short granule's coded order; boundary 13 is 576).
struct BandRow {
    uint16_t mLong[23];
    uint16_t mShort3[14];
};
// Nine rows, in the order of the rate table.
extern const BandRow kBandRows[9];

extern const uint8_t kPretab[22];
// slen1 and slen2 by MPEG-1 scalefac_compress.
extern const uint8_t kSlen[2][16];
// Values of the four slen groups of LSF scale factors by row and block kind.
extern const uint8_t kNrOfSfb[6][3][4];
// The alias-reduction constants c_i (cs = 1 / sqrt(1 + c^2), ca = c * cs).
extern const double kAliasConstants[8];
// The synthesis window D[0..256] times 65536 (D[512 - i] = D[i] in size,
// sign alternating every 64 entries of D).
extern const int32_t kSynthesisWindowBase[257];

} // namespace xj::audio::core
