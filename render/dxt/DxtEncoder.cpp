/*
 * Compresses 32-bit pixels, blue first and alpha last, into DXT blocks of 4 by 4 pixels.
 * EncodeBlock handles one block: it writes the alpha and red parts the flags ask for, then has
 * EndpointSearch choose two 16-bit colours and gives each pixel its nearest palette entry.
 * EncodeImage runs it over an image on the calling thread, while DxtEncoder runs it through
 * EncodeBlockRows as a parallel job whose batches add to one shared error. Higher quality tries
 * more colour pairs. For a job, call Start, Wait, GetError and then Release, which drops the
 * error.
 */
#include "render/dxt/DxtEncoder.h"

#include "core/Allocator.h"
#include "core/Atomic.h"

#include <cstring>
#include <new>

namespace Dxt {

namespace {

// Larger than any real block error, which is at most 16 * 3 * 255 * 255 = 3121200.
constexpr uint32_t kWorstError = 0x7FFFFFFF;
constexpr int kRememberedPairs = 256;

struct FormatInfo {
    uint32_t flags;
    int size;
};
constexpr FormatInfo kFormats[kFormatCount] = {
    {0, 8},                                                     // DXT1
    {kExplicitAlphaBlock, 16},                                  // DXT3
    {kInterpolatedAlphaBlock, 16},                              // DXT5
    {kInterpolatedAlphaBlock | kRedBlock | kNoColourBlock, 16}, // alpha and red
    {kExplicitAlphaBlock | kNoColourBlock, 8},                  // explicit alpha only
    {kInterpolatedAlphaBlock | kNoColourBlock, 8},              // interpolated alpha only
};

bool KnownFormat(int32_t format) {
    const int32_t base = format & ~kSwapBytes;
    return base >= 0 && base < kFormatCount;
}

// A pixel or palette entry as its four channels.
struct Colour {
    int b, g, r, a;
};

Colour Expand(uint16_t c) {
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    // Adding about half the divisor rounds to the nearest value: a 5-bit 16 becomes (4080 + 16) /
    // 31 = 132.
    return Colour{(b * 255 + 16) / 31, (g * 255 + 32) / 63, (r * 255 + 16) / 31, 255};
}

int ExpandRed(int r5) {
    return (r5 * 255 + 16) / 31;
}

// The four palette entries of an endpoint pair. Blocks with an alpha block
// are always decoded with four colours; a colour block on its own has three
// colours and transparent black unless c1 < c0.
void MakePalette(uint16_t c0, uint16_t c1, bool alwaysFour, Colour out[4]) {
    const Colour a = Expand(c0), b = Expand(c1);
    out[0] = a;
    out[1] = b;
    if (alwaysFour || c1 < c0) {
        out[2] = Colour{(2 * a.b + b.b) / 3, (2 * a.g + b.g) / 3, (2 * a.r + b.r) / 3, 255};
        out[3] = Colour{(a.b + 2 * b.b) / 3, (a.g + 2 * b.g) / 3, (a.r + 2 * b.r) / 3, 255};
    } else {
        out[2] = Colour{(a.b + b.b) / 2, (a.g + b.g) / 2, (a.r + b.r) / 2, 255};
        out[3] = Colour{0, 0, 0, 0};
    }
}

inline int RgbDistance(const Colour& p, const Colour& e) {
    const int db = p.b - e.b, dg = p.g - e.g, dr = p.r - e.r;
    return db * db + dg * dg + dr * dr;
}

// The palette entry nearest to a pixel (over red, green and blue, or over
// all four channels), the lowest index winning ties; its red-green-blue
// distance in rgb.
inline int Nearest(const Colour& p, const Colour pal[4], bool withAlpha, int* rgb) {
    int bestIndex = 0, bestMetric = 0x7FFFFFFF, bestRgb = 0;
    for (int k = 0; k < 4; ++k) {
        const int d = RgbDistance(p, pal[k]);
        int metric = d;
        if (withAlpha) {
            // Alpha sways the choice but not the reported distance. A pixel of grey 100 with alpha
            // 0 is 65025 from an opaque grey 100 and 30000 from transparent black, so black wins
            // and rgb is 30000.
            const int da = p.a - pal[k].a;
            metric += da * da;
        }
        if (metric < bestMetric) {
            bestMetric = metric;
            bestIndex = k;
            bestRgb = d;
        }
    }
    *rgb = bestRgb;
    return bestIndex;
}

// The pixels a candidate is scored over: either the block's distinct pixels
// with their counts, or all sixteen in order (where the partial sum at which
// scoring stops matters).
struct ScoreSet {
    Colour colours[16];
    uint32_t counts[16];
    int n;
};

// The squared red-green-blue error of a pair over the set, stopping once the
// partial sum exceeds the best.
uint32_t ScorePair(uint16_t c0, uint16_t c1, const ScoreSet& set, uint32_t best, bool withAlpha,
                   bool alwaysFour) {
    Colour pal[4];
    MakePalette(c0, c1, alwaysFour, pal);
    uint32_t sum = 0;
    for (int i = 0; i < set.n; ++i) {
        int rgb;
        Nearest(set.colours[i], pal, withAlpha, &rgb);
        sum += uint32_t(rgb) * set.counts[i];
        // A result above best may be only part of the error; one at or below it is complete.
        if (sum > best) return sum;
    }
    return sum;
}

// The pairs a block has tried (the first 256 of them).
class TriedPairs {
public:
    TriedPairs() {
        std::memset(mUsed, 0, sizeof mUsed);
        std::memset(mKeys, 0, sizeof mKeys);
    }
    // True when the pair was tried before; otherwise remembers it while
    // there is room.
    bool Seen(uint16_t c0, uint16_t c1) {
        const uint32_t key = uint32_t(c0) << 16 | c1;
        // The multiplier spreads the key and the top 9 bits pick one of 512 slots. At most 256 are
        // ever filled, so the probe below always meets an empty one or the key itself, and ends.
        uint32_t slot = (key * 2654435761u) >> (32 - kBits);
        for (;;) {
            if ((mUsed[slot >> 5] & (1u << (slot & 31))) == 0) break;
            if (mKeys[slot] == key) return true;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (mCount < kRememberedPairs) {
            mUsed[slot >> 5] |= 1u << (slot & 31);
            mKeys[slot] = key;
            ++mCount;
        }
        return false;
    }

private:
    static constexpr int kBits = 9;
    static constexpr uint32_t kSlots = 1u << kBits;
    uint32_t mUsed[kSlots / 32];
    uint32_t mKeys[kSlots];
    int mCount = 0;
};

// One channel's search window for an endpoint component.
struct Window {
    int lo, hi;
};

// The block's range of one channel stretched by its own width, in the
// channel's bits.
Window Bounds(int mn, int mx, int shift, int divisor, int cap, int threshold) {
    // For red from 100 to 140 the range is stretched to 60 to 180, and the window runs from 60 / 8
    // - 1 = 6 to 180 / 8 + 2 = 24 in 5-bit steps.
    int stretchedMin = 2 * mn - mx;
    if (stretchedMin < 0) stretchedMin = 0;
    int lower = (stretchedMin >> shift) - 1;
    if (lower < 0) lower = 0;
    int stretchedMax = 2 * mx - mn;
    if (stretchedMax > 255) stretchedMax = 255;
    // The threshold is where the division would pass the cap: 239 / 8 + 2 = 31 still fits 5 bits,
    // 240 / 8 + 2 = 32 does not.
    const int upper = stretchedMax >= threshold ? cap : stretchedMax / divisor + 2;
    return Window{lower, upper};
}

// Below quality 100 the window shrinks to a few steps about the component, cut off at bounds. At
// quality 60 a component of 12 gives 12 - 1 = 11 to 12 + 1 + 1 = 14; at 100 the whole of bounds is
// searched.
Window Around(int component, const Window& bounds, int q, int cap) {
    Window w = bounds;
    if (q < 100) {
        const int lo = component - q / 50, hi = component + q / 40 + 1;
        w.lo = lo > bounds.lo ? lo : bounds.lo;
        w.hi = hi < bounds.hi ? hi : bounds.hi;
    }
    if (w.hi > cap) w.hi = cap;
    return w;
}

// The endpoint search of one block's colour block; the pair in c0 and c1.
class EndpointSearch {
public:
    EndpointSearch(const Colour px[16], int quality, bool withAlpha, bool alwaysFour)
        : mPx(px), mQ(quality), mWithAlpha(withAlpha), mAlwaysFour(alwaysFour) {
        // The error at which a taken pair ends the search. An error of 3 is good enough at quality
        // 40 but not at 60, where it must be 1 or less.
        mThreshold = quality >= 70 ? 0 : quality >= 60 ? 1 : quality >= 40 ? 3 : 4;
        // Scoring stops at a partial sum only the joint search reads; below it
        // the distinct pixels with their counts give the same answers.
        if (quality >= 30) {
            for (int i = 0; i < 16; ++i) {
                mSet.colours[i] = px[i];
                mSet.counts[i] = 1;
            }
            mSet.n = 16;
        } else {
            mSet.n = 0;
            for (int i = 0; i < 16; ++i) {
                int j = 0;
                // Alpha is compared too, since it can decide which entry a pixel takes. A block of
                // one colour ends as one entry with count 16.
                while (j < mSet.n && !Same(mSet.colours[j], px[i]))
                    ++j;
                if (j == mSet.n) {
                    mSet.colours[j] = px[i];
                    mSet.counts[j] = 0;
                    ++mSet.n;
                }
                ++mSet.counts[j];
            }
        }
    }

    void Run(uint16_t* outC0, uint16_t* outC1) {
        int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0}; // red, green, blue
        for (int i = 0; i < 16; ++i) {
            const int c[3] = {mPx[i].r, mPx[i].g, mPx[i].b};
            for (int k = 0; k < 3; ++k) {
                if (c[k] < mn[k]) mn[k] = c[k];
                if (c[k] > mx[k]) mx[k] = c[k];
            }
        }
        // The highest and lowest of each channel, which need not occur together in one pixel.
        // Below quality 5 this pair is the answer; from 5 up it is where the search starts.
        mC0 = PackColour(mx[0], mx[1], mx[2]);
        mC1 = PackColour(mn[0], mn[1], mn[2]);
        mBest = kWorstError;
        if (mQ >= 5) Search(mn, mx);
        *outC0 = mC0;
        *outC1 = mC1;
    }

private:
    static bool Same(const Colour& a, const Colour& b) {
        return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
    }

    // Scores a candidate; takes it when it beats the best. True when the
    // search ends (a taken candidate at or under the threshold). The score in
    // *error (0x7FFFFFFF for a pair tried before).
    bool Consider(uint16_t c0, uint16_t c1, uint32_t* error = nullptr) {
        uint32_t e = kWorstError;
        // A pair seen before keeps kWorstError and so cannot win. A sum cut short is above mBest
        // and cannot win either, so a winning score is a full sum.
        if (!mTried.Seen(c0, c1)) e = ScorePair(c0, c1, mSet, mBest, mWithAlpha, mAlwaysFour);
        if (error != nullptr) *error = e;
        if (e < mBest) {
            mBest = e;
            mC0 = c0;
            mC1 = c1;
            if (e <= mThreshold) return true;
        }
        return false;
    }

    void Search(const int mn[3], const int mx[3]) {
        // The start pair sets the best without ending the search.
        mTried.Seen(mC0, mC1);
        mBest = ScorePair(mC0, mC1, mSet, mBest, mWithAlpha, mAlwaysFour);
        if (mBest == 0) return;
        if (mQ == 5) {
            // Reversed, the pair gives the three-colour palette in a block without alpha. With
            // alpha the same four colours come back in another order and nothing is gained.
            if (Consider(mC1, mC0)) return;
        }
        if (mQ >= 10) {
            // Candidates are the block's own colours, the larger one first, so each pair has four
            // colours. Sixteen distinct colours make 120 pairs, which TriedPairs has room for
            // beside the start pair.
            uint16_t packed[16];
            for (int i = 0; i < 16; ++i)
                packed[i] = PackColour(mPx[i].r, mPx[i].g, mPx[i].b);
            for (int p = 0; p < 16; ++p)
                for (int q = 0; q < 16; ++q)
                    if (packed[q] < packed[p] && Consider(packed[p], packed[q])) return;
        }
        if (mQ > 10 && mBest != 0) Refine(mn, mx);
    }

    // The searches around the best pair.
    void Refine(const int mn[3], const int mx[3]) {
        const Window rb = Bounds(mn[0], mx[0], 3, 8, 31, 240);
        const Window gb = Bounds(mn[1], mx[1], 2, 4, 63, 248);
        const Window bb = Bounds(mn[2], mx[2], 3, 8, 31, 240);
        const uint16_t s0 = mC0, s1 = mC1;
        const Window r0 = Around(s0 >> 11, rb, mQ, 31), g0 = Around((s0 >> 5) & 63, gb, mQ, 63),
                     b0 = Around(s0 & 31, bb, mQ, 31);
        const Window r1 = Around(s1 >> 11, rb, mQ, 31), g1 = Around((s1 >> 5) & 63, gb, mQ, 63),
                     b1 = Around(s1 & 31, bb, mQ, 31);
        if (mQ >= 20) {
            for (int r = r0.lo; r <= r0.hi; ++r)
                for (int g = g0.lo; g <= g0.hi; ++g)
                    for (int b = b0.lo; b <= b0.hi; ++b) {
                        const uint16_t c0 = uint16_t(r << 11 | g << 5 | b);
                        if (mC1 < c0 && Consider(c0, mC1)) return;
                    }
        }
        if (mQ >= 25) {
            for (int r = r1.lo; r <= r1.hi; ++r)
                for (int g = g1.lo; g <= g1.hi; ++g)
                    for (int b = b1.lo; b <= b1.hi; ++b) {
                        const uint16_t c1 = uint16_t(r << 11 | g << 5 | b);
                        // Works against the c0 that the loop above may have improved.
                        if (c1 < mC0 && Consider(mC0, c1)) return;
                    }
        }
        if (mQ >= 30) JointSearch(r0, g0, b0, r1, g1, b1);
    }

    // The error of the palette of one or two channels alone (red, then red
    // and blue): a bound the full candidates are searched under.
    uint32_t ChannelError(int ra, int rb, int ba, int bb, bool withBlue) const {
        int reds[4], blues[4], entries;
        const bool four = mAlwaysFour || rb <= ra;
        reds[0] = ra;
        reds[1] = rb;
        blues[0] = ba;
        blues[1] = bb;
        if (four) {
            // The same thirds as in MakePalette. For a four-colour pair the sum leaves out squares
            // that can only add, so it cannot exceed the pair's full error.
            reds[2] = (2 * ra + rb) / 3;
            reds[3] = (ra + 2 * rb) / 3;
            blues[2] = (2 * ba + bb) / 3;
            blues[3] = (ba + 2 * bb) / 3;
            entries = 4;
        } else {
            reds[2] = (ra + rb) / 2;
            blues[2] = (ba + bb) / 2;
            entries = 3;
        }
        uint32_t sum = 0;
        for (int i = 0; i < 16; ++i) {
            int best = 0x7FFFFFFF;
            for (int k = 0; k < entries; ++k) {
                const int dr = mPx[i].r - reds[k];
                int d = dr * dr;
                if (withBlue) {
                    const int db = mPx[i].b - blues[k];
                    d += db * db;
                }
                if (d < best) best = d;
            }
            sum += uint32_t(best);
        }
        return sum;
    }

    void JointSearch(const Window& r0, const Window& g0, const Window& b0, const Window& r1, const Window& g1,
                     const Window& b1) {
        for (int ra = r0.lo; ra <= r0.hi; ++ra)
            for (int rb = r1.lo; rb <= r1.hi; ++rb) {
                // Below quality 50 red alone must put c0 ahead. From 50 any two reds pass and the
                // c1 < c0 test further down decides; from 60 that test is off as well, which lets
                // in three-colour pairs.
                if (mQ < 50 && !(rb < ra)) continue;
                const int era = ExpandRed(ra), erb = ExpandRed(rb);
                if (!(ChannelError(era, erb, 0, 0, false) < mBest)) continue;
                for (int ba = b0.lo; ba <= b0.hi; ++ba)
                    for (int bb = b1.lo; bb <= b1.hi; ++bb) {
                        const uint32_t bound = ChannelError(era, erb, ExpandRed(ba), ExpandRed(bb), true);
                        if (!(bound < mBest)) {
                            // Far above the best, the next blue is skipped as well. With mBest at
                            // 1000, a bound of 5097 skips it and one of 5096 does not.
                            if (bound - mBest > 4096) ++bb;
                            continue;
                        }
                        for (int ga = g0.lo; ga <= g0.hi; ++ga)
                            for (int gb = g1.lo; gb <= g1.hi; ++gb) {
                                const uint16_t c0 = uint16_t(ra << 11 | ga << 5 | ba);
                                const uint16_t c1 = uint16_t(rb << 11 | gb << 5 | bb);
                                if (mQ < 60 && !(c1 < c0)) continue;
                                uint32_t e;
                                if (Consider(c0, c1, &e)) return;
                                // Skips the next green after a clear miss. The score may be a
                                // partial sum, so it depends on the order of the pixels, and a
                                // pair tried before, at 0x7FFFFFFF, skips too. After a win e
                                // equals mBest and nothing is skipped.
                                if (e > mBest && e - mBest > 16) ++gb;
                            }
                    }
            }
    }

    const Colour* mPx;
    int mQ;
    bool mWithAlpha;
    bool mAlwaysFour;
    uint32_t mThreshold;
    ScoreSet mSet;
    TriedPairs mTried;
    uint16_t mC0 = 0, mC1 = 0;
    uint32_t mBest = kWorstError;
};

// Exchanges the two bytes of each 16-bit word: 11 22 33 44 becomes 22 11 44 33.
void SwapWords(uint8_t* part) {
    for (int i = 0; i < 8; i += 2) {
        const uint8_t t = part[i];
        part[i] = part[i + 1];
        part[i + 1] = t;
    }
}

void ExplicitAlphaBlock(const uint8_t* values, uint8_t* out) {
    for (int row = 0; row < 4; ++row)
        for (int pair = 0; pair < 2; ++pair) {
            // Scales 0 to 255 down to 4 bits with rounding: 128 gives 2048 / 255 = 8. The left
            // pixel of a pair takes the low half of the byte.
            const int left = (values[row * 4 + pair * 2] * 15 + 128) / 255;
            const int right = (values[row * 4 + pair * 2 + 1] * 15 + 128) / 255;
            out[row * 2 + pair] = uint8_t(left | right << 4);
        }
}

// Interpolated block of 16 bytes: maximum, minimum, then 3-bit indices.
void InterpolatedBlock(const uint8_t* values, uint8_t* out) {
    // Turns steps up from the minimum into indices: step 7 is the maximum, index 0, and step 0 the
    // minimum, index 1, with indices 2 to 7 running down between them. In a block from 0 to 255,
    // the value 128 gives (896 + 128) / 255 = step 4, which is index 4.
    static constexpr uint8_t kIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    int mn = 255, mx = 0;
    for (int i = 0; i < 16; ++i) {
        if (values[i] < mn) mn = values[i];
        if (values[i] > mx) mx = values[i];
    }
    out[0] = uint8_t(mx);
    out[1] = uint8_t(mn);
    uint64_t bits = 0;
    // A flat block would divide by zero; its indices stay 0, which selects the maximum, its one
    // value.
    if (mx != mn) {
        const int range = mx - mn;
        for (int i = 0; i < 16; ++i) {
            const int k = ((values[i] - mn) * 7 + (range + 1) / 2) / range;
            bits |= uint64_t(kIndex[k]) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(bits >> (8 * i));
}

} // namespace

uint32_t BlockFlags(int32_t format) {
    // FlagsWord would turn this into all 16 flag bits set, so EncodeImage and Start turn unknown
    // formats away first.
    if (!KnownFormat(format)) return 0xFFFFFFFFu;
    return kFormats[format & ~kSwapBytes].flags | ((format & kSwapBytes) != 0 ? kSwapFlag : 0);
}

int BlockSize(int32_t format) {
    return KnownFormat(format) ? kFormats[format & ~kSwapBytes].size : 0;
}

uint32_t FlagsWord(int32_t format, int32_t quality) {
    const int32_t q = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    // Flags sit in the low 16 bits with the quality above them, and EncodeBlock takes them apart
    // again. Clamping first keeps a negative quality from filling the upper half.
    return (BlockFlags(format) & 0xFFFFu) | uint32_t(q) << 16;
}

uint16_t PackColour(int red, int green, int blue) {
    // Drops the low bits without rounding: 255, 128, 7 packs to 31, 32, 0, which is 0xFC00.
    return uint16_t((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

// Parts go out in the order alpha, red, colour, 8 bytes each, and out must have room for every
// part asked for. The result is the colour block's squared error over red, green and blue; the
// other parts add nothing to it. The pitch is in bytes.
uint32_t EncodeBlock(const uint8_t* pixels, int pitch, uint32_t flagsWord, uint8_t* out) {
    const uint32_t flags = flagsWord & 0xFFFFu;
    int quality = int(flagsWord >> 16);
    if (quality > 100) quality = 100;
    uint8_t alpha[16], red[16];
    Colour px[16];
    bool anyTransparent = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = pixels + y * pitch + x * 4;
            Colour& c = px[y * 4 + x];
            c = Colour{p[0], p[1], p[2], p[3]};
            alpha[y * 4 + x] = p[3];
            red[y * 4 + x] = p[2];
            if (p[3] < 128) anyTransparent = true;
        }
    const bool swap = (flags & kSwapFlag) != 0;
    uint8_t* o = out;
    if ((flags & kExplicitAlphaBlock) != 0) {
        ExplicitAlphaBlock(alpha, o);
        if (swap) SwapWords(o);
        o += 8;
    } else if ((flags & kInterpolatedAlphaBlock) != 0) {
        InterpolatedBlock(alpha, o);
        if (swap) SwapWords(o);
        o += 8;
    }
    if ((flags & kRedBlock) != 0) {
        InterpolatedBlock(red, o);
        if (swap) SwapWords(o);
        o += 8;
    }
    if ((flags & kNoColourBlock) != 0) return 0;

    const bool alphaBlock = (flags & (kExplicitAlphaBlock | kInterpolatedAlphaBlock)) != 0;
    uint16_t c0, c1;
    // Without an alpha block the search counts alpha when matching pixels and lets the order of
    // the colours pick the palette; with one it does neither.
    EndpointSearch(px, quality, !alphaBlock, alphaBlock).Run(&c0, &c1);
    // Transparent pixels need the three-colour palette, whose fourth entry is
    // transparent black.
    if ((flags & 0x7FFu) == 0 && anyTransparent && c0 > c1) {
        const uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    Colour pal[4];
    MakePalette(c0, c1, alphaBlock, pal);
    uint32_t error = 0;
    o[0] = uint8_t(c0);
    o[1] = uint8_t(c0 >> 8);
    o[2] = uint8_t(c1);
    o[3] = uint8_t(c1 >> 8);
    for (int y = 0; y < 4; ++y) {
        uint8_t row = 0;
        for (int x = 0; x < 4; ++x) {
            int rgb;
            const int index = Nearest(px[y * 4 + x], pal, !alphaBlock, &rgb);
            error += uint32_t(rgb);
            // Two bits a pixel, the leftmost lowest: indices 0, 1, 2, 3 make 0xE4.
            row = uint8_t(row | index << (2 * x));
        }
        o[4 + y] = row;
    }
    if (swap) SwapWords(o);
    return error;
}

bool EncodeImage(const void* source, int width, int height, int32_t format, int32_t quality,
                 void* destination, uint32_t* error) {
    if (!KnownFormat(format) || width <= 0 || height <= 0 || width % 4 != 0 || height % 4 != 0) return false;
    const uint32_t flags = FlagsWord(format, quality);
    const int size = BlockSize(format);
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    uint32_t total = 0;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            total += EncodeBlock(src + (size_t(y) * size_t(width) + size_t(x)) * 4, width * 4, flags, dst);
            dst += size;
        }
    if (error != nullptr) *error = total;
    return true;
}

int EncodeBlockRows(QZ::Jobs::BatchIterator* batches, void* errorRecord) {
    auto* record = static_cast<ErrorRecord*>(errorRecord);
    const int width = record->width;
    const uint32_t flags = record->flags;
    // Eight bytes for each part the flags ask for.
    const int size = ((flags & kNoColourBlock) != 0 ? 0 : 8) +
                     ((flags & (kExplicitAlphaBlock | kInterpolatedAlphaBlock)) != 0 ? 8 : 0) +
                     ((flags & kRedBlock) != 0 ? 8 : 0);
    const int blocksPerRow = width / 4;
    uint32_t sum = 0;
    for (bool more = batches->Begin(); more; more = batches->Next()) {
        const auto* src = static_cast<const uint8_t*>(batches->GetInput(0));
        auto* dst = static_cast<uint8_t*>(batches->GetOutput(1));
        if (src == nullptr || dst == nullptr || blocksPerRow <= 0) continue;
        // Works in whole rows of blocks; a remainder would be left out, which is why Start sets
        // the batch multiple to the blocks in a row.
        const uint32_t rows = batches->GetElementCount() / uint32_t(blocksPerRow);
        for (uint32_t row = 0; row < rows; ++row) {
            for (int x = 0; x < blocksPerRow; ++x)
                sum += EncodeBlock(src + 16 * x, width * 4, flags, dst + x * size);
            src += size_t(16) * size_t(width);
            dst += size_t(blocksPerRow) * size_t(size);
        }
    }
    // Batches may run at the same time on one record, so each call keeps its own sum and adds it
    // once, atomically.
    InterlockedAdd(&record->error, int32_t(sum));
    return batches->End();
}

} // namespace Dxt

// Stores its arguments only; checks and allocations wait for Start. The source pixels are not
// copied, so they must stay valid until the job is done.
DxtEncoder::DxtEncoder(int32_t format, int32_t quality, const void* source, int32_t width, int32_t height,
                       QZ::Jobs::LocalBackend* scheduler, int32_t priority)
    : mJob(nullptr), mScheduler(scheduler), mFunction{&Dxt::EncodeBlockRows}, mPriority(priority),
      mSource(source), mWidth(width), mHeight(height), mFormat(format), mQuality(quality), mError(nullptr) {}

DxtEncoder::~DxtEncoder() {
    Release();
}

bool DxtEncoder::Start(void* destination) {
    // One job at a time: a second Start is refused until Release clears mJob.
    if (mJob != nullptr || mScheduler == nullptr || mSource == nullptr || destination == nullptr)
        return false;
    if (Dxt::BlockSize(mFormat) == 0 || mWidth <= 0 || mHeight <= 0 || mWidth % 4 != 0 || mHeight % 4 != 0)
        return false;
    QZ::Allocator::ICoreAllocator* allocator = QZ::Allocator::GetDefaultCoreAllocator();
    void* errorMemory = allocator->Alloc(sizeof(Dxt::ErrorRecord), "Dxt::Encode::mError", 0, 16, 0);
    void* jobMemory =
        allocator->Alloc(sizeof(QZ::Jobs::ParallelForJob), "Dxt::Encode::mParallelForEach", 0, 16, 0);
    if (errorMemory == nullptr || jobMemory == nullptr) {
        if (errorMemory != nullptr) allocator->Free(errorMemory, sizeof(Dxt::ErrorRecord));
        if (jobMemory != nullptr) allocator->Free(jobMemory, sizeof(QZ::Jobs::ParallelForJob));
        return false;
    }
    mError = new (errorMemory) Dxt::ErrorRecord{mWidth, Dxt::FlagsWord(mFormat, mQuality), 0, 0};
    QZ::Jobs::StreamSet streams;
    // One element is 16 pixels of 4 bytes: 256 by 128 gives 32768 * 4 / 64 = 2048 blocks.
    const uint32_t blocks = uint32_t(mWidth) * uint32_t(mHeight) * 4u / 64u;
    streams.mElementCount = blocks;
    // The 64 source bytes of an element are not one block, as the image is stored by rows. A full
    // row of blocks is one run of memory, though: at width 256, 64 elements of 64 bytes are the
    // 4096 bytes of four pixel rows.
    streams.mBatchMultiple = uint32_t(mWidth / 4);
    streams.AddStream(mSource, nullptr, 64);
    streams.AddStream(nullptr, destination, uint32_t(Dxt::BlockSize(mFormat)));
    mJob = new (jobMemory) QZ::Jobs::ParallelForJob(mScheduler, mFunction, streams, mPriority);
    mJob->SetUserData(mError);
    mJob->SetOption(1);
    if (!mJob->Start()) {
        Release();
        return false;
    }
    return true;
}

bool DxtEncoder::IsComplete() const {
    // True as well before Start and after Release, so it does not prove that anything was encoded.
    return mJob == nullptr || mJob->IsComplete();
}

void DxtEncoder::Wait() {
    if (mJob != nullptr) mJob->Wait();
}

void DxtEncoder::Release() {
    QZ::Allocator::ICoreAllocator* allocator = QZ::Allocator::GetDefaultCoreAllocator();
    if (mJob != nullptr) {
        // The job goes first, because its batches use the error record until it has stopped.
        mJob->~ParallelForJob(); // waits for a started job
        allocator->Free(mJob, sizeof(QZ::Jobs::ParallelForJob));
        mJob = nullptr;
    }
    if (mError != nullptr) {
        allocator->Free(mError, sizeof(Dxt::ErrorRecord));
        mError = nullptr;
    }
}

uint32_t DxtEncoder::GetError() const {
    // Final once the job is complete; before that it covers only the batches added so far. After
    // Release it is 0.
    return mError != nullptr ? uint32_t(mError->error) : 0;
}
