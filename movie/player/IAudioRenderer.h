#pragma once
// The client's audio renderer: plays, pauses and times the movie's sound.
// Operations in slot order.
#include <cstdint>

#include "core/Allocator.h"

namespace xj::movie {

class MovieAudioDecoder;

// Where the sound comes from: called with the audio decoder.
using AudioFetchFunction = void (*)(MovieAudioDecoder* decoder);

class IAudioRenderer {
public:
    virtual ~IAudioRenderer() = default;
    virtual void Init(QZ::Allocator::ICoreAllocator* allocator, int sampleRate, int channels) = 0;
    // The sound's start time in ms.
    virtual float GetStartTime() = 0;
    // The playback position in ms, negative while the sound is not playing.
    virtual float GetTime() = 0;
    virtual void SetSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder) = 0;
    virtual void SetParameters(uint32_t first, uint32_t second) = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float GetVolume() = 0;
    virtual void Start() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
};

} // namespace xj::movie
