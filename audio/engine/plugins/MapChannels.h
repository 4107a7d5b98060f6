#pragma once
// MapChannels: produces the voice entry's number of output channels, each
// taken from a chosen input channel (creation parameter outputChannel<n>,
// default n) or silent (-1 or a channel the input does not have).
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

class MapChannels : public PlugIn {
public:
    static constexpr uint32_t kMaxOutputs = 64;

    // Only the first (output channel count) entries are read.
    struct CreationParams {
        float outputChannel[kMaxOutputs];
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // One signed byte per output channel, right after the instance.
    int8_t* Map() { return reinterpret_cast<int8_t*>(this + 1); }
};

} // namespace xj::audio::core
