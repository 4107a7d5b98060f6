/*
 * Lets tests run voices with known input and observe what the engine does with them. A test fills
 * a script or parameter struct and names it in a voice entry; the create function copies the
 * pointers into the plug-in, and the process function then reads the script or appends to the
 * caller's vectors. Those objects stay owned by the test and must outlive the voice. The fixtures
 * build the System on the counting allocator and destroy it before counting leftover blocks, and
 * the mixing one drives frames by hand.
 */
#pragma once
// Test helpers of the audio core: a counting allocator that can be made to
// fail, a source plug-in with scripted output, a standard plug-in that
// records what it sees, and a fixture owning a fresh System.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace audio_test {

using namespace xj::audio::core;

// Keeps the address of every block handed out until it is freed, so leaks and wrong frees both
// show up. One mutex guards the set and the counter, as the engine may allocate from more than one
// thread.
class CountingAllocator : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned, unsigned alignment, unsigned) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the failure checks, so failCall = 1 hits the very first request and
        // refused requests count as well.
        ++calls;
        if (failAll || (failName && name && std::strcmp(name, failName) == 0) ||
            (failCall && calls == failCall))
            return nullptr;
        if (alignment < 16) alignment = 16;
        // aligned_alloc wants a size that is a multiple of the alignment. A request of 20 bytes at
        // alignment 16 rounds up to 32, plus 16 extra gives 48; the extra unit also keeps a
        // request of 0 bytes from asking for nothing.
        void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment + alignment);
        // A refused request leaves nothing to give back.
        if (p) live.insert(p);
        return p;
    }
    // Takes no lock itself: the mutex is not recursive and the overload it forwards to locks it.
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!block) return;
        // erase returns 0 for a block that is foreign or already freed, which fails the running
        // test.
        EXPECT_EQ(live.erase(block), 1u) << "freed a block not allocated here";
        std::free(block);
    }
    size_t Live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live.size();
    }
    uint32_t Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }

    // Atomic, so it can be switched while another thread allocates. failName and failCall are
    // plain and should be set before other threads use the allocator.
    std::atomic<bool> failAll{false};
    const char* failName = nullptr;
    uint32_t failCall = 0; // fail exactly this call (1-based)
    uint32_t calls = 0;
    std::set<void*> live;

private:
    std::mutex mutex_;
};

// The ramp signal: distinct 16-bit values for 8192 samples in a row.
inline float RampValue(uint32_t n) {
    // Dividing by a power of two keeps each value exact in a float. The signal climbs from 0 to
    // 8191 / 8192 and starts again at 0 for n = 8192.
    return float(n % 8192u) / 8192.0f;
}

// A source with a scripted signal: each channel c holds values[c] (with ramp
// set, channel 0 holds RampValue of a running sample counter); it hands out at most perPass samples a
// pass and finishes after total samples (0: never).
struct SourceScript {
    uint8_t channels = 1;
    // Indexed by channel, so channels must not exceed 64.
    float values[64] = {};
    bool ramp = false;
    uint32_t perPass = 256;
    uint32_t total = 0;
    bool zeroSuccess = false; // reports success with no sample
    // Zero leaves the plug-in's tail length as Construct set it.
    float tail = 0.0f;
    bool stopWhenDone = false; // Voice::Stop when finished
};

// State of one running source. mProduced is measured against the script's total, mCounter is the
// position in the ramp, and mWanted carries the count from the request call to the process call.
struct TestSource : PlugIn {
    const SourceScript* mScript;
    uint32_t mProduced;
    uint32_t mCounter;
    uint32_t mWanted;
    std::vector<uint32_t>* mRequests;
    std::vector<double>* mVoiceTimes;
};

// The script is required, since creation reads it at once; a null vector switches that log off.
struct TestSourceParams {
    const SourceScript* script;
    std::vector<uint32_t>* requests = nullptr;
    std::vector<double>* voiceTimes = nullptr;
};

inline uint32_t TestSourceSize(const VoiceEntry*) {
    return sizeof(TestSource);
}

inline bool TestSourceCreate(PlugIn* p, const void* params) {
    auto* s = static_cast<TestSource*>(p);
    PlugIn::Construct(s);
    const auto* tp = static_cast<const TestSourceParams*>(params);
    s->mScript = tp->script;
    s->mRequests = tp->requests;
    s->mVoiceTimes = tp->voiceTimes;
    s->mProduced = 0;
    s->mCounter = 0;
    // Gives the process call a usable count even if no request came before it.
    s->mWanted = 256;
    if (s->mScript->tail > 0.0f) s->SetTailLength(s->mScript->tail);
    return true;
}

// Passes the wanted count on unchanged and remembers it, because the process call is not given a
// count of its own.
inline uint32_t TestSourceRequest(PlugIn* p, FrameContext*, bool, uint32_t wanted) {
    auto* s = static_cast<TestSource*>(p);
    if (s->mRequests) s->mRequests->push_back(wanted);
    s->mWanted = wanted;
    return wanted;
}

// Delivers the smallest of the wanted count, perPass and what is left of total. With 256 wanted,
// perPass 100 and total 250, the passes give 100, 100 and 50 samples, and the fourth returns 0 to
// report the end.
inline uint32_t TestSourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<TestSource*>(p);
    const SourceScript& sc = *s->mScript;
    // Logged before the early returns, so passes without samples leave an entry too.
    if (s->mVoiceTimes) s->mVoiceTimes->push_back(ctx->GetVoiceTime());
    // mProduced does not move here, so such a source never reaches its total.
    if (sc.zeroSuccess) {
        ctx->SetSampleCount(0);
        ctx->SetChannelCount(sc.channels);
        return 1;
    }
    uint32_t n = s->mWanted;
    if (n > sc.perPass) n = sc.perPass;
    if (sc.total) {
        if (s->mProduced >= sc.total) {
            if (sc.stopWhenDone) Voice::Stop(s->mVoice);
            return 0;
        }
        if (n > sc.total - s->mProduced) n = sc.total - s->mProduced;
    }
    for (uint32_t c = 0; c < sc.channels; ++c) {
        float* ch = ctx->GetInput()->GetChannel(c);
        for (uint32_t i = 0; i < n; ++i)
            ch[i] = sc.ramp && c == 0 ? RampValue(s->mCounter + i) : sc.values[c];
    }
    s->mCounter += n;
    s->mProduced += n;
    ctx->SetSampleCount(n);
    ctx->SetChannelCount(sc.channels);
    ctx->SetDataRate(ctx->GetSampleRate());
    return 1;
}

inline PlugInDescriptor* TestSourceDescriptor() {
    // Static because the descriptor keeps a pointer to it.
    static const int8_t channels[] = {0, kChannelsFixedByVoice, -1, -1};
    static PlugInDescriptor d = {"TestSource",
                                 TestSourceSize,
                                 TestSourceCreate,
                                 TestSourceRequest,
                                 TestSourceProcess,
                                 channels,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 MakeFourCC('T', 's', 'r', '0'),
                                 PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 0, 0),
                                 0,
                                 1,
                                 0,
                                 0};
    return &d;
}

// A standard plug-in with one attribute that records, per process call, the
// first-frame flag and the attribute value it saw.
struct Probe : PlugIn {
    // Storage for the single attribute; mParameters is pointed at it on creation.
    ParameterSlot mSlot[1];
    std::vector<float>* mSeen;
    std::vector<bool>* mFirstFrames;
    uint32_t* mOrder;
    uint32_t mId;
    std::vector<uint32_t>* mOrderLog;
    uint64_t mCyclesPerCall;
};

// The defaults log nothing and succeed. Several probes can share one orderLog, where their ids
// then show the order in which they ran.
struct ProbeParams {
    std::vector<float>* seen = nullptr;
    std::vector<bool>* firstFrames = nullptr;
    std::vector<uint32_t>* orderLog = nullptr;
    uint32_t id = 0;
    bool failCreate = false;
    float tail = 0.0f;
    bool queueCommandOnCreate = false;
    uint64_t cyclesPerCall = 0; // advances the manual clock, which is the cycle counter
};

inline std::atomic<int>& ProbeShutdowns() {
    static std::atomic<int> count{0};
    return count;
}
inline std::atomic<int>& ProbeCommandRuns() {
    static std::atomic<int> count{0};
    return count;
}
// On the manual clock one nanosecond stands for one cycle; with any other clock the cast gives
// null and nothing happens.
inline void AdvanceCycles(uint64_t ns) {
    if (auto* manual = dynamic_cast<platform::sys::ManualClock*>(&platform::sys::CurrentClock()))
        manual->AdvanceNs(ns);
}

inline uint32_t ProbeSize(const VoiceEntry*) {
    return sizeof(Probe);
}

inline uint32_t ProbeCommand(void*) {
    ++ProbeCommandRuns();
    return 8;
}

inline void ProbeShutdown(PlugIn*) {
    ++ProbeShutdowns();
}

// Replaces only the shutdown entry, to count the calls, and takes the other three from the base
// table.
inline const PlugInOperations kProbeOps = {ProbeShutdown, PlugIn::kBaseOperations.mHandleEvent,
                                           PlugIn::kBaseOperations.mTimerCycles,
                                           PlugIn::kBaseOperations.mDestroy};

inline bool ProbeCreate(PlugIn* p, const void* params) {
    auto* pr = static_cast<Probe*>(p);
    PlugIn::Construct(pr);
    // Set after Construct, so it replaces whatever table was stored there.
    pr->mOperations = &kProbeOps;
    pr->mParameters = pr->mSlot;
    pr->mSlot[0].mFloat = 0.0f;
    const auto* pp = static_cast<const ProbeParams*>(params);
    // Stands in for null parameters. It may live on the stack because only its values are copied
    // out.
    ProbeParams none;
    if (!pp) pp = &none;
    pr->mSeen = pp->seen;
    pr->mFirstFrames = pp->firstFrames;
    pr->mOrderLog = pp->orderLog;
    pr->mId = pp->id;
    pr->mCyclesPerCall = pp->cyclesPerCall;
    if (pp->tail > 0.0f) pr->SetTailLength(pp->tail);
    if (pp->queueCommandOnCreate) CommandBuffer::AppendCall(pr->mSystem, ProbeCommand, pr);
    // Reported last, so a probe told to fail has already done all its setup and may have queued a
    // command. That lets tests check how a half-built voice is undone.
    return !pp->failCreate;
}

inline uint32_t ProbeProcess(PlugIn* p, FrameContext*, bool firstFrame) {
    auto* pr = static_cast<Probe*>(p);
    if (pr->mSeen) pr->mSeen->push_back(pr->mSlot[0].mFloat);
    if (pr->mFirstFrames) pr->mFirstFrames->push_back(firstFrame);
    if (pr->mOrderLog) pr->mOrderLog->push_back(pr->mId);
    // Makes the call appear to cost this many cycles by moving the clock while it runs.
    if (pr->mCyclesPerCall) AdvanceCycles(pr->mCyclesPerCall);
    return 1;
}

inline PlugInDescriptor* ProbeDescriptor() {
    static const int8_t channels[] = {kChannelsAny, kChannelsSameAsInput, -1, -1};
    static PlugInDescriptor d = {"Probe",
                                 ProbeSize,
                                 ProbeCreate,
                                 nullptr,
                                 ProbeProcess,
                                 channels,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 MakeFourCC('P', 'r', 'b', '0'),
                                 PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 1, 1, 0),
                                 0,
                                 0,
                                 0,
                                 0};
    return &d;
}

// A fresh System over a counting allocator; everything is taken down and
// checked for leaks at the end.
class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        // The counters are static and would otherwise carry over from the previous test.
        ProbeShutdowns() = 0;
        ProbeCommandRuns() = 0;
    }
    // The System must go first, since its own blocks are live until then.
    void TearDown() override {
        System::DestroyInstance();
        EXPECT_EQ(allocator.Live(), 0u) << "blocks left after the orderly end";
    }

    // Creates a voice under the lock.
    Voice* MakeVoice(uint8_t priority, std::vector<VoiceEntry> entries, PlugIn*** instances = nullptr) {
        // Voice::Create runs with the engine locked. The entries are a by-value copy that ends
        // with this call, while the parameters they point to belong to the test.
        system->Lock();
        Voice* v = Voice::Create(priority, uint8_t(entries.size()), entries.data(), instances, system);
        system->Unlock();
        return v;
    }

    CountingAllocator allocator;
    System* system = nullptr;
};

// Runs frames without an output thread: Process, then the mix.
class MixFixture : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        system->SetSampleRate(48000.0f);
        context = FrameContext::Create(system);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // Destroyed while the System it was created from still exists, and before the base class
        // counts the live blocks.
        FrameContext::Destroy(context);
        SystemFixture::TearDown();
    }
    // Process comes first because its commands can change the voice list, which is copied
    // afterwards. Time advances only after the mix, so the first frame is mixed at time 0 and the
    // second at one frame duration. Returns the result of MixVoices.
    int Frame() {
        system->Process();
        mix.mEngineTime = system->mTime;
        mix.mVoiceList = system->mVoiceList;
        mix.mSampleRate = system->mSampleRate;
        mix.mVoiceCount = system->mVoiceCount;
        const int r = MixVoices(context, &mix);
        system->AdvanceTime();
        return r;
    }
    // Points into the context's buffer, so read it before the next Frame writes there again.
    const float* Out(uint32_t channel) { return context->GetInput()->GetChannel(channel); }

    FrameContext* context = nullptr;
    // Starts zeroed; Frame refreshes four fields and leaves the others as they are between frames.
    MixContext mix{};
};

} // namespace audio_test
