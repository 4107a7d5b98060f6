/*
 * Turns a ring of coded blocks into a continuous stream of float samples, whatever the codec's
 * frame size. AddBlock fills the entry at mWriteIndex, Read decodes from the one at mReadIndex,
 * and Retire frees that entry and steps on. A sample count of 0 marks an entry free, which is how
 * AddBlock sees a full ring and Read an empty one. mConsumed counts within the entry being read
 * and begins at its start offset, so it has to be reloaded whenever that entry changes.
 */
#include "audio/codecs/Decoder.h"

#include "audio/engine/core/PlugIn.h"

#include <cstring>

namespace xj::audio::core {

namespace {

void NoBlockAdded(Decoder*, uint8_t) {}
void DestroyOperation(Decoder* decoder) {
    Decoder::Destroy(decoder);
}

const DecoderOperations kOperations = {NoBlockAdded, DestroyOperation};

uint8_t NextIndex(const Decoder* d, uint8_t index) {
    return uint8_t(index + 1u == d->mRingSize ? 0u : index + 1u);
}

void Retire(Decoder* d) {
    DecoderBlock* ring = d->Ring();
    ring[d->mReadIndex].mSampleCount = 0;
    d->mReadIndex = NextIndex(d, d->mReadIndex);
    // If the next entry is free, this start offset is a stale one; AddBlock sets mConsumed again
    // when it fills the entry being read.
    d->mConsumed = ring[d->mReadIndex].mStartOffset;
}

void CopyFrame(const Decoder* d, const FrameBlock* frame, uint32_t from, const BufferSet* output, uint32_t at,
               uint32_t count) {
    for (uint32_t c = 0; c < d->mChannels; ++c)
        std::memcpy(output->mData + c * output->mChannelStride + at,
                    frame->mData + c * frame->mChannelStride + from, count * sizeof(float));
}

} // namespace

Decoder* Decoder::Create(CodecRegistry* list, const CodecDescriptor* codec, uint8_t channels,
                         uint8_t ringSize, System* owner) {
    // The ring size stays below kBlockRefused so that no ring index can be mistaken for that
    // return value.
    if (!list || !list->mSystem || !codec || channels == 0 || channels > kMaxChannels || ringSize == 0 ||
        ringSize >= kBlockRefused)
        return nullptr;
    const bool frameBased = codec->mSamplesPerFrame != 0;
    // The frame length is stored as a 16-bit channel stride, and the frame memory comes from the
    // owner, so both are required here.
    if (frameBased && (!owner || codec->mSamplesPerFrame > 0xFFFFu)) return nullptr;
    System* system = list->mSystem;
    uint32_t alignment = 4;
    const uint32_t size = codec->mGetInstanceSize(channels, &alignment);
    if (size < sizeof(Decoder)) return nullptr;
    // Must add up to the same layout as mRingPosition and mFrameBlockPosition below. With 8-byte
    // pointers, a codec size of 200 and 3 entries of 32 bytes, the ring spans 200 to 296 and the
    // frame record starts at 304.
    uint32_t total = uint32_t(ringSize) * uint32_t(sizeof(DecoderBlock)) + AlignUp(size, 8);
    if (frameBased) {
        total = AlignUp(total, 16) + uint32_t(sizeof(FrameBlock));
        if (alignment < 16) alignment = 16;
    }
    auto* d = static_cast<Decoder*>(system->Allocate(total, "Decoder", alignment));
    if (!d) return nullptr;
    // Zeroing lets Destroy run at any later point of a failed creation, and gives the codec a
    // zeroed state in Init.
    std::memset(static_cast<void*>(d), 0, total);
    d->mOperations = &kOperations;
    d->mRelease = codec->mRelease;
    d->mFrameMemory = nullptr;
    d->mChannels = channels;
    d->mOwner = owner;
    d->mTotalSize = total;
    d->mRingPosition = AlignUp(size, 8);
    d->mRingSize = ringSize;
    d->mFrameBased = frameBased ? 1 : 0;
    d->mCodecId = codec->mId;
    d->mDecode = codec->mDecode;
    d->mBlockBytes = codec->mBlockBytes;
    // Destroy calls the codec's mRelease even when Init failed, so mRelease has to cope with a
    // partly prepared state. The ring indices and mConsumed are set after this, overwriting
    // anything Init put there.
    if (codec->mInit && !codec->mInit(d)) {
        Destroy(d);
        return nullptr;
    }
    d->mSelf = d;
    d->mConsumed = 0;
    d->mWriteIndex = d->mCodecReadIndex = d->mReadIndex = 0;
    d->mFrameSamplesLeft = 0;
    if (frameBased) {
        d->mFrameBlockPosition =
            uint16_t(AlignUp(d->mRingPosition + ringSize * uint32_t(sizeof(DecoderBlock)), 16));
        const uint32_t bytes = uint32_t(channels) * codec->mSamplesPerFrame * uint32_t(sizeof(float));
        d->mFrameMemory = static_cast<float*>(owner->Allocate(bytes, "Decoder block storage", 128));
        if (!d->mFrameMemory) {
            Destroy(d);
            return nullptr;
        }
        FrameBlock* frame = d->GetFrameBlock();
        frame->mOwner = owner;
        frame->mData = d->mFrameMemory;
        frame->mValid = 0;
        frame->mChannelStride = uint16_t(codec->mSamplesPerFrame);
        frame->mChannels = channels;
    }
    DecoderBlock* ring = d->Ring();
    for (uint32_t i = 0; i < ringSize; ++i) {
        ring[i].mData = nullptr;
        ring[i].mSampleCount = 0;
    }
    return d;
}

void Decoder::Destroy(Decoder* d) {
    if (!d) return;
    if (d->mRelease) d->mRelease(d);
    System* system = GetAudioSystem();
    // The frame memory goes back to the allocator that gave it. The decoder itself is freed last,
    // because its header holds both pointers.
    if (d->mFrameMemory) (d->mOwner ? d->mOwner : system)->Free(d->mFrameMemory);
    d->mFrameMemory = nullptr;
    if (system) system->Free(d);
}

uint8_t Decoder::AddBlock(Decoder* d, const void* data, uint32_t bytes, int32_t sampleCount,
                          uint8_t continuation, int32_t startOffset, const void* seekTable,
                          uint8_t extraFlag) {
    DecoderBlock* ring = d->Ring();
    const uint8_t index = d->mWriteIndex;
    DecoderBlock& e = ring[index];
    // Tested before the arguments, so even an unusable block gets 0 rather than kBlockRefused
    // while the ring is full.
    if (e.mSampleCount != 0) return 0;
    if (!data || sampleCount <= 0 || startOffset < 0 || startOffset >= sampleCount) return kBlockRefused;
    if (d->mBlockBytes && bytes < d->mBlockBytes(d, sampleCount, startOffset)) return kBlockRefused;
    e.mData = static_cast<const uint8_t*>(data);
    e.mSeekTable = seekTable;
    e.mStartOffset = startOffset;
    e.mSampleCount = sampleCount;
    e.mBytes = bytes;
    e.mContinuation = continuation;
    e.mExtraFlag = extraFlag;
    // The entry was free, so equal indices mean the ring was empty and this block is the next one
    // read.
    if (d->mWriteIndex == d->mReadIndex) d->mConsumed = startOffset;
    d->mOperations->mBlockAdded(d, index);
    d->mWriteIndex = NextIndex(d, index);
    return index;
}

int32_t Decoder::Read(Decoder* d, const BufferSet* output, int32_t count) {
    DecoderBlock* ring = d->Ring();
    int32_t delivered = 0;
    if (count <= 0) return 0;
    if (d->mFrameBased) {
        FrameBlock* frame = d->GetFrameBlock();
        int32_t f = d->mFrameSamplesLeft;
        if (f > 0) {
            const int32_t k = f < count ? f : count;
            // The undelivered samples are the last f valid ones: with 1152 valid and 152 left, the
            // copy starts at 1000.
            CopyFrame(d, frame, uint32_t(frame->mValid - f), output, 0, uint32_t(k));
            d->mConsumed += k;
            f -= k;
            d->mFrameSamplesLeft = uint16_t(f);
            delivered = k;
            if (d->mConsumed >= ring[d->mReadIndex].mSampleCount) Retire(d);
        }
        while (delivered < count && ring[d->mReadIndex].mSampleCount != 0) {
            const int32_t e = d->mDecode(d, frame->mData, frame->mChannelStride, count - delivered);
            // An error (or a frame of nothing) ends this read.
            if (e <= 0) break;
            const int32_t left = ring[d->mReadIndex].mSampleCount - d->mConsumed;
            // Cuts the frame at the end of the block: with 1000 samples, 900 consumed and 576
            // decoded, only 100 count. A leftover therefore never reaches into the next block, and
            // the entry is retired only once mFrameSamplesLeft is 0.
            f = e < left ? e : left;
            if (f > int32_t(frame->mChannelStride)) f = frame->mChannelStride;
            frame->mValid = uint16_t(f);
            const int32_t k = f < count - delivered ? f : count - delivered;
            CopyFrame(d, frame, 0, output, uint32_t(delivered), uint32_t(k));
            f -= k;
            d->mFrameSamplesLeft = uint16_t(f);
            d->mConsumed += k;
            delivered += k;
            if (d->mConsumed >= ring[d->mReadIndex].mSampleCount) Retire(d);
        }
        return delivered;
    }
    while (delivered < count && ring[d->mReadIndex].mSampleCount != 0) {
        const int32_t left = ring[d->mReadIndex].mSampleCount - d->mConsumed;
        const int32_t n = count - delivered < left ? count - delivered : left;
        // Samples are still wanted here, so this means the entry has none left; retiring it avoids
        // asking the codec for nothing.
        if (n <= 0) {
            Retire(d);
            continue;
        }
        const int32_t r = d->mDecode(d, output->mData + delivered, output->mChannelStride, n);
        if (r <= 0) break;
        d->mConsumed += n;
        delivered += n;
        if (d->mConsumed >= ring[d->mReadIndex].mSampleCount) Retire(d);
    }
    return delivered;
}

int32_t Decoder::SamplesLeft(const Decoder* d, uint8_t ringIndex) {
    if (ringIndex >= d->mRingSize) return 0;
    const DecoderBlock& e = d->Ring()[ringIndex];
    if (e.mSampleCount == 0) return 0;
    // For a block of 1000 samples starting at 100, after 250 are delivered mConsumed is 350 and
    // 650 remain. While it still waits behind another block, the answer is 900.
    if (ringIndex == d->mReadIndex) return e.mSampleCount - d->mConsumed;
    return e.mSampleCount - e.mStartOffset;
}

DecoderBlock* Decoder::TakeBlock() {
    DecoderBlock* e = &Ring()[mReadIndex];
    // Only the codec's index moves; the entry stays taken until Read has delivered its samples and
    // retires it.
    mCodecReadIndex = NextIndex(this, mReadIndex);
    return e;
}

} // namespace xj::audio::core
