/*
 * Scales each channel of a frame by a linear gain, ramping from the gain the previous frame ended
 * on to the parameter's current value. Process reads the parameter once per frame, so a change
 * made later waits for the next one. The descriptor ties creation, processing and the accepted
 * range together for the engine.
 */
#include "audio/engine/plugins/Gain.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

namespace xj::audio::core {

namespace {

constexpr float kGainLimit = 100000.0f;

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Gain);
}

bool Create(PlugIn* instance, const void*) {
    auto* g = static_cast<Gain*>(instance);
    PlugIn::Construct(g);
    // Points into the instance itself, so a bytewise copy would still refer to the old object's
    // slots.
    g->mParameters = g->mSlots;
    // Zero the double before writing the float: where the two share storage, the other order would
    // wipe the gain.
    g->mSlots[Gain::ATTRIBUTE_SETGAIN].mDouble = 0.0;
    g->mSlots[Gain::ATTRIBUTE_SETGAIN].mFloat = 1.0f;
    g->mCurrentGain = 1.0f;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* g = static_cast<Gain*>(instance);
    const float target =
        ClampToRange(g->mSlots[Gain::ATTRIBUTE_SETGAIN].mFloat, -kGainLimit, kGainLimit, 1.0f);
    // With no earlier output to join smoothly, the ramp starts at its target and the step is 0.
    if (firstFrame) g->mCurrentGain = target;
    // Unity held: the samples would come out as they went in.
    if (g->mCurrentGain == 1.0f && target == 1.0f) return 1;
    // Going from 1.0 to 0.5 over 64 samples gives a step of -0.0078125.
    const float step = (target - g->mCurrentGain) / float(kGainRampSamples);
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    const uint32_t channels = FrameChannels(g->mOutputChannels);
    for (uint32_t c = 0; c < channels; ++c)
        CopyWithGainRamp(out->GetChannel(c), in->GetChannel(c), g->mCurrentGain, step, kFrameSamples);
    // The result was written to the output set, so the sets trade places; the unity return wrote
    // nothing and must not swap.
    context->SwapBuffers();
    // Stored only after the loop, since every channel must ramp from the same starting gain.
    g->mCurrentGain = target;
    return 1;
}

// Same limits as the clamp in Process; change them together.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, -kGainLimit, kGainLimit, {0, 0}}, // ATTRIBUTE_SETGAIN
};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETGAIN", "Gain", "Linear gain; changes are smoothed over 64 samples.", "linear", 1.0, 0.0,
     1.0, nullptr, 0},
};

const PlugInHelp kHelp = {"Applies a linear gain to every channel; a new value is reached after 64 samples.",
                          kParameterHelp, 1, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "Gain",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('G', 'a', 'i', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 1, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// The local static registers the lane function once, on the first call.
PlugInDescriptor* Gain::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Gain::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
