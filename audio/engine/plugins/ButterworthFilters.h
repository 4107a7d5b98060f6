#pragma once
// The Butterworth filter plug-ins: digital low-pass and high-pass filters
// of order 1 to 4, designed by the bilinear transform from the analog
// prototype and normalised to 0 dB in the pass band. The frequency is kept
// within 1 % of the Nyquist frequency from either end (the value in use is
// written back); beyond that the filter bypasses itself.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

enum ButterworthKind : uint8_t { BUTTERWORTH_LOWPASS = 0, BUTTERWORTH_HIGHPASS = 1 };

// b0..b4 and a0..a4 (a0 = 1 after the design); orders below 4 leave the
// higher coefficients 0.
struct ButterworthCoefficients {
    float b[5];
    float a[5];
};

// The design for order 1..4 at frequency f and the given sample rate.
ButterworthCoefficients DesignButterworth(ButterworthKind kind, uint32_t order, float frequency, float rate);

// The fourth-order structure over `count` samples, with x[n-1..n-4] and
// y[n-1..n-4] carried in the first four floats of the two histories.
void RunButterworth(const float* in, float* out, uint32_t count, const ButterworthCoefficients& k,
                    float* inputHistory, float* outputHistory);

// RunButterworth through n filters one after another (n at most
// kButterworthLongestCascade), in one pass: the same bits as n calls, in
// less time.
constexpr uint32_t kButterworthLongestCascade = 4;
void RunButterworthCascade(const float* in, float* out, uint32_t count,
                           const ButterworthCoefficients* const* coefficients, float* const* inputHistories,
                           float* const* outputHistories, uint32_t n);

// Placed 8-byte aligned after the filter record.
struct ButterworthStateBlock {
    ButterworthCoefficients mCoefficients;
    uint8_t mChannels;
    uint16_t mInputOffset;  // from the block's start: 5 floats per channel
    uint16_t mOutputOffset; // likewise

    float* InputHistory(uint32_t channel) {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mInputOffset) + 5 * channel;
    }
    float* OutputHistory(uint32_t channel) {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mOutputOffset) + 5 * channel;
    }
};

class ButterworthFilter : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETORDER = 1 };

    ButterworthStateBlock* State() {
        return reinterpret_cast<ButterworthStateBlock*>(reinterpret_cast<uint8_t*>(this) + mStateOffset);
    }

    ParameterSlot mSlots[2];
    float mFrequency; // the values the coefficients were made for
    uint32_t mOrder;
    uint16_t mStateOffset;
    uint8_t mKind;
    uint8_t mActive;
    uint8_t mDesigned;
    // Set when the filter before it in the voice ran this one's frame too
    // (a cascade of filters runs in one pass); cleared as it is skipped.
    uint8_t mRunByPrevious;
};

class LowPassButterworth : public ButterworthFilter {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class HighPassButterworth : public ButterworthFilter {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

} // namespace xj::audio::core
