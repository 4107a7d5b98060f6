/*
 * Turns a smoothed level per channel into a gain per sample and multiplies the signal by it, for a
 * compressor and a limiter that differ only in their parameters. Each frame the plug-in first
 * tests whether it is in effect, reconfigures the engine if a value or the sample rate changed,
 * runs it and swaps the buffers. Level and exponent carry over from frame to frame, while entering
 * bypass clears the whole engine. Gains are built in the output buffers before the input is
 * multiplied in, so the input and output sets must not share memory.
 */
#include "audio/engine/plugins/Dynamics.h"

#include "audio/engine/core/Dsp.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

// The two weights add up to almost exactly 1, so a steady magnitude of 0.5 settles at 0.5. The
// memory of 0.997 gives a time constant of about 333 samples, some 7 ms at 48000 Hz.
constexpr float kInputWeight = 0.003000021f;
constexpr float kMemory = 0.997f;
// Added to each sample, it makes the level settle near 3.3e-16 in silence instead of decaying to
// zero or into denormals, where the power would be slow or undefined.
constexpr float kGuard = 1e-18f;
// The vector loop writes whole blocks, so the frame length must be a multiple of this.
constexpr uint32_t kBlock = 32;

// Steps the exponent for one sample's magnitude.
inline float StepExponent(const DynamicsEngine& e, float m, float t) {
    // Slope and steps are negative, so the attack moves t down. With slope -0.9 over 2400 samples
    // the step is -0.000375. The test comes before the step, so t can pass the slope by less than
    // one step.
    if (m > e.mOn) {
        if (t > e.mSlope) t = t + e.mAttackStep;
    } else if (m < e.mOff) {
        // Subtracting the negative step raises t. The last step lands on exactly 0, which is what
        // the scalar path tests for to skip the power. At a level between the two thresholds t
        // stays put, so a level hovering at the threshold does not make the gain flutter.
        t = t < e.mReleaseStep ? t - e.mReleaseStep : 0.0f;
    }
    return t;
}

// The gains of one channel for the frame, scalar: the power in double, and
// skipped (exactly 1) for a group of four whose exponents are all 0.
void ChannelGainsScalar(DynamicsEngine& e, uint32_t c, const float* x, float* gain) {
    // Worked on in locals and stored back after the loop, so the next frame continues from this
    // frame's last sample.
    float m = e.mMagnitude[c], t = e.mExponent[c];
    const float invT = 1.0f / e.mOn;
    float ms[4], ts[4];
    for (uint32_t n = 0; n < kFrameSamples; n += 4) {
        bool any = false;
        for (uint32_t k = 0; k < 4; ++k) {
            m = kInputWeight * std::fabs(x[n + k]) + kMemory * m + kGuard;
            t = StepExponent(e, m, t);
            ms[k] = m;
            ts[k] = t;
            any = any || t != 0.0f;
        }
        // With T = 0.1, m = 0.2 and t = -0.5 (2:1, attack complete) the gain is 2^-0.5 = 0.707: a
        // level 6 dB over the threshold comes out 3 dB over.
        for (uint32_t k = 0; k < 4; ++k)
            gain[n + k] = any ? float(std::pow(double(ms[k] * invT), double(ts[k]))) : 1.0f;
    }
    e.mMagnitude[c] = m;
    e.mExponent[c] = t;
}

// The same on 32-sample blocks with the polynomial power.
void ChannelGainsVector(DynamicsEngine& e, uint32_t c, const float* x, float* gain) {
    float m = e.mMagnitude[c], t = e.mExponent[c];
    const float invT = 1.0f / e.mOn;
    alignas(16) float ms[kBlock], ts[kBlock];
    for (uint32_t n = 0; n < kFrameSamples; n += kBlock) {
        for (uint32_t k = 0; k < kBlock; ++k) {
            // The guard is added inside the absolute value here and outside it in the scalar
            // version, so the two paths need not agree to the last bit.
            m = std::fabs(kInputWeight * x[n + k] + kGuard) + kMemory * m;
            t = StepExponent(e, m, t);
            ms[k] = m;
            ts[k] = t;
        }
        // Takes the raw levels and the factor 1/T separately. Blocks with all exponents at 0 go
        // through it too, without the scalar path's shortcut.
        VectorPow(ms, invT, ts, gain + n, kBlock);
    }
    e.mMagnitude[c] = m;
    e.mExponent[c] = t;
}

} // namespace

// Wipes the configuration along with the levels, leaving a threshold of 0, so Configure must come
// before the next Run.
void DynamicsEngine::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void DynamicsEngine::Configure(float thresholdDb, float slope, int32_t attack, int32_t release,
                               bool grouped) {
    // -20 dB gives 10^-1 = 0.1, and so a lower threshold of 0.095.
    mOn = float(std::pow(10.0, double(thresholdDb) / 20.0));
    mOff = float(0.95 * double(mOn));
    mSlope = slope;
    // A length of at least one sample keeps the step divisions below from dividing by zero; the
    // ramp then takes a single step. Levels and exponents are left alone, so a change of settings
    // while sound plays continues from the present gain.
    mAttack = attack > 0 ? attack : 1;
    mRelease = release > 0 ? release : 1;
    mAttackStep = slope / float(mAttack);
    mReleaseStep = slope / float(mRelease);
    mGrouped = grouped ? 1 : 0;
}

void DynamicsEngine::Run(const BufferSet* input, BufferSet* output, uint32_t channels) {
    const bool vector = HasVectorUnit();
    const uint32_t engineChannels = channels < kChannels ? channels : kChannels;
    alignas(16) float own[kFrameSamples];
    // In grouped mode output channel 0 holds the shared gain until the final multiplication.
    float* group = output->GetChannel(0);
    for (uint32_t c = 0; c < engineChannels; ++c) {
        const float* x = input->GetChannel(c);
        // Channel 0 starts the shared gain directly; later channels need a separate row, so that
        // the minimum can be taken. Gains of 0.7 and 0.5 at one sample leave 0.5 for all the
        // engine's channels.
        float* gain = mGrouped && c > 0 ? own : output->GetChannel(c);
        if (vector)
            ChannelGainsVector(*this, c, x, gain);
        else
            ChannelGainsScalar(*this, c, x, gain);
        if (mGrouped && c > 0)
            for (uint32_t n = 0; n < kFrameSamples; ++n)
                group[n] = own[n] < group[n] ? own[n] : group[n];
    }
    if (mGrouped) {
        // Last to first, so channel 0's output replaces the group gain last.
        for (uint32_t c = engineChannels; c-- > 0;) {
            const float* x = input->GetChannel(c);
            float* y = output->GetChannel(c);
            for (uint32_t n = 0; n < kFrameSamples; ++n)
                y[n] = x[n] * group[n];
        }
    } else {
        // Each output channel holds its own gains by now and is turned into signal in place.
        for (uint32_t c = 0; c < engineChannels; ++c) {
            const float* x = input->GetChannel(c);
            float* y = output->GetChannel(c);
            for (uint32_t n = 0; n < kFrameSamples; ++n)
                y[n] = y[n] * x[n];
        }
    }
    // Channels beyond the engine's six pass unchanged.
    for (uint32_t c = engineChannels; c < channels; ++c)
        std::memcpy(output->GetChannel(c), input->GetChannel(c), kFrameSamples * sizeof(float));
}

namespace {

// Rounds to the nearest sample: 0.05 s at 48000 Hz is 2400.
int32_t Samples(float seconds, float rate) {
    return RoundToInt(seconds * rate);
}

uint32_t CompressorSize(const VoiceEntry*) {
    return sizeof(Compressor1);
}

uint32_t LimiterSize(const VoiceEntry*) {
    return sizeof(Limiter1);
}

// In attribute order. A threshold of 120 fails the test for below 20, so a new instance is
// bypassed until a threshold is set.
constexpr float kCompressorInitial[5] = {120.0f, 1.0f, 0.1f, 0.5f, 1.0f};
constexpr float kLimiterInitial[3] = {120.0f, 0.1f, 1.0f};

// Initial attribute values, the stored previous values equal to them, the
// stored rate 0 and the engine clear.
template <class T, uint32_t N> bool CreateDynamics(PlugIn* instance, const float (&initial)[N]) {
    auto* p = static_cast<T*>(instance);
    PlugIn::Construct(p);
    p->mParameters = p->mSlots;
    for (uint32_t i = 0; i < N; ++i) {
        // The double goes in first, so that where the two members share storage the float is what
        // remains.
        p->mSlots[i].mDouble = 0.0;
        p->mSlots[i].mFloat = initial[i];
        p->mConfigured[i] = initial[i];
    }
    p->mEngine.Clear();
    // Differs from any real sample rate, which forces a configuration on the first active frame.
    p->mRate = 0.0f;
    p->mActive = 0;
    return true;
}

bool CompressorCreate(PlugIn* instance, const void*) {
    return CreateDynamics<Compressor1>(instance, kCompressorInitial);
}

bool LimiterCreate(PlugIn* instance, const void*) {
    return CreateDynamics<Limiter1>(instance, kLimiterInitial);
}

// True when the attribute values or the rate differ from those configured
// (NaN always differs; configuring limits it).
template <uint32_t N>
bool Changed(const ParameterSlot (&slots)[N], const float (&configured)[N], float rate,
             float configuredRate) {
    if (rate != configuredRate) return true;
    for (uint32_t i = 0; i < N; ++i)
        if (!(slots[i].mFloat == configured[i])) return true;
    return false;
}

uint32_t CompressorProcess(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<Compressor1*>(instance);
    ParameterSlot* s = p->mSlots;
    const float threshold = s[Compressor1::ATTRIBUTE_SETTHRESHOLD].mFloat;
    const float ratio = s[Compressor1::ATTRIBUTE_SETRATIO].mFloat;
    // Written as a negation so that a NaN threshold or ratio also leads to bypass.
    if (!(threshold < 20.0f && ratio > 1.0f)) {
        if (p->mActive) {
            p->mEngine.Clear();
            p->mActive = 0;
        }
        // Storing the bypass values guarantees reconfiguration after the Clear: to become active
        // again the threshold or the ratio must change, and Changed then sees it. Without this,
        // returning to the earlier settings would run a cleared engine.
        p->mConfigured[Compressor1::ATTRIBUTE_SETTHRESHOLD] = threshold;
        p->mConfigured[Compressor1::ATTRIBUTE_SETRATIO] = ratio;
        return 1;
    }
    p->mActive = 1;
    const float rate = p->mSystem->GetSampleRate();
    if (Changed(p->mSlots, p->mConfigured, rate, p->mRate)) {
        // References into the slots, so the limited values are written back before being copied to
        // mConfigured. An attack of 25 becomes 10 once and compares equal on the next frame,
        // instead of being configured again each time.
        float& attack = s[Compressor1::ATTRIBUTE_SETATTACKTIME].mFloat;
        float& release = s[Compressor1::ATTRIBUTE_SETRELEASETIME].mFloat;
        float& limitedThreshold = s[Compressor1::ATTRIBUTE_SETTHRESHOLD].mFloat;
        attack = ClampToRange(attack, 0.0f, 10.0f, 0.1f);
        release = ClampToRange(release, 0.0f, 30.0f, 0.5f);
        // -500 dB is 1e-25, whose reciprocal still fits in a float.
        if (limitedThreshold < -500.0f) limitedThreshold = -500.0f;
        // A ratio of 4 gives a slope of 1/4 - 1 = -0.75.
        p->mEngine.Configure(limitedThreshold, 1.0f / ratio - 1.0f, Samples(attack, rate),
                             Samples(release, rate), s[Compressor1::ATTRIBUTE_SETCHANNELMODE].mFloat == 1.0f);
        for (uint32_t i = 0; i < 5; ++i)
            p->mConfigured[i] = s[i].mFloat;
        p->mRate = rate;
    }
    p->mEngine.Run(context->GetInput(), context->GetOutput(), p->mOutputChannels);
    // Makes the output set current, which is why Run also copies the channels it does not process.
    context->SwapBuffers();
    return 1;
}

uint32_t LimiterProcess(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<Limiter1*>(instance);
    ParameterSlot* s = p->mSlots;
    const float threshold = s[Limiter1::ATTRIBUTE_SETTHRESHOLD].mFloat;
    if (!(threshold < 20.0f)) {
        if (p->mActive) {
            // Dropping the old level and exponent lets a later activation start from a gain of 1.
            p->mEngine.Clear();
            p->mActive = 0;
        }
        // As in the compressor, but the threshold alone decides here, so it alone has to be
        // stored.
        p->mConfigured[Limiter1::ATTRIBUTE_SETTHRESHOLD] = threshold;
        return 1;
    }
    p->mActive = 1;
    const float rate = p->mSystem->GetSampleRate();
    if (Changed(p->mSlots, p->mConfigured, rate, p->mRate)) {
        float& release = s[Limiter1::ATTRIBUTE_SETRELEASETIME].mFloat;
        float& limitedThreshold = s[Limiter1::ATTRIBUTE_SETTHRESHOLD].mFloat;
        release = ClampToRange(release, 0.0f, 10.0f, 0.1f);
        // The threshold is limited as the compressor's is, so -inf and huge
        // negative values stay finite.
        if (limitedThreshold < -500.0f) limitedThreshold = -500.0f;
        // The slope -0.9 is 1/10 - 1.
        p->mEngine.Configure(limitedThreshold, -0.9f, Samples(0.05f, rate), Samples(release, rate),
                             s[Limiter1::ATTRIBUTE_SETCHANNELMODE].mFloat == 1.0f);
        for (uint32_t i = 0; i < 3; ++i)
            p->mConfigured[i] = s[i].mFloat;
        p->mRate = rate;
    }
    p->mEngine.Run(context->GetInput(), context->GetOutput(), p->mOutputChannels);
    context->SwapBuffers();
    return 1;
}

const RangeRecord kCompressorRanges[] = {
    {0, RANGE_FLOAT, -500.0, 20.0, {0, 0}}, {0, RANGE_FLOAT, 1.0, 100.0, {0, 0}},
    {0, RANGE_FLOAT, 0.0, 10.0, {0, 0}},    {0, RANGE_FLOAT, 0.0, 30.0, {0, 0}},
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},
};

const RangeRecord kLimiterRanges[] = {
    {0, RANGE_FLOAT, -500.0, 20.0, {0, 0}},
    {0, RANGE_FLOAT, 0.0, 10.0, {0, 0}},
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},
};

// Processing compares the mode with exactly 1, so any other value, such as 0.5, means independent.
const EnumValueHelp kChannelModeValues[] = {
    {"CHANNELMODE_INDEPENDENT", "Independent", "Each channel follows its own level.", 0},
    {"CHANNELMODE_GROUPED", "Grouped", "Every channel takes the smallest gain, keeping the image.", 1},
};
const EnumHelp kChannelMode = {"Channel mode", "How the channels share the gain.", 2, kChannelModeValues};

// The default threshold of 20 differs from the initial 120, but both lie in the bypass range.
const ParameterHelp kCompressorHelp[] = {
    {"ATTRIBUTE_SETTHRESHOLD", "Threshold", "Level above which the gain falls.", "dB", 20.0, -120.0, 12.0,
     nullptr, 0},
    {"ATTRIBUTE_SETRATIO", "Ratio", "Input to output level ratio above the threshold.", "N/A", 1.0, 1.0, 20.0,
     nullptr, 0},
    {"ATTRIBUTE_SETATTACKTIME", "Attack time", "Time to reach full compression.", "seconds", 0.1, 0.0, 10.0,
     nullptr, 0},
    {"ATTRIBUTE_SETRELEASETIME", "Release time", "Time to return to no compression.", "seconds", 0.5, 0.0,
     30.0, nullptr, 0},
    {"ATTRIBUTE_SETCHANNELMODE", "Channel mode", "Independent or grouped channels.", "N/A", 1.0, 0.0, 1.0,
     &kChannelMode, 0},
};

const ParameterHelp kLimiterHelp[] = {
    {"ATTRIBUTE_SETTHRESHOLD", "Threshold", "Level above which the gain falls.", "dB", 20.0, -120.0, 12.0,
     nullptr, 0},
    {"ATTRIBUTE_SETRELEASETIME", "Release time", "Time to return to no limiting.", "seconds", 0.1, 0.0, 10.0,
     nullptr, 0},
    {"ATTRIBUTE_SETCHANNELMODE", "Channel mode", "Independent or grouped channels.", "N/A", 1.0, 0.0, 1.0,
     &kChannelMode, 0},
};

const PlugInHelp kCompressorPlugInHelp = {"Compresses the level above a threshold.", kCompressorHelp, 5,
                                          nullptr, 0};
const PlugInHelp kLimiterPlugInHelp = {"Limits the level above a threshold at 10:1.", kLimiterHelp, 3,
                                       nullptr, 0};

// The closing count has to match the slots, the ranges and the help entries, which all follow the
// attribute order.
PlugInDescriptor gCompressor =
    FilterDescriptor("Compressor1", CompressorSize, CompressorCreate, CompressorProcess, kSameChannelsOut,
                     kCompressorRanges, MakeFourCC('C', 'o', '1', '0'), 5);
PlugInDescriptor gLimiter =
    FilterDescriptor("Limiter1", LimiterSize, LimiterCreate, LimiterProcess, kSameChannelsOut, kLimiterRanges,
                     MakeFourCC('L', 'i', '1', '0'), 3);

} // namespace

PlugInDescriptor* Compressor1::GetDescriptor() {
    return &gCompressor;
}
const PlugInHelp* Compressor1::GetHelp() {
    return &kCompressorPlugInHelp;
}
PlugInDescriptor* Limiter1::GetDescriptor() {
    return &gLimiter;
}
const PlugInHelp* Limiter1::GetHelp() {
    return &kLimiterPlugInHelp;
}

} // namespace xj::audio::core
