/*
 * Works out where the user's folders are and makes or checks folders on disk. Folders::Get takes a
 * path either from the fixed slots or from the environment, creates it through CreateFolders when
 * asked, and hands it out only when all of that worked. The environment and the user-dirs file are
 * read again on each call, so nothing is cached between calls. Failures come back as a Status or
 * as false.
 */
#include "platform/fs/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

constexpr const char* kProjectFolder = "tarmac";

// An XDG variable counts only when it holds an absolute path.
bool AbsoluteEnv(const char* name, std::string& out) {
    const char* value = std::getenv(name);
    // An unset, empty or relative value leaves out untouched, so callers can go on to their
    // default.
    if (!value || value[0] != '/') return false;
    out = value;
    return true;
}

bool Home(std::string& out) {
    return AbsoluteEnv("HOME", out);
}

std::string ConfigBase(const std::string& home) {
    std::string base;
    if (AbsoluteEnv("XDG_CONFIG_HOME", base)) return base;
    return home + "/.config";
}

// XDG_DOCUMENTS_DIR from the user-dirs file: a line XDG_DOCUMENTS_DIR="..."
// whose value is "$HOME/<path>" or an absolute path. "$HOME/" alone means
// the folder is switched off and the default is used.
bool DocumentsFromUserDirs(const std::string& home, std::string& out) {
    std::ifstream in(ConfigBase(home) + "/user-dirs.dirs");
    // A missing file is no error: false makes Get use $HOME/Documents.
    if (!in) return false;
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '#') continue;
        static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
        if (line.compare(p, kKey.size(), kKey) != 0) continue;
        p += kKey.size();
        if (p >= line.size() || line[p] != '"') continue;
        const size_t end = line.find('"', p + 1);
        if (end == std::string::npos) continue;
        std::string value = line.substr(p + 1, end - p - 1);
        std::string path;
        // With home /home/u, the value $HOME/Docs/ loses its first six characters and its trailing
        // slash, which leaves Docs and gives /home/u/Docs.
        if (value.starts_with("$HOME/")) {
            std::string rest = value.substr(6);
            while (!rest.empty() && rest.back() == '/')
                rest.pop_back();
            if (rest.empty()) {
                // This cancels an earlier line as well. out may still hold that line's path, so
                // callers must go by the return value.
                found = false;
                continue;
            }
            path = home + "/" + rest;
        } else if (value.starts_with("/")) {
            path = value;
        } else {
            // Other forms, such as a relative path, are skipped and an earlier accepted line keeps
            // its effect.
            continue;
        }
        out = path;
        found = true; // a later line overrides an earlier one, as in a shell
    }
    return found;
}

} // namespace

Folders Folders::FromEnvironment() {
    return Folders();
}

Folders Folders::Fixed(std::string documents, std::string localData, std::string config, std::string cache) {
    Folders f;
    f.fixed_ = true;
    // The slots follow the order of FolderKind, because Get uses the enum value as the index.
    f.paths_[0] = std::move(documents);
    f.paths_[1] = std::move(localData);
    f.paths_[2] = std::move(config);
    f.paths_[3] = std::move(cache);
    return f;
}

// out is cleared first and filled last, so it stays empty on every failure, including a folder
// that could not be created.
Status Folders::Get(FolderKind kind, bool create, std::string& out) const {
    out.clear();
    std::string path;
    if (fixed_) {
        path = paths_[static_cast<int>(kind)];
        if (path.empty()) return MakeError(Error::NotFound, "folder not set", "(headless)");
    } else {
        std::string home;
        // HOME is required even when an XDG variable would supply the whole path.
        if (!Home(home))
            return MakeError(Error::NotFound, "no home folder", "HOME is not set to an absolute path");
        switch (kind) {
        case FolderKind::Documents:
            if (!DocumentsFromUserDirs(home, path)) path = home + "/Documents";
            break;
        case FolderKind::LocalData:
            if (!AbsoluteEnv("XDG_DATA_HOME", path)) path = home + "/.local/share";
            break;
        case FolderKind::Config:
            path = ConfigBase(home) + "/" + kProjectFolder;
            break;
        case FolderKind::Cache:
            if (!AbsoluteEnv("XDG_CACHE_HOME", path)) path = home + "/.cache";
            path += "/";
            path += kProjectFolder;
            break;
        }
    }
    if (create) {
        Status st = CreateFolders(path);
        if (!st) return st;
    }
    out = std::move(path);
    return Status::Success();
}

// Walks the path from the left and makes each missing prefix: "/a/b" gives "" (skipped), "/a",
// then "/a/b". Folders that already exist keep their permissions; mode applies to new ones only.
// On a failure, the parents made so far stay.
Status CreateFolders(const std::string& nativePath, unsigned mode) {
    if (nativePath.empty()) return MakeError(Error::EmptyPath, "empty folder path", "\"\"");
    std::string partial;
    size_t pos = 0;
    while (pos <= nativePath.size()) {
        size_t end = nativePath.find('/', pos);
        if (end == std::string::npos) end = nativePath.size();
        partial = nativePath.substr(0, end);
        pos = end + 1;
        if (partial.empty()) continue; // the leading "/"
        struct stat st;
        if (::stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return MakeError(Error::NotAFolder, "not a folder", partial);
            continue;
        }
        // Another process may create the folder between stat and mkdir, so EEXIST counts as
        // success.
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            const int err = errno;
            return MakeError(ErrorFromErrno(err), "cannot create folder", partial, err);
        }
    }
    return Status::Success();
}

bool CheckDataFolder(const std::string& folder, std::string& message) {
    message.clear();
    const std::string path = folder.empty() ? std::string(".") : folder;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        message = "data folder not found: " + path;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        message = "data folder is not a folder: " + path;
        return false;
    }
    // stat succeeds without read permission on the folder itself, so only opening it shows that it
    // can be listed.
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        message = "data folder cannot be read: " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    ::closedir(dir);
    return true;
}

bool LongPathName(const std::string& path, std::string& out) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    out = path;
    return true;
}

bool CurrentDirectory(std::string& out) {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return false;
    out = buffer;
    // The root folder already ends in "/", so it must not get a second one.
    if (out.empty() || out.back() != '/') out += '/';
    return true;
}

} // namespace platform::fs
