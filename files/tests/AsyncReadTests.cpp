/*
 * Checks queued file reads from request to completion, using small files written to a test data
 * folder. The data arrive in the background, but a callback waits until a service call on the game
 * thread runs it. Tests that look between the two steps use WaitForReads for the data and then
 * service the callbacks; the others call WaitForFileSystemIdle, which does both. Callbacks report
 * through a Done or Pair passed as their argument, or through global lists that a test clears
 * before use. The last test covers deferred callbacks, which go through the same service call but
 * need no file.
 */
#include "files/bFile.h"

#include "files/Compression.h"
#include "files/ResourceFile.h"
#include "files/tests/FileTestSupport.h"
#include "files/tests/support/CodecWriters.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using BundleTest::Bytes;
using FileTest::DataFolderTest;
using FileTest::WaitForReads;

using AsyncReadTest = DataFolderTest;

// The count is kept beside the result so that a completion that has not run differs from one that
// reported 0, and a second run shows up too.
struct Done {
    int calls = 0;
    int result = 0;
};

void Record(void* argument, int result) {
    auto* d = static_cast<Done*>(argument);
    ++d->calls;
    d->result = result;
}

std::vector<std::string> gOrder;
// The one argument carries the label of the read, so the list it is added to has to be global.
void RecordOrder(void* argument, int) {
    gOrder.push_back(static_cast<const char*>(argument));
}

TEST_F(AsyncReadTest, CompletionsRunOnlyWhenTheGameThreadServices) {
    Write("GLOBAL/DATA.BIN", "0123456789");
    char buf[4] = {};
    Done done;
    // Offset 3 and size 4 select "3456" from the ten digits. The path differs from the written one
    // in case and in its separator, and has to reach the same file.
    ASSERT_TRUE(bQueueFileRead(buf, "global\\data.bin", 3, 4, &Record, &done, nullptr));
    ASSERT_TRUE(WaitForReads());
    EXPECT_EQ(std::string(buf, 4), "3456"); // the data are there already...
    EXPECT_EQ(done.calls, 0);               // ...but the completion waits
    EXPECT_FALSE(IsFileSystemIdle());
    ServiceResourceLoading();
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 4);
    EXPECT_TRUE(IsFileSystemIdle());
    // Servicing again must not deliver the same completion twice.
    ServiceFileCompletions();
    EXPECT_EQ(done.calls, 1);
}

TEST_F(AsyncReadTest, ReadsAreServedInPriorityOrder) {
    Write("A.BIN", std::string(64, 'a'));
    char buf[6][8];
    // The default priority outlives this test, so the old value is put back at the end.
    const int oldDefault = GetDefaultReadPriority();
    SetDefaultReadPriority(3);
    gOrder.clear();
    // With the thread running, "p0" could be served before the others are queued. Holding it back
    // until all six are in the queue leaves the order to priority alone.
    QueuedFileThread::Suspend();
    struct Read {
        const char* name;
        int priority; // -1: no record, the default priority (3)
    };
    // Sorted from high to low this gives 9, 5, 5, 3, 2, 0, with "default" between the fives and
    // "p2". The two reads of priority 5 keep the order in which they were queued, "p5a" first.
    const Read reads[] = {{"p0", 0}, {"p5a", 5}, {"default", -1}, {"p2", 2}, {"p5b", 5}, {"p9", 9}};
    for (int i = 0; i < 6; ++i) {
        const bFileReadParams record = {reads[i].priority, kFileReadLimit, 0, 0};
        ASSERT_TRUE(bQueueFileRead(buf[i], "A.BIN", 0, 8, &RecordOrder, const_cast<char*>(reads[i].name),
                                   reads[i].priority < 0 ? nullptr : &record));
    }
    EXPECT_TRUE(QueuedFileThread::IsSuspended());
    QueuedFileThread::Resume();
    ASSERT_TRUE(WaitForReads());
    EXPECT_TRUE(gOrder.empty());
    WaitForFileSystemIdle();
    EXPECT_EQ(gOrder, (std::vector<std::string>{"p9", "p5a", "p5b", "default", "p2", "p0"}));
    SetDefaultReadPriority(oldDefault);
}

TEST_F(AsyncReadTest, ReadsWithADecompressionRecordYieldTheUnpackedBytes) {
    const Bytes data = CodecTest::Mixed(20000, 7);
    const Bytes chain = CodecTest::MakeChain(data, 4096);
    // The packed size has to be the smaller one: a request that unpacks to less than it reads is
    // refused, and equal sizes could not show which of the two the completion reports.
    ASSERT_LT(chain.size(), data.size());
    // The packed section sits at offset 100 of the stream file.
    Bytes file(100 + chain.size(), 0xEE);
    std::copy(chain.begin(), chain.end(), file.begin() + 100);
    Write("TRACKS/STREAML2RA.BUN", file);

    std::vector<uint8_t> section(data.size());
    Done done;
    const bFileReadParams record = {5, kFileReadLimit, 1, static_cast<int32_t>(data.size())};
    // The size passed here counts packed bytes, while the result counts unpacked ones. The
    // destination has room for the unpacked data and no more, so the packed bytes get no extra
    // space from the caller.
    ASSERT_TRUE(bQueueFileRead(section.data(), "TRACKS\\STREAML2RA.BUN", 100, static_cast<int>(chain.size()),
                               &Record, &done, &record));
    WaitForFileSystemIdle();
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, static_cast<int>(data.size()));
    EXPECT_EQ(section, data);
}

TEST_F(AsyncReadTest, BadReadsCompleteWithAFailure) {
    const Bytes data = CodecTest::TextLike(6000, 3);
    const Bytes chain = CodecTest::MakeChain(data, 2048);
    Bytes damaged = chain;
    damaged[0] = 'X'; // bad magic
    Bytes looping = chain;
    looping[12] = 0; // a packed size of 0 would never move the walk on
    looping[13] = looping[14] = looping[15] = 0;
    Write("GOOD.BIN", chain);
    Write("DAMAGED.BIN", damaged);
    Write("LOOP.BIN", looping);
    // The first 100 bytes serve two cases: a plain read that asks for 200, and a chain that is cut
    // off before its end.
    Write("SHORT.BIN", Bytes(chain.begin(), chain.begin() + 100));
    const int packed = static_cast<int>(chain.size());
    const int unpacked = static_cast<int>(data.size());
    struct Case {
        const char* what;
        const char* file;
        int size;
        int unpackedSize; // 0: a plain read
    };
    // These requests are accepted when queued, and the failure arrives later as a result of -1.
    // The two "stated" cases use an intact chain and miss its real size of 6000 by one byte either
    // way.
    const Case cases[] = {
        {"missing file", "NONE.BIN", 10, 0},
        {"file shorter than the read", "SHORT.BIN", 200, 0},
        {"bad magic", "DAMAGED.BIN", packed, unpacked},
        {"chain that does not move on", "LOOP.BIN", packed, unpacked},
        {"output larger than stated", "GOOD.BIN", packed, unpacked - 1},
        {"output smaller than stated", "GOOD.BIN", packed, unpacked + 1},
        {"truncated chain", "SHORT.BIN", 100, unpacked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guard bytes after the destination catch any write past it.
        std::vector<uint8_t> buf(static_cast<size_t>(std::max(c.size, c.unpackedSize)) + 64, 0xCD);
        // The destination counts as the larger of the two sizes. With 5999 bytes stated for 6000
        // bytes of output, index 5999 is already a guard byte, so an overrun of one byte is
        // caught.
        const size_t used = static_cast<size_t>(std::max(c.size, c.unpackedSize));
        const bFileReadParams record = {0, kFileReadLimit, 1, c.unpackedSize};
        Done done;
        ASSERT_TRUE(bQueueFileRead(buf.data(), c.file, 0, c.size, &Record, &done,
                                   c.unpackedSize != 0 ? &record : nullptr));
        WaitForFileSystemIdle();
        EXPECT_EQ(done.calls, 1);
        EXPECT_EQ(done.result, -1);
        for (size_t i = used; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xCD) << i;
    }
}

TEST_F(AsyncReadTest, UnusableRequestsAreRefusedAtOnce) {
    Write("A.BIN", "abc");
    char buf[8];
    Done done;
    // Eight bytes are requested below: this record says they unpack to 4, and the next one sets a
    // limit of 4.
    const bFileReadParams packedLarger = {0, kFileReadLimit, 1, 4};
    const bFileReadParams overLimit = {0, 4, 0, 0};
    EXPECT_FALSE(bQueueFileRead(buf, "A.BIN", 0, 8, &Record, &done, &packedLarger));
    EXPECT_FALSE(bQueueFileRead(buf, "A.BIN", 0, 8, &Record, &done, &overLimit));
    EXPECT_FALSE(bQueueFileRead(buf, "A.BIN", 0, -1, &Record, &done, nullptr));
    EXPECT_FALSE(bQueueFileRead(nullptr, "A.BIN", 0, 3, &Record, &done, nullptr));
    EXPECT_FALSE(bQueueFileRead(buf, nullptr, 0, 3, &Record, &done, nullptr));
    EXPECT_FALSE(bFile::QueueReadAt(buf, nullptr, 0, 3, nullptr, nullptr, nullptr));
    // Waiting first gives a wrongly queued read time to complete, so a count of 0 shows that a
    // refusal is reported by the return value alone.
    WaitForFileSystemIdle();
    EXPECT_EQ(done.calls, 0);
}

struct Pair {
    std::vector<std::string> seen;
};

TEST_F(AsyncReadTest, QueuedReadsOnAHandleOutliveItsClose) {
    Write("PACK.BIN", "HEADER--entry-one--entry-two");
    bFile* f = bOpen("pack.bin", kFileModeRead);
    ASSERT_NE(f, nullptr);
    char a[9] = {}, b[9] = {};
    Pair pair;
    // A failed read has a negative result, which would turn into a huge string length; it is
    // recorded as an empty string instead.
    auto cb = [](void* one, void* two, int result) {
        static_cast<Pair*>(one)->seen.push_back(
            std::string(static_cast<char*>(two), result > 0 ? result : 0));
    };
    // "HEADER--" takes bytes 0 to 7, so the first entry is 8 to 16 and the second 19 to 27, the
    // end of the file. The buffer is passed twice, as destination and as the callback's second
    // argument.
    ASSERT_TRUE(bFile::QueueReadAt(a, f, 8, 9, cb, &pair, a));
    ASSERT_TRUE(bFile::QueueReadAt(b, f, 19, 9, cb, &pair, b));
    bClose(f); // only marked: two reads are pending
    WaitForFileSystemIdle();
    EXPECT_EQ(pair.seen, (std::vector<std::string>{"entry-one", "entry-two"}));
}

TEST_F(AsyncReadTest, ShutdownLetsQueuedReadsFinishAndALaterReadStartsAgain) {
    Write("A.BIN", "abcdef");
    char buf[3];
    Done first, second;
    // Suspending keeps the read pending until shutdown begins. Shutdown then has to lift the
    // suspension and serve the read before it returns.
    QueuedFileThread::Suspend();
    ASSERT_TRUE(bQueueFileRead(buf, "A.BIN", 0, 3, &Record, &first, nullptr));
    ShutdownAsyncLoading();
    EXPECT_FALSE(QueuedFileThread::IsSuspended());
    EXPECT_FALSE(HasQueuedFileReads());
    EXPECT_EQ(first.calls, 0); // still waits for the game thread
    ServiceFileCompletions();
    EXPECT_EQ(first.result, 3);
    // Reuses the buffer at offset 3, so "def" can come only from this second read.
    ASSERT_TRUE(bQueueFileRead(buf, "A.BIN", 3, 3, &Record, &second, nullptr));
    WaitForFileSystemIdle();
    EXPECT_EQ(second.result, 3);
    EXPECT_EQ(std::string(buf, 3), "def");
}

// Deferred callbacks.
std::vector<std::string> gCalls;
void Named(void* argument) {
    gCalls.push_back(static_cast<const char*>(argument));
}
// Queues from inside a running callback. Without a third argument, or with true, the new callback
// waits for the next service; with false it joins the current pass, behind those already queued.
void QueuesMore(void*) {
    gCalls.push_back("outer");
    QueueDeferredCallback(&Named, const_cast<char*>("next pass"));
    QueueDeferredCallback(&Named, const_cast<char*>("following pass"), true);
    QueueDeferredCallback(&Named, const_cast<char*>("same pass"), false);
}

TEST_F(AsyncReadTest, DeferredCallbacksRunAtTheNextServiceAndNeverInsideTheCaller) {
    gCalls.clear();
    QueueDeferredCallback(&QueuesMore, nullptr);
    QueueDeferredCallback(&Named, const_cast<char*>("second"), false);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(HasPendingResourceLoads());
    ServiceResourceLoading();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"outer", "second", "same pass"}));
    gCalls.clear();
    ServiceResourceLoading();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"next pass", "following pass"}));
    EXPECT_FALSE(HasPendingResourceLoads());
}

} // namespace
