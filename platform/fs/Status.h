#pragma once
#include <string>

namespace platform::fs {

// Why a file-system request failed.
enum class Error {
    None = 0,
    EmptyPath,      // the path names nothing
    EmbeddedNul,    // a NUL byte inside the path
    AbsolutePath,   // "\x" or "/x": game paths are relative to their root
    EscapesRoot,    // ".." climbs above the root folder
    BadPattern,     // a search pattern with wildcards outside its last part
    DriveNotMapped, // "X:\..." with no folder mapped to X
    NotFound,       // no such file or folder
    NotAFile,       // a folder where a file was asked for
    NotAFolder,     // a file where a folder was asked for
    AlreadyExists,  // the target of a create or rename exists
    NotEmpty,       // a folder to remove still holds entries
    Refused,        // the request is not allowed (removing the root folder)
    Io,             // any other failure of the operating system
    NoSpace,        // the volume is full
};

// The name of an error, for messages.
const char* ErrorName(Error error);

// The outcome of a request: the error and a one-line message naming the path.
struct Status {
    Error error = Error::None;
    std::string message;
    int systemError = 0; // the system's error number, when a system call failed

    bool Ok() const { return error == Error::None; }
    explicit operator bool() const { return Ok(); }

    static Status Success() { return Status{}; }
    static Status Fail(Error error, std::string message, int systemError = 0) {
        return Status{error, std::move(message), systemError};
    }
};

// A failure status whose message reads "<what>: <path>" or, with a system
// error number, "<what>: <path> (<strerror>)".
Status MakeError(Error error, const char* what, const std::string& path, int errnum = 0);
// Maps an errno value from a failed system call to an error kind.
Error ErrorFromErrno(int errnum);

} // namespace platform::fs
