#pragma once
// A singly linked list of object pointers whose nodes come from a pool of
// its own: the pool is made with an initial number of nodes and grows by a
// step when empty; a removed node returns to the pool. The list never owns
// the objects.
#include "online/service/Allocator.h"

#include <cstdint>

namespace Zorv {

template <class T> class PooledList {
public:
    // A pre-sized pool holds at most this many nodes; it grows in steps
    // beyond.
    static constexpr int32_t kMaxInitialNodes = 256;

    PooledList() = default;
    // The items are not the list's: emptying it first lets every block go.
    ~PooledList() {
        Clear();
        FreePool();
    }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;

    int32_t Count() const { return count_; }
    T* At(int32_t index) const {
        if (index < 0 || index >= count_) return nullptr;
        Node* n = head_;
        while (index-- > 0)
            n = n->next;
        return n->item;
    }
    T* First() const { return head_ != nullptr ? head_->item : nullptr; }
    T* Last() const { return tail_ != nullptr ? tail_->item : nullptr; }
    bool Contains(const T* item) const {
        for (Node* n = head_; n != nullptr; n = n->next)
            if (n->item == item) return true;
        return false;
    }
    template <class F> T* FindIf(F f) const {
        for (Node* n = head_; n != nullptr; n = n->next)
            if (f(n->item)) return n->item;
        return nullptr;
    }
    template <class F> void ForEach(F f) const {
        for (Node* n = head_; n != nullptr;) {
            Node* next = n->next;
            f(n->item);
            n = next;
        }
    }

    // Inserts before position (past the end appends); false when the pool
    // cannot grow.
    bool Insert(int32_t position, T* item) {
        Node* node = TakeNode();
        if (node == nullptr) return false;
        node->item = item;
        if (position <= 0 || head_ == nullptr) {
            node->next = head_;
            head_ = node;
            if (tail_ == nullptr) tail_ = node;
        } else if (position >= count_) {
            node->next = nullptr;
            tail_->next = node;
            tail_ = node;
        } else {
            Node* before = head_;
            for (int32_t i = 1; i < position; ++i)
                before = before->next;
            node->next = before->next;
            before->next = node;
        }
        ++count_;
        return true;
    }
    bool Append(T* item) { return Insert(count_, item); }
    bool Prepend(T* item) { return Insert(0, item); }

    // Unlinks the item; false when it is not in the list.
    bool Remove(const T* item) {
        Node* previous = nullptr;
        for (Node* n = head_; n != nullptr; previous = n, n = n->next) {
            if (n->item != item) continue;
            (previous != nullptr ? previous->next : head_) = n->next;
            if (tail_ == n) tail_ = previous;
            --count_;
            n->next = free_;
            free_ = n;
            return true;
        }
        return false;
    }

    // Unlinks every item (the caller has dealt with them).
    void Clear() {
        while (head_ != nullptr) {
            Node* n = head_;
            head_ = n->next;
            n->next = free_;
            free_ = n;
        }
        tail_ = nullptr;
        count_ = 0;
    }

    // Empties the list and makes a new pool of initial nodes (a count of 0
    // or below is read as 0; more than 256 as 256) growing by step.
    void ResetPool(int32_t initial, int32_t step) {
        Clear();
        FreePool();
        step_ = step > 0 ? step : 16;
        if (initial < 0) initial = 0;
        if (initial > kMaxInitialNodes) initial = kMaxInitialNodes;
        if (initial > 0) Grow(initial);
    }

    // Reorders by less(a, b): a quicksort over an array of the nodes'
    // items (middle element as pivot), then the list is relinked in order.
    template <class Less> bool Sort(Less less) {
        if (count_ < 2) return true;
        auto** items = static_cast<T**>(Allocator::Alloc(uint32_t(count_) * sizeof(T*)));
        if (items == nullptr) return false;
        int32_t i = 0;
        for (Node* n = head_; n != nullptr; n = n->next)
            items[i++] = n->item;
        QuickSort(items, 0, count_ - 1, less);
        i = 0;
        for (Node* n = head_; n != nullptr; n = n->next)
            n->item = items[i++];
        Allocator::Free(items);
        return true;
    }

    int32_t PoolFree() const {
        int32_t n = 0;
        for (Node* f = free_; f != nullptr; f = f->next)
            ++n;
        return n;
    }

private:
    struct Node {
        T* item;
        Node* next;
    };
    struct Block {
        Block* next;
    };

    template <class Less> static void QuickSort(T** items, int32_t low, int32_t high, Less& less) {
        while (low < high) {
            T* pivot = items[low + (high - low) / 2];
            int32_t i = low, j = high;
            while (i <= j) {
                while (less(items[i], pivot))
                    ++i;
                while (less(pivot, items[j]))
                    --j;
                if (i <= j) {
                    T* t = items[i];
                    items[i] = items[j];
                    items[j] = t;
                    ++i;
                    --j;
                }
            }
            if (j - low < high - i) {
                QuickSort(items, low, j, less);
                low = i;
            } else {
                QuickSort(items, i, high, less);
                high = j;
            }
        }
    }

    bool Grow(int32_t nodes) {
        auto* block =
            static_cast<Block*>(Allocator::Alloc(uint32_t(sizeof(Block) + sizeof(Node) * uint32_t(nodes))));
        if (block == nullptr) return false;
        block->next = blocks_;
        blocks_ = block;
        Node* n = reinterpret_cast<Node*>(block + 1);
        for (int32_t i = 0; i < nodes; ++i) {
            n[i].next = free_;
            free_ = &n[i];
        }
        return true;
    }
    Node* TakeNode() {
        if (free_ == nullptr && !Grow(step_)) return nullptr;
        Node* n = free_;
        free_ = n->next;
        return n;
    }
    void FreePool() {
        // Only nodes not in the list may go: a pool is freed while empty.
        if (count_ != 0) return;
        while (blocks_ != nullptr) {
            Block* b = blocks_;
            blocks_ = b->next;
            Allocator::Free(b);
        }
        free_ = nullptr;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* free_ = nullptr;
    Block* blocks_ = nullptr;
    int32_t count_ = 0;
    int32_t step_ = 16;
};

} // namespace Zorv
