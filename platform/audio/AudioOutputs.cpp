#include "platform/audio/AudioOutputs.h"

#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"

namespace platform::audio {

std::unique_ptr<IAudioOutput> CreateAudioOutput(const Backends& backends) {
    if (backends.kind == BackendKind::Headless) return std::make_unique<MemorySinkOutput>();
    return std::make_unique<SdlAudioOutput>();
}

} // namespace platform::audio
