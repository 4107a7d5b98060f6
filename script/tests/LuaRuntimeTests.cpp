/*
 * Exercises the memory side of the runtime through a double that gets its blocks from malloc and
 * creates no Lua state. Requests that fit are cut from one heap block in eight-byte units, and
 * freed pieces are handed out again by unit count. Requests that do not fit become separate
 * overflow blocks, counted until they are freed. The double makes itself current when built, so
 * LuaAllocHook reaches its heap although the tests pass a null user pointer.
 */
#include "script/LuaRuntime.h"

#include "files/Compression.h"
#include "script/LuaBindable.h"
#include "script/LuaMessageSend.h"
#include "script/LuaScriptWorld.h"
#include "script/tests/ScriptChunks.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A runtime over the C heap whose overflow and scratch blocks can be refused,
// and which records every block it is given back.
class HeapDouble final : public LuaRuntimeBase {
public:
    explicit HeapDouble(uint32_t capacity, bool overflow = true, bool scratch = true)
        : LuaRuntimeBase(capacity), mOverflow(overflow), mScratch(scratch) {
        // Init is called from this constructor and not the base one, because virtual calls reach
        // the overrides below only once the base is built. Shutdown sits in this destructor for
        // the same reason, while freed still exists.
        MakeCurrent();
        Init();
    }
    ~HeapDouble() override { Shutdown(); }

    std::vector<void*> freed;
    // Addresses stay here after they are freed, so a hit means the block came from AllocOverflow
    // at some time, not that it is still live.
    std::set<void*> overflowBlocks;

protected:
    void* AllocHeap(uint32_t size) override { return std::malloc(size); }
    void* AllocOverflow(uint32_t size) override {
        if (!mOverflow) return nullptr;
        void* p = std::malloc(size);
        overflowBlocks.insert(p);
        return p;
    }
    void* AllocScratch(uint32_t size) override { return mScratch ? std::malloc(size) : nullptr; }
    void* AllocImage(uint32_t size) override { return std::malloc(size); }
    void FreeBlock(void* block) override {
        freed.push_back(block);
        std::free(block);
    }

private:
    bool mOverflow;
    bool mScratch;
};

TEST(LuaHeap, BumpAllocationsAreEightByteSteps) {
    HeapDouble heap(102400);
    EXPECT_EQ(heap.Alloc(20), heap.Heap());
    EXPECT_EQ(heap.Alloc(20), heap.Heap() + 24);
    EXPECT_EQ(heap.Used(), 48u);
    // Size 0 returns the bump position without moving it.
    EXPECT_EQ(heap.Alloc(0), heap.Heap() + 48);
    EXPECT_EQ(heap.Used(), 48u);
    EXPECT_FALSE(heap.ResetPending());
}

TEST(LuaHeap, ResetPendingWhenTheMarginWouldNotStayFree) {
    struct Case {
        uint32_t size;
        bool pending;
    };
    // 102400 - 90112 leaves 12288 bytes and no reset is due; 102400 - 90200 leaves 12200, which is
    // too few.
    for (const Case c : {Case{90200, true}, Case{90112, false}}) {
        HeapDouble heap(102400);
        heap.Alloc(c.size);
        EXPECT_EQ(heap.Used(), c.size);
        EXPECT_EQ(heap.ResetPending(), c.pending) << c.size;
    }
}

TEST(LuaHeap, FreedBlocksServeRequestsOfTheSameUnitCount) {
    HeapDouble heap(102400);
    for (uint32_t size : {100u, 200u}) { // a small list and a large one
        void* block = heap.Alloc(size);
        const uint32_t units = (size + 7) / 8;
        // For size 100 the block has 13 units, so requests of 97 to 104 bytes must all get it
        // back; for 200 it has 25 units, so 193 to 200.
        for (uint32_t request = units * 8 - 7; request <= units * 8; ++request) {
            heap.Free(block, size);
            EXPECT_EQ(heap.Alloc(request), block) << request;
        }
        heap.Free(block, size);
        // One byte more needs another unit and must leave the freed block on its list, where the
        // next line picks it up.
        EXPECT_NE(heap.Alloc(units * 8 + 1), block);
        EXPECT_EQ(heap.Alloc(size), block);
    }
    // Two freed blocks of one size come back last in, first out.
    void* a = heap.Alloc(300);
    void* b = heap.Alloc(300);
    heap.Free(a, 300);
    heap.Free(b, 300);
    EXPECT_EQ(heap.Alloc(300), b);
    EXPECT_EQ(heap.Alloc(300), a);
    EXPECT_NE(heap.Alloc(300), a);
}

TEST(LuaHeap, AnAllocationReachingTheCapacityGoesToTheOverflowList) {
    HeapDouble heap(102400);
    heap.Alloc(102200);
    EXPECT_EQ(heap.Used(), 102200u);
    // 102200 + 200 is exactly 102400: a request that would fill the heap to its last byte already
    // counts as not fitting.
    void* block = heap.Alloc(200);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.overflowBlocks.count(block), 1u);
    EXPECT_EQ(heap.OverflowCount(), 1u);
    EXPECT_TRUE(heap.ResetPending());
    void* second = heap.Alloc(300);
    EXPECT_EQ(heap.OverflowCount(), 2u);
    heap.Free(block, 200);
    EXPECT_EQ(heap.OverflowCount(), 1u);
    EXPECT_EQ(heap.freed.back(), block);
    heap.Free(second, 300);
    EXPECT_EQ(heap.OverflowCount(), 0u);
    EXPECT_EQ(heap.freed.back(), second);
    EXPECT_EQ(heap.Used(), 102200u);
}

TEST(LuaHeap, ARefusedOverflowFailsTheRequest) {
    HeapDouble heap(102400, /*overflow=*/false);
    heap.Alloc(102392);
    EXPECT_EQ(heap.Alloc(16), nullptr);
    EXPECT_EQ(heap.OverflowCount(), 0u);
    EXPECT_TRUE(heap.ResetPending());
}

TEST(LuaHeap, ReallocHookMovesTheBlockAndKeepsItsBytes) {
    HeapDouble heap(102400);
    auto* a = static_cast<char*>(LuaAllocHook(nullptr, nullptr, 0, 10));
    std::memcpy(a, "abcdefghij", 10);
    // Ten bytes take two units and forty take five, so the block has to move and its old place
    // becomes free.
    auto* b = static_cast<char*>(LuaAllocHook(nullptr, a, 10, 40));
    EXPECT_NE(a, b);
    EXPECT_EQ(std::memcmp(b, "abcdefghij", 10), 0);
    // Shrinking moves too: the freed 10-byte block serves 16 bytes (2 units).
    auto* c = static_cast<char*>(LuaAllocHook(nullptr, b, 40, 16));
    EXPECT_EQ(c, a);
    EXPECT_EQ(std::memcmp(c, "abcdefghij", 10), 0);
    EXPECT_EQ(LuaAllocHook(nullptr, c, 16, 0), nullptr);
    // Nine bytes also round up to two units, so getting c back shows that the hook's size 0 really
    // freed it.
    EXPECT_EQ(heap.Alloc(9), c);
}

} // namespace

namespace {

using LuaHeapDeathTest = testing::Test;

// Blocks outside the heap would not come back with the image.
TEST_F(LuaHeapDeathTest, AnImageTakenWithOverflowBlocksEndsTheProgram) {
    // The statement runs in a child process, so the heap is built inside it. 4000 + 200 passes the
    // capacity of 4096, which puts the second block in overflow before the image is taken.
    EXPECT_DEATH(
        {
            HeapDouble heap(4096);
            heap.Alloc(4000);
            heap.Alloc(200);
            heap.SaveHeapImage();
        },
        "outside the heap");
}

} // namespace
