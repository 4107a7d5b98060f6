#pragma once
// A vector with inline storage of fixed capacity. It never allocates, so a
// static one is constant-initialised and usable by static initialisers in any
// order. Growing past the capacity is refused (PushBack returns false).
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace UTL {

template <class T, unsigned N> class FixedVector {
    static_assert(N > 0, "a fixed vector needs room for at least one element");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    constexpr FixedVector() = default;
    FixedVector(const FixedVector& other) {
        for (const T& v : other)
            PushBack(v);
    }
    FixedVector& operator=(const FixedVector& other) {
        if (this != &other) {
            Clear();
            for (const T& v : other)
                PushBack(v);
        }
        return *this;
    }
    ~FixedVector() {
        if constexpr (!std::is_trivially_destructible_v<T>) Clear();
    }

    static constexpr unsigned Capacity() { return N; }
    constexpr unsigned Size() const { return mSize; }
    constexpr bool IsEmpty() const { return mSize == 0; }
    constexpr bool IsFull() const { return mSize == N; }

    T* begin() { return Data(); }
    T* end() { return Data() + mSize; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + mSize; }
    T& operator[](unsigned i) { return Data()[i]; }
    const T& operator[](unsigned i) const { return Data()[i]; }

    // Appends a copy of v; false (and nothing changed) when the vector is full.
    bool PushBack(const T& v) {
        if (mSize == N) return false;
        ::new (static_cast<void*>(Data() + mSize)) T(v);
        ++mSize;
        return true;
    }

    // Inserts v before position i (0..Size()); false when full or i is past the end.
    bool Insert(unsigned i, const T& v) {
        if (mSize == N || i > mSize) return false;
        if (i == mSize) return PushBack(v);
        T* d = Data();
        ::new (static_cast<void*>(d + mSize)) T(static_cast<T&&>(d[mSize - 1]));
        for (unsigned k = mSize - 1; k > i; --k)
            d[k] = static_cast<T&&>(d[k - 1]);
        d[i] = v;
        ++mSize;
        return true;
    }

    // Removes the element at i, keeping the order of the others.
    void EraseAt(unsigned i) {
        if (i >= mSize) return;
        T* d = Data();
        for (unsigned k = i; k + 1 < mSize; ++k)
            d[k] = static_cast<T&&>(d[k + 1]);
        --mSize;
        d[mSize].~T();
    }

    // Removes the first element equal to v; false when there is none.
    bool Erase(const T& v) {
        for (unsigned i = 0; i < mSize; ++i) {
            if (Data()[i] == v) {
                EraseAt(i);
                return true;
            }
        }
        return false;
    }

    void PopBack() {
        if (mSize != 0) EraseAt(mSize - 1);
    }

    void Clear() {
        while (mSize != 0) {
            --mSize;
            Data()[mSize].~T();
        }
    }

private:
    T* Data() { return std::launder(reinterpret_cast<T*>(mStorage)); }
    const T* Data() const { return std::launder(reinterpret_cast<const T*>(mStorage)); }

    alignas(T) unsigned char mStorage[sizeof(T) * N]{};
    unsigned mSize = 0;
};

} // namespace UTL
