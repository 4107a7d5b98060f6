/*
 * Checks the building blocks under the front end directly, without an engine: lists, pools of
 * keys, scripts, responses and data blocks, then text, hash, colour and matrix helpers. Pool tests
 * compare block counts around a run of allocations and releases. The pools are shared by the whole
 * process, so these tests rely on earlier ones having given their blocks back.
 */
#include "frontend/engine/fe/FEList.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEScript.h"
#include "frontend/engine/fe/FEUtil.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(FEList, UnlinkMarksNodeAndDestructorDeletesRest) {
    FEList list;
    auto* a = new FENode("alpha");
    auto* b = new FENode("Beta");
    auto* c = new FENode(nullptr);
    list.Append(a);
    list.Append(c);
    // Gives a, b, c; the next line takes c out and, with a null position, puts it at the head: c,
    // a, b.
    list.InsertAfter(a, b);
    list.InsertAfter(nullptr, list.Remove(c));
    EXPECT_EQ(list.GetHead(), c);
    EXPECT_EQ(list.GetTail(), b);
    EXPECT_EQ(list.FindByName("BETA"), b);
    EXPECT_EQ(list.FindByName(nullptr), c);
    EXPECT_EQ(list.FindByNameFrom("alpha", b), nullptr);
    list.Remove(a);
    EXPECT_TRUE(FEIsUnlinked(a));
    EXPECT_EQ(list.GetCount(), 2u);
    // A removed node no longer belongs to the list, so the test deletes it; the list deletes b and
    // c.
    delete a;
}

TEST(FERefList, ReferringListUsesOwnersKeysAndLeavesThem) {
    const uint32_t blocks = FEPool::KeyBlockCount();
    {
        FERefList owner;
        FEKeyNode* key = FEPool::AllocKey();
        key->time = 7;
        owner.Append(key);
        {
            FERefList middle, last;
            middle.ReferTo(&owner);
            // A reference to a referring list resolves through to the owner. The end of this scope
            // must leave key alive, since owner deletes it.
            last.ReferTo(&middle);
            EXPECT_EQ(last.ResolveHead(), key);
        }
        EXPECT_EQ(owner.ResolveHead(), key);
    }
    EXPECT_EQ(FEPool::KeyBlockCount(), blocks);
}

TEST(FEPool, NewKeyBlockGoesToHeadAndServesNext) {
    const uint32_t before = FEPool::KeyBlockCount();
    std::vector<FEKeyNode*> keys;
    // 256 keys fill one block, provided no block with free room existed at the start; otherwise
    // the count of before + 2 below would not hold.
    for (unsigned i = 0; i < FEPool::kKeysPerBlock; ++i)
        keys.push_back(FEPool::AllocKey());
    const void* fullBlock = FEPool::FirstKeyBlock();
    keys.push_back(FEPool::AllocKey()); // the 257th
    const void* head = FEPool::FirstKeyBlock();
    EXPECT_NE(head, fullBlock);
    EXPECT_TRUE(FEPool::KeyInBlock(keys.back(), head));
    keys.push_back(FEPool::AllocKey());
    EXPECT_TRUE(FEPool::KeyInBlock(keys.back(), head));
    EXPECT_EQ(FEPool::KeyBlockCount(), before + 2);
    for (FEKeyNode* k : keys)
        delete k; // through the pool
    EXPECT_EQ(FEPool::KeyBlockCount(), before);
}

TEST(FEPool, ScriptsAndResponsesReturnTheirBlocks) {
    const uint32_t scripts = FEPool::ScriptBlockCount();
    const uint32_t responses = FEPool::ResponseBlockCount();
    FEScript* s = FEPool::AllocScript();
    s->SetName("INIT");
    s->SetTrackCount(1);
    s->tracks[0].keys.Append(FEPool::AllocKey());
    FEMessageResponse* r = FEPool::AllocResponse();
    // The count makes room for the commands, so it is set before commands[0] and SetString(0, ...)
    // are used.
    r->SetCount(2);
    r->commands[0].opcode = 512;
    r->SetString(0, "text");
    FEPool::DestroyScript(s);
    delete r;
    EXPECT_EQ(FEPool::ScriptBlockCount(), scripts);
    EXPECT_EQ(FEPool::ResponseBlockCount(), responses);
}

TEST(FEDataSlotPools, ThirtyThirdBlockMakesSecondNodeAndAllAreFreed) {
    EXPECT_EQ(FEDataSlotPools::Alloc(0), nullptr);
    std::vector<void*> blocks;
    // 32 blocks fill a node; the 33rd starts a second one at the head.
    for (int i = 0; i < 33; ++i)
        blocks.push_back(FEDataSlotPools::Alloc(68));
    EXPECT_EQ(FEDataSlotPools::NodeCount(68), 2u);
    EXPECT_EQ(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), 68);
    // The node at the head serves while it has room, even with a hole
    // further down the list.
    FEDataSlotPools::Free(blocks[3]);
    blocks.erase(blocks.begin() + 3);
    // After the erase, blocks[31] is the 33rd block, first in the head node. The new block lies 68
    // bytes after it, so the hole left in the older node was not reused.
    blocks.push_back(FEDataSlotPools::Alloc(68));
    EXPECT_EQ(static_cast<char*>(blocks.back()) - static_cast<char*>(blocks[31]), 68);
    const uint32_t pools = FEDataSlotPools::PoolCount();
    for (void* b : blocks)
        FEDataSlotPools::Free(b);
    EXPECT_EQ(FEDataSlotPools::NodeCount(68), 0u);
    EXPECT_EQ(FEDataSlotPools::PoolCount(), pools - 1);
    FEDataSlotPools::Free(nullptr);
}

TEST(FEUtil, HashesAndCompare) {
    // Taking h * 33 + letter from -1 gives 40, 1398, 46207 and 1524915 for INIT, which is
    // 0x1744B3.
    EXPECT_EQ(FEHashUpper("init"), 0x001744B3u);
    EXPECT_EQ(FEHashUpper("INIT"), 0x001744B3u);
    EXPECT_NE(FEHashString("init"), FEHashString("INIT"));
    EXPECT_LT(FEStrCmpUpper("abc", "ABD"), 0);
    EXPECT_EQ(FEStrCmpUpper("abc", "ABC"), 0);
}

TEST(FEUtil, ToNarrowWritesKnownEscapesAndDropsUnknown) {
    struct Case {
        // The low byte becomes the number in a known escape: 0xC204 gives 4, 0x8180 gives 128.
        uint16_t middle;
        const char* expected;
    } cases[] = {{0xC204, "A\\cset4\\B"}, {0xC205, "AB"}, {0x8180, "A\\r128\\B"}, {0x8A00, "AB"}};
    for (const Case& c : cases) {
        const uint16_t text[] = {'A', c.middle, 'B', 0};
        FEWideString s;
        s.FromWide(text);
        // One unit can turn into several characters, 0xC204 into seven, so the buffer is sized
        // from NarrowLength() plus the closing zero.
        std::vector<char> out(s.NarrowLength() + 1);
        s.ToNarrow(out.data());
        EXPECT_STREQ(out.data(), c.expected) << std::hex << c.middle;
    }
}

TEST(FEUtil, WideStringGrowsKeepingText) {
    FEWideString s;
    s.FromNarrow("ab");
    EXPECT_EQ(s.GetCapacity(), 2u);
    EXPECT_EQ(s.Reserve(10), 2u);
    EXPECT_EQ(s.GetCapacity(), 10u);
    EXPECT_EQ(s.GetChars()[1], 'b');
    const uint16_t longer[] = {'x', 'y', 'z', 0};
    s.Assign(longer);
    EXPECT_EQ(s.GetLength(), 3u);
    uint16_t dest[4] = {1, 1, 1, 1};
    FEWideCopy(dest, nullptr);
    EXPECT_EQ(dest[0], 0);
}

TEST(FEUtil, WrapIndexAndNearTests) {
    // -6 over 5 gives 4, but -5 gives 5, the count itself, not 0. A count of 1 gives 0 even for
    // -3.
    const int cases[][3] = {{-5, 5, 5}, {-6, 5, 4}, {7, 5, 2}, {-3, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(WrapIndex(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    EXPECT_TRUE(FEColorNear({10, 10, 10, 10}, {11, 9, 10, 10}));
    EXPECT_FALSE(FEColorNear({10, 10, 10, 10}, {12, 10, 10, 10}));
    EXPECT_TRUE(FEVector3Near({1, 2, 3}, {1, 2, 3.0000005f}));
    EXPECT_FALSE(FEVector3Near({1, 2, 3}, {1, 2, 3.001f}));
}

TEST(FEUtil, MatrixProductAppliesAFirst) {
    FEMatrix4 a, b, out;
    Matrix4Identity(&a);
    Matrix4Identity(&b);
    a.m[0][0] = 2.0f;              // scale x by 2
    b.m[3][0] = 10.0f;             // then move x by 10
    FEMatrix4Multiply(&out, b, a); // out = A × B: scale, then move
    FEVector3 p;
    // 3 * 2 + 10 = 16; moving first would give (3 + 10) * 2 = 26.
    Matrix4TransformPoint(&p, out, FEVector3{3, 1, 0});
    EXPECT_FLOAT_EQ(p.x, 16.0f);
    FEVector2 v{3, 4};
    EXPECT_FLOAT_EQ(Vector2Normalize(&v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
}

TEST(FEColor, PackingClampsChannels) {
    // The braces fill b, g, r, a, while the packed form is a, r, g, b from the top byte: 128 is
    // red 80, 300 is capped to blue FF, and -5 and -1 become 00.
    EXPECT_EQ((FEColor{300, -5, 128, -1}.ToPacked()), 0x008000FFu);
    EXPECT_EQ((FEColor{300, -5, 128, 256}.ToPacked()), 0xFF8000FFu);
    const FEColor c = FEColor::FromPacked(0x80102030u);
    EXPECT_EQ(c.a, 0x80);
    EXPECT_EQ(c.r, 0x10);
    EXPECT_EQ(c.b, 0x30);
}

TEST(FEngMemory, PoolIsMadeOnceAndServesAlignedBlocks) {
    FEngMemory::Configure(0, 0);
    // A pool made earlier in the process stays, so the refusal under a zero setting can be tested
    // just when none exists.
    if (FEngMemory::PoolNumber() < 0) {
        EXPECT_FALSE(FEngMemory::CreateMemoryPool());
    }
    FEngMemory::Configure(1, 0);
    ASSERT_TRUE(FEngMemory::CreateMemoryPool());
    const int pool = FEngMemory::PoolNumber();
    ASSERT_TRUE(FEngMemory::CreateMemoryPool()); // again: the same pool
    EXPECT_EQ(FEngMemory::PoolNumber(), pool);
    void* small = FEngMemory::PoolAlloc(20, "small");
    void* large = FEngMalloc(100);
    EXPECT_TRUE(GetMemoryPool(pool)->Contains(small));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 16, 0u);
    // Too big for the FE pool: the main pool serves it.
    void* huge = FEngMemory::PoolAlloc(FEngMemory::kPoolSize, "huge");
    EXPECT_FALSE(GetMemoryPool(pool)->Contains(huge));
    FEngMemory::Free(small);
    FEngMemory::Free(large);
    FEngMemory::Free(huge);
}
