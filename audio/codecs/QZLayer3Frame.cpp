/*
 * Drives the base Layer III decoder through short frames that each carry their own header.
 * BeginFrame must come first: it sets the read pointer and prepares the synthesis ring, and
 * DecodeInto then decodes one frame per call and moves the pointer on by the bytes used.
 * BeginFrame only peeks at the header byte, so the first decode reads it again. Both rely on
 * ParseHeader, which leaves its verdict in mHeaderValid and not in its return value.
 */
#include "audio/codecs/QZLayer3Frame.h"

#include <cstring>

namespace xj::audio::core {

namespace {
// Three rows of three rates, for versions 3, 2 and 0 in that order. ParseHeader adds the rate
// index to the row start, so version 2 with index 1 gives entry 4, 24000.
constexpr uint32_t kQzRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
} // namespace

QZLayer3FrameDecoder::QZLayer3FrameDecoder(Layer3Variant variant, const Layer3Memory* memory)
    : Layer3Decoder(variant, memory) {}

QZLayer3FrameDecoder::~QZLayer3FrameDecoder() {
    FreeBlock(mDecodedFrame);
    mDecodedFrame = nullptr;
}

int32_t QZLayer3FrameDecoder::ParseHeader(uint32_t h) {
    mModeExtension = uint8_t(h & 3u);
    const uint32_t v = (h >> 6) & 3u;
    mMode = uint8_t((h >> 2) & 3u);
    const uint32_t i = (h >> 4) & 3u;
    mLayer = 3;
    mLsf = v != 3 ? 1 : 0;
    mMpeg25 = v == 0 ? 1 : 0;
    mVersionBit = uint8_t(v & 1u);
    if (v == 0)
        mRateRow = uint8_t(i + 6);
    else if (v == 3)
        mRateRow = uint8_t(i);
    else
        mRateRow = uint8_t(i + 3);
    mBandRow = mRateRow;
    mChannels = mMode == 3 ? 1 : 2;
    // Version 1 and rate index 3 name no layout of the format.
    mHeaderValid = (v != 1 && i != 3) ? 1 : 0;
    // The bound covers version 0 with index 3, which lands on row 9. Version 3 with index 3 lands
    // on row 3 and a plausible 22050, so callers test mHeaderValid and not the rate.
    mSampleRate = mSampleRateCopy = mRateRow < 9 ? kQzRates[mRateRow] : 0;
    return 0;
}

int32_t QZLayer3FrameDecoder::BeginFrame(const uint8_t* data) {
    if (!data || !mDataEnd || data >= mDataEnd) return -1;
    if (mVariant == Layer3Variant::kC) {
        mReadPointer = mFrameStart = data;
        ParseHeader(data[0]);
        if (!mHeaderValid || !mSynthesisHistory || mChannels > mHistoryChannels) return -1;
        mFrameChannels = mHistoryChannels;
        ClearSynthesis();
        mBits.Reset(mReadPointer, mDataEnd);
        mDataStart = mReadPointer;
        mFrameBegun = 1;
        return 0;
    }
    if (mFrameBegun) ReleaseSynthesisHistory();
    mFrameBegun = 1;
    mReadPointer = mFrameStart = data;
    ParseHeader(data[0]);
    if (!mHeaderValid) return -1;
    // The block is kept from stream to stream at the size its first stream needed, so a later
    // stream may have fewer channels but not more.
    if (mDecodedFrame && mChannels > mFrameChannels) return -1;
    if (!AllocSynthesisHistory(mChannels)) return -1;
    if (!mDecodedFrame) {
        mSamplesPerFrame = 576;
        mDecodedFrame =
            static_cast<float*>(AllocateBlock(mChannels * kDecodedFrameBytes, "QzLayer3DecodedFrame"));
        if (!mDecodedFrame) return -1;
        mFrameChannels = mChannels;
    }
    mBits.Reset(mReadPointer, mDataEnd);
    mSynthPosition[0] = mSynthPosition[1] = 1;
    mDataStart = mReadPointer;
    return 0;
}

int32_t QZLayer3FrameDecoder::DecodeFrame() {
    if (!mDecodedFrame) return -1;
    float* out[2] = {mDecodedFrame, mDecodedFrame + kGranuleLines};
    return DecodeInto(out);
}

int32_t QZLayer3FrameDecoder::DecodeFrame(float* const* channels) {
    return DecodeInto(channels);
}

int32_t QZLayer3FrameDecoder::DecodeInto(float* const* out) {
    if (!mSynthesisHistory || !mDataEnd || !mReadPointer || mReadPointer >= mDataEnd) return -1;
    mFrameStart = mReadPointer;
    mBits.Reset(mReadPointer, mDataEnd);
    ParseHeader(mBits.ReadBits(8));
    if (!mHeaderValid) return -1;
    const uint32_t capacity = mVariant == Layer3Variant::kC ? mHistoryChannels : mFrameChannels;
    if (mChannels > capacity || mChannels > mHistoryChannels) return -1;
    const uint32_t granule = mBits.ReadBits(1);
    ReadSideInfo(mBits, granule);
    const uint32_t limit = LimitBits();
    if (mBits.Position(mFrameStart) > limit) return -1;
    if (!DecodeGranule(mBits, mFrameStart, limit, granule, out)) return -1;
    // The bit reader supplies zeros past the data end and goes on counting, so an overrun shows
    // only in the position.
    const uint32_t position = mBits.Position(mFrameStart);
    if (position > limit) return -1;
    // Rounds up to a whole byte: 1001 bits make 126 bytes. This function advances the read pointer
    // only here, after every check has passed.
    mFrameLength = (position + 7u) / 8u;
    mReadPointer = mFrameStart + mFrameLength;
    return 0;
}

} // namespace xj::audio::core
