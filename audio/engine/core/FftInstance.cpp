#include "audio/engine/core/FftInstance.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace xj::audio::core {

namespace {

constexpr const char* kBlockName = "FFT instance";
constexpr float kPi = 3.1415927f;

// Twiddle e^(-2 pi i t / N) (forward) for t < N/2 from the quarter-wave
// tables cos(i pi / N), sin(i pi / N), i <= N/2.
inline void Twiddle(const float* cosine, const float* sine, uint32_t n, uint32_t t, float* c, float* s) {
    const uint32_t index = 2 * t;
    if (index <= n / 2) {
        *c = cosine[index];
        *s = sine[index];
    } else {
        *c = -sine[index - n / 2];
        *s = cosine[index - n / 2];
    }
}

// sign = -1 forward, +1 inverse.
void Transform(const FftInstance* f, float* data, float sign) {
    const uint32_t n = f->mSize;
    const uint32_t* reversal = f->BitReversal();
    // Branch-free swap: for i > j the pair was swapped already and is stored
    // back unchanged.
    auto* pairs = reinterpret_cast<uint64_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = reversal[i];
        uint64_t x, y;
        std::memcpy(&x, pairs + i, 8);
        std::memcpy(&y, pairs + j, 8);
        const uint64_t mask = uint64_t(0) - uint64_t(i < j), flip = (x ^ y) & mask;
        const uint64_t first = x ^ flip, second = y ^ flip;
        std::memcpy(pairs + i, &first, 8);
        std::memcpy(pairs + j, &second, 8);
    }
    // Length 2: (a + b, a - b), a - b as a + (-b), which is exact.
    const __m128 negateHigh = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), int(0x80000000), 0, 0));
    auto pair = [&](__m128 x) {
        return _mm_add_ps(_mm_movelh_ps(x, x), _mm_xor_ps(_mm_movehl_ps(x, x), negateHigh));
    };
    if (n < 4) {
        for (uint32_t i = 0; i < 2 * n; i += 4)
            _mm_storeu_ps(data + i, pair(_mm_loadu_ps(data + i)));
        return;
    }
    // Length 4 in the same pass: the second twiddle is -i forward, +i
    // inverse, so the fourth value (r, i) enters as (i, -r) forward and
    // (-i, r) inverse.
    const __m128 turn = sign < 0.0f ? _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, 0, 0))
                                    : _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, 0));
    for (uint32_t i = 0; i < 2 * n; i += 8) {
        float* x = data + i;
        const __m128 a = pair(_mm_loadu_ps(x));
        const __m128 b = pair(_mm_loadu_ps(x + 4));
        const __m128 t = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 1, 0)), turn);
        _mm_storeu_ps(x, _mm_add_ps(a, t));
        _mm_storeu_ps(x + 4, _mm_sub_ps(a, t));
    }
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    const __m128 negateReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
    const __m128 negateImag = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0));
    // The twiddles of butterflies k and k + 1 at a stride, as (wr, wi) pairs
    // and their swap (wi, wr); wi = sign * s is the exact negation forward.
    auto twiddles = [&](uint32_t k, uint32_t stride, __m128* w, __m128* swapped) {
        float wr0, ws0, wr1, ws1;
        Twiddle(cosine, sine, n, k * stride, &wr0, &ws0);
        Twiddle(cosine, sine, n, (k + 1) * stride, &wr1, &ws1);
        __m128 v = _mm_set_ps(ws1, wr1, ws0, wr0);
        if (sign < 0.0f) v = _mm_xor_ps(v, negateImag);
        *w = v;
        *swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    };
    // b w as (br wr + (-(bi wi)), br wi + bi wr): the scalar butterfly's
    // products and sums in the same order.
    auto rotate = [&](__m128 x, __m128 w, __m128 swapped) {
        const __m128 re = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 im = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
        return _mm_add_ps(_mm_mul_ps(re, w), _mm_xor_ps(_mm_mul_ps(im, swapped), negateReal));
    };
    uint32_t length = 8;
    // Two stages at once (lengths L and 2L) on the four values each group of
    // their butterflies shares: the same operations as two passes, with half
    // the loads and stores.
    for (; 2 * length <= n; length *= 4) {
        const uint32_t half = length / 2;
        const uint32_t stride = n / length;
        for (uint32_t k = 0; k < half; k += 2) {
            __m128 w1, s1, w2, s2, w3, s3;
            twiddles(k, stride, &w1, &s1);
            twiddles(k, stride / 2, &w2, &s2);
            twiddles(k + half, stride / 2, &w3, &s3);
            for (uint32_t start = 0; start < n; start += 2 * length) {
                float* p0 = data + 2 * (start + k);
                float* p1 = p0 + 2 * half;
                float* p2 = p0 + 2 * length;
                float* p3 = p2 + 2 * half;
                const __m128 x0 = _mm_loadu_ps(p0), x1 = _mm_loadu_ps(p1);
                const __m128 x2 = _mm_loadu_ps(p2), x3 = _mm_loadu_ps(p3);
                const __m128 r1 = rotate(x1, w1, s1), r3 = rotate(x3, w1, s1);
                const __m128 y0 = _mm_add_ps(x0, r1), y1 = _mm_sub_ps(x0, r1);
                const __m128 y2 = _mm_add_ps(x2, r3), y3 = _mm_sub_ps(x2, r3);
                const __m128 t2 = rotate(y2, w2, s2), t3 = rotate(y3, w3, s3);
                _mm_storeu_ps(p0, _mm_add_ps(y0, t2));
                _mm_storeu_ps(p2, _mm_sub_ps(y0, t2));
                _mm_storeu_ps(p1, _mm_add_ps(y1, t3));
                _mm_storeu_ps(p3, _mm_sub_ps(y1, t3));
            }
        }
    }
    if (length <= n) {
        const uint32_t half = length / 2;
        const uint32_t stride = n / length;
        for (uint32_t k = 0; k < half; k += 2) {
            __m128 w, sw;
            twiddles(k, stride, &w, &sw);
            for (uint32_t start = 0; start < n; start += length) {
                float* a = data + 2 * (start + k);
                float* b = a + 2 * half;
                const __m128 product = rotate(_mm_loadu_ps(b), w, sw);
                const __m128 y = _mm_loadu_ps(a);
                _mm_storeu_ps(b, _mm_sub_ps(y, product));
                _mm_storeu_ps(a, _mm_add_ps(y, product));
            }
        }
    }
}

// The real transforms' pre- and post-processing take four bins k ... k + 3
// and their mirrors n - k ... n - k - 3 at once, split into real and
// imaginary lanes, each bin's operations in the scalar order.
inline void Deinterleave(const float* v, __m128* re, __m128* im) {
    const __m128 lo = _mm_loadu_ps(v), hi = _mm_loadu_ps(v + 4);
    *re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    *im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void Interleave(float* v, __m128 re, __m128 im) {
    _mm_storeu_ps(v, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(v + 4, _mm_unpackhi_ps(re, im));
}
inline __m128 Reverse(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3)); }

// What both real transforms form from bins k ... k + 3 (p) and their mirrors
// (q): a = p + q and b = p - q of the real parts, e and g of the imaginary
// ones, and the products of b and e with the bins' cosines and sines.
struct MirroredBins {
    MirroredBins(const float* x, const float* cosine, const float* sine, uint32_t n, uint32_t k) {
        __m128 pr, pi, qr, qi;
        Deinterleave(x + 2 * k, &pr, &pi);
        Deinterleave(x + 2 * (n - k - 3), &qr, &qi);
        qr = Reverse(qr);
        qi = Reverse(qi);
        const __m128 c = _mm_loadu_ps(cosine + k), s = _mm_loadu_ps(sine + k);
        a = _mm_add_ps(pr, qr);
        b = _mm_sub_ps(pr, qr);
        e = _mm_add_ps(pi, qi);
        g = _mm_sub_ps(pi, qi);
        sb = _mm_mul_ps(s, b);
        ce = _mm_mul_ps(c, e);
        cb = _mm_mul_ps(c, b);
        se = _mm_mul_ps(s, e);
    }
    __m128 a, b, e, g, sb, ce, cb, se;
};

} // namespace

int FftInstance::Create(System* system, uint32_t log2Length, bool complex, Created* out) {
    out->mInstance = nullptr;
    out->mBlockSize = 0;
    const uint32_t m = complex ? log2Length : log2Length - 1;
    if (!system || log2Length == 0 || m == 0 || m > 24) return -1;
    const uint32_t n = 1u << m;
    const uint32_t k = n / 2 + 1;
    const uint32_t bytes = BlockSize(n);
    auto* f = static_cast<FftInstance*>(system->Allocate(bytes, kBlockName, 128));
    if (!f) return -1;
    f->mLog2Size = m;
    f->mTableEntries = k;
    f->mSize = n;
    f->mCosineOffset = sizeof(FftInstance);
    f->mSineOffset = f->mCosineOffset + k * 4;
    f->mBitReversalOffset = f->mSineOffset + k * 4;
    out->mInstance = f;
    out->mBlockSize = bytes;
    return 0;
}

void FftInstance::Destroy(System* system, FftInstance* instance) {
    if (system && instance) system->Free(instance);
}

void FftInstance::InitTables(FftInstance* f) {
    const uint32_t n = f->mSize;
    auto* cosine = const_cast<float*>(f->Cosine());
    auto* sine = const_cast<float*>(f->Sine());
    auto* reversal = const_cast<uint32_t*>(f->BitReversal());
    for (uint32_t i = 0; i < f->mTableEntries; ++i) {
        const float angle = float(i) * kPi / float(n);
        cosine[i] = float(std::cos(double(angle)));
        sine[i] = float(std::sin(double(angle)));
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < f->mLog2Size; ++b)
            r |= ((i >> b) & 1u) << (f->mLog2Size - 1 - b);
        reversal[i] = r;
    }
    reversal[n] = n;
    reversal[n + 1] = n + 1;
}

void FftInstance::ForwardComplex(const FftInstance* instance, float* data) {
    Transform(instance, data, -1.0f);
}

void FftInstance::InverseComplex(const FftInstance* instance, float* data) {
    Transform(instance, data, 1.0f);
}

void FftInstance::ForwardReal(const FftInstance* f, float* x) {
    const uint32_t n = f->mSize;
    Transform(f, x, -1.0f);
    x[2 * n] = x[0];
    x[2 * n + 1] = x[1];
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    uint32_t k = 0;
    const __m128 half = _mm_set1_ps(0.5f);
    // Four bins and their mirrors at a time; the middle bin and those before
    // it that are left go one by one below.
    for (; k + 4 <= n / 2; k += 4) {
        const MirroredBins m(x, cosine, sine, n, k);
        const __m128 npr = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(m.a, m.sb), m.ce), half);
        const __m128 npi = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(m.g, m.cb), m.se), half);
        const __m128 nqr = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(m.a, m.sb), m.ce), half);
        const __m128 nqi =
            _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_xor_ps(m.g, _mm_set1_ps(-0.0f)), m.cb), m.se), half);
        Interleave(x + 2 * k, npr, npi);
        Interleave(x + 2 * (n - k - 3), Reverse(nqr), Reverse(nqi));
    }
    for (; k <= n / 2; ++k) {
        float* p = x + 2 * k;
        float* q = x + 2 * (n - k);
        const float c = cosine[k], s = sine[k];
        const float a = p[0] + q[0], b = p[0] - q[0], e = p[1] + q[1], g = p[1] - q[1];
        p[0] = (a - s * b + c * e) * 0.5f;
        p[1] = (g - c * b - s * e) * 0.5f;
        q[0] = (a + s * b - c * e) * 0.5f;
        q[1] = (-g - c * b - s * e) * 0.5f;
    }
}

void FftInstance::InverseReal(const FftInstance* f, float* x) {
    const uint32_t n = f->mSize;
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    uint32_t k = 0;
    for (; k + 4 <= n / 2; k += 4) {
        const MirroredBins m(x, cosine, sine, n, k);
        Interleave(x + 2 * k, _mm_sub_ps(_mm_sub_ps(m.a, m.sb), m.ce), _mm_sub_ps(_mm_add_ps(m.cb, m.g), m.se));
        Interleave(x + 2 * (n - k - 3), Reverse(_mm_add_ps(_mm_add_ps(m.a, m.sb), m.ce)),
                   Reverse(_mm_sub_ps(_mm_sub_ps(m.cb, m.g), m.se)));
    }
    for (; k <= n / 2; ++k) {
        float* p = x + 2 * k;
        float* q = x + 2 * (n - k);
        const float c = cosine[k], s = sine[k];
        const float a = p[0] + q[0], b = p[0] - q[0], e = p[1] + q[1], g = p[1] - q[1];
        p[0] = a - s * b - c * e;
        p[1] = c * b + g - s * e;
        q[0] = a + s * b + c * e;
        q[1] = c * b - g - s * e;
    }
    Transform(f, x, 1.0f);
}

} // namespace xj::audio::core
