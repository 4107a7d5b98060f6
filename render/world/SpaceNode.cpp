/*
 * Keeps a tree of reference-counted nodes in pool slots and works out their world matrices on
 * demand. A node starts with one reference for its creator, and each attached child holds one more
 * on its parent. The last Release takes a node out of the tree and queues it, and
 * DeletePendingSpaceNodes frees the queue later. Changes mark a node and its subtree dirty, and
 * Update clears the mark.
 */
#include "render/world/SpaceNode.h"

#include "core/SlotPool.h"

#include <new>

namespace render {

namespace {

SlotPool* gPool = nullptr;
SpaceNode* gPendingHead = nullptr;
SpaceNode* gPendingTail = nullptr;
int gPendingCount = 0;
int gLiveCount = 0;

// Leaves the reference counts alone: callers that keep the parent must drop the child's reference
// on it themselves.
void Unlink(SpaceNode* node) {
    SpaceNode* parent = node->parent;
    if (!parent) return;
    (node->prev ? node->prev->next : parent->childHead) = node->next;
    (node->next ? node->next->prev : parent->childTail) = node->prev;
    node->next = node->prev = nullptr;
    node->parent = nullptr;
}

} // namespace

void CreateSpaceNodePool() {
    if (!gPool) gPool = NewSlotPool(256, 240, "SpaceNodeSlotPool", 0);
}

SpaceNode* SpaceNode::Create() {
    CreateSpaceNodePool();
    void* slot = gPool ? gPool->Malloc() : nullptr;
    if (!slot) return nullptr;
    auto* node = new (slot) SpaceNode();
    node->refCount = 1;
    ++gLiveCount;
    return node;
}

SpaceNode* SpaceNode::Create(SpaceNode* parent) {
    SpaceNode* node = Create();
    if (node) node->SetParent(parent);
    return node;
}

void SpaceNode::FreeSlot(SpaceNode* node) {
    if (!node) return;
    node->DetachFromParent();
    while (SpaceNode* child = node->childHead) {
        // Unlinked first, so the nested call finds no parent and does not release the node being
        // freed.
        Unlink(child);
        FreeSlot(child);
    }
    node->~SpaceNode();
    --gLiveCount;
    if (gPool) gPool->Free(node);
}

void SpaceNode::Release() {
    if (--refCount > 0) return;
    SpaceNode* parent = this->parent;
    Unlink(this);
    if (parent) parent->Release();
    // The sibling link carries the pending list, in release order.
    next = nullptr;
    (gPendingTail ? gPendingTail->next : gPendingHead) = this;
    gPendingTail = this;
    ++gPendingCount;
}

void SpaceNode::SetParent(SpaceNode* p) {
    if (p == parent || p == this) return;
    DetachFromParent();
    if (!p) return;
    parent = p;
    prev = p->childTail;
    next = nullptr;
    (p->childTail ? p->childTail->next : p->childHead) = this;
    p->childTail = this;
    p->AddRef();
    SetDirty();
}

void SpaceNode::DetachFromParent() {
    SpaceNode* old = parent;
    if (!old) return;
    Unlink(this);
    old->Release();
    SetDirty();
}

void SpaceNode::SetWorldMatrix(const Matrix4& m) {
    if (parent) {
        Matrix4 inverse;
        Matrix4InvertAffine(inverse, parent->WorldMatrix());
        eMatrixMultiply(local, m, inverse);
    } else {
        local = m;
    }
    if (!dirty) SetDirty();
}

void SpaceNode::AttachChild(SpaceNode* child) {
    if (child) child->SetParent(this);
}

void SpaceNode::DetachChildren() {
    while (SpaceNode* child = childHead) {
        Unlink(child);
        child->SetDirty();
        // One reference per child removed. The caller needs its own on this node, or the last
        // child would queue it.
        Release();
    }
}

void SpaceNode::SetLocalMatrix(const Matrix4& matrix) {
    local = matrix;
    if (!dirty) SetDirty();
}

void SpaceNode::SetDirty() {
    dirty = 1;
    // A dirty child is skipped because its subtree is already dirty.
    for (SpaceNode* child = childHead; child; child = child->next)
        if (!child->dirty) child->SetDirty();
}

void SpaceNode::Update() {
    if (parent) {
        if (parent->dirty) parent->Update();
        eMatrixMultiply(world, local, parent->world);
        const Matrix4& p = parent->world;
        for (int j = 0; j < 3; ++j) {
            const float moved =
                localPivot[0] * p.m[0][j] + localPivot[1] * p.m[1][j] + localPivot[2] * p.m[2][j] + p.m[3][j];
            // Takes the translation out again, leaving just the turned pivot: an offset of 2 under
            // an unturned parent moved by 10 gives 12 - 10 = 2, which is added to the parent's
            // pivot.
            worldPivot[j] = parent->worldPivot[j] + (moved - p.m[3][j]);
        }
    } else {
        world = local;
        for (int j = 0; j < 3; ++j)
            worldPivot[j] = localPivot[j];
    }
    dirty = 0;
}

void DeletePendingSpaceNodes() {
    while (SpaceNode* node = gPendingHead) {
        gPendingHead = node->next;
        // An empty list must drop its tail, or the next Release would link through a freed node.
        if (!gPendingHead) gPendingTail = nullptr;
        node->next = nullptr;
        --gPendingCount;
        SpaceNode::FreeSlot(node);
    }
}

int PendingSpaceNodeCount() {
    return gPendingCount;
}

// Queued nodes still count until they are freed.
int LiveSpaceNodeCount() {
    return gLiveCount;
}

} // namespace render
