/*
 * Serves reads of named files out of images already in memory. Registration validates an image,
 * rewrites its table to addresses and appends it to a fixed array; lookups scan that array by name
 * hash, oldest image first, and unregistration undoes the rewrite. The array and its count are
 * shared between threads, so registering, unregistering, finding and reading hold the list lock
 * whenever they touch them.
 */
#include "files/MemoryFile.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "platform/sys/CriticalSection.h"

#include <cstring>

namespace {

struct Registration {
    uint8_t* Image;
    uint32_t Size;
    uint32_t NumEntries; // as checked at registration
};

platform::sys::CriticalSection& ListLock() {
    static auto* lock = new platform::sys::CriticalSection; // outlives the queued-file thread
    return *lock;
}

// Registered images, oldest first; guarded by ListLock.
Registration gImages[kMaxMemoryFiles];
int gNumImages = 0;

class ListGuard {
public:
    ListGuard() { ListLock().Enter(); }
    ~ListGuard() { ListLock().Leave(); }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;
};

MemoryFileEntry* Entries(uint8_t* image) {
    return reinterpret_cast<MemoryFileEntry*>(image + sizeof(MemoryFileHeader));
}

// Checks an image that is not registered: every entry's range must lie
// inside the image behind the table, and inside its file.
bool CheckImage(const uint8_t* image, uint32_t size) {
    MemoryFileHeader header;
    if (size < sizeof header) return false;
    std::memcpy(&header, image, sizeof header);
    if (header.Magic != kMemoryFileMagic || header.Registered != 0) return false;
    if (!CheckedData::ArrayInside(size, sizeof header, header.NumEntries, sizeof(MemoryFileEntry)))
        return false;
    // Two entries give 16 + 2 * 20 = 56, the lowest offset an entry's bytes may have. The count is
    // checked against the image size first, which keeps this product from wrapping.
    const uint32_t tableEnd = static_cast<uint32_t>(sizeof header) + header.NumEntries * 20u;
    for (uint32_t i = 0; i < header.NumEntries; ++i) {
        MemoryFileEntry e;
        std::memcpy(&e, image + sizeof header + i * sizeof e, sizeof e);
        // Bytes inside the table are refused because registration rewrites the table's words in
        // place.
        if (e.Data < tableEnd || !CheckedData::RangeInside(size, e.Data, e.Size)) return false;
        if (!CheckedData::RangeInside(e.FileSize, e.FileOffset, e.Size)) return false;
    }
    return true;
}

} // namespace

uint32_t MemoryFileNameHash(const char* name) {
    // Null and the empty string both give this start value. Arithmetic wraps at 32 bits: "a" folds
    // to 65, and 0xFFFFFFFF * 33 + 65 comes out as 32, the same as for "A".
    uint32_t h = 0xFFFFFFFFu;
    if (name == nullptr) return h;
    for (; *name != '\0'; ++name) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
        h = h * 33u + c;
    }
    return h;
}

bool RegisterMemoryFile(void* image, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(image);
    if (bytes == nullptr || (reinterpret_cast<uintptr_t>(bytes) & 3u) != 0) {
        ConsolePrintf("RegisterMemoryFile: no image or a misaligned one\n");
        return false;
    }
    ListGuard guard;
    // A registered image carries a non-zero Registered word and would fail CheckImage as damaged,
    // so duplicates are looked for first.
    for (int i = 0; i < gNumImages; ++i) {
        if (gImages[i].Image == bytes) {
            ConsolePrintf("RegisterMemoryFile: image already registered\n");
            return false;
        }
    }
    if (gNumImages == kMaxMemoryFiles) {
        ConsolePrintf("RegisterMemoryFile: more than %d memory files\n", kMaxMemoryFiles);
        return false;
    }
    if (!CheckImage(bytes, size)) {
        ConsolePrintf("RegisterMemoryFile: damaged image refused\n");
        return false;
    }
    auto* header = reinterpret_cast<MemoryFileHeader*>(bytes);
    MemoryFileEntry* entries = Entries(bytes);
    for (uint32_t i = 0; i < header->NumEntries; ++i)
        entries[i].Data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes + entries[i].Data));
    header->Registered = 1;
    gImages[gNumImages++] = Registration{bytes, size, header->NumEntries};
    return true;
}

bool UnregisterMemoryFile(void* image) {
    ListGuard guard;
    for (int i = 0; i < gNumImages; ++i) {
        if (gImages[i].Image != image) continue;
        uint8_t* bytes = gImages[i].Image;
        auto* header = reinterpret_cast<MemoryFileHeader*>(bytes);
        MemoryFileEntry* entries = Entries(bytes);
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes));
        // Uses the count stored at registration, so exactly the words that were changed are
        // changed back.
        for (uint32_t n = 0; n < gImages[i].NumEntries; ++n)
            entries[n].Data -= base;
        header->Registered = 0;
        // Closes the gap without reordering, since lookups take the first match.
        for (int k = i + 1; k < gNumImages; ++k)
            gImages[k - 1] = gImages[k];
        --gNumImages;
        return true;
    }
    return false;
}

bool FindMemoryFile(uint32_t nameHash, uint32_t* fileSize) {
    ListGuard guard;
    for (int i = 0; i < gNumImages; ++i) {
        const MemoryFileEntry* entries = Entries(gImages[i].Image);
        for (uint32_t n = 0; n < gImages[i].NumEntries; ++n) {
            if (entries[n].NameHash != nameHash) continue;
            if (fileSize != nullptr) *fileSize = entries[n].FileSize;
            return true;
        }
    }
    return false;
}

bool ReadMemoryFile(uint32_t nameHash, uint64_t offset, void* dest, uint32_t size) {
    // Held through the copy, so the image cannot be unregistered while its bytes are being read.
    ListGuard guard;
    for (int i = 0; i < gNumImages; ++i) {
        const MemoryFileEntry* entries = Entries(gImages[i].Image);
        for (uint32_t n = 0; n < gImages[i].NumEntries; ++n) {
            const MemoryFileEntry& e = entries[n];
            // One file may have several ranges, so an entry that does not fit moves the search on
            // instead of ending it.
            if (e.NameHash != nameHash || offset < e.FileOffset) continue;
            const uint64_t start = offset - e.FileOffset;
            // The first test keeps the subtraction from wrapping. With 50 bytes held from file
            // offset 100, 20 bytes at 120 fit (20 <= 50 - 20), but 20 bytes at 140 do not (20 > 50
            // - 40).
            if (start > e.Size || size > e.Size - start) continue;
            if (size != 0)
                std::memcpy(dest, reinterpret_cast<const uint8_t*>(uintptr_t{e.Data}) + start, size);
            return true;
        }
    }
    return false;
}
