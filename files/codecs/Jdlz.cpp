#include "files/codecs/Jdlz.h"

#include "files/codecs/CopyOps.h"
#include "files/codecs/MatchFinder.h"
#include "files/codecs/StoredTail.h"

#include <cstring>

namespace Codec {

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxOffset = 65535;
constexpr int kMaxChain = 32;

// Bytes of the 255-run that extends a 4-bit field holding v (15 or more).
size_t ExtensionBytes(size_t v) {
    return v < 15 ? 0 : (v - 15) / 255 + 1;
}

uint8_t* PutExtension(uint8_t* op, size_t v) {
    v -= 15;
    while (v >= 255) {
        *op++ = 255;
        v -= 255;
    }
    *op++ = static_cast<uint8_t>(v);
    return op;
}

// Adds a 255-run to value; false when the input ends first or the value
// passes max.
inline bool ReadExtension(const uint8_t*& ip, const uint8_t* iend, size_t& value, size_t max) {
    for (;;) {
        if (ip == iend) return false;
        unsigned b = *ip++;
        value += b;
        if (value > max) return false;
        if (b != 255) return true;
    }
}

// Tokens fill [op, oend) from [ip, tend); the stored tail follows tend in
// the input (up to iend) and is not touched here.
template <bool InPlace>
bool DecodeTokens(const uint8_t* ip, const uint8_t* const tend, const uint8_t* const iend, uint8_t* op,
                  uint8_t* const oend) {
    uint8_t* const ostart = op;
    while (op != oend) {
        if (tend - ip < 3) return false;
        unsigned token = *ip++;
        size_t lit = token >> 4;
        if (lit == 15 && !ReadExtension(ip, tend, lit, static_cast<size_t>(oend - op))) return false;
        if (lit > static_cast<size_t>(tend - ip) || lit > static_cast<size_t>(oend - op)) return false;
        // In place the write cursor never passes the read cursor (op <= ip),
        // so a forward copy is safe; the 16-byte copy may write past the
        // literals only where nothing unread lies.
        if (lit <= 16 && iend - ip >= 16 && oend - op >= 16 && (!InPlace || ip - op >= 16)) {
            Copy16(op, ip);
        } else if (static_cast<size_t>(iend - ip) >= lit + 16 && static_cast<size_t>(oend - op) >= lit + 16 &&
                   (!InPlace || ip - op >= 16)) {
            // Longer literals in 16-byte steps; the read cursor stays at least
            // 16 bytes ahead of the write cursor, so in place is safe too.
            for (size_t k = 0; k < lit; k += 16)
                Copy16(op + k, ip + k);
        } else if (InPlace) {
            std::memmove(op, ip, lit);
        } else {
            std::memcpy(op, ip, lit);
        }
        op += lit;
        ip += lit;

        if (tend - ip < 2) return false;
        size_t offset = size_t(ip[0]) | size_t(ip[1]) << 8;
        ip += 2;
        size_t mlen = (token & 15) + kMinMatch;
        if ((token & 15) == 15 && !ReadExtension(ip, tend, mlen, static_cast<size_t>(oend - op)))
            return false;
        if (offset == 0 || offset > static_cast<size_t>(op - ostart)) return false;

        // Writes stay below oend, and in place below the unread input at ip.
        uint8_t* limit = oend;
        if (InPlace && ip < limit) limit = const_cast<uint8_t*>(ip);
        size_t room = static_cast<size_t>(limit - op);
        if (mlen > room) return false;

        if (offset >= 16 && room >= mlen + 16) {
            const uint8_t* from = op - offset;
            uint8_t* to = op;
            uint8_t* const end = op + mlen;
            do {
                Copy16(to, from);
                to += 16;
                from += 16;
            } while (to < end);
        } else if (room >= mlen + 24) {
            CopyShortOffsetMatch(op, offset, mlen);
        } else {
            CopyMatchExact(op, offset, mlen);
        }
        op += mlen;
    }
    return ip == tend;
}

template <bool InPlace>
bool Decode(const uint8_t* ip, const uint8_t* const iend, uint8_t* op, uint8_t* const oend) {
    size_t tail;
    if (!ReadStoredTail(ip, iend, op, oend, tail)) return false;
    const uint8_t* const tend = iend - tail;
    uint8_t* const otend = oend - tail;
    if (!DecodeTokens<InPlace>(ip, tend, iend, op, otend)) return false;
    if (tail) std::memmove(otend, tend, tail);
    return true;
}

} // namespace

ptrdiff_t JdlzEncode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    // Tokens are written as found. At every token boundary the running excess
    // of packed over unpacked bytes is tracked; the tokens are cut at the
    // boundary where it is lowest and everything after it is stored as it is.
    // From every earlier boundary there are then no more bytes left to read
    // than to write, which is what lets the decoder run in place.
    // Tokens go to dst + 1 and are moved up once the length of the tail
    // field is known. When a token no longer fits, the lowest point is
    // already behind: had it been further on, every token up to it would fit
    // (tokens never save more bytes than they make), so the
    // result equals the one with unlimited room, which the final check sizes.
    if (capacity < 1) return -1;
    uint8_t* const tokens = dst + 1;
    const size_t tokenRoom = capacity - 1;
    size_t written = 0;
    ptrdiff_t excess = 0;
    ptrdiff_t bestExcess = 0;
    size_t cutIn = 0;  // source bytes covered by the tokens kept
    size_t cutOut = 0; // bytes of those tokens

    if (n >= kMinMatch + 1) {
        MatchFinder<4> finder(src, kMaxOffset, kMaxChain);
        size_t anchor = 0;
        size_t p = 0;
        const size_t last = n - kMinMatch; // last position a match may start
        while (p <= last) {
            LzMatch m = finder.FindAndInsert(p, n - p);
            if (m.length < kMinMatch) {
                ++p;
                continue;
            }
            // Lazy evaluation: a longer match one byte on wins.
            while (p + 1 <= last && m.length < 64) {
                LzMatch next = finder.FindAndInsert(p + 1, n - p - 1);
                if (next.length <= m.length) break;
                m = next;
                ++p;
            }
            size_t lit = p - anchor;
            size_t tokenBytes = 1 + ExtensionBytes(lit) + lit + 2 + ExtensionBytes(m.length - kMinMatch);
            if (written + tokenBytes > tokenRoom) break;
            uint8_t* op = tokens + written;
            size_t litField = lit < 15 ? lit : 15;
            size_t matchField = m.length - kMinMatch < 15 ? m.length - kMinMatch : 15;
            *op++ = static_cast<uint8_t>(litField << 4 | matchField);
            if (litField == 15) op = PutExtension(op, lit);
            std::memcpy(op, src + anchor, lit);
            op += lit;
            *op++ = static_cast<uint8_t>(m.offset);
            *op++ = static_cast<uint8_t>(m.offset >> 8);
            if (matchField == 15) op = PutExtension(op, m.length - kMinMatch);
            written += tokenBytes;

            excess += static_cast<ptrdiff_t>(tokenBytes) - static_cast<ptrdiff_t>(lit + m.length);
            size_t end = p + m.length;
            // Record the positions inside the match (up to p + 1 already are).
            for (size_t q = p + 2; q < end && q <= last; ++q)
                finder.Insert(q);
            p = end;
            anchor = end;
            if (excess < bestExcess) {
                bestExcess = excess;
                cutIn = end;
                cutOut = written;
            }
        }
    }
    return FinishStoredTail(src, n, cutIn, cutOut, dst, capacity);
}

bool JdlzDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace) {
    if (inPlace) return Decode<true>(src, src + srcLen, dst, dst + dstLen);
    return Decode<false>(src, src + srcLen, dst, dst + dstLen);
}

} // namespace Codec
