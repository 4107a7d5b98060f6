/*
 * Checks the two pool-backed allocator interfaces against small private pools and the main pool.
 * They differ when memory runs out: the core allocator ends the process, while the
 * reference-counted one returns null.
 */
#include "core/Allocator.h"

#include "TestPool.h"
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

namespace {

TEST(Allocator, CoreAllocatorUsesItsPoolFieldAndIgnoresInterfaceFlags) {
    TestPool pool(64 * 1024, "CorePool");
    bMemoryCoreAllocator alloc(pool.Number());
    QZ::Allocator::ICoreAllocator& core = alloc;
    // Baseline for the last comparison: once every block is freed, the pool's free total must be
    // back at this value.
    const int before = GetPoolTotalFree(pool.Number());
    // Flags 1 and 16 are what the audio and music code pass; they name no pool.
    for (unsigned alignment : {0u, 4u, 16u, 128u}) {
        void* p = core.Alloc(100, "Mixer Voice State", 1, alignment, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(GetMemoryPool(pool.Number())->Contains(p));
        // An alignment of 0 must still give a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment == 0 ? 16 : alignment), 0u);
        core.Free(p, 0);
    }
    void* q = core.Alloc(100, "music", 16);
    EXPECT_TRUE(GetMemoryPool(pool.Number())->Contains(q));
    core.Free(q, 0);
    EXPECT_EQ(GetPoolTotalFree(pool.Number()), before);

    // 1 << 20 bytes is sixteen times the 64 KB pool. The failing call runs in a child process, so
    // this process's pool is untouched and can still be destroyed.
    EXPECT_EXIT(core.Alloc(1 << 20, "TooBig", 1), ::testing::ExitedWithCode(3),
                "Out of memory in pool CorePool allocating TooBig");
    pool.Destroy();
}

TEST(Allocator, StaticAllocatorsStartOnTheMainPool) {
    EXPECT_EQ(TheVODUCoreAllocator.PoolNumber, 0);
    EXPECT_EQ(gMemoryCoreAlloactor.PoolNumber, 0);
    QZ::Allocator::ICoreAllocator* def = QZ::Allocator::GetDefaultCoreAllocator();
    ASSERT_NE(def, nullptr);
    void* p = def->Alloc(64, "Dxt::Encode::mError", 0, 16, 0);
    EXPECT_TRUE(GetMemoryPool(0)->Contains(p));
    def->Free(p, 0);
}

TEST(Allocator, PoolAllocatorCountsReferencesAndAnswersNullWhenFull) {
    TestPool pool(16 * 1024);
    bMemoryAllocator alloc(pool.Number());
    QZ::Allocator::IAllocator& a = alloc;
    EXPECT_EQ(a.AddRef(), 1);
    EXPECT_EQ(a.AddRef(), 2);
    void* p = a.Alloc(1000, nullptr);
    EXPECT_TRUE(GetMemoryPool(pool.Number())->Contains(p));
    EXPECT_EQ(a.Alloc(1 << 20, nullptr), nullptr);
    a.Free(p, 1000);
    EXPECT_EQ(a.Release(), 1);
    EXPECT_EQ(a.Release(), 0);
    // The count stops at 0 instead of going negative. Reaching 0 must not delete the allocator
    // either, as it lives on the stack.
    EXPECT_EQ(a.Release(), 0);
    pool.Destroy();
}

} // namespace
