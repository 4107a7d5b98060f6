/*
 * Loads a list of archive names from an index file and keeps it as two allocations: one block with
 * the names back to back and a table of pointers into it. Init reads the whole file into a
 * temporary buffer and passes it to Load, which checks the image completely before it allocates.
 * Both start with Shutdown, so a failed call leaves an empty list, not the previous one.
 */
#include "files/ZDir.h"

#include "core/Allocator.h"
#include "core/Console.h"
#include "files/FileSys.h"

#include <cstring>

namespace xj::core {

ZDirDevice::~ZDirDevice() {
    Shutdown();
}

// mNamesBytes and mCount give the sizes for Free, so they must match the two blocks until both are
// freed.
void ZDirDevice::Shutdown() {
    QZ::Allocator::ICoreAllocator* allocator = filesys::GetAllocator();
    if (mNames != nullptr) allocator->Free(mNames, mNamesBytes);
    if (mNameTable != nullptr) allocator->Free(mNameTable, mCount * sizeof(const char*));
    mNames = nullptr;
    mNameTable = nullptr;
    mNamesBytes = 0;
    mCount = 0;
}

bool ZDirDevice::Init(const char* indexPath) {
    Shutdown();
    filesys::File* file = filesys::detail::OpenDeviceFile(indexPath);
    if (file == nullptr) return true; // no index: pass-through with no archives
    const uint64_t size = file->GetSize();
    bool ok = false;
    // Load takes a 32-bit byte count, so a larger file is refused before the casts below could cut
    // its size short.
    if (size >= sizeof(ZDirHeader) && size <= 0xFFFFFFFFu) {
        QZ::Allocator::ICoreAllocator* allocator = filesys::GetAllocator();
        void* image = allocator->Alloc(size_t(size), "ZDir index", 0);
        if (image != nullptr) {
            ok = filesys::detail::ReadDeviceFile(file, 0, image, uint32_t(size)) == int64_t(size) &&
                 Load(image, uint32_t(size));
            allocator->Free(image, size_t(size));
        }
    }
    filesys::detail::CloseDeviceFile(file);
    if (!ok) ConsolePrintf("zdir: index %s refused\n", indexPath);
    return ok;
}

bool ZDirDevice::Load(const void* image, uint32_t bytes) {
    Shutdown();
    if (image == nullptr || bytes < sizeof(ZDirHeader)) return false;
    ZDirHeader h;
    std::memcpy(&h, image, sizeof h);
    const char* names = static_cast<const char*>(image) + sizeof h;
    // The subtraction cannot wrap because bytes was checked above. A 24-byte image must declare
    // exactly 8 name bytes.
    if (std::memcmp(h.magic, kZDirMagic, 4) != 0 || h.version != kZDirVersion ||
        h.namesBytes != bytes - sizeof h)
        return false;
    // Exactly `count` non-empty terminated names fill the names bytes.
    uint32_t found = 0;
    // With the five bytes of "a" and "bc" plus terminators, at goes 0, 2, 5 and found ends at 2.
    for (uint32_t at = 0; at < h.namesBytes;) {
        const void* end = std::memchr(names + at, 0, h.namesBytes - at);
        if (end == nullptr || end == names + at) return false;
        at = uint32_t(static_cast<const char*>(end) - names) + 1;
        ++found;
    }
    if (found != h.count) return false;
    QZ::Allocator::ICoreAllocator* allocator = filesys::GetAllocator();
    if (h.count != 0) {
        mNames = static_cast<char*>(allocator->Alloc(h.namesBytes, "ZDir names", 0));
        mNameTable =
            static_cast<const char**>(allocator->Alloc(h.count * sizeof(const char*), "ZDir table", 0));
        if (mNames == nullptr || mNameTable == nullptr) {
            if (mNames != nullptr) allocator->Free(mNames, h.namesBytes);
            if (mNameTable != nullptr) allocator->Free(mNameTable, h.count * sizeof(const char*));
            mNames = nullptr;
            mNameTable = nullptr;
            return false;
        }
        std::memcpy(mNames, names, h.namesBytes);
        const char* p = mNames;
        for (uint32_t i = 0; i < h.count; ++i) {
            mNameTable[i] = p;
            p += std::strlen(p) + 1;
        }
    }
    // Set only once both blocks exist, since Shutdown and GetArchiveName rely on them.
    mNamesBytes = h.namesBytes;
    mCount = h.count;
    return true;
}

const char* ZDirDevice::GetArchiveName(uint32_t index) const {
    return index < mCount ? mNameTable[index] : nullptr;
}

} // namespace xj::core
