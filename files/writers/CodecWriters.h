#pragma once
// Encoder-side helpers for fixtures and sample data: whole blocks around a
// payload, block chains, and deterministic sample bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CodecWriters {

using Bytes = std::vector<uint8_t>;

// A block: the 16-byte header with the given fields, then the payload. The
// packed size is the header plus the payload unless given.
Bytes MakeBlock(const char* magic, uint8_t version, uint32_t unpackedSize, const Bytes& payload);
Bytes MakeBlock(const char* magic, uint8_t version, uint32_t unpackedSize, const Bytes& payload,
                uint32_t packedSize, uint8_t headerSize);

// Payloads of each codec (no header); every one decodes in place.
Bytes EncodeJdlz(const Bytes& data);
Bytes EncodeHuff(const Bytes& data);
Bytes EncodeComp(const Bytes& data);

// Whole blocks of each kind ("JDLZ", "HUFF", "COMP", "RAWW").
Bytes EncodeBlock(const std::string& magic, const Bytes& data);

// CompressBlock into a vector of exactly the right size.
Bytes Compress(const Bytes& data);

// The data cut into pieces, each packed with CompressBlock, laid end to end.
Bytes MakeChain(const Bytes& data, size_t pieceSize);

// Deterministic sample data.
Bytes RandomBytes(size_t n, uint32_t seed);
Bytes TextLike(size_t n, uint32_t seed);
Bytes Records(size_t n, uint32_t seed);
Bytes Mixed(size_t n, uint32_t seed);
// Byte i occurs in proportion to the i-th Fibonacci number: the unlimited
// Huffman code for it is deeper than 11 bits.
Bytes FibonacciSkewed(unsigned symbols);
// Random bytes drawn from 32 symbols: entropy coding shrinks them, matching
// finds little.
Bytes SkewedNoise(size_t n, uint32_t seed);

} // namespace CodecWriters
