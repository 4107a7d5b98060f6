/*
 * Implements the list on two private steps: MakeNode or CopyChain first builds detached nodes,
 * then LinkChain splices them in and updates head, tail and count together. Because allocation
 * comes before splicing, a failed insertion leaves the list as it was. Removal unlinks a node and
 * lowers the count before the callback sees the element and the node is freed. Sorting, reversing
 * and permuting change only the links, so elements stay at their addresses.
 */
#include "movie/player/SList.h"

#include <algorithm>
#include <cstring>

namespace xj::movie {

namespace {
// The operation table every node points at (nodes of all lists share it).
const int kNodeOps = 0;
} // namespace

SList::SList(QZ::Allocator::ICoreAllocator* allocator, uint32_t elementSize)
    : allocator_(allocator), elementSize_(elementSize) {}

SList::~SList() {
    Clear();
}

void SList::SetAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    // Nodes are freed through whichever allocator is set at that moment, so change it only while
    // the list is empty or when the new one can free the old one's blocks.
    allocator_ = allocator;
}

QZ::Allocator::ICoreAllocator* SList::GetAllocator() const {
    return allocator_;
}

bool SList::SetElementSize(uint32_t size) {
    if (count_ != 0) return false;
    elementSize_ = size;
    return true;
}

uint32_t SList::GetElementSize() const {
    return elementSize_;
}

void SList::SetFlags(uint32_t flags) {
    flags_ = flags;
}

uint32_t SList::GetFlags() const {
    return flags_;
}

void SList::Reserved0() {}
void SList::Reserved1() {}
void SList::Reserved2() {}

int SList::Validate() const {
    return 1;
}

SNode* SList::Head() const {
    return head_;
}

SNode* SList::Tail() const {
    return tail_;
}

SNode* SList::At(uint32_t index) const {
    // Must come before the tail shortcut: on an empty list count_ - 1 would wrap around.
    if (index >= count_) return nullptr;
    if (index == count_ - 1) return tail_;
    SNode* node = head_;
    while (index-- != 0)
        node = node->next;
    return node;
}

SNode* SList::Find(const void* key, Comparator compare) const {
    for (SNode* node = head_; node != nullptr; node = node->next) {
        // Without a comparator all elementSize_ bytes count, including any padding inside a struct
        // element.
        if (compare != nullptr ? compare(node->Element(), key) == 0
                               : std::memcmp(node->Element(), key, elementSize_) == 0)
            return node;
    }
    return nullptr;
}

bool SList::Contains(const SNode* node) const {
    if (node == nullptr) return false;
    for (SNode* n = head_; n != nullptr; n = n->next)
        if (n == node) return true;
    return false;
}

SNode* SList::MakeNode(const void* element) {
    if (allocator_ == nullptr) return nullptr;
    // Header and element share one block, so a single Free releases both. With 8-byte pointers a
    // 12-byte element takes 16 + 12 = 28 bytes.
    void* block = allocator_->Alloc(sizeof(SNode) + elementSize_, "SNode", 1, 4, 0);
    if (block == nullptr) return nullptr;
    SNode* node = static_cast<SNode*>(block);
    node->ops = &kNodeOps;
    // CopyChain's cleanup walks a partial chain until it meets this null.
    node->next = nullptr;
    // With element size 0 the element pointer is not read, so it may be null.
    if (elementSize_ != 0) std::memcpy(node->Element(), element, elementSize_);
    return node;
}

void SList::FreeNode(SNode* node) {
    allocator_->Free(node, 0);
}

SNode* SList::Before(const SNode* node) const {
    SNode* prev = nullptr;
    for (SNode* n = head_; n != nullptr && n != node; n = n->next)
        prev = n;
    return prev;
}

bool SList::CopyChain(const SList& other, SNode** first, SNode** last, uint32_t* count) {
    *first = *last = nullptr;
    *count = 0;
    // Count first: other may be this list, which grows only after the copy.
    const uint32_t n = other.count_;
    SNode* source = other.head_;
    for (uint32_t i = 0; i < n; ++i, source = source->next) {
        SNode* node = MakeNode(source->Element());
        if (node == nullptr) {
            // Gives back the copies made so far; they were not yet linked into the list, which
            // therefore has nothing to undo.
            while (*first != nullptr) {
                SNode* next = (*first)->next;
                FreeNode(*first);
                *first = next;
            }
            *last = nullptr;
            *count = 0;
            return false;
        }
        if (*last != nullptr)
            (*last)->next = node;
        else
            *first = node;
        *last = node;
        ++*count;
    }
    return true;
}

void SList::LinkChain(SNode* prev, SNode* first, SNode* last, uint32_t count) {
    // An empty chain has no last node to link, so inserting an empty list succeeds without
    // changing anything.
    if (first == nullptr) return;
    if (prev == nullptr) {
        last->next = head_;
        head_ = first;
    } else {
        last->next = prev->next;
        prev->next = first;
    }
    // A null next means the chain landed at the end, which covers appending, filling an empty list
    // and inserting at the front of one. Otherwise the old tail stays.
    if (last->next == nullptr) tail_ = last;
    count_ += count;
}

int SList::InsertChainAfter(SNode* prev, const SList& other) {
    SNode *first, *last;
    uint32_t count;
    if (!CopyChain(other, &first, &last, &count)) return -1;
    LinkChain(prev, first, last, count);
    return 0;
}

int SList::Append(const SList& other) {
    // On an empty list tail_ is null, which LinkChain takes as the front, so the first element
    // needs no special case.
    return InsertChainAfter(tail_, other);
}

int SList::PushBack(const void* element) {
    SNode* node = MakeNode(element);
    if (node == nullptr) return -1;
    LinkChain(tail_, node, node, 1);
    return 0;
}

int SList::Prepend(const SList& other) {
    return InsertChainAfter(nullptr, other);
}

int SList::PushFront(const void* element) {
    SNode* node = MakeNode(element);
    if (node == nullptr) return -1;
    LinkChain(nullptr, node, node, 1);
    return 0;
}

int SList::InsertListAfter(SNode* node, const SList& other) {
    if (!Contains(node)) return -2;
    return InsertChainAfter(node, other);
}

int SList::InsertAfter(SNode* node, const void* element) {
    if (!Contains(node)) return -2;
    SNode* added = MakeNode(element);
    if (added == nullptr) return -1;
    LinkChain(node, added, added, 1);
    return 0;
}

int SList::InsertListAfterPosition(uint32_t position, const SList& other) {
    SNode* node = At(position);
    if (node == nullptr) return -2;
    return InsertChainAfter(node, other);
}

int SList::InsertAfterPosition(uint32_t position, const void* element) {
    SNode* node = At(position);
    if (node == nullptr) return -2;
    SNode* added = MakeNode(element);
    if (added == nullptr) return -1;
    LinkChain(node, added, added, 1);
    return 0;
}

int SList::InsertListAt(uint32_t index, const SList& other) {
    if (index > count_) return -2;
    // The chain goes after the predecessor: index 2 links behind the node at 1, and index ==
    // count_ behind the tail. Index 0 has no predecessor and passes null for the front.
    return InsertChainAfter(index == 0 ? nullptr : At(index - 1), other);
}

int SList::InsertAt(uint32_t index, const void* element) {
    if (index > count_) return -2;
    SNode* added = MakeNode(element);
    if (added == nullptr) return -1;
    LinkChain(index == 0 ? nullptr : At(index - 1), added, added, 1);
    return 0;
}

int SList::InsertOrdered(const void* element, Comparator compare) {
    SNode* added = MakeNode(element);
    if (added == nullptr) return -1;
    SNode* prev = nullptr;
    for (SNode* n = head_; n != nullptr; n = n->next) {
        // Stopping only at a strictly greater element puts equals in arrival order: a new 3 in 1,
        // 3, 3, 5 goes after the second 3. The list must already be ordered by the same
        // comparator.
        if (compare(n->Element(), element) > 0) break;
        prev = n;
    }
    LinkChain(prev, added, added, 1);
    return 0;
}

int SList::InsertListOrdered(const SList& other, Comparator compare) {
    SNode *first, *last;
    uint32_t count;
    // Copying everything first means a failed allocation changes nothing, and lets other be this
    // list without the loop meeting its own insertions.
    if (!CopyChain(other, &first, &last, &count)) return -1;
    while (first != nullptr) {
        SNode* node = first;
        // Step on before linking, because LinkChain overwrites the node's next.
        first = first->next;
        node->next = nullptr;
        SNode* prev = nullptr;
        // Each copy is placed by a fresh search from the head, so other need not be sorted; the
        // cost grows with the product of the two lengths.
        for (SNode* n = head_; n != nullptr; n = n->next) {
            if (compare(n->Element(), node->Element()) > 0) break;
            prev = n;
        }
        LinkChain(prev, node, node, 1);
    }
    return 0;
}

uint32_t SList::RemoveIf(Predicate accept, void* context, Callback callback, void* callbackContext) {
    uint32_t removed = 0;
    SNode* prev = nullptr;
    SNode* node = head_;
    while (node != nullptr) {
        // Read before the node is freed. The callback must not remove this following node, since
        // the walk continues with it.
        SNode* next = node->next;
        if (accept(node->Element(), context)) {
            if (prev == nullptr)
                head_ = next;
            else
                prev->next = next;
            // prev is the last node kept, so the tail falls back to it, or to null when nothing
            // before it was kept.
            if (tail_ == node) tail_ = prev;
            --count_;
            if (callback != nullptr) callback(node->Element(), callbackContext);
            FreeNode(node);
            ++removed;
        } else {
            // Only a kept node becomes prev, which lets a run of neighbouring matches be unlinked
            // one after another.
            prev = node;
        }
        node = next;
    }
    return removed;
}

bool SList::Remove(SNode* node, Callback callback, void* callbackContext) {
    if (node == nullptr) return false;
    SNode* prev = nullptr;
    if (node != head_) {
        prev = Before(node);
        if (prev == nullptr) return false;
    }
    if (prev == nullptr)
        head_ = node->next;
    else
        prev->next = node->next;
    if (tail_ == node) tail_ = prev;
    --count_;
    if (callback != nullptr) callback(node->Element(), callbackContext);
    FreeNode(node);
    return true;
}

void SList::Clear(Callback callback, void* callbackContext) {
    SNode* node = head_;
    // The list is already empty when the callbacks run; an element pushed by one of them goes into
    // the new list and is not cleared by this loop.
    head_ = tail_ = nullptr;
    count_ = 0;
    while (node != nullptr) {
        SNode* next = node->next;
        if (callback != nullptr) callback(node->Element(), callbackContext);
        FreeNode(node);
        node = next;
    }
}

void SList::Reverse() {
    SNode* prev = nullptr;
    SNode* node = head_;
    // The old head ends up last. For 1, 2, 3 the loop turns each link round and leaves prev on 3,
    // the new head.
    tail_ = head_;
    while (node != nullptr) {
        SNode* next = node->next;
        node->next = prev;
        prev = node;
        node = next;
    }
    head_ = prev;
}

namespace {

// Relinks a list's nodes in the order of an array.
void Relink(SNode** nodes, uint32_t count, SNode** head, SNode** tail) {
    // Writing i + 1 < count avoids a subtraction that could wrap, but count must be at least 1 for
    // the lines after the loop.
    for (uint32_t i = 0; i + 1 < count; ++i)
        nodes[i]->next = nodes[i + 1];
    nodes[count - 1]->next = nullptr;
    *head = nodes[0];
    *tail = nodes[count - 1];
}

} // namespace

int SList::Sort(Comparator compare) {
    // Fewer than two elements are already in order, and Relink is thereby assured of a non-empty
    // array.
    if (count_ < 2) return 0;
    SNode** nodes =
        static_cast<SNode**>(allocator_->Alloc(sizeof(SNode*) * count_, "SList::Sort temp", 1, 4, 0));
    if (nodes == nullptr) return -1;
    uint32_t i = 0;
    for (SNode* n = head_; n != nullptr; n = n->next)
        nodes[i++] = n;
    // Sorts pointers rather than elements. Only a negative result counts as before, so equal
    // elements keep their order; the comparator must be consistent, as std::stable_sort requires a
    // strict weak ordering.
    std::stable_sort(nodes, nodes + count_, [compare](const SNode* a, const SNode* b) {
        return compare(a->Element(), b->Element()) < 0;
    });
    Relink(nodes, count_, &head_, &tail_);
    allocator_->Free(nodes, 0);
    return 0;
}

int SList::Permute(const uint32_t* oldPositions, uint32_t count) {
    if (count != count_ || (count != 0 && oldPositions == nullptr)) return -2;
    if (count == 0) return 0;
    // Checked before anything moves: every old position once.
    SNode** nodes =
        static_cast<SNode**>(allocator_->Alloc((sizeof(SNode*) + 1) * count, "SList::Permute temp", 1, 4, 0));
    if (nodes == nullptr) return -1;
    // One block holds the node pointers followed by one flag byte per position: for 3 nodes with
    // 8-byte pointers that is 27 bytes, flags starting at 24.
    uint8_t* seen = reinterpret_cast<uint8_t*>(nodes + count);
    std::memset(seen, 0, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The range test must run first, as it guards the index into seen. With count 3, {0, 2, 2}
        // fails at its third entry. Passing count distinct in-range entries proves that each
        // position occurs once.
        if (oldPositions[i] >= count || seen[oldPositions[i]] != 0) {
            allocator_->Free(nodes, 0);
            return -2;
        }
        seen[oldPositions[i]] = 1;
    }
    uint32_t i = 0;
    for (SNode* n = head_; n != nullptr; n = n->next)
        nodes[i++] = n;
    SNode* first = nullptr;
    SNode* prev = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        // For A, B, C and {2, 0, 1} this links C, A, B.
        SNode* node = nodes[oldPositions[k]];
        if (prev == nullptr)
            first = node;
        else
            prev->next = node;
        prev = node;
    }
    // The new last node still carries its old link; in that example B would point back to C and
    // close a loop. prev is set here because count is not 0.
    prev->next = nullptr;
    head_ = first;
    tail_ = prev;
    allocator_->Free(nodes, 0);
    return 0;
}

void SList::Destroy() {
    Clear();
}

} // namespace xj::movie
