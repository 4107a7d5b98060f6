#pragma once
// The library's own records and routines shared by its files: the globals,
// the map state with its queries, streams with their ramps and properties,
// running events and the service passes. Everything here runs under the
// library lock.
#include "audio/speech/music/Wayreave.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class Mutex;
class WayreaveFileSystemVector;
class WayreaveAudioCoreVector;
class WayreavePlayer;

constexpr uint32_t kWayreaveMaps = 4;
constexpr uint32_t kWayreaveStreams = 24;
constexpr uint32_t kWayreaveEventSlots = 16;
constexpr uint32_t kWayreaveEventBufferBytes = 4096;
constexpr uint32_t kWayreaveRamps = 16;
constexpr uint32_t kWayreaveOwnerDepths = 16;
constexpr uint32_t kWayreaveMutexBytes = 48;

// Little-endian reads and writes at any alignment.
inline uint32_t WayreaveRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t WayreaveRead16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void WayreaveWrite32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// ---- Map files ---------------------------------------------------------------

constexpr uint32_t kWayreaveMapMagic = 0x57594478u;
constexpr uint32_t kWayreaveMapHeaderBytes = 60;
constexpr uint32_t kWayreaveNodeBytes = 16;
constexpr uint32_t kWayreaveEventHeadBytes = 20;
constexpr uint32_t kWayreaveActionBytes = 12;
constexpr uint32_t kWayreaveVariableBytes = 20;
constexpr uint32_t kWayreaveStreamDefBytes = 20;
constexpr uint32_t kWayreaveFileRecordBytes = 16;
constexpr uint32_t kWayreaveSegmentBytes = 8;

enum WayreaveSection : uint32_t {
    kSectionNodes = 0,
    kSectionEvents = 2,
    kSectionVariables = 4,
    kSectionRemap = 5,
    kSectionStreamDefs = 6,
    kSectionSegments = 8,
};

enum WayreaveNodeKind : int32_t {
    kNodeDecision = 0,
    kNodeRepeat = -1,
    kNodeRandom = -2,
    kNodeEvent = -3,
};

// A node record read in place (16 bytes, then 4 bytes per branch).
class WayreaveNode {
public:
    explicit WayreaveNode(const uint8_t* p) : mP(p) {}
    const uint8_t* Data() const { return mP; }
    uint32_t Word(uint32_t i) const { return WayreaveRead32(mP + 4 * i); }
    int32_t Kind() const { return int16_t(WayreaveRead16(mP)); }
    uint32_t Slot() const { return (Word(0) >> 16) & 31u; }
    uint32_t Tag() const { return (Word(0) >> 21) & 63u; }
    uint32_t RepeatCount() const { return Word(0) >> 27; }
    uint32_t RemapList() const { return Word(1) & 0xFFFu; }
    uint32_t BranchCount() const { return (Word(1) >> 12) & 31u; }
    uint32_t SelectionMode() const { return (Word(1) >> 17) & 7u; }
    uint32_t BeatsPerBar() const { return (Word(1) >> 20) & 15u; }
    uint32_t Bars() const { return Word(1) >> 24; }
    uint32_t ControlNode() const { return Word(2) & 0xFFFFu; }
    uint32_t GridNumerator() const { return (Word(2) >> 24) & 15u; }
    bool HasCueClass() const { return (Word(2) >> 30) & 1u; }
    uint32_t EventId() const { return Word(3) & 0xFFFFFFu; }
    int32_t CueClass() const { return HasCueClass() ? int32_t(mP[15] & 15u) : -1; }
    int32_t BranchLow(uint32_t i) const { return int8_t(mP[16 + 4 * i]); }
    int32_t BranchHigh(uint32_t i) const { return int8_t(mP[17 + 4 * i]); }
    int32_t BranchTarget(uint32_t i) const { return int16_t(WayreaveRead16(mP + 18 + 4 * i)); }

private:
    const uint8_t* mP;
};

struct WayreaveStream;

// One loaded map. The image belongs to the caller; the section pointers
// point into it and were checked when the map was accepted.
struct WayreaveMapState {
    uint32_t mTaskLookAhead;  // ms
    uint32_t mTimerLookAhead; // ms
    uint32_t mHandle;
    uint8_t* mImage;
    uint8_t* mSections[9];
    WayreaveStream* mStreams[kWayreaveStreams];
    uint32_t* mEvents[kWayreaveEventSlots];
    alignas(4) uint32_t mEventBuffer[kWayreaveEventBufferBytes / 4];
    uint32_t mRunningCount;
    // Bounds of the image, kept for the checks the queries make.
    uint32_t mImageSize;
    uint8_t* mSegmentEnd;

    uint32_t Group() const { return mImage[12]; }
    uint16_t ContentId() const { return WayreaveRead16(mImage + 10); }
    uint32_t NodeBound() const { return WayreaveRead16(mImage + 18); }
    uint32_t StreamDefCount() const { return mImage[13]; }
    uint32_t EventCount() const { return mImage[15]; }
    uint32_t VariableCount() const { return mImage[17]; }
    uint32_t SegmentCount() const {
        return uint32_t(mSegmentEnd - mSections[kSectionSegments]) / kWayreaveSegmentBytes;
    }
    bool OwnsEvent(const uint32_t* event) const {
        return event >= mEventBuffer && event < mEventBuffer + kWayreaveEventBufferBytes / 4;
    }
};

// True when the image is a map this library can use in place: header,
// version, group, counts, and every record the queries reach lies inside.
bool WayreaveCheckMapImage(const uint8_t* image, uint32_t size);

// Queries on the current map.
namespace WayreaveMap {
// The node record, or none for a negative index or one above the bound.
const uint8_t* Node(int32_t index);
// The n-th (from 1) decision node with the tag, below the bound; -1 none.
int32_t FindTaggedDecision(int32_t n, int32_t tag);
const uint8_t* StreamDef(int32_t index);
// The event record whose masked id matches; the later record wins.
const uint8_t* FindEvent(uint32_t id, uint32_t mask);
int32_t Remap(int32_t fromNode, int32_t candidate);
int32_t ChooseBranch(int32_t node, int32_t value, bool commit);
int32_t Resolve(int32_t fromNode, int32_t toNode, int32_t value, bool commit);
int32_t CueClass(int32_t node);
// The segment table position of a playable node below the bound, else 0.
uint32_t SegmentStart(int32_t node);
// The segment length of a playable node, 0 otherwise.
uint32_t SegmentLength(int32_t node);
int32_t DataRate(int32_t streamDef);
// Variable number `index` of the current map: false when out of range.
bool ReadVariable(int32_t index, int32_t* value);
bool WriteVariable(int32_t index, int32_t value);
} // namespace WayreaveMap

// ---- Streams ------------------------------------------------------------------

struct WayreaveRamp {
    uint32_t mType; // 0 free
    int16_t mParameter;
    int16_t mStart;
    int16_t mTarget;
    int16_t mCurve; // negative: inactive
    uint32_t mStartTime;
    uint32_t mDuration;
};

enum WayreaveStreamFlags : uint32_t {
    kFlagIntensity = 0x7Fu,
    kFlagUser = 1u << 7,
    kFlagChosenShift = 8,
    kFlagChosen = 31u << 8,
    kFlagBusShift = 13,
    kFlagBus = 7u << 13,
    kFlagCounterShift = 16,
    kFlagCounter = 31u << 16,
    kFlagPaused = 1u << 21,
    kFlagPrimary = 1u << 23,
};

struct WayreaveStream {
    uint8_t mSlot;
    uint8_t mVolume;
    uint16_t mQueueAhead;
    int16_t mSendLevel;
    int16_t mDryLevel;
    int16_t mNode;
    int16_t mRepeatNode;
    uint32_t mFlags;
    float mGain;
    WayreaveRamp mRamps[kWayreaveRamps];
    const uint8_t* mControlNode;
    uint32_t mBeatLength;
    uint32_t mBarLength;
    uint32_t mPauseAt;
    uint32_t mResumeAt;
    int32_t mLastResult;
    char mPath[128];
    char mShortName[12];
    WayreavePlayer* mPlayer;
    void* mData;
    uint32_t mDataSize;
    int32_t mState;

    int32_t Intensity() const { return int32_t(mFlags & kFlagIntensity); }
    uint32_t Bus() const { return (mFlags & kFlagBus) >> kFlagBusShift; }
    // The repeat counter as a signed 5-bit number.
    int32_t Counter() const {
        const int32_t c = int32_t((mFlags & kFlagCounter) >> kFlagCounterShift);
        return c >= 16 ? c - 32 : c;
    }
    void SetCounter(int32_t c) {
        mFlags = (mFlags & ~kFlagCounter) | ((uint32_t(c) & 31u) << kFlagCounterShift);
    }
    bool Paused() const { return (mFlags & kFlagPaused) != 0; }
    bool Primary() const { return (mFlags & kFlagPrimary) != 0; }
    void MarkChosen() { mFlags |= kFlagChosen; }
    bool VolumeRampRunning() const;
};

// Creates the stream of the handle's lowest stream bit in the current map.
int32_t WAYRI_createstream(WayreaveHandle handle, const char* path);
void WayreaveStreamDestroy(WayreaveStream* stream);
namespace WayreaveStreamOps {
int32_t Advance(WayreaveStream* s);
int32_t PlayNode(WayreaveStream* s);
int32_t QueuedTime(WayreaveStream* s);
void StartRamp(WayreaveStream* s, uint32_t type, int32_t parameter, int32_t target, uint32_t duration,
               int32_t curve);
void StepRamp(WayreaveStream* s, WayreaveRamp* ramp);
// Properties of the stream (kind 1), map variables (kind 2) or the id
// itself (other kinds). `event` is the running event instance (properties 5
// and 6), `groups` the group bits a variable write addresses.
int32_t GetProperty(WayreaveStream* s, int32_t id, uint32_t kind, uint32_t* event);
void SetProperty(WayreaveStream* s, int32_t id, uint32_t kind, int32_t value, uint32_t* event,
                 uint32_t groups);
int32_t State(WayreaveStream* s);
void Stop(WayreaveStream* s);
void SetPrimary(WayreaveStream* s, int32_t value);
} // namespace WayreaveStreamOps

// The 160-bit cascaded generator; the state is the library's.
uint32_t WayreaveRandom();
int32_t WayreaveRandom127();
void WayreaveResetRandom();

// ---- Events -------------------------------------------------------------------

enum WayreaveRemoveReason : int32_t { kRemovedTimedOut = 1, kRemovedCancelled = 2, kRemovedFinished = 3 };

namespace WayreaveEvent {
// Copies the event record into the current map's buffer; null when no room.
uint32_t* Copy(const uint8_t* record);
// Registers the copy in every loaded map whose handle lies within `bits`.
int32_t Start(uint32_t bits, uint32_t* instance);
// Copies the event found by id and mask into the current map and starts it
// for the current map's group with every instance bit; nothing when it is
// missing or finds no room.
void StartFromMusic(uint32_t id, uint32_t mask);
void Remove(WayreaveMapState* map, uint32_t slot, int32_t reason);
// Removes every event of the map's slots (reason 2).
void ClearAll(WayreaveMapState* map);
// Drops every reference to events that live in `owner`'s buffer from the
// other maps (before `owner` is freed).
void ForgetBuffer(WayreaveMapState* owner);
// One event pass over the current map: the number of actions that advanced.
int32_t Pass();
} // namespace WayreaveEvent

// ---- Globals ---------------------------------------------------------------------

using WayreaveAllocFunction = void* (*)(uint32_t bytes);
using WayreaveFreeFunction = void (*)(void* block);

struct WayreaveGlobals {
    WayreaveMapState* mMaps[kWayreaveMaps] = {};
    WayreaveMapState* mCurrent = nullptr;
    bool mInitialised = false;
    std::atomic<uint8_t> mPaused{0};
    uint32_t mNow = 0; // library ms, from the file-system vector at each pass
    float mDefaultGain = 1.0f;
    WayreaveNodeCallback mNodeCallback = nullptr;
    WayreaveEventRemovedCallback mEventRemovedCallback = nullptr;
    WayreaveCustomActionCallback mCustomCallback = nullptr;
    WayreaveAllocFunction mAlloc = nullptr;
    WayreaveFreeFunction mFree = nullptr;
    QZ::Allocator::ICoreAllocator* mAllocator = nullptr;
    uint32_t mAllocatorFlags = 0;
    // The lock record (diagnostics): when the outermost lock was taken and
    // the owner names by depth.
    uint32_t mLockTick = 0;
    const char* mOwners[kWayreaveOwnerDepths + 1] = {};
    std::atomic<void*> mLockHolder{nullptr}; // the thread holding the lock
    WayreaveFileSystemVector* mFileSystem = nullptr;
    WayreaveAudioCoreVector* mAudioCore = nullptr;
    Mutex* mMutex = nullptr;
    uint32_t mRandom[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
    // The service task: its generation (a task runs while the generation it
    // was started with is current) and the kind of the pass in progress.
    std::atomic<uint32_t> mTaskGeneration{0};
    char mPassKind = 0;
    // Counters for diagnostics and tests.
    std::atomic<uint32_t> mTaskLoops{0};
    std::atomic<uint32_t> mTaskPasses{0};
    std::atomic<uint32_t> mTimerPasses{0};
    std::atomic<int32_t> mTaskThreads{0};
};

extern WayreaveGlobals gWayreave;

// Allocation through the callbacks (null without them).
void* WayreaveAlloc(uint32_t bytes);
void WayreaveFree(void* block);

// Library lock, as the entry points take it.
bool WayreaveLock(const char* owner, uint32_t timeoutMs);
void WayreaveUnlock();

// Map selection: true when the handle selects the map's handle.
bool WayreaveSelects(uint32_t handle, uint32_t mapHandle);
// The stream named by the handle in the current map, lowest slot first.
WayreaveStream* WayreaveFirstStream(uint32_t handle);

// One service pass of kind ' ' (task) or 'B' (timer), with the lock held.
void WAYRI_servicepass(char kind);
// The body of the service thread started by the file-system vector.
uint32_t WAYRI_servicetask(uint32_t generation);
class ThreadObject;
// Starts the service thread with a new generation; false when it could not.
bool WayreaveStartServiceThread(ThreadObject* thread);
// Ends the current generation (under the audio core's lock) and wakes the
// thread, which then leaves at its next check.
void WayreaveStopServiceThread();
// The stream part of a service pass on one map (the map is current).
void WayreaveStreamPass(WayreaveMapState* map, char kind);
