/*
 * Events do no audio work themselves: HandleEvent reserves a command record, and running that
 * record later copies the settings and marks them pending. Process then resets the state on a
 * voice's first frame, turns pending settings into filters, gain steps and delay rates with
 * ApplySettings, and writes silence or calls Render. The parameter block links the two halves:
 * ApplySettings writes targets and per-sample steps into it, and Render advances the current
 * values by them one frame at a time. Render mixes the direct path first, since that overwrites
 * the output channels and the reflections add to them.
 */
#include "audio/engine/plugins/Pan3D.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kThreeQuarterPi = 2.3561945f;
// Approximately 1 / 65536, which turns a 16.16 fixed-point value back into samples.
constexpr float kFixedToFloat = 0.000015258f;
constexpr float kTiny = 1e-10f;
constexpr uint32_t kDirectRampSamples = 2048;
// With frames of 256 samples this is 8 frames, the time a change of the direct gains takes.
constexpr uint32_t kDirectRampFrames = kDirectRampSamples / kFrameSamples;

// These are output channel numbers. The first five are also the order of the gains that PanFive
// returns and of the direct-gain rows in the parameter block.
enum Output : int32_t { FL = 0, C = 1, FR = 2, RL = 3, RR = 4, LFE = 5 };

// The opposite corner of each speaker: front left and rear right, front
// right and rear left.
int32_t Opposite(int32_t speaker) {
    // Rear left takes the default branch. The centre would land there too, but SectorOf yields
    // corner speakers only.
    switch (speaker) {
    case FL:
        return RR;
    case RR:
        return FL;
    case FR:
        return RL;
    default:
        return FR;
    }
}

// The sector of an azimuth: its speaker pair and the angle r within it;
// h is the azimuth counter-clockwise in (-pi, pi].
struct Sector {
    // Gains follow cos(r) for the first speaker and sin(r) for the second, so r = 0 puts
    // everything in the first and a quarter turn puts everything in the second.
    int32_t first;
    int32_t second;
    float r;
    float h;
    bool front;
};

// Takes degrees clockwise in 0 to 360, as the angle is wrapped once only. Azimuth 90 gives h = -90
// degrees and the pair front right, rear right with r = 45 degrees, an equal split. Behind the
// listener on the left, r comes out a full turn lower, which sine and cosine do not notice:
// azimuth 180 gives r = -315 degrees, again an equal split.
Sector SectorOf(float azimuth) {
    float h = (360.0f - azimuth) * kPi / 180.0f;
    if (h > kPi) h -= 2.0f * kPi;
    if (h < -3.0f * kQuarterPi || h >= kThreeQuarterPi) return {RR, RL, -h - kThreeQuarterPi, h, false};
    if (h < -kQuarterPi) return {FR, RR, -h - kQuarterPi, h, false};
    if (h < kQuarterPi) return {FL, FR, kQuarterPi - h, h, true};
    return {RL, FL, kThreeQuarterPi - h, h, false};
}

// Settings that are not finite count as 0; a reflection count above 32
// reads as 32.
void Sanitise(DSPSettings* s) {
    // Walks the record from delay to its end as one array of 138 floats: 10 for the direct path
    // and 4 for each of 32 reflections. This relies on everything after the two 16-bit fields
    // being a float without padding.
    float* f = &s->delay;
    const uint32_t count = (sizeof(DSPSettings) - offsetof(DSPSettings, delay)) / sizeof(float);
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(f[i])) f[i] = 0.0f;
    if (s->reflectionCount > Pan3D::kReflections) s->reflectionCount = Pan3D::kReflections;
}

// A path's delay in samples: 0 outside (0, maxDelaySeconds - 256 / rate).
float DelayTarget(float seconds, float maxDelaySeconds, float rate) {
    // The margin of 256 samples covers the frame by which reading trails writing. With a 1 second
    // line at 48000 Hz, 0.5 s gives 24000 samples, while 0.995 s is past the limit of about 0.9947
    // s and gives 0. A result of 0 therefore means either no delay or too far; ApplySettings tells
    // them apart by looking at the seconds.
    if (seconds > 0.0f && seconds < maxDelaySeconds - 256.0f / rate) return seconds * rate;
    return 0.0f;
}

// The pitch shifter's wrap: into [12, 256) by whole windows of 244.
float WrapWindow(float t) {
    // For t = 5 the remainder is -7, which becomes 237 and returns 249; t = 256 returns 12. fmod
    // keeps the sign of its first argument, hence the correction for negative remainders.
    float w = std::fmod(t - 12.0f, 244.0f);
    if (w < 0.0f) w += 244.0f;
    return 12.0f + w;
}

// Linear interpolation between the sample at or before the position and the next one. Going
// through a signed 64-bit integer lets a negative position, as occurs just after a reset, wrap
// correctly under the power-of-two mask.
float Interpolate(const float* line, uint32_t mask, double position) {
    const double whole = std::floor(position);
    const float t = float(position - whole);
    const uint32_t i = uint32_t(int64_t(whole)) & mask;
    return (1.0f - t) * line[i] + t * line[(i + 1) & mask];
}

// Starts a voice from an empty line and zero gains. The settings are read again through the
// caller's pointer, so that record must still exist when the first frame is processed, not just
// when the apply command ran.
void Reset(Pan3D* p) {
    std::memset(p->mParameterBlock, 0, Pan3D::kParameterCount * sizeof(float));
    if (p->mCallerSettings) {
        std::memcpy(p->mSettings, p->mCallerSettings, sizeof(DSPSettings));
        Sanitise(p->mSettings);
    }
    std::memset(p->mDelayLine, 0, p->mLineLength * sizeof(float));
    p->mPitchShift = 0;
    // Writing starts one frame ahead of reading, and Render advances both equally, so the gap
    // stays at 256. Even a tap with no delay then finds its right-hand interpolation neighbour
    // already written.
    p->mWriteIndex = kFrameSamples;
    p->mReadBase = 0;
    p->mFrameCounter = 0;
    p->mDirectRampFrames = 0;
}

// Converts the copied settings into targets and per-sample steps. On the first frame delays and
// reflection gains jump straight to their targets; later they move from wherever they currently
// are, so a new record may arrive in the middle of a ramp.
void ApplySettings(Pan3D* p, bool first) {
    const DSPSettings& s = *p->mSettings;
    float* q = p->Parameters();
    const float fs = p->mSampleRate;
    p->mLowPass[0] = Pan3DLowPass(s.cutoff / fs);
    p->mShelf = Pan3DShelf(1000.0f / fs, s.proximity);

    const float target = DelayTarget(s.delay, p->mMaxDelaySeconds, fs);
    q[Pan3D::kDirectDelayTarget] = target;
    // Records a target only when it differs from the latest one, so the two stamps span the frames
    // between distinct targets. The glide below takes its duration from that span.
    if (std::fabs(target - p->mLatestTarget) > kTiny) {
        p->mPreviousTarget = p->mLatestTarget;
        p->mLatestTarget = target;
        p->mPreviousStamp = p->mLatestStamp;
        p->mLatestStamp = p->mFrameCounter;
    }
    float& current = q[Pan3D::kDirectDelay];
    float rate = q[Pan3D::kDirectDelayRate];
    const bool doppler = std::fabs(s.doppler - 1.0f) > kTiny;
    if (first) {
        // There is no earlier position to glide from. The cleared history also makes the smoothing
        // below return exactly 0, so the tap stands still.
        current = target;
        p->mLatestTarget = p->mPreviousTarget = target;
        p->mLatestStamp = p->mPreviousStamp = p->mFrameCounter;
        rate = 0.0f;
        p->mHistory[0] = p->mHistory[1] = p->mHistory[2] = 0.0f;
        p->mDirectRampLength = 1.0f;
        p->mDirectRampFrames = 0;
    } else if (target == 0.0f && s.delay > 0.0f) {
        // Too far for the line: only a Doppler shift remains, by pitch shifting.
        p->mDirectRampLength = 1.0f;
        // The read position advances by 1 - rate per sample, which equals the pitch ratio: a
        // doppler of 0.75 gives a rate of 0.25, and the line is read at three quarters speed.
        rate = doppler ? 1.0f - s.doppler : 0.0f;
        p->mPitchShift = doppler ? 1 : 0;
    } else if (target < 256.0f) {
        // Both the rate and its history are cleared, since the smoothing would otherwise carry an
        // older movement into this one.
        rate = 0.0f;
        p->mHistory[0] = p->mHistory[1] = p->mHistory[2] = 0.0f;
        p->mDirectRampLength = 1.0f;
        p->mPitchShift = 0;
    } else {
        p->mPitchShift = 0;
        if (doppler) {
            rate = 1.0f - s.doppler;
            // The doppler test guarantees a divisor other than zero. Going from 4000 to 4800
            // samples at a rate of 0.25 takes 3200 samples, rounded down to 3072 so that the ramp
            // is a whole number of frames.
            const double span = std::trunc(std::fabs(double(p->mLatestTarget - current) / double(rate)));
            p->mDirectRampLength = float(std::floor(span / 256.0) * 256.0);
        } else {
            // Glide toward the target before the newest one, over the time
            // between the last two distinct targets.
            p->mDirectRampLength = p->mLatestStamp > p->mPreviousStamp
                                       ? float(p->mLatestStamp - p->mPreviousStamp) * 256.0f
                                       : 256.0f;
            // With stamps 10 and 14 the ramp is 4 frames, 1024 samples; from a delay of 1488
            // toward a previous target of 2000 the rate is 0.5.
            rate = (p->mPreviousTarget - current) / p->mDirectRampLength;
        }
    }
    rate = rate < -2.0f ? -2.0f : rate > 2.0f ? 2.0f : rate;
    // The weights add up to 1, so a rate limited to 2 either way stays within that limit after
    // smoothing. Starting from a cleared history, a rate of 0.5 comes out as 0.3.
    rate = 0.6f * rate + 0.3f * p->mHistory[1] + 0.1f * p->mHistory[2];
    p->mHistory[2] = p->mHistory[1];
    p->mHistory[1] = p->mHistory[0];
    p->mHistory[0] = rate;
    q[Pan3D::kDirectDelayRate] = rate;

    float gains[5];
    // The direct gains ramp on the first frame too. Reset has zeroed the current gains, so the
    // direct path fades in from silence over 2048 samples.
    Pan3D::PanFive(s.azimuth, s.focus, s.gain, s.centre, gains);
    for (uint32_t k = 0; k < 5; ++k) {
        q[Pan3D::kDirectGainTarget + k] = gains[k];
        q[Pan3D::kDirectGainStep + k] = (gains[k] - q[Pan3D::kDirectGain + k]) / float(kDirectRampSamples);
    }
    // Restarts the countdown after which Render zeroes the steps. Without it the gains would keep
    // moving past their targets.
    p->mDirectRampFrames = kDirectRampFrames;

    p->mReflectionCount = s.reflectionCount;
    // The two speakers of a reflection get opposite polarity, and the roles swap from one
    // reflection to the next: reflection 0 is plus on A and minus on B, reflection 1 is minus on A
    // and plus on B.
    float sign = 1.0f;
    for (uint32_t r = 0; r < p->mReflectionCount; ++r) {
        const DSPSettings::Reflection& ref = s.reflections[r];
        p->mLowPass[r + 1] = Pan3DLowPass(ref.cutoff / fs);
        int32_t speakers[2];
        float g[2];
        Pan3D::PanTwo(ref.azimuth, ref.gain, speakers, g);
        p->Speakers(Pan3D::kSpeakerA)[r] = speakers[0];
        p->Speakers(Pan3D::kSpeakerB)[r] = speakers[1];
        q[Pan3D::kGainATarget + r] = g[0] * sign;
        sign = -sign;
        q[Pan3D::kGainBTarget + r] = g[1] * sign;
        const float delay = DelayTarget(ref.delay, p->mMaxDelaySeconds, fs);
        q[Pan3D::kReflectionDelayTarget + r] = delay;
        if (!first) {
            // A reflection too far for the line has delay 0, so it fails this test and is silenced
            // as well.
            if (target < delay) {
                const float ramp =
                    p->mDirectRampLength < 256.0f ? float(kDirectRampSamples) : p->mDirectRampLength;
                // The reflection glides for as long as the direct path does, or for 2048 samples
                // when the direct path has no ramp of at least a frame. Render counts this down in
                // frames and then stops the tap.
                q[Pan3D::kReflectionRampLeft + r] = ramp;
                float a = (delay - q[Pan3D::kReflectionDelay + r]) / ramp;
                q[Pan3D::kReflectionDelayRate + r] = a < -2.0f ? -2.0f : a > 2.0f ? 2.0f : a;
            } else {
                // A reflection that does not arrive after the direct sound is
                // silenced.
                q[Pan3D::kReflectionDelayRate + r] = 0.0f;
                q[Pan3D::kGainATarget + r] = 0.0f;
                q[Pan3D::kGainBTarget + r] = 0.0f;
            }
            // Reflection gains cross to their new values within a single frame, after which Render
            // clears the steps.
            q[Pan3D::kGainAStep + r] = (q[Pan3D::kGainATarget + r] - q[Pan3D::kGainA + r]) / 256.0f;
            q[Pan3D::kGainBStep + r] = (q[Pan3D::kGainBTarget + r] - q[Pan3D::kGainB + r]) / 256.0f;
        } else {
            q[Pan3D::kReflectionDelayRate + r] = 0.0f;
            q[Pan3D::kReflectionDelay + r] = delay;
            q[Pan3D::kGainA + r] = q[Pan3D::kGainATarget + r];
            q[Pan3D::kGainB + r] = q[Pan3D::kGainBTarget + r];
            q[Pan3D::kGainAStep + r] = 0.0f;
            q[Pan3D::kGainBStep + r] = 0.0f;
        }
    }
    p->mPending = 0;
}

// Adds (or writes) x times a gain that starts at *gain and grows by step
// per sample; the gain ends 256 steps on.
void RampInto(float* out, const float* x, float* gain, float step, bool add) {
    // The samples use a running sum, while the stored gain is advanced by one multiplication, so
    // rounding from 256 additions does not build up from frame to frame.
    float g = *gain;
    for (uint32_t n = 0; n < kFrameSamples; ++n) {
        out[n] = add ? out[n] + x[n] * g : x[n] * g;
        g += step;
    }
    *gain += float(kFrameSamples) * step;
}

// Produces one frame: store the input, read and filter the direct path, mix it, then do the same
// for each reflection. Both halves of mInternal serve as scratch and change roles along the way.
void Render(Pan3D* p, const float* input, BufferSet* out) {
    float* q = p->Parameters();
    const uint32_t length = p->mLineLength;
    // Both indexes drop by a whole line at once. This keeps them small without changing their
    // distance or the masked cells they refer to.
    while (p->mReadBase > p->mMask && p->mWriteIndex > p->mMask) {
        p->mReadBase -= length;
        p->mWriteIndex -= length;
    }
    // The level is applied as the signal enters the line, so a change is heard on each path only
    // after that path's delay.
    const float level = p->mSlots[0].mFloat;
    for (uint32_t n = 0; n < kFrameSamples; ++n)
        p->mDelayLine[(p->mWriteIndex + n) & p->mMask] = input[n] * level;
    p->mWriteIndex += kFrameSamples;

    float* first = p->mInternal;
    float* second = p->mInternal + kFrameSamples;
    float& delay = q[Pan3D::kDirectDelay];
    // This is a reference into the parameter block, so a tap stopped here stays stopped until the
    // next settings are applied.
    float& rate = q[Pan3D::kDirectDelayRate];
    // The tap stops at the ends of the line (moving outward only: a delay
    // at the far end may still come back).
    if ((delay < 256.0f && rate < 0.0f) || (delay >= float(int64_t(p->mMask) - 512) && rate > 0.0f))
        rate = 0.0f;
    if (p->mPitchShift)
        Pan3D::ReadPitchShifted(p->mDelayLine, p->mMask, p->mReadBase, &delay, rate, first);
    else
        Pan3D::ReadTap(p->mDelayLine, p->mMask, p->mReadBase, &delay, rate, first);
    // The low-pass goes from first to second and the shelf back again, which leaves the finished
    // direct signal in first. It must be mixed out before the reflections, because their filter
    // reuses first as its output.
    RunIir2(first, second, kFrameSamples, p->mLowPass[0], &p->mLowPassStates[0]);
    RunIir2(second, first, kFrameSamples, p->mShelf, &p->mShelfState);

    static const int32_t kSpeakers[5] = {FL, C, FR, RL, RR};
    // Passing false overwrites whatever the output channels held, so no separate clearing is
    // needed for these five.
    for (uint32_t k = 0; k < 5; ++k)
        RampInto(out->GetChannel(kSpeakers[k]), first, &q[Pan3D::kDirectGain + k],
                 q[Pan3D::kDirectGainStep + k], false);
    std::memset(out->GetChannel(LFE), 0, kFrameSamples * sizeof(float));
    // Runs after this frame's gains have advanced, so the eighth frame still ramps and the steps
    // become zero from the ninth on.
    if (p->mDirectRampFrames > 0 && --p->mDirectRampFrames == 0)
        for (uint32_t k = 0; k < 5; ++k)
            q[Pan3D::kDirectGainStep + k] = 0.0f;

    for (uint32_t r = 0; r < p->mReflectionCount; ++r) {
        float& left = q[Pan3D::kReflectionRampLeft + r];
        // A ramp of 2048 lets the tap move for exactly 8 frames: the count reaches 0 during the
        // eighth, and the next frame zeroes the rate.
        if (left < 256.0f) {
            left = 0.0f;
            q[Pan3D::kReflectionDelayRate + r] = 0.0f;
        } else {
            left -= 256.0f;
        }
        Pan3D::ReadTap(p->mDelayLine, p->mMask, p->mReadBase, &q[Pan3D::kReflectionDelay + r],
                       q[Pan3D::kReflectionDelayRate + r], second);
        const Iir2Coefficients& k = p->mLowPass[r + 1];
        // Pan3DLowPass returns all zeros for a very low cutoff, and a reflection takes that as no
        // filter. Running such coefficients would mute it instead. When a filter does run, its
        // result is copied back so that the mixing below can read second in either case.
        if (k.b0 != 0.0f || k.b1 != 0.0f) {
            RunIir2(second, first, kFrameSamples, k, &p->mLowPassStates[r + 1]);
            std::memcpy(second, first, kFrameSamples * sizeof(float));
        }
        const int32_t a = p->Speakers(Pan3D::kSpeakerA)[r];
        const int32_t b = p->Speakers(Pan3D::kSpeakerB)[r];
        RampInto(out->GetChannel(uint32_t(a)), second, &q[Pan3D::kGainA + r], q[Pan3D::kGainAStep + r], true);
        RampInto(out->GetChannel(uint32_t(b)), second, &q[Pan3D::kGainB + r], q[Pan3D::kGainBStep + r], true);
        q[Pan3D::kGainAStep + r] = 0.0f;
        q[Pan3D::kGainBStep + r] = 0.0f;
    }
    // Must advance by the same amount as the write index, or every delay would drift.
    p->mReadBase += kFrameSamples;
    if (p->mDirectRampLength >= 256.0f) p->mDirectRampLength -= 256.0f;
}

// ---- Commands ----

struct ApplyCommand {
    // The record holds the caller's pointer, not a copy of the settings. The copy is made when
    // RunApply executes.
    CommandHandler mHandler;
    Pan3D* mInstance;
    const DSPSettings* mSettings;
};
struct StopCommand {
    CommandHandler mHandler;
    Pan3D* mInstance;
};

// A null record pointer silences the voice and cancels pending settings. Otherwise the settings
// are copied and cleaned of non-finite values here, but take effect only when Process calls
// ApplySettings. The returned size must match the size reserved in HandleEvent.
uint32_t RunApply(void* record) {
    auto* c = static_cast<ApplyCommand*>(record);
    Pan3D* p = c->mInstance;
    p->mCallerSettings = c->mSettings;
    if (c->mSettings) {
        std::memcpy(p->mSettings, c->mSettings, sizeof(DSPSettings));
        Sanitise(p->mSettings);
        p->mPending = 1;
        p->mState = Pan3D::STATE_RENDERING;
    } else {
        p->mPending = 0;
        p->mState = Pan3D::STATE_SILENT;
    }
    return sizeof(ApplyCommand);
}

// Changes the state only. The delay line, tap positions and gains stay as they are, and a later
// apply within the same voice continues from them.
uint32_t RunStop(void* record) {
    static_cast<StopCommand*>(record)->mInstance->mState = Pan3D::STATE_SILENT;
    return sizeof(StopCommand);
}

// Any event other than the apply event counts as a stop. If no command record can be reserved, the
// event is dropped without a report; an apply event without parameters acts like one with a null
// settings pointer.
void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* p = static_cast<Pan3D*>(instance);
    if (eventIndex == Pan3D::EVENT_APPLYDSPSETTINGS) {
        auto* c = static_cast<ApplyCommand*>(CommandBuffer::Reserve(p->mSystem, sizeof(ApplyCommand)));
        if (!c) return;
        c->mHandler = RunApply;
        c->mInstance = p;
        c->mSettings = parameters
                           ? static_cast<const Pan3D::ApplyDSPSettingsParams*>(parameters)->pDSPSettings
                           : nullptr;
    } else {
        auto* c = static_cast<StopCommand*>(CommandBuffer::Reserve(p->mSystem, sizeof(StopCommand)));
        if (!c) return;
        c->mHandler = RunStop;
        c->mInstance = p;
    }
}

// Each pointer is nulled after its block is freed, so this may run for both Shutdown and Destroy,
// and also for a Create that obtained only some of its blocks.
void FreeBlocks(Pan3D* p) {
    void** blocks[] = {reinterpret_cast<void**>(&p->mDelayLine), reinterpret_cast<void**>(&p->mInternal),
                       reinterpret_cast<void**>(&p->mParameterBlock),
                       reinterpret_cast<void**>(&p->mSettings)};
    for (void** b : blocks) {
        if (*b) p->mSystem->Free(*b);
        *b = nullptr;
    }
}

void Shutdown(PlugIn* instance) {
    FreeBlocks(static_cast<Pan3D*>(instance));
}

void Destroy(PlugIn* instance, uint32_t) {
    FreeBlocks(static_cast<Pan3D*>(instance));
}

const PlugInOperations kOperations = {Shutdown, HandleEvent, NoTimerCycles, Destroy};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Pan3D);
}

// The block pointers are nulled before anything is allocated, because the failure path hands all
// four to FreeBlocks. The voice starts silent and renders only after an apply command has run.
bool Create(PlugIn* instance, const void* creationParameters) {
    auto* p = static_cast<Pan3D*>(instance);
    PlugIn::Construct(p);
    p->mOperations = &kOperations;
    p->mParameters = p->mSlots;
    p->mParameterBlock = nullptr;
    p->mSettings = nullptr;
    p->mDelayLine = nullptr;
    p->mInternal = nullptr;
    const auto* params = static_cast<const Pan3D::CreationParams*>(creationParameters);
    p->mMaxDelaySeconds = params ? ClampToRange(params->maxDelaySeconds, 0.0f, 10.0f, 0.02f) : 1.0f;
    p->mSampleRate = p->mSystem->GetSampleRate();
    // One extra frame is added for the gap between writing and reading. One second at 48000 Hz
    // needs 48256 samples and gets 65536, since the masks used for wrapping require a power of
    // two.
    const double wanted = std::trunc(double(p->mSampleRate) * double(p->mMaxDelaySeconds)) + 256.0;
    uint32_t length = 512;
    while (double(length) < wanted)
        length <<= 1;
    p->mLineLength = length;
    p->mMask = length - 1;
    System* s = p->mSystem;
    p->mDelayLine =
        static_cast<float*>(s->Allocate(length * sizeof(float), "xj::audio::core::Pan3D::mpDelayLine", 16));
    p->mInternal = static_cast<float*>(
        s->Allocate(Pan3D::kInternalSamples * sizeof(float), "xj::audio::core::Pan3D::mpInternalBuff", 128));
    p->mParameterBlock = static_cast<float*>(s->Allocate(Pan3D::kParameterCount * sizeof(float) + 8,
                                                         "xj::audio::core::Pan3D::mAllParameters", 16));
    p->mSettings = static_cast<DSPSettings*>(
        s->Allocate(Pan3D::kSettingsCopyBytes, "xj::audio::core::Pan3D::mAllParameters", 16));
    if (!p->mDelayLine || !p->mInternal || !p->mParameterBlock || !p->mSettings) {
        FreeBlocks(p);
        return false;
    }
    std::memset(p->mDelayLine, 0, length * sizeof(float));
    std::memset(p->mInternal, 0, Pan3D::kInternalSamples * sizeof(float));
    std::memset(p->mParameterBlock, 0, Pan3D::kParameterCount * sizeof(float));
    std::memset(static_cast<void*>(p->mSettings), 0, Pan3D::kSettingsCopyBytes);
    p->mSlots[0].mDouble = 0.0;
    p->mSlots[0].mFloat = 1.0f;
    p->mCallerSettings = nullptr;
    p->mDirectRampLength = 1.0f;
    p->mHistory[0] = p->mHistory[1] = p->mHistory[2] = 0.0f;
    p->mLatestTarget = p->mPreviousTarget = 0.0f;
    p->mLatestStamp = p->mPreviousStamp = 0;
    std::memset(p->mLowPassStates, 0, sizeof(p->mLowPassStates));
    std::memset(p->mLowPass, 0, sizeof(p->mLowPass));
    p->mShelfState = {};
    // Passes the signal through unchanged until settings supply a real shelf.
    p->mShelf = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    p->mReflectionCount = 0;
    p->mPending = 0;
    p->mWriteIndex = 0;
    p->mReadBase = 0;
    p->mFrameCounter = 0;
    p->mDirectRampFrames = 0;
    p->mPitchShift = 0;
    p->mState = Pan3D::STATE_SILENT;
    return true;
}

// Reset has to come before ApplySettings, which relies on the zeroed parameter block, and both
// before Render. Pending settings are applied even while the voice is silent. The frame counter
// also advances during silence, so the stamps measure elapsed frames rather than rendered ones.
uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* p = static_cast<Pan3D*>(instance);
    if (firstFrame) Reset(p);
    if (p->mPending && p->mCallerSettings) ApplySettings(p, firstFrame);
    BufferSet* out = context->GetOutput();
    if (p->mState == Pan3D::STATE_SILENT) {
        for (uint32_t c = 0; c < 6; ++c)
            std::memset(out->GetChannel(c), 0, kFrameSamples * sizeof(float));
    } else {
        Render(p, context->GetInput()->GetChannel(0), out);
    }
    context->SwapBuffers();
    context->SetChannelCount(6);
    ++p->mFrameCounter;
    return 1;
}

// One channel in, six out, matching the single input channel read and the channel count set in
// Process.
const int8_t kChannelConfiguration[] = {1, 6, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 0.0, 10.0, {0, 0}},   // maxDelaySeconds
    {0, RANGE_FLOAT, -1e30, 1e30, {0, 0}}, // ATTRIBUTE_SETMASTERLEVEL
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},  // pDSPSettings
};

const EventRecord kEvents[] = {{1, 0}, {0, 0}};

// The entries follow the order of kRanges: creation parameter, attribute, then event parameter.
const ParameterHelp kParameterHelp[] = {
    {"maxDelaySeconds", "Maximum delay length", "The delay line holds this much signal.", "seconds", 0.02,
     0.0, 2.0, nullptr, 0},
    {"ATTRIBUTE_SETMASTERLEVEL", "Master level", "Gain of the input.", "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"pDSPSettings", "Pointer to the DSPSettings array ",
     "Copied when the event is applied: change it only while holding xj::audio::core::System::Lock; "
     "16-byte aligned.",
     "pointer", 0.0, 0.0, 0.0, nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_APPLYDSPSETTINGS", "ApplyDSPSettingsParams", "Apply DSPSettings",
     "Copies the settings record at the next frame and renders with it."},
    {"EVENT_STOP", "", "Stop Pan3D", "Silences the voice."},
};

// The numbers 3 and 2 are the lengths of the two tables above and must change along with them.
const PlugInHelp kHelp = {
    "Renders a mono signal into 5.1 from its direct path and up to 32 reflections; the delay line length "
    "follows maxDelaySeconds.",
    kParameterHelp, 3, kEventHelp, 2};

// Not const, because GetDescriptor hands out a pointer through which it can be modified.
PlugInDescriptor gDescriptor = {
    .mName = "Pan3D",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('P', 'n', '3', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 1, 1, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// A second-order Butterworth low-pass with unity gain at zero frequency, designed by the bilinear
// transform. At x = 0.25, k is 1 and b0 is 1 / 3.414, about 0.293. x must stay below 0.5, where
// the tangent has its pole.
Iir2Coefficients Pan3DLowPass(float x) {
    if (x < 0.001f) return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float k = std::tan(kPi * x);
    const float k2 = k * k;
    const float c = k2 + 1.414f * k + 1.0f;
    return {2.0f * (k2 - 1.0f) / c, (k2 - 1.414f * k + 1.0f) / c, k2 / c, 2.0f * k2 / c, k2 / c};
}

// Gain is boost + 1 at low frequencies and returns to 1 at high ones: a boost of 1 doubles the
// bass. A boost near 0 gives a plain pass-through. The boost must not fall below -1, or the square
// root would have a negative argument.
Iir2Coefficients Pan3DShelf(float x, float boost) {
    if (std::fabs(boost) < 0.001f) return {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const float v = boost + 1.0f;
    const float k = std::tan(kPi * x);
    const float k2 = k * k;
    const float e = std::sqrt(2.0f * v) * k;
    const float g = 1.414f * k + 1.0f + k2;
    return {2.0f * (k2 - 1.0f) / g, (1.0f - 1.414f * k + k2) / g, (1.0f + e + v * k2) / g,
            2.0f * (v * k2 - 1.0f) / g, (1.0f - e + v * k2) / g};
}

void Pan3D::PanFive(float azimuth, float focus, float gain, float centre, float out[5]) {
    const Sector s = SectorOf(azimuth);
    // Focus divides the gain between the source's speaker pair and the opposite corners, and the
    // two shares add up to gain. At focus 0.5 they are 0.75 and 0.25; at focus 0 straight ahead
    // with gain 1, all four corners get about 0.354.
    const float main = focus < 1.0f ? gain * (focus + 1.0f) / 2.0f : gain;
    const float opposite = focus <= 1.0f ? gain * (1.0f - focus) / 2.0f : 0.0f;
    float g[6] = {};
    const float cr = std::cos(s.r), sr = std::sin(s.r);
    g[s.first] = cr * main;
    g[s.second] = sr * main;
    // The opposites of a pair are the two remaining corners, so these writes do not overwrite the
    // pair's gains.
    g[Opposite(s.first)] = cr * opposite;
    g[Opposite(s.second)] = sr * opposite;
    g[C] = 0.0f;
    if (s.front && centre > kTiny) {
        // Taking the smaller front gain keeps both results from going negative. Straight ahead
        // with gain, focus and centre all 1, both fronts hold 0.707, drop to 0, and the centre
        // receives 0.707 * 1.414, about 1, so the power is preserved.
        const float k = centre * std::fmin(g[FL], g[FR]);
        g[FL] -= k;
        g[FR] -= k;
        g[C] = k * std::cos(s.h) * 1.414f;
    }
    for (uint32_t i = 0; i < 5; ++i)
        out[i] = g[i];
}

void Pan3D::PanTwo(float azimuth, float gain, int32_t speakers[2], float gains[2]) {
    const Sector s = SectorOf(azimuth);
    speakers[0] = s.first;
    speakers[1] = s.second;
    // The absolute value removes the small negative results that rounding can give at a sector's
    // edge, leaving polarity to ApplySettings.
    gains[0] = std::fabs(std::cos(s.r)) * gain;
    gains[1] = std::fabs(std::sin(s.r)) * gain;
}

void Pan3D::ReadTap(const float* line, uint32_t mask, uint32_t readBase, float* d, float rate, float* out) {
    // 16.16 positions, in 64 bits so that lines past 65,536 samples read the
    // right tap.
    const double delay = *d > 0.0f ? double(*d) : 0.0;
    // At index 1000 a delay of 10.25 gives position 989.75: cell 989 weighted 0.25 and cell 990
    // weighted 0.75. A growing delay slows the reading down, which lowers the pitch.
    int64_t fixed = int64_t(delay * 65536.0);
    const int64_t step = int64_t(double(rate) * 65536.0);
    for (uint32_t n = 0; n < kFrameSamples; ++n) {
        const int64_t position = (int64_t(readBase + n) << 16) - fixed;
        const uint32_t i = uint32_t(position >> 16) & mask;
        const float t = float(uint32_t(position & 0xFFFF)) * kFixedToFloat;
        out[n] = (1.0f - t) * line[i] + t * line[(i + 1) & mask];
        fixed += step;
    }
    *d = float(fixed) * kFixedToFloat;
}

// Two taps sweep a window of 244 samples and are mixed by weight. They lie half a window, 122
// samples, apart, so when one jumps from an end of the window to the other, the second is near the
// middle.
void Pan3D::ReadPitchShifted(const float* line, uint32_t mask, uint32_t readBase, float* d, float rate,
                             float* out) {
    float delay = *d;
    for (uint32_t n = 0; n < kFrameSamples; ++n) {
        const float t1 = WrapWindow(delay);
        const float tap1 = Interpolate(line, mask, double(readBase + n) - double(t1));
        const float w = std::fabs(t1 - 110.0f) / 134.0f;
        const float t2 = WrapWindow(delay + 122.0f);
        const float tap2 = Interpolate(line, mask, double(readBase + n) - double(t2));
        out[n] = (1.0f - w) * tap1 + w * tap2;
        delay += rate;
    }
    // Kept within one window: the taps depend on the delay modulo 244 only.
    *d = WrapWindow(delay);
}

PlugInDescriptor* Pan3D::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* Pan3D::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
