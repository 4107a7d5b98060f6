#pragma once
// The list of loaded packs of one kind (light packs, flare packs), linked
// through the two link words their headers start with.
namespace render {

template <class Header> struct PackList {
    Header* head = nullptr;
    Header* tail = nullptr;

    bool Contains(const Header* h) const {
        for (Header* p = head; p; p = p->next)
            if (p == h) return true;
        return false;
    }
    void Append(Header* h) {
        h->next = nullptr;
        h->prev = tail;
        if (tail)
            tail->next = h;
        else
            head = h;
        tail = h;
    }
    void Remove(Header* h) {
        if (h->prev)
            h->prev->next = h->next;
        else
            head = h->next;
        if (h->next)
            h->next->prev = h->prev;
        else
            tail = h->prev;
        h->next = h->prev = nullptr;
    }
    int Count() const {
        int n = 0;
        for (Header* p = head; p; p = p->next)
            ++n;
        return n;
    }
};

} // namespace render
