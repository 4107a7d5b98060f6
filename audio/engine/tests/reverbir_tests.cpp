// The partitioned convolution engine and the ReverbIR1 plug-in around it.
#include "audio/engine/core/ConvolutionEngine.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/ReverbIR1.h"
#include "audio/engine/plugins/writers/ImpulseResponseWriter.h"
#include "audio/engine/tests/dsp_rig.h"

#include <cstdlib>

namespace {

using namespace dsp_test;

// A 16-byte aligned copy of a file, as the plug-in requires.
struct AlignedFile {
    // The copy is owned by this object. std::aligned_alloc wants a size that is a multiple of the
    // alignment, hence the rounding: 1001 bytes get a block of 1008.
    explicit AlignedFile(const std::vector<uint8_t>& bytes)
        : size(bytes.size()),
          data(static_cast<uint8_t*>(std::aligned_alloc(16, AlignUp(uint32_t(size), 16)))) {
        std::memcpy(data, bytes.data(), size);
    }
    // Memory from std::aligned_alloc is given back with std::free, not with delete.
    ~AlignedFile() { std::free(data); }
    // Has to stay declared before the pointer: members are initialised in the order of their
    // declaration, and the allocation reads this value.
    size_t size;
    uint8_t* data;
};

// The same seed and length give the same response again, which lets a test rebuild the expected
// values instead of keeping them. The decay brings the level down to about 0.37 after 1500 samples
// and 0.14 after 3000.
std::vector<float> DecayingNoise(uint32_t length, uint32_t seed, float gain = 1.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> h(length);
    for (uint32_t n = 0; n < length; ++n)
        h[n] = gain * value(random) * std::exp(-float(n) / 1500.0f);
    return h;
}

class ConvolutionTest : public DspRig {};

// The work for one block is spread over the frames that make it up, so that no single frame
// carries all of it. A block of 1024 samples gives 1024 / 256 = 4 steps.
TEST_F(ConvolutionTest, PartitionsAndTheScheduleSpreadABlock) {
    std::vector<uint8_t> file = WriteImpulseResponse({DecayingNoise(5000, 1)}, {});
    ConvolutionEngine e;
    e.Clear();
    e.SetChannels(1, 2);
    // The partition records start behind the 48-byte header.
    auto* data = reinterpret_cast<int16_t*>(file.data() + 48);
    ASSERT_EQ(e.Load(256, 1024, 1024, 2050, 1, 5000, data, 0, true), 1);
    // 5000 response samples fill four partitions of 1024 and leave 5000 - 4096 = 904 for a fifth.
    // The stride is the record length 2050 rounded up to a multiple of 16, which is 2064.
    EXPECT_EQ(e.mPartitions, 5u);
    EXPECT_EQ(e.mLastPartitionLength, 904u);
    EXPECT_EQ(e.mSteps, 4u);
    EXPECT_EQ(e.mInputStride, 2064u);
    // The forward transform of the one input comes first, because the five multiplications need
    // its spectrum; the inverse transforms of the two outputs follow, one in each remaining step.
    const ConvolutionEngine::ScheduleEntry expected[] = {{0, 1, 0}, {5, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(e.mSchedule[s].mMultiplyAccumulates, expected[s].mMultiplyAccumulates) << s;
        EXPECT_EQ(e.mSchedule[s].mForwardTransforms, expected[s].mForwardTransforms) << s;
        EXPECT_EQ(e.mSchedule[s].mInverseTransforms, expected[s].mInverseTransforms) << s;
    }
    // Every item is scheduled once, whatever the size.
    for (uint32_t partitions : {1u, 7u, 40u, 200u}) {
        ConvolutionEngine::ScheduleEntry s[16];
        ConvolutionEngine::ComputeSchedule(13, partitions, 2, 2, 25.0f, 16, s);
        // Summed over the steps, each kind of work must come out at its exact count: a missing
        // multiplication would lose a piece of the response, and a repeated one would add it
        // twice.
        uint32_t m = 0, f = 0, i = 0;
        for (auto& x : s) {
            m += x.mMultiplyAccumulates;
            f += x.mForwardTransforms;
            i += x.mInverseTransforms;
        }
        EXPECT_EQ(m, partitions);
        EXPECT_EQ(f, 2u);
        EXPECT_EQ(i, 2u);
    }
    e.Destroy();
}

// Runs the engine over a signal and compares with x * h delayed by 2B - 256.
double ConvolutionErrorDb(uint32_t block, uint32_t responseChannels, uint32_t outputs, bool bigEndian,
                          bool swap, std::vector<std::vector<float>>* firstOutput = nullptr) {
    // One response per response channel, each with its own seed, so that two channels mixed up
    // would show as a large error.
    std::vector<std::vector<float>> h;
    for (uint32_t k = 0; k < responseChannels; ++k)
        // Loud enough that its partition spectra use the 16-bit range: the
        // divisor cannot exceed 32767, so a quiet response keeps fewer bits.
        h.push_back(DecayingNoise(5000, 10 + k, 64.0f));
    ImpulseResponseLayout layout;
    layout.mBlockSize = block;
    layout.mKeptBandwidth = block;
    std::vector<uint8_t> file = WriteImpulseResponse(h, layout);
    ConvolutionEngine e;
    e.Clear();
    e.SetChannels(1, outputs);
    auto* data = reinterpret_cast<int16_t*>(file.data() + 48);
    // A record holds 2 x block + 2 values: the spectrum of a real signal of 2 x block samples has
    // block + 1 complex bins.
    EXPECT_EQ(e.Load(256, block, block, 2 * block + 2, responseChannels, 5000, data, swap ? 1 : 0, bigEndian),
              1);
    // 48 frames are 12288 samples. For the largest block, 2048, the delay is 3840 and the response
    // ends 5000 samples later, so its whole length is still heard.
    const uint32_t frames = 48, delay = 2 * block - 256;
    std::vector<float> x(frames * 256);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& v : x)
        v = value(random);
    // Aligned to 16 bytes for vector access. The output channels lie one behind the other, 256
    // samples apart, so output o starts at o x 256.
    alignas(16) static float in[256], out[6 * 256];
    BufferSet inSet{nullptr, in, 0, 256, 1}, outSet{nullptr, out, 0, 256, 6};
    std::vector<std::vector<float>> y(outputs);
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(in, &x[f * 256], sizeof(in));
        EXPECT_TRUE(e.Process(&inSet, &outSet));
        for (uint32_t o = 0; o < outputs; ++o)
            y[o].insert(y[o].end(), out + o * 256, out + o * 256 + 256);
    }
    e.Destroy();
    if (firstOutput) *firstOutput = y;
    // Both sums run over all outputs, so the result is one ratio for the whole run.
    double error = 0, energy = 0;
    for (uint32_t o = 0; o < outputs; ++o) {
        // With a single response channel every output is compared with that one response;
        // otherwise output o belongs to channel o.
        const auto& ho = h[responseChannels > 1 ? o : 0];
        for (uint32_t n = 0; n < x.size(); ++n) {
            // Stays 0 before the delay, so anything the engine puts out too early counts fully as
            // error. The second loop condition keeps the index into the signal from going below 0.
            double expected = 0;
            if (n >= delay)
                for (uint32_t k = 0; k < ho.size() && k <= n - delay; ++k)
                    expected += double(ho[k]) * x[n - delay - k];
            error += (y[o][n] - expected) * (y[o][n] - expected);
            energy += expected * expected;
        }
    }
    // A ratio of energies, so the factor is 10: a result of -70 dB means that the error has one
    // ten-millionth of the signal's energy.
    return 10.0 * std::log10(error / energy);
}

TEST_F(ConvolutionTest, OutputIsTheDirectConvolutionDelayedByTwoBlocksLessAFrame) {
    struct Case {
        uint32_t block, responseChannels, outputs;
        bool bigEndian, swap;
    } cases[] = {
        {1024, 1, 1, true, false}, // big-endian values read as they stand
        {1024, 1, 2, false, true}, // swapped once to native order
        {256, 2, 2, true, false},  // a response channel per output
        {2048, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> y;
        // The bound leaves room for the response being stored as 16-bit values, which keeps the
        // match with the exact sum from being perfect.
        EXPECT_LE(ConvolutionErrorDb(c.block, c.responseChannels, c.outputs, c.bigEndian, c.swap, &y), -70.0)
            << c.block << " " << c.responseChannels << " " << c.outputs;
        // Nothing of the first input sample arrives before the delay.
        for (uint32_t n = 0; n < 2 * c.block - 256; ++n) {
            // Exactly zero is required, not just something small. For a block of 256 the delay is
            // 512 - 256 = 256 samples, for 1024 it is 1792.
            ASSERT_EQ(y[0][n], 0.0f) << n;
        }
        // E 1 with two outputs: both channels carry the same records.
        if (c.responseChannels == 1 && c.outputs == 2) {
            EXPECT_EQ(y[0], y[1]);
        }
    }
}

// Nothing may be left half loaded after a refusal. The engine must report itself as not loaded,
// and it has to accept another attempt without being cleared in between.
TEST_F(ConvolutionTest, LoadRefusesWhatTheBuffersCannotHold) {
    std::vector<int16_t> data(64 * 1024);
    ConvolutionEngine e;
    e.Clear();
    e.SetChannels(1, 2);
    // Each row departs from settings that would load: frame 256, block 1024, bandwidth 1024,
    // record 2050, one response channel, length 100. The departures are a frame of 128, a block
    // that is no power of two or is shorter than a frame, a bandwidth above the block, a record
    // length of 2051 or 2052, three response channels for two outputs, and a length of zero or
    // below.
    struct Case {
        uint32_t f, b, c, d, eChannels;
        int32_t l;
    } bad[] = {
        {128, 1024, 1024, 2050, 1, 100}, {256, 1000, 1000, 2002, 1, 100}, {256, 128, 128, 258, 1, 100},
        {256, 1024, 1025, 2050, 1, 100}, {256, 1024, 1024, 2051, 1, 100}, {256, 1024, 1024, 2052, 1, 100},
        {256, 1024, 1024, 2050, 3, 100}, {256, 1024, 1024, 2050, 1, 0},   {256, 1024, 1024, 2050, 1, -5},
    };
    for (const Case& c : bad) {
        EXPECT_EQ(e.Load(c.f, c.b, c.c, c.d, c.eChannels, c.l, data.data(), 0), 0) << c.b << " " << c.d;
        EXPECT_FALSE(e.IsLoaded());
    }
    // These settings are valid, so only the failed allocation can be the cause of the refusal.
    allocator.refuse = "Reverb IR Buffer";
    EXPECT_EQ(e.Load(256, 1024, 1024, 2050, 1, 100, data.data(), 0), 0);
    EXPECT_FALSE(e.IsLoaded());
    alignas(16) float buffer[512];
    BufferSet set{nullptr, buffer, 0, 256, 2};
    // An engine with no response loaded reports false instead of processing.
    EXPECT_FALSE(e.Process(&set, &set));
    e.Destroy();
}

class ReverbIR1Test : public DspRig {
protected:
    // The event is raised between Lock and Unlock, like any other change from the game's side. The
    // tests look at the outcome after the next Run. The parameter record is a local that ends with
    // this call, while the file it points to is kept alive by the caller.
    void Apply(ReverbIR1* r, void* file) {
        ReverbIR1::ReverbParams p{file};
        system->Lock();
        r->HandleEvent(ReverbIR1::EVENT_APPLYREVERB, &p);
        system->Unlock();
    }
    // Stopping needs no parameters, hence the null record.
    void StopReverb(ReverbIR1* r) {
        system->Lock();
        r->HandleEvent(ReverbIR1::EVENT_STOPREVERB, nullptr);
        system->Unlock();
    }
};

// The plug-in reports only part of the delay as latency: 1024 - 256 = 768 samples, while the
// impulse itself takes 2 x 1024 - 256 = 1792.
TEST_F(ReverbIR1Test, SilentUntilAppliedThenConvolvesWithLatencyAndTail) {
    auto* r = Make<ReverbIR1>(ReverbIR1::GetDescriptor(), 1, 2);
    ASSERT_NE(r, nullptr);
    for (uint32_t f = 0; f < 3; ++f) {
        const Frame out = Run(r, Noise(2, f));
        for (const auto& c : out)
            for (float v : c)
                ASSERT_EQ(v, 0.0f);
    }
    AlignedFile file(WriteImpulseResponse({DecayingNoise(3000, 2)}, {}));
    Apply(r, file.data);
    // This frame carries the impulse and its output is not collected, so everything gathered below
    // is 256 samples further on.
    Run(r, Impulse(1));
    EXPECT_EQ(r->mState, ReverbIR1::STATE_ACTIVE);
    EXPECT_EQ(r->mLatency, 768.0f);
    // The response length plus the delay of the engine: 3000 + 2048 - 256 = 4792 samples until the
    // last input has died away.
    EXPECT_EQ(r->mTailLength, 3000.0f + 2048.0f - 256.0f);
    EXPECT_EQ(r->mHeader[5], 1024u);
    // The impulse comes back as the response after 1792 samples.
    std::vector<float> y;
    for (uint32_t f = 0; f < 12; ++f) {
        // Output 1 is collected although the file has only one response channel, which shows that
        // the second output gets the response as well.
        const Frame out = Run(r, Constant(1, 0.0f));
        y.insert(y.end(), out[1].begin(), out[1].end());
    }
    const std::vector<float> h = DecayingNoise(3000, 2);
    // The response must start at index 1792 - 256 = 1536 and not one sample sooner.
    for (uint32_t n = 0; n < 1792 - 256; ++n)
        ASSERT_EQ(y[n], 0.0f);
    for (uint32_t k = 0; k < 1000; ++k)
        ASSERT_NEAR(y[1792 - 256 + k], h[k], 2e-3) << k;

    StopReverb(r);
    // Noise goes in, yet the output is silent from the very next frame: a stop cuts the tail off
    // instead of letting it ring out.
    const Frame out = Run(r, Noise(2, 9));
    EXPECT_EQ(r->mState, ReverbIR1::STATE_INACTIVE);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

// The estimate works out at about 320479 cycles here. It is a lower bound for the voice's figures,
// so that a heavy response is accounted for before any measurement has caught up with it.
TEST_F(ReverbIR1Test, TheCostEstimateRaisesTheVoicesCyclesOnly) {
    // Zeroed, aligned bytes used as a voice without constructing one; the test touches just the
    // cycle fields.
    alignas(16) uint8_t storage[sizeof(Voice)] = {};
    auto* voice = reinterpret_cast<Voice*>(storage);
    auto* r = Make<ReverbIR1>(ReverbIR1::GetDescriptor(), 1, 2);
    r->mVoice = voice;
    AlignedFile file(WriteImpulseResponse({DecayingNoise(3000, 2)}, {}));
    // (36.32 x 3000 x 2 + 3 x 1024 x 10 x 33.62 + 2 x 1024 x 15.23) / 4
    const float expected = (36.32f * 3000.0f * 2.0f + 3.0f * 344268.8f + 2.0f * 1024.0f * 15.23f) / 4.0f;
    Apply(r, file.data);
    Run(r, Constant(1, 0.0f));
    // The average started at 0, so the estimate takes its place, and both history entries are set
    // to the same value.
    EXPECT_NEAR(voice->mAverageCycles, expected, expected * 1e-5f);
    EXPECT_EQ(voice->mCycleHistory[0], voice->mAverageCycles);
    EXPECT_EQ(voice->mCycleHistory[1], voice->mAverageCycles);
    // Now the average is far above the estimate. Applying the same file must leave it alone, and
    // the history as well, even though 5 is below the estimate.
    voice->mAverageCycles = 1e9f;
    voice->mCycleHistory[0] = voice->mCycleHistory[1] = 5.0f;
    Apply(r, file.data);
    Run(r, Constant(1, 0.0f));
    EXPECT_EQ(voice->mAverageCycles, 1e9f);
    EXPECT_EQ(voice->mCycleHistory[0], 5.0f);
    // The storage goes away with this function, so the plug-in must not keep pointing at it during
    // teardown.
    r->mVoice = nullptr;
}

// Both events arrive before the plug-in runs again, so their order has to survive: if the stop
// won, the reverb would end up silent. The two files differ in block size, which tells which of
// them is loaded.
TEST_F(ReverbIR1Test, StopThenApplyInOneLockPeriodLeavesTheNewResponse) {
    auto* r = Make<ReverbIR1>(ReverbIR1::GetDescriptor(), 1, 1);
    AlignedFile first(WriteImpulseResponse({DecayingNoise(2000, 3)}, {}));
    ImpulseResponseLayout small;
    small.mBlockSize = 256;
    small.mKeptBandwidth = 256;
    AlignedFile second(WriteImpulseResponse({DecayingNoise(900, 4)}, small));
    Apply(r, first.data);
    Run(r, Constant(1, 0.0f));
    system->Lock();
    r->HandleEvent(ReverbIR1::EVENT_STOPREVERB, nullptr);
    ReverbIR1::ReverbParams p{second.data};
    r->HandleEvent(ReverbIR1::EVENT_APPLYREVERB, &p);
    system->Unlock();
    Run(r, Constant(1, 0.0f));
    EXPECT_EQ(r->mState, ReverbIR1::STATE_ACTIVE);
    EXPECT_EQ(r->mHeader[5], 256u);
    // A block as long as a frame gives 256 - 256 = 0.
    EXPECT_EQ(r->mLatency, 0.0f);
    EXPECT_EQ(r->mEngine.mBlockSize, 256u);
}

// Files are stored in big-endian order. Without the vector path the values are swapped inside the
// caller's file, so the memory must be writable and a second apply has to notice that the work is
// done.
TEST_F(ReverbIR1Test, WithoutTheVectorPathTheFileIsMadeNativeOnce) {
    const bool previous = SetVectorUnit(false);
    auto* r = Make<ReverbIR1>(ReverbIR1::GetDescriptor(), 1, 1);
    const std::vector<uint8_t> bytes = WriteImpulseResponse({DecayingNoise(1500, 5)}, {});
    AlignedFile file(bytes);
    Apply(r, file.data);
    Run(r, Constant(1, 0.0f));
    // Header word 8 reads zero after the conversion, which sets a converted file apart from a
    // fresh one.
    EXPECT_EQ(std::memcmp(file.data + 32, "\0\0\0\0", 4), 0);
    // The first value of the first record, the divisor, now reads natively.
    int16_t divisor;
    std::memcpy(&divisor, file.data + 48, 2);
    // The expected value is put together from the untouched bytes, high byte first: 0x12 and 0x34
    // must read as 0x1234.
    EXPECT_EQ(divisor, int16_t((bytes[48] << 8) | bytes[49]));
    // Applying the converted file again does not swap it back.
    Apply(r, file.data);
    Run(r, Constant(1, 0.0f));
    std::memcpy(&divisor, file.data + 48, 2);
    EXPECT_EQ(divisor, int16_t((bytes[48] << 8) | bytes[49]));
    // The switch is global, so later tests would otherwise run without the vector path too.
    SetVectorUnit(previous);
}

// The same damage must be caught in two places: by the check made ahead of time on a file's bytes,
// and by the plug-in when the file is applied anyway.
TEST_F(ReverbIR1Test, ADamagedHeaderIsRefusedAndTheReverbStaysSilent) {
    auto* r = Make<ReverbIR1>(ReverbIR1::GetDescriptor(), 1, 2);
    const std::vector<uint8_t> good = WriteImpulseResponse({DecayingNoise(1500, 6)}, {});
    // Each row overwrites one 32-bit header word of a good file. Word 5 is the block size, word 6
    // the bandwidth, word 7 the record length, word 2 the response channels and word 3 the
    // response length, where 0x80000000 is negative as a signed number.
    struct Case {
        uint32_t word, value;
    } cases[] = {
        {5, 1000}, {5, 128}, {5, 65536}, {6, 1025}, {7, 2051}, {7, 2052}, {2, 3}, {3, 0}, {3, 0x80000000u},
    };
    for (const Case& c : cases) {
        // Copied afresh for each row so that just one word is wrong at a time.
        std::vector<uint8_t> bad = good;
        // Writes the word with its highest byte first, as the file stores it: 1000 becomes 00 00
        // 03 E8.
        for (uint32_t b = 0; b < 4; ++b)
            bad[c.word * 4 + b] = uint8_t(c.value >> (24 - 8 * b));
        EXPECT_FALSE(ReverbIR1::CheckFile(bad.data(), uint32_t(bad.size()), 2)) << c.word;
        AlignedFile file(bad);
        Apply(r, file.data);
        const Frame out = Run(r, Noise(2, 1));
        EXPECT_EQ(r->mState, ReverbIR1::STATE_INACTIVE) << c.word << " " << c.value;
        for (float v : out[0])
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_TRUE(ReverbIR1::CheckFile(good.data(), uint32_t(good.size()), 2));
    // Two bytes short cuts off the last 16-bit value, and 40 bytes do not even hold the 48-byte
    // header.
    EXPECT_FALSE(ReverbIR1::CheckFile(good.data(), uint32_t(good.size()) - 2, 2));
    EXPECT_FALSE(ReverbIR1::CheckFile(good.data(), 40, 2));
}

} // namespace
