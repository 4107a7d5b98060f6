#include "platform/audio/AudioOutputs.h"

#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"

namespace platform::audio {

std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends, const AudioOutputOptions& options) {
    if (backends.kind == BackendKind::Headless) {
        MemorySinkConfig config;
        config.clock = backends.audioClock;
        config.wavPath = options.wavPath;
        return std::make_unique<MemorySinkOutput>(config);
    }
    return std::make_unique<SdlAudioOutput>();
}

} // namespace platform::audio
