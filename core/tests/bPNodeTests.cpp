/*
 * Checks that bPNode objects are allocated from a slot pool of their own, that this pool grows,
 * and that a requested shutdown waits for nodes still in use. NumAllocated and GetSlotPool show
 * the pool's state between steps.
 */
#include "core/bPNode.h"

#include "core/SlotPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(bPNode, NodesComeFromTheirOwnGrowingPool) {
    int value = 0;
    bPNode* node = new bPNode(&value);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Object, &value);
    SlotPool* pool = bPNode::GetSlotPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->Name, "bPNode SlotPool");
    EXPECT_EQ(pool->InitialCount, 256);
    EXPECT_EQ(pool->GetSlotNumber(node), 0);

    std::vector<bPNode*> many;
    // With the node above this makes 301 live nodes, more than the 256 initial slots, so the pool
    // has to grow.
    for (int i = 0; i < 300; ++i)
        many.push_back(new bPNode(&value));
    EXPECT_EQ(pool->NumAllocated, 301);
    for (bPNode* n : many)
        delete n;
    delete node;
    EXPECT_EQ(pool->NumAllocated, 0);
}

TEST(bPNode, PendingShutdownDeletesThePoolWhenTheLastNodeComesBack) {
    bPNode::InitSlotPool(16);
    bPNode* a = new bPNode;
    bPNode* b = new bPNode;
    bPNode::RequestPoolShutdown();
    delete a;
    EXPECT_NE(bPNode::GetSlotPool(), nullptr);
    delete b;
    EXPECT_EQ(bPNode::GetSlotPool(), nullptr);

    // The next node brings the pool back with its default size.
    bPNode* c = new bPNode;
    ASSERT_NE(bPNode::GetSlotPool(), nullptr);
    EXPECT_EQ(bPNode::GetSlotPool()->InitialCount, bPNode::kDefaultPoolSlots);
    delete c;
    // No node is out at this point, so the request deletes the pool at once.
    bPNode::RequestPoolShutdown();
    EXPECT_EQ(bPNode::GetSlotPool(), nullptr);
}

} // namespace
