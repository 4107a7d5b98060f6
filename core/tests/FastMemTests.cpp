#include "core/FastMem.h"

#include "TestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

bool AllZero(const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (c[i] != 0) return false;
    return true;
}

// A small-block allocator over a pool of its own. Bins never give their
// chunks back, so the pool is left to the process.
class FastMemTest : public ::testing::Test {
protected:
    FastMemTest() : mPool(2 * 1024 * 1024) {
        mPool.LeaveToProcess();
        mFast.emplace(mPool.Flags());
    }
    TestPool mPool;
    std::optional<FastMem> mFast;
};

TEST_F(FastMemTest, EverySizeUsesBinSizeMinusOneOverSixteen) {
    FastMem& fm = *mFast;
    for (size_t size = 1; size <= 1024; ++size) {
        SCOPED_TRACE(size);
        const size_t first = (size - 1) / 16 * 16 + 1; // smallest size of the same bin
        const size_t last = first + 15;
        void* a = fm.Alloc(size);
        fm.Free(a, size);
        // The block just freed is the next one out of its bin, whatever size
        // of the bin asks for it ...
        void* b = fm.Alloc(first);
        EXPECT_EQ(b, a);
        fm.Free(b, first);
        void* c = fm.Alloc(last);
        EXPECT_EQ(c, a);
        fm.Free(c, last);
        // ... and never for a size of a neighbouring bin.
        if (first > 1) {
            void* below = fm.Alloc(first - 1);
            EXPECT_NE(below, a);
            fm.Free(below, first - 1);
        }
        if (last < 1024) {
            void* above = fm.Alloc(last + 1);
            EXPECT_NE(above, a);
            fm.Free(above, last + 1);
        }
    }
}

TEST_F(FastMemTest, BlocksAreZeroFilledAlsoAfterReuse) {
    FastMem& fm = *mFast;
    for (size_t size = 1; size <= 1024; ++size) {
        SCOPED_TRACE(size);
        unsigned char* p = static_cast<unsigned char*>(fm.Alloc(size));
        ASSERT_TRUE(AllZero(p, size));
        std::memset(p, 0xCD, size);
        fm.Free(p, size);
        // The same block again, asked for by the bin's largest size.
        const size_t last = (size - 1) / 16 * 16 + 16;
        unsigned char* q = static_cast<unsigned char*>(fm.Alloc(last));
        ASSERT_EQ(q, p);
        EXPECT_TRUE(AllZero(q, last));
        std::memset(q, 0xEF, last);
        fm.Free(q, last);
    }
}

// Both ways of clearing (32-byte stores where the processor has AVX2, else
// 16-byte stores) clear the whole block and nothing of its neighbours.
TEST_F(FastMemTest, ClearingKeepsToTheBlockWithEitherStoreWidth) {
    FastMem& fm = *mFast;
    for (bool wide : {false, true}) {
        const bool previous = FastMem::SetWideStores(wide);
        for (size_t bin = 0; bin < FastMem::kNumBins; ++bin) {
            const size_t block = (bin + 1) * FastMem::kBinStep;
            SCOPED_TRACE(testing::Message() << (wide ? "wide " : "narrow ") << block);
            // A bin's first three blocks lie side by side in its chunk.
            unsigned char* a = static_cast<unsigned char*>(fm.Alloc(block));
            unsigned char* b = static_cast<unsigned char*>(fm.Alloc(block));
            unsigned char* c = static_cast<unsigned char*>(fm.Alloc(block));
            ASSERT_EQ(b, a + block);
            ASSERT_EQ(c, b + block);
            std::memset(a, 0xA5, 3 * block);
            fm.Free(b, block);
            ASSERT_EQ(fm.Alloc(block), b);
            EXPECT_TRUE(AllZero(b, block));
            for (size_t i = 0; i < block; ++i) {
                ASSERT_EQ(a[i], 0xA5) << i;
                ASSERT_EQ(c[i], 0xA5) << i;
            }
            // Back in reverse, so the next round takes them in address order.
            fm.Free(c, block);
            fm.Free(b, block);
            fm.Free(a, block);
        }
        FastMem::SetWideStores(previous);
    }
}

TEST_F(FastMemTest, LargerSizesComeFromThePoolAndGoBackByTheirSize) {
    FastMem& fm = *mFast;
    for (size_t size : {size_t{1025}, size_t{1040}, size_t{6240}, size_t{100000}}) {
        SCOPED_TRACE(size);
        const int before = GetPoolTotalFree(mPool.Number());
        unsigned char* p = static_cast<unsigned char*>(fm.Alloc(size, "big"));
        ASSERT_NE(p, nullptr);
        EXPECT_LE(GetPoolTotalFree(mPool.Number()), before - static_cast<int>(size));
        EXPECT_TRUE(AllZero(p, size));
        std::memset(p, 0xAA, size);
        fm.Free(p, size, "big");
        EXPECT_EQ(GetPoolTotalFree(mPool.Number()), before);
        p = static_cast<unsigned char*>(fm.Alloc(size));
        EXPECT_TRUE(AllZero(p, size));
        fm.Free(p, size);
    }
    fm.Free(nullptr, 24);
    void* zero = fm.Alloc(0);
    ASSERT_NE(zero, nullptr);
    fm.Free(zero, 0);
    EXPECT_EQ(fm.Alloc(1), zero);
}

TEST_F(FastMemTest, ExhaustedBinsEndTheProgram) {
    EXPECT_EXIT(
        {
            for (;;)
                mFast->Alloc(1024);
        },
        ::testing::ExitedWithCode(3), "^Out of Fastmem memory\n$");
}

TEST(FastMem, ProgramAllocatorServesFromTheMainPool) {
    void* p = FastMemAlloc(40, "node");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 40));
    EXPECT_TRUE(GetMemoryPool(0)->Contains(p));
    FastMemFree(p, 40);
    FastMemFree(nullptr, 40);
}

} // namespace
