/*
 * Feeds the device's looping ring from one audio thread: each wake-up works out how many frames
 * are due, then processes, mixes and writes them one by one. Create probes the device before that
 * thread begins, so the mode and rate tables are complete before a command can use them. Start,
 * stop, mode and rate events are only queued by the event handler, and the Run functions carry
 * them out later. The state in the unnamed namespace is shared by all instances, which is why
 * Create refuses a second one while the first is running. Shutdown ends the thread before it
 * closes the device.
 */
#include "audio/engine/core/Dac.h"

#include "audio/engine/core/Dsp.h"
#include "audio/engine/core/Kernels.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "platform/audio/IAudioOutput.h"
#include "platform/sys/Time.h"

#include <atomic>
#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

using platform::audio::IAudioOutput;

constexpr uint8_t kChannelsByMode[6] = {1, 2, 4, 6, 8, 2};
constexpr uint8_t kProbeModes[6] = {0, 1, 2, 3, 0, 0};
// Kept in ascending order: Probe stores the accepted rates in this order, and RunSetSampleRate
// takes the first one that is high enough.
constexpr uint32_t kProbeRates[7] = {22050, 24000, 32000, 44100, 48000, 0, 0};
// Most channels first, so a forward search falls back to fewer channels. Modes 4 and 5 are absent,
// which keeps gOutputChannels at 6 or below, the width gInterleaved and WriteFrame are built for.
constexpr uint8_t kModePreference[4] = {3, 2, 1, 0};
constexpr uint32_t kWakeIntervalMs = 10;
// Counted down once per wake-up after a start. Until it reaches zero, frames are written as
// silence without mixing, for about 50 ms.
constexpr uint32_t kSilentWakeUps = 5;
// The ramp is applied within a single frame, so this must not exceed kFrameSamples.
constexpr uint32_t kFadeInFrames = 128;

const char* const kModeLabels[6] = {"Mono", "Stereo", "Quad", "5.1", "7.1", "Dolby Pro Logic II"};

// Shared state of the single output plug-in.
std::atomic<uint8_t> gRunning{0};
std::atomic<uint8_t> gStarted{0};
// Set by Start and cleared by the first frame whose mix result is not zero, so silent frames do
// not use up the ramp.
uint8_t gFadeInPending = 0;
uint8_t gOutputChannels = 2;
// Probe fills the mode and rate tables before the audio thread exists; after that they are only
// read, so they need no lock. Entries past the counts are meaningless.
uint8_t gSupportedModes[6];
uint32_t gSupportedModeCount = 0;
uint32_t gSupportedRates[7];
uint32_t gSupportedRateCount = 0;
alignas(16) float gInterleaved[6 * kFrameSamples];
LoadMonitor gLoadMonitor;
CpuMeter* gCpuMeter = nullptr;
MixContext gMixContext;
IAudioOutput* gOutput = nullptr;
// The instance whose thread is running.
Dac* gActive = nullptr;
std::atomic<uint32_t> gWakeUps{0};

Dac* AsDac(PlugIn* p) {
    return static_cast<Dac*>(p);
}

// ---- Device ----------------------------------------------------------------

bool OpenDevice(Dac* d) {
    if (!gOutput || !gOutput->Open()) {
        d->mDevice = nullptr;
        return false;
    }
    d->mDevice = gOutput;
    return true;
}

// Gives the ring back only if one was created, so it can follow any failed step of CreateBuffers.
// It needs mDevice still set, hence CloseDevice calls it first.
void ReleaseBuffers(Dac* d) {
    if (d->mDevice && d->mSecondaryBuffer) d->mDevice->ReleaseRing();
    d->mPrimaryBuffer = 0;
    d->mSecondaryBuffer = 0;
}

void CloseDevice(Dac* d) {
    ReleaseBuffers(d);
    if (d->mDevice) d->mDevice->Close();
    d->mDevice = nullptr;
}

bool CreateBuffers(Dac* d, uint32_t channels, uint32_t rate) {
    if (!d->mDevice || channels == 0) return false;
    const platform::audio::WaveFormat format = platform::audio::MakeWaveFormat(uint16_t(channels), rate);
    if (!d->mDevice->TryFormat(format)) {
        ReleaseBuffers(d);
        return false;
    }
    d->mPrimaryBuffer = 1;
    d->mBlockAlign = uint8_t(format.blockAlign);
    // Half a second, rounded up to whole engine frames: 48000 Hz gives 24000, which becomes 94 *
    // 256 = 24064. As a multiple of kFrameSamples, the ring never splits an aligned frame at its
    // end, so ThreadMain can ignore the second part of a Lock.
    d->mBufferLength = AlignUp(rate * 500u / 1000u, kFrameSamples);
    // Half the ring is the limit by which SamplesDue and AdaptLatency tell a plain distance from
    // one that crosses the wrap.
    d->mLargestStep = d->mBufferLength / 2u;
    if (!d->mDevice->CreateRing(format, d->mBufferLength)) {
        ReleaseBuffers(d);
        return false;
    }
    d->mSecondaryBuffer = 1;
    return true;
}

// Finds what the device takes by building and releasing a real ring for each candidate. If the
// device does not open, both tables stay empty and StartOutput goes device-less without trying it.
void Probe(Dac* d) {
    if (!OpenDevice(d)) return;
    platform::audio::OutputCaps caps{};
    // With both limits at zero every rate is out of range, so the rate table stays empty and
    // RunSetSampleRate leaves the rate alone.
    if (!d->mDevice->GetCaps(&caps)) {
        caps.minSampleRate = 0;
        caps.maxSampleRate = 0;
    }
    uint32_t largest = 0;
    for (uint8_t mode : kProbeModes) {
        if (!CreateBuffers(d, kChannelsByMode[mode], 44100)) continue;
        if (gSupportedModeCount < 6) gSupportedModes[gSupportedModeCount++] = mode;
        if (kChannelsByMode[mode] > largest) largest = kChannelsByMode[mode];
        ReleaseBuffers(d);
    }
    for (uint32_t rate : kProbeRates) {
        // Zero entries pad the table and are never tried.
        if (rate == 0 || rate < caps.minSampleRate || rate > caps.maxSampleRate) continue;
        if (!CreateBuffers(d, largest, rate)) continue;
        if (gSupportedRateCount < 7) gSupportedRates[gSupportedRateCount++] = rate;
        ReleaseBuffers(d);
    }
    CloseDevice(d);
}

// A failure at any step ends in the device-less state, counting time from now. The whole ring is
// silenced before Play, because it loops and would otherwise sound whatever it held until the
// first frames arrive.
void StartOutput(Dac* d) {
    if (gSupportedModeCount > 0 && OpenDevice(d)) {
        if (CreateBuffers(d, gOutputChannels, uint32_t(d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat))) {
            void* first = nullptr;
            void* second = nullptr;
            uint32_t firstBytes = 0;
            uint32_t secondBytes = 0;
            const uint32_t bytes = d->mBufferLength * d->mBlockAlign;
            if (d->mDevice->Lock(0, bytes, &first, &firstBytes, &second, &secondBytes)) {
                std::memset(first, 0, firstBytes);
                if (second) std::memset(second, 0, secondBytes);
                d->mDevice->Unlock();
                if (d->mDevice->Play()) {
                    d->mDeviceless = 0;
                    return;
                }
            }
        }
    }
    CloseDevice(d);
    d->mDeviceless = 1;
    d->mSamplesRendered = 0.0;
    d->mDevicelessStart = platform::sys::MultimediaTimeMs();
}

// ---- Commands --------------------------------------------------------------

struct DacCommand {
    CommandHandler mHandler;
    Dac* mDac;
};

struct DacValueCommand {
    CommandHandler mHandler;
    Dac* mDac;
    float mValue;
};

void Start(Dac* d) {
    if (gStarted.load()) return;
    const double now = d->mSystem->mTime;
    gFadeInPending = 1;
    d->mWritePosition = 0;
    d->mNextLatencyAdjustment = now + 20.0;
    // Higher than any lead AdjustLatencyTarget acts on (it stops at 500), so it stands for no lead
    // measured yet.
    d->mSmallestLead = 1000.0f;
    d->mGraceEnd = now + 1.0;
    d->mSilentWakeUps = kSilentWakeUps;
    StartOutput(d);
    gStarted.store(1);
    gLoadMonitor.Reset();
    gLoadMonitor.mStopwatch.Start();
}

void Stop(Dac* d) {
    if (!gStarted.load()) return;
    gStarted.store(0);
    CloseDevice(d);
    gLoadMonitor.Update();
}

uint32_t RunStart(void* record) {
    Start(static_cast<DacCommand*>(record)->mDac);
    return sizeof(DacCommand);
}

uint32_t RunStop(void* record) {
    Stop(static_cast<DacCommand*>(record)->mDac);
    return sizeof(DacCommand);
}

// Takes the wanted mode or the next supported one down the preference list. Wanting 2 with only 0
// and 1 supported starts at index 1, passes over mode 2 and settles on mode 1 with 2 channels. A
// value not in the list, such as 4, starts from 5.1. A running output is restarted, because the
// ring is created for one format.
uint32_t RunSetMode(void* record) {
    auto* c = static_cast<DacValueCommand*>(record);
    Dac* d = c->mDac;
    if (gSupportedModeCount == 0) {
        d->mAttributes[ATTRIBUTE_GETMODE].mFloat = 1.0f;
        return sizeof(DacValueCommand);
    }
    uint32_t from = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (float(kModePreference[i]) == c->mValue) {
            from = i;
            break;
        }
    }
    for (uint32_t i = from; i < 4; ++i) {
        const uint8_t mode = kModePreference[i];
        bool supported = false;
        for (uint32_t k = 0; k < gSupportedModeCount; ++k)
            supported = supported || gSupportedModes[k] == mode;
        if (!supported) continue;
        d->mAttributes[ATTRIBUTE_GETMODE].mFloat = float(mode);
        gOutputChannels = kChannelsByMode[mode];
        if (gStarted.load()) {
            Stop(d);
            Start(d);
        }
        break;
    }
    return sizeof(DacValueCommand);
}

uint32_t RunSetSampleRate(void* record) {
    auto* c = static_cast<DacValueCommand*>(record);
    Dac* d = c->mDac;
    if (gSupportedRateCount == 0) return sizeof(DacValueCommand);
    // The highest supported rate stays chosen if the wanted one lies above them all. With 22050 to
    // 48000 supported, 40000 gives 44100 and 96000 gives 48000.
    uint32_t rate = gSupportedRates[gSupportedRateCount - 1];
    for (uint32_t i = 0; i < gSupportedRateCount; ++i) {
        if (float(gSupportedRates[i]) >= c->mValue) {
            rate = gSupportedRates[i];
            break;
        }
    }
    // The attribute sets the ring's format and the System's rate drives the mix. They must agree,
    // or the sound would play at the wrong speed.
    d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat = float(rate);
    d->mSystem->SetSampleRate(float(rate));
    if (gStarted.load()) {
        Stop(d);
        Start(d);
    }
    return sizeof(DacValueCommand);
}

// ---- Instance operations ---------------------------------------------------

void DacShutdown(PlugIn* p) {
    Dac* d = AsDac(p);
    // Only the instance that owns the thread stops it. The thread goes first, since it writes
    // through mDevice and mixes into mFrameContext, both given up below.
    if (gActive == d) {
        Dac::StopAudioThread(d->mSystem);
        if (gStarted.load()) {
            gStarted.store(0);
            CloseDevice(d);
        }
        gActive = nullptr;
    }
    FrameContext::Destroy(d->mFrameContext);
    d->mFrameContext = nullptr;
}

// Answers an enumeration at once on the caller's thread and queues the rest, so that the caller
// never touches the device. If Reserve returns null, the event is dropped.
void DacHandleEvent(PlugIn* p, int32_t index, void* parameters) {
    Dac* d = AsDac(p);
    if (index == EVENT_ENUMERATEMODE) {
        auto* e = static_cast<EnumerateModeParams*>(parameters);
        if (!e) return;
        const int32_t mode = int32_t(e->mode);
        // Outside the table there is no mode and no name.
        e->pModeName = (e->mode >= 0.0f && mode <= 5) ? kModeLabels[mode] : nullptr;
        e->isSupported = 0.0f;
        for (uint32_t k = 0; k < gSupportedModeCount; ++k)
            if (float(gSupportedModes[k]) == e->mode) e->isSupported = 1.0f;
        return;
    }
    if (index == EVENT_SETMODE || index == EVENT_SETSAMPLERATE) {
        if (!parameters) return;
        auto* c = static_cast<DacValueCommand*>(CommandBuffer::Reserve(d->mSystem, sizeof(DacValueCommand)));
        if (!c) return;
        c->mHandler = index == EVENT_SETMODE ? RunSetMode : RunSetSampleRate;
        c->mDac = d;
        // Copied into the record, because the caller's parameters may be gone when the command
        // runs. Both parameter structs consist of one float, so one read serves both events.
        c->mValue = *static_cast<const float*>(parameters);
        return;
    }
    auto* c = static_cast<DacCommand*>(CommandBuffer::Reserve(d->mSystem, sizeof(DacCommand)));
    if (!c) return;
    c->mHandler = index == EVENT_START ? RunStart : RunStop;
    c->mDac = d;
}

const PlugInOperations kDacOperations = {DacShutdown, DacHandleEvent, PlugIn::kBaseOperations.mTimerCycles,
                                         PlugIn::kBaseOperations.mDestroy};

uint32_t DacInstanceSize(const VoiceEntry*) {
    return sizeof(Dac);
}

uint32_t DacProcess(PlugIn*, FrameContext*, bool) {
    return 1;
}

// ---- Frames ----------------------------------------------------------------

int MixFrame(Dac* d) {
    System* s = d->mSystem;
    gLoadMonitor.Update();
    gMixContext.mEngineTime = s->mTime;
    gMixContext.mVoiceList = s->mVoiceList;
    gMixContext.mSampleRate = s->mSampleRate;
    gMixContext.mVoiceCount = s->GetVoiceCount();
    gMixContext.mChannelSwitch = s->mChannelSwitches[2];
    const int result = MixVoices(d->mFrameContext, &gMixContext);
    s->mMixCycles = d->mFrameContext->mMixCycles;
    // Time moves on only after the mix, so the context above carries the time at which this frame
    // begins.
    s->AdvanceTime();
    gLoadMonitor.mStopwatch.Start();
    return result;
}

// Turns the mix in mInput into 16-bit samples at target, which must hold kFrameSamples frames of
// mBlockAlign bytes. A result of 0, also passed for silent wake-ups, writes zeros and leaves the
// fade-in pending.
void WriteFrame(Dac* d, void* target, int result) {
    const uint32_t channels = gOutputChannels;
    if (result == 0) {
        std::memset(target, 0, size_t(d->mBlockAlign) * kFrameSamples);
        return;
    }
    FrameContext* ctx = d->mFrameContext;
    // The mix has 6 channels. Any other width is converted into mOutput and the buffers are
    // swapped, so the code below reads mInput in both cases.
    if (channels != 6) {
        float* destination[6];
        const float* source[6];
        for (uint32_t c = 0; c < 6; ++c) {
            destination[c] = ctx->mOutput->GetChannel(c);
            source[c] = ctx->mInput->GetChannel(c);
        }
        ConvertChannels(destination, source, 1.0f, channels, 6, kFrameSamples);
        ctx->SwapBuffers();
    }
    InterleaveChannels(gInterleaved, ctx->mInput->mData, ctx->mInput->mChannelStride, channels,
                       kFrameSamples);
    const uint32_t samples = channels * kFrameSamples;
    ClampSamples(gInterleaved, -1.0f, 1.0f, samples);
    if (gFadeInPending) {
        // The gain rises per sample frame and is the same in every channel: 0 at k = 0, 0.5 at k =
        // 64, 127/128 at k = 127. The sound therefore does not begin with a jump.
        for (uint32_t k = 0; k < kFadeInFrames; ++k)
            for (uint32_t c = 0; c < channels; ++c)
                gInterleaved[k * channels + c] *= float(k) / float(kFadeInFrames);
        gFadeInPending = 0;
    }
    FloatToInt16(static_cast<int16_t*>(target), gInterleaved, samples);
}

// Returns a multiple of kFrameSamples, or 0 when stopped or when the position cannot be read. With
// a device it also refreshes the latency attribute.
uint32_t SamplesDue(Dac* d) {
    if (!gStarted.load()) return 0;
    System* s = d->mSystem;
    if (d->mDeviceless) {
        const uint32_t elapsed = platform::sys::MultimediaTimeMs() - d->mDevicelessStart;
        // At 48000 Hz, 20 ms after the start, 960 are due and 768 are returned. The other 192 stay
        // due, because mSamplesRendered grows only by what was rendered.
        const double due = double(elapsed) * double(s->mSampleRate) * 0.001 - d->mSamplesRendered;
        if (due < double(kFrameSamples)) return 0;
        return RoundDownToMultiple(uint32_t(due), kFrameSamples);
    }
    uint32_t play = 0;
    uint32_t write = 0;
    if (!d->mDevice || !d->mDevice->GetPosition(&play, &write)) return 0;
    const float rate = d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat;
    const uint32_t w = write / d->mBlockAlign;
    // The goal is the device's write cursor plus the latency target, rounded up to a whole frame.
    // At 48000 Hz and 30 ms a cursor at 1000 gives about 2440, so 2560; with mWritePosition at
    // 2048 two frames are due.
    uint32_t target = AlignUp(w + uint32_t(d->mLatencyTarget * 0.001f * rate), kFrameSamples);
    if (target >= d->mBufferLength) target -= d->mBufferLength;
    const int32_t diff = int32_t(target) - int32_t(d->mWritePosition);
    const int32_t step = int32_t(d->mLargestStep);
    uint32_t due = 0;
    // Up to half a ring forward is plain work. A drop of half a ring or more means the target has
    // wrapped: in a ring of 24064, position 23808 and target 256 give 256 + 256 = 512. In the
    // remaining cases the writer is already past the target and nothing is due.
    if (diff >= 0 && diff <= step)
        due = uint32_t(diff);
    else if (diff <= -step)
        due = d->mBufferLength - d->mWritePosition + target;
    // Measured from the play cursor, not the write cursor, because latency is the time until a
    // sample is heard. A negative distance means the writer has wrapped and the player has not.
    int32_t ahead = int32_t(d->mWritePosition) - int32_t(play / d->mBlockAlign);
    if (ahead < 0) ahead += int32_t(d->mBufferLength);
    d->mAttributes[ATTRIBUTE_GETLATENCY].mFloat = float(ahead) / s->mSampleRate;
    return due;
}

// Tunes mLatencyTarget after the writes of a wake-up. p0 is the write position from before them,
// so its distance to the device's write cursor shows how much earlier data was left, not what has
// just been added.
void AdaptLatency(Dac* d, uint32_t p0) {
    uint32_t play = 0;
    uint32_t write = 0;
    if (!d->mDevice || !d->mDevice->GetPosition(&play, &write)) return;
    const double now = d->mSystem->mTime;
    const float rate = d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat;
    const uint32_t w = write / d->mBlockAlign;
    uint32_t position = p0;
    // Undoes the wrap of p0. In a ring of 24064 with w = 23000 and p0 = 256, the position becomes
    // 24320, a lead of 27.5 ms at 48000 Hz.
    if (w >= p0 + d->mLargestStep) position += d->mBufferLength;
    const uint32_t margin = uint32_t(rate * 0.001f * 10.0f);
    if (w + margin < position) {
        const float lead = float(position - w) * 1000.0f / rate;
        if (lead < d->mSmallestLead) d->mSmallestLead = lead;
        if (now >= d->mNextLatencyAdjustment) {
            d->mNextLatencyAdjustment = now + 20.0;
            d->mLatencyTarget = Dac::AdjustLatencyTarget(d->mLatencyTarget, d->mSmallestLead);
            d->mSmallestLead = 1000.0f;
        }
    } else {
        // Too close to the cursor: the target rises by a tenth at once instead of waiting for the
        // periodic adjustment, except in the grace period after a start. The period then begins
        // anew, which puts off the next lowering.
        if (now > d->mGraceEnd) d->mLatencyTarget *= 1.1f;
        d->mNextLatencyAdjustment = now + 20.0;
        d->mSmallestLead = 1000.0f;
    }
    // Even with the rounding in SamplesDue, 200 ms stays below half of the ring, the furthest
    // distance SamplesDue accepts as work ahead.
    if (d->mLatencyTarget > 200.0f) d->mLatencyTarget = 200.0f;
}

// ---- Descriptor and help ---------------------------------------------------

const int8_t kDacChannels[] = {6, 0, kChannelsEnd, kChannelsEnd};

const RangeRecord kDacRanges[] = {
    // attributes
    {1, RANGE_INTEGER, 0.0, 5.0, {0, 0}},
    {1, RANGE_FLOAT, 22050.0, 192000.0, {0, 0}},
    {1, RANGE_FLOAT, 0.0, 1.0, {0, 0}},
    // EVENT_ENUMERATEMODE: mode, isSupported, pModeName
    {0, RANGE_FLOAT, 0.0, 5.0, {0, 0}},
    {1, RANGE_FLOAT, 0.0, 1.0, {0, 0}},
    {1, RANGE_POINTER, 0.0, 0.0, {0, 0}},
    // EVENT_SETMODE: mode
    {0, RANGE_FLOAT, 0.0, 5.0, {0, 0}},
    // EVENT_SETSAMPLERATE: sampleRate
    {0, RANGE_FLOAT, 22050.0, 192000.0, {0, 0}},
};

// In the order of DacEvent. The first numbers match the rows each event has in kDacRanges: 3, 1
// and 1, and none for start and stop.
const EventRecord kDacEvents[] = {{3, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}};

const EnumValueHelp kModeValues[] = {
    {"MODE_MONO", "Mono", "PC only. Not recommended: it emulates the mono output of consoles.", 0},
    {"MODE_STEREO", "Stereo",
     "The PC default and the most compatible mode. 5.1 content is folded down: the LFE is dropped, the "
     "surrounds are added to the fronts and the centre to both fronts at equal power (-3 dB).",
     1},
    {"MODE_QUAD", "Quad", "PC only. For older cards that stop at four channels.", 2},
    {"MODE_5POINT1", "5.1", "PC only. Should be offered as an option.", 3},
    {"MODE_7POINT1", "7.1", "Not supported.", 4},
    {"MODE_PROLOGIC2", "Dolby Pro Logic II", "Not available on the PC.", 5},
};

const EnumHelp kModeEnum = {
    "Mode", "The Mode is used to control output modes (mono, stereo, quad, 5.1, etc.). ", 6, kModeValues};

const ParameterHelp kDacParameterHelp[] = {
    {"ATTRIBUTE_GETMODE", "Mode", "The current output mode; stale right after a set event until it has run.",
     "N/A", 3.0, 0.0, 5.0, &kModeEnum, 0},
    {"ATTRIBUTE_GETSAMPLERATE", "Sample rate",
     "The current output sample rate; stale right after a set event until it has run.", "hz", 48000.0,
     22050.0, 48000.0, nullptr, 0},
    {"ATTRIBUTE_GETLATENCY", "Latency",
     "Time between an engine call and its audible result; subtract it when synchronising pictures to a "
     "playing sample.",
     "seconds", 0.0, 0.0, 1.0, nullptr, 0},
    {"mode", "Mode", "The mode to ask about.", "N/A", 0.0, 0.0, 5.0, &kModeEnum, 0},
    {"isSupported", "Supported", "1 when the mode can be set.", "boolean", 0.0, 0.0, 1.0, nullptr, 0},
    {"pModeName", "Mode name", "The mode's label.", "N/A", 0.0, 0.0, 0.0, nullptr, 0},
    {"mode", "Mode", "The mode wanted; the best supported mode at or below it is taken.", "N/A", 1.0, 0.0,
     5.0, &kModeEnum, 0},
    {"sampleRate", "Sample rate", "The rate wanted; the nearest supported rate at or above it is taken.",
     "hz", 48000.0, 22050.0, 48000.0, nullptr, 0},
};

const EventHelp kDacEventHelp[] = {
    {"EVENT_ENUMERATEMODE", "EnumerateModeParams", "Enumerate mode", "Tells whether a mode is supported."},
    {"EVENT_SETMODE", "SetModeParams", "Set mode", "Sets the output mode; a running output restarts."},
    {"EVENT_SETSAMPLERATE", "SetSampleRateParams", "Set sample rate",
     "Sets the output sample rate; a running output restarts."},
    {"EVENT_START", nullptr, "Start",
     "Starts the output. Without a usable device the engine pretends: it mixes in real time and discards the "
     "result."},
    {"EVENT_STOP", nullptr, "Stop", "Stops the output and releases the device."},
};

const PlugInHelp kDacHelp = {
    "Takes the mixer output to the speakers. The only true output plug-in: it drives the mixing from a "
    "thread "
    "of its own. It belongs once, as the last plug-in of the mastering voice, and is managed by game code. "
    "It "
    "plays through the platform's looping sound buffer with global focus, so the game stays audible without "
    "focus and other sound users can coexist; a game that wants silence without focus sets a master gain to "
    "0 "
    "or sends the stop and start events.",
    kDacParameterHelp, sizeof(kDacParameterHelp) / sizeof(kDacParameterHelp[0]), kDacEventHelp,
    sizeof(kDacEventHelp) / sizeof(kDacEventHelp[0])};

PlugInDescriptor gDacDescriptor = {
    "Dac",
    DacInstanceSize,
    Dac::Create,
    nullptr,
    DacProcess,
    kDacChannels,
    kDacRanges,
    kDacEvents,
    0,
    nullptr,
    MakeFourCC('D', 'a', 'c', '0'),
    PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 3, 5),
    0,
    0,
    0,
    0,
};

} // namespace

PlugInDescriptor* Dac::GetDescriptor() {
    return &gDacDescriptor;
}

const PlugInHelp* Dac::GetHelp() {
    return &kDacHelp;
}

// The output is not owned: nothing here deletes it, and it must outlive the audio thread, which
// calls it until EndThread.
void Dac::SetOutput(IAudioOutput* output) {
    gOutput = output;
}

IAudioOutput* Dac::GetOutput() {
    return gOutput;
}

uint32_t Dac::GetWakeUpCount() {
    return gWakeUps.load();
}

bool Dac::IsStarted() {
    return gStarted.load() != 0;
}

bool Dac::IsRunning() {
    return gRunning.load() != 0;
}

uint8_t Dac::GetOutputChannels() {
    return gOutputChannels;
}

uint32_t Dac::GetSupportedModes(uint8_t* modes) {
    for (uint32_t i = 0; i < gSupportedModeCount; ++i)
        modes[i] = gSupportedModes[i];
    return gSupportedModeCount;
}

uint32_t Dac::GetSupportedRates(uint32_t* rates) {
    for (uint32_t i = 0; i < gSupportedRateCount; ++i)
        rates[i] = gSupportedRates[i];
    return gSupportedRateCount;
}

// Leads from 10 to 15 change nothing, so the target does not swing to and fro. Above 15, half the
// excess over 10 comes off, with a floor of 20: target 50 and lead 40 give 35. Below 10 the
// shortfall is added: target 30 and lead 6 give 34.
float Dac::AdjustLatencyTarget(float target, float smallestLead) {
    if (smallestLead > 15.0f && smallestLead < 500.0f) {
        target -= (smallestLead - 10.0f) / 2.0f;
        if (target < 20.0f) target = 20.0f;
    } else if (smallestLead < 10.0f) {
        target += 10.0f - smallestLead;
    }
    return target;
}

bool Dac::Create(PlugIn* instance, const void*) {
    Dac* d = AsDac(instance);
    PlugIn::Construct(d);
    d->mOperations = &kDacOperations;
    d->mParameters = d->mAttributes;
    // Cleared before the first early return, so that DacShutdown never meets an unset pointer.
    d->mFrameContext = nullptr;
    System* s = d->mSystem;
    // One output drives the engine; a second would race it for the frames.
    if (gRunning.load()) {
        ConsolePrintf("xj::audio::core::Dac: an output plug-in is running already\n");
        return false;
    }

    gLoadMonitor.Init(s);
    gCpuMeter = s->GetCpuMeter();
    if (!gCpuMeter) return false;

    d->mFrameContext = FrameContext::Create(s);
    if (!d->mFrameContext) return false;
    FrameScratch::Attach(s);
    d->mFrameContext->SetSystem(s);

    gStarted.store(0);
    gFadeInPending = 0;
    gSupportedModeCount = 0;
    gSupportedRateCount = 0;
    d->mAttributes[ATTRIBUTE_GETLATENCY].mDouble = 0.0;
    d->mAttributes[ATTRIBUTE_GETLATENCY].mFloat = 0.0f;
    d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mDouble = 0.0;
    d->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat = 48000.0f;
    d->mAttributes[ATTRIBUTE_GETMODE].mDouble = 0.0;
    d->mAttributes[ATTRIBUTE_GETMODE].mFloat = 1.0f;
    gOutputChannels = 2;
    s->SetSampleRate(48000.0f);
    d->mLatencyTarget = 30.0f;
    d->mDevice = nullptr;
    d->mPrimaryBuffer = 0;
    d->mSecondaryBuffer = 0;
    d->mPreviousWakeUp = 0;
    d->mLastWakeUp = 0;
    // Set before the thread begins, because ThreadMain ends as soon as it finds the flag clear. A
    // failed Begin clears it again, or every later Create would be refused.
    gRunning.store(1);

    Probe(d);

    ThreadParameters params;
    params.mStackSize = s->GetThreadStackSize();
    params.mPriority = s->GetThreadPriority();
    params.mProcessor = s->GetThreadProcessor();
    params.mName = "XJAudioCore Dac";
    if (!s->GetThreadSlot()->Begin(&Dac::ThreadMain, d, &params, GetThreadRunWrapper())) {
        gRunning.store(0);
        return false;
    }
    gActive = d;
    return true;
}

// On the audio thread itself this cannot wait, so it only clears the flag and ThreadMain leaves at
// its next test. A null system still clears the flag.
void Dac::StopAudioThread(System* system) {
    gRunning.store(0);
    if (!system) return;
    ThreadObject* slot = system->GetThreadSlot();
    if (slot->GetHandle() && slot->GetHandle() != GetThreadHandle()) slot->WaitForEnd();
    // Drop our reference; a thread ending on its own keeps running to its end.
    slot->~ThreadObject();
    new (slot) ThreadObject();
}

// Call this only once the audio thread has ended: nothing here waits for it, and ThreadMain uses
// gCpuMeter without a null test. The output is forgotten as well, so SetOutput must be called
// again.
void Dac::ResetStaticState() {
    gRunning.store(0);
    gStarted.store(0);
    gFadeInPending = 0;
    gOutputChannels = 2;
    gSupportedModeCount = 0;
    gSupportedRateCount = 0;
    std::memset(gInterleaved, 0, sizeof(gInterleaved));
    std::memset(static_cast<void*>(&gLoadMonitor), 0, sizeof(gLoadMonitor));
    std::memset(static_cast<void*>(&gMixContext), 0, sizeof(gMixContext));
    gCpuMeter = nullptr;
    gOutput = nullptr;
    gActive = nullptr;
    gWakeUps.store(0);
}

uint32_t Dac::ThreadMain(void* instance) {
    Dac* d = AsDac(static_cast<PlugIn*>(instance));
    System* s = d->mSystem;
    uint32_t nextWake = platform::sys::MultimediaTimeMs();
    d->mLastWakeUp = nextWake;
    s->GetThreadMutex()->Lock(platform::sys::kInfinite);

    while (gRunning.load()) {
        gCpuMeter->Begin();
        if (!gStarted.load()) {
            s->Process();
            if (!gRunning.load()) break;
        } else {
            gLoadMonitor.mStopwatch.Start();
            d->mPreviousWakeUp = d->mLastWakeUp;
            d->mLastWakeUp = platform::sys::MultimediaTimeMs();
            uint32_t due = SamplesDue(d);
            const uint32_t p0 = d->mWritePosition;
            while (due > 0) {
                s->Process();
                // Process may have ended or stopped the output, so both flags are read again. Once
                // gRunning is clear, d is left alone, as its frame context and device may be gone.
                if (!gRunning.load()) goto leave;
                if (!gStarted.load()) break;
                const int result = d->mSilentWakeUps > 0 ? 0 : MixFrame(d);
                if (!d->mDeviceless && d->mDevice) {
                    void* first = nullptr;
                    void* second = nullptr;
                    uint32_t firstBytes = 0;
                    uint32_t secondBytes = 0;
                    const uint32_t bytes = uint32_t(d->mBlockAlign) * kFrameSamples;
                    if (d->mDevice->Lock(d->mWritePosition * d->mBlockAlign, bytes, &first, &firstBytes,
                                         &second, &secondBytes)) {
                        WriteFrame(d, first, result);
                        d->mDevice->Unlock();
                    }
                    // Moves on even when Lock failed, so the position keeps in step with the
                    // frames already mixed.
                    d->mWritePosition += kFrameSamples;
                    if (d->mWritePosition >= d->mBufferLength) d->mWritePosition -= d->mBufferLength;
                } else {
                    d->mSamplesRendered += double(kFrameSamples);
                }
                due = due > kFrameSamples ? due - kFrameSamples : 0;
            }
            if (gStarted.load() && !d->mDeviceless) AdaptLatency(d, p0);
            if (d->mSilentWakeUps > 0) --d->mSilentWakeUps;
        }
        {
            // Deadlines lie 10 ms apart however long the work took, so delays do not add up. With
            // a deadline of 1000 and work done at 1003 the sleep is 7 ms. Done at 1015, the
            // difference is -5, and the thread sleeps 1 ms per pass until it has caught up.
            nextWake += kWakeIntervalMs;
            int32_t sleep = int32_t(nextWake - platform::sys::MultimediaTimeMs());
            if (sleep < 0 || sleep > 200) sleep = 1;
            if (gStarted.load()) gLoadMonitor.mStopwatch.Stop();
            gCpuMeter->End();
            gWakeUps.fetch_add(1);
            // A device playing by its own clock wakes the writer by that clock.
            if (gOutput == nullptr || !gOutput->PaceWriter(kWakeIntervalMs))
                platform::sys::SleepMs(uint32_t(sleep));
        }
    }
leave:
    s->GetThreadMutex()->Unlock();
    if (gOutput) gOutput->EndThread();
    return 0;
}

} // namespace xj::audio::core
