#include "platform/sys/Process.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

#if defined(TARMAC_COVERAGE)
extern "C" void __gcov_dump(void); // GCC's coverage runtime
#endif

namespace platform::sys {

namespace {

std::mutex gLock;
bool gOsOverridden = false;
OsVersion gOsOverride;
std::atomic<int (*)(const char*)> gProcessCounter{nullptr};
std::atomic<int> gAdministrator{-1};

bool IsNumber(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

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

int CountProcessesByNameIn(const char* procRoot, const char* exeName) {
    if (!procRoot || !exeName || !*exeName) return 0;
    DIR* dir = opendir(procRoot);
    if (!dir) return 0;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (!IsNumber(entry->d_name)) continue;
        char linkPath[PATH_MAX];
        char target[PATH_MAX];
        if (std::snprintf(linkPath, sizeof linkPath, "%s/%s/exe", procRoot, entry->d_name) >=
            int(sizeof linkPath))
            continue;
        const ssize_t n = readlink(linkPath, target, sizeof target - 1);
        if (n <= 0) continue; // gone, or not ours to read
        target[n] = '\0';
        // A replaced executable reads "path (deleted)"; it still runs.
        static const char kDeleted[] = " (deleted)";
        const size_t len = size_t(n);
        if (len > sizeof kDeleted - 1 && std::strcmp(target + len - (sizeof kDeleted - 1), kDeleted) == 0)
            target[len - (sizeof kDeleted - 1)] = '\0';
        const char* slash = std::strrchr(target, '/');
        if (std::strcmp(slash ? slash + 1 : target, exeName) == 0) ++count;
    }
    closedir(dir);
    return count;
}

int CountProcessesByName(const char* exeName) {
    if (auto counter = gProcessCounter.load()) return counter(exeName);
    return CountProcessesByNameIn("/proc", exeName);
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
    std::fflush(nullptr);
#if defined(TARMAC_COVERAGE)
    // A coverage build's counters are written at a normal exit, which this is not.
    __gcov_dump();
#endif
    _exit(exitCode);
}

void ShowMessageBox(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

} // namespace platform::sys
