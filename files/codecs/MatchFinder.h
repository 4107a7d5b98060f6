#pragma once
// Hash-chain match finder shared by the LZ encoders: for each position it
// keeps the previous positions whose first bytes hash alike, up to 64 KiB
// back, and returns the longest match among the first few candidates.
#include "core/Console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Codec {

struct LzMatch {
    size_t length; // 0 when none was found
    size_t offset; // distance back from the position, 1 or more
};

// HashBytes: 3 or 4, the number of leading bytes that must agree (and the
// shortest match the finder reports).
template <int HashBytes> class MatchFinder {
public:
    // The tables (384 KiB) are allocated once per thread and kept for the
    // next call; only the hash heads are cleared. The chain links need no
    // clearing: a link is read only for a position inserted by this call.
    MatchFinder(const uint8_t* src, size_t window, int maxChain)
        : src_(src), window_(window < 65535 ? window : 65535), maxChain_(maxChain) {
        Tables& kept = Kept();
        if (!kept.inUse) {
            kept.inUse = true;
            tables_ = &kept;
        } else {
            own_ = Tables{};
            tables_ = &own_; // a second finder alive on this thread gets its own
        }
        if (tables_->head == nullptr) {
            tables_->head = static_cast<uint32_t*>(std::malloc(kHashSize * sizeof(uint32_t)));
            tables_->prev = static_cast<uint16_t*>(std::malloc(65536 * sizeof(uint16_t)));
            if (!tables_->head || !tables_->prev) FatalStop("compressor: out of memory for the match finder");
        }
        head_ = tables_->head;
        prev_ = tables_->prev;
        std::memset(head_, 0, kHashSize * sizeof(uint32_t));
    }
    ~MatchFinder() {
        if (tables_ == &own_)
            own_.Release();
        else
            tables_->inUse = false;
    }
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;

    // Records position p (p + HashBytes <= n).
    void Insert(size_t p) {
        uint32_t h = Hash(p);
        uint32_t old = head_[h];
        size_t delta = old ? p - (old - 1) : 0;
        prev_[p & 0xFFFF] = delta <= 65535 ? static_cast<uint16_t>(delta) : 0;
        head_[h] = static_cast<uint32_t>(p + 1);
    }

    // Longest match at p of at most maxLen bytes (p + HashBytes <= n), then
    // records p.
    LzMatch FindAndInsert(size_t p, size_t maxLen) {
        LzMatch best{0, 0};
        uint32_t h = Hash(p);
        uint32_t cand = head_[h];
        int chain = maxChain_;
        const uint8_t* cur = src_ + p;
        while (cand && chain-- > 0) {
            size_t c = cand - 1;
            size_t dist = p - c;
            if (dist > window_) break;
            const uint8_t* ref = src_ + c;
            if (best.length == 0 || (best.length < maxLen && ref[best.length] == cur[best.length])) {
                size_t len = 0;
                while (len < maxLen && ref[len] == cur[len])
                    ++len;
                if (len >= static_cast<size_t>(HashBytes) && len > best.length) {
                    best.length = len;
                    best.offset = dist;
                    if (len == maxLen) break;
                }
            }
            uint16_t step = prev_[c & 0xFFFF];
            if (step == 0 || step > c) break;
            cand = static_cast<uint32_t>(c - step + 1);
        }
        size_t delta = head_[h] ? p - (head_[h] - 1) : 0;
        prev_[p & 0xFFFF] = delta <= 65535 ? static_cast<uint16_t>(delta) : 0;
        head_[h] = static_cast<uint32_t>(p + 1);
        return best;
    }

private:
    static constexpr uint32_t kHashBits = 16;
    static constexpr uint32_t kHashSize = 1u << kHashBits;

    uint32_t Hash(size_t p) const {
        uint32_t v = uint32_t(src_[p]) | uint32_t(src_[p + 1]) << 8 | uint32_t(src_[p + 2]) << 16;
        if (HashBytes == 4) v |= uint32_t(src_[p + 3]) << 24;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    struct Tables {
        uint32_t* head = nullptr;
        uint16_t* prev = nullptr;
        bool inUse = false;
        void Release() {
            std::free(head);
            std::free(prev);
            head = nullptr;
            prev = nullptr;
        }
    };
    struct KeptTables : Tables {
        ~KeptTables() { this->Release(); }
    };
    static Tables& Kept() {
        thread_local KeptTables kept;
        return kept;
    }

    Tables* tables_ = nullptr;
    Tables own_;
    const uint8_t* src_;
    size_t window_;
    int maxChain_;
    uint32_t* head_ = nullptr;
    uint16_t* prev_ = nullptr;
};

} // namespace Codec
