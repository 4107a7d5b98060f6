/*
 * Opens, reads, writes and seeks files under a replaceable data root; for reads, a memory file
 * with the same name hash comes before the disk. bOpen records mode, size and position in the
 * Impl, and the later calls work from those instead of asking the disk for its position. bLoadFile
 * chains open, read and close into one pool block. A close requested while reads are pending is
 * carried out by ReleasePendingRead.
 */
#include "files/bFile.h"

#include "core/Console.h"
#include "core/MemoryPool.h"
#include "files/FileInternal.h"
#include "files/MemoryFile.h"
#include "platform/fs/Root.h"
#include "platform/sys/CriticalSection.h"

#include <atomic>
#include <climits>

namespace {

platform::sys::CriticalSection& RootLock() {
    static auto* lock = new platform::sys::CriticalSection; // outlives the queued-file thread
    return *lock;
}
std::shared_ptr<platform::fs::Root> gRoot;
std::atomic<uint32_t> gFilesLoaded{0};

// A size that does not fit an int becomes 0 instead of a truncated number.
int ClampSize(int64_t size) {
    if (size < 0 || size > INT_MAX) return 0;
    return static_cast<int>(size);
}

} // namespace

// The new root is built before the lock is taken. Callers that already hold the old root through
// bGetDataRoot keep it alive until they let go of it.
void bSetDataFolder(const char* nativeFolder) {
    auto root = std::make_shared<platform::fs::Root>(nativeFolder != nullptr ? nativeFolder : ".");
    RootLock().Enter();
    gRoot = std::move(root);
    RootLock().Leave();
}

// The default root is created under the lock, so simultaneous first callers share one object.
std::shared_ptr<platform::fs::Root> bGetDataRoot() {
    RootLock().Enter();
    if (!gRoot) gRoot = std::make_shared<platform::fs::Root>(".");
    std::shared_ptr<platform::fs::Root> root = gRoot;
    RootLock().Leave();
    return root;
}

bFile::~bFile() {
    delete mImpl;
}

// Memory is tried on each read and the disk only when that fails. A memory read yields the full
// size, while a disk read returns whatever count ReadAt gives. Offsets above INT64_MAX are refused
// because the cast to signed would turn them negative.
int64_t ReadOpenFileAt(bFile::Impl* file, uint64_t offset, void* dest, uint32_t size) {
    if (ReadMemoryFile(file->NameHash, offset, dest, size)) return size;
    if (!file->Disk.IsOpen() || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    return file->Disk.ReadAt(static_cast<int64_t>(offset), dest, size);
}

int64_t ReadNamedFileAt(const std::shared_ptr<platform::fs::Root>& root, const std::string& name,
                        uint64_t offset, void* dest, uint32_t size) {
    if (ReadMemoryFile(MemoryFileNameHash(name.c_str()), offset, dest, size)) return size;
    if (!root || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    platform::fs::File file = root->Open(name, platform::fs::OpenMode::Read);
    if (!file.IsOpen()) return -1;
    return file.ReadAt(static_cast<int64_t>(offset), dest, size);
}

bFile* bOpen(const char* name, int mode, int /*flag*/) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    auto* impl = new bFile::Impl;
    impl->Mode = mode;
    impl->NameHash = MemoryFileNameHash(name);
    const std::shared_ptr<platform::fs::Root> root = bGetDataRoot();
    switch (mode) {
    case kFileModeRead: {
        uint32_t memorySize = 0;
        const bool inMemory = FindMemoryFile(impl->NameHash, &memorySize);
        // The disk file is opened even when a memory file exists, so ReadOpenFileAt can fall back
        // to it; failing to open it matters only when there is no memory file.
        impl->Disk = root->Open(name, platform::fs::OpenMode::Read);
        if (inMemory) {
            impl->Size = memorySize;
        } else if (impl->Disk.IsOpen()) {
            impl->Size = impl->Disk.Size();
        } else {
            delete impl;
            return nullptr;
        }
        break;
    }
    case kFileModeWrite:
    case kFileModeAppend: {
        const auto openMode =
            mode == kFileModeWrite ? platform::fs::OpenMode::Write : platform::fs::OpenMode::Append;
        impl->Disk = root->Open(name, openMode);
        if (!impl->Disk.IsOpen()) {
            delete impl;
            return nullptr;
        }
        impl->Size = impl->Disk.Size();
        impl->Position = mode == kFileModeAppend ? impl->Size : 0;
        break;
    }
    default:
        ConsolePrintf("bOpen: %s: unknown mode %d\n", name, mode);
        delete impl;
        return nullptr;
    }
    return new bFile(impl);
}

int bReadBlocking(bFile* file, void* buffer, int length) {
    if (file == nullptr || length < 0 || (buffer == nullptr && length > 0)) return -1;
    bFile::Impl* f = file->mImpl;
    if (f->Mode != kFileModeRead) return -1;
    int64_t left = f->Size - f->Position;
    if (left < 0) left = 0;
    // Size 100, position 90 and length 64 give 10 bytes. bSeek may leave the position past the
    // end; left is then 0 and the call returns 0, not an error.
    const uint32_t want = static_cast<uint32_t>(length < left ? length : left);
    if (want == 0) return 0;
    const int64_t got = ReadOpenFileAt(f, static_cast<uint64_t>(f->Position), buffer, want);
    if (got < 0) return -1;
    f->Position += got;
    return static_cast<int>(got);
}

int bWrite(bFile* file, const void* buffer, int length) {
    if (file == nullptr || length < 0 || (buffer == nullptr && length > 0)) return -1;
    bFile::Impl* f = file->mImpl;
    if (f->Mode == kFileModeRead) return -1;
    // bSeek changes only Position, so the disk file has to be moved there before writing.
    if (f->Mode == kFileModeWrite && f->Disk.Seek(f->Position, platform::fs::SeekFrom::Begin) < 0) return -1;
    const int64_t put = f->Disk.Write(buffer, static_cast<size_t>(length));
    if (put < 0) return -1;
    if (f->Mode == kFileModeAppend) {
        // Append mode does no seek, so a position set by bSeek has no effect on the write; size
        // and position are both taken from the disk file afterwards.
        f->Size = f->Disk.Size();
        f->Position = f->Size;
    } else {
        f->Position += put;
        // Overwriting inside the file keeps its size: 30 bytes at position 20 of 100 move the
        // position to 50 and leave the size at 100.
        if (f->Position > f->Size) f->Size = f->Position;
    }
    return static_cast<int>(put);
}

int bSeek(bFile* file, int offset, int mode) {
    if (file == nullptr) return -1;
    bFile::Impl* f = file->mImpl;
    int64_t base;
    switch (mode) {
    case kSeekAbsolute:
        base = 0;
        break;
    case kSeekFromEnd:
        base = f->Size;
        break;
    case kSeekRelative:
        base = f->Position;
        break;
    default:
        return -1;
    }
    // The sum is 64-bit, so it cannot overflow. Offset -10 from the end of a 100-byte file gives
    // 90; a refused target leaves the position unchanged.
    const int64_t to = base + offset;
    if (to < 0 || to > INT_MAX) return -1;
    f->Position = to;
    return static_cast<int>(to);
}

void bClose(bFile* file) {
    if (file == nullptr) return;
    bFile::Impl* f = file->mImpl;
    // A pending read still needs the Impl, so the file is only marked here and the last
    // ReleasePendingRead destroys it.
    if (f->PendingReads > 0) {
        f->CloseRequested = true;
        return;
    }
    delete file;
}

// Call once for each finished pending read, and do not touch the file afterwards, as this may have
// destroyed it.
void ReleasePendingRead(bFile* file) {
    bFile::Impl* f = bFileAccess::Get(file);
    if (--f->PendingReads == 0 && f->CloseRequested) bFileAccess::Destroy(file);
}

int bFile::GetOpenSize(bFile* file) {
    return file != nullptr ? ClampSize(file->mImpl->Size) : 0;
}

bool bFileExists(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (FindMemoryFile(MemoryFileNameHash(name), nullptr)) return true;
    return bGetDataRoot()->Exists(name);
}

// Returns -1 for a missing file, but 0 for one that is empty or too large for an int.
int bFileSize(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    uint32_t memorySize = 0;
    if (FindMemoryFile(MemoryFileNameHash(name), &memorySize)) return ClampSize(memorySize);
    platform::fs::File file = bGetDataRoot()->Open(name, platform::fs::OpenMode::Read);
    if (!file.IsOpen()) return -1;
    return ClampSize(file.Size());
}

// On success the caller owns the pool block. On failure the result is null and outSize stays 0,
// which tells it apart from an empty file.
void* bLoadFile(const char* name, int* outSize, unsigned poolFlags) {
    if (outSize != nullptr) *outSize = 0;
    bFile* file = bOpen(name, kFileModeRead);
    if (file == nullptr) return nullptr;
    const int64_t size = bFileAccess::Get(file)->Size;
    if (size < 0 || size > kFileReadLimit) {
        ConsolePrintf("bLoadFile: %s: size %d cannot be loaded\n", name, static_cast<int>(size));
        bClose(file);
        return nullptr;
    }
    // A block of at least one byte, so an empty file still gives a block.
    void* block = PoolMallocImpl(size > 0 ? static_cast<int>(size) : 1, "bLoadFile", poolFlags);
    if (block == nullptr) {
        ConsolePrintf("bLoadFile: %s: no memory for %d bytes\n", name, static_cast<int>(size));
        bClose(file);
        return nullptr;
    }
    const int got = bReadBlocking(file, block, static_cast<int>(size));
    bClose(file);
    // A short read counts as failure, so a partly filled block is never handed out.
    if (got != size) {
        ConsolePrintf("bLoadFile: %s: read failed\n", name);
        PoolFree(block);
        return nullptr;
    }
    if (outSize != nullptr) *outSize = static_cast<int>(size);
    NoteDataFileLoaded();
    return block;
}

void NoteDataFileLoaded() {
    gFilesLoaded.fetch_add(1);
}

uint32_t DataFilesLoaded() {
    return gFilesLoaded.load();
}
