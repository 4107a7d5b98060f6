#pragma once
// Streaming-pack helpers that stand on their own: the byte-key search over
// sorted records, the frame allocator sizes start-up reads, and the list of
// ranges the track streamer moved, through which pointers into moved blocks
// are re-based; and the streaming packs themselves: files whose entries (one
// texture, one solid) are read on demand, reference counted and dropped
// again, with one manager for texture packs and one for solid packs. Entry
// buffers may be moved by the track streamer; the managers follow the move.
// Game thread only.
#include "core/Service.h"

#include <cstdint>

struct ResourceFile;

namespace render {

struct TexturePackInfo;
struct SolidList;

// The first record whose unsigned byte at keyOffset equals the key, in
// records sorted by that byte; null for a null array, no records, or a
// record size not larger than the key offset.
const void* eFindByteKey(uint8_t key, const void* array, int32_t count, int32_t keyOffset,
                         int32_t recordSize);

// The renderer's frame allocator: its default size (whatever the argument)
// and the size it has now.
int32_t eGetFrameAllocatorDefaultSize(int32_t ignored);
int32_t eGetFrameAllocatorSize();

// Moved ranges: a move whose distance equals the previous record's extends
// that record; the overall range of all records is kept too.
constexpr int kMaxMovedRanges = 64;
void RecordMovedRange(const void* oldStart, uint32_t size, intptr_t distance);
// The pointer plus the distance of the range that holds it, or the pointer.
void* eRelocatePointer(void* pointer);
void ForgetMovedRanges();
int MovedRangeCount();

// One entry of a pack's header, sorted by unsigned name hash. The runtime
// fields live in the header copy held in memory.
struct eStreamingEntry {
    enum Flags : uint8_t {
        kCompressedBlock = 1, // one block, unpacked into a new buffer
        kCompressedChain = 2, // a chain of blocks, unpacked in place
        kReading = 0x10,
        kReleaseWhileReading = 0x20,
    };
    uint32_t nameHash;
    uint32_t fileOffset;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint8_t reserved16;
    uint8_t flags;
    uint16_t refCount;
    uint8_t* buffer; // null while not loaded
};
static_assert(sizeof(eStreamingEntry) == 24);

class eStreamingPackManager;
struct eStreamingHeaderRequest;
struct eLoadRequest;

using eStreamingCallback = void (*)(void* argument);

// One open pack file, from the slot pool "eStreamingPackSlotPool".
struct eStreamingPack {
    eStreamingPack* next;
    eStreamingPack* prev;
    const char* fileName; // shared string
    int16_t headerPool;
    eStreamingHeaderRequest* request; // while the header is read
    uint8_t headerReady;
    uint8_t headerRefused; // the header was damaged: the pack stays open with no entries
    uint32_t headerLength;
    uint8_t* headerBuffer; // the block (the header at its 128-aligned start)
    ResourceFile* headerResource;
    eStreamingEntry* entries;
    int32_t entryCount;
    int32_t pendingReads;
    int32_t entriesLoaded;
    uint32_t bytesLoaded;
    int32_t refCount; // opens minus closes
    SolidList* solidList;
    TexturePackInfo* textureInfo;
    uint32_t fileSize;
    eStreamingPackManager* manager;
};

constexpr int kStreamingPackPoolCount = 64;
constexpr int kStreamingPackPoolGrowth = 17;
constexpr int kLoadRequestCount = 64;
constexpr int kStreamingEntryAlignment = 128;
constexpr uint32_t kStreamingFirstRead = 32768;
constexpr uint32_t kStreamingMinFileSize = 64;

class eStreamingPackManager {
public:
    enum Kind { kTextures, kSolids };
    explicit eStreamingPackManager(Kind kind) : mKind(kind) {}

    eStreamingPack* Open(const char* fileName, eStreamingCallback done, void* argument, int16_t headerPool);
    void Close(const char* fileName);
    eStreamingEntry* FindEntry(uint32_t hash);
    eStreamingPack* FindPackOfEntry(uint32_t hash, eStreamingEntry** entry = nullptr);
    eStreamingPack* FindPack(const char* fileName);
    eLoadRequest* LoadEntries(const uint32_t* hashes, int count, eStreamingCallback callback, void* argument,
                              int pool, int fallbackPool);
    void ReleaseEntries(const uint32_t* hashes, int count);
    void ReleaseEntry(uint32_t hash);
    void UnloadPackContents(const char* fileName);
    bool IsLoading(const char* fileName);
    void Wait(const char* fileName);
    int ComputeLoadShortfall(const uint32_t* hashes, int count, int pool, int fallbackPool);
    int CollectEntryBuffers(const uint32_t* hashes, int count, void** out, int index);

    int PackCount() const { return mPackCount; }
    int ResidentCount() const { return mResidentCount; }
    uint32_t ResidentBytes() const { return mResidentBytes; }
    eStreamingPack* FirstPack() const { return mHead; }

    // The block the track streamer moved: true when it held an entry here.
    bool RelocateEntry(void* newAddress, void* oldAddress, int size);

    // Internal steps, reached from the completion functions.
    void HeaderArrived(eStreamingPack* pack, uint8_t* first, int result);
    void HeaderInMemory(eStreamingPack* pack, bool ok);
    void PackReady(eStreamingPack* pack);
    void EntryArrived(eStreamingPack* pack, eStreamingEntry* entry, eLoadRequest* request, int result);
    void UnloadEntry(eStreamingPack* pack, eStreamingEntry* entry, bool notify);
    void Shutdown();

private:
    void Link(eStreamingPack* pack, bool front);
    void Unlink(eStreamingPack* pack);
    bool ParseHeader(eStreamingPack* pack, uint8_t* header, uint32_t length, uint32_t* resourceOffset,
                     uint32_t* resourceSize);
    bool EntryLoaded(eStreamingPack* pack, eStreamingEntry* entry, uint8_t* data, int32_t relocation);
    void EntryUnloading(eStreamingPack* pack, eStreamingEntry* entry, uint8_t* data, int32_t relocation);
    void PackClosed(eStreamingPack* pack);

    Kind mKind;
    eStreamingPack* mHead = nullptr;
    eStreamingPack* mTail = nullptr;
    int mPackCount = 0;
    int mResidentCount = 0;
    uint32_t mResidentBytes = 0;
};

// Car rendering's pointers into streamed entries, re-based (through
// eRelocatePointer) after the track streamer moved an entry's buffer.
class CarRenderRelocation {
public:
    virtual ~CarRenderRelocation() = default;
    virtual void RelocateRenderData() = 0;
};
class NullCarRenderRelocation final : public CarRenderRelocation {
public:
    void RelocateRenderData() override {}
};
using CarRenderRelocationService = Service<CarRenderRelocation, NullCarRenderRelocation>;

eStreamingPackManager& TextureStreamingManager();
eStreamingPackManager& SolidStreamingManager();
// The distance of the move being applied, 0 outside a relocation.
int32_t StreamingRelocationDistance();
// Called by the track streamer when it moved an entry's buffer.
void eStreamingEntryMoved(void* newAddress, void* oldAddress, int size);
// Load requests in use (of the 64).
int LoadRequestsInUse();
// At exit and in tests: every open pack closed, the requests freed.
void ShutdownStreamingPacks();
// At the renderer start: no move in progress, and the pack records' slot
// pool "eStreamingPackSlotPool" made.
void CreateStreamingPackPool();

bool eOpenStreamingTexturePack(const char* fileName, eStreamingCallback done, void* argument,
                               int16_t headerPool);
void eCloseStreamingTexturePack(const char* fileName);
eLoadRequest* eLoadStreamingTextures(const uint32_t* hashes, int count, eStreamingCallback callback,
                                     void* argument, int pool, int fallbackPool);
void eUnloadStreamingTextures(const uint32_t* hashes, int count);
void eUnloadStreamingTexturePackContents(const char* fileName);
void eWaitForStreamingTexturePack(const char* fileName);
// After an open and its wait: true when the pack's file is there but is no
// pack (too short, or its header refused). A missing file is not refused: the
// game goes on without its textures.
bool eStreamingTexturePackRefused(const char* fileName);
bool eOpenStreamingSolidPack(const char* fileName, eStreamingCallback done, void* argument,
                             int16_t headerPool);
void eCloseStreamingSolidPack(const char* fileName);
eLoadRequest* eLoadStreamingSolids(const uint32_t* hashes, int count, eStreamingCallback callback,
                                   void* argument, int pool, int fallbackPool);
void eUnloadStreamingSolids(const uint32_t* hashes, int count);
void eWaitForStreamingSolidPack(const char* fileName);
// The same as eStreamingTexturePackRefused for a geometry pack.
bool eStreamingSolidPackRefused(const char* fileName);
// After an open and its wait: a texture (or geometry) pack whose file is
// there but refused is named once, empty or damaged, with what the game does
// without it (files/DataFileReport.h). True when it is refused.
bool eReportRefusedStreamingPack(const char* fileName, bool solids, const char* consequence);

} // namespace render
