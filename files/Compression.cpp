#include "files/Compression.h"

#include "core/Types.h"
#include "files/codecs/Comp.h"
#include "files/codecs/Huff.h"
#include "files/codecs/Jdlz.h"

#include <cstring>

namespace {

enum class BlockKind { Unknown, Jdlz, Huff, Comp, Raww };

bool MagicIs(const CompressionHeader& h, const char (&magic)[5]) {
    return std::memcmp(h.magic, magic, 4) == 0;
}

BlockKind KindOf(const CompressionHeader& h) {
    if (MagicIs(h, "JDLZ")) return h.version == kJdlzVersion ? BlockKind::Jdlz : BlockKind::Unknown;
    if (MagicIs(h, "HUFF")) return h.version == kHuffVersion ? BlockKind::Huff : BlockKind::Unknown;
    if (MagicIs(h, "COMP")) return h.version == kCompVersion ? BlockKind::Comp : BlockKind::Unknown;
    if (MagicIs(h, "RAWW")) return h.version == kRawwVersion ? BlockKind::Raww : BlockKind::Unknown;
    return BlockKind::Unknown;
}

CompressionHeader ReadHeader(const void* block) {
    CompressionHeader h;
    std::memcpy(&h, block, sizeof h);
    return h;
}

void WriteHeader(void* dest, const char (&magic)[5], uint8_t version, size_t unpacked, size_t total) {
    CompressionHeader h;
    std::memcpy(h.magic, magic, 4);
    h.version = version;
    h.headerSize = kCompressionHeaderSize;
    h.zero = 0;
    h.unpackedSize = static_cast<uint32_t>(unpacked);
    h.packedSize = static_cast<uint32_t>(total);
    std::memcpy(dest, &h, sizeof h);
}

// Decodes one block; true on success (also for an empty block).
bool DecodeBlock(const void* block, size_t blockLength, void* dest, size_t destCapacity) {
    if (!block || !dest || blockLength < kCompressionHeaderSize) return false;
    const CompressionHeader h = ReadHeader(block);
    const BlockKind kind = KindOf(h);
    if (kind == BlockKind::Unknown || h.headerSize != kCompressionHeaderSize) return false;
    const size_t packed = h.packedSize;
    const size_t unpacked = h.unpackedSize;
    if (packed < kCompressionHeaderSize || packed > blockLength || unpacked > destCapacity) return false;

    // Either apart, or the block inside the output range at or after its
    // start and reaching at least its end (unpacking in place).
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(block);
    const uintptr_t s1 = s0 + packed;
    const uintptr_t d0 = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t d1 = d0 + unpacked;
    const bool overlap = s0 < d1 && d0 < s1;
    if (overlap && (s0 < d0 || s1 < d1)) return false;

    const uint8_t* src = static_cast<const uint8_t*>(block) + kCompressionHeaderSize;
    const size_t srcLen = packed - kCompressionHeaderSize;
    uint8_t* dst = static_cast<uint8_t*>(dest);
    switch (kind) {
    case BlockKind::Jdlz:
        return Codec::JdlzDecode(src, srcLen, dst, unpacked, overlap);
    case BlockKind::Huff:
        return Codec::HuffDecode(src, srcLen, dst, unpacked, overlap);
    case BlockKind::Comp:
        return Codec::CompDecode(src, srcLen, dst, unpacked, overlap);
    case BlockKind::Raww:
        if (srcLen != unpacked) return false;
        if (unpacked) std::memmove(dst, src, unpacked);
        return true;
    case BlockKind::Unknown:
        break;
    }
    return false;
}

} // namespace

bool IsCompressedBlock(const void* block) {
    if (!block) return false;
    return KindOf(ReadHeader(block)) != BlockKind::Unknown;
}

bool IsCompressedBlock(const void* block, size_t length) {
    if (!block || length < kCompressionHeaderSize) return false;
    return IsCompressedBlock(block);
}

uint32_t DecompressBlock(const void* block, size_t blockLength, void* dest, size_t destCapacity) {
    if (!block || blockLength < kCompressionHeaderSize) return 0;
    // Read before decoding: in place the output overwrites the header.
    const uint32_t unpacked = ReadHeader(block).unpackedSize;
    return DecodeBlock(block, blockLength, dest, destCapacity) ? unpacked : 0;
}

uint32_t DecompressBlock(const void* block, void* dest) {
    if (!block || !dest) return 0;
    const CompressionHeader h = ReadHeader(block);
    return DecompressBlock(block, h.packedSize, dest, h.unpackedSize);
}

size_t CompressBlock(const void* source, size_t n, void* dest) {
    // Sizes are stored in 32 bits and the bound must not wrap.
    if (!dest || (!source && n) || n > (SIZE_MAX - 24) / 2 || n > UINT32_MAX - 2 * kCompressionHeaderSize)
        return 0;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(dest);
    uint8_t* payload = out + kCompressionHeaderSize;

    // "HUFF" is never more than n + 1 bytes of payload, so whichever block
    // is chosen stays within n + 17 <= CompressBound(n).
    const size_t huffTotal = kCompressionHeaderSize + Codec::HuffEncodedSize(src, n);
    // "JDLZ" only counts when smaller than "HUFF": give it that much room.
    const ptrdiff_t jdlz = Codec::JdlzEncode(src, n, payload, huffTotal - 1 - kCompressionHeaderSize);
    if (jdlz >= 0) {
        const size_t total = kCompressionHeaderSize + static_cast<size_t>(jdlz);
        WriteHeader(out, "JDLZ", kJdlzVersion, n, total);
        return total;
    }
    if (n + kCompressionHeaderSize < huffTotal) {
        if (n) std::memcpy(payload, src, n);
        WriteHeader(out, "RAWW", kRawwVersion, n, n + kCompressionHeaderSize);
        return n + kCompressionHeaderSize;
    }
    const size_t total = kCompressionHeaderSize + Codec::HuffEncode(src, n, payload);
    WriteHeader(out, "HUFF", kHuffVersion, n, total);
    return total;
}

bool DecompressChainInPlace(void* buffer, size_t length) {
    if (!buffer) return false;
    uint8_t* const buf = static_cast<uint8_t*>(buffer);

    // Walk the headers: each block must be one the decoder accepts, lie
    // inside the buffer, and the unpacked sizes must add up to length.
    // Unpacking in place needs, at the start of every block, no more output
    // written than input read once the chain sits at the buffer's end:
    // unpacked-so-far - packed-so-far <= length - chain size.
    size_t packedSum = 0;
    size_t unpackedSum = 0;
    size_t lead = 0; // largest unpacked-so-far - packed-so-far at a block start
    while (unpackedSum < length) {
        if (length - packedSum < kCompressionHeaderSize) return false;
        const CompressionHeader h = ReadHeader(buf + packedSum);
        if (KindOf(h) == BlockKind::Unknown || h.headerSize != kCompressionHeaderSize) return false;
        if (h.packedSize < kCompressionHeaderSize || h.packedSize > length - packedSum) return false;
        if (h.unpackedSize > length - unpackedSum) return false;
        if (unpackedSum > packedSum && unpackedSum - packedSum > lead) lead = unpackedSum - packedSum;
        packedSum += h.packedSize;
        unpackedSum += h.unpackedSize;
    }
    if (lead > length - packedSum) return false;

    const size_t base = length - packedSum;
    if (base) std::memmove(buf + base, buf, packedSum);
    size_t r = base;
    size_t w = 0;
    while (w < length) {
        const CompressionHeader h = ReadHeader(buf + r);
        if (!DecodeBlock(buf + r, h.packedSize, buf + w, h.unpackedSize)) return false;
        r += h.packedSize;
        w += h.unpackedSize;
    }
    return true;
}
