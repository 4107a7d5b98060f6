#pragma once
// The movie library's public object: plays one movie file. It streams the
// file through a ring buffer of the file system (movie/player/
// MovieContainer.h), decodes video on a thread of its own into a pool of
// picture slots (MovieDecoder), and on the caller's thread picks the picture
// of the current movie time, hands it to the video renderer and keeps the
// sound running through the audio renderer (MovieRenderer), timed by the
// MovieTimer.
//
// Calling order: construct with an allocator, install the hooks and
// components, Open, Prepare, then once per frame Begin (until it returns
// true), IsDone, and while not done Update and Present; Pause and Resume
// any time after Begin; Close and destruction at the end. The caller
// serialises all calls (one thread at a time).
//
// States: 0 created, 1 prepared, 2 begun, 3 playing, 4 (accepted where
// noted, never entered), 5 finished, 6 closed, 7 unusable (no allocator).
// Setters act only in the states named beside them; others are ignored.
//
// Every object and buffer comes from the allocator given at construction,
// with a label; a null block from it ends the program.
#include "core/Allocator.h"
#include "files/FileSys.h"
#include "files/Stream.h"
#include "movie/player/IAudioRenderer.h"
#include "movie/player/IVideoRenderableOperations.h"
#include "movie/player/IVideoRenderer.h"
#include "movie/player/MovieAudioDecoder.h"
#include "movie/player/MovieContainer.h"
#include "movie/player/MovieDecoder.h"
#include "movie/player/MovieRenderer.h"
#include "movie/player/MovieTimer.h"

#include <cstdint>

namespace xj::movie {

// Hands a stream port's blocks to the video decoder, one at a time; used on
// the decode thread.
class MovieStreamPacketPort final : public VideoPacketPort {
public:
    void SetPort(core::filesys::StreamPort* port) { mPort = port; }
    bool TakeBlock(const uint8_t** data, size_t* size) override;
    void GiveBack() override;

private:
    core::filesys::StreamPort* mPort = nullptr;
    core::filesys::StreamBlock* mHeld = nullptr;
};

class MoviePlayer {
public:
    enum State {
        kCreated = 0,
        kPrepared = 1,
        kBegun = 2,
        kPlaying = 3,
        kReserved = 4, // accepted where states 2 to 4 are, never entered
        kFinished = 5,
        kClosed = 6,
        kUnusable = 7,
    };

    static constexpr int kDefaultRenderableCount = 8;
    static constexpr int kDecodeThreadProcessor = 2;
    // Pictures wider or taller than this are not played (the video is left
    // out; the sound still plays).
    static constexpr int kMaxPictureSize = 4080;

    // Null: state 7, nothing is made.
    explicit MoviePlayer(QZ::Allocator::ICoreAllocator* allocator);
    // Closes a player that was not closed, then frees its stages.
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // State 0.
    void SetParseFunction(core::filesys::ParseFunction parse);
    void SetVideoChunkTest(core::filesys::ChunkTest test);
    // The audio id suffix is two characters (kept as a pointer, not copied);
    // null or empty: the default audio ids.
    void SetAudioChunkTest(core::filesys::ChunkTest test, const char* suffix);
    // States 0 and 1.
    void SetVideoDecoder(VideoDecoder* decoder);
    void SetAudioDecoder(MovieAudioDecoder* decoder);
    void SetVideoRenderer(IVideoRenderer* renderer);
    // Also the movie clock while it reports a time of 0 or more.
    void SetAudioRenderer(IAudioRenderer* renderer);
    void SetRenderableOperations(IVideoRenderableOperations* operations);
    void SetRenderableCount(int count);
    // The movie clock from the caller (milliseconds); see MovieTimer.
    void SetTimeSource(MovieTimer::TimeSource source, void* context);
    // States 0 to 4: volume 0..1, passed on to the sound.
    void SetVolume(float volume);

    // State 0: opens the file (the path is kept, not copied) for the byte
    // range from the 64-bit offset of the 64-bit length (0: the whole file).
    // 0, or -1 when the file cannot be opened or the state is wrong.
    int Open(const char* path, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
             uint32_t lengthHigh);
    // State 0: allocates the stream buffer, makes the stream and its ports
    // and queues the file (nothing of that after a failed Open); state 1.
    void Prepare(uint32_t bufferBytes, uint32_t primeThreshold);
    // State 1: waits (when `wait`) for the header, configures and starts the
    // stages; state 2. False while the header has not arrived and `wait` is
    // false. Other states: true at once. When the stream stalls with a full
    // buffer or ends before any header arrives, the movie goes on without
    // video.
    bool Begin(bool wait);
    bool IsDone() const { return mState == kFinished || mState == kClosed; }
    // States 2 to 4: takes the picture of the current movie time and
    // discards the blocks that no consumer reads.
    void Update();
    // States 2 to 4: starts the clock and the sound at its first call, hands
    // the current picture to the renderer and detects the end. Returns the
    // state.
    int Present();
    // States 2 to 4.
    void Pause();
    void Resume();
    // Any state but 7: stops the stages, destroys the stream, closes the
    // file, frees the buffer; state 6.
    void Close();

    int GetState() const { return mState; }
    VideoRenderable* GetCurrentRenderable() const { return mCurrent; }
    // -1 until a picture has been presented.
    int GetFrameOnScreen() const { return mFrameOnScreen; }
    int GetTargetFrame() const { return mTargetFrame; }
    // From the header (frame count 0 when the movie plays without video).
    uint32_t GetFrameCount() const { return mFrameCount; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    float GetFrameRate() const { return mFrameRate; }
    float GetVolume() const { return mVolume; }
    bool IsAudioPresent() const { return mAudioPresent; }
    bool HasVideo() const { return mVideoPlaying; }

private:
    static bool SourceAtEnd(void* self);
    bool StreamFinished() const;
    void Discard(core::filesys::StreamPort* port);
    void CloseFile();

    QZ::Allocator::ICoreAllocator* mAllocator = nullptr;

    // Hooks and components.
    core::filesys::ParseFunction mParse = nullptr;
    core::filesys::ChunkTest mVideoTest = nullptr;
    core::filesys::ChunkTest mAudioTest = nullptr;
    VideoDecoder* mVideoDecoder = nullptr;
    MovieAudioDecoder* mAudioDecoder = nullptr;
    IVideoRenderer* mVideoRenderer = nullptr;
    IAudioRenderer* mAudioRenderer = nullptr;
    IVideoRenderableOperations* mOperations = nullptr;

    // Source.
    const char* mPath = nullptr;
    core::filesys::Request mRequest;
    core::filesys::File* mFile = nullptr;
    uint64_t mOffset = 0;
    uint64_t mLength = 0;

    // Stream.
    void* mBuffer = nullptr;
    uint32_t mBufferBytes = 0;
    core::filesys::Stream* mStream = nullptr;
    MovieStreamPorts mPorts;
    MovieStreamPacketPort mPacketPort;
    uint32_t mSource = 0;
    MovieChunkParseState mParseState;
    MovieStreamLimit mLimit;
    MovieHeader mHeader;

    // Playback parameters from the header.
    int mWidth = 0;
    int mHeight = 0;
    uint32_t mFrameCount = 0;
    int mAudioRate = 0;
    int mChannels = 0;
    int mSampleWidth = 0;
    bool mHeaderSeen = false;
    bool mAudioPresent = false;
    float mFrameRate = 0.0f;
    float mStartOffset = 0.0f;
    // Which ports have a consumer once begun.
    bool mVideoPlaying = false;
    bool mAudioPlaying = false;

    VideoRenderable* mCurrent = nullptr;
    int mFrameOnScreen = -1;
    int mTargetFrame = 0;
    int mProcessor = kDecodeThreadProcessor;
    int mRenderableCount = kDefaultRenderableCount;
    float mVolume = 1.0f;

    MovieDecoder* mDecoder = nullptr;
    MovieRenderer* mRenderer = nullptr;
    MovieTimer* mTimer = nullptr;
    int mState = kUnusable;
};

} // namespace xj::movie
