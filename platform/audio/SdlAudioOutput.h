#pragma once
// The real sound output over SDL2's audio: the device is opened in the
// ring's format (SDL converts to what the hardware plays), and its callback
// copies from the ring and moves the play cursor. The driver is SDL's
// choice (SDL_AUDIODRIVER selects one: "dummy" and "disk" need no hardware).
#include "platform/audio/IAudioOutput.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform::audio {

class SdlAudioOutput final : public IAudioOutput {
public:
    SdlAudioOutput();
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    bool Open() override;
    void Close() override;
    void EndThread() override;
    bool GetCaps(OutputCaps* caps) override;
    bool TryFormat(const WaveFormat& format) override;
    bool CreateRing(const WaveFormat& format, uint32_t frames) override;
    void ReleaseRing() override;
    bool Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override;
    void Unlock() override;
    bool Play() override;
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override;

    // Frames the device callback has taken from the ring since Play.
    uint64_t FramesPlayed() const { return framesPlayed_.load(); }

private:
    static void Callback(void* self, uint8_t* stream, int length);

    bool open_ = false;
    uint32_t device_ = 0;
    WaveFormat format_{};
    std::vector<uint8_t> storage_;
    uint8_t* ring_ = nullptr; // 64-byte aligned inside storage_
    uint32_t ringBytes_ = 0;
    uint32_t blockBytes_ = 0;
    std::atomic<uint32_t> playCursor_{0};
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> framesPlayed_{0};
};

} // namespace platform::audio
