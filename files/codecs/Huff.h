#pragma once
// "HUFF": canonical Huffman coding of bytes with codes of at most 11 bits,
// with a stored form for data it cannot shrink and a one-symbol form. These
// work on the packed data after the 16-byte block header; the layout is
// described in files/FORMATS.md.
#include <cstddef>
#include <cstdint>

namespace Codec {

constexpr unsigned kHuffMaxCodeLength = 11;

// The packed size HuffEncode produces for these bytes (at most n + 1).
size_t HuffEncodedSize(const uint8_t* src, size_t n);

// Packs n bytes into dst (at least HuffEncodedSize(src, n) bytes) and returns
// the packed size. The result always decodes in place.
size_t HuffEncode(const uint8_t* src, size_t n, uint8_t* dst);

// Unpacks exactly dstLen bytes from exactly srcLen bytes; inPlace as for
// JdlzDecode.
bool HuffDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace);

// Code lengths (0 = unused) for the given symbol counts, none longer than
// maxLength, forming a complete prefix code when two or more symbols occur.
void HuffCodeLengths(const uint64_t counts[256], unsigned maxLength, uint8_t lengths[256]);

} // namespace Codec
