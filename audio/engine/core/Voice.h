#pragma once
// Voices: chains of plug-in instances held in one memory block, kept in a
// list sorted by priority and processed once per frame. A voice's source
// section (its plug-ins of stage kinds 0-3) produces exactly 256 samples in
// as many passes as it takes; the standard plug-ins after it turn the frame
// into another. The load monitor measures the audio thread and releases
// voices when a CPU budget below 100 % is exceeded.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

// The caller's description of one plug-in of a voice.
struct VoiceEntry {
    const void* mCreationParameters;
    const PlugInDescriptor* mDescriptor;
    uint8_t mOutputChannels;
};

// One stage for several voices side by side: instances[l] (lane l) runs in
// contexts[l] as its process function would, `first[l]` the flag its process
// call would get, its return value in results[l]. The lanes' voices are
// distinct; their instances may be of different descriptors that registered
// the same function.
using LaneProcessFunction = void (*)(PlugIn* const* instances, FrameContext* const* contexts,
                                     const bool* first, uint32_t lanes, uint32_t* results);

// Marks a descriptor whose instances touch nothing but their own state and
// their frame context (no buses, no other voice), so that voices made of such
// plug-ins may run side by side, with `process` doing one stage for several
// voices. Registered once per descriptor (later calls are ignored); returns
// true. Up to 64 descriptors.
bool RegisterLaneProcess(const PlugInDescriptor* descriptor, LaneProcessFunction process);
// The function registered for a descriptor; null if none.
LaneProcessFunction FindLaneProcess(const PlugInDescriptor* descriptor);
// The lane process of plug-ins with nothing to share between lanes: each
// lane's process function in turn.
void ProcessLanesInTurn(PlugIn* const* instances, FrameContext* const* contexts, const bool* first,
                        uint32_t lanes, uint32_t* results);

struct VoiceSlot {
    RequestSamplesFunction mRequestSamples;
    ProcessFunction mProcess;
    LaneProcessFunction mLaneProcess; // null: the voice runs alone
    uint16_t mInstanceSize;
};

enum VoiceState : uint8_t { VOICE_PLAYING = 0, VOICE_STOPPING = 1, VOICE_RELEASED = 2 };

enum VoiceReleaseReason : uint8_t {
    RELEASE_NONE = 0,
    RELEASE_LIST_FULL = 1, // the voice list could not grow
    RELEASE_STOLEN = 2,    // stolen for load
    RELEASE_FINISHED = 3,
};

constexpr uint8_t kNoSourceSection = 255;

class Voice {
public:
    // Builds the voice and its instances at once and queues its addition to
    // the voice list (processing starts at the next frame). Call under the
    // System lock. Null when out of memory, when a create function fails or
    // when the add command does not fit; nothing is left behind then.
    static Voice* Create(uint8_t priority, uint8_t plugInCount, const VoiceEntry* entries,
                         PlugIn*** outInstances, System* system);
    // Queues the destruction; the caller must not touch the voice afterwards.
    static bool Destroy(Voice* voice);
    static bool SetStealValue(Voice* voice, float value);
    // Audio thread: a playing voice starts stopping after its tail.
    static void Stop(Voice* voice);
    // Audio thread: takes the voice out of the list and onto the released
    // list.
    static void Release(Voice* voice, uint8_t reason);

    void SetName(const char* name) { mName = name; }
    PlugIn** GetInstances() { return reinterpret_cast<PlugIn**>(this + 1); }
    PlugIn* GetInstance(uint32_t index) { return GetInstances()[index]; }

    float mAverageCycles;
    float mCycleHistory[2];
    uint32_t mHistoryIndex;
    System* mSystem;
    const char* mName;
    VoiceSlot* mSlots;
    Voice* mReleaseNext;
    Voice* mReleasePrev;
    float mGain;
    float mTailLength;
    float mSilenceProduced;
    float mTailTarget;
    uint32_t mCreationFrame;
    float mStealValue;
    uint32_t mLastCycles;
    uint32_t mBlockSize;
    uint8_t mPlugInCount;
    uint8_t mCompletedCount;
    uint8_t mLastSourceIndex;
    uint8_t mState;
    uint8_t mPriority;
    uint8_t mReleaseReason;
    // The instance pointer array follows the header.
};

// Processes every voice of the list once; returns the last voice's result.
// Consecutive voices whose plug-ins all registered a lane process (up to
// kMixLanes of them) run side by side: their source sections one after the
// other in list order, then stage by stage together for as long as their
// stages have lane processes, then each one's remaining stages alone, again
// in list order. Each voice computes what it would alone; the last one of a
// group runs in `context`, the others in lane contexts, so the context ends
// holding the last voice's frame as before.
int MixVoices(FrameContext* context, MixContext* mix);
// Test hook: with false every voice runs alone; returns the previous value.
bool SetVoicesSideBySide(bool enabled);

// Plays silence after a source has stopped until the voice's tail has been
// produced; 0 when there is nothing more to say.
int RunSilenceTail(Voice* voice, PlugIn* instance, FrameContext* context, uint32_t samples);

// Frees a voice's instances and block (the destroy-voice command's work).
void FreeVoice(Voice* voice);

// The output plug-in's measurement of the audio thread's load.
class LoadMonitor {
public:
    struct CycleStopwatch {
        uint32_t mAccumulated;
        uint32_t mStart;
        void Start() { mStart = ReadCycles32(); }
        void Stop() { mAccumulated += ReadCycles32() - mStart; }
    };

    void Init(System* system);
    // New stamps, stopwatch and averages cleared.
    void Reset();
    void Update();
    void StealVoices(float excessCycles);
    Voice* FindVoiceToSteal() const;
    float TotalCycles() const;

    System* mSystem;
    CycleStopwatch mStopwatch;
    float mAverageCycles;
    float mCycleHistory[2];
    uint32_t mHistoryIndex;
    uint64_t mCycleStamp;
    uint32_t mMillisecondStamp;
};

} // namespace xj::audio::core
