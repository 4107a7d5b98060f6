// The spatialiser's cost: one Pan3D with 32 reflections and a Doppler-shifted
// direct path per 256-sample frame, beside a plain reference that does the
// same arithmetic in straight loops (33 moving interpolated taps, 34
// second-order sections, the gain ramps into six outputs). Counters:
// core_fraction (the share of one core at 48 kHz; the goal is at most
// 0.02), reference_ns and vs_reference (the goal is at most 1.5). The level
// meter on six channels and the capture's 48 to 24 kHz path are reported.
#include "audio/engine/plugins/Pan3D.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/SampleCapture.h"
#include "audio/engine/plugins/VuMeter.h"
#include "core/Allocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace xj::audio::core;

// The time one 256-sample frame lasts at 48 kHz, about 5,333,333 ns. A frame that takes 106,667 ns
// to compute therefore gives a core_fraction of 0.02.
constexpr double kFrameNanoseconds = 256.0 / 48000.0 * 1e9;

// Runs a single plug-in from its descriptor, with no voice around it. The system is ended by a
// static call that names no instance, so keep one object alive at a time.
class Alone {
public:
    Alone(const PlugInDescriptor* d, uint8_t inputs, uint8_t outputs, const void* params) {
        system_ = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
        system_->SetSampleRate(48000.0f);
        FrameScratch::Attach(system_);
        context_ = FrameContext::Create(system_);
        mix_.mSampleRate = 48000.0f;
        context_->mMixContext = &mix_;
        const VoiceEntry entry{params, d, outputs};
        // The descriptor works out the instance size from the creation parameters and the output
        // count, so the entry has to be filled first. The size is then rounded up because
        // aligned_alloc takes a multiple of the alignment.
        const uint32_t size = d->mInstanceSize(&entry);
        memory_ = static_cast<uint8_t*>(std::aligned_alloc(16, AlignUp(size, 16)));
        std::memset(memory_, 0, size);
        p_ = reinterpret_cast<PlugIn*>(memory_);
        PlugIn::Construct(p_);
        // The system, descriptor and channel counts are set between Construct and mCreate, so they
        // are in place when the plug-in's own creation code runs.
        p_->mSystem = system_;
        p_->mDescriptor = d;
        p_->mInputChannels = inputs;
        p_->mOutputChannels = outputs;
        if (!d->mCreate(p_, params)) std::abort();
    }
    // Undoes the constructor in reverse: the plug-in shuts down and is destroyed while its memory,
    // the context and the system still exist.
    ~Alone() {
        p_->mOperations->mShutdown(p_);
        p_->mOperations->mDestroy(p_, 0);
        std::free(memory_);
        FrameContext::Destroy(context_);
        System::DestroyInstance();
    }
    void Event(int32_t index, void* params) {
        system_->Lock();
        p_->HandleEvent(index, params);
        system_->Unlock();
    }
    // One frame: commands and timers, a fresh input, the plug-in.
    void Frame(uint32_t frame, bool first) {
        system_->Process();
        context_->ResetBufferSets();
        for (uint32_t c = 0; c < p_->mInputChannels; ++c) {
            float* in = context_->GetInput()->GetChannel(c);
            // The phase counts samples from frame 0, so the sine runs on across frame borders
            // without a step. Each channel starts one radian after the one before.
            for (uint32_t i = 0; i < kFrameSamples; ++i)
                in[i] = 0.5f * std::sin(0.013f * float(frame * kFrameSamples + i) + float(c));
        }
        context_->SetSampleCount(kFrameSamples);
        context_->SetChannelCount(p_->mInputChannels);
        p_->mDescriptor->mProcess(p_, context_, first);
        system_->AdvanceTime();
    }
    PlugIn* Get() { return p_; }

private:
    System* system_;
    FrameContext* context_;
    MixContext mix_{};
    uint8_t* memory_;
    PlugIn* p_;
};

DSPSettings Scene(float doppler) {
    DSPSettings s{};
    s.reflectionCount = 32;
    s.delay = 0.004f;
    s.azimuth = 30.0f;
    s.focus = 0.8f;
    s.gain = 0.9f;
    s.centre = 0.5f;
    s.cutoff = 12000.0f;
    s.proximity = 0.5f;
    s.doppler = doppler;
    // The reflections all differ: the first value runs from 0.005 to 0.0143, the second from 0 to
    // 341 and the last from 4,000 to 7,100.
    for (uint32_t r = 0; r < 32; ++r)
        s.reflections[r] = {0.005f + 0.0003f * float(r), 11.0f * float(r), 0.3f, 4000.0f + 100.0f * float(r)};
    return s;
}

// The same arithmetic in straight loops, for the reference figure.
struct Reference {
    // A ring of 2,048 samples. The length must stay a power of two, because every index is wrapped
    // with & 2047.
    std::vector<float> line = std::vector<float>(2048, 0.0f);
    float delays[33] = {};
    float rates[33] = {};
    float states[34][4] = {};
    float k[5] = {0.1f, 0.2f, 0.1f, -0.6f, 0.2f};
    float gains[64] = {};
    float out[6][256] = {};
    float tap[256];
    float filtered[256];
    uint32_t write = 256;

    void Frame(const float* in) {
        for (uint32_t n = 0; n < 256; ++n)
            line[(write + n) & 2047] = in[n];
        // The start of the block before the one just written; delays count back from here.
        const uint32_t base = write - 256;
        write += 256;
        for (uint32_t p = 0; p < 33; ++p) {
            // Delay and step are 16.16 fixed point in samples. On the first frame base is 0, so a
            // delay of 200 gives position -200 at n = 0, which the mask turns into index 1,848.
            int64_t fixed = int64_t(double(delays[p]) * 65536.0);
            const int64_t step = int64_t(double(rates[p]) * 65536.0);
            for (uint32_t n = 0; n < 256; ++n) {
                const int64_t pos = (int64_t(base + n) << 16) - fixed;
                const uint32_t i = uint32_t(pos >> 16) & 2047;
                // The low 16 bits as a fraction, the factor being about 1/65,536: 32,768 gives a
                // weight of about one half for the newer neighbour, i + 1.
                const float t = float(uint32_t(pos & 0xFFFF)) * 0.000015258f;
                tap[n] = (1.0f - t) * line[i] + t * line[(i + 1) & 2047];
                fixed += step;
            }
            delays[p] = float(fixed) * 0.000015258f;
            float* s = states[p];
            for (uint32_t n = 0; n < 256; ++n) {
                // s[0] and s[1] hold the last two inputs, s[2] and s[3] the last two outputs. The
                // 1e-18 keeps a decaying filter out of slow denormal numbers.
                const double y = double(k[0]) * tap[n] + double(k[1]) * s[0] + double(k[2]) * s[1] + 1e-18 -
                                 double(k[3]) * s[2] - double(k[4]) * s[3];
                // The older value moves down before the newer one replaces it; the other order
                // would lose a sample of history.
                s[1] = s[0];
                s[0] = tap[n];
                s[3] = s[2];
                s[2] = float(y);
                filtered[n] = float(y);
            }
            const uint32_t speakers = p == 0 ? 5 : 2;
            for (uint32_t c = 0; c < speakers; ++c) {
                float g = gains[(p * 2 + c) & 63];
                float* o = out[c];
                for (uint32_t n = 0; n < 256; ++n) {
                    // Path 0 overwrites the outputs and the later paths add to them, so it must
                    // run first or the previous frame's sound would pile up.
                    o[n] = p == 0 ? filtered[n] * g : o[n] + filtered[n] * g;
                    g += 1e-6f;
                }
                gains[(p * 2 + c) & 63] = g;
            }
        }
    }
};

void BM_Pan3D(benchmark::State& state) {
    Pan3D::CreationParams c{0.02f};
    Alone a(Pan3D::GetDescriptor(), 1, 6, &c);
    DSPSettings settings = Scene(1.0f);
    Pan3D::ApplyDSPSettingsParams p{&settings};
    a.Event(Pan3D::EVENT_APPLYDSPSETTINGS, &p);
    a.Frame(0, true);
    settings = Scene(1.02f);
    a.Event(Pan3D::EVENT_APPLYDSPSETTINGS, &p);
    uint32_t frame = 1;
    double total = 0.0;
    for (auto _ : state) {
        // Every eighth frame moves the delay: 0.0040625 at frame 8, 0.0044375 at frame 56, back to
        // 0.004 at frame 64. The event is sent before the clock starts.
        if (frame % 8 == 0) {
            settings.delay = 0.004f + 0.0005f * float(frame % 64) / 64.0f;
            a.Event(Pan3D::EVENT_APPLYDSPSETTINGS, &p);
        }
        const auto t0 = std::chrono::steady_clock::now();
        // The clock covers the whole of Frame, including the making of the input sine.
        a.Frame(frame++, false);
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    Reference ref;
    float in[256];
    for (uint32_t n = 0; n < 256; ++n)
        in[n] = std::sin(0.013f * float(n));
    // Delays from 200 to 648 samples; only path 0 has a rate, so only its delay glides within a
    // frame.
    for (uint32_t p2 = 0; p2 < 33; ++p2) {
        ref.delays[p2] = 200.0f + float(p2) * 14.0f;
        ref.rates[p2] = p2 == 0 ? -0.02f : 0.0f;
    }
    const uint32_t runs = 2000;
    const auto r0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < runs; ++i) {
        ref.Frame(in);
        // Using an output sample keeps the compiler from dropping the loop as dead work.
        benchmark::DoNotOptimize(ref.out[0][i & 255]);
    }
    const double reference =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - r0).count() / runs;
    const double perFrame = total / double(state.iterations());
    state.counters["core_fraction"] = perFrame / kFrameNanoseconds;
    state.counters["reference_ns"] = reference;
    state.counters["vs_reference"] = perFrame / reference;
}
BENCHMARK(BM_Pan3D);

void BM_VuMeterSixChannels(benchmark::State& state) {
    Alone a(VuMeter::GetDescriptor(), 6, 6, nullptr);
    uint32_t frame = 0;
    for (auto _ : state)
        a.Frame(frame++, false);
    // An inverted rate is time divided by the count, here 1,536 sample-channels a frame, so the
    // value is in seconds.
    state.counters["ns_per_sample_channel"] = benchmark::Counter(
        double(state.iterations()) * 256.0 * 6.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VuMeterSixChannels);

// Drops the captured data, so the figure holds no cost of a consumer.
int32_t Discard(const void*, uint32_t, void*) {
    return 0;
}

void BM_CaptureTo24kHz(benchmark::State& state) {
    Alone a(SampleCapture::GetDescriptor(), 2, 2, nullptr);
    SampleCapture::StartParams p{24000.0f, 2.0f, 0.0f, Discard, nullptr};
    // The capture is started before the first frame, and the loop then feeds it 512 input samples
    // a frame over two channels.
    a.Event(SampleCapture::EVENT_START, &p);
    uint32_t frame = 0;
    for (auto _ : state)
        a.Frame(frame++, false);
    state.counters["ns_per_input_sample"] = benchmark::Counter(
        double(state.iterations()) * 256.0 * 2.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureTo24kHz);

} // namespace
