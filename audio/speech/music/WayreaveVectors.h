#pragma once
// The library's two adapters. The file-system vector reads files (one load
// at a time, through the file system's requests), gives the library its
// clock and runs the service thread. The audio-core vector creates the
// players, holds the output and send targets, and runs the timer pass from
// a frame listener on the audio core's output thread.
#include "audio/engine/core/System.h"
#include "core/Stopwatch.h"
#include "core/Thread.h"
#include "files/FileSys.h"

#include <cstdint>

class WayreavePlayer;

using WayreaveDiagnosticHook = void (*)(const char* format, ...);

class WayreaveFileSystemVector {
public:
    // Null when memory runs out; starts the service thread.
    static WayreaveFileSystemVector* Create(void* context);
    // Stops the service thread, cancels a pending load, frees the vector.
    static void Destroy(WayreaveFileSystemVector* vector);

    virtual ~WayreaveFileSystemVector();
    virtual void SetInfoHook(WayreaveDiagnosticHook hook) { mHooks[0] = hook; }
    virtual void SetWarningHook(WayreaveDiagnosticHook hook) { mHooks[1] = hook; }
    virtual void SetErrorHook(WayreaveDiagnosticHook hook) { mHooks[2] = hook; }
    // Milliseconds since the vector was created.
    virtual uint32_t Clock();
    virtual uint32_t ReadGranularity() { return 8192; }
    // Starts reading the first `size` bytes of the file (0 or less: all of
    // it) into a new block; the block, or null when busy, empty or out of
    // memory. The handle names the load for Poll.
    virtual void* Load(const char* path, uint32_t* handle, int32_t size);
    // 1 once the load is complete (and for a finished or foreign handle), -1
    // once it has failed, 0 while it is pending.
    virtual int32_t Poll(uint32_t handle, void* block);
    // A load that waits for completion.
    virtual void* LoadNow(const char* path, uint32_t* handle, int32_t size);
    virtual bool Exists(const char* path);
    virtual int64_t Size(const char* path);
    virtual void SetBlocking(bool blocking) { mBlocking = blocking; }
    virtual bool GetBlocking() { return mBlocking; }

    // Waits for the load of `handle` to end and closes its file, so that its
    // block may be freed.
    void Cancel(uint32_t handle);
    void* Context() const { return mContext; }
    bool LoadPending() const { return mState != kIdle; }

private:
    WayreaveFileSystemVector() = default;
    enum State { kIdle, kOpening, kReading, kClosing, kFailed };

    void* mContext = nullptr;
    WayreaveDiagnosticHook mHooks[3] = {};
    Stopwatch mStopwatch{Stopwatch::kMilliseconds};
    bool mBlocking = false;
    xj::core::filesys::Request mRequest;
    State mState = kIdle;
    uint32_t mHandle = 0;
    uint32_t mNextHandle = 1;
    void* mBlock = nullptr;
    uint32_t mSize = 0;
    xj::core::filesys::File* mFile = nullptr;
    bool mReadFailed = false;
    ThreadObject mThread;
};

struct WayreaveSendTarget {
    WayreaveSendTarget* mNext;
    int32_t mKey;
    void* mVoice; // a SubMix instance; 0 when cleared
};

class WayreaveAudioCoreVector {
public:
    // On the audio core's System (null: no vector); registers the frame
    // listener.
    static WayreaveAudioCoreVector* Create(xj::audio::core::System* system);
    static void Destroy(WayreaveAudioCoreVector* vector);

    virtual ~WayreaveAudioCoreVector();
    // A streamed player with a queue of `queueLength` entries and, for
    // seconds above 0, a stream pool sized for that much data at `rate`
    // bytes per ms (48 when 0). 0 or a negative code.
    virtual int32_t CreateStreamPlayer(WayreavePlayer** player, int32_t queueLength, float seconds,
                                       int32_t rate);
    // The second player kind, which this system never asks for.
    virtual int32_t CreateOtherPlayer(WayreavePlayer** player) {
        *player = nullptr;
        return -8;
    }
    virtual void Nothing() {}
    virtual void SetOutput(void* voice) { mOutput = voice; }
    virtual void* GetOutput() { return mOutput; }
    virtual int32_t SetSendTarget(int32_t key, void* voice);
    virtual void* GetSendTarget(int32_t key);
    virtual void ClearSendTarget(int32_t key);
    virtual WayreaveSendTarget* SendTargets() { return mTargets; }

    xj::audio::core::System* GetSystem() const { return mSystem; }

private:
    // Runs the timer pass whenever the engine has advanced more than 0.01 s
    // since the last one, and a task pass every 0.05 s.
    class Listener final : public xj::audio::core::FrameListener {
    public:
        void FrameBegin(float frameDuration) override;
        double mTotal = 0.0;
        double mLastPass = 0.0;
        double mLastWake = 0.0;
    };

    WayreaveAudioCoreVector() = default;

    xj::audio::core::System* mSystem = nullptr;
    void* mOutput = nullptr;
    WayreaveSendTarget* mTargets = nullptr;
    Listener mListener;
};

// The next stream pool id ("WYRO" and up).
uint32_t WayreaveNextPoolId();
