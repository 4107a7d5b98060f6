/*
 * Taps a voice's signal through two plug-ins that share one scheme: the process call stages a
 * frame of 16-bit samples, and a timer callback passes it on, to a client function or to an AIFF
 * file. Start and stop events are queued as commands, whose handlers set up or end the recording.
 * mFilled and mBlockReady tell the timer whether the voice produced a frame; if it did not,
 * silence goes out in its place. When the rates differ, the capture interpolates linearly and
 * carries its read position and unread samples between frames.
 */
#include "audio/engine/plugins/SampleCapture.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

// Scales the 16-bit fraction of a 16.16 position to the range 0 to 1. It lies slightly below
// 1/65536, so the largest fraction, 65535, gives about 0.99993 and the interpolation stays between
// its two samples.
constexpr float kFixedToFloat = 0.000015258f;

// Clamping comes first, since converting a float outside int16_t's range is undefined. The cast
// truncates toward zero, so 0.5 becomes 16383; -1 becomes -32767, which leaves -32768 unused.
int16_t To16(float x) {
    x = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x;
    return int16_t(x * 32767.0f);
}

// ---- SampleCapture ----

struct CaptureStart {
    CommandHandler mHandler;
    SampleCapture* mInstance;
    uint32_t mSize;
    float mRate;
    float mChannels;
    float mFormat;
    SampleCapture::Callback mCallback;
    void* mUserData;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(CaptureStart) == 32);
#endif
struct CaptureStop {
    CommandHandler mHandler;
    SampleCapture* mInstance;
};

void Deliver(void* userData, float) {
    auto* s = static_cast<SampleCapture*>(userData);
    if (!s->mCallback || !s->mBuffer) return;
    // mFilled is cleared after each delivery, so zero here means that CaptureProcess has staged
    // nothing since the last one.
    uint32_t bytes = s->mFilled;
    if (bytes == 0) {
        // The voice did not run: a frame of silence.
        std::memset(s->mBuffer, 0, s->mCapacity);
        bytes = s->mCapacity;
    }
    s->mCallback(s->mBuffer, bytes, s->mUserData);
    s->mFilled = 0;
}

uint32_t RunCaptureStart(void* record) {
    auto* c = static_cast<CaptureStart*>(record);
    SampleCapture* s = c->mInstance;
    // A set mCallback marks a running capture, so a second start is ignored and the first keeps
    // its settings.
    if (s->mCallback) return sizeof(CaptureStart);
    const float systemRate = s->mSystem->GetSampleRate();
    const int32_t channels = int32_t(c->mChannels);
    // Outside the capture's limits nothing starts: 1 to 6 channels, at
    // least a quarter of the system rate, 16-bit samples.
    if (channels < 1 || channels > 6 || !(c->mRate >= systemRate / 4.0f) || systemRate <= 0.0f ||
        int32_t(c->mFormat) != 0 || !c->mCallback)
        return sizeof(CaptureStart);
    s->mTimerAdded = 0;
    s->mFilled = 0;
    s->mRate = c->mRate;
    s->mChannels = channels;
    s->mFormat = 0;
    s->mBytesPerSample = 2;
    // Estimates the most samples per channel that one 256-sample engine frame can yield. Capturing
    // at 44100 Hz from 48000 Hz gives 235.2, rounded up to 236; in mono that is 472 bytes, which
    // AlignUp raises to 480. CaptureProcess drops samples beyond this capacity.
    s->mMostFrames = uint32_t(std::ceil(double(s->mRate) * 256.0 / double(systemRate)));
    s->mCapacity = AlignUp(s->mBytesPerSample * uint32_t(channels) * s->mMostFrames, 16);
    // StopCapture leaves the buffer allocated, so one from an earlier capture may still be here,
    // with a size that no longer fits.
    if (s->mBuffer) s->mSystem->Free(s->mBuffer);
    s->mBuffer = static_cast<uint8_t*>(
        s->mSystem->Allocate(s->mCapacity, "xj::audio::core::SampleCapture::mpBuf", 16));
    if (!s->mBuffer) return sizeof(CaptureStart);
    // The callback is stored after the allocation has succeeded. On failure it stays null, so the
    // plug-in remains stopped and can be started again.
    s->mCallback = c->mCallback;
    s->mUserData = c->mUserData;
    s->mLastRatio = -1.0f;
    s->mStep = 0;
    s->mPhase = 0;
    s->mCarried = 0;
    s->mReserve = 2;
    std::memset(s->mHistory, 0, sizeof(s->mHistory));
    if (System::RegisterTimer(s->mSystem, &s->mTimer, Deliver, s, "SampleCapture", 1, 1) == 0) {
        s->mTimerAdded = 1;
        s->mSlots[0].mFloat = 1.0f;
    }
    return sizeof(CaptureStart);
}

// Serves both the stop command and shutdown. Clearing mCallback makes a second call return at once
// and drops a frame that was staged but not yet delivered. The buffer survives until the next
// start or CaptureShutdown.
void StopCapture(SampleCapture* s) {
    if (!s->mCallback) return;
    s->mCallback = nullptr;
    if (s->mTimerAdded) s->mSystem->RemoveTimer(&s->mTimer);
    s->mTimerAdded = 0;
    s->mSlots[0].mFloat = 0.0f;
}

uint32_t RunCaptureStop(void* record) {
    StopCapture(static_cast<CaptureStop*>(record)->mInstance);
    return sizeof(CaptureStop);
}

void CaptureEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* s = static_cast<SampleCapture*>(instance);
    if (eventIndex == SampleCapture::EVENT_START) {
        if (!parameters) return;
        const auto* p = static_cast<const SampleCapture::StartParams*>(parameters);
        auto* c = static_cast<CaptureStart*>(CommandBuffer::Reserve(s->mSystem, sizeof(CaptureStart)));
        if (!c) return;
        c->mHandler = RunCaptureStart;
        c->mInstance = s;
        c->mSize = sizeof(CaptureStart);
        // These limits match kCaptureRanges and are looser than what a capture accepts: 8 channels
        // pass here, for example. RunCaptureStart applies the final limits, comparing the rate
        // with the system's.
        c->mRate = ClampToRange(p->samplingRate, 4000.0f, 192000.0f, 48000.0f);
        c->mChannels = ClampToRange(p->numChannels, 0.0f, 8.0f, 2.0f);
        c->mFormat = ClampToRange(p->samplingFormat, 0.0f, 0.0f, 0.0f);
        c->mCallback = p->callback;
        c->mUserData = p->userData;
    } else if (eventIndex == SampleCapture::EVENT_STOP) {
        auto* c = static_cast<CaptureStop*>(CommandBuffer::Reserve(s->mSystem, sizeof(CaptureStop)));
        if (!c) return;
        c->mHandler = RunCaptureStop;
        c->mInstance = s;
    }
}

void CaptureShutdown(PlugIn* instance) {
    auto* s = static_cast<SampleCapture*>(instance);
    // The timer has to go before the buffer it delivers from is freed.
    StopCapture(s);
    if (s->mBuffer) s->mSystem->Free(s->mBuffer);
    s->mBuffer = nullptr;
}

uint32_t CaptureCycles(PlugIn* instance) {
    return static_cast<SampleCapture*>(instance)->mTimer.mCycles;
}

const PlugInOperations kCaptureOperations = {CaptureShutdown, CaptureEvent, CaptureCycles, DestroyInPlace};

uint32_t CaptureSize(const VoiceEntry*) {
    return sizeof(SampleCapture);
}

bool CaptureCreate(PlugIn* instance, const void*) {
    auto* s = static_cast<SampleCapture*>(instance);
    PlugIn::Construct(s);
    s->mOperations = &kCaptureOperations;
    s->mParameters = s->mSlots;
    s->mSlots[0].mDouble = 0.0;
    new (&s->mTimer) Timer();
    s->mCallback = nullptr;
    s->mUserData = nullptr;
    s->mBuffer = nullptr;
    s->mCapacity = s->mFilled = 0;
    s->mTimerAdded = 0;
    s->mCarried = 0;
    s->mReserve = 2;
    std::memset(s->mHistory, 0, sizeof(s->mHistory));
    return true;
}

uint32_t CaptureProcess(PlugIn* instance, FrameContext* context, bool) {
    auto* s = static_cast<SampleCapture*>(instance);
    if (!s->mCallback || !s->mBuffer) return 1;
    const uint32_t n = FrameChannels(s->mInputChannels);
    const uint32_t channels = uint32_t(s->mChannels);
    // Scratch is taken when the channel counts differ. The source pointers then lead into it until
    // the last sample is converted, so the release waits until the end of the function.
    FrameScratchMark mark;
    FrameScratch::Mark(&mark);
    const float* sources[6] = {};
    bool haveScratch = false;
    if (n != channels) {
        FrameScratch::Alloc(&mark, channels * kFrameSamples * sizeof(float));
        haveScratch = true;
        auto* rows = static_cast<float*>(mark.mBlock);
        float* destinations[6];
        const float* inputs[kMaxChannels];
        for (uint32_t c = 0; c < channels; ++c)
            destinations[c] = rows + c * kFrameSamples;
        for (uint32_t c = 0; c < n; ++c)
            inputs[c] = context->GetInput()->GetChannel(c);
        ConvertChannels(destinations, inputs, 1.0f, channels, n, kFrameSamples);
        for (uint32_t c = 0; c < channels; ++c)
            sources[c] = destinations[c];
    } else {
        for (uint32_t c = 0; c < channels; ++c)
            sources[c] = context->GetInput()->GetChannel(c);
    }
    auto* out = reinterpret_cast<uint8_t*>(s->mBuffer);
    const uint32_t limit = s->mCapacity / 2;
    uint32_t frames = kFrameSamples;
    const float engineRate = context->GetSampleRate();
    if (s->mRate != engineRate && engineRate > 0.0f) {
        const float ratio = engineRate / s->mRate;
        if (ratio != s->mLastRatio) {
            const float step = std::nearbyint(ratio * 65536.0f);
            // Input distance per output sample in 16.16: 48000 Hz captured at 24000 Hz gives ratio
            // 2 and step 131072. The upper limit is a ratio of 4, in line with the quarter-rate
            // minimum in RunCaptureStart; the lower limit of 1 keeps the division for k from
            // having a zero divisor.
            s->mStep = step > float(0x40000) ? 0x40000u : step < 1.0f ? 1u : uint32_t(step);
            s->mLastRatio = ratio;
        }
        const uint32_t a = s->mCarried + kFrameSamples;
        // The row holds the carried samples and then this frame's, a in total. k counts the read
        // positions before sample a - 2, so that reading row[i + 1] stays inside the row. With
        // step 131072 and nothing carried, a is 256 and k is 127; reading ends at 254, two samples
        // carry over, and the next frame has a = 258 and k = 128.
        const int64_t span = int64_t(a - 2) * 65536 - int64_t(s->mPhase);
        const uint32_t k = span > 0 ? uint32_t((span + s->mStep - 1) / s->mStep) : 0u;
        uint64_t end = s->mPhase;
        for (uint32_t c = 0; c < channels; ++c) {
            float row[SampleCapture::kHistory + kFrameSamples];
            std::memcpy(row, s->mHistory[c], s->mCarried * sizeof(float));
            std::memcpy(row + s->mCarried, sources[c], kFrameSamples * sizeof(float));
            // Each channel starts from the same phase and takes the same k steps, so the channels
            // stay aligned and end has the same value after each pass.
            uint64_t position = s->mPhase;
            for (uint32_t j = 0; j < k; ++j) {
                const uint32_t i = uint32_t(position >> 16);
                const float phi = float(uint32_t(position & 0xFFFF));
                const float v = row[i] + (row[i + 1] - row[i]) * phi * kFixedToFloat;
                const uint32_t at = j * channels + c;
                if (at < limit) {
                    const int16_t x = To16(v);
                    // Storing the low byte first by hand makes the output little-endian whatever
                    // the processor's byte order.
                    out[2 * at] = uint8_t(uint16_t(x));
                    out[2 * at + 1] = uint8_t(uint16_t(x) >> 8);
                }
                position += s->mStep;
            }
            end = position;
            // The unread tail carries over to the next frame.
            const uint32_t read = uint32_t(end >> 16);
            // The reads end at or after sample a - 2, so at most two samples remain, well within
            // kHistory.
            const uint32_t tail = read < a ? a - read : 0;
            std::memcpy(s->mHistory[c], row + (a - tail), tail * sizeof(float));
        }
        const uint32_t read = uint32_t(end >> 16);
        // A read position past the row's end (a ratio near 4) starts the
        // next frame that far into its new samples.
        s->mCarried = uint8_t(read < a ? a - read : 0);
        // At ratio 3.9 the step is 255590, and 66 steps over a row of 256 samples end at about
        // 257.4. Nothing is carried, and the next phase is 65536 + 26188, about 1.4 samples into
        // the new frame.
        s->mPhase = uint32_t(end & 0xFFFF) + (read > a ? (read - a) << 16 : 0u);
        frames = k;
    } else {
        for (uint32_t j = 0; j < kFrameSamples; ++j)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t at = j * channels + c;
                if (at >= limit) continue;
                const int16_t x = To16(sources[c][j]);
                out[2 * at] = uint8_t(uint16_t(x));
                out[2 * at + 1] = uint8_t(uint16_t(x) >> 8);
            }
    }
    const uint32_t bytes = channels * frames * s->mBytesPerSample;
    s->mFilled = bytes < s->mCapacity ? bytes : s->mCapacity;
    if (haveScratch) FrameScratch::Release(&mark);
    return 1;
}

// ---- AiffWriter ----

void Put16(uint8_t* p, uint32_t v) {
    // High byte first, as AIFF stores its numbers and samples: 48000 becomes BB 80.
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v & 0xFFFF);
}

// Block size, interleaving, file writes and header take their channel count from here and so
// agree. A count that changed while a file was open would break the file's layout.
uint32_t InputChannels(const AiffWriter* w) {
    return FrameChannels(w->mInputChannels);
}

void WriteBlock(void* userData, float) {
    auto* w = static_cast<AiffWriter*>(userData);
    if (!w->mFile) return;
    const uint32_t bytes = InputChannels(w) * 512;
    // A frame in which the voice did not run is written as silence.
    if (!w->mBlockReady) std::memset(w->mBlock, 0, bytes);
    std::fwrite(w->mBlock, 1, bytes, w->mFile);
    // Silent frames count too, because the header's lengths are computed from mFrames.
    w->mFrames += kFrameSamples;
    w->mBlockReady = 0;
}

uint32_t StopWriter(AiffWriter* w) {
    if (!w->mFile) return 8;
    uint8_t h[AiffWriter::kHeaderBytes] = {};
    const uint32_t channels = InputChannels(w);
    // The header's 82 bytes are 12 for FORM and AIFF, 26 for COMM, 28 for INST and 16 for the
    // start of SSND. The FORM size leaves out its own first 8 bytes, hence 74 + data; the SSND
    // size includes 8 bytes of offset and block size. One stereo frame of 256 samples has 1024
    // data bytes, giving sizes of 1098 and 1032.
    const uint32_t data = channels * w->mFrames * 2;
    std::memcpy(h, "FORM", 4);
    Put32(h + 4, 74 + data);
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    Put32(h + 16, 18);
    Put16(h + 20, channels);
    Put32(h + 22, w->mFrames);
    Put16(h + 26, 16);
    AiffWriter::WriteExtendedRate(w->mRate, h + 28);
    std::memcpy(h + 38, "INST", 4);
    Put32(h + 42, 20);
    h[46] = 60;  // base note
    h[49] = 127; // high note
    h[51] = 127; // high velocity
    std::memcpy(h + 66, "SSND", 4);
    Put32(h + 70, 8 + data);
    // The lengths are known only at the end, so the finished header overwrites the placeholder at
    // the start of the file.
    std::fseek(w->mFile, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, w->mFile);
    std::fclose(w->mFile);
    w->mFile = nullptr;
    if (w->mTimerAdded) w->mSystem->RemoveTimer(&w->mTimer);
    w->mTimerAdded = 0;
    return 8;
}

// The file name follows the record directly in the command buffer. mSize covers both, so the
// handler can return the full length.
struct WriterStart {
    CommandHandler mHandler;
    AiffWriter* mInstance;
    uint32_t mSize;
    char* Name() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(WriterStart) == 3 * sizeof(void*));
struct WriterStop {
    CommandHandler mHandler;
    AiffWriter* mInstance;
};

uint32_t RunWriterStart(void* record) {
    auto* c = static_cast<WriterStart*>(record);
    AiffWriter* w = c->mInstance;
    if (w->mFile) return c->mSize;
    w->mTimerAdded = 0;
    w->mFrames = 0;
    w->mRate = 0;
    w->mFile = std::fopen(c->Name(), "wb");
    if (!w->mFile) return c->mSize;
    uint8_t placeholder[AiffWriter::kHeaderBytes] = {};
    // Copies eleven characters and the terminating zero. The placeholder is as long as the header,
    // so the sample data begins at byte 82, where the finished header expects it.
    std::memcpy(placeholder, "PlaceHolder", 12);
    std::fwrite(placeholder, 1, sizeof placeholder, w->mFile);
    if (w->mSystem->AddTimer(&w->mTimer, WriteBlock, w, "AiffWriter", 1, 1) == 0) w->mTimerAdded = 1;
    return c->mSize;
}

uint32_t RunWriterStop(void* record) {
    return StopWriter(static_cast<WriterStop*>(record)->mInstance);
}

void WriterEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* w = static_cast<AiffWriter*>(instance);
    if (eventIndex == AiffWriter::EVENT_START) {
        const char* name =
            parameters ? static_cast<const AiffWriter::StartParams*>(parameters)->pFileName : nullptr;
        if (!name) return;
        const size_t length = std::strlen(name);
        if (length > 0xFFFF) return;
        // The name is copied into the command, so the caller's string need not outlive the event.
        // With 4-byte pointers, a name of 5 characters takes 12 + 5 + 1 = 18 bytes, rounded up to
        // 20.
        const uint32_t size = AlignUp(uint32_t(sizeof(WriterStart) + length + 1), 4);
        auto* c = static_cast<WriterStart*>(CommandBuffer::Reserve(w->mSystem, size));
        if (!c) return;
        c->mHandler = RunWriterStart;
        c->mInstance = w;
        c->mSize = size;
        std::memcpy(c->Name(), name, length + 1);
    } else {
        auto* c = static_cast<WriterStop*>(CommandBuffer::Reserve(w->mSystem, sizeof(WriterStop)));
        if (!c) return;
        c->mHandler = RunWriterStop;
        c->mInstance = w;
    }
}

void WriterShutdown(PlugIn* instance) {
    auto* w = static_cast<AiffWriter*>(instance);
    // Completes the header if a file is still open and removes the timer, which must happen before
    // the block that WriteBlock reads is freed.
    StopWriter(w);
    if (w->mBlock) w->mSystem->Free(w->mBlock);
    w->mBlock = nullptr;
}

uint32_t WriterCycles(PlugIn* instance) {
    return static_cast<AiffWriter*>(instance)->mTimer.mCycles;
}

const PlugInOperations kWriterOperations = {WriterShutdown, WriterEvent, WriterCycles, DestroyInPlace};

uint32_t WriterSize(const VoiceEntry*) {
    return sizeof(AiffWriter);
}

bool WriterCreate(PlugIn* instance, const void*) {
    auto* w = static_cast<AiffWriter*>(instance);
    PlugIn::Construct(w);
    w->mOperations = &kWriterOperations;
    new (&w->mTimer) Timer();
    w->mFile = nullptr;
    w->mFrames = 0;
    w->mRate = 0;
    w->mBlockReady = 0;
    w->mTimerAdded = 0;
    // The block is sized once, so the input channel count must be valid by now. With no channels
    // 16 bytes are still requested, so that a null result means a failed allocation.
    const uint32_t bytes = InputChannels(w) * 512;
    w->mBlock = static_cast<uint8_t*>(
        w->mSystem->Allocate(bytes ? bytes : 16, "xj::audio::core::AiffWriter::mpBuf", 16));
    if (!w->mBlock) return false;
    std::memset(w->mBlock, 0, bytes);
    return true;
}

uint32_t WriterProcess(PlugIn* instance, FrameContext* context, bool) {
    auto* w = static_cast<AiffWriter*>(instance);
    if (!w->mFile) return 1;
    if (w->mRate == 0) {
        const float rate = context->GetSampleRate();
        // The rate is taken from the first processed frame that has a usable one. The bounds,
        // which NaN fails as well, keep the conversion to uint32_t defined; a result of 0 means
        // that the next frame tries again.
        w->mRate = rate > 0.0f && rate < 4294967040.0f ? uint32_t(rate) : 0u;
    }
    const uint32_t c = InputChannels(w);
    for (uint32_t ch = 0; ch < c; ++ch) {
        const float* in = context->GetInput()->GetChannel(ch);
        // Channels are interleaved: in stereo, sample 3 of channel 1 goes to byte (3 * 2 + 1) * 2
        // = 14.
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            Put16(w->mBlock + (i * c + ch) * 2, uint16_t(To16(in[i])));
    }
    w->mBlockReady = 1;
    return 1;
}

// ---- Descriptors ----

const RangeRecord kCaptureRanges[] = {
    {1, RANGE_FLOAT, 0.0, 1.0, {0, 0}},         // the running flag
    {0, RANGE_FLOAT, 4000.0, 192000.0, {0, 0}}, // samplingRate
    {0, RANGE_FLOAT, 0.0, 8.0, {0, 0}},         // numChannels
    {0, RANGE_FLOAT, 0.0, 0.0, {0, 0}},         // samplingFormat
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},       // callback
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},       // userData
};
// Indexed by the Event values: start takes five parameters and stop none. The ranges of those five
// follow the running flag's entry in kCaptureRanges.
const EventRecord kCaptureEvents[] = {{5, 0}, {0, 0}};
const ParameterHelp kCaptureHelp[] = {
    {"samplingRate", "Sampling rate", "", "N/A", 48000.0, 22050.0, 192000.0, nullptr, 0},
    {"numChannels", "Number of channels", "", "", 2.0, 1.0, 6.0, nullptr, 0},
    {"samplingFormat", "Format of samples", "", "", 2.0, 1.0, 6.0, nullptr, 0},
    {"callback", "Callback to which to return recorded samples", "", "", 0.0, 0.0, 0.0, nullptr, 0},
    {"userData", "Client-use data returned in callback", "", "", 0.0, 0.0, 0.0, nullptr, 0},
};
const EventHelp kCaptureEventHelp[] = {
    {"EVENT_START", "StartParams", "Start", "Starts recording into the callback."},
    {"EVENT_STOP", "", "Stop", "Stops recording."},
};
const PlugInHelp kCapturePlugInHelp = {
    "Records the signal where it sits and hands it to a callback every frame, converted to the requested "
    "channel count and rate; most useful on the mastering voice, to record complete mixes.",
    kCaptureHelp, 5, kCaptureEventHelp, 2};

PlugInDescriptor gCapture = {
    .mName = "SampleCapture",
    .mInstanceSize = CaptureSize,
    .mCreate = CaptureCreate,
    .mRequestSamples = nullptr,
    .mProcess = CaptureProcess,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kCaptureRanges,
    .mEvents = kCaptureEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('S', 'c', 'p', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 1, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

const RangeRecord kWriterRanges[] = {
    {0, RANGE_TEXT, 0.0, 0.0, {0, 0}}, // pFileName
};
const EventRecord kWriterEvents[] = {{1, 0}, {0, 0}};
const ParameterHelp kWriterHelp[] = {
    {"pFileName", "File name",
     "An existing file is overwritten; the path must suit the platform's file functions.", "", 0.0, 0.0, 0.0,
     nullptr, 0},
};
const EventHelp kWriterEventHelp[] = {
    {"EVENT_START", "StartParams", "Start", "Opens the file and starts writing."},
    {"EVENT_STOP", "", "Stop", "Writes the header and closes the file."},
};
const PlugInHelp kWriterPlugInHelp = {
    "Writes the signal to an AIFF file, for debugging: the file writes run on the audio thread and can stall "
    "it, which causes crackling.",
    kWriterHelp, 1, kWriterEventHelp, 2};

PlugInDescriptor gWriter = {
    .mName = "AiffWriter",
    .mInstanceSize = WriterSize,
    .mCreate = WriterCreate,
    .mRequestSamples = nullptr,
    .mProcess = WriterProcess,
    .mChannelConfiguration = kSameChannelsOut,
    .mRanges = kWriterRanges,
    .mEvents = kWriterEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('A', 'i', 'W', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* SampleCapture::GetDescriptor() {
    return &gCapture;
}
const PlugInHelp* SampleCapture::GetHelp() {
    return &kCapturePlugInHelp;
}
PlugInDescriptor* AiffWriter::GetDescriptor() {
    return &gWriter;
}
const PlugInHelp* AiffWriter::GetHelp() {
    return &kWriterPlugInHelp;
}

// Stores an exponent biased by 16383, then a mantissa shifted until its top bit is set; the
// mantissa's low 32 bits stay 0. The highest set bit of 48000 is bit 15, so the exponent is 16398
// and the bytes are 40 0E BB 80 followed by six zeros.
void AiffWriter::WriteExtendedRate(uint32_t rate, uint8_t out[10]) {
    std::memset(out, 0, 10);
    uint32_t exponent = 16383;
    uint32_t mantissa = rate;
    if (rate > 1) {
        uint32_t k = 0;
        while ((rate >> k) > 1)
            ++k;
        exponent += k;
    }
    // A zero mantissa has no bit to shift up, so without this test the loop would not end.
    if (mantissa != 0)
        while (!(mantissa & 0x80000000u))
            mantissa <<= 1;
    Put16(out, exponent);
    Put32(out + 2, mantissa);
}

} // namespace xj::audio::core
