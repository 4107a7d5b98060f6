#pragma once
// A singly linked list of fixed-size elements. Every node ("SNode") comes
// from the list's allocator and holds a copy of its element, so the list
// owns its memory; pointers to elements stay valid until their node is
// removed. Operations that allocate answer -1 when the allocator gives
// nothing and 0 on success; the list is then unchanged.
#include <cstddef>
#include <cstdint>

#include "core/Allocator.h"

namespace xj::movie {

// One node: the list's operation table, the next link, then the element.
struct SNode {
    const void* ops;
    SNode* next;

    uint8_t* Element() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Element() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

class SList {
public:
    // Orders two elements: negative when a goes before b, 0 when equal.
    using Comparator = int (*)(const void* a, const void* b);
    // True for the elements RemoveIf takes out.
    using Predicate = bool (*)(const void* element, void* context);
    // Called with each element a removal or Clear takes out, before its node
    // is freed.
    using Callback = void (*)(void* element, void* context);

    SList(QZ::Allocator::ICoreAllocator* allocator, uint32_t elementSize);
    virtual ~SList();
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;

    virtual void SetAllocator(QZ::Allocator::ICoreAllocator* allocator);
    virtual QZ::Allocator::ICoreAllocator* GetAllocator() const;
    // Changing the element size is refused (false) while the list holds
    // elements, whose nodes were made for the old size.
    virtual bool SetElementSize(uint32_t size);
    virtual uint32_t GetElementSize() const;
    virtual void SetFlags(uint32_t flags);
    virtual uint32_t GetFlags() const;
    // Hooks without effect in this list kind, and its validity check (always 1).
    virtual void Reserved0();
    virtual void Reserved1();
    virtual void Reserved2();
    virtual int Validate() const;

    virtual SNode* Head() const;
    virtual SNode* Tail() const;
    // The node at a 0-based index (the tail directly for the last); null out
    // of range.
    virtual SNode* At(uint32_t index) const;
    // The first node whose element the comparator finds equal to key (without
    // a comparator: whose first element-size bytes equal key's).
    virtual SNode* Find(const void* key, Comparator compare) const;
    virtual bool Contains(const SNode* node) const;

    // The list operands are copied; the other list is left as it is (it may
    // be this list).
    virtual int Append(const SList& other);
    virtual int PushBack(const void* element);
    virtual int Prepend(const SList& other);
    virtual int PushFront(const void* element);
    // After a node of this list; a node not in the list is refused with -2.
    virtual int InsertListAfter(SNode* node, const SList& other);
    virtual int InsertAfter(SNode* node, const void* element);
    // After the element at a 0-based position; a position past the tail is
    // refused with -2.
    virtual int InsertListAfterPosition(uint32_t position, const SList& other);
    virtual int InsertAfterPosition(uint32_t position, const void* element);
    // So that the (first) new element gets the index; index == count appends,
    // a larger one is refused with -2.
    virtual int InsertListAt(uint32_t index, const SList& other);
    virtual int InsertAt(uint32_t index, const void* element);
    // Before the first node that the comparator puts after the new element,
    // so equal elements keep their arrival order.
    virtual int InsertOrdered(const void* element, Comparator compare);
    virtual int InsertListOrdered(const SList& other, Comparator compare);

    // Returns the number removed.
    virtual uint32_t RemoveIf(Predicate accept, void* context, Callback callback = nullptr,
                              void* callbackContext = nullptr);
    // False when the node is not in the list.
    virtual bool Remove(SNode* node, Callback callback = nullptr, void* callbackContext = nullptr);
    virtual void Clear(Callback callback = nullptr, void* callbackContext = nullptr);
    virtual void Reverse();
    // Stable; -1 when the temporary array cannot be had.
    virtual int Sort(Comparator compare);
    // New position i takes the element that was at oldPositions[i]. -2 (and
    // no change) when count differs from the list's count or a position is
    // out of range or repeated; -1 when the temporary array cannot be had.
    virtual int Permute(const uint32_t* oldPositions, uint32_t count);
    // Clears the list (the destructor does the same).
    virtual void Destroy();

    uint32_t Count() const { return count_; }

private:
    SNode* MakeNode(const void* element);
    void FreeNode(SNode* node);
    // Copies other's elements into a private chain; false on allocation failure.
    bool CopyChain(const SList& other, SNode** first, SNode** last, uint32_t* count);
    // Links a chain after prev (null: at the front).
    void LinkChain(SNode* prev, SNode* first, SNode* last, uint32_t count);
    int InsertChainAfter(SNode* prev, const SList& other);
    SNode* Before(const SNode* node) const;

    SNode* head_ = nullptr;
    SNode* tail_ = nullptr;
    uint32_t count_ = 0;
    QZ::Allocator::ICoreAllocator* allocator_;
    uint32_t elementSize_;
    uint32_t flags_ = 0;
};

} // namespace xj::movie
