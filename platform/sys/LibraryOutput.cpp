/*
 * Points descriptor 2 at /dev/null while at least one active scope lives, and puts it back when
 * the last one ends. Depth and saved descriptor are shared by all threads under gLock.
 */
#include "platform/sys/LibraryOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::sys {

namespace {

std::atomic<bool> gShown{false};
std::mutex gLock;
int gDepth = 0;  // scopes alive, over every thread
int gSaved = -1; // standard error while it is silenced

} // namespace

void ShowLibraryOutput(bool show) {
    gShown.store(show);
}

bool LibraryOutputShown() {
    return gShown.load();
}

// active_ keeps the choice made here, so a later ShowLibraryOutput cannot unbalance gDepth.
QuietLibraryOutput::QuietLibraryOutput() : active_(!gShown.load()) {
    if (!active_) return;
    std::lock_guard<std::mutex> lock(gLock);
    if (gDepth++ > 0) return;
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The copy is numbered 3 or higher, clear of the standard descriptors.
    gSaved = nowhere >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (gSaved >= 0) ::dup2(nowhere, 2);
    if (nowhere >= 0) ::close(nowhere);
}

QuietLibraryOutput::~QuietLibraryOutput() {
    if (!active_) return;
    std::lock_guard<std::mutex> lock(gLock);
    if (--gDepth > 0 || gSaved < 0) return;
    std::fflush(stderr);
    ::dup2(gSaved, 2);
    ::close(gSaved);
    gSaved = -1;
}

} // namespace platform::sys
