#pragma once
// The sound output of a set of platform backends: the memory sink for the
// headless backends, SDL2's audio for the linux ones.
#include "platform/Backends.h"
#include "platform/audio/IAudioOutput.h"

#include <memory>
#include <string>

namespace platform::audio {

std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends);

// The backends' output, opened: the program's sound device from start-up
// on. Null, with a warning to show, when no device opens; the game then
// runs without sound.
std::unique_ptr<IAudioOutput> OpenAudioOutput(const Backends& backends, std::string& warning);

} // namespace platform::audio
