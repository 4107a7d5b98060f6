#pragma once
// "JDLZ": byte-oriented LZ77 with 64 KiB offsets, tuned for fast decoding.
// These work on the packed data after the 16-byte block header; the layout
// is described in files/FORMATS.md.
#include <cstddef>
#include <cstdint>

namespace Codec {

// Packs n bytes into at most capacity bytes. Returns the packed size, or -1
// when it does not fit. The result always decodes in place.
ptrdiff_t JdlzEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

// Unpacks exactly dstLen bytes from exactly srcLen bytes. With inPlace the
// input lies inside the output range, no earlier than dst, and ends no
// earlier than dst + dstLen; otherwise the two ranges do not overlap.
bool JdlzDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace);

} // namespace Codec
