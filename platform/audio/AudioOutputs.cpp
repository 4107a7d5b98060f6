#include "platform/audio/AudioOutputs.h"

#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"

#include <SDL.h>

namespace platform::audio {

namespace {

// Headless, the sink plays by the backends' frame-locked clock when they
// have one (and by the current clock otherwise).
MemorySinkConfig FrameLockedSink(const Backends& backends) {
    MemorySinkConfig config;
    config.clock = backends.audioClock;
    return config;
}

} // namespace

std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends) {
    if (backends.kind == BackendKind::Headless)
        return std::make_unique<MemorySinkOutput>(FrameLockedSink(backends));
    return std::make_unique<SdlAudioOutput>();
}

std::unique_ptr<IAudioOutput> OpenAudioOutput(const Backends& backends, std::string& warning) {
    std::unique_ptr<IAudioOutput> output = CreateAudioOutput(backends);
    if (output->Open()) return output;
    // SDL says why its audio did not start (no driver, no device).
    const char* why = backends.kind == BackendKind::Linux ? SDL_GetError() : "";
    warning = std::string("no sound device") + (why[0] != '\0' ? std::string(" (") + why + ")" : "") +
              "; the game runs without sound";
    return nullptr;
}

} // namespace platform::audio
