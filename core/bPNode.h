#pragma once
// A doubly linked list node that carries one pointer. Nodes come from the
// shared slot pool "bPNode SlotPool", created on first use with 256 slots
// (or earlier by InitSlotPool) and grown as slot pools grow.
#include <cstddef>

struct SlotPool;

struct bPNode {
    bPNode* Next;
    bPNode* Prev;
    void* Object;

    bPNode() : Next(nullptr), Prev(nullptr), Object(nullptr) {}
    explicit bPNode(void* object) : Next(nullptr), Prev(nullptr), Object(object) {}

    // Null only when the node pool cannot grow.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* node);

    // Creates the node pool with count slots unless it exists.
    static void InitSlotPool(int count);
    // Deletes the node pool once no node is in use: at once when none is,
    // otherwise when the last node comes back.
    static void RequestPoolShutdown();
    // The node pool, or null before first use and after shutdown.
    static SlotPool* GetSlotPool();

    static constexpr int kDefaultPoolSlots = 256;
};
static_assert(sizeof(bPNode) == 3 * sizeof(void*), "a node is three pointers");
