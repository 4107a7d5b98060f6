#include "audio/engine/plugins/TimeStretch.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

constexpr const char* kBlockName = "xj::audio::core::TimeStretch - Samples Buffers";
constexpr uint32_t kLongestWindow = 16384;
constexpr uint32_t kJoinSamples = 16; // the longest join when draining

bool Aligned(const float* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// A dot product of two rows ("Dot") is four interleaved partial sums with
// vector instructions, ((p0 + p1) + (p2 + p3)) at the end, on aligned rows
// whose length is a multiple of 4, otherwise one running sum. Z = x followed
// by y; the correlation of x with Z shifted by lag ("Correlation") is
// Dot(x, x + lag, n - lag) + Dot(x + n - lag, y, lag).

// The sums of the squares of a[0..n) and of b[0..m), each one running sum,
// the two side by side; their sum.
float SumsOfSquares(const float* a, uint32_t n, const float* b, uint32_t m) {
    float sa = 0.0f, sb = 0.0f;
    const uint32_t common = n < m ? n : m;
    for (uint32_t i = 0; i < common; ++i) {
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    for (uint32_t i = common; i < n; ++i)
        sa += a[i] * a[i];
    for (uint32_t i = common; i < m; ++i)
        sb += b[i] * b[i];
    return sa + sb;
}

// Dot's vector form, taken where both rows are aligned and the length a
// multiple of 4.
bool VectorDot(const float* a, const float* b, uint32_t n) {
    return HasVectorUnit() && Aligned(a) && Aligned(b) && (n & 3u) == 0;
}

// The correlations of x with Z at kLagsAtOnce lags, each the bits
// Correlation gives: Dot's sums for the lags run side by side, each with its
// own additions in its own order, so that their additions overlap.
constexpr uint32_t kLagsAtOnce = 4;
constexpr uint32_t kDots = 2 * kLagsAtOnce;

// The row pairs of the sums, longest first (a stable order).
void Longest(const uint32_t* length, uint32_t count, uint32_t* order) {
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t k = r;
        while (k > 0 && length[order[k - 1]] < length[r]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = r;
    }
}

// Sums over rows of different lengths side by side: the pairs sorted longest
// first, the sums still running are always the first few, and from one
// length to the next `Step` runs them together over that stretch of their
// rows, each with its own additions in its own order (a sum that ended is
// taken, then left). Step<K>(ra, rb, sums, from, to) runs the first K.
template <typename Sum, template <uint32_t> class Step>
void SumsLongestFirst(const float* const* a, const float* const* b, const uint32_t* length, uint32_t count,
                      Sum* ended) {
    uint32_t order[kDots];
    Longest(length, count, order);
    const float* ra[kDots];
    const float* rb[kDots];
    Sum s[kDots];
    for (uint32_t k = 0; k < count; ++k) {
        ra[k] = a[order[k]];
        rb[k] = b[order[k]];
        s[k] = Sum{};
    }
    uint32_t at = 0;
    for (uint32_t running = count; running > 0; --running) {
        const uint32_t to = length[order[running - 1]];
        if (to > at) {
            switch (running) {
            case 1:
                Step<1>::Run(ra, rb, s, at, to);
                break;
            case 2:
                Step<2>::Run(ra, rb, s, at, to);
                break;
            case 3:
                Step<3>::Run(ra, rb, s, at, to);
                break;
            case 4:
                Step<4>::Run(ra, rb, s, at, to);
                break;
            case 5:
                Step<5>::Run(ra, rb, s, at, to);
                break;
            case 6:
                Step<6>::Run(ra, rb, s, at, to);
                break;
            case 7:
                Step<7>::Run(ra, rb, s, at, to);
                break;
            default:
                Step<8>::Run(ra, rb, s, at, to);
                break;
            }
            at = to;
        }
        ended[order[running - 1]] = s[running - 1];
    }
}

template <uint32_t K> struct ScalarStep {
    static void Run(const float* const* ra, const float* const* rb, float* s, uint32_t from, uint32_t to) {
        float t[K];
        for (uint32_t r = 0; r < K; ++r)
            t[r] = s[r];
        for (uint32_t i = from; i < to; ++i)
#pragma GCC unroll 8
            for (uint32_t r = 0; r < K; ++r)
                t[r] += ra[r][i] * rb[r][i];
        for (uint32_t r = 0; r < K; ++r)
            s[r] = t[r];
    }
};

// ScalarStep's sums in the lanes of one 32-byte register: eight products of
// each row at a time, turned so that each lane takes its row's products one
// after the other, as its running sum does. Lanes past k repeat row 0 and
// are dropped.
__attribute__((target("avx2"))) void WideRunningSums(const float* const* ra, const float* const* rb, float* s,
                                                     uint32_t k, uint32_t from, uint32_t to) {
    const float* a[8];
    const float* b[8];
    alignas(32) float sums[8];
    for (uint32_t r = 0; r < 8; ++r) {
        a[r] = r < k ? ra[r] : ra[0];
        b[r] = r < k ? rb[r] : rb[0];
        sums[r] = r < k ? s[r] : 0.0f;
    }
    __m256 acc = _mm256_load_ps(sums);
    uint32_t i = from;
    for (; i + 8 <= to; i += 8) {
        __m256 p[8];
#pragma GCC unroll 8
        for (uint32_t r = 0; r < 8; ++r)
            p[r] = _mm256_mul_ps(_mm256_loadu_ps(a[r] + i), _mm256_loadu_ps(b[r] + i));
        TransposeEight(p);
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j)
            acc = _mm256_add_ps(acc, p[j]);
    }
    _mm256_store_ps(sums, acc);
    for (; i < to; ++i)
        for (uint32_t r = 0; r < k; ++r)
            sums[r] += a[r][i] * b[r][i];
    for (uint32_t r = 0; r < k; ++r)
        s[r] = sums[r];
}

template <uint32_t K> struct RunningStep {
    static void Run(const float* const* ra, const float* const* rb, float* s, uint32_t from, uint32_t to) {
        // A short stretch or a lone sum gains nothing from turning products.
        if (K >= 2 && to - from >= 16 && HasWideVectorUnit())
            WideRunningSums(ra, rb, s, K, from, to);
        else
            ScalarStep<K>::Run(ra, rb, s, from, to);
    }
};

// Dot's vector form for the lags' two kinds of pair side by side: the first
// kind's pairs share their first row (x with x + lag), the second kind's
// their second (the rest of x with y), so that a shared row is loaded once.
// Each kind's pairs run longest first and a sum that ended is taken, then
// left; each sum keeps its own additions in its own order.
struct SharedRows {
    const float* shared;
    const float* rows[kLagsAtOnce];
    uint32_t length[kLagsAtOnce];
    uint32_t slot[kLagsAtOnce];
    uint32_t count;
};

template <uint32_t KA, uint32_t KB>
void SharedStep(const float* sa, const float* const* ra, __m128* pa, const float* sb, const float* const* rb,
                __m128* pb, uint32_t from, uint32_t to) {
    __m128 ta[KA > 0 ? KA : 1], tb[KB > 0 ? KB : 1];
    for (uint32_t r = 0; r < KA; ++r)
        ta[r] = pa[r];
    for (uint32_t r = 0; r < KB; ++r)
        tb[r] = pb[r];
    for (uint32_t i = from; i < to; i += 4) {
        if constexpr (KA > 0) {
            const __m128 v = _mm_load_ps(sa + i);
#pragma GCC unroll 4
            for (uint32_t r = 0; r < KA; ++r)
                ta[r] = _mm_add_ps(ta[r], _mm_mul_ps(v, _mm_load_ps(ra[r] + i)));
        }
        if constexpr (KB > 0) {
            const __m128 w = _mm_load_ps(sb + i);
#pragma GCC unroll 4
            for (uint32_t r = 0; r < KB; ++r)
                tb[r] = _mm_add_ps(tb[r], _mm_mul_ps(_mm_load_ps(rb[r] + i), w));
        }
    }
    for (uint32_t r = 0; r < KA; ++r)
        pa[r] = ta[r];
    for (uint32_t r = 0; r < KB; ++r)
        pb[r] = tb[r];
}

typedef void (*SharedStepFunction)(const float*, const float* const*, __m128*, const float*,
                                   const float* const*, __m128*, uint32_t, uint32_t);
#define TM_SHARED_STEPS(a)                                                                                   \
    { SharedStep<a, 0>, SharedStep<a, 1>, SharedStep<a, 2>, SharedStep<a, 3>, SharedStep<a, 4> }
const SharedStepFunction kSharedSteps[kLagsAtOnce + 1][kLagsAtOnce + 1] = {
    TM_SHARED_STEPS(0), TM_SHARED_STEPS(1), TM_SHARED_STEPS(2), TM_SHARED_STEPS(3), TM_SHARED_STEPS(4)};
#undef TM_SHARED_STEPS
static_assert(kLagsAtOnce == 4);

// The rows of one kind longest first, with their sums' slots.
void SortLongestFirst(const SharedRows& in, const float** rows, uint32_t* length, uint32_t* slot) {
    uint32_t order[kLagsAtOnce];
    Longest(in.length, in.count, order);
    for (uint32_t k = 0; k < in.count; ++k)
        rows[k] = in.rows[order[k]], length[k] = in.length[order[k]], slot[k] = in.slot[order[k]];
}

// Dot's vector form of both kinds' pairs, aligned, lengths multiples of 4;
// sums[slot] gets each pair's sum.
void SharedVectorSums(const SharedRows& a, const SharedRows& b, float* sums) {
    const float* ra[kLagsAtOnce];
    const float* rb[kLagsAtOnce];
    uint32_t la[kLagsAtOnce], lb[kLagsAtOnce], sa[kLagsAtOnce], sb[kLagsAtOnce];
    SortLongestFirst(a, ra, la, sa);
    SortLongestFirst(b, rb, lb, sb);
    __m128 pa[kLagsAtOnce], pb[kLagsAtOnce];
    for (uint32_t k = 0; k < kLagsAtOnce; ++k)
        pa[k] = pb[k] = _mm_setzero_ps();
    const auto take = [sums](__m128 parts, uint32_t slot) {
        alignas(16) float p[4];
        _mm_store_ps(p, parts);
        sums[slot] = (p[0] + p[1]) + (p[2] + p[3]);
    };
    uint32_t at = 0, ka = a.count, kb = b.count;
    while (ka > 0 || kb > 0) {
        uint32_t to = ka > 0 ? la[ka - 1] : lb[kb - 1];
        if (kb > 0 && lb[kb - 1] < to) to = lb[kb - 1];
        if (to > at) {
            kSharedSteps[ka][kb](a.shared, ra, pa, b.shared, rb, pb, at, to);
            at = to;
        }
        while (ka > 0 && la[ka - 1] <= at) {
            --ka;
            take(pa[ka], sa[ka]);
        }
        while (kb > 0 && lb[kb - 1] <= at) {
            --kb;
            take(pb[kb], sb[kb]);
        }
    }
}

// Dot's one running sum for each of count (1..kDots) pairs.
void RunningSums(const float* const* a, const float* const* b, const uint32_t* length, uint32_t count,
                 float* sums) {
    SumsLongestFirst<float, RunningStep>(a, b, length, count, sums);
}

void Correlations(const float* x, const float* y, uint32_t n, const uint32_t* lags, float* out) {
    // Both dots of each lag (x with x + lag over n - lag, then the rest of x
    // with y over lag): those that take Dot's vector form by their kind,
    // the others together. A short group is filled with repeats of its last
    // lag, which are not made again.
    const float* a[kDots];
    const float* b[kDots];
    uint32_t length[kDots], slot[kDots], count = 0;
    SharedRows first, second;
    first.shared = x, second.shared = y;
    first.count = second.count = 0;
    uint32_t made = 1;
    while (made < kLagsAtOnce && lags[made] != lags[made - 1])
        ++made;
    for (uint32_t d = 0; d < 2 * made; ++d) {
        const uint32_t lag = lags[d / 2];
        const float* da = d & 1 ? x + n - lag : x;
        const float* db = d & 1 ? y : x + lag;
        const uint32_t dn = d & 1 ? lag : n - lag;
        if (VectorDot(da, db, dn)) {
            SharedRows& kind = d & 1 ? second : first;
            kind.rows[kind.count] = d & 1 ? da : db;
            kind.length[kind.count] = dn;
            kind.slot[kind.count++] = d;
        } else {
            a[count] = da, b[count] = db, length[count] = dn, slot[count++] = d;
        }
    }
    float sums[kDots], dots[kDots];
    if (count) RunningSums(a, b, length, count, sums);
    for (uint32_t k = 0; k < count; ++k)
        dots[slot[k]] = sums[k];
    if (first.count + second.count) SharedVectorSums(first, second, dots);
    for (uint32_t j = 0; j < made; ++j)
        out[j] = dots[2 * j] + dots[2 * j + 1];
    for (uint32_t j = made; j < kLagsAtOnce; ++j)
        out[j] = out[made - 1];
}

// Correlations at lag, lag + direction, ... for kLagsAtOnce lags, the ones
// past `end` (the last lag wanted, which lies in 1..n - 1) given as `end`'s
// again and not used.
void AheadCorrelations(const float* x, const float* y, uint32_t n, uint32_t lag, int32_t direction,
                       uint32_t end, float* out) {
    uint32_t lags[kLagsAtOnce];
    uint32_t at = lag;
    for (uint32_t j = 0; j < kLagsAtOnce; ++j) {
        lags[j] = at;
        if (at != end) at = uint32_t(int32_t(at) + direction);
    }
    Correlations(x, y, n, lags, out);
}

float Score(float correlation, float energy) {
    return energy > 0.0f ? correlation / energy : 0.0f;
}

void Shutdown(PlugIn* instance) {
    auto* t = static_cast<TimeStretch*>(instance);
    if (t->mSamples) t->mSystem->Free(t->mSamples);
    t->mSamples = nullptr;
}

const PlugInOperations kOperations = {Shutdown, NoEvent, NoTimerCycles, DestroyInPlace};

uint32_t ChannelsOffset() {
    return AlignUp(sizeof(TimeStretch), 8);
}

uint32_t InstanceSize(const VoiceEntry* entry) {
    return AlignUp(ChannelsOffset() + FrameChannels(entry->mOutputChannels) * sizeof(TimeStretch::Channel),
                   8);
}

void ResetChannels(TimeStretch* t) {
    TimeStretch::Channel* channels = t->Channels();
    for (uint32_t c = 0; c < t->mChannelCount; ++c) {
        channels[c].mDrift = 0.0f;
        channels[c].mFifoCount = 0;
        channels[c].mFifoRead = 0;
    }
    t->mFill = 0;
    t->mCurrentWindow = 0;
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* t = static_cast<TimeStretch*>(instance);
    PlugIn::Construct(t);
    t->mOperations = &kOperations;
    t->mParameters = t->mSlots;
    t->mSlots[TimeStretch::ATTRIBUTE_STRETCHRATIO].mDouble = 0.0;
    t->mSlots[TimeStretch::ATTRIBUTE_STRETCHRATIO].mFloat = 1.0f;
    const auto* params = static_cast<const TimeStretch::CreationParams*>(creationParameters);
    t->mWindowMilliseconds = params ? ClampToRange(params->windowSize, 5.0f, 10.0f, 9.0f) : 9.0f;
    t->mMode = params ? uint32_t(ClampToRange(params->multiChannelMode, 0.0f, 1.0f, 0.0f)) : 0u;
    t->mCoarseStep = params ? uint32_t(ClampToRange(params->efficiency, 1.0f, 32.0f, 16.0f)) : 16u;
    t->mRatio = 1.0f;
    t->mState = TimeStretch::STATE_PASSTHROUGH;
    t->mChannelCount = FrameChannels(t->mOutputChannels);
    t->mChannelsOffset = uint16_t(ChannelsOffset());
    t->mWindow = TimeStretch::WindowLength(t->mSystem->GetSampleRate(), t->mWindowMilliseconds);
    t->mFifoLength = 3 * t->mWindow;
    t->mWindowBytes = AlignUp(t->mWindow * 4, 16);
    t->mFifoBytes = AlignUp(t->mFifoLength * 4, 16);
    t->mSamples = nullptr;
    t->mCombined[0] = t->mCombined[1] = nullptr;
    t->mDroppedSamples = 0;

    const uint32_t combined = t->mMode == TimeStretch::MULTICHANNELMODE_COMBINED_CHANNELS ? 2 : 0;
    const uint32_t bytes =
        t->mChannelCount * (2 * t->mWindowBytes + t->mFifoBytes) + combined * t->mWindowBytes;
    TimeStretch::Channel* channels = t->Channels();
    std::memset(static_cast<void*>(channels), 0, t->mChannelCount * sizeof(TimeStretch::Channel));
    if (bytes > 0) {
        auto* block = static_cast<uint8_t*>(t->mSystem->Allocate(bytes, kBlockName, 16));
        if (!block) return false;
        std::memset(block, 0, bytes);
        t->mSamples = block;
        for (uint32_t c = 0; c < t->mChannelCount; ++c) {
            channels[c].mWindows[0] = reinterpret_cast<float*>(block);
            channels[c].mWindows[1] = reinterpret_cast<float*>(block + t->mWindowBytes);
            channels[c].mFifo = reinterpret_cast<float*>(block + 2 * t->mWindowBytes);
            block += 2 * t->mWindowBytes + t->mFifoBytes;
        }
        if (combined) {
            t->mCombined[0] = reinterpret_cast<float*>(block);
            t->mCombined[1] = reinterpret_cast<float*>(block + t->mWindowBytes);
        }
    }
    ResetChannels(t);
    return true;
}

uint32_t SmallestFifo(TimeStretch* t) {
    TimeStretch::Channel* channels = t->Channels();
    uint32_t smallest = 0;
    for (uint32_t c = 0; c < t->mChannelCount; ++c)
        if (c == 0 || channels[c].mFifoCount < smallest) smallest = channels[c].mFifoCount;
    return smallest;
}

uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    auto* t = static_cast<TimeStretch*>(instance);
    float ratio = ClampToRange(t->mSlots[TimeStretch::ATTRIBUTE_STRETCHRATIO].mFloat, 0.5f, 2.0f, 1.0f);
    if (ratio != t->mRatio) {
        if (ratio == 1.0f) {
            t->mState = TimeStretch::STATE_DRAINING;
        } else {
            if (t->mRatio == 1.0f) {
                // Starting to stretch: anything still held is dropped.
                ResetChannels(t);
                t->mState = TimeStretch::STATE_STRETCHING;
            }
            if (t->mChannelCount > 1 && t->mMode == TimeStretch::MULTICHANNELMODE_INDEPENDENT_CHANNELS) {
                ratio = ratio < 0.75f ? 0.75f : (ratio > 1.5f ? 1.5f : ratio);
                t->mSlots[TimeStretch::ATTRIBUTE_STRETCHRATIO].mFloat = ratio;
            }
        }
        t->mRatio = ratio;
    }
    uint32_t needed;
    if (t->mState == TimeStretch::STATE_PASSTHROUGH || t->mChannelCount == 0) {
        needed = wanted;
    } else {
        t->mSmallestFifo = SmallestFifo(t);
        if (t->mState == TimeStretch::STATE_STRETCHING) {
            needed = 2 * t->mWindow - t->mFill;
        } else {
            const uint64_t held = uint64_t(t->mSmallestFifo) + t->mFill;
            needed = wanted > held ? uint32_t(wanted - held) : 0u;
        }
    }
    t->mRequested = wanted;
    t->mInputAsked = needed;
    return needed;
}

// Appends samples to a channel's FIFO, never beyond its 3N samples.
class FifoWriter {
public:
    FifoWriter(TimeStretch* t, TimeStretch::Channel* ch) : t_(t), ch_(ch) {}
    void Put(float value) {
        if (ch_->mFifoCount < t_->mFifoLength)
            ch_->mFifo[ch_->mFifoCount++] = value;
        else
            ++t_->mDroppedSamples;
    }
    void Put(const float* values, uint32_t count) {
        const uint32_t room = t_->mFifoLength - ch_->mFifoCount;
        const uint32_t fits = count < room ? count : room;
        std::memcpy(ch_->mFifo + ch_->mFifoCount, values, fits * sizeof(float));
        ch_->mFifoCount += fits;
        t_->mDroppedSamples += count - fits;
    }

private:
    TimeStretch* t_;
    TimeStretch::Channel* ch_;
};

// From x to Z = x, y shifted by m (w rising from 0) or back (w falling from 1).
void Crossfade(FifoWriter& out, const float* x, const float* y, uint32_t n, uint32_t m, bool rising) {
    const float step = (rising ? 1.0f : -1.0f) / float(n);
    float w = rising ? 0.0f : 1.0f;
    for (uint32_t i = 0; i < n - m; ++i) {
        out.Put((1.0f - w) * x[i] + w * x[i + m]);
        w += step;
    }
    for (uint32_t j = 0; j < m; ++j) {
        out.Put((1.0f - w) * x[n - m + j] + w * y[j]);
        w += step;
    }
}

// Loop or cut decision for lag L; true when the lag is used.
bool Decide(float ratio, uint32_t n, uint32_t lag, float* drift) {
    if (ratio >= 1.0f) {
        const float a = (1.0f - ratio) * float(n) + *drift;
        const float b = a + float(lag);
        const bool loop = std::fabs(b) <= std::fabs(a);
        *drift = loop ? b : a;
        return loop;
    }
    const float a = (1.0f - ratio) * float(2 * n) + *drift;
    const float b = a - float(lag);
    const bool cut = std::fabs(b) <= std::fabs(a);
    *drift = cut ? b : a;
    return cut;
}

void AppendSegment(TimeStretch* t, TimeStretch::Channel* ch, const float* x, const float* y, uint32_t lag,
                   bool used) {
    FifoWriter out(t, ch);
    const uint32_t n = t->mWindow;
    if (t->mRatio < 1.0f) {
        if (!used) {
            out.Put(x, n);
            out.Put(y, n);
        } else {
            Crossfade(out, x, y, n, lag, true);
            out.Put(y + lag, n - lag);
        }
    } else if (!used) {
        out.Put(x, n);
    } else {
        out.Put(x, lag);
        Crossfade(out, x, y, n, lag, false);
    }
}

// Moves `first` samples from the FIFO's read position to out, then the rest
// of the FIFO to its start.
void TakeAndCompact(TimeStretch::Channel* ch, float* out, uint32_t first) {
    std::memcpy(out, ch->mFifo + ch->mFifoRead, first * sizeof(float));
    ch->mFifoCount -= first;
    std::memmove(ch->mFifo, ch->mFifo + ch->mFifoRead + first, ch->mFifoCount * sizeof(float));
    ch->mFifoRead = 0;
}

float HeldSample(const TimeStretch* t, const TimeStretch::Channel* ch, uint32_t j) {
    const uint32_t current = t->mCurrentWindow;
    return j < t->mWindow ? ch->mWindows[current][j] : ch->mWindows[1 - current][j - t->mWindow];
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* t = static_cast<TimeStretch*>(instance);
    if (t->mState == TimeStretch::STATE_PASSTHROUGH || t->mChannelCount == 0) return 1;
    const uint32_t n = t->mWindow;
    TimeStretch::Channel* channels = t->Channels();
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();

    uint32_t input = context->GetSampleCount() < kFrameSamples ? context->GetSampleCount() : kFrameSamples;
    const uint32_t room = 2 * n - t->mFill;
    if (input > room) {
        t->mDroppedSamples += input - room;
        input = room;
    }
    const bool full = t->mState != TimeStretch::STATE_STRETCHING || t->mFill + input >= 2 * n;
    const bool ready = t->mSmallestFifo < t->mRequested && full;

    // Window filling.
    if (input > 0) {
        const uint32_t current = t->mCurrentWindow;
        const uint32_t first = t->mFill < n ? (input < n - t->mFill ? input : n - t->mFill) : 0;
        const uint32_t restAt = t->mFill + first >= n ? t->mFill + first - n : 0;
        const bool combined = t->mMode == TimeStretch::MULTICHANNELMODE_COMBINED_CHANNELS;
        for (uint32_t c = 0; c < t->mChannelCount; ++c) {
            const float* x = in->GetChannel(c);
            std::memcpy(channels[c].mWindows[current] + t->mFill, x, first * sizeof(float));
            std::memcpy(channels[c].mWindows[1 - current] + restAt, x + first,
                        (input - first) * sizeof(float));
            if (!combined) continue;
            float* a = t->mCombined[current] + t->mFill;
            float* b = t->mCombined[1 - current] + restAt;
            for (uint32_t i = 0; i < first; ++i)
                a[i] = c == 0 ? x[i] : a[i] + x[i];
            for (uint32_t i = first; i < input; ++i)
                b[i - first] = c == 0 ? x[i] : b[i - first] + x[i];
        }
        t->mFill += input;
    }

    uint32_t produced = 0;
    uint32_t consumed = 0;
    if (ready) {
        const uint32_t current = t->mCurrentWindow;
        const uint32_t smallest = t->mSmallestFifo;
        if (t->mState == TimeStretch::STATE_STRETCHING) {
            uint32_t lag = 0;
            bool used = false;
            const bool combined = t->mMode == TimeStretch::MULTICHANNELMODE_COMBINED_CHANNELS;
            if (combined) {
                lag =
                    TimeStretch::FindLag(t->mCombined[current], t->mCombined[1 - current], n, t->mCoarseStep);
                used = Decide(t->mRatio, n, lag, &channels[0].mDrift);
            }
            for (uint32_t c = 0; c < t->mChannelCount; ++c) {
                TimeStretch::Channel* ch = &channels[c];
                const float* x = ch->mWindows[current];
                const float* y = ch->mWindows[1 - current];
                if (!combined) {
                    lag = TimeStretch::FindLag(x, y, n, t->mCoarseStep);
                    used = Decide(t->mRatio, n, lag, &ch->mDrift);
                } else if (c > 0) {
                    ch->mDrift = channels[0].mDrift;
                }
                ch->mLastLag = lag;
                TakeAndCompact(ch, out->GetChannel(c), smallest);
                AppendSegment(t, ch, x, y, lag, used);
            }
            produced = smallest;
            consumed = t->mRatio < 1.0f ? 2 * n : n;
        } else if (t->mState == TimeStretch::STATE_DRAINING) {
            // Channels come to a common length, joined with short cross-fades.
            const uint32_t first = n < t->mFill ? n : t->mFill;
            for (uint32_t c = 0; c < t->mChannelCount; ++c) {
                TimeStretch::Channel* ch = &channels[c];
                TakeAndCompact(ch, out->GetChannel(c), 0);
                uint32_t joined = 0;
                if (ch->mFifoCount > smallest) {
                    const uint32_t excess = ch->mFifoCount - smallest;
                    uint32_t k = kJoinSamples < excess ? kJoinSamples : excess;
                    if (first < k) k = first;
                    float w = 1.0f;
                    const float step = k ? 1.0f / float(k) : 0.0f;
                    for (uint32_t j = 0; j < k; ++j) {
                        float& sample = ch->mFifo[smallest + j];
                        sample = (1.0f - w) * HeldSample(t, ch, j) + w * sample;
                        w -= step;
                    }
                    ch->mFifoCount = smallest + k;
                    joined = k;
                }
                FifoWriter writer(t, ch);
                for (uint32_t j = joined; j < t->mFill; ++j)
                    writer.Put(HeldSample(t, ch, j));
            }
            consumed = t->mFill;
            t->mState = TimeStretch::STATE_DRAINED;
        } else {
            for (uint32_t c = 0; c < t->mChannelCount; ++c) {
                TimeStretch::Channel* ch = &channels[c];
                TakeAndCompact(ch, out->GetChannel(c), smallest);
                FifoWriter writer(t, ch);
                for (uint32_t j = 0; j < t->mFill; ++j)
                    writer.Put(HeldSample(t, ch, j));
            }
            produced = smallest;
            consumed = t->mFill;
        }
    }

    // Further output, the same count from every channel.
    const uint32_t available = SmallestFifo(t);
    const uint32_t missing = t->mRequested > produced ? t->mRequested - produced : 0;
    uint32_t extra = available < missing ? available : missing;
    if (produced + extra > kFrameSamples) extra = kFrameSamples - produced;
    for (uint32_t c = 0; c < t->mChannelCount; ++c) {
        TimeStretch::Channel* ch = &channels[c];
        std::memcpy(out->GetChannel(c) + produced, ch->mFifo + ch->mFifoRead, extra * sizeof(float));
        ch->mFifoRead += extra;
        ch->mFifoCount -= extra;
        if (ch->mFifoCount == 0) ch->mFifoRead = 0;
    }
    produced += extra;

    t->mFill -= consumed;
    if (consumed == n) t->mCurrentWindow = uint8_t(1 - t->mCurrentWindow);
    if (t->mState == TimeStretch::STATE_DRAINED && t->mFill == 0 && channels[0].mFifoCount == 0)
        t->mState = TimeStretch::STATE_PASSTHROUGH;

    context->SwapBuffers();
    context->SetSampleCount(produced);
    t->SetLatency(float(t->mFill));
    t->SetTailLength(float(t->mFill));
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsSameAsInput, kChannelsEnd,
                                        kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 5.0, 10.0, {0, 0}},   // windowSize
    {0, RANGE_INTEGER, 0.0, 1.0, {0, 0}},  // multiChannelMode
    {0, RANGE_INTEGER, 1.0, 32.0, {0, 0}}, // efficiency
    {0, RANGE_FLOAT, 0.5, 2.0, {0, 0}},    // ATTRIBUTE_STRETCHRATIO
};

const EnumValueHelp kModeValues[] = {
    {"MULTICHANNELMODE_INDEPENDENT_CHANNELS", "Independent Channels",
     "Each channel is searched and cut on its own.", 0},
    {"MULTICHANNELMODE_COMBINED_CHANNELS", "Combine Channels",
     "One search on the sum of all channels; the same cuts for all.", 1},
};
const EnumHelp kMode = {"MultiChannel Mode", "How several channels are searched and cut.", 2, kModeValues};

const EnumValueHelp kEfficiencyValues[] = {
    {"EFFICIENCY_1", "Efficiency 1", "Searches every lag.", 1},
    {"EFFICIENCY_2", "Efficiency 2", "Coarse step of 2 samples.", 2},
    {"EFFICIENCY_3", "Efficiency 3", "Coarse step of 4 samples.", 4},
    {"EFFICIENCY_4", "Efficiency 4", "Coarse step of 8 samples.", 8},
    {"EFFICIENCY_5", "Efficiency 5", "Coarse step of 12 samples.", 12},
    {"EFFICIENCY_6", "Efficiency 6", "Coarse step of 16 samples.", 16},
    {"EFFICIENCY_7", "Efficiency 7", "Coarse step of 20 samples.", 20},
    {"EFFICIENCY_8", "Efficiency 8", "Coarse step of 24 samples.", 24},
    {"EFFICIENCY_9", "Efficiency 9", "Coarse step of 28 samples.", 28},
    {"EFFICIENCY_10", "Efficiency 10", "Coarse step of 32 samples.", 32},
};
const EnumHelp kEfficiency = {"Efficiency", "Coarse search step: larger steps cost less.", 10,
                              kEfficiencyValues};

const ParameterHelp kParameterHelp[] = {
    {"windowSize", "Window Size",
     "Correlation window; must hold one period of the lowest frequency to be stretched (9 ms = 111 Hz).",
     "milliseconds", 9.0, 5.0, 10.0, nullptr, 0},
    {"multiChannelMode", "MultiChannel Mode", "How several channels are searched and cut.", "N/A", 0.0, 0.0,
     1.0, &kMode, 0},
    {"efficiency", "Efficiency", "Coarse search step; step 1 always finds the best point.", "N/A", 16.0, 1.0,
     32.0, &kEfficiency, 0},
    {"ATTRIBUTE_STRETCHRATIO", "Stretch Ratio",
     "Below 1 shortens, above 1 lengthens; 0.5 to 2.0 may be requested.", "linear", 1.0, 0.625, 1.75, nullptr,
     0},
};

const PlugInHelp kHelp = {"Changes the length of a signal without changing its pitch; meant for speech.",
                          kParameterHelp, 4, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "TimeStretch",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('T', 'S', 't', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_PROCESS, 3, 1, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

uint32_t TimeStretch::WindowLength(float rate, float milliseconds) {
    const int32_t samples = SaturatingTrunc(double(rate * milliseconds / 1000.0f));
    uint32_t n = samples > 0 ? uint32_t(samples) : 0u;
    const uint32_t remainder = n % 8;
    n = remainder > 4 ? n + 8 - remainder : n - remainder;
    if (n < 8) n = 8;
    if (n > kLongestWindow) n = kLongestWindow;
    return n;
}

uint32_t TimeStretch::FindLag(const float* x, const float* y, uint32_t n, uint32_t step) {
    const uint32_t half = n / 2;
    if (step == 0) step = 1;
    const uint32_t lags = (half + step - 1) / step;
    if (lags == 0) return half;

    // Coarse pass; the energy moves with the lag.
    float energy = SumsOfSquares(x + half, n - half, y, half);
    // The correlations of the coarse lags kLagsAtOnce at a time (the bits
    // Correlation gives); a last short group repeats the last lag.
    float ahead[kLagsAtOnce];
    const auto coarse = [&](uint32_t k) {
        const uint32_t slot = k % kLagsAtOnce;
        if (slot == 0) {
            uint32_t next[kLagsAtOnce];
            for (uint32_t j = 0; j < kLagsAtOnce; ++j)
                next[j] = half + (k + j < lags ? k + j : lags - 1) * step;
            Correlations(x, y, n, next, ahead);
        }
        return ahead[slot];
    };
    uint32_t best = half;
    float bestEnergy = energy;
    float bestScore = Score(coarse(0), energy);
    uint32_t lag = half;
    for (uint32_t k = 1; k < lags; ++k) {
        for (uint32_t i = 0; i < step; ++i)
            energy -= x[lag + i] * x[lag + i];
        for (uint32_t i = 0; i < step; ++i)
            energy += y[lag + i] * y[lag + i];
        lag += step;
        const float score = Score(coarse(k), energy);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
            bestEnergy = energy;
        }
    }

    // Forward refinement while the score rises.
    const uint32_t lastCoarse = half + (lags - 1) * step;
    int32_t forward = best == lastCoarse ? int32_t(half % step) - 1 : int32_t(step) - 1;
    uint32_t result = best;
    float resultScore = bestScore;
    bool firstRose = false;
    energy = bestEnergy;
    lag = best;
    // The correlations of the next lags are made kLagsAtOnce at a time (the
    // bits Correlation gives), ahead of the decisions that may stop early.
    float refined[kLagsAtOnce];
    for (int32_t s = 0; s < forward && lag + 1 < n; ++s) {
        energy -= x[lag] * x[lag];
        energy += y[lag] * y[lag];
        ++lag;
        const uint32_t slot = uint32_t(s) % kLagsAtOnce;
        if (slot == 0) {
            const uint32_t last = lag + uint32_t(forward - s) - 1;
            AheadCorrelations(x, y, n, lag, 1, last < n - 1 ? last : n - 1, refined);
        }
        const float score = Score(refined[slot], energy);
        if (!(score > resultScore)) break;
        resultScore = score;
        result = lag;
        if (s == 0) firstRose = true;
    }
    if (firstRose) return result;

    // Backward refinement, none from the first coarse lag.
    const uint32_t backward = best == half ? 0 : step - 1;
    energy = bestEnergy;
    lag = best;
    for (uint32_t s = 0; s < backward && lag > half; ++s) {
        --lag;
        energy += x[lag] * x[lag];
        energy -= y[lag] * y[lag];
        const uint32_t slot = s % kLagsAtOnce;
        if (slot == 0) {
            const int32_t last = int32_t(lag) - int32_t(backward - s) + 1;
            AheadCorrelations(x, y, n, lag, -1, last > int32_t(half) ? uint32_t(last) : half, refined);
        }
        const float score = Score(refined[slot], energy);
        if (!(score > resultScore)) break;
        resultScore = score;
        result = lag;
    }
    return result;
}

void TimeStretch::Correlate(const float* x, const float* y, uint32_t n, const uint32_t* lags, float* out) {
    Correlations(x, y, n, lags, out);
}

PlugInDescriptor* TimeStretch::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* TimeStretch::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
