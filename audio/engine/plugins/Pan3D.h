#pragma once
// Pan3D: renders a mono signal into 5.1 from a description of its direct
// path and up to 32 reflections (a DSPSettings record computed by a 3-D
// audio layer). One multi-tap delay line holds the input; each path reads
// it through an interpolated tap whose delay may change per sample
// (Doppler), through its own low-pass; the direct path also passes a
// low-shelf "proximity" boost and a five-speaker panner, each reflection a
// two-speaker panner. A direct path beyond the line that still asks for a
// Doppler shift switches to a pitch shifter of two crossfaded taps. The
// LFE channel stays silent.
//
// The settings record is copied when the apply event runs (at the next
// frame), so the caller changes it only under the System lock.
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/plugins/Iir2Filters.h"

#include <cstdint>

namespace xj::audio::core {

// The record handed over by the 3-D audio layer (556 bytes, little-endian).
struct DSPSettings {
    struct Reflection {
        float delay;   // seconds
        float azimuth; // degrees clockwise from straight ahead
        float gain;    // linear, below 1
        float cutoff;  // low-pass, Hz
    };
    uint16_t unused;
    uint16_t reflectionCount; // 0 to 32
    float delay;              // direct path, seconds
    float azimuth;            // degrees clockwise, 0 to 360
    float focus;              // 1 or more: its speaker pair only
    float gain;               // linear
    float centre;             // 0 to 1: share of the front pair moved to the centre
    float cutoff;             // low-pass, Hz
    float proximity;          // low-shelf gain minus 1 (shelf at 1000 Hz)
    float doppler;            // pitch ratio, 1 = none
    float stored[2];          // kept, no effect
    Reflection reflections[32];
};
static_assert(sizeof(DSPSettings) == 556, "the settings record is 556 bytes");

class Pan3D : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETMASTERLEVEL = 0 };
    enum Event : int32_t { EVENT_APPLYDSPSETTINGS = 0, EVENT_STOP = 1 };
    enum State : uint32_t { STATE_SILENT = 0, STATE_RENDERING = 1 };

    struct ApplyDSPSettingsParams {
        const DSPSettings* pDSPSettings;
    };
    struct CreationParams {
        float maxDelaySeconds;
    };

    static constexpr uint32_t kReflections = 32;
    static constexpr uint32_t kParameterCount = 402;
    static constexpr uint32_t kSettingsCopyBytes = 560;
    static constexpr uint32_t kInternalSamples = 512;

    // Indexes into the parameter block (floats; the speaker rows hold
    // 32-bit integers). r is a reflection.
    enum Parameter : uint32_t {
        kGainATarget = 0,
        kGainBTarget = 32,
        kGainAStep = 64,
        kGainBStep = 96,
        kGainA = 128,
        kGainB = 160,
        kSpeakerA = 192,
        kSpeakerB = 224,
        kDirectDelayTarget = 256,
        kReflectionDelayTarget = 257,
        kDirectDelay = 289,
        kReflectionDelay = 290,
        kDirectDelayRate = 322,
        kReflectionDelayRate = 323,
        kReflectionRampLeft = 355,
        kDirectGainTarget = 387,
        kDirectGainStep = 392,
        kDirectGain = 397,
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // Direct-path gains of the five speakers (front left, centre, front
    // right, rear left, rear right) for an azimuth, a focus, a gain and a
    // centre amount.
    static void PanFive(float azimuth, float focus, float gain, float centre, float out[5]);
    // The two corner speakers (output indexes) and their gains for a
    // reflection's azimuth and gain.
    static void PanTwo(float azimuth, float gain, int32_t speakers[2], float gains[2]);
    // Fills `out` with 256 samples read at delay *d (changing by `rate`
    // per sample) behind `readBase`; *d is updated.
    static void ReadTap(const float* line, uint32_t mask, uint32_t readBase, float* d, float rate,
                        float* out);
    static void ReadPitchShifted(const float* line, uint32_t mask, uint32_t readBase, float* d, float rate,
                                 float* out);

    float* Parameters() { return mParameterBlock; }
    int32_t* Speakers(uint32_t row) { return reinterpret_cast<int32_t*>(mParameterBlock + row); }

    ParameterSlot mSlots[1];
    float* mParameterBlock;
    DSPSettings* mSettings; // the local copy
    const DSPSettings* mCallerSettings;
    float mSampleRate;
    float mMaxDelaySeconds;
    float mDirectRampLength;
    float mHistory[3]; // h1, h2, h3
    float mLatestTarget;
    float mPreviousTarget;
    uint32_t mLatestStamp;
    uint32_t mPreviousStamp;
    Iir2State mLowPassStates[kReflections + 1];
    Iir2Coefficients mLowPass[kReflections + 1];
    Iir2State mShelfState;
    Iir2Coefficients mShelf;
    float* mDelayLine;
    float* mInternal;
    uint32_t mReflectionCount;
    uint32_t mPending;
    uint32_t mLineLength;
    uint32_t mMask;
    uint32_t mWriteIndex;
    uint32_t mReadBase;
    uint32_t mFrameCounter;
    uint32_t mDirectRampFrames;
    uint32_t mPitchShift;
    uint32_t mState;
};

// The two filter designs at normalised frequency x = f / rate.
Iir2Coefficients Pan3DLowPass(float x);
Iir2Coefficients Pan3DShelf(float x, float boost);

} // namespace xj::audio::core
