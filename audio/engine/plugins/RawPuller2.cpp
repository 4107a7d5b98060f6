/*
 * Feeds a voice with samples that a caller's callback writes. Play and stop events do not touch
 * the playing state directly: HandleEvent queues a command record, and RunPlay or RunStop changes
 * the instance when the record is run. In each pass RequestSamples notes how many frames are
 * wanted, and Process pulls that many into the shared buffer and copies them to the output
 * channels. After a change of format, one pass without samples announces the new channel count and
 * rate before any data is pulled.
 */
#include "audio/engine/plugins/RawPuller2.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cstring>

namespace xj::audio::core {

namespace {

// Only the audio thread pulls, so one buffer serves every instance.
alignas(16) float gPullBuffer[RawPuller2::kPullFloats];

// Carries a play event's values by copy, so the caller's PlayParams need not outlive the event.
// Both record types begin with the handler that runs them.
struct PlayCommand {
    CommandHandler mHandler;
    RawPuller2* mInstance;
    float mChannels;
    float mRate;
    void* mContext;
    RawPuller2::PullCallback mCallback;
};
struct StopCommand {
    CommandHandler mHandler;
    RawPuller2* mInstance;
};

// Drops the fraction and limits the count to what mChannels can hold: 2.7 gives 2, and 300 gives
// 255. Process later refuses counts above kMaxChannels.
uint8_t ChannelCount(float channels) {
    const int32_t n = SaturatingTrunc(double(channels));
    return n <= 0 ? 0 : n > 0xFF ? 0xFF : uint8_t(n);
}

// Applies a queued play. The comparison must come before the fields are overwritten, since it
// decides whether Process has to announce a new format. The returned size must match what
// HandleEvent reserved.
uint32_t RunPlay(void* record) {
    auto* c = static_cast<PlayCommand*>(record);
    RawPuller2* r = c->mInstance;
    const uint8_t channels = ChannelCount(c->mChannels);
    if (c->mRate != r->mSampleRate || channels != r->mChannels) r->mFormatChanged = 1;
    r->mChannels = channels;
    r->mSampleRate = c->mRate;
    r->mContext = c->mContext;
    r->mCallback = c->mCallback;
    return sizeof(PlayCommand);
}

// Clears only the callback, so a later play with the same format goes on without another
// announcing pass.
uint32_t RunStop(void* record) {
    static_cast<StopCommand*>(record)->mInstance->mCallback = nullptr;
    return sizeof(StopCommand);
}

// Checks and clamps the event's values before queuing them. A play without parameters is ignored,
// and when no record can be reserved the event is dropped and the instance stays as it was.
void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* r = static_cast<RawPuller2*>(instance);
    if (eventIndex == RawPuller2::EVENT_PLAY) {
        if (!parameters) return;
        const auto* p = static_cast<const RawPuller2::PlayParams*>(parameters);
        auto* c = static_cast<PlayCommand*>(CommandBuffer::Reserve(r->mSystem, sizeof(PlayCommand)));
        if (!c) return;
        c->mHandler = RunPlay;
        c->mInstance = r;
        c->mChannels = ClampToRange(p->numChannels, 0.0f, 100000.0f, 0.0f);
        c->mRate = ClampToRange(p->sampleRate, 22050.0f, 48000.0f, 44100.0f);
        c->mContext = p->pContext;
        c->mCallback = p->pPullCallback;
    } else if (eventIndex == RawPuller2::EVENT_STOP) {
        auto* c = static_cast<StopCommand*>(CommandBuffer::Reserve(r->mSystem, sizeof(StopCommand)));
        if (!c) return;
        c->mHandler = RunStop;
        c->mInstance = r;
    }
}

const PlugInOperations kOperations = {NoShutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(RawPuller2);
}

bool Create(PlugIn* instance, const void*) {
    auto* r = static_cast<RawPuller2*>(instance);
    PlugIn::Construct(r);
    r->mOperations = &kOperations;
    r->mCallback = nullptr;
    r->mContext = nullptr;
    r->mSampleRate = 0.0f;
    r->mMaxPerCall = 0;
    // Makes the first pass with a callback announce the format, whatever that format is.
    r->mFormatChanged = 1;
    r->mChannels = 0;
    return true;
}

// A source has nothing before it to ask, so it returns 0 and only keeps the wanted count for
// Process.
uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    static_cast<RawPuller2*>(instance)->mMaxPerCall = wanted;
    return 0;
}

// Returns 0 when it produces nothing: stopped, too many channels, a block too large for the
// buffer, or a callback without data. The announcing pass returns 1 with a sample count of 0.
uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* r = static_cast<RawPuller2*>(instance);
    if (!r->mCallback) return 0;
    const uint32_t channels = r->mChannels;
    // A voice set-up whose frames would not fit the shared buffer, or more
    // channels than a frame holds, produces nothing rather than overrun.
    if (channels > kMaxChannels) return 0;
    const uint32_t frames = r->mMaxPerCall < kFrameSamples ? r->mMaxPerCall : kFrameSamples;
    // The callback is not called in this pass, so no samples are lost to the change; pulling
    // starts with the next one.
    if (r->mFormatChanged) {
        context->SetSampleCount(0);
        context->SetChannelCount(uint8_t(channels));
        context->SetDataRate(r->mSampleRate);
        r->mOutputChannels = uint8_t(channels);
        r->mFormatChanged = 0;
        return 1;
    }
    // This has to stand before the callback, which writes channels * frames floats. Six channels,
    // for example, fit up to 512 frames.
    if (channels * frames > RawPuller2::kPullFloats) return 0;
    context->SetChannelCount(uint8_t(channels));
    context->SetSampleCount(frames);
    context->SetDataRate(r->mSampleRate);
    // The callback's pitch argument is the context's rate factor, into which
    // Resample::RequestSamples multiplies its ratio.
    if (!r->mCallback(frames, gPullBuffer, context->GetRateFactor(), r->mContext)) return 0;
    BufferSet* out = context->GetOutput();
    // The block layout puts channel c at c * frames: with 256 frames, channel 1 starts at float
    // 256.
    for (uint32_t c = 0; c < channels; ++c)
        std::memcpy(out->GetChannel(c), gPullBuffer + c * frames, frames * sizeof(float));
    context->SwapBuffers();
    return 1;
}

const int8_t kChannelConfiguration[] = {0, kChannelsFixedByVoice, kChannelsEnd, kChannelsEnd};

// One entry for each PlayParams member, in the same order. HandleEvent repeats the limits as
// literals, so a change here needs the same change there.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, 100000.0, {0, 0}},    // numChannels
    {0, RANGE_FLOAT, 22050.0, 48000.0, {0, 0}}, // sampleRate
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},       // pContext
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},       // pPullCallback
};

const EventRecord kEvents[] = {{4, 0}, {0, 0}};

const ParameterHelp kParameterHelp[] = {
    {"numChannels", "Number of channels", "Channels of the supplied data.", "N/A", 0.0, 0.0, 100000.0,
     nullptr, 0},
    {"sampleRate", "Sample rate", "Rate of the supplied data.", "hz", 44100.0, 22050.0, 48000.0, nullptr, 0},
    {"pContext", "Context pointer", "Handed back to the callback.", "", 0.0, 0.0, 0.0, nullptr, 0},
    {"pPullCallback", "Pull Callback", "Called on the audio thread for every frame's samples.", "", 0.0, 0.0,
     0.0, nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_PLAY", "PlayParams", "Play", "Starts pulling from the callback."},
    {"EVENT_STOP", "", "Stop", "Stops pulling."},
};

const PlugInHelp kHelp = {
    "Plays raw data supplied by a user callback. The callback may send the play and stop events itself "
    "provided the audio core's lock is held, and must return quickly.",
    kParameterHelp, 4, kEventHelp, 2};

// The 2 in MakeFlags agrees with the two events, play and stop; there are no attributes, as all
// values arrive with the play event.
PlugInDescriptor gDescriptor = {
    .mName = "RawPuller2",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('R', 'a', 'P', '2'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 0, 0, 2),
    .mMapperMark = 0,
    .mPlayerMark = 1,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* RawPuller2::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* RawPuller2::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
