/*
 * Plays queued samples whose data lies in memory, in a file stream, or first in one and then in
 * the other. Events queue command records; RunPlay turns a record into a request in a ring of
 * slots. The timer callback Feeder hands the requests' blocks to their decoders through the ring
 * mBlocks, and Process decodes them in that same order. Process marks requests finished and block
 * entries consumed, and Feeder later releases both. Requests must therefore be fed in play order,
 * and a failed request is given length 0 so that both sides pass over it.
 */
#include "audio/engine/plugins/SndPlayer1.h"

#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/SeekTable.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "core/Console.h"
#include "files/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xj::audio::core {

using xj::core::filesys::Stream;
using xj::core::filesys::StreamBlock;
using xj::core::filesys::StreamRead;

namespace {

// The counter is one float; the padding to 8 bytes lets the RequestExternal array that follows it
// in the same allocation start on an 8-byte boundary.
constexpr uint32_t kHandleBlockHeader = 8; // the handle counter, padded
constexpr uint8_t kMaxRequestsLimit = 255;
constexpr double kTimeLimit = 2251799813685248.0; // 2^51
// Serves as the limit both for the path's length and for the whole record, because PlayCommand
// keeps its size in 16 bits.
constexpr uint32_t kMaxPathCommand = 0xFFFF;

// Codec index of the header to four-character codec id.
const uint32_t kCodecIds[8] = {
    MakeFourCC('Z', 'a', 'v', '0'), MakeFourCC('Q', 'L', '3', '0'), MakeFourCC('P', '6', 'B', '0'),
    MakeFourCC('Q', 'X', 'm', '0'), MakeFourCC('Z', 'a', 'v', '1'), MakeFourCC('Q', 'L', '3', '1'),
    MakeFourCC('L', '3', '2', 'P'), MakeFourCC('L', '3', '2', 'S'),
};

using Request = SndPlayer1::Request;
using RequestExternal = SndPlayer1::RequestExternal;
using BlockEntry = SndPlayer1::BlockEntry;

uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The test is by range, so the enum must keep the states from queued to fed in one unbroken run.
bool IsActive(const Request& r) {
    return r.mState >= SndPlayer1::REQUEST_QUEUED && r.mState <= SndPlayer1::REQUEST_FED;
}

// Steps through the request ring: with 3 slots 0, 1, 2 and back to 0. With a single slot it
// returns that same slot, which AdvancePlay has to cope with.
uint8_t NextSlot(const SndPlayer1* p, uint8_t i) {
    return uint8_t(i + 1u >= p->mMaxRequests ? 0u : i + 1u);
}

uint8_t NextEntry(uint8_t i) {
    return uint8_t(i + 1u >= SndPlayer1::kBlockEntries ? 0u : i + 1u);
}

// InstanceSize and Create both take the count from here, so the memory reserved and the offsets
// stored agree. Missing parameters mean one request; 300 becomes 255, the most that the 8-bit slot
// indexes can count.
uint8_t MaxRequestsFrom(const void* creationParameters) {
    if (!creationParameters) return 1;
    const float v = static_cast<const SndPlayer1::CreationParams*>(creationParameters)->maxRequests;
    return uint8_t(SaturatingTrunc(ClampToRange(v, 1.0f, float(kMaxRequestsLimit), 1.0f)));
}

// Byte offsets, from the start of the player object, of the two arrays that follow it in the same
// memory, and the size of the whole.
struct Layout {
    uint32_t lastSamples;
    uint32_t requests;
    uint32_t size;
};

Layout LayoutFor(uint32_t channels, uint32_t maxRequests) {
    Layout l;
    uint32_t size = uint32_t(sizeof(SndPlayer1));
    LayoutNext(&l.lastSamples, &size, channels * uint32_t(sizeof(float)), 8);
    LayoutNext(&l.requests, &size, maxRequests * uint32_t(sizeof(Request)), 8);
    l.size = AlignUp(size, 8);
    return l;
}

// The samples of a request that lie in its memory-resident part.
int32_t RamPart(const Request& r, const RequestExternal& e) {
    if (e.mStorage == STORAGE_RAM) return r.mLength;
    // Capped by the current length: length 1000 with 300 samples in memory gives 300, and a failed
    // request, whose length is 0, has no memory part left.
    if (e.mStorage == STORAGE_GIGASTREAM) return e.mRamLength < r.mLength ? e.mRamLength : r.mLength;
    return 0;
}

// A gigastream whose samples all lie in memory, such as length 1000 with RAM length 1000, needs no
// stream and no pool entry.
bool NeedsStream(const Request& r, const RequestExternal& e) {
    return e.mStorage == STORAGE_STREAM || (e.mStorage == STORAGE_GIGASTREAM && r.mLength > e.mRamLength);
}

// ---- Commands -------------------------------------------------------------

struct PlayCommand {
    CommandHandler mHandler;
    SndPlayer1* mInstance;
    double mStartTime;
    double mStreamFileOffset;
    double mSeekTime;
    uint32_t mStreamPoolGuid;
    const void* mRamData;
    const void* mSeekTable;
    uint32_t mSeekTableBytes;
    // Size of the whole record with its path and padding. The record has no fixed size, so RunPlay
    // returns this value instead of a sizeof.
    uint16_t mSize;
    uint8_t mExpelMode;
    float mHandle;
    // The path's characters follow directly after the struct; QueuePlay reserves room for them and
    // for the closing zero.
    char* Path() { return reinterpret_cast<char*>(this + 1); }
};

struct StopCommand {
    CommandHandler mHandler;
    SndPlayer1* mInstance;
};

struct ModifyStartTimeCommand {
    CommandHandler mHandler;
    SndPlayer1* mInstance;
    double mNewStartTime;
    float mHandle;
};

// ---- Requests -------------------------------------------------------------

void FreeBlockEntry(SndPlayer1* p, BlockEntry& b) {
    // Entries for memory data have no stream block and only change state. For stream data the byte
    // count goes down by what NextStreamBlock added, and it must do so before the block is
    // released, since the size is read from the block. The owner is found through mSlot, so that
    // has to be set before this call.
    if (b.mBlock) {
        RequestExternal& e = p->Externals()[b.mSlot];
        e.mBytesBuffered -= int32_t(b.mBlock->size);
        if (b.mFileStream) Stream::ReleaseBlock(b.mFileStream, b.mBlock);
    }
    b.mBlock = nullptr;
    b.mFileStream = nullptr;
    b.mState = SndPlayer1::BLOCK_FREE;
}

// Undoes all that a request holds, and can be used on a request in whatever state it stopped. The
// decoder goes first because it was given pointers into the blocks; the blocks go back to the
// stream before the stream goes back to its pool.
void ReleaseRequest(SndPlayer1* p, uint8_t slot) {
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    if (r.mDecoder) Codecs().DestroyDecoder(r.mDecoder);
    if (p->mCurrentDecoder == r.mDecoder) p->mCurrentDecoder = nullptr;
    r.mDecoder = nullptr;
    for (BlockEntry& b : p->mBlocks)
        if (b.mState != SndPlayer1::BLOCK_FREE && b.mSlot == slot) FreeBlockEntry(p, b);
    if (e.mPoolStream) {
        p->mSystem->Lock();
        StreamPool::ReleaseStream(e.mPoolStream);
        p->mSystem->Unlock();
    }
    e.mPoolStream = nullptr;
    e.mPool = nullptr;
    e.mFileStream = nullptr;
    if (e.mLoopFileName) p->mSystem->Free(e.mLoopFileName);
    e.mLoopFileName = nullptr;
    r.mState = SndPlayer1::REQUEST_FREE;
    // Comes last, when the slot is already free: ReleaseAll passes over free slots, so the request
    // cannot be released twice.
    if (e.mExpelMode == SndPlayer1::EXPELMODE_DIE && p->mVoice) Voice::Stop(p->mVoice);
}

void ReleaseAll(SndPlayer1* p) {
    Request* requests = p->Requests();
    for (uint8_t i = 0; i < p->mMaxRequests; ++i)
        if (requests[i].mState != SndPlayer1::REQUEST_FREE) ReleaseRequest(p, i);
    // Every request accepted so far is over: the current-request attribute
    // moves up to the last of them, so that requests released before they
    // played are reported done too.
    if (p->mLastAcceptedHandle > p->mPlayingHandle) p->mPlayingHandle = p->mLastAcceptedHandle;
    // With each slot free and each block entry given back, both rings are empty and their indexes
    // can start again together at 0. Resetting one index alone would break the order that Feeder
    // and Process share.
    p->mWriteIndex = p->mRetireIndex = p->mPlayIndex = 0;
    p->mAllocateIndex = p->mDecodeIndex = 0;
    p->mPosition = 0;
    p->mLength = 0;
    p->mPositionSet = 0;
}

// The stream pool took the stream away: every request goes.
void StealAll(void* userData) {
    ReleaseAll(static_cast<SndPlayer1*>(userData));
}

// The caller must have marked the current request finished: with a one-slot ring the next slot is
// the same one, and it would otherwise be taken up again. If the next slot holds no active
// request, the handle stays that of the last one played and the length stays 0, which
// EVENT_ISREQUESTDONE reads as nothing playing.
void AdvancePlay(SndPlayer1* p) {
    p->mPlayIndex = NextSlot(p, p->mPlayIndex);
    p->mPosition = 0;
    p->mLength = 0;
    p->mPositionSet = 0;
    const Request& r = p->Requests()[p->mPlayIndex];
    if (IsActive(r)) {
        p->mPlayingHandle = r.mHandle;
        p->mPlayingRate = r.mSampleRate;
        p->mLength = r.mLength;
    }
}

// ---- The stream block parser ------------------------------------------------

// Cuts the stream part into blocks. A size word below 8 or beyond the
// stream's buffer can never make a block: the header alone is reported as
// the read's last block, and the feeder ends the request on it.
int ParseBlock(uint8_t* data, uint32_t available, StreamRead*, void* parseData, xj::core::filesys::ChunkTest,
               void*, uint32_t* blockSize) {
    // A block starts with two big-endian words, its size in bytes including these 8, and its
    // sample count. The parser waits until both are there.
    if (available < 8) return xj::core::filesys::kParseWait;
    const uint32_t word = ReadBE32(data);
    // The top bit marks the last block of the read and the other 31 bits are the size: 0x80000400
    // is a last block of 1024 bytes.
    const uint32_t size = word & 0x7FFFFFFFu;
    const auto* pool = static_cast<const StreamPool*>(parseData);
    const uint32_t limit = pool ? pool->GetBytesPerStream() : 0xFFFFFFFFu;
    if (size < 8 || size > limit) {
        *blockSize = 8;
        return xj::core::filesys::kParseLast;
    }
    // Blocks are handed out whole. The limit tested above matters here, as a block larger than the
    // stream's buffer would be waited for without end.
    if (available < size) return xj::core::filesys::kParseWait;
    *blockSize = size;
    if (word & 0x80000000u) {
        // Clears the mark in the buffer itself, so that the word then holds the plain size.
        data[0] &= 0x7Fu;
        return xj::core::filesys::kParseLast;
    }
    return xj::core::filesys::kParseBlock;
}

// Returns 0 when nothing was queued: no stream, no path, or a file position that is negative, not
// a number or above 2^51. Up to that limit a double holds whole byte positions exactly, so the sum
// loses nothing. The pool goes along as parse data, from which ParseBlock takes its size limit.
uint32_t QueueRead(RequestExternal& e, const char* path, int32_t byteOffset) {
    if (!e.mFileStream || !path) return 0;
    const double offset = e.mStreamFileOffset + double(byteOffset);
    if (!(offset >= 0.0) || offset > kTimeLimit) return 0;
    return xj::core::filesys::OpenStream(e.mFileStream, path, nullptr, uint64_t(offset), ParseBlock, e.mPool);
}

// ---- The feeder -------------------------------------------------------------

enum FeedResult { FEED_OK, FEED_WAIT, FEED_FAILED };

// What a decoder is told beside the data of a block. continuation is 1 for a block that follows
// the one before it and 0 where decoding starts anew, as at the loop start. The other three fields
// are filled in for the first block after a seek.
struct BlockArgs {
    uint8_t continuation;
    int32_t startOffset;
    const void* seekTable;
    uint8_t extraFlag;
};

// Ends a request whose data cannot be played on: the process step skips it
// as finished.
void FailRequest(Request& r) {
    // The state is left as it is. Process still reaches the slot in play order, marks it finished
    // and moves on, while Feeder passes over requests of length 0. Releasing the slot here instead
    // would take it out of its turn.
    r.mLength = 0;
}

// Hands the block at `data` to the request's decoder through the entry at
// the allocate index. streamBlock is the stream block holding it (null for
// RAM data, whose bounds the loader has checked).
FeedResult HandOver(SndPlayer1* p, uint8_t slot, const uint8_t* data, StreamBlock* streamBlock,
                    const BlockArgs& args, const uint8_t** next) {
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    // FeedRequest has checked that this entry is free. It is filled in before the block is tested,
    // because the failure path below gives the block back through the entry.
    BlockEntry& b = p->mBlocks[p->mAllocateIndex];
    b.mBlock = streamBlock;
    b.mFileStream = streamBlock ? e.mFileStream : nullptr;
    b.mSlot = slot;
    // In stream data the top bit of the size word is a mark and is dropped; in memory data it
    // belongs to the size.
    const uint32_t size = ReadBE32(data) & (streamBlock ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    const int32_t count = int32_t(ReadBE32(data + 4));
    // A block has to agree with its stream block's size and may not run past the request's end:
    // with length 1000 and 900 samples fed, a block of 200 is refused. The sum is made in 64 bits
    // so that a large count cannot overflow it.
    bool valid = size >= 8 && (!streamBlock || size == streamBlock->size) && count > 0 &&
                 int64_t(e.mSamplesFed) + count <= r.mLength;
    // Memory data must also end within the memory part; with 300 samples there, a block that leads
    // from 250 to 350 is refused.
    if (valid && !streamBlock) valid = int64_t(e.mSamplesFed) + count <= RamPart(r, e);
    uint8_t ring = kBlockRefused;
    if (valid)
        ring = Codecs().AddBlock(r.mDecoder, data + 8, size - 8, count, args.continuation, args.startOffset,
                                 args.seekTable, args.extraFlag);
    // Reached both by a block that failed the tests, for which ring still has its first value, and
    // by one the decoder turned down. The allocate index has not moved, so the entry serves the
    // next block.
    if (ring == kBlockRefused) {
        FreeBlockEntry(p, b);
        FailRequest(r);
        return FEED_FAILED;
    }
    b.mRing = ring;
    // From here Process can take the block up, as it looks for ready entries only.
    b.mState = SndPlayer1::BLOCK_READY;
    e.mLastBlockEntry = p->mAllocateIndex;
    p->mAllocateIndex = NextEntry(p->mAllocateIndex);
    e.mSamplesFed += count;
    // In memory the blocks lie one behind the other, so the end of this one is the start of the
    // next. Stream blocks come from the stream one by one and pass null here.
    if (next) *next = data + size;
    return FEED_OK;
}

// The pointer moves on only after a success. After the last memory block it points past the data,
// which does no harm because NextBlock compares the samples fed with RamPart before it uses it.
FeedResult NextRamBlock(SndPlayer1* p, uint8_t slot, const uint8_t* block, const BlockArgs& args) {
    RequestExternal& e = p->Externals()[slot];
    if (!block) {
        FailRequest(p->Requests()[slot]);
        return FEED_FAILED;
    }
    const uint8_t* next = nullptr;
    const FeedResult result = HandOver(p, slot, block, nullptr, args, &next);
    if (result == FEED_OK) e.mNextRamBlock = next;
    return result;
}

// Takes the next block from the request's stream. Waiting is an answer only while the stream may
// still deliver; the other dead ends fail the request so that those behind it get their turn.
FeedResult NextStreamBlock(SndPlayer1* p, uint8_t slot, const BlockArgs& args) {
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    if (!e.mFileStream) {
        FailRequest(r);
        return FEED_FAILED;
    }
    // Applies only before the first block: a request whose read has state 0 fails here and is not
    // left waiting for data.
    if (r.mState == SndPlayer1::REQUEST_QUEUED && Stream::GetReadState(e.mFileStream, e.mRead) == 0) {
        FailRequest(r);
        return FEED_FAILED;
    }
    // Read the state first: once idle, no further block can appear.
    const int state = Stream::GetState(e.mFileStream);
    StreamBlock* block = Stream::AcquireBlock(e.mFileStream);
    if (!block) {
        // The stream part ended before the request's length (a cut or
        // damaged file): the request ends instead of waiting for ever.
        if (state == xj::core::filesys::kStreamIdle) {
            FailRequest(r);
            return FEED_FAILED;
        }
        return FEED_WAIT;
    }
    // Counted in as soon as the block is taken. FreeBlockEntry counts it out again, so each path
    // that gives up the block must do the same.
    e.mBytesBuffered += int32_t(block->size);
    // Too short for the two header words, so HandOver must not read it. No entry holds the block
    // yet, which is why it is released directly here.
    if (block->size < 8) {
        e.mBytesBuffered -= int32_t(block->size);
        Stream::ReleaseBlock(e.mFileStream, block);
        FailRequest(r);
        return FEED_FAILED;
    }
    return HandOver(p, slot, block->data, block, args, nullptr);
}

// The count of samples fed decides the source: of 1000 samples with 300 in memory, blocks come
// from memory until 300 are fed and from the stream after that.
FeedResult NextBlock(SndPlayer1* p, uint8_t slot, const BlockArgs& args) {
    const Request& r = p->Requests()[slot];
    const RequestExternal& e = p->Externals()[slot];
    if (e.mSamplesFed < RamPart(r, e)) return NextRamBlock(p, slot, e.mNextRamBlock, args);
    return NextStreamBlock(p, slot, args);
}

// Reached when the samples fed equal a loop start above 0. The block there begins with
// continuation 0, so that decoding can later enter at this point again, and its memory address is
// kept for EndReached. If EndReached had to wait for the stream, the next pass comes here too, and
// the loop's read is not queued a second time.
FeedResult LoopStartReached(SndPlayer1* p, uint8_t slot) {
    RequestExternal& e = p->Externals()[slot];
    const BlockArgs restart = {0, 0, nullptr, 0};
    if (e.mSamplesFed < RamPart(p->Requests()[slot], e)) {
        e.mLoopRamBlock = e.mNextRamBlock;
        return NextRamBlock(p, slot, e.mLoopRamBlock, restart);
    }
    return NextStreamBlock(p, slot, restart);
}

// samples fed = length. Returns FEED_OK with `ended` set for a sample that
// does not loop.
FeedResult EndReached(SndPlayer1* p, uint8_t slot, bool* ended) {
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    *ended = false;
    if (r.mLoopStart < 0) {
        *ended = true;
        return FEED_OK;
    }
    const BlockArgs restart = {0, 0, nullptr, 0};
    const bool loopInRam = r.mLoopStart < RamPart(r, e);
    // The feeder's count goes back as well, so the blocks of the next round are judged and chosen
    // as in the first: with loop start 200, length 1000 and 300 samples in memory, it takes 200 to
    // 300 from memory and the rest from the stream.
    e.mSamplesFed = r.mLoopStart;
    // RunPlay queued loop reads in advance, and this adds one for a later round. The stream thus
    // has the next round's data under way before the current one has been used up.
    if (NeedsStream(r, e)) QueueRead(e, e.mLoopFileName, e.mLoopByteOffset);
    if (loopInRam) {
        // LoopStartReached is not called for a loop start of 0, so no block was remembered for it
        // and the first block of the data is used.
        const uint8_t* block = r.mLoopStart == 0 ? e.mRamData : e.mLoopRamBlock;
        return NextRamBlock(p, slot, block, restart);
    }
    return NextStreamBlock(p, slot, restart);
}

enum StartResult { START_OK, START_RETRY, START_FAILED };

// Creates the decoder and hands over the first block. On START_RETRY the request stays queued
// without a decoder and the next pass begins again; on START_FAILED its length is 0, and a decoder
// that was made stays until ReleaseRequest destroys it.
StartResult StartRequest(SndPlayer1* p, uint8_t slot) {
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    System* system = p->mSystem;
    const CodecDescriptor* codec =
        e.mCodecIndex < 8 ? Codecs().Find(system->GetCodecRegistry(), kCodecIds[e.mCodecIndex]) : nullptr;
    if (!codec) {
        // A codec that is not listed never comes: the request fails at once
        // instead of holding up the requests behind it.
        FailRequest(r);
        return START_FAILED;
    }
    system->Lock();
    Decoder* decoder = Codecs().CreateDecoder(system->GetCodecRegistry(), codec, r.mChannels,
                                              uint8_t(SndPlayer1::kBlockEntries), system);
    system->Unlock();
    // No decoder could be made just now. The request keeps its place in the queue and is tried
    // again.
    if (!decoder) return START_RETRY;
    r.mDecoder = decoder;
    const uint32_t total = Codecs().TotalSize(decoder);
    // Held in 16 bits, so larger totals are cut to 65535. Process reserves this much scratch
    // memory while it decodes.
    r.mScratchSize = uint16_t(total > 0xFFFFu ? 0xFFFFu : total);
    const bool seeking = r.mSamplesToDrop != 0 || r.mStartSample != 0 || e.mPreRoll != 0;
    // RunPlay sets mLastBlockFlag to 1 for a start without a seek, which gives continuation 0.
    // Only a seek point with a flag of 0 makes the first block a continuation.
    BlockArgs first = {uint8_t(e.mLastBlockFlag == 0 ? 1 : 0), 0, nullptr, 0};
    if (seeking) {
        // The decoder gets the samples to leave out at the front, since a seek point can lie
        // before the sample that was asked for.
        first.startOffset = r.mSamplesToDrop;
        first.seekTable = e.mBlockData;
        first.extraFlag = uint8_t(e.mFormat);
    }
    FeedResult result;
    if (r.mStartSample < RamPart(r, e))
        result = NextRamBlock(p, slot, e.mRamData + e.mSeekByteOffset, first);
    else
        result = NextStreamBlock(p, slot, first);
    if (result == FEED_OK) return START_OK;
    if (result == FEED_FAILED) return START_FAILED;
    // The stream has no block yet. The decoder is given up so that the retry creates a new one and
    // does not lose this one by overwriting the pointer.
    system->Lock();
    Codecs().DestroyDecoder(decoder);
    system->Unlock();
    r.mDecoder = nullptr;
    return START_RETRY;
}

// Feeds one request while block entries are free. True when the walk may go
// on to the next request.
bool FeedRequest(SndPlayer1* p, uint8_t slot) {
    // A false result stops Feeder's walk: the block ring is full, or this request has to wait.
    // Later requests may not overtake it, because Process takes the entries in ring order and a
    // foreign block in front would hold up the playing request.
    Request& r = p->Requests()[slot];
    RequestExternal& e = p->Externals()[slot];
    const float stealValue = p->mVoice ? p->mVoice->mStealValue : kUnstealablePriority;
    while (p->mBlocks[p->mAllocateIndex].mState == SndPlayer1::BLOCK_FREE) {
        if (r.mLength == 0) return true;
        // The stream takes on the voice's current steal value on each round, so the pool does not
        // compare against the value from the time of the request.
        if (e.mPoolStream) e.mPoolStream->mPriority = stealValue;
        if (r.mState == SndPlayer1::REQUEST_QUEUED) {
            const StartResult s = StartRequest(p, slot);
            if (s == START_RETRY) return false;
            if (s == START_FAILED) return true;
            r.mState = SndPlayer1::REQUEST_FEEDING;
            continue;
        }
        if (r.mState != SndPlayer1::REQUEST_FEEDING) return true;
        FeedResult result;
        // The test is for equality, so it works only if a block ends exactly on the loop start.
        // CheckSampleFile demands this for loops that start in the memory part.
        if (r.mLoopStart > 0 && e.mSamplesFed == r.mLoopStart) {
            result = LoopStartReached(p, slot);
        } else if (e.mSamplesFed >= r.mLength) {
            bool ended = false;
            result = EndReached(p, slot, &ended);
            if (ended) {
                // All blocks are handed over but not yet played. The request stays active until
                // Process has reached its end.
                r.mState = SndPlayer1::REQUEST_FED;
                return true;
            }
        } else {
            result = NextBlock(p, slot, {1, 0, nullptr, 0});
        }
        if (result == FEED_WAIT) return false;
        if (result == FEED_FAILED) return true;
    }
    return false;
}

// Runs from the system timer with the player as user data. It first gives back what Process has
// finished with, which frees entries and slots, then publishes the attributes, then feeds.
void Feeder(void* userData, float) {
    auto* p = static_cast<SndPlayer1*>(userData);
    if (p->mVoice && p->mVoice->mState == VOICE_RELEASED) return;
    Request* requests = p->Requests();
    for (BlockEntry& b : p->mBlocks) {
        if (b.mState != SndPlayer1::BLOCK_CONSUMED) continue;
        Decoder* decoder = requests[b.mSlot].mDecoder;
        // An entry is also freed when its request has no decoder any more, since nothing can read
        // the block then.
        if (!decoder || Codecs().SamplesLeft(decoder, b.mRing) == 0) FreeBlockEntry(p, b);
    }
    // Slots are retired strictly in ring order. The loop ends because ReleaseRequest turns each
    // finished slot into a free one, even if all of them were finished.
    while (requests[p->mRetireIndex].mState == SndPlayer1::REQUEST_FINISHED) {
        ReleaseRequest(p, p->mRetireIndex);
        p->mRetireIndex = NextSlot(p, p->mRetireIndex);
    }
    p->mAttributes[SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST].mFloat = p->mPlayingHandle;
    // Without a playing request, or without a rate to divide by, both attributes are 0. Callers of
    // EVENT_ISREQUESTDONE depend on that length of 0.
    if (!IsActive(requests[p->mPlayIndex]) || p->mPlayingRate <= 0.0f) {
        p->mAttributes[SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION].mDouble = 0.0;
        p->mAttributes[SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH].mDouble = 0.0;
    } else {
        // Samples divided by the rate give seconds: 96000 samples at 48000 are 2.0.
        p->mAttributes[SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH].mDouble =
            double(float(p->mLength) / p->mPlayingRate);
        p->mAttributes[SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION].mDouble =
            double(float(p->mPosition) / p->mPlayingRate);
    }
    // Begins at the playing request and goes once round the ring, so the blocks enter mBlocks in
    // the order in which they will be played.
    uint8_t slot = p->mPlayIndex;
    do {
        Request& r = requests[slot];
        if (r.mLength != 0 && IsActive(r) && !FeedRequest(p, slot)) return;
        slot = NextSlot(p, slot);
    } while (slot != p->mPlayIndex);
}

// ---- Commands on the audio thread --------------------------------------------

// The seek point of a RAM sample must name one of its blocks: walk them
// (the loader has checked the RAM part) and find its byte offset at its
// start sample.
bool RamBlockAt(const RequestExternal& e, int32_t ramPart, int32_t startSample, int32_t byteOffset) {
    const uint8_t* block = e.mRamData;
    int64_t samples = 0;
    while (samples < startSample && samples < ramPart) {
        const uint32_t size = ReadBE32(block);
        const int32_t count = int32_t(ReadBE32(block + 4));
        // Guards the walk against standing still or going backwards.
        if (size < 8 || count <= 0) return false;
        block += size;
        samples += count;
    }
    // Both values must match. With blocks of 100 samples, start sample 200 is accepted if the
    // offset equals the bytes of the first two blocks; 150 overshoots to 200 and is refused.
    return samples == startSample && block - e.mRamData == byteOffset;
}

// Turns a play record into a queued request. Each early return leaves the slot free and
// mWriteIndex where it was, so a dropped request takes no place in the ring. It is the handles
// alone that tell it was dropped.
uint32_t RunPlay(void* record) {
    auto* c = static_cast<PlayCommand*>(record);
    SndPlayer1* p = c->mInstance;
    // Set before the first test that can drop the request. A handle that was taken but is above
    // the last accepted one is how EVENT_ISREQUESTDONE recognises a dropped request.
    p->mLastTakenHandle = c->mHandle;
    const uint8_t slot = p->mWriteIndex;
    Request& r = p->Requests()[slot];
    if (r.mState != SndPlayer1::REQUEST_FREE) return c->mSize; // queue full: dropped
    RequestExternal& e = p->Externals()[slot];

    SampleHeader h;
    // 20 bytes is the longest header: two fixed words and up to three optional ones.
    if (!c->mRamData || !ParseSampleHeader(c->mRamData, 20, &h)) return c->mSize;
    // A header that cannot play fails the request here.
    if (h.mSampleRate == 0 || h.mLength <= 0 || h.mStorage > STORAGE_GIGASTREAM ||
        (h.mLooped && (h.mLoopStart < 0 || h.mLoopStart >= h.mLength)) ||
        (h.mStorage == STORAGE_GIGASTREAM && (h.mRamLength < 0 || h.mRamLength > h.mLength)))
        return c->mSize;

    // The slot is free, so ReleaseRequest has already given up what these fields pointed to and
    // they can be overwritten. Fields not set below, such as the seek offset, rely on being 0.
    std::memset(&e, 0, sizeof(e));
    r.mStartTime = c->mStartTime;
    r.mDecoder = nullptr;
    r.mHandle = c->mHandle;
    r.mSampleRate = float(h.mSampleRate);
    r.mLength = h.mLength;
    r.mLoopStart = h.mLooped ? h.mLoopStart : -1;
    r.mChannels = h.mChannels;
    r.mScratchSize = 0;
    r.mSamplesToDrop = 0;
    r.mStartSample = 0;
    e.mStreamFileOffset = c->mStreamFileOffset;
    e.mExpelMode = c->mExpelMode;
    e.mRamData = static_cast<const uint8_t*>(c->mRamData) + h.mHeaderBytes;
    e.mNextRamBlock = e.mRamData;
    e.mLoopRamBlock = nullptr;
    e.mLoopByteOffset = h.mLoopByteOffset;
    e.mRamLength = h.mRamLength;
    e.mCodecIndex = h.mCodecIndex;
    e.mStorage = h.mStorage;
    e.mLastBlockFlag = 1;

    int64_t seekSample = 0;
    // Looped samples and gigastreams ignore the seek time and start at their beginning. For the
    // others 0.5 seconds at 48000 gives sample 24000.
    if (h.mStorage != STORAGE_GIGASTREAM && !h.mLooped) {
        const double wanted = double(r.mSampleRate) * c->mSeekTime;
        seekSample = wanted > 0.0 ? SaturatingTrunc(wanted) : 0;
    }
    // A seek to the end or beyond leaves nothing to play, and the request is dropped.
    if (seekSample >= r.mLength) return c->mSize;
    SeekPoint point;
    // Without a table, or when no usable point is found, the request plays from its start. A point
    // in memory data is also checked against the blocks, since StartRequest adds its byte offset
    // to the data pointer.
    if (c->mSeekTable && seekSample > 0 &&
        point.Find(c->mSeekTable, c->mSeekTableBytes, int32_t(seekSample)) &&
        (h.mStorage != STORAGE_RAM || RamBlockAt(e, RamPart(r, e), point.mStartSample, point.mByteOffset))) {
        // Playback starts at the point's sample plus those to drop: 23040 and 960 make Process
        // begin at position 24000.
        r.mStartSample = point.mStartSample;
        r.mSamplesToDrop = point.mSamplesToDrop;
        e.mPreRoll = point.mPreRoll;
        e.mSeekByteOffset = point.mByteOffset;
        e.mBlockData = point.mBlockData;
        e.mFormat = point.mFormat;
        e.mLastBlockFlag = point.mLastBlock;
        // The feeder counts as if the blocks before the seek point had been handed over, so its
        // limits and its end test stay right.
        e.mSamplesFed = point.mStartSample;
    }

    if (NeedsStream(r, e)) {
        const char* path = c->Path();
        StreamPool* pool = StreamPool::FindByGuid(c->mStreamPoolGuid);
        // StealAll is passed along with the player, so that losing the stream ends the player's
        // requests instead of leaving them with a stream they no longer own.
        StreamPoolEntry* entry =
            pool && path[0]
                ? StreamPool::AcquireStream(pool, p->mVoice ? p->mVoice->mStealValue : 0.0f, StealAll, p)
                : nullptr;
        if (!entry) return c->mSize;
        e.mPool = pool;
        e.mPoolStream = entry;
        e.mFileStream = entry->mStream;
        // A loop needs the path long after this record is done with, because EndReached queues
        // further reads from it. A sample without a loop needs it only for the read below.
        if (h.mLooped) {
            const size_t length = std::strlen(path) + 1;
            e.mLoopFileName = static_cast<char*>(
                p->mSystem->Allocate(uint32_t(length), "SndPlayer1 StreamLoopFileName", 4));
            // The request cannot loop without its path, so it is dropped and the stream just
            // acquired goes straight back to the pool.
            if (!e.mLoopFileName) {
                StreamPool::ReleaseStream(entry);
                e.mPoolStream = nullptr;
                e.mFileStream = nullptr;
                e.mPool = nullptr;
                return c->mSize;
            }
            std::memcpy(e.mLoopFileName, path, length);
        }
        // With loop start 200 and 300 samples in memory, each round uses the whole stream part
        // from its beginning. The first round then needs no read of its own, and the first loop
        // read stands in for it.
        const bool loopInRam = h.mLooped && h.mStorage == STORAGE_GIGASTREAM && h.mLoopStart < h.mRamLength;
        uint32_t firstRead = 0;
        if (!loopInRam) firstRead = QueueRead(e, path, e.mSeekByteOffset);
        if (h.mLooped) {
            const uint32_t loopRead = QueueRead(e, path, e.mLoopByteOffset);
            // A second loop read in advance, so that the stream can go on from one round to the
            // next without waiting for EndReached to queue more.
            QueueRead(e, path, e.mLoopByteOffset);
            if (loopInRam) firstRead = loopRead;
        }
        e.mRead = firstRead;
    }

    // The state is set last. Until then Feeder and Process pass over the slot, so neither meets a
    // half-filled request.
    r.mState = SndPlayer1::REQUEST_QUEUED;
    p->mWriteIndex = NextSlot(p, slot);
    p->mLastAcceptedHandle = c->mHandle;
    return c->mSize;
}

uint32_t RunStop(void* record) {
    SndPlayer1* p = static_cast<StopCommand*>(record)->mInstance;
    ReleaseAll(p);
    // Set after the requests are gone. Process fades from the last samples it kept, so it needs
    // neither decoder nor block for the fade.
    p->mFadeCounter = SndPlayer1::kFadeSamples;
    return sizeof(StopCommand);
}

uint32_t RunModifyStartTime(void* record) {
    auto* c = static_cast<ModifyStartTimeCommand*>(record);
    SndPlayer1* p = c->mInstance;
    Request* requests = p->Requests();
    for (uint8_t i = 0; i < p->mMaxRequests; ++i) {
        Request& r = requests[i];
        if (!IsActive(r) || r.mHandle != c->mHandle) continue;
        // Changes only a start that still lies ahead. Process sets the start time to 0 once a
        // request begins, so a playing request fails this test and is left alone.
        if (p->mSystem->mTime < r.mStartTime) r.mStartTime = c->mNewStartTime;
        break;
    }
    return sizeof(ModifyStartTimeCommand);
}

// ---- Events ---------------------------------------------------------------

void QueuePlay(SndPlayer1* p, const SndPlayer1::PlayParams1& params, float* handleOut) {
    const char* path = params.pStreamFilePath;
    const size_t length = path ? strnlen(path, kMaxPathCommand) : 0;
    // Room for the struct, the path and its closing zero, rounded up to 4 bytes: a path of 10
    // characters adds 12.
    const size_t size = AlignUp(uint32_t(sizeof(PlayCommand) + length + 1), 4);
    // A path that does not fit the record's 16-bit size is refused here.
    PlayCommand* c = size <= kMaxPathCommand
                         ? static_cast<PlayCommand*>(CommandBuffer::Reserve(p->mSystem, uint32_t(size)))
                         : nullptr;
    if (!c) {
        ConsolePrintf("SndPlayer1: a play request could not be queued\n");
        *handleOut = 0.0f;
        return;
    }
    // The counter goes up only after the record was obtained, so a refused request uses up no
    // handle. Handles run 1, 2, 3 and so on, and start again at 1 past the limit; 0 is left to
    // mean that nothing was queued.
    float& counter = p->mHandleBlock[0];
    counter += 1.0f;
    if (counter > SndPlayer1::kMaxHandle) counter = 1.0f;
    c->mHandler = RunPlay;
    c->mInstance = p;
    c->mStartTime = ClampToRange(params.startTime, 0.0, kTimeLimit, 0.0);
    c->mStreamFileOffset = ClampToRange(params.streamFileOffset, 0.0, kTimeLimit, 0.0);
    c->mSeekTime = ClampToRange(params.seekTime, 0.0, kTimeLimit, 0.0);
    c->mStreamPoolGuid = params.streamPoolGuid;
    c->mRamData = params.pRamData;
    c->mSeekTable = params.pSeekTable;
    c->mSeekTableBytes = params.pSeekTable ? params.seekTableBytes : 0;
    c->mSize = uint16_t(size);
    // The clamped value is truncated, so 0.9 counts as 0 and only 1.0 or more selects the second
    // mode.
    c->mExpelMode = uint8_t(SaturatingTrunc(ClampToRange(params.expelMode, 0.0f, 1.0f, 0.0f)));
    c->mHandle = counter;
    // The zeros supply the path's terminator and leave an empty string when no path was given,
    // which RunPlay tests for.
    std::memset(c->Path(), 0, size - sizeof(PlayCommand));
    if (length) std::memcpy(c->Path(), path, length);
    *handleOut = counter;
}

void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* p = static_cast<SndPlayer1*>(instance);
    switch (eventIndex) {
    case SndPlayer1::EVENT_PLAY: {
        if (!parameters) return;
        auto* params = static_cast<SndPlayer1::PlayParams*>(parameters);
        // The shorter parameters are widened so that both play events share one path. Seek time 0
        // and no table mean a start from the beginning. The handle goes back into the caller's own
        // struct, not into this copy.
        const SndPlayer1::PlayParams1 wide = {params->startTime,
                                              params->streamFileOffset,
                                              0.0,
                                              params->pStreamFilePath,
                                              params->pRamData,
                                              nullptr,
                                              params->streamPoolGuid,
                                              params->expelMode,
                                              0.0f,
                                              0};
        QueuePlay(p, wide, &params->requestHandle);
        return;
    }
    case SndPlayer1::EVENT_PLAY1: {
        if (!parameters) return;
        auto* params = static_cast<SndPlayer1::PlayParams1*>(parameters);
        QueuePlay(p, *params, &params->requestHandle);
        return;
    }
    case SndPlayer1::EVENT_STOP: {
        auto* c = static_cast<StopCommand*>(CommandBuffer::Reserve(p->mSystem, sizeof(StopCommand)));
        if (!c) return;
        c->mHandler = RunStop;
        c->mInstance = p;
        return;
    }
    case SndPlayer1::EVENT_ISREQUESTDONE: {
        if (!parameters) return;
        auto* params = static_cast<SndPlayer1::IsRequestDoneParams*>(parameters);
        const float h = params->requestHandle;
        // Reads the values that Feeder last published, so an answer can be as old as the last
        // timer pass.
        const float current = p->mAttributes[SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST].mFloat;
        const bool silent = p->mAttributes[SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH].mDouble == 0.0;
        // Three cases count as done. With current handle 5, handle 4 is over; 5 is over once the
        // length is 0; and 6, taken but dropped while 5 was the last accepted, is over when
        // nothing plays. A handle still waiting in the command buffer is above mLastTakenHandle
        // and is not done.
        const bool done = h < current || (h == current && silent) ||
                          (h > current && h <= p->mLastTakenHandle && h > p->mLastAcceptedHandle && silent);
        params->isRequestDone = done ? 1.0f : 0.0f;
        return;
    }
    case SndPlayer1::EVENT_GETREQUESTBUFFERED: {
        if (!parameters) return;
        auto* params = static_cast<SndPlayer1::GetRequestBufferedParams*>(parameters);
        // These answers stand for a handle that matches no active request.
        params->streamBytesBuffered = 0.0f;
        params->isFullyBuffered = 0.0f;
        Request* requests = p->Requests();
        for (uint8_t i = 0; i < p->mMaxRequests; ++i) {
            const Request& r = requests[i];
            if (!IsActive(r) || r.mHandle != params->requestHandle) continue;
            const RequestExternal& e = p->Externals()[i];
            if (e.mStorage == STORAGE_RAM) {
                params->isFullyBuffered = 1.0f;
                return;
            }
            double bytes = e.mBytesBuffered;
            // Stays true for a gigastream that lies wholly in memory and so has no stream to wait
            // for.
            bool full = true;
            if (e.mFileStream) {
                const bool loopingNow = r.mLoopStart >= 0 && i == p->mPlayIndex;
                // The block entries hold blocks taken from the request's read,
                // whose byte count already includes them: a looping request
                // adds what the stream holds and has not handed out, any other
                // reports the read's bytes, never a block twice.
                if (loopingNow)
                    bytes += double(e.mFileStream->GetFilledBytes());
                else
                    bytes = std::max(bytes, double(Stream::GetReadBytes(e.mFileStream, e.mRead)));
                // A stalled stream counts as buffered too, since it will not read more before some
                // of its data is used.
                full = Stream::GetReadState(e.mFileStream, e.mRead) == xj::core::filesys::kReadCompleted ||
                       Stream::GetState(e.mFileStream) == xj::core::filesys::kStreamStalled;
            }
            params->streamBytesBuffered = float(bytes);
            params->isFullyBuffered = full ? 1.0f : 0.0f;
            return;
        }
        return;
    }
    case SndPlayer1::EVENT_MODIFYSTARTTIME: {
        if (!parameters) return;
        auto* params = static_cast<SndPlayer1::ModifyStartTimeParams*>(parameters);
        auto* c = static_cast<ModifyStartTimeCommand*>(
            CommandBuffer::Reserve(p->mSystem, sizeof(ModifyStartTimeCommand)));
        if (!c) return;
        c->mHandler = RunModifyStartTime;
        c->mInstance = p;
        c->mNewStartTime = ClampToRange(params->newStartTime, 0.0, kTimeLimit, 0.0);
        c->mHandle = params->requestHandle;
        return;
    }
    default:
        return;
    }
}

// ---- Instance ---------------------------------------------------------------

void Shutdown(PlugIn* instance) {
    auto* p = static_cast<SndPlayer1*>(instance);
    // The handle block is missing if Create could not allocate it or if a shutdown has already
    // run; in both cases there is nothing to undo. ReleaseAll needs the external records, so it
    // must come before the block is freed.
    if (!p->mHandleBlock) return;
    ReleaseAll(p);
    if (p->mTimerRegistered) p->mSystem->RemoveTimer(&p->mTimer);
    p->mTimerRegistered = 0;
    p->mSystem->Free(p->mHandleBlock);
    p->mHandleBlock = nullptr;
    p->mExternals = nullptr;
}

uint32_t TimerCycles(PlugIn* instance) {
    return static_cast<SndPlayer1*>(instance)->mTimer.mCycles;
}

const PlugInOperations kOperations = {Shutdown, HandleEvent, TimerCycles, DestroyInPlace};

// Must arrive at the same channel count and request count as Create, which works out the same
// layout again to place the arrays.
uint32_t InstanceSize(const VoiceEntry* entry) {
    return LayoutFor(entry->mOutputChannels, MaxRequestsFrom(entry->mCreationParameters)).size;
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* p = static_cast<SndPlayer1*>(instance);
    p->mOperations = &kOperations;
    p->mParameters = p->mAttributes;
    // Cleared before the first step that can fail, because Shutdown reads them to find out what
    // there is to undo.
    p->mTimerRegistered = 0;
    p->mHandleBlock = nullptr;
    p->mExternals = nullptr;
    p->mMaxRequests = MaxRequestsFrom(creationParameters);
    // Process changes mOutputChannels to suit each request. This copy keeps the count for which
    // the array of last samples was sized.
    p->mConfiguredChannels = p->mOutputChannels;
    const Layout layout = LayoutFor(p->mConfiguredChannels, p->mMaxRequests);
    p->mLastSampleOffset = uint16_t(layout.lastSamples);
    p->mRequestOffset = uint16_t(layout.requests);

    const uint32_t externals = uint32_t(p->mMaxRequests) * uint32_t(sizeof(RequestExternal));
    p->mHandleBlock = static_cast<float*>(p->mSystem->Allocate(
        kHandleBlockHeader + externals, "SndPlayer1 RequestHandle and RequestExternal array", 16));
    if (!p->mHandleBlock) return false;
    // The zeros also start the handle counter at 0, so the first request gets handle 1.
    std::memset(p->mHandleBlock, 0, kHandleBlockHeader + externals);
    p->mExternals =
        reinterpret_cast<RequestExternal*>(reinterpret_cast<uint8_t*>(p->mHandleBlock) + kHandleBlockHeader);

    Request* requests = p->Requests();
    // No other statement gives slots and block entries their first state, so 0 has to be the free
    // state for both.
    std::memset(static_cast<void*>(requests), 0, p->mMaxRequests * sizeof(Request));
    std::memset(p->mAttributes, 0, sizeof(p->mAttributes));
    std::memset(p->mBlocks, 0, sizeof(p->mBlocks));
    std::memset(p->LastSamples(), 0, p->mConfiguredChannels * sizeof(float));
    p->mCurrentDecoder = nullptr;
    p->mPlayingHandle = 0.0f;
    p->mPosition = 0;
    p->mLength = 0;
    p->mLastTakenHandle = 0.0f;
    p->mLastAcceptedHandle = 0.0f;
    p->mMaxPerCall = 0;
    p->mWriteIndex = p->mRetireIndex = p->mPlayIndex = 0;
    p->mLastSampleValid = 0;
    p->mFadeCounter = 0;
    p->mAllocateIndex = p->mDecodeIndex = 0;
    p->mPositionSet = 0;
    p->mOutputRate = p->mSystem->GetSampleRate();
    p->mPlayingRate = p->mOutputRate;
    // Done last, since Feeder works on everything set up above.
    if (System::RegisterTimer(p->mSystem, &p->mTimer, Feeder, p, "SndPlayer", 1, 1) != 0) return false;
    p->mTimerRegistered = 1;
    return true;
}

uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    static_cast<SndPlayer1*>(instance)->mMaxPerCall = uint16_t(wanted > 0xFFFFu ? 0xFFFFu : wanted);
    return 0;
}

void Announce(SndPlayer1* p, FrameContext* context, uint32_t samples) {
    context->SetSampleCount(samples);
    context->SetChannelCount(p->mOutputChannels);
    context->SetDataRate(p->mOutputRate);
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<SndPlayer1*>(instance);
    const uint32_t maxPerCall = p->mMaxPerCall;
    BufferSet* output = context->GetOutput();
    const uint32_t channels = p->mOutputChannels < kMaxChannels ? p->mOutputChannels : kMaxChannels;

    // The stop fade: every channel ramps from its last sample to 0 over 16
    // samples. Channels beyond the configured count have no last sample and
    // start from 0.
    if (p->mFadeCounter && p->mLastSampleValid) {
        // The fade comes before all requests, so one queued right after a stop waits until the old
        // sound has run out.
        const uint32_t n = RunStopFade(output, channels, p->LastSamples(), p->mConfiguredChannels,
                                       &p->mFadeCounter, maxPerCall);
        // The kept samples are used up. Another stop before new output has been decoded then finds
        // nothing to fade.
        if (p->mFadeCounter == 0) p->mLastSampleValid = 0;
        context->SwapBuffers();
        Announce(p, context, n);
        return 1;
    }
    // Drops a fade for which no last samples exist, so that it cannot start later on some other
    // request's output.
    p->mFadeCounter = 0;

    Request* requests = p->Requests();
    while (IsActive(requests[p->mPlayIndex])) {
        Request& r = requests[p->mPlayIndex];
        // Failed requests are passed over here, several in one call if need be, until a playable
        // one or an inactive slot comes up.
        if (r.mLength == 0) {
            r.mState = SndPlayer1::REQUEST_FINISHED;
            AdvancePlay(p);
            continue;
        }
        if (r.mSampleRate != p->mOutputRate || r.mChannels != p->mOutputChannels) {
            // One empty pass while the chain adapts to the new rate and count.
            p->mOutputRate = r.mSampleRate;
            // On the next call rate and count match the request, so the test fails and decoding
            // begins.
            p->mOutputChannels = r.mChannels;
            Announce(p, context, 0);
            return 1;
        }
        break;
    }

    uint32_t decoded = 0;
    const uint8_t slot = p->mPlayIndex;
    Request& r = requests[slot];
    if (IsActive(r)) {
        // Free entries are passed over up to the allocate index, and so are
        // entries left by requests that have ended.
        for (uint32_t k = 0; k < SndPlayer1::kBlockEntries; ++k) {
            const BlockEntry& b = p->mBlocks[p->mDecodeIndex];
            if (b.mState == SndPlayer1::BLOCK_READY && (b.mSlot == slot || IsActive(requests[b.mSlot])))
                break;
            // Equal indexes alone do not mean an empty ring, as they are equal in a full one too.
            // Only an entry that is not ready at the allocate index shows that nothing more was
            // handed over.
            if (b.mState != SndPlayer1::BLOCK_READY && p->mDecodeIndex == p->mAllocateIndex) break;
            p->mDecodeIndex = NextEntry(p->mDecodeIndex);
        }
        BlockEntry* b = &p->mBlocks[p->mDecodeIndex];
        // A ready block of a later request is not touched here; the playing request then yields no
        // samples in this call.
        if (b->mState == SndPlayer1::BLOCK_READY && b->mSlot == slot && r.mDecoder) {
            if (r.mStartTime != 0.0) {
                const double delay =
                    (r.mStartTime - context->GetVoiceTime()) * double(context->GetSampleRate());
                // The start lies at least a whole frame ahead, so nothing is written yet: 0.5
                // seconds at 48000 are 24000 samples.
                if (delay >= double(kFrameSamples)) {
                    Announce(p, context, 0);
                    return maxPerCall != 0 ? 0 : 1;
                }
                // Nearest sample: a start time a whole number of samples
                // ahead must not lose one to rounding.
                const int32_t ahead =
                    SaturatingTrunc(std::floor(delay * double(context->GetRateFactor()) + 0.5));
                if (ahead > 0) {
                    // Silence up to the start or up to the amount asked for. The start time is
                    // kept, and the next call works out the rest anew.
                    const uint32_t n = uint32_t(ahead) < maxPerCall ? uint32_t(ahead) : maxPerCall;
                    for (uint32_t ch = 0; ch < r.mChannels; ++ch)
                        std::memset(output->GetChannel(ch), 0, n * sizeof(float));
                    context->SwapBuffers();
                    Announce(p, context, n);
                    return 1;
                }
                // Marks the start as done, so the delay is not worked out again and
                // RunModifyStartTime no longer moves it.
                r.mStartTime = 0.0;
            }
            FrameScratchMark mark;
            FrameScratch::Mark(&mark);
            // Scratch memory for the decoder. There is no return between here and the release
            // below, and a new one would have to release the mark as well.
            FrameScratch::Alloc(&mark, r.mScratchSize);
            p->mCurrentDecoder = r.mDecoder;
            // Done once per request: after a loop or a further call the position must carry on and
            // not jump back to the start.
            if (!p->mPositionSet) {
                p->mPosition = r.mStartSample + r.mSamplesToDrop;
                p->mPositionSet = 1;
            }
            p->mPlayingHandle = r.mHandle;
            p->mPlayingRate = r.mSampleRate;
            p->mLength = r.mLength;
            int32_t left = Codecs().SamplesLeft(r.mDecoder, b->mRing);
            // One call reads from one block at most: with 100 samples left and 256 wanted, it
            // delivers 100.
            const int32_t want = left < int32_t(maxPerCall) ? left : int32_t(maxPerCall);
            const int32_t got = want > 0 ? Codecs().Read(r.mDecoder, output, want) : 0;
            decoded = got > 0 ? uint32_t(got) : 0;
            p->mPosition += int32_t(decoded);
            if (want > 0 && decoded == 0) {
                // The decoder cannot deliver its block: the request ends.
                FailRequest(r);
            } else if (p->mPosition >= r.mLength) {
                if (r.mLoopStart < 0) {
                    r.mState = SndPlayer1::REQUEST_FINISHED;
                } else {
                    // Only the reported position goes back: length 1000 and loop start 200 turn
                    // 1000 into 200. The decoder already has the loop's blocks from EndReached and
                    // simply reads on.
                    p->mPosition = r.mLoopStart;
                }
            }
            // Entries are only marked here; Feeder gives their blocks back. The loop goes on over
            // further blocks of this request that have no samples left.
            while (b->mState == SndPlayer1::BLOCK_READY && b->mSlot == slot &&
                   Codecs().SamplesLeft(r.mDecoder, b->mRing) == 0) {
                b->mState = SndPlayer1::BLOCK_CONSUMED;
                p->mDecodeIndex = NextEntry(p->mDecodeIndex);
                b = &p->mBlocks[p->mDecodeIndex];
            }
            p->mCurrentDecoder = nullptr;
            FrameScratch::Release(&mark);
            // Waits until decoder and scratch memory are done with, since it moves the play index
            // to another slot. A request that has just failed is still active and is passed over
            // in the next call.
            if (r.mState == SndPlayer1::REQUEST_FINISHED) AdvancePlay(p);
        }
    }

    Announce(p, context, decoded);
    if (decoded == 0 && maxPerCall != 0) return 0;
    if (decoded) {
        // Kept from each output so that a stop can fade out from the last value of each channel.
        KeepLastSamples(output, channels, p->LastSamples(), p->mConfiguredChannels, decoded);
        p->mLastSampleValid = 1;
        context->SwapBuffers();
    }
    return 1;
}

// ---- Descriptor ---------------------------------------------------------------

const int8_t kChannelConfiguration[] = {0, kChannelsFixedByVoice, kChannelsEnd, kChannelsEnd};

// 2^22; a float holds each whole number up to it exactly, which handles need as they are compared
// for equality.
constexpr double kHandleLimit = 4194304.0;
// The order is fixed: the creation parameter, the three attributes, then the parameters of each
// event in the order of kEvents. A new parameter needs its row at the right place and a higher
// count there.
const RangeRecord kRanges[] = {
    {0, RANGE_INTEGER, 1.0, 255.0, {0, 0}},         // maxRequests
    {1, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // ATTRIBUTE_GETCURRENTREQUEST
    {1, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // ATTRIBUTE_GETSAMPLEPOSITION
    {1, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // ATTRIBUTE_GETSAMPLELENGTH
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // EVENT_PLAY startTime
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // streamFileOffset
    {0, RANGE_TEXT, 0.0, 0.0, {0, 0}},              // pStreamFilePath
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},           // pRamData
    {0, RANGE_UNSIGNED, 0.0, 4294967295.0, {0, 0}}, // streamPoolGuid
    {0, RANGE_INTEGER, 0.0, 1.0, {0, 0}},           // expelMode
    {1, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // requestHandle
    {0, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // EVENT_ISREQUESTDONE requestHandle
    {1, RANGE_INTEGER, 0.0, 1.0, {0, 0}},           // isRequestDone
    {0, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // EVENT_GETREQUESTBUFFERED requestHandle
    {1, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // streamBytesBuffered
    {1, RANGE_INTEGER, 0.0, 1.0, {0, 0}},           // isFullyBuffered
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // EVENT_MODIFYSTARTTIME newStartTime
    {0, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // requestHandle
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // EVENT_PLAY1 startTime
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // streamFileOffset
    {0, RANGE_DOUBLE, 0.0, kTimeLimit, {0, 0}},     // seekTime
    {0, RANGE_TEXT, 0.0, 0.0, {0, 0}},              // pStreamFilePath
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},           // pRamData
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},           // pSeekTable
    {0, RANGE_UNSIGNED, 0.0, 4294967295.0, {0, 0}}, // streamPoolGuid
    {0, RANGE_INTEGER, 0.0, 1.0, {0, 0}},           // expelMode
    {1, RANGE_FLOAT, 0.0, kHandleLimit, {0, 0}},    // requestHandle
    {0, RANGE_UNSIGNED, 0.0, 4294967295.0, {0, 0}}, // seekTableBytes
};

// The first numbers count the parameters of each event and add up to the 24 rows of kRanges that
// follow the first four.
const EventRecord kEvents[] = {{7, 0}, {0, 0}, {2, 0}, {3, 0}, {2, 0}, {10, 0}};

const EnumValueHelp kExpelModeValues[] = {
    {"EXPELMODE_LIVE", "Live", "The voice stays alive and accepts further requests.", 0},
    {"EXPELMODE_DIE", "Die",
     "The voice is stopped when the request is released: for one-shot sounds whose voice "
     "should end with the sample.",
     1},
};
const EnumHelp kExpelMode = {"Expel mode", "What happens to the voice when the request ends.", 2,
                             kExpelModeValues};

const EnumValueHelp kBooleanValues[] = {
    {"BOOLEAN_FALSE", "False", "False.", 0},
    {"BOOLEAN_TRUE", "True", "True.", 1},
};
const EnumHelp kBoolean = {"Boolean", "A truth value.", 2, kBooleanValues};

constexpr double kHelpLimit = 2251799813685248.0;
// Holds each name once, though kRanges repeats it for each event: requestHandle has one row here
// and five there.
const ParameterHelp kParameterHelp[] = {
    {"maxRequests", "Max queue requests",
     "Size of the request queue; each possible request reserves its records "
     "at creation.",
     "N/A", 1.0, 1.0, 20.0, nullptr, 0},
    {"ATTRIBUTE_GETCURRENTREQUEST", "Current request", "Handle of the playing (or last played) request.",
     "N/A", 0.0, 0.0, kHandleLimit, nullptr, 0},
    {"ATTRIBUTE_GETSAMPLEPOSITION", "Sample position",
     "Position of the playing request; moves back to the loop start at every loop.", "seconds", 0.0, 0.0,
     kHelpLimit, nullptr, 0},
    {"ATTRIBUTE_GETSAMPLELENGTH", "Sample length", "Length of the playing request; 0 when nothing plays.",
     "seconds", 0.0, 0.0, kHelpLimit, nullptr, 0},
    {"startTime", "Start time",
     "System time at which to start, sample accurate; 0 starts as soon as possible.", "seconds", 0.0, 0.0,
     kHelpLimit, nullptr, 0},
    {"streamFileOffset", "Stream file offset",
     "Offset of the stream part in the file named by pStreamFilePath; 0 for RAM samples; ignored when a "
     "gigastream has no stream part.",
     "bytes", 0.0, 0.0, kHelpLimit, nullptr, 0},
    {"seekTime", "Seek time", "Start position relative to the sample start; needs pSeekTable.", "seconds",
     0.0, 0.0, kHelpLimit, nullptr, 0},
    {"pStreamFilePath", "Stream path", "Path of the disc part; not referenced after the event.", "N/A", 0.0,
     0.0, 0.0, nullptr, 0},
    {"pRamData", "Pointer to RAM sample",
     "The memory-resident part, always required; not to be changed while queued or playing.", "N/A", 0.0, 0.0,
     0.0, nullptr, 0},
    {"pSeekTable", "Pointer to seek table",
     "A seek table file (.sek) in memory, 4-byte aligned; optional unless a seek time is given.", "N/A", 0.0,
     0.0, 0.0, nullptr, 0},
    {"seekTableBytes", "Seek table size", "Bytes of the seek table; no lookup reads past them.", "bytes", 0.0,
     0.0, 4294967295.0, nullptr, 0},
    {"streamPoolGuid", "StreamPool GUID",
     "The GUID given when the stream pool was created; four-character codes are suggested.", "N/A", 0.0, 0.0,
     4294967295.0, nullptr, 0},
    {"expelMode", "Expel mode", "What happens to the voice when the request ends.", "N/A", 0.0, 0.0, 1.0,
     &kExpelMode, 0},
    {"requestHandle", "Request handle", "Output of the play events, input of the others.", "N/A", 0.0, 0.0,
     kHandleLimit, nullptr, 0},
    {"isRequestDone", "Is Request Done", "Whether the request has finished.", "N/A", 0.0, 0.0, 1.0, &kBoolean,
     0},
    {"streamBytesBuffered", "Stream Bytes Buffered", "Bytes read from disc for the request.", "bytes", 0.0,
     0.0, kHandleLimit, nullptr, 0},
    {"isFullyBuffered", "Is Fully Buffered",
     "Whether the request's read has completed or its buffer is full.", "N/A", 0.0, 0.0, 1.0, &kBoolean, 0},
    {"newStartTime", "New Start time", "System time at which to start instead.", "seconds", 0.0, 0.0,
     kHelpLimit, nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_PLAY", "PlayParams", "Play", "Queues a request (no seek); kept beside EVENT_PLAY1."},
    {"EVENT_STOP", nullptr, "Stop",
     "Stops playback and empties the queue; every channel fades out over 16 samples."},
    {"EVENT_ISREQUESTDONE", "IsRequestDoneParams", "Is Request Done", "Answers whether a request is done."},
    {"EVENT_GETREQUESTBUFFERED", "GetRequestBufferedParams", "Get Request Buffered",
     "Reports the stream bytes read for a request."},
    {"EVENT_MODIFYSTARTTIME", "ModifyStartTimeParams", "Modify Start Time",
     "Moves a queued request's start time; no effect once that time has passed."},
    {"EVENT_PLAY1", "PlayParams1", "Play", "Queues a request, with an optional seek."},
};

// The parameter count follows the table by itself, but the event count is written out and has to
// be changed along with kEventHelp.
const PlugInHelp kHelp = {
    .mDescription = "Main player for game sample playback: RAM, streamed and gigastream samples, stitched "
                    "playback, looped "
                    "samples, sample-accurate start, up to 64 channels and several compression types. A "
                    "looped sample repeats "
                    "its loop section forever (no lead-out); stitched samples may differ in rate, codec and "
                    "channel count and "
                    "join seamlessly.",
    .mParameters = kParameterHelp,
    .mParameterCount = sizeof(kParameterHelp) / sizeof(kParameterHelp[0]),
    .mEvents = kEventHelp,
    .mEventCount = 6,
};

// The last three arguments of MakeFlags match the tables above: 1 creation parameter, 3 attributes
// and 6 events.
PlugInDescriptor gDescriptor = {
    .mName = "SndPlayer1",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('S', 'n', 'P', '1'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 3, 6),
    .mMapperMark = 0,
    .mPlayerMark = 1,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// Reads only as far as the given size and returns false if a needed word is missing. It checks
// that the words are there, not that their values make sense; RunPlay and CheckSampleFile test
// those themselves.
bool ParseSampleHeader(const void* data, uint32_t bytes, SampleHeader* h) {
    const auto* d = static_cast<const uint8_t*>(data);
    if (!d || bytes < 8) return false;
    const uint32_t a = ReadBE32(d);
    const uint32_t b = ReadBE32(d + 4);
    h->mVersion = uint8_t(a >> 28);
    h->mCodecIndex = uint8_t((a >> 24) & 15u);
    // The field holds the channel count less one, giving 1 to 64. A first word of 0x0004BB80 has 1
    // there and 0xBB80 as the rate: 2 channels at 48000.
    h->mChannels = uint8_t(((a >> 18) & 63u) + 1u);
    h->mSampleRate = a & 0x3FFFFu;
    h->mStorage = uint8_t(b >> 30);
    h->mLooped = uint8_t((b >> 29) & 1u);
    // The low 29 bits are the length: 0x200003E8 is a looped sample of 1000 samples with storage
    // value 0.
    h->mLength = int32_t(b & 0x1FFFFFFFu);
    uint32_t at = 8;
    auto next = [&](int32_t* out) {
        if (at + 4 > bytes) return false;
        *out = int32_t(ReadBE32(d + at));
        at += 4;
        return true;
    };
    h->mLoopStart = -1;
    h->mRamLength = 0;
    h->mLoopByteOffset = 0;
    // The optional words follow in this order, and each is present only if its condition holds, so
    // reading one too many or too few would shift all that comes after.
    if (h->mLooped && !next(&h->mLoopStart)) return false;
    if (h->mStorage == STORAGE_GIGASTREAM && !next(&h->mRamLength)) return false;
    // A byte offset for the loop is stored only if the loop starts in the stream: with 300 samples
    // in memory, loop start 300 has one and 299 does not.
    const bool loopInStream = h->mStorage == STORAGE_STREAM ||
                              (h->mStorage == STORAGE_GIGASTREAM && h->mRamLength <= h->mLoopStart);
    if (h->mLooped && loopInStream && !next(&h->mLoopByteOffset)) return false;
    // Between 8 and 20 bytes; the memory-resident blocks begin right behind it.
    h->mHeaderBytes = at;
    return true;
}

// Checks the header and walks the blocks of the memory part, which later code then reads without
// knowing where the data ends. The stream part is not looked at; HandOver tests its blocks one by
// one.
bool SndPlayer1::CheckSampleFile(const void* ramData, uint32_t bytes) {
    SampleHeader h;
    if (!ParseSampleHeader(ramData, bytes, &h)) return false;
    if (h.mSampleRate == 0 || h.mLength <= 0 || h.mStorage > STORAGE_GIGASTREAM) return false;
    if (h.mLooped && (h.mLoopStart < 0 || h.mLoopStart >= h.mLength)) return false;
    if (h.mStorage == STORAGE_GIGASTREAM && (h.mRamLength < 0 || h.mRamLength > h.mLength)) return false;
    const int32_t ramPart =
        h.mStorage == STORAGE_RAM ? h.mLength : (h.mStorage == STORAGE_GIGASTREAM ? h.mRamLength : 0);
    const auto* d = static_cast<const uint8_t*>(ramData);
    uint32_t at = h.mHeaderBytes;
    int64_t covered = 0;
    // True from the outset where no block in memory has to begin at the loop start: no loop, a
    // loop from sample 0, or one that starts in the stream.
    bool loopBoundary = !h.mLooped || h.mLoopStart == 0 || h.mLoopStart >= ramPart;
    while (covered < ramPart) {
        if (bytes - at < 8) return false;
        const uint32_t size = ReadBE32(d + at);
        const int32_t count = int32_t(ReadBE32(d + at + 4));
        // Sizes are compared with the bytes that remain, so at never passes bytes and the unsigned
        // subtraction cannot wrap. The blocks have to end exactly with the memory part.
        if (size < 8 || size > bytes - at || count <= 0 || covered + count > ramPart) return false;
        at += size;
        covered += count;
        // With blocks of 100 samples, a loop start of 200 is met and 150 is not, and the file is
        // refused. FeedRequest compares its count only between blocks and would miss such a start.
        if (covered == h.mLoopStart) loopBoundary = true;
    }
    return loopBoundary;
}

PlugInDescriptor* SndPlayer1::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* SndPlayer1::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
