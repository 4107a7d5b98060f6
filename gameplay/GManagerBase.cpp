/*
 * Turns a gameplay data file into packs and keeps the timers and runtime instances that depend on
 * them. LoadCore decompresses the header image, reads the pack table from it, loads the resident
 * pack and preloads the others, so that their collections can be measured. CompleteInitialisation
 * turns those measurements into buffers and tables, then drops the preloaded packs and the image.
 * From then on race packs are read from the data file into one buffer per kind, and a newcomer
 * evicts the previous pack of its kind. StartGameplay and StopGameplay bracket the life of the
 * runtime instances, and mRunning tells the load and unload paths whether they must build
 * instances and resolve links themselves.
 */
#include "gameplay/GManagerBase.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/CheckedData.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "files/Compression.h"
#include "files/DataFileCheck.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "world/collision/WTrigger.h"

#include <algorithm>
#include <cstring>

namespace {

// Not owned: PublishGameplayData sets it, and the destructor of the manager it points to clears
// it.
GManagerBase* gGameplayData = nullptr;

// The header image and the preload pool come from the top of the track
// streaming pool; before the streamer lends that pool they come from the top
// of the main pool.
void* TopBlock(uint32_t size, const char* label, unsigned placement) {
    void* block = PoolMallocImpl(static_cast<int>(size), label, placement | kTrackStreamingPool);
    if (!block) block = PoolMallocImpl(static_cast<int>(size), label, placement | kMainPool);
    return block;
}

constexpr unsigned kImagePlacement = 0x1040;   // from the top, 64-byte aligned
constexpr unsigned kPreloadPlacement = 0x40;   // from the top
constexpr uint32_t kMaxImageSize = 0x10000000; // no data file comes near this
// The largest multiple of 16 that fits a signed 32-bit int. Round16 leaves it unchanged, so an
// accepted size can still be rounded and passed to the pool and file calls as an int.
constexpr uint32_t kMaxPartSize = 0x7FFFFFF0;

// Subtracting one flips the lowest set bit and those below it, so 4 & 3 is 0 and passes, while 6 &
// 5 is 4 and fails. A pack with no kind or several kinds has no single buffer to go to.
bool SingleKindBit(uint32_t kind) {
    return kind != 0 && (kind & (kind - 1)) == 0;
}

// Works in 64 bits so that sums near 4 GB do not wrap: 17 becomes 32, and 16 stays 16.
uint64_t Round16(uint64_t n) {
    return (n + 15) & ~uint64_t(15);
}

} // namespace

GManagerBase* TheGameplayData() {
    return gGameplayData;
}

void PublishGameplayData(GManagerBase* manager) {
    gGameplayData = manager;
}

GManagerBase::~GManagerBase() {
    if (gGameplayData == this) gGameplayData = nullptr;
    Clear();
}

// Also the clean-up after a failed load, so it must cope with any half-built state. Packs are
// unloaded while the pools and buffers that hold them still exist, and only then is that memory
// freed. mLoadError is left alone, so the reason for a failure survives the clean-up.
void GManagerBase::Clear() {
    if (mPreloadPool >= 0) UnloadPreloadedPacks();
    for (RaceBuffer& b : mBuffers)
        if (b.pack) UnloadPack(b.pack);
    for (GameplayPack& p : mPacks)
        if (p.IsLoaded()) UnloadPack(&p);
    FreeRacePackBuffers();
    DropBootTable(0);
    if (!mImage.empty()) std::vector<uint8_t>().swap(mImage);
    mRegistry.Free();
    mPacks.clear();
    mNames.clear();
    mRefused.clear();
    mPackOfCollection.clear();
}

// MeasurePacks fills the map while all accepted packs are present, and unloading a pack does not
// remove its entries. The answer may therefore be a pack that is not loaded now.
GameplayPack* GManagerBase::FindPackOfCollection(uint32_t collectionKey) {
    const auto it = mPackOfCollection.find(collectionKey);
    return it != mPackOfCollection.end() && it->second < mPacks.size() ? &mPacks[it->second] : nullptr;
}

// The capacity is only a request: the class gets at least 16 entries and at least twice its
// present collection count, so 300 collections and a request of 450 give 600. If the class cannot
// move, the boot table is kept, because freeing it would leave the class pointing at released
// memory.
void GManagerBase::DropBootTable(uint32_t capacity) {
    if (!mBootTable) return;
    if (Attrib::Class* cls = GameplayClass()) {
        // The class moves to a table of the database's before ours goes.
        const uint32_t least = std::max<uint32_t>(16, cls->GetCollectionCount() * 2);
        if (!cls->ResizeCollectionTable(std::max(capacity, least))) {
            ConsolePrintf("GManager: the boot collection table stays in use\n");
            return;
        }
    }
    PoolFree(mBootTable);
    mBootTable = nullptr;
}

// Takes exactly one kind bit; a combination falls through to -1. Each kind has its own buffer, so
// at most one race pack of each kind is loaded at a time.
int GManagerBase::BufferOfKind(uint32_t kind) {
    switch (kind) {
    case GameplayPack::kKindPacked:
        return 0;
    case GameplayPack::kKindLayout:
        return 1;
    case GameplayPack::kKindRaceNamed:
        return 2;
    case GameplayPack::kKindLayoutNamed:
        return 3;
    default:
        return -1;
    }
}

// The range test turns away pointers that are not elements of mPacks. The index also addresses
// mRefused, which runs parallel to mPacks.
int GManagerBase::PackIndex(const GameplayPack* pack) const {
    if (!pack || mPacks.empty() || pack < mPacks.data() || pack >= mPacks.data() + mPacks.size()) return -1;
    return static_cast<int>(pack - mPacks.data());
}

// A binary search over the half-open range [lo, hi). It relies on the strictly ascending strcmp
// order that ReadPackTable enforces.
GameplayPack* GManagerBase::FindPack(const char* name) {
    if (!name) return nullptr;
    size_t lo = 0, hi = mPacks.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = std::strcmp(mPacks[mid].name, name);
        if (c == 0) return &mPacks[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool GManagerBase::LoadCore(const char* dataFileName) {
    Clear();
    mDataFileName = dataFileName ? dataFileName : "";
    mLoadError.clear();
    // No Clear is needed on this failure: LoadHeaderImage sets mImage only once the whole image
    // has been unpacked.
    if (!LoadHeaderImage(mDataFileName.c_str())) return false;
    // The packs are read from the data file later: it must be there, and its
    // size must hold every pack (the same rule whether it is missing, empty or
    // cut short).
    const int fileSize = bFileSize(mDataFileName.c_str());
    if (fileSize <= 0) {
        // Zero is an empty file and a negative size one that could not be sized. In the second
        // case CheckDataFileReadable either fills mLoadError itself or finds no fault, and then
        // the file is reported as missing.
        if (fileSize == 0)
            mLoadError = EmptyDataFileMessage(mDataFileName.c_str());
        else if (CheckDataFileReadable(mDataFileName.c_str(), mLoadError))
            mLoadError = MissingDataFileMessage(mDataFileName.c_str());
        ConsolePrintf("GManager: %s\n", mLoadError.c_str());
        Clear();
        return false;
    }
    // A table the image cannot hold is the compressed copy's fault, unless
    // the check found the data file too short.
    if (!ReadPackTable(static_cast<uint32_t>(fileSize))) {
        if (mLoadError.empty()) mLoadError = DamagedDataFileMessage(mImageFileName.c_str());
        Clear();
        return false;
    }
    if (!LoadPacks()) {
        Clear();
        return false;
    }
    return true;
}

// Same path as LoadCore, with the image handed over by the caller instead of being unpacked from a
// file. A fileSize of 0 leaves the image's own size as the only limit on the pack parts.
bool GManagerBase::LoadCoreFromImage(std::vector<uint8_t> image, uint32_t fileSize) {
    Clear();
    mImageFileName.clear();
    mLoadError.clear();
    if (image.empty() || image.size() > kMaxImageSize) return false;
    mImage = std::move(image);
    if (!ReadPackTable(fileSize) || !LoadPacks()) {
        Clear();
        return false;
    }
    return true;
}

// The image is read from a compressed companion of the data file: the last three letters are
// replaced, so "x.bin" leads to "x.LZC". The extension test ignores case. The data file itself is
// not opened here; race packs are read from it later.
bool GManagerBase::LoadHeaderImage(const char* dataFileName) {
    std::string packed = dataFileName;
    const size_t n = packed.size();
    if (n < 4 || packed[n - 4] != '.' || std::toupper(static_cast<unsigned char>(packed[n - 3])) != 'B' ||
        std::toupper(static_cast<unsigned char>(packed[n - 2])) != 'I' ||
        std::toupper(static_cast<unsigned char>(packed[n - 1])) != 'N') {
        ConsolePrintf("GManager: \"%s\" is not a .BIN data file name\n", dataFileName);
        return false;
    }
    packed.replace(n - 3, 3, "LZC");
    mImageFileName = packed;
    if (!CheckDataFileReadable(packed.c_str(), mLoadError)) {
        ConsolePrintf("GManager: %s\n", mLoadError.c_str());
        return false;
    }
    int size = 0;
    void* file = bLoadFile(packed.c_str(), &size, 0);
    if (!file) {
        ConsolePrintf("GManager: cannot read \"%s\"\n", packed.c_str());
        mLoadError = "cannot load " + packed + ": the file cannot be read";
        return false;
    }
    CompressionHeader header{};
    const bool isBlock = size >= 0 && IsCompressedBlock(file, static_cast<size_t>(size));
    if (isBlock) std::memcpy(&header, file, sizeof(header));
    // The unpacked size comes from the file, so it is bounded before it is used to allocate the
    // image.
    if (!isBlock || header.unpackedSize == 0 || header.unpackedSize > kMaxImageSize) {
        ConsolePrintf("GManager: \"%s\" is not one compressed block\n", packed.c_str());
        mLoadError =
            size == 0 ? EmptyDataFileMessage(packed.c_str()) : DamagedDataFileMessage(packed.c_str());
        PoolFree(file);
        return false;
    }
    std::vector<uint8_t> image(header.unpackedSize);
    const uint32_t got = DecompressBlock(file, static_cast<size_t>(size), image.data(), image.size());
    PoolFree(file);
    // Anything but the full announced size counts as damage, and the partly filled local image is
    // discarded.
    if (got != header.unpackedSize) {
        ConsolePrintf("GManager: \"%s\" is damaged\n", packed.c_str());
        mLoadError = DamagedDataFileMessage(packed.c_str());
        return false;
    }
    mImage = std::move(image);
    return true;
}

// The head holds the pack count at byte 4, the name block's offset at 8 and its size at 12. Each
// entry starts with five words: name offset, bin size, vlt size, bin offset and vlt offset. Range
// sums are made in 64 bits, because an offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10
// in 32 bits and pass.
bool GManagerBase::ReadPackTable(uint32_t fileSize) {
    const uint8_t* image = mImage.data();
    const uint32_t size = static_cast<uint32_t>(mImage.size());
    const char* file = mDataFileName.empty() ? "the gameplay data" : mDataFileName.c_str();
    uint32_t count = 0, nameOffset = 0, nameSize = 0;
    if (!CheckedData::ReadU32(image, size, 4, &count) || !CheckedData::ReadU32(image, size, 8, &nameOffset) ||
        !CheckedData::ReadU32(image, size, 12, &nameSize)) {
        ConsolePrintf("GManager: the pack table of %s is cut short\n", file);
        return false;
    }
    if (count == 0 || uint64_t(kPackTableHead) + uint64_t(count) * kPackEntrySize > size) {
        ConsolePrintf("GManager: the pack table of %s holds a bad count (%u)\n", file, count);
        return false;
    }
    if (nameSize == 0 || uint64_t(nameOffset) + nameSize > size) {
        ConsolePrintf("GManager: the name block of %s lies outside the image\n", file);
        return false;
    }
    // The names are copied out because the image is dropped after start-up. Each pack's name
    // points into this vector, so it must not be resized while the packs exist.
    mNames.assign(image + nameOffset, image + nameOffset + nameSize);
    mPacks.assign(count, GameplayPack{});
    mRefused.assign(count, false);
    // Preloading takes the parts from the image and race loading takes them from the data file at
    // the same offsets, so they must fit the smaller of the two.
    const uint64_t limit = fileSize ? std::min<uint64_t>(size, fileSize) : size;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = image + kPackTableHead + i * kPackEntrySize;
        uint32_t f[5];
        std::memcpy(f, e, sizeof(f));
        // The terminator must lie inside the name block, or the strcmp calls on this name would
        // run past its end.
        if (f[0] >= nameSize || !std::memchr(mNames.data() + f[0], 0, nameSize - f[0])) {
            ConsolePrintf("GManager: pack %u of %s has no terminated name\n", i, file);
            return false;
        }
        GameplayPack& p = mPacks[i];
        p.name = mNames.data() + f[0];
        // Equal names fail as well, so a name identifies one pack. FindPack depends on this order.
        if (i > 0 && std::strcmp(mPacks[i - 1].name, p.name) >= 0) {
            ConsolePrintf("GManager: the packs of %s are not in ascending name order at \"%s\"\n", file,
                          p.name);
            return false;
        }
        // Checked before rounding, so that the rounded sizes still fit 32 bits.
        if (f[1] > kMaxPartSize || f[2] > kMaxPartSize) {
            ConsolePrintf("GManager: pack \"%s\" of %s has an impossible part size\n", p.name, file);
            return false;
        }
        p.binSize = static_cast<uint32_t>(Round16(f[1]));
        p.vltSize = static_cast<uint32_t>(Round16(f[2]));
        p.binOffset = f[3];
        p.vltOffset = f[4];
        if (uint64_t(p.binOffset) + p.binSize > limit || uint64_t(p.vltOffset) + p.vltSize > limit ||
            (p.binOffset & 3) != 0) {
            ConsolePrintf("GManager: the parts of pack \"%s\" lie outside %s\n", p.name, file);
            // Decides which file gets the blame. With an image of 1000 bytes and a data file of
            // 800, a bin part at 700 of 160 bytes ends at 860: the image holds it but the data
            // file does not, so the data file is named. Otherwise mLoadError stays empty and
            // LoadCore blames the compressed copy.
            const bool insideImage =
                uint64_t(p.binOffset) + p.binSize <= size && uint64_t(p.vltOffset) + p.vltSize <= size;
            if (insideImage && (p.binOffset & 3) == 0 && !mDataFileName.empty())
                mLoadError = DamagedDataFileMessage(mDataFileName.c_str()); // cut short
            return false;
        }
    }
    return true;
}

// The pool is made on the first call and shared by all later ones, while each call returns a new
// allocator over it. LoadPacks deletes that allocator again when its pack is refused. Null means
// there was no block or no free pool number, and nothing stays allocated.
LoggingAttribAllocator* GManagerBase::CreatePreloadAllocator() {
    if (mPreloadPool < 0) {
        mPreloadBlock = TopBlock(kPreloadPoolSize, "GManager Temp", kPreloadPlacement);
        const int pool = mPreloadBlock ? FindFreePoolNumber() : -1;
        if (pool < 0 || !InitPool(pool, mPreloadBlock, static_cast<int>(kPreloadPoolSize), "GManager Temp")) {
            ConsolePrintf("GManager: no room for the preload pool\n");
            PoolFree(mPreloadBlock);
            mPreloadBlock = nullptr;
            return nullptr;
        }
        mPreloadPool = pool;
    }
    return new PreloadingAttribAllocator(mPreloadPool);
}

// The pool is destroyed before the block under it is freed. A pool number of -1 means there is
// none, and Clear uses that to tell whether preloaded packs may still be present.
void GManagerBase::ReleasePreloadPool() {
    if (mPreloadPool < 0) return;
    DestroyPool(mPreloadPool);
    PoolFree(mPreloadBlock);
    mPreloadPool = -1;
    mPreloadBlock = nullptr;
}

bool GManagerBase::LoadPacks() {
    GameplayPack* core = FindPack(kResidentPackName);
    const char* file = mDataFileName.empty() ? "the gameplay data" : mDataFileName.c_str();
    if (!core || !core->LoadResident(mImage.data(), static_cast<uint32_t>(mImage.size()))) {
        ConsolePrintf("GManager: \"%s\" of %s does not load\n", kResidentPackName, file);
        if (!mImageFileName.empty()) mLoadError = DamagedDataFileMessage(mImageFileName.c_str());
        return false;
    }
    // The collections of all accepted packs are about to be in the class together, so a smaller
    // table is replaced by a temporary large one, which DropBootTable later gives back. Failing to
    // get it is not fatal: loading goes on with the table the class already has.
    if (Attrib::Class* cls = GameplayClass();
        cls && cls->GetCollectionTableCapacity() < kBootCollectionCapacity) {
        mBootTable = AllocateCollectionTable(
            static_cast<uint32_t>(sizeof(Attrib::CollectionTableEntry) * kBootCollectionCapacity));
        if (mBootTable && !cls->SetCollectionTable(mBootTable, kBootCollectionCapacity)) {
            PoolFree(mBootTable);
            mBootTable = nullptr;
        }
    }
    for (uint32_t i = 0; i < mPacks.size(); ++i) {
        ServiceLoading();
        GameplayPack& p = mPacks[i];
        if (p.IsLoaded()) {
            // MeasurePacks traces each collection to its pack through this index, so the resident
            // pack needs one too.
            p.vault->SetPackIndex(static_cast<int>(i));
            continue;
        }
        LoggingAttribAllocator* preloader = CreatePreloadAllocator();
        if (!preloader ||
            !p.Preload(mImage.data(), static_cast<uint32_t>(mImage.size()), preloader, int(i))) {
            ConsolePrintf("GManager: pack \"%s\" of %s is refused\n", p.name, file);
            delete preloader;
            // One bad pack does not fail the whole load. It is marked instead, and both buffer
            // sizing and LoadRacePackData pass it over.
            mRefused[i] = true;
        }
    }
    MeasurePacks();
    // The size is known only after MeasurePacks. That gives every acceptable pack at least 160
    // bytes, so zero here means the pack measured too large; it then gets no block and
    // BuildRuntimeInstances skips it.
    if (core->runtimeSize) {
        core->runtimeBlock = static_cast<uint8_t*>(AllocateResidentRuntimeBlock(core->runtimeSize));
        if (!core->runtimeBlock) {
            ConsolePrintf("GManager: no room for the runtime block of \"%s\"\n", kResidentPackName);
            return false;
        }
    }
    // Has to run while the preloaded packs are still in the class, since it reads the layout paths
    // of their collections.
    GatherLinkKeyShift();
    return true;
}

// Returns the text itself, not a copy, and only if both its start and its terminator lie in the
// data part of one loaded pack. The pointer is good for as long as that pack's data stays in
// place.
const char* GManagerBase::PackText(const char* text) const {
    if (!text) return nullptr;
    // Texts in collection layouts must lie inside the data part of a pack.
    auto inside = [text](const uint8_t* base, uint32_t size) -> const char* {
        if (!base || reinterpret_cast<const uint8_t*>(text) < base ||
            reinterpret_cast<const uint8_t*>(text) >= base + size)
            return nullptr;
        const size_t left = base + size - reinterpret_cast<const uint8_t*>(text);
        return std::memchr(text, 0, left) ? text : nullptr;
    };
    for (const GameplayPack& p : mPacks) {
        if (!p.IsLoaded()) continue;
        // The data part can be in three places: the resident block, the binSize bytes just before
        // attribStart, or, for a preloaded pack with neither, still in the image. With the image
        // gone the last case gives null and the pack is skipped.
        const uint8_t* base = p.IsResident()   ? static_cast<const uint8_t*>(p.residentBin)
                              : p.attribStart  ? p.attribStart - p.binSize
                              : mImage.empty() ? nullptr
                                               : mImage.data() + p.binOffset;
        if (const char* t = inside(base, p.binSize)) return t;
    }
    return nullptr;
}

// Needs the packs loaded and their vaults numbered. Every collection with a valid pack index is
// recorded in mPackOfCollection, but only a non-template layout of a known runtime kind adds to
// the pack's instance count and block size.
void GManagerBase::MeasurePacks() {
    std::vector<uint64_t> total(mPacks.size(), 0);
    if (Attrib::Class* cls = GameplayClass()) {
        for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key)) {
            const Attrib::Collection* c = cls->GetCollection(key);
            if (!c || !c->GetVault()) continue;
            const int index = c->GetVault()->GetPackIndex();
            if (index < 0 || index >= int(mPacks.size())) continue;
            mPackOfCollection[key] = static_cast<uint32_t>(index);
            const GameplayLayout* layout = GameplayLayoutOf(c);
            if (!layout || layout->isTemplate) continue;
            Attrib::Instance instance(c);
            const int kind =
                RuntimeKindFromAttribute(GameplayAttrib::Read<int32_t>(&instance, kRuntimeKindAttribute));
            if (kind < 0) continue;
            total[index] += RuntimeObjectSize(kind) + 8ull * CountCollectionLinks(c);
            ++mPacks[index].instanceCount;
        }
    }
    // Each block is the sum of the object sizes plus 8 bytes per link, rounded up to 16, plus 160.
    // One 100-byte object with 3 links makes 124, then 128, then 288. A pack without instances
    // still gets 160.
    for (uint32_t i = 0; i < mPacks.size(); ++i) {
        const uint64_t size = Round16(total[i]) + 160;
        if (size > kMaxPartSize) {
            ConsolePrintf("GManager: pack \"%s\" measures beyond any buffer\n", mPacks[i].name);
            mRefused[i] = true;
            mPacks[i].runtimeSize = 0;
            continue;
        }
        mPacks[i].runtimeSize = static_cast<uint32_t>(size);
    }
}

// The same sum as in MeasurePacks, from given sizes, so the two must stay in step. Objects of 100
// and 60 bytes with 2 and 1 links make 184, rounded to 192, and 352 in all.
uint64_t GManagerBase::RuntimeBlockSize(const uint32_t* objectSizes, const uint32_t* linkCounts, uint32_t n) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += objectSizes[i] + 8ull * linkCounts[i];
    return Round16(total) + 160;
}

// Tries shifts from 8 down to 0 and returns the first at which no two neighbouring keys agree in
// the 24 bits from the shift upwards. Keys 0x100 and 0x200 give 1 and 2 at shift 8, so the answer
// is 8; 0x100 and 0x101 agree at each shift above 0, so the answer is 0. Repeated keys are removed
// first, since no shift could tell them apart.
uint32_t GManagerBase::ComputeLinkKeyShift(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.size() < 2) return 0;
    for (int shift = 8; shift >= 0; --shift) {
        bool distinct = true;
        for (size_t i = 1; i < keys.size() && distinct; ++i)
            distinct = ((keys[i - 1] >> shift) & 0xFFFFFF) != ((keys[i] >> shift) & 0xFFFFFF);
        if (distinct) return static_cast<uint32_t>(shift);
        if (shift > 0) {
            const uint32_t mask = shift + 23 >= 32 ? 0xFFFFFFFFu : (1u << (shift + 23)) - 1;
            for (uint32_t& k : keys)
                k &= mask;
        }
    }
    return 0;
}

// Collects the keys of the class's definitions and the hashed last component of each layout path,
// so "a/b/c" contributes the key of "c". Paths go through PackText first, which keeps the scan for
// slashes inside pack data.
void GManagerBase::GatherLinkKeyShift() {
    std::vector<uint32_t> keys;
    if (Attrib::Class* cls = GameplayClass()) {
        for (uint32_t n = 0; n < cls->GetDefinitionCount(); ++n)
            keys.push_back(cls->GetDefinition(n)->mKey);
        for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key)) {
            const GameplayLayout* layout = GameplayLayoutOf(cls->GetCollection(key));
            const char* path = layout ? PackText(layout->path) : nullptr;
            if (!path) continue;
            const char* last = path;
            for (const char* s = path; *s; ++s)
                if (*s == '/' || *s == '\\') last = s + 1;
            keys.push_back(Attrib::StringToKey(last));
        }
    }
    mLinkKeyShift = ComputeLinkKeyShift(std::move(keys));
}

// A buffer holds one pack at a time, so it needs only the largest requirement of its kind: packs
// needing 3000 and 5000 bytes share one of 5000. A single vault buffer, sized for the largest vlt
// part, serves all kinds in turn. On failure the buffers already obtained stay until
// FreeRacePackBuffers.
bool GManagerBase::SizeRacePackBuffers() {
    uint64_t need[kNumRacePackBuffers] = {};
    uint32_t vlt = 0;
    for (uint32_t i = 0; i < mPacks.size(); ++i) {
        const GameplayPack& p = mPacks[i];
        if (p.IsResident() || mRefused[i]) continue;
        vlt = std::max(vlt, p.vltSize);
        const int b = SingleKindBit(p.Kind()) ? BufferOfKind(p.Kind()) : -1;
        if (b >= 0) need[b] = std::max(need[b], p.BufferNeed());
    }
    FreeRacePackBuffers();
    for (int b = 0; b < kNumRacePackBuffers; ++b) {
        if (need[b] == 0) continue;
        if (need[b] > kMaxPartSize) return false;
        mBuffers[b].size = static_cast<uint32_t>(need[b]);
        mBuffers[b].data = static_cast<uint8_t*>(AllocateBlock(mBuffers[b].size));
        if (!mBuffers[b].data) {
            ConsolePrintf("GManager: no room for race-pack buffer %d (%u bytes)\n", b, mBuffers[b].size);
            return false;
        }
    }
    if (vlt) {
        mVaultBuffer = static_cast<uint8_t*>(AllocateBlock(vlt));
        if (!mVaultBuffer) return false;
        mVaultBufferSize = vlt;
    }
    return true;
}

void GManagerBase::FreeRacePackBuffers() {
    for (RaceBuffer& b : mBuffers) {
        PoolFree(b.data);
        b = RaceBuffer{};
    }
    PoolFree(mVaultBuffer);
    mVaultBuffer = nullptr;
    mVaultBufferSize = 0;
}

// Sizes for the worst case: everything resident plus kMaxLoadedRacePacks copies of the largest
// race pack. With 200 resident instances and a largest race pack of 50, that is 200 + 50 *
// kMaxLoadedRacePacks. Collections are counted the same way for the table that replaces the boot
// table.
void GManagerBase::SizeInstanceTable() {
    uint64_t resident = 0, residentCollections = 0;
    uint32_t largest = 0, largestCollections = 0;
    for (const GameplayPack& p : mPacks) {
        if (p.IsResident()) {
            resident += p.instanceCount;
            residentCollections += p.collectionCount;
        } else {
            largest = std::max(largest, p.instanceCount);
            largestCollections = std::max(largestCollections, p.collectionCount);
        }
    }
    const uint64_t n = resident + uint64_t(kMaxLoadedRacePacks) * largest;
    const uint64_t collections = residentCollections + uint64_t(kMaxLoadedRacePacks) * largestCollections;
    mCollectionTotal = static_cast<uint32_t>(std::min<uint64_t>(collections, 0x7FFFFFFF));
    mRegistry.Size(InstanceRegistry::CapacityFor(static_cast<uint32_t>(std::min<uint64_t>(n, 0x7FFFFFFF))));
}

// Removes every loaded pack except the resident one, in stages: runtime data, collections, vaults,
// and last the pool that held them. The collections are gathered into a list first, because
// releasing one during the walk would change the table being walked.
void GManagerBase::UnloadPreloadedPacks() {
    GameplayPack* first = nullptr;
    for (GameplayPack& p : mPacks) {
        if (p.IsResident() || !p.IsLoaded()) continue;
        p.DestroyRuntime();
        if (!first) first = &p;
    }
    if (first) {
        const Attrib::Vault* resident = nullptr;
        if (GameplayPack* core = FindPack(kResidentPackName)) resident = core->vault;
        std::vector<const Attrib::Collection*> others;
        if (Attrib::Class* cls = GameplayClass()) {
            for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key)) {
                const Attrib::Collection* c = cls->GetCollection(key);
                if (c && c->GetVault() && c->GetVault() != resident) others.push_back(c);
            }
        }
        // The memory being released came from the preload pool, so the database must use a preload
        // allocator meanwhile. The first pack's can stand in for all of them, since they share
        // that pool. The previous allocator is restored before the vaults go.
        Attrib::IAttribAllocator* previous = Attrib::SetAllocator(first->allocator);
        for (const Attrib::Collection* c : others) {
            const_cast<Attrib::Vault*>(c->GetVault())->ReleaseCollection(c);
            Attrib::Database::Get().CollectGarbage();
        }
        Attrib::SetAllocator(previous);
        // The loop above still reaches vaults through other collections, so no vault may be
        // released until all those collections are gone.
        for (GameplayPack& p : mPacks)
            if (!p.IsResident() && p.IsLoaded()) p.ReleaseVault();
    }
    ReleasePreloadPool();
}

// The order matters. Buffers and tables are sized while the measurements are at hand, the
// preloaded packs go before the class moves to its smaller table, and the image goes last because
// preloaded texts lie in it. The new table asks for one and a half times the expected collections,
// 3000 for 2000. A false result means race packs cannot be loaded; the other steps have still been
// done.
bool GManagerBase::CompleteInitialisation() {
    if (mPacks.empty()) return false;
    const bool sized = SizeRacePackBuffers();
    SizeInstanceTable();
    UnloadPreloadedPacks();
    const uint64_t capacity = uint64_t(mCollectionTotal) * 3 / 2;
    DropBootTable(static_cast<uint32_t>(std::min<uint64_t>(capacity, 0x1000000)));
    std::vector<uint8_t>().swap(mImage);
    if (!sized) ConsolePrintf("GManager: race packs of %s cannot be loaded\n", mDataFileName.c_str());
    return sized;
}

// Fit is tested before anything is evicted, so a refused claim leaves the present pack loaded.
// After a successful claim the slot names the new pack although its data has not been read yet,
// and the caller must empty the slot if loading fails.
int GManagerBase::ClaimRacePackBuffer(GameplayPack* pack) {
    const int b = BufferOfKind(pack->Kind());
    if (b < 0 || !mBuffers[b].data || pack->BufferNeed() > mBuffers[b].size) return -1;
    if (mBuffers[b].pack && mBuffers[b].pack != pack) UnloadPack(mBuffers[b].pack);
    mBuffers[b].pack = pack;
    return b;
}

// Only mVaultBuffer is accepted for the vlt part, because its size is the one checked here. Each
// seek and read must return exactly the expected figure, so a short read counts as failure.
bool GManagerBase::ReadRacePackData(GameplayPack* pack, uint8_t* binDest, uint8_t* vltDest) {
    if (!binDest || !vltDest || vltDest != mVaultBuffer || pack->vltSize > mVaultBufferSize) return false;
    bFile* file = bOpen(mDataFileName.c_str(), kFileModeRead);
    if (!file) return false;
    const bool ok = bSeek(file, static_cast<int>(pack->binOffset), kSeekAbsolute) == int(pack->binOffset) &&
                    bReadBlocking(file, binDest, static_cast<int>(pack->binSize)) == int(pack->binSize) &&
                    bSeek(file, static_cast<int>(pack->vltOffset), kSeekAbsolute) == int(pack->vltOffset) &&
                    bReadBlocking(file, vltDest, static_cast<int>(pack->vltSize)) == int(pack->vltSize);
    bClose(file);
    return ok;
}

// Links are resolved here and not in LoadRacePackData, so that LoadRacePacks can load several
// packs and resolve once.
bool GManagerBase::LoadRacePack(GameplayPack* pack) {
    const bool loaded = LoadRacePackData(pack);
    if (loaded && mRunning) ResolveLinks();
    return loaded;
}

bool GManagerBase::LoadRacePackData(GameplayPack* pack) {
    const int index = PackIndex(pack);
    if (index < 0) return false;
    // Loading a loaded pack again succeeds without a second OnRacePackLoaded.
    if (pack->IsLoaded()) return true;
    if (pack->IsResident() || mRefused[index] || !SingleKindBit(pack->Kind())) {
        ConsolePrintf("GManager: pack \"%s\" cannot be loaded as a race pack\n", pack->name);
        return false;
    }
    const int buffer = ClaimRacePackBuffer(pack);
    if (buffer < 0) {
        ConsolePrintf("GManager: pack \"%s\" does not fit its buffer\n", pack->name);
        return false;
    }
    if (!ReadRacePackData(pack, mBuffers[buffer].data, mVaultBuffer) ||
        !pack->LoadRace(mBuffers[buffer].data, mBuffers[buffer].size, mVaultBuffer)) {
        ConsolePrintf("GManager: pack \"%s\" of %s does not load\n", pack->name, mDataFileName.c_str());
        // The data file changed under the table read at start-up: it is
        // named once, and the race goes on without the pack.
        const std::string detail = std::string("pack \"") + pack->name + "\" does not load";
        ReportDataFileFault(mDataFileName.c_str(), DataFileFault::Damaged, detail.c_str(),
                            "the race goes on without that pack");
        // The buffer's earlier pack was already evicted and its memory may be partly overwritten,
        // so the slot has to become empty.
        mBuffers[buffer].pack = nullptr;
        return false;
    }
    pack->vault->SetPackIndex(index);
    // Before gameplay starts the instances are left to StartGameplay. While it runs they are built
    // here, ahead of OnRacePackLoaded, so that the hook finds them in place.
    if (mRunning) BuildPackInstances(pack);
    OnRacePackLoaded(pack);
    return true;
}

// Null entries are allowed. Two packs of the same kind share one buffer, so the later one in the
// list evicts the earlier.
void GManagerBase::LoadRacePacks(GameplayPack* const* packs, int count) {
    for (int i = 0; i < count; ++i)
        if (packs[i]) packs[i]->flags |= GameplayPack::kInUse;
    bool any = false;
    // The load stands on the left of the ||, so it is called for every pack even after one has
    // succeeded.
    for (int i = 0; i < count; ++i)
        if (packs[i] && !packs[i]->IsLoaded()) any = LoadRacePackData(packs[i]) || any;
    for (int i = 0; i < count; ++i)
        if (packs[i]) packs[i]->flags &= ~uint32_t(GameplayPack::kInUse);
    if (any && mRunning) ResolveLinks();
}

// Unloads the packs of the masked kinds that are not in the keep list, using kInUse as a temporary
// mark that is taken off again before returning. While gameplay runs, links are resolved afresh
// once the unloaded instances are gone.
void GManagerBase::UnloadRacePacks(GameplayPack* const* keep, int count, uint32_t kindMask) {
    for (int i = 0; i < count; ++i)
        if (keep[i]) keep[i]->flags |= GameplayPack::kInUse;
    static constexpr uint32_t kOrder[] = {GameplayPack::kKindLayout, GameplayPack::kKindRaceNamed,
                                          GameplayPack::kKindLayoutNamed, GameplayPack::kKindPacked};
    for (uint32_t kind : kOrder) {
        if (!(kindMask & kind)) continue;
        RaceBuffer& b = mBuffers[BufferOfKind(kind)];
        if (b.pack && !(b.pack->flags & GameplayPack::kInUse)) {
            UnloadPack(b.pack);
            b.pack = nullptr;
        }
    }
    for (int i = 0; i < count; ++i)
        if (keep[i]) keep[i]->flags &= ~uint32_t(GameplayPack::kInUse);
    if (mRunning) ResolveLinks();
}

// Harmless on null or on a pack that is not loaded. The runtime objects go first, then the
// collections, then the vault beneath them. The buffer slot is emptied, but its memory is kept for
// the next pack of that kind.
void GManagerBase::UnloadPack(GameplayPack* pack) {
    if (!pack || !pack->IsLoaded()) return;
    pack->DestroyRuntime();
    pack->ReleaseCollections();
    pack->ReleaseVault();
    for (RaceBuffer& b : mBuffers)
        if (b.pack == pack) b.pack = nullptr;
}

// ---------------------------------------------------------------------------
// The manager's own operations.

void* GManagerBase::AllocateResidentRuntimeBlock(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "gpcore runtime", 0x400); // 16-byte aligned
}

void* GManagerBase::AllocateCollectionTable(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "GManager collections", 0x40); // from the top
}

void* GManagerBase::AllocateInstanceTable(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "GManager instances", 0);
}

void* GManagerBase::AllocateStoreArena(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "GManager store", 0);
}

void* GManagerBase::AllocatePackRecords(uint32_t size) {
    void* block = PoolMallocImpl(static_cast<int>(size), "GManager packs", 0);
    // The records are handed out zeroed, which the sibling allocation functions do not do.
    if (block) std::memset(block, 0, size);
    return block;
}

void* GManagerBase::AllocateBlock(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "GManager", 0);
}

void GManagerBase::OnRacePackLoaded(GameplayPack* pack) {
    ::OnRacePackLoaded(pack);
}

void GManagerBase::OnRacePackUnloading(GameplayPack* pack) {
    ::OnRacePackUnloading(pack);
}

// ResetProgress is virtual and GManager overrides it, so the store is reset here in its own right.
void GManagerBase::Initialise() {
    mStore.Reset();
    ResetProgress();
}

void GManagerBase::ResetProgress() {
    mStore.Reset();
    ResetTimers();
}

// An empty name marks a slot that has never been used. The name lookups test for it, so a hash
// that happens to be 0 cannot match such a slot.
void GManagerBase::ResetTimers() {
    for (Timer& t : mTimers)
        t = Timer{1.0f, 0, 0.0f, 0, {}};
}

// A known name restarts its own timer from zero, running or not. A new name takes the first slot
// that is not running, which discards the stopped timer that was there. False means there was no
// name or every slot is running.
bool GManagerBase::SetTimer(const char* name, float seconds) {
    if (!name) return false;
    const uint32_t key = StringHash(name);
    Timer* slot = nullptr;
    for (Timer& t : mTimers) {
        if (t.nameKey == key && t.name[0] != 0) {
            slot = &t;
            break;
        }
    }
    if (!slot) {
        for (Timer& t : mTimers) {
            if (!t.running) {
                slot = &t;
                break;
            }
        }
        if (!slot) return false;
        std::strncpy(slot->name, name, kTimerNameLength);
        slot->name[kTimerNameLength] = 0;
        slot->nameKey = StringHash(slot->name);
    }
    slot->duration = seconds;
    slot->elapsed = 0.0f;
    slot->running = 1;
    return true;
}

// The name and duration stay in the slot, so SetTimer finds it again under that name unless
// another timer has taken it by then.
void GManagerBase::KillTimer(const char* name) {
    if (!name) return;
    const uint32_t key = StringHash(name);
    for (Timer& t : mTimers) {
        if (t.nameKey == key && t.name[0] != 0) {
            t.running = 0;
            t.elapsed = 0.0f;
            return;
        }
    }
}

bool GManagerBase::GetTimerRemaining(const char* name, float* out) const {
    if (!name || !out) return false;
    const uint32_t key = StringHash(name);
    for (const Timer& t : mTimers) {
        if (t.nameKey == key && t.name[0] != 0) {
            // A stopped timer is answered like an unknown one: false, with *out untouched.
            if (!t.running) return false;
            *out = t.duration - t.elapsed;
            return true;
        }
    }
    return false;
}

// Timers repeat until they are killed or reset. The excess is carried over to keep the period
// exact: a 2-second timer at 1.9 that advances by 0.25 posts its message and goes on from 0.15.
// Each call posts at most once per timer, so a step longer than several periods is caught up over
// the following calls.
void GManagerBase::AdvanceTimers(float dt) {
    for (Timer& t : mTimers) {
        if (!t.running) continue;
        t.elapsed += dt;
        if (t.elapsed >= t.duration) {
            Hermes::MNotifyTimer message(t.name);
            message.Post(Hermes::Ports::kGameplay);
            t.elapsed -= t.duration;
        }
    }
}

void GManagerBase::Update(float dt) {
    AdvanceTimers(dt);
}

// Links need the instances, and the start activities need both. mRunning is set last; from then
// on, packs that come and go have their instances and links handled by the load and unload
// functions.
void GManagerBase::StartGameplay() {
    BuildRuntimeInstances();
    ResolveLinks();
    ActivateStartActivities();
    Hermes::MEnteringGameplay entering;
    entering.Post(Hermes::Ports::kGameplay);
    mRunning = true;
}

void GManagerBase::StopGameplay() {
    DestroyRuntimeInstances();
    mRunning = false;
}

// Covers the resident pack and any race packs already loaded. A pack that was given no runtime
// block is passed over.
void GManagerBase::BuildRuntimeInstances() {
    for (GameplayPack& p : mPacks)
        if (p.IsLoaded() && p.runtimeBlock) BuildPackInstances(&p);
}

void GManagerBase::DestroyRuntimeInstances() {
    for (GameplayPack& p : mPacks)
        if (p.IsLoaded() && p.runtimeBlock) DestroyPackInstances(&p);
}

void GManagerBase::BuildPackInstances(GameplayPack* pack) {
    // A failed build is only logged; the pack stays loaded and gameplay carries on.
    if (!GRuntimeInstanceFactory::Build(pack))
        ConsolePrintf("GManager: the runtime instances of pack \"%s\" do not fit its block\n", pack->name);
}

void GManagerBase::DestroyPackInstances(GameplayPack* pack) {
    if (pack->runtimeTable) GRuntimeInstanceFactory::Destroy(pack);
    WTriggerManager::Clear();
}

void GManagerBase::ResolveLinks() {
    GRuntimeInstanceFactory::ResolveAllLinks(this);
}

// Activates each activity whose kAutoStart attribute is non-zero. It must follow ResolveLinks, as
// StartGameplay arranges, and GManager overrides it.
void GManagerBase::ActivateStartActivities() {
    for (ActivityIterator it; GActivity* activity = it.Get(); it.Next())
        if (GameplayAttrib::Read<uint8_t>(activity, GActivityKeys::kAutoStart)) activity->Activate();
}
