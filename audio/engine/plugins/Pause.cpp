/*
 * Fades a signal out and back in around a pause and, once paused, asks the plug-ins before it for
 * nothing. In each pass RequestSamples reads the control, sets up the ramp and limits the request;
 * Process then applies the ramp and moves mState on. The state, the current gain and the samples
 * left in the ramp live in the instance, so one fade can span several short frames.
 */
#include "audio/engine/plugins/Pause.h"

#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cstring>

namespace xj::audio::core {

namespace {

float Control(const Pause* p) {
    return ClampToRange(p->mSlots[Pause::ATTRIBUTE_SETPAUSECONTROL].mFloat, 0.0f, 1.0f, 0.0f);
}

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Pause);
}

bool Create(PlugIn* instance, const void*) {
    auto* p = static_cast<Pause*>(instance);
    PlugIn::Construct(p);
    p->mParameters = p->mSlots;
    p->mSlots[Pause::ATTRIBUTE_SETPAUSECONTROL].mDouble = 0.0;
    p->mCurrentGain = 1.0f;
    p->mSamplesAsked = 0;
    p->mRampLeft = 0;
    p->mState = Pause::STATE_RUNNING;
    p->mResynchronise = 0;
    return true;
}

// Returns the number of samples to ask of the plug-ins before: the full request when released, 0
// when paused, and during a fade-out no more than the ramp still needs. A fresh fade-out with 256
// wanted asks for 64.
uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool firstFrame, uint32_t wanted) {
    auto* p = static_cast<Pause*>(instance);
    const float control = Control(p);
    p->mSamplesAsked = uint16_t(wanted < 0xFFFFu ? wanted : 0xFFFFu);
    // The first frame adopts the control without a fade, and mResynchronise keeps this up until
    // Process gets past its silent branch. An instance that starts paused therefore comes in at
    // full level when it is released.
    if (firstFrame || p->mResynchronise) {
        p->mResynchronise = 1;
        if (control == 1.0f) {
            p->mState = Pause::STATE_PAUSED;
            p->mRampLeft = 0;
        } else if (control == 0.0f) {
            p->mState = Pause::STATE_RUNNING;
            p->mRampLeft = 0;
        }
    }
    if (control == 0.0f) {
        // Only a release that finds the signal paused or pausing starts a new ramp. In
        // STATE_RESUMING the count must stand, or the fade-in would start over with every pass.
        if (p->mState == Pause::STATE_PAUSED || p->mState == Pause::STATE_PAUSING)
            p->mRampLeft = Pause::kRampSamples;
        return wanted;
    }
    uint32_t asked;
    switch (p->mState) {
    // mSamplesAsked still holds the full request here, and Process needs it as the length of the
    // silence.
    case Pause::STATE_PAUSED:
        return 0;
    case Pause::STATE_PAUSING:
        asked = p->mRampLeft < wanted ? p->mRampLeft : wanted;
        break;
    // Running or resuming: a fade-out starts with the full 64 samples, from whatever gain an
    // unfinished fade-in has reached.
    default:
        p->mRampLeft = Pause::kRampSamples;
        asked = Pause::kRampSamples < wanted ? Pause::kRampSamples : wanted;
        break;
    }
    p->mSamplesAsked = uint16_t(asked);
    return asked;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<Pause*>(instance);
    const float control = Control(p);
    uint32_t channels =
        context->GetChannelCount() > p->mOutputChannels ? context->GetChannelCount() : p->mOutputChannels;
    channels = FrameChannels(channels);

    if (control == 1.0f && p->mState == Pause::STATE_PAUSED) {
        // Silence in place of what the sources were not asked for.
        const uint32_t n = p->mSamplesAsked < kFrameSamples ? p->mSamplesAsked : kFrameSamples;
        context->SetSampleCount(n);
        // The zeros go into the input buffers, so this path returns without the SwapBuffers that
        // the ramp below needs.
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(context->GetInput()->GetChannel(c), 0, n * sizeof(float));
        return 1;
    }
    p->mResynchronise = 0;
    if (control == 0.0f && p->mState == Pause::STATE_RUNNING) return 1;

    const uint32_t n = context->GetSampleCount() < kFrameSamples ? context->GetSampleCount() : kFrameSamples;
    const uint32_t rampLeft = p->mRampLeft;
    uint32_t m = rampLeft;
    float step;
    // The state is first set as if the ramp ended in this frame, then put back to resuming or
    // pausing if it does not. A fade-in from gain 0 with 64 left and a frame of 40 steps by 1/64,
    // reaches 0.625 and leaves 24; the next pass steps by 0.375 / 24, which is 1/64 again.
    if (control == 0.0f) {
        p->mState = Pause::STATE_RUNNING;
        if (m > n) {
            m = n;
            p->mState = Pause::STATE_RESUMING;
        }
        step = rampLeft ? (1.0f - p->mCurrentGain) / float(rampLeft) : 0.0f;
    } else {
        p->mState = Pause::STATE_PAUSED;
        if (m > n) {
            m = n;
            p->mState = Pause::STATE_PAUSING;
        }
        step = rampLeft ? -p->mCurrentGain / float(rampLeft) : 0.0f;
    }

    float last = p->mCurrentGain;
    for (uint32_t c = 0; c < channels; ++c) {
        const float* in = context->GetInput()->GetChannel(c);
        float* out = context->GetOutput()->GetChannel(c);
        // Every channel starts from the same stored gain; mCurrentGain must not change before the
        // loop over the channels is done.
        float g = p->mCurrentGain;
        for (uint32_t i = 0; i < m; ++i) {
            out[i] = in[i] * g;
            g += step;
        }
        std::memcpy(out + m, in + m, (n - m) * sizeof(float));
        last = g;
    }
    // Without channels the gain still has to advance, so that the stored ramp stays consistent.
    if (channels == 0) {
        last = p->mCurrentGain;
        for (uint32_t i = 0; i < m; ++i)
            last += step;
    }
    p->mRampLeft = uint8_t(rampLeft - m);
    // A finished ramp stores exactly 1 or 0, which keeps the rounding of the repeated additions
    // out of the next fade.
    if (p->mState == Pause::STATE_RUNNING)
        p->mCurrentGain = 1.0f;
    else if (p->mState == Pause::STATE_PAUSED)
        p->mCurrentGain = 0.0f;
    else
        p->mCurrentGain = last;
    context->SwapBuffers();
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsSameAsInput, kChannelsEnd,
                                        kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_INTEGER, 0.0, 1.0, {0, 0}}, // ATTRIBUTE_SETPAUSECONTROL
};

const EnumValueHelp kPauseControlValues[] = {
    {"PAUSECONTROL_UNPAUSED", "Unpaused", "The signal plays.", 0},
    {"PAUSECONTROL_PAUSED", "Paused", "The signal fades out and the sources before stand still.", 1},
};

const EnumHelp kPauseControl = {"Pause control", "Pauses or releases the sources before.", 2,
                                kPauseControlValues};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETPAUSECONTROL", "Pause control", "1 pauses, 0 releases; both fade over 64 samples.", "N/A",
     0.0, 0.0, 1.0, &kPauseControl, 0},
};

const PlugInHelp kHelp = {"Pauses the source plug-ins before it: fades out, then asks them for no samples.",
                          kParameterHelp, 1, nullptr, 0};

// The 1 in MakeFlags is the attribute count and has to agree with kRanges and kParameterHelp.
PlugInDescriptor gDescriptor = {
    .mName = "Pause",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('P', 'a', 'u', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_PROCESS, 0, 1, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// The local static makes the registration run once, on the first call.
PlugInDescriptor* Pause::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Pause::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
