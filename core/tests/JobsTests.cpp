/*
 * Runs parallel-for jobs on a LocalBackend, with job threads and without any, and checks that each
 * element is handled once. JobFixture owns the arrays and binds them as streams; the job function
 * works through its batches and leaves its counts in Work; ExpectEveryElementOnce compares the two
 * afterwards. Several threads may run the same job function at once, so the shared counts are
 * atomic. Results may be read only after the job is complete, and a fixture must outlive its run
 * because the streams point into its vectors.
 */
#include "core/Jobs.h"

#include "platform/sys/Cpu.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using namespace QZ::Jobs;
using platform::sys::testing::kGenerous;

// Per-job record handed to the job function as user data.
struct Work {
    uint32_t batchMultiple = 1;
    // Points at the fixture's counters, one per element, so a skipped element shows as 0 and a
    // repeated one as 2.
    std::vector<std::atomic<int>>* visits = nullptr;
    // Sum of the End() results over all calls of the job function; it has to come to the element
    // count.
    std::atomic<int> covered{0};
    std::atomic<int> badBatches{0};
};

// Element i: output = input * 3, plus a visit count per element.
int TripleJob(BatchIterator* it, void* userData) {
    auto* work = static_cast<Work*>(userData);
    for (it->Begin(); it->HasBatch(); it->Next()) {
        const uint32_t n = it->GetElementCount();
        const auto* in = static_cast<const int32_t*>(it->GetInput(0));
        auto* out = static_cast<int32_t*>(it->GetOutput(0));
        // Stream 1 holds each element's own position, which tells where in the whole job this
        // batch lies. With multiple 7, a batch starting at element 14 reads index[0] == 14, and 14
        // % 7 is 0.
        auto* index = static_cast<const uint32_t*>(it->GetInput(1));
        if (n == 0 || !in || !out || !index) {
            // Counted here and checked later by the test thread. The continue still runs Next(),
            // so the loop moves on to the following batch.
            work->badBatches.fetch_add(1);
            continue;
        }
        // Every batch but the last is a whole multiple, and starts on one.
        if (index[0] % work->batchMultiple != 0) work->badBatches.fetch_add(1);
        for (uint32_t k = 0; k < n; ++k) {
            out[k] = in[k] * 3;
            (*work->visits)[index[k]].fetch_add(1);
        }
    }
    const int result = it->End();
    work->covered.fetch_add(result);
    return result;
}

// One job with all the storage it works on. The job is declared last and so destroyed first, while
// the arrays and Work it was given still exist. The object must stay at one address, since
// work.visits and the streams point into it.
struct JobFixture {
    JobFixture(LocalBackend* scheduler, uint32_t count, uint32_t multiple)
        : input(count), output(count, -1), index(count), visits(count) {
        for (uint32_t i = 0; i < count; ++i) {
            // Values start at -500, so both signs are covered: 1000 elements give -500 to 499. The
            // outputs start at -1, which is not a multiple of 3, so an element that was not
            // written cannot pass.
            input[i] = int32_t(i) - 500;
            index[i] = i;
        }
        work.batchMultiple = multiple;
        work.visits = &visits;
        streams.mElementCount = count;
        streams.mBatchMultiple = multiple;
        // AddStream returns the stream's number; 0 and 1 are the numbers TripleJob passes to
        // GetInput and GetOutput.
        EXPECT_EQ(streams.AddStream(input.data(), output.data(), sizeof(int32_t)), 0);
        EXPECT_EQ(streams.AddStream(index.data(), nullptr, sizeof(uint32_t)), 1);
        job = std::make_unique<ParallelForJob>(scheduler, JobFunctionDescriptor{TripleJob}, streams, 3);
        job->SetUserData(&work);
        job->SetOption(1);
    }
    // The output values are plain integers read without a lock, so call this only once the job is
    // complete. ASSERT_EQ stops at the first wrong element, but it leaves only this method and not
    // the calling test.
    void ExpectEveryElementOnce() {
        EXPECT_EQ(work.badBatches.load(), 0);
        EXPECT_EQ(work.covered.load(), int(input.size()));
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_EQ(visits[i].load(), 1) << "element " << i;
            ASSERT_EQ(output[i], input[i] * 3) << "element " << i;
        }
    }
    std::vector<int32_t> input, output;
    std::vector<uint32_t> index;
    std::vector<std::atomic<int>> visits;
    Work work;
    StreamSet streams;
    std::unique_ptr<ParallelForJob> job;
};

// Watches the job without calling Wait(), which would let the calling thread do the work itself;
// here the job threads have to finish it. A job that hangs gives false after kGenerous.
bool PollUntilComplete(ParallelForJob& job) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!job.IsComplete()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(JobsTest, ConcurrentJobsProcessEveryElementExactlyOnce) {
    LocalBackend scheduler;
    ASSERT_TRUE(scheduler.Start(3));
    EXPECT_EQ(scheduler.GetThreadCount(), 3);
    // Sizes that are and are not multiples of the batch multiple.
    const std::pair<uint32_t, uint32_t> shapes[] = {{1000, 7}, {4096, 64}, {333, 1}, {5, 16}, {0, 4}};
    // {5, 16} has fewer elements than one multiple, and {0, 4} has none but must still become
    // complete.
    std::vector<std::unique_ptr<JobFixture>> jobs;
    for (auto [count, multiple] : shapes) {
        // Each job is started before any is waited for, so that several can be under way on the
        // three threads together.
        jobs.push_back(std::make_unique<JobFixture>(&scheduler, count, multiple));
        ASSERT_TRUE(jobs.back()->job->Start());
    }
    for (auto& j : jobs)
        ASSERT_TRUE(PollUntilComplete(*j->job));
    for (auto& j : jobs) {
        SCOPED_TRACE(j->input.size());
        j->ExpectEveryElementOnce();
    }
    // A finished job can run again.
    JobFixture& again = *jobs[2];
    // The second run adds to the same counters: without the reset the 333 elements would each read
    // 2 and covered would be 666. The outputs still hold the first run's results, so it is the
    // visit counts that prove the second run.
    for (auto& v : again.visits)
        v.store(0);
    again.work.covered.store(0);
    ASSERT_TRUE(again.job->Start());
    auto waiter = platform::sys::testing::Async([&] { again.job->Wait(); });
    ASSERT_TRUE(platform::sys::testing::Finishes(waiter));
    EXPECT_TRUE(again.job->IsComplete());
    again.ExpectEveryElementOnce();
    scheduler.Shutdown();
    EXPECT_EQ(scheduler.GetThreadCount(), 0);
}

TEST(JobsTest, WaitingThreadRunsTheJobWithoutJobThreads) {
    LocalBackend idle; // never started
    // 257 is 32 × 8 + 1, so one element is left over after the whole multiples.
    JobFixture j(&idle, 257, 8);
    EXPECT_TRUE(j.job->IsComplete()); // not started: nothing pending
    ASSERT_TRUE(j.job->Start());
    // Certain only because no job thread exists to take the job up; with a started scheduler it
    // could already be done.
    EXPECT_FALSE(j.job->IsComplete());
    EXPECT_FALSE(j.job->Start()); // already running
    auto waiter = platform::sys::testing::Async([&] { j.job->Wait(); });
    ASSERT_TRUE(platform::sys::testing::Finishes(waiter));
    EXPECT_TRUE(j.job->IsComplete());
    j.ExpectEveryElementOnce();
}

// Every job thread holds the job until all of them have joined in, so each
// one is seen; after Shutdown each has ended.
struct Gathering {
    // Guards threads and names. expected is set before the job starts and only read after that,
    // and timedOut is atomic.
    std::mutex m;
    std::condition_variable cv;
    std::set<ThreadHandle> threads;
    std::vector<std::string> names;
    size_t expected = 0;
    std::atomic<bool> timedOut{false};
};

// The first threads to arrive sleep in wait_for, which gives up the mutex, until the last expected
// one has inserted itself. Batches after that find the set full and pass straight through. If too
// few threads come, the wait ends after kGenerous, timedOut is set and the job still runs to its
// end.
int GatherJob(BatchIterator* it, void* userData) {
    auto* g = static_cast<Gathering*>(userData);
    for (it->Begin(); it->HasBatch(); it->Next()) {
        std::unique_lock<std::mutex> lock(g->m);
        ThreadHandle self = GetThreadHandle();
        if (g->threads.insert(self).second) {
            // Taken once per thread, on its first batch, so that the thread object can still be
            // asked for its state after Shutdown. The test gives this reference back.
            self->AddRef();
            char name[64];
            self->GetName(name, sizeof name);
            g->names.push_back(name);
        }
        g->cv.notify_all();
        if (!g->cv.wait_for(lock, kGenerous, [&] { return g->threads.size() >= g->expected; }))
            g->timedOut.store(true);
    }
    return it->End();
}

TEST(JobsTest, NamedJobThreadsAndShutdownJoinsEveryOne) {
    LocalBackend scheduler;
    ASSERT_TRUE(scheduler.Start(3));
    EXPECT_FALSE(scheduler.Start(2)); // already running
    Gathering g;
    g.expected = 3;
    StreamSet streams;
    streams.mElementCount = 64;
    ParallelForJob job(&scheduler, JobFunctionDescriptor{GatherJob}, streams, 0);
    job.SetUserData(&g);
    ASSERT_TRUE(job.Start());
    // Polling keeps the test thread out of the job; inside Wait() it could run batches and appear
    // in the set as a further thread.
    ASSERT_TRUE(PollUntilComplete(job));
    EXPECT_FALSE(g.timedOut.load());
    ASSERT_EQ(g.threads.size(), 3u);
    for (const std::string& name : g.names)
        EXPECT_EQ(name, "Job Manager - Job Thread");
    scheduler.Shutdown();
    for (ThreadHandle t : g.threads) {
        EXPECT_EQ(t->GetState(), platform::sys::Thread::kEnded);
        t->Release();
    }
    // The scheduler can be started again after a shutdown.
    ASSERT_TRUE(scheduler.Start(1));
    JobFixture j(&scheduler, 100, 10);
    ASSERT_TRUE(j.job->Start());
    ASSERT_TRUE(PollUntilComplete(*j.job));
    j.ExpectEveryElementOnce();
}

TEST(JobsTest, StreamSetHoldsSixteenStreams) {
    StreamSet set;
    EXPECT_EQ(set.mElementCount, 0u);
    EXPECT_EQ(set.mBatchMultiple, 1u);
    int dummy[kMaxStreams] = {};
    for (int i = 0; i < kMaxStreams; ++i)
        EXPECT_EQ(set.AddStream(&dummy[i], &dummy[i], 4), i);
    // One stream too many gives -1 and leaves the count as it was.
    EXPECT_EQ(set.AddStream(dummy, dummy, 4), -1);
    EXPECT_EQ(set.mStreamCount, kMaxStreams);
}

TEST(JobsTest, IteratorAccessOutsideABatchIsRefused) {
    StreamSet streams;
    int32_t data[4] = {};
    streams.mElementCount = 4;
    streams.AddStream(data, data, 4);
    LocalBackend idle;
    ParallelForJob job(&idle, JobFunctionDescriptor{TripleJob}, streams, 0);
    BatchIterator it(&job); // job not started: no batches
    EXPECT_FALSE(it.Begin());
    EXPECT_EQ(it.GetElementCount(), 0u);
    EXPECT_EQ(it.GetInput(0), nullptr);
    EXPECT_EQ(it.GetOutput(-1), nullptr);
    EXPECT_EQ(it.End(), 0);
    // A job without a function or without a scheduler can be built, but Start() refuses it.
    ParallelForJob noFunction(&idle, JobFunctionDescriptor{nullptr}, streams, 0);
    EXPECT_FALSE(noFunction.Start());
    ParallelForJob noScheduler(nullptr, JobFunctionDescriptor{TripleJob}, streams, 0);
    EXPECT_FALSE(noScheduler.Start());
}

TEST(JobsTest, DefaultThreadCountIsProcessorsLessOneAtLeastOne) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {8, 7}};
    for (auto [processors, threads] : cases) {
        platform::sys::SetProcessorCountOverride(processors);
        EXPECT_EQ(LocalBackend::DefaultThreadCount(), threads) << processors;
    }
    // The last case's count of 8 would otherwise still be set for tests that run later in this
    // process.
    platform::sys::SetProcessorCountOverride(0);
    EXPECT_EQ(std::strcmp(kJobThreadName, "Job Manager - Job Thread"), 0);
}

} // namespace
