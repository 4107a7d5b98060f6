/*
 * Supplies bPNode storage from one shared slot pool, created on demand and deleted only when no
 * node is allocated. A shutdown requested while nodes are out is remembered, and the delete that
 * returns the last node carries it out.
 */
#include "core/bPNode.h"

#include "core/SlotPool.h"

namespace {
SlotPool* gNodePool = nullptr;
bool gShutdownPending = false;
} // namespace

void bPNode::InitSlotPool(int count) {
    if (gNodePool == nullptr) gNodePool = NewSlotPool(sizeof(bPNode), count, "bPNode SlotPool", 0);
    // Withdraws a pending shutdown, so an existing pool outlives its last node.
    gShutdownPending = false;
}

void* bPNode::operator new(size_t) noexcept {
    if (gNodePool == nullptr) InitSlotPool(kDefaultPoolSlots);
    return gNodePool->Malloc();
}

void bPNode::operator delete(void* node) {
    if (node == nullptr || gNodePool == nullptr) return;
    gNodePool->Free(node);
    if (gShutdownPending && gNodePool->NumAllocated == 0) {
        DeleteSlotPool(gNodePool);
        gNodePool = nullptr;
        gShutdownPending = false;
    }
}

void bPNode::RequestPoolShutdown() {
    if (gNodePool == nullptr) return;
    if (gNodePool->NumAllocated == 0) {
        DeleteSlotPool(gNodePool);
        gNodePool = nullptr;
        return;
    }
    gShutdownPending = true;
}

SlotPool* bPNode::GetSlotPool() {
    return gNodePool;
}
