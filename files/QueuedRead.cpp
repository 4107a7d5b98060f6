// The queued reads of the file layer: a priority queue served by the
// queued-file thread, and the completions the game thread runs.
#include "core/Console.h"
#include "core/Thread.h"
#include "files/Compression.h"
#include "files/FileInternal.h"
#include "platform/sys/CriticalSection.h"
#include "platform/sys/PauseGate.h"
#include "platform/sys/Semaphore.h"
#include "platform/sys/Time.h"

#include <vector>

int StreamingDecompressionPool = 0;

namespace {

// Allocated by the two queueing functions and owned by the queue once Enqueue accepts it;
// ServiceFileCompletions deletes it after its callbacks. On refusal the queueing function deletes
// it.
struct ReadRequest {
    // Source: an open handle, or a name on the root it was queued with.
    bFile* File = nullptr;
    std::string Name;
    // The shared pointer keeps this root alive until the request is deleted, even if the data root
    // is changed meanwhile.
    std::shared_ptr<platform::fs::Root> Root;
    uint64_t Offset = 0;
    uint32_t Size = 0;
    void* Dest = nullptr;
    int Priority = 0;
    bool Decompress = false;
    uint32_t UnpackedSize = 0;
    uint64_t Sequence = 0;
    // Completion.
    bFileReadCallback Callback = nullptr;
    bFileReadAtCallback CallbackAt = nullptr;
    void* Argument1 = nullptr;
    void* Argument2 = nullptr;
    int Result = -1;
};

struct FileQueue {
    platform::sys::CriticalSection Lock;
    platform::sys::Semaphore Wake;
    platform::sys::PauseGate Gate;
    std::vector<ReadRequest*> Queued;    // waiting for the thread
    std::vector<ReadRequest*> Completed; // read, waiting for the game thread
    // Lets the idle checks see a request that has left Queued and is not yet in Completed.
    int Reading = 0;                     // taken by the thread, not yet completed
    uint64_t NextSequence = 0;
    bool Stopping = false;
    ThreadObject* Thread = nullptr;
};

// Never destroyed: the thread may still wait on it while the program exits.
FileQueue& Queue() {
    static FileQueue* queue = new FileQueue;
    return *queue;
}

int gDefaultReadPriority = 0;

class Guard {
public:
    explicit Guard(platform::sys::CriticalSection& lock) : mLock(lock) { mLock.Enter(); }
    ~Guard() { mLock.Leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    platform::sys::CriticalSection& mLock;
};

// Runs on the queued-file thread without the queue lock. A short read counts as a failure, so the
// result is -1 or the full size: unpacked when decompressing, otherwise the size asked for.
int Perform(ReadRequest* r) {
    const int64_t got = r->File != nullptr
                            ? ReadOpenFileAt(bFileAccess::Get(r->File), r->Offset, r->Dest, r->Size)
                            : ReadNamedFileAt(r->Root, r->Name, r->Offset, r->Dest, r->Size);
    if (got != static_cast<int64_t>(r->Size)) {
        ConsolePrintf("queued read of %s failed: %d of %u bytes\n",
                      r->File != nullptr ? "a handle" : r->Name.c_str(), static_cast<int>(got), r->Size);
        return -1;
    }
    if (!r->Decompress) return static_cast<int>(r->Size);
    // The packed bytes already lie in Dest and are expanded there, so Dest needs room for
    // UnpackedSize bytes, not just for the Size that was read.
    if (!DecompressChainInPlace(r->Dest, r->UnpackedSize)) {
        ConsolePrintf("queued read of %s: damaged compressed data\n",
                      r->File != nullptr ? "a handle" : r->Name.c_str());
        return -1;
    }
    return static_cast<int>(r->UnpackedSize);
}

// Takes the queued read with the highest priority (the oldest of equals).
ReadRequest* TakeBest(FileQueue& q) {
    // Needs the lock held and at least one queued request. With priorities 0, 5, 5 and sequence
    // numbers 1, 2, 3 it takes number 2.
    size_t best = 0;
    for (size_t i = 1; i < q.Queued.size(); ++i) {
        const ReadRequest* a = q.Queued[i];
        const ReadRequest* b = q.Queued[best];
        if (a->Priority > b->Priority || (a->Priority == b->Priority && a->Sequence < b->Sequence)) best = i;
    }
    ReadRequest* r = q.Queued[best];
    q.Queued.erase(q.Queued.begin() + static_cast<std::ptrdiff_t>(best));
    return r;
}

uint32_t ThreadMain(void*) {
    FileQueue& q = Queue();
    for (;;) {
        // Each accepted request posts once and shutdown posts once more, so the thread works off
        // what is queued before a wake finds the queue empty and Stopping set.
        q.Wake.Wait();
        // Passed before a request is taken and without the lock, so a pause leaves requests in the
        // queue, where more can be added; a read already under way is finished.
        q.Gate.Pass();
        ReadRequest* r;
        {
            Guard g(q.Lock);
            if (q.Queued.empty()) {
                if (q.Stopping) return 0;
                continue;
            }
            r = TakeBest(q);
            ++q.Reading;
        }
        r->Result = Perform(r);
        // Moving the request to Completed and lowering Reading under one lock hold keeps it
        // visible to IsFileSystemIdle throughout.
        Guard g(q.Lock);
        q.Completed.push_back(r);
        --q.Reading;
    }
}

bool Enqueue(ReadRequest* r, const bFileReadParams* record) {
    int32_t limit = kFileReadLimit;
    r->Priority = gDefaultReadPriority;
    if (record != nullptr) {
        r->Priority = record->Priority;
        // A zero or negative Limit keeps kFileReadLimit.
        if (record->Limit > 0) limit = record->Limit;
        if (record->Decompress != 0) {
            if (record->UnpackedSize < static_cast<int32_t>(r->Size) || record->UnpackedSize > limit) {
                ConsolePrintf("queued read refused: unpacked size %d for %u packed bytes\n",
                              record->UnpackedSize, r->Size);
                return false;
            }
            r->Decompress = true;
            r->UnpackedSize = static_cast<uint32_t>(record->UnpackedSize);
        }
    }
    if (r->Size > static_cast<uint32_t>(limit)) {
        ConsolePrintf("queued read refused: %u bytes over the limit %d\n", r->Size, limit);
        return false;
    }
    // Counted after the last refusal and before the thread can see the request;
    // ServiceFileCompletions gives it back through ReleasePendingRead.
    if (r->File != nullptr) ++bFileAccess::Get(r->File)->PendingReads;
    FileQueue& q = Queue();
    {
        Guard g(q.Lock);
        r->Sequence = q.NextSequence++;
        q.Queued.push_back(r);
        // Started by the first request, under the lock so that two callers cannot both start one.
        // After a shutdown the next request starts a new thread.
        if (q.Thread == nullptr) {
            q.Thread = new ThreadObject;
            ThreadParameters params;
            params.mName = "QueuedFileThread";
            if (q.Thread->Begin(&ThreadMain, nullptr, &params, nullptr) == nullptr)
                FatalStop("the queued-file thread cannot be started\n");
        }
    }
    q.Wake.Post();
    return true;
}

bool UsableRead(void* dest, int size) {
    // A read of no bytes may come without a buffer.
    return size >= 0 && (dest != nullptr || size == 0);
}

} // namespace

bool bQueueFileRead(void* buffer, const char* name, uint32_t offset, int size, bFileReadCallback completion,
                    void* argument, const bFileReadParams* record) {
    if (name == nullptr || name[0] == '\0' || !UsableRead(buffer, size)) return false;
    auto* r = new ReadRequest;
    r->Name = name;
    r->Root = bGetDataRoot();
    r->Offset = offset;
    r->Size = static_cast<uint32_t>(size);
    r->Dest = buffer;
    r->Callback = completion;
    r->Argument1 = argument;
    if (!Enqueue(r, record)) {
        delete r;
        return false;
    }
    return true;
}

bool bReadFileAsync(void* block, const char* name, uint32_t offset, int length, bFileReadCallback completion,
                    void* userValue, const bFileReadParams* priority) {
    return bQueueFileRead(block, name, offset, length, completion, userValue, priority);
}

bool bFile::QueueReadAt(void* destination, bFile* file, uint32_t offset, int size,
                        bFileReadAtCallback callback, void* argument1, void* argument2) {
    if (file == nullptr || !UsableRead(destination, size)) return false;
    bFile::Impl* f = bFileAccess::Get(file);
    if (f->Mode != kFileModeRead || f->CloseRequested) return false;
    auto* r = new ReadRequest;
    r->File = file;
    r->Offset = offset;
    r->Size = static_cast<uint32_t>(size);
    r->Dest = destination;
    r->CallbackAt = callback;
    r->Argument1 = argument1;
    r->Argument2 = argument2;
    if (!Enqueue(r, nullptr)) {
        delete r;
        return false;
    }
    return true;
}

void SetDefaultReadPriority(int priority) {
    gDefaultReadPriority = priority;
}

int GetDefaultReadPriority() {
    return gDefaultReadPriority;
}

void ServiceFileCompletions() {
    FileQueue& q = Queue();
    std::vector<ReadRequest*> done;
    {
        Guard g(q.Lock);
        // Swapped out so the callbacks run without the lock and may queue further reads. Reads
        // completed meanwhile wait for the next call.
        done.swap(q.Completed);
    }
    for (ReadRequest* r : done) {
        if (r->Callback != nullptr) r->Callback(r->Argument1, r->Result);
        if (r->CallbackAt != nullptr) r->CallbackAt(r->Argument1, r->Argument2, r->Result);
        // Released after the callbacks, so the handle still counts this read as pending while they
        // run.
        if (r->File != nullptr) ReleasePendingRead(r->File);
        delete r;
    }
}

void bServiceReads() {
    ServiceFileCompletions();
}

bool HasQueuedFileReads() {
    FileQueue& q = Queue();
    Guard g(q.Lock);
    // Reads whose callbacks have yet to run do not count here, unlike in IsFileSystemIdle.
    return !q.Queued.empty() || q.Reading != 0;
}

bool IsFileSystemIdle() {
    FileQueue& q = Queue();
    Guard g(q.Lock);
    return q.Queued.empty() && q.Reading == 0 && q.Completed.empty();
}

void WaitForFileSystemIdle() {
    for (;;) {
        // Runs callbacks on the calling thread and loops because they may queue more reads. While
        // the queued-file thread is suspended, queued reads stay and this does not return.
        ServiceFileCompletions();
        if (IsFileSystemIdle()) return;
        platform::sys::SleepMs(8);
    }
}

namespace QueuedFileThread {
void Suspend() {
    Queue().Gate.Pause();
}
void Resume() {
    Queue().Gate.Resume();
}
bool IsSuspended() {
    return Queue().Gate.IsPaused();
}
} // namespace QueuedFileThread

void ShutdownAsyncLoading() {
    FileQueue& q = Queue();
    ThreadObject* thread;
    {
        Guard g(q.Lock);
        thread = q.Thread;
        if (thread == nullptr) return;
        q.Stopping = true;
    }
    // A paused thread would stay at the gate and never see Stopping, so the gate is opened before
    // the wake.
    q.Gate.Resume();
    q.Wake.Post();
    // Waited for without the lock, which the thread needs to take its remaining requests and to
    // leave.
    thread->WaitForEnd();
    delete thread;
    Guard g(q.Lock);
    q.Thread = nullptr;
    q.Stopping = false;
}
