#pragma once
// Intrusive circular doubly linked lists. An element derives from bTNode<T>
// and carries its own links; a list is a head node that serves as sentinel
// (the list is empty when the head's next is the head). An unlinked node
// points at itself, so removing it twice is harmless.

class bNode {
public:
    constexpr bNode() : Next(this), Prev(this) {}
    bNode(const bNode&) = delete;
    bNode& operator=(const bNode&) = delete;

    bNode* GetNext() const { return Next; }
    bNode* GetPrev() const { return Prev; }
    bool IsLinked() const { return Next != this; }

    // Links this node after / before `where`; the node must be unlinked.
    void AddAfter(bNode* where) {
        Prev = where;
        Next = where->Next;
        where->Next->Prev = this;
        where->Next = this;
    }
    void AddBefore(bNode* where) { AddAfter(where->Prev); }

    // Unlinks this node from its list and leaves it pointing at itself.
    bNode* Remove() {
        Prev->Next = Next;
        Next->Prev = Prev;
        Next = Prev = this;
        return this;
    }

    bNode* Next;
    bNode* Prev;
};

// A list head: the sentinel node of a circular list.
class bList : public bNode {
public:
    constexpr bList() = default;

    bool IsEmpty() const { return Next == this; }
    bNode* GetHead() const { return Next; }
    bNode* GetTail() const { return Prev; }
    const bNode* EndOfList() const { return this; }
    bNode* EndOfList() { return this; }

    void AddHead(bNode* node) { node->AddAfter(this); }
    void AddTail(bNode* node) { node->AddBefore(this); }
    bNode* RemoveHead() { return IsEmpty() ? nullptr : Next->Remove(); }
    bNode* RemoveTail() { return IsEmpty() ? nullptr : Prev->Remove(); }

    int CountElements() const {
        int n = 0;
        for (const bNode* p = Next; p != this; p = p->Next)
            ++n;
        return n;
    }
    bool IsInList(const bNode* node) const {
        for (const bNode* p = Next; p != this; p = p->Next)
            if (p == node) return true;
        return false;
    }
};

namespace bNodeList {
// True when a may stand before b; equal elements must answer true, which keeps
// them in their order.
using InOrderFunction = bool (*)(const bNode* a, const bNode* b);

// Sorts a list stably: one pass finds whether anything is out of order, and a
// merge sort runs only when something is.
void Sort(bList* list, InOrderFunction inOrder);

template <class InOrder> void SortWith(bList* list, InOrder inOrder) {
    bool sorted = true;
    for (bNode* p = list->Next; p != list && p->Next != list; p = p->Next) {
        if (!inOrder(p, p->Next)) {
            sorted = false;
            break;
        }
    }
    if (sorted) return;

    // Bottom-up merge sort over a null-terminated singly linked chain, then
    // the back links and the sentinel are restored.
    bNode* chain = list->Next;
    list->Prev->Next = nullptr;
    for (unsigned width = 1;; width *= 2) {
        bNode* result = nullptr;
        bNode** tail = &result;
        bNode* rest = chain;
        unsigned merges = 0;
        while (rest != nullptr) {
            ++merges;
            bNode* a = rest;
            bNode* b = rest;
            unsigned aLen = 0;
            while (aLen < width && b != nullptr) {
                b = b->Next;
                ++aLen;
            }
            unsigned bLen = width;
            while (aLen > 0 || (bLen > 0 && b != nullptr)) {
                bNode* take;
                if (aLen == 0) {
                    take = b;
                    b = b->Next;
                    --bLen;
                } else if (bLen == 0 || b == nullptr || inOrder(a, b)) {
                    take = a;
                    a = a->Next;
                    --aLen;
                } else {
                    take = b;
                    b = b->Next;
                    --bLen;
                }
                *tail = take;
                tail = &take->Next;
            }
            rest = b;
        }
        *tail = nullptr;
        chain = result;
        if (merges <= 1) break;
    }
    bNode* prev = list;
    for (bNode* p = chain; p != nullptr; p = p->Next) {
        p->Prev = prev;
        prev = p;
    }
    prev->Next = list;
    list->Prev = prev;
    if (chain != nullptr) list->Next = chain;
}
} // namespace bNodeList

// The typed node from which list elements derive.
template <class T> class bTNode : public bNode {
public:
    constexpr bTNode() = default;
    T* Remove() { return static_cast<T*>(bNode::Remove()); }
};

// A typed list. Elements are reached through the list (GetHead, GetNext, a
// range-for), which answers null at the end instead of handing out the
// sentinel as an element.
template <class T> class bTList : public bList {
public:
    class Iterator {
    public:
        explicit Iterator(bNode* n) : mNode(n) {}
        T* operator*() const { return static_cast<T*>(static_cast<bTNode<T>*>(mNode)); }
        Iterator& operator++() {
            mNode = mNode->Next;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return mNode != o.mNode; }

    private:
        bNode* mNode;
    };

    constexpr bTList() = default;

    static T* AsElement(bNode* n) { return static_cast<T*>(static_cast<bTNode<T>*>(n)); }

    T* GetHead() const { return IsEmpty() ? nullptr : AsElement(Next); }
    T* GetTail() const { return IsEmpty() ? nullptr : AsElement(Prev); }
    T* GetNext(const T* element) const {
        bNode* n = static_cast<const bTNode<T>*>(element)->Next;
        return n == this ? nullptr : AsElement(n);
    }
    T* GetPrev(const T* element) const {
        bNode* n = static_cast<const bTNode<T>*>(element)->Prev;
        return n == this ? nullptr : AsElement(n);
    }
    void AddHead(T* element) { bList::AddHead(static_cast<bTNode<T>*>(element)); }
    void AddTail(T* element) { bList::AddTail(static_cast<bTNode<T>*>(element)); }
    T* RemoveHead() { return IsEmpty() ? nullptr : AsElement(bList::RemoveHead()); }
    T* RemoveTail() { return IsEmpty() ? nullptr : AsElement(bList::RemoveTail()); }

    Iterator begin() const { return Iterator(Next); }
    Iterator end() const { return Iterator(const_cast<bTList*>(this)); }

    void Sort(bool (*inOrder)(const T* a, const T* b)) {
        bNodeList::SortWith(this, [inOrder](const bNode* a, const bNode* b) {
            return inOrder(AsElement(const_cast<bNode*>(a)), AsElement(const_cast<bNode*>(b)));
        });
    }
};

// Unlinks every element of the list and deletes each through its virtual
// destructor; the list is empty afterwards.
template <class T> void DeleteObjectList(bTList<T>* list) {
    while (!list->IsEmpty())
        delete list->RemoveHead();
}
