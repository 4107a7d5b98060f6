#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

void PlugInRegistry::RegisterBuiltIns() {}

} // namespace xj::audio::core
