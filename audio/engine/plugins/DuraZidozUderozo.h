#pragma once
// DuraZidozUderozo: passes its voice's signal through unchanged; the plug-in
// to drop into chains that should fall silent while the player's own music
// plays. No attributes, no events.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class DuraZidozUderozo : public PlugIn {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
};

} // namespace xj::audio::core
