#pragma once
// Shared between the blocking and the queued halves of the file layer.
#include "files/bFile.h"
#include "platform/fs/File.h"

#include <cstdint>
#include <memory>
#include <string>

struct bFile::Impl {
    platform::fs::File Disk; // closed when the file exists only as a memory file
    uint32_t NameHash = 0;   // memory-file key of the name
    int64_t Size = 0;        // from the memory file when it holds the name, else the disk size
    int Mode = kFileModeRead;
    int64_t Position = 0;
    int PendingReads = 0; // queued reads whose completion has not yet run
    bool CloseRequested = false;
};

struct bFileAccess {
    static bFile::Impl* Get(bFile* file) { return file->mImpl; }
    static void Destroy(bFile* file) { delete file; }
};

// Reads [offset, offset + size) of an open file: from a registered memory file
// that holds the range, else from the disk. The count read, or -1. Safe on
// any thread while the handle is open.
int64_t ReadOpenFileAt(bFile::Impl* file, uint64_t offset, void* dest, uint32_t size);
// The same by name, opening the file on the given root when no memory file
// holds the range.
int64_t ReadNamedFileAt(const std::shared_ptr<platform::fs::Root>& root, const std::string& name,
                        uint64_t offset, void* dest, uint32_t size);

// Called on the game thread when a queued read of the handle has completed.
void ReleasePendingRead(bFile* file);
