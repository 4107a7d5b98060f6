#include "audio/codecs/Layer3Core.h"

#include "audio/codecs/Layer3StandardTables.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/System.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace xj::audio::core {

// ---- Processor flag --------------------------------------------------------

namespace {

bool DetectMmx() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return ((d >> 23) & 1u) != 0;
}

uint8_t gHasMmx = DetectMmx() ? 1 : 0;

} // namespace

bool HasMmx() {
    return gHasMmx != 0;
}

bool SetHasMmx(bool present) {
    const bool previous = gHasMmx != 0;
    gHasMmx = present ? 1 : 0;
    return previous;
}

// ---- Requantisation records --------------------------------------------------

const RequantPolynomial kRequantPolynomials[9] = {
    {-14914.7158f, 16.4637222f, 0.000746125937f, -8.89011353e-09f},
    {-5918.90869f, 13.0672655f, 0.0011844011f, -2.82243509e-08f},
    {-2348.92065f, 10.3714952f, 0.00188011944f, -8.96067291e-08f},
    {-932.169739f, 8.23186111f, 0.00298450375f, -2.84483633e-07f},
    {-369.931793f, 6.53363276f, 0.00473760441f, -9.03179227e-07f},
    {-146.807541f, 5.18574762f, 0.00752047775f, -2.86741533e-06f},
    {-63.7530289f, 4.21532297f, 0.011353272f, -7.98262226e-06f},
    {-25.2311726f, 3.34326172f, 0.0180500429f, -2.54461447e-05f},
    {-9.95794106f, 2.64965606f, 0.0287416801f, -8.14466839e-05f},
};

namespace {

inline uint32_t RecordIndex(uint32_t x) {
    const int32_t log2x = 31 - __builtin_clz(x | 1u);
    const int32_t k = 13 - log2x;
    return k < 0 ? 0u : (k > 8 ? 8u : uint32_t(k));
}

// Inlined into the Huffman loop, where every large value goes through it.
inline float EvaluateRecord(uint32_t x) {
    const RequantPolynomial& r = kRequantPolynomials[RecordIndex(x)];
    const float fx = float(x);
    const float x2 = fx * fx;
    const float x3 = x2 * fx;
    return r.c0 + r.c1 * fx + r.c2 * x2 + r.c3 * x3;
}

} // namespace

uint32_t RequantRecordIndex(uint32_t x) {
    return RecordIndex(x);
}

float RequantizeWithRecord(uint32_t x) {
    return EvaluateRecord(x);
}

namespace {

constexpr uint32_t kExactPowers = 8207;
constexpr uint32_t kScaleMultipliers = 128;

// A Huffman lookup entry of variant C: a leaf (bit 31 clear) holds the
// code length in bits 16-23 and the xy value in bits 0-15; a branch (bit 31
// set) holds the tree entry reached after 8 bits in bits 0-15.
constexpr uint32_t kBranch = 0x80000000u;

// 32-byte aligned: the widest of its members (the eight-lane rows) needs it.
struct alignas(32) Tables {
    float pow43[kExactPowers];
    float gain[256];
    float scaleMultiplier[kScaleMultipliers];
    alignas(16) float aliasCs[8];
    alignas(16) float aliasCa[8];
    float imdct36[18][18];
    float imdct12[6][6];
    float window36[4][36];
    float window12[12];
    float dct32[16];
    float dct18[9];
    float dct9[9][4];
    float imdct36Pre[18];
    float dct16[8];
    float dct8[4];
    float dct4[2];
    float dct2[1];
    // The cosines of the 32-point lane DCT, each in four lanes: the 16 of
    // its first split, then the 8, 4, 2 and 1 of the smaller ones.
    alignas(16) float dctLanes[31][4];
    alignas(16) float synthesisWindow[16][32];
    alignas(16) float synthesisWindowReversed[16][32]; // each group of four reversed
    // Row n of the vector window: the low 16 outputs' taps, then the high
    // 16's, each half as the ring is read for that row (reversed groups
    // where the taps run downwards).
    alignas(16) float synthesisRows[16][32];
    // The same rows for eight lanes: in the halves whose taps run downwards
    // the two groups of four of each eight trade places, so one load of
    // eight ring values meets its taps.
    alignas(32) float synthesisRowsWide[16][32];
    int16_t synthesisWindowFixed[16][32];
    int16_t dctFixed[32][32];
    float isLeft[16];
    float isRight[16];
    float lsfIs[2][32][2];
    uint32_t lookup[32][256];
    uint16_t count1[2][64];
    uint16_t quad[2][1024];
    // The signs of a quadruple's values by the low byte of its quad entry:
    // 0, 1 or -1 in each lane, so one product with the gain gives the four.
    alignas(16) float quadSigns[256][4];
};

uint32_t BuildLookupEntry(const int16_t* tree, uint32_t prefix) {
    uint32_t pos = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const int16_t v = tree[pos];
        if (v >= 0) return (i << 16) | uint32_t(v);
        const uint32_t bit = (prefix >> (7 - i)) & 1u;
        pos = pos + 1 + (bit ? uint32_t(-v) : 0u);
    }
    if (tree[pos] >= 0) return (8u << 16) | uint32_t(tree[pos]);
    return kBranch | pos;
}

uint16_t BuildCount1Entry(const int16_t* tree, uint32_t prefix, uint32_t bits) {
    uint32_t pos = 0;
    for (uint32_t i = 0; i <= bits; ++i) {
        const int16_t v = tree[pos];
        if (v >= 0) return uint16_t((i << 8) | uint32_t(v & 15));
        if (i == bits) break;
        const uint32_t bit = (prefix >> (bits - 1 - i)) & 1u;
        pos = pos + 1 + (bit ? uint32_t(-v) : 0u);
    }
    return uint16_t(bits << 8);
}

double StandardWindow(uint32_t i) {
    const double v = double(kSynthesisWindowBase[i <= 256 ? i : 512 - i]) / 65536.0;
    return ((i / 64) & 1u) ? -v : v;
}

void FillDctFactors(float* out, uint32_t n) {
    for (uint32_t k = 0; k < n / 2; ++k)
        out[k] = float(1.0 / (2.0 * std::cos(double(2 * k + 1) * M_PI / double(2 * n))));
}

Tables* BuildTables() {
    static Tables t;
    for (uint32_t x = 0; x < kExactPowers; ++x)
        t.pow43[x] = float(std::pow(double(x), 4.0 / 3.0));
    for (uint32_t g = 0; g < 256; ++g)
        t.gain[g] = float(std::pow(2.0, (double(g) - 210.0) / 4.0));
    for (uint32_t k = 0; k < kScaleMultipliers; ++k)
        t.scaleMultiplier[k] = float(std::pow(2.0, -double(k) / 2.0));
    for (uint32_t i = 0; i < 8; ++i) {
        const double c = kAliasConstants[i];
        const double sq = std::sqrt(1.0 + c * c);
        t.aliasCs[i] = float(1.0 / sq);
        t.aliasCa[i] = float(c / sq);
    }
    for (uint32_t p = 0; p < 18; ++p)
        for (uint32_t k = 0; k < 18; ++k)
            t.imdct36[p][k] = float(std::cos(M_PI / 72.0 * double(2 * p + 1) * double(2 * k + 1)));
    for (uint32_t p = 0; p < 6; ++p)
        for (uint32_t k = 0; k < 6; ++k)
            t.imdct12[p][k] = float(std::cos(M_PI / 24.0 * double(2 * p + 1) * double(2 * k + 1)));
    for (uint32_t i = 0; i < 36; ++i) {
        const float normal = float(std::sin(M_PI / 36.0 * (double(i) + 0.5)));
        t.window36[0][i] = normal;
        t.window36[2][i] = normal;
        float start = 0.0f, stop = 0.0f;
        if (i < 18)
            start = normal;
        else if (i < 24)
            start = 1.0f;
        else if (i < 30)
            start = float(std::sin(M_PI / 12.0 * (double(i) - 18.0 + 0.5)));
        if (i >= 18)
            stop = normal;
        else if (i >= 12)
            stop = 1.0f;
        else if (i >= 6)
            stop = float(std::sin(M_PI / 12.0 * (double(i) - 6.0 + 0.5)));
        t.window36[1][i] = start;
        t.window36[3][i] = stop;
    }
    for (uint32_t i = 0; i < 12; ++i)
        t.window12[i] = float(std::sin(M_PI / 12.0 * (double(i) + 0.5)));
    FillDctFactors(t.dct32, 32);
    FillDctFactors(t.dct16, 16);
    FillDctFactors(t.dct18, 18);
    for (uint32_t m = 0; m < 9; ++m)
        for (uint32_t k = 0; k < 4; ++k)
            t.dct9[m][k] = float(std::cos(M_PI / 18.0 * double(m) * double(2 * k + 1)));
    for (uint32_t k = 0; k < 18; ++k)
        t.imdct36Pre[k] = float(1.0 / (2.0 * std::cos(M_PI / 72.0 * double(2 * k + 1))));
    FillDctFactors(t.dct8, 8);
    FillDctFactors(t.dct4, 4);
    FillDctFactors(t.dct2, 2);
    for (uint32_t k = 0; k < 31; ++k) {
        const float c = k < 16   ? t.dct32[k]
                        : k < 24 ? t.dct16[k - 16]
                        : k < 28 ? t.dct8[k - 24]
                        : k < 30 ? t.dct4[k - 28]
                                 : t.dct2[0];
        for (uint32_t l = 0; l < 4; ++l)
            t.dctLanes[k][l] = c;
    }
    // The ring keeps the 32 DCT values of each slot; the standard's V of a
    // slot is +-those values, so the signs go into the window.
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t j = 0; j < 32; ++j) {
            const double sign = (n & 1u) ? -1.0 : (j <= 16 ? 1.0 : -1.0);
            const double d = sign * StandardWindow(32 * n + j);
            t.synthesisWindow[n][j] = float(d * 32768.0);
            t.synthesisWindowReversed[n][(j & ~3u) | (3u - (j & 3u))] = float(d * 32768.0);
            t.synthesisWindowFixed[n][j] = int16_t(std::lrint(d * 16384.0));
        }
    for (uint32_t n = 0; n < 16; ++n) {
        for (uint32_t j = 0; j < 32; ++j) {
            const bool down = (n & 1u) ? j < 16 : j >= 16;
            t.synthesisRows[n][j] = down ? t.synthesisWindowReversed[n][j] : t.synthesisWindow[n][j];
        }
        for (uint32_t j = 0; j < 32; ++j) {
            const bool down = (n & 1u) ? j < 16 : j >= 16;
            t.synthesisRowsWide[n][j] = down ? t.synthesisRows[n][j ^ 4u] : t.synthesisRows[n][j];
        }
    }
    for (uint32_t m = 0; m < 32; ++m)
        for (uint32_t k = 0; k < 32; ++k)
            t.dctFixed[m][k] = int16_t(std::lrint(std::cos(double(m * (2 * k + 1)) * M_PI / 64.0) * 16384.0));
    for (uint32_t p = 0; p < 16; ++p) {
        const double r = p == 6 ? 1e11 : std::tan(double(p) * M_PI / 12.0);
        t.isLeft[p] = float(r / (1.0 + r));
        t.isRight[p] = float(1.0 / (1.0 + r));
    }
    for (uint32_t scale = 0; scale < 2; ++scale) {
        const double i0 = scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
        for (uint32_t p = 0; p < 32; ++p) {
            double a = 1.0, b = 1.0;
            if (p != 0) {
                if (p & 1u)
                    a = std::pow(i0, double((p + 1) / 2));
                else
                    b = std::pow(i0, double(p / 2));
            }
            t.lsfIs[scale][p][0] = float(a);
            t.lsfIs[scale][p][1] = float(b);
        }
    }
    for (uint32_t i = 0; i < 32; ++i) {
        const int16_t* tree = kHuffmanTables[i].mTree;
        for (uint32_t p = 0; p < 256; ++p)
            t.lookup[i][p] = tree ? BuildLookupEntry(tree, p) : 0u;
    }
    for (uint32_t p = 0; p < 64; ++p)
        t.count1[0][p] = BuildCount1Entry(kCount1Trees[0], p, 6);
    for (uint32_t p = 0; p < 16; ++p)
        t.count1[1][p] = BuildCount1Entry(kCount1Trees[1], p, 4);
    for (uint32_t select = 0; select < 2; ++select) {
        const uint32_t codeBits = select ? 4 : 6;
        for (uint32_t p = 0; p < 1024; ++p) {
            const uint16_t e = t.count1[select][p >> (10 - codeBits)];
            uint32_t taken = e >> 8;
            uint32_t entry = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                if (!(e & (8u >> k))) continue;
                const uint32_t negative = (p >> (9 - taken)) & 1u;
                ++taken;
                entry |= (negative ? 2u : 1u) << (6 - 2 * k);
            }
            t.quad[select][p] = uint16_t((taken << 8) | entry);
        }
    }
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t code = (e >> (6 - 2 * k)) & 3u;
            t.quadSigns[e][k] = code == 1 ? 1.0f : (code == 2 ? -1.0f : 0.0f);
        }
    return &t;
}

inline const Tables& T() {
    static const Tables* tables = BuildTables();
    return *tables;
}

// ---- Lanes: one float, or four floats side by side ----------------------------

struct F4 {
    __m128 v;
};
inline F4 operator+(F4 a, F4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, float b) {
    return {_mm_mul_ps(a.v, _mm_set1_ps(b))};
}
inline F4 operator-(F4 a) {
    return {_mm_sub_ps(_mm_setzero_ps(), a.v)};
}

template <class L> L LoadLane(const float* p);
template <> inline float LoadLane<float>(const float* p) {
    return *p;
}
template <> inline F4 LoadLane<F4>(const float* p) {
    return {_mm_load_ps(p)};
}
inline void StoreLane(float* p, float v) {
    *p = v;
}
inline void StoreLane(float* p, F4 v) {
    _mm_store_ps(p, v.v);
}
template <class L> L ZeroLane();
template <> inline float ZeroLane<float>() {
    return 0.0f;
}
template <> inline F4 ZeroLane<F4>() {
    return {_mm_setzero_ps()};
}

// DCT-II of n values of lanes: u[m] = sum s[k] cos(m (2k + 1) pi / (2n)),
// by even and odd halves (the odd half scaled by 1 / (2 cos)).
template <class L, uint32_t N> struct Dct {
    static void Run(const L* s, L* u) {
        const Tables& t = T();
        const float* c = N == 32   ? t.dct32
                         : N == 18 ? t.dct18
                         : N == 16 ? t.dct16
                         : N == 8  ? t.dct8
                         : N == 4  ? t.dct4
                                   : t.dct2;
        L a[N / 2], b[N / 2], ea[N / 2], eb[N / 2];
#pragma GCC unroll 16
        for (uint32_t k = 0; k < N / 2; ++k) {
            a[k] = s[k] + s[N - 1 - k];
            b[k] = (s[k] - s[N - 1 - k]) * c[k];
        }
        Dct<L, N / 2>::Run(a, ea);
        Dct<L, N / 2>::Run(b, eb);
#pragma GCC unroll 16
        for (uint32_t m = 0; m < N / 2; ++m) {
            u[2 * m] = ea[m];
            u[2 * m + 1] = m + 1 < N / 2 ? eb[m] + eb[m + 1] : eb[m];
        }
    }
};
template <class L> struct Dct<L, 1> {
    static void Run(const L* s, L* u) { u[0] = s[0]; }
};
// Nine points: inputs k and 8 - k meet with the same cosine, of equal sign
// for even m and opposite sign for odd m; the middle input counts for even
// m only.
template <class L> struct Dct<L, 9> {
    static void Run(const L* s, L* u) {
        const Tables& t = T();
        L sum[4], diff[4];
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 4; ++k) {
            sum[k] = s[k] + s[8 - k];
            diff[k] = s[k] - s[8 - k];
        }
#pragma GCC unroll 9
        for (uint32_t m = 0; m < 9; ++m) {
            const L* v = (m & 1u) ? diff : sum;
            L acc = v[0] * t.dct9[m][0];
#pragma GCC unroll 4
            for (uint32_t k = 1; k < 4; ++k)
                acc = acc + v[k] * t.dct9[m][k];
            if (!(m & 1u)) acc = (m & 2u) ? acc - s[4] : acc + s[4];
            u[m] = acc;
        }
    }
};

// The 32-point DCT of Dct<F4, 32> with the same operations in the same
// order, by stages over the whole vector: the split stages form every
// block's sums and scaled differences, the join stages interleave a block's
// even outputs with its neighbouring odd ones added.
template <uint32_t N> inline void DctJoinLanes(const __m128* in, __m128* out) {
#pragma GCC unroll 32
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t base = (i / (N / 2)) * N, m = i % (N / 2);
        out[base + 2 * m] = in[base + m];
        out[base + 2 * m + 1] =
            m + 1 < N / 2 ? _mm_add_ps(in[base + N / 2 + m], in[base + N / 2 + m + 1]) : in[base + N / 2 + m];
    }
}
// Two split stages at once, of every block of N and of its halves: each
// step reads the four inputs that meet in both and writes their four
// results, so half the stores and loads of the stages one by one.
template <uint32_t N>
inline void DctSplitTwiceLanes(const __m128* in, __m128* out, const float (*c)[4], const float (*half)[4]) {
#pragma GCC unroll 32
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t base = (i / (N / 4)) * N, k = i % (N / 4);
        const __m128 s0 = in[base + k], s1 = in[base + N - 1 - k];
        const __m128 s2 = in[base + N / 2 - 1 - k], s3 = in[base + N / 2 + k];
        const __m128 a0 = _mm_add_ps(s0, s1), b0 = _mm_mul_ps(_mm_sub_ps(s0, s1), _mm_load_ps(c[k]));
        const __m128 a1 = _mm_add_ps(s2, s3),
                     b1 = _mm_mul_ps(_mm_sub_ps(s2, s3), _mm_load_ps(c[N / 2 - 1 - k]));
        out[base + k] = _mm_add_ps(a0, a1);
        out[base + N / 4 + k] = _mm_mul_ps(_mm_sub_ps(a0, a1), _mm_load_ps(half[k]));
        out[base + N / 2 + k] = _mm_add_ps(b0, b1);
        out[base + N / 2 + N / 4 + k] = _mm_mul_ps(_mm_sub_ps(b0, b1), _mm_load_ps(half[k]));
    }
}
// The 2-point splits and the 4-point joins of every block of four, in place.
inline void DctSplit2Join4Lanes(__m128* x, const float* c2) {
    const __m128 c = _mm_load_ps(c2);
#pragma GCC unroll 8
    for (uint32_t base = 0; base < 32; base += 4) {
        const __m128 t0 = _mm_add_ps(x[base], x[base + 1]);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(x[base], x[base + 1]), c);
        const __m128 t2 = _mm_add_ps(x[base + 2], x[base + 3]);
        const __m128 t3 = _mm_mul_ps(_mm_sub_ps(x[base + 2], x[base + 3]), c);
        x[base] = t0;
        x[base + 1] = _mm_add_ps(t2, t3);
        x[base + 2] = t1;
        x[base + 3] = t3;
    }
}
// x holds the input and is overwritten; the output goes to u.
inline void Dct32Lanes(__m128* x, __m128* u) {
    const float(*c)[4] = T().dctLanes;
    DctSplitTwiceLanes<32>(x, u, c, c + 16);
    DctSplitTwiceLanes<8>(u, x, c + 24, c + 28);
    DctSplit2Join4Lanes(x, c[30]);
    DctJoinLanes<8>(x, u);
    DctJoinLanes<16>(u, x);
    DctJoinLanes<32>(x, u);
}

// ---- Hybrid filter bank on lanes ----------------------------------------------

// The 36-point transform of one lane group (inputs x[t] at base + 4t),
// windowed, overlap-added with hist (same layout); output to out.
// The fast form computes the 18 sums as a DCT-IV: inputs scaled by
// 1 / (2 cos((2k + 1) pi / 72)), an 18-point DCT-II, neighbours added.
template <class L, bool kFast = false>
void LongTransform(const float* in, const float* window, float* hist, float* out) {
    const Tables& t = T();
    L x[18];
    L y[18];
    if (kFast) {
#pragma GCC unroll 18
        for (uint32_t k = 0; k < 18; ++k)
            x[k] = LoadLane<L>(in + 4 * k) * t.imdct36Pre[k];
        L z[18];
        Dct<L, 18>::Run(x, z);
#pragma GCC unroll 17
        for (uint32_t p = 0; p < 17; ++p)
            y[p] = z[p] + z[p + 1];
        y[17] = z[17];
    } else {
        for (uint32_t k = 0; k < 18; ++k)
            x[k] = LoadLane<L>(in + 4 * k);
        // Every output's sum runs over k in order; the outputs advance side
        // by side so their sums do not wait on one another.
        for (uint32_t p = 0; p < 18; ++p)
            y[p] = x[0] * t.imdct36[p][0];
        for (uint32_t k = 1; k < 18; ++k)
            for (uint32_t p = 0; p < 18; ++p)
                y[p] = y[p] + x[k] * t.imdct36[p][k];
    }
    // x_i = y[i + 9] (i < 9), -y[26 - i] (9 <= i < 27), -y[i - 27].
#pragma GCC unroll 18
    for (uint32_t i = 0; i < 18; ++i) {
        const L v = i < 9 ? y[i + 9] : -y[26 - i];
        StoreLane(out + 4 * i, v * window[i] + LoadLane<L>(hist + 4 * i));
    }
#pragma GCC unroll 18
    for (uint32_t i = 18; i < 36; ++i) {
        const L v = i < 27 ? -y[26 - i] : -y[i - 27];
        StoreLane(hist + 4 * (i - 18), v * window[i]);
    }
}

template <class L> void ShortTransform(const float* in, float* hist, float* out) {
    const Tables& t = T();
    L z[36];
    for (uint32_t i = 0; i < 36; ++i)
        z[i] = ZeroLane<L>();
    for (uint32_t w = 0; w < 3; ++w) {
        L x[6];
#pragma GCC unroll 6
        for (uint32_t k = 0; k < 6; ++k)
            x[k] = LoadLane<L>(in + 4 * (3 * k + w));
        L y[6];
#pragma GCC unroll 6
        for (uint32_t p = 0; p < 6; ++p) {
            L acc = x[0] * t.imdct12[p][0];
#pragma GCC unroll 5
            for (uint32_t k = 1; k < 6; ++k)
                acc = acc + x[k] * t.imdct12[p][k];
            y[p] = acc;
        }
#pragma GCC unroll 12
        for (uint32_t i = 0; i < 12; ++i) {
            const L v = i < 3 ? y[i + 3] : (i < 9 ? -y[8 - i] : -y[i - 9]);
            z[6 + 6 * w + i] = z[6 + 6 * w + i] + v * t.window12[i];
        }
    }
#pragma GCC unroll 18
    for (uint32_t i = 0; i < 18; ++i) {
        StoreLane(out + 4 * i, z[i] + LoadLane<L>(hist + 4 * i));
        StoreLane(hist + 4 * i, z[18 + i]);
    }
}

// One group of four subbands (72 values in the four-subband layout).
template <class L, bool kFast = false>
void HybridGroup(const float* in, float* hist, float* out, uint32_t kind, uint32_t blockType) {
    const Tables& t = T();
    constexpr uint32_t kLanes = sizeof(L) / sizeof(float);
    for (uint32_t s = 0; s < 4; s += kLanes) {
        if (kind == 2)
            ShortTransform<L>(in + s, hist + s, out + s);
        else
            LongTransform<L, kFast>(in + s, t.window36[blockType & 3u], hist + s, out + s);
    }
}

// The mixed group: subbands 0 and 1 long (normal window), 2 and 3 short.
void HybridMixedGroup(const float* in, float* hist, float* out) {
    const Tables& t = T();
    alignas(16) float longOut[72], longHist[72], shortOut[72], shortHist[72];
    std::memcpy(longHist, hist, sizeof longHist);
    std::memcpy(shortHist, hist, sizeof shortHist);
    for (uint32_t s = 0; s < 2; ++s)
        LongTransform<float>(in + s, t.window36[0], longHist + s, longOut + s);
    for (uint32_t s = 2; s < 4; ++s)
        ShortTransform<float>(in + s, shortHist + s, shortOut + s);
    for (uint32_t i = 0; i < 72; ++i) {
        const bool isLong = (i & 3u) < 2;
        out[i] = isLong ? longOut[i] : shortOut[i];
        hist[i] = isLong ? longHist[i] : shortHist[i];
    }
}

// ---- Synthesis ---------------------------------------------------------------

constexpr uint32_t kRingStride = 36; // 32 DCT values, a zero, padding

// Window of one slot: 32 samples from the 16 ring slots, newest at pos.
void WindowScalar(const float* ring, uint32_t pos, float* out) {
    const Tables& t = T();
    for (uint32_t j = 0; j < 32; ++j) {
        float acc = 0.0f;
        for (uint32_t n = 0; n < 16; ++n) {
            const float* u = ring + ((pos + n) & 15u) * kRingStride;
            uint32_t idx;
            if (n & 1u)
                idx = j <= 16 ? 16 - j : j - 16;
            else
                idx = j < 16 ? 16 + j : 48 - j;
            acc = acc + t.synthesisWindow[n][j] * u[idx];
        }
        out[j] = acc;
    }
}

inline __m128 Reverse(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Lanes in ring order need no shuffle: each output group sums the slots
// whose taps run upwards and, apart, those whose taps run downwards (loaded
// upwards, so their lanes come out reversed, against a window stored
// reversed); one reversal joins the two. Every sum runs over the slots by
// age, so the samples do not depend on where the ring starts; two pointers
// walk the even and the odd ages, each wrapping once.
// The four floats from p + 1 on, from the groups at p and p + 4.
inline __m128 LoadAcross(const float* p) {
    const __m128i low = _mm_castps_si128(_mm_loadu_ps(p)), high = _mm_castps_si128(_mm_loadu_ps(p + 4));
    return _mm_castsi128_ps(_mm_or_si128(_mm_srli_si128(low, 4), _mm_slli_si128(high, 12)));
}

void WindowVector(const float* ring, uint32_t pos, float* out) {
    const Tables& t = T();
    const float* const end = ring + 16 * kRingStride;
    const float* const firstEven = ring + pos * kRingStride;
    const float* const firstOdd = ring + ((pos + 1u) & 15u) * kRingStride;
    for (uint32_t q = 0; q < 4; ++q) {
        __m128 upLow = _mm_setzero_ps(), downLow = _mm_setzero_ps();
        __m128 upHigh = _mm_setzero_ps(), downHigh = _mm_setzero_ps();
        const float* u = firstEven;
        const float* o = firstOdd;
        // Walked afresh for every group: kept from one group to the next,
        // the sixteen pointers would go to the stack and be loaded back.
        asm("" : "+r"(u), "+r"(o));
        const float* w = t.synthesisRows[0];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < 16; n += 2) {
            upLow = _mm_add_ps(upLow, _mm_mul_ps(_mm_load_ps(w + 4 * q), _mm_loadu_ps(u + 16 + 4 * q)));
            // The newest slot was stored just now in groups of four: a load
            // across two of them would wait for the stores to complete, so
            // it takes the two groups and shifts them together.
            const __m128 down = n == 0 ? LoadAcross(u + 28 - 4 * q) : _mm_loadu_ps(u + 29 - 4 * q);
            downHigh = _mm_add_ps(downHigh, _mm_mul_ps(_mm_load_ps(w + 16 + 4 * q), down));
            downLow =
                _mm_add_ps(downLow, _mm_mul_ps(_mm_load_ps(w + 32 + 4 * q), _mm_loadu_ps(o + 13 - 4 * q)));
            upHigh = _mm_add_ps(upHigh, _mm_mul_ps(_mm_load_ps(w + 48 + 4 * q), _mm_loadu_ps(o + 4 * q)));
            w += 64;
            u += 2 * kRingStride;
            o += 2 * kRingStride;
            if (u >= end) u -= 16 * kRingStride;
            if (o >= end) o -= 16 * kRingStride;
        }
        _mm_storeu_ps(out + 4 * q, _mm_add_ps(upLow, Reverse(downLow)));
        _mm_storeu_ps(out + 16 + 4 * q, _mm_add_ps(upHigh, Reverse(downHigh)));
    }
}

int16_t Saturate16(int32_t v) {
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

int16_t ToFixed(float v) {
    float s = v * 16384.0f;
    if (!(s >= -32768.0f)) s = -32768.0f; // also NaN
    if (s > 32767.0f) s = 32767.0f;
    return int16_t(std::lrint(s));
}

// One slot of 16-bit subband values: the matrix DCT with 16-bit cosines
// (scale 2^14) and the window D * 16384; samples saturated to 16 bits.
// Kept out of line: inlined into the channel's synthesis, its loops share
// that function's few registers and run slower.
__attribute__((noinline)) void SynthesizeFixedSlot(const int16_t* slot, int16_t* ring, uint32_t pos,
                                                   float* out) {
    const Tables& t = T();
    int16_t* u = ring + pos * kRingStride;
    for (uint32_t m = 0; m < 32; ++m) {
        uint32_t sum = 0; // summed in 32 bits, wrapping
        for (uint32_t k = 0; k < 32; ++k)
            sum += uint32_t(int32_t(t.dctFixed[m][k]) * int32_t(slot[k]));
        u[m] = Saturate16(int32_t(sum) >> 14);
    }
    u[32] = 0;
    for (uint32_t j = 0; j < 32; ++j) {
        uint32_t acc = 0;
        for (uint32_t n = 0; n < 16; ++n) {
            const int16_t* r = ring + ((pos + n) & 15u) * kRingStride;
            uint32_t idx;
            if (n & 1u)
                idx = j <= 16 ? 16 - j : j - 16;
            else
                idx = j < 16 ? 16 + j : 48 - j;
            acc += uint32_t(int32_t(t.synthesisWindowFixed[n][j]) * int32_t(r[idx]));
        }
        out[j] = float(Saturate16(int32_t(acc) >> 13));
    }
}

// The float synthesis of a granule from the four-subband layout: 18 slots
// of 32 samples. Lanes of the vector path carry four slots at once.
// kCount (2 or 4) slots of the four-subband layout from groups, side by
// side on the lanes of the 32-point DCT.
// The first slot is even: the odd subbands (lanes 1 and 3) of the odd
// slots have their signs inverted on the way in.
template <uint32_t kCount>
void SynthesizeSlotsVector(const float* groups, float* ring, uint8_t* position, float* out) {
    __m128 s[32], u[32];
    const __m128 zero = _mm_setzero_ps();
    const __m128 oddSigns = _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000u), 0, int32_t(0x80000000u), 0));
    for (uint32_t g = 0; g < 8; ++g) {
        const float* p = groups + g * 72;
        __m128 r0 = _mm_load_ps(p), r1 = _mm_xor_ps(_mm_load_ps(p + 4), oddSigns);
        __m128 r2 = kCount > 2 ? _mm_load_ps(p + 8) : zero,
               r3 = kCount > 3 ? _mm_xor_ps(_mm_load_ps(p + 12), oddSigns) : zero;
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        s[4 * g] = r0;
        s[4 * g + 1] = r1;
        s[4 * g + 2] = r2;
        s[4 * g + 3] = r3;
    }
    Dct32Lanes(s, u);
    alignas(16) float slots[4][32];
    for (uint32_t q = 0; q < 8; ++q) {
        __m128 r0 = u[4 * q], r1 = u[4 * q + 1], r2 = u[4 * q + 2], r3 = u[4 * q + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(slots[0] + 4 * q, r0);
        _mm_store_ps(slots[1] + 4 * q, r1);
        if (kCount > 2) {
            _mm_store_ps(slots[2] + 4 * q, r2);
            _mm_store_ps(slots[3] + 4 * q, r3);
        }
    }
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t pos = (*position + 15u) & 15u;
        *position = uint8_t(pos);
        std::memcpy(ring + pos * kRingStride, slots[i], 32 * sizeof(float));
        WindowVector(ring, pos, out + i * 32);
    }
}

// ---- The synthesis on eight lanes (AVX2) -------------------------------------
//
// Eight slots side by side through the same 32-point DCT and each slot's
// window with eight outputs per step: every lane takes the operations of
// the four-lane path in the same order, so the samples are the same.
#define L3_WIDE __attribute__((target("avx2")))

template <uint32_t N> L3_WIDE inline void DctJoinWide(const __m256* in, __m256* out) {
#pragma GCC unroll 32
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t base = (i / (N / 2)) * N, m = i % (N / 2);
        out[base + 2 * m] = in[base + m];
        out[base + 2 * m + 1] = m + 1 < N / 2 ? _mm256_add_ps(in[base + N / 2 + m], in[base + N / 2 + m + 1])
                                              : in[base + N / 2 + m];
    }
}

template <uint32_t N>
L3_WIDE inline void DctSplitTwiceWide(const __m256* in, __m256* out, const float (*c)[4],
                                      const float (*half)[4]) {
#pragma GCC unroll 32
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t base = (i / (N / 4)) * N, k = i % (N / 4);
        const __m256 s0 = in[base + k], s1 = in[base + N - 1 - k];
        const __m256 s2 = in[base + N / 2 - 1 - k], s3 = in[base + N / 2 + k];
        const __m256 a0 = _mm256_add_ps(s0, s1),
                     b0 = _mm256_mul_ps(_mm256_sub_ps(s0, s1), _mm256_set1_ps(c[k][0]));
        const __m256 a1 = _mm256_add_ps(s2, s3),
                     b1 = _mm256_mul_ps(_mm256_sub_ps(s2, s3), _mm256_set1_ps(c[N / 2 - 1 - k][0]));
        const __m256 h = _mm256_set1_ps(half[k][0]);
        out[base + k] = _mm256_add_ps(a0, a1);
        out[base + N / 4 + k] = _mm256_mul_ps(_mm256_sub_ps(a0, a1), h);
        out[base + N / 2 + k] = _mm256_add_ps(b0, b1);
        out[base + N / 2 + N / 4 + k] = _mm256_mul_ps(_mm256_sub_ps(b0, b1), h);
    }
}

L3_WIDE inline void DctSplit2Join4Wide(__m256* x, float c2) {
    const __m256 c = _mm256_set1_ps(c2);
#pragma GCC unroll 8
    for (uint32_t base = 0; base < 32; base += 4) {
        const __m256 t0 = _mm256_add_ps(x[base], x[base + 1]);
        const __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(x[base], x[base + 1]), c);
        const __m256 t2 = _mm256_add_ps(x[base + 2], x[base + 3]);
        const __m256 t3 = _mm256_mul_ps(_mm256_sub_ps(x[base + 2], x[base + 3]), c);
        x[base] = t0;
        x[base + 1] = _mm256_add_ps(t2, t3);
        x[base + 2] = t1;
        x[base + 3] = t3;
    }
}

L3_WIDE inline void Dct32Wide(__m256* x, __m256* u) {
    const float(*c)[4] = T().dctLanes;
    DctSplitTwiceWide<32>(x, u, c, c + 16);
    DctSplitTwiceWide<8>(u, x, c + 24, c + 28);
    DctSplit2Join4Wide(x, c[30][0]);
    DctJoinWide<8>(x, u);
    DctJoinWide<16>(u, x);
    DctJoinWide<32>(x, u);
}

L3_WIDE inline __m256 Reverse8(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight floats from two groups of four: the newest slot was stored in
// groups of four just now, and a load across two of them would wait for
// the stores to complete.
L3_WIDE inline __m256 JoinGroups(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
// The four floats from p + 1 on, from the groups at p and p + 4.
L3_WIDE inline __m128 AcrossGroups(const float* p) {
    return _mm_castsi128_ps(
        _mm_alignr_epi8(_mm_castps_si128(_mm_loadu_ps(p + 4)), _mm_castps_si128(_mm_loadu_ps(p)), 4));
}

// The windows of two slots at once: the older one, just stored at pos, and
// the newer one, still in `newest` (36 floats, a zero at 32), which goes to
// pos - 1 when both are done. The newer slot's age n + 1 is the older
// one's age n, so each row's taps are loaded once for both.
L3_WIDE void WindowPairWide(const float* ring, uint32_t pos, const float* newest, float* out) {
    const Tables& t = T();
    const float* const end = ring + 16 * kRingStride;
    for (uint32_t p = 0; p < 2; ++p) {
        __m256 upLow = _mm256_setzero_ps(), downLow = _mm256_setzero_ps();
        __m256 upHigh = _mm256_setzero_ps(), downHigh = _mm256_setzero_ps();
        __m256 upLow2 = _mm256_setzero_ps(), downLow2 = _mm256_setzero_ps();
        __m256 upHigh2 = _mm256_setzero_ps(), downHigh2 = _mm256_setzero_ps();
        const float* u = ring + pos * kRingStride;                // the older slot's even ages
        const float* o = ring + ((pos + 1u) & 15u) * kRingStride; // its odd ages
        const float* e = newest;                                  // the newer slot's even ages
        asm("" : "+r"(u), "+r"(o), "+r"(e));
        const float* w = t.synthesisRowsWide[0];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < 16; n += 2) {
            // The slot at pos and the newest were stored in groups of four
            // just now: their loads join groups (see JoinGroups).
            const __m256 wUp = _mm256_load_ps(w + 8 * p), wDown = _mm256_load_ps(w + 16 + 8 * p);
            const __m256 wOddDown = _mm256_load_ps(w + 32 + 8 * p), wOddUp = _mm256_load_ps(w + 48 + 8 * p);
            const __m256 uUp = n == 0 ? JoinGroups(_mm_loadu_ps(u + 16 + 8 * p), _mm_loadu_ps(u + 20 + 8 * p))
                                      : _mm256_loadu_ps(u + 16 + 8 * p);
            const __m256 uDown = n == 0
                                     ? JoinGroups(AcrossGroups(u + 24 - 8 * p), AcrossGroups(u + 28 - 8 * p))
                                     : _mm256_loadu_ps(u + 25 - 8 * p);
            const __m256 eUp = n == 0 ? JoinGroups(_mm_loadu_ps(e + 16 + 8 * p), _mm_loadu_ps(e + 20 + 8 * p))
                                      : _mm256_loadu_ps(e + 16 + 8 * p);
            const __m256 eDown = n == 0
                                     ? JoinGroups(AcrossGroups(e + 24 - 8 * p), AcrossGroups(e + 28 - 8 * p))
                                     : _mm256_loadu_ps(e + 25 - 8 * p);
            const __m256 uOddDown =
                n == 0 ? JoinGroups(AcrossGroups(u + 8 - 8 * p), AcrossGroups(u + 12 - 8 * p))
                       : _mm256_loadu_ps(u + 9 - 8 * p);
            const __m256 uOddUp = n == 0 ? JoinGroups(_mm_loadu_ps(u + 8 * p), _mm_loadu_ps(u + 4 + 8 * p))
                                         : _mm256_loadu_ps(u + 8 * p);
            upLow = _mm256_add_ps(upLow, _mm256_mul_ps(wUp, uUp));
            downHigh = _mm256_add_ps(downHigh, _mm256_mul_ps(wDown, uDown));
            downLow = _mm256_add_ps(downLow, _mm256_mul_ps(wOddDown, _mm256_loadu_ps(o + 9 - 8 * p)));
            upHigh = _mm256_add_ps(upHigh, _mm256_mul_ps(wOddUp, _mm256_loadu_ps(o + 8 * p)));
            upLow2 = _mm256_add_ps(upLow2, _mm256_mul_ps(wUp, eUp));
            downHigh2 = _mm256_add_ps(downHigh2, _mm256_mul_ps(wDown, eDown));
            downLow2 = _mm256_add_ps(downLow2, _mm256_mul_ps(wOddDown, uOddDown));
            upHigh2 = _mm256_add_ps(upHigh2, _mm256_mul_ps(wOddUp, uOddUp));
            w += 64;
            e = o;
            u += 2 * kRingStride;
            o += 2 * kRingStride;
            if (u >= end) u -= 16 * kRingStride;
            if (o >= end) o -= 16 * kRingStride;
        }
        _mm256_storeu_ps(out + 8 * p, _mm256_add_ps(upLow, Reverse8(downLow)));
        _mm256_storeu_ps(out + 16 + 8 * p, _mm256_add_ps(upHigh, Reverse8(downHigh)));
        _mm256_storeu_ps(out + 32 + 8 * p, _mm256_add_ps(upLow2, Reverse8(downLow2)));
        _mm256_storeu_ps(out + 48 + 8 * p, _mm256_add_ps(upHigh2, Reverse8(downHigh2)));
    }
}

// kCount (2 or 8) slots, the first even, of the four-subband layout from
// groups; the lanes of the missing slots carry zeros.
template <uint32_t kCount>
L3_WIDE void SynthesizeSlotsWide(const float* groups, float* ring, uint8_t* position, float* out) {
    __m256 s[32], u[32];
    // The odd subbands of the odd slots: lanes 5 and 7 of each eight.
    const __m256 oddSigns =
        _mm256_castsi256_ps(_mm256_set_epi32(int32_t(0x80000000u), 0, int32_t(0x80000000u), 0, 0, 0, 0, 0));
    for (uint32_t g = 0; g < 8; ++g) {
        const float* p = groups + g * 72;
        const __m256 zero = _mm256_setzero_ps();
        const __m256 a = _mm256_xor_ps(_mm256_loadu_ps(p), oddSigns);
        const __m256 b = kCount > 2 ? _mm256_xor_ps(_mm256_loadu_ps(p + 8), oddSigns) : zero;
        const __m256 c = kCount > 2 ? _mm256_xor_ps(_mm256_loadu_ps(p + 16), oddSigns) : zero;
        const __m256 d = kCount > 2 ? _mm256_xor_ps(_mm256_loadu_ps(p + 24), oddSigns) : zero;
        // Slots 0-3 on the low halves, 4-7 on the high ones, then each
        // half's four by four transposed.
        const __m256 x0 = _mm256_permute2f128_ps(a, c, 0x20), x1 = _mm256_permute2f128_ps(a, c, 0x31);
        const __m256 x2 = _mm256_permute2f128_ps(b, d, 0x20), x3 = _mm256_permute2f128_ps(b, d, 0x31);
        const __m256 t0 = _mm256_unpacklo_ps(x0, x1), t1 = _mm256_unpackhi_ps(x0, x1);
        const __m256 t2 = _mm256_unpacklo_ps(x2, x3), t3 = _mm256_unpackhi_ps(x2, x3);
        s[4 * g] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * g + 1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        s[4 * g + 2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * g + 3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    Dct32Wide(s, u);
    // The slots as the ring holds them: 32 values, a zero, padding.
    alignas(32) float slots[8][kRingStride];
    for (uint32_t q = 0; q < 8; ++q) {
        const __m256 t0 = _mm256_unpacklo_ps(u[4 * q], u[4 * q + 1]),
                     t1 = _mm256_unpackhi_ps(u[4 * q], u[4 * q + 1]);
        const __m256 t2 = _mm256_unpacklo_ps(u[4 * q + 2], u[4 * q + 3]),
                     t3 = _mm256_unpackhi_ps(u[4 * q + 2], u[4 * q + 3]);
        const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        for (uint32_t i = 0; i < 4; ++i) {
            _mm_store_ps(slots[i] + 4 * q, _mm256_castps256_ps128(r[i]));
            _mm_store_ps(slots[i + 4] + 4 * q, _mm256_extractf128_ps(r[i], 1));
        }
    }
    for (uint32_t i = 0; i < kCount; ++i)
        _mm_store_ps(slots[i] + 32, _mm_setzero_ps());
    for (uint32_t i = 0; i < kCount; i += 2) {
        const uint32_t pos = (*position + 15u) & 15u;
        const uint32_t next = (pos + 15u) & 15u;
        *position = uint8_t(next);
        float* slot = ring + pos * kRingStride;
        for (uint32_t k = 0; k < 32; k += 4)
            _mm_storeu_ps(slot + k, _mm_load_ps(slots[i] + k));
        WindowPairWide(ring, pos, slots[i + 1], out + i * 32);
        slot = ring + next * kRingStride;
        for (uint32_t k = 0; k < 32; k += 4)
            _mm_storeu_ps(slot + k, _mm_load_ps(slots[i + 1] + k));
    }
}

// The vector path inverts the frequencies of the odd slots as it loads
// them; the scalar path takes them inverted.
void SynthesizeGranuleFloat(const float* groups, float* ring, uint8_t* position, float* out, bool vector) {
    if (!vector) {
        for (uint32_t slot = 0; slot < 18; ++slot) {
            float s[32], u[32];
            for (uint32_t sb = 0; sb < 32; ++sb)
                s[sb] = groups[(sb >> 2) * 72 + slot * 4 + (sb & 3u)];
            Dct<float, 32>::Run(s, u);
            const uint32_t pos = (*position + 15u) & 15u;
            *position = uint8_t(pos);
            std::memcpy(ring + pos * kRingStride, u, sizeof u);
            WindowScalar(ring, pos, out + slot * 32);
        }
        return;
    }
    if (HasWideVectorUnit()) {
        for (uint32_t first = 0; first < 16; first += 8)
            SynthesizeSlotsWide<8>(groups + first * 4, ring, position, out + first * 32);
        SynthesizeSlotsWide<2>(groups + 16 * 4, ring, position, out + 16 * 32);
        return;
    }
    for (uint32_t first = 0; first < 16; first += 4)
        SynthesizeSlotsVector<4>(groups + first * 4, ring, position, out + first * 32);
    SynthesizeSlotsVector<2>(groups + 16 * 4, ring, position, out + 16 * 32);
}

// ---- Bits --------------------------------------------------------------------

// Loads bits up to the count asked, zero bits past the limit.
inline void Need(BitReader& b, int32_t n, const uint8_t* limit) {
    while (b.mCount < n)
        b.LoadByte(limit);
}

// FillBefore, with the bytes taken four at a time while four lie before
// the limit. The word's bits past the ones counted are those of the bytes
// that follow, in their places, so loading those bytes again later ORs in
// the same bits.
inline void FillFast(BitReader& b, const uint8_t* limit) {
    const uint8_t* const end = limit < b.mEnd ? limit : b.mEnd;
    if (b.mCount >= 0 && b.mPast == 0 && end - b.mRead >= 4) {
        if (b.mCount < 24) {
            uint32_t w;
            std::memcpy(&w, b.mRead, sizeof w);
            b.mBuffer |= __builtin_bswap32(w) >> b.mCount;
            const int32_t bytes = (31 - b.mCount) >> 3;
            b.mRead += bytes;
            b.mCount += 8 * bytes;
        }
        return;
    }
    b.FillBefore(limit);
}

inline uint32_t TakeBits(BitReader& b, uint32_t n, const uint8_t* limit) {
    Need(b, int32_t(n), limit);
    const uint32_t v = b.mBuffer >> (32 - n);
    b.mBuffer <<= n;
    b.mCount -= int32_t(n);
    return v;
}

inline uint32_t TakeBit(BitReader& b, const uint8_t* limit) {
    if (b.mCount < 1) b.LoadByte(limit);
    const uint32_t v = b.mBuffer >> 31;
    b.mBuffer <<= 1;
    b.mCount -= 1;
    return v;
}

// A 64-bit window over the same bits: one refill of eight bytes serves a
// whole pair or quadruple. Only bytes before the limit are counted, and the
// word's bytes at or past it are zeros, so nothing past the limit stays in
// the window (zeros are what a later load would give there). Where fewer
// bits than a step may take are left, the careful reader goes on. It takes
// over a reader's state and gives it back at the same bit position.
struct WideBits {
    const uint8_t* p; // next byte not yet counted
    uint64_t buf;     // cnt valid bits from bit 63 down; below them the next bytes' bits or zeros
    int32_t cnt;

    // The reader must hold no bytes past its end (mPast 0) and no debt of
    // bits (mCount >= 0).
    explicit WideBits(const BitReader& b) : p(b.mRead), buf(uint64_t(b.mBuffer) << 32), cnt(b.mCount) {}
    // Eight bytes may be read from p (the reader's end bounds the data).
    bool Readable(const BitReader& b) const { return b.mEnd - p >= 8; }
    // Tops the window up from the bytes before limit: 56 bits or more
    // unless the limit is near.
    void Refill(const uint8_t* limit) {
        const ptrdiff_t before = limit - p;
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w = __builtin_bswap64(w);
        ptrdiff_t take = (63 - cnt) >> 3;
        if (before < 8) {
            w = before > 0 ? w & (~uint64_t(0) << (64 - 8 * before)) : 0;
            if (take > before) take = before > 0 ? before : 0;
        }
        buf |= w >> cnt;
        p += take;
        cnt += int32_t(8 * take);
    }
    uint32_t Take(uint32_t n) { // 1 <= n <= 32
        const uint32_t v = uint32_t(buf >> (64 - n));
        buf <<= n;
        cnt -= int32_t(n);
        return v;
    }
    // The reader at this position: whole bytes not yet used go back.
    void Back(BitReader& b) const {
        const int32_t bytes = cnt >> 3;
        b.mRead = p - bytes;
        b.mBuffer = uint32_t(buf >> 32);
        b.mCount = cnt - 8 * bytes;
        b.mPast = 0;
    }
};

inline uint32_t WalkTree(BitReader& b, const int16_t* p, const uint8_t* limit) {
    int32_t v;
    while ((v = *p++) < 0) {
        if (b.mCount < 1) b.LoadByte(limit);
        if (b.mBuffer & 0x80000000u) p -= v;
        b.mBuffer <<= 1;
        b.mCount -= 1;
    }
    return uint32_t(v);
}

} // namespace

float ExactPower43(uint32_t x) {
    return x < kExactPowers ? T().pow43[x] : float(std::pow(double(x), 4.0 / 3.0));
}

// ---- Frame reader ------------------------------------------------------------

Layer3FrameReader::Layer3FrameReader(Layer3Variant variant, const Layer3Memory* memory)
    : mScfsi(&mScfsiFlags[0][0]), mMemory(memory), mVariant(variant) {
    for (uint32_t k = 0; k < 9; ++k)
        mRequant[k] = &kRequantPolynomials[k];
    (void)T();
}

Layer3FrameReader::~Layer3FrameReader() {
    ReleaseSynthesisHistory();
}

void* Layer3FrameReader::AllocateBlock(uint32_t bytes, const char* name) {
    void* block = nullptr;
    if (mMemory && mMemory->mAllocate)
        block = mMemory->mAllocate(bytes, name);
    else if (System* system = GetAudioSystem())
        block = system->Allocate(bytes, name, 16);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void Layer3FrameReader::FreeBlock(void* block) {
    if (!block) return;
    if (mMemory && mMemory->mFree)
        mMemory->mFree(block);
    else if (System* system = GetAudioSystem())
        system->Free(block);
}

uint32_t Layer3FrameReader::SynthesisBytes(uint32_t channels) const {
    return channels * (mFixedSynthesis ? kSynthesisHistoryFixedBytes : kSynthesisHistoryFloatBytes);
}

bool Layer3FrameReader::AllocSynthesisHistory(uint32_t channels) {
    ReleaseSynthesisHistory();
    mFixedSynthesis = (mVariant != Layer3Variant::kC && HasMmx()) ? 1 : 0;
    mSynthesisHistory =
        AllocateBlock(SynthesisBytes(channels), mFixedSynthesis ? "PolySynthHistoryS" : "PolySynthHistoryF");
    mHistoryChannels = mSynthesisHistory ? uint8_t(channels) : 0;
    return mSynthesisHistory != nullptr;
}

void Layer3FrameReader::ReleaseSynthesisHistory() {
    FreeBlock(mSynthesisHistory);
    mSynthesisHistory = nullptr;
    mHistoryChannels = 0;
}

void Layer3FrameReader::ClearSynthesis() {
    if (mSynthesisHistory) std::memset(mSynthesisHistory, 0, SynthesisBytes(mHistoryChannels));
    mSynthPosition[0] = mSynthPosition[1] = 1;
}

uint32_t Layer3FrameReader::LimitBits() const {
    const uint64_t bits = uint64_t(mDataEnd - mFrameStart) * 8u;
    return bits > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bits);
}

namespace {

constexpr uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// kbit/s by [LSF][layer - 1][index].
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

} // namespace

int32_t Layer3FrameReader::ParseHeader(uint32_t header) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return -1;
    const uint32_t layerCode = (header >> 17) & 3u;
    if (layerCode == 0) return -1;
    const uint32_t bitrateIndex = (header >> 12) & 15u;
    if (bitrateIndex == 15) return -1;
    mMpeg25 = ((header >> 20) & 1u) ? 0 : 1;
    mVersionBit = uint8_t((header >> 19) & 1u);
    mLsf = mVersionBit ? 0 : 1;
    mLayer = uint8_t(4 - layerCode);
    mProtectionBit = uint8_t((header >> 16) & 1u);
    mBitrateIndex = uint8_t(bitrateIndex);
    const uint32_t rateIndex = (header >> 10) & 3u;
    mRateRow = uint8_t(rateIndex + (mLsf ? (mMpeg25 ? 6u : 3u) : 0u));
    mPadding = uint8_t((header >> 9) & 1u);
    mMode = uint8_t((header >> 6) & 3u);
    mModeExtension = uint8_t((header >> 4) & 3u);
    mFlagBits[0] = uint8_t((header >> 3) & 1u);
    mFlagBits[1] = uint8_t((header >> 2) & 1u);
    mChannels = mMode == 3 ? 1 : 2;
    if (bitrateIndex == 0) return -1;
    // Sample-rate index 3 names no rate: such a frame is refused rather
    // than decoded at a neighbouring row's rate.
    if (rateIndex == 3) return -1;
    mBandRow = mRateRow;
    mSampleRate = mSampleRateCopy = kRates[mRateRow];
    mBitrate = kBitrates[mLsf][mLayer - 1][bitrateIndex];
    uint32_t length;
    if (mLayer == 1)
        length = (12000u * mBitrate / mSampleRate + mPadding) * 4u;
    else {
        length = 144000u * mBitrate / mSampleRate;
        if (mLayer == 3 && mLsf) length /= 2;
        length += mPadding;
    }
    mFrameLength = length - 4;
    mSamplesPerFrame = uint16_t(mLayer == 1 ? 384 : (mLayer == 3 && mLsf ? 576 : 1152));
    return mSamplesPerFrame;
}

int32_t Layer3FrameReader::BeginFrame(const uint8_t* data) {
    if (!data || !mDataEnd || mDataEnd - data < 4) return -1;
    if (mFrameBegun) ReleaseSynthesisHistory();
    mFrameBegun = 1;
    mReadPointer = mFrameStart = data;
    const uint32_t header =
        (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    if (ParseHeader(header) < 0) return -1;
    if (!AllocSynthesisHistory(mChannels)) return -1;
    ResetGranule();
    mDataStart = mReadPointer;
    mBits.Reset(mReadPointer, mDataEnd);
    return 0;
}

int32_t Layer3FrameReader::SetDataPosition(const uint8_t* p) {
    mReadPointer = mFrameStart = mDataStart = p;
    mBits.Reset(p, mDataEnd);
    return 0;
}

int32_t Layer3FrameReader::ResetGranule() {
    mSamplesPerFrame = uint16_t(mLsf ? 576 : 1152);
    mSynthPosition[0] = mSynthPosition[1] = 1;
    return 0;
}

// ---- Granule decoding ----------------------------------------------------------

Layer3Decoder::Layer3Decoder(Layer3Variant variant, const Layer3Memory* memory)
    : Layer3FrameReader(variant, memory) {}

Layer3Decoder::~Layer3Decoder() {
    FreeBlock(mHybridHistory);
    mHybridHistory = nullptr;
}

bool Layer3Decoder::AllocateHistories(uint32_t channels) {
    if (!AllocSynthesisHistory(channels)) return false;
    FreeBlock(mHybridHistory);
    mHybridHistory = AllocateBlock(channels * kHybridHistoryBytes, "MP3HybridHistory");
    ClearSynthesis();
    return mHybridHistory != nullptr;
}

bool Layer3Decoder::EnsureHybridHistory() {
    if (mHybridHistory) return true;
    const uint32_t channels = mHistoryChannels ? mHistoryChannels : 2u;
    mHybridHistory = AllocateBlock(channels * kHybridHistoryBytes, "MP3HybridHistory");
    return mHybridHistory != nullptr;
}

bool Layer3Decoder::ReadSideInfo(BitReader& bits, uint32_t granule, bool scfsi) {
    const uint32_t channels = mChannels;
    if (!mLsf && scfsi) {
        if (granule == 1)
            for (uint32_t ch = 0; ch < channels; ++ch)
                for (uint32_t i = 0; i < 4; ++i)
                    mScfsiFlags[ch][i] = uint8_t(bits.ReadBits(1));
    }
    const uint32_t g = mLsf ? 0 : (granule & 1u);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        Layer3GranuleInfo& gi = mGranule[ch][g];
        // The fields come in runs of at most 24 bits, each read from a
        // window filled four bytes at a time.
        FillFast(bits, bits.mEnd);
        gi.part2_3_length = uint16_t(bits.ReadBits(12));
        gi.big_values = uint16_t(bits.ReadBits(9));
        FillFast(bits, bits.mEnd);
        gi.global_gain = uint8_t(bits.ReadBits(8));
        gi.scalefac_compress = uint16_t(bits.ReadBits(mLsf ? 9 : 4));
        gi.window_switching_flag = uint8_t(bits.ReadBits(1));
        FillFast(bits, bits.mEnd);
        if (gi.window_switching_flag) {
            gi.block_type = uint8_t(bits.ReadBits(2));
            gi.mixed_block_flag = uint8_t(bits.ReadBits(1));
            gi.table_select[0] = uint8_t(bits.ReadBits(5));
            gi.table_select[1] = uint8_t(bits.ReadBits(5));
            gi.table_select[2] = 0;
            for (uint32_t w = 0; w < 3; ++w)
                gi.subblock_gain[w] = uint8_t(bits.ReadBits(3));
        } else {
            for (uint32_t r = 0; r < 3; ++r)
                gi.table_select[r] = uint8_t(bits.ReadBits(5));
            gi.region0_count = uint8_t(bits.ReadBits(4));
            gi.region1_count = uint8_t(bits.ReadBits(3));
            gi.block_type = 0;
            gi.mixed_block_flag = 0;
            gi.subblock_gain[0] = gi.subblock_gain[1] = gi.subblock_gain[2] = 0;
        }
        if (!mLsf) gi.preflag = uint8_t(bits.ReadBits(1));
        gi.scalefac_scale = bits.ReadBits(1);
        gi.count1table_select = uint8_t(bits.ReadBits(1));
        if (gi.window_switching_flag) {
            if (gi.block_type == 0) return false;
            gi.region0_count = (gi.block_type == 2 && !gi.mixed_block_flag) ? 8 : 7;
            gi.region1_count = uint8_t(mLsf ? 13 : 20 - gi.region0_count);
        }
    }
    return true;
}

void Layer3Decoder::ReadScaleFactors(BitReader& bits, uint32_t ch, uint32_t granule) {
    const Layer3GranuleInfo& gi = mGranule[ch][granule & 1u];
    int16_t* sf = mScaleFactors[ch];
    const uint32_t slen1 = kSlen[0][gi.scalefac_compress & 15u];
    const uint32_t slen2 = kSlen[1][gi.scalefac_compress & 15u];
    auto get = [&](uint32_t n) -> int16_t { return n ? int16_t(bits.ReadBits(n)) : int16_t(0); };
    if (gi.window_switching_flag && gi.block_type == 2) {
        uint32_t firstShort = 0;
        if (gi.mixed_block_flag) {
            for (uint32_t b = 0; b < 8; ++b)
                sf[b] = get(slen1);
            for (uint32_t b = 8; b < 23; ++b)
                sf[b] = 0;
            firstShort = 3;
        } else {
            for (uint32_t b = 0; b < 23; ++b)
                sf[b] = 0;
        }
        for (uint32_t b = 0; b < firstShort; ++b)
            for (uint32_t w = 0; w < 3; ++w)
                sf[kShortScaleFactorBase + w * 13 + b] = 0;
        for (uint32_t b = firstShort; b < 12; ++b)
            for (uint32_t w = 0; w < 3; ++w)
                sf[kShortScaleFactorBase + w * 13 + b] = get(b < 6 ? slen1 : slen2);
        for (uint32_t w = 0; w < 3; ++w)
            sf[kShortScaleFactorBase + w * 13 + 12] = 0;
        return;
    }
    static const uint8_t kGroupStart[5] = {0, 6, 11, 16, 21};
    for (uint32_t group = 0; group < 4; ++group) {
        if (granule == 1 && mScfsiFlags[ch][group]) continue;
        const uint32_t n = group < 2 ? slen1 : slen2;
        // A group takes at most 6 x 4 bits: with 24 bits in the window its
        // reads load no byte one at a time.
        FillFast(bits, bits.mEnd);
        for (uint32_t b = kGroupStart[group]; b < kGroupStart[group + 1]; ++b)
            sf[b] = get(n);
    }
    sf[21] = sf[22] = 0;
}

void Layer3Decoder::ReadScaleFactorsLsf(BitReader& bits, uint32_t ch, bool intensityChannel) {
    Layer3GranuleInfo& gi = mGranule[ch][0];
    uint32_t len[4] = {0, 0, 0, 0};
    uint32_t row = 0;
    const uint32_t sc = gi.scalefac_compress;
    if (intensityChannel) {
        const uint32_t s = sc >> 1;
        if (s < 180) {
            len[0] = s / 36;
            len[1] = (s % 36) / 6;
            len[2] = (s % 36) % 6;
            row = 3;
        } else if (s < 244) {
            const uint32_t d = s - 180;
            len[0] = (d >> 4) & 3u;
            len[1] = (d >> 2) & 3u;
            len[2] = d & 3u;
            row = 4;
        } else if (s < 255) {
            const uint32_t d = s - 244;
            len[0] = d / 3;
            len[1] = d % 3;
            row = 5;
        } else {
            row = 3;
        }
        gi.preflag = 0;
    } else {
        if (sc < 400) {
            len[0] = (sc >> 4) / 5;
            len[1] = (sc >> 4) % 5;
            len[2] = (sc >> 2) & 3u;
            len[3] = sc & 3u;
            row = 0;
            gi.preflag = 0;
        } else if (sc < 500) {
            const uint32_t d = (sc - 400) >> 2;
            len[0] = d / 5;
            len[1] = d % 5;
            len[2] = (sc - 400) & 3u;
            row = 1;
            gi.preflag = 0;
        } else {
            const uint32_t d = (sc - 500) & 511u;
            len[0] = d / 3;
            len[1] = d % 3;
            row = 2;
            gi.preflag = 1;
        }
    }
    const uint32_t kind =
        (gi.window_switching_flag && gi.block_type == 2) ? (gi.mixed_block_flag ? 2u : 1u) : 0u;
    int16_t values[45] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t count = kNrOfSfb[row][kind][i];
        for (uint32_t j = 0; j < count && n < 45; ++j, ++n)
            values[n] = len[i] ? int16_t(bits.ReadBits(len[i])) : int16_t(0);
    }
    int16_t* sf = mScaleFactors[ch];
    std::memset(sf, 0, sizeof(mScaleFactors[ch]));
    if (kind == 0) {
        for (uint32_t b = 0; b < 21; ++b)
            sf[b] = values[b];
    } else if (kind == 1) {
        for (uint32_t b = 0; b < 12; ++b)
            for (uint32_t w = 0; w < 3; ++w)
                sf[kShortScaleFactorBase + w * 13 + b] = values[3 * b + w];
    } else {
        for (uint32_t b = 0; b < 6; ++b)
            sf[b] = values[b];
        for (uint32_t b = 3; b < 12; ++b)
            for (uint32_t w = 0; w < 3; ++w)
                sf[kShortScaleFactorBase + w * 13 + b] = values[6 + 3 * (b - 3) + w];
    }
}

namespace {

// x^(4/3) of large values through the queue: four at a time on the vector
// unit, the rest one by one, with the same arithmetic.
struct LargeQueue {
    uint16_t line[32];
    uint16_t x[32];
    uint32_t count = 0;
};

void RequantizeLarge(LargeQueue& q, float* lines, bool vector) {
    uint32_t i = 0;
    if (vector) {
        for (; i + 4 <= q.count; i += 4) {
            alignas(16) float c0[4], c1[4], c2[4], c3[4], xs[4], r[4];
            for (uint32_t k = 0; k < 4; ++k) {
                const RequantPolynomial& p = kRequantPolynomials[RequantRecordIndex(q.x[i + k])];
                c0[k] = p.c0;
                c1[k] = p.c1;
                c2[k] = p.c2;
                c3[k] = p.c3;
                xs[k] = float(q.x[i + k]);
            }
            const __m128 x = _mm_load_ps(xs);
            const __m128 x2 = _mm_mul_ps(x, x);
            const __m128 x3 = _mm_mul_ps(x2, x);
            __m128 v = _mm_add_ps(_mm_load_ps(c0), _mm_mul_ps(_mm_load_ps(c1), x));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(c2), x2));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(c3), x3));
            _mm_store_ps(r, v);
            for (uint32_t k = 0; k < 4; ++k)
                lines[q.line[i + k]] *= r[k];
        }
    }
    for (; i < q.count; ++i)
        lines[q.line[i]] *= RequantizeWithRecord(q.x[i]);
    q.count = 0;
}

} // namespace

uint32_t Layer3Decoder::DecodeHuffman(BitReader& reader, const uint8_t* base, uint32_t ch, uint32_t granule,
                                      float* lines, uint32_t part2Start) {
    // A local copy of the window stays in registers across the stores into
    // lines; it goes back to the caller's reader at the end.
    BitReader bits = reader;
    const Tables& t = T();
    const Layer3GranuleInfo& gi = mGranule[ch][mLsf ? 0 : (granule & 1u)];
    const BandRow& row = kBandRows[BandRowIndex()];
    const uint32_t end = part2Start + gi.part2_3_length;
    // A byte that starts before the end may be loaded; none after it.
    const uint64_t limitBytes = (uint64_t(end) + 7u) / 8u;
    const uint32_t available = uint32_t(bits.mEnd - base);
    const uint8_t* limit = base + (limitBytes < available ? uint32_t(limitBytes) : available);
    const float gain = t.gain[gi.global_gain];
    const Layer3Variant variant = mVariant;
    const bool vector = variant == Layer3Variant::kB && HasVectorUnit();

    const uint32_t bigValues = gi.big_values > 288 ? 288u : gi.big_values;
    const uint32_t bigLines = bigValues * 2;
    uint32_t region1, region2;
    if (gi.window_switching_flag && gi.block_type == 2) {
        // Short band 3's first line: 36 at every rate but 8000 Hz.
        region1 = row.mShort3[3];
        region2 = kGranuleLines;
    } else {
        const uint32_t b1 = gi.region0_count + 1u;
        const uint32_t b2 = gi.region0_count + gi.region1_count + 2u;
        region1 = row.mLong[b1 > 22 ? 22 : b1];
        region2 = row.mLong[b2 > 22 ? 22 : b2];
    }
    const uint32_t regionEnd[3] = {region1 < bigLines ? region1 : bigLines,
                                   region2 < bigLines ? region2 : bigLines, bigLines};
    LargeQueue queue;
    uint32_t line = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        const uint32_t stop = regionEnd[r];
        if (line >= stop) continue;
        const uint32_t table = gi.table_select[r] & 31u;
        const HuffmanTable& h = kHuffmanTables[table];
        if (!h.mTree) {
            for (; line < stop; ++line)
                lines[line] = 0.0f;
            continue;
        }
        const uint32_t linbits = h.mLinbits;
        const uint32_t* lookup = t.lookup[table];
        // The pairs well before the limit through the 64-bit window, the
        // same bits to the same values; the rest as below.
        if (variant != Layer3Variant::kB && bits.mCount >= 0 && bits.mPast == 0) {
            WideBits w(bits);
            // A pair takes at most 19 bits of code and twice 13 linbits and
            // a sign.
            for (; line < stop && w.Readable(bits); line += 2) {
                w.Refill(limit);
                if (w.cnt < 47) break;
                uint32_t xy;
                const uint32_t e = lookup[uint32_t(w.buf >> 56)];
                if (e & kBranch) {
                    w.buf <<= 8;
                    w.cnt -= 8;
                    const int16_t* q = h.mTree + (e & 0xFFFFu);
                    int32_t v;
                    while ((v = *q++) < 0) {
                        if (w.buf >> 63) q -= v;
                        w.buf <<= 1;
                        --w.cnt;
                    }
                    xy = uint32_t(v);
                } else {
                    const uint32_t len = e >> 16;
                    w.buf <<= len;
                    w.cnt -= int32_t(len);
                    xy = e & 0xFFFFu;
                }
                const uint32_t xv[2] = {xy >> 4, xy & 15u};
                if (linbits == 0 || (xv[0] < 15 && xv[1] < 15)) {
                    const uint32_t hasX = xv[0] != 0, hasY = xv[1] != 0;
                    const uint32_t signX = uint32_t(w.buf >> 63) & hasX;
                    w.buf <<= hasX;
                    const uint32_t signY = uint32_t(w.buf >> 63) & hasY;
                    w.buf <<= hasY;
                    w.cnt -= int32_t(hasX + hasY);
                    const float vx = gain * t.pow43[xv[0]], vy = gain * t.pow43[xv[1]];
                    uint32_t wx, wy;
                    std::memcpy(&wx, &vx, sizeof wx);
                    std::memcpy(&wy, &vy, sizeof wy);
                    wx |= signX << 31;
                    wy |= signY << 31;
                    std::memcpy(lines + line, &wx, sizeof wx);
                    std::memcpy(lines + line + 1, &wy, sizeof wy);
                    continue;
                }
                for (uint32_t k = 0; k < 2; ++k) {
                    // x is at most 15 + 8191, inside the table; a zero takes
                    // no sign bit and comes out +0.
                    uint32_t x = xv[k];
                    if (x == 15) x += w.Take(linbits);
                    const uint32_t has = x != 0;
                    const uint32_t sign = uint32_t(w.buf >> 63) & has;
                    w.buf <<= has;
                    w.cnt -= int32_t(has);
                    const float v =
                        x < 32 || variant == Layer3Variant::kA ? gain * t.pow43[x] : gain * EvaluateRecord(x);
                    uint32_t bitsOf;
                    std::memcpy(&bitsOf, &v, sizeof bitsOf);
                    bitsOf |= sign << 31;
                    std::memcpy(lines + line + k, &bitsOf, sizeof bitsOf);
                }
            }
            w.Back(bits);
        }
        for (; line < stop; line += 2) {
            FillFast(bits, limit);
            uint32_t xy;
            // The first-level look-up takes the same bits as the walk from
            // the root (variant B walks the trees).
            if (variant != Layer3Variant::kB) {
                const uint32_t e = lookup[bits.mBuffer >> 24];
                if (e & kBranch) {
                    bits.mBuffer <<= 8;
                    bits.mCount -= 8;
                    xy = WalkTree(bits, h.mTree + (e & 0xFFFFu), limit);
                } else {
                    const uint32_t len = e >> 16;
                    Need(bits, int32_t(len), limit);
                    bits.mBuffer <<= len;
                    bits.mCount -= int32_t(len);
                    xy = e & 0xFFFFu;
                }
            } else {
                xy = WalkTree(bits, h.mTree, limit);
            }
            if (linbits == 0 || ((xy >> 4) < 15 && (xy & 15u) < 15)) {
                // No escape: both values come from the power table and
                // their sign bits follow the code word; zeros take none.
                const uint32_t x = xy >> 4, y = xy & 15u;
                const uint32_t hasX = x != 0, hasY = y != 0;
                // Only bits that are taken may be loaded: a byte past the
                // limit loads as zeros, which must not stay in the window.
                const int32_t signs = int32_t(hasX + hasY);
                if (signs) Need(bits, signs, limit);
                const uint32_t signX = (bits.mBuffer >> 31) & hasX;
                bits.mBuffer <<= hasX;
                const uint32_t signY = (bits.mBuffer >> 31) & hasY;
                bits.mBuffer <<= hasY;
                bits.mCount -= signs;
                const float vx = gain * t.pow43[x], vy = gain * t.pow43[y];
                uint32_t wx, wy;
                std::memcpy(&wx, &vx, sizeof wx);
                std::memcpy(&wy, &vy, sizeof wy);
                wx |= signX << 31;
                wy |= signY << 31;
                std::memcpy(lines + line, &wx, sizeof wx);
                std::memcpy(lines + line + 1, &wy, sizeof wy);
                continue;
            }
            uint32_t xv[2] = {xy >> 4, xy & 15u};
            for (uint32_t k = 0; k < 2; ++k) {
                uint32_t x = xv[k];
                float v = 0.0f;
                if (x) {
                    // Up to 14 bits follow: four bytes at a time where they
                    // lie before the limit, not one by one.
                    FillFast(bits, limit);
                    if (x == 15 && linbits) x += TakeBits(bits, linbits, limit);
                    const bool negative = TakeBit(bits, limit) != 0;
                    if (x < 32 || variant == Layer3Variant::kA) {
                        v = gain * (x < kExactPowers ? t.pow43[x] : ExactPower43(x));
                    } else if (variant == Layer3Variant::kC) {
                        v = gain * EvaluateRecord(x);
                    } else {
                        // The line holds the gain until the queue multiplies it.
                        lines[line + k] = negative ? -gain : gain;
                        queue.line[queue.count] = uint16_t(line + k);
                        queue.x[queue.count] = uint16_t(x);
                        if (++queue.count == 32) RequantizeLarge(queue, lines, vector);
                        continue;
                    }
                    if (negative) v = -v;
                }
                lines[line + k] = v;
            }
        }
    }
    if (queue.count) RequantizeLarge(queue, lines, vector);

    // Count-one region.
    const uint32_t select = gi.count1table_select & 1u;
    // One lookup on the next 10 bits gives a quadruple's code, its values
    // and their signs: bits 8-11 the bits taken, two bits per value from
    // bit 6 down (0 zero, 1 plus, 2 minus).
    const uint16_t* quad = t.quad[select];
    // gain * 1 and gain * -1 are gain and -gain exactly, gain * 0 is +0.
    const __m128 gains = _mm_set1_ps(gain);
    bool quadruples = false;
    if (bits.mCount >= 0 && bits.mPast == 0) {
        WideBits w(bits);
        // A quadruple takes at most 10 bits.
        while (line < kGranuleLines && w.Readable(bits) &&
               uint32_t(w.p - base) * 8u - uint32_t(w.cnt) < end) {
            w.Refill(limit);
            if (w.cnt < 10) break;
            if (select == 0) {
                // Table A codes a quadruple of zeros as a single 1 bit, with
                // no signs: a run of them is stored at once, each one
                // starting before the end and below line 576 as above.
                const uint32_t position = uint32_t(w.p - base) * 8u - uint32_t(w.cnt);
                uint32_t run = uint32_t(std::countl_one(w.buf));
                run = std::min({run, uint32_t(w.cnt), end - position, (kGranuleLines - line + 3u) / 4u});
                if (run > 0) {
                    for (uint32_t k = 0; k < run; ++k)
                        _mm_storeu_ps(lines + line + 4 * k, _mm_setzero_ps());
                    line += 4 * run;
                    w.buf <<= run;
                    w.cnt -= int32_t(run);
                    quadruples = true;
                    continue;
                }
            }
            const uint32_t e = quad[uint32_t(w.buf >> 54)];
            const uint32_t len = e >> 8;
            w.buf <<= len;
            w.cnt -= int32_t(len);
            _mm_storeu_ps(lines + line, _mm_mul_ps(gains, _mm_load_ps(t.quadSigns[e & 0xFFu])));
            line += 4;
            quadruples = true;
        }
        w.Back(bits);
    }
    while (line < kGranuleLines && bits.Position(base) < end) {
        FillFast(bits, limit);
        uint32_t e = quad[bits.mBuffer >> 22];
        const int32_t len = int32_t(e >> 8);
        if (bits.mCount < len) {
            // The signs reached past the window: load them and look again.
            Need(bits, len, limit);
            e = quad[bits.mBuffer >> 22];
        }
        bits.mBuffer <<= len;
        bits.mCount -= len;
        _mm_storeu_ps(lines + line, _mm_mul_ps(gains, _mm_load_ps(t.quadSigns[e & 0xFFu])));
        line += 4;
        quadruples = true;
    }
    const uint32_t position = bits.Position(base);
    if (position > end) {
        if (quadruples) line -= 4;
        bits.SeekTo(base, end);
    } else if (position < end) {
        bits.SeekTo(base, end);
    }
    if (line > kGranuleLines) line = kGranuleLines;
    // The caller's buffer is aligned to 16 bytes: the lines past the last
    // decoded one go to zero four at a time from the first multiple of four.
    uint32_t i = line;
    for (; i < kGranuleLines && (i & 3u); ++i)
        lines[i] = 0.0f;
    std::memset(lines + i, 0, (kGranuleLines - i) * sizeof(float));
    reader = bits;
    return line;
}

namespace {

// Multiplies a band by 2^(-k/2); a multiplier of 1.0 leaves it untouched.
void ScaleBand(const Tables& t, float* lines, uint32_t first, uint32_t count, uint32_t k, uint32_t coded) {
    if (k == 0) return;
    const float m = t.scaleMultiplier[k < kScaleMultipliers ? k : kScaleMultipliers - 1];
    const uint32_t end = first + count < coded ? first + count : coded;
    for (uint32_t i = first; i < end; ++i)
        lines[i] *= m;
}

} // namespace

void Layer3Decoder::ApplyScaleFactors(uint32_t ch, uint32_t granule, float* lines,
                                      uint32_t codedLines) const {
    const uint32_t coded = codedLines < kGranuleLines ? codedLines : kGranuleLines;
    const Tables& t = T();
    const Layer3GranuleInfo& gi = mGranule[ch][mLsf ? 0 : (granule & 1u)];
    const BandRow& row = kBandRows[BandRowIndex()];
    const int16_t* sf = mScaleFactors[ch];
    const uint32_t shift = gi.scalefac_scale & 1u;
    static const uint8_t kNoPretab[22] = {};
    const uint8_t* pretab = gi.preflag ? kPretab : kNoPretab;
    auto shortBands = [&](uint32_t firstBand) {
        for (uint32_t b = firstBand; b < 13 && row.mShort3[b] < coded; ++b) {
            const uint32_t start3 = row.mShort3[b];
            const uint32_t width = (row.mShort3[b + 1] - start3) / 3;
            for (uint32_t w = 0; w < 3; ++w) {
                const uint32_t k = (uint32_t(sf[kShortScaleFactorBase + w * 13 + b] & 0x7F) << shift) +
                                   4u * gi.subblock_gain[w];
                ScaleBand(t, lines, start3 + w * width, width, k, coded);
            }
        }
    };
    if (gi.window_switching_flag && gi.block_type == 2) {
        if (gi.mixed_block_flag) {
            const uint32_t longBands = mLsf ? 6 : 8;
            for (uint32_t b = 0; b < longBands; ++b) {
                const uint32_t k = uint32_t((sf[b] & 0x7F) + pretab[b]) << shift;
                ScaleBand(t, lines, row.mLong[b], row.mLong[b + 1] - row.mLong[b], k, coded);
            }
            shortBands(3);
        } else {
            shortBands(0);
        }
        return;
    }
    for (uint32_t b = 0; b < 22 && row.mLong[b] < coded; ++b) {
        const uint32_t k = uint32_t((sf[b] & 0x7F) + pretab[b]) << shift;
        ScaleBand(t, lines, row.mLong[b], row.mLong[b + 1] - row.mLong[b], k, coded);
    }
}

void Layer3Decoder::ProcessStereo(uint32_t granule, float* left, float* right) const {
    const Tables& t = T();
    const uint32_t g = mLsf ? 0 : (granule & 1u);
    const Layer3GranuleInfo& gi = mGranule[0][g];
    const bool ms = mMode == 1 && (mModeExtension & 2u);
    const bool is = mMode == 1 && (mModeExtension & 1u);
    constexpr float kRoot = 0.70710677f;
    if (!is) {
        if (!ms) return;
        uint32_t i = 0;
        if ((mVariant != Layer3Variant::kA || FastFloatForms()) && HasVectorUnit()) {
            const __m128 c = _mm_set1_ps(kRoot);
            for (; i < kGranuleLines; i += 4) {
                const __m128 m = _mm_load_ps(left + i), s = _mm_load_ps(right + i);
                _mm_store_ps(left + i, _mm_mul_ps(_mm_add_ps(m, s), c));
                _mm_store_ps(right + i, _mm_mul_ps(_mm_sub_ps(m, s), c));
            }
        }
        for (; i < kGranuleLines; ++i) {
            const float m = left[i], s = right[i];
            left[i] = (m + s) * kRoot;
            right[i] = (m - s) * kRoot;
        }
        return;
    }
    const BandRow& row = kBandRows[BandRowIndex()];
    const int16_t* sf = mScaleFactors[1];
    uint8_t position[kGranuleLines];
    std::memset(position, 7, sizeof position);
    auto setLong = [&](uint32_t b, uint32_t p) {
        for (uint32_t i = row.mLong[b]; i < row.mLong[b + 1]; ++i)
            position[i] = uint8_t(p);
    };
    // Long bands above the one holding the last non-zero line below `limitLine`.
    auto longPart = [&](uint32_t lastBand, uint32_t limitLine) {
        int32_t top = -1;
        for (int32_t i = int32_t(limitLine) - 1; i >= 0; --i)
            if (right[i] != 0.0f) {
                top = i;
                break;
            }
        uint32_t start = 0;
        if (top >= 0) {
            uint32_t b = 0;
            while (b < 22 && row.mLong[b + 1] <= uint32_t(top))
                ++b;
            start = b + 1;
        }
        for (uint32_t b = start; b <= lastBand && b < 21; ++b)
            setLong(b, uint32_t(sf[b] & 0x1F));
        return start;
    };
    if (gi.window_switching_flag && gi.block_type == 2) {
        const uint32_t firstShort = gi.mixed_block_flag ? 3 : 0;
        bool aboveTwo = false;
        for (uint32_t w = 0; w < 3; ++w) {
            int32_t topBand = -1;
            for (int32_t b = 12; b >= 0 && topBand < 0; --b) {
                const uint32_t start3 = row.mShort3[b];
                const uint32_t width = (row.mShort3[b + 1] - start3) / 3;
                const uint32_t first = start3 + w * width;
                for (uint32_t i = first; i < first + width; ++i)
                    if (right[i] != 0.0f) {
                        topBand = b;
                        break;
                    }
            }
            if (topBand > 2) aboveTwo = true;
            uint32_t start = topBand >= 0 ? uint32_t(topBand) + 1 : 0;
            if (start < firstShort) start = firstShort;
            for (uint32_t b = start; b < 13; ++b) {
                const uint32_t p = uint32_t(sf[kShortScaleFactorBase + w * 13 + (b < 12 ? b : 11)] & 0x1F);
                const uint32_t start3 = row.mShort3[b];
                const uint32_t width = (row.mShort3[b + 1] - start3) / 3;
                const uint32_t first = start3 + w * width;
                for (uint32_t i = first; i < first + width; ++i)
                    position[i] = uint8_t(p);
            }
        }
        if (gi.mixed_block_flag && !aboveTwo) {
            const uint32_t longBands = mLsf ? 6 : 8;
            longPart(longBands - 1, row.mLong[longBands]);
        }
    } else {
        const uint32_t start = longPart(20, kGranuleLines);
        if (start <= 21)
            for (uint32_t i = row.mLong[21]; i < kGranuleLines; ++i)
                position[i] = uint8_t(sf[20] & 0x1F);
    }
    const uint32_t scale = mGranule[0][g].scalefac_compress & 1u;
    for (uint32_t i = 0; i < kGranuleLines; ++i) {
        const uint32_t p = position[i];
        if (p != 7) {
            const float x = left[i];
            if (mLsf) {
                left[i] = x * t.lsfIs[scale][p][0];
                right[i] = x * t.lsfIs[scale][p][1];
            } else {
                left[i] = x * t.isLeft[p & 15u];
                right[i] = x * t.isRight[p & 15u];
            }
        } else if (ms) {
            const float m = left[i], s = right[i];
            left[i] = (m + s) * kRoot;
            right[i] = (m - s) * kRoot;
        }
    }
}

namespace {

// The index of the last value at or before `from` that is not zero (-1 when
// none is); four at a time once the index is a multiple of four.
int32_t LastNonZero(const float* v, int32_t from) {
    int32_t i = from;
    for (; i >= 0 && (i & 3) != 3; --i)
        if (v[i] != 0.0f) return i;
    const __m128 zero = _mm_setzero_ps();
    for (; i >= 3; i -= 4) {
        const int mask = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(v + i - 3), zero));
        if (mask) return i - 3 + (31 - __builtin_clz(uint32_t(mask)));
    }
    return -1;
}

} // namespace

void Layer3Decoder::SynthesizeChannel(uint32_t ch, uint32_t granule, float* lines, float* out,
                                      uint32_t codedLines) {
    const Tables& t = T();
    const Layer3GranuleInfo& gi = mGranule[ch][mLsf ? 0 : (granule & 1u)];
    const BandRow& row = kBandRows[BandRowIndex()];
    const bool shortBlocks = gi.window_switching_flag && gi.block_type == 2;
    const bool mixed = shortBlocks && gi.mixed_block_flag;
    // Lines from searchEnd on are zero: short blocks move lines inside their
    // band only, so for them it is the end of the last coded line's band.
    uint32_t searchEnd = codedLines < kGranuleLines ? codedLines : kGranuleLines;
    if (shortBlocks)
        for (uint32_t b = 0; b <= 13; ++b)
            if (row.mShort3[b] >= searchEnd) {
                searchEnd = row.mShort3[b];
                break;
            }
    alignas(16) float spare[kGranuleLines];
    float* buf = lines;
    if (shortBlocks) {
        // ReorderShort: the window-interleaved order; the bands past the
        // coded ones hold zeros.
        const uint32_t firstBand = mixed ? 3 : 0;
        const uint32_t copied = row.mShort3[firstBand];
        std::memcpy(spare, lines, copied * sizeof(float));
        uint32_t b = firstBand;
        for (; b < 13 && row.mShort3[b] < searchEnd; ++b) {
            const uint32_t start3 = row.mShort3[b];
            const uint32_t width = (row.mShort3[b + 1] - start3) / 3;
            for (uint32_t w = 0; w < 3; ++w)
                for (uint32_t j = 0; j < width; ++j)
                    spare[start3 + 3 * j + w] = lines[start3 + w * width + j];
        }
        if (b < 13) std::memset(spare + row.mShort3[b], 0, (kGranuleLines - row.mShort3[b]) * sizeof(float));
        buf = spare;
    }
    // ReduceAliases. A boundary whose eight lines on either side are all
    // zero stays zero, so the butterflies stop past the last coded line.
    const int32_t lastCoded = LastNonZero(buf, int32_t(searchEnd) - 1);
    uint32_t boundaries = shortBlocks ? (mixed ? 2u : 0u) : 32u;
    if (lastCoded < 0)
        boundaries = 0;
    else if (uint32_t(lastCoded + 8) / 18 + 1 < boundaries)
        boundaries = uint32_t(lastCoded + 8) / 18 + 1;
    // Four butterflies at a time: the lines below a boundary are loaded
    // upwards and reversed, so lane i holds line 18 sb - 1 - i.
    for (uint32_t sb = 1; sb < boundaries; ++sb) {
        float* below = buf + 18 * sb - 4;
        float* above = buf + 18 * sb;
        for (uint32_t i = 0; i < 8; i += 4, below -= 4, above += 4) {
            const __m128 cs = _mm_load_ps(t.aliasCs + i), ca = _mm_load_ps(t.aliasCa + i);
            const __m128 a = Reverse(_mm_loadu_ps(below)), b = _mm_loadu_ps(above);
            _mm_storeu_ps(below, Reverse(_mm_sub_ps(_mm_mul_ps(a, cs), _mm_mul_ps(b, ca))));
            _mm_storeu_ps(above, _mm_add_ps(_mm_mul_ps(b, cs), _mm_mul_ps(a, ca)));
        }
    }
    // ToSubbandGroups, into the caller's line buffer (now free).
    alignas(16) float groups[kGranuleLines];
    // Group g holds lines 72g to 72g + 71: the last group with a coded
    // line is that of the last line that is not zero (the butterflies
    // reach at most 8 lines past the last coded one).
    const int32_t lastLine = boundaries > 1 ? LastNonZero(buf, int32_t(18 * (boundaries - 1) + 7) > lastCoded
                                                                   ? int32_t(18 * (boundaries - 1) + 7)
                                                                   : lastCoded)
                                            : lastCoded;
    const int32_t lastGroup = lastLine < 0 ? -1 : lastLine / 72;
    // Groups past the last coded one hold zeros only; the hybrid bank
    // does not read them.
    for (uint32_t g = 0; int32_t(g) <= lastGroup; ++g) {
        const float* in = buf + 4 * g * 18;
        float* o = groups + g * 72;
        uint32_t tt = 0;
        if (FastFloatForms() && HasVectorUnit())
            for (; tt + 4 <= 18; tt += 4) {
                __m128 r0 = _mm_loadu_ps(in + tt), r1 = _mm_loadu_ps(in + 18 + tt);
                __m128 r2 = _mm_loadu_ps(in + 36 + tt), r3 = _mm_loadu_ps(in + 54 + tt);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(o + tt * 4, r0);
                _mm_store_ps(o + tt * 4 + 4, r1);
                _mm_store_ps(o + tt * 4 + 8, r2);
                _mm_store_ps(o + tt * 4 + 12, r3);
            }
        for (; tt < 18; ++tt)
            for (uint32_t s = 0; s < 4; ++s)
                o[tt * 4 + s] = in[s * 18 + tt];
    }
    // HybridSynthesis.
    alignas(16) float hybrid[kGranuleLines];
    if (!EnsureHybridHistory()) {
        std::memset(groups + (lastGroup + 1) * 72, 0, (7 - lastGroup) * 72 * sizeof(float));
        groups[0] = 0.0f;
        std::memcpy(hybrid, groups, sizeof hybrid);
    } else {
        float* hist = static_cast<float*>(mHybridHistory) + ch * (kHybridHistoryBytes / sizeof(float));
        const bool vector = (mVariant != Layer3Variant::kA || FastFloatForms()) && HasVectorUnit();
        const uint32_t kind = shortBlocks ? 2u : 0u;
        for (uint32_t g = 0; g < 8; ++g) {
            float* h = hist + g * 72;
            float* o = hybrid + g * 72;
            if (int32_t(g) > lastGroup) {
                // Nothing coded: the output is the history alone, and the
                // history becomes zero.
                for (uint32_t i = 0; i < 72; i += 4) {
                    __m128 v = _mm_loadu_ps(h + i);
                    // Kept a loop of vector moves: as a block copy and fill
                    // the compiler would take string instructions, slow at
                    // this size.
                    asm("" : "+x"(v));
                    _mm_store_ps(o + i, v);
                    _mm_storeu_ps(h + i, _mm_setzero_ps());
                }
                continue;
            }
            if (mixed && g == 0)
                HybridMixedGroup(groups, h, o);
            else if (vector && FastFloatForms())
                HybridGroup<F4, true>(groups + g * 72, h, o, kind, gi.block_type);
            else if (vector)
                HybridGroup<F4>(groups + g * 72, h, o, kind, gi.block_type);
            else
                HybridGroup<float>(groups + g * 72, h, o, kind, gi.block_type);
        }
    }
    // InvertFrequencies: odd slots of odd subbands (lanes 1 and 3); the
    // vector synthesis does it as it loads the slots.
    const bool vectorSynthesis =
        !mFixedSynthesis && (mVariant != Layer3Variant::kA || FastFloatForms()) && HasVectorUnit();
    const __m128 oddSigns = _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000u), 0, int32_t(0x80000000u), 0));
    if (!vectorSynthesis)
        for (uint32_t g = 0; g < 8; ++g)
            for (uint32_t tt = 1; tt < 18; tt += 2) {
                float* v = hybrid + g * 72 + tt * 4;
                _mm_store_ps(v, _mm_xor_ps(_mm_load_ps(v), oddSigns));
            }
    uint8_t* position = &mSynthPosition[ch & 1u];
    if (mFixedSynthesis) {
        int16_t* ring = static_cast<int16_t*>(mSynthesisHistory) + ch * (kSynthesisHistoryFixedBytes / 2);
        for (uint32_t slot = 0; slot < 18; ++slot) {
            // ToTimeSlotsFixed, then SynthesizeFixed.
            int16_t s[32];
            for (uint32_t sb = 0; sb < 32; ++sb)
                s[sb] = ToFixed(hybrid[(sb >> 2) * 72 + slot * 4 + (sb & 3u)]);
            const uint32_t pos = (*position + 15u) & 15u;
            *position = uint8_t(pos);
            SynthesizeFixedSlot(s, ring, pos, out + slot * 32);
        }
        return;
    }
    float* ring = static_cast<float*>(mSynthesisHistory) + ch * (kSynthesisHistoryFloatBytes / sizeof(float));
    SynthesizeGranuleFloat(hybrid, ring, position, out, vectorSynthesis);
}

bool Layer3Decoder::DecodeGranule(BitReader& bits, const uint8_t* base, uint32_t limitBits, uint32_t granule,
                                  float* const* out) {
    alignas(16) float lines[2][kGranuleLines + 4];
    uint32_t coded[2] = {kGranuleLines, kGranuleLines};
    const uint32_t channels = mChannels;
    bool ok = true;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const uint32_t part2Start = bits.Position(base);
        const Layer3GranuleInfo& gi = mGranule[ch][mLsf ? 0 : (granule & 1u)];
        if (uint64_t(part2Start) + gi.part2_3_length > limitBits) ok = false;
        if (mLsf)
            ReadScaleFactorsLsf(bits, ch, ch == 1 && (mModeExtension & 1u) && mMode == 1);
        else
            ReadScaleFactors(bits, ch, granule);
        coded[ch] = DecodeHuffman(bits, base, ch, granule, lines[ch], part2Start);
        ApplyScaleFactors(ch, granule, lines[ch], coded[ch]);
    }
    if (!ok) return false;
    if (channels == 2) {
        ProcessStereo(granule, lines[0], lines[1]);
        // Joint stereo spreads either channel's lines into the other.
        if (mMode == 1 && (mModeExtension & 3u))
            coded[0] = coded[1] = coded[0] > coded[1] ? coded[0] : coded[1];
    }
    for (uint32_t ch = 0; ch < channels; ++ch)
        SynthesizeChannel(ch, granule, lines[ch], out[ch], coded[ch]);
    return true;
}

} // namespace xj::audio::core
