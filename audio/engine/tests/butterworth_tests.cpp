#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace dsp_test;

namespace {

struct ButterworthReference {
    int kind;
    int order;
    double frequency;
    double b[5];
    double a[5];
    double db[4];
};
const double kProbes[4] = {2500.0, 6000.0, 12000.0, 18000.0};

const ButterworthReference kReference[] = {
#define IIR2_ROW(...)
#define FIR64_ROW(...)
#define BUTTERWORTH_ROW(kind, order, frequency, b0, b1, b2, b3, b4, a0, a1, a2, a3, a4, ...)                 \
    {kind, order, frequency, {b0, b1, b2, b3, b4}, {a0, a1, a2, a3, a4}, {__VA_ARGS__}},
#include "audio/engine/tests/reference/filter_reference.inc"
#undef IIR2_ROW
#undef FIR64_ROW
#undef BUTTERWORTH_ROW
};

const PlugInDescriptor* Descriptor(int kind) {
    return kind == BUTTERWORTH_LOWPASS ? LowPassButterworth::GetDescriptor()
                                       : HighPassButterworth::GetDescriptor();
}

class Butterworth : public DspRig {
protected:
    ButterworthFilter* Filter(int kind, float frequency, float order) {
        auto* f = Make<ButterworthFilter>(Descriptor(kind), 1, 1);
        Set(f, ButterworthFilter::ATTRIBUTE_SETFREQUENCY, frequency);
        Set(f, ButterworthFilter::ATTRIBUTE_SETORDER, order);
        return f;
    }
    float Frequency(ButterworthFilter* f) {
        float v = 0.0f;
        EXPECT_TRUE(f->GetParameterFloat(ButterworthFilter::ATTRIBUTE_SETFREQUENCY, &v));
        return v;
    }
};

TEST_F(Butterworth, OrdersOneToFourMatchTheReferenceDesign) {
    for (const ButterworthReference& r : kReference) {
        ButterworthFilter* f = Filter(r.kind, float(r.frequency), float(r.order));
        const std::string name = std::string(f->mDescriptor->mName) + " order " + std::to_string(r.order) +
                                 " at " + std::to_string(r.frequency);
        const Frame impulse = Run(f, Impulse(1));
        const ButterworthCoefficients& k = f->State()->mCoefficients;
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(k.b[i], r.b[i], 1e-5) << name << ", b" << i;
            EXPECT_NEAR(k.a[i], r.a[i], 1e-5) << name << ", a" << i;
        }
        if (r.frequency >= 2000.0) {
            // Where the attenuation leaves something to measure.
            for (uint32_t p = 0; p < 4; ++p) {
                if (r.db[p] <= -60.0) continue;
                EXPECT_NEAR(MeasureDb(f, kProbes[p]), r.db[p], 0.05) << name << " at " << kProbes[p];
            }
        } else {
            // Low cut-offs: the impulse response decays.
            double early = 0.0, late = 0.0;
            for (float v : impulse[0])
                early += double(v) * v;
            Frame out;
            for (uint32_t frame = 0; frame < 40; ++frame)
                out = Run(f, Constant(1, 0.0f));
            for (float v : out[0])
                late += double(v) * v;
            EXPECT_LT(late, early * 1e-6) << name;
        }
    }
}

TEST_F(Butterworth, FirstOrderAt4800HzHasEqualFeedForwardTaps) {
    ButterworthFilter* f = Filter(BUTTERWORTH_LOWPASS, 4800.0f, 1.0f);
    Run(f, Constant(1, 0.0f));
    const ButterworthCoefficients& k = f->State()->mCoefficients;
    const double cot = 1.0 / std::tan(M_PI / 10.0);
    EXPECT_EQ(k.b[0], k.b[1]);
    EXPECT_NEAR(k.a[1], (1.0 - cot) / (1.0 + cot), 1e-6);
    EXPECT_NEAR(k.b[0], 1.0 / (1.0 + cot), 1e-6);
    EXPECT_EQ(k.a[0], 1.0f);
}

TEST_F(Butterworth, FrequenciesAreHeldOnePercentFromEitherEndAndTheLimitReadsBack) {
    ButterworthFilter* high = Filter(BUTTERWORTH_HIGHPASS, 24000.0f, 4.0f);
    Run(high, Constant(1, 0.0f));
    EXPECT_EQ(Frequency(high), 23760.0f);
    const ButterworthCoefficients expected = DesignButterworth(BUTTERWORTH_HIGHPASS, 4, 23760.0f, 48000.0f);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(high->State()->mCoefficients.a[i], expected.a[i]);

    ButterworthFilter* low = Filter(BUTTERWORTH_LOWPASS, 100.0f, 4.0f);
    const Frame impulse = Run(low, Impulse(1));
    EXPECT_EQ(Frequency(low), 240.0f);
    // Even at the lowest frequency the float design is stable.
    Frame out;
    for (uint32_t frame = 0; frame < 200; ++frame)
        out = Run(low, Constant(1, 0.0f));
    double early = 0.0, late = 0.0;
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        early += double(impulse[0][i]) * impulse[0][i];
        late += double(out[0][i]) * out[0][i];
    }
    EXPECT_LT(late, early * 1e-12);

    // Beyond the ends the filters step aside, bit-exact.
    const Frame in = Sine(1, 997.0, 48000.0, 0);
    EXPECT_EQ(Run(Filter(BUTTERWORTH_LOWPASS, 23761.0f, 2.0f), in), in);
    EXPECT_EQ(Run(Filter(BUTTERWORTH_HIGHPASS, 239.0f, 2.0f), in), in);
    EXPECT_EQ(Run(Make(LowPassButterworth::GetDescriptor(), 1, 1), in), in);  // its initial 96000 Hz
    EXPECT_EQ(Run(Make(HighPassButterworth::GetDescriptor(), 1, 1), in), in); // its initial 0 Hz
}

TEST_F(Butterworth, TheOrderIsTruncatedAndKeptWithinOneToFour) {
    struct Case {
        float order;
        uint32_t used;
    };
    for (const Case& c :
         {Case{2.9f, 2}, Case{1.0f, 1}, Case{0.2f, 1}, Case{7.0f, 4}, Case{std::nanf(""), 4}}) {
        ButterworthFilter* f = Filter(BUTTERWORTH_LOWPASS, 3000.0f, c.order);
        Run(f, Constant(1, 0.0f));
        const ButterworthCoefficients expected =
            DesignButterworth(BUTTERWORTH_LOWPASS, c.used, 3000.0f, 48000.0f);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(f->State()->mCoefficients.b[i], expected.b[i]) << c.order;
            EXPECT_EQ(f->State()->mCoefficients.a[i], expected.a[i]) << c.order;
        }
    }
}

TEST_F(Butterworth, EnteringTheBypassClearsTheHistories) {
    const Frame a = Sine(1, 3000.0, 48000.0, 0), b = Sine(1, 500.0, 48000.0, 1);
    const Frame expected = Run(Filter(BUTTERWORTH_HIGHPASS, 2000.0f, 3.0f), b);
    ButterworthFilter* f = Filter(BUTTERWORTH_HIGHPASS, 2000.0f, 3.0f);
    Run(f, a);
    Set(f, ButterworthFilter::ATTRIBUTE_SETFREQUENCY, 10.0f);
    EXPECT_EQ(Run(f, a), a);
    Set(f, ButterworthFilter::ATTRIBUTE_SETFREQUENCY, 2000.0f);
    EXPECT_EQ(Run(f, b), expected);
}

TEST(ButterworthCascade, GivesTheBitsOfTheFiltersOneAfterAnother) {
    // Both kinds at every order, loud and quiet input (a tail decaying
    // towards the denormal range), two to four filters and frames shorter
    // than the cascade: outputs and histories equal those of RunButterworth
    // filter by filter.
    const ButterworthCoefficients kinds[4] = {
        DesignButterworth(BUTTERWORTH_LOWPASS, 4, 10000.0f, 48000.0f),
        DesignButterworth(BUTTERWORTH_HIGHPASS, 2, 300.0f, 48000.0f),
        DesignButterworth(BUTTERWORTH_LOWPASS, 1, 2000.0f, 48000.0f),
        DesignButterworth(BUTTERWORTH_HIGHPASS, 3, 5000.0f, 48000.0f),
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (uint32_t n = 2; n <= kButterworthLongestCascade; ++n) {
        for (uint32_t count : {256u, 8u, 7u, 5u, 2u, 1u}) {
            float histories[2][8][4] = {};
            const ButterworthCoefficients* k[4];
            float* inputs[2][4];
            float* outputs[2][4];
            for (uint32_t i = 0; i < n; ++i) {
                k[i] = &kinds[(i + n) % 4];
                for (uint32_t j = 0; j < 4; ++j) {
                    histories[0][i][j] = histories[1][i][j] = sample(random);
                    histories[0][4 + i][j] = histories[1][4 + i][j] = sample(random);
                }
                for (uint32_t side = 0; side < 2; ++side) {
                    inputs[side][i] = histories[side][i];
                    outputs[side][i] = histories[side][4 + i];
                }
            }
            for (uint32_t frame = 0; frame < 3; ++frame) {
                std::vector<float> in(count), cascade(count), plain(count);
                const float scale = frame == 2 ? 1e-30f : 1.0f;
                for (float& x : in)
                    x = frame == 1 ? 0.0f : scale * sample(random);
                RunButterworthCascade(in.data(), cascade.data(), count, k, inputs[0], outputs[0], n);
                for (uint32_t i = 0; i < n; ++i)
                    RunButterworth(i == 0 ? in.data() : plain.data(), plain.data(), count, *k[i],
                                   inputs[1][i], outputs[1][i]);
                for (uint32_t j = 0; j < count; ++j)
                    ASSERT_EQ(std::memcmp(&cascade[j], &plain[j], sizeof(float)), 0)
                        << n << " filters, " << count << " samples, frame " << frame << ", sample " << j;
                ASSERT_EQ(std::memcmp(histories[0], histories[1], sizeof histories[0]), 0)
                    << n << " filters, " << count << " samples, frame " << frame;
            }
        }
    }
}

} // namespace
