#include "platform/audio/AudioOutputs.h"

#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"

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

} // namespace platform::audio
