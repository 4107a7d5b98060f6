// Space nodes moved between parents, placed by world matrix and destroyed
// with their children.
#include "render/world/SpaceNode.h"

#include <gtest/gtest.h>

namespace render {
namespace {

// The translation sits in the last row, so these matrices transform row vectors, and each of the
// first three rows says where one axis ends up.
Matrix4 At(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

TEST(SpaceNodeParents, ChildrenMoveBetweenParentsHoldingOneReferenceEach) {
    const int live = LiveSpaceNodeCount();
    SpaceNode* a = SpaceNode::Create();
    SpaceNode* b = SpaceNode::Create();
    SpaceNode* child = SpaceNode::Create(a);
    ASSERT_TRUE(a && b && child);
    EXPECT_EQ(child->parent, a);
    EXPECT_EQ(a->childHead, child);
    // One reference is the creator's and the other is held by the child for as long as it has this
    // parent.
    EXPECT_EQ(a->refCount, 2);
    child->SetParent(a); // already its parent
    EXPECT_EQ(a->refCount, 2);
    child->SetParent(child);
    EXPECT_EQ(child->parent, a) << "a node is not its own parent";

    child->SetParent(b);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->childHead, nullptr);
    EXPECT_EQ(b->refCount, 2);
    EXPECT_EQ(b->childTail, child);
    child->DetachFromParent();
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(b->refCount, 1);
    child->DetachFromParent(); // no parent: nothing
    EXPECT_EQ(b->refCount, 1);

    // Each node is down to its creator's reference. The last Release only queues a node, so the
    // pending count reaches 3 and the live count drops when the queue is deleted.
    for (SpaceNode* n : {a, b, child})
        n->Release();
    EXPECT_EQ(PendingSpaceNodeCount(), 3);
    DeletePendingSpaceNodes();
    EXPECT_EQ(LiveSpaceNodeCount(), live);
}

TEST(SpaceNodeParents, AWorldMatrixIsKeptAsTheLocalMatrixUnderTheParent) {
    SpaceNode* parent = SpaceNode::Create();
    SpaceNode* child = SpaceNode::Create(parent);
    ASSERT_TRUE(parent && child);
    Matrix4 turned = At(10.0f, 0.0f, 0.0f);
    turned.m[0][0] = 0.0f, turned.m[0][1] = 1.0f; // x onto y
    turned.m[1][0] = -1.0f, turned.m[1][1] = 0.0f;
    parent->SetLocalMatrix(turned);
    // The offset from the parent is (10, 3, 1) - (10, 0, 0) = (0, 3, 1). The parent's x axis
    // points along the world's y, so the 3 becomes local x and local y is 0.
    child->SetWorldMatrix(At(10.0f, 3.0f, 1.0f));
    EXPECT_NEAR(child->local.m[3][0], 3.0f, 1e-5f) << "3 along the parent's x, which is the world's y";
    EXPECT_NEAR(child->local.m[3][1], 0.0f, 1e-5f);
    EXPECT_NEAR(child->local.m[3][2], 1.0f, 1e-5f);
    const Matrix4& world = child->GetWorldMatrix();
    EXPECT_NEAR(world.m[3][0], 10.0f, 1e-5f);
    EXPECT_NEAR(world.m[3][1], 3.0f, 1e-5f);
    // Moving the parent carries the child.
    parent->SetLocalMatrix(At(0.0f, 0.0f, 5.0f));
    // The local z of 1 is kept, so 1 + 5 gives 6. A world matrix cached by the earlier call would
    // still say 1.
    EXPECT_NEAR(child->GetWorldMatrix().m[3][2], 6.0f, 1e-5f);
    // Without a parent the world matrix is the local one.
    child->DetachFromParent();
    child->SetWorldMatrix(At(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(child->local.m[3][1], 2.0f);
    child->Release();
    parent->Release();
    DeletePendingSpaceNodes();
}

TEST(SpaceNodeParents, DestroyingANodeDestroysItsChildren) {
    const int live = LiveSpaceNodeCount();
    SpaceNode* root = SpaceNode::Create();
    SpaceNode* child = SpaceNode::Create(root);
    SpaceNode* grandchild = SpaceNode::Create(child);
    ASSERT_TRUE(root && child && grandchild);
    ASSERT_EQ(LiveSpaceNodeCount(), live + 3);
    // Freed directly, without Release or the pending queue. The grandchild goes too, so live + 3
    // becomes live + 1, and the root has to lose its link to the child.
    SpaceNode::FreeSlot(child);
    EXPECT_EQ(LiveSpaceNodeCount(), live + 1);
    EXPECT_EQ(root->childHead, nullptr);
    EXPECT_EQ(root->refCount, 1) << "the child's reference went with it";
    root->Release();
    DeletePendingSpaceNodes();
    EXPECT_EQ(LiveSpaceNodeCount(), live);
}

} // namespace
} // namespace render
