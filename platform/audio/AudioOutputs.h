#pragma once
// The sound output of a set of platform backends: the memory sink for the
// headless backends, SDL2's audio for the linux ones.
#include "platform/Backends.h"
#include "platform/audio/IAudioOutput.h"

#include <memory>

namespace platform::audio {

std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends);

} // namespace platform::audio
