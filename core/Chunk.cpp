/*
 * Keeps a hash table of chunk loaders and steps through blocks of chunks. Static ChunkLoader
 * objects link themselves into the table as they are constructed; the load and unload calls then
 * look up a chunk's id and pass the chunk on. Validation uses the same walker, recursing into
 * containers, so a block can be checked before any loader sees it.
 */
#include "core/Chunk.h"

#include "core/CheckedData.h"
#include "core/Hash.h"

namespace {

// The registry: constant-initialised, so registrations from static
// initialisers of any translation unit find it ready.
constinit const ChunkLoader* gBuckets[ChunkLoader::kNumBuckets] = {};
constinit unsigned gBucketCounts[ChunkLoader::kNumBuckets] = {};

// Chunk loaders registered by name are keyed by the name's string hash.
static_assert((StringHash("BCHUNK_AI_RACELINE") & kChunkIdMask) == 0x55F3C2A5u);

} // namespace

// Folds bits 6-11 and 12-17 onto the low six: 0x1041 gives 0x1041 + 1 + 0x41 = 0x1083, which is
// bucket 3.
unsigned ChunkLoader::BucketOf(uint32_t id) {
    id &= kChunkIdMask;
    return (id + (id >> 12) + (id >> 6)) & (kNumBuckets - 1);
}

unsigned ChunkLoader::BucketCount(unsigned bucket) {
    return bucket < kNumBuckets ? gBucketCounts[bucket] : 0;
}

ChunkLoader::ChunkLoader(uint32_t id, ChunkFunction load, ChunkFunction unload)
    : mId(id & kChunkIdMask), mLoad(load), mUnload(unload) {
    Register();
}

ChunkLoader::ChunkLoader(ByName, const char* name, ChunkFunction load, ChunkFunction unload)
    : mId(ChunkIdFromName(name)), mLoad(load), mUnload(unload) {
    Register();
}

// The table keeps a pointer to the object and has no removal, so a loader must live as long as
// lookups are made.
void ChunkLoader::Register() {
    const unsigned b = BucketOf(mId);
    mNext = gBuckets[b];
    gBuckets[b] = this;
    ++gBucketCounts[b];
}

uint32_t ChunkIdFromName(const char* name) {
    return name != nullptr ? StringHash(name) & kChunkIdMask : 0;
}

const ChunkLoader* FindChunkLoader(uint32_t id) {
    id &= kChunkIdMask;
    for (const ChunkLoader* p = gBuckets[ChunkLoader::BucketOf(id)]; p != nullptr; p = p->GetNext())
        if (p->GetId() == id) return p;
    return nullptr;
}

int LoadChunkWithRegisteredLoader(ChunkHeader* chunk) {
    const ChunkLoader* loader = FindChunkLoader(chunk->id);
    if (loader == nullptr || loader->GetLoadFunction() == nullptr) return -1;
    return loader->GetLoadFunction()(chunk);
}

int UnloadChunkWithRegisteredLoader(ChunkHeader* chunk) {
    const ChunkLoader* loader = FindChunkLoader(chunk->id);
    if (loader == nullptr || loader->GetUnloadFunction() == nullptr) return -1;
    return loader->GetUnloadFunction()(chunk);
}

ChunkHeader* ChunkWalker::Next() {
    if (mFailed || mPos == mSize) return nullptr;
    uint32_t size = 0;
    // The header test comes first so that the subtraction in the last test cannot wrap: with 20
    // bytes left, size may be at most 12.
    if (mSize - mPos < sizeof(ChunkHeader) || !CheckedData::ReadU32(mBlock, mSize, mPos + 4, &size) ||
        size > mSize - mPos - sizeof(ChunkHeader)) {
        mFailed = true;
        return nullptr;
    }
    auto* chunk = reinterpret_cast<ChunkHeader*>(mBlock + mPos);
    mPos += 8 + size;
    return chunk;
}

namespace {
bool ValidateLevel(uint8_t* block, uint32_t size, unsigned depth) {
    ChunkWalker walker(block, size);
    while (ChunkHeader* c = walker.Next()) {
        if (c->IsContainer() && depth > 0 && !ValidateLevel(c->GetData(), c->size, depth - 1)) return false;
    }
    // Next gives null both at the end and on a failure; the flag tells them apart.
    return !walker.Failed();
}
} // namespace

bool ValidateChunkBlock(const void* block, uint32_t size, unsigned containerDepth) {
    if (block == nullptr) return size == 0;
    // The walker takes a writable pointer, but checking only reads.
    return ValidateLevel(static_cast<uint8_t*>(const_cast<void*>(block)), size, containerDepth);
}

// Chunks of id 0 carry nothing for any loader: they are taken (and given
// back) without doing anything.
static int MemoryChunkLoader(ChunkHeader*) {
    return 1;
}
static ChunkLoader gMemoryChunkLoader(0, &MemoryChunkLoader, &MemoryChunkLoader);
