/*
 * Loads animation banks and skeletons from bundle chunks and makes them findable by name hash. A
 * static object registers a load and an unload handler for each kind; loading links the chunk's
 * image, checks that its pointers stay inside it, and only then puts a record on a list. Banks
 * form a null-ended list, skeletons a ring around a sentinel, and both draw records from slot
 * pools made on demand and deleted with the last record. The records point into the chunk's
 * memory, so it must stay in place until the unload handler has run.
 */
#include "anim/AnimBank.h"

#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/CheckedData.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "files/Bundle.h"

#include <cstring>
#include <new>

using namespace QZGL4Anim;

// ---- the bank table -------------------------------------------------------------------

namespace QZGL4Anim {

// Offset 16 holds the address of a table of 4-byte pointers, so animation 3 is read at table + 12.
// The bound is tested first because the table has no end mark.
uint8_t* FnDefaultAnimBank::GetAnimation(uint32_t i) const {
    return i < GetCount() ? RdPtr(RdPtr(mBank + 16) + i * 4) : nullptr;
}

const char* FnDefaultAnimBank::GetName(uint32_t i) const {
    return i < GetCount() ? reinterpret_cast<const char*>(RdPtr(RdPtr(mBank + 20) + i * 4)) : nullptr;
}

// A binary search, so the names must be sorted in strcmp order; in an unsorted bank a name that is
// present can be missed. With no entries hi starts at -1, the loop does not run and the result is
// -1.
int FnDefaultAnimBank::IndexOfName(const char* name) const {
    int lo = 0, hi = static_cast<int>(GetCount()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c =
            std::strcmp(GetName(static_cast<uint32_t>(mid)), name); // strcmp compares unsigned bytes
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

uint8_t* FnDefaultAnimBank::FindByName(const char* name) const {
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : GetAnimation(static_cast<uint32_t>(i));
}

} // namespace QZGL4Anim

// ---- lists and pools --------------------------------------------------------------------

namespace {

// Kept in load order. FindAnimation starts at the head, so of two banks with the same name the one
// loaded first wins.
CAnimBank* gBankHead = nullptr;
CAnimBank* gBankTail = nullptr;
SlotPool* gBankPool = nullptr;
// Points at itself while the ring is empty, so linking and unlinking need no test for null or for
// the ends.
CAnimSkeleton gSkeletonSentinel = {
    &gSkeletonSentinel, &gSkeletonSentinel, 0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr};
SlotPool* gSkeletonPool = nullptr;

// The image on the first 16-byte boundary of the payload; size 0 when the
// payload is shorter than the gap.
void ImageOf(ChunkHeader* chunk, uint8_t** start, uint32_t* size) {
    // The load handlers test only the size, so a failed alignment is handled just like an empty
    // image.
    if (!AlignedPayload(chunk, start, size)) *size = 0;
}

// Libraries started before the first image: the "AnimationBank" fix-up must
// be registered or a bank's data would be used unchecked.
void EnsureLibrary() {
    if (Pool() == nullptr) StartAnimationLibrary(kAnimationPoolSize);
}

QZGL4::DynamicLoader* NewLoader(const char* label) {
    void* p = LibAlloc(sizeof(QZGL4::DynamicLoader), label);
    return p != nullptr ? new (p) QZGL4::DynamicLoader() : nullptr;
}

// Counterpart of NewLoader: the memory came from LibAlloc, so the destructor is called by hand and
// LibFree gets the same size. Null is accepted, which lets the load handlers call it even when the
// allocation itself failed.
void DeleteLoader(QZGL4::DynamicLoader* loader) {
    if (loader == nullptr) return;
    loader->~DynamicLoader();
    LibFree(loader, sizeof(QZGL4::DynamicLoader));
}

// The table goes first because it reads the image, and the loader's image is unloaded before the
// loader is deleted. Afterwards the record is gone, and gBankPool may be null.
void DestroyBank(CQRVAnimBank* bank) {
    delete bank->table;
    bank->table = nullptr;
    bank->bank = nullptr;
    if (bank->loader != nullptr) {
        bank->loader->Unload();
        DeleteLoader(bank->loader);
        bank->loader = nullptr;
    }
    // A bank with no prev is the head and one with no next is the tail, so those ends move along
    // when it leaves.
    if (bank->prev)
        bank->prev->next = bank->next;
    else
        gBankHead = bank->next;
    if (bank->next)
        bank->next->prev = bank->prev;
    else
        gBankTail = bank->prev;
    bank->~CQRVAnimBank();
    gBankPool->Free(bank);
    if (gBankPool->NumAllocated <= 0) {
        DeleteSlotPool(gBankPool);
        gBankPool = nullptr;
    }
}

// The name is cleared before the image is unloaded. No destructor is called, since
// LoadSkeletonChunk fills the record with memset and does not construct it.
void DestroySkeleton(CAnimSkeleton* s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->found = 0;
    s->name = nullptr;
    s->nameKey = 0;
    s->hasImage = 0;
    if (s->loader != nullptr) {
        s->loader->Unload();
        DeleteLoader(s->loader);
    }
    gSkeletonPool->Free(s);
    if (gSkeletonPool->NumAllocated <= 0) {
        DeleteSlotPool(gSkeletonPool);
        gSkeletonPool = nullptr;
    }
}

// The bank object and its two tables (animation and name pointers, one per
// entry) lie inside the linked image, and so does every entry: the linker
// only relocates the pointers, it does not say where they lead.
bool CheckBankTable(const uint8_t* base, uint32_t size, const uint8_t* bank) {
    using CheckedData::PointerInside;
    if (bank == nullptr) return true; // no bank object: the bank holds nothing
    // 24 bytes reach to the end of the last field read, the pointer at offset 20. The low two
    // address bits must be clear for the 4-byte reads.
    if (!PointerInside(base, size, bank, 24) || (reinterpret_cast<uintptr_t>(bank) & 3u) != 0) return false;
    const uint32_t count = RdU32(bank + 4);
    if (count == 0) return true;
    // This bound also keeps count * 4 from wrapping in the checks below: an image of 1000 bytes
    // allows 125 entries, and 126 is refused.
    if (count > size / 8) return false; // each entry takes two pointers at least
    const uint8_t* animations = RdPtr(bank + 16);
    const uint8_t* names = RdPtr(bank + 20);
    if (!PointerInside(base, size, animations, count * 4) || !PointerInside(base, size, names, count * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* animation = RdPtr(animations + i * 4);
        const uint8_t* name = RdPtr(names + i * 4);
        // Two bytes cover the type that CreateAnimation reads first; one byte of name makes sure
        // the search for its end starts inside the image.
        if (!PointerInside(base, size, animation, 2) || !PointerInside(base, size, name, 1)) return false;
        // A name at offset 990 of a 1000-byte image has 10 bytes in which to end. Without a
        // terminator there, strcmp and StringHash would read on past the image.
        const size_t room = size - static_cast<uint32_t>(name - base);
        if (std::memchr(name, 0, room) == nullptr) return false;
    }
    return true;
}

} // namespace

// Returns 0 both for a chunk of another kind and for one it refuses, and 1 once the chunk is dealt
// with, even if its image was empty. The bank joins the list last, so lookups do not meet one that
// failed its check.
int LoadBankChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kAnimBankChunk) return 0;
    uint8_t* start = nullptr;
    uint32_t size = 0;
    ImageOf(chunk, &start, &size);
    if (size == 0) return 1;
    EnsureLibrary();
    QZGL4::DynamicLoader* loader = NewLoader("QZGL4::DynamicLoader CAnimBank");
    if (loader == nullptr || !loader->Load(start, size, nullptr)) {
        DeleteLoader(loader);
        return 0; // a damaged image: the bundle is refused
    }
    if (gBankPool == nullptr)
        gBankPool = NewSlotPool(sizeof(CQRVAnimBank), 81, "Anim_CQRVAnimBank_SlotPool", 0);
    void* slot = gBankPool->Malloc();
    // The image is linked by now, so a full pool has to undo that before refusing the chunk.
    if (slot == nullptr) {
        loader->Unload();
        DeleteLoader(loader);
        return 0;
    }
    auto* bank = new (slot) CQRVAnimBank();
    bank->chunk = chunk;
    bank->loader = loader;
    bank->imageSize = size;
    bank->loaded = 1;
    bank->table = new FnDefaultAnimBank();
    uint32_t index = 0;
    uintptr_t address = 0;
    if (loader->FindSymbolAddressByType("AnimationBank", &index, &address))
        bank->bank = reinterpret_cast<uint8_t*>(address);
    // On failure the steps are undone here and not through DestroyBank: the bank is not on the
    // list yet, and unlinking it could overwrite the list's head and tail.
    if (!CheckBankTable(start, size, bank->bank)) {
        delete bank->table;
        bank->~CQRVAnimBank();
        gBankPool->Free(slot);
        if (gBankPool->NumAllocated <= 0) {
            DeleteSlotPool(gBankPool);
            gBankPool = nullptr;
        }
        loader->Unload();
        DeleteLoader(loader);
        return 0; // a table leading outside the image: the bundle is refused
    }
    // Set only after the check, because the table's getters follow the image's pointers without
    // testing where they lead.
    bank->table->SetData(bank->bank);
    bank->prev = gBankTail;
    if (gBankTail)
        gBankTail->next = bank;
    else
        gBankHead = bank;
    gBankTail = bank;
    return 1;
}

// Returns 1 even when no bank matches, since a chunk with an empty image never made one.
int UnloadBankChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kAnimBankChunk) return 0;
    for (CAnimBank* b = gBankHead; b != nullptr; b = b->next) {
        auto* bank = static_cast<CQRVAnimBank*>(b);
        if (bank->chunk == chunk) {
            DestroyBank(bank);
            // The record b points to has just been freed, so the loop must end before it reads
            // b->next.
            break;
        }
    }
    return 1;
}

// The header is 12 bytes: a count, the bones' address and the factors' address. Factors are
// optional and may be null; bones may be missing only when the count is 0.
bool CheckSkeleton(const uint8_t* base, uint32_t size, const uint8_t* p) {
    using CheckedData::PointerInside;
    if (!PointerInside(base, size, p, 12) || (reinterpret_cast<uintptr_t>(p) & 3u) != 0) return false;
    const uint32_t count = RdU32(p);
    const uint8_t* bones = RdPtr(p + 4);
    const uint8_t* factors = RdPtr(p + 8);
    // Limiting the count before it is multiplied keeps the byte sizes below from wrapping.
    if (count > 4096) return false;
    if (count != 0 && (!PointerInside(base, size, bones, count * sizeof(SkeletonBone)) ||
                       (reinterpret_cast<uintptr_t>(bones) & 3u) != 0))
        return false;
    if (factors != nullptr &&
        (!PointerInside(base, size, factors, count * 4) || (reinterpret_cast<uintptr_t>(factors) & 3u) != 0))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* b = bones + i * sizeof(SkeletonBone);
        const int32_t parent = RdI32(b + 12), mirror = RdI32(b + 44);
        // A parent must come before its child: bone 3 may name 0, 1, 2 or -1, but not 3 or 5. That
        // rules out loops and lets one forward pass meet parents first. A mirror may be any bone
        // in range, later ones included.
        if (parent < -1 || (parent >= 0 && static_cast<uint32_t>(parent) >= i)) return false;
        if (mirror < -1 || (mirror >= 0 && static_cast<uint32_t>(mirror) >= count)) return false;
    }
    return true;
}

// The check comes before a record is taken, so a refusal has only the loader to undo. An image
// without a Skeleton symbol still gets a record, with found at 0 and no name, so that its chunk
// can be unloaded.
int LoadSkeletonChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kAnimSkeletonChunk) return 0;
    uint8_t* start = nullptr;
    uint32_t size = 0;
    ImageOf(chunk, &start, &size);
    if (size == 0) return 1; // as for banks: an empty image makes nothing
    EnsureLibrary();
    QZGL4::DynamicLoader* loader = NewLoader("QZGL4::DynamicLoader CAnimSkeleton");
    if (loader == nullptr || !loader->Load(start, size, nullptr)) {
        DeleteLoader(loader);
        return 0;
    }
    QZGL4::SymbolInfo info;
    uint32_t index = 0;
    const bool has = loader->FindSymbolByType("Skeleton", &index, &info);
    if (has && info.address != 0 &&
        !CheckSkeleton(start, size, reinterpret_cast<const uint8_t*>(info.address))) {
        loader->Unload();
        DeleteLoader(loader);
        return 0;
    }
    if (gSkeletonPool == nullptr)
        gSkeletonPool = NewSlotPool(sizeof(CAnimSkeleton), 8, "Anim_CAnimSkeleton_SlotPool", 0);
    auto* s = static_cast<CAnimSkeleton*>(gSkeletonPool->Malloc());
    if (s == nullptr) {
        loader->Unload();
        DeleteLoader(loader);
        return 0;
    }
    std::memset(s, 0, sizeof(*s));
    s->loader = loader;
    s->imageSize = size;
    s->hasImage = 1;
    if (has) {
        s->name = info.name;
        // Hashed once here so that FindSkeleton compares numbers instead of strings.
        s->nameKey = StringHash(info.name);
        s->skeleton = reinterpret_cast<const Skeleton*>(info.address);
        s->found = info.address != 0;
    }
    s->chunk = chunk;
    s->prev = gSkeletonSentinel.prev;
    s->next = &gSkeletonSentinel;
    // The sentinel's prev still names the old last record at this point. Moving it first would
    // link s to itself and lose the rest of the ring.
    gSkeletonSentinel.prev->next = s;
    gSkeletonSentinel.prev = s;
    return 1;
}

int UnloadSkeletonChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kAnimSkeletonChunk) return 0;
    for (CAnimSkeleton* s = gSkeletonSentinel.next; s != &gSkeletonSentinel;) {
        // Saved first because DestroySkeleton frees s. The walk goes on after a match, unlike the
        // one for banks.
        CAnimSkeleton* next = s->next;
        if (s->chunk == chunk) DestroySkeleton(s);
        s = next;
    }
    return 1;
}

// Hashes each name until one matches, so the cost grows with all loaded animations; keep the
// result instead of asking every frame. Either output may be null, and neither is written on a
// miss.
bool FindAnimation(uint32_t nameKey, CQRVAnimBank** bank, int* index) {
    for (CAnimBank* b = gBankHead; b != nullptr; b = b->next) {
        auto* q = static_cast<CQRVAnimBank*>(b);
        // A bank whose image held no bank object stays on the list for unloading but has nothing
        // to search.
        if (q->bank == nullptr) continue;
        const uint32_t n = q->table->GetCount();
        for (uint32_t i = 0; i < n; ++i) {
            if (StringHash(q->table->GetName(i)) == nameKey) {
                if (bank) *bank = q;
                if (index) *index = static_cast<int>(i);
                return true;
            }
        }
    }
    return false;
}

// A negative index is refused before the cast, which would turn it into a huge unsigned one; an
// index past the end comes back from GetAnimation as null.
FnAnim* CreateAnimation(CQRVAnimBank* bank, int index) {
    if (bank == nullptr || bank->bank == nullptr || index < 0) return nullptr;
    uint8_t* data = bank->table->GetAnimation(static_cast<uint32_t>(index));
    MemoryPoolManager* pool = Pool();
    if (data == nullptr || pool == nullptr) return nullptr;
    const uint16_t type = RdU16(data);
    // Only compound data and the in-place types go on to the pool; other types give null.
    if (type != kCompoundChannel && !IsInPlaceType(type)) return nullptr;
    return pool->CreateForData(data);
}

// Records without a name are skipped, as their zeroed key would otherwise match a search for 0.
// The first one loaded wins.
CAnimSkeleton* FindSkeleton(uint32_t nameKey) {
    for (CAnimSkeleton* s = gSkeletonSentinel.next; s != &gSkeletonSentinel; s = s->next)
        if (s->name != nullptr && s->nameKey == nameKey) return s;
    return nullptr;
}

// The cast holds because LoadBankChunk is what fills this list, and it makes each node a
// CQRVAnimBank. Null when no bank is loaded.
CQRVAnimBank* FirstLoadedBank() {
    return static_cast<CQRVAnimBank*>(gBankHead);
}

CAnimSkeleton* SkeletonOfChunk(const ChunkHeader* chunk) {
    for (CAnimSkeleton* s = gSkeletonSentinel.next; s != &gSkeletonSentinel; s = s->next)
        if (s->chunk == chunk) return s;
    return nullptr;
}

int LoadedBankCount() {
    int n = 0;
    for (CAnimBank* b = gBankHead; b != nullptr; b = b->next)
        ++n;
    return n;
}

int LoadedSkeletonCount() {
    int n = 0;
    for (CAnimSkeleton* s = gSkeletonSentinel.next; s != &gSkeletonSentinel; s = s->next)
        ++n;
    return n;
}

// Lets a caller see that the pool went away with its last record.
bool BankSlotPoolExists() {
    return gBankPool != nullptr;
}
bool SkeletonSlotPoolExists() {
    return gSkeletonPool != nullptr;
}

// Gives back the slots and the pool only; unlike DestroySkeleton it leaves the loaders and their
// images alone. The pool is deleted with the last record, just as the ring becomes empty and the
// loop ends.
void ReleaseSkeletonsAtExit() {
    while (gSkeletonSentinel.next != &gSkeletonSentinel) {
        CAnimSkeleton* s = gSkeletonSentinel.next;
        s->prev->next = s->next;
        s->next->prev = s->prev;
        gSkeletonPool->Free(s);
        if (gSkeletonPool->NumAllocated <= 0) {
            DeleteSlotPool(gSkeletonPool);
            gSkeletonPool = nullptr;
        }
    }
}

namespace {
// The static object's constructor runs during start-up, so both kinds of chunk are handled without
// an explicit call.
struct Registration {
    Registration() {
        RegisterBundleChunkHandler(&LoadBankChunk, &UnloadBankChunk);
        RegisterBundleChunkHandler(&LoadSkeletonChunk, &UnloadSkeletonChunk);
    }
} sRegistration;
} // namespace
