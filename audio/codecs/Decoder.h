#pragma once
// Codec descriptors and the decoder every codec shares. A player looks a
// codec up by its four-character id in the System's codec list, creates a
// Decoder for a sound, hands it the sound's data as a ring of blocks and
// pulls decoded float samples (channel-major) from it, any number at a time.
//
// Frame-based codecs decode one frame at a time into the decoder's frame
// block, from which Read copies; the others write straight into the
// caller's output. A frame that runs past its block's sample count is cut.
//
// Memory: one block from the list's System allocator holds the header, the
// codec's state, the ring (at the next multiple of 8) and, for frame-based
// codecs, the frame-block record (at the next multiple of 16). The frame
// samples themselves come from the owner's allocator.
#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/FrameContext.h"

#include <cstdint>

namespace xj::audio::core {

struct Decoder;

struct CodecDescriptor {
    // Bytes of a decoder including the common header, and the alignment it needs.
    uint32_t (*mGetInstanceSize)(uint32_t channels, uint32_t* alignment);
    // Prepares the codec's part of a new decoder; false fails the creation.
    bool (*mInit)(Decoder* decoder);
    // Frees what Init or decoding allocated; may be null.
    void (*mRelease)(Decoder* decoder);
    // Frame-based: decodes the next frame into the frame block (count is
    // ignored) and returns its sample count, negative on an error. Otherwise
    // writes exactly count samples of each channel at output (channel c at
    // output + c * stride) and returns count.
    int32_t (*mDecode)(Decoder* decoder, float* output, uint32_t stride, int32_t count);
    CodecDescriptor* mNext; // link of the codec list
    uint32_t mId;
    uint32_t mSamplesPerFrame; // 0: the codec writes into the caller's output
    // The fewest payload bytes a block of sampleCount samples (start offset
    // startOffset) needs; null when the codec bounds its reads by the block's
    // byte count itself.
    uint32_t (*mBlockBytes)(const Decoder* decoder, int32_t sampleCount, int32_t startOffset);
};

// One ring entry; sample count 0 marks a free entry.
struct DecoderBlock {
    const uint8_t* mData;
    const void* mSeekTable; // per-block table of codecs that skip frames
    int32_t mStartOffset;   // first sample of the block to deliver
    int32_t mSampleCount;
    uint32_t mBytes;       // payload bytes
    uint8_t mContinuation; // 0: the codec resets at this block
    uint8_t mExtraFlag;    // stored for the codec
};

// The frame-block record: {owner, samples, valid count, channel stride,
// channel count}, laid out like a buffer set.
struct FrameBlock {
    System* mOwner;
    float* mData;
    uint16_t mValid;
    uint16_t mChannelStride;
    uint8_t mChannels;
};

struct DecoderOperations {
    void (*mBlockAdded)(Decoder* decoder, uint8_t ringIndex);
    void (*mDestroy)(Decoder* decoder);
};

struct Decoder {
    // Null when the allocation, the codec's Init or the frame memory fails
    // (everything taken so far is given back), or for a channel count
    // outside 1 to 64 or a ring size outside 1 to 254. Call under the System
    // lock.
    static Decoder* Create(CodecRegistry* list, const CodecDescriptor* codec, uint8_t channels,
                           uint8_t ringSize, System* owner);
    static void Destroy(Decoder* decoder);
    // Fills the entry at the write index and returns its index; 0 without a
    // change when that entry is taken. kBlockRefused, without a change, for
    // a block without data, with a sample count below 1, a start offset
    // outside the block, or fewer bytes than its samples need.
    static uint8_t AddBlock(Decoder* decoder, const void* data, uint32_t bytes, int32_t sampleCount,
                            uint8_t continuation, int32_t startOffset, const void* seekTable,
                            uint8_t extraFlag);
    // Delivers up to count samples of each channel into the output set
    // (channel c at data + c * stride); fewer when the ring runs empty or
    // the codec reports an error.
    static int32_t Read(Decoder* decoder, const BufferSet* output, int32_t count);
    // Samples the ring entry has still to deliver: 0 when free; for the
    // entry being read, its count less what was delivered; for a later one,
    // its count less its start offset.
    static int32_t SamplesLeft(const Decoder* decoder, uint8_t ringIndex);

    DecoderBlock* Ring() {
        return reinterpret_cast<DecoderBlock*>(reinterpret_cast<uint8_t*>(this) + mRingPosition);
    }
    const DecoderBlock* Ring() const {
        return reinterpret_cast<const DecoderBlock*>(reinterpret_cast<const uint8_t*>(this) + mRingPosition);
    }
    FrameBlock* GetFrameBlock() {
        return reinterpret_cast<FrameBlock*>(reinterpret_cast<uint8_t*>(this) + mFrameBlockPosition);
    }
    // The codec's state, right after the header.
    template <class T> T* State() { return reinterpret_cast<T*>(this + 1); }
    template <class T> const T* State() const { return reinterpret_cast<const T*>(this + 1); }
    // For codecs that read one block at a time: the entry being read, whose
    // data the codec now takes (the codec read index moves past it).
    DecoderBlock* TakeBlock();

    const DecoderOperations* mOperations;
    System* mOwner; // provides the frame memory
    Decoder* mSelf;
    void (*mRelease)(Decoder* decoder);
    float* mFrameMemory;
    int32_t (*mDecode)(Decoder* decoder, float* output, uint32_t stride, int32_t count);
    uint32_t (*mBlockBytes)(const Decoder* decoder, int32_t sampleCount, int32_t startOffset);
    uint32_t mCodecId;
    int32_t mConsumed; // samples of the entry being read already delivered
    uint32_t mTotalSize;
    uint32_t mRingPosition;
    uint16_t mFrameBlockPosition;
    uint16_t mFrameSamplesLeft;
    uint8_t mChannels;
    uint8_t mWriteIndex;
    uint8_t mCodecReadIndex;
    uint8_t mReadIndex;
    uint8_t mRingSize;
    uint8_t mFrameBased;
};
static_assert(sizeof(Decoder) % 4 == 0);

} // namespace xj::audio::core
