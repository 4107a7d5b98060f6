#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

// The engine's own plug-ins in their registration order.
void PlugInRegistry::RegisterBuiltIns() {
    using GetDescriptorFunction = PlugInDescriptor* (*)();
    static const GetDescriptorFunction kBuiltIns[] = {
        Dac::GetDescriptor,
    };
    for (GetDescriptorFunction get : kBuiltIns)
        Register(get());
}

} // namespace xj::audio::core
