#pragma once
// Chunks and the chunk-loader registry.
//
// A chunk is an 8-byte ChunkHeader {id, size} followed by `size` bytes of
// payload. Bit 31 of the id marks a container whose payload holds further
// chunks; it is not part of the key under which loaders are registered.
//
// Loaders register per id through static ChunkLoader objects, before the
// program main runs, in any order: the registry is a constant-initialised
// table of 64 buckets. The bundle layer walks a block with ChunkWalker, which
// checks every header and size against the block (or the container) that
// holds it, and hands each chunk to the loader FindChunkLoader gives.
#include "core/Types.h"

#include <cstdint>

// Packed so that a header can be read wherever a chunk starts.
struct __attribute__((packed)) ChunkHeader {
    uint32_t id;
    uint32_t size;

    bool IsContainer() const { return (id & 0x80000000u) != 0; }
    uint8_t* GetData() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(ChunkHeader) == 8, "a chunk header is two 32-bit words");

// The data of a chunk that starts at the first 16-byte boundary after its
// header, and the bytes left from there; false when the boundary lies past
// the chunk's end.
inline bool AlignedPayload(ChunkHeader* chunk, uint8_t** data, uint32_t* size) {
    uint8_t* p = chunk->GetData();
    const uint32_t skip = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 15u;
    if (skip > chunk->size) return false;
    *data = p + skip;
    *size = chunk->size - skip;
    return true;
}

constexpr uint32_t kChunkContainerBit = 0x80000000u;
constexpr uint32_t kChunkIdMask = 0x7FFFFFFFu;

// A load or unload function: returns 1 when it handled the chunk, 0 when the
// chunk is not its own.
using ChunkFunction = int (*)(ChunkHeader* chunk);

class ChunkLoader {
public:
    static constexpr unsigned kNumBuckets = 64;

    // Registers a loader for `id` (bit 31 ignored) at the head of its bucket.
    ChunkLoader(uint32_t id, ChunkFunction load, ChunkFunction unload);
    ChunkLoader(const ChunkLoader&) = delete;
    ChunkLoader& operator=(const ChunkLoader&) = delete;

    uint32_t GetId() const { return mId; }
    ChunkFunction GetLoadFunction() const { return mLoad; }
    ChunkFunction GetUnloadFunction() const { return mUnload; }
    const ChunkLoader* GetNext() const { return mNext; }

    static unsigned BucketOf(uint32_t id);
    static unsigned BucketCount(unsigned bucket);

protected:
    struct ByName {};
    ChunkLoader(ByName, const char* name, ChunkFunction load, ChunkFunction unload);

private:
    void Register();

    const ChunkLoader* mNext = nullptr;
    uint32_t mId;
    ChunkFunction mLoad;
    ChunkFunction mUnload;
};

// Registration under a name: the id is the name's string hash with bit 31
// cleared.
class ChunkLoaderByName : public ChunkLoader {
public:
    ChunkLoaderByName(const char* name, ChunkFunction load, ChunkFunction unload)
        : ChunkLoader(ByName{}, name, load, unload) {}
};

// The chunk id a name registers under.
uint32_t ChunkIdFromName(const char* name);

// The loader registered for `id` (bit 31 ignored); the one registered last
// wins. Null when there is none.
const ChunkLoader* FindChunkLoader(uint32_t id);

// Hands a chunk to its registered load (unload) function. Returns that
// function's answer, or -1 when no loader serves the id.
int LoadChunkWithRegisteredLoader(ChunkHeader* chunk);
int UnloadChunkWithRegisteredLoader(ChunkHeader* chunk);

// Walks the chunks that follow each other in a block (a bundle or a
// container's payload). Every header must lie whole inside the block and every
// size must fit what is left of it; a walk that meets a truncated header or an
// oversized length stops with Failed() set, having read nothing past the end.
class ChunkWalker {
public:
    ChunkWalker(void* block, uint32_t size) : mBlock(static_cast<uint8_t*>(block)), mSize(size) {}
    // Walks the payload of a container chunk (already checked by its walker).
    explicit ChunkWalker(ChunkHeader* container) : ChunkWalker(container->GetData(), container->size) {}

    // The next chunk, or null at the end of the block or on a failure.
    ChunkHeader* Next();

    bool Failed() const { return mFailed; }
    bool AtEnd() const { return mPos == mSize; }
    uint32_t Position() const { return mPos; }

private:
    uint8_t* mBlock;
    uint32_t mSize;
    uint32_t mPos = 0;
    bool mFailed = false;
};

// Checks a whole block before anything is used: every chunk, and the chunks
// inside containers down to `containerDepth` levels of nesting (0: the
// top-level chunks only; a container whose payload is laid out otherwise is
// the caller's to check). True when the block holds nothing but well-formed
// chunks.
bool ValidateChunkBlock(const void* block, uint32_t size, unsigned containerDepth);
