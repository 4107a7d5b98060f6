/*
 * Splits a range of elements into batches and runs a caller's function over them on worker threads
 * and on the thread that waits for the job. Start counts the batches and queues the job; workers
 * share the job at the queue's head, and each run claims batches through the atomic mNextBatch.
 * The backend's lock guards the queue and, once a job is queued, its mActiveRuns count. A job
 * completes when its batches are all claimed and no run is active.
 */
#include "core/Jobs.h"

#include "platform/sys/Time.h"

#include <algorithm>
#include <new>

namespace QZ::Jobs {

using platform::sys::kInfinite;

StreamSet::StreamSet() : mElementCount(0), mBatchMultiple(1), mStreamCount(0), mStreams{} {}

// Returns the new stream's index, which GetInput and GetOutput take, or -1 when the set is full.
int StreamSet::AddStream(const void* input, void* output, uint32_t elementSize) {
    if (mStreamCount < 0 || mStreamCount >= kMaxStreams) return -1;
    mStreams[mStreamCount] = Stream{input, output, elementSize};
    return mStreamCount++;
}

BatchIterator::BatchIterator(ParallelForJob* job)
    : mJob(job), mHasBatch(false), mFirst(0), mCount(0), mCovered(0) {}

// Claims the next batch. A failed exchange reloads index, so the loop retries with the current
// value and no two runs get the same batch. The last batch may be short: 10 elements in batches of
// 4 give counts of 4, 4 and 2.
bool BatchIterator::Take() {
    uint32_t index = mJob->mNextBatch.load();
    while (index < mJob->mBatchCount) {
        if (mJob->mNextBatch.compare_exchange_weak(index, index + 1)) {
            const uint64_t first = uint64_t(index) * mJob->mBatchSize;
            const uint64_t left = uint64_t(mJob->mStreams.mElementCount) - first;
            mFirst = uint32_t(first);
            mCount = uint32_t(std::min<uint64_t>(left, mJob->mBatchSize));
            mCovered += mCount;
            mHasBatch = true;
            return true;
        }
    }
    mHasBatch = false;
    mCount = 0;
    return false;
}

bool BatchIterator::Begin() {
    return Take();
}

bool BatchIterator::Next() {
    return Take();
}

// The address of the current batch's first element: with mFirst 8 and 16-byte elements, 128 bytes
// into the stream. Null without a batch, for a bad index or for a stream with no input.
const void* BatchIterator::GetInput(int stream) const {
    if (!mHasBatch || stream < 0 || stream >= mJob->mStreams.mStreamCount) return nullptr;
    const Stream& s = mJob->mStreams.mStreams[stream];
    if (!s.mInput) return nullptr;
    return static_cast<const uint8_t*>(s.mInput) + uint64_t(mFirst) * s.mElementSize;
}

void* BatchIterator::GetOutput(int stream) const {
    if (!mHasBatch || stream < 0 || stream >= mJob->mStreams.mStreamCount) return nullptr;
    const Stream& s = mJob->mStreams.mStreams[stream];
    if (!s.mOutput) return nullptr;
    return static_cast<uint8_t*>(s.mOutput) + uint64_t(mFirst) * s.mElementSize;
}

// Returns the elements claimed by this iterator over all its batches, not the job's total.
int BatchIterator::End() {
    mHasBatch = false;
    mCount = 0;
    return int(mCovered);
}

ParallelForJob::ParallelForJob(LocalBackend* scheduler, const JobFunctionDescriptor& function,
                               const StreamSet& streams, int priority)
    : mScheduler(scheduler), mFunction(function), mStreams(streams), mPriority(priority), mUserData(nullptr),
      mOption(0), mStarted(false), mBatchSize(1), mBatchCount(0), mNextBatch(0), mComplete(false),
      mActiveRuns(0), mQueued(false), mQueueNext(nullptr), mDone(true, false) {}

// Blocks until the job is complete, since workers hold a bare pointer to it.
ParallelForJob::~ParallelForJob() {
    Wait();
}

bool ParallelForJob::Start() {
    if (!mScheduler || !mFunction.mFunction) return false;
    // A completed job may be started again, but not one still in progress.
    if (mStarted && !mComplete.load()) return false;
    if (mStreams.mStreamCount < 0 || mStreams.mStreamCount > kMaxStreams) return false;
    mBatchSize = std::max<uint32_t>(mStreams.mBatchMultiple, 1);
    // Rounds up, so 10 elements in batches of 4 make 3 batches; the 64-bit sum cannot wrap for
    // counts near the 32-bit limit.
    mBatchCount = uint32_t((uint64_t(mStreams.mElementCount) + mBatchSize - 1) / mBatchSize);
    mNextBatch.store(0);
    mActiveRuns = 0;
    mDone.Reset();
    mComplete.store(false);
    mStarted = true;
    if (mBatchCount == 0) {
        mDone.Set();
        mComplete.store(true);
        return true;
    }
    // Must come last: a worker may run the job as soon as it is queued, so the fields above have
    // to be set by then.
    mScheduler->Enqueue(this);
    return true;
}

bool ParallelForJob::IsComplete() const {
    return !mStarted || mComplete.load(std::memory_order_acquire);
}

void ParallelForJob::Wait() {
    if (!mStarted) return;
    while (!mComplete.load(std::memory_order_acquire)) {
        LocalBackend& s = *mScheduler;
        s.mLock.Enter();
        // Counting this run under the same lock as the test keeps a worker from completing the job
        // before RunOnce begins. With no workers started, this loop runs all the batches itself.
        const bool canHelp = mQueued && mNextBatch.load() < mBatchCount;
        if (canHelp) ++mActiveRuns;
        s.mLock.Leave();
        if (canHelp) {
            s.RunOnce(this);
            s.mLock.Enter();
            --mActiveRuns;
            s.FinishIfDone(this);
            s.mLock.Leave();
            continue;
        }
        // The job threads hold the last batches. The event is set just before
        // the completion flag, so a set event means completion is imminent.
        mDone.Wait(kInfinite);
        if (!mComplete.load(std::memory_order_acquire)) platform::sys::YieldThread();
    }
}

LocalBackend::LocalBackend()
    : mWork(0), mQueueHead(nullptr), mQueueTail(nullptr), mStopping(false), mThreadCount(0),
      mThreads(nullptr) {}

LocalBackend::~LocalBackend() {
    Shutdown();
}

int LocalBackend::DefaultThreadCount() {
    // 8 processors give 7 threads, and a single processor still gives 1.
    return std::max(GetProcessorCount(), 2) - 1;
}

bool LocalBackend::Start(int threadCount) {
    if (threadCount <= 0) threadCount = DefaultThreadCount();
    mLock.Enter();
    const bool running = mThreads != nullptr;
    mLock.Leave();
    if (running) return false;
    ThreadObject* threads = new (std::nothrow) ThreadObject[threadCount];
    if (!threads) return false;
    ThreadParameters parameters;
    parameters.mName = kJobThreadName;
    int started = 0;
    for (int i = 0; i < threadCount; ++i) {
        // A slot whose Begin failed is tried again on the next pass, so the running threads fill
        // the first `started` slots without gaps. Fewer threads than asked for still count as
        // success.
        if (threads[started].Begin(&LocalBackend::WorkerMain, this, &parameters, GetThreadRunWrapper()))
            ++started;
    }
    if (started == 0) {
        delete[] threads;
        return false;
    }
    mLock.Enter();
    mStopping = false;
    mThreads = threads;
    mThreadCount = started;
    mLock.Leave();
    return true;
}

void LocalBackend::Shutdown() {
    mLock.Enter();
    ThreadObject* threads = mThreads;
    const int count = mThreadCount;
    if (threads) mStopping = true;
    mLock.Leave();
    if (!threads) return;
    // One post per worker, made after mStopping is set, so each wakes and sees the flag. The array
    // is deleted only after every thread has ended.
    mWork.Post(count);
    for (int i = 0; i < count; ++i)
        threads[i].WaitForEnd(kInfinite);
    delete[] threads;
    mLock.Enter();
    mThreads = nullptr;
    mThreadCount = 0;
    mStopping = false;
    mLock.Leave();
}

uint32_t LocalBackend::WorkerMain(void* raw) {
    LocalBackend* self = static_cast<LocalBackend*>(raw);
    for (;;) {
        self->mWork.Wait(kInfinite);
        // One wake-up drains the queue, so surplus posts merely find it empty. Stopping is checked
        // only when no job is left, which means batches still queued at shutdown are run first.
        for (;;) {
            self->mLock.Enter();
            ParallelForJob* job = self->PickJob();
            if (!job) {
                const bool stop = self->mStopping;
                self->mLock.Leave();
                if (stop) return 0;
                break;
            }
            // Counted before the lock is released, so the job cannot be completed, and then freed
            // by its owner, during RunOnce.
            ++job->mActiveRuns;
            self->mLock.Leave();
            self->RunOnce(job);
            self->mLock.Enter();
            --job->mActiveRuns;
            self->FinishIfDone(job);
            self->mLock.Leave();
        }
    }
}

void LocalBackend::Enqueue(ParallelForJob* job) {
    mLock.Enter();
    job->mQueueNext = nullptr;
    job->mQueued = true;
    if (mQueueTail)
        mQueueTail->mQueueNext = job;
    else
        mQueueHead = job;
    mQueueTail = job;
    const int wake = mThreadCount;
    mLock.Leave();
    // With no threads nothing is posted; the job then waits for its owner's Wait or for a worker
    // woken by a later post.
    if (wake > 0) mWork.Post(wake);
}

// Call with the lock held. The job returned stays at the head so that several workers can share
// it. After FinishIfDone the job is not touched again, because its owner may already have freed
// it.
ParallelForJob* LocalBackend::PickJob() {
    while (ParallelForJob* job = mQueueHead) {
        if (job->mNextBatch.load() < job->mBatchCount) return job;
        // Every batch is handed out: the job leaves the queue.
        Unqueue(job);
        FinishIfDone(job);
    }
    return nullptr;
}

// Call with the lock held. Harmless to repeat, as PickJob and FinishIfDone may both unqueue the
// same job. If the job was last, its predecessor becomes the tail, or null when the queue empties.
void LocalBackend::Unqueue(ParallelForJob* job) {
    if (!job->mQueued) return;
    ParallelForJob** link = &mQueueHead;
    ParallelForJob* previous = nullptr;
    while (*link && *link != job) {
        previous = *link;
        link = &(*link)->mQueueNext;
    }
    if (*link) {
        *link = job->mQueueNext;
        if (mQueueTail == job) mQueueTail = previous;
    }
    job->mQueueNext = nullptr;
    job->mQueued = false;
}

// Runs without the lock, so other threads can join the job meanwhile. If the function returns with
// batches unclaimed, the job stays queued and is run again.
void LocalBackend::RunOnce(ParallelForJob* job) {
    BatchIterator batches(job);
    job->mFunction.mFunction(&batches, job->mUserData);
}

void LocalBackend::FinishIfDone(ParallelForJob* job) {
    // Needs the lock. When two runs share the final batches, the first to end sees mActiveRuns at
    // 1 and returns; the second sees 0 and completes the job.
    if (job->mComplete.load() || job->mActiveRuns != 0 || job->mNextBatch.load() < job->mBatchCount) return;
    Unqueue(job);
    // The completion flag is the last thing written to the job: its owner may
    // free it as soon as the flag reads true.
    job->mDone.Set();
    job->mComplete.store(true, std::memory_order_release);
}

// Built on first use but not started; at program exit its destructor joins any running workers.
LocalBackend& GetLocalBackend() {
    static LocalBackend backend;
    return backend;
}

} // namespace QZ::Jobs
