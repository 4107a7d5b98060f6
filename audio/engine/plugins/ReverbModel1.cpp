/*
 * Makes a room reverberation from a mono signal with six parallel combs, whose sum feeds one to
 * three allpasses that spread it over the output channels. A timer calls Configure, which turns
 * the three attributes and the sample rate into delays, gains and allocated lines; Process only
 * uses those results and does no allocation of lines itself. The delay lines call back into
 * RunComb and RunAllpass for the arithmetic. Process stays silent until the first Configure has
 * succeeded, and also while the reverb time is 0.
 */
#include "audio/engine/plugins/ReverbModel1.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

// In metres per second: a path of 12 m takes 12 / 344.8 s, or about 1670.5 samples at 48000 Hz.
constexpr float kSpeedOfSound = 344.8f;
// Path lengths in metres for the columns of the rows below. Configure divides by 12.5 when it
// interpolates, so the spacing has to stay even. The rows hold damping at 10, 25 and 50 kHz and
// rise from left to right, which the brightness limit in Configure relies on.
constexpr float kBreakpoints[9] = {0.0f, 12.5f, 25.0f, 37.5f, 50.0f, 62.5f, 75.0f, 87.5f, 100.0f};
constexpr float kRow10k[9] = {0.0f, 0.03f, 0.07f, 0.11f, 0.14f, 0.16f, 0.18f, 0.22f, 0.24f};
constexpr float kRow25k[9] = {0.0f, 0.12f, 0.23f, 0.30f, 0.35f, 0.40f, 0.43f, 0.46f, 0.50f};
constexpr float kRow50k[9] = {0.0f, 0.31f, 0.45f, 0.53f, 0.57f, 0.61f, 0.64f, 0.67f, 0.70f};
constexpr float kDenormalGuard = 1e-18f;

// The primes from 2 to 13999, ascending.
constexpr uint32_t kPrimeCount = 1652;
// Trial division, run by the compiler, so the table costs nothing at run time. It reaches far
// enough for the longest path: 100 m at 48000 Hz is about 13921 samples.
constexpr std::array<uint16_t, kPrimeCount> MakePrimes() {
    std::array<uint16_t, kPrimeCount> primes{};
    uint32_t count = 0;
    for (uint32_t n = 2; n < 14000 && count < kPrimeCount; ++n) {
        bool prime = true;
        for (uint32_t d = 2; d * d <= n; ++d)
            if (n % d == 0) {
                prime = false;
                break;
            }
        if (prime) primes[count++] = uint16_t(n);
    }
    return primes;
}
constexpr std::array<uint16_t, kPrimeCount> kPrimes = MakePrimes();
static_assert(kPrimes[kPrimeCount - 1] == 13999 && kPrimes[0] == 2);

// Values below roughly 5e-26 are lost when the guard is added and come out as exact 0, so a dying
// tail never reaches slow denormal numbers. Audible values are unchanged, since 1e-18 is far below
// their precision. The order of the two operations matters: float math that may be reassociated
// would cancel them.
inline float Flush(float x) {
    return (x + kDenormalGuard) - kDenormalGuard;
}

// w[n] = x[n] + q w[n - 1] + r w[n - D]; output (1/6)(w[n - D] - q w[n - D - 1]),
// stored by the first comb (user value 0) and added by the others. The line's
// delay is D + 1 with two taps: tap[i] = w[i - D - 1], tap[i + 1] = w[i - D].
void RunComb(DelayLine::Callback* object, uint32_t count, uint32_t first, uint32_t, DelayLine::Taps* t) {
    // Together the two formulas make a comb with a one-pole low-pass inside its loop: the loop
    // gain is r / (1 - q/z), so high frequencies die sooner than low ones.
    auto* e = static_cast<ReverbModel1::CombElement*>(object);
    float* out = t->mOutput;
    float* ring = t->mRingInput;
    if (t->mRamp) {
        // Mid cross-fade the element is silent for the block.
        for (uint32_t k = 0; k < count; ++k)
            ring[k] = 0.0f;
        if (first == 0)
            for (uint32_t k = 0; k < count; ++k)
                out[k] = 0.0f;
        return;
    }
    const float* x = t->mInput;
    const float* tap = t->mMainTap;
    const float a = e->mA, b = e->mB, c = e->mC, d = e->mD;
    // The previous w is carried from call to call, because ProcessLine may split a frame into
    // several calls.
    float w = e->mState;
    for (uint32_t k = 0; k < count; ++k) {
        // mA, mB and mC hold negated coefficients, so these subtractions add q w[n - 1] and r w[n
        // - D].
        w = x[k] - a * w - b * tap[k + 1];
        ring[k] = w;
        const float y = d * (tap[k + 1] + c * tap[k]);
        out[k] = first == 0 ? y : out[k] + y;
    }
    e->mState = w;
}

// v = x - g d, written into the line; output gain (g v + d), d = w[n - D].
void RunAllpass(DelayLine::Callback* object, uint32_t count, uint32_t, uint32_t, DelayLine::Taps* t) {
    auto* e = static_cast<ReverbModel1::AllpassElement*>(object);
    float* out = t->mOutput;
    float* ring = t->mRingInput;
    // As in RunComb, a cross-fading block is silent, and zeros go into the ring so that no stale
    // samples are read back later.
    if (t->mRamp) {
        for (uint32_t k = 0; k < count; ++k)
            ring[k] = out[k] = 0.0f;
        return;
    }
    const float* x = t->mInput;
    const float* tap = t->mMainTap;
    const float g = e->mG, gain = e->mGain;
    for (uint32_t k = 0; k < count; ++k) {
        // Both the value read and the value written back are flushed, which keeps denormals from
        // circulating in the ring.
        const float d = Flush(tap[k]);
        const float v = Flush(x[k] - g * d);
        ring[k] = v;
        out[k] = gain * (g * v + d);
    }
}

// The line over the frame in pieces no longer than its shortest read-back,
// so a short delay still reads what the same frame wrote.
void ProcessLine(DelayLine& line, uint32_t readBack, const BufferSet* in, BufferSet* out, uint32_t user) {
    // A room size of 2 m gives a shortest comb delay of 223 at 48000 Hz, so a 256-sample frame
    // runs as 223 and then 33 samples. A read-back of 0 takes the whole frame, as a piece of 0
    // would never advance.
    const uint32_t piece = readBack >= kFrameSamples || readBack == 0 ? kFrameSamples : readBack;
    for (uint32_t at = 0; at < kFrameSamples; at += piece) {
        const uint32_t n = kFrameSamples - at < piece ? kFrameSamples - at : piece;
        // The sets are copied so that only the copies' data pointers move and the caller's sets
        // stay at the start of the frame.
        BufferSet i = *in, o = *out;
        i.mData += at;
        o.mData += at;
        line.Process(n, &i, &o, user);
    }
}

// Sets a delay with no cross-fade, keeping the history.
void SetDelayAtOnce(DelayLine& line, uint32_t delay) {
    line.mDelay = delay;
    line.mPreviousDelay = delay;
    line.mCrossfadePending = 0;
}

// Creates the line on first use and afterwards only ever grows it. An empty line is known by its
// null ring, so Create must have zeroed it. The tap count counts only at creation.
bool Reserve(ReverbModel1* r, DelayLine& line, uint32_t capacity, uint32_t taps) {
    if (line.mRing == nullptr) return line.Init(r->mSystem, 1, capacity, taps);
    if (line.GetMaxDelay() >= capacity) return true;
    return line.SetMaxDelay(capacity);
}

float AttributeTime(const ReverbModel1* r) {
    // NaN is off; beyond the range's 100 s the feedback would reach 1.
    const float t = r->mSlots[ReverbModel1::ATTRIBUTE_SETREVERBTIME].mFloat;
    return t != t ? 0.0f : (t > 100.0f ? 100.0f : t);
}

// mState is the last sample of the same signal the ring holds, so it is zeroed together with the
// ring's reset; otherwise a remnant of the old sound would feed the new one.
void ResetLines(ReverbModel1* r) {
    for (uint32_t j = 0; j < ReverbModel1::kCombs; ++j) {
        if (r->mCombLines[j].mRing) r->mCombLines[j].Reset(r->mCombDelay[j] + 1);
        r->mComb[j].mState = 0.0f;
    }
    for (uint32_t k = 0; k < r->mAllpassCount; ++k)
        if (r->mAllpassLines[k].mRing) r->mAllpassLines[k].Reset(r->mAllpassDelay[k]);
}

void ConfigureTimer(void* userData, float) {
    auto* r = static_cast<ReverbModel1*>(userData);
    // While the reverb is off the lines are reset, so switching it on again starts without the old
    // tail. The configured values are kept, so unchanged settings need no new configuration then.
    if (AttributeTime(r) <= 0.0f) {
        if (r->mConfiguredTime > 0.0f) ResetLines(r);
        return;
    }
    // The result may be ignored: a failed Configure returns before it records the new settings, so
    // the next timer call finds them still different and tries again.
    ReverbModel1::Configure(r);
}

// The timer holds a pointer to the instance, so it has to be removed before the instance goes
// away. mTimerAdded makes a second call, or one after a failed registration, leave the timer
// alone.
void Shutdown(PlugIn* instance) {
    auto* r = static_cast<ReverbModel1*>(instance);
    for (auto& line : r->mCombLines)
        line.Free();
    for (auto& line : r->mAllpassLines)
        line.Free();
    if (r->mTimerAdded) {
        r->mSystem->RemoveTimer(&r->mTimer);
        r->mTimerAdded = 0;
    }
}

// Frees only the lines; removing the timer is left to Shutdown.
void Destroy(PlugIn* instance, uint32_t) {
    auto* r = static_cast<ReverbModel1*>(instance);
    for (auto& line : r->mCombLines)
        line.Free();
    for (auto& line : r->mAllpassLines)
        line.Free();
}

const PlugInOperations kOperations = {Shutdown, NoEvent, NoTimerCycles, Destroy};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(ReverbModel1);
}

bool Create(PlugIn* instance, const void*) {
    auto* r = static_cast<ReverbModel1*>(instance);
    PlugIn::Construct(r);
    r->mOperations = &kOperations;
    r->mParameters = r->mSlots;
    // Time, size and brightness in slot order. A time of 0 means the reverb starts switched off.
    const float initial[3] = {0.0f, 15.0f, 1.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        r->mSlots[i].mDouble = 0.0;
        r->mSlots[i].mFloat = initial[i];
    }
    const uint32_t n = r->mOutputChannels;
    // Mono uses one allpass, two and four channels use two, and other counts three.
    r->mAllpassCount = n == 1 ? 1 : (n == 2 || n == 4 ? 2 : 3);
    // Gains are 2 for mono, 1 for stereo, 0.5 for four channels and 0.4 for six. Above four
    // channels one is left out of the division, as Process keeps channel 5 silent.
    r->mOutputGain = n > 4 ? 2.0f / float(n - 1) : 2.0f / float(n == 0 ? 1 : n);
    for (uint32_t k = 0; k < ReverbModel1::kAllpasses; ++k) {
        // Zeroing gives each line the null ring that Reserve and ResetLines test for.
        std::memset(static_cast<void*>(&r->mAllpassLines[k]), 0, sizeof(DelayLine));
        r->mAllpass[k].mFunction = RunAllpass;
        r->mAllpass[k].mG = 0.0f;
        r->mAllpass[k].mGain = r->mOutputGain;
        r->mAllpassGain[k] = 0.0f;
        r->mAllpassDelay[k] = 0;
    }
    for (uint32_t j = 0; j < ReverbModel1::kCombs; ++j) {
        std::memset(static_cast<void*>(&r->mCombLines[j]), 0, sizeof(DelayLine));
        r->mComb[j] = {};
        r->mComb[j].mFunction = RunComb;
        r->mPathLength[j] = 0.0f;
        r->mCombDelay[j] = 0;
        r->mLowPass[j] = 0.0f;
        r->mFeedback[j] = 0.0f;
    }
    // A rate of 0 matches no real one, so the first Configure cannot take its early return.
    r->mConfiguredRate = 0.0f;
    r->mConfiguredTime = 0.0f;
    r->mConfiguredSize = 15.0f;
    r->mConfiguredBrightness = 1.0f;
    r->mAllpassesConfigured = 0;
    new (&r->mTimer) Timer();
    r->mTimerAdded = 0;
    if (System::RegisterTimer(r->mSystem, &r->mTimer, ConfigureTimer, r, "ReverbModel1", 1, 1) != 0)
        return false;
    r->mTimerAdded = 1;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* r = static_cast<ReverbModel1*>(instance);
    // Before the first complete Configure the lines may have no rings. Silence is written over the
    // input set and no swap follows.
    if (AttributeTime(r) <= 0.0f || !r->mAllpassesConfigured) {
        const BufferSet* in = context->GetInput();
        const uint32_t channels = FrameChannels(r->mOutputChannels);
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(in->GetChannel(c), 0, kFrameSamples * sizeof(float));
        return 1;
    }
    FrameScratchMark mark;
    FrameScratch::Mark(&mark);
    FrameScratch::Alloc(&mark, ReverbModel1::kScratchBytes);
    auto* scratch = static_cast<float*>(mark.mBlock);
    // All lines can share one scratch block because they run one after another. The block is given
    // back at the end of the frame, so the pointers have to be set again every time.
    for (auto& line : r->mCombLines)
        line.SetTapScratch(scratch, ReverbModel1::kScratchBytes / sizeof(float));
    for (auto& line : r->mAllpassLines)
        line.SetTapScratch(scratch, ReverbModel1::kScratchBytes / sizeof(float));

    // The comb sum into channel 0 of the output set.
    for (uint32_t j = 0; j < ReverbModel1::kCombs; ++j) {
        // The index goes along as the user value: comb 0 overwrites the output and the others add
        // to it, so it has to run first.
        r->mCombLines[j].SetCallback(&r->mComb[j]);
        ProcessLine(r->mCombLines[j], r->mCombDelay[j], context->GetInput(), context->GetOutput(), j);
    }
    // The comb sum now becomes the input set, which each allpass reads unchanged; the allpasses
    // run in parallel, not in series.
    context->SwapBuffers();

    // Each allpass writes channel 0 of the output set; its result is copied
    // out before the next one overwrites it.
    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    float* o0 = out->GetChannel(0);
    auto run = [&](uint32_t k) {
        r->mAllpassLines[k].SetCallback(&r->mAllpass[k]);
        ProcessLine(r->mAllpassLines[k], r->mAllpassDelay[k], in, out, 0);
    };
    auto copyTo = [&](uint32_t channel) {
        std::memcpy(out->GetChannel(channel), o0, kFrameSamples * sizeof(float));
    };
    // Allpass 0 runs last in every case, so its result can stay in channel 0, where all of them
    // write.
    switch (r->mOutputChannels) {
    case 1:
        run(0);
        break;
    case 2:
        run(1);
        copyTo(1);
        run(0);
        break;
    case 4:
        run(1);
        copyTo(1);
        copyTo(3);
        run(0);
        copyTo(2);
        break;
    // Allpass 2 supplies channels 2 and 4, allpass 1 channel 1, and allpass 0 channels 0 and 3.
    default:
        run(2);
        copyTo(2);
        copyTo(4);
        run(1);
        copyTo(1);
        run(0);
        copyTo(3);
        std::memset(out->GetChannel(5), 0, kFrameSamples * sizeof(float));
        break;
    }
    context->SwapBuffers();
    FrameScratch::Release(&mark);
    return 1;
}

// In slot order: reverb time, space size, brightness.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, 100.0, {0, 0}},
    {0, RANGE_FLOAT, 2.0, 80.0, {0, 0}},
    {0, RANGE_FLOAT, 0.0, 100.0, {0, 0}},
};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETREVERBTIME", "Reverb time",
     "Decay time; 0 turns the reverb off, shorter times become 0.366.", "seconds", 0.0, 0.366, 5.0, nullptr,
     0},
    {"ATTRIBUTE_SETSPACESIZE", "Space size", "Size of the room, setting the comb delays.", "meters", 15.0,
     2.0, 80.0, nullptr, 0},
    {"ATTRIBUTE_SETBRIGHTNESS", "Brightness", "Divides the damping of the reverberation.", "N/A", 1.0, 0.0,
     100.0, nullptr, 0},
};

const PlugInHelp kHelp = {"Algorithmic room reverberation from a mono input.", kParameterHelp, 3, nullptr, 0};

const int8_t kChannels[] = {1, kChannelsAny, kChannelsEnd, kChannelsEnd};

PlugInDescriptor gDescriptor = FilterDescriptor("ReverbModel1", InstanceSize, Create, Process, kChannels,
                                                kRanges, MakeFourCC('R', 'M', '1', '0'), 3);

} // namespace

// Recomputes only what the changed settings touch, in steps that build on one another, and returns
// false when a line cannot get its memory. A time of 0 would be raised to the shortest time here,
// so a caller has to test for "off" first, as ConfigureTimer does.
bool ReverbModel1::Configure(ReverbModel1* r) {
    const float rate = r->mSystem->GetSampleRate();
    float time = AttributeTime(r);
    float& sizeSlot = r->mSlots[ATTRIBUTE_SETSPACESIZE].mFloat;
    float& brightnessSlot = r->mSlots[ATTRIBUTE_SETBRIGHTNESS].mFloat;
    // NaN equals nothing, itself included, so leaving it in a slot would defeat the comparison
    // below and cause a new configuration on each timer call.
    if (sizeSlot != sizeSlot) sizeSlot = 15.0f;
    if (brightnessSlot != brightnessSlot) brightnessSlot = 1.0f;
    if (time < kShortestTime) time = kShortestTime;
    // The limited values are written back to the slots, so the next call compares like with like.
    r->mSlots[ATTRIBUTE_SETREVERBTIME].mFloat = time;
    if (time == r->mConfiguredTime && sizeSlot == r->mConfiguredSize &&
        brightnessSlot == r->mConfiguredBrightness && rate == r->mConfiguredRate)
        return true;

    const bool first = r->mAllpassesConfigured == 0;
    const bool rateChanged = rate != r->mConfiguredRate;
    // The first configuration lays out the paths as a size change does.
    const bool sizeChanged = sizeSlot != r->mConfiguredSize || first;
    const bool brightnessChanged = brightnessSlot != r->mConfiguredBrightness;

    // 1. Path lengths.
    if (sizeChanged) {
        // The paths run evenly from 0.8 to 1.2 times the size. A size of 15 m gives 12, 13.2,
        // 14.4, 15.6, 16.8 and 18 m.
        sizeSlot = sizeSlot < 2.0f ? 2.0f : (sizeSlot > 83.3f ? 83.3f : sizeSlot);
        float lo = sizeSlot / 1.25f, hi = 1.5f * lo;
        if (hi > 100.0f) {
            sizeSlot = 83.33333f;
            lo = 66.666664f;
            hi = 100.0f;
        }
        const float s = (hi - lo) / 5.0f;
        for (uint32_t j = 0; j < 5; ++j)
            r->mPathLength[j] = lo + float(j) * s;
        r->mPathLength[5] = hi;
    }
    // 2. Comb delays: the first prime above each path's delay, searching on
    // from where the previous path's search stopped.
    if (sizeChanged || rateChanged) {
        const float limited = rate < 48000.0f ? rate : 48000.0f;
        uint32_t at = 0;
        for (uint32_t j = 0; j < kCombs; ++j) {
            const float b = float(r->mPathLength[j] / kSpeedOfSound) * limited;
            // The paths ascend, so the search never has to go back. At 48000 Hz, 12 m is 1670.5
            // samples and gives 1693; 13.2 m is 1837.6 and gives 1847.
            while (at + 1 < kPrimeCount && float(kPrimes[at]) <= b)
                ++at;
            uint32_t delay = kPrimes[at];
            // Above 48000 Hz the prime is found for 48000 and scaled, which keeps the search
            // inside the table: at 96000 Hz 1693 becomes 3386, no longer a prime.
            if (rate > 48000.0f) delay = uint32_t(float(delay) * (rate / 48000.0f));
            r->mCombDelay[j] = delay;
        }
    }
    // 3. Low-pass coefficients from the rate's interpolated row.
    if (sizeChanged || rateChanged || brightnessChanged) {
        // Rates outside 10 to 50 kHz use the nearest row, as the weights below would otherwise
        // leave 0 to 1. At 48000 Hz the 25 kHz row weighs 0.08 and the 50 kHz row 0.92.
        const float lr = rate < 10000.0f ? 10000.0f : (rate > 50000.0f ? 50000.0f : rate);
        float row[9];
        if (lr <= 25000.0f) {
            const float c = (25000.0f - lr) / 15000.0f;
            for (uint32_t k = 0; k < 9; ++k)
                row[k] = c * kRow10k[k] + (1.0f - c) * kRow25k[k];
        } else {
            const float c = (50000.0f - lr) / 25000.0f;
            for (uint32_t k = 0; k < 9; ++k)
                row[k] = c * kRow25k[k] + (1.0f - c) * kRow50k[k];
        }
        for (uint32_t j = 0; j < kCombs; ++j) {
            const float length = r->mPathLength[j];
            uint32_t k = 1;
            while (k < 8 && length > kBreakpoints[k])
                ++k;
            // Weight of the left column. For 12 m, f is 0.04; at 48000 Hz columns 0 and 1 hold 0
            // and 0.2948, which gives a coefficient of about 0.283.
            const float f = (kBreakpoints[k] - length) / 12.5f;
            r->mLowPass[j] = f * row[k - 1] + (1.0f - f) * row[k];
        }
        if (brightnessChanged) {
            // The longest path has the largest coefficient, so this limit keeps all six quotients
            // below 1. A low-pass coefficient of 1 or more would make the loop grow without end.
            if (brightnessSlot < r->mLowPass[5] + 0.001f) brightnessSlot = r->mLowPass[5] + 0.001f;
            for (uint32_t j = 0; j < kCombs; ++j) {
                if (!Reserve(r, r->mCombLines[j], r->mCombDelay[j] + 3, 2)) return false;
                r->mCombLines[j].Reset(r->mCombDelay[j] + 1);
                r->mComb[j].mState = 0.0f;
                r->mLowPass[j] /= brightnessSlot;
            }
        }
    }
    // 4. Feedback gains.
    for (uint32_t j = 0; j < kCombs; ++j)
        r->mFeedback[j] = (1.0f - r->mLowPass[j]) * (1.0f - kShortestTime / time);
    // 5. Comb elements and their lines.
    for (uint32_t j = 0; j < kCombs; ++j) {
        CombElement& e = r->mComb[j];
        e.mA = -r->mLowPass[j];
        e.mB = -r->mFeedback[j];
        e.mC = -r->mLowPass[j];
        e.mD = 0.16666667f;
        DelayLine& line = r->mCombLines[j];
        // The line is set to D + 1 so that its two taps fall at D + 1 and D; the capacity leaves
        // two samples beyond that.
        if (!Reserve(r, line, r->mCombDelay[j] + 3, 2)) return false;
        // The history is kept here, so a change of time alone does not interrupt the sound.
        if (line.GetDelay() != r->mCombDelay[j] + 1) SetDelayAtOnce(line, r->mCombDelay[j] + 1);
    }
    // 6. Allpasses by output channel count.
    if (first || rateChanged) {
        static const float kG[3] = {0.63f, 0.7f, 0.7777778f};
        static const float kSeconds[3] = {0.0066666669f, 0.006f, 0.0054f};
        // A single allpass takes the middle pair of gain and delay, two take the outer pairs, and
        // three take all.
        uint32_t chosen[3];
        if (r->mAllpassCount == 1) {
            chosen[0] = 1;
        } else if (r->mAllpassCount == 2) {
            chosen[0] = 0;
            chosen[1] = 2;
        } else {
            chosen[0] = 0;
            chosen[1] = 1;
            chosen[2] = 2;
        }
        for (uint32_t k = 0; k < r->mAllpassCount; ++k) {
            // At 48000 Hz the three delays are 320, 288 and 259 samples.
            const uint32_t delay = uint32_t(std::rint(rate * kSeconds[chosen[k]]));
            r->mAllpassGain[k] = kG[chosen[k]];
            r->mAllpassDelay[k] = delay;
            r->mAllpass[k].mG = kG[chosen[k]];
            r->mAllpass[k].mGain = r->mOutputGain;
            if (!Reserve(r, r->mAllpassLines[k], delay + 2, 1)) return false;
            r->mAllpassLines[k].Reset(delay);
        }
        // Set only after the comb lines of step 5 and all allpass lines have their memory, because
        // Process takes it as the sign that it may run them.
        r->mAllpassesConfigured = 1;
    } else if (sizeChanged) {
        for (uint32_t k = 0; k < r->mAllpassCount; ++k)
            r->mAllpassLines[k].Reset(r->mAllpassDelay[k]);
    }
    // 7. Tail: the time for the combs and the allpasses to fall by 100 dB.
    uint32_t longest = 0, longestAllpass = 0;
    float largestG = 0.0f;
    for (uint32_t j = 0; j < kCombs; ++j)
        longest = r->mCombDelay[j] > longest ? r->mCombDelay[j] : longest;
    for (uint32_t k = 0; k < r->mAllpassCount; ++k) {
        longestAllpass = r->mAllpassDelay[k] > longestAllpass ? r->mAllpassDelay[k] : longestAllpass;
        largestG = r->mAllpassGain[k] > largestG ? r->mAllpassGain[k] : largestG;
    }
    const float d5 = float(longest), dap = float(longestAllpass);
    // The gains are below 1, so their logarithms are negative and the subtractions lengthen the
    // tail. At the shortest time the feedback is 0 and its logarithm minus infinity; the quotient
    // is then 0, and the combs contribute just their longest delay.
    r->SetTailLength(d5 - 10.0f * d5 / std::log10(r->mFeedback[0]) +
                     (dap - 10.0f * dap / std::log10(largestG)));

    // Recorded last, after every step that can fail, and with the limited values that now stand in
    // the slots.
    r->mConfiguredRate = rate;
    r->mConfiguredTime = time;
    r->mConfiguredSize = sizeSlot;
    r->mConfiguredBrightness = brightnessSlot;
    return true;
}

PlugInDescriptor* ReverbModel1::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* ReverbModel1::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
