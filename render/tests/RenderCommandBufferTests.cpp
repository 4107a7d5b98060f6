/*
 * Tests the command buffer that stores records, each a header with a callback followed by a
 * payload, and runs them in order. Push copies a record into the storage given by Reset, Execute
 * runs published records on the caller, and Drain returns once the buffer is closed and all its
 * records have run. The tests supply the storage themselves, so they can look at the copied bytes
 * and at the memory around them. The last test pushes on one thread while another drains.
 */
#include "platform/sys/Thread.h"
#include "render/device/RenderCommandBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The header comes first, so the record pointer handed to the callback can be cast straight to
// Probe.
struct Probe {
    RenderCommand header;
    uint32_t value;
};

std::vector<uint32_t> gRan;
void Record(void* record) {
    gRan.push_back(static_cast<Probe*>(record)->value);
}

TEST(RenderCommandBuffer, RecordsTakeTheirLengthRoundedUpTo16) {
    alignas(16) static uint8_t storage[256];
    // The length is raised to the next multiple of 16, not to the nearest: 33 takes 48, because 32
    // would be too small.
    const struct { uint32_t length, takes; } cases[] = {{8, 16}, {12, 16}, {16, 16}, {28, 32}, {33, 48}};
    for (const auto& c : cases) {
        RenderCommandBuffer b;
        b.Init();
        b.Reset(storage, sizeof storage);
        alignas(16) uint8_t record[64];
        // Each byte gets a different value, 0x40 to 0x7F, so a shifted copy would show.
        for (uint32_t i = 0; i < sizeof record; ++i)
            record[i] = uint8_t(0x40 + i);
        ASSERT_TRUE(b.Push(record, &Record, c.length));
        EXPECT_EQ(b.Used(), c.takes) << "length " << c.length;
        RenderCommand header;
        std::memcpy(&header, storage, sizeof header);
        // The record's own header bytes belonged to that pattern, so these values must have been
        // written by Push.
        EXPECT_EQ(header.size, c.takes);
        EXPECT_EQ(header.callback, &Record);
        // The payload arrives byte for byte up to the caller's length.
        for (uint32_t i = sizeof header; i < c.length; ++i)
            EXPECT_EQ(storage[i], record[i]) << "length " << c.length << " byte " << i;
    }
}

TEST(RenderCommandBuffer, WithoutStorageARecordRunsAtOnceOnTheCaller) {
    RenderCommandBuffer b;
    b.Init();
    EXPECT_TRUE(b.IsClosed());
    EXPECT_TRUE(b.IsDone());
    // Static, because only a lambda without captures converts to a plain callback pointer.
    static Probe* seen = nullptr;
    // The null callback and the size 0xABCD are marks: a Push that filled in the header would
    // replace them.
    Probe p{{nullptr, 0xABCD}, 7};
    b.Push(
        &p, [](void* r) { seen = static_cast<Probe*>(r); }, sizeof p);
    EXPECT_EQ(seen, &p); // the caller's own record, no copy
    EXPECT_EQ(p.header.callback, nullptr);
    EXPECT_EQ(p.header.size, 0xABCDu); // header untouched
    EXPECT_EQ(b.Written(), 0u);
    b.Drain(); // returns at once
}

TEST(RenderCommandBuffer, ExecuteRunsAtMostWhatIsPublished) {
    alignas(16) static uint8_t storage[512];
    RenderCommandBuffer b;
    b.Init();
    b.Reset(storage, sizeof storage);
    gRan.clear();
    for (uint32_t i = 0; i < 3; ++i) {
        Probe p{{}, i};
        b.Push(&p, &Record, sizeof p);
    }
    b.Execute(0);
    EXPECT_TRUE(gRan.empty());
    b.Execute(2);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{0, 1}));
    // One record is left and the limit is higher, so Execute has to stop at what was pushed
    // instead of running on into unused storage.
    b.Execute(10);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(b.Executed(), b.Written());
    EXPECT_FALSE(b.IsDone()); // still open
    b.Close();
    EXPECT_TRUE(b.IsDone());
    b.Drain(); // closed and all run: returns at once
    EXPECT_EQ(gRan.size(), 3u);
}

// The storage sits between two guard zones; a filling that runs past its end
// drops the records that do not fit and touches nothing outside.
TEST(RenderCommandBuffer, AFillingPastTheStorageNeverWritesBeyondIt) {
    constexpr uint32_t kGuard = 4096;
    std::vector<uint8_t> block(kGuard + RenderCommandBuffer::kStorageSize + kGuard, 0x5A);
    uint8_t* storage = block.data() + kGuard;
    RenderCommandBuffer b;
    b.Init();
    b.Reset(storage, RenderCommandBuffer::kStorageSize);
    alignas(16) uint8_t record[1000];
    std::memset(record, 0xC3, sizeof record);
    int accepted = 0, dropped = 0;
    for (int i = 0; i < 300; ++i) // 300 x 1008 bytes > 262,144
        (b.Push(record, &Record, sizeof record) ? accepted : dropped)++;
    // 260 records of 1,008 bytes take 262,080 and the other 40 are dropped. The 64 bytes left are
    // too few for another such record but enough for the small one below.
    EXPECT_EQ(accepted, int(RenderCommandBuffer::kStorageSize / 1008));
    EXPECT_EQ(dropped, 300 - accepted);
    EXPECT_EQ(b.Written(), uint32_t(accepted));
    // A small record still fits in the tail.
    alignas(16) uint8_t small[16] = {};
    EXPECT_TRUE(b.Push(small, &Record, 16));
    for (uint32_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(block[i], 0x5A) << "before the storage at " << i;
        ASSERT_EQ(block[kGuard + RenderCommandBuffer::kStorageSize + i], 0x5A)
            << "after the storage at " << i;
    }
}

// One writer, one reader: every record arrives whole and in order, and the
// reader leaves only after the writer has closed the buffer.
struct TwoThreadRun {
    RenderCommandBuffer buffer;
    uint32_t next = 0;
    bool bad = false;
    volatile int32_t closing = 0;
    bool leftBeforeClose = false;
};
// Check receives only the record and Reader is started with a null argument, so both reach the run
// through this pointer.
TwoThreadRun* gRun = nullptr;

struct Numbered {
    RenderCommand header;
    uint32_t sequence;
    uint32_t words;
    uint32_t payload[30];
};

// Word i of a record is sequence * 31 + i with i below 30, so no two records share a word: record
// 2, word 3 holds 65. A torn or misplaced copy is therefore noticed.
void Check(void* record) {
    const Numbered* n = static_cast<const Numbered*>(record);
    if (n->sequence != gRun->next) gRun->bad = true;
    for (uint32_t i = 0; i < n->words; ++i)
        if (n->payload[i] != n->sequence * 31u + i) gRun->bad = true;
    ++gRun->next;
}

uint32_t Reader(void*) {
    gRun->buffer.Drain();
    // The writer sets this flag before it calls Close, so a zero here means that Drain returned
    // too early.
    if (__atomic_load_n(&gRun->closing, __ATOMIC_ACQUIRE) == 0) gRun->leftBeforeClose = true;
    return 0;
}

TEST(RenderCommandBuffer, TwoThreadsSeeEveryRecordWholeAndInOrder) {
    static std::vector<uint8_t> storage(RenderCommandBuffer::kStorageSize);
    TwoThreadRun run;
    gRun = &run;
    run.buffer.Init();
    run.buffer.Reset(storage.data(), RenderCommandBuffer::kStorageSize);
    platform::sys::Thread* reader = platform::sys::Thread::Create(&Reader, nullptr);
    ASSERT_NE(reader, nullptr);
    reader->Resume();
    constexpr uint32_t kRecords = 3000; // about 240,000 bytes
    for (uint32_t s = 0; s < kRecords; ++s) {
        Numbered n;
        n.sequence = s;
        // Gives 0 to 30 payload words, never more than the array holds. With rounding, 31 records
        // in a row take 2,544 bytes and all 3,000 take 245,856, which fits the storage, so each
        // Push must succeed.
        n.words = s % 31;
        for (uint32_t i = 0; i < n.words; ++i)
            n.payload[i] = s * 31u + i;
        ASSERT_TRUE(run.buffer.Push(&n, &Check, 16 + 4 * n.words));
    }
    // Must come before Close: once Close lets the reader go, the flag has to be visible already.
    // The release pairs with the acquire in Reader.
    __atomic_store_n(&run.closing, 1, __ATOMIC_RELEASE);
    run.buffer.Close();
    // The fields of run are plain and run lives on this stack, so the reader must have ended
    // before they are checked or go away.
    reader->WaitForEnd();
    reader->Release();
    EXPECT_FALSE(run.bad);
    EXPECT_EQ(run.next, kRecords);
    EXPECT_FALSE(run.leftBeforeClose);
    gRun = nullptr;
}

} // namespace
