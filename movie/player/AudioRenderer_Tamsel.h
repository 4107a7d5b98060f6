#pragma once
// The movie's sound through the legacy sound library: plays the stream
// channel the movie's audio decoder opened on its audio port. The channel
// and play come from the decoder on the first Start; every call into the
// library is made under the audio core's lock.
//
// The movie player installs it beside the decoder it reads the handles
// from: SetAudioDecoder(&decoder) and SetAudioRenderer(&renderer); the
// player's renderer then calls Init, SetSource (with that decoder),
// SetVolume, Start, Pause and Resume, and its timer reads GetTime as the
// movie's clock.
#include "movie/player/IAudioRenderer.h"

#include <cstdint>

namespace xj::movie {

class AudioRenderer_Tamsel final : public IAudioRenderer {
public:
    // Normal speed of the channel's playback rate (4096 = 1.0).
    static constexpr uint32_t kNormalRate = 4096;

    AudioRenderer_Tamsel() = default;
    AudioRenderer_Tamsel(const AudioRenderer_Tamsel&) = delete;
    AudioRenderer_Tamsel& operator=(const AudioRenderer_Tamsel&) = delete;

    void Init(QZ::Allocator::ICoreAllocator* allocator, int sampleRate, int channels) override;
    float GetStartTime() override { return 0.0f; }
    // The milliseconds the channel's oldest play has played, while the
    // sound plays; -1 before Start, while paused or when nothing is heard.
    float GetTime() override;
    void SetSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder) override;
    void SetParameters(uint32_t, uint32_t) override {}
    // Kept, and applied to every speaker of the channel once it is bound.
    void SetVolume(float volume) override;
    float GetVolume() override { return volume_; }
    // Binds the decoder's channel and play on first use, lets the play go
    // without waiting for a pre-buffer and applies the volume.
    void Start() override;
    // Playback rate 0: the channel's voices stand still.
    void Pause() override;
    // Playback rate back to normal speed.
    void Resume() override;
    // Closing the channel is the audio decoder's.
    void Stop() override {}

    int GetChannel() const { return channel_; }
    int32_t GetPlay() const { return play_; }

private:
    QZ::Allocator::ICoreAllocator* allocator_ = nullptr;
    MovieAudioDecoder* decoder_ = nullptr;
    AudioFetchFunction fetch_ = nullptr;
    float volume_ = 1.0f;
    int channel_ = -1;
    int32_t play_ = -1;
    bool started_ = false;
    bool paused_ = false;
};

} // namespace xj::movie
