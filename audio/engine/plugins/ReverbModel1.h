#pragma once
// ReverbModel1: an algorithmic reverberator. A mono input feeds six
// parallel comb filters, each with a one-pole low-pass in its feedback;
// their sum passes through one of up to three allpasses per output channel,
// the allpasses differing between channels to spread the reverb (the LFE of
// a six-channel output stays silent). Reverb time, space size (the comb
// delays, as primes from acoustic path lengths) and brightness (scaling the
// low-pass coefficients) control it. It outputs silence while the reverb
// time is 0, and reconfigures in its "ReverbModel1" timer, between frames,
// so the frame never allocates.
#include "audio/engine/core/DelayLine.h"
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class ReverbModel1 : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETREVERBTIME = 0,
        ATTRIBUTE_SETSPACESIZE = 1,
        ATTRIBUTE_SETBRIGHTNESS = 2,
    };
    static constexpr uint32_t kCombs = 6;
    static constexpr uint32_t kAllpasses = 3;
    static constexpr uint32_t kScratchBytes = 3072;
    static constexpr float kShortestTime = 0.366f;

    struct CombElement : DelayLine::Callback {
        float mA, mB, mC, mD; // -q, -r, -q, 1/6
        float mState;         // the last value written into the line
    };
    struct AllpassElement : DelayLine::Callback {
        float mG;
        float mGain;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
    // The configuration callback (audio thread, between frames); false when
    // a line could not grow (what was configured so far stays).
    static bool Configure(ReverbModel1* instance);

    ParameterSlot mSlots[3];
    AllpassElement mAllpass[kAllpasses];
    DelayLine mAllpassLines[kAllpasses];
    Timer mTimer;
    uint8_t mTimerAdded;
    float mConfiguredRate;
    float mConfiguredTime;
    float mConfiguredSize;
    float mConfiguredBrightness;
    float mPathLength[kCombs];
    uint32_t mCombDelay[kCombs];
    float mLowPass[kCombs];  // q
    float mFeedback[kCombs]; // r
    CombElement mComb[kCombs];
    DelayLine mCombLines[kCombs];
    float mAllpassGain[kAllpasses];
    uint32_t mAllpassDelay[kAllpasses];
    float mOutputGain;
    uint8_t mAllpassCount;
    uint8_t mAllpassesConfigured;
};

} // namespace xj::audio::core
