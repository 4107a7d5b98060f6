#pragma once
// The stored-tail framing shared by the "JDLZ" and "COMP" streams: a
// little-endian base-128 length (at most five bytes), the coded part, then
// the last `tail` bytes of the data stored as they are. Encoders cut the coded
// part where packed minus unpacked bytes is lowest, which is what lets the
// decoders run in place.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Codec {

// Reads the tail length at ip (advancing it) and checks that the tail fits in
// both the input and the output. False for a malformed or oversized field.
inline bool ReadStoredTail(const uint8_t*& ip, const uint8_t* iend, const uint8_t* op, const uint8_t* oend,
                           size_t& tail) {
    tail = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (ip == iend || shift > 28) return false;
        const unsigned b = *ip++;
        tail |= size_t(b & 0x7F) << shift;
        if (shift == 28 && b > 0x0F) return false;
        if (!(b & 0x80)) break;
    }
    return tail <= static_cast<size_t>(oend - op) && tail <= static_cast<size_t>(iend - ip);
}

// Finishes an encoded stream whose coded part (cutOut bytes, covering the
// first cutIn bytes of src) was written at dst + 1: writes the length of the
// stored tail, moves the coded part up when the field is longer than one byte
// and stores the rest of src. The total size, or -1 when capacity is short.
inline ptrdiff_t FinishStoredTail(const uint8_t* src, size_t n, size_t cutIn, size_t cutOut, uint8_t* dst,
                                  size_t capacity) {
    const size_t tail = n - cutIn;
    uint8_t field[5];
    size_t fieldLen = 0;
    for (size_t v = tail;; v >>= 7) {
        field[fieldLen++] = static_cast<uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80) break;
    }
    if (fieldLen + cutOut + tail > capacity) return -1;
    if (fieldLen != 1 && cutOut) std::memmove(dst + fieldLen, dst + 1, cutOut);
    std::memcpy(dst, field, fieldLen);
    if (tail) std::memcpy(dst + fieldLen + cutOut, src + cutIn, tail);
    return static_cast<ptrdiff_t>(fieldLen + cutOut + tail);
}

} // namespace Codec
