/*
 * Turns loaded texture chunks into live packs in place: a header is checked, then a pack object
 * from a slot pool points straight into the chunk's memory, which must stay put until the pack is
 * closed. Image data comes separately, either as a data chunk parked until a pack with the same
 * key is loaded, or entry by entry from the streaming packs; both paths end in
 * AttachTexturePackData, which creates the platform textures and re-aims handles. Closing a pack
 * goes in order: animation handles, image data, hash slots, then the pack object. Parked data,
 * animated textures and page tables sit in file-level lists shared by the load and unload
 * functions without locking.
 */
#include "render/resources/TexturePacks.h"

#include "core/CheckedData.h"
#include "core/Hash.h"
#include "core/SharedStrings.h"
#include "core/SlotPool.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimClock.h"
#include "platform/sys/Atomic.h"
#include "render/device/RenderWindow.h"
#include "render/handoff/PlatformTexture.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"

#include <cmath>
#include <cstring>

namespace render {
namespace {

// Passed as a length, this is a marker and not a byte count: AttachTexturePackData then skips its
// range tests and leaves the data pointers as they are.
constexpr uint32_t kWholePack = 0xFFFFFFFFu;
// The size of DataHeader, so a header chunk that passes this test can be read and written through
// the whole struct.
constexpr uint32_t kDataHeaderMinSize = 24;

SlotPool* gPackPool = nullptr;
// Goes up in NewPack and down in eTexturePackClosed. Creation has no way to fail after NewPack, so
// the two stay paired.
uint32_t gLivePacks = 0;

// Parked data chunks: the header chunk of each (its payload's first two
// words link the list).
struct DataHeader {
    DataHeader* next;
    DataHeader* prev;
    uint32_t reserved8;
    // Compared with a pack's info->dataKey; the first parked header with an equal key supplies
    // that pack's data.
    uint32_t key;
    // Set to 1 on parking if the file holds 0; another value is kept.
    uint32_t state;
    ChunkHeader* data; // runtime: the data chunk
};
// The struct lies directly over the loaded payload, so its six fields must take four bytes each.
// That holds only where pointers are four bytes wide.
static_assert(sizeof(DataHeader) == 24);
DataHeader* gParkedHead = nullptr;
DataHeader* gParkedTail = nullptr;

// Animated textures in load order, linked through the records inside the chunks themselves. A pack
// must take its records off this list before its memory goes away.
AnimatedTexture* gAnimHead = nullptr;
uint32_t gAnimatedTextureChanges = 0;
AnimatedTexture* gAnimTail = nullptr;

// A view of the aligned records inside a page-table chunk. Nothing is copied, so the chunk has to
// outlive its place in gPageTables.
struct PageTable {
    TexturePageRecord* first;
    uint32_t count;
};
PageTable gPageTables[kMaxTexturePageTables];
int gPageTableCount = 0;

// Rounds up to a multiple of n, which must be a power of two for the mask to work. With n = 128,
// 0x1010 becomes 0x1080, while 0x1080 stays as it is.
uintptr_t AlignUp(uintptr_t x, uintptr_t n) {
    return (x + n - 1) & ~(n - 1);
}

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

// Looks for the zero within the capacity only, so text that fills its field without one is refused
// before any string function runs past the end.
bool Terminated(const char* text, uint32_t capacity) {
    return std::memchr(text, 0, capacity) != nullptr;
}

// --- the pack object pool and the live packs ---

TexturePack* NewPack() {
    CreateTexturePackPool();
    if (!gPackPool) return nullptr;
    auto* pack = static_cast<TexturePack*>(gPackPool->Malloc());
    if (pack) {
        // Clears whatever the slot held before, since the code relies on a new pack having no data
        // attached, no referrers and null links.
        std::memset(static_cast<void*>(pack), 0, sizeof(TexturePack));
        ++gLivePacks;
    }
    return pack;
}

// A pack object this module made and still owns (runtime fields in loaded
// data are never trusted).
bool IsLivePack(const TexturePack* pack) {
    // Only addresses are compared, and the candidate is never read through. That matters because
    // info->pack may still hold arbitrary bytes from the file.
    if (!pack) return false;
    for (TexturePack* p = FirstTexturePack(); p; p = p->next)
        if (p == pack) return true;
    return false;
}

// --- parked data ---

bool IsParked(const DataHeader* h) {
    for (DataHeader* p = gParkedHead; p; p = p->next)
        if (p == h) return true;
    return false;
}

// Takes a header off the parked list. The membership test comes first because the links of a
// header that was never parked are just file bytes, and following them would write to arbitrary
// memory. It also makes a second call harmless.
void Unpark(DataHeader* h) {
    if (!IsParked(h)) return;
    if (h->prev)
        h->prev->next = h->next;
    else
        gParkedHead = h->next;
    if (h->next)
        h->next->prev = h->prev;
    else
        gParkedTail = h->prev;
    h->next = h->prev = nullptr;
}

// The header and the data chunk of a data container, and the aligned data
// inside the latter; false when the container is not laid out so.
struct DataParts {
    DataHeader* header = nullptr;
    ChunkHeader* data = nullptr;
    uint8_t* start = nullptr;
    uint32_t length = 0;
};

// Takes the first non-padding child as the header and the last one as the data, so a container
// needs at least two such children. The container itself is not changed, which lets the same check
// serve validation, parking and queries.
bool ReadDataContainer(ChunkHeader* container, DataParts* out) {
    // Padding chunks (id 0) may sit anywhere between the parts.
    ChunkWalker walker(container);
    ChunkHeader* first = nullptr;
    ChunkHeader* last = nullptr;
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == 0) continue;
        if (!first)
            first = c;
        else
            last = c;
    }
    if (walker.Failed() || !first || !last) return false;
    if (first->size < kDataHeaderMinSize || !Aligned4(first->GetData())) return false;
    const uintptr_t payload = reinterpret_cast<uintptr_t>(last->GetData());
    const uintptr_t end = payload + last->size;
    // The data begins at the next 128-byte boundary inside the payload, and the bytes skipped are
    // taken off the length. A payload at 0x1010 of 0x100 bytes starts at 0x1080 and leaves 0x90.
    // If the boundary lies past the end the container is refused; exactly at the end gives a
    // length of 0.
    const uintptr_t start = AlignUp(payload, 128);
    if (start > end) return false;
    out->header = reinterpret_cast<DataHeader*>(first->GetData());
    out->data = last;
    out->start = reinterpret_cast<uint8_t*>(start);
    out->length = uint32_t(end - start);
    return true;
}

bool Park(ChunkHeader* container) {
    DataParts parts;
    if (!ReadDataContainer(container, &parts)) return false;
    DataHeader* h = parts.header;
    // Parking the same container twice counts as success but must not link it again, as that would
    // corrupt the list.
    if (IsParked(h)) return true;
    if (h->state == 0) h->state = 1;
    // Remembered so that AttachParkedData can reach the data from the header alone, without
    // walking the container again.
    h->data = parts.data;
    h->next = nullptr;
    h->prev = gParkedTail;
    if (gParkedTail)
        gParkedTail->next = h;
    else
        gParkedHead = h;
    gParkedTail = h;
    return true;
}

// --- registration ---

TextureHashEntry* FindEntry(TexturePack* pack, uint32_t hash) {
    // Finds the first slot with this hash, which is why ReadHeader insists on ascending order.
    // Several slots may share a hash, and callers that need a particular one must step on from
    // here.
    return FindFirstByHash(pack->info ? pack->info->hashes : nullptr, pack->textureCount, hash);
}

// Binds a record to its hash slot and resets its runtime pointers, which hold meaningless file
// bytes until now. No platform texture is created here; that waits for AttachTexturePackData. The
// platform argument may be null when the header has no device chunk.
void Register(TexturePack* pack, TextureInfo* record, PlatformTexture* platform, TextureHashEntry* entry) {
    entry->texture = record;
    NoteTextureRegistered(*record);
    record->pack = pack;
    record->imageData = nullptr;
    record->extraData = nullptr;
    record->platform = platform;
    // What the file holds in the record's device fields means nothing here:
    // a record whose list links were left set would count as live.
    if (platform) {
        platform->texture = nullptr;
        platform->ownTexture = nullptr;
        platform->next = nullptr;
        platform->prev = nullptr;
    }
}

// Undoes Register for one slot and does nothing for an empty one. Image data still set means the
// platform texture was not released by ReleaseTexturePackData, so it is released here before the
// record is forgotten.
void Unregister(TextureHashEntry* entry) {
    TextureInfo* t = entry->texture;
    if (!t) return;
    eForgetReplacedTexture(t);
    if (t->imageData) {
        t->imageData = nullptr;
        ReleasePlatformTexture(*t);
    }
    NoteTextureUnregistered(*t);
    entry->texture = nullptr;
}

// --- animated textures ---

void ReleaseFrameHandles(AnimatedTexture* anim) {
    for (int i = 0; i < anim->frameCount; ++i) {
        ReleaseTextureHandle(anim->frames[i].handle);
        anim->frames[i].handle = nullptr;
        anim->frames[i].texture = nullptr;
    }
    // Clearing the mark stops UpdateAnimatedTextures from using the now null handles and lets
    // ResolveAnimatedTextures try the record again.
    anim->resolved = 0;
}

// Expects a record that is on the list; unlike Unpark it makes no membership test. The links are
// cleared afterwards, so a caller walking the list must fetch the next record first.
void UnlinkAnim(AnimatedTexture* anim) {
    if (anim->prev)
        anim->prev->next = anim->next;
    else
        gAnimHead = anim->next;
    if (anim->next)
        anim->next->prev = anim->prev;
    else
        gAnimTail = anim->prev;
    anim->next = anim->prev = nullptr;
}

// Looks up the frames of this pack's unresolved animations and takes a handle for each one found.
// It can be called again as more textures arrive: with two of three frames present, those two hold
// handles, the record stays unresolved, and the next call retries all three.
void ResolveAnimatedTextures(TexturePack* pack) {
    for (AnimatedTexture* a = gAnimHead; a; a = a->next) {
        if (a->pack != pack || a->resolved) continue;
        a->resolved = 1;
        for (int i = 0; i < a->frameCount; ++i) {
            AnimatedTextureFrame& f = a->frames[i];
            // A retry meets handles from the earlier attempt; releasing them first keeps one
            // handle per frame.
            ReleaseTextureHandle(f.handle);
            f.handle = nullptr;
            f.texture = FindTextureInPack(pack, f.nameHash);
            if (f.texture)
                f.handle = AcquireTextureHandle(*f.texture);
            else
                a->resolved = 0;
        }
    }
}

// Releases the frame handles of a pack's animations. With unlink false the records stay listed,
// for a pack that loses only its image data; with true they leave the list, as needed when the
// header goes away.
void DropAnimatedTextures(TexturePack* pack, bool unlink) {
    AnimatedTexture* a = gAnimHead;
    while (a) {
        // Read before UnlinkAnim, which clears the link.
        AnimatedTexture* following = a->next;
        if (a->pack == pack) {
            ReleaseFrameHandles(a);
            if (unlink) UnlinkAnim(a);
        }
        a = following;
    }
}

// An AnimatedTexture begins at the chunk header itself and not at its payload, so the cast is made
// from the chunk pointer. This is why CheckAnimated adds the header's 8 bytes to the chunk size.
AnimatedTexture* AsAnimated(ChunkHeader* c) {
    void* raw = c;
    return static_cast<AnimatedTexture*>(raw);
}

// An animated texture record checked against its chunk.
bool CheckAnimated(ChunkHeader* c) {
    if (c->size + 8u < sizeof(AnimatedTexture) || !Aligned4(c)) return false;
    auto* a = AsAnimated(c);
    if (a->frameCount <= 0) return false;
    const uint32_t total = c->size + 8u;
    const uint32_t at = a->frameTableOffset;
    if (at > total || (at & 3u) != 0) return false;
    // The frame table starts 24 bytes plus its stored offset from the chunk's start, so an offset
    // of 16 puts the first frame at byte 40. eCreateTexturePack builds the frames pointer by the
    // same sum, and the two must agree.
    return CheckedData::ArrayInside(total, 24u + at, uint32_t(a->frameCount), sizeof(AnimatedTextureFrame));
}

// --- the header ---

struct HeaderParts {
    TexturePackInfo* info = nullptr;
    TextureHashEntry* hashes = nullptr;
    uint32_t count = 0;
    void* streamEntries = nullptr;
    uint8_t* records = nullptr;
    uint32_t recordBytes = 0;
    PlatformTexture* platforms = nullptr;
    uint32_t platformCount = 0;
    bool hasPlatforms = false;
    ChunkHeader* animated = nullptr;
};

// Checks the whole header; nothing is written.
bool ReadHeader(ChunkHeader* header, HeaderParts* p) {
    ChunkWalker walker(header);
    while (ChunkHeader* c = walker.Next()) {
        uint8_t* data = c->GetData();
        switch (c->id) {
        case kTexturePackInfoChunk:
            // A second chunk of a kind already seen refuses the header, here and in the cases
            // below, so later steps never have to choose between two tables.
            if (p->info || c->size < sizeof(TexturePackInfo) || !Aligned4(data)) return false;
            p->info = reinterpret_cast<TexturePackInfo*>(data);
            if (!Terminated(p->info->packName, sizeof(p->info->packName)) ||
                !Terminated(p->info->fileName, sizeof(p->info->fileName)))
                return false;
            break;
        case kTextureHashTableChunk:
            if (p->hashes || c->size % sizeof(TextureHashEntry) != 0 || !Aligned4(data)) return false;
            p->hashes = reinterpret_cast<TextureHashEntry*>(data);
            p->count = c->size / sizeof(TextureHashEntry);
            break;
        case kTextureStreamEntryChunk:
            // 24 is the size of one eStreamingEntry, the type the streaming manager reads this
            // table as.
            if (p->streamEntries || c->size % 24 != 0 || !Aligned4(data)) return false;
            p->streamEntries = data;
            break;
        case kTextureInfoChunk:
            if (p->records || !Aligned4(data)) return false;
            p->records = data;
            p->recordBytes = c->size;
            break;
        case kTexturePlatformChunk:
            if (p->hasPlatforms || c->size % sizeof(PlatformTexture) != 0 || !Aligned4(data)) return false;
            p->hasPlatforms = true;
            p->platforms = reinterpret_cast<PlatformTexture*>(data);
            p->platformCount = c->size / sizeof(PlatformTexture);
            break;
        case kAnimatedTexturesChunk: {
            if (p->animated) return false;
            p->animated = c;
            ChunkWalker inner(c);
            while (ChunkHeader* a = inner.Next())
                if (a->id == kAnimatedTextureChunk && !CheckAnimated(a)) return false;
            if (inner.Failed()) return false;
            break;
        }
        default:
            break;
        }
    }
    if (walker.Failed() || !p->info) return false;
    // Ascending order is needed by the search in FindEntry. Equal neighbours pass, so 5, 7, 7, 9
    // is accepted and 5, 9, 7 is not.
    for (uint32_t i = 1; i < p->count; ++i)
        if (p->hashes[i - 1].nameHash > p->hashes[i].nameHash) return false;
    // Device records are paired with textures by index, so a chunk of them must hold exactly one
    // per hash entry.
    if (p->hasPlatforms && p->platformCount != p->count) return false;
    if (p->records) {
        // One record per hash-table entry, back to back, each naming the
        // entry's hash.
        uint32_t at = 0;
        for (uint32_t i = 0; i < p->count; ++i) {
            // The fixed part must fit before nameLength can be read, and the full size is tested
            // again once the length is known. The alignment test means a name whose length leaves
            // the next record off a four-byte boundary refuses the header.
            if (!CheckedData::RangeInside(p->recordBytes, at, kTextureInfoFixedSize) || (at & 3u) != 0)
                return false;
            auto* t = reinterpret_cast<TextureInfo*>(p->records + at);
            if (t->nameLength <= 0) return false;
            const uint32_t size = uint32_t(kTextureInfoFixedSize) + uint32_t(t->nameLength);
            if (!CheckedData::RangeInside(p->recordBytes, at, size)) return false;
            if (!Terminated(t->name, uint32_t(t->nameLength))) return false;
            if (t->nameHash != p->hashes[i].nameHash) return false;
            at += size;
        }
    }
    return true;
}

const char* SharedName(const char* text) {
    return AddSharedString(text[0] ? text : "<null>");
}

// The packs whose data chunk is this one.
TexturePack* PackWithData(const ChunkHeader* data) {
    for (TexturePack* p = FirstTexturePack(); p; p = p->next)
        if (p->attachedData == data) return p;
    return nullptr;
}

// Takes the bundle data away from a pack that itself stays open. Animation handles go first, while
// the textures they refer to still have data; the animations stay listed so that they can resolve
// again. Clearing attachedData stops PackWithData from finding the pack a second time.
void DetachBundleData(TexturePack* pack) {
    DropAnimatedTextures(pack, false);
    if (pack->dataLength != 0) ReleaseTexturePackData(pack, 0, pack->dataLength);
    pack->dataLength = 0;
    pack->attachedData = nullptr;
    pack->dataStart = nullptr;
}

// Gives the pack the first parked data with its key. With no match the pack simply stays without
// image data.
void AttachParkedData(TexturePack* pack) {
    for (DataHeader* h = gParkedHead; h; h = h->next) {
        if (h->key != pack->info->dataKey) continue;
        // Parking checked the data chunk and recorded it.
        ChunkHeader* data = h->data;
        const uintptr_t payload = reinterpret_cast<uintptr_t>(data->GetData());
        auto* start = reinterpret_cast<uint8_t*>(AlignUp(payload, 128));
        const uint32_t length = uint32_t(payload + data->size - reinterpret_cast<uintptr_t>(start));
        // Base 0 means that image and palette offsets in a bundle count from the aligned start of
        // the data.
        AttachTexturePackData(pack, 0, start, length);
        pack->dataLength = length;
        pack->attachedData = data;
        pack->dataStart = start;
        // Data serves one pack only, so it leaves the list once attached. Unpark clears h->next,
        // which is harmless because the function returns instead of walking on.
        Unpark(h);
        ResolveAnimatedTextures(pack);
        return;
    }
}

// Tests a range given in pack offsets against a window that starts at base. The first comparison
// keeps the subtraction from wrapping; with base 256, offset 300 is then tested as 44 within the
// length.
bool InRange(uint32_t offset, uint32_t size, uint32_t base, uint32_t length) {
    return offset >= base && CheckedData::RangeInside(length, offset - base, size);
}

// The record of a streamed texture at the end of its entry data.
TextureInfo* StreamedRecord(uint8_t* data, uint32_t size, PlatformTexture** platform) {
    if (!data || size < kStreamedTextureTrailer) return nullptr;
    // The record starts kStreamedTextureTrailer bytes before the end of the entry, and the
    // platform record fills the entry's last bytes. The size test above keeps this from reaching
    // before the buffer.
    auto* t = reinterpret_cast<TextureInfo*>(data + size - kStreamedTextureTrailer);
    if (!Aligned4(t)) return nullptr;
    if (t->nameLength <= 0 || kTextureInfoFixedSize + uint32_t(t->nameLength) > 124) return nullptr;
    if (!Terminated(t->name, uint32_t(t->nameLength))) return nullptr;
    *platform = reinterpret_cast<PlatformTexture*>(data + size - sizeof(PlatformTexture));
    return t;
}

// The part of a streamed entry its texture's data covers: [image offset,
// palette end) or the image alone, which must lie before the trailer.
bool StreamedRange(const TextureInfo& t, uint32_t size, uint32_t* length) {
    // For an image at 4096 with a 64-byte palette at 5120, the length is 5184 - 4096 = 1088, any
    // gap between the two included. The sum is done in 64 bits so that a large offset cannot wrap.
    uint32_t n = t.imageSize;
    if (t.paletteSize != 0) {
        if (t.paletteOffset < 0 || uint32_t(t.paletteOffset) < t.imageOffset) return false;
        const uint64_t end = uint64_t(uint32_t(t.paletteOffset)) + t.paletteSize;
        if (end - t.imageOffset > 0xFFFFFFFFu) return false;
        n = uint32_t(end - t.imageOffset);
    }
    // Relies on StreamedRecord having run first: it refuses sizes below the trailer, so this
    // subtraction cannot go negative.
    if (n > size - kStreamedTextureTrailer) return false;
    *length = n;
    return true;
}

// The three ids handled by eLoadTexturePackChunk share one pair of functions, which tell them
// apart by the chunk's id.
const ChunkLoader gPackLoader(kTexturePackChunk, eLoadTexturePackChunk, eUnloadTexturePackChunk);
const ChunkLoader gDataLoader(kTextureDataChunk, eLoadTexturePackChunk, eUnloadTexturePackChunk);
const ChunkLoader gIgnoredLoader(kTextureIgnoredChunk, eLoadTexturePackChunk, eUnloadTexturePackChunk);
const ChunkLoader gExtensionLoader(kTextureExtensionChunk, eLoadTextureExtensionChunk,
                                   eUnloadTextureExtensionChunk);
const ChunkLoader gPageLoader(kTexturePageTableChunk, eLoadTexturePageTable, eUnloadTexturePageTables);

} // namespace

// Builds a live pack over a header chunk, or returns null with the chunk untouched when the check
// or the allocation fails. The pack keeps pointers into the chunk, and eTexturePackClosed must run
// before that memory is reused.
TexturePackInfo* eCreateTexturePack(ChunkHeader* header) {
    HeaderParts p;
    if (!header || !ReadHeader(header, &p)) return nullptr;
    TexturePackInfo* info = p.info;
    TexturePack* pack = NewPack();
    if (!pack) return nullptr;
    // Runtime fields of loaded data start from nothing.
    for (uint32_t i = 0; i < p.count; ++i)
        p.hashes[i].texture = nullptr;
    // Set before any texture is registered or looked up, since FindEntry and the attach and
    // release functions reach the slots through the info.
    info->hashes = p.hashes;
    info->streamEntries = p.streamEntries;
    info->parsed = 1;
    pack->packName = SharedName(info->packName);
    pack->fileName = SharedName(info->fileName);
    pack->nameHash = StringHash(info->packName);
    pack->info = info;
    pack->textureCount = p.count;
    AppendTexturePack(pack);
    info->pack = pack;
    // A header without records gives a pack whose slots are all empty; eStreamedTextureLoaded
    // fills them as entries arrive.
    if (p.records) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < p.count; ++i) {
            auto* t = reinterpret_cast<TextureInfo*>(p.records + at);
            // Records vary in size with their names. This step repeats the one ReadHeader checked,
            // so it needs no bounds test of its own.
            at += uint32_t(kTextureInfoFixedSize) + uint32_t(t->nameLength);
            Register(pack, t, p.hasPlatforms ? &p.platforms[i] : nullptr, &p.hashes[i]);
        }
    }
    if (p.animated) {
        ChunkWalker walker(p.animated);
        while (ChunkHeader* c = walker.Next()) {
            if (c->id != kAnimatedTextureChunk) continue;
            auto* a = AsAnimated(c);
            a->resolved = 0;
            a->currentFrame = 0;
            a->pack = pack;
            a->frames = reinterpret_cast<AnimatedTextureFrame*>(reinterpret_cast<uint8_t*>(c) + 24 +
                                                                a->frameTableOffset);
            for (int i = 0; i < a->frameCount; ++i)
                a->frames[i].texture = nullptr, a->frames[i].handle = nullptr;
            if (a->enabled == 0) a->enabled = 1;
            a->next = nullptr;
            a->prev = gAnimTail;
            if (gAnimTail)
                gAnimTail->next = a;
            else
                gAnimHead = a;
            gAnimTail = a;
        }
    }
    return info;
}

// Takes a pack apart and frees its object, but not the chunk memory. Info that names no live pack,
// or a pack belonging to other info, is ignored, so closing twice does nothing.
void eTexturePackClosed(TexturePackInfo* info) {
    if (!info || !IsLivePack(info->pack) || info->pack->info != info) return;
    TexturePack* pack = info->pack;
    DropAnimatedTextures(pack, true);
    if (pack->dataLength != 0) ReleaseTexturePackData(pack, 0, pack->dataLength);
    for (uint32_t i = 0; i < pack->textureCount; ++i)
        Unregister(&info->hashes[i]);
    // Handles still on the pack (none after the release) go back to waiting.
    while (TextureRef* ref = pack->referrers.head) {
        const uint32_t saved = ref->hash;
        // Taking the head off the list is what moves the loop on; the hash was saved first because
        // it is cleared before SetTexture receives it.
        pack->referrers.Remove(ref);
        ref->hash = 0;
        ref->texture = nullptr;
        ref->SetTexture(saved, nullptr);
    }
    RemoveTexturePack(pack);
    ReleaseSharedString(pack->packName);
    ReleaseSharedString(pack->fileName);
    gPackPool->Free(pack);
    --gLivePacks;
    // Leaves no pointer to the freed slot in the chunk, so a later close stops at the test on
    // entry.
    info->pack = nullptr;
}

void eDestroyTexturePackHeader(ChunkHeader* header) {
    ChunkWalker walker(header);
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kTexturePackInfoChunk && c->size >= sizeof(TexturePackInfo) && Aligned4(c->GetData())) {
            eTexturePackClosed(reinterpret_cast<TexturePackInfo*>(c->GetData()));
            return;
        }
    }
}

// Points registered textures at their part of a block that stands for pack offsets from base on.
// An image must fit the block completely; at offset 4096 with base 4096 it begins at data itself.
// A palette may arrive apart from its image, in which case only extraData is set and no platform
// texture is made until image data is there too.
void AttachTexturePackData(TexturePack* pack, uint32_t base, uint8_t* data, uint32_t length) {
    TextureInfo* single = nullptr;
    uint32_t created = 0;
    for (uint32_t i = 0; i < pack->textureCount; ++i) {
        TextureInfo* t = pack->info->hashes[i].texture;
        if (!t) continue;
        bool matched = false;
        if (t->imageSize != 0) {
            if (length == kWholePack) {
                matched = true;
            } else if (InRange(t->imageOffset, t->imageSize, base, length)) {
                t->imageData = data + (t->imageOffset - base);
                matched = true;
            }
        }
        if (t->paletteSize == 0 && !matched) continue;
        if (t->paletteSize != 0 && length != kWholePack) {
            if (t->paletteOffset >= 0 && InRange(uint32_t(t->paletteOffset), t->paletteSize, base, length))
                t->extraData = data + (uint32_t(t->paletteOffset) - base);
            else if (!matched)
                continue;
        }
        if (t->imageData || length == kWholePack) {
            CreatePlatformTexture(*t);
            single = t;
            ++created;
        }
    }
    // The texture is named only when exactly one was created. With none, or with three, the calls
    // below receive null along with the pack.
    if (created != 1) single = nullptr;
    RepointHandlesAfterLoad(pack, single);
    eSolidTexturesChanged(pack, single, true);
    TexturesChanged = true;
}

// Clears the pointers of images and palettes in the range. Only the first byte is tested, so an
// image that starts inside the range is dropped even if it runs past the end. The platform texture
// is released once the record has no image data left; losing the palette alone keeps it.
void ReleaseTexturePackData(TexturePack* pack, uint32_t base, uint32_t length) {
    TextureInfo* single = nullptr;
    uint32_t released = 0;
    for (uint32_t i = 0; i < pack->textureCount; ++i) {
        TextureInfo* t = pack->info->hashes[i].texture;
        if (!t) continue;
        bool cleared = false;
        if (t->imageSize != 0 && t->imageData && InRange(t->imageOffset, 1, base, length)) {
            t->imageData = nullptr;
            cleared = true;
        }
        if (t->paletteSize != 0 && t->extraData && t->paletteOffset >= 0 &&
            InRange(uint32_t(t->paletteOffset), 1, base, length)) {
            t->extraData = nullptr;
            cleared = true;
        }
        if (cleared && !t->imageData) {
            ReleasePlatformTexture(*t);
            single = t;
            ++released;
        }
    }
    if (released != 1) single = nullptr;
    // The hash slots still name their records at this point, as callers clear them only after this
    // function.
    RepointHandlesBeforeUnload(pack, single);
    eSolidTexturesChanged(pack, single, false);
    TexturesChanged = true;
}

// Loads a pack chunk or parks a data chunk that comes on its own; returns 1 when handled and 0
// when refused. Data that comes alone is not offered to packs already open: it waits for a pack
// chunk with its key.
int eLoadTexturePackChunk(ChunkHeader* chunk) {
    const uint32_t id = chunk->id | kChunkContainerBit;
    if ((chunk->id & kChunkIdMask) == (kTextureIgnoredChunk & kChunkIdMask)) return 1;
    if (id == kTextureDataChunk) return Park(chunk) ? 1 : 0;
    if (id != kTexturePackChunk) return 0;
    // Every child checked before any is used: a bad one refuses the pack.
    {
        ChunkWalker walker(chunk);
        while (ChunkHeader* c = walker.Next()) {
            HeaderParts p;
            DataParts d;
            if (c->id == kTexturePackHeaderChunk && !ReadHeader(c, &p)) return 0;
            if (c->id == kTextureDataChunk && !ReadDataContainer(c, &d)) return 0;
        }
        if (walker.Failed()) return 0;
    }
    ChunkWalker walker(chunk);
    TexturePackInfo* infos[16];
    int infoCount = 0;
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kTexturePackHeaderChunk) {
            TexturePackInfo* info = eCreateTexturePack(c);
            if (info && infoCount < 16) infos[infoCount++] = info;
        } else if (c->id == kTextureDataChunk) {
            Park(c);
        }
    }
    // Attaching waits until all children have been walked, so the data may stand before or after
    // its header inside the chunk.
    for (int i = 0; i < infoCount; ++i)
        AttachParkedData(infos[i]->pack);
    return 1;
}

// Data may be parked or attached by now, so dropData covers both: Unpark ignores a header that is
// not listed, and PackWithData returns null when no pack uses the data.
int eUnloadTexturePackChunk(ChunkHeader* chunk) {
    const uint32_t id = chunk->id | kChunkContainerBit;
    if ((chunk->id & kChunkIdMask) == (kTextureIgnoredChunk & kChunkIdMask)) return 1;
    auto dropData = [](ChunkHeader* c) {
        DataParts d;
        if (!ReadDataContainer(c, &d)) return;
        Unpark(d.header);
        if (TexturePack* pack = PackWithData(d.data)) DetachBundleData(pack);
    };
    if (id == kTextureDataChunk) {
        dropData(chunk);
        return 1;
    }
    if (id != kTexturePackChunk) return 0;
    ChunkWalker walker(chunk);
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kTexturePackHeaderChunk)
            eDestroyTexturePackHeader(c);
        else if (c->id == kTextureDataChunk)
            dropData(c);
    }
    return 1;
}

// Aligns each child's payload to 16 bytes, stores the two block addresses in the last eight bytes
// of the 128-byte record, and hangs the record on the texture whose hash is its first word. A
// missing block is stored as null, and a chunk without a record, or for an unknown texture, still
// counts as handled.
int eLoadTextureExtensionChunk(ChunkHeader* chunk) {
    uint8_t* record = nullptr;
    uint8_t* blocks[2] = {nullptr, nullptr};
    ChunkWalker walker(chunk);
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == 0) continue;
        const uintptr_t end = reinterpret_cast<uintptr_t>(c->GetData()) + c->size;
        const uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(c->GetData()), 16);
        if (start > end) return 0;
        if (c->id == kTextureExtensionRecordChunk) {
            if (end - start < 128) return 0;
            record = reinterpret_cast<uint8_t*>(start);
        } else if (c->id == kTextureExtensionBlock1Chunk) {
            blocks[0] = reinterpret_cast<uint8_t*>(start);
        } else if (c->id == kTextureExtensionBlock2Chunk) {
            blocks[1] = reinterpret_cast<uint8_t*>(start);
        }
    }
    if (walker.Failed()) return 0;
    if (!record) return 1;
    std::memcpy(record + 120, &blocks[0], 4);
    std::memcpy(record + 124, &blocks[1], 4);
    uint32_t hash;
    std::memcpy(&hash, record, 4);
    if (TextureInfo* t = GetTextureInfo(hash, 0)) t->extraData = record;
    return 1;
}

int eUnloadTextureExtensionChunk(ChunkHeader* chunk) {
    // A texture that still carries one of this chunk's records forgets it.
    const uint8_t* begin = chunk->GetData();
    for (TexturePack* p = FirstTexturePack(); p; p = p->next) {
        for (uint32_t i = 0; i < p->textureCount; ++i) {
            TextureInfo* t = p->info->hashes[i].texture;
            // Testing the pointer against the chunk's byte range leaves extension records from
            // other chunks in place.
            if (t && t->paletteSize == 0 && CheckedData::PointerInside(begin, chunk->size, t->extraData, 1))
                t->extraData = nullptr;
        }
    }
    return 1;
}

int eLoadTexturePageTable(ChunkHeader* chunk) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(chunk->GetData()) + chunk->size;
    const uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(chunk->GetData()), 16);
    if (gPageTableCount >= kMaxTexturePageTables || start > end) return 1;
    gPageTables[gPageTableCount++] = {reinterpret_cast<TexturePageRecord*>(start),
                                      uint32_t((end - start) / sizeof(TexturePageRecord))};
    return 1;
}

int eUnloadTexturePageTables(ChunkHeader*) {
    gPageTableCount = 0;
    return 1;
}

// Searches the tables in load order. An unknown key yields the first record of the first table and
// not null, so callers cannot tell a fallback from a match without comparing keys. Null comes back
// only when there are no tables or the first one is empty.
TexturePageRecord* eFindTexturePage(uint32_t key) {
    for (int t = 0; t < gPageTableCount; ++t)
        for (uint32_t i = 0; i < gPageTables[t].count; ++i)
            if (gPageTables[t].first[i].key == key) return &gPageTables[t].first[i];
    if (gPageTableCount == 0 || gPageTables[0].count == 0) return nullptr;
    return gPageTables[0].first;
}

bool eTexturePackHeaderParsed(ChunkHeader* header, uint32_t headerSize, StreamingHeaderResult* out) {
    *out = StreamingHeaderResult{};
    // The size is compared with the chunk header's own size first, so the subtraction after it
    // cannot wrap. The result was reset above, and a refused header therefore leaves it empty.
    if (!header || headerSize < sizeof(ChunkHeader) || header->size > headerSize - sizeof(ChunkHeader) ||
        header->id != kTexturePackHeaderChunk)
        return false;
    TexturePackInfo* info = eCreateTexturePack(header);
    if (!info) return false;
    out->entryTable = info->streamEntries;
    out->entryCount = info->pack->textureCount;
    out->info = info;
    return true;
}

// Registers the texture at the end of a freshly read entry, or follows one whose buffer has moved
// when relocation is not 0. Returns false when the pack is not live, the entry is malformed or its
// slot does not fit.
bool eStreamedTextureLoaded(TexturePack* pack, uint8_t* data, uint32_t size, int32_t relocation) {
    if (!IsLivePack(pack)) return false;
    PlatformTexture* platform = nullptr;
    TextureInfo* t = StreamedRecord(data, size, &platform);
    uint32_t length = 0;
    if (!t || !StreamedRange(*t, size, &length)) return false;
    if (relocation != 0) {
        // The entry's block was moved whole: only the pointers to and inside
        // the record follow it.
        const auto* old = reinterpret_cast<const TextureInfo*>(reinterpret_cast<uint8_t*>(t) - relocation);
        TextureHashEntry* entry = FindEntry(pack, t->nameHash);
        // Textures may share a hash, so the slots with this hash are searched for the one that
        // holds the old address. For a move from 0x2000 to 0x1800 the relocation is -0x800, and
        // the old record address is the new one plus 0x800.
        for (; entry && entry < pack->info->hashes + pack->textureCount && entry->nameHash == t->nameHash;
             ++entry)
            if (entry->texture == old) break;
        if (!entry || entry >= pack->info->hashes + pack->textureCount || entry->texture != old) return false;
        entry->texture = t;
        // eRelocatePointer goes by the list of moved ranges, so the move has to be recorded before
        // this function is called.
        t->imageData = eRelocatePointer(t->imageData);
        t->extraData = eRelocatePointer(t->extraData);
        t->platform = static_cast<PlatformTexture*>(eRelocatePointer(t->platform));
        NoteTextureMoved(old, *t);
        // Handles and animation frames hold the record's address directly, so each one that held
        // the old address is switched over here.
        for (TextureRef* ref = pack->referrers.head; ref; ref = ref->next)
            if (ref->texture == old) ref->texture = t;
        for (AnimatedTexture* a = gAnimHead; a; a = a->next)
            for (int i = 0; a->pack == pack && i < a->frameCount; ++i)
                if (a->frames[i].texture == old) a->frames[i].texture = t;
        eSolidTexturesMoved();
        return true;
    }
    TextureHashEntry* entry = FindEntry(pack, t->nameHash);
    // An occupied slot refuses the load instead of replacing the texture already registered there.
    if (!entry || entry->texture) return false;
    Register(pack, t, platform, entry);
    // Must follow Register, because the attach finds textures through their slots. The image
    // offset serves as base since the entry's buffer begins with the image.
    AttachTexturePackData(pack, t->imageOffset, data, length);
    ResolveAnimatedTextures(pack);
    return true;
}

void eStreamedTextureUnloading(TexturePack* pack, uint8_t* data, uint32_t size, int32_t relocation) {
    if (!IsLivePack(pack) || relocation != 0) return; // a move keeps the texture
    PlatformTexture* platform = nullptr;
    TextureInfo* t = StreamedRecord(data, size, &platform);
    uint32_t length = 0;
    if (!t || !StreamedRange(*t, size, &length)) return;
    TextureHashEntry* entry = FindEntry(pack, t->nameHash);
    // The slot must hold this very record. Otherwise the load was refused or another texture took
    // the slot, and there is nothing to undo.
    if (!entry || entry->texture != t) return;
    // Animation frames that show this texture stop until it is back.
    for (AnimatedTexture* a = gAnimHead; a; a = a->next)
        if (a->pack == pack)
            for (int i = 0; i < a->frameCount; ++i)
                if (a->frames[i].texture == t) ReleaseFrameHandles(a);
    eForgetReplacedTexture(t);
    ReleaseTexturePackData(pack, t->imageOffset, length);
    if (t->imageData) { // outside the range: dropped all the same
        t->imageData = nullptr;
        ReleasePlatformTexture(*t);
    }
    // Cleared only now: ReleaseTexturePackData reaches the record through this slot and would skip
    // it if it were already empty.
    entry->texture = nullptr;
    NoteTextureUnregistered(*t);
}

uint32_t TexturePackNameHash(const TexturePack* pack) {
    return pack ? pack->nameHash : 0;
}

uint32_t AnimatedTextureChanges() {
    return gAnimatedTextureChanges;
}

// Steps the resolved animations whose frame has changed. Each frame's texture is given the handle
// of the one f places further on, so drawing any of them shows the animation. At frame 6 of 8,
// texture 0 shows frame 6 and texture 3 shows frame 1.
void UpdateAnimatedTextures() {
    const bool frontEnd = GetGameFlowState() == kGameFlowState_InFrontEnd;
    // Both clocks count 60 ticks a second. In the front end the simulation clock is replaced by
    // real time, so both selectors then run alike.
    const float simTime = float(frontEnd ? RealTimeFrameCount : SimTimeFrameCount) / 60.0f;
    const float realTime = float(RealTimeFrameCount) / 60.0f;
    for (AnimatedTexture* a = gAnimHead; a; a = a->next) {
        if (!a->resolved || a->frameCount <= 0) continue;
        const float time = a->clockSelector == 0 ? simTime : realTime;
        // At 15 frames a second, 90 ticks are 1.5 seconds, 22.5 frames, cut to 22, which is frame
        // 6 of 8. A negative rate gives a negative remainder, and the next line brings -3 back to
        // 5.
        int64_t f = int64_t(std::trunc(float(a->framesPerSecond) * time)) % a->frameCount;
        if (f < 0) f += a->frameCount;
        if (uint8_t(f) == a->currentFrame) continue;
        a->currentFrame = uint8_t(f);
        // Counted before the test on usable resources, so steps that reach no platform texture are
        // included.
        ++gAnimatedTextureChanges;
        if (platform::sys::AtomicLoad(&RenderPlatform::ResourcesUsable) == 0) continue;
        for (int i = 0; i < a->frameCount; ++i) {
            TextureInfo* t = a->frames[i].texture;
            if (t) SetAnimatedTextureFrame(t->platform, a->frames[(f + i) % a->frameCount].handle);
        }
    }
}

AnimatedTexture* FirstAnimatedTexture() {
    return gAnimHead;
}

bool IsTextureDataParked(const ChunkHeader* container) {
    DataParts parts;
    return ReadDataContainer(const_cast<ChunkHeader*>(container), &parts) && IsParked(parts.header);
}

uint32_t LiveTexturePackCount() {
    return gLivePacks;
}

// Makes the pool once; later calls do nothing. NewPack calls it too, so a pack can be created
// without a separate start-up step.
void CreateTexturePackPool() {
    if (!gPackPool)
        gPackPool = NewSlotPool(sizeof(TexturePack), kTexturePackPoolCount, kTexturePackPoolName, 0);
}

// Closes the open packs and empties the lists, but keeps the pool for later use. The first loop
// ends because each close removes its pack from the head of the pack list.
void ShutdownTexturePacks() {
    while (TexturePack* pack = FirstTexturePack())
        eTexturePackClosed(pack->info);
    while (gAnimHead)
        UnlinkAnim(gAnimHead);
    while (gParkedHead)
        Unpark(gParkedHead);
    gPageTableCount = 0;
}

} // namespace render
