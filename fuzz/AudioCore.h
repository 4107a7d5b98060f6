#pragma once
// The audio core a fuzz target's codecs allocate from: one System over a
// counting heap, made on first use and kept for the process.
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/engine/core/System.h"

#include <cstdlib>

namespace fuzz {

inline xj::audio::core::System* AudioCore() {
    static audio_tool::CountingAllocator heap;
    static xj::audio::core::System* system = [] {
        xj::audio::core::System* s = xj::audio::core::System::CreateInstance(&heap, 0x1000);
        if (!s) std::abort();
        return s;
    }();
    return system;
}

} // namespace fuzz
