/*
 * Drives the time stretcher one frame at a time, as a voice would, and checks its output, its
 * ratio limits and its internal counts. Most tests make a stretcher with Stretcher, set a ratio,
 * and call Pass repeatedly with a signal that is a function of the sample position, so the
 * expected input can be recomputed at any point. The lag search is checked separately against a
 * plain reference, Dot. Several tests read the stretcher's FIFOs and state directly and so depend
 * on its internals.
 */
#include "audio/engine/core/FftInstance.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace dsp_test;

namespace {

class Stretching : public DspRig {
protected:
    using Signal = std::function<float(uint32_t n, uint32_t channel)>;

    // The window is 9 ms; mode 0 treats channels independently and 1 combines them. The result is
    // null when creation fails.
    TimeStretch* Stretcher(uint8_t channels, float mode = 0.0f, float efficiency = 16.0f) {
        const TimeStretch::CreationParams params{9.0f, mode, efficiency};
        return Make<TimeStretch>(TimeStretch::GetDescriptor(), channels, channels, &params);
    }

    // One pass as the voice runs it: 256 wanted, the source gives what is
    // asked (or `extra` more), the output is appended to `out`.
    uint32_t Pass(TimeStretch* t, const Signal& signal, Frame* out, uint32_t extra = 0) {
        // The stretcher is first asked how much input it needs for a full frame, and only that
        // much is generated. It changes the context's sample count while processing, so the output
        // length is read back afterwards and may differ from what was given.
        system->Process();
        context->ResetBufferSets();
        uint32_t given = t->mDescriptor->mRequestSamples(t, context, false, kFrameSamples);
        // No more than one frame fits, so a large extra simply means a full frame of input.
        given = std::min(given + extra, kFrameSamples);
        for (uint32_t c = 0; c < t->mOutputChannels; ++c)
            for (uint32_t i = 0; i < given; ++i)
                context->GetInput()->GetChannel(c)[i] = signal(consumed + i, c);
        context->SetSampleCount(given);
        EXPECT_EQ(t->mDescriptor->mProcess(t, context, false), 1u);
        consumed += given;
        const uint32_t produced = context->GetSampleCount();
        out->resize(t->mOutputChannels);
        for (uint32_t c = 0; c < t->mOutputChannels; ++c) {
            const float* o = context->GetInput()->GetChannel(c);
            (*out)[c].insert((*out)[c].end(), o, o + produced);
        }
        return produced;
    }

    // Position in the signal of the next input sample. It belongs to the fixture, so stretchers
    // used in one test share it unless it is reset.
    uint32_t consumed = 0;
};

// A fundamental with its second harmonic at half the level. Channels differ in pitch, 440 Hz
// against 300 Hz, so independent channels need not cut at the same points.
float Tone(uint32_t n, uint32_t channel) {
    const double f = channel == 0 ? 440.0 : 300.0;
    return float(0.4 * std::sin(2.0 * M_PI * f * n / 48000.0) + 0.2 * std::sin(4.0 * M_PI * f * n / 48000.0));
}

// Dot as the search defines it, one pair at a time.
float Dot(const float* a, const float* b, uint32_t n) {
    // Float addition depends on its order, so the reference has to choose between four partial
    // sums and one running sum by the same rule as the search: both pointers on 16 bytes and a
    // length that is a multiple of 4.
    const bool vector = (reinterpret_cast<uintptr_t>(a) & 15u) == 0 &&
                        (reinterpret_cast<uintptr_t>(b) & 15u) == 0 && n % 4 == 0;
    if (!vector) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
            sum += a[i] * b[i];
        return sum;
    }
    float p[4] = {};
    for (uint32_t i = 0; i < n; i += 4)
        for (uint32_t k = 0; k < 4; ++k)
            p[k] += a[i + k] * b[i + k];
    return (p[0] + p[1]) + (p[2] + p[3]);
}

// Four lags at a time give each lag's correlation bit for bit, whichever
// kernel takes the sums (vector or running, side by side), for lags in
// steps up and down, aligned or not, and a short group's repeats.
TEST(TimeStretchSearch, FourLagsAtATimeGiveEachLagsCorrelation) {
    const uint32_t n = 432;
    // With both arrays aligned, a lag's remainder by 4 decides the kernel: 216 takes the vector
    // sums, 217 the running sum, and the group 217 to 220 mixes the two.
    alignas(16) float x[n], y[n];
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (uint32_t i = 0; i < n; ++i)
        x[i] = sample(random), y[i] = sample(random);
    const uint32_t groups[][4] = {
        {216, 232, 248, 264}, {217, 218, 219, 220}, {300, 299, 298, 297}, {221, 222, 223, 223},
        {400, 400, 400, 400}, {1, 2, 3, 4},         {431, 430, 429, 428}, {230, 246, 262, 262},
    };
    for (const auto& lags : groups) {
        float out[4];
        TimeStretch::Correlate(x, y, n, lags, out);
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t lag = lags[j];
            // The window x is compared with x followed by y, shifted by the lag. For lag 216 the
            // first 216 products stay within x and the other 216 run into y; for lag 431 only one
            // stays within x.
            const float expected = Dot(x, x + lag, n - lag) + Dot(x + n - lag, y, lag);
            uint32_t got, want;
            // Comparing the bits also tells 0 from -0, which a float comparison would not.
            std::memcpy(&got, &out[j], 4);
            std::memcpy(&want, &expected, 4);
            EXPECT_EQ(got, want) << "lag " << lag << ": " << out[j] << " against " << expected;
        }
    }
}

// The length is not a plain truncation: 9 ms is 396.9 samples at 44.1 kHz and gives 392, but
// 198.45 at 22.05 kHz gives 200. All the expected lengths are multiples of 8.
TEST_F(Stretching, WindowsFollowTheRate) {
    EXPECT_EQ(TimeStretch::WindowLength(48000.0f, 9.0f), 432u);
    EXPECT_EQ(TimeStretch::WindowLength(44100.0f, 9.0f), 392u);
    EXPECT_EQ(TimeStretch::WindowLength(22050.0f, 9.0f), 200u);
    EXPECT_EQ(TimeStretch::WindowLength(48000.0f, 5.0f), 240u);
    Stop();
    Start(44100.0f);
    EXPECT_EQ(Stretcher(1)->mWindow, 392u);
}

// No ratio is set, so this also fixes the default at 1. The samples must be equal exactly, not
// merely close.
TEST_F(Stretching, RatioOneLeavesTheFrameUntouched) {
    TimeStretch* t = Stretcher(2);
    Frame out;
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(Pass(t, Tone, &out), kFrameSamples);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t n = 0; n < 4 * kFrameSamples; ++n)
            ASSERT_EQ(out[c][n], Tone(n, c)) << n;
    EXPECT_EQ(t->mTailLength, 0.0f);
    EXPECT_EQ(t->mLatency, 0.0f);
}

TEST_F(Stretching, OnePointTwoFiveLengthensASteadyToneWithoutChangingItsPitch) {
    TimeStretch* t = Stretcher(1);
    Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, 1.25f);
    Frame out;
    const uint32_t input = 10 * 48000;
    while (consumed < input)
        Pass(t, Tone, &out);
    const double ratio = double(out[0].size()) / double(consumed);
    // The tolerance is one percent of the ratio; input still held inside the stretcher keeps it
    // from being exact.
    EXPECT_NEAR(ratio, 1.25, 0.0125);
    EXPECT_EQ(t->mDroppedSamples, 0u);
    EXPECT_EQ(t->mTailLength, float(t->mFill));

    // The spectral peak of a stretch of the output stays at 440 Hz.
    FftInstance::Created fft{};
    ASSERT_EQ(FftInstance::Create(system, 15, false, &fft), 0);
    FftInstance::InitTables(fft.mInstance);
    const uint32_t length = 1u << 15;
    // The transform works in place and leaves length / 2 + 1 complex bins, which need two floats
    // more than the input.
    std::vector<float> x(length + 2);
    const uint32_t from = uint32_t(out[0].size() / 2);
    // A Hann window keeps the tone's energy near its own bin, since 440 Hz falls between bins, at
    // about 300.4.
    for (uint32_t i = 0; i < length; ++i)
        x[i] = out[0][from + i] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / length));
    FftInstance::ForwardReal(fft.mInstance, x.data());
    std::vector<double> magnitude(length / 2 + 1);
    for (uint32_t k = 0; k <= length / 2; ++k)
        magnitude[k] = std::hypot(x[2 * k], x[2 * k + 1]);
    FftInstance::Destroy(system, fft.mInstance);
    uint32_t peak = 1;
    // The search leaves out the first and last bins so that the peak has a neighbour on both
    // sides.
    for (uint32_t k = 1; k < length / 2; ++k)
        if (magnitude[k] > magnitude[peak]) peak = k;
    const double a = magnitude[peak - 1], b = magnitude[peak], c = magnitude[peak + 1];
    // A parabola through the three magnitudes places the peak between bins, which are about 1.46
    // Hz apart. Slowing by plain resampling would have put it at 352 Hz, far outside the 2.2 Hz
    // allowed.
    const double bin = peak + 0.5 * (a - c) / (a - 2.0 * b + c);
    EXPECT_NEAR(bin * 48000.0 / length, 440.0, 440.0 * 0.005);
}

TEST_F(Stretching, BackToOneDrainsToACommonLengthThenPassesThrough) {
    TimeStretch* t = Stretcher(2);
    Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, 1.25f);
    Frame out;
    while (consumed < 48000)
        Pass(t, Tone, &out);
    Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, 1.0f);
    bool common = false;
    uint32_t passes = 0;
    // Draining takes several passes at most; the limit stops a stretcher that never reaches
    // pass-through from hanging the test.
    while (t->mState != TimeStretch::STATE_PASSTHROUGH && passes < 100) {
        Pass(t, Tone, &out);
        ++passes;
        if (t->mState == TimeStretch::STATE_DRAINED && !common) {
            // Right after the join every channel holds the same count.
            EXPECT_EQ(t->Channels()[0].mFifoCount, t->Channels()[1].mFifoCount);
            common = true;
        }
    }
    EXPECT_TRUE(common);
    ASSERT_EQ(t->mState, TimeStretch::STATE_PASSTHROUGH);
    EXPECT_EQ(out[0].size(), out[1].size());
    EXPECT_EQ(t->mTailLength, 0.0f);
    // From here the input passes untouched.
    Frame after;
    // Pass advances the position, so the start of this frame is noted first.
    const uint32_t start = consumed;
    Pass(t, Tone, &after);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            ASSERT_EQ(after[c][i], Tone(start + i, c)) << i;
    // Nothing held was lost: the output is the stretched length of the input.
    EXPECT_EQ(t->mDroppedSamples, 0u);
}

// All three ask for 2. Only the stereo stretcher with independent channels is held to 1.5, and it
// reports the limited value; combined channels and mono keep 2.
TEST_F(Stretching, IndependentChannelsAreHeldBetweenThreeQuartersAndOneAndAHalf) {
    TimeStretch* independent = Stretcher(2);
    TimeStretch* combined = Stretcher(2, 1.0f);
    TimeStretch* mono = Stretcher(1);
    for (TimeStretch* t : {independent, combined, mono})
        Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, 2.0f);
    Frame out;
    for (TimeStretch* t : {independent, combined, mono})
        Pass(t, Tone, &out);
    float ratio = 0.0f;
    ASSERT_TRUE(independent->GetParameterFloat(TimeStretch::ATTRIBUTE_STRETCHRATIO, &ratio));
    EXPECT_EQ(ratio, 1.5f);
    ASSERT_TRUE(combined->GetParameterFloat(TimeStretch::ATTRIBUTE_STRETCHRATIO, &ratio));
    EXPECT_EQ(ratio, 2.0f);
    EXPECT_EQ(mono->mRatio, 2.0f);
}

TEST_F(Stretching, ChannelsThatCutDifferentlyNeverOverrunTheirFifos) {
    // Independent channels of unrelated content (a tone and noise) loop and
    // cut at different points; a source giving more than asked is cut to
    // what the windows hold.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> noise(48000 * 4);
    for (float& v : noise)
        v = value(random);
    const Signal mixed = [&](uint32_t n, uint32_t c) {
        return c == 0 ? Tone(n, 0) : noise[n % noise.size()];
    };
    for (float r : {1.5f, 0.75f}) {
        for (float efficiency : {1.0f, 32.0f}) {
            TimeStretch* t = Stretcher(2, 0.0f, efficiency);
            Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, r);
            Frame out;
            // The ratio below divides all output by all input, so each stretcher starts its count
            // afresh.
            consumed = 0;
            for (uint32_t pass = 0; pass < 600; ++pass) {
                Pass(t, mixed, &out, pass % 7 == 0 ? 300 : 0);
                for (uint32_t c = 0; c < 2; ++c)
                    ASSERT_LE(t->Channels()[c].mFifoCount, t->mFifoLength) << r << " pass " << pass;
                ASSERT_LE(t->mFill, 2 * t->mWindow);
            }
            EXPECT_GT(t->mDroppedSamples, 0u); // the extra input was counted
            // Dropped samples still count as consumed, hence a looser tolerance than for the
            // steady tone.
            EXPECT_NEAR(double(out[0].size()) / consumed, r, 0.1 * r);
        }
    }
}

TEST_F(Stretching, ASegmentThatDoesNotFitIsCutAndCounted) {
    TimeStretch* t = Stretcher(2);
    Set(t, TimeStretch::ATTRIBUTE_STRETCHRATIO, 1.5f);
    Frame out;
    while (t->Channels()[0].mFifoCount == 0)
        Pass(t, Tone, &out);
    // Channel 1 all but full, as far apart as independent cuts could drive it.
    TimeStretch::Channel& full = t->Channels()[1];
    // Only 8 samples of room are left, so a longer segment has to be cut.
    full.mFifoRead = 0;
    full.mFifoCount = t->mFifoLength - 8;
    const uint32_t before = t->mDroppedSamples;
    for (uint32_t pass = 0; pass < 20; ++pass) {
        Pass(t, Tone, &out);
        // The held samples must end inside the buffer, not just be few enough to fit.
        ASSERT_LE(full.mFifoRead + full.mFifoCount, t->mFifoLength) << pass;
    }
    EXPECT_GT(t->mDroppedSamples, before);
}

// A NaN window gives the same 432 samples as 9 ms at 48 kHz, mode 7 becomes combined channels, and
// an efficiency of 0 gives a coarse step of 1.
TEST_F(Stretching, CreationValuesAreTakenWithinTheirLimits) {
    const TimeStretch::CreationParams wild{std::nanf(""), 7.0f, 0.0f};
    auto* t = Make<TimeStretch>(TimeStretch::GetDescriptor(), 2, 2, &wild);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mWindow, 432u);
    EXPECT_EQ(t->mMode, uint32_t(TimeStretch::MULTICHANNELMODE_COMBINED_CHANNELS));
    EXPECT_EQ(t->mCoarseStep, 1u);
    // Refusing the sample buffers by name makes creation fail as a whole and return null.
    allocator.refuse = "xj::audio::core::TimeStretch - Samples Buffers";
    EXPECT_EQ(Stretcher(2), nullptr);
}

} // namespace
