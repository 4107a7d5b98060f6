/*
 * Collects SIGINT and SIGTERM with sigwait on a detached thread, keeps the first in an atomic for
 * polling and calls the listener for it. Calls and replacements of the listener share one
 * non-recursive mutex, so a listener must not call SetStopSignalListener itself.
 */
#include "platform/sys/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>

namespace platform::sys {

namespace {

std::atomic<int> gFirstSignal{0};
std::atomic<bool> gWatching{false};
// Held while the listener runs, so that once it is replaced no call of the
// old one is still under way.
std::mutex gListenerMutex;
void (*gListener)() = nullptr;

void CallListener() {
    std::lock_guard lock(gListenerMutex);
    if (gListener != nullptr) gListener();
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void* Watch(void*) {
    const sigset_t set = StopSet();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        int none = 0;
        // The exchange succeeds only while the value is 0, so a SIGTERM after a SIGINT is taken
        // and dropped. A listener installed between this store and CallListener is called from
        // both places, so it has to bear a second call.
        if (gFirstSignal.compare_exchange_strong(none, signal)) CallListener();
    }
    return nullptr;
}

} // namespace

bool StartStopSignalWatch() {
    if (gWatching.exchange(true)) return true;
    sigset_t set = StopSet();
    sigset_t previous;
    // Blocked before the thread is created, because it inherits this mask and sigwait needs its
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&thread, &attributes, &Watch, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // Without this the signals would stay blocked with no thread to take them.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        gWatching.store(false);
        return false;
    }
    pthread_setname_np(thread, "StopSignals");
    return true;
}

int StopSignalReceived() {
    return gFirstSignal.load();
}

void SetStopSignalListener(void (*listener)()) {
    std::lock_guard lock(gListenerMutex);
    gListener = listener;
    if (listener != nullptr && gFirstSignal.load() != 0) listener();
}

int StopSignalExitStatus(int signal) {
    return 128 + signal;
}

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace platform::sys
