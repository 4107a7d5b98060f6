#pragma once
// A data folder for file-system tests: a fresh temporary folder made the
// file system's data root for the fixture's life, with helpers to write
// files into it.
#include "files/FileSys.h"
#include "platform/fs/Root.h"
#include "platform/sys/Event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xj::core::testing {

class FileSysTestFolder {
public:
    FileSysTestFolder();
    ~FileSysTestFolder(); // restores the previous root and removes the folder
    FileSysTestFolder(const FileSysTestFolder&) = delete;
    FileSysTestFolder& operator=(const FileSysTestFolder&) = delete;

    // Writes a file at a relative path ("sub/name.bin"), making folders.
    void Write(const std::string& relativePath, const std::vector<uint8_t>& bytes);
    // A sparse file of `size` bytes holding `tail` at its end.
    void WriteSparse(const std::string& relativePath, uint64_t size, const std::vector<uint8_t>& tail);
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::unique_ptr<platform::fs::Root> root_;
    platform::fs::Root* previous_;
};

// Holds the file system's worker inside a request's callback until Release
// (or destruction), so that work queued meanwhile waits.
class WorkerGate {
public:
    WorkerGate();
    ~WorkerGate();
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;
    void Release() { mRelease.Set(); }

private:
    static void Hold(filesys::Request* request, void* self);

    platform::sys::Event mEntered{true, false};
    platform::sys::Event mRelease{true, false};
    filesys::Request mBlocker;
};

// Bytes 0, 1, 2, … shifted by `seed`, wrapping at 251 (a prime, so the
// pattern does not line up with power-of-two sizes).
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 0);

} // namespace xj::core::testing
