// One 256-sample frame of a game-sized mix: 64 source voices (half mono,
// half stereo) send into four six-channel bus SubMixes, which send into the
// six-channel "Master"; the master output goes through the output write
// path (6 -> 2 fold, interleave, clamp, 16-bit conversion). Every other
// frame each source's send gain changes, so those frames ramp. Beside it, a
// plain reference does the same arithmetic in straight loops.
//
// Counters: us_per_frame, realtime_fraction (of the 5.33 ms a frame lasts at
// 48 kHz), reference_us_per_frame and vs_reference (engine / reference).
#include "audio/engine/core/Dsp.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace xj::audio::core;

constexpr uint32_t kSources = 64;
constexpr uint32_t kBuses = 4;
// A power of two, because offsets wrap with the mask kTableSamples - 1. A voice moves on 256
// samples per frame, so it is back at its start after 16 frames.
constexpr uint32_t kTableSamples = 4096;
constexpr double kFrameSeconds = 256.0 / 48000.0;

// Source signal: a table read at a per-voice offset.
alignas(16) float gTable[kTableSamples + kFrameSamples];

// Fills the table and the kFrameSamples entries past its end. A read may start as late as index
// 4,095 and still copies a whole frame without wrapping, so the tail has to hold signal as well.
void FillTable() {
    for (uint32_t i = 0; i < kTableSamples + kFrameSamples; ++i)
        gTable[i] = 0.25f * std::sin(float(i) * 0.0613f) + 0.05f * std::sin(float(i) * 0.71f);
}

// Gives one gain for two frames, then the other: voice 0 gets 0.7 in frames 0 and 1 and 0.5 in
// frames 2 and 3. Both mixers ask on even frames, so from frame 2 on each request differs from the
// one before, and the odd frame after it holds its gain. The voice term gives each voice its own
// pair, 0.637 and 0.563 for voice 63.
float GainFor(uint32_t voice, uint32_t frame) {
    return ((frame / 2) & 1) ? 0.5f + 0.001f * float(voice) : 0.7f - 0.001f * float(voice);
}

// ---- Engine -----------------------------------------------------------------

struct TableSource : PlugIn {
    uint32_t mOffset;
};

uint32_t SourceSize(const VoiceEntry*) {
    return sizeof(TableSource);
}
// params points to the start offset, which is copied into the instance. From then on the instance
// moves its own offset and the caller's value stays as it was.
bool SourceCreate(PlugIn* p, const void* params) {
    static_cast<TableSource*>(p)->mOffset = *static_cast<const uint32_t*>(params);
    return true;
}
// Writes straight into the context's input set, where the next plug-in of the voice reads, so no
// buffer swap is needed. The second channel reads 97 samples ahead of the first, which makes the
// two differ.
uint32_t SourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<TableSource*>(p);
    for (uint32_t c = 0; c < s->mOutputChannels; ++c)
        std::memcpy(ctx->GetInput()->GetChannel(c), gTable + ((s->mOffset + c * 97) & (kTableSamples - 1)),
                    kFrameSamples * sizeof(float));
    // Keeps the offset below kTableSamples: 3,900 + 256 = 4,156 wraps to 60.
    s->mOffset = (s->mOffset + kFrameSamples) & (kTableSamples - 1);
    return 1;
}

// The output plug-in's write path, with the same kernel calls, into a
// stereo 16-bit frame.
alignas(16) float gInterleaved[6 * kFrameSamples];
// Has room for six channels, of which the stereo path fills the first 2 * kFrameSamples entries.
alignas(16) int16_t gDevice[6 * kFrameSamples];

uint32_t WriterSize(const VoiceEntry*) {
    return sizeof(PlugIn);
}
bool WriterCreate(PlugIn*, const void*) {
    return true;
}
// The fold writes to the output set, while the interleave takes its two channels from the input
// set, so the swap has to stand between them.
uint32_t WriterProcess(PlugIn*, FrameContext* ctx, bool) {
    float* destination[6];
    const float* source[6];
    for (uint32_t c = 0; c < 6; ++c) {
        destination[c] = ctx->GetOutput()->GetChannel(c);
        source[c] = ctx->GetInput()->GetChannel(c);
    }
    ConvertChannels(destination, source, 1.0f, 2, 6, kFrameSamples);
    ctx->SwapBuffers();
    InterleaveChannels(gInterleaved, ctx->GetInput()->mData, ctx->GetInput()->mChannelStride, 2,
                       kFrameSamples);
    // Sums of many voices can pass full scale, so the clamp comes before the conversion to 16
    // bits.
    ClampSamples(gInterleaved, -1.0f, 1.0f, 2 * kFrameSamples);
    FloatToInt16(gDevice, gInterleaved, 2 * kFrameSamples);
    return 1;
}

PlugInDescriptor Descriptor(const char* name, InstanceSizeFunction size, CreateFunction create,
                            ProcessFunction process, uint32_t id) {
    PlugInDescriptor d{};
    d.mName = name;
    d.mInstanceSize = size;
    d.mCreate = create;
    d.mProcess = process;
    d.mId = id;
    d.mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 0);
    return d;
}

// Builds the voice graph once and then runs one mixer frame per call. The plug-in descriptors and
// start offsets are members because their addresses go into the voice entries; they live until the
// destructor body has taken the system down.
class Engine {
public:
    Engine() {
        system_ = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
        system_->SetSampleRate(48000.0f);
        context_ = FrameContext::Create(system_);
        system_->Lock();
        SubMixParams masterName{"Master"};
        const VoiceEntry master[2] = {{&masterName, SubMix::GetDescriptor(), 6}, {nullptr, &writer_, 6}};
        // The first argument rises along the signal path: 10 for the sources, 200 to 203 for the
        // buses and 255 for the master.
        Voice::Create(255, 2, master, nullptr, system_);
        static const char* const kBusNames[kBuses] = {"Bus 0", "Bus 1", "Bus 2", "Bus 3"};
        for (uint32_t b = 0; b < kBuses; ++b) {
            SubMixParams name{kBusNames[b]};
            const VoiceEntry bus[2] = {{&name, SubMix::GetDescriptor(), 6},
                                       {nullptr, Send::GetDescriptor(), 6}};
            PlugIn** instances = nullptr;
            Voice::Create(uint8_t(200 + b), 2, bus, &instances, system_);
            Send::ConnectByNameParams toMaster{"Master"};
            // instances is indexed like the entry array, so 1 is the Send. The connection is made
            // by name, so the string has to equal the one given to the target SubMix.
            instances[1]->HandleEvent(Send::EVENT_CONNECTBYNAME, &toMaster);
        }
        for (uint32_t v = 0; v < kSources; ++v) {
            // Spreads the starting points over the table: voice 11 gives 4,279, which wraps to
            // 183.
            offsets_[v] = (v * 389u) & (kTableSamples - 1);
            // Odd voices are stereo. As the bus is v % 4, buses 0 and 2 receive mono voices and
            // buses 1 and 3 stereo ones, 16 each.
            const uint8_t channels = (v & 1) ? 2 : 1;
            const VoiceEntry voice[2] = {{&offsets_[v], &source_, channels},
                                         {nullptr, Send::GetDescriptor(), channels}};
            PlugIn** instances = nullptr;
            Voice::Create(10, 2, voice, &instances, system_);
            sends_[v] = instances[1];
            Send::ConnectByNameParams toBus{kBusNames[v % kBuses]};
            sends_[v]->HandleEvent(Send::EVENT_CONNECTBYNAME, &toBus);
        }
        system_->Unlock();
        // This uses up frame 0, so the first measured frame is number 1, which sets no gains.
        Frame(); // voices, registrations and connections take effect
    }
    // The context was created from the system, so it goes first.
    ~Engine() {
        FrameContext::Destroy(context_);
        System::DestroyInstance();
    }

    // Gains are set under the lock before Process runs. The voice list and count are read after
    // Process, so that they are current for this mix, and time advances last, so the mix gets the
    // time of the frame it renders.
    void Frame() {
        if ((frame_ & 1) == 0) {
            system_->Lock();
            for (uint32_t v = 0; v < kSources; ++v)
                sends_[v]->SetParameter(Send::ATTRIBUTE_SETGAIN, GainFor(v, frame_));
            system_->Unlock();
        }
        system_->Process();
        MixContext mix{};
        mix.mEngineTime = system_->GetTime();
        mix.mVoiceList = system_->GetVoiceList();
        mix.mVoiceCount = system_->GetVoiceCount();
        mix.mSampleRate = system_->GetSampleRate();
        MixVoices(context_, &mix);
        system_->AdvanceTime();
        ++frame_;
    }

private:
    System* system_ = nullptr;
    FrameContext* context_ = nullptr;
    uint32_t frame_ = 0;
    uint32_t offsets_[kSources];
    PlugIn* sends_[kSources];
    PlugInDescriptor source_ = Descriptor("TableSource", SourceSize, SourceCreate, SourceProcess, 0x54616231);
    PlugInDescriptor writer_ = Descriptor("Writer", WriterSize, WriterCreate, WriterProcess, 0x57727431);
};

// ---- Reference ----------------------------------------------------------------

class Reference {
public:
    // The offsets follow the engine's formula. Current and previous gain start equal, so frame 0
    // has a step of zero.
    Reference() {
        for (uint32_t v = 0; v < kSources; ++v) {
            offset_[v] = (v * 389u) & (kTableSamples - 1);
            gain_[v] = previous_[v] = GainFor(v, 0);
        }
    }

    void Frame() {
        if ((frame_ & 1) == 0)
            for (uint32_t v = 0; v < kSources; ++v)
                gain_[v] = GainFor(v, frame_);
        for (uint32_t v = 0; v < kSources; ++v) {
            float* bus = bins_[v % kBuses];
            const uint32_t channels = (v & 1) ? 2 : 1;
            for (uint32_t c = 0; c < channels; ++c)
                std::memcpy(in_[c], gTable + ((offset_[v] + c * 97) & (kTableSamples - 1)), sizeof(in_[c]));
            offset_[v] = (offset_[v] + kFrameSamples) & (kTableSamples - 1);
            // Mono reaches the centre, stereo the front pair.
            const uint32_t targets[2] = {channels == 1 ? 1u : 0u, 2u};
            // The factor is 1/65. The gain starts at the last frame's value, takes 64 steps over
            // the first 64 samples and then holds; for a change from 0.7 to 0.5 a step is about
            // -0.0031.
            const float step = (gain_[v] - previous_[v]) * 0.015384615f;
            for (uint32_t c = 0; c < channels; ++c) {
                float* out = bus + targets[c] * kFrameSamples;
                float g = previous_[v];
                for (uint32_t k = 0; k < kFrameSamples; ++k) {
                    out[k] += g * in_[c][k];
                    if (k < 64) g += step;
                }
            }
            // The next frame starts from the gain asked for here. On odd frames the two are equal,
            // so the step is zero.
            previous_[v] = gain_[v];
        }
        // The buses are cleared as they are summed, because the voices add into them again in the
        // next frame.
        for (uint32_t b = 0; b < kBuses; ++b) {
            for (uint32_t i = 0; i < 6 * kFrameSamples; ++i) {
                master_[i] += bins_[b][i];
                bins_[b][i] = 0.0f;
            }
        }
        // 6 -> 2: L = 0.707 C + L + Ls, R = 0.707 C + R + Rs; interleave,
        // clamp and convert.
        const float* m = master_;
        // Channels lie kFrameSamples apart in the order L, C, R, Ls, Rs. The sixth is summed into
        // the master but takes no part in the fold.
        for (uint32_t k = 0; k < kFrameSamples; ++k) {
            const float centre = 0.707f * m[kFrameSamples + k];
            float l = centre + m[k] + m[3 * kFrameSamples + k];
            float r = centre + m[2 * kFrameSamples + k] + m[4 * kFrameSamples + k];
            l = l < -1.0f ? -1.0f : (l > 1.0f ? 1.0f : l);
            r = r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
            device_[2 * k] = int16_t(std::lrintf(l * 32767.0f));
            device_[2 * k + 1] = int16_t(std::lrintf(r * 32767.0f));
        }
        std::memset(master_, 0, sizeof(master_));
        ++frame_;
    }

    const int16_t* Device() const { return device_; }

private:
    uint32_t frame_ = 0;
    uint32_t offset_[kSources];
    float gain_[kSources];
    float previous_[kSources];
    alignas(16) float in_[2][kFrameSamples];
    alignas(16) float bins_[kBuses][6 * kFrameSamples] = {};
    alignas(16) float master_[6 * kFrameSamples] = {};
    int16_t device_[2 * kFrameSamples];
};

// frames must not be zero, since the elapsed time is divided by it.
double MicrosecondsPerFrame(Reference& reference, uint32_t frames) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t f = 0; f < frames; ++f) {
        reference.Frame();
        benchmark::DoNotOptimize(reference.Device());
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

void BM_AudioMixReference(benchmark::State& state) {
    FillTable();
    Reference reference;
    for (auto _ : state) {
        reference.Frame();
        benchmark::DoNotOptimize(reference.Device());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Times 2,000 reference frames before the engine is built, then the engine. The clock is read by
// hand around the loop because the counters need the mean as a number inside this function.
void BM_AudioMixEngine(benchmark::State& state) {
    FillTable();
    Reference reference;
    const double referenceUs = MicrosecondsPerFrame(reference, 2000);
    Engine engine;
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        engine.Frame();
        benchmark::DoNotOptimize(gDevice);
        ++frames;
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    const double us = frames ? elapsed.count() / double(frames) : 0.0;
    state.counters["us_per_frame"] = us;
    // A frame lasts about 5,333 microseconds, so a mean of 533 gives 0.1.
    state.counters["realtime_fraction"] = us / (kFrameSeconds * 1e6);
    state.counters["reference_us_per_frame"] = referenceUs;
    state.counters["vs_reference"] = referenceUs > 0.0 ? us / referenceUs : 0.0;
}

} // namespace

BENCHMARK(BM_AudioMixReference);
BENCHMARK(BM_AudioMixEngine);
