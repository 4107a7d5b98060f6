/*
 * Keeps an audio and a video state machine side by side and forwards calls to the two renderers
 * only in states that permit them. The setters store the renderers, audio source and release hook
 * while a side is idle, and Start hands them over and initialises each side. Audio then moves
 * between playing and paused, while Render takes video to presenting. Stop ends both sides for
 * good, since no method leaves the stopped states.
 */
#include "movie/player/MovieRenderer.h"

namespace xj::movie {

MovieRenderer::MovieRenderer(QZ::Allocator::ICoreAllocator* allocator) : allocator_(allocator) {}

void MovieRenderer::SetVideoRenderer(IVideoRenderer* renderer) {
    if (videoState_ == kVideoIdle) videoRenderer_ = renderer;
}

void MovieRenderer::SetAudioRenderer(IAudioRenderer* renderer) {
    if (audioState_ == kAudioIdle) audioRenderer_ = renderer;
}

void MovieRenderer::SetAudioSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder) {
    if (audioState_ != kAudioIdle) return;
    fetch_ = fetch;
    audioDecoder_ = decoder;
}

void MovieRenderer::SetReleaseHook(ReleaseHook hook, void* context) {
    if (videoState_ != kVideoIdle) return;
    releaseHook_ = hook;
    releaseContext_ = context;
}

void MovieRenderer::Start(int width, int height, int sampleRate, int channels) {
    // Each side starts separately, and one without a renderer stays idle, so a later Start can
    // still bring it up.
    if (audioState_ == kAudioIdle && audioRenderer_ != nullptr) {
        audioRenderer_->Init(allocator_, sampleRate, channels);
        audioStartTime_ = audioRenderer_->GetStartTime();
        audioRenderer_->SetSource(fetch_, audioDecoder_);
        audioRenderer_->SetParameters(audioParameters_[0], audioParameters_[1]);
        audioState_ = kAudioInitialised;
    }
    if (videoState_ == kVideoIdle && videoRenderer_ != nullptr) {
        videoRenderer_->Init(allocator_, width, height);
        videoStartTime_ = videoRenderer_->GetStartTime();
        videoRenderer_->SetReleaseHook(releaseHook_, releaseContext_);
        videoRenderer_->SetParameter0(videoParameters_[0]);
        videoRenderer_->SetParameter1(videoParameters_[1]);
        videoRenderer_->SetParameter2(videoParameters_[2]);
        videoRenderer_->SetGain0(videoGains_[0]);
        videoRenderer_->SetGain1(videoGains_[1]);
        videoState_ = kVideoInitialised;
        // Audio is handled first because this needs its start time: 40 for video and 15 for audio
        // give 25. With no audio side started, audioStartTime_ is still 0.
        startOffset_ = videoStartTime_ - audioStartTime_;
    }
}

float MovieRenderer::GetStartOffset() const {
    return videoState_ == kVideoInitialised || videoState_ == kVideoPresenting ? startOffset_ : 0.0f;
}

void MovieRenderer::SetVolume(float volume) {
    if (audioState_ > kAudioPaused) return;
    volume_ = volume;
    if (audioRenderer_ != nullptr) audioRenderer_->SetVolume(volume);
}

void MovieRenderer::StartAudio() {
    if (audioState_ != kAudioInitialised) return;
    audioRenderer_->Start();
    audioState_ = kAudioPlaying;
}

void MovieRenderer::PauseAudio() {
    // Pausing before StartAudio is allowed; from then on ResumeAudio, not StartAudio, leads to
    // playing.
    if (audioState_ != kAudioInitialised && audioState_ != kAudioPlaying) return;
    audioRenderer_->Pause();
    audioState_ = kAudioPaused;
}

void MovieRenderer::ResumeAudio() {
    if (audioState_ != kAudioPaused) return;
    audioRenderer_->Resume();
    audioState_ = kAudioPlaying;
}

void MovieRenderer::Render(VideoRenderable* slot, const void*) {
    if (videoState_ == kVideoInitialised) videoState_ = kVideoPresenting;
    // No null check on videoRenderer_ is needed: Start leaves idle only with a renderer set, and
    // SetVideoRenderer cannot replace it afterwards.
    if (videoState_ == kVideoPresenting && slot != nullptr) videoRenderer_->Present(slot);
}

void MovieRenderer::Stop() {
    if ((audioState_ == kAudioPlaying || audioState_ == kAudioPaused) && audioRenderer_ != nullptr)
        audioRenderer_->Stop();
    // Idle sides are marked stopped too, after which the setters and Start do nothing.
    if (audioState_ <= 4) audioState_ = kAudioStopped;
    if (videoState_ <= kVideoPresenting) videoState_ = kVideoStopped;
}

} // namespace xj::movie
