/*
 * Runs frames through second-order filter plug-ins and compares their coefficients, sine levels
 * and samples with a reference table, a direct loop or a freshly made filter. Parameters are set
 * by attribute number, and a frame is run before coefficients are read, since the tests look at
 * what processing has left in the plug-in. The last test leaves plug-ins aside and holds the
 * combined cascade loop against single filters run in turn.
 */
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace dsp_test;

namespace {

// Filled by aggregate initialisation from the arguments of an IIR2_ROW, so the field order has to
// match the argument order in the included table.
struct Iir2Reference {
    int kind;
    double frequency, gain, q, bandwidth;
    double b0, b1, b2, a1, a2;
    // Level in dB at the frequency of the same index in kIir2Probes; reordering one array means
    // reordering the other.
    double db[4];
};
const double kIir2Probes[4] = {400.0, 1500.0, 6000.0, 16000.0};

// The included table mixes rows for several filter families. Only IIR2_ROW expands to an
// initialiser here, the other two macros swallow their rows, and the undefs let another table
// define the names afresh.
const Iir2Reference kIir2Reference[] = {
#define IIR2_ROW(...) {__VA_ARGS__},
#define FIR64_ROW(...)
#define BUTTERWORTH_ROW(...)
#include "audio/engine/tests/reference/filter_reference.inc"
#undef IIR2_ROW
#undef FIR64_ROW
#undef BUTTERWORTH_ROW
};

const PlugInDescriptor* Descriptor(int kind) {
    switch (kind) {
    case IIR2_LOWPASS:
        return LowPassIir2::GetDescriptor();
    case IIR2_HIGHPASS:
        return HighPassIir2::GetDescriptor();
    case IIR2_BANDPASS:
        return BandPassIir2::GetDescriptor();
    case IIR2_LOWSHELF:
        return LowShelfIir2::GetDescriptor();
    case IIR2_HIGHSHELF:
        return HighShelfIir2::GetDescriptor();
    default:
        return PeakingIir2::GetDescriptor();
    }
}

class Iir2 : public DspRig {
protected:
    // Attribute 0 is the frequency throughout, but attribute 1 is the bandwidth for the band-pass
    // and the gain for shelves and peaking, and 2 is the peaking Q. The test kind >= IIR2_LOWSHELF
    // depends on the enum placing the band-pass and the plain passes before the shelves.
    Iir2Filter* Filter(const Iir2Reference& r) {
        auto* f = Make<Iir2Filter>(Descriptor(r.kind), 1, 1);
        Set(f, 0, float(r.frequency));
        if (r.kind == IIR2_BANDPASS) Set(f, 1, float(r.bandwidth));
        if (r.kind >= IIR2_LOWSHELF) Set(f, 1, float(r.gain));
        if (r.kind == IIR2_PEAKING) Set(f, 2, float(r.q));
        return f;
    }
};

TEST_F(Iir2, CoefficientsAndSineResponsesMatchTheReference) {
    for (const Iir2Reference& r : kIir2Reference) {
        Iir2Filter* f = Filter(r);
        // One silent frame lets the filter take up its parameters without leaving signal in the
        // states before the sine probes.
        Run(f, Constant(1, 0.0f));
        const Iir2Coefficients& k = f->mCoefficients;
        const std::string name = std::string(f->mDescriptor->mName) + " at " + std::to_string(r.frequency);
        EXPECT_NEAR(k.b0, r.b0, 1e-5) << name;
        EXPECT_NEAR(k.b1, r.b1, 1e-5) << name;
        EXPECT_NEAR(k.b2, r.b2, 1e-5) << name;
        EXPECT_NEAR(k.a1, r.a1, 1e-5) << name;
        EXPECT_NEAR(k.a2, r.a2, 1e-5) << name;
        for (uint32_t p = 0; p < 4; ++p)
            EXPECT_NEAR(MeasureDb(f, kIir2Probes[p]), r.db[p], 0.01) << name << ", probe " << kIir2Probes[p];
    }
}

TEST_F(Iir2, InitialValuesPassTheSignalBitExact) {
    for (int kind = IIR2_LOWPASS; kind <= IIR2_PEAKING; ++kind) {
        PlugIn* f = Make(Descriptor(kind), 2, 2);
        const Frame in = Noise(2, 3);
        EXPECT_EQ(Run(f, in), in) << f->mDescriptor->mName;
        // Peaking has to be asked for before kind >= IIR2_LOWSHELF, which it satisfies too;
        // otherwise 700 would be expected of it instead of 1500. What is left at the end, 450, is
        // for the low-pass and high-pass.
        EXPECT_EQ(f->mTailLength, kind == IIR2_BANDPASS   ? 1000.0f
                                  : kind == IIR2_PEAKING  ? 1500.0f
                                  : kind >= IIR2_LOWSHELF ? 700.0f
                                                          : 450.0f);
    }
}

TEST_F(Iir2, FrequencyLimitsAndBypassComparisons) {
    // The high-pass at the Nyquist frequency filters at the upper limit.
    auto* high = Make<Iir2Filter>(HighPassIir2::GetDescriptor(), 1, 1);
    Set(high, 0, 24000.0f);
    Run(high, Constant(1, 0.0f));
    const Iir2Coefficients atLimit = DesignIir2(IIR2_HIGHPASS, kIir2HighestAngle, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(high->mCoefficients.b0, atLimit.b0);
    EXPECT_EQ(high->mCoefficients.a1, atLimit.a1);

    // Band-pass 12000 / 24000 Hz: wc = pi/2, wb = pi and pi < pi is false, so
    // it filters with Q 0.5; 24001 Hz is the whole spectrum.
    auto* band = Make<Iir2Filter>(BandPassIir2::GetDescriptor(), 1, 1);
    Set(band, 0, 12000.0f);
    Set(band, 1, 24000.0f);
    const Frame in = Noise(1, 5);
    EXPECT_NE(Run(band, in), in);
    const double sw = std::sin(double(kPiFloat) / 2.0);
    EXPECT_NEAR(band->mCoefficients.b0, sw / (1.0 + sw), 1e-7); // alpha = sin w / (2 Q) with Q 0.5
    Set(band, 1, 24001.0f);
    EXPECT_EQ(Run(band, in), in);

    // Peaking: gain 1 bypasses whatever the rest; Q 50 filters with Q 20,
    // which reads back.
    auto* peak = Make<Iir2Filter>(PeakingIir2::GetDescriptor(), 1, 1);
    Set(peak, 0, 2000.0f);
    Set(peak, 2, 50.0f);
    EXPECT_EQ(Run(peak, in), in);
    float q = 0.0f;
    ASSERT_TRUE(peak->GetParameterFloat(PeakingIir2::ATTRIBUTE_SETQ, &q));
    EXPECT_EQ(q, 50.0f); // untouched while bypassed
    Set(peak, 1, 2.0f);
    EXPECT_NE(Run(peak, in), in);
    ASSERT_TRUE(peak->GetParameterFloat(PeakingIir2::ATTRIBUTE_SETQ, &q));
    EXPECT_EQ(q, 20.0f);
    const Iir2Coefficients q20 =
        DesignIir2(IIR2_PEAKING, NormalisedAngle(2000.0f, 48000.0f), 2.0f, 20.0f, 0.0f);
    EXPECT_EQ(peak->mCoefficients.b0, q20.b0);
    // A NaN Q takes its default, 3.
    Set(peak, 2, std::nanf(""));
    Run(peak, in);
    ASSERT_TRUE(peak->GetParameterFloat(PeakingIir2::ATTRIBUTE_SETQ, &q));
    EXPECT_EQ(q, 3.0f);
}

TEST_F(Iir2, EnteringTheBypassClearsTheStatesSoFilteringRestartsClean) {
    const Frame first = Noise(2, 7), second = Noise(2, 8);
    struct Case {
        const PlugInDescriptor* descriptor;
        uint32_t attribute;
        float filtering, transparent;
    };
    // A shelf goes transparent at gain 1, the low-pass at a frequency far above the 24000 Hz
    // Nyquist limit.
    for (const Case& c : {Case{HighShelfIir2::GetDescriptor(), 1, 2.0f, 1.0f},
                          Case{LowShelfIir2::GetDescriptor(), 1, 0.5f, 1.0f},
                          Case{LowPassIir2::GetDescriptor(), 0, 1000.0f, 1000000.0f}}) {
        // A fresh filter over `second`...
        PlugIn* fresh = Make(c.descriptor, 2, 2);
        // For the low-pass, attribute 0 is itself the value under test, so only the shelves get a
        // fixed frequency here.
        if (c.descriptor != LowPassIir2::GetDescriptor()) Set(fresh, 0, 3000.0f);
        Set(fresh, c.attribute, c.filtering);
        const Frame expected = Run(fresh, second);
        // ...equals one that filtered, went transparent and came back.
        PlugIn* f = Make(c.descriptor, 2, 2);
        if (c.descriptor != LowPassIir2::GetDescriptor()) Set(f, 0, 3000.0f);
        Set(f, c.attribute, c.filtering);
        // Leaves the end of `first` in the states. Had the bypass kept them, it would ring into
        // `second` and break the exact comparison below.
        Run(f, first);
        Set(f, c.attribute, c.transparent);
        EXPECT_EQ(Run(f, first), first);
        Set(f, c.attribute, c.filtering);
        EXPECT_EQ(Run(f, second), expected) << c.descriptor->mName;
    }
}

TEST_F(Iir2, StatesCarryAcrossFramesAndChannels) {
    // Two frames of one channel equal the same 512 samples through a direct
    // loop; a second channel with other input is independent.
    auto* f = Make<Iir2Filter>(LowPassIir2::GetDescriptor(), 2, 2);
    Set(f, 0, 3000.0f);
    const Frame a = Noise(2, 9), b = Noise(2, 10);
    Frame out = Run(f, a);
    const Frame out2 = Run(f, b);
    const Iir2Coefficients& k = f->mCoefficients;
    for (uint32_t c = 0; c < 2; ++c) {
        // Doubles hold the history, but y is rounded to float before it is stored, so the feedback
        // works on rounded outputs.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (uint32_t n = 0; n < 512; ++n) {
            const float x = n < 256 ? a[c][n] : b[c][n - 256];
            // Terms are added in this order, with 1e-18 between the feed-forward and feedback
            // parts; a regrouped sum could round differently and fail the exact comparison.
            const float y = float(double(k.b0) * x + double(k.b1) * x1 + double(k.b2) * x2 + 1e-18 -
                                  double(k.a1) * y1 - double(k.a2) * y2);
            ASSERT_EQ(n < 256 ? out[c][n] : out2[c][n - 256], y) << c << " " << n;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
    }
}

TEST(Iir2Cascade, GivesTheBitsOfTheFiltersOneAfterAnother) {
    // Every kind, loud and quiet input (a tail decaying towards the
    // denormal range), two to six filters and frames shorter than the
    // cascade: outputs and states equal those of RunIir2 filter by filter.
    const float pi = 3.1415927f;
    const Iir2Coefficients kinds[6] = {
        DesignIir2(IIR2_LOWPASS, pi * 0.2f, 1.0f, 0.0f, 0.0f),
        DesignIir2(IIR2_HIGHPASS, pi * 0.01f, 1.0f, 0.0f, 0.0f),
        DesignIir2(IIR2_BANDPASS, pi * 0.1f, 1.0f, 0.0f, pi * 0.05f),
        DesignIir2(IIR2_LOWSHELF, pi * 0.02f, 3.0f, 0.0f, 0.0f),
        DesignIir2(IIR2_HIGHSHELF, pi * 0.4f, 0.5f, 0.0f, 0.0f),
        DesignIir2(IIR2_PEAKING, pi * 0.05f, 4.0f, 2.0f, 0.0f),
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // The local arrays hold six entries, so kIir2LongestCascade may not exceed 6.
    for (uint32_t n = 2; n <= kIir2LongestCascade; ++n) {
        for (uint32_t count : {256u, 12u, 11u, 7u, 3u, 1u}) {
            Iir2State cascadeStates[6], plainStates[6];
            const Iir2Coefficients* k[6];
            Iir2State* states[6];
            for (uint32_t i = 0; i < n; ++i) {
                // 5 and 6 have no common factor, so the kinds within one cascade all differ, and
                // the starting kind shifts with n: n = 2 takes kinds 2 and 1, n = 3 takes 3, 2 and
                // 1.
                k[i] = &kinds[(i * 5 + n) % 6];
                cascadeStates[i] =
                    plainStates[i] = {sample(random), sample(random), sample(random), sample(random)};
                states[i] = &cascadeStates[i];
            }
            // States are not reset between the frames: frame 0 is loud, frame 1 is silence in
            // which the states decay, and frame 2 is input scaled by 1e-30.
            for (uint32_t frame = 0; frame < 3; ++frame) {
                std::vector<float> in(count), cascade(count), plain(count);
                const float scale = frame == 2 ? 1e-30f : 1.0f;
                for (float& x : in)
                    x = frame == 1 ? 0.0f : scale * sample(random);
                RunIir2Cascade(in.data(), cascade.data(), count, k, states, n);
                for (uint32_t i = 0; i < n; ++i)
                    RunIir2(i == 0 ? in.data() : plain.data(), plain.data(), count, *k[i], &plainStates[i]);
                // Comparing bytes also tells -0 from +0, which == would let pass.
                for (uint32_t j = 0; j < count; ++j)
                    ASSERT_EQ(std::memcmp(&cascade[j], &plain[j], sizeof(float)), 0)
                        << n << " filters, " << count << " samples, frame " << frame << ", sample " << j;
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::memcmp(&cascadeStates[i], &plainStates[i], sizeof(Iir2State)), 0)
                        << n << " filters, " << count << " samples, filter " << i;
            }
        }
    }
}

} // namespace
