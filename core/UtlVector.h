#pragma once
// A growable vector of plain records (pointers, ids, small structs). Storage
// comes from the C heap; running out of memory ends the program.
#include "core/Console.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace UTL {

template <class T> class Vector {
    static_assert(std::is_trivially_copyable_v<T>, "UTL::Vector holds plain records only");

public:
    constexpr Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() { std::free(mData); }

    unsigned Size() const { return mSize; }
    unsigned Capacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    T& operator[](unsigned i) { return mData[i]; }
    const T& operator[](unsigned i) const { return mData[i]; }

    // Grows the storage to hold at least n elements.
    void Reserve(unsigned n) {
        if (n <= mCapacity) return;
        if (n > 0x7FFFFFFFu / sizeof(T)) FatalStop("UTL::Vector: %u elements cannot be held\n", n);
        void* p = std::realloc(mData, static_cast<size_t>(n) * sizeof(T));
        if (p == nullptr) FatalStop("UTL::Vector: out of memory for %u elements\n", n);
        mData = static_cast<T*>(p);
        mCapacity = n;
    }

    // Empties the vector and gives its storage back.
    void ReleaseBuffer() {
        std::free(mData);
        mData = nullptr;
        mSize = mCapacity = 0;
    }

    void Clear() { mSize = 0; }

    void PushBack(const T& v) { Insert(mSize, v); }

    // Inserts v before position i; a position past the end appends.
    void Insert(unsigned i, const T& v) {
        if (i > mSize) i = mSize;
        if (mSize == mCapacity) Reserve(mCapacity < 4 ? 4 : mCapacity * 2);
        std::memmove(mData + i + 1, mData + i, (mSize - i) * sizeof(T));
        mData[i] = v;
        ++mSize;
    }

    // Removes the element at i, keeping the order of the others.
    void EraseAt(unsigned i) {
        if (i >= mSize) return;
        std::memmove(mData + i, mData + i + 1, (mSize - i - 1) * sizeof(T));
        --mSize;
    }

private:
    T* mData = nullptr;
    unsigned mSize = 0;
    unsigned mCapacity = 0;
};

} // namespace UTL
