/*
 * Wraps one POSIX descriptor for a regular file, with fd_ at -1 meaning closed. Reads and writes
 * loop over short transfers and interrupted calls, so a count below the request means end of file,
 * an error or a write cut short on purpose. Write can be held back by a byte limit and by injected
 * faults, both measured against written_, and a crash fault raises a stop flag that makes later
 * writes, flushes and closes report failure.
 */
#include "platform/fs/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

File::~File() {
    Close();
}

File::File(File&& other) noexcept
    : fd_(other.fd_), writeLimit_(other.writeLimit_), written_(other.written_), faults_(other.faults_),
      stopped_(std::move(other.stopped_)), lastWriteError_(other.lastWriteError_) {
    // The source gives up the descriptor, so its destructor does not close it under the new owner.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the very descriptor it means to keep. The result
    // of closing the old file is dropped here.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        writeLimit_ = other.writeLimit_;
        written_ = other.written_;
        faults_ = other.faults_;
        stopped_ = std::move(other.stopped_);
        lastWriteError_ = other.lastWriteError_;
        other.fd_ = -1;
    }
    return *this;
}

File File::Open(const std::string& nativePath, OpenMode mode, Status* status) {
    File file;
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::Write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case OpenMode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    int fd;
    do {
        fd = ::open(nativePath.c_str(), flags, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, since building the error may itself change errno.
        const int err = errno;
        if (status) *status = MakeError(ErrorFromErrno(err), "cannot open", nativePath, err);
        return file;
    }
    struct stat st;
    // Opening a directory for reading succeeds on POSIX, so the type is checked on the open
    // descriptor. A failed fstat is reported as NotAFile too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (status) *status = MakeError(Error::NotAFile, "not a file", nativePath);
        return file;
    }
    file.fd_ = fd;
    if (status) *status = Status::Success();
    return file;
}

int64_t File::Read(void* buffer, size_t length) {
    if (fd_ < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd_, out + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already read are returned in place of the error; -1 means nothing was read.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t File::ReadAt(int64_t offset, void* buffer, size_t length) {
    if (fd_ < 0 || offset < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // pread leaves the file position alone, so ReadAt can be mixed with Read and Seek.
        const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

void File::SetWriteFaults(const WriteFaults& faults, StopFlag stopped) {
    faults_ = faults;
    stopped_ = std::move(stopped);
}

int64_t File::Write(const void* buffer, size_t length) {
    if (fd_ < 0 || Stopped()) {
        lastWriteError_ = Error::Io;
        return -1;
    }
    lastWriteError_ = Error::None;
    size_t allowed = length;
    // A negative limit means none. It counts bytes written through this object, not file
    // positions, so seeking back frees no room.
    if (writeLimit_ >= 0) {
        const int64_t room = writeLimit_ > written_ ? writeLimit_ - written_ : 0;
        if (static_cast<uint64_t>(room) < allowed) allowed = static_cast<size_t>(room);
    }
    bool faultHit = false;
    if (faults_.kind != WriteFaults::Kind::None && faults_.atByte >= 0) {
        const int64_t room = faults_.atByte > written_ ? faults_.atByte - written_ : 0;
        // With atByte 10 and 6 bytes written, a write of 8 is cut to 4 and hits the fault. A write
        // of exactly 4 passes, and the next non-empty one hits it with no room left, even if the
        // write limit has already cut it to 0.
        if (static_cast<uint64_t>(room) < allowed || (room == 0 && length > 0)) {
            allowed = static_cast<size_t>(room) < allowed ? static_cast<size_t>(room) : allowed;
            faultHit = true;
        }
    }
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(fd_, in + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastWriteError_ = ErrorFromErrno(errno) == Error::NoSpace ? Error::NoSpace : Error::Io;
            if (done == 0) return -1;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    written_ += static_cast<int64_t>(done);
    // A write cut short with no system error still leaves a reason behind: Io, which a NoSpace
    // fault then replaces.
    if (done < length && lastWriteError_ == Error::None) lastWriteError_ = Error::Io;
    if (faultHit) {
        if (faults_.kind == WriteFaults::Kind::NoSpace) lastWriteError_ = Error::NoSpace;
        // The flag goes up only after the bytes before the fault are written, so this call still
        // returns their count.
        if (faults_.kind == WriteFaults::Kind::Crash && stopped_) stopped_->store(true);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Seek(int64_t offset, SeekFrom from) {
    if (fd_ < 0) return -1;
    const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t File::Size() const {
    if (fd_ < 0) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool File::Flush() {
    if (fd_ < 0 || Stopped() || faults_.failFlush) return false;
    int rc;
    do {
        rc = ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::Close() {
    if (fd_ < 0) return true;
    // An injected failure changes only the result: the descriptor is closed all the same and does
    // not leak.
    const bool refused = Stopped() || faults_.failClose;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (refused) return false;
    // Linux releases the descriptor even when close is interrupted, so EINTR counts as closed and
    // is not retried; a second close could hit a descriptor reused by another thread.
    return rc == 0 || errno == EINTR;
}

} // namespace platform::fs
