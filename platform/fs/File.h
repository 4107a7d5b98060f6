#pragma once
#include "platform/fs/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::fs {

enum class OpenMode {
    Read,   // existing file, read only
    Write,  // created when missing, truncated, write only
    Append, // created when missing, every write goes to the end
};

enum class SeekFrom { Begin, Current, End };

// A plain file on a native path. Reads and writes move a position; ReadAt
// reads at a given offset without moving it. Sizes and offsets are 64-bit.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a native path. A folder is not a file: opening one fails with
    // Error::NotAFile. Files are created readable and writable by the owner.
    static File Open(const std::string& nativePath, OpenMode mode, Status* status = nullptr);

    bool IsOpen() const { return fd_ >= 0; }

    // Read up to `length` bytes. Returns the count read (less than asked only
    // at the end of the file), or -1 on an error.
    int64_t Read(void* buffer, size_t length);
    int64_t ReadAt(int64_t offset, void* buffer, size_t length);
    // Returns the count written: less than `length` means the write came up
    // short (disk full, or an injected limit); -1 on an error before any byte.
    int64_t Write(const void* buffer, size_t length);
    // Returns the new position, or -1 (a negative position is refused).
    int64_t Seek(int64_t offset, SeekFrom from);
    // The size of the open file, or -1.
    int64_t Size() const;
    // False when the close reported an error (data may not have been stored).
    bool Close();

    // Test hook: the total number of bytes this file accepts before every
    // further write comes up short. Negative: no limit.
    void SetWriteLimit(int64_t bytes) { writeLimit_ = bytes; }

private:
    int fd_ = -1;
    int64_t writeLimit_ = -1;
    int64_t written_ = 0;
};

} // namespace platform::fs
