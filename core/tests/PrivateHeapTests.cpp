/*
 * Checks that a heap built inside a caller's block keeps its own bookkeeping and its allocations
 * within the size it was given. The first test fills the arena until Malloc fails, then frees
 * everything and expects the starting figures back; the second covers blocks that Create refuses.
 */
#include "core/PrivateHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(PrivateHeap, ArenaAndBookkeepingStayInsideTheGivenBlock) {
    // The path solver's layout: 20,480 bytes of arena, its handle stored after.
    const int arenaBytes = 20480;
    char* block = static_cast<char*>(std::malloc(arenaBytes + 12));
    PrivateHeap* heap = PrivateHeap::Create(block, arenaBytes);
    ASSERT_NE(heap, nullptr);
    std::memcpy(block + arenaBytes, &heap, sizeof heap);
    EXPECT_GE(reinterpret_cast<char*>(heap), block);
    EXPECT_LE(reinterpret_cast<char*>(heap + 1), block + arenaBytes);

    const int initialFree = heap->GetTotalFree();
    std::vector<char*> taken;
    // Sizes run 100, 137, 174 and so on until the arena cannot serve one.
    for (int size = 100;; size += 37) {
        char* p = static_cast<char*>(heap->Malloc(size));
        if (p == nullptr) break;
        ASSERT_GE(p, block);
        ASSERT_LE(p + size, block + arenaBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, 0x3C, size);
        taken.push_back(p);
    }
    EXPECT_GT(taken.size(), 10u);
    // The handle lies directly behind the arena, so a write past the end would have changed it.
    PrivateHeap* stored;
    std::memcpy(&stored, block + arenaBytes, sizeof stored);
    EXPECT_EQ(stored, heap);
    // Freeing every second block first leaves holes, so the next pass frees blocks between free
    // neighbours. The largest free size returns to its start only if those are merged.
    for (size_t i = 0; i < taken.size(); i += 2)
        heap->Free(taken[i]);
    for (size_t i = 1; i < taken.size(); i += 2)
        heap->Free(taken[i]);
    heap->Free(nullptr);
    EXPECT_EQ(heap->GetNumAllocations(), 0);
    EXPECT_EQ(heap->GetTotalFree(), initialFree);
    EXPECT_EQ(heap->GetLargestFree(), initialFree);
    std::free(block);
}

TEST(PrivateHeap, TooSmallABlockGivesNoArena) {
    char block[64];
    EXPECT_EQ(PrivateHeap::Create(block, 16), nullptr);
    EXPECT_EQ(PrivateHeap::Create(nullptr, 20480), nullptr);
}

} // namespace
