/*
 * Streams textures and solids out of pack files: a pack's header is read and parsed when it opens,
 * and its entries are then read, unpacked and handed on by name hash as they are asked for. One
 * manager class serves both kinds and branches on its kind only where a header, an entry or a
 * close reaches the texture or solid code. An open runs from the first read through HeaderArrived
 * and HeaderInMemory to PackReady; a load runs from LoadEntries to EntryArrived, which ends the
 * request after its last read. Entries carry reference counts, and their buffers may be moved by
 * the track streamer, in which case the ranges recorded here translate old pointers into new ones.
 * A pack must be open with its header parsed before its entries can be found.
 */
#include "render/resources/StreamingPacks.h"

#include "core/Chunk.h"
#include "core/Console.h"
#include "core/FrameAllocator.h"
#include "core/MemoryPool.h"
#include "core/SharedStrings.h"
#include "core/SlotPool.h"
#include "files/Compression.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "platform/sys/Time.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Solids.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "world/streaming/TrackStreamer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render {
namespace {

// An old address range, start included and end excluded, with the distance (new minus old address)
// its contents moved.
struct MovedRange {
    uintptr_t start, end;
    intptr_t distance;
};
MovedRange gRanges[kMaxMovedRanges];
int gRangeCount = 0;
// Bounds around the recorded ranges, so that eRelocatePointer can turn away most foreign pointers
// without walking the list.
uintptr_t gLowest = 0, gHighest = 0;

} // namespace

// Binary search over records sorted ascending by one key byte. Among equal keys the first record
// is returned: with keys 2, 5, 5, 9 and key 5 the search ends at index 1. Null is returned for a
// missing key, an empty array, or a key offset outside the record.
const void* eFindByteKey(uint8_t key, const void* array, int32_t count, int32_t keyOffset,
                         int32_t recordSize) {
    if (!array || count <= 0 || keyOffset < 0 || recordSize <= keyOffset) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(array);
    int32_t lo = 0, hi = count;
    while (lo < hi) { // the first record whose key is not below
        const int32_t mid = lo + (hi - lo) / 2;
        // The index is widened to 64 bits before the multiplication, so a large table cannot
        // overflow the byte offset.
        if (bytes[int64_t(mid) * recordSize + keyOffset] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && bytes[int64_t(lo) * recordSize + keyOffset] == key)
        return bytes + int64_t(lo) * recordSize;
    return nullptr;
}

// The argument has no influence: the default size is the same for each value passed.
int32_t eGetFrameAllocatorDefaultSize(int32_t) {
    return FrameAllocator::kDefaultSize;
}

int32_t eGetFrameAllocatorSize() {
    return gFrameAllocator.GetSize();
}

// Notes that size bytes from oldStart moved by distance. A move by the same distance as the
// previous one extends that range instead of taking a slot: 0x1000 to 0x1400 followed by 0x1400 to
// 0x1800, both moved by -0x200, become the one range 0x1000 to 0x1800.
void RecordMovedRange(const void* oldStart, uint32_t size, intptr_t distance) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(oldStart), end = start + size;
    if (gRangeCount > 0 && gRanges[gRangeCount - 1].distance == distance) {
        gRanges[gRangeCount - 1].end = end;
    } else if (gRangeCount < kMaxMovedRanges) {
        gRanges[gRangeCount++] = MovedRange{start, end, distance};
    } else {
        return; // the list is full: the move is not recorded
    }
    // The first range sets both bounds. Without this the lower bound would stay 0, since no
    // unsigned start is below it, and low addresses would not be turned away early.
    if (gRangeCount == 1 && gLowest == 0 && gHighest == 0) gLowest = start, gHighest = end;
    if (start < gLowest) gLowest = start;
    if (end > gHighest) gHighest = end;
}

// Translates an address from before a move into the one after it; a pointer outside the recorded
// ranges, null included, comes back unchanged. With 0x5000 to 0x5400 moved by -0x800, 0x5010
// becomes 0x4810, while 0x5400 stays because the end is excluded.
void* eRelocatePointer(void* pointer) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (gRangeCount == 0 || p < gLowest || p >= gHighest) return pointer;
    for (int i = 0; i < gRangeCount; ++i)
        if (p >= gRanges[i].start && p < gRanges[i].end)
            return reinterpret_cast<void*>(p + uintptr_t(gRanges[i].distance));
    return pointer;
}

void ForgetMovedRanges() {
    gRangeCount = 0;
    gLowest = gHighest = 0;
}

int MovedRangeCount() {
    return gRangeCount;
}

// ---- streaming packs ------------------------------------------------------------------------

struct eStreamingHeaderRequest {
    // The smaller of the file size and kStreamingFirstRead. HeaderArrived takes a result of
    // another length as a failed read.
    uint32_t firstReadSize;
    uint8_t done;
    eStreamingCallback completion;
    void* argument;
    // Owned by the request until HeaderArrived takes it over and clears this field.
    uint8_t* firstBuffer;
};

// One LoadEntries call in progress. The slots live in a fixed array, and the pools are kept
// because a compressed block needs a second buffer when its read arrives.
struct eLoadRequest {
    int8_t pool;
    // Negative when there is no fallback pool.
    int8_t fallbackPool;
    uint8_t inUse;
    // Reads of this request that have not finished; the callback is due when the count returns to
    // 0.
    uint8_t outstanding;
    eStreamingCallback callback;
    void* argument;
    eStreamingPackManager* manager;
};

namespace {

eStreamingPackManager gTextureManager(eStreamingPackManager::kTextures);
eStreamingPackManager gSolidManager(eStreamingPackManager::kSolids);
eLoadRequest gRequests[kLoadRequestCount];
SlotPool* gPackPool = nullptr;
// Non-zero only while eStreamingEntryMoved has an entry moved, so that code called from there can
// tell a move from a plain load or unload.
int32_t gRelocationDistance = 0;

// The pool flags take the alignment in units of four bytes, hence the division before the shift.
constexpr unsigned kAligned128 = (kStreamingEntryAlignment / 4) << kMemoryPoolAlignmentShift;
constexpr uint32_t kMaxEntrySize = 0x4000000; // 64 MB: larger sizes are damage

// Rounds up to the entry alignment; an address already aligned is returned as it is. The rounding
// can skip up to the alignment less one byte, which is why buffers that may start unaligned are
// allocated with that much slack. The pool must be given the buffer itself back, not this address.
uint8_t* AlignedData(uint8_t* buffer) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(buffer);
    return reinterpret_cast<uint8_t*>((p + kStreamingEntryAlignment - 1) &
                                      ~uintptr_t(kStreamingEntryAlignment - 1));
}

// Makes the pool on first use, so a pack can be opened before CreateStreamingPackPool has run.
SlotPool* PackPool() {
    if (!gPackPool) {
        // Grows by 64 / 4 + 1 = 17 records each time it runs empty.
        gPackPool = NewSlotPool(sizeof(eStreamingPack), kStreamingPackPoolCount, "eStreamingPackSlotPool", 0);
    }
    return gPackPool;
}

// Claims a free slot, reset to its defaults, or returns null when all are taken. It does not wait
// for one.
eLoadRequest* TakeRequest() {
    for (eLoadRequest& r : gRequests)
        if (!r.inUse) {
            r = eLoadRequest{};
            r.inUse = 1;
            return &r;
        }
    return nullptr;
}

void FreeRequest(eLoadRequest* r) {
    *r = eLoadRequest{};
}

// A block of size bytes where the entry's rules put it: the preferred pool
// when its largest free block exceeds the size, else the fallback pool (not
// for single blocks), else the main pool as the last resort. Without the
// last resort the answer is null: a load fits when the pools it names (or
// the main pool, where an entry's rules name it first) can hold it.
void* AllocateEntryBlock(int size, int pool, int fallbackPool, bool singleBlock, const char* label,
                         bool lastResort = true) {
    unsigned preferred = unsigned(pool) & kMemoryPoolNumberMask;
    unsigned top = 0;
    // A single block comes from the top of its pool, and from the main pool whatever the caller
    // asked for, unless that was StreamingDecompressionPool.
    if (singleBlock) {
        top = kMemoryPoolFromTop;
        if (pool != StreamingDecompressionPool) preferred = kMainPool;
    }
    // The comparison is strict: a free block of exactly the wanted size is passed over, and the
    // next choice is tried.
    if (GetPoolLargestFree(int(preferred)) > size)
        if (void* p = PoolMallocImpl(size, label, preferred | top | kAligned128)) return p;
    if (fallbackPool >= 0 && !singleBlock && GetPoolLargestFree(fallbackPool) > size)
        if (void* p = PoolMallocImpl(size, label, unsigned(fallbackPool) | kMemoryPoolFromTop | kAligned128))
            return p;
    return lastResort ? PoolMalloc(size, label, kMainPool | kAligned128) : nullptr;
}

// Bytes to allocate for reading an entry. A chain is unpacked in place, so its buffer must hold
// the unpacked data from the start; other entries need their stored bytes plus alignment slack.
uint32_t ReadSize(const eStreamingEntry& e) {
    return (e.flags & eStreamingEntry::kCompressedChain) ? e.unpackedSize
                                                         : e.storedSize + kStreamingEntryAlignment;
}

// Context of a header read or header resource load, allocated for one completion, which deletes
// it.
struct HeaderRead {
    eStreamingPackManager* manager;
    eStreamingPack* pack;
};

// Context of one entry read. OnEntryRead copies and deletes it before passing the result on.
struct EntryRead {
    eStreamingPackManager* manager;
    eStreamingPack* pack;
    eStreamingEntry* entry;
    eLoadRequest* request;
};

// The context is deleted before the manager is called, because that call can run on through the
// rest of the open, up to the caller's own callback.
void OnFirstRead(void* argument, int result) {
    auto* r = static_cast<HeaderRead*>(argument);
    eStreamingPack* pack = r->pack;
    eStreamingPackManager* manager = r->manager;
    delete r;
    manager->HeaderArrived(pack, pack->request->firstBuffer, result);
}

void OnHeaderRead(void* argument, int result) {
    auto* r = static_cast<HeaderRead*>(argument);
    eStreamingPack* pack = r->pack;
    eStreamingPackManager* manager = r->manager;
    delete r;
    // A read that returned fewer bytes than asked for is treated like a damaged header.
    manager->HeaderInMemory(pack, result == int(pack->headerLength));
}

void OnHeaderResource(void* argument) {
    auto* r = static_cast<HeaderRead*>(argument);
    eStreamingPack* pack = r->pack;
    eStreamingPackManager* manager = r->manager;
    delete r;
    manager->PackReady(pack);
}

void OnEntryRead(void* argument, int result) {
    auto* r = static_cast<EntryRead*>(argument);
    EntryRead copy = *r;
    delete r;
    copy.manager->EntryArrived(copy.pack, copy.entry, copy.request, result);
}

// Carries a callback past the end of LoadEntries when there was nothing to read.
struct DeferredDone {
    eStreamingCallback callback;
    void* argument;
};

void RunDeferred(void* argument) {
    auto* d = static_cast<DeferredDone*>(argument);
    DeferredDone copy = *d;
    delete d;
    if (copy.callback) copy.callback(copy.argument);
}

} // namespace

eStreamingPackManager& TextureStreamingManager() {
    return gTextureManager;
}

// The solid packs have a manager of their own, so the same hash can name a texture and a solid
// without conflict.
eStreamingPackManager& SolidStreamingManager() {
    return gSolidManager;
}

int32_t StreamingRelocationDistance() {
    return gRelocationDistance;
}

int LoadRequestsInUse() {
    int n = 0;
    for (const eLoadRequest& r : gRequests)
        n += r.inUse;
    return n;
}

// Adds a pack at either end of the list. New packs go to the back, and a pack found by a search
// moves to the front, so packs in frequent use are reached first.
void eStreamingPackManager::Link(eStreamingPack* pack, bool front) {
    pack->next = pack->prev = nullptr;
    if (!mHead) {
        mHead = mTail = pack;
    } else if (front) {
        pack->next = mHead;
        mHead->prev = pack;
        mHead = pack;
    } else {
        pack->prev = mTail;
        mTail->next = pack;
        mTail = pack;
    }
}

void eStreamingPackManager::Unlink(eStreamingPack* pack) {
    if (pack->prev)
        pack->prev->next = pack->next;
    else
        mHead = pack->next;
    if (pack->next)
        pack->next->prev = pack->prev;
    else
        mTail = pack->prev;
    // The links are cleared so that the pack can be linked again at once, as the searches do.
    pack->next = pack->prev = nullptr;
}

// Finds a pack by exact file name and moves it to the front. A null name matches only a pack that
// has no name itself.
eStreamingPack* eStreamingPackManager::FindPack(const char* fileName) {
    for (eStreamingPack* p = mHead; p; p = p->next) {
        const bool match = fileName ? (p->fileName && std::strcmp(p->fileName, fileName) == 0) : !p->fileName;
        if (match) {
            if (p != mHead) {
                Unlink(p);
                Link(p, true);
            }
            return p;
        }
    }
    return nullptr;
}

namespace {
// Relies on the ascending hash order that ParseHeader checks. The entry count is 0 until the
// header is accepted, so a pack still opening or refused is passed over.
eStreamingEntry* SearchEntries(eStreamingPack* p, uint32_t hash) {
    return p->entryCount > 0 ? FindFirstByHash(p->entries, uint32_t(p->entryCount), hash) : nullptr;
}
} // namespace

// Unlike FindPackOfEntry this leaves the order of the packs as it is.
eStreamingEntry* eStreamingPackManager::FindEntry(uint32_t hash) {
    for (eStreamingPack* p = mHead; p; p = p->next)
        if (eStreamingEntry* e = SearchEntries(p, hash)) return e;
    return nullptr;
}

// Returns the first pack in list order that has the hash, and moves it to the front. With a hash
// in several packs, the order of the list therefore decides which entry is found.
eStreamingPack* eStreamingPackManager::FindPackOfEntry(uint32_t hash, eStreamingEntry** entry) {
    for (eStreamingPack* p = mHead; p; p = p->next)
        if (eStreamingEntry* e = SearchEntries(p, hash)) {
            if (p != mHead) {
                Unlink(p);
                Link(p, true);
            }
            if (entry) *entry = e;
            return p;
        }
    return nullptr;
}

// Opens a pack or adds a reference to one already open. The pack returned may still be waiting for
// its header; Wait or the callback tells when it is ready. Null means that no pack was made, as
// for a missing name or a file too small.
eStreamingPack* eStreamingPackManager::Open(const char* fileName, eStreamingCallback done, void* argument,
                                            int16_t headerPool) {
    // No second read is started here, and done is kept only by the open that starts one.
    if (eStreamingPack* open = FindPack(fileName)) {
        ++open->refCount;
        return open;
    }
    if (!fileName) return nullptr;
    const int size = bFileSize(fileName);
    if (size <= int(kStreamingMinFileSize)) {
        // A negative size is refused without a message; only a file that has a size is reported as
        // too short.
        if (size >= 0) ConsolePrintf("%s: %d bytes are too few for a pack\n", fileName, size);
        return nullptr;
    }
    auto* pack = static_cast<eStreamingPack*>(PackPool()->Malloc());
    if (!pack) return nullptr;
    *pack = eStreamingPack{};
    pack->fileName = AddSharedString(fileName);
    pack->headerPool = headerPool;
    pack->refCount = 1;
    pack->fileSize = uint32_t(size);
    pack->manager = this;
    Link(pack, false);
    ++mPackCount;

    auto* request = static_cast<eStreamingHeaderRequest*>(
        PoolMalloc(sizeof(eStreamingHeaderRequest), "StrmHdrReq", kMainPool | kMemoryPoolFromTop));
    *request = eStreamingHeaderRequest{};
    request->firstReadSize = std::min(uint32_t(size), kStreamingFirstRead);
    request->completion = done;
    request->argument = argument;
    request->firstBuffer = static_cast<uint8_t*>(PoolMalloc(int(request->firstReadSize), "StrmHdrFirst",
                                                            kMainPool | kMemoryPoolFromTop | kAligned128));
    // Must be set before the read is queued, since the completion finds its buffer through
    // pack->request.
    pack->request = request;
    if (!bQueueFileRead(request->firstBuffer, fileName, 0, int(request->firstReadSize), OnFirstRead,
                        new HeaderRead{this, pack}, nullptr)) {
        // Nothing was queued: the pack is ready with no entries.
        PoolFree(request->firstBuffer);
        request->firstBuffer = nullptr;
        // This runs on into PackReady, so in this case done is called before Open returns.
        HeaderInMemory(pack, false);
    }
    return pack;
}

// Works out where the pack's header lies from the first bytes of the file, then copies it from
// them or queues a second read. It owns first from here on and frees it on each path.
void eStreamingPackManager::HeaderArrived(eStreamingPack* pack, uint8_t* first, int result) {
    eStreamingHeaderRequest* request = pack->request;
    request->firstBuffer = nullptr;
    uint32_t offset = 0, length = 0;
    bool ok = result == int(request->firstReadSize) && request->firstReadSize >= 48;
    if (ok) {
        // Header range: past the container header and the first child chunk,
        // the second child with its chunk header and 8 more bytes.
        uint32_t firstChild = 0, secondChild = 0;
        std::memcpy(&firstChild, first + 12, 4);
        // 64-bit sums keep a damaged chunk size from wrapping into a range that looks valid. With
        // a first child of 48 bytes the second child starts at 64 and its size is read at 68; a
        // size of 1000 gives a length of 1016, so bytes 64 to 1080 are the header.
        const uint64_t second = 16ull + firstChild;
        ok = second + 8 <= request->firstReadSize || second + 8 <= pack->fileSize;
        if (ok && second + 8 <= request->firstReadSize) {
            std::memcpy(&secondChild, first + second + 4, 4);
            offset = uint32_t(16 + firstChild);
            const uint64_t len = uint64_t(secondChild) + 16;
            ok = offset >= 16 && offset + len <= pack->fileSize && len <= kMaxEntrySize;
            length = uint32_t(len);
        } else {
            ok = false; // the second child's header lies past the first read
        }
    }
    if (!ok) {
        PoolFree(first);
        HeaderInMemory(pack, false);
        return;
    }
    pack->headerLength = length;
    // The slack leaves room for AlignedData to round up, which matters for the last allocation
    // below, as that one asks for no alignment.
    const int block = int(length) + kStreamingEntryAlignment;
    unsigned flags = kMainPool | kMemoryPoolFromTop | kAligned128;
    if (pack->headerPool != 0 && GetPoolLargestFree(pack->headerPool) > block)
        flags = unsigned(pack->headerPool) | kMemoryPoolFromTop | kAligned128;
    pack->headerBuffer = static_cast<uint8_t*>(PoolMallocImpl(block, "StrmHdr", flags));
    if (!pack->headerBuffer)
        pack->headerBuffer = static_cast<uint8_t*>(PoolMalloc(block, "StrmHdr", kMainPool));
    uint8_t* header = AlignedData(pack->headerBuffer);
    // The whole header already came with the first read, so no second read is needed.
    if (uint64_t(offset) + length <= request->firstReadSize) {
        std::memcpy(header, first + offset, length);
        PoolFree(first);
        HeaderInMemory(pack, true);
        return;
    }
    PoolFree(first);
    if (!bQueueFileRead(header, pack->fileName, offset, int(length), OnHeaderRead, new HeaderRead{this, pack},
                        nullptr))
        HeaderInMemory(pack, false);
}

// Hands the header to the texture or solid code and checks the entry table it reports. Entries and
// count are stored in the pack only once all checks pass, so a refused header leaves nothing to be
// found. The resource range is zero when the pack has no header resource.
bool eStreamingPackManager::ParseHeader(eStreamingPack* pack, uint8_t* header, uint32_t length,
                                        uint32_t* resourceOffset, uint32_t* resourceSize) {
    void* table = nullptr;
    uint32_t count = 0;
    *resourceOffset = *resourceSize = 0;
    auto* chunk = reinterpret_cast<ChunkHeader*>(header);
    if (mKind == kTextures) {
        StreamingHeaderResult r;
        if (!eTexturePackHeaderParsed(chunk, length, &r)) return false;
        table = r.entryTable, count = r.entryCount;
        pack->textureInfo = r.info;
    } else {
        SolidHeaderResult r;
        if (!eSolidListHeaderParsed(chunk, length, &r)) return false;
        table = r.entryTable, count = r.entryCount;
        pack->solidList = r.list;
        *resourceOffset = r.list->resourceOffset;
        *resourceSize = r.list->resourceSize;
    }
    // The entry table must lie in the header, sorted, every entry's stored
    // range inside the file and its sizes consistent with its packing.
    auto* entries = static_cast<eStreamingEntry*>(table);
    const uintptr_t start = reinterpret_cast<uintptr_t>(header), end = start + length;
    const uintptr_t at = reinterpret_cast<uintptr_t>(entries);
    // The table's start is compared with the end first, so the subtraction cannot wrap, and
    // dividing the room by the entry size avoids a product that could overflow.
    bool ok =
        count == 0 || (entries && at >= start && at <= end && (end - at) / sizeof(eStreamingEntry) >= count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        eStreamingEntry& e = entries[i];
        const uint8_t packing = e.flags & 3;
        // Both packing bits at once are refused. Equal hashes may follow each other, but a falling
        // one would break the binary search. The size limit also keeps the later conversions to
        // int in range.
        ok = packing != 3 && uint64_t(e.fileOffset) + e.storedSize <= pack->fileSize &&
             e.storedSize <= kMaxEntrySize && e.unpackedSize <= kMaxEntrySize &&
             (i == 0 || entries[i - 1].nameHash <= e.nameHash);
        // An unpacked entry is passed on with its unpacked size, which must not reach past the
        // bytes read.
        if (packing == 0) ok = ok && e.unpackedSize <= e.storedSize;
        // The stored chain is read into a buffer of the unpacked size, so it must fit there.
        if (packing == eStreamingEntry::kCompressedChain) ok = ok && e.storedSize <= e.unpackedSize;
        // The table is used in place, so its runtime fields are reset here: state bits, count and
        // buffer address from the file must not be taken for live ones.
        e.flags = packing;
        e.refCount = 0;
        e.buffer = nullptr;
    }
    if (ok && *resourceSize != 0)
        ok = uint64_t(*resourceOffset) + *resourceSize <= pack->fileSize && *resourceSize <= kMaxEntrySize;
    if (!ok) {
        // The parse above may already have registered a texture info or solid list, which has to
        // go again when the entries are refused.
        PackClosed(pack);
        return false;
    }
    pack->entries = entries;
    pack->entryCount = int32_t(count);
    return true;
}

// Parses the header, then starts its resource if it has one. A refused header still ends in
// PackReady, so that whoever waits for the pack is released; headerRefused keeps the outcome.
void eStreamingPackManager::HeaderInMemory(eStreamingPack* pack, bool ok) {
    uint32_t resourceOffset = 0, resourceSize = 0;
    if (ok)
        ok = ParseHeader(pack, AlignedData(pack->headerBuffer), pack->headerLength, &resourceOffset,
                         &resourceSize);
    if (!ok) {
        // A damaged header: the pack stays open with no entries.
        ConsolePrintf("%s: the pack's header is damaged (%u bytes)\n", pack->fileName, pack->fileSize);
        pack->headerRefused = 1;
        pack->entries = nullptr;
        pack->entryCount = 0;
        PackReady(pack);
        return;
    }
    NoteDataFileLoaded();
    if (resourceSize != 0) {
        unsigned flags = kMainPool | kMemoryPoolFromTop | kAligned128;
        if (pack->headerPool != 0 && GetPoolLargestFree(pack->headerPool) > int(resourceSize))
            flags = unsigned(pack->headerPool) | kMemoryPoolFromTop | kAligned128;
        char label[kResourceFileLabelLength + 1];
        std::snprintf(label, sizeof(label), "%s: StrmHdrRes", pack->fileName);
        pack->headerResource =
            CreateResourceFile(pack->fileName, 6, 0, int(resourceOffset), int(resourceSize));
        if (pack->headerResource) {
            pack->headerResource->SetAllocationParams(flags, label);
            pack->headerResource->BeginLoading(OnHeaderResource, new HeaderRead{this, pack});
            // The pack is not ready yet: OnHeaderResource calls PackReady when the resource is in.
            return;
        }
    }
    PackReady(pack);
}

// Ends an open, whether it succeeded or not. The pack is marked ready and the request freed before
// the callback runs, so the callback finds the pack in its final state.
void eStreamingPackManager::PackReady(eStreamingPack* pack) {
    pack->headerReady = 1;
    eStreamingHeaderRequest* request = pack->request;
    pack->request = nullptr;
    eStreamingCallback done = request ? request->completion : nullptr;
    void* argument = request ? request->argument : nullptr;
    if (request) PoolFree(request);
    if (done) done(argument);
}

// Withdraws what the header registered. The pointers are cleared, so the call in Close does
// nothing more after ParseHeader has already made it.
void eStreamingPackManager::PackClosed(eStreamingPack* pack) {
    if (mKind == kTextures) {
        if (pack->textureInfo) eTexturePackClosed(pack->textureInfo);
        pack->textureInfo = nullptr;
    } else {
        if (pack->solidList) eSolidListClosed(pack->solidList);
        pack->solidList = nullptr;
    }
}

// Registers an entry's data with the texture or solid code. A relocation of 0 means newly read
// data; otherwise it is the distance the data has just moved.
bool eStreamingPackManager::EntryLoaded(eStreamingPack* pack, eStreamingEntry* entry, uint8_t* data,
                                        int32_t relocation) {
    if (mKind == kTextures)
        return pack->textureInfo &&
               eStreamedTextureLoaded(pack->textureInfo->pack, data, entry->unpackedSize, relocation);
    return eStreamedSolidLoaded(pack->solidList, data, entry->unpackedSize, relocation);
}

void eStreamingPackManager::EntryUnloading(eStreamingPack* pack, eStreamingEntry* entry, uint8_t* data,
                                           int32_t relocation) {
    if (mKind == kTextures) {
        if (pack->textureInfo)
            eStreamedTextureUnloading(pack->textureInfo->pack, data, entry->unpackedSize, relocation);
    } else {
        eStreamedSolidUnloading(pack->solidList, data, entry->unpackedSize, relocation);
    }
}

// Adds a reference to each entry named and queues reads for those not in memory. Hashes found in
// no pack are skipped, and a hash given twice counts twice. Null is returned only when no request
// slot is free.
eLoadRequest* eStreamingPackManager::LoadEntries(const uint32_t* hashes, int count,
                                                 eStreamingCallback callback, void* argument, int pool,
                                                 int fallbackPool) {
    eLoadRequest* request = TakeRequest();
    if (!request) return nullptr;
    request->pool = int8_t(pool);
    request->fallbackPool = int8_t(fallbackPool);
    request->callback = callback;
    request->argument = argument;
    request->manager = this;
    struct Found {
        eStreamingPack* pack;
        eStreamingEntry* entry;
        uint32_t offset;
    };
    std::vector<Found> found;
    for (int i = 0; hashes && i < count; ++i) {
        eStreamingEntry* e = nullptr;
        if (eStreamingPack* p = FindPackOfEntry(hashes[i], &e)) found.push_back({p, e, e->fileOffset});
    }
    // The hook is called ahead of the allocations below, and only when the main pool is the one
    // asked for.
    if (pool == kMainPool)
        if (MemoryPoolPreAllocationHook hook = GetMemoryPoolPreAllocationHook()) hook();
    // Reads are queued pack by pack in rising file offset, so that each file is read forwards.
    // Sorting also brings repeated hashes together: the first starts the read, the next only adds
    // a reference.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.pack != b.pack) return a.pack < b.pack;
        return a.offset < b.offset;
    });
    for (const Found& f : found) {
        eStreamingEntry* e = f.entry;
        if (e->refCount != 0) {
            // The count stops at 0xFFFF; wrapping to 0 would make a resident entry look unloaded.
            if (e->refCount < 0xFFFF) ++e->refCount;
            continue;
        }
        if (e->flags & eStreamingEntry::kReading) {
            // A release was asked for while it was read: the read is wanted again.
            e->flags &= uint8_t(~eStreamingEntry::kReleaseWhileReading);
            e->refCount = 1;
            ++f.pack->entriesLoaded;
            f.pack->bytesLoaded += e->storedSize;
            continue;
        }
        const uint32_t size = ReadSize(*e);
        const bool single = (e->flags & eStreamingEntry::kCompressedBlock) != 0;
        e->buffer =
            static_cast<uint8_t*>(AllocateEntryBlock(int(size), pool, fallbackPool, single, "StrmEntry"));
        // The streamer is told about the buffer before the read is queued, and is given the
        // function to call when it moves the block.
        TrackStreamer::Get().MarkUserBlockBusy(e->buffer, eStreamingEntryMoved);
        e->refCount = 1;
        // Counted before the read is queued, because EntryArrived takes both counts down again.
        ++f.pack->pendingReads;
        ++request->outstanding;
        e->flags |= eStreamingEntry::kReading;
        ++f.pack->entriesLoaded;
        f.pack->bytesLoaded += e->storedSize;
        if (!bQueueFileRead(AlignedData(e->buffer), f.pack->fileName, e->fileOffset, int(e->storedSize),
                            OnEntryRead, new EntryRead{this, f.pack, e, request}, nullptr))
            EntryArrived(f.pack, e, request, -1);
    }
    if (request->outstanding == 0 && request->inUse) {
        // Everything was resident: the callback runs later, never in here.
        FreeRequest(request);
        QueueDeferredCallback(RunDeferred, new DeferredDone{callback, argument});
    }
    return request;
}

// Finishes one read: unpacks the data, registers it, and completes the request if this was its
// last read. A result other than the stored size, such as the -1 passed when nothing could be
// queued, is a failure.
void eStreamingPackManager::EntryArrived(eStreamingPack* pack, eStreamingEntry* entry, eLoadRequest* request,
                                         int result) {
    entry->flags &= uint8_t(~eStreamingEntry::kReading);
    // Counted as resident before the outcome is known, since UnloadEntry subtracts the same
    // amounts on the paths that drop the entry.
    ++mResidentCount;
    mResidentBytes += entry->storedSize;
    if (entry->flags & eStreamingEntry::kReleaseWhileReading) {
        // The entry was released during the read. Its data was never registered, so it is freed
        // without notice to the texture or solid code.
        UnloadEntry(pack, entry, false);
        entry->flags &= uint8_t(~eStreamingEntry::kReleaseWhileReading);
    } else {
        bool ok = result == int(entry->storedSize);
        uint8_t* data = AlignedData(entry->buffer);
        if (ok && (entry->flags & eStreamingEntry::kCompressedChain)) {
            ok = DecompressChainInPlace(data, entry->unpackedSize);
        } else if (ok && (entry->flags & eStreamingEntry::kCompressedBlock)) {
            // The packed and unpacked data must exist side by side while a single block is
            // unpacked, so the peak need is the sum of both buffers.
            auto* unpacked = static_cast<uint8_t*>(
                AllocateEntryBlock(int(entry->unpackedSize + kStreamingEntryAlignment), request->pool,
                                   request->fallbackPool, true, "StrmEntry"));
            // The size must come out exactly, and an unpacked size of 0 is refused, because a
            // result of 0 would otherwise count as a match.
            ok = DecompressBlock(data, entry->storedSize, AlignedData(unpacked), entry->unpackedSize) ==
                     entry->unpackedSize &&
                 entry->unpackedSize != 0;
            PoolFree(entry->buffer);
            // From here the entry owns the new buffer even if unpacking failed, so UnloadEntry
            // below frees the right one.
            entry->buffer = unpacked;
            data = AlignedData(unpacked);
        }
        if (ok) {
            TrackStreamer::Get().MarkUserBlockDone(entry->buffer);
            EntryLoaded(pack, entry, data, 0);
        } else {
            // A failed read or damaged packing: the entry stays absent.
            UnloadEntry(pack, entry, false);
            // With no references left, a later load starts a new read instead of taking the entry
            // for resident.
            entry->refCount = 0;
        }
    }
    // Taken down before the callback runs, so that IsLoading no longer counts this read when the
    // callback asks.
    --pack->pendingReads;
    if (request->outstanding > 0 && --request->outstanding == 0) {
        eStreamingCallback callback = request->callback;
        void* argument = request->argument;
        // The slot is given back before the callback, which may start another load and need it.
        // Callback and argument are copied first because freeing resets them.
        FreeRequest(request);
        if (callback) callback(argument);
    }
}

// Frees an entry's buffer and takes it out of the counts; without a buffer it does nothing. notify
// is false for data that was never registered.
void eStreamingPackManager::UnloadEntry(eStreamingPack* pack, eStreamingEntry* entry, bool notify) {
    if (!entry->buffer) return;
    // Must come before the free, as the texture or solid code is given the data's address to
    // withdraw it.
    if (notify) EntryUnloading(pack, entry, AlignedData(entry->buffer), 0);
    PoolFree(entry->buffer);
    entry->buffer = nullptr;
    --pack->entriesLoaded;
    pack->bytesLoaded -= entry->storedSize;
    --mResidentCount;
    mResidentBytes -= entry->storedSize;
}

// Drops one reference, and the data with the last one. Hash 0, unknown hashes and entries without
// references are ignored.
void eStreamingPackManager::ReleaseEntry(uint32_t hash) {
    if (hash == 0) return;
    eStreamingEntry* e = nullptr;
    eStreamingPack* pack = FindPackOfEntry(hash, &e);
    if (!pack || e->refCount == 0) return;
    if (--e->refCount != 0) return;
    // The render thread may still be using the data, so it has to be idle before anything is
    // withdrawn or freed.
    WaitForRenderThreadIdle();
    // The read still writes into the buffer, so only a mark is set here, and EntryArrived frees
    // it.
    if (e->flags & eStreamingEntry::kReading)
        e->flags |= eStreamingEntry::kReleaseWhileReading;
    else
        UnloadEntry(pack, e, true);
}

void eStreamingPackManager::ReleaseEntries(const uint32_t* hashes, int count) {
    for (int i = 0; hashes && i < count; ++i)
        ReleaseEntry(hashes[i]);
}

// Empties a pack but leaves it open, so its entries can be loaded again later.
void eStreamingPackManager::UnloadPackContents(const char* fileName) {
    eStreamingPack* pack = FindPack(fileName);
    if (!pack) return;
    for (int32_t i = 0; i < pack->entryCount; ++i) {
        eStreamingEntry& e = pack->entries[i];
        if (!e.buffer) continue;
        // References held by others are dropped too: whatever the count was, the entry goes now.
        e.refCount = 1;
        // Released by the entry itself: a hash shared with another pack's
        // entry must not release that one.
        if (--e.refCount == 0) {
            WaitForRenderThreadIdle();
            if (e.flags & eStreamingEntry::kReading)
                e.flags |= eStreamingEntry::kReleaseWhileReading;
            else
                UnloadEntry(pack, &e, true);
        }
    }
}

// True while a matching pack waits for its header or has entry reads pending. A null name asks
// about all open packs.
bool eStreamingPackManager::IsLoading(const char* fileName) {
    for (eStreamingPack* p = mHead; p; p = p->next) {
        if (fileName && (!p->fileName || std::strcmp(p->fileName, fileName) != 0)) continue;
        if (!p->headerReady || p->pendingReads > 0) return true;
    }
    return false;
}

// Blocks the caller, servicing resource loading between short sleeps so that the awaited work can
// go on. It returns at once when no open pack has the name.
void eStreamingPackManager::Wait(const char* fileName) {
    while (IsLoading(fileName)) {
        platform::sys::SleepMs(8);
        ServiceResourceLoading();
    }
}

// Drops one reference and closes the pack with the last. The order matters: entries are withdrawn
// while their texture info or solid list still exists, and the header buffer goes after both
// because the entry table lies in it. The name is released late, since the steps before look the
// pack up by it.
void eStreamingPackManager::Close(const char* fileName) {
    eStreamingPack* pack = FindPack(fileName);
    if (!pack || --pack->refCount > 0) return;
    // Reads still running finish first: their completions name the pack.
    Wait(pack->fileName);
    UnloadPackContents(pack->fileName);
    PackClosed(pack);
    Unlink(pack);
    --mPackCount;
    if (pack->headerBuffer) PoolFree(pack->headerBuffer);
    if (pack->headerResource) UnloadResourceFile(pack->headerResource);
    ReleaseSharedString(pack->fileName);
    PackPool()->Free(pack);
}

// Writes the buffers of the named entries to out from index on and returns the index after the
// last one written. out needs room for up to count more pointers; buffers whose read is still
// running are included.
int eStreamingPackManager::CollectEntryBuffers(const uint32_t* hashes, int count, void** out, int index) {
    for (int i = 0; hashes && i < count; ++i) {
        if (hashes[i] == 0) continue;
        eStreamingEntry* e = FindEntry(hashes[i]);
        if (e && e->buffer) out[index++] = e->buffer;
    }
    return index;
}

// Tests whether a load would fit by making its allocations and freeing them again. The result is
// the summed size of the blocks that found no place, so 0 means that all fit. Entries already
// referenced or being read need no room and are left out.
int eStreamingPackManager::ComputeLoadShortfall(const uint32_t* hashes, int count, int pool,
                                                int fallbackPool) {
    struct Found {
        eStreamingPack* pack;
        eStreamingEntry* entry;
        void* read;
        void* unpacked;
    };
    std::vector<Found> found;
    for (int i = 0; hashes && i < count; ++i) {
        eStreamingEntry* e = nullptr;
        eStreamingPack* p = FindPackOfEntry(hashes[i], &e);
        if (!p || e->refCount != 0 || (e->flags & eStreamingEntry::kReading)) continue;
        bool seen = false;
        // A repeated hash needs only one buffer, so it may be counted only once.
        for (const Found& f : found)
            seen = seen || f.entry == e;
        if (!seen) found.push_back({p, e, nullptr, nullptr});
    }
    // The order LoadEntries uses, so that the trial blocks are asked for in the same sequence as
    // the real ones.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.pack != b.pack) return a.pack < b.pack;
        return a.entry->fileOffset < b.entry->fileOffset;
    });
    int shortfall = 0;
    for (Found& f : found) { // pass 1: the read buffers
        const uint32_t size = ReadSize(*f.entry);
        f.read =
            AllocateEntryBlock(int(size), pool, fallbackPool,
                               (f.entry->flags & eStreamingEntry::kCompressedBlock) != 0, "StrmFit", false);
        // The whole block counts, not just the missing part: if 5000 bytes are wanted and 4000 are
        // free, 5000 are added.
        if (!f.read) shortfall += int(size);
    }
    for (Found& f : found) { // pass 2: single blocks unpack into a second buffer
        if (!(f.entry->flags & eStreamingEntry::kCompressedBlock)) continue;
        const uint32_t size = f.entry->unpackedSize + kStreamingEntryAlignment;
        f.unpacked = AllocateEntryBlock(int(size), pool, fallbackPool, true, "StrmFit", false);
        if (!f.unpacked) shortfall += int(size);
        // The read buffer is freed only after the second one was asked for, as in EntryArrived,
        // where both exist during unpacking.
        if (f.read) PoolFree(f.read);
        f.read = nullptr;
    }
    for (Found& f : found) { // pass 3
        if (f.read) PoolFree(f.read);
        if (f.unpacked) PoolFree(f.unpacked);
    }
    return shortfall;
}

// Moves the entry whose buffer starts at oldAddress and returns false when this manager has none.
// The entry keeps its reference count.
bool eStreamingPackManager::RelocateEntry(void* newAddress, void* oldAddress, int size) {
    for (eStreamingPack* p = mHead; p; p = p->next)
        for (int32_t i = 0; i < p->entryCount; ++i) {
            eStreamingEntry& e = p->entries[i];
            if (e.buffer != oldAddress) continue;
            // The data is withdrawn while it still lies at the old address and registered again
            // after the copy. Both calls get the distance, which marks them as a move.
            EntryUnloading(p, &e, AlignedData(e.buffer), gRelocationDistance);
            // The old and new places may overlap when a block moves by less than its size, which
            // memmove allows.
            std::memmove(newAddress, oldAddress, size_t(size));
            e.buffer = static_cast<uint8_t*>(newAddress);
            EntryLoaded(p, &e, AlignedData(e.buffer), gRelocationDistance);
            if (p != mHead) {
                Unlink(p);
                Link(p, true);
            }
            return true;
        }
    return false;
}

// Closes the packs however many references they have: each count is set to 1, so that Close takes
// it to 0 and unlinks the pack, which lets the loop end.
void eStreamingPackManager::Shutdown() {
    while (mHead) {
        mHead->refCount = 1;
        Close(mHead->fileName);
    }
}

// Called when a streaming entry's block moves. The range is recorded first, so that
// eRelocatePointer already works while the entry is registered again and the remaining tables are
// corrected. For a move from 0x5000 to 0x4800 the distance is -0x800.
void eStreamingEntryMoved(void* newAddress, void* oldAddress, int size) {
    const intptr_t distance = static_cast<uint8_t*>(newAddress) - static_cast<uint8_t*>(oldAddress);
    RecordMovedRange(oldAddress, uint32_t(size), distance);
    gRelocationDistance = int32_t(distance);
    // A buffer belongs to one entry, so the solid manager is asked only when no texture pack has
    // it.
    if (!gTextureManager.RelocateEntry(newAddress, oldAddress, size))
        gSolidManager.RelocateEntry(newAddress, oldAddress, size);
    gRelocationDistance = 0;
    eRelocateReplacementTables([](void* p, void*) { return eRelocatePointer(p); }, nullptr);
    CarRenderRelocationService::Get().RelocateRenderData();
    // The old addresses can be given to other blocks later, and a range kept longer would then
    // shift valid pointers.
    ForgetMovedRanges();
}

void CreateStreamingPackPool() {
    gRelocationDistance = 0;
    ForgetMovedRanges();
    PackPool();
}

// The packs close first, since closing waits for their reads and those still refer to the request
// slots cleared afterwards.
void ShutdownStreamingPacks() {
    gTextureManager.Shutdown();
    gSolidManager.Shutdown();
    for (eLoadRequest& r : gRequests)
        r = eLoadRequest{};
}

// True means that the pack is open, not that its header is good; a header refused later shows in
// eStreamingTexturePackRefused.
bool eOpenStreamingTexturePack(const char* fileName, eStreamingCallback done, void* argument,
                               int16_t headerPool) {
    return gTextureManager.Open(fileName, done, argument, headerPool) != nullptr;
}
void eCloseStreamingTexturePack(const char* fileName) {
    gTextureManager.Close(fileName);
}
eLoadRequest* eLoadStreamingTextures(const uint32_t* hashes, int count, eStreamingCallback callback,
                                     void* argument, int pool, int fallbackPool) {
    return gTextureManager.LoadEntries(hashes, count, callback, argument, pool, fallbackPool);
}
void eUnloadStreamingTextures(const uint32_t* hashes, int count) {
    gTextureManager.ReleaseEntries(hashes, count);
}
void eUnloadStreamingTexturePackContents(const char* fileName) {
    gTextureManager.UnloadPackContents(fileName);
}
void eWaitForStreamingTexturePack(const char* fileName) {
    gTextureManager.Wait(fileName);
}
// Meaningful after an attempt to open the pack: an existing file without an open pack counts as
// refused, as one too small to open does. A missing file does not count, nor does a pack whose
// header is still being read.
bool eStreamingTexturePackRefused(const char* fileName) {
    if (!bFileExists(fileName)) return false;
    const eStreamingPack* pack = gTextureManager.FindPack(fileName);
    return pack == nullptr || pack->headerRefused != 0;
}
// The same test as for texture packs, made against the solid manager.
bool eStreamingSolidPackRefused(const char* fileName) {
    if (!bFileExists(fileName)) return false;
    const eStreamingPack* pack = gSolidManager.FindPack(fileName);
    return pack == nullptr || pack->headerRefused != 0;
}
// Reports a refused pack together with what follows from it, and returns whether there was one. An
// empty file is told apart from a damaged one.
bool eReportRefusedStreamingPack(const char* fileName, bool solids, const char* consequence) {
    if (solids ? !eStreamingSolidPackRefused(fileName) : !eStreamingTexturePackRefused(fileName))
        return false;
    if (bFileSize(fileName) == 0)
        ReportDataFileFault(fileName, DataFileFault::Empty, nullptr, consequence);
    else
        ReportDataFileFault(fileName, DataFileFault::Damaged, "its pack header is refused", consequence);
    return true;
}
// As with texture packs, true says only that the pack is open.
bool eOpenStreamingSolidPack(const char* fileName, eStreamingCallback done, void* argument,
                             int16_t headerPool) {
    return gSolidManager.Open(fileName, done, argument, headerPool) != nullptr;
}
void eCloseStreamingSolidPack(const char* fileName) {
    gSolidManager.Close(fileName);
}
// The returned request belongs to the shared slot array and must not be freed by the caller.
eLoadRequest* eLoadStreamingSolids(const uint32_t* hashes, int count, eStreamingCallback callback,
                                   void* argument, int pool, int fallbackPool) {
    return gSolidManager.LoadEntries(hashes, count, callback, argument, pool, fallbackPool);
}
void eUnloadStreamingSolids(const uint32_t* hashes, int count) {
    gSolidManager.ReleaseEntries(hashes, count);
}
void eWaitForStreamingSolidPack(const char* fileName) {
    gSolidManager.Wait(fileName);
}

} // namespace render
