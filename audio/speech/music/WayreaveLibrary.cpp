// The library's globals, its lock and allocation, the entry points, and the
// service passes of the thread and the timer.
#include "audio/engine/core/AudioCoreLock.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"
#include "audio/speech/music/WayreaveVectors.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "platform/sys/Event.h"
#include "platform/sys/Time.h"

#include <cmath>
#include <new>

// Keeps one set of global state that the entry points, the timer and the service thread share
// under a single recursive lock. An entry point takes the lock, makes a selected map current in
// mCurrent, and then calls the map, stream or event routines, which work on that current map. A
// service pass goes through the same maps to refresh players and move streams on. An allocator has
// to be set before the first call that locks, because the lock itself is allocated through it.
WayreaveGlobals gWayreave;

namespace {

constexpr const char kAllocationName[] = "Wayreave";

void* AllocatorAlloc(uint32_t bytes) {
    // Without an allocator this yields null, which WayreaveLock passes on as a failed lock, so
    // entry points then answer WAYR_NOLOCK instead of running unlocked.
    return gWayreave.mAllocator
               ? gWayreave.mAllocator->Alloc(bytes, kAllocationName, gWayreave.mAllocatorFlags)
               : nullptr;
}

void AllocatorFree(void* block) {
    if (gWayreave.mAllocator) gWayreave.mAllocator->Free(block, 0);
}

// Takes the library lock for one entry point and gives it back on return.
class EntryLock {
public:
    // Waits without limit, so mTaken is false only when the mutex could not be made or its Lock
    // call failed. Callers must test the object before touching shared state.
    explicit EntryLock(const char* owner) : mTaken(WayreaveLock(owner, kWayreaveWaitForever)) {}
    ~EntryLock() {
        if (mTaken) WayreaveUnlock();
    }
    // A copy would carry mTaken along and unlock a second time, taking one level off an outer
    // holder's count.
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
    explicit operator bool() const { return mTaken; }

private:
    bool mTaken;
};

// Calls f(map) for every map the handle selects, with the map current.
template <class F> bool ForEachSelectedMap(uint32_t handle, F&& f) {
    bool any = false;
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m || !m->mImage || !WayreaveSelects(handle, m->mHandle)) continue;
        // The WayreaveMap queries take no map argument and read mCurrent, so it has to be set
        // before f runs. It stays on the last selected map afterwards, until something else
        // changes it or the outermost unlock clears it.
        gWayreave.mCurrent = m;
        any = true;
        f(m);
    }
    return any;
}

// Calls f(stream) for every stream the handle names in the maps it
// selects, map by map and slot by slot.
template <class F> bool ForEachSelectedStream(uint32_t handle, F&& f) {
    bool any = false;
    ForEachSelectedMap(handle, [&](WayreaveMapState* m) {
        for (uint32_t slot = 0; slot < kWayreaveStreams; ++slot) {
            WayreaveStream* s = m->mStreams[slot];
            // Slot n is bit n of the handle, so the 24 slots fill bits 0 to 23, below the bits
            // that mHandle uses. A handle with bits 0 and 3 set names slots 0 and 3 in each
            // selected map.
            if (!s || !(handle & (1u << slot))) continue;
            // Set per stream, not per map: a handle that selects a map but names no existing
            // stream gives false, which callers turn into WAYR_BADARG.
            any = true;
            f(s);
        }
    });
    return any;
}

WayreaveMapState* FirstSelectedMap(uint32_t handle) {
    for (WayreaveMapState* m : gWayreave.mMaps)
        if (m && m->mImage && WayreaveSelects(handle, m->mHandle)) {
            // Like the loops above, this leaves the found map current, which WAYRI_createstream
            // and WayreaveMap::DataRate depend on in the callers.
            gWayreave.mCurrent = m;
            return m;
        }
    return nullptr;
}

bool MapHasStreams(const WayreaveMapState* m) {
    for (WayreaveStream* s : m->mStreams)
        if (s) return true;
    return false;
}

void FreeMap(uint32_t index) {
    WayreaveMapState* m = gWayreave.mMaps[index];
    // Other maps may hold pointers to events stored in this map's mEventBuffer, so those
    // references have to go while the memory still exists. Only the state block is freed below;
    // the image stays with the caller.
    WayreaveEvent::ForgetBuffer(m);
    if (gWayreave.mCurrent == m) gWayreave.mCurrent = nullptr;
    gWayreave.mMaps[index] = nullptr;
    WayreaveFree(m);
}

int32_t Destroy(uint32_t handle) {
    int32_t destroyed = 0;
    for (uint32_t i = 0; i < kWayreaveMaps; ++i) {
        WayreaveMapState* m = gWayreave.mMaps[i];
        if (!m || !m->mImage || !WayreaveSelects(handle, m->mHandle)) continue;
        gWayreave.mCurrent = m;
        for (uint32_t slot = 0; slot < kWayreaveStreams; ++slot) {
            if (!m->mStreams[slot] || !(handle & (1u << slot))) continue;
            WayreaveStreamDestroy(m->mStreams[slot]);
            m->mStreams[slot] = nullptr;
            ++destroyed;
        }
        // A map lives only as long as it has streams once a destroy call selects it. Removing its
        // last stream frees it, and so does selecting a map that had no streams to begin with.
        if (!MapHasStreams(m)) FreeMap(i);
    }
    // Slots in ascending handle order, empty slots last.
    for (uint32_t i = 1; i < kWayreaveMaps; ++i)
        for (uint32_t j = i; j > 0; --j) {
            WayreaveMapState* a = gWayreave.mMaps[j - 1];
            WayreaveMapState* b = gWayreave.mMaps[j];
            // An insertion sort by neighbour swaps, with null counted as larger than any handle.
            // If the slots hold null, 0x22000000, null, 0x11000000, they end as 0x11000000,
            // 0x22000000, null, null. Searches that stop at the first match, such as
            // WayreaveFirstStream, see this order. Slot numbers from before the call may no longer
            // fit.
            if (b && (!a || b->mHandle < a->mHandle)) {
                gWayreave.mMaps[j - 1] = b;
                gWayreave.mMaps[j] = a;
            }
        }
    return destroyed;
}

// The service thread sleeps on this event so that stopping it need not wait
// out a sleep.
platform::sys::Event gTaskWake(true, false);

uint32_t ServiceThreadMain(void* argument) {
    // The generation number travels inside the pointer argument itself, so there is no block to
    // allocate, share or free between the two threads.
    return WAYRI_servicetask(uint32_t(reinterpret_cast<uintptr_t>(argument)));
}

} // namespace

// ---- Allocation and the lock ---------------------------------------------------

void* WayreaveAlloc(uint32_t bytes) {
    return gWayreave.mAlloc ? gWayreave.mAlloc(bytes) : nullptr;
}

void WayreaveFree(void* block) {
    if (block && gWayreave.mFree) gWayreave.mFree(block);
}

bool WayreaveLock(const char* owner, uint32_t timeoutMs) {
    WayreaveGlobals& g = gWayreave;
    // The mutex is made on first use and again after WAYR_shutdown has removed it. It is
    // constructed inside a block from WayreaveAlloc, so the destructor and the free are separate
    // steps at shutdown.
    if (!g.mMutex) {
        void* memory = WayreaveAlloc(kWayreaveMutexBytes);
        if (!memory) return false;
        const MutexParameters parameters(true, nullptr);
        g.mMutex = Mutex::Construct(memory, &parameters);
        if (!g.mMutex) {
            WayreaveFree(memory);
            return false;
        }
    }
    const uint32_t tick = platform::sys::TickCountMs();
    // Values above 9999 other than the wait-forever constant keep this value, which means they
    // reach the mutex as absolute deadlines in tick-count time. From 1 to 9999 they are relative:
    // 200 at tick 5000 gives a deadline of 5200.
    uint32_t deadline = timeoutMs;
    if (timeoutMs == kWayreaveWaitForever) {
        // The mutex takes absolute deadlines; read as one, 0x7FFFFFFF would
        // fail at once whenever the tick count lies past it.
        deadline = platform::sys::kInfinite;
    } else if (timeoutMs >= 1 && timeoutMs <= 9999) {
        deadline = tick + timeoutMs;
    } else if (timeoutMs == 0) {
        // A zero timeout is refused while the mutex is already counted as locked, even though it
        // could nest. This keeps a service pass from starting inside an entry point and changing
        // mCurrent under it.
        if (g.mMutex->GetLockCount() > 0) return false;
        // A deadline of now: taken only when that needs no wait.
        deadline = tick;
    }
    const int count = g.mMutex->Lock(deadline);
    if (count < 1) return false;
    // The count after locking is the depth, starting at 1, so entry 0 stays unused and the array
    // has one element more than the depth limit. Deeper locks still work but leave no name.
    if (uint32_t(count) <= kWayreaveOwnerDepths) g.mOwners[count] = owner;
    if (count == 1) {
        g.mLockTick = tick;
        g.mLockHolder = GetThreadHandle();
    }
    return true;
}

void WayreaveUnlock() {
    WayreaveGlobals& g = gWayreave;
    // Only the thread that took the outermost lock gets past this test, so a stray unlock from
    // another thread changes nothing.
    if (!g.mMutex || g.mLockHolder != GetThreadHandle()) return;
    const int count = g.mMutex->GetLockCount();
    if (count >= 1 && uint32_t(count) <= kWayreaveOwnerDepths) g.mOwners[count] = nullptr;
    // The shared fields are cleared while the mutex is still held. After the Unlock below, another
    // thread may already be writing its own values into them. Inner unlocks leave mCurrent alone
    // because the outer caller still needs it.
    if (count == 1) {
        g.mCurrent = nullptr;
        g.mLockTick = 0;
        g.mLockHolder = nullptr;
    }
    g.mMutex->Unlock();
}

bool WayreaveSelects(uint32_t handle, uint32_t mapHandle) {
    // A shared group bit is required. Instance bits narrow the choice only when the handle has
    // some: 0x02000000 selects both 0x12000000 and 0x22000000, while 0x22000000 selects just the
    // second.
    if (!(handle & mapHandle & kWayreaveGroupBits)) return false;
    return !(handle & kWayreaveInstanceBits) || (handle & mapHandle & kWayreaveInstanceBits);
}

WayreaveStream* WayreaveFirstStream(uint32_t handle) {
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m || !m->mImage || !WayreaveSelects(handle, m->mHandle)) continue;
        for (uint32_t slot = 0; slot < kWayreaveStreams; ++slot)
            if (m->mStreams[slot] && (handle & (1u << slot))) {
                // Makes the stream's map current as well, so that callers can go on to query its
                // stream definition by slot.
                gWayreave.mCurrent = m;
                return m->mStreams[slot];
            }
    }
    return nullptr;
}

// ---- Entry points -------------------------------------------------------------

int32_t WAYRI_init() {
    EntryLock lock("WAYRI_init");
    if (!lock) return WAYR_NOLOCK;
    if (gWayreave.mInitialised) return WAYR_NOROOM;
    for (WayreaveMapState*& m : gWayreave.mMaps)
        m = nullptr;
    gWayreave.mInitialised = true;
    gWayreave.mCurrent = nullptr;
    gWayreave.mPaused = 0;
    return WAYR_OK;
}

int32_t WAYR_addmapfile(void* image, uint32_t size) {
    EntryLock lock("WAYR_addmapfile");
    if (!lock) return WAYR_NOLOCK;
    // The lock nests here: WAYRI_init takes it a second time on the same thread. Its result can be
    // ignored because the flag was just seen as false under this lock.
    if (!gWayreave.mInitialised) WAYRI_init();
    auto* bytes = static_cast<uint8_t*>(image);
    if (!bytes || !WayreaveCheckMapImage(bytes, size)) return WAYR_FAILED;
    const uint32_t group = bytes[12];
    const uint16_t content = WayreaveRead16(bytes + 10);
    uint32_t sameGroup = 0;
    int32_t empty = -1;
    for (uint32_t i = 0; i < kWayreaveMaps; ++i) {
        WayreaveMapState* m = gWayreave.mMaps[i];
        if (!m) {
            if (empty < 0) empty = int32_t(i);
            continue;
        }
        if (m->Group() != group) continue;
        // Maps may share a group only when their content ids match; they then count as further
        // instances of the same content.
        if (m->ContentId() != content) return WAYR_FAILED;
        ++sameGroup;
    }
    if (empty < 0) return WAYR_FAILED;
    auto* m = static_cast<WayreaveMapState*>(WayreaveAlloc(sizeof(WayreaveMapState)));
    if (!m) return WAYR_FAILED;
    // Zeroed memory is the valid starting state: no streams, no events and a running count of 0.
    // Later code tells free slots from used ones by null pointers.
    std::memset(static_cast<void*>(m), 0, sizeof(WayreaveMapState));
    // The instance bit starts at bit 28 and the group bit at bit 24. With one map of group 1
    // already loaded, sameGroup is 1 and the handle becomes 0x20000000 | 0x02000000 = 0x22000000.
    m->mHandle = (0x10000000u << sameGroup) | (0x01000000u << group);
    m->mImage = bytes;
    m->mImageSize = size;
    // Sections this library does not read, or that hold nothing, may point
    // anywhere: only offsets inside the image become pointers.
    for (uint32_t s = 0; s < 9; ++s) {
        // Nine offsets of 4 bytes fill header bytes 20 to 55. The word at 56 then gives the end of
        // the segment table, and together they complete the 60-byte header.
        const uint32_t offset = WayreaveRead32(bytes + 20 + 4 * s);
        m->mSections[s] = offset <= size ? bytes + offset : nullptr;
    }
    m->mSegmentEnd = bytes + WayreaveRead32(bytes + 56);
    m->mTaskLookAhead = 50;
    m->mTimerLookAhead = 10;
    gWayreave.mMaps[empty] = m;
    gWayreave.mCurrent = m;
    // The caller gets the group number, not the map's handle, so two instances of one group return
    // the same value.
    return int32_t(group);
}

int32_t WAYR_destroy(WayreaveHandle handle) {
    EntryLock lock("WAYR_destroy");
    if (!lock) return WAYR_NOLOCK;
    if (!gWayreave.mInitialised) return 0;
    return Destroy(handle);
}

int32_t WAYR_cachestreamdata(WayreaveHandle handle, void* data, int32_t bytes) {
    EntryLock lock("WAYR_cachestreamdata");
    if (!lock) return WAYR_NOLOCK;
    WayreaveStream* s = WayreaveFirstStream(handle);
    if (!s || !s->mPlayer) return WAYR_BADARG;
    // A length below 1 asks for the size in the stream definition: the low 31 bits of its word at
    // offset 12. The lookup uses the map that WayreaveFirstStream has just made current.
    if (bytes < 1) {
        const uint8_t* def = WayreaveMap::StreamDef(s->mSlot);
        bytes = def ? int32_t(WayreaveRead32(def + 12) & 0x7FFFFFFFu) : 0;
    }
    // The stream keeps the pointer and size as well as the player, so WAYR_createstreamimp can
    // hand them to a replacement player. The block has to stay valid for as long as that can
    // happen.
    s->mData = data;
    s->mDataSize = uint32_t(bytes);
    s->mPlayer->SetData(data, bytes);
    return WAYR_OK;
}

int32_t WAYR_createstreamtrack(WayreaveHandle handle, const char* path, int32_t queueAheadMs) {
    EntryLock lock("WAYR_createstreamtrack");
    if (!lock) return WAYR_NOLOCK;
    WayreaveMapState* m = FirstSelectedMap(handle);
    if (!m) return WAYR_BADARG;
    const int32_t slot = WAYRI_createstream(handle, path);
    // The queue time is clamped to fit 16 bits: -5 becomes 0 and 70000 becomes 65535. A negative
    // result from WAYRI_createstream names no slot and is returned as it is.
    if (slot >= 0)
        m->mStreams[slot]->mQueueAhead =
            uint16_t(queueAheadMs < 0 ? 0 : (queueAheadMs > 0xFFFF ? 0xFFFF : queueAheadMs));
    return slot;
}

WayreavePlayer* WAYR_createstreamimp(WayreaveHandle handle, int32_t queueLength, float bufferSeconds) {
    EntryLock lock("WAYR_createstreamimp");
    if (!lock) return nullptr;
    WayreaveMapState* m = FirstSelectedMap(handle);
    if (!m) return nullptr;
    WayreaveStream* s = nullptr;
    // Looks only in the first selected map. If that map lacks the named stream the call fails,
    // even when a later selected map has it.
    for (uint32_t slot = 0; slot < kWayreaveStreams && !s; ++slot)
        if (handle & (1u << slot)) s = m->mStreams[slot];
    if (!s || !gWayreave.mAudioCore) return nullptr;
    WayreavePlayer* player = nullptr;
    const int32_t rate = WayreaveMap::DataRate(s->mSlot);
    // The new player is created before the old one is deleted, so a failure here leaves the stream
    // with the player it had.
    if (gWayreave.mAudioCore->CreateStreamPlayer(&player, queueLength, bufferSeconds, rate) != 0 || !player)
        return nullptr;
    // A stream has one player: a new one replaces the old.
    if (s->mPlayer) WayreaveDeletePlayer(s->mPlayer);
    // From here the new player receives what the stream remembers: names, definition, gain, volume
    // and any cached data, so settings made before it existed still take effect.
    s->mPlayer = player;
    player->SetName(s->mShortName);
    player->SetPath(s->mPath);
    player->SetStreamDef(WayreaveMap::StreamDef(s->mSlot));
    player->SetGain(s->mGain);
    player->SetVolume(s->mVolume);
    if (s->mData) player->SetData(s->mData, int32_t(s->mDataSize));
    return player;
}

int32_t WAYR_gain(WayreaveHandle handle, float gain) {
    EntryLock lock("WAYR_gain");
    if (!lock) return WAYR_NOLOCK;
    if (!(gain >= 0.0f)) gain = 0.0f; // NaN too
    if (gain > 1.0f) gain = 1.0f;
    // The default is stored even when no stream exists yet and the call goes on to return
    // WAYR_BADARG.
    if (handle == kWayreaveAllStreams) gWayreave.mDefaultGain = gain;
    const bool any = ForEachSelectedStream(handle, [&](WayreaveStream* s) {
        s->mGain = gain;
        if (!s->mPlayer) return;
        s->mPlayer->SetGain(gain);
        // A running volume ramp sets the player's volume itself, so writing mVolume now would make
        // the level jump in the middle of the ramp.
        if (!s->VolumeRampRunning()) s->mPlayer->SetVolume(s->mVolume);
    });
    return any ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_fxsendlevel(WayreaveHandle handle, int32_t send, int32_t level) {
    EntryLock lock("WAYR_fxsendlevel");
    if (!lock) return WAYR_NOLOCK;
    int32_t result = WAYR_BADARG;
    ForEachSelectedStream(handle, [&](WayreaveStream* s) {
        // With several streams, the result is that of the last one that has a player; WAYR_BADARG
        // remains when none has.
        if (s->mPlayer) result = s->mPlayer->SetSendLevel(send, level);
    });
    return result;
}

int32_t WAYR_drylevel(WayreaveHandle handle, int32_t level) {
    EntryLock lock("WAYR_drylevel");
    if (!lock) return WAYR_NOLOCK;
    int32_t result = WAYR_BADARG;
    ForEachSelectedStream(handle, [&](WayreaveStream* s) {
        if (s->mPlayer) result = s->mPlayer->SetDryLevel(level);
    });
    return result;
}

int32_t WAYRI_rampfunc(WayreaveHandle handle, int32_t parameter, int32_t target, int32_t durationMs,
                       int32_t curve, int32_t rampType) {
    EntryLock lock("WAYRI_rampfunc");
    if (!lock) return WAYR_NOLOCK;
    const bool any = ForEachSelectedStream(handle, [&](WayreaveStream* s) {
        WayreaveStreamOps::StartRamp(s, uint32_t(rampType), parameter, target,
                                     uint32_t(durationMs < 0 ? 0 : durationMs), curve);
    });
    return any ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_fxsendlevelramp(WayreaveHandle handle, int32_t target, int32_t durationMs, int32_t curve) {
    return WAYRI_rampfunc(handle, -1, target, durationMs, curve, 2);
}

int32_t WAYR_drylevelramp(WayreaveHandle handle, int32_t target, int32_t durationMs, int32_t curve) {
    return WAYRI_rampfunc(handle, -1, target, durationMs, curve, 3);
}

int32_t WAYR_pause(WayreaveHandle handle, int32_t pause) {
    EntryLock lock("WAYR_pause");
    if (!lock) return WAYR_NOLOCK;
    // Only the low 8 bits count, and any nonzero value there means pause. For the all-streams
    // handle the same byte goes into mPaused, which also holds back the timer, frame and thread
    // passes.
    const uint8_t byte = uint8_t(pause);
    if (handle == kWayreaveAllStreams) gWayreave.mPaused = byte;
    const bool any = ForEachSelectedStream(handle, [&](WayreaveStream* s) {
        if (s->mPlayer) s->mPlayer->Pause(byte);
        if (byte)
            s->mFlags |= kFlagPaused;
        else
            s->mFlags &= ~kFlagPaused;
    });
    return any ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_status(WayreaveHandle handle, WayreaveStatus* status) {
    EntryLock lock("WAYR_status");
    if (!lock) return WAYR_NOLOCK;
    WayreaveStream* s = WayreaveFirstStream(handle);
    if (!s || !status) return WAYR_BADARG;
    if (!s->mPlayer) return WAYR_NOPLAYER;
    return s->mPlayer->GetStatus(status);
}

int32_t WAYR_stop(WayreaveHandle handle) {
    EntryLock lock("WAYR_stop");
    if (!lock) return WAYR_NOLOCK;
    const bool any = ForEachSelectedStream(handle, [](WayreaveStream* s) { WayreaveStreamOps::Stop(s); });
    return any ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_event(WayreaveHandle handle, uint32_t code) {
    EntryLock lock("WAYR_event");
    if (!lock) return WAYR_NOLOCK;
    int32_t result = WAYR_BADARG;
    uint32_t* copy = nullptr;
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m || !m->mImage || !WayreaveSelects(handle, m->mHandle)) continue;
        // The code carries a group bit above a 24-bit event id. 0x02000005 means event 5 in maps
        // of group 1, and the handle must select those maps too.
        if (!(code & (0x01000000u << m->Group()))) continue;
        gWayreave.mCurrent = m;
        const uint8_t* record = WayreaveMap::FindEvent(code & 0xFFFFFFu, 0xFFFFFFu);
        if (!record) continue;
        // A record with bit 17 set in its word at offset 16 is refused for this map, though a
        // later map in the loop can still replace the result.
        if (WayreaveRead32(record + 16) & (1u << 17)) {
            result = WAYR_BADARG;
            continue;
        }
        // One copy, held in the first matching map's buffer, serves all the maps started here. The
        // others refer to it across maps, which is why FreeMap calls ForgetBuffer.
        if (!copy) {
            copy = WayreaveEvent::Copy(record);
            if (!copy) return WAYR_BADARG;
        }
        result = WayreaveEvent::Start(m->mHandle, copy);
    }
    return result;
}

int32_t WAYR_clearallevents(WayreaveHandle handle) {
    EntryLock lock("WAYR_clearallevents");
    if (!lock) return WAYR_NOLOCK;
    const bool any = ForEachSelectedMap(handle, [](WayreaveMapState* m) { WayreaveEvent::ClearAll(m); });
    return any ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_setvariable(WayreaveHandle handle, const char* name, int32_t value) {
    if (!name) return WAYR_BADARG;
    // The service thread reads and writes variables during its passes, so
    // the write waits for the lock.
    EntryLock lock("WAYR_setvariable");
    if (!lock) return WAYR_NOLOCK;
    // Builds the stored form of the name: 16 bytes, zero-padded, with bit 0x20 set in each given
    // character. "Tempo1" becomes "tempo1", since the digit already has that bit. Characters past
    // the sixteenth are ignored.
    uint8_t wanted[16] = {};
    for (uint32_t i = 0; i < 16 && name[i]; ++i)
        wanted[i] = uint8_t(name[i]) | 0x20u;
    bool set = false;
    for (WayreaveMapState* m : gWayreave.mMaps) {
        // Instance bits in the handle are ignored, so a write reaches every loaded instance of the
        // group, unlike calls that go through WayreaveSelects.
        if (!m || !m->mImage || !(m->mHandle & handle & kWayreaveGroupBits)) continue;
        uint8_t* variables = m->mSections[kSectionVariables];
        for (uint32_t i = 0; i < m->VariableCount(); ++i) {
            uint8_t* v = variables + i * kWayreaveVariableBytes;
            if (std::memcmp(v, wanted, 16) != 0) continue;
            // The value follows the 16-byte name in the 20-byte record, so the write changes the
            // caller's image in place. The loop goes on afterwards, and records with the same name
            // all receive it.
            WayreaveWrite32(v + 16, uint32_t(value));
            set = true;
        }
    }
    return set ? WAYR_OK : WAYR_BADARG;
}

int32_t WAYR_streamstate(WayreaveHandle handle) {
    // Taken for the same reason as WAYR_setvariable: the state query
    // refreshes the player the service thread also uses.
    EntryLock lock("WAYR_streamstate");
    if (!lock) return 0;
    WayreaveStream* s = WayreaveFirstStream(handle);
    return s ? WayreaveStreamOps::State(s) : 0;
}

int32_t WAYR_shutdown() {
    {
        EntryLock lock("WAYR_shutdown");
        if (!lock) return WAYR_NOLOCK;
        if (gWayreave.mInitialised) {
            // If any stream survives this, the call returns 0 with the vectors, the mutex and
            // mInitialised left as they were.
            Destroy(kWayreaveAllMaps);
            for (WayreaveMapState* m : gWayreave.mMaps)
                if (m && MapHasStreams(m)) return 0;
        }
        if (gWayreave.mFileSystem) {
            WayreaveFileSystemVector::Destroy(gWayreave.mFileSystem);
            gWayreave.mFileSystem = nullptr;
        }
        if (gWayreave.mAudioCore) {
            WayreaveAudioCoreVector::Destroy(gWayreave.mAudioCore);
            gWayreave.mAudioCore = nullptr;
        }
    }
    // Done after the block above has closed, because EntryLock's destructor still needs the mutex
    // to unlock it.
    if (gWayreave.mMutex) {
        void* memory = gWayreave.mMutex;
        gWayreave.mMutex->~Mutex();
        gWayreave.mMutex = nullptr;
        WayreaveFree(memory);
    }
    gWayreave.mInitialised = false;
    return 1;
}

void WAYR_setcallbacks(WayreaveNodeCallback node, WayreaveEventRemovedCallback removed,
                       WayreaveCustomActionCallback custom) {
    gWayreave.mNodeCallback = node;
    gWayreave.mEventRemovedCallback = removed;
    gWayreave.mCustomCallback = custom;
}

void WAYR_setallocator(QZ::Allocator::ICoreAllocator* allocator, uint32_t flags) {
    // Blocks go back through whichever allocator is set when they are freed, so the one that
    // supplied them has to stay set until WAYR_shutdown has released the mutex memory.
    gWayreave.mAllocator = allocator;
    gWayreave.mAllocatorFlags = flags;
    gWayreave.mAlloc = AllocatorAlloc;
    gWayreave.mFree = AllocatorFree;
}

int32_t WAYR_vectortoxjaudiocore() {
    {
        EntryLock lock("WAYR_vectortoxjaudiocore");
        if (!lock) return WAYR_NOLOCK;
        if (gWayreave.mAudioCore) {
            // The old vector goes first and the lock is released before the new one is made. In
            // between, and after a failure below, mAudioCore is null and WAYR_createstreamimp
            // returns null.
            WayreaveAudioCoreVector::Destroy(gWayreave.mAudioCore);
            gWayreave.mAudioCore = nullptr;
        }
    }
    EntryLock lock("WAYR_vectortoxjaudiocore");
    if (!lock) return WAYR_NOLOCK;
    xj::audio::core::System* system = GetAudioSystem();
    if (!system) return WAYR_BADARG;
    gWayreave.mAudioCore = WayreaveAudioCoreVector::Create(system);
    return gWayreave.mAudioCore ? WAYR_OK : WAYR_NOMEMORY;
}

int32_t WAYR_vectortoxjfilesystem(void* context) {
    EntryLock lock("WAYR_vectortoxjfilesystem");
    if (!lock) return WAYR_NOLOCK;
    if (gWayreave.mFileSystem) {
        WayreaveFileSystemVector::Destroy(gWayreave.mFileSystem);
        gWayreave.mFileSystem = nullptr;
    }
    gWayreave.mFileSystem = WayreaveFileSystemVector::Create(context);
    // A new vector starts a new library clock. "Now" follows it at once: a
    // ramp or event started before the first pass (which may find this lock
    // held and skip) would otherwise measure from the old clock's time, and
    // the unsigned difference would wrap.
    gWayreave.mNow = gWayreave.mFileSystem ? gWayreave.mFileSystem->Clock() : 0;
    return gWayreave.mFileSystem ? WAYR_OK : WAYR_NOMEMORY;
}

int32_t WAYR_lock(const char* owner, uint32_t timeoutMs) {
    return WayreaveLock(owner, timeoutMs) ? 1 : 0;
}

void WAYR_unlock() {
    WayreaveUnlock();
}

// ---- Service passes -------------------------------------------------------------

void WAYRI_servicepass(char kind) {
    WayreaveGlobals& g = gWayreave;
    g.mPassKind = kind;
    // The clock is read once per pass, so ramps and events in all maps measure from the same
    // moment.
    g.mNow = g.mFileSystem ? g.mFileSystem->Clock() : 0;
    for (WayreaveMapState* m : g.mMaps) {
        if (!m) continue;
        g.mCurrent = m;
        // Players in all maps are refreshed before the first stream pass runs, and they are
        // invalidated only after the last one. The stream passes in between therefore work on
        // states taken together at the start.
        for (WayreaveStream* s : m->mStreams)
            if (s && s->mPlayer) s->mPlayer->Refresh();
    }
    for (WayreaveMapState* m : g.mMaps) {
        if (!m || !(m->mHandle & kWayreaveInstanceBits) || !(m->mHandle & kWayreaveGroupBits)) continue;
        g.mCurrent = m;
        WayreaveStreamPass(m, kind);
    }
    for (WayreaveMapState* m : g.mMaps) {
        if (!m) continue;
        for (WayreaveStream* s : m->mStreams)
            if (s && s->mPlayer) s->mPlayer->Invalidate();
    }
    g.mCurrent = nullptr;
}

void WAYRI_servicetimer() {
    if (gWayreave.mPaused.load()) return;
    // With a zero timeout, a busy lock means this pass is skipped rather than stalling the timer;
    // a later tick does the work.
    if (!WayreaveLock("WAYRI_servicetimer", 0)) return;
    WAYRI_servicepass('B');
    ++gWayreave.mTimerPasses;
    WayreaveUnlock();
}

void WAYRI_frametaskpass() {
    if (gWayreave.mPaused.load()) return;
    if (!WayreaveLock("WAYRI_frametaskpass", 0)) return;
    WAYRI_servicepass(' ');
    WayreaveUnlock();
}

uint32_t WAYRI_servicetask(uint32_t generation) {
    WayreaveGlobals& g = gWayreave;
    ++g.mTaskThreads;
    uint32_t next = platform::sys::TickCountMs();
    while (g.mTaskGeneration.load() == generation) {
        if (!g.mPaused.load()) {
            // The audio core's lock first: a game thread that holds it while
            // calling in then never waits on a pass that waits on it. The
            // generation is read under that lock because stopping the task
            // changes it under the same lock before the library lock goes.
            LockAudioCoreSystem();
            // The zero timeout matters here as well: the thread holds the audio core's lock, and
            // waiting for the library lock could deadlock with a thread that took the two in the
            // other order.
            if (g.mTaskGeneration.load() == generation && WayreaveLock("WAYRI_servicetask", 0)) {
                WAYRI_servicepass(' ');
                ++g.mTaskPasses;
                WayreaveUnlock();
            }
            UnlockAudioCoreSystem();
        }
        // Checked again so that a stop during the pass ends the thread without one more sleep.
        if (g.mTaskGeneration.load() != generation) break;
        ++g.mTaskLoops;
        next += 50;
        const uint32_t now = platform::sys::TickCountMs();
        // Keeps a steady 50 ms beat whatever the pass costs: with next at 1000 and the pass done
        // at 1012, next becomes 1050 and the wait is 38. At 1060 the difference is -10, so the
        // beat restarts at 1110. The signed difference also stays right when the tick count wraps.
        int32_t wait = int32_t(next - now);
        if (wait <= 0 || wait > 50) {
            next = now + 50;
            wait = 50;
        }
        gTaskWake.Wait(uint32_t(wait));
    }
    --g.mTaskThreads;
    return 0;
}

// ---- The service thread ---------------------------------------------------------

bool WayreaveStartServiceThread(ThreadObject* thread) {
    // A thread still running from an earlier start holds an older number and leaves at its next
    // check, so two generations do not both keep serving.
    const uint32_t generation = ++gWayreave.mTaskGeneration;
    // The counters tell of this run of the library, not of earlier ones.
    gWayreave.mTaskLoops = 0;
    gWayreave.mTaskPasses = 0;
    gWayreave.mTimerPasses = 0;
    // WayreaveStopServiceThread leaves the event set; without the reset, the new thread's first
    // sleep could end at once.
    gTaskWake.Reset();
    ThreadParameters parameters;
    parameters.mName = "Wayreave Service";
    return thread->Begin(ServiceThreadMain, reinterpret_cast<void*>(uintptr_t(generation)), &parameters,
                         GetThreadRunWrapper()) != nullptr;
}

void WayreaveStopServiceThread() {
    LockAudioCoreSystem();
    // The thread compares generations and runs its pass under this same lock. Taking it here waits
    // out a pass in progress, and no pass of the old generation can start once it is released. The
    // thread itself may still be on its way out when this function returns.
    ++gWayreave.mTaskGeneration;
    UnlockAudioCoreSystem();
    gTaskWake.Set();
}
