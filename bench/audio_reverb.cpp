// The reverbs' and the compressor's cost.
//
// BM_Convolution/B: the partitioned convolution engine over a 96,000-sample
// stereo response (two inputs, two response channels, two outputs) at block
// sizes 1,024 and 4,096, frame by frame. Counters: ns_per_frame; with FFTW
// present (scripts/deps.sh --bench), reference_ns, a uniformly partitioned
// overlap-add over FFTW's single-precision real transforms with the same B,
// P and channels (FFTW_MEASURE) per 256 samples, and speed_vs_reference
// (reference / engine; the goal is at least 0.7); peak_vs_mean, the costliest
// step of a block over the block's mean step (the goal is at most 2).
//
// BM_ReverbModel1Stereo and BM_Compressor1Six: the plug-in beside a plain
// reference doing the same arithmetic in straight loops; vs_reference is
// plug-in / reference (the goal is at most 1.5).
#include "audio/engine/core/ConvolutionEngine.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Dynamics.h"
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/plugins/writers/ImpulseResponseWriter.h"
#include "core/Allocator.h"

#include <benchmark/benchmark.h>

#if TM_BENCH_FFTW
#include <fftw3.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace xj::audio::core;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kResponse = 96000;

// Provides what a plug-in needs to run outside a voice. context keeps a pointer to the mix member,
// so a Core must not be copied or moved.
struct Core {
    Core() {
        system = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x10000);
        system->SetSampleRate(48000.0f);
        context = FrameContext::Create(system);
        mix.mSampleRate = 48000.0f;
        context->mMixContext = &mix;
        FrameScratch::Attach(system);
    }
    ~Core() {
        FrameContext::Destroy(context);
        System::DestroyInstance();
    }
    System* system;
    FrameContext* context;
    MixContext mix{};
};

// Repeatable noise from a 32-bit linear congruential generator that relies on unsigned
// wrap-around. The upper 24 bits, divided by 2^23 and lowered by 1, run from -1 to just below 1. A
// positive decay is the number of samples in which the level falls to 1/e, so 20,000 leaves about
// 0.008 at the end of a 96,000-sample response; zero keeps the level constant.
std::vector<float> Noise(uint32_t n, uint32_t seed, float decay) {
    std::vector<float> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = (float(x >> 8) / 8388608.0f - 1.0f) * (decay > 0 ? std::exp(-float(i) / decay) : 1.0f);
    }
    return v;
}

#if TM_BENCH_FFTW
// Uniformly partitioned overlap-add: per block one forward transform per
// input, P complex multiply-accumulates and one inverse per output.
struct FftwReference {
    // Transforms both responses once, partition by partition. They must have the same length,
    // because the partition count comes from h[0].
    FftwReference(uint32_t b, const std::vector<std::vector<float>>& h) : b(b) {
        // A block of b samples convolved with a partition of b samples gives 2b - 1, so a length
        // of 2b keeps the result from wrapping onto itself. A real transform of that length has b
        // + 1 bins.
        n = 2 * b;
        bins = b + 1;
        // Rounded up: 96,000 samples make 94 partitions at b = 1,024, the last one holding 768
        // samples, and 24 at b = 4,096.
        p = uint32_t((h[0].size() + b - 1) / b);
        time = fftwf_alloc_real(n);
        spectrum = fftwf_alloc_complex(bins);
        // FFTW_MEASURE overwrites time and spectrum while it plans, so both plans are made before
        // data goes in.
        forward = fftwf_plan_dft_r2c_1d(int(n), time, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(int(n), spectrum, time, FFTW_MEASURE);
        for (uint32_t c = 0; c < 2; ++c) {
            response[c].resize(size_t(p) * bins * 2);
            history[c].assign(size_t(p) * bins * 2, 0.0f);
            overlap[c].assign(b, 0.0f);
            for (uint32_t j = 0; j < p; ++j) {
                std::memset(time, 0, n * sizeof(float));
                // The second condition leaves the rest of the last partition at zero. Dividing by
                // n here makes up for FFTW's inverse, which does not normalise, so Block needs no
                // scaling.
                for (uint32_t k = 0; k < b && j * b + k < h[c].size(); ++k)
                    time[k] = h[c][j * b + k] / float(n);
                fftwf_execute(forward);
                std::memcpy(&response[c][size_t(j) * bins * 2], spectrum, bins * 8);
            }
        }
    }
    ~FftwReference() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(spectrum);
    }
    // Takes b samples per channel. Each output is built from its own channel's input and response,
    // without cross terms.
    void Block(const float* const in[2], float* const out[2]) {
        for (uint32_t c = 0; c < 2; ++c) {
            std::memcpy(time, in[c], b * sizeof(float));
            std::memset(time + b, 0, b * sizeof(float));
            fftwf_execute(forward);
            std::memcpy(&history[c][size_t(slot) * bins * 2], spectrum, bins * 8);
        }
        for (uint32_t c = 0; c < 2; ++c) {
            // spectrum doubles as the accumulator. That works because the input spectra are
            // already in history, and it is cleared for each output because the inverse destroys
            // its contents.
            float* acc = reinterpret_cast<float*>(spectrum);
            std::memset(acc, 0, bins * 8);
            for (uint32_t j = 0; j < p; ++j) {
                // Partition j meets the input of j blocks ago. Adding p keeps the unsigned index
                // from going below zero: with p = 94, slot 0 and j = 1 read slot 93.
                const float* x = &history[c][size_t((slot + p - j) % p) * bins * 2];
                const float* hh = &response[c][size_t(j) * bins * 2];
                for (uint32_t k = 0; k < 2 * bins; k += 2) {
                    acc[k] += x[k] * hh[k] - x[k + 1] * hh[k + 1];
                    acc[k + 1] += x[k] * hh[k + 1] + x[k + 1] * hh[k];
                }
            }
            fftwf_execute(inverse);
            // The first half is completed by the tail of the previous block. That tail must be
            // used before the copy below replaces it with the second half.
            for (uint32_t k = 0; k < b; ++k)
                out[c][k] = time[k] + overlap[c][k];
            std::memcpy(overlap[c].data(), time + b, b * sizeof(float));
        }
        slot = (slot + 1) % p;
    }
    uint32_t b, n, bins, p, slot = 0;
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
    std::vector<float> response[2], history[2], overlap[2];
};
#endif

// Puts the clock around Process alone, so the input copies stay out of the result, and adds each
// time to the step of the block it belongs to.
void BM_Convolution(benchmark::State& state) {
    const uint32_t b = uint32_t(state.range(0));
    Core core;
    const std::vector<std::vector<float>> h = {Noise(kResponse, 1, 20000.0f), Noise(kResponse, 2, 20000.0f)};
    ImpulseResponseLayout layout;
    layout.mBlockSize = b;
    layout.mKeptBandwidth = b;
    layout.mBigEndian = false;
    std::vector<uint8_t> file = WriteImpulseResponse(h, layout);
    ConvolutionEngine engine;
    engine.Clear();
    engine.SetChannels(2, 2);
    engine.Load(256, b, b, 2 * b + 2, 2, int32_t(kResponse), reinterpret_cast<int16_t*>(file.data() + 48), 0);
    alignas(16) static float in[2 * 256], out[2 * 256];
    const std::vector<float> x = Noise(1 << 16, 3, 0.0f);
    BufferSet inSet{nullptr, in, 0, 256, 2}, outSet{nullptr, out, 0, 256, 2};
    const uint32_t steps = b / 256;
    std::vector<double> stepTime(steps, 0.0);
    uint32_t at = 0, frames = 0;
    for (auto _ : state) {
        std::memcpy(in, &x[at], 256 * sizeof(float));
        std::memcpy(in + 256, &x[at + 128], 256 * sizeof(float));
        // Wraps at 65,024. The highest start is 64,768, and the second channel then reads up to
        // 384 samples further, still inside the 65,536.
        at = (at + 256) % ((1 << 16) - 512);
        // Taken before Process, so the time is booked to the step that ran.
        const uint32_t step = engine.mStep;
        const auto t0 = Clock::now();
        engine.Process(&inSet, &outSet);
        stepTime[step] += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(out[0]);
        ++frames;
    }
    double total = 0, peak = 0;
    for (double t : stepTime) {
        total += t;
        peak = t > peak ? t : peak;
    }
    // Peak and mean compare sums over the whole run per step, so a single slow frame weighs little
    // in a long run.
    const double mean = total / steps;
    state.counters["ns_per_frame"] = total / frames;
    state.counters["peak_vs_mean"] = mean > 0 ? peak / mean : 0.0;
#if TM_BENCH_FFTW
    // Built after the engine's loop and before the next clock reading, so FFTW's planning is in
    // neither timing.
    FftwReference reference(b, h);
    std::vector<float> l(b), r(b), ol(b), orr(b);
    const float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    const uint32_t blocks = 64;
    const auto t0 = Clock::now();
    for (uint32_t k = 0; k < blocks; ++k) {
        std::memcpy(l.data(), &x[(k * b) % 32768], b * sizeof(float));
        std::memcpy(r.data(), &x[(k * b + 128) % 32768], b * sizeof(float));
        reference.Block(ins, outs);
        benchmark::DoNotOptimize(ol[0]);
    }
    // A block spans b / 256 frames, so at b = 4,096 the time is divided by 64 * 16 = 1,024 to
    // match the engine's figure per frame.
    const double referenceFrame =
        std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (double(blocks) * steps);
    state.counters["reference_ns"] = referenceFrame;
    state.counters["speed_vs_reference"] = referenceFrame / (total / frames);
#endif
    engine.Destroy();
}
BENCHMARK(BM_Convolution)->Arg(1024)->Arg(4096);

// Sets up a plug-in by hand, without a voice. memory owns the instance, so it must outlive the
// returned pointer and not be resized. mCreate comes last, when the system, descriptor and channel
// counts are in place.
PlugIn* Build(Core& core, const PlugInDescriptor* d, uint8_t inputs, uint8_t outputs,
              std::vector<uint8_t>& memory) {
    const VoiceEntry entry{nullptr, d, outputs};
    memory.assign(d->mInstanceSize(&entry) + 16, 0);
    // Rounding up to 16 bytes moves the start by at most 15, which the 16 spare bytes cover.
    auto* p = reinterpret_cast<PlugIn*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
    PlugIn::Construct(p);
    p->mSystem = core.system;
    p->mDescriptor = d;
    p->mInputChannels = inputs;
    p->mOutputChannels = outputs;
    d->mCreate(p, nullptr);
    return p;
}

void SetNow(Core& core, PlugIn* p, uint32_t index, float value) {
    core.system->Lock();
    p->SetParameter(index, value);
    core.system->Unlock();
}

// Returns the mean nanoseconds per frame, with the system's Process and the input copies included.
// Channel c reads 64 * c samples ahead, so the channels carry different signals. Reads start below
// 30,000 and take 256 samples, which the callers' 30,720 cover.
double RunPlugIn(Core& core, PlugIn* p, uint32_t inputs, const std::vector<float>& x, uint32_t frames) {
    const auto t0 = Clock::now();
    for (uint32_t f = 0; f < frames; ++f) {
        core.system->Process();
        core.context->ResetBufferSets();
        for (uint32_t c = 0; c < inputs; ++c)
            std::memcpy(core.context->GetInput()->GetChannel(c), &x[(f * 256 + c * 64) % 30000], 256 * 4);
        // The last argument is true for the first frame of each call, so once in 64 frames in the
        // benchmarks below.
        p->mDescriptor->mProcess(p, core.context, f == 0);
        benchmark::DoNotOptimize(core.context->GetInput()->GetChannel(0)[0]);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / frames;
}

// Six combs with low-passed feedback and two allpasses, in straight loops.
double ReverbReference(const ReverbModel1* r, const std::vector<float>& x, uint32_t frames) {
    // Delays, filter values and gains come from the plug-in, but the lines start silent. The combs
    // run side by side on one input, and their sum feeds both allpasses, one for each output.
    std::vector<float> comb[6], ap[2];
    uint32_t pos[6] = {}, apos[2] = {};
    float state[6] = {};
    for (uint32_t j = 0; j < 6; ++j)
        comb[j].assign(r->mCombDelay[j] + 2, 0.0f);
    for (uint32_t k = 0; k < 2; ++k)
        ap[k].assign(r->mAllpassDelay[k], 0.0f);
    alignas(16) float sum[256], out[2][256];
    const auto t0 = Clock::now();
    for (uint32_t f = 0; f < frames; ++f) {
        const float* in = &x[(f * 256) % 30000];
        for (uint32_t j = 0; j < 6; ++j) {
            const float q = r->mLowPass[j], fb = r->mFeedback[j];
            std::vector<float>& line = comb[j];
            const uint32_t len = uint32_t(line.size());
            for (uint32_t n = 0; n < 256; ++n) {
                // Both values are read before the slot is overwritten. d0 was written a full turn
                // of the line ago, mCombDelay + 2 samples, and d1 one sample after it.
                const float d0 = line[pos[j]], d1 = line[(pos[j] + 1) % len];
                const float w = in[n] + q * state[j] + fb * d1;
                state[j] = w;
                line[pos[j]] = w;
                pos[j] = (pos[j] + 1) % len;
                // The line holds samples that are already low-passed. Taking q * d0 from d1 undoes
                // one pass of that filter, so the first echo is the plain input and later ones
                // grow duller. The factor is 1/6, for six combs.
                const float y = 0.16666667f * (d1 - q * d0);
                // The first comb assigns, so sum needs no clearing between frames.
                sum[n] = j == 0 ? y : sum[n] + y;
            }
        }
        for (uint32_t k = 0; k < 2; ++k) {
            const float g = r->mAllpassGain[k], gain = r->mOutputGain;
            std::vector<float>& line = ap[k];
            const uint32_t len = uint32_t(line.size());
            for (uint32_t n = 0; n < 256; ++n) {
                // Adding and then subtracting 1e-18 turns denormals into zero and leaves audible
                // values as they are, so a fading tail does not slow the loop. It depends on the
                // compiler keeping both operations.
                const float d = (line[apos[k]] + 1e-18f) - 1e-18f;
                const float v = (sum[n] - g * d + 1e-18f) - 1e-18f;
                line[apos[k]] = v;
                apos[k] = (apos[k] + 1) % len;
                out[k][n] = gain * (g * v + d);
            }
        }
        benchmark::DoNotOptimize(out[0][0]);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / frames;
}

void BM_ReverbModel1Stereo(benchmark::State& state) {
    Core core;
    std::vector<uint8_t> memory;
    auto* r = static_cast<ReverbModel1*>(Build(core, ReverbModel1::GetDescriptor(), 1, 2, memory));
    SetNow(core, r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, 2.0f);
    const std::vector<float> x = Noise(30720, 4, 0.0f);
    double plugIn = 0;
    uint32_t runs = 0;
    for (auto _ : state) {
        plugIn += RunPlugIn(core, r, 1, x, 64);
        ++runs;
    }
    plugIn /= runs;
    // Runs after the loop because it reads the values the plug-in has been working with, and
    // before the teardown below, while r still exists.
    const double reference = ReverbReference(r, x, 64 * 8);
    state.counters["ns_per_frame"] = plugIn;
    state.counters["reference_ns"] = reference;
    state.counters["vs_reference"] = plugIn / reference;
    // The plug-in is taken down by hand before memory is freed and Core destroys the system.
    r->mOperations->mShutdown(r);
    r->mOperations->mDestroy(r, 0);
}
BENCHMARK(BM_ReverbModel1Stereo);

// The compressor's scalar arithmetic on six channels, grouped.
double CompressorReference(const DynamicsEngine& e0, const std::vector<float>& x, uint32_t frames) {
    // Working on a copy starts the reference from the envelope the plug-in has reached and leaves
    // the plug-in's own state alone.
    DynamicsEngine e = e0;
    alignas(16) float gain[6][256], out[6][256];
    const float invT = 1.0f / e.mOn;
    const auto t0 = Clock::now();
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < 6; ++c) {
            const float* in = &x[(f * 256 + c * 64) % 30000];
            float m = e.mMagnitude[c], t = e.mExponent[c];
            for (uint32_t n = 0; n < 256; ++n) {
                // A running average of the level that keeps 99.7 percent of the old value per
                // sample. The 1e-18 keeps it out of the denormal range in silence.
                m = 0.003000021f * std::fabs(in[n]) + 0.997f * m + 1e-18f;
                if (m > e.mOn) {
                    if (t > e.mSlope) t += e.mAttackStep;
                } else if (m < e.mOff) {
                    // With a release step of -0.1, an exponent of -0.5 becomes -0.4, while -0.05
                    // goes to 0 instead of past it. A level that meets neither condition leaves
                    // the exponent as it is.
                    t = t < e.mReleaseStep ? t - e.mReleaseStep : 0.0f;
                }
                // An exponent of zero means unity gain and avoids the costly pow. At twice mOn, an
                // exponent of -0.75 gives a gain of about 0.59.
                gain[c][n] = t == 0.0f ? 1.0f : float(std::pow(double(m * invT), double(t)));
            }
            e.mMagnitude[c] = m;
            e.mExponent[c] = t;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            // The lowest of the six gains is applied to every channel, so the balance between them
            // does not shift.
            float g = gain[0][n];
            for (uint32_t c = 1; c < 6; ++c)
                g = gain[c][n] < g ? gain[c][n] : g;
            for (uint32_t c = 0; c < 6; ++c)
                out[c][n] = x[(f * 256 + c * 64 + n) % 30000] * g;
        }
        benchmark::DoNotOptimize(out[0][0]);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / frames;
}

void BM_Compressor1Six(benchmark::State& state) {
    // The argument picks the scalar or the vector kernels; the earlier setting is put back at the
    // end.
    const bool previous = SetVectorUnit(state.range(0) != 0);
    Core core;
    std::vector<uint8_t> memory;
    auto* c = static_cast<Compressor1*>(Build(core, Compressor1::GetDescriptor(), 6, 6, memory));
    SetNow(core, c, Compressor1::ATTRIBUTE_SETTHRESHOLD, -20.0f);
    SetNow(core, c, Compressor1::ATTRIBUTE_SETRATIO, 4.0f);
    const std::vector<float> x = Noise(30720, 5, 0.0f);
    RunPlugIn(core, c, 6, x, 64); // into compression
    double plugIn = 0;
    uint32_t runs = 0;
    for (auto _ : state) {
        plugIn += RunPlugIn(core, c, 6, x, 64);
        ++runs;
    }
    plugIn /= runs;
    // Taken after the loop, so the copied state is that of a compressor already at work.
    const double reference = CompressorReference(c->mEngine, x, 64 * 8);
    state.counters["ns_per_frame"] = plugIn;
    state.counters["reference_ns"] = reference;
    state.counters["vs_reference"] = plugIn / reference;
    SetVectorUnit(previous);
}
BENCHMARK(BM_Compressor1Six)->ArgName("vector")->Arg(0)->Arg(1);

} // namespace
