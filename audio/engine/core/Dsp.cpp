/*
 * Implements small audio helpers that keep no state of their own: the stopwatch and cycle average
 * work only on the record passed in. ClampSamples picks an SSE or a scalar loop on each call.
 * VectorPow sends one element at a time through PowLane, which takes a logarithm from the float's
 * bits, scales it and builds the power back up.
 */
#include "audio/engine/core/Dsp.h"

#include "core/MemCopy.h"
#include "platform/sys/Time.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace xj::audio::core {

void* CopyBytes(void* dest, const void* src, size_t n) {
    CLib::MemCpy(dest, src, n);
    return dest;
}

void* FillBytes(void* dest, int value, size_t n) {
    CLib::MemSet(dest, value, n);
    return dest;
}

float CosFloat(float x) {
    return std::cos(x);
}

void Stopwatch::Start() {
    start = uint32_t(platform::sys::CycleCounter());
}

// Adds to the earlier total, which Start leaves alone. Unsigned subtraction survives one counter
// wrap: start 0xFFFFFFF0 and now 0x10 add 32 cycles.
void Stopwatch::Stop() {
    accumulated += uint32_t(platform::sys::CycleCounter()) - start;
}

// Only the index goes back to 0; the average and both history values stay.
void ResetHistoryIndex(CycleAverage* record) {
    record->historyIndex = 0;
}

// Integer division drops the remainder: a = 100, b = 32 gives 32 * 3 = 96. The test for b == 0
// prevents a division by zero.
uint32_t RoundDownToMultiple(uint32_t a, uint32_t b) {
    if (b == 0 || a < b) return 0;
    return b * (a / b);
}

namespace {

bool Aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

inline float ClampOne(float x, float lo, float hi) {
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

} // namespace

void ClampSamples(float* data, float lo, float hi, uint32_t n) {
    // _mm_load_ps and _mm_store_ps fault on addresses that are not 16-byte aligned, and this loop
    // has no tail, so other buffers and lengths take the scalar path.
    if (HasVectorUnit() && Aligned16(data) && (n & 15u) == 0) {
        const __m128 vlo = _mm_set1_ps(lo);
        const __m128 vhi = _mm_set1_ps(hi);
        for (uint32_t i = 0; i < n; i += 8) {
            _mm_store_ps(data + i, _mm_max_ps(_mm_min_ps(_mm_load_ps(data + i), vhi), vlo));
            _mm_store_ps(data + i + 4, _mm_max_ps(_mm_min_ps(_mm_load_ps(data + i + 4), vhi), vlo));
        }
        return;
    }
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        data[i + 0] = ClampOne(data[i + 0], lo, hi);
        data[i + 1] = ClampOne(data[i + 1], lo, hi);
        data[i + 2] = ClampOne(data[i + 2], lo, hi);
        data[i + 3] = ClampOne(data[i + 3], lo, hi);
    }
    for (; i < n; ++i)
        data[i] = ClampOne(data[i], lo, hi);
}

namespace {

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

float PowLane(float m, float invT, float t) {
    const float u = m * invT;
    // Zero has no logarithm, so it returns early, even when t is 0.
    if (u == 0.0f) return 0.0f;
    const uint32_t bits = FloatBits(u);
    // log2(u) = exponent + p(mantissa fraction).
    const float e = float(int32_t((bits >> 23) & 0xFFu) - 127);
    // Putting the mantissa under exponent field 127 gives a value in [1, 2). For u = 10 = 8 *
    // 1.25, e is 3 and f is 0.25.
    const float f = BitsFloat((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    const float f2 = f * f;
    const float f4 = f2 * f2;
    const float p =
        f4 * ((((-0.009310496f * f + 0.05206469f) * f - 0.13753124f) * f + 0.2418737f) * f - 0.34730548f) +
        ((0.4786848f * f - 0.7211659f) * f + 1.4426899f) * f;
    const float L = t * (e + p);
    // 2^L = 2^n * e^(-r), with n the integer at or just above L.
    const float rounded = std::nearbyint(L < 0.0f ? L + 0.99999994f : L);
    const float r = (rounded - L) * 0.6931472f;
    const float r2 = r * r;
    const float r4 = r2 * r2;
    const float q = r4 * (((-0.0001413161f * r + 0.001329882f) * r - 0.00830136f) * r + 0.041657347f) +
                    (((-0.1666653f * r + 0.4999999f) * r - 1.0f) * r + 1.0f);
    // 2^n built as an exponent field; beyond the field's range the result
    // is 0 or infinity rather than a wrapped exponent.
    const float biased = rounded + 127.0f;
    float scale;
    if (biased <= 0.0f)
        scale = 0.0f;
    else if (biased >= 255.0f)
        scale = INFINITY;
    else
        scale = BitsFloat(uint32_t(biased) << 23);
    const float out = q * scale;
    // The masks above dropped the sign of u, so the power was taken of its magnitude and the sign
    // is put back here.
    return u < 0.0f ? -out : out;
}

} // namespace

// Each element is read before its result is stored, so out may be the same array as m or t.
void VectorPow(const float* m, float invT, const float* t, float* out, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        out[k] = PowLane(m[k], invT, t[k]);
}

} // namespace xj::audio::core
