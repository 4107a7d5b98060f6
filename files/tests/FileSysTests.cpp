/*
 * Runs the request-based file layer against a temporary folder. A test fills in a Request, waits
 * on it, then takes the File or the numeric result from it; Open and Read queue the request
 * themselves, while a close is filled in by SetClose and queued by Issue. The File from an open is
 * handed to later reads and is closed by a request of its own. Where order or timing matters, a
 * WorkerGate holds the worker so that requests stay queued until the scene is set.
 */
#include "files/FileSys.h"

#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Event.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace xj::core::filesys;
using xj::core::testing::FileSysTestFolder;
using xj::core::testing::PatternBytes;
using xj::core::testing::WorkerGate;

class FileSysTest : public ::testing::Test {
protected:
    FileSysTestFolder folder;
};

TEST_F(FileSysTest, OpenReadCloseThroughRequests) {
    const std::vector<uint8_t> bytes = PatternBytes(10000);
    folder.Write("Movies/Intro.vp6", bytes);

    Request open;
    ASSERT_TRUE(open.Open("MOVIES\\INTRO.VP6", kOpenRead));
    File* file = open.WaitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(open.Wait(0), 1);
    EXPECT_EQ(file->GetSize(), 10000u);

    struct Case {
        uint64_t offset;
        uint32_t bytes;
        int64_t expected;
    };
    // In the 10000-byte file a read is cut at the end: 100 bytes from 9990 give 10. Starting at or
    // past the end succeeds with a count of 0, and 1 << 40 would become offset 0 if it were cut to
    // 32 bits.
    const Case cases[] = {{0, 100, 100}, {9990, 100, 10}, {10000, 5, 0}, {1ull << 40, 5, 0}, {5000, 0, 0}};
    for (const Case& c : cases) {
        // One byte more than asked for, so that the 0xEE at the index of the count can be checked
        // even after a full read.
        std::vector<uint8_t> buffer(c.bytes + 1, 0xEE);
        Request read;
        ASSERT_TRUE(read.Read(file, buffer.data(), c.offset, c.bytes));
        EXPECT_EQ(read.Wait(), 1);
        ASSERT_EQ(read.GetResult(), c.expected) << c.offset;
        // With an expected count of 0 the offset may lie far outside bytes, so the compare then
        // starts at its beginning.
        EXPECT_EQ(0,
                  std::memcmp(buffer.data(), bytes.data() + (c.expected ? c.offset : 0), size_t(c.expected)));
        EXPECT_EQ(buffer[size_t(c.expected)], 0xEE) << "read past the count";
    }

    Request close;
    ASSERT_TRUE(close.SetClose(file));
    ASSERT_TRUE(close.Issue());
    EXPECT_EQ(close.Wait(), 1);
    EXPECT_EQ(close.GetResult(), 0);
}

TEST_F(FileSysTest, FailedOpensAndRefusedRequests) {
    folder.Write("data.bin", PatternBytes(10));
    struct Case {
        const char* path;
        int mode;
    };
    // Open accepts these and they fail when served: the request completes with a null file and a
    // result of -1.
    const Case failing[] = {{"missing.bin", kOpenRead},
                            {"data.bin", 2},
                            {"..\\outside.bin", kOpenRead},
                            {"big:data.bin", kOpenRead}};
    for (const Case& c : failing) {
        Request open;
        ASSERT_TRUE(open.Open(c.path, c.mode));
        EXPECT_EQ(open.WaitForFile(), nullptr) << c.path;
        EXPECT_EQ(open.GetResult(), -1);
    }

    // Refusals at the call itself leave the record idle, so one record can go through them all and
    // still have nothing to wait for.
    Request r;
    EXPECT_FALSE(r.Open(nullptr, kOpenRead));
    EXPECT_FALSE(r.Open("", kOpenRead));
    EXPECT_FALSE(r.Open(std::string(kMaxPath + 1, 'a').c_str(), kOpenRead));
    EXPECT_FALSE(r.Read(nullptr, nullptr, 0, 0));
    EXPECT_FALSE(r.SetClose(nullptr));
    EXPECT_FALSE(r.Issue()) << "nothing filled in";
    EXPECT_EQ(r.Wait(0), 1) << "nothing pending";

    // The path is matched without regard to case; the queries agree with opens.
    EXPECT_TRUE(FileExists("DATA.BIN"));
    EXPECT_EQ(FileSize("Data.Bin"), 10);
    EXPECT_FALSE(FileExists("missing.bin"));
    EXPECT_EQ(FileSize("missing.bin"), -1);
}

TEST_F(FileSysTest, SizesAndOffsetsBeyondFourGigabytes) {
    // 5368709124 bytes. The tail starts at 5368709120, which cut to 32 bits would be 1073741824,
    // so a narrowed offset could not find TAIL.
    const uint64_t size = (5ull << 30) + 4;
    folder.WriteSparse("huge.dat", size, {'T', 'A', 'I', 'L'});
    EXPECT_EQ(FileSize("huge.dat"), int64_t(size));

    Request open;
    ASSERT_TRUE(open.Open("huge.dat", kOpenRead));
    File* file = open.WaitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), size);
    char tail[8] = {};
    Request read;
    ASSERT_TRUE(read.Read(file, tail, size - 4, sizeof tail));
    read.Wait();
    EXPECT_EQ(read.GetResult(), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    Request close;
    ASSERT_TRUE(close.SetClose(file) && close.Issue());
    close.Wait();
}

TEST_F(FileSysTest, HigherPrioritiesFirstThenIssueOrder) {
    folder.Write("data.bin", PatternBytes(64));
    std::vector<std::string> served; // touched by the worker only until all have completed
    auto record = [](Request*, void* user) {
        auto* pair = static_cast<std::pair<std::vector<std::string>*, std::string>*>(user);
        pair->first->push_back(pair->second);
    };
    struct Item {
        std::string tag;
        int priority;
    };
    const std::vector<Item> items = {{"p0", 0}, {"p5a", 5}, {"m1", -1}, {"p5b", 5}, {"p2", 2}};
    // Filled completely before an address is taken, since a growing vector would move the pairs
    // that the queued requests point to.
    std::vector<std::pair<std::vector<std::string>*, std::string>> users;
    for (const Item& item : items)
        users.push_back({&served, item.tag});
    std::vector<Request> requests(items.size());
    {
        // Without the gate the worker could serve p0 before the others were queued, and the order
        // would prove nothing.
        WorkerGate gate;
        for (size_t i = 0; i < items.size(); ++i) {
            ASSERT_TRUE(requests[i].Open("data.bin", kOpenRead, +record, &users[i], items[i].priority));
            EXPECT_EQ(requests[i].Wait(0), 0) << "the worker is held";
        }
        EXPECT_FALSE(requests[0].Open("data.bin", kOpenRead)) << "a record holds one request at a time";
    }
    for (Request& r : requests)
        ASSERT_NE(r.WaitForFile(), nullptr);
    EXPECT_EQ(served, (std::vector<std::string>{"p5a", "p5b", "p2", "p0", "m1"}));
    for (Request& r : requests) {
        Request close;
        ASSERT_TRUE(close.SetClose(r.GetFile()) && close.Issue());
        close.Wait();
    }
}

TEST_F(FileSysTest, WaitTimesOutOnTheClockAndPollsWithZero) {
    folder.Write("data.bin", PatternBytes(64));
    platform::sys::testing::ManualClockScope clock;
    Request open;
    {
        WorkerGate gate;
        ASSERT_TRUE(open.Open("data.bin", kOpenRead));
        EXPECT_EQ(open.Wait(0), 0);

        auto timed = platform::sys::testing::Async([&] { return open.Wait(250); });
        // The clock must not move before the waiter is on it, or the 250 ms would be counted from
        // a later start.
        ASSERT_TRUE(clock.AwaitWaiters(1));
        EXPECT_EQ(clock.AdvanceAndSettle(249), 1) << "woke before its time";
        EXPECT_TRUE(platform::sys::testing::StillRunning(timed));
        clock.clock().AdvanceMs(1);
        ASSERT_TRUE(platform::sys::testing::Finishes(timed));
        // 0 means the time ran out; the request itself stays queued and can be waited on again.
        EXPECT_EQ(timed.get(), 0);

        // A wait without time-out returns once the request is served.
        auto blocking = platform::sys::testing::Async([&] { return open.Wait(); });
        gate.Release();
        ASSERT_TRUE(platform::sys::testing::Finishes(blocking));
        EXPECT_EQ(blocking.get(), 1);
    }
    File* file = open.WaitForFile();
    ASSERT_NE(file, nullptr);
    Request close;
    ASSERT_TRUE(close.SetClose(file) && close.Issue());
    EXPECT_EQ(close.Wait(), 1);
}

TEST_F(FileSysTest, DestroyingAQueuedRequestTakesItOffTheQueue) {
    folder.Write("data.bin", PatternBytes(64));
    bool ran = false;
    {
        WorkerGate gate;
        // On the heap, so that it can be destroyed while the gate still keeps it queued.
        auto* r = new Request;
        ASSERT_TRUE(r->Open(
            "data.bin", kOpenRead, [](Request*, void* ran) { *static_cast<bool*>(ran) = true; }, &ran));
        delete r; // still queued: taken off the queue, never served
    }
    Request probe;
    // Same priority but issued later, so by the time the probe is done a surviving r would have
    // run and set the flag.
    ASSERT_TRUE(probe.Open("data.bin", kOpenRead)); // served after where r stood
    File* file = probe.WaitForFile();
    EXPECT_FALSE(ran);
    Request close;
    ASSERT_TRUE(close.SetClose(file) && close.Issue());
    close.Wait();
}

} // namespace
