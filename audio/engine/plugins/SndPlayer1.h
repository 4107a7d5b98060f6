#pragma once
// SndPlayer1: the source plug-in that plays game samples. It keeps a queue
// of play requests, decodes each request's sample data through the codec
// library and writes the decoded channels at the head of its voice, one
// frame at a time on the audio thread. Requests play back to back without
// a gap (a request of another rate or channel count costs one empty pass
// while the chain adapts), may start at an exact time, may loop their loop
// section forever, may seek through a seek table, and may stop their voice
// when they end.
//
// A sample file starts with a bit-packed header (most significant bit
// first: version 4, codec index 4, channels - 1 6, rate 18, storage 2,
// looped 1, length 29; then, big-endian, the loop start when looped, the
// RAM length for a gigastream and the loop byte offset when the loop start
// lies in the streamed part) followed by the blocks of its memory-resident
// part; the rest of a stream or gigastream sample is read from its stream
// part on disc through a stream pool. A block is {size in bytes including
// these 8 header bytes, big-endian, bit 31 marking a stream part's last
// block; sample count, big-endian; codec payload}.
//
// Events arrive under the System lock; everything that changes the queue
// becomes a command run on the audio thread. A stage-1 timer ("SndPlayer")
// moves blocks into the decoders; the process step only decodes, and
// allocates nothing.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::core::filesys {
class Stream;
struct StreamBlock;
} // namespace xj::core::filesys

namespace xj::audio::core {

class StreamPool;
struct StreamPoolEntry;
struct Decoder;

// The header of a sample file, as parsed.
struct SampleHeader {
    uint32_t mHeaderBytes; // 8, 12, 16 or 20
    uint8_t mVersion;
    uint8_t mCodecIndex;
    uint8_t mChannels; // 1 to 64
    uint8_t mStorage;  // 0 RAM, 1 stream, 2 gigastream (3 is not a storage type)
    uint8_t mLooped;
    uint32_t mSampleRate;
    int32_t mLength;
    int32_t mLoopStart; // -1 when not looped
    int32_t mRamLength; // gigastream
    int32_t mLoopByteOffset;
};

enum SampleStorage : uint8_t { STORAGE_RAM = 0, STORAGE_STREAM = 1, STORAGE_GIGASTREAM = 2 };

// Reads the header at `data` (at most 20 bytes; `bytes` bounds the read).
// False when the bytes end first.
bool ParseSampleHeader(const void* data, uint32_t bytes, SampleHeader* header);

class SndPlayer1 : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_GETCURRENTREQUEST = 0,
        ATTRIBUTE_GETSAMPLEPOSITION = 1,
        ATTRIBUTE_GETSAMPLELENGTH = 2,
    };
    enum Event : int32_t {
        EVENT_PLAY = 0,
        EVENT_STOP = 1,
        EVENT_ISREQUESTDONE = 2,
        EVENT_GETREQUESTBUFFERED = 3,
        EVENT_MODIFYSTARTTIME = 4,
        EVENT_PLAY1 = 5,
    };
    enum ExpelMode : uint8_t { EXPELMODE_LIVE = 0, EXPELMODE_DIE = 1 };

    struct PlayParams {
        double startTime;        // system time to start at, sample accurate; 0 = as soon as possible
        double streamFileOffset; // of the stream part in the file
        const char* pStreamFilePath;
        const void* pRamData; // the memory-resident part; unchanged until the request is done
        uint32_t streamPoolGuid;
        float expelMode;
        float requestHandle; // out
    };
    // The seek table's byte size travels with it, so that no lookup reads
    // past it.
    struct PlayParams1 {
        double startTime;
        double streamFileOffset;
        double seekTime; // seconds from the sample's start; needs pSeekTable
        const char* pStreamFilePath;
        const void* pRamData;
        const void* pSeekTable;
        uint32_t streamPoolGuid;
        float expelMode;
        float requestHandle; // out
        uint32_t seekTableBytes;
    };
    struct IsRequestDoneParams {
        float requestHandle;
        float isRequestDone; // out
    };
    struct GetRequestBufferedParams {
        float requestHandle;
        float streamBytesBuffered; // out
        float isFullyBuffered;     // out
    };
    struct ModifyStartTimeParams {
        double newStartTime;
        float requestHandle;
    };
    // Creation parameter: a pointer to one float (absent: 1).
    struct CreationParams {
        float maxRequests;
    };

    static constexpr uint32_t kBlockEntries = 20;
    static constexpr float kMaxHandle = 4194304.0f;
    static constexpr uint8_t kFadeSamples = 16;

    enum RequestState : uint8_t {
        REQUEST_FREE = 0,
        REQUEST_QUEUED,
        REQUEST_FEEDING,
        REQUEST_FED,
        REQUEST_FINISHED
    };

    struct Request {
        double mStartTime;
        Decoder* mDecoder;
        float mHandle;
        float mSampleRate;
        int32_t mLength; // 0: failed, skipped
        int32_t mLoopStart;
        int32_t mSamplesToDrop;
        int32_t mStartSample;
        uint16_t mScratchSize;
        uint8_t mState;
        uint8_t mChannels;
    };

    struct RequestExternal {
        double mStreamFileOffset;
        const uint8_t* mRamData; // first block after the header
        int32_t mLoopByteOffset;
        int32_t mRamLength;
        int32_t mSamplesFed;
        int32_t mBytesBuffered;
        char* mLoopFileName;
        StreamPool* mPool;
        StreamPoolEntry* mPoolStream;
        xj::core::filesys::Stream* mFileStream;
        uint32_t mRead;
        const uint8_t* mNextRamBlock;
        const uint8_t* mLoopRamBlock;
        const uint8_t* mBlockData;
        int32_t mPreRoll;
        int32_t mSeekByteOffset;
        int32_t mFormat;
        uint8_t mCodecIndex;
        uint8_t mStorage;
        uint8_t mLastBlockEntry;
        uint8_t mExpelMode;
        uint8_t mLastBlockFlag;
    };

    enum BlockState : uint8_t { BLOCK_FREE = 0, BLOCK_READY = 1, BLOCK_CONSUMED = 2 };

    struct BlockEntry {
        xj::core::filesys::StreamBlock* mBlock; // null for RAM data
        xj::core::filesys::Stream* mFileStream;
        uint8_t mRing;
        uint8_t mState;
        uint8_t mSlot;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // For loaders: true when the memory-resident part of a sample file lies
    // within `bytes` and is sound: a header with a rate, a length, a storage
    // type, a loop start inside the sample and a RAM length not past it, and
    // blocks of at least 8 bytes and at least one sample that cover exactly
    // the RAM part, with a block boundary at a loop start inside it.
    static bool CheckSampleFile(const void* ramData, uint32_t bytes);

    Request* Requests() {
        return reinterpret_cast<Request*>(reinterpret_cast<uint8_t*>(this) + mRequestOffset);
    }
    float* LastSamples() {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mLastSampleOffset);
    }
    RequestExternal* Externals() { return mExternals; }

    ParameterSlot mAttributes[3];
    Timer mTimer;
    RequestExternal* mExternals;
    BlockEntry mBlocks[kBlockEntries];
    Decoder* mCurrentDecoder;
    float mPlayingHandle;
    float mPlayingRate;
    int32_t mPosition;
    int32_t mLength;
    float* mHandleBlock; // the handle counter, followed by the request-external records
    float mLastTakenHandle;
    float mLastAcceptedHandle;
    float mOutputRate;
    uint16_t mMaxPerCall;
    uint16_t mLastSampleOffset;
    uint16_t mRequestOffset;
    uint8_t mConfiguredChannels;
    uint8_t mWriteIndex;
    uint8_t mRetireIndex;
    uint8_t mPlayIndex;
    uint8_t mMaxRequests;
    uint8_t mLastSampleValid;
    uint8_t mFadeCounter;
    uint8_t mAllocateIndex;
    uint8_t mDecodeIndex;
    uint8_t mTimerRegistered;
    uint8_t mPositionSet; // the playing request's position has been set
};

} // namespace xj::audio::core
