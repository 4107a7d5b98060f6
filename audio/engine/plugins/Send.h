#pragma once
// Send: adds its voice's whole signal, with a gain, into a SubMix, folding
// the channels up or down when the counts differ. The voice's own signal
// passes on untouched. Gain changes ramp over the first 64 samples of a
// frame by 1/65 of the change per sample.
#include "audio/engine/plugins/SubMix.h"

namespace xj::audio::core {

class Send : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETGAIN = 0 };
    enum Event : int32_t { EVENT_CONNECTBYPOINTER = 0, EVENT_CONNECTBYNAME = 1 };

    // A null pSubMix disconnects; connecting while connected disconnects
    // first.
    struct ConnectByPointerParams {
        SubMix* pSubMix;
    };
    // Connects to the registered SubMix with this exact name (case-sensitive);
    // none matching leaves the Send disconnected.
    struct ConnectByNameParams {
        const char* pName;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[1]; // gain
    SubMixConnection mConnection;
    float mResidual[kSubMixMaxResiduals]; // last sample x gain, per input channel
    float mPreviousGain;
    uint8_t mRampReset;
};

} // namespace xj::audio::core
