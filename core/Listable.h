#pragma once
// Process-wide registries of live instances, with capacities fixed by type:
//
// - UTL::Listable<T, N>: every T is appended at construction to one list of at
//   most N entries, in construction order, and removed at destruction (every
//   entry of it; the order of the others is kept).
// - UTL::Instanceable<Handle, T, N>: every T gets a handle (a serial number
//   from 1, never reused) and is kept in a table sorted by handle, found by
//   binary search.
// - UTL::ListableSet<T, N, ListEnum, NumLists>: a set of lists indexed by list
//   number, each holding at most N elements in order of joining.
//
// The storage is inline and constant-initialised, so objects built by static
// initialisers can join before the program main runs. The registries hold
// pointers to their own base and hand out T pointers only once an object is
// complete. A registry that is full leaves a new instance out (with a
// diagnostic) rather than stopping the program; the capacities are budgets the
// callers keep.
#include "core/Console.h"
#include "core/FixedVector.h"
#include "core/UCOM.h"

#include <cstdint>
#include <type_traits>

namespace UTL {

template <class T, unsigned N> class Listable {
public:
    // A read-only view of the live instances in construction order.
    class ListView {
    public:
        class Iterator {
        public:
            explicit Iterator(Listable* const* p) : mP(p) {}
            T* operator*() const { return static_cast<T*>(*mP); }
            Iterator& operator++() {
                ++mP;
                return *this;
            }
            bool operator!=(const Iterator& o) const { return mP != o.mP; }

        private:
            Listable* const* mP;
        };
        unsigned Size() const { return sList.Size(); }
        bool IsEmpty() const { return sList.IsEmpty(); }
        static constexpr unsigned Capacity() { return N; }
        T* operator[](unsigned i) const { return static_cast<T*>(sList[i]); }
        Iterator begin() const { return Iterator(sList.begin()); }
        Iterator end() const { return Iterator(sList.end()); }
    };

    static constexpr ListView List{};

    static unsigned Count() { return sList.Size(); }
    static T* Get(unsigned i) { return i < sList.Size() ? static_cast<T*>(sList[i]) : nullptr; }

protected:
    Listable() { Add(this); }
    Listable(const Listable&) : Listable() {}
    Listable& operator=(const Listable&) { return *this; }
    ~Listable() { Remove(this); }

    static bool Add(Listable* p) {
        if (sList.PushBack(p)) return true;
        ConsolePrintf("UTL::Listable: list of %u is full, an instance is left out\n", N);
        return false;
    }
    // Every entry of the instance goes, however often it joined, so no
    // entry outlives it.
    static void Remove(Listable* p) {
        while (sList.Erase(p)) {
        }
    }

private:
    static constinit inline FixedVector<Listable*, N> sList{};
};

namespace detail {
template <class Handle> Handle HandleFromSerial(uint32_t serial) {
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<Handle>(static_cast<uintptr_t>(serial));
    else
        return static_cast<Handle>(serial);
}
} // namespace detail

template <class Handle, class T, unsigned N> class Instanceable {
public:
    Handle GetInstanceHandle() const { return mHandle; }

    // The live instance with that handle, or null (also for the null handle).
    static T* FindInstance(Handle handle) {
        if (UCOM::KeyOrder(handle) == 0) return nullptr;
        TableEntry* b = sTable.begin();
        TableEntry* e = UCOM::FindInterfaceEntry(b, b + sTable.Size(), handle);
        return e != nullptr ? static_cast<T*>(e->value) : nullptr;
    }
    static unsigned Count() { return sTable.Size(); }

protected:
    Instanceable() : mHandle(detail::HandleFromSerial<Handle>(++sSerial)) {
        // Handles only grow, so appending keeps the table sorted.
        if (!sTable.PushBack(TableEntry{mHandle, this}))
            ConsolePrintf("UTL::Instanceable: table of %u is full, an instance is left out\n", N);
    }
    Instanceable(const Instanceable&) : Instanceable() {}
    Instanceable& operator=(const Instanceable&) { return *this; }
    ~Instanceable() {
        TableEntry* b = sTable.begin();
        TableEntry* e = UCOM::FindInterfaceEntry(b, b + sTable.Size(), mHandle);
        if (e != nullptr && e->value == this) sTable.EraseAt(static_cast<unsigned>(e - b));
    }

private:
    using TableEntry = UCOM::Entry<Handle, Instanceable*>;

    Handle mHandle;
    static constinit inline uint32_t sSerial = 0;
    static constinit inline FixedVector<TableEntry, N> sTable{};
};

template <class T, unsigned N, class ListEnum, unsigned NumLists> class ListableSet {
public:
    static unsigned Count(ListEnum list) { return Valid(list) ? sLists[Index(list)].Size() : 0; }

    // The element at position i of a list, or null.
    static T* Get(ListEnum list, unsigned i) {
        if (!Valid(list) || i >= sLists[Index(list)].Size()) return nullptr;
        return static_cast<T*>(sLists[Index(list)][i]);
    }

    // The first element of a list, or null when the list is empty.
    static T* GetFirst(ListEnum list) { return Get(list, 0); }

    // The element after `element` in a list; null at the end, or when the
    // element is not in that list.
    static T* Next(const T* element, ListEnum list) {
        if (element == nullptr || !Valid(list)) return nullptr;
        const auto& v = sLists[Index(list)];
        const ListableSet* self = static_cast<const ListableSet*>(element);
        for (unsigned i = 0; i < v.Size(); ++i)
            if (v[i] == self) return i + 1 < v.Size() ? static_cast<T*>(v[i + 1]) : nullptr;
        return nullptr;
    }

    bool IsInList(ListEnum list) const {
        if (!Valid(list)) return false;
        for (const ListableSet* p : sLists[Index(list)])
            if (p == this) return true;
        return false;
    }

protected:
    ListableSet() = default;
    ListableSet(const ListableSet&) {}
    ListableSet& operator=(const ListableSet&) { return *this; }
    ~ListableSet() { RemoveFromAllLists(); }

    // Appends this element to a list; nothing when it is there already, when
    // the list number is out of range or when the list is full (false).
    bool AddToList(ListEnum list) {
        if (!Valid(list)) return false;
        if (IsInList(list)) return true;
        if (sLists[Index(list)].PushBack(this)) return true;
        ConsolePrintf("UTL::ListableSet: list %u of %u is full, an element is left out\n", Index(list), N);
        return false;
    }
    void RemoveFromList(ListEnum list) {
        if (Valid(list)) sLists[Index(list)].Erase(this);
    }
    void RemoveFromAllLists() {
        for (unsigned i = 0; i < NumLists; ++i)
            sLists[i].Erase(this);
    }

private:
    static unsigned Index(ListEnum list) { return static_cast<unsigned>(list); }
    static bool Valid(ListEnum list) { return Index(list) < NumLists; }

    static constinit inline FixedVector<ListableSet*, N> sLists[NumLists]{};
};

} // namespace UTL
