// Eight game voices mixed on the real output thread into the memory sink,
// built as the game builds them: each voice plays a looped sample through
// the sample player and the codec library, takes its pitch from its
// resampler and its level from its gain, and sends into the "Master"
// SubMix in front of the Dac. The sink's spectrum holds each voice at its
// own frequency and level.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/engine/tests/dac_TestFixture.h"

#include <cmath>
#include <complex>

namespace {

using namespace audio_test;
using platform::audio::MemorySinkConfig;

constexpr uint32_t kRate = 48000;
// The sample: a 1 kHz sine, 100 whole cycles looped.
constexpr float kSampleHz = 1000.0f;
constexpr uint32_t kSampleFrames = 4800;
constexpr float kSampleLevel = 0.9f;
// A mono voice reaches each side of the stereo output at 1/sqrt(2).
constexpr float kMonoToStereo = 0.70710678f;

struct VoiceSpec {
    float pitch; // binary fractions: the resampler's 16.16 step is exact
    float gain;
};
constexpr VoiceSpec kVoices[8] = {{0.5f, 0.16f}, {0.75f, 0.04f}, {1.0f, 0.12f}, {1.25f, 0.02f},
                                  {1.5f, 0.10f}, {1.75f, 0.06f}, {2.0f, 0.14f}, {2.5f, 0.08f}};

// The amplitude of one frequency in a channel of interleaved frames; every
// frequency of the mix runs a whole number of cycles over the window, so
// the tones do not leak into one another.
float Amplitude(const std::vector<int16_t>& frames, uint32_t channels, size_t first, size_t count, float hz) {
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < count; ++n) {
        const double phase = 2.0 * M_PI * double(hz) * double(n) / double(kRate);
        sum += double(frames[(first + n) * channels]) / 32767.0 * std::polar(1.0, -phase);
    }
    return float(2.0 * std::abs(sum) / double(count));
}

class VoicesOnTheSink : public DacFixture {
protected:
    void SetUp() override {
        codecs = std::make_unique<ScopedCodecService>(GetCodecLibraryService());
        DacFixture::SetUp();
    }
    void TearDown() override {
        DacFixture::TearDown();
        codecs.reset();
    }

    // The game's start-up on the sink: the built-ins, the master voice
    // ("Master" SubMix of six channels, then the Dac) in stereo at 48 kHz.
    void StartMaster() {
        sink = std::make_unique<platform::audio::MemorySinkOutput>(MemorySinkConfig());
        Dac::SetOutput(sink.get());
        system->Lock();
        system->RegisterBuiltIns();
        SubMixParams name{"Master"};
        const VoiceEntry entries[] = {{&name, SubMix::GetDescriptor(), 6},
                                      {nullptr, Dac::GetDescriptor(), 0}};
        PlugIn** instances = nullptr;
        master = Voice::Create(255, 2, entries, &instances, system);
        ASSERT_NE(master, nullptr);
        system->SetMasterSubMix(instances[0]);
        dac = static_cast<Dac*>(instances[1]);
        SetModeParams mode{float(MODE_STEREO)};
        dac->HandleEvent(EVENT_SETMODE, &mode);
        SetSampleRateParams rate{float(kRate)};
        dac->HandleEvent(EVENT_SETSAMPLERATE, &rate);
        dac->HandleEvent(EVENT_START, nullptr);
        system->Unlock();
        WaitForWakeUps(1);
    }

    // One voice: sample player, resampler, gain, send into "Master"; it
    // starts playing the sample at once.
    void AddVoice(const VoiceSpec& spec, const std::vector<uint8_t>& sample) {
        static const float kOneRequest = 1.0f;
        const VoiceEntry entries[] = {{&kOneRequest, SndPlayer1::GetDescriptor(), 1},
                                      {nullptr, Resample::GetDescriptor(), 1},
                                      {nullptr, Gain::GetDescriptor(), 1},
                                      {nullptr, Send::GetDescriptor(), 1}};
        PlugIn** instances = nullptr;
        system->Lock();
        Voice* voice = Voice::Create(10, 4, entries, &instances, system);
        ASSERT_NE(voice, nullptr);
        EXPECT_TRUE(instances[1]->SetParameter(Resample::ATTRIBUTE_SETPITCH, spec.pitch));
        EXPECT_TRUE(instances[2]->SetParameter(Gain::ATTRIBUTE_SETGAIN, spec.gain));
        Send::ConnectByNameParams connect{"Master"};
        instances[3]->HandleEvent(Send::EVENT_CONNECTBYNAME, &connect);
        SndPlayer1::PlayParams1 play{};
        play.pRamData = sample.data();
        instances[0]->HandleEvent(SndPlayer1::EVENT_PLAY1, &play);
        EXPECT_NE(play.requestHandle, 0.0f);
        system->Unlock();
    }

    std::unique_ptr<ScopedCodecService> codecs;
    // The voices play from this sample until the fixture stops the output
    // thread, after the test body.
    audio_tool::SampleFile file;
};

TEST_F(VoicesOnTheSink, EightVoicesMixAtTheirPitchesAndGains) {
    std::vector<float> sine(kSampleFrames);
    for (uint32_t i = 0; i < kSampleFrames; ++i)
        sine[i] = kSampleLevel * std::sin(2.0f * float(M_PI) * kSampleHz * float(i) / float(kRate));
    audio_tool::SampleSpec spec;
    spec.rate = kRate;
    spec.looped = true;
    file = audio_tool::WriteSampleFile(spec, sine);

    StartMaster();
    Step(20); // past the start's silence and fade-in
    for (const VoiceSpec& v : kVoices)
        AddVoice(v, file.ram);
    Step(10); // every voice running, its gain ramp done
    const size_t settled = size_t(sink->FramesPlayed());
    Step(10); // the window: 4800 frames, 0.1 s
    const std::vector<int16_t> all = sink->Captured();
    ASSERT_EQ(sink->CurrentFormat().channels, 2u);
    ASSERT_GE(all.size() / 2, settled + kSampleFrames);

    for (uint32_t side = 0; side < 2; ++side) {
        const std::vector<int16_t> channel(all.begin() + long(side), all.end());
        for (const VoiceSpec& v : kVoices) {
            const float hz = kSampleHz * v.pitch;
            const float measured = Amplitude(channel, 2, settled, kSampleFrames, hz);
            const float expected = kSampleLevel * v.gain * kMonoToStereo;
            EXPECT_NEAR(20.0f * std::log10(measured / expected), 0.0f, 0.5f)
                << "side " << side << ", voice at " << hz << " Hz";
        }
        // Between the voices' frequencies the mix is quiet.
        EXPECT_LT(Amplitude(channel, 2, settled, kSampleFrames, 1130.0f), 0.002f) << "side " << side;
    }
}

} // namespace
