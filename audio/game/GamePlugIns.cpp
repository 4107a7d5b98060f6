/*
 * Holds the plug-in descriptors the game's voices draw on: a default set built on first use, and
 * an override pointer that replaces it while it is non-null. Installing swaps the pointer and
 * returns the old one, which lets ScopedGamePlugIns put it back and so nest.
 */
#include "audio/game/GamePlugIns.h"

#include "audio/codecs/HarvelPlayer.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/plugins/Route.h"

namespace {

const GamePlugInSet& BuildSet() {
    // The lambda runs once, on the first call; later calls return the same object, so references
    // to it stay valid.
    static const GamePlugInSet set = [] {
        GamePlugInSet s;
        using namespace xj::audio::core;
        s.harvelPlayer = HarvelPlayer::GetDescriptor();
        s.peakingIir2 = PeakingIir2::GetDescriptor();
        s.pan2D = Pan2D::GetDescriptor();
        s.lowPassButterworth = LowPassButterworth::GetDescriptor();
        s.highPassButterworth = HighPassButterworth::GetDescriptor();
        s.reverbModel1 = ReverbModel1::GetDescriptor();
        s.delay = Delay::GetDescriptor();
        s.highPassIir2 = HighPassIir2::GetDescriptor();
        s.lowPassIir2 = LowPassIir2::GetDescriptor();
        s.route = Route::GetDescriptor();
        s.gain = Gain::GetDescriptor();
        return s;
    }();
    return set;
}

const GamePlugInSet* gInstalled = nullptr;

} // namespace

const GamePlugInSet& GamePlugIns() {
    return gInstalled != nullptr ? *gInstalled : BuildSet();
}

// The set is held by pointer and not copied, so it must outlive its installation.
const GamePlugInSet* InstallGamePlugIns(const GamePlugInSet* set) {
    const GamePlugInSet* previous = gInstalled;
    gInstalled = set;
    return previous;
}

xj::audio::core::PlugInDescriptor* RegisterGamePlugIn(xj::audio::core::PlugInRegistry* registry,
                                                      xj::audio::core::PlugInDescriptor* descriptor) {
    if (registry == nullptr || descriptor == nullptr) return nullptr;
    return registry->Register(descriptor);
}
