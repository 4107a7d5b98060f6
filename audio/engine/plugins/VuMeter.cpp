/*
 * Measures the RMS and peak level of up to six channels and publishes them as output attributes,
 * leaving the samples as they are. Process runs Measure on each channel, which adds to running
 * totals and closes a window whenever enough samples have passed, then copies the latest results
 * into the attribute slots. Tick runs from a timer and shares mProcessed with Process to notice
 * frames in which the voice was not processed. A reset is queued by HandleEvent as a command and
 * takes effect when RunReset runs. Create must register the timer before Tick can run, and
 * Shutdown removes it.
 */
#include "audio/engine/plugins/VuMeter.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <new>

namespace xj::audio::core {

namespace {

// Samples in 10 ms, held to the range of the uint16_t field that stores it. The product is rounded
// to float before it is widened: 48000 gives exactly 480, where a double product with 0.01f would
// fall just short and truncate to 479. A result of 0 means no usable rate yet; Process then skips
// measuring and Tick tries again.
uint16_t WindowLength(float rate) {
    const int32_t n = SaturatingTrunc(double(rate * 0.01f));
    return n <= 0 ? 0 : n > 0xFFFF ? 0xFFFF : uint16_t(n);
}

// The attribute slot (0-5) each channel's readings go to, by channel count.
uint32_t SlotOf(uint32_t channels, uint32_t c) {
    // Stereo skips slot 1, the centre, so its second channel lands on front right. Four channels
    // skip the centre too and put the rear pair in slots 3 and 4.
    static const uint8_t kTwo[] = {0, 2};
    static const uint8_t kFour[] = {0, 2, 3, 4};
    switch (channels) {
    case 1:
        return 1;
    case 2:
        return kTwo[c];
    case 4:
        return kFour[c];
    default:
        return c;
    }
}

// Zeroes the slots from first up to but not including end.
void SetAll(VuMeter* v, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        v->mSlots[i].mDouble = 0.0;
        v->mSlots[i].mFloat = 0.0f;
    }
}

struct ResetCommand {
    CommandHandler mHandler;
    VuMeter* mInstance;
};

uint32_t RunReset(void* record) {
    VuMeter* v = static_cast<ResetCommand*>(record)->mInstance;
    SetAll(v, 0, VuMeter::kAttributes);
    for (VuMeter::ChannelState& s : v->mChannels) {
        s.mRms = 0.0f;
        s.mLastPeak = 0.0f;
        s.mLargestPeak = 0.0f;
    }
    // The same size that HandleEvent reserved for the record.
    return sizeof(ResetCommand);
}

void HandleEvent(PlugIn* instance, int32_t, void*) {
    auto* c = static_cast<ResetCommand*>(CommandBuffer::Reserve(instance->mSystem, sizeof(ResetCommand)));
    // With no room for the command the reset is dropped and the readings stay as they were.
    if (!c) return;
    c->mHandler = RunReset;
    c->mInstance = static_cast<VuMeter*>(instance);
}

// After the frame's commands: readings fall to zero while the voice is not
// processed; the largest peaks stay.
void Tick(void* userData, float) {
    auto* v = static_cast<VuMeter*>(userData);
    // Covers a sample rate that gave no window length at creation. The length changes only from 0,
    // while the window position is still 0, so the position stays below the length.
    if (v->mWindowLength == 0) v->mWindowLength = WindowLength(v->mSystem->GetSampleRate());
    // Process sets the flag and the tick clears it, so a tick that finds it clear knows no
    // processing came in between. Slots 0 to 11 are the RMS and window peaks; 12 to 17 are left
    // alone.
    if (v->mProcessed)
        v->mProcessed = 0;
    else
        SetAll(v, 0, 12);
}

void Shutdown(PlugIn* instance) {
    auto* v = static_cast<VuMeter*>(instance);
    // The timer lives inside the instance, so it has to be removed before that memory goes away.
    // The flag skips a timer that was never registered and makes a second call do nothing.
    if (v->mTimerAdded) {
        v->mSystem->RemoveTimer(&v->mTimer);
        v->mTimerAdded = 0;
    }
}

const PlugInOperations kOperations = {Shutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

// The channel states are a fixed array, so the size does not depend on the voice.
uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(VuMeter);
}

bool Create(PlugIn* instance, const void*) {
    auto* v = static_cast<VuMeter*>(instance);
    PlugIn::Construct(v);
    v->mOperations = &kOperations;
    v->mParameters = v->mSlots;
    SetAll(v, 0, VuMeter::kAttributes);
    for (VuMeter::ChannelState& s : v->mChannels)
        s = {};
    v->mWindowLength = WindowLength(v->mSystem->GetSampleRate());
    v->mWindowPosition = 0;
    v->mProcessed = 0;
    new (&v->mTimer) Timer();
    // Cleared before registration so that Shutdown, if run after a failure here, does not remove a
    // timer that was not added.
    v->mTimerAdded = 0;
    if (System::RegisterTimer(v->mSystem, &v->mTimer, Tick, v, "VuMeter", 1, 1) != 0) return false;
    v->mTimerAdded = 1;
    return true;
}

// One channel over the frame from the saved window position; returns the
// position reached.
uint32_t Measure(VuMeter::ChannelState& s, const float* x, uint32_t position, uint32_t window) {
    uint32_t n = 0;
    while (n < kFrameSamples) {
        const uint32_t toBoundary = window - position;
        // A run stops at the window's end or the frame's end, whichever comes first. With a window
        // of 480 and position 400 the first run is at most 80 samples, and the next starts a new
        // window.
        const uint32_t run = toBoundary < kFrameSamples - n ? toBoundary : kFrameSamples - n;
        uint32_t k = 0;
        if (run < 4) {
            for (; k < run; ++k) {
                const float a = std::fabs(x[n + k]);
                if (a > s.mPeak) s.mPeak = a;
                if (a > s.mLargestPeak) s.mLargestPeak = a;
                s.mSumOfSquares += x[n + k] * x[n + k];
            }
        } else {
            for (; k + 4 <= run; k += 4) {
                const float* q = x + n + k;
                float m = s.mPeak;
                // Four squares are summed on their own before joining the running total; adding
                // them one by one could round differently.
                float sum = 0.0f;
                for (uint32_t j = 0; j < 4; ++j) {
                    const float a = std::fabs(q[j]);
                    if (a > m) m = a;
                    sum += q[j] * q[j];
                }
                s.mPeak = m;
                if (m > s.mLargestPeak) s.mLargestPeak = m;
                s.mSumOfSquares += sum;
            }
            // The rest of a run that is not a multiple of four.
            for (; k < run; ++k) {
                const float a = std::fabs(x[n + k]);
                if (a > s.mPeak) s.mPeak = a;
                if (a > s.mLargestPeak) s.mLargestPeak = a;
                s.mSumOfSquares += x[n + k] * x[n + k];
            }
        }
        n += run;
        position += run;
        if (position >= window) {
            s.mLastPeak = s.mPeak;
            // A steady 0.5 over 480 samples sums to 120; 120 / 480 is 0.25, whose root is 0.5. If
            // several windows end in one frame, the last one's values remain.
            s.mRms = std::sqrt(s.mSumOfSquares / float(window));
            s.mSumOfSquares = 0.0f;
            s.mPeak = 0.0f;
            position = 0;
        }
    }
    return position;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* v = static_cast<VuMeter*>(instance);
    const uint32_t channels = FrameChannels(v->mOutputChannels);
    const uint32_t measured = channels < VuMeter::kChannels ? channels : VuMeter::kChannels;
    const uint32_t window = v->mWindowLength;
    if (window != 0) {
        uint32_t reached = v->mWindowPosition;
        // Every channel starts from the same saved position, which is stored only after the loop.
        // Storing it inside would shift the later channels' windows.
        for (uint32_t c = 0; c < measured; ++c)
            reached =
                Measure(v->mChannels[c], context->GetInput()->GetChannel(c), v->mWindowPosition, window);
        v->mWindowPosition = uint16_t(reached);
    }
    for (uint32_t c = 0; c < measured; ++c) {
        // Uses the full channel count, since the layout depends on it. In a four-channel voice,
        // channel 2 maps to slot 3 and writes slots 3, 9 and 15.
        const uint32_t slot = SlotOf(channels, c);
        const VuMeter::ChannelState& s = v->mChannels[c];
        // Written every frame, even when no window ended: RMS and peak then repeat the last
        // complete window, while the largest peak already includes the current one.
        v->mSlots[slot].mFloat = s.mRms;
        v->mSlots[6 + slot].mFloat = s.mLastPeak;
        v->mSlots[12 + slot].mFloat = s.mLargestPeak;
    }
    v->mProcessed = 1;
    return 1;
}

constexpr RangeRecord kOutput = {1, RANGE_FLOAT, 0.0, 100000.0, {0, 0}};
// One entry per attribute, 18 in all, to agree with kAttributes.
const RangeRecord kRanges[] = {kOutput, kOutput, kOutput, kOutput, kOutput, kOutput,
                               kOutput, kOutput, kOutput, kOutput, kOutput, kOutput,
                               kOutput, kOutput, kOutput, kOutput, kOutput, kOutput};

#define VU_HELP(name, label)                                                                                 \
    { name, label, "", "linear", 1.0, 0.0, 4.0, nullptr, 0 }
// Listed in slot order, six RMS, six peak and six largest peak, so a position here equals the
// attribute's index.
const ParameterHelp kParameterHelp[] = {
    VU_HELP("ATTRIBUTE_GETRMS_FRONTLEFT", "rms - Front Left"),
    VU_HELP("ATTRIBUTE_GETRMS_CENTER", "rms - Center"),
    VU_HELP("ATTRIBUTE_GETRMS_FRONTRIGHT", "rms - Front Right"),
    VU_HELP("ATTRIBUTE_GETRMS_REARLEFT", "rms - Rear Left"),
    VU_HELP("ATTRIBUTE_GETRMS_REARRIGHT", "rms - Rear Right"),
    VU_HELP("ATTRIBUTE_GETRMS_LFE", "rms - LFE"),
    VU_HELP("ATTRIBUTE_GETPEAK_FRONTLEFT", "peak - Front Left"),
    VU_HELP("ATTRIBUTE_GETPEAK_CENTER", "peak - Center"),
    VU_HELP("ATTRIBUTE_GETPEAK_FRONTRIGHT", "peak - Front Right"),
    VU_HELP("ATTRIBUTE_GETPEAK_REARLEFT", "peak - Rear Left"),
    VU_HELP("ATTRIBUTE_GETPEAK_REARRIGHT", "peak - Rear Right"),
    VU_HELP("ATTRIBUTE_GETPEAK_LFE", "peak - LFE"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_FRONTLEFT", "largest peak - Front Left"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_CENTER", "largest peak - Center"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_FRONTRIGHT", "largest peak - Front Right"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_REARLEFT", "largest peak - Rear Left"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_REARRIGHT", "largest peak - Rear Right"),
    VU_HELP("ATTRIBUTE_GETLARGESTPEAK_LFE", "largest peak - LFE"),
};
#undef VU_HELP

const EventRecord kEvents[] = {{0, 0}};

const EventHelp kEventHelp[] = {
    {"EVENT_RESET", nullptr, "Reset", "Clears all present attributes."},
};

const PlugInHelp kHelp = {"Publishes the RMS, peak and largest peak of every speaker over 10 ms windows.",
                          kParameterHelp, VuMeter::kAttributes, kEventHelp, 1};

PlugInDescriptor gDescriptor = {
    .mName = "VuMeter",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('V', 'u', 'M', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, VuMeter::kAttributes, 1),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// Hands out the one static descriptor, which callers can modify and must not free.
PlugInDescriptor* VuMeter::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* VuMeter::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
