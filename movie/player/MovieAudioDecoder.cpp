#include "movie/player/MovieAudioDecoder.h"

#include "audio/codecs/legacy/TamselChannels.h"
#include "core/Console.h"

namespace xj::movie {

MovieAudioDecoder::MovieAudioDecoder(QZ::Allocator::ICoreAllocator* allocator) : allocator_(allocator) {}

MovieAudioDecoder::~MovieAudioDecoder() {
    Close();
}

void MovieAudioDecoder::SetAllocator(QZ::Allocator::ICoreAllocator* allocator, int, int, int) {
    allocator_ = allocator;
}

void MovieAudioDecoder::Open(xj::core::filesys::StreamPort* port, uint32_t sourceHandle) {
    // A second Open replaces the first player.
    Close();
    port_ = port;
    sourceHandle_ = sourceHandle;
    if (port == nullptr || allocator_ == nullptr) return;

    memorySize_ = TamselStreamMemorySize(1, 30);
    memory_ = allocator_->Alloc(memorySize_, "tapOverhead", 1, 16, 0);
    if (memory_ == nullptr) FatalStop("MovieAudioDecoder: no memory for tapOverhead\n");

    const TamselStreamStart start = TamselDefaultStreamStart();
    streamHandle_ = TamselStreamOpenOnFileStream(port, &start, 1, 30, memory_, memorySize_);
    if (streamHandle_ < 0) {
        ConsolePrintf("MovieAudioDecoder: no stream player (%d); the movie plays without sound\n",
                      streamHandle_);
        allocator_->Free(memory_, 0);
        memory_ = nullptr;
        memorySize_ = 0;
        streamHandle_ = -1;
        return;
    }
    // The movie's own read on its file stream is the play's request. The
    // play is held (pre-buffer -1) until the audio renderer's Start lets it
    // go, so the sound begins with the first picture.
    if (sourceHandle != 0) voiceHandle_ = TamselStreamQueueRequest(streamHandle_, -1, sourceHandle);
}

void MovieAudioDecoder::Close() {
    if (streamHandle_ >= 0) TamselStreamClose(streamHandle_);
    streamHandle_ = -1;
    voiceHandle_ = -1;
    if (memory_ != nullptr) allocator_->Free(memory_, 0);
    memory_ = nullptr;
    memorySize_ = 0;
}

void MovieAudioDecoder::Fetch() {}

void MovieAudioDecoder::FetchOperation(MovieAudioDecoder* decoder) {
    if (decoder != nullptr) decoder->Fetch();
}

} // namespace xj::movie
