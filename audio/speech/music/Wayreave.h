#pragma once
// Wayreave, the interactive music streaming library: a self-contained C-style
// interface (WAYR_ for the caller, WAYRI_ for its internal entry points).
//
// A music map (a file image the caller keeps in memory) describes pieces of
// music cut into segments, the ways from one segment to the next, variables
// and scripted events; the segments live in a stream file. The library
// reaches the audio core and the file system only through two adapter
// objects (the audio-core vector and the file-system vector) and allocates
// only through two callbacks. Its work is done by a service pass that runs
// on a thread of its own every 50 ms and, for fades, from the audio core's
// frame listener at least 10 ms apart.
//
// Handles (WayreaveHandle) are 32-bit masks: bits 0..23 one per stream slot
// of a map, bits 24..27 one per map group, bits 28..31 one per map instance
// within its group. A map is selected by a handle that shares a group bit
// with it and, when the handle has instance bits, one of those too.
#include "core/Allocator.h"

#include <cstdint>

using WayreaveHandle = uint32_t;

constexpr WayreaveHandle kWayreaveAllStreams = 0xFFFFFFFFu;
constexpr WayreaveHandle kWayreaveAllMaps = 0x0F000000u;
constexpr uint32_t kWayreaveStreamBits = 0x00FFFFFFu;
constexpr uint32_t kWayreaveGroupBits = 0x0F000000u;
constexpr uint32_t kWayreaveInstanceBits = 0xF0000000u;

// Result codes.
enum : int32_t {
    WAYR_OK = 0,
    WAYR_FAILED = -1,      // map not accepted; no way found
    WAYR_BADARG = -8,      // bad argument, nothing selected, unsupported operation
    WAYR_NOROOM = -13,     // no room, stream slot taken, no voice, already initialised
    WAYR_NOPLAYER = -14,   // the stream has no player
    WAYR_NOLOCK = -18,     // the library lock was not obtained
    WAYR_NOTHING = -43,    // nothing to detach
    WAYR_NOMEMORY = -108,  // no allocation callback, or allocation failed
    WAYR_PRESENT = -188,   // already present
    WAYR_NOTREADY = -9999, // not ready yet: retried on a later pass
};

// The time-out with which the entry points take the library lock: no limit.
constexpr uint32_t kWayreaveWaitForever = 0x7FFFFFFFu;

// The status record of a stream's player (WAYR_status), 16 words:
//  0 node now playing (-1 none)       8 beat length
//  1 zero                             9 ms left in the segment now playing
//  2 beat number in the segment       10 (word 9 + 1) mod bar length
//  3 node of the newest queued one    11 (word 9 + 1) mod beat length
//  4 its start time (float bits)      12 zero
//  5 1 while another may be queued    13 ms left in all queued segments
//  6 length of the newest queued one  14, 15 zero
//  7 bar length
struct WayreaveStatus {
    int32_t mWord[16];
};
static_assert(sizeof(WayreaveStatus) == 64);

// User callbacks: a node was chosen (decision nodes, and -1 at the end of a
// sequence); a running event ended (stored, never called); a map event asked
// for the game (stream mask, operand B, operand A).
using WayreaveNodeCallback = void (*)(WayreaveHandle map, int32_t node);
using WayreaveEventRemovedCallback = void (*)(void* eventInstance, int32_t reason);
using WayreaveCustomActionCallback = void (*)(int32_t streamMask, int32_t operandB, int32_t operandA);

class WayreavePlayer;

int32_t WAYRI_init();
// Registers a map image of `size` bytes, checked before anything is kept.
// The image stays the caller's and must live while the map is loaded (its
// variables change in place). The map's group number, or -1.
int32_t WAYR_addmapfile(void* image, uint32_t size);
// Destroys the selected streams, frees maps left without streams, and orders
// the map slots by handle. The number of streams destroyed.
int32_t WAYR_destroy(WayreaveHandle handle);
// Gives the first named stream its data block: the caller's (null: the
// player loads `bytes` of the stream file itself; below 1: the data size of
// the stream's definition).
int32_t WAYR_cachestreamdata(WayreaveHandle handle, void* data, int32_t bytes);
// Creates the stream of the handle's lowest stream bit; its slot or a code.
int32_t WAYR_createstreamtrack(WayreaveHandle handle, const char* path, int32_t queueAheadMs);
// Creates and binds the stream's player; null on failure.
WayreavePlayer* WAYR_createstreamimp(WayreaveHandle handle, int32_t queueLength, float bufferSeconds);
int32_t WAYR_gain(WayreaveHandle handle, float gain);
int32_t WAYR_fxsendlevel(WayreaveHandle handle, int32_t send, int32_t level);
int32_t WAYR_drylevel(WayreaveHandle handle, int32_t level);
int32_t WAYR_fxsendlevelramp(WayreaveHandle handle, int32_t target, int32_t durationMs, int32_t curve);
int32_t WAYR_drylevelramp(WayreaveHandle handle, int32_t target, int32_t durationMs, int32_t curve);
int32_t WAYRI_rampfunc(WayreaveHandle handle, int32_t parameter, int32_t target, int32_t durationMs,
                       int32_t curve, int32_t rampType);
int32_t WAYR_pause(WayreaveHandle handle, int32_t pause);
int32_t WAYR_status(WayreaveHandle handle, WayreaveStatus* status);
int32_t WAYR_stop(WayreaveHandle handle);
// Starts a map event: the code holds the event id in bits 0..23 and group
// bits in bits 24..27.
int32_t WAYR_event(WayreaveHandle handle, uint32_t code);
int32_t WAYR_clearallevents(WayreaveHandle handle);
int32_t WAYR_setvariable(WayreaveHandle handle, const char* name, int32_t value);
int32_t WAYR_streamstate(WayreaveHandle handle);
// 1 when the library shut down, 0 while streams remain.
int32_t WAYR_shutdown();
void WAYR_setcallbacks(WayreaveNodeCallback node, WayreaveEventRemovedCallback removed,
                       WayreaveCustomActionCallback custom);
void WAYR_setallocator(QZ::Allocator::ICoreAllocator* allocator, uint32_t flags);
int32_t WAYR_vectortoxjaudiocore();
int32_t WAYR_vectortoxjfilesystem(void* context);
// Takes the library lock (recursive for its holder) under the caller's owner
// name: time-outs 1..9,999 ms are relative, 0 fails at once when the lock is
// held, 0x7FFFFFFF waits without limit. 1 when taken.
int32_t WAYR_lock(const char* owner, uint32_t timeoutMs);
void WAYR_unlock();
// The timer service pass (the audio core's frame listener calls it).
void WAYRI_servicetimer();
// A task pass made by the audio core's frame listener every 50 ms of sound
// (none while the library's lock is held or the library is paused), so the
// music keeps up with a sound clock that runs faster than real time (a
// capture written as fast as frames come), where the task's own thread,
// paced by real time, falls behind.
void WAYRI_frametaskpass();
