#pragma once
// The presentation stage: drives the client's video and audio renderers in
// step with the player. Each side has its own state; calls in the wrong
// state are ignored.
#include <cstdint>

#include "core/Allocator.h"
#include "movie/player/IAudioRenderer.h"
#include "movie/player/IVideoRenderer.h"

namespace xj::movie {

class MovieRenderer {
public:
    enum AudioState {
        kAudioIdle = 0,
        kAudioInitialised = 1,
        kAudioPlaying = 2,
        kAudioPaused = 3,
        kAudioStopped = 5
    };
    enum VideoState { kVideoIdle = 0, kVideoInitialised = 1, kVideoPresenting = 2, kVideoStopped = 3 };

    explicit MovieRenderer(QZ::Allocator::ICoreAllocator* allocator);

    // Setters act only while their side is idle.
    void SetVideoRenderer(IVideoRenderer* renderer);
    void SetAudioRenderer(IAudioRenderer* renderer);
    void SetAudioSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder);
    void SetReleaseHook(ReleaseHook hook, void* context);

    void Start(int width, int height, int sampleRate, int channels);
    // Video start time minus audio start time while the video side is
    // initialised or presenting, else 0.
    float GetStartOffset() const;
    void SetVolume(float volume);
    void StartAudio();
    void PauseAudio();
    void ResumeAudio();
    // Moves an initialised video side to presenting, then presents the slot
    // (so the first picture is shown and its reference given back like every
    // later one). A null slot is not presented. The subtitle data is not used.
    void Render(VideoRenderable* slot, const void* subtitles);
    void Stop();

    int GetAudioState() const { return audioState_; }
    int GetVideoState() const { return videoState_; }
    float GetVolume() const { return volume_; }

private:
    QZ::Allocator::ICoreAllocator* allocator_;
    IVideoRenderer* videoRenderer_ = nullptr;
    IAudioRenderer* audioRenderer_ = nullptr;
    AudioFetchFunction fetch_ = nullptr;
    MovieAudioDecoder* audioDecoder_ = nullptr;
    uint32_t audioParameters_[2] = {0, 0};
    ReleaseHook releaseHook_ = nullptr;
    void* releaseContext_ = nullptr;
    float videoStartTime_ = 0.0f;
    float audioStartTime_ = 0.0f;
    float startOffset_ = 0.0f;
    float volume_ = 1.0f;
    uint32_t videoParameters_[3] = {0, 0, 0};
    float videoGains_[2] = {1.0f, 1.0f};
    int audioState_ = kAudioIdle;
    int videoState_ = kVideoIdle;
};

} // namespace xj::movie
