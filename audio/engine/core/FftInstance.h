#pragma once
// A fast Fourier transform of power-of-two length with its tables, in one
// block from the System allocator: a 24-byte header, the cosine and sine
// tables of the real post-processing and the bit-reversal table. Transforms
// are unscaled: InverseReal(ForwardReal(x)) gives 2N * x.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

struct FftInstance {
    struct Created {
        FftInstance* mInstance;
        uint32_t mBlockSize;
    };

    // l = log2 of the transform length: a real transform of 2^l samples
    // (complex size N = 2^(l - 1)), or with the complex flag a complex
    // transform of 2^l values. 0, or -1 when the allocation fails or the
    // length is outside 2 ... 2^24 (out cleared). The tables still need
    // InitTables.
    static int Create(System* system, uint32_t log2Length, bool complex, Created* out);
    static void Destroy(System* system, FftInstance* instance);
    static void InitTables(FftInstance* instance);

    // In place on N interleaved complex values: X[k] = sum x[n] e^(-2 pi i nk/N).
    static void ForwardComplex(const FftInstance* instance, float* data);
    // The same with e^(+2 pi i nk/N).
    static void InverseComplex(const FftInstance* instance, float* data);
    // 2N real samples (room for 2N + 2 floats) become the N + 1 bins 0 ... N
    // of their real DFT, as interleaved complex values.
    static void ForwardReal(const FftInstance* instance, float* buffer);
    // The N + 1 bins back to 2N real samples, multiplied by 2N.
    static void InverseReal(const FftInstance* instance, float* buffer);

    static uint32_t BlockSize(uint32_t complexSize) {
        return (complexSize + 2 * (complexSize / 2 + 1) + 8) * 4;
    }

    const float* Cosine() const { return reinterpret_cast<const float*>(Base() + mCosineOffset); }
    const float* Sine() const { return reinterpret_cast<const float*>(Base() + mSineOffset); }
    const uint32_t* BitReversal() const {
        return reinterpret_cast<const uint32_t*>(Base() + mBitReversalOffset);
    }

    uint32_t mLog2Size;
    uint32_t mTableEntries;
    uint32_t mSize;
    uint32_t mCosineOffset;
    uint32_t mSineOffset;
    uint32_t mBitReversalOffset;

private:
    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(FftInstance) == 24);

} // namespace xj::audio::core
