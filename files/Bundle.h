#pragma once
// Loading the chunks of a bundle (a block of chunks read from a file) into
// their loaders, and unloading them again. The bundle layout is described in
// files/FORMATS.md ("Bundles").
//
// Each chunk goes to the first handler that takes it:
//   1. a chunk of id 0 (bit 31 ignored) is padding and counts as handled;
//   2. the ChunkLoader registered for its id (core/Chunk.h);
//   3. the bundle handlers in the order they were registered, each answering
//      1 for a chunk it took and 0 for one it does not know; the first of
//      them hands resource records to their ResourceTypeHandler;
//   4. a container (bit 31) that no handler took is walked, and its chunks
//      are handed on in the same way.
// A chunk that nothing takes makes the bundle damaged: it is reported and the
// whole bundle refused, and the chunks already loaded from it are unloaded
// again (last first), so nothing of a refused bundle stays registered. The
// same holds for a bundle whose chunk headers or sizes do not fit.
//
// Chunk data is used where it lies: the layer never moves chunks, so a block
// and its size are never replaced and ChunkRelocationOffset is always 0.
// Payload alignment comes from the bundle layout, relative to the block, so
// blocks are allocated at least as aligned as their payloads need (128 bytes
// for the resource files' default flags).
//
// Game thread only.
#include "core/Chunk.h"

#include <cstdint>

// While the chunk layer moves loaded chunk data, the distance moved; else 0.
// This layer never moves chunks.
int ChunkRelocationOffset();

// Containers nest at most this deep below the bundle's own level.
constexpr unsigned kMaxBundleNesting = 16;
constexpr int kMaxBundleChunkHandlers = 32;

// Adds a pair of handlers at the end of the bundle handler list. False when
// the list is full or the load function is null or already listed.
bool RegisterBundleChunkHandler(ChunkFunction load, ChunkFunction unload);
// Removes the pair whose load function this is.
void UnregisterBundleChunkHandler(ChunkFunction load);

// Loads every chunk of [*memory, *memory + *size). True when the whole bundle
// was taken; false when it was refused (nothing of it stays loaded). The pool
// flags name where moved chunks would go; this layer never moves any, so
// *memory and *size come back unchanged. name is used in messages.
bool LoadChunksInPlace(void** memory, int* size, unsigned poolFlags, const char* name);
// Hands one chunk (already checked to lie inside its block) to its handler,
// walking it when it is a container nobody takes. 1 when it was taken, 0
// when it was refused (nothing of it stays loaded).
int LoadBundleChunk(ChunkHeader* chunk);

// Waits until the render thread is idle (through the installed wait), then
// unloads the chunks of a loaded bundle, last chunk first: a chunk goes to its
// registered unload function, else to each bundle handler's unload function
// in order until one answers 1; a container nobody takes is walked, its
// chunks last first.
void UnloadChunks(void* memory, int size, const char* name);
void UnloadBundleChunks(void* data, int size);

// The wait for the render thread to finish its frame, installed by the
// renderer; none by default.
using RenderThreadIdleWait = void (*)();
void SetRenderThreadIdleWait(RenderThreadIdleWait wait);

// Resource records: a chunk whose id is a registered resource kind is a
// record {u32 kind, u32 size, size bytes of data}; its load handler is called
// with it when the bundle loads, its unload handler when the bundle unloads.
// A handler answers 1 when it took the record, 0 otherwise.
using ResourceRecordFunction = int (*)(ChunkHeader* record);

class ResourceTypeHandler {
public:
    // Registers the handlers for a kind (bit 31 ignored); the one registered
    // last wins. May be a static object.
    ResourceTypeHandler(uint32_t kind, ResourceRecordFunction load, ResourceRecordFunction unload);
    ~ResourceTypeHandler();
    ResourceTypeHandler(const ResourceTypeHandler&) = delete;
    ResourceTypeHandler& operator=(const ResourceTypeHandler&) = delete;

    uint32_t GetKind() const { return mKind; }
    ResourceRecordFunction GetLoad() const { return mLoad; }
    ResourceRecordFunction GetUnload() const { return mUnload; }

    static const ResourceTypeHandler* Find(uint32_t kind);

private:
    ResourceTypeHandler* mNext;
    uint32_t mKind;
    ResourceRecordFunction mLoad;
    ResourceRecordFunction mUnload;
};
