#include "audio/engine/plugins/Fir64Filters.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "core/Math.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kHighestFrequency = 96000.0f;
constexpr float kWidestBand = 192000.0f;
constexpr uint32_t kShiftedVectors = 17; // 68 inputs reach one 4-sample output block
static_assert(sizeof(Fir64Filter::mShifted) == 4 * kShiftedVectors * 4 * sizeof(float));

struct KindValues {
    float initial[2];
    float defaults[2];
};

const KindValues kKinds[3] = {
    {{1000000.0f, 0.0f}, {96000.0f, 0.0f}},        // low-pass
    {{0.0f, 0.0f}, {0.0f, 0.0f}},                  // high-pass
    {{1000000.0f, 1000000.0f}, {0.0f, 192000.0f}}, // band-pass
};

uint32_t StateOffset() {
    return AlignUp(sizeof(Fir64Filter), 8);
}
uint32_t HistoryOffset() {
    return AlignUp(sizeof(Fir64StateBlock), 16);
}

uint32_t InstanceSize(const VoiceEntry* entry) {
    return StateOffset() + HistoryOffset() + FrameChannels(entry->mOutputChannels) * kFir64History * 4;
}

bool CreateFilter(PlugIn* instance, Fir64Kind kind) {
    auto* f = static_cast<Fir64Filter*>(instance);
    PlugIn::Construct(f);
    f->mParameters = f->mSlots;
    for (uint32_t i = 0; i < 2; ++i) {
        f->mSlots[i].mDouble = 0.0;
        f->mSlots[i].mFloat = kKinds[kind].initial[i];
    }
    std::memset(f->mHalf, 0, sizeof(f->mHalf));
    std::memset(f->mShifted, 0, sizeof(f->mShifted));
    f->mAngle = kKinds[kind].initial[0];
    f->mBandAngle = kKinds[kind].initial[1];
    f->mStateOffset = uint16_t(StateOffset());
    f->mKind = kind;
    f->mActive = 0;
    f->mDesigned = 0;
    Fir64StateBlock* state = f->State();
    state->mHistoryOffset = uint16_t(HistoryOffset());
    state->mChannels = uint8_t(FrameChannels(f->mOutputChannels));
    state->mHistoryLength = uint16_t(kFir64History);
    state->mHistoryBytes = uint16_t(state->mChannels * kFir64History * 4);
    std::memset(state->History(0), 0, state->mHistoryBytes);
    f->SetLatency(32.0f);
    f->SetTailLength(64.0f);
    return true;
}

bool CreateLowPass(PlugIn* p, const void*) {
    return CreateFilter(p, FIR64_LOWPASS);
}
bool CreateHighPass(PlugIn* p, const void*) {
    return CreateFilter(p, FIR64_HIGHPASS);
}
bool CreateBandPass(PlugIn* p, const void*) {
    return CreateFilter(p, FIR64_BANDPASS);
}

// True when the filter is transparent this frame; else the angles to use.
bool Decide(Fir64Filter* f, float rate, float* w, float* wb) {
    const float frequency =
        ClampToRange(f->mSlots[0].mFloat, 0.0f, kHighestFrequency, kKinds[f->mKind].defaults[0]);
    *w = NormalisedAngle(frequency, rate);
    *wb = 0.0f;
    switch (f->mKind) {
    case FIR64_LOWPASS:
        if (*w >= kPiFloat) return true;
        if (*w < 0.0f) *w = 0.0f;
        return false;
    case FIR64_HIGHPASS:
        if (*w <= 0.0f) return true;
        if (*w > kPiFloat) *w = kPiFloat;
        return false;
    default: {
        *w = *w < 0.0f ? 0.0f : (*w > kPiFloat ? kPiFloat : *w);
        const float bandwidth = ClampToRange(f->mSlots[1].mFloat, 0.0f, kWidestBand, kWidestBand);
        *wb = NormalisedAngle(bandwidth, rate);
        if (*wb < 0.0f) *wb = 0.0f;
        return BandCoversSpectrum(*w, *wb);
    }
    }
}

// shifted[s][q][j] = H[64 - 4q - s + j], zero outside 0..64: the taps that
// input sample n - 64 + 4q + s gives outputs n ... n + 3.
void BuildShifted(const float* taps, float* shifted) {
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t q = 0; q < kShiftedVectors; ++q)
            for (uint32_t j = 0; j < 4; ++j) {
                const int32_t index = 64 - 4 * int32_t(q) - int32_t(s) + int32_t(j);
                shifted[(s * kShiftedVectors + q) * 4 + j] = index >= 0 && index <= 64 ? taps[index] : 0.0f;
            }
}

void RunShifted(const float* shifted, const float* x, float* y, uint32_t count) {
    for (uint32_t n = 0; n < count; n += 4) {
        __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(),
               acc3 = _mm_setzero_ps();
        const float* base = x + n - 64;
        for (uint32_t q = 0; q < kShiftedVectors; ++q) {
            const __m128 v = _mm_load_ps(base + 4 * q);
            acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_shuffle_ps(v, v, 0x00), _mm_load_ps(shifted + q * 4)));
            acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_shuffle_ps(v, v, 0x55),
                                               _mm_load_ps(shifted + (kShiftedVectors + q) * 4)));
            acc2 = _mm_add_ps(acc2, _mm_mul_ps(_mm_shuffle_ps(v, v, 0xAA),
                                               _mm_load_ps(shifted + (2 * kShiftedVectors + q) * 4)));
            acc3 = _mm_add_ps(acc3, _mm_mul_ps(_mm_shuffle_ps(v, v, 0xFF),
                                               _mm_load_ps(shifted + (3 * kShiftedVectors + q) * 4)));
        }
        _mm_store_ps(y + n, _mm_add_ps(_mm_add_ps(acc0, acc1), _mm_add_ps(acc2, acc3)));
    }
}

constexpr uint32_t kPhase = (kFir64History + kFrameSamples) / 4; // 80
constexpr uint32_t kBlocks = kFrameSamples / 4;                  // 64

// P_s[m] = z[4m + s] for the four phases s, z being the 64 history samples
// followed by the frame's.
__attribute__((always_inline)) inline void SplitPhases(const float* history, const float* x,
                                                       float (*phase)[kPhase]) {
    for (uint32_t m = 0; m < kPhase; m += 4) {
        const float* z = m < kFir64History / 4 ? history + 4 * m : x + 4 * m - kFir64History;
        __m128 r0 = _mm_loadu_ps(z), r1 = _mm_loadu_ps(z + 4), r2 = _mm_loadu_ps(z + 8),
               r3 = _mm_loadu_ps(z + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(phase[0] + m, r0);
        _mm_store_ps(phase[1] + m, r1);
        _mm_store_ps(phase[2] + m, r2);
        _mm_store_ps(phase[3] + m, r3);
    }
}

// The four sums of each output, sums[s][j][block], added (sum0 + sum1) +
// (sum2 + sum3) for eight blocks at a time, then back to sample order: lane
// i of output j's vector is sample 4 (b + i) + j.
__attribute__((target("avx2"))) void CombineSums(const float (*sums)[4][kBlocks], float* y) {
    for (uint32_t b = 0; b < kBlocks; b += 8) {
        __m256 r[4];
        for (uint32_t j = 0; j < 4; ++j)
            r[j] =
                _mm256_add_ps(_mm256_add_ps(_mm256_load_ps(sums[0][j] + b), _mm256_load_ps(sums[1][j] + b)),
                              _mm256_add_ps(_mm256_load_ps(sums[2][j] + b), _mm256_load_ps(sums[3][j] + b)));
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        float* out = y + 4 * b;
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(u0, u1, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
        _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
    }
}

typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

// Every lane of v set to f (a broadcast, never an addition).
template <typename V> __attribute__((always_inline)) inline void Splat(V& v, float f) {
    for (uint32_t i = 0; i < sizeof(V) / sizeof(float); ++i)
        v[i] = f;
}

// RunShifted over a whole frame with a block of four outputs in each lane.
// With z the 64 history samples followed by the frame's and P_s[m] = z[4m +
// s], RunShifted's sum s for output j of block b (outputs 4b .. 4b + 3) is
// the running sum over q = 0..16 of P_s[b + q] * shifted[s][q][j]: a
// register's blocks side by side read neighbours of P_s and one tap, so
// that each lane's sum takes the same operations in the same order and the
// outputs are the same bits. kRegisters registers of blocks share each
// tap's load (as many as the registers hold: more sums in flight keep the
// additions of one sum from waiting on each other); the four sums of each
// output are kept until the last is made, then added as RunShifted adds
// them. V is a vector of 8 or 16 floats; the caller gives the instructions
// for it.
template <typename V, uint32_t kRegisters>
__attribute__((always_inline)) inline void RunShiftedBlocks(const float* shifted, const float* history,
                                                            const float* x, float* y) {
    constexpr uint32_t kWidth = sizeof(V) / sizeof(float);
    alignas(64) float phase[4][kPhase];
    SplitPhases(history, x, phase);
    alignas(64) float sums[4][4][kBlocks]; // [s][j][block]
    for (uint32_t s = 0; s < 4; ++s) {
        const float* taps = shifted + s * kShiftedVectors * 4;
        for (uint32_t b = 0; b < kBlocks; b += kRegisters * kWidth) {
            V acc[4][kRegisters] = {};
            const float* p = phase[s] + b;
            for (uint32_t q = 0; q < kShiftedVectors; ++q) {
                V in[kRegisters];
#pragma GCC unroll 4
                for (uint32_t r = 0; r < kRegisters; ++r)
                    std::memcpy(&in[r], p + q + r * kWidth, sizeof(V));
                const float* t = taps + 4 * q;
#pragma GCC unroll 4
                for (uint32_t j = 0; j < 4; ++j) {
                    V tap;
                    Splat(tap, t[j]);
#pragma GCC unroll 4
                    for (uint32_t r = 0; r < kRegisters; ++r)
                        acc[j][r] = acc[j][r] + in[r] * tap;
                }
            }
#pragma GCC unroll 4
            for (uint32_t j = 0; j < 4; ++j)
#pragma GCC unroll 4
                for (uint32_t r = 0; r < kRegisters; ++r)
                    std::memcpy(sums[s][j] + b + r * kWidth, &acc[j][r], sizeof(V));
        }
    }
    CombineSums(sums, y);
}

__attribute__((target("avx2"))) void RunShiftedWide(const float* shifted, const float* history,
                                                    const float* x, float* y) {
    RunShiftedBlocks<Floats8, 2>(shifted, history, x, y);
}

// Sixteen blocks in a register where the processor has full-width 64-byte
// units: half the instructions.
__attribute__((target("avx2,avx512f"))) void RunShiftedLong(const float* shifted, const float* history,
                                                            const float* x, float* y) {
    RunShiftedBlocks<Floats16, 4>(shifted, history, x, y);
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* f = static_cast<Fir64Filter*>(instance);
    Fir64StateBlock* state = f->State();
    float w, wb;
    if (Decide(f, f->mSystem->GetSampleRate(), &w, &wb)) {
        if (f->mActive) std::memset(state->History(0), 0, state->mHistoryBytes);
        f->mActive = 0;
        f->mAngle = w;
        f->mBandAngle = wb;
        return 1;
    }
    f->mActive = 1;
    if (!f->mDesigned || w != f->mAngle || wb != f->mBandAngle) {
        DesignFir64(Fir64Kind(f->mKind), w, wb, f->mHalf);
        alignas(16) float taps[kFir64Taps];
        f->FullTaps(taps);
        BuildShifted(taps, f->mShifted);
        f->mAngle = w;
        f->mBandAngle = wb;
        f->mDesigned = 1;
    }
    alignas(16) float taps[kFir64Taps];
    const bool vector = HasVectorUnit();
    const bool wide = HasWideVectorUnit();
    const bool longest = HasLongVectorUnit();
    if (!vector) f->FullTaps(taps);

    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    for (uint32_t c = 0; c < state->mChannels; ++c) {
        const float* x = in->GetChannel(c);
        float* y = out->GetChannel(c);
        float* history = state->History(c);
        if (wide) {
            if (longest)
                RunShiftedLong(f->mShifted, history, x, y);
            else
                RunShiftedWide(f->mShifted, history, x, y);
            std::memcpy(history, x + kFrameSamples - kFir64History, kFir64History * sizeof(float));
            continue;
        }
        // Outputs 0..63 come from the history and the first 64 inputs, laid
        // out in the output channel's second half; the rest read the input.
        float* work = y + 128;
        std::memcpy(work, history, kFir64History * sizeof(float));
        std::memcpy(work + kFir64History, x, 64 * sizeof(float));
        if (vector) {
            RunShifted(f->mShifted, work + kFir64History, y, 64);
            RunShifted(f->mShifted, x + 64, y + 64, kFrameSamples - 64);
        } else {
            RunFir64Scalar(taps, work + kFir64History, y, 64);
            RunFir64Scalar(taps, x + 64, y + 64, kFrameSamples - 64);
        }
        std::memcpy(history, x + kFrameSamples - kFir64History, kFir64History * sizeof(float));
    }
    context->SwapBuffers();
    return 1;
}

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, kHighestFrequency, {0, 0}},
    {0, RANGE_FLOAT, 0.0, kWidestBand, {0, 0}},
};

const ParameterHelp kLowPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "frequency", "Cut-off frequency.", "hz", 96000.0, 0.0, 24000.0, nullptr, 0}};
const ParameterHelp kHighPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", "Cut-off frequency.", "hz", 0.0, 0.0, 24000.0, nullptr, 0}};
const ParameterHelp kBandPassHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "Frequency", "Centre frequency.", "hz", 0.0, 0.0, 24000.0, nullptr, 0},
    {"ATTRIBUTE_SETBANDWIDTH", "Bandwidth", "Width of the pass band.", "Hz", 192000.0, 0.0, 48000.0, nullptr,
     0}};

const PlugInHelp kHelps[3] = {
    {"Linear-phase low-pass filter of order 64; delays the signal by 32 samples.", kLowPassHelp, 1, nullptr,
     0},
    {"Linear-phase high-pass filter of order 64; delays the signal by 32 samples.", kHighPassHelp, 1, nullptr,
     0},
    {"Linear-phase band-pass filter of order 64; delays the signal by 32 samples.", kBandPassHelp, 2, nullptr,
     0},
};

PlugInDescriptor gLowPass = FilterDescriptor("LowPassFir64", InstanceSize, CreateLowPass, Process,
                                             kSameChannelsOut, kRanges, MakeFourCC('L', 'F', '6', '0'), 1);
PlugInDescriptor gHighPass = FilterDescriptor("HighPassFir64", InstanceSize, CreateHighPass, Process,
                                              kSameChannelsOut, kRanges, MakeFourCC('H', 'F', '6', '0'), 1);
PlugInDescriptor gBandPass = FilterDescriptor("BandPassFir64", InstanceSize, CreateBandPass, Process,
                                              kSameChannelsOut, kRanges, MakeFourCC('B', 'F', '6', '0'), 2);

} // namespace

void DesignFir64(Fir64Kind kind, float w, float wb, float* half) {
    float low = 0.0f, high = w;
    if (kind == FIR64_BANDPASS) {
        low = w - wb / 2.0f;
        high = w + wb / 2.0f;
        if (low < 0.0f) low = 0.0f;
        if (high > kPiFloat) high = kPiFloat;
    }
    for (uint32_t i = 0; i < 32; ++i) {
        const float n = float(int32_t(i) - 32);
        const float pn = kPiFloat * n;
        switch (kind) {
        case FIR64_LOWPASS:
            half[i] = SinFloat(w * n) / pn;
            break;
        case FIR64_HIGHPASS:
            half[i] = (SinFloat(pn) - SinFloat(w * n)) / pn;
            break;
        default:
            half[i] = (SinFloat(high * n) - SinFloat(low * n)) / pn;
            break;
        }
    }
    switch (kind) {
    case FIR64_LOWPASS:
        half[32] = w / kPiFloat;
        break;
    case FIR64_HIGHPASS:
        half[32] = 1.0f - w / kPiFloat;
        break;
    default:
        half[32] = (high - low) / kPiFloat;
        break;
    }
    for (uint32_t i = 0; i <= 32; ++i) {
        const float angle = 6.2831855f * float(i) / 64.0f;
        half[i] *= 0.54f - 0.46f * float(std::cos(double(angle)));
    }
}

void RunFir64Scalar(const float* taps, const float* x, float* y, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
        const float* at = x + n;
        float sum = 0.0f;
        for (uint32_t k = 0; k <= 32; ++k)
            sum += taps[k] * at[-int32_t(k)];
        for (uint32_t k = 33; k < kFir64Taps; ++k)
            sum += taps[k] * at[-int32_t(k)];
        y[n] = sum;
    }
}

void Fir64Filter::FullTaps(float* taps) const {
    for (uint32_t k = 0; k <= 32; ++k)
        taps[k] = mHalf[k];
    for (uint32_t k = 33; k < kFir64Taps; ++k)
        taps[k] = mHalf[64 - k];
}

PlugInDescriptor* LowPassFir64::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gLowPass, ProcessLanesInTurn);
    (void)registered;
    return &gLowPass;
}
const PlugInHelp* LowPassFir64::GetHelp() {
    return &kHelps[FIR64_LOWPASS];
}
PlugInDescriptor* HighPassFir64::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gHighPass, ProcessLanesInTurn);
    (void)registered;
    return &gHighPass;
}
const PlugInHelp* HighPassFir64::GetHelp() {
    return &kHelps[FIR64_HIGHPASS];
}
PlugInDescriptor* BandPassFir64::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gBandPass, ProcessLanesInTurn);
    (void)registered;
    return &gBandPass;
}
const PlugInHelp* BandPassFir64::GetHelp() {
    return &kHelps[FIR64_BANDPASS];
}

} // namespace xj::audio::core
