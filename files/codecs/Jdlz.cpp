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
// The shortest match the encoder writes. Every token costs the decoder about
// as much as a dozen literal bytes, so matches of four to six bytes, which
// save one to three bytes each, are left as literals: the stream grows by a
// few per cent and decodes a third faster.
constexpr size_t kMinEncodedMatch = 7;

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
// The fast loop's margins. A token with at most 14 literals reads at most 17
// bytes after its token byte; with a match of at most 18 bytes it writes at
// most 32 bytes from the output cursor (the literals in one 16-byte move, the
// match in two 8-byte moves and a 2-byte one). Longer runs are checked
// against the ends as they come. In place every write stays 64 bytes below
// the unread input.
constexpr size_t kFastInput = 18;
constexpr size_t kFastOutput = 48;
constexpr ptrdiff_t kFastInPlaceGap = 64;

// Writes a match of len bytes from offset back at op, with room bytes free
// from op (writes past len stay within room).
inline void CopyMatch(uint8_t* op, size_t offset, size_t len, size_t room) {
    if (offset >= 16 && room >= len + 16) {
        const uint8_t* from = op - offset;
        uint8_t* to = op;
        uint8_t* const end = op + len;
        do {
            Copy16(to, from);
            to += 16;
            from += 16;
        } while (to < end);
    } else if (room >= len + 24) {
        CopyShortOffsetMatch(op, offset, len);
    } else {
        CopyMatchExact(op, offset, len);
    }
}

template <bool InPlace>
bool DecodeTokens(const uint8_t* ip, const uint8_t* const tend, const uint8_t* const iend, uint8_t* op,
                  uint8_t* const oend) {
    uint8_t* const ostart = op;
    // Far from both ends one test per token covers the bounds of its
    // literals and of a short match: the cursors' last places for that.
    const uint8_t* const ifast = static_cast<size_t>(tend - ip) > kFastInput ? tend - kFastInput : ip;
    uint8_t* const ofast = static_cast<size_t>(oend - op) > kFastOutput ? oend - kFastOutput : op;
    while (op != oend) {
        while (ip < ifast && op < ofast && (!InPlace || ip - op >= kFastInPlaceGap)) {
            const size_t token = *ip;
            size_t lit = token >> 4;
            const uint8_t* q = ip + 1;
            if (lit != 15) {
                Copy16(op, q);
            } else {
                // A longer run of literals, copied in 16-byte moves while
                // still far from both ends. Nothing is written before the
                // checks, so the checked path can take the token from its
                // start (a short offset included).
                if (!ReadExtension(q, tend, lit, static_cast<size_t>(oend - op))) return false;
                if (static_cast<size_t>(tend - q) < lit + kFastInput ||
                    static_cast<size_t>(oend - op) < lit + kFastOutput || (q[lit + 1] == 0 && q[lit] < 8))
                    break;
                for (size_t k = 0; k < lit; k += 16)
                    Copy16(op + k, q + k);
            }
            q += lit;
            const size_t offset = size_t(q[0]) | size_t(q[1]) << 8;
            uint8_t* const at = op + lit;
            // offset 1 to the bytes already out, as one unsigned test.
            if (offset - 1 >= static_cast<size_t>(at - ostart)) return false;
            if (offset < 8) break;
            q += 2;
            const uint8_t* const match = at - offset;
            const size_t code = token & 15;
            if (code != 15) {
                // 8-byte moves: a load that reads bytes just stored is served
                // from one earlier store more often than a 16-byte one.
                Copy8(at, match);
                Copy8(at + 8, match + 8);
                std::memcpy(at + 16, match + 16, 2);
                ip = q;
                op = at + code + kMinMatch;
                continue;
            }
            size_t mlen = 15 + kMinMatch + *q++;
            if (q[-1] == 255 && !ReadExtension(q, tend, mlen, static_cast<size_t>(oend - at))) return false;
            uint8_t* limit = oend;
            if (InPlace && q < limit) limit = const_cast<uint8_t*>(q);
            const size_t room = static_cast<size_t>(limit - at);
            if (mlen > room) return false;
            if (offset >= 16 && room >= mlen + 32) {
                // Most long matches end within 32 bytes: two moves, then a
                // loop for the rest.
                Copy16(at, match);
                Copy16(at + 16, match + 16);
                for (size_t k = 32; k < mlen; k += 16)
                    Copy16(at + k, match + k);
            } else {
                CopyMatch(at, offset, mlen, room);
            }
            ip = q;
            op = at + mlen;
        }
        if (op == oend) break;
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

        CopyMatch(op, offset, mlen, room);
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
            if (m.length < kMinEncodedMatch) {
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
