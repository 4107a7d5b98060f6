#pragma once
// Space nodes: the nodes of a transform hierarchy whose world matrix follows
// its parent's. A node lives while referenced; a node whose last reference
// goes waits on the pending-deletion list until DeletePendingSpaceNodes, so
// a node released during a frame stays valid until the world service runs.
// Nodes come from the slot pool "SpaceNodeSlotPool" (240 slots of 256
// bytes, growing). Game thread only.
#include "core/Matrix.h"

#include <cstdint>

namespace render {

// What a node may be attached to: a placement matrix and the offset by
// which the placed model's box moves while it is drawn.
struct SpaceNodeAttachment {
    float matrix[16];
    float offset[3];
};

struct SpaceNode {
    SpaceNode* next = nullptr; // siblings in the parent's child list
    SpaceNode* prev = nullptr;
    SpaceNode* childHead = nullptr;
    SpaceNode* childTail = nullptr;
    Matrix4 world = Matrix4Identity();
    Matrix4 local = Matrix4Identity();
    float worldPivot[3] = {0, 0, 0};
    float localPivot[3] = {0, 0, 0};
    int32_t refCount = 0;
    uint8_t dirty = 1;
    SpaceNode* parent = nullptr;
    const SpaceNodeAttachment* attachment = nullptr;

    // A node from the pool with one reference; null when the pool cannot
    // supply one.
    static SpaceNode* Create();
    // The same, made a child of parent (when given), which then holds one
    // more reference.
    static SpaceNode* Create(SpaceNode* parent);
    void AddRef() { ++refCount; }
    // Drops a reference; at zero the node leaves its parent (releasing the
    // parent's reference it held) and is appended to the nodes waiting for
    // deletion.
    void Release();
    // Nothing when p is the current parent; otherwise the node leaves the
    // old parent (releasing it) and, with p, joins p's children holding a
    // reference to p.
    void SetParent(SpaceNode* p);
    // Leaves the parent and releases it.
    void DetachFromParent();
    // The local matrix that puts the node at the world matrix m under its
    // parent (the parent brought up to date first); marked dirty unless it
    // already is.
    void SetWorldMatrix(const Matrix4& m);
    const Matrix4& GetWorldMatrix() { return WorldMatrix(); }
    // Makes the child one of this node's children; the child holds a
    // reference to this node.
    void AttachChild(SpaceNode* child);
    // Unlinks every child and releases the reference each held.
    void DetachChildren();
    // Takes the matrix; marked dirty (with its children) unless it already is.
    void SetLocalMatrix(const Matrix4& matrix);
    // Marks this node and every child not yet dirty.
    void SetDirty();
    // World matrix and pivot from the parent's (the parent first when dirty).
    void Update();
    const Matrix4& WorldMatrix() {
        if (dirty) Update();
        return world;
    }
    // Destroys the node: it leaves its parent (releasing it) and every child
    // is destroyed with it; then the slot goes back to the pool.
    static void FreeSlot(SpaceNode* node);
};
static_assert(sizeof(SpaceNode) <= 256);

void CreateSpaceNodePool();
// Deletes every node waiting on the pending-deletion list.
void DeletePendingSpaceNodes();
int PendingSpaceNodeCount();
int LiveSpaceNodeCount();

} // namespace render
