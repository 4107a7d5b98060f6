/*
 * Checks the low-pass, high-pass and band-pass filters of 65 taps, from the design of the taps to
 * the filtered sound. Settings go in as attributes, a frame is run, and then either the taps or
 * the output are compared with reference rows, with a convolution summed in double precision, or
 * with the input itself. The scalar and the vector path must agree closely, and settings that let
 * the whole band through must return the input bit for bit. Each channel has a history of past
 * samples that lasts from frame to frame.
 */
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace dsp_test;

namespace {

struct Fir64Reference {
    int kind;
    double frequency, bandwidth;
    double taps[65];
};

// The reference file holds rows for several filter families. Each row macro must be defined before
// the include; the two empty ones drop the rows that do not belong here, and the last arguments of
// a FIR64_ROW become its taps.
const Fir64Reference kFir64Reference[] = {
#define IIR2_ROW(...)
#define FIR64_ROW(kind, frequency, bandwidth, ...) {kind, frequency, bandwidth, {__VA_ARGS__}},
#define BUTTERWORTH_ROW(...)
#include "audio/engine/tests/reference/filter_reference.inc"
#undef IIR2_ROW
#undef FIR64_ROW
#undef BUTTERWORTH_ROW
};

const PlugInDescriptor* Descriptor(int kind) {
    return kind == FIR64_LOWPASS    ? LowPassFir64::GetDescriptor()
           : kind == FIR64_HIGHPASS ? HighPassFir64::GetDescriptor()
                                    : BandPassFir64::GetDescriptor();
}

class Fir64 : public DspRig {
protected:
    void TearDown() override {
        SetVectorUnit(vector_);
        DspRig::TearDown();
    }
    // Attribute 0 is the frequency. Attribute 1 is set for the band-pass alone, so a bandwidth
    // given for another kind has no effect.
    Fir64Filter* Filter(int kind, float frequency, float bandwidth = 0.0f, uint8_t channels = 1) {
        auto* f = Make<Fir64Filter>(Descriptor(kind), channels, channels);
        Set(f, 0, frequency);
        if (kind == FIR64_BANDPASS) Set(f, 1, bandwidth);
        return f;
    }
    static std::vector<float> Taps(const Fir64Filter* f) {
        std::vector<float> taps(kFir64Taps);
        f->FullTaps(taps.data());
        return taps;
    }
    // Read when the fixture is constructed, before a test switches paths, so TearDown can restore
    // it.
    bool vector_ = HasVectorUnit();
};

TEST_F(Fir64, AllThreeKindsEqualTheWindowedSincReference) {
    for (const Fir64Reference& r : kFir64Reference) {
        Fir64Filter* f = Filter(r.kind, float(r.frequency), float(r.bandwidth));
        // A silent frame is run before the taps are read, so that the new settings have been
        // through the filter.
        Run(f, Constant(1, 0.0f));
        const std::vector<float> taps = Taps(f);
        for (uint32_t k = 0; k < kFir64Taps; ++k)
            ASSERT_NEAR(taps[k], r.taps[k], 1e-6)
                << f->mDescriptor->mName << " at " << r.frequency << ", tap " << k;
    }
}

TEST_F(Fir64, AnImpulseComesOutThirtyTwoSamplesLateAroundACentreOfOneHalf) {
    for (bool vector : {false, true}) {
        SetVectorUnit(vector);
        Fir64Filter* f = Filter(FIR64_LOWPASS, 12000.0f);
        EXPECT_EQ(f->mLatency, 32.0f);
        EXPECT_EQ(f->mTailLength, 64.0f);
        // An impulse at sample 0 brings out the taps themselves, at samples 0 to 64. The centre
        // tap is 2 * 12000 / 48000 = 0.5, and it sits at 32, which is the latency.
        const Frame out = Run(f, Impulse(1, 0));
        EXPECT_EQ(out[0][32], 0.5f);
        float peak = 0.0f;
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            if (std::fabs(out[0][i]) > std::fabs(peak)) peak = out[0][i];
        EXPECT_EQ(peak, 0.5f);
        // The taps mirror around the centre, and the match is exact, not just near.
        for (uint32_t j = 1; j <= 32; ++j)
            ASSERT_EQ(out[0][32 - j], out[0][32 + j]) << j;
        for (uint32_t i = 65; i < kFrameSamples; ++i)
            ASSERT_EQ(out[0][i], 0.0f) << i;
    }
}

TEST_F(Fir64, TransparentSettingsPassTheSignalBitExact) {
    const Frame in = Noise(2, 21);
    struct Case {
        int kind;
        float frequency, bandwidth;
    };
    // A low-pass is transparent from half the sample rate up. The band-pass at 6000 with a width
    // of 40000 reaches from -14000 to 26000 Hz and so covers 0 to 24000.
    for (const Case& c : {Case{FIR64_HIGHPASS, 0.0f, 0}, Case{FIR64_LOWPASS, 1000000.0f, 0},
                          Case{FIR64_LOWPASS, 24000.0f, 0}, Case{FIR64_BANDPASS, 1000000.0f, 1000000.0f},
                          Case{FIR64_BANDPASS, 6000.0f, 40000.0f}, Case{FIR64_LOWPASS, std::nanf(""), 0}}) {
        Fir64Filter* f = Filter(c.kind, c.frequency, c.bandwidth, 2);
        EXPECT_EQ(Run(f, in), in) << c.kind << " at " << c.frequency;
    }
}

TEST_F(Fir64, ABandFromZeroStartsAtZero) {
    Fir64Filter* f = Filter(FIR64_BANDPASS, 0.0f, 1000.0f);
    Run(f, Constant(1, 0.0f));
    float expected[33];
    // The bandwidth lies half on each side of the centre. Around 0 Hz that leaves only the upper
    // half, so the result is a low-pass at half the angle of 1000 Hz.
    DesignFir64(FIR64_LOWPASS, NormalisedAngle(1000.0f, 48000.0f) / 2.0f, 0.0f, expected);
    for (uint32_t i = 0; i <= 32; ++i)
        ASSERT_EQ(f->mHalf[i], expected[i]) << i;
}

TEST_F(Fir64, HistoryCarriesAcrossFramesAndTheVectorPathAgreesWithTheScalarOne) {
    const Frame a = Noise(3, 31), b = Noise(3, 32);
    Frame outputs[2][2];
    for (bool vector : {false, true}) {
        SetVectorUnit(vector);
        Fir64Filter* f = Filter(FIR64_HIGHPASS, 5000.0f, 0.0f, 3);
        outputs[vector][0] = Run(f, a);
        outputs[vector][1] = Run(f, b);
        const std::vector<float> taps = Taps(f);
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t n = 0; n < 512; ++n) {
                double sum = 0.0;
                // Input before the first frame counts as zero, hence k <= n. At n = 256 the sum
                // reaches back to sample 192 of the first frame, so a lost history would show
                // here.
                for (uint32_t k = 0; k < kFir64Taps && k <= n; ++k) {
                    const uint32_t i = n - k;
                    sum += double(taps[k]) * (i < 256 ? a[c][i] : b[c][i - 256]);
                }
                ASSERT_NEAR(outputs[vector][n / 256][c][n % 256], sum, 1e-5)
                    << vector << " " << c << " " << n;
            }
    }
    // The paths are held closer to each other than to the double sum.
    for (uint32_t f = 0; f < 2; ++f)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < kFrameSamples; ++i)
                ASSERT_NEAR(outputs[1][f][c][i], outputs[0][f][c][i], 2e-6) << f << " " << c << " " << i;
}

TEST_F(Fir64, EnteringTheBypassClearsTheHistory) {
    const Frame a = Noise(1, 41), b = Noise(1, 42);
    Fir64Filter* fresh = Filter(FIR64_LOWPASS, 8000.0f);
    const Frame expected = Run(fresh, b);
    Fir64Filter* f = Filter(FIR64_LOWPASS, 8000.0f);
    Run(f, a);
    // 30000 Hz is above half the sample rate, so this frame is passed through.
    Set(f, 0, 30000.0f);
    EXPECT_EQ(Run(f, a), a);
    Set(f, 0, 8000.0f);
    // Without the clearing, the last 64 samples of the first frame would still sound in the first
    // 64 outputs here.
    EXPECT_EQ(Run(f, b), expected);
}

} // namespace
