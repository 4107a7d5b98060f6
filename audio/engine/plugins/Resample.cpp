#include "audio/engine/plugins/Resample.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cstring>
#include <immintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kHighestPitch = 32.0f;
// Samples read past the last one a vector of outputs uses.
constexpr uint32_t kReadAhead = 8;

// Outputs 0 .. count - 1 (a multiple of 8) of the interpolation, eight at a
// time: output i reads at (fraction + i * step) / 65536 in 16.16, which is
// where the one-by-one walk stands at output i, with the same arithmetic
// per output. A step of at most one sample keeps eight outputs' reads within
// nine samples, taken with one load each and placed by a permute.
__attribute__((target("avx2"))) void InterpolateWide(const float* work, float* out, uint32_t count,
                                                     uint32_t fraction, uint32_t step) {
    const __m256i lanes =
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(step)));
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256 scale = _mm256_set1_ps(Resample::kFractionScale);
    for (uint32_t i = 0; i < count; i += 8) {
        const uint32_t start = fraction + i * step; // output i's position
        const uint32_t first = start >> 16;
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(int(start)), lanes);
        const __m256i offset = _mm256_sub_epi32(_mm256_srli_epi32(at, 16), _mm256_set1_epi32(int(first)));
        const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(work + first), offset);
        const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(work + first + 1), offset);
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(at, low)), scale);
        _mm256_storeu_ps(out + i, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f)));
    }
}

uint32_t HistoryOffset() {
    return AlignUp(sizeof(Resample), 8);
}

uint32_t InstanceSize(const VoiceEntry* entry) {
    return AlignUp(HistoryOffset() + FrameChannels(entry->mOutputChannels) * Resample::kHistory * 4, 8);
}

bool Create(PlugIn* instance, const void*) {
    auto* r = static_cast<Resample*>(instance);
    PlugIn::Construct(r);
    r->mParameters = r->mSlots;
    r->mSlots[Resample::ATTRIBUTE_SETPITCH].mDouble = 0.0;
    r->mSlots[Resample::ATTRIBUTE_SETPITCH].mFloat = 1.0f;
    r->mEffectiveRatio = 1.0f;
    r->mLastRatio = -1.0f;
    r->mInputRate = r->mSystem->GetSampleRate();
    r->mStep = 0x10000;
    r->mFraction = 0;
    r->mHistoryOffset = uint16_t(HistoryOffset());
    r->mRequested = 0;
    r->mHistoryCount = 0;
    r->mMargin = 2;
    std::memset(r->History(0), 0, FrameChannels(r->mOutputChannels) * Resample::kHistory * 4);
    return true;
}

uint32_t RequestSamples(PlugIn* instance, FrameContext* context, bool, uint32_t wanted) {
    auto* r = static_cast<Resample*>(instance);
    const float pitch =
        ClampToRange(r->mSlots[Resample::ATTRIBUTE_SETPITCH].mFloat, 0.0f, kHighestPitch, 1.0f);
    const float ratio = pitch * r->mInputRate / r->mSystem->GetSampleRate();
    if (ratio != r->mLastRatio) {
        const float scaled = ratio * 65536.0f;
        if (!(scaled <= float(Resample::kLargestStep))) {
            // Above 4.0 (or no usable rate): the largest step.
            r->mStep = Resample::kLargestStep;
            r->mEffectiveRatio = 4.0f;
        } else {
            r->mStep = scaled > 0.0f ? uint32_t(RoundToInt(scaled)) : 0u;
            r->mEffectiveRatio = ratio;
        }
        r->mLastRatio = ratio;
    }
    r->mRequested = uint16_t(wanted < 0xFFFFu ? wanted : 0xFFFFu);
    context->SetRateFactor(context->GetRateFactor() * r->mEffectiveRatio);
    const uint32_t span = (r->mStep * uint32_t(r->mRequested) + r->mFraction) >> 16;
    const uint32_t needed = span + r->mMargin;
    return needed > r->mHistoryCount ? needed - r->mHistoryCount : 0u;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* r = static_cast<Resample*>(instance);
    const float outputRate = r->mSystem->GetSampleRate();
    if (context->GetDataRate() != r->mInputRate) {
        // The new rate applies from the next request; this pass is unchanged.
        r->mInputRate = context->GetDataRate();
        context->SetDataRate(outputRate);
        return 1;
    }
    const uint32_t inputs =
        context->GetSampleCount() < kFrameSamples ? context->GetSampleCount() : kFrameSamples;
    const uint32_t total = r->mHistoryCount + inputs;
    uint32_t available;
    if (total < 2)
        available = 0;
    else if (r->mStep == 0)
        available = 8192;
    else
        available = ((total - 1) * 65536u - r->mFraction - 1) / r->mStep;
    uint32_t n = available < r->mRequested ? available : r->mRequested;
    if (n > kFrameSamples) n = kFrameSamples;

    FrameScratchMark mark;
    FrameScratch::Mark(&mark);
    FrameScratch::Alloc(&mark, (inputs + Resample::kHistory + kReadAhead) * 4);
    auto* work = static_cast<float*>(mark.mBlock);
    const uint32_t channels = FrameChannels(r->mOutputChannels);
    uint32_t index = 0;
    uint32_t fraction = r->mFraction;
    // Eight outputs at a time while a step is at most one sample (and the
    // positions stay within 32 bits).
    const uint32_t step = r->mStep;
    const uint32_t wide = HasWideVectorUnit() && step <= 65536u ? n & ~7u : 0;
    for (uint32_t c = 0; c < channels; ++c) {
        float* history = r->History(c);
        std::memcpy(work, history, r->mHistoryCount * sizeof(float));
        std::memcpy(work + r->mHistoryCount, context->GetInput()->GetChannel(c), inputs * sizeof(float));
        float* out = context->GetOutput()->GetChannel(c);
        index = 0;
        fraction = r->mFraction;
        if (wide > 0) {
            InterpolateWide(work, out, wide, fraction, step);
            const uint32_t at = fraction + wide * step;
            index = at >> 16;
            fraction = at & 0xFFFFu;
        }
        for (uint32_t i = wide; i < n; ++i) {
            const float a = work[index], b = work[index + 1];
            out[i] = a + (b - a) * (float(fraction) * Resample::kFractionScale);
            fraction += step;
            index += fraction >> 16;
            fraction &= 0xFFFFu;
        }
        // What is left becomes the history; at most six samples are kept, the
        // next ones to be read.
        uint32_t kept = index < total ? total - index : 0;
        if (kept > Resample::kHistory) kept = Resample::kHistory;
        std::memcpy(history, work + index, kept * sizeof(float));
    }
    if (channels == 0) {
        for (uint32_t i = 0; i < n; ++i) {
            fraction += r->mStep;
            index += fraction >> 16;
            fraction &= 0xFFFFu;
        }
    }
    uint32_t kept = index < total ? total - index : 0;
    r->mHistoryCount = uint8_t(kept > Resample::kHistory ? Resample::kHistory : kept);
    r->mFraction = fraction;
    context->SwapBuffers();
    context->SetSampleCount(n);
    context->SetDataRate(outputRate);
    FrameScratch::Release(&mark);
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsSameAsInput, kChannelsEnd,
                                        kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, kHighestPitch, {0, 0}}, // pitch
};

const PlugInHelp kHelp = {"Resample Help here", nullptr, 0, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "Resample",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('R', 's', 'p', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_RESAMPLER, 0, 1, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* Resample::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Resample::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
