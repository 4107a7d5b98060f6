#pragma once
// "COMP": LZSS with a flag byte before every eight items, 4 KiB offsets and
// matches of 3 to 18 bytes. The program only decodes it (data files carry
// it); the encoder serves tests and tools. Works on the packed data after the
// 16-byte block header, laid out as described in files/FORMATS.md.
#include <cstddef>
#include <cstdint>

namespace Codec {

constexpr size_t kCompMinMatch = 3;
constexpr size_t kCompMaxMatch = 18;
constexpr size_t kCompWindow = 4096;

// Packs n bytes into at most capacity bytes. Returns the packed size, or -1
// when it does not fit. The result always decodes in place.
ptrdiff_t CompEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

// Unpacks exactly dstLen bytes from exactly srcLen bytes; inPlace as for
// JdlzDecode.
bool CompDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace);

} // namespace Codec
