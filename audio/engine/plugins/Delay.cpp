/*
 * Reads the delay time and feedback afresh each frame, steps a three-state machine (off, running,
 * waiting) and runs the delay line, which calls back into RunFeedback to fill the ring and the
 * output. Growing the ring is left to a timer callback, so the frame code only checks how much
 * history is readable and keeps the old delay until there is enough. The two meet in the state,
 * the stored sample rate and the line. The timer is registered last in creation, because its
 * callback needs the line and the rate in place.
 */
#include "audio/engine/plugins/Delay.h"

#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

// Ranges that merely touch count as apart: with count 4, b = a + 4 passes and b = a + 3 does not.
bool Apart(const float* a, const float* b, uint32_t count) {
    return a + count <= b || b + count <= a;
}

void RunFeedback(DelayLine::Callback* object, uint32_t count, uint32_t, uint32_t, DelayLine::Taps* t) {
    auto* e = static_cast<Delay::FeedbackElement*>(object);
    const float fb = e->mCurrent;
    const float* in = t->mInput;
    const float* tap = t->mMainTap;
    float* ring = t->mRingInput;
    float* out = t->mOutput;
    // The ramp is the old tap's weight: at w = 1 the output is the old tap alone, at w = 0 the new
    // one alone. Each tap is fed back with the gain that belonged to it, so a change of feedback
    // fades along with the change of delay.
    if (t->mRamp) {
        const float previous = e->mPrevious;
        const float* old = t->mCrossfadeTap;
        for (uint32_t k = 0; k < count; ++k) {
            const float w = t->mRamp[k];
            const float d = tap[k];
            // The ring is written before the output, because the output may be the input and would
            // overwrite in[k].
            ring[k] = in[k] + previous * w * old[k] + fb * (1.0f - w) * d;
            out[k] = (1.0f - w) * d + w * old[k];
        }
        return;
    }
    // Shared by both loops: with count 10 the vector loop takes 0 to 7 and the scalar loop 8 and
    // 9. Overlapping rows go entirely through the scalar loop; with tap = ring - 2, for example,
    // tap[2] is the ring[0] just written, which a group of four would have read too early.
    uint32_t k = 0;
    // Four at a time where no row overlaps another (the input may be the
    // output): the same operations on each sample.
    if (Apart(ring, in, count) && Apart(ring, tap, count) && Apart(ring, out, count) &&
        Apart(out, tap, count) && (out == in || Apart(out, in, count))) {
        const __m128 f = _mm_set1_ps(fb);
        for (; k + 4 <= count; k += 4) {
            const __m128 d = _mm_loadu_ps(tap + k);
            _mm_storeu_ps(ring + k, _mm_add_ps(_mm_loadu_ps(in + k), _mm_mul_ps(f, d)));
            _mm_storeu_ps(out + k, d);
        }
    }
    for (; k < count; ++k) {
        const float d = tap[k];
        ring[k] = in[k] + fb * d;
        out[k] = d;
    }
}

void ResetFeedback(Delay::FeedbackElement* e) {
    e->mCurrent = 0.0f;
    e->mPrevious = 0.0f;
}

// The old gain must be saved before it is overwritten. After a reset it is 0, so a ramp in the
// first block would feed back nothing from the old tap.
void SetFeedback(Delay::FeedbackElement* e, float fb) {
    e->mPrevious = e->mCurrent;
    e->mCurrent = fb;
}

// Limited at each read and not in the slot, so BufferCheck and Process work from the same bounded
// time.
float DelayTime(const Delay* d) {
    return ClampToRange(d->mSlots[Delay::ATTRIBUTE_SETDELAYTIME].mFloat, 0.0f, Delay::kLongestDelay, 0.0f);
}

float Feedback(const Delay* d) {
    return ClampToRange(d->mSlots[Delay::ATTRIBUTE_SETFEEDBACK].mFloat, -Delay::kStrongestFeedback,
                        Delay::kStrongestFeedback, 0.0f);
}

// Fractions are dropped: 0.0101 s at 48000 Hz is 484.8, so 484. A time shorter than one sample
// gives 0, which Process takes as off.
uint32_t Samples(float seconds, float rate) {
    const int32_t n = SaturatingTrunc(double(seconds * rate));
    return n > 0 ? uint32_t(n) : 0u;
}

// Audio thread, between frames: grows the buffer for a longer delay.
void BufferCheck(void* userData, float) {
    auto* d = static_cast<Delay*>(userData);
    const float delayTime = DelayTime(d);
    if (delayTime > d->mMaxDelaySeconds) d->mMaxDelaySeconds = delayTime;
    const float rate = d->mSystem->GetSampleRate();
    if (rate != d->mRate) {
        // A delay in samples means another time at the new rate. Going through off makes Process
        // restart the line instead of fading between the two.
        d->mState = Delay::STATE_OFF;
        d->mRate = rate;
    }
    const uint32_t needed = Samples(d->mMaxDelaySeconds, rate);
    // The longest delay seen only rises, so the ring is not shrunk when the delay time is lowered.
    // 2 s at 48000 Hz needs 96000 samples.
    if (d->mLine.GetCapacity() < needed) d->mLine.SetMaxDelay(needed);
}

void Shutdown(PlugIn* instance) {
    auto* d = static_cast<Delay*>(instance);
    d->mLine.Free();
    // The flag keeps a timer that was not registered, or was already removed, from being removed.
    if (d->mTimerAdded) {
        d->mSystem->RemoveTimer(&d->mTimer);
        d->mTimerAdded = 0;
    }
}

void Destroy(PlugIn* instance, uint32_t) {
    static_cast<Delay*>(instance)->mLine.Free();
}

const PlugInOperations kOperations = {Shutdown, NoEvent, NoTimerCycles, Destroy};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Delay);
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* d = static_cast<Delay*>(instance);
    PlugIn::Construct(d);
    d->mOperations = &kOperations;
    d->mParameters = d->mSlots;
    d->mSlots[Delay::ATTRIBUTE_SETDELAYTIME].mDouble = 0.0;
    d->mSlots[Delay::ATTRIBUTE_SETFEEDBACK].mDouble = 0.0;
    d->mRate = d->mSystem->GetSampleRate();
    d->mState = Delay::STATE_OFF;
    const auto* maximum = static_cast<const float*>(creationParameters);
    // Without creation parameters the ring starts out sized for 0 seconds, and BufferCheck
    // enlarges it once a delay time is set.
    d->mMaxDelaySeconds = maximum ? ClampToRange(*maximum, 0.0f, Delay::kLongestDelay, 0.0f) : 0.0f;
    d->mFeedback.mFunction = RunFeedback;
    d->mFeedback.mReset = ResetFeedback;
    ResetFeedback(&d->mFeedback);
    // The line is zeroed and the timer flag cleared before the first step that can fail, so
    // cleanup after a failed Init finds defined values.
    std::memset(static_cast<void*>(&d->mLine), 0, sizeof(d->mLine));
    new (&d->mTimer) Timer();
    d->mTimerAdded = 0;
    if (!d->mLine.Init(d->mSystem, FrameChannels(d->mInputChannels), Samples(d->mMaxDelaySeconds, d->mRate),
                       1))
        return false;
    d->mLine.SetCallback(&d->mFeedback);
    if (System::RegisterTimer(d->mSystem, &d->mTimer, BufferCheck, d, "Delay", 1, 1) != 0) return false;
    d->mTimerAdded = 1;
    return true;
}

void Update(Delay* d, uint32_t delay, float fb) {
    // Runs before the line processes the frame, so that RunFeedback finds last frame's gain paired
    // with the old tap.
    SetFeedback(&d->mFeedback, fb);
    d->mLine.SetDelay(delay);
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* d = static_cast<Delay*>(instance);
    const float rate = d->mSystem->GetSampleRate();
    const uint32_t delay = Samples(DelayTime(d), rate);
    const float fb = Feedback(d);

    // The scratch is valid only until the release at the end, so the line is given its address
    // again each frame: 2816 bytes, or 704 floats.
    FrameScratchMark mark;
    FrameScratch::Mark(&mark);
    FrameScratch::Alloc(&mark, Delay::kScratchBytes);
    d->mLine.SetTapScratch(static_cast<float*>(mark.mBlock), Delay::kScratchBytes / sizeof(float));

    // Running at 480 samples and asked for 96000 with 48000 readable, the plug-in waits and goes
    // on with the old delay and feedback. It takes the new ones when 96000 are readable, or sooner
    // if the request drops to what is there.
    switch (d->mState) {
    case Delay::STATE_OFF:
        if (delay > 0) {
            d->mFeedback.mReset(&d->mFeedback);
            SetFeedback(&d->mFeedback, fb);
            d->mLine.Reset(delay);
            d->mState = Delay::STATE_RUNNING;
        }
        break;
    case Delay::STATE_RUNNING:
        if (delay == 0)
            d->mState = Delay::STATE_OFF;
        else if (d->mLine.MaxReadable() < delay)
            d->mState = Delay::STATE_WAITING;
        else
            Update(d, delay, fb);
        break;
    default:
        if (delay == 0) {
            d->mState = Delay::STATE_OFF;
        } else if (d->mLine.MaxReadable() >= delay) {
            Update(d, delay, fb);
            d->mState = Delay::STATE_RUNNING;
        }
        break;
    }

    // Waiting still runs the line. Buffers are swapped only if the line reports output; otherwise
    // the input stands as the result.
    if (d->mState != Delay::STATE_OFF &&
        d->mLine.Process(kFrameSamples, context->GetInput(), context->GetOutput(), 0))
        context->SwapBuffers();

    float latency = 0.0f, tail = 0.0f;
    if (d->mState == Delay::STATE_RUNNING) {
        latency = float(d->mLine.GetDelay());
        // Each echo falls by 20 log10|fb| dB, so 100 dB takes 5 / -log10|fb| echoes. With fb 0.1
        // and a delay of 4800 that is 5 echoes, a tail of 4800 + 24000 = 28800 samples. The
        // feedback limit of 0.99 keeps the logarithm below zero.
        const float current = d->mFeedback.mCurrent;
        // Time for the echoes to fall by 100 dB.
        tail = current == 0.0f ? latency : latency - 5.0f * latency / std::log10(std::fabs(current));
    }
    d->SetLatency(latency);
    d->SetTailLength(tail);
    FrameScratch::Release(&mark);
    return 1;
}

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, Delay::kLongestDelay, {0, 0}}, // maxDelaySeconds
    {0, RANGE_FLOAT, 0.0, Delay::kLongestDelay, {0, 0}}, // delay time
    {0, RANGE_FLOAT, -double(Delay::kStrongestFeedback), Delay::kStrongestFeedback, {0, 0}}, // feedback
};

const ParameterHelp kParameterHelp[] = {
    {"maxDelaySeconds", "Max Delay Time", "The longest delay to be used; a longer one grows the buffer.",
     "seconds", 0.0, 0.0, 5.0, nullptr, 0},
    {"ATTRIBUTE_SETDELAYTIME", "Delay Time", "The delay; 0 passes the signal through.", "seconds", 0.0, 0.0,
     5.0, nullptr, 0},
    {"ATTRIBUTE_SETFEEDBACK", "Feedback", "Share of the delayed signal fed back.", "N/A", 0.0, -0.99, 0.99,
     nullptr, 0},
};

const PlugInHelp kHelp = {"Delays the signal, with feedback for echoes.", kParameterHelp, 3, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "Delay",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('D', 'e', 'l', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 1, 2, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

// The voices one after the other, each next one's ring runs asked for while
// the one before runs: a ring is far larger than the caches, so its runs
// come from memory.
void ProcessLanes(PlugIn* const* instances, FrameContext* const* contexts, const bool* first, uint32_t lanes,
                  uint32_t* results) {
    for (uint32_t l = 0; l < lanes; ++l) {
        // With three lanes, lane 1 is fetched before lane 0 runs and lane 2 before lane 1; the
        // last has no successor to fetch.
        if (l + 1 < lanes) static_cast<Delay*>(instances[l + 1])->mLine.Prefetch(kFrameSamples);
        results[l] = Process(instances[l], contexts[l], first[l]);
    }
}

} // namespace

// The static local makes the registration happen once, at the first call, even if several threads
// arrive together.
PlugInDescriptor* Delay::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanes);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Delay::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
