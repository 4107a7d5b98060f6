#pragma once
// Rechannel: folds a source of any channel count up or down to the voice
// entry's fixed channel count, so that the plug-ins behind it always see
// the same count. Counts of 1, 2, 4 and 6 go through the conversion
// matrices; for others the common channels are copied and the rest
// cleared. A source's channels beyond six are dropped.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Rechannel : public PlugIn {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

} // namespace xj::audio::core
