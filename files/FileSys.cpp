/*
 * Runs file opens, reads and closes on one worker thread, in priority order. A request is filled
 * by a Set call and issued; its job is linked into the worker's list, and Run does the work
 * through the device functions, stores the result and calls the callback. Paths starting with
 * "big:" are looked up in the mounted archive handler, others are opened below the data root. The
 * existence and size queries bypass the worker and open the file on the calling thread.
 */
#include "files/FileSys.h"

#include "core/Console.h"
#include "files/BigHandler.h"
#include "platform/fs/Path.h"
#include "platform/fs/Root.h"
#include "platform/sys/Mutex.h"
#include "platform/sys/Semaphore.h"
#include "platform/sys/Thread.h"

#include <atomic>
#include <cstring>
#include <new>

namespace xj::core::filesys {

namespace {

// The worker: one thread taking jobs off a list kept in priority order.
struct Worker {
    // Guards the list, the thread pointer and each job's queued and running flags.
    platform::sys::Mutex lock;
    platform::sys::Semaphore wake{0};
    detail::WorkerJob* head = nullptr;
    uint64_t order = 0;
    platform::sys::Thread* thread = nullptr;
};

Worker& TheWorker() {
    // Never destroyed: the thread may still wait on it while the program ends.
    static Worker* worker = new Worker;
    return *worker;
}

uint32_t WorkerMain(void* argument) {
    Worker& w = *static_cast<Worker*>(argument);
    for (;;) {
        w.wake.Wait();
        w.lock.Lock();
        detail::WorkerJob* job = w.head;
        // Cancelling unlinks a job but leaves its semaphore count behind, so a wake can find the
        // list empty.
        if (job == nullptr) {
            w.lock.Unlock();
            continue;
        }
        w.head = job->next;
        job->next = nullptr;
        job->queued = false;
        job->running = true;
        w.lock.Unlock();

        // Run without the lock, so other threads can queue and cancel jobs during slow file work.
        job->run(job);

        w.lock.Lock();
        job->running = false;
        // A job queued again while it ran is still busy; its waiters are released after the later
        // run or a cancel.
        if (!job->queued) job->idle.Set();
        w.lock.Unlock();
    }
    return 0;
}

std::atomic<platform::fs::Root*> gRoot{nullptr};
std::atomic<QZ::Allocator::ICoreAllocator*> gAllocator{nullptr};

platform::sys::Mutex& DeviceLock() {
    static platform::sys::Mutex* lock = new platform::sys::Mutex;
    return *lock;
}
BigHandler* gBigDevice = nullptr; // under DeviceLock

bool IsBigPath(const char* path) {
    return platform::fs::FoldEqual(std::string_view(path, strnlen(path, 4)), "big:");
}

bool CopyPath(char* out, const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    // A path of exactly kMaxPath characters fits with its terminator; a longer one measures
    // kMaxPath + 1 and is refused, not cut short.
    const size_t n = strnlen(path, kMaxPath + 1);
    if (n > kMaxPath) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

} // namespace

namespace detail {

void Enqueue(WorkerJob* job) {
    Worker& w = TheWorker();
    w.lock.Lock();
    // The thread starts with the first job. Checking under the lock keeps two callers from
    // creating two workers.
    if (w.thread == nullptr) {
        w.thread = platform::sys::Thread::Create(WorkerMain, &w);
        if (w.thread == nullptr) FatalStop("filesys: the worker thread could not be created\n");
        w.thread->SetName("FileSystemWorker");
        w.thread->Resume();
    }
    // A job has a single next link, so it can be in the list only once; a second call leaves its
    // place unchanged.
    if (job->queued) {
        w.lock.Unlock();
        return;
    }
    job->queued = true;
    job->idle.Reset();
    job->order = ++w.order;
    WorkerJob** at = &w.head;
    // Walks past equal priorities too, so equals run first in, first out. With 5, 3, 3 queued, a 4
    // goes after the 5 and another 3 goes last.
    while (*at != nullptr && (*at)->priority >= job->priority)
        at = &(*at)->next;
    job->next = *at;
    *at = job;
    w.lock.Unlock();
    w.wake.Post(1);
}

// Takes a job off the list before it starts and returns true. A job already running is not stopped
// and gives false, so a caller about to free it must also wait for idle.
bool Cancel(WorkerJob* job) {
    Worker& w = TheWorker();
    w.lock.Lock();
    bool removed = false;
    if (job->queued) {
        for (WorkerJob** at = &w.head; *at != nullptr; at = &(*at)->next) {
            if (*at == job) {
                *at = job->next;
                break;
            }
        }
        job->next = nullptr;
        job->queued = false;
        // When the job is also running, the worker sets idle once that run ends.
        if (!job->running) job->idle.Set();
        removed = true;
    }
    w.lock.Unlock();
    return removed;
}

void WaitIdle(WorkerJob* job) {
    job->idle.Wait(kNoTimeout);
}

// Opens a plain file or an archive entry as a byte window: base and size bound the entry, while a
// plain file has base 0 and its full size. Returns null on failure. The result must go back
// through CloseDeviceFile, which returns the memory to the allocator it came from.
File* OpenDeviceFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    platform::fs::Root* root = GetDataRoot();
    platform::fs::File native;
    uint64_t base = 0;
    uint64_t size = 0;
    if (IsBigPath(path)) {
        char archive[kMaxPath + 1];
        bool found = false;
        // The archive name and entry range are copied out under the lock, so the slower open below
        // does not hold up mounting.
        DeviceLock().Lock();
        if (gBigDevice != nullptr)
            found = gBigDevice->LocateEntry(path + 4, archive, sizeof archive, &base, &size);
        DeviceLock().Unlock();
        if (!found) return nullptr;
        native = root->Open(archive, platform::fs::OpenMode::Read);
        if (!native.IsOpen()) return nullptr;
        // An archive cut short since its header was read gives no entry.
        const int64_t total = native.Size();
        if (total < 0 || uint64_t(total) < base || uint64_t(total) - base < size) {
            ConsolePrintf("filesys: archive %s is shorter than its entry %s\n", archive, path);
            return nullptr;
        }
    } else {
        native = root->Open(path, platform::fs::OpenMode::Read);
        if (!native.IsOpen()) return nullptr;
        const int64_t total = native.Size();
        if (total < 0) return nullptr;
        size = uint64_t(total);
    }
    QZ::Allocator::ICoreAllocator* allocator = GetAllocator();
    void* memory = allocator->Alloc(sizeof(File), "filesys device file", 0, alignof(File), 0);
    if (memory == nullptr) return nullptr;
    File* file = new (memory) File;
    file->mAllocator = allocator;
    file->mFile = std::move(native);
    file->mBase = base;
    file->mSize = size;
    return file;
}

void CloseDeviceFile(File* file) {
    if (file == nullptr) return;
    file->mFile.Close();
    // Fetched before the destructor runs, because the pointer lives in the object being destroyed.
    QZ::Allocator::ICoreAllocator* allocator = file->mAllocator;
    file->~File();
    allocator->Free(file, sizeof(File));
}

// Reads relative to the window's start and cuts the count at its end: with base 1000 and size 100,
// 20 bytes at offset 90 become 10 bytes at 1090. Reading at or past the end gives 0, not an error.
int64_t ReadDeviceFile(File* file, uint64_t offset, void* buffer, uint32_t bytes) {
    if (file == nullptr) return -1;
    if (offset >= file->mSize || bytes == 0) return 0;
    const uint64_t left = file->mSize - offset;
    const uint32_t count = left < bytes ? uint32_t(left) : bytes;
    if (count != 0 && buffer == nullptr) return -1;
    const uint64_t at = file->mBase + offset;
    if (at > uint64_t(INT64_MAX)) return -1;
    return file->mFile.ReadAt(int64_t(at), buffer, count);
}

bool MountBigDevice(BigHandler* handler) {
    DeviceLock().Lock();
    // One handler at a time: mounting the same one again succeeds, a different one is refused
    // until the first is unmounted.
    const bool ok = gBigDevice == nullptr || gBigDevice == handler;
    if (ok) gBigDevice = handler;
    DeviceLock().Unlock();
    return ok;
}

void UnmountBigDevice(BigHandler* handler) {
    DeviceLock().Lock();
    // A handler that is not the mounted one changes nothing, so one whose mount was refused cannot
    // remove another's.
    if (gBigDevice == handler) gBigDevice = nullptr;
    DeviceLock().Unlock();
}

} // namespace detail

// ---------------------------------------------------------------------------
// Requests

Request::Request() {
    mJob.run = &Request::Run;
    mJob.owner = this;
}

// Drops a queued job or waits out a running one, since the worker holds a pointer into this
// object. The callback must not destroy its own request: idle is set only after the callback
// returns, so the wait would never end.
Request::~Request() {
    detail::Cancel(&mJob);
    detail::WaitIdle(&mJob);
}

bool Request::Pending() {
    return !mJob.idle.IsSet();
}

bool Request::SetOpen(const char* path, int mode, Callback callback, void* user, int priority) {
    if (Pending()) return false;
    // Copied to a local buffer first, so a refused path leaves the request's previous setup
    // intact.
    char copy[kMaxPath + 1];
    if (!CopyPath(copy, path)) return false;
    std::memcpy(mPath, copy, sizeof mPath);
    mKind = kOpen;
    mMode = mode;
    mCallback = callback;
    mUser = user;
    mFile = nullptr;
    mJob.priority = priority;
    mResult = 0;
    return true;
}

bool Request::SetRead(File* file, void* buffer, uint64_t offset, uint32_t bytes, Callback callback,
                      void* user, int priority) {
    if (Pending() || file == nullptr || (buffer == nullptr && bytes != 0)) return false;
    mKind = kRead;
    mFile = file;
    mBuffer = buffer;
    mOffset = offset;
    mBytes = bytes;
    mCallback = callback;
    mUser = user;
    mJob.priority = priority;
    mResult = 0;
    return true;
}

bool Request::SetClose(File* file, Callback callback, void* user, int priority) {
    if (Pending() || file == nullptr) return false;
    mKind = kClose;
    mFile = file;
    mCallback = callback;
    mUser = user;
    mJob.priority = priority;
    mResult = 0;
    return true;
}

bool Request::Issue() {
    // A finished request keeps its kind and fields, so it can be issued again without another Set
    // call.
    if (mKind == kNone || Pending()) return false;
    detail::Enqueue(&mJob);
    return true;
}

bool Request::Open(const char* path, int mode, Callback callback, void* user, int priority) {
    return SetOpen(path, mode, callback, user, priority) && Issue();
}

bool Request::Read(File* file, void* buffer, uint64_t offset, uint32_t bytes, Callback callback, void* user,
                   int priority) {
    return SetRead(file, buffer, offset, bytes, callback, user, priority) && Issue();
}

int Request::Wait(uint32_t timeoutMs) {
    // The event's 0 means it was signalled; it is turned into 1 here, and a timeout into 0.
    return mJob.idle.Wait(timeoutMs) == 0 ? 1 : 0;
}

File* Request::WaitForFile() {
    Wait(kNoTimeout);
    // A read or close request also has a file field, but only an open hands one out; a failed open
    // leaves it null.
    return mKind == kOpen ? mFile : nullptr;
}

void Request::Run(detail::WorkerJob* job) {
    Request* r = static_cast<Request*>(job->owner);
    switch (r->mKind) {
    case kOpen:
        // Any mode other than kOpenRead fails without touching the disk.
        r->mFile = r->mMode == kOpenRead ? detail::OpenDeviceFile(r->mPath) : nullptr;
        if (r->mFile == nullptr) ConsolePrintf("filesys: cannot open %s (mode %d)\n", r->mPath, r->mMode);
        r->mResult = r->mFile != nullptr ? 0 : -1;
        break;
    case kRead:
        r->mResult = detail::ReadDeviceFile(r->mFile, r->mOffset, r->mBuffer, r->mBytes);
        break;
    case kClose:
        detail::CloseDeviceFile(r->mFile);
        r->mFile = nullptr;
        r->mResult = 0;
        break;
    case kNone:
        break;
    }
    // Called on the worker thread with the result already stored, so a slow callback delays every
    // queued job. The request still counts as pending here, and issuing it again from the callback
    // is refused.
    if (r->mCallback != nullptr) r->mCallback(r, r->mUser);
}

// ---------------------------------------------------------------------------
// Queries and settings

bool FileExists(const char* path) {
    File* file = detail::OpenDeviceFile(path);
    if (file == nullptr) return false;
    detail::CloseDeviceFile(file);
    return true;
}

int64_t FileSize(const char* path) {
    File* file = detail::OpenDeviceFile(path);
    if (file == nullptr) return -1;
    // Taken before closing, which frees the object.
    const uint64_t size = file->GetSize();
    detail::CloseDeviceFile(file);
    return size > uint64_t(INT64_MAX) ? -1 : int64_t(size);
}

void SetDataRoot(platform::fs::Root* root) {
    // The pointer is kept, not owned: the root must outlive its use here. Null brings back the
    // fallback on the current directory.
    gRoot.store(root);
}

platform::fs::Root* GetDataRoot() {
    platform::fs::Root* root = gRoot.load();
    if (root != nullptr) return root;
    static platform::fs::Root* current = new platform::fs::Root(".");
    return current;
}

void SetAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    // Affects later opens only; each open file remembers the allocator it was made with.
    gAllocator.store(allocator);
}

QZ::Allocator::ICoreAllocator* GetAllocator() {
    QZ::Allocator::ICoreAllocator* a = gAllocator.load();
    return a != nullptr ? a : QZ::Allocator::GetDefaultCoreAllocator();
}

} // namespace xj::core::filesys
