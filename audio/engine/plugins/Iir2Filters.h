#pragma once
// The six second-order (biquad) filter plug-ins: low-pass, high-pass,
// band-pass, low shelf, high shelf and peaking, each one Direct Form I
// section per channel with the audio-EQ cookbook designs. Coefficients are
// recomputed only when a setting changes; a filter whose settings make it
// transparent is bypassed (the frame passes untouched and the channel states
// are cleared once on entering the bypass).
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

struct Iir2State {
    float x1, x2, y1, y2;
};

// Normalised by a0.
struct Iir2Coefficients {
    float a1, a2, b0, b1, b2;
};

enum Iir2Kind : uint8_t {
    IIR2_LOWPASS = 0,
    IIR2_HIGHPASS = 1,
    IIR2_BANDPASS = 2,
    IIR2_LOWSHELF = 3,
    IIR2_HIGHSHELF = 4,
    IIR2_PEAKING = 5,
};

// The cookbook design at normalised angle w (for the band-pass, w is the
// centre and bandwidthAngle the bandwidth); gain is linear, q the peaking Q.
Iir2Coefficients DesignIir2(Iir2Kind kind, float w, float gain, float q, float bandwidthAngle);

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + 1e-18 - a1 y[n-1] - a2 y[n-2],
// summed in this order in double precision and stored as a float.
void RunIir2(const float* in, float* out, uint32_t count, const Iir2Coefficients& k, Iir2State* state);

// RunIir2 through n filters one after another (n at most
// kIir2LongestCascade), in one pass: the same bits as n calls, in less time.
constexpr uint32_t kIir2LongestCascade = 6;
void RunIir2Cascade(const float* in, float* out, uint32_t count, const Iir2Coefficients* const* coefficients,
                    Iir2State* const* states, uint32_t n);

// The lower and upper limits of the normalised angle, pi x 0.001 and pi x 0.999.
constexpr float kIir2LowestAngle = 3.1415927f * 0.001f;
constexpr float kIir2HighestAngle = 3.1415927f * 0.999f;

// The common record of the six filters; the channel states follow it.
class Iir2Filter : public PlugIn {
public:
    ParameterSlot mSlots[3];
    Iir2Coefficients mCoefficients;
    float mPreviousAngle;
    float mPreviousGain;
    float mPreviousQ; // the band-pass keeps its bandwidth angle here
    uint32_t mActive; // filtering in the previous frame
    uint16_t mStatesOffset;
    uint8_t mChannels;
    uint8_t mKind;
    uint8_t mDesigned;
    // Set when the filter before it in the voice ran this one's frame too
    // (a cascade of filters runs in one pass); cleared as it is skipped.
    uint8_t mRunByPrevious;

    Iir2State* States() {
        return reinterpret_cast<Iir2State*>(reinterpret_cast<uint8_t*>(this) + mStatesOffset);
    }
};

class LowPassIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class HighPassIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class BandPassIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETBANDWIDTH = 1 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class LowShelfIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETGAIN = 1 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class HighShelfIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETGAIN = 1 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

class PeakingIir2 : public Iir2Filter {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0, ATTRIBUTE_SETGAIN = 1, ATTRIBUTE_SETQ = 2 };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

} // namespace xj::audio::core
