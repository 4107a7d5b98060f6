/*
 * Converts a signal to the output channel count set for the instance, leaving the number of
 * samples alone. Process does the work in one pass, from the input buffers to the output buffers,
 * and then puts the new count into the context for the plug-ins behind.
 */
#include "audio/engine/plugins/Rechannel.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"

namespace xj::audio::core {

namespace {

// The most source channels that ConvertChannels is given, and the size of the source pointer array
// in Process.
constexpr uint32_t kConvertedChannels = 6;

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Rechannel);
}

bool Create(PlugIn*, const void*) {
    return true;
}

// The conversion makes one sample from one sample, so the request goes on unchanged.
uint32_t RequestSamples(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    const uint32_t s = context->GetSampleCount();
    const uint32_t c = context->GetChannelCount();
    const uint32_t n = instance->mOutputChannels < kMaxChannels ? instance->mOutputChannels : kMaxChannels;
    // An empty pass, such as the one RawPuller2 uses to announce a format, records the incoming
    // count.
    if (s == 0) instance->mInputChannels = uint8_t(c);
    // Equal counts pass through untouched, so the limit of six sources applies only when the
    // counts differ.
    if (n == c) return 1;
    if (s != 0) {
        // Keeps the pointer array within bounds: eight channels going to two are converted from
        // the first six.
        const uint32_t sources = c < kConvertedChannels ? c : kConvertedChannels;
        float* destination[kMaxChannels];
        const float* source[kConvertedChannels];
        for (uint32_t ch = 0; ch < n; ++ch)
            destination[ch] = context->GetOutput()->GetChannel(ch);
        for (uint32_t ch = 0; ch < sources; ++ch)
            source[ch] = context->GetInput()->GetChannel(ch);
        ConvertChannels(destination, source, 1.0f, n, sources, s);
    }
    // An empty pass with differing counts also comes here, so the plug-ins behind learn the
    // converted count before the first samples arrive.
    context->SwapBuffers();
    context->SetChannelCount(uint8_t(n));
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsAny, kChannelsEnd, kChannelsEnd};

const PlugInHelp kHelp = {
    .mDescription =
        "Folds a source of any channel count up or down to the voice's channel count, so that the "
        "plug-ins behind it always see the same count. Channels beyond six are dropped; a Route in "
        "the same voice can carry them elsewhere.",
    .mParameters = nullptr,
    .mParameterCount = 0,
    .mEvents = nullptr,
    .mEventCount = 0,
};

PlugInDescriptor gDescriptor = {
    .mName = "Rechannel",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('R', 'c', 'h', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_CHANNEL_MAPPER, 0, 0, 0),
    .mMapperMark = 1,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* Rechannel::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* Rechannel::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
