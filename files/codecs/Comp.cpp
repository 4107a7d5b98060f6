#include "files/codecs/Comp.h"

#include "files/codecs/CopyOps.h"
#include "files/codecs/MatchFinder.h"
#include "files/codecs/StoredTail.h"

#include <bit>
#include <cstring>

namespace Codec {

namespace {

// A whole group reads at most 17 bytes and writes at most 8 matches of 18.
constexpr size_t kGroupIn = 17;
constexpr size_t kGroupOut = 8 * 18;
// The fast path's 16-byte copies may read and write this far past an item.
constexpr size_t kSlack = 32;

// Repeats the bytes that end offset (1 to 15) bytes before dst for len (at
// most kCompMaxMatch) bytes without reading anything it writes: the pattern
// is loaded once and stored at steps of a multiple of offset, each store's
// bytes past that step being rewritten by the next. Writes at most 32 bytes
// past dst.
inline void CopyNearMatch(uint8_t* dst, size_t offset, size_t len) {
    if (offset >= 8) {
        // The first offset bytes loaded are the pattern; the rest (output
        // not yet written) is overwritten.
        uint8_t a[16];
        std::memcpy(a, dst - offset, 16);
        std::memcpy(dst, a, 16);
        std::memcpy(dst + offset, a, 16);
        if (len > 2 * offset) std::memcpy(dst + 2 * offset, a, 16);
        return;
    }
    uint64_t p;
    std::memcpy(&p, dst - offset, 8);
    p &= (uint64_t(1) << (8 * offset)) - 1; // little-endian: the pattern's bytes
    p |= p << (8 * offset);
    if (offset < 4) p |= p << (16 * offset);
    if (offset < 2) p |= p << (32 * offset);
    const size_t step = offset * (8 / offset); // whole periods in eight bytes
    for (size_t k = 0; k < len; k += step)
        std::memcpy(dst + k, &p, 8);
}

// Groups fill [op, oend) from [ip, tend) exactly; the stored tail follows
// tend in the input up to iend.
template <bool InPlace>
bool DecodeGroups(const uint8_t* ip, const uint8_t* const tend, const uint8_t* const iend, uint8_t* op,
                  uint8_t* const oend) {
    uint8_t* const ostart = op;
    while (op != oend) {
        // Where the whole group and the copies' slack fit (in place: below
        // the unread input too), its items are decoded without checks on
        // room: copies are whole 16-byte moves and the cursors advance by
        // the items' real lengths.
        if (static_cast<size_t>(tend - ip) >= kGroupIn &&
            static_cast<size_t>(iend - ip) >= kGroupIn + kSlack &&
            static_cast<size_t>(oend - op) >= kGroupOut + kSlack &&
            (!InPlace || ip - op >= static_cast<ptrdiff_t>(kGroupOut + kSlack))) {
            // A run of literals is one 16-byte copy; a match is two from its
            // source, and only short or bad offsets leave the common path.
            // Bit 8 stays clear and bit 9 marks the group's end.
            unsigned flags = unsigned(*ip++) | 0x200u;
            for (;;) {
                const unsigned run = static_cast<unsigned>(std::countr_one(flags));
                Copy16(op, ip);
                op += run;
                ip += run;
                flags >>= run;
                if (flags == 2u) break;
                flags >>= 1;
                const unsigned v = unsigned(ip[0]) | unsigned(ip[1]) << 8;
                const size_t offset = (v & 0xFFF) + 1;
                const size_t len = (v >> 12) + kCompMinMatch;
                ip += 2;
                if (offset > static_cast<size_t>(op - ostart)) return false;
                if (offset < 16) {
                    CopyNearMatch(op, offset, len);
                } else if (offset < kCompMaxMatch) {
                    // The second copy reads what the first wrote.
                    Copy16(op, op - offset);
                    Copy16(op + 16, op - offset + 16);
                } else {
                    // Both loads come before the stores, and the second only
                    // for the longest matches: a load that overlaps stores
                    // still on their way waits for them.
                    const uint8_t* from = op - offset;
                    uint8_t a[16];
                    std::memcpy(a, from, 16);
                    if (len > 16) Copy16(op + 16, from + 16);
                    std::memcpy(op, a, 16);
                }
                op += len;
            }
            continue;
        }
        if (ip == tend) return false;
        unsigned flags = *ip++;
        for (unsigned item = 0; item < 8 && op != oend; ++item) {
            if (flags & (1u << item)) {
                if (ip == tend) return false;
                *op++ = *ip++; // in place op <= ip, so this never overtakes
            } else {
                if (tend - ip < 2) return false;
                unsigned v = unsigned(ip[0]) | unsigned(ip[1]) << 8;
                ip += 2;
                size_t offset = (v & 0xFFF) + 1;
                size_t len = (v >> 12) + kCompMinMatch;
                if (offset > static_cast<size_t>(op - ostart)) return false;
                uint8_t* limit = oend;
                if (InPlace && ip < limit) limit = const_cast<uint8_t*>(ip);
                if (len > static_cast<size_t>(limit - op)) return false;
                CopyMatchExact(op, offset, len);
                op += len;
            }
        }
    }
    return ip == tend; // flags of the last group past the end are unused
}

template <bool InPlace>
bool Decode(const uint8_t* ip, const uint8_t* const iend, uint8_t* op, uint8_t* const oend) {
    size_t tail;
    if (!ReadStoredTail(ip, iend, op, oend, tail)) return false;
    if (!DecodeGroups<InPlace>(ip, iend - tail, iend, op, oend - tail)) return false;
    if (tail) std::memmove(oend - tail, iend - tail, tail);
    return true;
}

} // namespace

ptrdiff_t CompEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    // As for "JDLZ": groups are cut at the group boundary where packed minus
    // unpacked bytes is lowest and the rest stored as it is, its length
    // first; groups go to dst + 1 until the length field is known.
    if (capacity < 1) return -1;
    uint8_t* const groups = dst + 1;
    const size_t room = capacity - 1;
    size_t written = 0;
    ptrdiff_t excess = 0, bestExcess = 0;
    size_t cutIn = 0, cutOut = 0;
    MatchFinder<3> finder(src, kCompWindow, 16);
    size_t p = 0;
    bool full = false;
    while (p < n && !full) {
        if (written + 1 > room) break;
        size_t flagAt = written++;
        ptrdiff_t groupExcess = 1;
        unsigned flags = 0;
        for (unsigned item = 0; item < 8 && p < n; ++item) {
            LzMatch m{0, 0};
            if (p + kCompMinMatch <= n)
                m = finder.FindAndInsert(p, n - p < kCompMaxMatch ? n - p : kCompMaxMatch);
            size_t need = m.length >= kCompMinMatch ? 2 : 1;
            if (written + need > room) {
                full = true; // the group stays unfinished and is never kept
                break;
            }
            if (m.length >= kCompMinMatch) {
                unsigned v = static_cast<unsigned>((m.offset - 1) | (m.length - kCompMinMatch) << 12);
                groups[written++] = static_cast<uint8_t>(v);
                groups[written++] = static_cast<uint8_t>(v >> 8);
                groupExcess += 2 - static_cast<ptrdiff_t>(m.length);
                for (size_t q = p + 1; q < p + m.length && q + kCompMinMatch <= n; ++q)
                    finder.Insert(q);
                p += m.length;
            } else {
                flags |= 1u << item;
                groups[written++] = src[p++];
            }
        }
        if (full) break;
        groups[flagAt] = static_cast<uint8_t>(flags);
        excess += groupExcess;
        if (excess < bestExcess) {
            bestExcess = excess;
            cutIn = p;
            cutOut = written;
        }
    }
    return FinishStoredTail(src, n, cutIn, cutOut, dst, capacity);
}

bool CompDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace) {
    if (inPlace) return Decode<true>(src, src + srcLen, dst, dst + dstLen);
    return Decode<false>(src, src + srcLen, dst, dst + dstLen);
}

} // namespace Codec
