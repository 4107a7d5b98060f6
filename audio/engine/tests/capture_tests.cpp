#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/SampleCapture.h"
#include "audio/engine/tests/dsp_rig.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

using namespace dsp_test;

namespace {

struct Deliveries {
    std::vector<std::vector<int16_t>> blocks;
};

int32_t Collect(const void* buffer, uint32_t bytes, void* userData) {
    auto* d = static_cast<Deliveries*>(userData);
    std::vector<int16_t> b(bytes / 2);
    std::memcpy(b.data(), buffer, bytes);
    d->blocks.push_back(std::move(b));
    return 1;
}

class Capture : public DspRig {
protected:
    SampleCapture* MakeCapture(uint8_t channels) {
        return Make<SampleCapture>(SampleCapture::GetDescriptor(), channels, channels);
    }
    void Start(SampleCapture* s, float rate, float channels) {
        SampleCapture::StartParams p{rate, channels, 0.0f, Collect, &got};
        system->Lock();
        s->HandleEvent(SampleCapture::EVENT_START, &p);
        system->Unlock();
    }
    float Running(PlugIn* p) {
        float v = -1.0f;
        EXPECT_TRUE(p->GetParameterFloat(0, &v));
        return v;
    }
    Deliveries got;
};

// Stereo input: left i / 1000 - 0.1, right a constant beyond full scale.
Frame Ramp(uint32_t frame) {
    Frame f(2, std::vector<float>(kFrameSamples));
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        f[0][i] = float(frame * kFrameSamples + i) / 10000.0f - 0.1f;
        f[1][i] = frame % 2 ? 1.5f : -1.5f;
    }
    return f;
}

TEST_F(Capture, AtTheEngineRateEachFrameIs1024BytesOfItsSamples) {
    SampleCapture* s = MakeCapture(2);
    ASSERT_NE(s, nullptr);
    Start(s, 48000.0f, 2.0f);
    for (uint32_t f = 0; f < 4; ++f) {
        const Frame in = Ramp(f);
        const Frame out = Run(s, in);
        EXPECT_EQ(out[0], in[0]); // passed on untouched
    }
    system->Process(); // the last frame's delivery
    EXPECT_EQ(Running(s), 1.0f);
    // The start's own frame has no samples yet: one frame of silence.
    ASSERT_EQ(got.blocks.size(), 5u);
    EXPECT_EQ(got.blocks[0], std::vector<int16_t>(512, 0));
    for (uint32_t f = 0; f < 4; ++f) {
        const std::vector<int16_t>& b = got.blocks[f + 1];
        ASSERT_EQ(b.size(), 512u);
        const Frame in = Ramp(f);
        for (uint32_t i = 0; i < kFrameSamples; ++i) {
            ASSERT_EQ(b[2 * i], int16_t(in[0][i] * 32767.0f)) << i;
            ASSERT_EQ(b[2 * i + 1], f % 2 ? 32767 : -32767);
        }
    }
    // Stopped: no more deliveries; a frame the voice skips would be silent.
    system->Lock();
    s->HandleEvent(SampleCapture::EVENT_STOP, nullptr);
    system->Unlock();
    Run(s, Ramp(0));
    system->Process();
    EXPECT_EQ(got.blocks.size(), 5u);
    EXPECT_EQ(Running(s), 0.0f);
}

TEST_F(Capture, HalfTheRateCarriesSamplesBetweenFrames) {
    SampleCapture* s = MakeCapture(2);
    Start(s, 24000.0f, 2.0f);
    std::vector<float> left;
    for (uint32_t f = 0; f < 5; ++f) {
        const Frame in = Ramp(f);
        left.insert(left.end(), in[0].begin(), in[0].end());
        Run(s, in);
    }
    system->Process();
    ASSERT_EQ(got.blocks.size(), 6u);
    EXPECT_EQ(got.blocks[1].size() * 2, 508u);
    for (uint32_t f = 2; f < 6; ++f)
        EXPECT_EQ(got.blocks[f].size() * 2, 512u) << f;
    // Every other input sample, continuous across the frame edges.
    std::vector<int16_t> heard;
    for (uint32_t f = 1; f < 6; ++f)
        for (size_t i = 0; i < got.blocks[f].size(); i += 2)
            heard.push_back(got.blocks[f][i]);
    for (size_t k = 0; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], int16_t(left[2 * k] * 32767.0f)) << k;
}

TEST_F(Capture, SixChannelsAreFoldedToTwoAsTheMixKernelsDo) {
    SampleCapture* s = MakeCapture(6);
    Start(s, 48000.0f, 2.0f);
    const Frame in = Noise(6, 3);
    Run(s, in);
    system->Process();
    ASSERT_EQ(got.blocks.size(), 2u);
    std::vector<float> l(kFrameSamples), r(kFrameSamples);
    float* out[2] = {l.data(), r.data()};
    const float* src[6];
    for (int c = 0; c < 6; ++c)
        src[c] = in[c].data();
    ConvertChannels(out, src, 1.0f, 2, 6, kFrameSamples);
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        const float el = std::fmax(-1.0f, std::fmin(1.0f, l[i]));
        ASSERT_EQ(got.blocks[1][2 * i], int16_t(el * 32767.0f)) << i;
    }
}

TEST_F(Capture, StartsOutsideTheLimitsDoNotRun) {
    const struct {
        float rate, channels;
        bool runs;
    } cases[] = {
        {48000.0f, 0.0f, false}, {48000.0f, 7.0f, false}, {11999.0f, 2.0f, false},
        {12000.0f, 2.0f, true},  {192000.0f, 6.0f, true}, {48000.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        SampleCapture* s = MakeCapture(2);
        Start(s, c.rate, c.channels);
        Run(s, Ramp(0));
        EXPECT_EQ(Running(s), c.runs ? 1.0f : 0.0f) << c.rate << " Hz, " << c.channels << " channels";
        if (c.runs) {
            const uint32_t most = uint32_t(std::ceil(c.rate * 256.0 / 48000.0));
            EXPECT_EQ(s->mCapacity, (uint32_t(c.channels) * most * 2 + 15) & ~15u);
        }
    }
}

TEST_F(Capture, AiffRatesAreExtendedFloats) {
    const struct {
        uint32_t rate;
        uint8_t bytes[10];
    } cases[] = {
        {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0, {0x3F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t out[10];
        AiffWriter::WriteExtendedRate(c.rate, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(c.bytes, c.bytes + 10)) << c.rate;
    }
}

TEST_F(Capture, AnAiffOfAThousandSixChannelFramesHasItsHeaderRewrittenAtStop) {
    xj::core::testing::FileSysTestFolder folder;
    const std::string path = folder.Folder() + "/mix.aif";
    AiffWriter* w = Make<AiffWriter>(AiffWriter::GetDescriptor(), 6, 6);
    ASSERT_NE(w, nullptr);
    AiffWriter::StartParams p{path.c_str()};
    system->Lock();
    w->HandleEvent(AiffWriter::EVENT_START, &p);
    system->Unlock();
    Frame in = Constant(6, 0.25f);
    in[5][0] = 2.0f;
    in[4][1] = -2.0f;
    // Blocks are written after each frame's commands: the start's own frame
    // writes silence, every later one the frame before it, and a frame the
    // voice skipped is silent (block 501).
    for (uint32_t f = 0; f < 500; ++f)
        Run(w, in);
    system->Process();
    system->AdvanceTime();
    for (uint32_t f = 0; f < 499; ++f)
        Run(w, in);
    {
        std::ifstream open(path, std::ios::binary);
        std::vector<uint8_t> head(12);
        open.read(reinterpret_cast<char*>(head.data()), 12);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 11), "PlaceHolder");
    }
    system->Lock();
    w->HandleEvent(AiffWriter::EVENT_STOP, nullptr);
    system->Unlock();
    system->Process();

    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 3072082u);
    auto be32 = [&](size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    auto be16 = [&](size_t at) { return int16_t(uint16_t(b[at] << 8 | b[at + 1])); };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
    EXPECT_EQ(be32(4), 3072074u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "AIFFCOMM");
    EXPECT_EQ(be32(16), 18u);
    EXPECT_EQ(be16(20), 6);
    EXPECT_EQ(be32(22), 256000u);
    EXPECT_EQ(be16(26), 16);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 38),
              (std::vector<uint8_t>{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "INST");
    EXPECT_EQ(be32(42), 20u);
    EXPECT_EQ(b[46], 60);
    EXPECT_EQ(b[49], 127);
    EXPECT_EQ(b[51], 127);
    EXPECT_EQ(std::string(b.begin() + 66, b.begin() + 70), "SSND");
    EXPECT_EQ(be32(70), 8u + 3072000u);
    EXPECT_EQ(be32(74), 0u);
    EXPECT_EQ(be32(78), 0u);
    const size_t block = 256 * 12;
    EXPECT_EQ(be16(82), 0);
    EXPECT_EQ(be16(82 + block), int16_t(0.25f * 32767.0f));
    EXPECT_EQ(be16(82 + block + 5 * 2), 32767);        // sample 0, LFE, clamped
    EXPECT_EQ(be16(82 + block + (6 + 4) * 2), -32767); // sample 1, rear right
    EXPECT_EQ(be16(82 + 501 * block), 0);
    EXPECT_EQ(be16(82 + 501 * block + 5 * 2), 0);
    EXPECT_EQ(be16(82 + 502 * block + 5 * 2), 32767);
    EXPECT_EQ(be16(82 + 999 * block), int16_t(0.25f * 32767.0f));
}

} // namespace

namespace {

float Tone(uint32_t n, uint32_t channel) {
    return 0.5f * std::sin(0.01f * float(n) + float(channel));
}

TEST_F(Capture, InAVoiceItRecordsWhatTheVoiceMixes) {
    std::vector<uint32_t> requests;
    ScriptedSourceParams source{Tone, &requests};
    Frame recorded;
    PlugIn** instances = nullptr;
    Voice* v = MakeVoice(2, {{nullptr, SampleCapture::GetDescriptor(), 2}}, &source, &recorded, &instances);
    ASSERT_NE(v, nullptr);
    auto* s = static_cast<SampleCapture*>(instances[1]);
    Start(s, 48000.0f, 2.0f);
    for (int f = 0; f < 6; ++f)
        MixFrame();
    ASSERT_GE(got.blocks.size(), 5u);
    ASSERT_FALSE(recorded.empty());
    // What the capture handed over is what passed it, frame for frame.
    std::vector<int16_t> heard;
    for (size_t b = 1; b < got.blocks.size(); ++b)
        heard.insert(heard.end(), got.blocks[b].begin(), got.blocks[b].end());
    const size_t frames = heard.size() / 2;
    ASSERT_LE(frames, recorded[0].size());
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(heard[2 * i], int16_t(recorded[0][i] * 32767.0f)) << i;
        ASSERT_EQ(heard[2 * i + 1], int16_t(recorded[1][i] * 32767.0f)) << i;
    }
}

} // namespace
