/*
 * Convolves a voice with an impulse response that the caller keeps in memory. Events are not
 * carried out where they arrive: HandleEvent writes a record into the command buffer, and RunApply
 * or RunStop does the work on the instance when the record is run. RunApply checks the file's
 * big-endian header, hands its records to the convolution engine and sets latency and tail; a
 * failure on the way ends in Stop, the same inactive state a stop event leaves. Process convolves
 * only while mState is active and otherwise gives silence, so mState is set to active last.
 */
#include "audio/engine/plugins/ReverbIR1.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "core/Console.h"

#include <cstring>

namespace xj::audio::core {

namespace {

// Both record types start with their handler, and each handler returns the size of its own record
// on every path, matching what HandleEvent reserved.
struct ApplyCommand {
    CommandHandler mHandler;
    ReverbIR1* mInstance;
    void* mFile;
};

struct StopCommand {
    CommandHandler mHandler;
    ReverbIR1* mInstance;
};

// Builds the value from single bytes, most significant first, so neither the host's byte order nor
// the pointer's alignment matters: 00 00 04 00 gives 1024.
uint32_t Word(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Leaves mFile and mHeader as they are; Process goes by mState, not by the file pointer.
void Stop(ReverbIR1* r) {
    r->mEngine.Free();
    r->mResponse = nullptr;
    r->mState = ReverbIR1::STATE_INACTIVE;
}

uint32_t RunApply(void* record) {
    auto* c = static_cast<ApplyCommand*>(record);
    ReverbIR1* r = c->mInstance;
    r->mFile = static_cast<const uint8_t*>(c->mFile);
    // Applying a null file acts as a stop.
    if (r->mFile == nullptr) {
        Stop(r);
        return sizeof(ApplyCommand);
    }
    ReverbIR1::ReadHeader(r->mFile, r->mHeader);
    const uint32_t* w = r->mHeader;
    // The event brings a pointer without a size, so 0 is passed and the test of the records
    // against the file's end is skipped; CheckFile makes that test for a caller that knows the
    // size.
    if (!ReverbIR1::CheckHeader(w, r->mOutputChannels, 0)) {
        // A damaged header would drive the engine out of its buffers.
        if (!r->mReported)
            ConsolePrintf("ReverbIR1: impulse response refused (block %u, bandwidth %u, spectrum %u, "
                          "channels %u, length %d)\n",
                          w[5], w[6], w[7], w[2], int32_t(w[3]));
        // The refusal and the out-of-memory case share this flag and only Create clears it, so an
        // instance prints one message at most.
        r->mReported = 1;
        Stop(r);
        return sizeof(ApplyCommand);
    }

    const float cost = r->mEngine.EstimateCost(float(int32_t(w[3])), float(w[5]), float(w[6]), 256.0f);
    // Only an estimate above the voice's current average replaces it; both history entries are set
    // with it so that the three agree.
    if (Voice* v = r->mVoice; v != nullptr && cost > v->mAverageCycles) {
        v->mAverageCycles = cost;
        v->mCycleHistory[0] = cost;
        v->mCycleHistory[1] = cost;
    }

    // The old response goes before the new one is loaded, so a Load that fails leaves silence
    // rather than the former reverb.
    if (r->mEngine.IsLoaded()) r->mEngine.Free();
    r->mResponse = reinterpret_cast<int16_t*>(const_cast<uint8_t*>(r->mFile) + ReverbIR1::kHeaderBytes);
    // The file has to be in writable memory: without the vector path this word is cleared and the
    // values are changed in place. Since 0 reads the same in either byte order, applying the file
    // again finds 0 and swaps nothing.
    r->mLayoutFlag = const_cast<uint8_t*>(r->mFile) + 32;
    // Without the vector path the values are made native once, and the file
    // says so from then on; with it they are read big-endian as they stand.
    uint32_t swap = 0;
    bool bigEndian = false;
    if (w[8] == 1) {
        if (HasVectorUnit()) {
            bigEndian = true;
        } else {
            swap = 1;
            std::memset(r->mLayoutFlag, 0, 4);
        }
    }
    if (!r->mEngine.Load(256, w[5], w[6], w[7], w[2], int32_t(w[3]), r->mResponse, swap, bigEndian)) {
        if (!r->mReported) ConsolePrintf("ReverbIR1: no memory for the impulse response\n");
        r->mReported = 1;
        Stop(r);
        return sizeof(ApplyCommand);
    }
    // With B = 1024 and L = 48000 the latency is 768 and the tail 48000 + 1024 + 768 = 49792
    // samples.
    const float latency = float(w[5]) - 256.0f;
    r->SetLatency(latency);
    // The engine's real delay is 2B - 256: the reverberation of the last
    // input sample ends L + 2B - 256 samples later.
    r->SetTailLength(float(int32_t(w[3])) + float(w[5]) + latency);
    r->mState = ReverbIR1::STATE_ACTIVE;
    return sizeof(ApplyCommand);
}

uint32_t RunStop(void* record) {
    Stop(static_cast<StopCommand*>(record)->mInstance);
    return sizeof(StopCommand);
}

// Only fills in a record, so the file must stay readable until that record is run. Any index other
// than EVENT_APPLYREVERB is taken as a stop, and an event that finds no room in the buffer is
// dropped without a message.
void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* r = static_cast<ReverbIR1*>(instance);
    if (eventIndex == ReverbIR1::EVENT_APPLYREVERB) {
        auto* c = static_cast<ApplyCommand*>(CommandBuffer::Reserve(r->mSystem, sizeof(ApplyCommand)));
        if (!c) return;
        c->mHandler = RunApply;
        c->mInstance = r;
        c->mFile = parameters ? static_cast<ReverbIR1::ReverbParams*>(parameters)->pReverbIRFile : nullptr;
        return;
    }
    auto* c = static_cast<StopCommand*>(CommandBuffer::Reserve(r->mSystem, sizeof(StopCommand)));
    if (!c) return;
    c->mHandler = RunStop;
    c->mInstance = r;
}

void Destroy(PlugIn* instance, uint32_t) {
    static_cast<ReverbIR1*>(instance)->mEngine.Destroy();
}

const PlugInOperations kOperations = {NoShutdown, HandleEvent, NoTimerCycles, Destroy};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(ReverbIR1);
}

bool Create(PlugIn* instance, const void*) {
    auto* r = static_cast<ReverbIR1*>(instance);
    PlugIn::Construct(r);
    r->mOperations = &kOperations;
    r->mParameters = nullptr;
    r->mFile = nullptr;
    std::memset(r->mHeader, 0, sizeof(r->mHeader));
    r->mResponse = nullptr;
    r->mEngine.Clear();
    r->mEngine.SetChannels(r->mInputChannels, r->mOutputChannels);
    r->mLayoutFlag = nullptr;
    r->mState = ReverbIR1::STATE_INACTIVE;
    r->mReported = 0;
    return true;
}

// Output is handed on in two ways: the engine writes the output set, which SwapBuffers then makes
// current, while silence is written over the input set and needs no swap. An engine that returns
// false also ends in silence.
uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* r = static_cast<ReverbIR1*>(instance);
    if (r->mState == ReverbIR1::STATE_ACTIVE &&
        r->mEngine.Process(context->GetInput(), context->GetOutput())) {
        context->SwapBuffers();
        return 1;
    }
    const BufferSet* in = context->GetInput();
    const uint32_t channels = FrameChannels(r->mOutputChannels);
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(in->GetChannel(c), 0, kFrameSamples * sizeof(float));
    return 1;
}

// Pairs of input and output counts: equal counts, or mono spread to 2, 4 or 6 channels.
const int8_t kChannels[] = {kChannelsAny, kChannelsSameAsInput, 1, 2, 1, 4, 1, 6, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_POINTER, 0.0, 4294967295.0, {0, 0}}, // pReverbIRFile
};

const EventRecord kEvents[] = {{1, 0}, {0, 0}};

const ParameterHelp kParameterHelp[] = {
    {"pReverbIRFile", "Pointer to impulse response file",
     "The impulse response file in memory, 16-byte aligned, at the output sample rate.", "N/A", 0.0, 0.0, 0.0,
     nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_APPLYREVERB", "ReverbParams", "Apply Reverb",
     "Convolves with the given response, mono or with as many channels as the output."},
    {"EVENT_STOPREVERB", nullptr, "Stop Reverb", "Silences the reverb; the file may be freed afterwards."},
};

const PlugInHelp kHelp = {"Reverberation by convolution with an impulse response file.", kParameterHelp, 1,
                          kEventHelp, 2};

PlugInDescriptor gDescriptor = {
    .mName = "ReverbIR1",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannels,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('R', 'I', 'R', '1'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

void ReverbIR1::ReadHeader(const void* file, uint32_t words[kHeaderWords]) {
    const auto* p = static_cast<const uint8_t*>(file);
    for (uint32_t i = 0; i < kHeaderWords; ++i)
        words[i] = Word(p + 4 * i);
}

bool ReverbIR1::CheckHeader(const uint32_t w[kHeaderWords], uint32_t outputs, uint32_t bytes) {
    const uint32_t e = w[2], b = w[5], c = w[6], d = w[7];
    const int32_t l = int32_t(w[3]);
    if (b < 256 || b > 32768 || (b & (b - 1)) != 0) return false;
    if (c > b || (d & 1) != 0 || d > 2 * b + 2) return false;
    if (e != 1 && e != outputs) return false;
    if (l <= 0) return false;
    if (bytes != 0) {
        // Partitions are rounded up, and 64-bit arithmetic keeps large lengths from wrapping. L =
        // 48000, B = 1024, two channels and D = 2050 give 47 partitions and 48 + 47 * 2 * 2058 * 2
        // = 386952 bytes.
        const uint64_t partitions = (uint64_t(uint32_t(l)) + b - 1) / b;
        const uint64_t need = kHeaderBytes + partitions * e * (uint64_t(d) + 8) * 2;
        if (need > bytes) return false;
    }
    return true;
}

bool ReverbIR1::CheckFile(const void* data, uint32_t bytes, uint32_t outputs) {
    // The size test must come before ReadHeader, which reads the first 36 bytes unconditionally.
    if (data == nullptr || bytes < kHeaderBytes) return false;
    uint32_t words[kHeaderWords];
    ReadHeader(data, words);
    return CheckHeader(words, outputs, bytes);
}

PlugInDescriptor* ReverbIR1::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* ReverbIR1::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
