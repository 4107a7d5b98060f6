/*
 * Hands the chunks of a bundle to their loaders and takes them back in reverse order. Loading goes
 * from LoadLevel to LoadOne for each chunk and back to LoadLevel for containers nobody took, while
 * a shared list records every chunk taken so that a refusal can undo exactly those. Unloading a
 * loaded bundle has no such list: it walks the block again and asks the handlers anew. The handler
 * tables are plain globals without a lock.
 */
#include "files/Bundle.h"

#include "core/Console.h"

#include <vector>

namespace {

struct HandlerPair {
    ChunkFunction Load;
    ChunkFunction Unload;
};

// Constant initialisation has the list head ready before any static ResourceTypeHandler links
// itself in, whatever order the static constructors run in.
constinit ResourceTypeHandler* gResourceHandlers = nullptr;

int LoadResourceRecord(ChunkHeader* record) {
    const ResourceTypeHandler* h = ResourceTypeHandler::Find(record->id);
    // A kind without a handler or load function answers 0, so the chunk is offered to the next
    // bundle handler.
    return h != nullptr && h->GetLoad() != nullptr ? h->GetLoad()(record) : 0;
}

int UnloadResourceRecord(ChunkHeader* record) {
    const ResourceTypeHandler* h = ResourceTypeHandler::Find(record->id);
    return h != nullptr && h->GetUnload() != nullptr ? h->GetUnload()(record) : 0;
}

// The bundle handler list; the resource records' dispatcher comes first.
constinit HandlerPair gHandlers[kMaxBundleChunkHandlers] = {{&LoadResourceRecord, &UnloadResourceRecord}};
// Starts at 1 because slot 0 already holds the resource dispatcher.
constinit int gNumHandlers = 1;

constinit RenderThreadIdleWait gRenderIdleWait = nullptr;

// A chunk handed to a handler while a bundle loads, with the unload function
// of that handler, so that a refused bundle can be taken back exactly.
struct Taken {
    ChunkHeader* Chunk;
    ChunkFunction Unload;
};

const char* NameOr(const char* name) {
    return name != nullptr ? name : "bundle";
}

bool LoadLevel(uint8_t* data, uint32_t size, unsigned depth, std::vector<Taken>& taken, const char* name);

bool LoadOne(ChunkHeader* chunk, unsigned depth, std::vector<Taken>& taken, const char* name) {
    const uint32_t id = chunk->id & kChunkIdMask;
    if (id == 0) return true;
    if (const ChunkLoader* loader = FindChunkLoader(id)) {
        // A loader that answers 0 does not refuse the chunk; the bundle handlers are tried next.
        if (loader->GetLoadFunction() != nullptr && loader->GetLoadFunction()(chunk) != 0) {
            taken.push_back(Taken{chunk, loader->GetUnloadFunction()});
            return true;
        }
    }
    for (int i = 0; i < gNumHandlers; ++i) {
        if (gHandlers[i].Load(chunk) != 0) {
            taken.push_back(Taken{chunk, gHandlers[i].Unload});
            return true;
        }
    }
    if (chunk->IsContainer()) {
        // A container at depth 15 is still walked, its chunks at depth 16; a container among those
        // is refused. This bounds the recursion on nested data.
        if (depth >= kMaxBundleNesting) {
            ConsolePrintf("%s: containers nested too deep at chunk 0x%08x\n", NameOr(name), chunk->id);
            return false;
        }
        // The container itself is not recorded, only the chunks taken from inside it.
        return LoadLevel(chunk->GetData(), chunk->size, depth + 1, taken, name);
    }
    ConsolePrintf("%s: chunk 0x%08x has no loader\n", NameOr(name), chunk->id);
    return false;
}

bool LoadLevel(uint8_t* data, uint32_t size, unsigned depth, std::vector<Taken>& taken, const char* name) {
    ChunkWalker walker(data, size);
    while (ChunkHeader* chunk = walker.Next()) {
        if (!LoadOne(chunk, depth, taken, name)) return false;
    }
    // The walk ends the same way at the end of the block and at a bad header; only Failed tells
    // them apart.
    if (walker.Failed()) {
        ConsolePrintf("%s: damaged chunk header at offset %u of a %u-byte block\n", NameOr(name),
                      walker.Position(), size);
        return false;
    }
    return true;
}

void TakeBack(std::vector<Taken>& taken) {
    // Later chunks go first, since they may depend on earlier ones. The test reads i before
    // decrementing it, so index 0 is included and an empty list is skipped.
    for (size_t i = taken.size(); i-- > 0;) {
        if (taken[i].Unload != nullptr) taken[i].Unload(taken[i].Chunk);
    }
    taken.clear();
}

void UnloadLevel(uint8_t* data, uint32_t size, unsigned depth, const char* name);

void UnloadOne(ChunkHeader* chunk, unsigned depth, const char* name) {
    const uint32_t id = chunk->id & kChunkIdMask;
    if (id == 0) return;
    if (const ChunkLoader* loader = FindChunkLoader(id)) {
        // An unload function that answers 0 passes the chunk on, just as in loading.
        if (loader->GetUnloadFunction() != nullptr && loader->GetUnloadFunction()(chunk) != 0) return;
    }
    for (int i = 0; i < gNumHandlers; ++i) {
        if (gHandlers[i].Unload != nullptr && gHandlers[i].Unload(chunk) != 0) return;
    }
    if (chunk->IsContainer() && depth < kMaxBundleNesting) {
        UnloadLevel(chunk->GetData(), chunk->size, depth + 1, name);
        return;
    }
    ConsolePrintf("%s: chunk 0x%08x has no unloader\n", NameOr(name), chunk->id);
}

void UnloadLevel(uint8_t* data, uint32_t size, unsigned depth, const char* name) {
    // The walker only moves forward, so the chunks are collected first and then unloaded from the
    // back. After a damaged header, those found before it are still unloaded.
    std::vector<ChunkHeader*> chunks;
    ChunkWalker walker(data, size);
    while (ChunkHeader* chunk = walker.Next())
        chunks.push_back(chunk);
    if (walker.Failed())
        ConsolePrintf("%s: damaged chunk header at offset %u while unloading\n", NameOr(name),
                      walker.Position());
    for (size_t i = chunks.size(); i-- > 0;)
        UnloadOne(chunks[i], depth, name);
}

} // namespace

int ChunkRelocationOffset() {
    return 0;
}

bool RegisterBundleChunkHandler(ChunkFunction load, ChunkFunction unload) {
    if (load == nullptr || gNumHandlers == kMaxBundleChunkHandlers) return false;
    for (int i = 0; i < gNumHandlers; ++i) {
        // The load function is the key for unregistering, so it may be listed only once.
        if (gHandlers[i].Load == load) return false;
    }
    gHandlers[gNumHandlers++] = HandlerPair{load, unload};
    return true;
}

void UnregisterBundleChunkHandler(ChunkFunction load) {
    // Starting at 1 keeps the resource dispatcher from being removed. Closing the gap by shifting
    // preserves the order in which the other handlers are asked.
    for (int i = 1; i < gNumHandlers; ++i) {
        if (gHandlers[i].Load != load) continue;
        for (int k = i + 1; k < gNumHandlers; ++k)
            gHandlers[k - 1] = gHandlers[k];
        --gNumHandlers;
        return;
    }
}

bool LoadChunksInPlace(void** memory, int* size, unsigned /*poolFlags*/, const char* name) {
    // A null block is accepted only with size 0, as an empty bundle.
    if (memory == nullptr || size == nullptr || *size < 0 || (*memory == nullptr && *size != 0)) return false;
    auto* data = static_cast<uint8_t*>(*memory);
    const auto bytes = static_cast<uint32_t>(*size);
    // The top level is checked whole first, so a truncated bundle loads
    // nothing; nested levels are checked as they are walked.
    if (!ValidateChunkBlock(data, bytes, 0)) {
        ConsolePrintf("%s: damaged bundle refused (%u bytes)\n", NameOr(name), bytes);
        return false;
    }
    std::vector<Taken> taken;
    if (!LoadLevel(data, bytes, 0, taken, name)) {
        ConsolePrintf("%s: bundle refused\n", NameOr(name));
        TakeBack(taken);
        return false;
    }
    return true;
}

int LoadBundleChunk(ChunkHeader* chunk) {
    if (chunk == nullptr) return 0;
    std::vector<Taken> taken;
    // With no name given, messages say "bundle". A container may fail after some of its chunks
    // were loaded, hence the take-back.
    if (!LoadOne(chunk, 0, taken, nullptr)) {
        TakeBack(taken);
        return 0;
    }
    return 1;
}

void UnloadChunks(void* memory, int size, const char* name) {
    if (memory == nullptr || size <= 0) return;
    // The wait comes before the first unload function, so none of them runs while the render
    // thread is still busy with its frame.
    if (gRenderIdleWait != nullptr) gRenderIdleWait();
    UnloadLevel(static_cast<uint8_t*>(memory), static_cast<uint32_t>(size), 0, name);
}

void UnloadBundleChunks(void* data, int size) {
    UnloadChunks(data, size, nullptr);
}

void SetRenderThreadIdleWait(RenderThreadIdleWait wait) {
    gRenderIdleWait = wait;
}

ResourceTypeHandler::ResourceTypeHandler(uint32_t kind, ResourceRecordFunction load,
                                         ResourceRecordFunction unload)
    : mNext(gResourceHandlers), mKind(kind & kChunkIdMask), mLoad(load), mUnload(unload) {
    // New handlers go to the front, where Find meets them first; this is how the last one
    // registered for a kind wins.
    gResourceHandlers = this;
}

ResourceTypeHandler::~ResourceTypeHandler() {
    // Walking the links rather than the nodes lets the head be removed like any other. An earlier
    // handler for the same kind becomes visible to Find again.
    for (ResourceTypeHandler** p = &gResourceHandlers; *p != nullptr; p = &(*p)->mNext) {
        if (*p == this) {
            *p = mNext;
            return;
        }
    }
}

const ResourceTypeHandler* ResourceTypeHandler::Find(uint32_t kind) {
    // Masked like the stored kind, so a record id matches whether or not bit 31 is set.
    kind &= kChunkIdMask;
    for (const ResourceTypeHandler* h = gResourceHandlers; h != nullptr; h = h->mNext)
        if (h->mKind == kind) return h;
    return nullptr;
}
