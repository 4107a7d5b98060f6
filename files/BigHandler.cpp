/*
 * Validates "big:" archive headers and finds named entries in them, either in memory blocks or in
 * archive files. ArchiveMemory checks a header completely before exposing it, and its lookups rely
 * on those checks instead of repeating them. The device reads each file's header into an owned
 * block, builds a view over it and appends the record to a list guarded by mLock. Lookups walk
 * that list and return offsets and sizes; the entry data itself is not read here.
 */
#include "files/BigHandler.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "files/FileSys.h"
#include "platform/fs/Root.h"

#include <cstring>
#include <new>

namespace xj::core {

namespace {

BigArchiveEntry ReadEntry(const uint8_t* entries, uint32_t index) {
    BigArchiveEntry e;
    // Copying the record out means the table needs no particular alignment in memory.
    std::memcpy(&e, entries + size_t(index) * sizeof(BigArchiveEntry), sizeof e);
    return e;
}

// Byte order of names, the shorter first when one is the other's start.
int CompareNames(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    // Set checks the table with this order and FindEntry searches with it, so a change here
    // affects both. "ab" against "abc" ties over two bytes, then the lengths give -1.
    const int c = std::memcmp(a, b, aLength < bLength ? aLength : bLength);
    if (c != 0) return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// ArchiveMemory

bool BigHandler::ArchiveMemory::Set(const void* header, uint32_t headerBytes, const void* data,
                                    uint64_t dataBytes) {
    // Clearing first, and assigning the members only after the last check, leaves the view empty
    // on every failure.
    Clear();
    if (header == nullptr || headerBytes < sizeof(BigArchiveHeader)) return false;
    const uint8_t* base = static_cast<const uint8_t*>(header);
    BigArchiveHeader h;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, kBigArchiveMagic, 4) != 0 || h.version != kBigArchiveVersion) {
        ConsolePrintf("big: not an archive header (version %u)\n", h.version);
        return false;
    }
    if (h.headerBytes < sizeof h || h.headerBytes > headerBytes) {
        ConsolePrintf("big: header of %u bytes in a block of %u\n", h.headerBytes, headerBytes);
        return false;
    }
    if (h.dataBytes > dataBytes) {
        ConsolePrintf("big: entries span %llu bytes of %llu\n", (unsigned long long)h.dataBytes,
                      (unsigned long long)dataBytes);
        return false;
    }
    // The table is checked before the names, so the product in the next condition is used only for
    // a count that fits. With 2 entries the table ends at 32 + 2 * 24 = 80, and names may start no
    // earlier.
    if (!CheckedData::ArrayInside(h.headerBytes, sizeof h, h.entryCount, sizeof(BigArchiveEntry)) ||
        h.namesOffset < sizeof h + h.entryCount * sizeof(BigArchiveEntry) ||
        !CheckedData::RangeInside(h.headerBytes, h.namesOffset, h.namesBytes)) {
        ConsolePrintf("big: %u entries or their names do not fit the header\n", h.entryCount);
        return false;
    }
    const uint8_t* entries = base + sizeof h;
    const char* names = reinterpret_cast<const char*>(base + h.namesOffset);
    const char* previous = nullptr;
    uint32_t previousLength = 0;
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const BigArchiveEntry e = ReadEntry(entries, i);
        // Testing the offset first keeps the subtraction from wrapping, and avoids a sum that
        // could overflow. With 100 data bytes and offset 90, size 10 passes and 11 fails.
        if (e.offset > h.dataBytes || e.size > h.dataBytes - e.offset) {
            ConsolePrintf("big: entry %u lies past the data\n", i);
            return false;
        }
        // The name and its terminator inside the names, no terminator before.
        if (e.nameLength == 0 || !CheckedData::RangeInside(h.namesBytes, e.nameOffset, e.nameLength) ||
            h.namesBytes - e.nameOffset - e.nameLength < 1) {
            ConsolePrintf("big: name of entry %u out of bounds\n", i);
            return false;
        }
        const char* name = names + e.nameOffset;
        // The bounds check left at least one byte after the name, so reading its terminator stays
        // inside the names. A zero byte within the name is refused because the stored length and
        // strlen would then disagree.
        if (name[e.nameLength] != '\0' || std::memchr(name, 0, e.nameLength) != nullptr) {
            ConsolePrintf("big: name of entry %u is not terminated where stated\n", i);
            return false;
        }
        // Strictly ascending names are what FindEntry's binary search depends on; equality fails
        // too, which rules out duplicates.
        if (previous != nullptr && CompareNames(previous, previousLength, name, e.nameLength) >= 0) {
            ConsolePrintf("big: entry %u (%s) is out of order or repeated\n", i, name);
            return false;
        }
        previous = name;
        previousLength = e.nameLength;
    }
    mHeader = base;
    mData = static_cast<const uint8_t*>(data);
    mEntries = entries;
    mNames = names;
    mCount = h.entryCount;
    return true;
}

void BigHandler::ArchiveMemory::Clear() {
    mHeader = nullptr;
    mData = nullptr;
    mEntries = nullptr;
    mNames = nullptr;
    mCount = 0;
}

bool BigHandler::ArchiveMemory::GetEntry(uint32_t index, uint64_t* offset, uint64_t* size) const {
    if (index >= mCount) return false;
    const BigArchiveEntry e = ReadEntry(mEntries, index);
    // Either output may be null when the caller does not need it.
    if (offset != nullptr) *offset = e.offset;
    if (size != nullptr) *size = e.size;
    return true;
}

int32_t BigHandler::ArchiveMemory::FindEntry(const char* name) const {
    if (name == nullptr || mCount == 0) return -1;
    const uint32_t length = uint32_t(std::strlen(name));
    uint32_t low = 0;
    uint32_t high = mCount;
    // The match, if there is one, lies in [low, high). With 5 entries the first probe is index 2;
    // a stored name below the wanted one moves low to 3, otherwise high becomes 2.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const BigArchiveEntry e = ReadEntry(mEntries, mid);
        const int c = CompareNames(mNames + e.nameOffset, e.nameLength, name, length);
        if (c == 0) return int32_t(mid);
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

bool BigHandler::ArchiveMemory::GetEntry(const char* name, uint64_t* offset, uint64_t* size) const {
    const int32_t index = FindEntry(name);
    // When the name is not found, the outputs are left untouched.
    return index >= 0 && GetEntry(uint32_t(index), offset, size);
}

const char* BigHandler::ArchiveMemory::GetEntryName(uint32_t index) const {
    if (index >= mCount) return nullptr;
    // Points into the header block, so the name is valid only as long as that block.
    return mNames + ReadEntry(mEntries, index).nameOffset;
}

const void* BigHandler::ArchiveMemory::GetEntryData(uint32_t index) const {
    if (index >= mCount || mData == nullptr) return nullptr;
    // Set checked that offset + size lies inside the data block.
    return mData + size_t(ReadEntry(mEntries, index).offset);
}

// ---------------------------------------------------------------------------
// The device

struct BigHandler::Archive {
    Archive* next;
    ArchiveHandle handle;
    // Owned by the record and released with headerBytes as its size; view points into it, so both
    // must go together.
    uint8_t* header;
    uint32_t headerBytes;
    ArchiveMemory view;
    char path[filesys::kMaxPath + 1];
};

BigHandler::BigHandler(QZ::Allocator::ICoreAllocator* allocator)
    : mAllocator(allocator != nullptr ? allocator : QZ::Allocator::GetDefaultCoreAllocator()) {}

BigHandler::~BigHandler() {
    // Unmounting comes first, so the file system lets go of the device before its archives are
    // freed.
    Unmount();
    while (mArchives != nullptr)
        RemoveArchive(mArchives->handle);
}

bool BigHandler::Mount() {
    mMounted = filesys::detail::MountBigDevice(this);
    return mMounted;
}

void BigHandler::Unmount() {
    // Does nothing unless Mount succeeded, so the destructor can call it after an explicit
    // Unmount.
    if (mMounted) filesys::detail::UnmountBigDevice(this);
    mMounted = false;
}

BigHandler::ArchiveHandle BigHandler::AddArchiveFromFile(const char* name, uint32_t flags) {
    // The length limit matches the path buffer in Archive, which has one more byte for the
    // terminator, so the later strcpy fits.
    if (flags != 0 || name == nullptr || std::strlen(name) > filesys::kMaxPath) return 0;
    platform::fs::File file = filesys::GetDataRoot()->Open(name, platform::fs::OpenMode::Read);
    if (!file.IsOpen()) {
        ConsolePrintf("big: cannot open archive %s\n", name);
        return 0;
    }
    const int64_t fileBytes = file.Size();
    BigArchiveHeader h;
    // Only the fixed part is read at first, to learn how large a block the whole header needs. The
    // version and the entries are left to Set.
    if (fileBytes < int64_t(sizeof h) || file.ReadAt(0, &h, sizeof h) != int64_t(sizeof h) ||
        std::memcmp(h.magic, kBigArchiveMagic, 4) != 0 || h.headerBytes < sizeof h ||
        int64_t(h.headerBytes) > fileBytes) {
        ConsolePrintf("big: %s has no archive header\n", name);
        return 0;
    }
    uint8_t* header = static_cast<uint8_t*>(mAllocator->Alloc(h.headerBytes, "big: archive header", 0, 8, 0));
    if (header == nullptr) return 0;
    void* memory = mAllocator->Alloc(sizeof(Archive), "big: archive", 0, alignof(Archive), 0);
    if (memory == nullptr) {
        mAllocator->Free(header, h.headerBytes);
        return 0;
    }
    // Placement new in allocator memory: releasing a record takes an explicit destructor call
    // followed by Free with the same size.
    Archive* archive = new (memory) Archive{};
    archive->header = header;
    archive->headerBytes = h.headerBytes;
    std::strcpy(archive->path, name);
    // Offsets count from the start of the file, so the file size is the data limit, and null data
    // makes a view that gives offsets only.
    if (file.ReadAt(0, header, h.headerBytes) != int64_t(h.headerBytes) ||
        !archive->view.Set(header, h.headerBytes, nullptr, uint64_t(fileBytes))) {
        ConsolePrintf("big: %s refused\n", name);
        mAllocator->Free(header, h.headerBytes);
        archive->~Archive();
        mAllocator->Free(archive, sizeof(Archive));
        return 0;
    }
    // File reading and validation are finished by now, so the lock covers just the handle and the
    // list.
    mLock.Lock();
    archive->handle = mNextHandle++;
    // After 0xFFFFFFFF the counter wraps to 0, which means failure, so it skips to 1.
    if (mNextHandle == 0) mNextHandle = 1;
    // Appending at the tail keeps the order of adding, which decides the archive LocateEntry picks
    // when several hold a name.
    Archive** at = &mArchives;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = archive;
    // Copied while locked, because once the lock is released another thread may remove and free
    // this record.
    const ArchiveHandle handle = archive->handle;
    mLock.Unlock();
    return handle;
}

bool BigHandler::RemoveArchive(ArchiveHandle handle) {
    if (handle == 0) return false;
    // The record is unlinked under the lock and freed after it, when no lookup can reach it
    // through the list any more.
    mLock.Lock();
    Archive* found = nullptr;
    for (Archive** at = &mArchives; *at != nullptr; at = &(*at)->next) {
        if ((*at)->handle == handle) {
            found = *at;
            *at = found->next;
            break;
        }
    }
    mLock.Unlock();
    if (found == nullptr) return false;
    mAllocator->Free(found->header, found->headerBytes);
    found->~Archive();
    mAllocator->Free(found, sizeof(Archive));
    return true;
}

bool BigHandler::FindEntry(ArchiveHandle handle, const char* name, uint64_t* offset, uint64_t* size) const {
    bool found = false;
    mLock.Lock();
    for (const Archive* a = mArchives; a != nullptr; a = a->next) {
        if (a->handle == handle) {
            found = a->view.GetEntry(name, offset, size);
            break;
        }
    }
    mLock.Unlock();
    return found;
}

bool BigHandler::LocateEntry(const char* name, char* archivePath, uint32_t capacity, uint64_t* offset,
                             uint64_t* size) const {
    bool found = false;
    mLock.Lock();
    for (const Archive* a = mArchives; a != nullptr && !found; a = a->next) {
        // The strict comparison leaves room for the terminator: a path of 9 characters needs a
        // capacity of 10. If the path does not fit, the search goes on to the next archive.
        if (a->view.GetEntry(name, offset, size) && std::strlen(a->path) < capacity) {
            std::strcpy(archivePath, a->path);
            found = true;
        }
    }
    mLock.Unlock();
    return found;
}

} // namespace xj::core
