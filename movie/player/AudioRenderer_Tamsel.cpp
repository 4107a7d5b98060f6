/*
 * Starts, pauses and times a stream that the movie's audio decoder opened. SetSource only stores
 * the decoder and Start takes the handles from it, so the decoder must be open by then for sound
 * to be heard. Pause and Resume change the playback rate, and GetTime serves as a clock that turns
 * negative when no position can be read.
 */
#include "movie/player/AudioRenderer_Tamsel.h"

#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/engine/core/AudioCoreLock.h"
#include "movie/player/MovieAudioDecoder.h"

namespace xj::movie {

void AudioRenderer_Tamsel::Init(QZ::Allocator::ICoreAllocator* allocator, int, int) {
    allocator_ = allocator;
}

void AudioRenderer_Tamsel::SetSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder) {
    AudioCoreSystemLock lock;
    fetch_ = fetch;
    decoder_ = decoder;
}

float AudioRenderer_Tamsel::GetTime() {
    AudioCoreSystemLock lock;
    if (!started_ || paused_ || channel_ < 0) return -1.0f;
    TamselStreamStatus status{};
    if (TamselStreamGetStatus(channel_, &status) != 0 || status.pendingPlays <= 0) return -1.0f;
    TamselPlayStatus play{};
    if (TamselStreamGetPlayStatus(status.oldestPlayId, &play) != 0 || play.state != 2) return -1.0f;
    return float(play.playedMs);
}

void AudioRenderer_Tamsel::SetVolume(float volume) {
    AudioCoreSystemLock lock;
    volume_ = volume;
    if (channel_ >= 0) TamselStreamSetVolume(channel_, -1, volume_);
}

void AudioRenderer_Tamsel::Start() {
    AudioCoreSystemLock lock;
    // A failed open leaves the handle at -1, so a later Start asks the decoder again.
    if (channel_ < 0 && decoder_ != nullptr) {
        channel_ = decoder_->GetStreamHandle();
        play_ = decoder_->GetVoiceHandle();
    }
    started_ = true;
    paused_ = false;
    if (channel_ < 0) return; // no stream: the movie runs on its own clock
    // The decoder queued the play held, with pre-buffer -1; 0 releases it.
    if (play_ >= 0) TamselStreamSetPreBuffer(play_, 0);
    // A volume set before the binding reached only volume_.
    TamselStreamSetVolume(channel_, -1, volume_);
}

void AudioRenderer_Tamsel::Pause() {
    AudioCoreSystemLock lock;
    paused_ = true;
    if (channel_ >= 0) TamselSetStreamPitchScale(channel_, 0);
}

void AudioRenderer_Tamsel::Resume() {
    AudioCoreSystemLock lock;
    paused_ = false;
    if (channel_ >= 0) TamselSetStreamPitchScale(channel_, kNormalRate);
}

} // namespace xj::movie
