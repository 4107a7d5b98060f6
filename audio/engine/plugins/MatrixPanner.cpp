/*
 * Copies input channel 0 to each output channel with a gain of its own. Create picks one of three
 * layouts from the output count, and Process uses that layout to find which attribute drives which
 * output. The gain reached at the end of a frame is kept per output channel, so the next frame can
 * ramp from it to a changed setting without a jump.
 */
#include "audio/engine/plugins/MatrixPanner.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"

namespace xj::audio::core {

namespace {

// The same limit on both sides of zero appears in kRanges; keep the two in step.
constexpr float kGainLimit = 2.0f;
constexpr float kDefaultGain = 1.0f;

// The attribute feeding each output channel, per layout.
const uint8_t kLayoutAttributes[3][6] = {{0, 2}, {0, 2, 3, 4}, {0, 1, 2, 3, 4, 5}};
// Bounds the walk through kLayoutAttributes, so the zero padding of its shorter rows is never
// read. In layout 1, for example, output 2 takes attribute 3, the rear left gain.
const uint8_t kLayoutOutputs[3] = {2, 4, 6};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(MatrixPanner);
}

bool Create(PlugIn* instance, const void*) {
    auto* m = static_cast<MatrixPanner*>(instance);
    m->mParameters = m->mSlots;
    for (uint32_t i = 0; i < MatrixPanner::kAttributes; ++i) {
        // The double is cleared first and the float written after it, so that the gain is what
        // stays in the slot.
        m->mSlots[i].mDouble = 0.0;
        m->mSlots[i].mFloat = kDefaultGain;
    }
    for (float& g : m->mGains)
        g = kDefaultGain;
    const uint8_t outputs = m->mOutputChannels;
    // Anything other than 2 or 4 falls to the six-speaker layout; kChannelConfiguration lists 6 as
    // the only other output count.
    m->mLayout = outputs == 2 ? 0 : (outputs == 4 ? 1 : 2);
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* m = static_cast<MatrixPanner*>(instance);
    const uint32_t layout = m->mLayout;
    const uint32_t outputs = kLayoutOutputs[layout];
    const float* input = context->GetInput()->GetChannel(0);
    BufferSet* output = context->GetOutput();
    for (uint32_t i = 0; i < outputs; ++i) {
        ParameterSlot& slot = m->mSlots[kLayoutAttributes[layout][i]];
        const float target = ClampToRange(slot.mFloat, -kGainLimit, kGainLimit, kDefaultGain);
        // The limited value goes back into the slot, so an out-of-range or NaN setting is replaced
        // by the gain really in use.
        slot.mFloat = target;
        // The first frame has no earlier gain to ramp from, so it starts directly at the target.
        if (firstFrame) m->mGains[i] = target;
        // One 64th of the change per sample: going from 1.0 to 0.5 gives a step of -0.0078125,
        // which arrives after 64 samples.
        const float step = (target - m->mGains[i]) * (1.0f / 64.0f);
        if (step == 0.0f)
            ScaledCopy(output->GetChannel(i), input, m->mGains[i], kFrameSamples);
        else
            CopyWithGainRamp(output->GetChannel(i), input, m->mGains[i], step, kFrameSamples);
        // Storing the target itself, not a sum of steps, keeps rounding errors from building up
        // and makes the next step exactly zero if the setting stays.
        m->mGains[i] = target;
    }
    // All outputs read the same input channel, so the buffers may be swapped only after the last
    // one is written.
    context->SwapBuffers();
    context->SetChannelCount(uint8_t(outputs));
    return 1;
}

// Pairs of input and output counts: mono to two, four or six channels, closed by an end pair.
const int8_t kChannelConfiguration[] = {1, 2, 1, 4, 1, 6, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}}, {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}},
    {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}}, {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}},
    {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}}, {0, RANGE_FLOAT, -2.0, 2.0, {0, 0}},
};

// Entries follow the order of the Attribute enum, in which the centre comes before the front
// right, as do the ranges above.
const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETGAIN_FRONTLEFT", "Gain - Front Left", "Gain of the front left speaker (1X2, 1X4, 1X6).",
     "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN_CENTER", "Gain - Center", "Gain of the centre speaker (1X6).", "linear", 1.0, 0.0,
     1.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN_FRONTRIGHT", "Gain - Front Right", "Gain of the front right speaker (1X2, 1X4, 1X6).",
     "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN_REARLEFT", "Gain - Rear Left", "Gain of the rear left speaker (1X4, 1X6).", "linear",
     1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN_REARRIGHT", "Gain - Rear Right", "Gain of the rear right speaker (1X4, 1X6).",
     "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETGAIN_LFE", "Gain - LFE", "Gain of the low-frequency channel (1X6).", "linear", 1.0, 0.0,
     1.0, nullptr, 0},
};

const PlugInHelp kHelp = {
    .mDescription = "Spreads a mono signal over two, four or six speakers with one gain per speaker. Gain "
                    "changes ramp over the first 64 samples of a frame; negative gains invert the signal.",
    .mParameters = kParameterHelp,
    .mParameterCount = 6,
    .mEvents = nullptr,
    .mEventCount = 0,
};

// The 6 given to MakeFlags is the number of attributes and matches kRanges and kParameterHelp.
PlugInDescriptor gDescriptor = {
    .mName = "MatrixPanner",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('M', 't', 'P', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 6, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* MatrixPanner::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* MatrixPanner::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
