#include "files/codecs/Comp.h"

#include "files/codecs/CopyOps.h"

#include <cstring>

namespace Codec {

namespace {

// Groups fill [op, oend) from [ip, tend) exactly.
template <bool InPlace> bool DecodeGroups(const uint8_t* ip, const uint8_t* const tend, uint8_t* op, uint8_t* const oend) {
    uint8_t* const ostart = op;
    while (op != oend) {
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

template <bool InPlace> bool Decode(const uint8_t* ip, const uint8_t* const iend, uint8_t* op, uint8_t* const oend) {
    // Stored-tail length: little-endian base-128, at most five bytes.
    size_t tail = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (ip == iend) return false;
        unsigned b = *ip++;
        tail |= size_t(b & 0x7F) << shift;
        if (shift == 28 && b > 0x0F) return false;
        if (!(b & 0x80)) break;
    }
    if (tail > static_cast<size_t>(oend - op) || tail > static_cast<size_t>(iend - ip)) return false;
    if (!DecodeGroups<InPlace>(ip, iend - tail, op, oend - tail)) return false;
    if (tail) std::memmove(oend - tail, iend - tail, tail);
    return true;
}

} // namespace

bool CompDecode(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen, bool inPlace) {
    if (inPlace) return Decode<true>(src, src + srcLen, dst, dst + dstLen);
    return Decode<false>(src, src + srcLen, dst, dst + dstLen);
}

} // namespace Codec
