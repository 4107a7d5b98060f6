// Streams from the test encoder decode to exactly the encoder's pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "movie/writers/Vp6TestEncoder.h"
#include "movie/vp6/Vp6Decoder.h"
#include "platform/sys/Cpu.h"

namespace movie::vp6 {
namespace {

using test::Encoder;
using test::FrameOptions;
using test::MacroblockPlan;
using test::Picture;

// Rows are copied one at a time because the decoder's strides may exceed the picture width, while
// the result is tightly packed. The result owns its pixels, so a later decode cannot change it.
Picture Decoded(const Vp6Decoder* d) {
    Vp6Picture p = Vp6GetPicture(d);
    Picture out(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&out.y[static_cast<size_t>(y) * p.width], p.luma + y * p.lumaStride, p.width);
    for (int y = 0; y < p.chromaHeight; ++y) {
        std::memcpy(&out.u[static_cast<size_t>(y) * p.chromaWidth], p.u + y * p.chromaStride, p.chromaWidth);
        std::memcpy(&out.v[static_cast<size_t>(y) * p.chromaWidth], p.v + y * p.chromaStride, p.chromaWidth);
    }
    return out;
}

// Ties the decoder to the scope, so it is destroyed even when a failed ASSERT returns from the
// test early.
struct DecoderHolder {
    Vp6Decoder* d;
    DecoderHolder(int w, int h) : d(Vp6CreateDecoder(w, h)) {}
    ~DecoderHolder() { Vp6DestroyDecoder(d); }
};

// The sizes are compared first and fatally, because the pixel loop indexes both planes with one
// counter. That counter becomes a position in the message: with width 64, index 70 is reported as
// 6,1. A fatal failure leaves only this helper, so a caller that must stop has to check for it.
void ExpectSame(const Picture& want, const Picture& got, int frame) {
    ASSERT_EQ(want.width, got.width) << "frame " << frame;
    ASSERT_EQ(want.height, got.height) << "frame " << frame;
    for (size_t i = 0; i < want.y.size(); ++i)
        ASSERT_EQ(want.y[i], got.y[i])
            << "frame " << frame << " luma pixel " << i % want.width << "," << i / want.width;
    EXPECT_EQ(want.u, got.u) << "frame " << frame;
    EXPECT_EQ(want.v, got.v) << "frame " << frame;
}

// A plan that walks through every type and vector kind, including vectors
// reaching far past the picture edges.
MacroblockPlan Scripted(int frame, int r, int c) {
    return test::ScriptedPlan(frame, r, c, true);
}

// The name becomes part of the generated test name, so it must be unique and hold only letters and
// digits. The quantiser is the value for frame 0; later frames move on from it.
struct StreamCase {
    const char* name;
    int width, height;
    bool interlaced;
    bool huffman;
    bool modelUpdates;
    int detail;
    int quantiser;
};

// Selects the plain or the SSE2 reconstruction through the processor
// answers the variant selection reads.
struct VariantScope {
    // The override has to be in place before the selection runs, since the selection reads it.
    explicit VariantScope(bool sse2) {
        platform::sys::CpuInfo info;
        info.hasCpuid = true;
        std::memcpy(info.vendor, "GenuineIntel", sizeof("GenuineIntel"));
        info.sse2 = sse2;
        platform::sys::SetCpuInfoOverride(&info);
        Vp6SelectProcessorVariant();
    }
    // Removes the override first and then selects again, so later tests run with the variant of
    // the real processor.
    ~VariantScope() {
        platform::sys::SetCpuInfoOverride(nullptr);
        Vp6SelectProcessorVariant();
    }
};

class Vp6Streams : public ::testing::TestWithParam<std::tuple<StreamCase, bool>> {};

TEST_P(Vp6Streams, DecodeToEncoderPictures) {
    const StreamCase& sc = std::get<0>(GetParam());
    VariantScope variant(std::get<1>(GetParam()));
    // Without this check a selection that ignored the override would run the same reconstruction
    // twice and still pass.
    ASSERT_EQ(Vp6CurrentVariant(), std::get<1>(GetParam()) ? Vp6Variant::Sse2 : Vp6Variant::Mmx);
    Encoder enc(sc.width, sc.height, sc.interlaced);
    DecoderHolder dec(sc.width, sc.height);
    ASSERT_NE(dec.d, nullptr);
    // Encoder and decoder advance in step through eight frames. Frames 0 and 5 are key frames, so
    // the run also covers a key frame that arrives after inter frames.
    for (int f = 0; f < 8; ++f) {
        FrameOptions o;
        o.huffman = sc.huffman && f % 3 != 1; // coding changes between frames
        o.modelUpdates = sc.modelUpdates;
        o.detail = sc.detail;
        // The quantiser changes with each frame and wraps to stay within 0 to 63: a start of 45
        // gives 45, 50, 55, 60, 1, 6, 11, 16.
        o.quantiser = (sc.quantiser + f * 5) % 64;
        o.seed = static_cast<uint32_t>(f * 77 + 5);
        // Frame 3 is an inter frame, so the golden picture is replaced without a key frame, and
        // frame 4 is coded after that change.
        o.goldenRefresh = f == 3;
        Picture src = test::SyntheticPicture(sc.width, sc.height, f);
        std::vector<uint8_t> packet;
        if (f == 0 || f == 5)
            packet = enc.EncodeKey(src, o, [&](int r, int c) { return ((r + c + f) & 1) != 0; });
        else
            packet = enc.EncodeInter(src, o, [&](int r, int c) { return Scripted(f, r, c); });
        EXPECT_EQ(Vp6DecodeFrame(dec.d, packet.data(), packet.size()), 0);
        ExpectSame(enc.Reconstruction(), Decoded(dec.d), f);
        // Inter frames build on earlier pictures, so after one mismatch the following frames would
        // only repeat the same failure.
        if (HasFatalFailure()) return;
    }
}

// Combine pairs each of the eight streams with both reconstruction variants, which gives sixteen
// tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vp6Streams,
    ::testing::Combine(::testing::Values(StreamCase{"flat", 48, 32, false, false, false, 0, 10},
                                         StreamCase{"bool", 64, 48, false, false, false, 1, 30},
                                         StreamCase{"detail", 64, 48, false, false, false, 2, 40},
                                         StreamCase{"updates", 80, 64, false, false, true, 2, 20},
                                         StreamCase{"huffman", 64, 48, false, true, false, 2, 35},
                                         StreamCase{"huffmanUpdates", 48, 48, false, true, true, 2, 25},
                                         StreamCase{"interlaced", 64, 64, true, false, true, 2, 30},
                                         StreamCase{"interlacedHuffman", 48, 64, true, true, false, 1, 45}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Sse2" : "Plain");
    });

TEST(Vp6Stream, StatisticsDeltasClampAtTheByteRange) {
    Encoder enc(32, 32);
    DecoderHolder dec(32, 32);
    FrameOptions o;
    enc.EncodeKey(test::SyntheticPicture(32, 32, 0), o);
    // Only this second key frame reaches the decoder. A key frame needs no earlier picture, so
    // both sides start level from here.
    std::vector<uint8_t> key = enc.EncodeKey(test::SyntheticPicture(32, 32, 0), o);
    ASSERT_EQ(Vp6DecodeFrame(dec.d, key.data(), key.size()), 0);
    // Set after the key frame, so only the three inter frames are encoded with it.
    o.clampStatistics = true;
    for (int f = 1; f < 4; ++f) {
        o.seed = static_cast<uint32_t>(f);
        auto p = enc.EncodeInter(test::SyntheticPicture(32, 32, f), o,
                                 [&](int r, int c) { return Scripted(f, r, c); });
        ASSERT_EQ(Vp6DecodeFrame(dec.d, p.data(), p.size()), 0);
        ExpectSame(enc.Reconstruction(), Decoded(dec.d), f);
    }
}

TEST(Vp6Stream, KeyFrameOfAnotherSizeResizes) {
    Encoder enc(32, 32);
    DecoderHolder dec(32, 32);
    FrameOptions o;
    auto a = enc.EncodeKey(test::SyntheticPicture(32, 32, 1), o);
    ASSERT_EQ(Vp6DecodeFrame(dec.d, a.data(), a.size()), 0);
    ExpectSame(enc.Reconstruction(), Decoded(dec.d), 0);
    // Only the encoder is told the new size; the decoder has to take it from the next key frame.
    enc.SetSize(64, 48, false);
    auto b = enc.EncodeKey(test::SyntheticPicture(64, 48, 2), o);
    ASSERT_EQ(Vp6DecodeFrame(dec.d, b.data(), b.size()), 0);
    EXPECT_EQ(Vp6GetPicture(dec.d).width, 64);
    EXPECT_EQ(Vp6GetPicture(dec.d).height, 48);
    ExpectSame(enc.Reconstruction(), Decoded(dec.d), 1);
    // An inter frame after the resize shows that the reference pictures have the new size too.
    auto c = enc.EncodeInter(test::SyntheticPicture(64, 48, 3), o,
                             [&](int r, int col) { return Scripted(3, r, col); });
    ASSERT_EQ(Vp6DecodeFrame(dec.d, c.data(), c.size()), 0);
    ExpectSame(enc.Reconstruction(), Decoded(dec.d), 2);
}

// Damaged packets: truncations, byte flips and hostile partition offsets
// must stay inside the packet and the decoder's buffers (checked by the
// sanitizers) and leave the decoder usable.
TEST(Vp6Stream, DamagedPacketsStayInBounds) {
    Encoder enc(48, 32);
    FrameOptions o;
    o.detail = 2;
    std::vector<std::vector<uint8_t>> packets;
    packets.push_back(enc.EncodeKey(test::SyntheticPicture(48, 32, 0), o));
    for (int f = 1; f < 4; ++f) {
        // The third packet uses Huffman coding, so the damage reaches both coefficient coders.
        o.huffman = f == 2;
        packets.push_back(enc.EncodeInter(test::SyntheticPicture(48, 32, f), o,
                                          [&](int r, int c) { return Scripted(f, r, c); }));
    }
    // One decoder takes all sixteen damaged packets, so whatever state one leaves behind is
    // carried into the next.
    DecoderHolder dec(48, 32);
    uint32_t seed = 9;
    // Every kind of damage to every packet, once each (a hostile picture
    // size makes a decode large: more rounds only draw other random bytes).
    for (int round = 0; round < 4; ++round) {
        for (const auto& p : packets) {
            std::vector<uint8_t> bad = p;
            seed = seed * 1103515245u + 12345u;
            switch (round % 4) {
            case 0:
                // The remainder is below the old size, so the packet always gets shorter and may
                // become empty.
                bad.resize((seed >> 8) % bad.size());
                break;
            case 1:
                // The mask lies between 1 and 255, never 0, so the chosen byte always changes.
                bad[(seed >> 8) % bad.size()] ^= static_cast<uint8_t>(1 + (seed >> 20) % 255);
                break;
            case 2:
                // The top bit of the first byte marks an inter frame, whose partition offset
                // starts at byte 1; in a key frame it starts at byte 2. A high byte of 0xFF makes
                // the offset at least 65280.
                bad[bad[0] & 0x80 ? 1 : 2] = 0xFF;
                bad[bad[0] & 0x80 ? 2 : 3] = static_cast<uint8_t>(seed >> 12);
                break;
            default:
                for (size_t i = 0; i < bad.size(); ++i)
                    bad[i] = static_cast<uint8_t>((seed >> (i % 24)) ^ i);
                break;
            }
            // Damage is not reported through the result: the decoder returns 0 for these packets
            // as well.
            ASSERT_EQ(Vp6DecodeFrame(dec.d, bad.data(), bad.size()), 0);
        }
    }
    // Still decodes a good stream afterwards.
    Encoder enc2(48, 32);
    // A new encoder and a key frame make the expected picture independent of the damaged packets
    // before it.
    auto k = enc2.EncodeKey(test::SyntheticPicture(48, 32, 5), FrameOptions{});
    ASSERT_EQ(Vp6DecodeFrame(dec.d, k.data(), k.size()), 0);
    ExpectSame(enc2.Reconstruction(), Decoded(dec.d), 0);
}

} // namespace
} // namespace movie::vp6
