/*
 * Gives the signal plug-in tests two ways to run engine code in step with the test. Make builds
 * one plug-in in zeroed memory, and Run sends a frame through it: the input is written to the
 * context's input buffers, the plug-in processes it, and the result is read back from where the
 * next plug-in would find its input. MakeVoice instead builds a chain from ScriptedSource to
 * Recorder, which MixFrame drives through the mixer. Both ways process pending system work before
 * the frame and advance the engine time after it. The fixture owns the single-built plug-ins and
 * destroys them before the context and the system they refer to.
 */
#pragma once
// A System run frame by frame without an output thread for the signal
// plug-ins' tests: plug-ins built alone as a voice builds them and driven
// one frame at a time, or whole voices with a scripted source and a capture
// plug-in; sine measurement by least squares.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "core/Allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace dsp_test {

using namespace xj::audio::core;

using Frame = std::vector<std::vector<float>>; // channels x samples

// The default allocator, refusing blocks of one name while asked to.
class RefusingAllocator : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment, unsigned offset) override {
        // The name must match in full, and a block without a name is let through. Both overloads
        // need this test, or an allocation could get round the refusal through the other one.
        if (refuse && name && std::strcmp(name, refuse) == 0) return nullptr;
        return QZ::Allocator::GetDefaultCoreAllocator()->Alloc(size, name, flags, alignment, offset);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        if (refuse && name && std::strcmp(name, refuse) == 0) return nullptr;
        return QZ::Allocator::GetDefaultCoreAllocator()->Alloc(size, name, flags);
    }
    void Free(void* block, size_t size) override {
        QZ::Allocator::GetDefaultCoreAllocator()->Free(block, size);
    }

    // Null refuses nothing, which the set-up relies on. The string is borrowed and has to stay
    // valid while it is set.
    const char* refuse = nullptr;
};

// A source that hands out a scripted signal, as many samples as it is asked
// for, and records each request. Channel c of sample n is signal(n, c).
struct ScriptedSource : PlugIn {
    float (*mSignal)(uint32_t n, uint32_t channel);
    // May be null when a test does not care about the requests. The vector belongs to the test and
    // must outlive the source.
    std::vector<uint32_t>* mRequests;
    uint32_t mPosition;
    // Set by the request function and used by the process function that follows; it links the two
    // calls.
    uint32_t mWanted;
};

struct ScriptedSourceParams {
    float (*signal)(uint32_t n, uint32_t channel);
    std::vector<uint32_t>* requests;
};

inline uint32_t ScriptedSourceSize(const VoiceEntry*) {
    return sizeof(ScriptedSource);
}
inline bool ScriptedSourceCreate(PlugIn* p, const void* params) {
    auto* s = static_cast<ScriptedSource*>(p);
    const auto* sp = static_cast<const ScriptedSourceParams*>(params);
    s->mSignal = sp->signal;
    s->mRequests = sp->requests;
    s->mPosition = 0;
    s->mWanted = 0;
    return true;
}
inline uint32_t ScriptedSourceRequest(PlugIn* p, FrameContext*, bool, uint32_t wanted) {
    auto* s = static_cast<ScriptedSource*>(p);
    if (s->mRequests) s->mRequests->push_back(wanted);
    s->mWanted = wanted;
    // Returning the full amount promises that many samples, and the process function delivers
    // exactly those.
    return wanted;
}
inline uint32_t ScriptedSourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<ScriptedSource*>(p);
    for (uint32_t c = 0; c < s->mOutputChannels; ++c) {
        // A source has nothing before it, so it writes straight into the buffers from which the
        // next plug-in reads.
        float* out = ctx->GetInput()->GetChannel(c);
        for (uint32_t i = 0; i < s->mWanted; ++i)
            out[i] = s->mSignal(s->mPosition + i, c);
    }
    // Advancing after the channel loop gives the channels the same sample numbers. After two
    // requests of 256, the next signal call starts at n = 512.
    s->mPosition += s->mWanted;
    ctx->SetSampleCount(s->mWanted);
    ctx->SetChannelCount(s->mOutputChannels);
    // The data is declared to be at the engine's own rate, so the script's sample numbers count
    // output samples.
    ctx->SetDataRate(ctx->GetSampleRate());
    return 1;
}
inline PlugInDescriptor* ScriptedSourceDescriptor() {
    static const int8_t channels[] = {0, kChannelsFixedByVoice, kChannelsEnd, kChannelsEnd};
    // Descriptor and channel table are static because plug-in instances keep a pointer to the
    // descriptor, and the descriptor points to the table.
    static PlugInDescriptor d = {
        .mName = "ScriptedSource",
        .mInstanceSize = ScriptedSourceSize,
        .mCreate = ScriptedSourceCreate,
        .mRequestSamples = ScriptedSourceRequest,
        .mProcess = ScriptedSourceProcess,
        .mChannelConfiguration = channels,
        .mRanges = nullptr,
        .mEvents = nullptr,
        .mReserved = 0,
        .mRegistryLink = nullptr,
        .mId = MakeFourCC('S', 'c', 'r', '0'),
        .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 0, 0),
        .mMapperMark = 0,
        .mPlayerMark = 1,
        .mRegistryIndex = 0,
        .mReserved2 = 0,
    };
    return &d;
}

// Keeps every frame its input shows.
struct Recorder : PlugIn {
    Frame* mFrames;
};
inline uint32_t RecorderSize(const VoiceEntry*) {
    return sizeof(Recorder);
}
inline bool RecorderCreate(PlugIn* p, const void* params) {
    // The creation parameter is itself the destination and comes in as const, hence the cast. The
    // Frame belongs to the test and must live as long as the voice.
    static_cast<Recorder*>(p)->mFrames = static_cast<Frame*>(const_cast<void*>(params));
    return true;
}
inline uint32_t RecorderProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* r = static_cast<Recorder*>(p);
    // Sizes the destination at the first frame; later calls with the same channel count leave its
    // contents alone. Channels grow by kFrameSamples per call, so this Frame can be longer than
    // one block.
    r->mFrames->resize(r->mInputChannels);
    for (uint32_t c = 0; c < r->mInputChannels; ++c) {
        const float* in = ctx->GetInput()->GetChannel(c);
        (*r->mFrames)[c].insert((*r->mFrames)[c].end(), in, in + kFrameSamples);
    }
    return 1;
}
inline PlugInDescriptor* RecorderDescriptor() {
    static const int8_t channels[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};
    static PlugInDescriptor d = {
        .mName = "Recorder",
        .mInstanceSize = RecorderSize,
        .mCreate = RecorderCreate,
        .mRequestSamples = nullptr,
        .mProcess = RecorderProcess,
        .mChannelConfiguration = channels,
        .mRanges = nullptr,
        .mEvents = nullptr,
        .mReserved = 0,
        .mRegistryLink = nullptr,
        .mId = MakeFourCC('R', 'e', 'c', '0'),
        .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 1, 0, 0),
        .mMapperMark = 0,
        .mPlayerMark = 0,
        .mRegistryIndex = 0,
        .mReserved2 = 0,
    };
    return &d;
}

inline Frame Constant(uint32_t channels, float value) {
    return Frame(channels, std::vector<float>(kFrameSamples, value));
}

// Uniform noise in [-1, 1), the same for a given seed.
inline Frame Noise(uint32_t channels, uint32_t seed) {
    std::mt19937 random(seed);
    // The standard fixes the generator's sequence but not this distribution's algorithm, so values
    // repeat with one standard library and may differ with another. Tests should compare against
    // the generated input and not against stored numbers.
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Frame f(channels, std::vector<float>(kFrameSamples));
    for (auto& c : f)
        for (float& v : c)
            v = value(random);
    return f;
}

// `at` must be below kFrameSamples; the same position is set in each channel.
inline Frame Impulse(uint32_t channels, uint32_t at = 0) {
    Frame f = Constant(channels, 0.0f);
    for (auto& c : f)
        c[at] = 1.0f;
    return f;
}

// Frame number `frame` of a sine of the given frequency and amplitude.
inline Frame Sine(uint32_t channels, double frequency, double rate, uint32_t frame, double amplitude = 0.5) {
    Frame f(channels, std::vector<float>(kFrameSamples));
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        // Counting from the start of the signal keeps the phase continuous between frames: frame 2
        // starts at n = 512.
        const double n = double(frame) * kFrameSamples + i;
        const float v = float(amplitude * std::sin(2.0 * M_PI * frequency * n / rate));
        for (auto& c : f)
            c[i] = v;
    }
    return f;
}

// The amplitude of the component at `frequency` in samples that start at
// sample index `start`, by least squares on sine and cosine.
inline double SineAmplitude(const std::vector<float>& samples, uint32_t start, double frequency,
                            double rate) {
    // Sums for fitting a * sin + b * cos to the samples. The fit needs no whole number of periods,
    // so a test can choose its frequency freely.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (uint32_t i = 0; i < samples.size(); ++i) {
        const double phase = 2.0 * M_PI * frequency * double(start + i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += samples[i] * s;
        yc += samples[i] * c;
    }
    // The determinant is zero when sine and cosine cannot be told apart, as with no samples or a
    // frequency of 0, where the sine vanishes; the divisions below are then invalid. Over many
    // samples of an ordinary frequency it is about a quarter of the squared sample count.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

class DspRig : public ::testing::Test {
protected:
    void SetUp() override { Start(48000.0f); }
    void TearDown() override { Stop(); }

    void Start(float rate) {
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        // The rate is set before the frame context is created from the system, and the mix context
        // gets the same value, so the parts agree on it.
        system->SetSampleRate(rate);
        context = FrameContext::Create(system);
        ASSERT_NE(context, nullptr);
        mix.mSampleRate = rate;
        context->mMixContext = &mix;
        FrameScratch::Attach(system);
    }
    void Stop() {
        // Plug-ins go first because they hold a pointer to the system. Shutdown precedes destroy,
        // and the memory itself belongs to the entry in `built`, which clear() releases.
        for (auto& b : built) {
            PlugIn* p = reinterpret_cast<PlugIn*>(b.memory.get());
            p->mOperations->mShutdown(p);
            p->mOperations->mDestroy(p, 0);
        }
        built.clear();
        // The context is null if Start stopped at an earlier assertion.
        if (context) FrameContext::Destroy(context);
        context = nullptr;
        System::DestroyInstance();
        system = nullptr;
    }

    // A plug-in built alone, as a voice builds it; null when create fails
    // (the instance is then shut down at once).
    template <class T = PlugIn>
    T* Make(const PlugInDescriptor* d, uint8_t inputs, uint8_t outputs, const void* params = nullptr) {
        const VoiceEntry entry{params, d, outputs};
        const uint32_t size = d->mInstanceSize(&entry);
        // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding: 100
        // bytes become 112. Memory from it must be returned with free, so the deleter is given
        // explicitly.
        std::unique_ptr<uint8_t, void (*)(void*)> memory(
            static_cast<uint8_t*>(std::aligned_alloc(16, AlignUp(size, 16))), std::free);
        std::memset(memory.get(), 0, size);
        auto* p = reinterpret_cast<PlugIn*>(memory.get());
        PlugIn::Construct(p);
        // The system, descriptor and channel counts have to be in place before mCreate, which may
        // read them. A failed instance is not put in `built`, so Stop does not shut it down a
        // second time.
        p->mSystem = system;
        p->mDescriptor = d;
        p->mInputChannels = inputs;
        p->mOutputChannels = outputs;
        if (!d->mCreate(p, params)) {
            p->mOperations->mShutdown(p);
            p->mOperations->mDestroy(p, 0);
            return nullptr;
        }
        // The true marks the instance as not yet run; Run passes it to the first process call and
        // then clears it.
        built.push_back({std::move(memory), true});
        return static_cast<T*>(p);
    }

    void Set(PlugIn* p, uint32_t index, float value) {
        system->Lock();
        EXPECT_TRUE(p->SetParameter(index, value));
        system->Unlock();
    }

    // Commands, timers; then the plug-in over one frame of input; returns
    // what the next plug-in would see.
    Frame Run(PlugIn* p, const Frame& input) {
        // Comes before the frame so that parameters changed with Set, and timers that are due, act
        // on this very frame.
        system->Process();
        context->ResetBufferSets();
        context->mVoiceTime = system->GetTime();
        for (uint32_t c = 0; c < input.size(); ++c)
            std::memcpy(context->GetInput()->GetChannel(c), input[c].data(), kFrameSamples * sizeof(float));
        context->SetSampleCount(kFrameSamples);
        // The channel count comes from the input, so the Frame should have as many channels as the
        // plug-in was made with.
        context->SetChannelCount(uint8_t(input.size()));
        bool& first = FirstFlag(p);
        EXPECT_EQ(p->mDescriptor->mProcess(p, context, first), 1u);
        first = false;
        system->AdvanceTime();
        return Output(p->mOutputChannels);
    }

    Frame Output(uint32_t channels) const {
        Frame out(channels);
        for (uint32_t c = 0; c < channels; ++c) {
            const float* data = context->GetInput()->GetChannel(c);
            out[c].assign(data, data + kFrameSamples);
        }
        return out;
    }

    bool& FirstFlag(PlugIn* p) {
        for (auto& b : built)
            if (b.memory.get() == reinterpret_cast<uint8_t*>(p)) return b.first;
        // A plug-in that Make did not build, such as one inside a voice, has no entry; it gets
        // this shared flag and is treated as already running.
        static bool none = false;
        return none;
    }

    // A voice of a scripted source, the given plug-ins and a recorder.
    Voice* MakeVoice(uint8_t channels, std::vector<VoiceEntry> middle, ScriptedSourceParams* source,
                     Frame* recorded, PlugIn*** instances = nullptr) {
        // The source has index 0 and the plug-ins under test start at 1, which matters when
        // reading `instances`.
        std::vector<VoiceEntry> entries = {{source, ScriptedSourceDescriptor(), channels}};
        entries.insert(entries.end(), middle.begin(), middle.end());
        // The recorder takes the output channel count of the last entry before it, so a plug-in
        // that changes the channel count is recorded in full.
        entries.push_back({recorded, RecorderDescriptor(), entries.back().mOutputChannels});
        system->Lock();
        Voice* v = Voice::Create(1, uint8_t(entries.size()), entries.data(), instances, system);
        system->Unlock();
        return v;
    }

    // One frame of every voice, as the output thread runs it.
    int MixFrame() {
        system->Process();
        // Read after Process, so the mix uses the time and voice list as the commands and timers
        // left them.
        mix.mEngineTime = system->GetTime();
        mix.mVoiceList = system->GetVoiceList();
        mix.mVoiceCount = system->GetVoiceCount();
        const int r = MixVoices(context, &mix);
        system->AdvanceTime();
        return r;
    }

    // The steady response in dB of a one-channel filter to a sine.
    double MeasureDb(PlugIn* p, double frequency, uint32_t warmUp = 24, uint32_t measured = 16) {
        const double rate = system->GetSampleRate();
        std::vector<float> out;
        // With the defaults, 24 frames (6144 samples) let the filter settle and the next 16 (4096
        // samples) are measured. A filter with a long response needs a larger warmUp.
        for (uint32_t f = 0; f < warmUp + measured; ++f) {
            const Frame o = Run(p, Sine(1, frequency, rate, f));
            if (f >= warmUp) out.insert(out.end(), o[0].begin(), o[0].end());
        }
        // 0.5 is the default amplitude of Sine, so 0 dB means unchanged level and a measured 0.25
        // gives -6.02 dB. The start index matches the frames skipped above.
        return 20.0 * std::log10(SineAmplitude(out, warmUp * kFrameSamples, frequency, rate) / 0.5);
    }

    struct Built {
        std::unique_ptr<uint8_t, void (*)(void*)> memory;
        bool first;
    };

    RefusingAllocator allocator;
    System* system = nullptr;
    FrameContext* context = nullptr;
    MixContext mix{};
    std::vector<Built> built;
};

} // namespace dsp_test
