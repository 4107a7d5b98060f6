#pragma once
// Small routines the audio plug-ins share: byte copy and fill, cosine, an
// intrusive list, a cycle stopwatch, a cycle average record, the output
// sample clamp and the power kernel of the dynamics processors. The vector
// flag (HasVectorUnit) lives with the mix kernels.
#include "audio/engine/core/Kernels.h"

#include <cstddef>
#include <cstdint>

namespace xj::audio::core {

// Copy / fill n bytes through the core runtime; both return dest.
void* CopyBytes(void* dest, const void* src, size_t n);
void* FillBytes(void* dest, int value, size_t n);

// Single-precision cosine.
float CosFloat(float x);

// An intrusive list node at the start of the linked object; a list is one
// head pointer.
struct ListNode {
    ListNode* next;
    ListNode* previous;
};
// Links node at the head (its previous pointer null). Works on any node type
// with `next` and `previous` pointers of its own type.
template <typename Node> void ListPushFront(Node** head, Node* node) {
    node->previous = nullptr;
    node->next = *head;
    if (*head != nullptr) (*head)->previous = node;
    *head = node;
}
// Unlinks node, fixing the head when it was first; the node's links are
// cleared.
template <typename Node> void ListRemove(Node** head, Node* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else if (*head == node)
        *head = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

// Accumulates processor cycles (low 32 bits of the cycle counter) between
// Start and Stop; differences wrap modulo 2^32.
struct Stopwatch {
    uint32_t accumulated;
    uint32_t start;

    void Start();
    void Stop();
};
static_assert(sizeof(Stopwatch) == 8);

// A three-value cycle average: the mean of the current and the last two
// measurements, and which history entry is replaced next.
struct CycleAverage {
    float average;
    float history[2];
    uint32_t historyIndex;
};
static_assert(sizeof(CycleAverage) == 16);
void ResetHistoryIndex(CycleAverage* record);

// 0 when a < b (or b is 0), else the largest multiple of b not above a.
uint32_t RoundDownToMultiple(uint32_t a, uint32_t b);

// Every sample becomes max(min(x, hi), lo).
void ClampSamples(float* data, float lo, float hi, uint32_t n);

// out[k] = 2^(t[k] * log2(m[k] * invT)), by polynomial approximations of
// log2 and 2^x (relative error about 1e-6). m[k] * invT = 0 gives 0.
void VectorPow(const float* m, float invT, const float* t, float* out, uint32_t n);

} // namespace xj::audio::core
