#pragma once
// "big:" archives: one header (entry table and names) that locates named
// entries, by 64-bit offset and size, in a data block or data file. The
// layout is in files/FORMATS.md. Names are compared exactly as stored.
//
// BigHandler is the "big:" device: archives added from files, looked up by
// name, and, while it is mounted, opened through the file system as
// "big:NAME" (files/FileSys.h).
#include "core/Allocator.h"
#include "platform/sys/Mutex.h"

#include <cstddef>
#include <cstdint>

namespace xj::core {

// The header's fixed part, at the start of every header.
struct BigArchiveHeader {
    char magic[4];        // "BIGH"
    uint32_t version;     // kBigArchiveVersion
    uint32_t headerBytes; // the whole header: this record, the entries and the names
    uint32_t entryCount;
    uint64_t dataBytes;   // size of the data the entries lie in
    uint32_t namesOffset; // from the header's start
    uint32_t namesBytes;
};
static_assert(sizeof(BigArchiveHeader) == 32);
static_assert(offsetof(BigArchiveHeader, dataBytes) == 16);

// One entry; the table follows the fixed part, sorted by name.
struct BigArchiveEntry {
    uint64_t offset; // from the start of the data
    uint64_t size;
    uint32_t nameOffset; // from the start of the names
    uint32_t nameLength; // bytes before the name's terminator
};
static_assert(sizeof(BigArchiveEntry) == 24);
static_assert(offsetof(BigArchiveEntry, nameOffset) == 16);

constexpr char kBigArchiveMagic[4] = {'B', 'I', 'G', 'H'};
constexpr uint32_t kBigArchiveVersion = 1;

class BigHandler {
public:
    // A view of an archive whose header (and possibly data) lies in memory.
    // Nothing is copied: the blocks must outlive the view.
    class ArchiveMemory {
    public:
        // Checks the header against its own size and the data's size, and
        // makes the view; false (and an empty view) when anything is out of
        // bounds, a name is unterminated or empty, or the names are not in
        // strictly ascending byte order (so no name occurs twice). `data` may
        // be null when only offsets are wanted (the data then lies in a file
        // of dataBytes bytes).
        bool Set(const void* header, uint32_t headerBytes, const void* data, uint64_t dataBytes);
        void Clear();
        bool IsSet() const { return mHeader != nullptr; }

        uint32_t GetEntryCount() const { return mCount; }
        // False for an index past the end.
        bool GetEntry(uint32_t index, uint64_t* offset, uint64_t* size) const;
        // Index of the entry with this name, or -1.
        int32_t FindEntry(const char* name) const;
        bool GetEntry(const char* name, uint64_t* offset, uint64_t* size) const;
        // The stored name (terminated), or null for an index past the end.
        const char* GetEntryName(uint32_t index) const;
        // The entry's bytes in the data block; null without a data block.
        const void* GetEntryData(uint32_t index) const;

    private:
        const uint8_t* mHeader = nullptr;
        const uint8_t* mData = nullptr;
        const uint8_t* mEntries = nullptr;
        const char* mNames = nullptr;
        uint32_t mCount = 0;
    };

    // Archive handles are never 0; 0 means failure.
    using ArchiveHandle = uint32_t;

    // Memory for archive records and headers comes from the allocator
    // (null: the core's default).
    explicit BigHandler(QZ::Allocator::ICoreAllocator* allocator);
    ~BigHandler(); // unmounts and removes every archive
    BigHandler(const BigHandler&) = delete;
    BigHandler& operator=(const BigHandler&) = delete;

    // Makes this the file system's "big:" device; false when another is.
    bool Mount();
    void Unmount();

    // Reads the header at the start of the archive file `name` (a game path
    // on the data root; entry offsets count from the file's start). No flags
    // are defined: callers pass 0, and anything else is refused. 0 on failure.
    ArchiveHandle AddArchiveFromFile(const char* name, uint32_t flags);
    bool RemoveArchive(ArchiveHandle archive);

    // The entry's place in the archive file and its size; false when the
    // handle or the name is unknown.
    bool FindEntry(ArchiveHandle archive, const char* name, uint64_t* offset, uint64_t* size) const;

    // The device's lookup: the first archive (in the order added) holding
    // the entry gives its file's path (copied into archivePath, capacity
    // bytes), the entry's offset and size.
    bool LocateEntry(const char* name, char* archivePath, uint32_t capacity, uint64_t* offset,
                     uint64_t* size) const;

private:
    struct Archive;

    QZ::Allocator::ICoreAllocator* mAllocator;
    mutable platform::sys::Mutex mLock;
    Archive* mArchives = nullptr; // in the order added
    ArchiveHandle mNextHandle = 1;
    bool mMounted = false;
};

} // namespace xj::core
