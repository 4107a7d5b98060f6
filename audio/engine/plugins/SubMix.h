#pragma once
// SubMix: a mix bin at position 0 of a voice. Any number of Sends and Routes
// of other voices add their signal into it; every frame it hands the sum to
// the rest of its voice and clears the bin. A contributor whose voice runs
// before the SubMix's voice is heard in the same frame, one that runs after
// it a frame later.
//
// Connections are made and broken on the audio thread only (commands). When
// a contributor goes away its last sample values are faded out of the bin
// over 16 samples; when the SubMix goes away its contributors simply find
// themselves disconnected.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

class SubMix;

// The link of one Send or Route to its SubMix. The buffer and channel count
// are copied from the SubMix when connecting, so mixing reads only the node.
struct SubMixConnection {
    SubMixConnection* mNext;
    SubMixConnection* mPrev;
    float* mBuffer;
    SubMix* mTarget;
    uint8_t mChannels; // 0: not connected

    bool IsConnected() const { return mChannels != 0; }
};

// Creation parameters.
struct SubMixParams {
    const char* pName; // null or empty: no name
};

constexpr uint32_t kSubMixMaxResiduals = 6;
constexpr uint32_t kSubMixNameBytes = 64;
// Contributors' last values fade out over this many samples.
constexpr uint32_t kResidualFadeSamples = 16;

class SubMix : public PlugIn {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // Links the node at the front of the SubMix's connection list.
    static void Connect(SubMixConnection* node, SubMix* target);
    // Unlinks the node; with residuals, adds them (per target channel) to the
    // values the target fades out over its next 16 samples.
    static void Disconnect(SubMixConnection* node, const float* residuals);
    // The registered SubMix with exactly this name (at most 63 characters
    // are compared), the most recently registered first; null when none.
    static SubMix* FindByName(const char* name);

    const char* GetName() const { return mName; }
    float* GetBuffer() const { return mBuffer; }
    bool IsRegistered() const { return mRegistered != 0; }

    float* mBuffer;                 // output channels x 256 floats, channel c at c * 256
    SubMixConnection* mConnections; // newest first
    SubMix* mRegistryNext;
    SubMix* mRegistryPrev;
    float mResidual[kSubMixMaxResiduals];
    char mName[kSubMixNameBytes];
    uint8_t mRegistered;
    uint8_t mResidualPending;
};

} // namespace xj::audio::core
