/*
 * Builds each voice as one memory block, processes the voice list once per frame and releases
 * voices when the measured load passes a budget. Create, Destroy and SetStealValue leave the list
 * alone: they reserve a command record, and its handler does the list or voice work later.
 * MixVoices drives a frame: a voice goes through its source section, then its remaining stages,
 * alone or beside its neighbours, and its cost is averaged at the end. LoadMonitor adds up these
 * averages, compares them with the budget and releases voices until the excess is covered. A
 * released voice keeps its memory until FreeVoice takes it off whichever list holds it.
 */
#include "audio/engine/core/Voice.h"

#include "core/Console.h"
#include "platform/sys/Time.h"

#include <atomic>
#include <cstring>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

// Both record types start with the handler, and the handler receives the whole record. Its return
// value is the record's size, which has to match the size passed to Reserve.
struct VoiceCommand {
    CommandHandler mHandler;
    Voice* mVoice;
};

struct StealValueCommand {
    CommandHandler mHandler;
    Voice* mVoice;
    float mValue;
};

uint32_t RunAddVoice(void* record) {
    Voice* v = static_cast<VoiceCommand*>(record)->mVoice;
    System* s = v->mSystem;
    // Release does not fit a voice that could not be inserted, since it would first try to remove
    // it from the voice list. State and reason are therefore set here, and the voice goes straight
    // to the released list, where FreeVoice can unlink it.
    if (!s->InsertVoice(v)) {
        v->mState = VOICE_RELEASED;
        v->mReleaseReason = RELEASE_LIST_FULL;
        s->PushReleased(v);
    }
    return sizeof(VoiceCommand);
}

uint32_t RunDestroyVoice(void* record) {
    FreeVoice(static_cast<VoiceCommand*>(record)->mVoice);
    return sizeof(VoiceCommand);
}

uint32_t RunSetStealValue(void* record) {
    auto* c = static_cast<StealValueCommand*>(record);
    c->mVoice->mStealValue = c->mValue;
    return sizeof(StealValueCommand);
}

// Ends an instance without freeing memory: the instance lies inside the voice's block and goes
// with it. Shutdown has to come before destroy.
void ShutDownInstance(PlugIn* p) {
    p->mOperations->mShutdown(p);
    p->mOperations->mDestroy(p, 0);
}

// Mean of the new measurement and the two before it. With both history entries at 51200 and a
// measurement of 60000, the average becomes about 54133.
void UpdateCycleAverage(float* average, float* history, uint32_t* index, uint32_t measured) {
    const float m = float(measured);
    *average = 0.33333334f * (history[0] + history[1] + m);
    // The index alternates between 0 and 1, so the new value replaces the older of the two
    // entries, after the average has used it.
    history[*index] = m;
    *index = 1u - *index;
}

// Runs the voice's source section until it has produced 256 samples (or
// cannot produce more); the frame ends up in the input set.
int RunSourceSection(Voice* v, FrameContext* ctx, MixContext* mix) {
    PlugIn** instances = v->GetInstances();
    const uint32_t last = v->mLastSourceIndex;
    uint32_t produced = 0;
    int result = 1;
    // Rate and channel count of the last pass that delivered samples. A failing pass may already
    // have changed the context's values, so they are restored from here when the frame is padded.
    float keptRate = ctx->mSampleRate;
    uint8_t keptChannels = ctx->mChannelCount;
    bool firstPass = true;
    uint32_t emptyPasses = 0;

    while (produced < kFrameSamples) {
        // One reading of the cycle counter ends each call's count and starts
        // the next one's.
        uint32_t stamp = ReadCycles32();
        ctx->mRateFactor = 1.0f;
        uint32_t wanted = kFrameSamples - produced;
        uint32_t firstWanted = wanted;
        // Requests run backwards, from the last source stage to stage 0: each stage is told how
        // many samples the one after it needs and answers how many it needs itself. If 100 samples
        // are missing and a stage answers 200, the stage before it is asked for 200.
        for (int32_t i = int32_t(last); i >= 0; --i) {
            PlugIn* p = instances[i];
            // What stage 0 is asked for is also the length of the silence that replaces a source
            // that has ended, so the later stages get the input they requested.
            if (i == 0) firstWanted = wanted;
            const uint32_t need =
                v->mSlots[i].mRequestSamples(p, ctx, uint32_t(i) > v->mCompletedCount, wanted);
            // Cleared in the first pass only; later passes of the same frame add to the count.
            if (firstPass) p->mCycles = 0;
            const uint32_t now = ReadCycles32();
            p->mCycles += now - stamp;
            stamp = now;
            // A pass hands on at most one frame's worth of samples, so a larger need is capped and
            // met over several passes.
            wanted = need < kFrameSamples ? need : kFrameSamples;
        }
        firstPass = false;

        bool ok = true;
        for (uint32_t i = 0; i <= last; ++i) {
            PlugIn* p = instances[i];
            // The flag is true for stages with an index above mCompletedCount. After a frame in
            // which all stages ran, the count equals mPlugInCount and no stage gets it.
            const uint32_t r = v->mSlots[i].mProcess(p, ctx, i > v->mCompletedCount);
            const uint32_t now = ReadCycles32();
            p->mCycles += now - stamp;
            stamp = now;
            if (r == 0) {
                // A stage returning 0 does not end the pass while the tail lasts: silence takes
                // the place of its output and the stages after it still run. Only when the tail is
                // used up does the pass fail.
                if (RunSilenceTail(v, p, ctx, firstWanted) == 0) {
                    ok = false;
                    break;
                }
                // Read again so that the time spent writing silence is not charged to the next
                // stage.
                stamp = ReadCycles32();
            } else if (i == 0) {
                // Sound from stage 0 restarts the tail count, so a source that pauses and resumes
                // gets its full tail again.
                v->mSilenceProduced = 0.0f;
            }
        }

        uint32_t n = ctx->mSampleCount;
        // A source may spend one pass announcing a new rate or channel count
        // without a sample (a player joining requests); a second such pass in
        // a row ends the frame like a failed one, so the audio thread never
        // loops for ever.
        if (ok && n == 0) {
            if (++emptyPasses > 1)
                ok = false;
            else
                continue;
        } else {
            emptyPasses = 0;
        }
        if (ok) {
            // A pass may return more than is still missing; the cut keeps the copy inside the
            // accumulator. With 200 samples produced and 100 delivered, 56 are taken.
            if (n > kFrameSamples - produced) n = kFrameSamples - produced;
            uint32_t c = ctx->mChannelCount;
            if (c > kMaxChannels) c = kMaxChannels;
            for (uint32_t ch = 0; ch < c; ++ch)
                std::memcpy(ctx->mAccumulator->GetChannel(ch) + produced, ctx->mInput->GetChannel(ch),
                            n * sizeof(float));
            keptRate = ctx->mSampleRate;
            keptChannels = uint8_t(c);
            // Moves the voice's time on by what this pass delivered, so the next pass works at its
            // own position within the frame. StartVoice sets the time back afterwards.
            ctx->mVoiceTime += double(n) / double(mix->mSampleRate);
            produced += n;
        } else {
            // A source that ends in mid-frame still gives a valid frame: the rest is zeroed and
            // the result stays 1. The result is 0 only if no pass delivered anything.
            if (produced > 0) {
                for (uint32_t ch = 0; ch < keptChannels; ++ch)
                    std::memset(ctx->mAccumulator->GetChannel(ch) + produced, 0,
                                (kFrameSamples - produced) * sizeof(float));
                ctx->mSampleRate = keptRate;
                ctx->mChannelCount = keptChannels;
                result = 1;
            } else {
                result = 0;
            }
            break;
        }
    }

    const uint32_t channels = ctx->mChannelCount <= kMaxChannels ? ctx->mChannelCount : kMaxChannels;
    // Passes use the input and output sets as working space, so the finished frame is gathered in
    // the third set and copied out only now. The swap then makes it the input of the first
    // standard stage.
    for (uint32_t ch = 0; ch < channels; ++ch)
        std::memcpy(ctx->mOutput->GetChannel(ch), ctx->mAccumulator->GetChannel(ch),
                    kFrameSamples * sizeof(float));
    ctx->SwapBuffers();
    ctx->mSampleCount = kFrameSamples;
    return result;
}

} // namespace

// ---- FrameContext ----------------------------------------------------------

FrameContext* FrameContext::Create(System* system) {
    auto* ctx = static_cast<FrameContext*>(
        system->Allocate(sizeof(FrameContext), "xj::audio::core::FrameContext", 128));
    if (!ctx) return nullptr;
    // Zeroing also clears the lane pointers, which Destroy and MakeLaneContexts read to tell which
    // lane contexts exist.
    std::memset(static_cast<void*>(ctx), 0, sizeof(FrameContext));
    ctx->mSystem = system;
    ctx->mRateFactor = 1.0f;
    ctx->mSampleCount = kFrameSamples;
    ctx->ResetBufferSets();
    return ctx;
}

void FrameContext::Destroy(FrameContext* context) {
    if (!context || !context->mSystem) return;
    // Lane contexts belong to the context that created them. They are freed first because the
    // pointers to them are stored inside it.
    for (FrameContext* lane : context->mLanes)
        if (lane) lane->mSystem->Free(lane);
    context->mSystem->Free(context);
}

void FrameContext::ResetBufferSets() {
    for (uint32_t i = 0; i < 3; ++i) {
        mSets[i].mSystem = mSystem;
        mSets[i].mData = mBuffers[i];
        mSets[i].mStartOffset = 0;
        mSets[i].mChannelStride = uint16_t(kFrameSamples);
        mSets[i].mChannelCapacity = uint8_t(kMaxChannels);
    }
    // Stages swap these roles as they run, so they are put back to a fixed start before a new mix
    // or group.
    mInput = &mSets[0];
    mOutput = &mSets[1];
    mAccumulator = &mSets[2];
}

// ---- Lane processes --------------------------------------------------------

namespace {

struct LaneEntry {
    std::atomic<const PlugInDescriptor*> mDescriptor;
    std::atomic<LaneProcessFunction> mProcess;
};
constexpr uint32_t kLaneEntries = 64;
LaneEntry gLaneEntries[kLaneEntries];
std::atomic<uint32_t> gLaneEntryCount{0};

} // namespace

bool RegisterLaneProcess(const PlugInDescriptor* descriptor, LaneProcessFunction process) {
    if (!descriptor || !process || FindLaneProcess(descriptor)) return true;
    // The atomic increment gives each caller its own entry. The counter keeps growing once the
    // table is full, which is why FindLaneProcess clamps it to 64 before looping.
    const uint32_t at = gLaneEntryCount.fetch_add(1, std::memory_order_relaxed);
    if (at >= kLaneEntries) return true; // full: such voices run alone
    // The function is stored first and the descriptor published with release order. A reader that
    // finds the descriptor with its acquire load therefore also sees the function; in the other
    // order it could read a null one.
    gLaneEntries[at].mProcess.store(process, std::memory_order_relaxed);
    gLaneEntries[at].mDescriptor.store(descriptor, std::memory_order_release);
    return true;
}

LaneProcessFunction FindLaneProcess(const PlugInDescriptor* descriptor) {
    uint32_t count = gLaneEntryCount.load(std::memory_order_relaxed);
    if (count > kLaneEntries) count = kLaneEntries;
    for (uint32_t i = 0; i < count; ++i)
        if (gLaneEntries[i].mDescriptor.load(std::memory_order_acquire) == descriptor)
            return gLaneEntries[i].mProcess.load(std::memory_order_relaxed);
    return nullptr;
}

void ProcessLanesInTurn(PlugIn* const* instances, FrameContext* const* contexts, const bool* first,
                        uint32_t lanes, uint32_t* results) {
    for (uint32_t l = 0; l < lanes; ++l)
        results[l] = instances[l]->mDescriptor->mProcess(instances[l], contexts[l], first[l]);
}

// ---- Voice -----------------------------------------------------------------

Voice* Voice::Create(uint8_t priority, uint8_t plugInCount, const VoiceEntry* entries, PlugIn*** outInstances,
                     System* system) {
    if (!system || (plugInCount > 0 && !entries)) return nullptr;
    // Block layout: the header, the instance pointers right behind it (GetInstances relies on
    // that), the slots aligned to 8, then the instances aligned to 16.
    const uint32_t slotsOffset = AlignUp(uint32_t(sizeof(Voice) + plugInCount * sizeof(PlugIn*)), 8);
    uint32_t size = slotsOffset + plugInCount * uint32_t(sizeof(VoiceSlot));
    uint32_t instanceOffsets[256];
    uint32_t instanceSizes[256];
    // Checks all entries and adds up their sizes before anything is allocated, so a bad entry can
    // return without cleaning up.
    for (uint32_t i = 0; i < plugInCount; ++i) {
        const PlugInDescriptor* d = entries[i].mDescriptor;
        if (!d || !d->mInstanceSize || !d->mCreate || !d->mProcess ||
            (d->GetStageKind() <= PLUGINTYPE_INPUT_PROCESS && !d->mRequestSamples)) {
            ConsolePrintf("xj::audio::core::Voice::Create: entry %u has no usable descriptor\n", i);
            return nullptr;
        }
        const uint32_t instanceSize = d->mInstanceSize(&entries[i]);
        // The size is kept in a 16-bit slot field, hence the upper limit; the lower one leaves
        // room for the PlugIn header that is filled in below.
        if (instanceSize > 0xFFFFu || instanceSize < sizeof(PlugIn)) {
            ConsolePrintf("xj::audio::core::Voice::Create: %s asks for a %u-byte instance\n", d->mName,
                          instanceSize);
            return nullptr;
        }
        instanceSizes[i] = instanceSize;
        LayoutNext(&instanceOffsets[i], &size, instanceSize, 16);
    }

    auto* block = static_cast<uint8_t*>(system->Allocate(size, nullptr, 16));
    if (!block) return nullptr;
    auto* v = reinterpret_cast<Voice*>(block);
    // An assumed cost for a voice that has not run yet, so the load check counts it from the
    // start. Measurements push it out after three frames.
    v->mAverageCycles = 51200.0f;
    v->mCycleHistory[0] = v->mCycleHistory[1] = 51200.0f;
    v->mHistoryIndex = 0;
    v->mSystem = system;
    v->mName = "Unknown";
    v->mSlots = reinterpret_cast<VoiceSlot*>(block + slotsOffset);
    v->mReleaseNext = v->mReleasePrev = nullptr;
    v->mGain = 1.0f;
    v->mTailLength = 0.0f;
    v->mSilenceProduced = 0.0f;
    v->mTailTarget = 0.0f;
    v->mCreationFrame = system->mFrameCounter;
    v->mStealValue = 100.0f;
    v->mLastCycles = 0;
    v->mBlockSize = size;
    v->mPlugInCount = plugInCount;
    v->mCompletedCount = 0;
    v->mLastSourceIndex = kNoSourceSection;
    v->mState = VOICE_PLAYING;
    v->mPriority = priority;
    v->mReleaseReason = RELEASE_NONE;
    PlugIn** instances = v->GetInstances();
    for (uint32_t i = 0; i < plugInCount; ++i)
        instances[i] = nullptr;

    // Commands a create function queues (a registration, say) belong to this
    // voice; a failed creation takes them back with it.
    const uint32_t commandMark = system->mCommandWriteOffset;
    bool failed = false;
    for (uint32_t i = 0; i < plugInCount && !failed; ++i) {
        const VoiceEntry& e = entries[i];
        const PlugInDescriptor* d = e.mDescriptor;
        // Ends up as the index of the last source-kind entry; stages 0 up to it form the source
        // section. With at most 255 plug-ins an index reaches 254, so it cannot be mistaken for
        // kNoSourceSection.
        if (d->GetStageKind() <= PLUGINTYPE_INPUT_PROCESS) v->mLastSourceIndex = uint8_t(i);
        v->mSlots[i].mInstanceSize = uint16_t(instanceSizes[i]);
        v->mSlots[i].mRequestSamples = nullptr;
        v->mSlots[i].mProcess = nullptr;
        v->mSlots[i].mLaneProcess = nullptr;
        auto* p = reinterpret_cast<PlugIn*>(block + instanceOffsets[i]);
        // Cleared before construction, because a create function that fails is still followed by
        // shutdown and destroy on the same instance, which then find zeros in whatever was not
        // set.
        std::memset(static_cast<void*>(p), 0, instanceSizes[i]);
        PlugIn::Construct(p);
        p->mSystem = system;
        p->mVoice = v;
        p->mDescriptor = d;
        p->mLatency = 0.0f;
        p->mTailLength = 0.0f;
        p->mCycles = 0;
        p->mInputChannels = i > 0 ? entries[i - 1].mOutputChannels : 0;
        p->mOutputChannels = e.mOutputChannels;
        if (!d->mCreate(p, e.mCreationParameters)) {
            // The failed instance is not in the pointer array yet, so it is ended by itself; the
            // earlier ones follow in reverse order of creation.
            ShutDownInstance(p);
            for (int32_t j = int32_t(i) - 1; j >= 0; --j)
                ShutDownInstance(instances[j]);
            failed = true;
            break;
        }
        instances[i] = p;
        v->mSlots[i].mRequestSamples = d->mRequestSamples;
        v->mSlots[i].mProcess = d->mProcess;
        v->mSlots[i].mLaneProcess = FindLaneProcess(d);
    }
    VoiceCommand* add = nullptr;
    if (!failed) {
        add = static_cast<VoiceCommand*>(CommandBuffer::Reserve(system, sizeof(VoiceCommand)));
        if (!add) {
            for (int32_t j = int32_t(plugInCount) - 1; j >= 0; --j)
                ShutDownInstance(instances[j]);
            failed = true;
        }
    }
    if (failed) {
        // Going back to the mark drops everything queued since then, including commands that point
        // into the block freed on the next line. It relies on no one else queuing in the meantime,
        // which the System lock provides.
        system->mCommandWriteOffset = commandMark;
        system->Free(block);
        return nullptr;
    }
    // The record is filled in last, when nothing can fail any more. The voice joins the list once
    // this command runs.
    add->mHandler = RunAddVoice;
    add->mVoice = v;
    if (outInstances) *outInstances = instances;
    return v;
}

bool Voice::Destroy(Voice* voice) {
    auto* c = static_cast<VoiceCommand*>(CommandBuffer::Reserve(voice->mSystem, sizeof(VoiceCommand)));
    // On false nothing was queued and the voice is still alive and owned by the caller.
    if (!c) return false;
    c->mHandler = RunDestroyVoice;
    c->mVoice = voice;
    return true;
}

bool Voice::SetStealValue(Voice* voice, float value) {
    auto* c =
        static_cast<StealValueCommand*>(CommandBuffer::Reserve(voice->mSystem, sizeof(StealValueCommand)));
    if (!c) return false;
    c->mHandler = RunSetStealValue;
    c->mVoice = voice;
    c->mValue = value;
    return true;
}

void Voice::Stop(Voice* voice) {
    // Acts on a playing voice only, so a repeated stop does not reset the tail target and a
    // released voice is not revived.
    if (voice->mState != VOICE_PLAYING) return;
    voice->mState = VOICE_STOPPING;
    voice->mTailTarget = voice->mTailLength;
}

void Voice::Release(Voice* voice, uint8_t reason) {
    // Guards against a second push, which would link the voice into the released list twice.
    if (voice->mState == VOICE_RELEASED) return;
    voice->mState = VOICE_RELEASED;
    // The costs are cleared so that a released voice no longer shows any load. Callers that need
    // its average must read it first, as StealVoices does.
    voice->mAverageCycles = 0.0f;
    voice->mCycleHistory[0] = voice->mCycleHistory[1] = 0.0f;
    voice->mLastCycles = 0;
    voice->mReleaseReason = reason;
    PlugIn** instances = voice->GetInstances();
    for (uint32_t i = 0; i < voice->mPlugInCount; ++i)
        instances[i]->mCycles = 0;
    voice->mSystem->RemoveVoice(voice);
    voice->mSystem->PushReleased(voice);
}

void FreeVoice(Voice* voice) {
    PlugIn** instances = voice->GetInstances();
    for (uint32_t i = 0; i < voice->mPlugInCount; ++i)
        ShutDownInstance(instances[i]);
    System* s = voice->mSystem;
    // A voice sits on one of two lists. If the voice list did not hold it, it is on the released
    // list and has to be unlinked there before its memory goes.
    if (!s->RemoveVoice(voice)) s->UnlinkReleased(voice);
    s->Free(voice);
}

int RunSilenceTail(Voice* voice, PlugIn* instance, FrameContext* context, uint32_t samples) {
    // The target only grows here: a tail that became longer after Stop is still played out in
    // full.
    if (voice->mTailLength > voice->mTailTarget) voice->mTailTarget = voice->mTailLength;
    // Lengths are in samples. With a tail of 600 and calls for 256, the calls find 0, 256 and 512
    // produced and write silence; the fourth finds 768 and returns 0. A voice without a tail
    // returns 0 at once.
    if (voice->mTailTarget <= voice->mSilenceProduced) {
        // Back to 0, so the stages after stage 0 get the first-call flag when the voice sounds
        // again.
        voice->mCompletedCount = 0;
        return 0;
    }
    if (samples > kFrameSamples) samples = kFrameSamples;
    voice->mSilenceProduced += float(samples);
    const uint32_t channels =
        instance->mOutputChannels <= kMaxChannels ? instance->mOutputChannels : kMaxChannels;
    for (uint32_t ch = 0; ch < channels; ++ch)
        std::memset(context->mInput->GetChannel(ch), 0, samples * sizeof(float));
    context->mSampleCount = samples;
    return 1;
}

namespace {

// Denormal results become zero and denormal operands count as zero while the
// voices run: a decaying tail (a delay's feedback, a filter's state) that
// reaches the denormal range costs the time of any other sample, and what is
// heard does not change. The caller's setting comes back afterwards.
class FlushDenormals {
public:
    // The old control word is saved before the two bits are added, and the destructor restores it
    // whole.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr uint32_t kFlushToZero = 0x8000;
    static constexpr uint32_t kDenormalsAreZero = 0x0040;
    uint32_t saved_;
};

} // namespace

namespace {

// Runs stages from..end-1 of a voice alone; true when each of them ran (none
// ended the voice's frame).
bool RunStages(Voice* v, FrameContext* ctx, uint32_t from) {
    // A voice made of source stages alone has nothing left to run and counts as complete.
    if (from >= v->mPlugInCount) return true;
    PlugIn** instances = v->GetInstances();
    // One reading of the cycle counter ends each stage's count and starts
    // the next one's.
    uint32_t stamp = ReadCycles32();
    for (uint32_t p = from; p < v->mPlugInCount; ++p) {
        PlugIn* inst = instances[p];
        const uint32_t r = v->mSlots[p].mProcess(inst, ctx, p > v->mCompletedCount);
        bool stop = false;
        if (r == 0) {
            // Unlike in the source section, the silence here is always a full frame.
            if (RunSilenceTail(v, inst, ctx, kFrameSamples) == 0) stop = true;
        } else if (p == 0) {
            v->mSilenceProduced = 0.0f;
        }
        const uint32_t now = ReadCycles32();
        // Assigned, not added: a standard stage runs once per frame, while a source stage may run
        // in several passes.
        inst->mCycles = now - stamp;
        stamp = now;
        if (stop) return false;
    }
    return true;
}

// The voice's source section, if it has one; the first standard stage in
// *first. Returns the section's result (1 without a section).
int StartVoice(Voice* v, FrameContext* ctx, MixContext* mix, uint32_t* first) {
    ctx->mRateFactor = 1.0f;
    *first = 0;
    int result = 1;
    if (v->mLastSourceIndex != kNoSourceSection) {
        // The section advances the time pass by pass, so it starts from the engine time and the
        // standard stages get the engine time again.
        ctx->mVoiceTime = mix->mEngineTime;
        result = RunSourceSection(v, ctx, mix);
        *first = uint32_t(v->mLastSourceIndex) + 1;
    }
    ctx->mVoiceTime = mix->mEngineTime;
    return result;
}

void FinishVoice(Voice* v, uint32_t cycles) {
    v->mLastCycles = cycles;
    UpdateCycleAverage(&v->mAverageCycles, v->mCycleHistory, &v->mHistoryIndex, v->mLastCycles);
}

int MixVoice(Voice* v, FrameContext* ctx, MixContext* mix) {
    const uint32_t voiceStart = ReadCycles32();
    uint32_t first = 0;
    const int result = StartVoice(v, ctx, mix, &first);
    // The count rises only when the whole chain ran. If the source section returns 0, the standard
    // stages are skipped for this frame.
    if (result == 1 && RunStages(v, ctx, first)) v->mCompletedCount = v->mPlugInCount;
    FinishVoice(v, ReadCycles32() - voiceStart);
    return result;
}

// A voice may run beside others when its source section touches nothing
// shared and its first standard stage has a lane process.
bool CanRunSideBySide(const Voice* v) {
    // Without a source section the first standard stage is stage 0. A voice with no standard stage
    // has nothing to share and is turned down.
    const uint32_t first = v->mLastSourceIndex == kNoSourceSection ? 0 : uint32_t(v->mLastSourceIndex) + 1;
    if (first >= v->mPlugInCount) return false;
    for (uint32_t p = 0; p <= first; ++p)
        if (!v->mSlots[p].mLaneProcess) return false;
    return true;
}

std::atomic<bool> gSideBySide{true};

bool MakeLaneContexts(FrameContext* ctx, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Lane contexts are made when first needed and kept for later frames. After a failure
        // those already made stay, and the caller mixes the voice alone.
        if (ctx->mLanes[i]) continue;
        ctx->mLanes[i] = FrameContext::Create(ctx->mSystem);
        if (!ctx->mLanes[i]) return false;
    }
    return true;
}

// Voices v[0..n-1] side by side; returns the last one's result.
int MixGroup(Voice* const* voices, uint32_t n, FrameContext* ctx, MixContext* mix) {
    FrameContext* contexts[kMixLanes];
    uint32_t cycles[kMixLanes], next[kMixLanes];
    int results[kMixLanes];
    bool live[kMixLanes], whole[kMixLanes];
    for (uint32_t i = 0; i < n; ++i) {
        // The last voice runs in the caller's context, so that it ends up
        // holding the last voice's frame.
        FrameContext* c = i + 1 == n ? ctx : ctx->mLanes[i];
        if (c != ctx) {
            c->mMixContext = mix;
            // The caller's own context is left as it is, since MixVoices has already reset it and
            // earlier voices may have run in it.
            c->ResetBufferSets();
        }
        contexts[i] = c;
    }
    // One reading of the cycle counter ends each count and starts the next.
    uint32_t stamp = ReadCycles32();
    for (uint32_t i = 0; i < n; ++i) {
        results[i] = StartVoice(voices[i], contexts[i], mix, &next[i]);
        const uint32_t now = ReadCycles32();
        cycles[i] = now - stamp;
        stamp = now;
        live[i] = results[i] == 1;
        whole[i] = live[i];
    }
    // Stage by stage: each round runs the next stage of every voice whose
    // stage has the same lane process as the first such voice's.
    for (;;) {
        LaneProcessFunction process = nullptr;
        PlugIn* instances[kMixLanes];
        FrameContext* laneContexts[kMixLanes];
        bool first[kMixLanes];
        uint32_t lanes[kMixLanes], laneResults[kMixLanes];
        uint32_t m = 0;
        for (uint32_t i = 0; i < n; ++i) {
            Voice* v = voices[i];
            // Voices that have ended or have no stage left sit out the round.
            if (!live[i] || next[i] >= v->mPlugInCount) continue;
            const VoiceSlot& slot = v->mSlots[next[i]];
            PlugIn* inst = v->GetInstances()[next[i]];
            // A lane process stands for the descriptor's process function.
            const LaneProcessFunction f =
                slot.mProcess == inst->mDescriptor->mProcess ? slot.mLaneProcess : nullptr;
            // The first eligible voice picks the function and others join if theirs is the same.
            // For next stages using F, G, F, this round runs voices 0 and 2, while voice 1 waits
            // for a later round or leads one itself.
            if (!f || (process && f != process)) continue;
            process = f;
            instances[m] = inst;
            laneContexts[m] = contexts[i];
            first[m] = next[i] > v->mCompletedCount;
            // Lanes are packed, so this maps a lane back to its voice: in that example lane 1 is
            // voice 2.
            lanes[m++] = i;
        }
        // Each round moves at least one voice forward, so the loop ends once the remaining stages
        // have no usable lane process.
        if (m == 0) break;
        process(instances, laneContexts, first, m, laneResults);
        const uint32_t now = ReadCycles32();
        // The lanes cannot be timed separately, so they share the round equally: 10000 cycles for
        // 4 lanes count as 2500 each.
        const uint32_t share = (now - stamp) / m;
        stamp = now;
        bool tail = false;
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t i = lanes[k];
            Voice* v = voices[i];
            PlugIn* inst = instances[k];
            if (laneResults[k] == 0) {
                tail = true;
                // An ended voice drops out of later rounds, and its completed count is not raised
                // below; the other lanes carry on.
                if (RunSilenceTail(v, inst, contexts[i], kFrameSamples) == 0) live[i] = whole[i] = false;
            } else if (next[i] == 0) {
                v->mSilenceProduced = 0.0f;
            }
            inst->mCycles = share;
            cycles[i] += share;
            ++next[i];
        }
        if (tail) stamp = ReadCycles32(); // a silence tail is not the round's
    }
    // What is left of each voice, in list order.
    for (uint32_t i = 0; i < n; ++i) {
        Voice* v = voices[i];
        uint32_t rest = 0; // a voice whose stages all ran side by side has none left
        if (live[i] && next[i] < v->mPlugInCount) {
            const uint32_t start = ReadCycles32();
            if (!RunStages(v, contexts[i], next[i])) whole[i] = false;
            rest = ReadCycles32() - start;
        }
        // RunSilenceTail has already set the count to 0 for a voice whose tail ended here, and
        // that value must stand.
        if (whole[i]) v->mCompletedCount = v->mPlugInCount;
        FinishVoice(v, cycles[i] + rest);
    }
    return results[n - 1];
}

} // namespace

bool SetVoicesSideBySide(bool enabled) {
    return gSideBySide.exchange(enabled);
}

int MixVoices(FrameContext* ctx, MixContext* mix) {
    const FlushDenormals flush;
    // Read once, so a change made during a mix takes effect with the next call and one frame is
    // not mixed in both ways.
    const bool sideBySide = gSideBySide.load(std::memory_order_relaxed);
    const uint32_t mixStart = ReadCycles32();
    ctx->ResetBufferSets();
    ctx->mMixContext = mix;
    int result = 0;
    uint32_t vi = 0;
    while (vi < mix->mVoiceCount) {
        Voice* group[kMixLanes];
        uint32_t n = 0;
        // Only neighbours in the list are grouped, which keeps the list order. The group ends at
        // the first voice that must run alone.
        while (sideBySide && n < kMixLanes && vi + n < mix->mVoiceCount &&
               CanRunSideBySide(mix->mVoiceList[vi + n].mVoice)) {
            group[n] = mix->mVoiceList[vi + n].mVoice;
            ++n;
        }
        // A group of one gains nothing. If the lane contexts cannot be made, just the first voice
        // runs alone and the grouping starts again from the next.
        if (n >= 2 && MakeLaneContexts(ctx, n - 1)) {
            result = MixGroup(group, n, ctx, mix);
            vi += n;
        } else {
            result = MixVoice(mix->mVoiceList[vi].mVoice, ctx, mix);
            ++vi;
        }
    }
    ctx->mMixCycles = ReadCycles32() - mixStart;
    return result;
}

// ---- LoadMonitor -----------------------------------------------------------

void LoadMonitor::Init(System* system) {
    mSystem = system;
    Reset();
    const double frequency = double(platform::sys::PerformanceFrequency());
    // A starting value until Update has measured a full second. A counter frequency below 1e9,
    // such as 1e7, is raised to 1e9.
    system->mCpuRate = float(frequency < 1.0e9 ? 1.0e9 : frequency);
}

void LoadMonitor::Reset() {
    mMillisecondStamp = platform::sys::MultimediaTimeMs();
    mCycleStamp = platform::sys::CycleCounter();
    mStopwatch.mAccumulated = 0;
    mStopwatch.mStart = 0;
    mAverageCycles = 0.0f;
    mCycleHistory[0] = mCycleHistory[1] = 0.0f;
    mHistoryIndex = 0;
}

void LoadMonitor::Update() {
    mStopwatch.Stop();
    const uint32_t start = ReadCycles32();
    UpdateCycleAverage(&mAverageCycles, mCycleHistory, &mHistoryIndex, mStopwatch.mAccumulated);
    mStopwatch.mAccumulated = 0;
    mStopwatch.Start();
    System* s = mSystem;
    const uint32_t now = platform::sys::MultimediaTimeMs();
    // The unsigned difference stays right when the millisecond clock wraps around.
    const uint32_t elapsed = now - mMillisecondStamp;
    if (elapsed >= 1000u) {
        const uint64_t cycles = platform::sys::CycleCounter();
        // Cycles per second over the actual interval: 3.3e9 cycles in 1100 ms give 3e9.
        s->mCpuRate = float(double(cycles - mCycleStamp) / double(elapsed) * 1000.0);
        mCycleStamp = cycles;
        mMillisecondStamp = now;
    }
    if (s->mCpuBudget < 100.0f && s->mSampleRate > 0.0f) {
        // 0.390625 is 100 / 256, so this is the given percentage of the cycles in one 256-sample
        // frame. At 3e9 cycles per second, 48000 Hz and 80 %, it is 3e9 / 18750 * 80 = 12.8
        // million. A budget of 100 or more turns the check off.
        const float budget = s->mCpuRate / (s->mSampleRate * 0.390625f) * s->mCpuBudget;
        const float excess = TotalCycles() - budget;
        if (excess > 0.0f) StealVoices(excess);
    }
    mStopwatch.Stop();
    s->mLoadCheckCycles = ReadCycles32() - start;
}

float LoadMonitor::TotalCycles() const {
    // The monitor's own average is added to those of the listed voices, so both count against the
    // budget.
    float total = mAverageCycles;
    for (uint32_t i = 0; i < mSystem->mVoiceCount; ++i)
        total += mSystem->mVoiceList[i].mVoice->mAverageCycles;
    return total;
}

void LoadMonitor::StealVoices(float excessCycles) {
    while (excessCycles > 0.0f) {
        Voice* v = FindVoiceToSteal();
        if (!v) break;
        // Subtracted before Release, which clears the average. With an excess of 90000 and voices
        // of 51200 each, the first leaves 38800 and the second ends the loop.
        excessCycles -= v->mAverageCycles;
        Voice::Release(v, RELEASE_STOLEN);
    }
}

Voice* LoadMonitor::FindVoiceToSteal() const {
    System* s = mSystem;
    Voice* best = nullptr;
    uint32_t bestFrame = 0;
    for (uint32_t i = 0; i < s->mVoiceCount; ++i) {
        Voice* v = s->mVoiceList[i].mVoice;
        if (v->mState == VOICE_RELEASED) continue;
        // A voice created in the frame just before this one counts as frame 0.
        const uint32_t frame = v->mCreationFrame == s->mFrameCounter - 1 ? 0u : v->mCreationFrame;
        // The lowest steal value goes first, and on a tie the lowest frame. At frame counter 500,
        // a voice from frame 499 counts as 0 and so goes before one from frame 120.
        if (!best || v->mStealValue < best->mStealValue ||
            (v->mStealValue == best->mStealValue && frame < bestFrame)) {
            best = v;
            bestFrame = frame;
        }
    }
    // A value of 100 or more exempts a voice. That is what Create sets, so a voice can be stolen
    // only after SetStealValue has lowered it.
    return best && best->mStealValue < 100.0f ? best : nullptr;
}

} // namespace xj::audio::core
