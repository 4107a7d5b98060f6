/*
 * Checks the streaming pool's placement, merging, record limit, numbered-pool borrowing and block
 * moves. The fixture builds a pool over its own aligned memory and reads the block list back as
 * tuples, so a test can compare the whole layout after a step. Hand-written cases pin down single
 * rules. The last test then runs a long random sequence against a small reference model and
 * compares results, totals and block lists after each operation.
 */
#include "world/streaming/TSMemoryPool.h"

#include "core/MemoryPoison.h"
#include "core/MemoryPool.h"
#include "world/streaming/TrackStreamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kUnit = TSMemoryPool::kUnit;

// A pool over its own 128-byte aligned block, serving numbered pool 7.
class PoolFixture : public ::testing::Test {
public:
    // The tests build a pool of their own under number 7, so the streamer must not still hold one
    // from an earlier test.
    void SetUp() override { ASSERT_EQ(TrackStreamer::Get().GetPool(), nullptr); }
    // size has to be a multiple of kUnit, as aligned_alloc wants. A second Make needs a TearDown
    // first, or the old block's memory is lost.
    void Make(int size) {
        mBlock = static_cast<uint8_t*>(std::aligned_alloc(kUnit, size_t(size)));
        mPool = std::make_unique<TSMemoryPool>(mBlock, size, "Track Streaming", 7);
    }
    // The pool goes before the memory it manages. Clearing mBlock lets this run twice in a row:
    // the table test calls it after each case and gtest calls it again at the end, when there is
    // nothing left to free.
    void TearDown() override {
        mPool.reset();
        std::free(mBlock);
        mBlock = nullptr;
    }
    uint8_t* At(int offset) { return mBlock + offset; }
    // The blocks in address order as (offset, size, allocated).
    std::vector<std::tuple<int, int, bool>> Blocks() {
        std::vector<std::tuple<int, int, bool>> out;
        // Some block, free or allocated, starts at the pool's base at all times, so the walk can
        // begin there and follow next through the whole pool.
        for (const TSMemoryPool::Block* b = mPool->FindBlock(mBlock); b != nullptr; b = b->next)
            out.emplace_back(int(b->address - uintptr_t(mBlock)), b->size, b->allocated != 0);
        return out;
    }
    void ExpectSound() {
        const char* why = nullptr;
        EXPECT_TRUE(mPool->Verify(&why)) << why;
    }

    uint8_t* mBlock = nullptr;
    std::unique_ptr<TSMemoryPool> mPool;
};

using TSMemoryPoolTest = PoolFixture;

// bestFit takes the smallest hole that fits and places the block at its top. Without it, lowEnd
// chooses between the bottom of the lowest fitting hole (true) and the top of the highest one
// (false). The tests that pass an address in at leave both flags false.
void* Alloc(TSMemoryPool& p, int size, bool bestFit, bool lowEnd, void* at = nullptr,
            const char* name = "x") {
    return p.Allocate(size, nullptr, name, bestFit, lowEnd, at);
}

TEST_F(TSMemoryPoolTest, PlacementAndFreeingCases) {
    using Blocks = std::vector<std::tuple<int, int, bool>>;
    // Each case runs on a fresh pool of 8 units, so offsets in the table are counted from an empty
    // pool.
    struct Case {
        const char* name;
        std::function<void(TSMemoryPool&, TSMemoryPoolTest&)> run;
    };
    const Case cases[] = {
        {"the whole pool, allocated and freed, is one free block again",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             void* all = Alloc(p, 8 * kUnit, true, false);
             EXPECT_EQ(all, t.At(0));
             EXPECT_EQ(p.GetLargestFree(), 0);
             // Even one byte needs a whole unit, and none is left.
             EXPECT_EQ(Alloc(p, 1, false, true), nullptr);
             p.Free(all);
             EXPECT_EQ(t.Blocks(), (Blocks{{0, 8 * kUnit, false}}));
             EXPECT_EQ(p.GetTotalFree(), 8 * kUnit);
         }},
        {"freeing between two free blocks leaves one of their sum",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             void* a = Alloc(p, kUnit, false, true);
             void* b = Alloc(p, kUnit, false, true);
             void* c = Alloc(p, kUnit, false, true);
             // This fourth block stays allocated and keeps the merged hole apart from the free
             // space above it; without it everything would join into one block of 8 units.
             Alloc(p, kUnit, false, true);
             p.Free(a);
             p.Free(c);
             // Both neighbours are free by now, so this one call has to merge upwards and
             // downwards: 1 + 1 + 1 = 3 units.
             p.Free(b);
             EXPECT_EQ(
                 t.Blocks(),
                 (Blocks{{0, 3 * kUnit, false}, {3 * kUnit, kUnit, true}, {4 * kUnit, 4 * kUnit, false}}));
         }},
        {"best fit of 1 byte takes 128 at the top of the smallest hole",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             void* a = Alloc(p, 2 * kUnit, false, true);
             Alloc(p, kUnit, false, true);
             void* c = Alloc(p, 3 * kUnit, false, true);
             // The four blocks fill 2 + 1 + 3 + 2 = 8 units, so the two freed next are the only
             // holes.
             Alloc(p, 2 * kUnit, false, true);
             p.Free(a); // hole of 2 units at 0
             p.Free(c); // hole of 3 units at 3
             // The 2-unit hole wins over the 3-unit one, and the block takes its upper half:
             // offset 1 unit, with unit 0 left free.
             EXPECT_EQ(Alloc(p, 1, true, false), t.At(kUnit));
             // Index 0 is what remains of the hole, index 1 the new block.
             EXPECT_EQ(std::get<1>(t.Blocks()[1]), kUnit);
         }},
        {"best fit takes the lowest of equal holes; low end and high end take the ends",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             void* a = Alloc(p, kUnit, false, true);
             Alloc(p, kUnit, false, true);
             void* c = Alloc(p, kUnit, false, true);
             Alloc(p, kUnit, false, true);
             p.Free(a);
             p.Free(c);
             // The holes are now unit 0, unit 2 and units 4 to 7. Best fit takes unit 0, the high
             // end takes unit 7, and the low end then finds unit 2 as the lowest hole left.
             EXPECT_EQ(Alloc(p, kUnit, true, false), t.At(0));
             EXPECT_EQ(Alloc(p, kUnit, false, false), t.At(7 * kUnit));
             EXPECT_EQ(Alloc(p, kUnit, false, true), t.At(2 * kUnit));
             // Stepping through the allocated blocks, both ways.
             std::vector<uintptr_t> forwards, backwards;
             // A null block starts the walk, from the first allocated block or, in reverse, from
             // the last. The reverse walk inserts at the front, so both lists should come out in
             // rising address order.
             for (const TSMemoryPool::Block* b = p.NextAllocated(false, nullptr); b != nullptr;
                  b = p.NextAllocated(false, b))
                 forwards.push_back(b->address);
             for (const TSMemoryPool::Block* b = p.NextAllocated(true, nullptr); b != nullptr;
                  b = p.NextAllocated(true, b))
                 backwards.insert(backwards.begin(), b->address);
             // Units 0 to 3 and unit 7 are allocated.
             EXPECT_EQ(forwards.size(), 5u);
             EXPECT_EQ(forwards, backwards);
             EXPECT_TRUE(std::is_sorted(forwards.begin(), forwards.end()));
         }},
        {"an explicit address needs its whole range inside one free block",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             // Splits the pool into 4 free units, the block and 3 free units; the requests that
             // follow are measured against this layout.
             Alloc(p, kUnit, false, false, t.At(4 * kUnit));
             EXPECT_EQ(Alloc(p, 2 * kUnit, false, false, t.At(3 * kUnit)), nullptr); // runs into the block
             EXPECT_EQ(Alloc(p, kUnit, false, false, t.At(4 * kUnit)), nullptr);     // taken
             EXPECT_EQ(Alloc(p, kUnit, false, false, t.At(kUnit / 2)), nullptr);     // not a unit boundary
             // Units 1 to 3 end exactly where the taken block begins, which still fits. Unit 0
             // stays behind as a hole of its own.
             EXPECT_EQ(Alloc(p, 3 * kUnit, false, false, t.At(kUnit)), t.At(kUnit));
             EXPECT_EQ(t.Blocks(), (Blocks{{0, kUnit, false},
                                           {kUnit, 3 * kUnit, true},
                                           {4 * kUnit, kUnit, true},
                                           {5 * kUnit, 3 * kUnit, false}}));
         }},
        {"freeing a free block or an address that starts no block changes nothing",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             void* a = Alloc(p, kUnit, false, true);
             Alloc(p, kUnit, false, true);
             p.Free(a);
             const Blocks before = t.Blocks();
             const int total = p.GetTotalFree();
             // First a block that is free already, then an address 16 bytes into the second block,
             // then one far past the end of the 8-unit pool.
             p.Free(a);
             p.Free(t.At(kUnit + 16));
             p.Free(t.At(64 * kUnit));
             EXPECT_EQ(t.Blocks(), before);
             EXPECT_EQ(p.GetTotalFree(), total);
         }},
        {"a negative size or one larger than the pool is refused",
         [](TSMemoryPool& p, TSMemoryPoolTest& t) {
             EXPECT_EQ(Alloc(p, -1, true, false), nullptr);
             // One unit more than the whole pool holds.
             EXPECT_EQ(Alloc(p, 9 * kUnit, true, false), nullptr);
             EXPECT_EQ(t.Blocks(), (Blocks{{0, 8 * kUnit, false}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(8 * kUnit);
        c.run(*mPool, *this);
        ExpectSound();
        TearDown();
    }
}

TEST_F(TSMemoryPoolTest, WithoutASpareRecordAnAllocationReturnsZeroAndChangesNothing) {
    // The pool is made large enough for the records to run out before the memory does.
    Make(1024 * kUnit);
    // Each low-end allocation splits the one hole: a record for the block and
    // one for the hole above. With one spare record left, no split can be made.
    std::vector<void*> blocks;
    for (;;) {
        void* p = Alloc(*mPool, kUnit, false, true);
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    // After n blocks n + 1 records are in use, the last one for the hole. A further low-end
    // allocation wants two spare records, though the count grows by just one, so the loop stops at
    // kNumRecords - 2 blocks with one record still spare.
    EXPECT_EQ(int(blocks.size()), TSMemoryPool::kNumRecords - 2);
    const auto before = Blocks();
    const int total = mPool->GetTotalFree();
    EXPECT_EQ(Alloc(*mPool, kUnit, false, true), nullptr);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(mPool->GetTotalFree(), total);
    // At the top of the hole the hole's own record keeps the part below: one
    // record is enough.
    EXPECT_EQ(Alloc(*mPool, kUnit, true, false), At(1024 * kUnit - kUnit));
    // The last spare record went to the block above, so the same request now fails as well.
    EXPECT_EQ(Alloc(*mPool, kUnit, true, false), nullptr);
    ExpectSound();
}

TEST_F(TSMemoryPoolTest, BorrowedBlocksThroughTheNumberedPool) {
    Make(64 * kUnit);
    // Alignment and offset are packed above the pool number in steps of 4 bytes: 128 / 4 = 32 for
    // the alignment and 16 / 4 = 4 for the offset.
    const unsigned aligned = (kUnit / 4) << kMemoryPoolAlignmentShift;
    const unsigned offset16 = (16 / 4) << kMemoryPoolOffsetShift;
    // Alignment offset 16: a block of size + 128 (rounded), the address 112
    // bytes into it, so that address + 16 is 128-byte aligned.
    void* p = PoolMalloc(300, "[XX] Vinyl", 7 | kMemoryPoolFromTop | aligned | offset16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), At(112)); // bit 6 asks for the low end here
    const TSMemoryPool::Block* b = mPool->FindBlock(At(0));
    // 300 + 128 = 428 bytes round up to 512, which is four units. requestedSize keeps the
    // unrounded 428.
    EXPECT_EQ(b->size, 4 * kUnit);
    EXPECT_EQ(b->requestedSize, 300 + kUnit);
    // The caller's bracketed prefix is replaced by the pool's own mark, which later changes with
    // the block's state: [U] when lent, [UL] while it is being filled, [UD] once done.
    EXPECT_STREQ(b->name, "[U] Vinyl");
    EXPECT_EQ(b->owner, nullptr);
    // The block sits at the low end, so the other 64 - 4 = 60 units form one hole and both figures
    // agree.
    EXPECT_EQ(GetPoolTotalFree(7), 60 * kUnit);
    EXPECT_EQ(GetPoolLargestFree(7), 60 * kUnit);

    // Without bit 6 the block sits at the top; a long name is cut to 31.
    const std::string longName(40, 'n');
    void* top = PoolMalloc(kUnit, longName.c_str(), 7 | aligned);
    // With no offset asked for, one unit is enough and nothing is added to the size.
    EXPECT_EQ(top, At(63 * kUnit));
    EXPECT_EQ(std::strlen(mPool->FindBlock(top)->name), 31u);

    // An offset above 128 or an alignment the pool cannot give is refused.
    EXPECT_EQ(PoolMallocImpl(kUnit, "far", 7 | (132u / 4) << kMemoryPoolOffsetShift), nullptr);
    // The shift binds tighter than the |, so each of these flag words is pool number 7 with a
    // single field set.
    EXPECT_EQ(PoolMallocImpl(kUnit, "wide", 7 | (256u / 4) << kMemoryPoolAlignmentShift), nullptr);

    // Busy while being filled, done afterwards.
    EXPECT_FALSE(mPool->HasBusyUserBlock());
    EXPECT_TRUE(mPool->MarkUserBlockBusy(p, nullptr));
    EXPECT_STREQ(b->name, "[UL] Vinyl");
    EXPECT_TRUE(mPool->HasBusyUserBlock());
    EXPECT_TRUE(mPool->MarkUserBlockDone(p));
    EXPECT_STREQ(b->name, "[UD] Vinyl");
    EXPECT_FALSE(mPool->HasBusyUserBlock());
    // 64 units less the four under p and the one under top.
    EXPECT_EQ(mPool->GetUnlentSize(), 59 * kUnit);

    // Freeing the offset address frees the block.
    FreeInPool(p);
    // Both blocks must be back before the totals below can reach the full 64 units.
    FreeInPool(top);
    EXPECT_EQ(mPool->GetTotalFree(), 64 * kUnit);
    EXPECT_EQ(mPool->GetUnlentSize(), 64 * kUnit);
    ExpectSound();
}

// NoteMove is a plain function with no context argument, so it leaves what it saw in these
// globals. They are not reset between tests.
void* gMovedTo = nullptr;
void* gMovedFrom = nullptr;
int gMovedSize = 0;
void NoteMove(void* to, void* from, int size) {
    // memcpy needs ranges that do not overlap. That holds here, as two units go from offset 62
    // down to offset 0.
    std::memcpy(to, from, size_t(size)); // the owner copies its data
    gMovedTo = to, gMovedFrom = from, gMovedSize = size;
}

TEST_F(TSMemoryPoolTest, ABorrowedBlockMovesDownOnlyWhenFilledAndALowerHoleHoldsIt) {
    Make(64 * kUnit);
    const unsigned aligned = (uint32_t(kUnit) / 4) << kMemoryPoolAlignmentShift;
    void* low = PoolMalloc(2 * kUnit, "low", 7 | kMemoryPoolFromTop | aligned);
    void* p = PoolMalloc(2 * kUnit, "Skin", 7 | aligned); // at the top
    // A pattern to recognise the data by after the move.
    std::memset(p, 0x5C, 2 * kUnit);
    EXPECT_EQ(mPool->MoveUserBlock(p), nullptr); // no callback attached
    ASSERT_TRUE(mPool->MarkUserBlockBusy(p, NoteMove));
    EXPECT_EQ(mPool->MoveUserBlock(p), nullptr); // still being filled
    ASSERT_TRUE(mPool->MarkUserBlockDone(p));
    // Once low is gone, the hole below p runs from unit 0 to unit 61. The move takes its bottom,
    // so the block is expected at offset 0.
    FreeInPool(low);
    void* moved = mPool->MoveUserBlock(p);
    ASSERT_EQ(moved, At(0));
    EXPECT_EQ(gMovedTo, moved);
    EXPECT_EQ(gMovedFrom, p);
    EXPECT_EQ(gMovedSize, 2 * kUnit);
    // The last byte of the block, to show that the copy covered both units.
    EXPECT_EQ(static_cast<uint8_t*>(moved)[2 * kUnit - 1], 0x5C);
    EXPECT_STREQ(mPool->FindBlock(moved)->name, "[UD] Skin");
    EXPECT_EQ(mPool->MoveUserBlock(moved), nullptr); // nothing lower
    FreeInPool(moved);
    // The full 64 units also show that the move gave the old place at the top back by itself.
    EXPECT_EQ(mPool->GetTotalFree(), 64 * kUnit);
    ExpectSound();
}

// Without TARMAC_ASAN this checks just that an allocated block is not poisoned.
TEST_F(TSMemoryPoolTest, FreedMemoryIsPoisonedInSanitizerBuilds) {
    Make(8 * kUnit);
    void* p = Alloc(*mPool, kUnit, true, false);
    EXPECT_FALSE(MemoryIsPoisoned(p, kUnit));
    mPool->Free(p);
#if defined(TARMAC_ASAN)
    EXPECT_TRUE(MemoryIsPoisoned(p, kUnit));
#endif
}

// A reference of the pool's rules over a plain list of blocks.
struct ModelPool {
    struct B {
        int at, size;
        bool used;
    };
    // Kept in address order and covering the pool without gaps, so neighbours in the vector are
    // neighbours in memory. Free depends on this when it merges, and its merging keeps two free
    // blocks from ever standing side by side.
    std::vector<B> blocks;
    int size;
    explicit ModelPool(int s) : blocks{{0, s, false}}, size(s) {}

    // Returns the offset of the new block, or -1 with the list unchanged.
    int Allocate(int request, int mode, int address) { // mode 0 best, 1 low, 2 high, 3 address
        if (request < 0 || request > size) return -1;
        // Sizes go up to whole units and a request for 0 bytes still takes one: 1 gives 128, 129
        // gives 256.
        const int e = request == 0 ? kUnit : (request + kUnit - 1) / kUnit * kUnit;
        int chosen = -1;
        for (int i = 0; i < int(blocks.size()); ++i) {
            const B& b = blocks[size_t(i)];
            if (b.used || b.size < e) continue;
            if (mode == 3) {
                // Holes do not overlap, so at most one can contain the range and the search may
                // stop here.
                if (address >= b.at && address + e <= b.at + b.size) {
                    chosen = i;
                    break;
                }
            } else if (mode == 0) {
                // The strict comparison keeps the lowest of several equally small holes.
                if (chosen < 0 || b.size < blocks[size_t(chosen)].size) chosen = i;
            } else if (mode == 1) {
                if (chosen < 0) chosen = i;
            } else {
                // Overwritten at each fitting hole, which leaves the highest one.
                chosen = i;
            }
        }
        if (chosen < 0) return -1;
        const B hole = blocks[size_t(chosen)];
        // For a hole of 512 bytes at 256 and a block of 128, the low end gives 256; best fit and
        // the high end give 256 + 512 - 128 = 640.
        const int place = mode == 3 ? address : mode == 1 ? hole.at : hole.at + hole.size - e;
        const bool above = place + e < hole.at + hole.size;
        const int spare = TSMemoryPool::kNumRecords - int(blocks.size());
        // The block needs a spare record, and free space left above it needs another. The check is
        // stricter than the final count: a low-end split adds one entry but asks for two spare,
        // and an exact fit adds none but asks for one.
        if (spare < 1 + (above ? 1 : 0)) return -1;
        std::vector<B> split;
        if (place > hole.at) split.push_back({hole.at, place - hole.at, false});
        split.push_back({place, e, true});
        if (above) split.push_back({place + e, hole.at + hole.size - place - e, false});
        blocks.erase(blocks.begin() + chosen);
        blocks.insert(blocks.begin() + chosen, split.begin(), split.end());
        return place;
    }
    // Only the exact start of a used block frees anything; for other offsets the loop ends without
    // a change.
    void Free(int at) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].at != at || !blocks[i].used) continue;
            blocks[i].used = false;
            // The upper neighbour is merged first, since erasing it leaves index i valid for the
            // merge with the lower one.
            if (i + 1 < blocks.size() && !blocks[i + 1].used) {
                blocks[i].size += blocks[i + 1].size;
                blocks.erase(blocks.begin() + std::ptrdiff_t(i) + 1);
            }
            if (i > 0 && !blocks[i - 1].used) {
                blocks[i - 1].size += blocks[i].size;
                blocks.erase(blocks.begin() + std::ptrdiff_t(i));
            }
            return;
        }
    }
    int FreeTotal() const {
        int t = 0;
        for (const B& b : blocks)
            if (!b.used) t += b.size;
        return t;
    }
    int Largest() const {
        int l = 0;
        for (const B& b : blocks)
            if (!b.used && b.size > l) l = b.size;
        return l;
    }
};

TEST_F(TSMemoryPoolTest, ARandomSequenceMatchesTheReferenceModel) {
    constexpr int kSize = 2048 * kUnit;
    Make(kSize);
    ModelPool model(kSize);
    // The fixed seed lets a failing operation number be reached again.
    std::mt19937 rng(20240611);
    // Offsets of the blocks allocated at the moment, in no order; they serve to pick a random one
    // to free.
    std::vector<int> live;
    for (int op = 0; op < 100000; ++op) {
        const int what = int(rng() % 10);
        // About half the operations allocate. An empty live list forces an allocation too, which
        // keeps the modulo by live.size() below from dividing by zero.
        if (what < 5 || live.empty()) {
            const int mode = int(rng() % 4);
            // Normally 0 to 3071 bytes, zero included. About one request in 64 has 3072 taken off
            // and becomes negative, which both sides must refuse.
            const int request = int(rng() % (24 * kUnit)) - (rng() % 64 == 0 ? 24 * kUnit : 0);
            int address = 0;
            if (mode == 3) {
                // Somewhere inside a random hole; sometimes running out of it.
                std::vector<ModelPool::B> holes;
                for (const ModelPool::B& b : model.blocks)
                    if (!b.used) holes.push_back(b);
                if (!holes.empty()) {
                    const ModelPool::B& h = holes[rng() % holes.size()];
                    // A unit boundary within the hole, chosen without regard to the request, so
                    // the range may run past the hole's end.
                    address = h.at + int(rng() % uint32_t(h.size / kUnit)) * kUnit;
                }
            }
            const int expect = model.Allocate(request, mode, address);
            void* got = mPool->Allocate(request, nullptr, "r", mode == 0, mode == 1,
                                        mode == 3 ? At(address) : nullptr);
            // A null result is turned into -1, the model's own value for a refusal, so that one
            // comparison covers success and failure.
            ASSERT_EQ(got == nullptr ? -1 : int(static_cast<uint8_t*>(got) - mBlock), expect)
                << "operation " << op;
            if (expect >= 0) live.push_back(expect);
        } else if (what < 9) {
            const size_t i = rng() % live.size();
            model.Free(live[i]);
            mPool->Free(At(live[i]));
            live.erase(live.begin() + std::ptrdiff_t(i));
        } else {
            // A free block, or an address inside a block: nothing changes.
            const int at = int(rng() % uint32_t(kSize / 16)) * 16;
            bool startsLive = false;
            // The start of a live block is left out: freeing it would succeed in the pool while
            // the model knew nothing of it.
            for (int l : live)
                startsLive = startsLive || l == at;
            if (!startsLive) mPool->Free(At(at));
        }
        ASSERT_EQ(mPool->GetTotalFree(), model.FreeTotal()) << "operation " << op;
        ASSERT_EQ(mPool->GetLargestFree(), model.Largest()) << "operation " << op;
        const auto blocks = Blocks();
        ASSERT_EQ(blocks.size(), model.blocks.size()) << "operation " << op;
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(std::get<0>(blocks[i]), model.blocks[i].at);
            ASSERT_EQ(std::get<1>(blocks[i]), model.blocks[i].size);
            ASSERT_EQ(std::get<2>(blocks[i]), model.blocks[i].used);
        }
        // The pool's own consistency check runs at every 97th operation; the comparisons above run
        // at each one.
        if (op % 97 == 0) {
            const char* why = nullptr;
            ASSERT_TRUE(mPool->Verify(&why)) << why << " after operation " << op;
        }
    }
}

} // namespace
