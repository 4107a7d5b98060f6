/*
 * Checks the FFT instance against transforms summed directly in double precision and by going
 * forward and back. An instance is created in one block of memory, its tables are then filled, and
 * after that the transforms work in place on the caller's floats. Neither direction divides by the
 * length, so a round trip returns the input times the number of points. The fixture keeps the
 * instances and destroys them while the system they came from still exists.
 */
#include "audio/engine/core/FftInstance.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace dsp_test;

namespace {

class Fft : public DspRig {
protected:
    // Create lays out the block and InitTables fills it, and both must come before a transform. A
    // helper that returns a value cannot use ASSERT, hence the EXPECT.
    FftInstance* MakeFft(uint32_t log2Length, bool complex) {
        FftInstance::Created created{};
        EXPECT_EQ(FftInstance::Create(system, log2Length, complex, &created), 0);
        FftInstance::InitTables(created.mInstance);
        made.push_back(created.mInstance);
        return created.mInstance;
    }
    void TearDown() override {
        // Before the base TearDown, since Destroy still needs the system.
        for (FftInstance* f : made)
            FftInstance::Destroy(system, f);
        DspRig::TearDown();
    }
    std::vector<FftInstance*> made;
};

TEST_F(Fft, SizesTablesAndBlock) {
    FftInstance::Created created{};
    ASSERT_EQ(FftInstance::Create(system, 9, false, &created), 0);
    FftInstance* f = created.mInstance;
    made.push_back(f);
    // 2^9 = 512 real samples are handled as 256 complex points. The quarter-wave tables need 256 /
    // 2 + 1 = 129 entries, with both ends included.
    EXPECT_EQ(f->mSize, 256u);
    EXPECT_EQ(f->mTableEntries, 129u);
    // 24 bytes, two tables of 129 * 4 = 516 bytes, and 258 * 4 = 1032 bytes for the bit reversal:
    // 24 + 1032 + 1032 = 2088.
    EXPECT_EQ(created.mBlockSize, 2088u);
    EXPECT_EQ(f->mCosineOffset, 24u);
    EXPECT_EQ(f->mSineOffset, 24u + 129u * 4u);
    EXPECT_EQ(f->mBitReversalOffset, 24u + 2u * 129u * 4u);
    FftInstance::InitTables(f);
    EXPECT_EQ(f->Cosine()[0], 1.0f);
    EXPECT_EQ(f->Sine()[128], 1.0f);
    // Index 1 reversed in 8 bits is 128. The two entries past the 256 points stand for themselves.
    EXPECT_EQ(f->BitReversal()[1], 128u);
    EXPECT_EQ(f->BitReversal()[256], 256u);
    EXPECT_EQ(f->BitReversal()[257], 257u);

    FftInstance* c = MakeFft(9, true);
    // A complex transform is not halved, so the size is the full 2^9.
    EXPECT_EQ(c->mSize, 512u);
}

TEST_F(Fft, ForwardRealEqualsTheDirectTransform) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t l : {3u, 6u, 9u}) {
        FftInstance* f = MakeFft(l, false);
        const uint32_t samples = 1u << l;
        // The spectrum has samples / 2 + 1 bins of two floats each, two floats more than the
        // input. For 8 samples that is 5 bins in 10 floats.
        std::vector<float> x(samples + 2);
        for (uint32_t i = 0; i < samples; ++i)
            x[i] = value(random);
        std::vector<std::complex<double>> direct(samples / 2 + 1);
        double peak = 0.0;
        for (uint32_t k = 0; k <= samples / 2; ++k) {
            for (uint32_t n = 0; n < samples; ++n)
                direct[k] += double(x[n]) * std::polar(1.0, -2.0 * M_PI * double(k) * n / samples);
            peak = std::max(peak, std::abs(direct[k]));
        }
        FftInstance::ForwardReal(f, x.data());
        for (uint32_t k = 0; k <= samples / 2; ++k) {
            // The error allowed grows with the largest bin, as rounding errors do.
            ASSERT_NEAR(x[2 * k], direct[k].real(), 1e-5 * peak) << "l " << l << " bin " << k;
            ASSERT_NEAR(x[2 * k + 1], direct[k].imag(), 1e-5 * peak) << "l " << l << " bin " << k;
        }
    }
}

TEST_F(Fft, InverseRealReturnsTheInputTimesTheLength) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t l : {2u, 5u, 10u}) {
        FftInstance* f = MakeFft(l, false);
        const uint32_t samples = 1u << l;
        std::vector<float> x(samples + 2), original(samples);
        for (uint32_t i = 0; i < samples; ++i)
            original[i] = x[i] = value(random);
        FftInstance::ForwardReal(f, x.data());
        FftInstance::InverseReal(f, x.data());
        for (uint32_t i = 0; i < samples; ++i)
            ASSERT_NEAR(x[i], double(samples) * original[i], 2e-5 * samples) << "l " << l << " sample " << i;
    }
}

TEST_F(Fft, ComplexTransformsAreUnscaledInverses) {
    FftInstance* f = MakeFft(4, true);
    // 16 complex points as pairs of real and imaginary part. Bin 1 is therefore read from x[2] and
    // x[3].
    std::vector<float> x(32), original(32);
    for (uint32_t i = 0; i < 32; ++i)
        original[i] = x[i] = float(i % 7) - 3.0f;
    FftInstance::ForwardComplex(f, x.data());
    // Bin 1 against its definition.
    std::complex<double> bin1;
    for (uint32_t n = 0; n < 16; ++n)
        bin1 += std::complex<double>(original[2 * n], original[2 * n + 1]) *
                std::polar(1.0, -2.0 * M_PI * n / 16);
    EXPECT_NEAR(x[2], bin1.real(), 1e-4);
    EXPECT_NEAR(x[3], bin1.imag(), 1e-4);
    FftInstance::InverseComplex(f, x.data());
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_NEAR(x[i], 16.0 * original[i], 1e-4) << i;
}

TEST_F(Fft, RefusedLengthsAndShortMemoryGiveMinusOne) {
    // The record starts with a non-null pointer and a size of 5, to show that a refusal clears
    // both. The pointer is not followed.
    FftInstance::Created created{reinterpret_cast<FftInstance*>(1), 5};
    EXPECT_EQ(FftInstance::Create(system, 1, false, &created), -1);
    EXPECT_EQ(created.mInstance, nullptr);
    EXPECT_EQ(created.mBlockSize, 0u);
    EXPECT_EQ(FftInstance::Create(system, 0, true, &created), -1);
    EXPECT_EQ(FftInstance::Create(system, 26, false, &created), -1);
    // Length 9 is accepted in the other tests, so this -1 comes from the refused allocation.
    allocator.refuse = "FFT instance";
    EXPECT_EQ(FftInstance::Create(system, 9, false, &created), -1);
    EXPECT_EQ(created.mInstance, nullptr);
}

} // namespace
