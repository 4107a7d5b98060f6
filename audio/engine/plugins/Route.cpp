/*
 * Copies chosen channels of a voice into a SubMix's buffer sample for sample, leaving the voice's
 * own output as it was. HandleEvent checks a connect request and queues it as a ConnectCommand;
 * RunConnect later drops the old connection and stores the new channel numbers; Process then mixes
 * by them, frame after frame. The last sample sent to a SubMix channel is kept in mResidual, so
 * that a disconnect can fade from it instead of cutting off. The range checks happen before
 * queuing, and the later steps rely on them.
 */
#include "audio/engine/plugins/Route.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "core/Console.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

// Carries a checked request from HandleEvent to RunConnect. The channel numbers stay floats, as
// they came in the event, and become integers when the command runs.
struct ConnectCommand {
    CommandHandler mHandler;
    Route* mInstance;
    SubMix* mSubMix;
    float mSourceChannel;
    float mTargetChannel;
    float mChannelCount;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(ConnectCommand) == 24);
#endif

// Disconnects, fading the last values out of the SubMix's channels.
void RouteDisconnect(Route* r) {
    // mResidual is indexed by SubMix channel, so it needs no conversion here. It is cleared
    // afterwards so that a later disconnect, perhaps of a connection using fewer channels, does
    // not fade values that belong to this one.
    SubMix::Disconnect(&r->mConnection, r->mResidual);
    for (float& v : r->mResidual)
        v = 0.0f;
}

// A channel field: a whole number held in a float, truncated toward zero.
// False for values no channel index can take.
bool ChannelValue(float value, uint32_t* out) {
    // The test is written so that NaN fails it too. Values just below zero pass and truncate to 0,
    // as -0.5 does, and 2.9 gives 2; the upper limit keeps the result within a uint8_t.
    if (!(value > -1.0f && value < 256.0f)) return false;
    *out = uint32_t(std::trunc(value));
    return true;
}

uint32_t RunConnect(void* record) {
    auto* c = static_cast<ConnectCommand*>(record);
    Route* r = c->mInstance;
    RouteDisconnect(r);
    if (c->mSubMix) {
        SubMix::Connect(&r->mConnection, c->mSubMix);
        uint32_t source = 0, target = 0, count = 0;
        // The results are not tested here, because HandleEvent queued the command after the same
        // conversions had succeeded. Both places truncate alike, so the values stored are the ones
        // that were checked.
        ChannelValue(c->mSourceChannel, &source);
        ChannelValue(c->mTargetChannel, &target);
        ChannelValue(c->mChannelCount, &count);
        r->mSourceChannel = uint8_t(source);
        r->mTargetChannel = uint8_t(target);
        r->mChannelCount = uint8_t(count);
    }
    return sizeof(ConnectCommand);
}

void Shutdown(PlugIn* instance) {
    RouteDisconnect(static_cast<Route*>(instance));
}

void HandleEvent(PlugIn* instance, int32_t, void* parameters) {
    auto* r = static_cast<Route*>(instance);
    const auto* p = static_cast<const Route::ConnectByPointerParams*>(parameters);
    if (!p) {
        ConsolePrintf("xj::audio::core::Route: connect without its parameters\n");
        return;
    }
    // A null pSubMix skips the checks but is still queued, since it is the request to disconnect.
    if (p->pSubMix) {
        // The channels asked for must exist on both sides; the mix reads and
        // writes exactly those.
        uint32_t source = 0, target = 0, count = 0;
        const uint32_t inputs = r->mInputChannels;
        const uint32_t outputs = p->pSubMix->mOutputChannels;
        // Source 2, target 4 and count 2 need at least 4 input channels and 6 SubMix channels. The
        // last test keeps the target index inside mResidual, which Process writes without a check
        // of its own. A refusal returns before anything is queued, so an existing connection
        // carries on.
        if (!ChannelValue(p->sourceChannel, &source) || !ChannelValue(p->targetChannel, &target) ||
            !ChannelValue(p->numChannels, &count) || source + count > inputs || target + count > outputs ||
            target + count > kSubMixMaxResiduals) {
            ConsolePrintf(
                "xj::audio::core::Route: connection refused: channels %g + %g of %u into %g + %g of %u\n",
                double(p->sourceChannel), double(p->numChannels), inputs, double(p->targetChannel),
                double(p->numChannels), outputs);
            return;
        }
    }
    auto* c = static_cast<ConnectCommand*>(CommandBuffer::Reserve(r->mSystem, sizeof(ConnectCommand)));
    if (!c) return;
    c->mHandler = RunConnect;
    c->mInstance = r;
    c->mSubMix = p->pSubMix;
    c->mSourceChannel = p->sourceChannel;
    c->mTargetChannel = p->targetChannel;
    c->mChannelCount = p->numChannels;
}

uint32_t NoTimerCycles(PlugIn*) {
    return 0;
}
void DestroyInPlace(PlugIn*, uint32_t) {}

const PlugInOperations kOperations = {Shutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Route);
}

bool Create(PlugIn* instance, const void*) {
    auto* r = static_cast<Route*>(instance);
    r->mOperations = &kOperations;
    std::memset(&r->mConnection, 0, sizeof(r->mConnection));
    for (float& v : r->mResidual)
        v = 0.0f;
    r->mSourceChannel = r->mTargetChannel = r->mChannelCount = 0;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* r = static_cast<Route*>(instance);
    if (!r->mConnection.IsConnected()) return 1;
    const BufferSet* input = context->GetInput();
    for (uint32_t i = 0; i < r->mChannelCount; ++i) {
        const float* source = input->GetChannel(r->mSourceChannel + i);
        const uint32_t target = r->mTargetChannel + i;
        // The SubMix's channels lie one after another in a single buffer, so with source 2, target
        // 4 and count 2, voice channels 2 and 3 are added at 4 and 5 times kFrameSamples. The gain
        // is 1, so the last input sample is itself the value to fade from.
        ScaledAdd(r->mConnection.mBuffer + target * kFrameSamples, source, 1.0f, kFrameSamples);
        r->mResidual[target] = source[kFrameSamples - 1];
    }
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsFixedByVoice, kChannelsSameAsInput, kChannelsEnd,
                                        kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}}, // pSubMix
    {0, RANGE_FLOAT, 0.0, 63.0, {0, 0}},  // sourceChannel
    {0, RANGE_FLOAT, 0.0, 5.0, {0, 0}},   // targetChannel
    {0, RANGE_FLOAT, 0.0, 6.0, {0, 0}},   // numChannels
};

const EventRecord kEvents[] = {{4, 0}};

const ParameterHelp kParameterHelp[] = {
    {"pSubMix", "Pointer to SubMix", "The SubMix to add into; null disconnects.", "N/A", 0.0, 0.0, 0.0,
     nullptr, 0},
    {"sourceChannel", "Source channel", "First channel of this voice to route.", "N/A", 0.0, 0.0, 63.0,
     nullptr, 0},
    {"targetChannel", "Target channel",
     "First SubMix channel to add into; targetChannel + numChannels must not exceed the SubMix channel "
     "count.",
     "N/A", 0.0, 0.0, 5.0, nullptr, 0},
    {"numChannels", "Number of channels", "How many channels to route.", "N/A", 0.0, 0.0, 6.0, nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_CONNECTBYPOINTER", "ConnectByPointerParams", "Connect by pointer",
     "Connects chosen channels to a SubMix; a null pSubMix disconnects, and connecting while connected "
     "disconnects first."},
};

const PlugInHelp kHelp = {
    "Adds chosen channels of the voice, at unity gain, into chosen channels of a SubMix. "
    "The voice's own signal passes on unchanged.",
    kParameterHelp, 4, kEventHelp, 1};

PlugInDescriptor gDescriptor = {
    .mName = "Route",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('R', 'o', 'u', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 1),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* Route::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* Route::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
