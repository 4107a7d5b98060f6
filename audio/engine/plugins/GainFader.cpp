#include "audio/engine/plugins/GainFader.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

// One fade's profile with its per-fade constants: the gain of fade sample k
// (g0 for k <= 0, g1 from k = L on), in single precision. Types other than
// 0 and 1 follow the sine. At serves the two linear profiles.
class FadeProfile {
public:
    FadeProfile(int32_t type, float g0, float g1, int32_t length)
        : type_(type == 0 || type == 1 ? type : 2), g0_(g0), g1_(g1), length_(length), rising_(g1 >= g0) {
        const float l = float(length);
        switch (type_) {
        case GainFader::FADETYPE_LINEARAMPLITUDE:
            scale_ = (g1 - g0) / l;
            break;
        case GainFader::FADETYPE_LINEARPOWER:
            scale_ = (g1 - g0) / std::sqrt(l);
            break;
        default:
            scale_ = kPiFloat / (2.0f * l);
            break;
        }
    }
    float At(int32_t k) const {
        if (k <= 0) return g0_;
        if (k >= length_) return g1_;
        const float x = float(rising_ ? k : length_ - k);
        const float shaped =
            type_ == GainFader::FADETYPE_LINEARAMPLITUDE ? scale_ * x : scale_ * std::sqrt(x);
        return rising_ ? g0_ + shaped : g1_ - shaped;
    }

    // Fade samples first, first + 1, ... into out. The sine moves by a
    // rotation in double precision from its value at the first sample inside
    // the fade.
    void Fill(int64_t first, float* out, uint32_t count) const {
        if (type_ != GainFader::FADETYPE_SINAMPLITUDE) {
            for (uint32_t j = 0; j < count; ++j) {
                const int64_t k = first + j;
                out[j] = At(k <= 0 ? 0 : (k >= length_ ? length_ : int32_t(k)));
            }
            return;
        }
        // Entries before the fade hold g0, entries from its end on g1.
        const int64_t last = first + int64_t(count);
        const uint32_t begin = first >= 1 ? 0u : uint32_t(last <= 1 ? count : 1 - first);
        const uint32_t end = last <= length_ ? count : (first >= length_ ? 0u : uint32_t(length_ - first));
        for (uint32_t j = 0; j < begin && j < count; ++j)
            out[j] = g0_;
        for (uint32_t j = end > begin ? end : begin; j < count; ++j)
            out[j] = g1_;
        if (end <= begin) return;
        Rotation r = Start(first + begin);
        r.Run(out + begin, end - begin);
    }

    // The sine's rotation from fade sample k on: out[j] = base + sign *
    // (range * sin), the sine moved on by the step's rotation after each.
    struct Rotation {
        double s, c, ds, dc;
        float base, sign, range;
        void Run(float* out, uint32_t count) {
            for (uint32_t j = 0; j < count; ++j) {
                // g0 + range * sin rising, g1 - range * sin falling.
                out[j] = base + sign * (range * float(s));
                const double next = s * dc + c * ds;
                c = c * dc - s * ds;
                s = next;
            }
        }
    };
    Rotation Start(int64_t k) const {
        const double w = scale_;
        const double x = double(rising_ ? k : int64_t(length_) - k);
        const double step = rising_ ? w : -w;
        Rotation r;
        r.s = std::sin(w * x);
        r.c = std::cos(w * x);
        r.ds = std::sin(step);
        r.dc = std::cos(step);
        r.range = g1_ - g0_;
        r.base = rising_ ? g0_ : g1_;
        r.sign = rising_ ? 1.0f : -1.0f;
        return r;
    }
    // The whole frame from fade sample first on lies inside a sine fade.
    bool RotatesWholly(int64_t first, uint32_t count) const {
        return type_ == GainFader::FADETYPE_SINAMPLITUDE && first >= 1 && first + int64_t(count) <= length_;
    }

private:
    int32_t type_;
    float g0_, g1_;
    int32_t length_;
    bool rising_;
    float scale_;
};

constexpr double kLatestStart = 2251799813685248.0; // 2^51 seconds
constexpr float kLongestFade = 100.0f;
constexpr float kGainLimit = 100000.0f;

struct StartFadeCommand {
    CommandHandler mHandler;
    GainFader* mInstance;
    double mStartTime;
    float mFadeTime;
    float mEndGain;
    int32_t mFadeType;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(StartFadeCommand) == 28);
#endif

uint32_t RunStartFade(void* record) {
    auto* c = static_cast<StartFadeCommand*>(record);
    GainFader* g = c->mInstance;
    if (c->mStartTime == 0.0 && c->mFadeTime == 0.0f) {
        // An immediate set, which also stops a running fade.
        g->mCurrentGain = c->mEndGain;
        g->mState = GainFader::STATE_IDLE;
        g->mRequestPending = 0;
    } else {
        g->mPending.mStartTime = c->mStartTime;
        g->mPending.mFadeTime = c->mFadeTime;
        g->mPending.mEndGain = c->mEndGain;
        g->mPending.mFadeType = c->mFadeType;
        g->mRequestPending = 1;
    }
    return sizeof(StartFadeCommand);
}

// Caller's thread, under the System lock. Values are taken within their
// range records' limits.
void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    if (eventIndex != GainFader::EVENT_STARTFADE || !parameters) return;
    auto* g = static_cast<GainFader*>(instance);
    const auto* p = static_cast<const GainFader::StartFadeParams*>(parameters);
    auto* c = static_cast<StartFadeCommand*>(CommandBuffer::Reserve(g->mSystem, sizeof(StartFadeCommand)));
    if (!c) return;
    c->mHandler = RunStartFade;
    c->mInstance = g;
    c->mStartTime = ClampToRange(p->startTime, 0.0, kLatestStart, 0.0);
    c->mFadeTime = ClampToRange(p->fadeTime, 0.0f, kLongestFade, 1.0f);
    c->mEndGain = ClampToRange(p->endGain, 0.0f, kGainLimit, 0.0f);
    c->mFadeType = int32_t(ClampToRange(p->fadeType, 0.0f, 2.0f, 0.0f));
}

const PlugInOperations kOperations = {NoShutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(GainFader);
}

bool Create(PlugIn* instance, const void*) {
    auto* g = static_cast<GainFader*>(instance);
    PlugIn::Construct(g);
    g->mOperations = &kOperations;
    g->mParameters = g->mSlots;
    g->mSlots[GainFader::ATTRIBUTE_GETCURRENTGAIN].mDouble = 0.0;
    g->mSlots[GainFader::ATTRIBUTE_GETCURRENTGAIN].mFloat = 1.0f;
    g->mPending = {};
    g->mFade = {};
    g->mCurrentGain = 1.0f;
    g->mRequestPending = 0;
    g->mState = GainFader::STATE_IDLE;
    g->mFadeType = 0;
    return true;
}

// channel[i] *= envelope[i] for the frame; four 4-sample groups at a time
// with vector instructions when the processor has them.
void ApplyEnvelope(float* channel, const float* envelope) {
    if (HasVectorUnit()) {
        for (uint32_t i = 0; i < kFrameSamples; i += 16) {
            _mm_store_ps(channel + i, _mm_mul_ps(_mm_load_ps(channel + i), _mm_load_ps(envelope + i)));
            _mm_store_ps(channel + i + 4,
                         _mm_mul_ps(_mm_load_ps(channel + i + 4), _mm_load_ps(envelope + i + 4)));
            _mm_store_ps(channel + i + 8,
                         _mm_mul_ps(_mm_load_ps(channel + i + 8), _mm_load_ps(envelope + i + 8)));
            _mm_store_ps(channel + i + 12,
                         _mm_mul_ps(_mm_load_ps(channel + i + 12), _mm_load_ps(envelope + i + 12)));
        }
        return;
    }
    for (uint32_t i = 0; i < kFrameSamples; ++i)
        channel[i] *= envelope[i];
}

// This frame's fade state: a request taken, a scheduled fade begun.
void StartFrame(GainFader* g, FrameContext* context) {
    const float rate = context->GetSampleRate();
    const double time = context->GetVoiceTime();
    if (g->mRequestPending) {
        // A fade in progress stops at its latest gain; the new one starts there.
        GainFader::Fade& f = g->mFade;
        f.mStartGain = g->mCurrentGain;
        f.mStartTime = g->mPending.mStartTime;
        f.mFadeTime = g->mPending.mFadeTime;
        f.mEndGain = g->mPending.mEndGain;
        g->mFadeType = uint8_t(g->mPending.mFadeType);
        const int32_t length = SaturatingTrunc(double(f.mFadeTime * rate));
        f.mLength = length < 1 ? 1 : length;
        g->mState = GainFader::STATE_SCHEDULED;
        g->mRequestPending = 0;
    }
    if (g->mState == GainFader::STATE_SCHEDULED) {
        GainFader::Fade& f = g->mFade;
        int32_t d = f.mStartTime == 0.0 ? 0 : SaturatingTrunc((f.mStartTime - time) * double(rate));
        if (d < -INT32_MAX) d = -INT32_MAX;
        if (d < int32_t(kFrameSamples)) {
            f.mPosition = -d;
            if (f.mPosition > f.mLength - 1) {
                g->mState = GainFader::STATE_IDLE; // wholly in the past
            } else {
                if (f.mPosition > 0) f.mPosition = 0;
                g->mState = GainFader::STATE_FADING;
            }
        }
    }
}

FadeProfile ProfileOf(const GainFader* g) {
    return FadeProfile(g->mFadeType, g->mFade.mStartGain, g->mFade.mEndGain, g->mFade.mLength);
}

// The fade moves on by a frame.
void AdvanceFade(GainFader* g) {
    GainFader::Fade& f = g->mFade;
    f.mPosition = int32_t(
        int64_t(f.mPosition) + kFrameSamples > INT32_MAX ? INT32_MAX : f.mPosition + int32_t(kFrameSamples));
    if (f.mPosition >= f.mLength) g->mState = GainFader::STATE_IDLE;
}

// The envelope (in channel 0 of the output set) applied to the input.
void FinishFrame(GainFader* g, FrameContext* context, const float* envelope) {
    const BufferSet* in = context->GetInput();
    const uint32_t channels = FrameChannels(g->mInputChannels);
    for (uint32_t c = 0; c < channels; ++c)
        ApplyEnvelope(in->GetChannel(c), envelope);
    g->mCurrentGain = envelope[kFrameSamples - 1];
    g->mSlots[GainFader::ATTRIBUTE_GETCURRENTGAIN].mFloat = g->mCurrentGain;
}

// The frame after StartFrame, alone.
void RunFrame(GainFader* g, FrameContext* context) {
    // The envelope is built in channel 0 of the output set, used as scratch.
    float* envelope = context->GetOutput()->GetChannel(0);
    if (g->mState == GainFader::STATE_FADING) {
        ProfileOf(g).Fill(int64_t(g->mFade.mPosition) + 1, envelope, kFrameSamples);
        AdvanceFade(g);
    } else {
        if (g->mCurrentGain == 1.0f) return;
        for (uint32_t j = 0; j < kFrameSamples; ++j)
            envelope[j] = g->mCurrentGain;
    }
    FinishFrame(g, context, envelope);
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* g = static_cast<GainFader*>(instance);
    StartFrame(g, context);
    RunFrame(g, context);
    return 1;
}

// ---- Voices side by side ---------------------------------------------------

typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));

// Four rotations side by side, one lane each, with Rotation::Run's
// arithmetic in its order.
__attribute__((always_inline)) inline void RunFour(FadeProfile::Rotation* const* r, float* const* out) {
    Doubles4 s, c, ds, dc;
    Floats4 base, sign, range;
    for (uint32_t l = 0; l < 4; ++l) {
        s[l] = r[l]->s, c[l] = r[l]->c, ds[l] = r[l]->ds, dc[l] = r[l]->dc;
        base[l] = r[l]->base, sign[l] = r[l]->sign, range[l] = r[l]->range;
    }
    for (uint32_t j = 0; j < kFrameSamples; ++j) {
        const Floats4 v = base + sign * (range * __builtin_convertvector(s, Floats4));
        out[0][j] = v[0];
        out[1][j] = v[1];
        out[2][j] = v[2];
        out[3][j] = v[3];
        const Doubles4 next = s * dc + c * ds;
        c = c * dc - s * ds;
        s = next;
    }
}

void RunFourNarrow(FadeProfile::Rotation* const* r, float* const* out) {
    RunFour(r, out);
}
__attribute__((target("avx2"))) void RunFourWide(FadeProfile::Rotation* const* r, float* const* out) {
    RunFour(r, out);
}

typedef double Doubles8 __attribute__((vector_size(64)));
typedef float Floats8 __attribute__((vector_size(32)));

// Eight rotations side by side in 64-byte registers, the same arithmetic per
// lane: each rotation is one chain of dependent steps, so eight lanes take
// the time of four.
__attribute__((target("avx2,avx512f"))) void RunEightLong(FadeProfile::Rotation* const* r,
                                                          float* const* out) {
    Doubles8 s, c, ds, dc;
    Floats8 base, sign, range;
    for (uint32_t l = 0; l < 8; ++l) {
        s[l] = r[l]->s, c[l] = r[l]->c, ds[l] = r[l]->ds, dc[l] = r[l]->dc;
        base[l] = r[l]->base, sign[l] = r[l]->sign, range[l] = r[l]->range;
    }
    alignas(32) float frames[8 * kFrameSamples];
    for (uint32_t j = 0; j < kFrameSamples; ++j) {
        const Floats8 v = base + sign * (range * Floats8(_mm512_maskz_cvtpd_ps(0xFF, __m512d(s))));
        std::memcpy(frames + 8 * j, &v, sizeof v);
        const Doubles8 next = s * dc + c * ds;
        c = c * dc - s * ds;
        s = next;
    }
    DeinterleaveRows(frames, 8, out, kFrameSamples);
}

void ProcessLanes(PlugIn* const* instances, FrameContext* const* contexts, const bool*, uint32_t lanes,
                  uint32_t* results) {
    // Voices whose frame lies wholly inside a sine fade rotate four at a
    // time; the others run alone.
    FadeProfile::Rotation rotations[kMixLanes];
    FadeProfile::Rotation* group[8];
    float* envelopes[8];
    uint32_t rotating[kMixLanes];
    uint32_t count = 0;
    for (uint32_t l = 0; l < lanes; ++l) {
        results[l] = 1;
        auto* g = static_cast<GainFader*>(instances[l]);
        StartFrame(g, contexts[l]);
        const int64_t first = int64_t(g->mFade.mPosition) + 1;
        if (g->mState == GainFader::STATE_FADING && ProfileOf(g).RotatesWholly(first, kFrameSamples)) {
            rotations[count] = ProfileOf(g).Start(first);
            rotating[count++] = l;
        } else {
            RunFrame(g, contexts[l]);
        }
    }
    alignas(16) float spare[kFrameSamples];
    FadeProfile::Rotation idle = {};
    const uint32_t width = HasLongVectorUnit() && count > 4 ? 8 : 4;
    for (uint32_t i = 0; i < count; i += width) {
        for (uint32_t k = 0; k < width; ++k) {
            const bool used = i + k < count;
            group[k] = used ? &rotations[i + k] : &idle;
            envelopes[k] = used ? contexts[rotating[i + k]]->GetOutput()->GetChannel(0) : spare;
        }
        if (width == 8)
            RunEightLong(group, envelopes);
        else if (HasWideVectorUnit())
            RunFourWide(group, envelopes);
        else
            RunFourNarrow(group, envelopes);
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* g = static_cast<GainFader*>(instances[rotating[i]]);
        AdvanceFade(g);
        FinishFrame(g, contexts[rotating[i]], contexts[rotating[i]]->GetOutput()->GetChannel(0));
    }
}

const RangeRecord kRanges[] = {
    {1, RANGE_FLOAT, 0.0, kGainLimit, {0, 0}},    // ATTRIBUTE_GETCURRENTGAIN
    {0, RANGE_DOUBLE, 0.0, kLatestStart, {0, 0}}, // startTime
    {0, RANGE_FLOAT, 0.0, kLongestFade, {0, 0}},  // fadeTime
    {0, RANGE_FLOAT, 0.0, kGainLimit, {0, 0}},    // endGain
    {0, RANGE_INTEGER, 0.0, 2.0, {0, 0}},         // fadeType
};

const EventRecord kEvents[] = {{4, 0}};

const EnumValueHelp kFadeTypeValues[] = {
    {"FADETYPE_LINEARAMPLITUDE", "Linear amplitude", "The gain moves in a straight line.", 0},
    {"FADETYPE_LINEARPOWER", "Linear power", "The gain moves with the square root of the time.", 1},
    {"FADETYPE_SINAMPLITUDE", "Sine amplitude", "The gain moves along a quarter sine.", 2},
};

const EnumHelp kFadeType = {"Fade type", "The profile of the fade.", 3, kFadeTypeValues};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_GETCURRENTGAIN", "Current gain", "The gain reached at the end of the last frame.", "linear",
     1.0, 0.0, 1.0, nullptr, 0},
    {"startTime", "Gain fade start time", "Engine time at which the fade starts; 0 starts it at once.",
     "seconds", 0.0, 0.0, kLatestStart, nullptr, 0},
    {"fadeTime", "Gain fade duration", "Length of the fade.", "seconds", 1.0, 0.0, 20.0, nullptr, 0},
    {"endGain", "End gain value for the fade", "The gain the fade reaches.", "linear", 0.0, 0.0, 1.0, nullptr,
     0},
    {"fadeType", "Fade type", "The profile of the fade.", "N/A", 0.0, 0.0, 2.0, &kFadeType, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_STARTFADE", "StartFadeParams", "Start Gain Fade",
     "Schedules a fade; start time and duration both 0 set the gain at once."},
};

const PlugInHelp kHelp = {"Runs scheduled gain fades and publishes the gain reached.", kParameterHelp, 5,
                          kEventHelp, 1};

PlugInDescriptor gDescriptor = {
    .mName = "GainFader",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('G', 'a', 'F', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 1, 1),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* GainFader::GetDescriptor() {
    // Touches only its own state and the frame: runs beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanes);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* GainFader::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
