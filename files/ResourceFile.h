#pragma once
// Resource files: a file, or a byte range of one, read asynchronously into
// one block whose chunks then go to the chunk loaders (files/Bundle.h).
//
//   ResourceFile* f = CreateResourceFile("GLOBAL\\HUD.BUN", 3, 0, 0, 0);
//   f->SetAllocationParams(0x2040, "HUD");
//   f->BeginLoading(OnLoaded, this);      // OnLoaded(this) runs later
//   ...
//   UnloadResourceFile(f);
//
// The read completes on the queued-file thread; everything else happens on
// the game thread inside ServiceResourceLoading, which finishes one file per
// call: the first one (in creation order) whose data has arrived has its
// chunks loaded and its callback run (while a recording is replayed, the one
// the recording finished next, on its frame: files/ResourceLoadRecording.h).
//
// A whole bundle (offset and size 0, a name ending in ".BIN" or ".BUN") whose
// compressed form exists, the same name ending in ".LZC", is loaded from that
// form instead: a chain of compressed blocks unpacked into the file's block.
// Reads of the bundle by any other call are not redirected.
//
// A file that cannot be loaded (missing, a range outside the file, no memory,
// damaged compressed data, a refused bundle, or one that holds nothing but
// zero bytes) still finishes: its callback runs from ServiceResourceLoading
// with HasFailed() true, no block and size 0. An empty file loads, with size
// 0. A file whose owner goes on without it (ReportFailureAs) is named once
// when it is there but failed or is empty (files/DataFileReport.h).
//
// The type (3 bundles, 5 animation banks, 6 images and pack headers, 7
// language tables) is kept for the caller; every type loads its chunks.
//
// Game thread only.
#include <cstdint>

using ResourceFileCallback = void (*)(void* argument);

struct ResourceFile;

// The allocation flag word used when none is set: the main pool, 128-byte
// aligned.
constexpr unsigned kDefaultResourceAllocation = 0x2000;
constexpr int kResourceFileNameLength = 127;
constexpr int kResourceFileLabelLength = 47;

// A record for [offset, offset + size) of the file (both 0: the whole file),
// linked into the resource-file list; flags, when not 0, are the allocation
// flag word. Null when the name is missing or too long.
ResourceFile* CreateResourceFile(const char* name, int type, int flags, int offset, int size);
// CreateResourceFile followed by BeginLoading.
ResourceFile* LoadResourceFile(const char* name, int type, int flags, int offset, int size,
                               ResourceFileCallback callback, void* argument);
// Waits until the file has finished loading (servicing resource loading; the
// file's callback is dropped first, since its owner is giving it up), unlinks
// it, unloads its chunks and frees its block and record. Nothing for null.
void UnloadResourceFile(ResourceFile* file);

struct ResourceFile {
    enum State { kCreated, kReading, kArrived, kLoaded, kFailed };

    // Where the block is allocated (a memory-pool flag word) and its label.
    void SetAllocationParams(unsigned poolFlags, const char* label);
    // Loads into the caller's block instead (at least the file's size); the
    // block stays the caller's.
    void SetMemory(void* block, int capacity);
    // Before loading: a file the game goes on without. When it is there but
    // empty or cannot be loaded, it is named once with what was wrong and
    // this consequence ("the race goes on without it"); the text must live
    // as long as the record.
    void ReportFailureAs(const char* consequence);
    // Starts the read; callback(argument) runs from ServiceResourceLoading
    // once the file has finished. False (and nothing started) when loading
    // was started before.
    bool BeginLoading(ResourceFileCallback callback, void* argument);

    const char* GetName() const { return Name; }
    int GetType() const { return Type; }
    State GetState() const { return static_cast<State>(Status); }
    bool IsLoading() const { return Status == kReading || Status == kArrived; }
    bool IsLoaded() const { return Status == kLoaded; }
    bool HasFailed() const { return Status == kFailed; }
    // The loaded block and its size (null and 0 until loaded).
    void* GetMemory() const { return Status == kLoaded ? Memory : nullptr; }
    int GetSize() const { return Status == kLoaded ? Size : 0; }

    // The record's fields; a slot of "ResourceFileSlotPool".
    ResourceFile* Next;
    ResourceFile* Prev;
    int Type;
    int Offset;    // range in the file
    int RangeSize; // 0 with Offset 0: the whole file
    unsigned PoolFlags;
    int Status;
    uint32_t Serial;  // the record's place in creation order, from 1
    bool FromLzc;     // reading the compressed form
    bool CallerBlock; // Memory belongs to the caller
    bool ReadOk;
    bool Missing;            // the file (and its compressed form) is not there
    bool NoMemory;           // no room was found for it (or its compressed form)
    const char* FailureNote; // the consequence named when it fails, or null
    const char* Problem;     // what was wrong, once it failed
    void* Memory;
    int Size;
    int Capacity; // of a caller's block
    void* Packed; // the compressed form while it is read
    int PackedSize;
    ResourceFileCallback Callback;
    void* Argument;
    char Name[kResourceFileNameLength + 1];
    char Label[kResourceFileLabelLength + 1];
};

// One pass of resource loading: runs the deferred callbacks queued before
// the pass, services the file layer's completions and finishes the first
// resource file whose data has arrived.
void ServiceResourceLoading();
// True while a resource file is loading or a deferred callback is queued:
// callers loop ServiceResourceLoading with 8 ms sleeps until it is false.
bool HasPendingResourceLoads();

// Queues function(argument) for a later ServiceResourceLoading, never run
// inside the caller. The two-argument form waits for the next pass when
// called while the deferred callbacks run; with the flag clear, a call made
// then joins the pass that is running (after the callbacks already queued).
using DeferredCallback = void (*)(void* argument);
void QueueDeferredCallback(DeferredCallback function, void* argument);
void QueueDeferredCallback(DeferredCallback function, void* argument, bool nextPass);
