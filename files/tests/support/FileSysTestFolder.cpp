/*
 * Gives file-system tests a data root of their own on disk and a way to stall the request worker.
 * The folder object swaps the global data root for its own and puts the old one back at the end,
 * so two of them must nest rather than overlap. Files are written straight to disk, past the root,
 * which is then invalidated so that it does not answer from what it knew before.
 */
#include "files/tests/support/FileSysTestFolder.h"

#include "files/FileSys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace xj::core::testing {

FileSysTestFolder::FileSysTestFolder() {
    // mkdtemp replaces the X's inside this string, so the folder's real name is known only after
    // the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "filesys-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    folder_ = pattern;
    root_ = std::make_unique<platform::fs::Root>(folder_);
    previous_ = filesys::GetDataRoot();
    filesys::SetDataRoot(root_.get());
}

FileSysTestFolder::~FileSysTestFolder() {
    // The members die after this body, so the old root must go back first or the file system would
    // keep a pointer to a destroyed one.
    filesys::SetDataRoot(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void FileSysTestFolder::Write(const std::string& relativePath, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = std::filesystem::path(folder_) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
    root_->Invalidate();
}

void FileSysTestFolder::WriteSparse(const std::string& relativePath, uint64_t size,
                                    const std::vector<uint8_t>& tail) {
    const std::filesystem::path path = std::filesystem::path(folder_) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    platform::fs::File file = platform::fs::File::Open(path.string(), platform::fs::OpenMode::Write);
    ASSERT_TRUE(file.IsOpen());
    // For size 100 and a 4-byte tail the write starts at 96. The tail must not be longer than the
    // size, as the subtraction is unsigned.
    ASSERT_EQ(file.Seek(int64_t(size - tail.size()), platform::fs::SeekFrom::Begin),
              int64_t(size - tail.size()));
    ASSERT_EQ(file.Write(tail.data(), tail.size()), int64_t(tail.size()));
    ASSERT_TRUE(file.Close());
    root_->Invalidate();
}

WorkerGate::WorkerGate() {
    // The open fails (no such file), so nothing is left to close; the
    // callback runs all the same.
    EXPECT_TRUE(mBlocker.Open("worker-gate.none", filesys::kOpenRead, &WorkerGate::Hold, this, 100));
    mEntered.Wait(platform::sys::kInfinite);
}

WorkerGate::~WorkerGate() {
    // The worker may still be waiting in Hold; waiting for the request before setting the event
    // would never end.
    Release();
    mBlocker.Wait();
}

void WorkerGate::Hold(filesys::Request*, void* self) {
    auto* gate = static_cast<WorkerGate*>(self);
    gate->mEntered.Set();
    gate->mRelease.Wait(platform::sys::kInfinite);
}

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t((i + seed) % 251);
    return out;
}

} // namespace xj::core::testing
