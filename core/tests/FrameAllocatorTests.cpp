/*
 * Checks a two-buffer bump allocator: requests advance through one buffer, and one that does not
 * fit returns null and adds to an overflow total that the next swap clears. Init takes both
 * buffers from a pool, and Shutdown must return them before the pool is destroyed.
 */
#include "core/FrameAllocator.h"

#include "TestPool.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameAllocator, BumpsWithinOneBufferAndCountsOverflowUntilTheSwap) {
    TestPool pool(64 * 1024);
    FrameAllocator frame;
    EXPECT_EQ(frame.Malloc(16), nullptr) << "nothing before set-up";
    ASSERT_TRUE(frame.Init(4096, pool.Number()));
    // The requested size is halved and each half rounded down to 16 bytes: 4096 / 32 * 16 = 2048.
    EXPECT_EQ(frame.GetBufferSize(), 4096u / 32 * 16);

    char* a = static_cast<char*>(frame.Malloc(1));
    char* b = static_cast<char*>(frame.Malloc(17));
    char* m = static_cast<char*>(frame.MallocMatrices(3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(m, b + 32);
    // Sizes round up to 16: 1 takes 16, 17 takes 32, and three 64-byte matrices take 192.
    EXPECT_EQ(frame.GetUsed(), 16u + 32u + 192u);
    EXPECT_FALSE(frame.HasOverflowed());

    const size_t left = frame.GetBufferSize() - frame.GetUsed();
    EXPECT_EQ(frame.Malloc(left + 1), nullptr);
    EXPECT_EQ(frame.MallocMatrices(100), nullptr);
    EXPECT_TRUE(frame.HasOverflowed());
    // The 6400 is 100 matrices of 64 bytes. Refused requests do not move the position, so the
    // exact fit below succeeds.
    EXPECT_EQ(frame.GetOverflowTotal(), left + 1 + 6400);
    EXPECT_NE(frame.Malloc(left), nullptr) << "an exact fit still works";

    // The other buffer serves the next frame; the one after gets the first back.
    frame.Swap();
    EXPECT_FALSE(frame.HasOverflowed());
    EXPECT_EQ(frame.GetOverflowTotal(), 0u);
    char* next = static_cast<char*>(frame.Malloc(16));
    EXPECT_TRUE(next + 16 <= a || next >= a + frame.GetBufferSize());
    frame.Swap();
    EXPECT_EQ(frame.Malloc(16), a);

    frame.Shutdown();
    pool.Destroy(); // both buffers went back
}

TEST(FrameAllocator, SetUpFailsCleanlyWhenThePoolIsShort) {
    TestPool pool(4096);
    FrameAllocator frame;
    EXPECT_FALSE(frame.Init(FrameAllocator::kDefaultSize, pool.Number()));
    EXPECT_EQ(frame.Malloc(16), nullptr);
    pool.Destroy();
}

} // namespace
