/*
 * Puts the streaming library's free functions behind one object with virtual methods, so that the
 * music code has a single place to reach them. The methods pass arguments and results through
 * unchanged and keep no state of their own. SetSendTarget alone is defined in the source file,
 * since it works on the library's internal state instead of a library function.
 */
#pragma once
// The music library as the game's music code calls it. Every call goes to
// the streaming library itself; a test (or the music fuzz target) puts a
// scripted library in its place for a scope with MusicLibraryService::Scoped.
#include "audio/speech/music/Wayreave.h"
#include "core/Service.h"

class MusicLibraryCalls {
public:
    virtual ~MusicLibraryCalls() = default;
    // The image is not const because the library writes the map's variables in place; it must stay
    // valid while the map is registered.
    virtual int32_t AddMapFile(void* image, uint32_t size) { return WAYR_addmapfile(image, size); }
    virtual int32_t Destroy(WayreaveHandle h) { return WAYR_destroy(h); }
    virtual int32_t CacheStreamData(WayreaveHandle h, void* data, int32_t bytes) {
        return WAYR_cachestreamdata(h, data, bytes);
    }
    virtual int32_t CreateStreamTrack(WayreaveHandle h, const char* path, int32_t queueAheadMs) {
        return WAYR_createstreamtrack(h, path, queueAheadMs);
    }
    virtual WayreavePlayer* CreateStreamImp(WayreaveHandle h, int32_t queueLength, float bufferSeconds) {
        return WAYR_createstreamimp(h, queueLength, bufferSeconds);
    }
    virtual int32_t Gain(WayreaveHandle h, float gain) { return WAYR_gain(h, gain); }
    virtual int32_t FxSendLevel(WayreaveHandle h, int32_t send, int32_t level) {
        return WAYR_fxsendlevel(h, send, level);
    }
    virtual int32_t DryLevel(WayreaveHandle h, int32_t level) { return WAYR_drylevel(h, level); }
    virtual int32_t FxSendLevelRamp(WayreaveHandle h, int32_t target, int32_t ms, int32_t curve) {
        return WAYR_fxsendlevelramp(h, target, ms, curve);
    }
    virtual int32_t DryLevelRamp(WayreaveHandle h, int32_t target, int32_t ms, int32_t curve) {
        return WAYR_drylevelramp(h, target, ms, curve);
    }
    virtual int32_t Pause(WayreaveHandle h, int32_t pause) { return WAYR_pause(h, pause); }
    // A negative result is a failure, which the music object reads as not playing.
    virtual int32_t Status(WayreaveHandle h, WayreaveStatus* status) { return WAYR_status(h, status); }
    virtual int32_t Stop(WayreaveHandle h) { return WAYR_stop(h); }
    // The code is unsigned here while the music object keeps signed codes, so its -1 arrives as
    // 0xFFFFFFFF.
    virtual int32_t Event(WayreaveHandle h, uint32_t code) { return WAYR_event(h, code); }
    virtual int32_t ClearAllEvents(WayreaveHandle h) { return WAYR_clearallevents(h); }
    virtual int32_t SetVariable(WayreaveHandle h, const char* name, int32_t value) {
        return WAYR_setvariable(h, name, value);
    }
    virtual int32_t StreamState(WayreaveHandle h) { return WAYR_streamstate(h); }
    virtual int32_t Shutdown() { return WAYR_shutdown(); }
    virtual void SetCallbacks(WayreaveNodeCallback node, WayreaveEventRemovedCallback removed,
                              WayreaveCustomActionCallback custom) {
        WAYR_setcallbacks(node, removed, custom);
    }
    virtual void SetAllocator(QZ::Allocator::ICoreAllocator* allocator, uint32_t flags) {
        WAYR_setallocator(allocator, flags);
    }
    virtual int32_t VectorToAudioCore() { return WAYR_vectortoxjaudiocore(); }
    virtual int32_t VectorToFileSystem(void* context) { return WAYR_vectortoxjfilesystem(context); }
    // SetSendTarget takes a result of 1 from the underlying function as the lock being held. A
    // held lock needs a matching Unlock.
    virtual int32_t Lock(const char* owner, uint32_t timeoutMs) { return WAYR_lock(owner, timeoutMs); }
    virtual void Unlock() { WAYR_unlock(); }
    // Makes a voice's SubMix send target `key` of the library's audio-core
    // vector (nothing before the vector exists).
    virtual int32_t SetSendTarget(int32_t key, void* voice);
};

using MusicLibraryService = Service<MusicLibraryCalls, MusicLibraryCalls>;

// Looks the object up on each call, so a reference kept beyond a scoped replacement could outlive
// the object it names.
inline MusicLibraryCalls& MusicLibrary() {
    return MusicLibraryService::Get();
}
