#include "audio/engine/plugins/Iir2Filters.h"

#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "core/Math.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr float kHighestFrequency = 96000.0f;
constexpr float kWidestBand = 192000.0f;
constexpr float kLowestGain = 0.05f;
constexpr float kHighestGain = 20.0f;
constexpr float kLowestQ = 0.2f;
constexpr float kHighestQ = 20.0f;
constexpr double kRootTwo = 1.414214;

// Per filter: initial slot values, the defaults a NaN falls back to, and
// the tail declared to the voice.
struct KindValues {
    float initial[3];
    float defaults[3];
    float tail;
};

const KindValues kKinds[6] = {
    {{1000000.0f, 0.0f, 0.0f}, {96000.0f, 0.0f, 0.0f}, 450.0f},         // low-pass
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 450.0f},                   // high-pass
    {{1000000.0f, 1000000.0f, 0.0f}, {0.0f, 192000.0f, 0.0f}, 1000.0f}, // band-pass
    {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 700.0f},                   // low shelf
    {{96000.0f, 1.0f, 0.0f}, {96000.0f, 1.0f, 0.0f}, 700.0f},           // high shelf
    {{96000.0f, 1.0f, 3.0f}, {96000.0f, 1.0f, 3.0f}, 1500.0f},          // peaking
};

uint32_t StatesOffset() {
    return AlignUp(sizeof(Iir2Filter), 8);
}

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
    f->mStatesOffset = uint16_t(StatesOffset());
    f->mChannels = uint8_t(FrameChannels(f->mOutputChannels));
    f->mKind = kind;
    f->mDesigned = 0;
    std::memset(f->States(), 0, f->mChannels * sizeof(Iir2State));
    f->SetTailLength(k.tail);
    return true;
}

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
    const float frequency = ClampToRange(f->mSlots[0].mFloat, 0.0f, kHighestFrequency, k.defaults[0]);
    *w = NormalisedAngle(frequency, rate);
    *gain = 1.0f;
    *q = 0.0f;
    switch (f->mKind) {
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
        if (*gain == 1.0f) return true;
        *q = ClampToRange(f->mSlots[2].mFloat, kLowestQ, kHighestQ, 3.0f);
        f->mSlots[2].mFloat = *q; // the Q in use reads back
        return false;
    default: { // band-pass: w is the centre, q carries the bandwidth angle
        *w = *w < kIir2LowestAngle ? kIir2LowestAngle : (*w > kIir2HighestAngle ? kIir2HighestAngle : *w);
        const float bandwidth = ClampToRange(f->mSlots[1].mFloat, 0.0f, kWidestBand, kWidestBand);
        float wb = NormalisedAngle(bandwidth, rate);
        if (wb < kIir2LowestAngle) wb = kIir2LowestAngle;
        *q = wb;
        return BandCoversSpectrum(*w, wb);
    }
    }
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* f = static_cast<Iir2Filter*>(instance);
    float w, gain, q;
    if (Decide(f, f->mSystem->GetSampleRate(), &w, &gain, &q)) {
        if (f->mActive) std::memset(f->States(), 0, f->mChannels * sizeof(Iir2State));
        f->mActive = 0;
        f->mPreviousAngle = w;
        f->mPreviousGain = gain;
        f->mPreviousQ = q;
        return 1;
    }
    f->mActive = 1;
    if (!f->mDesigned || w != f->mPreviousAngle || gain != f->mPreviousGain || q != f->mPreviousQ) {
        f->mCoefficients = DesignIir2(Iir2Kind(f->mKind), w, gain, f->mKind == IIR2_BANDPASS ? 0.0f : q,
                                      f->mKind == IIR2_BANDPASS ? q : 0.0f);
        f->mPreviousAngle = w;
        f->mPreviousGain = gain;
        f->mPreviousQ = q;
        f->mDesigned = 1;
    }
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    Iir2State* states = f->States();
    for (uint32_t c = 0; c < f->mChannels; ++c)
        RunIir2(in->GetChannel(c), out->GetChannel(c), kFrameSamples, f->mCoefficients, &states[c]);
    context->SwapBuffers();
    return 1;
}

const RangeRecord kFrequencyRange = {0, RANGE_FLOAT, 0.0, kHighestFrequency, {0, 0}};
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
    const double sw = double(SinFloat(w));
    const double cw = double(float(std::cos(double(w))));
    double a0, a1, a2, b0, b1, b2;
    switch (kind) {
    case IIR2_LOWPASS:
    case IIR2_HIGHPASS: {
        const double alpha = sw / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        if (kind == IIR2_LOWPASS) {
            b0 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
        } else {
            b0 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
        }
        b2 = b0;
        break;
    }
    case IIR2_BANDPASS: {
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
    return {float(a1 / a0), float(a2 / a0), float(b0 / a0), float(b1 / a0), float(b2 / a0)};
}

void RunIir2(const float* in, float* out, uint32_t count, const Iir2Coefficients& k, Iir2State* state) {
    const double b0 = k.b0, b1 = k.b1, b2 = k.b2, a1 = k.a1, a2 = k.a2;
    // The stored values are floats; their exact double forms are carried so
    // each is widened once.
    double x1 = state->x1, x2 = state->x2, y1 = state->y1, y2 = state->y2;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = in[i];
        const float y = float(b0 * x + b1 * x1 + b2 * x2 + 1e-18 - a1 * y1 - a2 * y2);
        out[i] = y;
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
    return &gLowPass;
}
const PlugInHelp* LowPassIir2::GetHelp() {
    return &kHelps[IIR2_LOWPASS];
}
PlugInDescriptor* HighPassIir2::GetDescriptor() {
    return &gHighPass;
}
const PlugInHelp* HighPassIir2::GetHelp() {
    return &kHelps[IIR2_HIGHPASS];
}
PlugInDescriptor* BandPassIir2::GetDescriptor() {
    return &gBandPass;
}
const PlugInHelp* BandPassIir2::GetHelp() {
    return &kHelps[IIR2_BANDPASS];
}
PlugInDescriptor* LowShelfIir2::GetDescriptor() {
    return &gLowShelf;
}
const PlugInHelp* LowShelfIir2::GetHelp() {
    return &kHelps[IIR2_LOWSHELF];
}
PlugInDescriptor* HighShelfIir2::GetDescriptor() {
    return &gHighShelf;
}
const PlugInHelp* HighShelfIir2::GetHelp() {
    return &kHelps[IIR2_HIGHSHELF];
}
PlugInDescriptor* PeakingIir2::GetDescriptor() {
    return &gPeaking;
}
const PlugInHelp* PeakingIir2::GetHelp() {
    return &kHelps[IIR2_PEAKING];
}

} // namespace xj::audio::core
