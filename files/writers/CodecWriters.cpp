/*
 * Wraps codec payloads in 16-byte block headers and makes repeatable sample bytes. EncodeBlock
 * picks an encoder by the block's magic and hands its payload to MakeBlock, while Compress leaves
 * the whole block to CompressBlock, and MakeChain calls it piece by piece. The sample generators
 * start a generator of their own from a seed, so the same arguments give the same bytes on each
 * run.
 */
#include "files/writers/CodecWriters.h"

#include "files/Compression.h"
#include "files/codecs/Comp.h"
#include "files/codecs/Huff.h"
#include "files/codecs/Jdlz.h"

#include <cstring>

namespace CodecWriters {

Bytes MakeBlock(const char* magic, uint8_t version, uint32_t unpackedSize, const Bytes& payload,
                uint32_t packedSize, uint8_t headerSize) {
    // The fields are stored as passed, with no check against the payload, so a test can build a
    // header that contradicts its block.
    CompressionHeader h;
    std::memcpy(h.magic, magic, 4);
    h.version = version;
    h.headerSize = headerSize;
    h.zero = 0;
    h.unpackedSize = unpackedSize;
    h.packedSize = packedSize;
    // Sized once: the header, then the payload after it.
    Bytes out(sizeof h + payload.size());
    std::memcpy(out.data(), &h, sizeof h);
    if (!payload.empty()) std::memcpy(out.data() + sizeof h, payload.data(), payload.size());
    return out;
}

Bytes MakeBlock(const char* magic, uint8_t version, uint32_t unpackedSize, const Bytes& payload) {
    return MakeBlock(magic, version, unpackedSize, payload, static_cast<uint32_t>(16 + payload.size()), 16);
}

Bytes EncodeJdlz(const Bytes& data) {
    Bytes out(data.size() + 16);
    ptrdiff_t n = Codec::JdlzEncode(data.data(), data.size(), out.data(), out.size());
    // A negative result from the encoder becomes an empty payload, so callers see a failure as
    // zero bytes.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

Bytes EncodeHuff(const Bytes& data) {
    // The buffer is sized by asking the encoder first, then cut to the length it really wrote.
    Bytes out(Codec::HuffEncodedSize(data.data(), data.size()));
    out.resize(Codec::HuffEncode(data.data(), data.size(), out.data()));
    return out;
}

Bytes EncodeComp(const Bytes& data) {
    // The room allowed is the input plus an eighth plus 16 bytes: 800 bytes of input get 916.
    Bytes out(data.size() + data.size() / 8 + 16);
    ptrdiff_t n = Codec::CompEncode(data.data(), data.size(), out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

Bytes EncodeBlock(const std::string& magic, const Bytes& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    if (magic == "JDLZ") return MakeBlock("JDLZ", kJdlzVersion, n, EncodeJdlz(data));
    if (magic == "HUFF") return MakeBlock("HUFF", kHuffVersion, n, EncodeHuff(data));
    if (magic == "COMP") return MakeBlock("COMP", kCompVersion, n, EncodeComp(data));
    // Any other magic also ends here: the data is stored as it is, and the packed size is 16 more
    // than the unpacked one.
    return MakeBlock("RAWW", kRawwVersion, n, data);
}

Bytes Compress(const Bytes& data) {
    Bytes out(CompressBound(data.size()));
    out.resize(CompressBlock(data.data(), data.size(), out.data()));
    return out;
}

Bytes MakeChain(const Bytes& data, size_t pieceSize) {
    Bytes chain;
    // Ten bytes in pieces of 4 give blocks of 4, 4 and 2 bytes, and empty data gives an empty
    // chain. pieceSize must not be zero, since the loop advances by it.
    for (size_t at = 0; at < data.size(); at += pieceSize) {
        size_t len = data.size() - at < pieceSize ? data.size() - at : pieceSize;
        Bytes piece(data.begin() + static_cast<ptrdiff_t>(at),
                    data.begin() + static_cast<ptrdiff_t>(at + len));
        Bytes block = Compress(piece);
        chain.insert(chain.end(), block.begin(), block.end());
    }
    return chain;
}

namespace {

struct Rng {
    uint32_t s;
    // A xorshift state of zero would stay zero for good; adding 1 makes seed 0 start from 1.
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

const char* const kWords[] = {"the",    "car",    "race",    "track",   "police", "pursuit", "bounty",
                              "engine", "tyre",   "nitrous", "speed",   "corner", "street",  "city",
                              "night",  "rival",  "garage",  "upgrade", "and",    "of",      "to",
                              "a",      "with",   "heat",    "level",   "escape", "route",   "checkpoint",
                              "lap",    "finish", "start",   "boost"};

} // namespace

Bytes RandomBytes(size_t n, uint32_t seed) {
    Rng r(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(r.Next() >> 24);
    return out;
}

Bytes TextLike(size_t n, uint32_t seed) {
    Rng r(seed);
    Bytes out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = kWords[r.Next() % (sizeof kWords / sizeof kWords[0])];
        out.insert(out.end(), w, w + std::strlen(w));
        // Of 16 outcomes one gives a full stop, one a comma, one a line break and the other 13 a
        // space.
        uint32_t k = r.Next() % 16;
        out.push_back(k == 0 ? '.' : k == 1 ? ',' : k == 2 ? '\n' : ' ');
    }
    // The last word usually runs past n, so the text may end in the middle of it.
    out.resize(n);
    return out;
}

Bytes Records(size_t n, uint32_t seed) {
    // 32-byte records with an index, slowly changing floats and flags.
    Rng r(seed);
    Bytes out;
    out.reserve(n + 32);
    uint32_t index = 0;
    float x = 0.f, y = 100.f;
    while (out.size() < n) {
        uint8_t rec[32] = {};
        x += static_cast<float>(r.Next() % 100) * 0.01f;
        y -= 0.25f;
        uint32_t flags = (r.Next() % 8 == 0) ? 0x10u : 0x11u;
        std::memcpy(rec, &index, 4);
        std::memcpy(rec + 4, &x, 4);
        std::memcpy(rec + 8, &y, 4);
        std::memcpy(rec + 12, &flags, 4);
        // The nine characters are copied without a NUL; byte 25, left zero by the initialiser,
        // ends the name.
        std::memcpy(rec + 16, "CARS\\NAME", 9);
        rec[26] = static_cast<uint8_t>(index % 7);
        ++index;
        out.insert(out.end(), rec, rec + 32);
    }
    out.resize(n);
    return out;
}

Bytes Mixed(size_t n, uint32_t seed) {
    Bytes out;
    out.reserve(n);
    uint32_t part = 0;
    while (out.size() < n) {
        // Lengths run from 4096 to 64095: seed 1 and part 0 give 4096 + 7919 = 12015.
        size_t len = 4096 + (seed * 7919u + part * 104729u) % 60000;
        Bytes piece;
        switch (part % 4) {
        case 0:
            piece = TextLike(len, seed + part);
            break;
        case 1:
            piece = Records(len, seed + part);
            break;
        case 2:
            // Noise gets a quarter of the length and the single-byte runs below an eighth, so text
            // and records make up most of the mix.
            piece = RandomBytes(len / 4, seed + part);
            break;
        default:
            piece.assign(len / 8, static_cast<uint8_t>(part));
            break;
        }
        out.insert(out.end(), piece.begin(), piece.end());
        ++part;
    }
    out.resize(n);
    return out;
}

Bytes FibonacciSkewed(unsigned symbols) {
    Bytes out;
    uint64_t a = 1, b = 1;
    for (unsigned s = 0; s < symbols; ++s) {
        // Symbol counts go 1, 1, 2, 3, 5, so five symbols give 12 bytes. The total grows as fast
        // as the Fibonacci numbers, so keep the symbol count small.
        out.insert(out.end(), a, static_cast<uint8_t>(s));
        uint64_t c = a + b;
        a = b;
        b = c;
    }
    // Interleave so the data is not a few long runs.
    Rng r(7);
    // A shuffle from the back: each position swaps with one at or before it. The symbol counts,
    // which set the code lengths, stay as they were.
    for (size_t i = out.size(); i > 1; --i)
        std::swap(out[i - 1], out[r.Next() % i]);
    return out;
}

Bytes SkewedNoise(size_t n, uint32_t seed) {
    Rng r(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>('A' + (r.Next() >> 27));
    return out;
}

} // namespace CodecWriters
