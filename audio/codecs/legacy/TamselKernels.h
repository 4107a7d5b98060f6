#pragma once
// The legacy library's small numeric kernels: mix-add with a gain, the
// 16-sample gain ramp, the de-click tail, 16-bit to float conversion and
// buffer clearing. Samples are floats on the 16-bit scale. Where two forms
// exist (plain and SSE) they compute the same sums element by element, so
// they give identical results.
#include <cstdint>

// destination[i] += gain * source[i] for i < count, working from the end:
// singly until the rest is a multiple of 4, then in groups of 4.
void TamselMixAddPlain(int32_t count, float gain, const float* source, float* destination);
// The same, from the end: singly while the rest is not a multiple of 16 or
// either buffer is not 16-byte aligned there, otherwise 16 at a time.
void TamselMixAddSse(int32_t count, float gain, const float* source, float* destination);
using TamselMixAddKernel = void (*)(int32_t count, float gain, const float* source, float* destination);

// destination[k - 1] += (g0 + k * step) * source[k - 1] for k = 1 to 16,
// step = (g1 - g0) * 1/17: the 16th sample is mixed 16/17 of the way.
void TamselMixAddRamp16(float g0, float g1, const float* source, float* destination);

// The weights 16/17 down to 1/17 with which a stopped voice's last value
// fades out over the first 16 samples of the next block.
extern const float kTamselDeclickWeights[16];
// buffer[k] += *accumulator * weight[k] for k < 16; the accumulator becomes 0.
void TamselAddDeclickTail(float* accumulator, float* buffer);

// destination[i] = source[i] as a float (16-bit scale).
void TamselConvertInt16ToFloat(int32_t count, const int16_t* source, float* destination);
using TamselConvertKernel = void (*)(int32_t count, const int16_t* source, float* destination);

// Zero-fills `bytes` bytes; nothing for a negative size.
void TamselClearBuffer(void* pointer, int32_t bytes);

// Zero-fills `count` floats; nothing for a negative count.
inline void TamselClearFloats(float* out, int32_t count) {
    TamselClearBuffer(out, count * int32_t(sizeof(float)));
}
