#include "audio/codecs/tools/PlayerRig.h"

#include "audio/codecs/CodecList.h"
#include "core/MemoryPoison.h"

#include <cstdlib>
#include <cstring>

namespace audio_tool {

// ---- CountingAllocator --------------------------------------------------------

namespace {

// Large blocks given back are kept for the next allocator of the process
// instead of being unmapped: fuzz replays and tests build an audio core (and
// its large frame buffers) for every input, and under the 32-bit emulator
// AddressSanitizer's large-block mappings fail after many map and unmap
// rounds. A kept block stays poisoned until it is handed out again, so a use
// after its free is still caught.
constexpr size_t kKeptFrom = 64 * 1024;
constexpr size_t kKeptBlocks = 16;

struct Kept {
    void* block;
    size_t bytes;
    unsigned alignment;
};

std::mutex gKeptMutex;
// Never destroyed: the leak check at exit runs after static destructors, and
// kept blocks must still be reachable then.
std::vector<Kept>& gKept = *new std::vector<Kept>;

void* TakeKept(size_t bytes, unsigned alignment) {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    for (size_t i = 0; i < gKept.size(); ++i) {
        if (gKept[i].bytes != bytes || gKept[i].alignment != alignment) continue;
        void* p = gKept[i].block;
        gKept.erase(gKept.begin() + std::ptrdiff_t(i));
        MemoryUnpoison(p, bytes);
        return p;
    }
    return nullptr;
}

void GiveBack(void* block, size_t bytes, unsigned alignment) {
    if (bytes >= kKeptFrom) {
        std::lock_guard<std::mutex> lock(gKeptMutex);
        if (gKept.size() < kKeptBlocks) {
            MemoryPoison(block, bytes);
            gKept.push_back({block, bytes, alignment});
            return;
        }
    }
    std::free(block);
}

} // namespace

void* CountingAllocator::Alloc(size_t size, const char* name, unsigned, unsigned alignment, unsigned) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool counted = true;
    for (const char* skip : uncounted)
        counted = counted && !(name && std::strcmp(name, skip) == 0);
    if (counted) ++calls_;
    if (failName && name && std::strcmp(name, failName) == 0) return nullptr;
    // No pool of the game holds more than its main pool: a larger request
    // (a size read from damaged data) is refused as the game's pools refuse
    // it, and never wraps in the rounding below.
    if (size > kLargestBlock) return nullptr;
    if (alignment < 16) alignment = 16;
    const size_t bytes = (size + alignment - 1) / alignment * alignment + alignment;
    void* p = bytes >= kKeptFrom ? TakeKept(bytes, alignment) : nullptr;
    if (!p) p = std::aligned_alloc(alignment, bytes);
    // A refused request leaves nothing to give back.
    if (p) live_[p] = {bytes, alignment};
    return p;
}

void* CountingAllocator::Alloc(size_t size, const char* name, unsigned flags) {
    return Alloc(size, name, flags, 16, 0);
}

void CountingAllocator::Free(void* block, size_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!block) return;
    const auto it = live_.find(block);
    if (it == live_.end()) {
        foreignFree = true;
        return;
    }
    const Block b = it->second;
    live_.erase(it);
    GiveBack(block, b.bytes, b.alignment);
}

size_t CountingAllocator::Live() {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

uint32_t CountingAllocator::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// ---- The pass recorder ----------------------------------------------------------

struct PassRecorder : PlugIn {
    Rig* mRig;
};

uint32_t RecorderSize(const VoiceEntry*) {
    return sizeof(PassRecorder);
}

bool RecorderCreate(PlugIn* instance, const void* params) {
    static_cast<PassRecorder*>(instance)->mRig = static_cast<Rig*>(const_cast<void*>(params));
    return true;
}

uint32_t RecorderRequest(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}

uint32_t RecorderProcess(PlugIn* instance, FrameContext* context, bool) {
    Rig* rig = static_cast<PassRecorder*>(instance)->mRig;
    Pass pass;
    pass.frame = rig->mFrame;
    pass.count = context->GetSampleCount();
    pass.channels = context->GetChannelCount();
    pass.rate = context->GetDataRate();
    for (uint32_t c = 0; c < pass.channels; ++c) {
        const float* data = context->GetInput()->GetChannel(c);
        pass.samples.emplace_back(data, data + pass.count);
    }
    rig->mPasses.push_back(std::move(pass));
    return 1;
}

PlugInDescriptor* PassRecorderDescriptor() {
    static const int8_t channels[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};
    static PlugInDescriptor d = {
        .mName = "PassRecorder",
        .mInstanceSize = RecorderSize,
        .mCreate = RecorderCreate,
        .mRequestSamples = RecorderRequest,
        .mProcess = RecorderProcess,
        .mChannelConfiguration = channels,
        .mRanges = nullptr,
        .mEvents = nullptr,
        .mReserved = 0,
        .mRegistryLink = nullptr,
        .mId = MakeFourCC('P', 'R', 'e', 'c'),
        .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_CHANNEL_MAPPER, 0, 0, 0),
        .mMapperMark = 0,
        .mPlayerMark = 0,
        .mRegistryIndex = 0,
        .mReserved2 = 0,
    };
    return &d;
}

// ---- Rig -------------------------------------------------------------------------

Rig::Rig(float sampleRate) {
    mCodecs = std::make_unique<ScopedCodecService>(GetCodecLibraryService());
    mSystem = System::CreateInstance(&allocator, 0x20000);
    if (!mSystem) return;
    mSystem->SetSampleRate(sampleRate);
    mSystem->Lock();
    mSystem->RegisterBuiltIns();
    mSystem->Unlock();
    FrameScratch::Attach(mSystem);
    mContext = FrameContext::Create(mSystem);
}

Rig::~Rig() {
    Shutdown();
}

void Rig::Shutdown() {
    if (mContext) FrameContext::Destroy(mContext);
    mContext = nullptr;
    if (mSystem) System::DestroyInstance();
    mSystem = nullptr;
    mVoice = nullptr;
    mInstances = nullptr;
}

bool Rig::Build(const VoiceEntry& source, const std::vector<VoiceEntry>& after, uint8_t priority) {
    std::vector<VoiceEntry> entries = {source, {this, PassRecorderDescriptor(), source.mOutputChannels}};
    entries.insert(entries.end(), after.begin(), after.end());
    mVoice = AddVoice(entries, priority, &mInstances);
    return mVoice != nullptr;
}

Voice* Rig::AddVoice(const std::vector<VoiceEntry>& entries, uint8_t priority, PlugIn*** instances) {
    mSystem->Lock();
    Voice* v = Voice::Create(priority, uint8_t(entries.size()), entries.data(), instances, mSystem);
    mSystem->Unlock();
    return v;
}

void Rig::Event(int32_t index, void* params) {
    mSystem->Lock();
    Source()->HandleEvent(index, params);
    mSystem->Unlock();
}

bool Rig::SetParameter(uint32_t index, float value) {
    mSystem->Lock();
    const bool ok = Source()->SetParameter(index, value);
    mSystem->Unlock();
    return ok;
}

int Rig::Frame() {
    mSystem->Process();
    mMix.mEngineTime = mSystem->mTime;
    mMix.mVoiceList = mSystem->mVoiceList;
    mMix.mSampleRate = mSystem->mSampleRate;
    mMix.mVoiceCount = mSystem->mVoiceCount;
    const uint32_t before = allocator.Calls();
    const int r = MixVoices(mContext, &mMix);
    mMixAllocations = allocator.Calls() - before;
    mSystem->AdvanceTime();
    ++mFrame;
    return r;
}

std::vector<float> Rig::Joined(uint32_t channel) const {
    std::vector<float> out;
    for (const Pass& p : mPasses) {
        if (channel < p.channels)
            out.insert(out.end(), p.samples[channel].begin(), p.samples[channel].end());
        else
            out.insert(out.end(), p.count, 0.0f);
    }
    return out;
}

} // namespace audio_tool
