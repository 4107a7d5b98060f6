/*
 * Exercises a fixed-size slot allocator: growth by overflow blocks, clearing, leak reports, slot
 * numbers, size rounding and linked chains of slots. The fixture owns a one-megabyte backing pool,
 * and every slot pool is created with that pool's number as its flags. Each test deletes its slot
 * pools before the fixture's destructor runs, because destroying the backing pool ends the program
 * if a block is still out. Several checks use the public fields, so they also fix the layout of
 * the free list: the first word of a free slot links to the next one.
 */
#include "core/SlotPool.h"

#include "TestPool.h"
#include "core/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class SlotPoolTest : public ::testing::Test {
protected:
    SlotPoolTest() : mPool(1024 * 1024) {}
    ~SlotPoolTest() override { mPool.Destroy(); } // also proves every block went back
    TestPool mPool;
};

TEST_F(SlotPoolTest, EmptyPoolGrowsByAQuarterOfItsInitialCountPlusOne) {
    for (int count : {0, 1, 3, 4, 10, 256}) {
        SCOPED_TRACE(count);
        SlotPool* pool = NewSlotPool(24, count, "GrowTest", mPool.Flags());
        ASSERT_NE(pool, nullptr);
        std::vector<void*> taken;
        for (int i = 0; i < count; ++i)
            taken.push_back(pool->Malloc());
        EXPECT_TRUE(pool->IsFull());
        EXPECT_EQ(pool->GetNumSlots(), count);
        // Each growth step is based on the initial count, not the current one.
        const int step = count / 4 + 1;
        // With a count of 10 the step is 10 / 4 + 1 = 3, so the totals run 10, 13, 16, 19. With a
        // count of 0 the step is 1, so a pool created empty can still grow.
        for (int growth = 1; growth <= 3; ++growth) {
            taken.push_back(pool->Malloc());
            ASSERT_NE(taken.back(), nullptr);
            EXPECT_EQ(pool->GetNumSlots(), count + growth * step);
            // Uses up the new block, since the next round's Malloc grows the pool only when no
            // slot is free.
            while (!pool->IsFull())
                taken.push_back(pool->Malloc());
        }
        EXPECT_EQ(pool->NumAllocated, pool->GetNumSlots());
        for (void* s : taken)
            pool->Free(s);
        EXPECT_EQ(pool->NumFreeSlots(), pool->GetNumSlots());
        // With every slot returned, this drops the overflow blocks and keeps the initial one.
        pool->FreeEmptyOverflowBlocks();
        EXPECT_EQ(pool->GetNumSlots(), count);
        DeleteSlotPool(pool);
    }
}

TEST_F(SlotPoolTest, FlagsChosenAfterCreationGovernGrowthAndClearing) {
    SlotPool* pool = NewSlotPool(40, 2, "FlagTest", mPool.Flags());
    EXPECT_EQ(pool->Flags, 11u);
    unsigned char* a = static_cast<unsigned char*>(pool->Malloc());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(a[i], 0);
    // Dirties the slot before it goes back. The next Malloc hands out the same slot, so zeros
    // there show that clearing happens at each allocation and not just when the block is made.
    std::memset(a, 0x77, 40);
    pool->Free(a);
    a = static_cast<unsigned char*>(pool->Malloc());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(a[i], 0) << "cleared on allocation";

    pool->ClearFlags(SlotPool::kClear);
    std::memset(a, 0x77, 40);
    pool->Free(a);
    a = static_cast<unsigned char*>(pool->Malloc());
    // Looks at the last byte because a free slot's first word holds the free list link and so does
    // not keep 0x77.
    EXPECT_EQ(a[39], 0x77) << "left as it was";

    pool->ClearFlags(SlotPool::kGrow);
    // Takes the second and last slot. With growth off, both ways of allocating must now return
    // null and leave the total at 2.
    void* b = pool->Malloc();
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pool->Malloc(), nullptr);
    EXPECT_EQ(pool->MallocList(1, nullptr), nullptr);
    EXPECT_EQ(pool->GetNumSlots(), 2);
    pool->SetFlags(SlotPool::kGrow);
    EXPECT_EQ(pool->FastMalloc(), nullptr) << "the fast path never grows";
    // Malloc may grow again and adds 2 / 4 + 1 = 1 slot.
    void* c = pool->Malloc();
    EXPECT_NE(c, nullptr);
    pool->Free(a);
    pool->Free(b);
    pool->Free(c);
    DeleteSlotPool(pool);
}

TEST_F(SlotPoolTest, DeletingReportsLeakedSlotsWhenChecked) {
    SetConsolePrintEnabled(true);
    for (bool check : {true, false}) {
        SlotPool* pool = NewSlotPool(16, 8, "LeakTest", mPool.Flags());
        if (!check) pool->ClearFlags(SlotPool::kLeakCheck);
        pool->Malloc();
        pool->Malloc();
        void* returned = pool->Malloc();
        // One of the three slots goes back, hence the "2 of 8" in the report.
        pool->Free(returned);
        ::testing::internal::CaptureStderr();
        DeleteSlotPool(pool);
        const std::string out = ::testing::internal::GetCapturedStderr();
        if (check)
            EXPECT_NE(out.find("\"LeakTest\": 2 of 8 slots still in use"), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    SetConsolePrintEnabled(false);
}

TEST_F(SlotPoolTest, SlotNumbersRunThroughOverflowBlocksInCreationOrder) {
    SlotPool* pool = NewSlotPool(12, 4, "NumberTest", mPool.Flags());
    std::vector<char*> slots;
    // The step is 4 / 4 + 1 = 2, so 11 slots need four growths: 4, 6, 8, 10, 12.
    for (int i = 0; i < 11; ++i)
        slots.push_back(static_cast<char*>(pool->Malloc()));
    ASSERT_EQ(pool->GetNumSlots(), 12); // 4 + three overflow blocks of 2
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(pool->GetSlotNumber(slots[i]), i);
    // Only the start of a slot has a number: 4 bytes into a 12-byte slot gives -1, as does an
    // address outside the pool.
    EXPECT_EQ(pool->GetSlotNumber(slots[5] + 4), -1);
    int other = 0;
    EXPECT_EQ(pool->GetSlotNumber(&other), -1);
    for (char* s : slots)
        pool->Free(s);
    DeleteSlotPool(pool);
}

TEST_F(SlotPoolTest, SlotSizeHoldsAtLeastOnePointerInPointerSteps) {
    const struct {
        int Asked, Rounded;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {12, 12}, {13, 16}, {284, 284}};
    for (const auto& c : cases) {
        SlotPool* pool = NewSlotPool(c.Asked, 3, "SizeTest", mPool.Flags());
        EXPECT_EQ(pool->SlotSize, c.Rounded) << c.Asked;
        char* a = static_cast<char*>(pool->Malloc());
        char* b = static_cast<char*>(pool->Malloc());
        // In a fresh pool two successive allocations are neighbours in ascending address order, so
        // their distance is the real slot stride.
        EXPECT_EQ(b - a, c.Rounded);
        pool->Free(a);
        pool->Free(b);
        DeleteSlotPool(pool);
    }
}

TEST_F(SlotPoolTest, ChainsAndHandReturnsAndTheGlobalList) {
    SlotPool* pool = NewSlotPool(8, 4, "ChainTest", mPool.Flags());
    EXPECT_EQ(SlotPoolManager::GetFirst(), pool);

    void* last = nullptr;
    void* first = pool->MallocList(6, &last); // needs one growth of 2
    ASSERT_NE(first, nullptr);
    int n = 1;
    void* s = first;
    while (*static_cast<void**>(s) != nullptr) {
        s = *static_cast<void**>(s);
        ++n;
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(s, last);
    EXPECT_EQ(pool->NumAllocated, 6);

    // Callers may return a slot by hand through the public fields.
    *static_cast<void**>(last) = pool->FreeList;
    pool->FreeList = last;
    --pool->NumAllocated;
    // The chain used all six slots, so the one returned by hand is the only free one and must come
    // out again.
    EXPECT_EQ(pool->Malloc(), last);

    SlotPool* other = NewSlotPool(8, 1, "Other", mPool.Flags());
    EXPECT_EQ(SlotPoolManager::GetFirst(), other);
    // New pools go to the front of the global list, and Next leads to the older ones.
    EXPECT_EQ(other->Next, pool);
    SlotPoolManager::Delete(other);
    EXPECT_EQ(SlotPoolManager::GetFirst(), pool);

    for (void* slot = first; slot != nullptr;) {
        // The link must be read before Free, which reuses the slot's first word.
        void* next = *static_cast<void**>(slot);
        pool->Free(slot);
        slot = next;
    }
    pool->ClearFlags(SlotPool::kLeakCheck);
    DeleteSlotPool(pool);
    DeleteSlotPool(nullptr);
}

} // namespace
