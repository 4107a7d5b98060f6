#pragma once
// The movie's audio decoder: opens a stream player of the legacy sound
// library on the movie's audio port. The audio renderer plays the stream
// and voice it leaves behind.
#include <cstdint>

#include "core/Allocator.h"

namespace xj::core::filesys {
class StreamPort;
}

namespace xj::movie {

class MovieAudioDecoder {
public:
    explicit MovieAudioDecoder(QZ::Allocator::ICoreAllocator* allocator);
    virtual ~MovieAudioDecoder();
    MovieAudioDecoder(const MovieAudioDecoder&) = delete;
    MovieAudioDecoder& operator=(const MovieAudioDecoder&) = delete;

    // Only the allocator is kept; the stream tells the rest.
    virtual void SetAllocator(QZ::Allocator::ICoreAllocator* allocator, int sampleRate, int channels,
                              int sampleWidth);
    virtual void Close();
    // Opens a stream player on the port and queues the source on it. When
    // no player can be had the movie has no sound: the port's chunks are
    // then left to the player's discard of unconsumed data.
    virtual void Open(xj::core::filesys::StreamPort* port, uint32_t sourceHandle);
    virtual void Fetch();

    // The fetch operation handed to the audio renderer with this decoder.
    static void FetchOperation(MovieAudioDecoder* decoder);

    int GetStreamHandle() const { return streamHandle_; }
    int GetVoiceHandle() const { return voiceHandle_; }
    xj::core::filesys::StreamPort* GetPort() const { return port_; }
    uint32_t GetSourceHandle() const { return sourceHandle_; }

private:
    QZ::Allocator::ICoreAllocator* allocator_;
    xj::core::filesys::StreamPort* port_ = nullptr;
    uint32_t sourceHandle_ = 0;
    void* memory_ = nullptr;
    uint32_t memorySize_ = 0;
    int streamHandle_ = -1;
    int voiceHandle_ = -1;
};

} // namespace xj::movie
