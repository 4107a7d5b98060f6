#pragma once
// Compressor1 and Limiter1: dynamics over one gain engine. Each channel's
// mean magnitude m runs through a one-pole low-pass of very low cut-off;
// above the threshold T a gain exponent t ramps (over the attack) toward the
// full slope s = 1/ratio - 1, below 0.95 T it ramps back to 0 (over the
// release), between the two it holds. Each sample is multiplied by
// (m / T)^t. Grouped mode applies the smallest gain of all channels at each
// sample to every channel, keeping the multichannel image. Limiter1 fixes
// the ratio at 10:1 and the attack at 50 ms.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

// Six channels at most.
struct DynamicsEngine {
    static constexpr uint32_t kChannels = 6;
    float mMagnitude[kChannels];
    float mExponent[kChannels];
    float mOn;         // T, linear
    float mOff;        // 0.95 T
    float mSlope;      // s, negative
    int32_t mAttack;   // samples, at least 1
    int32_t mRelease;  // samples, at least 1
    float mAttackStep; // s / attack
    float mReleaseStep;
    uint8_t mGrouped;

    void Clear();
    // threshold in dB; lengths in samples (0 becomes 1).
    void Configure(float thresholdDb, float slope, int32_t attack, int32_t release, bool grouped);
    // The channels of the input set into the output set (gains applied).
    void Run(const BufferSet* input, BufferSet* output, uint32_t channels);
};

enum ChannelMode : uint32_t { CHANNELMODE_INDEPENDENT = 0, CHANNELMODE_GROUPED = 1 };

class Compressor1 : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETTHRESHOLD = 0,
        ATTRIBUTE_SETRATIO = 1,
        ATTRIBUTE_SETATTACKTIME = 2,
        ATTRIBUTE_SETRELEASETIME = 3,
        ATTRIBUTE_SETCHANNELMODE = 4,
    };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[5];
    DynamicsEngine mEngine;
    float mConfigured[5]; // the attribute values the engine was configured from
    float mRate;
    uint32_t mActive;
};

class Limiter1 : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETTHRESHOLD = 0,
        ATTRIBUTE_SETRELEASETIME = 1,
        ATTRIBUTE_SETCHANNELMODE = 2,
    };
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[3];
    DynamicsEngine mEngine;
    float mConfigured[3];
    float mRate;
    uint32_t mActive;
};

} // namespace xj::audio::core
