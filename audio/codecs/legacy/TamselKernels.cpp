/*
 * Adds, ramps, converts and clears blocks of samples in the caller's buffers, keeping no state
 * between calls. The mix-adds and the conversion run from the last element down, so the odd
 * elements are dealt with first and the grouped loop ends exactly at index 0.
 */
#include "audio/codecs/legacy/TamselKernels.h"

#include <cstring>
#include <emmintrin.h>

const float kTamselDeclickWeights[16] = {
    0.9411765f,  0.88235295f, 0.8235294f, 0.7647059f,  0.7058824f,  0.64705884f, 0.5882353f,  0.5294118f,
    0.47058824f, 0.4117647f,  0.3529412f, 0.29411766f, 0.23529412f, 0.1764706f,  0.11764706f, 0.05882353f};

void TamselMixAddPlain(int32_t count, float gain, const float* source, float* destination) {
    int32_t n = count;
    // With count 10, elements 9 and 8 go singly, then 4 to 7 and 0 to 3 as groups.
    while (n > 0 && (n & 3) != 0) {
        --n;
        destination[n] += gain * source[n];
    }
    while (n > 0) {
        n -= 4;
        destination[n + 0] += gain * source[n + 0];
        destination[n + 1] += gain * source[n + 1];
        destination[n + 2] += gain * source[n + 2];
        destination[n + 3] += gain * source[n + 3];
    }
}

void TamselMixAddSse(int32_t count, float gain, const float* source, float* destination) {
    const __m128 g = _mm_set1_ps(gain);
    int32_t n = count;
    while (n > 0) {
        const bool aligned =
            ((reinterpret_cast<uintptr_t>(source) | reinterpret_cast<uintptr_t>(destination)) & 15u) == 0;
        // _mm_load_ps and _mm_store_ps need 16-byte alignment. A group spans 64 bytes, so once n
        // is a multiple of 16 its start is aligned exactly when both buffers are.
        if ((n & 15) != 0 || !aligned) {
            --n;
            destination[n] += gain * source[n];
            continue;
        }
        n -= 16;
        for (int32_t k = 0; k < 16; k += 4) {
            const __m128 s = _mm_load_ps(source + n + k);
            const __m128 d = _mm_load_ps(destination + n + k);
            _mm_store_ps(destination + n + k, _mm_add_ps(d, _mm_mul_ps(g, s)));
        }
    }
}

void TamselMixAddRamp16(float g0, float g1, const float* source, float* destination) {
    // From g0 = 0 to g1 = 17 the gains run from about 1 to 16; g1 itself is not reached.
    const float step = (g1 - g0) * 0.05882353f;
    for (int k = 1; k <= 16; ++k)
        destination[k - 1] += (g0 + float(k) * step) * source[k - 1];
}

void TamselAddDeclickTail(float* accumulator, float* buffer) {
    const float a = *accumulator;
    for (int k = 0; k < 16; ++k)
        buffer[k] += a * kTamselDeclickWeights[k];
    *accumulator = 0.0f;
}

void TamselConvertInt16ToFloat(int32_t count, const int16_t* source, float* destination) {
    int32_t n = count;
    while (n > 0 && (n & 7) != 0) {
        --n;
        destination[n] = float(source[n]);
    }
    while (n > 0) {
        n -= 8;
        for (int32_t k = 0; k < 8; ++k)
            destination[n + k] = float(source[n + k]);
    }
}

void TamselClearBuffer(void* pointer, int32_t bytes) {
    // Checked before the cast, because a negative size would become a huge size_t.
    if (pointer == nullptr || bytes <= 0) return;
    std::memset(pointer, 0, size_t(bytes));
}
