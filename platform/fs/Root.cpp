/*
 * Maps game paths onto native folders and carries out file operations below them, finding names
 * without regard to case on a case-sensitive disk. Paths go through ResolveLocked, which walks the
 * components and asks FindLocked for the real spelling of each one, using cached folder listings.
 * The cache, the drive map, the injected faults and the free-space override share one mutex.
 * Methods ending in Locked expect it to be held, and it is not recursive, so a public method must
 * not be called while holding it. Operations that change a folder's entries drop its cached
 * listing afterwards.
 */
#include "platform/fs/Root.h"

#include "platform/fs/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// False with the system's error number in *error when the folder cannot be
// read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int* error) {
    // Cleared before the folder is opened, so a failure leaves an empty list and never the old
    // names.
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        *error = errno;
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // FindInListing does a binary search, so the names must be in plain byte order. It also makes
    // the choice between names that differ only in case independent of the disk's order.
    std::sort(names.begin(), names.end());
    return true;
}

// An exact spelling wins over a folded one. With "SAVE.DAT" and "Save.dat" on disk, "Save.dat"
// finds itself, while "save.dat" finds "SAVE.DAT", the first in byte order.
bool FindInListing(const std::vector<std::string>& names, const std::string& part, std::string& match) {
    if (std::binary_search(names.begin(), names.end(), part)) {
        match = part;
        return true;
    }
    for (const std::string& name : names) {
        if (FoldEqual(name, part)) {
            match = name;
            return true;
        }
    }
    return false;
}

// The result must be spelled like the keys of listings_, or forgetting a parent would miss its
// entry. "saves/a.sav" gives "saves" and "/a" gives "/".
std::string ParentOf(const std::string& native) {
    const size_t cut = native.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return native.substr(0, cut);
}

bool IsFolder(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Quoted(std::string_view path) {
    std::string out = "\"";
    for (char c : path)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    out += '"';
    return out;
}

} // namespace

std::string JoinNative(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Trailing slashes go because the folder is used as a cache key and compared as text; "/" alone is
// kept. An empty folder becomes ".", since JoinNative would turn an empty one into "/".
Root::Root(std::string nativeFolder) : folder_(std::move(nativeFolder)) {
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    if (folder_.empty()) folder_.assign(1, '.');
}

void Root::MapDrive(char letter, std::string nativeFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (nativeFolder.size() > 1 && nativeFolder.back() == '/')
        nativeFolder.pop_back();
    // The key is upper case, as ParseGamePath delivers it: 'd' and 'D' both give 'D'. The letter
    // must be an ASCII letter. A second mapping of the same letter replaces the first; listings
    // are keyed by native folder, so they need no update.
    drives_[static_cast<char>(FoldChar(letter) - 'a' + 'A')] = std::move(nativeFolder);
}

void Root::UnmapDrive(char letter) {
    std::lock_guard<std::mutex> lock(mutex_);
    drives_.erase(static_cast<char>(FoldChar(letter) - 'a' + 'A'));
}

void Root::Invalidate() {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
}

void Root::InvalidateFolder(const std::string& nativeFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    ForgetLocked(nativeFolder, false);
}

void Root::ForgetLocked(const std::string& nativeFolder, bool withSubfolders) {
    listings_.erase(nativeFolder);
    if (!withSubfolders) return;
    // The prefix ends in "/", so forgetting "/r/a" with its subfolders drops "/r/a/x" but leaves
    // "/r/ab". The map is ordered, so matching keys lie next to each other from lower_bound on.
    const std::string prefix = JoinNative(nativeFolder, "");
    for (auto it = listings_.lower_bound(prefix); it != listings_.end() && it->first.starts_with(prefix);)
        it = listings_.erase(it);
}

// Looks up one component in one folder. A hit in a cached listing is returned without touching the
// disk, so code that removes or renames an entry must forget the listing. A miss in a cached
// listing is checked against a new one before it is believed.
Root::Lookup Root::FindLocked(const std::string& folder, const std::string& part, std::string& match) {
    auto it = listings_.find(folder);
    bool fresh = false;
    if (it == listings_.end()) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names, &listError_)) return Lookup::FolderUnreadable;
        it = listings_.emplace(folder, std::move(names)).first;
        fresh = true;
    }
    if (FindInListing(it->second, part, match)) return Lookup::Found;
    // The listing was read just now, so reading it again would tell nothing new.
    if (fresh) return Lookup::Missing;
    // The folder may have changed since it was listed.
    if (!ListFolder(folder, it->second, &listError_)) {
        // The failed read has emptied the listing; keeping it would leave a wrong entry for this
        // folder in the cache.
        listings_.erase(it);
        return Lookup::FolderUnreadable;
    }
    return FindInListing(it->second, part, match) ? Lookup::Found : Lookup::Missing;
}

// Builds the native path one component at a time, in the spelling found on disk: "memcard/a.sav"
// becomes "root/MEMCARD/a.sav" when the folder is stored as MEMCARD. nativePath stays empty on
// failure. depth receives the number of components once the path has parsed; 0 means the path
// names a root itself, as "D:" or "x/.." do.
Status Root::ResolveLocked(std::string_view path, Want want, std::string& nativePath, size_t* depth) {
    nativePath.clear();
    GamePath parsed;
    Status status = ParseGamePath(path, parsed);
    if (!status) return status;
    if (depth) *depth = parsed.parts.size();

    std::string current = folder_;
    if (parsed.drive) {
        auto it = drives_.find(parsed.drive);
        if (it == drives_.end()) return MakeError(Error::DriveNotMapped, "drive not mapped", Quoted(path));
        current = it->second;
    }
    for (size_t i = 0; i < parsed.parts.size(); ++i) {
        const bool last = i + 1 == parsed.parts.size();
        std::string match;
        switch (FindLocked(current, parsed.parts[i], match)) {
        case Lookup::Found:
            current = JoinNative(current, match);
            break;
        case Lookup::Missing:
            // Only the last component may be missing, and it keeps the caller's spelling. Missing
            // folders on the way are an error even when creating.
            if (last && want == Want::ForCreate) {
                current = JoinNative(current, parsed.parts[i]);
                break;
            }
            return MakeError(Error::NotFound, "not found", Quoted(path) + " under " + folder_);
        case Lookup::FolderUnreadable:
            // A folder on the way that is there but cannot be read is not
            // reported as missing.
            if (listError_ != ENOENT && listError_ != ENOTDIR)
                return MakeError(Error::Io, "cannot read the folder of", Quoted(path) + " under " + folder_,
                                 listError_);
            return MakeError(Error::NotFound, "folder not found", Quoted(path) + " under " + folder_);
        }
    }
    nativePath = std::move(current);
    return Status::Success();
}

// The lock ends on return, so the path describes the disk at the time of the lookup and may be out
// of date when it is used.
Status Root::Resolve(std::string_view path, Want want, std::string& nativePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ResolveLocked(path, want, nativePath, nullptr);
}

File Root::Open(std::string_view path, OpenMode mode, Status* status) {
    Status local;
    Status& st = status ? *status : local;
    std::string native;
    int64_t writeLimit = -1;
    WriteFaults writeFaults;
    StopFlag stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reading is still allowed here after a stop; only opening for writing is refused.
        if (mode != OpenMode::Read && (faults_.failOpenForWrite || stopped_->load())) {
            st = MakeError(Error::Io, "cannot open for writing (injected fault)", Quoted(path));
            return File();
        }
        // The fault settings are copied under the lock, because the file is opened after it is
        // released and SetFaults may run in between.
        writeLimit = faults_.writeLimit;
        writeFaults =
            WriteFaults{faults_.writeFault, faults_.writeFaultAt, faults_.failFlush, faults_.failClose};
        stopped = stopped_;
        st = ResolveLocked(path, mode == OpenMode::Read ? Want::Existing : Want::ForCreate, native, nullptr);
        if (!st) return File();
    }
    File file = File::Open(native, mode, &st);
    // Limits and faults are attached before the caller gets the file, so they cover its first
    // write.
    if (file.IsOpen() && mode != OpenMode::Read) {
        file.SetWriteLimit(writeLimit);
        file.SetWriteFaults(writeFaults, stopped);
        // The open may have created an entry, so the folder is listed again at the next lookup.
        // InvalidateFolder takes the mutex itself and must come after the locked block above.
        InvalidateFolder(ParentOf(native));
    }
    return file;
}

std::FILE* Root::OpenStream(std::string_view path, const char* mode, Status* status) {
    Status local;
    Status& st = status ? *status : local;
    const std::string_view m = mode ? mode : "";
    const bool read = m == "rb" || m == "r";
    // Only these plain modes pass. Update modes such as "r+b" are refused, and so is a null mode,
    // which was turned into an empty string above.
    if (!read && m != "wb" && m != "w" && m != "ab" && m != "a") {
        st = MakeError(Error::Refused, "unsupported stream mode", std::string(m));
        return nullptr;
    }
    std::string native;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!read && faults_.failOpenForWrite) {
            st = MakeError(Error::Io, "cannot open for writing (injected fault)", Quoted(path));
            return nullptr;
        }
        st = ResolveLocked(path, read ? Want::Existing : Want::ForCreate, native, nullptr);
        if (!st) return nullptr;
    }
    // fopen can open a folder for reading on Linux, and only later reads would fail, so folders
    // are turned away first.
    if (IsFolder(native)) {
        st = MakeError(Error::NotAFile, "not a file", native);
        return nullptr;
    }
    std::FILE* stream = std::fopen(native.c_str(), mode);
    if (!stream) {
        const int err = errno;
        st = MakeError(ErrorFromErrno(err), "cannot open", native, err);
        return nullptr;
    }
    if (!read) InvalidateFolder(ParentOf(native));
    return stream;
}

// Tests by opening for reading, so a folder or a file that cannot be opened counts as absent.
bool Root::Exists(std::string_view path) {
    return Open(path, OpenMode::Read).IsOpen();
}

Status Root::Remove(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_->load()) return MakeError(Error::Io, "stopped (injected fault)", Quoted(path));
    std::string native;
    Status st = ResolveLocked(path, Want::Existing, native, nullptr);
    if (!st) return st;
    struct stat info;
    // lstat does not follow links, so a symbolic link to a folder passes this check and the link
    // itself is removed.
    if (::lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return MakeError(Error::NotAFile, "cannot remove a folder as a file", native);
    if (::unlink(native.c_str()) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot remove", native, err);
    }
    ForgetLocked(ParentOf(native), false);
    return Status::Success();
}

// Removes an empty folder only, since rmdir refuses one that still has entries.
Status Root::RemoveFolder(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_->load()) return MakeError(Error::Io, "stopped (injected fault)", Quoted(path));
    std::string native;
    size_t depth = 0;
    Status st = ResolveLocked(path, Want::Existing, native, &depth);
    if (!st) return st;
    if (depth == 0) return MakeError(Error::Refused, "cannot remove a root folder", native);
    if (::rmdir(native.c_str()) != 0) {
        const int err = errno;
        Error kind = ErrorFromErrno(err);
        // POSIX lets rmdir report a folder with entries as EEXIST, which for other calls means
        // that a name is taken.
        if (err == EEXIST) kind = Error::NotEmpty;
        if (err == ENOTDIR) kind = Error::NotAFolder;
        return MakeError(kind, "cannot remove folder", native, err);
    }
    // Listings below the folder may still be cached from before it was emptied, so they go along
    // with its own.
    ForgetLocked(native, true);
    ForgetLocked(ParentOf(native), false);
    return Status::Success();
}

// Renames a file or folder without replacing anything. Both paths are resolved before the disk is
// changed, and a target that belongs to another entry is refused.
Status Root::Rename(std::string_view from, std::string_view to) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_->load() || faults_.failRename)
        return MakeError(Error::Io, "cannot rename (injected fault)", Quoted(from));
    std::string source, target;
    size_t depth = 0;
    Status st = ResolveLocked(from, Want::Existing, source, &depth);
    if (!st) return st;
    if (depth == 0) return MakeError(Error::Refused, "cannot rename a root folder", source);
    // The target is also parsed by itself, because ResolveLocked returns the spelling on disk and
    // loses the one the caller asked for.
    GamePath wanted;
    st = ParseGamePath(to, wanted);
    if (!st) return st;
    if (wanted.parts.empty())
        return MakeError(Error::Refused, "cannot rename onto a root folder", Quoted(to));
    st = ResolveLocked(to, Want::ForCreate, target, nullptr);
    if (!st) return st;
    if (target == source) {
        // Same entry: only the case of its name changes.
        target = JoinNative(ParentOf(source), wanted.parts.back());
        if (target == source) return Status::Success();
    } else {
        struct stat info;
        // rename would silently replace an existing file, so the target is checked first. lstat
        // also sees a link that points nowhere.
        if (::lstat(target.c_str(), &info) == 0)
            return MakeError(Error::AlreadyExists, "cannot rename onto", target);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot rename", source + " to " + target, err);
    }
    // A renamed folder takes its contents along, so listings under the old path no longer describe
    // anything. Source and target may lie in different folders, so both parents are forgotten.
    ForgetLocked(source, true);
    ForgetLocked(ParentOf(source), false);
    ForgetLocked(ParentOf(target), false);
    return Status::Success();
}

// Moves a file over another one, as the last step of a save written under a temporary name. rename
// swaps the entry in one step, so the target name refers to either the old file or the new one.
// The target need not exist.
Status Root::Replace(std::string_view from, std::string_view to) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_->load() || faults_.failRename)
        return MakeError(Error::Io, "cannot replace (injected fault)", Quoted(from));
    std::string source, target;
    Status st = ResolveLocked(from, Want::Existing, source, nullptr);
    if (!st) return st;
    st = ResolveLocked(to, Want::ForCreate, target, nullptr);
    if (!st) return st;
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return MakeError(Error::NotAFile, "cannot replace with a folder", source);
    if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return MakeError(Error::NotAFile, "cannot replace a folder", target);
    // Both names lead to the same entry, so nothing is moved; unlike Rename, this does not change
    // the case of the name.
    if (target == source) return Status::Success();
    if (::rename(source.c_str(), target.c_str()) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot replace", source + " to " + target, err);
    }
    ForgetLocked(ParentOf(source), false);
    ForgetLocked(ParentOf(target), false);
    return Status::Success();
}

// Forces a folder's entries to the disk. Syncing a file does not by itself guarantee that its name
// in the folder is stored, so this belongs after a Replace that must survive a power loss.
Status Root::FlushFolder(std::string_view path) {
    std::string native;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_->load()) return MakeError(Error::Io, "stopped (injected fault)", Quoted(path));
        if (path == ".") {
            native = folder_;
        } else {
            Status st = ResolveLocked(path, Want::Existing, native, nullptr);
            if (!st) return st;
        }
    }
    // The mutex is already released, so a slow sync does not hold up other users of the root.
    // O_DIRECTORY makes the open fail when the path names a file.
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot open folder", native, err);
    }
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; their entries are then as safe
    // as the system makes them.
    if (rc != 0 && err != EINVAL && err != EROFS)
        return MakeError(ErrorFromErrno(err), "cannot flush folder", native, err);
    return Status::Success();
}

Status Root::CreateFolder(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_->load()) return MakeError(Error::Io, "stopped (injected fault)", Quoted(path));
    std::string native;
    Status st = ResolveLocked(path, Want::ForCreate, native, nullptr);
    if (!st) return st;
    // Makes one level only, because ResolveLocked needs the parent to exist. A name already there
    // in another case resolves to that entry, so mkdir fails.
    if (::mkdir(native.c_str(), 0755) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot create folder", native, err);
    }
    ForgetLocked(ParentOf(native), false);
    return Status::Success();
}

// Lists the entries of one folder that match a pattern such as "saves\*.sav". The pattern is split
// into a folder and a name part, the folder is read anew, and the details of each match are
// collected after the lock is released. Without a match it succeeds with an empty list.
Status Root::Search(std::string_view pattern, std::vector<DirEntry>& out) {
    out.clear();
    if (pattern.find('\0') != std::string_view::npos)
        return MakeError(Error::EmbeddedNul, "NUL byte inside search pattern", Quoted(pattern));
    std::string_view folderPart, namePattern;
    const size_t cut = pattern.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        folderPart = pattern.substr(0, cut + 1);
        namePattern = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folderPart = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    } else {
        namePattern = pattern;
    }
    if (namePattern.empty() || namePattern == "." || namePattern == "..")
        return MakeError(Error::BadPattern, "search pattern names no entries", Quoted(pattern));
    if (folderPart.find_first_of("*?") != std::string_view::npos)
        return MakeError(Error::BadPattern, "wildcards are allowed in the last part only", Quoted(pattern));

    std::string folder;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (folderPart.empty()) {
            folder = folder_;
        } else {
            Status st = ResolveLocked(folderPart, Want::Existing, folder, nullptr);
            if (!st) return st;
        }
        if (!IsFolder(folder)) return MakeError(Error::NotAFolder, "not a folder", folder);
        int err = 0;
        if (!ListFolder(folder, names, &err))
            return MakeError(ErrorFromErrno(err), "cannot read folder", folder, err);
        // The listing was just read from disk, so it also refreshes the cache. names stays a
        // separate copy that can be used without the lock.
        listings_[folder] = names;
    }

    // ListFolder leaves these two out, so they are matched here and come first, ahead of the
    // sorted names.
    for (const char* dot : {".", ".."})
        if (MatchPattern(namePattern, dot)) out.push_back(DirEntry{dot, true, 0});
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (MatchPattern(namePattern, name)) matches.push_back(name);
    std::sort(matches.begin(), matches.end(),
              [](const std::string& a, const std::string& b) { return FoldLess(a, b); });
    for (std::string& name : matches) {
        DirEntry entry;
        struct stat info;
        // An entry that vanished since the listing, or a link that points nowhere, fails here and
        // is still returned with the default details.
        if (::stat(JoinNative(folder, name).c_str(), &info) == 0) {
            entry.isFolder = S_ISDIR(info.st_mode);
            entry.size = entry.isFolder ? 0 : static_cast<int64_t>(info.st_size);
        }
        entry.name = std::move(name);
        out.push_back(std::move(entry));
    }
    return Status::Success();
}

Status Root::Times(std::string_view path, FileTimes& out) {
    out = FileTimes{};
    std::string native;
    Status st = Resolve(path, Want::Existing, native);
    if (!st) return st;
    return ReadFileTimes(native, out);
}

// An injected failure comes before an override, and an override before the real volume. The real
// query runs without the lock.
Status Root::FreeSpace(DiskSpace& out) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (faults_.failFreeSpace) {
            out = DiskSpace{};
            return MakeError(Error::Io, "cannot query free space (injected fault)", folder_);
        }
        if (freeSpace_) {
            out = *freeSpace_;
            return Status::Success();
        }
    }
    return QueryDiskSpace(folder_, out);
}

void Root::OverrideFreeSpace(const DiskSpace& space) {
    std::lock_guard<std::mutex> lock(mutex_);
    freeSpace_ = space;
}

void Root::ClearFreeSpaceOverride() {
    std::lock_guard<std::mutex> lock(mutex_);
    freeSpace_.reset();
}

void Root::SetFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
    // Files opened before keep the old flag, so a stopped run stays stopped.
    stopped_ = std::make_shared<std::atomic<bool>>(false);
}

} // namespace platform::fs
