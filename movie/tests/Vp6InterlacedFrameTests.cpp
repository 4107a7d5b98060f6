// An interlaced key frame assembled bit by bit from the format's rules (the
// header layout, the boolean coder, the model updates and the token trees),
// not by the test encoder: one 16 x 16 macroblock whose four luma blocks
// carry only DC values, so the picture shows directly whether the blocks
// were placed in fields (alternate rows) or in halves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "movie/vp6/Vp6Decoder.h"
#include "movie/vp6/Vp6Tables.h"

namespace movie::vp6 {
namespace {

// The boolean coder's writing side: each symbol splits the range exactly as
// the reading side does, the low bound's carries ripple into the bytes
// already written.
class BoolWriter {
public:
    void Put(int probability, bool bit) {
        const uint32_t split = 1 + (((mRange - 1) * uint32_t(probability)) >> 8);
        if (bit) {
            mLow += split;
            mRange -= split;
        } else {
            mRange = split;
        }
        int shift = 0;
        while ((mRange << shift) < 128)
            ++shift;
        mRange <<= shift;
        mCount += shift;
        if (mCount >= 0) {
            const int offset = shift - mCount;
            if (((mLow << (offset - 1)) & 0x80000000u) != 0) {
                size_t at = mBytes.size();
                while (at > 0 && mBytes[at - 1] == 0xFF)
                    mBytes[--at] = 0;
                ++mBytes[at - 1];
            }
            mBytes.push_back(uint8_t(mLow >> (24 - offset)));
            mLow <<= offset;
            shift = mCount;
            mLow &= 0xFFFFFF;
            mCount -= 8;
        }
        mLow <<= shift;
    }
    void Literal(bool bit) { Put(128, bit); }
    void Literals(uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b)
            Literal(((value >> b) & 1u) != 0);
    }
    std::vector<uint8_t> Finish() {
        for (int i = 0; i < 32; ++i)
            Put(128, false);
        return mBytes;
    }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mLow = 0;
    uint32_t mRange = 255;
    int mCount = -24;
};

// A key frame leaves every DC and AC probability that no update touched at
// 128; the DC context probabilities follow from it by the format's
// (A, B) pairs: clamp(((128 x A + 128) >> 8) + B).
int DcContextProbability(int a, int b) {
    const int p = ((128 * a + 128) >> 8) + b;
    return p < 1 ? 1 : (p > 255 ? 255 : p);
}
struct DcProbabilities {
    int p0, p2, p3, p4;
};
constexpr int kQ = 128; // dcProbs and acProbs after a key frame without updates
const DcProbabilities kDcContext[2] = {
    {DcContextProbability(122, 133), DcContextProbability(78, 171), DcContextProbability(139, 117),
     DcContextProbability(168, 79)},
    {DcContextProbability(133, 51), DcContextProbability(169, 71), DcContextProbability(214, 44),
     DcContextProbability(210, 38)},
};

// A DC token of value -4..4 in the given context, then its sign.
void PutDc(BoolWriter* w, int ctx, int value) {
    const DcProbabilities& p = kDcContext[ctx];
    const int magnitude = value < 0 ? -value : value;
    ASSERT_LE(magnitude, 4);
    if (magnitude == 0) {
        w->Put(p.p0, false);
        return;
    }
    w->Put(p.p0, true);
    if (magnitude == 1) {
        w->Put(p.p2, false);
    } else {
        w->Put(p.p2, true);
        w->Put(p.p3, false);
        w->Put(p.p4, magnitude > 2);
        if (magnitude > 2) w->Put(kQ, magnitude == 4);
    }
    w->Literal(value < 0);
}

// End of block at scan position 1: node 0 says "no token", node 1 "end".
void PutEndOfBlock(BoolWriter* w) {
    w->Put(kQ, false);
    w->Put(kQ, false);
}

// Residual of a DC-only intra block at quantiser 0: the DC factor is
// 4 x 47; every pixel is 128 + ((dc x 188 + 15) >> 5), clamped.
int IntraDcPixel(int dc) {
    const int v = 128 + ((dc * 4 * 47 + 15) >> 5);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The frame: quantiser 0, interlaced stream, one macroblock whose own
// interlaced flag is `fieldMacroblock`. The final luma DC values are 2, 2
// (top or even-field blocks 0 and 1) and -2, -2 (blocks 2 and 3); coded as
// differences from the format's DC prediction: block 0 has no neighbour
// (prediction 0), block 1 the left one (2), block 2 the one above (2),
// block 3 the mean of both (0). U and V code 0 and keep their prediction.
std::vector<uint8_t> InterlacedKeyFrame(bool fieldMacroblock) {
    BoolWriter header;
    header.Literals(1, 8); // macroblock rows
    header.Literals(1, 8); // macroblock columns
    header.Literals(1, 8); // display rows and columns, scaling: not used
    header.Literals(1, 8);
    header.Literals(0, 2);
    header.Literal(false); // no Huffman coding
    // No model updates: the DC, band, run and AC update flags all 0.
    static const int kDcUpdate[2][11] = {{146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
                                         {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255}};
    for (const auto& plane : kDcUpdate)
        for (int p : plane)
            header.Put(p, false);
    header.Put(128, false);
    static const int kRunUpdate[2][14] = {
        {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
        {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255}};
    for (const auto& model : kRunUpdate)
        for (int p : model)
            header.Put(p, false);
    for (int ct = 0; ct < 3; ++ct)
        for (int pt = 0; pt < 2; ++pt)
            for (int cg = 0; cg < 6; ++cg)
                for (int node = 0; node < 11; ++node)
                    header.Put(kVp6AcUpdateProbs[ct][pt][cg][node], false);
    header.Literals(128, 8); // interlace probability
    header.Put(128, fieldMacroblock);
    const std::vector<uint8_t> modes = header.Finish();

    // Contexts: DC-nonzero flags of left + above. Block 0: none; block 1:
    // left = block 0 (1); block 2: above = block 0 (1); block 3: left =
    // block 2 (1), above = block 1 (0); U and V: none.
    BoolWriter coefficients;
    const int coded[6] = {2, 0, -4, -2, 0, 0};
    const int context[6] = {0, 1, 1, 1, 0, 0};
    for (int b = 0; b < 6; ++b) {
        PutDc(&coefficients, context[b], coded[b]);
        PutEndOfBlock(&coefficients);
    }
    const std::vector<uint8_t> tokens = coefficients.Finish();

    std::vector<uint8_t> frame;
    frame.push_back(0x00); // key frame, quantiser 0, flag 0
    frame.push_back(0x01); // 7 skipped bits, interlaced stream
    const size_t partition = 4 + modes.size();
    frame.push_back(uint8_t(partition >> 8));
    frame.push_back(uint8_t(partition));
    frame.insert(frame.end(), modes.begin(), modes.end());
    frame.insert(frame.end(), tokens.begin(), tokens.end());
    return frame;
}

TEST(Vp6InterlacedFrame, FieldMacroblocksTakeAlternateRowsAndFrameMacroblocksHalves) {
    const int top = IntraDcPixel(2);
    const int bottom = IntraDcPixel(-2);
    ASSERT_NE(top, bottom);
    for (const bool field : {true, false}) {
        SCOPED_TRACE(field ? "field macroblock" : "frame macroblock");
        Vp6Decoder* d = Vp6CreateDecoder(16, 16);
        ASSERT_NE(d, nullptr);
        const std::vector<uint8_t> frame = InterlacedKeyFrame(field);
        EXPECT_EQ(Vp6DecodeFrame(d, frame.data(), frame.size()), 0);
        const Vp6Picture p = Vp6GetPicture(d);
        ASSERT_EQ(p.width, 16);
        ASSERT_EQ(p.height, 16);
        for (int y = 0; y < 16; ++y) {
            const bool first = field ? y % 2 == 0 : y < 8;
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(p.luma[y * p.lumaStride + x], first ? top : bottom) << "luma " << x << "," << y;
        }
        // Chroma DC predictions start at 128, so a coded 0 is a DC of 128.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(p.u[y * p.chromaStride + x], IntraDcPixel(128)) << "u " << x << "," << y;
                ASSERT_EQ(p.v[y * p.chromaStride + x], IntraDcPixel(128)) << "v " << x << "," << y;
            }
        Vp6DestroyDecoder(d);
    }
}

} // namespace
} // namespace movie::vp6
