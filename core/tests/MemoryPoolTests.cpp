/*
 * Tests the numbered memory pools: block placement, free-space queries, use from several threads,
 * fatal exits, pools within pools and allocators plugged in from outside. PoolTest gives each test
 * a new pool under whatever number is free, and that number travels in the low bits of the flag
 * word. The free-space queries serve as the main check, since they must return to their earlier
 * values once blocks are given back. Fatal paths run inside EXPECT_EXIT, in a child process, so
 * the parent's pool stays intact. Each test must free what it allocates, because destroying a pool
 * with live blocks ends the process.
 */
#include "core/MemoryPool.h"

#include "TestPool.h"
#include "core/Console.h"

#include <gtest/gtest.h>
#include <latch>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// EXPECT_EXIT matches its text as a regular expression, so a literal message needs its special
// characters escaped: "(size = 5)." becomes "\(size = 5\)\.".
std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

// A numbered pool over a heap block, destroyed (and so checked for leaks)
// after each test.
class PoolTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256 * 1024;

    void SetUp() override {
        mBlock = static_cast<char*>(std::malloc(kSize));
        mNumber = FindFreePoolNumber();
        ASSERT_GE(mNumber, 0);
        ASSERT_TRUE(InitPool(mNumber, mBlock, kSize, "TestPool"));
    }
    void TearDown() override {
        // The pool goes before its memory, as it keeps its bookkeeping inside the block. The
        // number is still -1 if SetUp found none free, and then there is nothing to destroy.
        if (mNumber >= 0) DestroyPool(mNumber);
        std::free(mBlock);
    }

    uintptr_t Start() const { return reinterpret_cast<uintptr_t>(mBlock); }
    // One past the last byte, so a block may end exactly here.
    uintptr_t End() const { return Start() + kSize; }

    char* mBlock = nullptr;
    int mNumber = -1;
};

struct AlignmentCase {
    uint32_t Flags; // without the pool number
    uint32_t Alignment;
    // The address plus this offset is what must be a multiple of the alignment, not the address
    // itself.
    uint32_t Offset;
    bool FromTop;
};

TEST_F(PoolTest, FlagWordsPlaceBlocksByAlignmentOffsetAndEnd) {
    // In these rows the alignment bits shifted right by 6 give the alignment, so 0x300 gives 12
    // and 0x2000 gives 128; with none set it is 16. The field from bit 19 up counts the offset in
    // units of 4 bytes, so 4u << 19 gives 16. 0x40 asks for the top end.
    const AlignmentCase cases[] = {
        {0x0, 16, 0, false},
        {0x40, 16, 0, true},
        {0x100, 4, 0, false},
        {0x400, 16, 0, false},
        {0x1000, 64, 0, false},
        {0x1040, 64, 0, true},
        {0x2000, 128, 0, false},
        {0x2040, 128, 0, true},
        {0x40000, 4096, 0, false},
        {0x40040, 4096, 0, true},
        {0x300, 12, 0, false},
        {0x2000 | (4u << 19), 128, 16, false},
        {0x1040 | (1u << 19), 64, 4, true},
        {0x2080, 128, 0, false},
        {0xC0 | (3u << 19), 16, 12, true},
    };
    for (const AlignmentCase& c : cases) {
        for (int size : {1, 100, 1000, 5000}) {
            SCOPED_TRACE(::testing::Message()
                         << "flags 0x" << std::hex << c.Flags << std::dec << " size " << size);
            char* p = static_cast<char*>(PoolMallocImpl(size, "aligned", c.Flags | mNumber));
            ASSERT_NE(p, nullptr);
            const uintptr_t a = reinterpret_cast<uintptr_t>(p);
            // With alignment 128 and offset 16 the block starts 112 bytes past a multiple of 128,
            // so that its byte 16 is the aligned one.
            EXPECT_EQ((a + c.Offset) % c.Alignment, 0u);
            EXPECT_GE(a, Start());
            EXPECT_LE(a + size, End());
            // An empty pool puts the block right at the end asked for.
            if (c.FromTop) {
                // The slack allowed is the rounding to the alignment plus a fixed margin, 32 bytes
                // at the top and 256 at the bottom. It relies on the pool being empty, so each
                // round frees its block.
                EXPECT_LT(End() - (a + size), c.Alignment + 32);
            } else {
                EXPECT_LT(a - Start(), c.Alignment + 256);
            }
            std::memset(p, 0x5A, size);
            PoolFree(p);
            // Total and largest agree only when the free space is a single piece again.
            EXPECT_EQ(GetPoolTotalFree(mNumber), GetPoolLargestFree(mNumber));
        }
    }
}

TEST_F(PoolTest, FreeQueriesFollowARandomSequence) {
    struct Live {
        int Size;
        unsigned char Fill;
    };
    // Live blocks by address. The order lets a new block be compared with just its two neighbours.
    std::map<uintptr_t, Live> live;
    // The fixed seed draws the same numbers on each run, which helps to reproduce a failing step.
    std::mt19937 rng(1234);
    const uint32_t flagChoices[] = {0x0, 0x40, 0x80, 0xC0, 0x1000, 0x2040, 0x2000 | (4u << 19)};
    const int initialTotal = GetPoolTotalFree(mNumber);
    const int initialLargest = GetPoolLargestFree(mNumber);
    EXPECT_EQ(initialTotal, initialLargest);

    // Largest free is exact: that size can be had, 16 bytes more cannot; and
    // total free is what draining the pool with largest-free requests yields.
    auto checkQueries = [&]() {
        const int largest = GetPoolLargestFree(mNumber);
        const int total = GetPoolTotalFree(mNumber);
        ASSERT_LE(largest, total);
        void* tooBig = PoolMallocImpl(largest + 16, mNumber);
        EXPECT_EQ(tooBig, nullptr);
        // Normally null; if the request was wrongly granted, this gives the block back so the
        // checks below still start from the same pool.
        PoolFree(tooBig);
        std::vector<void*> drained;
        int drainedBytes = 0;
        // Each round asks for exactly the largest piece, so the loop ends when nothing can be had.
        // The sum must equal the total, so both queries have to report bytes a caller can really
        // get.
        for (int l = GetPoolLargestFree(mNumber); l > 0; l = GetPoolLargestFree(mNumber)) {
            void* p = PoolMallocImpl(l, mNumber);
            ASSERT_NE(p, nullptr) << "largest free " << l << " could not be allocated";
            drained.push_back(p);
            drainedBytes += l;
        }
        EXPECT_EQ(drainedBytes, total);
        EXPECT_EQ(GetPoolTotalFree(mNumber), 0);
        for (void* p : drained)
            PoolFree(p);
        // The drained blocks must merge back to the same figures, as the random sequence goes on
        // with this pool.
        EXPECT_EQ(GetPoolTotalFree(mNumber), total);
        EXPECT_EQ(GetPoolLargestFree(mNumber), largest);
    };

    for (int step = 0; step < 3000; ++step) {
        // Allocates in about 55 of 100 steps, so the pool slowly fills; an empty pool leaves
        // nothing to free and forces an allocation.
        const bool allocate = live.empty() || rng() % 100 < 55;
        if (allocate) {
            // About one size in four is drawn from 1 to 12000, the others from 1 to 300, which
            // mixes large and small gaps.
            const int size = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 12000 : 300));
            const uint32_t flags = flagChoices[rng() % std::size(flagChoices)];
            char* p = static_cast<char*>(PoolMallocImpl(size, "random", flags | mNumber));
            if (p == nullptr) {
                // A refusal is right only if no free piece is clearly big enough; the 256 bytes
                // allow for alignment and offset.
                EXPECT_LT(GetPoolLargestFree(mNumber), size + 256);
                continue;
            }
            const uintptr_t a = reinterpret_cast<uintptr_t>(p);
            ASSERT_GE(a, Start());
            ASSERT_LE(a + size, End());
            EXPECT_EQ((a + MemoryPoolAlignmentOffset(flags)) % MemoryPoolAlignment(flags), 0u);
            // The first live block at or after the new address. Live blocks do not overlap one
            // another, so if neither this one nor the one before it collides, none does.
            auto next = live.lower_bound(a);
            if (next != live.end()) {
                ASSERT_LE(a + size, next->first) << "overlaps the next live block";
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.Size, a) << "overlaps the previous live block";
            }
            const unsigned char fill = static_cast<unsigned char>(rng());
            std::memset(p, fill, size);
            live[a] = Live{size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const unsigned char* p = reinterpret_cast<const unsigned char*>(it->first);
            // Each byte is compared before the free, so a write into this block by the pool or
            // through another block is noticed.
            for (int i = 0; i < it->second.Size; ++i)
                ASSERT_EQ(p[i], it->second.Fill) << "block contents lost";
            PoolFree(reinterpret_cast<void*>(it->first));
            live.erase(it);
        }
        if (step % 100 == 0) {
            // An ASSERT inside the lambda leaves only the lambda; this wrapper is what stops the
            // test.
            ASSERT_NO_FATAL_FAILURE(checkQueries()) << "at step " << step;
            VerifyPool(mNumber);
        }
    }
    // Also needed for TearDown, which destroys the pool. The largest piece must be back to its
    // first size as well, so no fragments may remain.
    for (auto& [a, l] : live)
        PoolFree(reinterpret_cast<void*>(a));
    EXPECT_EQ(GetPoolTotalFree(mNumber), initialTotal);
    EXPECT_EQ(GetPoolLargestFree(mNumber), initialLargest);
}

TEST_F(PoolTest, ThreadsShareAPoolSafely) {
    const int before = GetPoolTotalFree(mNumber);
    std::latch start(4); // all four use the pool at the same time
    auto work = [this, &start](unsigned seed) {
        start.arrive_and_wait();
        std::mt19937 rng(seed);
        std::vector<unsigned char*> mine;
        for (int i = 0; i < 1500; ++i) {
            // Each thread holds at most 8 blocks of up to 2015 bytes, about 63 KiB for all four,
            // which fits well within the pool.
            if (mine.size() < 8 && rng() % 2 == 0) {
                const int size = 16 + static_cast<int>(rng() % 2000);
                auto* p = static_cast<unsigned char*>(
                    PoolMallocImpl(size, "thread", mNumber | (rng() % 2 ? 0x40 : 0)));
                if (p == nullptr) continue;
                // The fill is the thread's own number, 1 to 4, so a block handed to two threads at
                // once is found when it is read back. The smallest size is 16, so these 16 bytes
                // always fit.
                std::memset(p, static_cast<int>(seed), 16);
                mine.push_back(p);
            } else if (!mine.empty()) {
                unsigned char* p = mine.back();
                mine.pop_back();
                for (int b = 0; b < 16; ++b)
                    ASSERT_EQ(p[b], static_cast<unsigned char>(seed));
                PoolFree(p);
            }
        }
        for (unsigned char* p : mine)
            PoolFree(p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
    // Checked after the joins, when no thread can be changing the pool.
    VerifyPool(mNumber);
    EXPECT_EQ(GetPoolTotalFree(mNumber), before);
}

TEST_F(PoolTest, OutOfMemoryIsNullFromImplAndFatalFromPoolMalloc) {
    // Even an empty pool cannot give out its whole size, since its bookkeeping takes part of it.
    EXPECT_EQ(PoolMallocImpl(kSize, "Huge", mNumber), nullptr);
    // Taken before the message is built, so the largest and total figures in the text are those at
    // the time of the failing call.
    void* held = PoolMalloc(1000, "Held", mNumber);
    char expected[256];
    std::snprintf(
        expected, sizeof expected,
        "ERROR:  Out of memory in pool TestPool allocating Huge (size = %d).  Largest possible = %d  "
        "Total = %d\n",
        kSize, GetPoolLargestFree(mNumber), GetPoolTotalFree(mNumber));
    // The anchors ask for this message and nothing else on the error stream.
    EXPECT_EXIT(PoolMalloc(kSize, "Huge", mNumber), ::testing::ExitedWithCode(3),
                "^" + RegexEscape(expected) + "$");
    PoolFree(held);
}

TEST_F(PoolTest, DestroyWithLiveBlocksListsThemAndEnds) {
    // The blocks are allocated in the child only, so the parent's pool is still empty for the
    // DestroyPool call further down. The pattern also fixes the order: both blocks are listed
    // before the error line.
    EXPECT_EXIT(
        {
            SetConsolePrintEnabled(true);
            PoolMalloc(100, "LeakyBlock", mNumber);
            PoolMalloc(2000, "OtherLeak", mNumber | 0x40);
            DestroyPool(mNumber);
        },
        ::testing::ExitedWithCode(3),
        "LeakyBlock \\(size = 100\\)(.|\n)*OtherLeak \\(size = 2000\\)(.|\n)*ERROR:");
    // Empty pools go quietly, and the number is free again.
    DestroyPool(mNumber);
    EXPECT_EQ(GetPoolTotalFree(mNumber), 0);
    // Sets the pool up again so that TearDown has one to destroy.
    EXPECT_TRUE(InitPool(mNumber, mBlock, kSize, "TestPool"));
}

TEST_F(PoolTest, VerifyStopsOnDamagedBookkeeping) {
    char* p = static_cast<char*>(PoolMalloc(64, "victim", mNumber));
    VerifyPool(mNumber);
    // The damage is done in the child, so the parent can still free the block normally afterwards.
    EXPECT_EXIT(
        {
            std::memset(p + 64, 0xEE, 8); // over the following block's header
            VerifyPool(mNumber);
        },
        ::testing::ExitedWithCode(3), "Memory pool TestPool is corrupt");
    PoolFree(p);
}

TEST_F(PoolTest, FreesOfForeignAndDeadBlocksAreIgnored) {
    void* a = PoolMalloc(256, "a", mNumber);
    void* b = PoolMalloc(256, "b", mNumber);
    const int total = GetPoolTotalFree(mNumber);
    PoolFree(a);
    PoolFree(a); // twice
    int onStack = 0;
    PoolFree(&onStack);
    // Points into a live block but not at its start, so b must stay allocated.
    PoolFree(static_cast<char*>(b) + 16); // inside a block
    VerifyPool(mNumber);
    // Only the first free of a counted: of the two blocks, b is left.
    EXPECT_EQ(GetMemoryPool(mNumber)->GetNumAllocations(), 1);
    EXPECT_GT(GetPoolTotalFree(mNumber), total);
    PoolFree(b);
    EXPECT_EQ(GetMemoryPool(mNumber)->GetNumAllocations(), 0);
}

TEST_F(PoolTest, FreeRoutesToTheInnermostPool) {
    // A pool whose block comes from this pool, as the damage pools come from
    // the main pool.
    const int innerSize = 32 * 1024;
    void* innerBlock = PoolMalloc(innerSize, "inner", mNumber);
    const int inner = FindFreePoolNumber();
    ASSERT_GE(inner, 0);
    ASSERT_TRUE(InitPool(inner, innerBlock, innerSize, "Inner"));
    const int innerFree = GetPoolTotalFree(inner);
    const int outerFree = GetPoolTotalFree(mNumber);

    void* p = PoolMalloc(1000, "x", inner);
    EXPECT_LT(GetPoolTotalFree(inner), innerFree);
    // No pool number is passed, and the address lies inside both pools. The inner one must get the
    // block back, and the outer pool's figure must not move.
    PoolFree(p);
    EXPECT_EQ(GetPoolTotalFree(inner), innerFree);
    EXPECT_EQ(GetPoolTotalFree(mNumber), outerFree);

    void* q = PoolMalloc(1000, "y", inner);
    FreeInPool(q, 5, "label");
    EXPECT_EQ(GetPoolTotalFree(inner), innerFree);

    // Plain heap blocks go back to the heap.
    void* heap = MallocInPool(300, 3);
    ASSERT_NE(heap, nullptr);
    FreeInPool(heap);

    // The inner pool must go first, while the block it lies in still belongs to it.
    DestroyPool(inner);
    PoolFree(innerBlock);
}

// A minimal outside allocator that hands out its memory from front to back and records the last
// call. Free only notes the pointer and reclaims nothing, so Used can only grow.
struct FakeExternal {
    char Memory[4096];
    unsigned LastFlags = 0;
    int LastSize = 0;
    std::string LastName;
    void* LastFreed = nullptr;
    int Used = 0;

    static void* Allocate(void* owner, int size, const char* name, unsigned flags) {
        FakeExternal* f = static_cast<FakeExternal*>(owner);
        // The arguments are recorded before the size check, so a refused request is noted too.
        f->LastFlags = flags;
        f->LastSize = size;
        f->LastName = name;
        if (f->Used + size > static_cast<int>(sizeof f->Memory)) return nullptr;
        void* p = f->Memory + f->Used;
        f->Used += size;
        return p;
    }
    static void Free(void* owner, void* block) { static_cast<FakeExternal*>(owner)->LastFreed = block; }
    static int TotalFree(void* owner) { return 4096 - static_cast<FakeExternal*>(owner)->Used; }
    // Starts from 4000 where TotalFree starts from 4096, so the test can tell which of the two
    // callbacks answered.
    static int LargestFree(void* owner) { return 4000 - static_cast<FakeExternal*>(owner)->Used; }
};

TEST(MemoryPool, ExternalAllocatorGetsTheFlagWordUnchanged) {
    FakeExternal fake;
    const int n = FindFreePoolNumber();
    ASSERT_GE(n, 0);
    const ExternalMemoryPool iface{"Borrowed",
                                   &fake,
                                   fake.Memory,
                                   static_cast<int>(sizeof fake.Memory),
                                   FakeExternal::Allocate,
                                   FakeExternal::Free,
                                   FakeExternal::TotalFree,
                                   FakeExternal::LargestFree};
    ASSERT_TRUE(RegisterExternalPool(n, &iface));
    EXPECT_NE(FindFreePoolNumber(), n);
    // A number held by an outside allocator counts as taken.
    EXPECT_FALSE(InitPool(n, fake.Memory, sizeof fake.Memory, "clash"));

    for (uint32_t placement : {0x0u, 0x40u, 0x80u, 0x2000u, 0x2040u | (8u << 19)}) {
        const unsigned flags = placement | static_cast<unsigned>(n);
        void* p = PoolMalloc(100, "user block", flags);
        EXPECT_EQ(fake.LastFlags, flags);
        EXPECT_EQ(fake.LastSize, 100);
        EXPECT_EQ(fake.LastName, "user block");
        PoolFree(p);
        EXPECT_EQ(fake.LastFreed, p);
    }
    // Five placements of 100 bytes each were handed out and not reclaimed, which leaves 3596 in
    // total and 3500 as the largest.
    EXPECT_EQ(GetPoolTotalFree(n), 4096 - 500);
    EXPECT_EQ(GetPoolLargestFree(n), 4000 - 500);

    EXPECT_EQ(PoolMallocImpl(5000, n), nullptr);
    // Registering null detaches the allocator. It has to happen before the test ends, because fake
    // is a local object.
    ASSERT_TRUE(RegisterExternalPool(n, nullptr));
    EXPECT_EQ(GetPoolTotalFree(n), 0);
    EXPECT_EQ(PoolMallocImpl(16, n), nullptr);
}

TEST(MemoryPool, PoolNumbersAreHandedOutOnceAndSkipReservedOnes) {
    std::vector<int> taken;
    std::vector<std::vector<char>> blocks;
    size_t expected = 0;
    // Counted beforehand, because how many numbers are free depends on what else is in use in this
    // process.
    for (int n = 0; n < kNumMemoryPools; ++n) {
        if (n != kMainPool && n != kTrackStreamingPool && n != kOnlinePool && !GetMemoryPool(n)->IsInUse())
            ++expected;
    }
    for (int n = FindFreePoolNumber(); n >= 0; n = FindFreePoolNumber()) {
        EXPECT_NE(n, kMainPool);
        EXPECT_NE(n, kTrackStreamingPool);
        EXPECT_NE(n, kOnlinePool);
        // Growing the outer vector moves the inner ones, but their buffers stay where they are, so
        // the memory of the pools already set up remains valid.
        blocks.emplace_back(1024);
        ASSERT_TRUE(InitPool(n, blocks.back().data(), 1024, "filler"));
        taken.push_back(n);
    }
    EXPECT_EQ(taken.size(), expected);
    EXPECT_FALSE(InitPool(taken[0], blocks[0].data(), 1024, "again"));
    EXPECT_FALSE(InitPool(kNumMemoryPools, blocks[0].data(), 1024, "bad number"));

    // A pool with its option byte set counts as having settings.
    DestroyPool(taken[0]);
    // SetPoolOption returns the previous value. taken[0] is the only number without a pool now, so
    // while its option is not zero no free number is left and the search gives -1.
    EXPECT_EQ(SetPoolOption(taken[0], 5), 0);
    EXPECT_EQ(FindFreePoolNumber(), -1);
    EXPECT_EQ(SetPoolOption(taken[0], 0), 5);
    EXPECT_EQ(FindFreePoolNumber(), taken[0]);
    // Starts at 1 because taken[0] was already destroyed above.
    for (size_t i = 1; i < taken.size(); ++i)
        DestroyPool(taken[i]);
}

TEST(MemoryPool, PeakUseKeepsTheHighestSumOfTakenBytes) {
    // A block larger than the peak so far must raise it; freeing it and
    // taking it again must not raise it further.
    const uint32_t before = GetPoolsPeakUse();
    // One MiB above the old peak, so this block raises it on its own, whatever else is in use.
    const int size = int(before) + (1 << 20);
    void* block = PoolMallocImpl(size, "peak", kMainPool);
    ASSERT_NE(block, nullptr);
    const uint32_t peak = GetPoolsPeakUse();
    EXPECT_GE(peak, uint32_t(size));
    // Bytes already in use are at most the old peak; the 4096 leaves room for overhead.
    EXPECT_LT(peak, uint32_t(size) + before + 4096);
    PoolFree(block);
    EXPECT_EQ(GetPoolsPeakUse(), peak);
    block = PoolMallocImpl(size, "peak", kMainPool);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetPoolsPeakUse(), peak);
    PoolFree(block);
}

TEST(MemoryPool, MainPoolReportsItsFixedBudget) {
    EXPECT_EQ(GetPoolLargestFree(0), 0x6300000);
    void* p = PoolMalloc(4 * 1024 * 1024, "big", 0);
    // Still the full 99 MiB with 4 MiB taken: the query by number gives a constant for this pool.
    // The pool object itself gives the real figure, which must be above 95 MiB.
    EXPECT_EQ(GetPoolLargestFree(0), 0x6300000);
    EXPECT_GT(GetMemoryPool(0)->GetLargestFree(), 0x6300000 - 4 * 1024 * 1024);
    PoolFree(p);
    EXPECT_STREQ(GetMemoryPool(0)->GetName(), "Main Pool");
}

} // namespace
