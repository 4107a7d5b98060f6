/*
 * Hands the built-in plug-in descriptors to the registry. The table holds functions, so a
 * descriptor is fetched only when registration runs.
 */
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/plugins/SubMix.h"

namespace xj::audio::core {

// The engine's own plug-ins in their registration order.
void PlugInRegistry::RegisterBuiltIns() {
    using GetDescriptorFunction = PlugInDescriptor* (*)();
    // Position in this table decides when a plug-in is registered, from Dac first to SubMix last;
    // a new entry also needs its header included above.
    static const GetDescriptorFunction kBuiltIns[] = {
        Dac::GetDescriptor,         Gain::GetDescriptor,   HighPassIir2::GetDescriptor,
        LowPassIir2::GetDescriptor, Pan2D1::GetDescriptor, Rechannel::GetDescriptor,
        Resample::GetDescriptor,    Send::GetDescriptor,   SndPlayer1::GetDescriptor,
        SubMix::GetDescriptor,
    };
    for (GetDescriptorFunction get : kBuiltIns)
        Register(get());
}

} // namespace xj::audio::core
