/*
 * Reorders, drops or silences channels according to a small per-instance table. Create turns the
 * creation parameters into one signed byte per output, stored in the extra bytes that InstanceSize
 * adds behind the object. Process then reads that table on each pass and either keeps the input
 * buffers, when the channels shared by both sides already stand in place, or builds a new set in
 * the output buffers and swaps. The tables at the end describe the 64 parameters and tie the
 * functions together in one descriptor.
 */
#include "audio/engine/plugins/MapChannels.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"

#include <cstring>

namespace xj::audio::core {

namespace {

// Caps the count at the size of the table. InstanceSize applies the same cap, and the two must
// agree, because Create and Process walk this many bytes behind the instance.
uint32_t Outputs(const PlugIn* p) {
    return p->mOutputChannels < MapChannels::kMaxOutputs ? p->mOutputChannels : MapChannels::kMaxOutputs;
}

// Works from the voice entry, since no instance exists yet. Six outputs need six extra bytes, and
// a count of 100 would still get 64.
uint32_t InstanceSize(const VoiceEntry* entry) {
    const uint32_t n =
        entry->mOutputChannels < MapChannels::kMaxOutputs ? entry->mOutputChannels : MapChannels::kMaxOutputs;
    return uint32_t(sizeof(MapChannels)) + n;
}

// Without creation parameters, output k takes input k. With them, just the first n values are
// looked at, so the rest of the array may stay unset.
bool Create(PlugIn* instance, const void* creationParameters) {
    auto* m = static_cast<MapChannels*>(instance);
    const auto* params = static_cast<const MapChannels::CreationParams*>(creationParameters);
    int8_t* map = m->Map();
    const uint32_t n = Outputs(m);
    for (uint32_t k = 0; k < n; ++k) {
        // Held within -1 to 63 before the conversion; NaN keeps the default.
        const float value =
            params ? ClampToRange(params->outputChannel[k], -1.0f, 63.0f, float(k)) : float(k);
        // The clamped range of -1 to 63 fits a signed byte, so the narrowing cannot wrap.
        map[k] = int8_t(SaturatingTrunc(value));
    }
    return true;
}

// Channels are only rearranged, so each output sample needs exactly one input sample and the
// request passes through unchanged.
uint32_t RequestSamples(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* m = static_cast<MapChannels*>(instance);
    const uint32_t s = context->GetSampleCount();
    const uint32_t c = context->GetChannelCount();
    const uint32_t n = Outputs(m);
    const int8_t* map = m->Map();
    if (s == 0) m->mInputChannels = uint8_t(c);
    const uint32_t common = c < n ? c : n;
    bool identity = true;
    for (uint32_t k = 0; k < common && identity; ++k)
        identity = map[k] == int8_t(k);
    BufferSet* input = context->GetInput();
    // Nothing is copied or swapped on this path. With four inputs and two outputs in place, the
    // lower channel count set at the end is all that drops the last two.
    if (identity) {
        for (uint32_t ch = c; ch < n; ++ch)
            std::memset(input->GetChannel(ch), 0, s * sizeof(float));
    } else {
        // An empty pass skips the copying, but it still swaps and announces the new channel count.
        if (s != 0) {
            BufferSet* output = context->GetOutput();
            for (uint32_t k = 0; k < n; ++k) {
                // Read as unsigned, -1 becomes 255, which is never below the channel count. One
                // comparison therefore covers both the silent mark and an input channel that does
                // not exist.
                const uint32_t source = uint8_t(map[k]);
                if (source < c)
                    ScaledCopy(output->GetChannel(k), input->GetChannel(source), 1.0f, s);
                else
                    std::memset(output->GetChannel(k), 0, s * sizeof(float));
            }
        }
        // The swap must come after the whole loop, because one input channel may feed several
        // outputs.
        context->SwapBuffers();
    }
    context->SetChannelCount(uint8_t(n));
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsFixedByVoice, kChannelsEnd,
                                        kChannelsEnd};

// The limits repeat the clamp in Create; change both together.
#define TM_MAP_RANGE                                                                                         \
    {                                                                                                        \
        0, RANGE_INTEGER, -1.0, 63.0, {                                                                      \
            0, 0                                                                                             \
        }                                                                                                    \
    }
#define TM_MAP_RANGE8                                                                                        \
    TM_MAP_RANGE, TM_MAP_RANGE, TM_MAP_RANGE, TM_MAP_RANGE, TM_MAP_RANGE, TM_MAP_RANGE, TM_MAP_RANGE,        \
        TM_MAP_RANGE
// Eight groups of eight make the 64 entries. If kMaxOutputs grew without more groups, the added
// entries would be zero-filled and allow only 0.
const RangeRecord kRanges[MapChannels::kMaxOutputs] = {TM_MAP_RANGE8, TM_MAP_RANGE8, TM_MAP_RANGE8,
                                                       TM_MAP_RANGE8, TM_MAP_RANGE8, TM_MAP_RANGE8,
                                                       TM_MAP_RANGE8, TM_MAP_RANGE8};
#undef TM_MAP_RANGE8
#undef TM_MAP_RANGE

// The argument serves twice: as text in the two names and as the default value, so parameter 5
// defaults to channel 5.
#define TM_MAP_HELP(n)                                                                                       \
    {                                                                                                        \
        "outputChannel" #n, "Output Channel " #n, "Defines which input channel to receive from", "channel",  \
            n, -1.0, 63.0, nullptr, 0                                                                        \
    }
// The position in this list is the output channel number, so the entries must stay in ascending
// order without gaps.
const ParameterHelp kParameterHelp[MapChannels::kMaxOutputs] = {
    TM_MAP_HELP(0),  TM_MAP_HELP(1),  TM_MAP_HELP(2),  TM_MAP_HELP(3),  TM_MAP_HELP(4),  TM_MAP_HELP(5),
    TM_MAP_HELP(6),  TM_MAP_HELP(7),  TM_MAP_HELP(8),  TM_MAP_HELP(9),  TM_MAP_HELP(10), TM_MAP_HELP(11),
    TM_MAP_HELP(12), TM_MAP_HELP(13), TM_MAP_HELP(14), TM_MAP_HELP(15), TM_MAP_HELP(16), TM_MAP_HELP(17),
    TM_MAP_HELP(18), TM_MAP_HELP(19), TM_MAP_HELP(20), TM_MAP_HELP(21), TM_MAP_HELP(22), TM_MAP_HELP(23),
    TM_MAP_HELP(24), TM_MAP_HELP(25), TM_MAP_HELP(26), TM_MAP_HELP(27), TM_MAP_HELP(28), TM_MAP_HELP(29),
    TM_MAP_HELP(30), TM_MAP_HELP(31), TM_MAP_HELP(32), TM_MAP_HELP(33), TM_MAP_HELP(34), TM_MAP_HELP(35),
    TM_MAP_HELP(36), TM_MAP_HELP(37), TM_MAP_HELP(38), TM_MAP_HELP(39), TM_MAP_HELP(40), TM_MAP_HELP(41),
    TM_MAP_HELP(42), TM_MAP_HELP(43), TM_MAP_HELP(44), TM_MAP_HELP(45), TM_MAP_HELP(46), TM_MAP_HELP(47),
    TM_MAP_HELP(48), TM_MAP_HELP(49), TM_MAP_HELP(50), TM_MAP_HELP(51), TM_MAP_HELP(52), TM_MAP_HELP(53),
    TM_MAP_HELP(54), TM_MAP_HELP(55), TM_MAP_HELP(56), TM_MAP_HELP(57), TM_MAP_HELP(58), TM_MAP_HELP(59),
    TM_MAP_HELP(60), TM_MAP_HELP(61), TM_MAP_HELP(62), TM_MAP_HELP(63),
};
#undef TM_MAP_HELP

const PlugInHelp kHelp = {
    .mDescription =
        "Produces a fixed number of output channels, each taken from a chosen input channel of the "
        "source section before it, or silent (-1).",
    .mParameters = kParameterHelp,
    .mParameterCount = MapChannels::kMaxOutputs,
    .mEvents = nullptr,
    .mEventCount = 0,
};

// The count passed to MakeFlags is the length of kRanges and must follow it.
PlugInDescriptor gDescriptor = {
    .mName = "MapChannels",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('M', 'C', 'h', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_CHANNEL_MAPPER, MapChannels::kMaxOutputs, 0, 0),
    .mMapperMark = 1,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* MapChannels::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* MapChannels::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
