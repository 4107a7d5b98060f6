// The file-system vector and the audio-core vector.
#include "audio/speech/music/WayreaveVectors.h"

#include "audio/engine/core/AudioCoreLock.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"
#include "core/Console.h"
#include "core/Mutex.h"

#include <atomic>
#include <new>

using namespace xj::audio::core;

namespace {

// Connects the music library to its surroundings: files, clock and service thread on one side, the
// audio core on the other. The file-system vector runs one load at a time as a small state
// machine, which Load starts and each Poll moves on by a step; a blocking load simply polls until
// the end. The audio-core vector creates streamed players, keeps a list of send targets by key,
// and listens to the core's frames to drive the library's timer and task passes. Both are built in
// library memory and must be released through their own Destroy.
void NoDiagnostic(const char*, ...) {}

// Atomic, so ids stay distinct without a lock; the first one handed out is the starting value
// itself.
std::atomic<uint32_t> gNextPoolId{MakeFourCC('W', 'Y', 'R', 'O')};

// True when the calling thread already held the audio core's lock: then a
// thread waiting for that lock cannot get it before the caller returns.
bool CallerHoldsAudioCoreLock() {
    System* system = GetAudioSystem();
    if (!system) return false;
    // Taking the lock returns how often this thread now holds it, this time included: 1 means it
    // was free for the caller, 2 or more that the caller already had it. The Unlock undoes only
    // the lock taken here.
    const int depth = system->mLockCallback ? system->mLockCallback()
                                            : system->mSystemMutex->Lock(platform::sys::kInfinite);
    system->Unlock();
    return depth > 1;
}

} // namespace

uint32_t WayreaveNextPoolId() {
    return gNextPoolId.fetch_add(1);
}

// ---- File-system vector -----------------------------------------------------------

WayreaveFileSystemVector* WayreaveFileSystemVector::Create(void* context) {
    void* memory = WayreaveAlloc(sizeof(WayreaveFileSystemVector));
    if (!memory) return nullptr;
    auto* v = new (memory) WayreaveFileSystemVector();
    v->mContext = context;
    v->mHooks[0] = NoDiagnostic;
    v->mHooks[1] = ConsolePrintf;
    v->mHooks[2] = ConsolePrintf;
    v->mStopwatch.Start();
    // A thread that fails to start is reported but not fatal: the vector is still returned, and
    // Destroy then finds no thread handle to wait for.
    if (!WayreaveStartServiceThread(&v->mThread))
        ConsolePrintf("Wayreave: the service thread did not start\n");
    return v;
}

void WayreaveFileSystemVector::Destroy(WayreaveFileSystemVector* v) {
    if (!v) return;
    // The stop request has to come before the wait, or the wait would have no end.
    WayreaveStopServiceThread();
    // A caller that holds the audio core's lock could wait for ever on a
    // thread that waits for that lock; the thread then leaves on its own as
    // soon as it gets it, touching nothing of the library.
    if (v->mThread.GetHandle() && !CallerHoldsAudioCoreLock())
        v->mThread.WaitForEnd(platform::sys::kInfinite);
    v->~WayreaveFileSystemVector();
    WayreaveFree(v);
}

WayreaveFileSystemVector::~WayreaveFileSystemVector() {
    // A request under way still writes into mBlock and uses mRequest, so it must be finished
    // before the object goes.
    if (mState != kIdle) Cancel(mHandle);
    mStopwatch.Stop();
}

uint32_t WayreaveFileSystemVector::Clock() {
    return uint32_t(mStopwatch.GetElapsed());
}

// Returns the block at once, before its contents have arrived, unless mBlocking is set. The caller
// owns the block and must leave it alone until Poll answers 1 for the handle. A size of 0 or less
// means the whole file; a second load while one is running gets null.
void* WayreaveFileSystemVector::Load(const char* path, uint32_t* handle, int32_t size) {
    if (mState != kIdle || !path) return nullptr;
    if (size <= 0) {
        const int64_t fileSize = xj::core::filesys::FileSize(path);
        size = fileSize > 0 && fileSize <= INT32_MAX ? int32_t(fileSize) : 0;
    }
    if (size <= 0) return nullptr;
    void* block = WayreaveAlloc(uint32_t(size));
    if (!block) return nullptr;
    if (!mRequest.Open(path, xj::core::filesys::kOpenRead)) {
        WayreaveFree(block);
        return nullptr;
    }
    mState = kOpening;
    mBlock = block;
    mSize = uint32_t(size);
    mFile = nullptr;
    mReadFailed = false;
    mHandle = mNextHandle++;
    // Handles skip 0, which stands for no load in mHandle, and the two reserved values.
    if (mNextHandle == 0 || mNextHandle == kWayreaveLoadDone || mNextHandle == kWayreaveNoLoad)
        mNextHandle = 1;
    if (handle) *handle = mHandle;
    if (mBlocking) {
        int32_t r;
        while ((r = Poll(mHandle, block)) == 0)
            mRequest.Wait(1);
        // Poll does not free the block on failure. Here it is freed because the caller gets null;
        // in a load that is not blocking, that is left to the caller.
        if (r < 0) {
            WayreaveFree(block);
            return nullptr;
        }
        if (handle) *handle = kWayreaveLoadDone;
    }
    return block;
}

// Answers 0 while the load runs, 1 when it is done and -1 once after a failure. An old or foreign
// handle also gets 1, so a second poll after -1 no longer shows the failure. Each call takes at
// most one step, from opening to reading to closing to idle.
int32_t WayreaveFileSystemVector::Poll(uint32_t handle, void*) {
    if (handle == kWayreaveLoadDone || handle != mHandle || mState == kIdle) return 1;
    if (mState == kFailed) {
        mState = kIdle;
        mHandle = 0;
        return -1;
    }
    if (mRequest.Wait(0) == 0) return 0;
    switch (mState) {
    case kOpening:
        mFile = mRequest.WaitForFile();
        if (!mFile || !mRequest.Read(mFile, mBlock, 0, mSize)) {
            mReadFailed = true;
            // With no file there is nothing to close, and the next poll reports the failure. If
            // only the read was refused, the file is closed first and mReadFailed carries the
            // failure through to the end.
            if (!mFile) {
                mState = kFailed;
                return 0;
            }
            mRequest.SetClose(mFile);
            mRequest.Issue();
            mState = kClosing;
            return 0;
        }
        mState = kReading;
        return 0;
    case kReading: {
        const int64_t read = mRequest.GetResult();
        if (read < 0) {
            mReadFailed = true;
        } else if (uint64_t(read) < mSize) {
            // A file shorter than asked: the rest of the block reads as 0.
            std::memset(static_cast<uint8_t*>(mBlock) + read, 0, mSize - uint32_t(read));
        }
        mRequest.SetClose(mFile);
        mRequest.Issue();
        mState = kClosing;
        return 0;
    }
    case kClosing: {
        const bool failed = mReadFailed;
        mFile = nullptr;
        mState = kIdle;
        mHandle = 0;
        return failed ? -1 : 1;
    }
    default:
        return 1;
    }
}

// Waits for the operation under way, closes the file and waits again, so nothing writes into the
// block afterwards. The block itself is not freed.
void WayreaveFileSystemVector::Cancel(uint32_t handle) {
    if (handle != mHandle || mState == kIdle) return;
    mRequest.Wait(xj::core::filesys::kNoTimeout);
    if (mState == kOpening) mFile = mRequest.WaitForFile();
    // In the closing state the close has already been issued, and a second one must not follow.
    if (mFile && mState != kClosing) {
        mRequest.SetClose(mFile);
        mRequest.Issue();
    }
    mRequest.Wait(xj::core::filesys::kNoTimeout);
    mFile = nullptr;
    mState = kIdle;
    mHandle = 0;
}

void* WayreaveFileSystemVector::LoadNow(const char* path, uint32_t* handle, int32_t size) {
    // The old setting is put back afterwards, so loads that are not blocking keep working as
    // before. On success handle receives kWayreaveLoadDone, for which Poll answers 1 straight
    // away.
    const bool blocking = mBlocking;
    mBlocking = true;
    void* block = Load(path, handle, size);
    mBlocking = blocking;
    return block;
}

bool WayreaveFileSystemVector::Exists(const char* path) {
    return path && xj::core::filesys::FileExists(path);
}

int64_t WayreaveFileSystemVector::Size(const char* path) {
    return path ? xj::core::filesys::FileSize(path) : -1;
}

// ---- Audio-core vector --------------------------------------------------------------

WayreaveAudioCoreVector* WayreaveAudioCoreVector::Create(System* system) {
    if (!system) return nullptr;
    void* memory = WayreaveAlloc(sizeof(WayreaveAudioCoreVector));
    if (!memory) return nullptr;
    auto* v = new (memory) WayreaveAudioCoreVector();
    v->mSystem = system;
    system->Lock();
    system->AddFrameListener(&v->mListener);
    system->Unlock();
    return v;
}

void WayreaveAudioCoreVector::Destroy(WayreaveAudioCoreVector* v) {
    if (!v) return;
    v->~WayreaveAudioCoreVector();
    WayreaveFree(v);
}

WayreaveAudioCoreVector::~WayreaveAudioCoreVector() {
    // The System may have ended before the library.
    if (mSystem && mSystem == GetAudioSystem()) {
        mSystem->Lock();
        mSystem->RemoveFrameListener(&mListener);
        mSystem->Unlock();
    }
    // Only the list entries are freed; the voices they point to do not belong to the vector.
    while (mTargets) {
        WayreaveSendTarget* next = mTargets->mNext;
        WayreaveFree(mTargets);
        mTargets = next;
    }
}

int32_t WayreaveAudioCoreVector::CreateStreamPlayer(WayreavePlayer** out, int32_t queueLength, float seconds,
                                                    int32_t rate) {
    if (!out) return WAYR_BADARG;
    *out = nullptr;
    mSystem->Lock();
    WayreaveStreamedPlayer* player = WayreaveStreamedPlayer::Create(queueLength);
    if (!player) {
        mSystem->Unlock();
        return WAYR_NOMEMORY;
    }
    if (seconds != 0.0f) {
        const double perMs = rate ? double(rate) : 48.0;
        const double wanted = 15.0 + double(seconds) * 1000.0 * perMs;
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 0.125 seconds at
        // a rate of 44 gives 5500, which becomes 5504. A rate of 0 counts as 48. Results that are
        // negative or too large give 0, and then no pool is made.
        const uint32_t bytes = wanted > 0.0 && wanted < double(0x7FFFFFFF) ? uint32_t(wanted) & ~15u : 0u;
        const uint32_t id = WayreaveNextPoolId();
        const int32_t requests = queueLength < 1 ? 1 : queueLength;
        if (bytes) {
            // A pool that cannot be created is no error: the player is still returned with
            // WAYR_OK, only without this pool.
            if (StreamPool* pool = StreamPool::Create(id, 1, bytes, requests, mSystem, nullptr)) {
                player->SetPool(pool);
                player->AttachPool(id);
            }
        }
    }
    mSystem->Unlock();
    *out = player;
    return WAYR_OK;
}

int32_t WayreaveAudioCoreVector::SetSendTarget(int32_t key, void* voice) {
    // A known key gets its voice replaced in place, so the list holds each key once.
    for (WayreaveSendTarget* t = mTargets; t; t = t->mNext)
        if (t->mKey == key) {
            t->mVoice = voice;
            return WAYR_OK;
        }
    auto* t = static_cast<WayreaveSendTarget*>(WayreaveAlloc(sizeof(WayreaveSendTarget)));
    if (!t) return WAYR_NOMEMORY;
    *t = {mTargets, key, voice};
    mTargets = t;
    return WAYR_OK;
}

void* WayreaveAudioCoreVector::GetSendTarget(int32_t key) {
    for (WayreaveSendTarget* t = mTargets; t; t = t->mNext)
        if (t->mKey == key) return t->mVoice;
    return nullptr;
}

// The entry stays in the list with a null voice, ready for SetSendTarget to use again.
// GetSendTarget then answers null, just as for an unknown key.
void WayreaveAudioCoreVector::ClearSendTarget(int32_t key) {
    for (WayreaveSendTarget* t = mTargets; t; t = t->mNext)
        if (t->mKey == key) t->mVoice = nullptr;
}

void WayreaveAudioCoreVector::Listener::FrameBegin(float frameDuration) {
    mTotal += double(frameDuration);
    // With frames of 0.004 the timer pass runs on the third frame, at 0.012. Counting starts again
    // from the current total, so a long frame brings one pass and not several to catch up.
    if (mTotal - mLastPass > 0.01) {
        WAYRI_servicetimer();
        mLastPass = mTotal;
    }
    if (mTotal - mLastWake >= 0.05) {
        WAYRI_frametaskpass();
        mLastWake = mTotal;
    }
}
