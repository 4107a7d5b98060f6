/*
 * Exercises a ring-buffered stream that a worker fills from files, cutting the bytes into blocks
 * through a parse callback and queuing them on numbered ports to be taken and given back. The
 * fixture's tests write generated chunk files into a temporary folder and open them by bare name;
 * the layout recorded while generating tells what each block must hold. Drain plays the consumer,
 * and gates, events and a named pipe hold the worker at chosen points so that states in between
 * can be checked. The ring is the test's own memory and has to outlive the stream created over it.
 */
#include "files/Stream.h"

#include "core/MemoryPool.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Event.h"
#include "platform/sys/Time.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace xj::core::filesys;
using platform::sys::testing::Eventually;
using xj::core::testing::FileSysTestFolder;
using xj::core::testing::PatternBytes;
using xj::core::testing::WorkerGate;

// Test chunks: u16 total size (header included), a tag byte, a sequence
// byte, then payload bytes.
struct ChunkSpec {
    // Has to be at least 4. MakeChunks writes the four header bytes whatever this says, so a
    // smaller value would not match the bytes in the file.
    uint16_t size;
    char tag;
};
// One chunk as it lies in the generated file, header included, so that Bytes can cut the expected
// block straight out of the file image.
struct Chunk {
    uint32_t offset;
    uint32_t size;
    char tag;
};

// Appends the chunks back to back and records where each starts: sizes 8 and 12 give offsets 0 and
// 8 and a file of 20 bytes. The sequence byte wraps to 0 after 256 chunks. A null layout is
// allowed for callers that need only the bytes.
std::vector<uint8_t> MakeChunks(const std::vector<ChunkSpec>& specs, std::vector<Chunk>* layout) {
    std::vector<uint8_t> out;
    uint8_t sequence = 0;
    for (const ChunkSpec& spec : specs) {
        const uint32_t at = uint32_t(out.size());
        // Low byte first, as SizePrefixedParse puts it together again: 300 is stored as 44, 1.
        out.push_back(uint8_t(spec.size));
        out.push_back(uint8_t(spec.size >> 8));
        out.push_back(uint8_t(spec.tag));
        out.push_back(sequence++);
        const std::vector<uint8_t> payload = PatternBytes(spec.size >= 4 ? spec.size - 4 : 0, at);
        out.insert(out.end(), payload.begin(), payload.end());
        if (layout != nullptr) layout->push_back({at, spec.size, spec.tag});
    }
    return out;
}

// Varied sizes from 4 to `largest`.
std::vector<ChunkSpec> VariedChunks(int count, uint16_t largest, const char* tags = "A") {
    std::vector<ChunkSpec> specs;
    const size_t tagCount = std::strlen(tags);
    for (int i = 0; i < count; ++i)
        specs.push_back({uint16_t(4 + (i * 41 + i / 3) % (largest - 3)), tags[size_t(i) % tagCount]});
    return specs;
}

// Cuts one whole chunk from the front of the offered bytes. For a header saying 12 it waits while
// 11 bytes are there and reports a block of 12 as soon as 12 are.
int SizePrefixedParse(uint8_t* data, uint32_t available, StreamRead*, void*, ChunkTest test, void* testData,
                      uint32_t* blockSize) {
    // Has to come before the test is called and the size is read, since both look inside the four
    // header bytes.
    if (available < 4) return kParseWait;
    // A chunk the handler's test turns down gets the same answer as an incomplete one, and
    // blockSize is left unset.
    if (test != nullptr && !test(data, testData)) return kParseWait;
    const uint32_t size = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    if (available < size) return kParseWait;
    *blockSize = size;
    // An 'E' chunk is still delivered itself, but ends the read even when more bytes follow it in
    // the file.
    return data[2] == 'E' ? kParseLast : kParseBlock;
}

// Handler test on the tag byte at offset 2. It relies on the parse having checked that the header
// is complete.
bool TagTest(const uint8_t* data, void* tag) {
    return data[2] == *static_cast<const char*>(tag);
}

// Holds a copy of the block's bytes, so it can be compared after the block has gone back and its
// ring space has been refilled.
struct Received {
    int port;
    std::vector<uint8_t> bytes;
};

// Takes blocks from the ports until the stream has nothing left, keeping up
// to `hold` blocks taken before giving them back (oldest or newest first).
// Every block must lie whole inside the ring.
std::vector<Received> Drain(Stream* s, const std::vector<StreamPort*>& ports,
                            const std::vector<uint8_t>& ring, size_t hold = 0, bool newestFirst = false) {
    std::vector<Received> got;
    std::deque<std::pair<StreamPort*, StreamBlock*>> held;
    auto giveBack = [&](bool newest) {
        // Copied out before the pop, because the release below still needs the port and the block.
        auto item = newest ? held.back() : held.front();
        if (newest)
            held.pop_back();
        else
            held.pop_front();
        EXPECT_TRUE(Stream::ReleaseBlock(item.first, item.second));
    };
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    for (;;) {
        // Read before taking: once idle, every block the stream will cut is
        // already queued, so a pass that then finds none means the end. Read
        // after finding none, a fill could end in between and leave blocks.
        const bool idleBefore = Stream::GetState(s) == kStreamIdle;
        bool took = false;
        for (StreamPort* port : ports) {
            StreamBlock* b = Stream::AcquireBlock(port);
            if (b == nullptr) continue;
            took = true;
            EXPECT_GE(b->data, ring.data());
            EXPECT_LE(b->data + b->size, ring.data() + ring.size());
            got.push_back({port->GetNumber(), std::vector<uint8_t>(b->data, b->data + b->size)});
            held.push_back({port, b});
            // With hold 2 the third block taken sends one back at once: the first one taken, or
            // with newestFirst the third itself.
            while (held.size() > hold)
                giveBack(newestFirst);
        }
        if (took) continue;
        // Held blocks occupy ring space the worker may need for its next fill. They all go back
        // before another pass, otherwise the loop could wait for data that cannot arrive.
        if (!held.empty()) {
            while (!held.empty())
                giveBack(newestFirst);
            continue;
        }
        if (idleBefore) break;
        // Reached only when a pass took nothing and nothing is held, so a stream that keeps
        // delivering is not cut off by the deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the stream never finished";
            break;
        }
        platform::sys::SleepMs(0);
    }
    return got;
}

// The expected block for a chunk, cut from the file image by offset and size, header included.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& file, const Chunk& c) {
    return std::vector<uint8_t>(file.begin() + c.offset, file.begin() + c.offset + c.size);
}

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by the
// next through this folder.
class StreamTest : public ::testing::Test {
protected:
    FileSysTestFolder folder;
};

TEST(StreamReadSize, DefaultIsASixthRoundedToWholeSectors) {
    // A sixth of 2097152 is 349525, which lies between 170 and 171 sectors of 2048 bytes and is
    // rounded up to 171, or 350208. 1000 bytes still get one whole sector, while 0 stays 0.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {2097152, 350208}, {24576, 4096}, {12288, 2048}, {1000, 2048}, {0, 0}};
    for (auto [bytes, expected] : cases)
        EXPECT_EQ(Stream::DefaultReadSize(bytes), expected) << bytes;
}

// Sends 60 chunks through rings far smaller than the file, so blocks keep meeting the end of the
// ring. Each must come out in one piece and in file order, however many blocks the consumer holds
// and in whichever order it returns them.
TEST_F(StreamTest, ChunksStraddlingTheRingEndArriveWholeAndInOrder) {
    struct Case {
        uint32_t ring;
        uint32_t readSize;
        uint16_t largest;
        size_t hold;
        bool newestFirst;
    };
    // The sizes are chosen to be awkward: reads of 7 bytes do not divide a ring of 64, and in that
    // case chunk 28 is 63 bytes, one short of the whole ring.
    const Case cases[] = {
        {64, 16, 60, 0, false}, {64, 7, 64, 2, false}, {100, 0, 90, 3, true}, {257, 33, 120, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        std::vector<Chunk> layout;
        const std::vector<uint8_t> file = MakeChunks(VariedChunks(60, c.largest), &layout);
        folder.Write("chunks.bin", file);
        std::vector<uint8_t> ring(c.ring);
        Stream* s = Stream::Create(2, ring.data(), c.ring, c.readSize, SizePrefixedParse, nullptr);
        ASSERT_NE(s, nullptr);
        // Written in lower case and opened in upper case, so the chunks arrive only if the lookup
        // ignores case.
        const uint32_t id = OpenStream(s, "CHUNKS.BIN", nullptr, 0, nullptr, nullptr);
        ASSERT_NE(id, 0u);
        const std::vector<Received> got = Drain(s, {s}, ring, c.hold, c.newestFirst);
        ASSERT_EQ(got.size(), layout.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].port, 1);
            ASSERT_EQ(got[i].bytes, Bytes(file, layout[i])) << "chunk " << i;
        }
        EXPECT_EQ(Stream::GetReadState(s, id), kReadCompleted);
        EXPECT_EQ(Stream::GetReadBytes(s, id), file.size());
        // Once every block is back nothing counts as filled and the whole ring is free again,
        // while the stream's size still reports the file just read.
        EXPECT_EQ(s->GetFilledBytes(), 0u);
        EXPECT_EQ(StreamGetFreeSpace(s), c.ring);
        EXPECT_EQ(StreamGetSize(s), file.size());
        EXPECT_NE(StreamIsAtEnd(s), 0);
        Stream::Destroy(s);
    }
}

// A chunk goes to the port of the first handler that accepts it. With the tests first, A goes to
// port 2, B to port 3 and C falls through to port 1; with the catch-all first, port 1 gets
// everything.
TEST_F(StreamTest, HandlersRouteChunksToPortsInTheOrderAdded) {
    std::vector<Chunk> layout;
    // The five tags repeat six times over 30 chunks, giving 12 A, 12 B and 6 C.
    const std::vector<uint8_t> file = MakeChunks(VariedChunks(30, 40, "ABCAB"), &layout);
    folder.Write("tagged.bin", file);
    static char a = 'A', b = 'B';
    struct Case {
        const char* name;
        bool catchAllFirst;
    };
    for (const Case& c : {Case{"tests first", false}, Case{"catch-all first", true}}) {
        SCOPED_TRACE(c.name);
        // 30 chunks of at most 40 bytes come to no more than 1200, so the stream can go idle with
        // nothing taken yet.
        std::vector<uint8_t> ring(4096);
        Stream* s = Stream::Create(2, ring.data(), uint32_t(ring.size()), 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        StreamPort* p2 = StreamAddPort(s);
        StreamPort* p3 = StreamAddPort(s);
        ASSERT_TRUE(p2 && p3);
        EXPECT_EQ(p2->GetNumber(), 2);
        EXPECT_EQ(p3->GetNumber(), 3);
        EXPECT_EQ(s->GetNumber(), 1);
        if (c.catchAllFirst) {
            ASSERT_TRUE(StreamAddHandler(s, 1, nullptr, nullptr));
        }
        ASSERT_TRUE(StreamAddHandler(s, 2, TagTest, &a));
        ASSERT_TRUE(StreamAddHandler(s, 3, TagTest, &b));
        if (!c.catchAllFirst) {
            ASSERT_TRUE(StreamAddHandler(s, 1, nullptr, nullptr));
        }
        EXPECT_FALSE(StreamAddHandler(s, 4, nullptr, nullptr)) << "no such port";

        ASSERT_NE(OpenStream(s, "tagged.bin", nullptr, 0, SizePrefixedParse, nullptr), 0u);
        // Everything fits: wait until all is cut, then check what each port holds.
        ASSERT_TRUE(Eventually([&] { return Stream::GetState(s) == kStreamIdle; }))
            << "the stream never went idle";
        // Indexed by port number. Ports count from 1, the stream itself being port 1, so entry 0
        // stays empty.
        std::vector<std::vector<Chunk>> expected(4);
        for (const Chunk& chunk : layout) {
            const int port = c.catchAllFirst ? 1 : (chunk.tag == 'A' ? 2 : chunk.tag == 'B' ? 3 : 1);
            expected[size_t(port)].push_back(chunk);
        }
        StreamPort* ports[4] = {nullptr, s, p2, p3};
        for (int port = 1; port <= 3; ++port) {
            uint32_t bytes = 0;
            for (const Chunk& chunk : expected[size_t(port)])
                bytes += chunk.size;
            // Compared with the summed sizes of the blocks waiting on this port; the same call
            // gives 0 below once they have been taken.
            EXPECT_EQ(ReturnField12(ports[port]), bytes) << port;
        }
        EXPECT_EQ(s->GetFilledBytes(), file.size());
        for (int port = 1; port <= 3; ++port) {
            for (const Chunk& chunk : expected[size_t(port)]) {
                // Within a port the blocks must keep file order, even though chunks for other
                // ports lay between them.
                StreamBlock* block = Stream::AcquireBlock(ports[port]);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(block->data, block->data + block->size), Bytes(file, chunk));
                EXPECT_TRUE(Stream::ReleaseBlock(ports[port], block));
            }
            EXPECT_EQ(Stream::AcquireBlock(ports[port]), nullptr);
            EXPECT_EQ(ReturnField12(ports[port]), 0u);
        }
        EXPECT_EQ(s->GetFilledBytes(), 0u);
        Stream::Destroy(p3); // a port destroys its whole stream
    }
}

// Ten chunks of 16 bytes make a file of 160, and a ring of 64 holds four of them. The stream must
// stop there and read on only when fewer than 32 bytes are filled.
TEST_F(StreamTest, StallsWhenFullAndResumesBelowTheRefillThreshold) {
    std::vector<ChunkSpec> specs(10, ChunkSpec{16, 'A'});
    std::vector<Chunk> layout;
    const std::vector<uint8_t> file = MakeChunks(specs, &layout);
    folder.Write("even.bin", file);
    std::vector<uint8_t> ring(64);
    Stream* s = Stream::Create(2, ring.data(), 64, 16, SizePrefixedParse, nullptr);
    ASSERT_NE(s, nullptr);
    StreamSetPrimeThreshold(s, 80); // more than the ring holds: nothing is handed out yet
    StreamSetRefillThreshold(s, 32);
    const uint32_t id = OpenStream(s, "even.bin", nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(Eventually([&] { return Stream::GetState(s) == kStreamStalled; }))
        << "the stream never stalled";
    EXPECT_EQ(s->GetFilledBytes(), 64u);
    EXPECT_EQ(StreamGetFreeSpace(s), 0u);
    // Read before any block is taken, so all four blocks are still queued: 4 times 16 is 64.
    EXPECT_EQ(ReturnField12(s), 64u);
    EXPECT_EQ(Stream::GetReadBytes(s, id), 64u);
    EXPECT_EQ(Stream::GetReadState(s, id), kReadActive);
    EXPECT_EQ(Stream::AcquireBlock(s), nullptr) << "not primed";
    // Lowering the threshold to 0 lets the queued blocks out without anything more being read.
    StreamSetPrimeThreshold(s, 0);

    // Filled bytes 48 and 32 are not below the threshold: still stalled.
    for (uint32_t filled : {48u, 32u}) {
        StreamBlock* b = Stream::AcquireBlock(s);
        ASSERT_NE(b, nullptr);
        // The filled count drops when a block is taken, before it is given back: 64 becomes 48
        // with the block still in hand.
        EXPECT_EQ(s->GetFilledBytes(), filled);
        ASSERT_TRUE(Stream::ReleaseBlock(s, b));
        EXPECT_EQ(Stream::GetState(s), kStreamStalled);
        EXPECT_EQ(Stream::GetReadBytes(s, id), 64u);
    }
    EXPECT_FALSE(Stream::ReleaseBlock(s, nullptr));
    // The third take leaves 16 filled, below the threshold of 32, so giving this block back lets
    // reading go on.
    StreamBlock* b = Stream::AcquireBlock(s);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(Stream::ReleaseBlock(s, b));
    EXPECT_FALSE(Stream::ReleaseBlock(s, b)) << "given back twice";
    // Holds however fast the worker is: with 48 bytes taken and a ring of 64, at most 112 of the
    // 160 bytes can have been read.
    EXPECT_NE(Stream::GetState(s), kStreamIdle);
    const std::vector<Received> rest = Drain(s, {s}, ring);
    // Three of the ten blocks were taken above, hence seven here and the offset of 3 into the
    // layout.
    ASSERT_EQ(rest.size(), 7u);
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i].bytes, Bytes(file, layout[i + 3]));
    EXPECT_EQ(Stream::GetReadState(s, id), kReadCompleted);
    EXPECT_EQ(Stream::GetReadBytes(s, id), file.size());
    Stream::Destroy(s);
}

// Stops a stream with one read under way, another queued and a block in the consumer's hands, then
// uses the same stream for a new read.
TEST_F(StreamTest, StopTakesEverythingBackAndTheStreamIsReusable) {
    std::vector<Chunk> first, second;
    // 200 chunks of at least 4 bytes are 800 or more, over three times the ring, so this read
    // cannot have finished by the time Stop is called.
    const std::vector<uint8_t> one = MakeChunks(VariedChunks(200, 50), &first);
    const std::vector<uint8_t> two = MakeChunks(VariedChunks(40, 50, "B"), &second);
    folder.Write("one.bin", one);
    folder.Write("two.bin", two);
    std::vector<uint8_t> ring(256);
    Stream* s = Stream::Create(3, ring.data(), 256, 64, SizePrefixedParse, nullptr);
    const uint32_t id = OpenStream(s, "one.bin", nullptr, 0, nullptr, nullptr);
    const uint32_t queued = OpenStream(s, "two.bin", nullptr, 0, nullptr, nullptr);
    StreamBlock* held = nullptr;
    // The block is kept from inside the polled condition, because a further AcquireBlock would
    // take the next one instead.
    ASSERT_TRUE(Eventually([&] { return (held = Stream::AcquireBlock(s)) != nullptr; })) << "no block came";

    Stream::Stop(s);
    EXPECT_EQ(Stream::GetState(s), kStreamIdle);
    EXPECT_EQ(Stream::GetReadState(s, id), kReadNone);
    EXPECT_EQ(Stream::GetReadState(s, queued), kReadNone);
    EXPECT_EQ(Stream::GetReadBytes(s, id), 0u);
    EXPECT_EQ(Stream::AcquireBlock(s), nullptr);
    EXPECT_EQ(s->GetFilledBytes(), 0u);
    EXPECT_EQ(StreamGetFreeSpace(s), 256u);
    // The pointer is stale after Stop and is refused; only its address is passed, the block is not
    // read.
    EXPECT_FALSE(Stream::ReleaseBlock(s, held)) << "Stop took the block back";

    const uint32_t again = OpenStream(s, "two.bin", nullptr, 0, nullptr, nullptr);
    ASSERT_NE(again, 0u);
    // Only the chunks of the second file may arrive. A leftover from the stopped read would change
    // the count or the first bytes.
    const std::vector<Received> got = Drain(s, {s}, ring, 1);
    ASSERT_EQ(got.size(), second.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, Bytes(two, second[i]));
    Stream::Destroy(s);
}

// Parse callback that reports when it has been entered and then holds the worker until the test
// lets it go. It has to stay alive until the stream is destroyed, since the stream keeps a pointer
// to it.
struct BlockingParse {
    platform::sys::Event inside{true, false};
    platform::sys::Event release{true, false};
    static int Parse(uint8_t* data, uint32_t available, StreamRead* read, void* self, ChunkTest test,
                     void* testData, uint32_t* size) {
        auto* me = static_cast<BlockingParse*>(self);
        me->inside.Set();
        me->release.Wait(platform::sys::kInfinite);
        // From here it cuts like the ordinary parse, which ignores its self argument, so null will
        // do.
        return SizePrefixedParse(data, available, read, nullptr, test, testData, size);
    }
};

// Destroy has to outwait a parse that is running in the stream, and must leave open a file that
// the caller opened and queued itself.
TEST_F(StreamTest, DestroyWaitsForTheReadInProgressAndClosesOnlyItsOwnFiles) {
    const std::vector<uint8_t> file = MakeChunks(VariedChunks(50, 40), nullptr);
    folder.Write("data.bin", file);
    Request open;
    ASSERT_TRUE(open.Open("data.bin", kOpenRead));
    File* mine = open.WaitForFile();
    ASSERT_NE(mine, nullptr);

    std::vector<uint8_t> ring(128);
    // Created without a parse function, so each read brings its own.
    Stream* s = Stream::Create(2, ring.data(), 128, 32, nullptr, nullptr);
    BlockingParse parse;
    {
        // Both queued before the parse starts: it holds the stream's lock.
        WorkerGate gate;
        ASSERT_NE(StreamQueueFile(s, mine, 0, &BlockingParse::Parse, &parse), 0u);
        ASSERT_NE(OpenStream(s, "data.bin", nullptr, 0, SizePrefixedParse, nullptr), 0u);
    }
    // Destroy may start only once the worker is inside the parse; otherwise there might be nothing
    // for it to wait for.
    ASSERT_EQ(parse.inside.Wait(platform::sys::testing::kGenerousMs), 0);

    // Destroy blocks while the parse runs.
    const int before = platform::sys::BlockedWithoutDeadline();
    auto destroy = platform::sys::testing::Async([s] { Stream::Destroy(s); });
    EXPECT_TRUE(platform::sys::testing::BlocksInAWait(destroy, before)) << "the parse is still running";
    parse.release.Set();
    ASSERT_TRUE(platform::sys::testing::Finishes(destroy));

    // The caller's file is still open and readable; the caller closes it.
    uint8_t head[4] = {};
    Request read;
    // Reading the first four bytes through the same handle shows that destroying the stream did
    // not close it.
    ASSERT_TRUE(read.Read(mine, head, 0, 4));
    read.Wait();
    EXPECT_EQ(read.GetResult(), 4);
    EXPECT_EQ(0, std::memcmp(head, file.data(), 4));
    Request close;
    ASSERT_TRUE(close.SetClose(mine) && close.Issue());
    close.Wait();
}

// Two reads share the ring one after the other: every chunk of the first file comes before any of
// the second. A read is known by its full id, not only by the table entry it occupies.
TEST_F(StreamTest, ReadsAreServedInTurnAndNamedByTheirWholeId) {
    std::vector<Chunk> first, second;
    const std::vector<uint8_t> one = MakeChunks(VariedChunks(20, 30), &first);
    const std::vector<uint8_t> two = MakeChunks(VariedChunks(20, 30, "B"), &second);
    folder.Write("one.bin", one);
    folder.Write("two.bin", two);
    std::vector<uint8_t> ring(96);
    // The first argument is the number of reads the table holds, so with 2 a third open is refused
    // while both are unfinished.
    Stream* s = Stream::Create(2, ring.data(), 96, 0, SizePrefixedParse, nullptr);
    uint32_t a = 0, b = 0;
    {
        // The worker is held until the end of this scope, so the first read stays active and the
        // second queued while they are checked.
        WorkerGate gate;
        a = OpenStream(s, "one.bin", nullptr, 0, nullptr, nullptr);
        b = OpenStream(s, "two.bin", nullptr, 0, nullptr, nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a & 0xFF, b & 0xFF);
        EXPECT_EQ(OpenStream(s, "one.bin", nullptr, 0, nullptr, nullptr), 0u) << "both entries in use";
        EXPECT_EQ(Stream::GetReadState(s, a), kReadActive);
        EXPECT_EQ(Stream::GetReadState(s, b), kReadQueued);
        // The low byte of an id names the table entry. Adding 0x100 keeps the entry but changes
        // the id, so an old id cannot be mistaken for a later read in the same place.
        EXPECT_EQ(Stream::GetReadState(s, a + 0x100), kReadNone) << "same entry, other id";
        // An entry number beyond the two in the table gets kReadNone as well.
        EXPECT_EQ(Stream::GetReadState(s, 0xFF), kReadNone);
        EXPECT_EQ(Stream::GetState(s), kStreamReading);
    }
    const std::vector<Received> got = Drain(s, {s}, ring, 2);
    ASSERT_EQ(got.size(), first.size() + second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(got[i].bytes, Bytes(one, first[i]));
    for (size_t i = 0; i < second.size(); ++i)
        EXPECT_EQ(got[first.size() + i].bytes, Bytes(two, second[i]));
    EXPECT_EQ(Stream::GetReadState(s, a), kReadCompleted);
    EXPECT_EQ(Stream::GetReadState(s, b), kReadCompleted);

    // A read whose file is missing leaves the table; it took the oldest
    // completed entry.
    const uint32_t missing = OpenStream(s, "missing.bin", nullptr, 0, nullptr, nullptr);
    ASSERT_NE(missing, 0u);
    ASSERT_TRUE(Eventually([&] { return Stream::GetReadState(s, missing) == kReadNone; }))
        << "the missing file's read never left the table";
    EXPECT_EQ(Stream::GetReadState(s, a), kReadNone);
    // Only the oldest finished read gave up its entry; the newer one can still be asked about.
    EXPECT_EQ(Stream::GetReadState(s, b), kReadCompleted);
    EXPECT_EQ(Stream::GetState(s), kStreamIdle);
    Stream::Destroy(s);
}

// Dropping discards queued blocks and unfinished reads but spares blocks already taken, and the
// stream stays usable without being stopped.
TEST_F(StreamTest, DropPendingAbandonsReadsAndUntakenBlocks) {
    const std::vector<uint8_t> file = MakeChunks(VariedChunks(12, 20), nullptr);
    folder.Write("data.bin", file);
    // 12 chunks of at most 20 bytes are no more than 240, so the whole file fits and the stream
    // goes idle with everything queued.
    std::vector<uint8_t> ring(1024);
    Stream* s = Stream::Create(2, ring.data(), 1024, 0, SizePrefixedParse, nullptr);

    // Everything read, one block taken, the rest dropped.
    const uint32_t done = OpenStream(s, "data.bin", nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(Eventually([&] { return Stream::GetState(s) == kStreamIdle; }))
        << "the stream never went idle";
    StreamBlock* held = Stream::AcquireBlock(s);
    ASSERT_NE(held, nullptr);
    // Copied before the drop, so the block's bytes can be compared with themselves afterwards.
    const std::vector<uint8_t> heldBytes(held->data, held->data + held->size);
    StreamDropPending(s);
    EXPECT_EQ(ReturnField12(s), 0u);
    EXPECT_EQ(s->GetFilledBytes(), 0u);
    EXPECT_EQ(Stream::AcquireBlock(s), nullptr);
    EXPECT_EQ(Stream::GetReadState(s, done), kReadCompleted) << "a served read stays";
    EXPECT_EQ(std::vector<uint8_t>(held->data, held->data + held->size), heldBytes)
        << "taken blocks stay valid";
    EXPECT_TRUE(Stream::ReleaseBlock(s, held));

    // A read still waiting for the worker is abandoned; the stream goes on.
    uint32_t dropped = 0;
    {
        // Keeps the worker from serving the read, so the drop meets it before any of its bytes
        // have been delivered.
        WorkerGate gate;
        dropped = OpenStream(s, "data.bin", nullptr, 0, nullptr, nullptr);
        StreamDropPending(s);
        EXPECT_EQ(Stream::GetReadState(s, dropped), kReadNone);
    }
    std::vector<Chunk> layout;
    const std::vector<uint8_t> other = MakeChunks(VariedChunks(5, 20, "B"), &layout);
    folder.Write("other.bin", other);
    ASSERT_NE(OpenStream(s, "other.bin", nullptr, 0, nullptr, nullptr), 0u);
    // data.bin has A chunks and other.bin B chunks, so a block from the dropped read would show up
    // as a wrong count or wrong bytes.
    const std::vector<Received> got = Drain(s, {s}, ring);
    ASSERT_EQ(got.size(), layout.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, Bytes(other, layout[i]));
    Stream::Destroy(s);
}

// True while a thread of this process waits in the open of a pipe for its
// writer: the worker opening a read's file, held there by the pipe.
bool AThreadWaitsForAPipeWriter() {
    // With the error code given, a directory that cannot be opened yields an empty range and the
    // answer is false.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "wchan");
        std::string where;
        // wchan names the kernel function a thread sleeps in, and on Linux a blocked pipe open
        // sleeps in wait_for_partner. A thread that has just ended fails the read and is passed
        // over.
        if (in >> where && where == "wait_for_partner") return true;
    }
    return false;
}

// A fill job held while it opens its read's file (a named pipe nobody writes
// yet) is abandoned by StreamDropPending, or waited for by Stop and Destroy.
// The read, its file and its path go back when the job ends; the stream goes
// on with the next read, and everything it took from the pool comes back.
TEST_F(StreamTest, AFillHeldInItsOpenIsCancelledCleanly) {
    enum Action { kDropPending, kStop, kDestroy };
    std::vector<Chunk> layout;
    const std::vector<uint8_t> file = MakeChunks(VariedChunks(30, 40), &layout);
    folder.Write("data.bin", file);
    const std::string pipe = folder.Folder() + "/pipe.bin";
    // Opening a pipe for reading blocks until somebody opens it for writing, which holds the
    // worker for as long as the test likes.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const Action action : {kDropPending, kStop, kDestroy}) {
        SCOPED_TRACE(action);
        // Taken afresh for each action before the stream exists, so it can be compared once that
        // stream is gone.
        const int poolFree = GetPoolTotalFree(0);
        std::vector<uint8_t> ring(128);
        Stream* s = Stream::Create(2, ring.data(), 128, 32, SizePrefixedParse, nullptr);
        const uint32_t held = OpenStream(s, "pipe.bin", nullptr, 0, nullptr, nullptr);
        ASSERT_NE(held, 0u);
        // The action must not begin before the worker is really stuck in the open, or it would
        // find an ordinary queued read.
        ASSERT_TRUE(Eventually(AThreadWaitsForAPipeWriter)) << "the worker never opened the pipe";

        const int before = platform::sys::BlockedWithoutDeadline();
        auto act = platform::sys::testing::Async([s, action] {
            if (action == kDropPending) StreamDropPending(s);
            if (action == kStop) Stream::Stop(s);
            if (action == kDestroy) Stream::Destroy(s);
        });
        if (action == kDropPending) {
            // Dropping has to return while the pipe still blocks the worker, so this comes before
            // the pipe is released below.
            ASSERT_TRUE(platform::sys::testing::Finishes(act)) << "dropping waited for the fill";
            EXPECT_EQ(Stream::GetReadState(s, held), kReadNone);
        } else {
            EXPECT_TRUE(platform::sys::testing::BlocksInAWait(act, before)) << "did not wait for the fill";
        }
        // A reader-writer open never blocks and lets the worker's open end.
        const int release = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(release, 0);
        ASSERT_TRUE(platform::sys::testing::Finishes(act));
        close(release);
        // After kDestroy the stream no longer exists and s must not be used again.
        if (action != kDestroy) {
            EXPECT_EQ(Stream::GetReadState(s, held), kReadNone);
            ASSERT_NE(OpenStream(s, "data.bin", nullptr, 0, nullptr, nullptr), 0u);
            const std::vector<Received> got = Drain(s, {s}, ring, 2);
            ASSERT_EQ(got.size(), layout.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i].bytes, Bytes(file, layout[i]));
            EXPECT_EQ(Stream::GetReadState(s, held), kReadNone);
            Stream::Destroy(s);
        }
        // By now the stream has been destroyed in all three cases, so the free total must be back
        // at its starting value.
        VerifyPool(0);
        EXPECT_EQ(GetPoolTotalFree(0), poolFree);
    }
}

// Claims one byte more than it was offered, for example 17 of 16. The block would reach past the
// data read, so the read has to be dropped.
int LyingParse(uint8_t*, uint32_t available, StreamRead*, void*, ChunkTest, void*, uint32_t* size) {
    *size = available + 1;
    return kParseBlock;
}
// Gives a usable size but a result that is none of the parse answers.
int BadResultParse(uint8_t*, uint32_t, StreamRead*, void*, ChunkTest, void*, uint32_t* size) {
    *size = 1;
    return 7;
}
// Reports blocks without ever using up a byte, so cutting would go on for ever without a limit.
// The test expects 256 blocks and then the end of the read.
int EmptyBlocksParse(uint8_t*, uint32_t, StreamRead*, void*, ChunkTest, void*, uint32_t* size) {
    *size = 0;
    return kParseBlock;
}
// Cuts a block of whatever is there once the read has no more to come.
int AtEndParse(uint8_t*, uint32_t available, StreamRead* read, void*, ChunkTest, void*, uint32_t* size) {
    if (!StreamReadAtEnd(read)) return kParseWait;
    *size = available;
    return kParseLast;
}

// Queues a troublesome file and a good one on the same stream. Whatever becomes of the first, the
// second must arrive complete.
TEST_F(StreamTest, BadChunksAndBadParsesAreRefusedAndTheNextReadGoesOn) {
    std::vector<uint8_t> tooLarge = MakeChunks({{8, 'A'}, {200, 'A'}, {8, 'A'}}, nullptr);
    std::vector<uint8_t> cutShort = MakeChunks({{8, 'A'}, {12, 'A'}, {50, 'A'}}, nullptr);
    // Leaves 10 bytes of a chunk whose header says 50. The parse keeps waiting for the rest, and
    // the read ends at the end of the file with only the first two blocks cut.
    cutShort.resize(8 + 12 + 10);
    // The 'E' chunk ends the read after two blocks, so the last 8 bytes are never delivered.
    const std::vector<uint8_t> lastInMiddle = MakeChunks({{8, 'A'}, {6, 'E'}, {8, 'A'}}, nullptr);
    const std::vector<uint8_t> plain = MakeChunks({{8, 'A'}, {8, 'A'}}, nullptr);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ParseFunction parse;
        // kReadNone where the read is thrown out of the table, kReadCompleted where it ends at the
        // file's end or at a last block.
        int readState;
        size_t blocks; // delivered before the refusal or the end
    };
    const Case cases[] = {
        {"chunk larger than the ring", tooLarge, SizePrefixedParse, kReadNone, 1},
        {"chunk cut short by the file's end", cutShort, SizePrefixedParse, kReadCompleted, 2},
        {"last block before the file's end", lastInMiddle, SizePrefixedParse, kReadCompleted, 2},
        {"block larger than offered", plain, LyingParse, kReadNone, 0},
        {"result out of range", plain, BadResultParse, kReadNone, 0},
        {"empty blocks for ever", plain, EmptyBlocksParse, kReadNone, 256},
        {"whole file at its end", plain, AtEndParse, kReadCompleted, 1},
    };
    std::vector<Chunk> tailLayout;
    const std::vector<uint8_t> tail = MakeChunks({{10, 'B'}, {20, 'B'}}, &tailLayout);
    folder.Write("tail.bin", tail);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("bad.bin", c.file);
        std::vector<uint8_t> ring(64);
        Stream* s = Stream::Create(2, ring.data(), 64, 16, nullptr, nullptr);
        const uint32_t bad = OpenStream(s, "bad.bin", nullptr, 0, c.parse, nullptr);
        const uint32_t good = OpenStream(s, "tail.bin", nullptr, 0, SizePrefixedParse, nullptr);
        const std::vector<Received> got = Drain(s, {s}, ring);
        // The good file always adds two blocks after those of the bad one: for the cut short file
        // that makes 2 plus 2.
        ASSERT_EQ(got.size(), c.blocks + tailLayout.size());
        for (size_t i = 0; i < tailLayout.size(); ++i)
            EXPECT_EQ(got[c.blocks + i].bytes, Bytes(tail, tailLayout[i]));
        EXPECT_EQ(Stream::GetReadState(s, bad), c.readState);
        EXPECT_EQ(Stream::GetReadState(s, good), kReadCompleted);
        // Bytes read but never cut into a block must not stay behind as filled.
        EXPECT_EQ(s->GetFilledBytes(), 0u);
        Stream::Destroy(s);
    }
}

// A null buffer or a size of zero yields no stream. Opening without a name or queuing without a
// file returns id 0 and leaves the stream idle.
TEST(StreamCreate, RefusesAMissingBuffer) {
    uint8_t ring[16];
    EXPECT_EQ(Stream::Create(2, nullptr, 16, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(Stream::Create(2, ring, 0, 0, nullptr, nullptr), nullptr);
    // Zero as the first argument is accepted and still gives a stream.
    Stream* s = Stream::Create(0, ring, sizeof ring, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(OpenStream(s, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(StreamQueueFile(s, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(Stream::GetState(s), kStreamIdle);
    Stream::Destroy(s);
}

} // namespace
