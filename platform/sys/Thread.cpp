/*
 * Runs a function on a detached pthread that holds at its start until Resume, with its settings,
 * state and exit code kept in an Impl under one mutex. Create starts the system thread; Run waits
 * there for the state to leave kNotStarted, applies pending settings, calls the entry and then
 * publishes the exit code together with kEnded. A detached thread cannot be joined, so WaitForEnd
 * relies on that state change. Threads not made by Create are adopted on their first call to
 * Current and released by a thread-local holder.
 */
#include "platform/sys/Thread.h"
#include "platform/sys/Cpu.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::sys {

// m guards the fields that change after creation, while refs is atomic so that AddRef and Release
// need no lock. The condition variable serves two waits, the new thread's for Resume and
// WaitForEnd's for kEnded.
struct Thread::Impl {
    std::atomic<int> refs{1};
    std::mutex m;
    std::condition_variable cv;
    Entry entry = nullptr;
    void* argument = nullptr;
    pthread_t handle{};
    pid_t tid = 0;
    bool created = false; // a thread made by Create (not an adopted one)
    State state = kNotStarted;
    uint32_t exitCode = 0;
    char name[kMaxNameLength + 1] = {};
    // Set when a name is kept and cleared once it is handed to the system, so a name given before
    // the start waits here for Run.
    bool nameDirty = false;
    int priority = 0;
    bool priorityDirty = false;
    int idealProcessor = -1;
};

namespace {

// Holds no reference itself; the running thread's own reference, or the one in tAdopted, keeps the
// object alive.
thread_local Thread* tCurrent = nullptr;

// Drops the Thread of a thread that was not created here when it exits.
struct AdoptedHolder {
    Thread* thread = nullptr;
    ~AdoptedHolder() {
        if (thread) thread->Release();
    }
};
thread_local AdoptedHolder tAdopted;

// Nice values run the other way, lower being more favoured: 2 becomes -10, -2 becomes 10, and 15
// becomes -75, which is clamped to -20.
int NiceFor(int priority) {
    return std::clamp(-priority * 5, -20, 19);
}

// The system refuses a name that is too long instead of cutting it, so it is shortened first.
void ApplyOsName(pthread_t handle, const char* name) {
    char shortName[Thread::kOsNameLength + 1];
    std::strncpy(shortName, name, Thread::kOsNameLength);
    shortName[Thread::kOsNameLength] = '\0';
    pthread_setname_np(handle, shortName); // best effort
}

} // namespace

Thread::Thread(Impl* impl) : impl_(impl) {}
Thread::~Thread() {
    delete impl_;
}

// With impl_->m held, from the thread itself or once its id is known: hands
// pending settings to the system. Failures (no privilege) are ignored.
void Thread::ApplySettings() {
    if (impl_->nameDirty) {
        ApplyOsName(impl_->handle, impl_->name);
        impl_->nameDirty = false;
    }
    // After Resume the state is kRunning even if the new thread has not stored its tid yet. The
    // flag then stays set, and Run applies the priority when it gets the lock.
    if (impl_->priorityDirty && impl_->tid != 0) {
        setpriority(PRIO_PROCESS, id_t(impl_->tid), NiceFor(impl_->priority));
        impl_->priorityDirty = false;
    }
}

void* Thread::Run(void* raw) {
    Thread* self = static_cast<Thread*>(raw);
    Impl* impl = self->impl_;
    tCurrent = self;
    Entry entry;
    void* argument;
    {
        std::unique_lock<std::mutex> lock(impl->m);
        impl->tid = gettid();
        while (impl->state == kNotStarted)
            impl->cv.wait(lock);
        self->ApplySettings();
        entry = impl->entry;
        argument = impl->argument;
    }
    const uint32_t code = entry(argument);
    {
        std::lock_guard<std::mutex> lock(impl->m);
        // Written under the same lock as kEnded, so whoever returns from WaitForEnd reads the
        // final code.
        impl->exitCode = code;
        impl->state = kEnded;
        impl->cv.notify_all();
    }
    tCurrent = nullptr;
    // May delete the object if the other references are gone, so the mutex inside it must be
    // unlocked by now and self not touched afterwards.
    self->Release();
    return nullptr;
}

Thread* Thread::Create(Entry entry, void* argument, uint32_t stackSize) {
    if (!entry) return nullptr;
    Impl* impl = new (std::nothrow) Impl;
    if (!impl) return nullptr;
    Thread* thread = new (std::nothrow) Thread(impl);
    if (!thread) {
        delete impl;
        return nullptr;
    }
    impl->entry = entry;
    impl->argument = argument;
    impl->created = true;
    impl->refs.store(2); // the caller's and the running thread's

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        // Deleted directly on the failure paths: refs is already 2, but no thread exists to give
        // back the second reference.
        delete thread;
        return nullptr;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        const long pageSize = sysconf(_SC_PAGESIZE);
        const size_t page = pageSize > 0 ? size_t(pageSize) : 4096u;
        const size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
        // Rounds up to whole pages, as the system may refuse other sizes: with 4096-byte pages
        // 200000 becomes 200704. The first test keeps the rounding sum from wrapping.
        if (size > SIZE_MAX - page ||
            pthread_attr_setstacksize(&attr, (size + page - 1) / page * page) != 0) {
            pthread_attr_destroy(&attr);
            delete thread;
            return nullptr;
        }
    }
    // The handle is written before the new thread can read it: it waits for
    // Resume under the lock held here.
    int rc;
    {
        std::lock_guard<std::mutex> lock(impl->m);
        rc = pthread_create(&impl->handle, &attr, &Thread::Run, thread);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

// For an adopted thread the single reference belongs to tAdopted and goes at thread exit, so a
// caller that keeps the pointer longer must AddRef. Null means an allocation failed, and the next
// call tries again.
Thread* Thread::Current() {
    if (tCurrent) return tCurrent;
    Impl* impl = new (std::nothrow) Impl;
    Thread* thread = impl ? new (std::nothrow) Thread(impl) : nullptr;
    if (!thread) {
        delete impl;
        return nullptr;
    }
    impl->handle = pthread_self();
    impl->tid = gettid();
    impl->state = kRunning;
    tCurrent = thread;
    tAdopted.thread = thread;
    return thread;
}

void Thread::AddRef() {
    impl_->refs.fetch_add(1);
}

void Thread::Release() {
    // fetch_sub returns the value before the subtraction, so 1 marks the last reference.
    if (impl_->refs.fetch_sub(1) == 1) delete this;
}

bool Thread::Resume() {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (!impl_->created || impl_->state != kNotStarted) return false;
    impl_->state = kRunning;
    impl_->cv.notify_all();
    return true;
}

void Thread::SetName(const char* name) {
    std::lock_guard<std::mutex> lock(impl_->m);
    std::strncpy(impl_->name, name ? name : "", kMaxNameLength);
    impl_->name[kMaxNameLength] = '\0';
    impl_->nameDirty = true;
    // A suspended thread takes the name itself when it starts; an ended
    // one has no system thread left to name.
    if (impl_->state == kRunning) ApplySettings();
}

void Thread::GetName(char* out, uint32_t size) {
    if (!out || size == 0) return;
    std::lock_guard<std::mutex> lock(impl_->m);
    std::strncpy(out, impl_->name, size - 1);
    out[size - 1] = '\0';
}

void Thread::SetPriority(int priority) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->priority = priority;
    impl_->priorityDirty = true;
    if (impl_->state == kRunning) ApplySettings();
}

int Thread::GetPriority() {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->priority;
}

int Thread::SetIdealProcessor(int processor) {
    const int count = ProcessorCount();
    // With 4 processors, 6 is stored as 2 and -3 as -1. A count below 1 is taken as 1 to avoid
    // dividing by zero. The value is only kept, not passed to the system.
    const int value = processor < 0 ? -1 : processor % (count > 0 ? count : 1);
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->idealProcessor = value;
    return value;
}

int Thread::GetIdealProcessor() {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->idealProcessor;
}

Thread::State Thread::GetState() {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->state;
}

// Only Run sets kEnded, so a wait on an adopted thread can end only by time-out.
int Thread::WaitForEnd(uint32_t deadlineMs) {
    Waiter waiter(impl_->m, impl_->cv, deadlineMs);
    std::unique_lock<std::mutex> lock(impl_->m);
    while (impl_->state != kEnded) {
        if (!waiter.Block(lock)) return -2;
    }
    return 0;
}

uint32_t Thread::GetExitCode() {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->exitCode;
}

} // namespace platform::sys
