#pragma once
#include "platform/fs/File.h"
#include "platform/fs/Status.h"
#include "platform/fs/Times.h"
#include "platform/fs/Volume.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// One entry found by a directory search.
struct DirEntry {
    std::string name;
    bool isFolder = false;
    int64_t size = 0;
};

// Failures a headless run or a test can force on a root.
struct Faults {
    bool failOpenForWrite = false; // every open for writing or appending fails
    int64_t writeLimit = -1;       // bytes each file opened for writing accepts; negative: no limit
    bool failFreeSpace = false;    // the free-space query fails
    // Faults of every file opened for writing (byte offsets per file).
    WriteFaults::Kind writeFault = WriteFaults::Kind::None;
    int64_t writeFaultAt = -1;
    bool failFlush = false;
    bool failClose = false;
    bool failRename = false; // Rename and Replace fail and change nothing
};

// A folder that the game's paths are resolved against: the data folder, the
// save folder, a base folder of old saves. Game paths ("TRACKS\STREAML2RA.BUN",
// "memcard/LOCALE_ENGLISH.loc") use "\" or "/", and each component is matched
// without regard to case: the first exact match wins, then the first match
// that differs only in case (in byte order of the names on disk). A path can
// never name anything above the root: "..", absolute paths and NUL bytes are
// refused before any file is touched. Symbolic links inside the root are
// followed (the folder is the user's own).
//
// Folder listings are cached. A lookup that misses reads the folder again, and
// every change made through the root updates the cache; Invalidate covers
// changes made behind the root's back (a removed or renamed file).
//
// Safe to use from several threads.
class Root {
public:
    explicit Root(std::string nativeFolder);
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    const std::string& Folder() const { return folder_; }

    // "X:\..." paths resolve below the folder mapped to letter X; a letter
    // with no folder is not found. No letter is mapped at first.
    void MapDrive(char letter, std::string nativeFolder);
    void UnmapDrive(char letter);

    enum class Want {
        Existing,  // every component must exist
        ForCreate, // the last component may be missing; its name is then kept as given
    };
    // Turns a game path into a native path. The root itself is the empty
    // path's answer only through "." or "X:" forms; "" is refused.
    Status Resolve(std::string_view path, Want want, std::string& nativePath);

    // Forget cached listings: all of them, or one folder's (native path).
    void Invalidate();
    void InvalidateFolder(const std::string& nativeFolder);

    // Plain files. A missing file opened for reading gives a closed File and
    // Error::NotFound.
    File Open(std::string_view path, OpenMode mode, Status* status = nullptr);
    // C stream on a game path; `mode` is "rb", "wb" or "ab". Null on failure.
    std::FILE* OpenStream(std::string_view path, const char* mode, Status* status = nullptr);
    // True when the path names a file that can be opened for reading.
    bool Exists(std::string_view path);

    Status Remove(std::string_view path);       // a file, never a folder
    Status RemoveFolder(std::string_view path); // an empty folder, never the root
    // Fails with Error::AlreadyExists when the new name is taken by another
    // entry (nothing is replaced); a change of case alone is allowed.
    Status Rename(std::string_view from, std::string_view to);
    // Moves a file over another in one step: afterwards the target name holds
    // either the old file or the new one, never a mix, even if the system
    // stops half-way. The target may be missing; a folder is never replaced.
    Status Replace(std::string_view from, std::string_view to);
    // Forces a folder's entries (creations, renames, removals) to the disk;
    // "." names the root itself.
    Status FlushFolder(std::string_view path);
    // Error::AlreadyExists when the folder (or a file of that name) exists.
    Status CreateFolder(std::string_view path);

    // Lists the entries of a folder whose names match the last component of
    // `pattern` ("SAVES\ALIAS_*", "*"): "*" and "?" wildcards, no regard to
    // case. "." and ".." come first when the pattern matches them, then the
    // matching entries in name order without regard to case. A folder with
    // no match gives an empty list; a folder that is missing an error.
    Status Search(std::string_view pattern, std::vector<DirEntry>& out);

    Status Times(std::string_view path, FileTimes& out);

    // Free space of the volume holding the root (or the override).
    Status FreeSpace(DiskSpace& out);
    void OverrideFreeSpace(const DiskSpace& space);
    void ClearFreeSpaceOverride();

    // Replaces the injected faults and clears a stop left by a Crash fault.
    void SetFaults(const Faults& faults);
    // True once a Crash fault has fired: every change through the root and
    // its files fails until SetFaults.
    bool Stopped() const { return stopped_->load(); }

private:
    enum class Lookup { Found, Missing, FolderUnreadable };

    Status ResolveLocked(std::string_view path, Want want, std::string& nativePath, size_t* depth);
    Lookup FindLocked(const std::string& folder, const std::string& part, std::string& match);
    void ForgetLocked(const std::string& nativeFolder, bool withSubfolders);

    std::string folder_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> listings_; // sorted names per native folder
    std::map<char, std::string> drives_;
    int listError_ = 0; // the system's reason of the last folder that could not be listed
    std::optional<DiskSpace> freeSpace_;
    Faults faults_;
    StopFlag stopped_ = std::make_shared<std::atomic<bool>>(false);
};

// Joins a native folder and a name with one "/".
std::string JoinNative(const std::string& folder, std::string_view name);

} // namespace platform::fs
