#include "files/codecs/Huff.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace Codec {

namespace {

enum : uint8_t { kModeStored = 0, kModeSingle = 1, kModeDense = 2, kModeSparse = 3 };

constexpr unsigned kTableBits = kHuffMaxCodeLength;
constexpr uint32_t kTableSize = 1u << kTableBits;
constexpr size_t kDenseTableBytes = 128;

struct Plan {
    uint8_t mode = kModeStored;
    uint8_t symbol = 0;
    uint8_t lengths[256] = {};
    unsigned used = 0;     // symbols with a code
    size_t coded = 0;      // leading bytes sent as codes; the rest is stored
    size_t tableBytes = 0; // code-length table, mode byte excluded
    size_t size = 0;       // whole packed size
};

size_t SparseTableBytes(unsigned used) {
    return 1 + used + (used + 1) / 2;
}

Plan MakePlan(const uint8_t* src, size_t n) {
    Plan plan;
    plan.size = 1 + n;
    if (n == 0) return plan;

    uint64_t counts[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++counts[src[i]];
    unsigned used = 0;
    for (unsigned s = 0; s < 256; ++s)
        if (counts[s]) {
            ++used;
            plan.symbol = static_cast<uint8_t>(s);
        }
    if (used == 1) {
        plan.mode = kModeSingle;
        plan.size = 2;
        return plan;
    }

    Plan coded;
    coded.used = used;
    HuffCodeLengths(counts, kHuffMaxCodeLength, coded.lengths);
    size_t sparse = SparseTableBytes(used);
    coded.mode = sparse < kDenseTableBytes ? kModeSparse : kModeDense;
    coded.tableBytes = sparse < kDenseTableBytes ? sparse : kDenseTableBytes;

    // Where the codes stop and plain bytes take over: after m coded bytes the
    // bit stream has used ceil(bits / 8) bytes; choosing the m where
    // ceil(bits / 8) - m is lowest keeps every earlier point with no more
    // bytes left to read than to write, so the block decodes in place, and
    // gives the smallest block.
    uint64_t bits = 0;
    int64_t best = 0;
    uint64_t bestBits = 0;
    size_t bestCount = 0;
    for (size_t m = 1; m <= n; ++m) {
        bits += coded.lengths[src[m - 1]];
        int64_t f = static_cast<int64_t>((bits + 7) / 8) - static_cast<int64_t>(m);
        if (f <= best) {
            best = f;
            bestCount = m;
            bestBits = bits;
        }
    }
    coded.coded = bestCount;
    coded.size = 1 + coded.tableBytes + 4 + static_cast<size_t>((bestBits + 7) / 8) + (n - bestCount);
    if (coded.size < plan.size) return coded;
    return plan;
}

// Canonical codes, bit-reversed for least-significant-bit-first packing.
void CanonicalCodes(const uint8_t lengths[256], uint16_t codes[256]) {
    unsigned perLength[kHuffMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < 256; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    unsigned next[kHuffMaxCodeLength + 2] = {};
    unsigned code = 0;
    for (unsigned l = 1; l <= kHuffMaxCodeLength; ++l) {
        code = (code + perLength[l - 1]) << 1;
        next[l] = code;
    }
    for (unsigned s = 0; s < 256; ++s) {
        unsigned l = lengths[s];
        if (!l) {
            codes[s] = 0;
            continue;
        }
        unsigned c = next[l]++;
        unsigned r = 0;
        for (unsigned i = 0; i < l; ++i)
            r |= ((c >> i) & 1u) << (l - 1 - i);
        codes[s] = static_cast<uint16_t>(r);
    }
}

// Lengths must be 0..11 and form a complete code over two or more symbols.
bool BuildTable(const uint8_t lengths[256], uint16_t table[kTableSize]) {
    uint32_t kraft = 0;
    unsigned used = 0;
    for (unsigned s = 0; s < 256; ++s) {
        if (lengths[s] > kHuffMaxCodeLength) return false;
        if (lengths[s]) {
            kraft += kTableSize >> lengths[s];
            ++used;
        }
    }
    if (used < 2 || kraft != kTableSize) return false; // incomplete or over-subscribed
    uint16_t codes[256];
    CanonicalCodes(lengths, codes);
    for (unsigned s = 0; s < 256; ++s) {
        unsigned l = lengths[s];
        if (!l) continue;
        uint16_t entry = static_cast<uint16_t>(l << 8 | s);
        for (uint32_t i = codes[s]; i < kTableSize; i += 1u << l)
            table[i] = entry;
    }
    return true;
}

// The multi-symbol table: indexed by the next kMultiBits bits, each entry
// gives up to three whole codes' symbols (bytes 1-3), the bits they take
// (bits 0-5, so the entry itself is the shift count) and how many there are
// (bits 6-7). Worth building only for streams long enough to repay its
// entries.
constexpr unsigned kMultiBits = 12;
constexpr uint32_t kMultiSize = 1u << kMultiBits;
constexpr size_t kMultiMinCoded = 32u << 10;

void BuildMultiTable(const uint16_t table[kTableSize], uint32_t multi[kMultiSize]) {
    for (uint32_t i = 0; i < kMultiSize; ++i) {
        uint32_t entry = 0;
        unsigned used = 0, count = 0;
        while (count < 3) {
            const uint32_t e = table[(i >> used) & (kTableSize - 1)];
            const unsigned l = e >> 8;
            if (used + l > kMultiBits) break;
            entry |= (e & 0xFFu) << (8 * count + 8);
            used += l;
            ++count;
        }
        multi[i] = entry | used | count << 6;
    }
}

// The bit reader's word: eight bytes are loaded at a time where the
// registers are 64 bits wide, four on i386.
using BitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr unsigned kWordBytes = sizeof(BitWord);
// Bits a refill guarantees, and multi-symbol look-ups that need no refill.
constexpr unsigned kRefillBits = 8 * kWordBytes - 8;
constexpr unsigned kLookups = kRefillBits / kMultiBits;
// Bytes one round of look-ups may write (the last store writes four bytes).
constexpr size_t kRoundBytes = 3 * (kLookups - 1) + 4;

// One bit reader over the stream and where it writes. Whole words are loaded
// and only whole bytes counted as taken; the bits of buf above cnt are zero or
// the stream's own next bits, so a reader's state at a position is the same
// whichever reader reached it.
struct BitCursor {
    const uint8_t* ip; // next byte not yet taken into buf
    BitWord buf;
    unsigned cnt;
    uint8_t* op;
};

inline size_t BitPosition(const BitCursor& c, const uint8_t* bs) {
    return static_cast<size_t>(c.ip - bs) * 8 - c.cnt;
}

__attribute__((always_inline)) inline void Refill(BitCursor& c) {
    BitWord w;
    std::memcpy(&w, c.ip, kWordBytes);
    c.buf |= w << c.cnt;
    c.ip += (8 * kWordBytes - 1 - c.cnt) >> 3;
    c.cnt |= kRefillBits;
}

// kLookups multi-symbol look-ups after a refill: at most kRoundBytes written.
// cnt takes off whole entries: borrows only reach the bits above those that
// count the word's bits, which are cleared at the end.
__attribute__((always_inline)) inline void MultiLookup(BitWord& buf, unsigned& cnt, uint8_t*& op,
                                                       const uint32_t* multi) {
    constexpr unsigned kShiftMask = 8 * kWordBytes - 1;
    const uint32_t e = multi[buf & (kMultiSize - 1)];
    // The symbols in bytes 0-2 and the entry's low byte on top: one store
    // writes the symbols (the fourth byte is overwritten later), and the
    // count is the top two bits.
    const uint32_t t = std::rotr(e, 8);
    std::memcpy(op, &t, 4);
    op += t >> 30;
    buf >>= e & kShiftMask; // the bits used, at most 12
    cnt -= e;
}

__attribute__((always_inline)) inline void MultiLookups(BitWord& buf, unsigned& cnt, uint8_t*& op,
                                                        const uint32_t* multi) {
#pragma GCC unroll 8
    for (unsigned k = 0; k < kLookups; ++k)
        MultiLookup(buf, cnt, op, multi);
    cnt &= 8 * kWordBytes - 1;
}

__attribute__((always_inline)) inline void MultiRound(BitCursor& c, const uint32_t* multi) {
    Refill(c);
    MultiLookups(c.buf, c.cnt, c.op, multi);
}

// A round of each of three cursors, their look-ups interleaved so that the
// independent ones stand side by side.
__attribute__((always_inline)) inline void MultiRound3(BitCursor& a, BitCursor& b, BitCursor& c,
                                                       const uint32_t* multi) {
    Refill(a);
    Refill(b);
    Refill(c);
#pragma GCC unroll 8
    for (unsigned k = 0; k < kLookups; ++k) {
        MultiLookup(a.buf, a.cnt, a.op, multi);
        MultiLookup(b.buf, b.cnt, b.op, multi);
        MultiLookup(c.buf, c.cnt, c.op, multi);
    }
    a.cnt &= 8 * kWordBytes - 1;
    b.cnt &= 8 * kWordBytes - 1;
    c.cnt &= 8 * kWordBytes - 1;
}

// Decoding from a guessed position a little way into a Huffman stream soon
// falls onto the true symbol boundaries and then stays on them. Long streams
// are therefore decoded as three independent chains over consecutive
// segments: the first from the known position straight into the output, the
// other two from the segments' first bytes into scratch space, noting where
// their first rounds began. Once the first chain, stepping symbol by symbol
// past its segment's end, meets one of the next chain's noted positions, the
// next chain's output from there on is exact and it takes over. A chain that
// never meets the true boundaries is dropped and its segment decoded again,
// so the output is always that of plain sequential decoding. The three
// chains do not depend on one another, so the processor overlaps their
// table look-ups.
constexpr size_t kSegmentBytes = 4096;
constexpr unsigned kMarks = 32;
// A segment's chain reads at most a round's bytes past its end, and every
// symbol takes at least one bit.
constexpr size_t kScratchBytes = 8 * (kSegmentBytes + 8) + kRoundBytes;
constexpr size_t kParallelMinStream = 8 * kSegmentBytes;

struct Mark {
    size_t pos;
    size_t out;
};

// Steps `c` (the true chain) one symbol at a time until it reaches one of
// `next`'s marks, then gives it `next`'s output from that mark on and
// `next`'s state. False when it passed them all.
__attribute__((always_inline)) inline bool JoinChain(BitCursor& c, const BitCursor& next, const Mark* marks,
                                                     const uint8_t* scratch, const uint16_t* table,
                                                     const uint8_t* bs) {
    unsigned i = 0;
    for (;;) {
        const size_t pos = BitPosition(c, bs);
        while (i < kMarks && marks[i].pos < pos)
            ++i;
        if (i == kMarks) return false;
        if (marks[i].pos == pos) break;
        if (c.cnt < kTableBits) Refill(c);
        const uint32_t e = table[c.buf & (kTableSize - 1)];
        c.buf >>= e >> 8;
        c.cnt -= e >> 8;
        *c.op++ = static_cast<uint8_t>(e);
    }
    const uint8_t* from = scratch + marks[i].out;
    const size_t n = static_cast<size_t>(next.op - from);
    std::memcpy(c.op, from, n);
    c.op += n;
    c.ip = next.ip;
    c.buf = next.buf;
    c.cnt = next.cnt;
    return true;
}

// Advances `c` through the stream [bs, be) three segments at a time while
// the segments, the loads past them and all the output they could give fit.
// In place (the output below the stream in one buffer) a step is taken only
// while all it may write stays below the first byte it reads, so no chain
// loads a byte the output has overwritten. The cursors are values, so their
// fields stay in registers across the byte stores.
template <bool InPlace>
__attribute__((always_inline)) inline BitCursor
DecodeChains(BitCursor c, const uint16_t* table, const uint32_t* multi, const uint8_t* bs, const uint8_t* be,
             uint8_t* oend, uint8_t* scratch) {
    constexpr size_t kStep = 3 * kSegmentBytes;
    // Bits the step may take past its last segment: a round, and the join's
    // steps over the marks, which lie inside the segments.
    constexpr size_t kOver = 64;
    // Every symbol takes at least one bit; a round's last store writes a few
    // bytes past its symbols.
    constexpr size_t kMostOutput = 8 * (kStep + kOver) + kRoundBytes;
    uint8_t* const scratch1 = scratch;
    uint8_t* const scratch2 = scratch + kScratchBytes;
    while (
        static_cast<size_t>(be - c.ip) >= kStep + kOver &&
        static_cast<size_t>(oend - c.op) >= 8 * (kStep + kOver) &&
        (!InPlace || reinterpret_cast<uintptr_t>(c.ip) - reinterpret_cast<uintptr_t>(c.op) >= kMostOutput)) {
        const uint8_t* const end0 = c.ip + kSegmentBytes;
        const uint8_t* const end1 = end0 + kSegmentBytes;
        const uint8_t* const end2 = end1 + kSegmentBytes;
        BitCursor c1{end0, 0, 0, scratch1};
        BitCursor c2{end1, 0, 0, scratch2};
        Mark marks1[kMarks], marks2[kMarks];
        // The marked rounds stay well inside each segment.
        for (unsigned r = 0; r < kMarks; ++r) {
            marks1[r] = {BitPosition(c1, bs), static_cast<size_t>(c1.op - scratch1)};
            marks2[r] = {BitPosition(c2, bs), static_cast<size_t>(c2.op - scratch2)};
            MultiRound3(c, c1, c2, multi);
        }
        while (c.ip < end0 && c1.ip < end1 && c2.ip < end2) {
            MultiRound3(c, c1, c2, multi);
        }
        while (c.ip < end0)
            MultiRound(c, multi);
        while (c1.ip < end1)
            MultiRound(c1, multi);
        while (c2.ip < end2)
            MultiRound(c2, multi);
        if (JoinChain(c, c1, marks1, scratch1, table, bs)) JoinChain(c, c2, marks2, scratch2, table, bs);
    }
    return c;
}

// Decodes symbols into [op, oend) from the bit stream [bs, be) (which may be
// followed by more input up to iend); the stream must be used up exactly.
// Whole words are loaded and only whole bytes counted as taken; bytes past ip
// are loaded again later, so in place writes stay below ip (and below the end
// of the bit stream).
template <bool InPlace>
__attribute__((always_inline)) inline bool
DecodeBits(const uint16_t* table, const uint32_t* multi, const uint8_t* const bs, const uint8_t* const be,
           const uint8_t* const iend, uint8_t* op, uint8_t* const oend) {
    BitCursor start{bs, 0, 0, op};
    // In place the stream starts above the output, so the distance the
    // chains check is never negative.
    if (multi != nullptr && static_cast<size_t>(be - bs) >= kParallelMinStream &&
        (!InPlace || reinterpret_cast<uintptr_t>(bs) >= reinterpret_cast<uintptr_t>(op))) {
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[2 * kScratchBytes]);
        if (scratch) start = DecodeChains<InPlace>(start, table, multi, bs, be, oend, scratch.get());
    }
    const uint8_t* ip = start.ip; // next byte not yet taken into buf
    BitWord buf = start.buf;
    unsigned cnt = start.cnt;
    op = start.op;
    if (multi != nullptr) {
        // Rounds of look-ups that each give one to three symbols. A round is
        // taken only where all it may write fits below the output's end (and
        // the input not yet read); elsewhere one exact symbol is decoded.
        while (static_cast<size_t>(iend - ip) >= kWordBytes &&
               static_cast<size_t>(oend - op) >= kRoundBytes) {
            BitWord w;
            std::memcpy(&w, ip, kWordBytes);
            buf |= w << cnt;
            ip += (8 * kWordBytes - 1 - cnt) >> 3;
            cnt |= kRefillBits;
            if (InPlace) {
                const uint8_t* lim = ip < be ? ip : be;
                if (lim - op < static_cast<ptrdiff_t>(kRoundBytes)) {
                    const uint32_t e = table[buf & (kTableSize - 1)];
                    if (op + 1 > lim) return false;
                    buf >>= e >> 8;
                    cnt -= e >> 8;
                    *op++ = static_cast<uint8_t>(e);
                    continue;
                }
            }
            MultiLookups(buf, cnt, op, multi);
        }
    }
    // Rounds of single-symbol look-ups, as many as a refill guarantees bits.
    constexpr unsigned kSingles = kRefillBits / kTableBits;
    while (static_cast<size_t>(iend - ip) >= kWordBytes && static_cast<size_t>(oend - op) >= kSingles) {
        BitWord w;
        std::memcpy(&w, ip, kWordBytes);
        buf |= w << cnt;
        ip += (8 * kWordBytes - 1 - cnt) >> 3;
        cnt |= kRefillBits;
        unsigned n = kSingles;
        if (InPlace) {
            const uint8_t* lim = ip < be ? ip : be;
            if (lim - op < static_cast<ptrdiff_t>(kSingles)) {
                if (op + 1 > lim) return false;
                n = 1;
            }
        }
        for (unsigned k = 0; k < n; ++k) {
            const uint32_t e = table[buf & (kTableSize - 1)];
            const unsigned l = e >> 8;
            buf >>= l;
            cnt -= l;
            *op++ = static_cast<uint8_t>(e);
        }
    }
    while (op < oend) {
        while (cnt <= 8 * kWordBytes - 8 && ip < iend) {
            buf |= BitWord(*ip++) << cnt;
            cnt += 8;
        }
        uint32_t e = table[buf & (kTableSize - 1)];
        unsigned l = e >> 8;
        if (l > cnt) return false; // ran out of input
        if (InPlace) {
            const uint8_t* lim = ip < be ? ip : be;
            if (op + 1 > lim) return false;
        }
        buf >>= l;
        cnt -= l;
        *op++ = static_cast<uint8_t>(e);
    }
    uint64_t consumed = uint64_t(ip - bs) * 8 - cnt;
    return (consumed + 7) / 8 == uint64_t(be - bs);
}

// The same loops built for processors with BMI2, whose shifts by a
// register and rotates leave the look-ups' registers free: fewer moves per
// symbol, the same results.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <bool InPlace>
__attribute__((target("bmi2"))) bool DecodeBitsBmi2(const uint16_t* table, const uint32_t* multi,
                                                    const uint8_t* bs, const uint8_t* be, const uint8_t* iend,
                                                    uint8_t* op, uint8_t* oend) {
    return DecodeBits<InPlace>(table, multi, bs, be, iend, op, oend);
}

bool HasBmi2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
}
#endif

template <bool InPlace>
bool DecodeStream(const uint16_t* table, const uint32_t* multi, const uint8_t* bs, const uint8_t* be,
                  const uint8_t* iend, uint8_t* op, uint8_t* oend) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (HasBmi2()) return DecodeBitsBmi2<InPlace>(table, multi, bs, be, iend, op, oend);
#endif
    return DecodeBits<InPlace>(table, multi, bs, be, iend, op, oend);
}

} // namespace

void HuffCodeLengths(const uint64_t counts[256], unsigned maxLength, uint8_t lengths[256]) {
    std::memset(lengths, 0, 256);
    unsigned leaves[256];
    unsigned used = 0;
    for (unsigned s = 0; s < 256; ++s)
        if (counts[s]) leaves[used++] = s;
    if (used == 0) return;
    if (used == 1) {
        lengths[leaves[0]] = 1;
        return;
    }
    std::sort(leaves, leaves + used,
              [&](unsigned a, unsigned b) { return counts[a] != counts[b] ? counts[a] < counts[b] : a < b; });

    // Two-queue construction: leaves in ascending weight, internal nodes are
    // created in ascending weight too. Node i < used is leaf i.
    uint64_t weight[511];
    unsigned parent[511];
    for (unsigned i = 0; i < used; ++i)
        weight[i] = counts[leaves[i]];
    unsigned nextLeaf = 0, nextNode = used, nodes = used;
    auto takeSmallest = [&]() {
        if (nextLeaf < used && (nextNode >= nodes || weight[nextLeaf] <= weight[nextNode])) return nextLeaf++;
        return nextNode++;
    };
    for (unsigned i = 0; i + 1 < used; ++i) {
        unsigned a = takeSmallest();
        unsigned b = takeSmallest();
        weight[nodes] = weight[a] + weight[b];
        parent[a] = parent[b] = nodes;
        ++nodes;
    }
    unsigned depth[511];
    depth[nodes - 1] = 0;
    for (unsigned i = nodes - 1; i-- > 0;)
        depth[i] = depth[parent[i]] + 1;

    // Limit the lengths, then bring the code back to exactly complete:
    // lengthen the least frequent short codes while over-subscribed, then
    // shorten the longest codes while room is left.
    const uint32_t full = 1u << maxLength;
    uint32_t kraft = 0;
    for (unsigned i = 0; i < used; ++i) {
        unsigned l = depth[i] < maxLength ? depth[i] : maxLength;
        lengths[leaves[i]] = static_cast<uint8_t>(l);
        kraft += full >> l;
    }
    while (kraft > full) {
        // leaves[] is in ascending weight: the first code that can grow
        // among the longest ones costs least.
        unsigned pick = used;
        for (unsigned i = 0; i < used; ++i) {
            unsigned l = lengths[leaves[i]];
            if (l < maxLength && (pick == used || l > lengths[leaves[pick]])) pick = i;
        }
        unsigned s = leaves[pick];
        kraft -= full >> (lengths[s] + 1);
        ++lengths[s];
    }
    while (kraft < full) {
        unsigned pick = used;
        for (unsigned i = used; i-- > 0;) {
            unsigned l = lengths[leaves[i]];
            if (l > 1 && kraft + (full >> l) <= full && (pick == used || l > lengths[leaves[pick]])) pick = i;
        }
        if (pick == used) break; // cannot happen for a code built as above
        unsigned s = leaves[pick];
        kraft += full >> lengths[s];
        --lengths[s];
    }
}

size_t HuffEncodedSize(const uint8_t* src, size_t n) {
    return MakePlan(src, n).size;
}

size_t HuffEncode(const uint8_t* src, size_t n, uint8_t* dst) {
    Plan plan = MakePlan(src, n);
    uint8_t* op = dst;
    *op++ = plan.mode;
    if (plan.mode == kModeStored) {
        if (n) std::memcpy(op, src, n);
        return plan.size;
    }
    if (plan.mode == kModeSingle) {
        *op = plan.symbol;
        return plan.size;
    }
    if (plan.mode == kModeDense) {
        for (unsigned i = 0; i < 128; ++i)
            *op++ = static_cast<uint8_t>(plan.lengths[2 * i] | plan.lengths[2 * i + 1] << 4);
    } else {
        *op++ = static_cast<uint8_t>(plan.used - 1);
        uint8_t symbols[256];
        unsigned count = 0;
        for (unsigned s = 0; s < 256; ++s)
            if (plan.lengths[s]) symbols[count++] = static_cast<uint8_t>(s);
        std::memcpy(op, symbols, count);
        op += count;
        for (unsigned i = 0; i < count; i += 2) {
            unsigned lo = plan.lengths[symbols[i]];
            unsigned hi = i + 1 < count ? plan.lengths[symbols[i + 1]] : 0;
            *op++ = static_cast<uint8_t>(lo | hi << 4);
        }
    }
    uint32_t coded = static_cast<uint32_t>(plan.coded);
    std::memcpy(op, &coded, 4);
    op += 4;

    uint16_t codes[256];
    CanonicalCodes(plan.lengths, codes);
    uint64_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < plan.coded; ++i) {
        unsigned s = src[i];
        acc |= uint64_t(codes[s]) << bits;
        bits += plan.lengths[s];
        if (bits >= 32) {
            uint32_t w = static_cast<uint32_t>(acc);
            std::memcpy(op, &w, 4);
            op += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    while (bits > 0) {
        *op++ = static_cast<uint8_t>(acc);
        acc >>= 8;
        bits = bits > 8 ? bits - 8 : 0;
    }
    size_t tail = n - plan.coded;
    if (tail) std::memcpy(op, src + plan.coded, tail);
    op += tail;
    return static_cast<size_t>(op - dst);
}

bool HuffDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace) {
    if (srcLen < 1) return false;
    const uint8_t* const iend = src + srcLen;
    const uint8_t mode = src[0];
    if (mode == kModeStored) {
        if (srcLen - 1 != dstLen) return false;
        if (dstLen) std::memmove(dst, src + 1, dstLen);
        return true;
    }
    if (mode == kModeSingle) {
        if (srcLen != 2 || dstLen == 0) return false;
        std::memset(dst, src[1], dstLen);
        return true;
    }

    uint8_t lengths[256] = {};
    const uint8_t* ip = src + 1;
    if (mode == kModeDense) {
        if (iend - ip < static_cast<ptrdiff_t>(kDenseTableBytes)) return false;
        for (unsigned i = 0; i < 128; ++i) {
            lengths[2 * i] = ip[i] & 15;
            lengths[2 * i + 1] = ip[i] >> 4;
        }
        ip += kDenseTableBytes;
    } else if (mode == kModeSparse) {
        if (iend - ip < 1) return false;
        unsigned count = unsigned(*ip++) + 1;
        size_t tableRest = count + (count + 1) / 2;
        if (count < 2 || static_cast<size_t>(iend - ip) < tableRest) return false;
        const uint8_t* symbols = ip;
        const uint8_t* nibbles = ip + count;
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0 && symbols[i] <= symbols[i - 1]) return false;
            unsigned l = (nibbles[i / 2] >> (4 * (i & 1))) & 15;
            if (l == 0) return false;
            lengths[symbols[i]] = static_cast<uint8_t>(l);
        }
        if ((count & 1) && (nibbles[count / 2] >> 4) != 0) return false;
        ip += tableRest;
    } else {
        return false;
    }

    uint16_t table[kTableSize];
    if (!BuildTable(lengths, table)) return false;
    if (iend - ip < 4) return false;
    uint32_t coded;
    std::memcpy(&coded, ip, 4);
    ip += 4;
    if (coded > dstLen) return false;
    size_t tail = dstLen - coded;
    if (static_cast<size_t>(iend - ip) < tail) return false;
    const uint8_t* be = iend - tail;
    uint32_t multiTable[kMultiSize];
    const uint32_t* multi = nullptr;
    if (coded >= kMultiMinCoded) {
        BuildMultiTable(table, multiTable);
        multi = multiTable;
    }
    bool ok = inPlace ? DecodeStream<true>(table, multi, ip, be, iend, dst, dst + coded)
                      : DecodeStream<false>(table, multi, ip, be, iend, dst, dst + coded);
    if (!ok) return false;
    if (tail) std::memmove(dst + coded, be, tail);
    return true;
}

} // namespace Codec
