#pragma once
// The FIR64 filter plug-ins: linear-phase windowed-sinc low-pass, high-pass
// and band-pass filters of order 64 (65 symmetric taps, Hamming window) with
// a 0 dB pass band and a latency of 32 samples. They redesign only when a
// setting changes and bypass themselves when transparent, clearing their
// histories once on entering the bypass.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

enum Fir64Kind : uint8_t { FIR64_LOWPASS = 0, FIR64_HIGHPASS = 1, FIR64_BANDPASS = 2 };

constexpr uint32_t kFir64Taps = 65;
constexpr uint32_t kFir64History = 64;

// The 33 half-filter coefficients h[0..32] (h[32] the centre tap) for the
// cut-off angle w (band-pass: centre w and bandwidth angle wb).
void DesignFir64(Fir64Kind kind, float w, float wb, float* half);

// y[n] = sum over k = 0..64 of H[k] x[n - k] for `count` outputs, where
// x[-64 .. count - 1] is readable from x - 64; taps 0..32 are summed first,
// then 33..64. (The vector path, on 16-byte aligned data, sums the same
// products from four shifted copies of the taps in another order.)
void RunFir64Scalar(const float* taps, const float* x, float* y, uint32_t count);

// Placed 8-byte aligned after the filter record; the per-channel histories
// of 64 samples follow at the history offset.
struct Fir64StateBlock {
    uint16_t mHistoryOffset; // from the block's start
    uint16_t mHistoryBytes;
    uint16_t mHistoryLength;
    uint8_t mChannels;

    float* History(uint32_t channel) {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mHistoryOffset) +
               channel * kFir64History;
    }
};

class Fir64Filter : public PlugIn {
public:
    Fir64StateBlock* State() {
        return reinterpret_cast<Fir64StateBlock*>(reinterpret_cast<uint8_t*>(this) + mStateOffset);
    }
    // The full 65-tap filter H[k] = h[k] (k <= 32), h[64 - k] (k > 32).
    void FullTaps(float* taps) const;

    // The vector path's four shifted, aligned copies of the taps (made with
    // each design): [s][q][j] = H[64 - 4q - s + j], zero outside 0..64.
    alignas(16) float mShifted[4 * 17 * 4];
    ParameterSlot mSlots[2];
    float mHalf[33];
    float mAngle;     // the angles the coefficients were made for
    float mBandAngle; // band-pass only
    uint16_t mStateOffset;
    uint8_t mKind;
    uint8_t mActive;
    uint8_t mDesigned;
};

class LowPassFir64 : public Fir64Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class HighPassFir64 : public Fir64Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class BandPassFir64 : public Fir64Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETBANDWIDTH = 1 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

} // namespace xj::audio::core
