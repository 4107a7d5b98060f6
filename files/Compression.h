#pragma once
// Compressed blocks: a 16-byte header followed by the packed data of one of
// four codecs ("JDLZ", "HUFF", "COMP", "RAWW"). The formats are described in
// files/FORMATS.md.
//
// Every decoder may run in place: the block may sit at the end of its own
// output buffer (output at the buffer start, the block in its last bytes) and
// is then unpacked without overwriting bytes it has yet to read.
#include <cstddef>
#include <cstdint>

// Stored little-endian, as every other stored word.
struct CompressionHeader {
    char magic[4];         // "JDLZ", "HUFF", "COMP" or "RAWW"
    uint8_t version;       // 2 for "JDLZ", 1 for the others
    uint8_t headerSize;    // always 16
    uint16_t zero;         // written as 0, not checked on reading
    uint32_t unpackedSize; // bytes of output
    uint32_t packedSize;   // bytes of the whole block, header included
};
static_assert(sizeof(CompressionHeader) == 16, "CompressionHeader is 16 bytes");

constexpr uint8_t kJdlzVersion = 2;
constexpr uint8_t kHuffVersion = 1;
constexpr uint8_t kCompVersion = 1;
constexpr uint8_t kRawwVersion = 1;
constexpr uint32_t kCompressionHeaderSize = sizeof(CompressionHeader);

// True when the block begins with a header whose magic is "HUFF", "COMP" or
// "RAWW" with version 1, or "JDLZ" with version 2. The one-argument form reads
// 16 bytes; the bounded form is false for fewer than 16.
bool IsCompressedBlock(const void* block);
bool IsCompressedBlock(const void* block, size_t length);

// Unpacks one block into dest and returns the number of bytes written, which
// is the header's unpacked size; 0 for null arguments, an unknown magic, a
// wrong version or header size, a block that does not fit blockLength, a
// destination smaller than the unpacked size, or damaged packed data. A block
// whose unpacked size is 0 writes nothing and also returns 0.
// The block and the destination either do not overlap, or the block lies in
// the destination's range no earlier than dest and ends no earlier than the
// output does (the block at the end of its output buffer); other overlaps are
// refused.
uint32_t DecompressBlock(const void* block, size_t blockLength, void* dest, size_t destCapacity);
// Trusting form: the block is taken to be its header's packed size long and
// dest its unpacked size. Use the bounded form for data read from outside.
uint32_t DecompressBlock(const void* block, void* dest);

// The largest total CompressBlock can produce for n bytes: 2n + 24.
constexpr size_t CompressBound(size_t n) {
    return 2 * n + 24;
}

// Packs n bytes into dest (at least CompressBound(n) bytes, not overlapping
// the source) and returns the total size of the block, header included.
// "HUFF" is measured first; "JDLZ" is kept when its total is smaller than the
// "HUFF" total; otherwise a plain copy ("RAWW") when n + 16 is smaller than
// the "HUFF" total, else the "HUFF" block. Every block it writes decodes in
// place.
size_t CompressBlock(const void* source, size_t n, void* dest);

// The buffer starts with a chain of blocks, each with its header, laid end to
// end; their unpacked sizes add up to length, the buffer's size. Unpacks the
// chain in place so that the buffer then holds the unpacked data from its
// start. False when the chain is damaged, runs past the buffer, does not add
// up to length, or cannot be unpacked in place; the buffer's contents are
// then unspecified.
bool DecompressChainInPlace(void* buffer, size_t length);
