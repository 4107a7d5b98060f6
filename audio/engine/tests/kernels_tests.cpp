/*
 * Checks the sample kernels that scale, mix, ramp, convert and interleave float rows, using
 * straight loops, a table of channel terms and hand-worked figures as the measure. Which path a
 * kernel takes depends on global vector flags, so several tests set a flag, repeat their cases
 * under it and put the old value back for the tests that follow. Outputs are mostly prefilled with
 * a marker value, which shows both samples that were not written and writes beyond the range asked
 * for.
 */
#include "audio/engine/core/Kernels.h"

#include "platform/sys/Cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace xj::audio::core {
namespace {

// Forces the vector flag for one scope.
class VectorUnitScope {
public:
    // SetVectorUnit returns the flag it replaces, and the destructor puts that back. A failed
    // ASSERT leaves the test body by return, so the flag is restored then too.
    explicit VectorUnitScope(bool enabled) : previous_(SetVectorUnit(enabled)) {}
    ~VectorUnitScope() { SetVectorUnit(previous_); }

private:
    bool previous_;
};

// Comparing bit patterns tells -0 from +0 and lets equal NaNs match, neither of which == does.
// memcpy reads the bytes without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Channel buffers of 256 samples, 16-byte aligned, channel c at c * 256.
struct Channels {
    // The four spare floats pay for the alignment loop: it advances by at most three floats to
    // reach a 16-byte boundary.
    explicit Channels(uint32_t count, float fill = 0.0f) : data(size_t(count) * 256 + 4), pointers(count) {
        float* base = data.data();
        while ((reinterpret_cast<uintptr_t>(base) & 15u) != 0)
            ++base;
        // The rows lie back to back, 256 floats apart. The InterleaveChannels test relies on this
        // when it passes only the first pointer and a stride of 256.
        for (uint32_t c = 0; c < count; ++c)
            pointers[c] = base + c * 256;
        for (float* p : pointers)
            std::fill(p, p + 256, fill);
    }
    std::vector<float> data;
    std::vector<float*> pointers;
    const float* const* Source() const { return pointers.data(); }
};

TEST(KernelsTest, VectorFlagIsSetFromTheProcessorBeforeMain) {
    const platform::sys::CpuInfo info = platform::sys::GetCpuInfo();
    // Has to come before the first DetectVectorUnit call below, since it examines the flag as
    // start-up left it. SSE counts only if the processor also has CPUID.
    EXPECT_EQ(HasVectorUnit(), info.hasCpuid && info.sse);

    // Sets the flag to the value it already has; the point is the destructor, which undoes what
    // the DetectVectorUnit calls below do to it.
    VectorUnitScope keep(HasVectorUnit());
    platform::sys::CpuInfo noSse = info;
    noSse.sse = false;
    platform::sys::SetCpuInfoOverride(&noSse);
    DetectVectorUnit();
    EXPECT_FALSE(HasVectorUnit());
    platform::sys::CpuInfo sse = info;
    sse.hasCpuid = true;
    sse.sse = true;
    platform::sys::SetCpuInfoOverride(&sse);
    DetectVectorUnit();
    EXPECT_TRUE(HasVectorUnit());
    // The override was given the address of a local, so it is withdrawn before the locals go out
    // of scope. The checks above are EXPECTs, which carry on after a failure, so this line is
    // still reached.
    platform::sys::SetCpuInfoOverride(nullptr);
}

// Every path of the gain kernels gives the bits of a straight loop, for any
// count and alignment, and writes nothing outside the samples given.
TEST(KernelsTest, GainKernelPathsMatchAStraightLoopBitForBit) {
    enum Kernel { Copy, Add, Scale, CopyRamp, MixRamp };
    // The counts sit at and around multiples of 4, 16 and 64, where a block loop would hand over
    // to its remainder and where the ramp ends.
    const uint32_t counts[] = {1, 3, 4, 5, 15, 16, 17, 32, 63, 64, 65, 100, 255, 256};
    const uint32_t offsets[] = {0, 1, 2, 3};
    const float gain = 0.3f;
    const float step = -0.0071f;
    for (bool vector : {true, false}) {
        VectorUnitScope scope(vector);
        for (Kernel kernel : {Copy, Add, Scale, CopyRamp, MixRamp}) {
            for (uint32_t count : counts) {
                for (uint32_t dOff : offsets) {
                    // An unshifted destination is paired with source offsets 0 and 1, a shifted
                    // one with an aligned source, so both pointers aligned, and either one alone,
                    // are covered.
                    for (uint32_t sOff : {0u, dOff == 0 ? 1u : 0u}) {
                        // The furthest range ends 3 + 256 = 259 floats in, which leaves 13 floats
                        // behind it to reveal an overrun.
                        alignas(16) float dst[272];
                        alignas(16) float src[272];
                        for (int i = 0; i < 272; ++i) {
                            dst[i] = 0.25f * float(i % 13) - 1.1f;
                            src[i] = std::sin(float(i) * 0.37f) * 1.7f;
                        }
                        std::vector<float> expected(dst, dst + 272);
                        float* d = dst + dOff;
                        const float* s = src + sOff;
                        float* e = expected.data() + dOff;
                        float g = gain;
                        for (uint32_t i = 0; i < count; ++i) {
                            switch (kernel) {
                            case Copy:
                                e[i] = gain * s[i];
                                break;
                            case Add:
                                e[i] += gain * s[i];
                                break;
                            case Scale:
                                e[i] = gain * e[i];
                                break;
                            case CopyRamp:
                                e[i] = g * s[i];
                                break;
                            case MixRamp:
                                e[i] += g * s[i];
                                break;
                            }
                            // The ramp lasts 64 samples and then holds. The gain is built by
                            // repeated addition because gain + i * step could round differently;
                            // here it runs from 0.3 through zero to about 0.3 - 64 * 0.0071 =
                            // -0.154.
                            if (i < 64) g += step;
                        }
                        switch (kernel) {
                        case Copy:
                            ScaledCopy(d, s, gain, count);
                            break;
                        case Add:
                            ScaledAdd(d, s, gain, count);
                            break;
                        case Scale:
                            ScaleInPlace(d, gain, count);
                            break;
                        case CopyRamp:
                            CopyWithGainRamp(d, s, gain, step, count);
                            break;
                        case MixRamp:
                            MixWithGainRamp(d, s, gain, step, count);
                            break;
                        }
                        for (int i = 0; i < 272; ++i)
                            ASSERT_EQ(Bits(dst[i]), Bits(expected[i]))
                                << "kernel " << kernel << " vector " << vector << " count " << count
                                << " offsets " << dOff << "," << sOff << " index " << i;
                    }
                }
            }
        }
    }
}

// The one-pass sum of two scaled rows gives the bits of a scaled copy and a
// scaled add on every path, any count and alignment, nothing written past.
TEST(KernelsTest, ScaledSumGivesTheBitsOfACopyAndAnAdd) {
    const bool hasWide = HasWideVectorUnit();
    struct Unit {
        bool vector, wide;
    };
    for (const Unit u : {Unit{false, false}, Unit{true, false}, Unit{true, true}}) {
        if (u.wide && !hasWide) continue;
        const VectorUnitScope vector(u.vector);
        const bool previousWide = SetWideVectorUnit(u.wide);
        for (uint32_t count : {1u, 7u, 8u, 13u, 64u, 255u, 256u})
            for (uint32_t offset : {0u, 1u, 3u}) {
                alignas(16) float a[272], b[272], got[272], want[272];
                for (int i = 0; i < 272; ++i) {
                    a[i] = std::sin(float(i) * 0.37f) * 1.7f;
                    b[i] = 0.25f * float(i % 13) - 1.1f;
                    got[i] = want[i] = -3.0f;
                }
                ScaledCopy(want + offset, a + offset, 0.3f, count);
                // Row b is read without the offset, so with offset 1 or 3 the two sources differ
                // in alignment. Each product is rounded before the sum; a fused multiply-add would
                // round once and could change the last bit.
                ScaledAdd(want + offset, b, -0.71f, count);
                ScaledSum(got + offset, a + offset, 0.3f, b, -0.71f, count);
                for (int i = 0; i < 272; ++i)
                    ASSERT_EQ(Bits(got[i]), Bits(want[i]))
                        << "count " << count << " offset " << offset << " at " << i;
            }
        SetWideVectorUnit(previousWide);
    }
}

TEST(KernelsTest, GainRampFigures) {
    Channels ones(1, 1.0f), out(1, 5.0f);
    // Steps of 1/64 are exact in binary: sample i has gain i/64, the last ramp sample 63/64, and
    // from sample 64 on the gain stays at 1.
    CopyWithGainRamp(out.pointers[0], ones.pointers[0], 0.0f, 1.0f / 64.0f, 256);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(out.pointers[0][i], float(i) / 64.0f) << i;
    for (int i = 64; i < 256; ++i)
        EXPECT_FLOAT_EQ(out.pointers[0][i], 1.0f) << i;

    // The accumulating ramp from 1 to 0 uses 1/65 steps: after 64 samples
    // it holds 1/65 of the old gain for the rest of the frame.
    Channels mix(1, 0.0f);
    float* dst[1] = {mix.pointers[0]};
    // The new gain 0 comes before the old gain 1 in the arguments. Sample i of the ramp has gain 1
    // - i/65, so sample 63 is at 2/65.
    MixChannelsRamped(dst, ones.Source(), 0.0f, 1.0f, 1, 1, 256);
    EXPECT_FLOAT_EQ(mix.pointers[0][0], 1.0f);
    EXPECT_NEAR(mix.pointers[0][1], 64.0f / 65.0f, 1e-6);
    EXPECT_NEAR(mix.pointers[0][63], 2.0f / 65.0f, 1e-6);
    for (int i = 64; i < 256; ++i)
        EXPECT_NEAR(mix.pointers[0][i], 1.0f / 65.0f, 1e-6) << i;

    // A zero step is the plain scaled copy with the start gain.
    CopyWithGainRamp(out.pointers[0], ones.pointers[0], 0.5f, 0.0f, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out.pointers[0][i], 0.5f);
}

// The matrices as (destination channel, source channel, fold) per pair.
struct MatrixTerm {
    int d, s;
    bool fold;
};
// A destination channel that no term names gets nothing from the sources: converting sets it to
// zero and mixing leaves it as it was.
struct MatrixCase {
    uint32_t sourceCount, destinationCount;
    std::vector<MatrixTerm> terms;
};

// Mono reaches a pair of channels folded, but goes to the centre of six at full level. The centre
// is folded into the front pair for two and four channels, yet enters mono at full level. LFE,
// source 5, appears only in the six to six case. The table is built on the first call, and callers
// get a reference to it.
const std::vector<MatrixCase>& Matrices() {
    // Channel order: 6 = L, C, R, Ls, Rs, LFE; 4 = FL, FR, RL, RR.
    static const std::vector<MatrixCase> cases = {
        {1, 1, {{0, 0, false}}},
        {1, 2, {{0, 0, true}, {1, 0, true}}},
        {1, 4, {{0, 0, true}, {1, 0, true}}},
        {1, 6, {{1, 0, false}}},
        {2, 1, {{0, 0, false}, {0, 1, false}}},
        {2, 2, {{0, 0, false}, {1, 1, false}}},
        {2, 4, {{0, 0, false}, {1, 1, false}}},
        {2, 6, {{0, 0, false}, {2, 1, false}}},
        {4, 1, {{0, 0, false}, {0, 1, false}, {0, 2, false}, {0, 3, false}}},
        {4, 2, {{0, 0, false}, {0, 2, false}, {1, 1, false}, {1, 3, false}}},
        {4, 4, {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}}},
        {4, 6, {{0, 0, false}, {2, 1, false}, {3, 2, false}, {4, 3, false}}},
        {6, 1, {{0, 0, false}, {0, 1, false}, {0, 2, false}, {0, 3, false}, {0, 4, false}}},
        {6, 2, {{0, 1, true}, {0, 0, false}, {0, 3, false}, {1, 1, true}, {1, 2, false}, {1, 4, false}}},
        {6, 4, {{0, 1, true}, {0, 0, false}, {1, 1, true}, {1, 2, false}, {2, 3, false}, {3, 4, false}}},
        {6, 6, {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false}, {5, 5, false}}},
    };
    return cases;
}

// Converts and mixes DC sources through every matrix and compares each
// destination channel with the sum of its terms.
TEST(KernelsTest, ChannelMatricesConvertAndMix) {
    const float gain = 0.5f;
    const float sourceLevel[6] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f};
    for (bool vector : {true, false}) {
        VectorUnitScope scope(vector);
        for (const MatrixCase& m : Matrices()) {
            SCOPED_TRACE(testing::Message()
                         << m.sourceCount << " -> " << m.destinationCount << " vector " << vector);
            Channels src(m.sourceCount);
            for (uint32_t c = 0; c < m.sourceCount; ++c)
                std::fill(src.pointers[c], src.pointers[c] + 256, sourceLevel[c]);
            double expected[6] = {};
            bool hasTerm[6] = {};
            // Six to two as an example: channel 0 expects 0.707 * 0.5 * 2 + 0.5 * 1 + 0.5 * 8 =
            // 5.207, and channel 1 expects 0.707 + 2 + 8 = 10.707.
            for (const MatrixTerm& t : m.terms) {
                expected[t.d] += (t.fold ? 0.707 : 1.0) * gain * sourceLevel[t.s];
                hasTerm[t.d] = true;
            }

            Channels converted(m.destinationCount, 99.0f);
            ConvertChannels(converted.pointers.data(), src.Source(), gain, m.destinationCount, m.sourceCount,
                            256);
            // Mixing has to add to what is there. The tolerance is wider than for converting
            // because floats near 1000 are about 6e-5 apart.
            Channels mixed(m.destinationCount, 1000.0f);
            MixChannels(mixed.pointers.data(), src.Source(), gain, m.destinationCount, m.sourceCount, 256);
            for (uint32_t d = 0; d < m.destinationCount; ++d) {
                for (int i : {0, 17, 255}) {
                    EXPECT_NEAR(converted.pointers[d][i], expected[d], 1e-4) << "channel " << d;
                    EXPECT_NEAR(mixed.pointers[d][i], 1000.0 + expected[d], 1e-3) << "channel " << d;
                }
                if (!hasTerm[d]) {
                    EXPECT_EQ(mixed.pointers[d][0], 1000.0f) << "untouched channel " << d;
                }
            }
        }
    }
}

TEST(KernelsTest, SixToTwoDropsLfeAndFoldsTheCentre) {
    Channels src(6), dst(2, 7.0f);
    std::fill(src.pointers[5], src.pointers[5] + 256, 1.0f); // LFE only
    ConvertChannels(dst.pointers.data(), src.Source(), 1.0f, 2, 6, 256);
    EXPECT_EQ(dst.pointers[0][10], 0.0f);
    EXPECT_EQ(dst.pointers[1][10], 0.0f);
    std::fill(src.pointers[5], src.pointers[5] + 256, 0.0f);
    std::fill(src.pointers[1], src.pointers[1] + 256, 1.0f); // centre only
    ConvertChannels(dst.pointers.data(), src.Source(), 1.0f, 2, 6, 256);
    // With gain 1 and the other sources silent, the result is the fold factor itself and can be
    // compared exactly.
    EXPECT_EQ(dst.pointers[0][10], 0.707f);
    EXPECT_EQ(dst.pointers[1][10], 0.707f);
}

// Counts outside 1, 2, 4 and 6 take the common channels only; the source and
// destination pointer arrays are exactly as long as their counts, so a read
// past them shows under the address sanitizer.
TEST(KernelsTest, OtherChannelCountsTakeTheCommonChannels) {
    struct Case {
        uint32_t s, d;
    };
    for (Case c : {Case{3, 5}, Case{5, 3}, Case{2, 3}, Case{8, 6}, Case{6, 8}, Case{1, 3}}) {
        SCOPED_TRACE(testing::Message() << c.s << " -> " << c.d);
        Channels src(c.s);
        for (uint32_t ch = 0; ch < c.s; ++ch)
            std::fill(src.pointers[ch], src.pointers[ch] + 256, float(ch + 1));
        std::vector<const float*> srcPointers(src.pointers.begin(), src.pointers.end());
        Channels converted(c.d, 99.0f), mixed(c.d, 10.0f), ramped(c.d, 10.0f);
        std::vector<float*> convertedPointers(converted.pointers), mixedPointers(mixed.pointers),
            rampedPointers(ramped.pointers);
        ConvertChannels(convertedPointers.data(), srcPointers.data(), 2.0f, c.d, c.s, 256);
        MixChannels(mixedPointers.data(), srcPointers.data(), 2.0f, c.d, c.s, 256);
        // Equal old and new gain means a step of zero, so the ramped mix must give the same
        // samples as the plain one.
        MixChannelsRamped(rampedPointers.data(), srcPointers.data(), 2.0f, 2.0f, c.d, c.s, 256);
        for (uint32_t ch = 0; ch < c.d; ++ch) {
            const bool common = ch < c.s;
            EXPECT_EQ(converted.pointers[ch][100], common ? 2.0f * float(ch + 1) : 0.0f) << ch;
            EXPECT_EQ(mixed.pointers[ch][100], common ? 10.0f + 2.0f * float(ch + 1) : 10.0f) << ch;
            EXPECT_EQ(ramped.pointers[ch][100], mixed.pointers[ch][100]) << ch;
        }
    }
}

TEST(KernelsTest, InterleaveInDeviceOrder) {
    Channels src(6);
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t i = 0; i < 256; ++i)
            src.pointers[c][i] = float(c * 1000 + i);
    struct Case {
        uint32_t channels;
        // order[k] is the source channel at position k of an output frame. For six channels, L, C,
        // R, Ls, Rs, LFE go out as L, R, C, LFE, Ls, Rs.
        std::vector<int> order;
    };
    for (const Case& c :
         {Case{1, {0}}, Case{2, {0, 1}}, Case{4, {0, 1, 2, 3}}, Case{6, {0, 2, 1, 5, 3, 4}}}) {
        for (uint32_t count : {256u, 7u}) {
            std::vector<float> out(6 * 256 + 1, -1.0f);
            InterleaveChannels(out.data(), src.pointers[0], 256, c.channels, count);
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t k = 0; k < c.channels; ++k)
                    ASSERT_EQ(out[i * c.channels + k], float(c.order[k] * 1000 + int(i)))
                        << c.channels << " channels, frame " << i << " position " << k;
            EXPECT_EQ(out[count * c.channels], -1.0f);
        }
    }
    std::vector<float> out(16, -1.0f);
    // No device order is expected for three channels, so nothing at all may be written, although
    // the buffer has room for the 12 samples.
    InterleaveChannels(out.data(), src.pointers[0], 256, 3, 4);
    for (float f : out)
        EXPECT_EQ(f, -1.0f);
}

// Every path (plain, 16-byte, 32-byte) puts row l's sample t at lane l of
// frame t and gives the rows back unchanged, touching nothing past count.
TEST(KernelsTest, RowsGoSideBySideAndBackOnEveryPath) {
    struct Unit {
        bool vector, wide;
    };
    const bool hasWide = HasWideVectorUnit();
    for (const Unit u : {Unit{false, false}, Unit{true, false}, Unit{true, true}}) {
        if (u.wide && !hasWide) continue; // the processor has no 32-byte unit
        const VectorUnitScope vector(u.vector);
        const bool previousWide = SetWideVectorUnit(u.wide);
        for (uint32_t lanes : {4u, 8u}) {
            const uint32_t count = 64;
            // One sample more than count per row: a real value behind the end of the source, and
            // on the way back a marker that must survive.
            std::vector<std::vector<float>> rows(lanes, std::vector<float>(count + 1));
            const float* in[8];
            for (uint32_t l = 0; l < lanes; ++l) {
                for (uint32_t t = 0; t <= count; ++t)
                    rows[l][t] = float(l * 1000 + t);
                in[l] = rows[l].data();
            }
            std::vector<float> frames(lanes * count + 1, -1.0f);
            InterleaveRows(in, lanes, frames.data(), count);
            for (uint32_t t = 0; t < count; ++t)
                for (uint32_t l = 0; l < lanes; ++l)
                    ASSERT_EQ(frames[t * lanes + l], float(l * 1000 + t)) << lanes << " lanes, frame " << t;
            EXPECT_EQ(frames[lanes * count], -1.0f);
            std::vector<std::vector<float>> back(lanes, std::vector<float>(count + 1, -1.0f));
            float* out[8];
            for (uint32_t l = 0; l < lanes; ++l)
                out[l] = back[l].data();
            DeinterleaveRows(frames.data(), lanes, out, count);
            for (uint32_t l = 0; l < lanes; ++l) {
                EXPECT_EQ(0, std::memcmp(back[l].data(), rows[l].data(), count * sizeof(float))) << lanes;
                EXPECT_EQ(back[l][count], -1.0f);
            }
        }
        SetWideVectorUnit(previousWide);
    }
}

TEST(KernelsTest, FloatToInt16RoundsOnTheAlignedPathAndTruncatesOtherwise) {
    alignas(16) float src[20];
    alignas(16) int16_t dst[24];
    // Scaled by 32767, 0.5 becomes 16383.5 and 0.25 becomes 8191.75, which tell rounding from
    // truncation. The seventh value comes to about 2.5 and gives 2 either way.
    const float values[8] = {0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 0.25f, 1.0f / 32767.0f * 2.5f, -0.75f};
    for (bool vector : {true, false}) {
        VectorUnitScope scope(vector);
        std::memcpy(src, values, sizeof(values));
        std::memcpy(src + 8, values, sizeof(values));
        FloatToInt16(dst, src, 16);
        // Halves go to the even neighbour: 16383.5 to 16384 and 2.5 to 2. The same figures are
        // expected with the vector flag off.
        const int16_t rounded[8] = {16384, -16384, 32767, -32767, 0, 8192, 2, -24575};
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(dst[i], rounded[i % 8]) << "vector " << vector << " index " << i;
    }
    // Misaligned source, or a count that is not a multiple of 8: truncation.
    std::memcpy(src + 1, values, sizeof(values));
    dst[8] = 77;
    FloatToInt16(dst, src + 1, 8);
    // Truncation goes towards zero, so -16383.5 becomes -16383 and 8191.75 becomes 8191.
    const int16_t truncated[8] = {16383, -16383, 32767, -32767, 0, 8191, 2, -24575};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dst[i], truncated[i]) << i;
    EXPECT_EQ(dst[8], 77);
    FloatToInt16(dst, src + 1, 3);
    EXPECT_EQ(dst[0], 16383);
}

} // namespace
} // namespace xj::audio::core
