// The legacy library's mixer: 64 voices, each a looped 16-bit PCM sound
// resampled at a step of 1.13 through the low-pass and the high-pass, panned
// between two speakers, mixed into six outputs per 256-sample frame, with
// the linear and the cubic resampler. Beside it, the resampling kernels
// alone against the references on the same mono ratio (libsamplerate's
// SRC_LINEAR for the linear kernel, libsoxr's quick cubic quality for the
// cubic one), and the speech decoder.
//
// Counters: core_share (of one core, the mix at 48 kHz, the speech decoder
// at 22,050 Hz) and, for the kernels, items_per_second (output samples).
#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselSpeech.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kVoices = 64;
// The step in 16.16 fixed point: 1.13 * 65536 is 74055.68, cut to 74055. kRatio is taken from the
// cut value, so libsamplerate runs at the ratio the kernels use, about 0.885.
constexpr uint32_t kStep = uint32_t(1.13 * 65536.0);
constexpr double kRatio = 65536.0 / double(kStep); // output per input sample

// Eight full sine periods fit in the 8192 samples, 1024 each, so the wave joins up without a jump
// where the loop returns to the start.
std::vector<int16_t> LoopSound() {
    std::vector<int16_t> s(8192);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(9000.0 * std::sin(double(i) * 2.0 * M_PI * 8.0 / double(s.size())));
    return s;
}

// Brings the library up from a stopped state: the voice count is set before TamselStart, and the
// voices are set up after it. The nodes are given pointers into sound, and Mix keeps that vector
// alive until after TamselStop.
void StartMix(uint8_t quality, const std::vector<int16_t>& sound) {
    if (TamselIsRunning()) TamselStop();
    TamselConfig c;
    TamselGetConfig(&c);
    c.voiceCount = kVoices;
    TamselSetConfig(&c);
    TamselStart();
    TamselSetResampleQuality(quality);
    const int32_t n = int32_t(sound.size());
    const auto* data = reinterpret_cast<const uint8_t*>(sound.data());
    for (int v = 0; v < kVoices; ++v) {
        TamselCreateVoiceNodes(v, 8, kTamselInMemory, data, data, nullptr, 0, 1, n, 0, n - 1, 0, 0,
                               uint32_t(2 * n));
        TamselSetResampleStep(v, kStep);
        TamselSetLowpass(v, 0.6f);
        TamselSetVoiceHighpass(v, 120);
        TamselMixerVoice* m = TamselMixerVoiceAt(v);
        // Each voice feeds two neighbouring outputs of the first five, wrapping round: voice 4
        // uses 4 and 0.
        m->targetGain[v % 5] = 0.7f;
        m->targetGain[(v + 1) % 5] = 0.3f;
        TamselStartVoiceState(v);
    }
}

void Mix(benchmark::State& state, uint8_t quality) {
    const std::vector<int16_t> sound = LoopSound();
    StartMix(quality, sound);
    std::vector<float> out[6];
    float* pointers[6];
    for (int c = 0; c < 6; ++c) {
        out[c].assign(256, 0.0f);
        pointers[c] = out[c].data();
    }
    for (auto _ : state) {
        TamselMix(pointers, 256);
        benchmark::DoNotOptimize(out[0][17]);
    }
    // An iteration makes 256 / 48000 s, about 5.33 ms, of sound. The inverted rate is time spent
    // per second of sound, so 0.533 ms per iteration shows as 0.1.
    state.counters["core_share"] =
        benchmark::Counter(double(state.iterations()) * 256.0 / 48000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    TamselStop();
}

void BM_MixLinear(benchmark::State& state) {
    Mix(state, 25);
}
void BM_MixCubic(benchmark::State& state) {
    Mix(state, 50);
}
BENCHMARK(BM_MixLinear);
BENCHMARK(BM_MixCubic);

// ---- Kernels against the references ----

constexpr int kOut = 4096;

std::vector<float> Input() {
    // Producing 4096 samples moves the read position by about 4628; the 16 extra leave room for
    // the offset of one in Kernel and for neighbours used in interpolation.
    std::vector<float> in(size_t(kOut * 1.13) + 16);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.05));
    return in;
}

void Kernel(benchmark::State& state, TamselResampleKernel kernel) {
    const std::vector<float> in = Input();
    std::vector<float> out(kOut);
    for (auto _ : state) {
        TamselResampleCursor cursor = {0, 0};
        // Starting at in + 1 leaves a readable sample before the first position. The step is split
        // into whole samples, 74055 >> 16 = 1, and a 32-bit fraction: the left shift drops the
        // whole part and leaves 8519 / 65536, about 0.13.
        kernel(kOut, in.data() + 1, out.data(), &cursor, kStep >> 16, kStep << 16);
        benchmark::DoNotOptimize(out[100]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOut);
}

void BM_KernelLinear(benchmark::State& state) {
    Kernel(state, (TamselFeatureFlags() & 2u) != 0 ? TamselResampleLinearSse : TamselResampleLinear);
}
void BM_KernelCubic(benchmark::State& state) {
    Kernel(state, (TamselFeatureFlags() & 2u) != 0 ? TamselResampleCubicSse : TamselResampleCubic);
}
BENCHMARK(BM_KernelLinear);
BENCHMARK(BM_KernelCubic);

void BM_LibsamplerateLinear(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> out(kOut);
    int error = 0;
    SRC_STATE* src = src_new(SRC_LINEAR, 1, &error);
    for (auto _ : state) {
        SRC_DATA d = {};
        d.data_in = in.data();
        d.input_frames = long(in.size());
        d.data_out = out.data();
        d.output_frames = kOut;
        d.src_ratio = kRatio;
        src_process(src, &d);
        // The reset clears the history, so each iteration starts from the same state without
        // paying for a new src_new.
        src_reset(src);
        benchmark::DoNotOptimize(out[100]);
    }
    src_delete(src);
    state.SetItemsProcessed(int64_t(state.iterations()) * kOut);
}
BENCHMARK(BM_LibsamplerateLinear);

void BM_SoxrQuickCubic(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> out(kOut + 64);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
    soxr_error_t error = nullptr;
    // The rates are given as input to output, 1.13 to 1, and the null I/O specification means the
    // default format, interleaved float.
    soxr_t soxr = soxr_create(1.13, 1.0, 1, &error, nullptr, &quality, nullptr);
    for (auto _ : state) {
        size_t done = 0, made = 0;
        soxr_process(soxr, in.data(), in.size(), &done, out.data(), out.size(), &made);
        soxr_clear(soxr);
        benchmark::DoNotOptimize(out[100]);
    }
    soxr_delete(soxr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kOut);
}
BENCHMARK(BM_SoxrQuickCubic);

// ---- Speech ----

void BM_Speech(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<uint8_t> coded(200000);
    for (uint8_t& b : coded)
        b = uint8_t(rng());
    coded[0] = 0x30; // a mild header: full bandwidth, a high threshold
    auto* d = static_cast<TamselSpeechDecoder*>(std::calloc(1, sizeof(TamselSpeechDecoder)));
    std::vector<float> out(kTamselSpeechFrameSamples);
    int64_t samples = 0;
    for (auto _ : state) {
        // The decoder starts zeroed by calloc, so the first iteration takes this branch; later
        // ones take it again whenever limit is back at 0, which restarts the same coded data.
        if (d->limit == 0) {
            d->firstFrame = 1;
            TamselSpeechStart(d, coded.data(), int32_t(coded.size()), kTamselSpeechFrameSamples * 400,
                              uint32_t(coded.size()));
        }
        // The returned count is summed, so core_share rests on the samples reported by the decoder
        // rather than on an assumed full frame.
        samples += TamselSpeechRead(d, out.data(), kTamselSpeechFrameSamples);
        benchmark::DoNotOptimize(out[7]);
    }
    std::free(d);
    state.counters["core_share"] = benchmark::Counter(
        double(samples) / 22050.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Speech);

} // namespace
