/*
 * Generates a sine tone under the control of two events. HandleEvent does not touch the playing
 * state itself: it queues a command record, and RunPlay or RunStop changes mStartTime and mPlaying
 * when that record is executed. RequestSamples stores how many samples are wanted, so it has to
 * come before Process, which writes the tone to the output and steps mPhase. The frequency has no
 * command: Process reads its parameter slot afresh on each call.
 */
#include "audio/engine/plugins/SinePlayer.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>

namespace xj::audio::core {

namespace {

constexpr float kTwoPi = 6.2831855f;

struct PlayCommand {
    CommandHandler mHandler;
    SinePlayer* mInstance;
    double mStartTime;
};
struct StopCommand {
    CommandHandler mHandler;
    SinePlayer* mInstance;
};

// Returns the record's size, as RunStop does. mPhase is left alone, so a second play goes on from
// the phase at which the last one stopped.
uint32_t RunPlay(void* record) {
    auto* c = static_cast<PlayCommand*>(record);
    c->mInstance->mStartTime = c->mStartTime;
    c->mInstance->mPlaying = 1;
    return sizeof(PlayCommand);
}

uint32_t RunStop(void* record) {
    static_cast<StopCommand*>(record)->mInstance->mPlaying = 0;
    return sizeof(StopCommand);
}

void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* s = static_cast<SinePlayer*>(instance);
    if (eventIndex == SinePlayer::EVENT_PLAY) {
        if (!parameters) return;
        auto* c = static_cast<PlayCommand*>(CommandBuffer::Reserve(s->mSystem, sizeof(PlayCommand)));
        // Without a record the event is dropped and the player's state stays as it was.
        if (!c) return;
        c->mHandler = RunPlay;
        c->mInstance = s;
        c->mStartTime =
            ClampToRange(static_cast<const SinePlayer::PlayParams*>(parameters)->startTime, 0.0, 1e9, 0.0);
    } else if (eventIndex == SinePlayer::EVENT_STOP) {
        auto* c = static_cast<StopCommand*>(CommandBuffer::Reserve(s->mSystem, sizeof(StopCommand)));
        if (!c) return;
        c->mHandler = RunStop;
        c->mInstance = s;
    }
}

const PlugInOperations kOperations = {NoShutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(SinePlayer);
}

bool Create(PlugIn* instance, const void*) {
    auto* s = static_cast<SinePlayer*>(instance);
    PlugIn::Construct(s);
    s->mOperations = &kOperations;
    s->mParameters = s->mSlots;
    s->mSlots[0].mDouble = 0.0;
    s->mSlots[0].mFloat = 0.0f;
    s->mStartTime = 0.0;
    s->mPhase = 0.0f;
    s->mPlaying = 0;
    s->mMaxPerCall = 0;
    return true;
}

uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    static_cast<SinePlayer*>(instance)->mMaxPerCall = wanted;
    return 0;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* s = static_cast<SinePlayer*>(instance);
    const float rate = s->mSystem->GetSampleRate();
    const uint32_t n = s->mMaxPerCall < kFrameSamples ? s->mMaxPerCall : kFrameSamples;
    context->SetSampleCount(n);
    context->SetChannelCount(s->mOutputChannels);
    context->SetDataRate(rate);
    // Count, channels and rate are set even for a stopped player; only the tone and the buffer
    // swap are left out.
    if (!s->mPlaying) return 0;
    const float frequency = ClampToRange(s->mSlots[0].mFloat, 0.0f, 24000.0f, 0.0f);
    // Radians per output sample: 440 Hz at a rate of 48000 and a rate factor of 1 gives 6.2831855
    // / 48000 * 440, about 0.0576.
    const float step = context->GetRateFactor() * (kTwoPi / rate * frequency);
    const uint32_t channels = FrameChannels(s->mOutputChannels);
    BufferSet* out = context->GetOutput();
    const double voiceTime = context->GetVoiceTime();
    for (uint32_t i = 0; i < n; ++i) {
        const double t = voiceTime + double(i) / double(rate);
        // Tested per sample, so a start time inside the frame takes effect at its own sample and
        // not at the frame's edge.
        const float v = s->mStartTime <= t ? std::sin(s->mPhase) : 0.0f;
        for (uint32_t c = 0; c < channels; ++c)
            out->GetChannel(c)[i] = v;
        s->mPhase += step;
        // One subtraction is enough while a step stays below a full turn; 24000 Hz at a rate of
        // 48000 is half a turn.
        if (s->mPhase >= kTwoPi) s->mPhase -= kTwoPi;
    }
    context->SwapBuffers();
    return 1;
}

const int8_t kChannelConfiguration[] = {0, kChannelsFixedByVoice, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, 24000.0, {0, 0}}, // ATTRIBUTE_SETFREQUENCY
    {0, RANGE_DOUBLE, 0.0, 1e9, {0, 0}},    // startTime
};

// One entry per event in enum order; the first number is its count of parameters: startTime for
// play, none for stop.
const EventRecord kEvents[] = {{1, 0}, {0, 0}};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETFREQUENCY", "frequency", "Pitch of the tone.", "hz", 440.0, 0.0, 24000.0, nullptr, 0},
    {"startTime", "Start time", "System time at which the tone starts.", "seconds", 0.0, 0.0, 1e9, nullptr,
     0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_PLAY", "PlayParams", "Play", "Starts generating at the start time."},
    {"EVENT_STOP", "", "Stop", "Stops generating."},
};

const PlugInHelp kHelp = {"Generates a sine wave.", kParameterHelp, 2, kEventHelp, 2};

PlugInDescriptor gDescriptor = {
    .mName = "SinePlayer",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('S', 'i', 'n', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 0, 1, 2),
    .mMapperMark = 0,
    .mPlayerMark = 1,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* SinePlayer::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* SinePlayer::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
