/*
 * Turns a failure into the Status a caller gets back: an error kind, a one-line message and the
 * system's error number. Callers save errno right after the failed call, map it with
 * ErrorFromErrno and hand both to MakeError, because building the message may itself change errno.
 */
#include "platform/fs/Status.h"

#include <cerrno>
#include <cstring>

namespace platform::fs {

const char* ErrorName(Error error) {
    switch (error) {
    case Error::None:
        return "none";
    case Error::EmptyPath:
        return "empty path";
    case Error::EmbeddedNul:
        return "NUL inside path";
    case Error::AbsolutePath:
        return "absolute path";
    case Error::EscapesRoot:
        return "path leaves its root folder";
    case Error::BadPattern:
        return "bad search pattern";
    case Error::DriveNotMapped:
        return "drive not mapped";
    case Error::NotFound:
        return "not found";
    case Error::NotAFile:
        return "not a file";
    case Error::NotAFolder:
        return "not a folder";
    case Error::AlreadyExists:
        return "already exists";
    case Error::NotEmpty:
        return "folder not empty";
    case Error::Refused:
        return "refused";
    case Error::NoSpace:
        return "no space";
    case Error::Io:
        return "input/output error";
    }
    // Reached by a value outside the enumeration. The switch has no default, so a compiler can
    // warn when a new kind lacks its text.
    return "unknown error";
}

Status MakeError(Error error, const char* what, const std::string& path, int errnum) {
    std::string message = what;
    message += ": ";
    message += path;
    if (errnum != 0) {
        message += " (";
        message += std::strerror(errnum);
        message += ")";
    }
    return Status::Fail(error, std::move(message), errnum);
}

Error ErrorFromErrno(int errnum) {
    switch (errnum) {
    case ENOENT:
        return Error::NotFound;
    // A file stands where the path needs a folder, as in "a.txt/x", so nothing of that name can
    // exist.
    case ENOTDIR:
        return Error::NotFound;
    case EISDIR:
        return Error::NotAFile;
    case EEXIST:
        return Error::AlreadyExists;
    case ENOTEMPTY:
        return Error::NotEmpty;
    case ENOSPC:
        return Error::NoSpace;
    // EACCES ends up here too; a caller tells it apart by Status::systemError.
    default:
        return Error::Io;
    }
}

} // namespace platform::fs
