/*
 * Runs Butterworth low-pass and high-pass filters over the frames of audio voices. PrepareFrame
 * reads the parameter slots, decides on bypass and redesigns the coefficients when frequency or
 * order has changed. Gather then collects filters that follow one another, and RunGathered takes
 * them through RunButterworthCascade channel by channel, or ProcessLanes sets eight such channels
 * from several voices side by side. Coefficients and sample histories live in a state block behind
 * each filter record, so a filter may be run by a different path from one frame to the next. That
 * holds because the scalar, four-lane and eight-lane loops add their terms in the same order.
 */
#include "audio/engine/plugins/ButterworthFilters.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kHighestFrequency = 96000.0f;

// The design tables for orders 1 to 4, as floats: binomial coefficients,
// M[N][l][i] = the coefficient of z^-l in (1 - z^-1)^i (1 + z^-1)^(N - i),
// and the analog prototype's polynomial in ascending powers.
struct DesignTables {
    float binomial[5][5];
    float m[5][5][5];
    float prototype[5][5];
};

// Runs at compile time. Row 0 of binomial and m stays zero because n starts at 1, so a reader must
// keep the order at 1 or more, as DesignButterworth does by clamping.
constexpr DesignTables MakeTables() {
    DesignTables t{};
    for (uint32_t n = 1; n <= 4; ++n) {
        for (uint32_t i = 0; i <= n; ++i) {
            // (1 - z)^i (1 + z)^(n - i), z standing for z^-1.
            std::array<int32_t, 5> poly{1, 0, 0, 0, 0};
            // Multiplies in one factor per pass, the first i with a minus sign. For n = 2, i = 1
            // the polynomial goes 1, 0, 0 to 1, -1, 0 to 1, 0, -1, which is 1 - z^2.
            for (uint32_t f = 0; f < n; ++f) {
                const int32_t sign = f < i ? -1 : 1;
                // Descending, so poly[d - 1] is still the value from before this factor; ascending
                // would use coefficients already updated.
                for (int32_t d = 4; d >= 1; --d)
                    poly[d] += sign * poly[d - 1];
            }
            for (uint32_t l = 0; l <= n; ++l)
                t.m[n][l][i] = float(poly[l]);
        }
        // The same product with plus signs only, (1 + z)^n: for n = 2 it gives 1, 2, 1. These are
        // the numerator coefficients before scaling.
        std::array<int32_t, 5> binomial{1, 0, 0, 0, 0};
        for (uint32_t f = 0; f < n; ++f)
            for (int32_t d = 4; d >= 1; --d)
                binomial[d] += binomial[d - 1];
        for (uint32_t l = 0; l <= n; ++l)
            t.binomial[n][l] = float(binomial[l]);
    }
    // Row n holds n + 1 coefficients and the rest are zero. The constant term is 1 in each row,
    // which fixes the prototype's gain at 1 for s = 0.
    const float prototypes[5][5] = {{1.0f},
                                    {1.0f, 1.0f},
                                    {1.0f, 1.414214f, 1.0f},
                                    {1.0f, 2.0f, 2.0f, 1.0f},
                                    {1.0f, 2.613126f, 3.4142139f, 2.613126f, 1.0f}};
    for (uint32_t n = 0; n < 5; ++n)
        for (uint32_t i = 0; i < 5; ++i)
            t.prototype[n][i] = prototypes[n][i];
    return t;
}

constexpr DesignTables kTables = MakeTables();

// Rounded up so that the block State() casts to begins on an 8-byte step from the filter's start.
uint32_t StateOffset() {
    return AlignUp(sizeof(ButterworthFilter), 8);
}

// Must match the layout CreateFilter builds: the record, the state block, then input and output
// histories of five 4-byte floats per channel. If FrameChannels gives 2, the histories take 2 * 2
// * 5 * 4 = 80 bytes.
uint32_t InstanceSize(const VoiceEntry* entry) {
    return StateOffset() + AlignUp(sizeof(ButterworthStateBlock), 8) +
           2 * FrameChannels(entry->mOutputChannels) * 5 * 4;
}

// Fills in the raw instance memory. The order matters: State() needs mStateOffset, and the history
// pointers need mChannels and both offsets, so these are set before the histories are cleared.
bool CreateFilter(PlugIn* instance, ButterworthKind kind) {
    auto* f = static_cast<ButterworthFilter*>(instance);
    PlugIn::Construct(f);
    f->mParameters = f->mSlots;
    f->mSlots[0].mDouble = 0.0;
    // Both defaults mean bypass at common rates. At 48000 Hz the low-pass runs up to 23760 Hz and
    // 96000 lies above that, while the high-pass starts at 240 Hz and 0 lies below.
    f->mSlots[0].mFloat = kind == BUTTERWORTH_LOWPASS ? 96000.0f : 0.0f;
    f->mSlots[1].mDouble = 0.0;
    f->mSlots[1].mFloat = 4.0f;
    f->mFrequency = 0.0f;
    f->mOrder = 0;
    f->mStateOffset = uint16_t(StateOffset());
    f->mKind = kind;
    f->mActive = 0;
    f->mDesigned = 0;
    f->mRunByPrevious = 0;
    ButterworthStateBlock* state = f->State();
    state->mCoefficients = {};
    state->mChannels = uint8_t(FrameChannels(f->mOutputChannels));
    state->mInputOffset = uint16_t(AlignUp(sizeof(ButterworthStateBlock), 8));
    // The output histories directly follow the input histories. With two channels and inputs at
    // byte 48, the outputs start at 48 + 2 * 5 * 4 = 88.
    state->mOutputOffset = uint16_t(state->mInputOffset + state->mChannels * 5 * 4);
    // One clear covers both histories because they are adjacent, hence the factor 2.
    std::memset(state->InputHistory(0), 0, 2 * state->mChannels * 5 * 4);
    f->SetTailLength(450.0f);
    return true;
}

bool CreateLowPass(PlugIn* p, const void*) {
    return CreateFilter(p, BUTTERWORTH_LOWPASS);
}
bool CreateHighPass(PlugIn* p, const void*) {
    return CreateFilter(p, BUTTERWORTH_HIGHPASS);
}

// This frame's bypass decision and design; true when the filter runs.
bool PrepareFrame(ButterworthFilter* f) {
    // Has to run before the filter's coefficients are used in a frame, since the slots may have
    // changed. It also keeps mActive, mFrequency and mOrder in step with the decision taken here.
    ButterworthStateBlock* state = f->State();
    const float rate = f->mSystem->GetSampleRate();
    const float nyquist = rate / 2.0f;
    const float edge = nyquist / 100.0f;
    const bool lowPass = f->mKind == BUTTERWORTH_LOWPASS;
    float frequency = ClampToRange(f->mSlots[ButterworthFilter::ATTRIBUTE_SETFREQUENCY].mFloat, 0.0f,
                                   kHighestFrequency, lowPass ? 96000.0f : 0.0f);
    // The conversion drops the fraction, so a slot value of 2.9 gives order 2.
    const uint32_t order =
        uint32_t(ClampToRange(f->mSlots[ButterworthFilter::ATTRIBUTE_SETORDER].mFloat, 1.0f, 4.0f, 4.0f));

    // Only the end where the filter would pass practically everything leads to bypass. At 48000
    // Hz, nyquist is 24000 and edge 240: the low-pass bypasses above 23760 Hz, the high-pass below
    // 240 Hz.
    const bool bypass = lowPass ? frequency > nyquist - edge : frequency < edge;
    if (bypass) {
        // Cleared once, on the change from running to bypass, so that a later restart begins from
        // silence and not from samples of long before.
        if (f->mActive) std::memset(state->InputHistory(0), 0, 2 * state->mChannels * 5 * 4);
        f->mActive = 0;
        // A bypassed frequency cannot equal a running one at the same sample rate, so storing it
        // here makes the first running frame design again.
        f->mFrequency = frequency;
        return false;
    }
    // The limit in use reads back.
    if (lowPass && frequency < edge) {
        // The opposite end is limited instead of bypassed, because the design breaks down there:
        // at 0 Hz the tangent is 0 and its reciprocal infinite. At 48000 Hz a low-pass request of
        // 10 Hz becomes 240 Hz.
        frequency = edge;
        f->mSlots[ButterworthFilter::ATTRIBUTE_SETFREQUENCY].mFloat = frequency;
    } else if (!lowPass && frequency > nyquist - edge) {
        frequency = nyquist - edge;
        f->mSlots[ButterworthFilter::ATTRIBUTE_SETFREQUENCY].mFloat = frequency;
    }
    f->mActive = 1;
    if (!f->mDesigned || frequency != f->mFrequency || order != f->mOrder) {
        // The histories stay as they are. They hold plain past inputs and outputs, which remain
        // meaningful under new coefficients, so the sound carries on without a restart.
        state->mCoefficients = DesignButterworth(ButterworthKind(f->mKind), order, frequency, rate);
        f->mFrequency = frequency;
        f->mOrder = order;
        f->mDesigned = 1;
    }
    return true;
}

// Runs a gathered cascade over every channel of the frame.
void RunGathered(ButterworthFilter* f, ButterworthFilter* const* run, uint32_t count, FrameContext* context) {
    // The channel count comes from f alone, so the other filters in run need histories for at
    // least as many channels.
    const uint32_t channels = f->State()->mChannels;
    const ButterworthCoefficients* coefficients[kButterworthLongestCascade];
    float* inputs[kButterworthLongestCascade];
    float* outputs[kButterworthLongestCascade];
    for (uint32_t k = 0; k < count; ++k)
        coefficients[k] = &run[k]->State()->mCoefficients;
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t k = 0; k < count; ++k) {
            inputs[k] = run[k]->State()->InputHistory(c);
            outputs[k] = run[k]->State()->OutputHistory(c);
        }
        RunButterworthCascade(in->GetChannel(c), out->GetChannel(c), kFrameSamples, coefficients, inputs,
                              outputs, count);
    }
    // One swap stands for the whole cascade, after the last channel is written. Filters covered by
    // this pass must not swap again, which is why Process returns early for them.
    context->SwapBuffers();
}

// This frame's cascade starting at f (0: nothing to run); fills run.
uint32_t Gather(ButterworthFilter* f, ButterworthFilter** run);

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* f = static_cast<ButterworthFilter*>(instance);
    if (f->mRunByPrevious) {
        // The flag is good for one frame only; left set, the filter would be skipped in the next
        // frame as well.
        f->mRunByPrevious = 0;
        return 1;
    }
    ButterworthFilter* run[kButterworthLongestCascade];
    const uint32_t count = Gather(f, run);
    // With nothing gathered the buffers are not swapped, so the frame's input passes on unchanged.
    if (count > 0) RunGathered(f, run, count, context);
    return 1;
}

// Declared ahead of Process because the two refer to each other: Process calls Gather, and Gather
// hands on Process's address. PrepareFrame goes along as the callback that settles a filter's
// bypass and design.
uint32_t Gather(ButterworthFilter* f, ButterworthFilter** run) {
    return GatherCascade(f, Process, run, kButterworthLongestCascade, PrepareFrame,
                         [](ButterworthFilter* g) { return uint32_t(g->State()->mChannels); });
}

// ---- Voices side by side ---------------------------------------------------

// One channel of one voice's cascade.
struct Stream {
    // The pointers are borrowed: in and out are channel buffers, the others point into the
    // filters' state blocks, where Run8 writes the new histories back.
    const float* in;
    float* out;
    const ButterworthCoefficients* coefficients[kButterworthLongestCascade];
    float* inputs[kButterworthLongestCascade];  // x1..x4
    float* outputs[kButterworthLongestCascade]; // y1..y4
};

// A compiler vector type, not an AVX intrinsic, so one source can be built with 256-bit registers
// or split into narrower ones.
typedef float Floats8 __attribute__((vector_size(32)));

// Indexed by coefficient or age, then filter, then lane. Age 0 is the newest sample, so x[0] is
// x[n-1] and x[3] is x[n-4].
template <uint32_t K> struct Lanes8 {
    Floats8 b[5][K], a[5][K], x[4][K], y[4][K];
    // Each filter's outputs of the step before and of the one before that.
    Floats8 d1[K], d2[K];
};

// One step of eight cascades, one lane each, in the cascade's one-pass plan
// (filter k takes sample t - 2k at step t, the output filter k - 1 gave two
// steps before); each lane does RunButterworth's arithmetic in its order.
// Filters outside [first, last] keep their states.
template <uint32_t K, bool kAll>
__attribute__((always_inline)) inline void Step8(Lanes8<K>& v, const float* in, float* out, uint32_t t,
                                                 uint32_t first, uint32_t last) {
    // Added to each output so that feedback under silence settles near this small value and does
    // not decay into denormal numbers, which many processors handle slowly.
    const float e = 1e-18f;
    const Floats8 tiny = {e, e, e, e, e, e, e, e};
    Floats8 input = {};
    // Sample t of lane l sits at in[8 * t + l]. Past the frame's end the input stays zero, and
    // filter 0 is masked by then, so the zeros never enter its history.
    if (t < kFrameSamples) std::memcpy(&input, in + 8 * t, sizeof input);
#pragma GCC unroll 4
    // Descending, because filter k reads d2[k - 1], which this loop overwrites when it reaches k -
    // 1. Ascending would hand over the output of one step before instead of two.
    for (int32_t k = int32_t(K) - 1; k >= 0; --k) {
        const Floats8 x = k == 0 ? input : v.d2[k - 1];
        // The terms are added one at a time in RunButterworth's order. Float addition is not
        // associative, so regrouping them could change the output bits.
        Floats8 forward = v.b[0][k] * x;
        forward = forward + v.b[1][k] * v.x[0][k];
        forward = forward + v.b[2][k] * v.x[1][k];
        forward = forward + v.b[3][k] * v.x[2][k];
        forward = forward + v.b[4][k] * v.x[3][k];
        Floats8 feedback = v.a[1][k] * v.y[0][k];
        feedback = feedback + v.a[2][k] * v.y[1][k];
        feedback = feedback + v.a[3][k] * v.y[2][k];
        feedback = feedback + v.a[4][k] * v.y[3][k];
        const Floats8 y = (forward - feedback) + tiny;
        // A filter outside the range has no real sample at this step, so shifting its history
        // would push in a false one.
        if (kAll || (uint32_t(k) >= first && uint32_t(k) <= last)) {
            v.x[3][k] = v.x[2][k];
            v.x[2][k] = v.x[1][k];
            v.x[1][k] = v.x[0][k];
            v.x[0][k] = x;
            v.y[3][k] = v.y[2][k];
            v.y[2][k] = v.y[1][k];
            v.y[1][k] = v.y[0][k];
            v.y[0][k] = y;
        }
        // Shifted for masked filters too. Their outputs are never used: filter k first runs at
        // step 2k and reads filter k - 1's output of step 2k - 2, the first step at which that one
        // ran.
        v.d2[k] = v.d1[k];
        v.d1[k] = y;
    }
    // The last filter lags by two steps per filter before it. With K = 4 the lag is 6, so step 6
    // yields output sample 0.
    constexpr uint32_t kSpan = 2 * (K - 1);
    if (t >= kSpan && (kAll || last == K - 1))
        std::memcpy(out + 8 * (t - kSpan), &v.d1[K - 1], sizeof(Floats8));
}

// Loads eight streams into lanes, runs the frame and writes histories and outputs back. The input
// is copied completely before an output row is written, so a stream may have the same buffer for
// both.
template <uint32_t K> __attribute__((always_inline)) inline void Run8(const Stream* const* s) {
    Lanes8<K> v;
    // The lanes' samples side by side, a step's in one load and one store.
    alignas(32) float in[8 * kFrameSamples];
    alignas(32) float out[8 * kFrameSamples];
    const float* inRows[8];
    float* outRows[8];
    for (uint32_t l = 0; l < 8; ++l) {
        inRows[l] = s[l]->in;
        outRows[l] = s[l]->out;
    }
    InterleaveRows(inRows, 8, in, kFrameSamples);
    for (uint32_t k = 0; k < K; ++k)
        for (uint32_t l = 0; l < 8; ++l) {
            const ButterworthCoefficients& c = *s[l]->coefficients[k];
            for (uint32_t i = 0; i < 5; ++i) {
                v.b[i][k][l] = c.b[i];
                v.a[i][k][l] = c.a[i];
            }
            for (uint32_t i = 0; i < 4; ++i) {
                v.x[i][k][l] = s[l]->inputs[k][i];
                v.y[i][k][l] = s[l]->outputs[k][i];
            }
            v.d1[k][l] = v.d2[k][l] = 0.0f;
        }
    constexpr uint32_t kSpan = 2 * (K - 1);
    // Filling: with K = 4, steps 0 and 1 run filter 0, steps 2 and 3 filters 0 to 1, steps 4 and 5
    // filters 0 to 2.
    for (uint32_t t = 0; t < kSpan; ++t)
        Step8<K, false>(v, in, out, t, 0, t / 2);
    for (uint32_t t = kSpan; t < kFrameSamples; ++t)
        Step8<K, true>(v, in, out, t, 0, K - 1);
    // Draining: filter 0 has had its last sample. With K = 4 the six extra steps run filters 1 to
    // 3 twice, 2 to 3 twice and then filter 3 twice, so each filter ends having taken exactly
    // kFrameSamples samples.
    for (uint32_t t = kFrameSamples; t < kFrameSamples + kSpan; ++t)
        Step8<K, false>(v, in, out, t, (t - kFrameSamples) / 2 + 1, K - 1);
    for (uint32_t k = 0; k < K; ++k)
        for (uint32_t l = 0; l < 8; ++l)
            for (uint32_t i = 0; i < 4; ++i) {
                s[l]->inputs[k][i] = v.x[i][k][l];
                s[l]->outputs[k][i] = v.y[i][k][l];
            }
    DeinterleaveRows(out, 8, outRows, kFrameSamples);
}

template <uint32_t K> void Run8Narrow(const Stream* const* s) {
    Run8<K>(s);
}
// Run8 and Step8 are always inlined, so their bodies are compiled here for AVX2. Adding fma to the
// target could let products and sums be fused, which rounds once instead of twice and would break
// the bit match with the scalar loop.
template <uint32_t K> __attribute__((target("avx2"))) void Run8Wide(const Stream* const* s) {
    Run8<K>(s);
}

// Chosen at run time, since AVX2 instructions fault on a processor that lacks them.
template <uint32_t K> void Run8Of(const Stream* const* s) {
    if (HasWideVectorUnit())
        Run8Wide<K>(s);
    else
        Run8Narrow<K>(s);
}

// Eight streams of the same cascade length, side by side.
void RunEight(const Stream* const* s, uint32_t filters) {
    switch (filters) {
    case 1:
        return Run8Of<1>(s);
    case 2:
        return Run8Of<2>(s);
    case 3:
        return Run8Of<3>(s);
    default:
        return Run8Of<4>(s);
    }
}
// The default case above stands for four filters; a longer cascade needs further cases before this
// limit can change.
static_assert(kButterworthLongestCascade == 4);

alignas(16) const float kSilence[kFrameSamples] = {};

// Supplies RunCascadeLanes with the filter-specific parts: gathering, channel count, filling a
// Stream, running one cascade alone, the spare stream and the eight-lane kernel.
void ProcessLanes(PlugIn* const* instances, FrameContext* const* contexts, const bool*, uint32_t lanes,
                  uint32_t* results) {
    // The spare lanes of a short group: silence through zero filters.
    alignas(16) float sink[kFrameSamples];
    const ButterworthCoefficients none{};
    // Two histories per filter, inputs at 2k and outputs at 2k + 1. Several lanes may share this
    // one stream: they compute equal values, and with zero coefficients what is written back has
    // no effect on later output.
    float spareHistories[2 * kButterworthLongestCascade][4] = {};
    Stream spare;
    spare.in = kSilence;
    spare.out = sink;
    for (uint32_t k = 0; k < kButterworthLongestCascade; ++k) {
        spare.coefficients[k] = &none;
        spare.inputs[k] = spareHistories[2 * k];
        spare.outputs[k] = spareHistories[2 * k + 1];
    }
    RunCascadeLanes<ButterworthFilter, Stream, 8, kButterworthLongestCascade, 2 * kMixLanes>(
        instances, contexts, lanes, results, Gather,
        [](ButterworthFilter* f) { return uint32_t(f->State()->mChannels); },
        [](Stream& s, ButterworthFilter* const* run, uint32_t count, uint32_t c, FrameContext* context) {
            s.in = context->GetInput()->GetChannel(c);
            s.out = context->GetOutput()->GetChannel(c);
            for (uint32_t k = 0; k < count; ++k) {
                // These point straight into each filter's state, so the pointers hold only while
                // the gathered instances stay in place.
                s.coefficients[k] = &run[k]->State()->mCoefficients;
                s.inputs[k] = run[k]->State()->InputHistory(c);
                s.outputs[k] = run[k]->State()->OutputHistory(c);
            }
        },
        [](ButterworthFilter* f, ButterworthFilter* const* run, uint32_t count, FrameContext* context) {
            RunGathered(f, run, count, context);
        },
        &spare, RunEight);
}

// Filters that follow one another, run in one pass: at step t filter k (one
// lane each) takes sample t - 2k, the output filter k - 1 gave two steps
// before, so no step waits on the one before and the filters' feedback
// chains, each waiting on its own previous output, overlap. Each lane does
// RunButterworth's arithmetic in its order, so the outputs are the same bits.
class Cascade {
public:
    // Turns per-filter arrays into per-coefficient registers: k_[0] holds b0 of filters 0 to 3,
    // one per lane. n must be 1 to 4, and lanes beyond n keep zero coefficients and histories.
    Cascade(const ButterworthCoefficients* const* k, float* const* inputs, float* const* outputs, uint32_t n)
        : inputs_(inputs), outputs_(outputs), n_(n) {
        alignas(16) float c[9][4] = {}, h[8][4] = {};
        for (uint32_t l = 0; l < n; ++l) {
            for (uint32_t i = 0; i < 5; ++i)
                c[i][l] = k[l]->b[i];
            // a0 is left out because the design makes it 1, so a1 to a4 land in rows 5 to 8.
            for (uint32_t i = 1; i < 5; ++i)
                c[4 + i][l] = k[l]->a[i];
            for (uint32_t i = 0; i < 4; ++i) {
                h[i][l] = inputs[l][i];
                h[4 + i][l] = outputs[l][i];
            }
        }
        for (uint32_t i = 0; i < 9; ++i)
            k_[i] = _mm_load_ps(c[i]);
        for (uint32_t i = 0; i < 4; ++i) {
            x_[i] = _mm_load_ps(h[i]);
            y_[i] = _mm_load_ps(h[4 + i]);
        }
    }

    // Needs count to be at least kDelay * last, or the filling steps would run past the input;
    // RunButterworthCascade sends shorter frames another way. With two filters, steps 0 and 1 run
    // filter 0, the middle steps both, and the two steps after the input filter 1 alone.
    void Run(const float* in, float* out, uint32_t count) {
        const uint32_t last = n_ - 1;
        // Filling: filters 0..t / kDelay run; draining: filters from
        // (t - count) / kDelay + 1 to the last.
        for (uint32_t t = 0; t < kDelay * last; ++t)
            Step<true>(t, 0, t / kDelay, in, out, count);
        for (uint32_t t = kDelay * last; t < count; ++t)
            Step<false>(t, 0, last, in, out, count);
        for (uint32_t t = count; t < count + kDelay * last; ++t)
            Step<true>(t, (t - count) / kDelay + 1, last, in, out, count);
        alignas(16) float h[8][4];
        for (uint32_t i = 0; i < 4; ++i) {
            _mm_store_ps(h[i], x_[i]);
            _mm_store_ps(h[4 + i], y_[i]);
        }
        // Only the first n_ lanes belong to real filters and have history pointers to write to.
        for (uint32_t l = 0; l < n_; ++l)
            for (uint32_t i = 0; i < 4; ++i) {
                inputs_[l][i] = h[i][l];
                outputs_[l][i] = h[4 + i][l];
            }
    }

private:
    // Advances the filters by one sample each. Moving older_ up one lane turns p0, p1, p2, p3 into
    // in[t], p0, p1, p2, so each filter gets its predecessor's output. kMasked is set for the
    // filling and draining steps, so the long middle part is spared the selection work.
    template <bool kMasked>
    void Step(uint32_t t, uint32_t first, uint32_t last, const float* in, float* out, uint32_t count) {
        // This step's inputs: the sample for filter 0, each filter's last
        // output for the filter after it.
        const __m128 x = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(older_), 4)),
                                     _mm_set_ss(t < count ? in[t] : 0.0f));
        __m128 forward = _mm_mul_ps(k_[0], x);
        forward = _mm_add_ps(forward, _mm_mul_ps(k_[1], x_[0]));
        forward = _mm_add_ps(forward, _mm_mul_ps(k_[2], x_[1]));
        forward = _mm_add_ps(forward, _mm_mul_ps(k_[3], x_[2]));
        forward = _mm_add_ps(forward, _mm_mul_ps(k_[4], x_[3]));
        __m128 feedback = _mm_mul_ps(k_[5], y_[0]);
        feedback = _mm_add_ps(feedback, _mm_mul_ps(k_[6], y_[1]));
        feedback = _mm_add_ps(feedback, _mm_mul_ps(k_[7], y_[2]));
        feedback = _mm_add_ps(feedback, _mm_mul_ps(k_[8], y_[3]));
        const __m128 y = _mm_add_ps(_mm_sub_ps(forward, feedback), _mm_set1_ps(1e-18f));
        if (kMasked) {
            // All bits set keeps the new value, zero keeps the old one: first = 1, last = 2 gives
            // 0, -1, -1, 0. The float view of these words is used for bitwise operations only.
            alignas(16) int32_t lanes[4];
            for (uint32_t l = 0; l < 4; ++l)
                lanes[l] = l >= first && l <= last ? -1 : 0;
            const __m128 m = _mm_load_ps(reinterpret_cast<const float*>(lanes));
            const auto select = [m](__m128 a, __m128 b) {
                return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
            };
            // Shifted from the oldest to the newest, so each register is read before it is
            // replaced.
            x_[3] = select(x_[2], x_[3]);
            x_[2] = select(x_[1], x_[2]);
            x_[1] = select(x_[0], x_[1]);
            x_[0] = select(x, x_[0]);
            y_[3] = select(y_[2], y_[3]);
            y_[2] = select(y_[1], y_[2]);
            y_[1] = select(y_[0], y_[1]);
            y_[0] = select(y, y_[0]);
        } else {
            x_[3] = x_[2];
            x_[2] = x_[1];
            x_[1] = x_[0];
            x_[0] = x;
            y_[3] = y_[2];
            y_[2] = y_[1];
            y_[1] = y_[0];
            y_[0] = y;
        }
        // older_ has to take pipe_ before pipe_ is replaced, or the delay would shrink to one
        // step.
        older_ = pipe_;
        pipe_ = y;
        const uint32_t lastFilter = n_ - 1;
        if (!kMasked || (last == lastFilter && t >= kDelay * lastFilter)) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, y);
            // With four filters step 6 writes out[0]. The index never passes t, and in[t] was read
            // earlier in the step, so in and out may be the same buffer.
            out[t - kDelay * lastFilter] = lanes[lastFilter];
        }
    }

    float* const* inputs_;
    float* const* outputs_;
    uint32_t n_;
    __m128 k_[9]; // b0..b4, a1..a4
    __m128 x_[4], y_[4];
    // The outputs of the step before and of the one before that.
    __m128 pipe_ = _mm_setzero_ps();
    __m128 older_ = _mm_setzero_ps();
    // Tied to the two registers pipe_ and older_; another delay needs a different number of them
    // and a new length limit in RunButterworthCascade.
    static constexpr uint32_t kDelay = 2;
};

// In the order of the Attribute enum, with the same limits PrepareFrame clamps to.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, kHighestFrequency, {0, 0}},
    {0, RANGE_FLOAT, 1.0, 4.0, {0, 0}},
};

const ParameterHelp kLowPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", "Cut-off frequency.", "hz", 96000.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETORDER", "Order", "Order of the filter, 1 to 4.", "linear", 4.0, 1.0, 4.0, nullptr, 0}};
const ParameterHelp kHighPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", "Cut-off frequency.", "hz", 0.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETORDER", "Order", "Order of the filter, 1 to 4.", "linear", 4.0, 1.0, 4.0, nullptr, 0}};

// Indexed by ButterworthKind, so the low-pass entry must stay first.
const PlugInHelp kHelps[2] = {
    {"Butterworth low-pass filter of order 1 to 4.", kLowPassHelp, 2, nullptr, 0},
    {"Butterworth high-pass filter of order 1 to 4.", kHighPassHelp, 2, nullptr, 0},
};

// Both descriptors share Process and the sizes; only the create function differs, and the mKind it
// stores selects the behaviour from then on.
PlugInDescriptor gLowPass = FilterDescriptor("LowPassButterworth", InstanceSize, CreateLowPass, Process,
                                             kSameChannelsOut, kRanges, MakeFourCC('L', 'P', 'B', '0'), 2);
PlugInDescriptor gHighPass = FilterDescriptor("HighPassButterworth", InstanceSize, CreateHighPass, Process,
                                              kSameChannelsOut, kRanges, MakeFourCC('H', 'P', 'B', '0'), 2);

} // namespace

// Puts s = kk * (1 - z^-1) / (1 + z^-1) into the prototype and multiplies through by (1 + z^-1)^n,
// so a[l] becomes a sum over the tables. The high-pass is a low-pass mirrored in frequency: z
// becomes -z, which flips the sign of the odd coefficients.
ButterworthCoefficients DesignButterworth(ButterworthKind kind, uint32_t order, float frequency, float rate) {
    ButterworthCoefficients k{};
    const uint32_t n = order < 1 ? 1 : (order > 4 ? 4 : order);
    // Half the cut-off in radians per sample, pi * f / rate. For 12000 Hz at 48000 Hz it is pi /
    // 4, so the tangent and kk are about 1.
    const float theta = frequency * 6.2831855f / rate * 0.5f;
    const float tangent = float(std::tan(double(theta)));
    // Mirroring moves the cut-off f to rate / 2 - f, and the reciprocal tangent of that mirrored
    // angle is tan(theta) itself.
    const float kk = kind == BUTTERWORTH_LOWPASS ? 1.0f / tangent : tangent;
    float powers[5];
    powers[0] = 1.0f;
    for (uint32_t i = 1; i < 5; ++i)
        powers[i] = powers[i - 1] * kk;
    const bool highPass = kind == BUTTERWORTH_HIGHPASS;
    // Order 1 low-pass with kk = 1: a[0] = 1 + 1 = 2, a[1] = 1 - 1 = 0 and b = 1, 1. Divided by a0
    // this is b = 0.5, 0.5 and a = 1, 0, the mean of two neighbouring samples.
    for (uint32_t l = 0; l <= n; ++l) {
        const float sign = highPass && (l & 1) ? -1.0f : 1.0f;
        k.b[l] = sign * kTables.binomial[n][l];
        float sum = 0.0f;
        for (uint32_t i = 0; i <= n; ++i)
            sum += kTables.m[n][l][i] * kTables.prototype[n][i] * powers[i];
        k.a[l] = sign * sum;
    }
    // Kept in a local because the loop's first pass turns k.a[0] into 1.
    const float a0 = k.a[0];
    for (uint32_t l = 0; l <= n; ++l) {
        k.b[l] /= a0;
        k.a[l] /= a0;
    }
    // 0 dB in the pass band: the response at z = 1 (low-pass) or z = -1.
    float d = 0.0f, e = 0.0f;
    for (uint32_t l = 0; l <= n; ++l) {
        const float sign = highPass && (l & 1) ? -1.0f : 1.0f;
        d += sign * k.b[l];
        e += sign * k.a[l];
    }
    // The gain at that point is d / e, so scaling b by e / d makes it 1. In exact arithmetic both
    // sums are already equal, as only the i = 0 term survives there; this takes out float
    // rounding.
    const float scale = e / d;
    for (uint32_t l = 0; l <= n; ++l)
        k.b[l] *= scale;
    return k;
}

void RunButterworthCascade(const float* in, float* out, uint32_t count,
                           const ButterworthCoefficients* const* coefficients, float* const* inputHistories,
                           float* const* outputHistories, uint32_t n) {
    // For four filters, counts below 8 go this way. The first filter reads in and the later ones
    // work in place on out. n must be at least 1.
    if (n == 1 || count < 2 * n) {
        // One filter (or a frame shorter than the cascade): filter by filter.
        for (uint32_t k = 0; k < n; ++k)
            RunButterworth(k == 0 ? in : out, out, count, *coefficients[k], inputHistories[k],
                           outputHistories[k]);
        return;
    }
    Cascade cascade(coefficients, inputHistories, outputHistories, n);
    cascade.Run(in, out, count);
}

// The reference for the arithmetic order that Step8 and Cascade::Step repeat; a change here has to
// be made there too. Histories are held in locals during the loop and stored at the end, so
// consecutive calls continue seamlessly.
void RunButterworth(const float* in, float* out, uint32_t count, const ButterworthCoefficients& k,
                    float* inputHistory, float* outputHistory) {
    const float b0 = k.b[0], b1 = k.b[1], b2 = k.b[2], b3 = k.b[3], b4 = k.b[4];
    const float a1 = k.a[1], a2 = k.a[2], a3 = k.a[3], a4 = k.a[4];
    float x1 = inputHistory[0], x2 = inputHistory[1], x3 = inputHistory[2], x4 = inputHistory[3];
    float y1 = outputHistory[0], y2 = outputHistory[1], y3 = outputHistory[2], y4 = outputHistory[3];
    for (uint32_t i = 0; i < count; ++i) {
        const float x = in[i];
        const float forward = b0 * x + b1 * x1 + b2 * x2 + b3 * x3 + b4 * x4;
        const float feedback = a1 * y1 + a2 * y2 + a3 * y3 + a4 * y4;
        // The same small offset as in the vector loops; it must match theirs for equal bits.
        const float y = forward - feedback + 1e-18f;
        out[i] = y;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = y;
    }
    inputHistory[0] = x1;
    inputHistory[1] = x2;
    inputHistory[2] = x3;
    inputHistory[3] = x4;
    outputHistory[0] = y1;
    outputHistory[1] = y2;
    outputHistory[2] = y3;
    outputHistory[3] = y4;
}

PlugInDescriptor* LowPassButterworth::GetDescriptor() {
    // The static local makes the registration happen once, on the first request for the
    // descriptor.
    static const bool registered = RegisterLaneProcess(&gLowPass, ProcessLanes);
    (void)registered;
    return &gLowPass;
}
const PlugInHelp* LowPassButterworth::GetHelp() {
    return &kHelps[BUTTERWORTH_LOWPASS];
}
PlugInDescriptor* HighPassButterworth::GetDescriptor() {
    static const bool registered = RegisterLaneProcess(&gHighPass, ProcessLanes);
    (void)registered;
    return &gHighPass;
}
const PlugInHelp* HighPassButterworth::GetHelp() {
    return &kHelps[BUTTERWORTH_HIGHPASS];
}

} // namespace xj::audio::core
