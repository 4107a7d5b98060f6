/*
 * Answers questions about the process from the system, with process-wide overrides that come first
 * where they are set. One mutex guards the version override and the running-copy mark, while the
 * counter and administrator overrides are atomics read without it. The mark is an flock tied to an
 * open descriptor, so that descriptor has to stay open for as long as this copy is to be counted.
 */
#include "platform/sys/Process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace platform::sys {

namespace {

std::mutex gLock;
bool gOsOverridden = false;
OsVersion gOsOverride;
std::atomic<int (*)(const char*)> gProcessCounter{nullptr};
std::atomic<int> gAdministrator{-1};

} // namespace

bool QueryOsVersion(OsVersion* out) {
    if (!out) return false;
    std::lock_guard<std::mutex> lock(gLock);
    *out = gOsOverridden ? gOsOverride : OsVersion{};
    return gOsOverridden;
}

void SetOsVersionOverride(const OsVersion* version) {
    std::lock_guard<std::mutex> lock(gLock);
    gOsOverridden = version != nullptr;
    if (version) gOsOverride = *version;
}

namespace {

// This process's mark: the open, locked file and its path.
int gMarkFd = -1;
std::string gMarkPath;

// Settings "/home/a/s.ini", exeName "game" and user id 1000 give
// "/home/a/s.ini.game-1000.running". When realpath fails, as for a file that does not exist yet,
// the path is used as given.
std::string MarkPath(const char* exeName, const std::string& settingsFile) {
    // The file's real path, so that two ways of naming it meet at one mark.
    std::string file = settingsFile;
    if (char* real = realpath(settingsFile.c_str(), nullptr)) {
        file = real;
        std::free(real);
    }
    return file + "." + exeName + "-" + std::to_string(unsigned(geteuid())) + ".running";
}

} // namespace

int CountRunningCopies(const char* exeName, const std::string& settingsFile) {
    if (auto counter = gProcessCounter.load()) return counter(exeName);
    if (exeName == nullptr || *exeName == '\0' || settingsFile.empty()) return 1;
    std::lock_guard<std::mutex> lock(gLock);
    const std::string path = MarkPath(exeName, settingsFile);
    // A second open of the same file would conflict with this process's own flock, and it would
    // count itself as another copy.
    if (gMarkFd >= 0 && path == gMarkPath) return 1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1; // a folder that takes no file: no copy can mark it
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? 2 : 1;
    }
    // The old mark goes only once the new one is locked, so a failed attempt leaves it in place.
    if (gMarkFd >= 0) close(gMarkFd);
    gMarkFd = fd;
    gMarkPath = path;
    return 1;
}

void ReleaseRunningCopyMark() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gMarkFd >= 0) close(gMarkFd);
    gMarkFd = -1;
    gMarkPath.clear();
}

void SetProcessCountOverride(int (*count)(const char*)) {
    gProcessCounter.store(count);
}

bool IsAdministrator() {
    const int forced = gAdministrator.load();
    if (forced >= 0) return forced != 0;
    return geteuid() == 0;
}

void SetAdministratorOverride(int answer) {
    gAdministrator.store(answer < 0 ? -1 : (answer ? 1 : 0));
}

void EndProcess(int exitCode) {
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    _exit(exitCode);
}

void ShowMessageBox(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

} // namespace platform::sys
