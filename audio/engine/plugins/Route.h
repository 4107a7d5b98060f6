#pragma once
// Route: adds chosen channels of its voice, at unity gain, into chosen
// channels of a SubMix. The voice's own signal passes on untouched.
#include "audio/engine/plugins/SubMix.h"

namespace xj::audio::core {

class Route : public PlugIn {
public:
    enum Event : int32_t { EVENT_CONNECTBYPOINTER = 0 };

    // Channels sourceChannel ... + numChannels - 1 of the voice go to
    // targetChannel ... of the SubMix. The three counts are whole numbers
    // held in floats. A null pSubMix disconnects; a connection that does not
    // fit the Route's input channels or the SubMix's channels is refused.
    struct ConnectByPointerParams {
        SubMix* pSubMix;
        float sourceChannel;
        float targetChannel;
        float numChannels;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    SubMixConnection mConnection;
    float mResidual[kSubMixMaxResiduals]; // last sample, per SubMix channel
    uint8_t mSourceChannel;
    uint8_t mTargetChannel;
    uint8_t mChannelCount;
};

} // namespace xj::audio::core
