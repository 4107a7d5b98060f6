#pragma once
// Checked access to data used in place. Every loader reads counts, offsets and
// sizes out of a block it was handed and checks them against that block before
// it reads through them or turns them into pointers:
//
// - RangeInside / ArrayInside: does [offset, offset + length) lie inside a
//   block of `size` bytes (no overflow in the sums)?
// - ReadU8 .. ReadF32 (block, size, offset, out): little-endian reads at any
//   alignment; false and *out untouched when the value is not inside.
// - CheckedReader: the same as a cursor that remembers the first failure.
// - ResolveOffset / FixupOffset: turn an offset stored in the data into a
//   pointer, or write that pointer back into its 32-bit slot, only when the
//   whole array it names lies inside the block and is aligned for its type.
#include "core/Types.h"

#include <cstdint>
#include <cstring>

namespace CheckedData {

constexpr bool RangeInside(uint32_t size, uint32_t offset, uint32_t length) {
    return offset <= size && length <= size - offset;
}

constexpr bool ArrayInside(uint32_t size, uint32_t offset, uint32_t count, uint32_t elementSize) {
    if (elementSize != 0 && count > (0xFFFFFFFFu / elementSize)) return false;
    return RangeInside(size, offset, count * elementSize);
}

// True when p .. p + length lies inside [block, block + size).
inline bool PointerInside(const void* block, uint32_t size, const void* p, uint32_t length) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(block);
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return q >= b && RangeInside(size, static_cast<uint32_t>(q - b), length);
}

template <class T> inline bool ReadLE(const void* block, uint32_t size, uint32_t offset, T* out) {
    static_assert(sizeof(T) <= 8);
    if (!RangeInside(size, offset, sizeof(T))) return false;
    // The host is little-endian (core/Types.h), so a byte copy is the read.
    std::memcpy(out, static_cast<const uint8_t*>(block) + offset, sizeof(T));
    return true;
}

inline bool ReadU8(const void* b, uint32_t size, uint32_t off, uint8_t* out) {
    return ReadLE(b, size, off, out);
}
inline bool ReadU16(const void* b, uint32_t size, uint32_t off, uint16_t* out) {
    return ReadLE(b, size, off, out);
}
inline bool ReadU32(const void* b, uint32_t size, uint32_t off, uint32_t* out) {
    return ReadLE(b, size, off, out);
}
inline bool ReadI16(const void* b, uint32_t size, uint32_t off, int16_t* out) {
    return ReadLE(b, size, off, out);
}
inline bool ReadI32(const void* b, uint32_t size, uint32_t off, int32_t* out) {
    return ReadLE(b, size, off, out);
}
inline bool ReadF32(const void* b, uint32_t size, uint32_t off, float* out) {
    return ReadLE(b, size, off, out);
}

// A cursor over a block. A read that does not fit sets the failed flag, gives
// 0 and leaves the cursor where it was; later reads keep failing, so a loader
// may read a whole record and check Failed() once.
class CheckedReader {
public:
    CheckedReader(const void* block, uint32_t size)
        : mBlock(static_cast<const uint8_t*>(block)), mSize(size) {}

    uint32_t Position() const { return mPos; }
    uint32_t Remaining() const { return mSize - mPos; }
    bool Failed() const { return mFailed; }
    const uint8_t* Block() const { return mBlock; }
    uint32_t Size() const { return mSize; }

    uint8_t ReadU8() { return Read<uint8_t>(); }
    uint16_t ReadU16() { return Read<uint16_t>(); }
    uint32_t ReadU32() { return Read<uint32_t>(); }
    int16_t ReadI16() { return Read<int16_t>(); }
    int32_t ReadI32() { return Read<int32_t>(); }
    float ReadF32() { return Read<float>(); }

    // Copies n bytes out; false (nothing copied) when they are not all there.
    bool ReadBytes(void* out, uint32_t n) {
        if (mFailed || !RangeInside(mSize, mPos, n)) return Fail();
        if (n != 0) std::memcpy(out, mBlock + mPos, n);
        mPos += n;
        return true;
    }
    // A pointer to the next n bytes in place, advancing; null when they are
    // not all there.
    const uint8_t* Take(uint32_t n) {
        if (mFailed || !RangeInside(mSize, mPos, n)) {
            Fail();
            return nullptr;
        }
        const uint8_t* p = mBlock + mPos;
        mPos += n;
        return p;
    }
    bool Skip(uint32_t n) { return Take(n) != nullptr; }
    bool Seek(uint32_t position) {
        if (mFailed || position > mSize) return Fail();
        mPos = position;
        return true;
    }

private:
    bool Fail() {
        mFailed = true;
        return false;
    }
    template <class T> T Read() {
        T v{};
        if (mFailed || !ReadLE(mBlock, mSize, mPos, &v)) {
            Fail();
            return T{};
        }
        mPos += sizeof(T);
        return v;
    }

    const uint8_t* mBlock;
    uint32_t mSize;
    uint32_t mPos = 0;
    bool mFailed = false;
};

// The address of `count` elements of `elementSize` bytes at byte `origin` +
// `offset` of the block (offset may be negative, e.g. relative to a record),
// or null when they do not all lie inside the block or the address is not a
// multiple of `align` (a power of two).
inline void* ResolveOffset(void* block, uint32_t size, uint32_t origin, int64_t offset, uint32_t count,
                           uint32_t elementSize, uint32_t align) {
    const int64_t at = static_cast<int64_t>(origin) + offset;
    if (origin > size || at < 0 || at > static_cast<int64_t>(size)) return nullptr;
    if (!ArrayInside(size, static_cast<uint32_t>(at), count, elementSize)) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(block) + at;
    if (align > 1 && (reinterpret_cast<uintptr_t>(p) & (align - 1)) != 0) return nullptr;
    return p;
}

template <class T>
inline T* ResolveArray(void* block, uint32_t size, uint32_t origin, int64_t offset, uint32_t count) {
    return static_cast<T*>(ResolveOffset(block, size, origin, offset, count, sizeof(T), alignof(T)));
}

// Replaces a byte offset from the start of the block, stored in a 32-bit slot
// of the block, by the address of the `count` elements of T it names. False,
// and the slot left as it was, when they are not inside or not aligned.
template <class T> inline bool FixupOffset(void* block, uint32_t size, uint32_t* slot, uint32_t count) {
    if (!PointerInside(block, size, slot, sizeof(uint32_t))) return false;
    uint32_t offset;
    std::memcpy(&offset, slot, sizeof offset);
    T* p = ResolveArray<T>(block, size, 0, offset, count);
    if (p == nullptr) return false;
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    std::memcpy(slot, &address, sizeof address);
    return true;
}

} // namespace CheckedData
