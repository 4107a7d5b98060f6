#pragma once
// Interface lookup. An object (UCOM::Object) owns a list of its interfaces,
// each registered under an interface id and kept sorted by id; parts of an
// object find their siblings by id instead of casting. An interface id is the
// address of the interface's id function, which returns the interface's name:
//
//     class IEngine : public UCOM::IUnknown {
//     public:
//         static const char* IdName() { return "IEngine"; }
//         ...
//     };
//
// Only the address is used; it is compared for equality and ordered as a
// number to keep the list sorted.
#include "core/UtlVector.h"

#include <cstdint>
#include <type_traits>

namespace UCOM {

using InterfaceId = const char* (*)();

template <class T> constexpr InterfaceId InterfaceIdOf() {
    return &T::IdName;
}

// Orders keys of sorted tables: pointers (object or function) by address,
// integers by value.
template <class K> inline uintptr_t KeyOrder(K key) {
    if constexpr (std::is_pointer_v<K>)
        return reinterpret_cast<uintptr_t>(key);
    else
        return static_cast<uintptr_t>(key);
}

// One {key, value} pair of a table sorted by key.
template <class K, class V> struct Entry {
    K key;
    V value;
};

// The entry with that key in [begin, end) sorted by key (binary search), or
// null when there is none.
template <class K, class V> Entry<K, V>* FindInterfaceEntry(Entry<K, V>* begin, Entry<K, V>* end, K key) {
    const uintptr_t want = KeyOrder(key);
    while (begin < end) {
        Entry<K, V>* mid = begin + (end - begin) / 2;
        const uintptr_t k = KeyOrder(mid->key);
        if (k == want) return mid;
        if (k < want)
            begin = mid + 1;
        else
            end = mid;
    }
    return nullptr;
}

// Index of the first entry whose key is not below `key` (the insertion point).
template <class K, class V> unsigned LowerBoundEntry(const Entry<K, V>* begin, unsigned count, K key) {
    const uintptr_t want = KeyOrder(key);
    unsigned lo = 0, hi = count;
    while (lo < hi) {
        unsigned mid = lo + (hi - lo) / 2;
        if (KeyOrder(begin[mid].key) < want)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

class IUnknown;
class Object;

using InterfaceEntry = Entry<InterfaceId, IUnknown*>;

class Object {
public:
    Object() = default;
    // Reserves room for `reserve` interfaces up front.
    explicit Object(unsigned reserve) { mInterfaces.Reserve(reserve); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() = default;

    // Registers an interface under its id, keeping the list sorted. A second
    // registration under an id already present is ignored: the first stays.
    void _AddInterface(InterfaceId id, IUnknown* iface);
    // Removes the entry of that interface pointer (nothing when absent).
    void _RemoveInterface(IUnknown* iface);
    // The interface registered under the id, or null.
    IUnknown* _QueryInterface(InterfaceId id) const;

    template <class T> T* QueryInterface() const {
        return static_cast<T*>(_QueryInterface(InterfaceIdOf<T>()));
    }

    unsigned NumInterfaces() const { return mInterfaces.Size(); }

private:
    UTL::Vector<InterfaceEntry> mInterfaces;
};

// Base of every interface. It registers itself with its owner at construction
// and unregisters at destruction; the owner answers lookups of siblings.
class IUnknown {
public:
    IUnknown(Object* owner, InterfaceId id) : mOwner(owner) {
        if (mOwner != nullptr) mOwner->_AddInterface(id, this);
    }
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;
    virtual ~IUnknown() { Unregister(); }

    Object* GetOwner() const { return mOwner; }

    // Leaves the owner's list; lookups no longer find this interface.
    void Unregister() {
        if (mOwner != nullptr) mOwner->_RemoveInterface(this);
        mOwner = nullptr;
    }

    // Finds a sibling interface of this interface's owner; false (and *out
    // null) when the owner has none under T's id.
    template <class T> bool QueryInterface(T** out) const { return QueryInterface(mOwner, out); }

    // Finds an interface of `object`; false (and *out null) when it has none.
    template <class T> static bool QueryInterface(const Object* object, T** out) {
        *out = object != nullptr ? object->QueryInterface<T>() : nullptr;
        return *out != nullptr;
    }

private:
    Object* mOwner;
};

// True when both interfaces belong to one object.
inline bool IsSameObject(const IUnknown* a, const IUnknown* b) {
    return a != nullptr && b != nullptr && a->GetOwner() != nullptr && a->GetOwner() == b->GetOwner();
}

} // namespace UCOM
