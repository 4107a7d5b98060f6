#pragma once
// The job scheduler: parallel-for jobs over sets of element streams, run on
// the job threads. A job's elements are cut into batches (multiples of the
// stream set's batch multiple); every job thread that takes part runs the
// job function, which iterates the batches handed to it. The thread that
// waits for a job helps run it.
#include "core/Thread.h"
#include "platform/sys/CriticalSection.h"
#include "platform/sys/Event.h"
#include "platform/sys/Semaphore.h"

#include <atomic>
#include <cstdint>

namespace QZ::Jobs {

constexpr int kMaxStreams = 16;
// The name every job thread carries.
constexpr const char* kJobThreadName = "Job Manager - Job Thread";

struct Stream {
    const void* mInput;
    void* mOutput;
    uint32_t mElementSize;
};

struct StreamSet {
    StreamSet();
    // Adds a stream; its index, or -1 when the set already holds kMaxStreams.
    int AddStream(const void* input, void* output, uint32_t elementSize);

    uint32_t mElementCount;  // elements in every stream
    uint32_t mBatchMultiple; // batches are multiples of this many elements (0 counts as 1)
    int mStreamCount;
    Stream mStreams[kMaxStreams];
};

class BatchIterator;
class LocalBackend;
class ParallelForJob;

// The job function: iterates the batches handed to it and returns the
// iterator's result (BatchIterator::End).
using JobFunction = int (*)(BatchIterator* batches, void* userData);

struct JobFunctionDescriptor {
    JobFunction mFunction;
};

// One run of the job function on one thread.
class BatchIterator {
public:
    explicit BatchIterator(ParallelForJob* job);

    // Takes the first batch; false when none is left.
    bool Begin();
    // Takes the next batch; false when none is left.
    bool Next();
    // True while the iterator holds a batch.
    bool HasBatch() const { return mHasBatch; }
    // Elements in the current batch (0 without one).
    uint32_t GetElementCount() const { return mHasBatch ? mCount : 0; }
    // The current batch's first element in a stream (null without a batch, for
    // a stream index out of range, or where the stream has no such pointer).
    const void* GetInput(int stream) const;
    void* GetOutput(int stream) const;
    // Ends the iteration; the result is the number of elements this
    // iterator was handed.
    int End();

private:
    bool Take();

    ParallelForJob* mJob;
    bool mHasBatch;
    uint32_t mFirst;
    uint32_t mCount;
    uint32_t mCovered;
};

class ParallelForJob {
public:
    ParallelForJob(LocalBackend* scheduler, const JobFunctionDescriptor& function, const StreamSet& streams,
                   int priority);
    // Waits for a started job to finish.
    ~ParallelForJob();
    ParallelForJob(const ParallelForJob&) = delete;
    ParallelForJob& operator=(const ParallelForJob&) = delete;

    void SetUserData(void* userData) { mUserData = userData; }
    void* GetUserData() const { return mUserData; }
    void SetOption(uint8_t option) { mOption = option; }
    uint8_t GetOption() const { return mOption; }
    int GetPriority() const { return mPriority; }

    // Hands the job to the job threads. False when it is already running or
    // it has no scheduler or function.
    bool Start();
    // True once every batch has been processed and every run of the job
    // function has returned.
    bool IsComplete() const;
    // Waits for completion, running batches on the calling thread meanwhile.
    void Wait();

private:
    friend class BatchIterator;
    friend class LocalBackend;

    LocalBackend* mScheduler;
    JobFunctionDescriptor mFunction;
    StreamSet mStreams;
    int mPriority;
    void* mUserData;
    uint8_t mOption;
    bool mStarted;
    uint32_t mBatchSize;
    uint32_t mBatchCount;
    std::atomic<uint32_t> mNextBatch;
    std::atomic<bool> mComplete;
    int mActiveRuns; // runs of the job function in progress (scheduler lock)
    bool mQueued;    // in the scheduler's queue (scheduler lock)
    ParallelForJob* mQueueNext;
    platform::sys::Event mDone;
};

class LocalBackend {
public:
    LocalBackend();
    // Shuts the job threads down.
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // max(processors, 2) - 1.
    static int DefaultThreadCount();

    // Starts threadCount job threads (0 or less: DefaultThreadCount()).
    // False when they already run or none could be started.
    bool Start(int threadCount = 0);
    // Lets the job threads finish the queued jobs, then waits for each to end.
    void Shutdown();
    int GetThreadCount() const { return mThreadCount; }

private:
    friend class ParallelForJob;

    static uint32_t WorkerMain(void* self);
    void Enqueue(ParallelForJob* job);
    // With the lock held: the first queued job that still has batches to hand
    // out; drops finished ones from the queue.
    ParallelForJob* PickJob();
    // Runs the job function once on this thread.
    void RunOnce(ParallelForJob* job);
    // With the lock held: marks the job complete when nothing is left of it.
    void FinishIfDone(ParallelForJob* job);
    void Unqueue(ParallelForJob* job);

    platform::sys::CriticalSection mLock;
    platform::sys::Semaphore mWork;
    ParallelForJob* mQueueHead;
    ParallelForJob* mQueueTail;
    bool mStopping;
    int mThreadCount;
    ThreadObject* mThreads;
};

// The process-wide scheduler the program starts its job threads on.
LocalBackend& GetLocalBackend();

} // namespace QZ::Jobs
