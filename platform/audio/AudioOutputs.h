#pragma once
// The sound output of a set of platform backends: the memory sink for the
// headless backends, SDL2's audio for the linux ones.
#include "platform/Backends.h"
#include "platform/audio/IAudioOutput.h"

#include <memory>
#include <string>

namespace platform::audio {

struct AudioOutputOptions {
    // Headless: the WAV file the memory sink also writes what it plays to
    // (empty: none). The linux output plays to the device only.
    std::string wavPath;
};

// Headless, the memory sink plays by the backends' frame-locked clock when
// they have one (and by the current clock otherwise).
std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends,
                                                const AudioOutputOptions& options = AudioOutputOptions());

} // namespace platform::audio
