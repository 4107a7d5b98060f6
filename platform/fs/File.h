#pragma once
#include "platform/fs/Status.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::fs {

enum class OpenMode {
    Read,   // existing file, read only
    Write,  // created when missing, truncated, write only
    Append, // created when missing, every write goes to the end
};

enum class SeekFrom { Begin, Current, End };

// Failures a root injects into the files it opens for writing (headless runs
// and tests), so that every way a save can break can be shown.
struct WriteFaults {
    enum class Kind {
        None,
        ShortWrite, // the write holding the fault byte stores only the bytes before it
        NoSpace,    // the same, and the file reports a full volume (Error::NoSpace)
        Crash,      // the bytes before it are stored, then the process "stops":
                    // every later operation of the root and its files fails
                    // and changes nothing, as if nothing ran any more
    };
    Kind kind = Kind::None;
    int64_t atByte = -1;    // offset of the first byte that is not stored
    bool failFlush = false; // Flush reports failure
    bool failClose = false; // Close reports failure (the file is still closed)
};

// Shared between a root and its files: set once a Crash fault has fired.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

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
    // Forces the written bytes to the disk. False when that failed.
    bool Flush();
    // False when the close reported an error (data may not have been stored).
    bool Close();
    // Why the last write came up short: Error::NoSpace for a full volume,
    // Error::Io for another failure, Error::None when nothing went wrong.
    Error LastWriteError() const { return lastWriteError_; }

    // Test hook: the total number of bytes this file accepts before every
    // further write comes up short. Negative: no limit.
    void SetWriteLimit(int64_t bytes) { writeLimit_ = bytes; }
    // Test hook: the faults this file meets, and the stop flag of its root.
    void SetWriteFaults(const WriteFaults& faults, StopFlag stopped);

private:
    bool Stopped() const { return stopped_ && stopped_->load(); }

    int fd_ = -1;
    int64_t writeLimit_ = -1;
    int64_t written_ = 0;
    WriteFaults faults_;
    StopFlag stopped_;
    Error lastWriteError_ = Error::None;
};

} // namespace platform::fs
