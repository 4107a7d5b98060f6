#pragma once
// Lists whose links live in the records of loaded track data: a record used
// in place starts with two 32-bit link slots {next, previous}, and the list
// head is an object of ours that serves as the sentinel of a circular list.
#include <cstdint>

struct InPlaceLink {
    InPlaceLink* next;
    InPlaceLink* prev;
};
static_assert(sizeof(InPlaceLink) == 8, "two 32-bit link slots");

class InPlaceList {
public:
    InPlaceList() { Clear(); }
    InPlaceList(const InPlaceList&) = delete;
    InPlaceList& operator=(const InPlaceList&) = delete;

    // Forgets every record (their links are left as they are).
    void Clear() { mHead.next = mHead.prev = &mHead; }
    bool IsEmpty() const { return mHead.next == &mHead; }

    InPlaceLink* First() { return mHead.next; }
    const InPlaceLink* First() const { return mHead.next; }
    const InPlaceLink* End() const { return &mHead; }

    void AddHead(InPlaceLink* link) { Insert(link, &mHead, mHead.next); }
    void AddTail(InPlaceLink* link) { Insert(link, mHead.prev, &mHead); }
    static void Remove(InPlaceLink* link) {
        link->prev->next = link->next;
        link->next->prev = link->prev;
        link->next = link->prev = link;
    }
    void MoveToFront(InPlaceLink* link) {
        if (mHead.next == link) return;
        Remove(link);
        AddHead(link);
    }

    // Calls f(T*) for every record from the first; f returns true to stop.
    // The record may not be unlinked inside f.
    template <class T, class F> T* Find(F&& f) {
        for (InPlaceLink* l = mHead.next; l != &mHead; l = l->next) {
            T* record = reinterpret_cast<T*>(l);
            if (f(record)) return record;
        }
        return nullptr;
    }

private:
    static void Insert(InPlaceLink* link, InPlaceLink* prev, InPlaceLink* next) {
        link->prev = prev;
        link->next = next;
        prev->next = link;
        next->prev = link;
    }

    InPlaceLink mHead;
};
