// The decoder's arithmetic against worked examples and the format's tables.
#include <gtest/gtest.h>

#include <cstring>

#include "movie/vp6/Vp6Internal.h"
#include "movie/vp6/Vp6Tables.h"

namespace movie::vp6 {
namespace {

TEST(Vp6Bool, InitReadsFourBytesAndLiteralsAreMostSignificantFirst) {
    const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    Vp6BoolDecoder d;
    Vp6BoolInit(&d, data, sizeof(data));
    EXPECT_EQ(d.range, 255u);
    EXPECT_EQ(d.value, 0x12345678u);
    EXPECT_EQ(d.bitsLeft, 8);
    EXPECT_EQ(d.position, 4u);
    // Reading far past the end stays inside the buffer and yields zeros.
    const uint8_t one[] = {0x00};
    Vp6BoolInit(&d, one, 1);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(Vp6BoolDecode(&d, 200), 0);
}

TEST(Vp6Prediction, WorkedExamples) {
    // A reference with distinct pixels around the block.
    uint8_t ref[32 * 32];
    for (int i = 0; i < 32 * 32; ++i)
        ref[i] = static_cast<uint8_t>((i * 37 + (i >> 5) * 11) & 255);
    const int stride = 32;
    const uint8_t* at = ref + 12 * stride + 12;
    int16_t out[64];

    // Luma (-1, 0): quarter pixel to the left.
    Vp6PredictFromReference(at, stride, -1, 0, true, out);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(out[r * 8 + c], (32 * at[r * stride + c - 1] + 96 * at[r * stride + c] + 64) >> 7);

    // Luma (4, -4) is whole pixels: a plain copy one right and one up
    // (the caller moves the source; the fraction is zero).
    Vp6PredictFromReference(at + 1 - stride, stride, 4, -4, true, out);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(out[r * 8 + c], at[(r - 1) * stride + c + 1]);

    // Chroma component 7 uses the weights (16, 112).
    int w0, w1;
    Vp6FilterWeights(7, &w0, &w1);
    EXPECT_EQ(w0, 16);
    EXPECT_EQ(w1, 112);
    Vp6PredictFromReference(at, stride, 0, 7, false, out);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(out[r * 8 + c], (16 * at[r * stride + c] + 112 * at[(r + 1) * stride + c] + 64) >> 7);

    // Both fractions: rows filtered first, then columns, each rounded.
    Vp6PredictFromReference(at, stride, -2, 1, true, out);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            auto h = [&](int rr) {
                return (64 * at[rr * stride + c - 1] + 64 * at[rr * stride + c] + 64) >> 7;
            };
            ASSERT_EQ(out[r * 8 + c], (96 * h(r) + 32 * h(r + 1) + 64) >> 7);
        }
}

TEST(Vp6Prediction, Sse2FormEqualsPlainForEveryFraction) {
    // Pixels of 0 and 255 next to each other give the largest and smallest
    // filter sums.
    uint8_t ref[32 * 32];
    for (int i = 0; i < 32 * 32; ++i)
        ref[i] = (i * 7 + (i >> 5) * 3) % 5 < 2 ? 255 : static_cast<uint8_t>(i * 29);
    const uint8_t* at = ref + 12 * 32 + 12;
    for (bool luma : {true, false})
        for (int vy = -9; vy <= 9; ++vy)
            for (int vx = -9; vx <= 9; ++vx) {
                int16_t plain[64], sse2[64];
                Vp6PredictFromReference(at, 32, vx, vy, luma, plain);
                Vp6PredictFromReferenceSse2(at, 32, vx, vy, luma, sse2);
                ASSERT_EQ(std::memcmp(plain, sse2, sizeof(plain)), 0) << vx << "," << vy << " luma " << luma;
            }
}

TEST(Vp6Transform, Sse2FormEqualsPlainForEverySelector) {
    // Pseudo-random blocks, including the largest magnitudes, whose
    // products and butterfly differences wrap, and magnitudes on either side
    // of 4096, where the vector form leaves 16-bit lanes.
    uint32_t h = 12345;
    auto next = [&]() {
        h = h * 1664525u + 1013904223u;
        return h >> 8;
    };
    struct Case {
        int magnitude, dcFactor, acFactor;
    } cases[] = {{3, 188, 100}, {60, 376, 376},    {2000, 40, 44}, {4097, 1, 1},
                 {800, 5, 5},   {32768, 376, 376}, {32768, 1, 1}};
    for (const Case& c : cases)
        for (int selector : {1, 2, 10, 11, 64})
            for (int trial = 0; trial < 50; ++trial) {
                int16_t coef[64] = {};
                for (int i = 0; i < 64; ++i)
                    if (next() % 3 == 0 || trial == 0)
                        coef[i] =
                            static_cast<int16_t>(static_cast<int>(next() % (2 * c.magnitude)) - c.magnitude);
                int16_t plain[64], sse2[64];
                Vp6InverseTransform(coef, c.dcFactor, c.acFactor, selector, plain);
                Vp6InverseTransformSse2(coef, c.dcFactor, c.acFactor, selector, sse2);
                ASSERT_EQ(std::memcmp(plain, sse2, sizeof(plain)), 0)
                    << "magnitude " << c.magnitude << " selector " << selector << " trial " << trial;
            }
}

TEST(Vp6Transform, DcOnlyAndTenCoefficientForms) {
    struct Case {
        int dc, factor;
    } cases[] = {{0, 188}, {1, 188}, {-1, 188}, {5, 40}, {-37, 100}, {87, 376}};
    for (const Case& c : cases) {
        int16_t coef[64] = {};
        coef[0] = static_cast<int16_t>(c.dc);
        int16_t res[64];
        Vp6InverseTransform(coef, c.factor, 0, 1, res);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(res[i], (c.dc * c.factor + 15) >> 5) << c.dc;
    }
    // Only zigzag position 9 (raster 24): the full and ten-coefficient
    // transforms agree.
    for (int v : {1, -3, 40, -87}) {
        int16_t coef[64] = {};
        coef[24] = static_cast<int16_t>(v);
        coef[0] = 7;
        int16_t full[64], ten[64];
        Vp6InverseTransform(coef, 100, 120, 64, full);
        Vp6InverseTransform(coef, 100, 120, 10, ten);
        EXPECT_EQ(0, std::memcmp(full, ten, sizeof(full))) << v;
    }
    // Products that leave 16 bits keep their low 16 bits: there -32768 x 376
    // is 0 and 32767 x 376 is -376, as 0 x 376 and -1 x 376 are, so both
    // blocks give the same residual.
    int16_t big[64], same[64];
    for (int i = 0; i < 64; ++i) {
        big[i] = static_cast<int16_t>(i & 1 ? 32767 : -32768);
        same[i] = static_cast<int16_t>(i & 1 ? -1 : 0);
    }
    int16_t wrapped[64], expected[64];
    Vp6InverseTransform(big, 376, 376, 64, wrapped);
    Vp6InverseTransform(same, 376, 376, 64, expected);
    EXPECT_EQ(0, std::memcmp(wrapped, expected, sizeof(wrapped)));
    EXPECT_NE(expected[1], 0) << "a residual that shows the odd columns";
}

// The butterflies keep 32-bit intermediates; only the row results are
// stored as 16-bit values. Here A - C (54367) leaves 16 bits: wrapping it
// would give -687 instead of 1361 in column 1.
TEST(Vp6Transform, ButterflyIntermediatesKeep32Bits) {
    int16_t coef[64] = {};
    coef[1] = 100;
    coef[3] = -100;
    int16_t res[64];
    Vp6InverseTransform(coef, 188, 300, 64, res);
    const int16_t row[8] = {198, 1361, -859, 995, -995, 859, -1361, -198};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(res[r * 8 + c], row[c]) << r << "," << c;
}

TEST(Vp6Tables, FirstEntries) {
    EXPECT_EQ(Vp6DcFactor(0), 4 * 47);
    EXPECT_EQ(Vp6AcFactor(0), 4 * 94);
    const uint8_t dcHead[] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40};
    const uint8_t dcTail[] = {7, 5, 3, 3, 2, 2};
    EXPECT_EQ(0, std::memcmp(kVp6DcDequant, dcHead, sizeof(dcHead)));
    EXPECT_EQ(0, std::memcmp(kVp6DcDequant + 58, dcTail, sizeof(dcTail)));
    const uint8_t acHead[] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52};
    EXPECT_EQ(0, std::memcmp(kVp6AcDequant, acHead, sizeof(acHead)));
    for (int q = 14; q < 64; ++q)
        EXPECT_EQ(kVp6AcDequant[q], kVp6AcDequant[q - 1] - 1 + (q == 25 || q == 27 ? -1 : 0))
            << q; // falls by one, with the format's two skips
    EXPECT_EQ(kVp6AcDequant[63], 1);
    const uint8_t order[] = {132, 132, 159, 153, 151, 161, 170, 164, 162, 136};
    EXPECT_EQ(0, std::memcmp(kVp6OrderUpdateProbs + 1, order, sizeof(order)));
    EXPECT_EQ(kVp6OrderUpdateProbs[63], 255);
    const uint8_t acRow[] = {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(kVp6AcUpdateProbs[0][0][0], acRow, sizeof(acRow)));
    const uint8_t preset[] = {9, 15, 32, 25, 7, 19, 9, 21, 1, 12, 14, 12, 3, 18, 14, 23, 3, 10, 0, 4};
    EXPECT_EQ(0, std::memcmp(kVp6ModePresets[0][0], preset, sizeof(preset)));
}

TEST(Vp6Modes, ProbabilitiesFromStatistics) {
    // Context 0 key-frame statistics, previous type 0.
    const uint8_t stats[10][2] = {{69, 42}, {1, 2}, {1, 7}, {44, 42}, {6, 22},
                                  {1, 3},   {0, 2}, {1, 5}, {0, 1},   {0, 0}};
    uint8_t same, p[9];
    Vp6ComputeModeProbabilitiesFor(stats, 0, &same, p);
    EXPECT_EQ(same, 255 - 255 * 69 / 112);
    // Weights exclude the previous type: w0 = 0.
    EXPECT_EQ(p[3], 1);
    unsigned w0234 = 700 + 4200 + 2200, total = w0234 + 200 + 500 + 300 + 200 + 100;
    EXPECT_EQ(p[0], 1 + 255 * w0234 / (total + 1));
}

TEST(Vp6Huffman, EqualWeightsPutTheLaterLeafOnTheZeroBranch) {
    const uint32_t w[3] = {5, 5, 20};
    uint16_t nodes[2][2];
    Vp6BuildHuffmanTree(w, 3, nodes);
    // First merge (node 1): leaf 1 inserted before leaf 0.
    EXPECT_EQ(nodes[1][0], 1 * 2 + 1);
    EXPECT_EQ(nodes[1][1], 0 * 2 + 1);
    // Root: the merged 10 before leaf 2 (20).
    EXPECT_EQ(nodes[0][0], 1 * 2);
    EXPECT_EQ(nodes[0][1], 2 * 2 + 1);
    // A zero weight counts as one.
    const uint32_t z[2] = {0, 1};
    uint16_t n2[1][2];
    Vp6BuildHuffmanTree(z, 2, n2);
    EXPECT_EQ(n2[0][0], 1 * 2 + 1);
}

TEST(Vp6Huffman, TokenWeightsFollowTheTree) {
    uint8_t p[11];
    std::memset(p, 128, sizeof(p));
    uint32_t w[12];
    Vp6TokenWeights(p, w);
    EXPECT_EQ(w[11], (128u * 128) >> 8); // end of block
    EXPECT_EQ(w[0], (128u * 127) >> 8);  // zero
    EXPECT_EQ(w[1], (127u * 128) >> 8);  // one
    uint8_t r[8];
    std::memset(r, 200, sizeof(r));
    uint32_t rw[9];
    Vp6RunWeights(r, rw);
    EXPECT_EQ(rw[8], (55u * 55) >> 8);
    EXPECT_EQ(rw[0], (((200u * 200) >> 8) * 200) >> 8);
}

} // namespace
} // namespace movie::vp6
