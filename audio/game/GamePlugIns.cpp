#include "audio/game/GamePlugIns.h"

#include "audio/codecs/HarvelPlayer.h"
#include "audio/engine/plugins/Route.h"

namespace {

const GamePlugInSet& BuildSet() {
    static const GamePlugInSet set = [] {
        GamePlugInSet s;
        s.harvelPlayer = xj::audio::core::HarvelPlayer::GetDescriptor();
        s.route = xj::audio::core::Route::GetDescriptor();
        return s;
    }();
    return set;
}

const GamePlugInSet* gInstalled = nullptr;

} // namespace

const GamePlugInSet& GamePlugIns() {
    return gInstalled != nullptr ? *gInstalled : BuildSet();
}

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
