#pragma once
// The core package's file system: device files opened by path and requests
// (open, read, close) served one at a time by the file system's own worker
// thread, highest priority first and in issue order within a priority.
//
// Paths are game paths ("MOVIES\INTRO.vp6") resolved against the data root
// without regard to case (platform/fs/Root.h). A path "big:NAME" names the
// entry NAME of an archive added to the mounted "big:" device
// (files/BigHandler.h); its device file covers just that entry.
//
// Stream reads (files/Stream.h) run on the same worker.
#include "core/Allocator.h"
#include "platform/fs/File.h"
#include "platform/sys/Event.h"
#include "platform/sys/Wait.h"

#include <cstdint>

namespace platform::fs {
class Root;
}

namespace xj::core {
class BigHandler;
}

namespace xj::core::filesys {

// Wait without a time-out.
constexpr uint32_t kNoTimeout = platform::sys::kInfinite;

// Open modes. The file system only reads; other modes fail the open.
constexpr int kOpenRead = 1;

// Request priorities: larger values are served first.
constexpr int kPriorityNormal = 0;

// Paths longer than this (terminator excluded) are refused.
constexpr uint32_t kMaxPath = 259;

class File;

namespace detail {

// A unit of work for the worker thread. While queued or running its owner
// keeps it alive; `idle` is set whenever it is neither.
struct WorkerJob {
    WorkerJob* next = nullptr;
    uint64_t order = 0;
    int priority = 0;
    bool queued = false;
    bool running = false;
    void (*run)(WorkerJob* job) = nullptr;
    void* owner = nullptr;
    platform::sys::Event idle{true, true};
};

// Queues a job (nothing happens when it is queued already; a running job may
// be queued again and then runs once more).
void Enqueue(WorkerJob* job);
// Takes a queued job off the queue: true when it was queued and will not run.
bool Cancel(WorkerJob* job);
// Waits until the job is neither queued nor running.
void WaitIdle(WorkerJob* job);

// Blocking device-file operations (the worker's own; also used by the
// archive device). Open returns null when the file cannot be opened.
File* OpenDeviceFile(const char* path);
void CloseDeviceFile(File* file);
// Reads up to `bytes` at `offset`, stopping at the file's end: the count, or
// -1 on an error.
int64_t ReadDeviceFile(File* file, uint64_t offset, void* buffer, uint32_t bytes);

// Installs the "big:" device (null: none). False when another is mounted.
bool MountBigDevice(BigHandler* handler);
void UnmountBigDevice(BigHandler* handler);

} // namespace detail

// An open file of the file system. Its size is 64-bit; for an archive entry
// it is the entry's size and offsets count from the entry's start.
class File {
public:
    uint64_t GetSize() const { return mSize; }

private:
    friend File* detail::OpenDeviceFile(const char* path);
    friend void detail::CloseDeviceFile(File* file);
    friend int64_t detail::ReadDeviceFile(File* file, uint64_t offset, void* buffer, uint32_t bytes);
    File() = default;
    ~File() = default;

    platform::fs::File mFile;
    uint64_t mBase = 0; // where the file's byte 0 lies in the native file
    uint64_t mSize = 0;
    QZ::Allocator::ICoreAllocator* mAllocator = nullptr; // the record's own
};

// A request record owned by the caller. One request is pending on a record
// at a time; the record must outlive it (the destructor waits for it).
// The callback runs on the worker thread when the request completes, before
// Wait reports completion; it must not destroy the record.
class Request {
public:
    using Callback = void (*)(Request* request, void* user);
    enum Kind { kNone = 0, kOpen = 1, kRead = 2, kClose = 3 };

    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Fill in a request without issuing it. False (nothing changed) while a
    // request is pending on this record, for a null file, a null buffer with
    // a non-zero count, or a missing or over-long path.
    bool SetOpen(const char* path, int mode, Callback callback = nullptr, void* user = nullptr,
                 int priority = kPriorityNormal);
    bool SetRead(File* file, void* buffer, uint64_t offset, uint32_t bytes, Callback callback = nullptr,
                 void* user = nullptr, int priority = kPriorityNormal);
    bool SetClose(File* file, Callback callback = nullptr, void* user = nullptr,
                  int priority = kPriorityNormal);

    // Issues the request as filled in; false when none is filled in or one is
    // pending.
    bool Issue();

    // Fill in and issue at once.
    bool Open(const char* path, int mode, Callback callback = nullptr, void* user = nullptr,
              int priority = kPriorityNormal);
    bool Read(File* file, void* buffer, uint64_t offset, uint32_t bytes, Callback callback = nullptr,
              void* user = nullptr, int priority = kPriorityNormal);

    // Waits up to timeoutMs (0 polls; kNoTimeout blocks): 1 when the request
    // has completed (or none was issued), 0 while it is pending.
    int Wait(uint32_t timeoutMs = kNoTimeout);
    // Waits for an open to complete: the device file, or null when the open
    // failed (or the request is not an open).
    File* WaitForFile();

    Kind GetKind() const { return mKind; }
    // Once complete: open and close 0 or -1; read the bytes read, or -1.
    int64_t GetResult() const { return mResult; }
    File* GetFile() const { return mFile; }

private:
    static void Run(detail::WorkerJob* job);
    bool Pending();

    detail::WorkerJob mJob;
    Kind mKind = kNone;
    int mMode = 0;
    Callback mCallback = nullptr;
    void* mUser = nullptr;
    File* mFile = nullptr;
    void* mBuffer = nullptr;
    uint64_t mOffset = 0;
    uint32_t mBytes = 0;
    int64_t mResult = 0;
    char mPath[kMaxPath + 1] = {};
};

// Queries by path, answered at once on the calling thread.
bool FileExists(const char* path);
// The file's size, or -1 when it cannot be opened.
int64_t FileSize(const char* path);

// The folder game paths resolve against (not owned; null: the current
// folder). Set it while no request is pending.
void SetDataRoot(platform::fs::Root* root);
platform::fs::Root* GetDataRoot();

// The file-system manager's allocator: device files, streams and their
// records come from it (null: the core's default allocator).
void SetAllocator(QZ::Allocator::ICoreAllocator* allocator);
QZ::Allocator::ICoreAllocator* GetAllocator();

} // namespace xj::core::filesys
