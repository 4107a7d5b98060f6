#pragma once
// Encoders of 'Zav0', 'Zav1' and 'P6B0' data (see ZavPcm.h for the
// formats). Input is interleaved float frames at +-1.0; the Zav encoders
// keep up to one frame group (32 frames for 'Zav0', 128 for 'Zav1')
// between calls, and Flush codes it padded with its last frame. Nothing in
// the game encodes; the test tool and the tests do.
#include "core/Allocator.h"

#include <cstdint>

namespace xj::audio::core {

struct CodecEncoder;

struct CodecEncoderOperations {
    // Codes frames of interleaved input into output; returns the frames
    // coded by this call and the bytes written. word, when given, is set to 0.
    int32_t (*mEncode)(CodecEncoder* encoder, const float* input, uint8_t* output, int32_t frames,
                       uint32_t* bytesWritten, uint32_t* word);
    // Codes the buffered frames; returns how many were buffered.
    int32_t (*mFlush)(CodecEncoder* encoder, uint8_t* output, uint32_t* bytesWritten, uint32_t* word);
    // Output bytes to allow per call: channel count x 10240.
    uint32_t (*mGetSizeHint)(CodecEncoder* encoder);
    uint32_t (*mQuery)(CodecEncoder* encoder); // 0
    // Frees the encoder through its owner.
    void (*mRelease)(CodecEncoder* encoder);
    void (*mDestroy)(CodecEncoder* encoder);
};

struct CodecEncoder {
    const CodecEncoderOperations* mOperations;
    float mBytesPerSecond;
    uint32_t mWord0;    // 0
    uint32_t mWord4000; // 4000; nothing reads it
    QZ::Allocator::ICoreAllocator* mOwner;
    uint8_t mChannels;
    int32_t mBufferedFrames;
    float mInput[1]; // interleaved frames waiting for a full group

    int32_t Encode(const float* input, uint8_t* output, int32_t frames, uint32_t* bytesWritten,
                   uint32_t* word = nullptr) {
        return mOperations->mEncode(this, input, output, frames, bytesWritten, word);
    }
    int32_t Flush(uint8_t* output, uint32_t* bytesWritten, uint32_t* word = nullptr) {
        return mOperations->mFlush(this, output, bytesWritten, word);
    }
    uint32_t GetSizeHint() { return mOperations->mGetSizeHint(this); }
    void Release() { mOperations->mRelease(this); }
};

using CreateEncoderFunction = CodecEncoder* (*)(float sampleRate, uint32_t channels,
                                                QZ::Allocator::ICoreAllocator* owner);

// One row of the encoder table: 'P6B0', 'Zav0', 'Zav1'.
struct EncoderEntry {
    uint32_t mId;
    CreateEncoderFunction mCreate;
    EncoderEntry* mNext;
    uint8_t mFlag; // 1 for 'P6B0' and 'Zav1'
};

// The row for the id, or null. Creation returns null when the owner's
// allocation fails or the channel count is outside what the encoder's
// buffer holds (1 to 6 for 'Zav0', 1 to 64 otherwise).
const EncoderEntry* FindEncoder(uint32_t id);

// One Zav sub-block (32 samples at x[0], x[stride], ...) coded as its two
// header words and 15 residual bytes; zav1 selects the 'Zav1' quantiser
// (prediction from the reconstructed samples) instead of the 'Zav0' one
// (prediction from the input with error feedback).
struct ZavCodedSubBlock {
    uint16_t mFirstWord;
    uint16_t mSecondWord;
    uint8_t mResiduals[15];
};
void EncodeZavSubBlock(const float* x, uint32_t stride, bool zav1, ZavCodedSubBlock* out);

} // namespace xj::audio::core
