/*
 * Six kinds of second-order filter run here over float channels. Each frame Decide limits the slot
 * values and picks bypass or work, and PrepareFrame designs new coefficients when a value has
 * moved. Gather puts a filter and its successors into one cascade, which RunGathered drives for a
 * single voice and ProcessLanes for up to eight streams at a time. Single filter, cascade and lane
 * code share the coefficients and per-channel histories stored with each instance. A filter
 * flagged mRunByPrevious clears the flag and does nothing else in that call.
 */
#include "audio/engine/plugins/Iir2Filters.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "core/Math.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace xj::audio::core {

namespace {

// Decide clamps with these limits and the range tables publish them. The help tables repeat the
// gain and Q limits as plain numbers, so a change here has to be made there too.
constexpr float kHighestFrequency = 96000.0f;
constexpr float kWidestBand = 192000.0f;
constexpr float kLowestGain = 0.05f;
constexpr float kHighestGain = 20.0f;
constexpr float kLowestQ = 0.2f;
constexpr float kHighestQ = 20.0f;
// Six decimals, not the full double value: a longer constant would shift the last bits of the
// shelf coefficients.
constexpr double kRootTwo = 1.414214;

// Per filter: initial slot values, the defaults a NaN falls back to, and
// the tail declared to the voice.
struct KindValues {
    float initial[3];
    float defaults[3];
    float tail;
};

// Indexed by Iir2Kind, as is kHelps, so a reordered enum needs both tables reordered. The 1000000
// entries lie above every limit and are clamped by Decide. The shelves and the peaking filter
// start at gain 1, which Decide treats as transparent, so they pass the signal through until a
// gain is set.
const KindValues kKinds[6] = {
    {{1000000.0f, 0.0f, 0.0f}, {96000.0f, 0.0f, 0.0f}, 450.0f},         // low-pass
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 450.0f},                   // high-pass
    {{1000000.0f, 1000000.0f, 0.0f}, {0.0f, 192000.0f, 0.0f}, 1000.0f}, // band-pass
    {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 700.0f},                   // low shelf
    {{96000.0f, 1.0f, 0.0f}, {96000.0f, 1.0f, 0.0f}, 700.0f},           // high shelf
    {{96000.0f, 1.0f, 3.0f}, {96000.0f, 1.0f, 3.0f}, 1500.0f},          // peaking
};

// The per-channel histories lie behind the object in the same allocation; rounding up to 8 keeps
// them aligned.
uint32_t StatesOffset() {
    return AlignUp(sizeof(Iir2Filter), 8);
}

// The channel count must come out the same here as in CreateFilter, which clears mChannels
// histories: a smaller count here would let that memset run past the allocation.
uint32_t InstanceSize(const VoiceEntry* entry) {
    return StatesOffset() + FrameChannels(entry->mOutputChannels) * uint32_t(sizeof(Iir2State));
}

bool CreateFilter(PlugIn* instance, Iir2Kind kind) {
    auto* f = static_cast<Iir2Filter*>(instance);
    PlugIn::Construct(f);
    f->mParameters = f->mSlots;
    const KindValues& k = kKinds[kind];
    for (uint32_t i = 0; i < 3; ++i) {
        f->mSlots[i].mDouble = 0.0;
        f->mSlots[i].mFloat = k.initial[i];
    }
    f->mCoefficients = {};
    f->mPreviousAngle = 0.0f;
    f->mPreviousGain = k.initial[1];
    f->mPreviousQ = k.initial[2];
    f->mActive = 0;
    // Stored in 16 bits, and the channel count below in 8, so the object must stay under 65536
    // bytes and a frame under 256 channels.
    f->mStatesOffset = uint16_t(StatesOffset());
    f->mChannels = uint8_t(FrameChannels(f->mOutputChannels));
    f->mKind = kind;
    // Forces a design in the first running frame, even if its values happen to equal the previous
    // ones stored above.
    f->mDesigned = 0;
    f->mRunByPrevious = 0;
    std::memset(f->States(), 0, f->mChannels * sizeof(Iir2State));
    f->SetTailLength(k.tail);
    return true;
}

// A creation callback gets no kind, so each kind has its own small function that supplies it; the
// second argument is ignored.
bool CreateLowPass(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_LOWPASS);
}
bool CreateHighPass(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_HIGHPASS);
}
bool CreateBandPass(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_BANDPASS);
}
bool CreateLowShelf(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_LOWSHELF);
}
bool CreateHighShelf(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_HIGHSHELF);
}
bool CreatePeaking(PlugIn* p, const void*) {
    return CreateFilter(p, IIR2_PEAKING);
}

// Decides bypass or the limited values for this frame. Returns true when
// the filter is transparent.
bool Decide(Iir2Filter* f, float rate, float* w, float* gain, float* q) {
    const KindValues& k = kKinds[f->mKind];
    // Slots may hold anything a caller wrote. An initial 1000000 becomes 96000 here, and a NaN
    // becomes the default of the kind.
    const float frequency = ClampToRange(f->mSlots[0].mFloat, 0.0f, kHighestFrequency, k.defaults[0]);
    *w = NormalisedAngle(frequency, rate);
    *gain = 1.0f;
    *q = 0.0f;
    switch (f->mKind) {
    // A high-pass cutting at or below the lowest angle lets everything through, so it is bypassed;
    // past the highest angle it is merely held there. The low-pass mirrors this, with its bypass
    // at the top and its hold at the bottom.
    case IIR2_HIGHPASS:
        if (*w <= kIir2LowestAngle) return true;
        if (*w > kIir2HighestAngle) *w = kIir2HighestAngle;
        return false;
    case IIR2_LOWPASS:
        if (*w >= kIir2HighestAngle) return true;
        if (*w < kIir2LowestAngle) *w = kIir2LowestAngle;
        return false;
    case IIR2_HIGHSHELF:
        *gain = ClampToRange(f->mSlots[1].mFloat, kLowestGain, kHighestGain, 1.0f);
        // At gain 1 the shelf design has a = 1, so numerator and denominator are equal (b0 = a0 =
        // 2 + root) and filtering would change nothing. The test is exact: a gain of 1.001 still
        // runs the filter.
        if (*w >= kIir2HighestAngle || *gain == 1.0f) return true;
        if (*w < kIir2LowestAngle) *w = kIir2LowestAngle;
        return false;
    case IIR2_LOWSHELF:
        *gain = ClampToRange(f->mSlots[1].mFloat, kLowestGain, kHighestGain, 1.0f);
        if (*w <= kIir2LowestAngle || *gain == 1.0f) return true;
        if (*w > kIir2HighestAngle) *w = kIir2HighestAngle;
        return false;
    case IIR2_PEAKING:
        *w = *w < kIir2LowestAngle ? kIir2LowestAngle : (*w > kIir2HighestAngle ? kIir2HighestAngle : *w);
        *gain = ClampToRange(f->mSlots[1].mFloat, kLowestGain, kHighestGain, 1.0f);
        // Frequency alone does not bypass a peaking filter. Returning here leaves q at 0 and the Q
        // slot untouched, so a Q out of range is corrected in the slot only once the gain differs
        // from 1.
        if (*gain == 1.0f) return true;
        *q = ClampToRange(f->mSlots[2].mFloat, kLowestQ, kHighestQ, 3.0f);
        f->mSlots[2].mFloat = *q; // the Q in use reads back
        return false;
    default: { // band-pass: w is the centre, q carries the bandwidth angle
        *w = *w < kIir2LowestAngle ? kIir2LowestAngle : (*w > kIir2HighestAngle ? kIir2HighestAngle : *w);
        const float bandwidth = ClampToRange(f->mSlots[1].mFloat, 0.0f, kWidestBand, kWidestBand);
        float wb = NormalisedAngle(bandwidth, rate);
        // DesignIir2 divides the centre angle by this value, so a bandwidth of 0 must not get
        // through as it is.
        if (wb < kIir2LowestAngle) wb = kIir2LowestAngle;
        *q = wb;
        return BandCoversSpectrum(*w, wb);
    }
    }
}

// This frame's bypass decision and design; true when the filter runs.
bool PrepareFrame(Iir2Filter* f) {
    float w, gain, q;
    if (Decide(f, f->mSystem->GetSampleRate(), &w, &gain, &q)) {
        // Cleared once, on the step from running to bypass. Otherwise the filter would later
        // resume with samples from before the gap and could click.
        if (f->mActive) std::memset(f->States(), 0, f->mChannels * sizeof(Iir2State));
        f->mActive = 0;
        // Keeping the bypass values makes the next running frame see a change and design again: a
        // shelf going from gain 1 to 2 compares 2 with 1.
        f->mPreviousAngle = w;
        f->mPreviousGain = gain;
        f->mPreviousQ = q;
        return false;
    }
    f->mActive = 1;
    // The design needs sines and square roots, so it is skipped while the limited values stay
    // exactly equal. Moving a slot around beyond its limit costs nothing, since the clamped value
    // stands still.
    if (!f->mDesigned || w != f->mPreviousAngle || gain != f->mPreviousGain || q != f->mPreviousQ) {
        // For a band-pass, q holds the bandwidth angle, so it goes to the last argument and the Q
        // argument gets 0.
        f->mCoefficients = DesignIir2(Iir2Kind(f->mKind), w, gain, f->mKind == IIR2_BANDPASS ? 0.0f : q,
                                      f->mKind == IIR2_BANDPASS ? q : 0.0f);
        f->mPreviousAngle = w;
        f->mPreviousGain = gain;
        f->mPreviousQ = q;
        f->mDesigned = 1;
    }
    return true;
}

// Filters that follow one another, run in one pass: at step t filter k takes
// sample t - 2k, the output filter k - 1 gave two steps before, so the
// filters' work in one step is independent and their feedback chains, each
// waiting on its own previous output, overlap. Filters 2j and 2j + 1 share
// the two lanes of one register; each lane does RunIir2's arithmetic in its
// order, so the outputs are the same bits. The states stay in registers for
// the frame.
template <uint32_t P> class Cascade {
public:
    // Copies coefficients and histories into lanes: register j holds filter 2j low and 2j + 1
    // high. With three filters, register 0 holds filters 0 and 1, and register 1 holds filter 2
    // and a spare lane.
    Cascade(const Iir2Coefficients* const* coefficients, Iir2State* const* states, uint32_t count)
        : states_(states), k_(count) {
        for (uint32_t j = 0; j < P; ++j) {
            double c[2][5] = {}, h[2][4] = {};
            for (uint32_t l = 0; l < 2; ++l) {
                // Its coefficients stay 0, so it yields just the tiny constant added in Step, and
                // Run neither outputs nor stores that lane.
                if (2 * j + l >= count) continue; // the spare lane of an odd count
                const Iir2Coefficients& k = *coefficients[2 * j + l];
                const Iir2State& st = *states[2 * j + l];
                const double values[5] = {k.b0, k.b1, k.b2, k.a1, k.a2};
                const double history[4] = {st.x1, st.x2, st.y1, st.y2};
                for (uint32_t i = 0; i < 5; ++i)
                    c[l][i] = values[i];
                for (uint32_t i = 0; i < 4; ++i)
                    h[l][i] = history[i];
            }
            // _mm_set_pd takes the high lane first, hence the odd filter before the even one.
            b0_[j] = _mm_set_pd(c[1][0], c[0][0]);
            b1_[j] = _mm_set_pd(c[1][1], c[0][1]);
            b2_[j] = _mm_set_pd(c[1][2], c[0][2]);
            a1_[j] = _mm_set_pd(c[1][3], c[0][3]);
            a2_[j] = _mm_set_pd(c[1][4], c[0][4]);
            x1_[j] = _mm_set_pd(h[1][0], h[0][0]);
            x2_[j] = _mm_set_pd(h[1][1], h[0][1]);
            y1_[j] = _mm_set_pd(h[1][2], h[0][2]);
            y2_[j] = _mm_set_pd(h[1][3], h[0][3]);
            x_[j] = _mm_setzero_pd();
            previous_[j] = _mm_setzero_pd();
        }
    }

    // Step t reads in[t + 1] and writes no further than out[t], so in and out may be the same
    // buffer.
    void Run(const float* in, float* out, uint32_t count) {
        const uint32_t last = k_ - 1;
        // Filling: filters 0..t / kDelay run; draining: filters from
        // (t - count) / kDelay + 1 to the last.
        x_[0] = _mm_set_sd(double(in[0]));
        // With 3 filters and 8 samples, steps 0 to 3 fill, 4 to 7 run all filters and 8 to 11
        // drain. Step 2 brings in filter 1, step 4 writes out[0], step 8 drops filter 0 and step
        // 11 writes out[7].
        for (uint32_t t = 0; t < kDelay * last; ++t)
            Step<true>(t, 0, t / kDelay, in, out, count);
        // Needs count to be at least kDelay * last, or filling would run past the end of the
        // input. RunIir2Cascade sends shorter frames another way.
        for (uint32_t t = kDelay * last; t < count; ++t)
            Step<false>(t, 0, last, in, out, count);
        for (uint32_t t = count; t < count + kDelay * last; ++t)
            Step<true>(t, (t - count) / kDelay + 1, last, in, out, count);
        // The histories are floats widened to double, so narrowing them back loses nothing and the
        // next frame continues exactly.
        for (uint32_t j = 0; j < P; ++j) {
            alignas(16) double h[4][2];
            _mm_store_pd(h[0], x1_[j]);
            _mm_store_pd(h[1], x2_[j]);
            _mm_store_pd(h[2], y1_[j]);
            _mm_store_pd(h[3], y2_[j]);
            for (uint32_t l = 0; l < 2 && 2 * j + l < k_; ++l) {
                Iir2State& st = *states_[2 * j + l];
                st.x1 = float(h[0][l]), st.x2 = float(h[1][l]), st.y1 = float(h[2][l]),
                st.y2 = float(h[3][l]);
            }
        }
    }

private:
    // Per lane, a where the mask is all ones and b where it is all zeros.
    static __m128d Select(__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }

    // Filters first..last take their sample; the others (kMasked) keep their
    // states.
    template <bool kMasked>
    void Step(uint32_t t, uint32_t first, uint32_t last, const float* in, float* out, uint32_t count) {
        // Keeps a decaying tail from sinking into denormal numbers, which many processors handle
        // slowly. RunIir2 adds the same value at the same point of its sum.
        const __m128d tiny = _mm_set1_pd(1e-18);
        __m128d y[P];
#pragma GCC unroll 4
        for (uint32_t j = 0; j < P; ++j) {
            // Fusing a multiply with an add, or regrouping the sum, would round differently and
            // break bit equality with RunIir2.
            __m128d acc = _mm_mul_pd(b0_[j], x_[j]);
            acc = _mm_add_pd(acc, _mm_mul_pd(b1_[j], x1_[j]));
            acc = _mm_add_pd(acc, _mm_mul_pd(b2_[j], x2_[j]));
            acc = _mm_add_pd(acc, tiny);
            acc = _mm_sub_pd(acc, _mm_mul_pd(a1_[j], y1_[j]));
            acc = _mm_sub_pd(acc, _mm_mul_pd(a2_[j], y2_[j]));
            // RunIir2 feeds back the float it wrote, not the double sum, so this rounding is part
            // of the result.
            y[j] = _mm_cvtps_pd(_mm_cvtpd_ps(acc)); // rounded to float
            if (kMasked) {
                const uint32_t k = 2 * j;
                // With first = 1 and last = 1, register 0 gets an open high lane and a closed low
                // one: filter 1 advances while filter 0 keeps its history.
                const __m128d m = _mm_castsi128_pd(_mm_set_epi64x(k + 1 >= first && k + 1 <= last ? -1 : 0,
                                                                  k >= first && k <= last ? -1 : 0));
                x2_[j] = Select(m, x1_[j], x2_[j]);
                x1_[j] = Select(m, x_[j], x1_[j]);
                y2_[j] = Select(m, y1_[j], y2_[j]);
                y1_[j] = Select(m, y[j], y1_[j]);
            } else {
                x2_[j] = x1_[j];
                x1_[j] = x_[j];
                y2_[j] = y1_[j];
                y1_[j] = y[j];
            }
        }
        const uint32_t lastFilter = k_ - 1;
        // While filling, the last filter has not yet seen its first sample, so there is nothing to
        // write.
        if (!kMasked || (last == lastFilter && t >= kDelay * lastFilter)) {
            // The last filter sits in the high lane if its index is odd: index 3 of four filters
            // is high in y[1], index 2 of three is low in y[1].
            const __m128d v = lastFilter & 1 ? _mm_unpackhi_pd(y[P - 1], y[P - 1]) : y[P - 1];
            out[t - kDelay * lastFilter] = float(_mm_cvtsd_f64(v));
        }
        // The next step's inputs: the next sample, and each filter's output
        // of the step before this one for the filter after it.
        const double next = t + 1 < count ? double(in[t + 1]) : 0.0;
        // Shifts outputs one filter along: the low lane (filter 2j) takes the high lane of
        // register j - 1, and the high lane takes the low lane of its own register.
        for (uint32_t j = P - 1; j > 0; --j)
            x_[j] = _mm_shuffle_pd(previous_[j - 1], previous_[j], 1);
        x_[0] = _mm_unpacklo_pd(_mm_set_sd(next), previous_[0]);
        // Must follow the shift above. An output of step t is stored here, moved into x_ at the
        // end of step t + 1 and used in step t + 2, which gives the delay of two.
        for (uint32_t j = 0; j < P; ++j)
            previous_[j] = y[j];
    }

    // Each filter runs this many samples behind the one before it: the
    // output a filter gives waits a step before the next filter takes it,
    // so that no step waits on the one before.
    static constexpr uint32_t kDelay = 2;

    // Borrowed from the caller until Run has written the histories back.
    Iir2State* const* states_;
    uint32_t k_;
    __m128d b0_[P], b1_[P], b2_[P], a1_[P], a2_[P], x1_[P], x2_[P], y1_[P], y2_[P], x_[P], previous_[P];
};

// P is the number of registers, so n must be 2P or 2P - 1. Histories are loaded by the constructor
// and stored by Run, so each object serves one call.
template <uint32_t P>
void RunCascade(const float* in, float* out, uint32_t count, const Iir2Coefficients* const* coefficients,
                Iir2State* const* states, uint32_t n) {
    Cascade<P> cascade(coefficients, states, n);
    cascade.Run(in, out, count);
}

// Runs a gathered cascade over every channel of the frame.
void RunGathered(Iir2Filter* f, Iir2Filter* const* run, uint32_t count, FrameContext* context) {
    const Iir2Coefficients* coefficients[kIir2LongestCascade];
    Iir2State* states[kIir2LongestCascade];
    for (uint32_t k = 0; k < count; ++k)
        coefficients[k] = &run[k]->mCoefficients;
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    // The channel count of f is applied to every filter of the run, so each must hold at least
    // that many histories.
    for (uint32_t c = 0; c < f->mChannels; ++c) {
        for (uint32_t k = 0; k < count; ++k)
            states[k] = &run[k]->States()[c];
        RunIir2Cascade(in->GetChannel(c), out->GetChannel(c), kFrameSamples, coefficients, states, count);
    }
    // Once for the whole cascade, since all its filters together take the samples from the input
    // set to the output set.
    context->SwapBuffers();
}

// This frame's cascade starting at f (0: nothing to run); fills run.
uint32_t Gather(Iir2Filter* f, Iir2Filter** run);

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* f = static_cast<Iir2Filter*>(instance);
    if (f->mRunByPrevious) {
        f->mRunByPrevious = 0;
        return 1;
    }
    Iir2Filter* run[kIir2LongestCascade];
    const uint32_t count = Gather(f, run);
    // With nothing to run the buffers are not swapped, so the input stands as it is.
    if (count > 0) RunGathered(f, run, count, context);
    return 1;
}

// Declared ahead of Process because each refers to the other. RunGathered uses the coefficients as
// they stand, so a filter placed in run must have passed PrepareFrame for this frame.
uint32_t Gather(Iir2Filter* f, Iir2Filter** run) {
    return GatherCascade(f, Process, run, kIir2LongestCascade, PrepareFrame,
                         [](Iir2Filter* g) { return uint32_t(g->mChannels); });
}

// ---- Voices side by side ---------------------------------------------------

// One channel of one voice's cascade.
struct Stream {
    // Pointers borrowed for one call. The cascade length is not kept here: RunEight receives it
    // once for all eight streams, and entries beyond it are not set.
    const float* in;
    float* out;
    const Iir2Coefficients* coefficients[kIir2LongestCascade];
    Iir2State* states[kIir2LongestCascade];
};

// vector_size counts bytes, so 32 bytes hold four doubles. Each float type has half the bytes of
// its double partner and thus the same number of lanes.
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles8 __attribute__((vector_size(64)));
typedef float Floats8 __attribute__((vector_size(32)));

// The input of a short group's spare lanes.
alignas(16) const float kSilence[kFrameSamples] = {};

// One vector per filter and value, with a different stream in each lane, whereas Cascade puts
// different filters in the lanes.
template <typename D, uint32_t K> struct LanesOf {
    D b0[K], b1[K], b2[K], a1[K], a2[K], x1[K], x2[K], y1[K], y2[K];
};

// The vector units' code: GCC takes the target for the lines between its
// push and pop; Clang ignores that pragma and takes the target as an
// attribute on every function between its own push and pop.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f")
#endif
namespace widest {
// The included code is compiled three times. These types, kLanes, Lanes and the two macros are its
// settings and must precede the include; the namespaces keep the three Run templates apart.
typedef Doubles8 Doubles;
typedef Floats8 Floats;
constexpr uint32_t kLanes = 8;
template <uint32_t K> using Lanes = LanesOf<Doubles, K>;
// One conversion instruction each way (the generic conversion was split into
// halves, lengthening each filter's feedback path).
// (Zero-masked forms with every lane set: the plain intrinsics warn.)
#define TM_IIR2_ROUND(v) Doubles8(_mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_cvtpd_ps(0xFF, __m512d(v))))
#define TM_IIR2_WIDEN(f) Doubles8(_mm512_maskz_cvtps_pd(0xFF, __m256(f)))
#include "audio/engine/plugins/Iir2Lanes.inc"
#undef TM_IIR2_ROUND
#undef TM_IIR2_WIDEN
} // namespace widest
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
typedef Doubles4 Doubles;
typedef Floats4 Floats;
constexpr uint32_t kLanes = 4;
template <uint32_t K> using Lanes = LanesOf<Doubles, K>;
#define TM_IIR2_ROUND(v) Doubles4(_mm256_cvtps_pd(_mm256_cvtpd_ps(__m256d(v))))
#define TM_IIR2_WIDEN(f) Doubles4(_mm256_cvtps_pd(__m128(f)))
#include "audio/engine/plugins/Iir2Lanes.inc"
#undef TM_IIR2_ROUND
#undef TM_IIR2_WIDEN
} // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace narrow {
// No target is pushed here, so this copy uses the instructions the build allows everywhere and
// serves processors without the wider units.
typedef Doubles4 Doubles;
typedef Floats4 Floats;
constexpr uint32_t kLanes = 4;
template <uint32_t K> using Lanes = LanesOf<Doubles, K>;
// The two halves of the vector, each rounded with 16-byte instructions.
__attribute__((always_inline)) inline void RoundHalves(Doubles4& v) {
    __m128d h[2];
    std::memcpy(h, &v, sizeof h);
    h[0] = _mm_cvtps_pd(_mm_cvtpd_ps(h[0]));
    h[1] = _mm_cvtps_pd(_mm_cvtpd_ps(h[1]));
    std::memcpy(&v, h, sizeof h);
}
// Unlike the other two versions this one changes v in place, so the argument must be a variable,
// not an expression.
#define TM_IIR2_ROUND(v) (RoundHalves(v), v)
#define TM_IIR2_WIDEN(f) (Doubles4{double(f[0]), double(f[1]), double(f[2]), double(f[3])})
#include "audio/engine/plugins/Iir2Lanes.inc"
#undef TM_IIR2_ROUND
#undef TM_IIR2_WIDEN
} // namespace narrow

// Eight streams of a cascade of K filters: in one pass with 64-byte
// registers, else four at a time (a second four made only of the spare
// stream is left out).
template <uint32_t K> void Run8Of(const Stream* const* s) {
    // Checked at run time, because the wider copies hold instructions that fault on a processor
    // without them.
    if (HasLongVectorUnit()) return widest::Run<K>(s);
    for (uint32_t half = 0; half < 2; ++half) {
        const Stream* const* four = s + 4 * half;
        // Spare streams come last, so looking at the first of the second four is enough. Three
        // real streams skip this half; five run it with three spares.
        if (half == 1 && four[0]->in == kSilence) break; // the spare from here on
        if (HasWideVectorUnit())
            wide::Run<K>(four);
        else
            narrow::Run<K>(four);
    }
}

// Eight streams of the same cascade length, side by side.
void RunEight(const Stream* const* s, uint32_t filters) {
    // The length becomes a template argument, so each copy has its loop bounds fixed at compile
    // time.
    switch (filters) {
    case 1:
        return Run8Of<1>(s);
    case 2:
        return Run8Of<2>(s);
    case 3:
        return Run8Of<3>(s);
    case 4:
        return Run8Of<4>(s);
    case 5:
        return Run8Of<5>(s);
    default:
        return Run8Of<6>(s);
    }
}
// The default case above stands for 6; a longer cascade needs further cases.
static_assert(kIir2LongestCascade == 6);

void ProcessLanes(PlugIn* const* instances, FrameContext* const* contexts, const bool*, uint32_t lanes,
                  uint32_t* results) {
    // The spare lanes of a short group: silence through zero filters.
    alignas(16) float sink[kFrameSamples];
    // With zero coefficients, nothing in the shared sink or spareStates can reach a real lane, so
    // several spare lanes may use them at once.
    const Iir2Coefficients none{};
    Iir2State spareStates[kIir2LongestCascade] = {};
    Stream spare;
    spare.in = kSilence;
    spare.out = sink;
    // Every entry is filled because the group may have any cascade length up to the longest.
    for (uint32_t k = 0; k < kIir2LongestCascade; ++k) {
        spare.coefficients[k] = &none;
        spare.states[k] = &spareStates[k];
    }
    RunCascadeLanes<Iir2Filter, Stream, 8, kIir2LongestCascade, 2 * kMixLanes>(
        instances, contexts, lanes, results, Gather, [](Iir2Filter* f) { return uint32_t(f->mChannels); },
        [](Stream& s, Iir2Filter* const* run, uint32_t count, uint32_t c, FrameContext* context) {
            s.in = context->GetInput()->GetChannel(c);
            s.out = context->GetOutput()->GetChannel(c);
            for (uint32_t k = 0; k < count; ++k) {
                s.coefficients[k] = &run[k]->mCoefficients;
                s.states[k] = &run[k]->States()[c];
            }
        },
        [](Iir2Filter* f, Iir2Filter* const* run, uint32_t count, FrameContext* context) {
            RunGathered(f, run, count, context);
        },
        &spare, RunEight);
}

const RangeRecord kFrequencyRange = {0, RANGE_FLOAT, 0.0, kHighestFrequency, {0, 0}};
// Entries follow the slot order: frequency, then gain or bandwidth, then Q. The high-pass uses
// this table too.
const RangeRecord kLowPassRanges[] = {kFrequencyRange};
const RangeRecord kBandPassRanges[] = {kFrequencyRange, {0, RANGE_FLOAT, 0.0, kWidestBand, {0, 0}}};
const RangeRecord kShelfRanges[] = {kFrequencyRange, {0, RANGE_FLOAT, kLowestGain, kHighestGain, {0, 0}}};
const RangeRecord kPeakingRanges[] = {kFrequencyRange,
                                      {0, RANGE_FLOAT, kLowestGain, kHighestGain, {0, 0}},
                                      {0, RANGE_FLOAT, kLowestQ, kHighestQ, {0, 0}}};

const char* const kFrequencyHelp = "Cut-off or centre frequency.";
const ParameterHelp kLowPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 96000.0, 0.0, 24000.0, nullptr, 0}};
const ParameterHelp kHighPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 0.0, 0.0, 24000.0, nullptr, 0}};
const ParameterHelp kBandPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 0.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETBANDWIDTH", "Bandwidth", "Width of the pass band.", "Hz", 192000.0, 0.0, 48000.0, nullptr,
     0}};
const ParameterHelp kHighShelfHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 96000.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN", "Gain", "Gain of the shelf; 1 is flat.", "linear", 1.0, 0.05, 20.0, nullptr, 0}};
const ParameterHelp kLowShelfHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 0.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN", "Gain", "Gain of the shelf; 1 is flat.", "linear", 1.0, 0.05, 20.0, nullptr, 0}};
const ParameterHelp kPeakingHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", kFrequencyHelp, "hz", 96000.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN", "Gain", "Gain at the centre; 1 is flat.", "linear", 1.0, 0.05, 20.0, nullptr, 0},
    {"ATTRIBUTE_SETQ", "Q", "Centre frequency over bandwidth.", "N/A", 3.0, 0.2, 20.0, nullptr, 0}};

const PlugInHelp kHelps[6] = {
    {"Second-order low-pass filter.", kLowPassHelp, 1, nullptr, 0},
    {"Second-order high-pass filter.", kHighPassHelp, 1, nullptr, 0},
    {"Second-order band-pass filter with 0 dB at the centre frequency.", kBandPassHelp, 2, nullptr, 0},
    {"Second-order low-shelf filter with a slope of 1.", kLowShelfHelp, 2, nullptr, 0},
    {"Second-order high-shelf filter with a slope of 1.", kHighShelfHelp, 2, nullptr, 0},
    {"Second-order peaking filter.", kPeakingHelp, 3, nullptr, 0},
};

// The last argument equals the number of entries in the range table passed with it. The
// descriptors are not const because GetDescriptor hands out a plain pointer.
PlugInDescriptor gLowPass =
    FilterDescriptor("LowPassIir2", InstanceSize, CreateLowPass, Process, kSameChannelsOut, kLowPassRanges,
                     MakeFourCC('L', 'I', '2', '0'), 1);
PlugInDescriptor gHighPass =
    FilterDescriptor("HighPassIir2", InstanceSize, CreateHighPass, Process, kSameChannelsOut, kLowPassRanges,
                     MakeFourCC('H', 'I', '2', '0'), 1);
PlugInDescriptor gBandPass =
    FilterDescriptor("BandPassIir2", InstanceSize, CreateBandPass, Process, kSameChannelsOut, kBandPassRanges,
                     MakeFourCC('B', 'I', '2', '0'), 2);
PlugInDescriptor gLowShelf =
    FilterDescriptor("LowShelfIir2", InstanceSize, CreateLowShelf, Process, kSameChannelsOut, kShelfRanges,
                     MakeFourCC('L', 'S', '2', '0'), 2);
PlugInDescriptor gHighShelf =
    FilterDescriptor("HighShelfIir2", InstanceSize, CreateHighShelf, Process, kSameChannelsOut, kShelfRanges,
                     MakeFourCC('H', 'S', '2', '0'), 2);
PlugInDescriptor gPeaking =
    FilterDescriptor("PeakingIir2", InstanceSize, CreatePeaking, Process, kSameChannelsOut, kPeakingRanges,
                     MakeFourCC('P', 'I', '2', '0'), 3);

} // namespace

Iir2Coefficients DesignIir2(Iir2Kind kind, float w, float gain, float q, float bandwidthAngle) {
    // Sine and cosine are rounded to float though the rest is double; full precision here would
    // alter the last bits of the coefficients.
    const double sw = double(SinFloat(w));
    const double cw = double(float(std::cos(double(w))));
    double a0, a1, a2, b0, b1, b2;
    switch (kind) {
    case IIR2_LOWPASS:
    case IIR2_HIGHPASS: {
        // This is sw / (2Q) with Q fixed at 1, which puts the gain at the cut-off at 1. For w =
        // pi/2, alpha is 0.5 and a0 is 1.5, so the low-pass gets b0 = 1/3, b1 = 2/3, b2 = 1/3 and
        // a2 = 1/3.
        const double alpha = sw / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        if (kind == IIR2_LOWPASS) {
            b0 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
        } else {
            // The three b values sum to 0, so a constant input is removed; the low-pass values
            // above give it a gain of 1.
            b0 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
        }
        b2 = b0;
        break;
    }
    case IIR2_BANDPASS: {
        // Centre over bandwidth: angles 0.2 and 0.05 give 4. The cap stops a very narrow band from
        // ringing without end.
        float bandQ = w / bandwidthAngle;
        if (bandQ > kHighestQ) bandQ = kHighestQ;
        const double alpha = sw / (2.0 * double(bandQ));
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        break;
    }
    case IIR2_PEAKING: {
        // At the centre the gain is (alpha * a) / (alpha / a) = a * a, hence the square root: gain
        // 4 gives a = 2.
        const double a = std::sqrt(double(gain));
        const double alpha = sw / (2.0 * double(q));
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / a;
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * a;
        break;
    }
    default: {
        // Both shelves come here. For the low shelf at frequency 0 the b values sum to 4a²(1 - cw)
        // and the a values to 4(1 - cw), which leaves a², the requested gain.
        const double a = std::sqrt(double(gain));
        const double alpha = sw / kRootTwo;
        const double root = 2.0 * std::sqrt(a) * alpha;
        if (kind == IIR2_LOWSHELF) {
            a0 = (a + 1.0) + (a - 1.0) * cw + root;
            a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
            a2 = (a + 1.0) + (a - 1.0) * cw - root;
            b0 = a * ((a + 1.0) - (a - 1.0) * cw + root);
            b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
            b2 = a * ((a + 1.0) - (a - 1.0) * cw - root);
        } else {
            // The low shelf mirrored: cw changes sign throughout, and a1 and b1 are negated.
            a0 = (a + 1.0) - (a - 1.0) * cw + root;
            a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
            a2 = (a + 1.0) - (a - 1.0) * cw - root;
            b0 = a * ((a + 1.0) + (a - 1.0) * cw + root);
            b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
            b2 = a * ((a + 1.0) + (a - 1.0) * cw - root);
        }
        break;
    }
    }
    // Dividing by a0 makes the leading feedback coefficient 1, so the run loops need no a0. The
    // order is positional, feedback values first.
    return {float(a1 / a0), float(a2 / a0), float(b0 / a0), float(b1 / a0), float(b2 / a0)};
}

void RunIir2Cascade(const float* in, float* out, uint32_t count, const Iir2Coefficients* const* coefficients,
                    Iir2State* const* states, uint32_t n) {
    // n must be 1 to 6. From the second filter on, out is both input and output, which works
    // because RunIir2 reads each sample before writing its place.
    if (n == 1 || count < 2 * n) {
        // One filter (or a frame shorter than the cascade): filter by filter.
        for (uint32_t k = 0; k < n; ++k)
            RunIir2(k == 0 ? in : out, out, count, *coefficients[k], states[k]);
        return;
    }
    // Two filters per register, rounded up: five filters take three registers, with one lane
    // spare.
    switch ((n + 1) / 2) {
    case 1:
        return RunCascade<1>(in, out, count, coefficients, states, n);
    case 2:
        return RunCascade<2>(in, out, count, coefficients, states, n);
    default:
        return RunCascade<3>(in, out, count, coefficients, states, n);
    }
}

void RunIir2(const float* in, float* out, uint32_t count, const Iir2Coefficients& k, Iir2State* state) {
    const double b0 = k.b0, b1 = k.b1, b2 = k.b2, a1 = k.a1, a2 = k.a2;
    // The stored values are floats; their exact double forms are carried so
    // each is widened once.
    double x1 = state->x1, x2 = state->x2, y1 = state->y1, y2 = state->y2;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = in[i];
        // The terms are summed left to right in double and rounded once to float. Cascade repeats
        // this order, so both must change together.
        const float y = float(b0 * x + b1 * x1 + b2 * x2 + 1e-18 - a1 * y1 - a2 * y2);
        out[i] = y;
        // The older value moves first; the other way round, x2 and y2 would just copy the newest
        // sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    state->x1 = float(x1);
    state->x2 = float(x2);
    state->y1 = float(y1);
    state->y2 = float(y2);
}

PlugInDescriptor* LowPassIir2::GetDescriptor() {
    // A local static registers the lane function once, on the first call, even when several
    // threads ask together.
    static const bool registered = RegisterLaneProcess(&gLowPass, ProcessLanes);
    (void)registered;
    return &gLowPass;
}
const PlugInHelp* LowPassIir2::GetHelp() {
    return &kHelps[IIR2_LOWPASS];
}
PlugInDescriptor* HighPassIir2::GetDescriptor() {
    static const bool registered = RegisterLaneProcess(&gHighPass, ProcessLanes);
    (void)registered;
    return &gHighPass;
}
const PlugInHelp* HighPassIir2::GetHelp() {
    return &kHelps[IIR2_HIGHPASS];
}
PlugInDescriptor* BandPassIir2::GetDescriptor() {
    // All six kinds share ProcessLanes: the kind matters in PrepareFrame, while the running code
    // reads nothing but coefficients and histories.
    static const bool registered = RegisterLaneProcess(&gBandPass, ProcessLanes);
    (void)registered;
    return &gBandPass;
}
const PlugInHelp* BandPassIir2::GetHelp() {
    return &kHelps[IIR2_BANDPASS];
}
PlugInDescriptor* LowShelfIir2::GetDescriptor() {
    static const bool registered = RegisterLaneProcess(&gLowShelf, ProcessLanes);
    (void)registered;
    return &gLowShelf;
}
const PlugInHelp* LowShelfIir2::GetHelp() {
    return &kHelps[IIR2_LOWSHELF];
}
PlugInDescriptor* HighShelfIir2::GetDescriptor() {
    static const bool registered = RegisterLaneProcess(&gHighShelf, ProcessLanes);
    (void)registered;
    return &gHighShelf;
}
const PlugInHelp* HighShelfIir2::GetHelp() {
    return &kHelps[IIR2_HIGHSHELF];
}
PlugInDescriptor* PeakingIir2::GetDescriptor() {
    static const bool registered = RegisterLaneProcess(&gPeaking, ProcessLanes);
    (void)registered;
    return &gPeaking;
}
const PlugInHelp* PeakingIir2::GetHelp() {
    // The help entry is picked by kind, so kHelps must stay in enum order.
    return &kHelps[IIR2_PEAKING];
}

} // namespace xj::audio::core
