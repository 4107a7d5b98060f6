#pragma once
// Gain and channel-conversion kernels: scaled copy and accumulate, 64-sample
// gain ramps, conversion between the 1-, 2-, 4- and 6-channel layouts,
// interleaving for the output device and for kernels that run one stream in
// each lane, and float to 16-bit conversion.
//
// Channel orders: 1 = C; 2 = L, R; 4 = FL, FR, RL, RR; 6 = L, C, R, Ls, Rs,
// LFE. Counts are in samples. The vector paths (16-byte aligned buffers,
// counts that are multiples of 16) and the plain paths give bit-identical
// results, except FloatToInt16, which rounds to nearest on its aligned path
// and truncates on the other.
#include <array>
#include <cstdint>
#include <immintrin.h>

namespace xj::audio::core {

// ---- Vector capability --------------------------------------------------

// Set before main when the processor has CPUID with a leaf 1 reporting SSE.
// Every kernel with a vector path reads it.
extern uint8_t gVectorUnit;

// True when the vector paths are in use.
bool HasVectorUnit();
// Test hook: forces the flag; returns the previous value.
bool SetVectorUnit(bool enabled);
// Sets the flags again from the processor's answer (what start-up does).
void DetectVectorUnit();

// Set before main as well when the processor and the system also give AVX2:
// kernels with a 32-byte path take it, with results equal to those of their
// 16-byte path (the same operations on each lane, in the same order). Read
// through HasWideVectorUnit, which also needs the vector unit.
extern uint8_t gWideVectorUnit;
bool HasWideVectorUnit();
// Test hook: forces the flag; returns the previous value.
bool SetWideVectorUnit(bool enabled);

// Set before main as well when the processor and the system also give
// AVX-512 (64-byte registers): kernels with a 64-byte path take it, with
// results equal to those of their 32-byte path. Read through
// HasLongVectorUnit, which also needs the 32-byte unit.
extern uint8_t gLongVectorUnit;
bool HasLongVectorUnit();
// Test hook: forces the flag; returns the previous value.
bool SetLongVectorUnit(bool enabled);

// ---- Gain kernels -------------------------------------------------------

// destination[i] = gain * source[i]
void ScaledCopy(float* destination, const float* source, float gain, uint32_t count);
// destination[i] += gain * source[i]
void ScaledAdd(float* destination, const float* source, float gain, uint32_t count);
// buffer[i] *= gain
void ScaleInPlace(float* buffer, float gain, uint32_t count);
// destination[i] = a_gain * a[i] + b_gain * b[i]: the bits of ScaledCopy
// (destination, a, a_gain) followed by ScaledAdd(destination, b, b_gain), in
// one pass. The destination is a or b, or apart from both.
void ScaledSum(float* destination, const float* a, float aGain, const float* b, float bGain, uint32_t count);

// Samples 0-63 use g = start, start + step, ... (g advanced after each
// sample); the rest use the value reached after 64 steps. Step 0 is a plain
// ScaledCopy / ScaledAdd with the start gain. A count below 64 ramps over
// the samples given only.
constexpr uint32_t kGainRampSamples = 64;
void CopyWithGainRamp(float* destination, const float* source, float startGain, float step, uint32_t count);
void MixWithGainRamp(float* destination, const float* source, float startGain, float step, uint32_t count);

// ---- Channel conversion -------------------------------------------------

// The centre/mono fold coefficient.
constexpr float kFoldGain = 0.707f;
// The ramp divisor of MixChannelsRamped: 1/65.
constexpr float kMixRampFactor = 0.015384615f;

// The accumulation matrices: range [first, first + count) of
// ChannelMixTerms for (destination count + 6 * source count). Each term byte
// holds the destination channel (bits 5-7), the source channel (bits 2-4)
// and the coefficient index (bits 0-1) into ChannelMixCoefficients.
struct ChannelMixRange {
    uint8_t first;
    uint8_t count;
};
constexpr uint32_t kChannelMixRanges = 6 + 6 * 6 + 1;
extern const std::array<ChannelMixRange, kChannelMixRanges> ChannelMixTable;
extern const uint8_t ChannelMixTerms[];
extern const float ChannelMixCoefficients[2];

// Copy with channel conversion: every destination channel is written. Counts
// outside 1, 2, 4 and 6 copy the common channels with the gain and zero any
// further destination channels.
void ConvertChannels(float* const* destination, const float* const* source, float gain,
                     uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count);

// Accumulate with channel conversion: every matrix term adds; destination
// channels without a term keep their content. Counts outside 1, 2, 4 and 6
// add the common channels with the gain.
void MixChannels(float* const* destination, const float* const* source, float gain,
                 uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count);
// The same with each term ramped from coefficient * oldGain by
// coefficient * (newGain - oldGain) / 65 per sample over 64 samples.
void MixChannelsRamped(float* const* destination, const float* const* source, float newGain, float oldGain,
                       uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count);

// ---- Output conversion --------------------------------------------------

// Channel-major data (channel c at data + c * stride) to interleaved frames
// in device order: 2 = L, R; 4 = FL, FR, RL, RR; 6 = L, R, C, LFE, Ls, Rs.
// Channel counts other than 1, 2, 4 and 6 write nothing.
void InterleaveChannels(float* destination, const float* data, uint32_t stride, uint32_t channels,
                        uint32_t count);

// Rows side by side for kernels that run one stream in each lane: lane l of
// frame t (frames[t * lanes + l]) is rows[l][t], and back. Lanes 4 or 8;
// counts are multiples of the lane count.
void InterleaveRows(const float* const* rows, uint32_t lanes, float* frames, uint32_t count);
void DeinterleaveRows(const float* frames, uint32_t lanes, float* const* rows, uint32_t count);

// An 8 x 8 block of floats transposed in 32-byte registers: lane j of r[i]
// becomes lane i of r[j]. For kernels compiled for AVX2.
__attribute__((target("avx2"), always_inline)) inline void TransposeEight(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Each sample * 32767 to 16 bits: nearest (ties to even) when both buffers
// are 16-byte aligned and the count is a multiple of 8, else truncated
// toward zero. Callers clamp to [-1, 1] first.
void FloatToInt16(int16_t* destination, const float* source, uint32_t count);

} // namespace xj::audio::core
