// Runs the signal plug-ins, alone and chained in voices, with creation
// records, attribute values and events taken from the input, over frames of
// signal within +-1. Nothing may read or write out of bounds, and with
// channel counts that fit the chain every plug-in must turn input within
// +-1 into finite output (a checker after each plug-in aborts otherwise and
// limits the signal to +-1 for the next one). In the wild mode channel counts
// are arbitrary and only memory safety is checked.
//
// Layout (missing bytes read as 0): flags (bit 0 wild), system rate choice,
// source rate choice, source channels, plug-in count; per plug-in: kind,
// output channels, null-record flag, three record floats; frame count; per
// frame: signal kind, amplitude, operation count, operations {kind, index,
// value bits, double bits}.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Dynamics.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/ReverbIR1.h"
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "audio/engine/plugins/writers/ImpulseResponseWriter.h"
#include "core/Allocator.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace xj::audio::core;

namespace {

// Hands out the input front to back. Past the end each byte reads as 0 and the position stays put,
// so an input of any length describes a complete run.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Assembles the value with the first byte lowest: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
    uint32_t Word() {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Copies raw bits, so NaN, infinities and denormals reach the creation records and attributes
    // as well as ordinary numbers.
    float Float() {
        const uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double Double() {
        const uint64_t bits = uint64_t(Word()) | (uint64_t(Word()) << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

using GetDescriptor = PlugInDescriptor* (*)();
// An input byte modulo the table's length picks the entry, so 25 picks index 2, Pause. Inserting,
// removing or reordering entries changes what saved inputs select.
const GetDescriptor kPlugIns[] = {
    Gain::GetDescriptor,
    GainFader::GetDescriptor,
    Pause::GetDescriptor,
    LowPassIir2::GetDescriptor,
    HighPassIir2::GetDescriptor,
    BandPassIir2::GetDescriptor,
    LowShelfIir2::GetDescriptor,
    HighShelfIir2::GetDescriptor,
    PeakingIir2::GetDescriptor,
    LowPassFir64::GetDescriptor,
    HighPassFir64::GetDescriptor,
    BandPassFir64::GetDescriptor,
    LowPassButterworth::GetDescriptor,
    HighPassButterworth::GetDescriptor,
    Delay::GetDescriptor,
    Pan2D::GetDescriptor,
    Pan2D1::GetDescriptor,
    Resample::GetDescriptor,
    TimeStretch::GetDescriptor,
    ReverbIR1::GetDescriptor,
    Compressor1::GetDescriptor,
    Limiter1::GetDescriptor,
    ReverbModel1::GetDescriptor,
};
constexpr uint32_t kKinds = sizeof(kPlugIns) / sizeof(kPlugIns[0]);
// The entry point picks from this table with a literal modulo 5, which has to follow any change in
// its length.
const float kRates[] = {48000.0f, 44100.0f, 22050.0f, 8000.0f, 96000.0f};
// Also indexed with literal moduli: % 4 for any layout, 1 + % 3 to skip mono.
const uint8_t kLayouts[] = {1, 2, 4, 6};

// The source: the frame's signal, as many samples as asked.
struct Source : PlugIn {
    // Set by SourceRequest and used by the SourceProcess that follows; at most kFrameSamples.
    uint32_t mWanted;
    // Samples delivered so far, so the waveform carries on across frames instead of restarting.
    uint32_t mPosition;
};
struct Signal {
    uint8_t kind;
    float amplitude;
    float rate;
};
// The rate is set once per input, the kind and amplitude before each frame is processed;
// SourceProcess reads them from here.
Signal gSignal;

// Depends only on the sample index, the channel and gSignal, so a run repeats exactly. Each kind
// stays within plus or minus the amplitude, which is itself at most 1: silence, an impulse every
// 997 samples, a sine whose frequency rises with the channel, noise, and a square wave that flips
// every 64 samples.
float SignalAt(uint32_t n, uint32_t channel) {
    const float a = gSignal.amplitude;
    switch (gSignal.kind % 5) {
    case 0:
        return 0.0f;
    case 1:
        return n % 997 == 0 ? a : 0.0f;
    case 2:
        return a * std::sin(0.05f * float(n % 100000) * float(channel + 1));
    case 3: {
        // An integer hash in place of a random generator. The low 16 bits map to the range from -1
        // to just under 1: 0 gives -1 and 32768 gives 0.
        uint32_t x = (n + 1) * 2654435761u + channel * 40503u;
        x ^= x >> 13;
        return a * (float(x & 0xFFFF) / 32768.0f - 1.0f);
    }
    default:
        return (n / 64) % 2 ? a : -a;
    }
}

// Reports the derived size because the other callbacks cast the instance to Source and use its two
// extra fields.
uint32_t SourceSize(const VoiceEntry*) {
    return sizeof(Source);
}
bool SourceCreate(PlugIn* p, const void*) {
    static_cast<Source*>(p)->mWanted = 0;
    static_cast<Source*>(p)->mPosition = 0;
    return true;
}
// Only the stored count is capped, which bounds what SourceProcess writes per channel; the request
// itself is returned unchanged.
uint32_t SourceRequest(PlugIn* p, FrameContext*, bool, uint32_t wanted) {
    static_cast<Source*>(p)->mWanted = wanted < kFrameSamples ? wanted : kFrameSamples;
    return wanted;
}
// Writes straight into the context's input buffers, then publishes the sample count, channel count
// and rate that go with them. The channel clamp matters in wild mode, where up to 69 channels may
// be asked for.
uint32_t SourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<Source*>(p);
    const uint32_t channels = s->mOutputChannels < kMaxChannels ? s->mOutputChannels : kMaxChannels;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < s->mWanted; ++i)
            ctx->GetInput()->GetChannel(c)[i] = SignalAt(s->mPosition + i, c);
    s->mPosition += s->mWanted;
    ctx->SetSampleCount(s->mWanted);
    ctx->SetChannelCount(uint8_t(channels));
    ctx->SetDataRate(gSignal.rate);
    return 1;
}

// Checks that the previous plug-in's output is finite, then limits it to
// +-1 for the next one.
void Check(PlugIn* p, FrameContext* ctx, uint32_t samples) {
    // The checker's input channels are the outputs of the plug-in before it. The sample count is
    // tested before the loops, since a larger one would take them past the frame. NaN has to be
    // caught before the limiting, as both comparisons are false for it and it would pass through.
    const uint32_t channels = p->mInputChannels < kMaxChannels ? p->mInputChannels : kMaxChannels;
    if (samples > kFrameSamples) std::abort();
    for (uint32_t c = 0; c < channels; ++c) {
        float* x = ctx->GetInput()->GetChannel(c);
        for (uint32_t i = 0; i < samples; ++i) {
            if (!std::isfinite(x[i])) std::abort();
            x[i] = x[i] > 1.0f ? 1.0f : (x[i] < -1.0f ? -1.0f : x[i]);
        }
    }
}
uint32_t CheckSize(const VoiceEntry*) {
    return sizeof(PlugIn);
}
bool CheckCreate(PlugIn*, const void*) {
    return true;
}
uint32_t CheckRequest(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}
// In the source section the number of samples can vary, so it is taken from the context;
// CheckFrame examines a full frame instead.
uint32_t CheckSourceSection(PlugIn* p, FrameContext* ctx, bool) {
    Check(p, ctx, ctx->GetSampleCount());
    return 1;
}
uint32_t CheckFrame(PlugIn* p, FrameContext* ctx, bool) {
    Check(p, ctx, kFrameSamples);
    return 1;
}

const int8_t kAny[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};
PlugInDescriptor gSource = {
    .mName = "FuzzSource",
    .mInstanceSize = SourceSize,
    .mCreate = SourceCreate,
    .mRequestSamples = SourceRequest,
    .mProcess = SourceProcess,
    .mChannelConfiguration = kAny,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('F', 'z', 'S', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 0, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};
// Marked as an input process so that it can stand between source-section plug-ins, and passes
// sample requests through unchanged.
PlugInDescriptor gSourceCheck = {
    .mName = "FuzzSourceCheck",
    .mInstanceSize = CheckSize,
    .mCreate = CheckCreate,
    .mRequestSamples = CheckRequest,
    .mProcess = CheckSourceSection,
    .mChannelConfiguration = kAny,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('F', 'z', 'C', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_PROCESS, 0, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};
// The counterpart for plug-ins after the source section: a standard stage with no request
// callback, which checks whole frames.
PlugInDescriptor gFrameCheck = {
    .mName = "FuzzFrameCheck",
    .mInstanceSize = CheckSize,
    .mCreate = CheckCreate,
    .mRequestSamples = nullptr,
    .mProcess = CheckFrame,
    .mChannelConfiguration = kAny,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('F', 'z', 'C', '1'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

// Allocations from the C heap that refuse large blocks, so a creation value
// that asks for more memory than a test machine has fails cleanly.
class CappedAllocator : public QZ::Allocator::ICoreAllocator {
public:
    // std::aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up:
    // 20 bytes at alignment 16 become 32. Blocks above kLargest give null, which callers see as an
    // ordinary allocation failure.
    void* Alloc(size_t size, const char*, unsigned, unsigned alignment, unsigned) override {
        if (size > kLargest) return nullptr;
        if (alignment < 16) alignment = 16;
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { std::free(block); }

private:
    // 16 MiB; a block of exactly this size is still granted.
    static constexpr size_t kLargest = 16u << 20;
};
CappedAllocator gAllocator;

// The impulse response every ReverbIR1 event applies (its events carry a
// pointer, so they never take one from the input).
void* ReverbFile() {
    // Built on first use and kept for the whole process, so the pointer handed to events stays
    // valid across inputs. The response is 600 samples of decaying, sign-flipping noise.
    static void* file = [] {
        std::vector<float> h(600);
        for (size_t n = 0; n < h.size(); ++n)
            h[n] = std::exp(-float(n) / 100.0f) * ((n * 7919u) % 13 < 6 ? 1.0f : -1.0f);
        xj::audio::core::ImpulseResponseLayout layout;
        layout.mBlockSize = 256;
        layout.mKeptBandwidth = 200;
        const std::vector<uint8_t> bytes = xj::audio::core::WriteImpulseResponse({h}, layout);
        // Rounds the size up to a multiple of 16, as the aligned allocation requires: 1001 bytes
        // become 1008.
        void* f = std::aligned_alloc(16, (bytes.size() + 15) & ~size_t(15));
        std::memcpy(f, bytes.data(), bytes.size());
        return f;
    }();
    return file;
}

// One plug-in as drawn from the input. The voice entries point at its values array, so the Planned
// must stay in place while they are in use.
struct Planned {
    const PlugInDescriptor* descriptor;
    uint8_t outputs;
    bool record;
    float values[3];
};

} // namespace

// Draws a chain of one to eight plug-ins, builds a voice from it behind the fuzz source, then runs
// up to 24 frames with random operations before each. The order of the reads is the input format
// described at the top.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Reader in(data, size);
    const bool wild = in.Byte() & 1;
    const float rate = kRates[in.Byte() % 5];
    gSignal.rate = kRates[in.Byte() % 5];
    // Wild mode allows 0 to 69 channels, otherwise 1, 2, 4 or 6.
    const uint8_t sourceChannels = wild ? in.Byte() % 70 : kLayouts[in.Byte() % 4];
    const uint32_t count = 1 + in.Byte() % 8;

    // Source-section plug-ins first, as a voice needs them; the rest after.
    std::vector<Planned> plan;
    // Each plug-in takes 15 bytes whether or not its record is used, so one flag does not shift
    // the meaning of the bytes after it.
    for (uint32_t i = 0; i < count; ++i) {
        Planned p{};
        p.descriptor = kPlugIns[in.Byte() % kKinds]();
        p.outputs = in.Byte();
        p.record = in.Byte() & 1;
        for (float& v : p.values)
            v = in.Float();
        plan.push_back(p);
    }
    // Two passes keep the drawn order within each section.
    std::vector<Planned> ordered;
    for (const Planned& p : plan)
        if (p.descriptor->GetStageKind() <= PLUGINTYPE_INPUT_PROCESS) ordered.push_back(p);
    for (const Planned& p : plan)
        if (p.descriptor->GetStageKind() > PLUGINTYPE_INPUT_PROCESS) ordered.push_back(p);

    System* system = System::CreateInstance(&gAllocator, 0x20000);
    if (!system) return 0;
    system->SetSampleRate(rate);
    FrameScratch::Attach(system);
    FrameContext* context = FrameContext::Create(system);

    // The source is entry 0, so the first plug-in under test is entry 1.
    std::vector<VoiceEntry> entries = {{nullptr, &gSource, sourceChannels}};
    std::vector<uint32_t> positions;
    uint8_t channels = sourceChannels;
    for (const Planned& p : ordered) {
        // Outside wild mode a plug-in keeps its input's channel count, except the panners, which
        // get 2, 4 or 6, and ReverbModel1, which gets any layout. For a panner, an output byte of
        // 5 gives index 1 + 5 % 3 = 3, so 6 channels.
        uint8_t outputs = channels;
        if (wild)
            outputs = p.outputs % 70;
        else if (p.descriptor == Pan2D::GetDescriptor() || p.descriptor == Pan2D1::GetDescriptor())
            outputs = kLayouts[1 + p.outputs % 3];
        else if (p.descriptor == ReverbModel1::GetDescriptor())
            outputs = kLayouts[p.outputs % 4];
        // Remembers where the plug-ins under test sit, so that operations never target the source
        // or a checker. Two checked plug-ins give positions 1 and 3.
        positions.push_back(uint32_t(entries.size()));
        // The record points into ordered, which is complete by now and must not grow while entries
        // is in use.
        entries.push_back({p.record ? p.values : nullptr, p.descriptor, outputs});
        if (!wild)
            entries.push_back(
                {nullptr,
                 p.descriptor->GetStageKind() <= PLUGINTYPE_INPUT_PROCESS ? &gSourceCheck : &gFrameCheck,
                 outputs});
        channels = outputs;
    }
    PlugIn** instances = nullptr;
    system->Lock();
    // The count fits a byte: at most 1 + 8 * 2 = 17 entries. A refused voice skips the frames but
    // still reaches the teardown.
    Voice* voice =
        context ? Voice::Create(1, uint8_t(entries.size()), entries.data(), &instances, system) : nullptr;
    system->Unlock();

    if (voice) {
        MixContext mix{};
        mix.mSampleRate = rate;
        const uint32_t frames = 1 + in.Byte() % 24;
        for (uint32_t f = 0; f < frames; ++f) {
            gSignal.kind = in.Byte();
            gSignal.amplitude = float(in.Byte()) / 255.0f;
            const uint32_t operations = in.Byte() % 6;
            system->Lock();
            for (uint32_t o = 0; o < operations; ++o) {
                // All four operation fields are read before the branch; only the fade event draws
                // more, a double and two floats.
                const uint8_t kind = in.Byte();
                PlugIn* target = instances[positions[in.Byte() % positions.size()]];
                const uint8_t index = in.Byte();
                const float value = in.Float();
                // This event's parameter is a pointer, so it gets the prepared response rather
                // than input bytes.
                if (kind % 3 == 2 && target->mDescriptor == ReverbIR1::GetDescriptor()) {
                    ReverbIR1::ReverbParams reverb{ReverbFile()};
                    target->HandleEvent(index % 2, &reverb);
                } else if (kind % 3 == 2) {
                    // Other plug-ins receive the fade parameters whatever event they are sent. An
                    // odd index sends the start-fade event, an even one is passed as the event
                    // number itself. Braces fix the order of the reads from left to right.
                    GainFader::StartFadeParams fade{in.Double(), value, in.Float(), in.Float()};
                    target->HandleEvent(index % 2 ? int32_t(GainFader::EVENT_STARTFADE) : int32_t(index),
                                        &fade);
                } else {
                    // The extra 1 also lets through the index just past the last attribute and
                    // avoids a modulo by 0: with 3 attributes the index runs from 0 to 3.
                    target->SetParameter(index % (target->mDescriptor->GetAttributeCount() + 1), value);
                }
            }
            system->Unlock();
            system->Process();
            // Time and voice list are read afresh each frame, after Process and before
            // AdvanceTime, so the mix works on the current state.
            mix.mEngineTime = system->GetTime();
            mix.mVoiceList = system->GetVoiceList();
            mix.mVoiceCount = system->GetVoiceCount();
            MixVoices(context, &mix);
            system->AdvanceTime();
        }
    }
    // The context was created from the system, so it is destroyed first.
    if (context) FrameContext::Destroy(context);
    System::DestroyInstance();
    return 0;
}
