/*
 * Takes a movie from file to screen, with mState deciding which calls act. Prepare lays a stream
 * over the allocated buffer and queues the file; Begin turns the parsed header into playback
 * parameters, decides whether video and sound have the parts they need, and starts the decoder and
 * renderer. From then on Update converts clock time to a frame number and fetches a slot, and
 * Present shows it and tests for the end. A missing file, stream or header does not break this
 * sequence: the movie runs without video. Close works from the renderer back to the file and
 * buffer.
 */
#include "movie/player/MoviePlayer.h"

#include "core/Console.h"
#include "core/Thread.h"
#include "files/DataFileReport.h"

#include <climits>
#include <new>

namespace xj::movie {

namespace {

using core::filesys::Stream;
using core::filesys::StreamBlock;
using core::filesys::StreamPort;

void* MustAlloc(QZ::Allocator::ICoreAllocator* allocator, size_t size, const char* label,
                unsigned alignment) {
    void* block = allocator->Alloc(size, label, 1, alignment, 0);
    if (block == nullptr) FatalStop("MoviePlayer: no memory for %s\n", label);
    return block;
}

// Truncates toward zero, keeping values the frame numbers cannot hold in
// range.
int TruncateFrame(float frames) {
    // Only NaN differs from itself; converting it to int would be undefined.
    if (!(frames == frames)) return 0;
    // float(INT_MAX) rounds up to 2147483648, one more than an int holds, so equality has to be
    // caught here as well.
    if (frames >= float(INT_MAX)) return INT_MAX;
    if (frames <= float(INT_MIN)) return INT_MIN;
    return int(frames);
}

} // namespace

// ---------------------------------------------------------------------------
// Video packets from the stream

bool MovieStreamPacketPort::TakeBlock(const uint8_t** data, size_t* size) {
    // One block is out at a time: until GiveBack has returned it, a further call gets false, the
    // same answer as for an empty port.
    if (mPort == nullptr || mHeld != nullptr) return false;
    StreamBlock* block = Stream::AcquireBlock(mPort);
    if (block == nullptr) return false;
    mHeld = block;
    *data = block->data;
    *size = block->size;
    return true;
}

void MovieStreamPacketPort::GiveBack() {
    if (mHeld == nullptr) return;
    Stream::ReleaseBlock(mPort, mHeld);
    mHeld = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

MoviePlayer::MoviePlayer(QZ::Allocator::ICoreAllocator* allocator) : mAllocator(allocator) {
    // The parse state points into this object, so the header it fills is the one Begin reads.
    mParseState.header = &mHeader;
    if (allocator == nullptr) {
        mState = kUnusable;
        return;
    }
    void* decoder = MustAlloc(allocator, sizeof(MovieDecoder), "MovieDecoder object", 4);
    void* renderer = MustAlloc(allocator, sizeof(MovieRenderer), "MovieRenderer object", 4);
    void* timer = MustAlloc(allocator, sizeof(MovieTimer), "MovieTimer object", 4);
    mDecoder = new (decoder) MovieDecoder(allocator);
    mRenderer = new (renderer) MovieRenderer(allocator);
    mTimer = new (timer) MovieTimer(allocator);
    mState = kCreated;
}

MoviePlayer::~MoviePlayer() {
    // Without an allocator the constructor made no stages, so there is nothing to destroy or free.
    if (mState == kUnusable) return;
    // The stream's threads use this object until the stream is destroyed.
    if (mState != kClosed) Close();
    mTimer->~MovieTimer();
    // The renderer goes before the decoder because its release hook has the decoder as context.
    mRenderer->~MovieRenderer();
    mAllocator->Free(mRenderer, 0);
    mDecoder->~MovieDecoder();
    mAllocator->Free(mDecoder, 0);
    mAllocator->Free(mTimer, 0);
}

// ---------------------------------------------------------------------------
// Setters

void MoviePlayer::SetParseFunction(core::filesys::ParseFunction parse) {
    if (mState == kCreated) mParse = parse;
}

void MoviePlayer::SetVideoChunkTest(core::filesys::ChunkTest test) {
    if (mState == kCreated) mVideoTest = test;
}

void MoviePlayer::SetAudioChunkTest(core::filesys::ChunkTest test, const char* suffix) {
    if (mState != kCreated) return;
    mAudioTest = test;
    // An empty suffix is stored as null, so both ways of asking for the default audio ids look
    // alike later on.
    mHeader.audioSuffix = suffix != nullptr && suffix[0] != '\0' ? suffix : nullptr;
}

void MoviePlayer::SetVideoDecoder(VideoDecoder* decoder) {
    if (mState == kCreated || mState == kPrepared) mVideoDecoder = decoder;
}

void MoviePlayer::SetAudioDecoder(MovieAudioDecoder* decoder) {
    if (mState == kCreated || mState == kPrepared) mAudioDecoder = decoder;
}

void MoviePlayer::SetVideoRenderer(IVideoRenderer* renderer) {
    if (mState == kCreated || mState == kPrepared) mVideoRenderer = renderer;
}

void MoviePlayer::SetAudioRenderer(IAudioRenderer* renderer) {
    if (mState != kCreated && mState != kPrepared) return;
    mAudioRenderer = renderer;
    // The timer gets the renderer too, so that sound can drive the movie clock; passing null here
    // clears both.
    mTimer->SetExternalClock(renderer);
}

void MoviePlayer::SetRenderableOperations(IVideoRenderableOperations* operations) {
    if (mState != kCreated && mState != kPrepared) return;
    mOperations = operations;
    // Handed on at once, while the decoder is still idle. The video decoder itself is held back
    // until Begin knows that video can play, and without it the decode stage makes no slots.
    mDecoder->SetRenderableOperations(operations);
}

void MoviePlayer::SetRenderableCount(int count) {
    if (mState == kCreated || mState == kPrepared) mRenderableCount = count;
}

void MoviePlayer::SetTimeSource(MovieTimer::TimeSource source, void* context) {
    if ((mState == kCreated || mState == kPrepared) && mTimer != nullptr)
        mTimer->SetTimeSource(source, context);
}

void MoviePlayer::SetVolume(float volume) {
    if (mState > kReserved) return;
    mVolume = volume;
    mRenderer->SetVolume(volume);
}

// ---------------------------------------------------------------------------
// Opening and preparing

namespace {
// A movie file that is there but cannot be played whole is named once.
constexpr const char* kWithoutMovie = "the game goes on without the movie";
} // namespace

int MoviePlayer::Open(const char* path, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                      uint32_t lengthHigh) {
    if (mState != kCreated) return -1;
    // A second Open before Prepare replaces the first file instead of keeping both open.
    CloseFile();
    core::filesys::File* file = nullptr;
    if (path != nullptr && mRequest.Open(path, core::filesys::kOpenRead)) file = mRequest.WaitForFile();
    if (file == nullptr) {
        ConsolePrintf("MoviePlayer: cannot open %s\n", path != nullptr ? path : "(null)");
        mPath = nullptr;
        mOffset = 0;
        mLength = 0;
        return -1;
    }
    mFile = file;
    mPath = path;
    // The high word supplies the upper 32 bits: high 1 and low 16 give 4294967312. The cast must
    // come before the shift, as a 32-bit value cannot be shifted by 32.
    mOffset = uint64_t(offsetHigh) << 32 | offsetLow;
    mLength = uint64_t(lengthHigh) << 32 | lengthLow;
    if (mLength == 0) mLength = file->GetSize();
    if (mLength == 0) ReportDataFileFault(path, DataFileFault::Empty, nullptr, kWithoutMovie);
    return 0;
}

void MoviePlayer::Prepare(uint32_t bufferBytes, uint32_t primeThreshold) {
    if (mState != kCreated) return;
    if (mFile != nullptr && bufferBytes != 0) {
        mBuffer = MustAlloc(mAllocator, bufferBytes, "Video Stream Buffer", 16);
        mBufferBytes = bufferBytes;
        mStream = Stream::Create(2, mBuffer, bufferBytes, 0, nullptr, nullptr);
        if (mStream == nullptr) {
            ConsolePrintf("MoviePlayer: no stream over the %u-byte buffer\n", bufferBytes);
        } else {
            core::filesys::StreamSetPrimeThreshold(mStream, primeThreshold);
            mParseState.bufferBytes = bufferBytes;
            // The ports are in place before the file is queued below, so the first chunks already
            // have somewhere to go.
            if (!AddMovieStreamPorts(mStream, mVideoTest, mAudioTest, &mParseState, &mPorts))
                FatalStop("MoviePlayer: no memory for the movie stream's ports\n");
            mLimit = MovieStreamLimit{mLength, 0};
            mSource = core::filesys::StreamQueueFile(mStream, mFile, mOffset, mParse, &mLimit);
            if (mSource == 0) ConsolePrintf("MoviePlayer: the stream did not take %s\n", mPath);
        }
    }
    // Reached even without a file or stream. Begin then finds no header and lets the movie go on
    // without video, so the caller needs no separate path.
    mState = kPrepared;
}

// ---------------------------------------------------------------------------
// Beginning

bool MoviePlayer::StreamFinished() const {
    return mStream == nullptr || Stream::GetState(mStream) == core::filesys::kStreamIdle;
}

bool MoviePlayer::SourceAtEnd(void* self) {
    // Called from the pre-roll in MovieDecoder::Start, on the thread that is inside Begin.
    const MoviePlayer* p = static_cast<const MoviePlayer*>(self);
    if (p->mStream == nullptr) return true;
    // Nothing more is read while the stream is idle, or stalled with nobody
    // draining it during the pre-roll.
    return Stream::GetState(p->mStream) != core::filesys::kStreamReading &&
           core::filesys::ReturnField12(p->mPorts.video) == 0;
}

bool MoviePlayer::Begin(bool wait) {
    if (mState != kPrepared) return true;

    // 1. The first header block: the parse function has filled the header by
    // the time it is cut. A stream that has stalled with a full buffer, or
    // has read everything, before any header block can give none: the movie
    // then goes on without video.
    bool withoutVideo = false;
    StreamBlock* block = mPorts.header != nullptr ? Stream::AcquireBlock(mPorts.header) : nullptr;
    while (block == nullptr) {
        const int streamState =
            mStream != nullptr ? Stream::GetState(mStream) : int(core::filesys::kStreamIdle);
        if (streamState != core::filesys::kStreamReading) {
            // Tries once more because the header block may have arrived between the last attempt
            // and the reading of the stream state.
            if (mPorts.header != nullptr) block = Stream::AcquireBlock(mPorts.header);
            if (block == nullptr) withoutVideo = true;
            break;
        }
        // Nothing has been changed so far and the state is still prepared, so the caller can
        // simply try again on its next frame.
        if (!wait) return false;
        ThreadSleep(0);
        block = Stream::AcquireBlock(mPorts.header);
    }
    // 2. Its content is not needed here.
    if (block != nullptr) Stream::ReleaseBlock(mPorts.header, block);

    // 3. Playback parameters.
    const MovieHeaderChunk& h = mHeader.chunk;
    mWidth = h.width;
    mHeight = h.height;
    mFrameCount = h.frameCount;
    mAudioRate = 0;
    mChannels = 0;
    mSampleWidth = 0;
    mHeaderSeen = mHeader.headerSeen.load() != 0;
    mAudioPresent = mHeader.audioPresent.load() != 0;
    // The rate is a fraction: 30000 over 1001 gives about 29.97 frames per second. A zero
    // denominator gives 0, and the test below then leaves the video out.
    mFrameRate = h.rateDenominator != 0 ? float(h.rateNumerator) / float(h.rateDenominator) : 0.0f;
    // A picture the decoder cannot hold or a rate that cannot time frames
    // leaves the video out.
    if (mWidth == 0 || mHeight == 0 || mWidth > kMaxPictureSize || mHeight > kMaxPictureSize ||
        h.rateDenominator == 0 || h.rateNumerator <= 0) {
        if (!withoutVideo)
            ConsolePrintf("MoviePlayer: %s plays without video (%dx%d at %d/%u)\n", mPath, mWidth, mHeight,
                          h.rateNumerator, unsigned(h.rateDenominator));
        withoutVideo = true;
    }
    // A file with no movie header, or one whose pictures cannot be shown, is
    // damaged (an empty one was named when it was opened).
    if (mLength != 0 && mPath != nullptr && (!mHeaderSeen || (withoutVideo && (mWidth != 0 || mHeight != 0))))
        ReportDataFileFault(mPath, DataFileFault::Damaged,
                            mHeaderSeen ? "its pictures cannot be shown" : "it has no movie header",
                            kWithoutMovie);

    // 4. Video.
    // Pictures need a decoder, slots to decode into and a renderer that gives
    // them back.
    mVideoPlaying =
        !withoutVideo && mVideoDecoder != nullptr && mOperations != nullptr && mVideoRenderer != nullptr;
    // When video is left out the decoder never receives a video decoder, so its Start makes no
    // slots and no thread and returns without a pre-roll.
    if (mVideoPlaying) {
        mDecoder->SetVideoDecoder(mVideoDecoder);
        mRenderer->SetVideoRenderer(mVideoRenderer);
        mPacketPort.SetPort(mPorts.video);
        mDecoder->SetVideoPort(&mPacketPort);
    }
    // 5. Sound, when the movie has it and a port carries it.
    const bool audio = mAudioPresent && mPorts.audio != nullptr;
    if (audio) {
        mDecoder->SetAudioDecoder(mAudioDecoder);
        mDecoder->SetAudioPort(mPorts.audio, mSource);
        mRenderer->SetAudioRenderer(mAudioRenderer);
        mRenderer->SetAudioSource(&MovieAudioDecoder::FetchOperation, mAudioDecoder);
    }

    // 6. Picture layout and planes.
    const int layout = mVideoPlaying ? mVideoDecoder->GetOutputLayout() : 0;
    const int planes = mVideoPlaying ? mVideoRenderer->GetPlaneCount(layout) : 3;

    // 7. The decode stage; returns once the thread has pre-rolled.
    mDecoder->SetSourceEndQuery(&MoviePlayer::SourceAtEnd, this);
    // The decoder counts frames in an int, so a larger header value is cut to INT_MAX; without
    // video it gets 0.
    const int frames = mVideoPlaying ? (mFrameCount > uint32_t(INT_MAX) ? INT_MAX : int(mFrameCount)) : 0;
    mDecoder->Start(mWidth, mHeight, frames, mAudioRate, mChannels, mSampleWidth, mProcessor,
                    mRenderableCount, planes);
    // Without slots to decode into there is no video after all.
    if (mVideoPlaying && mDecoder->GetRenderableCount() == 0) {
        ConsolePrintf("MoviePlayer: no picture slots; %s plays without video\n", mPath);
        mVideoPlaying = false;
    }
    // Present computes its last frame from this count. Zero makes that -1, which mFrameOnScreen
    // already holds, so only remaining sound keeps the movie going.
    if (!mVideoPlaying) mFrameCount = 0;
    // Audio blocks go to the sound only when a stream player took the port.
    mAudioPlaying = audio && mAudioDecoder != nullptr && mAudioDecoder->GetStreamHandle() >= 0;

    // 8. Presentation.
    mRenderer->SetReleaseHook(&MovieDecoder::ReleaseHook, mDecoder);
    mRenderer->Start(mWidth, mHeight, mAudioRate, mChannels);

    // 9.
    mStartOffset = mRenderer->GetStartOffset();
    mState = kBegun;
    return true;
}

// ---------------------------------------------------------------------------
// Per frame

void MoviePlayer::Discard(StreamPort* port) {
    // Blocks nobody takes would stay in the ring buffer until it is full and the stream stalls,
    // which would starve the other ports too. A null port is one the movie does not have.
    if (port == nullptr) return;
    while (StreamBlock* block = Stream::AcquireBlock(port))
        Stream::ReleaseBlock(port, block);
}

void MoviePlayer::Update() {
    if (mState < kBegun || mState > kReserved) return;
    const float t = mTimer->GetTime();
    // Time is in milliseconds, hence the factor 0.001. At 25 frames per second, 1990 ms gives
    // 49.75 and so frame 49: a picture stays the target until its full duration has passed.
    mTargetFrame = TruncateFrame((mStartOffset + t) * (mFrameRate * 0.001f));
    // A non-null result carries a reference, which Present passes on to the renderer. Null means
    // no slot is ready.
    mCurrent = mDecoder->GetRenderable(mTargetFrame);
    // While video plays, the decode thread takes this port's blocks; emptying it here as well
    // would lose packets.
    if (!mVideoPlaying) Discard(mPorts.video);
    if (!mAudioPlaying) Discard(mPorts.audio);
    Discard(mPorts.header);
    Discard(mPorts.catchAll);
}

int MoviePlayer::Present() {
    if (mState < kBegun || mState > kReserved) return mState;
    // Clock and sound start with the first Present, not in Begin, so the time spent on the
    // pre-roll does not count as movie time.
    if (mState == kBegun) {
        mState = kPlaying;
        mTimer->Restart();
        mRenderer->StartAudio();
    }
    // Without a new slot nothing is rendered and mFrameOnScreen keeps its last value.
    if (mCurrent != nullptr) {
        // This can be higher than the picture's own number, since the decoder gives a picture the
        // number of the repeats behind it. A movie that ends in empty packets therefore still
        // reaches its last frame.
        mFrameOnScreen = mCurrent->frameNumber;
        mRenderer->Render(mCurrent, nullptr);
    }
    ThreadSleep(0);

    // The last frame: the header's count, or fewer when the file ended (cut
    // short or broken) before that many video frames came.
    int64_t lastFrame = int64_t(mFrameCount) - 1;
    if (mVideoPlaying && StreamFinished()) {
        const int64_t delivered = mParseState.videoPayloads.load();
        // If the header says 300 frames but 120 payloads came, the last frame becomes 119. The
        // stream must have finished first, as until then the payload count is still growing.
        if (delivered - 1 < lastFrame) {
            lastFrame = delivered - 1;
            if (mPath != nullptr)
                ReportDataFileFault(mPath, DataFileFault::Damaged, "it ends before its last picture",
                                    "the movie ends early");
        }
    }
    const bool audioLeft = mPorts.audio != nullptr && core::filesys::ReturnField12(mPorts.audio) != 0;
    // Both must be over, so sound that outlasts the pictures is played out while the last picture
    // stays.
    if (mFrameOnScreen >= lastFrame && !audioLeft) mState = kFinished;
    return mState;
}

void MoviePlayer::Pause() {
    // The state is not changed by pausing, so Update and Present remain usable and work with the
    // stopped clock.
    if (mState < kBegun || mState > kReserved) return;
    mRenderer->PauseAudio();
    mTimer->Stop();
}

void MoviePlayer::Resume() {
    if (mState < kBegun || mState > kReserved) return;
    mRenderer->ResumeAudio();
    // A stopwatch still running keeps its time.
    if (!mTimer->IsRunning()) mTimer->Restart();
}

// ---------------------------------------------------------------------------
// Closing

void MoviePlayer::CloseFile() {
    if (mFile == nullptr) return;
    core::filesys::Request close;
    // Waits without a time limit, so on return from a successfully issued request the file is no
    // longer in use.
    if (close.SetClose(mFile) && close.Issue()) close.Wait(core::filesys::kNoTimeout);
    mFile = nullptr;
}

void MoviePlayer::Close() {
    if (mState == kUnusable || mState == kClosed) return;
    // The order matters. The renderer hands slots to the decoder, so it stops first; the decode
    // thread reads blocks from the stream, so it must end before the stream is destroyed.
    mRenderer->Stop();
    mDecoder->Stop();
    if (mStream != nullptr) {
        Stream::Destroy(mStream);
        mStream = nullptr;
        // These ports belonged to the stream just destroyed, so neither the player nor the packet
        // port may keep them.
        mPorts = MovieStreamPorts{};
        mPacketPort.SetPort(nullptr);
    }
    CloseFile();
    // Freed after the stream, which was laid over this memory. It is also freed when creating the
    // stream had failed.
    if (mBuffer != nullptr) {
        mAllocator->Free(mBuffer, 0);
        mBuffer = nullptr;
        mBufferBytes = 0;
    }
    // The slot belongs to the decoder's pool, which goes away in the destructor, so no pointer to
    // it is kept.
    mCurrent = nullptr;
    mState = kClosed;
}

} // namespace xj::movie
